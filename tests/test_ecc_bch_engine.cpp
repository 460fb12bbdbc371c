// The BCH engine: the core refuses bad parameters; the 64-bit-step encoder
// agrees with the bit-serial reference of tests/support on random messages
// of every code of the module (both bit orders, byte-pair order, odd
// lengths, trailing zero bits); the descriptor places the parity as its
// layout says.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bch.h"
#include "BchReference.h"

namespace {

using Bytes = std::vector<uint8_t>;
using bch::BitOrder;
using bch::ByteOrder;

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// The reference's parity stream in a bit order, packed like the encoder's.
Bytes Pack(const std::vector<bool>& p, BitOrder order) {
    Bytes out((p.size() + 7) / 8, 0);
    for (size_t q = 0; q < p.size(); ++q)
        if (p[q]) out[q / 8] = static_cast<uint8_t>(out[q / 8] | (order == BitOrder::kMsbFirst ? 0x80u >> (q % 8) : 1u << (q % 8)));
    return out;
}

TEST(BchCore, RefusesWhatIsNotACode) {
    struct Case {
        const char* name;
        uint32_t m, poly, t;
        bool x1;
    };
    const Case bad[] = {
        {"MTooSmall", 1, 0x3, 1, false},
        {"MTooLarge", 16, 0x1100B, 4, false},
        {"PolyOfOtherDegree", 13, 0x5803, 4, false},
        {"Reducible", 13, 0x2000 | 0x3 | 0x2, 4, false},  // x^13 + x: divisible by x
        {"IrreducibleNotPrimitive", 4, 0x1F, 1, false},   // x^4+x^3+x^2+x+1: order 5
        {"TZero", 13, 0x201B, 0, false},
        {"TTooLarge", 4, 0x13, 8, false},
        {"TooManyParityBits", 15, 0x8003, 18, false},  // 270 bits
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(bch::BchCode::Check(c.m, c.poly, c.t, c.x1), nullptr);
        EXPECT_THROW(bch::BchCode(c.m, c.poly, c.t, c.x1), std::invalid_argument);
    }
    EXPECT_EQ(bch::BchCode::Check(15, 0x8003, 16, false), nullptr);
    EXPECT_EQ(bch::BchCode(15, 0x8003, 16).ParityBits(), 240u);
    // A parity field too small for the parity, a pair order over half a pair.
    bch::Descriptor d = bch::codes::kM14T4Spare9;
    d.fieldBytes = 6;
    EXPECT_THROW(bch::Code{d}, std::invalid_argument);
    d = bch::codes::kM14T4Spare9;
    d.dataBytes = ByteOrder::kPairSwapped;
    EXPECT_THROW(bch::Code{d}, std::invalid_argument);  // 521 bytes
}

struct CodeCase {
    const char* name;
    uint32_t m, poly, t;
    bool x1;
    uint32_t r;
};

// Every code the module has or its coming schemes name.
const CodeCase kCodes[] = {
    {"M13A_T4", 13, 0x201B, 4, false, 52},   {"M13A_T8", 13, 0x201B, 8, false, 104},
    {"M13A_T12", 13, 0x201B, 12, false, 156}, {"M13B_T4", 13, 0x2E91, 4, false, 52},
    {"M13B_T8", 13, 0x2E91, 8, false, 104},  {"M13B_T12", 13, 0x2E91, 12, false, 156},
    {"M14_T4", 14, 0x5803, 4, false, 56},    {"M14_T8", 14, 0x5803, 8, false, 112},
    {"M15_T16", 15, 0x8003, 16, false, 240}, {"M13A_T4_X1", 13, 0x201B, 4, true, 53},
    {"M4_T2", 4, 0x13, 2, false, 8},
};

TEST(BchEncoder, AgreesWithTheBitSerialReferenceOnEveryCode) {
    std::mt19937 rng(1317);
    // Lengths: whole 64-bit steps, a byte tail, a bit tail, tiny ones.
    const uint32_t lengths[] = {4096, 4168, 4172, 8 * 2080 + 5, 1, 7, 8, 63, 64, 65, 200};
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.name);
        const bch::BchCode code(c.m, c.poly, c.t, c.x1);
        ASSERT_EQ(code.ParityBits(), c.r);
        const testref::BchReference ref(c.m, c.poly, c.t, c.x1);
        ASSERT_EQ(ref.R(), c.r);
        for (uint32_t i = 0; i <= c.r; ++i) ASSERT_EQ(code.GeneratorCoefficient(i), bool(ref.g[i])) << i;
        for (BitOrder data : {BitOrder::kMsbFirst, BitOrder::kLsbFirst}) {
            const bch::Encoder enc(code, data);
            const bool msb = data == BitOrder::kMsbFirst;
            for (uint32_t bits : lengths) {
                if (bits + c.r > code.MaxCodewordBits()) continue;
                SCOPED_TRACE((msb ? "msb " : "lsb ") + std::to_string(bits));
                const Bytes msg = Random(rng, (bits + 7) / 8 + 1);
                const std::vector<bool> want = ref.ParityOfBits(testref::BchReference::Stream(msg.data(), bits, msb));
                for (BitOrder parity : {BitOrder::kMsbFirst, BitOrder::kLsbFirst}) {
                    Bytes got(enc.ParityBytes() + 1, 0xA5);
                    enc.Encode(msg.data(), bits, got.data(), parity);
                    EXPECT_EQ(got.back(), 0xA5);  // nothing past the parity bytes
                    got.pop_back();
                    EXPECT_EQ(got, Pack(want, parity));
                    Bytes serial(enc.ParityBytes());
                    testref::BitSerialEncode(code, msg.data(), bits, serial.data(), {data, parity});
                    EXPECT_EQ(got, serial);
                }
                // Byte-pair order over whole pairs, and four zero bits after the message.
                if (bits % 16 == 0) {
                    const std::vector<bool> sw =
                        ref.ParityOfBits(testref::BchReference::Stream(msg.data(), bits, msb, true));
                    Bytes got(enc.ParityBytes());
                    enc.Encode(msg.data(), bits, got.data(), BitOrder::kMsbFirst, ByteOrder::kPairSwapped);
                    EXPECT_EQ(got, Pack(sw, BitOrder::kMsbFirst));
                }
                std::vector<bool> padded = testref::BchReference::Stream(msg.data(), bits, msb);
                padded.insert(padded.end(), 12, false);
                Bytes got(enc.ParityBytes());
                enc.Encode(msg.data(), bits, got.data(), BitOrder::kMsbFirst, ByteOrder::kInOrder, 12);
                EXPECT_EQ(got, Pack(ref.ParityOfBits(padded), BitOrder::kMsbFirst));
            }
        }
    }
}

// Known parity bytes of the named codes, as their formats give them.
TEST(BchDescriptor, KnownParityBytes) {
    struct Case {
        const char* name;
        bch::Descriptor d;
        Bytes msg;
        Bytes parity;
    };
    Bytes sector(512, 0);
    sector.insert(sector.end(), 9, 0xFF);
    const Case cases[] = {
        {"M14SectorBlank", bch::codes::kM14T4Spare9, sector, {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}},
        {"M14Ones", bch::codes::kM14T4Spare9, Bytes(521, 0xFF), {0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}},
        {"M14Zeros", bch::codes::kM14T4Spare9, Bytes(521, 0), Bytes(7, 0)},
        {"M13RightSectorBlank", bch::codes::kM13T4Spare9Right, sector, {0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6}},
        {"M13RightOnes", bch::codes::kM13T4Spare9Right, Bytes(521, 0xFF), {0x0E, 0xAB, 0xB0, 0x22, 0xD0, 0x28, 0x3A}},
        {"M13X1Zeros", bch::codes::kM13T4X1, Bytes(512, 0), Bytes(7, 0)},
        {"M13X1Ones", bch::codes::kM13T4X1, Bytes(512, 0xFF), {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}},
        {"M13X1Byte01", bch::codes::kM13T4X1, {0x01}, {0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}},
        {"M13X1Byte80", bch::codes::kM13T4X1, {0x80}, {0xBE, 0x6B, 0x39, 0xC3, 0xA7, 0x6E, 0xD8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bch::Code code(c.d);
        Bytes got(c.d.fieldBytes);
        code.EncodeBits(c.msg.data(), static_cast<uint32_t>(c.msg.size() * 8), got.data());
        EXPECT_EQ(got, c.parity);
    }
    // The generators the formats write out (bit i = coefficient of x^i).
    const bch::BchCode x1(13, 0x201B, 4, true);
    ASSERT_EQ(x1.ParityBits(), 53u);
    for (uint32_t i = 0; i <= 53; ++i) EXPECT_EQ(x1.GeneratorCoefficient(i), ((0x3CF650C4FC8BFDull >> i) & 1) != 0) << i;
    const bch::BchCode t8(13, 0x201B, 8);
    // 0x115F914E07B0C138741C5C4FB23, degree 104: the top 41 bits, then 64.
    const uint64_t hi = 0x115F914E07Bull, lo = 0x0C138741C5C4FB23ull;
    for (uint32_t i = 0; i <= 104; ++i)
        EXPECT_EQ(t8.GeneratorCoefficient(i), (((i < 64 ? lo >> i : hi >> (i - 64)) & 1) != 0)) << i;
    // GF(2^15), t = 16: degree 240 with 139 coefficients 1.
    const bch::BchCode t16(15, 0x8003, 16);
    uint32_t weight = 0;
    for (uint32_t i = 0; i <= 240; ++i) weight += t16.GeneratorCoefficient(i) ? 1 : 0;
    EXPECT_EQ(weight, 139u);
}

// A codeword of a descriptor read back as its layout says has every root
// of g: the field's syndromes S_1 .. S_2t (and S_0 with (x + 1)) vanish.
TEST(BchDescriptor, CodewordsOfTheNamedCodesHaveTheirRoots) {
    struct Case {
        const char* name;
        bch::Descriptor d;
    };
    const Case cases[] = {
        {"M14T4Spare9", bch::codes::kM14T4Spare9},       {"M13T4Spare9Right", bch::codes::kM13T4Spare9Right},
        {"M13T4X1", bch::codes::kM13T4X1},               {"M13T8", bch::codes::kM13T8},
        {"M15T16BootRom", bch::codes::kM15T16BootRom},
    };
    std::mt19937 rng(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bch::Code code(c.d);
        const testref::BchReference ref(c.d.m, c.d.poly, c.d.t, c.d.timesXPlus1);
        const uint32_t r = code.Core().ParityBits();
        for (int round = 0; round < 3; ++round) {
            const Bytes msg = Random(rng, (c.d.messageBits + 7) / 8);
            Bytes field(c.d.fieldBytes, 0x5A);
            code.Encode(msg.data(), field.data());
            // Undo the field's byte order and take the parity bits after the lead.
            Bytes f = field;
            if (c.d.reverseBytes) std::reverse(f.begin(), f.end());
            const bool pmsb = c.d.parity == BitOrder::kMsbFirst;
            std::vector<bool> stream =
                testref::BchReference::Stream(msg.data(), c.d.messageBits, c.d.data == BitOrder::kMsbFirst);
            stream.insert(stream.end(), c.d.zeroBits, false);
            for (uint32_t q = 0; q < 8 * c.d.fieldBytes; ++q) {
                const bool bit = ((f[q / 8] >> (pmsb ? 7 - q % 8 : q % 8)) & 1u) != 0;
                if (q < c.d.leadBits || q >= c.d.leadBits + r) EXPECT_FALSE(bit) << "bit " << q << " is not parity";
                else stream.push_back(bit);
            }
            const uint32_t first = c.d.timesXPlus1 ? 0 : 1;
            for (uint32_t i = first; i <= 2 * c.d.t; ++i) {
                uint32_t s = 0;
                for (bool bit : stream) s = ref.Mul(s, ref.exp[i % ref.n]) ^ (bit ? 1u : 0u);
                EXPECT_EQ(s, 0u) << "S_" << i;
            }
        }
    }
}

// The placement terms on one small code: lead bits, reversed bytes, kept
// bits, inversion.
TEST(BchDescriptor, PlacementTerms) {
    const bch::Descriptor base{13, 0x201B, 4, false, 512 * 8, 0, BitOrder::kMsbFirst, BitOrder::kMsbFirst,
                               ByteOrder::kInOrder, 7, 0, false, false, false};
    std::mt19937 rng(7);
    const Bytes msg = Random(rng, 512);
    Bytes plain(7);
    bch::Code(base).Encode(msg.data(), plain.data());
    EXPECT_EQ(plain[6] & 0x0F, 0);
    // Right-aligned: the 52 bits four bits later.
    bch::Descriptor d = base;
    d.leadBits = 4;
    Bytes right(7);
    bch::Code(d).Encode(msg.data(), right.data());
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(right[k], static_cast<uint8_t>((k > 0 ? plain[k - 1] << 4 : 0) | plain[k] >> 4)) << k;
    // Reversed bytes.
    d = base;
    d.reverseBytes = true;
    Bytes rev(7);
    bch::Code(d).Encode(msg.data(), rev.data());
    EXPECT_EQ(rev, Bytes(plain.rbegin(), plain.rend()));
    // Kept bits and inversion: only the 52 parity bits change, complemented.
    d = base;
    d.keepOtherBits = true;
    d.invert = true;
    Bytes kept(7, 0x3C);
    bch::Code(d).Encode(msg.data(), kept.data());
    for (int k = 0; k < 6; ++k) EXPECT_EQ(kept[k], static_cast<uint8_t>(~plain[k]));
    EXPECT_EQ(kept[6], static_cast<uint8_t>((~plain[6] & 0xF0) | 0x0C));
}

}  // namespace
