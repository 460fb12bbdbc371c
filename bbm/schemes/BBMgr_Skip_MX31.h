// Skip_MX31 (0x86): the i.MX31 boot skip.
//
// On-flash layout (8-bit devices with 2048 + 64-byte pages; the placement
// and the KSQ page in BBMgr_ImxBootSkip.h): the boot copy is pages 0 to 7 of
// the top blocks (8 x 2112 bytes). Records lie at 96 + 48i, from record 9
// at 112 + 48i (sector 0's spare bytes in between). Each page is four
// sectors of 528 bytes (512 data, 16 spare); the twelve sectors of pages 0
// to 2 carry the controller's Hamming code: the 24-bit data code at sector
// bytes 518 to 520 and the 10-bit code of spare bytes 0 to 2 at 521 and 522,
// low byte first. Pages 8 and up of the top blocks are image data.
#pragma once

#include "BBMgr_ImxBootSkip.h"

class BBMgr_Skip_MX31 : public BBMgr_ImxBootSkip {
public:
    static const Layout kLayout;

    // "Bad Block Marker Offset" 1: the factory mark at spare byte 48 (2048
    // main words only, else 553).
    BBMgr_Skip_MX31(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                    ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                    ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                    ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_MX31>(params); }

    void Initialize() override;
    bool BadBlocksReadNotify() override { return PlaceAndPersonalise(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_MX31() override;

    // The codes of sector s (copy offset 528s) from its bytes.
    static void StoreSectorCodes(uint8_t* sector);

protected:
    void Personalise(int k, uint8_t* copy) override;
};
