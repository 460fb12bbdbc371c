// The VQX table skip schemes (0xE3 by the skip, 0xF4 by partitions) and the
// OMAP4 fixed-block-0 skip (0xE4) through the scheme rig, and the VQX
// 16-bit Hamming code.
//
// The VQX devices are checked by a target-side reader written here from
// the on-flash format alone: it looks for the two table copies from the
// device's top down (a header page "BBT" with its copy index), checks every
// page's sixteen-bit codes with a code computed bit by bit from its
// definition, decodes the bad set from the table page and then walks the
// skip or the partitions over that set to find every programmed image
// block, page by page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_SkipVariants.h"
#include "BBMgr_VqxBbt.h"
#include "Hamming.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bad4 = std::array<std::set<uint32_t>, 4>;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- The VQX code, from its definition ------------------------------------------

uint16_t RefH(const uint8_t* chunk) {
    uint32_t h = 0;
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t j = 0; j < 8; ++j) {
            if (((chunk[i] >> j) & 1u) == 0) continue;
            const uint32_t a = 8 * i + j;
            const uint32_t parity = static_cast<uint32_t>(__builtin_popcount(a & ~3u) & 1);
            h ^= a + 4096 * (3 - a % 4) + 32768 * (1 - parity);
        }
    return static_cast<uint16_t>(h);
}

TEST(VqxHamming, VectorsOfTheFormat) {
    std::vector<uint8_t> c(256, 0x00);
    EXPECT_EQ(hamming::Vqx16(c.data()), 0);
    std::fill(c.begin(), c.end(), 0xFF);
    EXPECT_EQ(hamming::Vqx16(c.data()), 0);
    const struct {
        uint32_t byte, bit;
        uint16_t code;
    } singles[] = {{0, 0, 0xB000}, {0, 7, 0x0007}, {1, 0, 0x3008}};
    for (const auto& s : singles) {
        std::fill(c.begin(), c.end(), 0x00);
        c[s.byte] = static_cast<uint8_t>(1u << s.bit);
        EXPECT_EQ(hamming::Vqx16(c.data()), s.code) << s.byte << " " << s.bit;
    }
}

// Linear, and a single flipped bit changes the code by h of its address:
// every address of the chunk, on a random chunk.
TEST(VqxHamming, LinearAndSingleBitsGiveTheirAddressCode) {
    std::mt19937 rng(173);
    std::vector<uint8_t> a(256), b(256), x(256);
    for (int round = 0; round < 20; ++round) {
        for (uint32_t i = 0; i < 256; ++i) {
            a[i] = static_cast<uint8_t>(rng());
            b[i] = static_cast<uint8_t>(rng());
            x[i] = static_cast<uint8_t>(a[i] ^ b[i]);
        }
        EXPECT_EQ(hamming::Vqx16(x.data()), hamming::Vqx16(a.data()) ^ hamming::Vqx16(b.data()));
        EXPECT_EQ(hamming::Vqx16(a.data()), RefH(a.data()));
    }
    std::vector<uint8_t> one(256, 0);
    const uint16_t base = hamming::Vqx16(a.data());
    for (uint32_t addr = 0; addr < 2048; ++addr) {
        std::fill(one.begin(), one.end(), 0);
        one[addr / 8] = static_cast<uint8_t>(1u << (addr % 8));
        a[addr / 8] ^= one[addr / 8];
        ASSERT_EQ(hamming::Vqx16(a.data()) ^ base, RefH(one.data())) << "address " << addr;
        a[addr / 8] ^= one[addr / 8];
    }
}

// ---- The target-side reader -------------------------------------------------------

constexpr uint32_t kPageBytes = 2112;

// A 1024-block 8-bit device of 2048 + 64-byte pages (20 bad blocks allowed),
// with few pages per block so that a whole-device image stays small.
Geometry Vqx8(uint32_t pagesPerBlk = 4, uint32_t blocks = 1024) {
    Geometry g = rig::Large8(blocks, blocks);
    g.pagesPerBlk = pagesPerBlk;
    return g;
}

// Every page's codes and its unused spare bytes.
bool CodesMatch(const uint8_t* page) {
    for (uint32_t m = 0; m < 8; ++m)
        if (hw::load_le16(page + 2048 + 2 * m) != RefH(page + 256 * m)) return false;
    for (uint32_t i = 2064; i < kPageBytes; ++i)
        if (page[i] != 0xFF) return false;
    return true;
}

struct VqxCopies {
    uint32_t primary = kNone, mirror = kNone;
    uint32_t count = kNone;  // the header's count
    std::set<uint32_t> bad;  // decoded from the primary table
    std::vector<std::string> faults;
};

// What the target finds on one device: from the top down, the first block
// whose page 0 is a valid header of copy 0, then one of copy 1 below it.
VqxCopies ReadCopies(const rig::SimNand& n, const Geometry& g) {
    VqxCopies c;
    const uint32_t tableBytes = g.devBlocks / 4;
    std::vector<uint8_t> tables[2];
    for (int64_t b = g.devBlocks - 1; b >= 0 && c.mirror == kNone; --b) {
        const uint8_t* head = n.Page(static_cast<uint32_t>(b), 0);
        const uint32_t want = c.primary == kNone ? 0 : 1;
        if (head == nullptr || std::memcmp(head, "BBT", 3) != 0 || head[8] != want) continue;
        const uint8_t* table = n.Page(static_cast<uint32_t>(b), 1);
        const std::string where = "block " + std::to_string(b) + ": ";
        for (uint32_t i = 3; i < 2048; ++i) {
            const bool zero = i < 31 && i != 8 && i != 13 && (i < 16 || i > 19);
            const uint8_t expect = zero ? 0x00 : i == 13 ? 0x02 : i >= 31 ? 0xFF : head[i];
            if (head[i] != expect) c.faults.push_back(where + "header byte " + std::to_string(i));
        }
        if (!CodesMatch(head) || !CodesMatch(table)) c.faults.push_back(where + "codes");
        for (uint32_t i = tableBytes; i < 2048; ++i)
            if (table[i] != 0xFF) c.faults.push_back(where + "table byte " + std::to_string(i));
        const uint32_t count = hw::load_le32(head + 16);
        if (c.count != kNone && count != c.count) c.faults.push_back(where + "count differs");
        c.count = count;
        tables[want].assign(table, table + tableBytes);
        (want == 0 ? c.primary : c.mirror) = static_cast<uint32_t>(b);
    }
    if (c.mirror == kNone) {
        c.faults.push_back("no two copies");
        return c;
    }
    if (tables[0] != tables[1]) c.faults.push_back("the copies' tables differ");
    for (uint32_t b = 0; b < g.devBlocks; ++b)
        if (((tables[0][b / 4] >> (2 * (b % 4))) & 3u) != 3u) c.bad.insert(b);
    return c;
}

// The target's walk: image block k on the k-th good block from `from`.
uint32_t Walk(const std::set<uint32_t>& bad, uint32_t from, uint32_t k) {
    uint32_t b = from;
    for (;; ++b) {
        if (bad.count(b) != 0) continue;
        if (k == 0) return b;
        --k;
    }
}

struct QmpPart {
    uint32_t start, end, length;
};

// Image block -> device block for the data the target reads, from the
// decoded bad set: the skip for 0xE3 (N - max - 2 blocks), each
// partition's own walk for 0xF4.
std::map<uint32_t, uint32_t> TargetData(uint32_t scheme, const Geometry& g, const std::set<uint32_t>& bad,
                                        const std::vector<QmpPart>& parts) {
    std::map<uint32_t, uint32_t> m;
    if (scheme == 0xE3) {
        for (uint32_t j = 0; j + g.blkBadMax + 2 < g.devBlocks; ++j) m[j] = Walk(bad, 0, j);
        return m;
    }
    for (const QmpPart& p : parts)
        for (uint32_t k = 0; k < p.length; ++k) m[p.start + k] = Walk(bad, p.start, k);
    return m;
}

void WriteQmp(sim::SimHost& host, const std::vector<QmpPart>& parts) {
    std::vector<rig::PartitionRow> rows;
    for (const QmpPart& p : parts) rows.push_back({p.start, p.end, p.length});
    rig::WritePartitions(host, rig::kQmpOptionNames, rows, 16);
    for (int n = 1; n <= 16; ++n) host.SetNumber("QMP Partition " + std::to_string(n) + " Attribute", 7);
}

// ---- The VQX placements ---------------------------------------------------------

struct VqxCase {
    const char* name;
    uint32_t scheme;
    Bad4 bad;
    std::vector<QmpPart> parts;  // 0xF4
    Geometry g = Vqx8();
    // More checks on the devices and the copies the reader found.
    std::function<void(const SchemeRig&, const std::array<VqxCopies, 4>&)> check{};
};

class VqxTables : public BbmFixture, public ::testing::WithParamInterface<VqxCase> {};

// Each socket: the copies on its two highest good blocks, the bad set they
// hold its own, the image everywhere the target looks for it, nothing else
// written; then a read of the programmed devices.
TEST_P(VqxTables, TargetFindsTablesAndEveryImageBlock) {
    const VqxCase& c = GetParam();
    const Geometry& g = c.g;
    SchemeRig r(host, g);
    if (c.scheme == 0xF4) WriteQmp(host, c.parts);
    for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
    r.FillImagePattern();
    r.Init(c.scheme);
    EXPECT_EQ(r.MarkOffset(), 48u);
    r.PowerUp();
    r.Program();
    r.Verify();
    EXPECT_EQ(r.VerifyMismatches(), 0u);
    std::array<VqxCopies, 4> copies;
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const rig::SimNand& n = r.Nand(d);
        VqxCopies& t = copies[d];
        t = ReadCopies(n, g);
        for (const std::string& f : t.faults) ADD_FAILURE() << f;
        if (t.mirror == kNone) continue;
        EXPECT_EQ(t.bad, c.bad[d]);
        EXPECT_EQ(t.count, c.bad[d].size());
        uint32_t top[2], found = 0;
        for (int64_t b = g.devBlocks - 1; b >= 0 && found < 2; --b)
            if (c.bad[d].count(static_cast<uint32_t>(b)) == 0) top[found++] = static_cast<uint32_t>(b);
        EXPECT_EQ(t.primary, top[0]);
        EXPECT_EQ(t.mirror, top[1]);
        std::set<uint32_t> written = {t.primary, t.mirror};
        for (const auto& [k, dev] : TargetData(c.scheme, g, t.bad, c.parts)) {
            written.insert(dev);
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                const uint8_t* page = n.Page(dev, p);
                ASSERT_NE(page, nullptr);
                ASSERT_EQ(std::vector<uint8_t>(page, page + kPageBytes), SchemeRig::PatternPage(g, k, p))
                    << "image block " << k << " page " << p << " on device block " << dev;
            }
        }
        // Pages 2 and up of the table blocks are image data.
        for (uint32_t p = 2; p < g.pagesPerBlk; ++p) {
            const uint8_t* primary = n.Page(t.primary, p);
            const uint8_t* mirror = n.Page(t.mirror, p);
            EXPECT_EQ(std::vector<uint8_t>(primary, primary + kPageBytes), SchemeRig::PatternPage(g, g.devBlocks - 1, p));
            EXPECT_EQ(std::vector<uint8_t>(mirror, mirror + kPageBytes), SchemeRig::PatternPage(g, g.devBlocks - 2, p));
        }
        EXPECT_EQ(n.ProgrammedBlocks(), written) << "blocks written beyond the table and the data";
    }
    if (c.check) c.check(r, copies);
    // A read walks every logical block: only those with a device block are read.
    r.Read();
    const std::map<uint32_t, uint32_t> data = TargetData(c.scheme, g, copies[0].bad, c.parts);
    for (const auto& [k, dev] : data)
        for (uint32_t p = 0; p < g.pagesPerBlk; p += g.pagesPerBlk - 1)
            EXPECT_EQ(r.ReadImage().Page(k * g.pagesPerBlk + p), SchemeRig::PatternPage(g, k, p))
                << "read of image block " << k;
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
    EXPECT_NE(Console().find(c.scheme == 0xE3 ? "BBMgr_VQX_BBT: dtor\n" : "BBMgr_VQX_BBT_MPF: dtor\n"),
              std::string::npos);
}

std::vector<VqxCase> VqxCases() {
    std::vector<VqxCase> v;
    // {10, 1023}: primary 1022, mirror 1021, table bytes 2 and 255; a socket
    // without bad blocks (its table pages all 0xFF, codes 0); a run at the
    // top with a bad block in the data area; bad blocks inside the last 22.
    const Bad4 bad = {{{10, 1023}, {}, {3, 1019, 1020, 1021, 1022, 1023}, {0x3FE, 1000, 1001, 1003}}};
    VqxCase skip{"SkipData", 0xE3, bad, {}};
    skip.check = [](const SchemeRig& r, const std::array<VqxCopies, 4>& t) {
        const uint8_t* table = r.Nand(0).Page(t[0].primary, 1);
        EXPECT_EQ(table[2], 0xCF);
        EXPECT_EQ(table[255], 0x3F);
        EXPECT_EQ(r.Nand(0).Page(t[0].primary, 0)[16], 2);
        EXPECT_EQ(r.Nand(0).Page(t[0].primary, 0)[8], 0);
        EXPECT_EQ(r.Nand(0).Page(t[0].mirror, 0)[8], 1);
        const uint8_t* clean = r.Nand(1).Page(t[1].primary, 1);
        EXPECT_TRUE(std::all_of(clean, clean + 2048, [](uint8_t b) { return b == 0xFF; }));
        for (uint32_t m = 0; m < 8; ++m) EXPECT_EQ(hw::load_le16(clean + 2048 + 2 * m), 0);
        EXPECT_EQ(r.Nand(1).Page(t[1].primary, 0)[16], 0);
        // Logical N - max - 2 .. N - 3 are not programmed.
        EXPECT_EQ(r.BlockMap()[1002][1], kNone);
        EXPECT_EQ(r.BlockMap()[1021][1], kNone);
        EXPECT_EQ(r.BlockMap()[1001][1], 1001u);
        EXPECT_EQ(r.BlockMap()[1001][2], 1002u);
    };
    v.push_back(skip);
    // Partitions: 0..99 holding 90 with {5, 6}, and one in the middle.
    VqxCase mpf{"Partitions", 0xF4, {{{5, 6}, {}, {99, 1023, 1022}, {200, 201, 500}}}, {{0, 99, 90}, {200, 599, 300}}};
    mpf.check = [](const SchemeRig& r, const std::array<VqxCopies, 4>&) {
        const auto& m = r.BlockMap();
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(m[k][0], k);
        EXPECT_EQ(m[5][0], 7u);
        EXPECT_EQ(m[6][0], 8u);
        EXPECT_EQ(m[89][0], 91u);
        EXPECT_EQ(m[90][0], kNone);  // blocks 0 to 89 are programmed
        EXPECT_EQ(m[100][0], kNone);
    };
    v.push_back(mpf);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Schemes, VqxTables, ::testing::ValuesIn(VqxCases()),
                         [](const ::testing::TestParamInfo<VqxCase>& i) { return std::string(i.param.name); });

// ---- Refusals and failures ------------------------------------------------------------

class VqxFaults : public BbmFixture {};

// Devices, workspaces and partitions the schemes refuse, each with its
// code and text.
TEST_F(VqxFaults, RefusedJobs) {
    auto parts = [](std::vector<QmpPart> p) { return [p](sim::SimHost& h) { WriteQmp(h, p); }; };
    auto none = [](sim::SimHost&) {};
    struct Row {
        const char* name;
        uint32_t scheme;
        Geometry g;
        std::function<void(sim::SimHost&)> settings;
        uint32_t code;
        const char* text;
    };
    Geometry big = Vqx8(1, 8196);
    big.blkBadMax = 20;
    Geometry spare128 = Vqx8();
    spare128.spareWords = 128;
    const Row rows[] = {
        {"BuildDevice", 0xE3, rig::BuildGeometry(), none, 553, "Not supported NAND GEOMETRY "},
        {"BuildDeviceMpf", 0xF4, rig::BuildGeometry(), none, 553, "Not supported NAND GEOMETRY "},
        {"Bus16", 0xE3, rig::Word2048x16(), none, 553, "Not supported NAND GEOMETRY "},
        {"Spare128", 0xE3, spare128, none, 553, "Not supported NAND GEOMETRY "},
        {"SmallPages", 0xF4, rig::Small8(), none, 553, "Not supported NAND GEOMETRY "},
        {"Over8192Blocks", 0xE3, big, none, 553, "Bad block manager does not support creating tables larger than 1 page."},
        {"SmallWorkspace", 0xE3, Vqx8(), [](sim::SimHost& h) { h.SetWorkspaceBytes(33791); }, 545,
         "Work Space not large enough, check Database !!!"},
        {"EndPastDevice", 0xF4, Vqx8(), parts({{0, 1024, 10}}), 553, "Partition End Address exceeds device size."},
        {"EndAllOnes", 0xF4, Vqx8(), parts({{0, kNone, 10}}), 553, "Partition End Address exceeds device size."},
        {"EndOnTables", 0xF4, Vqx8(), parts({{0, 1022, 10}}), 553, "Partition End Address overlaps BB table blocks."},
        {"StartNegative", 0xF4, Vqx8(), parts({{0x80000000u, 10, 10}}), 553, "Partition Start Address is invalid value."},
        {"LengthPastDevice", 0xF4, Vqx8(), parts({{1000, 1020, 25}}), 553, "Partition Length is invalid value."},
        {"NoMaps", 0xE3, Vqx8(), [](sim::SimHost& h) { h.FailAllocAbove(4000); }, 553, "No Enough memory allocated\n"},
        {"MissingAttribute", 0xF4, Vqx8(),
         [](sim::SimHost& h) { rig::WritePartitions(h, rig::kQmpOptionNames, {{0, 10, 5}}, 16); }, 553,
         "Missing parameter: QMP Partition 1 Attribute"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        SchemeRig r(host, row.g);
        row.settings(host);
        const sim::HostError e = Catch([&] { r.Init(row.scheme); });
        EXPECT_EQ(e.code, row.code);
        EXPECT_EQ(e.text, row.text);
        r.Teardown();
    }
}

// A partition without room for its data, and a table copy on a programmed
// data block: the socket fails (flag 1) with its line, the others go on;
// a host that stops at the failure makes the scan's notification say so.
TEST_F(VqxFaults, SocketsFailForPartitionsAndTableBlocks) {
    struct Row {
        const char* name;
        std::vector<QmpPart> parts;
        Bad4 bad;
        uint8_t failing;
        std::string text;
    };
    const Row rows[] = {
        {"NotEnoughBlocks", {{0, 99, 98}}, {{{}, {1, 2, 3}, {}, {}}}, 0x2, "Not enough blocks in partition 0 on DUT3 \n"},
        {"LengthOverSpan", {{0, 99, 0}, {100, 109, 11}}, {{{}, {}, {}, {}}}, 0xF, "Not enough blocks in partition 1 on DUT4 \n"},
        {"TableOnData", {{0, 1021, 1021}}, {{{1022, 1023}, {}, {}, {}}}, 0x1, "BB table block 1020 holds image data on DUT4 \n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        SchemeRig r(host, Vqx8(1));
        WriteQmp(host, row.parts);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, row.bad[d]);
        r.Init(0xF4);
        // With every socket failed the host stops.
        const sim::HostError e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, row.failing == 0xF ? 553u : 0u);
        uint8_t failed = 0;
        for (int d = 0; d < 4; ++d)
            if (host.DutFailed(d)) failed = static_cast<uint8_t>(failed | 1u << d);
        EXPECT_EQ(failed, row.failing);
        for (const sim::FailReport& f : host.FailReports()) EXPECT_EQ(f.flag, 1u);
        const auto log = Log();
        EXPECT_NE(std::find(log.begin(), log.end(), row.text), log.end()) << row.text;
        if (row.failing != 0xF) {
            r.Program();
            r.Verify();
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
    }
    // The host answers 0: power-up stops.
    TearDown();
    SetUp();
    SchemeRig r(host, Vqx8(1));
    WriteQmp(host, {{0, 99, 98}});
    r.SetBadBlocks(1, {1, 2, 3});
    host.SetFailAnswer(0);
    r.Init(0xF4);
    const sim::HostError e = Catch([&] { r.PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    r.Teardown();
}

// NewDevicesNotify resets the copies: a block bad on one run reads good on
// the next device.
TEST_F(VqxFaults, NextDevicesStartFromCleanCopies) {
    SchemeRig r(host, Vqx8(1));
    r.SetBadBlocks(0, {7, 1023});
    r.Init(0xE3);
    r.PowerUp();
    auto* s = static_cast<BBMgr_VqxBbt*>(r.Scheme());
    EXPECT_EQ(s->Copy(0)[kPageBytes + 1], 0x3F);
    EXPECT_EQ(s->Copy(0)[3 * kPageBytes + 1], 0x3F);
    s->NewDevicesNotify();
    s->BadBlocksReadNotify();
    EXPECT_EQ(s->Copy(0)[kPageBytes + 1], 0xFF);
    EXPECT_EQ(s->Copy(0)[16], 0);
    EXPECT_EQ(hw::load_le16(s->Copy(0) + kPageBytes + 2048), 0);
    r.Teardown();
}

// ---- OMAP4 ------------------------------------------------------------------------------

class Omap4 : public BbmFixture {};

TEST_F(Omap4, FixedBlockZeroWithTheBaseChecks) {
    std::vector<rig::PlacementCase> cases;
    for (const Geometry& base : {rig::BuildGeometry(), rig::Large8()}) {
        Geometry g = base;
        g.imgBlocks = 12;
        const auto image = [g](sim::SimHost& h) {
            h.SetStringItem(sim::kItemImageSize, std::to_string(uint64_t{12} * g.BlockBytes()));
        };
        rig::PlacementCase c;
        c.name = g.width == 16 ? "BuildDevice" : "Large8";
        c.g = g;
        c.scheme = 0xE4;
        c.settings = image;
        c.bad = {{{3}, {1, 2}, {}, {11, 12}}};
        c.map = {{0, {0, 0, 0, 0}}, {1, {1, 3, 1, 1}}, {3, {4, 5, 3, 3}}, {11, {12, 13, 11, 13}}};
        cases.push_back(c);
        // Block 0 bad: that socket fails (nothing written there; its
        // translation stays 0xFE's), the others are programmed.
        rig::PlacementCase b0 = c;
        b0.name += "Block0Bad";
        b0.bad = {{{0}, {}, {5}, {}}};
        b0.failing = 0x1;
        b0.texts = {"Block 0 is bad on Skt4"};
        b0.map = {{0, {0, 0, 0, 0}}, {1, {2, 1, 1, 1}}, {5, {6, 5, 6, 5}}};
        b0.check = [](const SchemeRig& r) { EXPECT_TRUE(r.Nand(0).ProgrammedBlocks().empty()); };
        cases.push_back(b0);
    }
    RunPlacements(cases);
    for (const sim::FailReport& f : host.FailReports()) EXPECT_EQ(f.flag, 1u);
    EXPECT_NE(Console().find("BBMgr_SKIP_OMAP4RZ4100: dtor\nBBMgr_Skip: dtor\n"), std::string::npos);
}

// With block 0 bad the translation still puts image block 0 in device block
// 0 and image block 1 in block 2; an image that does not fit is refused.
TEST_F(Omap4, TranslationAndCapacity) {
    Geometry g = rig::Large8(1024, 1024);
    SchemeRig r(host, g);
    r.SetBadBlocks(2, {0});
    host.SetStringItem(sim::kItemImageSize, std::to_string(uint64_t{1004} * g.BlockBytes()));
    r.Init(0xE4);
    EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(r.Scheme()->NumBlocksReadGet(), 1004u);
    r.PowerUp();
    BadBlockMgr::ulong phys[4];
    r.Scheme()->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[2], 0u);
    r.Scheme()->BlockNumTranslate(1, phys);
    EXPECT_EQ(phys[2], 2u);
    EXPECT_EQ(phys[0], 1u);
    r.Teardown();

    TearDown();
    SetUp();
    SchemeRig big(host, g);
    host.SetStringItem(sim::kItemImageSize, std::to_string(uint64_t{1004} * g.BlockBytes() + 1));
    const sim::HostError e = Catch([&] { big.Init(0xE4); });
    EXPECT_EQ(e.code, 41u);
    big.Teardown();
}

}  // namespace
