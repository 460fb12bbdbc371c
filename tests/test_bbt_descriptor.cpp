// The bad-block-table descriptor: packed entries, placement, table pages
// built and read back, and the BCH-4 multi-partition scheme (0xF9) as its
// first user with the table pages it wrote before it took the descriptor.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BBMgr_MBBS_MPF_BCH4.h"
#include "BbTable.h"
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
    Geometry large8 = rig::Large8();
    large8.pagesPerBlk = 8;
    large8.blkBadMax = 40;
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

namespace {

// A Linux-MTD style table: two bits per block in the main area (00 factory
// bad, 01 worn, 10 reserved, 11 good), the pattern at spare byte 8 and the
// version at spare byte 12, the device order the image order, no ECC; kept
// on a socket's highest good blocks, with a mirror.
constexpr uint32_t kMain = 2048, kSpare = 64;
constexpr bbt::Descriptor kMtd{{"Bbt0", "1tbB"}, 4, kMain + 8, kMain + 12, 0, 2, 3, 0,
                               {bbt::Reading::kBad, bbt::Reading::kWorn, bbt::Reading::kReserved, bbt::Reading::kGood},
                               bbt::Direction::kDown, 2, {kMain, 0, 0, 0, false}, nullptr};
// A table of 16-bit entries (0xFFFF good, 0x0000 bad) from byte 16, one
// copy, searched upwards.
constexpr bbt::Descriptor kWide{{"BBT16", nullptr}, 5, 0, bbt::kNoVersion, 16, 16, 0xFFFF, 0x0000, {},
                                bbt::Direction::kUp, 1, {512, 16, 0, 4, true}, nullptr};

TEST(BbtDescriptor, PackedEntries) {
    Bytes page(kMain + kSpare);
    bbt::NewTable(kMtd, page.data(), static_cast<uint32_t>(page.size()), nullptr, 0);
    const uint8_t bad[12] = {0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1};
    bbt::MarkFlagged(kMtd, page.data(), bad, 12);
    // Block b in byte b / 4 at bits 2(b % 4): blocks 1, 5, 6 and 11 cleared.
    EXPECT_EQ(page[0], 0xF3);
    EXPECT_EQ(page[1], 0xC3);
    EXPECT_EQ(page[2], 0x3F);
    for (uint32_t b = 0; b < 12; ++b) EXPECT_EQ(bbt::IsBad(kMtd, page.data(), b), bad[b] != 0) << b;
    bbt::SetEntry(kMtd, page.data(), 2, 1);
    bbt::SetEntry(kMtd, page.data(), 3, 2);
    EXPECT_EQ(bbt::Read(kMtd, page.data(), 2), bbt::Reading::kWorn);
    EXPECT_EQ(bbt::Read(kMtd, page.data(), 3), bbt::Reading::kReserved);
    EXPECT_EQ(bbt::Read(kMtd, page.data(), 4), bbt::Reading::kGood);
    EXPECT_EQ(page[0], 0x93);
    EXPECT_EQ(bbt::EntryBytes(kMtd, 1024), 256u);

    Bytes wide(528, 0);
    bbt::NewTable(kWide, wide.data(), 528, bad, 12);
    EXPECT_EQ(wide[16 + 2], 0x00);
    EXPECT_EQ(wide[16 + 4], 0xFF);
    for (uint32_t b = 0; b < 12; ++b) EXPECT_EQ(bbt::IsBad(kWide, wide.data(), b), bad[b] != 0) << b;
    bbt::SetEntry(kWide, wide.data(), 0, 0x1234);
    EXPECT_EQ(wide[16], 0x34);
    EXPECT_EQ(wide[17], 0x12);
    EXPECT_EQ(bbt::Read(kWide, wide.data(), 0), bbt::Reading::kBad);
}

TEST(BbtDescriptor, PlacementOnGoodBlocks) {
    struct Case {
        const char* name;
        const bbt::Descriptor* d;
        uint32_t start, searched;
        std::set<uint32_t> bad;
        std::vector<uint32_t> want;
    } cases[] = {
        {"HighestGood", &kMtd, 1023, 4, {1023, 1021}, {1022, 1020}},
        {"OneGoodInReach", &kMtd, 1023, 4, {1023, 1022, 1021}, {1020}},
        {"NoneInReach", &kMtd, 1023, 4, {1020, 1021, 1022, 1023}, {}},
        {"StopsAtBlockZero", &kMtd, 2, 8, {1}, {2, 0}},
        {"UpwardsOneCopy", &kWide, 10, 4, {10, 11}, {12}},
        {"UpwardsStopsAtTheEnd", &kWide, 1022, 8, {1022, 1023}, {}},
    };
    for (const Case& c : cases) {
        uint32_t chosen[2] = {bbt::kNoBlock, bbt::kNoBlock};
        const uint32_t n = bbt::Place(
            *c.d, c.start, c.searched, 1024,
            [](const void* ctx, uint32_t b) { return static_cast<const std::set<uint32_t>*>(ctx)->count(b) != 0; },
            &c.bad, chosen);
        EXPECT_EQ(std::vector<uint32_t>(chosen, chosen + n), c.want) << c.name;
    }
    EXPECT_EQ(bbt::Candidate(kMtd, 5, 6, 1024), bbt::kNoBlock);
    EXPECT_EQ(bbt::Candidate(kWide, 5, 6, 1024), 11u);
}

// Four copies on a socket's highest good blocks: the first carries the
// table's pattern, the others the mirror's (or the table's, without one).
TEST(BbtDescriptor, SeveralCopies) {
    bbt::Descriptor d = kMtd;
    d.copies = 4;
    const std::set<uint32_t> bad = {1022};
    uint32_t chosen[4] = {};
    const uint32_t n = bbt::Place(
        d, 1023, 8, 1024,
        [](const void* ctx, uint32_t b) { return static_cast<const std::set<uint32_t>*>(ctx)->count(b) != 0; }, &bad,
        chosen);
    EXPECT_EQ(std::vector<uint32_t>(chosen, chosen + n), (std::vector<uint32_t>{1023, 1021, 1020, 1019}));
    Bytes logic(kMain + kSpare, 0xFF), dev(kMain + kSpare);
    for (uint32_t copy = 0; copy < 4; ++copy) {
        bbt::Finish(d, copy, logic.data(), dev.data(), kMain, kSpare, false);
        EXPECT_EQ(std::string(dev.begin() + kMain + 8, dev.begin() + kMain + 12), copy == 0 ? "Bbt0" : "1tbB");
    }
    d.patterns[1] = nullptr;
    bbt::Finish(d, 3, logic.data(), dev.data(), kMain, kSpare, false);
    EXPECT_EQ(std::string(dev.begin() + kMain + 8, dev.begin() + kMain + 12), "Bbt0");
}

// Built, written as the device holds it, read back as the host's words: the
// same logical page and its pattern, on both bus widths.
TEST(BbtDescriptor, PageBuiltAndReadBack) {
    for (bool x16 : {false, true}) {
        for (const bbt::Descriptor* d : {&kMtd, &kWide}) {
            const uint32_t main = d == &kMtd ? kMain : 512, spare = d == &kMtd ? kSpare : 16;
            Bytes logic(main + spare), dev(main + spare), back(main + spare), scratch(main + spare);
            const uint8_t bad[8] = {1, 0, 0, 1, 0, 0, 0, 1};
            bbt::NewTable(*d, logic.data(), main + spare, bad, 8);
            bbt::SetVersion(*d, logic.data(), 7);
            for (uint32_t copy = 0; copy < d->copies; ++copy) {
                bbt::Finish(*d, copy, logic.data(), dev.data(), main, spare, x16);
                const uint32_t nWords = x16 ? (main + spare) / 2 : main + spare;
                std::vector<uint16_t> words(nWords);
                for (uint32_t w = 0; w < nWords; ++w)
                    words[w] = x16 ? static_cast<uint16_t>(dev[2 * w] << 8 | dev[2 * w + 1]) : dev[w];
                ASSERT_TRUE(bbt::ReadBack(*d, words.data(), nWords, scratch.data(), back.data(), main, spare, x16));
                EXPECT_EQ(back, logic);
                EXPECT_EQ(std::string(back.begin() + d->patternAt, back.begin() + d->patternAt + d->patternBytes),
                          d->patterns[copy]);
                for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(bbt::IsBad(*d, back.data(), b), bad[b] != 0);
                if (d == &kMtd) {
                    EXPECT_EQ(bbt::Version(*d, back.data()), 7);
                    // Device order is the image order; the pattern in the spare area.
                    EXPECT_EQ(x16 ? dev[kMain + 9] : dev[kMain + 8], static_cast<uint8_t>(d->patterns[copy][0]));
                }
                words.assign(nWords, 0xFFFF);
                EXPECT_FALSE(bbt::ReadBack(*d, words.data(), nWords, scratch.data(), back.data(), main, spare, x16));
            }
        }
    }
}

}  // namespace
