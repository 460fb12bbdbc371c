// BBMgr_BootRom ("Boot Rom", 0xE1): the Monahans relocation table with the boot
// ROM's BCH code over the page as stored, its pool from the reserved-block-area
// settings, counted down or up.
// The layout and the shared work: BBMgr_MonahansFamily.h.
#include "BBMgr_MonahansFamily.h"

#include "platform/Ose.h"

// Its texts, and where each of its errors is raised.
const monahans::Kind BBMgr_BootRom::kKind{
    .name = "BBMgr_BootRom",
    .file = "BBMgr_BootRom",
    .ecc = monahans::Ecc::kBootRomBch,
    .pool = monahans::Pool::kBootRom,
    .bchOverPageAsStored = true,
    .sites =
        {
            .spare = {errs::kSetting, 97},
            .poolMissing = {errs::kSetting, 102},
            .poolRange = {errs::kSetting, 105},
            .tableSpace = {errs::kSetting, 108},
            .poolEnd = {errs::kSetting, 117},
            .alloc = {errs::kSetting, 131},
            .busWidth = {errs::kSetting, 162},
            .translate = {errs::kOutOfRange, 190},
            .page = {errs::kOutOfRange, 211},
        },
};

BBMgr_BootRom::~BBMgr_BootRom() { dbgprintf("%s: dtor\n", kKind.name); }
