// NANDHardwareAPI: the controller's page state machine and the TVX
// mass-storage block.
//
// The state machine programs or verifies one page on every active socket by
// itself: the processor puts the address words into the NAND address buffer
// and the page into one half of the block RAM, starts the machine and
// collects the per-DUT result later, filling the other half meanwhile. On the
// TVX controller the mass-storage block streams the image from the host into
// the page RAM and the machine takes the pages from there.
//
// Checks beyond what the registers themselves guard against:
//  - CopyData2BRAM refuses a page larger than its half (it would overwrite
//    the half being programmed);
//  - with interleaved verify the program result carries the compare result
//    (else a read-back mismatch would pass);
//  - timeout results only name active DUTs;
//  - GetBitErrStatus computes sector indexes in bytes and drops records
//    whose sector falls outside the caller's table;
//  - the mass-storage page counts are limited to 1..64 (bits 24-29).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

namespace err = NandApiErrors;

// Control and status register.
constexpr uint32_t kSmBusy = 1u << 0;
constexpr uint32_t kSmUnfinished = 0xFF;       // bits 0-7
constexpr uint32_t kSmDutTimeouts = 0xF0;      // bits 4-7
constexpr uint32_t kSmStartProgram = 0x100;
constexpr uint32_t kSmStartVerifyFirst = 0x200;
constexpr uint32_t kSmStartVerifySecond = 0x400;
constexpr uint32_t kSmReset = 1u << 16;
constexpr uint32_t kSmTvxInputSel = 1u << 17;
// Configuration register.
constexpr uint32_t kCfgAddrBytes = 0x7;
constexpr uint32_t kCfgTwoByteRead = 0x10;
constexpr uint32_t kCfgInterleaved = 0x20;
constexpr uint32_t kCfgWidth8 = 0x300;
constexpr uint32_t kCfgWidth16 = 0x400;
constexpr int kCfgWaitShift = 12;
constexpr uint32_t kCfgWaitMask = 0x7000;
// Start address and count.
constexpr uint32_t kStartCountMask = 0xFFFF;
constexpr uint32_t kStartSecondHalf = 0x20000000;
constexpr int kStartAddrShift = 16;
// Ping-pong start (start-address units) and TVX half (bus units).
constexpr uint32_t kPingPong8Rev4 = 0x4000, kPingPong8 = 0x1000;
// With a 16-bit bus 0x800 units are 0x1000 bytes, the same boundary that kPingPong8 gives on an
// 8-bit bus and that kSmallHalfBytes gives CopyData2BRAM, so the copied half and the started half
// agree.
constexpr uint32_t kPingPong16Rev4 = 0x1000, kPingPong16 = 0x800;
// Both values name byte offset 0x2400: 0x2400 units of one byte, or 0x1200 units of two.
constexpr uint32_t kTvxHalf8 = 0x2400, kTvxHalf16 = 0x1200;
constexpr uint8_t kRevSecondBram = 4;
constexpr uint8_t kRevBusyWait = 6;
constexpr uint32_t kBusyWaitClocksPerUs = 48;
// Halves of the page BRAM below revision 4.
constexpr uint32_t kSmallHalfBytes = 0x1000;
// Mass-storage control and status.
constexpr uint32_t kMsBusy = 0x400;
constexpr uint32_t kMsError800 = 0x800;
constexpr uint32_t kMsError1000 = 0x1000;
constexpr uint32_t kMsError2000 = 0x2000;
constexpr uint32_t kMsBuffer = 0x4000;
constexpr uint32_t kMsStrobe = 0x20000;
constexpr uint32_t kMsWrapMode = 0x800000;
constexpr uint32_t kMsPagesMask = 0x3F000000;
constexpr int kMsPagesShift = 24;
constexpr uint32_t kMsBramMuxMask = 0xC0000000;
constexpr uint32_t kMsBramMux2 = 0x80000000;
constexpr int kMsAddrBusyTries = 10;
constexpr int kMsAddrReadBacks = 10000;
// The low three bits of the address register are ignored when it is read back.
constexpr uint32_t kMsAddrNoise = 0x7;
// Bit-error records.
constexpr uint32_t kSector528 = 528;
constexpr uint32_t kSectorMain = 512;
constexpr uint32_t kSectorSpare = 16;
constexpr uint32_t kRecordNibbles = 4;

constexpr const char kAssertFalse[] = "assert failed: false";

uint8_t ActiveNibbleMask() { return static_cast<uint8_t>(ActiveDUTMaskGet() & 0xF); }

// Polls the control register until its low byte is 0; false when it did
// not get there within `polls` reads (status = the last value read).
bool WaitSmIdle(const hw::Reg32& control, uint32_t polls, uint32_t& status) {
    for (uint32_t i = 0; i < polls; ++i) {
        status = control.Read();
        // The low byte holds the DUT timeout bits as well as the busy bit, so a machine that has
        // stopped with a timeout still showing never counts as idle and uses up all the polls.
        if ((status & kSmUnfinished) == 0) return true;
    }
    return false;
}

// The result of a wait that ran out: 0xFF for a hung machine or an
// unexplained state, else the DUT timeout mask in both nibbles.
uint32_t TimeoutResult(uint32_t status, const char* who) {
    // Busy is tested first because a machine still running says nothing reliable about single
    // DUTs: status 0x21 gives 0xFF, not 0x22.
    if ((status & kSmBusy) != 0) {
        dbgprintf("%s: SM timeout\n", who);
        return 0xFF;
    }
    if ((status & kSmDutTimeouts) != 0) {
        // Status 0x20 gives 0x02 | 0x20 = 0x22, so the DUT of bit 1 is reported in both nibbles.
        const uint32_t r = ((status >> 4) & 0xF) | (status & kSmDutTimeouts);
        dbgprintf("%s: DUT timeout, mask 0x%X\n", who, static_cast<unsigned>(r & 0xF));
        return r;
    }
    dbgprintf("%s: unexpected failure \n", who);
    return 0xFF;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* p) {
    // The mask is cleared first, so a refused width leaves it at 0 and the machine's registers
    // unwritten.
    m_dataMask = 0;
    uint32_t v = p->NumAddrBytes & kCfgAddrBytes;
    if (p->TwoByteReadCmd) v |= kCfgTwoByteRead;
    const bool rev4 = m_revision >= kRevSecondBram;
    if (p->DataWidth == 8) {
        m_dataWidth = 8;
        m_dataMask = 0xFF;
        m_pingPongStart = rev4 ? kPingPong8Rev4 : kPingPong8;
        m_tvxHalf = kTvxHalf8;
        v |= kCfgWidth8;
    } else if (p->DataWidth == 16) {
        m_dataWidth = 16;
        m_dataMask = 0xFFFF;
        m_pingPongStart = rev4 ? kPingPong16Rev4 : kPingPong16;
        m_tvxHalf = kTvxHalf16;
        v |= kCfgWidth16;
    } else {
        RaiseMsg(err::kSmUnsupportedWidth, "unsupported data width");
        return;
    }
    // Three wait states give 0x3000. The mask keeps the low three bits of the setting, so a larger
    // value cannot spill into other configuration bits.
    v |= (static_cast<uint32_t>(p->WaitStates) << kCfgWaitShift) & kCfgWaitMask;
    // The whole register is written, which also clears the interleaved-verify bit;
    // SM_SetInterleavedVerify has to come after this call.
    m_smConfig.Write(v);
    m_pageBram.Write(0, 0);  // another bus value between the write and its read-back
    if (m_smConfig.Read() != v) {
        RaiseMsg(err::kSmConfigVerify, "SM_COUNT_REG verify fail");
        return;
    }
    const uint32_t count = p->PageSize & kStartCountMask;
    m_smStartAddr.Write(count);
    m_pageBram.Write(0, 0);
    if (m_smStartAddr.Read() != count) {
        RaiseMsg(err::kSmStartAddrVerify, "m_SM_START_ADDR_REG verify fail");
        return;
    }
    const uint32_t cnt = m_smStartAddr.Read();
    const uint32_t cfg = m_smConfig.Read();
    dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
              static_cast<int>(cnt & kStartCountMask), static_cast<int>(cfg & kCfgAddrBytes),
              static_cast<int>((cfg & kCfgTwoByteRead) != 0), static_cast<int>((cfg & kCfgWaitMask) >> kCfgWaitShift));

    // Only these controllers get the busy-wait register written. On the others a requested delay
    // is logged and otherwise has no effect, and set-up goes on.
    const bool busyWait = ((m_version == kFpgaAccel0 || m_version == kFpgaAccel1) && m_revision >= kRevBusyWait) ||
                          m_version == kFpgaAccelErrRec;
    if (busyWait) {
        // The register counts 48 MHz clocks: a delay of 50 microseconds is written as 2400.
        m_smBusyWait.Write(p->uSdelayBusyPoll * kBusyWaitClocksPerUs);
        dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(m_smBusyWait.Read()));
    } else if (p->uSdelayBusyPoll != 0) {
        dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  static_cast<int>(p->uSdelayBusyPoll));
    }
}

// All five address words are written on every call, whatever number of address bytes is
// configured, so the caller must supply five valid entries.
void NANDHardwareAPI::SM_SetNandAddr(const uint32_t addr[5], bool second) {
    const uint32_t first = second ? kNandAddrBufWords / 2 : 0;  // the second set sits 0x20 bytes further
    for (uint32_t k = 0; k < 5; ++k) m_nandAddrBuf.Write(first + k, addr[k]);
}

// This bit also decides how SM_ProgData_GetResult works: it reads it back from the register and,
// when set, merges the compare result into the program result.
void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) { m_smConfig.Assign(kCfgInterleaved, on); }

// Needs SM_InitNandParameters first, since the data mask written here comes from the configured
// bus width.
void NANDHardwareAPI::SM_SetSwitchMask(int bramMux, int inputSel) {
    m_switchMask[0].Write(m_dataMask);
    m_switchMask[1].Write(m_dataPinFlags);
    m_switchMask[2].Write(m_ctrlPinFlags);
    TVX_DataInputSel(inputSel);
    TVX_SetBRAM_Mux(bramMux);
}

// ---------------------------------------------------------------------------
// Page data and starts.

void NANDHardwareAPI::CopyData2BRAM(const uint8_t* data, bool second, uint32_t nBytes) {
    // There are three layouts: a TVX controller and one with a second BRAM use a separate RAM for
    // each half, while the others split one RAM, with the second half starting at word 0x400. The
    // size limit follows the layout.
    hw::Ram32 ram = second ? m_secondBram : m_pageBram;
    uint32_t first = 0;
    uint32_t halfBytes = 4 * kPageBramWords;
    if (IsTvxFpga()) {
        halfBytes = kTvxHalfBytes;
    } else if (!HasSecondBram()) {
        ram = m_pageBram;
        halfBytes = kSmallHalfBytes;
        first = second ? kSmallHalfBytes / 4 : 0;
    }
    if (nBytes > halfBytes) {
        RaiseMsg(err::kCopyData2BramOverflow, "CopyData2BRAM: page does not fit its BRAM half");
        return;
    }
    const uint32_t whole = nBytes / 4;
    // Bytes are packed with the first one highest, so 11 22 33 44 becomes 0x11223344 whatever the
    // processor's own byte order.
    for (uint32_t k = 0; k < whole; ++k) ram.Write(first + k, hw::load_be32(data + 4 * k));
    const uint32_t rest = nBytes % 4;
    if (rest != 0) {
        // The last word: the remaining bytes, erased bytes after them (the
        // machine's count ends before them).
        uint8_t tail[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        // With 2114 bytes, 528 whole words are copied above and this word holds bytes 2112 and
        // 2113 followed by FF FF. Copying just the rest also avoids reading past the caller's
        // data.
        std::memcpy(tail, data + 4 * whole, rest);
        ram.Write(first + whole, hw::load_be32(tail));
    }
}

uint32_t NANDHardwareAPI::SmStartValue(uint32_t count, bool second) const {
    uint32_t v = count & kStartCountMask;
    // The added fields do not overlap the count. For a count of 0x840 on an 8-bit bus from
    // revision 4 on, the second half gives 0x840 + 0x20000000 + 0x40000000 = 0x60000840.
    if (second) v += kStartSecondHalf + (m_pingPongStart << kStartAddrShift);
    return v;
}

void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t count, bool second) {
    // The start address and the RAM address must be in place before the start bit is set, because
    // the machine works from them once started.
    m_smStartAddr.Write(SmStartValue(count, second));
    if (IsTvxFpga()) m_tvxSmRamAddr.Write(second ? m_tvxHalf : 0);
    m_smControl.SetBits(kSmStartProgram);
}

// Only starts the compare. The return value is always 0 and carries no verdict;
// SM_VerData_GetResult collects that.
int NANDHardwareAPI::SM_DataCompareBuff8(uint32_t count, bool second, bool firstKind) {
    m_smStartAddr.Write(SmStartValue(count, second));
    if (IsTvxFpga()) m_tvxSmRamAddr.Write(second ? m_tvxHalf : 0);
    m_smControl.SetBits(firstKind ? kSmStartVerifyFirst : kSmStartVerifySecond);
    return 0;
}

// ---------------------------------------------------------------------------
// Results.

uint8_t NANDHardwareAPI::SM_ProgData_GetResult() {
    uint32_t status = 0;
    uint32_t result = 0;
    const bool interleaved = (m_smConfig.Read() & kCfgInterleaved) != 0;
    uint32_t compare = 0;
    if (!WaitSmIdle(m_smControl, kSmProgPolls, status)) {
        const uint8_t act = ActiveNibbleMask();
        // The active nibble is doubled to match the result's two nibbles. With DUTs 0 and 2 active
        // the mask is 0x55, so a hung machine's 0xFF is reported as 0x55.
        result = TimeoutResult(status, "ProgData_GetResult") & static_cast<uint32_t>(act | act << 4);
        // Read ahead of the reset below, which would clear the compare result.
        if (interleaved) compare = m_smCompQ.Read();
        m_smControl.SetBits(kSmReset);
        m_smControl.ClearBits(kSmReset);
    } else if (interleaved) {
        compare = m_smCompQ.Read();
    }
    // With interleaved verify a read-back mismatch fails the program.
    result |= compare;
    // The timeout part is already masked to eight bits, so only the compare register can push the
    // value past 0xFF.
    if (result > 0xFF) {
        dbgprintf("ProgData_GetResult: SM_COMP_Q_REG return 0x%X\n", static_cast<unsigned>(compare));
        RaiseMsg(err::kSmProgInvalidCompQ, "ProgData_GetResult: invalid SM_COMP_Q_REG");
    }
    return static_cast<uint8_t>(result);
}

// Works like SM_ProgData_GetResult, except that the compare register is always read, since it is
// the verdict of a verify. A timeout is merged with it, so mismatches found before the machine
// stopped are kept.
uint8_t NANDHardwareAPI::SM_VerData_GetResult() {
    uint32_t status = 0;
    uint32_t result = 0;
    uint32_t compare = 0;
    if (!WaitSmIdle(m_smControl, kSmVerPolls, status)) {
        const uint8_t act = ActiveNibbleMask();
        result = TimeoutResult(status, "VerData_GetResult") & static_cast<uint32_t>(act | act << 4);
        compare = m_smCompQ.Read();  // before the reset clears it
        result |= compare;
        m_smControl.SetBits(kSmReset);
        m_smControl.ClearBits(kSmReset);
    } else {
        compare = m_smCompQ.Read();
        result |= compare;
    }
    if (result > 0xFF) {
        dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", static_cast<unsigned>(compare));
        RaiseMsg(err::kSmVerInvalidCompQ, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return static_cast<uint8_t>(result);
}

uint32_t NANDHardwareAPI::GetBitErrStatus(uint8_t (*counts)[4], uint16_t boundary, uint32_t rows) {
    const uint32_t value = m_bitErrCounts.Read();
    // The raw counter value is returned on every path; the table is an extra that needs a record
    // RAM, a sector size, a table and at least one counted error.
    if (m_bitErrRecords.Base() == 0 || value == 0 || m_errBitsPerSector == 0 || counts == nullptr) return value;
    const uint8_t act = ActiveNibbleMask();
    // The register holds one error count per byte, one byte per DUT. Value 0x00020003 with DUTs 0
    // and 2 active gives a total of 5, and records are read until their nibbles add up to that.
    uint32_t total = 0;
    for (int i = 0; i < 4; ++i)
        if ((act & (1u << i)) != 0) total += (value >> (8 * i)) & 0xFF;
    if (total == 0) return value;
    dbgprintf("dwErrBRegValue = 0x%X\n", static_cast<unsigned>(value));
    const uint32_t unitBytes = m_dataWidth / 8u;
    uint32_t taken = 0;
    for (uint32_t k = 0; taken < total && k < kBitErrRecordWords; ++k) {
        const uint32_t rec = m_bitErrRecords.Read(k);
        dbgprintf("ErrBRecord = 0x%X\n", static_cast<unsigned>(rec));
        // The upper half of a record is a position in bus units. On a 16-bit bus 0x02100001 means
        // unit 528, byte 1056, which is sector 2 of 528-byte sectors, with one wrong bit on DUT 0.
        const uint32_t byte = (rec >> 16) * unitBytes;
        bool hasSector = true;
        uint32_t s = 0;
        if (m_sectorStruct == 0) {
            s = byte / kSector528;
        } else if (m_sectorStruct == 1) {
            // Main and spare bytes of one sector share a row. With a boundary of 2048, byte 1030
            // falls in sector 2, and byte 2070 is spare byte 22, which belongs to sector 1.
            s = byte < boundary ? byte / kSectorMain : (byte - boundary) / kSectorSpare;
        } else {
            hasSector = false;
        }
        const bool inTable = hasSector && s < rows;
        if (hasSector && !inTable)
            dbgprintf("GetBitErrStatus: record 0x%X falls in sector %u, outside the %u-row table: dropped\n",
                      static_cast<unsigned>(rec), static_cast<unsigned>(s), static_cast<unsigned>(rows));
        for (uint32_t i = 0; i < kRecordNibbles; ++i) {
            if ((act & (1u << i)) == 0) continue;
            const uint32_t n = (rec >> (4 * i)) & 0xF;
            if (n == 0) continue;
            // Counted even when the record has no row in the table; otherwise the total would not
            // be reached and the loop would read on into records that do not belong to this page.
            taken += n;
            // Counts are added to what the table already holds and stop at 255, so the caller
            // clears the table when it wants the figures of one page.
            if (inTable) counts[s][i] = static_cast<uint8_t>(std::min<uint32_t>(counts[s][i] + n, 0xFF));
        }
    }
    return value;
}

// ---------------------------------------------------------------------------
// Streaming.

void NANDHardwareAPI::TVX_StartOp(AlgorithmTypes::DEV_OP_E op, uint32_t count, uint32_t ramAddr, bool firstKind,
                                  bool setCounts, bool second) {
    // Checked before any register is written, so a running operation keeps its count and
    // addresses.
    if ((m_smControl.Read() & kSmBusy) != 0) {
        RaiseMsg(err::kTvxStartBusy, "TVX_StartOp: SM is busy!");
        return;
    }
    const bool wide = m_dataWidth == 16;
    if (setCounts) {
        // The machine counts bus units and the mass-storage block bytes: 1056 units on a 16-bit
        // bus are 2112 bytes.
        const uint32_t bytes = wide ? count * 2 : count;
        m_tvxMsCount1.Write(bytes);
        m_tvxMsCount2.Write(bytes);
    }
    // Unlike SmStartValue, no ping-pong offset is added for the second half; the place in the page
    // RAM comes from ramAddr alone.
    m_smStartAddr.Write((count & kStartCountMask) | (second ? kStartSecondHalf : 0));
    // The address wraps at the size of the page RAM, so a caller can pass one that keeps growing.
    // It is then halved on a 16-bit bus because the register counts bus units.
    uint32_t ram = ramAddr % kTvxPageRamSize;
    if (wide) ram /= 2;
    m_tvxSmRamAddr.Write(ram);
    switch (op) {
        case AlgorithmTypes::DEV_OP_PROGRAM: m_smControl.SetBits(kSmStartProgram); break;
        case AlgorithmTypes::DEV_OP_VERIFY:
        case AlgorithmTypes::DEV_OP_BLANKCHECK:
            m_smControl.SetBits(firstKind ? kSmStartVerifyFirst : kSmStartVerifySecond);
            break;
        // Any other operation leaves the registers set up but starts nothing.
        default: break;
    }
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    uint32_t v = 0;
    bool idle = false;
    for (uint32_t i = 0; i < kMsWaitPolls && !idle; ++i) {
        v = m_tvxMsControl.Read();
        idle = (v & kMsBusy) == 0;
    }
    if (!idle) {
        Raise(err::kMsWaitTimeout, nullptr);
        return;
    }
    // The error bits are taken from the read that first showed the block idle. If several are set,
    // only the first in this order is raised.
    if ((v & kMsError800) != 0) {
        Raise(err::kMsWaitError800, nullptr);
    } else if ((v & kMsError1000) != 0) {
        Raise(err::kMsWaitError1000, nullptr);
    } else if ((v & kMsError2000) != 0) {
        Raise(err::kMsWaitError2000, nullptr);
    }
}

void NANDHardwareAPI::TVX_MassStorageSetBRAMAddr(uint32_t byteAddr) {
    char text[32];
    if ((m_tvxMsControl.Read() & kMsBusy) != 0) {
        std::snprintf(text, sizeof text, "SM_BUSY\n");
        Raise(err::kMsAddrBusy, text);
        return;
    }
    // The register takes twice the byte address. Its low three bits are masked off in the
    // read-back below, so byteAddr must be a multiple of 4: address 6 would give 12, which reads
    // back as 8 and is raised as an error.
    const uint32_t reg = byteAddr * 2;
    m_tvxMsBramAddr.Write(reg);
    // This is a watch, not a wait: the block has to stay idle in every one of these reads after
    // the address was written, and one busy reading ends the call.
    for (int i = 0; i < kMsAddrBusyTries; ++i) {
        if ((m_tvxMsControl.Read() & kMsBusy) != 0) {
            std::snprintf(text, sizeof text, "SM_BUSY: i=%03d\n", i);
            Raise(err::kMsAddrBusyTry, text);
            return;
        }
    }
    for (int i = 0; i < kMsAddrReadBacks; ++i) {
        // Every read-back must match, so a single deviating read is an error even if the later
        // ones would be right.
        if ((m_tvxMsBramAddr.Read() & ~kMsAddrNoise) != reg) {
            std::snprintf(text, sizeof text, "i=%03d\n", i);
            Raise(err::kMsAddrReadBack, text);
            return;
        }
    }
}

// Reads the page RAM through the processor's window. Length and address must be multiples of 4
// because the copy goes word by word.
void NANDHardwareAPI::TVX_CopyBRAMBuffer(uint8_t* dst, uint32_t nBytes, uint32_t byteAddr, bool setCounts) {
    if (nBytes % 4 != 0) {
        RaiseMsg(err::kTvxCopyBytes, "assert failed: (nBytes%4)==0");
        return;
    }
    if (byteAddr % 4 != 0) {
        RaiseMsg(err::kTvxCopyAddr, "assert failed: (byte_addr%4)==0");
        return;
    }
    if (setCounts) {
        m_tvxMsCount1.Write(nBytes);
        m_tvxMsCount2.Write(nBytes);
    }
    for (uint32_t k = 0; k < nBytes / 4; ++k) {
        // Each word's offset wraps separately, so a copy that starts 4 bytes before the end of the
        // page RAM takes its second word from offset 0.
        const hw::Reg32 word(kTvxPageRamWindow + (byteAddr + 4 * k) % kTvxPageRamSize);
        hw::store_be32(dst + 4 * k, word.Read());
    }
}

void NANDHardwareAPI::SD_MassStorageLoad(int pages) {
    if (pages < 1 || pages > kMsMaxPages) {
        RaiseMsg(err::kMsLoadPages, "SD_MassStorageLoad: page count out of range");
        return;
    }
    uint32_t v = m_tvxMsControl.Read();
    if ((v & kMsBusy) != 0) {
        Raise(err::kMsLoadBusy, nullptr);
        return;
    }
    // The field holds the count less one, so 1 page is stored as 0 and 64 pages as 63, which just
    // fills the six bits. The other bits, the buffer choice among them, stay as they were.
    v = (v & ~kMsPagesMask) | (static_cast<uint32_t>(pages - 1) << kMsPagesShift);
    m_tvxMsControl.Write(v | kMsStrobe);
}

// The argument type picks the overload: a bool selects the buffer and an int gives a page count.
// This one keeps the page count already in the register, as set by SD_MassStorageSetNumPages.
void NANDHardwareAPI::SD_MassStorageLoad(bool buffer) {
    uint32_t v = m_tvxMsControl.Read();
    v = buffer ? (v | kMsBuffer) : (v & ~kMsBuffer);
    m_tvxMsControl.Write(v | kMsStrobe);
}

// Stores the count without the strobe, so no load is triggered here.
void NANDHardwareAPI::SD_MassStorageSetNumPages(int pages) {
    if (pages < 1 || pages > kMsMaxPages) {
        RaiseMsg(err::kMsSetPages, "SD_MassStorageSetNumPages: page count out of range");
        return;
    }
    const uint32_t v = m_tvxMsControl.Read() & ~kMsPagesMask;
    m_tvxMsControl.Write(v | (static_cast<uint32_t>(pages - 1) << kMsPagesShift));
}

void NANDHardwareAPI::TVX_SetBRAM_Mux(int mux) {
    uint32_t v = m_tvxMsControl.Read() & ~kMsBramMuxMask;
    if (mux == 2) v |= kMsBramMux2;
    m_tvxMsControl.Write(v);
    // Raised after the write: a value other than 0 or 2 has by now put the mux at 0.
    if (mux != 0 && mux != 2) RaiseMsg(err::kTvxBramMux, kAssertFalse);
}

void NANDHardwareAPI::TVX_MassStorageSetAddrWrapMode(int on) { m_tvxMsControl.Assign(kMsWrapMode, on != 0); }

// Returns the bit that SD_MassStorageLoad(bool) sets or clears, as 0 or 1.
uint8_t NANDHardwareAPI::TVX_MassStorageGetCurrentBRAMBuffer() {
    return (m_tvxMsControl.Read() & kMsBuffer) != 0 ? 1 : 0;
}

void NANDHardwareAPI::TVX_DataInputSel(int sel) {
    if (sel == 0) {
        m_smControl.ClearBits(kSmTvxInputSel);
    } else if (sel == 1) {
        m_smControl.SetBits(kSmTvxInputSel);
    } else {
        // Here a wrong value leaves the register untouched, unlike in TVX_SetBRAM_Mux.
        RaiseMsg(err::kTvxDataInputSel, kAssertFalse);
    }
}
