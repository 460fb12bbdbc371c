// BBMgr_Marrick_Nav_Skip ("Marrick Navigation Skip", 0x17): the skip placement
// under its own number.
#include "BBMgr_SkipVariants.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Marrick_Nav_Skip";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};

}  // namespace

void BBMgr_Marrick_Nav_Skip::Initialize() {
    BadBlockMgr::Initialize();
    SkipCapacityCheck();
}

void BBMgr_Marrick_Nav_Skip::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    SkipTranslateAll(logBlk, phys, 0, kErrPastDevice, kFile);
}

BadBlockMgr::ulong BBMgr_Marrick_Nav_Skip::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Marrick_Nav_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Marrick_Nav_Skip::~BBMgr_Marrick_Nav_Skip() { dbgprintf("BBMgr_Marrick_Nav_Skip: dtor\n"); }
