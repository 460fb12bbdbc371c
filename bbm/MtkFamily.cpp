// The MediaTek family's shared pieces (see MtkFamily.h).
#include "MtkFamily.h"

#include <cstdio>
#include <cstring>

#include "MtkV310Image.h"
#include "PageLayout.h"
#include "platform/Endian.h"

namespace mtk {

void DevicePage::Load(const uint8_t* busPage) {
    if (m_x16) layout::SwapPairs(busPage, m_buf, m_page);
    else std::memcpy(m_buf, busPage, m_page);
}

void DevicePage::Put16(ulong off, uint16_t v) { hw::store_le16(m_buf + off, v); }
void DevicePage::Put32(ulong off, ulong v) { hw::store_le32(m_buf + off, v); }
void DevicePage::PutBytes(ulong off, const char* text, ulong n) { std::memcpy(m_buf + off, text, n); }

void DevicePage::Finish() {
    if (m_x16) layout::SwapPairs(m_buf, m_page);
}

bool CheckPlacementTable(const ulong* values, ulong count, ulong regions) {
    const uint64_t limit = uint64_t{kRegionSlots} * regions;
    for (ulong j = 0; j < count; ++j) {
        if (values[j] >= limit) return false;
        if (j > 0 && values[j] < values[j - 1]) return false;
    }
    return true;
}

bool FsAreaTooManyBad(BadBlockMgr& m, ulong deviceStart, ulong regions, ulong logical, unsigned* failed) {
    bool stop = false;
    *failed = 0;
    const uint64_t end = uint64_t{deviceStart} + uint64_t{kRegionBlocks} * regions;
    const ulong allowed = regions * kRegionSlots - logical;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        ulong count = 0;
        for (ulong i = 0; i < m.Listed(s); ++i) {
            const ulong b = m.m_bb_list_p[s][i].blk_num;
            if (b >= deviceStart && b < end) ++count;
        }
        if (count <= allowed) continue;
        char text[BadBlockMgr::kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                      static_cast<int>(count), BadBlockMgr::SktLabel(s), static_cast<int>(allowed));
        *failed |= 1u << s;
        if (m.FailSockets(1u << s, 0, text)) stop = true;
    }
    return stop;
}

namespace {

// The k-th good block (k from 0) at or after first.
ulong GoodBlock(const ulong* bad, ulong n, ulong first, ulong k) {
    ulong i = 0;
    while (i < n && bad[i] < first) ++i;
    ulong p = first;
    for (;;) {
        while (i < n && bad[i] == p) {
            ++p;
            ++i;
        }
        if (k == 0) return p;
        --k;
        ++p;
    }
}

}  // namespace

RegionFit PlaceRegions(partition::BlockMaps& maps, int s, const ulong* bad, ulong n, const RegionArea& a,
                       ulong* badInRegion, const RegionLines& lines) {
    const ulong R = a.regions;
    // Capacities first: nothing is placed unless every block has its slot.
    uint64_t capTotal = 0;
    for (ulong r = 0; r < R; ++r) {
        const ulong rs = a.deviceStart + kRegionBlocks * r;
        if (lines.regionStart != nullptr) lines.regionStart(r, rs);
        badInRegion[r] = partition::CountListedIn(bad, n, rs, rs + kRegionBlocks - 1);
        if (lines.badInRegion != nullptr) lines.badInRegion(s, r, badInRegion[r]);
    }
    for (ulong r = 0; r < R; ++r)
        if (badInRegion[r] > kRegionSlots) return RegionFit::kTooManyBad;
    // The region of each value and its running count, checked before use.
    auto regionOf = [&](ulong v) {
        uint64_t c = 0;
        ulong rho = 0;
        for (ulong r = 0; r < R; ++r) {
            c += kRegionSlots - badInRegion[r];
            if (c <= v) rho = r + 1;
        }
        return rho;
    };
    for (ulong r = 0; r < R; ++r) {
        capTotal += kRegionSlots - badInRegion[r];
        if (lines.capacity != nullptr) lines.capacity(r, static_cast<ulong>(capTotal));
    }
    {
        ulong prev = 0, k = 0;
        for (ulong j = 0; j < a.logical; ++j) {
            const ulong rho = regionOf(a.values[j]);
            if (rho >= R) return RegionFit::kNoRegion;
            if (rho > prev) k = 0;
            prev = rho;
            ++k;
            if (k > kRegionSlots - badInRegion[rho]) return RegionFit::kOverCapacity;
        }
    }
    ulong made = 0;  // pattern blocks made so far (regions 0..made-1)
    auto makePattern = [&](ulong r, PatternKind kind) {
        const ulong rs = a.deviceStart + kRegionBlocks * r;
        const ulong dev = GoodBlock(bad, n, rs, 0);
        maps.Set(s, a.patternFirst + r, dev);
        if (lines.pattern != nullptr) lines.pattern(kind, r, a.patternFirst + r, dev);
    };
    ulong prev = 0, k = 0;
    for (ulong j = 0; j < a.logical; ++j) {
        const ulong rho = regionOf(a.values[j]);
        if (rho > prev) k = 0;
        prev = rho;
        ++k;
        for (; made < rho; ++made) makePattern(made, PatternKind::kPassed);
        if (made == rho) {
            makePattern(rho, PatternKind::kReached);
            ++made;
        }
        maps.Set(s, a.logicalFirst + j, GoodBlock(bad, n, a.deviceStart + kRegionBlocks * rho, k));
    }
    for (; made < R; ++made) makePattern(made, PatternKind::kLast);
    return RegionFit::kFits;
}

// ---- Page builders --------------------------------------------------------------

namespace {

constexpr ulong kBootGroups = 8, kBootValues = 6, kBootAt = 50, kBootStride = 64;
constexpr ulong kListEntries = 10, kListAt = 8, kListStride = 16, kListCountAt = 160;
constexpr ulong kDescriptors = 14, kDescriptorsLow = 10, kDescriptorAt = 8, kDescriptorHighAt = 144;
constexpr ulong kDescriptorBytes = 12, kSpaceCountAt = 4, kUImageAt = 128, kZeroFrom = 192, kZeroTo = 268;
constexpr char kEnfb[4] = {'E', 'N', 'F', 'B'};
constexpr char kResb[4] = {'R', 'E', 'S', 'B'};
constexpr char kFotaText[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";

}  // namespace

void MakeBootHeader(DevicePage& pg, const partition::BlockMaps& B, int s, ulong base, ulong limit) {
    for (ulong g = 0; g < kBootGroups; ++g)
        for (ulong u = 1; u <= kBootValues; ++u) {
            const uint64_t blk = uint64_t{base} + u;
            const ulong v = blk < limit ? B.Lookup(s, static_cast<ulong>(blk)) : 0;
            pg.Put16(kBootAt + kBootStride * g + 2 * (u - 1), static_cast<uint16_t>(v));
        }
}

bool MakeBlockMapPage(DevicePage& pg, const partition::BlockMaps& B, int s, ulong start, ulong size, ulong page,
                      ulong perPage) {
    const uint64_t first = uint64_t{page} * perPage;
    if (first > size) return false;
    const uint64_t end = first + perPage < size ? first + perPage : size;
    for (uint64_t e = first; e < end; ++e) {
        const uint64_t blk = uint64_t{start} + 1 + e;
        pg.Put32(static_cast<ulong>(4 * (e - first)), blk <= 0xFFFFFFFFu ? B.Lookup(s, static_cast<ulong>(blk)) : 0);
    }
    return true;
}

void MakePatternPage(DevicePage& pg, ulong v) {
    for (ulong at : kPatternValueAt) pg.Put32(at, v);
}

void MakeListHeaderPage(DevicePage& pg) { pg.PutBytes(0, kFotaText, sizeof kFotaText - 1); }

void MakeSpacePage(DevicePage& pg, const PartitionTable& t, const partition::BlockMaps& B, int s,
                   const ListParams& l, ulong uImage, ulong bImage) {
    pg.Put32(kSpaceCountAt, l.count);
    for (ulong k = 0; k < kDescriptors; ++k) {
        const ulong at = k < kDescriptorsLow ? kDescriptorAt + kDescriptorBytes * k
                                             : kDescriptorHighAt + kDescriptorBytes * (k - kDescriptorsLow);
        const uint64_t u = uint64_t{l.first} + k;
        ulong first = 0, last = 0, room = 0;
        if (u < l.limit && u < t.count && u != l.zeroEntry && t.start[static_cast<ulong>(u)] != partition::kUnused) {
            const ulong i = static_cast<ulong>(u);
            first = B.Lookup(s, t.start[i]);
            last = B.Lookup(s, t.start[i] + t.size[i] - 1);
            room = t.maxBlocks[i] == 0 ? last : first + t.maxBlocks[i] - 1;
        }
        pg.Put32(at, first);
        pg.Put32(at + 4, last);
        pg.Put32(at + 8, room);
    }
    for (ulong k = 0; k < 16; ++k) pg.Main()[kUImageAt + k] = 0xFF;
    if (uImage < t.count) {
        pg.Put32(kUImageAt, B.Lookup(s, t.start[uImage]));
        pg.Put32(kUImageAt + 4, B.Lookup(s, t.start[uImage] + t.size[uImage] - 1));
    }
    if (bImage < t.count) {
        pg.Put32(kUImageAt + 8, B.Lookup(s, t.start[bImage]));
        pg.Put32(kUImageAt + 12, B.Lookup(s, t.start[bImage] + t.size[bImage] - 1));
    }
    for (ulong k = kZeroFrom; k < kZeroTo; ++k) pg.Main()[k] = 0;
    layout::BusView v(pg.Main(), false);
    mtkv310::SpaceChecksum(v);
}

void MakeListPage(DevicePage& pg, const PartitionTable& t, const partition::BlockMaps& B, int s,
                  const ListParams& l) {
    for (ulong k = 0; k < kListEntries; ++k) {
        const ulong at = kListAt + kListStride * k;
        const uint64_t u = uint64_t{l.first} + k;
        if (u >= t.count) {
            pg.Put32(at, 0);
            continue;
        }
        const ulong i = static_cast<ulong>(u);
        if (i == l.keepEntry) continue;
        const ulong v = u < l.limit && i != l.zeroEntry && t.start[i] != partition::kUnused ? B.Lookup(s, t.start[i]) : 0;
        pg.Put32(at, v);
        if ((t.attribute[i] & kAttrMap) != 0) pg.PutBytes(at + 4, kEnfb, sizeof kEnfb);
        else if ((t.attribute[i] & kAttrReserve) != 0) pg.PutBytes(at + 4, kResb, sizeof kResb);
        if ((t.attribute[i] & kAttrFirst) != 0) pg.Put32(kListAt, v);
    }
    pg.Put32(kListCountAt, l.count);
}

ulong PackPartitions(partition::BlockMaps& maps, int s, const ulong* bad, ulong n, const PartitionTable& t, ulong m,
                     ulong end, ulong devBlocks, uint64_t* last) {
    for (ulong k = m; k < end; ++k) {
        const ulong prevStart = t.start[k - 1], prevMax = t.maxBlocks[k - 1];
        const ulong prevFirst = maps.Lookup(s, prevStart);
        const ulong prevLast = maps.Lookup(s, prevStart + t.size[k - 1] - 1);
        uint64_t q = prevMax != 0 ? uint64_t{prevFirst} + prevMax : uint64_t{prevLast} + 1;
        if (prevFirst == partition::kNoBlock || prevLast == partition::kNoBlock || prevLast >= q) return k - 1;
        for (ulong e = 0; e < t.size[k]; ++e) {
            while (q < devBlocks && partition::IsListed(bad, n, static_cast<ulong>(q))) ++q;
            if (q >= devBlocks) return k;
            maps.Set(s, t.start[k] + e, static_cast<ulong>(q++));
        }
        if (t.size[k] != 0) *last = q - 1;
    }
    return kNoIndex;
}

// ---- FDM 5 and the extended header --------------------------------------------

Fdm5Region Fdm5Region::Parse(const uint8_t* dev) {
    // The same fields at the same offsets as the V310 region header.
    const mtkv310::RegionHeader r = mtkv310::RegionHeader::Parse(dev);
    Fdm5Region f;
    f.h0 = r.lead;
    f.groups = r.groups;
    f.entries = r.entries;
    f.data = r.sysBlocks;
    f.reserve = r.firstFree;
    f.tableSize = r.dataBytes;
    return f;
}

void PutRemapRecord(uint8_t* rec, ulong region, ulong dataIdx, ulong group, ulong reserveEntry, ulong groups) {
    rec[0] = static_cast<uint8_t>(region);
    hw::store_le16(rec + 2, static_cast<uint16_t>(dataIdx));
    rec[4] = static_cast<uint8_t>(group);
    hw::store_le16(rec + 6, static_cast<uint16_t>(reserveEntry / groups + 1));
    hw::store_le16(rec + 8, static_cast<uint16_t>(reserveEntry / groups));
}

void MakeMappingTablePage(DevicePage& pg, const uint8_t* records, const ulong* regionOf, ulong count, ulong region,
                          ulong tableSize, ulong page, ulong mainBytes) {
    const uint64_t from = uint64_t{page} * mainBytes, to = from + mainBytes;
    auto put = [&](uint64_t t, const uint8_t* v) {
        // Both bytes of a value lie in one page: the table's positions are even.
        if (t >= from && t + 2 <= to && t + 2 <= tableSize) {
            pg.Main()[t - from] = v[0];
            pg.Main()[t - from + 1] = v[1];
        }
    };
    for (ulong i = 0; i < count; ++i) {
        const uint8_t* rec = records + kRemapRecordBytes * i;
        if (regionOf != nullptr ? regionOf[i] != region : rec[0] != static_cast<uint8_t>(region)) continue;
        put(2 * uint64_t{hw::load_le16(rec + 2)}, rec + 8);
        put(uint64_t{tableSize} - kFdm5GroupArea + 2 * uint64_t{rec[4]}, rec + 6);
    }
}

ulong ExHeaderXor(const uint8_t* hdr) {
    ulong x = 0;
    for (ulong w = 0; w < kExHeaderBytes / 4; ++w) x ^= hw::load_le32(hdr + 4 * w);
    return x;
}

void PutBootHeaderXor(DevicePage& pg, ulong x) {
    for (ulong g = 0; g < kBootGroups; ++g) {
        const ulong at = kBootStride * g + 24;
        pg.Put32(at, hw::load_le32(pg.Main() + at) ^ x);
    }
}

void PutExHeader(DevicePage& pg, const uint8_t* hdr, ulong addr, ulong page, ulong mainBytes) {
    for (ulong t = 0; t < kExHeaderBytes; ++t) {
        const uint64_t a = uint64_t{addr} + t;
        if (a / mainBytes == page) pg.Main()[a % mainBytes] = hdr[t];
    }
}

}  // namespace mtk
