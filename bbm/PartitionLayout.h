// PartitionLayout: the pieces that the partition schemes share.
//
// A partition scheme lays the image over the whole device: image block b and
// device block b carry the same number while nothing is bad. The job's
// settings cut the device into partitions; partition n is the span of device
// blocks start..end (inclusive) that holds `length` image blocks, the other
// size - length blocks of the span being its spare blocks, which absorb the
// span's bad blocks. Per socket, a block map gives the device block of every
// image block (kNoBlock for an image block that no partition holds); the
// blocks outside the partitions' data are taken out of the host's program
// range, so only image blocks that lie inside a partition's length are
// programmed.
//
// The pieces, each used by many schemes with its differences as parameters:
//   PartitionSpec        one partition; every value unsigned 32-bit
//   ReadStartEndLength   the "<prefix>n Start/End/Length" family of settings
//   ReadStartLengthSize  the "<prefix>%d Start/Length/Size" family (optional)
//   CheckSoundLayout     the checks that keep the range and the maps safe
//   ExcludeNonDataBlocks the program range (one commit per partition index)
//   KeepOnlyPartitionData, ExcludeOutsideShiftedData
//                        the program range of the schemes that take every
//                        block out and keep only the partitions' data
//                        (one commit)
//   BlockMaps            the four per-socket maps in host buffers
//   SortedBadBlocks, CountListedIn, SkipWalk, GroupWalk
//                        the per-socket walks that fill a map
//   FixedHoleWalk        the map of a partition on fixed blocks
//   PairHoleWalk         the map of a partition on fixed block pairs
//   ReadMbbsPartitions   the "ALG_MBBS: Partition %d ..." family and its checks
//   DataRun, FindMapFault
//                        the map check: data blocks that left their span
//                        or share a device block
//   GuardUnmappedSockets the page guard: a socket whose map entry lies
//                        beyond the device gets no data for that page
//
// Every value is uint32_t and wraps as on the 32-bit target; where a result
// depends on the wrap (the size of an unused partition is 1) the helpers say
// so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "BadBlockMgr.h"
#include "HostBuffer.h"

namespace partition {

using ulong = BadBlockMgr::ulong;
using ErrorSite = BadBlockMgr::ErrorSite;

constexpr ulong kUnused = 0xFFFFFFFFu;   // start (and end) of a partition not in use
constexpr ulong kNoBlock = 0xFFFFFFFFu;  // map entry: no device block
constexpr int kMaxPartitions = 32;

struct PartitionSpec {
    ulong start = kUnused;
    ulong end = kUnused;
    ulong length = kUnused;
    ulong size = kUnused;
    ulong dataStart = 0;  // image block of the partition's first data block (families that chain data)
    bool used = false;
};

// end - start + 1, wrapping: an unused partition (both 0xFFFFFFFF) has size 1.
constexpr ulong SpanSize(ulong start, ulong end) { return end - start + 1u; }
// The block after the partition's data: start + length (wrapping).
constexpr ulong DataEnd(const PartitionSpec& p) { return p.start + p.length; }
// A value read "as a signed number".
constexpr int32_t AsSigned(ulong v) { return static_cast<int32_t>(v); }

// "<prefix><number><suffix>" into buf (cut to size).
void FormatOptionName(char* buf, std::size_t size, const char* prefix, int number, const char* suffix);

// Option names of one family: partition index i is named with number
// i + firstNumber.
struct OptionNames {
    const char* prefix;
    const char* first;   // suffix of the first value read (Start)
    const char* second;  // End, or Length
    const char* third;   // Length, or Size
    int firstNumber;
};

// "QMP Partition 1 Start" .. "QMP Partition 16 Length".
inline constexpr OptionNames kQmpOptionNames{"QMP Partition ", " Start", " End", " Length", 1};
// "SMP Partition 1 Start" .. " End" .. " Length", in pages.
inline constexpr OptionNames kSmpOptionNames{"SMP Partition ", " Start", " End", " Length", 1};

// Called after partition `index` is read, before the next one.
using AfterEachFn = std::function<void(int index, PartitionSpec& part)>;

// Reads count partitions, each Start, End, Length in this order, all
// required (553 "Missing parameter: %s" with missingLine and file for the
// first one missing). Sets size = end - start + 1 (wrapping) and used =
// (start != kUnused). afterEach (may be empty) runs per partition.
void ReadStartEndLength(BadBlockMgr& m, const OptionNames& names, int count, PartitionSpec* parts,
                        BadBlockMgr::ushort missingLine, const char* file, const AfterEachFn& afterEach);

// Reads count partitions, each Start, then Length only when Start exists,
// then Size only when both do (optional settings). A partition with all three
// is used and gets end = start + size - 1; any other keeps kUnused in start,
// end, length and size. afterEach (may be empty) runs per partition.
void ReadStartLengthSize(BadBlockMgr& m, const OptionNames& names, int count, PartitionSpec* parts,
                         const AfterEachFn& afterEach);

// "ALG_MBBS: Partition 0 Start" .. "ALG_MBBS: Partition 15 Size".
inline constexpr OptionNames kMbbsOptionNames{"ALG_MBBS: Partition ", " Start", " Length", " Size", 0};
inline constexpr int kMbbsPartitions = 16;
// The "ALG_MBBS" partitions of the multi-style schemes: the 16 partitions
// of kMbbsOptionNames by ReadStartLengthSize, each used one checked as it
// is read: 553 "Partition size too small for data." (tooSmall) for a Length
// above the Size, 553 "Partition overlap." (overlap) from the second
// partition on for a start below the previous partition's start + size,
// an unused predecessor counting with its 0xFFFFFFFF values (so a used
// partition after an unused one is refused). afterEach (may be empty) runs
// after the checks of each partition.
void ReadMbbsPartitions(BadBlockMgr& m, PartitionSpec* parts, const ErrorSite& tooSmall, const ErrorSite& overlap,
                        const char* file, const AfterEachFn& afterEach);

// A partition given in pages, turned into blocks: start and end name the
// blocks that hold those pages (the remainder dropped), length becomes
// whole blocks (rounded up); size = end - start + 1; the partition is used.
void PagesToBlocks(PartitionSpec& p, ulong pagesPerBlock);

// 553 "Partition End Address exceeds device size." when end is set
// (not 0xFFFFFFFF) and at or beyond the device.
void CheckEndInDevice(const BadBlockMgr& m, ulong end, const ErrorSite& site, const char* file);

// Checks beyond those the settings' own family gives, which keep the range
// planning and the maps sound. Each is on by default; a scheme turns off
// what its layout allows. All raise 553 with the site and file given.
struct SoundRules {
    bool oneUsed = true;           // "No partition is in use."
    bool noHoles = true;           // "Partition %d is in use after an unused partition."
    bool endSet = true;            // "Partition %d has no End Address."
    bool startNotAfterEnd = true;  // "Partition %d ends before it starts."
    bool endInDevice = true;       // "Partition End Address exceeds device size."
    bool lengthFitsSize = true;    // "Partition %d Length exceeds its size."
    bool ascendingSpans = true;    // "Partition %d overlaps partition %d."
    // A used partition of size 0 is empty (its end lies before its start):
    // it counts as in use, but none of the checks of a span applies to it,
    // neither as itself nor as the partition before the next one.
    bool emptyAllowed = false;
};
// True for a used partition of size 0 (only families with a Size setting).
constexpr bool IsEmpty(const PartitionSpec& p) { return p.used && p.size == 0; }
// The sound layout checks of the "ALG_MBBS" family: its Length check is
// its own (ReadMbbsPartitions), and a Size of 0 is an empty partition.
inline SoundRules MbbsSoundRules() {
    SoundRules r;
    r.lengthFitsSize = false;
    r.emptyAllowed = true;
    return r;
}
void CheckSoundLayout(const BadBlockMgr& m, const PartitionSpec* parts, int count, const SoundRules& rules,
                      const ErrorSite& site, const char* file);

// What a layout changes in ExcludeNonDataBlocks: whether the blocks after
// the last index's data leave the range (tailAfterLast) and whether each
// index ends with a commit (commitEach; without, the caller commits).
struct RangeRules {
    bool tailAfterLast = true;
    bool commitEach = true;
};

// The program range: for n = count - 1 down to 0, the blocks of gap n are
// set out of range 1 (BlockRangeSet (1, block, 0)), then one commit:
//   n not in use, n - 1 in use:  the blocks from the end of partition n-1's
//                                data to the device's end, highest first;
//   n in use, n the last index:  first the blocks after its data to the
//                                device's end (highest first), then as below;
//   n in use, n > 0:             the blocks between partition n-1's data and
//                                start n, from start - 1 down;
//   n = 0 in use:                blocks start - 1 down to 0.
// Expects a layout that CheckSoundLayout passed; a gap that would come out
// negative, and any block at or beyond the device, is left alone. gaps (may
// be null, else count entries) receives each partition's gap count (the tail
// of the last partition not included).
void ExcludeNonDataBlocks(FlashProgAPI& api, const PartitionSpec* parts, int count, ulong devBlocks,
                          ulong* gaps = nullptr, const RangeRules& rules = RangeRules{});

// The program range of the schemes that keep nothing but the partitions'
// data: every device block out (ascending), then, for each used partition
// in order, its data blocks start .. start + length - 1 back in (ascending),
// then one commit. Blocks at or beyond the device are left alone.
void KeepOnlyPartitionData(FlashProgAPI& api, const PartitionSpec* parts, int count, ulong devBlocks);

// The spare blocks of partitions first .. count - 1 out of the program range
// (BlockRangeSet (1, block, 0)): from the last partition down, each
// partition's blocks end down to start + length. No commit.
void ExcludeSpareBlocks(FlashProgAPI& api, const PartitionSpec* parts, int first, int count);
// Every block below the device that lies in no partition's span out of the
// program range, ascending; spans in ascending order without overlap (as
// CheckSoundLayout's ascendingSpans holds them). No commit.
void ExcludeOutsideSpans(FlashProgAPI& api, const PartitionSpec* parts, int count, ulong devBlocks);

// The program range of a layout whose image begins with `offset` blocks
// that are not written, so that partition n's data are the image blocks
// start + offset .. start + length + offset - 1: blocks 0 .. offset - 1 out
// (ascending), then every block below the device that is below offset or
// outside the data of every used partition out (ascending), then one
// commit. Unused partitions keep nothing in the range, whatever their
// length. Costs one pass over the partitions and one over the device.
void ExcludeOutsideShiftedData(FlashProgAPI& api, const PartitionSpec* parts, int count, ulong devBlocks,
                               ulong offset);

// The four per-socket block maps, one 32-bit entry per device block, in
// host buffers. Allocate allocates the maps still null (553 with the text
// given when the host has no buffer) and fills them with kNoBlock.
class BlockMaps {
public:
    void Allocate(BadBlockMgr& m, ulong entries, const ErrorSite& site, const char* file, const char* text);
    // Gives the maps back now (they go back with the object anyway).
    void Free(FlashProgAPI* api);
    bool Allocated() const { return m_map[0].get() != nullptr; }
    ulong Entries() const { return m_entries; }
    ulong* Map(int s) const { return m_map[s].get(); }
    void Fill(int s, ulong value);
    // Entry blk of socket s; kNoBlock for a block beyond the map or no map.
    ulong Lookup(int s, ulong blk) const;
    void Set(int s, ulong blk, ulong dev) {
        if (m_map[s].get() != nullptr && blk < m_entries) m_map[s][blk] = dev;
    }

private:
    HostArray<ulong> m_map[BadBlockMgr::MAX_SOCKET_NUM];
    ulong m_entries = 0;
};

// A copy of socket s's listed bad blocks (the scheme's scratch list),
// sorted ascending, each block once; *out points to it; the count.
ulong SortedBadBlocks(BadBlockMgr& m, int s, ulong** out);
// Listed blocks in first..last inclusive.
ulong CountListedIn(const ulong* bad, ulong n, ulong first, ulong last);
// True when blk is among the n (sorted) blocks.
bool IsListed(const ulong* bad, ulong n, ulong blk);

// The placement of blocks on a socket's highest good blocks: from top down
// to bottom (inclusive), the first `want` blocks not among the n (sorted)
// bad ones into out[0 .. want); the count found (less than want when the
// span runs out).
ulong HighestGood(const ulong* bad, ulong n, ulong top, ulong bottom, ulong want, ulong* out);

// How a skip walk looks for bad blocks at p.
enum class SkipSearch {
    kFromStart,  // the list from its first entry at or above `first`, in step with p
    kWholeList,  // every listed block, wherever p starts
};
// The skip walk: image blocks k = first..last get, in order, device blocks
// from pStart upwards, each listed bad block passed over; map entries k from
// writeFrom on are set (entries at or beyond the map are not), so that a
// walk can be run again to rewrite only the later part of what it gives.
// The device block after the last one given is returned.
ulong SkipWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong last, ulong pStart,
               SkipSearch search, ulong writeFrom = 0);

// The pair walk: image blocks first, first + 1, ... up to last (an even
// count) get device blocks two at a time, from pStart on: a pair p, p + 1
// that holds a listed bad block is passed over whole, so data go only to
// pairs of consecutive good blocks. Entries at or beyond the map are not
// set. Returns the device block after the last pair given; lostPairs (may
// be null) counts the pairs passed over, badInLost the listed blocks in
// them.
ulong PairWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong last, ulong pStart,
               ulong* lostPairs = nullptr, ulong* badInLost = nullptr);

// The fixed walk: image blocks k = first .. end - 1 (end itself not) get
// device block k - offset, or kNoBlock where that block is listed bad (a
// hole: the block is left unwritten, nothing is skipped). Entries below
// writeFrom and at or beyond the map are not set.
void FixedHoleWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong end, ulong offset,
                   ulong writeFrom = 0);

// The group walk: groups of `group` blocks starting at first, first + group,
// ... while the group's first block is at most last (so the last group may
// run past last; it is clipped at the map's end); every good block of a group
// maps to itself, a bad one keeps its entry. Returns the first block of the
// first group with no good block, or kNoBlock when every group has one.
ulong GroupWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong last, ulong group);

// The pair-hole walk: pairs b, b + 1 for b = first, first + 2, ... while b
// <= last; a pair of two good blocks maps both to themselves, a pair with a
// listed bad block keeps both entries (a hole of two blocks). Entries at or
// beyond the map are not set. Returns the number of good pairs.
ulong PairHoleWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong last);

// The map check, run on a socket's map once it is built. A partition's data
// run is the image blocks that the scheme keeps in the program range for it
// (first .. first + count - 1, cut at the device's end); each must map to a
// device block inside spanFirst .. spanLast (and the device), no two data
// blocks of any runs to one device block, and none may be unmapped unless
// the layout leaves holes there on purpose (holesAllowed).
struct DataRun {
    ulong first = 0;
    ulong count = 0;
    ulong spanFirst = 0;
    ulong spanLast = 0;
    bool holesAllowed = false;
};
// runOf(n) gives the run of partition n (count 0: no data, e.g. unused).
using DataRunFn = std::function<DataRun(int n)>;
// The index of the run at fault on socket s among runOf(0 .. count - 1)
// (for a device block two runs share, the earlier run), or -1 when the map
// keeps every rule.
int FindMapFault(const BlockMaps& maps, int s, int count, const DataRunFn& runOf, ulong devBlocks);

// The page guard: every socket whose map entry for blk is at or beyond
// devBlocks gets a null pointer; mode becomes per-socket when any does. The
// mask of those sockets is returned.
// The sockets of mask get a null pointer; mode becomes per-socket when any
// does.
void WithholdSockets(unsigned mask, BadBlockMgr::DATA_MODE_E& mode, BadBlockMgr::uchar* ptrs[4]);
unsigned GuardUnmappedSockets(const BlockMaps& maps, ulong blk, ulong devBlocks, BadBlockMgr::DATA_MODE_E& mode,
                              BadBlockMgr::uchar* ptrs[4]);

// The in-place rule of partitions that keep image blocks on their own device
// blocks: socket s gets a null pointer for image block blk when blk's device
// block is listed bad on s (bit s of listedMask[device block], devBlocks
// entries) or is where one of the image blocks tables[0..nTables) lies on
// s while blk is not that image block (it holds s's table). Returns the
// mask of those sockets.
unsigned WithholdInPlace(const BlockMaps& maps, ulong blk, ulong devBlocks, const BadBlockMgr::uchar* listedMask,
                         const ulong* tables, ulong nTables, BadBlockMgr::DATA_MODE_E& mode,
                         BadBlockMgr::uchar* ptrs[4]);

}  // namespace partition
