// BBMgr_QualcommMPF ("Qualcomm Multiple Partition style", 0x1A): up to 16
// partitions from the settings, bad blocks skipped inside each partition.
//
// On-flash layout: the image spans the whole device. Partition n (settings
// "QMP Partition n+1 Start/End/Length") is device blocks start..end; its
// `length` image blocks start..start+length-1 go, on each socket, to the
// span's good blocks in order, so a bad block moves the rest of the
// partition's data one block up inside the span; the span's remaining
// blocks are spare. Only the image blocks inside a partition's length are
// programmed (blocks before partition 1, each span's spare blocks, holes up
// to the next partition and everything after the last partition's data are
// taken out of the program range). Pages are the image pages unchanged; the
// scheme writes nothing of its own.
#include "BBMgr_QualcommMPF.h"

#include <algorithm>
#include <cstdio>

#include "LM_Phapi.h"
#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_QualcommMPF";

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 120},
    /*endBeyond*/ {errs::kSetting, 126},
    /*layout*/ {errs::kSetting, 140},
    /*alloc*/ {errs::kSetting, 170},
    /*pageSize*/ {errs::kSetting, 181},
    /*width*/ {errs::kSetting, 222},
    /*markOffset*/ {errs::kSetting, 215},
    /*assertEnd*/ {errs::kInternal, 268},
    /*assertStart*/ {errs::kInternal, 269},
};

}  // namespace

const BBMgr_QualcommMPF::MpfSites& BBMgr_QualcommMPF::Sites() const { return kSites; }
const char* BBMgr_QualcommMPF::FileName() const { return kFile; }

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() {
    ClaimDtorLine("BBMgr_QualcommMPF: dtor\n");
    dbgprintf("%s", m_dtorLine);
    m_maps.Free(m_prog_api_p);
    m_pSpecialBBMark.Reset();
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions();
    CheckSoundLayout(*this, m_partsP, m_PartCount, m_rules, Sites().layout, FileName());
    PlanProgramRange();
    m_maps.Allocate(*this, m_dev_blocks, Sites().alloc, FileName(), "Out of memory for the block maps.");
    CheckPageSize();
    if (m_pSpecialBBMark.get() != nullptr) return;
    BuildSpecialBBMark();
}

void BBMgr_QualcommMPF::ReadPartitions() {
    m_PartCount = kPartitions;
    const MpfSites& sites = Sites();
    partition::ReadStartEndLength(*this, partition::kQmpOptionNames, m_PartCount, m_partsP, sites.missing.line,
                                  FileName(), [&](int, partition::PartitionSpec& p) {
                                      partition::CheckEndInDevice(*this, p.end, sites.endBeyond, FileName());
                                  });
}

void BBMgr_QualcommMPF::PlanProgramRange() {
    partition::ExcludeNonDataBlocks(*m_prog_api_p, m_partsP, m_PartCount, m_dev_blocks, m_PartGap);
}

void BBMgr_QualcommMPF::CheckPageSize() {
    const ulong main = m_mainarea_sz_words * m_dev_word_size;
    if (main != 512 && main != 2048 && main != 4096 && main != 8192)
        Raise(Sites().pageSize, FileName(), "Page Size is not supported");
}

void BBMgr_QualcommMPF::BuildSpecialBBMark() {
    const MpfSites& sites = Sites();
    specialmark::BuildStandard(*this, m_pSpecialBBMark, SpecialMarkEntries(),
                               {sites.alloc, sites.width, sites.markOffset}, FileName());
}

void BBMgr_QualcommMPF::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgr_QualcommMPF::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    // A socket that this scheme failed gets nothing more: its map may run
    // into the next partition's blocks.
    partition::WithholdSockets(m_failedMask, mode, ptrs);
    const unsigned unmapped = partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
    if (unmapped == 0 || !m_prog_api_p->SocketStateGet(kRangeProgram, blk)) return;
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const unsigned bit = 1u << s;
        if ((unmapped & bit) == 0 || (active & bit) == 0 || (m_failedMask & bit) != 0 || IsDesignedHole(blk, s))
            continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Image block %d has no device block on SKT %d \n", static_cast<int>(blk),
                      SktLabel(s));
        m_failedMask |= bit;
        FailSockets(bit, 1, text);
    }
}

bool BBMgr_QualcommMPF::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    m_failedMask = 0;
    m_hostStopped = false;
    if (!stop) MapBlocks();
    return stop;
}

bool BBMgr_QualcommMPF::Short(int n, ulong count) const {
    const partition::PartitionSpec& p = m_partsP[n];
    if (m_signedShortage) return static_cast<int64_t>(count) > int64_t{partition::AsSigned(p.size - p.length)};
    return count > p.size - p.length;
}

bool BBMgr_QualcommMPF::ReportShortage(int n, int s) {
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Not enough blocks in partition %d on SKT %d \n", n, SktLabel(s));
    m_failedMask |= 1u << s;
    return !FailSockets(1u << s, 1, text);
}

bool BBMgr_QualcommMPF::ReportShortageDut(int n, int s) {
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n", n, SktLabel(s));
    m_failedMask |= 1u << s;
    return !FailSockets(1u << s, 1, text);
}

void BBMgr_QualcommMPF::CheckShortage(int s, int n, const ulong* bad, ulong count) {
    const partition::PartitionSpec& p = m_partsP[n];
    const ulong inSpan = partition::CountListedIn(bad, count, p.start, p.end);
    m_badCountsP[s][n] = inSpan;
    if (Short(n, inSpan) && !ReportShortage(n, s)) m_hostStopped = true;
}

void BBMgr_QualcommMPF::WalkSpan(int s, int n, const ulong* bad, ulong count) {
    const partition::PartitionSpec& p = m_partsP[n];
    if (p.end >= m_dev_blocks) RaiseAssert(Sites().assertEnd, FileName(), "assert failed: endPart<m_dev_blocks");
    if (partition::AsSigned(p.start) < 0) RaiseAssert(Sites().assertStart, FileName(), "assert failed: logBlock>=0");
    WalkPartition(s, n, bad, count, 0, p.end);
}

void BBMgr_QualcommMPF::MapPartition(int s, int n, const ulong* bad, ulong count) {
    CheckShortage(s, n, bad, count);
    WalkSpan(s, n, bad, count);
}

void BBMgr_QualcommMPF::WalkPartition(int s, int n, const ulong* bad, ulong count, ulong writeFrom, ulong last) {
    const partition::PartitionSpec& p = m_partsP[n];
    partition::SkipWalk(m_maps, s, bad, count, p.start, last, p.start - m_walkOffset, m_skipSearch, writeFrom);
}

partition::DataRun BBMgr_QualcommMPF::DataRunOf(int n) const {
    const partition::PartitionSpec& p = m_partsP[n];
    // Data that would begin at or beyond the device are never in the range.
    const uint64_t first = uint64_t{p.start} + m_walkOffset;
    if (!p.used || first >= m_dev_blocks) return {};
    return {static_cast<ulong>(first), p.length, p.start, p.end, false};
}

void BBMgr_QualcommMPF::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ClearMap(s);
        for (int n = 0; n < m_PartCount; ++n) m_badCountsP[s][n] = 0;
        ulong* bad = nullptr;
        const ulong count = partition::SortedBadBlocks(*this, s, &bad);
        for (int n = 0; n < m_PartCount; ++n)
            if (IsPartitionUsed(n)) MapPartition(s, n, bad, count);
        if (m_mapWholeLength) {
            // Each partition's data blocks get its own walk's entries, also
            // those past its span's end, whatever other walks wrote there.
            for (int n = 0; n < m_PartCount; ++n) {
                const partition::DataRun r = DataRunOf(n);
                if (r.count == 0 || r.first >= m_dev_blocks) continue;
                const uint64_t last = std::min<uint64_t>(uint64_t{r.first} + r.count - 1, m_dev_blocks - 1u);
                WalkPartition(s, n, bad, count, r.first, static_cast<ulong>(last));
            }
        }
        if (m_checkMap && (m_failedMask & (1u << s)) == 0) {
            const int fault = partition::FindMapFault(m_maps, s, m_PartCount, [this](int n) { return DataRunOf(n); },
                                                      m_dev_blocks);
            if (fault >= 0 && !ReportShortage(fault, s)) m_hostStopped = true;
        }
    }
}
