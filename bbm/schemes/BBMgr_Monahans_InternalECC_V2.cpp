// BBMgr_Monahans_InternalECC_V2 ("Monahans with InternalECC V2", 0xE9): the Monahans relocation table with the 6-byte code or 0xFF bytes as "OMAP ECC Block Cnt" says.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

namespace {
using S = errs::Site;
}  // namespace

const monahans::Kind BBMgr_Monahans_InternalECC_V2::kKind{
    "BBMgr_Monahans_InternalECC_V2", "BBMgr_Monahans_InternalECC_V2", monahans::Ecc::kInternalV2, monahans::Pool::kMonahans, false,
    {S{errs::kSetting, 104}, S{errs::kSetting, 111}, S{errs::kSetting, 114}, S{errs::kSetting, 118},
     S{errs::kSetting, 129}, S{errs::kSetting, 143}, S{errs::kSetting, 186}, S{errs::kOutOfRange, 213},
     S{errs::kOutOfRange, 234}}};

BBMgr_Monahans_InternalECC_V2::~BBMgr_Monahans_InternalECC_V2() { dbgprintf("%s: dtor\n", kKind.name); }
