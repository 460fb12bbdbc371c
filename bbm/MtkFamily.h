// MtkFamily: what the MediaTek schemes before V310 share (the file-transfer
// layout, FDM 4.5 and the QPN styles).
//
// The design they share. Code partitions are written with bad blocks
// skipped; one file system is spread over regions of 256 device blocks.
// Region r's first good block is its pattern block; its other good blocks
// offer 244 - (bad blocks in the region) data slots. A placement table in
// the image gives every logical file-system block a position: region rho
// is the number of regions whose cumulative capacity C[r] (C[-1] = 0,
// C[r] = C[r-1] + 244 - bad[r]) lies at or below the value, and the k-th
// block placed in a region (k from 1, counted again from 1 whenever the
// region number rises) goes to the region's (k + 1)-th good block. Every
// region gets its pattern block, also one that no block reaches.
//
// The pieces, each with the schemes' differences as parameters:
//   DevicePage          one generated page composed in the device's byte
//                       order and handed back in bus order
//   CheckPlacementTable the table's values: ascending, below 244 x regions
//   FsAreaTooManyBad    the per-socket count of bad blocks in the area
//   PlaceRegions        the region placement of one socket into the maps
// The per-socket block maps and the rule that an all-ones entry is a block
// not written on that socket are partition::BlockMaps and
// partition::GuardUnmappedSockets.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "PartitionLayout.h"

namespace mtk {

using ulong = BadBlockMgr::ulong;

constexpr ulong kRegionBlocks = 256;
constexpr ulong kRegionSlots = 244;  // data slots of a region without bad blocks
// What a pattern page carries: the region's bad blocks plus this.
constexpr ulong kPatternBias = 12;
// Main-area offsets of the pattern page's two copies of that value.
constexpr ulong kPatternValueAt[2] = {64, 320};

// A page buffer (main then spare bytes) filled from an image page and
// turned into the device's byte order: on a 16-bit device the two bytes of
// every pair are exchanged. Fields are written little-endian at device
// offsets; Finish turns the buffer back into bus order.
class DevicePage {
public:
    DevicePage(uint8_t* buf, ulong pageBytes, ulong mainBytes, bool x16)
        : m_buf(buf), m_page(pageBytes), m_main(mainBytes), m_x16(x16) {}
    void Load(const uint8_t* busPage);
    void Put16(ulong off, uint16_t v);
    void Put32(ulong off, ulong v);
    void PutBytes(ulong off, const char* text, ulong n);
    uint8_t* Main() const { return m_buf; }
    uint8_t* Spare() const { return m_buf + m_main; }
    void Finish();

private:
    uint8_t* m_buf;
    ulong m_page, m_main;
    bool m_x16;
};

// When the placement makes a region's pattern block.
enum class PatternKind {
    kReached,  // the placement reached the region
    kPassed,   // the placement went past it with no block for it
    kLast,     // after the last block
};
// The scheme's debug lines of the placement (each may be null).
struct RegionLines {
    void (*regionStart)(ulong r, ulong dev);
    void (*badInRegion)(int s, ulong r, ulong count);
    void (*capacity)(ulong r, ulong cumulative);
    void (*pattern)(PatternKind kind, ulong r, ulong img, ulong dev);
};

// One scheme's file-system area.
struct RegionArea {
    ulong deviceStart;   // device block of region 0
    ulong regions;       // R
    ulong logicalFirst;  // image block of logical block 0
    ulong logical;       // L
    ulong patternFirst;  // image block of region 0's pattern block
    const ulong* values; // the L placement values
};

// Why a socket's devices cannot take the placement.
enum class RegionFit {
    kFits,
    kNoRegion,      // a value at or above the socket's C[R - 1]
    kOverCapacity,  // a region would receive more blocks than its slots
    kTooManyBad,    // a region with more bad blocks than slots
};

// True when every value is at least its predecessor and below 244 x
// regions: the image's own consistency, the same for every socket.
bool CheckPlacementTable(const ulong* values, ulong count, ulong regions);

// For each socket: its listed bad blocks in the area's 256 x regions
// blocks against the allowance regions x 244 - logical; a socket above it
// is posted "Found too many bad blocks in FS area: %d, on DUT%d, max
// allowed is %d \n" and failed (operation 6, flag 0). failed receives the
// mask of those sockets; true when the host stops for one.
bool FsAreaTooManyBad(BadBlockMgr& m, ulong deviceStart, ulong regions, ulong logical, unsigned* failed);

// Places socket s's logical and pattern blocks into maps (bad: the
// socket's sorted bad blocks; badInRegion: R counts). Nothing is written
// into the maps unless the whole placement fits.
RegionFit PlaceRegions(partition::BlockMaps& maps, int s, const ulong* bad, ulong n, const RegionArea& area,
                       ulong* badInRegion, const RegionLines& lines);

// The event-log line of a socket whose devices do not take the placement.
constexpr const char kPlacementMisfitText[] = "Placement table does not fit the file system on DUT%d \n";

}  // namespace mtk
