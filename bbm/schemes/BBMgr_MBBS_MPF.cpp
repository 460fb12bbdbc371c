// BBMgr_MBBS_MPF ("Multi bad block scheme multi partition style", 0xF3):
// fixed blocks, fixed pairs and skip partitions (layout in the header).
#include "BBMgr_MBBS_MPF.h"

#include <cstdio>

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_MBBS_MPF";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrSizeTooSmall{errs::kSetting, 0};
constexpr ErrorSite kErrOverlap{errs::kSetting, 0};
constexpr ErrorSite kErrStyles{errs::kSetting, 0};

constexpr const char kStylesText[] = "Invalid ALG_MBBS style settings.";

}  // namespace

BBMgr_MBBS_MPF::~BBMgr_MBBS_MPF() { ClaimDtorLine("BBMgr_MBBS_MPF: dtor\n"); }

const char* BBMgr_MBBS_MPF::FileName() const { return kFile; }

BBMgr_MBBS_MPF::Style BBMgr_MBBS_MPF::StyleOf(int n) const {
    const ulong i = static_cast<ulong>(n);
    if (i <= m_fixedLast) return Style::kFixedBlocks;
    if (i <= m_pairsLast) return Style::kFixedPairs;
    return Style::kSkip;
}

void BBMgr_MBBS_MPF::ReadPartitions() {
    m_PartCount = partition::kMbbsPartitions;
    m_rules = partition::MbbsSoundRules();
    partition::ReadMbbsPartitions(*this, m_partsP, kErrSizeTooSmall, kErrOverlap, FileName(), {});
}

void BBMgr_MBBS_MPF::PlanProgramRange() {
    FlashProgAPI& api = *m_prog_api_p;
    ulong* const bounds[2] = {&m_fixedLast, &m_pairsLast};
    for (int j = 0; j < 2; ++j) {
        char name[40];
        std::snprintf(name, sizeof name, "ALG_MBBS: BBS %d partition", j);
        *bounds[j] = static_cast<ulong>(j);
        api.SFValueGet(name, bounds[j]);
        api.BlockRangeCommit();
    }
    // The bounds index the partition tables, the styles must not overlap,
    // and every fixed partition needs a span (of whole pairs for the pairs).
    if (m_fixedLast >= static_cast<ulong>(m_PartCount) || m_pairsLast >= static_cast<ulong>(m_PartCount) ||
        m_pairsLast < m_fixedLast)
        Raise(kErrStyles, FileName(), kStylesText);
    for (ulong n = 0; n <= m_pairsLast; ++n) {
        const partition::PartitionSpec& p = m_partsP[n];
        if (!p.used || (n > m_fixedLast && p.size % 2 != 0)) Raise(kErrStyles, FileName(), kStylesText);
    }
    partition::ExcludeNonDataBlocks(api, m_partsP, m_PartCount, m_dev_blocks, m_PartGap);
}

bool BBMgr_MBBS_MPF::MapInPlace(int s, int n, Style style, const ulong* bad, ulong count) {
    const partition::PartitionSpec& p = m_partsP[n];
    bool anyGood = false;
    if (!partition::IsEmpty(p) && p.end >= p.start) {
        if (style == Style::kFixedBlocks)
            anyGood = partition::GroupWalk(m_maps, s, bad, count, p.start, p.end, p.size) == partition::kNoBlock;
        else
            anyGood = partition::PairHoleWalk(m_maps, s, bad, count, p.start, p.end) != 0;
    }
    if (anyGood) return true;
    if (!ReportShortage(n, s)) m_hostStopped = true;
    return false;
}

void BBMgr_MBBS_MPF::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ClearMap(s);
        for (int n = 0; n < m_PartCount; ++n) m_badCountsP[s][n] = 0;
        ulong* bad = nullptr;
        const ulong count = partition::SortedBadBlocks(*this, s, &bad);
        const int fixedLast = static_cast<int>(m_fixedLast);
        const int pairsLast = static_cast<int>(m_pairsLast);
        // A fixed style stops at its first partition without room; the
        // skip partitions are all mapped, short or not.
        for (int n = 0; n <= fixedLast; ++n)
            if (!MapInPlace(s, n, Style::kFixedBlocks, bad, count)) break;
        for (int n = fixedLast + 1; n <= pairsLast; ++n)
            if (!MapInPlace(s, n, Style::kFixedPairs, bad, count)) break;
        for (int n = pairsLast + 1; n < m_PartCount; ++n)
            if (IsPartitionUsed(n) && !partition::IsEmpty(m_partsP[n])) MapPartition(s, n, bad, count);
    }
}

bool BBMgr_MBBS_MPF::IsDesignedHole(ulong blk, int /*s*/) const {
    for (ulong n = 0; n <= m_pairsLast && n < static_cast<ulong>(m_PartCount); ++n) {
        const partition::PartitionSpec& p = m_partsP[n];
        if (p.used && !partition::IsEmpty(p) && blk >= p.start && blk <= p.end) return true;
    }
    return false;
}
