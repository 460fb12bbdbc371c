// BBMgr_ADI_HiFFS ("ADI With HiFFS System", 0xA3): boot area, user area with
// replacements and the HiFFS map-table blocks (layout: BBMgr_HiFFS_ADI.h).
#include "BBMgr_HiFFS_ADI.h"

#include <cstdio>
#include <cstring>

#include "HiffsEcc.h"
#include "HiffsMap.h"
#include "PageLayout.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_HiFFS_ADI";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr uint16_t kLineVersion = 118;
constexpr uint16_t kLineBootCode = 122;
constexpr ErrorSite kErrBootCodeSize{errs::kSetting, 124};
constexpr ErrorSite kErrAlloc{errs::kSetting, 131};
constexpr ErrorSite kErrImageBlocks{errs::kSetting, 146};
constexpr ErrorSite kErrReservedArea{errs::kSetting, 148};
constexpr ErrorSite kErrImageBelowReserve{errs::kSetting, 150};
constexpr ErrorSite kErrCopyAssert{errs::kInternal, 402};

}  // namespace

BBMgr_ADI_HiFFS::BBMgr_ADI_HiFFS(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                 ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                                 ulong die_area_start, ulong die_image_start, ulong die_area_end,
                                 ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                  dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                  bb_mark_offset) {
    dbgprintf("BBMgr_ADI_HiFFS::ctor\n");
}

BBMgr_ADI_HiFFS::~BBMgr_ADI_HiFFS() { dbgprintf("BBMgr_ADI_HiFFS: dtor\n"); }

BadBlockMgr::ulong BBMgr_ADI_HiFFS::SectorsPerCopy() const {
    return (m_BmpEntries + hiffs::kSectorEntries - 1) / hiffs::kSectorEntries;
}

void BBMgr_ADI_HiFFS::Initialize() {
    dbgprintf("BBMgr_ADI_HiFFS::Initialize\n");
    BadBlockMgr::Initialize();
    FlashProgAPI& api = *m_prog_api_p;
    SFValueGetPrivate("HiFFS Version", &m_MapTableNumBlocks, kLineVersion, kFile);
    if (m_MapTableNumBlocks == 0) m_MapTableNumBlocks = 2;
    SFValueGetPrivate("BootCode SizeBlock", &m_BootCodeSizeBlock, kLineBootCode, kFile);
    // Logical boot blocks past the boot area would have no device block.
    if (m_BootCodeSizeBlock > kBootAreaBlocks)
        Raise(kErrBootCodeSize, kFile, "BootCode SizeBlock exceeds boot area size.");
    m_BootAreaBlocks = kBootAreaBlocks;
    for (ulong& n : m_bb_listed) n = 0;
    m_PageBytes = m_page_sz_bytes;
    const uint64_t entries = uint64_t{m_blk_bad_max} + m_MapTableNumBlocks;
    if (m_img_blocks > m_dev_blocks) Raise(kErrImageBlocks, kFile, "Image blks exceed device blks");
    if (entries > m_dev_blocks) Raise(kErrReservedArea, kFile, "RBA area exceeds device size.");
    // The image holds the user blocks and then the reserved area's N blocks.
    if (m_img_blocks < entries) Raise(kErrImageBelowReserve, kFile, "Image blks less than RBA area size.");
    m_BmpEntries = static_cast<ulong>(entries);

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const char* text = HostBuffer::kTextNoEnoughAllocated;
        // A later Initialize may bring other settings: the arrays follow them.
        if (m_Bmp_p[s].size() != m_BmpEntries) m_Bmp_p[s].Allocate(&api, m_BmpEntries, 0xFF, kErrAlloc, kFile, text);
        if (!m_PageBuf_p[s].Ok()) {
            m_PageBuf_p[s] = HostBuffer(&api, m_PageBytes, kErrAlloc, kFile, text);
            std::memset(m_PageBuf_p[s].get(), 0xFF, m_PageBytes);
        }
        if (m_BootMap_p[s].get() == nullptr) m_BootMap_p[s].Allocate(&api, kBootAreaBlocks, 0xFF, kErrAlloc, kFile, text);
        if (m_MapBlk_p[s].size() != m_MapTableNumBlocks)
            m_MapBlk_p[s].Allocate(&api, m_MapTableNumBlocks, 0xFF, kErrAlloc, kFile, text);
    }
    m_BlankPage_p = HostBuffer(&api, m_PageBytes, kErrAlloc, kFile, HostBuffer::kTextNoEnoughAllocated);
    std::memset(m_BlankPage_p.get(), 0xFF, m_PageBytes);

    m_MapAreaStart = m_dev_blocks - m_BmpEntries;
    m_ReservedAreaSize = m_BmpEntries;
    m_UserAreaBlocks = m_img_blocks - m_BmpEntries;

    for (ulong i = m_BootCodeSizeBlock; i < kBootAreaBlocks; ++i) api.BlockRangeSet(kRangeProgram, i, kBlockOut);
    api.BlockRangeCommit();
    // The map copies are programmed as logical blocks U.. (PageDataGet's
    // numbering); the blocks they land on are erased.
    for (ulong i = 0; i < m_MapTableNumBlocks; ++i) {
        const ulong j = m_MapAreaStart + i;
        api.BlockRangeSet(kRangeProgram, m_UserAreaBlocks + i, kBlockIn);
        api.BlockRangeSet(kRangeErase, j, kBlockIn);
        dbgprintf("%d block of Map Blocks sets enabled for program\n", static_cast<int>(j));
    }
    api.BlockRangeCommit();
}

bool BBMgr_ADI_HiFFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    char text[160];  // the host keeps one event-log line of it
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong n = Listed(s);
        if (n > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(n), SktLabel(s), static_cast<int>(m_blk_bad_max));
            if (FailSockets(1u << s, 1, text)) stop = true;
            continue;
        }
        ulong boot = 0;
        for (ulong i = 0; i < n; ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            boot += b > 0 && b < kBootAreaBlocks ? 1 : 0;
        }
        const ulong padding = kBootAreaBlocks - m_BootCodeSizeBlock;
        if (boot > padding) {
            std::snprintf(text, sizeof text,
                          "There are too many bad blocks in boot partition on the device need:%d blocks of padding "
                          "on DUT%d \n",
                          static_cast<int>(padding), SktLabel(s));
            if (FailSockets(1u << s, 1, text)) stop = true;
        }
    }
    if (stop) return true;
    BootLoaderBlockMapGenerate();
    return BMPBufferGenerate();
}

void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate() {
    dbgprintf("BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_BootMap_p[s].get() == nullptr) continue;
        // Every boot block by the skip rule, block 7 included.
        for (ulong i = 0; i < kBootAreaBlocks; ++i) {
            const uint64_t dev = SkipTranslateOne(s, i, 0);
            m_BootMap_p[s][i] = dev > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(dev);
        }
    }
}

bool BBMgr_ADI_HiFFS::BMPBufferGenerate() {
    dbgprintf("BBMgr_ADI_HiFFS::BMPBufferGenerate()\n");
    bool stop = false;
    const ulong D = m_dev_blocks, B = m_blk_bad_max, N = m_BmpEntries, M = m_MapTableNumBlocks;
    const ulong start = m_MapAreaStart;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_Bmp_p[s].get() == nullptr || m_MapBlk_p[s].get() == nullptr) continue;
        uint32_t* map = m_Bmp_p[s].get();
        for (ulong i = 0; i < N; ++i) map[i] = hiffs::kEntryFree;
        // The map-table blocks: the first M good blocks from D - N up; a bad
        // block passed over is marked bad.
        ulong blk = start;
        for (ulong i = 0; i < M; ++i) {
            while (blk < D && IsListed(s, blk)) {
                map[blk - start] = hiffs::kEntryBad;
                ++blk;
            }
            m_MapBlk_p[s][i] = blk;
            if (blk < D) map[blk - start] = hiffs::kEntryMapBlock;
            ++blk;
        }
        const ulong lastMapBlock = m_MapBlk_p[s][M - 1];

        // Replacements from D - 1 down, past listed blocks; listed blocks
        // above D - B stop the assignment.
        const ulong n = Listed(s);
        BadBlkTable* L = m_bb_list_p[s];
        if (n == 0 || L[0].blk_num > D - B) continue;
        uint16_t e = static_cast<uint16_t>(N - 1);
        uint16_t u = 0;
        ulong c = 0;
        for (ulong m = 0; m < n && L[m].blk_num <= D - B; ++m) {
            if (L[m].blk_num < kBootAreaBlocks) {
                ++c;
                continue;
            }
            auto candidate = [&] { return uint64_t{D - 1} - (m - c) - u; };
            for (ulong k = n; k-- > 0;) {
                if (candidate() != L[k].blk_num) continue;
                ++u;
                if (e < N) map[e] = hiffs::kEntryBad;
                --e;
            }
            const uint64_t r = candidate();
            // A replacement on (or below) a map-table block would receive
            // both a map copy and a user block.
            if (r <= lastMapBlock) {
                char text[kEvtLogLineMax + 1];
                std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                              static_cast<int>(n), DutLabel(s));
                if (FailSockets(1u << s, 1, text)) stop = true;
                break;
            }
            L[m].value = static_cast<ulong>(r);
            if (L[m].blk_num < D - B) {
                if (e < N) map[e] = L[m].blk_num;
                --e;
            }
        }
    }
    return stop;
}

void BBMgr_ADI_HiFFS::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    const ulong U = m_UserAreaBlocks;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logBlk < kBootAreaBlocks && m_BootMap_p[s].get() != nullptr) {
            phys[s] = m_BootMap_p[s][logBlk];
        } else if (logBlk >= U && logBlk - U < m_MapTableNumBlocks && m_MapBlk_p[s].get() != nullptr) {
            // The map copies by the numbers PageDataGet gives them.
            phys[s] = m_MapBlk_p[s][logBlk - U];
            dbgprintf("map blk = %d, translated_block_nums = %d\n", static_cast<int>(logBlk), static_cast<int>(phys[s]));
        } else {
            phys[s] = Replacement(s, logBlk);
            if (phys[s] != logBlk)
                dbgprintf("skt : %d bad blk = %d, translated_block_nums = %d\n", s, static_cast<int>(logBlk),
                          static_cast<int>(phys[s]));
        }
    }
}

BadBlockMgr::ulong BBMgr_ADI_HiFFS::NumWordsProgPerPageGet(ulong blk, ulong /*page*/) {
    return m_mainarea_sz_words + (m_prog_spare != 0 || blk >= m_UserAreaBlocks ? m_spare_sz_words : 0);
}

void BBMgr_ADI_HiFFS::SwapEndianBuff(uchar* buf, ulong len, ulong width) {
    if (width == 2) layout::SwapPairs(buf, len - len % 2);
    else if (width == 4) layout::SwapQuads(buf, buf, len - len % 4);
}

void BBMgr_ADI_HiFFS::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    if (blk < m_UserAreaBlocks) {
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
        return;
    }
    const ulong copy = blk - m_UserAreaBlocks;
    if (copy >= m_MapTableNumBlocks)
        RaiseAssert(kErrCopyAssert, kFile, "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
    const ulong sectors = SectorsPerCopy();
    const ulong sequence = page + copy * sectors;
    if (uint64_t{page} * hiffs::kSectorEntries >= m_BmpEntries) {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_BlankPage_p.get();
        return;
    }
    dbgprintf("map blk = %d, dwSequence = %d\n", static_cast<int>(blk), static_cast<int>(sequence));
    mode = DATA_MODE_PER_SOCKET;
    const bool swap = m_dev_word_size == 2 && m_prog_api_p->SpareAreaGet(8) == 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* buf = m_PageBuf_p[s].get();
        std::memset(buf, 0xFF, m_PageBytes);
        hiffs::WriteSector(buf, sequence, page, m_Bmp_p[s].get(), m_BmpEntries);
        hiffs::SetSpareAreaValues(buf, buf + m_mainarea_sz_words * m_dev_word_size, m_dev_word_size);
        if (swap) SwapEndianBuff(buf, m_PageBytes, 2);
        ptrs[s] = buf;
    }
}
