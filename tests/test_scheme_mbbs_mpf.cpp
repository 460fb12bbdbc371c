// The multi-style partition scheme 0xF3 on the "ALG_MBBS" options: fixed
// blocks with holes, fixed pairs with holes of two, and skip partitions.
// Through the rig with four sockets and different bad blocks, on this
// build's 16-bit geometry and an 8-bit 2048 + 64 one, against a model of
// the target's placement written from the layout (not from the scheme);
// the edge cases as a table of placements; the refused settings.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MBBS_MPF.h"
#include "SchemeRig.h"
#include "SpecialBBMarkBuild.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::PlacementCase;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

constexpr u32 kNo = SchemeRig::kNoBlock;

// One partition in the options' order.
struct MPart {
    u32 start, length, size;
};

void WriteLayout(sim::SimHost& host, const std::vector<MPart>& parts, int fixedLast = -1, int pairsLast = -1) {
    std::vector<rig::PartitionRow> rows;
    for (const MPart& p : parts) rows.push_back({p.start, p.length, p.size});
    rig::WritePartitions(host, rig::kMbbsNames, rows);
    if (fixedLast >= 0) host.SetNumber("ALG_MBBS: BBS 0 partition", static_cast<u32>(fixedLast));
    if (pairsLast >= 0) host.SetNumber("ALG_MBBS: BBS 1 partition", static_cast<u32>(pairsLast));
}

// What the target finds on one socket: the device block of every data
// block that is written there, the data blocks left as holes, and whether
// the socket cannot take the layout.
struct Target {
    std::map<u32, u32> placed;
    std::set<u32> holes;
    bool fails = false;
};

Target Model(const std::vector<MPart>& parts, u32 fixedLast, u32 pairsLast, const std::set<u32>& bad) {
    Target t;
    // The framework fails a socket whose block 0 is bad.
    t.fails = bad.count(0) != 0;
    auto good = [&](u32 b) { return bad.count(b) == 0; };
    for (u32 n = 0; n < parts.size(); ++n) {
        const MPart& p = parts[n];
        const u32 end = p.start + p.size;  // one past the span
        if (n <= pairsLast) {
            // In place: a block (a pair) with a bad block is a hole.
            const u32 step = n <= fixedLast ? 1 : 2;
            bool any = false;
            for (u32 b = p.start; b < end; b += step) {
                const bool ok = step == 1 ? good(b) : good(b) && good(b + 1);
                any = any || ok;
                for (u32 k = b; k < b + step; ++k) {
                    if (k >= p.start + p.length) continue;
                    if (ok)
                        t.placed[k] = k;
                    else
                        t.holes.insert(k);
                }
            }
            if (!any) t.fails = true;
            continue;
        }
        // Skip: the data on the span's good blocks in order.
        u32 inSpan = 0;
        for (u32 b = p.start; b < end; ++b) inSpan += good(b) ? 0 : 1;
        if (inSpan > p.size - p.length) t.fails = true;
        u32 dev = p.start;
        for (u32 i = 0; i < p.length; ++i, ++dev) {
            while (!good(dev)) ++dev;
            t.placed[p.start + i] = dev;
        }
    }
    return t;
}

u32 Next(u32& x) { return (x = x * 1103515245u + 12345u) >> 16; }

// A placement of 0xF3 on the layout given (and bounds; -1 keeps the default).
PlacementCase Placement(const char* name, const Geometry& g, std::vector<MPart> parts,
                        std::array<std::set<u32>, 4> bad, int fixedLast = -1, int pairsLast = -1) {
    PlacementCase c;
    c.name = name;
    c.g = g;
    c.scheme = 0xF3;
    c.settings = [=](sim::SimHost& h) { WriteLayout(h, parts, fixedLast, pairsLast); };
    c.bad = std::move(bad);
    return c;
}

class MbbsMpf : public BbmFixture {
protected:
    sim::HostError InitError(const Geometry& g) {
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", 0xF3);
        return Catch([&] {
            BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
            const sim::HostError inner = Catch([&] { s->Initialize(); });
            s->DeleteObj();
            if (inner.code != 0) throw inner;
        });
    }

    // Programs the layout on four sockets with the bad blocks given and
    // checks every socket's device against the model.
    void RunAgainstModel(const Geometry& g, const std::vector<MPart>& parts, const std::array<std::set<u32>, 4>& bad) {
        SchemeRig r(host, g);
        WriteLayout(host, parts);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        std::set<u32> data;
        for (const MPart& p : parts)
            for (u32 i = 0; i < p.length; ++i) data.insert(p.start + i);
        for (u32 b : data)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, SchemeRig::PatternPage(g, b, pg));
        r.Init(0xF3);
        std::set<u32> range;
        for (u32 b = 0; b < g.devBlocks; ++b)
            if (host.SocketStateGet(1, b)) range.insert(b);
        EXPECT_EQ(range, data);
        r.PowerUp();
        r.Program();
        r.Verify();
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("DUT" + std::to_string(s));
            const Target t = Model(parts, 0, 1, bad[s]);
            EXPECT_EQ(host.DutFailed(s), t.fails);
            if (t.fails) continue;
            std::set<u32> devs;
            for (const auto& [img, dev] : t.placed) {
                devs.insert(dev);
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                    const uint8_t* got = r.Nand(s).Page(dev, pg);
                    ASSERT_NE(got, nullptr);
                    const Bytes want = SchemeRig::PatternPage(g, img, pg);
                    ASSERT_EQ(std::memcmp(got, want.data(), want.size()), 0) << img << "/" << pg;
                    EXPECT_EQ(r.Nand(s).Programs(dev, pg), 1u);
                }
            }
            // Nothing else, so no hole's block either.
            EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), devs);
            for (u32 h : t.holes) EXPECT_EQ(r.Nand(s).ProgrammedBlocks().count(h), 0u) << h;
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
    }
};

const std::vector<MPart> kLayout = {{0, 3, 4}, {4, 4, 6}, {10, 6, 10}, {24, 5, 9}, {40, 2, 2}};

// Fixed blocks, fixed pairs and skip partitions with the default bounds
// (partition 0 fixed, 1 pairs, the rest skip), on both geometries.
TEST_F(MbbsMpf, PlacesEveryStyleAsTheTargetReadsIt) {
    const std::array<std::set<u32>, 4> bad = {{{}, {1, 13}, {5, 11, 12, 30}, {2, 8, 25, 26, 27, 28}}};
    for (const Geometry& g : {rig::BuildGeometry(), rig::Large8()}) {
        SCOPED_TRACE(g.width == 16 ? "x16" : "x8");
        RunAgainstModel(g, kLayout, bad);
        TearDown();
        SetUp();
    }
}

// Seeded random bad blocks: a hole's pages are never written on its socket
// and are written on the sockets where the block is good.
TEST_F(MbbsMpf, RandomBadBlocksKeepTheHoles) {
    u32 x = 243;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::array<std::set<u32>, 4> bad;
        for (auto& b : bad)
            for (u32 k = Next(x) % 5; k > 0; --k) b.insert(Next(x) % 42);
        RunAgainstModel(round % 3 == 0 ? rig::BuildGeometry() : rig::Large8(), kLayout, bad);
        TearDown();
        SetUp();
    }
}

TEST_F(MbbsMpf, EdgeCases) {
    const Geometry g = rig::Large8();
    const std::vector<MPart> three = {{0, 4, 4}, {4, 4, 4}, {8, 4, 6}};
    std::vector<PlacementCase> cases;
    {
        // Partition 0 fixed: image block 2 is a hole on DUT1 only; partition
        // 1 pairs: bad block 5 takes 4 and 5 out on DUT2; partition 2 skip:
        // bad block 9 moves 9.. up by one on DUT3.
        PlacementCase c = Placement("Defaults", g, three, {{{}, {2}, {5}, {9}}});
        c.map = {{2, {2, kNo, 2, 2}}, {3, {3, 3, 3, 3}}, {4, {4, 4, kNo, 4}}, {5, {5, 5, kNo, 5}},
                 {6, {6, 6, 6, 6}},   {9, {9, 9, 9, 10}}, {11, {11, 11, 11, 12}}};
        c.check = [](const SchemeRig& r) {
            EXPECT_EQ(r.Nand(1).ProgrammedBlocks().count(2), 0u);
            EXPECT_EQ(r.Nand(0).ProgrammedBlocks().count(2), 1u);
        };
        cases.push_back(c);
    }
    {
        PlacementCase c = Placement("NoGoodFixedBlock", g, {{1, 3, 3}, {4, 4, 4}, {8, 4, 6}}, {{{}, {}, {1, 2, 3}, {}}});
        c.failing = 0x4;
        c.texts = {"Not enough blocks in partition 0 on SKT 2 \n"};
        cases.push_back(c);
    }
    {
        PlacementCase c = Placement("NoGoodPair", g, three, {{{}, {4, 7}, {}, {}}});
        c.failing = 0x2;
        c.texts = {"Not enough blocks in partition 1 on SKT 3 \n"};
        cases.push_back(c);
    }
    {
        PlacementCase c = Placement("SkipShortage", g, three, {{{}, {}, {}, {8, 10, 12}}});
        c.failing = 0x8;
        c.texts = {"Not enough blocks in partition 2 on SKT 1 \n"};
        cases.push_back(c);
    }
    {
        // No pair partitions: partition 1 skips.
        PlacementCase c = Placement("NoPairPartitions", g, {{0, 4, 4}, {4, 4, 6}}, {{{}, {5}, {}, {}}}, 0, 0);
        c.map = {{4, {4, 4, 4, 4}}, {5, {5, 6, 5, 5}}, {7, {7, 8, 7, 7}}};
        cases.push_back(c);
    }
    {
        // Two fixed partitions, no pairs: both keep their holes.
        PlacementCase c = Placement("TwoFixedPartitions", g, {{0, 4, 4}, {4, 4, 6}}, {{{}, {5}, {}, {}}}, 1, 1);
        c.map = {{4, {4, 4, 4, 4}}, {5, {5, kNo, 5, 5}}, {6, {6, 6, 6, 6}}};
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// A hole's page: the image page for every socket but the one with the
// hole, which gets a null pointer (per-socket mode), and no socket fails.
TEST_F(MbbsMpf, HolePageGoesToTheOtherSockets) {
    const Geometry g = rig::Large8();
    SchemeRig r(host, g);
    WriteLayout(host, {{0, 4, 4}, {4, 4, 4}});
    r.SetBadBlocks(1, {2});
    r.Init(0xF3);
    r.PowerUp();
    ImagePageInfo info = host.MakeWindow(0, 4);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    BadBlockMgr::uchar* ptrs[4] = {};
    r.Scheme()->PageDataGet(2, 5, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(ptrs[1], nullptr);
    for (int s : {0, 2, 3}) EXPECT_NE(ptrs[s], nullptr) << s;
    EXPECT_EQ(ptrs[0], ptrs[2]);
    host.ReleaseWindow(info);
    for (int s = 0; s < 4; ++s) EXPECT_FALSE(host.DutFailed(s)) << s;
    r.Teardown();
}

TEST_F(MbbsMpf, RefusedSettings) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<MPart> parts;
        int fixedLast, pairsLast;
        std::vector<std::pair<std::string, u32>> extra;
        std::string text;
    };
    const Geometry l8 = rig::Large8();
    Geometry p1k = rig::Small8();
    p1k.mainWords = 1024;
    p1k.spareWords = 32;
    const std::vector<MPart> ok = {{0, 4, 4}, {4, 4, 4}, {8, 4, 6}};
    const std::string styles = "Invalid ALG_MBBS style settings.";
    const std::string past = "Partition End Address exceeds device size.";
    const std::vector<Case> cases = {
        {"Sound", l8, ok, -1, -1, {}, ""},
        {"UnusedInPairRange", l8, {{0, 4, 4}}, -1, -1, {}, styles},
        {"UnusedInFixedRange", l8, {{0, 4, 4}, {4, 4, 4}}, 2, 2, {}, styles},
        {"OddPairSpan", l8, {{0, 4, 4}, {4, 4, 5}}, -1, -1, {}, styles},
        {"FixedBoundSixteen", l8, ok, 16, 16, {}, styles},
        {"PairBoundSixteen", l8, ok, 0, 16, {}, styles},
        {"PairBoundBelowFixed", l8, ok, 2, 1, {}, styles},
        {"FixedEndAtDeviceEnd", l8, {{1001, 4, 23}}, 0, 0, {}, ""},
        {"FixedEndPastDevice", l8, {{1001, 4, 24}}, 0, 0, {}, past},
        {"PairEndPastDevice", l8, {{0, 4, 4}, {1000, 4, 26}}, -1, -1, {}, past},
        {"SkipEndPastDevice", l8, {{0, 4, 4}, {4, 4, 4}, {1000, 4, 25}}, -1, -1, {}, past},
        {"SizeTooSmall", l8, {{0, 4, 4}, {4, 5, 4}}, -1, -1, {}, "Partition size too small for data."},
        {"OneOverlapsZero", l8, {{0, 4, 4}, {3, 4, 4}}, -1, -1, {}, "Partition overlap."},
        {"UsedAfterUnused", l8, ok, -1, -1,
         {{"ALG_MBBS: Partition 4 Start", 40}, {"ALG_MBBS: Partition 4 Length", 1}, {"ALG_MBBS: Partition 4 Size", 2}},
         "Partition overlap."},
        {"MainArea1024", p1k, ok, -1, -1, {}, "Page Size is not supported"},
        {"MarkOffsetAtEndEntry", l8, ok, -1, -1, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
         "Bad Block Marker Offset is beyond the spare area."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLayout(host, c.parts, c.fixedLast, c.pairsLast);
        for (const auto& [k, v] : c.extra) host.SetNumber(k, v);
        const sim::HostError e = InitError(c.g);
        EXPECT_EQ(e.code, c.text.empty() ? 0u : 553u) << e.text;
        EXPECT_EQ(e.text, c.text);
        TearDown();
        SetUp();
    }
}

// The descriptor has one entry per spare byte (128 on this build's 16-bit
// device); the scheme asks for the scheme-aware blank check.
TEST_F(MbbsMpf, DescriptorAndBlankCheck) {
    WriteLayout(host, {{0, 4, 4}, {4, 4, 4}});
    for (const Geometry& g : {rig::BuildGeometry(), rig::Large8()}) {
        auto* s = Make<BBMgr_MBBS_MPF>(g);
        s->Initialize();
        ASSERT_TRUE(s->HasSpecialBBmark());
        const uint16_t* d = s->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        const u32 n = g.spareWords * g.WordBytes();
        EXPECT_EQ(host.BufferSize(d), 2 * n);
        EXPECT_EQ(d[n - 1], SBBM_END);
        EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
        s->DeleteObj();
        EXPECT_NE(Console().find("BBMgr_MBBS_MPF: dtor\n"), std::string::npos);
    }
}

}  // namespace
