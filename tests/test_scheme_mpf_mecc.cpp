// MPF MECC (0xEA) and MPF IECC (0x101) through the scheme rig: four sockets
// with their own bad blocks on this build's 16-bit device and an 8-bit
// 2048 + 64 one, in the carried and the generated table mode, each device
// against a target-side reading written from the table format (the table
// found among the last four blocks, each chunk's code checked with the
// bit-serial Reed-Solomon reference, only 11 good, the partitions walked);
// the table search by the rig's table-style scan; the generated mode's
// placement and faults; ComputeECC_V1; and 0x101's on-die ECC and scan
// fallbacks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MPF_MECC.h"
#include "MtdTable.h"
#include "SchemeRig.h"
#include "SectorRsReference.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kMecc = 0xEA;
constexpr u32 kIecc = 0x101;

struct Part {
    u32 start, end, length;
};

Geometry B16() {
    Geometry g = rig::BuildGeometry();
    g.pagesPerBlk = 4;
    return g;
}

Geometry L8() {
    Geometry g = rig::Large8(1024, 1024, 4);
    g.blkBadMax = 40;
    return g;
}

Geometry S8() {
    Geometry g = rig::Small8();
    g.pagesPerBlk = 4;
    return g;
}

Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 3 + page * 29 + i * 7);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

void SwapPairs(Bytes& b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

// A device page (bus order as the rig holds it) in device order.
Bytes DeviceOrder(const Geometry& g, const uint8_t* raw) {
    Bytes b(raw, raw + g.PageBytes());
    if (g.width == 16) SwapPairs(b);
    return b;
}

// ---- The target's side ------------------------------------------------------------

struct Found {
    u32 block = kNone;
    bool codesOk = false;
    std::set<u32> bad;
};

// Page 0 of the top four blocks, highest first: "Bbt0", version 1 at 512;
// every 528-byte chunk's code over its first 519 bytes; table byte k at
// k + 16 (k / 512), only 11 good.
Found TargetFind(const Geometry& g, const rig::SimNand& nand) {
    Found f;
    for (u32 blk = g.devBlocks - 1; blk + 4 >= g.devBlocks; --blk) {
        if (nand.Programs(blk, 0) == 0) continue;
        const Bytes dev = DeviceOrder(g, nand.Page(blk, 0));
        if (std::memcmp(&dev[512], "Bbt0", 4) != 0 || dev[516] != 1) continue;
        f.block = blk;
        f.codesOk = true;
        const u32 chunks = g.mainWords * g.WordBytes() / 512;
        for (u32 c = 0; c < chunks; ++c)
            if (sectorrs::Reference(&dev[528 * c]) != Bytes(dev.begin() + 528 * c + 519, dev.begin() + 528 * c + 528))
                f.codesOk = false;
        for (u32 b = 0; b < g.devBlocks; ++b) {
            const u32 k = b / 4;
            if (((dev[k + 16 * (k / 512)] >> (2 * (b % 4))) & 3u) != 3u) f.bad.insert(b);
        }
        break;
    }
    return f;
}

// The table page as the format gives it for one socket (device order).
Bytes FormatTable(const Geometry& g, const char* pattern, const std::set<u32>& bad) {
    const u32 main = g.mainWords * g.WordBytes();
    Bytes linear(g.PageBytes(), 0xFF);
    for (u32 b : bad) linear[b / 4] = static_cast<uint8_t>(linear[b / 4] & ~(3u << (2 * (b % 4))));
    std::memcpy(&linear[main], pattern, 4);
    linear[main + 4] = 1;
    Bytes dev(g.PageBytes(), 0xFF);
    const u32 chunks = main / 512;
    for (u32 c = 0; c < chunks; ++c) {
        std::memcpy(&dev[528 * c], &linear[512 * c], 512);
        std::memcpy(&dev[528 * c + 512], &linear[main + 16 * c], 7);
        const Bytes code = sectorrs::Reference(&dev[528 * c]);
        std::memcpy(&dev[528 * c + 519], code.data(), 9);
    }
    return dev;
}

// Image block -> device block of one socket: walked partitions skip bad
// blocks; in the generated mode the last partition's top Length blocks go,
// from End down, to the good blocks from End down.
std::map<u32, u32> TargetWalk(const std::vector<Part>& parts, bool generated, const std::set<u32>& bad) {
    std::map<u32, u32> m;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (generated && i + 1 == parts.size()) {
            int64_t c = p.end;
            for (u32 k = 0; k < p.length; ++k) {
                while (bad.count(static_cast<u32>(c)) != 0) --c;
                m[p.end - k] = static_cast<u32>(c--);
            }
            continue;
        }
        u32 dev = p.start;
        for (u32 k = 0; k < p.length; ++k) {
            while (bad.count(dev) != 0) ++dev;
            m[p.start + k] = dev++;
        }
    }
    return m;
}

class MpfMecc : public BbmFixture {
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
    void FillImage(const Geometry& g, const std::vector<Part>& parts, bool generated) {
        for (size_t i = 0; i < parts.size(); ++i) {
            const Part& p = parts[i];
            const bool top = generated && i + 1 == parts.size();
            for (u32 k = 0; k < p.length; ++k) {
                const u32 b = top ? p.end - k : p.start + k;
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
            }
        }
    }
    void ExpectDevice(const SchemeRig& r, const Geometry& g, const std::vector<Part>& parts, bool generated, int d,
                      const std::set<u32>& bad) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        std::set<u32> devs;
        const u32 N = g.devBlocks;
        for (const auto& [img, dev] : TargetWalk(parts, generated, bad)) {
            ASSERT_EQ(devs.count(dev), 0u);
            devs.insert(dev);
            ASSERT_EQ(bad.count(dev), 0u);
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                Bytes want = PatternPage(g, img, pg);
                if (generated && pg == 0 && (img == N - 1 || img == N - 2)) {
                    want = FormatTable(g, img == N - 1 ? "Bbt0" : "1tbB", bad);
                    if (g.width == 16) SwapPairs(want);
                }
                const uint8_t* got = r.Nand(d).Page(dev, pg);
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(Bytes(got, got + want.size()), want) << "image " << img << " on " << dev << " page " << pg;
                EXPECT_EQ(r.Nand(d).Programs(dev, pg), 1u);
            }
        }
        EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), devs);
        if (generated) {
            const Found f = TargetFind(g, r.Nand(d));
            EXPECT_EQ(f.block, TargetWalk(parts, true, bad).at(N - 1));
            EXPECT_TRUE(f.codesOk);
            EXPECT_EQ(f.bad, bad);
        }
    }
    std::set<u32> Listed(const BadBlockMgr* s, int d) {
        std::set<u32> l;
        for (u32 i = 0; i < s->m_bb_listed[d]; ++i) l.insert(s->m_bb_list_p[d][i].blk_num);
        return l;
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

TEST(MpfMeccCode, ComputeEccV1Examples) {
    Bytes d(512, 0xFF);
    uint8_t ecc[4];
    BBMgr_MPF_MECC::ComputeECC_V1(d.data(), ecc, 0);
    EXPECT_EQ(Bytes(ecc, ecc + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    d[0] = 0xFE;
    BBMgr_MPF_MECC::ComputeECC_V1(d.data(), ecc, 528);
    EXPECT_EQ(Bytes(ecc, ecc + 4), (Bytes{0xFF, 0xFF, 0xF0, 0x00}));
    d[0] = 0xFF;
    d[511] = 0x7F;
    BBMgr_MPF_MECC::ComputeECC_V1(d.data(), ecc, 0);
    EXPECT_EQ(Bytes(ecc, ecc + 4), (Bytes{0xF0, 0x00, 0xFF, 0xFF}));
}

// Four sockets, both modes, both bus widths: the devices against the
// target's reading, then a power-cycled scan with detection on.
TEST_F(MpfMecc, CarriedAndGeneratedTablesThroughTheRig) {
    struct Case {
        const char* name;
        Geometry g;
        bool generated;
        std::vector<Part> parts;
        std::set<u32> bad[4];
    };
    const u32 t16 = 4095, t8 = 1023;
    const std::vector<Case> cases = {
        {"Generated16", B16(), true, {{1, 20, 15}, {21, 200, 150}, {4080, 4095, 6}},
         {{2, 3, 4, 4095}, {t16 - 1}, {t16, t16 - 1, 30, 4090}, {}}},
        {"Generated8", L8(), true, {{0, 99, 90}, {1016, 1023, 4}},
         {{5}, {t8}, {t8 - 1, t8 - 3}, {t8, t8 - 1, t8 - 2}}},
        {"GeneratedSmall8", S8(), true, {{0, 99, 90}, {1016, 1023, 4}}, {{5}, {t8}, {}, {t8 - 1, 1020}}},
        {"Carried16", B16(), false, {{1, 20, 15}, {4000, 4095, 96}}, {{2, 3}, {}, {10, 11, 12}, {5}}},
        {"Carried8", L8(), false, {{0, 99, 90}, {1000, 1023, 24}}, {{1}, {}, {2, 3, 4}, {50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        host.SetDeviceBlocks(c.g.devBlocks);
        host.SetNumber("BBT Enabled", c.generated ? 0 : 1);
        host.SetNumber("Debug Messages in Eventlog", 0);
        SchemeRig r(host, c.g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        FillImage(c.g, c.parts, c.generated);
        // The carried table: the image's own page 0 of the last block.
        if (!c.generated) host.Image().SetPage(c.g.devBlocks - 1, 0, PatternPage(c.g, 7, 7));
        r.Init(kMecc);
        r.PowerUp();
        EXPECT_TRUE(host.FailReports().empty());
        r.Program();
        r.Verify();
        ASSERT_FALSE(r.PreProgrammed().empty());
        EXPECT_EQ(r.PreProgrammed().front(), c.g.devBlocks - 1);
        if (c.generated) {
            for (int d = 0; d < 4; ++d) ExpectDevice(r, c.g, c.parts, true, d, c.bad[d]);
            // The next power-up reads every socket's table back.
            r.Init(kMecc);
            r.PowerUp();
            EXPECT_TRUE(host.FailReports().empty());
            for (int d = 0; d < 4; ++d) EXPECT_EQ(Listed(r.Scheme(), d), c.bad[d]) << "DUT" << d;
            // A fresh device among them fails with 0x4242.
            r.SetBadBlocks(1, {9});
            const size_t from = host.EventLog().size();
            r.Init(kMecc);
            r.PowerUp();
            ASSERT_EQ(host.FailReports().size(), 1u);
            EXPECT_EQ(host.FailReports()[0].dutMask, 0x2u);
            EXPECT_EQ(host.FailReports()[0].value, 0x4242u);
            EXPECT_EQ(host.FailReports()[0].flag, 1u);
            bool mixed = false;
            for (const std::string& l : Log(from)) mixed |= l.rfind("Fresh and Reprogram devices are mixed ", 0) == 0;
            EXPECT_TRUE(mixed);
        } else {
            // Every image block walked, the carried table page programmed as the image has it.
            for (int d = 0; d < 4; ++d)
                for (const auto& [img, dev] : TargetWalk(c.parts, false, c.bad[d])) {
                    const Bytes page = img == c.g.devBlocks - 1 ? PatternPage(c.g, 7, 7) : PatternPage(c.g, img, 0);
                    const uint8_t* got = r.Nand(d).Page(dev, 0);
                    ASSERT_NE(got, nullptr);
                    ASSERT_EQ(Bytes(got, got + page.size()), page) << "DUT" << d << " image " << img;
                }
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(MpfMecc, InitializeRefusalsAndSettings) {
    const Geometry g = L8();
    const u32 N = g.devBlocks;
    struct Case {
        const char* name;
        u32 scheme;
        std::vector<Part> parts;
        std::function<void(sim::SimHost&)> extra;
        u32 code;
        const char* text;
    };
    auto generated = [](sim::SimHost& h) { h.SetNumber("BBT Enabled", 0); };
    const std::vector<Case> cases = {
        {"EndAtDeviceSize", kMecc, {{0, N, 10}}, nullptr, 553, "Partition End Address exceeds device size."},
        {"EndBeforeStart", kIecc, {{10, 9, 0}}, nullptr, 553, "Partition Start address exceeds end address."},
        {"LengthBeyondSize", kMecc, {{0, 9, 11}}, nullptr, 553, "Partition length exceeds partition size."},
        {"Partitions1And3", kIecc, {{0, 9, 5}, {kNone, kNone, 0}, {20, 29, 5}}, nullptr, 553, "Partition overlap."},
        {"UsedWithoutEnd", kMecc, {{0, 9, 5}, {10, kNone, 5}}, nullptr, 553, "Partition 1 has no End Address."},
        {"GeneratedNotAtTheEnd", kMecc, {{0, 9, 5}, {10, N - 2, 5}}, generated, 553,
         "Bad block table partition must end at the last block."},
        {"GeneratedNoLength", kMecc, {{0, 9, 5}, {10, N - 1, 0}}, generated, 553,
         "Bad block table partition must end at the last block."},
        {"GeneratedAtTheEnd", kMecc, {{0, 9, 5}, {10, N - 1, 1}}, generated, 0, nullptr},
        {"MarkOffsetBeyondSpare", kIecc, {{0, 9, 5}},
         [](sim::SimHost& h) {
             h.SetNumber("Special BB Mark Valid", 1);
             h.SetNumber("Bad Block Marker Offset", 64);
         },
         553, "Bad Block Marker Offset is beyond the spare area."},
        {"NoStartBlock", kIecc, {{0, 9, 5}}, [](sim::SimHost& h) { h.Remove("Internal ECC Starting Block #"); }, 553,
         "Missing parameter: Internal ECC Starting Block #"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        host.SetNumber("Internal ECC Starting Block #", 10);
        if (c.extra) c.extra(host);
        const sim::HostError e = c.scheme == kMecc ? InitError<BBMgr_MPF_MECC>(g) : InitError<BBMgr_MPF_IECC>(g);
        EXPECT_EQ(e.code, c.code);
        if (c.text != nullptr) {
            EXPECT_EQ(e.text, c.text);
        }
        TearDown();
    }
    // More blocks than the table covers.
    SetUp();
    SetParts({{0, 9, 5}});
    Geometry big = B16();
    big.devBlocks = big.imgBlocks = 8192;
    const sim::HostError e = InitError<BBMgr_MPF_MECC>(big);
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.text, "Device has more blocks than the bad block table covers.");
    TearDown();
    // "BBT Enabled" above 1 is 1: every partition's data from its start;
    // missing is 1 too. The build line carries both values.
    for (int bbt : {5, -1}) {
        SetUp();
        SetParts({{1, 10, 5}, {20, 29, 4}});
        if (bbt >= 0) host.SetNumber("BBT Enabled", static_cast<u32>(bbt));
        host.SetDeviceBlocks(N);
        auto* s = Make<BBMgr_MPF_MECC>(g);
        const size_t from = host.EventLog().size();
        s->Initialize();
        EXPECT_EQ(s->BbtEnabled(), 1u);
        EXPECT_EQ(Log(from).front().rfind("BBMgr_MPF_MECC was built on ", 0), 0u);
        EXPECT_NE(Log(from).front().find("    Bbt-P?:1 dbg:1"), std::string::npos) << Log(from).front();
        std::set<u32> range;
        for (u32 b = 0; b < N; ++b)
            if (host.SocketStateGet(1, b)) range.insert(b);
        EXPECT_EQ(range, (std::set<u32>{1, 2, 3, 4, 5, 20, 21, 22, 23}));
        EXPECT_EQ(s->NumBlocksProgGet(), N);
        EXPECT_EQ(s->NumBlocksReadGet(), N);
        s->DeleteObj();
        TearDown();
    }
    // A 16-bit device without a special mark: entry 0 = 1, entry 63 = 15.
    SetUp();
    SetParts({{0, 9, 5}});
    host.SetDeviceBlocks(4096);
    auto* s = Make<BBMgr_MPF_MECC>(B16());
    s->Initialize();
    const uint16_t* d = s->GetSpecialBBmark();
    EXPECT_EQ(d[0], 1u);
    for (u32 i = 1; i < 63; ++i) EXPECT_EQ(d[i], 0u) << i;
    EXPECT_EQ(d[63], 15u);
    s->DeleteObj();
    TearDown();
}

// The table search through the rig's table-style scan, on both bus widths:
// pages planted on the devices before power-up.
TEST_F(MpfMecc, TableSearchThroughTheRig) {
    for (const Geometry& g : {B16(), L8()}) {
        SCOPED_TRACE(g.width);
        const u32 N = g.devBlocks;
        // A planted table page (bus order) from the format, with a version.
        auto plant = [&](SchemeRig& r, int d, u32 blk, const char* pattern, const std::set<u32>& bad, uint8_t version,
                         const std::map<u32, uint8_t>& raw = {}) {
            Bytes dev = FormatTable(g, pattern, bad);
            dev[516] = version;
            for (const auto& [k, v] : raw) dev[k + 16 * (k / 512)] = v;
            if (g.width == 16) SwapPairs(dev);
            r.PlantPage(d, blk, 0, dev);
        };
        struct Case {
            const char* name;
            std::function<void(SchemeRig&)> plantAll;
            std::array<std::set<u32>, 4> listed;
            unsigned mixed;  // sockets failed with 0x4242
            bool ownBlock = false;
        };
        const std::vector<Case> cases = {
            {"Version1OnEverySocket",
             [&](SchemeRig& r) {
                 for (int d = 0; d < 4; ++d) plant(r, d, N - 1, "Bbt0", {7, N - 1 - 1}, 1);
             },
             {{{7, N - 2}, {7, N - 2}, {7, N - 2}, {7, N - 2}}}, 0},
            {"Version2AndMirrorOnly",
             [&](SchemeRig& r) {
                 plant(r, 0, N - 1, "Bbt0", {7}, 2);
                 plant(r, 1, N - 2, "1tbB", {7}, 1);
             },
             {}, 0},
            {"MixedSockets",
             [&](SchemeRig& r) {
                 plant(r, 0, N - 1, "Bbt0", {7}, 1);
                 plant(r, 2, N - 1, "Bbt0", {8}, 1);
             },
             {{{7}, {}, {8}, {}}}, 0xA},
            {"FindsAddUpAndOnly11IsGood",
             [&](SchemeRig& r) {
                 for (int d = 0; d < 4; ++d) {
                     plant(r, d, N - 4, "Bbt0", {12}, 1);
                     plant(r, d, N - 2, "Bbt0", {}, 1, {{5, 0x55}});
                 }
             },
             {{{12, 20, 21, 22, 23}, {12, 20, 21, 22, 23}, {12, 20, 21, 22, 23}, {12, 20, 21, 22, 23}}}, 0},
            {"TableMarksItsOwnBlock",
             [&](SchemeRig& r) {
                 for (int d = 0; d < 4; ++d) plant(r, d, N - 1, "Bbt0", {N - 1, 9}, 1);
             },
             {{{9}, {9}, {9}, {9}}}, 0, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SetUp();
            SetParts({{1, 20, 10}, {30, 60, 20}});
            host.SetDeviceBlocks(N);
            SchemeRig r(host, g);
            c.plantAll(r);
            r.Init(kMecc);
            const size_t from = host.EventLog().size();
            r.PowerUp();
            for (int d = 0; d < 4; ++d)
                if ((c.mixed & (1u << d)) == 0) {
                    EXPECT_EQ(Listed(r.Scheme(), d), c.listed[d]) << "DUT" << d;
                }
            std::vector<sim::FailReport> mixed;
            for (const auto& f : host.FailReports())
                if (f.value == 0x4242u) mixed.push_back(f);
            unsigned mask = 0;
            for (const auto& f : mixed) mask |= f.dutMask;
            EXPECT_EQ(mask, c.mixed);
            if (c.mixed != 0) {
                EXPECT_TRUE(LogHas("Fresh and Reprogram devices are mixed 3", from));
            }
            if (c.ownBlock) {
                EXPECT_TRUE(host.SocketStateGet(0, N - 1));
                EXPECT_TRUE(host.SocketStateGet(1, N - 1));
                EXPECT_TRUE(LogHas("BBmark found: s:4 b:" + std::to_string(N - 1) +
                                       " i:3, Enabling Erase & Program for BBTABLE block.",
                                   from));
            }
            r.Teardown();
            TearDown();
        }
    }
}

TEST_F(MpfMecc, GeneratedPlacementRunningBelowTheStartFails) {
    const Geometry g = L8();
    SetParts({{0, 99, 90}, {1020, 1023, 3}});
    host.SetNumber("BBT Enabled", 0);
    host.SetDeviceBlocks(g.devBlocks);
    SchemeRig r(host, g);
    r.SetBadBlocks(2, {1023, 1021});
    FillImage(g, {{0, 99, 90}, {1020, 1023, 3}}, true);
    const size_t from = host.EventLog().size();
    r.Init(kMecc);
    r.PowerUp();
    EXPECT_TRUE(LogHas("Too many bad (2) blocks in partition 1 on DUT2", from));
    // Fewer good blocks than Length: the shortage (0, 1), then the placement (count, 0x4444).
    ASSERT_EQ(host.FailReports().size(), 2u);
    EXPECT_TRUE(LogHas("Not enough blocks in partition 1 on DUT2 \n", from));
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x4u);
    EXPECT_EQ(host.FailReports()[0].flag, 1u);
    EXPECT_EQ(host.FailReports()[1].dutMask, 0x4u);
    EXPECT_EQ(host.FailReports()[1].value, 2u);
    EXPECT_EQ(host.FailReports()[1].flag, 0x4444u);
    r.Program();
    EXPECT_TRUE(r.Nand(2).ProgrammedBlocks().empty());
    for (int d : {0, 1, 3}) ExpectDevice(r, g, {{0, 99, 90}, {1020, 1023, 3}}, true, d, {});
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// ---- 0x101 --------------------------------------------------------------------------------

TEST_F(MpfMecc, IeccOnDieEccFromItsStartBlockAndTheScanFallbacks) {
    const Geometry g = L8();
    for (u32 detection : {0u, 1u, 2u}) {
        SCOPED_TRACE(detection);
        SetUp();
        SetParts({{1, 20, 15}, {100, 300, 150}});
        host.SetNumber("Internal ECC Starting Block #", 100);
        host.SetDeviceBlocks(g.devBlocks);
        SchemeRig r(host, g);
        const std::set<u32> bad[4] = {{3}, {}, {150, 151}, {299}};
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        FillImage(g, {{1, 20, 15}, {100, 300, 150}}, false);
        r.SetBadBlockDetection(detection);
        const size_t from = host.EventLog().size();
        r.Init(kIecc);
        auto* s = static_cast<BBMgr_MPF_IECC*>(r.Scheme());
        EXPECT_EQ(s->QueryExpOnChipECCState(99), 0);
        EXPECT_EQ(s->QueryExpOnChipECCState(100), 15);
        EXPECT_EQ(s->QueryExpOnChipECCState(4000), 15);
        EXPECT_EQ(s->BB_QueryStyle(), 2);
        EXPECT_EQ(s->GetNumBlocksPreProg(), 0);
        bool built = false;
        for (const std::string& l : Log(from))
            built |= l.rfind("BBMgr_MPF_IECC was built on ", 0) == 0 && l.find("  Int. ECC Block# :100 dbg:1") != std::string::npos;
        EXPECT_TRUE(built);
        if (detection == 1) {
            // The scheme gives no table: the algorithm stops by its own rule.
            EXPECT_EQ(Catch([&] { r.PowerUp(); }).code, 553u);
            r.Teardown();
            TearDown();
            continue;
        }
        r.PowerUp();
        // The factory marks decide.
        for (int d = 0; d < 4; ++d) EXPECT_EQ(Listed(s, d), bad[d]) << d;
        r.Program();
        r.Verify();
        for (int d = 0; d < 4; ++d)
            for (const auto& [img, dev] : TargetWalk({{1, 20, 15}, {100, 300, 150}}, false, bad[d])) {
                const Bytes page = PatternPage(g, img, 1);
                const uint8_t* got = r.Nand(d).Page(dev, 1);
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(Bytes(got, got + page.size()), page) << "DUT" << d << " image " << img;
            }
        EXPECT_TRUE(LogHas("Skt P StartB EndB Size BB", from));
        EXPECT_TRUE(LogHas("SKT:2, Blocks mapped 150 --> 152", from));
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// A host that answers "stop" to the scan's 0x4242 failure is obeyed: power-up stops.
TEST_F(MpfMecc, TheHostsStopAnswerToAMixedSocketIsKept) {
    const Geometry g = L8();
    SetParts({{1, 20, 10}});
    host.SetDeviceBlocks(g.devBlocks);
    host.SetFailAnswer(0);
    SchemeRig r(host, g);
    Bytes dev = FormatTable(g, "Bbt0", {7});
    r.PlantPage(0, g.devBlocks - 1, 0, dev);
    r.Init(kMecc);
    const sim::HostError e = Catch([&] { r.PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    ASSERT_FALSE(host.FailReports().empty());
    EXPECT_EQ(host.FailReports()[0].value, 0x4242u);
    EXPECT_TRUE(r.Scheme()->BadBlocksReadNotify());
    r.Teardown();
}

// The generated mode's lines at debug level 2, and its self-check against
// the empty table's known code bytes.
TEST_F(MpfMecc, GeneratedModeLines) {
    const Geometry g = L8();
    SetParts({{1, 20, 10}, {1020, 1023, 2}});
    host.SetNumber("BBT Enabled", 0);
    host.SetNumber("Debug Messages in Eventlog", 2);
    host.SetDeviceBlocks(g.devBlocks);
    SchemeRig r(host, g);
    FillImage(g, {{1, 20, 10}, {1020, 1023, 2}}, true);
    r.Init(kMecc);
    r.PowerUp();
    const size_t from = host.EventLog().size();
    r.Program();
    for (const char* l : {"PreProgram (BB-table) Block # 1023 ", "PageDataGet Blk:1023 P:0 S:15 BBT-enabled? 0",
                          "ecc-SanityChk C8 7C A1 AC F5 D9 62 B7 EB", "ecc-tbl0Check C8 7C A1 AC F5 D9 62 B7 EB",
                          "ecc-SanityChk C8 2B 8B C6 30 9A EB 9B 35", "ecc-tbl0Check C8 2B 8B C6 30 9A EB 9B 35",
                          "ecc-tbl1Check FF FF FF FF FF FF FF FF FF"})
        EXPECT_TRUE(LogHas(l, from)) << l;
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

}  // namespace
