// The MediaTek family's shared pieces (see MtkFamily.h).
#include "MtkFamily.h"

#include <cstdio>
#include <cstring>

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

}  // namespace mtk
