// The module's process-wide service object between the device algorithm, the
// programmer host and the programmer hardware, with the aligned buffer pool
// from which the module's long-lived objects come and a small allocation
// tracker.
//
// One instance, theLM_Phapi. It keeps the host API for code that has no
// algorithm object at hand, takes the register addresses from the host once
// (Initialize), finds out which controller board it runs on and offers small
// services on top: socket masks and modes, FPGA access wait states, the
// oscillator and scope pin, a per-socket record of the last failure, errors and
// event-log lines through the host, initialise callbacks and a millisecond
// clock.
//
// Without a registered host nothing here touches the host: Initialize returns
// and leaves the object uninitialised, register getters give 0, register
// setters do nothing, fc_printf writes to the debug console and an error is
// printed on the debug console ("Error at %s line %d: %s\n") and returns to
// the caller, which then leaves the operation without effect.
//
// Socket and DUT numbering: DUT i (0-3) is bit i of a DUT mask; the operator's
// socket number is 4 - i, and a socket mask holds socket s in bit s - 1 (the
// DUT mask with its four bits in reverse order).
//
// No locks: the host's process and the module's process never use these
// services at the same time.
#pragma once

#include <cstdint>

#include "AlgorithmTypes.h"
#include "platform/Bus.h"
#include "platform/FlashProgAPI.h"

class BadBlockMgr;

constexpr int MAX_SOCKET_NUM = 4;

class LM_Phapi {
public:
    using InitCallback = void (*)();
    static constexpr int kMaxInitCallbacks = 10;

    // The last failure recorded for one socket index.
    struct SocketFailStatus {
        AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
        uint64_t value = 0;
    };

    // Saved wait states 8, everything else 0 / false.
    constexpr LM_Phapi() = default;

    // Stores the host API (a null api is ignored) and initialises the object
    // when that has not happened yet. A later call replaces the host API
    // without a new initialisation.
    void LMRegisterAPI(FlashProgAPI* api);

    // Takes the register addresses and socket windows from the host, detects
    // the controller board (error 37 when neither chip select 3 nor 0 maps the
    // FPGA), reads "Debug Messages in Eventlog", clears the fail records, marks
    // the object initialised and runs the registered callbacks once. Without a
    // host it returns at once.
    void Initialize();

    // Sets the cycle-length field of the FPGA chip select's option register:
    // ws 0-15, or -1 for the value found at initialisation.
    void SetFPGAAccessWS(int ws);

    uint16_t ActiveDUTMaskGet();     // bit i = DUT i
    uint16_t ActiveSocketMaskGet();  // bit s - 1 = socket s (DUT 0 in bit 3)
    // n = read DUT (1-based); true in single-socket mode.
    bool ActiveReadDUTGet(uint16_t& n);
    // n = socket number of the read DUT; true in single-socket mode.
    bool ActiveReadSocketGet(uint16_t& n);
    void SetGangSktMode(uint16_t dutMask);  // mask 0-15 (error 39 above)
    void SetSingleSktMode(uint16_t dut);    // DUT 1-4, 0 for none (error 39 above 4)
    void SetNandLegacyMode(bool on);
    void EnableHWByteSwap(bool on);
    // Address shift on when f, taking the hardware byte swap into account.
    void EnableAddressShift(bool f);
    // 1: 32-bit address shift, 0: plain address shift, other: neither.
    void Set32BitAddressShift(int mode);
    void SetGNGWSBit(bool on);
    // The frequency code is taken to 8 bits.
    void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
    void ScopePinSet(bool on);
    uint16_t FPGAVerGet();
    hw::BusAddr SingleSktBaseAddrGet() const { return m_singleSktBase; }
    hw::BusAddr GangSktBaseAddrGet() const { return m_gangSktBase; }

    // Raises an error through the host, which does not return. Without a host
    // it prints "Error at %s line %d: %s\n" (or "Error at %s line %d\n" for a
    // null text) on the debug console and returns: every caller leaves the
    // operation after it.
    static void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text);
    // ExceptionThrow for callers that cannot go on: without a host it prints
    // as ExceptionThrow does and then ends the process (Errors.h).
    [[noreturn]] static void ExceptionThrowNoReturn(uint32_t code, uint16_t line, const char* file,
                                                    const char* text);

    // Records op and value for each socket index whose bit (0-3) is set.
    void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint64_t value);
    // The record of one socket index 0-3 (error 32 otherwise; without a host
    // the outputs then say "no failure").
    void SocketFailStatusGet(int index, AlgorithmTypes::DEV_OP_E& op, uint64_t& value);
    void SocketFailStatusClear();  // every record to op 23, value 0

    // Adds a callback for the end of Initialize (at most 10; a null one is
    // ignored). Callbacks added after the initialisation are never run.
    static void InitCallbackSet(InitCallback cb);

    // Milliseconds from the kernel's microsecond clock, counting on across its
    // wrap (as long as it is read at least once per wrap period).
    static uint32_t ClockMS();

    // The aligned buffer pool: up to 13 live blocks, 4-byte aligned, released
    // last in, first out. Size 0 counts as 1. When the pool is full or too
    // small, error 31; without a host the result is then null.
    static void* AlignedBufGet(uint32_t size);
    // Releases the most recently obtained live block (the pointer is not
    // looked at). With no live block it prints a debug line and does nothing.
    static void AlignedBufFree(void* block);

    // Reset of the module's process-wide state, for tests and the job runner:
    // empties the pool and the allocation tracker, rebuilds theLM_Phapi and
    // clears every class-wide field (host API, scheme, callbacks, clock).
    static void ResetGlobalState();

    // Class-wide state.
    static bool m_initialized;
    static FlashProgAPI* m_flashapi_p;
    static BadBlockMgr* m_BBMgr_p;  // set by the current bad-block scheme
    static InitCallback m_initCallbacks[kMaxInitCallbacks];
    static int m_numInitCallbacks;
    static uint32_t m_lastClockUs;     // last microsecond clock value read
    static uint32_t m_clockOffsetMs;   // accumulated wrap offset

    // Board type values.
    static constexpr int kBoardUnknown = 0;
    static constexpr int kBoardFpgaOnCs3 = 1;
    static constexpr int kBoardFpgaOnCs0 = 2;

    // Fields, in this order.
    int m_savedWS = 8;                // FPGA chip select's cycle length as found
    int m_boardType = kBoardUnknown;
    hw::Reg16 m_dutControl;           // host register 6
    hw::Reg16 m_modeReg;              // host register 5
    hw::Reg32 m_oscControl;           // host register 8
    hw::Reg32 m_oscFreq;              // host register 21
    hw::Reg16 m_nandMode;             // host register 26
    hw::Reg32 m_fpgaVersion;          // host register 12
    hw::Reg16 m_scopePin;             // register 6's page, offset 0x000C
    hw::BusAddr m_singleSktBase = 0;
    hw::BusAddr m_gangSktBase = 0;
    hw::BusAddr m_addrWindow2 = 0;
    hw::BusAddr m_addrWindow3 = 0;
    bool m_debugToEvtLog = false;     // "Debug Messages in Eventlog"
    SocketFailStatus m_sktFailStatus[MAX_SOCKET_NUM] = {};
};

extern LM_Phapi theLM_Phapi;

// Functions without object: each first initialises theLM_Phapi when that has
// not happened yet.
uint16_t ActiveDUTMaskGet();
uint16_t ActiveSocketMaskGet();
void ScopePinSet(bool on);
hw::BusAddr SingleSktBaseAddrGet();
hw::BusAddr GangSktBaseAddrGet();
int SysEvtChk();  // the host's answer; 0 without a host
// Raises the error through the host (does not return then); without a host
// prints it like LM_Phapi::ExceptionThrow and returns.
void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* text);
// Sends a text to the host's event log in lines of at most 85 characters.
void Post2EvtLog(const char* text);
// Formats at most 999 characters; to the event log when the object is
// initialised and "Debug Messages in Eventlog" is set, else to the debug
// console. Returns the formatted length (as vsnprintf gives it).
int fc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The allocation tracker: a list of (pointer, source file, line) records,
// at most 65535 (a further entry is refused with a debug line). Only the first
// 100 characters of a file name are kept.
void AddMallocInfo(void* p, int line, const char* file);
void RemoveMallocInfo(void* p);  // the first record with p; nothing when none
// "DumpMallocInfo:" and one line per record, "MALLOC: p=0x%X, %s line %d",
// each cut at 99 characters. p shows the low 32 bits of the address (the
// whole address on the target).
void DumpMallocInfo();
uint16_t MallocInfoCount();  // records in the list
