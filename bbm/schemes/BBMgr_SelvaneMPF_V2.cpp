// BBMgr_SelvaneMPF_V2 ("Selvane Multiple Partition V2 style", 0xDD): the
// layout of BBMgr_SelvaneMPF (16 partitions, 64-entry standard descriptor,
// "DUT%d" shortage line), and the target reads only a partition's valid
// pages: in the last data block (start + length - 1) of each of the
// partitions 5 .. N (N the used partitions counted from partition 1 up to
// the first unused one) the pages past "QMP Partition n validpagecnt"
// pages of the partition's data stay erased. Read-back takes every page.
#include "BBMgr_MpfVariants.h"

#include "platform/Ose.h"

namespace {

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 112},
    /*endBeyond*/ {errs::kSetting, 118},
    /*layout*/ {errs::kSetting, 133},
    /*alloc*/ {errs::kSetting, 175},
    /*pageSize*/ {errs::kSetting, 186},
    /*width*/ {errs::kSetting, 228},
    /*markOffset*/ {errs::kSetting, 221},
    /*assertEnd*/ {errs::kInternal, 281},
    /*assertStart*/ {errs::kInternal, 282},
};
// "QMP Partition %d validpagecnt" missing.
constexpr BadBlockMgr::ushort kValidCountMissingLine = 150;

}  // namespace

const MpfVariant& BBMgr_SelvaneMPF_V2::Variant() const { return MpfVariantRow(MpfVariantId::kDD); }
const BBMgr_QualcommMPF::MpfSites& BBMgr_SelvaneMPF_V2::Sites() const { return kSites; }

BBMgr_SelvaneMPF_V2::~BBMgr_SelvaneMPF_V2() { ClaimDtorLine(Variant().dtorText); }

void BBMgr_SelvaneMPF_V2::ReadPartitions() {
    BBMgr_MpfVariant::ReadPartitions();
    m_usedCount = 0;
    while (m_usedCount < kPartitions && m_parts[m_usedCount].used) ++m_usedCount;
    for (ulong& v : m_validPages) v = 0;
    for (int n = kFirstCounted; n < m_usedCount; ++n) {
        char name[64];
        partition::FormatOptionName(name, sizeof name, "QMP Partition ", n + 1, " validpagecnt");
        SFValueGetPrivate(name, &m_validPages[n], kValidCountMissingLine, FileName());
    }
}

bool BBMgr_SelvaneMPF_V2::Withheld(ulong blk, ulong page) const {
    for (int n = kFirstCounted; n < m_usedCount; ++n) {
        const partition::PartitionSpec& p = m_parts[n];
        // A partition without data has no last data block.
        if (p.length == 0 || blk != p.start + p.length - 1u) continue;
        const ulong validInLast = m_validPages[n] - (p.length - 1u) * m_pages_per_blk;
        if (validInLast < page && page < m_pages_per_blk) return true;
    }
    return false;
}

void BBMgr_SelvaneMPF_V2::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                      ImagePageInfo& info) {
    if (Withheld(blk, page)) {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
        return;
    }
    BBMgr_QualcommMPF::PageDataGet(blk, page, mode, ptrs, info);
}
