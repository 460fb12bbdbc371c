// What the reserved-area table schemes share (see ReservedArea.h).
#include "ReservedArea.h"

#include <cstdio>
#include <cstring>

#include "platform/Endian.h"
#include "platform/Ose.h"

namespace rba {

WalkResult ReplaceFromTop(BadBlockMgr& m, int s, ulong rbaStart, ulong countBelow) {
    const ulong listed = m.Listed(s);
    BadBlockMgr::BadBlkTable* list = m.m_bb_list_p[s];
    WalkResult w{0, m.m_dev_blocks - 1};
    for (ulong k = 0; k < listed; ++k)
        if (list[k].blk_num < countBelow) ++w.count;
    ulong& j = w.redirect;
    for (ulong k = 0; k < listed && j >= rbaStart; ++k) {
        if (list[k].blk_num >= rbaStart) continue;
        while (j >= rbaStart && m.IsListed(s, j)) {
            --j;
            ++w.count;
        }
        if (j < rbaStart) break;
        list[k].value = j;
        dbgprintf("Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%d, RelocatedBlock#%d\n",
                  BadBlockMgr::SktLabel(s), static_cast<int>(list[k].blk_num), static_cast<int>(j));
        --j;
    }
    return w;
}

void MapUserBlocks(BadBlockMgr& m, partition::BlockMaps& maps, int s, ulong userStart, ulong rbaStart, int label) {
    ulong* map = maps.Map(s);
    if (map == nullptr) return;
    for (ulong i = 0; i < maps.Entries(); ++i) {
        const ulong b = userStart + i;
        map[i] = b;
        if (b >= rbaStart || !m.IsListed(s, b)) continue;
        const ulong r = m.Replacement(s, b);
        map[i] = r >= rbaStart && r < m.m_dev_blocks ? r : partition::kNoBlock;
        dbgprintf("Skt#%d: Reserved alloc Blk#%d to Blk#%d\n", label, static_cast<int>(b), static_cast<int>(map[i]));
    }
}

void WriteStream(const BadBlockMgr& m, int s, const TableFormat& f, const WalkResult& w, ulong rbaStart, uint8_t* out) {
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
        if (e.blk_num >= rbaStart) continue;
        put(entry, e.blk_num);
        put(entry + 4, e.value);
        entry += kEntryBytes;
    }
}

void ReportShortSocket(BadBlockMgr& m, int s, int label) {
    char text[BadBlockMgr::kEvtLogLineMax + 1];
    const ulong listed = m.Listed(s);
    if (listed > m.m_blk_bad_max) {
        std::snprintf(text, sizeof text, "Not enough blocks for reserved %d on DUT%d \n", static_cast<int>(listed), label);
        m.FailSockets(1u << s, 1, text);
    }
    if (m.IsListed(s, 0)) {
        std::snprintf(text, sizeof text, "0 block is bad block on DUT%d \n", label);
        m.FailSockets(1u << s, 1, text);
    }
}

}  // namespace rba
