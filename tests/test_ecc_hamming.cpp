// The line and column parity engine: the one pass against the definition,
// and every layout against the module's earlier implementations on random
// chunks (of several lengths where the code takes any).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "BBMgr_Datalight_v3.h"
#include "Crc.h"
#include "FrameEcc.h"
#include "Hamming.h"
#include "HammingReference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(std::mt19937& rng, size_t n, int kind) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(kind == 0 ? rng() : kind == 1 ? (rng() % 7 == 0 ? 1u << (rng() % 8) : 0u)
                                                                        : 0xFFu);
    return b;
}

TEST(HammingEngine, OnePassIsTheXorOfTheAddressesOfAllOneBits) {
    std::mt19937 rng(103);
    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 255u, 256u, 512u, 515u, 2048u}) {
        for (uint32_t x : {0u, 1u, 3u}) {
            const Bytes d = Random(rng, n, 0);
            uint32_t addr = 0, ones = 0;
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t k = 0; k < 8; ++k)
                    if ((d[i] >> k) & 1u) {
                        addr ^= 8 * (i ^ x) + k;
                        ++ones;
                    }
            const hamming::Sums s = hamming::Sum(d.data(), n);
            EXPECT_EQ(s.Address(x), addr) << n << " " << x;
            EXPECT_EQ(s.Total(), ones % 2 == 1) << n;
        }
    }
}

TEST(HammingLayouts, AgreeWithTheEarlierImplementationsOnRandomChunks) {
    std::mt19937 rng(3103);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int kind = round % 3;
        const Bytes d = Random(rng, 512, kind);
        const hamming::Sums s = hamming::Sum(d.data(), 512);
        uint8_t want[3], got[3];
        testref::EccGen3(d.data(), 512, want);
        hamming::Place(hamming::kEccGen3, &s, got);
        EXPECT_EQ(Bytes(got, got + 3), Bytes(want, want + 3));
        hamming::Place(hamming::kEccGen3Inverted, &s, got);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], static_cast<uint8_t>(~want[k]));
        // The module's functions on the layouts.
        EccGen3(d.data(), false);
        EXPECT_EQ(Bytes(ecc_gen, ecc_gen + 3), Bytes(want, want + 3));
        EccGen_S(d.data(), got);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], static_cast<uint8_t>(~want[k]));

        testref::MakeEcc512(d.data(), want);
        hamming::Place(hamming::kMakeEcc512, &s, got);
        EXPECT_EQ(Bytes(got, got + 3), Bytes(want, want + 3));
        make_ecc_512(d.data());
        EXPECT_EQ(Bytes(ecc_gen, ecc_gen + 3), Bytes(want, want + 3));

        uint8_t yw[16], yg[16];
        testref::Yaffs(d.data(), d.data() + 256, yw);
        const hamming::Sums two[2] = {hamming::Sum(d.data(), 256), hamming::Sum(d.data() + 256, 256)};
        hamming::Place(hamming::kYaffs, two, yg);
        EXPECT_EQ(Bytes(yg, yg + 16), Bytes(yw, yw + 16));
        yaffs_ECCCalculate(d.data(), d.data() + 256, yg);
        EXPECT_EQ(Bytes(yg, yg + 16), Bytes(yw, yw + 16));
    }
}

TEST(HammingLayouts, LengthsOtherThan512) {
    std::mt19937 rng(256);
    for (uint32_t n : {1u, 3u, 100u, 256u, 511u, 512u, 513u, 1024u, 2048u}) {
        SCOPED_TRACE(n);
        for (int round = 0; round < 6; ++round) {
            const Bytes d = Random(rng, n, round % 3);
            const hamming::Sums s = hamming::Sum(d.data(), n);
            // The FlashFX Pro 3.0 code takes any count.
            EXPECT_EQ(static_cast<uint32_t>(hamming::Value(hamming::kFlashFx3, &s)), testref::FlashFx3(d.data(), n));
            // EccGen_S over other lengths (its line parities take index bits 0..8).
            uint8_t want[3], got[3];
            testref::EccGen3(d.data(), n, want);
            EccGen_S(d.data(), n, got);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], static_cast<uint8_t>(~want[k]));
        }
    }
}

Bytes PlaceBytes(const hamming::Layout& l, const Bytes& d) {
    const hamming::Sums s = hamming::Sum(d.data(), static_cast<uint32_t>(d.size()));
    Bytes out((l.bits + 7) / 8);
    hamming::Place(l, &s, out.data());
    return out;
}

// The layouts of the coming schemes by the vectors their formats give.
TEST(HammingLayouts, KnownVectorsOfTheComingLayouts) {
    struct Case {
        const char* name;
        const hamming::Layout* layout;
        Bytes data;
        Bytes want;
    };
    auto only = [](size_t n, size_t at, uint8_t v) {
        Bytes d(n, 0);
        d[at] = v;
        return d;
    };
    Bytes twice(512);
    for (size_t i = 0; i < 512; ++i) twice[i] = static_cast<uint8_t>(i);
    Bytes ramp256(twice.begin(), twice.begin() + 256);
    const Case cases[] = {
        {"Mtk512Zeros", &hamming::kMtk512, Bytes(512, 0), {0, 0, 0, 0}},
        {"Mtk512Ones", &hamming::kMtk512, Bytes(512, 0xFF), {0, 0, 0, 0}},
        {"Mtk512Ramp", &hamming::kMtk512, twice, {0, 0, 0, 0}},
        {"Mtk512First", &hamming::kMtk512, only(512, 0, 0x01), {0xFF, 0x0F, 0, 0}},
        {"Mtk512Last", &hamming::kMtk512, only(512, 511, 0x80), {0, 0, 0xFF, 0x0F}},
        {"Mtk256Zeros", &hamming::kMtk256, Bytes(256, 0), {0x7F, 0xF7, 0xFF}},
        {"Mtk256Ones", &hamming::kMtk256, Bytes(256, 0xFF), {0x7F, 0xF7, 0xFF}},
        {"Mtk256Ramp", &hamming::kMtk256, ramp256, {0x7F, 0xF7, 0xFF}},
        {"Mtk256First", &hamming::kMtk256, only(256, 0, 0x01), {0x00, 0x07, 0xFF}},
        {"Mtk256Last", &hamming::kMtk256, only(256, 255, 0x80), {0x7F, 0xF0, 0x00}},
        {"Mtk8Zeros", &hamming::kMtk8, Bytes(8, 0), {0x7F, 0x7F}},
        {"Mtk8Ones", &hamming::kMtk8, Bytes(8, 0xFF), {0x7F, 0x7F}},
        {"Mtk8First", &hamming::kMtk8, only(8, 0, 0x01), {0x00, 0x7F}},
        {"Mtk8Last", &hamming::kMtk8, only(8, 7, 0x80), {0x3F, 0x40}},
        {"Mtk8Count", &hamming::kMtk8, {1, 2, 3, 4, 5, 6, 7, 8}, {0x1B, 0x64}},
        {"GetEccZeros", &hamming::kGetEcc, Bytes(512, 0), {0xFF, 0xFF, 0xFF, 0xF0}},
        {"GetEccOneBit", &hamming::kGetEcc, only(512, 511, 0x01), {0x55, 0x55, 0xA9, 0xA0}},
        {"WordParityZeros", &hamming::kWordParity32, Bytes(512, 0), {0, 0, 0, 0}},
        {"NandCalcSwEccZeros", &hamming::kNandCalcSwEcc, Bytes(512, 0), {0, 0, 0}},
        {"NandCalcSwEccOnes", &hamming::kNandCalcSwEcc, Bytes(512, 0xFF), {0, 0, 0}},
        {"EccGenM8Zeros", &hamming::kEccGenM8, Bytes(512, 0), {0xFF, 0xFF, 0xFF}},
        {"EccGenM16Ones", &hamming::kEccGenM16, Bytes(512, 0xFF), {0xFF, 0xFF, 0xFF}},
        {"EccGenM8Byte0", &hamming::kEccGenM8, only(512, 0, 0x01), {0xA5, 0xAA, 0xAA}},
        {"EccGenM16Byte0", &hamming::kEccGenM16, only(512, 0, 0x01), {0xA9, 0xAA, 0x6A}},
        {"EccGenM8Byte3", &hamming::kEccGenM8, only(512, 3, 0x01), {0xAA, 0xAA, 0xAA}},
        {"EccGenM16Byte3", &hamming::kEccGenM16, only(512, 3, 0x01), {0xAA, 0xAA, 0xAA}},
        {"EccGenS8Zeros", &hamming::kEccGenS8, Bytes(3, 0), {0xFF, 0xFF}},
        {"EccGenS16Ones", &hamming::kEccGenS16, Bytes(3, 0xFF), {0xFF, 0xFF}},
        {"EccGenS8Bit0", &hamming::kEccGenS8, only(3, 0, 0x01), {0xAA, 0xFE}},
        {"EccGenS16Bit0", &hamming::kEccGenS16, only(3, 0, 0x01), {0xAA, 0xFE}},
        {"WordParityOnes", &hamming::kWordParity32, Bytes(512, 0xFF), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceBytes(*c.layout, c.data), c.want);
    }
    // The sector CRC beside the word: CRC-16/MCRF4XX, its low byte.
    const crc::Crc mcrf(crc::params::kCrc16Mcrf4xx);
    EXPECT_EQ(mcrf.Compute(Bytes(512, 0).data(), 512) & 0xFF, 0x68u);
    EXPECT_EQ(mcrf.Compute(Bytes(512, 0xFF).data(), 512) & 0xFF, 0x96u);
}

// The derived layouts against their definitions on random chunks.
TEST(HammingLayouts, DerivedLayoutsFollowTheirDefinitions) {
    std::mt19937 rng(24);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const Bytes d = Random(rng, 512, round % 3);
        // EccGen3 inverted, rotated right by two as a 24-bit value.
        EccGen3(d.data(), true);
        const uint32_t v = ecc_gen[0] | uint32_t{ecc_gen[1]} << 8 | uint32_t{ecc_gen[2]} << 16;
        const uint32_t rot = (v >> 2) | (v & 3u) << 22;
        EXPECT_EQ(PlaceBytes(hamming::kEccGen3RotatedRight2, d),
                  (Bytes{static_cast<uint8_t>(rot), static_cast<uint8_t>(rot >> 8), static_cast<uint8_t>(rot >> 16)}));
        // The FlashFX value's three-byte packing.
        const uint32_t e = BBMgrDatalight_v3::DclEccGenerate(d.data(), 512);
        EXPECT_EQ(PlaceBytes(hamming::kFlashFx3Packed3, d),
                  (Bytes{static_cast<uint8_t>(e >> 14), static_cast<uint8_t>(e >> 6),
                         static_cast<uint8_t>((e & 0x3F) << 2 | 3)}));
        // The 32-bit word over reversed groups of four: bit k from the bits
        // whose address (8 x reordered byte index + bit) has bit k set.
        uint32_t set = 0, ones = 0;
        for (uint32_t i = 0; i < 512; ++i)
            for (uint32_t k = 0; k < 8; ++k)
                if ((d[i ^ 3u] >> k) & 1u) {
                    set ^= 8 * i + k;
                    ++ones;
                }
        const uint32_t clear = (ones % 2 != 0 ? ~set : set) & 0xFFF;
        const uint32_t word = (set & 0xFFF) | clear << 16;
        const hamming::Sums s = hamming::Sum(d.data(), 512);
        EXPECT_EQ(static_cast<uint32_t>(hamming::Value(hamming::kWordParity32, &s)), word);
        // NANDCalcSwEcc by its byte-by-byte definition.
        uint32_t sw = 0;
        for (uint32_t i = 0; i < 512; ++i) {
            const uint32_t v = d[i];
            auto b = [v](uint32_t n) { return (v >> n) & 1u; };
            sw ^= (b(1) ^ b(3) ^ b(5) ^ b(7)) | (b(2) ^ b(3) ^ b(6) ^ b(7)) << 1 | (b(4) ^ b(5) ^ b(6) ^ b(7)) << 2;
            sw ^= ((b(0) ^ b(2) ^ b(4) ^ b(6)) | (b(0) ^ b(1) ^ b(4) ^ b(5)) << 1 | (b(0) ^ b(1) ^ b(2) ^ b(3)) << 2) << 12;
            if (testref::Parity32(v) != 0)
                for (uint32_t k = 0; k < 9; ++k) sw ^= 1u << (((i >> k) & 1u) != 0 ? 3 + k : 15 + k);
        }
        EXPECT_EQ(static_cast<uint32_t>(hamming::Value(hamming::kNandCalcSwEcc, &s)), sw);
        // GetECC's first three bytes are the inverted EccGen3.
        const Bytes g = PlaceBytes(hamming::kGetEcc, d);
        EXPECT_EQ(Bytes(g.begin(), g.begin() + 3), Bytes(ecc_gen, ecc_gen + 3));
        EXPECT_EQ(g[3], static_cast<uint8_t>(0xA0 | (ones % 2 == 0 ? 0x50 : 0)));
    }
}

}  // namespace

namespace {

// The first-generation NFC code: its vectors, and the 512-byte code as the
// inverted EccGen3 value rotated right by two over random sectors.
TEST(NfcHamming, Vectors) {
    EXPECT_EQ(make_ecc_512byte(Bytes(512, 0xFF).data()), 0xFFFFFFu);
    EXPECT_EQ(make_ecc_512byte(Bytes(512, 0x00).data()), 0xFFFFFFu);
    Bytes flip(512, 0xFF);
    flip[0] = 0xFE;
    EXPECT_EQ(make_ecc_512byte(flip.data()), 0xAAAAAAu);
    Bytes one(512, 0x00);
    one[5] = 0x01;
    EXPECT_EQ(make_ecc_512byte(one.data()), 0x6AAAA6u);
    const uint8_t bbt[] = {'B', 'b', 't'};
    const uint8_t tb[] = {'1', 't', 'b'};
    EXPECT_EQ(make_ecc_3byte(bbt), 0x1AAu);
    EXPECT_EQ(make_ecc_3byte(tb), 0x30Cu);
    // parity_code: the byte's parity in bit 0, its column parities above.
    EXPECT_EQ(parity_code(0x01), 0x55u);
    EXPECT_EQ(parity_code(0x03), 0x0Cu);
    EXPECT_EQ(parity_code(0x00), 0x00u);
}

TEST(NfcHamming, FollowItsDefinitionOnRandomData) {
    std::mt19937 rng(27);
    auto bit = [](uint8_t v, int k) { return (v >> k) & 1u; };
    for (int round = 0; round < 30; ++round) {
        const Bytes d = Random(rng, 512, round % 3);
        EccGen3(d.data(), true);
        const uint32_t v = ecc_gen[0] | uint32_t{ecc_gen[1]} << 8 | uint32_t{ecc_gen[2]} << 16;
        EXPECT_EQ(make_ecc_512byte(d.data()), (v >> 2) | (v & 3u) << 22) << round;
        // Three bytes from the definition: every parity starts at 1.
        uint32_t lp00 = 1, lp01 = 1, lp10 = 1, lp11 = 1, cp[6] = {1, 1, 1, 1, 1, 1};
        for (int i = 0; i < 3; ++i) {
            const uint8_t c = d[static_cast<size_t>(i)];
            uint32_t p = 0;
            for (int k = 0; k < 8; ++k) p ^= bit(c, k);
            (i == 1 ? lp01 : lp00) ^= p;
            (i == 2 ? lp11 : lp10) ^= p;
            cp[0] ^= bit(c, 0) ^ bit(c, 2) ^ bit(c, 4) ^ bit(c, 6);
            cp[1] ^= bit(c, 1) ^ bit(c, 3) ^ bit(c, 5) ^ bit(c, 7);
            cp[2] ^= bit(c, 0) ^ bit(c, 1) ^ bit(c, 4) ^ bit(c, 5);
            cp[3] ^= bit(c, 2) ^ bit(c, 3) ^ bit(c, 6) ^ bit(c, 7);
            cp[4] ^= bit(c, 0) ^ bit(c, 1) ^ bit(c, 2) ^ bit(c, 3);
            cp[5] ^= bit(c, 4) ^ bit(c, 5) ^ bit(c, 6) ^ bit(c, 7);
        }
        uint32_t want = lp10 | lp11 << 1 | lp00 << 8 | lp01 << 9;
        for (int k = 0; k < 6; ++k) want |= cp[k] << (2 + k);
        EXPECT_EQ(make_ecc_3byte(d.data()), want) << round;
    }
}

}  // namespace

namespace {

// ECC_Hamming_3BYTE bit by bit from its definition: data bit (j, b) has the
// index 8j + b, or 8(j ^ 1) + b on a 16-bit bus.
Bytes Hamming3ByDefinition(const Bytes& d, uint32_t width) {
    uint32_t p = 0, q = 0;  // bit k: P(k), P'(k)
    for (uint32_t j = 0; j < 512; ++j)
        for (uint32_t b = 0; b < 8; ++b) {
            if (((d[j] >> b) & 1u) == 0) continue;
            const uint32_t n = 8 * (width == 2 ? j ^ 1u : j) + b;
            for (uint32_t k = 0; k < 12; ++k) {
                if ((n >> k) & 1u)
                    p ^= 1u << k;
                else
                    q ^= 1u << k;
            }
        }
    Bytes e(3, 0);
    e[0] = static_cast<uint8_t>(q & 0xFF);
    e[1] = static_cast<uint8_t>(p & 0xFF);
    e[2] = static_cast<uint8_t>(((p >> 8) & 0xF) << 4 | ((q >> 8) & 0xF));
    return e;
}

Bytes Hamming3(const Bytes& d, uint32_t width) {
    Bytes e(3, 0xEE);
    hamming::Hamming3Byte(d.data(), e.data(), width);
    return e;
}

}  // namespace

TEST(Hamming3Byte, Vectors) {
    Bytes first(512, 0);
    first[0] = 0x01;
    EXPECT_EQ(Hamming3(Bytes(512, 0), 1), (Bytes{0, 0, 0}));
    EXPECT_EQ(Hamming3(Bytes(512, 0xFF), 1), (Bytes{0, 0, 0}));
    EXPECT_EQ(Hamming3(Bytes(512, 0xFF), 2), (Bytes{0, 0, 0}));
    EXPECT_EQ(Hamming3(first, 1), (Bytes{0xFF, 0x00, 0x0F}));
    // On a 16-bit bus byte 0 is the second byte of its word: index 8.
    EXPECT_EQ(Hamming3(first, 2), (Bytes{0xF7, 0x08, 0x0F}));
    Bytes last(512, 0);
    last[511] = 0x80;  // index 4095: every P set
    EXPECT_EQ(Hamming3(last, 1), (Bytes{0x00, 0xFF, 0xF0}));
}

TEST(Hamming3Byte, FollowsItsDefinitionAndEachBitFlipOnBothWidths) {
    std::mt19937 rng(3);
    for (uint32_t width : {1u, 2u}) {
        SCOPED_TRACE(width);
        for (int round = 0; round < 6; ++round) {
            Bytes d = Random(rng, 512, round % 3);
            const Bytes base = Hamming3(d, width);
            EXPECT_EQ(base, Hamming3ByDefinition(d, width));
            // One more bit changes the code by that bit's own code.
            const uint32_t j = static_cast<uint32_t>(rng() % 512), b = static_cast<uint32_t>(rng() % 8);
            d[j] = static_cast<uint8_t>(d[j] ^ (1u << b));
            Bytes single(512, 0);
            single[j] = static_cast<uint8_t>(1u << b);
            const Bytes flipped = Hamming3(d, width), own = Hamming3(single, width);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(flipped[i] ^ base[i], own[i]) << "byte " << i;
        }
    }
}
