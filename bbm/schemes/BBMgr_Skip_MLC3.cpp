// BBMgr_Skip_MLC3 ("Skip bad blocks MLC3", 0x8B): the skip placement; while
// the host runs its program operation, every page that is all 0xFF (main and
// spare area) is left out and stays erased. In any other operation every
// page is returned, so verify compares the erased pages too.
#include "BBMgr_Skip_MLC.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_MLC3";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};

}  // namespace

void BBMgr_Skip_MLC3::Initialize() {
    BadBlockMgr::Initialize();
    SkipCapacityCheck();
}

void BBMgr_Skip_MLC3::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip_MLC3::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_MLC3::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_MLC3::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

BBMgr_Skip_MLC3::~BBMgr_Skip_MLC3() { dbgprintf("BBMgr_Skip_MLC3: dtor\n"); }

void BBMgr_Skip_MLC3::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    mode = DATA_MODE_SHARED;
    if (!m_erased.LeavesOut(*m_prog_api_p, ptrs[0])) return;
    pagerule::LeaveOut(ptrs);
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
}
