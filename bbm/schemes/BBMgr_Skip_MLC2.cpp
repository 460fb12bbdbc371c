// BBMgr_Skip_MLC2 ("Skip bad blocks MLC2", 0x8A): the skip placement; pages
// 4-9, 126 and 127 of image block 0 stay erased.
#include "BBMgr_Skip_MLC.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_MLC2";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};

}  // namespace

void BBMgr_Skip_MLC2::Initialize() {
    BadBlockMgr::Initialize();
    SkipCapacityCheck();
}

void BBMgr_Skip_MLC2::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip_MLC2::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_MLC2::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_MLC2::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

BBMgr_Skip_MLC2::~BBMgr_Skip_MLC2() { dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }

void BBMgr_Skip_MLC2::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mlcskip::FixedPageDataGet(*this, mlcskip::kMlc2, blk, page, mode, ptrs, info);
}
