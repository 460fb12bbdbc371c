// The i.MX sector codes of the boot skips and the 2K table pages: the
// controller's vectors, each generator text against the generator the field
// gives (a reference built from the field alone, not from the module's
// core), the word-order adapter against a bit-serial reading of its
// definition, and the i.MX31 Hamming codes of an all-zero sector.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "BBMgr_Skip_MX31.h"
#include "BchReference.h"
#include "FrameEcc.h"
#include "Imx51Ecc.h"
#include "MtkV310Ecc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Code8(const Bytes& d) {
    Bytes c(14);
    imx51::EncodeSector(d.data(), c.data());
    return c;
}
Bytes Code4(const Bytes& d) {
    Bytes c(8);
    imx51::EncodeTable(d.data(), c.data());
    return c;
}
Bytes TablePrefix(const char* pattern) {
    Bytes d(520, 0xFF);
    std::memcpy(&d[512], pattern, 4);
    d[516] = 0x01;
    return d;
}

TEST(Imx51Ecc, ControllerVectors) {
    EXPECT_EQ(Code8(Bytes(524, 0xFF)), Bytes(14, 0xFF));
    EXPECT_EQ(Code8(Bytes(524, 0x00)),
              (Bytes{0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D}));
    EXPECT_EQ(Code4(Bytes(520, 0xFF)), Bytes(8, 0xFF));
    EXPECT_EQ(Code4(Bytes(520, 0x00)), (Bytes{0xFB, 0x9B, 0x27, 0xE6, 0x89, 0x1E, 0xFF, 0xCF}));
    EXPECT_EQ(Code4(TablePrefix("Bbt0")), (Bytes{0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}));
    EXPECT_EQ(Code4(TablePrefix("1tbB")), (Bytes{0x25, 0x50, 0x13, 0xAD, 0x3D, 0x2D, 0xFF, 0x4F}));
}

// Each generator text is the field's generator for its t, and the t = 4 one
// is the code the V310 sector layout already uses.
TEST(Imx51Ecc, GeneratorTextsAreTheFieldsGenerators) {
    struct Case {
        const char* text;
        uint32_t t;
        const bch::BchCode& core;
    };
    const Case cases[] = {{imx51::kSectorGenerator, 8, imx51::SectorCode().Core()},
                          {imx51::kTableGenerator, 4, imx51::TableCode().Core()}};
    for (const Case& c : cases) {
        const testref::BchReference ref(13, 0x201B, c.t);
        ASSERT_EQ(std::strlen(c.text), ref.g.size()) << c.t;
        ASSERT_EQ(c.core.ParityBits() + 1, ref.g.size());
        for (size_t k = 0; k < ref.g.size(); ++k) {
            EXPECT_EQ(c.text[k] == '1', ref.g[k]) << "t " << c.t << " x^" << k;
            EXPECT_EQ(c.core.GeneratorCoefficient(static_cast<uint32_t>(k)), ref.g[k]) << "t " << c.t << " x^" << k;
        }
    }
    for (uint32_t k = 0; k <= 52; ++k)
        EXPECT_EQ(imx51::kTableGenerator[k] == '1', ((mtkv310::kGenerator >> k) & 1u) != 0) << k;
}

// The adapter on random sectors against the definition read bit by bit:
// inverted little-endian words from bit 15, the remainder inverted and laid
// out by pairs with the padding set.
TEST(Imx51Ecc, WordOrderAdapterFollowsItsDefinition) {
    std::mt19937 rng(51);
    for (uint32_t t : {8u, 4u}) {
        const testref::BchReference ref(13, 0x201B, t);
        const uint32_t n = t == 8 ? 524 : 520, field = t == 8 ? 14 : 8;
        for (int round = 0; round < 4; ++round) {
            Bytes d(n);
            for (auto& b : d) b = static_cast<uint8_t>(rng());
            std::vector<bool> msg;
            for (uint32_t w = 0; w < n / 2; ++w) {
                const uint32_t word = d[2 * w] | uint32_t{d[2 * w + 1]} << 8;
                for (int b = 15; b >= 0; --b) msg.push_back(((word >> b) & 1u) == 0);
            }
            const std::vector<bool> p = ref.ParityOfBits(msg);
            // The remainder, highest coefficient first, padded to the field.
            std::vector<bool> stream(p.begin(), p.end());
            stream.resize(field * 8, false);
            Bytes want(field);
            for (uint32_t i = 0; i < field * 8; ++i)
                if (!stream[i]) want[(i / 8) ^ 1u] = static_cast<uint8_t>(want[(i / 8) ^ 1u] | 0x80u >> (i % 8));
            EXPECT_EQ(t == 8 ? Code8(d) : Code4(d), want) << "t " << t << " round " << round;
        }
    }
}

// An all-zero sector: data code FF FF FF, spare code FF 03.
TEST(Imx51Ecc, Mx31SectorCodesOfAnAllZeroSector) {
    Bytes sector(528, 0x00);
    BBMgr_Skip_MX31::StoreSectorCodes(sector.data());
    EXPECT_EQ(Bytes(sector.begin() + 518, sector.begin() + 523), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x03}));
    EXPECT_EQ(make_ecc_512byte(Bytes(512, 0xFF).data()), 0xFFFFFFu);
    EXPECT_EQ(make_ecc_3byte(Bytes(3, 0xFF).data()), 0x3FFu);
}

}  // namespace
