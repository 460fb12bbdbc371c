// The Reed-Solomon sector code over GF(2^9) of the Linux-MTD table page:
// the field tables' conventions, a bit-serial reference written from the
// code's definition (its own field arithmetic, symbol cut, register update
// and packing) against calc_ecc on random messages, calc_spare, no read
// past the 519th byte, and in the native build Debian's libfec: its parity
// of the inverted message's symbols is calc_ecc's, and its decoder mends up
// to four corrupted symbols of a stored sector.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "SectorRs.h"
#include "SectorRsReference.h"

#ifdef NANDALG_HAVE_LIBFEC
extern "C" {
#include <fec.h>
}
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using namespace sectorrs;

Bytes CalcEcc(const uint8_t* msg) {
    uint8_t ecc[16];
    for (uint8_t& b : ecc) b = 0xA5;
    EXPECT_EQ(calc_ecc(msg, ecc), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ecc[i], 0xA5) << "byte " << i << " must be left alone";
    return Bytes(ecc + 7, ecc + 16);
}

TEST(SectorRs, FieldTablesAndTheirConventions) {
    EXPECT_EQ(dec2gf[0], 1u);
    EXPECT_EQ(dec2gf[1], 2u);
    EXPECT_EQ(dec2gf[9], 0x11u);  // x^9 = x^4 + 1
    EXPECT_EQ(dec2gf[511], 1u);
    EXPECT_EQ(gf2dec[0], 0u);
    EXPECT_EQ(gf2dec[1], 511u);
    for (uint32_t i = 1; i < 511; ++i) {
        EXPECT_EQ(dec2gf[i], Pow(i)) << i;
        EXPECT_EQ(gf2dec[dec2gf[i]], i) << i;
    }
    // The generator's coefficients as their logs (x^0 up).
    std::vector<uint32_t> g(9, 0);
    g[0] = 1;
    for (uint32_t i = 1; i <= 8; ++i) {
        for (uint32_t j = i; j > 0; --j) g[j] = g[j - 1] ^ Mul(g[j], dec2gf[i]);
        g[0] = Mul(g[0], dec2gf[i]);
    }
    const uint32_t logs[] = {36, 427, 227, 130, 112, 121, 209, 400};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(gf2dec[g[i]], logs[i]) << i;
    EXPECT_EQ(g[8], 1u);
}

TEST(SectorRs, AgreesWithTheBitSerialReference) {
    std::mt19937 rng(519);
    for (int round = 0; round < 40; ++round) {
        Bytes msg(519);
        for (auto& b : msg) b = static_cast<uint8_t>(round % 4 == 0 ? (rng() % 16 == 0 ? rng() : 0xFF) : rng());
        EXPECT_EQ(CalcEcc(msg.data()), Reference(msg.data())) << "round " << round;
    }
    const Bytes erased(519, 0xFF);
    EXPECT_EQ(CalcEcc(erased.data()), Bytes(9, 0xFF));
    EXPECT_EQ(Reference(erased.data()), Bytes(9, 0xFF));
}

TEST(SectorRs, ReadsNoBytePastTheMessage) {
    // Exactly 519 bytes: the memory checker catches a read past them.
    std::unique_ptr<uint8_t[]> msg(new uint8_t[519]);
    for (uint32_t i = 0; i < 519; ++i) msg[i] = static_cast<uint8_t>(i * 7);
    uint8_t ecc[16] = {};
    calc_ecc(msg.get(), ecc);
    EXPECT_EQ(Bytes(ecc + 7, ecc + 16), Reference(msg.get()));
}

TEST(SectorRs, CalcSparePacksAndInverts) {
    std::mt19937 rng(9);
    Bytes msg(519);
    for (auto& b : msg) b = static_cast<uint8_t>(rng());
    const std::vector<uint32_t> r = Remainder(Symbols(msg.data()));
    unsigned int parity[8];
    for (uint32_t k = 0; k < 8; ++k) parity[k] = r[7 - k];
    Bytes buf(528 + 4, 0x5A);
    calc_spare(0, 4, parity, buf.data());
    EXPECT_EQ(Bytes(buf.begin() + 519, buf.begin() + 528), Reference(msg.data()));
    for (size_t i = 0; i < 519; ++i) ASSERT_EQ(buf[i], 0x5A) << i;
    for (size_t i = 528; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0x5A) << i;
    Bytes untouched(540, 0x5A);
    calc_spare(1, 4, parity, untouched.data());
    EXPECT_EQ(untouched, Bytes(540, 0x5A));
}

TEST(SectorRs, AgreesWithLibfecAndItsDecoderMendsASector) {
#ifndef NANDALG_HAVE_LIBFEC
    GTEST_SKIP() << "libfec is not part of this build (the cross build has none): the libfec cross-check is skipped";
#else
    void* fec = init_rs_int(9, 0x211, 1, 1, 8, 41);
    ASSERT_NE(fec, nullptr);
    std::mt19937 rng(0x211);
    for (int round = 0; round < 20; ++round) {
        Bytes msg(519);
        for (auto& b : msg) b = static_cast<uint8_t>(rng());
        const std::vector<uint32_t> sym = Symbols(msg.data());
        std::vector<unsigned int> data(sym.begin(), sym.end());
        std::vector<unsigned int> par(8);
        encode_rs_int(fec, data.data(), par.data());
        std::vector<uint32_t> r(8);
        for (uint32_t k = 0; k < 8; ++k) r[7 - k] = static_cast<uint32_t>(par[k]);
        const Bytes ecc = CalcEcc(msg.data());
        ASSERT_EQ(Pack(r), ecc) << "round " << round;
        // A stored sector with up to four symbols corrupted decodes back.
        std::vector<unsigned int> word(data);
        word.insert(word.end(), par.begin(), par.end());
        std::vector<unsigned int> bad = word;
        const int errors = 1 + round % 4;
        for (int e = 0; e < errors; ++e) bad[rng() % 470] ^= 1u + rng() % 511u;
        const int fixed = decode_rs_int(fec, bad.data(), nullptr, 0);
        EXPECT_GE(fixed, 1) << "round " << round;
        EXPECT_EQ(bad, word) << "round " << round;
    }
    free_rs_int(fec);
#endif
}

}  // namespace
