// The HiFFS block-map sector, shared by the HiFFS block-map schemes.
//
// 512 bytes, multi-byte fields little-endian:
//   0    magic 0E C7 B3 5D
//   4    dwSequence
//   8    the sector's index in its map copy
//   12   120 entries of 4 bytes (entry j of sector k = map entry 120 k + j,
//        0xFFFFFFFF past the map's entries)
//   492  16 zero bytes
//   508  checksum: the sum mod 2^32 of the 127 words at 0 .. 507
// Map entries: 0x00FFFFFF free, 0x00FFFFF9 bad, 0x00FFFFFC a map block,
// any other value the number of the bad block the block replaces.
#pragma once

#include <cstdint>

namespace hiffs {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSectorEntries = 120;
constexpr uint32_t kEntryFree = 0x00FFFFFF;
constexpr uint32_t kEntryBad = 0x00FFFFF9;
constexpr uint32_t kEntryMapBlock = 0x00FFFFFC;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint32_t kChecksumOffset = 508;

// Sector `index` of a map of `count` entries into out[0..511].
void WriteSector(uint8_t* out, uint32_t sequence, uint32_t index, const uint32_t* entries, uint32_t count);
// The sum of the 127 little-endian words before the checksum.
uint32_t SectorChecksum(const uint8_t* sector);

}  // namespace hiffs
