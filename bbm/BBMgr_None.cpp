// BBMgr_None ("None", 0x0): the image block by block onto the same block
// numbers.
//
// On-flash layout: image block b is written to device block b on every
// socket whether that block is bad or not; every page holds the image page
// unchanged. With "Bad Block Marker Offset" = 1 on a 2048-word page the
// factory mark is looked for at spare position 48 instead of the default.
#include "BBMgr_None.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_None";

constexpr BadBlockMgr::ErrorSite kErrMarkOffset{errs::kSetting, 60};

}  // namespace

BBMgr_None::BBMgr_None(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                       ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                       ulong die_area_start, ulong die_image_start, ulong die_area_end,
                       ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                  dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                  bb_mark_offset) {
    LargePageMarkOffset(kLargePageMarkOffset, kErrMarkOffset, kFile);
}

void BBMgr_None::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logBlk;
}

BadBlockMgr::ulong BBMgr_None::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

BadBlockMgr::ulong BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

bool BBMgr_None::BadBlocksReadNotify() { return false; }

BBMgr_None::~BBMgr_None() { dbgprintf("BBMgr_None: dtor\n"); }
