// BBMgr_Monahans_AtmelECC ("Monahans with AtmelECC", 0xC9): the Monahans relocation table with two 3-byte Hamming codes per sector (ECC_Monahans_2_3BByte).
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

namespace {
using S = errs::Site;
}  // namespace

const monahans::Kind BBMgr_Monahans_AtmelECC::kKind{
    "BBMgr_Monahans_AtmelECC", "BBMgr_Monahans_AtmelECC", monahans::Ecc::kAtmel, monahans::Pool::kMonahans, false,
    {S{errs::kSetting, 101}, S{errs::kSetting, 108}, S{errs::kSetting, 111}, S{errs::kSetting, 115},
     S{errs::kSetting, 127}, S{errs::kSetting, 141}, S{errs::kSetting, 184}, S{errs::kOutOfRange, 211},
     S{errs::kOutOfRange, 232}}};

BBMgr_Monahans_AtmelECC::~BBMgr_Monahans_AtmelECC() { dbgprintf("%s: dtor\n", kKind.name); }
