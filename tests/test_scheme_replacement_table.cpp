// The replacement-table scheme (0x10, "Samsung Windows CE style") through the
// scheme rig.
//
// Every case is checked by a target-side reader written from the on-flash
// format alone: it finds each socket's table block as the highest good
// block (from the factory marks), reads the table from that block's pages
// 1.. (slot i at byte 2 x (i + S x floor(i / M)), low byte first), checks
// every slot, every full table page's spare area (the image's first-page
// spare bytes, bytes 8..10 the page's 3-byte code) and the 0xFF elsewhere,
// then follows the table and the one-page shift to every image page the
// job programmed and compares it with the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_SamMS.h"
#include "FrameEcc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::PlacementCase;
using rig::SchemeRig;

using Bad4 = std::array<std::set<uint32_t>, 4>;
using Blocks = std::set<uint32_t>;

constexpr uint32_t kId = 0x10;

// This build's pages (1024 + 64 words of 16 bits), on a device of 128
// blocks of 8 pages with 8 bad blocks allowed: logical table block 119.
Geometry Small16(uint32_t img = 120) {
    Geometry g = rig::BuildGeometry();
    g.devBlocks = 128;
    g.pagesPerBlk = 8;
    g.blkBadMax = 8;
    g.imgBlocks = img;
    return g;
}
// This build's device: logical table block 4015.
Geometry Build16() {
    Geometry g = rig::BuildGeometry();
    g.imgBlocks = 4016;
    return g;
}
// 2048 + 64 bytes, 1024 blocks, 20 allowed: logical table block 1003.
Geometry Large8() { return rig::Large8(1004); }

uint32_t TableLogical(const Geometry& g) { return g.devBlocks - g.blkBadMax - 1; }

std::vector<uint8_t> PatternPage(const Geometry& g, uint32_t b, uint32_t p) {
    std::vector<uint8_t> v(g.PageBytes());
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(b * 7 + p * 13 + i * 3);
    hw::store_be32(v.data(), b * g.pagesPerBlk + p);
    return v;
}

// The image pages the logical blocks carry: their own pages, the next
// block's first page and the image's first page; the image's size is what
// the scheme can hold (its first page and the blocks below the table block).
void FillImage(sim::SimHost& h, const Geometry& g, const Blocks& logical) {
    h.Image().SetPage(0, 0, PatternPage(g, 0, 0));
    for (uint32_t b : logical) {
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) h.Image().SetPage(b, p, PatternPage(g, b, p));
        if (b + 1 < g.imgBlocks) h.Image().SetPage(b + 1, 0, PatternPage(g, b + 1, 0));
    }
    const uint64_t pages = std::min<uint64_t>(uint64_t{g.imgBlocks} * g.pagesPerBlk,
                                              uint64_t{TableLogical(g)} * g.pagesPerBlk + 1);
    h.Image().SetImageSize(pages * g.PageBytes());
}

// Only these blocks in the host's program range.
void Select(sim::SimHost& h, const Blocks& logical) {
    h.SetDefaultSelection(0, false);
    for (uint32_t b : logical) h.BlockRangeSet(1, b, 1);
    h.BlockRangeCommit();
}

Blocks Range(uint32_t first, uint32_t count) {
    Blocks s;
    for (uint32_t b = first; b < first + count; ++b) s.insert(b);
    return s;
}

// ---- The target's reader ---------------------------------------------------------

struct TargetTable {
    uint32_t block = 0;         // the table block
    std::vector<uint8_t> bytes;  // pages 1 .. ppb - 1 of it
    uint32_t m = 0, s = 0;
    uint64_t SlotAt(uint64_t i) const { return 2 * (i + uint64_t{s} * (i / m)); }
    uint16_t Slot(uint64_t i) const { return hw::load_le16(bytes.data() + SlotAt(i)); }
};

TargetTable ReadTargetTable(const rig::SimNand& nand, const Geometry& g) {
    TargetTable t;
    t.block = g.devBlocks - 1;
    while (nand.FactoryBad().count(t.block) != 0) --t.block;
    for (uint32_t p = 1; p < g.pagesPerBlk; ++p) {
        const uint8_t* page = nand.Page(t.block, p);
        t.bytes.insert(t.bytes.end(), page, page + g.PageBytes());
    }
    t.m = g.mainWords;
    t.s = g.spareWords;
    return t;
}

// Checks socket d's device as the target reads it; wantN < 0: any count.
void CheckDevice(const SchemeRig& r, const sim::SimHost& h, const Geometry& g, int d, const Blocks& logical,
                 int wantN) {
    SCOPED_TRACE("DUT" + std::to_string(d));
    const rig::SimNand& nand = r.Nand(d);
    const Blocks& bad = nand.FactoryBad();
    const TargetTable t = ReadTargetTable(nand, g);
    const uint32_t tlog = TableLogical(g);
    const bool tableWritten = logical.count(tlog) != 0;
    const std::vector<uint8_t> first = h.Image().Page(0);
    const uint32_t mainBytes = g.mainWords * g.WordBytes();
    const uint32_t spareBytes = g.spareWords * g.WordBytes();

    if (tableWritten) {
        if (wantN >= 0) {
            EXPECT_EQ(t.Slot(0), wantN) << "entry 0: the bad-block count";
        }
        // Bad blocks: a good replacement in the reserve below the table block,
        // each used once; good blocks 0xFFFF.
        Blocks used;
        for (uint32_t b = 0; b < g.devBlocks; ++b) {
            const uint16_t v = t.Slot(1 + b);
            if (bad.count(b) == 0) {
                EXPECT_EQ(v, 0xFFFF) << "good block " << b;
                continue;
            }
            EXPECT_EQ(bad.count(v), 0u) << "block " << b << " replaced by a bad block";
            EXPECT_GE(v, g.devBlocks - g.blkBadMax) << "block " << b;
            EXPECT_LT(v, t.block) << "block " << b;
            EXPECT_TRUE(used.insert(v).second) << "replacement " << v << " used twice";
        }
        // Full table pages: spare bytes and code; the rest 0xFF.
        const uint64_t slots = uint64_t{g.devBlocks} + 1;
        const uint64_t span = 2 * (uint64_t{t.m} + t.s);
        for (uint64_t k = 0; k * t.m < slots; ++k) {
            const uint8_t* page = t.bytes.data() + k * span;
            const uint8_t* spare = page + 2 * t.m;
            if ((k + 1) * t.m <= slots) {
                std::vector<uint8_t> want(first.begin() + mainBytes, first.begin() + mainBytes + spareBytes);
                // The code is taken when the page's last entry is written, before
                // entry 0 receives the count.
                std::vector<uint8_t> covered(page, page + 512);
                if (k == 0) covered[0] = covered[1] = 0xFF;
                make_ecc_512(covered.data());
                std::copy(ecc_gen, ecc_gen + 3, want.begin() + 8);
                want.resize(2 * t.s, 0xFF);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), spare)) << "spare area of table page " << k;
            } else {
                for (uint64_t i = slots; i < (k + 1) * t.m; ++i) EXPECT_EQ(t.Slot(i), 0xFFFF) << "empty slot " << i;
                for (uint32_t i = 0; i < 2 * t.s; ++i) EXPECT_EQ(spare[i], 0xFF) << "partial page's spare byte " << i;
                for (uint64_t i = (k + 1) * span; i < t.bytes.size(); ++i)
                    if (t.bytes[i] != 0xFF) {
                        ADD_FAILURE() << "table byte " << i << " after the table is not 0xFF";
                        break;
                    }
            }
        }
        EXPECT_TRUE(std::equal(first.begin(), first.end(), nand.Page(t.block, 0))) << "table block page 0";
    }

    // The image, through the table and the one-page shift.
    Blocks programmed;
    for (uint32_t b : logical) {
        if (b == tlog) {
            programmed.insert(t.block);
            continue;
        }
        // Without the table block (a short image) the placement is the rig's.
        uint32_t dev = tableWritten ? b : r.BlockMap().at(b)[d];
        if (tableWritten && t.Slot(1 + b) != 0xFFFF) dev = t.Slot(1 + b);
        programmed.insert(dev);
        for (uint32_t p = 0; p + 1 < g.pagesPerBlk; ++p) {
            const std::vector<uint8_t> want = h.Image().Page(b * g.pagesPerBlk + p + 1);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), nand.Page(dev, p))) << "block " << b << " page " << p;
        }
        const std::vector<uint8_t> want = b + 1 < g.imgBlocks ? h.Image().Page((b + 1) * g.pagesPerBlk)
                                                              : std::vector<uint8_t>(g.PageBytes(), 0xFF);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), nand.Page(dev, g.pagesPerBlk - 1)))
            << "block " << b << " last page";
    }
    EXPECT_EQ(nand.ProgrammedBlocks(), programmed);
}

struct Case {
    PlacementCase p;
    Blocks logical;               // blocks the job programs
    std::array<int, 4> n{-1, -1, -1, -1};  // table entry 0 per socket
};

class ReplacementTable : public BbmFixture {
protected:
    void Run(std::vector<Case> cases) {
        std::vector<PlacementCase> runs;
        for (Case& c : cases) {
            const Geometry g = c.p.g;
            const Blocks logical = c.logical;
            const auto settings = c.p.settings;
            const bool all = logical.size() == std::min(g.imgBlocks, g.devBlocks - g.blkBadMax);
            c.p.scheme = kId;
            c.p.settings = [g, logical, settings, all](sim::SimHost& h) {
                FillImage(h, g, logical);
                if (!all) Select(h, logical);
                if (settings) settings(h);
            };
            const std::array<int, 4> n = c.n;
            c.p.check = [this, g, logical, n](const SchemeRig& r) {
                for (int d = 0; d < 4; ++d)
                    if (!host.DutFailed(d)) CheckDevice(r, host, g, d, logical, n[d]);
            };
            runs.push_back(c.p);
        }
        RunPlacements(runs);
    }
};

// The Part's edge cases on the four sockets of one device: no bad blocks; 3
// and 10 bad with a good last block; the last block bad (counted twice,
// replacements from last - 2); a replacement candidate that is bad itself.
TEST_F(ReplacementTable, PlacesTablesAndImageOnEverySocket) {
    std::vector<Case> v;
    {
        Case c;
        c.p.name = "Small16EdgeCases";
        c.p.g = Small16();
        c.p.bad = {{{}, {3, 10}, {3, 127}, {3, 126}}};
        c.logical = Range(0, 120);
        c.p.map = {{0, {0, 0, 0, 0}},
                   {3, {3, 126, 125, 125}},
                   {10, {10, 125, 10, 10}},
                   {118, {118, 118, 118, 118}},
                   {119, {127, 127, 126, 127}}};
        c.n = {0, 2, 3, 3};
        v.push_back(c);
    }
    // One window for the whole image, and a window a block: every last page
    // from the workspace.
    for (uint32_t window : {0u, 1u}) {
        Case c = v.front();
        c.p.name = window == 0 ? "Small16OneWindow" : "Small16WindowPerBlock";
        c.p.window = window;
        v.push_back(c);
    }
    {
        Case c;
        c.p.name = "Build16Selected";
        c.p.g = Build16();
        c.p.bad = {{{4095}, {2, 4000}, {1, 4094, 4095}, {}}};
        c.logical = Range(0, 6);
        c.logical.insert({4013, 4014, 4015});
        c.p.map = {{1, {1, 1, 4092, 1}}, {2, {2, 4094, 2, 2}}, {4015, {4094, 4095, 4093, 4095}}};
        c.n = {2, 2, 5, 0};
        v.push_back(c);
    }
    {
        Case c;
        c.p.name = "Large8Selected";
        c.p.g = Large8();
        c.p.bad = {{{1023}, {2}, {4, 1022, 1023}, {}}};
        c.logical = Range(0, 6);
        c.logical.insert({1001, 1002, 1003});
        c.p.map = {{2, {2, 1022, 2, 2}}, {4, {4, 4, 1020, 4}}, {1003, {1022, 1023, 1021, 1023}}};
        c.n = {2, 1, 5, 0};
        v.push_back(c);
    }
    // An image shorter than the table block: no table block programmed, and
    // the image's last block ends with an erased page, never the page read
    // for an earlier window.
    for (uint32_t window : {4u, 1u}) {
        Case c;
        c.p.name = window == 4 ? "ShortImage" : "ShortImageWindowPerBlock";
        c.p.g = Small16(10);
        c.p.bad = {{{}, {3}, {9}, {127}}};
        c.p.window = window;
        c.logical = Range(0, 10);
        c.p.map = {{3, {3, 126, 3, 3}}, {9, {9, 9, 126, 9}}};
        v.push_back(c);
    }
    Run(v);
}

// A socket that fills its reserve exactly fails, after the walk or before
// it (the last max blocks bad); one below the limit passes.
TEST_F(ReplacementTable, TooManyBadBlocksFailTheSocket) {
    Case c;
    c.p.name = "Limit";
    c.p.g = Small16();
    c.p.bad = {{{}, Range(3, 8), Range(120, 8), Range(3, 7)}};
    c.logical = Range(0, 120);
    c.p.failing = 0x6;
    c.p.texts = {"Number of bad blocks exceeds maximum on dut3", "Number of bad blocks exceeds maximum on dut2"};
    c.n = {0, -1, -1, 7};
    c.p.map = {{3, {3, 126, 3, 126}}};  // a failed socket's table is complete
    Run({c});
    ASSERT_EQ(host.FailReports().size(), 2u);
    for (const sim::FailReport& f : host.FailReports()) {
        EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_READ);
        EXPECT_EQ(f.value, 0u);
        EXPECT_EQ(f.flag, 1u);
    }
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
    EXPECT_EQ(host.FailReports()[1].dutMask, 0x4);
}

// The stops: a workspace read that delivers less than a page (the image's
// first page, or the next block's at a window's end), a table that does not
// fit its buffer on small 8-bit pages, a maximum of 0.
TEST_F(ReplacementTable, StopsWith553) {
    std::vector<PlacementCase> v;
    auto add = [&](const char* name, const Geometry& g, std::function<void(sim::SimHost&)> settings,
                   const char* text) {
        PlacementCase c;
        c.name = name;
        c.g = g;
        c.scheme = kId;
        c.settings = std::move(settings);
        c.error = 553;
        c.errorText = text;
        v.push_back(c);
    };
    const Geometry g = Small16(12);
    add("NextPageBeyondTheHostsImage", g,
        [g](sim::SimHost& h) {
            FillImage(h, g, Range(0, 12));
            h.Image().SetImageSize(g.BlockBytes());
        },
        "ImageBufGet Failed");
    add("EmptyImage", g, [](sim::SimHost& h) { h.Image().SetImageSize(0); }, "ImageBufGet Failed");
    add("FirstPageShort", g, [g](sim::SimHost& h) { h.Image().SetImageSize(g.PageBytes() - 1); },
        "ImageBufGet Failed");
    // 512 + 16-byte pages, 32 pages a block: 8,193 slots need more than the
    // 31 pages of the buffer.
    add("SmallPages8192Blocks", rig::Small8(16, 8192),
        [](sim::SimHost& h) { h.Image().SetPage(0, 0, std::vector<uint8_t>(528, 0x5A)); }, "Bad pBFFI");
    Geometry none = Small16();
    none.blkBadMax = 0;
    add("NoBadBlocksAllowed", none, [none](sim::SimHost& h) { FillImage(h, none, Range(0, 4)); },
        "unexpected number or position of bad blocks see eventlog");
    v.back().failing = 0xF;
    v.back().texts = {"Number of bad blocks exceeds maximum on dut4", "Number of bad blocks exceeds maximum on dut1"};
    RunPlacements(v);
    // The largest 8-bit small-page device whose table fits: 1024 blocks.
    SchemeRig r(host, rig::Small8(16, 1024));
    host.Image().SetPage(0, 0, std::vector<uint8_t>(528, 0x5A));
    const sim::HostError e = Catch([&] { r.Init(kId); });
    EXPECT_EQ(e.code, 0u) << e.text;
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// Every host buffer the scheme takes, failing in turn: 553 with the NAND
// algorithm's text, and nothing left behind.
TEST_F(ReplacementTable, EachAllocationFailingStopsWith553) {
    const Geometry g = Small16(4);
    int failures = 0;
    for (uint32_t n = 1; n <= 8; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        SetUp();
        SchemeRig r(host, g);
        FillImage(host, g, Range(0, 4));
        host.FailNthAlloc(n);
        const sim::HostError e = Catch([&] { r.Init(kId); });
        host.FailNthAlloc(0);
        if (e.code != 0) {
            ++failures;
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, "No enough memory allocated\n");
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
    EXPECT_EQ(failures, 7) << "three page buffers and four tables";
}

// Before the first power-up every block is in place and the table block is
// the last one; a second Initialize keeps the buffers and the tables built
// and reads the first page again.
TEST_F(ReplacementTable, SecondInitializeKeepsItsBuffersAndTables) {
    const Geometry g = Small16(4);
    SchemeRig r(host, g);
    FillImage(host, g, Range(0, 4));
    r.SetBadBlocks(1, {3, 127});
    r.Init(kId);
    auto* s = static_cast<BBMgr_SamMS*>(r.Scheme());
    BadBlockMgr::ulong phys[4];
    s->BlockNumTranslate(3, phys);
    EXPECT_EQ(phys[1], 3u);
    s->BlockNumTranslate(s->TableLogicalBlock(), phys);
    EXPECT_EQ(phys[1], 127u);
    r.PowerUp();
    const size_t buffers = host.LiveBuffers();
    std::vector<uint8_t> changed = PatternPage(g, 9, 9);
    host.Image().SetPage(0, 0, changed);
    r.Init(kId);
    EXPECT_EQ(host.LiveBuffers(), buffers);
    s->BlockNumTranslate(3, phys);
    EXPECT_EQ(phys[1], 125u);
    s->BlockNumTranslate(s->TableLogicalBlock(), phys);
    EXPECT_EQ(phys[1], 126u);
    r.PowerUp();
    ImagePageInfo info = host.MakeWindow(0, 4);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    BadBlockMgr::uchar* ptrs[4] = {};
    s->PageDataGet(s->TableLogicalBlock(), 0, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), ptrs[2]));
    host.ReleaseWindow(info);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// Random bad blocks on every socket: no page programmed twice, nothing into
// a bad block, and the target reads the image back.
TEST_F(ReplacementTable, RandomBadBlocksKeepTheInvariants) {
    std::mt19937 rng(43);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SetUp();
        const Geometry g = Small16();
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) {
            Blocks bad;
            const uint32_t n = rng() % g.blkBadMax;
            while (bad.size() < n) {
                const uint32_t b = 1 + rng() % (g.devBlocks - 1);
                bad.insert(round % 3 == 0 ? std::max<uint32_t>(b, 112) : b);
            }
            r.SetBadBlocks(d, bad);
        }
        FillImage(host, g, Range(0, 120));
        r.SetWindowBlocks(rng() % 5);
        r.Init(kId);
        r.PowerUp();
        r.Program();
        r.Verify();
        for (int d = 0; d < 4; ++d)
            if (!host.DutFailed(d)) CheckDevice(r, host, g, d, Range(0, 120), -1);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

}  // namespace
