// BBMgr_Skip, its second registrations and BBMgr_None through the scheme
// rig: placements on this build's 16-bit geometry and on an 8-bit small-page
// geometry, the rig's invariants over random bad-block patterns, and a
// planted faulty scheme that the rig must catch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_None.h"
#include "BBMgr_Skip.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

uint32_t GoodBlock(const std::set<uint32_t>& bad, uint32_t k) {
    for (uint32_t b = 0;; ++b) {
        if (bad.count(b) != 0) continue;
        if (k-- == 0) return b;
    }
}

std::set<uint32_t> RandomBad(std::mt19937& rng, uint32_t count, uint32_t below, bool allowBlock0) {
    std::set<uint32_t> s;
    while (s.size() < count) {
        const uint32_t b = rng() % below;
        if (b == 0 && !allowBlock0) continue;
        s.insert(b);
    }
    return s;
}

class SkipSchemes : public BbmFixture {
protected:
    // Every programmed logical block's pages are the image's on its device
    // block, and nothing else was written.
    void ExpectContents(const SchemeRig& r, const Geometry& g, bool identity) {
        for (int d = 0; d < 4; ++d) {
            std::set<uint32_t> used;
            for (uint32_t b = 0; b < r.BlockMap().size(); ++b) {
                const uint32_t dev = r.BlockMap()[b][d];
                EXPECT_EQ(dev, identity ? b : GoodBlock(r.Nand(d).FactoryBad(), b)) << "DUT" << d << " blk " << b;
                used.insert(dev);
                for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                    const auto want = host.Image().Page(b * g.pagesPerBlk + p);
                    const uint8_t* got = r.Nand(d).Page(dev, p);
                    ASSERT_NE(got, nullptr);
                    ASSERT_EQ(std::memcmp(got, want.data(), want.size()), 0) << "DUT" << d << " blk " << b << " page " << p;
                }
            }
            if (!identity) {
                EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), used) << "DUT" << d;
            }
        }
    }
};

Geometry BuildSmallImage() {
    Geometry g = rig::BuildGeometry();
    g.imgBlocks = 12;
    return g;
}

using rig::Small8;

struct PlacementCase {
    const char* name;
    Geometry g;
    uint32_t scheme;
    uint32_t window;
    uint32_t badBelow;
};

TEST_F(SkipSchemes, SkipPlacementOverRandomBadSets) {
    const PlacementCase cases[] = {
        {"Build16Window4", BuildSmallImage(), 0x1, 4, 40},
        {"Build16Window1", BuildSmallImage(), 0x1, 1, 4096},
        {"Small8Window4", Small8(60), 0x1, 4, 150},
        {"Small8WholeImage", Small8(60), 0x1, 0, 1024},
        {"Small8As0xB5", Small8(60), 0xB5, 3, 150},
        {"Small8As0x116", Small8(60), 0x116, 5, 150},
    };
    std::mt19937 rng(2024);
    for (const PlacementCase& c : cases) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            SetUp();
            SchemeRig r(host, c.g);
            for (int d = 0; d < 4; ++d)
                r.SetBadBlocks(d, RandomBad(rng, rng() % (std::min(c.g.blkBadMax, c.badBelow / 2) + 1), c.badBelow, false));
            r.SetWindowBlocks(c.window);
            r.FillImagePattern();
            r.Init(c.scheme);
            r.PowerUp();
            r.Program();
            EXPECT_EQ(r.BlocksProgrammed(), c.g.imgBlocks);
            r.Verify();
            r.Read();
            for (uint32_t i = 0; i < c.g.imgBlocks * c.g.pagesPerBlk; ++i)
                ASSERT_EQ(r.ReadImage().Page(i), host.Image().Page(i)) << "page " << i;
            ExpectContents(r, c.g, false);
            r.Teardown();
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            EXPECT_TRUE(host.FailReports().empty());
            TearDown();
        }
    }
}

TEST_F(SkipSchemes, NoneWritesBadBlocksInPlaceAndChecksNothing) {
    const Geometry g = Small8(60);
    SchemeRig r(host, g);
    r.SetBadBlocks(0, {0, 7});
    r.SetBadBlocks(3, {9});
    r.FillImagePattern();
    r.Init(0x0);
    r.PowerUp();  // block 0 bad: no check, no failure
    r.Program();
    r.Verify();
    ExpectContents(r, g, true);
    r.Teardown();
    // The identity scheme writes the bad blocks: exactly those writes are flagged.
    size_t badWrites = 0;
    for (const auto& p : r.Problems()) {
        EXPECT_NE(p.find("write into a factory-bad block"), std::string::npos) << p;
        ++badWrites;
    }
    EXPECT_EQ(badWrites, 3u * g.pagesPerBlk);
    EXPECT_TRUE(host.FailReports().empty());
}

TEST_F(SkipSchemes, NoneMarkOffsetSetting) {
    struct Case {
        const char* name;
        bool set;
        uint32_t value;
        uint32_t mainWords;
        uint32_t offset;
    };
    const Case cases[] = {
        {"Absent", false, 0, 2048, 0},
        {"Zero", true, 0, 2048, 0},
        {"OneOn2048Words", true, 1, 2048, 48},
        {"TwoIgnored", true, 2, 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.set)
            host.SetNumber("Bad Block Marker Offset", c.value);
        else
            host.Remove("Bad Block Marker Offset");
        Geometry g = Small8(60);
        g.mainWords = c.mainWords;
        auto* s = Make<BBMgr_None>(g);
        EXPECT_EQ(s->GetBadBlockMarkOffset(), c.offset);
        s->DeleteObj();
    }
}

TEST_F(SkipSchemes, SkipCapacity) {
    Geometry g;
    g.devBlocks = 1024;
    g.blkBadMax = 20;
    g.pagesPerBlk = 2;
    g.mainWords = 512;
    g.spareWords = 16;
    g.width = 8;
    for (auto [img, want] : {std::pair<uint32_t, uint32_t>{1000, 1000}, {1010, 1004}, {1004, 1004}}) {
        g.imgBlocks = img;
        auto* s = Make<BBMgr_Skip>(g);
        EXPECT_EQ(s->NumBlocksProgGet(), want);
        EXPECT_EQ(s->NumBlocksReadGet(), want);
        s->DeleteObj();
        auto* n = Make<BBMgr_None>(g);
        EXPECT_EQ(n->NumBlocksProgGet(), img < 1024 ? img : 1024);
        EXPECT_EQ(n->NumBlocksReadGet(), img);
        n->DeleteObj();
    }
}

// User data beyond what the programmed blocks hold stops the job at Initialize.
TEST_F(SkipSchemes, SkipInitializeChecksUserDataAgainstCapacity) {
    Geometry g;
    g.devBlocks = 1024;
    g.imgBlocks = 1010;
    g.blkBadMax = 20;
    g.pagesPerBlk = 2;
    g.mainWords = 512;
    g.spareWords = 16;
    g.width = 8;
    const uint32_t capacity = 1004u * 2 * 528;
    for (auto [size, code] : {std::pair<uint32_t, uint32_t>{capacity, 0}, {capacity + 1, 41}}) {
        host.SetStringItem(18, std::to_string(size));
        auto* s = Make<BBMgr_Skip>(g);
        auto e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.code, code) << size;
        if (code != 0) {
            EXPECT_EQ(e.text, "User data image size exceeds maximum available size (" + std::to_string(size) +
                                  " bytes provided, " + std::to_string(capacity) + " bytes max)");
        }
        s->DeleteObj();
    }
}

TEST_F(SkipSchemes, Block0And1BadOnOneSocket) {
    const Geometry g = Small8(60);
    SchemeRig r(host, g);
    r.SetBadBlocks(2, {0, 1});
    r.Init(0x1);
    r.PowerUp();
    const auto log = host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Block 0 is bad on Skt2"), log.end());
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
    BadBlockMgr::ulong phys[4];
    r.Scheme()->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[2], 2u);
    EXPECT_EQ(phys[0], 0u);
    EXPECT_EQ(phys[1], 0u);
    EXPECT_EQ(phys[3], 0u);
    // The host stops the job when it answers 0.
    host.SetFailAnswer(0);
    auto e = Catch([&] { r.PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "unexpected number or position of bad blocks see eventlog");
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty());
}

TEST_F(SkipSchemes, RepeatedInitializeThroughTheRig) {
    SchemeRig r(host, Small8(60));
    r.SetBadBlocks(1, {5});
    r.Init(0x1);
    r.Init(0x1);
    r.PowerUp();
    r.Init(0x1);  // a host Initialize between jobs
    r.PowerUp();
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty());
}

TEST_F(SkipSchemes, VerifyCountsToReadBlocksOnlyUnderOperation13) {
    Geometry g = Small8(60);
    g.imgBlocks = 10;
    SchemeRig r(host, g);
    r.FillImagePattern();
    r.Init(0x0);  // None: read count = image blocks, program count = min(dev, img)
    r.PowerUp();
    r.Program();
    host.SetCurrentOperation(13);
    r.Verify();
    EXPECT_EQ(r.VerifyMismatches(), 0u);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty());
}

// A faulty scheme: logical blocks 2k and 2k+1 share one device block.
class PlantedSharedBlock : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<PlantedSharedBlock>(p); }
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override {
        BBMgr_Skip::BlockNumTranslate(logBlk / 2, phys, 0);
    }
    ~PlantedSharedBlock() override { dbgprintf("PlantedSharedBlock: dtor\n"); }
};

TEST_F(SkipSchemes, RigCatchesTwoLogicalBlocksOnOneDeviceBlock) {
    Geometry g = Small8(60);
    g.imgBlocks = 8;
    SchemeRig r(host, g);
    r.FillImagePattern();
    r.InitDirect(&PlantedSharedBlock::Construct);
    r.PowerUp();
    r.Program();
    r.Teardown();
    size_t twice = 0;
    for (const auto& p : r.Problems()) twice += p.find("page programmed twice") != std::string::npos;
    EXPECT_EQ(twice, 4u * 4 * g.pagesPerBlk);  // 4 shared blocks on 4 sockets
}

// A faulty scheme that leaks a host buffer.
class PlantedLeak : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<PlantedLeak>(p); }
    void Initialize() override {
        BBMgr_Skip::Initialize();
        m_prog_api_p->BufferAlloc(16);
    }
    ~PlantedLeak() override { dbgprintf("PlantedLeak: dtor\n"); }
};

TEST_F(SkipSchemes, RigCatchesALeakedHostBuffer) {
    SchemeRig r(host, Small8(60));
    r.InitDirect(&PlantedLeak::Construct);
    r.Teardown();
    ASSERT_EQ(r.Problems().size(), 1u);
    EXPECT_EQ(r.Problems()[0], "host buffer leaked");
    EXPECT_EQ(host.CheckLeaks(), 1u);
    Expect(sim::ViolationKind::HostBuffer);
}

}  // namespace
