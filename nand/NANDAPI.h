// NANDHardwareAPI: the driver of the programmer's FPGA NAND controller.
//
// The NAND algorithm (StdNand) owns one driver object and reaches the devices
// in all sockets only through it: pins and chip enables, command, address and
// data cycles on the gang bus, data compares with per-socket mismatch flags,
// and, on accelerated controllers, the state machine that runs whole page
// programs and verifies from block RAM.
//
// Every register of the controller is kept as a 32-bit bus address (never a
// C++ pointer) and reached through the process-wide bus (hw::Bus()), so the
// object is small (it lives in LM_Phapi's aligned buffer pool) and every
// access shows on the bus.
//
// Register map: the host hands out the registers by index and two bus
// windows; the FPGA base B is the address of register index 4 with its low
// 16 bits cleared, and every other controller register sits at a fixed
// distance from B, except the mass-storage registers of the TVX controller,
// which sit at fixed absolute addresses.
//
// Controller variants, told apart by the low 16 bits of the version register:
//   0x0008-0x0FFF  standard FPGA (0-7 refused)
//   0xF019         x16 TSOP FPGA
//   0xF110/1/6     accelerated (state machine); revision < 3 refused except
//                  on 0xF116, which alone has the bit-error record RAM
//   0xF112         TVX: state machine and mass-storage block; TVX revision
//                  < 2 refused; page RAM moved to B + 0x18000
//   other versions with one of the top four bits set: plain, silently.
//
// Errors are raised through the host and do not return; the file name given
// is "NANDAPI" and the lines are those of NandApiErrors below.
//
// Byte order: buffers handed to the 16-bit operations hold big-endian 16-bit
// units (bytes {0x12, 0x34} are the bus word 0x1234).
#pragma once

#include <cstdint>

#include "Errors.h"
#include "AlgorithmTypes.h"
#include "platform/Bus.h"
#include "platform/FlashProgAPI.h"

// Programmer pin codes (numbers of the pin drivers) and levels, as the host's
// pin operations take them.
using PIN_NAME_E = uint32_t;
enum PIN_LEVEL_E : int {
    PIN_LEVEL_LOW = 0,
    PIN_LEVEL_HIGH = 1,
};

// The errors the driver raises: code and line as the host shows them, with
// the file name NandApiErrors::kFile.
namespace NandApiErrors {

using Site = errs::Site;

inline constexpr const char kFile[] = "NANDAPI";

// Set-up and self-tests.
inline constexpr Site kWrongFpgaVersion{errs::kSetting, 218};      // "wrong FPGA version"
inline constexpr Site kObsoleteRevision{errs::kInternal, 247};     // "obsolete FPGA revision 0x%X"
inline constexpr Site kObsoleteTvxRevision{errs::kInternal, 268};  // same text, TVX controller
inline constexpr Site kTvxLayout{errs::kInternal, 274};            // TVX page-RAM halves check
inline constexpr Site kErrBitsUnsupported{errs::kSetting, 298};    // error bits per sector without records
inline constexpr Site kSetDefaultsFailed{errs::kInternal, 1762};   // "SetFPGADefaults: Register reset fail"
inline constexpr Site kRegisterTestFailed{errs::kInternal, 2235};  // "FPGARegisterTest failed - code %d\n"
inline constexpr Site kBramTestNoBuffer{errs::kNoBuffer, 2300};    // no working buffer for the block-RAM test
inline constexpr Site kBramTestFailed{errs::kInternal, 2414};      // "Reset to solve: BRAM failed - code %d"

// State machine clear.
inline constexpr Site kSmClearBusy{errs::kInternal, 1702};       // "Clear: SM busy fail"
inline constexpr Site kSmClearReset{errs::kInternal, 1705};      // "Clear: SM reset failed"
inline constexpr Site kSmClearCompare{errs::kInternal, 1708};    // "Clear: Compare result reset failed"
inline constexpr Site kSmClearBitErrors{errs::kInternal, 1711};  // "Clear: BitError result reset failed"

// Pins.
inline constexpr Site kExtPinSetUnsupported{errs::kInternal, 383};     // "assert failed: IsDUTSpecificCESupported()==true"
inline constexpr Site kExtPinUnknown{errs::kBadArgument, 394};         // no text
inline constexpr Site kExtPinLevel{errs::kBadArgument, 409};           // no text
inline constexpr Site kExtPinEnableUnsupported{errs::kInternal, 421};  // same text as 383
inline constexpr Site kLegacyCeLevel{errs::kSetting, 469};             // no text
inline constexpr Site kLegacyPins{errs::kInternal, 610};               // no text
inline constexpr Site kUnsupportedOE{errs::kUnsupported, 635};         // "unsupported setting for OE pin"
inline constexpr Site kUnsupportedWE{errs::kUnsupported, 655};         // "unsupported setting for WE pin"
inline constexpr Site kUnsupportedALE{errs::kUnsupported, 665};        // "unsupported setting for ALE pin"
inline constexpr Site kUnsupportedCLE{errs::kUnsupported, 671};        // "unsupported setting for CLE pin"
inline constexpr Site kUnsupportedALEAccel{errs::kUnsupported, 697};   // ALE, accelerated controller
inline constexpr Site kUnsupportedCLEAccel{errs::kUnsupported, 715};   // CLE, accelerated controller

}  // namespace NandApiErrors

// ==== State machine and mass storage (NANDAPI_SM.cpp): errors, parameters ====
namespace NandApiErrors {

inline constexpr Site kSmUnsupportedWidth{errs::kInternal, 1508};  // "unsupported data width"
inline constexpr Site kSmConfigVerify{errs::kInternal, 1516};      // "SM_COUNT_REG verify fail"
inline constexpr Site kSmStartAddrVerify{errs::kInternal, 1522};   // "m_SM_START_ADDR_REG verify fail"
inline constexpr Site kSmVerInvalidCompQ{errs::kInternal, 2075};   // "VerData_GetResult: invalid SM_COMP_Q_REG"
inline constexpr Site kTvxStartBusy{errs::kInternal, 1847};        // "TVX_StartOp: SM is busy!"
inline constexpr Site kTvxCopyBytes{errs::kInternal, 1915};        // "assert failed: (nBytes%4)==0"
inline constexpr Site kTvxCopyAddr{errs::kInternal, 1916};         // "assert failed: (byte_addr%4)==0"
inline constexpr Site kMsLoadBusy{errs::kSetting, 2555};           // no text
inline constexpr Site kMsWaitTimeout{errs::kSetting, 2592};        // no text
inline constexpr Site kMsWaitError800{errs::kSetting, 2599};       // no text
inline constexpr Site kMsWaitError1000{errs::kSetting, 2604};      // no text
inline constexpr Site kMsWaitError2000{errs::kSetting, 2609};      // no text
inline constexpr Site kTvxBramMux{errs::kInternal, 2629};          // "assert failed: false"
inline constexpr Site kMsAddrBusy{errs::kSetting, 2664};           // "SM_BUSY\n"
inline constexpr Site kMsAddrBusyTry{errs::kSetting, 2677};        // "SM_BUSY: i=%03d\n"
inline constexpr Site kMsAddrReadBack{errs::kSetting, 2687};       // "i=%03d\n"
inline constexpr Site kTvxDataInputSel{errs::kInternal, 2706};     // "assert failed: false"
// Checks that refuse what would otherwise overrun a buffer or pass a
// mismatch; their lines are chosen by this module, apart from the others.
inline constexpr Site kCopyData2BramOverflow{errs::kInternal, 1641};  // "CopyData2BRAM: page does not fit its BRAM half"
inline constexpr Site kSmProgInvalidCompQ{errs::kInternal, 1991};     // "ProgData_GetResult: invalid SM_COMP_Q_REG"
inline constexpr Site kMsLoadPages{errs::kInternal, 2557};            // "SD_MassStorageLoad: page count out of range"
inline constexpr Site kMsSetPages{errs::kInternal, 2577};             // "SD_MassStorageSetNumPages: page count out of range"

}  // namespace NandApiErrors

// What the state machine needs to know of the device (filled by the NAND
// algorithm).
struct NAND_API_PARMS {
    uint32_t PageSize = 0;         // main plus spare bus units of a page
    uint32_t NumAddrBytes = 0;     // 3, 4 or 5
    uint32_t DataWidth = 0;        // 8 or 16
    uint8_t WaitStates = 0;        // machine cycle = 2 + wait states clocks
    bool TwoByteReadCmd = false;   // large page: 0x00 ... 0x30
    uint32_t uSdelayBusyPoll = 0;  // delay before the first status poll, us
};
// ==== end of the state-machine and mass-storage block ==========================

class NANDHardwareAPI {
public:
    // FPGA versions.
    static constexpr uint16_t kFpgaX16Tsop = 0xF019;
    static constexpr uint16_t kFpgaAccel0 = 0xF110;
    static constexpr uint16_t kFpgaAccel1 = 0xF111;
    static constexpr uint16_t kFpgaAccelErrRec = 0xF116;
    static constexpr uint16_t kFpgaTvx = 0xF112;

    // Distances from the FPGA base B.
    static constexpr uint32_t kOffSmControl = 0x80;
    static constexpr uint32_t kOffSmConfig = 0x84;
    static constexpr uint32_t kOffSmStartAddr = 0x88;
    static constexpr uint32_t kOffSmCompQ = 0x8C;
    static constexpr uint32_t kOffSwitchMask1 = 0x90;
    static constexpr uint32_t kOffSwitchMask2 = 0x94;
    static constexpr uint32_t kOffSwitchMask3 = 0x98;
    static constexpr uint32_t kOffPinControl = 0xA0;
    static constexpr uint32_t kOffBitErrCounts = 0xA4;
    static constexpr uint32_t kOffExtPinOut = 0xA8;
    static constexpr uint32_t kOffSmBusyWait = 0xAC;
    static constexpr uint32_t kOffTvxSmRamAddr = 0xB0;
    static constexpr uint32_t kOffTvxMsBramAddr = 0x250;
    static constexpr uint32_t kOffPageBram = 0x10000;
    static constexpr uint32_t kOffNandAddrBuf = 0x12000;
    static constexpr uint32_t kOffSecondBram = 0x14000;
    static constexpr uint32_t kOffBitErrRecords = 0x16000;
    static constexpr uint32_t kOffTvxPageBram = 0x18000;

    // Absolute addresses.
    static constexpr hw::BusAddr kTvxMsControlAddr = 0xFA800218;
    static constexpr hw::BusAddr kTvxMsCount1Addr = 0xFA800228;
    static constexpr hw::BusAddr kTvxMsCount2Addr = 0xFA800240;
    static constexpr hw::BusAddr kTvxPageRamWindow = 0xFA824000;
    static constexpr hw::BusAddr kProcessorTimerAddr = 0xFA20099C;

    // Block RAM sizes.
    static constexpr uint32_t kTvxPageRamSize = 0x4800;           // bytes
    static constexpr uint32_t kPageBramWords = 2048;
    static constexpr uint32_t kSecondBramWords = 2048;
    static constexpr uint32_t kNandAddrBufWords = 16;
    static constexpr uint32_t kBitErrRecordWords = 255;
    static constexpr uint32_t kTvxPageRamWords = kTvxPageRamSize / 4;   // 4608
    static constexpr uint32_t kTvxHalfBytes = kTvxPageRamSize / 2;      // 0x2400

    // Settings read by Initialize.
    static constexpr const char kSettingErrBits[] = "Error bits allowed per sector";
    static constexpr const char kSettingSectorStruct[] = "sector structure for error bits";

    // ---- Creation ------------------------------------------------------------
    // Makes the object in a block of LM_Phapi's aligned buffer pool; null when
    // the pool has no room (the pool reports that itself).
    static NANDHardwareAPI* CreateObj();
    // Runs the destructor and gives the pool block back.
    void DeleteObj();

    NANDHardwareAPI() = default;
    // Restores the hardware defaults when the register set-up of Initialize
    // completed; an error raised on the way is caught and shown on the debug
    // console, never passed on.
    virtual ~NANDHardwareAPI();
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    // ---- Set-up and self-tests ---------------------------------------------------
    // Register set-up and variant recognition, the self-tests on accelerated
    // controllers and the error-bit settings. 1 for a null api (nothing
    // touched), else 0.
    int Initialize(FlashProgAPI* api, bool legacy);
    // State-machine registers to 0 and read back (accelerated controllers;
    // nothing on the others).
    void SetFPGADefaults();
    // Leaves legacy mode, restores the FPGA access wait states, gives the pins
    // back to the host and resets the state machine.
    void RestoreHWDefaults();
    // Register read-back test of seven 16-bit registers, then FPGATest_BRAM.
    void FPGARegisterTest();
    // Block-RAM test: arithmetic and pattern passes, RAMs cleared afterwards.
    void FPGATest_BRAM();

    bool SpeedUpInstalled() const { return m_accelerated; }
    bool IsDUTSpecificCESupported() const { return m_accelerated && m_revision >= 5; }
    bool IsTVXSupported() const { return m_tvxRevision >= 2; }

    // Passes straight to the host's error operation.
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text);

    // ---- State machine (the parts the set-up needs) ------------------------
    // Pulses the reset, waits one processor timer count, clears control and
    // start/count and checks that the machine is idle with its results clear.
    void SM_Clear();
    // Switch masks 1-3 to 0, TVX data input 0, BRAM multiplexer 0.
    void SM_ResetSwitchMask();
    // Mass-storage address wrap off, switch masks reset, 16 pages.
    void TVX_Reset();

    // ==== State machine and mass storage (NANDAPI_SM.cpp) =====================
    // A page program or verify runs on all sockets from one of two buffer
    // halves (second = false: the first). Order of one page: SM_SetNandAddr,
    // CopyData2BRAM, collect the result of the page before, then
    // SM_DataWriteBuff8 / SM_DataCompareBuff8, all with the same half.
    static constexpr uint32_t kSmProgPolls = 1000001;
    static constexpr uint32_t kSmVerPolls = 100001;
    static constexpr uint32_t kMsWaitPolls = 750000;
    static constexpr uint32_t kMsUnitBytes = 512;
    static constexpr int kMsMaxPages = 64;          // bits 24-29 hold pages - 1
    static constexpr uint32_t kBitErrRows = 16;     // rows of GetBitErrStatus's table

    // Configuration, data width, data mask, ping-pong start and TVX half.
    void SM_InitNandParameters(const NAND_API_PARMS* p);
    // Five address words (word k = cycle k, DUT i's byte in bits 8i-8i+7).
    void SM_SetNandAddr(const uint32_t addr[5], bool second);
    // Configuration bit 5: the program reads the page back and compares it.
    void SM_SetInterleavedVerify(bool on);
    void SM_SetSwitchMask(int bramMux, int inputSel);
    // Page data (nBytes, big-endian bus units) into the chosen half; error
    // 32 when it does not fit the half.
    void CopyData2BRAM(const uint8_t* data, bool second, uint32_t nBytes);
    void SM_DataWriteBuff8(uint32_t count, bool second);
    int SM_DataCompareBuff8(uint32_t count, bool second, bool firstKind);
    // The start/count value and the TVX page-RAM address of a start.
    uint32_t SmStartValue(uint32_t count, bool second) const;
    // Waits for a program: 0 or failure flags (bits 0-3 compare of the
    // interleaved verify, 4-7 DUT timeouts; masked with the active DUTs).
    uint8_t SM_ProgData_GetResult();
    // Waits for a verify: bits 0-3 DUTs that compared wrong, 4-7 timed out.
    uint8_t SM_VerData_GetResult();
    // Bit-error counts of the last verify spread over sectors: counts[s][i]
    // for sector s, DUT i (rows rows; records whose sector falls outside are
    // dropped). Returns the bit-error count register.
    uint32_t GetBitErrStatus(uint8_t (*counts)[4], uint16_t boundary, uint32_t rows = kBitErrRows);
    uint32_t PingPongStart() const { return m_pingPongStart; }
    uint32_t TvxHalf() const { return m_tvxHalf; }

    // Streaming (TVX).
    void TVX_StartOp(AlgorithmTypes::DEV_OP_E op, uint32_t count, uint32_t ramAddr, bool firstKind, bool setCounts,
                     bool second);
    void SD_MassStorageWaitDone();
    void TVX_MassStorageSetBRAMAddr(uint32_t byteAddr);
    void TVX_CopyBRAMBuffer(uint8_t* dst, uint32_t nBytes, uint32_t byteAddr, bool setCounts);
    // Loads pages units (1..64) from the stream.
    void SD_MassStorageLoad(int pages);
    // Selects the buffer bit and strobes a load.
    void SD_MassStorageLoad(bool buffer);
    void SD_MassStorageSetNumPages(int pages);
    void TVX_SetBRAM_Mux(int mux);
    void TVX_MassStorageSetAddrWrapMode(int on);
    uint8_t TVX_MassStorageGetCurrentBRAMBuffer();
    void TVX_DataInputSel(int sel);
    // ==== end of the state-machine and mass-storage block ====================

    // ---- Pins -------------------------------------------------------------------
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    // Sets (level 1) or clears (level 0) the external pin group's bits of the
    // DUTs in dutMask (bits 0-3; higher bits are ignored).
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uint8_t dutMask);
    void ExtPinEnable(bool on);
    // Legacy mode only: one cycle on the data lines with the direction bit.
    void SetDataPins(uint16_t value, bool drive);
    void SetCLE(bool high);
    void SetALE(bool high);
    // 1 << (pin - 160) for the address-line pins 160-191, else 0.
    static uint32_t GetAdxRegValue(PIN_NAME_E pin);

    // ---- Bus cycles ---------------------------------------------------------------
    // One command cycle: CLE up, the command on the gang port, CLE down.
    void CommandCycle(uint16_t cmd);
    // One address cycle with the same byte for every DUT.
    void AddressCycle(uint16_t addr);
    // One address cycle with a byte per DUT (perDut[i] for DUT i).
    void AddrWriteSet(const uint16_t perDut[4]);
    // count write cycles, one byte of data each (zero-extended).
    void DataWriteBuff8(const uint8_t* data, uint32_t count);
    // count write cycles of 16-bit units; data holds 2 * count bytes, each
    // unit high byte first.
    void DataWriteBuff16(const uint8_t* data, uint32_t count);
    // count read cycles against expected; the OR of the mismatch flags
    // (bit i = DUT i differed at least once).
    uint16_t DataCompareBuff8(const uint8_t* expected, uint32_t count);
    uint16_t DataCompareBuff16(const uint8_t* expected, uint32_t count);
    // Read cycles with error-bit counting: the mask of DUTs with more than
    // allowedBits differing bits. firstFail (may be null) gets, for each such
    // DUT, position | count << 24 at the moment the allowance was exceeded.
    uint16_t DataCompareBuff8(const uint8_t* expected, uint32_t count, int allowedBits, uint32_t firstFail[4]);
    uint16_t DataCompareBuff16(const uint8_t* expected, uint32_t count, int allowedBits, uint32_t firstFail[4]);

    // ---- Register primitives for the NAND algorithm ---------------------------------
    // Gang data port: a write is one WE cycle on all sockets, a read one RE
    // cycle returning the per-DUT mismatch flags (bit i = DUT i).
    void GangWrite(uint16_t v) { m_gangPort.Write(v); }
    uint16_t GangRead() { return m_gangPort.Read(); }
    // Expected value and mask (set bits not compared) of the next gang reads.
    void CompareValueSet(uint16_t v) { m_compareValue.Write(v); }
    uint16_t CompareValueGet() { return m_compareValue.Read(); }
    void CompareMaskSet(uint16_t v) { m_compareMask.Write(v); }
    uint16_t CompareMaskGet() { return m_compareMask.Read(); }
    // Per-DUT data outputs 0-3 (dut & 3).
    void DutOutSet(int dut, uint16_t v) { m_dutOut[dut & 3].Write(v); }
    uint16_t DutOutGet(int dut) { return m_dutOut[dut & 3].Read(); }
    // Data enable: 0xFFFF makes every DUT take its own output register.
    void DataEnableSet(uint16_t v) { m_dataEnable.Write(v); }
    uint16_t DataEnableGet() { return m_dataEnable.Read(); }
    // Programmer control bit 3: each DUT compares against its own output
    // register instead of the compare value.
    void PerDutCompareSet(bool on) { m_progControl.Assign(kProgCtrlPerDutCompare, on); }
    bool PerDutCompareGet() { return (m_progControl.Read() & kProgCtrlPerDutCompare) != 0; }
    // The value DUT i returned in the last read cycle.
    uint16_t ReadBackGet(int dut) { return m_readBack[dut & 3].Read(); }
    void ReadBackAll(uint16_t values[4]);
    // Single-socket window: one read cycle, the read DUT's data.
    uint16_t SingleSktRead() { return hw::Reg16(m_singleSktWindow).Read(); }

    // ---- State, for the NAND algorithm and tests --------------------------------------
    uint16_t FpgaVersion() const { return m_version; }
    uint8_t FpgaRevision() const { return m_revision; }
    uint8_t TvxRevision() const { return m_tvxRevision; }
    bool LegacyMode() const { return m_legacy; }
    uint8_t ErrBitsAllowedPerSector() const { return m_errBitsPerSector; }
    uint8_t SectorStructForErrBits() const { return m_sectorStruct; }
    hw::BusAddr FpgaBase() const { return m_fpgaBase; }
    hw::BusAddr PageBramAddr() const { return m_pageBram.Base(); }
    hw::BusAddr SecondBramAddr() const { return m_secondBram.Base(); }
    hw::BusAddr NandAddrBufAddr() const { return m_nandAddrBuf.Base(); }
    hw::BusAddr BitErrRecordsAddr() const { return m_bitErrRecords.Base(); }
    uint32_t AleMask() const { return m_aleMask; }
    uint32_t CleMask() const { return m_cleMask; }
    uint32_t DataPinFlags() const { return m_dataPinFlags; }
    uint32_t ControlPinFlags() const { return m_ctrlPinFlags; }
    uint32_t DataMask() const { return m_dataMask; }
    uint8_t DataWidth() const { return m_dataWidth; }
    // True once Initialize recognised and accepted the controller.
    bool HardwareSetUp() const { return m_hwSetUp; }

    // Programmer control register (index 26) bits.
    static constexpr uint16_t kProgCtrlPerDutCompare = 1u << 3;
    static constexpr uint16_t kProgCtrlLegacy = 1u << 8;

public:
    // A line the state machine may drive ALE or CLE on (NANDAPI_Pins.cpp).
    struct AddrLineRoute;

private:
    // The steps of Initialize (NANDAPI.cpp) and of InitPins (NANDAPI_Pins.cpp);
    // those answering bool give false after raising a refusal.
    void RegistersMap(FlashProgAPI& api);
    bool VariantRecognize(FlashProgAPI& api);
    bool AcceleratedVariantSet(FlashProgAPI& api);
    bool TvxVariantSet(FlashProgAPI& api);
    void SectorErrorBitsRead(FlashProgAPI& api);
    bool LegacyPinsInit(PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    bool OePinInit(PIN_NAME_E oe);
    bool WePinInit(PIN_NAME_E we);
    bool AddrLineInit(PIN_NAME_E pin, const AddrLineRoute* routes, uint32_t count, uint32_t& mask,
                      const NandApiErrors::Site& standardRefusal, const NandApiErrors::Site& acceleratedRefusal,
                      const char* text);
    // Raises an error through LM_Phapi's error service (ExcErrorMsg). Should
    // that return (no host registered there), the error goes to this
    // driver's host instead; callers leave the operation after it.
    void RaiseMsg(const NandApiErrors::Site& e, const char* text);
    // Raises an error through this driver's host (ExceptionThrow).
    void Raise(const NandApiErrors::Site& e, const char* text);
    // Pin control register (B + 0xA0) updates; the register belongs to the
    // state-machine block and exists on accelerated controllers only.
    void PinControlWrite(uint32_t v);
    void PinControlSetBits(uint32_t bits);
    bool IsTvxFpga() const { return m_version == kFpgaTvx; }
    bool HasSecondBram() const { return !IsTvxFpga() && m_revision >= 4; }
    void WaitTimerTick();
    // One read cycle of a counting compare at position pos: counts the
    // differing bits (within bits) of the flagged DUTs still within the
    // allowance.
    void CompareCounted(uint32_t pos, uint16_t expected, uint16_t bits, int allowedBits, int counts[4],
                        uint32_t firstFail[4]);

    // Registers, in this order.
    hw::BusAddr m_singleSktWindow = 0;  // kept for the algorithm
    hw::Reg16 m_gangPort;
    hw::Reg16 m_compareValue;
    hw::Reg32 m_addrControl;            // index 4
    hw::Reg16 m_dutOut[4];              // indices 0-3
    hw::Reg16 m_readBack[4];            // indices 13-16
    hw::Reg16 m_dataEnable;             // index 7
    hw::Reg16 m_progControl;            // index 26
    hw::Reg16 m_pinFunction;            // index 21 (16-bit view)
    hw::Reg32 m_legacyControl;          // index 8
    hw::Reg16 m_reg9;                   // index 9
    hw::Reg16 m_extPinEnable;           // index 5
    hw::Reg32 m_extPinOut;
    hw::Ram32 m_pageBram;
    hw::Ram32 m_nandAddrBuf;
    hw::Ram32 m_secondBram;
    hw::Reg32 m_smControl;
    hw::Reg32 m_smConfig;
    hw::Reg32 m_smStartAddr;
    hw::Reg32 m_switchMask[3];
    hw::Reg32 m_pinControl;
    hw::Reg32 m_smCompQ;
    hw::Reg32 m_bitErrCounts;
    hw::Ram32 m_bitErrRecords;          // FPGA 0xF116 only
    hw::Reg32 m_smBusyWait;
    hw::Reg32 m_tvxMsControl;
    hw::Reg32 m_tvxMsCount1;
    hw::Reg32 m_tvxMsCount2;
    hw::Reg32 m_tvxMsBramAddr;
    hw::Reg32 m_tvxSmRamAddr;
    hw::Reg16 m_compareMask;            // the host's third address window
    hw::BusAddr m_fpgaBase = 0;

    uint32_t m_tvxHalf = 0;             // half of the TVX page RAM in bus units
    uint32_t m_dataMask = 0;            // switch mask 1
    uint32_t m_dataPinFlags = 0;        // switch mask 2
    uint32_t m_ctrlPinFlags = 0;        // switch mask 3
    uint32_t m_aleMask = 0;
    uint32_t m_cleMask = 0;
    uint32_t m_pingPongStart = 0;
    FlashProgAPI* m_api = nullptr;
    PIN_NAME_E m_pinCE = 0;
    PIN_NAME_E m_pinWE = 0;
    PIN_NAME_E m_pinOE = 0;
    PIN_NAME_E m_pinALE = 0;
    PIN_NAME_E m_pinCLE = 0;
    uint16_t m_version = 12;
    uint8_t m_revision = 0;
    uint8_t m_tvxRevision = 0;
    uint8_t m_dataWidth = 8;
    bool m_legacy = false;
    bool m_accelerated = false;
    uint8_t m_errBitsPerSector = 0;
    uint8_t m_sectorStruct = 0;
    bool m_hwSetUp = false;
};
