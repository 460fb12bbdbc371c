// BBMgr_SkipMPF_V21 ("Skip with Partition V21 style", 0xD7): the layout of
// BBMgr_SkipMPF (BBMgr_SkipMPF.h), with one special block range mapped in
// pairs.
//
// On-flash layout: as 0x42, except inside the partition whose span holds
// the whole special range ("SWP: Special Range Start Block" .. "SWP:
// Special Range End Block", device blocks, an even count): the image blocks
// of the range go two at a time to the next pair of consecutive good device
// blocks (a pair with a bad block is left unused whole); before and after
// the range the data skip bad blocks one at a time.
#include "BBMgr_SkipMPF.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_Partition_V21";

constexpr BBMgr_SkipMPF::Sites kSites{
    /*missing*/ {errs::kSetting, 112},
    /*count*/ {errs::kSetting, 114},
    /*endBeyond*/ {errs::kSetting, 129},
    /*layout*/ {errs::kSetting, 133},
    /*alloc*/ {errs::kSetting, 166},
    /*width*/ {errs::kSetting, 195},
    /*markOffset*/ {errs::kSetting, 189},
    /*range*/ {errs::kSetting, 98},
    /*workspace*/ {errs::kWorkspace, 0},
    /*assertEnd*/ {errs::kInternal, 238},
    /*assertStart*/ {errs::kInternal, 239},
};

}  // namespace

const BBMgr_SkipMPF::Sites& BBMgr_SkipMPF_V21::SitesOf() const { return kSites; }
const char* BBMgr_SkipMPF_V21::FileName() const { return kFile; }

BBMgr_SkipMPF_V21::~BBMgr_SkipMPF_V21() { ClaimDtorLine("BBMgr_SkipMPF_V21: dtor\n"); }

void BBMgr_SkipMPF_V21::ReadBeforePartitions() {
    if (!m_prog_api_p->SFValueGet("SWP: Special Range Start Block", &m_SpecialRangeStart))
        m_SpecialRangeStart = kDefaultRangeStart;
    if (!m_prog_api_p->SFValueGet("SWP: Special Range End Block", &m_SpecialRangeEnd))
        m_SpecialRangeEnd = kDefaultRangeEnd;
    if (((m_SpecialRangeEnd - m_SpecialRangeStart + 1u) & 1u) != 0)
        Raise(kSites.range, kFile, "The special Range must have even number of blocks!");
}

void BBMgr_SkipMPF_V21::MapPartition(int s, int n, const ulong* bad, ulong count) {
    const partition::PartitionSpec& p = m_parts[n];
    const bool pairs = m_SpecialRangeStart <= m_SpecialRangeEnd && p.start <= m_SpecialRangeStart &&
                       m_SpecialRangeEnd <= p.end;
    if (!pairs) {
        BBMgr_SkipMPF::MapPartition(s, n, bad, count);
        return;
    }
    const ulong inSpan = partition::CountListedIn(bad, count, p.start, p.end);
    m_PartBadBlocks[s][n] = inSpan;
    CheckSpan(n);
    // Block by block up to the range, in pairs through it, then block by
    // block to the span's end.
    ulong dev = p.start;
    if (m_SpecialRangeStart > p.start)
        dev = partition::SkipWalk(m_maps, s, bad, count, p.start, m_SpecialRangeStart - 1, p.start,
                                  partition::SkipSearch::kFromStart);
    ulong lostPairs = 0, badInLost = 0;
    dev = partition::PairWalk(m_maps, s, bad, count, m_SpecialRangeStart, m_SpecialRangeEnd, dev, &lostPairs, &badInLost);
    if (m_SpecialRangeEnd < p.end)
        partition::SkipWalk(m_maps, s, bad, count, m_SpecialRangeEnd + 1, p.end, dev, partition::SkipSearch::kWholeList);
    // A pair passed over costs two blocks, whatever it holds; every other
    // bad block of the span one.
    const uint64_t lost = uint64_t{lostPairs} * 2 + (inSpan > badInLost ? inSpan - badInLost : 0);
    if (lost > p.size - p.length && !ReportShortage(n, s)) m_hostStopped = true;
}
