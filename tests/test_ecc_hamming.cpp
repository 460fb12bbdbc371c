// The line and column parity engine: the one pass against the definition,
// and every layout against the module's earlier implementations on random
// chunks (of several lengths where the code takes any).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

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

}  // namespace
