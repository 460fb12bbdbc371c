// NANDHardwareAPI set-up against the simulated programmer: creation in the
// pool, variant recognition on every controller preset, the register and
// block-RAM self-tests with injected faults, SetFPGADefaults,
// RestoreHWDefaults and the destructor.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostErrorCatch.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "ProgrammerFixture.h"
#include "SimBoard.h"
#include "SimFpga.h"
#include "SimHost.h"
#include "SimOse.h"

namespace {

using sim::FpgaPreset;
using sim::HostError;
namespace fa = sim::fpgaaddr;

// Expected addresses are written as offsets from this base, so B + 0x14000 means 0x14000 bytes
// into the controller's window.
constexpr hw::BusAddr B = sim::kFpgaBase;

using simtest::Catch;
using simtest::Raised;

// Holds at most one driver object at a time. Tests call Build first if they need another
// controller, then inject faults or poke registers, then call Init, so that set-up meets the
// prepared state.
class NandApiSetup : public simtest::ProgrammerFixture {
protected:
    // The base set-up comes first. A failed ASSERT here skips the test body but not TearDown,
    // which copes because drv is still null.
    void SetUp() override {
        ProgrammerFixture::SetUp();
        TracesOn();
        theLM_Phapi.LMRegisterAPI(&host);
        ASSERT_TRUE(LM_Phapi::m_initialized);
    }
    // The driver goes before the base fixture is torn down, because its destructor may still
    // access the bus and the host.
    void TearDown() override {
        Delete();
        ProgrammerFixture::TearDown();
    }

    // A fresh programmer with this controller (version 0: the preset's).
    void Build(FpgaPreset preset, uint32_t version = 0) {
        // Starts from the fixture's own configuration, so only the controller differs from the
        // default programmer.
        sim::ProgrammerConfig c = Config();
        c.fpga = preset;
        c.fpgaVersion = version;
        Rebuild(c);
    }
    // Creates the object on first use and returns the same one until Delete, so a test can hold
    // the reference from Make and still call Init.
    NANDHardwareAPI& Make() {
        if (drv == nullptr) drv = NANDHardwareAPI::CreateObj();
        return *drv;
    }
    // Gives back the raised error, or an empty optional when Initialize returned normally;
    // Initialize's own return value is dropped. The object stays in drv after an error too, so
    // tests can still query its getters.
    std::optional<Raised> Init(bool legacy = false) {
        NANDHardwareAPI& d = Make();
        // The block-RAM test makes millions of accesses: no bus trace meanwhile.
        Bus().SetTraceEnabled(false);
        auto r = Catch([&] { d.Initialize(&host, legacy); });
        Bus().SetTraceEnabled(true);
        return r;
    }
    // The object lives in the pool and is released through DeleteObj, not through delete.
    // Resetting drv keeps TearDown from releasing it a second time and makes the next Make create
    // a new object.
    void Delete() {
        if (drv != nullptr) drv->DeleteObj();
        drv = nullptr;
    }
    static sim::SimBus& Bus() { return sim::Board().Bus(); }
    static std::string Console() { return sim::SimOse::Console(); }
    static bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

    NANDHardwareAPI* drv = nullptr;
};

// The ASSERT leaves only this helper, so the calling test runs on after a missing error. It has to
// stand first because the checks after it read through r.
void ExpectRaised(const std::optional<Raised>& r, uint32_t code, uint16_t line, const char* text) {
    ASSERT_TRUE(r.has_value()) << "no error raised, expected " << code << "/" << line;
    EXPECT_EQ(r->code, code);
    EXPECT_EQ(r->line, line);
    EXPECT_EQ(r->file, "NANDAPI");
    // A null text means that the error must carry no text at all, which differs from not caring
    // about the text.
    if (text == nullptr) {
        EXPECT_FALSE(r->hasText) << r->text;
    } else {
        EXPECT_TRUE(r->hasText);
        EXPECT_EQ(r->text, text);
    }
}

// ---------------------------------------------------------------------------
// Creation.

TEST_F(NandApiSetup, LivesInThePoolAndGivesItsBlockBack) {
    NANDHardwareAPI& d = Make();
    const auto addr = reinterpret_cast<uintptr_t>(&d);
    EXPECT_EQ(addr % alignof(NANDHardwareAPI), 0u);
    EXPECT_LT(sizeof(NANDHardwareAPI), 512u);
    // These are the values before Initialize has run: version 12, 8 data bits and no acceleration.
    EXPECT_EQ(d.FpgaVersion(), 12);
    EXPECT_EQ(d.DataWidth(), 8);
    EXPECT_FALSE(d.SpeedUpInstalled());
    Delete();
    void* again = LM_Phapi::AlignedBufGet(4);
    ASSERT_NE(again, nullptr);
    // The new block must start at or before the old object and less than 8 bytes below it. The gap
    // allows for alignment: a block at 0x1000 accepts object addresses 0x1000 to 0x1007. Passing
    // shows that the same pool slot was handed out again.
    EXPECT_LE(reinterpret_cast<uintptr_t>(again), addr);
    EXPECT_GT(reinterpret_cast<uintptr_t>(again) + 8, addr);
    LM_Phapi::AlignedBufFree(again);
}

TEST_F(NandApiSetup, NullHostReturnsOneAndTouchesNothing) {
    NANDHardwareAPI& d = Make();
    // Cleared after Make, so that only Initialize and the destructor are judged.
    Bus().ClearTrace();
    host.ClearCalls();
    // Register queries are compared by count, before and after, because earlier ones may already
    // be on the list.
    const size_t asked = host.RegistersAsked().size();
    // A null host gives return value 1 and no raised error. The object then counts as never set
    // up, so deleting it must not reach the bus or the host either.
    EXPECT_EQ(d.Initialize(nullptr, false), 1);
    EXPECT_TRUE(Bus().Trace().empty());
    Delete();
    EXPECT_TRUE(Bus().Trace().empty());
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_EQ(host.RegistersAsked().size(), asked);
}

// ---------------------------------------------------------------------------
// Variant recognition.

struct VariantRow {
    const char* name;
    FpgaPreset preset;
    uint32_t version;  // 0: the preset's
    // The complete list of event-log lines that Initialize must add, in this order; an extra line
    // fails the row as well.
    std::vector<std::string> log;
    uint32_t code;  // 0: no error
    uint16_t line;
    const char* text;
    // Also checked on refused controllers. The row tvx_r1 expects true although it raises, while
    // acc_r2 expects false, so the two refusals leave the object in different states.
    bool accelerated;
    // The distance to secondBram is the size of the first region: 0x14000 - 0x10000 is 16384 bytes
    // or 4096 words. On TVX, 0x1A400 - 0x18000 is 9216 bytes or 2304 words, half of the 4608-word
    // page RAM.
    hw::BusAddr pageBram;
    // Non-zero in every row, so the address alone does not prove that the RAM exists; the test
    // asks the simulated variant before checking its contents.
    hw::BusAddr secondBram;
    // 0 means that the controller offers no bit-error records; of these rows only err_r1 has them.
    hw::BusAddr records;
    bool dutSpecificCE;
    bool tvx;
};

// Three rows are refused: a standard version below 8 with code 553, and accelerated revision 2 and
// TVX revision 1 with code 32. The row odd shows that an unrecognised version is no error: it logs
// the version line alone and goes on without acceleration.
const VariantRow kVariants[] = {
    {"std", FpgaPreset::Std, 0,
     {"FPGA version (0x10; revision 0)\n", "Using standard FPGA (0x10)\n"},
     0, 0, nullptr, false, B + 0x10000, B + 0x14000, 0, false, false},
    {"std_v8", FpgaPreset::Std, 0x00000008,
     {"FPGA version (0x8; revision 0)\n", "Using standard FPGA (0x8)\n"},
     0, 0, nullptr, false, B + 0x10000, B + 0x14000, 0, false, false},
    {"std_old", FpgaPreset::StdOld, 0,
     {"FPGA version (0x7; revision 0)\n",
      "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n"},
     553, 218, "wrong FPGA version", false, B + 0x10000, B + 0x14000, 0, false, false},
    {"x16_tsop", FpgaPreset::X16Tsop, 0,
     {"FPGA version (0xF019; revision 0)\n", "Using Nandx16 TSOP FPGA (0xF019)\n"},
     0, 0, nullptr, false, B + 0x10000, B + 0x14000, 0, false, false},
    {"acc_r2", FpgaPreset::AccR2, 0,
     {"FPGA version (0xF110; revision 2)\n", "Using Nand accelerated FPGA (0xF110; revision 2)\n"},
     32, 247, "obsolete FPGA revision 0x2", false, B + 0x10000, B + 0x14000, 0, false, false},
    {"acc_r3", FpgaPreset::AccR3, 0,
     {"FPGA version (0xF111; revision 3)\n", "Using Nand accelerated FPGA (0xF111; revision 3)\n"},
     0, 0, nullptr, true, B + 0x10000, B + 0x14000, 0, false, false},
    {"acc_r5", FpgaPreset::AccR5, 0,
     {"FPGA version (0xF111; revision 5)\n", "Using Nand accelerated FPGA (0xF111; revision 5)\n"},
     0, 0, nullptr, true, B + 0x10000, B + 0x14000, 0, true, false},
    {"acc_r6", FpgaPreset::AccR6, 0,
     {"FPGA version (0xF111; revision 6)\n", "Using Nand accelerated FPGA (0xF111; revision 6)\n"},
     0, 0, nullptr, true, B + 0x10000, B + 0x14000, 0, true, false},
    {"err_r1", FpgaPreset::ErrR1, 0,
     {"FPGA version (0xF116; revision 1)\n", "Using Nand accelerated FPGA (0xF116; revision 1)\n"},
     0, 0, nullptr, true, B + 0x10000, B + 0x14000, B + 0x16000, false, false},
    {"tvx_r1", FpgaPreset::TvxR1, 0,
     {"FPGA version (0xF112; revision 1)\n", "Using Nand-TVX FPGA (0xF112; revision 1)\n"},
     32, 268, "obsolete FPGA revision 0x1", true, B + 0x18000, B + 0x1A400, 0, false, false},
    {"tvx_r2", FpgaPreset::TvxR2, 0,
     {"FPGA version (0xF112; revision 2)\n", "Using Nand-TVX FPGA (0xF112; revision 2)\n"},
     0, 0, nullptr, true, B + 0x18000, B + 0x1A400, 0, false, true},
    {"odd", FpgaPreset::Odd, 0,
     {"FPGA version (0xF555; revision 0)\n"},
     0, 0, nullptr, false, B + 0x10000, B + 0x14000, 0, false, false},
};

class NandApiVariant : public NandApiSetup, public ::testing::WithParamInterface<VariantRow> {};

TEST_P(NandApiVariant, RecognisesTheController) {
    const VariantRow& row = GetParam();
    Build(row.preset, row.version);
    // The log may already hold entries from before, so only those added from here on are compared.
    const size_t logFrom = host.EventLog().size();
    const auto r = Init();
    if (row.code == 0) {
        // The streamed message is evaluated only if the expectation fails, that is when r holds an
        // error, so the empty optional is not read.
        EXPECT_FALSE(r.has_value()) << r->code << "/" << r->line << " " << r->text;
    } else {
        ExpectRaised(r, row.code, row.line, row.text);
    }
    const std::vector<std::string> log(host.EventLog().begin() + static_cast<std::ptrdiff_t>(logFrom),
                                       host.EventLog().end());
    EXPECT_EQ(log, row.log);
    NANDHardwareAPI& d = *drv;
    EXPECT_EQ(d.SpeedUpInstalled(), row.accelerated);
    EXPECT_EQ(d.PageBramAddr(), row.pageBram);
    EXPECT_EQ(d.SecondBramAddr(), row.secondBram);
    EXPECT_EQ(d.BitErrRecordsAddr(), row.records);
    EXPECT_EQ(d.IsDUTSpecificCESupported(), row.dutSpecificCE);
    EXPECT_EQ(d.IsTVXSupported(), row.tvx);
    EXPECT_EQ(d.FpgaBase(), B);
    // Set only when Initialize got through without raising. This goes together with the last check
    // of this test, where the destructor must leave a refused controller alone.
    EXPECT_EQ(d.HardwareSetUp(), row.code == 0);
    // A TVX controller keeps its revision apart: the log shows revision 1 or 2, FpgaRevision stays
    // 0 and TvxRevision carries the number.
    if (row.preset == FpgaPreset::TvxR1 || row.preset == FpgaPreset::TvxR2) {
        EXPECT_EQ(d.FpgaRevision(), 0);
        EXPECT_EQ(d.TvxRevision(), row.preset == FpgaPreset::TvxR2 ? 2 : 1);
    }

    // The self-tests ran on the accepted accelerated controllers, left the
    // RAMs at zero and gave the host buffer back.
    const bool tested = row.accelerated && row.code == 0;
    EXPECT_EQ(Contains(Console(), "FPGARegisterTest\n"), tested);
    EXPECT_EQ(Contains(Console(), "FPGATest_BRAM\n"), tested);
    EXPECT_EQ(host.LiveBuffers(), 0u);
    if (tested) {
        const sim::FpgaVariant v = Fpga().Variant();
        // On TVX the one page RAM spans both regions, so its full word count is checked from
        // pageBram.
        EXPECT_TRUE(Fpga().RamIsZero(row.pageBram, v.tvx ? fa::kTvxPageRamWords : fa::kPageBramWords));
        EXPECT_TRUE(Fpga().RamIsZero(fa::kAddrBuffer, fa::kAddrBufferWords));
        if (v.secondBram) {
            EXPECT_TRUE(Fpga().RamIsZero(fa::kSecondBram, fa::kSecondBramWords));
        }
    }

    // A refused controller is left alone by the destructor.
    if (row.code != 0) {
        Bus().ClearTrace();
        host.ClearCalls();
        Delete();
        EXPECT_TRUE(Bus().Trace().empty());
        EXPECT_TRUE(host.Calls().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, NandApiVariant, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<VariantRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Register self-test.

struct RegFaultRow {
    // Becomes part of the test name, so it may hold only letters, digits and underscores and must
    // be unique within the table.
    const char* name;
    hw::BusAddr addr;   // stuck bit here, or the first of an aliased pair
    // A non-zero value selects an alias fault, and mask and one are then ignored.
    hw::BusAddr alias;  // 0: stuck bit
    uint32_t mask;
    // True sticks the masked bits at one, false at zero.
    bool one;
    int code;  // 0: passes
};

// Codes 1 to 7 identify the register that failed. An aliased pair is reported under its first
// register: out0 with out1 gives 2, the same code as a stuck bit in out0. Of register 9 only the
// low byte counts, so a fault in 0x0004 gives 7 while one in 0x0100 passes.
const RegFaultRow kRegFaults[] = {
    {"compare_value", fa::kCompareValue, 0, 0x0100, true, 1},
    {"dut_out0", sim::FpgaRegAddr(0), 0, 0x8000, false, 2},
    {"dut_out1", sim::FpgaRegAddr(1), 0, 0x0001, true, 3},
    {"dut_out2", sim::FpgaRegAddr(2), 0, 0x0400, false, 4},
    {"dut_out3", sim::FpgaRegAddr(3), 0, 0x0010, true, 5},
    {"data_enable", sim::FpgaRegAddr(7), 0, 0x2000, true, 6},
    {"reg9_low_byte", sim::FpgaRegAddr(9), 0, 0x0004, false, 7},
    {"reg9_high_byte_ignored", sim::FpgaRegAddr(9), 0, 0x0100, true, 0},
    {"alias_out0_out1", sim::FpgaRegAddr(0), sim::FpgaRegAddr(1), 0, false, 2},
    {"alias_out3_enable", sim::FpgaRegAddr(3), sim::FpgaRegAddr(7), 0, false, 5},
};

class NandApiRegTest : public NandApiSetup, public ::testing::WithParamInterface<RegFaultRow> {};

TEST_P(NandApiRegTest, ReportsTheFailingRegister) {
    const RegFaultRow& row = GetParam();
    Build(FpgaPreset::AccR3);
    if (row.alias != 0)
        Fpga().InjectAlias(row.addr, row.alias);
    else
        Fpga().InjectStuckBits(row.addr, row.mask, row.one);
    const auto r = Init();
    if (row.code == 0) {
        EXPECT_FALSE(r.has_value()) << r->code << "/" << r->line;
        EXPECT_TRUE(Contains(Console(), "FPGATest_BRAM\n"));
    } else {
        // The newline belongs to the raised text, and the comparison is exact.
        const std::string text = "FPGARegisterTest failed - code " + std::to_string(row.code) + "\n";
        ExpectRaised(r, 32, 2235, text.c_str());
        EXPECT_FALSE(Contains(Console(), "FPGATest_BRAM\n"));  // not reached
    }
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, NandApiRegTest, ::testing::ValuesIn(kRegFaults),
                         [](const ::testing::TestParamInfo<RegFaultRow>& i) { return std::string(i.param.name); });

// The values are poked straight into the simulation before Init. The non-zero ones all differ, so
// a value restored to the wrong register shows up, as does a test pattern left behind.
TEST_F(NandApiSetup, RegisterTestRestoresTheTestedRegisters) {
    Build(FpgaPreset::AccR3);
    sim::FpgaRegs().Poke16(0, 0x1111);
    sim::FpgaRegs().Poke16(1, 0x2222);
    sim::FpgaRegs().Poke16(2, 0x3333);
    sim::FpgaRegs().Poke16(3, 0x4444);
    sim::FpgaRegs().Poke16(7, 0x0000);
    sim::FpgaRegs().Poke16(9, 0x0055);
    Fpga().Poke(fa::kCompareValue, 0xA5A5);
    ASSERT_FALSE(Init().has_value());
    EXPECT_EQ(sim::FpgaRegs().Peek16(0), 0x1111);
    EXPECT_EQ(sim::FpgaRegs().Peek16(1), 0x2222);
    EXPECT_EQ(sim::FpgaRegs().Peek16(2), 0x3333);
    EXPECT_EQ(sim::FpgaRegs().Peek16(3), 0x4444);
    EXPECT_EQ(sim::FpgaRegs().Peek16(7), 0x0000);
    EXPECT_EQ(sim::FpgaRegs().Peek16(9), 0x0055);
    EXPECT_EQ(Fpga().Peek(fa::kCompareValue), 0xA5A5u);
}

// ---------------------------------------------------------------------------
// Block-RAM self-test.

struct BramFaultRow {
    const char* name;
    FpgaPreset preset;
    // Written as the RAM's base plus 4 times the word index, because addresses count bytes: word 5
    // lies 20 bytes in.
    hw::BusAddr addr;   // faulty word
    hw::BusAddr alias;  // 0: stuck bit
    uint32_t mask;
    bool one;
    int code;
};

// A stuck low bit in the page or second RAM is caught under code 1 or 2, while a stuck bit 31
// there surfaces only under 50 or 52. The address buffer gives 51 in both cases. TVX differs: word
// 4600 lies 18400 bytes in, beyond the second region's start at 9216, and gives 2 for the low bit
// and 3 for bit 31. An aliased page and second RAM give the page's code 1.
const BramFaultRow kBramFaults[] = {
    {"page_arith", FpgaPreset::AccR3, fa::kPageBram + 4 * 5, 0, 0x00000001, true, 1},
    {"page_bit31_pattern", FpgaPreset::AccR3, fa::kPageBram + 4 * 100, 0, 0x80000000, false, 50},
    {"addrbuf_pattern", FpgaPreset::AccR3, fa::kAddrBuffer + 4 * 3, 0, 0x80000000, false, 51},
    {"addrbuf_stuck_one", FpgaPreset::AccR5, fa::kAddrBuffer + 4 * 15, 0, 0x00000001, true, 51},
    {"second_arith", FpgaPreset::AccR5, fa::kSecondBram + 4 * 8, 0, 0x00000001, true, 2},
    {"second_bit31_pattern", FpgaPreset::AccR5, fa::kSecondBram + 4 * 8, 0, 0x80000000, false, 52},
    {"page_aliases_second", FpgaPreset::AccR5, fa::kPageBram + 4 * 10, fa::kSecondBram + 4 * 10, 0, false, 1},
    {"err_rec_page_arith", FpgaPreset::ErrR1, fa::kPageBram + 4 * 2047, 0, 0x00000002, true, 1},
    {"tvx_arith", FpgaPreset::TvxR2, fa::kTvxPageRam + 4 * 4600, 0, 0x00000001, true, 2},
    {"tvx_bit31_pattern_upper_words", FpgaPreset::TvxR2, fa::kTvxPageRam + 4 * 4600, 0, 0x80000000, false, 3},
};

class NandApiBramTest : public NandApiSetup, public ::testing::WithParamInterface<BramFaultRow> {};

TEST_P(NandApiBramTest, ReportsTheFailingRam) {
    const BramFaultRow& row = GetParam();
    Build(row.preset);
    if (row.alias != 0)
        Fpga().InjectAlias(row.addr, row.alias);
    else
        Fpga().InjectStuckBits(row.addr, row.mask, row.one);
    const auto r = Init();
    // Code and reported line are the same for every RAM fault, so this text is all that tells the
    // rows apart.
    const std::string text = "Reset to solve: BRAM failed - code " + std::to_string(row.code);
    ExpectRaised(r, 32, 2414, text.c_str());
    // The host buffer must be returned on the failing path too.
    EXPECT_EQ(host.LiveBuffers(), 0u);

    // Every RAM is clear again, but for a word with a bit stuck at one.
    const sim::FpgaVariant v = Fpga().Variant();
    struct Ram {
        hw::BusAddr base;
        uint32_t words;
    };
    std::vector<Ram> rams;
    // One entry is enough for TVX, since its second region lies inside the page RAM.
    if (v.tvx) {
        rams.push_back({fa::kTvxPageRam, fa::kTvxPageRamWords});
    } else {
        rams.push_back({fa::kPageBram, fa::kPageBramWords});
        if (v.secondBram) rams.push_back({fa::kSecondBram, fa::kSecondBramWords});
    }
    rams.push_back({fa::kAddrBuffer, fa::kAddrBufferWords});
    for (const Ram& ram : rams) {
        // Only a bit stuck at one keeps a cleared word from reading zero; a bit stuck at zero or
        // an alias still reads zero. The address range is half-open, so a fault at the first
        // address after this RAM belongs to another one.
        const bool holdsFault = row.alias == 0 && row.one && row.addr >= ram.base && row.addr < ram.base + 4 * ram.words;
        if (!holdsFault) {
            EXPECT_TRUE(Fpga().RamIsZero(ram.base, ram.words)) << std::hex << ram.base;
            continue;
        }
        // Everything around the faulty word is checked. For the row second_arith w is 8, so words
        // 0 to 7 are checked and then the rest from word 9. As the fault lies inside the RAM, w is
        // below ram.words and the second count cannot wrap; at either end one count is simply 0.
        const uint32_t w = (row.addr - ram.base) / 4;
        EXPECT_TRUE(Fpga().RamIsZero(ram.base, w));
        EXPECT_TRUE(Fpga().RamIsZero(row.addr + 4, ram.words - w - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, NandApiBramTest, ::testing::ValuesIn(kBramFaults),
                         [](const ::testing::TestParamInfo<BramFaultRow>& i) { return std::string(i.param.name); });

TEST_F(NandApiSetup, BramTestOnTvxAsksForTheWholePageRam) {
    Build(FpgaPreset::TvxR2);
    // 4608 words of 4 bytes are 18432 bytes. With the limit one byte lower, the test fails if the
    // driver asks for less than the whole RAM.
    host.FailAllocAbove(18431);  // one byte short of 4608 words
    ExpectRaised(Init(), 31, 2300, "FPGATest_BRAM: unable to alloc 18432 bytes");
    EXPECT_EQ(host.LiveBuffers(), 0u);
    // After a failed allocation the driver must not hand the null pointer back to the host.
    EXPECT_EQ(host.NullFrees(), 0u);
}

TEST_F(NandApiSetup, BramTestWithoutHostBufferRaises31) {
    Build(FpgaPreset::AccR3);
    // The self-test's buffer is the first one that set-up asks for. Its 16384 bytes match the 4096
    // words between the page and second RAM addresses.
    host.FailNthAlloc(1);
    ExpectRaised(Init(), 31, 2300, "FPGATest_BRAM: unable to alloc 16384 bytes");
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

// ---------------------------------------------------------------------------
// Error-bit settings.

TEST_F(NandApiSetup, ErrorBitsWithoutRecordsRaise553) {
    Build(FpgaPreset::AccR5);
    host.SetNumber("Error bits allowed per sector", 3);
    ExpectRaised(Init(), 553, 298,
                 "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
    EXPECT_EQ(drv->ErrBitsAllowedPerSector(), 0);
}

TEST_F(NandApiSetup, ErrorBitsWithRecordsAreTaken) {
    Build(FpgaPreset::ErrR1);
    host.SetNumber("Error bits allowed per sector", 3);
    host.SetNumber("sector structure for error bits", 1);
    ASSERT_FALSE(Init().has_value());
    EXPECT_EQ(drv->ErrBitsAllowedPerSector(), 3);
    EXPECT_EQ(drv->SectorStructForErrBits(), 1);
    EXPECT_TRUE(Contains(Console(), "ErrBitsAllowedPerSector = #3 \n"));
    EXPECT_TRUE(Contains(Console(), "Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n"));
    EXPECT_FALSE(Contains(Console(), "Error Bits Checking for Sector Disabled\n"));
}

TEST_F(NandApiSetup, SectorStructureTexts) {
    Build(FpgaPreset::ErrR1);
    host.SetNumber("Error bits allowed per sector", 1);
    ASSERT_FALSE(Init().has_value());
    // With no structure set, the continuous layout is announced.
    EXPECT_TRUE(Contains(Console(), "Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n"));
    // Without Delete the next Init would reuse the same object, and without clearing the console
    // the first text would still be found by the negative check.
    Delete();
    sim::SimOse::ClearConsole();
    host.SetNumber("sector structure for error bits", 5);
    ASSERT_FALSE(Init().has_value());
    // An unknown structure number prints nothing but is stored as given. The search text must
    // match the driver's spelling letter for letter, or this check could not fail.
    EXPECT_FALSE(Contains(Console(), "Sector Structre"));
    EXPECT_EQ(drv->SectorStructForErrBits(), 5);
}

TEST_F(NandApiSetup, ErrorBitsOffByDefaultAndKeptAsOneByte) {
    ASSERT_FALSE(Init().has_value());
    EXPECT_TRUE(Contains(Console(), "Error Bits Checking for Sector Disabled\n"));
    Delete();
    // 256 is 0x100, and its low byte is 0, so the setting reads as switched off.
    host.SetNumber("Error bits allowed per sector", 256);  // one byte: 0
    host.SetNumber("sector structure for error bits", 0);
    ASSERT_FALSE(Init().has_value());
    EXPECT_EQ(drv->ErrBitsAllowedPerSector(), 0);
    EXPECT_FALSE(Contains(Console(), "Sector Structre"));
}

// ---------------------------------------------------------------------------
// SetFPGADefaults.

TEST_F(NandApiSetup, SetFpgaDefaultsClearsTheStateMachineRegisters) {
    Build(FpgaPreset::AccR5);
    ASSERT_FALSE(Init().has_value());
    // Poked after Init, so the zeros found later come from SetFPGADefaults and not from set-up.
    Fpga().Poke(fa::kSmConfig, 0x0413);
    Fpga().Poke(fa::kSmStartCount, 0x20001234);
    Fpga().Poke(fa::kSwitchMask1, 0xFFFF);
    Fpga().Poke(fa::kSwitchMask2, 0x38000000);
    Fpga().Poke(fa::kSwitchMask3, 0x3);
    Fpga().Poke(fa::kPinControl, 0x0E400000);
    // Only the external-pins bit is added; the other mode bits in register 5 keep their values.
    sim::FpgaRegs().Poke16(5, static_cast<uint16_t>(sim::FpgaRegs().Peek16(5) | sim::kModeExtPinsOn));
    drv->SetFPGADefaults();
    // The list also includes the control and compare registers, which were not poked but must read
    // zero as well.
    for (hw::BusAddr a : {fa::kSmConfig, fa::kSmStartCount, fa::kSwitchMask1, fa::kSwitchMask2, fa::kSwitchMask3,
                          fa::kPinControl, fa::kSmControl, fa::kSmCompQ})
        EXPECT_EQ(Fpga().Peek(a), 0u) << std::hex << a;
    EXPECT_EQ(sim::FpgaRegs().Peek16(5) & sim::kModeExtPinsOn, 0);
}

TEST_F(NandApiSetup, SetFpgaDefaultsWithAStuckBitRaises) {
    Build(FpgaPreset::AccR3);
    ASSERT_FALSE(Init().has_value());
    // The bit is stuck only after Init has succeeded. The register then reads 0x100 although zero
    // was written, which the read-back check reports.
    Fpga().InjectStuckBits(fa::kSwitchMask2, 0x00000100, true);
    ExpectRaised(Catch([&] { drv->SetFPGADefaults(); }), 32, 1762, "SetFPGADefaults: Register reset fail");
    // The destructor in TearDown restores the controller again and would otherwise meet the same
    // fault.
    Fpga().ClearFaults();
}

TEST_F(NandApiSetup, SetFpgaDefaultsOnAStandardControllerTouchesNothing) {
    ASSERT_FALSE(Init().has_value());
    // Init switches tracing back on before it returns, so an empty trace here really means that no
    // access was made.
    Bus().ClearTrace();
    drv->SetFPGADefaults();
    EXPECT_TRUE(Bus().Trace().empty());
}

struct ClearFaultRow {
    const char* name;
    int fault;  // 0 stuck busy, 1 control bit stuck, 2 compare kept, 3 bit errors kept
    uint16_t line;
    const char* text;
};

// Each row breaks one condition that the clear verifies: not busy, control at zero, compare result
// at zero, bit-error counts at zero. The differing lines and texts show which check raised.
const ClearFaultRow kClearFaults[] = {
    {"busy", 0, 1702, "Clear: SM busy fail"},
    {"control", 1, 1705, "Clear: SM reset failed"},
    {"compare", 2, 1708, "Clear: Compare result reset failed"},
    {"bit_errors", 3, 1711, "Clear: BitError result reset failed"},
};

class NandApiSmClear : public NandApiSetup, public ::testing::WithParamInterface<ClearFaultRow> {};

TEST_P(NandApiSmClear, SetFpgaDefaultsReportsTheClearFault) {
    const ClearFaultRow& row = GetParam();
    Build(FpgaPreset::AccR3);
    ASSERT_FALSE(Init().has_value());
    switch (row.fault) {
        case 0: Fpga().InjectStuckBusy(true); break;
        // With this bit stuck at one the control register cannot read back as zero.
        case 1: Fpga().InjectStuckBits(fa::kSmControl, sim::smctl::kTvxInput, true); break;
        case 2:
            // Keeping results over a reset is not enough, as they may be zero already. The poke
            // supplies a non-zero result for the reset to leave behind.
            Fpga().InjectResetKeepsResults(true);
            Fpga().Poke(fa::kSmCompQ, 0x4);
            break;
        default:
            Fpga().InjectResetKeepsResults(true);
            Fpga().Poke(fa::kBitErrCounts, 0x00030000);
            break;
    }
    ExpectRaised(Catch([&] { drv->SetFPGADefaults(); }), 32, row.line, row.text);
    Fpga().ClearFaults();
    // The poked results are wiped by hand, so the clear done by the destructor starts from zero.
    Fpga().Poke(fa::kSmCompQ, 0);
    Fpga().Poke(fa::kBitErrCounts, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, NandApiSmClear, ::testing::ValuesIn(kClearFaults),
                         [](const ::testing::TestParamInfo<ClearFaultRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// RestoreHWDefaults and the destructor.

TEST_F(NandApiSetup, RestoreHwDefaultsLeavesLegacyModeAndResetsTheMachine) {
    Build(FpgaPreset::AccR5);
    ASSERT_FALSE(Init(true).has_value());
    drv->InitPins(8, 166, 167, 165, 164);
    // 0x0110 combines bit 4 (0x0010) and bit 8 (0x0100). This makes sure that legacy mode really
    // was on before its removal is tested.
    EXPECT_NE(sim::FpgaRegs().Peek16(26) & 0x0110, 0);
    // Moves the wait states to a known value, so that the later comparison with the board's option
    // checks a restore.
    theLM_Phapi.SetFPGAAccessWS(2);
    ASSERT_EQ((sim::Board().Or(3) & sim::kOrWaitStateMask) >> sim::kOrWaitStateShift, 2u);
    Fpga().Poke(fa::kSwitchMask1, 0xFFFF);
    Fpga().Poke(fa::kSwitchMask2, 0xF0);
    Fpga().Poke(fa::kSwitchMask3, 0x3);
    Fpga().Poke(fa::kSmControl, sim::smctl::kTvxInput);
    Fpga().Poke(fa::kMsControl, 0xC0000000);
    // Needed for the check on front(): the first recorded call must be the first one that
    // RestoreHWDefaults makes.
    host.ClearCalls();

    drv->RestoreHWDefaults();

    EXPECT_EQ(sim::FpgaRegs().Peek16(26) & 0x0110, 0);  // legacy bit 4 and legacy control bit 8
    EXPECT_EQ((sim::Board().Or(3) & sim::kOrWaitStateMask) >> sim::kOrWaitStateShift,
              sim::Board().Options().fpgaWaitStates);
    ASSERT_FALSE(host.Calls().empty());
    EXPECT_EQ(host.Calls().front(), (sim::HostCall{"PinDriverRestore", {0}, 0}));
    EXPECT_EQ(Fpga().Peek(fa::kSwitchMask1), 0u);
    EXPECT_EQ(Fpga().Peek(fa::kSwitchMask2), 0u);
    EXPECT_EQ(Fpga().Peek(fa::kSwitchMask3), 0u);
    EXPECT_EQ(Fpga().Peek(fa::kSmControl), 0u);
    EXPECT_EQ(Fpga().Peek(fa::kSmStartCount), 0u);
    // Only the top two bits were set and only they are checked; the rest of the register is left
    // open.
    EXPECT_EQ(Fpga().Peek(fa::kMsControl) & 0xC0000000u, 0u);
}

TEST_F(NandApiSetup, RestoreHwDefaultsOnAStandardControllerLeavesTheMachineAlone) {
    ASSERT_FALSE(Init().has_value());
    // The legacy bits are poked directly because Init ran without legacy mode. They must be
    // cleared on a standard controller too, and here the whole register must read 0.
    sim::FpgaRegs().Poke16(26, 0x0110);
    drv->RestoreHWDefaults();
    EXPECT_EQ(sim::FpgaRegs().Peek16(26), 0);
    // Nothing of the state-machine block (unmapped here) was touched: the
    // fixture fails on any access there.
}

// RestoreHWDefaults raises while the object is being destroyed. The error still reaches the host,
// with the same code and line as the busy row above, but it must not leave the destructor, which
// prints a console message instead.
TEST_F(NandApiSetup, DestructorSurvivesAFailingSmClear) {
    Build(FpgaPreset::AccR3);
    ASSERT_FALSE(Init().has_value());
    Fpga().InjectStuckBusy(true);
    EXPECT_NO_THROW(Delete());
    // Delete resets drv only after DeleteObj has returned, so null shows that the destruction ran
    // to its end.
    EXPECT_EQ(drv, nullptr);
    ASSERT_TRUE(host.LastError().has_value());
    EXPECT_EQ(host.LastError()->code, 32u);
    EXPECT_EQ(host.LastError()->line, 1702);
    EXPECT_TRUE(Contains(Console(), "NANDHardwareAPI dtor: restoring the hardware defaults failed"));
    // The pool block went back all the same.
    void* again = LM_Phapi::AlignedBufGet(4);
    LM_Phapi::AlignedBufFree(again);
    Fpga().ClearFaults();
}

// The destructor alone must undo legacy mode, with no explicit call of RestoreHWDefaults before
// it.
TEST_F(NandApiSetup, DestructorRestoresAnInitialisedController) {
    ASSERT_FALSE(Init(true).has_value());
    drv->InitPins(8, 166, 167, 165, 164);
    EXPECT_NE(sim::FpgaRegs().Peek16(26) & 0x0110, 0);
    Delete();
    EXPECT_EQ(sim::FpgaRegs().Peek16(26) & 0x0110, 0);
}

// Creation on its own does not count as set-up, so the destructor has nothing to restore. The
// host's call list is not cleared first, so creation must not have called the host either.
TEST_F(NandApiSetup, DestructorWithoutInitializeTouchesNothing) {
    Make();
    Bus().ClearTrace();
    Delete();
    EXPECT_TRUE(Bus().Trace().empty());
    EXPECT_TRUE(host.Calls().empty());
}

}  // namespace
