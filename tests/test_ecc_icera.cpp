// The modem layouts' check codes: the header checksum, the 14-bit fragment
// code and the 8-byte BCH-4 fragment code, with their known vectors, the
// properties that make them codes, a bit-serial reference built from the
// field alone, and the page-level filling in fragment order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "BchReference.h"
#include "IceraEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

Bytes Parity(const Bytes& data, uint32_t len) {
    Bytes out(icera::kCode8Bytes, 0xEE);
    icera::CalculateParity(len, data.data(), out.data());
    return out;
}

TEST(IceraChecksum, KnownVectors) {
    Bytes zeros(56, 0);
    EXPECT_EQ(icera::CalculateChecksumI4(zeros.data(), 56), 0xFFFFFFFFu);
    // Bytes 4..59 of a header: 4096 blocks, copy 1, boot copies at 4..7.
    Bytes h(56, 0);
    h[12] = 0x00, h[13] = 0x10;  // offset 16: 4096
    h[16] = 1;                   // offset 20
    for (uint8_t k = 0; k < 4; ++k) h[20 + 4 * k] = static_cast<uint8_t>(4 + k);
    EXPECT_EQ(icera::CalculateChecksumI4(h.data(), 56), 0xFFFFE8EFu);
    // b3 never counts, the fold is an OR, and a trailing partial group is left out.
    Bytes g = {0, 0, 0, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x77};
    EXPECT_EQ(icera::CalculateChecksumI4(g.data(), 9), ~uint32_t{0x100});
    Bytes fold = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};  // 2 x 0xFFFFFF = 0x1FFFFFE
    EXPECT_EQ(icera::CalculateChecksumI4(fold.data(), 8), ~uint32_t{0xFFFE | 0x1FF});
}

TEST(IceraFragmentCode, KnownVectors) {
    struct Case {
        uint32_t at;
        uint8_t value;
        uint16_t code;
    };
    const Case cases[] = {{0, 0x00, 0x0000}, {0, 0x01, 0x000D}, {5, 0x80, 0x0053}};
    for (const Case& c : cases) {
        Bytes f(icera::kFragmentBytes, 0);
        f[c.at] = c.value;
        EXPECT_EQ(icera::mphalnand_ECCCalculate(f.data()), c.code) << c.at << "=" << int{c.value};
    }
    Bytes ones(icera::kFragmentBytes, 0xFF);
    EXPECT_EQ(icera::mphalnand_ECCCalculate(ones.data()), 0x0000);
}

// Every single-bit error changes the code by its own non-zero value: the
// code tells which bit flipped.
TEST(IceraFragmentCode, SingleFlipsAreDistinct) {
    const Bytes base = Random(icera::kFragmentBytes, 123);
    const uint16_t c0 = icera::mphalnand_ECCCalculate(base.data());
    std::set<uint16_t> seen;
    for (uint32_t bit = 0; bit < icera::kFragmentBytes * 8; ++bit) {
        Bytes f = base;
        f[bit / 8] = static_cast<uint8_t>(f[bit / 8] ^ 1u << (bit % 8));
        const uint16_t delta = static_cast<uint16_t>(icera::mphalnand_ECCCalculate(f.data()) ^ c0);
        ASSERT_NE(delta, 0) << "bit " << bit;
        ASSERT_TRUE(seen.insert(delta).second) << "bit " << bit;
        ASSERT_LT(delta, 1u << 14);
    }
}

TEST(IceraBch, KnownVectors) {
    struct Case {
        const char* name;
        int at;
        uint8_t value;
        uint8_t fill;
        Bytes code;
    };
    const Case cases[] = {
        {"Zeros", -1, 0, 0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"LastBit", 527, 0x80, 0x00, {0x00, 0x00, 0x86, 0x8D, 0x79, 0x74, 0x09, 0x00}},
        {"FirstBit", 0, 0x01, 0x00, {0x08, 0x20, 0xD4, 0xB9, 0xFA, 0x70, 0x06, 0x00}},
        {"Ones", -1, 0, 0xFF, {0xF8, 0x1F, 0x48, 0x9E, 0xF8, 0x77, 0x0C, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes f(icera::kFragmentBytes, c.fill);
        if (c.at >= 0) f[static_cast<size_t>(c.at)] = c.value;
        EXPECT_EQ(Parity(f, icera::kFragmentBytes), c.code);
    }
}

// The codeword read in the code's bit order is a multiple of g(x): it
// vanishes at alpha^1 .. alpha^8 of GF(2^13) with x^13 + x^10 + x^8 + x^7 +
// x^5 + x^3 + x^2 + x + 1; and the code agrees with the bit-serial
// reference on random fragments of both lengths.
TEST(IceraBch, CodewordsAndReference) {
    const testref::BchReference ref(13, 0x25AF, 4);
    ASSERT_EQ(ref.R(), 52u);
    for (uint32_t len : {icera::kFragmentBytes, icera::kLastFragmentBytes}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::to_string(len) + "/" + std::to_string(seed));
            const Bytes data = Random(len, seed * 77 + len);
            const Bytes code = Parity(data, len);
            EXPECT_EQ(code[6] & 0xF0, 0);
            EXPECT_EQ(code[7], 0);
            std::vector<bool> word = testref::BchReference::Stream(data.data(), len * 8, false);
            const std::vector<bool> want = ref.ParityOfBits(word);
            for (uint32_t k = 0; k < 52; ++k) ASSERT_EQ(((code[k / 8] >> (k % 8)) & 1u) != 0, want[k]) << "bit " << k;
            word.insert(word.end(), want.begin(), want.end());
            // Highest power first: word[i] is the coefficient of x^(n-1-i).
            for (uint32_t j = 1; j <= 8; ++j) {
                uint32_t sum = 0;
                const uint32_t n = static_cast<uint32_t>(word.size());
                for (uint32_t i = 0; i < n; ++i)
                    if (word[i]) sum ^= ref.exp[(static_cast<uint64_t>(n - 1 - i) * j) % ref.n];
                EXPECT_EQ(sum, 0u) << "alpha^" << j;
            }
        }
    }
}

// Fragments are filled in increasing order: on a 2048 + 64 page the last
// fragment (bytes 1584.. ) covers the codes of the fragments before it, and
// its own code lies at 2104.
TEST(IceraPageCodes, LastFragmentCoversEarlierCodes) {
    constexpr uint32_t kMain = 2048, kPage = 2112;
    Bytes page = Random(kPage, 9);
    Bytes two = page;
    icera::FillCodes2(two.data(), kMain, kPage);
    for (uint32_t j = 0; j < 4; ++j) {
        Bytes f(two.begin() + j * 528, two.begin() + (j + 1) * 528);
        const uint32_t at = kMain + 16 * j + 8;
        if (j == 3) f[at - 1584] = f[at - 1584 + 1] = 0;
        EXPECT_EQ(two[at] | two[at + 1] << 8, icera::mphalnand_ECCCalculate(f.data())) << j;
    }
    EXPECT_EQ(icera::CheckCodes2(two.data(), kMain, kPage, nullptr, nullptr), -1);
    uint16_t stored = 0, computed = 0;
    Bytes bad = two;
    bad[600] ^= 0x10;
    EXPECT_EQ(icera::CheckCodes2(bad.data(), kMain, kPage, &stored, &computed), 1);
    EXPECT_NE(stored, computed);
    bad = two;
    bad[2057] ^= 0x01;  // fragment 0's stored code: its own and fragment 3's mismatch
    EXPECT_EQ(icera::CheckCodes2(bad.data(), kMain, kPage, nullptr, nullptr), 0);

    Bytes eight = page;
    icera::FillCodes8(eight.data(), kMain, kPage);
    for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t len = j == 3 ? 520 : 528;
        const Bytes f(eight.begin() + j * 528, eight.begin() + j * 528 + len);
        const uint32_t at = kMain + 16 * j + 8;
        EXPECT_EQ(Bytes(eight.begin() + at, eight.begin() + at + 8), Parity(f, len)) << j;
    }
    // Nothing but the code fields changes.
    for (uint32_t i = 0; i < kPage; ++i) {
        const bool code2 = i >= kMain && (i - kMain) % 16 >= 8 && (i - kMain) % 16 < 10;
        const bool code8 = i >= kMain && (i - kMain) % 16 >= 8;
        if (!code2) {
            EXPECT_EQ(two[i], page[i]) << i;
        }
        if (!code8) {
            EXPECT_EQ(eight[i], page[i]) << i;
        }
    }
}

TEST(IceraPageCodes, CodesThatDoNotFitAreRefused) {
    EXPECT_TRUE(icera::CodesFit(512, 528, 8));
    EXPECT_TRUE(icera::CodesFit(2048, 2112, 8));
    EXPECT_TRUE(icera::CodesFit(4096, 4320, 8));
    EXPECT_FALSE(icera::CodesFit(2048, 2080, 2));  // 2048 + 32: fragment 2's code at 2088
    EXPECT_TRUE(icera::CodesFit(2048, 2176, 8));
}

}  // namespace
