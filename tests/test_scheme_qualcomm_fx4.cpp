// "Qualcomm V2.1 FlashFXPro 4" (0x117) through the scheme rig: the real
// Qualcomm v2.1 scheme below the last partition's start and the real
// FlashFX Pro 4.1 scheme above it. The target side follows the Qualcomm
// partition below the FlashFX start and the FlashFX map page (the reader of
// FlashFxReader.h, block numbers shifted by the start) above it, and every
// selected image block of each socket is found there, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Datalight_v41.h"
#include "BBMgr_QualcommMPF_21_FX4.h"
#include "DevParms.h"
#include "FlashAlg.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "SimFixture.h"
#include "FlashFxReader.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

constexpr uint32_t kId = 0x117;
constexpr uint32_t kFxStart = 1024;
constexpr uint32_t kQmpLength = 20;  // partition 0's data blocks

void Settings(sim::SimHost& host, const Geometry& g, uint32_t offsetBlocks) {
    host.SetNumber("QMP Max Partitions", 2);
    host.SetNumber("QMP Data Offset", offsetBlocks * g.pagesPerBlk * (g.mainWords + g.spareWords));
    host.SetNumber("QMP Partition 0 Start", 0);
    host.SetNumber("QMP Partition 0 End", kFxStart - 1);
    host.SetNumber("QMP Partition 0 Length", kQmpLength);
    host.SetNumber("QMP Partition 1 Start", kFxStart);
    host.SetNumber("QMP Partition 1 End", g.devBlocks - 1);
    // The last partition's data: the FlashFX user blocks (its area less the
    // FlashFX reserve), so that the Qualcomm scheme keeps them selected.
    const uint32_t fxBlocks = g.devBlocks - kFxStart;
    host.SetNumber("QMP Partition 1 Length", fxBlocks - fxBlocks * 24 / 1024);
}

std::vector<uint8_t> ImagePage(const Geometry& g, uint32_t b, uint32_t p) {
    std::vector<uint8_t> page(g.PageBytes());
    for (uint32_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(b * 3 + p * 7 + i * 5);
    hw::store_be32(page.data(), b * g.pagesPerBlk + p);
    return page;
}

// The image blocks the test programs: partition 0's data, FlashFX user
// blocks at the start, around block 1500 and at the end of its area.
std::vector<uint32_t> Selected(uint32_t d, uint32_t mapBlock) {
    std::vector<uint32_t> v;
    for (uint32_t b = d; b < d + kQmpLength; ++b) v.push_back(b);
    for (uint32_t b : {kFxStart + d, kFxStart + d + 1, 1500u + d, 1501u + d, 2000u + d, mapBlock - 1})
        v.push_back(b);
    return v;
}

class Fx4Composite : public BbmFixture {
protected:
    struct Run {
        uint32_t M = 0;
        std::vector<uint32_t> selected;
    };

    Run Start(SchemeRig& r, const Geometry& g, uint32_t d, const std::array<std::set<uint32_t>, 4>& bad,
              bool blankTail = true) {
        Settings(host, g, d);
        host.SetDefaultSelection(0, false);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        // FlashFX sees N - 1024 blocks: reserve R' = (N - 1024) x 24 / 1024, M = N - R'.
        const uint32_t fxBlocks = g.devBlocks - kFxStart, M = kFxStart + fxBlocks - fxBlocks * 24 / 1024;
        Run run{M, Selected(d, M)};
        // The FlashFX scheme selects its own map pair in its numbering:
        // composite blocks M - 1024 and M - 1023, FlashFX user blocks there.
        run.selected.push_back(M - kFxStart);
        run.selected.push_back(M - kFxStart + 1);
        for (uint32_t b : run.selected)
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) host.Image().SetPage(b, p, ImagePage(g, b, p));
        if (!blankTail)
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) host.Image().SetPage(M + d - 1, p, ImagePage(g, M, p));
        for (uint32_t b : run.selected)
            if (b != M - kFxStart && b != M - kFxStart + 1) host.BlockRangeSet(1, b, 1);
        host.BlockRangeCommit();
        r.Init(kId);
        return run;
    }

    // Socket s's device as the target reads it.
    void ExpectDevice(const SchemeRig& r, const Geometry& g, uint32_t d, const Run& run, int s,
                      const std::set<uint32_t>& bad) {
        SCOPED_TRACE("DUT" + std::to_string(s));
        // The FlashFX part is a device of its own from block 1024.
        Geometry fx = g;
        fx.devBlocks = g.devBlocks - kFxStart;
        fx.imgBlocks = g.imgBlocks - kFxStart;
        std::set<uint32_t> fxBad;
        for (uint32_t b : bad)
            if (b >= kFxStart) fxBad.insert(b - kFxStart);
        const fxread::Expected want = fxread::ExpectedLayout(fx, fxBad);
        const uint32_t mainBytes = g.mainWords * g.WordBytes();
        for (int c = 0; c < 2; ++c) {
            const uint32_t blk = kFxStart + want.lower + c;
            const fxread::MapPage m = fxread::ParseMapPage(r.Nand(s).Page(blk, 0), g);
            ASSERT_TRUE(m.valid) << m.why;
            auto t = fxread::MapPageBytes(fx, fx.devBlocks - fxread::Rba(fx), fxread::BlockCode(fx), fxread::Rba(fx),
                                          want.entries, c);
            fxread::ApplyFx41Spare(t, mainBytes, g.PageBytes() - mainBytes, g.width == 16, {});
            auto dev = fxread::TargetView(t.data(), g.PageBytes(), g.width == 16);
            // The composite's stamp over spare bytes 0 to 7 of the bus order.
            const uint8_t stamp[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
            std::memcpy(&dev[mainBytes], stamp, 8);
            ASSERT_EQ(std::memcmp(r.Nand(s).Page(blk, 0), dev.data(), dev.size()), 0) << "map copy " << c;
            // The other pages of the map blocks: the image pages of the composite's block.
            for (uint32_t p = 1; p < g.pagesPerBlk; ++p) {
                const auto img = host.Image().Page((run.M + c) * g.pagesPerBlk + p);
                ASSERT_EQ(std::memcmp(r.Nand(s).Page(blk, p), img.data(), img.size()), 0) << "map block page " << p;
            }
        }
        std::set<uint32_t> used = {kFxStart + want.lower, kFxStart + want.lower + 1};
        // Partition 0: its data from device block 0 upwards over the good blocks.
        uint32_t next = 0;
        for (uint32_t b : run.selected) {
            uint32_t devBlk;
            if (b < kFxStart + d) {
                while (bad.count(next) != 0) ++next;
                devBlk = next++;
            } else {
                const uint32_t f = b - d - kFxStart;
                devBlk = kFxStart + (want.repl.count(f) != 0 ? want.repl.at(f) : f);
            }
            used.insert(devBlk);
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                const auto img = host.Image().Page(b * g.pagesPerBlk + p);
                ASSERT_EQ(std::memcmp(r.Nand(s).Page(devBlk, p), img.data(), img.size()), 0)
                    << "image block " << b << " page " << p;
            }
        }
        EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), used);
    }
};

std::array<std::set<uint32_t>, 4> BadSets() {
    // Bad blocks on both sides of the FlashFX start, top blocks, block 1500.
    // (Block 0 of either scheme must be good: 1 and 1025 stand next to them.)
    return {{{}, {3, 1500, 4095}, {1023, 1025, 1501, 4094, 4093}, {1, 7, 2000, 4095, 4090}}};
}

TEST_F(Fx4Composite, FourSocketsByteForByte) {
    for (const Geometry& g : {rig::BuildGeometry(), rig::Large8(4096, 4096)}) {
        for (uint32_t d : {0u, 2u}) {
            SCOPED_TRACE(std::to_string(g.width) + "-bit, offset " + std::to_string(d));
            SetUp();
            SchemeRig r(host, g);
            const auto bad = BadSets();
            const Run run = Start(r, g, d, bad);
            auto* s = static_cast<BBMgr_QualcommMPF_21_FX4*>(r.Scheme());
            EXPECT_EQ(s->MapBlock(), run.M);
            EXPECT_EQ(s->NumBlocksProgGet(), run.M + 2);
            EXPECT_EQ(s->NumBlocksReadGet(), run.M + 2);
            EXPECT_EQ(s->m_data_offset_blks, d);
            r.PowerUp();
            r.Program();
            r.Verify();
            EXPECT_EQ(r.VerifyMismatches(), 0u);
            for (int k = 0; k < 4; ++k) ExpectDevice(r, g, d, run, k, bad[k]);
            // The FlashFX scheme sees block 1500 as its 476 and replaces it there.
            BadBlockMgr::ulong phys[4];
            s->BlockNumTranslate(1500 + d, phys);
            EXPECT_EQ(phys[0], 1500u);
            EXPECT_NE(phys[1], 1500u);
            EXPECT_GE(phys[1], run.M);
            auto* fx = static_cast<BBMgrDatalight_v41*>(s->m_fx_p);
            EXPECT_EQ(fx->m_dev_blocks, g.devBlocks - kFxStart);
            EXPECT_EQ(fx->Replacement(1, 476) + kFxStart, phys[1]);
            EXPECT_EQ(Catch([&] { s->BlockNumTranslate(g.devBlocks, phys); }).text,
                      "BlockNumTranslate() blk over range!");
            EXPECT_EQ(Catch([&] {
                          BadBlockMgr::DATA_MODE_E mode{};
                          BadBlockMgr::uchar* ptrs[4] = {};
                          ImagePageInfo info{};
                          s->PageDataGet(run.M + 2, 0, mode, ptrs, info);
                      }).code,
                      40u);
            EXPECT_EQ(s->QueryExpOnChipECCState(4000), 0);
            // The final selection: the selected blocks, both map blocks in
            // composite numbers and the FlashFX scheme's own pair in its
            // numbering (blocks of the composite's data area).
            EXPECT_TRUE(host.SocketStateGet(1, run.M));
            EXPECT_TRUE(host.SocketStateGet(1, run.M + 1));
            const uint32_t fxUser = run.M - kFxStart;
            EXPECT_TRUE(host.SocketStateGet(1, fxUser));
            EXPECT_TRUE(host.SocketStateGet(1, fxUser + 1));
            r.Teardown();
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            EXPECT_TRUE(host.FailReports().empty());
            TearDown();
        }
    }
}

TEST_F(Fx4Composite, FourThousandBlockExample) {
    SchemeRig r(host, rig::BuildGeometry());
    Settings(host, rig::BuildGeometry(), 0);
    host.SetDefaultSelection(0, false);
    const size_t from = host.EventLog().size();
    r.Init(kId);
    auto* s = static_cast<BBMgr_QualcommMPF_21_FX4*>(r.Scheme());
    EXPECT_EQ(s->m_fx_p->m_blk_bad_max, 72u);
    EXPECT_EQ(s->MapBlock(), 4024u);
    EXPECT_EQ(s->NumBlocksProgGet(), 4026u);
    const auto log = Log(from);
    EXPECT_NE(std::find(log.begin(), log.end(), "m_FXstartBlock= #1024 \n"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Bad blocking scheme = Qualcomm Multiple Partition v2.1"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Bad blocking scheme = Datalight FlashFX Pro 4.1"), log.end());
    const size_t before = Console().size();
    r.Teardown();
    const std::string tail = Console().substr(before);
    const size_t a = tail.find("BBMgr_QualcommMPF_21_FX4: dtor\n"), b = tail.find("BBMgrDatalight_v41 Destruct()\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

TEST_F(Fx4Composite, Refusals) {
    struct Case {
        const char* name;
        Geometry g;
        uint32_t d;
        bool blankTail;
        std::function<void(sim::SimHost&)> change;
        const char* text;
    };
    const Case cases[] = {
        {"SmallPages", rig::Small8(4096, 4096), 0, true, nullptr, "Only 2048 page devices supportted by this BBM now"},
        {"NoOffset", rig::BuildGeometry(), 0, true, [](sim::SimHost& h) { h.Remove("QMP Data Offset"); },
         "Missing parameter: QMP Data Offset"},
        {"NoLastStart", rig::BuildGeometry(), 0, true,
         [](sim::SimHost& h) { h.Remove("QMP Partition 1 Start"); }, "Missing parameter: QMP Partition 1 Start"},
        {"StartBeyondDevice", rig::BuildGeometry(), 0, true,
         [](sim::SimHost& h) { h.SetNumber("QMP Partition 1 Start", 4096); },
         "FlashFX start block beyond the device or the image"},
        {"OffsetTailNotBlank", rig::BuildGeometry(), 2, false, nullptr,
         "Image blocks 4024 to 4025 must be empty with this QMP Data Offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Settings(host, c.g, c.d);
        if (c.change) c.change(host);
        if (!c.blankTail)
            for (uint32_t p = 0; p < c.g.pagesPerBlk; ++p) host.Image().SetPage(4025, p, ImagePage(c.g, 9, p));
        host.SetDeviceBlocks(c.g.devBlocks);
        params = c.g.Params(&host);
        host.SetNumber("Bad block handling type", kId);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        ASSERT_NE(s, nullptr);
        const auto e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
        s->DeleteObj();
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

TEST_F(Fx4Composite, SubSchemeBuilderErrors) {
    auto* s = Make<BBMgr_QualcommMPF_21_FX4>(rig::BuildGeometry());
    BadBlockMgr::BB_SCHEME_PARAMS p = params;
    const auto e = Catch([&] { s->Construct(&p, 0x7); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Unsupported  ID=0x 7");
    BadBlockMgr* built = s->Construct(&p, 0xD2);
    ASSERT_NE(dynamic_cast<BBMgrDatalight_v41*>(built), nullptr);
    built->DeleteObj();
    s->DeleteObj();
}

class Fx4Pool : public simtest::SimFixture {};

// The algorithm, the controller driver, the composite and both schemes it
// builds share the aligned pool; everything goes back to where it began.
TEST_F(Fx4Pool, AllObjectsFitThePoolTogether) {
    KVAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    theLM_Phapi.LMRegisterAPI(&host);
    NANDHardwareAPI* drv = NANDHardwareAPI::CreateObj();
    ASSERT_NE(drv, nullptr);
    void* mark = LM_Phapi::AlignedBufGet(1);
    LM_Phapi::AlignedBufFree(mark);

    const Geometry g = rig::BuildGeometry();
    Settings(host, g, 0);
    host.SetNumber("Bad block handling type", kId);
    BadBlockMgr::BB_SCHEME_PARAMS params = g.Params(&host);
    BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
    ASSERT_NE(s, nullptr);
    try {
        s->Initialize();
    } catch (const sim::HostError& e) {
        FAIL() << e.code << ": " << e.text;
    }
    auto* c = static_cast<BBMgr_QualcommMPF_21_FX4*>(s);
    EXPECT_NE(c->m_qmp_p, nullptr);
    EXPECT_NE(c->m_fx_p, nullptr);
    s->DeleteObj();
    void* after = LM_Phapi::AlignedBufGet(1);
    EXPECT_EQ(after, mark);
    LM_Phapi::AlignedBufFree(after);
    drv->DeleteObj();
    KVAlgorithm::AlgorithmDestruct(alg);
}

}  // namespace
