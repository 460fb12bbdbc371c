// BBMgr_Monahans_InternalECC ("Monahans with InternalECC", 0xE6): the Monahans relocation table, the controller's ECC bytes left 0xFF; every block uses the on-chip ECC.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

namespace {
using S = errs::Site;
}  // namespace

const monahans::Kind BBMgr_Monahans_InternalECC::kKind{
    "BBMgr_Monahans_InternalECC", "BBMgr_Monahans_InternalECC", monahans::Ecc::kInternal, monahans::Pool::kMonahans, false,
    {S{errs::kSetting, 98}, S{errs::kSetting, 105}, S{errs::kSetting, 108}, S{errs::kSetting, 112},
     S{errs::kSetting, 123}, S{errs::kSetting, 137}, S{errs::kSetting, 180}, S{errs::kOutOfRange, 207},
     S{errs::kOutOfRange, 228}}};

BBMgr_Monahans_InternalECC::~BBMgr_Monahans_InternalECC() { dbgprintf("%s: dtor\n", kKind.name); }
