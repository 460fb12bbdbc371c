// The partition schemes that add a table or in-place boot partitions to the
// generic multi-partition layout: U-Boot (0xB8, the Linux-MTD table pair in
// the last two blocks, its own page check of the factory marks), LinBBT
// (0xA0, the NFC's table page on the last partition) and DaVinci (0x11C, the
// boot partitions in place). Each runs through the scheme rig with other bad
// blocks on every socket, and a reader written from the on-flash formats
// alone decodes what each socket's device holds.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MPF_DaVinci.h"
#include "BBMgr_MPF_Uboot.h"
#include "BBMgr_NFC_GMPF_LinBBT.h"
#include "SchemeRig.h"
#include "SectorRsReference.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;
using Bad4 = std::array<std::set<u32>, 4>;

constexpr u32 kNone = 0xFFFFFFFFu;

struct Part {
    u32 start, end, length;
};

Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 7 + page * 13 + i);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

void WriteParts(sim::SimHost& host, const std::vector<Part>& parts) {
    std::vector<rig::PartitionRow> rows;
    for (const Part& p : parts) rows.push_back({p.start, p.end, p.length});
    rig::WritePartitions(host, rig::kQmpOptionNames, rows, 16);
}

// ---- The target's side, from the formats -------------------------------------

// Image block -> device block of one socket: partitions below `inPlace`
// keep their numbers (kNone where the block is bad), the others take the
// span's good blocks in order.
std::vector<std::pair<u32, u32>> Placement(const std::vector<Part>& parts, const std::set<u32>& bad, size_t inPlace) {
    std::vector<std::pair<u32, u32>> out;
    for (size_t j = 0; j < parts.size(); ++j) {
        const Part& p = parts[j];
        if (p.start == kNone) continue;
        u32 dev = p.start;
        for (u32 i = 0; i < p.length; ++i) {
            if (j < inPlace) {
                out.push_back({p.start + i, bad.count(p.start + i) != 0 ? kNone : p.start + i});
                continue;
            }
            while (bad.count(dev) != 0) ++dev;
            out.push_back({p.start + i, dev++});
        }
    }
    return out;
}

// The Linux-MTD table of a 2048 + 64 page in the controller's order: the
// blocks whose two bits are not 11, or nothing when the pattern is missing.
struct MtdRead {
    bool found = false;
    std::string pattern;
    uint8_t version = 0;
    std::set<u32> bad;
};
MtdRead ReadMtd(const uint8_t* page, u32 blocks) {
    MtdRead r;
    r.pattern.assign(reinterpret_cast<const char*>(page + 512), 4);
    r.found = r.pattern == "Bbt0" || r.pattern == "1tbB";
    r.version = page[516];
    for (u32 b = 0; b < blocks && r.found; ++b) {
        const u32 k = b / 4;
        const u32 at = k + 16 * (k / 512);
        if (((page[at] >> (2 * (b % 4))) & 3u) != 3u) r.bad.insert(b);
    }
    return r;
}

// The whole page of one table as the controller stores it: the linear page
// (table bits, 0xFF, pattern and version at spare 0), each sector's code
// from the reference, each sector's data followed by its 16 spare bytes.
Bytes MtdPage(const std::string& pattern, const std::set<u32>& bad) {
    Bytes lin(2112, 0xFF);
    for (u32 b : bad) lin[b / 4] = static_cast<uint8_t>(lin[b / 4] & ~(3u << (2 * (b % 4))));
    std::memcpy(lin.data() + 2048, pattern.data(), 4);
    lin[2052] = 0x01;
    for (u32 s = 0; s < 4; ++s) {
        uint8_t msg[519];
        std::memcpy(msg, lin.data() + 512 * s, 512);
        std::memcpy(msg + 512, lin.data() + 2048 + 16 * s, 7);
        const Bytes code = sectorrs::Reference(msg);
        std::memcpy(lin.data() + 2048 + 16 * s + 7, code.data(), 9);
    }
    Bytes dev(2112);
    for (u32 s = 0; s < 4; ++s) {
        std::memcpy(dev.data() + 528 * s, lin.data() + 512 * s, 512);
        std::memcpy(dev.data() + 528 * s + 512, lin.data() + 2048 + 16 * s, 16);
    }
    return dev;
}

// LinBBT's page: the bits from byte 0, the tag at 512 for the bus width,
// the first sector's code at 519.
Bytes LinBbtPage(const Geometry& g, const std::set<u32>& bad) {
    Bytes p(g.PageBytes(), 0xFF);
    for (u32 b : bad) p[b / 4] = static_cast<uint8_t>(p[b / 4] & ~(3u << (2 * (b % 4))));
    const uint8_t tag8[] = {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF};
    const uint8_t tag16[] = {'b', 'B', '0', 't', 0xFF, 0x01, 0xFF};
    std::memcpy(p.data() + 512, g.width == 16 ? tag16 : tag8, 7);
    const Bytes code = sectorrs::Reference(p.data());
    std::memcpy(p.data() + 519, code.data(), 9);
    return p;
}

class MpfTables : public BbmFixture {
protected:
    std::set<u32> HostRange(const Geometry& g) {
        std::set<u32> s;
        for (u32 b = 0; b < g.devBlocks; ++b)
            if (host.SocketStateGet(1, b)) s.insert(b);
        return s;
    }
    void FillParts(const Geometry& g, const std::vector<Part>& parts) {
        for (const Part& p : parts)
            if (p.start != kNone)
                for (u32 b = p.start; b < p.start + p.length; ++b)
                    for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    }
    u32 FailedMask() const {
        u32 m = 0;
        for (int s = 0; s < 4; ++s)
            if (host.DutFailed(s)) m |= 1u << s;
        return m;
    }
    bool Logged(size_t from, const std::string& line) const {
        for (const std::string& l : Log(from))
            if (l == line) return true;
        return false;
    }
    // Every image block of the placement on its device block, each page
    // once, except where `pageOverride` gives another page (table pages).
    void CheckData(const SchemeRig& r, const Geometry& g, int s, const std::vector<std::pair<u32, u32>>& place,
                   const std::function<const Bytes*(u32 image, u32 page)>& pageOverride) {
        for (const auto& [image, dev] : place) {
            if (dev == kNone) continue;
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                const uint8_t* got = r.Nand(s).Page(dev, pg);
                ASSERT_NE(got, nullptr);
                const Bytes* other = pageOverride ? pageOverride(image, pg) : nullptr;
                const Bytes want = other != nullptr ? *other : PatternPage(g, image, pg);
                EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0)
                    << "DUT" << s << " image block " << image << " page " << pg << " on " << dev;
                EXPECT_EQ(r.Nand(s).Programs(dev, pg), 1u);
            }
        }
    }
    sim::HostError InitError(u32 scheme, const Geometry& g) {
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", scheme);
        return Catch([&] {
            BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
            const sim::HostError inner = Catch([&] { s->Initialize(); });
            s->DeleteObj();
            if (inner.code != 0) throw inner;
        });
    }
};

// ---- U-Boot ----------------------------------------------------------------------

TEST_F(MpfTables, UbootPlacesPartitionsAndTheTablePair) {
    const Geometry g = rig::Large8();
    const u32 n = g.devBlocks;
    const std::vector<Part> parts = {{1, 20, 15}, {30, 60, 25}};
    // Inside a partition, at a partition's end, in the table area (fails
    // that socket), and two in the second partition.
    const Bad4 bad = {{{5}, {20}, {1021}, {31, 32}}};
    SchemeRig r(host, g);
    WriteParts(host, parts);
    for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
    FillParts(g, parts);
    const size_t from = host.EventLog().size();
    r.Init(0xB8);
    std::set<u32> range;
    for (const Part& p : parts)
        for (u32 b = p.start; b < p.start + p.length; ++b) range.insert(b);
    range.insert(n - 2);
    range.insert(n - 1);
    EXPECT_EQ(HostRange(g), range);
    // N - 2 and N - 1 are themselves on every socket, whatever the maps.
    BadBlockMgr::ulong phys[4];
    for (u32 b : {n - 2, n - 1}) {
        r.Scheme()->BlockNumTranslate(b, phys);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(phys[s], b);
    }
    r.PowerUp();
    r.Program();
    r.Verify();
    // The socket index, not the socket number.
    EXPECT_TRUE(Logged(from, "Device failed due to bad block in table area: skt:2 blkNum:1021"));
    EXPECT_EQ(FailedMask(), 0x4u);
    for (int s = 0; s < 4; ++s) {
        if (s == 2) continue;
        SCOPED_TRACE("DUT" + std::to_string(s));
        CheckData(r, g, s, Placement(parts, bad[s], 0), {});
        const Bytes primary = MtdPage("Bbt0", bad[s]);
        const Bytes mirror = MtdPage("1tbB", bad[s]);
        EXPECT_EQ(Bytes(r.Nand(s).Page(n - 1, 0), r.Nand(s).Page(n - 1, 0) + 2112), primary);
        EXPECT_EQ(Bytes(r.Nand(s).Page(n - 2, 0), r.Nand(s).Page(n - 2, 0) + 2112), mirror);
        for (u32 b : {n - 2, n - 1})
            for (u32 pg = 1; pg < g.pagesPerBlk; ++pg) {
                ASSERT_NE(r.Nand(s).Page(b, pg), nullptr);
                EXPECT_EQ(Bytes(r.Nand(s).Page(b, pg), r.Nand(s).Page(b, pg) + 2112), Bytes(2112, 0xFF));
                EXPECT_EQ(r.Nand(s).Programs(b, pg), 1u);
            }
        // What the loader reads: both copies name exactly the socket's bad
        // blocks, the table is 256 bytes of the first sector.
        for (u32 b : {n - 1, n - 2}) {
            const MtdRead t = ReadMtd(r.Nand(s).Page(b, 0), n);
            EXPECT_TRUE(t.found);
            EXPECT_EQ(t.pattern, b == n - 1 ? "Bbt0" : "1tbB");
            EXPECT_EQ(t.version, 0x01);
            EXPECT_EQ(t.bad, bad[s]);
        }
    }
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

// The page check: bytes 512, 517 and 2048 of page 0 must all differ from
// 0xFF; the mark byte is the sockets' mismatch mask.
TEST_F(MpfTables, UbootPageCheckNeedsAllThreePositions) {
    const Geometry g = rig::Large8();
    SchemeRig r(host, g);
    WriteParts(host, {{1, 20, 15}});
    r.SetBadBlocks(3, {6});  // factory-bad: reads all zeros
    Bytes two(2112, 0xFF), three(2112, 0xFF);
    two[512] = two[2048] = 0x00;  // 517 erased: good
    three[512] = three[517] = three[2048] = 0x00;
    r.PlantPage(1, 500, 0, two);
    r.PlantPage(1, 501, 0, three);
    r.PlantPage(2, 501, 0, three);
    r.Init(0xB8);
    r.PowerUp();
    const auto* u = static_cast<BBMgr_MPF_Uboot*>(r.Scheme());
    for (u32 b = 0; b < g.devBlocks; ++b) {
        const uint8_t want = b == 501 ? 0x6 : b == 6 ? 0x8 : 0;
        ASSERT_EQ(u->BlockMarks()[b], want) << b;
    }
    // Only the data byte of the three positions is compared.
    for (u32 i = 0; i < g.PageBytes(); ++i) {
        const bool at = i == 512 || i == 517 || i == 2048;
        ASSERT_EQ(u->CompareMask()[i], at ? 0xFF00 : 0xFFFF) << i;
    }
    EXPECT_TRUE(r.Scheme()->IsListed(1, 501));
    EXPECT_FALSE(r.Scheme()->IsListed(1, 500));
    EXPECT_TRUE(r.Scheme()->IsListed(3, 6));
    r.Teardown();
}

TEST_F(MpfTables, UbootRefusals) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<Part> parts;
        u32 code;
        std::string file, text;
    };
    const std::vector<Case> cases = {
        {"BuildDevice", rig::BuildGeometry(), {{1, 20, 10}}, 553, "BBMgr_MPF_Uboot", "Page Size is not supported"},
        {"Word1024x16", rig::Word1024x16(), {{1, 20, 10}}, 553, "BBMgr_MPF_Uboot", "Page Size is not supported"},
        {"SmallPages", rig::Small8(), {{1, 20, 10}}, 553, "BBMgr_MPF_Uboot", "Page Size is not supported"},
        {"EndAtTableMirror", rig::Large8(), {{1, 1022, 10}}, 553, "BBMgr_MPF_Uboot",
         "Partition End Address overlaps BB table blocks."},
        {"EndBelowTables", rig::Large8(), {{1, 1021, 10}}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteParts(host, c.parts);
        const sim::HostError e = InitError(0xB8, c.g);
        EXPECT_EQ(e.code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(e.file, c.file);
            EXPECT_EQ(e.text, c.text);
        }
        TearDown();
    }
}

// A host that stops on the table-area failure is answered with "stop";
// one that goes on leaves the base result (the job goes on).
TEST_F(MpfTables, UbootHostStopAnswer) {
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        SetUp();
        const Geometry g = rig::Large8();
        SchemeRig r(host, g);
        WriteParts(host, {{1, 20, 15}});
        r.SetBadBlocks(2, {1021});
        host.SetFailAnswer(answer);
        r.Init(0xB8);
        const sim::HostError e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, answer == 0 ? 553u : 0u);
        r.Teardown();
        TearDown();
    }
}

// ---- LinBBT ----------------------------------------------------------------------

TEST_F(MpfTables, LinBbtTablePagesOnTheLastPartition) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<Part> parts;
        Bad4 bad;
        u32 tableStart;
    };
    const std::vector<Case> cases = {
        // Partition 2 from block 1020: page 0 of 1020 .. 1023 the table.
        {"Large8From1020", rig::Large8(), {{0, 1000, 30}, {1020, 1023, 3}}, {{{6}, {3, 1021}, {}, {29, 1000}}}, 1020},
        {"Word1024x16", rig::Word1024x16(), {{0, 40, 30}, {50, 70, 10}, {80, 90, 5}}, {{{}, {6}, {51, 81}, {2}}}, 80},
        {"OnlyPartition1", rig::Large8(), {{0, 40, 30}}, {{{6}, {}, {}, {}}}, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        {
            SchemeRig r(host, c.g);
            WriteParts(host, c.parts);
            for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, c.bad[s]);
            FillParts(c.g, c.parts);
            r.Init(0xA0);
            const auto* l = static_cast<BBMgr_NFC_GMPF_LinBBT*>(r.Scheme());
            EXPECT_EQ(l->TableAreaStart(), c.tableStart);
            r.PowerUp();
            r.Program();
            r.Verify();
            EXPECT_EQ(FailedMask(), 0u);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("DUT" + std::to_string(s));
                const Bytes table = LinBbtPage(c.g, c.bad[s]);
                CheckData(r, c.g, s, Placement(c.parts, c.bad[s], 0), [&](u32 image, u32 page) -> const Bytes* {
                    return image >= c.tableStart && page == 0 ? &table : nullptr;
                });
            }
            r.Teardown();
            for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        }
        TearDown();
    }
}

TEST_F(MpfTables, LinBbtPageBytes) {
    // Bad block 6: bits 4 and 5 of byte 1; the 16-bit tag's byte 513 and
    // the version at 517.
    for (const Geometry& g : {rig::Large8(), rig::Word1024x16()}) {
        SetUp();
        SchemeRig r(host, g);
        WriteParts(host, {{0, 40, 30}, {50, 70, 10}});
        r.SetBadBlocks(0, {6});
        r.Init(0xA0);
        r.PowerUp();
        const uint8_t* p = static_cast<BBMgr_NFC_GMPF_LinBBT*>(r.Scheme())->TablePage(0);
        EXPECT_EQ(p[1], 0xCF);
        EXPECT_EQ(p[0], 0xFF);
        if (g.width == 16) {
            EXPECT_EQ(p[513], 'B');
            EXPECT_EQ(p[517], 0x01);
        } else {
            EXPECT_EQ(p[512], 'B');
            EXPECT_EQ(p[516], 0x01);
        }
        r.Teardown();
        TearDown();
    }
}

TEST_F(MpfTables, LinBbtRefusesTheBuildDeviceAndReadsUnmappedBlocksAsNothing) {
    WriteParts(host, {{0, 40, 30}, {50, 70, 10}});
    const sim::HostError e = InitError(0xA0, rig::BuildGeometry());
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Bad block manager does not support creating tables larger than 1 page.");
    TearDown();
    SetUp();
    // A read of every block: the unmapped ones (outside the partitions'
    // data) are left out, the data come back.
    const Geometry g = rig::Large8();
    const std::vector<Part> parts = {{0, 40, 30}, {50, 70, 10}};
    SchemeRig r(host, g);
    WriteParts(host, parts);
    r.SetBadBlocks(0, {3});
    FillParts(g, parts);
    r.Init(0xA0);
    r.PowerUp();
    r.Program();
    r.Read();
    for (u32 b : {0u, 2u, 29u})
        for (u32 pg : {0u, 5u}) {
            const Bytes want = PatternPage(g, b, pg);
            Bytes got(want.size());
            r.ReadImage().Read((uint64_t{b} * g.pagesPerBlk + pg) * g.PageBytes(), got.size(), got.data());
            EXPECT_EQ(got, want) << b << " " << pg;
        }
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

// ---- DaVinci -----------------------------------------------------------------------

void WriteSignature(sim::SimHost& host, const Geometry& g, const uint8_t sig[4]) {
    Bytes p = PatternPage(g, 1, 0);
    std::memcpy(p.data() + 1, sig, 4);
    host.Image().SetPage(1, 0, p);
}

TEST_F(MpfTables, DaVinciPlacement) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<Part> parts;
        Bad4 bad;
        u32 kernel;
    };
    const std::vector<Case> cases = {
        // Bad block 3 on socket index 0 with K = 50: in place; a bad block
        // in partition 3 shifts the rest of it.
        {"Build16", rig::BuildGeometry(), {{0, 9, 8}, {10, 49, 30}, {50, 99, 40}}, {{{3}, {12}, {55}, {}}}, 50},
        {"Large8", rig::Large8(), {{0, 9, 8}, {10, 49, 30}, {50, 99, 40}, {100, 120, 10}},
         {{{3, 60}, {}, {10, 11, 100}, {49, 98}}}, 50},
        // Partition 2 reaching K: its bad blocks above K still in place.
        {"BootPartitionPastK", rig::Large8(), {{0, 9, 8}, {10, 79, 60}, {80, 99, 10}}, {{{}, {60}, {70, 81}, {}}}, 50},
        // Partition 3 starting below K: an image block numbered like a bad
        // block is still written where the skip puts it.
        {"SkipBelowK", rig::Large8(), {{0, 9, 8}, {10, 19, 8}, {20, 60, 30}}, {{{25}, {21}, {}, {}}}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        {
            SchemeRig r(host, c.g);
            WriteParts(host, c.parts);
            host.SetNumber("Kernel Block #", c.kernel);
            for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, c.bad[s]);
            FillParts(c.g, c.parts);
            r.Init(0x11C);
            r.PowerUp();
            r.Program();
            r.Verify();
            EXPECT_EQ(FailedMask(), 0u);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("DUT" + std::to_string(s));
                const auto place = Placement(c.parts, c.bad[s], 2);
                CheckData(r, c.g, s, place, {});
                std::set<u32> devs;
                for (const auto& [image, dev] : place)
                    if (dev != kNone) devs.insert(dev);
                EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), devs);
            }
            r.Teardown();
            for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        }
        TearDown();
    }
}

TEST_F(MpfTables, DaVinciBadBlock3PageRequest) {
    const Geometry g = rig::BuildGeometry();
    SchemeRig r(host, g);
    WriteParts(host, {{0, 9, 8}, {10, 49, 30}});
    r.SetBadBlocks(0, {3});
    FillParts(g, {{0, 9, 8}, {10, 49, 30}});
    r.Init(0x11C);
    r.PowerUp();
    BadBlockMgr::ulong phys[4];
    r.Scheme()->BlockNumTranslate(3, phys);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(phys[s], 3u);
    ImagePageInfo info = host.MakeWindow(0, 8);
    const size_t from = host.EventLog().size();
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    BadBlockMgr::uchar* ptrs[4] = {};
    r.Scheme()->PageDataGet(3, 0, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(ptrs[0], nullptr);
    for (int s = 1; s < 4; ++s) ASSERT_NE(ptrs[s], nullptr);
    EXPECT_EQ(Bytes(ptrs[1], ptrs[1] + g.PageBytes()), PatternPage(g, 3, 0));
    EXPECT_TRUE(Logged(from, "Device bad block igored DUT 4 block#: 3"));
    host.ReleaseWindow(info);
    EXPECT_EQ(Catch([&] { r.Scheme()->BlockNumTranslate(g.devBlocks, phys); }).code, 552u);
    r.Teardown();
}

TEST_F(MpfTables, DaVinciSignature) {
    struct Case {
        uint8_t sig[4];
        bool refused;
    };
    const Case cases[] = {
        {{0xED, 0xAC, 0xA1, 0x00}, false},
        {{0x01, 0x02, 0x03, 0x04}, true},
        {{0xED, 0x02, 0x03, 0x04}, false},
        {{0x00, 0x02, 0x03, 0x04}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig[0]);
        SetUp();
        const Geometry g = rig::Large8();
        SchemeRig r(host, g);
        WriteParts(host, {{0, 9, 8}, {10, 49, 30}});
        FillParts(g, {{0, 9, 8}, {10, 49, 30}});
        WriteSignature(host, g, c.sig);
        r.Init(0x11C);
        r.PowerUp();
        const size_t from = host.EventLog().size();
        const sim::HostError e = Catch([&] { r.Program(); });
        EXPECT_EQ(e.code, c.refused ? 552u : 0u);
        if (c.refused) {
            EXPECT_EQ(e.text, "Signature missing in image.");
            EXPECT_TRUE(Logged(from, "Image does not have proper Signature-  1  2  3  4!"));
        }
        r.Teardown();
        TearDown();
    }
}

TEST_F(MpfTables, DaVinciRefusals) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"StartAtPreviousEnd", {{0, 9, 8}, {9, 49, 30}}, "Partition overlap."},
        {"Hole", {{0, 9, 8}, {kNone, kNone, 0}, {9, 49, 30}}, "Partition overlap."},
        {"EndBeyond", {{0, 1024, 8}}, "Partition End Address exceeds device size."},
        {"EndBeforeStart", {{0, 9, 8}, {20, 15, 1}}, "Partition Start address exceeds end address."},
        {"LengthAboveSize", {{0, 9, 11}}, "Partition length exceeds partition size."},
        {"NoEnd", {{0, 9, 8}, {10, kNone, 3}}, "Partition 1 has no End Address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteParts(host, c.parts);
        const sim::HostError e = InitError(0x11C, rig::Large8());
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
        TearDown();
    }
}

// Partition 1 entirely bad on a socket: that socket fails, and the answer
// of a host that stops comes back as "stop".
TEST_F(MpfTables, DaVinciBootPartitionAllBad) {
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        SetUp();
        const Geometry g = rig::Large8();
        SchemeRig r(host, g);
        WriteParts(host, {{1, 3, 3}, {10, 49, 30}});
        r.SetBadBlocks(1, {1, 2, 3});
        host.SetFailAnswer(answer);
        const size_t from = host.EventLog().size();
        r.Init(0x11C);
        const sim::HostError e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, answer == 0 ? 553u : 0u);
        EXPECT_TRUE(Logged(from, "Not enough good blocks in partition 0 on DUT3 \n"));
        EXPECT_TRUE(host.DutFailed(1));
        r.Teardown();
        TearDown();
    }
}

}  // namespace

namespace {

// DaVinci asks for the table-style scan but has no table: with "bad block
// detection" 1 the power-up stops, with 2 it falls back to the factory
// marks, with 0 the default scan runs.
TEST_F(MpfTables, DaVinciTableStyleWithoutTables) {
    for (u32 detection : {0u, 1u, 2u}) {
        SCOPED_TRACE(detection);
        SetUp();
        const Geometry g = rig::Large8();
        SchemeRig r(host, g);
        WriteParts(host, {{0, 9, 8}, {10, 49, 30}});
        r.SetBadBlocks(2, {12});
        r.SetBadBlockDetection(detection);
        r.Init(0x11C);
        EXPECT_EQ(r.Scheme()->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(r.Scheme()->BB_TableGetNumPages(), 0);
        const sim::HostError e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, detection == 1 ? 553u : 0u);
        if (detection != 1) EXPECT_TRUE(r.Scheme()->IsListed(2, 12));
        r.Teardown();
        TearDown();
    }
}

}  // namespace

namespace {

// A shortage in a partition fails the socket with the family's line; a host
// that stops is answered with "stop". The walk of the short socket runs
// past the device: its translation is refused (40), not handed on.
TEST_F(MpfTables, LinBbtShortageAndTheHostAnswer) {
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        SetUp();
        const Geometry g = rig::Large8();
        SchemeRig r(host, g);
        WriteParts(host, {{0, 40, 30}, {1020, 1023, 4}});
        r.SetBadBlocks(1, {1021});
        host.SetFailAnswer(answer);
        const size_t from = host.EventLog().size();
        r.Init(0xA0);
        const sim::HostError e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, answer == 0 ? 553u : 0u);
        EXPECT_TRUE(Logged(from, "Not enough blocks in partition 1 on DUT3 \n"));
        EXPECT_TRUE(host.DutFailed(1));
        if (answer == 1) {
            BadBlockMgr::ulong phys[4];
            EXPECT_EQ(Catch([&] { r.Scheme()->BlockNumTranslate(1023, phys); }).code, 40u);
            // An unmapped block passes through.
            r.Scheme()->BlockNumTranslate(500, phys);
            for (int s = 0; s < 4; ++s) EXPECT_EQ(phys[s], kNone);
        }
        r.Teardown();
        TearDown();
    }
}

}  // namespace
