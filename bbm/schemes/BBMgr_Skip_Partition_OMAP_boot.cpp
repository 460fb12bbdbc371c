// BBMgr_SkipMPF_OMAP ("Skip with Partition style", 0x78): the layout of
// BBMgr_SkipMPF (BBMgr_SkipMPF.h) with partition 1 as the boot partition.
//
// On-flash layout: partition 1's span start .. end holds copies of image
// block 0 (main and spare areas of each of its pages) on its first size - 1
// good blocks; its last block is not programmed. Partitions 2 .. hold their
// image blocks on the good blocks of their spans in order, spare blocks
// unwritten. Image blocks in no span are not written. No descriptor.
#include <cstring>

#include "BBMgr_SkipMPF.h"
#include "ImageRecords.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_Partition_OMAP_boot";

constexpr BBMgr_SkipMPF::Sites kSites{
    /*missing*/ {errs::kSetting, 108},
    /*count*/ {errs::kSetting, 110},
    /*endBeyond*/ {errs::kSetting, 125},
    /*layout*/ {errs::kSetting, 129},
    /*alloc*/ {errs::kSetting, 171},
    /*width*/ {errs::kSetting, 0},
    /*markOffset*/ {errs::kSetting, 0},
    /*range*/ {errs::kSetting, 0},
    /*workspace*/ {errs::kWorkspace, 180},
    /*assertEnd*/ {errs::kInternal, 232},
    /*assertStart*/ {errs::kInternal, 233},
};

}  // namespace

const BBMgr_SkipMPF::Sites& BBMgr_SkipMPF_OMAP::SitesOf() const { return kSites; }
const char* BBMgr_SkipMPF_OMAP::FileName() const { return kFile; }

BBMgr_SkipMPF_OMAP::~BBMgr_SkipMPF_OMAP() { ClaimDtorLine("BBMgr_SkipMPF_OMAP: dtor\n"); }

void BBMgr_SkipMPF_OMAP::AdjustPartitions() {
    // The boot partition holds a copy in every block but its last; its
    // Length option is read and not used.
    if (m_PartCount > 0) m_parts[0].length = m_parts[0].size - 1;
}

void BBMgr_SkipMPF_OMAP::PlanProgramRange() {
    if (m_PartCount > 0) {
        const partition::PartitionSpec& boot = m_parts[0];
        for (ulong b = boot.start; b < boot.end; ++b) m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockIn);
        m_prog_api_p->BlockRangeSet(kRangeProgram, boot.end, kBlockOut);
    }
    partition::ExcludeSpareBlocks(*m_prog_api_p, m_parts, 1, m_PartCount);
    m_prog_api_p->BlockRangeCommit();
}

void BBMgr_SkipMPF_OMAP::PrepareData() {
    const uint64_t bytes64 = uint64_t{m_page_bytes} * m_pages_per_blk;
    const imgrec::Failure tooSmall{kSites.workspace, imgrec::kSmallWorkspace.text};
    if (bytes64 > UINT32_MAX) Raise(tooSmall.site, kFile, tooSmall.text);
    const ulong bytes = static_cast<ulong>(bytes64);
    m_pBootBlock = imgrec::Workspace(*this, *m_prog_api_p, kFile, bytes, tooSmall);
    uchar* dst = m_pBootBlock;
    const ulong got = m_prog_api_p->ImageWorkspaceRead(0, &dst, bytes);
    // What lies past the image's end reads erased, as the NAND algorithm
    // takes data past the image.
    if (got < bytes) std::memset(m_pBootBlock + got, 0xFF, bytes - got);
}

void BBMgr_SkipMPF_OMAP::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    if (m_PartCount == 0 || blk > m_parts[0].end || m_pBootBlock == nullptr || page >= m_pages_per_blk) {
        BBMgr_SkipMPF::PageDataGet(blk, page, mode, ptrs, info);
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_pBootBlock + page * m_page_bytes;
    partition::WithholdSockets(m_failedMask, mode, ptrs);
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}
