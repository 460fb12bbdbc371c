// StdNand power-up, power-down and identification: the scheme's calls in
// order, supplies and pins on the host's log, identification mismatches,
// the safety check switch and the changed-mark check at power-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

class StdNandPowerUp : public StdNandTest {
protected:
    // The scheme calls since the last clear, without the per-read mark query.
    std::vector<std::string> SchemeCalls() const {
        std::vector<std::string> out;
        for (const auto& c : Rec().calls)
            if (c != "HasSpecialBBmark") out.push_back(c);
        return out;
    }
    // Supplies, their enable and the pins other than the chip enable.
    std::vector<sim::HostCall> PowerCalls() const {
        std::vector<sim::HostCall> out;
        for (const auto& c : host.Calls())
            if (c.name.rfind("Supply", 0) == 0 || (c.name == "PinLevelSet" && c.args[0] != 8)) out.push_back(c);
        return out;
    }
    bool Logged(const std::string& line) const {
        return std::find(host.EventLog().begin(), host.EventLog().end(), line) != host.EventLog().end();
    }
};

TEST_F(StdNandPowerUp, SchemeCallsInOrder) {
    MakeInit();
    Marks(0, {3, 9}, 0x0000);
    Marks(2, {9}, 0x0000);
    Rec().calls.clear();
    alg->PowerUp();
    const std::vector<std::string> up = {"BB_InitialHandleBBMark", "GetBlocksToMarkBad", "NewDevicesNotify",
                                         "ReportBadBlock",         "ReportBadBlock",     "ReportBackBadBlock",
                                         "PostBadBlockInfo",       "BadBlocksReadNotify"};
    EXPECT_EQ(SchemeCalls(), up);
    // One mark query per mark read: two pages of every block.
    EXPECT_EQ(std::count(Rec().calls.begin(), Rec().calls.end(), "HasSpecialBBmark"), 2 * kBlocks);
    const std::vector<std::pair<uint16_t, uint32_t>> reports = {{0x1, 3}, {0x5, 9}};
    EXPECT_EQ(Rec().reports, reports);
    ASSERT_EQ(Rec().reportedTable.size(), kBlocks);
    EXPECT_EQ(Rec().reportedTable[9], 0x5);

    Rec().calls.clear();
    alg->PowerDown();
    const std::vector<std::string> down = {"BB_InitialHandleBBMark", "CleanUpGetBlocksToMarkBad"};
    EXPECT_EQ(SchemeCalls(), down);
    EXPECT_TRUE(host.FailReports().empty());
}

TEST_F(StdNandPowerUp, SuppliesAndPinsInOrder) {
    using C = sim::HostCall;
    struct Case {
        const char* label;
        uint32_t flags3;
        uint32_t adapter;
        std::vector<C> want;
    };
    const std::vector<C> pre = {{"PinLevelSet", {12, 0}}, {"PinLevelSet", {179, 0}}};
    const std::vector<C> post = {{"PinLevelSet", {12, 1}}, {"PinLevelSet", {179, 0}}, {"SupplyEnable", {1, 1}}};
    auto join = [](std::vector<std::vector<C>> parts) {
        std::vector<C> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Case cases[] = {
        {"supply 0 first", 0, 380,
         join({pre, {{"SupplySet0", {180, 0}}, {"SupplySet2", {175, 0}}, {"SupplySet1", {800, 1}}}, post})},
        {"supply 2 first", DEVFLAG3_SUPPLY2_FIRST, 380,
         join({pre, {{"SupplySet2", {175, 0}}, {"SupplySet0", {180, 0}}, {"SupplySet1", {800, 1}}}, post})},
        {"adapter 472", 0, 472,
         {{"PinLevelSet", {12, 0}}, {"SupplySet0", {180, 0}}, {"SupplySet2", {175, 0}}, {"SupplySet1", {800, 1}},
          {"PinLevelSet", {12, 1}}, {"SupplyEnable", {1, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Destroy();
        parms.flags3 = c.flags3;
        parms.adapterNum = c.adapter;
        MakeInit();
        host.ClearCalls();
        alg->PowerUp();
        EXPECT_EQ(PowerCalls(), c.want);
        host.ClearCalls();
        alg->PowerDown();
        const std::vector<C> down = {{"PinLevelSet", {12, 0}}, {"SupplyEnable", {0, 0}}, {"SupplySet0", {0, 0}},
                                     {"SupplySet1", {0, 0}},   {"SupplySet2", {0, 1}}};
        EXPECT_EQ(PowerCalls(), down);
    }
}

TEST_F(StdNandPowerUp, IdentificationMismatches) {
    struct Case {
        const char* label;
        int wrongIndex;
        uint32_t addr;
        uint32_t expected;
    };
    const Case cases[] = {
        {"1st byte", 0, 0, 0xAD},
        {"2nd byte", 1, 0, 0xBC},
        {"extra ID 2", 4, 0xED02, 0x54},
    };
    for (const Case& c : cases) {
        for (int answer : {1, 0}) {
            SCOPED_TRACE(std::string(c.label) + (answer != 0 ? " go on" : " stop"));
            Destroy();
            host.StartJob();
            host.SetFailAnswer(1);
            host.SetNumber("extra ID: check extra IDs", 3);
            host.SetNumber("extra ID: 1th ID value", 0x10);
            host.SetNumber("extra ID: 2th ID value", 0x95);
            host.SetNumber("extra ID: 3th ID value", 0x54);
            MakeInit();
            alg->PowerUp();
            EXPECT_EQ(alg->IDCheck(), 1);
            ASSERT_TRUE(host.FailReports().empty());
            Package(2)->Faults().wrongIdIndex = c.wrongIndex;
            Package(2)->Faults().wrongIdValue = 0x77;
            host.SetFailAnswer(answer);
            const int r = alg->IDCheck();
            Package(2)->Faults().wrongIdIndex = -1;
            EXPECT_EQ(r, answer != 0 ? 1 : 0);
            ASSERT_EQ(host.FailReports().size(), 1u);
            const auto& f = host.FailReports()[0];
            EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_ID);
            EXPECT_EQ(f.dutMask, 0x4);
            EXPECT_EQ(f.value, c.addr);
            EXPECT_EQ(f.flag, c.expected);
            host.SetFailAnswer(1);
            alg->PowerDown();
        }
    }
}

TEST_F(StdNandPowerUp, SafetyCheckSettingSkipsTheIdLoop) {
    for (uint32_t off : {0u, 1u}) {
        Destroy();
        host.StartJob();
        host.SetNumber("forcely close safety ID check", off);
        MakeInit();
        alg->PowerUp();
        EXPECT_EQ(Logged("StdNand::IDCheckLoop: count = 256"), off == 0);
        alg->PowerDown();
    }
}

TEST_F(StdNandPowerUp, ChangedMarkFailsTheSocketAtPowerDown) {
    for (uint32_t check : {1u, 0u}) {
        SCOPED_TRACE(check);
        Destroy();
        host.StartJob();
        host.SetNumber("Check BB Marker In DataFile", check);
        MakeInit();
        Marks(1, {4}, 0x0000);
        alg->PowerUp();
        EXPECT_EQ(alg->PrimaryTable()[4], 0x2);
        // DUT 3's block 6 gets a mark while the devices are in use.
        std::vector<uint16_t> page = Package(3)->PeekPage(0, 6, 0);
        page[1024] = 0x0000;
        Package(3)->PokePage(0, 6, 0, page);
        Rec().calls.clear();
        alg->PowerDown();
        const long scans = std::count(Rec().calls.begin(), Rec().calls.end(), "BB_InitialHandleBBMark");
        if (check != 0) {
            EXPECT_EQ(scans, 1);
            EXPECT_TRUE(Logged("Inconsistent Bad Block Info: Block 6 was 0x0, now it's 0x8"));
            ASSERT_EQ(host.FailReports().size(), 1u);
            EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_READ);
            EXPECT_EQ(host.FailReports()[0].dutMask, 0x8);
            EXPECT_EQ(host.FailReports()[0].value, 0u);
        } else {
            EXPECT_EQ(scans, 0);
            EXPECT_TRUE(host.FailReports().empty());
        }
        EXPECT_EQ(alg->PrimaryTable()[4], 0);  // cleared at power-down
        Marks(3, {}, 0);
        Package(3)->PokePage(0, 6, 0, std::vector<uint16_t>(1088, 0xFFFF));
    }
}

// Every socket failed (the host switched them all off): the power-down's
// reset and re-scan of the marks reach nobody and must not drive the bus.
TEST_F(StdNandPowerUp, NoReScanWhenNoSocketIsLeft) {
    host.SetNumber("Check BB Marker In DataFile", 1);
    MakeInit();
    alg->PowerUp();
    ASSERT_EQ(host.SocketFailStatusSet(AlgorithmTypes::DEV_OP_ERASE, 0xF, 0, 0), 0);
    ASSERT_EQ(host.ActiveDutMask(), 0);
    Rec().calls.clear();
    alg->PowerDown();
    EXPECT_EQ(std::count(Rec().calls.begin(), Rec().calls.end(), "BB_InitialHandleBBMark"), 0);
    EXPECT_EQ(sim::Violations::Count(), 0u) << sim::Violations::Describe();
}

TEST_F(StdNandPowerUp, PowerUpErrors) {
    struct Case {
        const char* label;
        bool readNotify;
        int reportAnswer;
        uint16_t line;
        const char* text;
    };
    const Case cases[] = {
        {"lists refused", true, 0, 4136, "unexpected number or position of bad blocks see eventlog"},
        {"report refused", false, 3, 4121, "Unknown error calling ReportBadBlock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Destroy();
        Rec() = RecordingState{};
        Rec().badBlocksRead = c.readNotify;
        Rec().reportAnswer = c.reportAnswer;
        MakeInit();
        Marks(0, {1}, 0x0000);
        ExpectError(Catch([&] { alg->PowerUp(); }), 553, c.line, c.text);
        Marks(0, {}, 0);
        Package(0)->PokePage(0, 1, 0, std::vector<uint16_t>(1088, 0xFFFF));
        Package(0)->PokePage(0, 1, 1, std::vector<uint16_t>(1088, 0xFFFF));
    }
}

TEST_F(StdNandPowerUp, SchemeBlocksJoinTheTableAndASecondPowerUpIsALeak) {
    Rec().markBadAnswer = 0;
    Rec().markBad[1] = {2, 7};
    Rec().markBad[3] = {7};
    MakeInit();
    alg->PowerUp();
    EXPECT_EQ(alg->PrimaryTable()[2], 0x2);
    EXPECT_EQ(alg->PrimaryTable()[7], 0xA);
    const std::vector<std::pair<uint16_t, uint32_t>> reports = {{0x2, 2}, {0xA, 7}};
    EXPECT_EQ(Rec().reports, reports);
    ExpectError(Catch([&] { alg->PowerUp(); }), 553, 4106, "Memory Leak Detected");
    alg->PowerDown();
}

TEST_F(StdNandPowerUp, SchemeBlockPastTheDeviceIsRefused) {
    Rec().markBadAnswer = 0;
    Rec().markBad[0] = {kBlocks};
    MakeInit();
    ExpectError(Catch([&] { alg->PowerUp(); }), 32, 7769, "assert failed: nBlockNum<m_DevBlocks");
}

}  // namespace
}  // namespace stdnandtest
