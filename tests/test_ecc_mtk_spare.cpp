// The MediaTek spare-area codes: the encoders' vectors, which spare bytes
// each routine writes on each geometry, and the parity property of every
// line and column pair.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MtkSpareEcc.h"
#include "platform/Endian.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Precondition: at is below n, since the index is not checked. Bit b of byte at is bit 8 * at + b
// of the chunk.
Bytes Only(size_t n, size_t at, uint8_t v) {
    Bytes b(n, 0);
    b[at] = v;
    return b;
}
// The value wraps at 256, so 256 bytes hold each byte value once.
Bytes Ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

// The chunk length in bytes doubles as the selector, and a value other than 512 or 256 falls
// through to the 8-byte encoder. GetECCVal takes the data first, the other two take the output
// first, so the argument order has to stay as written per branch.
Bytes Encode(int which, const Bytes& d) {
    Bytes out(which == 512 ? 4 : which == 256 ? 3 : 2);
    if (which == 512) mtkecc::GetECCVal(d.data(), out.data());
    else if (which == 256) mtkecc::make_ecc_256_ECC2(out.data(), d.data());
    else mtkecc::make_ecc_8_ECC2(out.data(), d.data());
    return out;
}

TEST(MtkSpareEcc, EncoderVectors) {
    struct Case {
        const char* name;
        int encoder;
        Bytes data, want;
    } cases[] = {
        {"Ecc512Zeros", 512, Bytes(512, 0), {0, 0, 0, 0}},
        {"Ecc512Ones", 512, Bytes(512, 0xFF), {0, 0, 0, 0}},
        {"Ecc512RampTwice", 512, [] { Bytes b = Ramp(256); b.insert(b.end(), b.begin(), b.end()); return b; }(),
         {0, 0, 0, 0}},
        {"Ecc512FirstBit", 512, Only(512, 0, 0x01), {0xFF, 0x0F, 0, 0}},
        {"Ecc512LastBit", 512, Only(512, 511, 0x80), {0, 0, 0xFF, 0x0F}},
        {"Ecc256Zeros", 256, Bytes(256, 0), {0x7F, 0xF7, 0xFF}},
        {"Ecc256Ones", 256, Bytes(256, 0xFF), {0x7F, 0xF7, 0xFF}},
        {"Ecc256Ramp", 256, Ramp(256), {0x7F, 0xF7, 0xFF}},
        {"Ecc256FirstBit", 256, Only(256, 0, 0x01), {0x00, 0x07, 0xFF}},
        {"Ecc256LastBit", 256, Only(256, 255, 0x80), {0x7F, 0xF0, 0x00}},
        {"Ecc8Zeros", 8, Bytes(8, 0), {0x7F, 0x7F}},
        {"Ecc8Ones", 8, Bytes(8, 0xFF), {0x7F, 0x7F}},
        {"Ecc8FirstBit", 8, Only(8, 0, 0x01), {0x00, 0x7F}},
        {"Ecc8LastBit", 8, Only(8, 7, 0x80), {0x3F, 0x40}},
        {"Ecc8Count", 8, {1, 2, 3, 4, 5, 6, 7, 8}, {0x1B, 0x64}},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.encoder, c.data), c.want) << c.name;
    // An entry is 1 when v has an odd number of set bits, for example 1 for 0x07 and 0 for 0x03.
    for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(mtkecc::XORTable[v], __builtin_popcount(v) % 2) << v;
}

// Output bit positions (byte * 8 + bit) of each pair the encoder emits:
// the column pairs P1'/P1, P2'/P2, P4'/P4, then the line pairs E_k/O_k.
const std::vector<std::pair<int, int>>& Pairs(int encoder) {
    // 4096 data bits need 12 address bits, hence 12 pairs whose halves lie 16 output bits apart.
    // Bits 12..15 and 28..31 belong to no pair.
    static const std::vector<std::pair<int, int>> p512 = {{0, 16}, {1, 17}, {2, 18}, {3, 19}, {4, 20},  {5, 21},
                                                          {6, 22}, {7, 23}, {8, 24}, {9, 25}, {10, 26}, {11, 27}};
    // 3 column and 8 line pairs, without a constant distance: the fourth entry (15, 19) is the
    // first line pair, and the last three have both halves in bits 4..10. Bits 7 and 11 are left
    // over.
    static const std::vector<std::pair<int, int>> p256 = {{12, 16}, {13, 17}, {14, 18}, {15, 19}, {0, 20}, {1, 21},
                                                          {2, 22},  {3, 23},  {4, 8},   {5, 9},   {6, 10}};
    // Seven pairs although 64 data bits need six. The byte index stays below 8, so the seventh
    // pair changes only at bit 6, not at bit 14.
    static const std::vector<std::pair<int, int>> p8 = {{0, 8}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}, {6, 14}};
    return encoder == 512 ? p512 : encoder == 256 ? p256 : p8;
}

// One data bit flipped: exactly one bit of every emitted pair changes, and
// no other output bit.
TEST(MtkSpareEcc, OneDataBitChangesOneBitOfEveryPair) {
    // The fixed seed repeats the same chunks on every run, so a failing bit number can be
    // reproduced.
    std::mt19937 rng(63);
    for (int encoder : {512, 256, 8}) {
        SCOPED_TRACE(encoder);
        std::set<int> paired;
        // Both halves go into one set, so that an output bit missing from it can be required to
        // stay constant below.
        for (auto [a, b] : Pairs(encoder)) paired.insert(a), paired.insert(b);
        for (int round = 0; round < 200; ++round) {
            Bytes d(static_cast<size_t>(encoder));
            for (auto& x : d) x = static_cast<uint8_t>(rng());
            const Bytes before = Encode(encoder, d);
            const uint32_t bit = rng() % (8u * static_cast<uint32_t>(encoder));
            d[bit / 8] = static_cast<uint8_t>(d[bit / 8] ^ (1u << (bit % 8)));
            const Bytes after = Encode(encoder, d);
            // q counts output bits from bit 0 of byte 0, the numbering Pairs uses: q = 20 is bit 4
            // of byte 2.
            auto changed = [&](int q) { return ((before[q / 8] ^ after[q / 8]) >> (q % 8) & 1) != 0; };
            // Inequality of two bools is an exclusive or: it fails when both halves change and
            // also when neither does.
            for (auto [a, b] : Pairs(encoder)) EXPECT_NE(changed(a), changed(b)) << "bit " << bit << " pair " << a;
            for (int q = 0; q < 8 * static_cast<int>(before.size()); ++q) {
                if (paired.count(q) == 0) {
                    EXPECT_FALSE(changed(q)) << "bit " << bit << " output " << q;
                }
            }
        }
    }
}

// Which spare bytes each routine writes, per variant, flag and geometry;
// every other byte keeps the caller's value. The written bytes hold the
// sectors' codes, the value or the checksum.
TEST(MtkSpareEcc, SpareAreaByteMap) {
    using mtkecc::Variant;
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;  // [first, last]
    // The sizes are in words, the ranges in bytes: 1024 words of 2 bytes with 64 spare words make
    // a 2048-byte page and a 128-byte spare area. A ver2 row must list one range per chunk,
    // because the loop below takes the chunk count and positions from the ranges.
    struct Case {
        const char* name;
        Variant variant;
        bool fdm5;
        uint32_t mainWords, spareWords, wordBytes;
        bool ver2, flag;
        Ranges written;
    };
    // Neighbouring fields are merged in the rows without ver2: {4, 11} is the value in 4..7
    // followed by the first sector's code in 8..11. With fdm5 the value is not written, so that
    // range shrinks to {8, 11}.
    const Case cases[] = {
        {"A_2048x8_Clear", Variant::kA, false, 2048, 64, 1, false, false, {{44, 59}, {62, 63}}},
        {"A_2048x8_Set", Variant::kA, false, 2048, 64, 1, false, true, {{4, 11}, {24, 27}}},
        {"A_512x8_Clear", Variant::kA, false, 512, 16, 1, false, false, {{8, 11}, {14, 15}}},
        {"A_512x8_Set", Variant::kA, false, 512, 16, 1, false, true, {{0, 3}, {12, 15}}},
        {"A_1024x16_Clear", Variant::kA, false, 1024, 64, 2, false, false, {{8, 11}, {126, 127}}},
        {"A_1024x16_Set", Variant::kA, false, 1024, 64, 2, false, true, {{0, 3}, {12, 15}}},
        {"B_2048x8_Clear", Variant::kB, false, 2048, 64, 1, false, false, {{44, 59}, {62, 63}}},
        {"B_2048x8_Set", Variant::kB, false, 2048, 64, 1, false, true, {{4, 11}, {24, 27}, {40, 43}, {56, 59}}},
        {"B_2048x8_SetFdm5", Variant::kB, true, 2048, 64, 1, false, true, {{8, 11}, {24, 27}, {40, 43}, {56, 59}}},
        {"B_512x8_Clear", Variant::kB, false, 512, 16, 1, false, false, {{8, 11}, {14, 15}}},
        {"B_512x8_Set", Variant::kB, false, 512, 16, 1, false, true, {{0, 3}, {12, 15}}},
        {"B_1024x16_Clear", Variant::kB, false, 1024, 64, 2, false, false, {{44, 59}, {126, 127}}},
        {"B_1024x16_Set", Variant::kB, false, 1024, 64, 2, false, true, {{4, 11}, {24, 27}, {40, 43}, {56, 59}}},
        {"Ver2_A_2048x8_Set", Variant::kA, false, 2048, 64, 1, true, true, {{8, 15}, {24, 31}}},
        {"Ver2_A_2048x8_Clear", Variant::kA, false, 2048, 64, 1, true, false, {{8, 13}, {24, 29}, {40, 45}, {56, 61}}},
        {"Ver2_B_2048x8_Set", Variant::kB, false, 2048, 64, 1, true, true, {{8, 15}, {24, 31}, {40, 47}, {56, 63}}},
        {"Ver2_A_1024x16_Set", Variant::kA, false, 1024, 64, 2, true, true, {{8, 15}}},
        {"Ver2_B_1024x16_Set", Variant::kB, false, 1024, 64, 2, true, true, {{8, 15}, {24, 31}, {40, 47}, {56, 63}}},
        {"Ver2_B_512x8_Clear", Variant::kB, false, 512, 16, 1, true, false, {{8, 13}}},
    };
    std::mt19937 rng(6101);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mtkecc::SpareCode code(c.variant, c.mainWords, c.spareWords, c.wordBytes, c.fdm5);
        ASSERT_TRUE(code.Fits());
        const uint32_t mainBytes = c.mainWords * c.wordBytes, spareBytes = c.spareWords * c.wordBytes;
        std::set<uint32_t> want;
        for (auto [a, b] : c.written)
            for (uint32_t k = a; k <= b; ++k) want.insert(k);
        // Three fills of the spare area: a written byte differs from the
        // caller's byte in at least one.
        Bytes main(mainBytes);
        for (auto& x : main) x = static_cast<uint8_t>(rng());
        // Collected over all three fills. A constant byte hits a random fill by chance once in
        // 256, so one fill alone could hide a written byte.
        std::set<uint32_t> got;
        for (int fill = 0; fill < 3; ++fill) {
            Bytes in(spareBytes);
            for (auto& x : in) x = static_cast<uint8_t>(rng());
            // The routines work in place, so the untouched copy in is kept as the base for the
            // comparison.
            Bytes out = in;
            if (c.ver2) code.SetSpareAreaValues_Ver2(main.data(), out.data(), c.flag, 0);
            else code.SetSpareAreaValues(main.data(), out.data(), c.flag, 0x12345678);
            for (uint32_t k = 0; k < spareBytes; ++k)
                if (out[k] != in[k]) got.insert(k);
            if (c.ver2) {
                const uint32_t chunks = static_cast<uint32_t>(c.written.size());
                for (uint32_t i = 0; i < chunks; ++i) {
                    // A range begins 8 bytes into its 16-byte spare chunk: first = 24 gives at =
                    // 16.
                    const uint32_t at = c.written[i].first - 8;
                    // The first 256 bytes of main sector i, so i = 1 takes bytes 512..767.
                    Bytes half(main.begin() + 512 * i, main.begin() + 512 * i + 256);
                    EXPECT_EQ(Bytes(out.begin() + at + 8, out.begin() + at + 11), Encode(256, half));
                    if (c.flag) {
                        // The short code covers the chunk's first eight bytes. They lie outside
                        // the written ranges, so reading them from in gives what the routine saw.
                        EXPECT_EQ(Bytes(out.begin() + at + 14, out.begin() + at + 16),
                                  Encode(8, Bytes(in.begin() + at, in.begin() + at + 8)));
                    }
                }
                // The ver2 layout has neither the checksum nor the value, so the checks below do
                // not apply to it.
                continue;
            }
            if (!c.flag) {
                uint32_t sum = 0;
                // The sum stops before its own two bytes: with 64 spare bytes the last word added
                // is at 60 and the result is at 62. It runs over the finished area, sector codes
                // included, so the codes have to be in place before the checksum is formed.
                // Carries above 16 bits are dropped.
                for (uint32_t k = 0; k + 2 < spareBytes; k += 2) sum += hw::load_le16(out.data() + k);
                EXPECT_EQ(hw::load_le16(out.data() + spareBytes - 2), static_cast<uint16_t>(sum));
            } else if (!c.fdm5) {
                EXPECT_EQ(hw::load_le32(out.data() + (code.LargePage() ? 4 : 12)), 0x12345678u);
            }
            // With the flag set the codes are 16 bytes apart, on a large page at 8, 24, 40 and 56.
            // With it clear they are packed, at 44, 48, 52 and 56, ending at byte 59.
            const uint32_t first = c.flag ? (code.LargePage() ? 8 : 0) : (code.LargePage() ? 44 : 8);
            const uint32_t step = c.flag ? 16 : 4;
            for (uint32_t i = 0; i < code.Sectors(c.flag); ++i)
                EXPECT_EQ(Bytes(out.begin() + first + step * i, out.begin() + first + step * i + 4),
                          Encode(512, Bytes(main.begin() + 512 * i, main.begin() + 512 * (i + 1))));
        }
        // Equality of the sets catches both a stray write and a byte that was left out.
        EXPECT_EQ(got, want);
    }
}

}  // namespace
