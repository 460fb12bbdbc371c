// The binary field class and the table chunk code built on it: the tables'
// conventions and their consistency with the carry-less product, the degree
// of a polynomial, the default polynomials, the chunk code's generator built
// one root at a time, its syndromes and its least-significant-bit-first
// packing of P0 .. P7.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "BinaryGaloisField.h"
#include "ReedSolomon.h"

namespace {

TEST(BinaryGaloisField, TablesOfGf1024) {
    const BinaryGaloisField f(10, 2);
    EXPECT_EQ(f.Polynomial(), 0x409u);
    EXPECT_EQ(f.Generator(), 2u);
    ASSERT_EQ(f.Size(), 1024u);
    // The entry-0 conventions and the wrap of the antilog table.
    EXPECT_EQ(f.Antilog(0), 1u);
    EXPECT_EQ(f.Antilog(1023), 1u);
    EXPECT_EQ(f.Log(0), 1u);
    EXPECT_EQ(f.Log(1), 1023u);
    EXPECT_EQ(f.Antilog(10), 0x009u);  // x^10 = x^3 + 1
    for (uint32_t i = 0; i < 1024; ++i) EXPECT_EQ(f.Element(i), i);
    for (uint32_t i = 1; i < 1023; ++i) EXPECT_EQ(f.Log(f.Antilog(i)), i) << i;
    for (uint32_t x = 2; x < 1024; ++x) EXPECT_EQ(f.Antilog(f.Log(x)), x) << x;
    EXPECT_EQ(f.AlphaFromIndex(1023 + 5), f.Antilog(5));
    EXPECT_EQ(f.AlphaFromIndex(2 * 1023), 1u);
}

TEST(BinaryGaloisField, MultiplyAgreesWithTheTables) {
    const BinaryGaloisField f(10, 2);
    std::mt19937 rng(1033);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t a = rng() & 1023, b = rng() & 1023;
        ASSERT_EQ(f.Multiply(a, b), f.Mul(a, b)) << a << " * " << b;
    }
    for (uint32_t a = 0; a < 1024; ++a) {
        EXPECT_EQ(f.Multiply(a, 1), a);
        EXPECT_EQ(f.Multiply(a, 0), 0u);
    }
    // Only the low 16 bits of a take part.
    EXPECT_EQ(f.Multiply(0x10003, 5), f.Multiply(3, 5));
}

TEST(BinaryGaloisField, OrderIsTheDegree) {
    EXPECT_EQ(BinaryGaloisField::Order(0), 0u);
    EXPECT_EQ(BinaryGaloisField::Order(1), 0u);
    EXPECT_EQ(BinaryGaloisField::Order(2), 1u);
    EXPECT_EQ(BinaryGaloisField::Order(0x409), 10u);
    EXPECT_EQ(BinaryGaloisField::Order(0x80000000u), 31u);
    EXPECT_EQ(BinaryGaloisField::Order(0xFFFFFFFFu), 31u);
}

TEST(BinaryGaloisField, DefaultPolynomialsArePrimitive) {
    const uint32_t want[] = {7, 11, 19, 37, 67, 137, 285, 529, 1033, 2053, 4179, 8219, 17475, 32771, 69643};
    for (uint32_t m = 2; m <= 16; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(BinaryGaloisField::DefaultPolynomial(m), want[m - 2]);
        const BinaryGaloisField f(m, 2);  // throws when x does not generate the field
        EXPECT_EQ(f.Size(), 1u << m);
    }
    EXPECT_EQ(BinaryGaloisField::DefaultPolynomial(1), 0u);
    EXPECT_EQ(BinaryGaloisField::DefaultPolynomial(17), 0u);
    EXPECT_THROW(BinaryGaloisField(10, 0x401, 2), std::invalid_argument);  // x^10 + 1 = (x + 1)^2 ...
    EXPECT_THROW(BinaryGaloisField(10, 0x209, 2), std::invalid_argument);  // degree 9
    EXPECT_THROW(BinaryGaloisField(4, 19, 0), std::invalid_argument);
    EXPECT_THROW(BinaryGaloisField(4, 19, 8), std::invalid_argument);      // x^3: order 5 in GF(16)
    EXPECT_THROW(BinaryGaloisField(17, 2), std::invalid_argument);
}

// g(x) = (x + alpha) ... (x + alpha^8), one root at a time with the
// carry-less product: its coefficients and the engine's generator.
TEST(TableChunkCode, GeneratorOneRootAtATime) {
    const BinaryGaloisField f(10, 2);
    std::vector<uint32_t> g = {1};
    for (uint32_t i = 1; i <= 8; ++i) {
        const uint32_t root = f.AlphaFromIndex(i);
        std::vector<uint32_t> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            next[j + 1] ^= g[j];
            next[j] ^= f.Multiply(g[j], root);
        }
        g = next;
        EXPECT_EQ(g[0], f.AlphaFromIndex(i * (i + 1) / 2)) << "after root " << i;
    }
    const uint32_t logs[] = {36, 567, 403, 407, 607, 398, 385, 540};
    const rs::Code code(rs::codes::kGf10Table512);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(g[i], f.AlphaFromIndex(logs[i])) << i;
        EXPECT_EQ(code.Core().Generator(i), g[i]) << i;
    }
    EXPECT_EQ(g[8], 1u);
    EXPECT_EQ(code.Core().Field().Polynomial(), 0x409u);
}

// Data byte d at x^(519 - d), P0 .. P7 at x^0 .. x^7: the 520 symbols
// vanish at alpha^1 .. alpha^8; P0 .. P7 go out least significant bit
// first, P0 in stream bits 0 .. 9.
TEST(TableChunkCode, SyndromesAndPacking) {
    const BinaryGaloisField f(10, 2);
    const rs::Code code(rs::codes::kGf10Table512);
    std::mt19937 rng(528);
    for (int round = 0; round < 6; ++round) {
        std::vector<uint8_t> data(512);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        uint8_t out[10];
        code.Encode(data.data(), out);
        uint32_t p[8] = {};
        for (uint32_t q = 0; q < 80; ++q)
            if (((out[q / 8] >> (q % 8)) & 1u) != 0) p[q / 10] |= 1u << (q % 10);
        for (uint32_t r = 1; r <= 8; ++r) {
            const uint32_t root = f.AlphaFromIndex(r);
            uint32_t s = 0;
            for (uint8_t b : data) s = f.Multiply(s, root) ^ b;
            for (int k = 7; k >= 0; --k) s = f.Multiply(s, root) ^ p[k];
            EXPECT_EQ(s, 0u) << "root " << r;
        }
    }
    // Byte 1 holds P0 bits 8, 9 and P1 bits 0 .. 5; byte 4 P3 bits 2 .. 9.
    uint16_t parity[8] = {};  // the engine's order: the x^7 coefficient first
    parity[7] = 0x300;        // P0
    parity[6] = 0x015;        // P1
    parity[4] = 0x3FC;        // P3
    uint8_t out[10];
    code.Pack(parity, out);
    const uint8_t want[10] = {0x00, 0x57, 0x00, 0x00, 0xFF, 0, 0, 0, 0, 0};
    for (int t = 0; t < 10; ++t) EXPECT_EQ(out[t], want[t]) << "byte " << t;
}

}  // namespace
