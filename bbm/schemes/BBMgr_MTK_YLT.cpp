#include "BBMgr_MTK_YLT.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MtkSpareEcc.h"
#include "PageLayout.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_MTK_YLT";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrBbtSizeMissing{errs::kSetting, 88};
constexpr ErrorSite kErrMaskSizeMissing{errs::kSetting, 89};
constexpr ErrorSite kErrImageBeyond{errs::kSetting, 110};
constexpr ErrorSite kErrUbaBeyond{errs::kSetting, 112};
constexpr ErrorSite kErrRbaBeyond{errs::kSetting, 114};
constexpr ErrorSite kErrRbaNotAtEnd{errs::kSetting, 116};
constexpr ErrorSite kErrUbaInRba{errs::kSetting, 118};
constexpr ErrorSite kErrImageBelow{errs::kSetting, 120};
constexpr ErrorSite kErrMaskBeyondPage{errs::kSetting, 122};
constexpr ErrorSite kErrTableBeyondBlock{errs::kSetting, 124};
constexpr ErrorSite kErrSpareTooSmall{errs::kDriver, 126};
constexpr ErrorSite kErrBlockRange{errs::kOutOfRange, 240};
constexpr ErrorSite kErrEffectiveBlock{errs::kSetting, 248};
constexpr ErrorSite kErrPageBlockRange{errs::kOutOfRange, 300};
constexpr ErrorSite kErrPageRange{errs::kOutOfRange, 302};

// Pages of more main words than this carry the spare codes.
constexpr BadBlockMgr::ulong kCodedMainWords = 512;

}  // namespace

BBMgr_MTK_YLT::BBMgr_MTK_YLT(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                             ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                             ulong die_area_start, ulong die_image_start, ulong die_area_end, ulong die_image_end,
                             ulong dev_area_size, ulong bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bb_mark_offset),
      m_ucBusWidth(dev_width) {
    dbgprintf("BBMgr_MTK_YLT::ctor\n");
}

BBMgr_MTK_YLT::~BBMgr_MTK_YLT() { dbgprintf("BBMgr_MTK_YLT: dtor\n"); }

BBMgr_MTK_YLT::ulong BBMgr_MTK_YLT::TablePages() const {
    const ulong half = m_mainarea_sz_bytes / 2;
    return half == 0 ? 0 : (m_usBBTSize + half - 1) / half;
}

void BBMgr_MTK_YLT::Initialize() {
    SFValueGetPrivate(m_bbtSizeName, &m_usBBTSize, kErrBbtSizeMissing.line, kFile);
    SFValueGetPrivate(m_bitMaskSizeName, &m_usBitMaskSize, kErrMaskSizeMissing.line, kFile);
    (void)m_unlockedAreaName;
    dbgprintf("m_usBBTSize = %d\n", static_cast<int>(m_usBBTSize));
    dbgprintf("m_usBitMaskSize = %d\n", static_cast<int>(m_usBitMaskSize));

    // The reserve is the table size plus the two table blocks; a size that
    // would not fit the device must not wrap its start round.
    if (uint64_t{m_usBBTSize} + 2 > m_dev_blocks) Raise(kErrRbaBeyond, kFile, "RBA area exceeds device size.");
    m_dwRBABlocks = m_usBBTSize + 2;
    m_dwRBAStart = m_dev_blocks - m_dwRBABlocks;
    m_dwUBAStart = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();
    m_dwPageBytes = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;

    // The tables must fit where the target reads them, before anything is
    // sized from them.
    if (m_usBitMaskSize > m_mainarea_sz_bytes) Raise(kErrMaskBeyondPage, kFile, "Bit Mask Table Size exceeds page size.");
    if (uint64_t{kFirstTablePage} + TablePages() > m_pages_per_blk)
        Raise(kErrTableBeyondBlock, kFile, "Bad Block Table Size exceeds block size.");
    if (m_mainarea_sz_words > kCodedMainWords &&
        (m_mainarea_sz_bytes < 256 * mtkecc::kYltChunks || m_spare_sz_bytes < mtkecc::kYltSpareBytes))
        Raise(kErrSpareTooSmall, kFile, "Page too small for the spare codes.");

    if (m_dev_blocks < m_img_blocks) Raise(kErrImageBeyond, kFile, "Image blks exceed device blks");
    if (m_dev_blocks <= m_dwUBAStart) Raise(kErrUbaBeyond, kFile, "UBA area exceeds device size.");
    if (uint64_t{m_dwRBAStart} + m_dwRBABlocks > m_dev_blocks) Raise(kErrRbaBeyond, kFile, "RBA area exceeds device size.");
    if (m_dwRBAStart + m_dwRBABlocks != m_dev_blocks)
        Raise(kErrRbaNotAtEnd, kFile, "RBA area is not at the end of the device");
    if (m_dwUBAStart >= m_dwRBAStart) Raise(kErrUbaInRba, kFile, "UBA start block is in RBA area.");
    m_dwUBABlocks = m_img_blocks - (m_dwUBAStart < m_dwRBAStart ? m_dwUBAStart + m_dwRBABlocks : m_dwUBAStart);
    // The table blocks take their pages from the image's last two blocks,
    // and every block below the reserve must have a translation.
    if (m_img_blocks < m_dev_blocks) Raise(kErrImageBelow, kFile, "Image blks below device blks");

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_pBBT[s].assign(m_usBBTSize, 0xFF);
        m_pBitMask[s].assign(m_usBitMaskSize, 0xFF);
        m_pPageBuf[s].assign(m_dwPageBytes, 0xFF);
        m_dwTableBlk[s][0] = m_dev_blocks - 1;
        m_dwTableBlk[s][1] = m_dev_blocks - 2;
        m_dwNextRepl[s] = m_dwRBAStart;
    }

    FlashProgAPI& api = *m_prog_api_p;
    for (ulong b = m_dwRBAStart; b + 2 < m_dev_blocks; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeSet(kRangeProgram, m_dev_blocks - 2, kBlockIn);
    api.BlockRangeSet(kRangeProgram, m_dev_blocks - 1, kBlockIn);
    api.BlockRangeCommit();
}

// ---------------------------------------------------------------------------
// Replacement.

void BBMgr_MTK_YLT::FailSocket(int s, const char* text, bool& stop) {
    if (FailSockets(1u << s, 1, text)) stop = true;
}

bool BBMgr_MTK_YLT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return CalculateReplacementBlks();
}

bool BBMgr_MTK_YLT::CalculateReplacementBlks() {
    bool stop = false;
    char text[kEvtLogLineMax + 1];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong n = Listed(s);
        if (m_bb_listed[s] > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(m_bb_listed[s]), DutLabel(s));
            FailSocket(s, text, stop);
            continue;
        }
        std::fill(m_pBitMask[s].begin(), m_pBitMask[s].end(), 0xFF);
        // The table blocks: the last two good blocks of the device.
        int found = 0;
        for (ulong b = m_dev_blocks; b-- > 0 && found < 2;)
            if (!IsListed(s, b)) m_dwTableBlk[s][found++] = b;

        BadBlkTable* list = m_bb_list_p[s];
        ulong next = m_dwRBAStart;
        ulong replaced = 0;
        ulong lastUsed = 0;
        bool maskShort = false;
        for (ulong i = 0; i < n; ++i) {
            const ulong b = list[i].blk_num;
            if (b >= m_dwRBAStart) {
                list[i].value = b;  // inside the reserve: its own replacement
                continue;
            }
            while (next < m_dev_blocks && IsListed(s, next)) ++next;
            list[i].value = next;
            lastUsed = next;
            ++next;
            ++replaced;
            if (b / 8 < m_usBitMaskSize) {
                m_pBitMask[s][b / 8] = static_cast<uchar>(m_pBitMask[s][b / 8] & ~(1u << (b % 8)));
            } else if (!maskShort) {
                maskShort = true;
                std::snprintf(text, sizeof text, "Bit mask table too small : block %d on DUT%d \n", static_cast<int>(b),
                              DutLabel(s));
                FailSocket(s, text, stop);
            }
        }
        m_dwNextRepl[s] = next;
        if (maskShort) continue;
        // Every replacement must lie below the lower table block, and the
        // table holds T / 2 entries.
        if ((replaced != 0 && (found < 2 || lastUsed >= m_dwTableBlk[s][1])) || replaced > m_usBBTSize / 2) {
            std::snprintf(text, sizeof text, "Bad block Table overflow : %d bad blocks on DUT%d \n", static_cast<int>(n),
                          DutLabel(s));
            FailSocket(s, text, stop);
            continue;
        }
        std::fill(m_pBBT[s].begin(), m_pBBT[s].end(), 0xFF);
        ulong at = 0;
        for (ulong i = 0; i < n; ++i) {
            const ulong b = list[i].blk_num;
            if (b >= m_dwRBAStart) continue;
            hw::store_le16(&m_pBBT[s][at], static_cast<uint16_t>(b));
            at += 2;
        }
    }
    return stop;
}

// ---------------------------------------------------------------------------
// Translation and pages.

void BBMgr_MTK_YLT::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    if (logBlk >= NumBlocksProgGet()) Raise(kErrBlockRange, kFile, nullptr);
    if (logBlk < m_dwUBABlocks) {
        ulong p = logBlk + m_dwUBAStart;
        if (m_dwUBAStart <= m_dwRBAStart && p >= m_dwRBAStart) p += m_dwRBABlocks;
        if (p >= m_dev_blocks) Raise(kErrEffectiveBlock, kFile, "effective block number exceeds device size");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Replacement(s, p);
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logBlk == m_dev_blocks - 1) phys[s] = m_dwTableBlk[s][0];
        else if (logBlk == m_dev_blocks - 2) phys[s] = m_dwTableBlk[s][1];
        else phys[s] = logBlk;  // the reserve's own blocks, for reading a device back
    }
}

BBMgr_MTK_YLT::ulong BBMgr_MTK_YLT::NumWordsProgPerPageGet(ulong blk, ulong /*page*/) {
    if (blk < m_dwUBABlocks && m_program_spare == 0) return m_mainarea_sz_words;
    return m_mainarea_sz_words + m_spare_sz_words;
}

BBMgr_MTK_YLT::ulong BBMgr_MTK_YLT::NumWordsReadPerPageGet(ulong /*blk*/, ulong /*page*/) {
    return m_program_spare == 1 ? m_mainarea_sz_words + m_spare_sz_words : m_mainarea_sz_words;
}

void BBMgr_MTK_YLT::UpdateECCLargeBlk(uchar* page, uchar* spare) { mtkecc::YltSpareCodes(page, spare); }

void BBMgr_MTK_YLT::BuildPage(int s, const uchar* image, ulong page) {
    uchar* buf = m_pPageBuf[s].data();
    std::memcpy(buf, image, m_page_sz_bytes);
    const bool x16 = m_dev_word_size == 2;
    if (x16) layout::SwapPairs(buf, m_page_sz_bytes);
    if (page == 0) {
        hw::store_le16(buf + kNextReplAt, static_cast<uint16_t>(m_dwNextRepl[s]));
    } else if (page == kBitMaskPage) {
        std::copy(m_pBitMask[s].begin(), m_pBitMask[s].end(), buf);
    } else {
        const ulong half = m_mainarea_sz_bytes / 2;
        const ulong from = (page - kFirstTablePage) * half;
        const ulong len = std::min(half, m_usBBTSize - from);
        std::copy_n(m_pBBT[s].begin() + from, len, buf);
    }
    if (m_mainarea_sz_words > kCodedMainWords) UpdateECCLargeBlk(buf, buf + m_mainarea_sz_bytes);
    if (x16) layout::SwapPairs(buf, m_page_sz_bytes);
}

void BBMgr_MTK_YLT::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet()) Raise(kErrPageBlockRange, kFile, nullptr);
    if (page >= m_pages_per_blk) Raise(kErrPageRange, kFile, nullptr);
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk + 2 < m_dev_blocks) return;
    const bool table = page >= kFirstTablePage && page < kFirstTablePage + TablePages();
    if (page != 0 && page != kBitMaskPage && !table) return;
    if (page == kBitMaskPage) dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", static_cast<int>(blk), static_cast<int>(page));
    if (table) dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", static_cast<int>(blk), static_cast<int>(page));
    const uchar* image = ptrs[0];
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        BuildPage(s, image, page);
        ptrs[s] = m_pPageBuf[s].data();
    }
}
