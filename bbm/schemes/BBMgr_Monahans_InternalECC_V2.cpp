// BBMgr_Monahans_InternalECC_V2 ("Monahans with InternalECC V2", 0xE9): the
// Monahans relocation table with the 6-byte code or 0xFF bytes as "OMAP ECC
// Block Cnt" says.
// The layout and the shared work: BBMgr_MonahansFamily.h.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

// Its texts, and where each of its errors is raised.
const monahans::Kind BBMgr_Monahans_InternalECC_V2::kKind{
    .name = "BBMgr_Monahans_InternalECC_V2",
    .file = "BBMgr_Monahans_InternalECC_V2",
    .ecc = monahans::Ecc::kInternalV2,
    .pool = monahans::Pool::kMonahans,
    .bchOverPageAsStored = false,
    .sites =
        {
            .spare = {errs::kSetting, 104},
            .poolMissing = {errs::kSetting, 111},
            .poolRange = {errs::kSetting, 114},
            .tableSpace = {errs::kSetting, 118},
            .poolEnd = {errs::kSetting, 129},
            .alloc = {errs::kSetting, 143},
            .busWidth = {errs::kSetting, 186},
            .translate = {errs::kOutOfRange, 213},
            .page = {errs::kOutOfRange, 234},
        },
};

BBMgr_Monahans_InternalECC_V2::~BBMgr_Monahans_InternalECC_V2() { dbgprintf("%s: dtor\n", kKind.name); }
