// BBMgr_Marvell ("Marvell File System", 0x69): the 16-partition layout with
// a fixed 9-entry descriptor (spare positions 0 and 5). A used partition 16
// has no tail: the blocks after its data stay in the program range. Of
// those, the ones the map puts on partition 16's span hold the image there;
// the rest (past the span, or pushed past it by bad blocks) have nowhere to
// go on the target and are written on no socket, with no socket failed for
// them. The range takes effect at one commit after it is planned.
#include "BBMgr_MpfVariants.h"

#include "platform/Ose.h"

namespace {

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

constexpr int kLast = BBMgr_QualcommMPF::kPartitions - 1;

}  // namespace

const MpfVariant& BBMgr_Marvell::Variant() const { return MpfVariantRow(MpfVariantId::k69); }
const BBMgr_QualcommMPF::MpfSites& BBMgr_Marvell::Sites() const { return kSites; }

BBMgr_Marvell::~BBMgr_Marvell() { ClaimDtorLine(Variant().dtorText); }

bool BBMgr_Marvell::InLastTail(ulong blk) const {
    return m_PartCount > kLast && m_parts[kLast].used && blk >= partition::DataEnd(m_parts[kLast]) &&
           partition::DataEnd(m_parts[kLast]) >= m_parts[kLast].start;
}

bool BBMgr_Marvell::IsDesignedHole(ulong blk, int /*s*/) const { return InLastTail(blk); }

void BBMgr_Marvell::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BBMgr_QualcommMPF::PageDataGet(blk, page, mode, ptrs, info);
    if (!InLastTail(blk)) return;
    unsigned offSpan = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_maps.Lookup(s, blk) > m_parts[kLast].end) offSpan |= 1u << s;
    partition::WithholdSockets(offSpan, mode, ptrs);
}
