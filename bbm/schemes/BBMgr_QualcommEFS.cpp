// BBMgr_QualcommEFS ("Qualcomm MSM6100 EFS style", 0x9) and the EFS layout
// it shares with 0x38 and 0x2B (BBMgr_OwnLayouts.h).
//
// On-flash layout: the boot/code partition (image blocks 0 .. boot - 1) on
// the good blocks from device block 0, the EFS area (image blocks from the
// image FS start) on the good blocks from the device FS start; the padding
// between them in the image is not programmed. Settings "EFS: Device Start
// block", "EFS: Image Start block" (both 1023) and "EFS: Boot/Code
// Partition Size" (900), optional. A socket fails when its bad device FS
// start block or too many bad blocks up to it leave the boot data no room.
#include <cstdio>

#include "BBMgr_OwnLayouts.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_QualcommEFS";

constexpr BBMgr_EfsLayout::Check kChecks[] = {BBMgr_EfsLayout::Check::kFsStartBad,
                                               BBMgr_EfsLayout::Check::kTooManyBeforeFs};

}  // namespace

const BBMgr_EfsLayout::Sites& BBMgr_EfsLayout::ErrorSites() const {
    static constexpr Sites kSites{
        /*fsOrder*/ {errs::kSetting, 96},
        /*bootSize*/ {errs::kSetting, 99},
        /*fsBeyond*/ {errs::kSetting, 101},
        /*alloc*/ {errs::kSetting, 110},
    };
    return kSites;
}

void BBMgr_EfsLayout::Initialize() {
    BadBlockMgr::Initialize();
    ulong v = 0;
    if (m_prog_api_p->SFValueGet("EFS: Device Start block", &v)) m_DeviceFSStart = v;
    if (m_prog_api_p->SFValueGet("EFS: Image Start block", &v)) m_ImageFSStart = v;
    if (m_prog_api_p->SFValueGet("EFS: Boot/Code Partition Size", &v)) m_BootCodeSize = v;
    const Sites& sites = ErrorSites();
    if (m_ImageFSStart > m_DeviceFSStart) Raise(sites.fsOrder, FileName(), "Device FS start is less than the Image FS start.");
    // The image holds boot data, padding, EFS data in this order, and the
    // EFS area starts on the device.
    if (m_BootCodeSize > m_ImageFSStart)
        Raise(sites.bootSize, FileName(), "Boot/Code Partition Size exceeds the Image FS start.");
    if (m_DeviceFSStart >= m_dev_blocks) Raise(sites.fsBeyond, FileName(), "Device FS start exceeds device size.");
    m_PaddingBlocks = m_DeviceFSStart - m_BootCodeSize;
    m_maps.Allocate(*this, m_dev_blocks, sites.alloc, FileName(), kNoHostMemoryText);
    for (ulong k = m_BootCodeSize; k < m_ImageFSStart; ++k) m_prog_api_p->BlockRangeSet(kRangeProgram, k, kBlockOut);
    m_prog_api_p->BlockRangeCommit();
}

void BBMgr_EfsLayout::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgr_EfsLayout::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    partition::WithholdSockets(m_failedMask, mode, ptrs);
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

bool BBMgr_EfsLayout::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failedMask = 0;
    bool stopped = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong n = Listed(s);
        ulong upToFs = 0;
        bool fsStartBad = false;
        for (ulong i = 0; i < n; ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            upToFs += b <= m_DeviceFSStart;
            fsStartBad = fsStartBad || b == m_DeviceFSStart;
        }
        char text[2 * kEvtLogLineMax];  // MgrLogMsg splits it into event-log lines
        text[0] = '\0';
        for (Check c : Checks()) {
            if (c == Check::kListedOverPadding && n > m_PaddingBlocks)
                std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                              static_cast<int>(n), SktLabel(s));
            else if (c == Check::kFsStartBad && fsStartBad)
                std::snprintf(text, sizeof text, "Device FS Start block is bad on DUT %d.", SktLabel(s));
            else if (c == Check::kTooManyBeforeFs && upToFs > m_PaddingBlocks)
                std::snprintf(text, sizeof text,
                              "There are too many bad blocks before the FS start on the device need:%d blocks of "
                              "padding on DUT%d \n",
                              static_cast<int>(m_PaddingBlocks), SktLabel(s));
            if (text[0] != '\0') break;
        }
        if (text[0] == '\0') continue;
        m_failedMask |= 1u << s;
        // The line is longer than one event-log line.
        MgrLogMsg(text, 0);
        if (FailSockets(1u << s, 1)) stopped = true;
    }
    if (stopped) return true;
    MapBlocks();
    return false;
}

void BBMgr_EfsLayout::MapBlocks() {
    const ulong progBlocks = NumBlocksProgGet();
    bool eraseChanged = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_maps.Fill(s, partition::kNoBlock);
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        ulong p = 0;
        if (m_BootCodeSize > 0)
            p = partition::SkipWalk(m_maps, s, bad, n, 0, m_BootCodeSize - 1, 0, partition::SkipSearch::kFromStart);
        if (PlacesPadding()) {
            // The padding continues the boot walk as far as it fits below
            // the EFS start; the rest stays unwritten and out of the erase.
            for (ulong k = m_BootCodeSize; k < m_ImageFSStart; ++k, ++p) {
                while (p < m_DeviceFSStart && partition::IsListed(bad, n, p)) ++p;
                if (p < m_DeviceFSStart) {
                    m_maps.Set(s, k, p);
                    continue;
                }
                m_prog_api_p->BlockRangeSet(kRangeErase, k, kBlockOut);
                eraseChanged = true;
            }
        }
        if (m_ImageFSStart < progBlocks)
            partition::SkipWalk(m_maps, s, bad, n, m_ImageFSStart, progBlocks - 1, m_DeviceFSStart,
                                partition::SkipSearch::kWholeList);
        // EFS data that run past the device's end have no place there: the
        // socket fails (the page guard keeps them off it).
        if ((m_failedMask & (1u << s)) != 0 || m_ImageFSStart >= progBlocks) continue;
        if (m_maps.Lookup(s, progBlocks - 1) < m_dev_blocks) continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "EFS area does not fit the device on DUT%d \n", SktLabel(s));
        m_failedMask |= 1u << s;
        FailSockets(1u << s, 1, text);
    }
    if (eraseChanged) m_prog_api_p->BlockRangeCommit();
}

std::span<const BBMgr_EfsLayout::Check> BBMgr_QualcommEFS::Checks() const { return kChecks; }
const char* BBMgr_QualcommEFS::FileName() const { return kFile; }

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { dbgprintf("BBMgr_QualcommEFS: dtor\n"); }
