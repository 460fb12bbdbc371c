// BBMgr_VQX_BBT_MPF ("Skip_VQX_BBT_MPF", 0xF4): the VQX table copies
// (BBMgr_VqxBbt.h) with the data placed partition by partition.
//
// On-flash layout: partition n (settings "QMP Partition n Start", "End",
// "Length", "Attribute", n = 1..16, in blocks; start 0xFFFFFFFF = unused)
// keeps its image blocks start .. end on device blocks start .. end of each
// socket, its bad blocks skipped inside the span; only blocks start ..
// start + length - 1 are programmed. The attribute is read and not used.
// No partition reaches the last two blocks, where the table copies go.
#include <cstdio>
#include <string>

#include "BBMgr_VqxBbt.h"
#include "platform/Ose.h"

namespace {

using partition::AsSigned;

constexpr BadBlockMgr::ErrorSite kErrMissing{errs::kSetting, 80};
constexpr BadBlockMgr::ErrorSite kErrEnd{errs::kSetting, 95};
constexpr BadBlockMgr::ErrorSite kErrStart{errs::kSetting, 125};
constexpr BadBlockMgr::ErrorSite kErrLength{errs::kSetting, 128};
constexpr BadBlockMgr::ErrorSite kErrAssertEnd{errs::kInternal, 170};
constexpr BadBlockMgr::ErrorSite kErrAssertStart{errs::kInternal, 171};

constexpr uint32_t kFailFlag = 1;  // a socket failed for its bad blocks: operation 6, value 0, flag 1

}  // namespace

void BBMgr_VQX_BBT_MPF::ReadSettings() {
    partition::ReadStartEndLength(*this, partition::kQmpOptionNames, kPartitions, m_parts, kErrMissing.line, kFile,
                                  [this](int i, partition::PartitionSpec&) {
                                      char name[64];
                                      partition::FormatOptionName(name, sizeof name, "QMP Partition ", i + 1,
                                                                  " Attribute");
                                      SFValueGetPrivate(name, &m_attr[i], kErrMissing.line, kFile);
                                  });
    for (const partition::PartitionSpec& p : m_parts) {
        // An end at or past the device, all ones included for a partition in use.
        if ((p.used || p.end != partition::kUnused) && p.end >= m_dev_blocks)
            Raise(kErrEnd, kFile, "Partition End Address exceeds device size.");
        if (p.used && p.end + 2 >= m_dev_blocks) Raise(kErrEnd, kFile, "Partition End Address overlaps BB table blocks.");
    }
}

void BBMgr_VQX_BBT_MPF::PlanDataRange() {
    for (ulong b = 0; b < m_dev_blocks; ++b) m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockOut);
    for (const partition::PartitionSpec& p : m_parts) {
        if (!p.used) continue;
        if (AsSigned(p.start) < 0 || p.start > m_dev_blocks)
            Raise(kErrStart, kFile, "Partition Start Address is invalid value.");
        const int64_t dataEnd = int64_t{AsSigned(p.start)} + AsSigned(p.length);
        if (dataEnd < 0 || dataEnd > int64_t{m_dev_blocks}) Raise(kErrLength, kFile, "Partition Length is invalid value.");
        for (int64_t b = p.start; b < dataEnd; ++b)
            m_prog_api_p->BlockRangeSet(kRangeProgram, static_cast<ulong>(b), kBlockIn);
    }
}

bool BBMgr_VQX_BBT_MPF::MapData(int s, const ulong* bad, ulong n, bool& failed) {
    bool stop = false;
    for (int i = 0; i < kPartitions; ++i) {
        const partition::PartitionSpec& p = m_parts[i];
        if (!p.used) continue;
        // The span's good blocks must hold its data: length + bad blocks
        // within end - start + 1 (a span that ends before it starts holds none).
        const int64_t blocks = int64_t{p.end} - p.start + 1;
        const int64_t need = int64_t{p.length} + partition::CountListedIn(bad, n, p.start, p.end);
        if (need > (blocks > 0 ? blocks : 0)) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n", i, SktLabel(s));
            failed = true;
            if (FailSockets(1u << s, kFailFlag, text)) stop = true;
        }
        if (p.end >= m_dev_blocks) RaiseAssert(kErrAssertEnd, kFile, "assert failed: endPart<m_dev_blocks");
        if (AsSigned(p.start) < 0) RaiseAssert(kErrAssertStart, kFile, "assert failed: logBlock>=0");
        partition::SkipWalk(m_maps, s, bad, n, p.start, p.end, p.start, partition::SkipSearch::kFromStart);
    }
    return stop;
}

bool BBMgr_VQX_BBT_MPF::IsDataBlock(ulong logBlk) const {
    for (const partition::PartitionSpec& p : m_parts)
        if (p.used && logBlk >= p.start && uint64_t{logBlk} < uint64_t{p.start} + p.length) return true;
    return false;
}

BBMgr_VQX_BBT_MPF::~BBMgr_VQX_BBT_MPF() { dbgprintf("BBMgr_VQX_BBT_MPF: dtor\n"); }
