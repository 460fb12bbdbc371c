// StdNand: verify on the processor road. Every page the scheme gives is read
// back from all active sockets at once and compared word by word on the gang
// bus; devices may be allowed a number of wrong bits per page.
#include <algorithm>
#include <bit>
#include <cstdio>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "StdNandLocal.h"
#include "platform/Cpu.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using stdnand::Site;
using stdnand::PartialPage;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrBlockBudget{errs::kDriver, 8434};
constexpr Site kErrVerifyWords{errs::kOutOfRange, 8402};  // the scheme's word count exceeds the page

// A block allowance at or above this counts as no block budget. The comparison is unsigned, so a
// manager answer of -1 becomes 0xFFFFFFFF and passes as unlimited.
constexpr uint32_t kBlockBudgetLimit = 0x0FFFFFFF;
constexpr uint32_t kCurrentOpRead = 13;
constexpr uint16_t kCmdRead = 0x00;
// Large-page reads need this second command after the address cycles; it makes the device fetch
// the page into its register.
constexpr uint16_t kCmdReadConfirm = 0x30;
constexpr uint32_t kAfterReadSpin = 10;
}  // namespace

// With m_bHardwareEcc set, the low four bits are forced on whatever the block manager answers.
// VerifyBlock_Std tests only for nonzero, so it then leaves the spare words out in every block.
uint8_t StdNand::QueryExpOnChipECCState(int blk) {
    uint8_t v = static_cast<uint8_t>(m_bb_mgr_p->QueryExpOnChipECCState(blk));
    if (m_bHardwareEcc) v = static_cast<uint8_t>(v | 0xF);
    return v;
}

// The stages run in order, and each needs r to be still 0: the main pages on the chosen road, then
// OTP if there is OTP info, then a device reset whose failure gives 11.
int StdNand::Verify(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    // The road: processor, streaming (StdNandTVX.cpp) or state machine
    // (StdNandSM.cpp).
    m_LastRoad = RoadFor(info);
    int r = m_LastRoad == Road::Processor ? Verify_Std(info)
            : m_LastRoad == Road::Streaming ? PV_TVX(info, AlgorithmTypes::DEV_OP_VERIFY)
                                            : Verify_SM(info);
    if (r == 0 && m_otpInfo_p != nullptr) r = VerifyOTP(info);
    if (r == 0 && ResetDevice() != 0) r = 11;
    // Runs whatever r is, so a failed verify clears the bit as well.
    m_FirstOpFlags = static_cast<uint8_t>(m_FirstOpFlags & ~kFirstVerify);
    return r;
}

// A null op gives the programming count, as does any operation other than read.
uint32_t StdNand::VerifyBlocksGet(const uint32_t* op) {
    const bool read = op != nullptr && *op == kCurrentOpRead;
    return static_cast<uint32_t>(read ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet());
}

int StdNand::Verify_Std(ImagePageInfo& info) {
    const uint32_t first = info.first_blk;
    // Blocks past the limit are dropped silently: with first 1000, num_blks 100 and a limit of
    // 1024, the loop covers 1000 to 1023, while the debug line below still names 1099 as the last.
    // If first is at or past the limit, nothing is read.
    const uint32_t end = std::min(first + info.num_blks, VerifyBlocksGet(m_flashapi_p->CurrentOperationGet()));
    dbgprintf("StdNand::Verify() blk %d to %d\n", static_cast<int>(first), static_cast<int>(first + info.num_blks) - 1);
    CeSet(false);
    int r = 0;
    for (uint32_t b = first; b < end && r == 0; ++b) {
        // The socket state is kept by host block number, hence the offset; a block without a state
        // there is skipped without touching r.
        if (!m_flashapi_p->SocketStateGet(1, b + m_HostBlockOffset)) continue;
        // A pending system event ends the loop with 1, but the device reset after the loop still
        // runs.
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        BlockPlace at = PlaceBlock(b);
        // The on-chip ECC state is asked for block by block, so it must be set before the pages of
        // this block are read.
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        // The lambda holds at by reference and so uses at.dev as it stands at each call. Any
        // nonzero code from VerifyBlock_Std, such as 2 for a failed read set-up, becomes 11 here.
        r = ForEachDie(at, [&] { return VerifyBlock_Std(info, b, at.dev) != 0 ? 11 : 0; });
    }
    // A failed reset replaces whatever the loop found, even the 1 of a system event.
    if (ResetDevice() != 0) return 11;
    return r;
}

// Leaves the devices ready to clock out page data, which PageVerifyGang and PageVerifySet rely on.
// Returns 0 on success; callers should test only for nonzero, since the small-page path passes on
// BlkAddSet's own code while the large-page path gives 1.
int StdNand::ReadPageSetup(uint32_t blk, const uint32_t dev[kDuts], uint32_t page, uint32_t busyAddr, bool irqOff) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    if (!LargePage()) return BlkAddSet(kCmdRead, true, blk, dev, page, static_cast<int>(m_read_timeout), false);
    {
        int r = 0;
        if (irqOff) {
            // The scope keeps interrupts off from the first command through the confirm, so no
            // handler can break into the sequence. It ends before BusyWait, so the long wait runs
            // with interrupts as they were.
            hw::IrqOffScope scope;
            r = BlkAddSet(kCmdRead, false, blk, dev, page, static_cast<int>(m_read_timeout), false);
            if (r == 0) drv.CommandCycle(kCmdReadConfirm);
        } else {
            r = BlkAddSet(kCmdRead, false, blk, dev, page, static_cast<int>(m_read_timeout), false);
            if (r == 0) drv.CommandCycle(kCmdReadConfirm);
        }
        if (r != 0) return 1;
    }
    if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::DEV_OP_READ, busyAddr, true) != 0) return 1;
    // A read command without address cycles puts a NAND that was last asked for its status back to
    // data output; the cycles that follow then give page data instead of status.
    drv.CommandCycle(kCmdRead);
    if ((m_devparms_p->flags1 & DEVFLAG1_LARGE_PAGE_IRQ_OFF) != 0) drv.CommandCycle(kCmdReadConfirm);
    hw::Cpu().Spin(kAfterReadSpin);
    return 0;
}

// Returns 0 when the pages pass or the host chose to go on after a miscompare, 2 when a read could
// not be set up, and 11 for a stop or a failed die reset.
int StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t blk, uint32_t dieBlocks[kDuts]) {
    const uint32_t perSector = static_cast<uint32_t>(m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(blk)));
    // The stricter limit wins: a setting of 8 with 4 bits allowed for this block gives 4. The
    // member is rewritten for each block because both page compares and ProcessVerifyBitFail read
    // it.
    m_ErrBitsPerPage = std::min(m_ErrBitsPerPageSetting, perSector);
    const uint32_t budget = static_cast<uint32_t>(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(blk)));
    if (budget < kBlockBudgetLimit) {
        dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        RaiseError(kErrBlockBudget.code, kErrBlockBudget.line, kFile,
                   "TotallyErrorBitsAllowedInBlock not supported on QRB");
    }
    // ProcessVerifyBitFail takes a negative entry as unlimited; a count left here from earlier
    // would be charged and could fail a socket.
    for (int32_t& b : m_ErrBitBudget) b = -1;  // no block budget on this road
    const uint32_t excluded = QueryExpOnChipECCState(static_cast<int>(blk)) != 0 ? m_SpareWords : 0;
    const bool irqOff = (m_devparms_p->flags3 & DEVFLAG3_VERIFY_ADDR_IRQ_OFF) != 0;
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        const SchemePage page = SchemePageGet(info, blk, p, kErrVerifyWords);
        if (page.duts == 0) continue;
        // Lives to the end of this pass of the loop, so it covers both the read set-up and the
        // compare of the page.
        PartialPage partial(*this, page.duts);
        if (!partial.Any()) continue;
        if (ReadPageSetup(blk, dieBlocks, p, DeviceAddrCompute(blk, p), irqOff) != 0) return 2;
        // The subtraction is guarded because the values are unsigned. A page of 2112 words with 64
        // excluded compares 2048; a page of only 64 words compares none, and both compare methods
        // then return 0.
        const uint32_t count = page.words > excluded ? page.words - excluded : 0;
        int r = 0;
        if (page.mode == BadBlockMgr::DATA_MODE_SHARED)
            r = PageVerifyGang(blk, p, page.data[0], count);
        else if (page.mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
            r = PageVerifySet(blk, p, page.data, count);
        if (r != 0) return r;
    }
    // Reached only when no page ended the block early.
    if ((m_devparms_p->flags2 & DEVFLAG2_DIE_RESET_AFTER_VERIFY) != 0 && ResetDie() != 0) return 11;
    return 0;
}

// Compares one shared image against all sockets in a single driver call. Returns 0 for a match or
// when the host lets the run go on, 11 when it stops.
int StdNand::PageVerifyGang(uint32_t blk, uint32_t page, const uint8_t* data, uint32_t count) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    drv.CompareMaskSet(m_BusCompMask);
    if (data == nullptr || count == 0) return 0;
    // The driver takes a signed allowance, so the unsigned limit is capped at the largest int
    // instead of turning negative.
    const int allowance = static_cast<int>(std::min<uint32_t>(m_ErrBitsPerPage, 0x7FFFFFFF));
    uint16_t mask = 0;
    uint32_t firstFail[kDuts] = {0, 0, 0, 0};
    if (allowance > 0) {
        mask = m_DataWidth == 16 ? drv.DataCompareBuff16(data, count, allowance, firstFail)
                                 : drv.DataCompareBuff8(data, count, allowance, firstFail);
        int counts[kDuts];
        // Each entry packs the bit count in its top byte and the byte position in the low 24 bits:
        // 0x03000210 means 3 wrong bits, up to byte 528.
        for (int i = 0; i < kDuts; ++i) counts[i] = static_cast<int>(firstFail[i] >> 24);
        // Called for its log lines only. The verdict stays with the driver's mask, so the returned
        // value is not used.
        ProcessVerifyBitFail(blk, page, 0, counts);
    } else {
        mask = m_DataWidth == 16 ? drv.DataCompareBuff16(data, count) : drv.DataCompareBuff8(data, count);
    }
    mask = static_cast<uint16_t>(mask & 0xF);
    if (mask == 0) return 0;
    if (allowance > 0) {
        for (int i = 0; i < kDuts; ++i)
            if ((mask & (1u << i)) != 0)
                EvtLog("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", i,
                       static_cast<int>(firstFail[i] >> 24), static_cast<int>(firstFail[i] & 0xFFFFFF),
                       static_cast<int>(blk), static_cast<int>(page));
    }
    const uint16_t expected = drv.CompareValueGet();
    // MisCompare answering 0 means stop, which becomes 11. Otherwise the page counts as handled
    // and the verify goes on to the next one.
    return MisCompare(AlgorithmTypes::DEV_OP_VERIFY, static_cast<uint16_t>(mask & 0xFF), DeviceAddrCompute(blk, page),
                      expected) == 0
               ? 11
               : 0;
}

// Each socket has its own image, so the compare goes word by word: one expected value per DUT, one
// gang read, then a bit count for the sockets that differ. Counts add up over the whole page.
int StdNand::PageVerifySet(uint32_t blk, uint32_t page, uint8_t* const data[kDuts], uint32_t count) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    drv.CompareMaskSet(m_BusCompMask);
    const uint16_t bits = m_DataWidth == 16 ? 0xFFFF : 0x00FF;
    int c[kDuts] = {0, 0, 0, 0};
    uint16_t reported = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint16_t want[kDuts];
        for (int d = 0; d < kDuts; ++d) {
            want[d] = 0;
            // Images of 16-bit devices are stored high byte first, so the bytes 12 34 are expected
            // as 0x1234 whatever the host's byte order. A socket without an image expects 0.
            if (data[d] != nullptr) want[d] = m_DataWidth == 16 ? hw::load_be16(data[d] + 2 * k) : data[d][k];
            drv.DutOutSet(d, want[d]);
        }
        // The per-DUT compare is on for just this one read, and the expected values are cleared
        // afterwards, so neither reaches later bus cycles.
        drv.PerDutCompareSet(true);
        const uint16_t flags = static_cast<uint16_t>(drv.GangRead() & 0xF);
        drv.PerDutCompareSet(false);
        for (int d = 0; d < kDuts; ++d) drv.DutOutSet(d, 0);
        if (flags == 0) continue;
        for (int d = 0; d < kDuts; ++d) {
            // Once a DUT is over the limit its count stops growing, since its verdict for this
            // page can no longer change.
            if ((flags & (1u << d)) == 0 || c[d] > static_cast<int>(m_ErrBitsPerPage)) continue;
            const uint16_t got = drv.ReadBackGet(d);
            // The differing bits of the word are counted: 0x5A read for 0x58 adds 1. On 8-bit
            // devices the mask keeps the upper half of the bus out of the count.
            c[d] += std::popcount(static_cast<uint16_t>((got ^ want[d]) & bits));
        }
        // A DUT already reported (and switched off by the host) is not
        // reported again.
        const uint16_t r = static_cast<uint16_t>(ProcessVerifyBitFail(blk, page, 0, c) & ~reported);
        if (r == 0) continue;
        if (m_ErrBitsPerPage > 0) {
            for (int d = 0; d < kDuts; ++d)
                if ((r & (1u << d)) != 0)
                    EvtLog("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", d, c[d],
                           static_cast<int>(k), static_cast<int>(blk), static_cast<int>(page));
        }
        // Marked before the host is asked, so a socket that stays over the limit in later words
        // does not raise the same failure again.
        reported = static_cast<uint16_t>(reported | r);
        if (MisCompare(AlgorithmTypes::DEV_OP_VERIFY, static_cast<uint16_t>(r & 0xFF), k + DeviceAddrCompute(blk, page),
                       0) == 0)
            return 11;
    }
    return 0;
}

// Turns raw error counts into a fail mask with one bit per DUT. With counts given, the mask is
// built from zero and result is ignored; with null, the counts come from the controller and result
// is the mask to correct.
uint16_t StdNand::ProcessVerifyBitFail(uint32_t blk, uint32_t page, uint16_t result, const int counts[kDuts]) {
    int n[kDuts] = {0, 0, 0, 0};
    bool examined[kDuts] = {false, false, false, false};
    // Bit errors per 528-byte sector and DUT (machine road, records only).
    uint8_t table[NANDHardwareAPI::kBitErrRows][4] = {};
    if (counts != nullptr) {
        result = 0;
        for (int i = 0; i < kDuts; ++i) {
            examined[i] = counts[i] > 0;
            n[i] = counts[i];
        }
    } else {
        const uint32_t v = m_nandapi_p->GetBitErrStatus(table, static_cast<uint16_t>(m_MainWords * m_DataWidth / 8));
        // No bit errors recorded, so there is nothing to forgive and the caller's mask stands.
        if (v == 0) return result;
        // Byte i of the count register is DUT i's count on every accelerated
        // controller (a nibble would read another DUT's bits).
        for (int i = 0; i < kDuts; ++i) {
            // A DUT is examined only if its bit is set in the low nibble and clear in the next
            // one. With 0x21, DUT 0 is examined; with 0x11 it is not, and its fail bit stays as it
            // came.
            examined[i] = (result & (1u << i)) != 0 && (result & (1u << (i + 4))) == 0;
            n[i] = static_cast<int>((v >> (8 * i)) & 0xFF);
        }
    }
    for (int i = 0; i < kDuts; ++i) {
        if (!examined[i]) continue;
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        const int32_t budget = m_ErrBitBudget[i];
        const bool withinBudget = budget < 0 || n[i] <= budget;
        // Both limits must hold, and exactly reaching one still passes. With a page limit of 4 and
        // a block budget of 3, a count of 3 passes and 4 fails.
        if (static_cast<uint32_t>(n[i]) <= m_ErrBitsPerPage && withinBudget) {
            result = static_cast<uint16_t>(result & ~bit);
            dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", static_cast<int>(blk),
                      static_cast<int>(page), 4 - i, n[i]);
        } else {
            result = static_cast<uint16_t>(result | bit);
            EvtLog("Verify blk %d page %d - fail Skt%d (%d bit-errors)\n", static_cast<int>(blk),
                   static_cast<int>(page), 4 - i, n[i]);
        }
        if (budget < 0) continue;  // no block budget
        if (budget >= n[i]) {
            // The budget carries over from page to page: from 5, a page with 3 errors leaves 2,
            // and a next page with 4 fails and sets it to 0. After that, only pages without errors
            // fit.
            m_ErrBitBudget[i] = budget - n[i];
        } else {
            EvtLog("Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this "
                   "block)\n",
                   static_cast<int>(blk), static_cast<int>(page), 4 - i, n[i], static_cast<int>(budget));
            m_ErrBitBudget[i] = 0;
        }
    }
    // Per sector: the driver only keeps the allowance on a controller with
    // bit-error records. The table has kBitErrRows sectors; a page with more
    // (main bytes / 512 above 16) is checked in the sectors it holds.
    const uint32_t perSector = counts == nullptr ? m_nandapi_p->ErrBitsAllowedPerSector() : 0;
    if (perSector > 0) {
        // For example, 2048 main words of 8 bits make 4 sectors. The cap keeps the index inside
        // table when a page has more.
        const uint32_t sectors = std::min<uint32_t>(m_MainWords * m_DataWidth / 8 / 512, NANDHardwareAPI::kBitErrRows);
        for (int i = 0; i < kDuts; ++i)
            for (uint32_t sec = 0; sec < sectors; ++sec) {
                // This can fail a DUT that the page limit has just passed, because the errors may
                // all sit in one sector.
                if (table[sec][i] <= perSector) continue;
                result = static_cast<uint16_t>(result | (1u << i));
                EvtLog("Verify blk %d page %d sector %d - fail Skt%d (%d bit-errors)\n", static_cast<int>(blk),
                       static_cast<int>(page), static_cast<int>(sec), 4 - i, static_cast<int>(table[sec][i]));
                // One bad sector settles the DUT, so at most one sector line is logged for it per
                // call.
                break;
            }
    }
    return result;
}
