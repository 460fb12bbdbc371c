// The simulated FPGA NAND controller on its own: register semantics per
// variant, bus cycles under the adapter wiring (against scripted socket
// devices, so the rows do not depend on the NAND model), fault hooks, time,
// and the assembled programmer reaching real NAND packages.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgrammerFixture.h"
#include "SimBoard.h"
#include "SimClock.h"
#include "SimFpga.h"
#include "SimFpgaRegs.h"
#include "SimProgrammer.h"
#include "Violations.h"
#include "platform/Bus.h"
#include "platform/Cpu.h"

namespace {

using sim::FpgaPreset;
using sim::FpgaRegAddr;
using sim::ViolationKind;
namespace fa = sim::fpgaaddr;
namespace reg = sim::fpgareg;

// Base for the tests that need a raw address with no named constant, such as the hole at B + 0x9C
// or the addresses checked in HostHooks.
constexpr hw::BusAddr B = sim::kFpgaBase;
constexpr hw::BusAddr kGang = fa::kGangPort;
constexpr hw::BusAddr kCmp = fa::kCompareValue;
constexpr hw::BusAddr kMask = fa::kCompareMask;
constexpr hw::BusAddr kWin = fa::kWindow;
// Register 4 drives pins 160 to 191, so a pin's bit is its number minus 160. Pin 189 gives bit 29,
// 0x20000000.
constexpr uint32_t kCle = 1u << (189 - 160);
// Pin 188 gives bit 28, 0x10000000. With this and kCle both set, a gang cycle reaches no device
// and counts as a Controller violation.
constexpr uint32_t kAle = 1u << (188 - 160);
// Takes a register index and gives a bus address, for the bus steps. Poke16 takes the plain index
// instead, so the two must not be mixed up.
hw::BusAddr R(int idx) { return FpgaRegAddr(idx); }

// A socket device that logs every strobe and answers reads from a fixed value.
class ScriptedDevice final : public sim::SocketDevice {
public:
    // One logged strobe. The signals are kept by value, so a test can look at the levels of an
    // earlier strobe after the pins have moved on.
    struct Strobe {
        bool write;
        sim::NandSignals s;
        uint16_t data;
    };
    int width = 16;
    // The braces make a list with one element, pin 8, and not eight elements: a single-die device
    // whose CE# is on pin 8. Adding pins adds dies, since DieCount follows this list.
    std::vector<int> cePins{8};
    bool powered = true;
    // Returned as it stands whatever the width is. A row that plays an 8-bit device has to put the
    // floating upper byte in itself, as 0xFFAD does.
    uint16_t answer = 0x00AD;
    // Reads and writes share this log, in the order they arrived, so its size is the total number
    // of strobes that got through to this socket.
    std::vector<Strobe> log;

    int Width() const override { return width; }
    size_t DieCount() const override { return cePins.size(); }
    // The at() call throws on a die number past the list instead of reading beyond it.
    int CePinOfDie(size_t die) const override { return cePins.at(die); }
    bool Powered() const override { return powered; }
    // Bit n of the mask stands for die n, and bits above the last die are dropped. With two dies
    // the filter is 0x3, so a mask of 0x2 reaches the device and 0x4 does not.
    bool Reaches(uint32_t ceLowMask) const override { return (ceLowMask & ((1u << cePins.size()) - 1u)) != 0; }
    void WeStrobe(const sim::NandSignals& s, uint16_t data) override { log.push_back({true, s, data}); }
    // Logs the value it is about to drive, so read entries carry the answer in the same field that
    // write entries use for the data received.
    uint16_t ReStrobe(const sim::NandSignals& s) override {
        log.push_back({false, s, answer});
        return answer;
    }
};

// ---- Scripts ----------------------------------------------------------------

enum class Op { W8, W16, W32, R8, R16, R32, Pin, DutOff, ReadMode2, Poke16, Spin, WireWe };

// One scripted action. Field order matters, because the helpers below fill it by position. An
// expectation has effect on the read operations alone.
struct Step {
    Op op;
    uint32_t addr;  // bus address, pin, socket, register index or loop turns
    uint32_t value = 0;
    std::optional<uint32_t> expect{};
};

Step W8(hw::BusAddr a, uint32_t v) { return {Op::W8, a, v}; }
Step W16(hw::BusAddr a, uint32_t v) { return {Op::W16, a, v}; }
Step W32(hw::BusAddr a, uint32_t v) { return {Op::W32, a, v}; }
// Left without an expected value, a read is done for its side effects, such as the bus cycle or
// the violation it raises, and its result is ignored.
Step R8(hw::BusAddr a, std::optional<uint32_t> e = {}) { return {Op::R8, a, 0, e}; }
Step R16(hw::BusAddr a, std::optional<uint32_t> e = {}) { return {Op::R16, a, 0, e}; }
Step R32(hw::BusAddr a, std::optional<uint32_t> e = {}) { return {Op::R32, a, 0, e}; }
Step Pin(int pin, int level) { return {Op::Pin, static_cast<uint32_t>(pin), static_cast<uint32_t>(level)}; }
// Takes a DUT number. Run turns it into the socket number that the host call wants, and the two
// count differently: DUT 1 is socket 3.
Step DutOff(int dut) { return {Op::DutOff, static_cast<uint32_t>(dut)}; }
Step ReadMode2() { return {Op::ReadMode2, 0}; }
// Puts the sockets' WE# line on another programmer pin.
Step WireWe(int pin) { return {Op::WireWe, static_cast<uint32_t>(pin)}; }
// Sets a register by index behind the bus, so a script can preload a read-back register that
// refuses bus writes.
Step Poke16(int idx, uint16_t v) { return {Op::Poke16, static_cast<uint32_t>(idx), v}; }

// One script on one variant. Steps in a row share the controller state, so a later read can check
// what an earlier write left behind.
struct RegRow {
    const char* name;
    FpgaPreset preset;
    std::vector<Step> steps;
    std::optional<ViolationKind> violation;  // the one violation the script must give, or none
};

// Runs scripts against a controller whose four sockets hold ScriptedDevice objects. Rebuilding
// puts real packages back in the sockets, so the scripted ones have to be attached again after
// each rebuild.
class FpgaTest : public simtest::ProgrammerFixture {
protected:
    // The base fixture must build the programmer first, since the traces and the sockets belong to
    // the controller it makes.
    void SetUp() override {
        ProgrammerFixture::SetUp();
        TracesOn();
        AttachScripted();
    }

    void AttachScripted() {
        for (int i = 0; i < 4; ++i) {
            // New objects each time, so logs, answers and widths start from their defaults. The
            // fixture and the controller share the object, which lets a test change a device after
            // it is attached.
            dev[i] = std::make_shared<ScriptedDevice>();
            Fpga().Attach(i, dev[i]);
        }
    }

    // Use this rather than Rebuild when the test looks at dev[]. After a bare Rebuild the strobes
    // would go to the real packages and the logs would stay empty.
    void RebuildScripted(FpgaPreset p) {
        Rebuild(p);
        AttachScripted();
    }

    // Plays the steps in order and checks reads as they happen. A wrong value is reported with its
    // step number, counted from 0, and the script goes on, so one run can show several mismatches.
    void Run(const std::vector<Step>& steps) {
        hw::IBus& bus = hw::Bus();
        int n = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE("step " + std::to_string(n++));
            // Stays empty for everything but a read, so the check below cannot compare against a
            // value left by an earlier step.
            std::optional<uint32_t> got;
            switch (s.op) {
                case Op::W8: bus.Write8(s.addr, static_cast<uint8_t>(s.value)); break;
                case Op::W16: bus.Write16(s.addr, static_cast<uint16_t>(s.value)); break;
                case Op::W32: bus.Write32(s.addr, s.value); break;
                case Op::R8: got = bus.Read8(s.addr); break;
                case Op::R16: got = bus.Read16(s.addr); break;
                case Op::R32: got = bus.Read32(s.addr); break;
                case Op::Pin: host.PinLevelSet(static_cast<int>(s.addr), static_cast<int>(s.value)); break;
                // State 4 switches a DUT off and state 1 switches it on again; HostHooks checks
                // both.
                case Op::DutOff: host.DutStateSet(4, sim::SimHost::SocketOfDut(static_cast<int>(s.addr))); break;
                case Op::ReadMode2: host.ReadModeSet(2); break;
                case Op::Poke16: sim::FpgaRegs().Poke16(static_cast<int>(s.addr), static_cast<uint16_t>(s.value)); break;
                case Op::Spin: hw::Cpu().Spin(s.addr); break;
                case Op::WireWe: {
                    // The current wiring is read, changed in one place and put back, so the other
                    // pins of the adapter stay as they were.
                    sim::AdapterWiring w = Fpga().Wiring();
                    w.wePin = static_cast<int>(s.addr);
                    Fpga().SetWiring(w);
                    break;
                }
            }
            if (s.expect && got) {
                EXPECT_EQ(*got, *s.expect) << std::hex << "at 0x" << s.addr;
            }
        }
    }

    // Demands exactly the given violation, or none at all. A second one fails the row too, so a
    // script that expects a violation may contain one offending access and no more.
    void CheckOneViolation(std::optional<ViolationKind> kind) {
        const auto all = sim::Violations::All();
        if (kind) {
            // The count has to be asserted before all[0] is touched, because an empty list has no
            // first element. On failure just this helper returns, and the caller carries on.
            ASSERT_EQ(all.size(), 1u) << sim::Violations::Describe();
            EXPECT_EQ(all[0].kind, *kind) << sim::Violations::Describe();
            EXPECT_FALSE(all[0].text.empty());
        } else {
            EXPECT_EQ(all.size(), 0u) << sim::Violations::Describe();
        }
        // Without this, the violations of one row would be counted against the next.
        sim::Violations::Clear();
    }

    // Each row starts on a freshly built controller, even when the variant does not change. Rows
    // can therefore be added, removed or moved without affecting one another.
    void RunRows(const std::vector<RegRow>& rows) {
        for (const RegRow& r : rows) {
            SCOPED_TRACE(std::string(r.name) + " on " + sim::ToString(r.preset));
            RebuildScripted(r.preset);
            Run(r.steps);
            CheckOneViolation(r.violation);
        }
    }

    std::shared_ptr<ScriptedDevice> dev[4];
};

// ---------------------------------------------------------------------------
// Register semantics per variant: masks, read-only bits, widths, regions.

TEST_F(FpgaTest, RegisterSemanticsPerVariant) {
    // A refused access may still answer. The 16-bit read of the version register 0x0500F111
    // returns its upper half, 0x0500, and is reported as a width violation as well. A refused
    // write leaves the old value in place.
    const auto BW = ViolationKind::BusWidth;
    const auto UM = ViolationKind::BusUnmapped;
    const auto RO = ViolationKind::BusReadOnly;
    // Many rows find a mask by writing ones and reading back. On Std, register 5 takes 0xFFFF and
    // gives 0x7F83, so the bits 0x807C ignore writes. AccR5 reads exactly those bits as set, and
    // writing 0 does not clear them. Boundary rows touch the last valid word and the one after it:
    // the records end at word 254, so 255 * 4 is unmapped.
    const std::vector<RegRow> rows = {
        // Version register.
        {"version std", FpgaPreset::Std, {R32(R(12), 0x00000010)}, {}},
        {"version std-old", FpgaPreset::StdOld, {R32(R(12), 0x00000007)}, {}},
        {"version x16", FpgaPreset::X16Tsop, {R32(R(12), 0x0000F019)}, {}},
        {"version acc-r2", FpgaPreset::AccR2, {R32(R(12), 0x0200F110)}, {}},
        {"version acc-r3", FpgaPreset::AccR3, {R32(R(12), 0x0300F111)}, {}},
        {"version acc-r5", FpgaPreset::AccR5, {R32(R(12), 0x0500F111)}, {}},
        {"version acc-r6", FpgaPreset::AccR6, {R32(R(12), 0x0600F111)}, {}},
        {"version err-r1", FpgaPreset::ErrR1, {R32(R(12), 0x0100F116)}, {}},
        {"version tvx-r1", FpgaPreset::TvxR1, {R32(R(12), 0x0100F112)}, {}},
        {"version tvx-r2", FpgaPreset::TvxR2, {R32(R(12), 0x0200F112)}, {}},
        {"version odd", FpgaPreset::Odd, {R32(R(12), 0x0000F555)}, {}},
        {"16-bit version read gives the revision half", FpgaPreset::AccR5, {R16(R(12), 0x0500)}, BW},
        {"version write", FpgaPreset::AccR5, {W32(R(12), 0), R32(R(12), 0x0500F111)}, RO},
        // Plain 16-bit registers keep 16 bits.
        {"per-DUT out 0", FpgaPreset::Std, {W16(R(0), 0xA55A), R16(R(0), 0xA55A)}, {}},
        {"per-DUT out 3", FpgaPreset::Std, {W16(R(3), 0xFFFF), R16(R(3), 0xFFFF)}, {}},
        {"data enable", FpgaPreset::Std, {W16(R(7), 0x1234), R16(R(7), 0x1234)}, {}},
        {"compare value", FpgaPreset::Std, {W16(kCmp, 0xBEEF), R16(kCmp, 0xBEEF)}, {}},
        {"compare mask", FpgaPreset::Std, {W16(kMask, 0xFF00), R16(kMask, 0xFF00)}, {}},
        {"register 9 keeps the low byte", FpgaPreset::Std, {W16(R(9), 0xABCD), R16(R(9), 0x00CD)}, {}},
        {"register 26", FpgaPreset::Std, {W16(R(26), 0xFFFF), R16(R(26), 0xFFFF)}, {}},
        // Register 5: capabilities are read-only.
        {"mode on std", FpgaPreset::Std, {R16(R(5), 0), W16(R(5), 0xFFFF), R16(R(5), 0x7F83)}, {}},
        {"mode on acc-r5", FpgaPreset::AccR5, {R16(R(5), 0x807C), W16(R(5), 0), R16(R(5), 0x807C)}, {}},
        {"mode on acc-r3", FpgaPreset::AccR3, {R16(R(5), 0x0000)}, {}},
        // Register 21: the 16-bit view is the upper half.
        {"pin function view", FpgaPreset::Std,
         {W32(R(21), 0x00350000), W16(R(21), 0x0800), R32(R(21), 0x08000000), R16(R(21), 0x0800)}, {}},
        {"oscillator half kept", FpgaPreset::Std, {W32(R(21), 0x12345678), W16(R(21), 0x0100), R32(R(21), 0x01005678)},
         {}},
        // Read-back registers are read-only.
        {"read-back write", FpgaPreset::Std, {W16(R(13), 1)}, RO},
        {"read-back 32-bit", FpgaPreset::Std, {R32(R(14))}, BW},
        // Widths of the indexed registers.
        {"32-bit access of a 16-bit register", FpgaPreset::Std, {W32(R(0), 0)}, BW},
        {"16-bit access of register 4", FpgaPreset::Std, {R16(R(4))}, BW},
        {"16-bit access of register 8", FpgaPreset::Std, {W16(R(8), 1)}, BW},
        {"8-bit register access", FpgaPreset::Std, {R8(R(7))}, BW},
        {"unknown index", FpgaPreset::Std, {R16(R(10))}, UM},
        {"unknown index 31", FpgaPreset::Std, {W32(R(31), 0)}, UM},
        // Gang port and windows.
        {"32-bit gang access", FpgaPreset::Std, {R32(kGang)}, BW},
        {"8-bit gang write", FpgaPreset::Std, {W8(kGang, 0)}, BW},
        {"32-bit compare write", FpgaPreset::Std, {W32(kCmp, 0)}, BW},
        {"between the ports", FpgaPreset::Std, {R16(kGang + 4)}, UM},
        {"window write", FpgaPreset::Std, {W16(kWin, 1)}, RO},
        {"window 32-bit", FpgaPreset::Std, {R32(kWin)}, BW},
        // Regions a variant lacks.
        {"no SM on std", FpgaPreset::Std, {R32(fa::kSmControl)}, UM},
        {"no switch masks on std", FpgaPreset::Std, {W32(fa::kSwitchMask3, 0)}, UM},
        {"pin control on std", FpgaPreset::Std, {W32(fa::kPinControl, 0x00400000), R32(fa::kPinControl, 0x00400000)},
         {}},
        {"pin control 16-bit", FpgaPreset::Std, {R16(fa::kPinControl)}, BW},
        {"no page BRAM on std", FpgaPreset::Std, {W32(fa::kPageBram, 0)}, UM},
        {"no mass storage on std", FpgaPreset::Std, {W32(fa::kMsControl, 0)}, UM},
        {"no SM on odd", FpgaPreset::Odd, {R32(fa::kSmConfig)}, UM},
        {"no SM on x16", FpgaPreset::X16Tsop, {R32(fa::kSmConfig)}, UM},
        {"no second BRAM on acc-r3", FpgaPreset::AccR3, {R32(fa::kSecondBram)}, UM},
        {"no records on acc-r5", FpgaPreset::AccR5, {R32(fa::kErrRecords)}, UM},
        {"no ext pins on acc-r3", FpgaPreset::AccR3, {W32(fa::kExtPinOut, 0)}, UM},
        {"no busy-wait on acc-r5", FpgaPreset::AccR5, {W32(fa::kBusyWait, 0)}, UM},
        {"no TVX address on acc-r6", FpgaPreset::AccR6, {W32(fa::kTvxSmPageRamAddr, 0)}, UM},
        {"no BRAM address on acc-r6", FpgaPreset::AccR6, {W32(fa::kMsBramAddr, 0)}, UM},
        {"no TVX RAM on acc-r6", FpgaPreset::AccR6, {R32(fa::kTvxPageRam)}, UM},
        {"no page BRAM at 0x10000 on TVX", FpgaPreset::TvxR2, {R32(fa::kPageBram)}, UM},
        {"no second BRAM on TVX", FpgaPreset::TvxR2, {R32(fa::kSecondBram)}, UM},
        {"no ext pins on err-r1", FpgaPreset::ErrR1, {R32(fa::kExtPinOut)}, UM},
        {"no second BRAM on err-r1", FpgaPreset::ErrR1, {R32(fa::kSecondBram)}, UM},
        {"no TVX window on acc-r5", FpgaPreset::AccR5, {R32(fa::kTvxWindow)}, UM},
        {"SM hole at 0x9C", FpgaPreset::AccR6, {R32(B + 0x9C)}, UM},
        // Regions a variant has.
        {"page BRAM", FpgaPreset::AccR3,
         {W32(fa::kPageBram, 0x12345678), W32(fa::kPageBram + 0x1FFC, 0xCAFEF00D), R32(fa::kPageBram, 0x12345678),
          R32(fa::kPageBram + 0x1FFC, 0xCAFEF00D)},
         {}},
        {"8-bit BRAM access", FpgaPreset::AccR3, {R8(fa::kPageBram)}, BW},
        {"16-bit BRAM access", FpgaPreset::AccR3, {W16(fa::kPageBram + 2, 0)}, BW},
        {"address buffer sets", FpgaPreset::AccR3,
         {W32(fa::kAddrBuffer, 1), W32(fa::kAddrBuffer + 0x20, 2), W32(fa::kAddrBuffer + 0x3C, 3),
          R32(fa::kAddrBuffer, 1), R32(fa::kAddrBuffer + 0x20, 2), R32(fa::kAddrBuffer + 0x3C, 3)},
         {}},
        {"address buffer end", FpgaPreset::AccR3, {R32(fa::kAddrBuffer + 0x40)}, UM},
        {"second BRAM", FpgaPreset::AccR5, {W32(fa::kSecondBram + 0x1FFC, 7), R32(fa::kSecondBram + 0x1FFC, 7)}, {}},
        {"ext pins", FpgaPreset::AccR5, {W32(fa::kExtPinOut, 0xFFFFFFFF), R32(fa::kExtPinOut, 0x00FFFFFF)}, {}},
        {"busy-wait", FpgaPreset::AccR6, {W32(fa::kBusyWait, 480), R32(fa::kBusyWait, 480)}, {}},
        {"busy-wait on err-r1", FpgaPreset::ErrR1, {W32(fa::kBusyWait, 48), R32(fa::kBusyWait, 48)}, {}},
        {"records read 0", FpgaPreset::ErrR1, {R32(fa::kErrRecords, 0), R32(fa::kErrRecords + 254 * 4, 0)}, {}},
        {"records end", FpgaPreset::ErrR1, {R32(fa::kErrRecords + 255 * 4)}, UM},
        {"records are read-only", FpgaPreset::ErrR1, {W32(fa::kErrRecords, 1)}, RO},
        {"mass storage is plain storage", FpgaPreset::AccR3,
         {W32(fa::kMsControl, 0x0F004000), W32(fa::kMsCount1, 2112), W32(fa::kMsCount2, 2112),
          R32(fa::kMsControl, 0x0F004000), R32(fa::kMsCount1, 2112), R32(fa::kMsCount2, 2112)},
         {}},
        {"mass storage 16-bit", FpgaPreset::AccR3, {R16(fa::kMsControl)}, BW},
        {"TVX page RAM and window", FpgaPreset::TvxR2,
         {W32(fa::kTvxPageRam, 0x11112222), W32(fa::kTvxPageRam + 0x47FC, 0x33334444),
          R32(fa::kTvxWindow, 0x11112222), R32(fa::kTvxWindow + 0x47FC, 0x33334444)},
         {}},
        {"TVX page RAM end", FpgaPreset::TvxR2, {R32(fa::kTvxPageRam + 0x4800)}, UM},
        {"TVX window end", FpgaPreset::TvxR2, {R32(fa::kTvxWindow + 0x4800)}, UM},
        {"TVX window is read-only", FpgaPreset::TvxR2, {W32(fa::kTvxWindow, 1)}, RO},
        {"TVX SM page-RAM address", FpgaPreset::TvxR2,
         {W32(fa::kTvxSmPageRamAddr, 0x1200), R32(fa::kTvxSmPageRamAddr, 0x1200)}, {}},
        {"TVX address buffer", FpgaPreset::TvxR2, {W32(fa::kAddrBuffer, 9), R32(fa::kAddrBuffer, 9)}, {}},
        // SM registers (storage until the machine is built).
        {"SM configuration mask", FpgaPreset::AccR3, {W32(fa::kSmConfig, 0xFFFFFFFF), R32(fa::kSmConfig, 0x773F)}, {}},
        {"SM start/count whole", FpgaPreset::AccR3,
         {W32(fa::kSmStartCount, 0x30000840), R32(fa::kSmStartCount, 0x30000840)}, {}},
        {"SM switch masks and pin control", FpgaPreset::AccR3,
         {W32(fa::kSwitchMask1, 0xFFFF), W32(fa::kSwitchMask2, 0x3C000000), W32(fa::kSwitchMask3, 3),
          W32(fa::kPinControl, 0x2E400000), R32(fa::kSwitchMask1, 0xFFFF), R32(fa::kSwitchMask2, 0x3C000000),
          R32(fa::kSwitchMask3, 3), R32(fa::kPinControl, 0x2E400000)},
         {}},
        {"SM control reset level and input select", FpgaPreset::AccR3,
         {W32(fa::kSmControl, 0x00030000), R32(fa::kSmControl, 0x00030000), W32(fa::kSmControl, 0),
          R32(fa::kSmControl, 0)},
         {}},
        {"SM start is not modelled", FpgaPreset::AccR3, {W32(fa::kSmControl, 0x100), R32(fa::kSmControl, 0)},
         ViolationKind::Controller},
        {"SM compare result read-only", FpgaPreset::AccR3, {W32(fa::kSmCompQ, 0)}, RO},
        {"SM bit-error counts read-only", FpgaPreset::AccR3, {W32(fa::kBitErrCounts, 0)}, RO},
        {"SM 16-bit", FpgaPreset::AccR3, {R16(fa::kSmControl)}, BW},
        {"SM registers of a refused revision exist", FpgaPreset::AccR2, {R32(fa::kSmConfig, 0)}, {}},
    };
    // Register 21 has two views of one value: after a 32-bit write of 0x12345678, a 16-bit write
    // of 0x0100 replaces the upper half and gives 0x01005678.
    RunRows(rows);
}

// After a state-machine reset pulse the control, result and count registers
// read 0; the results clear at the reset.
TEST_F(FpgaTest, SmResetClearsResults) {
    RebuildScripted(FpgaPreset::ErrR1);
    // Both result registers refuse bus writes, so the starting values are put in by Poke. They
    // must be nonzero, or the zero reads after the reset would prove nothing.
    Fpga().Poke(fa::kSmCompQ, 0x5);
    Fpga().Poke(fa::kBitErrCounts, 0x01020304);
    // The pulse is bit 16 set and then cleared. The first two reads show that the poked values
    // were really visible before it.
    Run({R32(fa::kSmCompQ, 0x5), R32(fa::kBitErrCounts, 0x01020304), W32(fa::kSmControl, 0x10000),
         W32(fa::kSmControl, 0), R32(fa::kSmControl, 0), R32(fa::kSmCompQ, 0), R32(fa::kBitErrCounts, 0)});
}

// The mass-storage BRAM address register answers random low 3 bits.
TEST_F(FpgaTest, MassStorageBramAddressNoise) {
    RebuildScripted(FpgaPreset::TvxR2);
    hw::IBus& bus = hw::Bus();
    // The low three bits of 0x2468 are 0, so masking them out of the answer must give back exactly
    // the value written.
    bus.Write32(fa::kMsBramAddr, 0x2468);
    // One bit for each low-bit value met, 0 to 7. Reading 0x246B, for instance, sets bit 3.
    uint32_t seen = 0;
    // With 64 reads of evenly spread values, seeing two or fewer of the eight is so unlikely that
    // the check below does not fail by chance.
    for (int i = 0; i < 64; ++i) {
        const uint32_t v = bus.Read32(fa::kMsBramAddr);
        EXPECT_EQ(v & ~7u, 0x2468u);
        seen |= 1u << (v & 7u);
    }
    EXPECT_GT(__builtin_popcount(seen), 2);  // the low bits really vary
}

// ---------------------------------------------------------------------------
// Bus cycles under the default adapter wiring.

struct ExpCycle {
    bool write;
    // Bit i stands for DUT i, so 0xD means that DUTs 0, 2 and 3 got the strobe and DUT 1 did not.
    uint8_t reached;
    bool cle;
    bool ale;
    // Indexed by DUT. Entries of DUTs outside the reached mask are not compared, so rows may put
    // anything there.
    std::array<uint16_t, 4> data;
    // What the processor got from a read: for the gang port one flag per DUT, set when that DUT's
    // data differs from the compare value. Left out for writes.
    std::optional<uint16_t> result = {};
};

// A script with the bus cycles it must produce and what the scripted devices answer. The later
// fields have defaults, so a row lists only as many as it needs.
struct CycleRow {
    const char* name;
    FpgaPreset preset;
    std::vector<Step> steps;
    // Left empty, the cycles are not compared at all. It does not mean that no cycle is expected.
    std::vector<ExpCycle> cycles;
    std::optional<ViolationKind> violation;
    std::array<int, 4> strobes = {-1, -1, -1, -1};  // strobes each device saw (-1: not checked)
    // Per DUT. With compare value 0xAD and answers AD, AD, AC, AD, only DUT 2 differs, so the gang
    // read gives 0x4.
    std::array<uint16_t, 4> answers = {0x00AD, 0x00AD, 0x00AD, 0x00AD};
    std::array<int, 4> widths = {16, 16, 16, 16};
};

const std::array<uint16_t, 4> kAll90 = {0x90, 0x90, 0x90, 0x90};
const std::array<uint16_t, 4> kAllAd = {0xAD, 0xAD, 0xAD, 0xAD};

TEST_F(FpgaTest, BusCyclesUnderTheWiring) {
    // A cycle that reaches no device is a violation, while one that misses some of the DUTs is
    // not: the legacy CE row reaches 0x5 and must stay quiet.
    const auto CT = ViolationKind::Controller;
    // Write data is mixed bit by bit: a set bit in register 7 takes the DUT's own output register,
    // a clear one takes the gang data. With register 0 at 0xFFFF, register 7 at 0x55AA and gang
    // data 0, DUT 0 gets 0x55AA and the others 0. On reads, set bits of the compare mask are
    // ignored: 0x12AD matches 0x00AD under 0xFF00, but not under 0x0000.
    const std::vector<CycleRow> rows = {
        {"command cycle",
         FpgaPreset::Std,
         {Pin(8, 0), W32(R(4), kCle), W16(kGang, 0x90), W32(R(4), 0)},
         {{true, 0xF, true, false, kAll90}},
         {},
         {1, 1, 1, 1}},
        {"address cycle",
         FpgaPreset::Std,
         {Pin(8, 0), W32(R(4), kAle), W16(kGang, 0x00)},
         {{true, 0xF, false, true, {0, 0, 0, 0}}},
         {}},
        {"data read with flags",
         FpgaPreset::Std,
         {Pin(8, 0), W16(kCmp, 0xAD), R16(kGang, 0x4), R16(R(13), 0xAD), R16(R(15), 0xAC)},
         {{false, 0xF, false, false, {0xAD, 0xAD, 0xAC, 0xAD}, 0x4}},
         {},
         {1, 1, 1, 1},
         {0xAD, 0xAD, 0xAC, 0xAD}},
        {"CLE and ALE both high",
         FpgaPreset::Std,
         {Pin(8, 0), W32(R(4), kCle | kAle), W16(kGang, 0x90)},
         {{true, 0, true, true, kAll90}},
         CT,
         {0, 0, 0, 0}},
        {"CE high loses the cycle",
         FpgaPreset::Std,
         {W32(R(4), kCle), W16(kGang, 0x90)},
         {{true, 0, true, false, kAll90}},
         CT,
         {0, 0, 0, 0}},
        {"inactive DUT gets nothing and flag 0",
         FpgaPreset::Std,
         {Pin(8, 0), Poke16(14, 0x5A5A), DutOff(1), W16(kCmp, 0x00), W16(kGang, 0x70), R16(kGang, 0xD),
          R16(R(14), 0x5A5A)},
         {{true, 0xD, false, false, {0x70, 0, 0x70, 0x70}}, {false, 0xD, false, false, {0xAD, 0, 0xAD, 0xAD}, 0xD}},
         {},
         {2, 0, 2, 2}},
        {"no DUT active",
         FpgaPreset::Std,
         {Pin(8, 0), DutOff(0), DutOff(1), DutOff(2), DutOff(3), W16(kGang, 0xFF)},
         {{true, 0, false, false, {0, 0, 0, 0}}},
         CT,
         {0, 0, 0, 0}},
        {"data enable mux",
         FpgaPreset::Std,
         {Pin(8, 0), W16(R(0), 0x11), W16(R(1), 0x22), W16(R(2), 0x33), W16(R(3), 0x44), W16(R(7), 0xFFFF),
          W32(R(4), kAle), W16(kGang, 0), W32(R(4), 0), W16(R(7), 0), W16(kGang, 0x55)},
         {{true, 0xF, false, true, {0x11, 0x22, 0x33, 0x44}}, {true, 0xF, false, false, {0x55, 0x55, 0x55, 0x55}}},
         {}},
        {"data enable 0x55AA",
         FpgaPreset::Std,
         {Pin(8, 0), W16(R(0), 0xFFFF), W16(R(7), 0x55AA), W16(kGang, 0)},
         {{true, 0xF, false, false, {0x55AA, 0, 0, 0}}},
         CT},
        {"flags under the mask",
         FpgaPreset::Std,
         {Pin(8, 0), W16(kCmp, 0x00AD), W16(kMask, 0xFF00), R16(kGang, 0x0), W16(kMask, 0x0000), R16(kGang, 0xF)},
         {{false, 0xF, false, false, {0x12AD, 0x34AD, 0x56AD, 0x78AD}, 0},
          {false, 0xF, false, false, {0x12AD, 0x34AD, 0x56AD, 0x78AD}, 0xF}},
         {},
         {2, 2, 2, 2},
         {0x12AD, 0x34AD, 0x56AD, 0x78AD}},
        {"flags under per-DUT compare",
         FpgaPreset::Std,
         {Pin(8, 0), W16(R(0), 1), W16(R(1), 2), W16(R(2), 3), W16(R(3), 9), W16(kCmp, 0xFFFF), W16(R(26), 0x0008),
          R16(kGang, 0x8)},
         {{false, 0xF, false, false, {1, 2, 3, 4}, 0x8}},
         {},
         {1, 1, 1, 1},
         {1, 2, 3, 4}},
        {"8-bit devices float on D8-D15",
         FpgaPreset::Std,
         {Pin(8, 0), W16(kCmp, 0x00AD), W16(kMask, 0xFF00), R16(kGang, 0x0)},
         {},
         {},
         {1, 1, 1, 1},
         {0xFFAD, 0xFFAD, 0xFFAD, 0xFFAD},
         {8, 8, 8, 8}},
        {"single-socket window reads the read DUT",
         FpgaPreset::Std,
         {Pin(8, 0), DutOff(0), ReadMode2(), R16(R(6), 0xE100), R16(kWin, 0x0B)},
         {{false, 0xE, false, false, {0, 0x0B, 0x0C, 0x0D}, 0x0B}},
         {},
         {0, 1, 1, 1},
         {0x0A, 0x0B, 0x0C, 0x0D}},
        {"window read with the read DUT inactive",
         FpgaPreset::Std,
         {Pin(8, 0), DutOff(0), R16(kWin)},
         {},
         CT},
        {"WE on 186 needs pin function 0x0100",
         FpgaPreset::Std,
         {WireWe(186), Pin(8, 0), W16(kGang, 0x90)},
         {{true, 0, false, false, kAll90}},
         CT,
         {0, 0, 0, 0}},
        {"WE on 186 with pin function 0x0100",
         FpgaPreset::Std,
         {WireWe(186), Pin(8, 0), W16(R(21), 0x0100), W16(kGang, 0x90)},
         {{true, 0xF, false, false, kAll90}},
         {},
         {1, 1, 1, 1}},
        {"RE on 187 needs pin function 0x0800",
         FpgaPreset::Std,
         {Pin(8, 0), W16(R(21), 0x0100), R16(kGang)},
         {},
         CT,
         {0, 0, 0, 0}},
        {"byte swap is not modelled",
         FpgaPreset::Std,
         {Pin(8, 0), W16(R(6), 0xF800), W16(kGang, 0x90)},
         {},
         CT},
        {"address shift is not modelled",
         FpgaPreset::Std,
         {Pin(8, 0), W16(R(26), 0x0002), W16(kGang, 0x90)},
         {},
         CT},
        {"legacy CE per DUT in register 4",
         FpgaPreset::Std,
         {W16(R(26), 0x0010), W32(R(4), 0x0000000A), W16(kGang, 0x90)},
         {{true, 0x5, false, false, kAll90}},
         {},
         {1, 0, 1, 0}},
        {"external pins give a CE per DUT",
         FpgaPreset::AccR5,
         {Pin(8, 0), W32(fa::kExtPinOut, 0x00060000), W16(R(5), 0x4000), W16(kGang, 0x90), W16(R(5), 0),
          W16(kGang, 0x91)},
         {{true, 0x9, false, false, kAll90}, {true, 0xF, false, false, {0x91, 0x91, 0x91, 0x91}}},
         {},
         {2, 1, 1, 2}},
    };
    // The text of a row's name takes part in the setup below. A name containing 186 or 187 starts
    // without the strobes routed, so renaming a row can change what it tests.
    for (const CycleRow& r : rows) {
        SCOPED_TRACE(r.name);
        RebuildScripted(r.preset);
        for (int i = 0; i < 4; ++i) {
            // Has to come after the rebuild, which replaced the devices with new ones holding the
            // defaults.
            dev[i]->answer = r.answers[static_cast<size_t>(i)];
            dev[i]->width = r.widths[static_cast<size_t>(i)];
        }
        // Every row but the RE/WE routing ones uses the adapter's pin 187 for RE.
        if (std::string(r.name).find("186") == std::string::npos && std::string(r.name).find("187") == std::string::npos)
            sim::FpgaRegs().Poke32(reg::kOscFreq, 0x09000000);  // WE 186 and RE 187 routed
        // From here the trace holds the cycles of the script and nothing from the setup, so the
        // cycle numbers match the row.
        Fpga().ClearCycles();
        Run(r.steps);
        CheckOneViolation(r.violation);
        const auto cyc = Fpga().Cycles();
        if (!r.cycles.empty()) {
            // The sizes must agree before the loop indexes r.cycles. A mismatch ends the whole
            // test here, and the rows after it are not run.
            ASSERT_EQ(cyc.size(), r.cycles.size());
            for (size_t k = 0; k < cyc.size(); ++k) {
                SCOPED_TRACE("cycle " + std::to_string(k));
                const ExpCycle& e = r.cycles[k];
                EXPECT_EQ(cyc[k].write, e.write);
                EXPECT_EQ(cyc[k].reached, e.reached);
                EXPECT_EQ(cyc[k].cle, e.cle);
                EXPECT_EQ(cyc[k].ale, e.ale);
                for (size_t i = 0; i < 4; ++i)
                    if (cyc[k].reached & (1u << i)) {
                        // In the row with DUT 1 off, its data entry is 0 but is skipped, because
                        // bit 1 is missing from the reached mask 0xD.
                        EXPECT_EQ(cyc[k].data[i], e.data[i]) << "DUT " << i;
                    }
                if (e.result) {
                    EXPECT_EQ(cyc[k].result, *e.result);
                }
            }
        }
        for (int i = 0; i < 4; ++i)
            if (r.strobes[static_cast<size_t>(i)] >= 0) {
                // Counts reads and writes together. One gang write and one gang read with DUT 1
                // off give 2, 0, 2, 2.
                EXPECT_EQ(static_cast<int>(dev[i]->log.size()), r.strobes[static_cast<size_t>(i)]) << "DUT " << i;
            }
    }
}

// The devices see the levels: CE per die, CLE/ALE, WP#.
TEST_F(FpgaTest, DevicesSeeTheirSignals) {
    sim::AdapterWiring w;
    // Puts the sockets' WP# on programmer pin 12, so the script can move it like any other pin.
    w.wpPin = 12;
    Fpga().SetWiring(w);
    // The upper half, 0x0900, joins the two pin functions 0x0100 for WE on 186 and 0x0800 for RE
    // on 187. Without them the strobes would be lost.
    sim::FpgaRegs().Poke32(reg::kOscFreq, 0x09000000);
    // Die 0 answers to pin 8 and die 1 to pin 4. The order of the list decides which bit of
    // ceLowMask belongs to which pin.
    dev[2]->cePins = {8, 4};  // two dies
    // The write happens with just pin 4 low, so it selects die 1 of DUT 2 and gives mask 0x2. Then
    // the two CE pins swap levels and WP# rises, so the read selects die 0 with mask 0x1.
    Run({Pin(8, 1), Pin(4, 0), Pin(12, 0), W32(R(4), kCle), W16(kGang, 0x90), W32(R(4), 0), Pin(12, 1), Pin(4, 1),
         Pin(8, 0), R16(kGang)});
    // DUTs 0, 1, 3 have one die on pin 8: they see only the read.
    ASSERT_EQ(dev[2]->log.size(), 2u);
    EXPECT_TRUE(dev[2]->log[0].write);
    EXPECT_EQ(dev[2]->log[0].s.ceLowMask, 0x2u);
    EXPECT_TRUE(dev[2]->log[0].s.cle);
    EXPECT_FALSE(dev[2]->log[0].s.ale);
    EXPECT_TRUE(dev[2]->log[0].s.wpLow);
    EXPECT_EQ(dev[2]->log[1].s.ceLowMask, 0x1u);
    EXPECT_FALSE(dev[2]->log[1].s.wpLow);
    for (int i : {0, 1, 3}) {
        ASSERT_EQ(dev[i]->log.size(), 1u) << i;
        EXPECT_FALSE(dev[i]->log[0].write);
    }
    // Both dies low at once on DUT 2 is a violation.
    Run({Pin(4, 0), W16(kGang, 0x70)});
    EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
    // The log has not grown, so the strobe was held back from DUT 2 and not merely reported.
    EXPECT_EQ(dev[2]->log.size(), 2u);
}

// An empty or unpowered socket floats; a fixed float value can be chosen.
TEST_F(FpgaTest, FloatingBus) {
    sim::FpgaRegs().Poke32(reg::kOscFreq, 0x09000000);
    // Empties the socket in the controller. The fixture still holds the device, so dev[1] stays
    // valid.
    Fpga().Attach(1, nullptr);
    dev[2]->powered = false;
    Fpga().SetFloat(true, 0xFFFF);
    // DUTs 0 and 3 answer 0xAD and match. The empty and the unpowered socket both float at 0xFFFF
    // and differ, which sets bits 1 and 2 and gives 0x6.
    Run({Pin(8, 0), W16(kCmp, 0xAD), R16(kGang, 0x6), R16(R(14), 0xFFFF), R16(R(15), 0xFFFF)});
    Fpga().SetFloat(false, 0, 77);
    uint32_t differ = 0;
    for (int i = 0; i < 8; ++i) {
        // The gang read makes the bus cycle that loads the read-back registers. The two reads
        // after it just show what was caught for DUTs 1 and 2.
        hw::Bus().Read16(kGang);
        if (hw::Bus().Read16(R(14)) != hw::Bus().Read16(R(15))) ++differ;
    }
    // The two floating sockets must not follow each other. Five or more differing reads out of
    // eight are asked for, which leaves room for a chance match.
    EXPECT_GT(differ, 4u);
    // With every active socket empty, the cycle is lost.
    for (int i = 0; i < 4; ++i) Fpga().Attach(i, nullptr);
    Run({R16(kGang, 0xF)});  // unreached DUTs float, and the float differs from 0xAD here
    EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
}

// ---------------------------------------------------------------------------
// Fault hooks.

TEST_F(FpgaTest, StuckBitsAndAliases) {
    // This variant has both the page BRAM and the second BRAM, so faults in either can be reached
    // over the bus.
    RebuildScripted(FpgaPreset::AccR5);
    // Bit 0 is held at 1, so writing 0x0000 reads back 0x0001. With false as the last argument the
    // bits are held at 0 instead, as for the compare value below.
    Fpga().InjectStuckBits(R(1), 0x0001, true);
    Fpga().InjectStuckBits(kCmp, 0x8000, false);
    // Both addresses now share one cell: after 0x1111 goes to register 2 and 0x2222 to register 3,
    // both read 0x2222.
    Fpga().InjectAlias(R(2), R(3));
    // Word 5, which is byte offset 20 in the script. The second BRAM fault is at word 7, offset
    // 28.
    Fpga().InjectStuckBits(fa::kPageBram + 4 * 5, 0x80000000, false);
    Fpga().InjectStuckBits(fa::kSecondBram + 4 * 7, 0x00000001, true);
    Fpga().InjectAlias(fa::kAddrBuffer, fa::kAddrBuffer + 4);
    Run({
        W16(R(1), 0x0000), R16(R(1), 0x0001),
        W16(kCmp, 0xFFFF), R16(kCmp, 0x7FFF),
        W16(R(2), 0x1111), W16(R(3), 0x2222), R16(R(2), 0x2222), R16(R(3), 0x2222),
        // The arithmetic values never reach bit 31: only the pattern shows it.
        W32(fa::kPageBram + 20, 5 * 999), R32(fa::kPageBram + 20, 5 * 999),
        W32(fa::kPageBram + 20, 0xFFFFFFFF), R32(fa::kPageBram + 20, 0x7FFFFFFF),
        W32(fa::kSecondBram + 28, 0), R32(fa::kSecondBram + 28, 1),
        W32(fa::kAddrBuffer, 0xA), W32(fa::kAddrBuffer + 4, 0xB), R32(fa::kAddrBuffer, 0xB),
    });
    Fpga().ClearFaults();
    // Register 3 keeps the 0x2222 from before, while register 2 takes its own value again. This
    // shows that clearing the faults separates the pair without wiping the storage.
    Run({W16(R(1), 0), R16(R(1), 0), W16(R(2), 1), R16(R(3), 0x2222)});
}

// The window is a read-only view of the page RAM, so a fault placed at the RAM address must show
// through both.
TEST_F(FpgaTest, StuckBitsOnTvxPageRam) {
    RebuildScripted(FpgaPreset::TvxR2);
    // Word 4600 is byte offset 0x47E0, close to the end of the 0x4800-byte RAM and beyond the size
    // of the 0x2000-byte page BRAM.
    Fpga().InjectStuckBits(fa::kTvxPageRam + 4 * 4600, 0x80000000, false);
    Run({W32(fa::kTvxPageRam + 4 * 4600, 0xFFFFFFFF), R32(fa::kTvxPageRam + 4 * 4600, 0x7FFFFFFF),
         R32(fa::kTvxWindow + 4 * 4600, 0x7FFFFFFF)});
}

TEST_F(FpgaTest, ResetThatDoesNotClearAndStuckBusy) {
    RebuildScripted(FpgaPreset::AccR3);
    // With this hook the reset pulse still runs, but the result registers keep their values.
    // Compare SmResetClearsResults, where the same pulse brings them to 0.
    Fpga().InjectResetKeepsResults(true);
    Fpga().Poke(fa::kSmCompQ, 0x3);
    Fpga().Poke(fa::kBitErrCounts, 0x0100);
    Run({W32(fa::kSmControl, 0x10000), W32(fa::kSmControl, 0), R32(fa::kSmCompQ, 0x3),
         R32(fa::kBitErrCounts, 0x0100)});
    Fpga().InjectStuckBusy(true);
    // Bit 0 of the control register reads 1 although nothing was started, and a reset pulse does
    // not remove it.
    Run({R32(fa::kSmControl, 0x1), W32(fa::kSmControl, 0x10000), W32(fa::kSmControl, 0), R32(fa::kSmControl, 0x1)});
    Fpga().ClearFaults();
    // The results still held 0x3 until now. One normal pulse clears them, which shows that
    // ClearFaults undid both hooks.
    Run({W32(fa::kSmControl, 0x10000), W32(fa::kSmControl, 0), R32(fa::kSmControl, 0), R32(fa::kSmCompQ, 0)});
}

// A reset of the controller gives zeroed RAMs and registers.
TEST_F(FpgaTest, ResetClearsRamsAndRegisters) {
    RebuildScripted(FpgaPreset::AccR5);
    // Dirties each RAM and two registers, partly at the far end: offset 0x3C is the last word of
    // the address buffer.
    Run({W32(fa::kPageBram + 8, 1), W32(fa::kSecondBram, 2), W32(fa::kAddrBuffer + 0x3C, 3), W16(kCmp, 4),
         W16(R(0), 5)});
    // Proves that RamIsZero can see a nonzero word. Without it, the checks after the rebuild could
    // pass on a function that returns true every time.
    EXPECT_FALSE(Fpga().RamIsZero(fa::kPageBram, fa::kPageBramWords));
    RebuildScripted(FpgaPreset::AccR5);
    EXPECT_TRUE(Fpga().RamIsZero(fa::kPageBram, fa::kPageBramWords));
    EXPECT_TRUE(Fpga().RamIsZero(fa::kSecondBram, fa::kSecondBramWords));
    EXPECT_TRUE(Fpga().RamIsZero(fa::kAddrBuffer, fa::kAddrBufferWords));
    // Register 5 does not come back as 0, because its read-only capability bits are part of the
    // variant and not stored state.
    Run({R16(kCmp, 0), R16(R(0), 0), R16(R(5), 0x807C)});
}

// ---------------------------------------------------------------------------
// Time.

TEST_F(FpgaTest, AccessesAndSpinAdvanceTheClock) {
    sim::FpgaRegs().Poke32(reg::kOscFreq, 0x09000000);
    // CE# must be low and the strobes routed, or each of the thousand writes would be a lost cycle
    // and a violation.
    host.PinLevelSet(8, 0);
    // Taken after the setup, and later times are compared with this start, so whatever the fixture
    // spent before does not matter.
    const uint64_t t0 = sim::SimClock::NowNs();
    for (int i = 0; i < 1000; ++i) hw::Bus().Write16(kGang, 0x00);
    EXPECT_EQ(sim::SimClock::NowNs() - t0, 500000u);  // 500 ns per cycle
    // Unmapped on std: still costs an access, a 32-bit one on the 16-bit
    // port (two transfers).
    hw::Bus().Write32(fa::kPageBram, 0);
    EXPECT_EQ(Expect(ViolationKind::BusUnmapped), 1u);
    // The refused access adds 640 ns to the 500000 ns of the gang writes.
    EXPECT_EQ(sim::SimClock::NowNs() - t0, 500640u);
    hw::Cpu().Spin(100);
    // A hundred turns add 2000 ns, so one turn of the loop costs 20 ns.
    EXPECT_EQ(sim::SimClock::NowNs() - t0, 502640u);
    // The refused write took time but made no NAND cycle, so the count stays at the gang writes.
    EXPECT_EQ(Fpga().CycleCount(), 1000u);
    // The processor timer wraps at 16 bits.
    const hw::BusAddr timer = sim::kImmrBase + sim::immr::kTimer;
    // Moves on to the next multiple of 65536000 ns, which is 65536 ticks of 1000 ns. There a
    // 16-bit microsecond count is back at 0.
    sim::SimClock::AdvanceNs(65536000u - sim::SimClock::NowNs() % 65536000u);
    EXPECT_EQ(hw::Bus().Read16(timer), 0);
}

// ---------------------------------------------------------------------------
// Host hooks.

TEST_F(FpgaTest, HostHooks) {
    EXPECT_EQ(host.ActiveDutMask(), 0xF);
    host.DutStateSet(4, 3);  // socket 3 = DUT 1
    // The top four bits hold the active DUTs, DUT 0 at bit 12. Clearing bit 13 for DUT 1 turns
    // 0xF000 into 0xD000.
    EXPECT_EQ(sim::FpgaRegs().Peek16(reg::kDutControl) & 0xF000, 0xD000);
    host.DutStateSet(1, 3);
    EXPECT_EQ(sim::FpgaRegs().Peek16(reg::kDutControl) & 0xF000, 0xF000);
    host.PinLevelSet(8, 0);
    EXPECT_FALSE(Fpga().HostPinHigh(8));
    // A pin that nobody has set reads high, so lowering pin 8 must not have touched its neighbour.
    EXPECT_TRUE(Fpga().HostPinHigh(9));
    host.PinLevelSet(8, 1);
    EXPECT_TRUE(Fpga().PinHigh(0, 8));
    // Pins 160-191 follow register 4.
    sim::FpgaRegs().Poke32(reg::kAddrCtrl, kAle);
    // The poked value has bit 28 alone set, so pin 188 is high and pin 189 low. DUT 3 is asked
    // here to show that these levels are common and not tied to DUT 0.
    EXPECT_TRUE(Fpga().PinHigh(3, 188));
    EXPECT_FALSE(Fpga().PinHigh(3, 189));
    host.DutStateSet(4, 4);  // DUT 0 off
    host.ReadModeSet(2);
    // Bits 8 and 9 hold the DUT that the single-socket window reads. With DUT 0 off, the host
    // picks DUT 1.
    EXPECT_EQ((sim::FpgaRegs().Peek16(reg::kDutControl) >> 8) & 3, 1);
    // Register addresses the host hands out.
    EXPECT_EQ(host.RegisterAddrGet(4), B + 0x110);
    // Registers lie four bytes apart from B + 0x100: index 12 gives 0x100 + 48 = 0x130, and index
    // 21 gives 0x154.
    EXPECT_EQ(host.RegisterAddrGet(12), B + 0x130);
    EXPECT_EQ(host.RegisterAddrGet(21), B + 0x154);
    // An index the host does not know gives 0 and not a computed address, so callers can tell the
    // two apart.
    EXPECT_EQ(host.RegisterAddrGet(11), 0u);
}

TEST_F(FpgaTest, PowerFollowsTheHostSupplies) {
    Rebuild(FpgaPreset::Std);  // real packages
    // Asserted because the lines below go through the pointer.
    ASSERT_NE(Package(0), nullptr);
    EXPECT_FALSE(Package(0)->Powered());
    host.SupplySet0(330, 0);
    host.SupplySet2(180, 0);
    // Both voltages are set by now, but the devices stay off until the supplies are enabled as
    // well.
    EXPECT_FALSE(Package(0)->Powered());
    host.SupplyEnable(1, 0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Package(i)->Powered()) << i;
    // Taking one of the two supplies to 0 is enough to switch the devices off, even with the
    // outputs still enabled.
    host.SupplySet2(0, 0);
    EXPECT_FALSE(Package(3)->Powered());
    host.SetPowerSupplies(0x1);
    // The devices are on again without another SupplySet2, although that supply was last set to 0.
    EXPECT_TRUE(Package(3)->Powered());
}

// ---------------------------------------------------------------------------
// The assembled programmer.

class ProgrammerTest : public simtest::ProgrammerFixture {
protected:
    // Starts from the default configuration and changes just the variant and one socket, so the
    // tests also cover a programmer that is not fully populated.
    sim::ProgrammerConfig Config() const override {
        sim::ProgrammerConfig c;
        c.fpga = FpgaPreset::AccR5;
        // Leaves DUTs 0, 1 and 3, which is the mask 0xB used below.
        c.sockets[2].populated = false;
        return c;
    }
};

TEST_F(ProgrammerTest, OneResetBuildsBoardControllerAndSockets) {
    EXPECT_EQ(hw::Bus().Read32(R(12)), 0x0500F111u);
    // The board was told the same version that the bus read returns, so board and controller come
    // from one configuration.
    EXPECT_EQ(sim::Board().Options().fpgaVersion, 0x0500F111u);
    EXPECT_EQ(host.PopulatedDutMask(), 0xB);
    // An empty socket is left out of the active DUTs from the start; the test does not have to
    // switch it off.
    EXPECT_EQ(host.ActiveDutMask(), 0xB);
    EXPECT_NE(Package(0), nullptr);
    EXPECT_EQ(Package(2), nullptr);
    EXPECT_EQ(Package(1)->Geometry().blocks, 4096u);
    // The reason the tests lower pin 8 before they touch the packages: it is CE# of the first die.
    EXPECT_EQ(Package(1)->CePinOfDie(0), 8);
    EXPECT_TRUE(sim::Board().Bus().IsMapped(fa::kSecondBram));
    Rebuild(FpgaPreset::Std);
    // The mapping has to follow the variant. Std has no page BRAM, so the region must be gone
    // after the rebuild and not linger from AccR5.
    EXPECT_FALSE(sim::Board().Bus().IsMapped(fa::kPageBram));
    EXPECT_TRUE(sim::Board().Bus().IsMapped(kGang));
}

// A processor-driven cycle reaches the real package under the default
// wiring: powered, CE# low, strobe routed; then the devices see the cycles.
TEST_F(ProgrammerTest, CyclesReachThePackages) {
    TracesOn();
    // Real packages start unpowered, unlike the scripted devices, and would not take part in a
    // cycle.
    PowerUp();
    sim::FpgaRegs().Poke32(reg::kOscFreq, 0x09000000);
    host.PinLevelSet(8, 0);
    hw::IBus& bus = hw::Bus();
    // CLE is raised before the gang write and dropped after it, so the byte goes out as a command.
    // Moving either write would make it a plain data cycle.
    bus.Write32(R(4), kCle);
    bus.Write16(kGang, 0xFF);  // reset
    bus.Write32(R(4), 0);
    const auto cyc = Fpga().Cycles();
    ASSERT_EQ(cyc.size(), 1u);
    EXPECT_EQ(cyc[0].reached, 0xB);  // DUT 2's socket is empty
    EXPECT_EQ(sim::Violations::Count(ViolationKind::Controller), 0u);
    // Unpowered: nothing reaches the devices.
    host.SupplyEnable(0, 0);
    bus.Write32(R(4), kCle);
    bus.Write16(kGang, 0xFF);
    bus.Write32(R(4), 0);
    // The same three writes that passed before now lose their cycle, so the supplies are the only
    // difference.
    EXPECT_EQ(Expect(ViolationKind::Controller), 1u);
}

// A processor-driven identification read through the controller: reset,
// 0x90 with address 0x00, then two compared read cycles (x16: the ID bytes on
// D0-D7, upper byte 0). DUT 2's socket is empty and inactive.
TEST_F(ProgrammerTest, IdentificationReadThroughTheController) {
    PowerUp();
    sim::FpgaRegs().Poke32(reg::kOscFreq, 0x09000000);  // WE 186, RE 187 routed
    host.PinLevelSet(8, 0);
    hw::IBus& bus = hw::Bus();
    // Sends one command byte. Register 4 is read and changed rather than overwritten, so other
    // pins it drives keep their level. CLE is low again on return, which the address cycle below
    // relies on.
    auto command = [&](uint16_t c) {
        bus.Write32(R(4), bus.Read32(R(4)) | kCle);
        bus.Write16(kGang, c);
        bus.Write32(R(4), bus.Read32(R(4)) & ~kCle);
    };
    command(0xFF);
    // Gives the packages time to finish the reset before the next command arrives.
    host.Wait(10);
    command(0x90);
    // Overwrites the whole register, which leaves ALE as its only set bit. CLE must not be high
    // here, or the address cycle would be lost.
    bus.Write32(R(4), kAle);
    bus.Write16(kGang, 0x00);
    bus.Write32(R(4), 0);
    // The compare value has to be in place before the gang read, because the flags are worked out
    // during that read.
    bus.Write16(kCmp, 0x00AD);
    // A result of 0 means that no active DUT differs from 0xAD. It says nothing about DUT 2, whose
    // flag is 0 because it is inactive.
    EXPECT_EQ(bus.Read16(kGang), 0u);
    bus.Write16(kCmp, 0x00BC);
    EXPECT_EQ(bus.Read16(kGang), 0u);
    // The read-back registers hold the last cycle, so they show the second ID byte and no longer
    // the 0xAD of the first.
    for (int i : {0, 1, 3}) EXPECT_EQ(bus.Read16(R(13 + i)), 0x00BC) << i;
    EXPECT_EQ(bus.Read16(R(15)), 0u);  // DUT 2: inactive, never read
    host.PinLevelSet(8, 1);
}

}  // namespace
