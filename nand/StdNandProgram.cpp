// StdNand: the program pipeline on the processor road. Per block the scheme
// gives where the block goes on each socket and what each page holds; the
// program status of a page is read while the next page is being set up.
// Also the scheme's pre-program blocks and the free-page tables.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
using stdnand::PartialPage;
using stdnand::HostBuffer;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrPreProgNoMem{errs::kSetting, 5802};
constexpr Site kErrPreProgImage{errs::kDriver, 5832};
constexpr Site kErrPreProgWidth{errs::kDriver, 5843};
constexpr Site kErrProgWords{errs::kOutOfRange, 5410};  // the scheme's word count exceeds the page

constexpr uint16_t kCmdProgram = 0x80;
constexpr uint16_t kCmdProgramConfirm = 0x10;
constexpr uint16_t kCmdStatus = 0x70;
constexpr uint16_t kStatusNotProtected = 0x80;
constexpr uint16_t kStatusFail = 0x01;
constexpr uint32_t kAfterConfirmSpin = 10;
constexpr uint32_t kStatusPollSpin = 10;
constexpr uint16_t kLastFreeNone = 0xFFFF;
constexpr uint32_t kFreeBitsPerByte = 8;
constexpr uint32_t kImageSizeItem = 18;
}  // namespace

void StdNand::RaiseWords(uint32_t line) {
    RaiseError(kErrProgWords.code, static_cast<uint16_t>(line), kFile, "page word count exceeds the page");
}

// ---------------------------------------------------------------------------
// Entry.

int StdNand::Program(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    const bool first = (m_FirstOpFlags & kFirstProgram) != 0;
    if (first && m_MarkBadResult == 0) WriteNewBadBlocks();
    if (ResetDevice() != 0) return 6;
    CeSet(false);
    if (first) {
        uint32_t fill = 0;
        const bool fillSetting = m_flashapi_p->SFValueGet("Fill bad block with zero", &fill) && fill == 1;
        if (fillSetting || m_bb_mgr_p->FillBadBlocksWithZeros() == 1) FillBadBlock();
        if (m_BBHandlingType == 88) MarkBadBlock();
        const int r = PreProgVeriBlocks();
        if (r != 0) return r;
    }
    // The road: processor, streaming (StdNandTVX.cpp) or state machine
    // (StdNandSM.cpp).
    m_LastRoad = RoadFor(info);
    int r = m_LastRoad == Road::Processor ? Program_Std(info)
            : m_LastRoad == Road::Streaming ? PV_TVX(info, AlgorithmTypes::DEV_OP_PROGRAM)
                                            : Program_SM(info);
    if (r == 0 && m_otpInfo_p != nullptr) r = ProgramOTP(info);
    if (r == 0 && ResetDevice() != 0) r = 6;
    m_FirstOpFlags = static_cast<uint8_t>(m_FirstOpFlags & ~kFirstProgram);
    return r;
}

int StdNand::Program_Std(ImagePageInfo& info) {
    const uint32_t first = info.first_blk;
    dbgprintf("StdNand::Program() blk %d to %d\n", static_cast<int>(first),
              static_cast<int>(first + info.num_blks) - 1);
    const uint32_t end = std::min(first + info.num_blks, static_cast<uint32_t>(m_bb_mgr_p->NumBlocksProgGet()));
    if (ResetDevice() != 0) return 6;
    CeSet(false);
    m_bImageCheckDone = false;
    int r = 0;
    for (uint32_t b = first; b < end && r == 0; ++b) {
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        if (!m_flashapi_p->SocketStateGet(1, b + m_HostBlockOffset)) continue;
        BlockPlace at = PlaceBlock(b);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        r = ForEachDie(at, [&] { return ProgramBlock_Std(info, b, at.dev) != 0 ? 6 : 0; });
    }
    if (r == 0) r = ProgStatusCheck();
    if (ResetDevice() != 0 && r == 0) r = 6;
    if (r == 0) m_bImageCheckDone = true;
    return r;
}

bool StdNand::IsMarkPage(uint32_t blk, uint32_t page) {
    const int n = GetBBMarkPages(static_cast<int>(blk));
    for (int j = 0; j < n; ++j)
        if (GetRealBBMarkPage(static_cast<int>(blk), j) == static_cast<int>(page)) return true;
    return false;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& info, uint32_t b, uint32_t dev[kDuts]) {
    const DEVPARMS& d = *m_devparms_p;
    NANDHardwareAPI& drv = *m_nandapi_p;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) CheckBlockFreePages(info, b);
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        if (SkipPageAsFree(b, p)) continue;
        const SchemePage page = SchemePageGet(info, b, p, kErrProgWords);
        if (page.duts == 0) continue;
        PartialPage partial(*this, page.duts);
        if (!partial.Any()) continue;

        ImageMarkCheck(page, b, p);
        if (GetProgResult(b, dev, p) != 0) return 6;
        if (BlkAddSet(kCmdProgram, false, b, dev, p, static_cast<int>(d.programTimeout), false) != 0) return 2;
        if (page.mode == BadBlockMgr::DATA_MODE_SHARED)
            PageProgramGang(page.data[0], page.words);
        else if (page.mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
            PageProgramSet(page.data, page.words);
        drv.CommandCycle(kCmdProgramConfirm);
        m_bProgPending = true;
        m_ProgPendingAddr = DeviceAddrCompute(b, p);
        hw::Cpu().Spin(kAfterConfirmSpin);
        if ((d.flags1 & DEVFLAG1_PROG_STATUS_AT_ONCE) != 0 && GetProgResult(b, dev, p) != 0) return 6;
    }
    return 0;
}

void StdNand::PageProgramGang(const uint8_t* data, uint32_t words) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    if (data == nullptr || words == 0) return;
    if (m_DataWidth == 16) {
        drv.DataWriteBuff16(data, words);
    } else if ((m_devparms_p->flags1 & DEVFLAG1_LARGE_PAGE_IRQ_OFF) != 0) {
        hw::IrqOffScope scope;
        drv.DataWriteBuff8(data, words);
    } else {
        drv.DataWriteBuff8(data, words);
    }
}

void StdNand::PageProgramSet(uint8_t* const data[kDuts], uint32_t words) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const uint16_t enable = drv.DataEnableGet();
    for (uint32_t k = 0; k < words; ++k) {
        for (int s = 0; s < kDuts; ++s) {
            uint16_t v = 0xFFFF;
            if (data[s] != nullptr) v = m_DataWidth == 16 ? hw::load_be16(data[s] + 2 * k) : data[s][k];
            drv.DutOutSet(s, v);
        }
        drv.DataEnableSet(0xFFFF);
        drv.GangWrite(0);
        drv.DataEnableSet(enable);
        for (int s = 0; s < kDuts; ++s) drv.DutOutSet(s, 0);
    }
}

// ---------------------------------------------------------------------------
// Program status.

int StdNand::GetProgResult(uint32_t b, const uint32_t /*dev*/[kDuts], uint32_t p) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const uint16_t value = static_cast<uint16_t>(m_ReadyBitMask | kStatusNotProtected);
    const uint16_t mask = static_cast<uint16_t>(~(m_ReadyBitMask | kStatusNotProtected | kStatusFail));
    // The page whose status this is: the one programmed last (with the
    // status read at once, the page given).
    const uint32_t addr = m_bProgPending ? m_ProgPendingAddr : DeviceAddrCompute(b, p);
    m_bProgPending = false;
    hw::Cpu().Spin(m_uSdelayBusyPoll * 10);
    drv.CompareValueSet(value);
    drv.CompareMaskSet(mask);
    drv.CommandCycle(kCmdStatus);
    const bool again = (m_devparms_p->flags3 & DEVFLAG3_STATUS_CMD_EVERY_POLL) != 0;
    uint16_t flags = 0;
    const uint32_t polls = m_devparms_p->programTimeout;
    for (uint32_t i = 0; i < polls; ++i) {
        flags = static_cast<uint16_t>(drv.GangRead() & 0xFF);
        if (flags == 0) break;
        if (again) drv.CommandCycle(kCmdStatus);
        hw::Cpu().Spin(kStatusPollSpin);
    }
    drv.CompareMaskSet(m_BusCompMask);
    if (flags == 0) return 0;
    dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(addr >> 12), static_cast<int>(addr & 0xFFF));
    return MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, flags, addr, value) == 0 ? 6 : 0;
}

int StdNand::ProgStatusCheck() {
    // The same status read, for the last page of a pass.
    const uint32_t addr = m_ProgPendingAddr;
    const bool pending = m_bProgPending;
    m_bProgPending = true;
    m_ProgPendingAddr = pending ? addr : 0;
    const uint32_t dev[kDuts] = {0, 0, 0, 0};
    return GetProgResult(addr >> 12, dev, addr & 0xFFF);
}

// ---------------------------------------------------------------------------
// One page on one DUT.

int StdNand::PageProgramDut(int dut, uint32_t b, const uint32_t dev[kDuts], uint32_t p, const uint8_t* data,
                            uint32_t words) {
    bool off[kDuts] = {false, false, false, false};
    CeSet(true);
    DisableAllDutsExcept(dut, off);
    struct Back {
        StdNand& a;
        int dut;
        bool* off;
        ~Back() noexcept(false) {
            a.EnableDutsExcept(dut, off);
            a.CePulse();
        }
    } back{*this, dut, off};
    CePulse();
    if (BlkAddSet(kCmdProgram, false, b, dev, p, static_cast<int>(m_devparms_p->programTimeout), false) != 0)
        return 2;
    if (m_flashapi_p->SysEvtChk() != 0) return 1;
    PageProgramGang(data, words);
    m_nandapi_p->CommandCycle(kCmdProgramConfirm);
    hw::Cpu().Spin(kAfterConfirmSpin);
    BusyWait(static_cast<int>(m_devparms_p->programTimeout), AlgorithmTypes::DEV_OP_PROGRAM, DeviceAddrCompute(b, p),
             false);
    return 0;
}

// ---------------------------------------------------------------------------
// Free pages.

void StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t b) {
    // The tables cover the image blocks only.
    if (b >= m_ImageBlocks || m_pPageFreeStatus == nullptr) return;
    if (b < m_LastFreeCheckBlk) {
        ++m_LastFreeCheckBlk;
        return;
    }
    m_LastFreeCheckBlk = b;
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return;
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        if (words > m_PageWords) RaiseWords(kErrProgWords.line);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data[kDuts] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
        if (mode != BadBlockMgr::DATA_MODE_SHARED || data[0] == nullptr) continue;
        CheckPageFree(data[0], b, p, words);
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr) {
        uint32_t first = kLastFreeNone;
        for (uint32_t p = m_PagesPerBlock; p-- > 0;) {
            const uint32_t bit = b * m_PagesPerBlock + p;
            if ((m_pPageFreeStatus[bit / kFreeBitsPerByte] & (1u << (bit % kFreeBitsPerByte))) == 0) break;
            first = p;
        }
        hw::store_be16(m_pBlockLastFreeSpaceBgnPage + 2 * b, static_cast<uint16_t>(first));
    }
}

int StdNand::CheckPageFree(const uint8_t* data, uint32_t b, uint32_t p, uint32_t words) {
    if (b >= m_ImageBlocks || m_pPageFreeStatus == nullptr || data == nullptr) return 1;
    const uint32_t bytes = static_cast<uint16_t>(words * (m_DataWidth / 8));
    bool free = true;
    for (uint32_t i = 0; i < bytes && free; ++i) free = data[i] == 0xFF;
    const uint32_t bit = b * m_PagesPerBlock + p;
    if (free)
        m_pPageFreeStatus[bit / kFreeBitsPerByte] =
            static_cast<uint8_t>(m_pPageFreeStatus[bit / kFreeBitsPerByte] | (1u << (bit % kFreeBitsPerByte)));
    else
        m_pPageFreeStatus[bit / kFreeBitsPerByte] =
            static_cast<uint8_t>(m_pPageFreeStatus[bit / kFreeBitsPerByte] & ~(1u << (bit % kFreeBitsPerByte)));
    return 1;
}

bool StdNand::SkipPageAsFree(uint32_t b, uint32_t p) const {
    if (b >= m_ImageBlocks || m_pPageFreeStatus == nullptr) return false;
    const uint32_t bit = b * m_PagesPerBlock + p;
    if (m_bSkipFreePages) return (m_pPageFreeStatus[bit / kFreeBitsPerByte] & (1u << (bit % kFreeBitsPerByte))) != 0;
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr) {
        const uint16_t first = hw::load_be16(m_pBlockLastFreeSpaceBgnPage + 2 * b);
        return first != kLastFreeNone && p >= first;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Pre-program blocks.

int StdNand::PreProgVeriBlocks() {
    const int n = m_bb_mgr_p->GetNumBlocksPreProg();
    if (n <= 0) return 0;
    dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    const char* sizeText = m_flashapi_p->StringItemGet(kImageSizeItem);
    const uint32_t imageSize = sizeText != nullptr ? static_cast<uint32_t>(std::strtoul(sizeText, nullptr, 10)) : 0;
    const uint32_t blockBytes = m_PageBytes * m_PagesPerBlock;
    HostBuffer buf(m_flashapi_p, blockBytes);
    if (buf.get() == nullptr) RaiseError(kErrPreProgNoMem.code, kErrPreProgNoMem.line, kFile, "No Enough Memory!");
    ImagePageInfo pseudo;
    pseudo.beg_data_p = buf.get();
    pseudo.end_data_p = buf.get() + blockBytes - 1;
    pseudo.num_blks = 1;
    pseudo.data_src = ImagePageInfo::kDataSrcOwn;

    int r = 0;
    for (int i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg() && r == 0; ++i) {
        BadBlockMgr::ulong blocks[kDuts] = {0, 0, 0, 0};
        const int e = m_bb_mgr_p->GetPreProgBlock(static_cast<BadBlockMgr::ulong>(i), blocks);
        const uint32_t eb = static_cast<uint32_t>(e);
        EvtLog("PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", e, static_cast<unsigned>(imageSize));
        // The sector of the block (the device's sector table, bounds checked).
        const DEVSECTORS sec = SectorGet(eb);
        const uint32_t unit = m_DataWidth / 8;
        if ((sec.end + 1) * unit > imageSize) {
            std::memset(buf.get(), 0xFF, blockBytes);
        } else {
            if (!m_flashapi_p->SocketStateGet(1, eb)) continue;
            uint8_t* dst = buf.get();
            if (m_flashapi_p->ImageWorkspaceRead(sec.start * unit, &dst, blockBytes) < blockBytes)
                RaiseError(kErrPreProgImage.code, kErrPreProgImage.line, kFile, "ImageBufGet Failed");
            if (m_DataWidth % 8 != 0) {
                dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
                RaiseError(kErrPreProgWidth.code, kErrPreProgWidth.line, kFile);
            }
            m_flashapi_p->BlockRangeSet(1, eb, 0);
            if (m_pPreProgBuf != nullptr && static_cast<uint32_t>(i) < m_PreProgBlocks) m_pPreProgBuf[i] = 1;
        }
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        const uint64_t offset = uint64_t{eb} * blockBytes;
        pseudo.first_blk = eb;
        pseudo.offset_lo = static_cast<uint32_t>(offset);
        pseudo.offset_hi = static_cast<uint32_t>(offset >> 32);
        pseudo.offset64_lo = pseudo.offset_lo;
        pseudo.offset64_hi = pseudo.offset_hi;
        // Not a scheme block: each socket's own device block, as listed.
        BlockPlace at{{blocks[0], blocks[1], blocks[2], blocks[3]}, {}, {}};
        BlockNumTranslate(0xFFFFFFFFu, at.phys, at.dev, at.die);
        SetChipECC(QueryExpOnChipECCState(e));
        r = ForEachDie(at, [&] {
            if (ProgramBlock_Std(pseudo, eb, at.dev) != 0) return 6;
            return VerifyBlock_Std(pseudo, eb, at.dev) != 0 ? 11 : 0;
        });
    }
    if (r != 0) return r;
    r = ProgStatusCheck();
    if (r != 0) return r;
    SwitchToDie(0, nullptr);
    if (ResetDevice() != 0) return 6;
    CeSet(false);
    return 0;
}

void StdNand::PreProgVeriBlocksFlagRestore() {
    if (m_pPreProgBuf == nullptr) return;
    for (uint32_t i = 0; i < m_PreProgBlocks; ++i) {
        BadBlockMgr::ulong blocks[kDuts] = {0, 0, 0, 0};
        const int e = m_bb_mgr_p->GetPreProgBlock(i, blocks);
        if (e < 0 || static_cast<uint32_t>(e) >= m_ImageBlocks || m_pPreProgBuf[i] == 0) continue;
        m_flashapi_p->BlockRangeSet(1, static_cast<uint32_t>(e), 1);
        m_pPreProgBuf[i] = 0;
    }
}

