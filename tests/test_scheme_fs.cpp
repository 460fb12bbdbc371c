// "File System style" (0x0B) through the scheme rig: the image in place, a
// reserve at the device end and each socket's (bad, replacement) table in
// block 0 page 0. Device contents are checked byte for byte against a
// target-side reader of that table, on this build's 16-bit geometry and on
// two 8-bit ones, with the host's spare-area answer both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

// The scheme number under test. The rig takes it in Init; the tests that call Construct themselves
// store it first as the host's "Bad block handling type".
constexpr uint32_t kFsId = 0x0B;
constexpr int kSpareItem = 8;

// Only the image size changes. With 4096 blocks and 80 allowed bad ones the reserve starts at 4096
// - 80 = 4016, far above the default image of 24 blocks.
Geometry Build16(uint32_t img = 24) {
    Geometry g = rig::BuildGeometry();  // 4096 x 64 x (1024 + 64) words, 80 bad blocks allowed
    g.imgBlocks = img;
    return g;
}
using rig::Large8;  // 1024 x 64 x (2048 + 64) bytes, 20 allowed
using rig::Small8;  // 1024 x 32 x (512 + 16) bytes, 20 allowed

// ---- The target's view of the table ---------------------------------------
// Pairs of 16-bit numbers from byte 8 on, up to the first all-0xFF pair.
std::vector<std::pair<uint16_t, uint16_t>> ReadTable(const uint8_t* page, uint32_t pageBytes, bool highFirst) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    // The page end is a second stop besides the all-0xFF pair: a 528-byte page holds (528 - 8) / 4
    // = 130 pairs, and a table that fills it has no room left for an end mark.
    for (uint32_t off = 8; off + 4 <= pageBytes; off += 4) {
        const uint16_t bad = highFirst ? hw::load_be16(page + off) : hw::load_le16(page + off);
        const uint16_t rep = highFirst ? hw::load_be16(page + off + 2) : hw::load_le16(page + off + 2);
        // Both halves must be 0xFFFF. A pair with just one such half is kept, so a damaged entry
        // shows up in the comparison instead of ending the table early.
        if (bad == 0xFFFF && rep == 0xFFFF) break;
        out.emplace_back(bad, rep);
    }
    return out;
}

// What the target expects: the reserve's blocks from its start upwards, in
// the order of the bad blocks, passing over bad ones.
std::vector<std::pair<uint16_t, uint16_t>> ExpectedPairs(const std::set<uint32_t>& bad, uint32_t rbaStart) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    // The walk keeps one cursor for the whole socket. Example with the reserve at 1004 and {5,
    // 1004, 1005} bad: the cursor passes 1004 and 1005, so 5 gets 1006, then 1004 gets 1007 and
    // 1005 gets 1008. Bad blocks inside the reserve get a pair of their own.
    uint32_t next = rbaStart;
    // std::set iterates in ascending order, which gives the pairs their order by bad block number
    // however the test listed them. There is no check against the device end here, so callers must
    // leave enough good reserve blocks.
    for (uint32_t b : bad) {
        while (bad.count(next) != 0) ++next;
        out.emplace_back(static_cast<uint16_t>(b), static_cast<uint16_t>(next));
        ++next;
    }
    return out;
}

class FsScheme : public BbmFixture {
protected:
    // The pairs are stored high byte first only on a 16-bit device whose host gives no spare area;
    // the other three combinations are low byte first. Reader and expected page both ask here, so
    // they cannot disagree.
    bool HighFirst(const Geometry& g, bool spareNull) const { return g.width == 16 && spareNull; }

    // Every socket's device, byte for byte: block 0 page 0 = image bytes 0..7,
    // the pairs, 0xFF; every image block's pages on the block the table gives;
    // nothing else programmed.
    void ExpectDevices(const SchemeRig& r, const Geometry& g, bool spareNull,
                       const std::array<std::set<uint32_t>, 4>& bad) {
        const uint32_t rbaStart = g.devBlocks - g.blkBadMax;
        // An image that reaches into the reserve is programmed only up to the reserve's start, so
        // the comparison stops there too.
        const uint32_t blocks = std::min(g.imgBlocks, rbaStart);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            const uint8_t* p0 = r.Nand(d).Page(0, 0);
            const auto table = ReadTable(p0, g.PageBytes(), HighFirst(g, spareNull));
            // The order and the numbers of the pairs are checked here against an independent walk.
            // The page built below uses the table as read, so it can only prove the bytes around
            // the pairs.
            EXPECT_EQ(table, ExpectedPairs(bad[d], rbaStart));

            std::vector<uint8_t> want0 = host.Image().Page(0);
            // Bytes 0 to 7 keep the image's content. The rest is erased first and the pairs are
            // laid over it, so stray data behind the last pair makes the comparison fail.
            std::fill(want0.begin() + 8, want0.end(), 0xFF);
            for (size_t i = 0; i < table.size(); ++i) {
                uint8_t* e = want0.data() + 8 + 4 * i;
                if (HighFirst(g, spareNull)) {
                    hw::store_be16(e, table[i].first);
                    hw::store_be16(e + 2, table[i].second);
                } else {
                    hw::store_le16(e, table[i].first);
                    hw::store_le16(e + 2, table[i].second);
                }
            }
            ASSERT_EQ(std::memcmp(p0, want0.data(), want0.size()), 0);

            // The map comes from the pairs on the device and not from the test's bad set: the
            // image has to be found with what the target can read there.
            std::map<uint32_t, uint32_t> repl;
            for (auto [b, rep] : table) repl.emplace(b, rep);
            std::set<uint32_t> used;
            for (uint32_t b = 0; b < blocks; ++b) {
                const uint32_t dev = repl.count(b) != 0 ? repl[b] : b;
                // Compares the scheme's translation as the rig recorded it with the device table.
                // A block without a pair must stay on its own number.
                EXPECT_EQ(r.BlockMap()[b][d], dev) << "block " << b;
                used.insert(dev);
                // Page 0 of block 0 holds the table and was compared above, so block 0 starts at
                // page 1.
                for (uint32_t p = (b == 0 ? 1 : 0); p < g.pagesPerBlk; ++p) {
                    const auto want = host.Image().Page(b * g.pagesPerBlk + p);
                    ASSERT_EQ(std::memcmp(r.Nand(d).Page(dev, p), want.data(), want.size()), 0)
                        << "block " << b << " page " << p;
                }
            }
            // Set equality works both ways: a needed block that was left out fails, and so does a
            // write to a bad block or to a reserve block that replaces no image block.
            EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), used);
        }
    }
};

// The bad sets are indexed by socket, DUT0 first, so one case runs four different layouts side by
// side.
struct PlacementCase {
    const char* name;
    Geometry g;
    std::array<std::set<uint32_t>, 4> bad;
};

TEST_F(FsScheme, FourSocketsByteForByte) {
    // Build16, last socket, as a trace: 7 gets 4016 and 4018 gets 4017; the cursor passes bad
    // 4018, so 4020 gets 4019; it then passes 4020 to 4022, so 4021 gets 4023 and 4022 gets 4024.
    const PlacementCase cases[] = {
        // Reserve 4016..4095: inside it, at its start, next to block 0, the last block.
        {"Build16", Build16(), {{{}, {5, 4016, 4017}, {1, 2, 23, 4095}, {7, 4018, 4020, 4021, 4022}}}},
        // Reserve 1004..1023.
        {"Small8", Small8(60), {{{3, 59, 1023}, {}, {5, 1004, 1005}, {10, 11, 12, 1006, 1008}}}},
        {"Large8", Large8(16), {{{1}, {15, 1004}, {}, {2, 3, 500, 1003, 1004, 1005}}}},
    };
    for (const PlacementCase& c : cases) {
        for (bool spareNull : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (spareNull ? " spare null" : " spare given"));
            // Each pass needs a fresh host. gtest has already called SetUp before the body and
            // calls TearDown after it, so both must stand being called twice in a row.
            SetUp();
            // The spare answer has to be in place before Init, as it decides the byte order on the
            // 16-bit geometry.
            if (!spareNull) host.SetSpareArea(kSpareItem, 0x1234);
            SchemeRig r(host, c.g);
            for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
            r.FillImagePattern();
            r.Init(kFsId);
            r.PowerUp();
            r.Program();
            r.Verify();
            EXPECT_EQ(r.VerifyMismatches(), 0u);
            ExpectDevices(r, c.g, spareNull, c.bad);
            // Reading back goes through the image page, not the table buffer:
            // the image read holds the devices' pages, block 0 page 0 as programmed.
            r.Read();
            const uint8_t* dev0 = r.Nand(0).Page(0, 0);
            // Page 0 cannot be compared with the host's image, since the table replaced most of
            // it. The read image is expected to carry DUT0's page, with DUT0's own pairs.
            EXPECT_EQ(r.ReadImage().Page(0), std::vector<uint8_t>(dev0, dev0 + c.g.PageBytes()));
            for (uint32_t i = 1; i < c.g.imgBlocks * c.g.pagesPerBlk; ++i)
                ASSERT_EQ(r.ReadImage().Page(i), host.Image().Page(i)) << "page " << i;
            r.Teardown();
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            EXPECT_TRUE(host.FailReports().empty());
            TearDown();
        }
    }
}

TEST_F(FsScheme, ReplacementWalk) {
    // Reserve of Small8: 1004..1023 (R = 20).
    struct Case {
        const char* name;
        std::set<uint32_t> bad;
        std::vector<std::pair<uint16_t, uint16_t>> pairs;
    };
    const Case cases[] = {
        {"None", {}, {}},
        {"PartExample", {5, 1004, 1005}, {{5, 1006}, {1004, 1007}, {1005, 1008}}},
        {"LastUserBlockAndReserveStart", {1003, 1004}, {{1003, 1005}, {1004, 1006}}},
        {"ReserveTopBad", {6, 1023}, {{6, 1004}, {1023, 1005}}},
        {"GapInReserve", {1, 2, 1005, 1007}, {{1, 1004}, {2, 1006}, {1005, 1008}, {1007, 1009}}},
        // Ten bad reserve blocks at its start: the last replacement is D - 1.
        {"FitsToLastBlock",
         {1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013},
         {{1004, 1014}, {1005, 1015}, {1006, 1016}, {1007, 1017}, {1008, 1018}, {1009, 1019}, {1010, 1020},
          {1011, 1021}, {1012, 1022}, {1013, 1023}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SchemeRig r(host, Small8(4));
        // Only socket 1 has bad blocks. Socket 0 must come out with an empty table, which shows
        // that the lists are kept apart per socket.
        r.SetBadBlocks(1, c.bad);
        r.FillImagePattern();
        r.Init(kFsId);
        r.PowerUp();
        r.Program();
        EXPECT_EQ(ReadTable(r.Nand(1).Page(0, 0), Small8(60).PageBytes(), false), c.pairs);
        EXPECT_TRUE(ReadTable(r.Nand(0).Page(0, 0), Small8(60).PageBytes(), false).empty());
        // Translation: the replacement only where the block is bad.
        for (auto [b, rep] : c.pairs) {
            BadBlockMgr::ulong phys[4];
            // The pairs also name blocks of the reserve, such as 1004, far beyond the 4 image
            // blocks. Translation has to answer for these as well, and only in socket 1's slot.
            r.Scheme()->BlockNumTranslate(b, phys);
            EXPECT_EQ(phys[1], rep);
            EXPECT_EQ(phys[0], b);
            EXPECT_EQ(phys[3], b);
        }
        EXPECT_TRUE(host.FailReports().empty());
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(FsScheme, ByteOrderOfThePairs) {
    // Block 0x0123 bad, replaced by 0x0FC0 (the reserve's first block).
    struct Case {
        const char* name;
        uint8_t width;
        bool spareNull;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"8BitSpareNull", 8, true, {0x23, 0x01, 0xC0, 0x0F}},
        {"8BitSpareGiven", 8, false, {0x23, 0x01, 0xC0, 0x0F}},
        {"16BitSpareNull", 16, true, {0x01, 0x23, 0x0F, 0xC0}},
        {"16BitSpareGiven", 16, false, {0x23, 0x01, 0xC0, 0x0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.spareNull) host.SetSpareArea(kSpareItem, 1);
        Geometry g = c.width == 8 ? Small8(2) : Build16(2);
        // Puts the reserve's start at 0x0FC0 on both geometries: 4032 + 20 = 4052 blocks on the
        // 8-bit device, 4032 + 80 = 4112 on the 16-bit one. The two bytes of each number differ,
        // so a swap cannot go unseen.
        g.devBlocks = 0x0FC0 + g.blkBadMax;
        SchemeRig r(host, g);
        // Block 0x0123 lies outside the 2-block image. It is listed all the same, because the
        // table covers the device and not just the blocks in use.
        r.SetBadBlocks(2, {0x0123});
        r.FillImagePattern();
        r.Init(kFsId);
        r.PowerUp();
        r.Program();
        const uint8_t* p0 = r.Nand(2).Page(0, 0);
        EXPECT_EQ(std::vector<uint8_t>(p0 + 8, p0 + 12), c.bytes);
        EXPECT_EQ(p0[12], 0xFF);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(FsScheme, ReserveCapacity) {
    // Exactly the allowed count of bad blocks, and one more.
    std::set<uint32_t> twenty;
    // The bad blocks are 3, 6, and so on to 60. With none of them in the reserve, the 20
    // replacements take 1004 to 1023 and use it up exactly.
    for (uint32_t b = 1; b <= 20; ++b) twenty.insert(b * 3);
    std::set<uint32_t> twentyOne = twenty;
    twentyOne.insert(100);
    {
        SchemeRig r(host, Small8(4));
        r.SetBadBlocks(0, twenty);
        r.FillImagePattern();
        r.Init(kFsId);
        r.PowerUp();
        r.Program();
        EXPECT_EQ(ReadTable(r.Nand(0).Page(0, 0), Small8(60).PageBytes(), false), ExpectedPairs(twenty, 1004));
        EXPECT_TRUE(host.FailReports().empty());
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
    }
    // The second half needs a host without the first half's reports. The inner scopes end the
    // rig's life before its host is reset.
    TearDown();
    SetUp();
    {
        SchemeRig r(host, Small8(4));
        r.SetBadBlocks(3, twentyOne);
        r.Init(kFsId);
        const size_t from = host.EventLog().size();
        r.PowerUp();
        const auto log = Log(from);
        // The two ways of naming a socket differ: index 3 is Skt1 in this text and bit 3, 0x8, in
        // the report's mask.
        EXPECT_NE(std::find(log.begin(), log.end(), "To many bad blocks on Skt1, need:22 blocks"), log.end());
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x8);
        r.Teardown();
    }
}

TEST_F(FsScheme, ReserveUsedUpFailsTheSocket) {
    // Every reserve block bad: the first replacement would be block 1024.
    std::set<uint32_t> bad;
    // Twenty bad blocks are still within the allowed count, so the count check passes. The failure
    // comes from the walk: block 1004 needs a replacement and the cursor only stops at 1024, the
    // device's block count.
    for (uint32_t b = 1004; b < 1024; ++b) bad.insert(b);
    SchemeRig r(host, Small8(4));
    r.SetBadBlocks(2, bad);
    r.SetBadBlocks(1, {3});
    r.FillImagePattern();
    r.Init(kFsId);
    const size_t from = host.EventLog().size();
    r.PowerUp();
    const auto log = Log(from);
    EXPECT_NE(std::find(log.begin(), log.end(), "Replacement block beyond device end on DUT3 \n"), log.end());
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
    EXPECT_EQ(host.FailReports()[0].flag, 1u);
    host.SetPopulatedDutMask(0xF);  // the failed socket leaves the operation
    r.Program();                    // the other sockets go on
    EXPECT_EQ(ReadTable(r.Nand(1).Page(0, 0), Small8(60).PageBytes(), false),
              (std::vector<std::pair<uint16_t, uint16_t>>{{3, 1004}}));
    EXPECT_TRUE(r.Nand(2).ProgrammedBlocks().empty());
    // The host stopping for it makes the power-up fail.
    host.SetFailAnswer(0);
    // The same bad blocks are met again, but now the host's answer is 0, and the socket failure
    // ends PowerUp with error 553.
    EXPECT_EQ(Catch([&] { r.PowerUp(); }).code, 553u);
    r.Teardown();
}

TEST_F(FsScheme, Block0BadFailsTheSocket) {
    SchemeRig r(host, Small8(4));
    // Block 0 holds the table and cannot be replaced, as the target looks for the pairs there.
    // Block 9 is an ordinary bad block beside it.
    r.SetBadBlocks(0, {0, 9});
    r.Init(kFsId);
    const size_t from = host.EventLog().size();
    r.PowerUp();
    const auto log = Log(from);
    // The base check fails the socket; the host goes on, so the table is
    // built and the scheme's own check reports it once more.
    EXPECT_NE(std::find(log.begin(), log.end(), "Block 0 is bad on Skt4"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Block 0 for map table is bad on DUT1."), log.end());
    ASSERT_EQ(host.FailReports().size(), 2u);
    for (const auto& f : host.FailReports()) {
        EXPECT_EQ(f.dutMask, 0x1);
        EXPECT_EQ(f.flag, 0u);
    }
    r.Teardown();
}

TEST_F(FsScheme, RequiredGoodAreaIsBlock0Alone) {
    // The host asks for blocks 4 to 11 to be good while socket 1 has 6 bad. No failure may follow:
    // the scheme narrows the area to block 0 and 6 is simply replaced.
    host.SetNumber("Required good block area: Start block", 4);
    host.SetNumber("Required good block area: Number of blocks", 8);
    SchemeRig r(host, Small8(12));
    r.SetBadBlocks(1, {6});
    r.FillImagePattern();
    r.Init(kFsId);
    r.PowerUp();
    EXPECT_TRUE(host.FailReports().empty());
    EXPECT_EQ(r.Scheme()->m_needed_good_blk_start, 0u);
    EXPECT_EQ(r.Scheme()->m_needed_good_blk_size, 1u);
    r.Program();
    EXPECT_EQ(ReadTable(r.Nand(1).Page(0, 0), Small8(60).PageBytes(), false),
              (std::vector<std::pair<uint16_t, uint16_t>>{{6, 1004}}));
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

TEST_F(FsScheme, InitializeLogAndCounts) {
    const Geometry g = Small8(1024);
    SchemeRig r(host, g);
    r.Init(kFsId);
    const auto all = host.EventLog();
    ASSERT_GE(all.size(), 4u);
    // Only the last four lines are compared, so earlier lines do not matter. The size check before
    // it keeps end() - 4 within the log.
    const std::vector<std::string> log(all.end() - 4, all.end());
    const std::vector<std::string> want = {
        "No image page get.\n",
        "m_usRBAStartNo=1004, m_usRBABlkAmount=20",
        "m_usUBAStartNo=0",
        "Max user data size = " + std::to_string(528u * 1004 * 32) + " bytes",
    };
    EXPECT_EQ(log, want);
    // The image covers the whole device, yet 1024 - 20 = 1004 blocks are programmed and read; the
    // reserve is left out of both counts.
    EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(r.Scheme()->NumBlocksReadGet(), 1004u);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

TEST_F(FsScheme, InitializeRefusals) {
    struct Case {
        const char* name;
        Geometry g;
        uint32_t failAlloc;     // n-th host allocation answers null (0: none)
        std::string imageSize;  // user data size (empty: the image's)
        uint32_t code;
        const char* text;
    };
    // Takes the geometry by value, lets f change that copy and returns it, so a case can alter one
    // field in place.
    auto with = [](Geometry g, auto f) {
        f(g);
        return g;
    };
    const Case cases[] = {
        {"ImageBeyondDevice", with(Small8(60), [](Geometry& g) { g.imgBlocks = 1025; }), 0, "", 553,
         "Image blks exceed device blks"},
        {"ReserveAsLargeAsDevice", with(Small8(60), [](Geometry& g) { g.blkBadMax = 1024; }), 0, "", 553,
         "UBA start block is in RBA area."},
        {"ReserveBeyondDevice", with(Small8(60), [](Geometry& g) { g.blkBadMax = 2000; }), 0, "", 553,
         "UBA start block is in RBA area."},
        // (528 - 8) / 4 = 130 pairs fit the table page.
        {"TableFull", with(Small8(60), [](Geometry& g) { g.blkBadMax = 130; }), 0, "", 0, ""},
        {"TableOverflow", with(Small8(60), [](Geometry& g) { g.blkBadMax = 131; }), 0, "", 553,
         "Too many bad blocks for the FS map page."},
        {"MapAllocation", Small8(60), 3, "", 553, "Allocation of FS map Failed."},
        {"Page0Allocation", Small8(60), 4, "", 553, "Allocation of FS map page 0 Failed."},
        {"UserDataFits", Small8(60), 0, std::to_string(528u * 1004 * 32), 0, ""},
        {"UserDataTooLarge", Small8(60), 0, std::to_string(528u * 1004 * 32 + 1), 41,
         "User data image size exceeds maximum available size (16963585 bytes provided, 16963584 bytes max)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.imageSize.empty()) host.SetStringItem(18, c.imageSize);
        params = c.g.Params(&host);
        host.SetNumber("Bad block handling type", kFsId);
        BadBlockMgr* scheme = BadBlockMgr::Construct(&params, nullptr);
        ASSERT_NE(scheme, nullptr);
        // Armed after Construct, so the object itself is built with working allocations and the
        // failure falls into Initialize.
        host.FailNthAlloc(c.failAlloc);
        const auto e = Catch([&] { scheme->Initialize(); });
        // An expected code of 0 stands for a run without a host error. TableFull is such a case: 8
        // + 4 * 130 = 528 bytes just fit, while 131 pairs would need 532.
        EXPECT_EQ(e.code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(e.text, c.text);
            if (c.code == 553) {
                EXPECT_EQ(e.file, "BBMgr_FS");
            }
        }
        scheme->DeleteObj();
        // Holds for the refused cases too: whatever Initialize had taken before it stopped must be
        // given back by DeleteObj.
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

// The base and the scheme's two log lines come before the scheme's own
// checks: the base's refusal wins over the scheme's, and a refused layout
// leaves the reserve's lines in the event log.
TEST_F(FsScheme, InitializeOrder) {
    struct Case {
        const char* name;
        Geometry g;
        uint32_t neededStart, neededSize;  // "Required good block area" (size 0: not set)
        const char* file;
        const char* text;
        const char* rbaLine;  // the reserve's log line (null: none expected)
    };
    auto with = [](Geometry g, auto f) {
        f(g);
        return g;
    };
    // Two cases share this geometry. They differ only in the required area, 1000 + 100 = 1100
    // blocks, which the base refuses on 1024 before the scheme looks at the image size.
    const Geometry tooLarge = with(Small8(60), [](Geometry& g) { g.imgBlocks = 1025; });
    const Case cases[] = {
        {"ImageBeyondDevice", tooLarge, 0, 0, "BBMgr_FS", "Image blks exceed device blks",
         "m_usRBAStartNo=1004, m_usRBABlkAmount=20"},
        {"BaseFirst", tooLarge, 1000, 100, "BadBlockMgr", "NeededGoodBlock area exceeds device size.", nullptr},
        {"ReserveAsLargeAsDevice", with(Small8(60), [](Geometry& g) { g.blkBadMax = 1024; }), 0, 0, "BBMgr_FS",
         "UBA start block is in RBA area.", "m_usRBAStartNo=0, m_usRBABlkAmount=1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.neededSize != 0) {
            host.SetNumber("Required good block area: Start block", c.neededStart);
            host.SetNumber("Required good block area: Number of blocks", c.neededSize);
        }
        params = c.g.Params(&host);
        host.SetNumber("Bad block handling type", kFsId);
        BadBlockMgr* scheme = BadBlockMgr::Construct(&params, nullptr);
        ASSERT_NE(scheme, nullptr);
        // Taken after Construct, so the search below sees only what Initialize logged.
        const size_t from = host.EventLog().size();
        const auto e = Catch([&] { scheme->Initialize(); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.file, c.file);
        EXPECT_EQ(e.text, c.text);
        const std::vector<std::string> log = Log(from);
        const bool rba = std::find(log.begin(), log.end(), std::string(c.rbaLine ? c.rbaLine : "")) != log.end();
        const bool uba = std::find(log.begin(), log.end(), "m_usUBAStartNo=0") != log.end();
        EXPECT_EQ(rba, c.rbaLine != nullptr);
        EXPECT_EQ(uba, c.rbaLine != nullptr);
        EXPECT_EQ(Catch([&] { scheme->Initialize(); }).text, c.text);  // a second try refuses the same
        scheme->DeleteObj();
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

TEST_F(FsScheme, Registration) {
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(kFsId, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "File System style");
    void* file = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
    EXPECT_STREQ(static_cast<const char*>(file), "..\\BBMgr_FS");
    params = Small8(60).Params(&host);
    BadBlockMgr* s = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &params, &s));
    ASSERT_NE(s, nullptr);
    // Marks the console's end, so the destructor line found below belongs to this DeleteObj. The
    // object was never initialized and must still be deletable.
    const size_t before = Console().size();
    s->DeleteObj();
    EXPECT_NE(Console().substr(before).find("BBMgrFS: dtor\n"), std::string::npos);
}

}  // namespace
