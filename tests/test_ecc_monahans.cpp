// The Monahans spare codes and the boot ROM's BCH: the published vectors,
// single-bit properties against the tables of each code's bit positions,
// and the BCH against a bit-serial division written here from the code's
// definition (not the core's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BchReference.h"
#include "BootRomEcc.h"
#include "MonahansEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes FromHex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

Bytes BootRom(const Bytes& data) {
    Bytes ecc(kBootRomEccBytes, 0xA5);
    CalBootRomEcc(data.data(), ecc.data());
    return ecc;
}

// ---- the boot ROM's BCH -----------------------------------------------------------

TEST(BootRomBch, PublishedVectorsAndASecondCall) {
    Bytes zeros(kBootRomDataBytes, 0x00), ones(kBootRomDataBytes, 0xFF), top(kBootRomDataBytes, 0x00);
    top[kBootRomDataBytes - 1] = 0x80;  // x^240 alone
    EXPECT_EQ(BootRom(zeros), Bytes(kBootRomEccBytes, 0x00));
    const Bytes onesEcc = FromHex("fc875c7f5da4ed539f0199e81412e8cfd71b5d58123ef8c16f6cbe08c4ed");
    EXPECT_EQ(BootRom(ones), onesEcc);
    EXPECT_EQ(BootRom(top), FromHex("82ee7797cf6dc8544c7d37cfd40f4756fce6fd5f88d76ff6dac211fa5262"));
    EXPECT_EQ(BootRom(ones), onesEcc);  // the code is built once and kept
}

// The roots of g: the cyclotomic cosets of 1..32 mod 2^15 - 1, 240 exponents
// from 1 to 31744; g built from them has 139 coefficients 1.
TEST(BootRomBch, GeneratorFromTheTwoHundredFortyRoots) {
    std::set<uint32_t> roots;
    for (uint32_t r = 1; r <= 32; ++r)
        for (uint32_t e = r, k = 0; k < 15; ++k, e = (2 * e) % 32767) roots.insert(e);
    ASSERT_EQ(roots.size(), 240u);
    EXPECT_EQ(*roots.begin(), 1u);
    EXPECT_EQ(*roots.rbegin(), 31744u);
    // The product of (x + a^r) over the roots, in the field of x^15 + x + 1.
    const testref::BchReference field(15, 0x8003, 16);
    std::vector<uint32_t> g{1};
    for (uint32_t r : roots) {
        std::vector<uint32_t> next(g.size() + 1, 0);
        for (size_t i = 0; i < g.size(); ++i) {
            next[i + 1] ^= g[i];
            next[i] ^= field.Mul(g[i], field.exp[r]);
        }
        g.swap(next);
    }
    ASSERT_EQ(g.size(), 241u);
    const bch::BchCode& core = BootRomCode().Core();
    ASSERT_EQ(core.ParityBits(), 240u);
    uint32_t ones = 0;
    for (uint32_t i = 0; i <= 240; ++i) {
        ASSERT_LE(g[i], 1u) << i;
        EXPECT_EQ(core.GeneratorCoefficient(i), g[i] == 1) << i;
        ones += g[i];
    }
    EXPECT_EQ(ones, 139u);
}

// The division as the boot ROM's own code does it: coefficient arrays (index
// = degree), data byte j bit k at x^(16879 - 8j - k), remainder bit i in bit
// 7 - (i % 8) of ECC byte i / 8.
Bytes BitSerialBootRom(const Bytes& data, const std::vector<int>& gen) {
    const int dd = 16879, dv = 240;
    std::vector<int> bits(dd + 1, 0);
    for (int j = 0; j < 2080; ++j)
        for (int k = 0; k < 8; ++k) bits[dd - 8 * j - k] = (data[j] >> k) & 1;
    std::vector<int> rem(dv);
    for (int i = 0; i < dv; ++i) rem[i] = bits[dd - dv + 1 + i];
    for (int c = dd - dv; c >= 0; --c) {
        const int f = rem[dv - 1];
        for (int i = dv - 1; i >= 1; --i) rem[i] = rem[i - 1] ^ (f & gen[i]);
        rem[0] = bits[c] ^ f;
    }
    Bytes ecc(30, 0);
    for (int i = 0; i < dv; ++i)
        if (rem[i]) ecc[i / 8] = static_cast<uint8_t>(ecc[i / 8] | (0x80 >> (i % 8)));
    return ecc;
}

TEST(BootRomBch, AgreesWithABitSerialDivisionAndIsLinear) {
    const testref::BchReference ref(15, 0x8003, 16);
    std::vector<int> gen(241);
    for (int i = 0; i <= 240; ++i) gen[i] = ref.g[i] ? 1 : 0;
    std::mt19937 rng(2080);
    Bytes ones(kBootRomDataBytes, 0xFF);
    EXPECT_EQ(BitSerialBootRom(ones, gen), BootRom(ones));
    for (int round = 0; round < 3; ++round) {
        const Bytes a = Random(rng, kBootRomDataBytes), b = Random(rng, kBootRomDataBytes);
        EXPECT_EQ(BitSerialBootRom(a, gen), BootRom(a));
        Bytes x(kBootRomDataBytes);
        for (size_t i = 0; i < x.size(); ++i) x[i] = a[i] ^ b[i];
        const Bytes ea = BootRom(a), eb = BootRom(b), ex = BootRom(x);
        for (size_t i = 0; i < ex.size(); ++i) EXPECT_EQ(ex[i], ea[i] ^ eb[i]) << i;
    }
}

// ---- the 6-byte code -----------------------------------------------------------------

Bytes Six(const Bytes& s, uint8_t bpw) {
    Bytes e(6, 0xA5);
    ECC_Monahans_6BYTE(s.data(), e.data(), bpw);
    return e;
}

TEST(Monahans6Byte, AllZeroAndAllOneSectorsGiveZeros) {
    for (uint8_t bpw : {1, 2}) {
        EXPECT_EQ(Six(Bytes(512, 0x00), bpw), Bytes(6, 0x00));
        EXPECT_EQ(Six(Bytes(512, 0xFF), bpw), Bytes(6, 0x00));
    }
}

// Output bit q (byte q / 8, bit q % 8): the pairs in table order, CP0..CP2
// then LP0..LP7, each even stream then odd; the "= 0" halves in bits 0..21,
// the "= 1" halves in bits 22..43.
struct ParityBit {
    int stream;  // 0 even, 1 odd
    int addr;    // address bit: CP i = i, LP i = 3 + i
    int value;
};
ParityBit SixBit(int q) {
    const int v = q / 22, r = q % 22;
    return {r % 2, r / 2, v};
}

TEST(Monahans6Byte, OneFlippedBitChangesOneBitOfEachPairOfItsStream) {
    std::mt19937 rng(6);
    for (uint8_t bpw : {1, 2}) {
        const Bytes base = Random(rng, 512);
        const Bytes e0 = Six(base, bpw);
        for (uint32_t bit = 0; bit < 4096; bit += (bit % 97 == 0 ? 1 : 13)) {
            Bytes s = base;
            const uint32_t i = bit / 8, b = bit % 8;
            s[i] = static_cast<uint8_t>(s[i] ^ (1u << b));
            // Bit position in word W[i / 2]: the low byte holds bits 0..7.
            const bool low = bpw == 1 ? i % 2 == 0 : i % 2 == 1;
            const uint32_t pos = (low ? 0 : 8) + b;
            const int stream = static_cast<int>(pos % 2);
            const uint32_t addr = 8 * (i / 2) + pos / 2;
            const Bytes e = Six(s, bpw);
            for (int q = 0; q < 48; ++q) {
                const bool changed = (((e[q / 8] ^ e0[q / 8]) >> (q % 8)) & 1u) != 0;
                bool want = false;
                if (q < 44) {
                    const ParityBit p = SixBit(q);
                    want = p.stream == stream && ((addr >> p.addr) & 1u) == static_cast<uint32_t>(p.value);
                }
                ASSERT_EQ(changed, want) << "bpw " << int(bpw) << " bit " << bit << " output " << q;
            }
        }
    }
}

// ---- Compute256 and the two 3-byte codes -------------------------------------------

Bytes C256(const uint8_t* d) {
    Bytes e(3, 0xA5);
    Compute256(d, e.data());
    return e;
}

TEST(Compute256, AllZeroAndAllOneChunksGiveOnes) {
    EXPECT_EQ(C256(Bytes(256, 0x00).data()), Bytes(3, 0xFF));
    EXPECT_EQ(C256(Bytes(256, 0xFF).data()), Bytes(3, 0xFF));
}

// From bit 7 down: a7 b7 .. a4 b4 | a3 b3 .. a0 b0 | e2 f2 e1 f1 e0 f0 1 1,
// a/b the byte index bits (set / clear), e/f the bit number bits.
TEST(Compute256, OneFlippedBitChangesOneBitOfEachPairAndSpellsItsAddress) {
    std::mt19937 rng(256);
    const Bytes base = Random(rng, 256);
    const Bytes e0 = C256(base.data());
    for (uint32_t bit = 0; bit < 2048; ++bit) {
        Bytes s = base;
        const uint32_t i = bit / 8, k = bit % 8;
        s[i] = static_cast<uint8_t>(s[i] ^ (1u << k));
        const Bytes e = C256(s.data());
        uint32_t want[3] = {0, 0, 0};
        for (uint32_t n = 0; n < 4; ++n) {
            // a_(4+n) at bit 2n+1 of byte 0, b_(4+n) at bit 2n; a_n, b_n in byte 1.
            want[0] |= (((i >> (4 + n)) & 1u) != 0 ? 2u : 1u) << (2 * n);
            want[1] |= (((i >> n) & 1u) != 0 ? 2u : 1u) << (2 * n);
        }
        for (uint32_t n = 0; n < 3; ++n) want[2] |= (((k >> n) & 1u) != 0 ? 2u : 1u) << (2 + 2 * n);
        for (int j = 0; j < 3; ++j) ASSERT_EQ(e[j] ^ e0[j], want[j]) << "bit " << bit << " byte " << j;
    }
}

TEST(MonahansAtmel, EachHalfIsCompute256OfItsPairExchangedCopy) {
    std::mt19937 rng(23);
    for (int round = 0; round < 4; ++round) {
        const Bytes s = round == 0 ? Bytes(512, 0xFF) : Random(rng, 512);
        Bytes out(6, 0);
        ECC_Monahans_2_3BByte(s.data(), out.data());
        for (int h = 0; h < 2; ++h) {
            Bytes copy(s.begin() + 256 * h, s.begin() + 256 * h + 256);
            for (size_t i = 0; i < 256; i += 2) std::swap(copy[i], copy[i + 1]);
            const Bytes want = C256(copy.data());
            EXPECT_EQ(Bytes(out.begin() + 3 * h, out.begin() + 3 * h + 3), want) << "half " << h;
        }
    }
}

}  // namespace
