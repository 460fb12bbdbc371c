// The skip scheme with a named partition head (0x10B): four sockets with
// different bad blocks on this build's 16-bit geometry and on an 8-bit
// 2048 + 64 one; each socket's head page parsed by a model of the target's
// format (magic, count, entries, names, quarter codes), every partition read
// back from its byte offset over the good blocks, every other page equal to
// the image page; the edge cases and the refused configurations.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Skip_Nimbrel.h"
#include "Bch.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

// Block numbers, with end inclusive and length the count of blocks that hold data: {4, 9, 4}
// covers six blocks, four with data and two of room for bad blocks.
struct Part {
    u32 start, end, length;
};

const char* const kNames[9] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "NimbrelFS"};

// Nine contiguous partitions over the first 60 blocks.
const std::vector<Part> kNine = {{0, 3, 2},   {4, 9, 4},   {10, 12, 2}, {13, 15, 1}, {16, 19, 2},
                                 {20, 23, 2}, {24, 29, 3}, {30, 35, 3}, {36, 59, 10}};

// The sum alone repeats, for instance block 11 page 0 and block 0 page 5 both start from 55, so
// bytes 0 and 1 hold the block and the page themselves. This tells pages apart while both numbers
// stay below 256.
Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 5 + page * 11 + i * 3);
    v[0] = static_cast<uint8_t>(blk);
    v[1] = static_cast<uint8_t>(page);
    return v;
}

// The b-th good block of a device (the plain skip).
u32 GoodBlock(u32 b, const std::set<u32>& bad) {
    // dev walks the device while k counts good blocks; the continue moves dev on without k. With
    // bad block 2, b = 2 gives 3. Nothing stops the walk at the end of the device.
    u32 dev = 0;
    for (u32 k = 0;; ++dev) {
        if (bad.count(dev) != 0) continue;
        if (k == b) return dev;
        ++k;
    }
}

// All three numbers are bytes. size covers the data, while span reaches to the start of the next
// partition and so includes spare and bad blocks.
struct HeadEntry {
    u32 offset, size, span;
    std::string name;
};

// The target's view of a head page: false when the format is broken.
bool ParseHead(const Geometry& g, const uint8_t* page, std::vector<HeadEntry>* out, std::string* why) {
    const u32 main = g.mainWords * g.WordBytes(), spare = g.spareWords * g.WordBytes();
    // The comma expression stores the reason and returns false. After a failure out may already
    // hold some entries, so the result has to be looked at first.
    if (hw::load_le32(page) != 0xB005F1ADu) return *why = "magic", false;
    if (hw::load_le32(page + 4) != 9) return *why = "count", false;
    for (u32 j = 0; j < 9; ++j) {
        // An entry is three little-endian words and a 16-byte name, 28 bytes together. Nine of
        // them behind the 8-byte header end at 8 + 252 = 260, where the zero tail begins.
        const uint8_t* e = page + 8 + 28 * j;
        HeadEntry h{hw::load_le32(e), hw::load_le32(e + 4), hw::load_le32(e + 8), {}};
        const char* n = reinterpret_cast<const char*>(e + 12);
        // A name that fills all 16 bytes has no terminator, so the length is capped instead of
        // searched for.
        h.name.assign(n, strnlen(n, 16));
        for (u32 k = static_cast<u32>(h.name.size()); k < 16; ++k)
            if (e[12 + k] != 0) return *why = "name padding", false;
        out->push_back(h);
    }
    for (u32 i = 260; i < 428; ++i)
        if (page[i] != 0) return *why = "tail of the head", false;
    for (u32 i = 428; i < main; ++i)
        if (page[i] != 0xFF) return *why = "main after the head", false;
    // The expected spare area starts as 0xFF, then gets two marker bytes and one code per quarter
    // of the main area. With 64 spare bytes the codes start at 3, 19, 35 and 51.
    Bytes spareWant(spare, 0xFF);
    spareWant[1] = 0x85;
    spareWant[2] = 0x19;
    for (u32 q = 0; q < 4; ++q) bch::EncodeM13T8Msb512(page + q * (main / 4), spareWant.data() + q * (spare / 4) + 3);
    if (std::memcmp(page + main, spareWant.data(), spare) != 0) return *why = "spare area", false;
    return true;
}

class Nimbrel : public BbmFixture {
protected:
    void Write(const std::vector<Part>& parts) {
        std::vector<rig::PartitionRow> rows;
        for (const Part& p : parts) rows.push_back({p.start, p.end, p.length});
        rig::WritePartitions(host, rig::kQmpOptionNames, rows, 16);
    }

    // Runs the layout on four sockets and checks every socket's device.
    // Returns each socket's parsed head.
    std::array<std::vector<HeadEntry>, 4> Run(const Geometry& g, const std::vector<Part>& parts,
                                              const std::array<std::set<u32>, 4>& bad) {
        std::array<std::vector<HeadEntry>, 4> heads;
        SchemeRig r(host, g);
        Write(parts);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        // Block 0 is in the set whatever the partitions say, because its first page carries the
        // head.
        std::set<u32> data{0};
        for (const Part& p : parts)
            for (u32 i = 0; i < p.length; ++i) data.insert(p.start + i);
        for (u32 b : data)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
        r.Init(0x10B);
        std::set<u32> range;
        for (u32 b = 0; b < g.devBlocks; ++b)
            if (host.SocketStateGet(1, b)) range.insert(b);
        // Every block past the last partition's data is left in the range
        // only up to the device's end rule of the 16-partition cut: none.
        EXPECT_EQ(range, data);
        r.PowerUp();
        r.Program();
        r.Verify();
        const u32 main = g.mainWords * g.WordBytes();
        const u32 blockBytes = g.pagesPerBlk * main;
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("DUT" + std::to_string(s));
            EXPECT_FALSE(host.DutFailed(s));
            const auto& n = r.Nand(s);
            // Comparing whole sets also catches a block that was programmed without belonging to
            // the layout.
            std::set<u32> devs;
            for (u32 b : data) devs.insert(GoodBlock(b, bad[s]));
            EXPECT_EQ(n.ProgrammedBlocks(), devs);
            const uint8_t* head = n.Page(GoodBlock(0, bad[s]), 0);
            EXPECT_NE(head, nullptr);
            // ASSERT macros need a function that returns void, and this one returns the heads, so
            // each fatal condition is an EXPECT followed by a jump.
            if (head == nullptr) continue;
            std::string why;
            const bool parsed = ParseHead(g, head, &heads[s], &why);
            EXPECT_TRUE(parsed) << why;
            // A head that failed to parse may have fewer than nine entries, and the loop below
            // indexes all nine.
            if (!parsed) continue;
            // Each partition from its byte offset over the good blocks.
            for (u32 j = 0; j < 9; ++j) {
                const HeadEntry& e = heads[s][j];
                EXPECT_EQ(e.name, kNames[j]);
                EXPECT_EQ(e.size, parts[j].length * blockBytes);
                EXPECT_EQ(e.offset % blockBytes, 0u);
                EXPECT_EQ(e.span % blockBytes, 0u);
                if (j > 0) EXPECT_EQ(e.offset, heads[s][j - 1].offset + heads[s][j - 1].span);
                // The offset may itself name a bad block, so the walk starts there and steps over
                // bad ones. With 5 and 6 bad, partition 1 starts at 4 with a span of 8 blocks, and
                // its data lies on 4, 7, 8 and 9, below the limit of 12.
                u32 dev = e.offset / blockBytes;
                for (u32 i = 0; i < parts[j].length; ++i, ++dev) {
                    while (bad[s].count(dev) != 0) ++dev;
                    EXPECT_LT(dev, e.offset / blockBytes + e.span / blockBytes) << "partition " << j;
                    const u32 img = parts[j].start + i;
                    for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                        const uint8_t* got = n.Page(dev, pg);
                        EXPECT_NE(got, nullptr);
                        if (got == nullptr) break;
                        EXPECT_EQ(n.Programs(dev, pg), 1u);
                        // The head takes the place of this image page and was checked by
                        // ParseHead.
                        if (img == 0 && pg == 0) continue;
                        const Bytes want = PatternPage(g, img, pg);
                        EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0) << img << "/" << pg;
                    }
                }
            }
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        return heads;
    }

    sim::HostError InitError(const Geometry& g) {
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", 0x10B);
        return Catch([&] {
            BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
            // The inner Catch holds the error back so that DeleteObj runs even when Initialize is
            // refused; the error is then thrown again for the outer Catch to return. The outer one
            // also covers an error from Construct.
            const sim::HostError inner = Catch([&] { s->Initialize(); });
            s->DeleteObj();
            if (inner.code != 0) throw inner;
        });
    }
};

TEST_F(Nimbrel, HeadsOnEveryGeometry) {
    struct Case {
        const char* name;
        Geometry g;
        std::array<std::set<u32>, 4> bad;
    };
    const Case cases[] = {
        {"Build16", rig::BuildGeometry(), {{{}, {2}, {5, 6, 40}, {70, 4000}}}},
        {"Large8", rig::Large8(), {{{11}, {}, {1, 2, 3}, {36, 59}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heads = Run(c.g, kNine, c.bad);
        // Model of the numbers: T(start) of the first, T(end) of each.
        const u32 bb = c.g.pagesPerBlk * c.g.mainWords * c.g.WordBytes();
        for (int s = 0; s < 4; ++s) {
            // Run has already reported a socket without a full head; this only avoids indexing
            // past its entries.
            if (heads[s].size() != 9) continue;
            EXPECT_EQ(heads[s][0].offset, GoodBlock(kNine[0].start, c.bad[s]) * bb);
            for (u32 j = 0; j < 9; ++j)
                EXPECT_EQ(heads[s][j].offset + heads[s][j].span, (GoodBlock(kNine[j].end, c.bad[s]) + 1) * bb)
                    << s << " " << j;
        }
        // The fixture is renewed after each case, which leaves it set up for the TearDown that
        // gtest runs at the end.
        TearDown();
        SetUp();
    }
}

// The edge cases: 128 KiB blocks, partitions 0..3 and 4..9; one socket's
// bad block inside partition 1 grows its span and moves the rest.
TEST_F(Nimbrel, EdgeCases) {
    std::vector<Part> parts = kNine;
    parts[0] = {0, 3, 2};
    parts[1] = {4, 9, 4};
    const auto heads = Run(rig::BuildGeometry(), parts, {{{}, {2}, {}, {}}});
    ASSERT_EQ(heads[0].size(), 9u);
    ASSERT_EQ(heads[1].size(), 9u);
    EXPECT_EQ(heads[0][0].offset, 0u);
    EXPECT_EQ(heads[0][0].span, 0x80000u);
    EXPECT_EQ(heads[0][1].offset, 0x80000u);
    // Bad block 2 moves the fourth good block from 3 to 4, so the first span is five blocks of
    // 0x20000 instead of four.
    EXPECT_EQ(heads[1][0].span, 0x80000u + 0x20000u);
    for (u32 j = 1; j < 9; ++j) EXPECT_EQ(heads[1][j].offset, heads[0][j].offset + 0x20000u) << j;
    for (int s = 2; s < 4; ++s)
        for (u32 j = 0; j < 9; ++j) {
            EXPECT_EQ(heads[s][j].offset, heads[0][j].offset);
            EXPECT_EQ(heads[s][j].span, heads[0][j].span);
        }
}

TEST_F(Nimbrel, RefusedConfigurations) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<Part> parts;
        bool dropNinth;
        u32 code;
        std::string text;
    };
    std::vector<Part> gap = kNine;
    // The partition before ends at 3, so block 4 belongs to none.
    gap[1] = {5, 9, 4};  // two blocks after partition 1's end
    std::vector<Part> unused5 = kNine;
    unused5[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    const Case cases[] = {
        {"NotContiguous", rig::BuildGeometry(), gap, false, 40, ""},
        {"EightPartitions", rig::BuildGeometry(), kNine, true, 553, "Missing parameter: QMP Partition 9 Start"},
        {"Partition5Unused", rig::BuildGeometry(), unused5, false, 553, "Partition Start Address is invalid value."},
        {"Page4096", rig::Page4096x8(), kNine, false, 553, "Page Size is not supported"},
        {"Page512", rig::Small8(), kNine, false, 553, "Page Size is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dropNinth) {
            // Both the rows and the count passed on are cut to eight, so the ninth start is what
            // gets reported missing.
            std::vector<Part> eight(kNine.begin(), kNine.begin() + 8);
            std::vector<rig::PartitionRow> rows;
            for (const Part& p : eight) rows.push_back({p.start, p.end, p.length});
            rig::WritePartitions(host, rig::kQmpOptionNames, rows, 8);
        } else {
            Write(c.parts);
        }
        const size_t from = host.EventLog().size();
        const sim::HostError e = InitError(c.g);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, c.text);
        // Error 40 comes with an empty text here, so the reason is taken from the last two log
        // lines. Its partition numbers count from 0.
        if (c.code == 40) {
            const std::vector<std::string> log = Log(from);
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[log.size() - 2], "BBMgr_Skip_Nimbrel::Initialize===> Partition table check failed!");
            EXPECT_EQ(log.back(), "Partition 1 start 5 not contiguous with Parition 0 end 3\n");
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
