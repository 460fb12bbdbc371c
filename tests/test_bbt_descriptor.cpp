// The bad-block-table descriptor: packed entries, placement, table pages
// built and read back, and the BCH-4 multi-partition scheme (0xF9) as its
// first user with the table pages it wrote before it took the descriptor.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BBMgr_MBBS_MPF_BCH4.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bytes = std::vector<uint8_t>;

uint64_t Fnv(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

class Bch4TablePages : public BbmFixture {};

// Both copies of every socket's table page, device bytes, for a fresh
// device, a found table written back, and an init version; on an 8-bit and
// a 16-bit device. The digests were taken from the scheme's own code before
// it used the descriptor.
TEST_F(Bch4TablePages, ByteIdenticalToTheSchemesOwnCode) {
    struct Case {
        const char* name;
        Geometry g;
        uint64_t digest;
    };
    Geometry large8;
    large8.devBlocks = large8.imgBlocks = 1024;
    large8.pagesPerBlk = 8;
    large8.blkBadMax = 40;
    large8.mainWords = 2048;
    large8.spareWords = 64;
    large8.width = 8;
    Geometry build16 = rig::BuildGeometry();
    build16.pagesPerBlk = 4;
    const Case cases[] = {{"x8", large8, 0xBCC5235B967B94CAull}, {"x16", build16, 0x34F4D7736C8493BCull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const uint32_t top = c.g.devBlocks - 1;
        const uint32_t parts[3][3] = {{1, 6, 9}, {10, 20, 30}, {40, 50, 60}};
        for (int i = 0; i < 3; ++i) {
            const std::string base = "ALG_MBBS: Partition " + std::to_string(i);
            host.SetNumber(base + " Start", parts[i][0]);
            host.SetNumber(base + " Length", parts[i][1]);
            host.SetNumber(base + " Size", parts[i][2]);
        }
        const std::set<uint32_t> bad[4] = {{2, 3, 4, 15, 16, 45, 1001}, {top}, {top, top - 1, 7, 40}, {top - 2, 9}};
        SchemeRig r(host, c.g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        uint64_t h = 0;
        auto take = [&] {
            for (int d = 0; d < 4; ++d)
                for (uint32_t b = top - 3; b <= top; ++b) {
                    if (r.Nand(d).Programs(b, 0) == 0) continue;
                    const uint64_t p = Fnv(r.Nand(d).Page(b, 0), c.g.PageBytes());
                    h = h * 31 + p + b;
                }
        };
        r.Init(0xF9);
        r.PowerUp();
        r.Program();
        take();
        r.Init(0xF9);
        r.PowerUp();
        r.Erase();
        r.Program();
        take();
        host.SetNumber("MBBS BCH4: BB-Table Init Version", 0x17);
        r.Init(0xF9);
        r.PowerUp();
        r.Erase();
        r.Program();
        take();
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty());
        EXPECT_EQ(h, c.digest);
        TearDown();
    }
}

}  // namespace
