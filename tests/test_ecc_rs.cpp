// The Reed-Solomon encoder: the generators and known parity bytes of the
// framings, the codeword check (every root of g is a root of data plus
// parity) on random blocks, refused parameters, and in the native build a
// cross-check against Debian's libfec on random blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "ReedSolomon.h"

#ifdef NANDALG_HAVE_LIBFEC
extern "C" {
#include <fec.h>
}
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The engine is passed by reference, so successive calls continue one seeded sequence instead of
// repeating the same block.
Bytes Random(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

struct Framing {
    const char* name;
    rs::Descriptor d;
};

// Both the root check and the libfec comparison walk this table, so a framing added here is
// covered by both.
const Framing kFramings[] = {
    {"Gf9Sector", rs::codes::kGf9Sector},
    {"Gf10Chunk8", rs::codes::kGf10Chunk8},
    {"Gf10Chunk6", rs::codes::kGf10Chunk6},
    {"Gf10Table512", rs::codes::kGf10Table512},
};

// The constant term is the product of the roots: with first root 1 and eight roots its log is 1 +
// 2 + ... + 8 = 36, and with first root 0 and six roots it is 0 + 1 + ... + 5 = 15. These are the
// first entries of logs9 and logs6.
TEST(ReedSolomon, GeneratorsOfTheFramings) {
    // Coefficients from x^0 up, the last (x^nroots) 1.
    const rs::RsCode gf9(9, 0x211, 1, 1, 8);
    const uint32_t logs9[] = {36, 427, 227, 130, 112, 121, 209, 400};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(gf9.Generator(i), gf9.Exp(logs9[i])) << i;
    EXPECT_EQ(gf9.Generator(8), 1u);
    const rs::RsCode gf10(10, 0x409, 1, 1, 8);
    // Field elements here, not logs: 836 is alpha^36 in this field.
    const uint32_t gx[] = {836, 587, 58, 928, 663, 323, 51, 510, 1};
    for (uint32_t i = 0; i <= 8; ++i) EXPECT_EQ(gf10.Generator(i), gx[i]) << i;
    const rs::RsCode gf10r6(10, 0x409, 0, 1, 6);
    const uint32_t logs6[] = {15, 976, 308, 603, 303, 966};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(gf10r6.Generator(i), gf10r6.Exp(logs6[i])) << i;
    EXPECT_EQ(gf10r6.Generator(6), 1u);
}

TEST(ReedSolomon, KnownParityBytes) {
    struct Case {
        const char* name;
        rs::Descriptor d;
        Bytes msg;
        Bytes parity;
    };
    // 512 zero bytes and six 0xFF bytes fill the 518-byte message of this framing.
    Bytes blank(512, 0);
    blank.insert(blank.end(), 6, 0xFF);
    // The erased GF(2^9) sector stays erased: its complemented bytes are all zero, zero data has
    // zero parity, and the complement on output turns that into 0xFF.
    const Case cases[] = {
        {"Gf9SectorErased", rs::codes::kGf9Sector, Bytes(519, 0xFF), Bytes(9, 0xFF)},
        {"Gf10Chunk8Blank", rs::codes::kGf10Chunk8, blank, {0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA}},
        {"Gf10Chunk8Zeros", rs::codes::kGf10Chunk8, Bytes(518, 0), Bytes(10, 0)},
        {"Gf10Chunk8Ones", rs::codes::kGf10Chunk8, Bytes(518, 0xFF),
         {0x56, 0x05, 0xC9, 0x71, 0x3F, 0x71, 0x03, 0x6B, 0x1D, 0x14}},
        {"Gf10Chunk6Zeros", rs::codes::kGf10Chunk6, Bytes(520, 0), Bytes(8, 0)},
        {"Gf10Chunk6Ones", rs::codes::kGf10Chunk6, Bytes(520, 0xFF), {0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}},
        // The table chunk: an all-0xFF chunk and an all-zero one.
        {"Gf10Table512Ones", rs::codes::kGf10Table512, Bytes(512, 0xFF),
         {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}},
        {"Gf10Table512Zeros", rs::codes::kGf10Table512, Bytes(512, 0), Bytes(10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rs::Code code(c.d);
        // One guard byte follows the output. It must still be 0xEE after Encode, and it is removed
        // before the comparison because c.parity has only outBytes entries.
        Bytes out(c.d.outBytes + 1, 0xEE);
        code.Encode(c.msg.data(), out.data());
        EXPECT_EQ(out.back(), 0xEE);
        out.pop_back();
        EXPECT_EQ(out, c.parity);
    }
}

// The parity symbols back out of the bytes, read as the framing describes
// them (not through the encoder's packer), parity[0] the coefficient of
// x^(nroots - 1).
std::vector<uint32_t> Unpack(const rs::Descriptor& d, const Bytes& out) {
    // First undo the byte-level steps, pair exchange and complement, so that the bit reader below
    // sees the plain parity stream.
    Bytes bytes(out.size());
    for (size_t t = 0; t < out.size(); ++t) {
        // t ^ 1 exchanges 0 with 1, 2 with 3 and so on, so a pair-swapped framing needs an even
        // outBytes to stay inside the vector.
        const size_t from = d.out == rs::ByteOrder::kPairSwapped ? t ^ 1 : t;
        bytes[from] = static_cast<uint8_t>(d.invertOut ? ~out[t] : out[t]);
    }
    // With the most significant bit first, q = 0 is mask 0x80 of byte 0, otherwise mask 0x01.
    auto bit = [&](uint32_t q) { return (bytes[q / 8] >> (d.parityBytesMsbFirst ? 7 - q % 8 : q % 8)) & 1u; };
    for (uint32_t q = 0; q < d.leadBits; ++q) EXPECT_EQ(bit(q), 0u) << "lead bit " << q;
    std::vector<uint32_t> p(d.nroots, 0);
    uint32_t q = d.leadBits;
    for (uint32_t s = 0; s < d.nroots; ++s) {
        // The caller needs the highest coefficient first. When the stream starts with the lowest,
        // symbol 0 of 8 goes to index 7, the coefficient of x^0.
        const uint32_t at = d.parityLowFirst ? d.nroots - 1 - s : s;
        for (uint32_t j = 0; j < d.m; ++j, ++q) p[at] |= bit(q) << (d.paritySymbolMsbFirst ? d.m - 1 - j : j);
    }
    return p;
}

// This check does not rely on the encoder's division: a word is a codeword exactly when each root
// of the generator makes it zero. Unpack supplies the parity, so a wrong bit or symbol order in
// the packing fails here too.
TEST(ReedSolomon, CodewordsHaveEveryRootOfTheGenerator) {
    std::mt19937 rng(211);
    for (const Framing& f : kFramings) {
        SCOPED_TRACE(f.name);
        const rs::Code code(f.d);
        const rs::RsCode& rsc = code.Core();
        for (int round = 0; round < 8; ++round) {
            const Bytes msg = Random(rng, f.d.messageBytes);
            Bytes out(f.d.outBytes);
            code.Encode(msg.data(), out.data());
            std::vector<uint16_t> sym(code.Symbols());
            code.Symbolize(msg.data(), sym.data());
            std::vector<uint32_t> word(sym.begin(), sym.end());
            const std::vector<uint32_t> parity = Unpack(f.d, out);
            // The data symbols are the high powers and the parity the low ones, so appending keeps
            // the word in falling order, as the evaluation below needs.
            word.insert(word.end(), parity.begin(), parity.end());
            for (uint32_t i = 0; i < f.d.nroots; ++i) {
                // With fcr 0 and prim 1 the first root is alpha^0 = 1, and the evaluation becomes
                // the XOR of all symbols.
                const uint32_t root = rsc.Exp(f.d.prim * (f.d.fcr + i));
                uint32_t s = 0;
                // Horner's rule: multiply by the root, then add the next coefficient, where
                // addition in the field is XOR.
                for (uint32_t c : word) s = rsc.Mul(s, root) ^ c;
                EXPECT_EQ(s, 0u) << "root " << i;
            }
        }
    }
}

TEST(ReedSolomon, SymbolsOfTheFramings) {
    // GF(2^9): complemented bytes cut into 9-bit pieces from bit 0; the
    // last symbol holds the stream's last three bits.
    Bytes msg(519, 0xFF);
    msg[0] = 0xFE;  // complemented: 01
    msg[1] = 0xFC;  // complemented: 03 -> stream bits 8, 9
    // Bits 5..7 of byte 518 are stream bits 4149..4151, and symbol 461 starts at 461 * 9 = 4149.
    msg[518] = 0x1F;  // complemented: E0 -> the last three stream bits
    const rs::Code gf9(rs::codes::kGf9Sector);
    // 519 bytes are 4152 bits. 461 symbols take 4149 of them, and the remaining three need one
    // more symbol.
    ASSERT_EQ(gf9.Symbols(), 462u);
    std::vector<uint16_t> s(462);
    gf9.Symbolize(msg.data(), s.data());
    EXPECT_EQ(s[0], 0x101u);  // stream bit 0 and bit 8
    EXPECT_EQ(s[1], 0x001u);  // stream bit 9
    EXPECT_EQ(s[461], 0x007u);
    // GF(2^10), 6 roots: bytes 3, 2, 1, 0 of each group, bit n at 9 - n.
    const rs::Code gf10(rs::codes::kGf10Chunk6);
    Bytes m6(520, 0);
    // Byte 3 is the first symbol of its group, and its bit 0 moves to bit 9, giving 0x200. Byte 0
    // comes fourth, and its bit 7 moves to bit 2, giving 0x004.
    m6[3] = 0x01;
    m6[0] = 0x80;
    std::vector<uint16_t> s6(520);
    gf10.Symbolize(m6.data(), s6.data());
    EXPECT_EQ(s6[0], 0x200u);
    EXPECT_EQ(s6[3], 0x004u);
}

TEST(ReedSolomon, RefusesWhatIsNotACode) {
    EXPECT_THROW(rs::RsCode(1, 0x3, 1, 1, 1), std::invalid_argument);
    EXPECT_THROW(rs::RsCode(9, 0x409, 1, 1, 8), std::invalid_argument);   // degree 10
    // x^4 + x^3 + x^2 + x + 1 divides x^5 - 1, so x has order 5 and cannot generate the 15 nonzero
    // elements.
    EXPECT_THROW(rs::RsCode(4, 0x1F, 1, 1, 2), std::invalid_argument);    // not primitive
    // A step of 3 reaches only 341 of the 1023 nonzero elements.
    EXPECT_THROW(rs::RsCode(10, 0x409, 1, 3, 8), std::invalid_argument);  // 3 divides 1023
    EXPECT_THROW(rs::RsCode(10, 0x409, 1, 1, 0), std::invalid_argument);
    rs::Descriptor d = rs::codes::kGf10Chunk8;
    d.outBytes = 8;  // 80 bits do not fit
    // The braces matter: rs::Code(d); as a statement would declare a new variable d instead of
    // building a code from the descriptor.
    EXPECT_THROW(rs::Code{d}, std::invalid_argument);
    // Start again from an intact descriptor, so that the message length is the only bad field.
    d = rs::codes::kGf9Sector;
    d.messageBytes = 600;  // 534 + 8 symbols exceed 511
    EXPECT_THROW(rs::Code{d}, std::invalid_argument);
}

TEST(ReedSolomon, AgreesWithLibfec) {
#ifndef NANDALG_HAVE_LIBFEC
    // GTEST_SKIP returns from the test and reports it as skipped, not as passed.
    GTEST_SKIP() << "libfec is not part of this build (the cross build has none): the libfec cross-check is skipped";
#else
    std::mt19937 rng(409);
    struct Raw {
        uint32_t m, poly, fcr, prim, nroots, k;
    };
    const Raw raws[] = {
        {9, 0x211, 1, 1, 8, 462}, {10, 0x409, 1, 1, 8, 518}, {10, 0x409, 0, 1, 6, 520},
        {8, 0x187, 112, 11, 32, 223},  // the CCSDS code: another first root and primitive element
    };
    for (const Raw& r : raws) {
        // The trace number joins both sizes: 10006 is m = 10 with 6 roots.
        SCOPED_TRACE(r.m * 1000 + r.nroots);
        const rs::RsCode code(r.m, r.poly, r.fcr, r.prim, r.nroots);
        // The last argument is the padding of the shortened code, N - nroots - k: 511 - 8 - 462 =
        // 41 for the first row and 255 - 32 - 223 = 0 for the last. libfec derives the data length
        // from it, so data must hold exactly k symbols.
        void* fec = init_rs_int(static_cast<int>(r.m), static_cast<int>(r.poly), static_cast<int>(r.fcr),
                                static_cast<int>(r.prim), static_cast<int>(r.nroots),
                                static_cast<int>(code.N() - r.nroots - r.k));
        ASSERT_NE(fec, nullptr);
        for (int round = 0; round < 20; ++round) {
            std::vector<uint16_t> msg(r.k);
            std::vector<unsigned int> data(r.k);
            // N is 2^m - 1, all ones in binary, so the mask keeps each symbol inside the field.
            // Both encoders get the same value in their own integer width.
            for (uint32_t i = 0; i < r.k; ++i) data[i] = msg[i] = static_cast<uint16_t>(rng() & code.N());
            std::vector<unsigned int> want(r.nroots);
            encode_rs_int(fec, data.data(), want.data());
            std::vector<uint16_t> got(r.nroots);
            code.Encode(msg.data(), r.k, got.data());
            for (uint32_t i = 0; i < r.nroots; ++i) EXPECT_EQ(got[i], want[i]) << "parity " << i;
        }
        // The handle belongs to the caller and is released once per code.
        free_rs_int(fec);
    }
    // The framings: libfec's parity of the framing's symbols, packed, is the framing's output.
    for (const Framing& f : kFramings) {
        SCOPED_TRACE(f.name);
        const rs::Code code(f.d);
        void* fec = init_rs_int(static_cast<int>(f.d.m), static_cast<int>(f.d.poly), static_cast<int>(f.d.fcr),
                                static_cast<int>(f.d.prim), static_cast<int>(f.d.nroots),
                                static_cast<int>(code.Core().N() - f.d.nroots - code.Symbols()));
        ASSERT_NE(fec, nullptr);
        for (int round = 0; round < 10; ++round) {
            const Bytes msg = Random(rng, f.d.messageBytes);
            std::vector<uint16_t> sym(code.Symbols());
            code.Symbolize(msg.data(), sym.data());
            std::vector<unsigned int> data(sym.begin(), sym.end()), par(f.d.nroots);
            encode_rs_int(fec, data.data(), par.data());
            std::vector<uint16_t> par16(par.begin(), par.end());
            Bytes want(f.d.outBytes), got(f.d.outBytes);
            // Pack is used on both sides, so this compares the symbols and the division. The bit
            // layout itself is held by the known parity bytes and the root check.
            code.Pack(par16.data(), want.data());
            code.Encode(msg.data(), got.data());
            EXPECT_EQ(got, want);
        }
        free_rs_int(fec);
    }
#endif
}

}  // namespace
