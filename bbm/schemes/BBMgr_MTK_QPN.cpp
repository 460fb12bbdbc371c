// BBMgr_MTK_QPN ("MTK QPN/RV3/DM7 Style", 0xB2): a MediaTek QPN image for
// FDM 4 in layout modes 2 (FOTA super block) and 3 (plain), and for FDM 5
// ("FMD Version" 0x500) in those and in mode 1 (extended header).
//
// Image: H header blocks (H = partition 0's start; never programmed), the
// code partitions ("MTK Partition %d Start/Size/Attribute/Max Blks", %d
// from 0; all below "Max Partitions" in use), then from "FielSystem Start
// Block" (m_FS_Start_L) the file system's L logical blocks and one pattern
// block per region. The map table lies at image byte "Map Table Offset"
// (spare bytes counted): u32 L, then L placement values; the page-sized
// stretch of the image in front of it is the pattern pages' content. All
// values little-endian in the device's byte order.
//
// On-flash layout, per socket (B(b) = the device block of image block b):
//   - code: mode 3, image block H + i on the i-th good block from block 0;
//     mode 2 the same up to the first partition from index 2 with max
//     blocks, then each partition packed on good blocks from B(start of
//     the one before) + its max blocks (B(its last block) + 1 without);
//   - file system: 256-block regions from "FielSystem Start Physical
//     Block", placed as MtkFamily.h describes;
//   - generated pages, each finished with the spare code (variant B, or
//     the 256-byte form with "ECC Version" 2):
//       image block H, page 0: boot header, value u = B(H + u) while H + u
//         lies below partition 1;
//       mode 3: the last page of partition 1's first block: partition list
//         of partitions 1..10 (count C - 1);
//       mode 2: partition 1's first block: page 0 the FOTA header text (no
//         spare code), page 1 the partition descriptors of partitions
//         2..15 with the U-image's, page 2 the partition list of
//         partitions 2..11 (count C - 2);
//       block maps of partitions with attribute bit 0, from index 2 (mode
//         3) or 3 (mode 2), n = main bytes / 4 entries a page;
//       page 0 of each pattern block: the pattern content with bad blocks
//         in the region + 12 at main 64 and 320, the file-system flag and
//         that value in the spare.
//   Every other page is the image's.
//
// FDM 5 instead: the image's block table (at main-data offset "Map Table
// Offset": u32 count, then device blocks) places the code partitions after
// partition 0 (skipped as in mode 3): from the entry behind partition 0's
// last block, bad entries passed over, a packed partition from its room's
// entry, five entries left out in front of a partition 3 that follows
// partition 2 without a gap. The pages carry block-table indexes (the boot
// header keeps device blocks). The file system is one disk (modes 2, 3:
// "FielSystem Start Block", as many blocks as the table counts) or every
// partition from the first with attribute bit 2 (mode 1), each a run of
// regions (MtkFamily.h): a bad data block takes the next reserve entry of
// its group, and the map block's mapping-table pages get each replacement
// (u16 reserve entry / GroupNum at 2 x data block, the group's next at the
// table's end - 16 + 2 x group), the file-system flag in the spare.
//
// Mode 1: the FOTA super block is partition 2's first block (descriptors
// from partition 3, the list from 2 with partition 2's value 0), block maps
// from partition 4 (attribute bit 5: from page 1), and the 128-byte
// extended header at "Ex-Header Addr" of the two "Ex-Header Block" blocks
// carries partition 1's blocks; its XOR goes into the boot header.
#include "BBMgr_MTK_QPN.h"

#include <cstdio>
#include <cstring>

#include "ImageRecords.h"
#include "MtkV310Image.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_MTK_QPN";

using ErrorSite = BadBlockMgr::ErrorSite;
using ulong = BadBlockMgr::ulong;
constexpr ErrorSite kErrExAddr{errs::kSetting, 236};
constexpr ErrorSite kErrExBlock{errs::kSetting, 238};
constexpr ErrorSite kErrTable{errs::kSetting, 240};
constexpr ErrorSite kErrRegion{errs::kSetting, 244};
constexpr ErrorSite kErrUImage{errs::kSetting, 330};
constexpr ErrorSite kErrBImage{errs::kSetting, 326};
constexpr ErrorSite kErrNoPartitions{errs::kSetting, 262};
constexpr ErrorSite kErrTooManyPartitions{errs::kSetting, 264};
constexpr ErrorSite kErrPartitionAddress{errs::kSetting, 281};
constexpr ErrorSite kErrUnused{errs::kSetting, 284};
constexpr ErrorSite kErrMaxBlocks{errs::kSetting, 296};
constexpr ErrorSite kErrFsArea{errs::kSetting, 247};
constexpr ErrorSite kErrPlacement{errs::kSetting, 252};
constexpr ErrorSite kErrMemory{errs::kSetting, 310};
constexpr ErrorSite kErrGeometry{errs::kDriver, 225};

constexpr const char kTextFsArea[] = "File system area exceeds device size.";

void RegionStartLine(ulong r, ulong dev) { dbgprintf("region_start[%d] = %d\n", static_cast<int>(r), static_cast<int>(dev)); }
void BadLine(int s, ulong r, ulong count) {
    dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", s, static_cast<int>(r), static_cast<int>(count));
}
void CapacityLine(ulong r, ulong c) { dbgprintf("logical_blk_Offset[%d] = %d\n", static_cast<int>(r), static_cast<int>(c)); }
void PatternLine(mtk::PatternKind kind, ulong r, ulong img, ulong dev) {
    const int a = static_cast<int>(r), b = static_cast<int>(img), c = static_cast<int>(dev);
    switch (kind) {
        case mtk::PatternKind::kReached: dbgprintf("Make Pattern blk for region%d : %d ==> %d\n", a, b, c); break;
        case mtk::PatternKind::kPassed: dbgprintf("No DATA Make Pattern blk for region%d : %d ==> %d\n", a, b, c); break;
        case mtk::PatternKind::kLast: dbgprintf("LAST Make Pattern blk for region%d : %d ==> %d\n", a, b, c); break;
    }
}
constexpr mtk::RegionLines kLines{&RegionStartLine, &BadLine, &CapacityLine, &PatternLine};
constexpr mtk::RegionLines kQuietLines{nullptr, nullptr, nullptr, nullptr};

constexpr BBMgr_MTK_QPN::Style kStyleB2{kFile, false};
constexpr BBMgr_MTK_QPN::Style kStyleV306{"..\\BBMgr_MTK_QPN_V306", true};

}  // namespace

BBMgr_MTK_QPN::BBMgr_MTK_QPN(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                             ulong main_words, ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a,
                             ulong b, ulong c, ulong d, ulong e, ulong markOffset)
    : BBMgr_MTK_QPN(kStyleB2, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                    dev_width, a, b, c, d, e, markOffset) {}

BBMgr_MTK_QPN::BBMgr_MTK_QPN(const Style& style, ulong dev_blocks, ulong img_blocks, ulong pages_per_blk,
                             ulong blk_bad_max, ulong main_words, ulong spare_words, FlashProgAPI* api,
                             uchar dev_width, ulong a, ulong b, ulong c, ulong d, ulong e, ulong markOffset)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, dev_width, a,
                     b, c, d, e, markOffset),
      m_spare(mtkecc::Variant::kB, main_words, spare_words, dev_width / 8u),
      m_style(style) {
    if (!Quiet()) dbgprintf("BBMgr_MTK_QPN: ctor\n");
}

BBMgr_MTK_QPN_V306::BBMgr_MTK_QPN_V306(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                       ulong main_words, ulong spare_words, FlashProgAPI* api, uchar dev_width,
                                       ulong a, ulong b, ulong c, ulong d, ulong e, ulong markOffset)
    : BBMgr_MTK_QPN(kStyleV306, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                    dev_width, a, b, c, d, e, markOffset) {}

BBMgr_MTK_QPN::~BBMgr_MTK_QPN() {
    if (!Quiet()) dbgprintf("BBMgr_MTK_QPN: dtor\n");
    m_dwBlockMap.Free(m_prog_api_p);
}

mtk::PartitionTable BBMgr_MTK_QPN::Table() const {
    return {m_dwPartitionStartBlock, m_dwPartitionSize, m_dwPartitionAttribute, m_dwPartitionMaxblocks,
            m_num_code_partitions};
}

// ---- Initialize -------------------------------------------------------------------

void BBMgr_MTK_QPN::Initialize() {
    BadBlockMgr::Initialize();
    if (!Quiet()) dbgprintf("BBMgr_MTK_QPN: Initialize\n");
    m_uImageIdx = mtk::kNoIndex;
    m_x16 = m_bus_width == 16;
    CheckGeometry();
    ReadSettings();
    if (m_FmdVersion == kFdm5) ReadBlockTable();
    ReadFileSystem();
    ReadPartitions();
    AllocateBuffers();
    if (m_bFSExist && m_FmdVersion != kFdm5 && LayoutMode() != kModeExtended) ReadMapTable();
    PlanProgramRange();
    if (LayoutMode() == kModeExtended) {
        if (m_style.v306) {
            // One work buffer: each socket's header is built in it when a page needs it.
            m_ExHeaderData[0].Allocate(m_prog_api_p, mtk::kExHeaderBytes, 0xFF, kErrMemory, File(), kNoHostMemoryText);
            CheckUpdateImages();
        } else {
            for (auto& h : m_ExHeaderData)
                h.Allocate(m_prog_api_p, mtk::kExHeaderBytes, 0, kErrMemory, File(), kNoHostMemoryText);
            for (ulong k = 0; k + 1 < m_num_code_partitions; ++k)
                if ((m_dwPartitionAttribute[k] & mtk::kAttrUImage) != 0)
                    Raise(kErrUImage, File(), "U-Image is not the last code image");
        }
        GetExtBlkData(m_exImage);
    }
    if (!Quiet()) dbgprintf("end of BBMgr_MTK_QPN: Initialize\n");
}

bool BBMgr_MTK_QPN::LastIsBImage() const {
    const ulong C = m_num_code_partitions;
    return m_style.v306 && C > 0 && (m_dwPartitionAttribute[C - 1] & mtk::kAttrBImage) != 0;
}

// A B-image only as the last code partition; a U-image before the last one
// only with a B-image there (the later of two such partitions counts).
void BBMgr_MTK_QPN::CheckUpdateImages() {
    for (ulong i = 0; i + 1 < m_num_code_partitions; ++i) {
        const ulong a = m_dwPartitionAttribute[i];
        if ((a & mtk::kAttrBImage) != 0) Raise(kErrBImage, File(), "B-Image is not the last code image");
        if ((a & mtk::kAttrUImage) == 0) continue;
        if (!LastIsBImage()) Raise(kErrUImage, File(), "U-Image is not the last code image");
        m_uImageIdx = i;
    }
}

void BBMgr_MTK_QPN::CheckGeometry() {
    if ((m_bus_width != 8 && m_bus_width != 16) || !m_spare.Fits() || m_mainarea_sz_bytes < 512)
        Raise(kErrGeometry, File(), "Page size is not supported.\n");
}

void BBMgr_MTK_QPN::ReadSettings() {
    FlashProgAPI& api = *m_prog_api_p;
    m_FmdVersion = m_EccVersion = m_Feature = m_MapTableOffset = 0;
    api.SFValueGet("FMD Version", &m_FmdVersion);
    api.SFValueGet("ECC Version", &m_EccVersion);
    api.SFValueGet("Feature set", &m_Feature);
    api.SFValueGet("Map Table Offset", &m_MapTableOffset);
    if (!Quiet()) dbgprintf("m_Feature = 0x%4X\n", static_cast<unsigned>(m_Feature));
    if (!Quiet()) dbgprintf("FMD Version = 0x%4X\n", static_cast<unsigned>(m_FmdVersion));
    m_ex_header0 = m_ex_header1 = m_ex_addr = 0;
    if (LayoutMode() == kModeExtended) {
        ulong block = 0;
        api.SFValueGet("Ex-Header Block", &block);
        api.SFValueGet("Ex-Header Addr", &m_ex_addr);
        m_ex_header0 = block & 0xFFFFu;
        m_ex_header1 = block >> 16;
        if (!Quiet()) dbgprintf("m_ex_header0 = 0x%4X\n", static_cast<unsigned>(m_ex_header0));
        if (!Quiet()) dbgprintf("m_ex_header1 = 0x%4X\n", static_cast<unsigned>(m_ex_header1));
        if (!Quiet()) dbgprintf("m_ex_addr = 0x%4X\n", static_cast<unsigned>(m_ex_addr));
        // The 128 bytes must lie in the blocks' main data, and the blocks in the image.
        if (uint64_t{m_ex_addr} + mtk::kExHeaderBytes > uint64_t{m_pages_per_blk} * m_mainarea_sz_bytes)
            Raise(kErrExAddr, File(), "Ex-Header Addr exceeds the block.");
        if (m_ex_header0 >= m_img_blocks || m_ex_header1 >= m_img_blocks)
            Raise(kErrExBlock, File(), "Ex-Header Block exceeds the image.");
    }
    m_spare = mtkecc::SpareCode(mtkecc::Variant::kB, m_mainarea_sz_words, m_spare_sz_words, m_dev_word_size,
                                m_FmdVersion == kFdm5);
}

void BBMgr_MTK_QPN::ReadFileSystem() {
    FlashProgAPI& api = *m_prog_api_p;
    m_logical_blk_num = m_region_num = m_FS_Start_P = m_FS_PhysBlocks = 0;
    m_bFSExist = false;
    m_FS_Start_L = m_dev_blocks;
    // Mode 1 takes its file system from the partitions.
    if (LayoutMode() == kModeExtended) return;
    m_FS_Start_L = 0;
    api.SFValueGet("FielSystem Start Block", &m_FS_Start_L);
    m_bFSExist = m_FS_Start_L != partition::kUnused;
    if (!m_bFSExist) {
        m_FS_Start_L = m_dev_blocks;
        return;
    }
    if (m_FmdVersion == kFdm5) {
        // One disk of as many image blocks as the block table counts.
        m_logical_blk_num = m_blockTable.size();
        api.SFValueGet("FielSystem Start Physical Block", &m_FS_Start_P);
        api.SFValueGet("FileSystem Physical number of Blocks", &m_FS_PhysBlocks);
        m_region_num = m_FS_PhysBlocks / mtk::kRegionBlocks;
        return;
    }
    // The count, then the area: regions inside the device, room for the
    // logical blocks, pattern blocks inside what is programmed, the table
    // and the pattern content inside the image.
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    const uint64_t imageBytes = uint64_t{m_img_blocks} * blockBytes;
    if (m_MapTableOffset < m_page_sz_bytes || uint64_t{m_MapTableOffset} + 4 > imageBytes)
        Raise(kErrFsArea, File(), kTextFsArea);
    uint8_t count[4];
    imgrec::ImageReader reader(*this, api, File(), imageBytes, m_page_sz_bytes, m_mainarea_sz_bytes);
    reader.SetBadRequest({kErrFsArea, kTextFsArea});
    reader.SetShortRead({kErrFsArea, kTextFsArea});
    reader.Read(m_MapTableOffset, count, 4, {false, m_x16, false});
    m_logical_blk_num = hw::load_le32(count);
    api.SFValueGet("FielSystem Start Physical Block", &m_FS_Start_P);
    api.SFValueGet("FileSystem Physical number of Blocks", &m_FS_PhysBlocks);
    m_region_num = m_FS_PhysBlocks / mtk::kRegionBlocks;
    const uint64_t L = m_logical_blk_num, R = m_region_num;
    const bool fits = uint64_t{m_MapTableOffset} + 4 + 4 * L <= imageBytes &&
                      uint64_t{m_FS_Start_L} + L + R <= NumBlocksProgGet() &&
                      uint64_t{m_FS_Start_P} + mtk::kRegionBlocks * R <= m_dev_blocks && L <= mtk::kRegionSlots * R;
    if (!fits) Raise(kErrFsArea, File(), kTextFsArea);
}

void BBMgr_MTK_QPN::ReadPartitions() {
    FlashProgAPI& api = *m_prog_api_p;
    ulong n = 0;
    api.SFValueGet("Max Partitions", &n);
    if (n == 0) Raise(kErrNoPartitions, File(), "Image Error: Number of Partitions set to 0.");
    if (n > kPartitions) Raise(kErrTooManyPartitions, File(), "Image Error: Number of Partitions exceeds 16.");
    m_num_code_partitions = n;
    bool fsFound = false;
    static const char* const kSuffix[4] = {" Start", " Size", " Attribute", " Max Blks"};
    ulong* const dst[4] = {m_dwPartitionStartBlock, m_dwPartitionSize, m_dwPartitionAttribute,
                           m_dwPartitionMaxblocks};
    for (ulong i = 0; i < n; ++i) {
        for (int f = 0; f < 4; ++f) {
            char name[48];
            partition::FormatOptionName(name, sizeof name, "MTK Partition ", static_cast<int>(i), kSuffix[f]);
            dst[f][i] = 0;
            api.SFValueGet(name, &dst[f][i]);
        }
        // Every partition below the count is a code partition and a map
        // index: in use and inside the device, size included.
        const ulong start = m_dwPartitionStartBlock[i];
        // Mode 1: the first partition with attribute bit 2 opens the file system.
        if (LayoutMode() == kModeExtended && !fsFound && (m_dwPartitionAttribute[i] & mtk::kAttrFileSystem) != 0) {
            fsFound = true;
            m_num_code_partitions = i;
        }
        if (start == partition::kUnused) {
            char text[64];
            std::snprintf(text, sizeof text, "Partition %d is not used.", static_cast<int>(i));
            Raise(kErrUnused, File(), text);
        }
        if (start >= m_dev_blocks || uint64_t{start} + m_dwPartitionSize[i] > m_dev_blocks)
            Raise(kErrPartitionAddress, File(), "Partition Address exceeds device size.");
        if (!Quiet()) dbgprintf("m_dwPartitionMaxblocks[%d] = %4X, MFlash = %X\n", static_cast<int>(i),
                  static_cast<unsigned>(m_dwPartitionMaxblocks[i]), static_cast<unsigned>(m_dwPartitionAttribute[i] & 1u));
    }
    m_HeaderBlocks = m_dwPartitionStartBlock[0];
    if (fsFound) {
        m_bFSExist = true;
        m_FS_Start_L = m_dwPartitionStartBlock[m_num_code_partitions];
    }
    m_num_fs_partitions = n - m_num_code_partitions;
    if (!Quiet()) dbgprintf("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n", static_cast<int>(n),
              static_cast<int>(m_num_code_partitions), static_cast<int>(m_num_fs_partitions));
    // A packed partition (and the one its room is counted from) must hold
    // its blocks in its room.
    if (LayoutMode() != kModeFota && LayoutMode() != kModeExtended) return;
    const ulong m = FirstPacked();
    for (ulong i = m < m_num_code_partitions ? m - 1 : m; i < m_num_code_partitions; ++i) {
        const ulong max = m_dwPartitionMaxblocks[i];
        if (max == 0 || max >= m_dwPartitionSize[i]) continue;
        char text[64];
        std::snprintf(text, sizeof text, "Partition %d max blocks below its size.", static_cast<int>(i));
        Raise(kErrMaxBlocks, File(), text);
    }
}

BadBlockMgr::ulong BBMgr_MTK_QPN::FirstPacked() const {
    for (ulong i = LayoutMode() == kModeExtended ? 4 : 2; i < m_num_code_partitions; ++i)
        if (m_dwPartitionMaxblocks[i] != 0) return i;
    return m_num_code_partitions;
}

void BBMgr_MTK_QPN::AllocateBuffers() {
    m_dwBlockMap.Allocate(*this, m_dev_blocks, kErrMemory, File(), kNoHostMemoryText);
    if (m_FmdVersion == kFdm5) m_dwBlockIdx.Allocate(*this, m_dev_blocks, kErrMemory, File(), kNoHostMemoryText);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_PageBuf[s].Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrMemory, File(), kNoHostMemoryText);
        if (m_bFSExist && m_FmdVersion == kFdm5) {
            m_dwReMapIndex[s].Allocate(m_prog_api_p, mtk::kRemapRecordBytes * m_blk_bad_max, 0xFF, kErrMemory, File(),
                                       kNoHostMemoryText);
            m_remapRegion[s].Allocate(m_prog_api_p, m_blk_bad_max, 0xFF, kErrMemory, File(), kNoHostMemoryText);
        } else if (m_bFSExist && LayoutMode() != kModeExtended)
            m_BadBlksInRegion[s].Allocate(m_prog_api_p, m_region_num, 0, kErrMemory, File(), kNoHostMemoryText);
    }
}

// The pattern content (the page in front of the table, as the image holds
// it) and the placement values behind the count.
void BBMgr_MTK_QPN::ReadMapTable() {
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    imgrec::ImageReader reader(*this, *m_prog_api_p, File(), uint64_t{m_img_blocks} * blockBytes, m_page_sz_bytes,
                               m_mainarea_sz_bytes);
    const imgrec::Failure outside{kErrFsArea, kTextFsArea};
    reader.SetBadRequest(outside);
    reader.SetShortRead(outside);
    const ulong from = m_MapTableOffset - m_page_sz_bytes;
    if (!Quiet()) dbgprintf("Make m_pattern_data : %4X\n", static_cast<unsigned>(from));
    m_pattern_data.Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrMemory, File(), kNoHostMemoryText);
    reader.Read(from, m_pattern_data.get(), m_page_sz_bytes, {false, false, false});
    const ulong L = m_logical_blk_num;
    m_placement.Allocate(m_prog_api_p, L, 0, kErrMemory, File(), kNoHostMemoryText);
    if (L == 0) return;
    reader.Values(uint64_t{m_MapTableOffset} + 4, L, 4, imgrec::Order::kLittle, m_placement.get(),
                  {false, m_x16, false}, outside);
    if (!mtk::CheckPlacementTable(m_placement.get(), L, m_region_num))
        Raise(kErrPlacement, File(), "Placement table of the file system is invalid.");
}

void BBMgr_MTK_QPN::PlanProgramRange() {
    FlashProgAPI& api = *m_prog_api_p;
    for (ulong b = 0; b < m_HeaderBlocks; ++b) {
        if (!Quiet()) dbgprintf("header_blk = %d does not programmed\n", static_cast<int>(b));
        api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    }
    // V306 commits the header blocks with the first code partition.
    if (!m_style.v306) api.BlockRangeCommit();
    if (m_bFSExist && m_FmdVersion == kFdm5) {
        if (!Quiet()) dbgprintf("Make MakeFSData\n");
        MakeFSData();
        if (!Quiet()) dbgprintf("Make m_dwReMapIndex\n");
    } else if (m_bFSExist && LayoutMode() != kModeExtended) {
        const ulong L = m_logical_blk_num, R = m_region_num;
        for (ulong r = 0; r < R; ++r) {
            if (!Quiet()) dbgprintf("pattern block %d programmed\n", static_cast<int>(m_FS_Start_L + L + r));
            api.BlockRangeSet(kRangeProgram, m_FS_Start_L + L + r, kBlockIn);
        }
        api.BlockRangeCommit();
        for (ulong b = m_FS_Start_L + L + R; b < m_dev_blocks; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
        api.BlockRangeCommit();
        if (!Quiet()) dbgprintf("Make m_dwReMapIndex\n");
    }
    const ulong C = m_num_code_partitions;
    for (ulong k = 0; k < C; ++k) {
        const ulong start = m_dwPartitionStartBlock[k];
        if (!Quiet()) dbgprintf("m_dwPartitionStartBlock %d programmed\n", static_cast<int>(start));
        api.BlockRangeSet(kRangeProgram, start, kBlockIn);
        const ulong end = start + m_dwPartitionSize[k];
        const ulong next = k + 1 < C ? m_dwPartitionStartBlock[k + 1] : m_FS_Start_L;
        if (end < next && !Quiet()) dbgprintf("part_end = %d ~ next_st = %d does not programmed\n", static_cast<int>(end),
                                  static_cast<int>(next));
        for (ulong b = end; b < next; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
        if (m_style.v306) api.BlockRangeCommit();
    }
    api.BlockRangeCommit();
}

// ---- FDM 5: the block table and the regions ----------------------------------------

// The table lies at a main-data offset: count, then the device blocks.
void BBMgr_MTK_QPN::ReadBlockTable() {
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    imgrec::ImageReader reader(*this, *m_prog_api_p, File(), uint64_t{m_img_blocks} * blockBytes, m_page_sz_bytes,
                               m_mainarea_sz_bytes);
    const imgrec::Failure outside{kErrTable, "Block table exceeds the image."};
    reader.SetBadRequest(outside);
    reader.SetShortRead(outside);
    const uint64_t o = m_MapTableOffset;
    const uint64_t at = o + o / m_mainarea_sz_bytes * m_spare_sz_bytes;
    const imgrec::ImageReader::Options opt{true, m_x16, false};
    uint8_t count[4];
    reader.Read(at, count, 4, opt);
    const ulong n = hw::load_le32(count);
    if (n > m_dev_blocks) Raise(kErrTable, File(), "Block table count exceeds device size.");
    m_blockTable.Allocate(m_prog_api_p, n, 0xFF, kErrMemory, File(), kNoHostMemoryText);
    if (n != 0) reader.Values(reader.Advance(at, 4, opt), n, 4, imgrec::Order::kLittle, m_blockTable.get(), opt, outside);
    for (ulong e = 0; e < n; ++e)
        if (m_blockTable[e] >= m_dev_blocks) Raise(kErrTable, File(), "Block table entry exceeds device size.");
}

// Walks every disk's regions: header blocks out of the range, map blocks
// in; each region's header and list are checked here, once for all sockets.
void BBMgr_MTK_QPN::MakeFSData() {
    FlashProgAPI& api = *m_prog_api_p;
    if (!Quiet()) dbgprintf("BBMgr_MTK_QPN: MakeFSData\n");
    m_regions.clear();
    m_regionLists.clear();
    m_region_num = 0;
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    imgrec::ImageReader reader(*this, api, File(), uint64_t{m_img_blocks} * blockBytes, m_page_sz_bytes,
                               m_mainarea_sz_bytes);
    const imgrec::Failure outside{kErrRegion, "Region header exceeds the image."};
    reader.SetBadRequest(outside);
    reader.SetShortRead(outside);
    // The disks: mode 1 the file-system partitions, else the one at m_FS_Start_L.
    const bool ext = LayoutMode() == kModeExtended;
    const ulong disks = ext ? m_num_fs_partitions : 1;
    if (!Quiet()) dbgprintf("disk_loop = %d\n", static_cast<int>(disks));
    std::vector<uint8_t> page(m_mainarea_sz_bytes);
    auto fail = [&](ulong region, const char* field) {
        char text[96];
        std::snprintf(text, sizeof text, "Region %d: %s is invalid.", static_cast<int>(region), field);
        Raise(kErrRegion, File(), text);
    };
    for (ulong d = 0; d < disks; ++d) {
        const ulong start = ext ? m_dwPartitionStartBlock[m_num_code_partitions + d] : m_FS_Start_L;
        const ulong size = ext ? m_dwPartitionSize[m_num_code_partitions + d] : m_logical_blk_num;
        if (!Quiet()) dbgprintf("disk_start = %d, disk_num_blks = %d, \n", static_cast<int>(start), static_cast<int>(size));
        if (uint64_t{start} + size > m_img_blocks || uint64_t{start} + size > NumBlocksProgGet())
            Raise(kErrRegion, File(), "File system disk exceeds the image.");
        for (uint64_t k = 0; k < size;) {
            const ulong r = static_cast<ulong>(m_regions.size());
            const ulong first = static_cast<ulong>(start + k);
            reader.Read(uint64_t{first} * blockBytes, page.data(), m_mainarea_sz_bytes, {false, m_x16, false});
            const mtk::Fdm5Region h = mtk::Fdm5Region::Parse(page.data());
            if (k + h.Blocks() > size) fail(r, "the region size");
            if (h.groups == 0 || h.groups > mtk::kFdm5MaxGroups) fail(r, "GroupNum");
            if (mtk::kFdm5HeaderBytes + 4 * uint64_t{h.entries} > m_mainarea_sz_bytes) fail(r, "PhysicalBlkNum");
            if (h.reserve < h.data || h.reserve >= h.entries) fail(r, "RvdBlkStartAddr");
            if (mtk::kFdm5GroupArea + 2 * uint64_t{h.data} > h.tableSize ||
                h.tableSize > uint64_t{m_pages_per_blk} * m_mainarea_sz_bytes)
                fail(r, "mapping_table_size");
            const ulong listAt = static_cast<ulong>(m_regionLists.size());
            for (ulong e = 0; e < h.entries; ++e) {
                const ulong v = hw::load_le32(page.data() + mtk::kFdm5HeaderBytes + 4 * e);
                if (mtkv310::MapBlock(v) >= m_dev_blocks || mtkv310::MapGroup(v) >= h.groups)
                    fail(r, "block list entry");
                m_regionLists.push_back(v);
            }
            for (ulong b = 0; b < h.h0; ++b) api.BlockRangeSet(kRangeProgram, first + b, kBlockOut);
            api.BlockRangeCommit();
            api.BlockRangeSet(kRangeProgram, first + h.h0, kBlockIn);
            api.BlockRangeCommit();
            m_regions.push_back({first, d, h, listAt});
            k += h.Blocks();
            if (!Quiet()) dbgprintf("logical_blk_idx = %d \n", static_cast<int>(k));
        }
    }
    m_region_num = static_cast<ulong>(m_regions.size());
    if (!Quiet()) dbgprintf("m_region_num = %d \n", static_cast<int>(m_region_num));
    m_logical_remap_blk.Allocate(m_prog_api_p, 2 * m_region_num, 0xFF, kErrMemory, File(), kNoHostMemoryText);
    for (ulong r = 0; r < m_region_num; ++r) {
        const Region& g = m_regions[r];
        m_logical_remap_blk[2 * r] = g.first + g.h.h0;
        m_logical_remap_blk[2 * r + 1] = g.h.tableSize;
        if (!Quiet()) dbgprintf("region_num = %d \n", static_cast<int>(r));
        if (!Quiet()) dbgprintf("m_logical_remap_blk[%d].log_blk_num = %d \n", static_cast<int>(r),
                  static_cast<int>(m_logical_remap_blk[2 * r]));
        if (!Quiet()) dbgprintf("m_logical_remap_blk[%d].mapping_table_size = %d \n", static_cast<int>(r),
                  static_cast<int>(m_logical_remap_blk[2 * r + 1]));
    }
}

// Partition 0 by skip, the others on the block table's entries from the one
// behind partition 0's last block, bad entries passed over.
bool BBMgr_MTK_QPN::MapCodeByTable(int s, const ulong* bad, ulong n, bool* stop) {
    const ulong H = m_HeaderBlocks, C = m_num_code_partitions, count = m_blockTable.size();
    char text[kEvtLogLineMax + 1];
    auto failed = [&]() {
        if (FailSocket(s, text)) *stop = true;
        return false;
    };
    if (C == 0) return true;
    uint64_t p = 0;
    ulong i = 0, last = 0;
    for (ulong b = H; b < H + m_dwPartitionSize[0]; ++b) {
        while (i < n && bad[i] == p) {
            ++p;
            ++i;
        }
        if (p >= m_dev_blocks) {
            std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n", 0, SktLabel(s));
            return failed();
        }
        last = static_cast<ulong>(p++);
        m_dwBlockMap.Set(s, b, last);
        if (!Quiet()) dbgprintf("m_dwBlockMap[%d][%d] = %d \n", s, static_cast<int>(b), static_cast<int>(last));
    }
    ulong cursor = 0;
    while (cursor < count && GetBlkDataInFile(cursor) != last) ++cursor;
    if (cursor >= count) {
        std::snprintf(text, sizeof text, "Block table does not hold block %d on DUT%d \n", static_cast<int>(last),
                      SktLabel(s));
        return failed();
    }
    ++cursor;
    if (!Quiet()) dbgprintf("remap_idx = %d, m_dwPartitionStartBlock[1] = %d, fs_start_blk = %d \n", static_cast<int>(cursor),
              static_cast<int>(C > 1 ? m_dwPartitionStartBlock[1] : 0), static_cast<int>(m_FS_Start_L));
    uint64_t used = cursor;  // one past the last entry taken
    for (ulong k = 1; k < C; ++k) {
        const ulong prevStart = m_dwPartitionStartBlock[k - 1], prevMax = m_dwPartitionMaxblocks[k - 1];
        if (k >= 2 && prevMax != 0) {
            // The room of the partition before: its blocks must have fitted in it.
            const uint64_t next = uint64_t{m_dwBlockIdx.Lookup(s, prevStart)} + prevMax;
            if (next < used) {
                std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n",
                              static_cast<int>(k - 1), SktLabel(s));
                return failed();
            }
            used = next;
        }
        if (k == 3 && prevStart + m_dwPartitionSize[2] == m_dwPartitionStartBlock[3]) used += 5;
        for (ulong e = 0; e < m_dwPartitionSize[k]; ++e) {
            while (used < count && partition::IsListed(bad, n, GetBlkDataInFile(static_cast<ulong>(used)))) ++used;
            if (used >= count) {
                std::snprintf(text, sizeof text, "Block table ends in partition %d on DUT%d \n", static_cast<int>(k),
                              SktLabel(s));
                return failed();
            }
            m_dwBlockMap.Set(s, m_dwPartitionStartBlock[k] + e, GetBlkDataInFile(static_cast<ulong>(used)));
            m_dwBlockIdx.Set(s, m_dwPartitionStartBlock[k] + e, static_cast<ulong>(used));
            ++used;
        }
        if (m_style.v306 && (m_dwPartitionAttribute[k] & mtk::kAttrRotate) != 0) Rotate(s, k);
    }
    return true;
}

// Image block start + i takes what start + i + 1 got, the last block what
// the start block got; the next partition's room then counts from the
// entry of the second block placed.
void BBMgr_MTK_QPN::Rotate(int s, ulong k) {
    const ulong start = m_dwPartitionStartBlock[k], size = m_dwPartitionSize[k];
    if (size < 2) return;
    const ulong dev0 = m_dwBlockMap.Lookup(s, start), idx0 = m_dwBlockIdx.Lookup(s, start);
    for (ulong e = 0; e + 1 < size; ++e) {
        m_dwBlockMap.Set(s, start + e, m_dwBlockMap.Lookup(s, start + e + 1));
        m_dwBlockIdx.Set(s, start + e, m_dwBlockIdx.Lookup(s, start + e + 1));
    }
    m_dwBlockMap.Set(s, start + size - 1, dev0);
    m_dwBlockIdx.Set(s, start + size - 1, idx0);
}

void BBMgr_MTK_QPN::NewDevicesNotify() {
    BBMgr_Qualcomm::NewDevicesNotify();
    if (!m_style.v306) return;
    for (auto& records : m_dwReMapIndex)
        if (records.get() != nullptr) std::memset(records.get(), 0xFF, records.size());
}

// Each region's data blocks on its list, bad ones replaced from their
// group's reserve with a record each; the map block from the list's top.
bool BBMgr_MTK_QPN::MapRegions(int s, const ulong* bad, ulong n, bool* stop) {
    char text[kEvtLogLineMax + 1];
    auto failed = [&]() {
        if (FailSocket(s, text)) *stop = true;
        return false;
    };
    uint8_t* records = m_dwReMapIndex[s].get();
    // V306 erases the records when new devices come and writes over them here.
    if (!m_style.v306) std::memset(records, 0xFF, m_dwReMapIndex[s].size());
    m_remapCount[s] = 0;
    for (ulong rn = 0; rn < m_region_num; ++rn) {
        const Region& g = m_regions[rn];
        const mtk::Fdm5Region& h = g.h;
        const ulong* list = m_regionLists.data() + g.listAt;
        if (!Quiet()) dbgprintf("Region.GroupNum = %d\n", static_cast<int>(h.groups));
        if (!Quiet()) dbgprintf("PhysicalBlkNum = %d, DataBlknum = %d\n", static_cast<int>(h.entries), static_cast<int>(h.data));
        if (!Quiet()) dbgprintf("RvdBlkStartLogAddr = %d, RvdBlkStartAddr = %d\n", 0, static_cast<int>(h.reserve));
        if (!Quiet()) dbgprintf("Region.DataBlknum = %d\n", static_cast<int>(h.data));
        ulong r[mtk::kFdm5MaxGroups];
        for (ulong a = 0; a < h.groups; ++a) r[a] = h.reserve;
        const ulong B = g.first + h.h0;
        for (ulong j = 0; j < h.data; ++j) {
            ulong d = mtkv310::MapBlock(list[j]);
            const ulong a = mtkv310::MapGroup(list[j]);
            while (partition::IsListed(bad, n, d)) {
                while (r[a] < h.entries && mtkv310::MapGroup(list[r[a]]) != a) ++r[a];
                if (r[a] >= h.entries || m_remapCount[s] >= m_blk_bad_max) {
                    std::snprintf(text, sizeof text, "Found too many bad blocks in region %d on DUT%d \n",
                                  static_cast<int>(rn), SktLabel(s));
                    return failed();
                }
                d = mtkv310::MapBlock(list[r[a]]);
                m_remapRegion[s][m_remapCount[s]] = rn;
                mtk::PutRemapRecord(records + mtk::kRemapRecordBytes * m_remapCount[s]++, rn, j, a, r[a], h.groups);
                ++r[a];
            }
            m_dwBlockMap.Set(s, B + 1 + j, d);
            if (j == 0 && g.disk == 0 && d < m_FS_Start_P) {
                std::snprintf(text, sizeof text, "FS Image start after %d, on DUT%d, currently %d \n",
                              static_cast<int>(m_FS_Start_P), SktLabel(s), static_cast<int>(d));
                return failed();
            }
        }
        if (!Quiet()) dbgprintf("remap_idx = %d  RvdBlkIdx[0]  = %d \n", static_cast<int>(h.entries - 1), static_cast<int>(r[0]));
        bool found = false;
        for (ulong i = h.entries - 1; r[0] < i; --i) {
            const ulong d = mtkv310::MapBlock(list[i]);
            if (partition::IsListed(bad, n, d)) continue;
            if (!Quiet()) dbgprintf("physical_blk = %d  \n", static_cast<int>(d));
            if (mtkv310::MapGroup(list[i]) != 0) continue;
            m_dwBlockMap.Set(s, B, d);
            if (!Quiet()) dbgprintf("FS map block : m_dwBlockMap[%d][%d] = %d  \n", s, static_cast<int>(B), static_cast<int>(d));
            found = true;
            break;
        }
        if (!found) {
            std::snprintf(text, sizeof text, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n",
                          SktLabel(s));
            return failed();
        }
    }
    return true;
}

bool BBMgr_MTK_QPN::FMD5MapBlocks() {
    if (!Quiet()) dbgprintf("BBMgr_MTK_QPN: FMD5MapBlocks\n");
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((m_failedMask & (1u << s)) != 0) continue;
        m_dwBlockIdx.Fill(s, partition::kNoBlock);
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        if (!MapCodeByTable(s, bad, n, &stop)) continue;
        if (m_bFSExist) MapRegions(s, bad, n, &stop);
    }
    return stop;
}

// ---- The extended header -----------------------------------------------------------

// The 128 bytes at m_ex_addr of block m_ex_header0's main data, in device
// byte order; they continue at the next page's start past a page end.
void BBMgr_MTK_QPN::GetExtBlkData(uint8_t* out) {
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    imgrec::ImageReader reader(*this, *m_prog_api_p, File(), uint64_t{m_img_blocks} * blockBytes, m_page_sz_bytes,
                               m_mainarea_sz_bytes);
    const imgrec::Failure outside{kErrExBlock, "Ex-Header Block exceeds the image."};
    reader.SetBadRequest(outside);
    reader.SetShortRead(outside);
    const uint64_t at = uint64_t{m_ex_header0} * blockBytes + uint64_t{m_ex_addr / m_mainarea_sz_bytes} * m_page_sz_bytes +
                        m_ex_addr % m_mainarea_sz_bytes;
    reader.Read(at, out, mtk::kExHeaderBytes, {true, m_x16, false});
}

// Each socket's header: the image's, and for a healthy socket partition 1's
// first ten blocks at 32 + 8k and its last block at 108, as the pages give
// blocks (FillExHeader).
void BBMgr_MTK_QPN::MakeExHeaderPage() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* hdr = m_ExHeaderData[s].get();
        std::memcpy(hdr, m_exImage, mtk::kExHeaderBytes);
        FillExHeader(s, hdr);
    }
}

const uint8_t* BBMgr_MTK_QPN::ExHeaderFor(int s, const mtk::DevicePage* pg, ulong page) {
    if (!m_style.v306) return m_ExHeaderData[s].get();
    uint8_t* const hdr = m_ExHeaderData[0].get();
    std::memcpy(hdr, m_exImage, mtk::kExHeaderBytes);
    // The part in the requested page comes from that page.
    const ulong main = m_mainarea_sz_bytes;
    for (ulong j = 0; pg != nullptr && j < mtk::kExHeaderBytes; ++j) {
        const ulong a = m_ex_addr + j;
        if (a / main == page) hdr[j] = pg->Main()[a % main];
    }
    FillExHeader(s, hdr);
    return hdr;
}

void BBMgr_MTK_QPN::FillExHeader(int s, uint8_t* hdr) const {
    const partition::BlockMaps& B = PageMap();
    const ulong C = m_num_code_partitions;
    if ((m_failedMask & (1u << s)) != 0 || C < 2) return;
    const ulong b0 = m_ex_header0 == 0 ? 0 : m_dwPartitionStartBlock[1];
    const uint64_t lastBlk = uint64_t{m_dwPartitionStartBlock[1]} + m_dwPartitionSize[1] - 1;
    for (ulong k = 0; k < 10; ++k)
        if (uint64_t{b0} + k <= lastBlk) hw::store_le32(hdr + 32 + 8 * k, B.Lookup(s, b0 + k));
    hw::store_le32(hdr + 108, B.Lookup(s, static_cast<ulong>(lastBlk)));
}

// ---- Placement --------------------------------------------------------------------

bool BBMgr_MTK_QPN::BadBlocksReadNotify() {
    if (!Quiet()) dbgprintf("BBMgr_MTK_QPN: BadBlocksReadNotify\n");
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failedMask = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_dwBlockMap.Fill(s, partition::kNoBlock);
    bool stop = false;
    if (LayoutMode() == kModeNone) {
        // Mode 0 places no code block: no socket can be written.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Layout mode 0 is not supported on DUT%d \n", SktLabel(s));
            if (FailSocket(s, text)) stop = true;
        }
        return stop;
    }
    // The area's bad-block allowance is FDM 4's: FDM 5 regions carry their own reserve.
    if (m_bFSExist && m_FmdVersion != kFdm5 && LayoutMode() != kModeExtended)
        stop = mtk::FsAreaTooManyBad(*this, m_FS_Start_P, m_region_num, m_logical_blk_num, &m_failedMask);
    if (!stop) stop = m_FmdVersion == kFdm5 ? FMD5MapBlocks() : FMD4MapBlocks();
    // Every socket that did not fail gets its header, whatever happened to the others.
    if (LayoutMode() == kModeExtended && !m_style.v306) MakeExHeaderPage();
    return stop;
}

bool BBMgr_MTK_QPN::FailSocket(int s, const char* text) {
    m_failedMask |= 1u << s;
    m_dwBlockMap.Fill(s, partition::kNoBlock);
    return FailSockets(1u << s, 0, text);
}

bool BBMgr_MTK_QPN::MapCode(int s, const ulong* bad, ulong n, uint64_t* last, bool* stop) {
    const ulong H = m_HeaderBlocks, C = m_num_code_partitions;
    const ulong m = LayoutMode() == kModeFota || LayoutMode() == kModeExtended ? FirstPacked() : C;
    const ulong skipEnd = m < C ? m_dwPartitionStartBlock[m] : m_FS_Start_L;
    // Mode 1 leaves five good blocks free in front of partition 3.
    const ulong gapAt = LayoutMode() == kModeExtended && C > 3 ? m_dwPartitionStartBlock[3] : skipEnd;
    // Code block i (image block H + i) on the i-th good block from block 0.
    uint64_t p = 0;
    ulong i = 0;
    *last = partition::kNoBlock;
    for (ulong b = H; b < skipEnd; ++b) {
        for (ulong gap = b == gapAt ? 5 : 0;; --gap) {
            while (i < n && bad[i] == p) {
                ++p;
                ++i;
            }
            if (gap == 0) break;
            ++p;
        }
        if (p < m_dev_blocks) m_dwBlockMap.Set(s, b, static_cast<ulong>(p));
        *last = p;
        ++p;
    }
    // Packed partitions: each from its room's start on, whatever lies
    // between; its blocks must end before the next one's first.
    const ulong k = mtk::PackPartitions(m_dwBlockMap, s, bad, n, Table(), m, C, m_dev_blocks, last);
    if (k == mtk::kNoIndex) return true;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(k), SktLabel(s));
    if (FailSocket(s, text)) *stop = true;
    return false;
}

bool BBMgr_MTK_QPN::FMD4MapBlocks() {
    if (!Quiet()) dbgprintf("BBMgr_MTK_QPN: FMD4MapBlocks\n");
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((m_failedMask & (1u << s)) != 0) continue;
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        uint64_t last = 0;
        if (!MapCode(s, bad, n, &last, &stop) || !m_bFSExist) continue;
        char text[kEvtLogLineMax + 1];
        // Mode 1's file system is FDM 5's.
        if (LayoutMode() == kModeExtended) {
            if (FailSocket(s, "Format 3 does not use FMD4x \n")) stop = true;
            continue;
        }
        // Region 0 starts on m_FS_Start_P: a code block there is one too many.
        if (last != partition::kNoBlock && last >= m_FS_Start_P) {
            std::snprintf(text, sizeof text, "FS Image start after %d, on DUT%d, currently %d \n",
                          static_cast<int>(m_FS_Start_P), SktLabel(s), static_cast<int>(last));
            if (FailSocket(s, text)) stop = true;
            continue;
        }
        if (!Quiet()) dbgprintf("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n", static_cast<int>(m_FS_Start_L),
                  static_cast<int>(m_logical_blk_num), static_cast<int>(m_FS_Start_P));
        const mtk::RegionArea area{m_FS_Start_P,       m_region_num, m_FS_Start_L, m_logical_blk_num,
                                   m_FS_Start_L + m_logical_blk_num, m_placement.get()};
        if (mtk::PlaceRegions(m_dwBlockMap, s, bad, n, area, m_BadBlksInRegion[s].get(), Quiet() ? kQuietLines : kLines) !=
            mtk::RegionFit::kFits) {
            std::snprintf(text, sizeof text, mtk::kPlacementMisfitText, SktLabel(s));
            if (FailSocket(s, text)) stop = true;
        }
    }
    return stop;
}

void BBMgr_MTK_QPN::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong v = m_dwBlockMap.Lookup(s, logBlk);
        if (v != partition::kNoBlock) {
            phys[s] = v;
            continue;
        }
        if (s == 0 && !Quiet()) dbgprintf("unused %d blk has called\n", static_cast<int>(logBlk));
        phys[s] = m_dev_blocks - 1;
    }
}

// ---- Pages ------------------------------------------------------------------------

BBMgr_MTK_QPN::PageKind BBMgr_MTK_QPN::Classify(ulong blk, ulong page, ulong* which) const {
    const ulong C = m_num_code_partitions;
    const Mode mode = LayoutMode();
    if (blk < m_FS_Start_L) {
        // The boot header only in the code area: a file system there keeps
        // its page.
        if (blk == m_HeaderBlocks && page == 0) return PageKind::kBootHeader;
        if (mode == kModeNone) return PageKind::kImage;
        if (mode == kModeExtended && (blk == m_ex_header0 || blk == m_ex_header1)) {
            const ulong first = m_ex_addr / m_mainarea_sz_bytes;
            const ulong last = (m_ex_addr + mtk::kExHeaderBytes - 1) / m_mainarea_sz_bytes;
            if (page >= first && page <= last) return PageKind::kExHeader;
        }
        // The FOTA super block: partition 1 in mode 2, partition 2 in mode 1.
        const ulong fota = mode == kModeExtended ? 2 : 1;
        if (C > fota && blk == m_dwPartitionStartBlock[fota]) {
            if (mode == kModePlain && page + 1 == m_pages_per_blk) return PageKind::kListPage;
            if (mode != kModePlain && page == 0) return PageKind::kFotaHeader;
            if (mode != kModePlain && page == 1) return PageKind::kSpacePage;
            if (mode != kModePlain && page == 2) return PageKind::kListPage;
        }
        const ulong perPage = m_mainarea_sz_bytes / 4;
        for (ulong k = mode == kModePlain ? 2 : mode == kModeFota ? 3 : 4; k < C; ++k) {
            const ulong mapBits = mtk::kAttrMap | (m_style.v306 && mode == kModeExtended ? mtk::kAttrRotate : 0u);
            if (m_dwPartitionStartBlock[k] != blk || (m_dwPartitionAttribute[k] & mapBits) == 0) continue;
            // Mode 1 with attribute bit 5: page 0 stays the image's, the map follows.
            const bool later = mode == kModeExtended && (m_dwPartitionAttribute[k] & mtk::kAttrMapAtPage1) != 0;
            if (later && page == 0) return PageKind::kImage;
            const ulong p = later ? page - 1 : page;
            if (uint64_t{p} * perPage > m_dwPartitionSize[k]) return PageKind::kImage;
            *which = k;
            return PageKind::kBlockMap;
        }
        return PageKind::kImage;
    }
    if (m_FmdVersion == kFdm5) {
        // Mapping-table pages in every layout mode: the patches are what make
        // a replaced data block readable.
        if (!m_bFSExist) return PageKind::kImage;
        for (ulong r = 0; r < m_region_num; ++r) {
            if (m_logical_remap_blk[2 * r] != blk) continue;
            if (uint64_t{page} * m_mainarea_sz_bytes >= m_logical_remap_blk[2 * r + 1]) return PageKind::kImage;
            if (!Quiet()) dbgprintf("block_num = %d page_num = %d is m_logical_remap_blk[%d].log_blk_num\n", static_cast<int>(blk),
                      static_cast<int>(page), static_cast<int>(r));
            *which = r;
            return PageKind::kMappingTable;
        }
        return PageKind::kImage;
    }
    if (!m_bFSExist || page != 0 || mode == kModeExtended) return PageKind::kImage;
    const uint64_t first = uint64_t{m_FS_Start_L} + m_logical_blk_num;
    if (blk < first || blk >= first + m_region_num) return PageKind::kImage;
    *which = static_cast<ulong>(blk - first);
    return PageKind::kPattern;
}

void BBMgr_MTK_QPN::FinishSpare(mtk::DevicePage& pg, bool fsFlag, ulong value) const {
    if (m_EccVersion == 2) m_spare.SetSpareAreaValues_Ver2(pg.Main(), pg.Spare(), fsFlag, static_cast<int>(value));
    else m_spare.SetSpareAreaValues(pg.Main(), pg.Spare(), fsFlag, static_cast<int>(value));
}

void BBMgr_MTK_QPN::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    ulong which = 0;
    const PageKind kind = Classify(blk, page, &which);
    if (kind != PageKind::kImage) {
        const ulong C = m_num_code_partitions;
        const bool uImage = !m_style.v306 && C > 0 && (m_dwPartitionAttribute[C - 1] & mtk::kAttrUImage) != 0;
        const Mode lm = LayoutMode();
        const partition::BlockMaps& B = PageMap();
        // Which partitions the list and descriptor pages show, and their counts.
        mtk::ListParams list{1u, C, C - 1};
        mtk::ListParams space{2u, C, C - 2};
        if (lm == kModeFota) list = space;
        if (lm == kModeExtended) {
            const ulong u = uImage ? 1 : 0;
            list = {2u, C - u, C - 2 - u, 2u};
            space = {3u, C - u, C - 3 - u};
        }
        ulong uIdx = uImage ? C - 1 : mtk::kNoIndex, bIdx = mtk::kNoIndex;
        if (m_style.v306) {
            // The B-image leaves the lists in mode 1; the U-image before it
            // keeps its list slot and gets no descriptor of its own.
            const ulong limit = lm == kModeExtended && LastIsBImage() ? C - 1 : C;
            uIdx = lm == kModeExtended && m_uImageIdx > 0 && m_uImageIdx < limit ? m_uImageIdx : mtk::kNoIndex;
            const ulong less = uIdx != mtk::kNoIndex ? 1 : 0;
            if (lm == kModeExtended) {
                list = {2u, limit, limit - 2 - less, 2u, m_uImageIdx};
                space = {3u, limit, limit - 3 - less, uIdx};
            }
            if (LastIsBImage()) bIdx = C - 1;
        }
        const uchar* src = kind == PageKind::kPattern ? m_pattern_data.get() : ptrs[0];
        if (kind == PageKind::kBootHeader && !Quiet()) dbgprintf("blk == 0 &&  page_num == 0\n");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            mtk::DevicePage pg(m_PageBuf[s].get(), m_page_sz_bytes, m_mainarea_sz_bytes, m_x16);
            pg.Load(src);
            bool fsFlag = false, spare = true;
            ulong value = 0;
            switch (kind) {
                case PageKind::kBootHeader:
                    mtk::MakeBootHeader(pg, m_dwBlockMap, s, m_HeaderBlocks,
                                        C > 1 ? m_dwPartitionStartBlock[1] : m_FS_Start_L);
                    if (lm == kModeExtended) mtk::PutBootHeaderXor(pg, mtk::ExHeaderXor(ExHeaderFor(s, nullptr, 0)));
                    break;
                case PageKind::kListPage: mtk::MakeListPage(pg, Table(), B, s, list); break;
                case PageKind::kFotaHeader:
                    mtk::MakeListHeaderPage(pg);
                    spare = false;
                    break;
                case PageKind::kSpacePage:
                    mtk::MakeSpacePage(pg, Table(), B, s, space, uIdx, bIdx);
                    break;
                case PageKind::kBlockMap: {
                    const bool later = lm == kModeExtended && (m_dwPartitionAttribute[which] & mtk::kAttrMapAtPage1) != 0;
                    mtk::MakeBlockMapPage(pg, B, s, m_dwPartitionStartBlock[which], m_dwPartitionSize[which],
                                          later ? page - 1 : page, m_mainarea_sz_bytes / 4);
                    break;
                }
                case PageKind::kExHeader:
                    mtk::PutExHeader(pg, ExHeaderFor(s, &pg, page), m_ex_addr, page, m_mainarea_sz_bytes);
                    break;
                case PageKind::kMappingTable:
                    mtk::MakeMappingTablePage(pg, m_dwReMapIndex[s].get(), m_remapRegion[s].get(), m_remapCount[s], which,
                                              m_logical_remap_blk[2 * which + 1], page, m_mainarea_sz_bytes);
                    if (!Quiet()) dbgprintf("skt = %d, page_num = %d, remap_data_idx = %d, page_data_p = 0x%X%X\n", s,
                              static_cast<int>(page), static_cast<int>(m_remapCount[s]), pg.Main()[0], pg.Main()[1]);
                    fsFlag = true;
                    break;
                case PageKind::kPattern:
                    value = m_BadBlksInRegion[s][which] + mtk::kPatternBias;
                    mtk::MakePatternPage(pg, value);
                    fsFlag = true;
                    break;
                case PageKind::kImage: break;
            }
            if (spare) FinishSpare(pg, fsFlag, value);
            pg.Finish();
            ptrs[s] = m_PageBuf[s].get();
        }
        mode = DATA_MODE_PER_SOCKET;
    }
    partition::WithholdSockets(m_failedMask, mode, ptrs);
    partition::GuardUnmappedSockets(m_dwBlockMap, blk, m_dev_blocks, mode, ptrs);
}
