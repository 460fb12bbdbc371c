// BBMgr_MTK ("MTK File Trans format", 0x63): the MediaTek file-transfer
// layout of up to 16 partitions (layout in BBMgr_MTK.cpp, the family's
// pieces in MtkFamily.h, the spare code in MtkSpareEcc.h); and its form for
// flash manager 4.5, BBMgr_MTK_FDM45 ("MTK NAND FDM 4.5", 0x9D).
#pragma once

#include "BBMgr_Qualcomm.h"
#include "HostBuffer.h"
#include "MtkFamily.h"
#include "MtkSpareEcc.h"
#include "PartitionLayout.h"

class BBMgr_MTK : public BBMgr_Qualcomm {
public:
    static constexpr int kPartitions = 16;

    BBMgr_MTK(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
              ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a, ulong b, ulong c, ulong d, ulong e,
              ulong markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_MTK>(p); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_MTK() override;

    // What the FDM 4.5 form changes: its settings, its debug lines, the
    // packed placement with the FOTA super block, the "RESB" marker and the
    // spare-code choice.
    struct Style {
        const char* file;      // the scheme's file name in error reports
        const char* name;      // its name in the constructor's and destructor's lines
        const char* flagName;  // the partition flag setting's suffix
        bool fdm45;
    };

    bool IsPartitionUsed(int i) const { return m_PartStart[i] != partition::kUnused; }
    // The spare code of a generated page (in device byte order).
    void SetSpareAreaValues(const uchar* main, uchar* spare, bool fsFlag, int value) const;

    // Read-only views for tests and diagnostics.
    ulong FsStart() const { return m_FS_Start; }
    ulong CodePartitions() const { return m_Codepart_num; }
    bool FsExists() const { return m_bFSExist; }
    unsigned FailedMask() const { return m_failedMask; }

protected:
    BBMgr_MTK(const Style& style, ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
              ulong main_words, ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a, ulong b, ulong c,
              ulong d, ulong e, ulong markOffset);

private:
    bool Quiet() const { return m_style.fdm45; }
    bool Packed() const { return m_style.fdm45 && (m_FeatureSet & 1u) == 0; }
    // Packed placement: a (first partition from index 2 that is no code
    // partition) and m (first in [2, a) with a room).
    void PackedRange(ulong* a, ulong* m) const;
    bool MapPacked(int s, const ulong* bad, ulong n, uint64_t* last, bool* stop);
    void CheckPacked();
    mtk::PartitionTable FotaTable() const;
    void CheckGeometry();
    void ReadPartitions();
    void ChooseFileSystem();
    void CheckFileSystemArea();
    void ReadPlacementTable();
    void AllocateBuffers();
    void PlanProgramRange();
    // The block after the last used code partition (0 without one).
    ulong CodeEnd() const;
    // True when the host stops for a socket failed here.
    bool MapBlocks();
    bool FailSocket(int s, const char* text);

    enum class PageKind { kImage, kBootHeader, kPartitionTable, kBlockMap, kPattern, kFotaHeader, kSpacePage, kListPage };
    PageKind Classify(ulong blk, ulong page, ulong* which) const;
    void MakeBootHeader(int s, mtk::DevicePage& pg) const;
    void MakePartitionTable(int s, mtk::DevicePage& pg) const;
    void MakeBlockMap(int s, int k, ulong page, mtk::DevicePage& pg) const;

    ulong m_PartStart[kPartitions] = {};
    ulong m_PartSize[kPartitions] = {};
    ulong m_PartCodeFlag[kPartitions] = {};
    ulong m_PartMFlag[kPartitions] = {};  // FDM 4.5: "MRFlag"
    ulong m_PartMaxBlocks[kPartitions] = {};  // FDM 4.5 only
    ulong m_Version = 0, m_FeatureSet = 0;    // FDM 4.5 only
    partition::BlockMaps m_BlockMap;
    HostArray<uchar> m_PageBuf[MAX_SOCKET_NUM];
    ulong m_Codepart_num = 0;
    ulong m_FS_Start = 0;
    ulong m_region_num = 0;
    ulong m_logical_blk_num = 0;
    HostArray<ulong> m_BadBlksInRegion[MAX_SOCKET_NUM];
    bool m_bFSExist = false;

    bool m_x16 = false;
    mtkecc::SpareCode m_spare;
    HostArray<ulong> m_placement;  // the image's placement values
    unsigned m_failedMask = 0;     // sockets failed for their bad blocks: nothing is written on them
    Style m_style;
    ulong m_attr[kPartitions] = {};  // FDM 4.5: the list markers as the family's attribute bits
};

class BBMgr_MTK_FDM45 : public BBMgr_MTK {
public:
    BBMgr_MTK_FDM45(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                    ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a, ulong b, ulong c, ulong d, ulong e,
                    ulong markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_MTK_FDM45>(p); }
};
