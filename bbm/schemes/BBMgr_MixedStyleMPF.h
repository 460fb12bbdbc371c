// BBMgr_MixedStyleMPF ("Mixed style Multiple Partition", 0x9C): up to 16
// partitions ("QMP Partition n ..."), each placed in its own style:
//   0 block for block: image block b on device block b - data start +
//     start on every socket; a socket that lists that block bad does not
//     get its pages;
//   1 bad blocks skipped forwards from the partition's start;
//   2 bad blocks skipped backwards from the partition's end (the data are
//     the partition's last `length` blocks), and the partition carries the
//     bad-block table;
//   3 block for block as style 0, and the partition carries the table.
// Every translation is computed from the sockets' lists on each call.
//
// On-flash table (the first m_BBTablepagesPerBlock pages of every block of
// a style-2 or style-3 partition, per socket from its own bad blocks): the
// page, seen in the device's byte order (16-bit devices: the bytes of each
// word exchanged against the image), is a run of 528-byte chunks, chunk i
// at 528i: 512 data bytes, then 16 spare bytes. Table page p, chunk i holds
// blocks G = 4p x main-area bytes + 2048i on: block G + 4t + k in bits 2k,
// 2k + 1 of data byte t (11 good, 00 the socket's listed bad blocks; blocks
// past the device 11). Chunk 0's spare bytes 2..5 (page 514..517) hold
// "Bbt0" when the page's device block is the device's last block, else
// "1tbB"; chunk 1's spare byte 0 (page 1040) holds 0x01; spare bytes
// 6..15 of every chunk hold its Reed-Solomon parity over the 512 data
// bytes (rs::codes::kGf10Table512). Every other byte is the image's.
//
// During programming and verifying (host operations 3 and 10), image block
// 0 and the last image block of a table partition (m_BBMapBlock) trade
// places, in translation and page data alike: the devices end up the same,
// the table block is programmed first.
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    BBMgr_MixedStyleMPF(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                        ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                        ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                        ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MixedStyleMPF>(params); }

    static constexpr int kPartitions = 16;
    static constexpr int kNoPartition = kPartitions;
    static constexpr ulong kUnset = 0xFFFFFFFFu;
    enum Style : ulong { kPlaced = 0, kSkip = 1, kMapSkip = 2, kMapPlaced = 3 };

    // The table page's chunks.
    static constexpr ulong kChunkBytes = 528;
    static constexpr ulong kChunkData = 512;
    static constexpr ulong kChunkBlocks = 4 * kChunkData;
    static constexpr ulong kPatternAt = 514;  // chunk 0's spare bytes 2..5
    static constexpr ulong kPatternBytes = 4;
    static constexpr ulong kChunkFlagAt = kChunkBytes + kChunkData;  // chunk 1's spare byte 0
    static constexpr ulong kParityAt = kChunkData + 6;                // in the chunk
    static constexpr ulong kParityBytes = 10;
    static constexpr const char kLastBlockPattern[] = "Bbt0";
    static constexpr const char kPattern[] = "1tbB";

    // The parity of a chunk's 512 data bytes into its ten parity bytes.
    static void ChunkParity(const uint8_t* data, uint8_t* parity);
    // Builds table page tablePage into page (pageBytes, in the device's
    // byte order) for a socket's `count` listed bad blocks: the pattern, the
    // chunks and their parity; other bytes are left as they are.
    static void BuildTablePage(uint8_t* page, uint32_t pageBytes, uint32_t mainBytes, uint32_t tablePage,
                               uint32_t devBlocks, bool lastBlock, const BadBlkTable* list, uint32_t count);
    // Checks table page tablePage (device byte order): the pattern of chunk
    // 0 and the parity of every chunk that holds device blocks. On success
    // calls mark(ctx, block) for each block it holds bad (below devBlocks)
    // and returns 0; otherwise 1 for a wrong pattern, 2 for a wrong parity.
    static int DecodeTablePage(const uint8_t* page, uint32_t pageBytes, uint32_t mainBytes, uint32_t tablePage,
                               uint32_t devBlocks, void (*mark)(void* ctx, uint32_t blk), void* ctx);

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, ushort** pages) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }
    int BB_GetBadBlockInfo(uchar* dst) override;
    ~BBMgr_MixedStyleMPF() override;
    // Backward skip from areaEnd: for each socket, device block d moved down
    // by the socket's bad blocks from d up to areaEnd; error 40 for an
    // active socket that runs below block 0.
    virtual void Skip_Rev(ulong d, ulong phys[4], ulong areaEnd);

    // The first used partition that holds image block b (kNoPartition when none).
    int FindPartition(ulong b) const;
    bool IsPartitionUsed(int n) const {
        return n >= 0 && n < kPartitions && m_PartStart[n] != kUnset && m_PartLength[n] != 0 &&
               m_PartLength[n] != kUnset;
    }
    ulong PartStart(int n) const { return m_PartStart[n]; }
    ulong PartEnd(int n) const { return m_PartEnd[n]; }
    ulong PartLength(int n) const { return m_PartLength[n]; }
    ulong PartDataStart(int n) const { return m_PartDataStart[n]; }
    ulong PartStyle(int n) const { return m_PartStyle[n]; }
    ulong PartMaxBB(int n) const { return m_PartMaxBB[n]; }
    bool PartNoPadding(int n) const { return m_PartNoPadding[n]; }
    int32_t BBMapBlock() const { return m_BBMapBlock; }
    ulong TablePagesPerBlock() const { return m_BBTablepagesPerBlock; }
    int TablePageFound(int s) const { return m_TablePageFound[s]; }

private:
    // The partition d = b - data start + start of image block b lies in.
    ulong DeviceBlock(int c, ulong b) const { return b - m_PartDataStart[c] + m_PartStart[c]; }
    // True when image block 0 and m_BBMapBlock trade places now.
    bool Swapping();
    // The first used partition of style 2 or 3 (kNoPartition when none).
    int FirstMapPartition() const;
    // Unused blocks of a partition's span (0 when its data fill it or more).
    ulong SpareBlocks(int n) const;
    void ReadPartitions();

    ulong m_PartDataStart[kPartitions]{};
    ulong m_PartStart[kPartitions]{};
    ulong m_PartEnd[kPartitions]{};
    ulong m_PartLength[kPartitions]{};
    ulong m_PartStyle[kPartitions]{};
    ulong m_PartMaxBB[kPartitions]{};
    bool m_PartNoPadding[kPartitions]{};
    uchar* m_pTablePageBuf[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    ulong m_BBTablepages = 0;
    ulong m_BBTablepagesPerBlock = 1;
    int m_TablePageFound[MAX_SOCKET_NUM] = {-1, -1, -1, -1};
    uchar* m_BadBlockInfo_p = nullptr;
    // Per socket and table page index: decoded without error from a copy.
    uchar* m_pPageDecoded = nullptr;
    ulong m_BBMarkLocation = 0;
    ushort m_bbmarkmask = 0xFF00;
    int32_t m_BBMapBlock = -1;
    uchar* m_pSwapPageBuf = nullptr;
    // The owners of the host buffers above.
    HostBuffer m_tablePageOwner[MAX_SOCKET_NUM];
    HostBuffer m_badBlockInfoOwner;
    HostBuffer m_pageDecodedOwner;
    HostBuffer m_swapPageOwner;
};
