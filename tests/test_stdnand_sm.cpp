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
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

constexpr uint32_t kDevBlocks = 16;
constexpr uint32_t kImageBlocks = 8;
constexpr uint32_t kPages = 64;
constexpr uint32_t kUnits = 1088;
constexpr uint32_t kPageBytes = 2176;
constexpr uint32_t kWindow = 4;

uint16_t ImageWord(uint32_t b, uint32_t p, uint32_t k) {
    uint32_t x = (b * kPages + p) * kUnits + k + 0x51ED27u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<uint16_t>(x);
}

std::vector<uint8_t> PageBytes(uint32_t b, uint32_t p) {
    std::vector<uint8_t> bytes(kPageBytes);
    for (uint32_t k = 0; k < kUnits; ++k) {
        uint16_t u = ImageWord(b, p, k);
        if (p <= 1 && k == 1024) u = 0xFFFF;  // the mark word of the mark pages stays erased
        bytes[2 * k] = static_cast<uint8_t>(u >> 8);
        bytes[2 * k + 1] = static_cast<uint8_t>(u);
    }
    return bytes;
}

struct Outcome {
    std::vector<int> results;
    std::vector<sim::FailReport> fails;
    std::vector<std::vector<uint16_t>> pages[4];
    StdNand::Road road = StdNand::Road::None;
};

class SmRoad : public StdNandTest {
protected:
    sim::ProgrammerConfig Cfg(sim::FpgaPreset preset) const {
        sim::ProgrammerConfig c;
        c.fpga = preset;
        for (auto& s : c.sockets) s.geometry.blocks = kDevBlocks;
        return c;
    }
    sim::ProgrammerConfig Config() const override { return Cfg(sim::FpgaPreset::AccR5); }
    void SetUp() override {
        useRecording = false;
        StdNandTest::SetUp();
        Prepare();
    }
    void Prepare() {
        nand.devBlocks = kDevBlocks;
        nand.imageBlocks = kDevBlocks;
        host.SetDeviceBlocks(kDevBlocks);
        host.SetDefaultSelection(kImageBlocks, true);
        host.SetWindowDataSrc(ImagePageInfo::kDataSrcOwn);
        for (uint32_t b = 0; b < kImageBlocks; ++b)
            for (uint32_t p = 0; p < kPages; ++p) host.Image().SetPage(b, p, PageBytes(b, p));
        host.Image().SetImageSize(uint64_t{kImageBlocks} * kPages * kPageBytes);
    }
    void ApplyMarks() {
        const std::set<uint32_t> bad[4] = {{}, {3}, {3, 4, 10}, {10, 15}};
        for (int d = 0; d < 4; ++d)
            for (uint32_t blk : bad[d])
                for (uint32_t p : {0u, 1u}) {
                    std::vector<uint16_t> u(kUnits, 0xFFFF);
                    u[1024] = 0x0000;
                    Package(d)->PokePage(0, blk, p, u);
                }
    }
    // The job on a fresh programmer with this controller.
    Outcome Job(sim::FpgaPreset preset) {
        Destroy();
        Rebuild(Cfg(preset));
        host.StartJob();
        ApplyMarks();
        if (faults) faults();
        MakeInit();
        Outcome o;
        alg->PowerUp();
        FlashAlg* f = alg;
        o.results.push_back(f->IDCheck());
        o.results.push_back(f->Erase());
        o.results.push_back(f->BlankCheck());
        if (afterBlank) afterBlank();
        for (uint32_t w = 0; w < kImageBlocks / kWindow; ++w) {
            ImagePageInfo info = host.MakeWindow(w * kWindow, kWindow);
            o.results.push_back(alg->Program(info));
            host.ReleaseWindow(info);
        }
        for (uint32_t w = 0; w < kImageBlocks / kWindow; ++w) {
            ImagePageInfo info = host.MakeWindow(w * kWindow, kWindow);
            o.results.push_back(alg->Verify(info));
            host.ReleaseWindow(info);
        }
        o.road = alg->LastRoad();
        alg->PowerDown();
        o.fails = host.FailReports();
        for (int d = 0; d < 4; ++d)
            for (uint32_t b = 0; b < kDevBlocks; ++b)
                for (uint32_t p = 0; p < kPages; ++p) o.pages[d].push_back(Package(d)->PeekPage(0, b, p));
        Destroy();
        return o;
    }
    void ExpectSame(const Outcome& ref, const Outcome& got) {
        EXPECT_EQ(ref.road, StdNand::Road::Processor);
        EXPECT_EQ(got.road, StdNand::Road::StateMachine);
        EXPECT_EQ(got.results, ref.results);
        ASSERT_EQ(got.fails.size(), ref.fails.size());
        for (size_t i = 0; i < ref.fails.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got.fails[i].op, ref.fails[i].op);
            EXPECT_EQ(got.fails[i].dutMask, ref.fails[i].dutMask);
            EXPECT_EQ(got.fails[i].value, ref.fails[i].value);
        }
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            ASSERT_EQ(got.pages[d].size(), ref.pages[d].size());
            for (size_t i = 0; i < ref.pages[d].size(); ++i)
                ASSERT_EQ(got.pages[d][i], ref.pages[d][i]) << "block " << i / kPages << " page " << i % kPages;
        }
    }
    Outcome Window1Verify(int verifyLevel) {
        // One program and one verify window on the current programmer.
        host.SetNumber("Verify Level", static_cast<uint32_t>(verifyLevel));
        MakeInit();
        alg->PowerUp();
        FlashAlg* f = alg;
        Outcome o;
        o.results.push_back(f->Erase());
        if (afterErase) afterErase();
        ImagePageInfo info = host.MakeWindow(0, 2);
        o.results.push_back(alg->Program(info));
        host.ReleaseWindow(info);
        if (afterBlank) afterBlank();
        ImagePageInfo v = host.MakeWindow(0, 2);
        o.results.push_back(alg->Verify(v));
        host.ReleaseWindow(v);
        o.road = alg->LastRoad();
        alg->PowerDown();
        o.fails = host.FailReports();
        return o;
    }
    std::function<void()> faults;
    std::function<void()> afterErase;
    std::function<void()> afterBlank;
};

class SmDifferential : public SmRoad, public ::testing::WithParamInterface<sim::FpgaPreset> {};

TEST_P(SmDifferential, SameDevicesAndReportsAsTheProcessorRoad) {
    // DUT 1: logical block 5 is device block 6 there; its page 10 fails.
    faults = [this] { Package(1)->Faults().programFail.insert(uint64_t{6} << 32 | 10); };
    // DUT 3: a read flip in logical block 5 (device block 5), page 7.
    afterBlank = [this] { Package(3)->Faults().persistentFlips[uint64_t{5} << 32 | 7] = {{100, 0x0001}}; };
    const Outcome ref = Job(sim::FpgaPreset::Std);
    ASSERT_EQ(ref.fails.size(), 2u);
    EXPECT_EQ(ref.fails[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(ref.fails[0].value, (5u << 12) | 10u);
    EXPECT_EQ(ref.fails[1].op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(ref.fails[1].value, 0x5007u);
    const Outcome got = Job(GetParam());
    ExpectSame(ref, got);
}

TEST_P(SmDifferential, CleanJobWithAllowanceOne) {
    host.SetNumber("Error bits allowed in one page", 1);
    afterBlank = [this] { Package(2)->Faults().persistentFlips[uint64_t{2} << 32 | 3] = {{7, 0x0100}}; };
    const Outcome ref = Job(sim::FpgaPreset::Std);
    EXPECT_TRUE(ref.fails.empty());
    ExpectSame(ref, Job(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Accelerated, SmDifferential,
                         ::testing::Values(sim::FpgaPreset::AccR3, sim::FpgaPreset::AccR5, sim::FpgaPreset::AccR6,
                                           sim::FpgaPreset::ErrR1),
                         [](const auto& i) {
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
    EXPECT_EQ(o.fails[0].value, 5u);
    EXPECT_EQ(o.road, StdNand::Road::StateMachine);
}

TEST_F(SmRoad, BlockBudgetOfFivePassesTwoPagesThenFails) {
    Rec() = RecordingState{};
    RegisterRecordingScheme();
    host.SetNumber("Bad block handling type", kRecordingSchemeId);
    host.SetNumber("Error bits allowed in one page", 4);
    Rec().progBlocks = 1;
    Rec().blockBudget = 5;
    afterBlank = [this] {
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
    u[10] = 0x7FFF;
    Package(3)->PokePage(0, 7, 3, u);   // checked
    Package(0)->PokePage(0, 7, 40, u);  // past the first half: not checked
    const uint32_t before = Fpga().SmStarts();
    EXPECT_EQ(f->BlankCheck(), 0);
    EXPECT_EQ(alg->LastRoad(), StdNand::Road::StateMachine);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_BLANKCHECK);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x8);
    EXPECT_EQ(host.FailReports()[0].value, (7u << 12) | 3u);
    EXPECT_EQ(Fpga().SmStarts() - before, kImageBlocks * 32u);
    alg->PowerDown();
}

}  // namespace
}  // namespace stdnandtest
