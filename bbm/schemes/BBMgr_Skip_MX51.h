// Skip_MX51 (0xB1): the i.MX51 boot skip for 4096 + 224-byte pages.
//
// On-flash layout (the placement and the KSQ page in BBMgr_ImxBootSkip.h):
// a page is eight sectors of 538 bytes (512 data, 12 metadata, the 14-byte
// sector code of imx51::EncodeSector over the first 524) and 16 more bytes.
// The boot copy is pages 0 to 3 of the top blocks. Records lie at 96 + 48i,
// from record 9 at 122 + 48i. Besides the common fields the KSQ page gets
// 02 00 00 CB at 40 and 1 at 56 and 60, and new codes in sectors 0 and 1.
// Pages 4 and up of the top blocks are image data.
//
// The BADT page: page 0 of one data block (the logical block of the record
// before the first one that names block 0, the last such pair deciding)
// holds "BADT" at 0 in the image; on a socket with bad blocks it gets the
// listed count at 4, the list from 8 (at most 129 entries, up to byte 523)
// and a new sector-0 code; a socket without bad blocks keeps the image page.
#pragma once

#include "BBMgr_ImxBootSkip.h"
#include "HostBuffer.h"

class BBMgr_Skip_MX51 : public BBMgr_ImxBootSkip {
public:
    static const Layout kLayout;
    static constexpr uint32_t kMarkEntries = 200;
    static constexpr uint32_t kBadtSignature = 0x54444142;  // "BADT"
    static constexpr uint32_t kBadtListAt = 8;
    static constexpr uint32_t kBadtListMax = 129;  // entries up to byte 523

    // "Bad Block Marker Offset" 0, 2, 3: the factory mark at spare byte 0,
    // 96, 183 (4096 main words only, else 553).
    BBMgr_Skip_MX51(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                    ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                    ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                    ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_MX51>(params); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_special.get(); }
    ~BBMgr_Skip_MX51() override;

    // The logical block of the BADT page; kNoBlock for none.
    ulong BadtBlock() const { return m_badt; }

protected:
    void Personalise(int k, uint8_t* copy) override;

private:
    HostArray<uint16_t> m_special;
    ulong m_badt = partition::kNoBlock;
    HostArray<uint8_t> m_page[MAX_SOCKET_NUM];
};
