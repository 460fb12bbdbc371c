// "Caddeny NAND" (0xAE) through the scheme rig: four sockets with different
// bad blocks (a bad user block and a bad pool block, a bad top block, pool
// and table blocks listed) on the 16-bit build device and an 8-bit
// 2048 + 64-byte device. Every page of each socket's five table blocks is
// checked byte for byte against pages built here from the format (BBT bits,
// BBM words, the Hamming code bit by bit, the markers), and a target-side
// decoder finds the table blocks by their markers from the device top,
// checks their codes and recovers every image block through the BBM. Then
// the bad-block-mark descriptor, the layout figures, and the faults as
// negative cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "SchemeList.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bytes = std::vector<uint8_t>;
using Bad4 = std::array<std::set<uint32_t>, 4>;

constexpr uint32_t kCaddeny = 0xAE;
constexpr const char* kMarkers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

// ---- The format, written out ------------------------------------------------------

struct Layout {
    Geometry g;
    uint32_t M() const { return g.mainWords * g.WordBytes(); }
    uint32_t Spare() const { return g.spareWords * g.WordBytes(); }
    uint32_t U() const { return g.imgBlocks - g.blkBadMax; }
    uint32_t P0() const { return g.devBlocks - g.blkBadMax - 5; }
    uint32_t BbtPages() const { return (g.devBlocks + 4 * M() - 1) / (4 * M()); }
    uint32_t BbmPages() const {
        uint32_t n = 2 * g.devBlocks / M();
        return n < 1024 && g.mainWords > 512 ? n + 1 : n;
    }
    bool X16() const { return g.width == 16; }
};

// Replacements of one socket: list index k (ascending) below P0 takes the
// (k + 1)-th unlisted block from P0 up.
std::map<uint32_t, uint32_t> Replacements(const Layout& l, const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> r;
    uint32_t k = 0;
    for (uint32_t x : bad) {
        if (x < l.P0()) {
            uint32_t good = 0;
            for (uint32_t b = l.P0(); b < l.g.devBlocks; ++b)
                if (bad.count(b) == 0 && good++ == k) {
                    r[x] = b;
                    break;
                }
        }
        ++k;
    }
    return r;
}

// The five highest unlisted blocks, from the top.
std::vector<uint32_t> TopGood(const Layout& l, const std::set<uint32_t>& bad) {
    std::vector<uint32_t> v;
    for (uint32_t b = l.g.devBlocks; b-- > 0 && v.size() < 5;)
        if (bad.count(b) == 0) v.push_back(b);
    return v;
}

// ECC_Hamming_3BYTE of 512 bytes of a page buffer, bit by bit: the bit b of
// byte j has the index 8j + b (8-bit bus) or 8(j ^ 1) + b (16-bit bus).
Bytes RefEcc(const uint8_t* d, bool x16) {
    uint32_t p = 0, q = 0;
    for (uint32_t j = 0; j < 512; ++j)
        for (uint32_t b = 0; b < 8; ++b) {
            if (((d[j] >> b) & 1u) == 0) continue;
            const uint32_t n = 8 * (x16 ? j ^ 1u : j) + b;
            for (uint32_t k = 0; k < 12; ++k) ((n >> k) & 1u ? p : q) ^= 1u << k;
        }
    return {static_cast<uint8_t>(q), static_cast<uint8_t>(p),
            static_cast<uint8_t>(((p >> 8) & 0xF) << 4 | ((q >> 8) & 0xF))};
}

// The stored code bytes of a page buffer, chunk by chunk, in e0 e1 e2 order.
std::vector<Bytes> StoredEcc(const Layout& l, const uint8_t* page) {
    std::vector<Bytes> v;
    const uint8_t* sp = page + l.M();
    for (uint32_t k = 0; k < l.M() / 512; ++k) {
        if (!l.X16()) {
            v.push_back({sp[40 + 3 * k], sp[41 + 3 * k], sp[42 + 3 * k]});
            continue;
        }
        // Chunks 2m and 2m + 1 stored from 40 + 6m as e1 e0 e3 e2 e5 e4.
        const uint8_t* e = sp + 40 + 6 * (k / 2);
        if (k % 2 == 0)
            v.push_back({e[1], e[0], e[3]});
        else
            v.push_back({e[2], e[5], e[4]});
    }
    return v;
}

// One table page as the bus holds it, from the format. marker: 0..4 for
// page 0 of table block U - 5 + marker.
Bytes ExpectedTablePage(const Layout& l, bool bbm, uint32_t page, const std::set<uint32_t>& bad,
                        const std::map<uint32_t, uint32_t>& repl, int marker) {
    const uint32_t M = l.M();
    Bytes p(l.g.PageBytes(), 0xFF);
    if (page < (bbm ? l.BbmPages() : l.BbtPages())) {
        if (!bbm) {
            for (uint32_t x : bad) {
                if (x / (4 * M) != page) continue;
                if (!l.X16()) {
                    p[(x / 4) % M] &= static_cast<uint8_t>(~(3u << (2 * (x % 4))));
                } else {
                    const uint32_t w = ((x / 4) % M) / 2;
                    uint16_t v = static_cast<uint16_t>(p[2 * w] << 8 | p[2 * w + 1]);
                    v = static_cast<uint16_t>(v & ~(3u << (2 * (x % 8))));
                    p[2 * w] = static_cast<uint8_t>(v >> 8);
                    p[2 * w + 1] = static_cast<uint8_t>(v);
                }
            }
        } else {
            for (auto [x, r] : repl) {
                if (x / (M / 2) != page) continue;
                const uint32_t at = (2 * x) % M;
                const uint16_t v = static_cast<uint16_t>(r - l.P0());
                // 8-bit: low byte first; 16-bit: one bus word (high byte first in the buffer).
                p[at] = static_cast<uint8_t>(l.X16() ? v >> 8 : v);
                p[at + 1] = static_cast<uint8_t>(l.X16() ? v : v >> 8);
            }
        }
        std::vector<Bytes> e;
        for (uint32_t k = 0; k < M / 512; ++k) e.push_back(RefEcc(&p[512 * k], l.X16()));
        uint8_t* sp = &p[M];
        for (uint32_t k = 0; k < e.size(); ++k) {
            if (!l.X16()) {
                std::copy(e[k].begin(), e[k].end(), sp + 40 + 3 * k);
                continue;
            }
            uint8_t* at = sp + 40 + 6 * (k / 2);
            if (k % 2 == 0) {
                at[1] = e[k][0];
                at[0] = e[k][1];
                at[3] = e[k][2];
            } else {
                at[2] = e[k][0];
                at[5] = e[k][1];
                at[4] = e[k][2];
            }
        }
    }
    if (page == 0 && marker >= 0) {
        p[M + 1] = 0x00;
        std::memcpy(&p[p.size() - 4], kMarkers[marker], 4);
    }
    return p;
}

Bytes ImagePage(const Geometry& g, uint32_t b, uint32_t p) { return SchemeRig::PatternPage(g, b, p); }

// ---- The target's reader --------------------------------------------------------------

struct Decoded {
    std::vector<uint32_t> tableBlocks;  // in marker order
    std::set<uint32_t> bbtBad;          // from the first BBT block
    std::map<uint32_t, uint32_t> pool;  // block -> pool index, from the first BBM block
    bool eccOk = true;
    bool copiesAgree = true;
};

Decoded Decode(const Layout& l, const rig::SimNand& nand) {
    Decoded d;
    // From the top down: the first block whose page 0 ends in each marker.
    std::array<int64_t, 5> at{-1, -1, -1, -1, -1};
    for (uint32_t b = l.g.devBlocks; b-- > 0;) {
        const uint8_t* p = nand.Page(b, 0);
        if (p == nullptr) continue;
        for (int m = 0; m < 5; ++m)
            if (at[m] < 0 && std::memcmp(p + l.g.PageBytes() - 4, kMarkers[m], 4) == 0) at[m] = b;
        if (std::all_of(at.begin(), at.end(), [](int64_t v) { return v >= 0; })) break;
    }
    for (int64_t v : at) {
        if (v < 0) return d;
        d.tableBlocks.push_back(static_cast<uint32_t>(v));
    }
    auto readBlock = [&](uint32_t blk, uint32_t pages) {
        Bytes all;
        for (uint32_t pg = 0; pg < pages; ++pg) {
            const uint8_t* p = nand.Page(blk, pg);
            if (p == nullptr) {
                d.eccOk = false;
                return all;
            }
            const std::vector<Bytes> stored = StoredEcc(l, p);
            for (uint32_t k = 0; k < stored.size(); ++k)
                if (stored[k] != RefEcc(p + 512 * k, l.X16())) d.eccOk = false;
            all.insert(all.end(), p, p + l.M());
        }
        return all;
    };
    const Bytes bbt = readBlock(d.tableBlocks[0], l.BbtPages());
    for (int c = 1; c < 3; ++c) d.copiesAgree = d.copiesAgree && readBlock(d.tableBlocks[c], l.BbtPages()) == bbt;
    const Bytes bbm = readBlock(d.tableBlocks[3], l.BbmPages());
    d.copiesAgree = d.copiesAgree && readBlock(d.tableBlocks[4], l.BbmPages()) == bbm;
    for (uint32_t x = 0; x < l.g.devBlocks; ++x) {
        // The bus words of the tables: 16-bit words high byte first, or bytes.
        uint32_t two = 0, entry = 0;
        if (!l.X16()) {
            two = (bbt[x / 4] >> (2 * (x % 4))) & 3u;
            entry = bbm[2 * x] | bbm[2 * x + 1] << 8;
        } else {
            const uint32_t w = x / 8;
            two = ((bbt[2 * w] << 8 | bbt[2 * w + 1]) >> (2 * (x % 8))) & 3u;
            entry = bbm[2 * x] << 8 | bbm[2 * x + 1];
        }
        if (two == 0) d.bbtBad.insert(x);
        if (two == 1 || two == 2) d.eccOk = false;  // never written
        if (entry != 0xFFFF) d.pool[x] = entry;
    }
    return d;
}

// ---- The cases -------------------------------------------------------------------------

struct Job {
    Layout l;
    Bad4 bad;
    std::set<uint32_t> selected;  // image blocks the job selects (the scheme adds its tables)
    std::vector<std::pair<std::string, uint32_t>> settings;
};

class Caddeny : public BbmFixture {
protected:
    rig::PlacementCase Placement(const std::string& name, const Job& j) {
        rig::PlacementCase c;
        c.name = name;
        c.g = j.l.g;
        c.scheme = kCaddeny;
        c.bad = j.bad;
        c.settings = [j](sim::SimHost& h) {
            for (const auto& [n, v] : j.settings) h.SetNumber(n, v);
            h.SetDefaultSelection(0, false);
            for (uint32_t b : j.selected) h.BlockRangeSet(1, b, 1);
            h.BlockRangeCommit();
            for (uint32_t b : j.selected)
                for (uint32_t p = 0; p < j.l.g.pagesPerBlk; ++p) h.Image().SetPage(b, p, ImagePage(j.l.g, b, p));
        };
        const Layout l = j.l;
        for (int s = 0; s < 4; ++s) {
            const auto repl = Replacements(l, j.bad[s]);
            for (uint32_t b : j.selected) c.map[b][s] = repl.count(b) ? repl.at(b) : b;
            const auto top = TopGood(l, j.bad[s]);
            for (uint32_t i = 0; i < 5; ++i) c.map[l.U() - 5 + i][s] = top[i];
        }
        c.check = [j](const SchemeRig& r) {
            const Layout& l = j.l;
            EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), std::min(l.g.imgBlocks, l.g.devBlocks - l.g.blkBadMax));
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                const auto repl = Replacements(l, j.bad[s]);
                const auto top = TopGood(l, j.bad[s]);
                // Every page of the five table blocks, byte for byte.
                for (uint32_t i = 0; i < 5; ++i)
                    for (uint32_t p = 0; p < l.g.pagesPerBlk; ++p) {
                        const Bytes want = ExpectedTablePage(l, i >= 3, p, j.bad[s], repl, static_cast<int>(i));
                        const uint8_t* got = r.Nand(s).Page(top[i], p);
                        ASSERT_NE(got, nullptr) << "table " << i << " page " << p;
                        ASSERT_EQ(Bytes(got, got + want.size()), want) << "table " << i << " page " << p;
                    }
                // The target's view.
                const Decoded d = Decode(l, r.Nand(s));
                ASSERT_EQ(d.tableBlocks, top);
                EXPECT_TRUE(d.eccOk);
                EXPECT_TRUE(d.copiesAgree);
                EXPECT_EQ(d.bbtBad, j.bad[s]);
                for (uint32_t b : j.selected) {
                    const uint32_t phys = d.pool.count(b) ? l.P0() + d.pool.at(b) : b;
                    for (uint32_t p = 0; p < l.g.pagesPerBlk; ++p) {
                        const uint8_t* got = r.Nand(s).Page(phys, p);
                        ASSERT_NE(got, nullptr) << "image block " << b;
                        const Bytes want = ImagePage(l.g, b, p);
                        ASSERT_EQ(Bytes(got, got + want.size()), want) << "image block " << b << " page " << p;
                    }
                }
                // Only the selected blocks, their replacements and the tables are written.
                std::set<uint32_t> written(top.begin(), top.end());
                for (uint32_t b : j.selected) written.insert(repl.count(b) ? repl.at(b) : b);
                EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), written);
            }
        };
        return c;
    }
};

Job BuildJob() {
    Job j;
    j.l.g = rig::BuildGeometry();
    // The figures of the build device: U = 4016, the pool from 4011.
    j.bad = {std::set<uint32_t>{},
             std::set<uint32_t>{100},                  // 100 -> 4011
             std::set<uint32_t>{100, 4011},            // a bad pool block: 100 -> 4012
             std::set<uint32_t>{7, 2000, 4013, 4095}};  // the tables move down to 4094..4090
    j.selected = {0, 1, 7, 100, 2000, 4010};
    return j;
}

Job Large8Job() {
    Job j;
    j.l.g = rig::Large8();  // 1024 blocks, 20 allowed: U = 1004, the pool from 999
    j.bad = {std::set<uint32_t>{3, 1023}, std::set<uint32_t>{},
             std::set<uint32_t>{5, 999, 1000, 1021},     // two pool blocks: 5 -> 1001
             std::set<uint32_t>{1, 2, 1001, 1019, 1020}};  // 1 -> 999, 2 -> 1000
    j.selected = {0, 1, 2, 3, 5, 998};
    return j;
}

TEST_F(Caddeny, TableBlocksAndReplacementsPerSocketOnBothWidths) {
    Job mark = Large8Job();
    mark.settings = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}};
    RunPlacements({Placement("build device", BuildJob()), Placement("8-bit 2048 + 64", Large8Job()),
                   Placement("8-bit with a mark offset", mark)});
}

// The build device's figures, and what its first tables hold.
TEST(CaddenyFormat, BuildDeviceFigures) {
    Layout l{rig::BuildGeometry()};
    EXPECT_EQ(l.BbtPages(), 1u);
    EXPECT_EQ(l.BbmPages(), 5u);
    EXPECT_EQ(l.U(), 4016u);
    EXPECT_EQ(l.P0(), 4011u);
    const std::set<uint32_t> bad = {100};
    const auto repl = Replacements(l, bad);
    EXPECT_EQ(repl.at(100), 4011u);
    const Bytes bbt = ExpectedTablePage(l, false, 0, bad, repl, 2);
    EXPECT_EQ(bbt[24] << 8 | bbt[25], 0xFCFF);  // BBT word 12
    const Bytes bbm = ExpectedTablePage(l, true, 0, bad, repl, 3);
    EXPECT_EQ(bbm[200] << 8 | bbm[201], 0x0000);  // BBM word 100
    EXPECT_EQ(Replacements(l, {100, 4011}).at(100), 4012u);
    EXPECT_EQ(TopGood(l, {4095}), (std::vector<uint32_t>{4094, 4093, 4092, 4091, 4090}));
    // Page 1 of a one-page BBT: blank, no code, no marker.
    EXPECT_EQ(ExpectedTablePage(l, false, 1, bad, repl, 1), Bytes(l.g.PageBytes(), 0xFF));
    Bytes one(512, 0);
    one[0] = 1;
    EXPECT_EQ(RefEcc(one.data(), false), (Bytes{0xFF, 0x00, 0x0F}));
    EXPECT_EQ(RefEcc(Bytes(512, 0xFF).data(), true), (Bytes{0, 0, 0}));
}

// ---- The descriptor -------------------------------------------------------------------

struct MarkCase {
    const char* name;
    Geometry g;
    std::vector<std::pair<std::string, uint32_t>> settings;
    std::map<uint32_t, uint16_t> entries;  // the entries besides the end
};

TEST_F(Caddeny, DescriptorFromTheMarkSettings) {
    const Geometry w16 = rig::BuildGeometry(), w8 = rig::Large8();
    const MarkCase cases[] = {
        {"16-bit default", w16, {}, {{0, 1}}},
        {"16-bit offset", w16, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}}, {{0, 1}, {7, 1}}},
        {"16-bit low bytes", w16,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 1}},
         {{0, 3}, {7, 3}}},
        {"16-bit high bytes", w16,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}},
         {{0, 5}, {7, 5}}},
        {"16-bit offset not valid", w16, {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}}, {{0, 1}}},
        {"8-bit default", w8, {}, {{0, 3}}},
        {"8-bit offset, masks unused", w8,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 62}, {"Bad Block Mark Masks", 2}},
         {{0, 3}, {62, 3}}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Geometry g = c.g;
        SchemeRig r(host, g);
        for (const auto& [n, v] : c.settings) host.SetNumber(n, v);
        host.SetDefaultSelection(0, false);
        r.Init(kCaddeny);
        r.PowerUp();
        std::vector<uint16_t> want(64, 0);
        want[63] = 15;
        for (auto [i, v] : c.entries) want[i] = v;
        EXPECT_EQ(r.SpecialMark(), want);
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << p;
    }
}

// ---- Faults and refusals ----------------------------------------------------------------

TEST_F(Caddeny, RefusalsStopTheJobWithTheirTexts) {
    Geometry bigger = rig::Large8(1025, 1024);
    Geometry tooFew = rig::Large8(24, 1024);
    Geometry huge = rig::Large8(16384, 16384);
    std::vector<rig::PlacementCase> cases;
    auto add = [&](const std::string& name, const Geometry& g, uint32_t error, const std::string& text,
                   std::vector<std::pair<std::string, uint32_t>> settings = {}) {
        rig::PlacementCase c;
        c.name = name;
        c.g = g;
        c.scheme = kCaddeny;
        c.settings = [settings](sim::SimHost& h) {
            for (const auto& [n, v] : settings) h.SetNumber(n, v);
            h.SetDefaultSelection(0, false);
        };
        c.error = error;
        c.errorText = text;
        cases.push_back(c);
    };
    add("image larger than the device", bigger, 553, "Image blks exceed device blks");
    add("image below the reserve and tables", tooFew, 553, "Image blks too few for the reserve and table blocks");
    add("16-byte spare area", rig::Small8(), 553, "Spare area too small for table ECC");
    add("more than 8192 blocks", huge, 553, "BBM table is larger than one block");
    // 512-byte main areas with a 64-byte spare area: the BBM of 4096 blocks
    // takes 16 pages, more than a block of 8 holds.
    add("BBM pages beyond the block", Geometry{4096, 4096, 8, 20, 512, 64, 8}, 553,
        "BBM table is larger than one block");
    add("32-bit bus", Geometry{1024, 1024, 64, 20, 512, 32, 32}, 553, "device data width specified niether 16 nor 8!?");
    add("main area below one chunk", Geometry{1024, 1024, 64, 20, 256, 64, 8}, 552, "Page Size is not supported");
    for (const Geometry& g : {rig::BuildGeometry(), rig::Large8()}) {
        const std::string w = g.width == 16 ? "16-bit " : "8-bit ";
        add(w + "mark offset on the end entry", g, 553, "Bad Block Marker Offset is beyond the spare area.",
            {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}});
        add(w + "mark offset far out", g, 553, "Bad Block Marker Offset is beyond the spare area.",
            {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 1000}});
    }
    // A 16-bit device of 32 spare words: entry 32 lies past its spare area.
    add("16-bit mark offset past the spare words", rig::Word1024x16(), 553,
        "Bad Block Marker Offset is beyond the spare area.",
        {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 32}});
    // 1000 blocks of 512-byte pages: three BBM pages hold blocks 0 to 767
    // only, and block 800 needs an entry.
    {
        rig::PlacementCase c;
        c.name = "bad block past the BBM pages";
        c.g = Geometry{1000, 1000, 32, 20, 512, 64, 8};
        c.scheme = kCaddeny;
        c.settings = [](sim::SimHost& h) { h.SetDefaultSelection(0, false); };
        c.bad[1] = {800};
        c.error = 553;
        c.errorText = "Bad BBM table";
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// After the bad-block check: the table blocks join the program range, the
// reserve leaves it and joins the erase range.
TEST_F(Caddeny, PowerUpSetsTheRanges) {
    SchemeRig r(host, rig::Large8());  // U = 1004, the reserve 1004 .. 1023
    host.SetDefaultSelection(0, false);
    r.Init(kCaddeny);
    r.PowerUp();
    for (uint32_t b = 995; b < 1024; ++b) {
        EXPECT_EQ(host.SocketStateGet(1, b), b >= 999 && b < 1004) << b;
        if (b >= 1004) EXPECT_TRUE(host.SocketStateGet(0, b)) << b;
    }
    r.Teardown();
}

TEST_F(Caddeny, NoHostBufferForTheDescriptor) {
    SchemeRig r(host, rig::Large8());
    host.SetDefaultSelection(0, false);
    host.FailNthAlloc(1);
    const sim::HostError e = Catch([&] { r.Init(kCaddeny); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Out of memory for the special bad block mark.");
}

// The descriptor goes back to the host with the scheme.
TEST_F(Caddeny, DestructorGivesTheDescriptorBack) {
    const size_t before = host.LiveBuffers();
    Geometry g = rig::Large8();
    params = g.Params(&host);
    BadBlockMgr* s = schemes::Build(kCaddeny, &params);
    ASSERT_NE(s, nullptr);
    s->Initialize();
    EXPECT_NE(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(host.LiveBuffers(), before + 1);
    s->DeleteObj();
    EXPECT_EQ(host.LiveBuffers(), before);
    EXPECT_NE(Console().find("BBMgr_Caddeny_NAND: dtor\n"), std::string::npos);
}

// An image smaller than the device: blocks at or past U have no place.
TEST_F(Caddeny, BlockPastTheUserAreaIsOutOfRange) {
    rig::PlacementCase c;
    c.name = "image of 1000 blocks";
    c.g = rig::Large8(1000, 1024);  // U = 980, NumBlocksProgGet 1000
    c.scheme = kCaddeny;
    c.settings = [](sim::SimHost& h) {
        h.SetDefaultSelection(0, false);
        h.BlockRangeSet(1, 990, 1);
        h.BlockRangeCommit();
    };
    c.error = 40;
    RunPlacements({c});
}

// Lists out of order put the pool's bad blocks before the user blocks: the
// pool walk runs out of blocks and the socket fails, the host going on.
TEST_F(Caddeny, PoolWalkWithoutBlocksFailsTheSocket) {
    Geometry g = rig::Large8();
    params = g.Params(&host);
    BadBlockMgr* s = schemes::Build(kCaddeny, &params);
    ASSERT_NE(s, nullptr);
    s->Initialize();
    s->NewDevicesNotify();
    for (uint32_t b = 1018; b >= 1003; --b) s->ReportBadBlock(1u << 0, b);
    for (uint32_t b : {1u, 2u, 3u, 4u}) s->ReportBadBlock(1u << 0, b);
    const size_t from = host.EventLog().size();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.DutFailed(0));
    const std::vector<std::string> log = Log(from);
    EXPECT_NE(std::find(log.begin(), log.end(), "Reserved block array too small, need:20 blocks on DUT4 \n"),
              log.end());
    for (int d = 1; d < 4; ++d) EXPECT_FALSE(host.DutFailed(d));
    s->DeleteObj();
}

}  // namespace
