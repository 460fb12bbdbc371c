// The XSR codes (ECC_GenM, ECC_GenS) and GetECC through their functions:
// the known vectors, each code against a bit-by-bit model of its table, and
// the single-error property: flipping one data bit changes exactly one bit
// of every line and column pair, and the changed bits spell the bit's
// position (for the GBBM2 XSR control pages' code too, whose positions are
// the bus words of the sector).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "GbbmFormat.h"
#include "XsrEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Only(size_t n, size_t at, uint8_t v) {
    Bytes b(n, 0);
    b[at] = v;
    return b;
}

Bytes GenM(const Bytes& d, uint32_t width) {
    Bytes out(3);
    ECC_GenM(out.data(), d.data(), width);
    return out;
}
Bytes GenS(const Bytes& d, uint32_t width) {
    Bytes out(2);
    ECC_GenS(out.data(), d.data(), width);
    return out;
}
Bytes Get(const Bytes& d) {
    Bytes out(4);
    GetECC(d.data(), out.data());
    return out;
}

// The code of the GBBM2 XSR control pages: the sector regrouped b2 b3 b0 b1,
// then the 16-bit ECC_GenM.
Bytes BusWordCode(const Bytes& d) {
    Bytes copy = d;
    GbbmFormat::SwapEndianBuff(copy.data(), static_cast<uint32_t>(copy.size()));
    GbbmFormat::SwapEndianBuff_4BYTE(copy.data(), static_cast<uint32_t>(copy.size()));
    return GenM(copy, 0);
}

TEST(XsrEcc, KnownVectors) {
    struct Case {
        const char* name;
        Bytes got;
        Bytes want;
    };
    const Case cases[] = {
        {"GenM8Zeros", GenM(Bytes(512, 0x00), BW_X08), {0xFF, 0xFF, 0xFF}},
        {"GenM8Ones", GenM(Bytes(512, 0xFF), BW_X08), {0xFF, 0xFF, 0xFF}},
        {"GenM16Zeros", GenM(Bytes(512, 0x00), 0), {0xFF, 0xFF, 0xFF}},
        {"GenM16Ones", GenM(Bytes(512, 0xFF), 0), {0xFF, 0xFF, 0xFF}},
        {"GenM16Byte0Bit0", GenM(Only(512, 0, 0x01), 0), {0xA9, 0xAA, 0x6A}},
        {"GenM8Byte0Bit0", GenM(Only(512, 0, 0x01), BW_X08), {0xA5, 0xAA, 0xAA}},
        {"GenM16Byte3Bit0", GenM(Only(512, 3, 0x01), 0), {0xAA, 0xAA, 0xAA}},
        {"GenM8Byte3Bit0", GenM(Only(512, 3, 0x01), BW_X08), {0xAA, 0xAA, 0xAA}},
        // Any width but 8 is the 16-bit form.
        {"GenMWidth16", GenM(Only(512, 0, 0x01), 16), {0xA9, 0xAA, 0x6A}},
        {"GenS8Zeros", GenS(Bytes(3, 0x00), BW_X08), {0xFF, 0xFF}},
        {"GenS8Ones", GenS(Bytes(3, 0xFF), BW_X08), {0xFF, 0xFF}},
        {"GenS16Zeros", GenS(Bytes(3, 0x00), 0), {0xFF, 0xFF}},
        {"GenS16Ones", GenS(Bytes(3, 0xFF), 0), {0xFF, 0xFF}},
        {"GenS8Bit0", GenS(Only(3, 0, 0x01), BW_X08), {0xAA, 0xFE}},
        {"GenS16Bit0", GenS(Only(3, 0, 0x01), 0), {0xAA, 0xFE}},
        {"GetEccZeros", Get(Bytes(512, 0x00)), {0xFF, 0xFF, 0xFF, 0xF0}},
        {"GetEccOnes", Get(Bytes(512, 0xFF)), {0xFF, 0xFF, 0xFF, 0xF0}},
        {"GetEccByte0Bit0", Get(Only(512, 0, 0x01)), {0xAA, 0xAA, 0xAA, 0xA0}},
        // The bus-word code: byte 1 is the low byte of word 0.
        {"BusWordByte1Bit0", BusWordCode(Only(512, 1, 0x01)), {0xAA, 0xAA, 0xAA}},
        {"BusWordByte0Bit0", BusWordCode(Only(512, 0, 0x01)), {0xAA, 0xAA, 0x6A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// Each table bit by bit: a pair "x = 1" / "x = 0" is the complement of the
// parity of the bits whose position has x set / clear.
TEST(XsrEcc, CodesFollowTheirTablesOnRandomData) {
    std::mt19937 rng(7120);
    // pos(i, k) -> the position bits the table names, in pair order (out bit
    // 2p + 1 "= 1", bit 2p "= 0" for pair p).
    auto model = [](const Bytes& d, const std::function<std::vector<uint32_t>(uint32_t, uint32_t)>& pos,
                    size_t pairs) {
        std::vector<uint32_t> one(pairs, 0);
        uint32_t total = 0;
        for (uint32_t i = 0; i < d.size(); ++i)
            for (uint32_t k = 0; k < 8; ++k) {
                if (((d[i] >> k) & 1u) == 0) continue;
                total ^= 1;
                const auto bits = pos(i, k);
                for (size_t p = 0; p < pairs; ++p) one[p] ^= bits[p];
            }
        Bytes out((2 * pairs + 7) / 8, 0);
        for (size_t p = 0; p < pairs; ++p) {
            out[(2 * p + 1) / 8] = static_cast<uint8_t>(out[(2 * p + 1) / 8] | (one[p] ^ 1u) << ((2 * p + 1) % 8));
            out[(2 * p) / 8] = static_cast<uint8_t>(out[(2 * p) / 8] | (one[p] ^ total ^ 1u) << ((2 * p) % 8));
        }
        return out;
    };
    auto bit = [](uint32_t v, uint32_t n) { return (v >> n) & 1u; };
    // ECC_GenM 8-bit: N0..N7, then N8, K0, K1, K2 (stream index n = i ^ 3).
    auto genM8 = [&](uint32_t i, uint32_t k) {
        const uint32_t n = i ^ 3u;
        return std::vector<uint32_t>{bit(n, 0), bit(n, 1), bit(n, 2), bit(n, 3), bit(n, 4), bit(n, 5),
                                     bit(n, 6), bit(n, 7), bit(n, 8), bit(k, 0), bit(k, 1), bit(k, 2)};
    };
    // ECC_GenM 16-bit: M0..M7, C0..C3 (word m = n / 2, column 8 (n % 2) + k).
    auto genM16 = [&](uint32_t i, uint32_t k) {
        const uint32_t n = i ^ 3u, m = n / 2, c = 8 * (n % 2) + k;
        return std::vector<uint32_t>{bit(m, 0), bit(m, 1), bit(m, 2), bit(m, 3), bit(m, 4), bit(m, 5),
                                     bit(m, 6), bit(m, 7), bit(c, 0), bit(c, 1), bit(c, 2), bit(c, 3)};
    };
    // ECC_GenS 8-bit: I0, I1, K0, K1, then K2; 16-bit: I1, K0, K1, K2, then I0.
    auto genS8 = [&](uint32_t i, uint32_t k) {
        return std::vector<uint32_t>{bit(i, 0), bit(i, 1), bit(k, 0), bit(k, 1), bit(k, 2)};
    };
    auto genS16 = [&](uint32_t i, uint32_t k) {
        return std::vector<uint32_t>{bit(i, 1), bit(k, 0), bit(k, 1), bit(k, 2), bit(i, 0)};
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Bytes d(512);
        for (auto& x : d) x = static_cast<uint8_t>(round % 3 == 0 ? (rng() % 5 == 0 ? 1u << (rng() % 8) : 0) : rng());
        EXPECT_EQ(GenM(d, BW_X08), model(d, genM8, 12));
        EXPECT_EQ(GenM(d, 0), model(d, genM16, 12));
        const Bytes s(d.begin(), d.begin() + 3);
        Bytes s8 = model(s, genS8, 5), s16 = model(s, genS16, 5);
        s8[1] = static_cast<uint8_t>(s8[1] | 0xFC);
        s16[1] = static_cast<uint8_t>(s16[1] | 0xFC);
        EXPECT_EQ(GenS(s, BW_X08), s8);
        EXPECT_EQ(GenS(s, 0), s16);
        EXPECT_EQ(GenS(s, BW_X08)[1] & 0xFC, 0xFC);
        EXPECT_EQ(GenS(s, 0)[1] & 0xFC, 0xFC);
    }
}

// One data bit flipped: every pair changes in exactly one of its two bits,
// the "= 1" bit when the bit's position has that bit set; nothing else
// changes (GetECC's fourth byte: only its two whole-sector bits).
TEST(XsrEcc, OneFlippedBitIsLocatedByEveryCode) {
    struct Code {
        const char* name;
        std::function<Bytes(const Bytes&)> f;
        // The position of buffer byte i, bit k as 12 bits, in pair order.
        std::function<uint32_t(uint32_t, uint32_t)> position;
        uint8_t extraDiff;  // byte 3's change (GetECC)
    };
    auto lineCol = [](uint32_t n, uint32_t k) { return (n & 0x1FFu) | k << 9; };  // pairs: line bits, then column
    const Code codes[] = {
        {"ECC_GenM 8-bit", [](const Bytes& d) { return GenM(d, BW_X08); },
         [&](uint32_t i, uint32_t k) { return lineCol(i ^ 3u, k); }, 0},
        {"ECC_GenM 16-bit", [](const Bytes& d) { return GenM(d, 0); },
         [](uint32_t i, uint32_t k) {
             const uint32_t n = i ^ 3u;
             return (n / 2) | (8 * (n % 2) + k) << 8;
         },
         0},
        {"GetECC", [](const Bytes& d) { return Get(d); }, [&](uint32_t i, uint32_t k) { return lineCol(i, k); }, 0x50},
        {"bus-word code", [](const Bytes& d) { return BusWordCode(d); },
         [](uint32_t i, uint32_t k) { return (i / 2) | ((i % 2 == 0 ? 8u : 0u) + k) << 8; }, 0},
    };
    std::mt19937 rng(121);
    Bytes base(512);
    for (auto& x : base) x = static_cast<uint8_t>(rng());
    for (const Code& c : codes) {
        SCOPED_TRACE(c.name);
        const Bytes before = c.f(base);
        int failures = 0;
        for (uint32_t i = 0; i < 512 && failures < 5; ++i) {
            for (uint32_t k = 0; k < 8 && failures < 5; ++k) {
                Bytes d = base;
                d[i] = static_cast<uint8_t>(d[i] ^ (1u << k));
                const Bytes after = c.f(d);
                uint32_t located = 0;
                bool onePerPair = true;
                for (uint32_t p = 0; p < 12; ++p) {
                    const uint32_t hi = 2 * p + 1, lo = 2 * p;
                    const uint32_t dHi = ((before[hi / 8] ^ after[hi / 8]) >> (hi % 8)) & 1u;
                    const uint32_t dLo = ((before[lo / 8] ^ after[lo / 8]) >> (lo % 8)) & 1u;
                    onePerPair = onePerPair && (dHi ^ dLo) == 1;
                    located |= dHi << p;
                }
                const uint8_t extra = before.size() > 3 ? static_cast<uint8_t>(before[3] ^ after[3]) : 0;
                if (!onePerPair || located != c.position(i, k) || extra != c.extraDiff) {
                    ++failures;
                    ADD_FAILURE() << "byte " << i << " bit " << k << ": located " << std::hex << located << " want "
                                  << c.position(i, k) << " extra " << int{extra};
                }
            }
        }
    }
}

}  // namespace
