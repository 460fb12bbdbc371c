// An image for the MediaTek QPN scheme (0xB2) with an FDM 4 file system,
// built page by page in device byte order: header blocks, code partitions
// (numbered from 0), the logical and pattern blocks of the file system and
// the map table (u32 L, then the L placement values) at the start of page 1
// of the block behind the pattern blocks, whose page 0 is the pattern
// content; and the scheme's settings. Commit exchanges the bytes of each
// pair on a 16-bit device, as the programmer's image buffer holds them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SchemeRig.h"
#include "SimHost.h"

namespace mtkqpn {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Part {
    uint32_t start, size, attribute, maxBlocks;
};

struct Image {
    rig::Geometry g;
    uint32_t feature = 3;     // "Feature set"
    uint32_t eccVersion = 0;  // "ECC Version"
    std::vector<Part> parts;
    uint32_t fsStartL = kNone, fsStartP = 0, fsBlocks = 0;  // "FielSystem ..." settings
    std::vector<uint32_t> values;  // the placement table (L = its size)
    std::map<uint32_t, Bytes> pages;  // page index -> bytes in device byte order
    uint32_t scheme = 0xB2;           // 0xB9: the V306 form

    static Bytes Pattern(const rig::Geometry& g, uint32_t blk, uint32_t page) {
        Bytes b(g.PageBytes());
        for (uint32_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(blk * 5 + page * 11 + i * 7 + (i >> 8));
        b[0] = static_cast<uint8_t>(blk);
        b[1] = static_cast<uint8_t>(blk >> 8);
        b[2] = static_cast<uint8_t>(page);
        return b;
    }
    void FillBlock(uint32_t blk) {
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) pages[blk * g.pagesPerBlk + p] = Pattern(g, blk, p);
    }
    bool HasFs() const { return fsStartL != kNone; }
    uint32_t L() const { return static_cast<uint32_t>(values.size()); }
    uint32_t R() const { return fsBlocks / 256; }
    // The block holding the pattern content and, from page 1, the table.
    uint32_t TableBlock() const { return fsStartL + L() + R(); }
    uint32_t MapTableOffset() const { return (TableBlock() * g.pagesPerBlk + 1) * g.PageBytes(); }
    const Bytes& PatternContent() const { return pages.at(TableBlock() * g.pagesPerBlk); }

    void Build() {
        for (const Part& p : parts)
            for (uint32_t b = p.start; b < p.start + p.size; ++b) FillBlock(b);
        if (!HasFs()) return;
        for (uint32_t b = fsStartL; b < fsStartL + L() + R(); ++b) FillBlock(b);
        pages[TableBlock() * g.pagesPerBlk] = Pattern(g, 0xABC, 0);
        Put32(MapTableOffset(), L());
        for (uint32_t j = 0; j < L(); ++j) Put32(MapTableOffset() + 4 + 4 * uint64_t{j}, values[j]);
    }
    void Put32(uint64_t offset, uint32_t v) {
        for (uint32_t k = 0; k < 4; ++k) {
            const uint64_t o = offset + k;
            const uint32_t idx = static_cast<uint32_t>(o / g.PageBytes());
            auto it = pages.find(idx);
            if (it == pages.end()) it = pages.emplace(idx, Bytes(g.PageBytes(), 0xFF)).first;
            it->second[o % g.PageBytes()] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
    static Bytes ToBus(Bytes b, const rig::Geometry& g) {
        if (g.width == 16)
            for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        return b;
    }
    void Commit(sim::SimHost& host) const {
        for (const auto& [idx, b] : pages) host.Image().SetPage(idx, ToBus(b, g));
        host.SetNumber("Feature set", feature);
        host.SetNumber("ECC Version", eccVersion);
        host.SetNumber("FMD Version", 0x400);
        host.SetNumber("Max Partitions", static_cast<uint32_t>(parts.size()));
        host.SetNumber("FielSystem Start Block", fsStartL);
        if (HasFs()) {
            host.SetNumber("Map Table Offset", MapTableOffset());
            host.SetNumber("FielSystem Start Physical Block", fsStartP);
            host.SetNumber("FileSystem Physical number of Blocks", fsBlocks);
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string base = "MTK Partition " + std::to_string(i);
            host.SetNumber(base + " Start", parts[i].start);
            host.SetNumber(base + " Size", parts[i].size);
            host.SetNumber(base + " Attribute", parts[i].attribute);
            host.SetNumber(base + " Max Blks", parts[i].maxBlocks);
        }
    }
};

}  // namespace mtkqpn
