// ReservedArea: what the reserved-area table schemes share.
//
// Such a scheme keeps a reserve (the RBA) at the device's end and replaces
// each bad user block of a socket by a good RBA block, handed out from the
// last block downwards; a table page tells the target the pairs. The table
// stream is three words (magic, the bad-block count, the next replacement
// candidate), then 8 bytes per listed block: (block, replacement) for the
// listed blocks below the RBA in list order, then a zero entry for each
// listed RBA block. Where the stream lies in the page, its byte order, its
// magic and the page's code are each scheme's own.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "PartitionLayout.h"

namespace rba {

using ulong = BadBlockMgr::ulong;

constexpr ulong kHeaderBytes = 12;
constexpr ulong kEntryBytes = 8;

enum class Words { kBig, kLittle };

struct TableFormat {
    ulong magic;
    Words order;
};

// The stream's length for a list of n entries.
constexpr ulong StreamBytes(ulong n) { return kHeaderBytes + kEntryBytes * n; }
// The entries a stream of `bytes` holds.
constexpr ulong StreamEntries(ulong bytes) { return bytes < kHeaderBytes ? 0 : (bytes - kHeaderBytes) / kEntryBytes; }

struct WalkResult {
    ulong count;       // what the table's second word says (see WalkRules)
    ulong redirect;    // the next candidate: one below the lowest block handed out
    ulong unreplaced;  // listed blocks due a replacement that the reserve had none left for
};

// How a target walks its reserve. Socket s's listed blocks below
// replaceBelow, in list order, each get (in their entry's value) the
// highest good block not yet handed out, from top (the last block) down to
// lowest; listed blocks on the way are passed over. A block the reserve has
// none left for keeps value 0 and is counted in unreplaced.
struct WalkRules {
    ulong replaceBelow;   // the blocks that get a replacement: below this
    ulong lowest;         // the lowest block the walk hands out
    ulong countBelow;     // the count starts with the listed blocks below this (0: none)
    bool countHandedOut;  // the count grows by each replacement handed out as well
    ulong top = partition::kNoBlock;  // the first candidate (kNoBlock: the last block)
};
WalkResult ReplaceFromTop(BadBlockMgr& m, int s, const WalkRules& r);

// Socket s's block map: entry i is device block userStart + i, or, when
// that block is listed, its replacement when it lies in [lowest, device
// end) and the block is below replaceBelow, else kNoBlock (a listed block
// without a sound replacement is not programmed; never block 0 by default).
// label prints the socket in the debug lines ("Reserved", or the BCM
// target's "Rererved").
void MapUserBlocks(BadBlockMgr& m, partition::BlockMaps& maps, int s, ulong userStart, const WalkRules& r, int label,
                   bool rererved = false);

// The stream of socket s into out (StreamBytes(listed) bytes): the pairs of
// the listed blocks below pairsBelow.
void WriteStream(const BadBlockMgr& m, int s, const TableFormat& f, const WalkResult& w, ulong pairsBelow, uint8_t* out);

// The socket reports of the mapping, each through FailSockets (flag 1):
// "Not enough blocks for reserved %d on DUT%d \n" (the listed count, the
// label) and "0 block is bad block on DUT%d \n".
void ReportReserveShort(BadBlockMgr& m, int s, int label);
void ReportBadBlockZero(BadBlockMgr& m, int s, int label);

}  // namespace rba
