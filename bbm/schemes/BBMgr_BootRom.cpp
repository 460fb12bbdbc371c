// BBMgr_BootRom ("Boot Rom", 0xE1): the Monahans relocation table with the boot ROM's BCH code over the page as stored, its pool from the reserved-block-area settings, counted down or up.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

namespace {
using S = errs::Site;
}  // namespace

const monahans::Kind BBMgr_BootRom::kKind{
    "BBMgr_BootRom", "BBMgr_BootRom", monahans::Ecc::kBootRomBch, monahans::Pool::kBootRom, true,
    {S{errs::kSetting, 97}, S{errs::kSetting, 102}, S{errs::kSetting, 105}, S{errs::kSetting, 108},
     S{errs::kSetting, 117}, S{errs::kSetting, 131}, S{errs::kSetting, 162}, S{errs::kOutOfRange, 190},
     S{errs::kOutOfRange, 211}}};

BBMgr_BootRom::~BBMgr_BootRom() { dbgprintf("%s: dtor\n", kKind.name); }
