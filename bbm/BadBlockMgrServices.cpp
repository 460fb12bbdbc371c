// Services the scheme base offers every scheme: required settings, the image
// size check, the skip translation, the identity page mapping into the image
// window, byte-order and bus-width conversion, a copy of a socket's list and
// long event-log texts.
//
// Identity page mapping. Logical page (blk, page) is image page (blk, page):
// its data starts at image byte offset (blk x pages per block + page) x page
// bytes (main area then spare area, in the device's byte order), and the
// request is answered with the address of that page inside the host's image
// window. Offsets are 64-bit and pointers are computed at their own width.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "PageLayout.h"

namespace {

constexpr const char kFile[] = "BadBlockMgrServices";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrMissingSetting{errs::kSetting, 40};  // default line when a caller gives none
constexpr ErrorSite kErrUserDataSize{errs::kImageTooLarge, 120};
constexpr ErrorSite kErrTableNullOut{errs::kInternal, 160};
constexpr ErrorSite kErrTableSocket{errs::kInternal, 161};
constexpr ErrorSite kErrTableNotInitialized{errs::kInternal, 162};
constexpr ErrorSite kErrSkipPastDevice{errs::kOutOfRange, 230};
constexpr ErrorSite kErrPageBeyondImage{errs::kOutOfRange, 300};
constexpr ErrorSite kErrPageBlockBeyondCounts{errs::kOutOfRange, 301};
constexpr ErrorSite kErrPageNumber{errs::kOutOfRange, 302};
constexpr ErrorSite kErrPageBeforeWindow{errs::kOutOfRange, 303};
constexpr ErrorSite kErrPageBeyondWindow{errs::kOutOfRange, 304};
constexpr ErrorSite kErrSwapNoBuffer{errs::kSetting, 400};
constexpr ErrorSite kErrSwapLength{errs::kSetting, 410};
constexpr ErrorSite kErrSwapWidth{errs::kSetting, 420};
constexpr ErrorSite kErrFlexWidth{errs::kSetting, 460};

constexpr int kStringItemImageSize = 18;

// Decimal text to an unsigned number; stops at the first non-digit and
// saturates, so that an absurd size can only fail the check.
uint32_t ParseDecimal(const char* text) {
    if (text == nullptr) return 0;
    uint64_t v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

}  // namespace

void BadBlockMgr::SFValueGetPrivate(const char* name, ulong* value, ushort line, const char* file) {
    if (name != nullptr && value != nullptr && m_prog_api_p->SFValueGet(name, value)) return;
    char text[160];
    std::snprintf(text, sizeof text, "Missing parameter: %s", name != nullptr ? name : "");
    const ErrorSite site{kErrMissingSetting.code, line};
    Raise(site, file != nullptr ? file : kFile, text);
}

BadBlockMgr::ulong BadBlockMgr::UserDataSizeCheck(ulong maxBytes) {
    const ulong size = ParseDecimal(m_prog_api_p->StringItemGet(kStringItemImageSize));
    const char* message = nullptr;
    ulong provided = 0;
    ulong max = 0;
    if (m_dev_area_size == 0) {
        if (size > maxBytes) {
            message = "User data image size exceeds maximum available size";
            provided = size;
            max = maxBytes;
        }
    } else if (size > m_dev_area_size) {
        message = "Whole user data image size exceeds whole maximum available size on the devic";
        provided = size;
        max = m_dev_area_size;
    } else {
        const ulong dieImage = m_die_image_end - m_die_image_start;
        const ulong dieArea = m_die_area_end - m_die_area_start;
        if (dieImage > dieArea) {
            message = "User data image size for the Die exceeds maximum available size on the Die";
            provided = dieImage;
            max = dieArea;
        } else if (dieArea > maxBytes) {
            message = "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme";
            provided = dieArea;
            max = maxBytes;
        }
    }
    if (message != nullptr) {
        char text[200];
        std::snprintf(text, sizeof text, "%s (%d bytes provided, %d bytes max)", message,
                      static_cast<int>(provided), static_cast<int>(max));
        Raise(kErrUserDataSize, kFile, text);
    }
    return size;
}

BadBlockMgr::ulong BadBlockMgr::GetBadBlockTable(ulong socket, ulong** out) {
    if (out == nullptr) RaiseAssert(kErrTableNullOut, kFile, "assert failed: pBBTable != NULL");
    if (socket >= MAX_SOCKET_NUM) RaiseAssert(kErrTableSocket, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
    if (m_bb_table_p == nullptr) Raise(kErrTableNotInitialized, kFile, "not intialized");
    std::memset(m_bb_table_p, 0, sizeof(ulong) * m_bb_list_cap);
    const ulong listed = Listed(static_cast<int>(socket));
    for (ulong i = 0; i < listed; ++i) m_bb_table_p[i] = m_bb_list_p[socket][i].blk_num;
    *out = m_bb_table_p;
    return listed;
}

void BadBlockMgr::MgrLogMsg(const char* text, int maxLen) {
    if (text == nullptr) return;
    // A bound of 0 or less means "the whole text".
    const size_t len = maxLen > 0 ? strnlen(text, static_cast<size_t>(maxLen)) : std::strlen(text);
    constexpr size_t kLine = kEvtLogLineMax;
    char line[kLine + 1];
    size_t pos = 0;
    while (len - pos > kLine) {
        // The line ends with the last comma among pos + 1 .. pos + 84; a
        // stretch without one is cut hard at 85 characters.
        size_t cut = kLine;
        for (size_t i = pos + kLine - 1; i > pos; --i) {
            if (text[i] == ',') {
                cut = i - pos + 1;
                break;
            }
        }
        std::memcpy(line, text + pos, cut);
        line[cut] = '\0';
        m_prog_api_p->Post2EvtLog(line);
        pos += cut;
    }
    std::memcpy(line, text + pos, len - pos);
    line[len - pos] = '\0';
    m_prog_api_p->Post2EvtLog(line);
}

// ---------------------------------------------------------------------------
// BlockNumTranslate_Skip: the skip translation from an area start.
//
// For each socket: p := logBlk; from := areaStart; repeat { n := listed bad
// blocks b with from <= b <= p; from := p + 1; p := p + n } until n = 0.
// Each pass counts only the bad blocks the previous pass newly covered. The
// result is the (logBlk - areaStart)-th good block at or after areaStart, or
// logBlk itself below areaStart.

uint64_t BadBlockMgr::SkipTranslateOne(int socket, ulong logBlk, ulong areaStart) const {
    const BadBlkTable* list = m_bb_list_p[socket];
    const ulong listed = Listed(socket);
    uint64_t p = logBlk;
    uint64_t from = areaStart;
    for (;;) {
        ulong n = 0;
        for (ulong i = 0; i < listed; ++i)
            if (list[i].blk_num >= from && list[i].blk_num <= p) ++n;
        if (n == 0) break;
        from = p + 1;
        p += n;
    }
    return p;
}

void BadBlockMgr::BlockNumTranslate_Skip(ulong logBlk, ulong phys[4], ulong areaStart) {
    bool haveMask = false;
    uint16_t active = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint64_t p = SkipTranslateOne(s, logBlk, areaStart);
        phys[s] = static_cast<ulong>(p);
        if (p >= m_dev_blocks) {
            if (!haveMask) {
                active = ActiveDUTMaskGet();  // initialises LM_Phapi when needed
                haveMask = true;
            }
            if ((active & (1u << s)) != 0) Raise(kErrSkipPastDevice, kFile, nullptr);
        }
    }
}

BadBlockMgr::ulong BadBlockMgr::SkipBlocksProg() const {
    const ulong usable = m_dev_blocks - m_blk_bad_max;  // wraps when max > dev: then the image count
    return m_img_blocks < usable ? m_img_blocks : usable;
}

void BadBlockMgr::SkipTranslateAll(ulong logBlk, ulong phys[4], ulong areaStart, const ErrorSite& pastEnd,
                                   const char* file) const {
    // Unlike BlockNumTranslate_Skip, a walk past the device stops the job for every
    // socket, active or not.
    bool past = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint64_t p = SkipTranslateOne(s, logBlk, areaStart);
        phys[s] = static_cast<ulong>(p);
        past = past || p >= m_dev_blocks;
    }
    if (past) Raise(pastEnd, file, nullptr);
}

void BadBlockMgr::SkipTranslateFixedBlock0(ulong logBlk, ulong phys[4], ulong areaStart, const ErrorSite& pastEnd,
                                           const char* file) const {
    if (logBlk == 0) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = 0;
        return;
    }
    SkipTranslateAll(logBlk, phys, areaStart, pastEnd, file);
}

void BadBlockMgr::SkipCapacityCheck() { BlocksCapacityCheck(NumBlocksProgGet()); }

void BadBlockMgr::BlocksCapacityCheck(uint64_t blocks) {
    const uint64_t bytes = blocks * m_pages_per_blk * m_page_sz_bytes;
    UserDataSizeCheck(bytes > UINT32_MAX || blocks > UINT32_MAX ? UINT32_MAX : static_cast<ulong>(bytes));
}

void BadBlockMgr::LargePageMarkOffset(ulong largePageOffset, const ErrorSite& site, const char* file) {
    constexpr ulong kLargePageMainWords = 2048;
    ulong value = 0;
    if (m_prog_api_p == nullptr || !m_prog_api_p->SFValueGet("Bad Block Marker Offset", &value) || value != 1) return;
    if (m_mainarea_sz_words != kLargePageMainWords) Raise(site, file, "Invalid setting for \"BB Marker Offset\"");
    m_bb_mark_offset = largePageOffset;
}

// ---------------------------------------------------------------------------
// Host buffers.

void* BadBlockMgr::HostBufferAlloc(ulong bytes, const ErrorSite& site, const char* file) {
    void* p = m_prog_api_p->BufferAlloc(bytes);
    if (p == nullptr) Raise(site, file, kNoHostMemoryText);
    return p;
}

// ---------------------------------------------------------------------------
// PageDataGet and PageDataGetRead: the identity page mapping.

void BadBlockMgr::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    const uint64_t pageBytes = m_page_sz_bytes;
    const uint64_t offset = (uint64_t{blk} * m_pages_per_blk + page) * pageBytes;
    if (offset >= uint64_t{m_img_blocks} * m_pages_per_blk * pageBytes) Raise(kErrPageBeyondImage, kFile, nullptr);
    if (blk >= NumBlocksProgGet() && blk >= NumBlocksReadGet()) Raise(kErrPageBlockBeyondCounts, kFile, nullptr);
    if (page >= m_pages_per_blk) Raise(kErrPageNumber, kFile, nullptr);

    const uint64_t winOffset = (uint64_t{info.offset_hi} << 32) | info.offset_lo;
    if (info.beg_data_p == nullptr || info.end_data_p == nullptr || info.end_data_p < info.beg_data_p ||
        offset < winOffset)
        Raise(kErrPageBeforeWindow, kFile, nullptr);
    const uint64_t winBytes = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
    const uint64_t delta = offset - winOffset;
    if (delta >= winBytes || pageBytes > winBytes - delta) Raise(kErrPageBeyondWindow, kFile, nullptr);

    uchar* p = info.beg_data_p + static_cast<std::ptrdiff_t>(delta);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = p;
}

void BadBlockMgr::PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_SHARED;
    uchar* ptrs[4] = {nullptr, nullptr, nullptr, nullptr};
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    p = ptrs[0];
}

// ---------------------------------------------------------------------------
// BBMgr_SwapEndian and BBTable_Flexmemcpy: byte order and bus width.

void BadBlockMgr::BBMgr_SwapEndian(uchar* src, ulong len, uchar* dst, uchar widthBits) {
    if (dst == nullptr) dst = src;
    if (src == nullptr) Raise(kErrSwapNoBuffer, kFile, "wrong parameters 1\n");
    const ulong width = widthBits == 0 ? 8 * m_dev_word_size : widthBits;
    if (len == 0) len = m_page_sz_bytes;
    switch (width) {
        case 8:
            if (dst != src) std::memmove(dst, src, len);
            return;
        case 16:
            if (len % 2 != 0) Raise(kErrSwapLength, kFile, "wrong parameters A\n");
            layout::SwapPairs(src, dst, len);
            return;
        case 32:
            if (len % 4 != 0) Raise(kErrSwapLength, kFile, "wrong parameters A\n");
            layout::SwapQuads(src, dst, len);
            return;
        default:
            Raise(kErrSwapWidth, kFile, "wrong parameters 2\n");
    }
}

void BadBlockMgr::BBTable_Flexmemcpy(uchar* dst, uchar* src, ulong nWords, uchar widthBits) {
    const ulong width = widthBits == 0 ? 8 * m_dev_word_size : widthBits;
    if (nWords == 0) nWords = m_page_sz_words;
    if (dst == nullptr || src == nullptr || (width != 8 && width != 16))
        Raise(kErrFlexWidth, kFile, "BBTable_Flexmemcpy Error\n");
    if (width == 16) {
        std::memmove(dst, src, static_cast<size_t>(nWords) * 2);
        return;
    }
    // 8-bit device words read through the 16-bit path: each sits in the
    // second byte of its 16-bit unit.
    for (ulong i = 0; i < nWords; ++i) dst[i] = src[2 * static_cast<size_t>(i) + 1];
}

// ---------------------------------------------------------------------------
// Sockets and lists.

bool BadBlockMgr::FailSockets(unsigned mask, ulong flag, const char* text, AlgorithmTypes::DEV_OP_E op, ulong value) {
    if (text != nullptr) PostLine(text);
    return m_prog_api_p->SocketFailStatusSet(op, static_cast<uint8_t>(mask), value, flag) == 0;
}

BadBlockMgr::ulong BadBlockMgr::Listed(int s) const {
    if (s < 0 || s >= MAX_SOCKET_NUM || m_bb_list_p[s] == nullptr) return 0;
    return m_bb_listed[s] < m_bb_list_cap ? m_bb_listed[s] : m_bb_list_cap;
}

bool BadBlockMgr::IsListed(int s, ulong blk) const {
    const ulong n = Listed(s);
    for (ulong i = 0; i < n; ++i)
        if (m_bb_list_p[s][i].blk_num == blk) return true;
    return false;
}

BadBlockMgr::ulong BadBlockMgr::Replacement(int s, ulong blk) const {
    const ulong n = Listed(s);
    for (ulong i = 0; i < n; ++i)
        if (m_bb_list_p[s][i].blk_num == blk) return m_bb_list_p[s][i].value;
    return blk;
}

bool BadBlockMgr::ReplacementChain(int s, ulong blk, ulong maxSteps, ulong* out) const {
    ulong p = blk;
    for (ulong step = 0; step < maxSteps && IsListed(s, p); ++step) p = Replacement(s, p);
    if (out != nullptr) *out = p;
    return !IsListed(s, p);
}
