// NANDHardwareAPI pins, chip enables and bus cycles against the simulated
// programmer: InitPins on the standard and accelerated controllers and its
// refusals, legacy chip enables, external pins, the register primitives, and
// command, address and data cycles that reach the simulated NAND devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "HostErrorCatch.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "ProgrammerFixture.h"
#include "SimBoard.h"
#include "SimFpga.h"
#include "SimHost.h"
#include "SimNand.h"
#include "platform/Endian.h"

namespace {

using sim::FpgaPreset;
using sim::HostError;
using sim::SimNandPackage;
namespace fa = sim::fpgaaddr;

constexpr hw::BusAddr B = sim::kFpgaBase;

// This build's pins and device.
constexpr PIN_NAME_E kCE = 8, kWE = 10, kOE = 187, kALE = 188, kCLE = 189;
// A row address is block * 64 + page, so block 4095, page 63 is row 262143 (0x3FFFF). That needs
// more than 16 bits, which is why the row takes three address cycles.
constexpr uint32_t kPagesPerBlock = 64;
// Counted in 16-bit units, 1024 main plus 64 spare, so a byte image of a page holds 2 * 1088 =
// 2176 bytes.
constexpr uint32_t kPageUnits = 1024 + 64;

using simtest::Catch;
using simtest::Raised;

// A null text demands that the error carries no text; it does not mean that any text will do. The
// ASSERT leaves this helper before the empty optional would be dereferenced, but the calling test
// goes on.
void ExpectRaised(const std::optional<Raised>& r, uint32_t code, uint16_t line, const char* text) {
    ASSERT_TRUE(r.has_value()) << "no error raised, expected " << code << "/" << line;
    EXPECT_EQ(r->code, code);
    EXPECT_EQ(r->line, line);
    EXPECT_EQ(r->file, "NANDAPI");
    if (text == nullptr) {
        EXPECT_FALSE(r->hasText) << r->text;
    } else {
        EXPECT_TRUE(r->hasText);
        EXPECT_EQ(r->text, text);
    }
}

class NandApiPins : public simtest::ProgrammerFixture {
protected:
    // The base fixture sets up first, then the host is registered with theLM_Phapi. The ASSERT
    // stops a test here if registration did not take, since the drivers started later are given
    // the same host.
    void SetUp() override {
        ProgrammerFixture::SetUp();
        TracesOn();
        theLM_Phapi.LMRegisterAPI(&host);
        ASSERT_TRUE(LM_Phapi::m_initialized);
    }
    // The driver goes before the base fixture takes down the programmer it was created on. The
    // pointer is null when a test never called Start.
    void TearDown() override {
        if (drv != nullptr) drv->DeleteObj();
        drv = nullptr;
        ProgrammerFixture::TearDown();
    }

    // A driver on a fresh programmer with this controller.
    NANDHardwareAPI& Start(FpgaPreset preset, bool legacy = false) {
        // A test may call Start twice. The old driver is released before Rebuild replaces the
        // programmer under it, so a reference returned by an earlier Start is dead from here on.
        if (drv != nullptr) drv->DeleteObj();
        drv = nullptr;
        sim::ProgrammerConfig c = Config();
        c.fpga = preset;
        Rebuild(c);
        drv = NANDHardwareAPI::CreateObj();
        EXPECT_NE(drv, nullptr);
        // The accelerated self-tests make millions of accesses: no bus trace meanwhile.
        Bus().SetTraceEnabled(false);
        drv->Initialize(&host, legacy);
        // Tracing resumes only after Initialize, so the bus trace a test inspects holds none of
        // the start-up accesses.
        Bus().SetTraceEnabled(true);
        return *drv;
    }
    // Standard start for the device tests: this build's pins, powered,
    // chip enable low, devices reset.
    NANDHardwareAPI& StartDevices(FpgaPreset preset = FpgaPreset::Std) {
        // The order matters: the pins are routed before power comes up, and chip enable is low
        // before the 0xFF reset so that the devices take the command. WaitReady then keeps the
        // first real command from meeting a device still busy with its reset.
        NANDHardwareAPI& d = Start(preset);
        d.InitPins(kCE, kWE, kOE, kALE, kCLE);
        PowerUp();
        d.PinSet(kCE, PIN_LEVEL_LOW);
        d.CommandCycle(0xFF);
        WaitReady();
        return d;
    }

    static sim::SimBus& Bus() { return sim::Board().Bus(); }

    // Status polling as the command layer does it: ready bit 6 compared.
    // Returns the status bytes of the four DUTs.
    std::vector<uint16_t> WaitReady() {
        // Command 0x70 switches the devices to status output. They stay in it after this method
        // returns, so a caller that wants page data must send 0x00 first, as ReadPage does.
        drv->CommandCycle(0x70);
        drv->CompareValueSet(0x0040);
        // Set mask bits are left out of the compare. The mask is 0xFFBF, so only bit 6 is held
        // against the value 0x0040.
        drv->CompareMaskSet(static_cast<uint16_t>(~0x0040));
        bool ready = false;
        // The low four bits of a gang read flag the DUTs that differ from the compare value, one
        // bit each. Zero therefore means that all four are ready in the same read. The loop is
        // bounded, so a device that stays busy fails the test instead of hanging it.
        for (int i = 0; i < 20000 && !ready; ++i) ready = (drv->GangRead() & 0xF) == 0;
        EXPECT_TRUE(ready);
        // Back to comparing every bit; with the polling mask left in place, later data compares
        // would miss errors outside bit 6.
        drv->CompareMaskSet(0);
        std::vector<uint16_t> st(4);
        // The read back registers still hold what each DUT returned in the last gang read, which
        // is the status byte that ended the polling.
        for (int i = 0; i < 4; ++i) st[static_cast<size_t>(i)] = drv->ReadBackGet(i);
        return st;
    }
    // Status bit 0 set means that the last program or erase failed, and bit 6 set means ready.
    // Both are checked per DUT so that a failure names its socket.
    void ExpectStatusPass(const std::vector<uint16_t>& st) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(st[static_cast<size_t>(i)] & 0x01, 0) << "DUT " << i << " FAIL";
            EXPECT_NE(st[static_cast<size_t>(i)] & 0x40, 0) << "DUT " << i << " busy";
        }
    }
    // Five cycles, low byte first: two for the column, three for the row. Block 7, page 0 is row
    // 448 (0x1C0), sent as C0, 01, 00 after the column bytes. The column counts 16-bit units on
    // this x16 device, not bytes.
    void PageAddress(uint32_t block, uint32_t page, uint32_t column = 0) {
        const uint32_t row = block * kPagesPerBlock + page;
        drv->AddressCycle(static_cast<uint16_t>(column & 0xFF));
        drv->AddressCycle(static_cast<uint16_t>((column >> 8) & 0xFF));
        drv->AddressCycle(static_cast<uint16_t>(row & 0xFF));
        drv->AddressCycle(static_cast<uint16_t>((row >> 8) & 0xFF));
        drv->AddressCycle(static_cast<uint16_t>((row >> 16) & 0xFF));
    }
    // The callback runs between the address cycles and the 0x10 confirm, so it must only send data
    // cycles. Units it does not write keep their erased value 0xFFFF, which the data tests use to
    // find the end of a transfer.
    template <class WriteData>
    void ProgramPage(uint32_t block, uint32_t page, WriteData write) {
        drv->CommandCycle(0x80);
        PageAddress(block, page);
        write();
        drv->CommandCycle(0x10);
        ExpectStatusPass(WaitReady());
    }
    // Read set-up of a page; the devices are ready and in data output after it.
    void ReadPage(uint32_t block, uint32_t page, uint32_t column = 0) {
        drv->CommandCycle(0x00);
        PageAddress(block, page, column);
        drv->CommandCycle(0x30);
        // Waiting leaves the devices in status output. Without the 0x00 that follows, the next
        // read would return status bytes in place of page data.
        WaitReady();
        drv->CommandCycle(0x00);  // back to data output at the column
    }
    // An erase takes only the three row cycles and no column. The page bits of the row are zero:
    // block 4095 gives 0x3FFC0, sent as C0, FF, 03.
    void EraseBlock(uint32_t block) {
        const uint32_t row = block * kPagesPerBlock;
        drv->CommandCycle(0x60);
        drv->AddressCycle(static_cast<uint16_t>(row & 0xFF));
        drv->AddressCycle(static_cast<uint16_t>((row >> 8) & 0xFF));
        drv->AddressCycle(static_cast<uint16_t>((row >> 16) & 0xFF));
        drv->CommandCycle(0xD0);
        ExpectStatusPass(WaitReady());
    }
    // Reads the simulated array directly and not over the bus, so a check of written data does not
    // lean on the driver's own read path.
    static std::vector<uint16_t> Page(int dut, uint32_t block, uint32_t page) {
        return Package(dut)->PeekPage(0, block, page);
    }

    // Owned by the fixture: created in Start and released by the next Start or by TearDown. Tests
    // hold references to the object and must not delete it.
    NANDHardwareAPI* drv = nullptr;
};

// ---------------------------------------------------------------------------
// InitPins.

TEST_F(NandApiPins, InitPinsOnTheStandardController) {
    NANDHardwareAPI& d = Start(FpgaPreset::Std);
    // Bits 28 and 29 are the lines of pins 188 and 189. They start high so that the zero expected
    // in register 4 further down proves that InitPins drives both low.
    sim::FpgaRegs().Poke32(4, 0x30000000);  // ALE and CLE high before
    host.ClearCalls();
    d.InitPins(kCE, kWE, kOE, kALE, kCLE);
    EXPECT_EQ(d.AleMask(), 1u << 28);
    EXPECT_EQ(d.CleMask(), 1u << 29);
    EXPECT_EQ(d.ControlPinFlags(), 0x2u);     // WE on pin 10
    EXPECT_EQ(d.DataPinFlags(), 0x08000000u);  // OE routed to 187
    EXPECT_EQ(sim::FpgaRegs().Peek16(21), 0x0800);
    EXPECT_EQ(sim::FpgaRegs().Peek32(4), 0u);
    const std::vector<sim::HostCall> want = {
        {"PinGroupSet", {0x10}, 0},         {"PinConfigure", {188, 1, 0}, 0}, {"PinConfigure", {189, 1, 0}, 0},
        {"PinConfigure", {8, 1, 1}, 0},     {"PinConfigure", {10, 4, 1}, 0},  {"PinConfigure", {187, 4, 1}, 0},
    };
    // The comparison covers the order as well as the arguments, so swapping or adding a host call
    // in InitPins fails here. The calls made during start-up were cleared above and do not count.
    EXPECT_EQ(host.Calls(), want);
    // No access to the pin control register, which this controller lacks
    // (the fixture fails on any).
    for (const auto& a : Bus().Trace()) EXPECT_NE(a.addr, fa::kPinControl);
}

// A command, address and data (identification read) sequence reaches every
// die once the pins are set up.
void IdentifyAll(NANDHardwareAPI& d) {
    d.CommandCycle(0x90);
    d.AddressCycle(0x00);
    const uint8_t id[] = {0xAD, 0xBC, 0x10, 0x95, 0x54};
    d.CompareMaskSet(0);
    EXPECT_EQ(d.DataCompareBuff8(id, 5), 0);
    // After a buffer compare the read back registers hold the last unit read, so 0x0054 is the
    // fifth identification byte. It shows that all five were clocked out of each device.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.ReadBackGet(i), 0x0054) << "DUT " << i;
}

// The device traces begin with the 0xFF reset sent by StartDevices. Finding it as the first cycle,
// and as a command, shows that CLE, WE and chip enable were already routed when it was sent.
TEST_F(NandApiPins, CyclesReachTheDiesOnTheStandardController) {
    NANDHardwareAPI& d = StartDevices(FpgaPreset::Std);
    IdentifyAll(d);
    for (int i = 0; i < 4; ++i) {
        const auto& tr = Package(i)->Trace();
        ASSERT_GE(tr.size(), 4u);
        EXPECT_EQ(tr[0].kind, SimNandPackage::Cycle::Cmd);
        EXPECT_EQ(tr[0].value, 0xFF);
    }
}

TEST_F(NandApiPins, InitPinsOnTheAcceleratedController) {
    NANDHardwareAPI& d = Start(FpgaPreset::AccR5);
    ASSERT_TRUE(d.SpeedUpInstalled());
    d.InitPins(kCE, kWE, kOE, kALE, kCLE);
    EXPECT_EQ(d.AleMask(), 0x10000000u);
    EXPECT_EQ(d.CleMask(), 0x20000000u);
    EXPECT_EQ(d.ControlPinFlags(), 0x2u);
    // Here the data pin flags take in ALE and CLE as well as OE: 0x08000000 for pin 187,
    // 0x10000000 for 188 and 0x20000000 for 189. The standard controller reports only the OE bit
    // for the same pins.
    EXPECT_EQ(d.DataPinFlags(), 0x38000000u);
    EXPECT_EQ(Fpga().Peek(fa::kPinControl), 0x0E400000u);
    EXPECT_EQ(sim::FpgaRegs().Peek16(21), 0x0800);

    // Then the same cycles reach the dies.
    PowerUp();
    d.PinSet(kCE, PIN_LEVEL_LOW);
    d.CommandCycle(0xFF);
    WaitReady();
    IdentifyAll(d);

    // The other accepted codes of the accelerated table, and a routed WE.
    sim::FpgaRegs().Poke32(4, 0);
    d.InitPins(kCE, 186, 5, 178, 177);
    EXPECT_EQ(d.AleMask(), 0x00040000u);
    EXPECT_EQ(d.CleMask(), 0x00020000u);
    EXPECT_EQ(d.ControlPinFlags(), 0x1u);
    EXPECT_EQ(d.DataPinFlags(), 0x04060000u);
    EXPECT_EQ(Fpga().Peek(fa::kPinControl), 0u);
    EXPECT_EQ(sim::FpgaRegs().Peek16(21) & 0x0100, 0x0100);
    d.InitPins(kCE, 6, 9, 190, 189);
    EXPECT_EQ(d.AleMask(), 0x40000000u);
    EXPECT_EQ(d.ControlPinFlags(), 0x3u);
    EXPECT_EQ(Fpga().Peek(fa::kPinControl), 0x2C000000u);
    d.InitPins(kCE, kWE, kOE, kALE, kCLE);
}

// One refused pin set with the exact error it must raise: code, reported line and text. A null
// text means that the error has none. The reported line is part of the check, so a change to it in
// the driver needs the same change in the table.
struct BadPinRow {
    const char* name;
    FpgaPreset preset;
    bool legacy;
    PIN_NAME_E we, oe, ale, cle;
    uint32_t code;
    uint16_t line;
    const char* text;
};

// Apart from the legacy row, each row replaces one pin of the working set 10, 187, 188, 189, so
// the error can only come from that pin. Address lines are pins 160 to 191, so 159 and 192 sit
// just outside the range. The legacy row uses the working set itself, which legacy mode refuses.
const BadPinRow kBadPins[] = {
    {"oe_200", FpgaPreset::Std, false, 10, 200, 188, 189, 33, 635, "unsupported setting for OE pin"},
    {"oe_186", FpgaPreset::Std, false, 10, 186, 188, 189, 33, 635, "unsupported setting for OE pin"},
    {"we_187", FpgaPreset::Std, false, 187, 187, 188, 189, 33, 655, "unsupported setting for WE pin"},
    {"we_9", FpgaPreset::Std, false, 9, 187, 188, 189, 33, 655, "unsupported setting for WE pin"},
    {"ale_200", FpgaPreset::Std, false, 10, 187, 200, 189, 33, 665, "unsupported setting for ALE pin"},
    {"ale_159", FpgaPreset::Std, false, 10, 187, 159, 189, 33, 665, "unsupported setting for ALE pin"},
    {"cle_192", FpgaPreset::Std, false, 10, 187, 188, 192, 33, 671, "unsupported setting for CLE pin"},
    {"ale_160_accelerated", FpgaPreset::AccR3, false, 10, 187, 160, 189, 33, 697, "unsupported setting for ALE pin"},
    {"cle_188_accelerated", FpgaPreset::AccR3, false, 10, 187, 188, 188, 33, 715, "unsupported setting for CLE pin"},
    {"legacy_adapter_pins", FpgaPreset::Std, true, 10, 187, 188, 189, 32, 610, nullptr},
};

class NandApiBadPin : public NandApiPins, public ::testing::WithParamInterface<BadPinRow> {};

// Start runs outside Catch, so an error raised while starting the driver cannot pass for the
// refusal under test.
TEST_P(NandApiBadPin, IsRefusedWithItsLine) {
    const BadPinRow& row = GetParam();
    NANDHardwareAPI& d = Start(row.preset, row.legacy);
    ExpectRaised(Catch([&] { d.InitPins(kCE, row.we, row.oe, row.ale, row.cle); }), row.code, row.line, row.text);
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, NandApiBadPin, ::testing::ValuesIn(kBadPins),
                         [](const ::testing::TestParamInfo<BadPinRow>& i) { return std::string(i.param.name); });

// The counterpart of the accelerated rows in kBadPins: ALE on 160 is refused there but accepted
// here as bit 0, and CLE on 191 is bit 31. OE on pin 9 is no address line, so the data pin flags
// stay zero.
TEST_F(NandApiPins, StandardControllerTakesAnyAddressLineForAleAndCle) {
    NANDHardwareAPI& d = Start(FpgaPreset::Std);
    d.InitPins(kCE, 6, 9, 160, 191);
    EXPECT_EQ(d.AleMask(), 1u);
    EXPECT_EQ(d.CleMask(), 0x80000000u);
    EXPECT_EQ(d.ControlPinFlags(), 0x3u);
    EXPECT_EQ(d.DataPinFlags(), 0u);
}

// Pin p maps to 1 << (p - 160), so pin 175 gives bit 15. Outside 160 to 191 the result is 0, which
// no address line can produce and which therefore marks a pin that cannot serve.
TEST_F(NandApiPins, GetAdxRegValueMapsTheAddressLines) {
    EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(159), 0u);
    EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(160), 1u);
    EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(175), 1u << 15);
    EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(191), 1u << 31);
    EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(192), 0u);
    EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(8), 0u);
}

// ---------------------------------------------------------------------------
// Legacy mode.

TEST_F(NandApiPins, LegacyInitPinsAndChipEnables) {
    NANDHardwareAPI& d = Start(FpgaPreset::Std, true);
    // The start values are chosen so that each change shows: in register 8 bits 6 and 7 must fall
    // and bits 0 to 5 must rise, and in register 9 only the two lowest bits must fall.
    sim::FpgaRegs().Poke32(8, 0xC0);
    sim::FpgaRegs().Poke16(9, 0x00FF);
    host.ClearCalls();
    d.InitPins(kCE, 166, 167, 165, 164);
    EXPECT_EQ(sim::FpgaRegs().Peek32(8), 0x3Fu);
    EXPECT_EQ(sim::FpgaRegs().Peek16(9), 0x00FC);
    EXPECT_EQ(sim::FpgaRegs().Peek16(26) & 0x0110, 0x0110);  // legacy bit 4, legacy control bit 8
    EXPECT_EQ(d.AleMask(), 0x20u);
    EXPECT_EQ(d.CleMask(), 0x10u);
    EXPECT_EQ(d.DataPinFlags(), 0xF0u);
    EXPECT_EQ(d.ControlPinFlags(), 0u);
    const std::vector<sim::HostCall> want = {{"PinGroupSet", {0x10}, 0}};
    EXPECT_EQ(host.Calls(), want);  // no pin configuration in legacy mode

    host.SetPopulatedDutMask(0x5);  // DUTs 0 and 2 active
    sim::FpgaRegs().Poke32(4, 0x0F);
    d.PinSet(kCE, PIN_LEVEL_LOW);
    // Only the enables of populated DUTs move: 0x0F with bits 0 and 2 cleared is 0x0A. Taking chip
    // enable high again restores 0x0F.
    EXPECT_EQ(sim::FpgaRegs().Peek32(4), 0x0Au);
    d.PinSet(kCE, PIN_LEVEL_HIGH);
    EXPECT_EQ(sim::FpgaRegs().Peek32(4), 0x0Fu);
    ExpectRaised(Catch([&] { d.PinSet(kCE, static_cast<PIN_LEVEL_E>(2)); }), 553, 469, nullptr);
    host.ClearCalls();
    d.PinSet(12, PIN_LEVEL_LOW);  // any other pin goes to the host
    const std::vector<sim::HostCall> pin = {{"PinLevelSet", {12, 0}, 0}};
    EXPECT_EQ(host.Calls(), pin);
}

TEST_F(NandApiPins, SetDataPinsOnlyInLegacyMode) {
    NANDHardwareAPI& d = Start(FpgaPreset::Std);
    d.InitPins(kCE, kWE, kOE, kALE, kCLE);
    Bus().ClearTrace();
    d.SetDataPins(0x12, true);
    EXPECT_TRUE(Bus().Trace().empty());

    // This second Start releases the first driver, so the reference d must not be used below this
    // point.
    NANDHardwareAPI& l = Start(FpgaPreset::Std, true);
    l.InitPins(kCE, 166, 167, 165, 164);
    Bus().ClearTrace();
    l.SetDataPins(0x12, true);  // no device powered: the cycle is lost
    // The lost cycle is reported as one controller violation. Expect accounts for it here, as this
    // test provokes it on purpose.
    EXPECT_EQ(Expect(sim::ViolationKind::Controller), 1u);
    // Bit 6 is the WE line, pin 166 less 160. It must be high in register 4 once the cycle is
    // over.
    EXPECT_EQ(sim::FpgaRegs().Peek32(4) & 0x40, 0x40u);
    EXPECT_EQ(sim::FpgaRegs().Peek32(8) & 0x40, 0u);
    bool wrote = false;
    for (const auto& a : Bus().Trace())
        if (a.addr == fa::kGangPort && a.write && a.value == 0x12) wrote = true;
    EXPECT_TRUE(wrote);
}

// ---------------------------------------------------------------------------
// External pins.

TEST_F(NandApiPins, ExternalPinsOnRevision5) {
    NANDHardwareAPI& d = Start(FpgaPreset::AccR5);
    ASSERT_TRUE(d.IsDUTSpecificCESupported());
    Fpga().Poke(fa::kExtPinOut, 0);
    d.ExtPinSet(225, PIN_LEVEL_HIGH, 0xFF);  // a wide mask stays in its group
    EXPECT_EQ(Fpga().Peek(fa::kExtPinOut), 0x0000000Fu);
    // Each external pin selects a group of four bits, one per DUT, and the mask picks bits within
    // it. Pin 225 is bits 0 to 3; pin 4 is bits 16 to 19, so mask 0x5 sets bits 16 and 18.
    d.ExtPinSet(4, PIN_LEVEL_HIGH, 0x5);
    EXPECT_EQ(Fpga().Peek(fa::kExtPinOut), 0x0005000Fu);
    // Pin 8 shares its group with pin 4: clearing DUT 0 drops bit 16 and leaves bit 18 standing.
    d.ExtPinSet(8, PIN_LEVEL_LOW, 0x1);
    EXPECT_EQ(Fpga().Peek(fa::kExtPinOut), 0x0004000Fu);
    // The mask 0xF2 is cut to 0x2 before it is shifted into bits 20 to 23, so only bit 21 rises.
    // Uncut, it would spill past the group.
    d.ExtPinSet(26, PIN_LEVEL_HIGH, 0xF2);
    EXPECT_EQ(Fpga().Peek(fa::kExtPinOut), 0x0024000Fu);
    Fpga().Poke(fa::kExtPinOut, 0x00FFFFFF);  // six groups of four
    d.ExtPinSet(228, PIN_LEVEL_LOW, 0xFF);
    EXPECT_EQ(Fpga().Peek(fa::kExtPinOut), 0x00FF0FFFu);
    // Pin 227 is bits 8 to 11 and pin 226 bits 4 to 7. Clearing 0x3 in the first leaves 0xC, and
    // clearing 0x8 in the second leaves 0x7, hence 0x0C7F in the low half.
    d.ExtPinSet(227, PIN_LEVEL_LOW, 0x3);
    d.ExtPinSet(226, PIN_LEVEL_LOW, 0x8);
    EXPECT_EQ(Fpga().Peek(fa::kExtPinOut), 0x00FF0C7Fu);
    ExpectRaised(Catch([&] { d.ExtPinSet(300, PIN_LEVEL_HIGH, 1); }), 39, 394, nullptr);
    ExpectRaised(Catch([&] { d.ExtPinSet(225, static_cast<PIN_LEVEL_E>(2), 1); }), 39, 409, nullptr);

    // Enable: every group the controller has goes high, then bit 14.
    Fpga().Poke(fa::kExtPinOut, 0);
    // A precondition for the next check: the expected 0x00FFFFFF, six groups of four, depends on
    // the capability bits this controller reports.
    ASSERT_EQ(sim::FpgaRegs().Peek16(5) & sim::kModeCapabilityMask, 0x807C);
    d.ExtPinEnable(true);
    EXPECT_EQ(Fpga().Peek(fa::kExtPinOut), 0x00FFFFFFu);
    EXPECT_NE(sim::FpgaRegs().Peek16(5) & sim::kModeExtPinsOn, 0);
    d.ExtPinEnable(false);
    EXPECT_EQ(sim::FpgaRegs().Peek16(5) & sim::kModeExtPinsOn, 0);
}

TEST_F(NandApiPins, ExternalPinsNeedRevision5) {
    NANDHardwareAPI& d = Start(FpgaPreset::Std);
    // Both calls must stop at their own assertion before any register is touched; the reported
    // line tells which of the two raised it.
    ExpectRaised(Catch([&] { d.ExtPinSet(225, PIN_LEVEL_HIGH, 1); }), 32, 383,
                 "assert failed: IsDUTSpecificCESupported()==true");
    ExpectRaised(Catch([&] { d.ExtPinEnable(true); }), 32, 421, "assert failed: IsDUTSpecificCESupported()==true");
}

// ---------------------------------------------------------------------------
// Register primitives: each is one access of the right width at the right
// register (or a read-modify-write of it).

TEST_F(NandApiPins, PrimitivesGoToTheirRegisters) {
    NANDHardwareAPI& d = StartDevices(FpgaPreset::Std);
    struct Row {
        const char* name;
        std::function<void()> op;
        hw::BusAddr addr;
        int width;
        bool write;
    };
    const Row rows[] = {
        {"compare value", [&] { d.CompareValueSet(0x1234); }, fa::kCompareValue, 16, true},
        {"compare value get", [&] { (void)d.CompareValueGet(); }, fa::kCompareValue, 16, false},
        {"compare mask", [&] { d.CompareMaskSet(0xFF00); }, fa::kCompareMask, 16, true},
        {"compare mask get", [&] { (void)d.CompareMaskGet(); }, fa::kCompareMask, 16, false},
        {"dut out 2", [&] { d.DutOutSet(2, 0x55); }, sim::FpgaRegAddr(2), 16, true},
        {"dut out 3 get", [&] { (void)d.DutOutGet(3); }, sim::FpgaRegAddr(3), 16, false},
        {"data enable", [&] { d.DataEnableSet(0); }, sim::FpgaRegAddr(7), 16, true},
        {"data enable get", [&] { (void)d.DataEnableGet(); }, sim::FpgaRegAddr(7), 16, false},
        {"read back 1", [&] { (void)d.ReadBackGet(1); }, sim::FpgaRegAddr(14), 16, false},
        {"per-DUT compare get", [&] { (void)d.PerDutCompareGet(); }, sim::FpgaRegAddr(26), 16, false},
        {"gang read", [&] { (void)d.GangRead(); }, fa::kGangPort, 16, false},
    };
    d.CompareMaskSet(0xFFFF);
    for (const Row& r : rows) {
        // The trace is cleared before each operation, and exactly one entry is required after it.
        // An extra access fails the row even when the right register was also reached.
        Bus().ClearTrace();
        r.op();
        const auto& tr = Bus().Trace();
        ASSERT_EQ(tr.size(), 1u) << r.name;
        EXPECT_EQ(tr[0].addr, r.addr) << r.name;
        EXPECT_EQ(tr[0].width, r.width) << r.name;
        EXPECT_EQ(tr[0].write, r.write) << r.name;
    }
    d.CompareMaskSet(0);

    d.PerDutCompareSet(true);
    EXPECT_EQ(sim::FpgaRegs().Peek16(26) & 0x0008, 0x0008);
    EXPECT_TRUE(d.PerDutCompareGet());
    d.PerDutCompareSet(false);
    EXPECT_EQ(sim::FpgaRegs().Peek16(26) & 0x0008, 0);

    uint16_t rb[4] = {};
    // Only the first and last read back registers are preset. DUT i is register 13 + i, so rb[0]
    // comes from 13 and rb[3] from 16.
    sim::FpgaRegs().Poke16(13, 0x1111);
    sim::FpgaRegs().Poke16(16, 0x4444);
    d.ReadBackAll(rb);
    EXPECT_EQ(rb[0], 0x1111);
    EXPECT_EQ(rb[3], 0x4444);

    // Bits 0 and 8 stand for unrelated lines in the same register. SetCLE and SetALE must change
    // only bits 29 and 28 and carry the others through, whatever the order of the calls.
    sim::FpgaRegs().Poke32(4, 0x00000101);
    d.SetCLE(true);
    d.SetALE(true);
    EXPECT_EQ(sim::FpgaRegs().Peek32(4), 0x30000101u);
    d.SetCLE(false);
    EXPECT_EQ(sim::FpgaRegs().Peek32(4), 0x10000101u);
    d.SetALE(false);
    EXPECT_EQ(sim::FpgaRegs().Peek32(4), 0x00000101u);
    sim::FpgaRegs().Poke32(4, 0);
}

TEST_F(NandApiPins, SingleSocketWindowReadsTheReadDut) {
    NANDHardwareAPI& d = StartDevices(FpgaPreset::Std);
    // DUT 0 and DUT 2 hold different first units, so a window that reads the wrong socket returns
    // 0x0102 and not 0x0304.
    std::vector<uint16_t> units(kPageUnits, 0xFFFF);
    units[0] = 0x0102;
    Package(0)->PokePage(0, 7, 0, units);
    units[0] = 0x0304;
    Package(2)->PokePage(0, 7, 0, units);
    ReadPage(7, 0);
    // The mode number counts from 1 while DUTs count from 0, so 3 selects DUT 2. Gang mode on all
    // four DUTs is put back at the end.
    theLM_Phapi.SetSingleSktMode(3);  // DUT 2 only, read DUT 2
    EXPECT_EQ(d.SingleSktRead(), 0x0304);
    theLM_Phapi.SetGangSktMode(0xF);
}

// ---------------------------------------------------------------------------
// Address and data cycles.

TEST_F(NandApiPins, AddrWriteSetPutsEachDutsByteOnItsDevice) {
    NANDHardwareAPI& d = StartDevices(FpgaPreset::Std);
    // Each DUT reads page 0 of its own block; the blocks hold different data.
    const uint32_t blocks[4] = {100, 1234, 2049, 4095};
    for (int i = 0; i < 4; ++i) {
        std::vector<uint16_t> units(kPageUnits, 0xFFFF);
        units[0] = static_cast<uint16_t>(0xA000 + i);
        Package(i)->PokePage(0, blocks[i], 0, units);
        // Clearing each device trace here means that the address cycles collected at the end are
        // only those sent by AddrWriteSet.
        Package(i)->ClearTrace();
    }
    d.DataEnableSet(0x0000);
    d.CommandCycle(0x00);
    const uint16_t zero[4] = {0, 0, 0, 0};
    d.AddrWriteSet(zero);
    d.AddrWriteSet(zero);
    // One row byte per cycle, different for each DUT. The rows are 0x1900, 0x13480, 0x20040 and
    // 0x3FFC0, so the first cycle puts 00, 80, 40 and C0 on the four devices, the second 19, 34,
    // 00 and FF, and the third 00, 01, 02 and 03.
    for (int shift : {0, 8, 16}) {
        uint16_t per[4];
        for (int i = 0; i < 4; ++i) per[i] = static_cast<uint16_t>(((blocks[i] * kPagesPerBlock) >> shift) & 0xFF);
        d.AddrWriteSet(per);
    }
    // The data enable and the per-DUT outputs are back.
    EXPECT_EQ(sim::FpgaRegs().Peek16(7), 0x0000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sim::FpgaRegs().Peek16(i), 0) << i;
    // ALE and CLE are both low again; a line left high would turn the following data cycles into
    // address or command cycles.
    EXPECT_EQ(sim::FpgaRegs().Peek32(4), 0u);
    d.CommandCycle(0x30);
    WaitReady();
    d.CommandCycle(0x00);
    (void)d.GangRead();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.ReadBackGet(i), 0xA000 + i) << "DUT " << i;
        std::vector<uint16_t> addrs;
        for (const auto& c : Package(i)->Trace())
            if (c.kind == SimNandPackage::Cycle::Addr) addrs.push_back(c.value);
        const uint32_t row = blocks[i] * kPagesPerBlock;
        const std::vector<uint16_t> want = {0, 0, static_cast<uint16_t>(row & 0xFF),
                                            static_cast<uint16_t>((row >> 8) & 0xFF),
                                            static_cast<uint16_t>((row >> 16) & 0xFF)};
        EXPECT_EQ(addrs, want) << "DUT " << i;
    }
}

// The aligned fast path and the byte path write the same bytes: odd
// addresses, odd counts and counts that are not a multiple of 4.
TEST_F(NandApiPins, DataWriteBuff8FastAndSlowPathsAgree) {
    NANDHardwareAPI& d = StartDevices(FpgaPreset::Std);
    alignas(4) uint8_t buf[72];
    // The 72 values are all different and none is 0xFF, so a shifted, repeated or missing byte
    // shows against the expected data and against an erased unit.
    for (size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<uint8_t>(0x30 + 7 * i);
    const uint8_t* odd = buf + 1;  // never 4-byte aligned

    ProgramPage(3, 0, [&] { d.DataWriteBuff8(buf + 4, 64); });  // fast path
    ProgramPage(3, 1, [&] {
        alignas(4) uint8_t shifted[72];
        std::copy(buf + 4, buf + 68, shifted + 1);
        d.DataWriteBuff8(shifted + 1, 64);  // odd address
    });
    ProgramPage(3, 2, [&] { d.DataWriteBuff8(buf + 4, 63); });  // odd count
    ProgramPage(3, 3, [&] { d.DataWriteBuff8(buf + 4, 6); });   // not a multiple of 4
    ProgramPage(3, 4, [&] { d.DataWriteBuff8(odd, 5); });

    for (int dut = 0; dut < 4; ++dut) {
        const auto p0 = Page(dut, 3, 0);
        ASSERT_EQ(p0.size(), kPageUnits);
        for (size_t i = 0; i < 64; ++i) ASSERT_EQ(p0[i], buf[4 + i]) << i;  // zero-extended bytes
        // The unit after the last one written must still be erased, which shows that the fast path
        // does not run past its count.
        EXPECT_EQ(p0[64], 0xFFFF);
        EXPECT_EQ(Page(dut, 3, 1), p0);
        auto p2 = p0;
        // With 63 bytes the last unit is never written. The rest must equal the page written with
        // 64.
        p2[63] = 0xFFFF;
        EXPECT_EQ(Page(dut, 3, 2), p2);
        const auto p3 = Page(dut, 3, 3);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(p3[i], p0[i]);
        EXPECT_EQ(p3[6], 0xFFFF);
        const auto p4 = Page(dut, 3, 4);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(p4[i], buf[1 + i]);
        EXPECT_EQ(p4[5], 0xFFFF);
    }
}

TEST_F(NandApiPins, DataWriteBuff16FastAndSlowPathsAgreeAndKeepTheByteLanes) {
    NANDHardwareAPI& d = StartDevices(FpgaPreset::Std);
    alignas(4) uint8_t buf[2 * 40 + 4];
    for (size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<uint8_t>(0x12 + 0x22 * i);
    buf[0] = 0x12;
    buf[1] = 0x34;

    ProgramPage(5, 0, [&] { d.DataWriteBuff16(buf, 40); });  // fast path
    alignas(4) uint8_t shifted[2 * 40 + 4];
    std::copy(buf, buf + 80, shifted + 1);
    ProgramPage(5, 1, [&] { d.DataWriteBuff16(shifted + 1, 40); });  // odd address
    ProgramPage(5, 2, [&] { d.DataWriteBuff16(buf, 39); });          // odd count
    ProgramPage(5, 3, [&] { d.DataWriteBuff16(shifted + 1, 6); });

    for (int dut = 0; dut < 4; ++dut) {
        const auto p0 = Page(dut, 5, 0);
        EXPECT_EQ(p0[0], 0x1234) << "bytes {0x12, 0x34} are the bus word 0x1234";
        // The byte at the lower address goes to the upper lane, whatever the byte order of the
        // machine running the test.
        for (size_t i = 0; i < 40; ++i) ASSERT_EQ(p0[i], hw::load_be16(buf + 2 * i)) << i;
        EXPECT_EQ(p0[40], 0xFFFF);
        EXPECT_EQ(Page(dut, 5, 1), p0);
        auto p2 = p0;
        p2[39] = 0xFFFF;
        EXPECT_EQ(Page(dut, 5, 2), p2);
        const auto p3 = Page(dut, 5, 3);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(p3[i], p0[i]);
        EXPECT_EQ(p3[6], 0xFFFF);
    }
    // The compare reads the same lanes back.
    ReadPage(5, 0);
    EXPECT_EQ(d.DataCompareBuff16(buf, 40), 0);
    // Each compare needs its own read set-up, because every unit read moves the device's column
    // on. A second compare without it would start at unit 40.
    ReadPage(5, 0);
    EXPECT_EQ(d.DataCompareBuff16(shifted + 1, 40), 0);
}

// ---------------------------------------------------------------------------
// Compares.

struct CountRow {
    const char* name;
    bool wide;            // 16-bit compare
    // Error bits tolerated per DUT over the whole compare; a DUT fails once its count goes above
    // this.
    int allowed;
    // Injected errors: (DUT, unit, bit mask).
    std::vector<std::tuple<int, uint32_t, uint16_t>> errors;
    // Bit i stands for DUT i, so 0x9 means that DUTs 0 and 3 failed.
    uint16_t mask;        // expected result
    // A record holds the unit where the limit was passed in its low bits and the error count at
    // that moment from bit 24 up. In the first row the third error bit falls in unit 11, giving
    // 0x0300000B; the later error in unit 20 changes nothing.
    std::vector<std::pair<int, uint32_t>> firstFail;  // DUT, expected record
};

const CountRow kCountRows[] = {
    {"allow2_three_single_bits_fail", false, 2, {{1, 3, 0x01}, {1, 7, 0x80}, {1, 11, 0x10}, {1, 20, 0x01}},
     0x2, {{1, 11u | (3u << 24)}}},
    {"allow2_two_single_bits_pass", false, 2, {{1, 3, 0x01}, {1, 7, 0x80}}, 0x0, {}},
    {"allow0_one_bit_fails", false, 0, {{2, 9, 0x04}}, 0x4, {{2, 9u | (1u << 24)}}},
    {"allow0_clean_passes", false, 0, {}, 0x0, {}},
    {"two_bits_in_one_byte_count_two", false, 1, {{0, 4, 0x11}}, 0x1, {{0, 4u | (2u << 24)}}},
    {"wide_two_bits_in_one_word_count_two", true, 1, {{3, 5, 0x0101}}, 0x8, {{3, 5u | (2u << 24)}}},
    {"wide_allow2_two_bits_pass", true, 2, {{3, 5, 0x8001}}, 0x0, {}},
    {"wide_several_duts", true, 0, {{0, 1, 0x4000}, {3, 2, 0x0002}}, 0x9, {{0, 1u | (1u << 24)}, {3, 2u | (1u << 24)}}},
};

class NandApiCountingCompare : public NandApiPins,
                               public ::testing::WithParamInterface<std::tuple<CountRow, bool>> {};

TEST_P(NandApiCountingCompare, CountsTheErrorBitsPerDut) {
    const CountRow& row = std::get<0>(GetParam());
    const bool fast = std::get<1>(GetParam());
    NANDHardwareAPI& d = StartDevices(FpgaPreset::Std);

    // The expected data; 8-bit compares use byte values on the x16 device.
    constexpr uint32_t kUnits = 32;
    alignas(4) uint8_t storage[2 * kUnits + 4];
    // The fast path needs a 4-byte aligned buffer, so an offset of one forces the bytewise path.
    // The spare four bytes of storage leave room for the shift.
    uint8_t* const expected = fast ? storage : storage + 1;  // odd address: the byte path
    std::vector<uint16_t> units(kPageUnits, 0xFFFF);
    for (uint32_t k = 0; k < kUnits; ++k) {
        const uint16_t v = row.wide ? static_cast<uint16_t>(0x1357 * (k + 1)) : static_cast<uint16_t>((k * 37 + 5) & 0xFF);
        units[k] = v;
        if (row.wide)
            hw::store_be16(expected + 2 * k, v);
        else
            expected[k] = static_cast<uint8_t>(v);
    }
    for (int i = 0; i < 4; ++i) {
        // Each DUT gets its own copy, so an injected error reaches only the DUT it names. XOR
        // flips exactly the bits of the mask, whatever the unit held.
        std::vector<uint16_t> mine = units;
        for (const auto& [dut, unit, bits] : row.errors)
            if (dut == i) mine[unit] = static_cast<uint16_t>(mine[unit] ^ bits);
        Package(i)->PokePage(0, 9, 2, mine);
    }

    // The marker must survive for each DUT that stays within the allowance: a record is written
    // only for a DUT that fails.
    uint32_t firstFail[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    ReadPage(9, 2);
    const uint16_t mask = row.wide ? d.DataCompareBuff16(expected, kUnits, row.allowed, firstFail)
                                   : d.DataCompareBuff8(expected, kUnits, row.allowed, firstFail);
    EXPECT_EQ(mask, row.mask);
    for (int i = 0; i < 4; ++i) {
        uint32_t want = 0xDEADBEEF;
        for (const auto& [dut, rec] : row.firstFail)
            if (dut == i) want = rec;
        EXPECT_EQ(firstFail[i], want) << "DUT " << i;
    }

    // Without a record the same answer.
    ReadPage(9, 2);
    const uint16_t again = row.wide ? d.DataCompareBuff16(expected, kUnits, row.allowed, nullptr)
                                    : d.DataCompareBuff8(expected, kUnits, row.allowed, nullptr);
    EXPECT_EQ(again, row.mask);

    // The plain compare flags every DUT that differed at all.
    uint16_t differed = 0;
    // The plain compare has no allowance, so its result can differ from row.mask: two tolerated
    // bits on DUT 1 give 0 when counted but 0x2 here.
    for (const auto& [dut, unit, bits] : row.errors) differed = static_cast<uint16_t>(differed | (1u << dut));
    ReadPage(9, 2);
    const uint16_t plain = row.wide ? d.DataCompareBuff16(expected, kUnits) : d.DataCompareBuff8(expected, kUnits);
    EXPECT_EQ(plain & 0xF, differed);
}

INSTANTIATE_TEST_SUITE_P(Rows, NandApiCountingCompare,
                         ::testing::Combine(::testing::ValuesIn(kCountRows), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<CountRow, bool>>& i) {
                             // Each row runs once per path, so the suffix is needed to keep the
                             // two test names apart.
                             return std::string(std::get<0>(i.param).name) +
                                    (std::get<1>(i.param) ? "_fast" : "_bytewise");
                         });

// ---------------------------------------------------------------------------
// A whole page through the driver on the full device: identification, block
// erase, page program and page compare, processor-driven.

TEST_F(NandApiPins, IdEraseProgramCompareOfOnePageOnTheFullDevice) {
    NANDHardwareAPI& d = StartDevices(FpgaPreset::Std);
    // Block 4095 is the last one only on a device of 4096 blocks. Together with page 63 it gives
    // the highest row, 0x3FFFF, so all three row bytes are exercised.
    ASSERT_EQ(Package(0)->Geometry().blocks, 4096u);
    IdentifyAll(d);

    constexpr uint32_t kBlock = 4095, kPage = 63;
    // Something in the block first, so that the erase has work to do.
    std::vector<uint16_t> dirty(kPageUnits, 0x0000);
    for (int i = 0; i < 4; ++i) Package(i)->PokePage(0, kBlock, 5, dirty);

    EraseBlock(kBlock);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Page(i, kBlock, 5), std::vector<uint16_t>(kPageUnits, 0xFFFF));

    std::vector<uint8_t> image(2 * kPageUnits);
    uint32_t x = 0x12345678;
    for (uint8_t& b : image) {
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same image on every
        // run. The byte is taken from bits 16 to 23, since the lowest bits of such a generator
        // repeat quickly.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    ProgramPage(kBlock, kPage, [&] { d.DataWriteBuff16(image.data(), kPageUnits); });
    for (int i = 0; i < 4; ++i) {
        const auto p = Page(i, kBlock, kPage);
        for (uint32_t k = 0; k < kPageUnits; ++k) ASSERT_EQ(p[k], hw::load_be16(image.data() + 2 * k)) << k;
    }

    ReadPage(kBlock, kPage);
    EXPECT_EQ(d.DataCompareBuff16(image.data(), kPageUnits), 0);
    ReadPage(kBlock, kPage);
    uint32_t ff[4] = {};
    // With an allowance of 0 and a record the counting compare runs, and it must agree with the
    // plain compare above.
    EXPECT_EQ(d.DataCompareBuff16(image.data(), kPageUnits, 0, ff), 0);

    // One changed unit in the expected data shows on every DUT.
    image[2 * 100] ^= 0x01;
    // Byte 200 is the upper half of unit 100, so the expected word changes by 0x0100. The devices
    // still hold the old data, so all four differ.
    ReadPage(kBlock, kPage);
    EXPECT_EQ(d.DataCompareBuff16(image.data(), kPageUnits) & 0xF, 0xF);
    d.PinSet(kCE, PIN_LEVEL_HIGH);
    // Programming can only turn ones into zeros, so a count above zero would mean that a page was
    // programmed without being erased first.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Package(i)->EventCount(sim::NandEvent::NeedsZeroToOne), 0u);
}

}  // namespace
