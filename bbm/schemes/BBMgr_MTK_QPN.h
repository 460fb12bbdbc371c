// BBMgr_MTK_QPN ("MTK QPN/RV3/DM7 Style", 0xB2): the MediaTek QPN layout of
// code partitions behind header blocks and an FDM 4 or FDM 5 file system
// (layout in BBMgr_MTK_QPN.cpp, the family's pieces in MtkFamily.h); and
// its form V306, BBMgr_MTK_QPN_V306 ("MTK QPN/RV3/DM7 Style V306", 0xB9).
#pragma once

#include "BBMgr_Qualcomm.h"
#include "HostBuffer.h"
#include "MtkFamily.h"
#include "MtkSpareEcc.h"
#include "PartitionLayout.h"

#include <vector>

class BBMgr_MTK_QPN : public BBMgr_Qualcomm {
public:
    static constexpr int kPartitions = 16;
    static constexpr ulong kFdm5 = 0x500;

    BBMgr_MTK_QPN(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                  ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a, ulong b, ulong c, ulong d, ulong e,
                  ulong markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_MTK_QPN>(p); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    // V306: the base's, then the FDM 5 remapping records erased (0xFF).
    void NewDevicesNotify() override;
    ~BBMgr_MTK_QPN() override;

    // The layout modes of "Feature set" (its two low bits).
    enum Mode : ulong { kModeNone = 0, kModeExtended = 1, kModeFota = 2, kModePlain = 3 };
    Mode LayoutMode() const { return static_cast<Mode>(m_Feature & 3u); }
    unsigned FailedMask() const { return m_failedMask; }
    // V306, mode 1: the U-image standing before the B-image (mtk::kNoIndex: none).
    ulong UImageIndex() const { return m_uImageIdx; }

    // What V306 changes: no debug line at all; a commit after each code
    // partition's marks; the U-image before a B-image (attribute bit 7 on
    // the last code partition) with their fields in the descriptor and list
    // pages; the rotated FDM 5 placement of attribute bit 6 (and its block
    // map in mode 1); the remapping records erased when new devices come;
    // the extended header built per page request in one work buffer.
    struct Style {
        const char* file;  // the scheme's file name in error reports
        bool v306;
    };

protected:
    BBMgr_MTK_QPN(const Style& style, ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                  ulong main_words, ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a, ulong b, ulong c,
                  ulong d, ulong e, ulong markOffset);

private:
    bool Quiet() const { return m_style.v306; }
    const char* File() const { return m_style.file; }
    // V306, mode 1: the U- and B-image checks after the marks.
    void CheckUpdateImages();
    // V306: the partitions' first entries rotated by one (attribute bit 6).
    void Rotate(int s, ulong k);
    // Socket s's generated fields of the extended header written into hdr.
    void FillExHeader(int s, uint8_t* hdr) const;
    // The B-image: the last code partition with attribute bit 7 (V306).
    bool LastIsBImage() const;
    void CheckGeometry();
    void ReadSettings();
    void ReadFileSystem();
    void ReadPartitions();
    void ReadMapTable();
    void AllocateBuffers();
    void PlanProgramRange();
    bool FailSocket(int s, const char* text);
    // The first packed partition of mode 2 (m_num_code_partitions: none).
    ulong FirstPacked() const;
    // True when the host stops for a socket failed here.
    bool FMD4MapBlocks();
    // FDM 5: the block table, the region walk of the disks, the placement.
    void ReadBlockTable();
    void MakeFSData();
    bool FMD5MapBlocks();
    bool MapCodeByTable(int s, const ulong* bad, ulong n, bool* stop);
    bool MapRegions(int s, const ulong* bad, ulong n, bool* stop);
    ulong GetBlkDataInFile(ulong e) const { return m_blockTable[e]; }
    // Mode 1: the extended header as the image holds it, and each socket's.
    void GetExtBlkData(uint8_t* out);
    void MakeExHeaderPage();
    ulong ExHeaderXor(int s) const;
    // The extended header of socket s: the per-socket copy, or (V306) the
    // work buffer filled for s now; page (when not null) gives the bytes of
    // the header that lie in page `page`.
    const uint8_t* ExHeaderFor(int s, const mtk::DevicePage* pg, ulong page);
    // The map the pages carry: block-table indexes in FDM 5.
    const partition::BlockMaps& PageMap() const { return m_FmdVersion == kFdm5 ? m_dwBlockIdx : m_dwBlockMap; }
    // Places socket s's code blocks; the device block of the last one (64
    // bits: it may lie past the device), or false when the socket failed.
    bool MapCode(int s, const ulong* bad, ulong n, uint64_t* last, bool* stop);
    void FinishSpare(mtk::DevicePage& pg, bool fsFlag, ulong value) const;
    mtk::PartitionTable Table() const;

    enum class PageKind {
        kImage, kBootHeader, kListPage, kFotaHeader, kSpacePage, kBlockMap, kPattern, kExHeader, kMappingTable
    };
    PageKind Classify(ulong blk, ulong page, ulong* which) const;

    ulong m_dwPartitionStartBlock[kPartitions] = {};
    ulong m_dwPartitionSize[kPartitions] = {};
    ulong m_dwPartitionAttribute[kPartitions] = {};
    ulong m_dwPartitionMaxblocks[kPartitions] = {};
    ulong m_EccVersion = 0;
    ulong m_FmdVersion = 0;
    ulong m_Feature = 0;
    ulong m_num_code_partitions = 0;
    ulong m_num_fs_partitions = 0;
    ulong m_MapTableOffset = 0;
    partition::BlockMaps m_dwBlockMap;
    HostArray<uchar> m_PageBuf[MAX_SOCKET_NUM];
    HostArray<uchar> m_pattern_data;
    ulong m_FS_Start_L = 0;
    ulong m_FS_Start_P = 0;
    ulong m_FS_PhysBlocks = 0;
    ulong m_region_num = 0;
    ulong m_logical_blk_num = 0;
    ulong m_HeaderBlocks = 0;
    HostArray<ulong> m_BadBlksInRegion[MAX_SOCKET_NUM];
    bool m_bFSExist = false;
    ulong m_ex_header0 = 0, m_ex_header1 = 0, m_ex_addr = 0;
    partition::BlockMaps m_dwBlockIdx;
    HostArray<uchar> m_ExHeaderData[MAX_SOCKET_NUM];
    HostArray<uchar> m_dwReMapIndex[MAX_SOCKET_NUM];
    HostArray<ulong> m_logical_remap_blk;  // per region: map block's image block, table size

    bool m_x16 = false;
    mtkecc::SpareCode m_spare;
    HostArray<ulong> m_placement;  // the map table's placement values
    unsigned m_failedMask = 0;     // sockets failed here: nothing is written on them

    // FDM 5: the image's block table and its regions, read once and checked.
    HostArray<ulong> m_blockTable;
    struct Region {
        ulong first;        // image block of its first header block
        ulong disk;         // disk index
        mtk::Fdm5Region h;  // header fields
        ulong listAt;       // its first list entry in m_regionLists
    };
    std::vector<Region> m_regions;
    std::vector<ulong> m_regionLists;
    ulong m_remapCount[MAX_SOCKET_NUM] = {};
    HostArray<ulong> m_remapRegion[MAX_SOCKET_NUM];  // each record's region (past 255 too)
    uint8_t m_exImage[mtk::kExHeaderBytes] = {};  // the extended header as the image holds it
    Style m_style;
    ulong m_uImageIdx = mtk::kNoIndex;
};

class BBMgr_MTK_QPN_V306 : public BBMgr_MTK_QPN {
public:
    BBMgr_MTK_QPN_V306(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                       ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a, ulong b, ulong c, ulong d,
                       ulong e, ulong markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_MTK_QPN_V306>(p); }
};
