// StdNand: bad-block marking and filling at the start of a program job, and
// the check that refuses image data which would read as a bad-block mark.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "StdNandLocal.h"
#include "platform/Cpu.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using stdnand::Site;
using stdnand::HostBuffer;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrImageDescriptor{errs::kSetting, 2128};
constexpr Site kErrImageMark{errs::kSetting, 2162};
constexpr Site kErrSetMarksReport{errs::kSetting, 7118};
constexpr Site kErrSetMarksCounts{errs::kSetting, 7137};
constexpr Site kErrSetMarksList{errs::kInternal, 7144};
constexpr Site kErrSetMarksReset{errs::kSetting, 7178};
constexpr Site kErrMarkLargePage{errs::kDriver, 7308};
constexpr Site kErrMarkResetBefore{errs::kSetting, 7368};
constexpr Site kErrMarkPagesCount{errs::kInternal, 7380};  // the scheme's mark-page count exceeds the block
constexpr Site kErrMarkResetAfter{errs::kSetting, 7428};

constexpr uint16_t kCmdProgram = 0x80;
constexpr uint16_t kCmdProgramConfirm = 0x10;
constexpr uint16_t kCmdErase = 0x60;
constexpr uint16_t kCmdEraseConfirm = 0xD0;
constexpr uint32_t kAfterConfirmSpin = 10;
constexpr uint32_t kAfterEraseSpin = 100;
constexpr uint32_t kLargePageMainWords = 2048;
constexpr uint32_t kSmallPageWords = 1024;
constexpr uint32_t kPatternOffsets[] = {2053, 2069, 2085, 2101};
constexpr int kMaxListedBlocks = 10;
constexpr uint16_t kDescEnd = 15;
}  // namespace

// ---------------------------------------------------------------------------
// New marks.

void StdNand::WriteNewBadBlocks() {
    dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice() != 0)
        RaiseError(kErrMarkResetBefore.code, kErrMarkResetBefore.line, kFile, "Unknown error calling ResetDie");
    // A count beyond the block would program pages of the next block.
    if (m_MarkPagesToWrite > static_cast<int>(m_PagesPerBlock))
        RaiseError(kErrMarkPagesCount.code, kErrMarkPagesCount.line, kFile,
                   "assert failed: mark pages <= pages per block");
    const uint16_t active = ActiveDuts();
    for (int dut = 0; dut < kDuts; ++dut) {
        if ((active & (1u << dut)) == 0 || m_MarkBadList[dut] == nullptr) continue;
        for (int k = 0; k < m_MarkBadCount[dut]; ++k) {
            const uint32_t blk = m_MarkBadList[dut][k];
            if (blk >= m_DevBlocks) continue;
            if (m_PrimaryCopy_p != nullptr && (m_PrimaryCopy_p[blk] & (1u << dut)) != 0) continue;
            dbgprintf("DUT%d-%d, ", dut, static_cast<int>(blk));
            uint32_t dev[kDuts];
            uint32_t die[kDuts];
            BlockNumTranslate(blk, dev, die);
            for (uint32_t d = 0; d < m_DieCount; ++d) {
                if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
                for (int p = 0; p < m_MarkPagesToWrite; ++p) {
                    bool off[kDuts] = {false, false, false, false};
                    CeSet(true);
                    DisableAllDutsExcept(dut, off);
                    struct Back {
                        StdNand& a;
                        int dut;
                        bool* off;
                        ~Back() noexcept(false) {
                            a.CeSet(true);
                            a.EnableDutsExcept(dut, off);
                            a.CeSet(false);
                        }
                    } back{*this, dut, off};
                    CeSet(false);
                    const uint32_t page = static_cast<uint32_t>(p);
                    if (BlkAddSet(kCmdProgram, false, blk, dev, page, static_cast<int>(m_devparms_p->programTimeout),
                                  false) != 0)
                        continue;
                    PageProgramGang(m_PageBuffer_p, m_PageWords);
                    m_nandapi_p->CommandCycle(kCmdProgramConfirm);
                    hw::Cpu().Spin(kAfterConfirmSpin);
                    // The mark's program status is not read: the re-scan at
                    // power-down finds a mark that did not take.
                    BusyWait(static_cast<int>(m_devparms_p->programTimeout), AlgorithmTypes::DEV_OP_PROGRAM,
                             DeviceAddrCompute(blk, page), true);
                }
            }
        }
    }
    dbgprintf("\n");
    if (ResetDevice() != 0)
        RaiseError(kErrMarkResetAfter.code, kErrMarkResetAfter.line, kFile, "Unknown error calling ResetDie");
}

// ---------------------------------------------------------------------------
// Filling and the mark pattern.

void StdNand::FillBadBlock() {
    HostBuffer zeros(m_flashapi_p, m_PageBytes);
    if (zeros.get() == nullptr) return;  // no page of zeros: nothing is filled
    std::memset(zeros.get(), 0, m_PageBytes);
    const bool eraseFirst = m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1;
    for (uint32_t d = 0; d < m_DieCount; ++d) {
        if (!SwitchToDie(d, nullptr)) continue;
        for (uint32_t blk = DieFirstBlock(d); blk <= DieLastBlock(d); ++blk) {
            if (m_PrimaryBadBlockInfo_p[blk] == 0) continue;
            uint32_t dev[kDuts];
            BlockNumTranslate(blk, dev, nullptr);
            if (eraseFirst) {
                if (BlkAddSet(kCmdErase, false, blk, dev, 0, static_cast<int>(m_read_timeout), true) == 0) {
                    m_nandapi_p->CommandCycle(kCmdEraseConfirm);
                    hw::Cpu().Spin(kAfterEraseSpin);
                }
            }
            for (int j = 0; j < kDuts; ++j) {
                if (!IsBlockBad(static_cast<uint32_t>(j), blk)) continue;
                for (uint32_t p = 0; p < 2; ++p) {
                    PageProgramDut(j, blk, dev, p, zeros.get(), m_PageWords);
                    CeSet(true);
                    CeSet(false);
                }
            }
        }
    }
}

void StdNand::MarkBadBlock() {
    if (m_MainWords != kLargePageMainWords)
        RaiseError(kErrMarkLargePage.code, kErrMarkLargePage.line, kFile,
                   "MarkBadBlock() can only run with large page device!");
    HostBuffer pattern(m_flashapi_p, m_PageBytes);
    if (pattern.get() != nullptr) {
        std::memset(pattern.get(), 0xFF, m_PageBytes);
        for (uint32_t off : kPatternOffsets)
            if (off < m_PageBytes) pattern.get()[off] = 0x00;
        for (uint32_t d = 0; d < m_DieCount; ++d) {
            if (!SwitchToDie(d, nullptr)) continue;
            for (uint32_t blk = DieFirstBlock(d); blk <= DieLastBlock(d); ++blk) {
                if (m_PrimaryBadBlockInfo_p[blk] == 0) continue;
                uint32_t dev[kDuts];
                BlockNumTranslate(blk, dev, nullptr);
                for (int j = 0; j < kDuts; ++j) {
                    if (!IsBlockBad(static_cast<uint32_t>(j), blk)) continue;
                    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) PageProgramDut(j, blk, dev, p, pattern.get(), m_PageWords);
                    CeSet(false);
                }
            }
        }
    }
    ResetDevice();
    CeSet(false);
}

// ---------------------------------------------------------------------------
// The image mark check.

void StdNand::ImageMarkCheck(const SchemePage& page, uint32_t b, uint32_t p) {
    if (!m_bCheckBBMarkInData || m_bImageCheckDone || !IsMarkPage(b, p)) return;
    const uint16_t* pattern = nullptr;
    if (m_bb_mgr_p->HasSpecialBBmark())
        pattern = m_bb_mgr_p->GetSpecialBBmark();
    else if (m_DataWidth == 16 && page.words < kSmallPageWords)
        pattern = default_BBmark_16bitsmallpage;
    CheckImageBadBlkmark(page.words, page.data, page.mode, b, p, pattern);
}

void StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t* const data[kDuts], BadBlockMgr::DATA_MODE_E mode,
                                   uint32_t blk, uint32_t page, const uint16_t* descriptor) {
    if (m_bImageCheckDone || words <= m_MainWords) return;
    const uint32_t unit = m_DataWidth / 8;
    const uint32_t spare = m_MainWords * unit;
    const int buffers = mode == BadBlockMgr::DATA_MODE_PER_SOCKET ? kDuts : 1;
    for (int e = 0; e < buffers; ++e) {
        const uint8_t* buf = data[e];
        if (buf == nullptr) continue;
        if (descriptor != nullptr) {
            // Walk the descriptor from the first spare unit.
            int state = 0;  // 0 undecided, 1 good, 2 bad
            bool badWhenSeen = false;
            int i = 0;
            uint32_t at = spare;
            if (descriptor[0] == kDescEnd) {
                state = 2;
            } else {
                const uint32_t pageBytes = words * unit;
                while (state == 0) {
                    // A descriptor longer than the spare area examines what
                    // the page holds and no more.
                    if (at + unit > pageBytes) break;
                    const uint16_t code = descriptor[i];
                    ++i;
                    const uint8_t first = buf[at];
                    const uint8_t low = unit == 2 ? buf[at + 1] : buf[at];
                    const uint16_t word = unit == 2 ? hw::load_be16(buf + at) : first;
                    switch (code) {
                        case 1: if (unit == 2 ? word == 0xFFFF : first == 0xFF) state = 1; break;
                        case 3: if (low == 0xFF) state = 1; break;
                        case 5: if (first == 0xFF) state = 1; break;
                        case 2: badWhenSeen = true; if (unit == 2 ? word != 0xFFFF : first != 0xFF) state = 2; break;
                        case 4: badWhenSeen = true; if (low != 0xFF) state = 2; break;
                        case 6: badWhenSeen = true; if (first != 0xFF) state = 2; break;
                        default: break;
                    }
                    at += unit;
                    if (state != 0 || descriptor[i] == kDescEnd) break;
                }
                if (state == 0) state = badWhenSeen ? 1 : 2;
            }
            if (state == 2) {
                char text[160];
                if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
                    std::snprintf(text, sizeof text,
                                  "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                                  static_cast<int>(blk), static_cast<int>(page), e, i);
                else
                    std::snprintf(text, sizeof text,
                                  "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                                  static_cast<int>(blk), static_cast<int>(page), i);
                Post2EvtLog(text);
                RaiseError(kErrImageDescriptor.code, kErrImageDescriptor.line, kFile, text);
            }
            continue;
        }
        bool bad = false;
        uint32_t adjusted = 0;
        if (m_DataWidth == 8) {
            bad = buf[spare + m_BadBlkmarkOffset] != 0xFF;
        } else if (m_bUse8BitBadBlockMarking) {
            adjusted = 2 * m_BadBlkmarkOffset + (m_flashapi_p->SpareAreaGet(8) != 0 ? 1 : 0);
            bad = buf[spare + adjusted] != 0xFF;
        } else {
            // The mark position is a spare-area word, as in the scan.
            const uint16_t v = hw::load_be16(buf + spare + 2 * m_BadBlkmarkOffset);
            bad = static_cast<uint16_t>(v | m_BBMarkCompMask) != 0xFFFF;
        }
        if (!bad) continue;
        EvtLog("Datafile has invalid bad block mark: blk=%d, page=%d\n", static_cast<int>(blk), static_cast<int>(page));
        char text[192];
        std::snprintf(text, sizeof text,
                      "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                      "m_BadBlkmarkOffset = %d\n",
                      m_DataWidth, m_bUse8BitBadBlockMarking ? 1 : 0, static_cast<int>(adjusted),
                      static_cast<int>(m_BadBlkmarkOffset));
        Post2EvtLog(text);
        RaiseError(kErrImageMark.code, kErrImageMark.line, kFile, text);
    }
}

// ---------------------------------------------------------------------------
// A whole marking cycle (not run by a device operation).

void StdNand::SetBadBlockMarks() {
    HostBuffer ones(m_flashapi_p, m_PageBytes);
    if (ones.get() != nullptr) std::memset(ones.get(), 0x01, m_PageBytes);
    m_bb_mgr_p->NewDevicesNotify();
    BadBlockMemUpdate(m_PrimaryBadBlockInfo_p);
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
        if (m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b) != 0) {
            RaiseError(kErrSetMarksReport.code, kErrSetMarksReport.line, kFile, "Unknown error calling ReportBadBlock");
            break;
        }
    }
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify())
        RaiseError(kErrSetMarksCounts.code, kErrSetMarksCounts.line, kFile,
                   "unexpected number or position of bad blocks see eventlog");
    Erase();
    CeSet(false);
    const uint32_t listed[kMaxListedBlocks] = {};
    const int numListed = 0;  // the built-in list is empty
    if (numListed > kMaxListedBlocks)
        ExcErrorMsg(kErrSetMarksList.code, kErrSetMarksList.line, kFile,
                    "assert failed: num_bad_blocks <= sizeof(badblocks)/sizeof(badblocks[0])");
    for (int k = 0; k < numListed && ones.get() != nullptr; ++k) {
        const uint32_t blk = listed[k];
        BlockPlace at = PlaceBlock(blk);
        ForEachDie(at, [&] {
            const int pages = GetBBMarkPages(static_cast<int>(blk));
            for (int j = 0; j < pages; ++j) {
                const uint32_t p = static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(blk), j));
                for (int dut = 0; dut < kDuts; ++dut)
                    if ((ActiveDuts() & (1u << dut)) != 0)
                        PageProgramDut(dut, blk, at.dev, p, ones.get(), m_PageWords);
            }
            return 0;
        });
    }
    if (ResetDevice() != 0)
        RaiseError(kErrSetMarksReset.code, kErrSetMarksReset.line, kFile, "Unknown error calling ResetDie");
}
