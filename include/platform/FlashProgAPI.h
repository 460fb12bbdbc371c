// The programmer host's API object, as the module sees it.
//
// The host hands the module a pointer to this object in signal 3. Each
// operation sits at a fixed entry of the host's method table; the entry
// number is given beside each declaration. The object belongs to the host.
// "ProgAPI" names the same object.
#pragma once

#include <cstdint>

#include "AlgorithmTypes.h"
#include "platform/Bus.h"

// The host's record of the part of the user's image that is in memory (the
// image window). The host fills one per window; the NAND algorithm builds its
// own for single pages.
struct ImagePageInfo {
    uint8_t* beg_data_p = nullptr;  // first byte of the window
    uint8_t* end_data_p = nullptr;  // last byte of the window (inclusive)
    uint32_t offset_lo = 0;         // image byte offset of the first byte, low 32 bits
    uint32_t first_blk = 0;         // first logical block of the window
    uint32_t num_blks = 0;          // blocks in the window
    uint8_t flag_a = 0;             // host flags: two bytes, two 16-bit values, a byte
    uint8_t flag_b = 0;
    uint16_t flag_c = 0;
    uint16_t flag_d = 0;
    uint8_t flag_e = 0;
    uint32_t offset_hi = 0;         // image byte offset of the first byte, high 32 bits
    uint32_t data_src = 0;          // data-source kind: 4 the host can stream, 1 own record
    uint32_t host_word = 0;         // not touched by the module
    uint32_t offset64_hi = 0;       // image byte offset once more, 64-bit (high, low)
    uint32_t offset64_lo = 0;

    static constexpr uint32_t kDataSrcOwn = 1;
    static constexpr uint32_t kDataSrcStream = 4;
};

// The streaming host's record of its stream.
struct TVXSeekRecord {
    uint32_t state = 0;
    uint32_t kind = 0;
};

class FlashProgAPI {
public:
    // The least length of the buffer SFByteArrayGet hands out.
    static constexpr uint32_t kByteArrayMinBytes = 512;

    // Entries 0-3, 7, 10, 11, 24, 25, 29, 38, 41, 42, 45-49, 51-53, 55-60,
    // 63, 65-70 and 72-87 are not used by the module.

    /*  4 */ virtual void SupplySet0(uint16_t level, int flag) = 0;
    /*  5 */ virtual void SupplySet1(uint16_t level, int flag) = 0;
    /*  6 */ virtual void SupplySet2(uint16_t level, int flag) = 0;
    /*  8 */ virtual void PinLevelSet(int pin, int level) = 0;
    /*  9 */ virtual int SysEvtChk() = 0;  // non-zero: abort
    /* 12 */ virtual void PinConfigure(int pin, int mode, int flag) = 0;
    /* 13 */ virtual void Delay(uint32_t amount) = 0;  // milliseconds
    /* 14 */ virtual void Wait(uint32_t amount) = 0;   // microseconds
    /* 15 */ virtual hw::BusAddr DeviceWindowGet() = 0;
    /* 16 */ virtual hw::BusAddr GangSktBaseAddrGet() = 0;
    /* 17 */ virtual hw::BusAddr AddressWindowGet2() = 0;
    /* 18 */ virtual hw::BusAddr AddressWindowGet3() = 0;
    // Item 18 is the user data image size as decimal text. Null when absent.
    /* 19 */ virtual const char* StringItemGet(int index) = 0;
    // Item 8: the spare-area definition; 0 when there is none.
    /* 20 */ virtual uint32_t SpareAreaGet(int item) = 0;
    /* 21 */ virtual hw::BusAddr SingleSktBaseAddrGet() = 0;
    /* 22 */ virtual void PinGroupSet(int group) = 0;
    // Returns 0 when the host does not go on with the failed sockets.
    /* 23 */ virtual int SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t socketMask,
                                             uint32_t value, uint32_t flag) = 0;
    // range: 0 erase, 1 program. True when the block is selected.
    /* 26 */ virtual bool SocketStateGet(int range, uint32_t block) = 0;
    /* 27 */ virtual void BlockRangeSet(int range, uint32_t block, int in) = 0;
    /* 28 */ virtual void PinDriverRestore(int mode) = 0;
    /* 30 */ virtual void* BufferAlloc(uint32_t size) = 0;
    /* 31 */ virtual void BufferFree(void* buffer) = 0;
    // True when the job has the setting as a number; on false *value is left
    // untouched. A setting the job gives as text or bytes is no number: the
    // answer is false, as for a setting the job does not have.
    /* 32 */ virtual bool SFValueGet(const char* name, uint32_t* value) = 0;
    // On true *data designates a host buffer, given back with BufferFree.
    // The host gives no length: the buffer holds the setting's bytes (a text
    // with its terminating 0), then at least one 0, and is at least
    // kByteArrayMinBytes long, zeros after the setting's bytes. A reader
    // scans for the end only within kByteArrayMinBytes, or copies at most
    // that many bytes. A setting the job gives as a number is no byte array
    // (false).
    /* 33 */ virtual bool SFByteArrayGet(const char* name, uint8_t** data) = 0;
    /* 34 */ virtual void Post2EvtLog(const char* line) = 0;  // at most 85 characters
    /* 35 */ virtual bool PinTest(int pin) = 0;
    /* 36 */ [[noreturn]] virtual void ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                                      const char* text) = 0;
    // state 1 on, 4 off; socket 1-4.
    /* 37 */ virtual void DutStateSet(int state, int socket) = 0;
    /* 39 */ virtual const uint32_t* CurrentOperationGet() = 0;
    // True when the socket (1-4) is populated and in use.
    /* 40 */ virtual bool BlockStateGet(uint16_t socket) = 0;
    // Stores the workspace's address in *ws and returns its size in bytes.
    /* 43 */ virtual uint32_t ImageWorkspaceGet(uint8_t** ws) = 0;
    // Copies len image bytes from offset to *dst; returns the bytes delivered.
    /* 44 */ virtual uint32_t ImageWorkspaceRead(uint32_t offset, uint8_t** dst, uint32_t len) = 0;
    /* 50 */ virtual void ReadModeSet(int mode) = 0;
    // Bus address of a host register by number; 0 for an unknown number.
    /* 54 */ virtual hw::BusAddr RegisterAddrGet(int reg) = 0;
    /* 61 */ virtual int SocketsUpdate(int phase) = 0;
    /* 62 */ virtual void SupplyEnable(int on, int flag) = 0;
    /* 64 */ virtual void BlockRangeCommit() = 0;
    /* 71 */ virtual int FillModeGet() = 0;
    // mode 1 asks the stream's state and position, 3 moves it (false: failure),
    // 2 reports the position reached.
    /* 88 */ virtual bool TVXSeekInfoGet(int mode, TVXSeekRecord* record, uint64_t* position,
                                         uint64_t* extra) = 0;

    // Names under which the schemes of the later families call entries 26 and 40.
    bool BlockSelectionGet(int range, uint32_t block) { return SocketStateGet(range, block); }
    bool SocketEnabledGet(uint16_t socket) { return BlockStateGet(socket); }

protected:
    ~FlashProgAPI() = default;
};

using ProgAPI = FlashProgAPI;
