// StdNand: the command layer. Block and die translation, the DUT states,
// address cycles, reset, the busy wait and the failure report. Every bus
// cycle goes through the controller driver.
#include <cstdint>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "StdNandLocal.h"
#include "platform/Cpu.h"

namespace {

constexpr uint16_t kCmdRead = 0x00;
constexpr uint16_t kCmdProgram = 0x80;
constexpr uint16_t kCmdReadConfirm = 0x30;
constexpr uint16_t kCmdStatus = 0x70;
constexpr uint16_t kCmdReset = 0xFF;

constexpr uint32_t kBusyPollSpin = 10;
constexpr int kMaxAddrCycles = 5;

}  // namespace

// ---------------------------------------------------------------------------
// Chip enable.

void StdNand::CeSet(bool high) {
    m_nandapi_p->PinSet(m_CurCePin, high ? PIN_LEVEL_HIGH : PIN_LEVEL_LOW);
}

void StdNand::CePulse() {
    CeSet(true);
    CeSet(false);
}

// ---------------------------------------------------------------------------
// Translation and dies.

int StdNand::BlockNumTranslate(uint32_t b, uint32_t phys[kDuts], uint32_t dev[kDuts], uint32_t die[kDuts]) {
    bool schemeBlock = false;
    if (phys != nullptr && m_bb_mgr_p != nullptr)
        schemeBlock = b < m_bb_mgr_p->NumBlocksProgGet() || b < m_bb_mgr_p->NumBlocksReadGet();
    uint32_t work[kDuts];
    for (int s = 0; s < kDuts; ++s) {
        work[s] = (phys == nullptr || schemeBlock) ? b : phys[s];
        dev[s] = work[s];
        if (die != nullptr) die[s] = 0;
    }
    if (phys != nullptr && schemeBlock) m_bb_mgr_p->BlockNumTranslate(b, work);
    const bool subtract = m_devparms_p != nullptr && (m_devparms_p->flags3 & DEVFLAG3_SUBTRACT_STARTBLK) != 0;
    for (int s = 0; s < kDuts; ++s) {
        if (phys != nullptr) phys[s] = work[s];
        dev[s] = work[s];
        for (uint32_t d = 0; d < m_DieCount && m_dieInfo_p != nullptr; ++d) {
            if (work[s] >= m_dieInfo_p[d].firstBlock && work[s] <= m_dieInfo_p[d].lastBlock) {
                if (die != nullptr) die[s] = d;
                if (subtract) dev[s] = work[s] - m_dieInfo_p[d].firstBlock;
                break;
            }
        }
    }
    return 1;
}

int StdNand::CheckDieExist(uint32_t die, const uint32_t dieIndex[kDuts]) {
    if (m_DieCount <= 1 || dieIndex == nullptr) return 1;
    for (int s = 0; s < kDuts; ++s)
        if (dieIndex[s] == die) return 1;
    return 0;
}

int StdNand::SwitchToDie(uint32_t die, const uint32_t dieIndex[kDuts]) {
    if (m_DieCount <= 1 || m_dieInfo_p == nullptr || die >= m_DieCount) return 1;
    CeSet(true);
    uint16_t mask = kAllDuts;
    if (dieIndex != nullptr) {
        mask = 0;
        for (int s = 0; s < kDuts; ++s)
            if (dieIndex[s] == die) mask = static_cast<uint16_t>(mask | (1u << s));
    }
    if (!SetDutsState(mask)) return 0;
    m_CurCePin = m_dieInfo_p[die].cePin;
    CeSet(false);
    // The expected 2nd identification byte of the die is kept here; the
    // device tables the host sees stay as they are.
    m_CurId2 = static_cast<uint16_t>(m_dieInfo_p[die].id2);
    return 1;
}

// ---------------------------------------------------------------------------
// DUT states.

bool StdNand::SetDutsState(uint16_t mask) {
    if (m_devparms_p != nullptr && (m_devparms_p->flags2 & DEVFLAG2_FF_BEFORE_DUT_CHANGE) != 0)
        m_nandapi_p->GangWrite(0xFF);
    const uint16_t active = ActiveDuts();
    int on = 0;
    for (int i = 0; i < kDuts; ++i) {
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        const int socket = 4 - i;
        if ((mask & bit) == 0) {
            if ((active & bit) != 0) {
                m_flashapi_p->DutStateSet(4, socket);
                m_SwitchedOffDuts = static_cast<uint16_t>(m_SwitchedOffDuts | bit);
                if (m_bLegacyAdapter) CePulse();
            }
        } else if ((active & bit) != 0) {
            ++on;
        } else if ((m_SwitchedOffDuts & bit) != 0) {
            m_flashapi_p->DutStateSet(1, socket);
            m_SwitchedOffDuts = static_cast<uint16_t>(m_SwitchedOffDuts & ~bit);
            if (m_bLegacyAdapter) CeSet(false);
            ++on;
        }
    }
    return on > 0;
}

void StdNand::DisableAllDutsExcept(int dut, bool flags[kDuts]) {
    // Only DUTs that are active now: a DUT the host already dropped must not
    // be switched back on by EnableDutsExcept.
    const uint16_t active = ActiveDuts();
    for (int j = 0; j < kDuts; ++j) {
        flags[j] = false;
        if (j == dut || (active & (1u << j)) == 0) continue;
        const int socket = 4 - j;
        if (!m_flashapi_p->BlockStateGet(static_cast<uint16_t>(socket))) continue;
        m_flashapi_p->DutStateSet(4, socket);
        flags[j] = true;
    }
}

void StdNand::EnableDutsExcept(int dut, const bool flags[kDuts]) {
    for (int j = 0; j < kDuts; ++j)
        if (j != dut && flags[j]) m_flashapi_p->DutStateSet(1, 4 - j);
}

uint16_t StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uint8_t* const data[kDuts]) {
    if (mode == BadBlockMgr::DATA_MODE_SHARED) return data[0] != nullptr ? kAllDuts : 0;
    uint16_t present = 0;
    for (int i = 0; i < kDuts; ++i)
        if (data[i] != nullptr) present = static_cast<uint16_t>(present | (1u << i));
    if (present == 0xF) return kAllDuts;
    if (present == 0) return 0;
    const uint16_t active = ActiveDuts();
    const uint16_t m = static_cast<uint16_t>(active & present);
    return m == active ? kAllDuts : m;
}

StdNand::SchemePage StdNand::SchemePageGet(ImagePageInfo& info, uint32_t b, uint32_t p, const errs::Site& tooLong) {
    SchemePage page;
    page.words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
    if (page.words > m_PageWords) RaiseError(tooLong.code, tooLong.line, stdnand::kFile, "page word count exceeds the page");
    m_bb_mgr_p->PageDataGet(b, p, page.mode, page.data, info);
    page.duts = CheckDutlife(page.mode, page.data);
    return page;
}

// ---------------------------------------------------------------------------
// Address cycles.

void StdNand::AddressCycles(const uint32_t dev[kDuts], uint32_t page, uint32_t column, bool rowOnly, bool irqOff) {
    uint16_t cyc[kMaxAddrCycles][kDuts] = {};
    int n = 0;
    const int colCycles = m_AleStyle <= 1 ? 1 : 2;
    const int rowCycles = (m_AleStyle == 0 || m_AleStyle == 2 || m_AleStyle == 4) ? 2 : 3;
    if (m_AleStyle > kMaxAleStyle) return;
    if (!rowOnly) {
        for (int s = 0; s < kDuts; ++s) cyc[n][s] = static_cast<uint16_t>(column & 0xFF);
        ++n;
        if (colCycles == 2) {
            for (int s = 0; s < kDuts; ++s) cyc[n][s] = static_cast<uint16_t>((column >> 8) & 0xFF);
            ++n;
        }
    }
    for (int r = 0; r < rowCycles; ++r) {
        for (int s = 0; s < kDuts; ++s) {
            const uint32_t row = dev[s] * m_PagesPerBlock + page;
            cyc[n][s] = static_cast<uint16_t>((row >> (8 * r)) & 0xFF);
        }
        ++n;
    }
    for (int k = 0; k < n; ++k) {
        if (irqOff) {
            hw::IrqOffScope scope;
            m_nandapi_p->AddrWriteSet(cyc[k]);
        } else {
            m_nandapi_p->AddrWriteSet(cyc[k]);
        }
    }
}

int StdNand::BlkAddSet(uint16_t cmd, bool wait, uint32_t b, const uint32_t dev[kDuts], uint32_t page, int polls,
                       bool rowOnly) {
    const uint32_t addr = DeviceAddrCompute(b, page);
    if (BusyWait(polls, AlgorithmTypes::DEV_OP_READ, addr, true) != 0) return 1;
    if ((cmd == kCmdProgram && m_bResetBeforeProgram) ||
        ((cmd == kCmdRead || cmd == kCmdReadConfirm) && m_bResetBeforeRead)) {
        CePulse();
        m_nandapi_p->CommandCycle(kCmdReset);
        if (BusyWait(static_cast<int>(m_ResetTimeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) return 1;
    }
    if (m_AleStyle > kMaxAleStyle) return 0;  // refused at construction
    const uint32_t f1 = m_devparms_p->flags1;
    m_nandapi_p->CommandCycle(cmd);
    if ((f1 & DEVFLAG1_CE_PULSE_AFTER_CMD) != 0) CePulse();
    AddressCycles(dev, page, 0, rowOnly, (f1 & DEVFLAG1_ADDR_PER_DUT) != 0);
    if (!wait) return 0;
    if (BusyWait(polls, AlgorithmTypes::DEV_OP_READ, addr, true) != 0) return 1;
    m_nandapi_p->CommandCycle(cmd);  // out of the status mode of the wait
    return 0;
}

int StdNand::BlkAddSet(uint16_t cmd, bool wait, uint32_t b, uint32_t page, int polls, bool rowOnly) {
    uint32_t dev[kDuts];
    BlockNumTranslate(b, dev, nullptr);
    return BlkAddSet(cmd, wait, b, dev, page, polls, rowOnly);
}

void StdNand::GenerateDevAddr(const uint32_t dev[kDuts], uint32_t page, uint32_t out[5]) {
    if (m_AleStyle > kMaxAleStyle) return;
    const int first = m_AleStyle <= 1 ? 1 : 2;  // after the column cycles
    for (int k = 0; k < 5; ++k) out[k] = 0;
    for (int r = 0; r < 3 && first + r < 5; ++r) {
        uint32_t w = 0;
        for (int s = 0; s < kDuts; ++s) {
            const uint32_t row = dev[s] * m_PagesPerBlock + page;
            w |= ((row >> (8 * r)) & 0xFFu) << (8 * s);
        }
        out[first + r] = w;
    }
}

void StdNand::InitAPIParams(ApiParams& p) {
    p.pageWords = m_PageWords;
    if (m_AleStyle == 0)
        p.addrBytes = 3;
    else if (m_AleStyle == 1 || m_AleStyle == 2 || m_AleStyle == 4)
        p.addrBytes = 4;
    else
        p.addrBytes = 5;  // styles above 7 are refused at construction
    p.busWidth = m_DataWidth;
    p.waitStates = m_WaitStates;
    p.largePage = LargePage();
    p.busyPollDelayUs = m_uSdelayBusyPoll;
}

// ---------------------------------------------------------------------------
// Reset, busy wait, failures.

int StdNand::ResetDie() {
    CePulse();
    m_nandapi_p->CommandCycle(kCmdReset);
    if (BusyWait(static_cast<int>(m_ResetTimeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) return 1;
    const uint32_t dev[kDuts] = {0, 0, 0, 0};
    const int r = BlkAddSet(kCmdRead, true, 0, dev, 0, static_cast<int>(m_read_timeout), false);
    CeSet(true);
    return r != 0 ? 1 : 0;
}

int StdNand::ResetDevice() {
    // A page program still in flight (an operation that ended on an error or
    // a stop before the status of its last page was read) runs to its end
    // first: a reset would cut it, leaving the page half-written and the
    // device busy for longer than the reset wait allows. Its status is not
    // read: the operation has already failed.
    if (m_bProgPending) {
        m_bProgPending = false;
        for (uint32_t d = 0; d < m_DieCount; ++d) {
            SwitchToDie(d, nullptr);
            CeSet(false);
            BusyWait(static_cast<int>(m_devparms_p->programTimeout), AlgorithmTypes::DEV_OP_PROGRAM,
                     m_ProgPendingAddr, false);
        }
    }
    bool failed = false;
    for (uint32_t d = 0; d < m_DieCount && !failed; ++d) {
        SwitchToDie(d, nullptr);
        failed = ResetDie() != 0;
    }
    SwitchToDie(0, nullptr);
    CeSet(true);
    return failed ? 1 : 0;
}

int StdNand::BusyWait(int polls, DEV_OP_E op, uint32_t addr, bool report) {
    if (polls <= 0) return 0;
    m_nandapi_p->CompareValueSet(m_ReadyBitMask);
    m_nandapi_p->CompareMaskSet(static_cast<uint16_t>(~m_ReadyBitMask));
    m_nandapi_p->CommandCycle(kCmdStatus);
    const bool again = (m_devparms_p->flags3 & DEVFLAG3_STATUS_CMD_EVERY_POLL) != 0;
    uint16_t flags = 0;
    for (int i = 0; i < polls; ++i) {
        flags = m_nandapi_p->GangRead();
        if (flags == 0) return 0;
        if (again) m_nandapi_p->CommandCycle(kCmdStatus);
        hw::Cpu().Spin(kBusyPollSpin);
    }
    if (!report) return 0;
    return MisCompare(op, static_cast<uint16_t>(flags & 0xFF), addr, 0) == 0 ? 1 : 0;
}

int StdNand::MisCompare(DEV_OP_E op, uint16_t mask, uint32_t addr, uint16_t expected) {
    int answer = 0;
    if (mask != 0) {
        theLM_Phapi.SocketFailStatusSet(op, static_cast<uint8_t>(mask), addr);
        answer = m_flashapi_p->SocketFailStatusSet(op, static_cast<uint8_t>(mask), addr, expected) & 0xFF;
    }
    if (m_SwitchedOffDuts != 0) return 1;
    return answer;
}

void StdNand::GetDutsValue(uint16_t out[kDuts]) { m_nandapi_p->ReadBackAll(out); }

void StdNand::FlushCache(hw::BusAddr addr, uint32_t len) {
    if (len == 0) return;
    const uint32_t line = hw::CacheLineBytes(hw::Cpu().ReadPVR());
    const hw::BusAddr first = addr & ~(line - 1);
    const hw::BusAddr end = addr + len;
    hw::Cpu().FlushDCache(first, end - first);
}
