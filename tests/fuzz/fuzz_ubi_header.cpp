// Fuzz target: the partition header of the UBI partition schemes
// (BBMgr_TESSIROUBI 0xFA, BBMgr_UBIFSMPF 0x11A) as Initialize reads it from
// the image.
//
// Input: one byte (bit 0: 0x11A instead of 0xFA; bit 1: a 16-bit device of
// 2048 + 64 words instead of an 8-bit one of 2048 + 64 bytes, each 128
// blocks of 8 pages, an image of 64 blocks), then the header as the image
// holds it: the partition count (4 bytes), the 15 records (240 bytes) and
// the 15 flag bytes; then up to eight bytes, socket 0's bad blocks. Each
// volume's first data block carries an erase-counter header. The scheme
// reads the header, powers up on one socket with the bad blocks and hands
// out the pages of the first blocks and of the end of its program range.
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
    const uint32_t scheme = (pick & 1u) != 0 ? 0x11A : 0xFA;
    fuzz::Geometry g = (pick & 2u) != 0 ? rig::Word2048x16(64, 128) : rig::Large8(64, 128, 8);
    g.pagesPerBlk = 8;
    const fuzz::Bytes count = in.Take(4), records = in.Take(240), flags = in.Take(15);

    sim::SparseImage image(g.PageBytes(), g.pagesPerBlk, g.imgBlocks);
    fuzz::Bytes head(g.PageBytes(), 0xFF);
    for (size_t i = 0; i < count.size(); ++i) head[4 + i] = count[i];
    for (size_t i = 0; i < records.size(); ++i) head[512 + i] = records[i];
    for (size_t i = 0; i < flags.size(); ++i) head[752 + i] = flags[i];
    image.SetPage(0, 0, head);
    // An erase-counter header in the first pages of the first blocks.
    fuzz::Bytes ec(64, 0);
    ec[0] = 0x23, ec[1] = 0x49, ec[2] = 0x42, ec[3] = 0x55, ec[24] = 0x11, ec[27] = 0x22;
    for (uint32_t b = 1; b < 8; ++b) image.SetPage(b, 0, ec);

    std::vector<uint32_t> bad;
    while (!in.Empty() && bad.size() < 8) bad.push_back(in.U8() % g.devBlocks);

    host.Reset(g.devBlocks);
    host.SetImage(&image);
    host.SetSocketsInUse(0x1);
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(scheme);
            one.Initialize();
            one.PowerUp(bad);
            one.Pages(0, 12, 2);
            one.EndPages(2, 1);
        } catch (const fuzz::HostError&) {
            // The system's own answer to a header it refuses.
        }
    }
    host.SetImage(nullptr);
    host.EndInput("fuzz_ubi_header");
    return 0;
}
