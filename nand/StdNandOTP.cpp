// StdNand: the one-time-programmable (OTP) area. A device definition with an
// OTP description makes each OTP page an image sector; after the main area,
// program, verify, read and blank check handle those pages too. An OTP page
// is reached by the device's enter commands after a die reset and addressed
// like an ordinary page; the reset of the next page (or of the operation's
// end) leaves the OTP mode again.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "NANDAPI.h"
#include "StdNand.h"
#include "StdNandLocal.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using stdnand::Site;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrOtpWindow{errs::kOutOfRange, 9136};  // the sector's data does not lie inside the window
constexpr Site kErrOtpPage{errs::kOutOfRange, 9141};    // the sector's words do not fit the page from the column

constexpr uint16_t kCmdRead = 0x00;
constexpr uint16_t kCmdProgram = 0x80;
constexpr uint16_t kErased = 0xFFFF;
constexpr int kMaxEnterCommands = 14;
constexpr uint32_t kFirstPageDelay = 50000;  // after the reset of the first entry
constexpr uint32_t kPageWait = 5;            // after each OTP page

}  // namespace

// ---------------------------------------------------------------------------
// Geometry.

uint32_t StdNand::OtpSectorWords(const NandOtpEntry& e) {
    // SectorGet raises error 40 for a sector outside the table.
    const DEVSECTORS sec = SectorGet(e.sector);
    const uint64_t words = sec.end >= sec.start ? uint64_t{sec.end} - sec.start + 1 : 0;
    if (sec.end < sec.start || e.column > m_PageWords || words > m_PageWords - e.column) {
        RaiseError(kErrOtpPage.code, kErrOtpPage.line, kFile, "OTP sector does not fit its page");
        return 0;
    }
    return static_cast<uint32_t>(words);
}

uint8_t* StdNand::OtpSectorData(const ImagePageInfo& info, uint32_t sector, uint32_t words) {
    const DEVSECTORS first = SectorGet(info.first_blk);
    const DEVSECTORS sec = SectorGet(sector);
    const uint64_t unit = m_DataWidth / 8;
    bool inside = info.beg_data_p != nullptr && info.end_data_p != nullptr && info.end_data_p >= info.beg_data_p &&
                  sec.start >= first.start;
    if (inside) {
        const uint64_t windowBytes = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
        const uint64_t offset = uint64_t{sec.start - first.start} * unit;
        const uint64_t bytes = uint64_t{words} * unit;
        inside = offset <= windowBytes && bytes <= windowBytes - offset;
        if (inside) return info.beg_data_p + offset;
    }
    RaiseError(kErrOtpWindow.code, kErrOtpWindow.line, kFile, "OTP sector outside the window");
    return nullptr;
}

// ---------------------------------------------------------------------------
// One OTP page.

int StdNand::OtpPage(OtpOp op, int i, const NandOtpEntry& e, uint8_t* data, uint32_t words) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const NAND_OTP_Info& otp = *m_otpInfo_p;
    const uint32_t f1 = m_devparms_p->flags1;
    const int resetFailed = op == OtpOp::Program ? 6 : 12;
    const int stop = op == OtpOp::Verify ? 11 : op == OtpOp::BlankCheck ? 3 : 12;
    const int enterCount = std::min<int>(otp.enterCount, kMaxEnterCommands);
    const uint32_t addr = DeviceAddrCompute(e.block, e.page);
    const bool wide = m_DataWidth == 16;

    uint32_t dev[kDuts];
    uint32_t die[kDuts];
    BlockNumTranslate(e.block, dev, die);
    for (uint32_t d = 0; d < m_DieCount; ++d) {
        if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
        CeSet(false);
        if (ResetDie() != 0) return resetFailed;
        if (i == 0) m_flashapi_p->Delay(kFirstPageDelay);
        CeSet(false);
        for (int j = 0; j < enterCount; ++j) drv.CommandCycle(otp.enter[j]);
        drv.CommandCycle(op == OtpOp::Program ? kCmdProgram : kCmdRead);
        if ((f1 & DEVFLAG1_CE_PULSE_AFTER_CMD) != 0) CePulse();
        AddressCycles(dev, e.page, e.column, false, (f1 & DEVFLAG1_ADDR_PER_DUT) != 0);
        if (op == OtpOp::Program) {
            PageProgramGang(data, words);
            if ((otp.flags & NAND_OTP_Info::kProgramConfirm) != 0) drv.CommandCycle(otp.programConfirm);
        } else if ((otp.flags & NAND_OTP_Info::kReadConfirm) != 0) {
            drv.CommandCycle(otp.readConfirm);
        }
        CeSet(false);
        m_flashapi_p->Wait(kPageWait);
        if (op == OtpOp::Program) {
            // The page runs to its end before the next reset can cut it; its
            // status is not read (a later verify finds a failed page).
            BusyWait(static_cast<int>(m_devparms_p->programTimeout), AlgorithmTypes::DEV_OP_PROGRAM, addr, false);
            continue;
        }
        // The page is in the device's register once it is ready; then back
        // from the status to the data, at the entry's column.
        if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::DEV_OP_READ, addr, true) != 0) return stop;
        drv.CommandCycle(kCmdRead);
        if (op == OtpOp::Read) {
            ReadWordsSingle(data, words);
            continue;
        }
        drv.CompareMaskSet(m_BusCompMask);
        if (op == OtpOp::BlankCheck) drv.CompareValueSet(kErased);
        for (uint32_t k = 0; k < words; ++k) {
            uint16_t expected = kErased;
            if (op == OtpOp::Verify) {
                expected = wide ? hw::load_be16(data + 2 * k) : data[k];
                drv.CompareValueSet(expected);
            }
            const uint16_t flags = static_cast<uint16_t>(drv.GangRead() & 0xFF);
            if (flags == 0) continue;
            const DEV_OP_E code = op == OtpOp::Verify ? AlgorithmTypes::DEV_OP_VERIFY : AlgorithmTypes::DEV_OP_BLANKCHECK;
            if (MisCompare(code, flags, k + addr, expected) == 0) return stop;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The operations.

int StdNand::OtpWalk(OtpOp op, ImagePageInfo& info) {
    const NAND_OTP_Info* otp = m_otpInfo_p;
    if (otp == nullptr || otp->entryCount < 1 || otp->entries == nullptr) return 0;
    const uint64_t first = info.first_blk;
    const uint64_t end = first + info.num_blks;
    int r = 0;
    for (int i = 0; i < otp->entryCount && r == 0; ++i) {
        const NandOtpEntry& e = otp->entries[i];
        // An entry of another window is left for that window.
        if (e.sector < first || e.sector >= end) continue;
        if (!m_flashapi_p->SocketStateGet(1, e.sector)) continue;
        if (op == OtpOp::Program)
            dbgprintf("StdNand::ProgramOTP() sector #%d\n", i);
        else if (op == OtpOp::Verify)
            dbgprintf("StdNand::VerifyOTP() sector #%d\n", i);
        else
            dbgprintf("StdNand::ReadOTP() sector #%d\n", i);
        const uint32_t words = OtpSectorWords(e);
        uint8_t* data = OtpSectorData(info, e.sector, words);
        r = OtpPage(op, i, e, data, words);
    }
    return r;
}

int StdNand::ProgramOTP(ImagePageInfo& info) { return OtpWalk(OtpOp::Program, info); }

int StdNand::VerifyOTP(ImagePageInfo& info) { return OtpWalk(OtpOp::Verify, info); }

int StdNand::ReadOTP(ImagePageInfo& info) { return OtpWalk(OtpOp::Read, info); }

int StdNand::BlankCheckOTP() {
    const NAND_OTP_Info* otp = m_otpInfo_p;
    if (otp == nullptr || otp->entryCount < 1 || otp->entries == nullptr) return 0;
    dbgprintf("StdNand::BlankCheckOTP()\n");
    int r = 0;
    for (int i = 0; i < otp->entryCount && r == 0; ++i) {
        const NandOtpEntry& e = otp->entries[i];
        const bool selected = m_flashapi_p->SocketStateGet(1, e.sector);
        if (!selected && !m_bForceOtpBlankCheck) continue;
        r = OtpPage(OtpOp::BlankCheck, i, e, nullptr, OtpSectorWords(e));
    }
    if (r == 0) dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return r;
}
