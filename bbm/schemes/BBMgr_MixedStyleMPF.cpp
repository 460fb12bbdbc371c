// BBMgr_MixedStyleMPF ("Mixed style Multiple Partition", 0x9C): partitions
// placed block for block, skipped forwards, or skipped backwards while they
// carry a per-socket two-bit bad-block table protected by a Reed-Solomon
// code over GF(2^10) in 528-byte chunks; the same tables read back from the
// devices at power-up. The layout is at the top of the header.
#include "BBMgr_MixedStyleMPF.h"

#include <cstdio>
#include <cstring>

#include "BuildTime.h"
#include "LM_Phapi.h"
#include "MtdTable.h"
#include "PageLayout.h"
#include "ReedSolomon.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_MixedStyleMPF";

using Site = BadBlockMgr::ErrorSite;
constexpr Site kErrPartitionEnd{errs::kSetting, 212};
constexpr Site kErrPageBuffer{errs::kSetting, 150};
constexpr Site kErrSwapBuffer{errs::kSetting, 156};
constexpr Site kErrDecodedBuffer{errs::kSetting, 270};
constexpr Site kErrAssertInfo{errs::kInternal, 262};
constexpr Site kErrNoPartition{errs::kOutOfRange, 330};
constexpr Site kErrStyle{errs::kOutOfRange, 352};
constexpr Site kErrRevPastDevice{errs::kOutOfRange, 390};
constexpr Site kErrPageNoPartition{errs::kOutOfRange, 455};
constexpr Site kErrSwapPage{errs::kOutOfRange, 432};

// Host operation codes under which image block 0 and the table block swap.
constexpr uint32_t kOpProgram = 3;
constexpr uint32_t kOpVerify = 10;

const rs::Code& ChunkCode() {
    static const rs::Code code(rs::codes::kGf10Table512);
    return code;
}

using Cls = BBMgr_MixedStyleMPF;

uint32_t Chunks(uint32_t pageBytes) { return pageBytes / Cls::kChunkBytes; }

// The first block chunk j of table page tp holds (64-bit: never wraps).
uint64_t ChunkFirstBlock(uint32_t tp, uint32_t mainBytes, uint32_t j) {
    return uint64_t{tp} * 4 * mainBytes + uint64_t{Cls::kChunkBlocks} * j;
}

}  // namespace

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                         ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p,
                                         uchar dev_width, ulong die_area_start, ulong die_image_start,
                                         ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                                         ulong bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bb_mark_offset) {
    dbgprintf("BBMgr_MixedStyleMPF: construct\n");
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
    dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_tablePageOwner[s].Reset();
        m_pTablePageBuf[s] = nullptr;
    }
    m_badBlockInfoOwner.Reset();
    m_BadBlockInfo_p = nullptr;
    m_swapPageOwner.Reset();
    m_pSwapPageBuf = nullptr;
    m_pageDecodedOwner.Reset();
    m_pPageDecoded = nullptr;
}

// ---------------------------------------------------------------------------
// The chunk code and the table page.

void BBMgr_MixedStyleMPF::ChunkParity(const uint8_t* data, uint8_t* parity) { ChunkCode().Encode(data, parity); }

void BBMgr_MixedStyleMPF::BuildTablePage(uint8_t* page, uint32_t pageBytes, uint32_t mainBytes, uint32_t tablePage,
                                         uint32_t devBlocks, bool lastBlock, const BadBlkTable* list,
                                         uint32_t count) {
    if (pageBytes >= kPatternAt + kPatternBytes)
        std::memcpy(page + kPatternAt, lastBlock ? kLastBlockPattern : kPattern, kPatternBytes);
    for (uint32_t i = 0; i < Chunks(pageBytes); ++i) {
        uint8_t* chunk = page + kChunkBytes * i;
        std::memset(chunk, 0xFF, kChunkData);
        if (i == 1) page[kChunkFlagAt] = 0x01;
        const uint64_t first = ChunkFirstBlock(tablePage, mainBytes, i);
        if (first <= devBlocks)
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t b = list[k].blk_num;
                if (b < devBlocks && b >= first && b - first < kChunkBlocks)
                    mtdbbt::MarkBad(chunk, static_cast<uint32_t>(b - first));
            }
        ChunkParity(chunk, chunk + kParityAt);
    }
}

int BBMgr_MixedStyleMPF::DecodeTablePage(const uint8_t* page, uint32_t pageBytes, uint32_t mainBytes,
                                         uint32_t tablePage, uint32_t devBlocks,
                                         void (*mark)(void* ctx, uint32_t blk), void* ctx) {
    // Chunk 0 carries the pattern (the writer leaves the other chunks'
    // spare bytes 2..5 as the image has them); each chunk that holds device
    // blocks must have its parity. Nothing is taken from a page with a
    // failing chunk.
    const uint32_t chunks = Chunks(pageBytes);
    if (chunks == 0 || (std::memcmp(page + kPatternAt, kLastBlockPattern, kPatternBytes) != 0 &&
                        std::memcmp(page + kPatternAt, kPattern, kPatternBytes) != 0))
        return 1;
    uint32_t visited = 0;
    for (; visited < chunks && ChunkFirstBlock(tablePage, mainBytes, visited) <= devBlocks; ++visited) {
        const uint8_t* chunk = page + kChunkBytes * visited;
        uint8_t parity[kParityBytes];
        ChunkParity(chunk, parity);
        if (std::memcmp(parity, chunk + kParityAt, kParityBytes) != 0) return 2;
    }
    for (uint32_t j = 0; j < visited; ++j) {
        const uint8_t* chunk = page + kChunkBytes * j;
        const uint64_t first = ChunkFirstBlock(tablePage, mainBytes, j);
        for (uint32_t e = 0; e < kChunkBlocks && first + e < devBlocks; ++e)
            if (!mtdbbt::IsGood(chunk, e)) mark(ctx, static_cast<uint32_t>(first + e));
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Settings and partitions.

BadBlockMgr::ulong BBMgr_MixedStyleMPF::SpareBlocks(int n) const {
    const uint64_t span = uint64_t{m_PartEnd[n]} - m_PartStart[n] + 1;
    return span > m_PartLength[n] ? static_cast<ulong>(span - m_PartLength[n]) : 0;
}

void BBMgr_MixedStyleMPF::ReadPartitions() {
    FlashProgAPI& api = *m_prog_api_p;
    for (int n = 0; n < kPartitions; ++n) {
        char name[48];
        auto get = [&](const char* what, ulong* v) {
            std::snprintf(name, sizeof name, "QMP Partition %d %s", n + 1, what);
            return api.SFValueGet(name, v);
        };
        ulong start = kUnset, end = kUnset, length = 0, attr = 0, style = kSkip, maxBB = 0;
        get("Start", &start);
        get("End", &end);
        get("Length", &length);
        const bool haveAttr = get("Attribute", &attr);
        ulong option = 0;
        const bool haveStyle = get("Style", &option);
        m_PartNoPadding[n] = false;
        if (haveAttr && (attr & 0xFFu) != 0xFFu) {
            style = attr & 0x7Fu;
            m_PartNoPadding[n] = (attr & 0x80u) != 0;
        } else if (haveStyle) {
            style = option;
        }
        m_PartStart[n] = start;
        m_PartDataStart[n] = start;
        m_PartEnd[n] = end;
        m_PartLength[n] = length;
        m_PartStyle[n] = style;
        const bool haveMaxBB = get("maxBB", &option);
        if (haveAttr && (attr >> 16) != 0xFFFFu) {
            maxBB = attr >> 16;
        } else if (haveMaxBB) {
            maxBB = option;
        } else if (style == kPlaced) {
            maxBB = end - start;
        } else if (style == kMapPlaced) {
            maxBB = end == start ? 0 : end - start - 1;
        } else {
            maxBB = end - start - length + 1;
        }
        // A skipping partition cannot take more bad blocks than its span
        // has spare blocks: its data would leave the span.
        if ((style == kSkip || style == kMapSkip) && IsPartitionUsed(n) && maxBB > SpareBlocks(n))
            maxBB = SpareBlocks(n);
        m_PartMaxBB[n] = maxBB;
    }
    // The data of a "NO PADDING" partition are only its length: the image
    // leaves out its unused blocks, and every partition behind it starts
    // that much earlier in the image.
    for (int j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j) || !m_PartNoPadding[j]) continue;
        const ulong unused = SpareBlocks(j);
        for (int n = 0; n < kPartitions; ++n)
            if (IsPartitionUsed(n) && m_PartStart[n] > m_PartStart[j]) m_PartDataStart[n] -= unused;
    }
}

int BBMgr_MixedStyleMPF::FindPartition(ulong b) const {
    for (int n = 0; n < kPartitions; ++n) {
        if (!IsPartitionUsed(n)) continue;
        // The partition-relative block, 64-bit signed so that nothing wraps.
        const int64_t d = int64_t{b} - m_PartDataStart[n] + m_PartStart[n];
        if (m_PartStyle[n] == kMapSkip) {
            if (d > int64_t{m_PartEnd[n]} - m_PartLength[n] && d <= int64_t{m_PartEnd[n]}) return n;
        } else if (d >= int64_t{m_PartStart[n]} && d < int64_t{m_PartStart[n]} + m_PartLength[n]) {
            return n;
        }
    }
    return kNoPartition;
}

int BBMgr_MixedStyleMPF::FirstMapPartition() const {
    for (int n = 0; n < kPartitions; ++n)
        if (IsPartitionUsed(n) && (m_PartStyle[n] == kMapSkip || m_PartStyle[n] == kMapPlaced)) return n;
    return kNoPartition;
}

void BBMgr_MixedStyleMPF::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", ModuleBuildTime());
    BadBlockMgr::Initialize();
    FlashProgAPI& api = *m_prog_api_p;
    m_BBMapBlock = -1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pTablePageBuf[s] != nullptr) continue;
        m_tablePageOwner[s] = HostBuffer(&api, m_page_sz_bytes, kErrPageBuffer, kFile, kNoHostMemoryText);
        m_pTablePageBuf[s] = m_tablePageOwner[s].get();
    }
    if (m_pSwapPageBuf == nullptr) {
        m_swapPageOwner = HostBuffer(&api, m_page_sz_bytes, kErrSwapBuffer, kFile, kNoHostMemoryText);
        m_pSwapPageBuf = m_swapPageOwner.get();
    }

    ReadPartitions();

    for (int n = 0; n < kPartitions; ++n) {
        if (!IsPartitionUsed(n)) continue;
        if (m_PartEnd[n] != kUnset && m_PartEnd[n] >= m_dev_blocks)
            Raise(kErrPartitionEnd, kFile, "Partition End Address exceeds device size.");
        char text[240];
        const int used = std::snprintf(text, sizeof text,
                                       "Partition#%d: start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ",
                                       n, static_cast<unsigned>(m_PartStart[n]), static_cast<unsigned>(m_PartEnd[n]),
                                       static_cast<unsigned>(m_PartLength[n]), static_cast<int>(m_PartDataStart[n]));
        std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "%sstyle = 0x%X, maxBB = #%d [IN BLOCK]\n",
                      m_PartNoPadding[n] ? "NO PADDING " : "", static_cast<unsigned>(m_PartStyle[n]),
                      static_cast<int>(m_PartMaxBB[n]));
        MgrLogMsg(text, 0);
    }
    MgrLogMsg("style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n", 0);

    // Blocks in no partition leave the program range; the table
    // partitions' blocks join it (their pages carry the tables).
    const ulong blocks = NumBlocksProgGet();
    for (ulong b = 0; b < blocks; ++b) {
        const int c = FindPartition(b);
        if (c == kNoPartition) {
            api.BlockRangeSet(kRangeProgram, b, kBlockOut);
            api.BlockRangeCommit();
        } else if (m_PartStyle[c] == kMapSkip || m_PartStyle[c] == kMapPlaced) {
            m_BBMapBlock = static_cast<int32_t>(b);
            dbgprintf("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
            api.BlockRangeSet(kRangeProgram, b, kBlockIn);
            api.BlockRangeCommit();
        }
    }

    if (m_BadBlockInfo_p == nullptr) {
        m_badBlockInfoOwner = HostBuffer(&api, m_dev_blocks);
        m_BadBlockInfo_p = m_badBlockInfoOwner.get();
        if (m_BadBlockInfo_p == nullptr) RaiseAssert(kErrAssertInfo, kFile, "assert failed: m_BadBlockInfo_p");
    }

    m_bbmarkmask = 0xFF00;
    m_BBMarkLocation = m_page_sz_bytes / kChunkBytes * kChunkBytes - 15;
    if (m_dev_word_size == 2)
        MgrLogMsg("Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping "
                  "function under 16bit mode.\n",
                  0);

    const uint64_t perTablePage = uint64_t{4} * m_mainarea_sz_bytes;
    m_BBTablepagesPerBlock = perTablePage == 0 ? 1 : static_cast<ulong>((m_dev_blocks + perTablePage - 1) / perTablePage);
    if (m_BBTablepagesPerBlock == 0) m_BBTablepagesPerBlock = 1;
    m_BBTablepages = 0;
    const int map = FirstMapPartition();
    if (map != kNoPartition) {
        const uint64_t pages = uint64_t{m_BBTablepagesPerBlock} * m_PartLength[map];
        m_BBTablepages = pages > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<ulong>(pages);
    }
    if (m_pPageDecoded == nullptr) {
        m_pageDecodedOwner = HostBuffer(&api, MAX_SOCKET_NUM * m_BBTablepagesPerBlock, kErrDecodedBuffer, kFile,
                                        kNoHostMemoryText);
        m_pPageDecoded = m_pageDecodedOwner.get();
    }
    std::memset(m_pPageDecoded, 0, MAX_SOCKET_NUM * m_BBTablepagesPerBlock);
    dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", static_cast<int>(m_BBTablepagesPerBlock),
              static_cast<int>(m_BBTablepages));
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                  static_cast<int>((m_BBMarkLocation - m_mainarea_sz_words) / m_dev_word_size),
                  static_cast<unsigned>(m_bbmarkmask));
    PostLine(text);
}

// ---------------------------------------------------------------------------
// Translation.

bool BBMgr_MixedStyleMPF::Swapping() {
    if (m_BBMapBlock == -1) return false;
    const uint32_t* op = m_prog_api_p->CurrentOperationGet();
    return op != nullptr && (*op == kOpProgram || *op == kOpVerify);
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    ulong b = logBlk;
    if (Swapping()) {
        const ulong mapBlock = static_cast<ulong>(m_BBMapBlock);
        if (b == 0) {
            b = mapBlock;
        } else if (b == mapBlock) {
            b = 0;
        }
    }
    const int c = FindPartition(b);
    if (c == kNoPartition) Raise(kErrNoPartition, kFile, nullptr);
    const ulong d = DeviceBlock(c, b);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = d;
    switch (m_PartStyle[c]) {
        case kSkip: BlockNumTranslate_Skip(d, phys, m_PartStart[c]); return;
        case kMapSkip: Skip_Rev(d, phys, m_PartEnd[c]); return;
        case kPlaced:
        case kMapPlaced: return;
        default: Raise(kErrStyle, kFile, nullptr);
    }
}

void BBMgr_MixedStyleMPF::Skip_Rev(ulong d, ulong phys[4], ulong areaEnd) {
    bool haveMask = false;
    uint16_t active = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BadBlkTable* list = m_bb_list_p[s];
        const ulong listed = Listed(s);
        // Each pass moves the block down by the bad blocks the previous
        // pass newly covered (from the new block up to below the old one).
        int64_t p = d;
        int64_t hi = areaEnd;
        for (;;) {
            ulong n = 0;
            for (ulong i = 0; i < listed; ++i)
                if (int64_t{list[i].blk_num} >= p && int64_t{list[i].blk_num} <= hi) ++n;
            if (n == 0) break;
            hi = p - 1;
            p -= n;
            if (p < 0) break;
        }
        phys[s] = static_cast<ulong>(p);
        if (p < 0 || p >= int64_t{m_dev_blocks}) {
            if (!haveMask) {
                active = ActiveDUTMaskGet();
                haveMask = true;
            }
            if ((active & (1u << s)) != 0) Raise(kErrRevPastDevice, kFile, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Page data.

void BBMgr_MixedStyleMPF::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    ulong b = blk;
    if (Swapping() && (blk == 0 || blk == static_cast<ulong>(m_BBMapBlock))) {
        if (page >= m_pages_per_blk || m_pSwapPageBuf == nullptr) Raise(kErrSwapPage, kFile, nullptr);
        // The page comes from the other block's place in the image.
        b = blk == 0 ? static_cast<ulong>(m_BBMapBlock) : 0;
        mode = DATA_MODE_SHARED;
        const uint64_t offset = (uint64_t{page} + uint64_t{b} * m_pages_per_blk) * m_page_sz_bytes;
        ulong got = 0;
        if (offset <= 0xFFFFFFFFu)
            got = m_prog_api_p->ImageWorkspaceRead(static_cast<uint32_t>(offset), &m_pSwapPageBuf, m_page_sz_bytes);
        // Past the image's end the page reads erased, as the NAND algorithm
        // takes data past the image.
        if (got < m_page_sz_bytes) std::memset(m_pSwapPageBuf + got, 0xFF, m_page_sz_bytes - got);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_pSwapPageBuf;
    } else {
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    }

    const int c = FindPartition(b);
    if (c == kNoPartition) Raise(kErrPageNoPartition, kFile, nullptr);
    const ulong d = DeviceBlock(c, b);
    const ulong style = m_PartStyle[c];
    if (style == kPlaced || style == kMapPlaced)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (IsListed(s, d)) {
                mode = DATA_MODE_PER_SOCKET;
                ptrs[s] = nullptr;
            }
    if ((style == kMapSkip || style == kMapPlaced) && page < m_BBTablepagesPerBlock) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uchar* buf = m_pTablePageBuf[s];
            if (ptrs[s] == nullptr || buf == nullptr) continue;
            std::memcpy(buf, ptrs[s], m_page_sz_bytes);
            BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 0);
            BuildTablePage(buf, m_page_sz_bytes, m_mainarea_sz_bytes, static_cast<uint32_t>(page), m_dev_blocks,
                           d == m_dev_blocks - 1, m_bb_list_p[s], Listed(s));
            BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 0);
            ptrs[s] = buf;
        }
    }
}

// ---------------------------------------------------------------------------
// Bad blocks.

bool BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong count[kPartitions] = {};
        const ulong listed = Listed(s);
        for (ulong i = 0; i < listed; ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            for (int n = 0; n < kPartitions; ++n)
                if (IsPartitionUsed(n) && b >= m_PartStart[n] && b <= m_PartEnd[n]) {
                    ++count[n];
                    break;
                }
        }
        for (int n = 0; n < kPartitions; ++n) {
            if (!IsPartitionUsed(n) || count[n] <= m_PartMaxBB[n]) continue;
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text,
                          "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(count[n]), n, IndexLabel(s), static_cast<int>(m_PartMaxBB[n]));
            if (FailSockets(1u << s, 1, text, kFailDetect)) return true;
        }
    }
    return false;
}

int BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
    for (int n = 0; n < kPartitions; ++n)
        if (IsPartitionUsed(n) && (m_PartStyle[n] == kPlaced || m_PartStyle[n] == kMapPlaced)) return 1;
    return 0;
}

int BBMgr_MixedStyleMPF::BB_QueryStyle() { return FirstMapPartition() != kNoPartition ? BBMARK_TABLE : BBMARK_DEFAULT; }

// ---------------------------------------------------------------------------
// The tables read back at power-up.

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_TablePageFound[s] = -1;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    if (m_pPageDecoded != nullptr) std::memset(m_pPageDecoded, 0, MAX_SOCKET_NUM * m_BBTablepagesPerBlock);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || static_cast<ulong>(i) >= m_BBTablepages) return 0;
    const int c = FirstMapPartition();
    if (c == kNoPartition) return 0;
    const ulong idx = static_cast<ulong>(i);
    const ulong a = idx / m_BBTablepagesPerBlock;
    page = static_cast<int>(idx % m_BBTablepagesPerBlock);
    if (m_PartStyle[c] == kMapPlaced) {
        blk = static_cast<int>(m_PartStart[c] + a);
    } else {
        blk = static_cast<int>(m_PartEnd[c] - m_BBTablepages / m_BBTablepagesPerBlock + 1 + a);
    }
    dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", blk, page);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int i, ushort** pages) {
    if (i < 0 || static_cast<ulong>(i) >= m_BBTablepages) return 0;
    if (pages == nullptr || m_BadBlockInfo_p == nullptr || m_pPageDecoded == nullptr) return 1;
    const uint16_t active = ActiveDUTMaskGet();
    const ulong tp = static_cast<ulong>(i) % m_BBTablepagesPerBlock;
    const bool x16 = m_dev_word_size == 2;
    struct Marker {
        uchar* info;
        uchar bit;
    };
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* buf = m_pTablePageBuf[s];
        if ((active & (1u << s)) == 0 || pages[s] == nullptr || buf == nullptr) continue;
        // The words as the device's bytes (a 16-bit word high byte first, an
        // 8-bit device's byte in the low byte), then in the table's order.
        std::memset(buf, 0xFF, m_page_sz_bytes);
        layout::WordsToBytes(pages[s], m_page_sz_words, x16, buf);
        BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 0);
        Marker marker{m_BadBlockInfo_p, static_cast<uchar>(1u << s)};
        const int r = DecodeTablePage(
            buf, m_page_sz_bytes, m_mainarea_sz_bytes, static_cast<uint32_t>(tp), m_dev_blocks,
            [](void* ctx, uint32_t b) {
                Marker& m = *static_cast<Marker*>(ctx);
                m.info[b] = static_cast<uchar>(m.info[b] | m.bit);
            },
            &marker);
        if (r == 1) {
            dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
            continue;
        }
        if (r == 2) {
            dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
            continue;
        }
        m_pPageDecoded[static_cast<ulong>(s) * m_BBTablepagesPerBlock + tp] = 1;
        if (static_cast<int>(tp) > m_TablePageFound[s]) m_TablePageFound[s] = static_cast<int>(tp);
    }
    return 1;
}

int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uchar* dst) {
    if (dst == nullptr || m_BadBlockInfo_p == nullptr || m_pPageDecoded == nullptr) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    // Every page of a socket's table must have come from a good copy.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((active & (1u << s)) == 0) continue;
        for (ulong tp = 0; tp < m_BBTablepagesPerBlock; ++tp)
            if (m_pPageDecoded[static_cast<ulong>(s) * m_BBTablepagesPerBlock + tp] == 0) return 0;
    }
    std::memcpy(dst, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
