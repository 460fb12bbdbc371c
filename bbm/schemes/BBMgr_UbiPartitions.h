// The UBI partition schemes: BBMgr_TESSIROUBI ("TESSIRO UBI Style", 0xFA)
// and BBMgr_UBIFSMPF ("UBIFS Multiple Partition Style", 0x11A), and what
// they share (UbiPartitionScheme).
//
// The image carries its own partition table. Image block 0 is the header
// block, never programmed (0x11A programs it only for a clipped partition):
//   image offset 4    u32 little-endian: partitions listed (only tested for 0)
//   image offset 512  15 records {LStart, LSize, PStart, PSize}, u32
//                     little-endian each (on a 16-bit bus the 240 bytes are
//                     pair-swapped first)
//   image offset 752  15 bytes: 1 = the partition is a UBI volume (as stored)
// The list ends at the first record with LSize 0. Partition i's data is
// image blocks LStart + 1 .. LStart + LSize; on every socket they go, in
// order, to the good blocks of device blocks PStart .. PStart + PSize - 1.
//
// A UBI volume's remaining good blocks become erased UBI blocks: each holds,
// in page 0 only, a UBI erase-counter header page. They have image block
// numbers of their own after the image's data (1 + the sum of LSize on),
// PSize - LSize per UBI volume in partition order; the k-th added block of a
// volume goes to the good block after its data and k - 1 added blocks, or
// nowhere when that lies at or past PStart + PSize.
//
// Where the header page comes from is the schemes' difference:
//   0xFA builds it (the 64-byte UBI EC header: magic "UBI#", version 1,
//   erase counter 0, VID header at 2048, data at 4096, the image sequence
//   number of the volume's first data block, the UBI CRC-32 of bytes 0..59;
//   every aligned 4-byte group reversed in the page; the rest of the main
//   area 0xFF; per 512-byte sector i the BCH-4 (GF(2^14)) parity of the
//   sector and nine 0xFF bytes at spare 16i + 9 .. 16i + 15; the page
//   pair-swapped last on a 16-bit bus), and writes it into page 0 of every
//   erased block inside the volume's data as well (nothing into its other
//   pages);
//   0x11A takes the whole page i + 1 of the header block as partition i's
//   header page, leaves erased data blocks alone, and when a volume's added
//   blocks run past the image's block count it puts that volume's header
//   page on the device's last block (image block 0's map entry) on every
//   socket without listed bad blocks.
#pragma once

#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"

class UbiPartitionScheme : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    using BBMgr_Qualcomm::BlockNumTranslate;

    static constexpr int kPartitions = 15;
    static constexpr ulong kCountOffset = 4;
    static constexpr ulong kRecordsOffset = 512;
    static constexpr ulong kRecordBytes = 16;
    static constexpr ulong kFlagsOffset = 752;
    static constexpr ulong kSeqOffset = 24;  // in the first page of a volume's first data block
    static constexpr int kBlankPage = kPartitions;  // m_pHeaderPage entry of the all-0xFF page
    static constexpr ulong kHeaderBlocks = 1;

    struct Record {
        ulong LStart = 0, LSize = 0, PStart = 0, PSize = 0;
    };
    struct BlankRange {
        ulong start = 0, end = 0;  // added image blocks start .. end - 1
    };

    // The error sites and texts of one scheme.
    struct Variant {
        const char* cls;   // the class name of the debug lines
        const char* file;  // the source file name errors carry
        errs::Site noPartitions, headerRule, alloc, assertStart, assertEnd, assertDevice;
        const char* endAssertText;
        bool endMayReachImage;  // the added blocks may end at the image's block count
        bool logFlags;          // "Part[%d] : 0x%X " per flag byte
        bool logTranslation;    // a debug line per socket for the last ten blocks
        const char* loadedText;
    };

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_img_blocks; }
    ulong NumBlocksReadGet() override { return m_img_blocks; }
    bool BadBlocksReadNotify() override;
    ~UbiPartitionScheme() override;

    // ---- What the tests look at ---------------------------------------------
    ulong NumPartitions() const { return m_num_partitions; }
    ulong TotalImageBlocks() const { return m_tot_img_blks; }
    ulong RealImageBlocks() const { return m_tot_real_img_blks; }
    const Record& Partition(int i) const { return m_parts[i]; }
    const BlankRange& Blank(int i) const { return m_Blank_info[i]; }
    bool IsUbi(int i) const { return IsUBIFS[i] == 1; }
    const uchar* HeaderPage(int i) const { return m_pHeaderPage[i].get(); }
    const partition::BlockMaps& Maps() const { return m_maps; }

protected:
    virtual const Variant& V() const = 0;
    // Fills partition i's header page (m_page_sz_bytes) for a UBI volume.
    virtual void LoadHeaderPage(int i, uchar* page) = 0;
    // The end of partition i's added range from start + PSize - LSize
    // (0x11A clips it).
    virtual uint64_t BlankEnd(int /*i*/, uint64_t end) { return end; }
    // After the maps are built (0x11A's clipped block).
    virtual void AfterMapBlocks() {}

    // The records in use: those before the first with LSize 0.
    int ListedRecords() const { return m_listed; }
    bool InData(int i, ulong blk) const {
        const Record& r = m_parts[i];
        return blk >= r.LStart + 1 && blk - (r.LStart + 1) < r.LSize;
    }
    bool InBlank(int i, ulong blk) const { return blk >= m_Blank_info[i].start && blk < m_Blank_info[i].end; }
    // The UBI volume whose data (or added range) holds blk, or -1.
    int UbiDataHolding(ulong blk) const;
    int UbiBlankHolding(ulong blk) const;
    bool PageErased(const uchar* page) const;
    // Page 0 of an added block: partition i's header page on every socket
    // whose map has a device block for blk, nothing on the others.
    void HeaderToSockets(int i, ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4]);
    // What every page answer ends with: nothing for a socket this scheme
    // failed, nor for one without a device block for blk.
    void Guard(ulong blk, DATA_MODE_E& mode, uchar* ptrs[4]) const;
    // The image bytes of offset .. offset + size - 1 (refused past the image).
    void ReadImage(uint64_t offset, uchar* dst, ulong size, bool swapPairs) const;

    void ReadHeader();
    void CheckHeader() const;
    void PlanRanges();
    void MapBlocks();

    partition::BlockMaps m_maps;                 // m_dwBlockMap: m_img_blocks entries per socket
    HostBuffer m_pHeaderPage[kPartitions + 1];   // the header pages, and the all-0xFF page
    Record m_parts[kPartitions]{};
    BlankRange m_Blank_info[kPartitions]{};
    ulong m_num_partitions = 0;
    ulong m_tot_img_blks = 0;
    ulong m_tot_real_img_blks = 0;
    uchar IsUBIFS[kPartitions]{};
    int m_listed = 0;
    unsigned m_failedMask = 0;  // sockets the mapping failed: they get nothing more
};

class BBMgr_TESSIROUBI : public UbiPartitionScheme {
public:
    using UbiPartitionScheme::UbiPartitionScheme;
    using UbiPartitionScheme::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_TESSIROUBI>(params); }

    static constexpr ulong kVidHeaderOffset = 2048;
    static constexpr ulong kDataOffset = 4096;

    void Initialize() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_TESSIROUBI() override;

    // The spare area of a page (main area as built): 0xFF, and per 512-byte
    // sector i its parity at spare 16i + 9.
    void CalculateSpareData(uchar* page) const;
    // The 64 header bytes as the page carries them, from the four sequence
    // bytes as the image carries them.
    static void BuildEcHeader(const uchar seq[4], uchar out[64]);

    ulong BlankDataCheck() const { return blankdatacheck; }
    ulong CurrentBlockNum() const { return currentblocknum; }

protected:
    const Variant& V() const override;
    void LoadHeaderPage(int i, uchar* page) override;

    ulong blankdatacheck = 0;
    ulong currentblocknum = 0;
};

class BBMgr_UBIFSMPF : public UbiPartitionScheme {
public:
    using UbiPartitionScheme::UbiPartitionScheme;
    using UbiPartitionScheme::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_UBIFSMPF>(params); }

    void Initialize() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_UBIFSMPF() override;

    bool BlankClipped() const { return m_BlankClipped; }

protected:
    const Variant& V() const override;
    void LoadHeaderPage(int i, uchar* page) override;
    uint64_t BlankEnd(int i, uint64_t end) override;
    void AfterMapBlocks() override;

    bool m_BlankClipped = false;
};
