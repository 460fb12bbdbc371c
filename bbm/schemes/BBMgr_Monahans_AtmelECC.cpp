// BBMgr_Monahans_AtmelECC ("Monahans with AtmelECC", 0xC9): the Monahans
// relocation table with two 3-byte Hamming codes per sector
// (ECC_Monahans_2_3BByte).
// The layout and the shared work: BBMgr_MonahansFamily.h.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

// Its texts, and where each of its errors is raised.
const monahans::Kind BBMgr_Monahans_AtmelECC::kKind{
    .name = "BBMgr_Monahans_AtmelECC",
    .file = "BBMgr_Monahans_AtmelECC",
    .ecc = monahans::Ecc::kAtmel,
    .pool = monahans::Pool::kMonahans,
    .bchOverPageAsStored = false,
    .sites =
        {
            .spare = {errs::kSetting, 101},
            .poolMissing = {errs::kSetting, 108},
            .poolRange = {errs::kSetting, 111},
            .tableSpace = {errs::kSetting, 115},
            .poolEnd = {errs::kSetting, 127},
            .alloc = {errs::kSetting, 141},
            .busWidth = {errs::kSetting, 184},
            .translate = {errs::kOutOfRange, 211},
            .page = {errs::kOutOfRange, 232},
        },
};

BBMgr_Monahans_AtmelECC::~BBMgr_Monahans_AtmelECC() { dbgprintf("%s: dtor\n", kKind.name); }
