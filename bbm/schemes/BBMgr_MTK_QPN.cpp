// BBMgr_MTK_QPN ("MTK QPN/RV3/DM7 Style", 0xB2): a MediaTek QPN image for
// FDM 4 in layout modes 2 (FOTA super block) and 3 (plain).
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
#include "BBMgr_MTK_QPN.h"

#include <cstdio>

#include "ImageRecords.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_MTK_QPN";

using ErrorSite = BadBlockMgr::ErrorSite;
using ulong = BadBlockMgr::ulong;
constexpr ErrorSite kErrNotSupported{errs::kSetting, 233};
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

}  // namespace

BBMgr_MTK_QPN::BBMgr_MTK_QPN(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                             ulong main_words, ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a,
                             ulong b, ulong c, ulong d, ulong e, ulong markOffset)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, dev_width, a,
                     b, c, d, e, markOffset),
      m_spare(mtkecc::Variant::kB, main_words, spare_words, dev_width / 8u) {
    dbgprintf("BBMgr_MTK_QPN: ctor\n");
}

BBMgr_MTK_QPN::~BBMgr_MTK_QPN() {
    dbgprintf("BBMgr_MTK_QPN: dtor\n");
    m_dwBlockMap.Free(m_prog_api_p);
}

mtk::PartitionTable BBMgr_MTK_QPN::Table() const {
    return {m_dwPartitionStartBlock, m_dwPartitionSize, m_dwPartitionAttribute, m_dwPartitionMaxblocks,
            m_num_code_partitions};
}

// ---- Initialize -------------------------------------------------------------------

void BBMgr_MTK_QPN::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_MTK_QPN: Initialize\n");
    m_x16 = m_bus_width == 16;
    CheckGeometry();
    ReadSettings();
    ReadFileSystem();
    ReadPartitions();
    AllocateBuffers();
    if (m_bFSExist) ReadMapTable();
    PlanProgramRange();
    dbgprintf("end of BBMgr_MTK_QPN: Initialize\n");
}

void BBMgr_MTK_QPN::CheckGeometry() {
    if ((m_bus_width != 8 && m_bus_width != 16) || !m_spare.Fits() || m_mainarea_sz_bytes < 512)
        Raise(kErrGeometry, kFile, "Page size is not supported.\n");
}

void BBMgr_MTK_QPN::ReadSettings() {
    FlashProgAPI& api = *m_prog_api_p;
    m_FmdVersion = m_EccVersion = m_Feature = m_MapTableOffset = 0;
    api.SFValueGet("FMD Version", &m_FmdVersion);
    api.SFValueGet("ECC Version", &m_EccVersion);
    api.SFValueGet("Feature set", &m_Feature);
    api.SFValueGet("Map Table Offset", &m_MapTableOffset);
    dbgprintf("m_Feature = 0x%4X\n", static_cast<unsigned>(m_Feature));
    dbgprintf("FMD Version = 0x%4X\n", static_cast<unsigned>(m_FmdVersion));
    // The extended header (mode 1) and FDM 5 are not built here.
    if (LayoutMode() == kModeExtended || m_FmdVersion == kFdm5)
        Raise(kErrNotSupported, kFile, "Feature not supported yet.");
    m_spare = mtkecc::SpareCode(mtkecc::Variant::kB, m_mainarea_sz_words, m_spare_sz_words, m_dev_word_size,
                                m_FmdVersion == kFdm5);
}

void BBMgr_MTK_QPN::ReadFileSystem() {
    FlashProgAPI& api = *m_prog_api_p;
    m_FS_Start_L = 0;
    api.SFValueGet("FielSystem Start Block", &m_FS_Start_L);
    m_bFSExist = m_FS_Start_L != partition::kUnused;
    m_logical_blk_num = m_region_num = m_FS_Start_P = m_FS_PhysBlocks = 0;
    if (!m_bFSExist) {
        m_FS_Start_L = m_dev_blocks;
        return;
    }
    // The count, then the area: regions inside the device, room for the
    // logical blocks, pattern blocks inside what is programmed, the table
    // and the pattern content inside the image.
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    const uint64_t imageBytes = uint64_t{m_img_blocks} * blockBytes;
    if (m_MapTableOffset < m_page_sz_bytes || uint64_t{m_MapTableOffset} + 4 > imageBytes)
        Raise(kErrFsArea, kFile, kTextFsArea);
    uint8_t count[4];
    imgrec::ImageReader reader(*this, api, kFile, imageBytes, m_page_sz_bytes, m_mainarea_sz_bytes);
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
    if (!fits) Raise(kErrFsArea, kFile, kTextFsArea);
}

void BBMgr_MTK_QPN::ReadPartitions() {
    FlashProgAPI& api = *m_prog_api_p;
    ulong n = 0;
    api.SFValueGet("Max Partitions", &n);
    if (n == 0) Raise(kErrNoPartitions, kFile, "Image Error: Number of Partitions set to 0.");
    if (n > kPartitions) Raise(kErrTooManyPartitions, kFile, "Image Error: Number of Partitions exceeds 16.");
    m_num_code_partitions = n;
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
        if (start == partition::kUnused) {
            char text[64];
            std::snprintf(text, sizeof text, "Partition %d is not used.", static_cast<int>(i));
            Raise(kErrUnused, kFile, text);
        }
        if (start >= m_dev_blocks || uint64_t{start} + m_dwPartitionSize[i] > m_dev_blocks)
            Raise(kErrPartitionAddress, kFile, "Partition Address exceeds device size.");
        dbgprintf("m_dwPartitionMaxblocks[%d] = %4X, MFlash = %X\n", static_cast<int>(i),
                  static_cast<unsigned>(m_dwPartitionMaxblocks[i]), static_cast<unsigned>(m_dwPartitionAttribute[i] & 1u));
    }
    m_HeaderBlocks = m_dwPartitionStartBlock[0];
    m_num_fs_partitions = n - m_num_code_partitions;
    dbgprintf("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n", static_cast<int>(n),
              static_cast<int>(m_num_code_partitions), static_cast<int>(m_num_fs_partitions));
    // A packed partition (and the one its room is counted from) must hold
    // its blocks in its room.
    if (LayoutMode() != kModeFota) return;
    const ulong m = FirstPacked();
    for (ulong i = m < m_num_code_partitions ? m - 1 : m; i < m_num_code_partitions; ++i) {
        const ulong max = m_dwPartitionMaxblocks[i];
        if (max == 0 || max >= m_dwPartitionSize[i]) continue;
        char text[64];
        std::snprintf(text, sizeof text, "Partition %d max blocks below its size.", static_cast<int>(i));
        Raise(kErrMaxBlocks, kFile, text);
    }
}

BadBlockMgr::ulong BBMgr_MTK_QPN::FirstPacked() const {
    for (ulong i = 2; i < m_num_code_partitions; ++i)
        if (m_dwPartitionMaxblocks[i] != 0) return i;
    return m_num_code_partitions;
}

void BBMgr_MTK_QPN::AllocateBuffers() {
    m_dwBlockMap.Allocate(*this, m_dev_blocks, kErrMemory, kFile, kNoHostMemoryText);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_PageBuf[s].Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrMemory, kFile, kNoHostMemoryText);
        if (m_bFSExist)
            m_BadBlksInRegion[s].Allocate(m_prog_api_p, m_region_num, 0, kErrMemory, kFile, kNoHostMemoryText);
    }
}

// The pattern content (the page in front of the table, as the image holds
// it) and the placement values behind the count.
void BBMgr_MTK_QPN::ReadMapTable() {
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    imgrec::ImageReader reader(*this, *m_prog_api_p, kFile, uint64_t{m_img_blocks} * blockBytes, m_page_sz_bytes,
                               m_mainarea_sz_bytes);
    const imgrec::Failure outside{kErrFsArea, kTextFsArea};
    reader.SetBadRequest(outside);
    reader.SetShortRead(outside);
    const ulong from = m_MapTableOffset - m_page_sz_bytes;
    dbgprintf("Make m_pattern_data : %4X\n", static_cast<unsigned>(from));
    m_pattern_data.Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrMemory, kFile, kNoHostMemoryText);
    reader.Read(from, m_pattern_data.get(), m_page_sz_bytes, {false, false, false});
    const ulong L = m_logical_blk_num;
    m_placement.Allocate(m_prog_api_p, L, 0, kErrMemory, kFile, kNoHostMemoryText);
    if (L == 0) return;
    reader.Values(uint64_t{m_MapTableOffset} + 4, L, 4, imgrec::Order::kLittle, m_placement.get(),
                  {false, m_x16, false}, outside);
    if (!mtk::CheckPlacementTable(m_placement.get(), L, m_region_num))
        Raise(kErrPlacement, kFile, "Placement table of the file system is invalid.");
}

void BBMgr_MTK_QPN::PlanProgramRange() {
    FlashProgAPI& api = *m_prog_api_p;
    for (ulong b = 0; b < m_HeaderBlocks; ++b) {
        dbgprintf("header_blk = %d does not programmed\n", static_cast<int>(b));
        api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    }
    api.BlockRangeCommit();
    if (m_bFSExist) {
        const ulong L = m_logical_blk_num, R = m_region_num;
        for (ulong r = 0; r < R; ++r) {
            dbgprintf("pattern block %d programmed\n", static_cast<int>(m_FS_Start_L + L + r));
            api.BlockRangeSet(kRangeProgram, m_FS_Start_L + L + r, kBlockIn);
        }
        api.BlockRangeCommit();
        for (ulong b = m_FS_Start_L + L + R; b < m_dev_blocks; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
        api.BlockRangeCommit();
        dbgprintf("Make m_dwReMapIndex\n");
    }
    const ulong C = m_num_code_partitions;
    for (ulong k = 0; k < C; ++k) {
        const ulong start = m_dwPartitionStartBlock[k];
        dbgprintf("m_dwPartitionStartBlock %d programmed\n", static_cast<int>(start));
        api.BlockRangeSet(kRangeProgram, start, kBlockIn);
        const ulong end = start + m_dwPartitionSize[k];
        const ulong next = k + 1 < C ? m_dwPartitionStartBlock[k + 1] : m_FS_Start_L;
        if (end < next) dbgprintf("part_end = %d ~ next_st = %d does not programmed\n", static_cast<int>(end),
                                  static_cast<int>(next));
        for (ulong b = end; b < next; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    }
    api.BlockRangeCommit();
}

// ---- Placement --------------------------------------------------------------------

bool BBMgr_MTK_QPN::BadBlocksReadNotify() {
    dbgprintf("BBMgr_MTK_QPN: BadBlocksReadNotify\n");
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
    if (m_bFSExist)
        stop = mtk::FsAreaTooManyBad(*this, m_FS_Start_P, m_region_num, m_logical_blk_num, &m_failedMask);
    if (!stop) stop = FMD4MapBlocks();
    return stop;
}

bool BBMgr_MTK_QPN::FailSocket(int s, const char* text) {
    m_failedMask |= 1u << s;
    m_dwBlockMap.Fill(s, partition::kNoBlock);
    return FailSockets(1u << s, 0, text);
}

bool BBMgr_MTK_QPN::MapCode(int s, const ulong* bad, ulong n, uint64_t* last, bool* stop) {
    const ulong H = m_HeaderBlocks, C = m_num_code_partitions;
    const ulong m = LayoutMode() == kModeFota ? FirstPacked() : C;
    const ulong skipEnd = m < C ? m_dwPartitionStartBlock[m] : m_FS_Start_L;
    // Code block i (image block H + i) on the i-th good block from block 0.
    uint64_t p = 0;
    ulong i = 0;
    *last = partition::kNoBlock;
    for (ulong b = H; b < skipEnd; ++b) {
        while (i < n && bad[i] == p) {
            ++p;
            ++i;
        }
        if (p < m_dev_blocks) m_dwBlockMap.Set(s, b, static_cast<ulong>(p));
        *last = p;
        ++p;
    }
    // Packed partitions: each from its room's start on, whatever lies
    // between; its blocks must end before the next one's first.
    for (ulong k = m; k < C; ++k) {
        const ulong prevStart = m_dwPartitionStartBlock[k - 1], prevMax = m_dwPartitionMaxblocks[k - 1];
        const ulong prevFirst = m_dwBlockMap.Lookup(s, prevStart);
        const ulong prevLast = m_dwBlockMap.Lookup(s, prevStart + m_dwPartitionSize[k - 1] - 1);
        uint64_t q = prevMax != 0 ? uint64_t{prevFirst} + prevMax : uint64_t{prevLast} + 1;
        bool fits = prevFirst != partition::kNoBlock && prevLast != partition::kNoBlock && prevLast < q;
        const ulong start = m_dwPartitionStartBlock[k];
        for (ulong e = 0; fits && e < m_dwPartitionSize[k]; ++e) {
            while (q < m_dev_blocks && partition::IsListed(bad, n, static_cast<ulong>(q))) ++q;
            if (q >= m_dev_blocks) fits = false;
            else m_dwBlockMap.Set(s, start + e, static_cast<ulong>(q++));
        }
        if (!fits) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n",
                          static_cast<int>(q >= m_dev_blocks ? k : k - 1), SktLabel(s));
            if (FailSocket(s, text)) *stop = true;
            return false;
        }
        if (m_dwPartitionSize[k] != 0) *last = q - 1;
    }
    return true;
}

bool BBMgr_MTK_QPN::FMD4MapBlocks() {
    dbgprintf("BBMgr_MTK_QPN: FMD4MapBlocks\n");
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((m_failedMask & (1u << s)) != 0) continue;
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        uint64_t last = 0;
        if (!MapCode(s, bad, n, &last, &stop) || !m_bFSExist) continue;
        char text[kEvtLogLineMax + 1];
        // Region 0 starts on m_FS_Start_P: a code block there is one too many.
        if (last != partition::kNoBlock && last >= m_FS_Start_P) {
            std::snprintf(text, sizeof text, "FS Image start after %d, on DUT%d, currently %d \n",
                          static_cast<int>(m_FS_Start_P), SktLabel(s), static_cast<int>(last));
            if (FailSocket(s, text)) stop = true;
            continue;
        }
        dbgprintf("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n", static_cast<int>(m_FS_Start_L),
                  static_cast<int>(m_logical_blk_num), static_cast<int>(m_FS_Start_P));
        const mtk::RegionArea area{m_FS_Start_P,       m_region_num, m_FS_Start_L, m_logical_blk_num,
                                   m_FS_Start_L + m_logical_blk_num, m_placement.get()};
        if (mtk::PlaceRegions(m_dwBlockMap, s, bad, n, area, m_BadBlksInRegion[s].get(), kLines) !=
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
        if (s == 0) dbgprintf("unused %d blk has called\n", static_cast<int>(logBlk));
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
        if (C > 1 && blk == m_dwPartitionStartBlock[1]) {
            if (mode == kModePlain && page + 1 == m_pages_per_blk) return PageKind::kListPage;
            if (mode == kModeFota && page == 0) return PageKind::kFotaHeader;
            if (mode == kModeFota && page == 1) return PageKind::kSpacePage;
            if (mode == kModeFota && page == 2) return PageKind::kListPage;
        }
        const ulong perPage = m_mainarea_sz_bytes / 4;
        for (ulong k = mode == kModePlain ? 2 : 3; k < C; ++k) {
            if (m_dwPartitionStartBlock[k] != blk || (m_dwPartitionAttribute[k] & mtk::kAttrMap) == 0) continue;
            if (uint64_t{page} * perPage > m_dwPartitionSize[k]) return PageKind::kImage;
            *which = k;
            return PageKind::kBlockMap;
        }
        return PageKind::kImage;
    }
    if (!m_bFSExist || page != 0) return PageKind::kImage;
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
        const bool uImage = C > 0 && (m_dwPartitionAttribute[C - 1] & mtk::kAttrUImage) != 0;
        const bool fota = LayoutMode() == kModeFota;
        const mtk::ListParams list{fota ? 2u : 1u, C, fota ? C - 2 : C - 1};
        const uchar* src = kind == PageKind::kPattern ? m_pattern_data.get() : ptrs[0];
        if (kind == PageKind::kBootHeader) dbgprintf("blk == 0 &&  page_num == 0\n");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            mtk::DevicePage pg(m_PageBuf[s].get(), m_page_sz_bytes, m_mainarea_sz_bytes, m_x16);
            pg.Load(src);
            bool fsFlag = false, spare = true;
            ulong value = 0;
            switch (kind) {
                case PageKind::kBootHeader:
                    mtk::MakeBootHeader(pg, m_dwBlockMap, s, m_HeaderBlocks,
                                        C > 1 ? m_dwPartitionStartBlock[1] : m_FS_Start_L);
                    break;
                case PageKind::kListPage: mtk::MakeListPage(pg, Table(), m_dwBlockMap, s, list); break;
                case PageKind::kFotaHeader:
                    mtk::MakeListHeaderPage(pg);
                    spare = false;
                    break;
                case PageKind::kSpacePage:
                    mtk::MakeSpacePage(pg, Table(), m_dwBlockMap, s, list, uImage ? C - 1 : mtk::kNoIndex);
                    break;
                case PageKind::kBlockMap:
                    mtk::MakeBlockMapPage(pg, m_dwBlockMap, s, m_dwPartitionStartBlock[which],
                                          m_dwPartitionSize[which], page, m_mainarea_sz_bytes / 4);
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
