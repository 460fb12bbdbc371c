// Fuzz target: the MediaTek QPN scheme's FDM 5 image: the block table that
// places the code partitions and the region headers with their block lists
// that place the file system.
//
// Input: byte 0 the layout (bit 0: layout mode 1 with two disks and the
// extended header, else mode 3 with one disk; bit 1: the V306 form 0xB9,
// with a rotated partition and, in mode 1, a U-image before a B-image and a
// block map by the rotation bit; bit 7: the 8-bit 2048 + 64
// device instead of a 16-bit one, both of 512 blocks of four pages), one
// byte n (modulo 16) and n u16 bad blocks of socket 0 (modulo the device's
// blocks), then 7-byte records {page selector, u16 main-area offset, u32
// value}, numbers little-endian, each writing its value in the device's
// byte order into one page of the realistic image of the scheme tests: the
// selector chooses the block-table page or the header page of a region.
// The scheme reads the image in Initialize, powers up on one socket and
// hands out every page of the code area and the disks. The run must end in
// the system's own error through the host or with the sanitizers silent,
// no host buffer left and no host rule broken.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzHost.h"
#include "FuzzPresets.h"
#include "MtkQpnFdm5File.h"
#include "SparseImage.h"

namespace {

mtkqpn::Fdm5Image MakeImage(const fuzz::Geometry& g, bool extended, bool v306) {
    mtkqpn::Fdm5Region a, b, c;
    a.h0 = 1, a.groups = 2, a.data = 6, a.reserve = 6, a.devFirst = 400;
    b.h0 = 1, b.groups = 1, b.data = 4, b.reserve = 4, b.devFirst = 420;
    c.h0 = 2, c.groups = 3, c.data = 6, c.reserve = 6, c.devFirst = 440, c.tableSize = 2 * g.mainWords * g.WordBytes();
    mtkqpn::Fdm5Image im;
    im.g = g;
    im.feature = extended ? 1u : 3u;
    im.fsStartL = extended ? mtkqpn::kNone : 40u;
    im.fsStartP = 400;
    for (uint32_t i = 0; i < 64; ++i) im.table.push_back(i);
    if (extended) {
        im.parts = {{1, 2, 0, 0}, {3, 3, 0, 0}, {6, 2, 2, 0}, {9, 2, 0, 0}, {11, 4, 33, 0}, {15, 2, 16, 0},
                    {40, 14, 4, 0}, {60, 9, 0, 0}};
        if (v306)
            im.parts = {{1, 2, 0, 0},   {3, 3, 0, 0},   {6, 2, 2, 0},   {9, 2, 64, 0}, {11, 4, 64, 0},
                        {15, 2, 16, 0}, {17, 3, 128, 0}, {40, 14, 4, 0}, {60, 9, 0, 0}};
        im.disks = {{a, b}, {c}};
        im.exBlock0 = 3, im.exBlock1 = 4, im.exAddr = 0x7C0;
    } else {
        im.parts = {{1, 2, 0, 0}, {3, 3, 2, 0}, {6, 2, v306 ? 9u | 64u : 9u, 0}, {8, 2, 0, 0}, {10, 4, 1, 0}};
        im.disks = {{a, b, c}};
        im.table.resize(a.Blocks() + b.Blocks() + c.Blocks());
    }
    im.scheme = v306 ? 0xB9 : 0xB2;
    im.Build();
    return im;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartInput();
    fuzz::FuzzHost& host = fuzz::Platform();
    fuzz::Reader in(data, size);
    const uint8_t layout = in.U8();
    const bool extended = (layout & 1u) != 0;
    const fuzz::Geometry g = fuzz::GeometryAt((layout & 0x80u) != 0 ? 7 : 6);
    std::vector<uint32_t> bad;
    for (uint32_t n = in.U8() % 16u; n > 0; --n) bad.push_back(in.U16() % g.devBlocks);
    std::sort(bad.begin(), bad.end());

    mtkqpn::Fdm5Image im = MakeImage(g, extended, (layout & 2u) != 0);
    // The pages a record may write: the block table's, then each region's header.
    std::vector<uint32_t> targets = {im.TableOffset() / im.Main()};
    for (const auto& [first, r] : im.Regions()) targets.push_back(first * g.pagesPerBlk);
    while (in.Left() >= 7) {
        const uint32_t idx = targets[in.U8() % targets.size()];
        const uint32_t off = in.U16() % (im.Main() - 3);
        const uint32_t v = in.U32();
        mtkqpn::Bytes& pg = im.PageAt(idx);
        for (uint32_t k = 0; k < 4; ++k) pg[off + k] = static_cast<uint8_t>(v >> (8 * k));
    }

    host.Reset(g.devBlocks);
    im.Settings(host);
    static sim::SparseImage image;
    image.SetGeometry(g.PageBytes(), g.pagesPerBlk, g.imgBlocks);
    for (const auto& [idx, b] : im.pages) image.SetPage(idx, mtkqpn::Image::ToBus(b, g));
    host.SetImage(&image);
    host.SetSocketsInUse(0x1);
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(im.scheme);
            one.Initialize();
            one.PowerUp(bad);
            one.Pages(0, 20, g.pagesPerBlk, false);
            one.Pages(40, 29, g.pagesPerBlk, false);
        } catch (const fuzz::HostError&) {
            // The system's own answer to the image and the devices.
        }
    }
    for (const auto& [idx, b] : im.pages) image.ErasePage(idx);
    host.EndInput("fuzz_mtk_fdm5");
    return 0;
}
