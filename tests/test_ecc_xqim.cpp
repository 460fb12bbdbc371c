// The XQIM codes against models written from their definitions: the sector
// code bit by bit from its selector table, the half-sector parity, the
// spare chunks of both spare sizes, and the word CRC bit-serially with its
// table built by shifts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "XqimCodes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pair p's selector of data bit b of word i.
uint32_t Selector(uint32_t p, uint32_t i, uint32_t b) {
    if (p == 0) return (b >> 3) & 1u;
    if (p == 1) return (b >> 4) & 1u;
    if (p <= 8) return (i >> (p - 2)) & 1u;
    return (b >> (p - 9)) & 1u;
}

uint32_t ModelCode(const uint8_t* sector) {
    uint32_t e = 0;
    for (uint32_t i = 0; i < 128; ++i) {
        const uint32_t w = uint32_t{sector[4 * i]} | uint32_t{sector[4 * i + 1]} << 8 |
                           uint32_t{sector[4 * i + 2]} << 16 | uint32_t{sector[4 * i + 3]} << 24;
        for (uint32_t b = 0; b < 32; ++b)
            if ((w >> b) & 1u)
                for (uint32_t p = 0; p < 12; ++p) e ^= 1u << (2 * p + Selector(p, i, b));
    }
    return e;
}

uint32_t Code(const uint8_t* sector) {
    uint8_t out[3];
    xqim::stm_ecc_gen(sector, out, 512);
    return uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16;
}

uint32_t ModelCrc(const std::vector<uint32_t>& v) {
    // The table entry of byte n bit-serially, then the update as given.
    auto entry = [](uint32_t n) {
        uint32_t r = n << 24;
        for (int i = 0; i < 8; ++i) r = (r >> 31) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
        return r;
    };
    uint32_t c = ~v[0];
    for (size_t k = 1; k < v.size(); ++k) {
        for (int i = 0; i < 4; ++i) c = entry(c & 0xFFu) ^ (c >> 8);
        c ^= v[k];
    }
    return ~c;
}

TEST(XqimCodes, Vectors) {
    Bytes s(512, 0);
    EXPECT_EQ(Code(s.data()), 0u);
    EXPECT_EQ(Code(Bytes(512, 0xFF).data()), 0u);
    struct Case {
        uint32_t byte, bit, code;
        int parity;
    };
    for (const Case& c : {Case{0, 0, 0x555555, 1}, Case{4, 0, 0x555565, 1}, Case{0, 1, 0x595555, 1},
                          Case{1, 0, 0x555556, 1}, Case{300, 5, 0, 2}}) {
        Bytes d(512, 0);
        d[c.byte] = static_cast<uint8_t>(1u << c.bit);
        if (c.code != 0) EXPECT_EQ(Code(d.data()), c.code) << c.byte << " " << c.bit;
        EXPECT_EQ(Code(d.data()), ModelCode(d.data()));
        EXPECT_EQ(xqim::stm_afm_lp1617(d.data()), c.parity);
    }
    uint8_t out[3] = {1, 2, 3};
    xqim::stm_ecc_gen(s.data(), out, 500);
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
    EXPECT_EQ(xqim::crctab4XQIM[1], 0x04C11DB7u);
    EXPECT_EQ(xqim::crctab4XQIM[255], 0xB1F740B4u);
    Bytes ff(511 * 4, 0xFF);
    EXPECT_EQ(xqim::crc32word(ff.data(), 511 * 4), 0xAD352FE5u);
    EXPECT_EQ(xqim::crc32word(ff.data(), 10), 0xFFFFFFFFu);
}

// One flipped data bit changes exactly one bit of every pair, and the
// pairs spell where it is.
TEST(XqimCodes, SingleBitFlipsAndRandomSectors) {
    std::mt19937 rng(75);
    Bytes d(512);
    for (int round = 0; round < 20; ++round) {
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        const uint32_t base = Code(d.data());
        ASSERT_EQ(base, ModelCode(d.data()));
        const uint32_t k = rng() % 512, j = rng() % 8;
        d[k] = static_cast<uint8_t>(d[k] ^ (1u << j));
        const uint32_t diff = base ^ Code(d.data());
        for (uint32_t p = 0; p < 12; ++p) {
            const uint32_t pair = (diff >> (2 * p)) & 3u;
            ASSERT_TRUE(pair == 1 || pair == 2) << p;
            EXPECT_EQ(pair == 2 ? 1u : 0u, Selector(p, k / 4, 8 * (k % 4) + j));
        }
        const int half = xqim::stm_afm_lp1617(d.data());
        d[k] = static_cast<uint8_t>(d[k] ^ (1u << j));
        EXPECT_EQ(half ^ xqim::stm_afm_lp1617(d.data()), k < 256 ? 1 : 2);
    }
}

TEST(XqimCodes, WordCrcAgreesWithTheModel) {
    std::mt19937 rng(4);
    for (uint32_t n : {1u, 2u, 3u, 17u, 511u}) {
        std::vector<uint32_t> v(n);
        Bytes bytes(4 * n);
        for (uint32_t k = 0; k < n; ++k) {
            v[k] = static_cast<uint32_t>(rng());
            for (int i = 0; i < 4; ++i) bytes[4 * k + i] = static_cast<uint8_t>(v[k] >> (8 * i));
        }
        EXPECT_EQ(xqim::crc32word(bytes.data(), 4 * n), ModelCrc(v)) << n;
        EXPECT_EQ(xqim::Crc32Words(v.data(), n), ModelCrc(v)) << n;
    }
}

// The chunks of 16 bytes (2048 + 64) and 32 bytes (2048 + 128): each
// sector's code over its words read most significant byte first.
TEST(XqimCodes, SpareChunks) {
    std::mt19937 rng(2112);
    for (uint32_t spare : {64u, 128u}) {
        Bytes page(2048 + spare, 0xFF);
        for (uint32_t i = 0; i < 2048; ++i) page[i] = static_cast<uint8_t>(rng());
        Bytes want = page;
        const uint32_t chunk = spare / 4;
        for (uint32_t q = 0; q < 4; ++q) {
            Bytes sector(512);
            for (uint32_t i = 0; i < 512; ++i) sector[i] = page[512 * q + (i & ~3u) + 3 - (i & 3u)];
            const uint32_t e = ModelCode(sector.data());
            uint8_t* c = want.data() + 2048 + chunk * q;
            c[0] = static_cast<uint8_t>(e);
            c[1] = static_cast<uint8_t>(e >> 8);
            c[2] = static_cast<uint8_t>(e >> 16);
            c[3] = 'A';
            c[4] = 'F';
            c[5] = 'M';
            c[6] = static_cast<uint8_t>(xqim::stm_afm_lp1617(sector.data()));
        }
        Bytes scratch(512);
        xqim::SetSpareChunks(page.data(), 2048, spare, scratch.data());
        EXPECT_EQ(page, want) << spare;
    }
}

}  // namespace
