// The zone skip schemes (0x15 "1000 Logical Block Skip", 0x36 "1000
// Logical Block Skip 2.0") through the scheme rig.
//
// A target-side reader written from the zone rule checks every case: the
// logical block's zone and its place k inside it, the k-th good block of
// the zone counted from device block 1024z (from the factory marks alone),
// every page of it equal to the image, and no other block programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_ZoneSkip.h"
#include "SchemeRig.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::PlacementCase;
using rig::SchemeRig;

using Blocks = std::set<uint32_t>;

constexpr uint32_t kFirst = 0x15;
constexpr uint32_t kSecond = 0x36;

Geometry Zone16() { return rig::BuildGeometry(); }
// 2048 + 64 bytes, 4096 blocks, 80 allowed.
Geometry Zone8() {
    Geometry g = rig::Large8(4096, 4096);
    g.blkBadMax = 80;
    return g;
}

Blocks Range(uint32_t first, uint32_t count) {
    Blocks s;
    for (uint32_t b = first; b < first + count; ++b) s.insert(b);
    return s;
}

std::vector<uint8_t> PatternPage(const Geometry& g, uint32_t b, uint32_t p) {
    std::vector<uint8_t> v(g.PageBytes());
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(b * 5 + p * 11 + i);
    hw::store_be32(v.data(), b * g.pagesPerBlk + p);
    return v;
}

// Only the logical blocks given in the host's range, with their image pages.
void Job(sim::SimHost& h, const Geometry& g, const Blocks& logical) {
    h.SetDefaultSelection(0, false);
    for (uint32_t b : logical) {
        h.BlockRangeSet(1, b, 1);
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) h.Image().SetPage(b, p, PatternPage(g, b, p));
    }
    h.BlockRangeCommit();
}

// The target's rule: where logical block b lies on a device with these bad
// blocks.
uint32_t TargetBlock(uint32_t scheme, const Blocks& bad, uint32_t b) {
    uint32_t z = 0, k = 0;
    if (scheme == kFirst) {
        z = b == 0 ? 0 : (b - 1) / 1000;
        k = z == 0 ? b : b - 1 - 1000 * z;
    } else {
        z = b / 1000;
        k = b - 1000 * z;
    }
    for (uint32_t d = 1024 * z;; ++d) {
        if (bad.count(d) != 0) continue;
        if (k-- == 0) return d;
    }
}

void CheckDevices(const SchemeRig& r, const sim::SimHost& h, const Geometry& g, uint32_t scheme,
                  const Blocks& logical) {
    for (int d = 0; d < 4; ++d) {
        if (h.DutFailed(d)) continue;
        SCOPED_TRACE("DUT" + std::to_string(d));
        const rig::SimNand& nand = r.Nand(d);
        Blocks programmed;
        for (uint32_t b : logical) {
            const uint32_t dev = TargetBlock(scheme, nand.FactoryBad(), b);
            programmed.insert(dev);
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                const std::vector<uint8_t> want = h.Image().Page(b * g.pagesPerBlk + p);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), nand.Page(dev, p))) << "logical " << b << " page " << p;
            }
        }
        EXPECT_EQ(nand.ProgrammedBlocks(), programmed);
    }
}

class ZoneSkip : public BbmFixture {
protected:
    // Each case with the job of the logical blocks given and the reader's check.
    void Run(std::vector<PlacementCase> cases, const Blocks& logical) {
        for (PlacementCase& c : cases) {
            const Geometry g = c.g;
            const uint32_t scheme = c.scheme;
            const auto settings = c.settings;
            c.settings = [g, logical, settings](sim::SimHost& h) {
                Job(h, g, logical);
                if (settings) settings(h);
            };
            c.check = [this, g, scheme, logical](const SchemeRig& r) {
                CheckDevices(r, host, g, scheme, logical);
                EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), scheme == kFirst ? 4001u : 4000u);
            };
        }
        RunPlacements(cases);
    }
};

// Bad blocks that shift inside their own zone only: DUT1 1030; DUT2 5 and
// 1000 in zone 0, 1024 in zone 1 and 2047 at zone 1's end; DUT3 22 in
// zone 2 (the first scheme's limit).
const std::array<Blocks, 4> kBad = {{{}, {1030}, {5, 1000, 1024, 2047}, Range(2048, 22)}};

TEST_F(ZoneSkip, FirstSchemePlacesEachZoneOnItsOwn) {
    const Blocks logical = {0, 1, 999, 1000, 1001, 1007, 2000, 2001, 2050, 3001, 4000};
    std::vector<PlacementCase> v;
    for (const Geometry& g : {Zone16(), Zone8()}) {
        PlacementCase c;
        c.name = g.width == 16 ? "First16" : "First8";
        c.g = g;
        c.scheme = kFirst;
        c.bad = kBad;
        c.map = {{0, {0, 0, 0, 0}},
                 {1000, {1000, 1000, 1002, 1000}},
                 {1001, {1024, 1024, 1025, 1024}},
                 {1007, {1030, 1031, 1031, 1030}},
                 {2001, {2048, 2048, 2048, 2070}},
                 {2050, {2097, 2097, 2097, 2119}},
                 {3001, {3072, 3072, 3072, 3072}},
                 {4000, {4071, 4071, 4071, 4071}}};
        v.push_back(c);
    }
    Run(v, logical);
}

TEST_F(ZoneSkip, SecondSchemePlacesEachZoneOnItsOwn) {
    const Blocks logical = {0, 1, 999, 1000, 1007, 1999, 2000, 2049, 3000, 3999};
    std::vector<PlacementCase> v;
    for (const Geometry& g : {Zone16(), Zone8()}) {
        PlacementCase c;
        c.name = g.width == 16 ? "Second16" : "Second8";
        c.g = g;
        c.scheme = kSecond;
        c.bad = kBad;
        c.map = {{0, {0, 0, 0, 0}},
                 {999, {999, 999, 1001, 999}},
                 {1000, {1024, 1024, 1025, 1024}},
                 {1007, {1031, 1032, 1032, 1031}},
                 {1999, {2023, 2024, 2024, 2023}},
                 {2000, {2048, 2048, 2048, 2070}},
                 {3000, {3072, 3072, 3072, 3072}},
                 {3999, {4071, 4071, 4071, 4071}}};
        v.push_back(c);
    }
    Run(v, logical);
}

// Too many bad blocks in one zone: 23 for the first scheme (22 pass), for
// the second fewer good blocks than the zone's logical blocks (25 in a full
// zone; 24 pass, and 25 pass in a zone that holds only 500 of them).
TEST_F(ZoneSkip, ZoneLimitsFailTheSocket) {
    struct C {
        const char* name;
        uint32_t scheme;
        uint32_t img;
        std::array<Blocks, 4> bad;
        uint8_t failing;
        std::vector<std::string> texts;
    };
    const C cases[] = {
        {"First23InZone1", kFirst, 4096, {{{}, Range(1024, 23), Range(3072, 22), {}}}, 0x2,
         {"Too many bad blocks in DUT2 (Zone 1: 23 blks)"}},
        {"First23InZone3", kFirst, 4096, {{{}, {}, {}, Range(3073, 23)}}, 0x8,
         {"Too many bad blocks in DUT4 (Zone 3: 23 blks)"}},
        {"Second25InFullZone", kSecond, 4096, {{Range(1024, 24), {}, Range(1024, 25), {}}}, 0x4,
         {"Too many bad blocks in DUT3 (Zone 1: 25 blks)"}},
        {"Second25InHalfZone", kSecond, 1500, {{{}, Range(1024, 25), {}, {}}}, 0x0, {}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Geometry g = Zone16();
        g.imgBlocks = c.img;
        SchemeRig r(host, g);
        const Blocks logical = c.img == 4096 ? Blocks{999, 1000, 1999, 2000, 2023, 3000} : Blocks{999, 1000, 1499};
        Job(host, g, logical);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.Init(c.scheme);
        r.PowerUp();
        r.Program();
        r.Verify();
        uint8_t failed = 0;
        for (int d = 0; d < 4; ++d)
            if (host.DutFailed(d)) failed = static_cast<uint8_t>(failed | 1u << d);
        EXPECT_EQ(failed, c.failing);
        const std::vector<std::string> log = Log();
        for (const std::string& t : c.texts) EXPECT_NE(std::find(log.begin(), log.end(), t), log.end()) << t;
        for (const sim::FailReport& f : host.FailReports()) {
            EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_READ);
            EXPECT_EQ(f.value, 0u);
            EXPECT_EQ(f.flag, 0u);
        }
        CheckDevices(r, host, g, c.scheme, logical);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// The mark offset of the first scheme, a device of less than a zone, the
// translation past the device and the destructor lines.
TEST_F(ZoneSkip, SettingsDeviceSizeAndEnds) {
    struct C {
        const char* name;
        uint32_t scheme;
        Geometry g;
        int markSetting;  // -1: absent
        uint32_t error;
        const char* text;
        uint32_t offset;
    };
    const C cases[] = {
        {"FirstMark1Large", kFirst, Zone8(), 1, 0, "", 53},
        {"FirstMark2Large", kFirst, Zone8(), 2, 0, "", 0},
        {"FirstMarkAbsent", kFirst, Zone16(), -1, 0, "", 0},
        {"FirstMark1On1024Words", kFirst, Zone16(), 1, 553, "Invalid setting for \"BB Marker Offset\"", 0},
        {"SecondIgnoresMark", kSecond, Zone16(), 1, 0, "", 0},
        {"First1000Blocks", kFirst, rig::Large8(1000, 1000), -1, 553,
         "Device does not contain the correct number of blocks for this method", 0},
        {"Second1000Blocks", kSecond, rig::Large8(1000, 1000), -1, 553,
         "Device does not contain the correct number of blocks for this method", 0},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SchemeRig r(host, c.g);
        if (c.markSetting >= 0) host.SetNumber("Bad Block Marker Offset", static_cast<uint32_t>(c.markSetting));
        const sim::HostError e = Catch([&] { r.Init(c.scheme); });
        EXPECT_EQ(e.code, c.error);
        if (c.error != 0) {
            EXPECT_EQ(e.text, c.text);
        } else {
            EXPECT_EQ(r.MarkOffset(), c.offset);
        }
        const size_t console = Console().size();
        r.Teardown();
        if (r.Scheme() == nullptr && c.error == 0) {
            const std::string dtor =
                c.scheme == kFirst ? "BBMgr_1000_Logical_Block_Skip: dtor\n" : "BBMgr_2_1000_LogBlock_Skip: dtor\n";
            EXPECT_NE(Console().find(dtor, console), std::string::npos);
        }
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// A walk past the device's last block stops the job with error 40, also
// when only a socket outside the job runs past it.
TEST_F(ZoneSkip, PastTheDeviceStopsForInactiveSockets) {
    for (uint32_t scheme : {kFirst, kSecond}) {
        SCOPED_TRACE(scheme);
        SetUp();
        SchemeRig r(host, Zone16());
        host.SetPopulatedDutMask(0x7);
        r.SetBadBlocks(3, Range(3072, 30));
        r.Init(scheme);
        r.PowerUp();
        BadBlockMgr::ulong phys[4];
        const uint32_t last = scheme == kFirst ? 4000 : 3999;
        const sim::HostError e = Catch([&] { r.Scheme()->BlockNumTranslate(last, phys); });
        EXPECT_EQ(e.code, 40u);
        EXPECT_FALSE(e.hasText);
        r.Teardown();
        TearDown();
    }
}

// Random bad blocks: no page programmed twice, nothing into a bad block,
// every block where the target looks for it.
TEST_F(ZoneSkip, RandomBadBlocksKeepTheInvariants) {
    std::mt19937 rng(15);
    for (int round = 0; round < 6; ++round) {
        const uint32_t scheme = round % 2 == 0 ? kFirst : kSecond;
        SCOPED_TRACE("round " + std::to_string(round));
        SetUp();
        const Geometry g = round % 4 < 2 ? Zone16() : Zone8();
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) {
            Blocks bad;
            const uint32_t n = rng() % g.blkBadMax;
            while (bad.size() < n) {
                const uint32_t z = rng() % 4;
                bad.insert(1024 * z + rng() % 60 + (z == 0 ? 1 : 0));
            }
            r.SetBadBlocks(d, bad);
        }
        const Blocks logical = {0, 1, 30, 999, 1000, 1001, 1030, 2001, 2040, 3001, 3030};
        Job(host, g, logical);
        r.SetWindowBlocks(rng() % 4);
        r.Init(scheme);
        r.PowerUp();
        r.Program();
        r.Verify();
        CheckDevices(r, host, g, scheme, logical);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

}  // namespace
