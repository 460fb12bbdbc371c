// The reserved-area table schemes BBMgrRBAVKT25 (0x113) and BBMgrRBAVKT22
// (0x118) through the scheme rig, read back by a target-side reader written
// from the on-flash format: the table copies in the table window with their
// spare code, the pairs followed to recover every image block, the table
// blocks' other pages; the format's edge cases and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "BBMgr_GorvanaTelecom.h"
#include "BBMgr_RBA4BCM.h"
#include "BBMgr_RBA_VKT14.h"
#include "BBMgr_RBA_VKT25.h"
#include "BchReference.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;
using Bad4 = std::array<std::set<u32>, 4>;

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kUserBlocks = 12;  // user blocks the tests select and fill

struct Target {
    u32 scheme;
    u32 bbt, window, last, rba;  // the table block, the window bbt..last, the RBA start
};
constexpr Target kVkt25{0x113, 1976, 1976, 1983, 1984};
constexpr Target kVkt22{0x118, 3952, 3952, 3967, 3968};

Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 11 + page * 3 + i);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    return v;
}

void FillUserBlocks(sim::SimHost& h, const Geometry& g) {
    h.SetDefaultSelection(kUserBlocks, true);
    for (u32 b = 0; b < kUserBlocks; ++b)
        for (u32 p = 0; p < 3; ++p) h.Image().SetPage(b, p, PatternPage(g, b, p));
}

u32 Be32(const uint8_t* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

// The spare code as the target checks it: per 512-byte sector the
// reference parity of the sector and spare bytes 16s .. 16s + 8.
bool SpareCodeHolds(const Geometry& g, const uint8_t* page) {
    static const testref::BchReference ref(14, 0x5803, 4);
    const u32 main = g.mainWords * g.WordBytes();
    for (u32 s = 0; s < main / 512; ++s) {
        Bytes msg(page + 512 * s, page + 512 * (s + 1));
        msg.insert(msg.end(), page + main + 16 * s, page + main + 16 * s + 9);
        if (!std::all_of(page + main + 16 * s, page + main + 16 * s + 9, [](uint8_t b) { return b == 0xFF; }))
            return false;
        const std::vector<bool> bits = ref.Parity(msg);
        for (u32 q = 0; q < 56; ++q)
            if ((((page[main + 16 * s + 9 + q / 8] >> (7 - q % 8)) & 1u) != 0) != bits[q]) return false;
    }
    return std::all_of(page + main + 16 * (main / 512), page + g.PageBytes(), [](uint8_t b) { return b == 0xFF; });
}

struct TableSeen {
    u32 primary = kNone, duplicate = kNone;
    u32 count = 0, redirect = 0;
    std::vector<std::pair<u32, u32>> pairs;  // up to the first zero entry
    u32 zeroEntries = 0;                     // zero entries before the rest of the page
};

// Reads socket d's table copies from the window and checks them; recovers
// every user block through the pairs and compares it with the image.
TableSeen ReadBack(const SchemeRig& r, const sim::SimHost& host, const Geometry& g, const Target& t, int d) {
    const rig::SimNand& nand = r.Nand(d);
    const u32 main = g.mainWords * g.WordBytes();
    TableSeen seen;
    Bytes first;
    for (u32 b = t.window; b <= t.last; ++b) {
        const uint8_t* p = nand.Page(b, 0);
        if (Be32(p) != 0x8192A5A7u) continue;
        EXPECT_TRUE(SpareCodeHolds(g, p)) << "table page in block " << b;
        if (seen.primary == kNone) {
            seen.primary = b;
            first.assign(p, p + g.PageBytes());
        } else {
            seen.duplicate = b;
            EXPECT_EQ(Bytes(p, p + g.PageBytes()), first) << "the copies differ";
        }
        // The table blocks' other pages: a zero main area with its code.
        for (u32 pg = 1; pg < g.pagesPerBlk; ++pg) {
            const uint8_t* q = nand.Page(b, pg);
            EXPECT_TRUE(std::all_of(q, q + main, [](uint8_t x) { return x == 0; })) << b << ":" << pg;
            EXPECT_TRUE(SpareCodeHolds(g, q)) << b << ":" << pg;
        }
    }
    if (first.empty()) return seen;
    seen.count = Be32(&first[4]);
    seen.redirect = Be32(&first[8]);
    u32 at = 12;
    for (; at + 8 <= main && Be32(&first[at]) != 0; at += 8) seen.pairs.push_back({Be32(&first[at]), Be32(&first[at + 4])});
    for (; at + 8 <= main && Be32(&first[at]) == 0 && Be32(&first[at + 4]) == 0; at += 8) ++seen.zeroEntries;
    std::map<u32, u32> repl(seen.pairs.begin(), seen.pairs.end());
    for (u32 b = 0; b < kUserBlocks; ++b) {
        const u32 dev = repl.count(b) != 0 ? repl[b] : b;
        for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
            Bytes want(g.PageBytes());
            host.Image().Read((uint64_t{b} * g.pagesPerBlk + pg) * g.PageBytes(), want.size(), want.data());
            EXPECT_EQ(Bytes(nand.Page(dev, pg), nand.Page(dev, pg) + g.PageBytes()), want)
                << "image block " << b << " page " << pg << " on device block " << dev;
        }
    }
    return seen;
}

struct TableWant {
    u32 primary, duplicate, count, redirect;
    std::vector<std::pair<u32, u32>> pairs;
    u32 zeroEntries;
};

rig::PlacementCase Case(const std::string& name, const Geometry& g, const Target& t, const Bad4& bad) {
    rig::PlacementCase c;
    c.name = name;
    c.g = g;
    c.scheme = t.scheme;
    c.settings = [g](sim::SimHost& h) { FillUserBlocks(h, g); };
    c.bad = bad;
    return c;
}

class RbaVktSchemes : public BbmFixture {
protected:
    rig::PlacementCase Checked(const std::string& name, const Geometry& g, const Target& t, const Bad4& bad,
                               const std::array<TableWant, 4>& want) {
        rig::PlacementCase c = Case(name, g, t, bad);
        c.check = [this, g, t, want](const SchemeRig& r) {
            for (int d = 0; d < 4; ++d) {
                SCOPED_TRACE("DUT" + std::to_string(d));
                const TableSeen seen = ReadBack(r, host, g, t, d);
                const TableWant& w = want[static_cast<size_t>(d)];
                EXPECT_EQ(seen.primary, w.primary);
                EXPECT_EQ(seen.duplicate, w.duplicate);
                EXPECT_EQ(seen.count, w.count);
                EXPECT_EQ(seen.redirect, w.redirect);
                EXPECT_EQ(seen.pairs, w.pairs);
                EXPECT_GE(seen.zeroEntries, w.zeroEntries);
            }
        };
        return c;
    }
};

Geometry Large8() { return rig::Large8(2048, 2048, 64); }
Geometry Build16() {
    Geometry g = rig::BuildGeometry();
    g.imgBlocks = 4096;
    return g;
}

// The format's cases on the 8-bit 2048-block device and on this build's
// 16-bit one, each socket with its own bad blocks.
TEST_F(RbaVktSchemes, TablesReplacementsAndCopies) {
    std::vector<rig::PlacementCase> cases;
    {
        // No bad blocks; bad 10 and 2047; bad 1976 and 1983; a user block
        // and a run at the RBA's top with bad blocks next to the tables.
        const Bad4 bad{{{}, {10, 2047}, {1976, 1983}, {3, 2046, 2047, 2045, 1982}}};
        const TableWant none{1976, 1983, 0, 0x7FF, {}, 0};
        const TableWant tenAndTop{1976, 1983, 2, 2045, {{10, 2046}}, 1};
        const TableWant window{1977, 1982, 0, 2045, {{1976, 2047}, {1983, 2046}}, 0};
        // 3 and 1982 below the RBA: 3 -> 2044 (2045..2047 passed over), 1982 -> 2043.
        const TableWant mixed{1976, 1983, 1 + 3, 2042, {{3, 2044}, {1982, 2043}}, 3};
        cases.push_back(Checked("Vkt25Large8", Large8(), kVkt25, bad, {none, tenAndTop, window, mixed}));
    }
    {
        const Bad4 bad{{{}, {10, 4095}, {1976, 1983}, {2, 1984, 1990}}};
        const TableWant none{1976, 1983, 0, 4095, {}, 0};
        const TableWant tenAndTop{1976, 1983, 2, 4093, {{10, 4094}}, 1};
        const TableWant window{1977, 1982, 0, 4093, {{1976, 4095}, {1983, 4094}}, 0};
        const TableWant low{1976, 1983, 1, 4094, {{2, 4095}}, 2};
        cases.push_back(Checked("Vkt25Build16", Build16(), kVkt25, bad, {none, tenAndTop, window, low}));
    }
    {
        const Bad4 bad{{{}, {7, 4095}, {3952, 3967}, {3953, 3954, 3955, 3968, 4094}}};
        const TableWant none{3952, 3967, 0, 4095, {}, 0};
        const TableWant top{3952, 3967, 2, 4093, {{7, 4094}}, 1};
        const TableWant window{3953, 3966, 0, 4093, {{3952, 4095}, {3967, 4094}}, 0};
        const TableWant run{3952, 3967, 1, 4091, {{3953, 4095}, {3954, 4093}, {3955, 4092}}, 2};
        cases.push_back(Checked("Vkt22Build16", Build16(), kVkt22, bad, {none, top, window, run}));
    }
    RunPlacements(cases);
}

// The translation of the table blocks and of replaced user blocks.
TEST_F(RbaVktSchemes, BlockMapOfTablesAndReplacements) {
    rig::PlacementCase c = Case("Map", Large8(), kVkt25, {{{}, {10, 2047}, {1976, 1983}, {5}}});
    c.map = {{1976, {1976, 1976, 1977, 1976}}, {1977, {1983, 1983, 1982, 1983}}, {10, {10, 2046, 10, 10}},
             {5, {5, 5, 5, 2047}}};
    RunPlacements({c});
}

// Refusals: the window without a good block for a copy, a device without
// room for the RBA, an image larger than the device, a table page too small
// for the list; a socket with more listed blocks than the RBA fails.
TEST_F(RbaVktSchemes, Refusals) {
    std::vector<rig::PlacementCase> cases;
    auto err = [&](const std::string& name, const Geometry& g, const Target& t, const Bad4& bad, const char* text) {
        rig::PlacementCase c = Case(name, g, t, bad);
        c.error = 553;
        c.errorText = text;
        cases.push_back(c);
    };
    err("NoDuplicate", Large8(), kVkt25, {{{}, {1977, 1978, 1979, 1980, 1981, 1982, 1983}, {}, {}}}, ".");
    err("NoPrimary", Large8(), kVkt25, {{{1976, 1977, 1978, 1979, 1980, 1981, 1982}, {}, {}, {}}}, ".");
    err("NoRba", rig::Large8(1000, 1983, 64), kVkt25, {}, "RBA area exceeds device size.");
    err("Vkt22NoRba", Large8(), kVkt22, {}, "RBA area exceeds device size.");
    err("ImageTooLarge", rig::Large8(2049, 2048, 64), kVkt25, {}, "Image blks exceed device blks");
    // 512-byte pages hold 62 entries; a reserve of 64 lets the list hold 65.
    Geometry small = rig::Small8(2048, 2048);
    small.blkBadMax = 80;
    err("TableTooSmall", small, kVkt25, {}, "Bad block table exceeds one page");
    {
        // A 1984-block device has no RBA: any bad block fails the socket.
        rig::PlacementCase c = Case("NoReserve", rig::Large8(1984, 1984, 64), kVkt25, {{{}, {}, {100}, {}}});
        c.failing = 0b0100;
        cases.push_back(c);
    }
    {
        // 65 bad blocks against a reserve of 64 (RBA 1984..2047 all bad and
        // one user block): the base check fails the socket (its list keeps 64).
        std::set<u32> many{9};
        for (u32 b = 1984; b < 2048; ++b) many.insert(b);
        Geometry g = Large8();
        g.blkBadMax = 80;  // lowered to the reserve's 64: the list holds 65
        rig::PlacementCase c = Case("MoreThanTheReserve", g, kVkt25, {{{}, many, {}, {}}});
        c.failing = 0b0010;
        c.texts = {"To many bad blocks on Skt3, need:66 blocks"};
        cases.push_back(c);
    }
    RunPlacements(cases);
}

TEST_F(RbaVktSchemes, DebugAndDestructorLines) {
    {
        SchemeRig r(host, Large8());
        FillUserBlocks(host, Large8());
        r.Init(0x113);
        r.PowerUp();
        r.Program();
        r.Teardown();
    }
    const std::string console = Console();
    for (const char* line : {"1976 devices set enabled for BBT program\n", "MapBlocks()\n", "m_usRBAStart#1984\n",
                             "1976 ==> 1976\n", "1977 ==> 1983\n", "fill a dwBlockMap End\n",
                             "BBMgrRBA4VKT::BMPBufferGenerate()\n", "Map Block = 1976\n", "BBMgrRBAVKT25: dtor\n"})
        EXPECT_NE(console.find(line), std::string::npos) << line;
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Device Total Blocks=2048, Reserved Area Blocks = 64"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "User Block Start=0"), log.end());
}

// ---- RBAVKT14 (0x115): the table in block 0, 528-byte chunks --------------------

// GF(2^10) with x^10 + x^3 + 1, from the field alone.
struct Gf10 {
    std::vector<u32> exp, log;
    Gf10() : exp(2046), log(1024) {
        u32 x = 1;
        for (u32 e = 0; e < 1023; ++e) {
            exp[e] = exp[e + 1023] = x;
            log[x] = e;
            x <<= 1;
            if (x & 0x400u) x ^= 0x409u;
        }
    }
    u32 Mul(u32 a, u32 b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
};

// A chunk's code as the target checks it: the 518 message bytes as symbols
// in little-endian word order, the five little-endian parity words as an
// 80-bit string of eight 10-bit symbols, the codeword vanishing at
// alpha^1 .. alpha^8.
bool ChunkCodeHolds(const uint8_t* chunk) {
    static const Gf10 f;
    std::vector<u32> cw;
    for (u32 i = 0; i < 518; i += 2) {
        cw.push_back(chunk[i + 1]);
        cw.push_back(chunk[i]);
    }
    uint8_t bits[10];
    for (u32 k = 0; k < 5; ++k) {
        bits[2 * k] = chunk[512 + 6 + 2 * k + 1];
        bits[2 * k + 1] = chunk[512 + 6 + 2 * k];
    }
    for (u32 q = 0; q < 8; ++q) {
        u32 v = 0;
        for (u32 b = 0; b < 10; ++b) {
            const u32 at = 10 * q + b;
            v = v << 1 | ((bits[at / 8] >> (7 - at % 8)) & 1u);
        }
        cw.push_back(v);
    }
    for (u32 j = 1; j <= 8; ++j) {
        u32 acc = 0;
        for (u32 c : cw) acc = f.Mul(acc, f.exp[j]) ^ c;  // Horner, highest degree first
        if (acc != 0) return false;
    }
    return true;
}

u32 Le32(const uint8_t* p) { return u32{p[3]} << 24 | u32{p[2]} << 16 | u32{p[1]} << 8 | p[0]; }

struct Vkt14Seen {
    Bytes stream;  // the chunks' data parts of page 0 of block 0
    u32 count = 0, redirect = 0;
    std::vector<std::pair<u32, u32>> pairs;
};

// A bad block 0 holds the table too, but reads back nothing the target
// could use: the pages the scheme handed out are read instead.
Vkt14Seen ReadBack14(const SchemeRig& r, const sim::SimHost& host, const Geometry& g, int d, bool block0Bad) {
    const rig::SimNand& nand = r.Nand(d);
    const auto* scheme = static_cast<const BBMgrRBAVKT14*>(r.Scheme());
    const u32 chunks = g.mainWords * g.WordBytes() / 512;
    Vkt14Seen seen;
    for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
        const uint8_t* p = !block0Bad ? nand.Page(0, pg) : pg == 0 ? scheme->TablePage(d) : scheme->BlankPage();
        for (u32 c = 0; c < chunks; ++c) {
            const uint8_t* chunk = p + 528 * c;
            EXPECT_TRUE(std::all_of(chunk + 512, chunk + 518, [](uint8_t b) { return b == 0xFF; })) << pg << ":" << c;
            EXPECT_TRUE(ChunkCodeHolds(chunk)) << "page " << pg << " chunk " << c;
            if (pg == 0) seen.stream.insert(seen.stream.end(), chunk, chunk + 512);
            else EXPECT_TRUE(std::all_of(chunk, chunk + 512, [](uint8_t b) { return b == 0; })) << pg << ":" << c;
        }
    }
    if (Le32(seen.stream.data()) != 0x8192A5A6u) {
        ADD_FAILURE() << "no table in block 0";
        return seen;
    }
    seen.count = Le32(&seen.stream[4]);
    seen.redirect = Le32(&seen.stream[8]);
    // Pairs up to the first zero entry (a bad block 0 has a pair of its own).
    for (u32 at = 12; at + 8 <= seen.stream.size() && (Le32(&seen.stream[at]) | Le32(&seen.stream[at + 4])) != 0; at += 8)
        seen.pairs.push_back({Le32(&seen.stream[at]), Le32(&seen.stream[at + 4])});
    std::map<u32, u32> repl(seen.pairs.begin(), seen.pairs.end());
    // A failed socket (its bad block 0) is not programmed any further.
    for (u32 b = 0; b < kUserBlocks && !block0Bad; ++b) {
        const u32 dev = repl.count(b + 1) != 0 ? repl[b + 1] : b + 1;
        for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
            Bytes want(g.PageBytes());
            host.Image().Read((uint64_t{b} * g.pagesPerBlk + pg) * g.PageBytes(), want.size(), want.data());
            EXPECT_EQ(Bytes(nand.Page(dev, pg), nand.Page(dev, pg) + g.PageBytes()), want)
                << "image block " << b << " page " << pg << " on device block " << dev;
        }
    }
    return seen;
}

struct Vkt14Want {
    u32 count, redirect;
    std::vector<std::pair<u32, u32>> pairs;
};

TEST_F(RbaVktSchemes, Vkt14TableInBlockZero) {
    const Target t{0x115, 959, 0, 0, 960};
    std::vector<rig::PlacementCase> cases;
    struct Row {
        const char* name;
        Geometry g;
        Bad4 bad;
        std::array<Vkt14Want, 4> want;
        std::map<u32, std::array<u32, 4>> map;
    };
    const Row rows[] = {
        {"Device1024", rig::Large8(1024, 1024, 64), {{{}, {6}, {1023, 3, 960}, {0, 2}}},
         {Vkt14Want{0, 1023, {}}, Vkt14Want{1, 1022, {{6, 1023}}}, Vkt14Want{2, 1021, {{3, 1022}}},
          Vkt14Want{2, 1021, {{0, 1023}, {2, 1022}}}},
         {{5, {6, 1023, 6, 6}}, {959, {0, 0, 0, 0}}, {0, {1, 1, 1, 1}}, {1, {2, 2, 2, 1022}}, {2, {3, 3, 1022, 3}}}},
        {"Device2048", rig::Large8(2048, 2048, 64), {{{4}, {}, {2047, 2046, 11}, {}}},
         {Vkt14Want{1, 2046, {{4, 2047}}}, Vkt14Want{0, 2047, {}}, Vkt14Want{1 + 2, 2044, {{11, 2045}}},
          Vkt14Want{0, 2047, {}}},
         {{3, {2047, 4, 4, 4}}, {10, {11, 11, 2045, 11}}}},
        {"Build16", Build16(), {{{}, {4095, 7}, {}, {1000, 5}}},
         {Vkt14Want{0, 4095, {}}, Vkt14Want{2, 4093, {{7, 4094}}}, Vkt14Want{0, 4095, {}},
          Vkt14Want{1, 4094, {{5, 4095}}}},
         {{6, {7, 4094, 7, 7}}, {4, {5, 5, 5, 4095}}}},
    };
    for (const Row& row : rows) {
        rig::PlacementCase c = Case(row.name, row.g, t, row.bad);
        c.map = row.map;
        const Geometry g = row.g;
        const auto want = row.want;
        const bool bad0 = row.bad[3].count(0) != 0;
        if (bad0) {
            c.failing = 0b1000;
            c.texts = {"0 block is bad block on DUT1 \n"};
        }
        const Bad4 bad = row.bad;
        c.check = [this, g, want, bad](const SchemeRig& r) {
            for (int d = 0; d < 4; ++d) {
                SCOPED_TRACE("DUT" + std::to_string(d));
                const Vkt14Seen seen = ReadBack14(r, host, g, d, bad[static_cast<size_t>(d)].count(0) != 0);
                EXPECT_EQ(seen.count, want[static_cast<size_t>(d)].count);
                EXPECT_EQ(seen.redirect, want[static_cast<size_t>(d)].redirect);
                EXPECT_EQ(seen.pairs, want[static_cast<size_t>(d)].pairs);
            }
        };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

TEST_F(RbaVktSchemes, Vkt14StreamBytesAndRefusals) {
    {
        SchemeRig r(host, rig::Large8(1024, 1024, 64));
        FillUserBlocks(host, rig::Large8(1024, 1024, 64));
        r.Init(0x115);
        r.PowerUp();
        const auto* s = static_cast<const BBMgrRBAVKT14*>(r.Scheme());
        EXPECT_EQ(Bytes(s->TablePage(0), s->TablePage(0) + 12),
                  (Bytes{0xA6, 0xA5, 0x92, 0x81, 0, 0, 0, 0, 0xFF, 0x03, 0, 0}));
        // A blank chunk: the known parity bytes.
        EXPECT_EQ(Bytes(s->BlankPage() + 518, s->BlankPage() + 528),
                  (Bytes{0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA}));
        r.Teardown();
    }
    const Target t{0x115, 959, 0, 0, 960};
    std::vector<rig::PlacementCase> cases;
    auto err = [&](const std::string& name, const Geometry& g, const char* text) {
        rig::PlacementCase c = Case(name, g, t, {});
        c.error = 553;
        c.errorText = text;
        cases.push_back(c);
    };
    err("NoRba", rig::Large8(900, 959, 64), "RBA area exceeds device size.");
    err("ImageTooLarge", rig::Large8(1025, 1024, 64), "Image blks exceed device blks");
    Geometry small = rig::Small8(1024, 1024);
    small.blkBadMax = 80;  // a reserve of 64: 65 entries, one chunk holds 62
    err("TableTooSmall", small, "Bad block table exceeds one page");
    {
        // Too many bad blocks: the scheme's own check fails the socket.
        std::set<u32> many;
        for (u32 b = 100; b < 122; ++b) many.insert(b);
        rig::PlacementCase c = Case("TooMany", rig::Large8(1024, 1024, 64), t, {{{}, {}, many, {}}});
        c.failing = 0b0100;
        c.texts = {"To many bad blocks on Skt2, need:22 blocks"};
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// ---- BCM reserved style (0xC1): proportional reserve, GF(2^13) code -------------

// The BCM sector code as the target checks it: the reference parity of the
// sector, nine 0xFF bytes and four zero bits, right-aligned in 7 bytes.
bool BcmSpareHolds(const Geometry& g, const uint8_t* page) {
    static const testref::BchReference ref(13, 0x201B, 4);
    const u32 main = g.mainWords * g.WordBytes();
    for (u32 s = 0; s < main / 512; ++s) {
        Bytes msg(page + 512 * s, page + 512 * (s + 1));
        msg.insert(msg.end(), 9, 0xFF);
        std::vector<bool> bits = testref::BchReference::Stream(msg.data(), 521 * 8, true);
        bits.insert(bits.end(), 4, false);
        const std::vector<bool> par = ref.ParityOfBits(bits);
        const uint8_t* at = page + main + 16 * s;
        if (!std::all_of(at, at + 9, [](uint8_t b) { return b == 0xFF; })) return false;
        for (u32 q = 0; q < 56; ++q) {
            const bool want = q < 4 ? false : par[q - 4];
            if ((((at[9 + q / 8] >> (7 - q % 8)) & 1u) != 0) != want) return false;
        }
    }
    return std::all_of(page + main + 16 * (main / 512), page + g.PageBytes(), [](uint8_t b) { return b == 0xFF; });
}

struct BcmWant {
    u32 primary, duplicate, count, redirect;
    std::vector<std::pair<u32, u32>> pairs;
};

void FillBcm(sim::SimHost& h, const Geometry& g, const std::vector<u32>& extra) {
    FillUserBlocks(h, g);
    for (u32 b : extra) {
        h.BlockRangeSet(1, b, 1);
        for (u32 p = 0; p < 3; ++p) h.Image().SetPage(b, p, PatternPage(g, b, p));
    }
    h.BlockRangeCommit();
}

TEST_F(RbaVktSchemes, BcmTablesAndReplacements) {
    struct Row {
        const char* name;
        Geometry g;
        Bad4 bad;
        std::array<BcmWant, 4> want;
        std::map<u32, std::array<u32, 4>> map;
    };
    // D = 2048, 2048-byte pages: reserve 1984..2047, tables 1952 and 1983.
    const std::vector<u32> window2048{1952, 1953, 1960, 1982, 1983};
    const Row rows[] = {
        {"Device2048", rig::Large8(2048, 2048, 64), {{{}, {100}, {1952, 1983}, {3, 2047, 1960}}},
         {BcmWant{1952, 1983, 0, 2047, {}}, BcmWant{1952, 1983, 1, 2046, {{100, 2047}}},
          BcmWant{1953, 1982, 1, 2046, {}}, BcmWant{1952, 1983, 2, 2045, {{3, 2046}}}},
         {{1952, {1952, 1952, 1953, 1952}}, {1983, {1983, 1983, 1982, 1983}}, {1953, {1953, 1953, kNone, 1953}},
          {1982, {1982, 1982, kNone, 1982}}, {1960, {1960, 1960, 1960, kNone}}, {3, {3, 3, 3, 2046}}}},
        // D = 4096, 4096-byte pages: reserve 3968..4095, tables 3952 and 3967.
        {"Page4096", rig::Page4096x8(4096, 4096), {{{}, {7}, {3952}, {}}},
         {BcmWant{3952, 3967, 0, 4095, {}}, BcmWant{3952, 3967, 1, 4094, {{7, 4095}}},
          BcmWant{3953, 3967, 1, 4094, {}}, BcmWant{3952, 3967, 0, 4095, {}}},
         {{3952, {3952, 3952, 3953, 3952}}, {7, {7, 4095, 7, 7}}}},
        {"Build16", Build16(), {{{5}, {}, {4095, 4094, 2}, {}}},
         {BcmWant{3936, 3967, 1, 4094, {{5, 4095}}}, BcmWant{3936, 3967, 0, 4095, {}},
          BcmWant{3936, 3967, 3, 4092, {{2, 4093}}}, BcmWant{3936, 3967, 0, 4095, {}}},
         {{5, {4095, 5, 5, 5}}, {2, {2, 2, 4093, 2}}}},
    };
    std::vector<rig::PlacementCase> cases;
    for (const Row& row : rows) {
        const Geometry g = row.g;
        rig::PlacementCase c = Case(row.name, g, Target{0xC1, 0, 0, 0, 0}, row.bad);
        const u32 d = g.devBlocks, rba = d - 32 * (d / 1024), bbt = rba - (g.mainWords * g.WordBytes() <= 2048 ? 32 : 16);
        const std::vector<u32> extra = d == 2048 ? window2048 : std::vector<u32>{bbt, bbt + 1, rba - 1};
        c.settings = [g, extra](sim::SimHost& h) { FillBcm(h, g, extra); };
        c.map = row.map;
        const auto want = row.want;
        c.check = [this, g, want, bbt, rba](const SchemeRig& r) {
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("DUT" + std::to_string(s));
                const BcmWant& w = want[static_cast<size_t>(s)];
                const rig::SimNand& nand = r.Nand(s);
                // The copies: page 0 holds the table with its code, the other
                // pages the table blocks' image blocks.
                for (auto [dev, logical] : {std::pair<u32, u32>{w.primary, bbt}, {w.duplicate, rba - 1}}) {
                    const uint8_t* p = nand.Page(dev, 0);
                    ASSERT_EQ(Be32(p), 0x8192A5A7u) << "device block " << dev;
                    EXPECT_TRUE(BcmSpareHolds(g, p)) << dev;
                    EXPECT_EQ(Be32(p + 4), w.count);
                    EXPECT_EQ(Be32(p + 8), w.redirect);
                    std::vector<std::pair<u32, u32>> pairs;
                    for (u32 at = 12; Be32(p + at) != 0; at += 8) pairs.push_back({Be32(p + at), Be32(p + at + 4)});
                    EXPECT_EQ(pairs, w.pairs);
                    for (u32 pg = 1; pg < 3; ++pg)
                        EXPECT_EQ(Bytes(nand.Page(dev, pg), nand.Page(dev, pg) + g.PageBytes()), PatternPage(g, logical, pg));
                }
                std::map<u32, u32> repl(w.pairs.begin(), w.pairs.end());
                for (u32 b = 0; b < kUserBlocks; ++b) {
                    const u32 dev = repl.count(b) != 0 ? repl[b] : b;
                    EXPECT_EQ(Bytes(nand.Page(dev, 1), nand.Page(dev, 1) + g.PageBytes()), PatternPage(g, b, 1)) << b;
                }
            }
        };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// The layout's numbers and the host range, and the sockets the reserve or
// the table area cannot serve.
TEST_F(RbaVktSchemes, BcmLayoutAndFailures) {
    {
        SchemeRig r(host, rig::Large8(2048, 2048, 64));
        FillUserBlocks(host, rig::Large8(2048, 2048, 64));
        r.Init(0xC1);
        auto* s = static_cast<BBMgrRBA4BCM*>(r.Scheme());
        EXPECT_EQ(s->RbaStart(), 1984u);
        EXPECT_EQ(s->BbtBlock(), 1952u);
        EXPECT_EQ(s->BbtDupBlock(), 1983u);
        EXPECT_EQ(s->NumBlocksProgGet(), 1986u);
        EXPECT_TRUE(host.SocketStateGet(1, 1952));
        EXPECT_TRUE(host.SocketStateGet(1, 1983));
        for (u32 b = 1984; b < 2048; ++b) EXPECT_FALSE(host.SocketStateGet(1, b)) << b;
        r.Teardown();
    }
    Geometry g = rig::Large8(1024, 1024, 64);  // reserve 992..1023, tables 960 and 991
    g.blkBadMax = 40;                          // lowered to the reserve's 32
    std::vector<rig::PlacementCase> cases;
    {
        std::set<u32> top{5};
        for (u32 b = 993; b < 1024; ++b) top.insert(b);
        rig::PlacementCase c = Case("ReserveUsedUp", g, Target{0xC1, 0, 0, 0, 0}, {{{}, top, {}, {}}});
        c.failing = 0b0010;
        c.texts = {"Not enough blocks for reserved 32 on DUT3 \n"};
        c.map = {{5, {5, kNone, 5, 5}}};
        cases.push_back(c);
    }
    {
        std::set<u32> run, dupRun;
        for (u32 b = 960; b <= 990; ++b) run.insert(b);
        for (u32 b = 961; b <= 991; ++b) dupRun.insert(b);
        rig::PlacementCase c = Case("TableArea", g, Target{0xC1, 0, 0, 0, 0}, {{{}, {}, run, dupRun}});
        c.failing = 0b1100;
        c.texts = {"Not enough blocks for bad block table area 960 on DUT2 \n",
                   "Not enough blocks for bad block table area 991 on DUT1 \n"};
        cases.push_back(c);
    }
    {
        // Below 1024 blocks there is no reserve: a bad block fails the socket.
        rig::PlacementCase c = Case("NoReserve", rig::Large8(512, 512, 64), Target{0xC1, 0, 0, 0, 0}, {{{9}, {}, {}, {}}});
        c.failing = 0b0001;
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// ---- GORVANA (0xDA): the 0x817E table and the Hamming spare code --------------

// The 512-byte Hamming code from its bit table: ECC bit 2a + v is the
// inverted parity of the data bits whose address bit a is v (addresses
// 8 x byte + bit; the bit number's three bits after the byte index's nine).
Bytes HammingFromTable(const uint8_t* d) {
    uint32_t ones[2][12] = {};
    for (u32 i = 0; i < 512; ++i)
        for (u32 b = 0; b < 8; ++b) {
            if (((d[i] >> b) & 1u) == 0) continue;
            for (u32 a = 0; a < 9; ++a) ++ones[(i >> a) & 1u][a];
            for (u32 a = 0; a < 3; ++a) ++ones[(b >> a) & 1u][9 + a];
        }
    Bytes ecc(3, 0);
    for (u32 a = 0; a < 12; ++a)
        for (u32 v = 0; v < 2; ++v) {
            const u32 bit = 2 * a + v;  // 0..23: byte bit / 8
            if (ones[v][a] % 2 == 0) ecc[bit / 8] = static_cast<uint8_t>(ecc[bit / 8] | (1u << (bit % 8)));
        }
    return ecc;
}

TEST(GorvanaCode, HammingIsTheTableAndItsVectors) {
    Bytes d(512, 0);
    uint8_t ecc[3];
    BBMgrGORVANA::Calculate_ECC(d.data(), ecc);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0xFF, 0xFF, 0xFF}));
    d[0] = 0x01;
    BBMgrGORVANA::Calculate_ECC(d.data(), ecc);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0xAA, 0xAA, 0xAA}));
    d[0] = 0;
    d[511] = 0x80;
    BBMgrGORVANA::Calculate_ECC(d.data(), ecc);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0x55, 0x55, 0x55}));
    for (u32 i = 0; i < 512; ++i) d[i] = static_cast<uint8_t>(i);
    BBMgrGORVANA::Calculate_ECC(d.data(), ecc);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0xFF, 0xFF, 0xFF}));
    std::mt19937 rng(134);
    for (int round = 0; round < 8; ++round) {
        for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
        BBMgrGORVANA::Calculate_ECC(d.data(), ecc);
        EXPECT_EQ(Bytes(ecc, ecc + 3), HammingFromTable(d.data()));
        // A single flipped bit: the code's change names its address.
        const u32 at = rng() % 4096;
        Bytes e = d;
        e[at / 8] = static_cast<uint8_t>(e[at / 8] ^ (1u << (at % 8)));
        uint8_t ecc2[3];
        BBMgrGORVANA::Calculate_ECC(e.data(), ecc2);
        u32 addr = 0;
        for (u32 a = 0; a < 12; ++a) {
            const u32 odd = 2 * a + 1;
            const bool changed = (((ecc[odd / 8] ^ ecc2[odd / 8]) >> (odd % 8)) & 1u) != 0;
            if (changed) addr |= 1u << a;
        }
        EXPECT_EQ((addr & 0x1FFu) * 8 + (addr >> 9), at);
    }
}

struct GorvanaWant {
    u32 count;
    std::vector<std::pair<u32, u32>> pairs;
    u32 ffSlots;
};

TEST_F(RbaVktSchemes, GorvanaTablesAndReplacements) {
    struct Row {
        const char* name;
        Geometry g;
        Bad4 bad;
        std::array<GorvanaWant, 4> want;
        std::map<u32, std::array<u32, 4>> map;
    };
    const Row rows[] = {
        {"Device2048", rig::Large8(2048, 2048, 64), {{{}, {10}, {10, 2045}, {3, 2006, 2044}}},
         {GorvanaWant{0, {}, 0}, GorvanaWant{1, {{10, 2045}}, 0}, GorvanaWant{2, {{10, 2044}, {2045, 0}}, 0},
          GorvanaWant{3, {{3, 2045}, {2006, 2043}, {2044, 0}}, 0}},
         {{10, {10, 2045, 2044, 10}}, {3, {3, 3, 3, 2045}}, {2046, {2046, 2046, 2046, 2046}}}},
        {"Build16", Build16(), {{{7}, {}, {4095}, {}}},
         {GorvanaWant{1, {{7, 4093}}, 0}, GorvanaWant{0, {}, 0}, GorvanaWant{0, {}, 1}, GorvanaWant{0, {}, 0}},
         {{7, {4093, 7, 7, 7}}}},
    };
    std::vector<rig::PlacementCase> cases;
    for (const Row& row : rows) {
        const Geometry g = row.g;
        const u32 d = g.devBlocks;
        rig::PlacementCase c = Case(row.name, g, Target{0xDA, 0, 0, 0, 0}, row.bad);
        c.settings = [g, d](sim::SimHost& h) { FillBcm(h, g, {d - 2, d - 1}); };
        c.map = row.map;
        for (int s = 0; s < 4; ++s)
            if (row.bad[static_cast<size_t>(s)].count(d - 1) != 0 || row.bad[static_cast<size_t>(s)].count(d - 2) != 0) {
                c.failing = static_cast<uint8_t>(c.failing | (1u << s));
                c.texts.push_back("Not enough blocks for bad block table area " + std::to_string(d - 1) + " on DUT" +
                                  std::to_string(4 - s) + " \n");
            }
        const auto want = row.want;
        const Bad4 bad = row.bad;
        c.check = [this, g, d, want, bad](const SchemeRig& r) {
            const u32 main = g.mainWords * g.WordBytes();
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("DUT" + std::to_string(s));
                const GorvanaWant& w = want[static_cast<size_t>(s)];
                const auto* scheme = static_cast<const BBMgrGORVANA*>(r.Scheme());
                for (u32 dev : {d - 2, d - 1}) {
                    // A bad table block holds nothing readable: the page handed out is read.
                    const bool failed = !bad[static_cast<size_t>(s)].empty() &&
                                        (bad[static_cast<size_t>(s)].count(d - 1) || bad[static_cast<size_t>(s)].count(d - 2));
                    const uint8_t* p = failed ? scheme->TablePage(s) : r.Nand(s).Page(dev, 0);
                    EXPECT_EQ(p[0], 0x81);
                    EXPECT_EQ(p[1], 0x7E);
                    EXPECT_EQ(u32{p[2]} | u32{p[3]} << 8, w.count);
                    std::vector<std::pair<u32, u32>> pairs;
                    u32 at = 4;
                    for (; at + 4 <= main && !(p[at] == 0xFF && p[at + 1] == 0xFF); at += 4)
                        pairs.push_back({u32{p[at]} | u32{p[at + 1]} << 8, u32{p[at + 2]} | u32{p[at + 3]} << 8});
                    EXPECT_EQ(pairs, w.pairs);
                    EXPECT_TRUE(std::all_of(p + at, p + main, [](uint8_t b) { return b == 0xFF; }));
                    const Bytes ecc = HammingFromTable(p);
                    for (u32 k = 0; k < g.PageBytes() - main; ++k)
                        EXPECT_EQ(p[main + k], k >= 6 && k < 9 ? ecc[k - 6] : 0xFF) << "spare " << k;
                    if (failed) continue;
                    for (u32 pg = 1; pg < 3; ++pg)
                        EXPECT_EQ(Bytes(r.Nand(s).Page(dev, pg), r.Nand(s).Page(dev, pg) + g.PageBytes()), PatternPage(g, dev, pg));
                }
                std::map<u32, u32> repl(w.pairs.begin(), w.pairs.end());
                for (u32 b = 0; b < kUserBlocks; ++b) {
                    if (bad[static_cast<size_t>(s)].count(d - 1) || bad[static_cast<size_t>(s)].count(d - 2)) break;
                    const u32 dev = repl.count(b) != 0 ? repl[b] : b;
                    EXPECT_EQ(Bytes(r.Nand(s).Page(dev, 1), r.Nand(s).Page(dev, 1) + g.PageBytes()), PatternPage(g, b, 1)) << b;
                }
            }
        };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

TEST_F(RbaVktSchemes, GorvanaLayoutAndReserveUsedUp) {
    {
        SchemeRig r(host, rig::Large8(2048, 2048, 64));
        FillUserBlocks(host, rig::Large8(2048, 2048, 64));
        r.Init(0xDA);
        auto* s = static_cast<BBMgrGORVANA*>(r.Scheme());
        EXPECT_EQ(s->RbaStart(), 2006u);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_TRUE(host.SocketStateGet(1, 2046));
        EXPECT_TRUE(host.SocketStateGet(1, 2047));
        for (u32 b = 2006; b < 2046; ++b) EXPECT_FALSE(host.SocketStateGet(1, b)) << b;
        r.PowerUp();
        EXPECT_EQ(Bytes(s->TablePage(0), s->TablePage(0) + 8), (Bytes{0x81, 0x7E, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
        r.Teardown();
    }
    Geometry g = rig::Large8(1024, 1024, 64);  // reserve 1002..1021, tables 1022 and 1023
    g.blkBadMax = 40;                          // lowered to the reserve's 20
    std::set<u32> top{5};
    for (u32 b = 1003; b < 1022; ++b) top.insert(b);
    rig::PlacementCase c = Case("ReserveUsedUp", g, Target{0xDA, 0, 0, 0, 0}, {{{}, {}, top, {}}});
    c.failing = 0b0100;
    c.texts = {"Not enough blocks for reserved 20 on DUT2 \n"};
    c.map = {{5, {5, 5, kNone, 5}}};
    RunPlacements({c});
}

// The table page must hold every entry a list can have: the BCM page of
// 512 main bytes holds 62 entries against a reserve of 64, GORVANA's 127
// slots against a reserve of 160.
TEST_F(RbaVktSchemes, TablePageTooSmallForTheList) {
    std::vector<rig::PlacementCase> cases;
    Geometry bcm = rig::Small8(2048, 2048);
    bcm.blkBadMax = 80;
    Geometry gorvana = rig::Small8(8192, 8192);
    gorvana.blkBadMax = 200;
    for (auto [name, g, id] : {std::tuple<const char*, Geometry, u32>{"Bcm", bcm, 0xC1}, {"Gorvana", gorvana, 0xDA}}) {
        rig::PlacementCase c = Case(name, g, Target{id, 0, 0, 0, 0}, {});
        c.error = 553;
        c.errorText = "Bad block table exceeds one page";
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// Every scheme's destructor line, with the base's.
TEST_F(RbaVktSchemes, DestructorLines) {
    const std::pair<u32, const char*> schemes[] = {{0x113, "BBMgrRBAVKT25: dtor\n"}, {0x118, "BBMgrRBAVKT25: dtor\n"},
                                                   {0x115, "BBMgrRBAVKT14: dtor\n"}, {0xC1, "BBMgrRBA4BCM: dtor\n"},
                                                   {0xDA, "BBMgrGORVANA: dtor\n"}};
    for (const auto& [id, line] : schemes) {
        SCOPED_TRACE(id);
        TearDown();
        SetUp();
        {
            SchemeRig r(host, Build16());
            FillUserBlocks(host, Build16());
            r.Init(id);
            r.PowerUp();
            r.Teardown();
        }
        EXPECT_NE(Console().find(line), std::string::npos);
    }
}

}  // namespace
