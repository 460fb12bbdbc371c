// BBMgr_MPF_Uboot ("Multiple Partition Uboot", 0xB8): the generic
// partitions below the device's last two blocks, and in those two blocks the
// Linux-MTD table pair a U-Boot loader reads (layout: BBMgr_MPF_Uboot.h).
#include "BBMgr_MPF_Uboot.h"

#include <cstdio>

#include "MtdTable.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_MPF_Uboot";

// Its two allocation and capacity errors carry their text where the file
// name goes and no message, as the host has always shown them.
constexpr BadBlockMgr::ErrorSite kErrNoMemory{errs::kSetting, 77};
constexpr BadBlockMgr::ErrorSite kErrTooLarge{errs::kSetting, 121};
constexpr BadBlockMgr::ErrorSite kErrPageSize{errs::kSetting, 126};
constexpr BadBlockMgr::ErrorSite kErrOverlap{errs::kSetting, 131};
constexpr const char kNoMemory[] = "Not Enough Available memory.";
constexpr const char kTooLarge[] = "Bad block manager does not support creating tables larger than 1 page.";

constexpr BadBlockMgr::ushort kIgnoreWord = 0xFFFF;
constexpr BadBlockMgr::ushort kCompareLowByte = 0xFF00;
constexpr BadBlockMgr::ulong kMainBytes = 2048;
constexpr BadBlockMgr::ulong kSpareBytes = 64;

}  // namespace

bool BBMgr_MPF_Uboot::AllocateBuffers() {
    const ulong bytes = m_page_sz_bytes;
    m_blank.Allocate(m_prog_api_p, bytes, 0xFF, kErrNoMemory, kNoMemory, nullptr);
    for (HostArray<uchar>& t : m_tables) t.Allocate(m_prog_api_p, bytes, 0xFF, kErrNoMemory, kNoMemory, nullptr);
    m_data.Allocate(m_prog_api_p, bytes, 0, kErrNoMemory, kNoMemory, nullptr);
    m_mask.Allocate(m_prog_api_p, bytes, 0, kErrNoMemory, kNoMemory, nullptr);
    // Mask bits set are not compared. Only the data byte of the three
    // positions is compared with 0xFF: the upper half of an 8-bit bus
    // floats, and comparing it would mark every block bad.
    for (ulong i = 0; i < bytes; ++i) {
        m_data[i] = 0x00FF;
        m_mask[i] = kIgnoreWord;
    }
    // Only positions inside the page: another geometry is refused later.
    for (ulong at : kMarkAt)
        if (at < bytes) m_mask[at] = kCompareLowByte;
    m_marks.Allocate(m_prog_api_p, m_dev_blocks, 0, kErrNoMemory, kNoMemory, nullptr);
    return true;
}

BBMgr_MPF_Uboot::~BBMgr_MPF_Uboot() { ClaimDtorLine("BBMgr_MPF_Uboot: dtor\n"); }

void BBMgr_MPF_Uboot::Initialize() {
    BBMgr_GenericMPF::Initialize();
    if (m_dev_blocks / 4 > m_mainarea_sz_bytes) Raise(kErrTooLarge, kTooLarge, nullptr);
    // The table blocks hold the table pair only: no partition data there.
    for (int n = 0; n < m_PartCount; ++n)
        if (IsPartitionUsed(n) && m_partsP[n].end != partition::kUnused && m_partsP[n].end >= m_dev_blocks - 2)
            Raise(kErrOverlap, kFile, "Partition End Address overlaps BB table blocks.");
    for (ulong b = m_dev_blocks - 2; b < m_dev_blocks; ++b) {
        m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockIn);
        m_prog_api_p->BlockRangeCommit();
    }
}

void BBMgr_MPF_Uboot::CheckPageSize() {
    if (m_dev_word_size != 1 || m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kSpareBytes)
        Raise(kErrPageSize, kFile, "Page Size is not supported");
}

void BBMgr_MPF_Uboot::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    if (logBlk < m_dev_blocks - 2) {
        BBMgr_GenericMPF::BlockNumTranslate(logBlk, phys);
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logBlk;
}

void BBMgr_MPF_Uboot::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    if (blk < m_dev_blocks - 2) {
        BBMgr_GenericMPF::PageDataGet(blk, page, mode, ptrs, info);
        return;
    }
    if (page != 0) {
        mtdbbt::GetBlankPage(m_blank.get(), m_page_sz_bytes, mode, ptrs);
        return;
    }
    uchar* const pages[MAX_SOCKET_NUM] = {m_tables[0].get(), m_tables[1].get(), m_tables[2].get(),
                                          m_tables[3].get()};
    const int type = static_cast<int>(m_dev_blocks - blk);  // 1 primary in N - 1, 2 mirror in N - 2
    mtdbbt::GetBBTable(*this, type, mode, ptrs, pages);
}

bool BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    bool stop = BBMgr_GenericMPF::BadBlocksReadNotify() || m_hostStopped;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong n = Listed(s);
        for (ulong i = 0; i < n; ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            if (b < m_dev_blocks - kTableArea) continue;
            char text[kEvtLogLineMax + 1];
            // This line has always named the socket by its index.
            std::snprintf(text, sizeof text, "Device failed due to bad block in table area: skt:%d blkNum:%d",
                          IndexLabel(s), static_cast<int>(b));
            if (FailSockets(1u << s, 0, text, kFailDetect)) stop = true;
            break;
        }
    }
    return stop;
}

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
    for (ulong b = 0; b < m_marks.size(); ++b) m_marks[b] = 0;
    return 1;
}

int BBMgr_MPF_Uboot::BB_MarkQueryPage(int /*j*/, int /*blk*/, int& page, ushort* data, ushort* mask) {
    page = 0;
    for (ulong i = 0; i < m_data.size(); ++i) {
        data[i] = m_data[i];
        mask[i] = m_mask[i];
    }
    return 1;
}

int BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int /*j*/, int blk, ushort* result) {
    // Initialize refuses every page that lacks these positions.
    if (m_page_sz_bytes <= kMarkAt[2] || blk < 0 || static_cast<ulong>(blk) >= m_marks.size()) return 0;
    const ushort a = static_cast<ushort>(result[kMarkAt[0]] & result[kMarkAt[1]] & result[kMarkAt[2]]);
    if (a != 0) m_marks[static_cast<ulong>(blk)] = static_cast<uchar>(a & 0xFF);
    return 0;
}

int BBMgr_MPF_Uboot::BB_GetBadBlockInfo(uchar* table) {
    for (ulong b = 0; b < m_marks.size(); ++b) table[b] = m_marks[b];
    return 1;
}
