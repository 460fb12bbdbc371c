// BBMgr_Skip_Partition_Table ("Skip in Partitions with Table", 0xB7): the
// image in pairs of good blocks, and each socket's own block numbers patched
// into the first eight blocks of the table partition.
//
// On-flash layout, with N device blocks, T "SPWT:Table Partition Start
// Block" (64), L "SPWT:Table Partition Block Number" (3776), D "SPWT:Data
// Partition Start Block" (112) and F "SPWT:Free Block Numer" (208):
//   - image blocks 0 .. T-1 are mapped in pairs from device block 0 but
//     never programmed (out of the program range);
//   - image blocks T .. N-F-1 go, two at a time, to the next pair of
//     consecutive device blocks from T with neither block bad;
//   - the last F blocks are the free area: its pairs are mapped on after
//     the table partition's walk, never programmed, and listed in the
//     table;
//   - the pages of image blocks T .. T+7 are the image pages with these
//     entries (each the low 16 bits of a device block, low byte first, then
//     two zero bytes), idx = ((block - T) / 2) x (pages / 2) + page / 2:
//       even page  12 + 4m   the device block of image block 64 + 2m, m < 24
//                  1208 + 4m the device block of image block D + 16 idx + 2m, m < 8
//                  1804      the device block of this pair's first block
//                  3284      good blocks (N - T - bad pair blocks)
//                  3288      bad pair blocks (2 per pair with a bad block, from T)
//                  idx 235:  2256 the free pairs mapped, 2260 + 4m their
//                            device blocks (image block N - F + 2m)
//       odd page   16 + 4m   as 1208 + 4m of the even page, m < 8
//     pages with idx >= 236 are plain image pages. Each touched 512-byte
//     sector k (0, 2, 3 and 6 of an even page, every sector of the idx 235
//     page, 0 of an odd page) gets the BCH-8 code (bch::EncodeM13T8Swapped515)
//     of its data and bytes 0 .. 2 of its 16-byte spare chunk at main + 16k,
//     stored in chunk bytes 3 .. 15.
// The layout needs 4096 main bytes, 16 spare bytes per sector, 128 pages per
// block, and settings that keep every entry inside the device: T and F
// even, F <= 512 and <= N - T, D + 3776 <= N and T + L <= N - F.
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_Partition_Table>(params); }

    static constexpr ulong kTableBlocks = 8;
    static constexpr ulong kGroups = 236;         // entry groups the table blocks carry
    static constexpr ulong kFreeListIdx = 235;    // the page that lists the free area
    static constexpr ulong kFirstPairsFrom = 64;  // image block of the first-block entries
    static constexpr ulong kPagesPerBlock = 128;
    static constexpr ulong kMinMainBytes = 4096;
    static constexpr ulong kChunkBytes = 16;      // spare bytes per 512-byte sector
    static constexpr ulong kMaxFreeBlocks = 512;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    // min(m_img_blocks, N - F): the free area is never programmed.
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_Partition_Table() override;

    ulong GoodBlockCount(int s) const { return m_GoodBlockCount[s]; }
    ulong BadPairBlocks(int s) const { return m_BadPairBlocks[s]; }
    ulong FreePairCount(int s) const { return m_FreePairCount[s]; }
    const partition::BlockMaps& Maps() const { return m_maps; }

private:
    void CheckGeometry();
    void CheckSettings();
    void MapBlocks();
    void CountBadPairs(int s);
    // Entry idx of the table blocks, patched into socket s's copy of a page.
    void Patch(int s, uint8_t* page, ulong blk, ulong pg, ulong idx) const;

    partition::BlockMaps m_maps;
    HostArray<uint8_t> m_pPageBuf[MAX_SOCKET_NUM];
    ulong m_dwDevPartitionSt[2] = {0, 64};
    ulong m_dwDevPartitionLen[2] = {0, 3776};
    ulong m_DataStartBlock = 112;
    ulong m_FreeBlockNum = 208;
    ulong m_GoodBlockCount[MAX_SOCKET_NUM] = {};
    ulong m_BadPairBlocks[MAX_SOCKET_NUM] = {};
    ulong m_FreePairCount[MAX_SOCKET_NUM] = {};
};
