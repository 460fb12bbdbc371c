// BBMgrDatalight_v3MVECC ("FlashFX Pro 3.0 with MarvelECC", 0x8E): the
// FlashFX Pro 3.0 layout for targets whose Monahans NAND controller checks
// the map page with its 6-byte code. The members, the areas, the messages
// and the map page are those of BBMgrDatalight_v3; the map blocks and the
// replacements come from the single walk from the device end
// (SequentialWalk), and each 512-byte sector of the map page gets
// ECC_Monahans_6BYTE at spare bytes 40 + 6k.
//
// See BBMgr_Datalight_v3MVECC.cpp for the layout.
#pragma once

#include "BBMgr_Datalight_v3.h"

class BBMgrDatalight_v3MVECC : public BBMgrDatalight_v3 {
public:
    using BBMgrDatalight_v3::BBMgrDatalight_v3;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrDatalight_v3MVECC>(params); }

    // Spare byte of sector 0's code; sector k's lies 6k further.
    static constexpr ulong kEccSpareOffset = 40;
    static constexpr ulong kEccBytes = 6;

    void Initialize() override;
    bool BMPBufferGenerate() override;
    ~BBMgrDatalight_v3MVECC() override;
};
