// The module's service object, its functions without object, the aligned
// buffer pool and the allocation tracker.
#include "LM_Phapi.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Errors.h"
#include "platform/Cpu.h"
#include "platform/Ose.h"

#ifndef NANDALG_POOL_BYTES
// The build can define another pool size; this one applies otherwise.
#define NANDALG_POOL_BYTES 14336
#endif

namespace {

// ---------------------------------------------------------------------------
// Errors raised by this file, as the host shows them: code, source line and
// the file name "LM_Phapi".
using ErrorSite = errs::Site;

constexpr const char kFile[] = "LM_Phapi";

// Both pool errors carry the same code, so the line number and the text tell them apart.
constexpr ErrorSite kErrTooManyBlocks{errs::kNoBuffer, 136};    // pool: 13 blocks live
constexpr ErrorSite kErrPoolExhausted{errs::kNoBuffer, 153};    // pool: request does not fit
constexpr ErrorSite kErrBoardUndetermined{errs::kBoardUnknown, 240};
constexpr ErrorSite kErrBoardUnknownWS{errs::kBoardUnknown, 291};
constexpr ErrorSite kErrWSRange{errs::kBadArgument, 298};
constexpr ErrorSite kErrSavedWSRange{errs::kBadArgument, 320};
constexpr ErrorSite kErrSingleSktRange{errs::kBadArgument, 402};
constexpr ErrorSite kErrGangSktRange{errs::kBadArgument, 438};
constexpr ErrorSite kErrDutNegative{errs::kInternal, 880};
constexpr ErrorSite kErrDutTooLarge{errs::kInternal, 881};

void Raise(const ErrorSite& e, const char* text) {
    LM_Phapi::ExceptionThrow(e.code, e.line, kFile, text);
}

// ---------------------------------------------------------------------------
// Host register numbers.
constexpr int kRegMode = 5;
constexpr int kRegDutControl = 6;
constexpr int kRegOscControl = 8;
constexpr int kRegFpgaVersion = 12;
constexpr int kRegOscFreq = 21;
constexpr int kRegNandMode = 26;

// DUT control register.
constexpr uint16_t kDutActiveMask = 0xF000;   // bits 12-15: DUT i in bit 12 + i
constexpr int kDutActiveShift = 12;
constexpr uint16_t kDutByteSwap = 1u << 11;
constexpr uint16_t kDutReadMask = 0x0300;     // bits 8-9: read-DUT index
constexpr int kDutReadShift = 8;
// What SetSingleSktMode keeps: the read index and the active bits are cleared before the new DUT
// is put in.
constexpr uint16_t kDutKeepSingle = 0x0CFF;   // bits 0-7, 10, 11
// Mode register.
constexpr uint16_t kModeSingleSkt = 1u << 9;
constexpr uint16_t kModeGngWS = 1u << 7;
constexpr uint16_t kModeOscOn = 1u << 12;
// NAND mode register.
constexpr uint16_t kNandLegacy = 1u << 4;
constexpr uint16_t kNandAddrShift = 1u << 1;
constexpr uint16_t kNandAddrShift32 = 1u << 10;
// Oscillator registers.
constexpr uint32_t kOscDisabled = 1u << 31;
// Eight bits wide, matching the 0xFF cut OSC_Control_A31 makes on the frequency code.
constexpr uint32_t kOscFreqMask = 0x00FF0000;
constexpr int kOscFreqShift = 16;
// Scope pin register: register 6's page at offset 0x000C, bit 7.
constexpr uint32_t kScopePinOffset = 0x000C;
constexpr uint16_t kScopePinBit = 1u << 7;

// Memory controller of the board's processor (internal memory map).
constexpr uint32_t kImmrBaseMask = 0xFFFF0000;
constexpr uint32_t kBR0 = 0x100;
constexpr uint32_t kOR0 = 0x104;
constexpr uint32_t kBR3 = 0x118;
constexpr uint32_t kOR3 = 0x11C;
// Compares the top 12 address bits, that is, the base to the nearest 1 MB; the lower register bits
// do not take part in the board test.
constexpr uint32_t kBrBaseMask = 0xFFF00000;
constexpr uint32_t kFpgaChipBase = 0xFA400000;
constexpr uint32_t kOrScyMask = 0x000000F0;  // bits 4-7: cycle length
constexpr int kOrScyShift = 4;
constexpr uint32_t kOr3PatchBit = 1u << 15;

// 2^32 / 1000 is 4294967.296, cut to whole milliseconds.
constexpr uint32_t kClockWrapMs = 4294967;  // 2^32 us in ms

constexpr size_t kEvtLogLine = 85;

// Reads the special-purpose register on every call and keeps its upper 16 bits as the base:
// 0xFF000900 with offset 0x100 gives 0xFF000100.
hw::BusAddr MemCtrl(uint32_t offset) {
    return (hw::Cpu().ReadSPR(hw::kSprImmr) & kImmrBaseMask) + offset;
}

// Swaps bit 0 with bit 3 and bit 1 with bit 2, and drops the higher bits: 0x3 becomes 0xC.
uint16_t Reverse4(uint16_t m) {
    return static_cast<uint16_t>(((m & 1u) << 3) | ((m & 2u) << 1) | ((m & 4u) >> 1) | ((m & 8u) >> 3));
}

// May leave the object uninitialised, when no host is registered or the board is not recognised.
// The next call then tries again, and callers still have to cope with missing registers or a null
// host.
void EnsureInitialized() {
    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
}

// ---------------------------------------------------------------------------
// Aligned buffer pool. Boundaries are offsets into the buffer: entry k is the
// start of the (k+1)-th live block and the end of the k-th.
constexpr uint32_t kPoolBytes = NANDALG_POOL_BYTES;
constexpr int kPoolMaxBlocks = 13;
constexpr uint32_t kPoolAlign = 4;

alignas(16) uint8_t g_pool[kPoolBytes];
// One entry more than there can be blocks, because entry g_poolCount is the start of the free
// room.
uint32_t g_poolBounds[kPoolMaxBlocks + 1];
int g_poolCount = 0;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. The sum wraps near 2^32, so the caller
// limits v first.
constexpr uint32_t AlignUp(uint32_t v) { return (v + (kPoolAlign - 1)) & ~(kPoolAlign - 1); }

// ---------------------------------------------------------------------------
// Allocation tracker.
constexpr size_t kMallocFileChars = 100;
constexpr size_t kDumpLineChars = 99;

struct MallocInfo {
    void* p;
    int line;
    char file[kMallocFileChars];  // not NUL-terminated for a name of 100 or more
};

// An array of g_mallocCapacity pointers, of which the first g_mallocCount are records in the order
// they were added.
MallocInfo** g_mallocList = nullptr;
size_t g_mallocCapacity = 0;
uint16_t g_mallocCount = 0;

// Frees the records and the list, not the allocations they describe. The fields are left as an
// empty list, so a second release does nothing and AddMallocInfo can start afresh.
void MallocListRelease() {
    for (uint16_t i = 0; i < g_mallocCount; ++i) delete g_mallocList[i];
    delete[] g_mallocList;
    g_mallocList = nullptr;
    g_mallocCapacity = 0;
    g_mallocCount = 0;
}

// Releases the tracker list at the module's end.
struct MallocListFinaliser {
    ~MallocListFinaliser() { MallocListRelease(); }
} g_mallocFinaliser;

// fc_printf's buffer.
constexpr size_t kPrintfBuf = 1000;
// One buffer for all fc_printf calls; a new call overwrites the text of the one before.
char g_printfBuf[kPrintfBuf];

}  // namespace

// ---------------------------------------------------------------------------
// Class-wide state and the instance (both constant-initialised, so they are
// ready before any static initialiser of the module runs).
bool LM_Phapi::m_initialized = false;
// Null until LMRegisterAPI gets a host, hence the checks before its uses.
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;
LM_Phapi::InitCallback LM_Phapi::m_initCallbacks[kMaxInitCallbacks] = {};
int LM_Phapi::m_numInitCallbacks = 0;
uint32_t LM_Phapi::m_lastClockUs = 0;
uint32_t LM_Phapi::m_clockOffsetMs = 0;

// constinit makes the compiler refuse a constructor that would need to run at start-up.
constinit LM_Phapi theLM_Phapi;

// Null is ignored and the earlier host kept. A later host replaces the pointer, but once
// initialised the register addresses are not fetched again.
void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
    if (api == nullptr) return;
    m_flashapi_p = api;
    if (!m_initialized) Initialize();
}

// Collects the register addresses, then finds the board type, then runs the callbacks. Without a
// host it does nothing, so it can be called early.
void LM_Phapi::Initialize() {
    FlashProgAPI* const api = m_flashapi_p;
    if (api == nullptr) return;

    const hw::BusAddr dutCtrl = api->RegisterAddrGet(kRegDutControl);
    m_dutControl = hw::Reg16(dutCtrl);
    m_modeReg = hw::Reg16(api->RegisterAddrGet(kRegMode));
    m_nandMode = hw::Reg16(api->RegisterAddrGet(kRegNandMode));
    m_fpgaVersion = hw::Reg32(api->RegisterAddrGet(kRegFpgaVersion));
    // The pin shares the upper 16 address bits of register 6: 0x12340018 gives 0x1234000C. A zero
    // address is passed on as zero; without the test it would turn into 0x000C.
    m_scopePin = hw::Reg16(dutCtrl != 0 ? ((dutCtrl & 0xFFFF0000u) | kScopePinOffset) : 0);
    m_singleSktBase = api->SingleSktBaseAddrGet();
    m_gangSktBase = api->GangSktBaseAddrGet();
    m_addrWindow2 = api->AddressWindowGet2();
    m_addrWindow3 = api->AddressWindowGet3();
    m_oscControl = hw::Reg32(api->RegisterAddrGet(kRegOscControl));
    m_oscFreq = hw::Reg32(api->RegisterAddrGet(kRegOscFreq));

    hw::IBus& bus = hw::Bus();
    // Chip select 3 is tested first and wins if both base registers match. The wait states found
    // are saved so that SetFPGAAccessWS(-1) can put them back.
    if ((bus.Read32(MemCtrl(kBR3)) & kBrBaseMask) == kFpgaChipBase) {
        m_boardType = kBoardFpgaOnCs3;
        m_savedWS = static_cast<int>((bus.Read32(MemCtrl(kOR3)) & kOrScyMask) >> kOrScyShift);
    } else if ((bus.Read32(MemCtrl(kBR0)) & kBrBaseMask) == kFpgaChipBase) {
        m_boardType = kBoardFpgaOnCs0;
        m_savedWS = static_cast<int>((bus.Read32(MemCtrl(kOR0)) & kOrScyMask) >> kOrScyShift);
    } else {
        m_boardType = kBoardUnknown;
        Raise(kErrBoardUndetermined, "unable to determine Controller Board type");
        return;  // the object stays uninitialised
    }

    uint32_t dbg = 0;
    // When the host has no such value, m_debugToEvtLog keeps its setting.
    if (api->SFValueGet("Debug Messages in Eventlog", &dbg)) m_debugToEvtLog = (dbg != 0);

    SocketFailStatusClear();
    // Must be set before the callbacks run: one that calls a function without object passes
    // EnsureInitialized, which would otherwise enter Initialize again.
    m_initialized = true;

    // The count is taken once, so a callback registered by another callback is stored but not run
    // in this pass.
    const int n = m_numInitCallbacks;
    for (int i = 0; i < n; ++i) {
        dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
        m_initCallbacks[i]();
    }
}

// Accepts 0 .. 15, the range of the four-bit field, or -1 for the value saved by Initialize.
// Nothing is written when the board is unknown or the value is out of range.
void LM_Phapi::SetFPGAAccessWS(int ws) {
    if (m_boardType == kBoardUnknown) {
        Raise(kErrBoardUnknownWS, "unknown Controller Board type");
        return;
    }
    int value = ws;
    if (ws == -1) {
        value = m_savedWS;
        if (value < 0 || value > 15) {
            Raise(kErrSavedWSRange, nullptr);
            return;
        }
    } else if (ws < 0 || ws > 15) {
        Raise(kErrWSRange, nullptr);
        return;
    }

    hw::IBus& bus = hw::Bus();
    const hw::BusAddr orAddr = MemCtrl(m_boardType == kBoardFpgaOnCs3 ? kOR3 : kOR0);
    const uint32_t orVal = bus.Read32(orAddr);
    // Replaces bits 4-7 and keeps the rest: 0xFFF00954 with 3 wait states becomes 0xFFF00934.
    bus.Write32(orAddr, (orVal & ~kOrScyMask) | (static_cast<uint32_t>(value) << kOrScyShift));

    if (m_boardType == kBoardFpgaOnCs3) {
        // Read back after the write, so that clearing the patch bit keeps the new wait states. On
        // a chip select 0 board the bit is left as it is.
        const uint32_t or3 = bus.Read32(orAddr);
        if ((or3 & kOr3PatchBit) != 0) {
            dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
            bus.Write32(orAddr, or3 & ~kOr3PatchBit);
        }
    }
}

// Moves bits 12-15 down to bits 0-3: 0xA000 gives 0xA. A result of 0 can also mean that the
// register is missing.
uint16_t LM_Phapi::ActiveDUTMaskGet() {
    if (!m_dutControl.Valid()) return 0;
    return static_cast<uint16_t>((m_dutControl.Read() & kDutActiveMask) >> kDutActiveShift);
}

// Sockets count in the opposite direction to DUTs: DUT mask 0x1 is socket mask 0x8.
uint16_t LM_Phapi::ActiveSocketMaskGet() { return Reverse4(ActiveDUTMaskGet()); }

// Gives the read DUT as 1 .. 4, with 0 meaning the registers are missing. The return value tells
// whether single-socket mode is on; n is filled in from the register in gang mode too.
bool LM_Phapi::ActiveReadDUTGet(uint16_t& n) {
    if (!m_dutControl.Valid() || !m_modeReg.Valid()) {
        n = 0;
        return false;
    }
    n = static_cast<uint16_t>(((m_dutControl.Read() & kDutReadMask) >> kDutReadShift) + 1);
    return (m_modeReg.Read() & kModeSingleSkt) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(uint16_t& n) {
    uint16_t dut = 0;
    const bool single = ActiveReadDUTGet(dut);
    // Mirrors 1 .. 4 to 4 .. 1. Zero is kept apart, as 5 - 0 would name a socket that does not
    // exist.
    n = dut == 0 ? 0 : static_cast<uint16_t>(5 - dut);
    return single;
}

// Bit i of dutMask activates DUT i; 0x5 sets register bits 12 and 14, and 0 switches all four off.
// The read index in bits 8-9 is left unchanged.
void LM_Phapi::SetGangSktMode(uint16_t dutMask) {
    if (dutMask > 15) {
        Raise(kErrGangSktRange, nullptr);
        return;
    }
    if (!m_dutControl.Valid() || !m_modeReg.Valid()) return;
    m_modeReg.ClearBits(kModeSingleSkt);
    const uint16_t keep = static_cast<uint16_t>(m_dutControl.Read() & ~kDutActiveMask);
    m_dutControl.Write(static_cast<uint16_t>(keep | (dutMask << kDutActiveShift)));
}

// DUTs count from 1 here, and 0 selects none.
void LM_Phapi::SetSingleSktMode(uint16_t dut) {
    if (dut > 4) {
        Raise(kErrSingleSktRange, nullptr);
        return;
    }
    if (!m_dutControl.Valid() || !m_modeReg.Valid()) return;
    m_modeReg.SetBits(kModeSingleSkt);
    uint16_t v = static_cast<uint16_t>(m_dutControl.Read() & kDutKeepSingle);
    if (dut >= 1) {
        const unsigned idx = dut - 1u;
        // Sets the read index and the matching active bit together: dut 3 gives idx 2, so 0x0200 |
        // 0x4000 = 0x4200.
        v = static_cast<uint16_t>(v | (idx << kDutReadShift) | (1u << (kDutActiveShift + idx)));
    }
    m_dutControl.Write(v);
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    if (m_nandMode.Valid()) m_nandMode.Assign(kNandLegacy, on);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
    if (m_dutControl.Valid()) m_dutControl.Assign(kDutByteSwap, on);
}

// The register bit has the opposite sense when byte swap is off: f = true then clears it. The swap
// bit is read at this moment, so call EnableHWByteSwap first; changing it later does not adjust
// the shift.
void LM_Phapi::EnableAddressShift(bool f) {
    if (!m_dutControl.Valid() || !m_nandMode.Valid()) return;
    const bool swap = (m_dutControl.Read() & kDutByteSwap) != 0;
    m_nandMode.Assign(kNandAddrShift, swap ? f : !f);
}

// Mode 0 sets the plain shift bit, mode 1 the 32-bit one, and another value clears both. Both bits
// are cleared first, so the single write leaves at most one of them set.
void LM_Phapi::Set32BitAddressShift(int mode) {
    if (!m_nandMode.Valid()) return;
    uint16_t v = static_cast<uint16_t>(m_nandMode.Read() & ~(kNandAddrShift | kNandAddrShift32));
    if (mode == 1) v = static_cast<uint16_t>(v | kNandAddrShift32);
    if (mode == 0) v = static_cast<uint16_t>(v | kNandAddrShift);
    m_nandMode.Write(v);
}

void LM_Phapi::SetGNGWSBit(bool on) {
    if (m_modeReg.Valid()) m_modeReg.Assign(kModeGngWS, on);
}

// Switching on releases the oscillator, sets its frequency and then sets the mode bit; switching
// off clears the mode bit before disabling the oscillator. The frequency is ignored when switching
// off.
void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
    if (!m_oscControl.Valid() || !m_oscFreq.Valid() || !m_modeReg.Valid()) return;
    if (on) {
        m_oscControl.ClearBits(kOscDisabled);
        const uint32_t code = static_cast<uint32_t>(freq) & 0xFFu;
        // Puts the code into bits 16-23 and keeps the others: code 0x12 adds 0x00120000.
        m_oscFreq.Write((m_oscFreq.Read() & ~kOscFreqMask) | (code << kOscFreqShift));
        m_modeReg.SetBits(kModeOscOn);
    } else {
        m_modeReg.ClearBits(kModeOscOn);
        m_oscControl.SetBits(kOscDisabled);
    }
}

void LM_Phapi::ScopePinSet(bool on) {
    if (m_scopePin.Valid()) m_scopePin.Assign(kScopePinBit, on);
}

uint16_t LM_Phapi::FPGAVerGet() {
    if (!m_fpgaVersion.Valid()) return 0;
    return static_cast<uint16_t>(m_fpgaVersion.Read() & 0xFFFFu);
}

// The debug line is written when there is no host or its ExceptionThrow returns. If the host
// leaves by an exception, nothing after that call runs, so callers must be ready for both
// outcomes.
void LM_Phapi::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionThrow(code, line, file, text);
    // A null string must not reach %s, so a missing file name prints as empty.
    const char* const f = file != nullptr ? file : "";
    if (text != nullptr)
        dbgprintf("Error at %s line %d: %s\n", f, static_cast<int>(line), text);
    else
        dbgprintf("Error at %s line %d\n", f, static_cast<int>(line));
}

void LM_Phapi::ExceptionThrowNoReturn(uint32_t code, uint16_t line, const char* file, const char* text) {
    ExceptionThrow(code, line, file, text);
    std::abort();  // no host: nothing can end the operation for the caller
}

// Bit i of dutMask overwrites entry i, replacing an earlier failure; entries whose bit is clear
// keep theirs.
void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint64_t value) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if ((dutMask & (1u << i)) != 0) {
            m_sktFailStatus[i].op = op;
            m_sktFailStatus[i].value = value;
        }
    }
}

void LM_Phapi::SocketFailStatusGet(int index, AlgorithmTypes::DEV_OP_E& op, uint64_t& value) {
    if (index < 0 || index >= MAX_SOCKET_NUM) {
        // The outputs are filled before the raise, so a caller has defined values if the raise
        // returns.
        op = AlgorithmTypes::DEV_OP_NONE;
        value = 0;
        if (index < 0)
            Raise(kErrDutNegative, "assert failed: nDUT>=0");
        else
            Raise(kErrDutTooLarge, "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = m_sktFailStatus[index].op;
    value = m_sktFailStatus[index].value;
}

void LM_Phapi::SocketFailStatusClear() {
    for (SocketFailStatus& s : m_sktFailStatus) {
        s.op = AlgorithmTypes::DEV_OP_NONE;
        s.value = 0;
    }
}

// Callbacks run in the order of registration, and one registered twice runs twice. Registering
// does not itself run the callback, even when the object is already initialised.
void LM_Phapi::InitCallbackSet(InitCallback cb) {
    if (cb == nullptr) return;
    if (m_numInitCallbacks >= kMaxInitCallbacks) {
        dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    m_initCallbacks[m_numInitCallbacks++] = cb;
}

// Extends the wrapping microsecond counter. A reading lower than the last one counts as one wrap,
// so calls must come at least once per 2^32 us, about 71 minutes. After 4294967000, a reading of
// 5000 adds 4294967 and returns 5 + 4294967 = 4294972.
uint32_t LM_Phapi::ClockMS() {
    const uint32_t us = ose::clock_us();
    if (us < m_lastClockUs) m_clockOffsetMs += kClockWrapMs;
    m_lastClockUs = us;
    return us / 1000u + m_clockOffsetMs;
}

// ---------------------------------------------------------------------------
// Aligned buffer pool.

void* LM_Phapi::AlignedBufGet(uint32_t size) {
    // Gives the first block offset 0; each later block starts at the bound left by the one before
    // it.
    if (g_poolCount == 0) g_poolBounds[0] = 0;  // the buffer itself is aligned
    if (g_poolCount >= kPoolMaxBlocks) {
        Raise(kErrTooManyBlocks, "too many elements allocated");
        return nullptr;
    }
    // A request for 0 bytes takes one, rounded up to 4, so that its block has an address of its
    // own.
    const uint32_t want = size == 0 ? 1u : size;
    const uint32_t start = g_poolBounds[g_poolCount];
    // Compared in room left, so that no sum can overflow.
    if (want > kPoolBytes - start || AlignUp(start + want) > kPoolBytes) {
        char text[48];
        std::snprintf(text, sizeof text, "unable to alloc %d bytes", static_cast<int>(want));
        Raise(kErrPoolExhausted, text);
        return nullptr;
    }
    ++g_poolCount;
    // The rounded end becomes the next block's start: 10 bytes at offset 0 set the bound to 12.
    g_poolBounds[g_poolCount] = AlignUp(start + want);
    return g_pool + start;
}

// The argument is ignored: the most recent block is released. Blocks must be given back in reverse
// order of AlignedBufGet, or the next request receives room that is still in use.
void LM_Phapi::AlignedBufFree(void* /*block*/) {
    if (g_poolCount <= 0) {
        dbgprintf("LM_Phapi::AlignedBufFree: no block allocated\n");
        return;
    }
    --g_poolCount;
}

// Returns the module to its state before any host was registered. Pool blocks and tracker records
// handed out earlier are no longer valid afterwards.
void LM_Phapi::ResetGlobalState() {
    std::memset(g_pool, 0, sizeof g_pool);
    std::memset(g_poolBounds, 0, sizeof g_poolBounds);
    g_poolCount = 0;
    MallocListRelease();
    std::memset(g_printfBuf, 0, sizeof g_printfBuf);

    // Assigning a fresh object resets the instance fields alone; static members are not part of
    // the assignment and are cleared one by one below.
    theLM_Phapi = LM_Phapi();
    m_initialized = false;
    m_flashapi_p = nullptr;
    m_BBMgr_p = nullptr;
    for (InitCallback& cb : m_initCallbacks) cb = nullptr;
    m_numInitCallbacks = 0;
    m_lastClockUs = 0;
    m_clockOffsetMs = 0;
}

// ---------------------------------------------------------------------------
// Functions without object.

uint16_t ActiveDUTMaskGet() {
    // A first call through here may run Initialize with its callbacks; if that fails, the missing
    // register makes the mask 0.
    EnsureInitialized();
    return theLM_Phapi.ActiveDUTMaskGet();
}

uint16_t ActiveSocketMaskGet() {
    EnsureInitialized();
    return theLM_Phapi.ActiveSocketMaskGet();
}

void ScopePinSet(bool on) {
    EnsureInitialized();
    theLM_Phapi.ScopePinSet(on);
}

hw::BusAddr SingleSktBaseAddrGet() {
    EnsureInitialized();
    return theLM_Phapi.SingleSktBaseAddrGet();
}

hw::BusAddr GangSktBaseAddrGet() {
    EnsureInitialized();
    return theLM_Phapi.GangSktBaseAddrGet();
}

int SysEvtChk() {
    EnsureInitialized();
    FlashProgAPI* const api = LM_Phapi::m_flashapi_p;
    // Answers 0 when no host is registered.
    return api != nullptr ? api->SysEvtChk() : 0;
}

void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* text) {
    EnsureInitialized();
    LM_Phapi::ExceptionThrow(code, line, file, text);
}

// Sends the text line by line, cutting long lines into pieces of at most 85 characters. "ab\n\ncd"
// is posted as "ab" and "cd"; empty lines are not posted.
void Post2EvtLog(const char* text) {
    EnsureInitialized();
    FlashProgAPI* const api = LM_Phapi::m_flashapi_p;
    if (api == nullptr || text == nullptr) return;

    // A private copy, since line breaks are overwritten with NUL below and the caller's text is
    // const.
    std::string copy(text);
    size_t pos = 0;
    const size_t len = copy.size();
    for (;;) {
        size_t end = copy.find('\n', pos);
        // A '\r' is searched for when no '\n' is left in the rest of the text.
        if (end == std::string::npos) end = copy.find('\r', pos);
        const bool found = end != std::string::npos;
        if (!found) end = len;
        size_t next = end;
        if (found) {
            while (next < len && (copy[next] == '\n' || copy[next] == '\r')) copy[next++] = '\0';
        }
        size_t lineStart = pos;
        size_t lineLen = end - pos;
        // A line of 200 characters goes out as 85, 85 and 30; one of exactly 85 skips the loop and
        // is posted whole below.
        while (lineLen > kEvtLogLine) {
            // Copied out because the text has no NUL at the cut.
            const std::string part = copy.substr(lineStart, kEvtLogLine);
            api->Post2EvtLog(part.c_str());
            lineStart += kEvtLogLine;
            lineLen -= kEvtLogLine;
        }
        if (lineLen > 0) api->Post2EvtLog(copy.c_str() + lineStart);  // NUL at end
        // Text that ends in a line break takes one more pass, with length 0, and stops here
        // without posting.
        if (!found) break;
        pos = next;
    }
}

// Returns the length of the full text, as vsnprintf does, even when the buffer held less of it.
int fc_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(g_printfBuf, kPrintfBuf, format, ap);
    va_end(ap);
    if (n < 0) return n;
    if (LM_Phapi::m_initialized && theLM_Phapi.m_debugToEvtLog) {
        Post2EvtLog(g_printfBuf);
    } else {
        // Cuts the length to what is in the buffer: for n = 1200, 999 characters are written, the
        // last byte being the NUL.
        const size_t held = static_cast<size_t>(n) < kPrintfBuf ? static_cast<size_t>(n) : kPrintfBuf - 1;
        dbgwrite(g_printfBuf, static_cast<uint32_t>(held));
    }
    return n;
}

// ---------------------------------------------------------------------------
// Allocation tracker.

void AddMallocInfo(void* p, int line, const char* file) {
    // The count is 16 bits wide; one more record would wrap it to 0.
    if (g_mallocCount == UINT16_MAX) {
        dbgprintf("AddMallocInfo: list full\n");
        return;
    }
    if (g_mallocCount == g_mallocCapacity) {
        // Grown in steps of doubling; never shrunk.
        size_t cap = g_mallocCapacity == 0 ? 8 : 2 * g_mallocCapacity;
        // Doubling 32768 gives 65536, one more than the counter can reach, so the last step stops
        // at 65535.
        if (cap > UINT16_MAX) cap = UINT16_MAX;
        MallocInfo** const list = new (std::nothrow) MallocInfo*[cap]();
        // On failure the old list stays in use and this record is dropped; nothing is raised.
        if (list == nullptr) return;
        for (size_t i = 0; i < g_mallocCount; ++i) list[i] = g_mallocList[i];
        delete[] g_mallocList;
        g_mallocList = list;
        g_mallocCapacity = cap;
    }
    MallocInfo* const rec = new (std::nothrow) MallocInfo;
    if (rec == nullptr) return;
    rec->p = p;
    rec->line = line;
    // The first 100 characters of the name; the rest of the field zeroed.
    const char* const src = file != nullptr ? file : "";
    size_t k = 0;
    for (; k < kMallocFileChars && src[k] != '\0'; ++k) rec->file[k] = src[k];
    for (; k < kMallocFileChars; ++k) rec->file[k] = '\0';
    // The count rises after the record is complete; the early returns above leave it unchanged.
    g_mallocList[g_mallocCount++] = rec;
}

// Removes the oldest record with this address. If the address was added twice the second stays,
// and an unknown address changes nothing.
void RemoveMallocInfo(void* p) {
    for (uint16_t i = 0; i < g_mallocCount; ++i) {
        if (g_mallocList[i]->p != p) continue;
        MallocInfo* const rec = g_mallocList[i];
        // Moves the later records down by one, so the list keeps its order and has no gaps.
        for (uint16_t j = i; j + 1 < g_mallocCount; ++j) g_mallocList[j] = g_mallocList[j + 1];
        g_mallocList[g_mallocCount - 1] = nullptr;
        --g_mallocCount;
        delete rec;
        return;
    }
}

uint16_t MallocInfoCount() { return g_mallocCount; }

void DumpMallocInfo() {
    dbgprintf("DumpMallocInfo:\n");
    for (uint16_t i = 0; i < g_mallocCount; ++i) {
        // The file field may lack a NUL, so the format below limits it to 100 characters by
        // precision.
        const MallocInfo& rec = *g_mallocList[i];
        // The address's low 32 bits: the whole address on the target.
        const uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec.p));
        char line[kDumpLineChars + 1];
        // A longer line is cut at 99 characters.
        const int n = std::snprintf(line, sizeof line, "MALLOC: p=0x%X, %.*s line %d\n",
                                    static_cast<unsigned>(addr), static_cast<int>(kMallocFileChars),
                                    rec.file, rec.line);
        if (n <= 0) continue;
        // snprintf returns the length before cutting, so it must be limited: a 130-character line
        // is written as 99.
        const size_t len = static_cast<size_t>(n) < kDumpLineChars ? static_cast<size_t>(n) : kDumpLineChars;
        dbgwrite(line, static_cast<uint32_t>(len));
    }
}
