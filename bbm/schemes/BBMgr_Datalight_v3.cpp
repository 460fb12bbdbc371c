// BBMgrDatalight_v3 ("Datalight FlashFX Pro 3.0", 0x4C): the image in place
// in the user block area, a reserve of N x 24 / 1024 blocks at the end of the
// device (N device blocks, R reserve blocks), and a block map page that tells
// the file system what each reserve block holds.
//
// On-flash layout, per socket:
//   - Blocks 0 .. U - 1 (U = image blocks - R): image block b on device block
//     b, every page the image page; a block that is bad on this socket goes
//     to its replacement in the reserve instead.
//   - Blocks N - R .. N - 1 (the reserve): the two map blocks (the first two
//     adjacent free blocks counted down from N - 1), then the replacements,
//     taken from the top downwards in ascending order of the bad blocks,
//     passing over bad reserve blocks and the map blocks.
//   - Page 0 of each map block (the lower block copy 0, the upper copy 1),
//     as the target reads it, multi-byte fields little-endian:
//       0x00  8  signature DB C0 95 77 7A 5C F7 2C
//       0x08  4  reserve start N - R, odd parity in bit 31
//       0x0C  2  block-size code (log2 of main bytes per block for 32 KiB to
//                2 MiB, else the size itself), odd parity in bit 15
//       0x0E  2  copy marker: 0x0000 in copy 0, 0xFFFF in copy 1
//       0x10  4  as 0x08          0x14  2  as 0x0C
//       0x16  2  page size: 512 for main areas up to 512 bytes, else 2048
//       0x18  2  FF FF
//       0x1A  2  R, odd parity in bit 15      0x1C  2  as 0x1A
//       0x1E  2  FF FF
//       0x20     (main bytes - 32) / 4 entries of 4 bytes; entry k describes
//                device block N - 1 - k: FFFFFFFF free, 7FFFFFFE bad,
//                7FFFFFFF map block, 80000000 | b replacement of block b
//       then 0xFF through the end of the spare area.
//     On a 16-bit device the bytes of every pair are exchanged in the page
//     buffer (the device word holds the target's two bytes high byte first).
//     The other pages of the map blocks are all 0xFF, spare area included.
#include "BBMgr_Datalight_v3.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Hamming.h"
#include "LM_Phapi.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Datalight_v3";

using ErrorSite = BadBlockMgr::ErrorSite;
using ulong = BadBlockMgr::ulong;
using ushort = BadBlockMgr::ushort;
using uchar = BadBlockMgr::uchar;

constexpr ErrorSite kErrImageBeyondDevice{errs::kSetting, 120};
constexpr ErrorSite kErrUbaBeyondDevice{errs::kSetting, 123};
constexpr ErrorSite kErrRbaBeyondDevice{errs::kSetting, 126};
constexpr ErrorSite kErrUbaInRba{errs::kSetting, 129};
constexpr ErrorSite kErrRbaTooSmall{errs::kSetting, 132};
constexpr ErrorSite kErrRbaBeyondMap{errs::kSetting, 135};
constexpr ErrorSite kErrImageBelowRba{errs::kSetting, 138};
constexpr ErrorSite kErrMarkOn8Bit{errs::kSetting, 160};
constexpr ErrorSite kErrMarkWidth{errs::kSetting, 163};
constexpr ErrorSite kErrMarkAlloc{errs::kSetting, 166};
constexpr ErrorSite kErrMapAlloc{errs::kSetting, 220};
constexpr ErrorSite kErrNoFreeReplacement{errs::kSetting, 300};
constexpr ErrorSite kErrParityBit16{errs::kSetting, 400};
constexpr ErrorSite kErrParityBit32{errs::kSetting, 410};
constexpr ErrorSite kErrMapCopy{errs::kInternal, 520};
constexpr ErrorSite kErrPageNumber{errs::kOutOfRange, 521};

constexpr int kOddParity = 1;

// ---- The map page ----------------------------------------------------------
constexpr uchar kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
struct MapPageField {
    ulong offset;
    ulong bytes;
};
constexpr ulong kOffSignature = 0x00;
constexpr MapPageField kRbaStartFields[] = {{0x08, 4}, {0x10, 4}};
constexpr MapPageField kBlockSizeFields[] = {{0x0C, 2}, {0x14, 2}};
constexpr ulong kOffCopyMarker = 0x0E;
constexpr ulong kOffPageSize = 0x16;
constexpr MapPageField kRbaSizeFields[] = {{0x1A, 2}, {0x1C, 2}};
constexpr ulong kOffEntries = 0x20;  // 0x18 and 0x1E stay FF FF
constexpr ushort kCopyMarker[BBMgrDatalight_v3::kMapCopies] = {0x0000, 0xFFFF};
constexpr ulong kSmallPageBytes = 512;
constexpr ulong kLargePageBytes = 2048;

// Main-area bytes per block that the file system stores as their base-2
// logarithm; any other size is stored as it is.
struct BlockSizeCode {
    ulong bytes;
    ulong code;
};
constexpr BlockSizeCode kBlockSizeCodes[] = {
    {0x8000, 15}, {0x10000, 16}, {0x20000, 17}, {0x40000, 18}, {0x80000, 19}, {0x100000, 20}, {0x200000, 21},
};

// Placeholder byte of a map page buffer before its map is generated.
constexpr uchar Placeholder(int s, int copy) { return static_cast<uchar>(0x50 + 2 * s + copy); }

// The special bad-block-mark descriptor for 16-bit devices: the low bytes
// of spare words 0 and 2 must read erased.
constexpr ushort kSpecialMark[] = {3, 0, 3, 0, 0, 0, 15, 0, 0};
constexpr ulong kSpecialMarkBytes = sizeof kSpecialMark;  // 18

void StoreField(uchar* page, const MapPageField& f, ulong value) {
    if (f.bytes == 4)
        hw::store_le32(page + f.offset, value);
    else
        hw::store_le16(page + f.offset, static_cast<ushort>(value));
}

}  // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                     ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                                     ulong die_area_start, ulong die_image_start, ulong die_area_end,
                                     ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bb_mark_offset) {}

BadBlockMgr::ulong BBMgrDatalight_v3::UserBlocks() const {
    return m_usRBAStartNo > m_usUBAStartNo ? m_img_blocks - m_usRBABlkAmount - m_usUBAStartNo
                                           : m_img_blocks - m_usUBAStartNo;
}

void BBMgrDatalight_v3::FillPlaceholders(int s) {
    for (int c = 0; c < kMapCopies; ++c) std::memset(m_bmp_page_p[s][c], Placeholder(s, c), m_bmp_page_bytes);
}

void BBMgrDatalight_v3::AllocateMapPages() {
    m_bmp_page_bytes = (m_mainarea_words + m_spare_words) * m_dev_word_size;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (int c = 0; c < kMapCopies; ++c)
            if (m_bmp_page_p[s][c] == nullptr) m_bmp_page_p[s][c] = new uchar[m_bmp_page_bytes];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) FillPlaceholders(s);
    if (m_blank_page_p == nullptr) m_blank_page_p = new uchar[m_bmp_page_bytes];
    std::memset(m_blank_page_p, 0xFF, m_bmp_page_bytes);
}

void BBMgrDatalight_v3::SetUpReserve() {
    m_usRBAStartNo = m_dev_blocks - m_blk_bad_max;
    m_usRBABlkAmount = m_blk_bad_max;
    m_usUBAStartNo = 0;

    if (m_img_blocks > m_dev_blocks) Raise(kErrImageBeyondDevice, kFile, "Image blks exceed device blks");
    if (m_usUBAStartNo >= m_dev_blocks) Raise(kErrUbaBeyondDevice, kFile, "UBA area exceeds device size.");
    if (uint64_t{m_usRBAStartNo} + m_usRBABlkAmount > m_dev_blocks)
        Raise(kErrRbaBeyondDevice, kFile, "RBA area exceeds device size.");
    if (m_usUBAStartNo >= m_usRBAStartNo && uint64_t{m_usRBAStartNo} + m_usRBABlkAmount >= m_usUBAStartNo)
        Raise(kErrUbaInRba, kFile, "UBA start block is in RBA area.");
    // The map pair is looked for among entries 0 .. R - 2: three blocks at least.
    if (m_usRBABlkAmount < 3) Raise(kErrRbaTooSmall, kFile, "RBA area too small for the block map.");
    // Every reserve block has its entry in the one map page.
    if (m_usRBABlkAmount > MapEntries()) Raise(kErrRbaBeyondMap, kFile, "RBA area exceeds the block map page.");
    // The image spans the reserve: a smaller one leaves no user block count.
    if (m_img_blocks < m_usRBABlkAmount + m_usUBAStartNo)
        Raise(kErrImageBelowRba, kFile, "Image blks do not cover the RBA area.");

    m_usUBABlkCnt = UserBlocks();

    m_prog_api_p->BlockRangeSet(kRangeProgram, m_usUBABlkCnt, kBlockIn);
    m_prog_api_p->BlockRangeSet(kRangeProgram, m_usUBABlkCnt + 1, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
}

void BBMgrDatalight_v3::Initialize() {
    m_blk_bad_max = static_cast<ulong>(uint64_t{m_dev_blocks} * kRbaPer1024 / 1024);
    BadBlockMgr::Initialize();
    AllocateMapPages();
    SetUpReserve();

    if (!m_special_bbmark.Ok() && HasSpecialBBmark()) {
        // The NAND algorithm reads the descriptor whenever HasSpecialBBmark
        // answers true: without one the scheme cannot go on.
        m_special_bbmark = HostBuffer(m_prog_api_p, kSpecialMarkBytes, kErrMarkAlloc, kFile,
                                      HostBuffer::kTextMallocFailed);
        if (m_dev_word_size == 1) {
            Raise(kErrMarkOn8Bit, kFile, "should not be calculating special BBMark if device has 8 bit words!?");
        } else if (m_dev_word_size == 2) {
            for (ulong i = 0; i < kSpecialMarkBytes / sizeof(ushort); ++i) m_special_bbmark.As<ushort>()[i] = kSpecialMark[i];
        } else {
            Raise(kErrMarkWidth, kFile, "device data width specified niether 16 nor 8!?");
        }
    }

    const uint64_t words = m_mainarea_words + (m_program_spare == 1 ? m_spare_words : 0);
    const uint64_t maxBytes = words * m_dev_word_size * m_usUBABlkCnt * m_pages_per_blk;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Max user data size = %d bytes",
                  static_cast<int>(maxBytes > UINT32_MAX ? UINT32_MAX : static_cast<ulong>(maxBytes)));
    m_prog_api_p->Post2EvtLog(text);
}

void BBMgrDatalight_v3::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    const ulong e = UserBlocks();
    if (logBlk == e || logBlk == e + 1) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_bmp_blk[s] + (logBlk - e);
        return;
    }
    ulong p = logBlk + m_usUBAStartNo;
    if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Replacement(s, p);
}

BadBlockMgr::ulong BBMgrDatalight_v3::NumBlocksProgGet() { return m_usUBABlkCnt + kMapCopies; }

BadBlockMgr::ulong BBMgrDatalight_v3::NumBlocksReadGet() { return m_usUBABlkCnt; }

BadBlockMgr::ulong BBMgrDatalight_v3::NumWordsProgPerPageGet(ulong blk, ulong /*page*/) {
    // The map blocks are always written with their spare area.
    return m_mainarea_words + (m_program_spare != 0 || blk >= m_usUBABlkCnt ? m_spare_words : 0);
}

BadBlockMgr::ulong BBMgrDatalight_v3::NumWordsReadPerPageGet(ulong /*blk*/, ulong /*page*/) {
    return m_mainarea_words + (m_program_spare != 0 ? m_spare_words : 0);
}

void BBMgrDatalight_v3::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    if (blk < m_usUBABlkCnt) {
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
        return;
    }
    if (page >= m_pages_per_blk || m_blank_page_p == nullptr) Raise(kErrPageNumber, kFile, nullptr);
    if (page != 0) {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_blank_page_p;
        return;
    }
    const ulong copy = blk - m_usUBABlkCnt;
    if (copy >= static_cast<ulong>(kMapCopies)) RaiseAssert(kErrMapCopy, kFile, "assert failed: bmp_copy<2 && bmp_copy>=0");
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_bmp_page_p[s][copy];
}

bool BBMgrDatalight_v3::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (stop) return stop;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v3::HasSpecialBBmark() { return m_dev_word_size == 2; }

BadBlockMgr::ushort* BBMgrDatalight_v3::GetSpecialBBmark() { return m_special_bbmark.As<ushort>(); }

bool BBMgrDatalight_v3::BMPBufferGenerate() {
    const ulong entries = MapEntries();
    HostBuffer mapBuffer(m_prog_api_p, entries * 4, kErrMapAlloc, kFile, HostBuffer::kTextMallocFailed);
    auto* map = mapBuffer.As<ulong>();

    bool stop = false;
    char text[kEvtLogLineMax + 1];
    auto fail = [&](int s) {
        if (FailSockets(1u << s, 1, text)) stop = true;
    };
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int dut = DutLabel(s);
        FillPlaceholders(s);
        for (ulong k = 0; k < entries; ++k) map[k] = kEntryFree;

        if (FailIfReserveTooSmall(s, stop)) continue;  // a failed socket gets no map
        const ulong upper = BlockMapGenerate(s, map, true);
        if (upper == kNoMapPair) {
            std::snprintf(text, sizeof text, "No map block pair in RBA area on DUT%d \n", dut);
            fail(s);
            continue;
        }
        m_bmp_blk[s] = upper - 1;
        for (int c = 0; c < kMapCopies; ++c) BuildMapPage(s, c, map);
    }
    mapBuffer.Reset();
    return stop;
}

bool BBMgrDatalight_v3::FailIfReserveTooSmall(int s, bool& stop) {
    char text[kEvtLogLineMax + 1];
    const ulong n = m_bb_listed[s];
    if (n > m_blk_bad_max || n > m_usRBABlkAmount - 2) {
        std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                      static_cast<int>(n), DutLabel(s));
    } else if (n > MapEntries() - 2) {  // two entries of the page go to the map blocks themselves
        std::snprintf(text, sizeof text, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n),
                      DutLabel(s));
    } else {
        return false;
    }
    if (FailSockets(1u << s, 1, text)) stop = true;
    return true;
}

BadBlockMgr::ulong BBMgrDatalight_v3::BlockMapGenerate(int socket, ulong* map, bool fromLastBlock) {
    const ulong N = m_dev_blocks;
    const ulong R = m_blk_bad_max;
    const ulong entries = MapEntries();
    const ulong rbaStart = N - R;
    BadBlkTable* list = m_bb_list_p[socket];
    const ulong n = Listed(socket);
    char text[kEvtLogLineMax + 1];

    for (ulong k = 0; k < entries; ++k) map[k] = kEntryFree;

    // Bad blocks of the reserve, from the top of the list down.
    for (ulong i = n; i-- > 0;) {
        const ulong b = list[i].blk_num;
        if (b < rbaStart) break;
        if (b >= N) continue;  // not a device block
        map[N - 1 - b] = kEntryBad;
        std::snprintf(text, sizeof text, "RBA area bad blocks - Skt:%X Index:%X", static_cast<unsigned>(socket),
                      static_cast<unsigned>(N - 1 - b));
        m_prog_api_p->Post2EvtLog(text);
    }

    // The map blocks: the first two adjacent free entries.
    ulong upper = kNoMapPair;
    for (ulong i = 0; i + 3 <= R; ++i) {
        if (map[i] == kEntryFree && map[i + 1] == kEntryFree) {
            map[i] = kEntryMapBlock;
            map[i + 1] = kEntryMapBlock;
            upper = N - 1 - i;
            break;
        }
    }
    if (upper == kNoMapPair) return kNoMapPair;

    // Replacements from the top of the reserve downwards.
    ulong c = fromLastBlock ? N - 1 : upper - 2;
    for (ulong i = 0; i < n; ++i) {
        const ulong b = list[i].blk_num;
        if (b >= rbaStart) continue;
        while (c >= rbaStart && map[N - 1 - c] != kEntryFree) --c;
        if (c < rbaStart) Raise(kErrNoFreeReplacement, kFile, "BlockMapGenerate found too many blocks!\n");
        list[i].value = c;
        map[N - 1 - c] = b | kEntryReplaces;
        --c;
    }
    return upper;
}

BBMgrDatalight_v3::MapHeader BBMgrDatalight_v3::OwnHeader() const {
    MapHeader h;
    h.rbaStart = m_dev_blocks - m_blk_bad_max;
    InsertParityBit(h.rbaStart, kOddParity, 31);

    const ulong blockBytes = m_mainarea_sz_bytes * m_pages_per_blk;
    ulong blockCode = blockBytes;
    for (const BlockSizeCode& e : kBlockSizeCodes)
        if (e.bytes == blockBytes) blockCode = e.code;
    InsertParityBit(blockCode, kOddParity, 15);
    h.blockCode = static_cast<ushort>(blockCode);

    h.rbaSize = static_cast<ushort>(m_blk_bad_max);
    InsertParityBit(h.rbaSize, kOddParity, 15);
    return h;
}

BadBlockMgr::ulong BBMgrDatalight_v3::SequentialWalk(int s, ulong* map, ulong fsStart, bool partitionEntries) {
    const ulong N = m_dev_blocks;
    const ulong R = m_blk_bad_max;
    const ulong entries = MapEntries();
    BadBlkTable* list = m_bb_list_p[s];
    const ulong n = Listed(s);
    for (ulong i = 0; i < entries; ++i) map[i] = kEntryFree;
    auto put = [&](ulong at, ulong v) {
        if (at < entries) map[at] = v;
    };

    // The map pair: below every bad block at the top of the device.
    ulong c = N - 1, used = 2, k = 0;
    bool below = n == 0;  // the pair lies below a good block (or no block is bad)
    for (ulong i = n; i-- > 0;) {
        const ulong x = list[i].blk_num;
        if (x == c) {
            put(k++, kEntryBad);
            c -= 1;
            used += 1;
        } else if (x == c - 1) {
            put(k++, kEntryBad);
            put(k++, kEntryBad);
            c -= 2;
            used += 2;
        } else {
            below = true;
            break;
        }
    }
    put(k, kEntryMapBlock);
    put(k + 1, kEntryMapBlock);
    // When every listed block lay at the top, the next entry written is
    // the pair's first.
    if (below) k += 2;

    // Replacements from just below the map pair downwards.
    const ulong rbaStart = N - R;
    ulong e = 0, u = 0;
    for (ulong l = 0; l < n && list[l].blk_num <= rbaStart; ++l) {
        const ulong x = list[l].blk_num;
        if (x < fsStart) {
            ++u;
            continue;
        }
        for (ulong j = n; j-- > 0;)
            if (list[j].blk_num == N - 1 - used - (l - u) - e) {
                put(k++, kEntryBad);
                ++e;
            }
        list[l].value = N - 1 - used - (l - u) - e;
        if (x < rbaStart) {
            ulong entry = x | kEntryReplaces;
            if (partitionEntries) {
                entry = x - fsStart;
                InsertParityBit(entry, kOddParity, 31);
            }
            put(k++, entry);
        }
    }
    return c - 1;
}

void BBMgrDatalight_v3::BuildMapPage(int s, int copy, const ulong* map) { BuildMapPage(s, copy, map, OwnHeader()); }

void BBMgrDatalight_v3::BuildMapPage(int s, int copy, const ulong* map, const MapHeader& h) {
    uchar* page = m_bmp_page_p[s][copy];
    std::memset(page, 0xFF, m_bmp_page_bytes);

    std::memcpy(page + kOffSignature, kSignature, sizeof kSignature);
    for (const MapPageField& f : kRbaStartFields) StoreField(page, f, h.rbaStart);
    for (const MapPageField& f : kBlockSizeFields) StoreField(page, f, h.blockCode);
    hw::store_le16(page + kOffCopyMarker, kCopyMarker[copy]);
    hw::store_le16(page + kOffPageSize,
                   static_cast<ushort>(m_mainarea_sz_bytes <= kSmallPageBytes ? kSmallPageBytes : kLargePageBytes));
    for (const MapPageField& f : kRbaSizeFields) StoreField(page, f, h.rbaSize);

    const ulong entries = MapEntries();
    for (ulong k = 0; k < entries; ++k) hw::store_le32(page + kOffEntries + 4 * k, map[k]);

    // A 16-bit device takes each pair of the target's bytes as one word.
    if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_bmp_page_bytes, nullptr, 16);
}

void BBMgrDatalight_v3::InsertParityBit(ushort& value, int mode, int bit) const {
    if (bit < 0 || bit > 15) Raise(kErrParityBit16, kFile, "parity bit location invalid");
    const auto mask = static_cast<ushort>(1u << bit);
    value = static_cast<ushort>(value & ~mask);
    const bool even = __builtin_popcount(value) % 2 == 0;
    if (mode == kOddParity ? even : !even) value = static_cast<ushort>(value | mask);
}

void BBMgrDatalight_v3::InsertParityBit(ulong& value, int mode, int bit) const {
    if (bit < 0 || bit > 31) Raise(kErrParityBit32, kFile, "parity bit location invalid");
    const ulong mask = ulong{1} << bit;
    value &= ~mask;
    const bool even = __builtin_popcount(value) % 2 == 0;
    if (mode == kOddParity ? even : !even) value |= mask;
}

BadBlockMgr::ulong BBMgrDatalight_v3::DclEccGenerate(const uchar* data, unsigned count) {
    const hamming::Sums s = hamming::Sum(data, count);
    return static_cast<ulong>(hamming::Value(hamming::kFlashFx3, &s));
}

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
    dbgprintf("BBMgrDatalight_v3: dtor\n");
    for (auto& copies : m_bmp_page_p)
        for (uchar*& p : copies) {
            delete[] p;
            p = nullptr;
        }
    m_special_bbmark.Reset();
    delete[] m_blank_page_p;
    m_blank_page_p = nullptr;
}
