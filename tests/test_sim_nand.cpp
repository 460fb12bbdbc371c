// The simulated NAND package on its own: raw strobe scripts (command,
// address, data and read cycles with the chip enables and WP#) against the
// protocol rules and the array semantics the rest of the simulator relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "SimClock.h"
#include "SimNand.h"
#include "SimNandPages.h"
#include "Violations.h"

namespace {

using sim::NandEvent;
using sim::NandGeometry;
using sim::NandSignals;
using sim::SimClock;
using sim::SimNandPackage;
using sim::ViolationKind;
using sim::Violations;

// ---- cycle scripts -----------------------------------------------------------

enum class Op { Cmd, Addr, Data, Read, ReadAny, WaitUs, Ce, Wp, PowerOn, PowerOff, CleAle };

// The meaning of v depends on op: the bus value for Cmd, Addr and Data, the expected value for
// Read, microseconds for WaitUs, the CE# low mask for Ce, and 1 or 0 for Wp. It stays 0 for the
// operations that take no operand.
struct Step {
    Op op;
    uint32_t v = 0;
};

using Script = std::vector<Step>;

// The left operand is taken by value and grown, so shared scripts such as kStart stay unchanged
// when they are used as a prefix.
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Script C(uint32_t c) { return {{Op::Cmd, c}}; }
Script A(uint32_t a) { return {{Op::Addr, a}}; }
Script D(uint32_t v) { return {{Op::Data, v}}; }
// The expectation is compared with the whole 16-bit bus value, so on an 8-bit part it must also
// include what floats on the upper byte.
Script R(uint32_t expect) { return {{Op::Read, expect}}; }
// A read whose value is not checked. It serves where the read itself is the rule violation, or
// where the value is compared or skipped by other means.
Script RX() { return {{Op::ReadAny}}; }
Script W(uint32_t us) { return {{Op::WaitUs, us}}; }
// A set bit pulls that die's CE# low: CE(0) deselects everything, CE(2) selects die 1, and CE(3)
// selects two dies at once, which is a violation.
Script CE(uint32_t lowMask) { return {{Op::Ce, lowMask}}; }
// The argument is the level being low, so WP(true) turns write protection on.
Script WP(bool low) { return {{Op::Wp, low ? 1u : 0u}}; }
Script On() { return {{Op::PowerOn}}; }
Script Off() { return {{Op::PowerOff}}; }
Script Both() { return {{Op::CleAle}}; }
Script Rep(const Script& s, int n) {
    Script out;
    for (int i = 0; i < n; ++i) out = out + s;
    return out;
}

// Holds for parts with 64 pages per block: Row(1, 2) is 66. The small-page test has 32 pages per
// block and writes its row cycles by hand.
constexpr uint32_t Row(uint32_t block, uint32_t page) { return block * 64 + page; }

// Two column and three row cycles of this build's part.
Script A5(uint32_t col, uint32_t row) {
    // Low byte first, for column and row alike. Column 1088 is 0x440 and goes out as 0x40, 0x04.
    // Row 0x40000, the first one past the array, goes out as 0x00, 0x00, 0x04. The second column
    // cycle is not masked, so columns must stay below 0x10000.
    return A(col & 0xFF) + A(col >> 8) + A(row & 0xFF) + A((row >> 8) & 0xFF) + A((row >> 16) & 0xFF);
}
Script A3(uint32_t row) { return A(row & 0xFF) + A((row >> 8) & 0xFF) + A((row >> 16) & 0xFF); }

// Status values of a ready and a busy die with WP# high.
constexpr uint32_t kReady = 0xE0;
// Ready and busy differ by 0x60. Bit 7 is clear after a write-protected operation, which gives
// 0x60 when ready, and a failed operation sets bit 0, which gives 0xE1.
constexpr uint32_t kBusy = 0x80;

// Programs and also checks the result: a failed or write-protected program breaks the final status
// read. Cases that expect a failure therefore spell the cycles out. The die is left in status
// mode, so data reads afterwards need a new 0x00.
Script Program(uint32_t col, uint32_t row, std::initializer_list<uint16_t> data) {
    Script s = C(0x80) + A5(col, row);
    for (uint16_t v : data) s = s + D(v);
    return s + C(0x10) + W(200) + C(0x70) + R(kReady);
}
// Takes a row, not a block number, so callers pass Row(block, 0). The status check demands a pass,
// and failing erases are spelled out in their own tests.
Script Erase(uint32_t row) { return C(0x60) + A3(row) + C(0xD0) + W(2000) + C(0x70) + R(kReady); }
// A page read as the algorithm does it: set-up, confirm, status polls,
// then back to data output.
Script ReadPage(uint32_t col, uint32_t row) {
    // The first status read must show busy and the one 25 us later ready, so each use also checks
    // the read time. Reads that follow start at col. The last 0x00 carries no address and so does
    // not start another array read.
    return C(0x00) + A5(col, row) + C(0x30) + C(0x70) + R(0x80) + W(25) + R(kReady) + C(0x00);
}
// The reset comes first because any other first command after power-on is a violation. The script
// expects an unpowered bench and ends in status mode. Later file-level scripts are built from it,
// so its definition must stay above theirs.
const Script kStart = On() + C(0xFF) + W(5) + C(0x70) + R(kReady);

// Holds the package together with the levels of its CE# and WP# lines. Those levels last from one
// Run to the next, so a test can split its script over several calls.
struct Bench {
    explicit Bench(size_t dies = 1, NandGeometry g = NandGeometry{}) : pkg(g, MakeDies(dies)) {
        // Starting unpowered makes power-on an explicit step of the script, which the
        // first-command rule and the unpowered cases depend on.
        pkg.SetPowered(false);
    }
    // Gives each die its own CE pin and second identification byte, so a test can tell which die
    // answered: die 0 has pin 8 and 0xBC, die 1 has pin 9 and 0xBD.
    static std::vector<SimNandPackage::DieConfig> MakeDies(size_t n) {
        std::vector<SimNandPackage::DieConfig> v(n);
        for (size_t d = 0; d < n; ++d) {
            v[d].cePin = 8 + static_cast<int>(d);
            v[d].id[1] = static_cast<uint8_t>(0xBC + d);
        }
        return v;
    }
    // Combines the lasting CE# and WP# levels with the CLE and ALE levels of a single strobe. The
    // result is a snapshot: take it after the script that sets the levels has run.
    NandSignals Sig(bool cle, bool ale) const { return NandSignals{ce, cle, ale, wpLow}; }

    // Runs a script; reads with an expected value are checked.
    void Run(const Script& s) {
        // The index in a failure message counts flattened steps from the start of this Run call.
        // In kStart + Program(...), for example, the five steps of kStart are 0 to 4 and the 0x80
        // command is step 5.
        for (size_t i = 0; i < s.size(); ++i) {
            const Step& st = s[i];
            switch (st.op) {
                case Op::Cmd: pkg.WeStrobe(Sig(true, false), static_cast<uint16_t>(st.v)); break;
                case Op::Addr: pkg.WeStrobe(Sig(false, true), static_cast<uint16_t>(st.v)); break;
                case Op::Data: pkg.WeStrobe(Sig(false, false), static_cast<uint16_t>(st.v)); break;
                case Op::CleAle: pkg.WeStrobe(Sig(true, true), 0); break;
                case Op::Read: {
                    const uint16_t v = pkg.ReStrobe(Sig(false, false));
                    // EXPECT rather than ASSERT, so the script runs to its end and later
                    // mismatches are reported too.
                    EXPECT_EQ(v, st.v) << "read at step " << i;
                    break;
                }
                case Op::ReadAny: last = pkg.ReStrobe(Sig(false, false)); break;
                // This is simulated time. Busy periods in the scripts run out through this step,
                // so waits of 100 ms cost no real time.
                case Op::WaitUs: SimClock::AdvanceUs(st.v); break;
                // The package is told of the change at once. In CE(0) + CE(1) no strobe falls
                // between the two levels, so without this call the pulse would not reach it.
                case Op::Ce:
                    ce = st.v;
                    pkg.ChipEnables(ce);
                    break;
                // Unlike a chip enable change, this is only stored. The package sees the new level
                // with the next strobe.
                case Op::Wp: wpLow = st.v != 0; break;
                case Op::PowerOn: pkg.SetPowered(true); break;
                case Op::PowerOff: pkg.SetPowered(false); break;
            }
        }
    }
    uint16_t Read() { return pkg.ReStrobe(Sig(false, false)); }

    SimNandPackage pkg;
    uint32_t ce = 1;
    bool wpLow = false;
    uint16_t last = 0;
};

// Clock and violation list are reached through static calls and outlive a test, so both are
// cleared before each one. A test that provokes a violation on purpose must remove it with Take,
// or TearDown fails it.
class SimNandTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimClock::Reset();
        Violations::Clear();
    }
    void TearDown() override { EXPECT_EQ(Violations::Count(), 0u) << Violations::Describe(); }
};

// ---- strict rules: one violation each --------------------------------------------

struct StrictRow {
    const char* name;
    // Ends at the step that breaks the rule, or goes on past it to show that the consequences are
    // not reported as well.
    Script script;       // runs after power-on and reset
    // Only a fragment is needed: the test searches for it inside the violation text.
    const char* expect;  // text of the one Device violation
    // With more than one die, the test resets each under its own chip enable before the script
    // starts.
    size_t dies = 1;
    // Skips the power-on and reset preparation, for rules that concern the unpowered state or the
    // first command after power-on.
    bool fromPowerOff = false;  // the script starts unpowered
};

std::vector<StrictRow> StrictRows() {
    // Both scripts stop at the confirm command, so the die is busy when the next step comes. A row
    // that needs it idle adds its own wait: W(200) ends the program, while W(1999) leaves the
    // erase 1 us short.
    const Script prog = C(0x80) + A5(0, Row(1, 0)) + D(0x1234) + C(0x10);
    const Script erase = C(0x60) + A3(Row(2, 0)) + C(0xD0);
    // Limits are hit at their edge: a page has 1088 units, so column 1088 is the first bad one,
    // and 4096 blocks of 64 pages make row 0x40000 the first bad one. Some rows go wrong more than
    // once and still expect a single entry. From column 1087, D(1) fits, D(2) is reported and D(3)
    // adds nothing; likewise DataWithoutProgram has two stray data cycles and a stray confirm.
    return {
        {"ReadConfirmAfterFourAddressCycles", C(0x00) + A(0) + A(0) + A(0) + A(0) + C(0x30),
         "read confirm after 4 address cycles, expected 5"},
        {"ReadConfirmAfterSixAddressCycles", C(0x00) + A5(0, 0) + A(0) + C(0x30),
         "read confirm after 6 address cycles, expected 5"},
        {"EraseWithTwoRowCycles", C(0x60) + A(0x80) + A(0) + C(0xD0), "erase confirm after 2 address cycles"},
        {"EraseWithColumnCycles", C(0x60) + A5(0, Row(2, 0)) + C(0xD0), "erase confirm after 5 address cycles"},
        {"ProgramDataAfterFourAddressCycles", C(0x80) + A(0) + A(0) + A(0x40) + A(0) + D(0x1234),
         "first data cycle after 4 address cycles, expected 5"},
        {"ProgramConfirmAfterThreeAddressCycles", C(0x80) + A(0) + A(0) + A(0x40) + C(0x10),
         "program confirm after 3 address cycles, expected 5"},
        {"DataWithoutProgram", D(0x1234) + D(0x5678) + C(0x10), "data cycle 0x1234 with no program (0x80) open"},
        {"DataAfterIdentification", C(0x90) + A(0) + R(0xAD) + D(0x5555), "with no program (0x80) open"},
        {"DataAfterProgramConfirm", Program(0, Row(1, 0), {0x1234}) + D(0x1111), "with no program (0x80) open"},
        {"ReadWithNoOutputMode", C(0xFF) + W(5) + RX(), "read cycle with no output mode"},
        {"ReadAfterAddressWithoutConfirm", C(0x00) + A5(0, 0) + RX(), "read cycle with no output mode"},
        {"ReadAfterProgramWithoutStatus", prog + W(200) + RX(), "read cycle with no output mode"},
        {"ReadConfirmWithoutSetup", C(0x30), "read confirm 0x30 without 0x00 set-up"},
        {"ProgramConfirmWithoutSetup", C(0x10), "program confirm 0x10 without 0x80 set-up"},
        {"EraseConfirmWithoutSetup", C(0xD0), "erase confirm 0xD0 without 0x60 set-up"},
        {"ReadColumnOutOfRange", C(0x00) + A5(1088, 0) + C(0x30), "column 1088 out of range"},
        {"ReadRowOutOfRange", C(0x00) + A5(0, 4096 * 64) + C(0x30), "row 0x40000 out of range"},
        {"EraseRowOutOfRange", C(0x60) + A3(4096 * 64) + C(0xD0), "row 0x40000 out of range"},
        {"ProgramColumnOutOfRange", C(0x80) + A5(2000, 0) + D(0), "column 2000 out of range"},
        {"DataPastPageEnd", C(0x80) + A5(1087, 0) + D(1) + D(2) + D(3), "data cycle past the page end"},
        {"ReadPastPageEnd", ReadPage(1087, 0) + R(0xFFFF) + RX() + RX(), "data read past the page end"},
        {"ProgramDuringProgramBusy", prog + C(0x80) + A5(0, Row(1, 1)) + D(0) + C(0x10), "command 0x80 while busy"},
        {"ReadDuringEraseBusy", erase + W(1999) + C(0x00), "command 0x00 while busy"},
        {"IdentificationDuringReadBusy", C(0x00) + A5(0, 0) + C(0x30) + C(0x90), "command 0x90 while busy"},
        {"DataReadDuringReadBusy", C(0x00) + A5(0, 0) + C(0x30) + RX(), "read cycle while busy (not a status read)"},
        {"DataReadDuringProgramBusyAfterOldStatus", C(0x70) + prog + RX(),
         "read cycle while busy (not a status read)"},
        {"AddressDuringEraseBusy", erase + A(0), "address cycle while busy"},
        {"DataDuringProgramBusy", prog + D(0), "data cycle while busy"},
        {"ProgramDataAbandonedByStatus", C(0x80) + A5(0, 0) + D(0x1234) + C(0x70),
         "program of row 0x0 with data abandoned by command 0x70"},
        {"ProgramDataAbandonedByReset", C(0x80) + A5(0, 64) + D(0x1234) + C(0xFF),
         "program of row 0x40 with data abandoned by command 0xFF"},
        {"ReadSetupAbandonedByProgram", C(0x00) + A5(0, 0) + C(0x80), "read set-up abandoned by command 0x80"},
        {"EraseSetupAbandoned", C(0x60) + A3(64) + C(0x70), "erase set-up abandoned by command 0x70"},
        {"AddressWithoutCommand", A(0x12), "address cycle 0x12 with no command that takes an address"},
        {"AddressAfterProgramData", C(0x80) + A5(0, 0) + D(0) + A(0), "address cycle after program data"},
        {"UnknownCommand", C(0x23), "unknown command 0x23"},
        {"ReadConfirmWithoutAddress", ReadPage(0, 0) + C(0x70) + R(kReady) + C(0x00) + C(0x30),
         "read confirm 0x30 with no address cycles"},
        {"IdentificationWithTwoAddressCycles", C(0x90) + A(0) + A(0) + RX(),
         "identification read after 2 address cycles, expected 1"},
        {"IdentificationWithoutAddress", C(0x90) + RX(), "identification read after 0 address cycles"},
        {"IdentificationAddressNotZero", C(0x90) + A(0x20) + RX(), "identification address 0x20"},
        {"WriteWhileUnpowered", C(0xFF), "write cycle 0x00FF while unpowered", 1, true},
        {"ReadWhileUnpowered", RX(), "read cycle while unpowered", 1, true},
        {"FirstCommandAfterPowerOnNotReset", On() + C(0x90) + A(0) + R(0xAD),
         "first command after power-on is 0x90, not a reset", 1, true},
        {"CleAndAleBothHigh", Both(), "CLE and ALE both high at a write strobe"},
        {"TwoDiesSelected", CE(3) + C(0x70), "several dies selected at once (CE# low mask 0x3)", 2},
    };
}

// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would show the
// row as raw bytes.
void PrintTo(const StrictRow& row, std::ostream* os) { *os << row.name; }

class SimNandStrict : public SimNandTest, public ::testing::WithParamInterface<StrictRow> {};

// The list must hold exactly one entry, so a missing report and a follow-on report both fail the
// case.
TEST_P(SimNandStrict, OneViolation) {
    const StrictRow& row = GetParam();
    Bench b(row.dies);
    if (!row.fromPowerOff) {
        b.Run(On());
        // Each die has to see a reset as its own first command, so the reset is repeated under
        // each chip enable. One wait then covers them all, and die 0 is selected again for the
        // script.
        for (size_t d = 0; d < row.dies; ++d) b.Run(CE(1u << d) + C(0xFF));
        b.Run(W(5) + CE(1) + C(0x70) + R(kReady));
        // Stops here if the preparation itself broke a rule, so that violation cannot pass for the
        // one the row is about.
        ASSERT_EQ(Violations::Count(), 0u) << Violations::Describe();
    }
    b.Run(row.script);
    const auto all = Violations::All();
    ASSERT_EQ(all.size(), 1u) << Violations::Describe();
    EXPECT_EQ(all[0].kind, ViolationKind::Device);
    EXPECT_NE(all[0].text.find(row.expect), std::string::npos) << all[0].text;
    // Removes the expected violation, which TearDown would otherwise count as an error.
    Violations::Take(ViolationKind::Device);
}

// The row name becomes part of the test name, so it must be unique in the table and use letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Rules, SimNandStrict, ::testing::ValuesIn(StrictRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- lenient cases: a note, no violation ----------------------------------------

struct LenientRow {
    const char* name;
    Script script;
    NandEvent event;
    // Sets the part's readConfirmWithoutAddress behaviour. The same kind of sequence stands in the
    // strict table as a violation, because there the setting keeps its default.
    bool rereadAllowed = false;
};

// Each script must raise its event exactly once and no violation. Some values come from rules that
// are easy to miss: a reset during a program or erase keeps the die busy for 500 us, so W(499) is
// still busy. Status stays 0x60 after WP# goes high again, until another operation runs. A sixth
// identification read starts over at 0xAD.
std::vector<LenientRow> LenientRows() {
    return {
        // The die reset of the algorithm: 0x00 + address "with wait", whose
        // busy wait sends 0x70, then 0x00 again.
        {"ReadSetupAbandonedByStatus",
         C(0x00) + A5(0, 0) + C(0x70) + R(kReady) + C(0x00) + C(0xFF) + W(5) + C(0x70) + R(kReady),
         NandEvent::ReadSetupAbandoned},
        {"ChipEnableHighInsideReadSequence",
         C(0x00) + A(0) + A(0) + CE(0) + CE(1) + A(1) + A(0) + A(0) + C(0x30) + W(25) + C(0x70) + R(kReady) +
             C(0x00) + R(0xFFFF),
         NandEvent::CeHighInSequence},
        {"ChipEnableHighInsideProgram",
         C(0x80) + A5(0, 5) + CE(0) + CE(1) + D(0x1234) + C(0x10) + W(200) + C(0x70) + R(kReady),
         NandEvent::CeHighInSequence},
        {"UpperBitsOfCommand", C(0xFF90) + A(0) + R(0xAD) + R(0xBC), NandEvent::UpperBitsIgnored},
        {"UpperBitsOfAddress", C(0x90) + A(0xAB00) + R(0xAD), NandEvent::UpperBitsIgnored},
        {"ReadConfirmWithoutAddressWhereAllowed",
         Program(7, 3, {0x0102}) + ReadPage(7, 3) + R(0x0102) + C(0x70) + R(kReady) + C(0x00) + C(0x30) + W(25) +
             C(0x70) + R(kReady) + C(0x00) + R(0x0102),
         NandEvent::RereadWithoutAddress, true},
        {"ProgramSetupWithoutDataAbandoned", C(0x80) + A5(0, 0) + C(0x70) + R(kReady),
         NandEvent::ProgramSetupAbandoned},
        {"ResetDuringProgram",
         C(0x80) + A5(0, 9) + D(0) + C(0x10) + W(50) + C(0xFF) + C(0x70) + R(kBusy) + W(499) + R(kBusy) + W(1) +
             R(kReady),
         NandEvent::Aborted},
        {"ResetDuringErase", C(0x60) + A3(64) + C(0xD0) + C(0xFF) + W(499) + C(0x70) + R(kBusy) + W(1) + R(kReady),
         NandEvent::Aborted},
        {"ProgramWithWriteProtect", WP(true) + C(0x80) + A5(0, 0) + D(0) + C(0x10) + C(0x70) + R(0x60) +
                                        WP(false) + R(0x60),
         NandEvent::WriteProtected},
        {"IdentificationPastConfiguredBytes",
         C(0x90) + A(0) + R(0xAD) + R(0xBC) + R(0x10) + R(0x95) + R(0x54) + R(0xAD), NandEvent::IdPastEnd},
    };
}

void PrintTo(const LenientRow& row, std::ostream* os) { *os << row.name; }

class SimNandLenient : public SimNandTest, public ::testing::WithParamInterface<LenientRow> {};

TEST_P(SimNandLenient, OnlyANote) {
    const LenientRow& row = GetParam();
    Bench b;
    // Set before the script runs and for every row, so a row that does not ask for rereads runs
    // with them forbidden.
    b.pkg.Behaviour().readConfirmWithoutAddress = row.rereadAllowed;
    b.Run(kStart + row.script);
    EXPECT_EQ(b.pkg.EventCount(row.event), 1u);
    ASSERT_FALSE(b.pkg.Notes().empty());
    // Looks at the last note only, so a row's script must not cause another kind of note after its
    // own.
    EXPECT_NE(b.pkg.Notes().back().find(sim::ToString(row.event)), std::string::npos) << b.pkg.Notes().back();
}

INSTANTIATE_TEST_SUITE_P(Cases, SimNandLenient, ::testing::ValuesIn(LenientRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- semantics ----------------------------------------------------------------------

TEST_F(SimNandTest, SimNandProgramKeepsOldAndNew) {
    // Programming can only clear bits, so the second pass leaves the AND of both: 0xFF0F & 0xF0FF
    // is 0xF00F. Unit 1 got no data in the second pass and keeps 0x1234, and unit 2 was never
    // written.
    Bench b;
    b.Run(kStart + Program(0, Row(3, 0), {0xFF0F, 0x1234}) + Program(0, Row(3, 0), {0xF0FF}));
    const auto page = b.pkg.PeekPage(0, 3, 0);
    EXPECT_EQ(page[0], 0xF00F);
    EXPECT_EQ(page[1], 0x1234);
    EXPECT_EQ(page[2], 0xFFFF);
    EXPECT_EQ(b.pkg.ProgramCount(0, 3, 0), 2u);
    EXPECT_TRUE(b.pkg.PageProgrammed(0, 3, 0));
    EXPECT_FALSE(b.pkg.PageProgrammed(0, 3, 1));
    EXPECT_EQ(b.pkg.ProgrammedRows(0), (std::set<uint32_t>{Row(3, 0)}));
    // Read back through the bus: the data and the untouched rest.
    b.Run(ReadPage(0, Row(3, 0)) + R(0xF00F) + R(0x1234) + R(0xFFFF));
}

// Four programs of one page are within the limit, and the fifth raises the event. It is still
// carried out, counted and reported as passed. Data of 0xFFFF changes no cell, yet each of these
// programs counts.
TEST_F(SimNandTest, SimNandPartialProgramLimit) {
    Bench b;
    b.Run(kStart + Rep(Program(0, 0, {0xFFFF}), 4));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::NopExceeded), 0u);
    b.Run(Program(0, 0, {0xFFFF}));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::NopExceeded), 1u);
    EXPECT_EQ(b.pkg.ProgramCount(0, 0, 0), 5u);
    // An erase starts the count again.
    b.Run(Erase(0) + Program(0, 0, {0}));
    EXPECT_EQ(b.pkg.ProgramCount(0, 0, 0), 1u);
    EXPECT_EQ(b.pkg.EraseCount(0, 0), 1u);
}

// Starting at page 5 and programming page 6 twice are both in order. Going back to page 3 after
// page 6 is not, and is noted once although the program itself passes.
TEST_F(SimNandTest, SimNandSequentialRule) {
    Bench b;
    b.Run(kStart + Program(0, Row(4, 5), {0}) + Program(0, Row(4, 6), {0}) + Program(0, Row(4, 6), {0}));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::OutOfOrderProgram), 0u);
    b.Run(Program(0, Row(4, 3), {0}));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::OutOfOrderProgram), 1u);
    // Other blocks keep their own order.
    b.Run(Program(0, Row(5, 0), {0}));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::OutOfOrderProgram), 1u);
}

TEST_F(SimNandTest, SimNandNeedsZeroToOne) {
    Bench b;
    // Leaves 0x0000 in unit 0 and 0x00FF in unit 1. The next program sends 0x00F0 to unit 1, which
    // only clears bits, while 0x0100 over the 0x0000 of unit 0 then asks for a bit that is already
    // 0.
    b.Run(kStart + Program(0, 0, {0x0000, 0x00FF}));
    // All-ones units leave cells alone; a 1 over a 0 elsewhere is the event.
    b.Run(Program(0, 0, {0xFFFF, 0x00F0}));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::NeedsZeroToOne), 0u);
    b.Run(Program(0, 0, {0x0100}));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::NeedsZeroToOne), 1u);
    EXPECT_EQ(b.pkg.PeekPage(0, 0, 0)[0], 0x0000);  // the 0 stays
}

// Each busy time is sampled right after the start, 1 us before the end and at the end, so an error
// of 1 us either way shows. The die stays in status mode, so one 0x70 serves all three reads.
TEST_F(SimNandTest, SimNandReadyBitOverTime) {
    Bench b;
    // Written out instead of using kStart, which waits for the reset to finish before its first
    // status read.
    b.Run(On() + C(0xFF) + C(0x70) + R(kBusy) + W(4) + R(kBusy) + W(1) + R(kReady));
    // Program 200 us.
    b.Run(C(0x80) + A5(0, 0) + D(0) + C(0x10) + C(0x70) + R(kBusy) + W(199) + R(kBusy) + W(1) + R(kReady));
    // Erase 2 ms.
    b.Run(C(0x60) + A3(0) + C(0xD0) + C(0x70) + R(kBusy) + W(1999) + R(kBusy) + W(1) + R(kReady));
    // Read 25 us.
    b.Run(C(0x00) + A5(0, 0) + C(0x30) + C(0x70) + R(kBusy) + W(24) + R(kBusy) + W(1) + R(kReady));
}

TEST_F(SimNandTest, SimNandReadyBitPositionConfigurable) {
    Bench b;
    // The mask takes the place of the usual 0x60: ready becomes 0x80 | 0x08 = 0x88, and busy stays
    // 0x80.
    b.pkg.Behaviour().readyMask = 0x08;
    b.Run(On() + C(0xFF) + C(0x70) + R(0x80) + W(5) + R(0x88));
}

// A status read must not move the column. After column 100 is read and status polled, 0x00 without
// an address goes on at 101.
TEST_F(SimNandTest, SimNandStatusThenZeroResumesAtColumn) {
    Bench b;
    b.Run(kStart + Program(100, Row(9, 2), {0x0A0A, 0x0B0B, 0x0C0C}));
    b.Run(ReadPage(100, Row(9, 2)) + R(0x0A0A) + C(0x70) + R(kReady) + C(0x00) + R(0x0B0B) + R(0x0C0C) +
          R(0xFFFF));
}

TEST_F(SimNandTest, SimNandFactoryBadBlockEraseFailsAndKeepsMark) {
    Bench b;
    b.pkg.Faults().factoryBad = {7};
    // Listing a block as bad does not change its pages. This call writes the marks, in unit 1024
    // of pages 0 and 1, and they do not count as programs.
    b.pkg.ApplyFactoryMarks();
    EXPECT_EQ(b.pkg.PeekPage(0, 7, 0)[1024], 0x0000);
    EXPECT_EQ(b.pkg.PeekPage(0, 7, 1)[1024], 0x0000);
    EXPECT_EQ(b.pkg.PeekPage(0, 7, 2)[1024], 0xFFFF);
    EXPECT_FALSE(b.pkg.PageProgrammed(0, 7, 0));
    // The erase takes its full 2 ms and then reports FAIL: 0xE0 | 0x01 = 0xE1. The mark must
    // survive it, since it is how software recognises the block later.
    b.Run(kStart + C(0x60) + A3(Row(7, 0)) + C(0xD0) + W(2000) + C(0x70) + R(kReady | 0x01));
    EXPECT_EQ(b.pkg.PeekPage(0, 7, 0)[1024], 0x0000);
    // The mark reads back at the mark column.
    b.Run(ReadPage(1024, Row(7, 1)) + R(0x0000) + R(0xFFFF));
    // A good block's erase passes and clears FAIL.
    b.Run(Erase(Row(8, 0)));
}

TEST_F(SimNandTest, SimNandFactoryMarkChosenValue) {
    Bench b;
    b.pkg.Faults().factoryBad = {0, 4095};
    b.pkg.Faults().factoryMarkValue = 0x00F0;
    b.pkg.ApplyFactoryMarks();
    EXPECT_EQ(b.pkg.PeekPage(0, 4095, 1)[1024], 0x00F0);
    // Two bad blocks with two marked pages each.
    EXPECT_EQ(b.pkg.StoredPages(0), 4u);
}

// No wait stands between confirm and status: a refused operation never makes the die busy, so 0x60
// must show at once. Contents and program count stay as they were.
TEST_F(SimNandTest, SimNandWriteProtectedProgramChangesNothing) {
    Bench b;
    b.Run(kStart + Program(0, 0, {0x1111}));
    b.Run(WP(true) + C(0x80) + A5(0, 0) + D(0x0000) + C(0x10) + C(0x70) + R(0x60));
    EXPECT_EQ(b.pkg.PeekPage(0, 0, 0)[0], 0x1111);
    EXPECT_EQ(b.pkg.ProgramCount(0, 0, 0), 1u);
    b.Run(C(0x60) + A3(0) + C(0xD0) + C(0x70) + R(0x60));
    EXPECT_EQ(b.pkg.PeekPage(0, 0, 0)[0], 0x1111);
    // WP# high again: the next program passes and shows bit 7.
    b.Run(WP(false) + Program(1, 0, {0x2222}));
    // One event for the refused program and one for the refused erase.
    EXPECT_EQ(b.pkg.EventCount(NandEvent::WriteProtected), 2u);
}

TEST_F(SimNandTest, SimNandIdentificationBytes) {
    Bench b;
    b.Run(kStart + C(0x90) + A(0) + R(0x00AD) + R(0x00BC) + R(0x10) + R(0x95) + R(0x54));
    // The fault replaces one byte at the given index. Moving it from index 1 to index 3 must bring
    // the real 0xBC back at index 1.
    b.pkg.Faults().wrongIdIndex = 1;
    b.pkg.Faults().wrongIdValue = 0xBD;
    b.Run(C(0x90) + A(0) + R(0xAD) + R(0xBD) + R(0x10));
    b.pkg.Faults().wrongIdIndex = 3;
    b.pkg.Faults().wrongIdValue = 0x00;
    b.Run(C(0x90) + A(0) + R(0xAD) + R(0xBC) + R(0x10) + R(0x00));
}

// Four situations in which no die drives the bus: none selected, fixed level or noise, power off,
// and a dead device. The script reads must then return the float value instead of data.
TEST_F(SimNandTest, SimNandFloatingBus) {
    Bench b;
    b.pkg.SetFloatFixed(true, 0xFFFF);
    b.Run(kStart + CE(0) + R(0xFFFF) + CE(1));
    b.pkg.SetFloatFixed(true, 0x5A5A);
    b.Run(CE(0) + R(0x5A5A) + CE(1));
    // Seeded noise: not constant, reproducible.
    b.pkg.SetFloatFixed(false);
    // Setting the same seed again before the second series must repeat it value for value, which
    // keeps failures that involve noise reproducible.
    b.pkg.SetFloatSeed(77);
    std::vector<uint16_t> first;
    b.Run(CE(0));
    for (int i = 0; i < 8; ++i) first.push_back(b.Read());
    bool varies = false;
    for (uint16_t v : first) varies = varies || v != first[0];
    EXPECT_TRUE(varies);
    b.pkg.SetFloatSeed(77);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.Read(), first[i]);
    // Unpowered: the noise and a violation.
    b.pkg.SetFloatFixed(true, 0x1357);
    b.Run(CE(1) + Off() + R(0x1357));
    // The read while unpowered returned the float value and was recorded as well. Taking the entry
    // here checks the count and clears the list for TearDown.
    EXPECT_EQ(Violations::Take(ViolationKind::Device), 1u);
    // Dead device: noise, no protocol.
    b.Run(On() + C(0xFF) + W(5));
    b.pkg.Faults().dead = true;
    b.Run(C(0x90) + A(0) + R(0x1357) + R(0x1357));
}

// On an 8-bit part the upper half of each read comes from the float value: status 0xE0 reads as
// 0xA5E0. On writes the upper half is dropped, so 0x1234 stores 0x34.
TEST_F(SimNandTest, SimNandByteWideUpperByteFloats) {
    NandGeometry g;
    g.width = 8;
    g.mainUnits = 2048;
    g.spareUnits = 64;
    Bench b(1, g);
    b.pkg.SetFloatFixed(true, 0xA500);
    b.Run(On() + C(0xFF) + W(5) + C(0x70) + R(0xA5E0));
    b.Run(C(0x90) + A(0) + R(0xA5AD));
    // Program() does not fit here, because its status check expects an upper byte of 0. Column
    // 2047 is the last main unit, so the second data cycle lands in the first spare unit, 2048.
    b.Run(C(0x80) + A5(2047, 0) + D(0x1234) + D(0x0055) + C(0x10) + W(200));
    EXPECT_EQ(b.pkg.PeekPage(0, 0, 0)[2047], 0x34);
    EXPECT_EQ(b.pkg.PeekPage(0, 0, 0)[2048], 0x55);
}

// Pages take storage only while they differ from the erased state. A page without storage still
// reads as 1088 units of 0xFFFF, and an erase gives the storage back.
TEST_F(SimNandTest, SimNandSparseStorage) {
    Bench b;
    b.Run(kStart + Program(0, Row(4095, 63), {0x0001}));
    EXPECT_EQ(b.pkg.StoredPages(0), 1u);
    EXPECT_EQ(b.pkg.PeekPage(0, 4095, 63)[0], 0x0001);
    EXPECT_EQ(b.pkg.PeekPage(0, 2000, 10), std::vector<uint16_t>(1088, 0xFFFF));
    // A program of all ones counts but stores nothing.
    b.Run(Program(0, Row(10, 0), {0xFFFF}));
    EXPECT_EQ(b.pkg.StoredPages(0), 1u);
    EXPECT_EQ(b.pkg.ProgramCount(0, 10, 0), 1u);
    b.Run(Erase(Row(4095, 0)));
    EXPECT_EQ(b.pkg.StoredPages(0), 0u);
}

TEST_F(SimNandTest, SimNandProgramFailWritesPartly) {
    Bench b;
    // Page faults are keyed by block in the upper 32 bits and page in the lower, here block 6,
    // page 1.
    b.pkg.Faults().programFail = {(uint64_t{6} << 32) | 1};
    Script s = C(0x80) + A5(0, Row(6, 1));
    for (int i = 0; i < 1088; ++i) s = s + D(0);
    // A failing program writes the first half of the page and leaves the rest: with 1088 units, 0
    // to 543 hold the data and 544 onwards stay 0xFFFF.
    b.Run(kStart + s + C(0x10) + W(200) + C(0x70) + R(kReady | 0x01));
    const auto page = b.pkg.PeekPage(0, 6, 1);
    EXPECT_EQ(page[0], 0);
    EXPECT_EQ(page[543], 0);
    EXPECT_EQ(page[544], 0xFFFF);
    EXPECT_EQ(page[1087], 0xFFFF);
    // FAIL is the last operation's: the next good program clears it.
    b.Run(Program(0, Row(6, 2), {0}));
}

TEST_F(SimNandTest, SimNandEraseFail) {
    Bench b;
    b.Run(kStart + Program(0, Row(12, 0), {0x4321}));
    // Set after the page is programmed. The failed erase must report 0xE1 and leave the old data
    // in place.
    b.pkg.Faults().eraseFail = {12};
    b.Run(C(0x60) + A3(Row(12, 0)) + C(0xD0) + W(2000) + C(0x70) + R(kReady | 0x01));
    EXPECT_EQ(b.pkg.PeekPage(0, 12, 0)[0], 0x4321);
}

TEST_F(SimNandTest, SimNandReadBitFlips) {
    Bench b;
    b.Run(kStart + Program(0, Row(2, 2), {0x00FF, 0x0000}));
    // Each entry is a unit and an XOR mask applied on reading. The persistent one turns 0x00FF
    // into 0x00FE on each read. The transient one turns unit 1 into 0x8000 once, and the second
    // read shows 0x0000 again.
    b.pkg.Faults().persistentFlips[(uint64_t{2} << 32) | 2] = {{0, 0x0001}};
    b.pkg.Faults().transientFlips[(uint64_t{2} << 32) | 2] = {{1, 0x8000}};
    b.Run(ReadPage(0, Row(2, 2)) + R(0x00FE) + R(0x8000));
    b.Run(ReadPage(0, Row(2, 2)) + R(0x00FE) + R(0x0000));
    EXPECT_EQ(b.pkg.PeekPage(0, 2, 2)[0], 0x00FF);  // the cells themselves are right
}

TEST_F(SimNandTest, SimNandStuckBusy) {
    Bench b;
    b.pkg.Faults().stuckBusy = true;
    b.pkg.Faults().stuckBusyBlock = 3;
    b.pkg.Faults().stuckBusyPage = 4;
    // The page before the faulty one still programs normally, so the fault is tied to the exact
    // block and page.
    b.Run(kStart + Program(0, Row(3, 3), {0}));
    // Waits 100 ms where a program takes 200 us. The reset below then gets 1000 us, twice what an
    // aborting reset needs, so a die that is still busy is stuck and not merely slow.
    b.Run(C(0x80) + A5(0, Row(3, 4)) + D(0) + C(0x10) + W(100000) + C(0x70) + R(kBusy));
    // A reset does not bring it back; a power cycle does.
    b.Run(C(0xFF) + W(1000) + C(0x70) + R(kBusy));
    b.Run(Off() + kStart);
}

TEST_F(SimNandTest, SimNandResetCutsProgramShort) {
    Bench b;
    // The reset comes 10 us into a 200 us program. The page being written is marked corrupt, its
    // neighbour is not, and only an erase of the block clears the mark.
    b.Run(kStart + C(0x80) + A5(0, Row(1, 1)) + D(0x0F0F) + C(0x10) + W(10) + C(0xFF) + W(500) + C(0x70) +
          R(kReady));
    EXPECT_TRUE(b.pkg.PageCorrupt(0, 1, 1));
    EXPECT_FALSE(b.pkg.PageCorrupt(0, 1, 2));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::Aborted), 1u);
    // A reset of an idle die takes 5 us and cuts nothing.
    b.Run(C(0xFF) + C(0x70) + R(kBusy) + W(5) + R(kReady));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::Aborted), 1u);
    b.Run(Erase(Row(1, 0)));
    EXPECT_FALSE(b.pkg.PageCorrupt(0, 1, 1));
}

TEST_F(SimNandTest, SimNandDiesHaveTheirOwnIdAndArray) {
    Bench b(2);
    EXPECT_EQ(b.pkg.DieCount(), 2u);
    // Pin numbers and masks are different things: die 1 sits on pin 9 but is selected by mask 2.
    // Mask 4 would be a third die, which this package lacks.
    EXPECT_EQ(b.pkg.CePinOfDie(1), 9);
    EXPECT_TRUE(b.pkg.Reaches(2));
    EXPECT_FALSE(b.pkg.Reaches(4));
    // Both resets run at the same time, so a single 5 us wait is enough for the two dies.
    b.Run(On() + CE(1) + C(0xFF) + CE(2) + C(0xFF) + W(5));
    b.Run(CE(2) + C(0x90) + A(0) + R(0xAD) + R(0xBD) + CE(1) + C(0x90) + A(0) + R(0xAD) + R(0xBC));
    b.Run(CE(2) + Program(0, 0, {0x2222}));
    EXPECT_EQ(b.pkg.PeekPage(1, 0, 0)[0], 0x2222);
    EXPECT_EQ(b.pkg.PeekPage(0, 0, 0)[0], 0xFFFF);
    // Die 1 busy does not make die 0 busy.
    b.Run(CE(2) + C(0x60) + A3(0) + C(0xD0) + CE(1) + C(0x70) + R(kReady) + CE(2) + C(0x70) + R(kBusy));
}

TEST_F(SimNandTest, SimNandOneTimeProgrammableArea) {
    Bench b;
    // A reference, so the settings below reach the package's own behaviour record. A copy would
    // leave the area unsupported.
    auto& otp = b.pkg.Behaviour().otp;
    otp.supported = true;
    otp.enterSequence = {0x29, 0x17, 0x04, 0x19};
    // The area covers rows 2 to 31, so row 5 is inside and row 40 further down is outside.
    otp.firstRow = 2;
    otp.rows = 30;
    b.Run(kStart + C(0x29) + C(0x17) + C(0x04) + C(0x19));
    EXPECT_TRUE(b.pkg.InOtpMode(0));
    EXPECT_EQ(b.pkg.EventCount(NandEvent::OtpEntered), 1u);
    b.Run(Program(0, 5, {0x1357}) + ReadPage(0, 5) + R(0x1357));
    EXPECT_EQ(b.pkg.PeekOtpPage(0, 5)[0], 0x1357);
    EXPECT_EQ(b.pkg.PeekPage(0, 0, 5)[0], 0xFFFF);  // the main array is untouched
    // One program per page: the second fails.
    b.Run(C(0x80) + A5(0, 5) + D(0) + C(0x10) + W(200) + C(0x70) + R(kReady | 0x01));
    EXPECT_EQ(b.pkg.PeekOtpPage(0, 5)[0], 0x1357);
    // Rows outside the area are refused.
    b.Run(C(0x80) + A5(0, 40) + D(0));
    EXPECT_EQ(Violations::Take(ViolationKind::Device), 1u);
    // A reset leaves the mode.
    b.Run(C(0xFF) + W(5));
    EXPECT_FALSE(b.pkg.InOtpMode(0));
    b.Run(ReadPage(0, 5) + R(0xFFFF));
    // A reset during an OTP program cuts that OTP page short, not the main
    // array's row of the same number.
    b.Run(C(0x29) + C(0x17) + C(0x04) + C(0x19) + C(0x80) + A5(0, 6) + D(0x2468) + C(0x10) + C(0xFF) + W(5));
    EXPECT_TRUE(b.pkg.OtpPageCorrupt(0, 6));
    EXPECT_FALSE(b.pkg.PageCorrupt(0, 0, 6));
    EXPECT_FALSE(b.pkg.OtpPageCorrupt(0, 5));
}

// A part with one column and two row cycles and no 0x30 confirm. Row 33 with 32 pages per block is
// block 1, page 1.
TEST_F(SimNandTest, SimNandSmallPageReads) {
    NandGeometry g;
    g.blocks = 1024;
    g.pagesPerBlock = 32;
    g.mainUnits = 256;
    g.spareUnits = 8;
    g.colCycles = 1;
    g.rowCycles = 2;
    g.largePage = false;
    Bench b(1, g);
    b.Run(On() + C(0xFF) + W(5));
    // Spare area through 0x50: the column counts from the first spare word.
    b.Run(C(0x50) + C(0x80) + A(0) + A(33) + A(0) + D(0x00AA) + C(0x10) + W(200) + C(0x70) + R(kReady));
    EXPECT_EQ(b.pkg.PeekPage(0, 1, 1)[256], 0x00AA);
    // The read starts with the last address cycle; 0x50 after status resumes.
    b.Run(C(0x50) + A(0) + A(33) + A(0) + C(0x70) + R(kBusy) + W(25) + R(kReady) + C(0x50) + R(0x00AA) +
          R(0xFFFF));
    // A read from the last main unit, 255, runs on into the spare area, where the 0x00AA is.
    b.Run(C(0x00) + A(255) + A(33) + A(0) + W(25) + R(0xFFFF) + R(0x00AA));
}

TEST_F(SimNandTest, SimNandCycleTrace) {
    Bench b;
    b.pkg.SetTraceEnabled(true);
    b.Run(kStart);
    b.pkg.ClearTrace();
    b.Run(C(0x90) + A(0) + R(0xAD));
    const auto& t = b.pkg.Trace();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].kind, SimNandPackage::Cycle::Cmd);
    EXPECT_EQ(t[0].value, 0x90);
    EXPECT_EQ(t[1].kind, SimNandPackage::Cycle::Addr);
    EXPECT_EQ(t[2].kind, SimNandPackage::Cycle::DataOut);
    EXPECT_EQ(t[2].value, 0xAD);
    EXPECT_EQ(t[2].ceLowMask, 1u);
    // With room for one cycle, the command is kept and the status read is dropped but counted.
    // ClearTrace also sets the dropped count back to 0, as the check at the end of the test shows.
    b.pkg.SetTraceLimit(1);
    b.pkg.ClearTrace();
    b.Run(C(0x70) + R(kReady));
    EXPECT_EQ(b.pkg.Trace().size(), 1u);
    EXPECT_EQ(b.pkg.TraceDropped(), 1u);
    // Off, the trace takes nothing and counts nothing.
    b.pkg.SetTraceEnabled(false);
    b.pkg.ClearTrace();
    b.Run(C(0x70) + R(kReady));
    EXPECT_TRUE(b.pkg.Trace().empty());
    EXPECT_EQ(b.pkg.TraceDropped(), 0u);
}

// The cycles the algorithm's die reset and page read send, on the full part:
// nothing but the one tolerated note.
TEST_F(SimNandTest, SimNandAlgorithmSequencesAreClean) {
    Bench b;
    const Script busyWait = C(0x70) + R(kReady);
    // The address after the second 0x00 is followed by a status command instead of a confirm,
    // which abandons the read set-up. That is the tolerated note. The script runs twice below,
    // hence a count of 2.
    const Script resetDie = C(0xFF) + W(5) + busyWait + busyWait + C(0x00) + A5(0, 0) + busyWait + C(0x00);
    b.Run(On() + resetDie);
    // Raising CE# between two complete sequences raises no violation. It is noted only inside an
    // open one.
    b.Run(CE(0) + CE(1) + C(0x90) + A(0) + R(0xAD) + R(0xBC) + R(0x10) + resetDie);
    Script prog = busyWait + C(0x80) + A5(0, Row(4095, 0));
    // Each unit holds its own column number, so the verify pass would show a skipped or repeated
    // column at once.
    for (int i = 0; i < 1088; ++i) prog = prog + D(static_cast<uint16_t>(i));
    b.Run(C(0x60) + A3(Row(4095, 0)) + C(0xD0) + W(2000) + busyWait);
    b.Run(prog + C(0x10) + W(200) + C(0x70) + R(kReady));
    Script verify = busyWait + C(0x00) + A5(0, Row(4095, 0)) + C(0x30) + W(25) + busyWait + C(0x00);
    for (int i = 0; i < 1088; ++i) verify = verify + R(static_cast<uint16_t>(i));
    b.Run(verify);
    EXPECT_EQ(b.pkg.EventCount(NandEvent::ReadSetupAbandoned), 2u);
    EXPECT_EQ(b.pkg.StoredPages(0), 1u);
}


// ---- pages held by content ----------------------------------------------------
// Four sockets with the same image share each page's content; what one
// socket does to its page (a failed program, a read bit flip, an erase, a
// second program) shows on no other, and the shared pages take a fraction
// of a page's bytes per socket.
TEST_F(SimNandTest, SharedPagesAreCopiedOnWrite) {
    constexpr uint32_t kUnits = 1088;
    auto unitsOf = [](uint32_t page) {
        std::vector<uint16_t> u(kUnits);
        // Depends on page and unit alone, so every socket writes identical content for the same
        // page and different content for pages 2 and 3.
        for (uint32_t k = 0; k < kUnits; ++k) u[k] = static_cast<uint16_t>((page * 0x3D1 + k * 0x9E37u) ^ 0x5A5A);
        return u;
    };
    auto program = [](Bench& b, uint32_t row, const std::vector<uint16_t>& u) {
        Script s = C(0x80) + A5(0, row);
        for (uint16_t v : u) s = s + D(v);
        // Status is read but not checked, because socket 1 reports FAIL for page 3.
        b.Run(s + C(0x10) + W(200) + C(0x70) + RX());
    };
    // The page store is shared beyond a single bench, so the test measures growth from here
    // instead of absolute numbers.
    const size_t distinct0 = sim::NandPages::Distinct(), bytes0 = sim::NandPages::Bytes();
    Bench b[4];
    b[1].pkg.Faults().programFail.insert(uint64_t{1} << 32 | 3);              // socket 1: page 3 fails
    b[2].pkg.Faults().persistentFlips[uint64_t{1} << 32 | 2] = {{5, 0x0010}};  // socket 2: page 2 reads wrong
    for (Bench& x : b) {
        x.Run(kStart);
        program(x, Row(1, 2), unitsOf(2));
        program(x, Row(1, 3), unitsOf(3));
    }
    // Eight socket-pages, three contents: page 2, page 3 and socket 1's half-written page 3.
    EXPECT_EQ(sim::NandPages::Distinct() - distinct0, 3u);
    EXPECT_LE(sim::NandPages::Bytes() - bytes0, 3u * 2 * kUnits);
    // Three pages of 2176 bytes are 6528 bytes. Spread over eight socket-pages that is 816 each,
    // below the limit of 1088.
    EXPECT_LT((sim::NandPages::Bytes() - bytes0) / 8, 2u * kUnits / 2);  // per socket-page: under half a page

    std::vector<uint16_t> half = unitsOf(3);
    // What the failed program leaves on socket 1: the first 544 units written, the rest erased.
    std::fill(half.begin() + kUnits / 2, half.end(), 0xFFFF);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b[i].pkg.PeekPage(0, 1, 2), unitsOf(2));
        EXPECT_EQ(b[i].pkg.PeekPage(0, 1, 3), i == 1 ? half : unitsOf(3));
    }
    // The flip shows in socket 2's reads only.
    for (int i : {0, 2}) {
        // Five unchecked reads step over units 0 to 4, so the next read is unit 5, the one with
        // the flip on socket 2. Socket 0 holds the same shared page and must read it unchanged.
        b[i].Run(ReadPage(0, Row(1, 2)) + Rep(RX(), 5));
        EXPECT_EQ(b[i].Read(), unitsOf(2)[5] ^ (i == 2 ? 0x0010 : 0)) << i;
    }
    // An erase on socket 0 and a second program on socket 3 change only theirs.
    b[0].Run(Erase(Row(1, 0)));
    std::vector<uint16_t> zeroFirst = unitsOf(2);
    zeroFirst[0] = 0;
    // All ones except unit 0, so the second program clears that unit and leaves the others as they
    // were. The page must then equal zeroFirst on socket 3 and stay whole on the sockets that
    // shared it.
    std::vector<uint16_t> second(kUnits, 0xFFFF);
    second[0] = 0;
    program(b[3], Row(1, 2), second);
    EXPECT_EQ(b[0].pkg.PeekPage(0, 1, 2), std::vector<uint16_t>(kUnits, 0xFFFF));
    EXPECT_EQ(b[3].pkg.PeekPage(0, 1, 2), zeroFirst);
    for (int i : {1, 2}) EXPECT_EQ(b[i].pkg.PeekPage(0, 1, 2), unitsOf(2)) << i;
    EXPECT_EQ(b[2].pkg.PeekPage(0, 1, 3), unitsOf(3));
}

// ---- the page-level data paths ------------------------------------------------
// A run of data cycles taken at once (DataIn, DataOut) must leave exactly
// what single strobes leave: the same violations, notes, trace, data read
// and page stored. Where a strobe of the run would break a rule, the run is
// refused and the single strobes the caller then makes report it.

struct BurstRow {
    const char* name;
    Script before;          // after it, the run of n data cycles
    bool in;                // data-in (write strobes), else data-out
    uint32_t n;
    // False also for runs that break no rule but are left to single strobes, such as reads in
    // status mode.
    bool taken;             // the page-level path takes the run
    const char* violation;  // text every path must report (null: none)
    size_t dies = 1;
    int width = 16;
};

std::ostream& operator<<(std::ostream& os, const BurstRow& r) { return os << r.name; }

// Holds everything the two paths are compared on. Lists are kept whole, not as counts, so a
// difference in order or in a single value fails the comparison.
struct BurstOutcome {
    bool taken = false;
    std::string violations;
    std::vector<std::string> notes;
    std::vector<std::string> trace;
    std::vector<uint16_t> read;
    std::vector<uint16_t> page;
};

// Block 1, page 2. RunBurst peeks at that page by number, so the two must be changed together.
constexpr uint32_t kBurstRow = Row(1, 2);

// After a data-in: the rest of the program; then, for both directions, a
// status read and a new read of the page. The same for both paths.
const Script kReadAgain =
    C(0x70) + RX() + C(0x00) + A5(0, kBurstRow) + C(0x30) + W(30) + C(0x70) + RX() + C(0x00) + Rep(RX(), 3);
// Waits longer than the 200 us a program takes. The reads in this tail are unchecked, since after
// a refused run their values differ from row to row. What matters is that both paths leave the
// same trace.
const Script kAfterIn = C(0x10) + W(300) + kReadAgain;
const Script kAfterOut = kReadAgain;

// Runs one row on a fresh bench, with the data run taken either at once or strobe by strobe, and
// returns all that can be observed afterwards. Clock and violations are reset first, so both calls
// start from the same state.
BurstOutcome RunBurst(const BurstRow& r, bool pageLevel) {
    SimClock::Reset();
    Violations::Clear();
    NandGeometry g;
    if (r.width == 8) {
        g.width = 8;
        g.mainUnits = 2048;
    }
    Bench b(r.dies, g);
    b.pkg.SetTraceEnabled(true);
    b.Run(r.before);
    std::vector<uint16_t> data(r.n), got(r.n, 0);
    // The multiplier is odd, so the 16-bit values do not repeat within a page: 0x0005, 0x9E3C and
    // so on. A shifted or swapped unit therefore shows.
    for (uint32_t k = 0; k < r.n; ++k) data[k] = static_cast<uint16_t>(k * 0x9E37u + 5u);
    // Taken after the preparing script, so it carries the chip enables that script left, such as
    // both dies low in DataToTwoDies.
    const NandSignals s = b.Sig(false, false);
    BurstOutcome o;
    // False means refused, and the loop below then sends the same run as single strobes, as a real
    // caller would. A refusal must leave the package untouched, or the strobes would count twice
    // and the outcomes would differ.
    if (pageLevel) o.taken = r.in ? b.pkg.DataIn(s, data.data(), r.n) : b.pkg.DataOut(s, got.data(), r.n);
    if (!o.taken)
        for (uint32_t k = 0; k < r.n; ++k) {
            if (r.in)
                b.pkg.WeStrobe(s, data[k]);
            else
                got[k] = b.pkg.ReStrobe(s);
        }
    b.Run(r.in ? kAfterIn : kAfterOut);
    o.violations = Violations::Describe();
    o.notes = b.pkg.Notes();
    // Flattened to text as kind:mask:value, so the vectors compare with == and a mismatch prints
    // readably.
    for (const SimNandPackage::Cycle& c : b.pkg.Trace())
        o.trace.push_back(std::to_string(c.kind) + ":" + std::to_string(c.ceLowMask) + ":" + std::to_string(c.value));
    o.read = got;
    o.page = b.pkg.PeekPage(0, 1, 2);
    // The outcome already holds the text. Clearing keeps expected violations out of the next run
    // and away from TearDown.
    Violations::Clear();
    return o;
}

class SimNandBurst : public SimNandTest, public ::testing::WithParamInterface<BurstRow> {};

TEST_P(SimNandBurst, PageLevelPathEqualsSingleStrobes) {
    const BurstRow& r = GetParam();
    // The single strobes are the reference. The row's violation text is checked against them, and
    // the page-level run must then match them in every respect.
    const BurstOutcome single = RunBurst(r, false);
    const BurstOutcome page = RunBurst(r, true);
    // Checked on its own, because a run that is wrongly refused falls back to single strobes and
    // would pass all the comparisons below.
    EXPECT_EQ(page.taken, r.taken);
    if (r.violation != nullptr) {
        EXPECT_NE(single.violations.find(r.violation), std::string::npos) << single.violations;
    } else {
        EXPECT_EQ(single.violations.find("NAND"), std::string::npos) << single.violations;
    }
    EXPECT_EQ(page.violations, single.violations);
    EXPECT_EQ(page.notes, single.notes);
    EXPECT_EQ(page.trace, single.trace);
    EXPECT_EQ(page.read, single.read);
    EXPECT_EQ(page.page, single.page);
}

// One unit is already in, so the 1087 units of the ProgramData row fill the page exactly to its
// end.
const Script kOpen = kStart + C(0x80) + A5(0, kBurstRow) + D(0x1234);  // a program with its first unit
const Script kStored = kStart + Program(0, kBurstRow, {0x0F0F, 0x1234, 0x00FF});

// A run that would cross the page end is refused as a whole, not cut short. After D(1) at column
// 1000, 87 units still fit and 200 are asked for; a read from column 1000 has 88 left. The
// full-page read rows stop exactly at the end, 1088 units or 2112 on the 8-bit part, and are
// taken.
INSTANTIATE_TEST_SUITE_P(
    Runs, SimNandBurst,
    ::testing::Values(
        BurstRow{"ProgramData", kOpen, true, 1087, true, nullptr},
        BurstRow{"ProgramDataPastThePageEnd", kStart + C(0x80) + A5(1000, kBurstRow) + D(1), true, 200, false,
                 "data cycle past the page end"},
        BurstRow{"DataWithoutProgramSetUp", kStart, true, 16, false, "with no program (0x80) open"},
        BurstRow{"DataToABusyDevice", kStart + C(0x80) + A5(0, kBurstRow) + D(1) + C(0x10), true, 16, false,
                 "data cycle while busy"},
        BurstRow{"DataToASwitchedOffSocket", kOpen + Off(), true, 16, false, "while unpowered"},
        BurstRow{"DataToTwoDies", kOpen + CE(3), true, 16, false, "several dies selected", 2},
        BurstRow{"PageRead", kStored + ReadPage(0, kBurstRow), false, 1088, true, nullptr},
        // x8: the upper data lines float, one pseudo-random value per read.
        BurstRow{"PageReadX8",
                 On() + C(0xFF) + W(5) + C(0x80) + A5(0, kBurstRow) + D(0x5A) + C(0x10) + W(200) + C(0x00) +
                     A5(0, kBurstRow) + C(0x30) + W(25) + C(0x70) + RX() + C(0x00),
                 false, 2112, true, nullptr, 1, 8},
        BurstRow{"ReadPastThePageEnd", kStored + ReadPage(1000, kBurstRow), false, 200, false,
                 "data read past the page end"},
        BurstRow{"ReadOfABusyDevice", kStored + C(0x00) + A5(0, kBurstRow) + C(0x30), false, 8, false,
                 "read cycle while busy"},
        BurstRow{"ReadWithNoOutput", kStart + C(0x60), false, 8, false, "no output mode"},
        BurstRow{"ReadsInStatusMode", kStored + C(0x70), false, 8, false, nullptr},
        BurstRow{"ReadOfASwitchedOffSocket", kStored + ReadPage(0, kBurstRow) + Off(), false, 8, false,
                 "while unpowered"}),
    [](const ::testing::TestParamInfo<BurstRow>& i) { return std::string(i.param.name); });

}  // namespace
