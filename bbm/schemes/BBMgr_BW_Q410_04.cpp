// BBMgr_BW_Q410_04 ("Brisewell Q410 0.4", 0xB6): the v2.1 layout
// (BBMgr_QualcommMPF_21.h) with its first partition on fixed blocks.
//
// On-flash layout: image blocks 0 .. D-1 are not written. Partition 0's
// image block k (start + D .. start + length + D - 1, all below its end
// block) is device block k - D on every socket; where that block is bad the
// image block is not written there (a hole). Every later partition j holds
// image blocks start + D .. start + length + D - 1 on the good blocks of its
// span from device block start on, in order. A socket whose device block 7
// is bad fails. Pages are the image pages unchanged.
#include "BBMgr_QualcommMPF_21.h"

#include <cstdio>

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_BW_Q410_04";

constexpr BBMgr_QualcommMPF_21::Sites21 kSites{
    {
        /*missing*/ {errs::kSetting, 88},
        /*endBeyond*/ {errs::kSetting, 131},
        /*layout*/ {errs::kSetting, 139},
        /*alloc*/ {errs::kSetting, 110},
        /*pageSize*/ {errs::kSetting, 0},  // no page size test
        /*width*/ {errs::kSetting, 193},
        /*markOffset*/ {errs::kSetting, 187},
        /*assertEnd*/ {errs::kInternal, 262},
        /*assertStart*/ {errs::kInternal, 263},
    },
    /*zeroCount*/ {errs::kSetting, 91},
    /*tooMany*/ {errs::kSetting, 96},
    /*offset*/ {errs::kSetting, 116},
    /*position*/ {errs::kSetting, 187},
    /*length*/ {errs::kSetting, 134},
};

constexpr BadBlockMgr::ulong kTargetBlock = 7;  // the block the target cannot do without

}  // namespace

const BBMgr_QualcommMPF_21::Sites21& BBMgr_BW_Q410_04::Sites21Of() const { return kSites; }
const char* BBMgr_BW_Q410_04::FileName() const { return kFile; }

BBMgr_BW_Q410_04::~BBMgr_BW_Q410_04() { ClaimDtorLine("BBMgr_BW_Q410_04: dtor\n"); }

void BBMgr_BW_Q410_04::ReadPartitions() {
    BBMgr_QualcommMPF_21::ReadPartitions();
    m_skipSearch = partition::SkipSearch::kWholeList;
    // The fixed walk stops before the end block: data that reach it would
    // be programmed without a device block.
    const partition::PartitionSpec& p = m_partsP[0];
    if (p.used && p.length > 0 && uint64_t{p.start} + p.length + m_walkOffset > p.end)
        Raise(kSites.length, kFile, "Partition Length is invalid value.");
}

void BBMgr_BW_Q410_04::MapPartition(int s, int n, const ulong* bad, ulong count) {
    if (n == 0) {
        WalkPartition(s, 0, bad, count, 0, m_partsP[0].end);
        return;
    }
    CheckShortage(s, n, bad, count);
    if (partition::IsListed(bad, count, kTargetBlock)) {
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Block#7 is bad on DUT%d \n", SktLabel(s));
        m_failedMask |= 1u << s;
        if (FailSockets(1u << s, 1, text)) m_hostStopped = true;
    }
    WalkSpan(s, n, bad, count);
}

void BBMgr_BW_Q410_04::WalkPartition(int s, int n, const ulong* bad, ulong count, ulong writeFrom, ulong last) {
    if (n != 0) {
        BBMgr_QualcommMPF_21::WalkPartition(s, n, bad, count, writeFrom, last);
        return;
    }
    const partition::PartitionSpec& p = m_partsP[0];
    // last never reaches past the end block, which stays unmapped.
    const ulong end = last < p.end ? last + 1 : p.end;
    partition::FixedHoleWalk(m_maps, s, bad, count, p.start, end, m_walkOffset, writeFrom);
}

partition::DataRun BBMgr_BW_Q410_04::DataRunOf(int n) const {
    partition::DataRun r = BBMgr_QualcommMPF_21::DataRunOf(n);
    if (n == 0 && r.count != 0) {
        r.spanLast = m_partsP[0].end - 1;
        r.holesAllowed = true;
    }
    return r;
}

bool BBMgr_BW_Q410_04::IsDesignedHole(ulong blk, int s) const {
    const partition::PartitionSpec& p = m_partsP[0];
    return IsPartitionUsed(0) && blk >= p.start && blk < p.end && m_maps.Lookup(s, blk) == partition::kNoBlock;
}
