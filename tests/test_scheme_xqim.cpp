// BBM XQIM (0x4B) through the scheme rig: four sockets with their own bad
// blocks (inside partitions, at the device top, in a head partition) on this
// build's 16-bit device and on an 8-bit 2048 + 64 device, every device byte
// against a target-side reading written from the formats (the table found
// in the highest good blocks, its CRC and chunks checked, the head's CRC and
// offsets, the partitions walked past the listed blocks); the power cycle
// that reads the tables back; the table and head edge cases; the program
// range of partition layouts; the refusals and the faults mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_BBM_XQIM.h"
#include "SchemeRig.h"
#include "XqimCodes.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

constexpr u32 kId = 0x4B;
constexpr u32 kNone = 0xFFFFFFFFu;

struct Part {
    u32 start, end, length;
};

Geometry G16() { return rig::BuildGeometry(); }
Geometry G8(u32 blocks = 1024) { return rig::Large8(blocks, blocks); }

// ---- The target's side, from the formats ---------------------------------------

// The word CRC bit by bit: table entries by shifts, the update as the
// target runs it (the last word without its table steps).
u32 ModelCrc(const uint8_t* bytes, u32 words) {
    auto entry = [](u32 n) {
        u32 r = n << 24;
        for (int i = 0; i < 8; ++i) r = (r >> 31) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
        return r;
    };
    auto word = [&](u32 k) {
        return u32{bytes[4 * k]} | u32{bytes[4 * k + 1]} << 8 | u32{bytes[4 * k + 2]} << 16 |
               u32{bytes[4 * k + 3]} << 24;
    };
    u32 c = ~word(0);
    for (u32 k = 1; k < words; ++k) {
        for (int i = 0; i < 4; ++i) c = entry(c & 0xFFu) ^ (c >> 8);
        c ^= word(k);
    }
    return ~c;
}

void PutLe32(uint8_t* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
u32 GetLe32(const uint8_t* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

// The spare chunks of a page: per 512-byte sector, its words read most
// significant byte first, the code, "AFM" and the half parity.
void Chunks(Bytes& page, u32 main) {
    const u32 chunk = (static_cast<u32>(page.size()) - main) / (main / 512);
    for (u32 q = 0; q < main / 512; ++q) {
        uint8_t sector[512];
        for (u32 i = 0; i < 512; ++i) sector[i] = page[512 * q + (i & ~3u) + 3 - (i & 3u)];
        uint8_t* c = &page[main + chunk * q];
        xqim::stm_ecc_gen(sector, c, 512);
        c[3] = 'A';
        c[4] = 'F';
        c[5] = 'M';
        c[6] = static_cast<uint8_t>(xqim::stm_afm_lp1617(sector));
    }
}

// The table image as the target expects it: two bits per block, the words
// taken most significant byte first stored reversed, the CRC last.
Bytes TableImage(const std::set<u32>& bad) {
    Bytes t(2048, 0xFF);
    for (u32 b : bad) t[b / 4] = static_cast<uint8_t>(t[b / 4] & ~(3u << (2 * (b % 4))));
    Bytes stored(2048, 0xFF);
    for (u32 i = 0; i < 2044; ++i) stored[i] = t[(i & ~3u) + 3 - (i & 3u)];
    PutLe32(&stored[2044], ModelCrc(stored.data(), 511));
    return stored;
}

Bytes TablePage(const Geometry& g, const std::set<u32>& bad, bool primary) {
    Bytes page(g.PageBytes(), 0xFF);
    const Bytes t = TableImage(bad);
    std::copy(t.begin(), t.end(), page.begin());
    Chunks(page, 2048);
    const char* sig = primary ? "Bbt0" : "1tbB";
    std::memcpy(&page[2048 + 8], sig, 4);
    page[2048 + 12] = 0x01;
    return page;
}

// The n-th good block of a partition's span on one socket.
u32 Walk(const Part& p, const std::set<u32>& bad, u32 k) {
    u32 dev = p.start;
    for (u32 i = 0;; ++dev) {
        if (bad.count(dev) != 0) continue;
        if (i++ == k) return dev;
    }
}

Bytes BlockHead(const std::vector<Part>& parts, u32 b, u32 version, u32 total, const std::set<u32>& bad) {
    Bytes h(131072, 0);
    PutLe32(&h[0], version);
    const Part& head = parts[b - 1];
    for (u32 j = 0; j < total; ++j) {
        const u32 logical = head.start + 3 + j;
        const Part* in = nullptr;
        for (const Part& p : parts)
            if (logical >= p.start && logical <= p.end) in = &p;
        PutLe32(&h[4 * (1 + j)], Walk(*in, bad, logical - in->start) - Walk(head, bad, 0));
    }
    PutLe32(&h[131068], ModelCrc(h.data(), 32767));
    return h;
}

Bytes HeadPage(const Geometry& g, const Bytes& head, u32 page) {
    Bytes v(g.PageBytes(), 0xFF);
    std::copy(head.begin() + 2048 * page, head.begin() + 2048 * (page + 1), v.begin());
    Chunks(v, 2048);
    return v;
}

struct Found {
    u32 primary = kNone, mirror = kNone;
    bool crcOk = false, chunksOk = false;
    std::set<u32> bad;
};

// The target's search: page 0 of the blocks from the top down, the first
// "Bbt0" 0x01 the table, the first "1tbB" 0x01 its mirror; the CRC and the
// chunks checked; every entry but 11 bad.
Found TargetFind(const Geometry& g, const rig::SimNand& nand) {
    Found f;
    for (u32 blk = g.devBlocks - 1; blk + 64 >= g.devBlocks && blk != kNone; --blk) {
        const uint8_t* raw = nand.Page(blk, 0);
        if (raw == nullptr || nand.Programs(blk, 0) == 0) continue;
        const uint8_t* sig = raw + 2048 + 8;
        if (sig[4] != 0x01) continue;
        if (std::memcmp(sig, "1tbB", 4) == 0 && f.mirror == kNone) f.mirror = blk;
        if (std::memcmp(sig, "Bbt0", 4) != 0 || f.primary != kNone) continue;
        f.primary = blk;
        f.crcOk = ModelCrc(raw, 511) == GetLe32(raw + 2044);
        Bytes page(raw, raw + g.PageBytes()), want = page;
        Chunks(want, 2048);
        f.chunksOk = page == want;
        for (u32 b = 0; b < g.devBlocks; ++b) {
            const u32 t = b / 4;
            if (((raw[4 * (t / 4) + 3 - t % 4] >> (2 * (b % 4))) & 3u) != 3u) f.bad.insert(b);
        }
    }
    return f;
}

class Xqim : public BbmFixture {
protected:
    void SetParts(const std::vector<Part>& parts) {
        for (int n = 1; n <= 16; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n);
            const bool used = static_cast<size_t>(n) <= parts.size();
            host.SetNumber(base + " Start", used ? parts[n - 1].start : kNone);
            host.SetNumber(base + " End", used ? parts[n - 1].end : kNone);
            host.SetNumber(base + " Length", used ? parts[n - 1].length : 0);
        }
    }
    void FillImage(const Geometry& g, const std::vector<Part>& parts) {
        std::set<u32> blocks = {g.devBlocks - 1, g.devBlocks - 2};
        for (const Part& p : parts)
            for (u32 b = p.start; b < p.start + p.length; ++b) blocks.insert(b);
        for (u32 b : blocks)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, SchemeRig::PatternPage(g, b, pg));
    }
    // Every programmed page of socket d against the target's reading.
    void ExpectDevice(const SchemeRig& r, const Geometry& g, const std::vector<Part>& parts, u32 b, u32 version,
                      u32 total, int d, const std::set<u32>& bad) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const u32 n = g.devBlocks;
        std::vector<u32> top;
        for (u32 blk = n - 1; top.size() < 2; --blk)
            if (bad.count(blk) == 0) top.push_back(blk);
        const Found f = TargetFind(g, r.Nand(d));
        EXPECT_EQ(f.primary, top[0]);
        EXPECT_EQ(f.mirror, top[1]);
        EXPECT_TRUE(f.crcOk);
        EXPECT_TRUE(f.chunksOk);
        EXPECT_EQ(f.bad, bad);
        const Bytes head = BlockHead(parts, b, version, total, bad);
        EXPECT_EQ(GetLe32(&head[131068]), ModelCrc(head.data(), 32767));
        std::set<u32> heads;
        for (u32 i = 0; i < 3; ++i) heads.insert({parts[b - 1].start + i, parts[b].start + i});
        // Image block -> device block, the table blocks last.
        std::map<u32, u32> where;
        for (const Part& p : parts)
            for (u32 k = 0; k < p.length; ++k) where[p.start + k] = Walk(p, bad, k);
        where[n - 1] = top[0];
        where[n - 2] = top[1];
        std::set<u32> devs;
        for (const auto& [img, dev] : where) {
            ASSERT_EQ(devs.count(dev), 0u) << "two image blocks on device block " << dev;
            devs.insert(dev);
            ASSERT_EQ(bad.count(dev), 0u);
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                Bytes want = SchemeRig::PatternPage(g, img, pg);
                if (heads.count(img) != 0) want = HeadPage(g, head, pg);
                if (img >= n - 2 && pg == 0) want = TablePage(g, bad, img == n - 1);
                const uint8_t* raw = r.Nand(d).Page(dev, pg);
                ASSERT_NE(raw, nullptr);
                ASSERT_EQ(r.Nand(d).Programs(dev, pg), 1u) << "image " << img << " page " << pg;
                ASSERT_TRUE(std::equal(want.begin(), want.end(), raw)) << "image " << img << " on " << dev << " page " << pg;
            }
        }
        EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), devs);
    }
    std::set<u32> Listed(const BadBlockMgr* s, int d) {
        std::set<u32> l;
        for (u32 i = 0; i < s->m_bb_listed[d]; ++i) l.insert(s->m_bb_list_p[d][i].blk_num);
        return l;
    }
    std::optional<sim::FailReport> FailOf(int d, u32 value) {
        for (const auto& f : host.FailReports())
            if ((f.dutMask & (1u << d)) != 0 && f.value == value) return f;
        return std::nullopt;
    }
    bool LogHas(const std::string& line, size_t from = 0) {
        for (const std::string& l : Log(from))
            if (l == line) return true;
        return false;
    }
    sim::HostError InitError(const Geometry& g) {
        host.SetDeviceBlocks(g.devBlocks);
        BBMgr_BBM_XQIM* s = Make<BBMgr_BBM_XQIM>(g);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        s->DeleteObj();
        return e;
    }
};

// ---- Round trips ----------------------------------------------------------------

TEST_F(Xqim, ProgramPowerCycleAndReadTheTablesBack) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<Part> parts;
        u32 b, version, total;
        std::set<u32> bad[4];
        int fresh;
    };
    const u32 t16 = 4095, t8 = 1023;
    const std::vector<Case> cases = {
        // Bad block 5 (table byte 1, stored at page byte 2), the top blocks,
        // a head partition's blocks, a block the head describes.
        {"Build16", G16(), {{0, 9, 6}, {10, 29, 12}, {30, 59, 8}, {60, 4000, 4}}, 2, 0x1234, 5,
         {{}, {t16, t16 - 2, 5}, {11, 15, t16 - 1, 40}, {2, 31, 4093, 3000}}, 3},
        {"Large8", G8(), {{0, 9, 6}, {10, 29, 12}, {30, 59, 8}, {60, 1000, 4}}, 3, 7, 20,
         {{t8}, {t8 - 1, t8 - 2, 33}, {12, 31}, {}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        host.SetNumber("XQIM: SwVersion", c.version);
        host.SetNumber("XQIM: TotalBlocks", c.total);
        host.SetNumber("XQIM: BlockHeadStartPartition", c.b);
        host.SetDeviceBlocks(c.g.devBlocks);
        SchemeRig r(host, c.g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        FillImage(c.g, c.parts);
        r.Init(kId);
        r.PowerUp();
        EXPECT_TRUE(host.FailReports().empty());
        r.Program();
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        for (int d = 0; d < 4; ++d) ExpectDevice(r, c.g, c.parts, c.b, c.version, c.total, d, c.bad[d]);
        // The next power-up takes every socket's bad blocks from its table.
        r.Init(kId);
        r.PowerUp();
        EXPECT_TRUE(host.FailReports().empty());
        const auto* s = static_cast<const BBMgr_BBM_XQIM*>(r.Scheme());
        EXPECT_EQ(s->FoundIndex(), 1);  // a socket with a bad last block reads its table at N - 2
        for (int d = 0; d < 4; ++d) EXPECT_EQ(Listed(r.Scheme(), d), c.bad[d]) << "DUT" << d;
        // A fresh device among programmed ones fails with 0x4242.
        r.SetBadBlocks(c.fresh, {7});
        const size_t logFrom = host.EventLog().size();
        r.Init(kId);
        r.PowerUp();
        const auto f = FailOf(c.fresh, 0x4242);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->dutMask, 1u << c.fresh);
        EXPECT_EQ(f->flag, 1u);
        EXPECT_TRUE(LogHas("Fresh and Reprogram devices are mixed 1", logFrom));
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << p;
        TearDown();
    }
}

// ---- The table, the head and the read-back rules ----------------------------------

TEST_F(Xqim, TableAndHeadEdgeCases) {
    const Geometry g = G8();
    const u32 n = g.devBlocks;
    struct Case {
        const char* name;
        std::set<u32> bad;
        u32 primary, mirror;
        std::function<void(const uint8_t* image)> check;
    };
    const std::vector<Case> cases = {
        {"NoBadBlocks", {}, n - 1, n - 2,
         [](const uint8_t* t) {
             EXPECT_TRUE(std::all_of(t, t + 2044, [](uint8_t v) { return v == 0xFF; }));
             EXPECT_EQ(Bytes(t + 2044, t + 2048), (Bytes{0xE5, 0x2F, 0x35, 0xAD}));
         }},
        {"TopAndThirdBad", {n - 1, n - 3}, n - 2, n - 4, nullptr},
        {"Block5", {5}, n - 1, n - 2,
         [](const uint8_t* t) {
             EXPECT_EQ(t[2], 0xF3);  // table byte 1 after the word reversal
             EXPECT_EQ(t[1], 0xFF);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts({{0, 9, 6}, {100, 120, 10}, {121, 140, 10}});
        host.SetNumber("XQIM: TotalBlocks", 2);
        host.SetNumber("XQIM: SwVersion", 9);
        host.SetDeviceBlocks(n);
        SchemeRig r(host, g);
        r.SetBadBlocks(0, c.bad);
        r.Init(kId);
        r.PowerUp();
        const auto* s = static_cast<const BBMgr_BBM_XQIM*>(r.Scheme());
        EXPECT_EQ(s->GETBBTBLOCK(0, n - 1), c.primary);
        EXPECT_EQ(s->GETBBTBLOCK(0, n - 2), c.mirror);
        EXPECT_EQ(Bytes(s->TableImage(0), s->TableImage(0) + 2048), TableImage(c.bad));
        if (c.check) c.check(s->TableImage(0));
        // T = 2, B = 2, partition 2 from block 100 without bad blocks.
        const uint8_t* h = s->BlockHead(1);
        EXPECT_EQ(GetLe32(h), 9u);
        EXPECT_EQ(GetLe32(h + 4), 3u);
        EXPECT_EQ(GetLe32(h + 8), 4u);
        EXPECT_TRUE(std::all_of(h + 12, h + 131068, [](uint8_t v) { return v == 0; }));
        EXPECT_EQ(GetLe32(h + 131068), ModelCrc(h, 32767));
        EXPECT_EQ(Catch([&] { s->GETBBTBLOCK(0, n - 3); }).text, "Paremeter Out of range only could be 2 choices");
        Bytes page(g.PageBytes());
        EXPECT_EQ(Catch([&] { s->SetSpareBBTSignature(page.data(), 5); }).text,
                  "Paremeter Out of range int SetSpareBBTSignature :only could be 2 choices");
        r.Teardown();
        TearDown();
    }
}

// The analysis on pages handed in directly: the mirror only without a
// primary, 01 and 10 bad, entries past the device ignored, the table
// block's own entry by the debug level.
TEST_F(Xqim, ReadBackRules) {
    const u32 n = 1022;  // not a multiple of 4: the last table byte names blocks 1022, 1023
    const Geometry g = G8(n);
    auto words = [&](const Bytes& page) {
        std::vector<uint16_t> w(page.size());
        for (size_t i = 0; i < page.size(); ++i) w[i] = static_cast<uint16_t>(0xFF00 | page[i]);
        return w;
    };
    Bytes primary = TablePage(g, {3, 1022, 1023}, true);
    // Block 8 reads 01, block 9 reads 10 (table byte 2, page byte 1).
    primary[1] = static_cast<uint8_t>((primary[1] & 0xF0) | 0x01 | 0x08);
    const Bytes mirror = TablePage(g, {4, n - 2}, false);
    struct Case {
        const char* name;
        const Bytes* first;
        const Bytes* second;
        u32 debug;
        std::set<u32> bad;
        bool outOfRange;  // the mirror's own block taken out of both ranges
        std::vector<std::string> lines;
    };
    const Bytes erased(g.PageBytes(), 0xFF);
    const std::vector<Case> cases = {
        {"Primary", &primary, &mirror, 0, {3, 8, 9}, false, {}},
        {"MirrorWithoutPrimary", &erased, &mirror, 0, {4}, false, {}},
        {"MirrorOwnBlockDebug1", &erased, &mirror, 1, {4}, true,
         {"BBmark found: s:4 b:1020 i:1, Disabling Erase & Program for BBTABLE block."}},
        {"MirrorOwnBlockDebug2", &erased, &mirror, 2, {4}, false,
         {"BB-Signature found in device: 4  block: 1020  index: 1",
          "BBmark found: s:4 b:1020 i:1, Enabling Erase & Program for BBTABLE block."}},
        {"Fresh", &erased, &erased, 0, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts({{0, 9, 6}, {10, 29, 12}, {30, 59, 8}});
        host.SetNumber("Debug Messages in Eventlog", c.debug);
        host.SetDeviceBlocks(n);
        BBMgr_BBM_XQIM* s = Make<BBMgr_BBM_XQIM>(g);
        s->Initialize();
        s->NewDevicesNotify();
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        int blk = 0, page = 7;
        ASSERT_EQ(s->BB_TableQueryPage(1, blk, page), 1);
        EXPECT_EQ(blk, static_cast<int>(n - 2));
        EXPECT_EQ(page, 0);
        EXPECT_EQ(s->BB_TableQueryPage(2, blk, page), 0);
        std::vector<uint16_t> w0 = words(*c.first), w1 = words(*c.second);
        BadBlockMgr::ushort* p0[4] = {w0.data(), w0.data(), w0.data(), w0.data()};
        BadBlockMgr::ushort* p1[4] = {w1.data(), w1.data(), w1.data(), w1.data()};
        // The second page is analysed even after a primary: its mirror
        // must not count then.
        EXPECT_EQ(s->BB_TableAnalyzeResult(0, p0) != 0, c.first == &erased);
        s->BB_TableAnalyzeResult(1, p1);
        std::vector<uint8_t> table(n, 0);
        const bool any = !c.bad.empty();
        EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), any ? 1 : 0);
        std::set<u32> got;
        for (u32 b = 0; b < n; ++b)
            if (table[b] != 0) {
                got.insert(b);
                EXPECT_EQ(table[b], 0xF) << b;
            }
        EXPECT_EQ(got, c.bad);
        EXPECT_EQ(host.SocketStateGet(1, n - 2), !c.outOfRange);
        EXPECT_EQ(host.SocketStateGet(0, n - 2), !c.outOfRange);
        for (const std::string& l : c.lines) EXPECT_TRUE(LogHas(l)) << l;
        s->DeleteObj();
        TearDown();
    }
}

// ---- Initialize: the program range, the refusals ----------------------------------

TEST_F(Xqim, ProgramRangeOfPartitionLayouts) {
    const Geometry g = G8();
    const u32 n = g.devBlocks;
    std::vector<Part> all16;
    for (u32 i = 0; i < 16; ++i) all16.push_back({10 + 60 * i, 69 + 60 * i, i == 15 ? 30u : 5u});
    struct Case {
        const char* name;
        std::vector<Part> parts;
    };
    const std::vector<Case> cases = {
        {"Contiguous", {{0, 9, 10}, {10, 29, 20}, {30, 59, 30}}},
        {"Gaps", {{4, 9, 3}, {20, 29, 5}, {40, 59, 8}}},
        {"Partition16Used", all16},
        {"LastEndsLow", {{0, 9, 6}, {10, 29, 12}, {30, 500, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        host.SetDeviceBlocks(n);
        host.SetDefaultSelection(n, true);
        BBMgr_BBM_XQIM* s = Make<BBMgr_BBM_XQIM>(g);
        s->Initialize();
        std::set<u32> want = {n - 1, n - 2};
        for (const Part& p : c.parts)
            for (u32 b = p.start; b < p.start + p.length; ++b) want.insert(b);
        std::set<u32> got;
        for (u32 b = 0; b < n; ++b)
            if (host.SocketStateGet(1, b)) got.insert(b);
        EXPECT_EQ(got, want);
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(Xqim, InitializeRefusals) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<Part> parts;
        std::vector<std::pair<std::string, u32>> extra;
        const char* text;  // null: no error
    };
    const std::vector<Part> ok = {{0, 9, 6}, {10, 29, 12}, {30, 59, 8}};
    const std::vector<Case> cases = {
        {"Build16", G16(), ok, {}, nullptr},
        {"Large8", G8(), ok, {}, nullptr},
        {"SmallPage", rig::Small8(), ok, {}, "Page Size is not supported"},
        {"BigPage", rig::Page4096x8(), ok, {}, "Page Size is not supported"},
        {"128Pages", rig::Large8(1024, 1024, 128), ok, {}, "Page Size is not supported"},
        {"At8176", G8(8176), ok, {}, nullptr},
        {"Over8176", G8(8180), ok, {}, "Bad block manager does not support creating tables larger than 1 page."},
        {"EndBeyond", G8(), {{0, 9, 6}, {10, 29, 12}, {30, 1024, 8}}, {}, "Partition End Address exceeds device size."},
        {"EndOnTable", G8(), {{0, 9, 6}, {10, 29, 12}, {30, 1022, 8}}, {},
         "Partition End Address overlaps BB table blocks."},
        {"EndBelowTable", G8(), {{0, 9, 6}, {10, 29, 12}, {30, 1021, 8}}, {}, nullptr},
        {"Partition1Unused", G8(), {{kNone, kNone, 0}, {10, 29, 12}, {30, 59, 8}}, {},
         "Partition 1 is in use after an unused partition."},
        {"Hole", G8(), {{0, 9, 6}, {10, 29, 12}, {kNone, kNone, 0}, {60, 79, 8}}, {},
         "Partition 3 is in use after an unused partition."},
        {"Overlap", G8(), {{0, 9, 6}, {5, 29, 12}, {30, 59, 8}}, {}, "Partition 1 overlaps partition 0."},
        {"EndBeforeStart", G8(), {{0, 9, 6}, {10, 29, 12}, {30, 20, 0}}, {}, "Partition 2 ends before it starts."},
        {"LengthOverSize", G8(), {{0, 9, 11}, {10, 29, 12}, {30, 59, 8}}, {}, "Partition 0 Length exceeds its size."},
        {"NoEnd", G8(), {{0, 9, 6}, {10, 29, 12}, {30, kNone, 8}}, {}, "Partition 2 has no End Address."},
        {"Head16", G8(), ok, {{"XQIM: BlockHeadStartPartition", 16}}, "XQIM: BlockHeadStartPartition is out of range."},
        {"Head0", G8(), ok, {{"XQIM: BlockHeadStartPartition", 0}}, "XQIM: BlockHeadStartPartition is out of range."},
        {"HeadNextUnused", G8(), ok, {{"XQIM: BlockHeadStartPartition", 3}},
         "XQIM: BlockHeadStartPartition is out of range."},
        {"HeadShort", G8(), {{0, 9, 6}, {10, 29, 2}, {30, 59, 8}}, {},
         "XQIM: BlockHeadStartPartition is out of range."},
        {"HeadPartition1", G8(), ok, {{"XQIM: BlockHeadStartPartition", 1}}, nullptr},
        {"TotalInside", G8(), ok, {{"XQIM: TotalBlocks", 47}}, nullptr},
        {"TotalPastPartitions", G8(), ok, {{"XQIM: TotalBlocks", 48}}, "XQIM: TotalBlocks is out of range."},
        {"TotalOverHead", G8(), ok, {{"XQIM: TotalBlocks", 32767}}, "XQIM: TotalBlocks is out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        for (const auto& [name, v] : c.extra) host.SetNumber(name, v);
        const sim::HostError e = InitError(c.g);
        EXPECT_EQ(e.code, c.text != nullptr ? 553u : 0u);
        if (c.text != nullptr) {
            EXPECT_EQ(e.text, c.text);
        }
        TearDown();
    }
}

// A table block pushed down onto partition data by bad blocks at the top:
// that socket fails, the others are programmed.
TEST_F(Xqim, TableBlockOnImageDataFailsTheSocket) {
    const Geometry g = G8();
    const u32 n = g.devBlocks;
    SetParts({{0, 9, 6}, {10, 29, 12}, {30, n - 3, n - 33}});
    host.SetDeviceBlocks(n);
    SchemeRig r(host, g);
    r.SetBadBlocks(2, {n - 1, n - 2});
    r.Init(kId);
    r.PowerUp();
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 1u << 2);
    EXPECT_TRUE(LogHas("BB table block 1020 holds image data on SKT 2 \n"));
    // A host that does not go on with the failed socket stops power-up.
    host.SetFailAnswer(0);
    r.Init(kId);
    EXPECT_EQ(Catch([&] { r.PowerUp(); }).code, 553u);
    host.ClearFailAnswer();
    r.Teardown();
}

}  // namespace
