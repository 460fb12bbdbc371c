// BBMgr_MBBS_MPF_BCH4 ("Multi bad block scheme multi partition style",
// 0xF9): boot partitions in block groups, skip partitions, and a two-bit
// bad-block table with BCH-4 ECC in the last two logical blocks.
//
// On-flash layout (2048-byte main area, spare S >= 61 bytes):
//   - partitions 0..B ("ALG_MBBS: BBS 0 partition" = B) are group-mapped:
//     in groups of G blocks ("MBBS BCH4: Blocks Group for U-Boot") every
//     good block keeps its place, bad blocks are left out;
//   - partitions B+1..15 skip bad blocks inside the partition;
//   - logical blocks dev-1 ("Bbt0") and dev-2 ("1tbB", the mirror) go to the
//     first two good blocks from "BB-Table location" downwards; only page 0
//     is written: the table page below, every other page stays erased.
// Table page, logical layout: bytes 0..2047 two bits per device block (block
// b in byte b/4, bits 2(b%4) and 2(b%4)+1; 11 good, 00 bad, bits past the
// last block 1); 2048 + 8k: BCH-4 ECC of main bytes 512k..512k+511; 2104:
// the magic; 2108: the version; the rest 0xFF in a new table, else as read.
// Device layout: per sector k the 512 data bytes then their 8 ECC bytes at
// 520k, then the logical spare bytes from 32 on at 2080; on a 16-bit bus the
// bytes of every word are exchanged against the logical page.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "BbTable.h"
#include "HostBuffer.h"
#include "PageLayout.h"
#include "PartitionLayout.h"

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    using BBMgr_Qualcomm::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MBBS_MPF_BCH4>(params); }

    static constexpr int kPartitions = 16;
    static constexpr ulong kMain = 2048;
    static constexpr ulong kMagicOffset = 2104;
    static constexpr ulong kVersionOffset = 2108;
    static constexpr ulong kSpareEccOffset = 2048;
    static constexpr ulong kPhysSpareOffset = 2080;
    static constexpr ulong kSectors = 4;
    static constexpr ulong kSector = 512;
    static constexpr ulong kEcc = 8;
    // Each sector's ECC follows its data on the device; the logical page
    // keeps the four ECC fields at the spare area's start.
    static constexpr layout::SectorLayout kLayout{kSector, kEcc, 0, kEcc, true};
    static_assert(kLayout.DeviceData(kSectors) == kPhysSpareOffset);
    // BCH-4 of one 512-byte sector into its 8 ECC bytes.
    static void Bch4Sector(const uint8_t* data, uint8_t* ecc);
    // The table page: two bits per device block from byte 0 (00 bad,
    // everything else good), "Bbt0" / "1tbB" and the version in the spare
    // area, the first two good blocks from "BB-Table location" down.
    static constexpr bbt::Descriptor kTable{
        {"Bbt0", "1tbB"}, 4, kMagicOffset, kVersionOffset, 0, 2, 3, 0,
        {bbt::Reading::kBad, bbt::Reading::kGood, bbt::Reading::kGood, bbt::Reading::kGood},
        bbt::Direction::kDown, 2, kLayout, &Bch4Sector};

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return 1; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int index, ushort** pages) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_BBTReservedBlocks); }
    int BB_GetBadBlockInfo(uchar* table) override;
    ~BBMgr_MBBS_MPF_BCH4() override;

    bool IsPartitionUsed(int i) const { return i >= 0 && i < kPartitions && m_parts[i].start != partition::kUnused; }
    const partition::PartitionSpec& Partition(int i) const { return m_parts[i]; }
    const partition::BlockMaps& Maps() const { return m_maps; }
    uchar TableFound() const { return m_BBTExist; }
    const uchar* LogicPage(int s) const { return m_pLogicPage[s]; }

    // Device layout <-> logical layout of one page (see the file's top).
    void ConvertLogicPageToPhysicalPage(uchar* phys, const uchar* logic);
    void ConvertPhysicalPageToLogicPage(uchar* logic, const uchar* phys);

protected:
    void MapBlocks();
    void MapBlocks_Branch1(int s, int first, int last, const ulong* bad, ulong n);
    void MapBlocks_Branch2(int s, int first, const ulong* bad, ulong n);
    void MapBlocks_BBT(int s, ulong candidates, const ulong* bad, ulong n);
    void CreateBBT();
    // Logs the line and fails socket s (operation 6, flag 1).
    void FailSocket(int s, const char* text);
    bool IsBad(int s, ulong blk) const { return blk < m_dev_blocks && m_pBadBlockFlag[s][blk] != 0; }

    partition::PartitionSpec m_parts[kPartitions]{};
    ulong m_BBSPartition = 0;
    uchar* m_pBadBlockFlag[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    uchar* m_pGoodBlockRequired = nullptr;
    ulong m_BBTLocation = m_dev_blocks - 1;
    ulong m_BBTReservedBlocks = 4;
    ulong m_BlocksGroup = 3;
    ulong m_BBTInitVersion = 0;
    bool m_ResetBBTVersion = false;
    uchar* m_pLogicPage[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    uchar* m_pPhysicalPage[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    uchar m_BBTExist = 0;
    ulong m_PartGap[kPartitions]{};
    partition::BlockMaps m_maps;
    // The owners of the host buffers the pointers above designate.
    HostBuffer m_badBlockFlagBuf[MAX_SOCKET_NUM], m_logicPageBuf[MAX_SOCKET_NUM], m_physicalPageBuf[MAX_SOCKET_NUM];
    HostBuffer m_goodBlockRequiredBuf;
    unsigned m_failedMask = 0;   // sockets failed by the checks and the mapping
    bool m_hostStopped = false;  // a failure call answered 0
};
