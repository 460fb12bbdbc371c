// BBMgr_SamMS ("Samsung Windows CE style", 0x10): the replacement table
// scheme; its on-flash layout opens BBMgr_SamMS.h.
#include "BBMgr_SamMS.h"

#include <cstdio>
#include <cstring>

#include "FrameEcc.h"
#include "ImageRecords.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_SamMS";

constexpr BadBlockMgr::ErrorSite kErrNoMemory{errs::kSetting, 100};
constexpr BadBlockMgr::ErrorSite kErrShortRead{errs::kSetting, 110};
constexpr BadBlockMgr::ErrorSite kErrLayout{errs::kSetting, 120};
constexpr BadBlockMgr::ErrorSite kErrTablePage{errs::kSetting, 200};

constexpr const char kTextBadBbfi[] = "Bad pBFFI";

// Where make_ecc_512's three bytes go in a table page's spare area.
constexpr uint32_t kEccAt = 8;
constexpr uint32_t kEccBytes = 3;
constexpr uint32_t kEccSpan = 512;

}  // namespace

uint64_t BBMgr_SamMS::SlotOffset(uint64_t i) const {
    return 2 * (i + uint64_t{m_spare_sz_words} * (i / m_mainarea_sz_words));
}

BadBlockMgr::uchar* BBMgr_SamMS::GetPointerToBlockInBBFI(uchar* table, ulong blk) const {
    return table + static_cast<std::ptrdiff_t>(SlotOffset(uint64_t{blk} + 1));
}

void BBMgr_SamMS::ReadImage(uint64_t offset, uchar* dst) {
    const uint64_t imageBytes = uint64_t{m_img_blocks} * m_pages_per_blk * m_page_sz_bytes;
    imgrec::ImageReader reader(*this, *m_prog_api_p, kFile, imageBytes, m_page_sz_bytes, m_mainarea_sz_bytes);
    const imgrec::Failure shortRead{kErrShortRead, imgrec::kShortRead.text};
    reader.SetShortRead(shortRead);
    reader.SetBadRequest(shortRead);
    reader.Read(offset, dst, m_page_sz_bytes, imgrec::ImageReader::Options{});
}

void BBMgr_SamMS::Initialize() {
    m_spare_bytes = m_spare_sz_words * m_dev_word_size;
    const char* noMemory = HostBuffer::kTextNoEnoughAllocated;
    if (!m_first_page.Ok()) m_first_page = HostBuffer(m_prog_api_p, m_page_sz_bytes, kErrNoMemory, kFile, noMemory);
    if (!m_next_page.Ok()) m_next_page = HostBuffer(m_prog_api_p, m_page_sz_bytes, kErrNoMemory, kFile, noMemory);
    if (!m_first_spare.Ok()) m_first_spare = HostBuffer(m_prog_api_p, m_spare_bytes, kErrNoMemory, kFile, noMemory);

    ReadImage(0, m_first_page.get());
    std::memcpy(m_first_spare.get(), m_first_page.get() + m_mainarea_sz_words * m_dev_word_size, m_spare_bytes);

    // The table of every device block, with its page's spare area and the
    // bytes its code covers, must lie inside the table buffer; on small
    // pages of an 8-bit device it does not.
    const uint64_t bufBytes = m_pages_per_blk == 0 ? 0 : uint64_t{m_page_sz_bytes} * (m_pages_per_blk - 1);
    bool fits = m_mainarea_sz_words != 0 && 2 * uint64_t{m_spare_sz_words} >= kEccAt + kEccBytes &&
                bufBytes <= UINT32_MAX;
    if (fits) {
        const uint64_t pageSpan = 2 * (uint64_t{m_mainarea_sz_words} + m_spare_sz_words);
        const uint64_t lastPage = (uint64_t{m_dev_blocks}) / m_mainarea_sz_words;
        const uint64_t end = lastPage * pageSpan + (pageSpan > kEccSpan ? pageSpan : kEccSpan);
        fits = end <= bufBytes;
    }
    if (!fits) Raise(kErrLayout, kFile, kTextBadBbfi);
    m_bbfi_size = static_cast<ulong>(bufBytes);
    for (SocketTable& t : m_bbfi) {
        if (t.buf.Ok()) continue;
        // Until the first power-up builds it: no bad blocks, the last block.
        t.buf = HostBuffer(m_prog_api_p, m_bbfi_size, kErrNoMemory, kFile, noMemory);
        std::memset(t.buf.get(), 0xFF, m_bbfi_size);
        t.blk = m_dev_blocks - 1;
    }

    BadBlockMgr::Initialize();

    // The table block's first page and the image pages of the blocks below it.
    const uint64_t bytes = (uint64_t{TableLogicalBlock()} * m_pages_per_blk + 1) * m_page_sz_bytes;
    UserDataSizeCheck(bytes > UINT32_MAX ? UINT32_MAX : static_cast<ulong>(bytes));
}

BadBlockMgr::ulong BBMgr_SamMS::NumBlocksProgGet() {
    const ulong usable = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

BadBlockMgr::ulong BBMgr_SamMS::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_SamMS::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const SocketTable& t = m_bbfi[s];
        if (logBlk == TableLogicalBlock()) {
            phys[s] = t.blk;
            continue;
        }
        phys[s] = logBlk;
        if (!t.buf.Ok() || logBlk >= m_dev_blocks) continue;
        const ulong entry = hw::load_le16(GetPointerToBlockInBBFI(t.buf.get(), logBlk));
        if (entry != kGoodSlot) phys[s] = entry;
    }
}

bool BBMgr_SamMS::FailTooMany(int s) {
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Number of bad blocks exceeds maximum on dut%d", SktLabel(s));
    return FailSockets(1u << s, 1, text);
}

bool BBMgr_SamMS::BuildTable(int s) {
    SocketTable& t = m_bbfi[s];
    uchar* table = t.buf.get();
    if (table == nullptr) return false;
    const int64_t last = int64_t{m_dev_blocks} - 1;
    const int64_t max = m_blk_bad_max;
    std::memset(table, 0xFF, m_bbfi_size);

    ulong n = 0;
    int64_t blk = last;
    // The table block: searching down from the last block, never below
    // last - max - 1.
    while (IsListed(s, static_cast<ulong>(blk))) {
        ++n;
        --blk;
        if (!(blk > last - max - 1)) break;
    }
    t.blk = static_cast<ulong>(blk);
    t.bad = n;
    if (n >= m_blk_bad_max) return FailTooMany(s);

    const ulong m = m_mainarea_sz_words;
    ulong r = t.blk - 1;
    for (ulong b = 0; b < m_dev_blocks; ++b) {
        uchar* slot = GetPointerToBlockInBBFI(table, b);
        if (IsListed(s, b)) {
            ++n;
            while (IsListed(s, r & 0xFFFF) && n <= m_blk_bad_max) {
                --r;
                ++n;
            }
            hw::store_le16(slot, static_cast<uint16_t>(r & 0xFFFF));
            --r;
        } else {
            hw::store_le16(slot, kGoodSlot);
        }
        const ulong i = b + 1;
        if (i % m == m - 1) {
            // The page's last slot: its spare area and code.
            uchar* page = table + static_cast<std::ptrdiff_t>(SlotOffset(i / m * uint64_t{m}));
            uchar* spare = page + 2 * static_cast<std::ptrdiff_t>(m);
            std::memcpy(spare, m_first_spare.get(), m_spare_bytes);
            make_ecc_512(page);
            std::memcpy(spare + kEccAt, ecc_gen, kEccBytes);
        }
    }
    t.bad = n;
    t.next = r;
    bool stop = false;
    if (n >= m_blk_bad_max) stop = FailTooMany(s);
    hw::store_le16(table, static_cast<uint16_t>(n));
    return stop;
}

bool BBMgr_SamMS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (BuildTable(s)) stop = true;
    return stop;
}

BadBlockMgr::uchar* BBMgr_SamMS::NextImagePage(ulong blk) {
    uchar* p = m_next_page.get();
    if (uint64_t{blk} + 1 >= m_img_blocks) {
        std::memset(p, 0xFF, m_page_sz_bytes);
        return p;
    }
    ReadImage((uint64_t{blk} + 1) * m_pages_per_blk * m_page_sz_bytes, p);
    return p;
}

void BBMgr_SamMS::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    if (blk == TableLogicalBlock()) {
        mode = DATA_MODE_PER_SOCKET;
        if (page == 0) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_first_page.get();
            return;
        }
        if (uint64_t{page} * m_page_sz_bytes > m_bbfi_size) Raise(kErrTablePage, kFile, kTextBadBbfi);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uchar* table = m_bbfi[s].buf.get();
            if (table == nullptr) Raise(kErrTablePage, kFile, kTextBadBbfi);
            ptrs[s] = table + static_cast<std::ptrdiff_t>(uint64_t{page - 1} * m_page_sz_bytes);
        }
        return;
    }
    if (page + 1 < m_pages_per_blk) {
        BadBlockMgr::PageDataGet(blk, page + 1, mode, ptrs, info);
        return;
    }
    // The last page carries the next image block's first page: from the
    // workspace when the window ends with this block, 0xFF past the image.
    const bool windowEnd = uint64_t{info.first_blk} + info.num_blks == uint64_t{blk} + 1;
    if (windowEnd || uint64_t{blk} + 1 >= m_img_blocks) {
        uchar* p = NextImagePage(blk);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = p;
        mode = DATA_MODE_SHARED;
        return;
    }
    BadBlockMgr::PageDataGet(blk + 1, 0, mode, ptrs, info);
}

BBMgr_SamMS::~BBMgr_SamMS() { dbgprintf("BBMgr_SamMS: dtor\n"); }
