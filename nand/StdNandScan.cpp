// StdNand: the factory bad-block scan. The default scan tests the mark
// position on the mark pages of every block; the scheme-driven styles let the
// scheme name pages and compare data (page check) or analyse whole pages
// (table). The result is a table of one byte per device block, bit i set
// when the block is bad on DUT i.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "StdNandLocal.h"
#include "platform/Cpu.h"
#include "platform/Ose.h"

namespace {

using stdnand::Site;
using stdnand::HostBuffer;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrTableBufs{errs::kSetting, 3073};
constexpr Site kErrTablePage{errs::kOutOfRange, 3074};  // the scheme named a page outside the device
constexpr Site kErrCompData{errs::kSetting, 3211};
constexpr Site kErrCompMask{errs::kSetting, 3214};
constexpr Site kErrCompResult{errs::kSetting, 3217};
constexpr Site kErrMarkPage{errs::kOutOfRange, 3218};   // the scheme named a page outside the block
constexpr Site kErrFillPage{errs::kSetting, 3290};      // no zero page for "Fill00 to Initial BB"
constexpr Site kErrSpecialFlag{errs::kDriver, 7605};
constexpr Site kErrBlockRange{errs::kInternal, 7769};

constexpr const char kSetFlagType[] = "Bad Block Flag Type";
constexpr const char kSetSpecialFlag[] = "Special BB flag";

constexpr uint16_t kCmdRead = 0x00;
constexpr uint16_t kCmdReadConfirm = 0x30;
constexpr uint16_t kCmdReadSpare = 0x50;
constexpr uint16_t kCmdProgram = 0x80;
constexpr uint16_t kCmdProgramConfirm = 0x10;
constexpr uint16_t kCmdId = 0x90;
constexpr uint16_t kCmdReset = 0xFF;

constexpr uint32_t kScanStartSpin = 5000;
constexpr uint32_t kReadSpin = 10;
constexpr int kSpareAreaItem = 8;

// A set bit in the compare mask leaves that data bit out of the comparison, as SmStatusFlags shows
// by masking with the complement of the bits it tests. So kMaskHighByte tests the low byte only,
// and kMaskLowByte the high byte only.
constexpr uint16_t kMaskHighByte = 0xFF00;
constexpr uint16_t kMaskLowByte = 0x00FF;

// Holds the host's socket update bracket and the bus compare mask for the
// length of a scan: every way out gives SocketsUpdate (1) and the mask back.
class ScanBracket {
public:
    // The bus mask is copied here, so later changes to the member it came from do not affect what
    // the destructor puts back.
    ScanBracket(FlashProgAPI* api, NANDHardwareAPI* drv, uint16_t busMask) : m_api(api), m_drv(drv), m_mask(busMask) {
        m_api->SocketsUpdate(0);
    }
    ~ScanBracket() {
        m_drv->CompareMaskSet(m_mask);
        m_api->SocketsUpdate(1);
    }
    // A copy would run the closing steps a second time and send SocketsUpdate(1) twice for one
    // opening call.
    ScanBracket(const ScanBracket&) = delete;
    ScanBracket& operator=(const ScanBracket&) = delete;

private:
    FlashProgAPI* m_api;
    NANDHardwareAPI* m_drv;
    uint16_t m_mask;
};

// Socket numbers run opposite to DUT bits: bit 3 is socket 1 and bit 0 is socket 4, so flags 0x9
// append "1, 4, ". The text must already be terminated, because its length decides how much room
// is left; text that does not fit is cut.
void AppendSockets(char* text, size_t size, uint16_t flags) {
    static const char* const kSockets[] = {"4, ", "3, ", "2, ", "1, "};  // by DUT
    for (int dut = 3; dut >= 0; --dut)
        if ((flags & (1u << dut)) != 0) std::strncat(text, kSockets[dut], size - std::strlen(text) - 1);
}
}  // namespace

// ---------------------------------------------------------------------------
// Mark pages.

int StdNand::GetBBMarkPages(int /*blk*/) {
    // A negative m_MarkPages means not worked out yet; after the first call the cached count is
    // returned. Each of the three flag bits adds one mark page, so 0x50 gives 2, and no bit at all
    // also gives 2.
    if (m_MarkPages < 0) {
        const uint32_t f = m_devparms_p->flags3;
        int n = 0;
        if ((f & 0x40) != 0) ++n;
        if ((f & 0x20) != 0) ++n;
        if ((f & 0x10) != 0) ++n;
        m_MarkPages = n == 0 ? 2 : n;
    }
    return m_MarkPages;
}

// Turns the mark index j, from 0 to GetBBMarkPages() - 1, into a page of the block. With all three
// bits set and 64 pages per block, j = 0, 1, 2 give pages 0, 62 and 63. With no mark page flags,
// the index is the page, so pages 0 and 1 are read.
int StdNand::GetRealBBMarkPage(int blk, int j) {
    const uint32_t f = m_devparms_p->flags3;
    if ((f & DEVFLAG3_MARK_PAGES_MASK) == 0) return j;
    if ((f & 0x40) != 0 && j == 0) return 0;
    // The highest index belongs to the last page. This test has to come before the one for 0x20,
    // which accepts whatever index reaches it and would otherwise return the last page but one
    // here too.
    if ((f & 0x10) != 0 && j == GetBBMarkPages(blk) - 1) return static_cast<int>(m_PagesPerBlock) - 1;
    if ((f & 0x20) != 0) return static_cast<int>(m_PagesPerBlock) - 2;
    return j;
}

// ---------------------------------------------------------------------------
// Table helpers.

bool StdNand::IsBlockBad(uint32_t dut, uint32_t blk) {
    if (blk >= m_DevBlocks) {
        ExcErrorMsg(kErrBlockRange.code, kErrBlockRange.line, kFile, "assert failed: nBlockNum<m_DevBlocks");
        return false;
    }
    // Without a table, or for a DUT number out of range, the block counts as good.
    if (dut >= static_cast<uint32_t>(kDuts) || m_PrimaryBadBlockInfo_p == nullptr) return false;
    return (m_PrimaryBadBlockInfo_p[blk] & (1u << dut)) != 0;
}

// Merges the per-DUT lists of blocks marked bad into a scan table, for active DUTs only. The table
// must hold m_DevBlocks bytes. A null table is accepted and counts as success.
int StdNand::AddNewBadBlocksToTable(uint8_t* table) {
    if (table == nullptr) return 0;
    const uint16_t active = ActiveDuts();
    for (int d = 0; d < kDuts; ++d) {
        if ((active & (1u << d)) == 0) continue;
        const int n = m_MarkBadCount[d];
        const BadBlockMgr::ulong* list = m_MarkBadList[d];
        if (n <= 0 || list == nullptr) continue;
        for (int k = 0; k < n; ++k) {
            const uint32_t blk = list[k];
            // A block number outside the device ends the merge with 1; the entries merged before
            // it stay in the table.
            if (blk >= m_DevBlocks) {
                ExcErrorMsg(kErrBlockRange.code, kErrBlockRange.line, kFile, "assert failed: nBlockNum<m_DevBlocks");
                return 1;
            }
            // The bit is added by OR so that the findings for other DUTs survive: a block at 0x01
            // that is also listed for DUT 2 becomes 0x05. A block listed twice changes nothing.
            table[blk] = static_cast<uint8_t>(table[blk] | (1u << d));
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Special marks.

uint16_t StdNand::SpecialBBmarkCompare(const uint16_t* descriptor) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    // Walks the spare area with one bus read per descriptor entry. Codes 1 and 2 test the whole
    // word, 3 and 4 the low byte, 5 and 6 the high byte; 15 ends the walk, and other codes read a
    // word without testing it. Odd codes AND their flags into the result and even codes OR them,
    // so the order of entries matters. The caller's mask is saved because the walk changes it.
    const uint16_t savedMask = drv.CompareMaskGet();
    bool special = false;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet(kSetFlagType, &v) && v != 0) {
        uint32_t flag = 0;
        if (!m_flashapi_p->SFValueGet(kSetSpecialFlag, &flag))
            RaiseError(kErrSpecialFlag.code, kErrSpecialFlag.line, kFile, "Cannot find Special BB mark");
        // This replaces the value the caller set: the words are now compared with the configured
        // flag instead of the erased or zero pattern.
        drv.CompareValueSet(static_cast<uint16_t>(flag));
        special = true;
    }
    uint16_t inUse = 0;
    if (special)
        for (int d = 0; d < kDuts; ++d)
            if (m_flashapi_p->BlockStateGet(static_cast<uint16_t>(BadBlockMgr::SocketNumChange(d + 1))))
                inUse = static_cast<uint16_t>(inUse | (1u << d));

    uint16_t result = 0;
    bool first = true;
    bool zeroAtFirst = false;
    // The walk never reads past the spare area, whatever the descriptor holds.
    const uint32_t bound = descriptor == nullptr ? 0 : m_SpareWords;
    for (uint32_t k = 0; k < bound; ++k) {
        const uint16_t code = descriptor[k];
        if (code == 15) break;
        if (code < 1 || code > 6) {
            (void)drv.GangRead();
            continue;
        }
        drv.CompareMaskSet(code <= 2 ? 0 : code <= 4 ? kMaskHighByte : kMaskLowByte);
        const uint16_t flags = drv.GangRead();
        // With a configured flag, a match means marked, so the mismatch flags are inverted: 0x3
        // (DUTs 0 and 1 differ) becomes 0xC. Without it, a mismatch itself means marked.
        const uint16_t value = special ? static_cast<uint16_t>(~flags & 0xF) : static_cast<uint16_t>(flags & 0xF);
        const bool odd = (code & 1) != 0;
        if (first)
            result = value;
        else if (odd)
            result &= value;
        else
            result |= value;
        // A DUT that takes no part reads no flag and so would look marked.
        if (special) result &= inUse;
        // After the first tested entry or an AND, an empty result ends the walk, and later OR
        // entries are not consulted. An empty result after an OR does not end it. For example, 0x5
        // first, then AND 0x4, then OR 0x8 gives 0xC.
        if ((first || odd) && result == 0) {
            zeroAtFirst = first;
            first = false;
            break;
        }
        first = false;
    }
    drv.CompareMaskSet(savedMask);
    // The compare value is left alone only when the first tested entry found nothing. DefaultScan
    // does not depend on either outcome, since it sets value and mask again before the next mark
    // read.
    if (!zeroAtFirst) drv.CompareValueSet(0xFFFF);
    return result;
}

// ---------------------------------------------------------------------------
// The scan.

bool StdNand::SafetyIdCheck(uint32_t blk, bool cePulse) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const DEVPARMS& d = *m_devparms_p;
    // True lets the scan go on: either both ID comparisons matched, or MisCompare returned nonzero
    // for the sockets that failed. A zero from MisCompare means stop, as it does in
    // SmProgramFailed.
    if (cePulse) CePulse();
    if ((d.flags3 & DEVFLAG3_STATUS_CMD_EVERY_POLL) != 0) {
        drv.CommandCycle(kCmdId);
        drv.AddressCycle(0x00);
        drv.CompareValueSet(d.id1);
    }
    drv.CommandCycle(kCmdId);
    drv.AddressCycle(0x00);
    drv.CompareValueSet(d.id1);
    // A scan may have left a narrower mask from a page or mark compare; the ID has to be judged on
    // the full bus mask.
    drv.CompareMaskSet(m_BusCompMask);
    uint16_t expected = d.id1;
    uint16_t flags = drv.GangRead();
    // The second ID value is read only if the first matched on all DUTs. The variable expected
    // follows along, so that MisCompare reports the value that was actually missed.
    if (flags == 0) {
        expected = m_CurId2;
        drv.CompareValueSet(expected);
        flags = drv.GangRead();
    }
    if (flags == 0) return true;
    char text[160];
    std::snprintf(text, sizeof text, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                  static_cast<int>(blk));
    AppendSockets(text, sizeof text, flags);
    Post2EvtLog(text);
    return MisCompare(AlgorithmTypes::DEV_OP_ID, flags, 0, expected) != 0;
}

// Opens a page for the two scheme-driven scans, so that the next bus reads deliver its data from
// the start. Returns 1 if the address phase or the wait fails; tableStyle only selects the debug
// text.
int StdNand::ReadStylePage(uint32_t blk, const uint32_t dev[kDuts], uint32_t page, bool tableStyle) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const int polls = static_cast<int>(m_read_timeout);
    if (LargePage()) {
        if (BlkAddSet(kCmdRead, false, blk, dev, page, polls, false) != 0) {
            if (tableStyle)
                dbgprintf("BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                          "m_read_timeout) != 0\n");
            else
                dbgprintf("BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) "
                          "!= 0\n");
            return 1;
        }
        drv.CommandCycle(kCmdReadConfirm);
        if (BusyWait(polls, AlgorithmTypes::DEV_OP_READ, DeviceAddrCompute(blk, page), true) != 0) {
            dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
            return 1;
        }
        // A read command without an address returns a NAND device to data output after a status
        // poll. Without it, the following reads could deliver status instead of page data.
        drv.CommandCycle(kCmdRead);
        hw::Cpu().Spin(kReadSpin);
        return 0;
    }
    if (BlkAddSet(kCmdRead, true, blk, dev, page, polls, false) != 0) {
        if (tableStyle)
            dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n");
        else
            dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) "
                      "!= 0\n");
        return 1;
    }
    return 0;
}

// Reads the pages the scheme asks for and hands it the raw words of all four DUTs. It writes no
// result table itself: the scheme keeps the findings until BadBlockMemUpdate fetches them with
// BB_GetBadBlockInfo.
bool StdNand::TableStyleScan() {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const uint32_t bytes = m_PageWords * 2u;
    HostBuffer b0(m_flashapi_p, bytes), b1(m_flashapi_p, bytes), b2(m_flashapi_p, bytes), b3(m_flashapi_p, bytes);
    if (!b0.Ok() || !b1.Ok() || !b2.Ok() || !b3.Ok())
        RaiseError(kErrTableBufs.code, kErrTableBufs.line, kFile, "No enough memory allocated\n");
    BadBlockMgr::ushort* bufs[kDuts] = {b0.Words(), b1.Words(), b2.Words(), b3.Words()};
    // Upper limit for the loop, one turn per page of the device. The scheme is asked for its page
    // count on every turn, so the count may change while results are analysed, yet the loop still
    // ends.
    const uint32_t total = m_PagesPerBlock * m_DevBlocks;
    for (uint32_t i = 0; i < total; ++i) {
        const int n = m_bb_mgr_p->BB_TableGetNumPages();
        if (n <= 0 || i >= static_cast<uint32_t>(n)) break;
        int blk = 0, page = 0;
        m_bb_mgr_p->BB_TableQueryPage(static_cast<int>(i), blk, page);
        // The scheme's numbers are checked before they are cast to unsigned and used as addresses;
        // a negative number would otherwise turn into a huge one.
        if (blk < 0 || static_cast<uint32_t>(blk) >= m_DevBlocks || page < 0 ||
            static_cast<uint32_t>(page) >= m_PagesPerBlock)
            RaiseError(kErrTablePage.code, kErrTablePage.line, kFile);
        uint32_t dev[kDuts], die[kDuts];
        BlockNumTranslate(static_cast<uint32_t>(blk), dev, die);
        SwitchToDie(die[0], nullptr);
        if (!m_bNoSafetyIdCheck && !SafetyIdCheck(static_cast<uint32_t>(blk), false)) return false;
        SwitchToDie(die[0], nullptr);
        if (ReadStylePage(static_cast<uint32_t>(blk), dev, static_cast<uint32_t>(page), true) != 0) return false;
        for (uint32_t k = 0; k < m_PageWords; ++k) {
            drv.SetDataPins(0xFFFF, true);
            (void)drv.GangRead();
            // GangRead returns only compare flags. The word each DUT delivered is fetched
            // afterwards, one DUT at a time, before the next read replaces it.
            for (int d = 0; d < kDuts; ++d) bufs[d][k] = drv.ReadBackGet(d);
        }
        if (!m_bb_mgr_p->BB_TableAnalyzeResult(static_cast<int>(i), bufs)) return false;
    }
    return true;
}

// For each block, the scheme names pages and supplies the expected data and mask; the hardware
// compares word by word, and the scheme judges the collected flags. As in the table scan, the
// findings stay with the scheme.
bool StdNand::PageCheckStyleScan() {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const uint32_t bytes = m_PageWords * 2u;
    HostBuffer data(m_flashapi_p, bytes);
    if (!data.Ok()) RaiseError(kErrCompData.code, kErrCompData.line, kFile, "NO enough memory for pcompdata\n");
    HostBuffer mask(m_flashapi_p, bytes);
    if (!mask.Ok()) RaiseError(kErrCompMask.code, kErrCompMask.line, kFile, "NO enough memory for pcompmask\n");
    HostBuffer results(m_flashapi_p, bytes);
    if (!results.Ok())
        RaiseError(kErrCompResult.code, kErrCompResult.line, kFile, "NO enough memory for pcompresult\n");
    const bool doubleId = (m_devparms_p->flags3 & DEVFLAG3_STATUS_CMD_EVERY_POLL) != 0;
    const bool cePulse = (m_devparms_p->flags1 & DEVFLAG1_CE_PULSE_BEFORE_ID) != 0;
    for (uint32_t die = 0; die < m_DieCount; ++die) {
        SwitchToDie(die, nullptr);
        for (uint32_t blk = DieFirstBlock(die); blk <= DieLastBlock(die); ++blk) {
            // Three cases: the ID check is switched off; or, on devices with doubleId, bad pages
            // were counted since the last reset of the counter, so this block skips the check and
            // the counter is cleared; or the ID is checked. If block 10 has a bad page, block 11
            // goes unchecked, and block 12 is checked again if 11 was good.
            if (m_bNoSafetyIdCheck) {
            } else if (doubleId && m_BadPageCount != 0) {
                m_BadPageCount = 0;
            } else if (!SafetyIdCheck(blk, cePulse)) {
                return false;
            }
            uint32_t dev[kDuts];
            BlockNumTranslate(blk, dev, nullptr);
            for (uint32_t j = 0; j < m_PagesPerBlock; ++j) {
                const int n = m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(blk));
                if (n <= 0 || j >= static_cast<uint32_t>(n)) break;
                int page = 0;
                m_bb_mgr_p->BB_MarkQueryPage(static_cast<int>(j), static_cast<int>(blk), page, data.Words(),
                                             mask.Words());
                if (page < 0 || static_cast<uint32_t>(page) >= m_PagesPerBlock)
                    RaiseError(kErrMarkPage.code, kErrMarkPage.line, kFile);
                if (ReadStylePage(blk, dev, static_cast<uint32_t>(page), false) != 0) return false;
                for (uint32_t k = 0; k < m_PageWords; ++k) {
                    // Mask and value differ from word to word, so both must be set before the read
                    // that compares them.
                    drv.CompareMaskSet(mask.Words()[k]);
                    drv.CompareValueSet(data.Words()[k]);
                    drv.SetDataPins(0xFFFF, true);
                    results.Words()[k] = drv.GangRead();
                }
                const int r = m_bb_mgr_p->BB_MarkAnalyzePageResult(static_cast<int>(j), static_cast<int>(blk),
                                                                    results.Words());
                // The low byte of r tells whether the page is bad, and the bits from 8 up name
                // DUTs that end the scan. With r = 0x0201 the page is counted and the scan stops
                // if DUT 1 is active.
                if ((r & 0xFF) != 0) ++m_BadPageCount;
                if (((static_cast<uint32_t>(r) >> 8) & ActiveDuts()) != 0) return false;
            }
        }
    }
    return true;
}

// Only starts the read; the caller waits and then switches to data output. Small pages use the
// spare read command, so their column counts from the start of the spare area, while large pages
// need a column within the whole page.
void StdNand::MarkAddressPhase(const uint32_t dev[kDuts], uint32_t page, uint32_t column) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const uint32_t f1 = m_devparms_p->flags1;
    const bool large = LargePage();
    drv.CommandCycle(large ? kCmdRead : kCmdReadSpare);
    if ((f1 & DEVFLAG1_CE_PULSE_AFTER_CMD) != 0) CePulse();
    AddressCycles(dev, page, column, false, (f1 & DEVFLAG1_ADDR_PER_DUT) != 0);
    if (large) drv.CommandCycle(kCmdReadConfirm);
}

// Programs zeros into the mark pages of a block found bad. The DUTs in duts are handled one by one
// with the others disabled, because the same block may be good on a neighbour.
void StdNand::FillInitialBadBlock(uint32_t blk, const uint32_t dev[kDuts], uint16_t duts) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    HostBuffer zeros(m_flashapi_p, m_PageBytes);
    if (!zeros.Ok()) RaiseError(kErrFillPage.code, kErrFillPage.line, kFile, "No enough memory allocated\n");
    std::memset(zeros.Bytes(), 0, m_PageBytes);
    const int polls = static_cast<int>(m_devparms_p->programTimeout);
    for (int d = 0; d < kDuts; ++d) {
        if ((duts & (1u << d)) == 0) continue;
        bool off[kDuts] = {};
        DisableAllDutsExcept(d, off);
        // The destructor enables the other DUTs again on every way out of this turn, including the
        // breaks below and an exception.
        struct Restore {
            StdNand* self;
            int dut;
            bool* flags;
            ~Restore() { self->EnableDutsExcept(dut, flags); }
        } restore{this, d, off};
        for (int j = 0; j < GetBBMarkPages(static_cast<int>(blk)); ++j) {
            const uint32_t page = static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(blk), j));
            // A failure gives up the remaining mark pages of this DUT only; the loop goes on with
            // the next DUT.
            if (BlkAddSet(kCmdProgram, false, blk, dev, page, polls, false) != 0) break;
            if (m_DataWidth == 16)
                drv.DataWriteBuff16(zeros.Bytes(), m_PageWords);
            else
                drv.DataWriteBuff8(zeros.Bytes(), m_PageWords);
            drv.CommandCycle(kCmdProgramConfirm);
            if (BusyWait(polls, AlgorithmTypes::DEV_OP_PROGRAM, DeviceAddrCompute(blk, page), true) != 0) break;
        }
    }
}

// Fills one table byte per block from the mark pages. The table must be non-null and hold
// m_DevBlocks bytes. A failed ID check or reset returns at once and leaves the later entries
// unwritten, whereas a read timeout is remembered in result and the scan goes on.
int StdNand::DefaultScan(uint8_t* table) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const DEVPARMS& d = *m_devparms_p;
    const bool large = LargePage();
    const bool mark00 = (d.flags3 & DEVFLAG3_MARK_00_BAD) != 0;
    const bool doubleId = (d.flags3 & DEVFLAG3_STATUS_CMD_EVERY_POLL) != 0;
    const bool smallPage16 = m_DataWidth == 16 && m_MainWords < 1024;
    uint16_t markMask = m_BBMarkCompMask;
    // With one-byte marking, a nonzero low byte in the spare area item selects the low byte for
    // the test, otherwise the high byte. An item of 0x0100, for example, gives mask 0x00FF and
    // tests the high byte.
    if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) markMask = (m_ScanSpareArea & 0xFF) != 0 ? kMaskHighByte : kMaskLowByte;
    int result = 0;

    CeSet(false);
    for (uint32_t die = 0; die < m_DieCount; ++die) {
        SwitchToDie(die, nullptr);
        for (uint32_t blk = DieFirstBlock(die); blk <= DieLastBlock(die); ++blk) {
            if (m_bNoSafetyIdCheck) {
            } else if (doubleId && m_BadPageCount != 0) {
                m_BadPageCount = 0;
            } else if (!SafetyIdCheck(blk, false)) {
                return 1;
            }
            // Taken anew for each block, after the ID check, since the inversion for mark00 below
            // depends on which DUTs are active.
            const uint16_t active = ActiveDuts();
            uint32_t dev[kDuts];
            BlockNumTranslate(blk, dev, nullptr);
            // Collects the DUTs over all mark pages: a mark on one page is enough to make the
            // block bad.
            uint16_t bits = 0;
            const int pages = GetBBMarkPages(static_cast<int>(blk));
            for (int j = 0; j < pages; ++j) {
                const uint32_t page = static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(blk), j));
                if ((d.flags2 & DEVFLAG2_RESET_BEFORE_MARK_READ) != 0) {
                    CePulse();
                    drv.CommandCycle(kCmdReset);
                    if (BusyWait(static_cast<int>(m_ResetTimeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0)
                        return 1;
                }
                // The scheme is asked at every mark read.
                const bool special = m_bb_mgr_p->HasSpecialBBmark();
                // A special descriptor begins at the first spare word, so the mark offset is
                // dropped for it. Otherwise, an offset of 5 gives column 5 on a small page and
                // 2048 + 5 = 2053 on a large page with 2048 main words.
                const uint32_t column = (special ? 0 : m_BadBlkmarkOffset) + (large ? m_MainWords : 0);
                MarkAddressPhase(dev, page, column);
                if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::DEV_OP_READ,
                             DeviceAddrCompute(dev[0], page), true) != 0) {
                    // Leaves the mark page loop only. The marks found so far on this block still
                    // go into the table.
                    result = 1;
                    break;
                }
                hw::Cpu().Spin(kReadSpin);
                if (large) {
                    drv.CommandCycle(kCmdRead);
                    if ((d.flags1 & DEVFLAG1_LARGE_PAGE_IRQ_OFF) != 0) drv.CommandCycle(kCmdReadConfirm);
                } else {
                    drv.CommandCycle(kCmdReadSpare);
                }
                drv.CompareMaskSet(markMask);
                // Normally a DUT that differs from 0xFFFF is marked. With mark00 the comparison is
                // against zero, so a DUT that matches is the marked one and the flags are turned
                // round below.
                drv.CompareValueSet(mark00 ? 0x0000 : 0xFFFF);
                drv.SetDataPins(0xFFFF, true);
                uint16_t c;
                if (special)
                    c = SpecialBBmarkCompare(m_bb_mgr_p->GetSpecialBBmark());
                else if (smallPage16)
                    c = SpecialBBmarkCompare(default_BBmark_16bitsmallpage);
                else
                    c = static_cast<uint16_t>(drv.GangRead() & 0xF);
                // With DUTs 0 to 2 active (0x7) and c = 0x5, the inversion gives 0xA and the
                // active mask leaves 0x2, so only DUT 1 is bad. Without the mask, the absent DUT 3
                // would be recorded as bad.
                if (mark00) c = static_cast<uint16_t>(active & ~c & 0xF);
                bits = static_cast<uint16_t>(bits | c);
                // The narrow mark mask must not outlast the read, so the next page's reset and
                // wait start with the full bus mask.
                drv.CompareMaskSet(m_BusCompMask);
                if (c != 0) {
                    // Besides counting, this makes the next block skip its ID check on devices
                    // with doubleId.
                    ++m_BadPageCount;
                    for (int dut = 0; dut < kDuts; ++dut) {
                        if ((c & (1u << dut)) == 0) continue;
                        uint16_t value = drv.ReadBackGet(dut);
                        if (m_DataWidth == 8) value &= 0xFF;
                        // Only nonzero values are logged, so a plain 0x00 mark adds no line. After
                        // a descriptor walk the value is the last word read, which need not be the
                        // one that decided the result.
                        if (value != 0)
                            dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n",
                                      static_cast<unsigned>(value), static_cast<int>(blk), static_cast<int>(page),
                                      dut + 1);
                    }
                }
            }
            // Filling waits until all mark pages have been read, so the zeros cannot affect this
            // block's own result.
            if (m_bFill00 && bits != 0) FillInitialBadBlock(blk, dev, bits);
            table[blk] = static_cast<uint8_t>(bits);
        }
        SetDutsState(kAllDuts);
    }
    return result;
}

// Runs the scheme-driven scan if one is configured, falls back to the default scan where allowed,
// and resets the device at both ends. Returns 0 on success and 1 on failure; the table may be
// partly filled after a failure.
int StdNand::BadBlockMemUpdate(uint8_t* table) {
    if (table == nullptr) return 1;
    // Item 8 only matters to 16-bit devices that mark in one byte.
    m_ScanSpareArea = (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) ? m_flashapi_p->SpareAreaGet(kSpareAreaItem) : 0;
    // Created before the first reset, so that all returns below pass through its destructor.
    ScanBracket bracket(m_flashapi_p, m_nandapi_p, m_BusCompMask);
    m_BadPageCount = 0;
    hw::Cpu().Spin(kScanStartSpin);
    if (ResetDevice() != 0) return 1;
    (void)m_bb_mgr_p->BB_InitialHandleBBMark();

    bool schemeTable = false;
    if (m_BBDetection != 0) {
        CeSet(false);
        if (m_MarkStyle == BadBlockMgr::BBMARK_TABLE)
            (void)TableStyleScan();
        else if (m_MarkStyle == BadBlockMgr::BBMARK_PAGECHECK)
            (void)PageCheckStyleScan();
        // The return values of the style scans are dropped on purpose of this test: success is
        // decided by whether the scheme can deliver a table. If it cannot, m_BBDetection above 1
        // falls back to the default scan, while 1 reports an error and ends.
        if (m_MarkStyle != BadBlockMgr::BBMARK_DEFAULT) {
            const uint16_t active = ActiveDuts();
            if (active == 0) {
                dbgprintf("No active sockets left!\n");
                return 1;
            }
            if (m_bb_mgr_p->BB_GetBadBlockInfo(table) != 0) {
                dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
                schemeTable = true;
            } else if (m_BBDetection > 1) {
                EvtLog("Use BBMARK_DEFAULT BB mark style As error met\n");
                // The scheme-driven scan may have stopped in the middle of a page, so the device
                // is reset before the default scan starts.
                if (ResetDevice() != 0) return 1;
            } else {
                EvtLog("BB mark style As error met\n");
                MisCompare(AlgorithmTypes::DEV_OP_BBDETECT, active, 0, 0);
                return 1;
            }
        }
    }
    int result = 0;
    // A failed default scan does not return here, so the closing reset still takes place.
    if (!schemeTable && DefaultScan(table) != 0) result = 1;
    if (ResetDevice() != 0) result = 1;
    return result;
}
