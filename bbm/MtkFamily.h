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
//   page builders       the boot header, the block-map pages, the pattern
//                       page and the FOTA super block's pages (header text,
//                       partition descriptors, partition list), each with
//                       the scheme's first index, limit and count
// A page carries for image block b the value B(b) of a per-socket map: the
// device block, or (FDM 5) an index into the image's block table.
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

// ---- Page builders (fields little-endian at main-area offsets) -----------------

// Boot header: eight 64-byte groups; group bytes 50..61 hold six u16, value
// u (1..6) = B(base + u) when base + u is below limit, else 0.
void MakeBootHeader(DevicePage& pg, const partition::BlockMaps& B, int s, ulong base, ulong limit);

// Block-map page `page` of a partition: perPage entries a page, entry e =
// B(start + 1 + e) for e below size. False (nothing written) when the page
// starts past the entries (page x perPage > size).
bool MakeBlockMapPage(DevicePage& pg, const partition::BlockMaps& B, int s, ulong start, ulong size, ulong page,
                      ulong perPage);

// Pattern page: v at main bytes 64 and 320.
void MakePatternPage(DevicePage& pg, ulong v);

// The code partitions as the list and descriptor pages see them.
struct PartitionTable {
    const ulong* start;
    const ulong* size;
    const ulong* attribute;
    const ulong* maxBlocks;
    ulong count;  // partitions in the arrays
};
constexpr ulong kAttrMap = 1u << 0;      // block map, "ENFB"
constexpr ulong kAttrReserve = 1u << 1;  // "RESB"
constexpr ulong kAttrFileSystem = 1u << 2;  // (mode 1) the first file-system partition
constexpr ulong kAttrFirst = 1u << 3;    // value also in the first entry
constexpr ulong kAttrUImage = 1u << 4;   // U-image (the last code partition)
constexpr ulong kAttrMapAtPage1 = 1u << 5;  // (mode 1) the block map from page 1
constexpr ulong kAttrRotate = 1u << 6;   // (V306) FDM 5 placement rotated by one; a block map in mode 1
constexpr ulong kAttrBImage = 1u << 7;   // (V306) B-image (the last code partition)
constexpr ulong kNoIndex = 0xFFFFFFFFu;

// Which partitions a list or descriptor page shows: indexes first ..
// first + 9 (first .. first + 13 for descriptors), those below limit with
// their values; count is the page's count field.
struct ListParams {
    ulong first, limit, count;
    ulong zeroEntry = kNoIndex;  // a partition whose list value (and descriptor) is 0
    ulong keepEntry = kNoIndex;  // a partition whose list entry stays as the image holds it
};

// FOTA super block page 0: "MTK_FOTA_SUPER_BLOCK_HEADER_V01" at main byte 0
// (31 characters, no terminating zero).
void MakeListHeaderPage(DevicePage& pg);
// FOTA super block page 1: the count at 4, descriptors {B(start), B(last),
// end of room} of partitions first + k at 8 + 12k (k < 10) and 144 + 12(k -
// 10) (k < 14), 12 zero bytes for those at or past limit and for
// l.zeroEntry; bytes 128..135 the U-image's B(start), B(last), 136..143 the
// B-image's (0xFF without one); zeros at 192..267; the sum of the 67 words
// at 268.
void MakeSpacePage(DevicePage& pg, const PartitionTable& t, const partition::BlockMaps& B, int s,
                   const ListParams& l, ulong uImage, ulong bImage = kNoIndex);
// Partition list: ten 16-byte entries from main byte 8 for partitions
// first .. first + 9: u32 B(start) below limit, else 0; "ENFB" (attribute
// bit 0) or "RESB" (bit 1) at +4. A listed partition with attribute bit 3
// also writes its value at 8. The entry of l.keepEntry keeps the page's
// bytes. The u32 count at 160.
void MakeListPage(DevicePage& pg, const PartitionTable& t, const partition::BlockMaps& B, int s,
                  const ListParams& l);

// ---- FDM 5 file system ----------------------------------------------------------
//
// A disk is a run of regions; a region at image block R0 holds h0 header
// blocks (not programmed), its map block R0 + h0 and D data blocks behind
// it. Its 48-byte header (page 0 of R0, little-endian in device byte order)
// has the V310 region header's fields: h0 @0, GroupNum @4, PhysicalBlkNum
// @8, D @12, the first reserve entry @20, the mapping table's bytes @28;
// then PhysicalBlkNum list entries (device block x 256 + group) from @48.
constexpr ulong kFdm5HeaderBytes = 48;
constexpr ulong kFdm5MaxGroups = 8;  // the mapping table's group area holds 8
constexpr ulong kFdm5GroupArea = 16; // its bytes at the table's end

struct Fdm5Region {
    ulong h0 = 0, groups = 0, entries = 0, data = 0, reserve = 0, tableSize = 0;
    static Fdm5Region Parse(const uint8_t* dev);  // 48 bytes, device byte order
    uint64_t Blocks() const { return uint64_t{h0} + 1 + data; }
};

// A remapping record (10 bytes): @0 region, @2 u16 data block index, @4
// group, @6 u16 reserve entry / GroupNum + 1, @8 u16 reserve entry /
// GroupNum; bytes 1 and 5 are left as they were.
constexpr ulong kRemapRecordBytes = 10;
void PutRemapRecord(uint8_t* rec, ulong region, ulong dataIdx, ulong group, ulong reserveEntry, ulong groups);

// Mapping-table page `page` of region `region` (tableSize bytes, mainBytes
// a page): for each of the count records of that region, in order, u16 @8
// at table byte 2 x index and u16 @6 at tableSize - 16 + 2 x group, each
// only where it falls in the page. regionOf gives each record's whole
// region number (byte 0 holds its low 8 bits only); null: byte 0.
void MakeMappingTablePage(DevicePage& pg, const uint8_t* records, const ulong* regionOf, ulong count, ulong region,
                          ulong tableSize, ulong page, ulong mainBytes);

// ---- The extended header (layout mode 1) -----------------------------------------
constexpr ulong kExHeaderBytes = 128;
// The XOR of its 32 little-endian words.
ulong ExHeaderXor(const uint8_t* hdr);
// The boot header's copy of it: each group's u32 at 24 XOR x.
void PutBootHeaderXor(DevicePage& pg, ulong x);
// The part of the header at main address addr that falls in page `page`.
void PutExHeader(DevicePage& pg, const uint8_t* hdr, ulong addr, ulong page, ulong mainBytes);

// Packed code partitions m..end-1 of t for socket s: each on the good
// blocks (bad: sorted, n) from B(start of the one before) + its max blocks
// (B(its last block) + 1 when that is 0), whatever lies between. A
// partition must end before the next one's first block. kNoIndex when all
// fit (*last: the last device block placed, unchanged when none), else the
// partition that did not: the one whose room was too small, or the one
// that ran past the device.
ulong PackPartitions(partition::BlockMaps& maps, int s, const ulong* bad, ulong n, const PartitionTable& t, ulong m,
                     ulong end, ulong devBlocks, uint64_t* last);

// The event-log line of a socket whose devices do not take the placement.
constexpr const char kPlacementMisfitText[] = "Placement table does not fit the file system on DUT%d \n";

}  // namespace mtk
