// BBMgr_Skip_Monahans_ECC ("Skip With Monahans ECC", 0xC0): the skip placement
// under its own number.
#include "BBMgr_SkipVariants.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_Monahans_ECC";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};

}  // namespace

void BBMgr_Skip_Monahans_ECC::Initialize() {
    BadBlockMgr::Initialize();
    SkipCapacityCheck();
}

void BBMgr_Skip_Monahans_ECC::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip_Monahans_ECC::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_Monahans_ECC::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_Monahans_ECC::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

BBMgr_Skip_Monahans_ECC::~BBMgr_Skip_Monahans_ECC() { dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }
