// "FlashFX Pro 3.0 with MarvelECC" (0x8E) and "TI X-Loader and FFX3.0"
// (0x8D) through the scheme rig: the FlashFX Pro 3.0 map page with entries
// written one after the other by the walk from the device end, the
// Monahans 6-byte codes in the map page's spare area (0x8E), and the two
// skip-mapped boot images in front of a file-system partition with
// partition-relative, parity-coded entries (0x8D). The map page is read
// with the target's reader (FlashFxReader.h) and every image block of each
// socket is looked for where the map and the skip mapping put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Datalight_v3MVECC.h"
#include "BBMgr_TI_XL_FFX3.h"
#include "FlashFxReader.h"
#include "MonahansEcc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

constexpr uint32_t F = 0xFFFFFFFF, B = 0x7FFFFFFE, M = 0x7FFFFFFF, X = 0x80000000u;

struct Setting {
    const char* name;
    uint32_t value;
};

std::vector<uint8_t> ImagePage(const Geometry& g, uint32_t b, uint32_t p) {
    std::vector<uint8_t> page(g.PageBytes());
    for (uint32_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(b * 9 + p * 5 + i * 7);
    hw::store_be32(page.data(), b * g.pagesPerBlk + p);
    return page;
}

uint32_t OddParity31(uint32_t v) { return fxread::WithOddParity(v, 31); }

// The map as the target's file system expects it after the walk from the
// device end: the map pair below the bad top blocks, then one replacement
// per bad block at or below the reserve start (blocks below fsStart get
// none), bad blocks met on the way passed over.
struct Walk {
    std::vector<uint32_t> entries;
    uint32_t lower = 0;
    std::map<uint32_t, uint32_t> repl;
};
Walk ExpectedWalk(uint32_t N, uint32_t R, uint32_t entries, const std::set<uint32_t>& bad, uint32_t fs,
                  bool partitionEntries) {
    Walk w;
    std::vector<uint32_t> e;
    uint32_t top = N - 1;
    while (true) {
        if (bad.count(top) != 0) {
            e.push_back(B);
            --top;
        } else if (bad.count(top - 1) != 0) {
            e.push_back(B);
            e.push_back(B);
            top -= 2;
        } else {
            break;
        }
    }
    e.push_back(M);
    e.push_back(M);
    w.lower = top - 1;
    uint32_t next = top - 2;  // the next candidate down
    for (uint32_t x : bad) {
        if (x > N - R) break;
        if (x < fs) continue;
        while (bad.count(next) != 0) {
            e.push_back(B);
            --next;
        }
        w.repl[x] = next--;
        if (x < N - R) e.push_back(partitionEntries ? OddParity31(x - fs) : (X | x));
    }
    e.resize(std::max<size_t>(e.size(), entries), F);
    e.resize(entries);
    w.entries = e;
    return w;
}

class FxMonahans : public BbmFixture {
protected:
    void Program(SchemeRig& r, const Geometry& g, uint32_t id, const std::vector<uint32_t>& blocks,
                 const std::array<std::set<uint32_t>, 4>& bad, const std::vector<Setting>& settings) {
        host.SetDefaultSelection(0, false);
        for (const Setting& s : settings) host.SetNumber(s.name, s.value);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        for (uint32_t b : blocks) {
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) host.Image().SetPage(b, p, ImagePage(g, b, p));
            host.BlockRangeSet(1, b, 1);
        }
        host.BlockRangeCommit();
        r.Init(id);
        r.PowerUp();
        r.Program();
        r.Verify();
    }

    // Both map pages of a socket, byte for byte, from the target's side.
    void ExpectMapPages(const SchemeRig& r, const Geometry& g, int d, const Walk& w, uint32_t rbaStart,
                        uint32_t blockCode, uint32_t rbaSize, bool monahansEcc) {
        const uint32_t mainBytes = g.mainWords * g.WordBytes();
        for (int c = 0; c < 2; ++c) {
            const fxread::MapPage m = fxread::ParseMapPage(r.Nand(d).Page(w.lower + c, 0), g);
            ASSERT_TRUE(m.valid) << m.why;
            EXPECT_EQ(m.entries, w.entries);
            EXPECT_EQ(m.marker, c == 0 ? 0x0000 : 0xFFFF);
            auto t = fxread::MapPageBytes(g, rbaStart, blockCode, rbaSize, w.entries, c);
            auto dev = fxread::TargetView(t.data(), g.PageBytes(), g.width == 16);
            if (monahansEcc)
                for (uint32_t k = 0; 512 * k < mainBytes; ++k) {
                    uint8_t e[6];
                    ECC_Monahans_6BYTE(&dev[512 * k], e, static_cast<uint8_t>(g.WordBytes()));
                    for (int i = 0; i < 6; ++i) dev[mainBytes + 40 + 6 * k + (g.width == 16 ? i ^ 1 : i)] = e[i];
                }
            ASSERT_EQ(std::memcmp(r.Nand(d).Page(w.lower + c, 0), dev.data(), dev.size()), 0) << "map copy " << c;
            for (uint32_t p = 1; p < g.pagesPerBlk; ++p) {
                const uint8_t* got = r.Nand(d).Page(w.lower + c, p);
                ASSERT_TRUE(std::all_of(got, got + g.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
            }
        }
    }

    void ExpectBlock(const SchemeRig& r, const Geometry& g, int d, uint32_t img, uint32_t dev) {
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
            const auto want = ImagePage(g, img, p);
            ASSERT_EQ(std::memcmp(r.Nand(d).Page(dev, p), want.data(), want.size()), 0)
                << "image block " << img << " on device block " << dev << " page " << p;
        }
    }
};

// ---- 0x8E ------------------------------------------------------------------------

constexpr uint32_t k8E = 0x8E;

TEST_F(FxMonahans, MarvelWalkEdgeCases) {
    // Large8: N = 1024, R = 24, reserve 1000..1023.
    const Geometry g = rig::Large8();
    struct Case {
        const char* name;
        std::set<uint32_t> bad;
        std::vector<uint32_t> first;  // the first entries
        uint32_t lower;
        std::map<uint32_t, uint32_t> repl;
    };
    const Case cases[] = {
        {"NoBadBlock", {}, {M, M, F}, 1022, {}},
        {"LastBlockBad", {1023}, {B, M, M, F}, 1021, {}},
        {"BelowTopBad", {1022}, {B, B, M, M, F}, 1020, {}},
        {"TwoUserBlocks", {10, 20}, {M, M, X | 10, X | 20, F}, 1022, {{10, 1021}, {20, 1020}}},
        {"BadReserveOnTheWay", {10, 1021}, {M, M, B, X | 10, F}, 1022, {{10, 1020}}},
        // The reserve's first block: a replacement but no entry.
        {"ReserveStartBad", {1000, 1023}, {B, M, M, F}, 1021, {{1000, 1020}}},
        {"TopRun", {5, 1020, 1021, 1023}, {B, B, B, B, M, M, X | 5, F}, 1018, {{5, 1017}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SchemeRig r(host, g);
        Program(r, g, k8E, {0, 5, 10, 20}, {{c.bad, {}, {}, {}}}, {});
        auto* s = static_cast<BBMgrDatalight_v3MVECC*>(r.Scheme());
        EXPECT_EQ(s->m_bmp_blk[0], c.lower);
        const Walk w = ExpectedWalk(1024, 24, 504, c.bad, 0, false);
        EXPECT_EQ(std::vector<uint32_t>(w.entries.begin(), w.entries.begin() + c.first.size()), c.first);
        EXPECT_EQ(w.lower, c.lower);
        EXPECT_EQ(w.repl, c.repl);
        for (const auto& [b, dev] : c.repl) EXPECT_EQ(s->Replacement(0, b), dev);
        ExpectMapPages(r, g, 0, w, 1000, 17, 24, true);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(FxMonahans, MarvelFourSocketsByteForByte) {
    for (const Geometry& g : {rig::BuildGeometry(), rig::Large8()}) {
        SCOPED_TRACE(g.width);
        SetUp();
        const uint32_t N = g.devBlocks, R = N * 24 / 1024;
        const std::array<std::set<uint32_t>, 4> bad = {
            {{}, {3, N - 1}, {1, 2, 7, N - 3, N - 4}, {5, N - 2, N - 6, N - R}}};
        SchemeRig r(host, g);
        const std::vector<uint32_t> blocks = {0, 1, 2, 3, 5, 7, 8, 100, N - R - 1};
        Program(r, g, k8E, blocks, bad, {});
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        uint32_t blockCode = g.mainWords * g.WordBytes() * g.pagesPerBlk == 0x20000 ? 17 : 0;
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            const Walk w = ExpectedWalk(N, R, (g.mainWords * g.WordBytes() - 32) / 4, bad[d], 0, false);
            ExpectMapPages(r, g, d, w, N - R, blockCode, R, true);
            std::set<uint32_t> used = {w.lower, w.lower + 1};
            for (uint32_t b : blocks) {
                const uint32_t dev = w.repl.count(b) != 0 ? w.repl.at(b) : b;
                used.insert(dev);
                ExpectBlock(r, g, d, b, dev);
            }
            EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), used);
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        EXPECT_TRUE(host.FailReports().empty());
        TearDown();
    }
}

TEST_F(FxMonahans, MarvelRefusalsAndFailures) {
    {
        // 512 + 16-byte pages: the codes would lie past the page.
        SchemeRig r(host, rig::Small8(256, 256));
        const auto e = Catch([&] { r.Init(k8E); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "Spare area too small for Monahans ECC");
        r.Teardown();
    }
    TearDown();
    SetUp();
    {
        // More bad blocks than the reserve takes: the socket fails after
        // its walk, which writes no entry past the page.
        const Geometry g = rig::Large8();
        SchemeRig r(host, g);
        std::set<uint32_t> many;
        for (uint32_t b = 100; b < 119; ++b) many.insert(b);
        for (uint32_t b = 1019; b < 1024; ++b) many.insert(b);
        host.SetDefaultSelection(0, false);
        r.SetBadBlocks(1, many);
        r.Init(k8E);
        const size_t from = host.EventLog().size();
        r.PowerUp();
        const auto log = Log(from);
        EXPECT_NE(std::find(log.begin(), log.end(), "Reserved block array too small, need:24 blocks on DUT2 \n"),
                  log.end());
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
        auto* s = static_cast<BBMgrDatalight_v3MVECC*>(r.Scheme());
        // Its pages are still generated.
        EXPECT_EQ(s->m_bmp_page_p[1][0][0], 0xDB);
        r.Teardown();
    }
}

// ---- 0x8D ------------------------------------------------------------------------

constexpr uint32_t k8D = 0x8D;

struct TiLayout {
    uint32_t i1 = 0, i2 = 53, fs = 165, s1 = 52, s2 = 56;
};

// Logical block b < fs on a socket: the skip mapping inside its area.
std::map<uint32_t, uint32_t> ExpectedSkip(const TiLayout& t, const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> m;
    auto run = [&](uint32_t first, uint32_t count, uint32_t from) {
        uint32_t dev = from;
        for (uint32_t b = first; b < first + count; ++b) {
            while (bad.count(dev) != 0) ++dev;
            m[b] = dev++;
        }
    };
    run(0, t.i1, 0);
    run(t.i1, t.s1, t.i1);
    run(t.i2, t.s2, t.i2);
    return m;
}

TEST_F(FxMonahans, TiFourSocketsByteForByte) {
    // Defaults on 2048 blocks: Rf = (2048 - 165) x 3 / 128 = 44, FSU = 1839;
    // the job's limit of bad blocks (20) is the reserve R.
    for (const Geometry& g0 : {rig::Large8(2048, 2048), rig::BuildGeometry()}) {
        SCOPED_TRACE(g0.width);
        SetUp();
        const Geometry g = g0;
        const uint32_t N = g.devBlocks, R = g.blkBadMax, rf = (N - 165) * 3 / 128;
        const TiLayout t;
        // A bad block in each image, one at image 2's start, file-system
        // bad blocks, bad top blocks, a bad reserve block on the way.
        const std::array<std::set<uint32_t>, 4> bad = {
            {{}, {10, 60, 200, N - 1}, {53, 170, 171, N - 4}, {0 + 3, 108, 166, N - 2, N - 5}}};
        std::vector<uint32_t> blocks;
        for (uint32_t b = 0; b < 52; ++b) blocks.push_back(b);
        for (uint32_t b = 53; b < 109; ++b) blocks.push_back(b);
        for (uint32_t b : {165u, 166u, 170u, 171u, 200u, N - R - 1}) blocks.push_back(b);
        SchemeRig r(host, g);
        Program(r, g, k8D, blocks, bad, {});
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        auto* s = static_cast<BBMgr_TI_XL_FFX3*>(r.Scheme());
        EXPECT_EQ(s->FsReserve(), rf);
        EXPECT_EQ(s->m_img1_pad, 1u);
        EXPECT_EQ(s->m_img2_pad, 56u);
        // Padding blocks are out of the range.
        EXPECT_FALSE(host.SocketStateGet(1, 52));
        EXPECT_FALSE(host.SocketStateGet(1, 109));
        EXPECT_FALSE(host.SocketStateGet(1, 164));
        const uint32_t blockCode = (g.mainWords * g.pagesPerBlk) & 0xFFFF;
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            const Walk w = ExpectedWalk(N, R, (g.mainWords * g.WordBytes() - 32) / 4, bad[d], 165, true);
            ExpectMapPages(r, g, d, w, N - 165 - rf, blockCode, rf, false);
            const auto skip = ExpectedSkip(t, bad[d]);
            EXPECT_EQ(s->m_skip_map_p[d][52], 0u);
            EXPECT_EQ(s->m_skip_map_p[d][120], 0u);
            std::set<uint32_t> used = {w.lower, w.lower + 1};
            for (uint32_t b : blocks) {
                uint32_t dev = b;
                if (b < 165)
                    dev = skip.at(b);
                else if (w.repl.count(b) != 0)
                    dev = w.repl.at(b);
                used.insert(dev);
                ExpectBlock(r, g, d, b, dev);
            }
            EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), used);
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        EXPECT_TRUE(host.FailReports().empty());
        TearDown();
    }
}

TEST_F(FxMonahans, TiParityEntriesAndHeader) {
    // Replaced file-system blocks 200 and 201 with the file system at 165.
    const Geometry g = rig::Large8(2048, 2048);
    SchemeRig r(host, g);
    Program(r, g, k8D, {200, 201}, {{{200, 201}, {}, {}, {}}}, {});
    const fxread::MapPage m = fxread::ParseMapPage(r.Nand(0).Page(2046, 0), g);
    ASSERT_TRUE(m.valid) << m.why;
    EXPECT_EQ(std::vector<uint32_t>(m.entries.begin(), m.entries.begin() + 5),
              (std::vector<uint32_t>{M, M, 0x00000023, 0x80000024, F}));
    EXPECT_EQ(m.rbaStart, 1839u);
    EXPECT_EQ(m.rbaSize, 44u);
    // 2048 words x 64 pages: the low 16 bits are 0, stored with the parity bit.
    const auto t = fxread::TargetView(r.Nand(0).Page(2046, 0), 32, false);
    EXPECT_EQ(hw::load_le16(&t[0x0C]), 0x8000);
    r.Teardown();
}

TEST_F(FxMonahans, TiSocketFailures) {
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        std::set<uint32_t> bad;
        const char* line;  // as the event log holds it
    };
    const Case cases[] = {
        // One padding block behind image 1: a second bad block there fails.
        {"TwoInImage1", {}, {10, 20}, "There are too many bad blocks in Image 1 on the device need:1 blocks of paddi"},
        {"Image2Padding", {{"TI Partition: FS Image Start Block", 110}}, {60, 70},
         "There are too many bad blocks in Image 2 on the device need:1 blocks of paddi"},
        // A bad block at image 2's start counts against image 1's padding;
        // without padding behind image 2, image 2 runs onto the file system.
        {"Image2RunsOntoFs", {{"TI Partition: FS Image Start Block", 109}}, {53},
         "There are too many bad blocks in Image 2 on the device need:0 blocks of paddi"},
        // Blocks below image 1 count as image 1's and may not reach it.
        {"BelowImage1", {{"TI Parition: 1st Image Start Block", 2}, {"TI Partition: 1st Image Code Size (blocks)", 50}},
         {1}, "There are too many bad blocks in Image 1 on the device need:1 blocks of paddi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const Geometry g = rig::Large8(2048, 2048);
        SchemeRig r(host, g);
        host.SetDefaultSelection(0, false);
        for (const Setting& s : c.settings) host.SetNumber(s.name, s.value);
        r.SetBadBlocks(2, c.bad);
        r.Init(k8D);
        const size_t from = host.EventLog().size();
        r.PowerUp();
        const auto log = Log(from);
        EXPECT_NE(std::find_if(log.begin(), log.end(),
                               [&](const std::string& l) { return l.rfind(c.line, 0) == 0; }),
                  log.end());
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
        r.Teardown();
        TearDown();
    }
}

TEST_F(FxMonahans, TiRefusals) {
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        uint32_t maxBad;
        const char* text;
    };
    const Case cases[] = {
        {"Image2BeforeImage1", {{"TI Parition: 1st Image Start Block", 60}}, 20, "Image 1 followed by 2 then File System"},
        {"FsBeforeImage2", {{"TI Partition: FS Image Start Block", 53}}, 20, "Image 1 followed by 2 then File System"},
        {"Image1TooLong", {{"TI Partition: 1st Image Code Size (blocks)", 54}}, 20,
         "Image 1 followed by 2 then File System"},
        {"FsBeyondDevice", {{"TI Partition: FS Image Start Block", 2048}}, 20, "Image 1 followed by 2 then File System"},
        {"LimitAboveReserve", {}, 45, "BB: max allowed exceeds FFX reserve of 44 blocks"},
        {"LimitAtReserve", {}, 44, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Geometry g = rig::Large8(2048, 2048);
        g.blkBadMax = c.maxBad;
        for (const Setting& s : c.settings) host.SetNumber(s.name, s.value);
        host.SetDeviceBlocks(g.devBlocks);
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", k8D);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        ASSERT_NE(s, nullptr);
        const auto e = Catch([&] { s->Initialize(); });
        if (*c.text != 0) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, c.text);
        } else {
            EXPECT_EQ(e.code, 0u);
        }
        s->DeleteObj();
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

TEST_F(FxMonahans, TiLogLinesAndDestruction) {
    SchemeRig r(host, rig::Large8(2048, 2048));
    const size_t from = host.EventLog().size();
    r.Init(k8D);
    const auto log = Log(from);
    for (const char* line : {"1st ptn, start at blk #0, total #52 blks\n", "2nd ptn, start at blk #53, total #56 blks\n",
                             "FFX ptn, start at blk #165\n"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    const size_t before = Console().size();
    r.Teardown();
    EXPECT_NE(Console().substr(before).find("BBMgr_TI_XL_FFX3: dtor\n"), std::string::npos);
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

}  // namespace
