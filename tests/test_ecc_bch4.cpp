// The BCH codes over GF(2^m) and the BCH-4 sector code over GF(2^13): the
// known vectors, the generator, a bit-serial reference encoder built here
// from the field alone, the syndrome property, and correction up to t.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "Bch.h"
#include "BchReference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bit-serial reference of tests/support, built from the field alone.
using Reference = testref::BchReference;

// The buffer is two bytes longer than eccLen and filled with 0xEE, so a write past the requested
// length becomes visible. Comparing two whole results therefore compares these guard bytes as
// well.
Bytes Ecc(const Bytes& data, int eccLen = 8, int dataLen = 512) {
    Bytes ecc(static_cast<size_t>(eccLen) + 2, 0xEE);
    BCH_4bits_m13(data.data(), ecc.data(), dataLen, eccLen);
    return ecc;
}

TEST(Bch4M13, KnownVectors) {
    struct Case {
        const char* name;
        Bytes data;
        Bytes ecc;
    };
    Bytes last(512, 0);
    // This is the data bit next to the parity, so its parity is x^52 mod g(x), the generator
    // without its leading term. Dropping the top bit of 0x1381A10BDA2D8F leaves 381A10BDA2D8F,
    // which is the expected 38 1A 10 BD A2 D8 F0 once padded to whole bytes.
    last[511] = 0x01;
    Bytes first(512, 0);
    first[0] = 0x80;
    const Case cases[] = {
        {"Zeros", Bytes(512, 0), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"Ones", Bytes(512, 0xFF), {0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90, 0x00}},
        {"LastBit", last, {0x38, 0x1A, 0x10, 0xBD, 0xA2, 0xD8, 0xF0, 0x00}},
        {"FirstBit", first, {0x89, 0xF3, 0x74, 0xA7, 0x89, 0x38, 0xA0, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes got = Ecc(c.data);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), c.ecc);
        EXPECT_EQ(got[8], 0xEE);  // nothing past eccLen
    }
}

TEST(Bch4M13, LengthsTable) {
    std::mt19937 rng(6140);
    Bytes data(513);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const Bytes even(data.begin(), data.begin() + 512);
    const Bytes full = Ecc(even);
    // An odd length leaves the last byte out.
    EXPECT_EQ(Ecc(data, 8, 513), Ecc(even, 8, 512));
    // eccLen 4: the top 32 parity bits; eccLen 5: the fifth byte only cleared.
    Bytes four = Ecc(even, 4);
    EXPECT_EQ(Bytes(four.begin(), four.begin() + 4), Bytes(full.begin(), full.begin() + 4));
    Bytes five = Ecc(even, 5);
    EXPECT_EQ(five[4], 0);
    EXPECT_EQ(five[5], 0xEE);
    // eccLen 10: the 52 bits and zeros.
    Bytes ten = Ecc(even, 10);
    EXPECT_EQ(Bytes(ten.begin(), ten.begin() + 8), Bytes(full.begin(), full.begin() + 8));
    EXPECT_EQ(ten[8], 0);
    EXPECT_EQ(ten[9], 0);
    // 52 parity bits fill six bytes and the upper half of the seventh, so the lower half and the
    // eighth byte must be zero.
    EXPECT_EQ(full[6] & 0x0F, 0);
    EXPECT_EQ(full[7], 0);
    // No data: zero parity.
    EXPECT_EQ(Ecc(even, 8, 0), Ecc(Bytes(512, 0)));
    // A negative length counts as no data, and the result equals that of an all-zero sector
    // because the code is linear.
    EXPECT_EQ(Ecc(even, 8, -3), Ecc(Bytes(512, 0)));
}

TEST(Bch4M13, GeneratorFromTheField) {
    const bch::BchCode& code = Bch4M13Code();
    ASSERT_EQ(code.ParityBits(), 52u);
    // Bit i is the coefficient of x^i. The degree is 52, four factors of degree 13, which is why
    // the loops run to 52 inclusive and the reference holds 53 coefficients.
    const uint64_t want = uint64_t{0x1381A10BDA2D8F};
    for (uint32_t i = 0; i <= 52; ++i) EXPECT_EQ(code.GeneratorCoefficient(i), ((want >> i) & 1) != 0) << i;
    const Reference ref(13, 0x2E91, 4);
    ASSERT_EQ(ref.g.size(), 53u);
    for (uint32_t i = 0; i <= 52; ++i) EXPECT_EQ(ref.g[i], ((want >> i) & 1) != 0) << i;
}

TEST(Bch4M13, AgreesWithReferenceAndSyndromesVanish) {
    const Reference ref(13, 0x2E91, 4);
    const bch::BchCode& code = Bch4M13Code();
    std::mt19937 rng(13);
    for (int round = 0; round < 12; ++round) {
        Bytes data(512);
        // The first six rounds use full random bytes, the others only the values 0 to 2, which
        // gives sparse data with long runs of zeros.
        for (auto& b : data) b = static_cast<uint8_t>(rng() % (round < 6 ? 256 : 3));
        const Bytes ecc = Ecc(data);
        const std::vector<bool> want = ref.Parity(data);
        for (uint32_t q = 0; q < 64; ++q) {
            const bool bit = (ecc[q / 8] >> (7 - q % 8)) & 1;
            EXPECT_EQ(bit, q < 52 ? bool(want[q]) : false) << "round " << round << " bit " << q;
        }
        // The codeword read back in its bit order is divisible by g(x):
        // c(alpha^i) = 0 for i = 1..8.
        for (uint32_t i = 1; i <= 8; ++i) {
            uint32_t s = 0;
            // One step of Horner's rule: multiply by alpha^i, then add the next bit, highest power
            // first. The bits 1, 0, 1 leave alpha^(2i) + 1. The data must be fed before the
            // parity, as the parity holds the lowest powers.
            auto feed = [&](bool bit) { s = ref.Mul(s, ref.exp[i]) ^ (bit ? 1u : 0u); };
            for (uint8_t byte : data)
                for (int b = 7; b >= 0; --b) feed((byte >> b) & 1);
            for (uint32_t q = 0; q < 52; ++q) feed((ecc[q / 8] >> (7 - q % 8)) & 1);
            EXPECT_EQ(s, 0u) << "syndrome " << i;
        }
        // Encode with the core gives the same bits.
        uint8_t parity[7];
        bch::Encoder(code, bch::BitOrder::kMsbFirst).Encode(data.data(), 4096, parity, bch::BitOrder::kMsbFirst);
        EXPECT_EQ(Bytes(parity, parity + 7), Bytes(ecc.begin(), ecc.begin() + 7));
    }
}

TEST(Bch4M13, CorrectsUpToFourAndNeverClaimsFive) {
    const bch::BchCode& code = Bch4M13Code();
    std::mt19937 rng(4);
    int detected5 = 0;
    for (int errors = 0; errors <= 5; ++errors) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE("errors " + std::to_string(errors) + " round " + std::to_string(round));
            Bytes data(512);
            for (auto& b : data) b = static_cast<uint8_t>(rng());
            Bytes ecc = Ecc(data);
            Bytes bad = data, badEcc = ecc;
            // A set keeps the positions distinct; a repeated one would flip its bit back and lower
            // the real error count. Positions from 4096 up lie in the parity.
            std::set<uint32_t> pos;
            while (pos.size() < static_cast<size_t>(errors)) pos.insert(rng() % (4096 + 52));
            for (uint32_t p : pos) {
                if (p < 4096) bad[p / 8] ^= static_cast<uint8_t>(0x80 >> (p % 8));
                else badEcc[(p - 4096) / 8] ^= static_cast<uint8_t>(0x80 >> ((p - 4096) % 8));
            }
            // Decode repairs both buffers in place and returns the number of corrected bits, or a
            // negative value when it finds no correction.
            const int got = code.Decode(bad.data(), 4096, badEcc.data());
            if (errors <= 4) {
                EXPECT_EQ(got, errors);
                EXPECT_EQ(bad, data);
                EXPECT_EQ(Bytes(badEcc.begin(), badEcc.begin() + 7), Bytes(ecc.begin(), ecc.begin() + 7));
            } else {
                // Five errors can never decode back to the sent word.
                EXPECT_FALSE(got >= 0 && bad == data);
                detected5 += got < 0;
            }
        }
    }
    // Five errors may land within reach of a different codeword, so a single round can't be
    // required to report failure. Over the eight rounds at least one must.
    EXPECT_GT(detected5, 0);
}

TEST(BchCore, OtherParametersTable) {
    struct Case {
        const char* name;
        uint32_t m, poly, t, r;
        bch::Layout layout;
    };
    const Case cases[] = {
        {"M13T8", 13, 0x201B, 8, 104, {}},
        {"M13T8Lsb", 13, 0x201B, 8, 104, {bch::BitOrder::kLsbFirst, bch::BitOrder::kLsbFirst}},
        {"M13T4MixedOrder", 13, 0x2E91, 4, 52, {bch::BitOrder::kLsbFirst, bch::BitOrder::kMsbFirst}},
        {"M4T2", 4, 0x13, 2, 8, {}},
    };
    std::mt19937 rng(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bch::BchCode code(c.m, c.poly, c.t);
        ASSERT_EQ(code.ParityBits(), c.r);
        const Reference ref(c.m, c.poly, c.t);
        for (uint32_t i = 0; i <= c.r; ++i) EXPECT_EQ(code.GeneratorCoefficient(i), bool(ref.g[i])) << i;
        // With m = 4 a codeword has at most 2^4 - 1 = 15 bits, and 8 of them are parity, which
        // leaves 7 for data.
        const uint32_t bits = c.m == 4 ? 7 : 4096;
        Bytes data((bits + 7) / 8);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        // Clears the bits past the end of the data: for 7 bits the mask is 0xFE, which keeps the
        // upper seven.
        if (bits % 8) data.back() &= static_cast<uint8_t>(0xFF << (8 - bits % 8));
        Bytes parity(code.ParityBytes());
        bch::Encoder(code, c.layout.data).Encode(data.data(), bits, parity.data(), c.layout.parity);
        for (uint32_t e = 0; e <= c.t; ++e) {
            Bytes d = data, p = parity;
            std::set<uint32_t> pos;
            while (pos.size() < e) pos.insert(rng() % (bits + c.r));
            for (uint32_t q : pos) {
                // Data and parity may use different bit orders, so the order is chosen by the
                // region the position falls in. Position 10 of a region is in byte 1, as 0x20 when
                // the most significant bit comes first and as 0x04 otherwise.
                const bool msb = q < bits ? c.layout.data == bch::BitOrder::kMsbFirst
                                          : c.layout.parity == bch::BitOrder::kMsbFirst;
                const uint32_t k = q < bits ? q : q - bits;
                uint8_t& byte = q < bits ? d[k / 8] : p[k / 8];
                byte ^= static_cast<uint8_t>(msb ? 0x80 >> (k % 8) : 1u << (k % 8));
            }
            EXPECT_EQ(code.Decode(d.data(), bits, p.data(), c.layout), static_cast<int>(e));
            EXPECT_EQ(d, data);
            EXPECT_EQ(p, parity);
        }
    }
}

}  // namespace
