// BBMgr_MTK_YLT ("YLT NAND Training", 0x94): replacement from a reserve at
// the device's end, with a bit mask and a list of the replaced blocks.
//
// On-flash layout (per socket; T = "Bad Block Table Size", M = "Bit Mask
// Table Size"; the image has as many blocks as the device):
//   - blocks 0 .. dev - T - 3: the image at its own block numbers; a bad
//     block is replaced by the next free good block of the reserve, which
//     starts at dev - T - 2;
//   - the reserve's blocks are never programmed, except the two table
//     blocks: the last good block of the device (logical dev - 1) and the
//     next good block below it (logical dev - 2), both holding the same
//     pages: the image's pages of that logical block, with on page 0 bytes
//     12-13 the next free reserve block (little-endian), on page 3 the bit
//     mask (M bytes from the page start, bit b % 8 of byte b / 8 cleared for
//     each replaced block b), and from page 4 on the table (T bytes, main
//     bytes / 2 per page: the replaced blocks in list order as little-endian
//     16-bit numbers, 0xFF after them);
//   - those generated pages carry, on pages with more than 512 main words,
//     two 11-bit line parities per 256-byte chunk of the first 2048 main
//     bytes at spare offsets 8, 12, 24, .. 60.
// Fields and codes are in the device's byte order (on a 16-bit device the
// bytes of each word exchanged against the bus order).
#pragma once

#include <vector>

#include "BadBlockMgr.h"

class BBMgr_MTK_YLT : public BadBlockMgr {
public:
    BBMgr_MTK_YLT(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                  ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                  ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                  ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MTK_YLT>(params); }
    ~BBMgr_MTK_YLT() override;

    static constexpr ulong kNextReplAt = 12;  // page 0
    static constexpr ulong kBitMaskPage = 3;
    static constexpr ulong kFirstTablePage = 4;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks; }
    ulong NumBlocksReadGet() override { return m_dev_blocks; }
    ulong NumWordsProgPerPageGet(ulong blk, ulong page) override;
    ulong NumWordsReadPerPageGet(ulong blk, ulong page) override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    // Replacements, masks and tables of every socket; true when the host
    // refused to go on with a socket failed here.
    virtual bool CalculateReplacementBlks();

    // ---- For tests -----------------------------------------------------------
    ulong ReserveStart() const { return m_dwRBAStart; }
    ulong TableBlock(int s, int entry) const { return m_dwTableBlk[s][entry]; }
    ulong NextReplacement(int s) const { return m_dwNextRepl[s]; }
    ulong TablePages() const;

private:
    // The page of socket s: the template in device order with the content,
    // its codes, and back in bus order.
    void BuildPage(int s, const uchar* image, ulong page);
    void UpdateECCLargeBlk(uchar* page, uchar* spare);
    void FailSocket(int s, const char* text, bool& stop);

    uchar m_ucBusWidth;
    ulong m_dwRBAStart = 0;
    ulong m_dwRBABlocks = 0;
    ulong m_dwUBAStart = 0;
    ulong m_dwUBABlocks = 0;
    ulong m_usBitMaskSize = 0;
    ulong m_usBBTSize = 0;
    ulong m_dwPageBytes = 0;
    ulong m_dwNextRepl[MAX_SOCKET_NUM] = {};
    ulong m_dwTableBlk[MAX_SOCKET_NUM][2] = {};
    std::vector<uchar> m_pBBT[MAX_SOCKET_NUM], m_pBitMask[MAX_SOCKET_NUM], m_pPageBuf[MAX_SOCKET_NUM];
    const char* m_unlockedAreaName = "Unlocked area: Start block";  // kept, never read
    const char* m_bbtSizeName = "Bad Block Table Size";
    const char* m_bitMaskSizeName = "Bit Mask Table Size";
};
