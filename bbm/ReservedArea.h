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
    ulong count;     // the listed blocks below countBelow plus the RBA blocks passed over
    ulong redirect;  // the next candidate: one below the lowest block handed out
};

// The walk from the top: socket s's listed blocks below rbaStart, in list
// order, each get (in their entry's value) the highest good block not yet
// handed out, down to rbaStart; listed RBA blocks are passed over and
// counted. A listed block the reserve has no block left for keeps value 0.
WalkResult ReplaceFromTop(BadBlockMgr& m, int s, ulong rbaStart, ulong countBelow);

// Socket s's block map: entry i is device block userStart + i, or, when
// that block is listed and below rbaStart, its replacement; kNoBlock when it
// has none (never block 0). label prints the socket in the debug lines.
void MapUserBlocks(BadBlockMgr& m, partition::BlockMaps& maps, int s, ulong userStart, ulong rbaStart, int label);

// The stream of socket s into out (StreamBytes(listed) bytes).
void WriteStream(const BadBlockMgr& m, int s, const TableFormat& f, const WalkResult& w, ulong rbaStart, uint8_t* out);

// The two socket reports of the mapping: more listed blocks than the
// reserve takes ("Not enough blocks for reserved %d on DUT%d \n": the listed
// count, the label) and a bad block 0 ("0 block is bad block on DUT%d \n").
void ReportShortSocket(BadBlockMgr& m, int s, int label);

}  // namespace rba
