// The WEX no-map schemes (0x7F "WEX No Map style", 0xA9 "WEX No Map Config
// style") through the scheme rig, on the three page geometries of their
// table.
//
// A target-side reader applies the boot-area rule to each socket's factory
// bad blocks alone (the k-th bad block of the data part in X - 1 - k, moved
// down once for every bad block of the area at or above the candidate, the
// list taken from its end) and checks every programmed block's pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_WEX_No_Map.h"
#include "LM_Phapi.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::PlacementCase;
using rig::SchemeRig;

using Blocks = std::set<uint32_t>;

constexpr uint32_t kNoMap = 0x7F;
constexpr uint32_t kConfig = 0xA9;

struct Area {
    uint32_t x, y;
};

// The three rows: 512-byte pages of 32 (X 1024, Y 32), 2048-byte pages of
// 64 (512, 32), 4096-byte pages of 64 (256, 16).
Geometry Small8() { return rig::Small8(1024); }
Geometry Large8(uint32_t badMax = 20) {
    Geometry g = rig::Large8(1024);
    g.blkBadMax = badMax;
    return g;
}
Geometry Big8() {
    Geometry g = rig::Page4096x8(2048);
    g.pagesPerBlk = 64;
    return g;
}
Area AreaOf(const Geometry& g) {
    if (g.mainWords == 512) return {1024, 32};
    if (g.mainWords == 2048) return {512, 32};
    return {256, 16};
}

Blocks Range(uint32_t first, uint32_t count) {
    Blocks s;
    for (uint32_t b = first; b < first + count; ++b) s.insert(b);
    return s;
}

std::vector<uint8_t> PatternPage(const Geometry& g, uint32_t b, uint32_t p) {
    std::vector<uint8_t> v(g.PageBytes());
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(b * 3 + p * 17 + i);
    hw::store_be32(v.data(), b * g.pagesPerBlk + p);
    return v;
}

void Job(sim::SimHost& h, const Geometry& g, const Blocks& logical) {
    h.SetDefaultSelection(0, false);
    for (uint32_t b : logical) {
        h.BlockRangeSet(1, b, 1);
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) h.Image().SetPage(b, p, PatternPage(g, b, p));
    }
    h.BlockRangeCommit();
}

// The target's rule.
uint32_t TargetBlock(const Area& a, const Blocks& bad, uint32_t b) {
    const std::vector<uint32_t> list(bad.begin(), bad.end());
    for (size_t k = 0; k < list.size(); ++k) {
        if (list[k] != b) continue;
        int64_t f = int64_t{a.x} - 1 - static_cast<int64_t>(k);
        for (size_t i = list.size(); i-- > 0;)
            if (list[i] < a.x && list[i] >= f) --f;
        return static_cast<uint32_t>(f);
    }
    return b;
}

void CheckDevices(const SchemeRig& r, const sim::SimHost& h, const Geometry& g, const Blocks& logical) {
    const Area a = AreaOf(g);
    for (int d = 0; d < 4; ++d) {
        if (h.DutFailed(d)) continue;
        SCOPED_TRACE("DUT" + std::to_string(d));
        const rig::SimNand& nand = r.Nand(d);
        Blocks programmed;
        for (uint32_t b : logical) {
            const uint32_t dev = TargetBlock(a, nand.FactoryBad(), b);
            EXPECT_EQ(nand.FactoryBad().count(dev), 0u);
            EXPECT_TRUE(dev == b || (dev >= a.x - a.y && dev < a.x)) << "logical " << b << " in " << dev;
            programmed.insert(dev);
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                const std::vector<uint8_t> want = h.Image().Page(b * g.pagesPerBlk + p);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), nand.Page(dev, p))) << "logical " << b << " page " << p;
            }
        }
        EXPECT_EQ(nand.ProgrammedBlocks(), programmed);
    }
}

class BootArea : public BbmFixture {
protected:
    void Run(std::vector<PlacementCase> cases, const std::vector<Blocks>& logical) {
        for (size_t i = 0; i < cases.size(); ++i) {
            PlacementCase& c = cases[i];
            const Geometry g = c.g;
            const Blocks l = logical[i];
            const auto settings = c.settings;
            c.settings = [g, l, settings](sim::SimHost& h) {
                Job(h, g, l);
                if (settings) settings(h);
            };
            c.check = [this, g, l](const SchemeRig& r) {
                CheckDevices(r, host, g, l);
                const Area a = AreaOf(g);
                EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), std::min(g.imgBlocks, a.x - a.y));
            };
        }
        RunPlacements(cases);
    }
    static PlacementCase Row(const char* name, uint32_t scheme, const Geometry& g, std::array<Blocks, 4> bad,
                             std::map<uint32_t, std::array<uint32_t, 4>> map) {
        PlacementCase c;
        c.name = name;
        c.scheme = scheme;
        c.g = g;
        c.bad = std::move(bad);
        c.map = std::move(map);
        return c;
    }
};

// The Part's placements ({5}, {5, 511}, {5, 6} on 2048-byte pages) and one
// case on each other row, on both schemes.
TEST_F(BootArea, ReplacesDataBlocksFromTheReserve) {
    std::vector<PlacementCase> v;
    std::vector<Blocks> logical;
    for (uint32_t id : {kNoMap, kConfig}) {
        v.push_back(Row(id == kNoMap ? "Large8" : "Large8Config", id, Large8(), {{{}, {5}, {5, 511}, {5, 6}}},
                        {{0, {0, 0, 0, 0}}, {5, {5, 511, 510, 511}}, {6, {6, 6, 6, 510}}, {479, {479, 479, 479, 479}}}));
        logical.push_back(Range(0, 8));
        logical.back().insert({478, 479});
        v.push_back(Row(id == kNoMap ? "Small8" : "Small8Config", id, Small8(),
                        {{{}, {3, 1000}, {2, 3, 1023}, {7, 995}}},
                        {{2, {2, 2, 1022, 2}}, {3, {3, 1023, 1021, 3}}, {7, {7, 7, 7, 1023}}, {991, {991, 991, 991, 991}}}));
        logical.push_back(Range(0, 9));
        logical.back().insert({990, 991});
        v.push_back(Row(id == kNoMap ? "Big8" : "Big8Config", id, Big8(), {{{}, {1, 2, 255}, {}, {239}}},
                        {{1, {1, 254, 1, 1}}, {2, {2, 253, 2, 2}}, {239, {239, 239, 239, 255}}}));
        logical.push_back(Range(0, 4));
        logical.back().insert({238, 239});
    }
    Run(v, logical);
}

// The counts: more than Y listed blocks fail a 0x7F socket; 0xA9 counts only
// the area's blocks against its setting. A socket failed for its count keeps
// the identity map: the others are programmed and the job goes on.
TEST_F(BootArea, CountChecksFailOnlyTheirSocket) {
    std::vector<PlacementCase> v;
    std::vector<Blocks> logical;
    const auto allowed3 = [](sim::SimHost& h) { h.SetNumber("# of Allowable Bad Blocks in Boot Area", 3); };
    {
        PlacementCase c = Row("ConfigSetting3", kConfig, Large8(), {{{}, {5, 6, 7, 8}, {5, 6, 7, 600, 700}, {}}},
                              {{5, {5, 5, 511, 5}}, {7, {7, 7, 509, 7}}});
        c.settings = allowed3;
        c.failing = 0x2;
        c.texts = {"Too many bad blocks in Boot Storage Area of SKT3 (4 bad blks)"};
        v.push_back(c);
        logical.push_back(Range(0, 9));
    }
    {
        PlacementCase c = Row("NoMapCountsTheWholeList", kNoMap, Large8(40), {{{}, Range(1, 33), {5, 6, 7, 600, 700}, {}}},
                              {{5, {5, 5, 511, 5}}, {7, {7, 7, 509, 7}}});
        c.failing = 0x2;
        c.texts = {"Too many bad blocks in SKT3 (33 bad blks)"};
        v.push_back(c);
        logical.push_back(Range(0, 9));
    }
    {
        // Allowed above Y: the reserve runs out while the maps are built.
        PlacementCase c = Row("ConfigAllowedAboveReserve", kConfig, Large8(40), {{{}, Range(1, 33), {}, {}}}, {});
        c.settings = [](sim::SimHost& h) { h.SetNumber("# of Allowable Bad Blocks in Boot Area", 40); };
        c.error = 40;
        c.errorText = "Too many bad blocks in Device";
        v.push_back(c);
        logical.push_back(Range(0, 9));
    }
    Run(v, logical);
    for (const sim::FailReport& f : host.FailReports()) {
        EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_READ);
        EXPECT_EQ(f.flag, 1u);
    }
}

// The program range loses the reserve and every block after the area, in
// calls the scheme does not commit; the maps are the identity before the
// first power-up; at most X - Y blocks are programmed.
TEST_F(BootArea, RangeCallsAndMapsBeforePowerUp) {
    for (uint32_t id : {kNoMap, kConfig}) {
        for (const Geometry& g : {Small8(), Large8(), Big8()}) {
            SCOPED_TRACE(std::to_string(id) + " main " + std::to_string(g.mainWords));
            SetUp();
            SchemeRig r(host, g);
            const size_t commits = host.CommitCount();
            r.Init(id);
            EXPECT_EQ(host.CommitCount(), commits);
            EXPECT_EQ(host.SelectedCount(1), g.devBlocks) << "nothing committed";
            const Area a = AreaOf(g);
            EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), std::min(g.imgBlocks, a.x - a.y));
            BadBlockMgr::ulong phys[4];
            r.Scheme()->BlockNumTranslate(a.x - a.y - 1, phys);
            for (int s = 0; s < 4; ++s) EXPECT_EQ(phys[s], a.x - a.y - 1);
            host.BlockRangeCommit();
            for (uint32_t b = 0; b < g.devBlocks; ++b)
                ASSERT_EQ(host.SocketStateGet(1, b), b < a.x - a.y) << "block " << b;
            const size_t console = Console().size();
            r.Teardown();
            EXPECT_NE(Console().find(id == kNoMap ? "BBMgrWEX_No_Map: dtor\n" : "BBMgrWEX_No_Map_Config: dtor\n", console),
                      std::string::npos);
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            TearDown();
        }
    }
}

// A geometry outside the table stops the construction with error 40, and
// the scheme's pool block goes back.
TEST_F(BootArea, GeometryOutsideTheTableIsRefused) {
    Geometry small16 = rig::Word512x16();
    small16.mainWords = 256;
    Geometry large128 = rig::Large8(1024, 1024, 128);
    for (uint32_t id : {kNoMap, kConfig}) {
        for (const Geometry& g : {rig::BuildGeometry(), small16, large128}) {
            SCOPED_TRACE(std::to_string(id) + " main " + std::to_string(g.mainWords));
            SetUp();
            void* mark = LM_Phapi::AlignedBufGet(1);
            LM_Phapi::AlignedBufFree(mark);
            SchemeRig r(host, g);
            const sim::HostError e = Catch([&] { r.Init(id); });
            EXPECT_EQ(e.code, 40u);
            EXPECT_EQ(e.text, "Device with these parameters is not found in table");
            EXPECT_EQ(r.Scheme(), nullptr);
            void* after = LM_Phapi::AlignedBufGet(1);
            LM_Phapi::AlignedBufFree(after);
            EXPECT_EQ(after, mark) << "pool block not given back";
            TearDown();
        }
    }
}

// Random bad blocks: nothing programmed twice or into a bad block, and the
// target finds every block.
TEST_F(BootArea, RandomBadBlocksKeepTheInvariants) {
    std::mt19937 rng(127);
    for (int round = 0; round < 6; ++round) {
        const uint32_t id = round % 2 == 0 ? kNoMap : kConfig;
        SCOPED_TRACE("round " + std::to_string(round));
        SetUp();
        const Geometry g = round % 3 == 0 ? Small8() : round % 3 == 1 ? Large8() : Big8();
        const Area a = AreaOf(g);
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) {
            Blocks bad;
            const uint32_t n = rng() % g.blkBadMax;
            while (bad.size() < n) {
                const uint32_t at = rng() % 3;
                bad.insert(at == 0 ? 1 + rng() % 12 : at == 1 ? a.x - a.y + rng() % a.y : 1 + rng() % (g.devBlocks - 1));
            }
            r.SetBadBlocks(d, bad);
        }
        Blocks logical = Range(0, 12);
        logical.insert(a.x - a.y - 1);
        Job(host, g, logical);
        r.SetWindowBlocks(rng() % 4);
        r.Init(id);
        r.PowerUp();
        r.Program();
        r.Verify();
        CheckDevices(r, host, g, logical);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

}  // namespace
