// BBMgr_MTK ("MTK File Trans format", 0x63): a MediaTek image of up to 16
// partitions ("MTK Partition N Start/Size/CodeFlag/MFlag", N = 1..16).
//
// Image, in blocks of pages (main then spare bytes): the code partitions
// below m_FS_Start, each at its start block; then the file system's L
// logical blocks (L = its MFlag), one pattern block per region (R = its
// size / 256) and a block holding the placement table (L u32 values,
// little-endian in the device's byte order; read, never programmed).
//
// On-flash layout, per socket:
//   - code blocks: image block b on the b-th good block from block 0;
//   - file system: region r = device blocks m_FS_Start + 256r .. + 255; its
//     first good block is its pattern block, logical blocks follow the
//     placement table (MtkFamily.h);
//   - generated pages, each finished with the spare code (variant A):
//       block 0, page 0 (boot header): eight copies of six u16 at main
//         50 + 64g: value u = the device block of image block u when u is
//         below partition 1's size, else 0;
//       last page of partition 2's start block (partition table): entry u
//         (u = 1..10, partitions by index) at 8 + 16(u - 1): u32 device
//         block of its start (0 unless a used code partition), "ENFB" at
//         +4 when its MFlag is 1; u16 code partitions - 1 at 160;
//       first block of a code partition with CodeFlag 1 and MFlag 1
//         (block map): page p holds entries p*n .. (n = main words / 4),
//         entry e the u32 device block of image block start + 1 + e; pages
//         while p*n <= size;
//       page 0 of each pattern block: bad blocks in the region + 12 at main
//         64 and 320, spare with the file-system flag and that value.
//   Every other page is the image's. Fields are little-endian in the
//   device's byte order.
//
// BBMgr_MTK_FDM45 ("MTK NAND FDM 4.5", 0x9D): the same image, with
// "MRFlag" in MFlag's place (1: "ENFB" and a block map, 2: "RESB"), each
// partition's "Max blocks" (the file system's: L), "Version" (2: the
// 256-byte spare code) and "Feature set". Bit 0 set: the layout above, the
// table's count a u32 at 160. Bit 0 clear: code blocks by skip up to the
// first partition from index 2 with a room, then each code partition on
// good blocks from B(start of the one before) + its room (B(its last
// block) + 1 without); partition 2's first block is the FOTA super block:
// page 0 the header text (no spare code), page 1 the descriptors of
// partitions 2..15 (count C - 2), page 2 the partition list of 2..11
// (count C - 2). No debug lines in Initialize or the placement.
#include "BBMgr_MTK.h"

#include <cstdio>

#include "ImageRecords.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_MTK";
constexpr BBMgr_MTK::Style kStyle63{kFile, "BBMgr_MTK", " MFlag", false};
constexpr BBMgr_MTK::Style kStyle45{"..\\BBMgr_MTK_FDM45", "BBMgr_MTK_FDM45", " MRFlag", true};

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrMissing{errs::kSetting, 118};
constexpr ErrorSite kErrPartitionAddress{errs::kSetting, 124};
constexpr ErrorSite kErrFsArea{errs::kSetting, 162};
constexpr ErrorSite kErrPlacement{errs::kSetting, 171};
constexpr ErrorSite kErrMemory{errs::kSetting, 190};
constexpr ErrorSite kErrGeometry{errs::kDriver, 102};
constexpr ErrorSite kErrUnused{errs::kSetting, 131};
constexpr ErrorSite kErrMaxBlocks{errs::kSetting, 133};

constexpr const char kTextPartitionAddress[] = "Partition Address exceeds device size.";
constexpr const char kTextFsArea[] = "File system area exceeds device size.";
constexpr const char kTextPlacement[] = "Placement table of the file system is invalid.";

constexpr BadBlockMgr::ulong kTableEntries = 10, kTableAt = 8, kTableStride = 16, kTableCountAt = 160;
constexpr char kEnfb[4] = {'E', 'N', 'F', 'B'};
constexpr char kResb[4] = {'R', 'E', 'S', 'B'};

using mtk::PatternKind;
void BadLine(int s, BadBlockMgr::ulong r, BadBlockMgr::ulong count) {
    dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", s, static_cast<int>(r), static_cast<int>(count));
}
void PatternLine(PatternKind, BadBlockMgr::ulong, BadBlockMgr::ulong img, BadBlockMgr::ulong dev) {
    dbgprintf("Make Pattern blk %d ==> %d\n", static_cast<int>(img), static_cast<int>(dev));
}
constexpr mtk::RegionLines kLines{nullptr, &BadLine, nullptr, &PatternLine};
constexpr mtk::RegionLines kNoLines{nullptr, nullptr, nullptr, nullptr};

}  // namespace

BBMgr_MTK::BBMgr_MTK(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                     ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a, ulong b, ulong c, ulong d,
                     ulong e, ulong markOffset)
    : BBMgr_MTK(kStyle63, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, dev_width,
                a, b, c, d, e, markOffset) {}

BBMgr_MTK::BBMgr_MTK(const Style& style, ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                     ulong main_words, ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a, ulong b,
                     ulong c, ulong d, ulong e, ulong markOffset)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, dev_width, a,
                     b, c, d, e, markOffset),
      m_spare(mtkecc::Variant::kA, main_words, spare_words, dev_width / 8u),
      m_style(style) {
    dbgprintf("%s: ctor\n", m_style.name);
}

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                 ulong main_words, ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a,
                                 ulong b, ulong c, ulong d, ulong e, ulong markOffset)
    : BBMgr_MTK(kStyle45, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, dev_width,
                a, b, c, d, e, markOffset) {}

BBMgr_MTK::~BBMgr_MTK() {
    dbgprintf("%s: dtor\n", m_style.name);
    m_BlockMap.Free(m_prog_api_p);
}

void BBMgr_MTK::SetSpareAreaValues(const uchar* main, uchar* spare, bool fsFlag, int value) const {
    if (m_style.fdm45 && m_Version == 2) m_spare.SetSpareAreaValues_Ver2(main, spare, fsFlag, value);
    else m_spare.SetSpareAreaValues(main, spare, fsFlag, value);
}

// ---- Initialize -------------------------------------------------------------------

void BBMgr_MTK::Initialize() {
    BadBlockMgr::Initialize();
    m_x16 = m_bus_width == 16;
    CheckGeometry();
    ReadPartitions();
    if (m_style.fdm45) {
        SFValueGetPrivate("Version", &m_Version, kErrMissing.line, m_style.file);
        SFValueGetPrivate("Feature set", &m_FeatureSet, kErrMissing.line, m_style.file);
    }
    ChooseFileSystem();
    if (Packed()) CheckPacked();
    if (m_bFSExist) {
        CheckFileSystemArea();
        ReadPlacementTable();
    }
    AllocateBuffers();
    PlanProgramRange();
}

// Every generated field and code must lie inside the page.
void BBMgr_MTK::CheckGeometry() {
    if ((m_bus_width != 8 && m_bus_width != 16) || !m_spare.Fits() || m_mainarea_sz_bytes < 512)
        Raise(kErrGeometry, m_style.file, "Page size is not supported.\n");
}

void BBMgr_MTK::ReadPartitions() {
    const char* const kSuffix[5] = {" Start", " Size", " CodeFlag", m_style.flagName, " Max blocks"};
    ulong* const dst[5] = {m_PartStart, m_PartSize, m_PartCodeFlag, m_PartMFlag, m_PartMaxBlocks};
    const int fields = m_style.fdm45 ? 5 : 4;
    for (int i = 0; i < kPartitions; ++i) {
        for (int f = 0; f < fields; ++f) {
            char name[48];
            partition::FormatOptionName(name, sizeof name, "MTK Partition ", i + 1, kSuffix[f]);
            SFValueGetPrivate(name, &dst[f][i], kErrMissing.line, m_style.file);
        }
        // A used partition lies inside the device, size included.
        if (IsPartitionUsed(i) &&
            (m_PartStart[i] >= m_dev_blocks || uint64_t{m_PartStart[i]} + m_PartSize[i] > m_dev_blocks))
            Raise(kErrPartitionAddress, m_style.file, kTextPartitionAddress);
    }
}

void BBMgr_MTK::ChooseFileSystem() {
    m_bFSExist = false;
    m_FS_Start = m_dev_blocks;
    m_Codepart_num = kPartitions;  // no file-system partition: every partition is code
    m_region_num = 0;
    m_logical_blk_num = 0;
    for (int i = 0; i < kPartitions; ++i) {
        if (m_PartCodeFlag[i] != 0) continue;
        m_Codepart_num = static_cast<ulong>(i);
        if (IsPartitionUsed(i)) {
            m_FS_Start = m_PartStart[i];
            m_bFSExist = true;
            m_region_num = m_PartSize[i] / mtk::kRegionBlocks;
            m_logical_blk_num = m_style.fdm45 ? m_PartMaxBlocks[i] : m_PartMFlag[i];
        }
        break;
    }
    for (int i = 0; i < kPartitions; ++i)
        m_attr[i] = m_PartMFlag[i] == 1 ? mtk::kAttrMap : m_PartMFlag[i] == 2 ? mtk::kAttrReserve : 0;
    if (!Quiet()) dbgprintf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n", static_cast<int>(m_region_num),
              static_cast<int>(m_logical_blk_num), static_cast<int>(m_Codepart_num));
}

// The regions inside the device, room for the logical blocks, the pattern
// blocks inside what is programmed and the placement table inside the image.
void BBMgr_MTK::CheckFileSystemArea() {
    const uint64_t R = m_region_num, L = m_logical_blk_num;
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    const uint64_t table = uint64_t{m_FS_Start} + L + R;
    const bool fits = uint64_t{m_FS_Start} + mtk::kRegionBlocks * R <= m_dev_blocks && L <= mtk::kRegionSlots * R &&
                      (R == 0 || table - 1 < NumBlocksProgGet()) &&
                      (L == 0 || table * blockBytes + 4 * L <= uint64_t{m_img_blocks} * blockBytes);
    if (!fits) Raise(kErrFsArea, m_style.file, kTextFsArea);
}

void BBMgr_MTK::ReadPlacementTable() {
    const ulong L = m_logical_blk_num;
    m_placement.Allocate(m_prog_api_p, L, 0, kErrMemory, m_style.file, kNoHostMemoryText);
    if (L == 0) return;
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    const uint64_t offset = (uint64_t{m_FS_Start} + L + m_region_num) * blockBytes;
    imgrec::ImageReader reader(*this, *m_prog_api_p, m_style.file, uint64_t{m_img_blocks} * blockBytes, m_page_sz_bytes,
                               m_mainarea_sz_bytes);
    const imgrec::Failure outside{kErrFsArea, kTextFsArea};
    reader.SetBadRequest(outside);
    reader.SetShortRead(outside);
    reader.Values(offset, L, 4, imgrec::Order::kLittle, m_placement.get(), {false, m_x16, false}, outside);
    if (!mtk::CheckPlacementTable(m_placement.get(), L, m_region_num)) Raise(kErrPlacement, m_style.file, kTextPlacement);
}

void BBMgr_MTK::AllocateBuffers() {
    m_BlockMap.Allocate(*this, m_dev_blocks, kErrMemory, m_style.file, kNoHostMemoryText);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_PageBuf[s].Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrMemory, m_style.file, kNoHostMemoryText);
        if (m_bFSExist)
            m_BadBlksInRegion[s].Allocate(m_prog_api_p, m_region_num, 0, kErrMemory, m_style.file, kNoHostMemoryText);
    }
}

BadBlockMgr::ulong BBMgr_MTK::CodeEnd() const {
    for (ulong j = m_Codepart_num; j-- > 0;)
        if (IsPartitionUsed(static_cast<int>(j))) return m_PartStart[j] + m_PartSize[j];
    return 0;
}

void BBMgr_MTK::PlanProgramRange() {
    FlashProgAPI& api = *m_prog_api_p;
    for (ulong j = 0; j < m_Codepart_num; ++j)
        if (IsPartitionUsed(static_cast<int>(j))) api.BlockRangeSet(kRangeProgram, m_PartStart[j], kBlockIn);
    if (m_bFSExist) {
        const ulong L = m_logical_blk_num, R = m_region_num;
        for (ulong r = 0; r < R; ++r) api.BlockRangeSet(kRangeProgram, m_FS_Start + L + r, kBlockIn);
        for (ulong b = CodeEnd(); b < m_FS_Start; ++b) {
            if (!Quiet()) dbgprintf("nBlk = %d, m_FS_Start = %d\n", static_cast<int>(b), static_cast<int>(m_FS_Start));
            api.BlockRangeSet(kRangeProgram, b, kBlockOut);
        }
        for (ulong b = m_FS_Start + L + R; b < m_dev_blocks; ++b) {
            if (!Quiet()) dbgprintf("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(b), static_cast<int>(m_dev_blocks));
            api.BlockRangeSet(kRangeProgram, b, kBlockOut);
        }
    }
    api.BlockRangeCommit();
}

// ---- Packed placement (FDM 4.5, feature bit 0 clear) -----------------------------

void BBMgr_MTK::PackedRange(ulong* a, ulong* m) const {
    *a = kPartitions;
    for (ulong i = 2; i < kPartitions; ++i)
        if (m_PartCodeFlag[i] != 1) {
            *a = i;
            break;
        }
    *m = *a;
    for (ulong i = 2; i < *a; ++i)
        if (m_PartMaxBlocks[i] != 0) {
            *m = i;
            break;
        }
}

// Every packed partition, and the one its room is counted from, is in use
// and holds its blocks in its room.
void BBMgr_MTK::CheckPacked() {
    ulong a = 0, m = 0;
    PackedRange(&a, &m);
    if (m >= a) return;
    for (ulong i = m - 1; i < a; ++i) {
        char text[64];
        if (!IsPartitionUsed(static_cast<int>(i))) {
            std::snprintf(text, sizeof text, "Partition %d is not used.", static_cast<int>(i));
            Raise(kErrUnused, m_style.file, text);
        }
        const ulong max = m_PartMaxBlocks[i];
        if (max != 0 && max < m_PartSize[i]) {
            std::snprintf(text, sizeof text, "Partition %d max blocks below its size.", static_cast<int>(i));
            Raise(kErrMaxBlocks, m_style.file, text);
        }
    }
}

mtk::PartitionTable BBMgr_MTK::FotaTable() const {
    // Every index: the list marks partitions past the code ones too.
    return {m_PartStart, m_PartSize, m_attr, m_PartMaxBlocks, kPartitions};
}

// Skip placement up to the first partition with a room, the rest packed;
// blocks of partitions from a on and between partitions stay unplaced.
bool BBMgr_MTK::MapPacked(int s, const ulong* bad, ulong n, uint64_t* last, bool* stop) {
    ulong a = 0, m = 0;
    PackedRange(&a, &m);
    const ulong skipEnd = m < a ? m_PartStart[m] : m_FS_Start;
    const ulong codeEnd = CodeEnd() < skipEnd ? CodeEnd() : skipEnd;
    uint64_t p = 0;
    ulong i = 0;
    for (ulong b = 0; b < skipEnd; ++b) {
        while (i < n && bad[i] == p) {
            ++p;
            ++i;
        }
        if (p < m_dev_blocks) m_BlockMap.Set(s, b, static_cast<ulong>(p));
        if (b + 1 == codeEnd) *last = p;
        ++p;
    }
    const ulong k = mtk::PackPartitions(m_BlockMap, s, bad, n, FotaTable(), m, a, m_dev_blocks, last);
    if (k == mtk::kNoIndex) return true;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(k), SktLabel(s));
    if (FailSocket(s, text)) *stop = true;
    return false;
}

// ---- Placement --------------------------------------------------------------------

bool BBMgr_MTK::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failedMask = 0;
    bool stop = false;
    if (m_bFSExist) stop = mtk::FsAreaTooManyBad(*this, m_FS_Start, m_region_num, m_logical_blk_num, &m_failedMask);
    if (!stop) stop = MapBlocks();
    return stop;
}

bool BBMgr_MTK::FailSocket(int s, const char* text) {
    m_failedMask |= 1u << s;
    m_BlockMap.Fill(s, partition::kNoBlock);
    return FailSockets(1u << s, 0, text);
}

bool BBMgr_MTK::MapBlocks() {
    bool stop = false;
    const ulong codeEnd = CodeEnd() < m_FS_Start ? CodeEnd() : m_FS_Start;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_BlockMap.Fill(s, partition::kNoBlock);
        if ((m_failedMask & (1u << s)) != 0) continue;
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        // Code blocks: the skip placement from block 0, or packed.
        uint64_t p = 0, lastCode = 0;
        ulong i = 0;
        if (Packed()) {
            if (!MapPacked(s, bad, n, &lastCode, &stop)) continue;
        } else {
            for (ulong b = 0; b < m_FS_Start; ++b) {
                while (i < n && bad[i] == p) {
                    ++p;
                    ++i;
                }
                if (p < m_dev_blocks) m_BlockMap.Set(s, b, static_cast<ulong>(p));
                if (b + 1 == codeEnd) lastCode = p;
                ++p;
            }
        }
        if (!m_bFSExist) continue;
        char text[kEvtLogLineMax + 1];
        if (codeEnd != 0 && lastCode >= m_FS_Start) {
            std::snprintf(text, sizeof text, "FS Image start after %d, on DUT%d, currently %d \n",
                          static_cast<int>(m_FS_Start), SktLabel(s), static_cast<int>(lastCode));
            if (FailSocket(s, text)) stop = true;
            continue;
        }
        const mtk::RegionArea area{m_FS_Start,      m_region_num, m_FS_Start, m_logical_blk_num,
                                   m_FS_Start + m_logical_blk_num, m_placement.get()};
        if (mtk::PlaceRegions(m_BlockMap, s, bad, n, area, m_BadBlksInRegion[s].get(), Quiet() ? kNoLines : kLines) !=
            mtk::RegionFit::kFits) {
            std::snprintf(text, sizeof text, mtk::kPlacementMisfitText, SktLabel(s));
            if (FailSocket(s, text)) stop = true;
        }
    }
    return stop;
}

void BBMgr_MTK::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong v = m_BlockMap.Lookup(s, logBlk);
        if (v == partition::kNoBlock) {
            dbgprintf("unused %d blk in %d has called\n", static_cast<int>(logBlk), s);
            phys[s] = m_dev_blocks - 1;
        } else {
            phys[s] = v;
        }
    }
}

// ---- Pages ------------------------------------------------------------------------

BBMgr_MTK::PageKind BBMgr_MTK::Classify(ulong blk, ulong page, ulong* which) const {
    if (blk < m_FS_Start) {
        // The boot header only in a code area: a file system from block 0
        // keeps its first page.
        if (blk == 0 && page == 0) return PageKind::kBootHeader;
        if (IsPartitionUsed(1) && blk == m_PartStart[1]) {
            if (Packed() && page == 0) return PageKind::kFotaHeader;
            if (Packed() && page == 1) return PageKind::kSpacePage;
            if (Packed() && page == 2) return PageKind::kListPage;
            if (!Packed() && page + 1 == m_pages_per_blk) return PageKind::kPartitionTable;
        }
        for (ulong k = 0; k < m_Codepart_num; ++k) {
            if (!IsPartitionUsed(static_cast<int>(k)) || m_PartStart[k] != blk) continue;
            if (m_PartCodeFlag[k] != 1 || m_PartMFlag[k] != 1) continue;
            const uint64_t first = uint64_t{page} * (m_mainarea_sz_words / 4);
            if (first > m_PartSize[k]) return PageKind::kImage;
            *which = k;
            return PageKind::kBlockMap;
        }
        return PageKind::kImage;
    }
    if (!m_bFSExist || page != 0) return PageKind::kImage;
    const uint64_t first = uint64_t{m_FS_Start} + m_logical_blk_num;
    if (blk < first || blk >= first + m_region_num) return PageKind::kImage;
    *which = static_cast<ulong>(blk - first);
    return PageKind::kPattern;
}

void BBMgr_MTK::MakeBootHeader(int s, mtk::DevicePage& pg) const {
    mtk::MakeBootHeader(pg, m_BlockMap, s, 0, m_PartSize[0]);
}

void BBMgr_MTK::MakePartitionTable(int s, mtk::DevicePage& pg) const {
    for (ulong u = 1; u <= kTableEntries; ++u) {
        const ulong at = kTableAt + kTableStride * (u - 1);
        const bool code = u < m_Codepart_num && IsPartitionUsed(static_cast<int>(u));
        pg.Put32(at, code ? m_BlockMap.Lookup(s, m_PartStart[u]) : 0);
        if (m_PartMFlag[u] == 1) pg.PutBytes(at + 4, kEnfb, sizeof kEnfb);
        if (m_style.fdm45 && m_PartMFlag[u] == 2) pg.PutBytes(at + 4, kResb, sizeof kResb);
    }
    // FDM 4.5 counts in a u32.
    if (m_style.fdm45) pg.Put32(kTableCountAt, m_Codepart_num - 1);
    else pg.Put16(kTableCountAt, static_cast<uint16_t>(m_Codepart_num - 1));
}

void BBMgr_MTK::MakeBlockMap(int s, int k, ulong page, mtk::DevicePage& pg) const {
    mtk::MakeBlockMapPage(pg, m_BlockMap, s, m_PartStart[k], m_PartSize[k], page, m_mainarea_sz_words / 4);
}

void BBMgr_MTK::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    ulong which = 0;
    const PageKind kind = Classify(blk, page, &which);
    if (kind != PageKind::kImage) {
        const uchar* src = ptrs[0];
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            mtk::DevicePage pg(m_PageBuf[s].get(), m_page_sz_bytes, m_mainarea_sz_bytes, m_x16);
            pg.Load(src);
            bool fsFlag = false, spare = true;
            int value = 0;
            const ulong C = m_Codepart_num;
            const mtk::ListParams fota{2u, C, C - 2};
            switch (kind) {
                case PageKind::kFotaHeader:
                    mtk::MakeListHeaderPage(pg);
                    spare = false;
                    break;
                case PageKind::kSpacePage: mtk::MakeSpacePage(pg, FotaTable(), m_BlockMap, s, fota, mtk::kNoIndex); break;
                case PageKind::kListPage: mtk::MakeListPage(pg, FotaTable(), m_BlockMap, s, fota); break;
                case PageKind::kBootHeader: MakeBootHeader(s, pg); break;
                case PageKind::kPartitionTable: MakePartitionTable(s, pg); break;
                case PageKind::kBlockMap: MakeBlockMap(s, static_cast<int>(which), page, pg); break;
                case PageKind::kPattern: {
                    const ulong bad = m_BadBlksInRegion[s][which];
                    const ulong v = bad + mtk::kPatternBias;
                    dbgprintf("m_BadBlksInRegion[%d][%d] = %d (%d)\n", s, static_cast<int>(which),
                              static_cast<int>(bad), static_cast<int>(v));
                    mtk::MakePatternPage(pg, v);
                    fsFlag = true;
                    value = static_cast<int>(v);
                    break;
                }
                case PageKind::kImage: break;
            }
            if (spare) SetSpareAreaValues(pg.Main(), pg.Spare(), fsFlag, value);
            pg.Finish();
            ptrs[s] = m_PageBuf[s].get();
        }
        mode = DATA_MODE_PER_SOCKET;
    }
    partition::WithholdSockets(m_failedMask, mode, ptrs);
    partition::GuardUnmappedSockets(m_BlockMap, blk, m_dev_blocks, mode, ptrs);
}
