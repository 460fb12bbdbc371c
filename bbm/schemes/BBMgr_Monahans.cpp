// BBMgr_Monahans ("Monahans BBM", 0x6C): the Monahans relocation table with the 6-byte Hamming code of each sector in the table page's spare area.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

namespace {
using S = errs::Site;
}  // namespace

const monahans::Kind BBMgr_Monahans::kKind{
    "BBMgr_Monahans", "BBMgr_Monahans", monahans::Ecc::kHamming6, monahans::Pool::kMonahans, false,
    {S{errs::kSetting, 96}, S{errs::kSetting, 103}, S{errs::kSetting, 106}, S{errs::kSetting, 110},
     S{errs::kSetting, 121}, S{errs::kSetting, 135}, S{errs::kSetting, 178}, S{errs::kOutOfRange, 205},
     S{errs::kOutOfRange, 226}}};

BBMgr_Monahans::~BBMgr_Monahans() { dbgprintf("%s: dtor\n", kKind.name); }
