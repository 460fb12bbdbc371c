// BBMgr_Monahans_FX41_MIX ("Monahans_FX41_MIX", 0xEC): a device shared by
// two bad-block managements, both built through the registry by number:
// the Monahans relocation scheme ("Monahans BBM", 0x6C) for the first M
// blocks (boot code; its relocation table in block 0, its reserve pool in
// the last R blocks) and FlashFX Pro 4.1 ("Datalight FlashFX Pro 4.1",
// 0xD2) for blocks M to N - R - 1, in its own numbering from 0.
//
// Numberings (F = the FlashFX scheme's NumBlocksProgGet):
//   - blocks 0 .. M - 1: the Monahans scheme, unchanged;
//   - blocks M .. N - R - 1: FlashFX block b - M, its device blocks + M;
//     its map blocks F - 2 and F - 1 are the composite's F + M - 2 and
//     F + M - 1, whose page 0 is the FlashFX map page with FF FF 8A 0C 13
//     0F BB BB over spare bytes 0 to 7;
//   - every other page, file-system pages included, comes from the
//     Monahans scheme's image mapping.
// Every bad block reaches the Monahans scheme, so more than R bad blocks
// anywhere on a socket fail that socket in its check, although the FlashFX
// area has a reserve of its own: the Monahans relocation table must hold
// every listed block.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Monahans_FX41_MIX>(params); }
    // Builds the registered scheme `id` from params.
    BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, ulong id);

    static constexpr ulong kMonahansId = 0x6C;
    static constexpr ulong kFlashFxId = 0xD2;
    static constexpr ulong kMainBytes = 2048;
    static constexpr ulong kDefaultFrontBlocks = 6;
    static constexpr int kOnChipEccAllSockets = 15;

    void Initialize() override;
    void BlockNumTranslate(ulong blk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(blk, page, p, info);
    }
    int ReportBadBlock(ushort socketMask, ulong blk) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int QueryExpOnChipECCState(int blk) override;
    ~BBMgr_Monahans_FX41_MIX() override;

    // The first map block, F + M - 2, in the composite's numbers.
    ulong MapBlock() const;

    // ---- Members, in declaration order -------------------------------------
    BadBlockMgr* m_mon_p = nullptr;
    BadBlockMgr* m_fx_p = nullptr;
    ulong m_mon_blocks = kDefaultFrontBlocks;  // M
    ulong m_reserved = kDefaultFrontBlocks - 1;  // R
};
