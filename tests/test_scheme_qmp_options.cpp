// The partition schemes on the QMP options that add one thing each to the
// 16-partition placement: 0x99 (erased pages left out while programming),
// 0xD9 (descriptor sized by the page), 0x103 (on-chip ECC from partition 2
// on). Placement through the rig with four sockets and different bad
// blocks on this build's 16-bit geometry and an 8-bit 2048 + 64 one (0xD9
// also 512 + 16 and 4096 + 224), against a model of the partitions; the
// descriptors, the ECC answer, the page rule and the refused page sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_QmpOptionSchemes.h"
#include "Hamming.h"
#include "SchemeRig.h"
#include "SpecialBBMarkBuild.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

constexpr u32 kNone = 0xFFFFFFFFu;

struct Part {
    u32 start, end, length;
};

// Data block i of a partition on the i-th good block of its span.
std::map<u32, u32> Placement(const std::vector<Part>& parts, const std::set<u32>& bad) {
    std::map<u32, u32> m;
    for (const Part& p : parts) {
        u32 dev = p.start;
        for (u32 i = 0; i < p.length; ++i, ++dev) {
            while (bad.count(dev) != 0) ++dev;
            m[p.start + i] = dev;
        }
    }
    return m;
}

Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 11 + page * 3 + i * 7);
    v[0] = static_cast<uint8_t>(blk);
    v[1] = static_cast<uint8_t>(page);
    return v;
}

class QmpOptionSchemes : public BbmFixture {
protected:
    void Write(const std::vector<Part>& parts) {
        std::vector<rig::PartitionRow> rows;
        for (const Part& p : parts) rows.push_back({p.start, p.end, p.length});
        rig::WritePartitions(host, rig::kQmpOptionNames, rows, 16);
    }
    sim::HostError InitError(u32 scheme, const Geometry& g) {
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", scheme);
        return Catch([&] {
            BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
            const sim::HostError inner = Catch([&] { s->Initialize(); });
            s->DeleteObj();
            if (inner.code != 0) throw inner;
        });
    }
};

// Every scheme places the partitions' data on the good blocks of their
// spans, socket by socket, and writes nothing else; the descriptor has the
// scheme's entry count.
TEST_F(QmpOptionSchemes, PlacementAndDescriptors) {
    struct Case {
        const char* name;
        u32 scheme;
        Geometry g;
        u32 entries;
    };
    const Geometry b16 = rig::BuildGeometry(), l8 = rig::Large8(), s8 = rig::Small8(), p4k = rig::Page4096x8();
    const Case cases[] = {
        {"Mlc16", 0x99, b16, 64},        {"MlcLarge8", 0x99, l8, 64},     {"MlcPage4096", 0x99, p4k, 64},
        {"Omap16", 0xD9, b16, 64},       {"OmapLarge8", 0xD9, l8, 64},    {"OmapSmall8", 0xD9, s8, 16},
        {"OmapPage4096", 0xD9, p4k, 224}, {"Mixed16", 0x103, b16, 128},   {"MixedLarge8", 0x103, l8, 64},
        {"BootLoader16", 0x105, b16, 128}, {"BootLoaderLarge8", 0x105, l8, 64},
    };
    const std::vector<Part> parts = {{1, 10, 6}, {12, 40, 20}, {100, 120, 3}};
    const std::array<std::set<u32>, 4> bad = {{{}, {2, 13}, {5, 6, 7, 30}, {101, 102, 500}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeRig r(host, c.g);
        Write(parts);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        std::set<u32> data;
        for (const Part& p : parts)
            for (u32 i = 0; i < p.length; ++i) data.insert(p.start + i);
        for (u32 b : data)
            for (u32 pg = 0; pg < c.g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(c.g, b, pg));
        r.Init(c.scheme);
        std::set<u32> range;
        for (u32 b = 0; b < c.g.devBlocks; ++b)
            if (host.SocketStateGet(1, b)) range.insert(b);
        EXPECT_EQ(range, data);
        ASSERT_TRUE(r.Scheme()->HasSpecialBBmark());
        const uint16_t* d = r.Scheme()->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(host.BufferSize(d), 2 * c.entries);
        EXPECT_EQ(d[c.entries - 1], SBBM_END);
        r.PowerUp();
        r.Program();
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("DUT" + std::to_string(s));
            EXPECT_FALSE(host.DutFailed(s));
            std::set<u32> devs;
            for (const auto& [img, dev] : Placement(parts, bad[s])) {
                devs.insert(dev);
                for (u32 pg = 0; pg < c.g.pagesPerBlk; ++pg) {
                    const uint8_t* got = r.Nand(s).Page(dev, pg);
                    EXPECT_NE(got, nullptr);
                    if (got == nullptr) break;
                    const Bytes want = PatternPage(c.g, img, pg);
                    EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0) << img << "/" << pg;
                    EXPECT_EQ(r.Nand(s).Programs(dev, pg), 1u);
                }
            }
            EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), devs);
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        TearDown();
        SetUp();
    }
}

// Seeded random bad blocks on every socket: each scheme keeps the data on
// the good blocks of their spans (a socket short of blocks fails alone),
// never programs a page twice, never writes a bad block, and verify passes.
TEST_F(QmpOptionSchemes, RandomBadBlocksKeepThePlacement) {
    const std::vector<Part> parts = {{1, 10, 6}, {12, 40, 20}, {100, 120, 3}};
    uint32_t x = 49;
    auto next = [&] { return (x = x * 1103515245u + 12345u) >> 16; };
    for (u32 scheme : {0x99u, 0xD9u, 0x103u, 0x105u})
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("scheme 0x" + std::to_string(scheme) + " round " + std::to_string(round));
            const Geometry g = rig::Large8();
            std::array<std::set<u32>, 4> bad;
            for (auto& b : bad)
                for (u32 k = next() % 6; k > 0; --k) b.insert(1 + next() % 125);
            SchemeRig r(host, g);
            Write(parts);
            for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
            for (const Part& p : parts)
                for (u32 i = 0; i < p.length; ++i)
                    for (u32 pg = 0; pg < g.pagesPerBlk; ++pg)
                        host.Image().SetPage(p.start + i, pg, PatternPage(g, p.start + i, pg));
            r.Init(scheme);
            r.PowerUp();
            r.Program();
            r.Verify();
            EXPECT_EQ(r.VerifyMismatches(), 0u);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("DUT" + std::to_string(s));
                bool shorts = false;
                for (const Part& p : parts) {
                    u32 in = 0;
                    for (u32 b = p.start; b <= p.end; ++b) in += static_cast<u32>(bad[s].count(b));
                    shorts = shorts || in > p.end - p.start + 1 - p.length;
                }
                EXPECT_EQ(host.DutFailed(s), shorts);
                if (shorts) continue;
                std::set<u32> devs;
                for (const auto& [img, dev] : Placement(parts, bad[s])) {
                    devs.insert(dev);
                    for (u32 pg = 0; pg < g.pagesPerBlk; pg += 7) {
                        const uint8_t* got = r.Nand(s).Page(dev, pg);
                        ASSERT_NE(got, nullptr);
                        const Bytes want = PatternPage(g, img, pg);
                        EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0) << img << "/" << pg;
                    }
                }
                EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), devs);
            }
            r.Teardown();
            for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
            TearDown();
            SetUp();
        }
}

// 0xD9 on a 2048-byte 8-bit page without the descriptor options: entry 0
// = 3, entries 1 .. 62 = 0, entry 63 = the end code.
TEST_F(QmpOptionSchemes, OmapDescriptorOfTheLargePage) {
    Write({{1, 10, 5}});
    auto* s = Make<BBMgr_Skip_MPF_OMAP>(rig::Large8());
    s->Initialize();
    const uint16_t* d = s->GetSpecialBBmark();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 3);
    for (u32 i = 1; i < 63; ++i) EXPECT_EQ(d[i], 0) << i;
    EXPECT_EQ(d[63], SBBM_END);
    s->DeleteObj();
}

TEST_F(QmpOptionSchemes, MixedEccFromPartitionTwo) {
    Write({{0, 7, 8}, {8, 20, 10}});
    auto* s = Make<BBMgr_Skip_MixedECC>(rig::Large8());
    s->Initialize();
    for (int b : {0, 1, 7}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 0) << b;
    for (int b : {8, 9, 1023}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 15) << b;
    s->DeleteObj();
    // Partition 2 unused: no block takes the on-chip ECC.
    Write({{0, 7, 8}});
    s = Make<BBMgr_Skip_MixedECC>(rig::Large8());
    s->Initialize();
    for (int b : {0, 8, 1023}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 0) << b;
    s->DeleteObj();
}

// 0x99: under operation 3 a page that reads 0xFF throughout goes to no
// socket (with the debug line); a page erased only in its first half, and
// any page under another operation, is image data.
TEST_F(QmpOptionSchemes, MlcLeavesErasedPagesOutWhileProgramming) {
    const Geometry g = rig::BuildGeometry();
    SchemeRig r(host, g);
    Write({{1, 10, 5}});
    Bytes erased(g.PageBytes(), 0xFF);
    Bytes firstHalf(g.PageBytes(), 0xFF);
    firstHalf[g.PageBytes() - 1] = 0x12;
    host.Image().SetPage(1, 0, erased);
    host.Image().SetPage(1, 1, firstHalf);
    host.Image().SetPage(1, 2, PatternPage(g, 1, 2));
    r.SetBadBlocks(2, {3});
    r.Init(0x99);
    r.PowerUp();
    BadBlockMgr* s = r.Scheme();
    struct Case {
        u32 op, page;
        bool leftOut;
    };
    const Case cases[] = {{3, 0, true}, {10, 0, false}, {3, 1, false}, {3, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("op " + std::to_string(c.op) + " page " + std::to_string(c.page));
        host.SetCurrentOperation(c.op);
        ImagePageInfo info = host.MakeWindow(0, 4);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        BadBlockMgr::uchar* ptrs[4] = {};
        const std::string before = Console();
        s->PageDataGet(1, c.page, mode, ptrs, info);
        host.ReleaseWindow(info);
        const std::string added = Console().substr(before.size());
        if (c.leftOut) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(ptrs[k], nullptr);
            EXPECT_NE(added.find("Page Skip on Blk = 1, Page = 0\n"), std::string::npos) << added;
        } else {
            EXPECT_NE(ptrs[0], nullptr);
            EXPECT_EQ(added.find("Page Skip"), std::string::npos);
        }
    }
    host.SetCurrentOperation(10);
    r.Teardown();
}

// Through the rig under operation 3: the erased page stays erased, the page
// erased only in its first half (1088 of 2176 bytes here) is programmed,
// and verify under 10 passes.
TEST_F(QmpOptionSchemes, MlcProgramsAllButErasedPages) {
    const Geometry g = rig::BuildGeometry();
    SchemeRig r(host, g);
    Write({{1, 10, 5}});
    for (u32 b = 1; b < 6; ++b)
        for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    Bytes firstHalf(g.PageBytes(), 0xFF);
    firstHalf[g.PageBytes() / 2 + 5] = 0x21;
    host.Image().SetPage(2, 7, Bytes(g.PageBytes(), 0xFF));
    host.Image().SetPage(2, 8, firstHalf);
    r.SetBadBlocks(1, {2});
    r.Init(0x99);
    r.PowerUp();
    host.SetCurrentOperation(3);
    r.Program();
    host.SetCurrentOperation(10);
    r.Verify();
    EXPECT_EQ(r.VerifyMismatches(), 0u);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("DUT" + std::to_string(s));
        const u32 dev = s == 1 ? 3 : 2;  // image block 2
        EXPECT_EQ(r.Nand(s).Programs(dev, 7), 0u);
        EXPECT_EQ(r.Nand(s).Programs(dev, 8), 1u);
        const uint8_t* p = r.Nand(s).Page(dev, 8);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Bytes(p, p + g.PageBytes()), firstHalf);
        EXPECT_EQ(r.Nand(s).Programs(dev, 9), 1u);
    }
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

TEST_F(QmpOptionSchemes, RefusedPageSizes) {
    Geometry p8k = rig::Page4096x8();
    p8k.mainWords = 8192;
    p8k.spareWords = 448;
    Geometry p1k = rig::Small8();
    p1k.mainWords = 1024;
    p1k.spareWords = 32;
    Write({{1, 10, 5}});
    for (const Geometry& g : {p8k, p1k})
        for (u32 scheme : {0xD9u, 0x103u, 0x105u}) {
            const sim::HostError e = InitError(scheme, g);
            EXPECT_EQ(e.code, 553u) << scheme;
            EXPECT_EQ(e.text, "Page Size is not supported") << scheme;
        }
    EXPECT_EQ(InitError(0x99, p8k).code, 0u);
    // The boot page's eight pieces need a 2048-byte main area.
    const sim::HostError e = InitError(0x105, rig::Small8());
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Page Size is not supported");
}

// The SmartMedia code as the target computes it: a table of column
// parities (bits 0 .. 5) and byte parity (bit 6), the line parities lp and
// lpc of the bytes of odd parity, then the bit pairs of both, inverted.
void SmartMediaModel(const uint8_t* d, uint8_t out[3]) {
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
        auto par = [&](int mask) { return __builtin_popcount(v & mask) & 1; };
        table[v] = static_cast<uint8_t>(par(0x55) | par(0xAA) << 1 | par(0x33) << 2 | par(0xCC) << 3 |
                                        par(0x0F) << 4 | par(0xF0) << 5 | par(0xFF) << 6);
    }
    uint8_t col = 0, lp = 0, lpc = 0;
    for (int i = 0; i < 256; ++i) {
        col ^= table[d[i]] & 0x3F;
        if (table[d[i]] & 0x40) {
            lp ^= static_cast<uint8_t>(i);
            lpc ^= static_cast<uint8_t>(~i);
        }
    }
    uint8_t a = 0, b = 0;
    for (int k = 3; k >= 0; --k) a = static_cast<uint8_t>(a << 2 | ((lp >> k) & 1) << 1 | ((lpc >> k) & 1));
    for (int k = 7; k >= 4; --k) b = static_cast<uint8_t>(b << 2 | ((lp >> k) & 1) << 1 | ((lpc >> k) & 1));
    out[0] = static_cast<uint8_t>(~a);
    out[1] = static_cast<uint8_t>(~b);
    out[2] = static_cast<uint8_t>(~col << 2 | 3);
}

TEST(SmartMediaEcc, AgainstTheTargetsComputation) {
    uint8_t table0[3];
    const Bytes ff(256, 0xFF), zero(256, 0);
    hamming::SmartMediaEcc21(ff.data(), table0);
    EXPECT_EQ(Bytes(table0, table0 + 3), Bytes(3, 0xFF));
    hamming::SmartMediaEcc21(zero.data(), table0);
    EXPECT_EQ(Bytes(table0, table0 + 3), Bytes(3, 0xFF));
    uint32_t x = 105;
    for (int round = 0; round < 50; ++round) {
        Bytes d(256);
        for (auto& v : d) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
        if (round < 8) std::fill(d.begin(), d.end(), 0), d[static_cast<size_t>(round * 31)] = static_cast<uint8_t>(1u << round);
        uint8_t got[3], want[3];
        hamming::SmartMediaEcc21(d.data(), got);
        SmartMediaModel(d.data(), want);
        EXPECT_EQ(Bytes(got, got + 3), Bytes(want, want + 3)) << round;
        // One flipped bit: each line-parity pair and each column-parity pair
        // changes in exactly one bit, which spells the byte and bit flipped.
        const u32 at = x % 256, bit = (x >> 8) % 8;
        d[at] ^= static_cast<uint8_t>(1u << bit);
        uint8_t flipped[3];
        hamming::SmartMediaEcc21(d.data(), flipped);
        const u32 lines = static_cast<u32>(got[1] ^ flipped[1]) << 8 | static_cast<u32>(got[0] ^ flipped[0]);
        u32 byte = 0, col = 0;
        for (u32 k = 0; k < 8; ++k) {
            const u32 pair = (lines >> (2 * k)) & 3u;
            EXPECT_TRUE(pair == 1 || pair == 2) << round;
            byte |= (pair == 2 ? 1u : 0u) << k;
        }
        const u32 cols = static_cast<u32>(got[2] ^ flipped[2]) >> 2;
        for (u32 m = 0; m < 3; ++m) {
            const u32 pair = (cols >> (2 * m)) & 3u;
            EXPECT_TRUE(pair == 1 || pair == 2) << round;
            col |= (pair == 2 ? 1u : 0u) << m;
        }
        EXPECT_EQ(byte, at) << round;
        EXPECT_EQ(col, bit) << round;
    }
}

// 0x105's boot page: the image page with the socket's boot table at 8 and
// the eight SmartMedia codes in the spare area; the rest of the block and
// every other block image data.
TEST_F(QmpOptionSchemes, BootPagePerSocket) {
    for (const Geometry& g : {rig::BuildGeometry(), rig::Large8()}) {
        SCOPED_TRACE(g.width == 16 ? "x16" : "x8");
        const std::vector<Part> parts = {{0, 300, 40}};
        const std::array<std::set<u32>, 4> bad = {{{}, {3}, {1, 2, 20}, {33, 256}}};
        SchemeRig r(host, g);
        Write(parts);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        for (u32 b = 0; b < 40; ++b)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
        r.Init(0x105);
        r.PowerUp();
        r.Program();
        r.Verify();
        const u32 main = g.mainWords * g.WordBytes();
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("DUT" + std::to_string(s));
            EXPECT_FALSE(host.DutFailed(s));
            const auto place = Placement(parts, bad[s]);
            Bytes want = PatternPage(g, 0, 0);
            std::fill(want.begin() + main, want.end(), 0xFF);
            for (u32 i = 0; i < 32; ++i) want[8 + i] = static_cast<uint8_t>(place.at(i + 1));
            for (u32 j = 0; j < 8; ++j) SmartMediaModel(&want[256 * j], &want[main + 4 * j]);
            const uint8_t* got = r.Nand(s).Page(place.at(0), 0);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(Bytes(got, got + want.size()), want);
            if (s == 1) {
                EXPECT_EQ(got[8 + 2], 4);  // image block 3 on device block 4
            }
            for (const auto& [img, dev] : place)
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                    if (img == 0 && pg == 0) continue;
                    const uint8_t* p = r.Nand(s).Page(dev, pg);
                    ASSERT_NE(p, nullptr);
                    const Bytes w = PatternPage(g, img, pg);
                    EXPECT_EQ(std::memcmp(p, w.data(), w.size()), 0) << img << "/" << pg;
                    EXPECT_EQ(r.Nand(s).Programs(dev, pg), 1u);
                }
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        TearDown();
        SetUp();
    }
}

// What a boot loader finds on one socket: the boot page's eight pieces
// checked against their SmartMedia codes, then image blocks 1 .. 32 at the
// device blocks the boot table names by their low 8 bits (each the first
// block at or after the previous one with those bits, the data ascending).
struct BootRead {
    bool codesMatch = true;
    std::vector<u32> blocks;  // device blocks of image blocks 1 .. 32
};
BootRead ReadBootPage(const Geometry& g, const uint8_t* page) {
    BootRead r;
    const u32 main = g.mainWords * g.WordBytes();
    for (u32 j = 0; j < 8; ++j) {
        uint8_t code[3];
        SmartMediaModel(page + 256 * j, code);
        if (std::memcmp(code, page + main + 4 * j, 3) != 0 || page[main + 4 * j + 3] != 0xFF) r.codesMatch = false;
    }
    u32 at = 1;
    for (u32 i = 0; i < 32; ++i) {
        const uint8_t low = page[8 + i];
        while ((at & 0xFF) != low) ++at;
        r.blocks.push_back(at);
        ++at;
    }
    return r;
}

// Device blocks of 256 and more are kept as their low 8 bits: on DUT3 bad
// blocks 2 .. 240 put image blocks 2 .. 32 on device blocks 241 .. 271, so
// the boot table holds 241 .. 255, then 0 .. 15; the boot loader still
// finds every block.
TEST_F(QmpOptionSchemes, BootTableKeepsTheLowEightBits) {
    Geometry g = rig::Large8();
    g.blkBadMax = 300;
    const std::vector<Part> parts = {{0, 600, 40}};
    std::set<u32> many;
    for (u32 b = 2; b <= 240; ++b) many.insert(b);
    const std::array<std::set<u32>, 4> bad = {{{}, {3}, {1, 2, 20}, many}};
    SchemeRig r(host, g);
    Write(parts);
    for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
    for (u32 b = 0; b < 40; ++b)
        for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    r.Init(0x105);
    r.PowerUp();
    r.Program();
    r.Verify();
    const auto* scheme = static_cast<const BBMgr_Skip_ECC_BL*>(r.Scheme());
    EXPECT_EQ(scheme->BootTable(3)[15], 0xFF);  // image block 16 on device block 255
    EXPECT_EQ(scheme->BootTable(3)[16], 0x00);  // image block 17 on device block 256
    EXPECT_EQ(scheme->BootTable(3)[31], 0x0F);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("DUT" + std::to_string(s));
        EXPECT_FALSE(host.DutFailed(s));
        const uint8_t* boot = r.Nand(s).Page(0, 0);
        ASSERT_NE(boot, nullptr);
        const BootRead read = ReadBootPage(g, boot);
        EXPECT_TRUE(read.codesMatch);
        const auto place = Placement(parts, bad[s]);
        for (u32 i = 0; i < 32; ++i) {
            EXPECT_EQ(read.blocks[i], place.at(i + 1)) << "image block " << i + 1;
            for (u32 pg = 0; pg < g.pagesPerBlk; pg += 21) {
                const uint8_t* p = r.Nand(s).Page(read.blocks[i], pg);
                ASSERT_NE(p, nullptr);
                const Bytes w = PatternPage(g, i + 1, pg);
                EXPECT_EQ(std::memcmp(p, w.data(), w.size()), 0) << i + 1 << "/" << pg;
            }
        }
    }
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

}  // namespace
