// BBMgr_Qualcomm (0x6), BBMgr_QualcommMPF (0x1A, and 0x100) and the shared
// partition pieces: placement through the scheme rig on this build's 16-bit
// geometry and on an 8-bit small-page one, per-socket bad blocks, the
// shortage line and failure, the program range, the descriptor, the layout
// checks, and the rig's invariants over random bad-block patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Qualcomm.h"
#include "BBMgr_QualcommMPF.h"
#include "PartitionLayout.h"
#include "SchemeRig.h"
#include "SpecialBBMarkBuild.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;

constexpr u32 kNone = 0xFFFFFFFFu;

struct Part {
    u32 start, end, length;
};

// Expected device block of every in-range image block on one socket.
std::map<u32, u32> ExpectedMap(const std::vector<Part>& parts, const std::set<u32>& bad) {
    std::map<u32, u32> m;
    for (const Part& p : parts) {
        u32 dev = p.start;
        for (u32 i = 0; i < p.length; ++i) {
            while (bad.count(dev) != 0) ++dev;
            m[p.start + i] = dev++;
        }
    }
    return m;
}

std::vector<uint8_t> PatternPage(const Geometry& g, u32 blk, u32 page) {
    std::vector<uint8_t> v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 7 + page * 13 + i);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

using rig::Small8;  // 1024 blocks of 32 pages of 512 + 16 bytes

class QualcommSchemes : public BbmFixture {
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
    // Only the image blocks that get programmed carry a pattern.
    void FillImage(const Geometry& g, const std::vector<Part>& parts) {
        for (const Part& p : parts)
            for (u32 b = p.start; b < p.start + p.length; ++b)
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    }
    // Every socket's device holds, byte for byte, the image blocks of the
    // partitions' data at the expected device blocks and nothing else.
    void ExpectDevices(const SchemeRig& r, const Geometry& g, const std::vector<Part>& parts,
                       const std::set<u32> bad[4], u32 activeMask = 0xF) {
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            if ((activeMask & (1u << d)) == 0) {
                EXPECT_TRUE(r.Nand(d).ProgrammedBlocks().empty());
                continue;
            }
            const auto want = ExpectedMap(parts, bad[d]);
            std::set<u32> devs;
            u32 lastDev = 0;
            bool first = true;
            for (const auto& [img, dev] : want) {
                ASSERT_LT(img, r.BlockMap().size());
                EXPECT_EQ(r.BlockMap()[img][d], dev) << "image block " << img;
                if (!first) {
                    EXPECT_GT(dev, lastDev) << "device order follows image order";
                }
                first = false;
                lastDev = dev;
                devs.insert(dev);
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                    const uint8_t* got = r.Nand(d).Page(dev, pg);
                    ASSERT_NE(got, nullptr);
                    const auto page = PatternPage(g, img, pg);
                    ASSERT_EQ(std::memcmp(got, page.data(), page.size()), 0) << "image " << img << " page " << pg;
                    EXPECT_EQ(r.Nand(d).Programs(dev, pg), 1u);
                }
            }
            EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), devs);
            for (u32 b : bad[d]) EXPECT_EQ(devs.count(b), 0u);
        }
    }
    std::set<u32> ExpectedRange(const Geometry& g, const std::vector<Part>& parts) {
        std::set<u32> s;
        for (const Part& p : parts)
            for (u32 b = p.start; b < p.start + p.length && b < g.devBlocks; ++b) s.insert(b);
        return s;
    }
    std::set<u32> HostRange(const Geometry& g) {
        std::set<u32> s;
        for (u32 b = 0; b < g.devBlocks; ++b)
            if (host.SocketStateGet(1, b)) s.insert(b);
        return s;
    }
    sim::HostError InitError(const Geometry& g) {
        BBMgr_QualcommMPF* s = Make<BBMgr_QualcommMPF>(g);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        s->DeleteObj();
        return e;
    }
};

TEST_F(QualcommSchemes, RegistrationsBuildTheirClasses) {
    struct Case {
        u32 id;
        const char* name;
        const char* file;
        bool mpf;
    };
    const Case cases[] = {
        {0x6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm", false},
        {0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", true},
        {0x100, "Selvane Multiple Partition V3 Undry", "BBMgr_SelvaneMPF_V3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(c.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, c.name);
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), c.file);
        params = rig::BuildGeometry().Params(&host);
        BadBlockMgr* s = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &params, &s));
        ASSERT_NE(s, nullptr);
        EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(s), nullptr);
        EXPECT_EQ(dynamic_cast<BBMgr_QualcommMPF*>(s) != nullptr, c.mpf);
        EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
        const size_t before = Console().size();
        s->DeleteObj();
        const std::string out = Console().substr(before);
        EXPECT_NE(out.find(c.mpf ? "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"
                                 : "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"),
                  std::string::npos)
            << out;
    }
}

TEST_F(QualcommSchemes, MSM6100IsTheSkipPlacement) {
    Geometry g = Small8();
    g.imgBlocks = 40;
    SchemeRig r(host, g);
    const std::set<u32> bad[4] = {{3, 4}, {}, {1, 39, 40}, {20}};
    for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
    r.FillImagePattern();
    r.Init(0x6);
    EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), 40u);
    EXPECT_EQ(r.Scheme()->NumBlocksReadGet(), 40u);
    r.PowerUp();
    r.Program();
    r.Verify();
    for (int d = 0; d < 4; ++d)
        for (u32 b = 0; b < 40; ++b) {
            u32 dev = 0;
            for (u32 k = b;; ++dev)
                if (bad[d].count(dev) == 0 && k-- == 0) break;
            EXPECT_EQ(r.BlockMap()[b][d], dev) << "DUT" << d << " block " << b;
        }
    EXPECT_FALSE(r.Scheme()->HasSpecialBBmark());
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// Partitions, bad blocks per socket, expected failures.
struct PlacementCase {
    const char* name;
    Geometry g;
    u32 scheme;
    std::vector<Part> parts;
    std::set<u32> bad[4];
    u32 failMask;  // sockets that must fail with the shortage line
};

TEST_F(QualcommSchemes, PartitionPlacementThroughTheRig) {
    Geometry b16 = rig::BuildGeometry();
    const Geometry s8 = Small8();
    const std::vector<PlacementCase> cases = {
        {"ExampleOnePartition8", s8, 0x1A, {{0, 99, 90}}, {{5, 6}, {}, {}, {}}, 0},
        {"ExampleOnePartition16", b16, 0x1A, {{0, 99, 90}}, {{}, {5, 6}, {}, {}}, 0},
        {"NoBadBlocksIdentity", s8, 0x100, {{0, 9, 8}, {10, 29, 15}, {40, 59, 10}}, {{}, {}, {}, {}}, 0},
        {"RunsAndSpareExactlyUsed", s8, 0x1A, {{1, 20, 15}, {21, 40, 10}, {100, 1023, 20}},
         {{2, 3, 4, 5, 6}, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, {500, 501, 502}, {1023, 30, 40}}, 0},
        {"BadOutsideSpansChangeNothing", s8, 0x1A, {{10, 19, 8}, {30, 39, 5}}, {{20, 21, 29}, {1, 2}, {}, {40}}, 0},
        {"SparePlusOneFailsThatSocket", s8, 0x1A, {{1, 10, 8}, {11, 20, 8}}, {{}, {2, 3, 4}, {12, 13}, {}}, 0x2},
        {"LastPartitionToDeviceEnd16", b16, 0x1A, {{1, 4, 3}, {4000, 4095, 96}}, {{}, {}, {}, {}}, 0},
        {"LastPartitionFull16", b16, 0x1A, {{1, 4, 3}, {4090, 4095, 5}}, {{2}, {4095}, {4093, 4091}, {}}, 0x4},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        SchemeRig r(host, c.g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        FillImage(c.g, c.parts);
        const size_t commits = host.CommitCount();
        const size_t logFrom = host.EventLog().size();
        r.Init(c.scheme);
        EXPECT_EQ(host.CommitCount() - commits, 16u);
        EXPECT_EQ(HostRange(c.g), ExpectedRange(c.g, c.parts));
        EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), c.g.devBlocks);
        r.PowerUp();
        // The shortage line, the printed socket and the failure call.
        std::vector<std::string> lines;
        for (const std::string& l : Log(logFrom))
            if (l.rfind("Not enough", 0) == 0) lines.push_back(l);
        std::vector<std::string> wantLines;
        for (int d = 0; d < 4; ++d) {
            if ((c.failMask & (1u << d)) == 0) continue;
            for (size_t n = 0; n < c.parts.size(); ++n) {
                const Part& p = c.parts[n];
                u32 k = 0;
                for (u32 b : c.bad[d]) k += b >= p.start && b <= p.end;
                if (k > p.end - p.start + 1 - p.length)
                    wantLines.push_back("Not enough blocks in partition " + std::to_string(n) + " on SKT " +
                                        std::to_string(4 - d) + " \n");
            }
        }
        EXPECT_EQ(lines, wantLines);
        u32 failed = 0;
        for (const auto& f : host.FailReports()) {
            EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_READ);
            EXPECT_EQ(f.value, 0u);
            EXPECT_EQ(f.flag, 1u);
            failed |= f.dutMask;
        }
        EXPECT_EQ(failed, c.failMask);
        r.Program();
        r.Verify();
        ExpectDevices(r, c.g, c.parts, c.bad, 0xFu & ~c.failMask);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(QualcommSchemes, ExampleMapAndUnmappedBlocks) {
    const Geometry g = Small8();
    SetParts({{0, 99, 90}});
    BBMgr_QualcommMPF* s = Make<BBMgr_QualcommMPF>(g);
    s->Initialize();
    s->NewDevicesNotify();
    s->ReportBadBlock(0x1, 5);
    s->ReportBadBlock(0x1, 6);
    EXPECT_FALSE(s->BadBlocksReadNotify());
    BadBlockMgr::ulong phys[4];
    for (u32 b = 0; b < 5; ++b) {
        s->BlockNumTranslate(b, phys);
        EXPECT_EQ(phys[0], b);
    }
    for (u32 b = 5; b < 90; ++b) {
        s->BlockNumTranslate(b, phys);
        EXPECT_EQ(phys[0], b + 2);
        EXPECT_EQ(phys[1], b);
    }
    for (u32 b : {100u, 500u, 1023u, 5000u}) {
        s->BlockNumTranslate(b, phys);
        for (u32 x : phys) EXPECT_EQ(x, kNone) << b;
    }
    EXPECT_EQ(s->PartBadBlocks(0, 0), 2u);
    EXPECT_EQ(s->PartGap(0), 0u);
    for (u32 b = 0; b < g.devBlocks; ++b) EXPECT_EQ(host.SocketStateGet(1, b), b < 90) << b;
    s->DeleteObj();
}

TEST_F(QualcommSchemes, PageGuardGivesNoDataPastTheDevice) {
    // Partition 2 has no spare: a bad block on DUT 1 fails it, and its last
    // image block would lie past the device: that socket gets no data.
    const Geometry g = Small8();
    SetParts({{1, 10, 5}, {1000, 1023, 24}});
    host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, g.devBlocks);
    BBMgr_QualcommMPF* s = Make<BBMgr_QualcommMPF>(g);
    s->Initialize();
    s->NewDevicesNotify();
    s->ReportBadBlock(0x2, 1010);
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
    BadBlockMgr::ulong phys[4];
    s->BlockNumTranslate(1023, phys);
    EXPECT_EQ(phys[1], 1024u);
    ImagePageInfo info = host.MakeWindow(1023, 1);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    BadBlockMgr::uchar* ptrs[4] = {};
    s->PageDataGet(1023, 0, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_NE(ptrs[0], nullptr);
    EXPECT_EQ(ptrs[1], nullptr);
    EXPECT_EQ(ptrs[2], ptrs[0]);
    EXPECT_EQ(ptrs[3], ptrs[0]);
    EXPECT_EQ(host.FailReports().size(), 1u);  // already failed: no second call
    host.ReleaseWindow(info);
    info = host.MakeWindow(1022, 1);
    mode = BadBlockMgr::DATA_MODE_SHARED;
    s->PageDataGet(1022, 0, mode, ptrs, info);  // 1022 is on the device for every socket
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(ptrs[1], nullptr);  // but DUT 1 failed: it gets no data
    EXPECT_NE(ptrs[0], nullptr);
    // Before the failure check a socket of a passing set gets everything.
    s->NewDevicesNotify();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    mode = BadBlockMgr::DATA_MODE_SHARED;
    s->PageDataGet(1022, 0, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
    host.ReleaseWindow(info);
    s->DeleteObj();
}

TEST_F(QualcommSchemes, RandomBadBlocksKeepEveryInvariant) {
    std::mt19937 rng(1101);
    const Geometry geos[] = {Small8(), rig::BuildGeometry()};
    for (int round = 0; round < 6; ++round) {
        const Geometry& g = geos[round % 2];
        SCOPED_TRACE("round " + std::to_string(round));
        SetUp();
        // 2..5 contiguous or spaced partitions with some spare each.
        std::vector<Part> parts;
        u32 at = 1 + rng() % 4;
        const int count = 2 + static_cast<int>(rng() % 4);
        const u32 room = g.width == 16 ? 12 : 40;
        for (int n = 0; n < count; ++n) {
            const u32 size = 4 + rng() % room;
            const u32 length = 1 + rng() % (size - 1);
            parts.push_back({at, at + size - 1, length});
            at += size + (rng() % 2) * (rng() % 5);
        }
        SetParts(parts);
        SchemeRig r(host, g);
        std::set<u32> bad[4];
        for (int d = 0; d < 4; ++d) {
            const u32 n = rng() % 12;
            while (bad[d].size() < n) bad[d].insert(1 + rng() % (at + 2));
            r.SetBadBlocks(d, bad[d]);
        }
        u32 failMask = 0;
        for (int d = 0; d < 4; ++d)
            for (const Part& p : parts) {
                u32 k = 0;
                for (u32 b : bad[d]) k += b >= p.start && b <= p.end;
                if (k > p.end - p.start + 1 - p.length) failMask |= 1u << d;
            }
        FillImage(g, parts);
        r.SetWindowBlocks(1 + rng() % 4);
        r.Init(0x1A);
        r.PowerUp();
        r.Program();
        r.Verify();
        ExpectDevices(r, g, parts, bad, 0xFu & ~failMask);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(QualcommSchemes, DescriptorTable) {
    struct Case {
        const char* name;
        u32 mainWords, spareWords;
        uint8_t width;
        int valid, offset, masks;  // -1: setting absent
        std::map<u32, uint16_t> marks;  // non-zero entries before the end
        u32 entries;
    };
    const Case cases[] = {
        {"Small8", 512, 16, 8, -1, -1, -1, {{0, 3}, {5, 3}}, 16},
        {"Large8NoValid", 2048, 64, 8, 0, 10, 0, {{0, 3}}, 64},
        {"Large8Offset10", 2048, 64, 8, 1, 10, 0, {{0, 3}, {10, 3}}, 64},
        {"Large8OffsetLastUsable", 2048, 64, 8, 1, 62, 0, {{0, 3}, {62, 3}}, 64},
        {"Word256ValidHighByte", 256, 8, 16, 1, 3, 2, {{0, 5}, {3, 5}, {5, 5}}, 16},
        {"Word256ValidLowByte", 256, 8, 16, 1, 3, 1, {{0, 3}, {3, 3}, {5, 3}}, 16},
        {"Word256ValidWhole", 256, 8, 16, 1, 2, 0, {{0, 1}, {2, 1}, {5, 1}}, 16},
        {"Word1024", 1024, 64, 16, -1, -1, -1, {{0, 1}}, 128},
        {"Word1024Offset63Masks7", 1024, 64, 16, 1, 63, 7, {{0, 1}, {63, 1}}, 128},
        {"Word1024ValidNoOffset", 1024, 64, 16, 1, -1, 2, {{0, 5}}, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts({{1, 10, 5}});
        if (c.valid >= 0) host.SetNumber("Special BB Mark Valid", static_cast<u32>(c.valid));
        if (c.offset >= 0) host.SetNumber("Bad Block Marker Offset", static_cast<u32>(c.offset));
        if (c.masks >= 0) host.SetNumber("Bad Block Mark Masks", static_cast<u32>(c.masks));
        Geometry g = Small8();
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        g.width = c.width;
        BBMgr_QualcommMPF* s = Make<BBMgr_QualcommMPF>(g);
        s->Initialize();
        ASSERT_TRUE(s->HasSpecialBBmark());
        const uint16_t* d = s->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(host.BufferSize(d), 2 * c.entries);
        for (u32 i = 0; i + 1 < c.entries; ++i) {
            const auto it = c.marks.find(i);
            EXPECT_EQ(d[i], it == c.marks.end() ? 0 : it->second) << "entry " << i;
        }
        EXPECT_EQ(d[c.entries - 1], SBBM_END);
        s->Initialize();  // a second Initialize keeps the descriptor
        EXPECT_EQ(s->GetSpecialBBmark(), d);
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(QualcommSchemes, RefusedSettingsTable) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<Part> parts;
        std::vector<std::pair<std::string, u32>> extra;
        std::string missing;  // a setting removed
        u32 code;
        std::string text;
    };
    Geometry g1024 = Small8();
    g1024.mainWords = 1024;
    Geometry g4096 = Small8();
    g4096.mainWords = 4096;
    g4096.spareWords = 128;
    Geometry gWidth32 = Small8();
    gWidth32.width = 32;
    gWidth32.mainWords = 512;
    const std::string endText = "Partition End Address exceeds device size.";
    const std::vector<Case> cases = {
        {"EndAtDeviceSize", Small8(), {{1, 1024, 10}}, {}, "", 553, endText},
        {"EndOfUnusedBeyond", Small8(), {{1, 10, 5}}, {{"QMP Partition 3 End", 2000}}, "", 553, endText},
        {"MissingLength", Small8(), {{1, 10, 5}}, {}, "QMP Partition 7 Length", 553,
         "Missing parameter: QMP Partition 7 Length"},
        {"MissingStart", Small8(), {{1, 10, 5}}, {}, "QMP Partition 1 Start", 553,
         "Missing parameter: QMP Partition 1 Start"},
        {"Page1024", g1024, {{1, 10, 5}}, {}, "", 553, "Page Size is not supported"},
        {"Width32", gWidth32, {{1, 10, 5}}, {}, "", 553, "device data width specified niether 16 nor 8!?"},
        {"Hole", Small8(), {{1, 10, 5}, {kNone, kNone, 0}, {30, 40, 5}}, {}, "", 553,
         "Partition 2 is in use after an unused partition."},
        {"NoneUsed", Small8(), {}, {}, "", 553, "No partition is in use."},
        {"Overlap", Small8(), {{1, 10, 5}, {8, 20, 3}}, {}, "", 553, "Partition 1 overlaps partition 0."},
        {"SpanOverlapPastData", Small8(), {{1, 10, 5}, {10, 20, 3}}, {}, "", 553, "Partition 1 overlaps partition 0."},
        {"Descending", Small8(), {{50, 60, 5}, {1, 10, 3}}, {}, "", 553, "Partition 1 overlaps partition 0."},
        {"LengthOverSize", Small8(), {{1, 10, 11}}, {}, "", 553, "Partition 0 Length exceeds its size."},
        {"EndBeforeStart", Small8(), {{10, 5, 0}}, {}, "", 553, "Partition 0 ends before it starts."},
        {"UsedEndUnset", Small8(), {{1, kNone, 1}}, {}, "", 553, "Partition 0 has no End Address."},
        {"MarkerOffsetIsEndEntry", Small8(), {{1, 10, 5}}, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 15}},
         "", 553, "Bad Block Marker Offset is beyond the spare area."},
        {"MarkerOffsetPastSpareWords", rig::BuildGeometry(), {{1, 10, 5}},
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 64}}, "", 553,
         "Bad Block Marker Offset is beyond the spare area."},
        {"MarkerOffsetIgnoredWithoutValid", Small8(), {{1, 10, 5}}, {{"Bad Block Marker Offset", 500}}, "", 0, ""},
        {"EndLastBlockAccepted", Small8(), {{1, 1023, 10}}, {}, "", 0, ""},
        {"Page4096Accepted", g4096, {{1, 10, 5}}, {}, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        for (const auto& [k, v] : c.extra) host.SetNumber(k, v);
        if (!c.missing.empty()) host.Remove(c.missing);
        const sim::HostError e = InitError(c.g);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, c.text);
        if (c.code != 0) {
            EXPECT_EQ(e.file, "BBMgr_QualcommMPF");
        }
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

TEST_F(QualcommSchemes, SharedPiecesTable) {
    // The skip walk from a start below the span (a data offset) and the
    // whole-list search differ when bad blocks lie below the span.
    const Geometry g = Small8();
    BBMgr_QualcommMPF* s = Make<BBMgr_QualcommMPF>(g);
    SetParts({{1, 10, 5}});
    s->Initialize();
    partition::BlockMaps maps;
    maps.Allocate(*s, 64, {553, 1}, "test", "no buffer");
    const BadBlockMgr::ulong bad[] = {8, 9, 12, 20, 21};
    struct Case {
        const char* name;
        partition::SkipSearch search;
        u32 first, last, pStart;
        std::vector<u32> want;
    };
    const Case cases[] = {
        {"FromStart", partition::SkipSearch::kFromStart, 10, 14, 10, {10, 11, 13, 14, 15}},
        {"OffsetKeepsBelowStart", partition::SkipSearch::kFromStart, 10, 13, 7, {7, 8, 9, 10}},
        {"OffsetWholeList", partition::SkipSearch::kWholeList, 10, 13, 7, {7, 10, 11, 13}},
        {"RunAtEnd", partition::SkipSearch::kFromStart, 18, 20, 18, {18, 19, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        maps.Fill(0, partition::kNoBlock);
        partition::SkipWalk(maps, 0, bad, 5, c.first, c.last, c.pStart, c.search);
        for (u32 k = c.first; k <= c.last; ++k) EXPECT_EQ(maps.Lookup(0, k), c.want[k - c.first]) << k;
        EXPECT_EQ(maps.Lookup(0, c.first - 1), partition::kNoBlock);
    }
    // Groups: good blocks in place, a group with no good block stops.
    maps.Fill(1, partition::kNoBlock);
    EXPECT_EQ(partition::GroupWalk(maps, 1, bad, 5, 6, 11, 3), partition::kNoBlock);
    EXPECT_EQ(maps.Lookup(1, 6), 6u);
    EXPECT_EQ(maps.Lookup(1, 8), partition::kNoBlock);
    EXPECT_EQ(maps.Lookup(1, 11), 11u);
    const BadBlockMgr::ulong allBad[] = {3, 4, 5};
    EXPECT_EQ(partition::GroupWalk(maps, 1, allBad, 3, 0, 8, 3), 3u);
    EXPECT_EQ(partition::GroupWalk(maps, 1, allBad, 3, 62, 70, 3), partition::kNoBlock);  // clipped at the map
    EXPECT_EQ(partition::GroupWalk(maps, 1, allBad, 3, 0, 8, 0), 0u);
    EXPECT_EQ(partition::SpanSize(kNone, kNone), 1u);
    maps.Free(&host);
    s->DeleteObj();
}

}  // namespace
