// The rig's placement runner on the geometries of the coming schemes: skip
// and the BCH-4 multi-partition scheme (0xF9) placed around per-socket bad
// blocks, their tables read back as the target reads them, and refusals.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MBBS_MPF_BCH4.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::PlacementCase;
using rig::SchemeRig;
using Bad4 = std::array<std::set<uint32_t>, 4>;
using Map = std::map<uint32_t, std::array<uint32_t, 4>>;
constexpr uint32_t kNo = SchemeRig::kNoBlock;

// Logical blocks 0 .. n-1 on the good blocks in order.
Map SkipMap(const Bad4& bad, uint32_t n) {
    Map m;
    for (int d = 0; d < 4; ++d) {
        uint32_t dev = 0;
        for (uint32_t b = 0; b < n; ++b) {
            while (bad[d].count(dev) != 0) ++dev;
            m[b][d] = dev++;
        }
    }
    return m;
}

class RigPlacement : public BbmFixture {};

TEST_F(RigPlacement, SkipOnEveryGeometry) {
    const Bad4 bad = {{{3, 4}, {}, {1, 2, 5, 9}, {11}}};
    std::vector<PlacementCase> cases;
    const std::pair<const char*, Geometry> geos[] = {
        {"Small8", rig::Small8(12)},
        {"Large8x1024x64", rig::Large8(12)},
        {"Large8x2048x128", rig::Large8(12, 2048, 128)},
        {"Page4096x8", rig::Page4096x8(12)},
        {"Word512x16", rig::Word512x16(12)},
        {"Word2048x16", rig::Word2048x16(12)},
    };
    for (const auto& [name, g] : geos) {
        PlacementCase c;
        c.name = name;
        c.g = g;
        c.scheme = 0x1;
        c.bad = bad;
        c.map = SkipMap(bad, 12);
        c.settings = [](sim::SimHost& h) { h.SetDefaultSelection(12, true); };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// 0xF9: partition 0 keeps its good blocks in place, partition 1 skips; the
// table and its mirror on the first two good blocks from the device's end,
// read back as the target reads them.
TEST_F(RigPlacement, Bch4TablesOnLargePages) {
    const Bad4 bad = {{{2, 11}, {2047}, {2047, 2046, 12}, {}}};
    PlacementCase c;
    c.name = "Large8x2048x128";
    c.g = rig::Large8(2048, 2048, 128);
    c.scheme = 0xF9;
    c.bad = bad;
    c.settings = [](sim::SimHost& h) {
        rig::WritePartitions(h, rig::kMbbsNames, {{1, 3, 6}, {10, 4, 8}});
        h.SetNumber("MBBS BCH4: Blocks Group for U-Boot", 3);
    };
    // Partition 0 (1..6, group 3): block 2 bad on DUT0 leaves 1, 3 in place.
    c.map = {{1, {1, 1, 1, 1}}, {2, {kNo, 2, 2, 2}}, {3, {3, 3, 3, 3}},
             {10, {10, 10, 10, 10}}, {11, {12, 11, 11, 11}}, {12, {13, 12, 13, 12}}, {13, {14, 13, 14, 13}}};
    c.check = [bad](const SchemeRig& r) {
        const Geometry g = rig::Large8(2048, 2048, 128);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            int copy = 0;
            for (uint32_t b = 2047; b >= 2044 && copy < 2; --b) {
                if (bad[d].count(b) != 0) continue;
                const rig::TableRead t = rig::ReadTable(BBMgr_MBBS_MPF_BCH4::kTable, g, r.Nand(d).Page(b, 0), 2048);
                EXPECT_TRUE(t.found) << "block " << b;
                EXPECT_EQ(t.copy, copy);
                EXPECT_EQ(t.version, 0xFFu);
                EXPECT_EQ(t.bad, bad[d]);
                EXPECT_TRUE(t.eccMatches);
                ++copy;
            }
            EXPECT_EQ(copy, 2);
        }
    };
    PlacementCase shortOfTable = c;
    shortOfTable.name = "NoGoodTableBlock";
    shortOfTable.bad = {{{}, {2044, 2045, 2046, 2047}, {}, {}}};
    shortOfTable.map = {{10, {10, 10, 10, 10}}, {11, {11, 11, 11, 11}}};
    shortOfTable.failing = 0x2;
    shortOfTable.texts = {"Not enough blocks to store BBTable on SKT 3 \n"};
    // The failed socket gets nothing; the others their data and tables.
    shortOfTable.check = [](const SchemeRig& r) {
        EXPECT_TRUE(r.Nand(1).ProgrammedBlocks().empty());
        EXPECT_EQ(r.Nand(0).ProgrammedBlocks(), (std::set<uint32_t>{1, 2, 3, 10, 11, 12, 13, 2046, 2047}));
    };
    PlacementCase refused;
    refused.name = "WordPagesRefused";
    refused.g = rig::Word2048x16();
    refused.scheme = 0xF9;
    refused.settings = c.settings;
    refused.error = 553;
    refused.errorText = "This BBM only support large page device.";
    RunPlacements({c, shortOfTable, refused});
}

}  // namespace
