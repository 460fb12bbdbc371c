// "Selvane Multiple Partition V3 Undry" (0x100): a second registration of
// BBMgr_QualcommMPF, the 16-partition scheme.
//
// On-flash layout: that of BBMgr_QualcommMPF: up to 16 partitions from the
// settings "QMP Partition n Start/End/Length", each partition's image blocks
// on the good blocks of its span, spare blocks and the blocks outside the
// partitions' data not programmed, pages as in the image.
#include "BBMgr_QualcommMPF.h"

namespace {

constexpr BadBlockMgr::BBSchemeEntry kScheme{"Selvane Multiple Partition V3 Undry", 0x100, "BBMgr_SelvaneMPF_V3",
                                             &BBMgr_QualcommMPF::Construct};
[[maybe_unused]] const int kRegistered = BadBlockMgr::AddBBScheme(&BadBlockMgr::QueryBBScheme<kScheme>);

}  // namespace
