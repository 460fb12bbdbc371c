// The simulated platform's core: clock, violation record, bus, FPGA register
// block, controller board and processor.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SimBoard.h"
#include "SimBus.h"
#include "SimClock.h"
#include "SimCpu.h"
#include "SimFpgaRegs.h"
#include "Violations.h"
#include "platform/Bus.h"
#include "platform/Cpu.h"

namespace {

using sim::BoardOptions;
using sim::BoardPreset;
using sim::FpgaRegAddr;
using sim::ViolationKind;
namespace fpgareg = sim::fpgareg;
namespace immr = sim::immr;

// Extra memory the tests put on the board's bus, away from everything else.
constexpr hw::BusAddr kRam = 0xFB000000;       // 16 bytes, every width
constexpr hw::BusAddr kRam16 = 0xFB001000;     // 8 bytes, no 8-bit access
constexpr hw::BusAddr kRom = 0xFB002000;       // 8 bytes, read-only
constexpr hw::BusAddr kRamShort = 0xFB003000;  // 6 bytes
constexpr hw::BusAddr kTimer = sim::kImmrBase + immr::kTimer;

class SimCoreTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(BoardPreset::FpgaOnCs3); }

    void TearDown() override { EXPECT_EQ(sim::Violations::Count(), 0u) << sim::Violations::Describe(); }

    void Reset(BoardPreset preset, const BoardOptions& options = {}) {
        sim::ResetCore(preset, options);
        sim::SimBus& bus = sim::Board().Bus();
        bus.SetTraceEnabled(true);
        // These tests count the clock in whole accesses: a flat 500 ns each
        // (the board's chip-select timing has its own test).
        bus.SetAccessCostNs(500);
        bus.Map(kRam, 16, std::make_shared<sim::RamRegion>(16), "ram");
        bus.Map(kRam16, 8, std::make_shared<sim::RamRegion>(8, false, true, true), "ram16");
        auto rom = std::make_shared<sim::RamRegion>(8);
        rom->SetReadOnly(true);
        bus.Map(kRom, 8, rom, "rom");
        bus.Map(kRamShort, 6, std::make_shared<sim::RamRegion>(6), "ram6");
    }

    static hw::IBus& Bus() { return hw::Bus(); }
    static sim::SimBus& SimBus() { return sim::Board().Bus(); }
};

// ---------------------------------------------------------------------------
// Board presets: where the FPGA's chip select is, as the module finds it.

TEST_F(SimCoreTest, BoardPresetsShowTheirChipSelectsToBoardDetection) {
    struct Case {
        BoardPreset preset;
        uint32_t fpgaWs;
        bool or3Bit15;
        int type;        // 1: BR3 matches 0xFA400000, 2: only BR0 does, 0: neither
        uint32_t ws;     // wait states of the matching chip select
    };
    const Case cases[] = {
        {BoardPreset::FpgaOnCs3, 5, false, 1, 5},
        {BoardPreset::FpgaOnCs3, 9, true, 1, 9},
        {BoardPreset::FpgaOnCs0, 7, false, 2, 7},
        {BoardPreset::FpgaOnCs0, 2, true, 2, 2},
        {BoardPreset::None, 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.preset));
        BoardOptions o;
        o.fpgaWaitStates = c.fpgaWs;
        o.or3Bit15 = c.or3Bit15;
        Reset(c.preset, o);

        const uint32_t spr = hw::Cpu().ReadSPR(hw::kSprImmr);
        EXPECT_NE(spr & 0xFFFFu, 0u) << "part and mask numbers sit in the low half";
        const hw::BusAddr map = spr & 0xFFFF0000u;
        ASSERT_EQ(map, sim::kImmrBase);

        const uint32_t br0 = Bus().Read32(map + immr::kBr0);
        const uint32_t or0 = Bus().Read32(map + immr::kOr0);
        const uint32_t br3 = Bus().Read32(map + immr::kBr3);
        const uint32_t or3 = Bus().Read32(map + immr::kOr3);
        EXPECT_EQ(br0, sim::Board().Br(0));
        EXPECT_EQ(or0, sim::Board().Or(0));
        EXPECT_EQ(br3, sim::Board().Br(3));
        EXPECT_EQ(or3, sim::Board().Or(3));

        int type = 0;
        uint32_t ws = 0;
        if ((br3 & 0xFFF00000u) == 0xFA400000u) {
            type = 1;
            ws = (or3 >> 4) & 0xFu;
        } else if ((br0 & 0xFFF00000u) == 0xFA400000u) {
            type = 2;
            ws = (or0 >> 4) & 0xFu;
        }
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(ws, c.ws);
        // The raw base registers carry more than the base: masking matters.
        EXPECT_NE(br3 & 0x000FFFFFu, 0u);
        EXPECT_NE(br0 & 0x000FFFFFu, 0u);
        EXPECT_EQ((or3 & sim::kOr3PatchBit) != 0, c.or3Bit15);
        EXPECT_NE(or0 & sim::kOrWaitStateMask, 0u);
        EXPECT_NE(or3 & sim::kOrWaitStateMask, 0u);
    }
}

TEST_F(SimCoreTest, OptionRegisterWritesReadBackAndReachTheBackDoor) {
    const hw::BusAddr or3 = sim::kImmrBase + immr::kOr3;
    const uint32_t before = Bus().Read32(or3);
    Bus().Write32(or3, (before & ~sim::kOrWaitStateMask) | (0xCu << 4));
    EXPECT_EQ(Bus().Read32(or3), (before & ~0xF0u) | 0xC0u);
    EXPECT_EQ(sim::Board().Or(3), (before & ~0xF0u) | 0xC0u);
    sim::Board().SetBr(0, 0x12345678);
    EXPECT_EQ(Bus().Read32(sim::kImmrBase + immr::kBr0), 0x12345678u);
}

// ---------------------------------------------------------------------------
// Violations: each broken rule is recorded once, with its address, and a bad
// read gives 0.

TEST_F(SimCoreTest, BrokenBusRulesAreRecorded) {
    struct Case {
        const char* name;
        std::function<uint32_t()> op;  // returns what a read gave (0 for writes)
        ViolationKind kind;
        uint32_t addr;
    };
    const hw::BusAddr mode = FpgaRegAddr(fpgareg::kMode);
    const hw::BusAddr version = FpgaRegAddr(fpgareg::kVersion);
    const hw::BusAddr forgotLowBits = sim::kDefaultImmr + immr::kBr3;
    auto w = [](auto f) { return [f] { f(); return uint32_t{0}; }; };
    const Case cases[] = {
        {"unmapped read", [] { return Bus().Read32(0xF0000000); }, ViolationKind::BusUnmapped, 0xF0000000},
        {"unmapped write", w([] { Bus().Write16(0xF0000010, 1); }), ViolationKind::BusUnmapped, 0xF0000010},
        {"past the block", [] { return uint32_t{Bus().Read16(FpgaRegAddr(32))}; }, ViolationKind::BusUnmapped,
         FpgaRegAddr(32)},
        {"across a region end", [] { return Bus().Read32(kRamShort + 4); }, ViolationKind::BusUnmapped,
         kRamShort + 4},
        {"map offset without register", [=] { return Bus().Read32(forgotLowBits); }, ViolationKind::BusUnmapped,
         forgotLowBits},
        {"null read", [] { return uint32_t{Bus().Read16(0)}; }, ViolationKind::BusNullAddress, 0},
        {"null write", w([] { Bus().Write32(0, 5); }), ViolationKind::BusNullAddress, 0},
        {"8-bit read of FPGA register", [=] { return uint32_t{Bus().Read8(mode)}; }, ViolationKind::BusWidth, mode},
        {"8-bit write of FPGA register", w([=] { Bus().Write8(mode + 1, 1); }), ViolationKind::BusWidth, mode + 1},
        {"16-bit at second half of slot", [=] { return uint32_t{Bus().Read16(mode + 2)}; }, ViolationKind::BusWidth,
         mode + 2},
        {"16-bit read of version", [=] { return uint32_t{Bus().Read16(version)}; }, ViolationKind::BusWidth, version},
        {"misaligned 32-bit", [=] { return Bus().Read32(mode + 2); }, ViolationKind::BusWidth, mode + 2},
        {"misaligned 16-bit", [] { return uint32_t{Bus().Read16(kRam + 1)}; }, ViolationKind::BusWidth, kRam + 1},
        {"8-bit on 16/32-bit memory", [] { return uint32_t{Bus().Read8(kRam16)}; }, ViolationKind::BusWidth, kRam16},
        {"16-bit read of base register", [] { return uint32_t{Bus().Read16(sim::kImmrBase + immr::kBr3)}; },
         ViolationKind::BusWidth, sim::kImmrBase + immr::kBr3},
        {"32-bit read of timer", [] { return Bus().Read32(kTimer); }, ViolationKind::BusWidth, kTimer},
        {"32-bit write of version", w([=] { Bus().Write32(version, 0x55); }), ViolationKind::BusReadOnly, version},
        {"16-bit write of version", w([=] { Bus().Write16(version, 0x55); }), ViolationKind::BusReadOnly, version},
        {"write of timer", w([] { Bus().Write16(kTimer, 7); }), ViolationKind::BusReadOnly, kTimer},
        {"write of read-only memory", w([] { Bus().Write32(kRom, 7); }), ViolationKind::BusReadOnly, kRom},
        {"unknown SPR", [] { return hw::Cpu().ReadSPR(287); }, ViolationKind::Cpu, 0},
    };
    sim::FpgaRegs().Poke32(fpgareg::kMode, 0xA5A5A5A5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(), 0u);
        const std::vector<sim::Violation> all = sim::Violations::All();
        ASSERT_EQ(all.size(), 1u) << sim::Violations::Describe();
        EXPECT_EQ(all[0].kind, c.kind) << sim::Violations::Describe();
        EXPECT_EQ(all[0].addr, c.addr);
        EXPECT_FALSE(all[0].text.empty());
        sim::Violations::Clear();
    }
    // Refused writes changed nothing.
    EXPECT_EQ(sim::FpgaRegs().Peek32(fpgareg::kVersion), sim::kDefaultFpgaVersion);
    EXPECT_EQ(sim::FpgaRegs().Peek32(fpgareg::kMode), 0xA5A5A5A5u);
    EXPECT_EQ(Bus().Read32(kRom), 0u);
}

TEST_F(SimCoreTest, TakeRemovesOnlyTheKindAsked) {
    Bus().Read32(0xF0000000);
    Bus().Read32(0xF0000004);
    Bus().Read8(FpgaRegAddr(fpgareg::kMode));
    EXPECT_EQ(sim::Violations::Count(ViolationKind::BusUnmapped), 2u);
    EXPECT_NE(sim::Violations::Describe().find("BusWidth"), std::string::npos);
    EXPECT_EQ(sim::Violations::Take(ViolationKind::BusUnmapped), 2u);
    EXPECT_EQ(sim::Violations::Take(ViolationKind::BusUnmapped), 0u);
    ASSERT_EQ(sim::Violations::Count(), 1u);
    EXPECT_EQ(sim::Violations::All()[0].kind, ViolationKind::BusWidth);
    EXPECT_EQ(sim::Violations::Take(ViolationKind::BusWidth), 1u);
}

TEST(SimViolationNames, EveryKindHasItsOwnName) {
    std::set<std::string> names;
    for (int k = 0; k <= static_cast<int>(ViolationKind::Cpu); ++k) {
        const std::string n = sim::ToString(static_cast<ViolationKind>(k));
        EXPECT_NE(n, "Unknown") << k;
        names.insert(n);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(ViolationKind::Cpu) + 1);
}

// ---------------------------------------------------------------------------
// Byte order: register storage is big-endian whatever the build machine.

TEST_F(SimCoreTest, NarrowViewsOfWideWordsAreBigEndian) {
    Bus().Write32(kRam, 0x11223344);
    EXPECT_EQ(Bus().Read16(kRam), 0x1122);
    EXPECT_EQ(Bus().Read16(kRam + 2), 0x3344);
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Bus().Read8(kRam + i), bytes[i]) << i;

    for (uint32_t i = 0; i < 4; ++i) Bus().Write8(kRam + 4 + i, static_cast<uint8_t>(0xA0 + i));
    EXPECT_EQ(Bus().Read32(kRam + 4), 0xA0A1A2A3u);
    Bus().Write16(kRam + 8, 0xBEEF);
    EXPECT_EQ(Bus().Read8(kRam + 8), 0xBE);

    // Register 21 is the one 32-bit register with a 16-bit view.
    const hw::BusAddr freq = FpgaRegAddr(fpgareg::kOscFreq);
    Bus().Write32(freq, 0x11223344);
    EXPECT_EQ(Bus().Read16(freq), 0x1122);
    EXPECT_EQ(sim::FpgaRegs().Peek16(fpgareg::kOscFreq), 0x1122);
    Bus().Write16(freq, 0x5566);
    EXPECT_EQ(sim::FpgaRegs().Peek32(fpgareg::kOscFreq), 0x55663344u);
    Bus().Write16(FpgaRegAddr(fpgareg::kDutOut0), 0xABCD);
    EXPECT_EQ(sim::FpgaRegs().Peek32(fpgareg::kDutOut0), 0xABCD0000u);
    sim::FpgaRegs().Poke16(fpgareg::kDutControl, 0x1234);
    EXPECT_EQ(Bus().Read16(FpgaRegAddr(fpgareg::kDutControl)), 0x1234);
    EXPECT_EQ(Bus().Read32(FpgaRegAddr(fpgareg::kVersion)), sim::kDefaultFpgaVersion);
}

// ---------------------------------------------------------------------------
// Time: the board timer follows the simulated clock.

TEST_F(SimCoreTest, TimerFollowsBusAccessesAndSpinAndWrapsAt16Bits) {
    EXPECT_EQ(Bus().Read16(kTimer), 0);  // at 0 ns; each access then costs 500 ns
    for (int i = 0; i < 1999; ++i) Bus().Read32(FpgaRegAddr(fpgareg::kVersion));
    EXPECT_EQ(Bus().Read16(kTimer), 1000);  // at 1 000 000 ns
    hw::Cpu().Spin(50000);                  // 1 ms
    EXPECT_EQ(Bus().Read16(kTimer), 2000);
    EXPECT_EQ(sim::SimClock::NowNs(), 2001000u);  // 2002 accesses and the loop

    SimBus().SetAccessCostNs(3000);
    const uint16_t t = Bus().Read16(kTimer);
    EXPECT_EQ(static_cast<uint16_t>(Bus().Read16(kTimer) - t), 3);

    sim::SimClock::AdvanceNs(65535000u - sim::SimClock::NowNs());
    SimBus().SetAccessCostNs(500);
    EXPECT_EQ(Bus().Read16(kTimer), 0xFFFF);
    sim::SimClock::AdvanceNs(500);
    EXPECT_EQ(Bus().Read16(kTimer), 0);
    EXPECT_EQ(sim::Board().Timer(), 0);
}

TEST(SimClockTest, MicrosecondClockWrapsFrom0xFFFFFFFF) {
    sim::SimClock::Reset();
    sim::SimClock::SetUsOffset(0xFFFFFFFDu);
    EXPECT_EQ(sim::SimClock::NowUs32(), 0xFFFFFFFDu);
    sim::SimClock::AdvanceUs(2);
    EXPECT_EQ(sim::SimClock::NowUs32(), 0xFFFFFFFFu);
    sim::SimClock::AdvanceNs(999);
    EXPECT_EQ(sim::SimClock::NowUs32(), 0xFFFFFFFFu);
    sim::SimClock::AdvanceNs(1);
    EXPECT_EQ(sim::SimClock::NowUs32(), 0u);
    sim::SimClock::AdvanceUs(5);
    EXPECT_EQ(sim::SimClock::NowUs32(), 5u);
    EXPECT_EQ(sim::SimClock::NowNs(), 8000u);
    sim::SimClock::Reset();
    EXPECT_EQ(sim::SimClock::NowNs(), 0u);
    EXPECT_EQ(sim::SimClock::NowUs32(), 0u);
}

// ---------------------------------------------------------------------------
// Interrupts.

TEST_F(SimCoreTest, InterruptsComeBackAfterAnErrorInsideIrqOffScope) {
    const hw::BusAddr reg = FpgaRegAddr(fpgareg::kMode);
    SimBus().ClearTrace();
    Bus().Read16(reg);
    try {
        hw::IrqOffScope off;
        Bus().Read16(reg);
        throw std::runtime_error("error raised through the host");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(hw::Cpu().IrqEnabled());
    Bus().Write16(reg, 1);

    // Nested: the inner scope's error leaves the outer one's state alone.
    {
        hw::IrqOffScope outer;
        try {
            hw::IrqOffScope inner;
            throw std::runtime_error("inner");
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(hw::Cpu().IrqEnabled());
        Bus().Read16(reg);
    }
    EXPECT_TRUE(hw::Cpu().IrqEnabled());
    EXPECT_EQ(sim::Board().Cpu().IrqOffCount(), 2u);

    const std::vector<sim::SimBus::Access> trace = SimBus().TraceSnapshot();
    ASSERT_EQ(trace.size(), 4u);
    const bool irq[] = {true, false, true, false};
    const bool write[] = {false, false, true, false};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trace[i].irqOn, irq[i]) << i;
        EXPECT_EQ(trace[i].write, write[i]) << i;
        EXPECT_EQ(trace[i].addr, reg);
        EXPECT_EQ(trace[i].width, 16);
        EXPECT_EQ(trace[i].timeNs, 500u * i);
    }
}

TEST_F(SimCoreTest, TraceWithoutProcessorCountsInterruptsOn) {
    sim::Board().Uninstall();
    hw::SetBus(&SimBus());
    SimBus().ClearTrace();
    Bus().Write32(kRam, 0x01020304);
    ASSERT_EQ(SimBus().Trace().size(), 1u);
    EXPECT_TRUE(SimBus().Trace()[0].irqOn);
    EXPECT_EQ(SimBus().Trace()[0].value, 0x01020304u);
    sim::Board().Install();
}

// ---------------------------------------------------------------------------
// Trace bounds and switching.

TEST_F(SimCoreTest, TraceKeepsTheLatestAccessesInOrder) {
    SimBus().SetTraceLimit(100);
    SimBus().ClearTrace();
    for (uint32_t i = 0; i < 1000; ++i) Bus().Write32(kRam, i);
    const auto& trace = SimBus().Trace();
    ASSERT_GE(trace.size(), 100u);
    EXPECT_LE(trace.size(), 100u + 100u / 8 + 1);
    for (size_t i = 0; i < trace.size(); ++i) {
        EXPECT_EQ(trace[i].value, 1000 - trace.size() + i) << i;
    }

    SimBus().ClearTrace();
    SimBus().SetTraceEnabled(false);
    const uint64_t count = SimBus().AccessCount();
    const uint64_t t = sim::SimClock::NowNs();
    EXPECT_EQ(Bus().Read32(kRam), 999u);
    EXPECT_TRUE(SimBus().Trace().empty());
    EXPECT_EQ(SimBus().AccessCount(), count + 1);
    EXPECT_EQ(sim::SimClock::NowNs(), t + 500);
}

// An access takes what its chip select's wait states and port width give
// (2 + wait states clocks of 20 ns per transfer, one transfer per port width,
// and the processor's 360 ns): the module sets the wait states.
TEST_F(SimCoreTest, AccessTimeFollowsTheChipSelect) {
    sim::ResetCore(BoardPreset::FpgaOnCs3);
    sim::SimBus& bus = sim::Board().Bus();
    bus.Map(kRam, 16, std::make_shared<sim::RamRegion>(16), "ram");
    const hw::BusAddr or3 = sim::kImmrBase + immr::kOr3, br3 = sim::kImmrBase + immr::kBr3;
    struct Row {
        uint32_t ws;
        uint32_t portSize;  // BR3 bits 10-11: 0 32-bit, 1 8-bit, 2 16-bit
        hw::BusAddr addr;
        int width;
        uint64_t ns;
    };
    const Row rows[] = {
        {5, 2, FpgaRegAddr(fpgareg::kMode), 16, 7 * 20 + 360},
        {0, 2, FpgaRegAddr(fpgareg::kMode), 16, 2 * 20 + 360},
        {15, 2, FpgaRegAddr(fpgareg::kMode), 16, 17 * 20 + 360},
        {5, 2, FpgaRegAddr(fpgareg::kVersion), 32, 2 * 7 * 20 + 360},
        {0, 2, FpgaRegAddr(fpgareg::kVersion), 32, 2 * 2 * 20 + 360},
        {5, 1, FpgaRegAddr(fpgareg::kMode), 16, 2 * 7 * 20 + 360},     // an 8-bit port
        {5, 0, FpgaRegAddr(fpgareg::kVersion), 32, 7 * 20 + 360},      // a 32-bit port
        {5, 2, sim::kImmrBase + immr::kTimer, 16, 2 * 20 + 360},       // the internal map
        {15, 2, kRam, 32, 5 * 20 + 360},                               // no chip select
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "ws " << r.ws << " port " << r.portSize << " width " << r.width
                                        << " at 0x" << std::hex << r.addr);
        Bus().Write32(or3, (sim::Board().Or(3) & ~sim::kOrWaitStateMask) | r.ws << sim::kOrWaitStateShift);
        Bus().Write32(br3, (sim::Board().Br(3) & ~0x00000C00u) | r.portSize << 10);
        EXPECT_EQ(bus.CostOf(r.addr, r.width), r.ns);
        const uint64_t t = sim::SimClock::NowNs();
        if (r.width == 16)
            Bus().Read16(r.addr);
        else
            Bus().Read32(r.addr);
        EXPECT_EQ(sim::SimClock::NowNs() - t, r.ns);
    }
}

// ---------------------------------------------------------------------------
// Reset gives every test the same board.

TEST_F(SimCoreTest, ResetRebuildsTheBoardFromScratch) {
    Bus().Write32(kRam, 1);
    Bus().Write16(FpgaRegAddr(fpgareg::kMode), 0x0200);
    Bus().Write32(sim::kImmrBase + immr::kOr3, 0);
    hw::Cpu().IrqOff();
    hw::Cpu().FlushDCache(kRam, 16);
    sim::Board().Bus().SetAccessCostNs(9);

    BoardOptions o;
    o.fpgaVersion = 0x02000123;
    o.pvr = 0x00800000;
    sim::ResetCore(BoardPreset::FpgaOnCs3, o);
    EXPECT_FALSE(SimBus().IsMapped(kRam));
    EXPECT_TRUE(SimBus().IsMapped(FpgaRegAddr(0)));
    EXPECT_EQ(&hw::Bus(), static_cast<hw::IBus*>(&SimBus()));
    EXPECT_EQ(&hw::Cpu(), static_cast<hw::ICpu*>(&sim::Board().Cpu()));
    EXPECT_EQ(SimBus().AccessCount(), 0u);
    EXPECT_TRUE(SimBus().Trace().empty());
    EXPECT_EQ(sim::SimClock::NowNs(), 0u);
    EXPECT_TRUE(hw::Cpu().IrqEnabled());
    EXPECT_EQ(sim::Board().Cpu().FlushCount(), 0u);
    EXPECT_EQ(sim::FpgaRegs().Peek16(fpgareg::kMode), 0);
    EXPECT_EQ(Bus().Read32(FpgaRegAddr(fpgareg::kVersion)), 0x02000123u);
    EXPECT_EQ(Bus().Read32(sim::kImmrBase + immr::kBr3), 0xFA400801u);
    // The board's timing again: a 32-bit FPGA register (two transfers of
    // 2 + 5 clocks on the 16-bit port) and an internal register (2 clocks),
    // each with the processor's 360 ns.
    EXPECT_EQ(sim::SimClock::NowNs(), 640u + 400u);
    EXPECT_EQ(hw::Cpu().ReadPVR(), 0x00800000u);
}

// ---------------------------------------------------------------------------
// Processor.

TEST_F(SimCoreTest, ProcessorServices) {
    EXPECT_EQ(hw::Cpu().ReadPVR(), sim::kDefaultPvr);
    EXPECT_EQ(hw::CacheLineBytes(hw::Cpu().ReadPVR()), 16u);
    EXPECT_EQ(hw::Cpu().ReadSPR(hw::kSprImmr), sim::Board().Immr());

    hw::Cpu().FlushDCache(kRam, 32);
    hw::Cpu().FlushDCache(kRam + 64, 16);
    EXPECT_EQ(sim::Board().Cpu().FlushCount(), 2u);
    EXPECT_EQ(sim::Board().Cpu().LastFlushAddr(), kRam + 64);
    EXPECT_EQ(sim::Board().Cpu().LastFlushLen(), 16u);

    const uint64_t t = sim::SimClock::NowNs();
    hw::Cpu().Spin(7);
    EXPECT_EQ(sim::SimClock::NowNs() - t, 7 * sim::SimCpu::kSpinTurnNs);

    EXPECT_TRUE(hw::Cpu().IrqOff());
    EXPECT_FALSE(hw::Cpu().IrqOff());
    hw::Cpu().IrqRestore(false);
    EXPECT_FALSE(hw::Cpu().IrqEnabled());
    sim::SimClock::AdvanceUs(3);
    hw::Cpu().IrqRestore(true);
    EXPECT_TRUE(hw::Cpu().IrqEnabled());
    EXPECT_EQ(sim::Board().Cpu().LongestIrqOffNs(), 3000u);
}

// ---------------------------------------------------------------------------
// Threads: the simulated kernel's processes share the bus and the clock.

TEST_F(SimCoreTest, AccessesFromSeveralThreadsAreAllCounted) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([n] {
            for (int i = 0; i < kEach; ++i) {
                Bus().Write16(kRam + 2u * static_cast<uint32_t>(n), static_cast<uint16_t>(i));
                sim::FpgaRegs().Poke16(n, static_cast<uint16_t>(i));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(SimBus().AccessCount(), uint64_t{kThreads} * kEach);
    EXPECT_EQ(sim::SimClock::NowNs(), uint64_t{kThreads} * kEach * 500);
    EXPECT_EQ(SimBus().Trace().size(), size_t{kThreads} * kEach);
    for (int n = 0; n < kThreads; ++n) EXPECT_EQ(Bus().Read16(kRam + 2u * static_cast<uint32_t>(n)), kEach - 1);
}

}  // namespace
