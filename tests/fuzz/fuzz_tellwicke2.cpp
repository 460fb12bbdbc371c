// Fuzz target: what the Tellwicke2 schemes (0x33, 0x41) read from outside:
// the address words of the image's tables (each one translated and
// rewritten per socket) and every socket's bad blocks (the regions, the
// management page, the placement check).
//
// Input: one byte (class and language count: 0x33, 0x41 with 4, 0x41 with
// 5; bit 2 a 16-bit device), one byte for the device size (2400 + 4 n
// blocks), then for each of the four sockets a count byte (at most 47) and
// that many 16-bit block numbers (little-endian, modulo the device's
// blocks); then records of a table byte (which of the layout's address
// tables), a 16-bit word index and a 32-bit word (little-endian), written
// into the image. The scheme powers up with the four sockets' bad blocks,
// translates every block and hands out the pages of the layout's special
// blocks on every socket; every byte it hands out is read. The run must end
// in the system's own error through the host or with the sanitizers
// silent, no host buffer left and no host rule broken.
#include <cstdint>
#include <vector>

#include "BBMgr_Tellwicke2.h"
#include "FuzzHost.h"
#include "SparseImage.h"
#include "platform/Endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartInput();
    fuzz::FuzzHost& host = fuzz::Platform();
    fuzz::Reader in(data, size);
    const uint8_t sel = in.U8();
    const uint32_t kind = sel % 3;
    const uint32_t id = kind == 0 ? 0x33 : 0x41;
    const uint32_t lang = kind == 0 ? 3 : kind == 1 ? 4 : 5;
    fuzz::Geometry g;
    g.devBlocks = 2400 + 4u * in.U8();
    g.imgBlocks = g.devBlocks;
    g.pagesPerBlk = 2;
    g.blkBadMax = 200;
    g.width = (sel & 4) != 0 ? 16 : 8;
    g.mainWords = g.width == 16 ? 256 : 512;
    g.spareWords = g.width == 16 ? 8 : 16;
    host.Reset(g.devBlocks);
    host.SetNumber("Tellwicke2 - language cnt", lang);
    const uint32_t blockBytes = static_cast<uint32_t>(g.BlockBytes());
    host.SetWorkspaceBytes((20 + 30 * 5) * blockBytes);

    std::vector<uint8_t> table(g.devBlocks, 0);
    for (int s = 0; s < 4; ++s) {
        const uint32_t n = in.U8() % 48;
        for (uint32_t i = 0; i < n; ++i) table[in.U16() % g.devBlocks] |= static_cast<uint8_t>(1u << s);
    }

    // The layout's address tables.
    const uint32_t e = id == 0x33 ? g.devBlocks - 1524 : g.devBlocks - 398 * lang;
    std::vector<uint32_t> tables = id == 0x33 ? std::vector<uint32_t>{79} : std::vector<uint32_t>{80, 84};
    for (uint32_t k = 0; k < lang; ++k)
        for (uint32_t j : {0u, 1u, 68u}) tables.push_back(e + 398 * k + j);
    sim::SparseImage image(g.PageBytes(), g.pagesPerBlk, g.devBlocks);
    while (in.Left() >= 7) {
        const uint32_t t = tables[in.U8() % tables.size()];
        const uint32_t at = in.U16() * 4u % blockBytes;
        uint8_t w[4];
        hw::store_be32(w, in.U32());
        image.SetBytes(image.PageOffset(t, 0) + at, w, 4);
    }
    image.SetImageSize(uint64_t{g.devBlocks} * blockBytes);
    host.SetImage(&image);
    host.SetImageSize(static_cast<uint32_t>(uint64_t{g.devBlocks} * blockBytes));

    {
        fuzz::OneSocket one(host, g);
        try {
            BadBlockMgr* s = one.Construct(id);
            one.Initialize();
            s->NewDevicesNotify();
            for (uint32_t b = 0; b < g.devBlocks; ++b)
                if (table[b] != 0) s->ReportBadBlock(table[b], b);
            if (s->BadBlocksReadNotify()) host.ExceptionThrow(553, 1, "fuzz", "Fail to handle bad blocks");
            BadBlockMgr::ulong phys[4];
            for (uint32_t b = 0; b < g.devBlocks; ++b) {
                try {
                    s->BlockNumTranslate(b, phys);
                } catch (const fuzz::HostError&) {
                    // A skip past the device's end: the translation's own error.
                }
            }
            std::vector<uint32_t> pages = {0, 1, 65, 66, 82, 100, 192};
            for (uint32_t t : tables) pages.insert(pages.end(), {t, t + 1, t + 2});
            for (uint32_t b : pages)
                for (uint32_t p = 0; p < g.pagesPerBlk; ++p)
                    for (int k = 0; k < 4; ++k) (void)one.PageOf(b, p, k);
        } catch (const fuzz::HostError&) {
            // The system's own answer to tables or bad blocks it cannot place.
        }
    }
    host.EndInput("fuzz_tellwicke2");
    return 0;
}
