// The simulated controller's page state machine and TVX mass-storage block,
// driven by raw register scripts (no driver): the golden program test
// against a processor-driven sequence, verify results with injected bit
// flips, DUT timeouts, the machine's violations, and mass-storage loads with
// the stale-byte check.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ProgrammerFixture.h"
#include "SimClock.h"
#include "SimFpga.h"
#include "SimTvxStream.h"
#include "Violations.h"
#include "platform/Bus.h"

namespace {

using sim::FpgaPreset;
using sim::SimNandPackage;
using sim::ViolationKind;
namespace fa = sim::fpgaaddr;

constexpr uint32_t kUnits = 1024 + 64;  // x16 page
constexpr uint32_t kPpb = 64;
constexpr uint32_t kAleBit = 1u << (188 - 160), kCleBit = 1u << (189 - 160);
// The machine's pin roles for the default adapter (WE 10, RE 187, ALE 188, CLE 189).
constexpr uint32_t kPinControl = 0x02000000 | 0x0C000000 | 0x00400000;
constexpr uint32_t kMask2 = 0x08000000 | 0x10000000 | 0x20000000;
constexpr uint32_t kMask3 = 0x2;
constexpr uint32_t kConfig = 5 | 0x10 | 0x400;  // 5 address cycles, 0x30, 16-bit

hw::IBus& Bus() { return hw::Bus(); }
void W32(hw::BusAddr a, uint32_t v) { Bus().Write32(a, v); }
uint32_t R32(hw::BusAddr a) { return Bus().Read32(a); }

uint32_t Row(uint32_t block, uint32_t page, int dut) { return block * kPpb + page + static_cast<uint32_t>(dut); }

// Page data: unit k of the page.
uint16_t Unit(uint32_t k, uint32_t seed) { return static_cast<uint16_t>(k * 0x9E37u + seed * 0x1F1Fu + 0x55AAu); }

// A normalised device trace: repeated identical status reads collapsed.
std::vector<std::string> Normalised(const std::vector<SimNandPackage::Cycle>& t) {
    std::vector<std::string> out;
    const SimNandPackage::Cycle* prev = nullptr;
    for (const auto& c : t) {
        if (prev != nullptr && c.kind == SimNandPackage::Cycle::DataOut && prev->kind == c.kind &&
            prev->value == c.value)
            continue;
        out.push_back(std::to_string(c.kind) + ":" + std::to_string(c.ceLowMask) + ":" + std::to_string(c.value));
        prev = &c;
    }
    return out;
}

class SimSm : public simtest::ProgrammerFixture {
public:
    sim::SimHost& Host() { return host; }
    static SimNandPackage* Pkg(int dut) { return sim::Programmer().Package(dut); }
    // Builds the programmer with this controller, powers and resets the devices.
    void Start(FpgaPreset preset) {
        sim::ProgrammerConfig c = Config();
        c.fpga = preset;
        Rebuild(c);
        TracesOn();
        sim::FpgaRegs().Poke32(21, 0x0800u << 16);  // RE to pin 187 for the processor's reads
        PowerUp();
        host.PinLevelSet(8, 0);                     // CE# low
        Cmd(0xFF);
        WaitReadyCpu();
        for (int i = 0; i < 4; ++i) Package(i)->ClearTrace();
    }

    // ---- processor-driven cycles ----
    void Cmd(uint16_t c) {
        W32(sim::FpgaRegAddr(4), R32(sim::FpgaRegAddr(4)) | kCleBit);
        Bus().Write16(fa::kGangPort, c);
        W32(sim::FpgaRegAddr(4), R32(sim::FpgaRegAddr(4)) & ~kCleBit);
    }
    void AddrPerDut(const uint16_t v[4]) {
        for (int i = 0; i < 4; ++i) Bus().Write16(sim::FpgaRegAddr(i), v[i]);
        Bus().Write16(sim::FpgaRegAddr(7), 0xFFFF);
        W32(sim::FpgaRegAddr(4), R32(sim::FpgaRegAddr(4)) | kAleBit);
        Bus().Write16(fa::kGangPort, 0);
        W32(sim::FpgaRegAddr(4), R32(sim::FpgaRegAddr(4)) & ~kAleBit);
        Bus().Write16(sim::FpgaRegAddr(7), 0);
        for (int i = 0; i < 4; ++i) Bus().Write16(sim::FpgaRegAddr(i), 0);
    }
    void WaitReadyCpu() {
        Cmd(0x70);
        Bus().Write16(fa::kCompareValue, 0x40);
        Bus().Write16(fa::kCompareMask, static_cast<uint16_t>(~0x40));
        bool ready = false;
        for (int i = 0; i < 100000 && !ready; ++i) ready = (Bus().Read16(fa::kGangPort) & 0xF) == 0;
        ASSERT_TRUE(ready);
        Bus().Write16(fa::kCompareMask, 0);
    }
    // The address words of a page for the machine (DUT i: row + i).
    std::vector<uint32_t> AddrWords(uint32_t block, uint32_t page) const {
        std::vector<uint32_t> w(5, 0);
        for (int i = 0; i < 4; ++i) {
            const uint32_t r = Row(block, page, i);
            for (int k = 0; k < 3; ++k) w[2 + static_cast<size_t>(k)] |= ((r >> (8 * k)) & 0xFF) << (8 * i);
        }
        return w;
    }
    void ProgramCpu(uint32_t block, uint32_t page, uint32_t seed) {
        Cmd(0x80);
        const auto w = AddrWords(block, page);
        for (uint32_t k = 0; k < 5; ++k) {
            uint16_t v[4];
            for (int i = 0; i < 4; ++i) v[i] = static_cast<uint16_t>((w[k] >> (8 * i)) & 0xFF);
            AddrPerDut(v);
        }
        for (uint32_t k = 0; k < kUnits; ++k) Bus().Write16(fa::kGangPort, Unit(k, seed));
        Cmd(0x10);
        WaitReadyCpu();
    }

    // ---- the machine ----
    void SetUpMachine(uint32_t config = kConfig) {
        W32(fa::kPinControl, kPinControl);
        W32(fa::kSwitchMask1, 0xFFFF);
        W32(fa::kSwitchMask2, kMask2);
        W32(fa::kSwitchMask3, kMask3);
        W32(fa::kSmConfig, config);
    }
    // Where the processor puts a half, and the start/count value.
    hw::BusAddr HalfBase(bool second) const {
        const sim::FpgaVariant v = Fpga().Variant();
        if (v.tvx) return fa::kTvxPageRam + (second ? 0x2400 : 0);
        if (!second) return fa::kPageBram;
        return v.secondBram ? fa::kSecondBram : fa::kPageBram + 0x1000;
    }
    uint32_t StartValue(uint32_t count, bool second) const {
        const sim::FpgaVariant v = Fpga().Variant();
        if (!second) return count;
        if (v.tvx) return count | 0x20000000;
        return count | 0x20000000 | ((v.revision >= 4 ? 0x1000u : 0x800u) << 16);
    }
    void LoadHalf(bool second, uint32_t seed) {
        const hw::BusAddr b = HalfBase(second);
        for (uint32_t k = 0; k < kUnits / 2; ++k)
            W32(b + 4 * k, static_cast<uint32_t>(Unit(2 * k, seed)) << 16 | Unit(2 * k + 1, seed));
    }
    void SetAddr(uint32_t block, uint32_t page, bool second) {
        const auto w = AddrWords(block, page);
        for (uint32_t k = 0; k < 5; ++k) W32(fa::kAddrBuffer + (second ? 0x20 : 0) + 4 * k, w[k]);
    }
    void StartOp(uint32_t bit, uint32_t count, bool second) {
        W32(fa::kSmStartCount, StartValue(count, second));
        if (Fpga().Variant().tvx) W32(fa::kTvxSmPageRamAddr, second ? 0x1200 : 0);
        W32(fa::kSmControl, R32(fa::kSmControl) | bit);
    }
    // Polls the control register until its low byte is 0.
    uint32_t WaitSm(uint32_t polls = 200000) {
        uint32_t st = 0;
        for (uint32_t i = 0; i < polls; ++i)
            if (((st = R32(fa::kSmControl)) & 0xFF) == 0) break;
        return st;
    }
    void ResetSm() {
        W32(fa::kSmControl, 0x10000);
        W32(fa::kSmControl, 0);
        sim::SimClock::AdvanceUs(3000);  // devices finish what the machine left running
    }
};

// ---- golden: processor road and machine road give the same devices --------

struct GoldenRow {
    FpgaPreset preset;
    bool second;
};

class SimSmGolden : public SimSm, public ::testing::WithParamInterface<GoldenRow> {};

TEST_P(SimSmGolden, MachineProgramEqualsProcessorProgram) {
    const GoldenRow row = GetParam();
    Start(row.preset);
    ProgramCpu(3, 5, 7);
    std::vector<std::vector<std::string>> cpuTrace;
    std::vector<std::vector<uint16_t>> cpuPages;
    for (int i = 0; i < 4; ++i) {
        cpuTrace.push_back(Normalised(Package(i)->Trace()));
        cpuPages.push_back(Package(i)->PeekPage(0, 3, 5 + static_cast<uint32_t>(i)));
    }

    Start(row.preset);
    SetUpMachine();
    SetAddr(3, 5, row.second);
    LoadHalf(row.second, 7);
    StartOp(0x100, kUnits, row.second);
    EXPECT_TRUE(Fpga().SmBusy());
    EXPECT_EQ(WaitSm() & 0xFF, 0u);
    const auto op = Fpga().SmLastOp();
    EXPECT_EQ(op.startBit, 0x100u);
    EXPECT_EQ(op.source, HalfBase(row.second));
    EXPECT_EQ(op.duts, 0xF);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("DUT " + std::to_string(i));
        EXPECT_EQ(Normalised(Package(i)->Trace()), cpuTrace[static_cast<size_t>(i)]);
        EXPECT_EQ(Package(i)->PeekPage(0, 3, 5 + static_cast<uint32_t>(i)), cpuPages[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(cpuPages[2][10], Unit(10, 7));
}

INSTANTIATE_TEST_SUITE_P(Halves, SimSmGolden,
                         ::testing::Values(GoldenRow{FpgaPreset::AccR3, false}, GoldenRow{FpgaPreset::AccR3, true},
                                           GoldenRow{FpgaPreset::AccR5, false}, GoldenRow{FpgaPreset::AccR5, true},
                                           GoldenRow{FpgaPreset::ErrR1, true}, GoldenRow{FpgaPreset::TvxR2, false},
                                           GoldenRow{FpgaPreset::TvxR2, true}));

// ---- verify: compare result, counts, records ----------------------------------

TEST_F(SimSm, VerifyWithFlipsGivesExactResults) {
    Start(FpgaPreset::ErrR1);
    for (int i = 0; i < 4; ++i) {
        std::vector<uint16_t> page(kUnits);
        for (uint32_t k = 0; k < kUnits; ++k) page[k] = Unit(k, 1);
        Package(i)->PokePage(0, 2, Row(0, 0, i), page);
    }
    // DUT 1: 3 flipped bits in unit 10, 1 in unit 1080 (spare); DUT 3: 17 bits in unit 4.
    Package(1)->Faults().persistentFlips[uint64_t{2} << 32 | 1] = {{10, 0x0007}, {1080, 0x8000}};
    Package(3)->Faults().persistentFlips[uint64_t{2} << 32 | 3] = {{4, 0xFFFF}, {5, 0x0001}};
    SetUpMachine();
    // Rows: DUT i at block 2 page i.
    const auto w = AddrWords(2, 0);
    for (uint32_t k = 0; k < 5; ++k) W32(fa::kAddrBuffer + 4 * k, w[k]);
    LoadHalf(false, 1);
    StartOp(0x400, kUnits, false);
    EXPECT_EQ(WaitSm() & 0xFF, 0u);
    EXPECT_EQ(Fpga().SmLastOp().startBit, 0x400u);
    EXPECT_EQ(R32(fa::kSmCompQ), 0xAu);
    EXPECT_EQ(R32(fa::kBitErrCounts), 17u << 24 | 4u << 8);
    EXPECT_EQ(R32(fa::kErrRecords + 0), 4u << 16 | 15u << 12);
    EXPECT_EQ(R32(fa::kErrRecords + 4), 5u << 16 | 1u << 12);
    EXPECT_EQ(R32(fa::kErrRecords + 8), 10u << 16 | 3u << 4);
    EXPECT_EQ(R32(fa::kErrRecords + 12), 1080u << 16 | 1u << 4);
    EXPECT_EQ(R32(fa::kErrRecords + 16), 0u);
    // A clean verify of the same page on DUTs 0 and 2 only.
    host.DutStateSet(4, sim::SimHost::SocketOfDut(1));
    host.DutStateSet(4, sim::SimHost::SocketOfDut(3));
    StartOp(0x200, kUnits, false);
    WaitSm();
    EXPECT_EQ(R32(fa::kSmCompQ), 0u);
    EXPECT_EQ(R32(fa::kBitErrCounts), 0u);
    EXPECT_EQ(Fpga().SmLastOp().duts, 0x5);
}

TEST_F(SimSm, InterleavedVerifyReportsReadBackMismatch) {
    Start(FpgaPreset::AccR5);
    Package(2)->Faults().persistentFlips[uint64_t{1} << 32 | 2] = {{0, 0x0100}};
    SetUpMachine(kConfig | 0x20);
    SetAddr(1, 0, true);
    LoadHalf(true, 4);
    StartOp(0x100, kUnits, true);
    WaitSm();
    EXPECT_TRUE(Fpga().SmLastOp().interleaved);
    EXPECT_EQ(R32(fa::kSmCompQ), 0x4u);
    EXPECT_EQ(R32(fa::kBitErrCounts), 1u << 16);
}

TEST_F(SimSm, StuckBusyDutSetsItsTimeoutBit) {
    Start(FpgaPreset::AccR3);
    auto& f = Package(1)->Faults();
    f.stuckBusy = true;
    f.stuckBusyBlock = 4;
    f.stuckBusyPage = 1;  // DUT 1's row is page 1
    SetUpMachine();
    SetAddr(4, 0, false);
    LoadHalf(false, 2);
    StartOp(0x100, kUnits, false);
    sim::SimClock::AdvanceUs(1000);
    EXPECT_EQ(R32(fa::kSmControl) & 0xFF, 0x1u);  // polling
    sim::SimClock::AdvanceUs(25000);
    (void)R32(fa::kSmControl);  // the poll that times out
    sim::SimClock::AdvanceUs(1);
    EXPECT_EQ(R32(fa::kSmControl) & 0xFF, 0x20u);  // done, DUT 1 timed out
    EXPECT_EQ(R32(fa::kSmControl) & 0xFF, 0x20u);  // the bit stays
    W32(fa::kSmControl, 0x10000);
    W32(fa::kSmControl, 0);
    EXPECT_EQ(R32(fa::kSmControl), 0u);
}

// ---- violations: one row each -------------------------------------------------

class SimSmViolation;
struct ViolationRow {
    const char* name;
    std::function<void(SimSmViolation&)> script;
};

class SimSmViolation : public SimSm {
public:
    void RunRow(const ViolationRow& r) {
        SCOPED_TRACE(r.name);
        Start(FpgaPreset::AccR5);
        SetUpMachine();
        SetAddr(1, 0, false);
        LoadHalf(false, 3);
        SetAddr(1, 8, true);
        LoadHalf(true, 3);
        sim::Violations::Clear();
        r.script(*this);
        EXPECT_EQ(sim::Violations::Count(), 1u) << sim::Violations::Describe();
        EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
        ResetSm();
        sim::Violations::Clear();
    }
    void Busy() { StartOp(0x100, kUnits, false); }
    // Busy and polling: the devices answer status reads.
    void Polling() {
        Busy();
        sim::SimClock::AdvanceUs(60);
        (void)R32(fa::kSmControl);
    }
};

using V = SimSmViolation;

TEST_F(SimSmViolation, EachRowRaisesOneControllerViolation) {
    const std::vector<ViolationRow> rows = {
        {"start while busy", [](V& t) { t.Busy(); W32(fa::kSmControl, 0x200); }},
        {"write into the running half", [](V& t) { t.Busy(); W32(fa::kPageBram + 0x100, 1); }},
        {"write into the running address set", [](V& t) { t.Busy(); W32(fa::kAddrBuffer + 8, 1); }},
        {"configuration while busy", [](V& t) { t.Busy(); W32(fa::kSmConfig, kConfig); }},
        {"start/count while busy", [](V& t) { t.Busy(); W32(fa::kSmStartCount, kUnits); }},
        {"contention", [](V& t) { t.Polling(); (void)hw::Bus().Read16(fa::kGangPort); }},
        {"two start bits", [](V&) { W32(fa::kSmStartCount, kUnits); W32(fa::kSmControl, 0x300); }},
        {"start while reset held", [](V&) { W32(fa::kSmStartCount, kUnits); W32(fa::kSmControl, 0x10100); }},
        {"switch mask 1 wrong", [](V& t) { W32(fa::kSwitchMask1, 0xFF); t.StartOp(0x100, kUnits, false); }},
        {"pin roles", [](V& t) { W32(fa::kSwitchMask3, 0); t.StartOp(0x100, kUnits, false); }},
        {"width code", [](V& t) { W32(fa::kSmConfig, 5 | 0x300); t.StartOp(0x100, kUnits, false); }},
        {"start field", [](V&) { W32(fa::kSmStartCount, kUnits | 0x20000000 | 0x800u << 16); W32(fa::kSmControl, 0x100); }},
        {"count above the half", [](V&) { W32(fa::kSmStartCount, 4097); W32(fa::kSmControl, 0x100); }},
        {"CE# high", [](V& t) { t.Host().PinLevelSet(8, 1); t.StartOp(0x100, kUnits, false); t.Host().PinLevelSet(8, 0); }},
        {"unread result",
         [](V& t) {
             t.StartOp(0x200, kUnits, false);  // the page is erased: every DUT differs
             t.WaitSm();
             t.StartOp(0x200, kUnits, false);
         }},
    };
    for (const auto& r : rows) RunRow(r);
}

// The second half may be refilled while the first runs.
TEST_F(SimSm, OtherHalfIsFreeWhileBusy) {
    Start(FpgaPreset::AccR5);
    SetUpMachine();
    SetAddr(1, 0, false);
    LoadHalf(false, 3);
    StartOp(0x100, kUnits, false);
    SetAddr(1, 8, true);
    EXPECT_TRUE(Fpga().SmBusy());
    LoadHalf(true, 4);
    WaitSm();
    StartOp(0x100, kUnits, true);
    WaitSm();
    EXPECT_EQ(Package(0)->PeekPage(0, 1, 8)[9], Unit(9, 4));
    EXPECT_EQ(Package(3)->PeekPage(0, 1, 3)[9], Unit(9, 3));
}

TEST_F(SimSm, ResetAbortsAndClears) {
    Start(FpgaPreset::ErrR1);
    Fpga().Poke(fa::kSmCompQ, 3);
    Fpga().Poke(fa::kErrRecords, 0x10);
    SetUpMachine();
    SetAddr(1, 0, false);
    LoadHalf(false, 3);
    StartOp(0x100, kUnits, false);
    ResetSm();
    EXPECT_FALSE(Fpga().SmBusy());
    EXPECT_EQ(R32(fa::kSmControl), 0u);
    EXPECT_EQ(R32(fa::kSmCompQ), 0u);
    EXPECT_EQ(R32(fa::kErrRecords), 0u);
    Fpga().InjectCompareResult(true, 0x1FF);
    EXPECT_EQ(R32(fa::kSmCompQ), 0x1FFu);
}

// ---- mass-storage block -------------------------------------------------------

class SimMs : public SimSm {
protected:
    void SetUp() override {
        SimSm::SetUp();
        Start(FpgaPreset::TvxR2);
        image.resize(0x20000);
        for (size_t j = 0; j < image.size(); ++j) image[j] = static_cast<uint8_t>(j * 7 + (j >> 9));
        stream.Install(host, image);
    }
    void TearDown() override {
        stream.Uninstall(host);
        SimSm::TearDown();
    }
    uint8_t RamByte(uint32_t a) { return static_cast<uint8_t>(Fpga().Peek(fa::kTvxPageRam + a / 4 * 4) >> (8 * (3 - a % 4))); }
    void Seek(uint64_t pos) {
        TVXSeekRecord rec{0, 1};
        uint64_t p = pos;
        ASSERT_TRUE(host.TVXSeekInfoGet(3, &rec, &p, nullptr));
    }
    void Load(uint32_t units, bool wrap) {
        W32(fa::kMsControl, (wrap ? 0x800000u : 0u) | (units - 1) << 24 | 0x20000);
    }
    std::vector<uint8_t> image;
    sim::SimTvxStream stream;
};

TEST_F(SimMs, SeekPreloadsAndLoadsFollowTheStream) {
    Seek(0x1000);
    EXPECT_EQ(RamByte(0), image[0x1000]);
    EXPECT_EQ(RamByte(0x1FFF), image[0x2FFF]);
    W32(fa::kMsBramAddr, 0x2000 * 2);
    Load(3, false);
    EXPECT_EQ(R32(fa::kMsControl) & 0x400, 0x400u);  // busy 30 us
    EXPECT_EQ(RamByte(0x2000), image[0x3000]);
    EXPECT_EQ(RamByte(0x25FF), image[0x35FF]);
    EXPECT_EQ(R32(fa::kMsBramAddr) & ~7u, 0x2600u * 2);
    sim::SimClock::AdvanceUs(31);
    EXPECT_EQ(R32(fa::kMsControl) & 0x400, 0u);
    EXPECT_EQ(Fpga().MsUnitsLoaded(), 3u);
    // The window reads the ring in order; past the loaded bytes it is stale.
    EXPECT_EQ(R32(fa::kTvxWindow), static_cast<uint32_t>(image[0x1000]) << 24 | image[0x1001] << 16 |
                                       image[0x1002] << 8 | image[0x1003]);
    EXPECT_EQ(sim::Violations::Count(), 0u);
    (void)R32(fa::kTvxWindow + 0x2600);
    EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
}

TEST_F(SimMs, LoadCrossingTheEndNeedsWrapMode) {
    Seek(0);
    W32(fa::kMsBramAddr, 0x4600 * 2);
    Load(2, false);
    EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
    sim::SimClock::AdvanceUs(100);
    Seek(0);
    W32(fa::kMsBramAddr, 0x4600 * 2);
    Load(2, true);
    EXPECT_EQ(RamByte(0x47FF), image[0x21FF]);
    EXPECT_EQ(RamByte(0x0000), image[0x2200]);
    // The wrap overwrote preloaded bytes nobody had consumed yet.
    EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
    EXPECT_EQ(R32(fa::kMsBramAddr) & ~7u, 0x200u * 2);
}

TEST_F(SimMs, StaleBytesAndOlderLapsAreCaught) {
    Seek(0);
    // Consume the preload in order, then read byte 0 again: an older offset.
    for (uint32_t a = 0; a < 0x2000; a += 4) (void)R32(fa::kTvxWindow + a);
    EXPECT_EQ(sim::Violations::Count(), 0u);
    (void)R32(fa::kTvxWindow);
    EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
    // A CPU-written byte is not stream data.
    W32(fa::kTvxPageRam + 0x3000, 0);
    (void)R32(fa::kTvxWindow + 0x3000);
    EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
    // The machine on stream input consumes with the same check.
    Seek(0x400);
    SetUpMachine();
    SetAddr(1, 0, false);
    StartOp(0x100, kUnits, false);  // 2176 bytes from 0: preloaded, in order
    WaitSm();
    EXPECT_EQ(sim::Violations::Count(), 0u);
    EXPECT_EQ(Package(0)->PeekPage(0, 1, 0)[0], static_cast<uint16_t>(image[0x400] << 8 | image[0x401]));
    W32(fa::kTvxSmPageRamAddr, 0x1000);  // byte 0x2000: never loaded in this epoch
    W32(fa::kSmStartCount, kUnits);
    W32(fa::kSmControl, 0x100);
    WaitSm();
    EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
}

TEST_F(SimMs, ErrorFlagsAndReportContract) {
    Fpga().InjectMsErrorFlags(0x1000);
    EXPECT_EQ(R32(fa::kMsControl) & 0x3800, 0x1000u);
    Fpga().InjectMsErrorFlags(0);
    Seek(0x800);
    W32(fa::kMsBramAddr, 0x2000 * 2);
    Load(4, true);
    TVXSeekRecord rec{0, 1};
    uint64_t p = 0x800 + 4 * 512;  // consistent report
    EXPECT_TRUE(host.TVXSeekInfoGet(2, &rec, &p, nullptr));
    EXPECT_EQ(stream.Position(), 0x800u + 4 * 512 + 0x2000);
    p = 0;
    rec = TVXSeekRecord{};
    EXPECT_TRUE(host.TVXSeekInfoGet(1, &rec, &p, nullptr));
    EXPECT_EQ(rec.kind, 1u);
    EXPECT_EQ(p, stream.Position());
    rec = TVXSeekRecord{0, 1};
    p = 0x1234;  // not what the block took
    EXPECT_TRUE(host.TVXSeekInfoGet(2, &rec, &p, nullptr));
    EXPECT_EQ(Expect(ViolationKind::HostUsage), 1u);
}

}  // namespace
