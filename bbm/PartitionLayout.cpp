// PartitionLayout: settings readers, layout checks, the program range, the
// per-socket block maps and their walks, shared by the partition schemes.
#include "PartitionLayout.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace partition {

namespace {

constexpr std::size_t kNameMax = 96;
constexpr std::size_t kTextMax = 96;

// Reads one optional setting; true when the host has it.
bool Optional(BadBlockMgr& m, const char* prefix, int number, const char* suffix, ulong* value) {
    char name[kNameMax];
    FormatOptionName(name, sizeof name, prefix, number, suffix);
    return m.m_prog_api_p->SFValueGet(name, value);
}

void Required(BadBlockMgr& m, const char* prefix, int number, const char* suffix, ulong* value,
              BadBlockMgr::ushort line, const char* file) {
    char name[kNameMax];
    FormatOptionName(name, sizeof name, prefix, number, suffix);
    m.SFValueGetPrivate(name, value, line, file);
}

}  // namespace

void FormatOptionName(char* buf, std::size_t size, const char* prefix, int number, const char* suffix) {
    if (buf == nullptr || size == 0) return;
    std::snprintf(buf, size, "%s%d%s", prefix != nullptr ? prefix : "", number, suffix != nullptr ? suffix : "");
}

void ReadStartEndLength(BadBlockMgr& m, const OptionNames& names, int count, PartitionSpec* parts,
                        BadBlockMgr::ushort missingLine, const char* file, const AfterEachFn& afterEach) {
    for (int i = 0; i < count; ++i) {
        PartitionSpec& p = parts[i];
        const int number = i + names.firstNumber;
        Required(m, names.prefix, number, names.first, &p.start, missingLine, file);
        Required(m, names.prefix, number, names.second, &p.end, missingLine, file);
        Required(m, names.prefix, number, names.third, &p.length, missingLine, file);
        p.size = SpanSize(p.start, p.end);
        p.used = p.start != kUnused;
        if (afterEach) afterEach(i, p);
    }
}

void ReadStartLengthSize(BadBlockMgr& m, const OptionNames& names, int count, PartitionSpec* parts,
                         const AfterEachFn& afterEach) {
    for (int i = 0; i < count; ++i) {
        PartitionSpec& p = parts[i];
        const int number = i + names.firstNumber;
        ulong start = 0, length = 0, size = 0;
        const bool all = Optional(m, names.prefix, number, names.first, &start) &&
                         Optional(m, names.prefix, number, names.second, &length) &&
                         Optional(m, names.prefix, number, names.third, &size);
        if (all) {
            p.start = start;
            p.length = length;
            p.size = size;
            p.end = start + size - 1u;
            p.used = true;
        } else {
            p = PartitionSpec{};
        }
        if (afterEach) afterEach(i, p);
    }
}

void ReadMbbsPartitions(BadBlockMgr& m, PartitionSpec* parts, const ErrorSite& tooSmall, const ErrorSite& overlap,
                        const char* file, const AfterEachFn& afterEach) {
    ReadStartLengthSize(m, kMbbsOptionNames, kMbbsPartitions, parts, [&](int i, PartitionSpec& p) {
        if (p.used) {
            if (p.length > p.size) m.Raise(tooSmall, file, "Partition size too small for data.");
            if (i >= 1 && parts[i - 1].start + parts[i - 1].size > p.start) m.Raise(overlap, file, "Partition overlap.");
        }
        if (afterEach) afterEach(i, p);
    });
}

void PagesToBlocks(PartitionSpec& p, ulong pagesPerBlock) {
    if (pagesPerBlock == 0) return;
    p.start /= pagesPerBlock;
    p.end /= pagesPerBlock;
    p.length = static_cast<ulong>((uint64_t{p.length} + pagesPerBlock - 1) / pagesPerBlock);
    p.size = SpanSize(p.start, p.end);
    p.used = true;
}

void CheckEndInDevice(const BadBlockMgr& m, ulong end, const ErrorSite& site, const char* file) {
    if (end != kUnused && end >= m.m_dev_blocks) m.Raise(site, file, "Partition End Address exceeds device size.");
}

void CheckSoundLayout(const BadBlockMgr& m, const PartitionSpec* parts, int count, const SoundRules& rules,
                      const ErrorSite& site, const char* file) {
    char text[kTextMax];
    bool anyUsed = false;
    int lastUsed = -1;
    for (int i = 0; i < count; ++i) {
        const PartitionSpec& p = parts[i];
        if (!p.used) continue;
        anyUsed = true;
        if (rules.noHoles && i > 0 && !parts[i - 1].used) {
            std::snprintf(text, sizeof text, "Partition %d is in use after an unused partition.", i);
            m.Raise(site, file, text);
        }
        if (rules.emptyAllowed && IsEmpty(p)) continue;
        if (rules.endSet && p.end == kUnused) {
            std::snprintf(text, sizeof text, "Partition %d has no End Address.", i);
            m.Raise(site, file, text);
        }
        if (rules.startNotAfterEnd && p.start > p.end) {
            std::snprintf(text, sizeof text, "Partition %d ends before it starts.", i);
            m.Raise(site, file, text);
        }
        if (rules.endInDevice && p.end >= m.m_dev_blocks) m.Raise(site, file, "Partition End Address exceeds device size.");
        if (rules.lengthFitsSize && p.length > p.size) {
            std::snprintf(text, sizeof text, "Partition %d Length exceeds its size.", i);
            m.Raise(site, file, text);
        }
        if (rules.ascendingSpans && lastUsed >= 0 && p.start <= parts[lastUsed].end) {
            std::snprintf(text, sizeof text, "Partition %d overlaps partition %d.", i, lastUsed);
            m.Raise(site, file, text);
        }
        lastUsed = i;
    }
    if (rules.oneUsed && !anyUsed) m.Raise(site, file, "No partition is in use.");
}

void ExcludeNonDataBlocks(FlashProgAPI& api, const PartitionSpec* parts, int count, ulong devBlocks, ulong* gaps,
                          const RangeRules& rules) {
    // Takes `gap` blocks out from `top` downwards; blocks at or beyond the
    // device and a gap past block 0 are left alone.
    // The walk covers only the blocks inside the device, so that a gap of
    // four thousand million blocks costs no more than the device's size.
    auto takeOut = [&](uint64_t top, uint64_t gap) {
        if (gap == 0 || devBlocks == 0) return;
        const uint64_t low = gap > top ? 0 : top - gap + 1;
        const uint64_t high = top < devBlocks ? top : uint64_t{devBlocks} - 1;
        for (uint64_t blk = high + 1; blk-- > low;)
            api.BlockRangeSet(BadBlockMgr::kRangeProgram, static_cast<ulong>(blk), BadBlockMgr::kBlockOut);
    };
    // gap = a - b when a >= b, else nothing (a layout the checks refuse).
    auto gapOf = [](uint64_t a, uint64_t b) -> uint64_t { return a >= b ? a - b : 0; };

    for (int n = count - 1; n >= 0; --n) {
        const PartitionSpec& p = parts[n];
        uint64_t gap = 0;
        if (!p.used) {
            if (n >= 1 && parts[n - 1].used) {
                const uint64_t prevEnd = uint64_t{parts[n - 1].start} + parts[n - 1].length;
                gap = gapOf(devBlocks, prevEnd);
                takeOut(uint64_t{devBlocks} - 1, gap);
            }
        } else {
            const uint64_t dataEnd = uint64_t{p.start} + p.length;
            if (rules.tailAfterLast && n == count - 1 && dataEnd != devBlocks) takeOut(uint64_t{devBlocks} - 1, gapOf(devBlocks, dataEnd));
            if (n == 0) {
                gap = p.start;
            } else {
                const uint64_t prevEnd = uint64_t{parts[n - 1].start} + parts[n - 1].length;
                gap = gapOf(p.start, prevEnd);
            }
            if (p.start > 0) takeOut(uint64_t{p.start} - 1, gap);
        }
        if (gaps != nullptr) gaps[n] = static_cast<ulong>(gap);
        if (rules.commitEach) api.BlockRangeCommit();
    }
}

void KeepOnlyPartitionData(FlashProgAPI& api, const PartitionSpec* parts, int count, ulong devBlocks) {
    for (ulong blk = 0; blk < devBlocks; ++blk)
        api.BlockRangeSet(BadBlockMgr::kRangeProgram, blk, BadBlockMgr::kBlockOut);
    for (int n = 0; n < count; ++n) {
        const PartitionSpec& p = parts[n];
        if (!p.used) continue;
        const uint64_t end = std::min<uint64_t>(uint64_t{p.start} + p.length, devBlocks);
        for (uint64_t blk = p.start; blk < end; ++blk)
            api.BlockRangeSet(BadBlockMgr::kRangeProgram, static_cast<ulong>(blk), BadBlockMgr::kBlockIn);
    }
    api.BlockRangeCommit();
}

void ExcludeSpareBlocks(FlashProgAPI& api, const PartitionSpec* parts, int first, int count) {
    for (int n = count - 1; n >= first && n >= 0; --n) {
        const PartitionSpec& p = parts[n];
        // No spare when the data fill the span (or, refused by the checks,
        // would not fit it).
        if (uint64_t{p.start} + p.length > p.end) continue;
        for (uint64_t blk = uint64_t{p.end} + 1; blk-- > uint64_t{p.start} + p.length;)
            api.BlockRangeSet(BadBlockMgr::kRangeProgram, static_cast<ulong>(blk), BadBlockMgr::kBlockOut);
    }
}

void ExcludeOutsideSpans(FlashProgAPI& api, const PartitionSpec* parts, int count, ulong devBlocks) {
    int j = 0;
    for (uint64_t k = 0; k < devBlocks; ++k) {
        if (j < count && k >= parts[j].start) {
            k = parts[j].end;  // the walk goes on after the span
            ++j;
            continue;
        }
        api.BlockRangeSet(BadBlockMgr::kRangeProgram, static_cast<ulong>(k), BadBlockMgr::kBlockOut);
    }
}

void ExcludeOutsideShiftedData(FlashProgAPI& api, const PartitionSpec* parts, int count, ulong devBlocks,
                               ulong offset) {
    const ulong lead = std::min(offset, devBlocks);
    for (ulong blk = 0; blk < lead; ++blk) api.BlockRangeSet(BadBlockMgr::kRangeProgram, blk, BadBlockMgr::kBlockOut);
    // How many partitions' data cover each block: +1 where a run begins,
    // -1 after it ends, summed in one pass.
    std::vector<int32_t> edges(static_cast<std::size_t>(devBlocks) + 1, 0);
    for (int n = 0; n < count; ++n) {
        const PartitionSpec& p = parts[n];
        if (!p.used || p.length == 0) continue;
        const uint64_t first = uint64_t{p.start} + offset;
        if (first >= devBlocks) continue;
        const uint64_t end = std::min<uint64_t>(first + p.length, devBlocks);
        ++edges[static_cast<std::size_t>(first)];
        --edges[static_cast<std::size_t>(end)];
    }
    int32_t covering = 0;
    for (ulong blk = 0; blk < devBlocks; ++blk) {
        covering += edges[blk];
        if (blk < offset || covering == 0)
            api.BlockRangeSet(BadBlockMgr::kRangeProgram, blk, BadBlockMgr::kBlockOut);
    }
    api.BlockRangeCommit();
}

void BlockMaps::Allocate(BadBlockMgr& m, ulong entries, const ErrorSite& site, const char* file, const char* text) {
    if (Allocated() && entries != m_entries) Free(m.m_prog_api_p);
    m_entries = entries;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        if (m_map[s].get() != nullptr) continue;
        m_map[s].Allocate(m.m_prog_api_p, entries, 0xFF, site, file, text);
        Fill(s, kNoBlock);
    }
}

void BlockMaps::Free(FlashProgAPI* /*api*/) {
    for (HostArray<ulong>& map : m_map) map.Reset();
}

void BlockMaps::Fill(int s, ulong value) {
    if (m_map[s].get() == nullptr) return;
    std::fill(m_map[s].get(), m_map[s].get() + m_entries, value);
}

ulong BlockMaps::Lookup(int s, ulong blk) const {
    if (s < 0 || s >= BadBlockMgr::MAX_SOCKET_NUM || m_map[s].get() == nullptr || blk >= m_entries) return kNoBlock;
    return m_map[s][blk];
}

ulong SortedBadBlocks(BadBlockMgr& m, int s, ulong** out) {
    const ulong n = m.GetBadBlockTable(static_cast<ulong>(s), out);
    std::sort(*out, *out + n);
    // A block reported twice is one bad block (the walks step over each once).
    return static_cast<ulong>(std::unique(*out, *out + n) - *out);
}

ulong CountListedIn(const ulong* bad, ulong n, ulong first, ulong last) {
    ulong count = 0;
    for (ulong i = 0; i < n; ++i)
        if (bad[i] >= first && bad[i] <= last) ++count;
    return count;
}

bool IsListed(const ulong* bad, ulong n, ulong blk) { return std::binary_search(bad, bad + n, blk); }

ulong HighestGood(const ulong* bad, ulong n, ulong top, ulong bottom, ulong want, ulong* out) {
    ulong found = 0;
    for (int64_t b = top; b >= int64_t{bottom} && found < want; --b)
        if (!IsListed(bad, n, static_cast<ulong>(b))) out[found++] = static_cast<ulong>(b);
    return found;
}

ulong SkipWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong last, ulong pStart,
               SkipSearch search, ulong writeFrom) {
    ulong p = pStart;
    ulong i = 0;
    if (first > last) return p;
    for (ulong k = first;; ++k) {
        if (search == SkipSearch::kFromStart) {
            while (i < n && bad[i] < first) ++i;
            while (i < n && bad[i] == p) {
                ++p;
                ++i;
            }
        } else {
            while (IsListed(bad, n, p)) ++p;
        }
        if (k >= writeFrom) maps.Set(s, k, p);
        ++p;
        if (k == last) break;
    }
    return p;
}

ulong PairWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong last, ulong pStart,
               ulong* lostPairs, ulong* badInLost) {
    ulong p = pStart;
    for (uint64_t k = first; k + 1 <= last; k += 2) {
        for (;;) {
            const ulong inPair = (IsListed(bad, n, p) ? 1u : 0u) + (IsListed(bad, n, p + 1) ? 1u : 0u);
            if (inPair == 0) break;
            if (lostPairs != nullptr) ++*lostPairs;
            if (badInLost != nullptr) *badInLost += inPair;
            p += 2;
        }
        maps.Set(s, static_cast<ulong>(k), p);
        maps.Set(s, static_cast<ulong>(k + 1), p + 1);
        p += 2;
    }
    return p;
}

void FixedHoleWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong end, ulong offset,
                   ulong writeFrom) {
    // Entries past the map are never set, so the walk stops there even for
    // an end that was never given (0xFFFFFFFF).
    const ulong stop = std::min(end, maps.Entries());
    for (ulong k = std::max(first, writeFrom); k < stop; ++k) {
        const ulong dev = k - offset;
        maps.Set(s, k, IsListed(bad, n, dev) ? kNoBlock : dev);
    }
}

int FindMapFault(const BlockMaps& maps, int s, int count, const DataRunFn& runOf, ulong devBlocks) {
    // The image block that each device block holds so far: two runs may
    // share image blocks (overlapping partitions), which is one block
    // programmed once; two image blocks on one device block are not.
    std::vector<ulong> holder(devBlocks, kNoBlock);
    for (int n = 0; n < count; ++n) {
        const DataRun r = runOf(n);
        const uint64_t end = std::min<uint64_t>(uint64_t{r.first} + r.count, devBlocks);
        for (uint64_t k64 = r.first; k64 < end; ++k64) {
            const ulong k = static_cast<ulong>(k64);
            const ulong dev = maps.Lookup(s, k);
            if (dev == kNoBlock) {
                if (r.holesAllowed) continue;
                return n;
            }
            if (dev >= devBlocks || dev < r.spanFirst || dev > r.spanLast) return n;
            if (holder[dev] == kNoBlock || holder[dev] == k) {
                holder[dev] = k;
                continue;
            }
            // The earlier run whose data hold the other image block.
            const ulong other = holder[dev];
            for (int e = 0; e < n; ++e) {
                const DataRun re = runOf(e);
                if (other >= re.first && uint64_t{other} < uint64_t{re.first} + re.count) return e;
            }
            return n;  // both image blocks are this run's
        }
    }
    return -1;
}

ulong GroupWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong last, ulong group) {
    if (group == 0) return first;
    const ulong mapEnd = maps.Entries();
    for (uint64_t b = first; b <= last && b < mapEnd; b += group) {
        bool anyGood = false;
        for (uint64_t k = b; k < b + group && k < mapEnd; ++k) {
            const ulong blk = static_cast<ulong>(k);
            if (IsListed(bad, n, blk)) continue;
            maps.Set(s, blk, blk);
            anyGood = true;
        }
        if (!anyGood) return static_cast<ulong>(b);
    }
    return kNoBlock;
}

ulong PairHoleWalk(BlockMaps& maps, int s, const ulong* bad, ulong n, ulong first, ulong last) {
    ulong good = 0;
    for (uint64_t b = first; b <= last; b += 2) {
        const ulong lo = static_cast<ulong>(b);
        const ulong hi = static_cast<ulong>(b + 1);
        if (IsListed(bad, n, lo) || IsListed(bad, n, hi)) continue;
        maps.Set(s, lo, lo);
        if (b + 1 <= 0xFFFFFFFFu) maps.Set(s, hi, hi);
        ++good;
    }
    return good;
}

unsigned GuardUnmappedSockets(const BlockMaps& maps, ulong blk, ulong devBlocks, BadBlockMgr::DATA_MODE_E& mode,
                              BadBlockMgr::uchar* ptrs[4]) {
    unsigned mask = 0;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s)
        if (maps.Lookup(s, blk) >= devBlocks) mask |= 1u << s;
    WithholdSockets(mask, mode, ptrs);
    return mask;
}

unsigned WithholdInPlace(const BlockMaps& maps, ulong blk, ulong devBlocks, const BadBlockMgr::uchar* listedMask,
                         const ulong* tables, ulong nTables, BadBlockMgr::DATA_MODE_E& mode,
                         BadBlockMgr::uchar* ptrs[4]) {
    unsigned mask = 0;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        const ulong dev = maps.Lookup(s, blk);
        if (dev >= devBlocks) continue;
        bool skip = listedMask != nullptr && (listedMask[dev] & (1u << s)) != 0;
        for (ulong i = 0; i < nTables && !skip; ++i) skip = tables[i] != blk && maps.Lookup(s, tables[i]) == dev;
        if (skip) mask |= 1u << s;
    }
    WithholdSockets(mask, mode, ptrs);
    return mask;
}

void WithholdSockets(unsigned mask, BadBlockMgr::DATA_MODE_E& mode, BadBlockMgr::uchar* ptrs[4]) {
    mask &= 0xFu;
    if (mask == 0) return;
    if (mode == BadBlockMgr::DATA_MODE_SHARED)
        for (int s = 1; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) ptrs[s] = ptrs[0];
    mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s)
        if ((mask & (1u << s)) != 0) ptrs[s] = nullptr;
}

}  // namespace partition
