// The table of the 16-partition variants and their shared body
// (BBMgr_MpfVariants.h).
#include "BBMgr_MpfVariants.h"

#include <cstdio>
#include <iterator>

#include "SpecialBBMark.h"
#include "platform/Ose.h"

namespace {

using specialmark::FixedEntry;
using V = MpfVariant;

// "IMP Partition %d Start" ... and "MMP Partition n Start" ... (n = 1..16).
constexpr partition::OptionNames kImpNames{"IMP Partition ", " Start", " End", " Length", 1};
constexpr partition::OptionNames kMmpNames{"MMP Partition ", " Start", " End", " Length", 1};

constexpr partition::RangeRules kRangeAsQmp{};
// A used partition 16 keeps the blocks after its data in the range; the
// range takes effect at the one commit after it.
constexpr partition::RangeRules kRangeNoTail{/*tailAfterLast*/ false, /*commitEach*/ false};

// Spare positions 0 and 5 (and the end at 6) of a 9-entry list.
constexpr FixedEntry kMarvell8[] = {{0, SBBM_LOW_GOOD_IF_ERASED}, {5, SBBM_LOW_GOOD_IF_ERASED}, {6, SBBM_END}};
constexpr FixedEntry kMarvell16[] = {{0, SBBM_WORD_GOOD_IF_ERASED}, {5, SBBM_WORD_GOOD_IF_ERASED}, {6, SBBM_END}};
// Spare byte 0 and 90, or spare word 0 and 45, of a 225-entry list.
constexpr FixedEntry kMmp8[] = {{0, SBBM_LOW_GOOD_IF_ERASED}, {90, SBBM_LOW_GOOD_IF_ERASED}, {224, SBBM_END}};
constexpr FixedEntry kMmp16[] = {{0, SBBM_WORD_GOOD_IF_ERASED}, {45, SBBM_WORD_GOOD_IF_ERASED}, {112, SBBM_END}};
// Spare bytes 0, 52 and 53, or spare words 0, 26 and 27, of a 55-entry list.
constexpr FixedEntry kImp8[] = {{0, SBBM_LOW_GOOD_IF_ERASED},
                                {52, SBBM_LOW_GOOD_IF_ERASED},
                                {53, SBBM_LOW_GOOD_IF_ERASED},
                                {54, SBBM_END}};
constexpr FixedEntry kImp16[] = {{0, SBBM_WORD_GOOD_IF_ERASED},
                                 {26, SBBM_WORD_GOOD_IF_ERASED},
                                 {27, SBBM_WORD_GOOD_IF_ERASED},
                                 {28, SBBM_END}};

// clang-format off
constexpr MpfVariant kMpfVariants[] = {
    // file, destructor line, options, range, commit after, page sizes, mark, entries, 8-bit, 16-bit, shown above, shortage
    {"BBMgr_KT310_Broadcom", "BBMgr_KT310_Broadcom: dtor\n", partition::kQmpOptionNames, kRangeAsQmp, false,
     V::PageSizes::kAny, V::Mark::kNone, 0, {}, {}, 0, V::Shortage::kDut},
    {"BBMgr_SelvaneMPF", "BBMgr_SelvaneMPF: dtor\n", partition::kQmpOptionNames, kRangeAsQmp, false,
     V::PageSizes::kAny, V::Mark::kStandard, 64, {}, {}, 0, V::Shortage::kDut},
    {"BBMgr_SelvaneMPF_V2", "BBMgr_SelvaneMPF_V2: dtor\n", partition::kQmpOptionNames, kRangeAsQmp, false,
     V::PageSizes::kAny, V::Mark::kStandard, 64, {}, {}, 0, V::Shortage::kDut},
    {"BBMgr_TessiroHDRMPF", "BBMgr_TessiroHDRMPF: dtor\n", partition::kQmpOptionNames, kRangeAsQmp, false,
     V::PageSizes::kDescriptorSizes, V::Mark::kStandard, 0, {}, {}, 0, V::Shortage::kSkt},
    {"BBMgr_Marvell", "BBMgr_Marvell: dtor\n", partition::kQmpOptionNames, kRangeNoTail, true,
     V::PageSizes::kAny, V::Mark::kFixed, 9, kMarvell8, kMarvell16, 0, V::Shortage::kDut},
    {"MarvellMPF", "MarvellMPF: dtor\n", kMmpNames, kRangeAsQmp, false,
     V::PageSizes::kAny, V::Mark::kFixed, 225, kMmp8, kMmp16, 0, V::Shortage::kSkt},
    {"BBMgr_InfinionMPF", "BBMgr_InfinionMPF: dtor\n", kImpNames, kRangeAsQmp, false,
     V::PageSizes::kAny, V::Mark::kFixed, 55, kImp8, kImp16, 512, V::Shortage::kDut},
};
// clang-format on
static_assert(std::size(kMpfVariants) == static_cast<std::size_t>(MpfVariantId::kCount));

}  // namespace

const MpfVariant& MpfVariantRow(MpfVariantId id) { return kMpfVariants[static_cast<int>(id)]; }

BBMgr_MpfVariant::BBMgr_MpfVariant(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                   ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                                   ulong die_area_start, ulong die_image_start, ulong die_area_end,
                                   ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BBMgr_QualcommMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                        dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                        bb_mark_offset) {}

BBMgr_MpfVariant::~BBMgr_MpfVariant() = default;

bool BBMgr_MpfVariant::HasSpecialBBmark() {
    const MpfVariant& v = Variant();
    if (v.mark == MpfVariant::Mark::kNone) return false;
    return v.markAboveMainWords == 0 || m_mainarea_sz_words > v.markAboveMainWords;
}

BadBlockMgr::ushort* BBMgr_MpfVariant::GetSpecialBBmark() {
    return Variant().mark == MpfVariant::Mark::kNone ? nullptr : m_pSpecialBBMark.get();
}

void BBMgr_MpfVariant::ReadPartitions() {
    m_PartCount = kPartitions;
    const MpfSites& sites = Sites();
    partition::ReadStartEndLength(*this, Variant().names, m_PartCount, m_parts, sites.missing.line, FileName(),
                                  [&](int, partition::PartitionSpec& p) {
                                      partition::CheckEndInDevice(*this, p.end, sites.endBeyond, FileName());
                                  });
}

void BBMgr_MpfVariant::PlanProgramRange() {
    const MpfVariant& v = Variant();
    partition::ExcludeNonDataBlocks(*m_prog_api_p, m_parts, m_PartCount, m_dev_blocks, m_PartGap, v.range);
    if (v.commitAfterRange) m_prog_api_p->BlockRangeCommit();
}

void BBMgr_MpfVariant::CheckPageSize() {
    if (Variant().pageSizes != MpfVariant::PageSizes::kDescriptorSizes) return;
    const ulong main = m_mainarea_sz_words * m_dev_word_size;
    if (main != 512 && main != 2048 && main != 4096) Raise(Sites().pageSize, FileName(), "Page Size is not supported");
}

BadBlockMgr::ulong BBMgr_MpfVariant::SpecialMarkEntries() const {
    const MpfVariant& v = Variant();
    return v.entries != 0 ? v.entries : m_spare_sz_bytes;
}

void BBMgr_MpfVariant::BuildSpecialBBMark() {
    const MpfVariant& v = Variant();
    switch (v.mark) {
        case MpfVariant::Mark::kNone: return;
        case MpfVariant::Mark::kStandard: BBMgr_QualcommMPF::BuildSpecialBBMark(); return;
        case MpfVariant::Mark::kFixed: break;
    }
    const MpfSites& sites = Sites();
    std::span<const specialmark::FixedEntry> entries;
    if (m_dev_word_size == 1) entries = v.fixed8;
    else if (m_dev_word_size == 2) entries = v.fixed16;
    else Raise(sites.width, FileName(), "device data width specified niether 16 nor 8!?");
    specialmark::BuildFixed(*this, m_pSpecialBBMark, v.entries, entries, sites.alloc, FileName());
}

bool BBMgr_MpfVariant::ReportShortage(int n, int s) {
    if (Variant().shortage == MpfVariant::Shortage::kSkt) return BBMgr_QualcommMPF::ReportShortage(n, s);
    return ReportShortageDut(n, s);
}
