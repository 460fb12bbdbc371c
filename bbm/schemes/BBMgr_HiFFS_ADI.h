// BBMgr_ADI_HiFFS ("ADI With HiFFS System", 0xA3): the HiFFS layout of ADI
// targets.
//
// On-flash layout (D device blocks, B = the allowed bad blocks, M = "HiFFS
// Version" map-table blocks (0 means 2), N = B + M, I image blocks, U = I - N):
//   - boot area, device blocks 0..7: logical blocks 0..7 skip the socket's
//     bad blocks; blocks from "BootCode SizeBlock" up are not programmed;
//   - user area: logical block b (8 <= b < U) on device block b, or, when b
//     is bad, on its replacement, taken from D - 1 downwards past bad blocks;
//   - reserved area D - N .. D - 1: the map-table blocks (the first M good
//     blocks from D - N up) and the replacement blocks; map entry i tells
//     what device block D - N + i is (HiffsMap.h);
//   - each map-table block (logical U + copy) holds a copy of the map in
//     ceil(N / 120) sectors, one per page from page 0, dwSequence = page +
//     copy x sectors; the later pages are blank (0xFF). A map page's spare
//     bytes 0..15 carry the HiFFS ECC (HiffsEcc.h); on a 16-bit device the
//     bytes of every pair are exchanged when the host has no spare-area
//     answer (SpareAreaGet (8) = 0).
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgr_ADI_HiFFS : public BadBlockMgr {
public:
    BBMgr_ADI_HiFFS(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                    ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                    ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                    ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_ADI_HiFFS>(params); }

    static constexpr ulong kBootAreaBlocks = 8;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_UserAreaBlocks + m_MapTableNumBlocks; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    ulong NumWordsProgPerPageGet(ulong blk, ulong page) override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    ~BBMgr_ADI_HiFFS() override;
    // Builds the block maps and the replacements; true when a socket failed
    // and the host does not go on.
    virtual bool BMPBufferGenerate();
    void BootLoaderBlockMapGenerate();

    // Reorders len bytes in place: width 2 exchanges the bytes of every
    // pair, width 4 reverses every group of four; other widths do nothing.
    void SwapEndianBuff(uchar* buf, ulong len, ulong width);

    ulong MapEntry(int s, ulong i) const { return m_Bmp_p[s][i]; }
    ulong BootMap(int s, ulong i) const { return m_BootMap_p[s][i]; }
    ulong MapBlock(int s, ulong i) const { return m_MapBlk_p[s][i]; }
    ulong MapAreaStart() const { return m_MapAreaStart; }
    ulong MapTableBlocks() const { return m_MapTableNumBlocks; }
    ulong SectorsPerCopy() const;

    ulong m_MapAreaStart = 0;
    ulong m_ReservedAreaSize = 0;
    ulong m_UserAreaBlocks = 0;
    ulong m_PageBytes = 0;
    ulong m_BmpEntries = 0;

private:
    HostArray<uint32_t> m_Bmp_p[MAX_SOCKET_NUM];
    HostBuffer m_BlankPage_p;
    HostBuffer m_PageBuf_p[MAX_SOCKET_NUM];
    HostArray<uint32_t> m_BootMap_p[MAX_SOCKET_NUM];
    HostArray<uint32_t> m_MapBlk_p[MAX_SOCKET_NUM];

public:
    ulong m_BootAreaBlocks = 0;
    ulong m_BootCodeSizeBlock = 0;
    ulong m_MapTableNumBlocks = 0;
};
