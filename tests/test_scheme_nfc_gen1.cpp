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

#include <array>
#include <cstring>
#include <functional>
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
            if ((c.failing & (1u << d)) == 0) {
                EXPECT_EQ(Listed(r.Scheme(), d), c.bad[d]) << "DUT" << d;
            }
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

// ---- Initialize ---------------------------------------------------------------------

TEST_F(NfcGen1, InitializeRefusals) {
    const Geometry g = G8();  // 2048 blocks
    struct Case {
        const char* name;
        u32 scheme;
        std::vector<Part> parts;
        std::function<void(sim::SimHost&)> extra;
        u32 code;
        const char* text;  // null: no error
    };
    const u32 N = g.devBlocks;
    const std::vector<Case> cases = {
        {"EndAtDeviceSize", kEcc, {{0, N, 10}}, nullptr, 553, "Partition End Address exceeds device size."},
        {"EndAtLastBlock", kEcc, {{0, N - 1, 10}}, nullptr, 0, nullptr},
        {"EndBeforeStart", kEcc, {{10, 9, 0}}, nullptr, 553, "Partition Start address exceeds end address."},
        {"Partitions1And3", kEcc, {{0, 9, 5}, {kNone, kNone, 0}, {20, 29, 5}}, nullptr, 553, "Partition overlap."},
        {"Overlap", k27, {{0, 9, 5}, {9, 29, 5}}, nullptr, 553, "Partition overlap."},
        {"LengthBeyondSizeEcc", kEcc, {{0, 9, 11}}, nullptr, 553, "Partition length exceeds partition size."},
        {"LengthBeyondSize27", k27, {{0, 9, 11}}, nullptr, 553, "Partition length exceeds partition size."},
        {"UsedWithoutEnd", kEcc, {{0, 9, 5}, {10, kNone, 5}}, nullptr, 553, "Partition 1 has no End Address."},
        {"NoRoomForTables", k27, {{0, N - 4, 10}}, nullptr, 553, "There are no enough blocks for BBTs."},
        {"RoomForTables", k27, {{0, N - 5, 10}}, nullptr, 0, nullptr},
        {"MarkOffsetBeyondSpare", kEcc, {{0, 9, 5}},
         [](sim::SimHost& h) {
             h.SetNumber("Special BB Mark Valid", 1);
             h.SetNumber("Bad Block Marker Offset", 64);
         },
         553, "Bad Block Marker Offset is beyond the spare area."},
        {"MarkOffsetEndCode", k27, {{0, 9, 5}},
         [](sim::SimHost& h) {
             h.SetNumber("Special BB Mark Valid", 1);
             h.SetNumber("Bad Block Marker Offset", 63);
         },
         553, "Bad Block Marker Offset is beyond the spare area."},
        {"MissingSetting", kEcc, {{0, 9, 5}}, [](sim::SimHost& h) { h.Remove("QMP Partition 7 Length"); }, 553,
         "Missing parameter: QMP Partition 7 Length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        if (c.extra) c.extra(host);
        const sim::HostError e = c.scheme == kEcc ? InitError<BBMgr_GMPF_NFC_IMX_ECC_BBT>(g)
                                                  : InitError<BBMgr_GMPF_NFC_IMX27_BBT>(g);
        EXPECT_EQ(e.code, c.code);
        if (c.text != nullptr) {
            EXPECT_EQ(e.text, c.text);
        }
        TearDown();
    }
    // This build's device (4096 blocks, 256 table bytes on its page): refused by both.
    for (u32 id : {kEcc, k27}) {
        SetUp();
        SetParts({{0, 9, 5}});
        const Geometry b = rig::BuildGeometry();
        const sim::HostError e =
            id == kEcc ? InitError<BBMgr_GMPF_NFC_IMX_ECC_BBT>(b) : InitError<BBMgr_GMPF_NFC_IMX27_BBT>(b);
        EXPECT_EQ(e.code, 553u) << id;
        EXPECT_EQ(e.text, "Bad block manager does not support creating tables larger than 1 page.") << id;
        TearDown();
    }
}

TEST_F(NfcGen1, BuildLineRangeBuffersAndTwoObjects) {
    const Geometry g = G8();
    SetParts({{1, 20, 15}, {30, 40, 11}});
    host.SetDeviceBlocks(g.devBlocks);
    auto* a = Make<BBMgr_GMPF_NFC_IMX27_BBT>(g);
    const size_t from = host.EventLog().size();
    const size_t commits = host.CommitCount();
    a->Initialize();
    ASSERT_FALSE(Log(from).empty());
    EXPECT_EQ(Log(from).front().rfind("BBMgr_GMPF_NFC_IMX27_BBT was built on ", 0), 0u) << Log(from).front();
    EXPECT_EQ(host.CommitCount() - commits, 1u);
    std::set<u32> range;
    for (u32 b = 0; b < g.devBlocks; ++b)
        if (host.SocketStateGet(1, b)) range.insert(b);
    std::set<u32> want;
    for (u32 b = 1; b < 16; ++b) want.insert(b);
    for (u32 b = 30; b < 41; ++b) want.insert(b);
    want.insert({g.devBlocks - 2, g.devBlocks - 1});
    EXPECT_EQ(range, want);
    EXPECT_EQ(a->NumPartitions(), 2);
    // A second Initialize reuses the host buffers.
    const size_t buffers = host.LiveBuffers();
    a->Initialize();
    EXPECT_EQ(host.LiveBuffers(), buffers);
    // Another object keeps its own partition count and debug level.
    SetParts({{1, 20, 15}, {30, 40, 11}, {50, 60, 5}});
    host.SetNumber("Debug Messages in Eventlog", 2);
    auto* b = Make<BBMgr_GMPF_NFC_IMX_ECC_BBT>(g);
    b->Initialize();
    b->BB_TableAnalyzeResult(0, nullptr);
    EXPECT_EQ(b->NumPartitions(), 3);
    EXPECT_EQ(b->DebugLevel(), 2u);
    EXPECT_EQ(a->NumPartitions(), 2);
    EXPECT_EQ(a->DebugLevel(), 0u);
    // Translation and the copy of scan words.
    BadBlockMgr::ulong phys[4];
    EXPECT_EQ(Catch([&] { a->BlockNumTranslate(g.devBlocks, phys); }).text, "Wrong Block # Passed In");
    EXPECT_EQ(Catch([&] { a->BlockNumTranslate(g.devBlocks, phys); }).code, 552u);
    uint8_t dst[4];
    const uint16_t src[2] = {0x1234, 0xABCD};
    a->Flexmemcpy(dst, src, 2, 16);
    EXPECT_EQ(Bytes(dst, dst + 4), (Bytes{0x12, 0x34, 0xAB, 0xCD}));
    a->Flexmemcpy(dst, src, 2, 8);
    EXPECT_EQ(Bytes(dst, dst + 2), (Bytes{0x34, 0xCD}));
    const sim::HostError e = Catch([&] { a->Flexmemcpy(dst, src, 2, 12); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Flexmemcpy Error\n");
    uint8_t sw[5] = {1, 2, 3, 4, 5};
    BBMgr_NfcFamily::SwapEndianBuff(sw, 5);
    EXPECT_EQ(Bytes(sw, sw + 5), (Bytes{2, 1, 4, 3, 5}));
    EXPECT_TRUE(a->IsPartitionUsed(1));
    EXPECT_FALSE(a->IsPartitionUsed(2));
    b->DeleteObj();
    a->DeleteObj();
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

// The descriptor by bus width, main area and the three settings.
TEST_F(NfcGen1, SpecialMarkDescriptor) {
    struct Case {
        const char* name;
        u32 width, mainWords, spareWords, v, o, m;
        std::map<u32, uint16_t> entries;  // the non-zero entries below 63
    };
    const std::vector<Case> cases = {
        {"x8 512", 8, 512, 16, 0, 0, 0, {{5, 3}}},
        {"x8 512 V", 8, 512, 16, 1, 2, 0, {{5, 3}, {2, 3}}},
        {"x8 2048", 8, 2048, 64, 0, 0, 0, {{0, 3}}},
        {"x8 2048 V", 8, 2048, 64, 1, 6, 2, {{0, 3}, {6, 3}}},
        {"x16 256 no mark", 16, 256, 8, 0, 0, 0, {{0, 1}, {5, 1}}},
        {"x16 256 V", 16, 256, 8, 1, 3, 0, {{0, 1}, {5, 1}, {3, 1}}},
        {"x16 256 M1", 16, 256, 8, 1, 3, 1, {{0, 3}, {5, 3}, {3, 3}}},
        {"x16 256 M2", 16, 256, 8, 1, 3, 2, {{0, 5}, {5, 5}, {3, 5}}},
        {"x16 1024", 16, 1024, 32, 0, 0, 0, {{0, 1}}},
        {"x16 1024 M1", 16, 1024, 32, 1, 7, 1, {{0, 3}, {7, 3}}},
        {"x16 1024 M2", 16, 1024, 32, 1, 31, 2, {{0, 5}, {31, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Geometry g = c.width == 8 ? G8() : G16();
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        g.devBlocks = g.imgBlocks = c.mainWords;  // the most a table page holds
        SetParts({{0, 9, 5}});
        host.SetNumber("Special BB Mark Valid", c.v);
        host.SetNumber("Bad Block Marker Offset", c.o);
        host.SetNumber("Bad Block Mark Masks", c.m);
        host.SetDeviceBlocks(g.devBlocks);
        auto* s = Make<BBMgr_GMPF_NFC_IMX_ECC_BBT>(g);
        s->Initialize();
        ASSERT_TRUE(s->HasSpecialBBmark());
        const uint16_t* d = s->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d[63], 15u);
        for (u32 i = 0; i < 63; ++i) EXPECT_EQ(d[i], c.entries.count(i) ? c.entries.at(i) : 0u) << "entry " << i;
        s->DeleteObj();
        TearDown();
    }
    // O below the spare area's words but not below 63 entries, and O past the words.
    for (u32 o : {16u, 8u}) {
        SetUp();
        SetParts({{0, 9, 5}});
        Geometry g = G16();
        g.mainWords = 256;
        g.spareWords = 8;
        g.devBlocks = g.imgBlocks = 256;
        host.SetNumber("Special BB Mark Valid", 1);
        host.SetNumber("Bad Block Marker Offset", o);
        EXPECT_EQ(InitError<BBMgr_GMPF_NFC_IMX27_BBT>(g).text, "Bad Block Marker Offset is beyond the spare area.");
        TearDown();
    }
}

// ---- The table scan -------------------------------------------------------------------

// Scan words of a table page (device order bytes) as the NAND algorithm
// hands them: the bus words' values on 16 bits, 0xFF00 | byte on 8.
std::vector<uint16_t> ScanWords(const Geometry& g, Bytes dev) {
    if (g.width == 16) SwapPairs(dev);
    std::vector<uint16_t> w(g.mainWords + g.spareWords);
    for (u32 i = 0; i < w.size(); ++i)
        w[i] = g.width == 16 ? static_cast<uint16_t>(dev[2 * i] << 8 | dev[2 * i + 1]) : static_cast<uint16_t>(0xFF00 | dev[i]);
    return w;
}

// A table page in device order: table bytes (the rest 0xFF), the pattern,
// its version and 0xFF at n.
Bytes TablePage(const Geometry& g, const std::map<u32, uint8_t>& bytes, const char* pattern = "Bbt0",
                uint8_t version = 1) {
    Bytes p(g.PageBytes(), 0xFF);
    for (const auto& [k, v] : bytes) p[k] = v;
    std::memcpy(&p[N4(g)], pattern, 4);
    p[N4(g) + 4] = version;
    return p;
}

class NfcScan : public NfcGen1 {
protected:
    // One scan over the four candidates; pages[i][s] the page of candidate i
    // on socket s (empty: erased). The bad-block table, or nothing when the
    // scheme gives none; the indexes analysed.
    struct Result {
        bool given = false;
        std::vector<uint8_t> table;
        std::vector<int> read;
    };
    Result Run(BBMgr_NfcFamily* s, const Geometry& g, const std::map<int, std::map<int, Bytes>>& pages) {
        Result r;
        s->NewDevicesNotify();  // as after the last scan
        s->BB_InitialHandleBBMark();
        EXPECT_EQ(s->BB_QueryStyle(), 2);
        EXPECT_EQ(s->BB_TableGetNumPages(), 4);
        for (int i = 0; i < s->BB_TableGetNumPages(); ++i) {
            int blk = 0, page = 0;
            EXPECT_EQ(s->BB_TableQueryPage(i, blk, page), 1);
            EXPECT_EQ(blk, static_cast<int>(g.devBlocks) - 4 + i);
            EXPECT_EQ(page, 0);
            std::vector<uint16_t> words[4];
            BadBlockMgr::ushort* ptrs[4];
            for (int d = 0; d < 4; ++d) {
                const auto at = pages.find(i);
                const bool has = at != pages.end() && at->second.count(d) != 0;
                words[d] = has ? ScanWords(g, at->second.at(d)) : std::vector<uint16_t>(g.mainWords + g.spareWords, 0xFFFF);
                ptrs[d] = words[d].data();
            }
            r.read.push_back(i);
            if (s->BB_TableAnalyzeResult(i, ptrs) == 0) break;
        }
        r.table.assign(g.devBlocks, 0);
        r.given = s->BB_GetBadBlockInfo(r.table.data()) != 0;
        return r;
    }
    template <class S>
    S* Ready(const Geometry& g) {
        SetParts({{0, 9, 5}});
        host.SetDeviceBlocks(g.devBlocks);
        S* s = Make<S>(g);
        s->Initialize();
        return s;
    }
    static std::set<u32> BadOf(const Result& r, int d) {
        std::set<u32> b;
        for (u32 i = 0; i < r.table.size(); ++i)
            if ((r.table[i] >> d) & 1u) b.insert(i);
        return b;
    }
};

TEST_F(NfcScan, TableBytesPatternsAndMixedSockets) {
    for (const Geometry& g : {G8(), G16()}) {
        SCOPED_TRACE(g.width);
        SetUp();
        auto* s = Ready<BBMgr_GMPF_NFC_IMX_ECC_BBT>(g);
        // 0x3C: pairs 00 11 11 00; 0x55: every pair 01, bad; 0xFF skipped.
        const Bytes page = TablePage(g, {{1, 0x3C}, {2, 0x55}, {3, 0xFF}, {5, 0xFE}});
        Result r = Run(s, g, {{3, {{0, page}, {1, page}, {2, page}, {3, page}}}});
        ASSERT_TRUE(r.given);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(BadOf(r, d), (std::set<u32>{4, 7, 8, 9, 10, 11, 20})) << d;
        EXPECT_EQ(s->TableFoundIndex(), 3);
        EXPECT_EQ(s->TableBlock(2), g.devBlocks - 1);
        // Version 2, and the mirror alone: neither recognised by 0xAD.
        r = Run(s, g, {{2, {{0, TablePage(g, {{1, 0}}, "Bbt0", 2)}}}, {3, {{1, TablePage(g, {{1, 0}}, "1tbB")}}}});
        EXPECT_FALSE(r.given);
        EXPECT_EQ(s->TableFoundIndex(), -1);
        // Finds on two candidates add up.
        const Bytes early = TablePage(g, {{2, 0xFC}}), late = TablePage(g, {{5, 0x3F}});
        r = Run(s, g, {{0, {{0, early}, {1, early}, {2, early}, {3, early}}}, {2, {{0, late}, {1, late}, {2, late}, {3, late}}}});
        ASSERT_TRUE(r.given);
        EXPECT_EQ(BadOf(r, 0), (std::set<u32>{8, 23}));
        EXPECT_TRUE(host.FailReports().empty());
        // A table on socket 0 only (two active sockets): socket 1 fails with 0x4242.
        host.SetPopulatedDutMask(0x3);
        const size_t from = host.EventLog().size();
        r = Run(s, g, {{3, {{0, TablePage(g, {{0, 0xF0}})}}}});
        ASSERT_TRUE(r.given);
        EXPECT_EQ(BadOf(r, 0), (std::set<u32>{0, 1}));
        EXPECT_TRUE(BadOf(r, 1).empty());
        EXPECT_TRUE(LogHas("Fresh and Reprogram devices are mixed 3", from));
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x2u);
        EXPECT_EQ(host.FailReports()[0].value, 0x4242u);
        EXPECT_EQ(host.FailReports()[0].flag, 1u);
        // NewDevicesNotify forgets the sockets' tables.
        s->NewDevicesNotify();
        EXPECT_EQ(s->TableBlock(0), 0u);
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(NfcScan, BlockCountNotAMultipleOfFour) {
    for (Geometry g : {G8(), G16()}) {
        SCOPED_TRACE(g.width);
        SetUp();
        g.devBlocks = g.imgBlocks = 1022;
        auto* s = Ready<BBMgr_GMPF_NFC_IMX_ECC_BBT>(g);
        // The last byte names blocks 1020 .. 1023; 1022 and 1023 are not the device's.
        const Result r = Run(s, g, {{1, {{0, TablePage(g, {{255, 0x00}})}}}});
        ASSERT_TRUE(r.given);
        EXPECT_EQ(BadOf(r, 0), (std::set<u32>{1020, 1021}));
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(NfcScan, OwnBlockRuleByDebugLevel) {
    const Geometry g = G8();
    const u32 top = g.devBlocks - 1;
    struct Case {
        u32 debug;
        const char* line;  // null: none
        bool inRange;
    };
    const Case cases[] = {
        {0, nullptr, false},
        {1, "BBmark found: s:4 b:2047 i:3, Disabling Erase & Program for BBTABLE block.", false},
        {2, "BBmark found: s:4 b:2047 i:3, Enabling Erase & Program for BBTABLE block.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        SetUp();
        host.SetNumber("Debug Messages in Eventlog", c.debug);
        auto* s = Ready<BBMgr_GMPF_NFC_IMX_ECC_BBT>(g);
        const size_t from = host.EventLog().size();
        const size_t commits = host.CommitCount();
        // Socket 0's table marks its own block (2047, table byte 511, pair 3) and block 4.
        const Result r = Run(s, g, {{3, {{0, TablePage(g, {{511, 0x3F}, {1, 0xFC}})}}}});
        ASSERT_TRUE(r.given);
        EXPECT_EQ(BadOf(r, 0), std::set<u32>{4});
        bool seen = false;
        for (const std::string& l : Log(from)) seen |= l.rfind("BBmark found", 0) == 0 && c.line != nullptr && l == c.line;
        EXPECT_EQ(seen, c.line != nullptr);
        EXPECT_EQ(host.CommitCount() - commits, c.debug == 0 ? 0u : 1u);
        if (c.debug != 0) {
            EXPECT_EQ(host.SocketStateGet(0, top), c.inRange);
            EXPECT_EQ(host.SocketStateGet(1, top), c.inRange);
        }
        if (c.debug >= 2) {
            EXPECT_TRUE(LogHas("BB-Signature found in device: 4  block: 2047  index: 3", from));
        }
        EXPECT_TRUE(LogHas("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800", from));
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(NfcScan, Imx27StopsOnTheMirrorAndIgnoresAMirrorAfterAPrimary) {
    for (const Geometry& g : {G8(), G16()}) {
        SCOPED_TRACE(g.width);
        SetUp();
        auto* s = Ready<BBMgr_GMPF_NFC_IMX27_BBT>(g);
        const Bytes mirror = TablePage(g, {{1, 0xFC}}, "1tbB");
        const Bytes primary = TablePage(g, {{2, 0xFC}});
        // Mirror at N - 2 and primary at N - 1 everywhere: the scan stops after the mirror.
        Result r = Run(s, g, {{2, {{0, mirror}, {1, mirror}, {2, mirror}, {3, mirror}}},
                              {3, {{0, primary}, {1, primary}, {2, primary}, {3, primary}}}});
        ASSERT_TRUE(r.given);
        EXPECT_EQ(r.read, (std::vector<int>{0, 1, 2}));
        for (int d = 0; d < 4; ++d) EXPECT_EQ(BadOf(r, d), std::set<u32>{4}) << d;
        // A primary lower than a mirror on socket 0: the mirror after it is
        // ignored; socket 1 has a mirror only; the scan reads on while a
        // socket has none.
        r = Run(s, g, {{1, {{0, primary}, {1, mirror}}}, {2, {{0, mirror}}}});
        EXPECT_EQ(r.read, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(BadOf(r, 0), std::set<u32>{8});
        EXPECT_EQ(BadOf(r, 1), std::set<u32>{4});
        s->DeleteObj();
        TearDown();
    }
}

// ---- Maps and faults ---------------------------------------------------------------------

TEST_F(NfcGen1, MapsThroughTheRig) {
    const Geometry g = G8();
    const u32 N = g.devBlocks;
    struct Case {
        const char* name;
        u32 scheme;
        std::vector<Part> parts;
        std::set<u32> bad[4];
        std::map<u32, std::array<u32, 4>> map;  // image block -> device block per socket
        std::vector<std::string> lines;
        std::vector<sim::FailReport> fails;
        std::set<u32> unwritten[4];  // device blocks that must stay erased
    };
    const std::vector<Case> cases = {
        // The table partition 2040..2047 in place: the table on its highest
        // good block; a bad block and the table's block hold no other data.
        {"TablePartitionInPlace", kEcc, {{1, 20, 15}, {2040, 2047, 6}},
         {{}, {2046, 2047}, {2042}, {2047}},
         {{N - 1, {2047, 2045, 2047, 2046}}, {2045, {2045, 2045, 2045, 2045}}},
         {"Mapped socket: 3  BB/PP-table blocks to: 2045 ", "Mapped socket: 1  BB/PP-table blocks to: 2046 "},
         {},
         {{}, {2045, 2046, 2047}, {2042}, {2047}}},
        // A bad block above the table partition does not stop the search.
        {"BadBlockAboveTheTablePartition", kEcc, {{1, 20, 15}, {1000, 1500, 400}},
         {{1501, 1500}, {}, {}, {}},
         {{N - 1, {1499, 1500, 1500, 1500}}},
         {"Mapped socket: 4  BB/PP-table blocks to: 1499 "},
         {},
         {{1499, 1500, 1501}, {}, {}, {}}},
        // Every block of the table partition bad: 0x4444 with the count.
        {"TablePartitionAllBad", kEcc, {{1, 20, 15}, {2000, 2003, 0}},
         {{}, {2000, 2001, 2002, 2003}, {}, {}},
         {},
         {"Too many bad (4) blocks in partition 1 on DUT3"},
         {{AlgorithmTypes::DEV_OP_READ, 0x2, 4, 0x4444}},
         {}},
        // A one-block table partition: end <= start (every socket fails; the
        // host is scripted to go on).
        {"TablePartitionOneBlock", kEcc, {{1, 20, 15}, {2047, 2047, 1}},
         {{}, {}, {}, {}},
         {},
         {"Too many bad (0) blocks in partition 1 on DUT4", "Too many bad (0) blocks in partition 1 on DUT1"},
         {{AlgorithmTypes::DEV_OP_READ, 0x1, 0, 0x4444}, {AlgorithmTypes::DEV_OP_READ, 0x2, 0, 0x4444},
          {AlgorithmTypes::DEV_OP_READ, 0x4, 0, 0x4444}, {AlgorithmTypes::DEV_OP_READ, 0x8, 0, 0x4444}},
         {}},
        // IMX27: the last block bad moves both tables down; three bad of
        // the last four fail the socket with 0x5555; a shortage fails with 1.
        {"Imx27TableBlocks", k27, {{1, 20, 15}, {21, 40, 18}},
         {{N - 1}, {N - 1, N - 2, N - 4}, {2, 3, 4, 5, 6, 7}, {N - 3}},
         {{N - 1, {N - 2, N - 3, N - 1, N - 1}}, {N - 2, {N - 3, N - 2, N - 2, N - 2}}, {15, {15, 15, 21, 15}}},
         {"SKT:4 BBT[0] mapped 2047 --> 2046, BBT[1] mapped 2046 --> 2045\n",
          "Too many bad (3) blocks in BBTs reserved blocks on DUT3", "Not enough blocks in partition 0 on DUT2 \n",
          "SKT:1 BBT[0] mapped 2047 --> 2047, BBT[1] mapped 2046 --> 2046\n"},
         {{AlgorithmTypes::DEV_OP_READ, 0x2, 3, 0x5555}, {AlgorithmTypes::DEV_OP_READ, 0x4, 0, 1}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        host.SetDeviceBlocks(N);
        if (c.fails.size() == 4) host.SetFailAnswer(1);
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        FillImage(g, c.scheme, c.parts);
        const size_t from = host.EventLog().size();
        r.Init(c.scheme);
        r.PowerUp();
        auto* s = static_cast<BBMgr_NfcFamily*>(r.Scheme());
        for (const auto& [img, devs] : c.map)
            for (int d = 0; d < 4; ++d) EXPECT_EQ(s->Maps().Lookup(d, img), devs[d]) << "image " << img << " DUT" << d;
        for (const std::string& l : c.lines) EXPECT_TRUE(LogHas(l, from)) << l;
        ASSERT_EQ(host.FailReports().size(), c.fails.size());
        for (size_t i = 0; i < c.fails.size(); ++i) {
            EXPECT_EQ(host.FailReports()[i].op, c.fails[i].op);
            EXPECT_EQ(host.FailReports()[i].dutMask, c.fails[i].dutMask);
            EXPECT_EQ(host.FailReports()[i].value, c.fails[i].value);
            EXPECT_EQ(host.FailReports()[i].flag, c.fails[i].flag);
        }
        r.Program();
        r.Verify();
        for (int d = 0; d < 4; ++d) {
            for (u32 b : c.unwritten[d]) EXPECT_TRUE(r.Nand(d).BlockErased(b)) << "DUT" << d << " block " << b;
            bool failed = false;
            for (const auto& f : c.fails) failed |= (f.dutMask & (1u << d)) != 0;
            if (failed) {
                EXPECT_TRUE(r.Nand(d).ProgrammedBlocks().empty()) << d;
                continue;
            }
            ExpectDevice(r, g, c.scheme, c.parts, d, c.bad[d]);
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(NfcGen1, DebugLinesMissingPrototypeAndTheHostsStop) {
    const Geometry g = G8();
    {
        SetParts({{1, 20, 15}, {2040, 2047, 8}});
        host.SetNumber("Debug Messages in Eventlog", 1);
        SchemeRig r(host, g);
        r.SetBadBlocks(1, {3});
        FillImage(g, kEcc, {{1, 20, 15}, {2040, 2047, 8}});
        const size_t from = host.EventLog().size();
        r.Init(kEcc);
        r.PowerUp();
        const std::vector<std::string> want = {
            "Skt P StartB EndB Size BB", "  1 0    1   20   15    0", "  1 1 2040 2047    8    0",
            "Skt P StartB EndB Size BB", "  2 0    1   20   15    0", "  2 1 2040 2047    8    0",
            "Skt P StartB EndB Size BB", "  3 0    1   20   15    1", "  3 1 2040 2047    8    0",
            "Skt P StartB EndB Size BB", "  4 0    1   20   15    0", "  4 1 2040 2047    8    0",
            "SKT:3, Blocks mapped 3 --> 4"};
        std::vector<std::string> got;
        for (const std::string& l : Log(from))
            if (l.rfind("Skt P", 0) == 0 || l.rfind("  ", 0) == 0 || l.rfind("SKT:", 0) == 0) got.push_back(l);
        EXPECT_EQ(got, want);
        // The image without its prototype.
        host.Image().SetPage(g.devBlocks - 1, 0, PatternPage(g, g.devBlocks - 1, 0));
        const size_t before = host.EventLog().size();
        const sim::HostError e = Catch([&] { r.Program(); });
        EXPECT_EQ(e.code, 552u);
        EXPECT_EQ(e.text, "Bbt0 Signature not found in image.bin");
        EXPECT_TRUE(LogHas("BB-TABLE not found in image.bin - 0", before));
        r.Teardown();
    }
    TearDown();
    SetUp();
    {
        // A host that answers "stop" to a shortage: power-up stops.
        SetParts({{1, 20, 15}});
        host.SetFailAnswer(0);
        SchemeRig r(host, g);
        r.SetBadBlocks(2, {2, 3, 4, 5, 6, 7});
        r.Init(k27);
        const sim::HostError e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_TRUE(r.Scheme()->BadBlocksReadNotify());
        r.Teardown();
    }
}

// The frame's later form of the partition checks (the members to come use
// it): every check only where the end is set, so a used partition without an
// end reaches the sound-layout rule instead of the overlap test.
class LaterForm : public BBMgr_GMPF_NFC_IMX_ECC_BBT {
public:
    using BBMgr_GMPF_NFC_IMX_ECC_BBT::BBMgr_GMPF_NFC_IMX_ECC_BBT;

protected:
    const Traits& Member() const override {
        static const Traits t = [this] {
            Traits x = BBMgr_GMPF_NFC_IMX_ECC_BBT::Member();
            x.checks = CheckForm::kLater;
            return x;
        }();
        return t;
    }
};

TEST_F(NfcGen1, BothFormsOfThePartitionChecks) {
    const Geometry g = G8();
    struct Case {
        std::vector<Part> parts;
        const char* first;  // the first form's text (null: accepted)
        const char* later;
    };
    const Case cases[] = {
        {{{0, 9, 5}, {5, kNone, 1}}, "Partition overlap.", "Partition 1 has no End Address."},
        {{{0, 9, 5}, {kNone, kNone, 0}, {20, 29, 5}}, "Partition overlap.", "Partition overlap."},
        {{{0, 9, 5}, {kNone, 3, 0}}, "Partition Start address exceeds end address.",
         "Partition Start address exceeds end address."},
        {{{0, g.devBlocks, 5}}, "Partition End Address exceeds device size.", "Partition End Address exceeds device size."},
        {{{0, 9, 10}, {10, 19, 11}}, "Partition length exceeds partition size.", "Partition length exceeds partition size."},
        {{{0, 9, 10}, {10, g.devBlocks - 1, 11}}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        for (bool later : {false, true}) {
            SCOPED_TRACE(std::to_string(c.parts.size()) + (later ? " later" : " first"));
            SetUp();
            SetParts(c.parts);
            const sim::HostError e =
                later ? InitError<LaterForm>(g) : InitError<BBMgr_GMPF_NFC_IMX_ECC_BBT>(g);
            const char* want = later ? c.later : c.first;
            EXPECT_EQ(e.code, want != nullptr ? 553u : 0u);
            if (want != nullptr) {
                EXPECT_EQ(e.text, want);
            }
            TearDown();
        }
    }
}

// A 0xAD table partition that ends below the last four blocks: the table
// block lies there, image block N - 1 is outside the range so no table is
// written, its block holds no other data, and the next scan, which reads only
// the last four blocks, finds the socket fresh.
TEST_F(NfcGen1, TableBelowTheLastFourBlocksIsNotReadBack) {
    const Geometry g = G8();
    const std::vector<Part> parts = {{1, 20, 15}, {2000, 2040, 41}};
    SetParts(parts);
    host.SetDeviceBlocks(g.devBlocks);
    SchemeRig r(host, g);
    r.SetBadBlocks(0, {5});
    FillImage(g, kEcc, parts);
    r.Init(kEcc);
    r.PowerUp();
    auto* s = static_cast<BBMgr_NfcFamily*>(r.Scheme());
    for (int d = 0; d < 4; ++d) EXPECT_EQ(s->Maps().Lookup(d, g.devBlocks - 1), 2040u);
    r.Program();
    // Image block 2047 is not in the range: the table partition's data ends at 2040.
    EXPECT_TRUE(r.PreProgrammed().empty());
    EXPECT_TRUE(r.Nand(0).BlockErased(2040));
    r.Init(kEcc);
    r.PowerUp();
    EXPECT_EQ(s->TableFoundIndex(), -1);
    EXPECT_TRUE(host.FailReports().empty());
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// Every host buffer the schemes take may be refused: the job stops with
// 553 (the family's "Malloc is not successful." for its own buffers) and
// nothing is left over.
TEST_F(NfcGen1, EveryRefusedHostBufferStopsTheJob) {
    const Geometry g = G8();
    for (u32 id : {kEcc, k27}) {
        std::set<std::string> texts;
        for (u32 nth = 1; nth <= 40; ++nth) {
            SetUp();
            SetParts({{1, 20, 15}, {21, 40, 10}});
            host.SetDeviceBlocks(g.devBlocks);
            BadBlockMgr* s = id == kEcc ? static_cast<BadBlockMgr*>(Make<BBMgr_GMPF_NFC_IMX_ECC_BBT>(g))
                                        : static_cast<BadBlockMgr*>(Make<BBMgr_GMPF_NFC_IMX27_BBT>(g));
            host.FailNthAlloc(nth);
            const sim::HostError e = Catch([&] { s->Initialize(); });
            host.FailNthAlloc(0);
            if (e.code != 0) {
                EXPECT_EQ(e.code, 553u) << nth;
                texts.insert(e.text);
            }
            s->DeleteObj();
            EXPECT_EQ(host.LiveBuffers(), 0u) << nth;
            TearDown();
        }
        EXPECT_EQ(texts.count("Malloc is not successful."), 1u) << id;
    }
}

}  // namespace
