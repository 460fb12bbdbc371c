// The two conventions of the 8-bit-correcting GF(2^13) sector code that the
// partition schemes' generated pages carry, and the CRC-16 of the table
// pages: the targets' vectors, the generator against the bit-serial
// reference, and the codeword property (message then parity, in each
// convention's bit order, divisible by g(x)) on random sectors.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Bch.h"
#include "BchReference.h"
#include "Crc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Remainder of the bit sequence (first bit = highest power) divided by g.
bool DividesByG(const std::vector<bool>& bits, const std::vector<bool>& g) {
    const size_t r = g.size() - 1;
    std::vector<bool> reg(bits);
    for (size_t i = 0; i + r < reg.size(); ++i)
        if (reg[i])
            for (size_t k = 0; k <= r; ++k) reg[i + k] = reg[i + k] ^ g[r - k];
    for (size_t i = reg.size() - r; i < reg.size(); ++i)
        if (reg[i]) return false;
    return true;
}

void PushByte(std::vector<bool>& bits, uint8_t b, bool msbFirst) {
    for (int k = 0; k < 8; ++k) bits.push_back(((b >> (msbFirst ? 7 - k : k)) & 1) != 0);
}

TEST(Bch8Pages, GeneratorIsTheGivenOne) {
    // 0x115F914E07B0C138741C5C4FB23, bit i = coefficient of x^i.
    const char* hex = "115F914E07B0C138741C5C4FB23";
    std::vector<bool> want(105, false);
    const size_t n = std::strlen(hex);
    for (size_t i = 0; i < n; ++i) {
        const char c = hex[n - 1 - i];
        const uint32_t v = static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        for (uint32_t k = 0; k < 4; ++k)
            if (4 * i + k < want.size()) want[4 * i + k] = ((v >> k) & 1) != 0;
    }
    const testref::BchReference ref(13, 0x201B, 8);
    ASSERT_EQ(ref.g.size(), 105u);
    for (const bch::Code* c : {&bch::M13T8Msb512(), &bch::M13T8Swapped515()}) {
        ASSERT_EQ(c->Core().ParityBits(), 104u);
        for (uint32_t i = 0; i <= 104; ++i) {
            EXPECT_EQ(c->Core().GeneratorCoefficient(i), want[i]) << i;
            EXPECT_EQ(bool(ref.g[i]), want[i]) << i;
        }
    }
}

TEST(Bch8Pages, TargetVectors) {
    uint8_t p[13];
    const Bytes ff(512, 0xFF), zero(512, 0);
    bch::EncodeM13T8Msb512(ff.data(), p);
    EXPECT_EQ(Bytes(p, p + 13), (Bytes{0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A}));
    bch::EncodeM13T8Msb512(zero.data(), p);
    EXPECT_EQ(Bytes(p, p + 13), Bytes(13, 0));
    bch::EncodeM13T8Swapped515(ff.data(), ff.data(), p);
    EXPECT_EQ(Bytes(p, p + 13), (Bytes{0xC5, 0x27, 0xB4, 0xB1, 0xFF, 0xF9, 0xD5, 0xAA, 0x7B, 0xF6, 0xF9, 0x83, 0x43}));
    bch::EncodeM13T8Swapped515(zero.data(), zero.data(), p);
    EXPECT_EQ(Bytes(p, p + 13), Bytes(13, 0));
}

TEST(Bch8Pages, CodewordsDivideByTheGenerator) {
    const testref::BchReference ref(13, 0x201B, 8);
    std::mt19937 rng(48);
    for (int round = 0; round < 6; ++round) {
        Bytes sector(512), spare(3);
        for (auto& b : sector) b = static_cast<uint8_t>(rng());
        for (auto& b : spare) b = static_cast<uint8_t>(rng());
        uint8_t p[13];

        // In order, most significant bit first; parity byte 0 highest.
        bch::EncodeM13T8Msb512(sector.data(), p);
        std::vector<bool> bits;
        for (uint8_t b : sector) PushByte(bits, b, true);
        for (uint8_t b : p) PushByte(bits, b, true);
        EXPECT_TRUE(DividesByG(bits, ref.g)) << round;

        // data[1], data[0], ..., spare[2], spare[1], spare[0], each bit 0
        // first; code byte i holds x^(8i) .. x^(8i+7), so the parity runs
        // from byte 12 bit 7 down to byte 0 bit 0.
        bch::EncodeM13T8Swapped515(sector.data(), spare.data(), p);
        bits.clear();
        for (size_t i = 0; i < 512; i += 2) {
            PushByte(bits, sector[i + 1], false);
            PushByte(bits, sector[i], false);
        }
        for (int k = 2; k >= 0; --k) PushByte(bits, spare[static_cast<size_t>(k)], false);
        for (int i = 12; i >= 0; --i) PushByte(bits, p[i], true);
        EXPECT_TRUE(DividesByG(bits, ref.g)) << round;

    }
}

// Values from python3-crcmod: mkCrcFun(0x18005, initCrc=0x4F4E, rev=False,
// xorOut=0).
TEST(Bch8Pages, Crc16OfTheTablePages) {
    const crc::Crc c(crc::params::kCrc16_8005Init4F4E);
    const Bytes empty{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00};
    const Bytes two{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x02, 0x00, 0x05, 0x01, 0x2C};
    const Bytes check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Bytes stat{0x53, 0x54, 0x41, 0x54, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    stat.resize(1266, 0xFF);
    stat.resize(1270, 0x00);
    stat.resize(2020, 0xFF);
    EXPECT_EQ(c.Compute(empty.data(), 6), 0xF734u);
    EXPECT_EQ(c.Compute(two.data(), 10), 0x29E7u);
    EXPECT_EQ(c.Compute(check.data(), 9), 0x2771u);
    EXPECT_EQ(c.Compute(stat.data(), 2020), 0x1FB8u);
}

}  // namespace
