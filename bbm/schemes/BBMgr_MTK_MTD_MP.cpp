// BBMgr_MTK_MTD_MP ("MTK_MTD_MP", 0xD5): up to 32 partitions, each given as
// main-area byte offsets, "Partition %d Physical Start" and "Partition %d
// Data Size" (optional; a partition without a start is not used), in
// blocks of the main area only. In the image the partitions' data lie back
// to back in partition order (the data of an unused partition still count);
// on the device, partition i's data go to the good blocks whose ordinal,
// counted from device block 0, begins at its nominal start, so every bad
// block below moves them. Translated on each call; no maps.
//
// Refused: two used partitions whose nominal spans overlap.
#include <cstdio>

#include "BBMgr_OwnLayouts.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_MTK_MTD_MP";

using Site = BadBlockMgr::ErrorSite;
constexpr Site kErrOverlap{errs::kSetting, 88};
constexpr Site kErrNoPartition{errs::kOutOfRange, 131};
constexpr Site kErrOverRange{errs::kOutOfRange, 142};

}  // namespace

BBMgr_MTK_MTD_MP::BBMgr_MTK_MTD_MP(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                   ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                                   ulong die_area_start, ulong die_image_start, ulong die_area_end,
                                   ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bb_mark_offset) {
    dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
}

BBMgr_MTK_MTD_MP::~BBMgr_MTK_MTD_MP() { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

BadBlockMgr::ulong BBMgr_MTK_MTD_MP::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    const ulong blockBytes = m_mainarea_sz_bytes * m_pages_per_blk;
    char name[64];
    char text[kEvtLogLineMax + 1];
    for (int i = 0; i < kParts; ++i) {
        m_PartDataStart[i] = 0;
        m_PartPhyStart[i] = partition::kUnused;
        ulong v = 0;
        partition::FormatOptionName(name, sizeof name, "Partition ", i, " Physical Start");
        if (m_prog_api_p->SFValueGet(name, &v) && blockBytes != 0) m_PartPhyStart[i] = v / blockBytes;
        m_PartDataBlocks[i] = 0;
        partition::FormatOptionName(name, sizeof name, "Partition ", i, " Data Size");
        if (m_prog_api_p->SFValueGet(name, &v) && blockBytes != 0) m_PartDataBlocks[i] = v / blockBytes;
        if (i > 0) m_PartDataStart[i] = m_PartDataStart[i - 1] + m_PartDataBlocks[i - 1];
        if (!IsPartitionUsed(static_cast<ulong>(i))) continue;
        std::snprintf(text, sizeof text, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n", i,
                      static_cast<int>(m_PartPhyStart[i]), static_cast<int>(m_PartDataStart[i]),
                      static_cast<int>(m_PartDataBlocks[i]));
        MgrLogMsg(text, 0);
    }
    // Two spans on one nominal block would send two image blocks there.
    for (int i = 0; i < kParts; ++i)
        for (int j = i + 1; j < kParts; ++j) {
            if (!IsPartitionUsed(i) || !IsPartitionUsed(j) || m_PartDataBlocks[i] == 0 || m_PartDataBlocks[j] == 0)
                continue;
            const uint64_t ai = m_PartPhyStart[i], bi = ai + m_PartDataBlocks[i];
            const uint64_t aj = m_PartPhyStart[j], bj = aj + m_PartDataBlocks[j];
            if (ai < bj && aj < bi) Raise(kErrOverlap, kFile, "Partition overlap.");
        }
    for (ulong k = 0; k < NumBlocksProgGet(); ++k)
        if (m_prog_api_p->SocketStateGet(kRangeProgram, k) && PartitionOf(k) < 0)
            m_prog_api_p->BlockRangeSet(kRangeProgram, k, kBlockOut);
    m_prog_api_p->BlockRangeCommit();
    PostLine("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    PostLine("Please note FW >= 5.35.00 required!!!!\n");
}

int BBMgr_MTK_MTD_MP::PartitionOf(ulong blk) const {
    for (int j = 0; j < kParts; ++j)
        if (IsPartitionUsed(static_cast<ulong>(j)) && blk >= m_PartDataStart[j] &&
            uint64_t{blk} < uint64_t{m_PartDataStart[j]} + m_PartDataBlocks[j])
            return j;
    return -1;
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logBlk;
    const int j = PartitionOf(logBlk);
    if (j < 0) {
        dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(logBlk));
        Raise(kErrNoPartition, kFile, nullptr);
    }
    const ulong ordinal = m_PartPhyStart[j] + (logBlk - m_PartDataStart[j]);
    BadBlockMgr::BlockNumTranslate_Skip(ordinal, phys, 0);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // In 64 bits: a walk past 32 bits must not wrap back onto the device.
        if (SkipTranslateOne(s, ordinal, 0) < m_dev_blocks) continue;
        dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                  static_cast<int>(logBlk), s, static_cast<int>(phys[s]), static_cast<int>(m_dev_blocks));
        Raise(kErrOverRange, kFile, nullptr);
    }
}
