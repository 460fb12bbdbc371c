// BBMgr_Monahans_InternalECC ("Monahans with InternalECC", 0xE6): the Monahans
// relocation table, the controller's ECC bytes left 0xFF; every block uses the
// on-chip ECC.
// The layout and the shared work: BBMgr_MonahansFamily.h.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

// Its texts, and where each of its errors is raised.
const monahans::Kind BBMgr_Monahans_InternalECC::kKind{
    .name = "BBMgr_Monahans_InternalECC",
    .file = "BBMgr_Monahans_InternalECC",
    .ecc = monahans::Ecc::kInternal,
    .pool = monahans::Pool::kMonahans,
    .bchOverPageAsStored = false,
    .sites =
        {
            .spare = {errs::kSetting, 98},
            .poolMissing = {errs::kSetting, 105},
            .poolRange = {errs::kSetting, 108},
            .tableSpace = {errs::kSetting, 112},
            .poolEnd = {errs::kSetting, 123},
            .alloc = {errs::kSetting, 137},
            .busWidth = {errs::kSetting, 180},
            .translate = {errs::kOutOfRange, 207},
            .page = {errs::kOutOfRange, 228},
        },
};

BBMgr_Monahans_InternalECC::~BBMgr_Monahans_InternalECC() { dbgprintf("%s: dtor\n", kKind.name); }
