// BBMgr_XJT_HIFFS ("MTK_MTD_MP", 0xD6): the two-sector HiFFS layout.
//
// On-flash layout (D device blocks, B = the allowed bad blocks, at most 120,
// P = min(D, image blocks), R = D - B - 2):
//   - logical block b on device block b, or, when b < R is bad, on its
//     replacement, taken from D - 1 downwards past bad blocks (each below
//     the previous one); a bad block at or above R keeps its number;
//   - the reserved area R .. D - 1: its blocks R .. R + B + 1 are described
//     by map entries 0 .. B + 1 of a HiFFS block-map sector (HiffsMap.h);
//   - two map blocks, the first two good blocks at or after R: logical
//     block P - B - 2 goes to the first, with the sector of dwSequence 1 in
//     page 0; logical block P - B - 1 to the second, with the same sector
//     but dwSequence 0 and its checksum one less. Every other page is image
//     data; the map pages are the sector then 0xFF, spare area included.
//   - the other logical blocks of R .. P - 1 are not programmed (their
//     device blocks are the replacements).
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgr_XJT_HIFFS : public BadBlockMgr {
public:
    BBMgr_XJT_HIFFS(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                    ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                    ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                    ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_XJT_HIFFS>(params); }

    static constexpr ulong kMaxBadBlocks = 120;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_XJT_HIFFS() override;

    const uchar* MapPage1(int s) const { return m_MapPage1_p[s].get(); }
    const uchar* MapPage2(int s) const { return m_MapPage2_p[s].get(); }

    ulong m_MapLogBlk_1 = 0;
    ulong m_MapLogBlk_2 = 0;
    ulong m_ReservedAreaStart = 0;
    ulong m_Map_PhyBlk_1[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    ulong m_Map_PhyBlk_2[MAX_SOCKET_NUM] = {0, 0, 0, 0};

private:
    void BuildSector(int s, bool& stop);

    HostBuffer m_MapPage1_p[MAX_SOCKET_NUM];
    HostBuffer m_MapPage2_p[MAX_SOCKET_NUM];
};
