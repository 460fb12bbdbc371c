// The BCH-4 code of the MediaTek V310 sector layout: the known vectors, the
// generator, a bit-serial reference written from the layout (one bit per
// stream entry, as the target's encoder walks it), agreement with the shared
// core, the syndrome property, correction up to t and detection beyond.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "BchReference.h"
#include "MtkV310Ecc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Sector(uint8_t fill) { return Bytes(mtkv310::kSectorBytes, fill); }

Bytes Parity(const Bytes& s) { return Bytes(s.begin() + 520, s.begin() + 527); }

// The reference: the 4224-entry bit stream S[k] = bit (7 - k % 8) of byte
// 527 - k / 8; message m[i] = S[64 + i]; bit-serial division entering
// m[4159] first; codeword c = parity then message written back at S[12..].
Bytes ReferenceEncode(Bytes b) {
    std::vector<int> S(4224);
    for (int k = 0; k < 4224; ++k) S[k] = (b[527 - k / 8] >> (7 - k % 8)) & 1;
    std::vector<int> m(4160);
    for (int i = 0; i < 4160; ++i) m[i] = S[64 + i];
    std::vector<int> reg(52, 0);  // reg[j] = coefficient of x^j
    for (int i = 4159; i >= 0; --i) {
        const int f = reg[51] ^ m[i];
        for (int j = 51; j > 0; --j) reg[j] = reg[j - 1];
        reg[0] = 0;
        if (f != 0)
            for (int j = 0; j < 52; ++j)
                if (((mtkv310::kGenerator >> j) & 1u) != 0) reg[j] ^= 1;
    }
    std::vector<int> c(4212);
    for (int i = 0; i < 52; ++i) c[i] = reg[i];
    for (int i = 0; i < 4160; ++i) c[52 + i] = m[i];
    for (int i = 0; i < 4212; ++i) S[12 + i] = c[i];
    for (int k = 0; k < 4224; ++k) {
        uint8_t& byte = b[527 - k / 8];
        const uint8_t bit = static_cast<uint8_t>(1u << (7 - k % 8));
        byte = static_cast<uint8_t>(S[k] != 0 ? (byte | bit) : (byte & ~bit));
    }
    return b;
}

struct Vector {
    const char* name;
    uint8_t fill;
    int index;  // -1: none
    uint8_t value;
    Bytes parity;
};

class MtkV310EccVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(MtkV310EccVectors, ParityBytes) {
    const Vector& v = GetParam();
    Bytes s = Sector(v.fill);
    if (v.index >= 0) s[static_cast<size_t>(v.index)] = v.value;
    const Bytes before = s;
    mtkv310::EncodeSector(s.data());
    EXPECT_EQ(Parity(s), v.parity);
    EXPECT_TRUE(std::equal(s.begin(), s.begin() + 520, before.begin()));
    EXPECT_EQ(s[527], before[527]);
    EXPECT_EQ(s[526] & 0xF0, before[526] & 0xF0);
    EXPECT_EQ(s, ReferenceEncode(before));
}

INSTANTIATE_TEST_SUITE_P(
    Known, MtkV310EccVectors,
    ::testing::Values(Vector{"Zeros", 0x00, -1, 0, {0, 0, 0, 0, 0, 0, 0}},
                      Vector{"FirstBit", 0x00, 0, 0x01, {0x2E, 0xE9, 0xE9, 0x94, 0xB3, 0x1F, 0x0E}},
                      Vector{"LastBit", 0x00, 519, 0x80, {0xA2, 0xC4, 0x20, 0x5C, 0x1D, 0x56, 0x0D}},
                      Vector{"AllOnes", 0xFF, -1, 0, {0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC}}),
    [](const ::testing::TestParamInfo<Vector>& i) { return std::string(i.param.name); });

TEST(MtkV310Ecc, GeneratorIsTheCoresProductOfMinimalPolynomials) {
    const bch::BchCode& c = mtkv310::Code();
    ASSERT_EQ(c.ParityBits(), 52u);
    for (uint32_t i = 0; i <= 52; ++i)
        EXPECT_EQ(c.GeneratorCoefficient(i), ((mtkv310::kGenerator >> i) & 1u) != 0) << "x^" << i;
    int terms = 0;
    for (uint32_t i = 0; i <= 52; ++i) terms += ((mtkv310::kGenerator >> i) & 1u) != 0 ? 1 : 0;
    EXPECT_EQ(terms, 23);
}

TEST(MtkV310Ecc, BytesAfterTheMessageDoNotChangeTheParity) {
    std::mt19937 rng(7);
    Bytes s = Sector(0);
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    Bytes a = s;
    mtkv310::EncodeSector(a.data());
    for (int k = 520; k < 528; ++k) s[static_cast<size_t>(k)] = static_cast<uint8_t>(~s[static_cast<size_t>(k)]);
    Bytes b = s;
    mtkv310::EncodeSector(b.data());
    EXPECT_EQ(Parity(a).size(), 7u);
    for (int k = 520; k < 526; ++k) EXPECT_EQ(a[static_cast<size_t>(k)], b[static_cast<size_t>(k)]);
    EXPECT_EQ(a[526] & 0x0F, b[526] & 0x0F);
    EXPECT_EQ(b[526] & 0xF0, s[526] & 0xF0);
    EXPECT_EQ(b[527], s[527]);
}

TEST(MtkV310Ecc, AgreesWithTheReferenceAndTheCoreOnRandomSectors) {
    std::mt19937 rng(12);
    for (int n = 0; n < 24; ++n) {
        Bytes s = Sector(0);
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        Bytes mine = s;
        mtkv310::EncodeSector(mine.data());
        EXPECT_EQ(mine, ReferenceEncode(s)) << "sector " << n;
        // The field's own reference over the same stream (least significant bit first).
        const testref::BchReference ref(13, mtkv310::kFieldPoly, mtkv310::kT);
        const std::vector<bool> p = ref.ParityOfBits(testref::BchReference::Stream(s.data(), 4160, false));
        uint8_t core[7] = {};
        for (uint32_t q = 0; q < 52; ++q)
            if (p[q]) core[q / 8] = static_cast<uint8_t>(core[q / 8] | (1u << (q % 8)));
        for (int k = 0; k < 6; ++k) EXPECT_EQ(core[k], mine[520u + static_cast<unsigned>(k)]);
        EXPECT_EQ(core[6] & 0x0F, mine[526] & 0x0F);
    }
}

// The codeword read back in the stream's bit order: c(x) with c[i] the
// coefficient of x^i, c = parity (c[0..51]) then message. c(alpha^j) = 0.
TEST(MtkV310Ecc, CodewordHasTheRootsOfTheGenerator) {
    std::mt19937 rng(3);
    const bch::BchCode& f = mtkv310::Code();
    Bytes s = Sector(0);
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    mtkv310::EncodeSector(s.data());
    std::vector<int> S(4224);
    for (int k = 0; k < 4224; ++k) S[k] = (s[527 - k / 8] >> (7 - k % 8)) & 1;
    for (uint32_t j = 1; j <= 8; ++j) {
        uint32_t acc = 0;
        for (uint32_t i = 0; i < 4212; ++i)
            if (S[12 + i] != 0) acc ^= f.Exp(i * j);
        EXPECT_EQ(acc, 0u) << "alpha^" << j;
    }
}

TEST(MtkV310Ecc, CorrectsUpToFourBitsAndDetectsFiveToEight) {
    std::mt19937 rng(99);
    for (int errors = 0; errors <= 8; ++errors) {
        for (int trial = 0; trial < 6; ++trial) {
            Bytes s = Sector(0);
            for (auto& b : s) b = static_cast<uint8_t>(rng());
            mtkv310::EncodeSector(s.data());
            Bytes bad = s;
            std::set<uint32_t> where;
            while (where.size() < static_cast<size_t>(errors)) {
                uint32_t bit = rng() % (4160 + 52);
                where.insert(bit);
            }
            for (uint32_t bit : where) {
                // message bit i: byte i / 8, bit i % 8; parity bit q: byte 520 + q / 8
                const uint32_t byte = bit < 4160 ? bit / 8 : 520 + (bit - 4160) / 8;
                bad[byte] = static_cast<uint8_t>(bad[byte] ^ (1u << (bit % 8)));
            }
            Bytes fixed = bad;
            const int r = mtkv310::DecodeSector(fixed.data());
            if (errors <= 4) {
                EXPECT_EQ(r, errors);
                EXPECT_EQ(fixed, s);
            } else if (errors <= 8) {
                // Distance 9: five to eight errors never decode to the sent word.
                EXPECT_NE(fixed, s);
                if (r < 0) {
                    EXPECT_EQ(fixed, bad);
                }
            }
        }
    }
}

}  // namespace
