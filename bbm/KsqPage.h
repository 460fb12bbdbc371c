// The KSQ page: page 0 of the boot blocks that a KSQ target reads first.
//
// On the device the page is 2112 bytes in sector layout: four sectors of
// 528 bytes, each 512 data bytes followed by their 16 spare bytes. Fields
// are little-endian 32-bit words at page offsets:
//   52            block number V
//   68            bad-block count
//   96 + 48i      area record i (i = 0..8), 112 + 48i (i = 9..14): the
//                 16-byte shift from record 9 on is sector 0's spare area;
//                 a record holds a use word at +4 and a block number Ti
//                 at +8
//   840           top block number T15
//   528q + 518    sector q's 24-bit code (spare bytes 6..8 of the sector),
//                 low byte first: make_ecc_512byte of its 512 data bytes, the
//                 Hamming code of 256 little-endian 16-bit words
#pragma once

#include <cstdint>

#include "FrameEcc.h"
#include "platform/Endian.h"

namespace ksq {

inline constexpr uint32_t kSectors = 4;
inline constexpr uint32_t kSectorData = 512;
inline constexpr uint32_t kSectorBytes = 528;
inline constexpr uint32_t kPageBytes = kSectors * kSectorBytes;  // 2112
inline constexpr uint32_t kMainBytes = 2048;
inline constexpr uint32_t kSpareBytes = 64;

inline constexpr uint32_t kBlockV = 52;
inline constexpr uint32_t kBadCount = 68;
inline constexpr uint32_t kTop = 840;
inline constexpr uint32_t kRecords = 15;  // T0..T14
inline constexpr uint32_t kRecordUse = 4;
inline constexpr uint32_t kRecordBlock = 8;
inline constexpr uint32_t kSectorCodeAt = 518;

constexpr uint32_t RecordAt(uint32_t i) { return (i < 9 ? 96u : 112u) + 48u * i; }
constexpr uint32_t UseAt(uint32_t i) { return RecordAt(i) + kRecordUse; }
constexpr uint32_t BlockAt(uint32_t i) { return RecordAt(i) + kRecordBlock; }
constexpr uint32_t SectorCodeAt(uint32_t q) { return q * kSectorBytes + kSectorCodeAt; }
static_assert(BlockAt(0) == 104 && BlockAt(8) == 488 && BlockAt(9) == 552 && BlockAt(14) == 792);

inline uint32_t Get(const uint8_t* page, uint32_t off) { return hw::load_le32(page + off); }
inline void Put(uint8_t* page, uint32_t off, uint32_t v) { hw::store_le32(page + off, v); }

inline uint32_t Block(const uint8_t* page, uint32_t i) { return Get(page, BlockAt(i)); }
inline void SetBlock(uint8_t* page, uint32_t i, uint32_t v) { Put(page, BlockAt(i), v); }

// The code of sector q as stored, and as its data gives it.
inline uint32_t StoredCode(const uint8_t* page, uint32_t q) {
    const uint8_t* c = page + SectorCodeAt(q);
    return uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16;
}
inline uint32_t DataCode(const uint8_t* page, uint32_t q) { return make_ecc_512byte(page + q * kSectorBytes); }

// Recomputes the code of every sector from its data.
inline void StoreCodes(uint8_t* page) {
    for (uint32_t q = 0; q < kSectors; ++q) {
        const uint32_t e = DataCode(page, q);
        uint8_t* c = page + SectorCodeAt(q);
        c[0] = static_cast<uint8_t>(e);
        c[1] = static_cast<uint8_t>(e >> 8);
        c[2] = static_cast<uint8_t>(e >> 16);
    }
}

}  // namespace ksq
