// The multi-partition scheme with a bad-block table page and a status page
// (0xED): four sockets with different bad blocks on this build's 16-bit
// geometry and on an 8-bit 2048 + 64 one; each socket's generated pages
// parsed by a model of the target's format (signature, count, list, CRC,
// the sector codes) and the list compared with the socket's bad blocks;
// every data block on the device block of the generic placement; the edge
// cases and the refused configurations.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MPF_NPWP.h"
#include "Bch.h"
#include "Crc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

constexpr u32 kNone = 0xFFFFFFFFu;

struct Part {
    u32 start, end, length;
};

Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 3 + page * 17 + i * 5);
    v[0] = static_cast<uint8_t>(blk);
    v[1] = static_cast<uint8_t>(page);
    return v;
}

// Where each image block lies on one socket: data block i of a partition
// on the i-th good block of its span from start; image block 0, when no
// partition's data hold it, on device block 0.
std::map<u32, u32> Placement(const std::vector<Part>& parts, const std::set<u32>& bad) {
    std::map<u32, u32> m;
    for (const Part& p : parts) {
        u32 dev = p.start;
        for (u32 i = 0; i < p.length; ++i, ++dev) {
            while (bad.count(dev) != 0) ++dev;
            m[p.start + i] = dev;
        }
    }
    m.emplace(0, 0);
    return m;
}

// The target's reading of a generated page: the four sector codes and
// the spare bytes around them.
bool SparesHold(const Geometry& g, const uint8_t* page, std::string* why) {
    const u32 main = g.mainWords * g.WordBytes(), spare = g.spareWords * g.WordBytes();
    Bytes want(spare, 0xFF);
    for (u32 k = 0; k < 4; ++k) bch::EncodeM13T8Msb512(page + 512 * k, want.data() + 4 + 14 * k);
    if (std::memcmp(page + main, want.data(), spare) != 0) return *why = "spare area", false;
    return true;
}

// The table page: the list it carries, or false.
bool ParseTable(const Geometry& g, const uint8_t* page, std::vector<u32>* list, std::string* why) {
    const u32 main = g.mainWords * g.WordBytes();
    const crc::Crc crc(crc::params::kCrc16_8005Init4F4E);
    if (page[0] != 0xBA || page[1] != 0xDD || page[2] != 0xB1 || page[3] != 0x0C) return *why = "signature", false;
    const u32 c = hw::load_be16(page + 4);
    for (u32 i = 0; i < c; ++i) list->push_back(hw::load_be16(page + 6 + 2 * i));
    if (hw::load_le16(page + 6 + 2 * c) != crc.Compute(page, 6 + 2 * c)) return *why = "table CRC", false;
    for (u32 i = 8 + 2 * c; i < main; ++i)
        if (page[i] != 0xFF) return *why = "table tail", false;
    return SparesHold(g, page, why);
}

bool ParseStatus(const Geometry& g, const uint8_t* page, u32 count, std::string* why) {
    const u32 main = g.mainWords * g.WordBytes();
    const crc::Crc crc(crc::params::kCrc16_8005Init4F4E);
    Bytes want{'S', 'T', 'A', 'T', static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0, 1, 0, 1,
               0, 0, 0, 0, 0, 0};
    want.resize(1266, 0xFF);
    want.resize(1270, 0);
    want.resize(2020, 0xFF);
    if (std::memcmp(page, want.data(), want.size()) != 0) return *why = "status body", false;
    if (hw::load_le16(page + 2020) != crc.Compute(page, 2020)) return *why = "status CRC", false;
    for (u32 i = 2022; i < main; ++i)
        if (page[i] != 0xFF) return *why = "status tail", false;
    return SparesHold(g, page, why);
}

class MpfNpwp : public BbmFixture {
protected:
    void Write(const std::vector<Part>& parts, bool attributes = true) {
        std::vector<rig::PartitionRow> rows;
        for (const Part& p : parts) rows.push_back({p.start, p.end, p.length});
        rig::WritePartitions(host, rig::kQmpOptionNames, rows, 16);
        if (attributes)
            for (int n = 1; n <= 16; ++n) host.SetNumber("QMP Partition " + std::to_string(n) + " Attribute", 0);
    }

    // Runs the layout and checks every socket's device; returns the lists
    // the table pages carry.
    std::array<std::vector<u32>, 4> Run(const Geometry& g, const std::vector<Part>& parts,
                                        const std::array<std::set<u32>, 4>& bad) {
        std::array<std::vector<u32>, 4> lists;
        SchemeRig r(host, g);
        Write(parts);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        std::set<u32> data{0};
        for (const Part& p : parts)
            for (u32 i = 0; i < p.length; ++i) data.insert(p.start + i);
        for (u32 b : data)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
        r.Init(0xED);
        std::set<u32> range;
        for (u32 b = 0; b < g.devBlocks; ++b)
            if (host.SocketStateGet(1, b)) range.insert(b);
        EXPECT_EQ(range, data);
        r.PowerUp();
        r.Program();
        r.Verify();
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("DUT" + std::to_string(s));
            EXPECT_FALSE(host.DutFailed(s));
            const auto& n = r.Nand(s);
            const std::map<u32, u32> place = Placement(parts, bad[s]);
            std::set<u32> devs;
            for (const auto& [img, dev] : place) {
                devs.insert(dev);
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                    const uint8_t* got = n.Page(dev, pg);
                    EXPECT_NE(got, nullptr);
                    if (got == nullptr) break;
                    EXPECT_EQ(n.Programs(dev, pg), 1u) << dev << "/" << pg;
                    if (img == 0 && pg < 4) continue;
                    const Bytes want = PatternPage(g, img, pg);
                    EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0) << img << "/" << pg;
                }
            }
            EXPECT_EQ(n.ProgrammedBlocks(), devs);
            const u32 b0 = place.at(0);
            std::string why;
            for (u32 pg = 0; pg < 3; ++pg) {
                std::vector<u32> list;
                const uint8_t* page = n.Page(b0, pg);
                if (page == nullptr) break;
                EXPECT_TRUE(ParseTable(g, page, &list, &why)) << why << " page " << pg;
                if (pg == 0) lists[s] = list;
                EXPECT_EQ(list, lists[s]);
                EXPECT_EQ(std::memcmp(page, n.Page(b0, 0), g.PageBytes()), 0);
            }
            std::vector<u32> want;
            for (u32 b : bad[s]) want.push_back(b & 0xFFFFu);
            EXPECT_EQ(lists[s], want);
            if (const uint8_t* st = n.Page(b0, 3))
                EXPECT_TRUE(ParseStatus(g, st, static_cast<u32>(lists[s].size()), &why)) << why;
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        return lists;
    }

    sim::HostError InitError(const Geometry& g) {
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", 0xED);
        return Catch([&] {
            BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
            const sim::HostError inner = Catch([&] { s->Initialize(); });
            s->DeleteObj();
            if (inner.code != 0) throw inner;
        });
    }
};

TEST_F(MpfNpwp, PagesAndPlacementOnEveryGeometry) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<Part> parts;
        std::array<std::set<u32>, 4> bad;
    };
    const Case cases[] = {
        {"Build16", rig::BuildGeometry(), {{0, 9, 6}, {10, 40, 20}}, {{{}, {5, 300}, {3, 12, 13}, {39, 4095}}}},
        {"Large8", rig::Large8(), {{0, 9, 6}, {kNone, kNone, 0}, {20, 60, 30}}, {{{7}, {}, {21, 22, 23}, {1, 2, 1000}}}},
        // Block 0 in no span: the pages go to device block 0.
        {"Block0Outside", rig::BuildGeometry(), {{10, 20, 5}}, {{{}, {11}, {3}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.g, c.parts, c.bad);
        TearDown();
        SetUp();
    }
}

// The edge cases: a socket without bad blocks, one with blocks 5 and 300,
// the all-0xFF sectors' codes the same everywhere.
TEST_F(MpfNpwp, EdgeCases) {
    SchemeRig r(host, rig::BuildGeometry());
    Write({{0, 9, 6}});
    r.SetBadBlocks(1, {5, 300});
    r.Init(0xED);
    r.PowerUp();
    auto* s = dynamic_cast<BBMgr_MPF_NPWP*>(r.Scheme());
    ASSERT_NE(s, nullptr);
    const crc::Crc crc(crc::params::kCrc16_8005Init4F4E);
    const uint8_t* t0 = s->TablePage(0);
    const Bytes empty{0xBA, 0xDD, 0xB1, 0x0C, 0, 0};
    EXPECT_EQ(Bytes(t0, t0 + 6), empty);
    EXPECT_EQ(hw::load_le16(t0 + 6), 0xF734u);
    const uint8_t* t1 = s->TablePage(1);
    EXPECT_EQ(Bytes(t1, t1 + 12), (Bytes{0xBA, 0xDD, 0xB1, 0x0C, 0, 2, 0, 5, 1, 0x2C, 0xE7, 0x29}));
    // Sectors 1 .. 3 of every table page are all 0xFF: one code everywhere.
    const Bytes ffCode{0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
    for (int k = 0; k < 4; ++k)
        for (u32 q = 1; q < 4; ++q) {
            const uint8_t* code = s->TablePage(k) + 2048 + 4 + 14 * q;
            EXPECT_EQ(Bytes(code, code + 13), ffCode) << k << " " << q;
        }
    r.Teardown();
}

TEST_F(MpfNpwp, RefusedConfigurations) {
    struct Case {
        const char* name;
        Geometry g;
        u32 workspace;  // 0: the host's default
        bool attributes;
        u32 code;
        std::string text;
    };
    Geometry bigTable = rig::Large8();
    bigTable.blkBadMax = 1021;  // 2 x 1021 + 8 = 2050 bytes
    const u32 p16 = rig::BuildGeometry().PageBytes();
    const Case cases[] = {
        {"WorkspaceOneShort", rig::BuildGeometry(), 8 * p16 - 1, true, 545,
         "Work Space not large enough, check Database !!!"},
        {"WorkspaceOldBound", rig::BuildGeometry(), 16896, true, 545, "Work Space not large enough, check Database !!!"},
        {"WorkspaceExact", rig::BuildGeometry(), 8 * p16, true, 0, ""},
        {"SmallPage", rig::Small8(), 0, true, 553, "Page Size is not supported"},
        {"TableTooLarge", bigTable, 0, true, 553, "Bad block table does not fit the page."},
        {"NoAttribute", rig::BuildGeometry(), 0, false, 553, "Missing parameter: QMP Partition 1 Attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write({{0, 9, 6}}, c.attributes);
        if (c.workspace != 0) host.SetWorkspaceBytes(c.workspace);
        const sim::HostError e = InitError(c.g);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, c.text);
        TearDown();
        SetUp();
    }
}

}  // namespace
