// BBMgr_Skip_HCC_EFFS ("Skip HCC EFFS", 0xA6): the plain skip placement, and
// in the last page of image block 0 a bad-block list page that the target's
// EFFS file system reads.
//
// On-flash layout: image block b on the b-th good device block of each
// socket counted from block 0, every page the image page except the last
// page of image block 0, which on each socket holds that socket's list page
// (multi-byte fields little-endian, every other byte 0xFF):
//     0      4  magic 42 23 1A BB
//     4      4  CRC of bytes 8 .. 2047 (EffsCrc)
//     8      2  n, the socket's listed bad blocks (low 16 bits)
//     10   2n   the listed blocks in list order, 16 bits each
//     2048   4  FF FF FF FF (where the factory mark lies)
//     2052   4  ECC of bytes 0 .. 2047, CRC in place (EffsEcc)
//     2056   4  magic 53 74 98 78
// The list fits the main area for up to 1019 entries; devices whose list
// could hold more, or whose main area is under 2048 bytes, are refused.
#include <cstring>

#include "BBMgr_Skip_HCC_EFFS.h"
#include "Crc.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_Skip_HCC_EFFS";

using ulong = BadBlockMgr::ulong;
using uchar = BadBlockMgr::uchar;
using ErrorSite = BadBlockMgr::ErrorSite;

constexpr ErrorSite kErrPageSize{errs::kSetting, 88};
constexpr ErrorSite kErrListTooLong{errs::kSetting, 92};
constexpr ErrorSite kErrListAlloc{errs::kSetting, 101};

constexpr uchar kMagicHead[4] = {0x42, 0x23, 0x1A, 0xBB};
constexpr uchar kMagicTail[4] = {0x53, 0x74, 0x98, 0x78};
constexpr ulong kOffCrc = 4;
constexpr ulong kOffCount = 8;
constexpr ulong kOffList = 10;
constexpr ulong kOffEcc = 2052;
constexpr ulong kOffTail = 2056;
constexpr ulong kCoveredBytes = 2048;  // the main area the CRC and ECC cover
constexpr ulong kMaxEntries = (kCoveredBytes - kOffList) / 2;  // 1019

const crc::Crc& EffsCrcEngine() {
    static const crc::Crc engine(crc::params::kCrc32X16X12X5Reg1);
    return engine;
}

// Per byte value: the parity of its bits and the XOR of the indices (0..7)
// of its set bits.
struct BitTables {
    uchar parity[256];
    uchar xorIndex[256];
    BitTables() : parity{}, xorIndex{} {
        for (ulong v = 0; v < 256; ++v)
            for (ulong b = 0; b < 8; ++b)
                if ((v >> b) & 1u) {
                    parity[v] ^= 1;
                    xorIndex[v] ^= static_cast<uchar>(b);
                }
    }
};

}  // namespace

BBMgr_Skip_HCC_EFFS::BBMgr_Skip_HCC_EFFS(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                         ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p,
                                         uchar dev_width, ulong die_area_start, ulong die_image_start,
                                         ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                                         ulong bb_mark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bb_mark_offset),
      m_ListPageSize(m_page_sz_bytes) {}

void BBMgr_Skip_HCC_EFFS::Initialize() {
    BadBlockMgr::Initialize();
    // The page's fields lie up to byte 2059 and its codes cover 2048 main
    // bytes; a longer list would run into them.
    if (m_mainarea_sz_bytes < kCoveredBytes) Raise(kErrPageSize, kFile, "Page Size is not supported");
    if (ListCapacity() > kMaxEntries) Raise(kErrListTooLong, kFile, nullptr);
    SkipCapacityCheck();
    for (HostBuffer& page : m_pListPage)
        if (!page.Ok()) page = HostBuffer(m_prog_api_p, m_ListPageSize, kErrListAlloc, kFile, kNoHostMemoryText);
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* data[4],
                                      ImagePageInfo& info) {
    if (blk == 0 && page + 1 == m_pages_per_blk) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pListPage[s].Bytes();
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
}

bool BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    // Every socket's page, whatever the check answered.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) BuildListPage(s);
    return stop;
}

BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() { dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n"); }

BadBlockMgr::ulong BBMgr_Skip_HCC_EFFS::CalculateECC_SpareArea(uchar* out, const uchar* page, ulong len) {
    static const BitTables t;
    // Bit i of little-endian word j is bit k = 32j + i = 8 x byte + bit.
    ulong positions = 0, ones = 0;
    for (ulong n = 0; n < len; ++n) {
        const uchar v = page[n];
        if (t.parity[v] != 0) positions ^= n << 3;
        positions ^= t.xorIndex[v];
        ones ^= t.parity[v];
    }
    const ulong ecc = (positions << 16) | ((ones != 0 ? 0xFFFFu : 0u) ^ (positions & 0xFFFFu));
    if (out != nullptr) hw::store_le32(out, ecc);
    return ecc;
}

BadBlockMgr::ulong BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(uchar* out, const uchar* data, ulong len) {
    const crc::Crc& e = EffsCrcEngine();
    ulong reg = e.Start();
    if (data != nullptr) reg = e.Update(reg, data, len);
    const ulong value = e.Finish(reg);
    if (out != nullptr) hw::store_le32(out, value);
    return value;
}

BadBlockMgr::ulong BBMgr_Skip_HCC_EFFS::CRC32Helper(ulong crc, uchar byte) {
    return EffsCrcEngine().Update(crc, &byte, 1);
}

void BBMgr_Skip_HCC_EFFS::BuildListPage(int s) {
    uchar* p = m_pListPage[s].Bytes();
    if (p == nullptr) return;
    std::memset(p, 0xFF, m_ListPageSize);
    std::memcpy(p, kMagicHead, sizeof kMagicHead);
    const ulong n = Listed(s);
    hw::store_le16(p + kOffCount, static_cast<ushort>(n));
    for (ulong i = 0; i < n && i < kMaxEntries; ++i)
        hw::store_le16(p + kOffList + 2 * i, static_cast<ushort>(m_bb_list_p[s][i].blk_num));
    CalculateECC_Page63_CRC32(p + kOffCrc, p + kOffCount, kCoveredBytes - kOffCount);
    CalculateECC_SpareArea(p + kOffEcc, p, kCoveredBytes);
    std::memcpy(p + kOffTail, kMagicTail, sizeof kMagicTail);
}


