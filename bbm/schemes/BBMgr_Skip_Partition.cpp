// BBMgr_SkipMPF ("Skip with Partition style", 0x42): partitions given in
// pages, bad blocks skipped inside the partition that holds them.
//
// On-flash layout: partition n ("SMP Partition n+1 Start/End/Length",
// pages) spans the blocks of its Start and End pages; its image blocks
// start .. start + length - 1 (Length rounded up to whole blocks) go, on each
// socket, to the span's good blocks in order; the rest of the span is spare.
// Only those data blocks are programmed. Pages are the image pages
// unchanged; nothing of its own is written.
#include <cstdio>

#include "BBMgr_SkipMPF.h"
#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_Partition";

constexpr BBMgr_SkipMPF::Sites kSites{
    /*missing*/ {errs::kSetting, 104},
    /*count*/ {errs::kSetting, 106},
    /*endBeyond*/ {errs::kSetting, 121},
    /*layout*/ {errs::kSetting, 125},
    /*alloc*/ {errs::kSetting, 158},
    /*width*/ {errs::kSetting, 187},
    /*markOffset*/ {errs::kSetting, 181},
    /*range*/ {errs::kSetting, 0},
    /*workspace*/ {errs::kWorkspace, 0},
    /*assertEnd*/ {errs::kInternal, 226},
    /*assertStart*/ {errs::kInternal, 227},
};

// All partitions are used, in ascending order without overlap, each
// within its span and the device.
constexpr partition::SoundRules kRules{
    /*oneUsed*/ false,
    /*noHoles*/ false,
    /*endSet*/ false,
    /*startNotAfterEnd*/ true,
    /*endInDevice*/ true,
    /*lengthFitsSize*/ true,
    /*ascendingSpans*/ true,
    /*emptyAllowed*/ false,
};

}  // namespace

const BBMgr_SkipMPF::Sites& BBMgr_SkipMPF::SitesOf() const { return kSites; }
const char* BBMgr_SkipMPF::FileName() const { return kFile; }

BBMgr_SkipMPF::~BBMgr_SkipMPF() {
    ClaimDtorLine("BBMgr_SkipMPF: dtor\n");
    dbgprintf("%s", m_dtorLine);
    m_maps.Free(m_prog_api_p);
    m_pSpecialBBMark.Reset();
}

void BBMgr_SkipMPF::Initialize() {
    BadBlockMgr::Initialize();
    const Sites& sites = SitesOf();
    ReadBeforePartitions();
    ulong count = 0;
    SFValueGetPrivate("SMP Partition Number", &count, sites.missing.line, FileName());
    // The option tables and partition arrays hold TableSize() entries.
    if (count > static_cast<ulong>(TableSize())) Raise(sites.count, FileName(), "SMP Partition Number is invalid value.");
    m_PartCount = static_cast<int>(count);
    partition::ReadStartEndLength(*this, partition::kSmpOptionNames, m_PartCount, m_parts, sites.missing.line,
                                  FileName(), [&](int, partition::PartitionSpec& p) {
                                      partition::PagesToBlocks(p, m_pages_per_blk);
                                      partition::CheckEndInDevice(*this, p.end, sites.endBeyond, FileName());
                                  });
    AdjustPartitions();
    partition::CheckSoundLayout(*this, m_parts, m_PartCount, kRules, sites.layout, FileName());
    PlanProgramRange();
    m_maps.Allocate(*this, m_dev_blocks, sites.alloc, FileName(), "Out of memory for the block maps.");
    if (BuildsDescriptor() && m_pSpecialBBMark.get() == nullptr)
        specialmark::BuildStandard(*this, m_pSpecialBBMark, kMarkEntries, {sites.alloc, sites.width, sites.markOffset},
                                   FileName());
    PrepareData();
}

void BBMgr_SkipMPF::PlanProgramRange() {
    partition::ExcludeSpareBlocks(*m_prog_api_p, m_parts, 0, m_PartCount);
    partition::ExcludeOutsideSpans(*m_prog_api_p, m_parts, m_PartCount, m_dev_blocks);
    m_prog_api_p->BlockRangeCommit();
}

void BBMgr_SkipMPF::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgr_SkipMPF::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    partition::WithholdSockets(m_failedMask, mode, ptrs);
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

bool BBMgr_SkipMPF::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    m_failedMask = 0;
    m_hostStopped = false;
    if (!stop) MapBlocks();
    return stop;
}

bool BBMgr_SkipMPF::ReportShortage(int n, int s) {
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n", n,
                  static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1)));
    m_failedMask |= 1u << s;
    return !FailSockets(1u << s, 1, text);
}

void BBMgr_SkipMPF::CheckSpan(int n) const {
    const partition::PartitionSpec& p = m_parts[n];
    if (p.end >= m_dev_blocks) RaiseAssert(SitesOf().assertEnd, FileName(), "assert failed: endPart<m_dev_blocks");
    if (partition::AsSigned(p.start) < 0)
        RaiseAssert(SitesOf().assertStart, FileName(), "assert failed: logBlock>=0");
}

void BBMgr_SkipMPF::MapPartition(int s, int n, const ulong* bad, ulong count) {
    const partition::PartitionSpec& p = m_parts[n];
    const ulong inSpan = partition::CountListedIn(bad, count, p.start, p.end);
    m_PartBadBlocks[s][n] = inSpan;
    if (inSpan > p.size - p.length && !ReportShortage(n, s)) m_hostStopped = true;
    CheckSpan(n);
    partition::SkipWalk(m_maps, s, bad, count, p.start, p.end, p.start, partition::SkipSearch::kFromStart);
}

partition::DataRun BBMgr_SkipMPF::DataRunOf(int n) const {
    const partition::PartitionSpec& p = m_parts[n];
    return {p.start, p.length, p.start, p.end, false};
}

void BBMgr_SkipMPF::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_maps.Fill(s, partition::kNoBlock);
        for (ulong& c : m_PartBadBlocks[s]) c = 0;
        ulong* bad = nullptr;
        const ulong count = partition::SortedBadBlocks(*this, s, &bad);
        for (int n = 0; n < m_PartCount; ++n) MapPartition(s, n, bad, count);
        if ((m_failedMask & (1u << s)) != 0) continue;
        const int fault = partition::FindMapFault(m_maps, s, m_PartCount, [this](int n) { return DataRunOf(n); },
                                                  m_dev_blocks);
        if (fault >= 0 && !ReportShortage(fault, s)) m_hostStopped = true;
    }
}
