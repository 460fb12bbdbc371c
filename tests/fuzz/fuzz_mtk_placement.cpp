// Fuzz target: the MediaTek file-transfer scheme's file system from the
// image: the placement table read at set-up (its values against the
// regions' slots), the per-socket region placement against socket 0's bad
// blocks, and the generated pages of the code and file-system blocks.
//
// Input: byte 0 the layout (bit 7: the 8-bit 2048 + 64 device instead of
// this build's 16-bit one; bits 0..1: R - 1 regions, at most 3), u16 L
// (modulo 800) logical blocks, one byte n (modulo 24) and n u16 bad blocks
// of socket 0 (modulo the device's blocks), then the placement values, u32
// each; values the input does not give repeat the last one. Numbers are
// little-endian. Partitions: 1 = blocks 0..3, 2 = 4..6 with a block map,
// the file system from block 40 with R x 256 blocks and L logical blocks;
// the table lies in the image behind the pattern blocks, in the device's
// byte order. The run must end in the system's own error through the host
// or with the sanitizers silent, no host buffer left and no host rule broken.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzHost.h"
#include "FuzzPresets.h"
#include "SparseImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartInput();
    fuzz::FuzzHost& host = fuzz::Platform();
    fuzz::Reader in(data, size);
    const uint8_t layout = in.U8();
    const fuzz::Geometry g = fuzz::GeometryAt((layout & 0x80u) != 0 ? 3 : 0);
    const uint32_t R = 1 + (layout & 3u) % 3, L = in.U16() % 800u, fsStart = 40;
    std::vector<uint32_t> bad;
    for (uint32_t n = in.U8() % 24u; n > 0; --n) bad.push_back(in.U16() % g.devBlocks);
    std::sort(bad.begin(), bad.end());

    host.Reset(g.devBlocks);
    const uint32_t parts[16][4] = {{0, 4, 1, 0}, {4, 3, 1, 1}, {fsStart, 256 * R, 0, L}};
    for (int n = 0; n < 16; ++n) {
        const bool used = n < 3;
        const std::string base = "MTK Partition " + std::to_string(n + 1);
        host.SetNumber(base + " Start", used ? parts[n][0] : 0xFFFFFFFFu);
        host.SetNumber(base + " Size", used ? parts[n][1] : 0);
        host.SetNumber(base + " CodeFlag", used ? parts[n][2] : 1);
        host.SetNumber(base + " MFlag", used ? parts[n][3] : 0);
    }
    // The image: the placement table behind the pattern blocks (bus order).
    static sim::SparseImage image;
    image.SetGeometry(g.PageBytes(), g.pagesPerBlk, g.imgBlocks);
    std::vector<uint8_t> table(4 * L);
    uint32_t v = 0;
    for (uint32_t j = 0; j < L; ++j) {
        if (in.Left() >= 4) v = in.U32();
        for (uint32_t k = 0; k < 4; ++k) table[4 * j + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    if (g.width == 16)
        for (size_t i = 0; i + 1 < table.size(); i += 2) std::swap(table[i], table[i + 1]);
    const uint64_t at = uint64_t{fsStart + L + R} * g.BlockBytes();
    if (!table.empty() && at + table.size() <= image.TotalBytes()) image.SetBytes(at, table);
    host.SetImage(&image);
    host.SetSocketsInUse(0x1);
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(0x63);
            one.Initialize();
            one.PowerUp(bad);
            one.Pages(0, 8, 1);
            one.Pages(fsStart, L + R < 8 ? L + R : 8, 1, false);
            one.Pages(fsStart + L, R, 1, false);
        } catch (const fuzz::HostError&) {
            // The system's own answer to the image and the devices.
        }
    }
    host.EndInput("fuzz_mtk_placement");
    return 0;
}
