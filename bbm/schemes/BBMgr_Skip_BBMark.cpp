// BBMgr_Skip_BBMark ("Skip with Specail Bad Block Mark", 0x3C): the skip
// placement with a descriptor of the target's marks; the layout opens
// BBMgr_Skip_BBMark.h.
#include "BBMgr_Skip_BBMark.h"

#include <cstdint>
#include <utility>

#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_BBMark";

constexpr BadBlockMgr::ErrorSite kErrNoMemory{errs::kSetting, 40};
constexpr BadBlockMgr::ErrorSite kErrMissingOffset{errs::kSetting, 50};
constexpr BadBlockMgr::ErrorSite kErrOffset{errs::kSetting, 55};
constexpr BadBlockMgr::ErrorSite kErrWidth{errs::kSetting, 80};
constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 120};

constexpr BadBlockMgr::ulong kLastEntry = BBMgr_Skip_BBMark::kEntries - 1;

}  // namespace

void BBMgr_Skip_BBMark::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_pSpecialBBMark.get()) BuildMark();
    SkipCapacityCheck();
}

void BBMgr_Skip_BBMark::BuildMark() {
    // Built aside and kept only when complete: a refused descriptor is not
    // kept, so a later Initialize builds it anew.
    HostArray<ushort> mark;
    mark.Allocate(m_prog_api_p, kEntries, 0, kErrNoMemory, kFile, kNoHostMemoryText);
    mark[kLastEntry] = SBBM_END;
    ulong o = 0;
    ulong masks = 0;
    SFValueGetPrivate("Bad Block Marker Offset", &o, kErrMissingOffset.line, kFile);
    if (!m_prog_api_p->SFValueGet("Bad Block Mark Masks", &masks)) masks = 0;
    // The offset names an entry: the last one (the end, set again below) or
    // one that stands for a spare position of the device.
    if (o > kLastEntry || (o < kLastEntry && o >= m_spare_sz_words))
        Raise(kErrOffset, kFile, "Invalid setting for \"BB Marker Offset\"");
    uint16_t code = SBBM_NOT_EXAMINED;
    if (m_dev_word_size == 1) {
        code = SBBM_LOW_GOOD_IF_ERASED;
    } else if (m_dev_word_size == 2) {
        if (masks == 0) code = SBBM_WORD_GOOD_IF_ERASED;
        if (masks == 1) code = SBBM_LOW_GOOD_IF_ERASED;
        if (masks == 2) code = SBBM_HIGH_GOOD_IF_ERASED;
    } else {
        Raise(kErrWidth, kFile, "device data width specified niether 16 nor 8!?");
    }
    const specialmark::FixedEntry entries[] = {{0, code}, {5, code}, {o, code}, {kLastEntry, SBBM_END}};
    specialmark::FillFixed(mark.get(), kEntries, entries);
    m_pSpecialBBMark = std::move(mark);
}

void BBMgr_Skip_BBMark::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip_BBMark::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_BBMark::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_BBMark::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

BBMgr_Skip_BBMark::~BBMgr_Skip_BBMark() { dbgprintf("BBMgr_Skip_BBMark: dtor\n"); }
