// An image-description file for the MediaTek V310 scheme, built page by
// page in device byte order: the realistic file the scheme tests and the
// fuzz target start from (two boot images, a CBR with N = 2, code images
// with flags 0x01 / 0x21 / 0x40 / 0x10 / 0x80, a file-system image of two
// regions).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "SparseImage.h"

namespace mtkv310file {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kPpb = 64, kMain = 2048, kSpare = 128, kPage = kMain + kSpare;

// The IM file in device byte order, page by page; Commit exchanges the
// bytes of each pair as the programmer's image buffer holds them.
struct ImFile {
    std::map<uint32_t, Bytes> pages;
    Bytes& Page(uint32_t idx) {
        auto it = pages.find(idx);
        if (it == pages.end()) it = pages.emplace(idx, Bytes(kPage, 0)).first;
        return it->second;
    }
    // A u32 at a position of the main-area stream of one block.
    void Put32(uint32_t blk, uint32_t mainOff, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            const uint32_t x = mainOff + static_cast<uint32_t>(i);
            Page(blk * kPpb + x / kMain)[x % kMain] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    void Put16(uint32_t blk, uint32_t mainOff, uint16_t v) {
        Put32(blk, mainOff, v | (uint32_t{Page(blk * kPpb)[mainOff + 2]} << 16) |
                                 (uint32_t{Page(blk * kPpb)[mainOff + 3]} << 24));
    }
    void Fill(uint32_t blk, uint32_t pagesUsed) {
        for (uint32_t p = 0; p < pagesUsed; ++p) {
            Bytes& b = Page(blk * kPpb + p);
            for (uint32_t i = 0; i < kPage; ++i)
                if (b[i] == 0) b[i] = static_cast<uint8_t>(blk * 31 + p * 7 + i * 3 + 1);
        }
    }
    void Commit(sim::SparseImage& img) const {
        for (const auto& [idx, b] : pages) {
            Bytes x = b;
            for (size_t i = 0; i + 1 < x.size(); i += 2) std::swap(x[i], x[i + 1]);
            img.SetPage(idx, x);
        }
    }
};

struct Rec {
    uint32_t first, count, flags, reserve;
};

// The file of these tests; mutate() changes it before it is committed.
inline ImFile MakeFile() {
    ImFile f;
    // Header, tables and control list in block 0's first page.
    f.Put32(0, 0, 2048 | (128u << 16));
    f.Put32(0, 8, 16);  // ioWidth 16, FeatureSet 0
    f.Put32(0, 12, 0x500 | (3u << 16));
    f.Put32(0, 16, 1);
    f.Put32(0, 32, 256);
    f.Put32(0, 36, 512);
    f.Put32(0, 40, 1024);
    const std::vector<Rec> boot = {{1, 1, 0, 0}, {2, 2, 0, 3}};
    const std::vector<Rec> img = {{4, 6, 0, 0},  {8, 3, 0x01, 0},  {11, 2, 0x21, 0}, {13, 3, 0x40, 0},
                                  {16, 1, 0x10, 0}, {17, 1, 0x80, 0}, {20, 7, 0x04, 0}};
    f.Put32(0, 44, static_cast<uint32_t>(boot.size()) | static_cast<uint32_t>(img.size()) << 16);
    for (size_t j = 0; j < boot.size(); ++j) {
        const uint32_t o = 256 + 16 * static_cast<uint32_t>(j);
        f.Put32(0, o, boot[j].first), f.Put32(0, o + 4, boot[j].count), f.Put32(0, o + 8, boot[j].flags),
            f.Put32(0, o + 12, boot[j].reserve);
    }
    for (size_t j = 0; j < img.size(); ++j) {
        const uint32_t o = 512 + 16 * static_cast<uint32_t>(j);
        f.Put32(0, o, img[j].first), f.Put32(0, o + 4, img[j].count), f.Put32(0, o + 8, img[j].flags),
            f.Put32(0, o + 12, img[j].reserve);
    }
    f.Put32(0, 1024, 60);
    for (uint32_t i = 0; i < 60; ++i) f.Put32(0, 1028 + 4 * i, i);
    for (uint32_t b = 1; b < 20; ++b) f.Fill(b, kPpb);
    // CBR: N = 2 at byte 20 of its first page; space page words 0, 1, 66.
    f.Put32(4, 20, 2);
    f.Put32(4, 3 * kMain + 0, 0x11111111);
    f.Put32(4, 3 * kMain + 4, 0x22222222);
    f.Put32(4, 3 * kMain + 264, 0x33333333);
    // Region A at block 20: lead 1, 2 groups, 6 entries, 2 system blocks,
    // first free 2, 3000 data bytes; region B at block 24.
    auto region = [&](uint32_t b, uint32_t groups, std::vector<uint32_t> entries, uint32_t sys, uint32_t firstFree) {
        f.Put32(b, 0, 1), f.Put32(b, 4, groups), f.Put32(b, 8, static_cast<uint32_t>(entries.size()));
        f.Put32(b, 12, sys), f.Put32(b, 20, firstFree), f.Put32(b, 28, 3000);
        for (size_t i = 0; i < entries.size(); ++i) f.Put32(b, 48 + 4 * static_cast<uint32_t>(i), entries[i]);
        f.Fill(b + 1, 2);
    };
    region(20, 2, {300u << 8, 301u << 8 | 1, 302u << 8, 303u << 8 | 1, 304u << 8, 305u << 8}, 2, 2);
    region(24, 1, {310u << 8, 311u << 8, 312u << 8, 313u << 8}, 1, 1);
    return f;
}

}  // namespace mtkv310file
