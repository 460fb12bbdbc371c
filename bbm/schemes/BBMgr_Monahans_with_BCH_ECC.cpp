// BBMgr_Monahans_with_BCH_ECC ("Monahans with BCH ECC", 0xF8): the Monahans relocation table with the boot ROM's BCH code, computed in the order the target reads the bytes.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

namespace {
using S = errs::Site;
}  // namespace

const monahans::Kind BBMgr_Monahans_with_BCH_ECC::kKind{
    "BBMgr_Monahans", "BBMgr_Monahans_with_BCH_ECC", monahans::Ecc::kBootRomBch, monahans::Pool::kMonahans, false,
    {S{errs::kSetting, 99}, S{errs::kSetting, 106}, S{errs::kSetting, 109}, S{errs::kSetting, 113},
     S{errs::kSetting, 124}, S{errs::kSetting, 138}, S{errs::kSetting, 181}, S{errs::kOutOfRange, 208},
     S{errs::kOutOfRange, 229}}};

BBMgr_Monahans_with_BCH_ECC::~BBMgr_Monahans_with_BCH_ECC() { dbgprintf("%s: dtor\n", kKind.name); }
