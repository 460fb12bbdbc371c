// BBMgrGORVANA ("GORVANA", 0xDA): a compact 0x817E table in the device's
// last two blocks, a reserve of 20 blocks per 1024 below them, and the
// Linux-MTD 512-byte Hamming code in the spare area.
//
// On-flash layout (D device blocks, R = 20 x (D / 1024)):
//   blocks 0 .. D - R - 3     image blocks in place; a bad block at or below
//                             the reserve's first block lies on its replacement
//   blocks D - R - 2 .. D - 3 the reserve: replacements from its top down; its
//                             first block is never handed out
//   blocks D - 2, D - 1       the table and its copy: page 0 the table page,
//                             the other pages their image blocks' (never moved)
// Table page: 81 7E; the replacements handed out plus the bad reserve blocks
// passed over (u16 little-endian); from 4, per listed block below D - 2 in
// list order, (block, replacement) as u16 little-endian (replacement 0 for a
// reserve block); an 0xFF slot for each listed table block; 0xFF to the main
// area's end. Spare: 0xFF but for the inverted line and column parity of main
// bytes 0 .. 511 at 6 .. 8. The same bytes on a 16-bit bus (no swap).
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"
#include "ReservedArea.h"

class BBMgrGORVANA : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrGORVANA>(params); }

    static constexpr uint16_t kMark = 0x817E;
    static constexpr ulong kHeaderBytes = 4;
    static constexpr ulong kSlotBytes = 4;
    static constexpr ulong kEccAt = 6;  // in the spare area
    static constexpr ulong kSpareWritten = 64;

    struct BadBlkInfo {
        uint16_t wMagic = kMark;
        uint16_t dwBadBlkCnt = 0;
    };

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgrGORVANA() override;

    const BadBlkInfo& Info(int s) const { return m_stBadBlkInfo[s]; }
    const uchar* TablePage(int s) const { return m_bbt_page_p[s].get(); }
    const partition::BlockMaps& Maps() const { return m_maps; }
    ulong RbaStart() const { return m_usRBAStart; }
    ulong TableSlots() const { return m_mainarea_sz_bytes < kHeaderBytes ? 0 : (m_mainarea_sz_bytes - kHeaderBytes) / kSlotBytes; }
    // The code of 512 main bytes: three bytes.
    static void Calculate_ECC(const uchar* data, uchar* ecc);

protected:
    void MapBlocks();
    void BMPBufferGenerate();

    ulong m_usRBAStart = 0;
    ulong m_usRBABlkCnt = 0;
    ulong m_usUBAStart = 0;
    HostBuffer m_bbt_page_p[MAX_SOCKET_NUM];
    BadBlkInfo m_stBadBlkInfo[MAX_SOCKET_NUM];
    partition::BlockMaps m_maps;  // dwBlockMap: m_dev_blocks entries per socket
    ulong m_usBBTBlk = 0;
    ulong m_usBBTDupBlk = 0;
};
