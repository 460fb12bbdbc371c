// Fuzz target: every scheme's settings, through its Initialize.
//
// Input: scheme number (16 bits, little-endian; a number that no scheme has
// picks a registered one by its value), a device (one byte, FuzzPresets.h),
// then the answer stream of FuzzHost.h: every setting the scheme asks for,
// in the order it asks, numbers, texts and byte arrays alike (the partition
// tables of the partition schemes included). A scheme that accepts its
// settings then powers up on one socket with a few bad blocks and hands
// out the pages at both ends of its program range, so that a layout it
// accepted is also one it can place. The run must end in the system's own
// error through the host or in a sound placement: anything the sanitizers
// see, a host buffer left over or a broken host rule aborts.
#include <cstdint>
#include <vector>

#include "FuzzHost.h"
#include "FuzzPresets.h"
#include "MtkV310File.h"
#include "SparseImage.h"

namespace {

uint32_t PickScheme(uint32_t id) {
    BadBlockMgr::BBQueryFn q = nullptr;
    if (BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q)) return id;
    const int n = BadBlockMgr::RegisteredCount();
    void* out = nullptr;
    BadBlockMgr::RegisteredAt(static_cast<int>(id % static_cast<uint32_t>(n)))(BadBlockMgr::BB_QUERY_UNIQUE_ID, &out);
    return BadBlockMgr::UnpackId(out);
}

// The page-check scan of a scheme that reads its marks itself, over a few
// blocks, with every word differing on the socket: the compare words it
// gives and the results it reads must stay inside the page.
void PageCheckScan(BadBlockMgr& s, const fuzz::Geometry& g) {
    if (s.BB_QueryStyle() != BadBlockMgr::BBMARK_PAGECHECK) return;
    const uint32_t words = g.mainWords + g.spareWords;
    std::vector<uint16_t> data(words), mask(words), results(words, 0x1);
    for (uint32_t blk : {0u, 3u, g.devBlocks - 1}) {
        for (uint32_t j = 0; j < g.pagesPerBlk; ++j) {
            const int n = s.BB_MarkGetNumPages(static_cast<int>(blk));
            if (n <= 0 || j >= static_cast<uint32_t>(n)) break;
            int page = 0;
            s.BB_MarkQueryPage(static_cast<int>(j), static_cast<int>(blk), page, data.data(), mask.data());
            if (page < 0 || static_cast<uint32_t>(page) >= g.pagesPerBlk) break;  // the algorithm refuses it
            s.BB_MarkAnalyzePageResult(static_cast<int>(j), static_cast<int>(blk), results.data());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The image holds the V310 tests' IM file, for the scheme that reads one.
    static const sim::SparseImage v310 = [] {
        sim::SparseImage img(mtkv310file::kPage, mtkv310file::kPpb, 4096);
        mtkv310file::MakeFile().Commit(img);
        return img;
    }();
    fuzz::StartInput();
    fuzz::FuzzHost& host = fuzz::Platform();
    fuzz::Reader in(data, size);
    const uint32_t id = PickScheme(in.U16());
    const fuzz::Geometry g = fuzz::GeometryAt(in.U8() % fuzz::kGeometries);
    host.Reset(g.devBlocks);
    host.SetStream(&in);
    host.SetImage(&v310);
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(id);
            one.Initialize();
            one.PowerUp({3, g.devBlocks / 2, g.devBlocks - 2}, [&g](BadBlockMgr& s) { PageCheckScan(s, g); });
            one.EndPages(4, 2);
        } catch (const fuzz::HostError&) {
            // The system's own answer to settings it refuses.
        }
    }
    host.EndInput("fuzz_scheme_settings");
    return 0;
}
