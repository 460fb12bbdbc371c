// BBMgr_Skip ("Skip Bad Blocks", 0x1): every image block on the next good
// device block.
//
// On-flash layout: image block b is written to the b-th good block of each
// socket's device, counted from device block 0; every page holds the image
// page unchanged (main and spare area); bad blocks are left untouched. At most
// dev - max image blocks are programmed; the user data must fit in them.
#include "BBMgr_Skip.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 90};

}  // namespace

void BBMgr_Skip::Initialize() {
    BadBlockMgr::Initialize();
    SkipCapacityCheck();
}

void BBMgr_Skip::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}
