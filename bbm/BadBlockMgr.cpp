// BadBlockMgr: construction, allocation from the aligned pool, the default
// operations and the per-socket bad-block lists with their checks.
//
// Lists. Each socket has one list of m_blk_bad_max + 1 entries: one more
// than the allowed maximum, so that an overflow can be told from a list that
// is exactly full. ReportBadBlock appends while the list holds at most the
// maximum and counts every report in m_bb_found; BadBlocksReadNotify trims
// an overlong list back to the maximum. The lists are allocated once and
// re-zeroed on each later Initialize (reallocated only when the maximum
// changed), so repeated host initialisations do not leak.
#include "BadBlockMgr.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "LM_Phapi.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BadBlockMgr";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrNeededAreaBeyondDevice{errs::kSetting, 210};
constexpr ErrorSite kErrBadMaxBeyondDevice{errs::kSetting, 214};
constexpr ErrorSite kErrReportNotInitialized{errs::kInternal, 300};
constexpr ErrorSite kErrNewDevicesNotInitialized{errs::kInternal, 330};
constexpr ErrorSite kErrPostBufferTooSmall{errs::kInternal, 420};
constexpr ErrorSite kErrNullParams{errs::kInternal, 120};

// Names of the "Spare area" values, as logged.
const char* SpareAreaName(uint32_t v) {
    switch (v) {
        case 0: return "unused";
        case 1: return "enabled";
        case 2: return "ecc";
        case 3: return "ecc linux";
        case 4: return "update ecc field";
        case 5: return "ecc imx31";
        default: return "unkonw option";
    }
}

// Appends to a NUL-terminated text in a buffer of size bytes; never writes
// past the buffer (a too-long append is cut).
void Append(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* buf, size_t size, const char* format, ...) {
    const size_t len = std::strlen(buf);
    if (len + 1 >= size) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf + len, size - len, format, ap);
    va_end(ap);
}

}  // namespace

const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

// ---------------------------------------------------------------------------
// Construction, allocation, destruction.

BadBlockMgr::BadBlockMgr(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                         ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p,
                         uchar dev_width, ulong die_area_start, ulong die_image_start,
                         ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                         ulong bb_mark_offset)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(img_blocks),
      m_die_area_start(die_area_start),
      m_die_image_start(die_image_start),
      m_dev_area_size(dev_area_size),
      m_die_area_end(die_area_end),
      m_die_image_end(die_image_end),
      m_pages_per_blk(pages_per_blk),
      m_mainarea_sz_words(main_words),
      m_mainarea_sz_words2(main_words),
      m_spare_sz_words(spare_words),
      m_page_sz_words(main_words + spare_words),
      m_mainarea_sz_bytes(main_words * dev_width / 8),
      m_spare_sz_bytes(spare_words * dev_width / 8),
      m_page_bytes(dev_width / 8 * (main_words + spare_words)),
      m_page_sz_bytes(dev_width / 8 * (main_words + spare_words)),
      m_dev_word_size(dev_width / 8),
      m_dev_width(dev_width),
      m_prog_spare(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_bb_initialized(false),
      m_prog_api_p(prog_api_p),
      m_bb_list_p{nullptr, nullptr, nullptr, nullptr},
      m_bb_table_p(nullptr),
      m_bb_listed{0, 0, 0, 0},
      m_bb_found{0, 0, 0, 0},
      m_bb_mark_offset(bb_mark_offset),
      m_post_count(0),
      m_bb_list_cap(0) {}

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E /*tag*/) {
    // The pool's own blocks may be aligned for less than every type; the
    // pool never looks at the pointer it is given back, so a block that does
    // not start aligned is taken again, larger, and used from its first
    // aligned byte.
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    if (size > UINT32_MAX - kAlign) throw std::bad_alloc();
    void* p = LM_Phapi::AlignedBufGet(static_cast<uint32_t>(size));
    if (p != nullptr && reinterpret_cast<std::uintptr_t>(p) % kAlign != 0) {
        LM_Phapi::AlignedBufFree(p);
        auto* raw = static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(static_cast<uint32_t>(size + kAlign - 1)));
        p = raw == nullptr ? nullptr
                           : raw + (kAlign - reinterpret_cast<std::uintptr_t>(raw) % kAlign) % kAlign;
    }
    // Only without a host can the pool answer null instead of raising.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E /*tag*/) noexcept { LM_Phapi::AlignedBufFree(p); }

void BadBlockMgr::operator delete(void* p) noexcept { LM_Phapi::AlignedBufFree(p); }

void BadBlockMgr::DeleteObj() {
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(this);
}

BadBlockMgr::~BadBlockMgr() {
    if (LM_Phapi::m_BBMgr_p == this) LM_Phapi::m_BBMgr_p = nullptr;
    dbgprintf("BadBlockMgr: dtor\n");
    FreeLists();
}

void BadBlockMgr::FreeLists() {
    for (BadBlkTable*& list : m_bb_list_p) {
        delete[] list;
        list = nullptr;
    }
    delete[] m_bb_table_p;
    m_bb_table_p = nullptr;
    m_bb_list_cap = 0;
}

// ---------------------------------------------------------------------------
// Errors and log lines.

void BadBlockMgr::Raise(const ErrorSite& e, const char* file, const char* text) const {
    if (m_prog_api_p != nullptr) m_prog_api_p->ExceptionThrow(e.code, e.line, file, text);
    LM_Phapi::ExceptionThrowNoReturn(e.code, e.line, file, text);
}

void BadBlockMgr::RaiseAssert(const ErrorSite& e, const char* file, const char* text) const {
    ExcErrorMsg(e.code, e.line, file, text);
    Raise(e, file, text);  // ExcErrorMsg returns only when LM_Phapi has no host
}

void BadBlockMgr::NullParams() {
    ExcErrorMsg(kErrNullParams.code, kErrNullParams.line, kFile, "assert failed: params!=NULL");
}

void BadBlockMgr::PostLine(const char* text) const {
    char line[kEvtLogLineMax + 1];
    std::snprintf(line, sizeof line, "%s", text);
    m_prog_api_p->Post2EvtLog(line);
}

// ---------------------------------------------------------------------------
// Operations.

void BadBlockMgr::Initialize() {
    ulong start = 0;
    ulong size = 0;
    if (!m_prog_api_p->SFValueGet(m_spec_func_needed_good_blk_start, &start)) start = 0;
    if (!m_prog_api_p->SFValueGet(m_spec_func_needed_good_blk_size, &size)) size = 0;
    m_needed_good_blk_start = start;
    m_needed_good_blk_size = size;
    if (uint64_t{start} + size > m_dev_blocks)
        Raise(kErrNeededAreaBeyondDevice, kFile, "NeededGoodBlock area exceeds device size.");
    // The lists hold max + 1 entries; a maximum at or beyond the device size
    // is no limit at all and would size them past any device.
    if (m_blk_bad_max >= m_dev_blocks)
        Raise(kErrBadMaxBeyondDevice, kFile, "Allowed bad blocks exceed device size.");

    m_prog_spare = 1;

    ulong spare = 0;
    if (m_prog_api_p->SFValueGet(m_spec_func_spare_area_type, &spare)) {
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Spare Area settings = %s", SpareAreaName(spare));
        m_prog_api_p->Post2EvtLog(text);
        dbgprintf("Please note spare area will normally programmed even set as DISABLED unless BBM has other handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    const ulong entries = m_blk_bad_max + 1;
    if (m_bb_list_cap != entries) {
        FreeLists();
        for (BadBlkTable*& list : m_bb_list_p) list = new BadBlkTable[entries]();
        m_bb_table_p = new ulong[entries]();
        m_bb_list_cap = entries;
    } else {
        for (BadBlkTable* list : m_bb_list_p) std::memset(list, 0, sizeof(BadBlkTable) * entries);
        std::memset(m_bb_table_p, 0, sizeof(ulong) * entries);
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_bb_listed[s] = 0;
        m_bb_found[s] = 0;
    }

    m_post_count = 0;
    m_bb_initialized = true;

    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
    LM_Phapi::m_BBMgr_p = this;
}

BadBlockMgr::ulong BadBlockMgr::NumWordsProgPerPageGet(ulong /*blk*/, ulong /*page*/) {
    return m_mainarea_sz_words + (m_prog_spare != 0 ? m_spare_sz_words : 0);
}

BadBlockMgr::ulong BadBlockMgr::NumWordsReadPerPageGet(ulong blk, ulong page) {
    return NumWordsProgPerPageGet(blk, page);
}

int BadBlockMgr::ReportBadBlock(ushort socketMask, ulong blk) {
    if (!m_bb_initialized) Raise(kErrReportNotInitialized, kFile, "not intialized");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((socketMask & (1u << s)) == 0) continue;
        if (m_bb_listed[s] <= m_blk_bad_max && m_bb_listed[s] < m_bb_list_cap) {
            m_bb_list_p[s][m_bb_listed[s]].blk_num = blk;
            ++m_bb_listed[s];
        }
        ++m_bb_found[s];
    }
    return 0;
}

void BadBlockMgr::NewDevicesNotify() {
    if (!m_bb_initialized) Raise(kErrNewDevicesNotInitialized, kFile, "not intialized");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_bb_list_p[s], 0, sizeof(BadBlkTable) * m_bb_list_cap);
        m_bb_listed[s] = 0;
        m_bb_found[s] = 0;
    }
}

bool BadBlockMgr::BadBlocksReadNotify() { return CheckListsAfterScan(true, 0); }

bool BadBlockMgr::CheckListsAfterScan(bool block0Fails, ulong flag) {
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong n = m_bb_listed[s];
        const int label = SktLabel(s);
        char text[100];
        text[0] = '\0';
        if (n > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks", label,
                          static_cast<int>(n + 1));
            m_bb_listed[s] = m_blk_bad_max;
        } else {
            for (ulong i = 0; i < n && i < m_bb_list_cap; ++i) {
                const ulong blk = m_bb_list_p[s][i].blk_num;
                if (blk == 0) {
                    if (!block0Fails) continue;
                    std::snprintf(text, sizeof text, "Block 0 is bad on Skt%d", label);
                    break;
                }
                if (blk >= m_needed_good_blk_start && blk - m_needed_good_blk_start < m_needed_good_blk_size) {
                    std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%d", label);
                    break;
                }
            }
        }
        if (text[0] == '\0') continue;
        if (FailSockets(1u << s, flag, text)) stop = true;
    }
    return stop;
}

void BadBlockMgr::PostBadBlockInfo() {
    ++m_post_count;
    ulong most = 0;
    for (ulong n : m_bb_listed) most = n > most ? n : most;
    const size_t size = static_cast<size_t>(most) * 8 + 60;
    std::unique_ptr<char[]> msg(new char[size]);
    const uint16_t active = static_cast<uint16_t>(ActiveDUTMaskGet() & 0xFF);

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(msg.get(), 0, size);
        std::snprintf(msg.get(), size, "Skt%d bad blocks= ", SktLabel(s));
        if ((active & (1u << s)) == 0) {
            Append(msg.get(), size, "<disabled> ");
        } else {
            Append(msg.get(), size, "<%2d>", static_cast<int>(m_bb_found[s]));
            if (m_bb_found[s] > m_bb_listed[s])
                Append(msg.get(), size, " found(only %2d listed)", static_cast<int>(m_bb_listed[s]));
        }
        const ulong listed = Listed(s);
        for (ulong i = 0; i < listed; ++i) {
            if (std::strlen(msg.get()) + 6 >= size)
                RaiseAssert(kErrPostBufferTooSmall, kFile, "assert failed: strlen(msg)+6 < buf_len");
            Append(msg.get(), size, " %d,", static_cast<int>(m_bb_list_p[s][i].blk_num));
        }
        if (size <= static_cast<size_t>(kEvtLogLineMax))
            m_prog_api_p->Post2EvtLog(msg.get());
        else
            MgrLogMsg(msg.get(), static_cast<int>(size));
    }
}
