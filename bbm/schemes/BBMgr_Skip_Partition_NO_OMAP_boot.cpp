// BBMgr_SkipMPF_No_OMAP ("Skip with Partition style", 0x95): the layout of
// BBMgr_SkipMPF (BBMgr_SkipMPF.h) for up to 16 partitions, partition 1's
// spare blocks left in the program range.
//
// On-flash layout: every partition's image blocks on the good blocks of its
// span in order; partition 1's spare image blocks are programmed where they
// still fall inside its span, the spare blocks of the others are not. Image
// blocks in no span are not written. No descriptor.
#include "BBMgr_SkipMPF.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_Partition_NO_OMAP_boot";

constexpr BBMgr_SkipMPF::Sites kSites{
    /*missing*/ {errs::kSetting, 102},
    /*count*/ {errs::kSetting, 104},
    /*endBeyond*/ {errs::kSetting, 119},
    /*layout*/ {errs::kSetting, 123},
    /*alloc*/ {errs::kSetting, 150},
    /*width*/ {errs::kSetting, 0},
    /*markOffset*/ {errs::kSetting, 0},
    /*range*/ {errs::kSetting, 0},
    /*workspace*/ {errs::kWorkspace, 0},
    /*assertEnd*/ {errs::kInternal, 214},
    /*assertStart*/ {errs::kInternal, 215},
};

}  // namespace

const BBMgr_SkipMPF::Sites& BBMgr_SkipMPF_No_OMAP::SitesOf() const { return kSites; }
const char* BBMgr_SkipMPF_No_OMAP::FileName() const { return kFile; }

BBMgr_SkipMPF_No_OMAP::~BBMgr_SkipMPF_No_OMAP() { ClaimDtorLine("BBMgr_SkipMPF_No_OMAP: dtor\n"); }

void BBMgr_SkipMPF_No_OMAP::PlanProgramRange() {
    partition::ExcludeSpareBlocks(*m_prog_api_p, m_parts, 1, m_PartCount);
    m_prog_api_p->BlockRangeCommit();
}

void BBMgr_SkipMPF_No_OMAP::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                        ImagePageInfo& info) {
    BBMgr_SkipMPF::PageDataGet(blk, page, mode, ptrs, info);
    if (m_PartCount == 0) return;
    const partition::PartitionSpec& first = m_parts[0];
    if (blk < first.start || blk > first.end) return;
    // Partition 1's spare image blocks that bad blocks pushed past its span
    // would land on the next partition's blocks or past the device.
    unsigned past = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong dev = m_maps.Lookup(s, blk);
        if (dev != partition::kNoBlock && dev > first.end) past |= 1u << s;
    }
    partition::WithholdSockets(past, mode, ptrs);
}
