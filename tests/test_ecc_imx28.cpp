// The i.MX28 boot structures' codes: the BCH-8 chunk code against the
// published vectors and against a bit-serial reference written here from the
// division rule (registers r0..r103, one message bit a step), its generator
// against the published value, the written codeword divisible by g(x), the
// checksum and the FCB parity.
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstring>
#include <random>
#include <vector>

#include "Imx28Ecc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// g(x) = 0x115F914E07B0C138741C5C4FB23, bit i the coefficient of x^i.
std::bitset<105> Generator() {
    const char* hex = "115F914E07B0C138741C5C4FB23";
    std::bitset<105> g;
    const size_t len = std::strlen(hex);
    for (size_t i = 0; i < len; ++i) {
        const char c = hex[len - 1 - i];
        const unsigned v = c <= '9' ? unsigned(c - '0') : unsigned(c - 'A' + 10);
        for (unsigned b = 0; b < 4; ++b)
            if ((v >> b) & 1u) g.set(4 * i + b);
    }
    return g;
}

// The bit-serial division: for each message bit from the highest, f = bit
// ^ r103, shift up, XOR g0..g103 when f; output byte u has r(96 - 8u) in
// bit 7 down to r(103 - 8u) in bit 0.
std::array<uint8_t, 13> Serial(const Bytes& msg) {
    const std::bitset<105> g = Generator();
    std::bitset<104> r;
    for (uint8_t byte : msg)
        for (int j = 0; j < 8; ++j) {
            const bool f = ((byte >> j) & 1u) != r[103];
            r <<= 1;
            if (f)
                for (int i = 0; i < 104; ++i)
                    if (g[i]) r.flip(i);
        }
    std::array<uint8_t, 13> out{};
    for (int u = 0; u < 13; ++u)
        for (int k = 0; k < 8; ++k)
            if (r[96 - 8 * u + k]) out[u] |= static_cast<uint8_t>(1u << (7 - k));
    return out;
}

std::array<uint8_t, 13> Fast(const Bytes& msg) {
    std::array<uint8_t, 13> e{};
    imx28::ChunkEcc(msg.data(), static_cast<uint32_t>(msg.size()), e.data());
    return e;
}

TEST(Imx28Ecc, GeneratorDerivedFromTheFieldIsThePublishedOne) {
    const std::bitset<105> g = Generator();
    const bch::BchCode& core = imx28::Bch8().Core();
    ASSERT_EQ(core.ParityBits(), 104u);
    for (uint32_t i = 0; i <= 104; ++i) EXPECT_EQ(core.GeneratorCoefficient(i), g[i]) << i;
}

TEST(Imx28Ecc, ChunkVectorsAndLinearity) {
    const std::array<uint8_t, 13> ff = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};
    EXPECT_EQ(Fast(Bytes(512, 0xFF)), ff);
    EXPECT_EQ(Serial(Bytes(512, 0xFF)), ff);
    EXPECT_EQ(Fast(Bytes(512, 0x00)), (std::array<uint8_t, 13>{}));
    EXPECT_EQ(Fast(Bytes(522, 0x00)), (std::array<uint8_t, 13>{}));
    std::mt19937 rng(28);
    for (uint32_t len : {512u, 522u}) {
        for (int trial = 0; trial < 8; ++trial) {
            Bytes a(len), b(len), x(len);
            for (uint32_t i = 0; i < len; ++i) {
                a[i] = static_cast<uint8_t>(rng());
                b[i] = static_cast<uint8_t>(rng());
                x[i] = a[i] ^ b[i];
            }
            const auto ea = Fast(a), eb = Fast(b), ex = Fast(x);
            EXPECT_EQ(ea, Serial(a)) << len;
            for (int u = 0; u < 13; ++u) EXPECT_EQ(ex[u], ea[u] ^ eb[u]);
            Bytes flipped = a;
            flipped[rng() % len] ^= static_cast<uint8_t>(1u << (rng() % 8));
            EXPECT_NE(Fast(flipped), ea);
        }
    }
}

TEST(Imx28Ecc, WrittenCodewordIsDivisibleByTheGenerator) {
    // The message bits then the 104 code bits read back as the Part's
    // order gives them: every step of the division with no remainder left.
    std::mt19937 rng(5);
    Bytes msg(522);
    for (uint8_t& v : msg) v = static_cast<uint8_t>(rng());
    const auto e = Fast(msg);
    std::vector<bool> poly;  // highest degree first
    for (uint8_t v : msg)
        for (int j = 0; j < 8; ++j) poly.push_back(((v >> j) & 1u) != 0);
    for (int u = 0; u < 13; ++u)
        for (int k = 0; k < 8; ++k) poly.push_back(((e[u] >> k) & 1u) != 0);  // r(103 - 8u - k)
    const std::bitset<105> g = Generator();
    for (size_t i = 0; i + 104 < poly.size(); ++i)
        if (poly[i])
            for (int d = 0; d <= 104; ++d)
                if (g[104 - d]) poly[i + d] = !poly[i + d];
    for (bool b : poly) EXPECT_FALSE(b);
}

TEST(Imx28Ecc, PageLayoutChunks) {
    Bytes page(2112);
    std::mt19937 rng(9);
    for (uint8_t& v : page) v = static_cast<uint8_t>(rng());
    Bytes out = page;
    imx28::EncodePage(out.data(), 2112);
    EXPECT_EQ(imx28::Chunks(2112), 4u);
    for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t at = 10 + 525 * j + 512;
        const Bytes msg = j == 0 ? Bytes(page.begin(), page.begin() + 522)
                                 : Bytes(page.begin() + 10 + 525 * j, page.begin() + 10 + 525 * j + 512);
        const auto e = Serial(msg);
        EXPECT_TRUE(std::equal(e.begin(), e.end(), out.begin() + at)) << j;
    }
    EXPECT_EQ(Bytes(out.begin() + 2110, out.end()), Bytes(page.begin() + 2110, page.end()));
    EXPECT_EQ(imx28::EccAt(3) + 13, 2110u);
}

TEST(Imx28Ecc, ChecksumAndFcbParity) {
    const uint8_t abc[3] = {'a', 'b', 'c'};
    uint8_t out[4];
    EXPECT_EQ(imx28::ComputeCheckSum_IMX28(abc, out, 0, 3), 0xFFFFFED9u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xD9, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(imx28::FcbParity(0x00), 0x00);
    EXPECT_EQ(imx28::FcbParity(0xFF), 0x06);
    EXPECT_EQ(imx28::FcbParity(0x01), 0x1C);
    for (int d = 0; d < 256; ++d) EXPECT_EQ(imx28::FcbParity(static_cast<uint8_t>(d)) & 0xE0, 0) << d;
}

}  // namespace
