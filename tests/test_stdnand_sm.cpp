// The state-machine road of program, verify and blank check. The strongest
// check runs one job (four sockets with different bad blocks, skip scheme,
// a program failure and a read bit flip) on the standard controller's
// processor road and on each accelerated controller's state-machine road
// and compares the devices byte for byte and the per-socket reports.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <functional>
#include <set>
#include <vector>

#include "NANDAPI.h"
#include "SimProgrammer.h"
#include "stdnand_sm_job.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

// Faults are armed on simulated devices, run through an erase, program and verify job, and checked
// in the failure reports that come back. Some are set directly and some through the hooks faults,
// afterErase and afterBlank, which tie a fault to a stage of the job. A fault is keyed by device
// block << 32 | page, while a report carries logical block << 12 | page and a mask with one bit
// per DUT. Counting machine starts shows how many pages really took the state-machine road.
class SmDifferential : public SmRoad, public ::testing::WithParamInterface<sim::FpgaPreset> {};

TEST_P(SmDifferential, SameDevicesAndReportsAsTheProcessorRoad) {
    // DUT 1: logical block 5 is device block 6 there; its page 10 fails.
    faults = [this] { Package(1)->Faults().programFail.insert(uint64_t{6} << 32 | 10); };
    // DUT 3: a read flip in logical block 5 (device block 5), page 7.
    afterBlank = [this] { Package(3)->Faults().persistentFlips[uint64_t{5} << 32 | 7] = {{100, 0x0001}}; };
    // The reference is pinned to exact reports before the comparison, because two roads that both
    // missed the faults would also match. The hooks stay set, so both jobs meet the same faults.
    const Outcome ref = Job(sim::FpgaPreset::Std);
    ASSERT_EQ(ref.fails.size(), 2u);
    EXPECT_EQ(ref.fails[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    // The report names logical block 5 although the fault sits in device block 6: 5 << 12 | 10 is
    // 0x500A.
    EXPECT_EQ(ref.fails[0].value, (5u << 12) | 10u);
    EXPECT_EQ(ref.fails[1].op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(ref.fails[1].value, 0x5007u);
    const Outcome got = Job(GetParam());
    ExpectSame(ref, got);
}

TEST_P(SmDifferential, CleanJobWithAllowanceOne) {
    host.SetNumber("Error bits allowed in one page", 1);
    // 0x0100 is a single wrong bit, just within the allowance of 1, so neither road may report it.
    afterBlank = [this] { Package(2)->Faults().persistentFlips[uint64_t{2} << 32 | 3] = {{7, 0x0100}}; };
    const Outcome ref = Job(sim::FpgaPreset::Std);
    EXPECT_TRUE(ref.fails.empty());
    ExpectSame(ref, Job(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Accelerated, SmDifferential,
                         ::testing::Values(sim::FpgaPreset::AccR3, sim::FpgaPreset::AccR5, sim::FpgaPreset::AccR6,
                                           sim::FpgaPreset::ErrR1),
                         [](const auto& i) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so other characters are dropped. The names must
                             // stay distinct after that.
                             std::string n;
                             for (const char* c = sim::ToString(i.param); *c != 0; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)) != 0) n += *c;
                             return n;
                         });

TEST_F(SmRoad, ForcedProcessorFlagKeepsTheProcessorRoad) {
    parms.flags3 |= DEVFLAG3_FORCE_CPU_DRIVEN;
    const Outcome o = Window1Verify(100);
    EXPECT_EQ(o.road, StdNand::Road::Processor);
    EXPECT_EQ(o.results, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Fpga().SmStarts(), 0u);
}

TEST_F(SmRoad, VerifyLevelFiftyChecksTheFirstHalfOfEachBlock) {
    // Flips in page 40 (not checked) and page 20 (checked) of logical block 1.
    afterBlank = [this] {
        Package(0)->Faults().persistentFlips[uint64_t{1} << 32 | 40] = {{3, 0x0004}};
        Package(1)->Faults().persistentFlips[uint64_t{1} << 32 | 20] = {{3, 0x0004}};
    };
    // The counter runs on across operations, so only the difference from here belongs to this job.
    const uint32_t before = Fpga().SmStarts();
    const Outcome o = Window1Verify(50);
    EXPECT_EQ(o.road, StdNand::Road::StateMachine);
    EXPECT_EQ(alg == nullptr, false);
    ASSERT_EQ(o.fails.size(), 1u);
    EXPECT_EQ(o.fails[0].op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(o.fails[0].dutMask, 0x2);
    EXPECT_EQ(o.fails[0].value, (1u << 12) | 20u);
    // 2 blocks x 64 programs, 2 blocks x 32 verifies.
    EXPECT_EQ(Fpga().SmStarts() - before, 2u * 64u + 2u * 32u);
}

TEST_F(SmRoad, ProgramFailureOfAMachinePageIsReported) {
    // No later page of this block follows, so the status of page 63 has to be collected without
    // the help of a next page.
    Package(2)->Faults().programFail.insert(uint64_t{1} << 32 | 63);  // the block's last page
    const Outcome o = Window1Verify(100);
    ASSERT_GE(o.fails.size(), 1u);
    EXPECT_EQ(o.fails[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(o.fails[0].dutMask, 0x4);
    EXPECT_EQ(o.fails[0].value, (1u << 12) | 63u);
}

TEST_F(SmRoad, ProgramFailureOfAPerSocketPageIsReported) {
    Rec().dataMode = -1;
    host.SetNumber("Bad block handling type", kRecordingSchemeId);
    RegisterRecordingScheme();
    Rec().progBlocks = 2;
    Rec().dataMode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    Package(0)->Faults().programFail.insert(uint64_t{0} << 32 | 5);
    const Outcome o = Window1Verify(100);
    ASSERT_GE(o.fails.size(), 1u);
    EXPECT_EQ(o.fails[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(o.fails[0].dutMask, 0x1);
    // Block 0 adds nothing to the value, which leaves the bare page number.
    EXPECT_EQ(o.fails[0].value, 5u);
    EXPECT_EQ(o.road, StdNand::Road::StateMachine);
}

TEST_F(SmRoad, BlockBudgetOfFivePassesTwoPagesThenFails) {
    // The reset has to come before the fields set below, or it would wipe them.
    Rec() = RecordingState{};
    RegisterRecordingScheme();
    host.SetNumber("Bad block handling type", kRecordingSchemeId);
    host.SetNumber("Error bits allowed in one page", 4);
    Rec().progBlocks = 1;
    Rec().blockBudget = 5;
    afterBlank = [this] {
        // 0x0003 is two wrong bits per page, under the page allowance of 4. The budget goes from 5
        // to 3 after page 2 and to 1 after page 4, so page 6 needs 2 with only 1 left and fails.
        for (uint32_t p : {2u, 4u, 6u}) Package(3)->Faults().persistentFlips[uint64_t{0} << 32 | p] = {{9, 0x0003}};
    };
    const Outcome o = Window1Verify(100);
    ASSERT_EQ(o.fails.size(), 1u);
    EXPECT_EQ(o.fails[0].op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(o.fails[0].dutMask, 0x8);
    EXPECT_EQ(o.fails[0].value, 6u);
    bool logged = false;
    for (const auto& l : host.EventLog())
        logged = logged || l.find("only 1 bit-errors left") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(SmRoad, DutTimeoutFailsThatSocket) {
    // Armed only after the erase, so that the hang meets the program of block 1, page 30.
    afterErase = [] {
        Package(1)->Faults().stuckBusy = true;
        Package(1)->Faults().stuckBusyBlock = 1;
        Package(1)->Faults().stuckBusyPage = 30;
    };
    Fpga().SetSmTimeoutNs(2'000'000);
    const Outcome o = Window1Verify(100);
    ASSERT_GE(o.fails.size(), 1u);
    EXPECT_EQ(o.fails[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(o.fails[0].dutMask, 0x2);
    EXPECT_EQ(o.fails[0].value, (1u << 12) | 30u);
    EXPECT_TRUE(host.DutFailed(1));
}

TEST_F(SmRoad, InterleavedMismatchUnderVerifyAfterProgrammingIsReported) {
    host.SetNumber("Verify After Programming", 1);
    // The read-back of page 9 in block 0 differs on DUT 2.
    Package(2)->Faults().persistentFlips[uint64_t{0} << 32 | 9] = {{0, 0x8000}};
    host.SetCurrentOperation(10);
    const Outcome o = Window1Verify(100);
    ASSERT_EQ(o.fails.size(), 1u);
    // The mismatch counts as a program failure because the read-back is part of programming. Just
    // one report is expected although the flip is persistent.
    EXPECT_EQ(o.fails[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(o.fails[0].dutMask, 0x4);
    EXPECT_EQ(o.fails[0].value, 9u);
    EXPECT_TRUE(Fpga().SmLastOp().interleaved);
}

TEST_F(SmRoad, BlankCheckFindsAWrittenWordAndHonoursVerifyLevel) {
    host.SetNumber("Verify Level", 50);
    MakeInit();
    alg->PowerUp();
    FlashAlg* f = alg;
    EXPECT_EQ(f->Erase(), 0);
    std::vector<uint16_t> u(kUnits, 0xFFFF);
    // One cleared bit in word 10 is enough to make the page not blank. The pages are poked after
    // the erase, which would otherwise remove them.
    u[10] = 0x7FFF;
    Package(3)->PokePage(0, 7, 3, u);   // checked
    Package(0)->PokePage(0, 7, 40, u);  // past the first half: not checked
    const uint32_t before = Fpga().SmStarts();
    // The call still returns 0 when a socket fails; the failure shows only in the host's reports.
    EXPECT_EQ(f->BlankCheck(), 0);
    EXPECT_EQ(alg->LastRoad(), StdNand::Road::StateMachine);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_BLANKCHECK);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x8);
    EXPECT_EQ(host.FailReports()[0].value, (7u << 12) | 3u);
    // Half of the 64 pages in all image blocks are read, so the hit on DUT 3 does not end the scan
    // early.
    EXPECT_EQ(Fpga().SmStarts() - before, kImageBlocks * 32u);
    alg->PowerDown();
}

}  // namespace
}  // namespace stdnandtest
