// BBMgrRBA4BCM ("BCM Rererved Style", 0xC1): a proportional reserve with a
// bad-block table pair below it, BCH over GF(2^13) in the spare area.
//
// On-flash layout (D device blocks, R = 32 x (D / 1024) reserve blocks):
//   blocks 0 .. D - R - 1   image blocks in place; a bad block at or below the
//                           table block lies on its replacement
//   table block T           D - R - 32 (D - R - 16 with pages above 2048
//                           main bytes): page 0 of the first good block from
//                           T up holds the table, its other pages image block
//                           T's pages
//   block D - R - 1         the duplicate: page 0 of the first good block from
//                           there down, the other pages its image block's
//   blocks D - R .. D - 1   the reserve: replacements from the last block
//                           down; block D - R is never handed out
// Table page (words big-endian): 0 magic 0x8192A5A7; 4 the replacements
// handed out plus the bad reserve blocks passed over; 8 the next candidate;
// from 12 the pairs (block, replacement) of the listed blocks below T, then a
// zero entry for every other listed block; zeros to the main area's end.
// Spare per 512-byte sector s: 0xFF, the BCH-4 parity of the sector and
// nine 0xFF bytes (52 bits right-aligned in 7 bytes) at 16s + 9. The same
// bytes on a 16-bit bus (no swap).
//
// A socket whose bad blocks leave a table copy or a replacement without a
// sound block fails; a bad block above T (the window between the tables,
// the reserve) and a window block that holds a moved table copy get no
// image data on that socket.
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"
#include "ReservedArea.h"

class BBMgrRBA4BCM : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrRBA4BCM>(params); }

    static constexpr ulong kMagic = 0x8192A5A7u;
    static constexpr rba::TableFormat kFormat{kMagic, rba::Words::kBig};

    struct BadBlkInfo {
        ulong dwMagic = kMagic;
        ulong dwBadBlkCnt = 0;
        ulong dwReDirectBlkIdx = 0;
    };

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_usUBABlkCnt + 2; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgrRBA4BCM() override;

    const BadBlkInfo& Info(int s) const { return m_stBadBlkInfo[s]; }
    const uchar* TablePage(int s) const { return m_bbt_page_p[s].get(); }
    const partition::BlockMaps& Maps() const { return m_maps; }
    ulong RbaStart() const { return m_usRBAStart; }
    ulong BbtBlock() const { return m_usBBTBlk; }
    ulong BbtDupBlock() const { return m_usBBTDupBlk; }
    ulong TableEntries() const { return rba::StreamEntries(m_mainarea_sz_bytes); }
    // The spare area of a page whose main area is built: 0xFF and the codes.
    void SetSpareAreaValues(uchar* page) const;

protected:
    void MapBlocks();
    void PlaceTables(int s, int label);
    void BMPBufferGenerate();
    void TableAreaShort(int s, int label, ulong block);

    ulong m_usRBAStart = 0;
    ulong m_usRBABlkCnt = 0;
    ulong m_usUBAStart = 0;
    ulong m_usUBABlkCnt = 0;
    HostBuffer m_bbt_page_p[MAX_SOCKET_NUM];
    BadBlkInfo m_stBadBlkInfo[MAX_SOCKET_NUM];
    partition::BlockMaps m_maps;  // dwBlockMap: m_dev_blocks entries per socket
    ulong m_usBBTBlk = 0;
    ulong m_usBBTDupBlk = 0;
};
