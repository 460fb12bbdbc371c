// StdNand: the standard NAND algorithm. One object per module, built by the
// device definition from its tables, placed in LM_Phapi's aligned buffer pool
// and handed to the host as its KVAlgorithm interface (the FlashAlg part).
//
// The object works on the devices of all four sockets at once, in lock-step,
// through the NAND controller driver (NANDHardwareAPI): every register the
// algorithm touches goes through the driver's primitives. DUT i (bit i of a
// DUT mask) is socket 4 - i for the host and in every text.
//
// Sources (one topic each):
//   StdNand.cpp          construction, Initialize with the job settings,
//                        IsSupported, destruction
//   StdNandCommands.cpp  the command layer: block and die translation, DUT
//                        states, address cycles, reset, busy wait, failures
//   StdNandPowerUp.cpp   power-up, power-down, identification
//   StdNandScan.cpp      the factory bad-block scan and its helpers
//   StdNandProgram.cpp   the program pipeline, pre-program blocks, free pages
//   StdNandMarking.cpp   bad-block marking, filling, the image mark check
//   StdNandVerify.cpp    verify and the error-bit allowances
//   StdNandErase.cpp     erase, blank check, read
//
// Errors go through the host's ExceptionThrow and do not return (on the
// simulated host they unwind as C++ exceptions): every state the algorithm
// changes for the length of an operation (sockets switched off, the host's
// socket update bracket, compare registers, host buffers) is held by a scope
// guard and restored on every way out.
#pragma once

#include <cstdint>

#include "AlgorithmTypes.h"
#include "BadBlockMgr.h"
#include "DevParms.h"
#include "Errors.h"
#include "FlashAlg64.h"

class NANDHardwareAPI;

// One OTP page: the image sector that holds its data, the device block,
// the page within it and the column of its first word.
struct NandOtpEntry {
    uint32_t sector;
    uint32_t block;
    uint32_t page;
    uint32_t column;
};

// The device's one-time-programmable area.
struct NAND_OTP_Info {
    static constexpr uint8_t kReadConfirm = 0x01;     // flags: read confirm after the address
    static constexpr uint8_t kProgramConfirm = 0x02;  // program confirm after the data
    int entryCount;
    uint8_t enterCount;  // at most 14
    uint8_t enter[14];
    uint8_t flags;
    uint8_t readConfirm;
    uint8_t programConfirm;
    const NandOtpEntry* entries;
};

// One die of a multi-die package: its expected 2nd identification byte, its
// chip-enable pin and its device blocks (first and last, inclusive).
struct NandDieInfo {
    uint32_t id2;
    uint32_t cePin;
    uint32_t firstBlock;
    uint32_t lastBlock;
};

// Number of 512-byte units in bytes, rounded up.
inline int GetNum512bPages(int bytes) { return bytes <= 0 ? 0 : (bytes + 511) / 512; }

class StdNand : public FlashAlg64 {
public:
    using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

    static constexpr int kSchemeValues = 5;
    static constexpr int kDuts = 4;
    static constexpr int kMaxExtraIds = 10;
    static constexpr int kMaxDies = 16;
    static constexpr uint32_t kMaxAleStyle = 7;
    static constexpr int kDefaultMarkCodes = 33;
    static constexpr uint16_t kAllDuts = 0xFF;

    // Record of the controller's state machine (accelerated controllers).
    struct ApiParams {
        uint32_t pageWords = 0;
        uint32_t addrBytes = 0;
        uint32_t busWidth = 0;
        uint8_t waitStates = 0;
        bool largePage = false;
        uint32_t busyPollDelayUs = 0;
    };

    // The standard form: kind 5, host API kind 2. The five values go to the
    // scheme (BadBlockMgr::BB_SCHEME_PARAMS); use8BitMarking: a 16-bit device
    // marks bad blocks in one byte. The die table (may be null: one die over
    // all blocks) must outlive the object.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* nand, uint32_t v1,
            uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, bool use8BitMarking,
            NandDieInfo* dies = nullptr);
    // Prints "StdNand dtor\n", deletes the driver, then the scheme, and gives
    // every host buffer back. noexcept(false): the teardown may raise an
    // error through the host.
    ~StdNand() noexcept(false) override;

    // Makes the object in a block of the aligned buffer pool; null when the
    // pool has no room (the pool reports that itself).
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* nand,
                              uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5,
                              bool use8BitMarking, NandDieInfo* dies = nullptr);

    // ---- KVAlgorithm / FlashAlg ----------------------------------------------
    // The kind: the low 16 bits of the type word.
    uint32_t AlgoTypeGet() override;
    // Driver and scheme (made once), every job setting, the buffers.
    void Initialize() override;
    void PowerUp() override;
    void PowerDown() override;
    // 1 pass, 0 fail.
    int IDCheck() override;
    // The safety identification check: count reads with alternating data
    // pins, per die. 1 pass, 0 fail.
    int IDCheckLoop(int count);
    // The read-ID command and address; a device that wants the command at
    // every poll gets it twice, the first with the ID compared.
    void IdCommandSend();
    // Prints "StdNand::Protect()\n", selects die 0; 0.
    int Protect() override;

    // ---- AlgImagePaging ------------------------------------------------------
    bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) override;
    int VerifySecProt() override;  // selects die 0; 0
    int ReadSecProt() override;    // selects die 0; 0
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;
    using FlashAlg64::EraseBlock;
    // Program 0 pass, 1 aborted, 2 address phase, 6 program or reset failed,
    // 11 a pre-program block did not verify.
    int Program(ImagePageInfo& info) override;
    // 0 pass, 1 aborted, 2 address phase or read wait, 11 verify or reset failed.
    int Verify(ImagePageInfo& info) override;
    // 0 pass, 1 aborted, 12 read or reset failed. 16-bit units are stored
    // high byte first.
    int Read(ImagePageInfo& info) override;
    // 0 pass, 1 aborted, 10 erase failed.
    int Erase() override;
    // 0 pass, 1 aborted, 3 not blank or reset failed.
    int BlankCheck() override;

    // ---- Algorithm operations (virtual: a derived device may replace them) ----
    virtual void SetUpPrePowerUp();
    // The power-up bad-block detection and its reports to the scheme.
    virtual void SetUpPostPowerUp();
    // Status of the last page programmed; 0 or 6 (stop).
    virtual int ProgStatusCheck();
    // Status of the page programmed before page p of block b; 0 or 6. The
    // failure address is that of the page whose status is read.
    virtual int GetProgResult(uint32_t b, const uint32_t dev[kDuts], uint32_t p);
    // One block erase with its status wait; 0 or 10.
    virtual int EraseBlock(uint32_t blk, uint32_t dieBlocks[kDuts], uint32_t blocks[kDuts]);
    virtual int ProgramBlock_Std(ImagePageInfo& info, uint32_t b, uint32_t dev[kDuts]);
    // The state-machine road of a block (StdNandSM.cpp).
    virtual int ProgramBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t dev[kDuts]);
    virtual int VerifyBlock_Std(ImagePageInfo& info, uint32_t blk, uint32_t dieBlocks[kDuts]);
    virtual int VerifyBlock_SM(ImagePageInfo& info, uint32_t blk, uint32_t dieBlocks[kDuts]);
    // The scheme's pre-program blocks: program and verify; 0, 1, 6 or 11.
    virtual int PreProgVeriBlocks();
    // Pre-program blocks back into the host's range (end of power-up).
    virtual void PreProgVeriBlocksFlagRestore();
    // The one-time-programmable area (devices with an OTP description).
    // Each OTP page is an image sector: program, verify and read handle the
    // entries whose sector lies in the window and is selected by the host;
    // the blank check those selected (or all, with "Force OTP Blank Check").
    // Program 0 or 6; verify 0, 11 or 12; read 0 or 12; blank check 0, 3
    // or 12. A sector outside the sector table, a sector whose data does
    // not lie inside the window or whose words do not fit its page from the
    // entry's column raise error 40.
    virtual int BlankCheckOTP();
    virtual int ProgramOTP(ImagePageInfo& info);
    virtual int VerifyOTP(ImagePageInfo& info);
    virtual int ReadOTP(ImagePageInfo& info);
    // The device definition's OTP description (may be null; must outlive
    // the object).
    void OtpInfoSet(NAND_OTP_Info* otp) { m_otpInfo_p = otp; }

protected:
    // Helpers of the OTP operations (StdNandOTP.cpp).
    enum class OtpOp : uint8_t { Program, Verify, Read, BlankCheck };
    // The walk of program, verify and read over the window's entries.
    int OtpWalk(OtpOp op, ImagePageInfo& info);
    // Words of the entry's sector (sector table, bounds checked; the words
    // must fit the page from the entry's column).
    uint32_t OtpSectorWords(const NandOtpEntry& e);
    // The sector's data in the window (checked against the window's ends).
    uint8_t* OtpSectorData(const ImagePageInfo& info, uint32_t sector, uint32_t words);
    // Entry i's page on every die that holds its block; 0 or the
    // operation's code.
    int OtpPage(OtpOp op, int i, const NandOtpEntry& e, uint8_t* data, uint32_t words);

public:
    // b: a logical block. With phys given, a scheme block (below the
    // scheme's program or read count) is translated by the scheme, another
    // block takes phys[s] as the caller's own device block; with phys null
    // b is a device block for every socket. dev[s]: the block within its
    // die; die[s] (may be null): the die. Always 1.
    virtual int BlockNumTranslate(uint32_t b, uint32_t phys[kDuts], uint32_t dev[kDuts], uint32_t die[kDuts]);
    // Reports a failure of the DUTs in mask; non-zero: go on, 0: stop.
    virtual int MisCompare(DEV_OP_E op, uint16_t mask, uint32_t addr, uint16_t expected);
    virtual int CheckDieExist(uint32_t die, const uint32_t dieIndex[kDuts]);
    virtual int SwitchToDie(uint32_t die, const uint32_t dieIndex[kDuts]);
    virtual int GetBBMarkPages(int blk);
    virtual int GetRealBBMarkPage(int blk, int j);

    // ---- Command layer ---------------------------------------------------------
    static uint32_t DeviceAddrCompute(uint32_t block, uint32_t page) { return page | block << 12; }
    // The form without phys: the block used as is.
    int BlockNumTranslate(uint32_t b, uint32_t dev[kDuts], uint32_t die[kDuts]) {
        return BlockNumTranslate(b, nullptr, dev, die);
    }
    // Logical block b on each DUT, through the scheme (phys = b for a block
    // the scheme does not place): the block within its die and the die.
    struct BlockPlace {
        uint32_t phys[kDuts];
        uint32_t dev[kDuts];
        uint32_t die[kDuts];
    };
    BlockPlace PlaceBlock(uint32_t b) {
        BlockPlace at{{b, b, b, b}, {}, {}};
        BlockNumTranslate(b, at.phys, at.dev, at.die);
        return at;
    }
    // body() on each die of the place that exists, switched to in turn; the
    // first non-zero answer ends the walk and is its result.
    template <class Body>
    int ForEachDie(const BlockPlace& at, Body&& body) {
        for (uint32_t d = 0; d < m_DieCount; ++d) {
            if (!CheckDieExist(d, at.die) || !SwitchToDie(d, at.die)) continue;
            if (const int r = body(); r != 0) return r;
        }
        return 0;
    }
    // Switches off the active DUTs outside mask and back on the switched-off
    // DUTs inside it; true when a DUT is on afterwards.
    bool SetDutsState(uint16_t mask);
    // Switches off every other DUT that is active and in use; flags[j] set
    // for those. EnableDutsExcept switches them back on.
    void DisableAllDutsExcept(int dut, bool flags[kDuts]);
    void EnableDutsExcept(int dut, const bool flags[kDuts]);
    static int GetSocketEnumFromWord(int n) { return n >= 1 && n <= 4 ? n : 0; }
    // Which DUTs a page goes to, from the data pointers.
    uint16_t CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uint8_t* const data[kDuts]);
    // What the scheme gives for page p of block b, as program and verify
    // take it on both roads: the words it programs (a count beyond the page
    // raises kOutOfRange at tooLong's line: the page buffers and the block
    // RAM hold one page), the data mode, the data per DUT and the DUTs the
    // page goes to (0: none, skip the page).
    struct SchemePage {
        uint32_t words = 0;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data[kDuts] = {nullptr, nullptr, nullptr, nullptr};
        uint16_t duts = 0;
    };
    SchemePage SchemePageGet(ImagePageInfo& info, uint32_t b, uint32_t p, const errs::Site& tooLong);
    // The blank check's window: one whole block at buf (blockBytes, set to
    // 0xFF), so every page the scheme may point at lies inside it.
    static void BlankCheckWindowSet(ImagePageInfo& info, uint8_t* buf, uint32_t blockBytes);
    // The DUTs block b is checked on: the scheme's answer for its page 0
    // through the window (0: none, skip the block).
    uint16_t BlankCheckDuts(ImagePageInfo& info, uint32_t b, uint32_t blockBytes);
    // The blank check's window when the scheme asks for one
    // (BBMDisturbBlankCheck): BlankCheckWindowSet over a host buffer of one
    // block, given back however the check ends; without a buffer it raises
    // the road's error. Defined in StdNandLocal.h.
    class BlankWindow;
    // The blank check's walk over the scheme's first n blocks, shared by
    // both roads: blocks the host left out are passed over, a stop from the
    // host ends the walk with 1, the window (if the scheme has one) chooses
    // the DUTs of each block, and check(b, at) examines block b on each of
    // its dies in turn (ForEachDie). Defined in StdNandLocal.h.
    template <class Check>
    int BlankCheckBlocks(uint32_t n, BlankWindow& window, Check&& check);
    // Command with each socket's address cycles; 0 done, 1 stop.
    int BlkAddSet(uint16_t cmd, bool wait, uint32_t b, const uint32_t dev[kDuts], uint32_t page, int polls,
                  bool rowOnly);
    int BlkAddSet(uint16_t cmd, bool wait, uint32_t b, uint32_t page, int polls, bool rowOnly);
    // The address cycles for the state machine: word k = cycle k, DUT i's
    // byte in bits 8i..8i+7.
    void GenerateDevAddr(const uint32_t dev[kDuts], uint32_t page, uint32_t out[5]);
    void InitAPIParams(ApiParams& p);
    int ResetDevice();
    int ResetDie();
    // 0 ready (or go on), 1 stop.
    int BusyWait(int polls, DEV_OP_E op, uint32_t addr, bool report);
    void GetDutsValue(uint16_t out[kDuts]);
    // Writes back and invalidates the data-cache lines over [addr, addr + len).
    void FlushCache(hw::BusAddr addr, uint32_t len);

    // ---- Program pipeline ------------------------------------------------------
    int Program_Std(ImagePageInfo& info);
    // The state-machine road (accelerated controllers); 0, 1, 2 or 6.
    int Program_SM(ImagePageInfo& info);
    // Fills the free-page tables for image block b (once per block and set
    // of devices).
    void CheckBlockFreePages(ImagePageInfo& info, uint32_t b);
    bool SkipPageAsFree(uint32_t b, uint32_t p) const;
    int CheckPageFree(const uint8_t* data, uint32_t b, uint32_t p, uint32_t words);
    void PageProgramGang(const uint8_t* data, uint32_t words);
    void PageProgramSet(uint8_t* const data[kDuts], uint32_t words);
    // One page on one DUT alone; 0, 1 (aborted) or 2 (address phase).
    int PageProgramDut(int dut, uint32_t b, const uint32_t dev[kDuts], uint32_t p, const uint8_t* data,
                       uint32_t words);

    // ---- Marking, filling, the image mark check ----------------------------------
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    void CheckImageBadBlkmark(uint32_t words, uint8_t* const data[kDuts], BadBlockMgr::DATA_MODE_E mode,
                              uint32_t blk, uint32_t page, const uint16_t* descriptor);
    // The image mark check of one page about to be programmed, on both
    // roads: under "Check BB Marker In DataFile", until a program pass has
    // ended without failure, a mark page of the block is checked against the
    // scheme's special mark or, on a 16-bit small-page device, the default
    // descriptor.
    void ImageMarkCheck(const SchemePage& page, uint32_t b, uint32_t p);
    void SetBadBlockMarks();

    // ---- Verify ------------------------------------------------------------------
    int Verify_Std(ImagePageInfo& info);
    // The state-machine road: the first pages-per-block / "Verify Level"
    // pages of each block; 0, 1, 2 or 11.
    int Verify_SM(ImagePageInfo& info);
    int PageVerifyGang(uint32_t blk, uint32_t page, const uint8_t* data, uint32_t count);
    int PageVerifySet(uint32_t blk, uint32_t page, uint8_t* const data[kDuts], uint32_t count);
    // The allowances applied to the bit counts (or, counts null, to the
    // controller's records); the DUTs that fail.
    uint16_t ProcessVerifyBitFail(uint32_t blk, uint32_t page, uint16_t result, const int counts[kDuts]);
    void SetChipECC(uint8_t state) { m_ChipEccState = state; }
    uint8_t ChipECC() const { return m_ChipEccState; }
    uint8_t QueryExpOnChipECCState(int blk);
    // The remaining error-bit budget of a DUT in the current block (-1: none).
    void ErrBitBudgetSet(int dut, int32_t bits) { m_ErrBitBudget[dut & 3] = bits; }
    int32_t ErrBitBudget(int dut) const { return m_ErrBitBudget[dut & 3]; }

    // ---- Erase, blank check, read ------------------------------------------------
    int EraseFullDevice();
    int EraseUsingBBM();
    int BlankCheck_Std();
    // The state-machine road; 0, 1 or 3.
    int BlankCheck_SM();

    // ---- Streaming road (TVX controller, data-source kind 4) -----------------
    // One window of program (op 3), verify (5) or blank check (1); 0, 1, 6 or 11.
    int PV_TVX(ImagePageInfo& info, DEV_OP_E op);
    // Positions the host's stream at offset; fill, required and total as the
    // window starts. 1.
    int TVX_Seek(uint64_t offset, uint32_t& fill, uint32_t& required, uint32_t& total);
    int CreatePseudoImagePageInfo(ImagePageInfo& info, int blk, int page, int unused);
    void DestroyPseudoImagePageInfo(ImagePageInfo& info);

    // The road the last program, verify or blank check took.
    enum class Road : uint8_t { None, Processor, StateMachine, Streaming };
    Road LastRoad() const { return m_LastRoad; }
    bool ReadRan() const { return m_bReadRan; }

    // ---- Bad-block scan ------------------------------------------------------
    // Scans all dies and blocks into table; 0 done, 1 failed.
    int BadBlockMemUpdate(uint8_t* table);
    // Mask of the DUTs whose spare words (from the next word the bus reads)
    // say bad by the descriptor.
    uint16_t SpecialBBmarkCompare(const uint16_t* descriptor);
    bool IsBlockBad(uint32_t dut, uint32_t blk);
    int AddNewBadBlocksToTable(uint8_t* table);

    // ---- State, for the device operations and tests -------------------------------
    BadBlockMgr* Scheme() const { return m_bb_mgr_p; }
    NANDHardwareAPI* Driver() const { return m_nandapi_p; }
    const uint8_t* PrimaryTable() const { return m_PrimaryBadBlockInfo_p; }
    const uint8_t* SecondaryTable() const { return m_SecondaryBadBlockInfo_p; }
    uint32_t DevBlocks() const { return m_DevBlocks; }
    uint32_t PagesPerBlock() const { return m_PagesPerBlock; }
    uint32_t BadBlkMarkOffset() const { return m_BadBlkmarkOffset; }
    uint16_t BBMarkCompMask() const { return m_BBMarkCompMask; }
    uint32_t BlkBadMax() const { return m_BlkBadMax; }
    uint32_t VerifyDivisor() const { return m_VerifyLevel; }
    uint32_t ErrBitsPerPage() const { return m_ErrBitsPerPage; }
    int ExtraIdCount() const { return m_ExtraIdCount; }
    uint16_t ExtraId(int i) const { return i >= 0 && i < kMaxExtraIds ? m_ExtraIds[i] : 0; }
    uint16_t SwitchedOffDuts() const { return m_SwitchedOffDuts; }
    int BadBlockDetection() const { return static_cast<int>(m_BBDetection); }
    int MarkStyle() const { return m_MarkStyle; }
    uint16_t ReadyBitMask() const { return m_ReadyBitMask; }
    uint32_t BusyPollDelayUs() const { return m_uSdelayBusyPoll; }
    uint32_t DieCount() const { return m_DieCount; }
    uint16_t ExpectedId2() const { return m_CurId2; }
    bool Fill00InitialBB() const { return m_bFill00; }
    bool SkipFreePages() const { return m_bSkipFreePages; }
    bool SkipLastFreeSpace() const { return m_bSkipLastFreeSpace; }
    bool CheckBBMarkInData() const { return m_bCheckBBMarkInData; }
    bool VerifyAfterProgram() const { return m_bVerifyAfterProgram; }
    bool NoSafetyIdCheck() const { return m_bNoSafetyIdCheck; }
    bool HardwareEcc() const { return m_bHardwareEcc; }
    uint32_t BBHandlingType() const { return m_BBHandlingType; }
    int BlocksToMarkBadAnswer() const { return m_MarkBadResult; }
    uint32_t PreProgBlocks() const { return m_PreProgBlocks; }
    bool PreProgBuffer() const { return m_pPreProgBuf != nullptr; }
    static bool TvxDisabled() { return bDisable_TVX; }
    static void TvxDisabledReset() { bDisable_TVX = false; }
    static const uint16_t* DefaultMarkDescriptor() { return default_BBmark_16bitsmallpage; }

protected:
    // Set-up common to the constructors: pool mark, bad-block mark position,
    // reset flags, page sizes, adapter pin checks.
    void CtorInit();

    // Helpers of the scan (StdNandScan.cpp).
    bool SafetyIdCheck(uint32_t blk, bool cePulse);
    int ReadStylePage(uint32_t blk, const uint32_t dev[kDuts], uint32_t page, bool tableStyle);
    bool TableStyleScan();
    bool PageCheckStyleScan();
    int DefaultScan(uint8_t* table);
    void MarkAddressPhase(const uint32_t dev[kDuts], uint32_t page, uint32_t column);
    void FillInitialBadBlock(uint32_t blk, const uint32_t dev[kDuts], uint16_t duts);
    // Address cycles of one command (style table; column in bus units).
    void AddressCycles(const uint32_t dev[kDuts], uint32_t page, uint32_t column, bool rowOnly, bool irqOff);
    // Event-log line through the module's splitting Post2EvtLog.
    static void EvtLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void CePulse();
    void CeSet(bool high);
    uint32_t DieFirstBlock(uint32_t d) const;
    uint32_t DieLastBlock(uint32_t d) const;
    bool LargePage() const;
    uint16_t ActiveDuts() const;
    void ReleaseHostBuffer(void*& p);
    void* HostBufferGet(uint32_t bytes);
    int ReadVerifyLevel(const char* name);
    // The steps of Initialize, in its order (StdNand.cpp).
    void BadBlockTablesGet();
    bool DriverInit();
    void BadBlockMarkSettingsRead();
    void BusyPollDelaySet();
    void ControllerInit();  // also before each power-up
    void SchemeInit();
    void JobSettingsRead();
    void ReadyBitSet();
    void VerifySettingsRead();
    void PageBufferGet();
    void FreePageTablesInit();
    void BadBlockDetectionRead();
    void DieTableInit();
    void PreProgBufferGet();
    void SafetySettingsRead();
    void StreamingRoadDecide();
    void ExtraIdsRead();
    // Page read set-up of verify, blank check and read: address, confirm,
    // ready wait; 0 done, 1 failed.
    int ReadPageSetup(uint32_t blk, const uint32_t dev[kDuts], uint32_t page, uint32_t busyAddr, bool irqOff);
    // Reads words units through the single-socket window into dst: 16-bit
    // units high byte first, or the low byte of each read on an 8-bit bus.
    void ReadWordsSingle(uint8_t* dst, uint32_t words);
    bool IsMarkPage(uint32_t blk, uint32_t page);
    void RaiseWords(uint32_t line);

    // One window on the streaming road: its stream bookkeeping and its
    // steps (StdNandTVX.cpp).
    class TvxWindow;

    // Helpers of the state-machine road (StdNandSM.cpp).
    // Status command and polls: the DUTs whose status is busy, protected or FAIL.
    uint16_t SmStatusFlags();
    // Reports a program failure of duts at addr; 0 go on, 6 stop.
    int SmProgramFailed(uint16_t duts, uint32_t addr);
    // Applies the allowances to a machine verify result r of one page and
    // reports the DUTs that fail; 0 go on, 11 stop.
    int SmVerifyFailed(uint32_t blk, uint32_t page, uint8_t r);
    // Pages of each block that verify and blank check examine on the machine.
    uint32_t SmPagesChecked() const;
    // Whether the state-machine road serves this controller.
    bool SmRoad() const;
    // The road a program or verify of this window takes: the processor's on
    // a controller without the state machine (or when the device asks for
    // it), streaming when the host can stream the window, else the machine.
    Road RoadFor(const ImagePageInfo& info);
    // The scheme's blocks a verify or streamed window covers: its read
    // count while the host's current operation (op, may be null) is a read,
    // else its program count.
    uint32_t VerifyBlocksGet(const uint32_t* op);
    // The machine's configuration from the device (page size, address
    // cycles, width, wait states, busy-poll delay): at initialisation and
    // before each power-up, after the controller defaults.
    void SmConfigure();

    // Class-wide.
    static bool bDisable_TVX;
    static uint16_t default_BBmark_16bitsmallpage[kDefaultMarkCodes];

    // Members, in this order.
    BadBlockMgr* m_bb_mgr_p = nullptr;      // the bad-block scheme; made by Initialize
    NANDHardwareAPI* m_nandapi_p = nullptr;  // the NAND controller driver; made by Initialize
    uint32_t m_AleStyle = 0;                 // address-cycle style 0-7
    uint32_t m_DevBlocks = 0;
    uint32_t m_ImageBlocks = 0;
    uint32_t m_BlkBadMax = 0;
    uint64_t m_SchemeValues[kSchemeValues] = {};
    uint32_t m_HostBlockOffset = 0;
    NAND_OTP_Info* m_otpInfo_p = nullptr;
    uint32_t m_PagesPerBlock = 0;
    uint32_t m_MainWords = 0;   // bus units
    uint32_t m_SpareWords = 0;  // bus units
    uint32_t m_PageWords = 0;   // main + spare
    uint32_t m_PageBytes = 0;   // page words x bus width / 8
    uint32_t m_read_timeout = 0;
    uint32_t m_ResetTimeout = 0;
    uint8_t m_WaitStates = 0;
    uint32_t m_ErrBitsPerPage = 0;         // the allowance in use
    uint32_t m_ErrBitsPerPageSetting = 0;  // the setting's value
    int32_t m_ErrBitBudget[kDuts] = {-1, -1, -1, -1};  // -1: unlimited
    uint32_t m_pinCE = 0;
    uint32_t m_pinWE = 0;
    uint32_t m_pinOE = 0;
    uint32_t m_pinALE = 0;
    uint32_t m_pinCLE = 0;
    uint32_t m_pinSE = 0;
    const char* m_BBSchemeSetting_p = nullptr;  // null: "Bad block handling type"
    uint16_t m_BusCompMask = 0;                 // 0xFF00 on an 8-bit bus
    uint16_t m_ReadyBitMask = 0x40;
    uint8_t m_DataWidth = 0;                    // 8 or 16
    uint32_t m_BadBlkmarkOffset = 0;            // spare-area units
    uint16_t m_BBMarkCompMask = 0;
    uint32_t m_VerifyLevel = 1;                 // divisor: 1, 2, 4 or 10
    bool m_bUse8BitBadBlockMarking = false;
    bool m_bLegacyAdapter = false;
    bool m_bCheckBBMarkInData = true;
    bool m_bSchemeReady = false;
    bool m_bVerifyAfterProgram = false;
    bool m_bResetBeforeProgram = false;
    bool m_bResetBeforeRead = false;
    bool m_bForceOtpBlankCheck = false;
    uint8_t m_FirstOpFlags = 0xFF;
    bool m_bReadRan = false;  // a read operation ran since power-up
    uint8_t* m_PrimaryBadBlockInfo_p = nullptr;
    uint8_t* m_SecondaryBadBlockInfo_p = nullptr;
    bool m_bReadBackFetched = false;
    int m_MarkBadResult = 2;  // the kept GetBlocksToMarkBad answer
    int m_MarkBadCount[kDuts] = {};
    BadBlockMgr::ulong* m_MarkBadList[kDuts] = {};
    uint8_t* m_PageBuffer_p = nullptr;    // page bytes of 0xFF
    uint8_t* m_PrimaryCopy_p = nullptr;   // copy of the primary table while a mark list is kept
    uint16_t m_SwitchedOffDuts = 0;
    NandDieInfo* m_dieInfo_p = nullptr;
    NandDieInfo m_singleDie{};
    uint32_t m_DieCount = 1;
    uint16_t m_CurId2 = 0;     // expected 2nd ID of the selected die
    uint32_t m_CurCePin = 0;   // chip-enable pin of the selected die
    uint32_t m_BBHandlingType = 1;
    bool m_bFill00 = false;
    bool m_bSkipFreePages = false;
    bool m_bSkipLastFreeSpace = false;
    uint8_t* m_pPageFreeStatus = nullptr;
    uint8_t* m_pBlockLastFreeSpaceBgnPage = nullptr;
    uint32_t m_uSdelayBusyPoll = 0;
    int m_MarkStyle = 0;
    uint32_t m_BBDetection = 0;  // the setting "bad block detection"
    uint8_t* m_pPreProgBuf = nullptr;
    uint32_t m_PreProgBlocks = 0;
    uint8_t m_ChipEccState = 0xF0;
    bool m_bHardwareEcc = false;
    bool m_bNoSafetyIdCheck = false;
    int m_ExtraIdCount = 0;
    uint16_t m_ExtraIds[kMaxExtraIds] = {};
    int m_MarkPages = -1;         // mark pages per block, counted on first use
    uint32_t m_BadPageCount = 0;  // of the running scan
    uint32_t m_ScanSpareArea = 0; // host item 8 during a scan
    int m_MarkPagesToWrite = 0;   // the scheme's count of mark pages (GetBlocksToMarkBad)
    bool m_bImageCheckDone = false;   // the image mark check ended (a pass without failure)
    uint32_t m_LastFreeCheckBlk = 0;  // last block examined for free pages
    bool m_bProgPending = false;      // a page was programmed whose status is not read yet
    uint32_t m_ProgPendingAddr = 0;   // its address, page | logical block << 12
    Road m_LastRoad = Road::None;
    bool m_bTvxOffsetKept = false;    // a streamed window ended since power-up
    uint64_t m_TvxKeptOffset = 0;     // the image offset of that window

public:
    static constexpr uint8_t kFirstProgram = 0x01;  // bits of m_FirstOpFlags
    static constexpr uint8_t kFirstVerify = 0x02;
};
