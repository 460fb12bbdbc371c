// BBMgr_Skip_MLC5 ("Skip bad blocks MLC5", 0xBA): as BBMgr_Skip_MLC2.
#include "BBMgr_Skip_MLC.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_MLC5";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};

}  // namespace

void BBMgr_Skip_MLC5::Initialize() {
    BadBlockMgr::Initialize();
    SkipCapacityCheck();
}

void BBMgr_Skip_MLC5::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip_MLC5::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_MLC5::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_MLC5::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

BBMgr_Skip_MLC5::~BBMgr_Skip_MLC5() { dbgprintf("BBMgr_Skip_MLC5: dtor\n"); }

void BBMgr_Skip_MLC5::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mlcskip::FixedPageDataGet(*this, mlcskip::kMlc2, blk, page, mode, ptrs, info);
}
