// BBMgr_UBIFSMPF ("UBIFS Multiple Partition Style", 0x11A): the image's
// partitions, bad blocks skipped inside each, and in page 0 of every added
// block of a UBI volume the header page the image carries for it: partition
// i's is page i + 1 of the image's header block, taken whole (spare area
// included) and programmed as it is. Erased blocks inside a volume's data
// stay erased.
//
// Clipping: when a volume's added blocks run past the image's block count,
// its range stops there, image block 0 joins the program range and stands
// for one more added block, the device's last block, on every socket
// without listed bad blocks (only its page 0 is written). A second volume
// after a clipped one has no image block numbers left: Initialize stops.
#include <cstring>

#include "BBMgr_UbiPartitions.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_UBIFS";

constexpr UbiPartitionScheme::Variant kVariant{
    "BBMgr_UBIFSMPF",
    kFile,
    /*noPartitions*/ {errs::kSetting, 198},
    /*headerRule*/ {errs::kSetting, 221},
    /*alloc*/ {errs::kSetting, 276},
    /*assertStart*/ {errs::kInternal, 247},
    /*assertEnd*/ {errs::kInternal, 258},
    /*assertDevice*/ {errs::kInternal, 371},
    "assert failed: dwEnd <= m_img_blocks",
    /*endMayReachImage*/ true,
    /*logFlags*/ true,
    /*logTranslation*/ false,
    "UBI Loading complete\n",
};

}  // namespace

const UbiPartitionScheme::Variant& BBMgr_UBIFSMPF::V() const { return kVariant; }

BBMgr_UBIFSMPF::~BBMgr_UBIFSMPF() { dbgprintf("BBMgr_UBIFSMPF: dtor\n"); }

void BBMgr_UBIFSMPF::Initialize() {
    m_BlankClipped = false;
    UbiPartitionScheme::Initialize();
}

uint64_t BBMgr_UBIFSMPF::BlankEnd(int /*i*/, uint64_t end) {
    if (end <= m_img_blocks) return end;
    m_BlankClipped = true;
    m_prog_api_p->BlockRangeSet(kRangeProgram, 0, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
    return m_img_blocks;
}

void BBMgr_UBIFSMPF::LoadHeaderPage(int i, uchar* page) {
    ReadImage(uint64_t{m_page_sz_bytes} * static_cast<ulong>(i + 1), page, m_page_sz_bytes, false);
}

void BBMgr_UBIFSMPF::AfterMapBlocks() {
    if (!m_BlankClipped) return;
    const ulong last = m_dev_blocks - 1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong dev = BadBlockMgr::Listed(s) == 0 ? last : partition::kNoBlock;
        // The last block may already hold a block of a partition that ends
        // there: it is not programmed twice.
        for (ulong k = 1; dev != partition::kNoBlock && k < m_maps.Entries(); ++k)
            if (m_maps.Lookup(s, k) == last) dev = partition::kNoBlock;
        m_maps.Set(s, 0, dev);
    }
}

void BBMgr_UBIFSMPF::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    int added = -1;
    if (blk == 0) {
        for (int i = 0; i < ListedRecords() && added < 0; ++i)
            if (IsUbi(i) && InBlank(i, m_img_blocks - 1)) added = i;
        if (added < 0) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
        }
    } else {
        added = UbiBlankHolding(blk);
    }
    if (added >= 0) {
        if (page == 0) {
            HeaderToSockets(added, blk, page, mode, ptrs);
        } else {
            mode = DATA_MODE_SHARED;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
        }
    }
    Guard(blk, mode, ptrs);
}
