// DbbmHeaderFormat: the "dBBM5.00" header core (layout in DbbmHeader.h).
//
// Per set of devices: the base check; per socket the two header blocks
// (each moved down past the listed blocks until a pass changes nothing),
// then the replacements from the top of the device downwards; then every
// socket's header. Page requests hand out the image in place, block H's
// first pages with the socket's header over their main area.
#include "DbbmHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Crc.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using dbbm::uchar;
using dbbm::ulong;

constexpr char kMaxAllowedOption[] = "BB: max allowed";
constexpr char kSerialOption[] = "Serial Number";
constexpr char kSignature[8] = {'d', 'B', 'B', 'M', '5', '.', '0', '0'};

// Header fields.
constexpr ulong kSerialAt = 0x08;
constexpr ulong kTwelveAt = 0x0C;
constexpr ulong kPagesAt = 0x10;
constexpr ulong kShiftAt = 0x12;
constexpr ulong kReservedAt = 0x14;
constexpr ulong kUserBlocksAt = 0x18;
constexpr ulong kReservedAgainAt = 0x1C;
constexpr ulong kOneAt = 0x20;
constexpr ulong kNamedAt = 0x24;
constexpr ulong kCrcAt = 0x2C;
constexpr ulong kEntriesAt = 0x30;

// The smallest k >= 1 with 2^k >= bytes.
uchar PageShift(ulong bytes) {
    uchar k = 1;
    while (k < 31 && (ulong{1} << k) < bytes) ++k;
    return k;
}

}  // namespace

// ---------------------------------------------------------------------------
// Initialize pieces.

void DbbmHeaderFormat::ReadReserve() {
    ulong r = static_cast<ulong>(uint64_t{m_dev_blocks} * m_layout.reservePer1024 / 1024);
    ulong given = 0;
    if (m_prog_api_p->SFValueGet(kMaxAllowedOption, &given) && given < m_dev_blocks) r = given;
    m_blk_bad_max = r;
    m_ReservedAreaBlocks = r + 2;
}

void DbbmHeaderFormat::LogReserve() {
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", static_cast<unsigned>(m_blk_bad_max),
              static_cast<unsigned>(m_ReservedAreaBlocks));
}

void DbbmHeaderFormat::ReadSerial() {
    ulong v = 0;
    m_serial_number = m_prog_api_p->SFValueGet(kSerialOption, &v) ? v : 0;
}

void DbbmHeaderFormat::LogSerial() { dbgprintf("Serial Number = 0x%X\n", static_cast<unsigned>(m_serial_number)); }

void DbbmHeaderFormat::InitializeRest() {
    const dbbm::Errors& e = *m_layout.errors;
    const char* f = m_layout.file;
    BadBlockMgr::Initialize();
    // The header's logical block must be an image block.
    if (m_img_blocks < m_layout.headerFromEnd || m_img_blocks > m_dev_blocks)
        Raise(e.imageTooSmall, f, "Image blks do not hold the header block");
    m_header_bytes = 4 * m_ReservedAreaBlocks + dbbm::kHeaderFixedBytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_header[s] = HostBuffer(m_prog_api_p, m_header_bytes + m_page_sz_bytes, e.headerAlloc, f,
                                 HostBuffer::kTextNoEnoughGotten);
        std::memset(m_header[s].Bytes(), 0xFF, m_header[s].Size());
        m_page_out[s] = HostBuffer(m_prog_api_p, m_page_sz_bytes, e.pageAlloc, f, HostBuffer::kTextNoEnoughGotten);
        std::memset(m_page_out[s].Bytes(), 0xFF, m_page_out[s].Size());
    }
    const ulong N = m_dev_blocks;
    const ulong R = m_blk_bad_max;
    const ulong H = HeaderLogicalBlock();
    char text[240];
    if (m_img_blocks < N) {
        std::snprintf(text, sizeof text,
                      "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, "
                      "Please note the block#%dth within your data file have to be empty, otherwise this BBM CANNOT "
                      "work properly!\n",
                      static_cast<int>(m_img_blocks), static_cast<int>(N), static_cast<int>(H));
        MgrLogMsg(text, 0);
    }
    std::snprintf(text, sizeof text,
                  "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block "
                  "reserved area!\n",
                  static_cast<int>(N - R), static_cast<int>(N - 1));
    MgrLogMsg(text, 0);
    for (ulong b = N; b-- > N - R;)
        if (b < m_img_blocks && b != H) m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockOut);
    m_prog_api_p->BlockRangeSet(kRangeProgram, H, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
    PostLine("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

// ---------------------------------------------------------------------------
// Header blocks and replacements.

bool DbbmHeaderFormat::MoveDownPastListed(int s, ulong& v, bool orEqual) const {
    const ulong floor = m_dev_blocks - m_blk_bad_max;
    const ulong n = Listed(s);
    for (;;) {
        bool changed = false;
        for (ulong i = 0; i < n; ++i) {
            if (m_bad_blk_list_p[s][i].blk_num != v) continue;
            if (v == 0) return true;  // nothing left below
            --v;
            changed = true;
        }
        if (!changed) return false;
        if (orEqual ? v <= floor : v < floor) return true;
    }
}

bool DbbmHeaderFormat::AssignReplacements(int s) {
    const ulong N = m_dev_blocks;
    const ulong floor = N - m_blk_bad_max;
    const ulong n = Listed(s);
    BadBlkTable* list = m_bad_blk_list_p[s];
    int64_t c = N;
    bool exhausted = false;
    bool stop = false;
    for (ulong i = 0; i < n; ++i) {
        const ulong x = list[i].blk_num;
        if (x > floor || exhausted) {
            list[i].value = x;
            continue;
        }
        --c;
        for (bool changed = true; changed;) {
            changed = false;
            if (c == int64_t{m_HeaderPhyBlockNext[s]}) --c, changed = true;
            if (c == int64_t{m_HeaderPhyBlock[s]}) --c, changed = true;
            for (ulong j = n; j-- > 0;)
                if (int64_t{list[j].blk_num} == c) --c, changed = true;
        }
        // Replacements stay inside the reserve: the blocks below it are
        // user blocks that carry image data of their own.
        if (c < int64_t{floor}) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(int64_t{N} - c), DutLabel(s));
            stop = FailSockets(1u << s, 1, text);
            exhausted = true;
            list[i].value = x;
            continue;
        }
        list[i].value = static_cast<ulong>(c);
    }
    return stop;
}

bool DbbmHeaderFormat::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const ulong N = m_dev_blocks;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM && !stop; ++s) {
        const bool nextFirst = m_layout.order == dbbm::Order::NextFirst;
        ulong& first = nextFirst ? m_HeaderPhyBlockNext[s] : m_HeaderPhyBlock[s];
        ulong& second = nextFirst ? m_HeaderPhyBlock[s] : m_HeaderPhyBlockNext[s];
        char text[kEvtLogLineMax + 1];
        first = N - 1;
        if (MoveDownPastListed(s, first, true)) {
            std::snprintf(text, sizeof text, "FAILED to found m_HeaderPhyBlockNext at dut%d", IndexLabel(s));
            stop = FailSockets(1u << s, 1, text);
        }
        second = first > 0 ? first - 1 : 0;
        if (!stop && MoveDownPastListed(s, second, false)) {
            std::snprintf(text, sizeof text, "FAILED to found m_HeaderPhyBlock at dut%d", IndexLabel(s));
            stop = FailSockets(1u << s, 1, text);
        }
        if (!stop) stop = AssignReplacements(s);
    }
    if (stop) return true;
    return BMPBufferGenerate() != 0;
}

// ---------------------------------------------------------------------------
// The headers.

void DbbmHeaderFormat::BuildHeader(int s) {
    uchar* h = m_header[s].Bytes();
    std::memset(h, 0xFF, m_header[s].Size());
    const ulong N = m_dev_blocks;
    const ulong Rres = m_ReservedAreaBlocks;
    std::memcpy(h, kSignature, sizeof kSignature);
    hw::store_le32(h + kSerialAt, m_serial_number);
    hw::store_le32(h + kTwelveAt, 12);
    hw::store_le16(h + kPagesAt, static_cast<uint16_t>(m_pages_per_blk));
    h[kShiftAt] = PageShift(m_mainarea_sz_bytes);
    h[kShiftAt + 1] = 0;
    hw::store_le16(h + kReservedAt, static_cast<uint16_t>(Rres));
    hw::store_le16(h + kReservedAt + 2, 0);
    hw::store_le32(h + kUserBlocksAt, N - Rres);
    hw::store_le32(h + kReservedAgainAt, Rres);
    hw::store_le32(h + kOneAt, 1);
    hw::store_le32(h + kNamedAt, m_HeaderPhyBlockNext[s] & 0x00FFFFFFu);  // 0x27 stays 0
    hw::store_le32(h + kNamedAt + 4, 0);
    hw::store_le32(h + kCrcAt, 0);
    // Entry j describes device block N - j.
    auto put = [&](ulong dev, ulong v) {
        if (dev >= N) return;
        const ulong j = N - dev;
        if (j >= 1 && j <= Rres) hw::store_le32(h + kEntriesAt + 4 * (j - 1), v);
    };
    const ulong floor = N - m_blk_bad_max;
    const ulong n = Listed(s);
    for (ulong i = 0; i < n; ++i) {
        const BadBlkTable& e = m_bad_blk_list_p[s][i];
        if (e.blk_num > floor || e.value != e.blk_num) put(e.value, e.blk_num);
    }
    put(m_HeaderPhyBlock[s], m_HeaderPhyBlock[s] | dbbm::kEntryHeaderFlag);
    put(m_HeaderPhyBlockNext[s], m_HeaderPhyBlockNext[s] | dbbm::kEntryHeaderFlag);
    static const crc::Crc kCrc32(crc::params::kCrc32);
    hw::store_le32(h + kCrcAt, kCrc32.Compute(h, m_header_bytes));
    if (m_dev_word_size == 2) BBMgr_SwapEndian(h, m_header_bytes, nullptr, 16);
}

int DbbmHeaderFormat::BMPBufferGenerate() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_header[s].Ok()) Raise(m_layout.errors->headerMissing, m_layout.file, HostBuffer::kTextNoEnoughGotten);
        BuildHeader(s);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Translation and page requests.

void DbbmHeaderFormat::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    if (logBlk == HeaderLogicalBlock()) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_HeaderPhyBlock[s];
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n",
                  static_cast<int>(phys[0]), static_cast<int>(phys[1]), static_cast<int>(phys[2]),
                  static_cast<int>(phys[3]));
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Replacement(s, logBlk);
}

void DbbmHeaderFormat::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk != HeaderLogicalBlock() || page > LastHeaderPage()) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_header[s].Ok() || !m_page_out[s].Ok())
            Raise(m_layout.errors->headerMissing, m_layout.file, HostBuffer::kTextNoEnoughGotten);
        uchar* out = m_page_out[s].Bytes();
        const uchar* image = ptrs[s] != nullptr ? ptrs[s] : ptrs[0];
        std::memcpy(out, image, m_page_sz_bytes);
        std::memcpy(out, m_header[s].Bytes() + uint64_t{page} * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
        HeaderPageDone(s, out);
        ptrs[s] = out;
    }
    mode = DATA_MODE_PER_SOCKET;
}
