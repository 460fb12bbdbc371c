// The pair-skipping scheme with mapping tables in the table blocks (0xB7):
// four sockets with different bad blocks on an 8-bit 4096 + 224 and a
// 16-bit 2048 + 112-word geometry of 128 pages per block. A model of the
// target follows the patched entries of each socket's table blocks (pair
// first blocks, data groups, free list, counts), checks the touched
// sectors' codes and every other byte against the image, and recovers the
// data pairs through the entries; the edge cases and the refused
// configurations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Skip_Partition_Table.h"
#include "Bch.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

// The first two tests set no SPWT numbers themselves, so these values have to agree with the ones
// the scheme then works with. Between kD and the free area lie (4096 - 208 - 112) / 16 = 236
// groups of 16 image blocks, which is where the limit on idx in ExpectedTablePage comes from.
constexpr u32 kT = 64, kD = 112, kF = 208, kN = 4096;

// Page sizes are in words of the device's width: 4096 + 224 bytes and 2 x (2048 + 112) bytes both
// give 4320, so one set of byte offsets serves both widths.
Geometry Geo(u32 img, uint8_t width) {
    Geometry g;
    g.devBlocks = kN;
    g.imgBlocks = img;
    g.pagesPerBlk = 128;
    g.blkBadMax = 40;
    g.width = width;
    g.mainWords = width == 8 ? 4096 : 2048;
    g.spareWords = width == 8 ? 224 : 112;
    return g;
}

// The running sum alone is ambiguous: 7 blocks up and 9 pages down adds 63 and takes 63 away.
// Bytes 0 and 1 therefore carry the block and page, so that a misplaced page still compares
// unequal.
Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 9 + page * 7 + i * 13);
    v[0] = static_cast<uint8_t>(blk);
    v[1] = static_cast<uint8_t>(page);
    return v;
}

// The target's placement: image pairs from T on the next pairs of good
// blocks from T, then the free area's pairs; image blocks below T from 0.
struct Model {
    // Image block to device block. Where the free area runs out a value can be kN or more, so free
    // pairs are read only up to freePairs.
    std::map<u32, u32> map;
    u32 freePairs = 0, badPairBlocks = 0, goodBlocks = 0;
};

// Blocks move in pairs that start on an even number, and one bad half rejects the whole pair. With
// block 65 bad, image blocks 64 and 65 land on 66 and 67, and everything behind them shifts by
// two.
Model Place(const std::set<u32>& bad) {
    Model m;
    auto walk = [&](u32 k, u32 end, u32 p, bool freeArea) {
        for (; k < end; k += 2, p += 2) {
            while (bad.count(p) != 0 || bad.count(p + 1) != 0) p += 2;
            m.map[k] = p;
            m.map[k + 1] = p + 1;
            if (freeArea) {
                // The entry is stored before this test, so the first pair past the device stays in
                // the map but is not counted. With 4094 bad the walk steps from 4094 to 4096 and
                // ends here.
                if (p >= kN) break;
                ++m.freePairs;
            }
        }
        return p;
    };
    // The returned position is dropped on purpose: bad block 3 moves image block 2 to 4, but the
    // table walk still starts at device block 64.
    walk(0, kT, 0, false);
    // The position is carried into the next walk, so the free pairs begin right behind the last
    // data pair.
    const u32 p = walk(kT, kN - kF, kT, false);
    walk(kN - kF, kN, p, true);
    // Halving the block number makes two bad blocks of one pair count once. {65, 66, 100, 101,
    // 4000} gives pairs 32, 33, 50 and 2000, so 8 blocks are lost and 4032 - 8 = 4024 remain.
    std::set<u32> pairs;
    for (u32 b : bad)
        if (b >= kT) pairs.insert(b / 2);
    m.badPairBlocks = 2 * static_cast<u32>(pairs.size());
    m.goodBlocks = kN - kT - m.badPairBlocks;
    return m;
}

// An entry takes four bytes: a 16-bit little-endian value and two zero bytes, which also overwrite
// the pattern.
void Entry(uint8_t* at, u32 v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = at[3] = 0;
}
u32 ReadEntry(const uint8_t* at) { return hw::load_le16(at); }

// The page the target expects in table block b, page pg: the image page
// with the socket's entries and the touched sectors' codes.
Bytes ExpectedTablePage(const Geometry& g, const Model& m, u32 b, u32 pg, bool* plain) {
    Bytes v = PatternPage(g, b, pg);
    const u32 main = g.mainWords * g.WordBytes();
    // A group takes two pages, an even and an odd one, so a block of 128 pages covers 64 groups.
    // Both blocks of a pair give the same idx and hold the same entries. Block 71, page 86 gives 3
    // x 64 + 43 = 235.
    const u32 idx = ((b - kT) / 2) * 64 + pg / 2;
    *plain = idx >= 236;
    // Group 235 ends at image block 112 + 236 x 16 = 3888, where the free area starts, so later
    // pages stay as in the image.
    if (*plain) return v;
    std::vector<u32> sectors;
    if (pg % 2 == 1) {
        for (u32 k = 0; k < 8; ++k) Entry(&v[16 + 4 * k], m.map.at(kD + 16 * idx + 2 * k));
        sectors = {0};
    } else {
        for (u32 k = 0; k < 24; ++k) Entry(&v[12 + 4 * k], m.map.at(64 + 2 * k));
        for (u32 k = 0; k < 8; ++k) Entry(&v[1208 + 4 * k], m.map.at(kD + 16 * idx + 2 * k));
        // The device pair this table block itself was placed on, the same in both of its halves.
        Entry(&v[1804], m.map.at(b & ~1u));
        Entry(&v[3284], m.goodBlocks);
        Entry(&v[3288], m.badPairBlocks);
        // These are the 512-byte sectors the offsets above fall in: 12 in 0, 1208 in 2, 1804 in 3,
        // and 3284 and 3288 in 6.
        sectors = {0, 2, 3, 6};
        if (idx == 235) {
            // The last group's page also carries the free list. 104 pairs would end at byte 2260 +
            // 416 = 2676, short of the counts at 3284. All eight sectors are coded here, including
            // those without an entry.
            Entry(&v[2256], m.freePairs);
            for (u32 k = 0; k < m.freePairs; ++k) Entry(&v[2260 + 4 * k], m.map.at(kN - kF + 2 * k));
            sectors.clear();
            for (u32 k = 0; k < main / 512; ++k) sectors.push_back(k);
        }
    }
    // The codes come last because they cover the patched bytes. Each sector owns 16 spare bytes: 3
    // that are coded along with the 512 data bytes, then the 13 code bytes (8 x 13 bits). Spare
    // bytes from 128 on keep the pattern.
    for (u32 k : sectors) {
        uint8_t* chunk = &v[main + 16 * k];
        bch::EncodeM13T8Swapped515(&v[512 * k], chunk, chunk + 3);
    }
    return v;
}

class SkipPartitionTable : public BbmFixture {
protected:
    // Returns the error that Construct or Initialize stops with, or code 0. The inner Catch holds
    // back an error from Initialize until the object has been deleted, then it is thrown again for
    // the outer one.
    sim::HostError InitError(const Geometry& g) {
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", 0xB7);
        return Catch([&] {
            BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
            const sim::HostError inner = Catch([&] { s->Initialize(); });
            s->DeleteObj();
            if (inner.code != 0) throw inner;
        });
    }
};

TEST_F(SkipPartitionTable, TablesAndPairsOnBothGeometries) {
    const u32 img = 136;  // the table blocks and the first two data groups
    // The sets cover no bad block, half a pair, neighbouring pairs with a whole pair and a
    // free-area block, and one bad block each below the table, inside it, in the data and in the
    // device's last pair.
    const std::array<std::set<u32>, 4> bad = {{{}, {65}, {65, 66, 100, 101, 4000}, {3, 71, 90, 4094}}};
    for (uint8_t width : {uint8_t{8}, uint8_t{16}}) {
        SCOPED_TRACE(width == 8 ? "x8" : "x16");
        const Geometry g = Geo(img, width);
        SchemeRig r(host, g);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        for (u32 b = kT; b < img; ++b)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
        r.Init(0xB7);
        for (u32 b = 0; b < kT; ++b) EXPECT_FALSE(host.SocketStateGet(1, b)) << b;
        for (u32 b = kT; b < img; ++b) EXPECT_TRUE(host.SocketStateGet(1, b)) << b;
        r.PowerUp();
        r.Program();
        r.Verify();
        auto* scheme = dynamic_cast<BBMgr_Skip_Partition_Table*>(r.Scheme());
        ASSERT_NE(scheme, nullptr);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("DUT" + std::to_string(s));
            EXPECT_FALSE(host.DutFailed(s));
            const Model m = Place(bad[s]);
            EXPECT_EQ(scheme->FreePairCount(s), m.freePairs);
            EXPECT_EQ(scheme->BadPairBlocks(s), m.badPairBlocks);
            EXPECT_EQ(scheme->GoodBlockCount(s), m.goodBlocks);
            const auto& n = r.Nand(s);
            // Comparing the whole set also proves that no bad, free or skipped block was written.
            std::set<u32> devs;
            for (u32 b = kT; b < img; ++b) devs.insert(m.map.at(b));
            EXPECT_EQ(n.ProgrammedBlocks(), devs);
            // The table blocks, byte for byte.
            for (u32 b = kT; b < kT + 8; ++b)
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                    bool plain = false;
                    const Bytes want = ExpectedTablePage(g, m, b, pg, &plain);
                    const uint8_t* got = n.Page(m.map.at(b), pg);
                    ASSERT_NE(got, nullptr);
                    EXPECT_EQ(n.Programs(m.map.at(b), pg), 1u);
                    EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0) << b << "/" << pg;
                }
            // Through the entries of table page 0: the first blocks of the
            // pairs from image block 64, and data groups 0 and 1 (pages 0, 2).
            const uint8_t* t0 = n.Page(m.map.at(kT), 0);
            const uint8_t* t2 = n.Page(m.map.at(kT), 2);
            ASSERT_TRUE(t0 != nullptr && t2 != nullptr);
            std::map<u32, u32> recovered;
            for (u32 k = 0; k < 24; ++k) recovered[64 + 2 * k] = ReadEntry(t0 + 12 + 4 * k);
            for (u32 k = 0; k < 8; ++k) {
                recovered[kD + 2 * k] = ReadEntry(t0 + 1208 + 4 * k);
                recovered[kD + 16 + 2 * k] = ReadEntry(t2 + 1208 + 4 * k);
            }
            for (const auto& [first, dev] : recovered)
                for (u32 half = 0; half < 2; ++half) {
                    const u32 b = first + half;
                    // Table blocks differ from the plain pattern, and group 1 has entries up to
                    // image block 142 while the image ends at 135.
                    if (b < kT + 8 || b >= img) continue;
                    for (u32 pg : {0u, 1u, 127u}) {
                        const uint8_t* got = n.Page(dev + half, pg);
                        ASSERT_NE(got, nullptr) << b;
                        const Bytes want = PatternPage(g, b, pg);
                        EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0) << "image block " << b;
                    }
                }
            // The free list of the idx 235 page (block T+7, page 2 x (235 - 3 x 64)).
            const uint8_t* fl = n.Page(m.map.at(kT + 7), 2 * (235 - 192));
            ASSERT_NE(fl, nullptr);
            EXPECT_EQ(ReadEntry(fl + 2256), m.freePairs);
            for (u32 k = 0; k < m.freePairs; ++k)
                EXPECT_EQ(ReadEntry(fl + 2260 + 4 * k), m.map.at(kN - kF + 2 * k) & 0xFFFFu);
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        // Gives the next width a fresh host. The extra TearDown and SetUp stay balanced with the
        // calls gtest makes around the test body.
        TearDown();
        SetUp();
    }
}

// The edge cases of the placement on the maps after power-up.
TEST_F(SkipPartitionTable, EdgeCases) {
    struct Case {
        const char* name;
        std::set<u32> bad;
        std::map<u32, u32> map;  // image block -> device block
        u32 freePairs, badPairBlocks, goodBlocks;
    };
    // Bad 65 and 66 sit in different pairs, so two bad blocks cost four and image block 64 moves
    // to 68. Bad 100 and 101 share a pair and cost two, leaving image block 98 in place.
    const Case cases[] = {
        {"NoBadBlocks", {}, {{0, 0}, {64, 64}, {3887, 3887}, {3888, 3888}, {4095, 4095}}, 104, 0, 4032},
        {"Bad65", {65}, {{64, 66}, {65, 67}, {66, 68}, {3885, 3887}}, 103, 2, 4030},
        {"Bad65And66", {65, 66}, {{64, 68}, {65, 69}, {66, 70}}, 102, 4, 4028},
        {"AlignedPair100", {100, 101}, {{98, 98}, {100, 102}}, 103, 2, 4030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image has just 80 blocks, yet the lookups reach 4095: the maps do not stop at the
        // image's end.
        SchemeRig r(host, Geo(80, 8));
        r.SetBadBlocks(1, c.bad);
        r.Init(0xB7);
        r.PowerUp();
        auto* s = dynamic_cast<BBMgr_Skip_Partition_Table*>(r.Scheme());
        ASSERT_NE(s, nullptr);
        for (const auto& [img, dev] : c.map) EXPECT_EQ(s->Maps().Lookup(1, img), dev) << img;
        EXPECT_EQ(s->FreePairCount(1), c.freePairs);
        EXPECT_EQ(s->BadPairBlocks(1), c.badPairBlocks);
        EXPECT_EQ(s->GoodBlockCount(1), c.goodBlocks);
        EXPECT_EQ(s->NumBlocksProgGet(), 80u);
        r.Teardown();
        TearDown();
        SetUp();
    }
}

TEST_F(SkipPartitionTable, RefusedConfigurations) {
    struct Case {
        const char* name;
        Geometry g;
        std::map<std::string, u32> settings;
        std::string text;
    };
    Geometry pages64 = Geo(136, 8);
    pages64.pagesPerBlk = 64;
    Geometry thinSpare = Geo(136, 8);
    // Eight sectors at 16 spare bytes need 128, so 127 is one short.
    thinSpare.spareWords = 127;
    const std::string kBad = "Invalid SPWT partition settings.";
    // Odd settings would split a pair. 236 groups from 322 end at 4098, past the 4096 blocks, and
    // a table of 3826 blocks from 64 ends at 3890, inside the free area that starts at 3888.
    const Case cases[] = {
        {"ThisBuild", rig::BuildGeometry(), {}, "Page Size is not supported"},
        {"ThinSpare", thinSpare, {}, "Page Size is not supported"},
        {"Pages64", pages64, {}, "Pages per block is not supported"},
        {"OddTableStart", Geo(136, 8), {{"SPWT:Table Partition Start Block", 65}}, kBad},
        {"OddFree", Geo(136, 8), {{"SPWT:Free Block Numer", 207}}, kBad},
        {"FreeAbove512", Geo(136, 8), {{"SPWT:Free Block Numer", 514}, {"SPWT:Table Partition Block Number", 100}},
         kBad},
        {"GroupsPastDevice", Geo(136, 8), {{"SPWT:Data Partition Start Block", 322}}, kBad},
        {"TableIntoFreeArea", Geo(136, 8), {{"SPWT:Table Partition Block Number", 3826}}, kBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [k, v] : c.settings) host.SetNumber(k, v);
        const sim::HostError e = InitError(c.g);
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
        // Without a fresh host, one case's settings would carry over into the next.
        TearDown();
        SetUp();
    }
}

// Data after the table partition that would leave the device: with two
// free blocks, two bad pairs push the last programmed block past the end.
TEST_F(SkipPartitionTable, DataPastTheDeviceFailsTheSocket) {
    SchemeRig r(host, Geo(kN, 8));
    host.SetNumber("SPWT:Free Block Numer", 2);
    host.SetNumber("SPWT:Table Partition Block Number", 100);
    // Each bad pair shifts the data by two. Image block 4093, the last one programmed, lands on
    // 4097 on DUT2 and on 4095 on DUT3, which still fits.
    r.SetBadBlocks(2, {70, 80});
    r.SetBadBlocks(3, {70});
    const size_t from = host.EventLog().size();
    r.Init(0xB7);
    r.PowerUp();
    auto* s = dynamic_cast<BBMgr_Skip_Partition_Table*>(r.Scheme());
    ASSERT_NE(s, nullptr);
    // The image fills the device, but the two free blocks at its end are not programmed.
    EXPECT_EQ(s->NumBlocksProgGet(), kN - 2);
    EXPECT_TRUE(host.DutFailed(2));
    EXPECT_FALSE(host.DutFailed(3));
    EXPECT_FALSE(host.DutFailed(0));
    EXPECT_LT(s->Maps().Lookup(3, kN - 3), kN);
    EXPECT_GE(s->Maps().Lookup(2, kN - 3), kN);
    const std::vector<std::string> log = Log(from);
    EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 1 on DUT2 \n"), log.end());
    r.Teardown();
}

}  // namespace
