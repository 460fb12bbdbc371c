// The skip variants through the scheme rig: the MLC schemes that leave pages
// erased (0x62, 0x8A, 0x8B, 0xB0, 0xBA), the plain registrations (0x17,
// 0x96, 0xB5, 0xC0, 0xFB, 0x116), the private area (0x6B), block 0 only
// (0xD1) and the fixed block 0 (0xFE).
//
// The placement is checked by a target-side decoder written here from the
// on-flash rule alone: image block b is the b-th good device block of each
// socket (for 0xFE image block 0 is device block 0, bad or not), the pages a
// scheme leaves out read 0xFF, every other page equals the image, and no
// other device page was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "BBMgr_Skip.h"
#include "BBMgr_SkipVariants.h"
#include "BBMgr_Skip_MLC.h"
#include "SchemeRig.h"
#include "SpecialBBMarkBuild.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

using Bad4 = std::array<std::set<uint32_t>, 4>;
using PageSet = std::set<std::pair<uint32_t, uint32_t>>;  // (image block, page)

constexpr uint32_t kOpProgram = 3;
constexpr uint32_t kOpProgramAndVerify = 10;

// ---- Geometries ---------------------------------------------------------------

Geometry Build16(uint32_t img = 12) {
    Geometry g = rig::BuildGeometry();
    g.imgBlocks = img;
    return g;
}
// The large-page 8-bit device (2048 + 64 bytes, 1024 blocks, 20 allowed).
Geometry Large8(uint32_t img = 12) { return rig::Large8(img); }
// The same with 128 pages per block.
Geometry Mlc128(uint32_t img = 6) { return rig::Large8(img, 1024, 128); }

// ---- The target's view ----------------------------------------------------------

// The k-th good block (from 0) of a device with these bad blocks.
uint32_t GoodBlock(const std::set<uint32_t>& bad, uint32_t k) {
    for (uint32_t b = 0;; ++b) {
        if (bad.count(b) != 0) continue;
        if (k-- == 0) return b;
    }
}

// Where the target looks for image block b.
uint32_t TargetBlock(uint32_t scheme, const std::set<uint32_t>& bad, uint32_t b) {
    if (scheme == 0xFE && b == 0) return 0;
    return GoodBlock(bad, b);
}

// Pages of image block 0 that the fixed-page MLC schemes leave erased, as
// their targets expect them.
PageSet FixedErased(uint32_t scheme, uint32_t pagesPerBlk) {
    std::vector<uint32_t> pages;
    if (scheme == 0x62) pages = {2, 3, 4, 5, 126, 127};
    if (scheme == 0x8A || scheme == 0xB0 || scheme == 0xBA) pages = {4, 5, 6, 7, 8, 9, 126, 127};
    PageSet s;
    for (uint32_t p : pages)
        if (p < pagesPerBlk) s.insert({0, p});
    return s;
}

// ---- Image shapes --------------------------------------------------------------

std::vector<uint8_t> Erased(const Geometry& g) { return std::vector<uint8_t>(g.PageBytes(), 0xFF); }

// The image pattern with: two all-0xFF pages, one page that differs from
// 0xFF only in its last spare byte, and one whose first half (the main and
// spare words of a 16-bit page, counted as bytes) is 0xFF with data behind.
struct ErasedShapes {
    PageSet allErased;
    PageSet almost;
};
ErasedShapes PlantErasedShapes(sim::SimHost& host, const Geometry& g) {
    ErasedShapes s;
    s.allErased = {{0, 7}, {1, 5}};
    s.almost = {{0, 8}, {2, 3}};
    for (auto [b, p] : s.allErased) host.Image().SetPage(b, p, Erased(g));
    std::vector<uint8_t> lastByte = Erased(g);
    lastByte.back() = 0xFE;
    host.Image().SetPage(0, 8, lastByte);
    std::vector<uint8_t> tail = Erased(g);
    for (uint32_t i = g.mainWords + g.spareWords; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 3);
    tail.back() = 0x00;
    host.Image().SetPage(2, 3, tail);
    return s;
}

// ---- The table ---------------------------------------------------------------------

struct Case {
    const char* name = nullptr;
    uint32_t scheme = 0;
    Geometry g;
    Bad4 bad;
    // Settings on the host before Init.
    std::function<void(sim::SimHost&)> settings;
    uint32_t programOp = kOpProgramAndVerify;  // the host's operation while the rig programs
    bool erasedShapes = false;                 // PlantErasedShapes into the image
    int failAnswer = -1;                       // -1: the real host; else the scripted answer
    // Expected.
    uint32_t progBlocks = 0;          // NumBlocksProgGet
    bool block0Only = false;          // only image block 0 is in the host's range
    std::vector<uint8_t> failMasks;   // SocketFailStatusSet masks, in order
    std::vector<std::string> log;     // event-log lines, in order (among others)
    const char* dtor = nullptr;       // the class's destructor line
    const char* initError = nullptr;  // Init stops with 553 and this text
};

std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

Case Row(const char* name, uint32_t scheme, const Geometry& g, const Bad4& bad,
         std::function<void(sim::SimHost&)> settings) {
    Case c;
    c.name = name;
    c.scheme = scheme;
    c.g = g;
    c.bad = bad;
    c.settings = std::move(settings);
    return c;
}

void NoSettings(sim::SimHost&) {}

const Bad4 kMixed16 = {{{}, {1, 7}, {2, 3}, {5, 6, 9, 4000}}};
const Bad4 kMixed8 = {{{3}, {}, {1, 2, 10}, {1023, 4}}};
const Bad4 kMixed128 = {{{1}, {}, {2, 3}, {1000}}};
const Bad4& MixedFor(const Geometry& g) { return g.pagesPerBlk == 128 ? kMixed128 : g.width == 8 ? kMixed8 : kMixed16; }

std::vector<Case> Cases() {
    std::vector<Case> v;
    struct Plain {
        uint32_t id;
        const char* name;
        const char* dtor;
    };
    // The fixed-page MLC schemes and the plain registrations, on all three
    // geometries.
    const Plain plain[] = {
        {0x62, "Mlc", "BBMgr_Skip_MLC: dtor\n"},
        {0x8A, "Mlc2", "BBMgr_Skip_MLC2: dtor\n"},
        {0xB0, "Mlc4", "BBMgr_Skip_MLC4: dtor\n"},
        {0xBA, "Mlc5", "BBMgr_Skip_MLC5: dtor\n"},
        {0x17, "Marrick", "BBMgr_Marrick_Nav_Skip: dtor\n"},
        {0xB5, "AtmelLargepage", "BBMgr_Skip: dtor\n"},
        {0xC0, "Monahans", "BBMgr_Skip_Monahans_ECC: dtor\n"},
        {0xFB, "Bch24Ec", "BBMgr_Skip_BCH24EC: dtor\n"},
        {0x116, "ThreeByteEcc", "BBMgr_Skip: dtor\n"},
    };
    for (const Plain& p : plain) {
        v.push_back(Row(p.name, p.id, Build16(), kMixed16, NoSettings));
        v.back().progBlocks = 12;
        v.back().dtor = p.dtor;
        v.push_back(Row(p.name, p.id, Large8(), kMixed8, NoSettings));
        v.back().progBlocks = 12;
        v.back().dtor = p.dtor;
        v.push_back(Row(p.name, p.id, Mlc128(), kMixed128, NoSettings));
        v.back().progBlocks = 6;
        v.back().dtor = p.dtor;
    }
    // A socket whose block 0 is bad: the base check fails it, a scripted
    // host leaves it on, and image block 0 lands in its block 1, with the
    // same pages left erased there.
    for (uint32_t id : {0x62u, 0x8Au}) {
        Case c = Row(id == 0x62 ? "MlcBlock0Bad" : "Mlc2Block0Bad", id, Mlc128(), {{{}, {0}, {}, {0, 1}}}, NoSettings);
        c.failAnswer = 1;
        c.progBlocks = 6;
        c.failMasks = {0x2, 0x8};
        c.log = {"Block 0 is bad on Skt3", "Block 0 is bad on Skt1"};
        c.dtor = id == 0x62 ? "BBMgr_Skip_MLC: dtor\n" : "BBMgr_Skip_MLC2: dtor\n";
        v.push_back(c);
    }
    // MLC3: erased pages left out under the program operation only.
    for (uint32_t op : {kOpProgram, kOpProgramAndVerify}) {
        for (const Geometry& g : {Build16(), Large8(), Mlc128()}) {
            Case c = Row(op == kOpProgram ? "Mlc3Program" : "Mlc3OtherOperation", 0x8B, g, MixedFor(g), NoSettings);
            c.programOp = op;
            c.erasedShapes = true;
            c.progBlocks = g.imgBlocks;
            c.dtor = "BBMgr_Skip_MLC3: dtor\n";
            v.push_back(c);
        }
    }
    // Dunmere: its descriptor on 8 bits; a 16-bit device stops the job.
    {
        Case c = Row("Dunmere", 0x96, Large8(), kMixed8, NoSettings);
        c.progBlocks = 12;
        c.dtor = "BBMgr_Dunmere_Nav_Skip: dtor\n";
        v.push_back(c);
        Case w = Row("DunmereOn16Bits", 0x96, Build16(), kMixed16, NoSettings);
        w.initError = "device data width specified niether 16 nor 8!?";
        w.dtor = "BBMgr_Dunmere_Nav_Skip: dtor\n";
        v.push_back(w);
    }
    // The private area: at most P image blocks.
    for (const Geometry& g : {Build16(), Large8(), Mlc128()}) {
        Case c = Row("PrivateArea", 0x6B, g, MixedFor(g), [](sim::SimHost& h) { h.SetNumber("Blocks of Private Area", 4); });
        c.progBlocks = 4;
        c.dtor = "BBMgr_Skip_PRA: dtor\n";
        v.push_back(c);
    }
    // Block 0 only: the host's range holds block 0 (and the last block).
    for (const Geometry& g : {Build16(), Large8(), Mlc128()}) {
        Case c = Row("Block0Only", 0xD1, g, MixedFor(g), NoSettings);
        c.progBlocks = g.imgBlocks;
        c.block0Only = true;
        c.dtor = "BBMgr_Block0OnlyType: dtor\n";
        v.push_back(c);
    }
    // Fixed block 0: written on every socket, a bad block 0 failing none.
    for (const Geometry& g : {Build16(), Large8(), Mlc128()}) {
        Case c = Row("CheckImageEcc", 0xFE, g, {{{0}, {}, {0, 1, 2}, {1, 3}}}, NoSettings);
        c.progBlocks = g.imgBlocks;
        c.dtor = "BBMgr_Skip_with_Check_image_ECC: dtor\n";
        v.push_back(c);
    }
    return v;
}

class SkipVariants : public BbmFixture, public ::testing::WithParamInterface<Case> {};
class SkipVariantCases : public BbmFixture {};

TEST_P(SkipVariants, PlacementPagesAndReports) {
    const Case& c = GetParam();
    SchemeRig r(host, c.g);
    c.settings(host);
    if (c.failAnswer >= 0) host.SetFailAnswer(c.failAnswer);
    for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
    r.FillImagePattern();
    ErasedShapes shapes;
    if (c.erasedShapes) shapes = PlantErasedShapes(host, c.g);
    // The user data fills the blocks programmed (a larger image does not fit: error 41).
    host.SetStringItem(sim::kItemImageSize, std::to_string(uint64_t{c.progBlocks} * c.g.BlockBytes()));

    if (c.initError != nullptr) {
        const size_t allocs = host.AllocCount();
        auto e = Catch([&] { r.Init(c.scheme); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.initError);
        EXPECT_EQ(host.AllocCount(), allocs) << "no descriptor is taken for a device it cannot describe";
        r.Teardown();
        EXPECT_NE(Console().find(c.dtor), std::string::npos);
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        return;
    }

    r.Init(c.scheme);
    EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), c.progBlocks);
    EXPECT_EQ(r.Scheme()->NumBlocksReadGet(), c.progBlocks);
    r.PowerUp();
    host.SetCurrentOperation(c.programOp);
    r.Program();
    host.SetCurrentOperation(kOpProgramAndVerify);
    r.Verify();
    EXPECT_EQ(r.VerifyMismatches(), 0u);

    // The pages left out.
    PageSet erased = FixedErased(c.scheme, c.g.pagesPerBlk);
    if (c.scheme == 0x8B && c.programOp == kOpProgram) erased = shapes.allErased;

    const uint32_t imgProgrammed = c.block0Only ? 1 : c.progBlocks;
    EXPECT_EQ(r.BlocksProgrammed(), imgProgrammed);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        std::set<uint32_t> used;
        for (uint32_t b = 0; b < imgProgrammed; ++b) {
            const uint32_t dev = TargetBlock(c.scheme, c.bad[d], b);
            used.insert(dev);
            EXPECT_EQ(r.BlockMap()[b][d], dev) << "image block " << b;
            for (uint32_t p = 0; p < c.g.pagesPerBlk; ++p) {
                const uint8_t* got = r.Nand(d).Page(dev, p);
                ASSERT_NE(got, nullptr);
                const bool left = erased.count({b, p}) != 0;
                const std::vector<uint8_t> want = left ? Erased(c.g) : host.Image().Page(b * c.g.pagesPerBlk + p);
                ASSERT_EQ(std::memcmp(got, want.data(), want.size()), 0) << "block " << b << " page " << p;
                EXPECT_EQ(r.Nand(d).Programs(dev, p), left ? 0u : 1u) << "block " << b << " page " << p;
            }
        }
        EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), used);
    }
    // The pages that are not all 0xFF are programmed, whatever the operation.
    for (auto [b, p] : shapes.almost) EXPECT_EQ(r.Nand(0).Programs(TargetBlock(c.scheme, c.bad[0], b), p), 1u);

    // Reading back applies no page rule: every page of the device block.
    r.Read();
    for (uint32_t b = 0; b < imgProgrammed; ++b)
        for (uint32_t p = 0; p < c.g.pagesPerBlk; ++p) {
            const bool left = erased.count({b, p}) != 0;
            const std::vector<uint8_t> want = left ? Erased(c.g) : host.Image().Page(b * c.g.pagesPerBlk + p);
            ASSERT_EQ(r.ReadImage().Page(b * c.g.pagesPerBlk + p), want) << "block " << b << " page " << p;
        }

    std::vector<uint8_t> masks;
    for (const sim::FailReport& f : host.FailReports()) masks.push_back(f.dutMask);
    EXPECT_EQ(masks, c.failMasks);
    const auto& log = host.EventLog();
    auto at = log.begin();
    for (const std::string& line : c.log) {
        at = std::find(at, log.end(), line);
        EXPECT_NE(at, log.end()) << line;
    }
    if (c.block0Only) {
        EXPECT_EQ(host.SelectedCount(1), 2u);
        EXPECT_TRUE(host.SocketStateGet(1, 0));
        EXPECT_TRUE(host.SocketStateGet(1, c.g.devBlocks - 1));
        EXPECT_FALSE(host.SocketStateGet(1, 1));
        EXPECT_FALSE(host.SocketStateGet(1, c.g.devBlocks - 2));
    }
    const size_t console = Console().size();
    r.Teardown();
    EXPECT_NE(Console().find(c.dtor, console), std::string::npos) << c.dtor;
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

INSTANTIATE_TEST_SUITE_P(Schemes, SkipVariants, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             const Geometry& g = i.param.g;
                             return std::string(i.param.name) + (g.pagesPerBlk == 128 ? "Mlc128" : g.width == 8 ? "Large8" : "Build16");
                         });

// ---- Over random bad blocks ----------------------------------------------------

// No page programmed twice, nothing written into a bad block (block 0
// exempt for 0xFE), verify equal, nothing left over: for all fourteen.
TEST_F(SkipVariantCases, SkipVariantsKeepTheRigInvariantsOverRandomBadBlocks) {
    const uint32_t ids[] = {0x62, 0x8A, 0x8B, 0xB0, 0xBA, 0x17, 0x96, 0xB5, 0xC0, 0xFB, 0x116, 0x6B, 0xD1, 0xFE};
    std::mt19937 rng(45);
    for (uint32_t id : ids) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("scheme 0x" + std::to_string(id) + " round " + std::to_string(round));
            SetUp();
            Geometry g = id == 0x96 || round == 1 ? Large8(8) : round == 2 ? Mlc128(4) : Build16(8);
            SchemeRig r(host, g);
            host.SetNumber("Blocks of Private Area", 8);
            for (int d = 0; d < 4; ++d) {
                std::set<uint32_t> bad;
                // Up to the maximum, most of them among the blocks the image uses.
                const uint32_t n = rng() % (std::min<uint32_t>(g.blkBadMax, 30) + 1);
                while (bad.size() < n) {
                    const uint32_t b = rng() % 40;
                    if (b != 0 || id == 0xFE) bad.insert(b);
                }
                r.SetBadBlocks(d, bad);
            }
            r.SetWindowBlocks(rng() % 4);
            r.FillImagePattern();
            r.Init(id);
            r.PowerUp();
            host.SetCurrentOperation(kOpProgram);
            r.Program();
            host.SetCurrentOperation(kOpProgramAndVerify);
            r.Verify();
            if (r.Scheme()->NeedBBMStyleErase()) {
                r.Erase();    // the scheme's blocks only
                r.Program();  // a second job on them
            }
            r.Teardown();
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            EXPECT_TRUE(host.FailReports().empty());
            TearDown();
        }
    }
}

// ---- MLC edge cases ------------------------------------------------------------------

// A translation at or past the device's end stops the job with error 40,
// also when only a socket that is not in the job runs past it.
TEST_F(SkipVariantCases, SkipVariantsStopPastTheDeviceForInactiveSockets) {
    struct C {
        uint32_t id;
        const char* file;
    };
    const C cases[] = {
        {0x62, "BBMgr_Skip_MLC"},          {0x8A, "BBMgr_Skip_MLC2"},
        {0x8B, "BBMgr_Skip_MLC3"},         {0xB0, "BBMgr_Skip_MLC4"},
        {0xBA, "BBMgr_Skip_MLC5"},         {0x17, "BBMgr_Marrick_Nav_Skip"},
        {0x96, "BBMgr_Dunmere_Nav_Skip"},  {0xC0, "BBMgr_Skip_Monahans_ECC"},
        {0xFB, "BBMgr_Skip"},              {0x6B, "BBMgr_Skip_PrivateArea"},
        {0xD1, "BBMgr_Skip"},              {0xFE, "BBMgr_Skip_with_Check_image_ECC"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.file);
        SetUp();
        const Geometry g = Large8();
        SchemeRig r(host, g);
        host.SetNumber("Blocks of Private Area", 4);
        host.SetPopulatedDutMask(0x7);  // DUT3 not in the job
        std::set<uint32_t> bad;
        for (uint32_t b = 1; b <= g.blkBadMax; ++b) bad.insert(b);
        r.SetBadBlocks(3, bad);
        r.Init(c.id);
        r.PowerUp();
        BadBlockMgr::ulong phys[4];
        const uint32_t last = g.devBlocks - g.blkBadMax;  // runs to the device's end on DUT3 only
        auto e = Catch([&] { r.Scheme()->BlockNumTranslate(last, phys); });
        EXPECT_EQ(e.code, 40u);
        EXPECT_EQ(e.file, c.file);
        EXPECT_FALSE(e.hasText);
        e = Catch([&] { r.Scheme()->BlockNumTranslate(last - 1, phys); });
        EXPECT_EQ(e.code, 0u);
        EXPECT_EQ(phys[3], g.devBlocks - 1);
        EXPECT_EQ(phys[0], last - 1);
        r.Teardown();
        TearDown();
    }
}

// The fault of comparing only the first main + spare words as bytes: on this
// build's 16-bit device a page whose first 1,088 bytes are 0xFF and whose
// data lies behind them must be programmed.
TEST_F(SkipVariantCases, Mlc3ProgramsAPageWithDataBehindItsFirstHalf) {
    const Geometry g = Build16(2);
    ASSERT_EQ(g.mainWords + g.spareWords, 1088u);
    SchemeRig r(host, g);
    r.FillImagePattern();
    std::vector<uint8_t> page = Erased(g);
    for (uint32_t i = 1088; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
    host.Image().SetPage(1, 10, page);
    host.Image().SetPage(1, 11, Erased(g));
    r.Init(0x8B);
    r.PowerUp();
    host.SetCurrentOperation(kOpProgram);
    r.Program();
    EXPECT_EQ(r.Nand(2).Programs(1, 10), 1u);
    EXPECT_EQ(std::memcmp(r.Nand(2).Page(1, 10), page.data(), page.size()), 0);
    EXPECT_EQ(r.Nand(2).Programs(1, 11), 0u);
    EXPECT_NE(Console().find("Page Skip on Blk = 1, Page = 11\n"), std::string::npos);
    EXPECT_EQ(Console().find("Page Skip on Blk = 1, Page = 10\n"), std::string::npos);
    host.SetCurrentOperation(kOpProgramAndVerify);
    r.Verify();
    EXPECT_EQ(r.VerifyMismatches(), 0u);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// The plain registrations: with no bad blocks image block n is device block
// n everywhere; bad blocks 2 and 3 on one socket move image block 2 to 4
// there only.
TEST_F(SkipVariantCases, PlainVariantsPlaceAsTheSkipScheme) {
    struct Bads {
        const char* name;
        std::set<uint32_t> bad;  // on DUT2
        uint32_t want[3];        // image blocks 0-2 on DUT2
    };
    const Bads bads[] = {{"NoBadBlocks", {}, {0, 1, 2}}, {"Bad2And3", {2, 3}, {0, 1, 4}}};
    for (uint32_t id : {0x17u, 0x96u, 0xB5u, 0xC0u, 0xFBu, 0x116u}) {
        for (const Bads& b : bads) {
            SCOPED_TRACE(std::string(b.name) + " 0x" + std::to_string(id));
            SetUp();
            SchemeRig r(host, Large8(3));
            r.SetBadBlocks(2, b.bad);
            r.Init(id);
            r.PowerUp();
            r.Program();
            ASSERT_EQ(r.BlockMap().size(), 3u);
            for (uint32_t i = 0; i < 3; ++i) {
                for (int d = 0; d < 4; ++d) EXPECT_EQ(r.BlockMap()[i][d], d == 2 ? b.want[i] : i);
            }
            r.Teardown();
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            TearDown();
        }
    }
}

// ---- Dunmere's descriptor ------------------------------------------------------------

TEST_F(SkipVariantCases, DunmereDescriptorBuiltOnceBeforeTheBase) {
    const Geometry g = Large8();
    SchemeRig r(host, g);
    r.Init(0x96);
    BadBlockMgr* s = r.Scheme();
    EXPECT_TRUE(s->HasSpecialBBmark());
    const BadBlockMgr::ushort* d = s->GetSpecialBBmark();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(host.BufferSize(d), 128u);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(d[i], i == 5 ? 3 : i == 63 ? 15 : 0) << "entry " << i;
    const size_t allocs = host.AllocCount();
    r.Init(0x96);  // a second Initialize keeps it
    EXPECT_EQ(s->GetSpecialBBmark(), d);
    EXPECT_EQ(host.AllocCount(), allocs);
    r.PowerUp();
    std::vector<uint16_t> want(6, 0);
    want[5] = 3;
    EXPECT_EQ(std::vector<uint16_t>(r.SpecialMark().begin(), r.SpecialMark().begin() + 6), want);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();  // the descriptor went back
}

// The fault of writing through a null descriptor: the host's refusal stops
// the job with 553 and the base's text.
TEST_F(SkipVariantCases, DunmereDescriptorAllocationFailureStopsWith553) {
    const size_t live = host.LiveBuffers();
    auto* s = Make<BBMgr_Dunmere_Nav_Skip>(Large8());
    host.FailNthAlloc(1);
    auto e = Catch([&] { s->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "No enough memory allocated\n");
    EXPECT_EQ(e.file, "BBMgr_Dunmere_Nav_Skip");
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    s->DeleteObj();
    EXPECT_EQ(host.LiveBuffers(), live);
}

TEST(SpecialMarkFixed, FillsTheListedEntriesAndRefusesOutsideOnes) {
    uint16_t d[8];
    std::fill(std::begin(d), std::end(d), 0x5555);
    const specialmark::FixedEntry entries[] = {{2, SBBM_HIGH_GOOD_IF_ERASED}, {7, SBBM_END}};
    EXPECT_EQ(specialmark::FillFixed(d, 8, entries), specialmark::Status::kOk);
    const uint16_t want[8] = {0, 0, 5, 0, 0, 0, 0, 15};
    EXPECT_TRUE(std::equal(std::begin(d), std::end(d), want));
    EXPECT_EQ(SpecialBBMarkLength(d, 8), 7u);
    const specialmark::FixedEntry outside[] = {{8, SBBM_END}};
    EXPECT_EQ(specialmark::FillFixed(d, 8, outside), specialmark::Status::kNoRoom);
    EXPECT_EQ(specialmark::FillFixed(nullptr, 8, entries), specialmark::Status::kNoRoom);
}

// ---- The private area -----------------------------------------------------------------

TEST_F(SkipVariantCases, PrivateAreaSettingAndChecks) {
    struct C {
        const char* name;
        Geometry g;
        bool set;
        uint32_t value;
        const char* error;  // null: accepted
        uint32_t progBlocks;
    };
    const Geometry g1024 = Large8(1024);  // 1024 blocks, 20 bad blocks allowed
    const Geometry small = rig::Small8();
    const C cases[] = {
        {"ThirtyThree", g1024, true, 33, nullptr, 33},
        {"EqualToDevMinusMax", g1024, true, 1004, nullptr, 1004},
        {"OverRange", g1024, true, 1005, "the value of 'Blocks of Private Area' is over range!", 0},
        {"Missing", g1024, false, 0, "Missed Special Feature 'Blocks of Private Area'", 0},
        {"SmallPage", small, true, 33, "Only Large page devices supportted by this BBM now", 0},
        {"ImageSmallerThanArea", Large8(12), true, 33, nullptr, 12},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.set) host.SetNumber("Blocks of Private Area", c.value);
        host.SetStringItem(sim::kItemImageSize, "0");
        const size_t console = Console().size();
        auto* s = Make<BBMgr_Skip_PRA>(c.g);
        auto e = Catch([&] { s->Initialize(); });
        if (c.error == nullptr) {
            EXPECT_EQ(e.code, 0u) << e.text;
            EXPECT_EQ(s->NumBlocksProgGet(), c.progBlocks);
            EXPECT_EQ(s->NumBlocksReadGet(), c.progBlocks);
            EXPECT_NE(Console().find("BBMgr_Skip_PRA::Initialize ()\n", console), std::string::npos);
            EXPECT_NE(Console().find("Blocks of Private Area=#" + std::to_string(c.value) + "\n", console),
                      std::string::npos);
        } else {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, c.error);
            EXPECT_EQ(e.file, "BBMgr_Skip_PrivateArea");
        }
        s->DeleteObj();
        EXPECT_NE(Console().find("BBMgr_Skip_PRA: dtor\n", console), std::string::npos);
        TearDown();
    }
}

// ---- Block 0 only -------------------------------------------------------------------------

TEST_F(SkipVariantCases, Block0OnlySetsTheHostRangeOnce) {
    Geometry g = rig::Large8(100, 2048);
    host.SetDeviceBlocks(g.devBlocks);
    const size_t console = Console().size();
    auto* s = Make<BBMgr_Block0OnlyType>(g);
    EXPECT_NE(Console().find("BBMgr_Block0OnlyType: construct\n", console), std::string::npos);
    host.SetStringItem(sim::kItemImageSize, "0");
    s->Initialize();
    EXPECT_EQ(host.CommitCount(), 1u);
    EXPECT_EQ(host.SelectedCount(1), 2u);  // block 0, and block 2047 as the host had it
    EXPECT_TRUE(host.SocketStateGet(1, 0));
    EXPECT_TRUE(host.SocketStateGet(1, 2047));
    for (uint32_t b : {1u, 2u, 1000u, 2046u}) EXPECT_FALSE(host.SocketStateGet(1, b)) << b;
    EXPECT_EQ(s->NumBlocksProgGet(), 100u);
    const std::string text = Console().substr(console);
    const size_t built = text.find("*******StdNand was built at ");
    ASSERT_NE(built, std::string::npos);
    EXPECT_NE(text.find("*******************\n", built), std::string::npos);
    s->DeleteObj();
    g.imgBlocks = 3000;
    s = Make<BBMgr_Block0OnlyType>(g);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);  // the maximum bad blocks are not subtracted
    s->DeleteObj();
    EXPECT_NE(Console().find("BBMgr_Block0OnlyType: dtor\n", console), std::string::npos);
}

// With an image as large as the device, the last block is in the host's
// range and goes through the skip: any bad block runs it past the device.
TEST_F(SkipVariantCases, Block0OnlyWithAWholeDeviceImageStopsWithError40) {
    for (bool bad : {false, true}) {
        SCOPED_TRACE(bad ? "a bad block" : "no bad block");
        SetUp();
        Geometry g = Mlc128(1024);
        SchemeRig r(host, g);
        if (bad) r.SetBadBlocks(1, {7});
        r.Init(0xD1);  // an erased image: the placement is what counts
        EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), 1024u);
        r.PowerUp();
        auto e = Catch([&] { r.Program(); });
        if (bad) {
            EXPECT_EQ(e.code, 40u);
            EXPECT_EQ(e.file, "BBMgr_Skip");
        } else {
            EXPECT_EQ(e.code, 0u);
            EXPECT_EQ(r.BlocksProgrammed(), 2u);
            EXPECT_EQ(r.BlockMap()[1023][1], 1023u);
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        }
        r.Teardown();
        TearDown();
    }
}

// ---- Fixed block 0 ----------------------------------------------------------------------------

TEST_F(SkipVariantCases, CheckImageEccBadBlockChecks) {
    struct C {
        const char* name;
        std::set<uint32_t> bad;  // on DUT1
        uint32_t goodStart, goodSize;
        const char* text;        // null: no failure
    };
    std::set<uint32_t> many;
    for (uint32_t b = 0; b <= 20; ++b) many.insert(b * 3);  // one more than the 20 allowed
    const C cases[] = {
        {"Block0Bad", {0}, 0, 4, nullptr},
        {"Block0InRequiredArea", {0, 9}, 0, 4, nullptr},
        {"RequiredArea", {0, 2}, 0, 4, "Bad block in Required good block area on Skt3"},
        {"TooMany", many, 0, 0, "To many bad blocks on Skt3, need:22 blocks"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host.SetNumber("Required good block area: Start block", c.goodStart);
        host.SetNumber("Required good block area: Number of blocks", c.goodSize);
        SchemeRig r(host, Large8());
        r.SetBadBlocks(1, c.bad);
        r.Init(0xFE);
        const size_t at = host.EventLog().size();
        r.PowerUp();
        const auto log = Log(at);
        EXPECT_EQ(std::find(log.begin(), log.end(), "Block 0 is bad on Skt3"), log.end());
        if (c.text == nullptr) {
            EXPECT_TRUE(host.FailReports().empty());
        } else {
            EXPECT_NE(std::find(log.begin(), log.end(), c.text), log.end());
            ASSERT_EQ(host.FailReports().size(), 1u);
            const sim::FailReport& f = host.FailReports()[0];
            EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_READ);
            EXPECT_EQ(f.dutMask, 0x2);
            EXPECT_EQ(f.value, 0u);
            EXPECT_EQ(f.flag, 1u);
        }
        EXPECT_TRUE(r.Scheme()->NeedBBMStyleErase());
        BadBlockMgr::ulong phys[4];
        r.Scheme()->BlockNumTranslate(0, phys);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], 0u);
        if (c.bad == std::set<uint32_t>{0}) {
            r.Scheme()->BlockNumTranslate(1, phys);
            EXPECT_EQ(phys[1], 2u);
            EXPECT_EQ(phys[0], 1u);
        }
        r.Teardown();
        TearDown();
    }
}

// The scheme's erase erases device block 0 on every socket, bad or not;
// the rig lets 0xFE alone write there.
TEST_F(SkipVariantCases, CheckImageEccErasesAndRewritesBlock0) {
    const Geometry g = Large8(4);
    SchemeRig r(host, g);
    r.SetBadBlocks(0, {0});
    r.FillImagePattern();
    r.Init(0xFE);
    r.PowerUp();
    r.Program();
    r.Erase();
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(r.Nand(d).BlockErased(0)) << d;
    r.Program();
    r.Verify();
    EXPECT_EQ(r.VerifyMismatches(), 0u);
    EXPECT_EQ(r.Nand(0).Programs(0, 0), 1u);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
    EXPECT_EQ(SchemeRig::BadBlocksWritten(0x1), std::set<uint32_t>{});
}

}  // namespace
