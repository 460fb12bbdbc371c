// The first-generation i.MX NFC table schemes 0xAD and 0x10E and the
// family frame under them, through the scheme rig: four sockets with their
// own bad blocks on an 8-bit 2048 + 64 device and a 16-bit 1024 + 32-word
// one, each device byte for byte against a target-side reading written from
// the on-flash format (the table found among the last four blocks, its codes,
// its bad set, the partitions walked as the target's software walks them),
// the table read back at the next power-up, fresh devices among programmed
// ones, the frame's checks and scan rules as case tables, and the faults the
// frame refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "FrameEcc.h"
#include "SchemeRig.h"
#include "SpecialBBMark.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kEcc = 0xAD;
constexpr u32 k27 = 0x10E;

struct Part {
    u32 start, end, length;
};

Geometry G8() {
    Geometry g = rig::Large8(2048, 2048, 4);
    g.blkBadMax = 40;
    return g;
}

Geometry G16() {
    Geometry g = rig::BuildGeometry();
    g.devBlocks = g.imgBlocks = 1024;
    g.spareWords = 32;
    g.pagesPerBlk = 4;
    g.blkBadMax = 40;
    return g;
}

Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 5 + page * 17 + i * 3);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

// The table page's image prototype: "Bbt0", 0x01, 0xFF, then the pattern.
Bytes PrototypePage(const Geometry& g) {
    Bytes v = PatternPage(g, g.devBlocks - 1, 0);
    const uint8_t head[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    std::memcpy(v.data(), head, 6);
    return v;
}

void SwapPairs(Bytes& b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

u32 N4(const Geometry& g) { return g.mainWords / 4; }

// ---- The target's side, from the format ------------------------------------------

// The table page as the format gives it: base's bytes (the image page or
// 0xFF) with the table from byte 0, pattern, 0x01, 0xFF at n; the pairs
// exchanged on a 16-bit bus; then the 512-byte code (EccGen3 inverted,
// rotated right by two) and the 3-byte code at n + 6 and n + 9.
Bytes FormatTablePage(const Geometry& g, Bytes base, const char* pattern, const std::set<u32>& bad) {
    const u32 n = N4(g);
    for (u32 i = 0; i < n; ++i) base[i] = 0xFF;
    std::memcpy(&base[n], pattern, 4);
    base[n + 4] = 0x01;
    base[n + 5] = 0xFF;
    for (u32 b : bad)
        if (b / 4 < n) base[b / 4] = static_cast<uint8_t>(base[b / 4] & ~(3u << (2 * (b % 4))));
    if (g.width == 16) SwapPairs(base);
    EccGen3(base.data(), true);
    const u32 v = ecc_gen[0] | u32{ecc_gen[1]} << 8 | u32{ecc_gen[2]} << 16;
    const u32 code = (v >> 2) | (v & 3u) << 22;
    const u32 code3 = make_ecc_3byte(&base[n]);
    base[n + 6] = static_cast<uint8_t>(code);
    base[n + 7] = static_cast<uint8_t>(code >> 8);
    base[n + 8] = static_cast<uint8_t>(code >> 16);
    base[n + 9] = static_cast<uint8_t>(code3);
    base[n + 10] = static_cast<uint8_t>(code3 >> 8);
    return base;
}

struct Found {
    u32 block = kNone;
    bool mirror = false;
    bool codesOk = false;
    std::set<u32> bad;
};

// The target's search: page 0 of the top four blocks, highest first, for
// "Bbt0" (or "1tbB" when no primary is there); the codes checked; every
// pair but 11 bad. Where n + 11 lies inside the first 512 bytes (every page
// but the 8-bit 2048-byte one) the 512-byte code covers its own five bytes:
// it was taken with the bytes there before the codes (`before`, bus order).
Found TargetFind(const Geometry& g, const rig::SimNand& nand, const Bytes& before) {
    const u32 n = N4(g);
    Found best;
    for (int pass = 0; pass < 2 && best.block == kNone; ++pass)
        for (u32 blk = g.devBlocks - 1; blk + 4 >= g.devBlocks; --blk) {
            const uint8_t* raw = nand.Page(blk, 0);
            if (raw == nullptr || nand.Programs(blk, 0) == 0) continue;
            Bytes bus(raw, raw + g.PageBytes());
            Bytes dev = bus;
            if (g.width == 16) SwapPairs(dev);
            if (std::memcmp(&dev[n], pass == 0 ? "Bbt0" : "1tbB", 4) != 0 || dev[n + 4] != 1 || dev[n + 5] != 0xFF)
                continue;
            best.block = blk;
            best.mirror = pass == 1;
            Bytes covered = bus;
            for (u32 i = n + 6; i < n + 11; ++i) covered[i] = before[i];
            EccGen3(covered.data(), true);
            const u32 v = ecc_gen[0] | u32{ecc_gen[1]} << 8 | u32{ecc_gen[2]} << 16;
            const u32 code = (v >> 2) | (v & 3u) << 22;
            const u32 code3 = make_ecc_3byte(&bus[n]);
            best.codesOk = bus[n + 6] == (code & 0xFF) && bus[n + 7] == ((code >> 8) & 0xFF) &&
                           bus[n + 8] == (code >> 16) && bus[n + 9] == (code3 & 0xFF) && bus[n + 10] == (code3 >> 8);
            for (u32 b = 0; b < g.devBlocks; ++b)
                if (((dev[b / 4] >> (2 * (b % 4))) & 3u) != 3u) best.bad.insert(b);
            break;
        }
    return best;
}

// Where the target's software finds each image block of one socket: walked
// partitions skip bad blocks; 0xAD keeps its last partition in place (a
// bad block, or the table's block, holds no data) with the table on the
// partition's highest good block; 0x10E has its tables on the two highest
// good blocks among the last four. Value: device block; table pages are
// marked in `tables` (image block -> pattern).
struct Placement {
    std::map<u32, u32> blocks;
    std::map<u32, const char*> tables;
};

Placement TargetWalk(const Geometry& g, u32 scheme, const std::vector<Part>& parts, const std::set<u32>& bad) {
    Placement pl;
    const u32 N = g.devBlocks;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (scheme == kEcc && i + 1 == parts.size()) {
            u32 top = kNone;
            for (u32 b = p.end + 1; b-- > p.start;)
                if (bad.count(b) == 0) {
                    top = b;
                    break;
                }
            const bool tableInRange = N - 1 >= p.start && N - 1 < p.start + p.length;
            for (u32 b = p.start; b < p.start + p.length; ++b)
                if (b != N - 1 && bad.count(b) == 0 && b != top) pl.blocks[b] = b;
            if (tableInRange && top != kNone) {
                pl.blocks[N - 1] = top;
                pl.tables[N - 1] = "Bbt0";
            }
            continue;
        }
        u32 dev = p.start;
        for (u32 k = 0; k < p.length; ++k) {
            while (bad.count(dev) != 0) ++dev;
            pl.blocks[p.start + k] = dev++;
        }
    }
    if (scheme == k27) {
        std::vector<u32> good;
        for (u32 b = N - 1; b + 4 >= N && good.size() < 2; --b)
            if (bad.count(b) == 0) good.push_back(b);
        if (good.size() == 2) {
            pl.blocks[N - 1] = good[0];
            pl.blocks[N - 2] = good[1];
            pl.tables[N - 1] = "Bbt0";
            pl.tables[N - 2] = "1tbB";
        }
    }
    return pl;
}

class NfcGen1 : public BbmFixture {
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
    void FillImage(const Geometry& g, u32 scheme, const std::vector<Part>& parts) {
        for (const Part& p : parts)
            for (u32 b = p.start; b < p.start + p.length && b < g.devBlocks; ++b)
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
        if (scheme == kEcc) host.Image().SetPage(g.devBlocks - 1, 0, PrototypePage(g));
    }
    // Socket d's device against the target's reading.
    void ExpectDevice(const SchemeRig& r, const Geometry& g, u32 scheme, const std::vector<Part>& parts, int d,
                      const std::set<u32>& bad) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const Placement pl = TargetWalk(g, scheme, parts, bad);
        std::set<u32> devs;
        for (const auto& [img, dev] : pl.blocks) {
            ASSERT_EQ(devs.count(dev), 0u) << "two image blocks on device block " << dev;
            devs.insert(dev);
            ASSERT_EQ(bad.count(dev), 0u);
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                const auto t = pl.tables.find(img);
                if (t != pl.tables.end() && scheme == k27 && pg != 0) {
                    EXPECT_EQ(r.Nand(d).Programs(dev, pg), 0u) << "table block " << dev << " page " << pg;
                    continue;
                }
                Bytes want = PatternPage(g, img, pg);
                if (t != pl.tables.end() && pg == 0)
                    want = FormatTablePage(g, scheme == kEcc ? PrototypePage(g) : Bytes(g.PageBytes(), 0xFF), t->second,
                                           bad);
                const uint8_t* got = r.Nand(d).Page(dev, pg);
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(Bytes(got, got + want.size()), want) << "image " << img << " on " << dev << " page " << pg;
                EXPECT_EQ(r.Nand(d).Programs(dev, pg), 1u);
            }
        }
        EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), devs);
        if (!pl.tables.empty()) {
            Bytes before = scheme == kEcc ? PrototypePage(g) : Bytes(g.PageBytes(), 0xFF);
            if (g.width == 16) SwapPairs(before);
            const Found f = TargetFind(g, r.Nand(d), before);
            EXPECT_EQ(f.block, pl.blocks.at(g.devBlocks - 1));
            EXPECT_TRUE(f.codesOk);
            EXPECT_EQ(f.bad, bad);
        }
    }
    std::set<u32> Listed(const BadBlockMgr* s, int d) {
        std::set<u32> l;
        for (u32 i = 0; i < s->m_bb_listed[d]; ++i) l.insert(s->m_bb_list_p[d][i].blk_num);
        return l;
    }
    std::optional<sim::FailReport> FailOf(int d, u32 flagOrValue) {
        for (const auto& f : host.FailReports())
            if ((f.dutMask & (1u << d)) != 0 && (f.flag == flagOrValue || f.value == flagOrValue)) return f;
        return std::nullopt;
    }
    bool LogHas(const std::string& line, size_t from = 0) {
        for (const std::string& l : Log(from))
            if (l == line) return true;
        return false;
    }
    template <class S>
    sim::HostError InitError(const Geometry& g) {
        host.SetDeviceBlocks(g.devBlocks);
        S* s = Make<S>(g);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        s->DeleteObj();
        return e;
    }
};

// ---- Round trips ------------------------------------------------------------------

TEST_F(NfcGen1, ProgramPowerCycleAndReadTheTablesBack) {
    struct Case {
        const char* name;
        Geometry g;
        u32 scheme;
        std::vector<Part> parts;
        std::set<u32> bad[4];
        unsigned failing;  // sockets whose table partition is short (failed, left alone)
        int fresh;         // a programmed socket given a fresh device afterwards
    };
    const u32 t8 = 2047, t16 = 1023;
    const std::vector<Case> cases = {
        {"Imx27x8", G8(), k27, {{1, 20, 15}, {21, 400, 370}, {401, 2043, 1600}},
         {{2, 3, 4, t8}, {t8 - 1, t8 - 2}, {500, 501, 30, 2040, 2043}, {}}, 0, 3},
        {"Imx27x16", G16(), k27, {{0, 99, 90}, {100, 1019, 900}},
         {{t16, t16 - 1}, {5}, {t16 - 2}, {99, 100}}, 0, 1},
        {"ImxEccx8", G8(), kEcc, {{1, 20, 15}, {21, 1000, 900}, {2040, 2047, 8}},
         {{5, 6, 7}, {2045}, {30, 2000, 1000}, {}}, 0x2, 3},
        {"ImxEccx16", G16(), kEcc, {{0, 99, 90}, {100, 999, 880}, {1016, 1023, 8}},
         {{1, 2}, {}, {1018}, {500, 501, 502, 503, 504, 505}}, 0x4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        host.SetDeviceBlocks(c.g.devBlocks);
        SchemeRig r(host, c.g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        FillImage(c.g, c.scheme, c.parts);
        r.Init(c.scheme);
        r.PowerUp();
        unsigned failed = 0;
        for (const auto& f : host.FailReports()) {
            EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_READ);
            EXPECT_EQ(f.value, 0u);
            EXPECT_EQ(f.flag, 1u);
            failed |= f.dutMask;
        }
        EXPECT_EQ(failed, c.failing);
        r.Program();
        r.Verify();
        EXPECT_EQ(r.PreProgrammed().front(), c.g.devBlocks - 1);
        for (int d = 0; d < 4; ++d) {
            if ((c.failing & (1u << d)) != 0) {
                EXPECT_TRUE(r.Nand(d).ProgrammedBlocks().empty());
                continue;
            }
            ExpectDevice(r, c.g, c.scheme, c.parts, d, c.bad[d]);
        }
        // The next power-up takes every active socket's bad blocks from its table.
        const size_t reports = host.FailReports().size();
        r.Init(c.scheme);
        r.PowerUp();
        EXPECT_EQ(host.FailReports().size(), reports) << "no socket fails with tables on every device";
        for (int d = 0; d < 4; ++d)
            if ((c.failing & (1u << d)) == 0) EXPECT_EQ(Listed(r.Scheme(), d), c.bad[d]) << "DUT" << d;
        // A fresh device among programmed ones fails alone.
        r.SetBadBlocks(c.fresh, {7});
        const size_t logFrom = host.EventLog().size();
        r.Init(c.scheme);
        r.PowerUp();
        const auto f = FailOf(c.fresh, 0x4242);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->dutMask, 1u << c.fresh);
        EXPECT_EQ(f->value, 0x4242u);
        EXPECT_EQ(f->flag, 1u);
        EXPECT_TRUE(LogHas("Fresh and Reprogram devices are mixed 3", logFrom));
        EXPECT_EQ(host.FailReports().size(), reports + 1);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

}  // namespace
