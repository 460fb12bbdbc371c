// BBMgr_Skip_MLC ("Skip Bad Blocks for MLC", 0x62): the skip placement;
// pages 2-5, 126 and 127 of image block 0 stay erased.
#include "BBMgr_Skip_MLC.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_MLC";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};

}  // namespace

void BBMgr_Skip_MLC::Initialize() {
    BadBlockMgr::Initialize();
    SkipCapacityCheck();
}

void BBMgr_Skip_MLC::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip_MLC::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_MLC::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_MLC::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

BBMgr_Skip_MLC::~BBMgr_Skip_MLC() { dbgprintf("BBMgr_Skip_MLC: dtor\n"); }

void BBMgr_Skip_MLC::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mlcskip::FixedPageDataGet(*this, mlcskip::kMlc, blk, page, mode, ptrs, info);
}

void mlcskip::FixedPageDataGet(BadBlockMgr& m, const pagerule::FixedPages& set, BadBlockMgr::ulong blk,
                               BadBlockMgr::ulong page, BadBlockMgr::DATA_MODE_E& mode,
                               BadBlockMgr::uchar* ptrs[4], ImagePageInfo& info) {
    m.BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    mode = BadBlockMgr::DATA_MODE_SHARED;
    pagerule::Apply(set, blk, page, ptrs);
}
