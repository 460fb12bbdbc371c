// What the reserved-area table schemes share (see ReservedArea.h).
#include "ReservedArea.h"

#include <cstdio>
#include <cstring>

#include "platform/Endian.h"
#include "platform/Ose.h"

namespace rba {

WalkResult ReplaceFromTop(BadBlockMgr& m, int s, const WalkRules& r) {
    const ulong listed = m.Listed(s);
    BadBlockMgr::BadBlkTable* list = m.m_bb_list_p[s];
    WalkResult w{0, r.top == partition::kNoBlock ? m.m_dev_blocks - 1 : r.top, 0};
    for (ulong k = 0; k < listed; ++k)
        if (list[k].blk_num < r.countBelow) ++w.count;
    ulong& j = w.redirect;
    bool exhausted = r.lowest > j;
    for (ulong k = 0; k < listed; ++k) {
        if (list[k].blk_num >= r.replaceBelow) continue;
        while (!exhausted && m.IsListed(s, j)) {
            ++w.count;
            if (j == r.lowest) exhausted = true;
            --j;
        }
        if (exhausted) {
            ++w.unreplaced;
            continue;
        }
        list[k].value = j;
        dbgprintf("Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%d, RelocatedBlock#%d\n",
                  BadBlockMgr::SktLabel(s), static_cast<int>(list[k].blk_num), static_cast<int>(j));
        if (r.countHandedOut) ++w.count;
        if (j == r.lowest) exhausted = true;
        --j;
    }
    return w;
}

void MapUserBlocks(BadBlockMgr& m, partition::BlockMaps& maps, int s, ulong userStart, const WalkRules& r, int label,
                   bool rererved) {
    ulong* map = maps.Map(s);
    if (map == nullptr) return;
    for (ulong i = 0; i < maps.Entries(); ++i) {
        const ulong b = userStart + i;
        map[i] = b;
        if (!m.IsListed(s, b)) continue;
        const ulong rep = m.Replacement(s, b);
        map[i] = b < r.replaceBelow && rep >= r.lowest && rep < m.m_dev_blocks ? rep : partition::kNoBlock;
        if (rererved) {
            dbgprintf("Skt#%d: Rererved alloc Blk#%d to Blk#%d\n", label, static_cast<int>(b), static_cast<int>(map[i]));
        } else {
            dbgprintf("Skt#%d: Reserved alloc Blk#%d to Blk#%d\n", label, static_cast<int>(b), static_cast<int>(map[i]));
        }
    }
}

void WriteStream(const BadBlockMgr& m, int s, const TableFormat& f, const WalkResult& w, ulong pairsBelow, uint8_t* out) {
    auto put = [&](uint8_t* p, ulong v) {
        if (f.order == Words::kBig) {
            hw::store_be32(p, v);
        } else {
            hw::store_le32(p, v);
        }
    };
    const ulong listed = m.Listed(s);
    std::memset(out, 0, StreamBytes(listed));
    put(out + 0, f.magic);
    put(out + 4, w.count);
    put(out + 8, w.redirect);
    uint8_t* entry = out + kHeaderBytes;
    for (ulong k = 0; k < listed; ++k) {
        const BadBlockMgr::BadBlkTable& e = m.m_bb_list_p[s][k];
        if (e.blk_num >= pairsBelow) continue;
        put(entry, e.blk_num);
        put(entry + 4, e.value);
        entry += kEntryBytes;
    }
}

void ReportReserveShort(BadBlockMgr& m, int s, int label) {
    char text[BadBlockMgr::kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Not enough blocks for reserved %d on DUT%d \n", static_cast<int>(m.Listed(s)), label);
    m.FailSockets(1u << s, 1, text);
}

void ReportBadBlockZero(BadBlockMgr& m, int s, int label) {
    char text[BadBlockMgr::kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "0 block is bad block on DUT%d \n", label);
    m.FailSockets(1u << s, 1, text);
}

}  // namespace rba
