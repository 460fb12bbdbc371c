// BBMgrRBAVKT14 ("RBAVKT14", 0x115): a bad-block table in device block 0
// beside a reserved area, in 528-byte chunks with a Reed-Solomon code.
//
// On-flash layout:
//   block 0              the table (image block 959): page 0 holds the table
//                        stream, pages 1 .. last blank chunks
//   blocks 1 .. 959      user blocks: image block b on device block b + 1, or
//                        on that block's replacement when it is bad
//   blocks 960 .. last   the reserved area (RBA): the replacements, handed
//                        out from the last block downwards
// Table stream (every word little-endian): 0 magic 0x8192A5A6 (A6 A5 92 81);
// 4 the listed bad blocks below the RBA plus the bad RBA blocks passed
// over; 8 the next replacement candidate; from 12, 8 bytes per listed block:
// (block, replacement) for those below the RBA in list order, then a zero
// entry for each listed RBA block. A generated page is main bytes / 512
// chunks of 528 bytes: chunk c holds stream bytes 512c .. 512c + 511 (zero
// past the stream, zero in a blank chunk), then six 0xFF bytes and the
// Reed-Solomon (GF(2^10), roots alpha^1 .. alpha^8) parity of the chunk's
// first 518 bytes as five 16-bit words, low byte first. The same bytes on a
// 16-bit bus (no swap).
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"
#include "ReservedArea.h"

class BBMgrRBAVKT14 : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrRBAVKT14>(params); }

    static constexpr ulong kMagic = 0x8192A5A6u;
    static constexpr rba::TableFormat kFormat{kMagic, rba::Words::kLittle};
    static constexpr ulong kUserStart = 1;
    static constexpr ulong kBbtBlock = 959;
    static constexpr ulong kRbaStart = 960;
    static constexpr ulong kChunkData = 512;
    static constexpr ulong kChunkSpare = 16;
    static constexpr ulong kChunk = kChunkData + kChunkSpare;
    static constexpr ulong kParityAt = 6;  // in the chunk's spare part

    struct BadBlkInfo {
        ulong dwMagic = kMagic;
        ulong dwBadBlkCnt = 0;
        ulong dwReDirectBlkIdx = 0;
    };

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_usUBABlkCnt + 1; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgrRBAVKT14() override;

    const BadBlkInfo& Info(int s) const { return m_stBadBlkInfo[s]; }
    const uchar* TablePage(int s) const { return m_bbt_page_p[s].get(); }
    const uchar* BlankPage() const { return m_PBankpage.get(); }
    const partition::BlockMaps& Maps() const { return m_maps; }
    // The chunks of a page, and the stream entries they hold.
    ulong Chunks() const {
        const ulong wanted = (m_mainarea_sz_bytes + kChunkData - 1) / kChunkData, fit = m_page_sz_bytes / kChunk;
        return wanted < fit ? wanted : fit;
    }
    ulong TableEntries() const { return rba::StreamEntries(Chunks() * kChunkData); }
    // The parity of one chunk (its first 518 bytes) into its spare bytes 6 .. 15.
    static void Calculate_ECC(uchar* chunk);

protected:
    void MapBlocks();
    void BMPBufferGenerate();
    // A page of blank chunks: data zero, spare 0xFF, each with its code.
    void BlankChunks(uchar* page) const;

    ulong m_usRBAStart = 0;
    ulong m_usRBABlkCnt = 0;
    ulong m_usUBAStart = 0;
    ulong m_usUBABlkCnt = 0;
    HostBuffer m_bbt_page_p[MAX_SOCKET_NUM];
    HostBuffer m_PBankpage;
    BadBlkInfo m_stBadBlkInfo[MAX_SOCKET_NUM];
    partition::BlockMaps m_maps;  // dwBlockMap: m_dev_blocks entries per socket
    ulong m_usBBTBlk = 0;
};
