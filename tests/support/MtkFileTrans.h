// An image for the MediaTek file-transfer scheme (0x63), built page by page
// in device byte order: code partitions, a file-system partition with its
// logical blocks, one pattern block per region and the placement table,
// and the 64 partition settings. Commit exchanges the bytes of each pair on
// a 16-bit device, as the programmer's image buffer holds them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SchemeRig.h"
#include "SimHost.h"
#include "SparseImage.h"

namespace mtkfile {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kUnused = 0xFFFFFFFFu;

struct Part {
    uint32_t start, size, codeFlag, mFlag;
};

struct Image {
    rig::Geometry g;
    std::vector<Part> parts;       // partitions 1.. (the rest unused)
    std::vector<uint32_t> values;  // the placement table
    std::map<uint32_t, Bytes> pages;  // page index -> bytes in device byte order

    // A page that tells blocks, pages and bytes apart.
    static Bytes Pattern(const rig::Geometry& g, uint32_t blk, uint32_t page) {
        Bytes b(g.PageBytes());
        for (uint32_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(blk * 7 + page * 13 + i * 3 + (i >> 8));
        b[0] = static_cast<uint8_t>(blk);
        b[1] = static_cast<uint8_t>(blk >> 8);
        b[2] = static_cast<uint8_t>(page);
        return b;
    }
    void FillBlock(uint32_t blk) {
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) pages[blk * g.pagesPerBlk + p] = Pattern(g, blk, p);
    }
    // The file-system partition (the first with CodeFlag 0), or null.
    const Part* FileSystem() const {
        for (const Part& p : parts)
            if (p.codeFlag == 0) return p.start == kUnused ? nullptr : &p;
        return nullptr;
    }
    // Fills every used code partition, the logical and pattern blocks, and
    // writes the placement table (values, little-endian) behind them.
    void Build() {
        for (const Part& p : parts) {
            if (p.codeFlag == 0) break;
            if (p.start == kUnused) continue;
            for (uint32_t b = p.start; b < p.start + p.size; ++b) FillBlock(b);
        }
        const Part* fs = FileSystem();
        if (fs == nullptr) return;
        const uint32_t L = fs->mFlag, R = fs->size / 256;
        for (uint32_t b = fs->start; b < fs->start + L + R; ++b) FillBlock(b);
        const uint64_t at = uint64_t{fs->start + L + R} * g.BlockBytes();
        for (uint32_t j = 0; j < values.size(); ++j)
            for (uint32_t k = 0; k < 4; ++k) Put(at + 4 * j + k, static_cast<uint8_t>(values[j] >> (8 * k)));
    }
    void Put(uint64_t offset, uint8_t v) {
        const uint32_t idx = static_cast<uint32_t>(offset / g.PageBytes());
        auto it = pages.find(idx);
        if (it == pages.end()) it = pages.emplace(idx, Bytes(g.PageBytes(), 0xFF)).first;
        it->second[offset % g.PageBytes()] = v;
    }
    // The image page as the host holds it (bus order).
    Bytes BusPage(uint32_t blk, uint32_t page) const {
        auto it = pages.find(blk * g.pagesPerBlk + page);
        Bytes b = it == pages.end() ? Bytes(g.PageBytes(), 0xFF) : it->second;
        if (g.width == 16)
            for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        return b;
    }
    void Commit(sim::SimHost& host) const {
        for (const auto& [idx, b] : pages) host.Image().SetPage(idx, BusPage(idx / g.pagesPerBlk, idx % g.pagesPerBlk));
        for (size_t n = 1; n <= 16; ++n) {
            const Part p = n <= parts.size() ? parts[n - 1] : Part{kUnused, 0, 1, 0};
            const std::string base = "MTK Partition " + std::to_string(n);
            host.SetNumber(base + " Start", p.start);
            host.SetNumber(base + " Size", p.size);
            host.SetNumber(base + " CodeFlag", p.codeFlag);
            host.SetNumber(base + " MFlag", p.mFlag);
        }
    }
};

}  // namespace mtkfile
