// The shared Hamming-style ECC routines: known vectors, and the property a
// decoder relies on: one flipped data bit changes exactly one bit of each
// parity pair, and the changed bits name the bit.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "FrameEcc.h"

namespace {

using Sector = std::vector<uint8_t>;
using Ecc = std::array<uint8_t, 3>;

Ecc Gen3(const Sector& d, bool invert) {
    EccGen3(d.data(), invert);
    return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}
Ecc Make512(const Sector& d) {
    make_ecc_512(d.data());
    return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}
Sector Zeros() { return Sector(512, 0); }
Sector LastIsOne() {
    Sector s = Zeros();
    s[511] = 0x01;
    return s;
}
Sector FirstIs80() {
    Sector s = Zeros();
    s[0] = 0x80;
    return s;
}

TEST(EccFrame, ColumnParityTableHead) {
    const uint8_t head[8] = {0x00, 0x55, 0x59, 0x0C, 0x65, 0x30, 0x3C, 0x69};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(kEccColumnParity[i], head[i]) << i;
}

TEST(EccFrame, EccGen3Vectors) {
    struct Case {
        const char* name;
        Sector data;
        Ecc inverted, plain;
    };
    const Case cases[] = {
        {"Zeros", Zeros(), {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}},
        {"LastIsOne", LastIsOne(), {0x55, 0x55, 0xA9}, {0xAA, 0xAA, 0x56}},
        {"FirstIs80", FirstIs80(), {0xAA, 0xAA, 0x56}, {0x55, 0x55, 0xA9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Gen3(c.data, true), c.inverted);
        EXPECT_EQ(Gen3(c.data, false), c.plain);
        uint8_t out[3];
        EccGen_S(c.data.data(), out);
        EXPECT_EQ((Ecc{out[0], out[1], out[2]}), c.inverted);
    }
}

// Period 256: the line parities of index bits 0-7 cancel and the column
// cancels; LP16 and LP17 are the parities of the two (equal) halves.
TEST(EccFrame, EccGen3Period256FollowsTheHalvesParity) {
    std::mt19937 rng(7);
    for (int odd = 0; odd < 2; ++odd) {
        Sector d(512);
        for (int i = 0; i < 256; ++i) d[i] = static_cast<uint8_t>(rng());
        int ones = 0;
        for (int i = 0; i < 256; ++i) ones += __builtin_popcount(d[i]);
        if ((ones & 1) != odd) d[0] ^= 1;
        for (int i = 0; i < 256; ++i) d[256 + i] = d[i];
        EXPECT_EQ(Gen3(d, false), (Ecc{0x00, 0x00, static_cast<uint8_t>(odd ? 0x03 : 0x00)})) << odd;
    }
}

TEST(EccFrame, EccGen3OneFlippedBitLocatesItself) {
    std::mt19937 rng(99);
    Sector d(512);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    const Ecc base = Gen3(d, false);
    for (int n = 0; n < 400; ++n) {
        const uint32_t i = rng() % 512, bit = rng() % 8;
        d[i] ^= static_cast<uint8_t>(1u << bit);
        const Ecc e = Gen3(d, false);
        d[i] ^= static_cast<uint8_t>(1u << bit);
        const uint32_t diff = (uint32_t(base[0] ^ e[0])) | (uint32_t(base[1] ^ e[1]) << 8) | (uint32_t(base[2] ^ e[2]) << 16);
        // bits 0..17: LP0..LP17 pairs; bits 18..23: CP0..CP5 pairs
        uint32_t index = 0, bitIndex = 0;
        for (int k = 0; k < 9; ++k) {
            const uint32_t pair = (diff >> (2 * k)) & 3;
            ASSERT_TRUE(pair == 1 || pair == 2) << "line pair " << k;
            index |= (pair == 2 ? 1u : 0u) << k;
        }
        for (int k = 0; k < 3; ++k) {
            const uint32_t pair = (diff >> (18 + 2 * k)) & 3;
            ASSERT_TRUE(pair == 1 || pair == 2) << "column pair " << k;
            bitIndex |= (pair == 2 ? 1u : 0u) << k;
        }
        EXPECT_EQ(index, i);
        EXPECT_EQ(bitIndex, bit);
    }
}

TEST(EccFrame, MakeEcc512Vectors) {
    EXPECT_EQ(Make512(Zeros()), (Ecc{0x00, 0x00, 0x00}));
    EXPECT_EQ(Make512(Sector(512, 0xFF)), (Ecc{0x00, 0x00, 0x00}));
    EXPECT_EQ(Make512(LastIsOne()), (Ecc{0xA5, 0xAA, 0x56}));
    EXPECT_EQ(Make512(FirstIs80()), (Ecc{0x5A, 0x55, 0xA9}));
}

TEST(EccFrame, MakeEcc512OneFlippedBitChangesOneOfEachPair) {
    std::mt19937 rng(5);
    Sector d(512);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    const Ecc base = Make512(d);
    for (int n = 0; n < 400; ++n) {
        const uint32_t i = rng() % 512, bit = rng() % 8;
        d[i] ^= static_cast<uint8_t>(1u << bit);
        const Ecc e = Make512(d);
        d[i] ^= static_cast<uint8_t>(1u << bit);
        // Each byte holds four (even, odd) pairs in bits (0,1), (2,3), (4,5), (6,7).
        for (int b = 0; b < 3; ++b)
            for (int k = 0; k < 4; ++k) {
                const int pair = ((base[b] ^ e[b]) >> (2 * k)) & 3;
                EXPECT_TRUE(pair == 1 || pair == 2) << "byte " << b << " pair " << k;
            }
    }
}

TEST(EccFrame, YaffsVectors) {
    std::vector<uint8_t> a(256, 0), b(256, 0), out(16);
    yaffs_ECCCalculate(a.data(), b.data(), out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    a[0] = 0x01;
    yaffs_ECCCalculate(a.data(), b.data(), out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 14),
              (std::vector<uint8_t>{0xAA, 0xAA, 0x00, 0x2A, 0x00, 0x00}));
}

TEST(EccFrame, StreamSplitWorksOnBytesInMemoryOrder) {
    std::vector<uint16_t> words(256);
    auto* bytes = reinterpret_cast<uint8_t*>(words.data());
    std::mt19937 rng(3);
    for (int i = 0; i < 512; ++i) bytes[i] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> odd(256), even(256);
    EXPECT_EQ(stream_split(words.data(), odd.data(), even.data()), 0);
    for (int i = 0; i < 256; ++i) {
        const uint32_t v = bytes[2 * i] + 256u * bytes[2 * i + 1];
        uint8_t o = 0, e = 0;
        for (int k = 0; k < 8; ++k) {
            o = static_cast<uint8_t>(o | (((v >> (2 * k + 1)) & 1u) << k));
            e = static_cast<uint8_t>(e | (((v >> (2 * k)) & 1u) << k));
        }
        ASSERT_EQ(odd[i], o) << i;
        ASSERT_EQ(even[i], e) << i;
    }
    std::vector<uint8_t> viaImi(16), direct(16);
    EccGen_IMI6B(words.data(), viaImi.data());
    yaffs_ECCCalculate(odd.data(), even.data(), direct.data());
    EXPECT_EQ(viaImi, direct);
    // A word whose only set bit is bit 1 of its first byte: odd stream 01.
    std::fill(bytes, bytes + 512, 0);
    bytes[0] = 0x02;
    stream_split(words.data(), odd.data(), even.data());
    EXPECT_EQ(odd[0], 0x01);
    EXPECT_EQ(even[0], 0x00);
}

}  // namespace
