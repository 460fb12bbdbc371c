// On-flash bad-block tables: one descriptor of a table format and the
// functions every table scheme shares.
//
// A table page is described in its logical order (the order the scheme
// builds it in: main area then spare area, each sector's ECC in the spare
// area); the descriptor's sector layout gives the device order, and on a
// 16-bit bus the bytes of every pair are exchanged on the way to the
// device. The descriptor names:
//   - the patterns that mark a table page (the table and its mirror, e.g.
//     "Bbt0" and "1tbB") and where they lie, the version byte (or none);
//   - the entries: where they start, bits per block (2, 8 or 16; 16-bit
//     entries little-endian), and for two-bit entries what each of the four
//     values reads as (two bits per block: block b in byte b / 4 at bits
//     2(b % 4) and 2(b % 4) + 1; 11 good, 00 bad, 01 and 10 as the format
//     says); wider entries read good on the good code, bad otherwise;
//   - where the table lives: searched from a start block upwards or
//     downwards (a socket's highest good blocks: from its last block down,
//     Place with start devBlocks - 1),
//     how many blocks are searched, how many copies are kept (2: a mirror);
//   - the codec: the ECC of each sector over its data.
#pragma once

#include <cstdint>

#include "PageLayout.h"

namespace bbt {

enum class Reading : uint8_t { kGood, kBad, kWorn, kReserved };
enum class Direction : uint8_t { kUp, kDown };

inline constexpr uint32_t kNoVersion = 0xFFFFFFFFu;
inline constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// ECC of one sector: data (the layout's dataBytes) into ecc (its eccBytes).
using SectorEcc = void (*)(const uint8_t* data, uint8_t* ecc);

struct Descriptor {
    const char* patterns[2];   // the table's pattern, the mirror's (null: no mirror pattern)
    uint32_t patternBytes;
    uint32_t patternAt;        // logical page offset of the pattern
    uint32_t versionAt;        // logical page offset of the version byte, or kNoVersion
    uint32_t entriesAt;        // logical page offset of block 0's entry
    uint8_t bitsPerBlock;      // 2, 8 or 16
    uint16_t goodCode, badCode;
    Reading readings[4];       // two-bit entries: the reading of 00, 01, 10, 11
    Direction direction;       // where the search from the start block goes
    uint32_t copies;           // table blocks kept (2: table and mirror)
    layout::SectorLayout sectors;
    SectorEcc ecc;             // null: no ECC
};

// ---- Entries ---------------------------------------------------------------
// Block numbers below the blocks the page's entries hold (EntryBytes).

// The raw entry of block b in a logical page.
uint32_t Entry(const Descriptor& d, const uint8_t* page, uint32_t b);
void SetEntry(const Descriptor& d, uint8_t* page, uint32_t b, uint32_t code);
Reading Read(const Descriptor& d, const uint8_t* page, uint32_t b);
inline bool IsBad(const Descriptor& d, const uint8_t* page, uint32_t b) { return Read(d, page, b) == Reading::kBad; }
// Marks block b bad, keeping the other entries (two-bit entries: both bits cleared).
inline void MarkBad(const Descriptor& d, uint8_t* page, uint32_t b) { SetEntry(d, page, b, d.badCode); }
// The page bytes the entries of `blocks` blocks take.
inline uint32_t EntryBytes(const Descriptor& d, uint32_t blocks) {
    return static_cast<uint32_t>((uint64_t{blocks} * d.bitsPerBlock + 7) / 8);
}

// ---- Placement ------------------------------------------------------------

// The index-th block searched from start (kNoBlock beyond the device's
// blocks or below block 0).
uint32_t Candidate(const Descriptor& d, uint32_t start, uint32_t index, uint32_t devBlocks);
// The first good blocks of the search from start, at most `searched`
// blocks looked at and d.copies kept, into chosen[0 .. copies); the count
// found. isBad(ctx, block) tells a bad block.
uint32_t Place(const Descriptor& d, uint32_t start, uint32_t searched, uint32_t devBlocks,
               bool (*isBad)(const void* ctx, uint32_t blk), const void* ctx, uint32_t* chosen);

// ---- Pages ------------------------------------------------------------------

// A fresh table in a logical page of pageBytes: everything 0xFF (every
// two-bit entry 11; wider entries the good code), then the entries of the
// blocks flagged bad (bad[b] != 0, b < blocks) marked.
void NewTable(const Descriptor& d, uint8_t* page, uint32_t pageBytes, const uint8_t* bad, uint32_t blocks);
// Marks the flagged blocks bad in a table that is kept.
void MarkFlagged(const Descriptor& d, uint8_t* page, const uint8_t* bad, uint32_t blocks);
uint8_t Version(const Descriptor& d, const uint8_t* page);
void SetVersion(const Descriptor& d, uint8_t* page, uint8_t v);

// The page a copy is written as: its pattern (copy 0 the table's, every
// further copy the mirror's, or the table's without one) into the logical
// page, every sector's ECC, then device order into dev (bus order on a
// 16-bit bus).
void Finish(const Descriptor& d, uint32_t copy, uint8_t* logic, uint8_t* dev, uint32_t mainBytes,
            uint32_t spareBytes, bool x16);
// A page read back (the host's words) into its logical page; dev is a
// scratch page. True when either pattern is found.
bool ReadBack(const Descriptor& d, const uint16_t* words, uint32_t nWords, uint8_t* dev, uint8_t* logic,
              uint32_t mainBytes, uint32_t spareBytes, bool x16);
// Whether a logical page carries one of the patterns.
bool HasPattern(const Descriptor& d, const uint8_t* logic);

}  // namespace bbt
