// The Linux-MTD style bad-block table page, shared by the schemes that leave
// such a table on the device for a Linux target (and by those that read one
// back).
//
// Table bits. Two bits per block: block b in bits 2(b mod 4) and
// 2(b mod 4) + 1 of table byte b / 4 (bit 0 the least significant). 11 is
// good, 00 bad; a table this module writes holds no other value. A reader
// takes only 11 as good: 01 and 10 are blocks the target's driver retired
// (worn out, reserved), and handing them back as good would put image data
// where the target no longer looks.
//
// The page, in its linear form (main area then spare area, everything else
// 0xFF): the table bytes from main byte 0; at spare byte 0 the pattern
// "Bbt0" (primary) or "1tbB" (mirror), the version 0x01, 0xFF, 0xFF; the
// main area seen as sectors of 512 bytes, sector s owning spare bytes 16s ..
// 16s + 15, whose bytes 7 .. 15 hold the Reed-Solomon code (SectorRs.h) of
// its 519-byte message: the 512 data bytes and spare bytes 16s .. 16s + 6.
// On the device each sector's data is followed by its 16 spare bytes
// (physical 528s .. 528s + 527); spare bytes beyond the sectors' shares stay
// after the last sector. So the pattern lies at physical 512, the version at
// 516, sector 0's code at 519 .. 527, and table byte k at k + 16 (k / 512).
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "PageLayout.h"

namespace mtdbbt {

// ---- Table bits ---------------------------------------------------------------
constexpr uint32_t kGood = 3;
constexpr uint32_t kBad = 0;

// The two bits of block b.
inline uint32_t Pair(const uint8_t* table, uint32_t b) { return (table[b / 4] >> (2 * (b % 4))) & 3u; }
inline void SetPair(uint8_t* table, uint32_t b, uint32_t v) {
    const uint32_t shift = 2 * (b % 4);
    table[b / 4] = static_cast<uint8_t>((table[b / 4] & ~(3u << shift)) | ((v & 3u) << shift));
}
inline void MarkBad(uint8_t* table, uint32_t b) { SetPair(table, b, kBad); }
// Only 11 reads good.
inline bool PairIsGood(uint32_t pair) { return pair == kGood; }
inline bool IsGood(const uint8_t* table, uint32_t b) { return PairIsGood(Pair(table, b)); }
// Table bytes of a device of `blocks` blocks.
constexpr uint32_t TableBytes(uint32_t blocks) { return (blocks + 3) / 4; }

// ---- The page --------------------------------------------------------------------
constexpr uint32_t kSectorData = 512;
constexpr uint32_t kSectorSpare = 16;
constexpr uint32_t kEccAt = 7;       // in the sector's spare bytes
constexpr uint32_t kEccBytes = 9;
constexpr uint32_t kMessageBytes = kSectorData + kEccAt;  // 519
constexpr uint32_t kPatternBytes = 4;
constexpr uint8_t kVersion = 0x01;
constexpr uint32_t kMaxSectors = 16;
inline constexpr char kPrimaryPattern[] = "Bbt0";
inline constexpr char kMirrorPattern[] = "1tbB";
// The table types of GetBBTable and GenerateBBTable.
constexpr int kPrimary = 1;
constexpr int kMirror = 2;

// Linear page to device page.
constexpr layout::SectorLayout kLayout{kSectorData, kSectorSpare, kEccAt, kEccBytes, true};

// Physical offsets: table byte k, the pattern (after the first sector's
// data), the version.
constexpr uint32_t TableByteAt(uint32_t k) { return k + kSectorSpare * (k / kSectorData); }
constexpr uint32_t kPatternAt = kSectorData;
constexpr uint32_t kVersionAt = kSectorData + kPatternBytes;

// The pattern of a type (null for any other type).
const char* PatternOf(int type);

// The linear page of pageBytes (mainBytes of them main area): every byte
// 0xFF, the type's pattern, the version, 0xFF, 0xFF and a 0x00 (written as
// one string; sector 0's code overwrites the 0x00) at the spare area's
// start (no pattern for a type other than 1 and 2), then the bits of the
// count listed blocks cleared. Blocks whose byte lies beyond the main area
// are left out.
void GenerateBBTable(int type, uint8_t* page, uint32_t pageBytes, uint32_t mainBytes,
                     const BadBlockMgr::BadBlkTable* list, uint32_t count);
// msg[0..511] = main bytes 512s .. 512s + 511, msg[512..518] = spare bytes
// 16s .. 16s + 6 of a linear page.
void PopulateSubPageBuffer(uint32_t s, const uint8_t* page, uint32_t mainBytes, uint8_t* msg);
// Spare bytes 16s + 7 .. 16s + 15 of a linear page = ecc[7..15].
void CopyECCToPageBuffer(uint32_t s, uint8_t* page, uint32_t mainBytes, const uint8_t* ecc);
// The linear page rewritten in place into the device's sector order (from
// the last sector's last byte down, from a copy of the sectors' spare bytes).
void RearrangePageBuffer(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes);
// Every sector's code into the linear page, then the page into device order.
void InsertECCInPage(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes);

// The device page of one table: GenerateBBTable, then InsertECCInPage; on
// a 16-bit bus the pairs exchanged last (bus order).
void BuildTablePage(int type, uint8_t* page, uint32_t pageBytes, uint32_t mainBytes,
                    const BadBlockMgr::BadBlkTable* list, uint32_t count, bool x16);
// Socket s's table page of the type from its bad-block list into pages[s]
// for every socket; mode 1, ptrs[s] = pages[s].
void GetBBTable(const BadBlockMgr& m, int type, BadBlockMgr::DATA_MODE_E& mode, BadBlockMgr::uchar* ptrs[4],
                BadBlockMgr::uchar* const pages[4]);
// blank (pageBytes) filled with 0xFF; mode 0, ptrs[0] = blank.
void GetBlankPage(BadBlockMgr::uchar* blank, uint32_t pageBytes, BadBlockMgr::DATA_MODE_E& mode,
                  BadBlockMgr::uchar* ptrs[4]);

}  // namespace mtdbbt
