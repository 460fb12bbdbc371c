// The FlashFX Pro 4.1 schemes: the FlashFX Pro 3.0 layout of
// BBMgrDatalight_v3 unchanged, with additions to the spare area of the two
// map pages.
//
// BBMgrDatalight_v41 ("Datalight FlashFX Pro 4.1", 0xD2): a block-status
// byte and two copies of a 3-byte software ECC per 512-byte sector.
// BBMgrDatalight_v41_OMAP ("FlashFX Pro 4.1 with OMAP", 0xD4): spare byte 3
// = 0x00, and the device's on-chip ECC for every block from a settable
// block number on.
#pragma once

#include "BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                       ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                       ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                       ulong bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrDatalight_v41>(params); }

    static constexpr ushort kDefaultEcc1Pos = 12;
    static constexpr ushort kDefaultEcc2Pos = 8;
    static constexpr ushort kHwEccStatusPos = 3;
    static constexpr uchar kBlockStatus = 0x0F;
    static constexpr ulong kSectorBytes = 512;
    static constexpr ulong kEccBytes = 3;

    // What the composites that carry a FlashFX Pro 4.1 area write over spare
    // bytes 0 to 7 (bus order) of its map pages.
    static constexpr uchar kCompositeStamp[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    // The stamp on each distinct page of a page answer (pages of mainBytes
    // main-area bytes).
    static void StampMapPages(DATA_MODE_E mode, uchar* ptrs[4], ulong mainBytes);

    // The three spare bytes of a sector's code: e[21:14], e[13:6], then
    // e[5:0] shifted up by two with the two low bits set.
    static void PackEcc(ulong e, uchar out[kEccBytes]);

    void Initialize() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }
    ~BBMgrDatalight_v41() override;

    // ---- Members, in declaration order -------------------------------------
    ushort m_ecc1_pos = kDefaultEcc1Pos;
    ushort m_ecc2_pos = kDefaultEcc2Pos;
    ushort m_status_pos = static_cast<ushort>(kDefaultEcc2Pos - 1);
    bool m_hw_ecc = false;
    bool m_header_ecc = true;

private:
    // The status byte and the ECC copies on one map page buffer.
    void AddSpareBytes(uchar* page);
};

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                            ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                            ulong die_area_start, ulong die_image_start, ulong die_area_end, ulong die_image_end,
                            ulong dev_area_size, ulong bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrDatalight_v41_OMAP>(params); }

    static constexpr ushort kDefaultEccPos = 2;
    static constexpr ulong kDefaultEccBlockCount = 4;
    // The spare byte (target order) that the boot ROM reads as 0x00.
    static constexpr ulong kOmapMarkByte = 3;
    static constexpr int kAllSocketsOnChipEcc = 0xF;

    void Initialize() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }
    int QueryExpOnChipECCState(int blk) override;
    ~BBMgrDatalight_v41_OMAP() override;

    // ---- Members, in declaration order -------------------------------------
    // Read, checked and logged; the layout does not use it.
    ushort m_omap_ecc_pos = kDefaultEccPos;
    ulong m_omap_ecc_blk_cnt = kDefaultEccBlockCount;
};
