#include "GbbmTarget.h"

#include <cstring>

#include "platform/Endian.h"

namespace gbbmtarget {

using Bytes = std::vector<uint8_t>;

Bytes TargetBytes(const Format& f, const uint8_t* page) {
    Bytes b(f.g.PageBytes(), 0xFF);
    if (page == nullptr) return b;
    b.assign(page, page + f.g.PageBytes());
    if (f.swapped)
        for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

std::vector<std::pair<uint32_t, uint32_t>> ParseMap(const Format& f, const Bytes& page,
                                                    const std::array<uint8_t, 4>& head, bool& ok) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t at : f.mapSectorsAt) {
        ok = ok && at + 512 <= page.size() && std::memcmp(&page[at], head.data(), 4) == 0;
        if (!ok) break;
        uint32_t k = 0;
        for (; k < 127; ++k) {
            const uint8_t* e = &page[at + 4 + 4 * k];
            if (hw::load_le32(e) == 0xFFFFFFFFu) break;
            out.emplace_back(hw::load_le16(e), f.rbaStart + hw::load_le16(e + 2));
        }
        if (k < 127) break;  // a sector not full ends the map
    }
    return out;
}

View Read(const Format& f, const rig::SimNand& nand) {
    View v;
    const uint32_t n = f.g.devBlocks;
    for (uint32_t b = f.rbaStart; b < n && !v.upcb1; ++b) {
        const Bytes p = TargetBytes(f, nand.Page(b, 0));
        if (std::memcmp(p.data(), "ULOCKPCH", 8) != 0) continue;
        v.upcb1 = b;
        v.upcb2Named = hw::load_le16(&p[10]);
        v.mapHeadersOk = true;
        v.unlocked = ParseMap(f, TargetBytes(f, nand.Page(b, f.mapPage)), f.unlockedHead, v.mapHeadersOk);
        if (f.etrvAt != 0 && f.etrvAt + 512 <= p.size()) {
            v.etrvId = hw::load_le32(&p[f.etrvAt]);
            v.etrvSize = hw::load_le32(&p[f.etrvAt + 4]);
            v.etrvInfo.assign(p.begin() + f.etrvAt + 8, p.begin() + f.etrvAt + 512);
        }
        if (*v.upcb2Named < n) {
            const Bytes q = TargetBytes(f, nand.Page(*v.upcb2Named, 0));
            if (std::memcmp(q.data(), "ULOCKPCH", 8) == 0) v.upcb2NamesBack = hw::load_le16(&q[10]);
        }
    }
    v.factoryBad = nand.FactoryBad();
    for (uint32_t b = n; b-- > f.rbaStart && !v.lpcb;) {
        const Bytes p = TargetBytes(f, nand.Page(b, 0));
        if (std::memcmp(p.data(), "LOCKPCHD", 8) != 0) continue;
        v.lpcb = b;
        v.lpcbNamed = hw::load_le16(&p[10]);
        v.locked = ParseMap(f, TargetBytes(f, nand.Page(b, f.mapPage)), f.lockedHead, v.mapHeadersOk);
        if (f.partitionSignature.size() != 8) continue;
        const Bytes q = TargetBytes(f, nand.Page(b, f.partitionPage));
        const uint32_t at = f.partitionAt;
        if (at + 16 > q.size() || std::memcmp(&q[at], f.partitionSignature.data(), 8) != 0) continue;
        v.partitionFound = true;
        v.partitionVersion = hw::load_le32(&q[at + 8]);
        const uint32_t count = hw::load_le32(&q[at + 12]);
        for (uint32_t k = 0; k < count && k < 31 && at + 32 + 16 * k <= q.size(); ++k) {
            const uint8_t* e = &q[at + 16 + 16 * k];
            v.partitions.push_back({hw::load_le32(e), hw::load_le32(e + 4), hw::load_le32(e + 8), hw::load_le32(e + 12)});
        }
    }
    return v;
}

uint32_t DeviceOf(const View& v, uint32_t ubaStart, uint32_t imgBlk) {
    const uint32_t d = ubaStart + imgBlk;
    for (const auto& list : {v.unlocked, v.locked})
        for (auto [bad, rep] : list)
            if (bad == d) return rep;
    return d;
}

uint32_t BootDeviceOf(const View& v, uint32_t b) {
    if (b == 0) return 0;
    uint32_t good = 0;
    for (uint32_t p = 1;; ++p) {
        if (v.factoryBad.count(p) != 0) continue;
        if (++good == b) return p;
    }
}

}  // namespace gbbmtarget
