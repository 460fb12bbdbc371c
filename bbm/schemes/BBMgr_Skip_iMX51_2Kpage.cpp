// Skip_iMX51_2Kpage (0xC5): BBMgr_Skip_iMX51_2Kpage.h has the on-flash
// layout.
#include "BBMgr_Skip_iMX51_2Kpage.h"

#include <cstdio>
#include <cstring>

#include "Imx51Ecc.h"
#include "MtdTable.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_iMX51_2Kpage";

constexpr BadBlockMgr::ErrorSite kErrMissing{errs::kSetting, 88};
constexpr BadBlockMgr::ErrorSite kErrCount{errs::kSetting, 91};
constexpr BadBlockMgr::ErrorSite kErrEnd{errs::kSetting, 104};
constexpr BadBlockMgr::ErrorSite kErrLength{errs::kSetting, 108};
constexpr BadBlockMgr::ErrorSite kErrPageSize{errs::kOutOfRange, 115};
constexpr BadBlockMgr::ErrorSite kErrTableSize{errs::kSetting, 118};
constexpr BadBlockMgr::ErrorSite kErrMaps{errs::kSetting, 123};
constexpr BadBlockMgr::ErrorSite kErrTables{errs::kSetting, 151};

constexpr const char kAllocText[] = "No Enough memory allocated\n";
constexpr const char kEndText[] = "Partition End Address exceeds device size.";
constexpr const char kOverlapText[] = "Partition End Address overlaps BB table blocks.";
constexpr const char kLengthText[] = "Partition Length is invalid value.";

// Pattern, version, three 0xFF: by table page (N - 2 first).
constexpr uint8_t kPattern[2][8] = {{'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0xFF},
                                    {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0xFF}};

}  // namespace

BBMgr_Skip_iMX51_2Kpage::BBMgr_Skip_iMX51_2Kpage(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk,
                                                 ulong blk_bad_max, ulong main_words, ulong spare_words,
                                                 FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                                                 ulong die_image_start, ulong die_area_end, ulong die_image_end,
                                                 ulong dev_area_size, ulong bb_mark_offset)
    : BBMgr_ImxSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                    dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                    bb_mark_offset) {
    ulong value = 0;
    m_bb_mark_offset = m_prog_api_p != nullptr && m_prog_api_p->SFValueGet("Bad Block Marker Offset", &value) ? value : 0;
}

void BBMgr_Skip_iMX51_2Kpage::ReadPartitions() {
    ulong count = 0;
    SFValueGetPrivate("SMP Partition Number", &count, kErrMissing.line, kFile);
    if (count == 0) Raise(kErrCount, kFile, "Image Error: Number of Partitions set to 0.");
    if (count > static_cast<ulong>(kMaxPartitions)) Raise(kErrCount, kFile, "Image Error: Number of Partitions exceeds 16.");
    partition::PartitionSpec given[kMaxPartitions];
    partition::ReadStartEndLength(*this, partition::kSmpOptionNames, static_cast<int>(count), given, kErrMissing.line,
                                  kFile, nullptr);
    // The settings are main-area byte addresses; D bytes to a block.
    const uint64_t d = uint64_t{m_pages_per_blk} * m_mainarea_sz_bytes;
    m_count = 0;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        Partition& p = m_parts[i];
        if (d == 0) {
            p = Partition{};
            continue;
        }
        p.start = static_cast<ulong>(given[i].start / d);
        p.end = static_cast<ulong>(static_cast<ulong>(given[i].end + 1u) / d) - 1u;
        p.length = static_cast<ulong>((uint64_t{given[i].length} + d - 1) / d);
        p.count = p.end - p.start + 1u;
        if (p.end >= m_dev_blocks) Raise(kErrEnd, kFile, kEndText);
        if (p.end + kTableBlocks >= m_dev_blocks) Raise(kErrEnd, kFile, kOverlapText);
        if (p.length != 0 && uint64_t{p.start} + p.length > SkipMapped()) Raise(kErrLength, kFile, kLengthText);
    }
    m_count = static_cast<int>(count);
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions();
    // The table pages are 2112 bytes, which the NAND algorithm programs as
    // whole device pages.
    if (m_mainarea_sz_bytes != 2048 || m_spare_sz_bytes != 64) {
        dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
        Raise(kErrPageSize, kFile, nullptr);
    }
    if (m_dev_blocks > kMaxBlocks)
        Raise(kErrTableSize, kFile, "Bad block manager does not support creating tables larger than 1 page.");
    AllocateMaps(kErrMaps, kFile, kAllocText);
    ulong next = 0;
    for (int i = 0; i < m_count; ++i) {
        const Partition& p = m_parts[i];
        const uint64_t dataEnd = uint64_t{p.start} + p.length;
        for (uint64_t b = p.start; b < dataEnd && b < m_dev_blocks; ++b)
            m_prog_api_p->BlockRangeSet(kRangeProgram, static_cast<ulong>(b), kBlockIn);
        for (uint64_t b = dataEnd; b <= p.end && b < m_dev_blocks; ++b)
            m_prog_api_p->BlockRangeSet(kRangeProgram, static_cast<ulong>(b), kBlockOut);
        next = p.end + 1u;
    }
    for (ulong b = next; b < m_dev_blocks; ++b)
        m_prog_api_p->BlockRangeSet(kRangeProgram, b, b + kTableBlocks >= m_dev_blocks ? kBlockIn : kBlockOut);
    m_prog_api_p->BlockRangeCommit();
    if (m_tables.get() == nullptr) m_tables.Allocate(m_prog_api_p, 2 * MAX_SOCKET_NUM * kTablePage, 0xFF, kErrTables, kFile, kAllocText);
    std::memset(m_tables.get(), 0xFF, 2 * MAX_SOCKET_NUM * kTablePage);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (int w = 0; w < 2; ++w) {
            uint8_t* t = Table(s, w);
            std::memcpy(t + kPatternAt, kPattern[w], sizeof kPattern[w]);
            imx51::EncodeTable(t, t + kCodeAt);
        }
}

bool BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    FillMaps(kTableBlocks);
    bool stop = false;
    if (m_tables.get() == nullptr) return false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (int w = 0; w < 2; ++w) {
            uint8_t* t = Table(s, w);
            std::memset(t, 0xFF, kPatternAt);
            for (ulong i = 0; i < Listed(s); ++i) {
                const ulong b = m_bb_list_p[s][i].blk_num;
                if (b / 4 < kPatternAt) mtdbbt::MarkBad(t, b);
            }
            imx51::EncodeTable(t, t + kCodeAt);
        }
        // The table blocks are the highest good ones: image data there would
        // be overwritten by the table (or the table by the data).
        for (ulong k = 1; k <= kTableBlocks && k <= m_dev_blocks; ++k) {
            const ulong dev = DeviceBlock(s, m_dev_blocks - k);
            if (dev >= m_dev_blocks || !ProgrammedOn(s, dev, m_dev_blocks - kTableBlocks)) continue;
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "BB table block %d holds image data on DUT%d \n", static_cast<int>(dev),
                          DutLabel(s));
            if (FailSockets(1u << s, 1, text, kFailBadBlocks, 0)) stop = true;
            break;
        }
    }
    return stop;
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                          ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (page == 0 && m_tables.get() != nullptr && m_dev_blocks >= kTableBlocks && blk + kTableBlocks >= m_dev_blocks &&
        blk < m_dev_blocks) {
        const int which = blk + 1 == m_dev_blocks ? 1 : 0;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = Table(s, which);
    }
    GuardUnmapped(blk, mode, ptrs);
}

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() {
    dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
    m_tables.Reset();
}
