// BBMgr_Monahans_with_BCH_ECC ("Monahans with BCH ECC", 0xF8): the Monahans
// relocation table with the boot ROM's BCH code, computed in the order the
// target reads the bytes.
// The layout and the shared work: BBMgr_MonahansFamily.h.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

// Its texts, and where each of its errors is raised.
const monahans::Kind BBMgr_Monahans_with_BCH_ECC::kKind{
    .name = "BBMgr_Monahans",  // its debug lines are those of BBMgr_Monahans
    .file = "BBMgr_Monahans_with_BCH_ECC",
    .ecc = monahans::Ecc::kBootRomBch,
    .pool = monahans::Pool::kMonahans,
    .bchOverPageAsStored = false,
    .sites =
        {
            .spare = {errs::kSetting, 99},
            .poolMissing = {errs::kSetting, 106},
            .poolRange = {errs::kSetting, 109},
            .tableSpace = {errs::kSetting, 113},
            .poolEnd = {errs::kSetting, 124},
            .alloc = {errs::kSetting, 138},
            .busWidth = {errs::kSetting, 181},
            .translate = {errs::kOutOfRange, 208},
            .page = {errs::kOutOfRange, 229},
        },
};

BBMgr_Monahans_with_BCH_ECC::~BBMgr_Monahans_with_BCH_ECC() { dbgprintf("%s: dtor\n", kKind.name); }
