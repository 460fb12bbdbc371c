// The skip layouts with per-socket table pages through the scheme rig:
// Vornell Mode4 and Mode5 (0x35, 0x48), QuenbyOne (0x27), KSQ (0x54) and
// Skip BBT (0xF7).
//
// Each socket's devices are read back by a target-side decoder written here
// from the on-flash format alone: it finds the first good block from the
// factory marks, parses the table page (markers, counts, entries, the CRC or
// the sector codes recomputed bit by bit), follows the socket's own table or
// the skip rule, and recovers every image block, which must equal the image
// except the pages the format replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MODE4.h"
#include "BBMgr_Skip_BBT.h"
#include "BBMgr_Skip_KSQ.h"
#include "BBMgr_Skip_QuenbyOne.h"
#include "Crc.h"
#include "FrameEcc.h"
#include "KsqPage.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

using Bad4 = std::array<std::set<uint32_t>, 4>;
using Page = std::vector<uint8_t>;

// ---- The target's view -----------------------------------------------------------

// The k-th good block from 0 (from the top when down).
uint32_t GoodBlock(const std::set<uint32_t>& bad, uint32_t k) {
    for (uint32_t b = 0;; ++b)
        if (bad.count(b) == 0 && k-- == 0) return b;
}
uint32_t TopGood(const std::set<uint32_t>& bad, uint32_t devBlocks, uint32_t k) {
    for (uint32_t b = devBlocks; b-- > 0;)
        if (bad.count(b) == 0 && k-- == 0) return b;
    return 0xFFFFFFFFu;
}

Page DevPage(const SchemeRig& r, int d, uint32_t blk, uint32_t page) {
    const uint8_t* p = r.Nand(d).Page(blk, page);
    const uint32_t n = static_cast<uint32_t>(r.Scheme()->m_page_sz_bytes);
    return p == nullptr ? Page(n, 0xEE) : Page(p, p + n);
}
Page ImagePage(sim::SimHost& host, const Geometry& g, uint32_t b, uint32_t p) {
    return host.Image().Page(b * g.pagesPerBlk + p);
}

// CRC-32/MPEG-2, bit by bit.
uint32_t Mpeg2(const uint8_t* p, uint32_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
        c ^= uint32_t{p[i]} << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
    }
    return c;
}
// The QuenbyOne page CRC as the target checks it.
uint32_t PageCrc(const uint8_t* p, uint32_t n) { return ~(Mpeg2(p, n - 4) ^ hw::load_be32(p + n - 4)); }

// The KSQ sector code from its definition: the twelve parity pairs over the
// 4096 data bits of 256 little-endian words.
uint32_t KsqCode(const uint8_t* d) {
    uint32_t e = 0;
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t w = d[2 * n] | uint32_t{d[2 * n + 1]} << 8;
        for (uint32_t j = 0; j < 16; ++j) {
            if (((w >> j) & 1u) == 0) continue;
            for (uint32_t k = 0; k < 8; ++k) e ^= 1u << (2 * k + ((n >> k) & 1u));
            for (uint32_t k = 0; k < 4; ++k) e ^= 1u << (16 + 2 * k + ((j >> k) & 1u));
        }
    }
    return ~e & 0xFFFFFFu;
}

// ---- Decoders ------------------------------------------------------------------------

struct Decoded {
    std::vector<uint32_t> blockOf;                 // image block -> device block
    std::set<std::pair<uint32_t, uint32_t>> replaced;  // (image block, page) the format replaces
    std::set<uint32_t> tableBlocks;                // device blocks that hold the format's pages
};

// Mode4/Mode5: the table in every page of the first good block; image block
// k in the (k + 1)-th block after it that the table does not list.
Decoded DecodeVornell(const SchemeRig& r, int d, bool mode5, uint32_t offset, uint32_t imgBlocks) {
    Decoded out;
    const auto& marks = r.Nand(d).FactoryBad();
    if (offset != 0) {
        for (uint32_t k = 0; k < imgBlocks; ++k) out.blockOf.push_back(GoodBlock(marks, k + offset + 1));
        return out;
    }
    const uint32_t first = GoodBlock(marks, 0);
    const Page t = DevPage(r, d, first, 0);
    EXPECT_EQ(std::string(t.begin(), t.begin() + 13), mode5 ? "NAND002GMODE5" : "NAND128MMODE4");
    EXPECT_EQ(t[13], 0x00);
    EXPECT_EQ(t[14], 0xFF);
    EXPECT_EQ(t[15], 0xFF);
    const uint32_t count = mode5 ? hw::load_le16(&t[16]) : t[16];
    EXPECT_EQ(t[18], 0x00);
    EXPECT_EQ(t[mode5 ? 19 : 17], 0x00);
    const uint32_t at = mode5 ? 20 : 19;
    std::set<uint32_t> listed;
    for (uint32_t i = 0; i + 1 < count; ++i) listed.insert(hw::load_le16(&t[at + 2 * i]));
    EXPECT_EQ(listed, marks) << "the table lists the socket's bad blocks";
    for (uint32_t i = at + 2 * (count - 1); i < t.size(); ++i) EXPECT_EQ(t[i], 0xFF) << "byte " << i;
    for (uint32_t p = 1; p < r.Scheme()->m_pages_per_blk; ++p) EXPECT_EQ(DevPage(r, d, first, p), t) << "page " << p;
    out.tableBlocks.insert(first);
    for (uint32_t k = 0; k < imgBlocks; ++k) out.blockOf.push_back(GoodBlock(listed, k + 1));
    return out;
}

// QuenbyOne: the skip rule; the bad-block page in page 15 of the first good block.
Decoded DecodeQuenby(const SchemeRig& r, int d, uint32_t imgBlocks) {
    Decoded out;
    const auto& marks = r.Nand(d).FactoryBad();
    for (uint32_t k = 0; k < imgBlocks; ++k) out.blockOf.push_back(GoodBlock(marks, k));
    out.replaced.insert({0, 15});
    const Page t = DevPage(r, d, out.blockOf[0], 15);
    const uint32_t main = static_cast<uint32_t>(r.Scheme()->m_mainarea_sz_bytes);
    EXPECT_EQ(hw::load_be32(&t[0]), 0xCEFAADBAu);
    const uint32_t n = hw::load_le32(&t[4]);
    std::set<uint32_t> listed;
    for (uint32_t i = 0; i < n; ++i) listed.insert(hw::load_le32(&t[8 + 4 * i]));
    EXPECT_EQ(listed, marks);
    EXPECT_EQ(hw::load_be32(&t[8 + 4 * n]), 0xAFDEFECAu);
    const uint32_t crcAt = main + (main == 2048 ? 1 : 0);
    uint32_t notErased = 0;
    for (uint32_t i = 12 + 4 * n; i < t.size(); ++i) notErased += (i < crcAt || i >= crcAt + 4) && t[i] != 0xFF;
    EXPECT_EQ(notErased, 0u) << "bytes other than 0xFF outside the table and the CRC";
    EXPECT_EQ(hw::load_le32(&t[crcAt]), PageCrc(t.data(), main));
    return out;
}

// KSQ: the skip rule below N - 4, the top walk for the last four; page 0 of
// those names the device blocks of the image blocks it names.
Decoded DecodeKsq(const SchemeRig& r, sim::SimHost& host, const Geometry& g, int d, uint32_t n) {
    Decoded out;
    const auto& marks = r.Nand(d).FactoryBad();
    for (uint32_t k = 0; k + 4 < n; ++k) out.blockOf.push_back(GoodBlock(marks, k));
    for (uint32_t k = n - 4; k < n; ++k) out.blockOf.push_back(TopGood(marks, g.devBlocks, n - k - 1));
    for (uint32_t k = n - 4; k < n; ++k) {
        out.replaced.insert({k, 0});
        const Page got = DevPage(r, d, out.blockOf[k], 0);
        const Page img = ImagePage(host, g, k, 0);
        for (uint32_t q = 0; q < 4; ++q) EXPECT_EQ(ksq::StoredCode(got.data(), q), KsqCode(got.data() + 528 * q));
        EXPECT_EQ(ksq::Get(got.data(), 52), GoodBlock(marks, ksq::Get(img.data(), 52))) << "V";
        EXPECT_EQ(ksq::Get(got.data(), 68), marks.size());
        EXPECT_EQ(ksq::Get(got.data(), 840), TopGood(marks, g.devBlocks, g.devBlocks - 1 - ksq::Get(img.data(), 840)));
        uint32_t k0 = 14;
        for (uint32_t i = 1; i < 15; ++i)
            if (ksq::Block(img.data(), i) <= ksq::Block(img.data(), i - 1)) {
                k0 = i;
                break;
            }
        std::set<uint32_t> fields = {52, 68, 840};
        for (uint32_t i = 0; i < 15; ++i) {
            const uint32_t want = i < k0 ? GoodBlock(marks, ksq::Block(img.data(), i)) : ksq::Block(img.data(), i);
            EXPECT_EQ(ksq::Block(got.data(), i), want) << "T" << i;
            fields.insert(ksq::BlockAt(i));
        }
        for (uint32_t q = 0; q < 4; ++q) fields.insert(528 * q + 518);
        uint32_t changed = 0;
        for (uint32_t i = 0; i < got.size(); ++i) {
            bool inField = false;
            for (uint32_t at : fields) inField = inField || (i >= at && i < at + (at % 528 == 518 ? 3 : 4));
            changed += !inField && got[i] != img[i];
        }
        EXPECT_EQ(changed, 0u) << "KSQ block " << k << ": bytes outside the fields differ from the image";
    }
    return out;
}

// Skip BBT: the table in image block 0's place; entries from K - L on 0xFFFF.
Decoded DecodeBbt(const SchemeRig& r, const Geometry& g, int d, uint32_t imgBlocks) {
    Decoded out;
    const auto& marks = r.Nand(d).FactoryBad();
    const uint32_t first = GoodBlock(marks, 0);
    const uint32_t k = g.devBlocks - g.blkBadMax;
    const uint32_t e = static_cast<uint32_t>(r.Scheme()->m_mainarea_sz_bytes) / 2;
    std::vector<uint32_t> entries;
    uint32_t wrong = 0;
    for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
        const Page t = DevPage(r, d, first, p);
        for (uint32_t i = 2 * e; i < t.size(); ++i) wrong += t[i] != 0xFF;
        for (uint32_t j = 0; j < e; ++j) entries.push_back(hw::load_be16(&t[2 * j]));
    }
    EXPECT_EQ(wrong, 0u) << "spare bytes other than 0xFF";
    std::vector<uint32_t> good;
    for (uint32_t blk = 0; good.size() < k; ++blk)
        if (marks.count(blk) == 0) good.push_back(blk);
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const uint32_t want = i < k - marks.size() ? good[i] & 0xFFFFu : 0xFFFFu;
        wrong += entries[i] != want;
    }
    EXPECT_EQ(wrong, 0u) << "table entries";
    out.tableBlocks.insert(first);
    out.blockOf.push_back(first);
    for (uint32_t b = 0; b < g.pagesPerBlk; ++b) out.replaced.insert({0, b});
    for (uint32_t b = 1; b < imgBlocks; ++b) out.blockOf.push_back(entries[b]);
    return out;
}

// Every image page that the format does not replace is on the decoded block;
// nothing else on the device is written.
void ExpectImage(const SchemeRig& r, sim::SimHost& host, const Geometry& g, int d, const Decoded& dec) {
    std::set<uint32_t> used = dec.tableBlocks;
    for (uint32_t b = 0; b < dec.blockOf.size(); ++b) {
        used.insert(dec.blockOf[b]);
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
            if (dec.replaced.count({b, p}) != 0) continue;
            ASSERT_EQ(DevPage(r, d, dec.blockOf[b], p), ImagePage(host, g, b, p)) << "image block " << b << " page " << p;
        }
    }
    EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), used);
}

// ---- The KSQ image ------------------------------------------------------------------

// Page 0 of the four top image blocks holds KSQ fields that name image blocks.
void PlantKsqPages(sim::SimHost& host, const Geometry& g, uint32_t n) {
    for (uint32_t k = n - 4; k < n; ++k) {
        Page p = ImagePage(host, g, k, 0);
        ksq::Put(p.data(), 52, 1 + (k & 3));
        const bool rising = k % 2 == 0;
        for (uint32_t i = 0; i < 15; ++i) {
            // Rising T0..T14 (k = 14, T14 kept), or 0, 2, 4, 6, 0, ... (k = 4).
            ksq::SetBlock(p.data(), i, rising ? 3 * i : (i < 4 ? 2 * i : 0));
        }
        ksq::Put(p.data(), 840, g.devBlocks - 1 - (k & 1));
        host.Image().SetPage(k, 0, p);
    }
}

// ---- The table of cases ----------------------------------------------------------------

struct Case {
    const char* name;
    uint32_t scheme;
    Geometry g;
    Bad4 bad;
    std::function<void(sim::SimHost&)> settings;
    const char* dtor;
    uint32_t offset = 0;
};
std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

void None(sim::SimHost&) {}

Geometry Build16(uint32_t img = 10) {
    Geometry g = rig::BuildGeometry();
    g.imgBlocks = img;
    return g;
}

const Bad4 kBad16 = {{{}, {1, 3}, {2, 7, 4000, 4095}, {5, 6, 8, 4090}}};
const Bad4 kBad8 = {{{}, {1021, 1023}, {3, 11, 1000}, {1, 2, 5, 1022}}};

std::vector<Case> Cases() {
    std::vector<Case> v;
    for (uint32_t id : {0x35u, 0x48u}) {
        const char* dtor = id == 0x35 ? "BBMgr_MODE4: dtor\n" : "BBMgr_MODE5: dtor\n";
        v.push_back({id == 0x35 ? "Mode4Build16" : "Mode5Build16", id, Build16(), kBad16, None, dtor});
        v.push_back({id == 0x35 ? "Mode4Large8" : "Mode5Large8", id, rig::Large8(10), kBad8, None, dtor});
        v.push_back({id == 0x35 ? "Mode4Offset2" : "Mode5Offset2", id, rig::Large8(10), kBad8,
                     [](sim::SimHost& h) { h.SetNumber("device blocks offset", 2); }, dtor, 2});
    }
    v.push_back({"QuenbyLarge8", 0x27, rig::Large8(10), {{{}, {2, 3}, {3, 11, 1000}, {1, 3, 1022}}}, None,
                 "BBMgr_Skip_QuenbyOne: dtor\n"});
    v.push_back({"QuenbySmall8", 0x27, rig::Small8(10), {{{}, {2, 3}, {3, 11, 1000}, {1, 3, 1022}}}, None,
                 "BBMgr_Skip_QuenbyOne: dtor\n"});
    v.push_back({"KsqLarge8", 0x54, rig::Large8(12), kBad8, None, "BBMgr_Skip_KSQ: dtor\n"});
    v.push_back({"BbtBuild16", 0xF7, Build16(), kBad16, None, "BBMgr_Skip: dtor\n"});
    v.push_back({"BbtLarge8", 0xF7, rig::Large8(10), kBad8, None, "BBMgr_Skip: dtor\n"});
    return v;
}

class TablePages : public BbmFixture, public ::testing::WithParamInterface<Case> {};
class TablePageCases : public BbmFixture {};

uint32_t Capacity(uint32_t scheme, const Geometry& g, uint32_t offset) {
    (void)scheme;
    return std::min(g.imgBlocks, g.devBlocks - offset - g.blkBadMax);
}

TEST_P(TablePages, TargetRecoversEveryImageBlock) {
    const Case& c = GetParam();
    SchemeRig r(host, c.g);
    c.settings(host);
    for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
    r.FillImagePattern();
    const uint32_t n = Capacity(c.scheme, c.g, c.offset);
    if (c.scheme == 0x54) PlantKsqPages(host, c.g, n);
    host.SetStringItem(sim::kItemImageSize, std::to_string(uint64_t{n} * c.g.BlockBytes()));
    r.Init(c.scheme);
    r.PowerUp();
    r.Program();
    r.Verify();
    EXPECT_EQ(r.VerifyMismatches(), 0u);
    EXPECT_TRUE(host.FailReports().empty());
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        Decoded dec;
        switch (c.scheme) {
            case 0x35:
            case 0x48: dec = DecodeVornell(r, d, c.scheme == 0x48, c.offset, n); break;
            case 0x27: dec = DecodeQuenby(r, d, n); break;
            case 0x54: dec = DecodeKsq(r, host, c.g, d, n); break;
            default: dec = DecodeBbt(r, c.g, d, n); break;
        }
        ExpectImage(r, host, c.g, d, dec);
    }
    // Read-back: the image pages as they are (KSQ: below N - 4 only).
    r.Read();
    const uint32_t readBlocks = c.scheme == 0x54 ? n - 4 : n;
    EXPECT_EQ(r.Scheme()->NumBlocksReadGet(), readBlocks);
    for (uint32_t b = c.scheme == 0xF7 ? 1 : 0; b < readBlocks; ++b)
        for (uint32_t p = 0; p < c.g.pagesPerBlk; ++p) {
            if (c.scheme == 0x27 && b == 0 && p == 15) continue;
            ASSERT_EQ(r.ReadImage().Page(b * c.g.pagesPerBlk + p), ImagePage(host, c.g, b, p)) << b << "/" << p;
        }
    const size_t console = Console().size();
    r.Teardown();
    EXPECT_NE(Console().find(c.dtor, console), std::string::npos) << c.dtor;
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

INSTANTIATE_TEST_SUITE_P(Schemes, TablePages, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Two jobs in a row on the same rig with new devices: every page rebuilt
// from the new lists, nothing left over.
TEST_F(TablePageCases, SecondJobRebuildsThePages) {
    for (uint32_t id : {0x35u, 0x48u, 0x27u, 0x54u, 0xF7u}) {
        SCOPED_TRACE(id);
        SetUp();
        const Geometry g = rig::Large8(12);
        const uint32_t n = std::min(g.imgBlocks, g.devBlocks - g.blkBadMax);
        SchemeRig r(host, g);
        r.FillImagePattern();
        if (id == 0x54) PlantKsqPages(host, g, n);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, kBad8[d]);
        r.Init(id);
        r.PowerUp();
        r.Program();
        // New devices on the same host and rig.
        host.StartJob();
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, kBad8[3 - d]);
        r.Init(id);
        r.PowerUp();
        r.Program();
        r.Verify();
        for (int d = 0; d < 4; ++d) {
            Decoded dec;
            if (id == 0x35 || id == 0x48) dec = DecodeVornell(r, d, id == 0x48, 0, n);
            if (id == 0x27) dec = DecodeQuenby(r, d, n);
            if (id == 0x54) dec = DecodeKsq(r, host, g, d, n);
            if (id == 0xF7) dec = DecodeBbt(r, g, d, n);
            ExpectImage(r, host, g, d, dec);
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// ---- Mode4 / Mode5 -----------------------------------------------------------------------

TEST_F(TablePageCases, VornellEdgeCases) {
    // No bad blocks, 10-block image on 1024 blocks, maximum 20: 11 blocks, table
    // in block 0 with count 1, image 0..9 in 1..10.
    {
        SchemeRig r(host, rig::Large8(10));
        r.Init(0x35);
        EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), 11u);
        EXPECT_EQ(r.Scheme()->NumBlocksReadGet(), 10u);
        r.PowerUp();
        r.Program();
        EXPECT_EQ(r.Nand(0).Page(0, 0)[16], 1);
        for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(r.BlockMap()[k][0], k + 1);
        EXPECT_EQ(r.BlockMap()[10][0], 0u);
        r.Teardown();
    }
    // Bad 1 and 3: table in 0 listing 1 and 3 (count 3); image 0 in 2, 1 in 4, 2 in 5.
    SetUp();
    {
        SchemeRig r(host, rig::Large8(10));
        r.SetBadBlocks(2, {1, 3});
        r.Init(0x35);
        r.PowerUp();
        r.Program();
        const uint8_t* t = r.Nand(2).Page(0, 0);
        EXPECT_EQ(t[16], 3);
        EXPECT_EQ(hw::load_le16(t + 19), 1);
        EXPECT_EQ(hw::load_le16(t + 21), 3);
        EXPECT_EQ(r.BlockMap()[0][2], 2u);
        EXPECT_EQ(r.BlockMap()[1][2], 4u);
        EXPECT_EQ(r.BlockMap()[2][2], 5u);
        r.Teardown();
    }
    // Mode5 with 300 listed blocks: count 301 as 2D 01.
    SetUp();
    {
        Geometry g = rig::Large8(10, 2048);
        g.blkBadMax = 320;
        SchemeRig r(host, g);
        std::set<uint32_t> bad;
        for (uint32_t b = 0; b < 300; ++b) bad.insert(100 + 2 * b);
        r.SetBadBlocks(1, bad);
        r.Init(0x48);
        r.PowerUp();
        r.Program();
        const uint8_t* t = r.Nand(1).Page(0, 0);
        EXPECT_EQ(t[16], 0x2D);
        EXPECT_EQ(t[17], 0x01);
        EXPECT_EQ(hw::load_le16(t + 20 + 2 * 299), 698);
        EXPECT_EQ(t[20 + 600], 0xFF);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
    }
    // The host refuses to fail a socket (answer 0): no table page is built.
    SetUp();
    {
        SchemeRig r(host, rig::Large8(10));
        r.SetBadBlocks(1, {0});
        host.SetFailAnswer(0);
        r.Init(0x35);
        auto* s = static_cast<BBMgr_VornellTable*>(r.Scheme());
        auto e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, 553u) << "the rig stops where BadBlocksReadNotify answers true";
        for (int d = 0; d < 4; ++d) EXPECT_EQ(s->TablePage(d), nullptr);
        r.Teardown();
    }
}

// A list that does not fit the table page fails that socket; the others get
// their pages.
TEST_F(TablePageCases, VornellListThatDoesNotFitFailsItsSocket) {
    struct C {
        uint32_t id;
        Geometry g;
        uint32_t listed;
    };
    Geometry big = rig::Large8(10, 2048);
    big.blkBadMax = 300;
    Geometry small = rig::Small8(10, 2048);
    small.blkBadMax = 300;
    const C cases[] = {{0x35, big, 255}, {0x48, small, 255}};
    for (const C& c : cases) {
        SCOPED_TRACE(c.id);
        SetUp();
        SchemeRig r(host, c.g);
        std::set<uint32_t> bad;
        for (uint32_t b = 0; b < c.listed; ++b) bad.insert(200 + b);
        r.SetBadBlocks(2, bad);
        r.SetBadBlocks(0, {7});
        r.FillImagePattern();
        r.Init(c.id);
        r.PowerUp();
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
        EXPECT_NE(std::find(host.EventLog().begin(), host.EventLog().end(),
                            "Bad block table does not fit the table page on Skt2"),
                  host.EventLog().end());
        auto* s = static_cast<BBMgr_VornellTable*>(r.Scheme());
        EXPECT_EQ(s->TablePage(2), nullptr);
        r.Program();
        EXPECT_TRUE(r.Nand(2).ProgrammedBlocks().empty());
        for (int d : {0, 1, 3}) {
            Decoded dec = DecodeVornell(r, d, c.id == 0x48, 0, 10);
            ExpectImage(r, host, c.g, d, dec);
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// With the host's range on the image's own blocks, Mode5 puts its table
// block in and programs it; Mode4 leaves it to the host and does not.
TEST_F(TablePageCases, Mode5PutsItsTableBlockIntoTheHostRanges) {
    for (uint32_t id : {0x35u, 0x48u}) {
        SCOPED_TRACE(id);
        SetUp();
        SchemeRig r(host, rig::Large8(10));
        host.SetDefaultSelection(10, true);
        r.FillImagePattern();
        r.SetBadBlocks(1, {1, 3});
        const size_t commits = host.CommitCount();
        r.Init(id);
        EXPECT_EQ(host.SocketStateGet(1, 10), id == 0x48);
        EXPECT_EQ(host.SocketStateGet(0, 10), id == 0x48);
        EXPECT_EQ(host.CommitCount(), commits + (id == 0x48 ? 1 : 0));
        r.PowerUp();
        r.Program();
        EXPECT_EQ(r.Nand(1).ProgrammedBlocks().count(0), id == 0x48 ? 1u : 0u);
        EXPECT_EQ(r.Nand(1).ProgrammedBlocks().size(), id == 0x48 ? 11u : 10u);
        r.Teardown();
        TearDown();
    }
}

// ---- QuenbyOne ---------------------------------------------------------------------------

TEST_F(TablePageCases, QuenbyEarlyBlocksAndHostAnswers) {
    // Blocks 2 and 3 bad pass; 1, 2 and 3 fail the socket with its label.
    SchemeRig r(host, rig::Small8(10));
    r.SetBadBlocks(1, {2, 3});
    r.SetBadBlocks(2, {1, 2, 3});
    r.Init(0x27);
    // A second Initialize keeps the NAND algorithm's mark offset.
    r.Init(0x27);
    EXPECT_EQ(r.Scheme()->GetBadBlockMarkOffset(), 0u);
    EXPECT_EQ(r.MarkOffset(), 0u);
    r.PowerUp();
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
    EXPECT_NE(std::find(host.EventLog().begin(), host.EventLog().end(), "Too many early bad blocks on Skt2"),
              host.EventLog().end());
    // A host that answers 0 makes BadBlocksReadNotify answer true.
    host.SetFailAnswer(0);
    EXPECT_TRUE(r.Scheme()->BadBlocksReadNotify());
    r.Teardown();
}

TEST_F(TablePageCases, QuenbyTableLargerThanTheMainAreaFailsItsSocket) {
    Geometry g = rig::Small8(10, 2048);
    g.blkBadMax = 200;  // 8 + 4 x 126 + 4 > 512
    SchemeRig r(host, g);
    std::set<uint32_t> bad;
    for (uint32_t b = 0; b < 126; ++b) bad.insert(100 + b);
    r.SetBadBlocks(3, bad);
    r.FillImagePattern();
    r.Init(0x27);
    // A second Initialize keeps the NAND algorithm's mark offset.
    r.Init(0x27);
    EXPECT_EQ(r.Scheme()->GetBadBlockMarkOffset(), 0u);
    EXPECT_EQ(r.MarkOffset(), 0u);
    r.PowerUp();
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x8);
    EXPECT_NE(std::find(host.EventLog().begin(), host.EventLog().end(),
                        "Too many bad blocks for the bad block page on Skt1"),
              host.EventLog().end());
    r.Program();
    for (int d = 0; d < 3; ++d) ExpectImage(r, host, g, d, DecodeQuenby(r, d, 10));
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// ---- Refused devices and host buffers ---------------------------------------------------

TEST_F(TablePageCases, RefusedDevicesStopInitialize) {
    struct C {
        uint32_t id;
        Geometry g;
        uint32_t code;
        const char* text;
    };
    const C cases[] = {
        {0x27, Build16(), 553, "Skip QuenbyOne supports 8-bit devices only"},
        {0x54, Build16(), 553, "device data width specified niether 16 nor 8!?"},
        {0x54, rig::Small8(10), 553, "Only Large page devices supportted by this BBM now"},
        {0x54, rig::Large8(3), 41, "Image too small for the four KSQ blocks"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        SchemeRig r(host, c.g);
        const size_t allocs = host.AllocCount();
        auto e = Catch([&] { r.Init(c.id); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(host.AllocCount(), allocs);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(TablePageCases, EachHostBufferFailingStopsTheJob) {
    struct C {
        uint32_t id;
        uint32_t buffers;
        const char* text;
    };
    const C cases[] = {{0x27, 16, "No enough memory allocated\n"},
                       {0x54, 5, "Allocation of KSQ Failed."},
                       {0xF7, 8, "No enough memory allocated\n"}};
    for (const C& c : cases)
        for (uint32_t n = 1; n <= c.buffers; ++n) {
            SCOPED_TRACE(std::to_string(c.id) + " allocation " + std::to_string(n));
            SetUp();
            SchemeRig r(host, rig::Large8(12));
            host.FailNthAlloc(n);
            auto e = Catch([&] { r.Init(c.id); });
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, c.text);
            r.Teardown();
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            TearDown();
        }
}

// ---- KSQ ----------------------------------------------------------------------------------

TEST_F(TablePageCases, KsqEdgeCases) {
    // 100 image blocks on 1024: 96..99 in 1018, 1019, 1020, 1022 with {1021, 1023}.
    SchemeRig r(host, rig::Large8(100));
    r.SetBadBlocks(1, {1021, 1023});
    r.Init(0x54);
    r.PowerUp();
    BadBlockMgr::ulong phys[4];
    const uint32_t want1[] = {1018, 1019, 1020, 1022}, want0[] = {1020, 1021, 1022, 1023};
    for (uint32_t k = 96; k < 100; ++k) {
        r.Scheme()->BlockNumTranslate(k, phys);
        EXPECT_EQ(phys[1], want1[k - 96]);
        EXPECT_EQ(phys[0], want0[k - 96]);
    }
    EXPECT_EQ(r.Scheme()->NumBlocksReadGet(), 96u);
    // V = 10 with {3, 11} gives 12; T0..T4 = 0, 40, 80, 120, 0: only T0..T3 move.
    auto* s = static_cast<BBMgr_Skip_KSQ*>(r.Scheme());
    r.SetBadBlocks(2, {3, 11});
    r.PowerUp();
    Page img(ksq::kPageBytes, 0), out(ksq::kPageBytes);
    ksq::Put(img.data(), 52, 10);
    const uint32_t t[] = {0, 40, 80, 120, 0};
    for (uint32_t i = 0; i < 5; ++i) ksq::SetBlock(img.data(), i, t[i]);
    ksq::SetBlock(img.data(), 5, 50);
    s->PatchPage(2, img.data(), out.data());
    EXPECT_EQ(ksq::Get(out.data(), 52), 12u);
    const uint32_t want[] = {0, 42, 82, 122, 0, 50};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ksq::Block(out.data(), i), want[i]) << "T" << i;
    // The descriptor: 56 entries, 0 and 53 = 3, 54 the end.
    const auto& mark = r.SpecialMark();
    ASSERT_GE(mark.size(), 55u);
    for (uint32_t i = 0; i < 54; ++i) EXPECT_EQ(mark[i], i == 0 || i == 53 ? 3 : 0) << i;
    EXPECT_EQ(mark[54], 15);
    r.Teardown();
}

// ---- Skip BBT -----------------------------------------------------------------------------

TEST_F(TablePageCases, BbtRangesAndTablePages) {
    // e = 1024, 2048 blocks, 40 allowed: K = 2008, page 1 holds 1024 .. 2007 - L.
    {
        Geometry g = rig::Large8(10, 2048);
        g.blkBadMax = 40;
        SchemeRig r(host, g);
        r.FillImagePattern();
        r.SetBadBlocks(3, {4, 9});
        host.SetNumber("Special partition end block", 1500);
        r.Init(0xF7);
        EXPECT_TRUE(host.SocketStateGet(1, 0));
        EXPECT_TRUE(host.SocketStateGet(1, 1499));
        EXPECT_FALSE(host.SocketStateGet(1, 1500));
        EXPECT_FALSE(host.SocketStateGet(1, 2047));
        r.PowerUp();
        r.Program();
        const uint8_t* p1 = r.Nand(3).Page(0, 1);
        EXPECT_EQ(hw::load_be16(p1), GoodBlock({4, 9}, 1024));
        EXPECT_EQ(hw::load_be16(p1 + 2 * (2007 - 2 - 1024)), GoodBlock({4, 9}, 2005));
        EXPECT_EQ(hw::load_be16(p1 + 2 * (2007 - 1 - 1024)), 0xFFFF);
        for (uint32_t i = 0; i < 2112; ++i) ASSERT_EQ(r.Nand(3).Page(0, 2)[i], 0xFF);
        r.Teardown();
    }
    // Without the setting only block 0 is put in (the rest of the host's range stays).
    SetUp();
    {
        SchemeRig r(host, rig::Large8(10));
        host.SetDefaultSelection(10, false);
        r.Init(0xF7);
        EXPECT_EQ(host.SelectedCount(1), 1u);
        EXPECT_TRUE(host.SocketStateGet(1, 0));
        r.Teardown();
    }
    // h below a socket's listed count: K a multiple of e, every page's entries
    // from K - L on read 0xFFFF and nothing goes past the page buffer.
    SetUp();
    {
        Geometry g = rig::Small8(10, 1024);
        g.pagesPerBlk = 32;
        g.blkBadMax = 1024 - 512;  // K = 512 = 2 pages of 256 entries
        SchemeRig r(host, g);
        std::set<uint32_t> bad;
        for (uint32_t b = 600; b < 900; ++b) bad.insert(b);
        r.SetBadBlocks(0, bad);
        r.FillImagePattern();
        r.Init(0xF7);
        r.PowerUp();
        r.Program();
        ExpectImage(r, host, g, 0, DecodeBbt(r, g, 0, 10));
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
    }
}

// ---- Codes ---------------------------------------------------------------------------------

TEST(TablePageCodes, PageCrcMatchesTheMpeg2Identity) {
    uint32_t tab[256];
    crc32_init(tab);
    EXPECT_EQ(tab[1], 0x04C11DB7u);
    // CRC-32/MPEG-2 of "123456789" is 0x0376E6E7; four zero bytes behind it.
    const uint8_t check[13] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0};
    EXPECT_EQ(calc_crc(tab, check, 13), ~0x0376E6E7u);
    std::mt19937 rng(7);
    for (uint32_t len : {4u, 5u, 8u, 9u, 64u, 512u, 2048u}) {
        std::vector<uint8_t> b(len);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        EXPECT_EQ(calc_crc(tab, b.data(), len), PageCrc(b.data(), len)) << len;
    }
}

TEST(TablePageCodes, SectorCodeIsTheWordHammingCode) {
    std::vector<uint8_t> s(512, 0x00);
    EXPECT_EQ(make_ecc_512byte(s.data()), 0xFFFFFFu);
    std::fill(s.begin(), s.end(), 0xFF);
    EXPECT_EQ(make_ecc_512byte(s.data()), 0xFFFFFFu);
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        for (auto& x : s) x = static_cast<uint8_t>(rng());
        const uint32_t e = make_ecc_512byte(s.data());
        ASSERT_EQ(e, KsqCode(s.data()));
        // One flipped bit: one bit of each pair, spelling its address.
        const uint32_t n = rng() % 256, j = rng() % 16;
        s[2 * n + j / 8] ^= static_cast<uint8_t>(1u << (j % 8));
        const uint32_t diff = e ^ make_ecc_512byte(s.data());
        const uint32_t addr = 16 * n + j;
        for (uint32_t k = 0; k < 12; ++k) {
            const uint32_t pair = (diff >> (2 * k)) & 3u;
            ASSERT_TRUE(pair == 1 || pair == 2);
            // Pairs 0..7 spell the word index, 8..11 the bit position.
            const uint32_t bit = k < 8 ? ((addr >> 4) >> k) & 1u : (addr >> (k - 8)) & 1u;
            EXPECT_EQ(pair, bit != 0 ? 2u : 1u) << "pair " << k;
        }
    }
}

}  // namespace
