// BBMgr_None: the identity placement.
//
// On-flash layout: image block b goes to device block b on every socket,
// bad or not; every page is image data. The bad-block lists are filled and
// logged but never checked, and no socket is failed for them.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    // Reads "Bad Block Marker Offset": 1 on a 2048-word main area asks the
    // NAND algorithm for mark position 48; 1 on any other page raises 553.
    BBMgr_None(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
               ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
               ulong die_area_start, ulong die_image_start, ulong die_area_end,
               ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_None>(params); }

    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;  // min(m_dev_blocks, m_img_blocks)
    ulong NumBlocksReadGet() override;  // m_img_blocks
    bool BadBlocksReadNotify() override;  // false: nothing checked
    ~BBMgr_None() override;

    static constexpr ulong kLargePageMarkOffset = 48;
};
