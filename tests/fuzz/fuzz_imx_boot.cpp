// Fuzz target: the boot copy the i.MX boot skips (0x86, 0xB1) read from
// the image in Initialize, and the BADT page they build from it.
//
// Input: one byte (bit 0: 0xB1 instead of 0x86; bit 1: for 0xB1 a 16-bit
// device of 2048 + 112 words instead of an 8-bit one of 4096 + 224 bytes;
// bit 2: the signature left as the input gives it instead of B1 B1 0D 40),
// then the KSQ page's first bytes as the image holds them (signature, the
// fields, up to the 16 records: 900 bytes at most), then up to eight bytes,
// socket 0's bad blocks. 0x86 runs on 64 blocks of 9 pages of 2048 + 64
// bytes, 0xB1 on 64 blocks of 8 pages, both with 20 bad blocks allowed.
// The scheme reads the copy, powers up on one socket and hands out the
// pages of the first blocks (the BADT page among them) and of the top.
// The run must end in the system's own error through the host or with the
// sanitizers silent, no host buffer left and no host rule broken.
#include <cstdint>
#include <vector>

#include "FuzzHost.h"
#include "SparseImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartInput();
    fuzz::FuzzHost& host = fuzz::Platform();
    fuzz::Reader in(data, size);
    const uint8_t pick = in.U8();
    const bool mx51 = (pick & 1u) != 0;
    fuzz::Geometry g = mx51 ? rig::Page4096x8(64, 64) : rig::Large8(64, 64, 9);
    if (mx51) {
        g.pagesPerBlk = 8;
        if ((pick & 2u) != 0) {
            g.width = 16;
            g.mainWords = 2048;
            g.spareWords = 112;
        }
    }
    g.blkBadMax = 20;
    const fuzz::Bytes ksq = in.Take(900);

    sim::SparseImage image(g.PageBytes(), g.pagesPerBlk, g.imgBlocks);
    fuzz::Bytes page(g.PageBytes(), 0xFF);
    for (size_t i = 0; i < ksq.size(); ++i) page[i] = ksq[i];
    if ((pick & 4u) == 0) page[0] = 0xB1, page[1] = 0xB1, page[2] = 0x0D, page[3] = 0x40;
    image.SetPage(g.devBlocks - 4, 0, page);
    // A BADT page in every block the records may name.
    fuzz::Bytes badt(g.PageBytes(), 0x5A);
    badt[0] = 'B', badt[1] = 'A', badt[2] = 'D', badt[3] = 'T';
    for (uint32_t b = 0; b + 4 < g.devBlocks; ++b) image.SetPage(b, 0, badt);

    std::vector<uint32_t> bad;
    while (!in.Empty() && bad.size() < 8) bad.push_back(in.U8() % g.devBlocks);

    host.Reset(g.devBlocks);
    host.SetWorkspaceBytes(5 * 4 * 4320);
    host.SetImage(&image);
    host.SetSocketsInUse(0x1);
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(mx51 ? 0xB1 : 0x86);
            one.Initialize();
            one.PowerUp(bad);
            one.Pages(0, 40, 1);
            one.EndPages(4, 9);
        } catch (const fuzz::HostError&) {
            // The system's own answer to a copy it refuses.
        }
    }
    host.SetImage(nullptr);
    host.EndInput("fuzz_imx_boot");
    return 0;
}
