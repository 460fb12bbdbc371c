// "Monahans_FX41_MIX" (0xEC) through the scheme rig with the real Monahans
// (0x6C) and FlashFX Pro 4.1 (0xD2) schemes inside, on the 8-bit 2048 +
// 64-byte device of 1024 blocks. The composite only routes, so most checks
// are tables of routes; the devices are read back from the target's side:
// the Monahans relocation table in block 0 for the front area and the
// FlashFX map page (FlashFxReader.h, block numbers shifted by M) for the
// rest, which together recover every selected image block of each socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Datalight_v41.h"
#include "BBMgr_Monahans_FX41_MIX.h"
#include "FlashFxReader.h"
#include "LM_Phapi.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

constexpr uint32_t kId = 0xEC;
constexpr uint32_t kM = 6, kR = 5;  // the front area and the Monahans pool
constexpr uint32_t kNoRepl = 0xFFFF;

std::vector<uint8_t> ImagePage(const Geometry& g, uint32_t b, uint32_t p) {
    std::vector<uint8_t> page(g.PageBytes());
    for (uint32_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(b * 11 + p * 3 + i * 13);
    hw::store_be32(page.data(), b * g.pagesPerBlk + p);
    return page;
}

// The Monahans relocation table as the boot code reads it from the last
// page of block 0 (8-bit bus: 16-bit words, low byte first): 0x524E, the
// count, then (bad block, replacement) pairs.
std::map<uint32_t, uint32_t> ReadRelocationTable(const uint8_t* page, uint32_t pool) {
    auto word = [&](uint32_t at) { return static_cast<uint32_t>(page[at] | page[at + 1] << 8); };
    std::map<uint32_t, uint32_t> t;
    if (word(0) != 0x524E || word(2) > pool) return t;
    for (uint32_t j = 0; j < word(2); ++j) t[word(4 + 4 * j)] = word(6 + 4 * j);
    return t;
}

// What the table must say: each listed block outside the pool goes to the
// r-th unlisted block counted down from the device end, r = the listed
// blocks at most it; pool blocks get none.
std::map<uint32_t, uint32_t> ExpectedRelocation(const Geometry& g, const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> t;
    for (uint32_t b : bad) {
        if (b >= g.devBlocks - kR) {
            t[b] = kNoRepl;
            continue;
        }
        const auto r = static_cast<uint32_t>(std::count_if(bad.begin(), bad.end(), [&](uint32_t x) { return x <= b; }));
        uint32_t seen = 0;
        for (uint32_t x = g.devBlocks; x-- > 0;)
            if (bad.count(x) == 0 && ++seen == r) {
                t[b] = x;
                break;
            }
    }
    return t;
}

// The FlashFX area as a device of its own: blocks M .. N - R - 1.
Geometry FxArea(const Geometry& g) {
    Geometry fx = g;
    fx.devBlocks = g.devBlocks - kR - kM;
    fx.imgBlocks = g.imgBlocks - kR - kM;
    return fx;
}

class MonFx41 : public BbmFixture {
protected:
    void Settings(bool withFront = false) {
        host.SetNumber("MON: Number of Reserved blocks", kR);
        host.SetNumber("Spare area", 1);
        if (withFront) host.SetNumber("MONFX41_MIX: Monahans blocks", kM);
    }
    // Selects and fills the image blocks.
    void Image(const Geometry& g, const std::vector<uint32_t>& blocks) {
        host.SetDefaultSelection(0, false);
        for (uint32_t b : blocks) {
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) host.Image().SetPage(b, p, ImagePage(g, b, p));
            host.BlockRangeSet(1, b, 1);
        }
        host.BlockRangeCommit();
    }
};

// Bad blocks in the front area, in the file-system area, in the Monahans
// pool and next to the FlashFX map blocks (at most R on a socket).
std::array<std::set<uint32_t>, 4> BadSets() { return {{{}, {3, 100}, {50, 1018, 1020}, {2, 1016, 1017}}}; }

TEST_F(MonFx41, RoutesAndDevicesByteForByte) {
    const Geometry g = rig::Large8();
    const uint32_t N = g.devBlocks;
    const Geometry fx = FxArea(g);
    const uint32_t Rfx = fxread::Rba(fx), F = fx.imgBlocks - Rfx + 2, map = F + kM - 2;
    // Block 0 carries the relocation table in its last page; the FlashFX
    // scheme selects its own map pair in its numbering (data blocks F - 2 and
    // F - 1 of the composite).
    const std::vector<uint32_t> blocks = {0, 1, 2, 3, 4, 5, 6, 7, 50, 100, 101, F - 2, F - 1, map - 1};
    SchemeRig r(host, g);
    Settings();
    Image(g, blocks);
    const auto bad = BadSets();
    for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
    void* mark = LM_Phapi::AlignedBufGet(1);
    LM_Phapi::AlignedBufFree(mark);
    const size_t from = host.EventLog().size();
    r.Init(kId);
    auto* s = static_cast<BBMgr_Monahans_FX41_MIX*>(r.Scheme());
    EXPECT_EQ(s->m_mon_blocks, kM);
    EXPECT_EQ(s->m_reserved, kR);
    EXPECT_EQ(s->m_fx_p->m_dev_blocks, N - kR - kM);
    EXPECT_EQ(s->MapBlock(), map);
    EXPECT_EQ(s->NumBlocksProgGet(), map + 2);
    EXPECT_EQ(s->NumBlocksReadGet(), map + 2);
    const auto log = Log(from);
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) {
                               return l.rfind("Monahans Managed Area takes #6 blocks(in the front of the chip) and "
                                              "reserved #5",
                                              0) == 0;
                           }),
              log.end());
    EXPECT_EQ(s->QueryExpOnChipECCState(5), 0);
    EXPECT_EQ(s->QueryExpOnChipECCState(6), 15);
    r.PowerUp();
    // Block 3 reaches the front scheme only, block 100 both (the FlashFX
    // scheme as its block 94).
    EXPECT_TRUE(s->m_mon_p->IsListed(1, 3));
    EXPECT_EQ(s->m_fx_p->Listed(1), 1u);
    EXPECT_TRUE(s->m_mon_p->IsListed(1, 100));
    EXPECT_TRUE(s->m_fx_p->IsListed(1, 94));
    r.Program();
    r.Verify();
    EXPECT_EQ(r.VerifyMismatches(), 0u);

    // The translation routes.
    BadBlockMgr::ulong phys[4];
    s->BlockNumTranslate(3, phys);
    EXPECT_EQ(phys[0], 3u);
    EXPECT_EQ(phys[1], ExpectedRelocation(g, bad[1]).at(3));  // the socket with block 3 bad
    s->BlockNumTranslate(100, phys);
    EXPECT_EQ(phys[0], 100u);
    EXPECT_EQ(phys[1], s->m_fx_p->Replacement(1, 94) + kM);
    EXPECT_GE(phys[1], kM + fx.devBlocks - Rfx);
    EXPECT_EQ(Catch([&] { s->BlockNumTranslate(N - kR, phys); }).text, "BlockNumTranslate() blk over range!");
    // Page routes: error 40 from the composite's count on.
    BadBlockMgr::DATA_MODE_E mode{};
    BadBlockMgr::uchar* ptrs[4] = {};
    ImagePageInfo info{};
    EXPECT_EQ(Catch([&] { s->PageDataGet(map + 2, 0, mode, ptrs, info); }).code, 40u);
    EXPECT_EQ(Catch([&] { s->PageDataGet(N - kR, 0, mode, ptrs, info); }).code, 40u);
    EXPECT_EQ(Catch([&] { s->PageDataGet(1, g.pagesPerBlk, mode, ptrs, info); }).code, 40u);
    // Page 1 of a map block comes from the front scheme's image mapping and
    // page 0 from the FlashFX scheme with the stamp: the devices below show both.

    // Each socket from the target's side.
    const uint32_t mainBytes = 2048;
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const auto table = ReadRelocationTable(r.Nand(d).Page(0, g.pagesPerBlk - 1), kR);
        EXPECT_EQ(table, ExpectedRelocation(g, bad[d]));
        std::set<uint32_t> fxBad;
        for (uint32_t b : bad[d])
            if (b >= kM && b < N - kR) fxBad.insert(b - kM);
        const fxread::Expected want = fxread::ExpectedLayout(fx, fxBad);
        for (int c = 0; c < 2; ++c) {
            const uint32_t blk = kM + want.lower + c;
            const fxread::MapPage m = fxread::ParseMapPage(r.Nand(d).Page(blk, 0), g);
            ASSERT_TRUE(m.valid) << m.why;
            auto t = fxread::MapPageBytes(fx, fx.devBlocks - Rfx, fxread::BlockCode(fx), Rfx, want.entries, c);
            fxread::ApplyFx41Spare(t, mainBytes, 64, false, {});
            const uint8_t stamp[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
            std::memcpy(&t[mainBytes], stamp, 8);
            ASSERT_EQ(std::memcmp(r.Nand(d).Page(blk, 0), t.data(), t.size()), 0) << "map copy " << c;
            // The other pages: the image pages of the composite's map block.
            for (uint32_t p = 1; p < g.pagesPerBlk; ++p) {
                const auto img = host.Image().Page((map + c) * g.pagesPerBlk + p);
                ASSERT_EQ(std::memcmp(r.Nand(d).Page(blk, p), img.data(), img.size()), 0) << "map block page " << p;
            }
        }
        std::set<uint32_t> used = {kM + want.lower, kM + want.lower + 1};
        for (uint32_t b : blocks) {
            uint32_t dev = b;
            if (b < kM) {
                if (table.count(b) != 0) dev = table.at(b);
            } else if (want.repl.count(b - kM) != 0) {
                dev = kM + want.repl.at(b - kM);
            }
            used.insert(dev);
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                if (b == 0 && p + 1 == g.pagesPerBlk) continue;  // the table page
                const auto img = ImagePage(g, b, p);
                ASSERT_EQ(std::memcmp(r.Nand(d).Page(dev, p), img.data(), img.size()), 0)
                    << "image block " << b << " page " << p << " on device block " << dev;
            }
        }
        for (uint32_t b : r.Nand(d).ProgrammedBlocks()) EXPECT_EQ(used.count(b), 1u) << "block " << b;
    }
    const size_t before = Console().size();
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
    EXPECT_TRUE(host.FailReports().empty());
    const std::string tail = Console().substr(before);
    const size_t a = tail.find("BBMgr_Monahans_FX41_MIX: dtor\n"), b = tail.find("BBMgrDatalight_v41 Destruct()\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_NE(tail.find("BBMgr_Monahans: dtor\n"), std::string::npos);
    EXPECT_EQ(host.LiveBuffers(), 0u);
    // The pool back at its mark.
    void* after = LM_Phapi::AlignedBufGet(1);
    EXPECT_EQ(after, mark);
    LM_Phapi::AlignedBufFree(after);
}

TEST_F(MonFx41, Refusals) {
    struct Case {
        const char* name;
        Geometry g;
        std::function<void(sim::SimHost&)> settings;
        const char* text;
        const char* file;
    };
    const Case cases[] = {
        {"SmallPages", rig::Small8(), nullptr, "Only 2048 page devices supportted by this BBM now",
         "BBMgr_Monahans_FX41_MIX"},
        {"ImageBelowFrontAndPool", rig::Large8(10, 1024), nullptr, "Image blks exceed device blks", "BBMgr_Datalight_v3"},
        {"NoPoolSetting", rig::Large8(), [](sim::SimHost& h) { h.Remove("MON: Number of Reserved blocks"); },
         "Missed Special Feature 'MON: Number of Reserved blocks'", nullptr},
        {"ThisBuildsDevice", rig::BuildGeometry(), nullptr, "Only Large page devices supportted by this BBM now",
         nullptr},
        {"NoFrontArea", rig::Large8(), [](sim::SimHost& h) { h.SetNumber("MONFX41_MIX: Monahans blocks", 0); },
         "the value of 'MONFX41_MIX: Monahans blocks' is over range!", "BBMgr_Monahans_FX41_MIX"},
        {"FrontAndPoolFillTheDevice", rig::Large8(),
         [](sim::SimHost& h) { h.SetNumber("MONFX41_MIX: Monahans blocks", 1019); },
         "the value of 'MONFX41_MIX: Monahans blocks' is over range!", "BBMgr_Monahans_FX41_MIX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Settings();
        if (c.settings) c.settings(host);
        host.SetDeviceBlocks(c.g.devBlocks);
        params = c.g.Params(&host);
        host.SetNumber("Bad block handling type", kId);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        ASSERT_NE(s, nullptr);
        const auto e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
        if (c.file != nullptr) {
            EXPECT_EQ(e.file, c.file);
        }
        s->DeleteObj();
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

TEST_F(MonFx41, MemberConstructAndTheFrontSetting) {
    auto* s = Make<BBMgr_Monahans_FX41_MIX>(rig::Large8());
    BadBlockMgr::BB_SCHEME_PARAMS p = params;
    const auto e = Catch([&] { s->Construct(&p, 0x7); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Unsupported  ID=0x 7");
    s->DeleteObj();
    // The front setting given: its value and the pool of the Monahans setting.
    Settings(true);
    host.SetNumber("MONFX41_MIX: Monahans blocks", 8);
    SchemeRig r(host, rig::Large8());
    host.SetDefaultSelection(0, false);
    r.Init(kId);
    auto* c = static_cast<BBMgr_Monahans_FX41_MIX*>(r.Scheme());
    EXPECT_EQ(c->m_mon_blocks, 8u);
    EXPECT_EQ(c->m_fx_p->m_dev_blocks, 1024u - 5 - 8);
    EXPECT_EQ(c->QueryExpOnChipECCState(7), 0);
    EXPECT_EQ(c->QueryExpOnChipECCState(8), 15);
    r.Teardown();
}

}  // namespace
