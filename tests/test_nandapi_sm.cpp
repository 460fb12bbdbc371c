// NANDHardwareAPI state-machine and mass-storage operations against the
// simulated programmer: parameters, start values per variant, a page
// pipeline across both halves, the result tables, the bit-error records,
// the error rows with their lines, and the streaming operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HostErrorCatch.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "ProgrammerFixture.h"
#include "SimBoard.h"
#include "SimClock.h"
#include "SimFpga.h"
#include "SimHost.h"
#include "SimTvxStream.h"
#include "platform/Endian.h"

namespace {

using sim::FpgaPreset;
using sim::HostError;
namespace fa = sim::fpgaaddr;
namespace err = NandApiErrors;

// Pin numbers handed to InitPins in Start. kCE is also driven directly there, to select the
// packages before the first command.
constexpr PIN_NAME_E kCE = 8, kWE = 10, kOE = 187, kALE = 188, kCLE = 189;
// Page size in 16-bit bus words, main plus spare: 1088. Everything counted in bytes below uses
// kPageBytes, which is 2176.
constexpr uint32_t kUnits = 1024 + 64;
constexpr uint32_t kPageBytes = 2 * kUnits;
constexpr uint32_t kPpb = 64;

using simtest::Catch;
using simtest::Raised;

// A null text means the error must carry no text at all, not that the text is ignored. The ASSERT
// returns from this helper only, so the calling test carries on after a missing error.
void ExpectRaised(const std::optional<Raised>& r, const err::Site& site, const char* text) {
    ASSERT_TRUE(r.has_value()) << "no error raised, expected " << site.code << "/" << site.line;
    EXPECT_EQ(r->code, site.code);
    EXPECT_EQ(r->line, site.line);
    EXPECT_EQ(r->file, "NANDAPI");
    if (text == nullptr) {
        EXPECT_FALSE(r->hasText) << r->text;
    } else {
        EXPECT_EQ(r->text, text);
    }
}

// Baseline parameters for a x16 device. Tests copy this and change a single field, so the register
// values expected in InitNandParametersForThisBuild depend on these numbers.
NAND_API_PARMS ThisBuild() {
    NAND_API_PARMS p;
    p.PageSize = kUnits;
    p.NumAddrBytes = 5;
    p.DataWidth = 16;
    p.WaitStates = 1;
    p.TwoByteReadCmd = true;
    p.uSdelayBusyPoll = 3;
    return p;
}

// Repeatable test pattern. k * 13 alone repeats every 256 bytes, so k >> 8 is added to tell the
// 256-byte stretches apart, and the seed separates pages: with seed 10, byte 0 is 242 and byte 256
// is 243.
std::vector<uint8_t> PageData(uint32_t seed) {
    std::vector<uint8_t> d(kPageBytes);
    for (uint32_t k = 0; k < kPageBytes; ++k) d[k] = static_cast<uint8_t>(k * 13 + seed * 101 + (k >> 8));
    return d;
}

class NandApiSm : public simtest::ProgrammerFixture {
protected:
    // Registers the host but creates no driver. Each test picks its FPGA variant through Start,
    // which builds the driver.
    void SetUp() override {
        ProgrammerFixture::SetUp();
        theLM_Phapi.LMRegisterAPI(&host);
    }
    // The driver was initialized with a pointer to the host, so it is released before the base
    // fixture takes its environment down.
    void TearDown() override {
        if (drv != nullptr) drv->DeleteObj();
        drv = nullptr;
        ProgrammerFixture::TearDown();
    }

    // Replaces the whole simulated board and the driver, so a reference from an earlier Start is
    // dead after the next call. With devices false the packages stay unpowered, which is enough
    // for tests that only look at registers and buffers.
    NANDHardwareAPI& Start(FpgaPreset preset, bool devices = true) {
        if (drv != nullptr) drv->DeleteObj();
        drv = nullptr;
        sim::ProgrammerConfig c = Config();
        c.fpga = preset;
        // The order matters: the old driver is gone before the board is rebuilt, and the new one
        // is created and initialized against the new FPGA variant.
        Rebuild(c);
        drv = NANDHardwareAPI::CreateObj();
        drv->Initialize(&host, false);
        drv->InitPins(kCE, kWE, kOE, kALE, kCLE);
        const NAND_API_PARMS p = ThisBuild();
        drv->SM_InitNandParameters(&p);
        if (devices) {
            PowerUp();
            drv->PinSet(kCE, PIN_LEVEL_LOW);
            // 0xFF is the NAND reset command. Simulated time has to be moved on by hand for the
            // devices to finish it, and only then is the state machine cleared and given its
            // switch mask.
            drv->CommandCycle(0xFF);
            sim::SimClock::AdvanceUs(10);
            drv->SM_Clear();
            drv->SM_SetSwitchMask(2, 1);
        }
        return *drv;
    }
    // Address words of a page (DUT i: row + i).
    static void Addr(uint32_t block, uint32_t page, uint32_t w[5]) {
        // Words 0 and 1 are the column cycles and stay zero, so operations start at the beginning
        // of the page. Words 2 to 4 carry the row, low byte first.
        for (int k = 0; k < 5; ++k) w[k] = 0;
        for (int i = 0; i < 4; ++i) {
            const uint32_t r = block * kPpb + page + static_cast<uint32_t>(i);
            // Each word holds one address cycle for all four DUTs, DUT i in byte i. Block 1, page
            // 8 gives rows 72 to 75, so w[2] is 0x4B4A4948 and w[3] and w[4] are 0.
            for (int k = 0; k < 3; ++k) w[2 + k] |= ((r >> (8 * k)) & 0xFF) << (8 * i);
        }
    }
    // Reads back what Addr made this DUT program: the same offset of one page per DUT is added
    // here. Words are stored high byte first, the order in which PageData is laid out for the
    // buffer.
    std::vector<uint8_t> DevicePage(int dut, uint32_t block, uint32_t page) {
        const auto u = Package(dut)->PeekPage(0, block, page + static_cast<uint32_t>(dut));
        std::vector<uint8_t> b(2 * u.size());
        for (size_t k = 0; k < u.size(); ++k) hw::store_be16(&b[2 * k], u[k]);
        return b;
    }
    // One pipelined run over pages [0, n) of a block: program or verify.
    uint8_t Pipeline(uint32_t block, uint32_t n, bool verify, uint32_t seed) {
        // The half being filled is never the one just started. Address and data for page p go into
        // the idle half before the result of page p - 1 is collected.
        bool half = false;
        uint8_t worst = 0;
        for (uint32_t p = 0; p < n; ++p) {
            uint32_t w[5];
            Addr(block, 2 * p * 4, w);  // pages 0, 8, 16 ...: room for the four DUTs' rows
            drv->SM_SetNandAddr(w, half);
            const auto d = PageData(seed + p);
            drv->CopyData2BRAM(d.data(), half, kPageBytes);
            // The previous operation must be finished and its result read before the next start.
            // Results are ORed, so one failing DUT on any page shows in the return value.
            if (p > 0) worst |= verify ? drv->SM_VerData_GetResult() : drv->SM_ProgData_GetResult();
            if (verify)
                drv->SM_DataCompareBuff8(kUnits, half, true);
            else
                drv->SM_DataWriteBuff8(kUnits, half);
            half = !half;
        }
        // The loop collects a result only when a further page follows, so the last page's result
        // is still outstanding here.
        worst |= verify ? drv->SM_VerData_GetResult() : drv->SM_ProgData_GetResult();
        return worst;
    }

    // Owned by the fixture and released through DeleteObj, not delete. Null until the first Start.
    NANDHardwareAPI* drv = nullptr;
};

TEST_F(NandApiSm, InitNandParametersForThisBuild) {
    NANDHardwareAPI& d = Start(FpgaPreset::AccR6, false);
    EXPECT_EQ(Fpga().Peek(fa::kSmConfig), 5u | 0x10 | 0x400 | 0x1000);
    EXPECT_EQ(Fpga().Peek(fa::kSmStartCount), kUnits);
    // The poll delay of 3 is written to the register multiplied by 48, giving 144.
    EXPECT_EQ(Fpga().Peek(fa::kBusyWait), 3u * 48);
    EXPECT_EQ(d.DataWidth(), 16);
    EXPECT_EQ(d.DataMask(), 0xFFFFu);
    NAND_API_PARMS bad = ThisBuild();
    bad.DataWidth = 12;
    ExpectRaised(Catch([&] { d.SM_InitNandParameters(&bad); }), err::kSmUnsupportedWidth, "unsupported data width");
    // A configuration bit that does not stick.
    Fpga().InjectStuckBits(fa::kSmConfig, 0x10, false);
    const NAND_API_PARMS p = ThisBuild();
    ExpectRaised(Catch([&] { d.SM_InitNandParameters(&p); }), err::kSmConfigVerify, "SM_COUNT_REG verify fail");
    Fpga().ClearFaults();
    // 1088 is 0x440, with bit 0 clear. Forcing that bit to one makes the register read back 0x441.
    // The earlier fault is cleared first, otherwise the configuration check would raise before
    // this one is reached.
    Fpga().InjectStuckBits(fa::kSmStartCount, 0x1, true);
    ExpectRaised(Catch([&] { d.SM_InitNandParameters(&p); }), err::kSmStartAddrVerify,
                 "m_SM_START_ADDR_REG verify fail");
    Fpga().ClearFaults();
}

// Expected values for one variant and bus width. pingPong and tvxHalf are values the driver
// reports, while secondHalf is the bus address where the first word of the second half must land.
struct StartRow {
    FpgaPreset preset;
    uint32_t width;
    uint32_t pingPong;
    uint32_t tvxHalf;
    hw::BusAddr secondHalf;
};

// The TVX half is the same 0x2400 bytes at both widths, counted in bus units, hence 0x1200 at 16
// bits. The ping-pong start does not always halve that way: AccR5 goes from 0x4000 to 0x1000.
TEST_F(NandApiSm, StartValueAndDataSourcePerVariant) {
    const StartRow rows[] = {
        {FpgaPreset::AccR3, 8, 0x1000, 0x2400, fa::kPageBram + 0x1000},
        {FpgaPreset::AccR3, 16, 0x800, 0x1200, fa::kPageBram + 0x1000},
        {FpgaPreset::AccR5, 8, 0x4000, 0x2400, fa::kSecondBram},
        {FpgaPreset::AccR5, 16, 0x1000, 0x1200, fa::kSecondBram},
        {FpgaPreset::ErrR1, 16, 0x800, 0x1200, fa::kPageBram + 0x1000},
        {FpgaPreset::TvxR2, 8, 0x1000, 0x2400, fa::kTvxPageRam + 0x2400},
        {FpgaPreset::TvxR2, 16, 0x800, 0x1200, fa::kTvxPageRam + 0x2400},
    };
    for (const StartRow& r : rows) {
        SCOPED_TRACE(std::string(sim::ToString(r.preset)) + " x" + std::to_string(r.width));
        NANDHardwareAPI& d = Start(r.preset, false);
        NAND_API_PARMS p = ThisBuild();
        p.DataWidth = r.width;
        d.SM_InitNandParameters(&p);
        EXPECT_EQ(d.PingPongStart(), r.pingPong);
        EXPECT_EQ(d.TvxHalf(), r.tvxHalf);
        EXPECT_EQ(d.SmStartValue(2112, false), 2112u);
        // The second half adds a flag bit and the ping-pong start in the upper 16 bits. 2112 is
        // 0x840, so a start of 0x1000 gives 0x30000840 and 0x800 gives 0x28000840.
        EXPECT_EQ(d.SmStartValue(2112, true), 2112u | 0x20000000u | r.pingPong << 16);
        const uint8_t page[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Only six of the eight bytes are handed over. Bytes 7 and 8 must not appear in the second
        // word, which ends in 0xFFFF instead.
        d.CopyData2BRAM(page, true, 6);  // the tail word is padded with erased bytes
        EXPECT_EQ(Fpga().Peek(r.secondHalf), 0x01020304u);
        EXPECT_EQ(Fpga().Peek(r.secondHalf + 4), 0x0506FFFFu);
    }
    // The edge case of the description: 8-bit, revision 4 and above, second half.
    NANDHardwareAPI& d = Start(FpgaPreset::AccR5, false);
    NAND_API_PARMS p = ThisBuild();
    p.DataWidth = 8;
    d.SM_InitNandParameters(&p);
    EXPECT_EQ(d.SmStartValue(2112, true), 2112u | 0x20000000u | 0x4000u << 16);
}

TEST_F(NandApiSm, PagePipelineAcrossBothHalvesMatchesTheData) {
    for (FpgaPreset preset : {FpgaPreset::AccR3, FpgaPreset::AccR5, FpgaPreset::ErrR1, FpgaPreset::TvxR2}) {
        SCOPED_TRACE(sim::ToString(preset));
        Start(preset);
        // Pages get seeds 10 to 13, so a page written from the wrong half or to the wrong row
        // differs from what is expected. Four pages use each half twice.
        EXPECT_EQ(Pipeline(1, 4, false, 10), 0);
        for (uint32_t p = 0; p < 4; ++p)
            for (int i = 0; i < 4; ++i) EXPECT_EQ(DevicePage(i, 1, 8 * p), PageData(10 + p)) << "page " << p;
        EXPECT_EQ(Pipeline(1, 4, true, 10), 0);
        EXPECT_EQ(Fpga().SmLastOp().startBit, 0x200u);
        drv->SM_ResetSwitchMask();
    }
}

TEST_F(NandApiSm, VerifyResultsTable) {
    NANDHardwareAPI& d = Start(FpgaPreset::ErrR1);
    ASSERT_EQ(Pipeline(2, 1, false, 3), 0);
    // compare 0x5: DUTs 0 and 2 read wrong bits.
    Package(0)->Faults().persistentFlips[uint64_t{2} << 32 | 0] = {{7, 0x0011}};
    // The key is block << 32 | page, and the page is 2 because DUT 2 works two rows further on.
    // The value names a word in the page and the bits to flip in it.
    Package(2)->Faults().persistentFlips[uint64_t{2} << 32 | 2] = {{1030, 0x0100}};
    EXPECT_EQ(Pipeline(2, 1, true, 3), 0x05);
    // One byte per DUT: the mask 0x0011 flips two bits on DUT 0, and 0x0100 flips one bit on DUT
    // 2.
    EXPECT_EQ(Fpga().Peek(fa::kBitErrCounts), 1u << 16 | 2u);
    // A DUT that times out: 0x22 plus its compare bit, found by the wait running out.
    auto& f = Package(1)->Faults();
    f.stuckBusy = true;
    f.stuckBusyBlock = 3;
    f.stuckBusyPage = 1;
    // The low nibble holds the compare bits and the high nibble the timeouts, so DUT 1 alone gives
    // 0x02 | 0x20.
    EXPECT_EQ(Pipeline(3, 1, false, 4), 0x22);
    EXPECT_EQ(Fpga().Peek(fa::kSmControl) & 0xFF, 0u);  // the reset pulse cleared it
    // A hung machine: 0xFF limited to the active DUTs.
    host.DutStateSet(4, sim::SimHost::SocketOfDut(1));
    // With DUTs 1 and 3 switched off, DUTs 0 and 2 remain. Their mask 0x5 in both nibbles turns
    // 0xFF into 0x55.
    host.DutStateSet(4, sim::SimHost::SocketOfDut(3));
    Fpga().InjectStuckBusy(true);
    EXPECT_EQ(d.SM_VerData_GetResult(), 0x55);
    Fpga().InjectStuckBusy(false);
    // An invalid compare result.
    Fpga().InjectCompareResult(true, 0x1FF);
    ExpectRaised(Catch([&] { d.SM_VerData_GetResult(); }), err::kSmVerInvalidCompQ,
                 "VerData_GetResult: invalid SM_COMP_Q_REG");
    Fpga().InjectCompareResult(false);
}

TEST_F(NandApiSm, InterleavedMismatchFailsTheProgram) {
    NANDHardwareAPI& d = Start(FpgaPreset::AccR5);
    d.SM_SetInterleavedVerify(true);
    Package(3)->Faults().persistentFlips[uint64_t{4} << 32 | 3] = {{0, 0x0001}};
    // Nothing but a program is run here, yet the flipped bit on DUT 3 is reported: with
    // interleaved verify on, the compare result comes back through SM_ProgData_GetResult.
    EXPECT_EQ(Pipeline(4, 1, false, 6), 0x08);
    // The next start finds no unread result (the fixture fails on the violation).
    EXPECT_EQ(Pipeline(4, 1, true, 7) & 0x0F, 0x0F);  // the pages hold seed 6, not 7
    d.SM_SetInterleavedVerify(false);
    EXPECT_EQ(Fpga().Peek(fa::kSmConfig) & 0x20, 0u);
}

TEST_F(NandApiSm, BitErrStatusSpreadsRecordsOverSectors) {
    host.SetNumber(NANDHardwareAPI::kSettingErrBits, 2);
    struct Row {
        uint32_t structure;
        uint32_t record;  // pos << 16 | nibbles
        uint32_t sector;
        int dut;
    };
    // The low half of a record has one nibble per DUT, so 0x300 means three wrong bits on DUT 2.
    // The position counts 16-bit words and is doubled to get the byte the sector is worked out
    // from.
    const Row rows[] = {
        {0, 600u << 16 | 0x3, 2, 0},            // byte 1200 / 528
        {1, 600u << 16 | 0x30, 2, 1},           // byte 1200 / 512
        {1, 1025u << 16 | 0x300, 0, 2},         // spare: (2050 - 2048) / 16
        {1, 1087u << 16 | 0x3000, 7, 3},        // last spare word: (2174 - 2048) / 16
    };
    for (const Row& r : rows) {
        host.SetNumber(NANDHardwareAPI::kSettingSectorStruct, r.structure);
        // A fresh board for each row, so that records poked for the previous row cannot be counted
        // again.
        NANDHardwareAPI& d = Start(FpgaPreset::ErrR1, false);
        Fpga().Poke(fa::kBitErrCounts, 3u << (8 * r.dut));
        Fpga().Poke(fa::kErrRecords, r.record);
        uint8_t counts[16][4] = {};
        EXPECT_EQ(d.GetBitErrStatus(counts, 2048), 3u << (8 * r.dut));
        EXPECT_EQ(counts[r.sector][r.dut], 3) << r.record;
    }
    // An inactive DUT's bits are not taken; a sector past the table is dropped.
    NANDHardwareAPI& d = Start(FpgaPreset::ErrR1, false);
    host.DutStateSet(4, sim::SimHost::SocketOfDut(0));
    Fpga().Poke(fa::kBitErrCounts, 0x0201);
    // The record names one bit for DUT 0 and two for DUT 1 at byte 10, in sector 0. Only DUT 1's
    // count may reach the table, since DUT 0 was just switched off.
    Fpga().Poke(fa::kErrRecords, 5u << 16 | 0x21);
    uint8_t counts[16][4] = {};
    d.GetBitErrStatus(counts, 2048);
    EXPECT_EQ(counts[0][0], 0);
    EXPECT_EQ(counts[0][1], 2);
    uint8_t small[2][4] = {};
    Fpga().Poke(fa::kErrRecords, 1087u << 16 | 0x20);
    d.GetBitErrStatus(small, 2048, 2);  // sector 7 of a 2-row table
    EXPECT_EQ(small[0][1] + small[1][1], 0);
    // No records on this variant: the register value only.
    host.SetNumber(NANDHardwareAPI::kSettingErrBits, 0);
    NANDHardwareAPI& r3 = Start(FpgaPreset::AccR3, false);
    Fpga().Poke(fa::kBitErrCounts, 0x0300);
    EXPECT_EQ(r3.GetBitErrStatus(counts, 2048), 0x0300u);
}

TEST_F(NandApiSm, ErrorRows) {
    NANDHardwareAPI& d = Start(FpgaPreset::TvxR2, false);
    uint8_t buf[16] = {};
    // One byte more than the 0x2400 bytes of a buffer half, for the overflow row below.
    std::vector<uint8_t> big(0x2401);
    struct Row {
        const char* name;
        std::function<void()> call;
        err::Site site;
        const char* text;
        // Run just before the call to put the simulator into the failing state. Rows whose
        // arguments are wrong by themselves leave it null.
        std::function<void()> fault;
    };
    const Row rows[] = {
        {"mux 1", [&] { d.TVX_SetBRAM_Mux(1); }, err::kTvxBramMux, "assert failed: false", nullptr},
        {"input 2", [&] { d.TVX_DataInputSel(2); }, err::kTvxDataInputSel, "assert failed: false", nullptr},
        {"copy bytes", [&] { d.TVX_CopyBRAMBuffer(buf, 6, 0, false); }, err::kTvxCopyBytes,
         "assert failed: (nBytes%4)==0", nullptr},
        {"copy addr", [&] { d.TVX_CopyBRAMBuffer(buf, 8, 2, false); }, err::kTvxCopyAddr,
         "assert failed: (byte_addr%4)==0", nullptr},
        {"page too big", [&] { d.CopyData2BRAM(big.data(), false, 0x2401); }, err::kCopyData2BramOverflow,
         "CopyData2BRAM: page does not fit its BRAM half", nullptr},
        {"65 pages", [&] { d.SD_MassStorageLoad(65); }, err::kMsLoadPages, "SD_MassStorageLoad: page count out of range",
         nullptr},
        {"0 pages", [&] { d.SD_MassStorageSetNumPages(0); }, err::kMsSetPages,
         "SD_MassStorageSetNumPages: page count out of range", nullptr},
        {"start busy", [&] { d.TVX_StartOp(AlgorithmTypes::DEV_OP_PROGRAM, 8, 0, true, false, false); },
         err::kTvxStartBusy, "TVX_StartOp: SM is busy!", [] { sim::Fpga().InjectStuckBusy(true); }},
        {"load busy", [&] { d.SD_MassStorageLoad(1); }, err::kMsLoadBusy, nullptr,
         [] { sim::Fpga().InjectStuckBits(fa::kMsControl, 0x400, true); }},
        {"wait timeout", [&] { d.SD_MassStorageWaitDone(); }, err::kMsWaitTimeout, nullptr,
         [] { sim::Fpga().InjectStuckBits(fa::kMsControl, 0x400, true); }},
        {"flag 800", [&] { d.SD_MassStorageWaitDone(); }, err::kMsWaitError800, nullptr,
         [] { sim::Fpga().InjectMsErrorFlags(0x800); }},
        {"flag 1000", [&] { d.SD_MassStorageWaitDone(); }, err::kMsWaitError1000, nullptr,
         [] { sim::Fpga().InjectMsErrorFlags(0x1000); }},
        {"flag 2000", [&] { d.SD_MassStorageWaitDone(); }, err::kMsWaitError2000, nullptr,
         [] { sim::Fpga().InjectMsErrorFlags(0x2000); }},
        {"addr busy", [&] { d.TVX_MassStorageSetBRAMAddr(0x2000); }, err::kMsAddrBusy, "SM_BUSY\n",
         [] { sim::Fpga().InjectStuckBits(fa::kMsControl, 0x400, true); }},
        {"addr read-back", [&] { d.TVX_MassStorageSetBRAMAddr(0x2000); }, err::kMsAddrReadBack, "i=000\n",
         [] { sim::Fpga().InjectStuckBits(fa::kMsBramAddr, 0x10, true); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.fault) r.fault();
        ExpectRaised(Catch(r.call), r.site, r.text);
        // Faults are cleared after each row. A stuck busy bit left behind would make later rows
        // raise the wrong error.
        Fpga().ClearFaults();
    }
    // The busy check between the write and the read-back: the load starts in between.
    d.TVX_SetBRAM_Mux(2);
    // The mux value sits in the top two bits of the control register: 2 << 30 is 0x80000000.
    EXPECT_EQ(Fpga().Peek(fa::kMsControl) & 0xC0000000, 0x80000000u);
    d.TVX_SetBRAM_Mux(0);
    d.TVX_DataInputSel(1);
    EXPECT_EQ(Fpga().Peek(fa::kSmControl), 0x20000u);
    d.TVX_Reset();
    EXPECT_EQ(Fpga().Peek(fa::kSmControl), 0u);
    // The reset also leaves the mux bits at zero, and the field at bit 24 reads 15.
    EXPECT_EQ(Fpga().Peek(fa::kMsControl), 15u << 24);
}

TEST_F(NandApiSm, StreamedPageProgramsFromThePageRam) {
    NANDHardwareAPI& d = Start(FpgaPreset::TvxR2);
    std::vector<uint8_t> image(0x40000);
    // The j >> 10 term makes each KiB of the image differ from the next, so data taken from a
    // wrong offset is noticed even when it is off by a multiple of 256.
    for (size_t j = 0; j < image.size(); ++j) image[j] = static_cast<uint8_t>(j * 31 + (j >> 10));
    sim::SimTvxStream stream;
    stream.Install(host, image);
    // What the streaming road does around one window at image offset 0x1000.
    d.SD_MassStorageWaitDone();
    TVXSeekRecord rec{0, 1};
    uint64_t pos = 0x1000;
    // The seek itself puts the first 0x2000 bytes from the image position at the start of the page
    // RAM. That is why the load address is set to 0x2000 afterwards and fill starts there.
    ASSERT_TRUE(host.TVXSeekInfoGet(3, &rec, &pos, nullptr));
    d.SD_MassStorageWaitDone();
    d.TVX_MassStorageSetAddrWrapMode(1);
    d.TVX_MassStorageSetBRAMAddr(0x2000);
    EXPECT_EQ(d.TVX_MassStorageGetCurrentBRAMBuffer(), 0);
    d.SM_SetSwitchMask(2, 0);
    uint32_t fill = 0x2000, required = 0, total = 0, units = 0;
    bool half = false;
    for (uint32_t p = 0; p < 6; ++p) {
        required += kPageBytes;
        if (fill < required) {
            // Loads are in 512-byte units, rounded up. Pages 0 to 2 need 6528 bytes and are
            // covered by the seek. Page 3 needs 8704 and loads 1 unit, page 4 loads 5 and page 5
            // loads 4.
            const uint32_t n = (required - fill + 511) / 512;
            d.SD_MassStorageWaitDone();
            d.SD_MassStorageLoad(static_cast<int>(n));
            fill += 512 * n;
            units += n;
        }
        uint32_t w[5];
        Addr(5, 8 * p, w);
        d.SM_SetNandAddr(w, half);
        if (p > 0) {
            EXPECT_EQ(d.SM_VerData_GetResult(), 0);
        }
        // The start below reads the page straight from the page RAM, so the load that brings in
        // its last bytes has to be complete first.
        d.SD_MassStorageWaitDone();
        // total is the byte offset of this page in the page RAM and is advanced only after the
        // start. No CopyData2BRAM is involved on this path.
        d.TVX_StartOp(AlgorithmTypes::DEV_OP_PROGRAM, kUnits, total, true, true, half);
        total += kPageBytes;
        half = !half;
    }
    EXPECT_EQ(d.SM_VerData_GetResult(), 0);
    for (uint32_t p = 0; p < 6; ++p) {
        const std::vector<uint8_t> want(image.begin() + 0x1000 + p * kPageBytes,
                                        image.begin() + 0x1000 + (p + 1) * kPageBytes);
        // DUT 2 stands for the four. DevicePage adds its row offset, so page 8 * p is the base
        // page given to Addr.
        EXPECT_EQ(DevicePage(2, 5, 8 * p), want) << "page " << p;
    }
    EXPECT_EQ(Fpga().Peek(fa::kMsCount1), kPageBytes);
    // Through the window: a copy at 0x47FC wraps to the start of the page RAM.
    pos = 0x3000;
    ASSERT_TRUE(host.TVXSeekInfoGet(3, &rec, &pos, nullptr));  // 0x0000-0x1FFF
    d.TVX_MassStorageSetBRAMAddr(0x2000);
    d.SD_MassStorageLoad(20);                                  // 0x2000-0x47FF
    std::vector<uint8_t> ring(0x47FC);
    d.SD_MassStorageWaitDone();
    d.TVX_CopyBRAMBuffer(ring.data(), 0x47FC, 0, true);
    // The seek filled 0x2000 bytes from image offset 0x3000, so the byte at 0x2000 is the first
    // one of the following load, image offset 0x5000.
    EXPECT_EQ(ring[0x2000], image[0x5000]);
    d.SD_MassStorageLoad(1);                                   // wraps: 0x0000-0x01FF
    d.SD_MassStorageWaitDone();
    uint8_t out[8];
    // The page RAM ends at 0x4800. Four bytes come from its end, image 0x77FC on, and four from
    // address 0, where the last load has just placed image 0x7800 on.
    d.TVX_CopyBRAMBuffer(out, 8, 0x47FC, false);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
              (std::vector<uint8_t>{image[0x77FC], image[0x77FD], image[0x77FE], image[0x77FF], image[0x7800],
                                    image[0x7801], image[0x7802], image[0x7803]}));
    EXPECT_EQ(Fpga().Peek(fa::kMsCount2), 0x47FCu);
    d.TVX_Reset();
    // Taken off the host while the local stream object and its image still exist.
    stream.Uninstall(host);
}

}  // namespace
