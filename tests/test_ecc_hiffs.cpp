// The HiFFS spare-area codes: the published vectors, the pair order of
// both bus widths by a single-bit property, and the spare layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "HiffsEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ecc(const Bytes& d, uint32_t bpw) {
    Bytes e(3, 0x5A);
    hiffs::MakeECC(d.data(), e.data(), bpw);
    return e;
}

TEST(HiffsMakeEcc, PublishedVectors) {
    for (uint32_t bpw : {1u, 2u}) {
        EXPECT_EQ(Ecc(Bytes(512, 0x00), bpw), Bytes(3, 0xFF));
        EXPECT_EQ(Ecc(Bytes(512, 0xFF), bpw), Bytes(3, 0xFF));
    }
    Bytes one(512, 0x00);
    one[0] = 0x01;
    EXPECT_EQ(Ecc(one, 1), (Bytes{0xAA, 0xAA, 0xAA}));
    one[0] = 0x02;
    EXPECT_EQ(Ecc(one, 1), (Bytes{0xAA, 0x6A, 0xAA}));
}

// The index bits in pair order from bit 7 of byte 0 down: L_k is bit k of
// the byte index, C_k bit k of the bit number (encoded here as 3 + k and k).
constexpr int L(int k) { return 3 + k; }
constexpr int C(int k) { return k; }
const int kOrder8[12] = {L(5), L(4), L(3), L(2), C(0), L(8), L(7), L(6), L(1), L(0), C(2), C(1)};
const int kOrder16[12] = {L(6), L(5), L(4), L(3), C(1), C(0), L(8), L(7), L(2), L(1), L(0), C(2)};

TEST(HiffsMakeEcc, OneFlippedBitChangesOneBitOfEachPairOnBothWidths) {
    std::mt19937 rng(7140);
    Bytes base(512);
    for (auto& x : base) x = static_cast<uint8_t>(rng());
    for (uint32_t bpw : {1u, 2u}) {
        const int* order = bpw == 1 ? kOrder8 : kOrder16;
        const Bytes e0 = Ecc(base, bpw);
        for (uint32_t bit = 0; bit < 4096; ++bit) {
            Bytes d = base;
            d[bit / 8] = static_cast<uint8_t>(d[bit / 8] ^ (1u << (bit % 8)));
            const Bytes e = Ecc(d, bpw);
            const uint32_t changed = uint32_t((e[0] ^ e0[0])) << 16 | uint32_t(e[1] ^ e0[1]) << 8 | (e[2] ^ e0[2]);
            uint32_t want = 0;
            for (int k = 0; k < 12; ++k) {
                const bool set = ((bit >> order[k]) & 1u) != 0;
                want |= 1u << (set ? 23 - 2 * k : 22 - 2 * k);  // P(Q) then P'(Q)
            }
            ASSERT_EQ(changed, want) << "width " << 8 * bpw << " bit " << bit;
        }
    }
}

TEST(HiffsSpareGen, PublishedVectorsAndTheLastTwoBytes) {
    Bytes e(3);
    const Bytes ff(6, 0xFF), zero(6, 0x00);
    hiffs::ECC_SpareGen(ff.data(), e.data());
    EXPECT_EQ(e, (Bytes{0xFF, 0xFF, 0x00}));
    hiffs::ECC_SpareGen(zero.data(), e.data());
    EXPECT_EQ(e, (Bytes{0xFF, 0xFF, 0x30}));
    // Bytes 4 and 5 enter only the zero-bit count.
    std::mt19937 rng(6);
    for (int round = 0; round < 50; ++round) {
        Bytes c(6);
        for (auto& x : c) x = static_cast<uint8_t>(rng());
        Bytes a(3), b(3);
        hiffs::ECC_SpareGen(c.data(), a.data());
        c[4] = static_cast<uint8_t>(rng());
        c[5] = static_cast<uint8_t>(rng());
        hiffs::ECC_SpareGen(c.data(), b.data());
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[1], b[1]);
        EXPECT_EQ((a[1] & 0xC0), 0xC0);
        EXPECT_EQ(b[2], hiffs::FMD_CountBits(c.data(), 6));
    }
    // One byte of the check word: X = lo ^ hi and the parities of lo and hi.
    const Bytes x = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    hiffs::ECC_SpareGen(x.data(), e.data());
    // X = 1: parities of 1 & 0x993C .. 1 & 0x443F = 0 0 0 1 1 1; Y = 4.
    EXPECT_EQ(e[0], static_cast<uint8_t>(~0x07u));
    // Y = 4: 4 & 0x993C = 4 (1), 0x3E8A (0), 0xEE60 (0), 0xE1D1 (0), 0x13C7 (1), 0x443F (1).
    EXPECT_EQ(e[1], static_cast<uint8_t>(~0x23u));
    EXPECT_EQ(e[2], 31);
}

TEST(HiffsSpareLayout, FirstSixteenSpareBytes) {
    for (uint32_t bpw : {1u, 2u}) {
        Bytes page(2112, 0x3C);
        for (uint32_t i = 0; i < 512; ++i) page[i] = static_cast<uint8_t>(i * 7);
        hiffs::SetSpareAreaValues(page.data(), page.data() + 2048, bpw);
        const Bytes e = Ecc(Bytes(page.begin(), page.begin() + 512), bpw);
        const Bytes want = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, e[0], e[1], e[2], 0xFF, 0xFF, 0xFF, 0x00, 0xFF};
        EXPECT_EQ(Bytes(page.begin() + 2048, page.begin() + 2064), want);
        for (uint32_t i = 2064; i < page.size(); ++i) ASSERT_EQ(page[i], 0x3C) << i;
    }
    const Bytes b = {0x00, 0xFF, 0x0F, 0x01};
    EXPECT_EQ(hiffs::FMD_CountBits(b.data(), 4), 8u + 0u + 4u + 7u);
}

}  // namespace
