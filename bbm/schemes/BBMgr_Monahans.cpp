// BBMgr_Monahans ("Monahans BBM", 0x6C): the Monahans relocation table with the
// 6-byte Hamming code of each sector in the table page's spare area.
// The layout and the shared work: BBMgr_MonahansFamily.h.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

// Its texts, and where each of its errors is raised.
const monahans::Kind BBMgr_Monahans::kKind{
    .name = "BBMgr_Monahans",
    .file = "BBMgr_Monahans",
    .ecc = monahans::Ecc::kHamming6,
    .pool = monahans::Pool::kMonahans,
    .bchOverPageAsStored = false,
    .sites =
        {
            .spare = {errs::kSetting, 96},
            .poolMissing = {errs::kSetting, 103},
            .poolRange = {errs::kSetting, 106},
            .tableSpace = {errs::kSetting, 110},
            .poolEnd = {errs::kSetting, 121},
            .alloc = {errs::kSetting, 135},
            .busWidth = {errs::kSetting, 178},
            .translate = {errs::kOutOfRange, 205},
            .page = {errs::kOutOfRange, 226},
        },
};

BBMgr_Monahans::~BBMgr_Monahans() { dbgprintf("%s: dtor\n", kKind.name); }
