// StdNand's factory bad-block scan: the table from four sockets with
// different marks, the mark pages, the 0x00-marks-bad devices, special
// mark descriptors, the scheme styles and their fallbacks, Fill00, the
// socket update bracket and the range checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "NANDAPI.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

class StdNandScan : public StdNandTest {
protected:
    bool Logged(const std::string& line) const {
        return std::find(host.EventLog().begin(), host.EventLog().end(), line) != host.EventLog().end();
    }
    std::vector<int32_t> SocketsUpdates() const {
        std::vector<int32_t> out;
        for (const auto& c : host.Calls())
            if (c.name == "SocketsUpdate") out.push_back(c.args[0]);
        return out;
    }
};

TEST_F(StdNandScan, FourSocketsWithDifferentMarks) {
    MakeInit();
    Marks(0, {2, 5}, 0x0000);
    Marks(1, {5, 7}, 0xFF00, {1});
    Marks(2, {9}, 0x00FF);
    Marks(3, {2, 15}, 0xFFFE);
    // Zero words outside the mark: not bad.
    std::vector<uint16_t> page(1088, 0xFFFF);
    page[1024] = 0x0000;
    Package(0)->PokePage(0, 3, 2, page);
    page[1024] = 0xFFFF;
    page[0] = 0x0000;
    Package(1)->PokePage(0, 4, 0, page);
    alg->PowerUp();
    std::vector<uint8_t> want(kBlocks, 0);
    want[2] = 0x9;
    want[5] = 0x3;
    want[7] = 0x2;
    want[9] = 0x4;
    want[15] = 0x8;
    EXPECT_EQ(std::vector<uint8_t>(alg->PrimaryTable(), alg->PrimaryTable() + kBlocks), want);
    const std::vector<std::pair<uint16_t, uint32_t>> reports = {{0x9, 2}, {0x3, 5}, {0x2, 7}, {0x4, 9}, {0x8, 15}};
    EXPECT_EQ(Rec().reports, reports);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(alg->IsBlockBad(static_cast<uint32_t>(d), 2) == (d == 0 || d == 3));
    alg->PowerDown();
    EXPECT_TRUE(host.FailReports().empty());
}

TEST_F(StdNandScan, SkipSchemeGetsTheListsPerSocket) {
    Destroy();
    host.SetNumber("Bad block handling type", 1);
    MakeInit();
    Marks(0, {3}, 0x0000);
    Marks(3, {3, 8}, 0x0000);
    alg->PowerUp();
    const BadBlockMgr& s = *alg->Scheme();
    EXPECT_EQ(s.m_bb_listed[0], 1u);
    EXPECT_EQ(s.m_bb_listed[1], 0u);
    EXPECT_EQ(s.m_bb_listed[3], 2u);
    EXPECT_EQ(s.m_bb_list_p[3][0].blk_num, 3u);
    EXPECT_EQ(s.m_bb_list_p[3][1].blk_num, 8u);
    alg->PowerDown();
}

TEST_F(StdNandScan, MarkPagesByFlags) {
    struct Case {
        uint32_t flags3;
        std::vector<int> pages;
    };
    const Case cases[] = {{0x40 | 0x10, {0, 63}}, {0x20, {62}}, {0, {0, 1}}, {0x40, {0}}, {0x10, {63}}};
    for (const Case& c : cases) {
        Destroy();
        parms.flags3 = c.flags3;
        Make();
        std::vector<int> got;
        for (int j = 0; j < alg->GetBBMarkPages(0); ++j) got.push_back(alg->GetRealBBMarkPage(0, j));
        EXPECT_EQ(got, c.pages) << "flags 0x" << std::hex << c.flags3;
    }
    // A mark on page 62 is found with flag 0x20 only.
    for (uint32_t flags3 : {0x20u, 0u}) {
        Destroy();
        parms.flags3 = flags3;
        MakeInit();
        Marks(1, {6}, 0x0000, {62});
        alg->PowerUp();
        EXPECT_EQ(alg->PrimaryTable()[6], flags3 != 0 ? 0x2 : 0) << flags3;
        alg->PowerDown();
        Marks(1, {}, 0);
        Package(1)->PokePage(0, 6, 62, std::vector<uint16_t>(1088, 0xFFFF));
    }
}

TEST_F(StdNandScan, ZeroMarksBadDevices) {
    parms.flags3 = DEVFLAG3_MARK_00_BAD;
    MakeInit();
    Marks(2, {5}, 0x0000);
    Marks(0, {5, 6}, 0x1234);  // programmed but not 0x0000: good here
    alg->PowerUp();
    EXPECT_EQ(alg->PrimaryTable()[5], 0x4);
    EXPECT_EQ(alg->PrimaryTable()[6], 0);
    EXPECT_EQ(alg->PrimaryTable()[7], 0);  // erased: good
    alg->PowerDown();
}

TEST_F(StdNandScan, SpecialDescriptorReadsOnlyWhatItNeeds) {
    TracesOn();
    // Low byte of spare word 0 and of spare word 5 both programmed: bad.
    Rec().special = true;
    Rec().descriptor = {3, 0, 0, 0, 0, 3, 15};
    MakeInit();
    auto spare = [&](int dut, uint32_t blk, uint16_t w0, uint16_t w5) {
        std::vector<uint16_t> page(1088, 0xFFFF);
        page[1024] = w0;
        page[1029] = w5;
        Package(dut)->PokePage(0, blk, 0, page);
    };
    spare(0, 2, 0xFF00, 0xFF00);  // both low bytes 0: bad
    spare(1, 2, 0xFF00, 0xFFFF);  // only word 0: good
    spare(2, 2, 0x00FF, 0x00FF);  // high bytes only: good
    alg->PowerUp();
    EXPECT_EQ(alg->PrimaryTable()[2], 0x1);
    EXPECT_EQ(alg->PrimaryTable()[3], 0);
    EXPECT_GT(std::count(Rec().calls.begin(), Rec().calls.end(), "GetSpecialBBmark"), 0);
    alg->PowerDown();

    // Counting the reads: with word 0 erased everywhere, word 5 is not read.
    PowerUp();
    ASSERT_EQ(alg->ResetDevice(), 0);
    NANDHardwareAPI& drv = *alg->Driver();
    drv.PinSet(8, PIN_LEVEL_LOW);
    const uint32_t dev[4] = {9, 9, 9, 9};
    ASSERT_EQ(alg->BlkAddSet(0x00, false, 9, dev, 0, 0, false), 0);
    drv.CommandCycle(0x30);
    ASSERT_EQ(alg->BusyWait(300, AlgorithmTypes::DEV_OP_READ, 0, true), 0);
    drv.CommandCycle(0x00);
    drv.CompareValueSet(0xFFFF);
    Fpga().ClearCycles();
    const uint16_t d[] = {3, 0, 0, 0, 0, 3, 15};
    EXPECT_EQ(alg->SpecialBBmarkCompare(d), 0);
    size_t reads = 0;
    for (const auto& c : Fpga().Cycles()) reads += c.write ? 0 : 1;
    EXPECT_EQ(reads, 1u);
    drv.PinSet(8, PIN_LEVEL_HIGH);
}

TEST_F(StdNandScan, SpecialFlagSettings) {
    MakeInit();
    host.SetNumber("Bad Block Flag Type", 1);
    const uint16_t d[] = {2, 15};
    // The bracket is left on the error.
    PowerUp();
    ASSERT_EQ(alg->ResetDevice(), 0);
    ExpectError(Catch([&] { alg->SpecialBBmarkCompare(d); }), 552, 7605, "Cannot find Special BB mark");
    Rec().special = true;
    Rec().descriptor = {2, 15};
    host.ClearCalls();
    ExpectError(Catch([&] { alg->PowerUp(); }), 552, 7605, "Cannot find Special BB mark");
    const std::vector<int32_t> bracket = {0, 1};
    EXPECT_EQ(SocketsUpdates(), bracket);
}

TEST_F(StdNandScan, PageCheckFallback) {
    struct Case {
        uint32_t setting;
        bool error;
        const char* line;
    };
    const Case cases[] = {{1, true, "BB mark style As error met"}, {2, false, "Use BBMARK_DEFAULT BB mark style As error met"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Destroy();
        host.StartJob();
        Rec() = RecordingState{};
        Rec().style = BadBlockMgr::BBMARK_PAGECHECK;
        Rec().markNumPages = 1;
        Rec().markPage = 0;
        host.SetNumber("bad block detection", c.setting);
        MakeInit();
        Marks(1, {3}, 0x0000);
        host.ClearCalls();
        const auto e = Catch([&] { alg->PowerUp(); });
        EXPECT_TRUE(Logged(c.line));
        EXPECT_EQ(std::count(Rec().calls.begin(), Rec().calls.end(), "BB_MarkAnalyzePageResult"), kBlocks);
        const std::vector<int32_t> bracket = {0, 1};
        EXPECT_EQ(SocketsUpdates(), bracket);
        if (c.error) {
            ExpectError(e, 553, 4090, "Unknown error calling BadBlockMemUpdate");
            ASSERT_FALSE(host.FailReports().empty());
            EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_BBDETECT);
            EXPECT_EQ(host.FailReports()[0].dutMask, 0xF);
        } else {
            ASSERT_FALSE(e.has_value()) << e->what();
            EXPECT_EQ(alg->PrimaryTable()[3], 0x2);
            alg->PowerDown();
        }
        Marks(1, {}, 0);
        Package(1)->PokePage(0, 3, 0, std::vector<uint16_t>(1088, 0xFFFF));
        Package(1)->PokePage(0, 3, 1, std::vector<uint16_t>(1088, 0xFFFF));
    }
}

TEST_F(StdNandScan, PageCheckPageOutsideTheBlockIsRefused) {
    Rec().style = BadBlockMgr::BBMARK_PAGECHECK;
    Rec().markNumPages = 1;
    Rec().markPage = 64;
    host.SetNumber("bad block detection", 1);
    MakeInit();
    host.ClearCalls();
    ExpectError(Catch([&] { alg->PowerUp(); }), 40, 3218, nullptr);
    const std::vector<int32_t> bracket = {0, 1};
    EXPECT_EQ(SocketsUpdates(), bracket);
}

TEST_F(StdNandScan, TableStyleReadsWholePagesAndSkipsTheDefaultScan) {
    Rec().style = BadBlockMgr::BBMARK_TABLE;
    Rec().tableNumPages = 1;
    Rec().tableBlk = 3;
    Rec().tablePage = 2;
    Rec().getInfo = 1;
    std::vector<uint16_t> seen[4];
    Rec().onTable = [&](int, BadBlockMgr::ushort** bufs) {
        for (int d = 0; d < 4; ++d) seen[d].assign(bufs[d], bufs[d] + 1088);
    };
    host.SetNumber("bad block detection", 1);
    MakeInit();
    std::vector<uint16_t> page(1088);
    for (uint32_t k = 0; k < page.size(); ++k) page[k] = static_cast<uint16_t>(k * 7 + 1);
    Package(2)->PokePage(0, 3, 2, page);
    Marks(0, {4}, 0x0000);  // the default scan would find it
    alg->PowerUp();
    EXPECT_EQ(seen[2], page);
    EXPECT_EQ(seen[0], std::vector<uint16_t>(1088, 0xFFFF));
    EXPECT_EQ(alg->PrimaryTable()[4], 0);
    EXPECT_EQ(std::count(Rec().calls.begin(), Rec().calls.end(), "HasSpecialBBmark"), 0);
    alg->PowerDown();
    EXPECT_TRUE(host.FailReports().empty());
}

TEST_F(StdNandScan, TableStylePageOutsideTheDeviceIsRefused) {
    Rec().style = BadBlockMgr::BBMARK_TABLE;
    Rec().tableNumPages = 1;
    Rec().tableBlk = static_cast<int>(kBlocks);
    host.SetNumber("bad block detection", 1);
    MakeInit();
    ExpectError(Catch([&] { alg->PowerUp(); }), 40, 3074, nullptr);
}

TEST_F(StdNandScan, Fill00WritesOnlyTheBadSocket) {
    host.SetFillMode(1);
    host.SetNumber("Fill00 to Initial BB", 1);
    MakeInit();
    Marks(2, {4}, 0xFF00);
    alg->PowerUp();
    EXPECT_EQ(alg->PrimaryTable()[4], 0x4);
    for (uint32_t p : {0u, 1u}) {
        EXPECT_EQ(Package(2)->PeekPage(0, 4, p), std::vector<uint16_t>(1088, 0x0000)) << p;
        for (int d : {0, 1, 3}) EXPECT_FALSE(Package(d)->PageProgrammed(0, 4, p)) << d;
    }
    EXPECT_EQ(host.ActiveDutMask(), 0xF);
    alg->PowerDown();
    EXPECT_TRUE(host.FailReports().empty());
}

TEST_F(StdNandScan, BlockRangeOfTheTable) {
    MakeInit();
    ExpectError(Catch([&] { alg->IsBlockBad(0, kBlocks); }), 32, 7769, "assert failed: nBlockNum<m_DevBlocks");
    EXPECT_FALSE(alg->IsBlockBad(0, kBlocks - 1));
}

}  // namespace
}  // namespace stdnandtest
