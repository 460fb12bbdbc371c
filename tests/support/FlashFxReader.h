// The target's reader of the FlashFX block map page, written from the
// format the FlashFX file system reads: the header with its parity-coded
// fields, the 32-bit entries, and the spare bytes that the FlashFX Pro 4.1
// targets check. Header-only: the tests of every FlashFX scheme share it.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SchemeRig.h"
#include "platform/Endian.h"

namespace fxread {

inline bool OddOnes(uint32_t v) { return __builtin_popcount(v) % 2 == 1; }

// v with its bit `bit` set or cleared so that it holds an odd number of ones.
inline uint32_t WithOddParity(uint32_t v, int bit) {
    v &= ~(uint32_t{1} << bit);
    return OddOnes(v) ? v : v | (uint32_t{1} << bit);
}

struct MapPage {
    bool valid = false;
    std::string why;
    uint32_t rbaStart = 0, blockCode = 0, pageSize = 0, rbaSize = 0;
    uint16_t marker = 0;
    std::vector<uint32_t> entries;
};

// The target's view of a page: on a 16-bit device each word holds two of
// its bytes, the first of them in the word's low byte.
inline std::vector<uint8_t> TargetView(const uint8_t* raw, uint32_t bytes, bool x16) {
    std::vector<uint8_t> t(raw, raw + bytes);
    if (x16)
        for (uint32_t i = 0; i + 1 < bytes; i += 2) std::swap(t[i], t[i + 1]);
    return t;
}

inline MapPage ParseMapPage(const uint8_t* raw, const rig::Geometry& g) {
    MapPage m;
    const uint32_t mainBytes = g.mainWords * g.WordBytes();
    const auto t = TargetView(raw, mainBytes, g.width == 16);
    static const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    if (std::memcmp(t.data(), sig, 8) != 0) return m.why = "signature", m;
    const uint32_t start = hw::load_le32(&t[0x08]);
    const uint16_t code = hw::load_le16(&t[0x0C]);
    const uint16_t size = hw::load_le16(&t[0x1A]);
    if (!OddOnes(start) || !OddOnes(code) || !OddOnes(size)) return m.why = "parity", m;
    if (hw::load_le32(&t[0x10]) != start || hw::load_le16(&t[0x14]) != code || hw::load_le16(&t[0x1C]) != size)
        return m.why = "repeated fields", m;
    if (hw::load_le16(&t[0x18]) != 0xFFFF || hw::load_le16(&t[0x1E]) != 0xFFFF) return m.why = "reserved", m;
    m.rbaStart = start & 0x7FFFFFFF;
    m.blockCode = code & 0x7FFF;
    m.rbaSize = size & 0x7FFF;
    m.marker = hw::load_le16(&t[0x0E]);
    m.pageSize = hw::load_le16(&t[0x16]);
    for (uint32_t off = 0x20; off + 4 <= mainBytes; off += 4) m.entries.push_back(hw::load_le32(&t[off]));
    m.valid = true;
    return m;
}

inline uint32_t Rba(const rig::Geometry& g) { return g.devBlocks * 24 / 1024; }

// What the file system expects of one socket: entries for the reserve,
// the map pair, the replacement of each bad user block.
struct Expected {
    std::vector<uint32_t> entries;
    uint32_t lower = 0;  // copy 0; copy 1 in lower + 1
    std::map<uint32_t, uint32_t> repl;
};

inline Expected ExpectedLayout(const rig::Geometry& g, const std::set<uint32_t>& bad) {
    const uint32_t N = g.devBlocks, R = Rba(g), start = N - R;
    Expected e;
    e.entries.assign((g.mainWords * g.WordBytes() - 32) / 4, 0xFFFFFFFF);
    for (uint32_t b : bad)
        if (b >= start) e.entries[N - 1 - b] = 0x7FFFFFFE;
    for (uint32_t i = 0; i + 2 < R; ++i)
        if (e.entries[i] == 0xFFFFFFFF && e.entries[i + 1] == 0xFFFFFFFF) {
            e.entries[i] = e.entries[i + 1] = 0x7FFFFFFF;
            e.lower = N - 2 - i;
            break;
        }
    uint32_t next = N - 1;
    for (uint32_t b : bad) {
        if (b >= start) continue;
        while (e.entries[N - 1 - next] != 0xFFFFFFFF) --next;
        e.entries[N - 1 - next] = 0x80000000u | b;
        e.repl[b] = next--;
    }
    return e;
}

inline uint32_t BlockCode(const rig::Geometry& g) {
    const uint32_t bytes = g.mainWords * g.WordBytes() * g.pagesPerBlk;
    for (uint32_t k = 15; k <= 21; ++k)
        if (bytes == (1u << k)) return k;
    return bytes;
}

// Map page copy `copy` of the FlashFX Pro 3.0 format as the target reads it
// (main and spare, spare all 0xFF), with the given header values.
inline std::vector<uint8_t> MapPageBytes(const rig::Geometry& g, uint32_t rbaStart, uint32_t blockCode,
                                         uint32_t rbaSize, const std::vector<uint32_t>& entries, int copy) {
    std::vector<uint8_t> t(g.PageBytes(), 0xFF);
    const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::memcpy(t.data(), sig, 8);
    const uint32_t start = WithOddParity(rbaStart, 31);
    const auto code = static_cast<uint16_t>(WithOddParity(blockCode & 0xFFFF, 15));
    const auto size = static_cast<uint16_t>(WithOddParity(rbaSize & 0xFFFF, 15));
    hw::store_le32(&t[0x08], start);
    hw::store_le32(&t[0x10], start);
    hw::store_le16(&t[0x0C], code);
    hw::store_le16(&t[0x14], code);
    hw::store_le16(&t[0x0E], copy == 0 ? 0x0000 : 0xFFFF);
    hw::store_le16(&t[0x16], g.mainWords * g.WordBytes() <= 512 ? 512 : 2048);
    hw::store_le16(&t[0x1A], size);
    hw::store_le16(&t[0x1C], size);
    for (size_t k = 0; k < entries.size(); ++k) hw::store_le32(&t[0x20 + 4 * k], entries[k]);
    return t;
}

// The FlashFX sector code of 512 bytes from its definition: six column
// parities (bits 0-5) and the line parities of each byte-index bit, clear
// in bit 6 + 2k and set in bit 7 + 2k, all inverted.
inline uint32_t SectorCode(const uint8_t* d, unsigned n = 512) {
    auto par = [](unsigned v) { return static_cast<uint32_t>(__builtin_popcount(v) & 1); };
    static const uint8_t cpMask[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    uint32_t r = 0;
    for (int k = 0; k < 6; ++k) {
        uint32_t p = 1;
        for (unsigned i = 0; i < n; ++i) p ^= par(d[i] & cpMask[k]);
        r |= p << k;
    }
    for (int k = 0; k < 13; ++k) {
        uint32_t clear = 1, set = 1;
        for (unsigned i = 0; i < n; ++i) {
            if (((i >> k) & 1) != 0)
                set ^= par(d[i]);
            else
                clear ^= par(d[i]);
        }
        r |= clear << (6 + 2 * k);
        r |= set << (7 + 2 * k);
    }
    return r;
}

// The three spare bytes FlashFX Pro 4.1 stores for a sector code.
inline std::vector<uint8_t> Fx41EccBytes(uint32_t e) {
    return {static_cast<uint8_t>(e >> 14), static_cast<uint8_t>(e >> 6), static_cast<uint8_t>(((e & 0x3F) << 2) | 3)};
}

// What a FlashFX Pro 4.1 target expects in the spare area of a map page
// whose target-order bytes (main then spare) are t, with the scheme's
// positions: the status byte in the bus order (so for a 16-bit bus at
// target byte status ^ 1), then the ECC copies in target order over it.
struct Fx41Spare {
    int ecc1 = 12, ecc2 = 8, status = 7;
    bool hwEcc = false;
};
inline void ApplyFx41Spare(std::vector<uint8_t>& t, uint32_t mainBytes, uint32_t spareBytes, bool x16,
                           const Fx41Spare& p) {
    if (p.status >= 0 && p.status < static_cast<int>(spareBytes))
        t[mainBytes + (x16 ? (p.status ^ 1) : p.status)] = 0x0F;
    if (!p.hwEcc) {
        const int distance = p.ecc1 > p.ecc2 ? p.ecc1 - p.ecc2 : p.ecc2 - p.ecc1;
        for (uint32_t k = 0; 512 * k < mainBytes && static_cast<int>(3 * k + 3) <= distance; ++k) {
            const auto ecc = Fx41EccBytes(SectorCode(&t[512 * k]));
            for (int pos : {p.ecc1, p.ecc2})
                if (pos + 3 * static_cast<int>(k) + 3 <= static_cast<int>(spareBytes))
                    std::memcpy(&t[mainBytes + pos + 3 * k], ecc.data(), 3);
        }
    }
}

}  // namespace fxread
