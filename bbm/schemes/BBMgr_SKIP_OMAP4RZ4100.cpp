// BBMgr_SKIP_OMAP4RZ4100 ("SKIP OMAP4RZ4100", 0xE4): the skip placement with
// image block 0 fixed in device block 0, for an OMAP4 target.
//
// On-flash layout: image block 0 in device block 0 on every socket; image
// block b > 0 on the b-th good block counted from block 0, a bad block 0
// counted like any other; every page image data. A socket whose block 0 is
// bad fails after the scan, so block 0 is only written where it is good.
#include "BBMgr_SkipVariants.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_SKIP_OMAP4RZ4100";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};

// A socket failed for its bad blocks: operation 6, value 0, flag 1.
constexpr uint32_t kFailFlag = 1;

}  // namespace

void BBMgr_SKIP_OMAP4RZ4100::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateFixedBlock0(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

bool BBMgr_SKIP_OMAP4RZ4100::BadBlocksReadNotify() { return CheckListsAfterScan(true, kFailFlag); }

BBMgr_SKIP_OMAP4RZ4100::~BBMgr_SKIP_OMAP4RZ4100() { dbgprintf("BBMgr_SKIP_OMAP4RZ4100: dtor\n"); }
