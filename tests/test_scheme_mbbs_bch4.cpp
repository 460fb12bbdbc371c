// BBMgr_MBBS_MPF_BCH4 (0xF9) through the scheme rig: group-mapped boot
// partitions, skip partitions, the bad-block table page written on the
// simulated devices and read back by the table-style scan at the next
// power-up, versions, candidate exhaustion, required good blocks and the
// settings checks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MBBS_MPF_BCH4.h"
#include "Bch.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

// Start is the first block, in the image and on the device alike. Length counts the blocks holding
// data and size the blocks reserved, so size - length is the spare room for bad blocks: {10, 8,
// 10} owns blocks 10 to 19 and fills 10 to 17 on a clean device.
struct MPart {
    u32 start, length, size;
};

Geometry Large8() {
    Geometry g = rig::Large8();
    g.pagesPerBlk = 8;  // keeps the image small; the table is page 0
    g.blkBadMax = 40;
    return g;
}

Geometry Build16() {
    Geometry g = rig::BuildGeometry();
    g.pagesPerBlk = 4;  // keeps the image small; the layout is per page 0
    return g;
}

Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    // The fill wraps at 256, so blocks 256 apart would get equal pages: block 1 adds 3 and block
    // 257 adds 771, which is 3 again as a byte. The block number stored in bytes 0 and 1, high
    // byte first, keeps them apart, so a block copied to the wrong place shows up.
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 3 + page * 11 + i);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    return v;
}

// The logical table page of one device page (bytes as the device holds them).
Bytes LogicalTable(const Geometry& g, const uint8_t* dev) {
    Bytes phys(dev, dev + g.PageBytes());
    // The x16 image holds the two bytes of each word swapped, so they are swapped back before the
    // fields are picked out.
    if (g.width == 16)
        for (size_t i = 0; i + 1 < phys.size(); i += 2) std::swap(phys[i], phys[i + 1]);
    Bytes logic(phys.size(), 0);
    // The device page interleaves four units of 512 data bytes and 8 ECC bytes, while the logical
    // page has all data first and the ECC from 2048 on. For k = 1, device bytes 520 to 1031 go to
    // 512 and 1032 to 1039 go to 2056.
    for (u32 k = 0; k < 4; ++k) {
        std::memcpy(&logic[512 * k], &phys[520 * k], 512);
        std::memcpy(&logic[2048 + 8 * k], &phys[520 * k + 512], 8);
    }
    // From byte 2080 on (4 * 520) both layouts agree, so the marker and version bytes keep their
    // offsets.
    std::memcpy(&logic[2080], &phys[2080], phys.size() - 2080);
    return logic;
}

class MbbsScheme : public BbmFixture {
protected:
    // Writes just the partitions passed in; the index in the vector becomes the number in the
    // setting's name, so the order matters for which ones count as boot partitions.
    void SetParts(const std::vector<MPart>& parts) {
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string base = "ALG_MBBS: Partition " + std::to_string(i);
            host.SetNumber(base + " Start", parts[i].start);
            host.SetNumber(base + " Length", parts[i].length);
            host.SetNumber(base + " Size", parts[i].size);
        }
    }
    void FillImage(const Geometry& g, const std::vector<MPart>& parts) {
        // Image blocks are numbered as on a device without bad blocks. The spare blocks between
        // length and size stay unfilled, as they have no image data of their own.
        for (const MPart& p : parts)
            for (u32 b = p.start; b < p.start + p.length; ++b)
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    }
    // Device block of each in-range image block: partitions 0..bbs in place
    // (bad blocks left out), the others skipping.
    static std::vector<std::pair<u32, u32>> Expected(const std::vector<MPart>& parts, u32 bbs, const std::set<u32>& bad) {
        // A model of the mapping to compare the scheme against. It doesn't check size, so callers
        // must use it only where the good blocks of each partition suffice.
        std::vector<std::pair<u32, u32>> m;
        for (size_t i = 0; i < parts.size(); ++i) {
            const MPart& p = parts[i];
            // Restarts at each partition's own start, so blocks skipped in one partition don't
            // shift the next.
            u32 dev = p.start;
            for (u32 b = p.start; b < p.start + p.length; ++b) {
                if (i <= bbs) {
                    // Copies in a group stay where they are: a bad block is dropped and not moved,
                    // as another block of its group still carries the data.
                    if (bad.count(b) == 0) m.push_back({b, b});
                    continue;
                }
                while (bad.count(dev) != 0) ++dev;
                // Each bad block shifts the rest of the partition up by one. For {10, 20, 30} with
                // 15 and 16 bad, image block 14 stays at 14, 15 goes to 17 and the last one, 29,
                // to 31.
                m.push_back({b, dev++});
            }
        }
        return m;
    }
    // Checks the two table copies of socket d: where they are, their
    // contents, and that nothing else of those blocks is written.
    void ExpectTables(const SchemeRig& r, const Geometry& g, int d, const std::set<u32>& bad, uint8_t version) {
        std::vector<u32> where;
        // The candidates are the top four blocks, tried from the top down, and the first two good
        // ones hold the table and its mirror. With 1024 blocks and 1023 bad these are 1022 and
        // 1021. One good candidate leaves just the first copy to check, which is accepted.
        for (u32 b = g.devBlocks - 1; where.size() < 2 && b + 4 >= g.devBlocks; --b)
            if (bad.count(b) == 0) where.push_back(b);
        ASSERT_FALSE(where.empty());
        for (size_t j = 0; j < where.size(); ++j) {
            SCOPED_TRACE("copy " + std::to_string(j));
            const Bytes logic = LogicalTable(g, r.Nand(d).Page(where[j], 0));
            // The marker tells the copies apart: the mirror carries it reversed.
            EXPECT_EQ(std::string(logic.begin() + 2104, logic.begin() + 2108), j == 0 ? "Bbt0" : "1tbB");
            EXPECT_EQ(logic[2108], version);
            // Two bits per block, lowest pair first, 0 for bad and 3 for good. Block 45 is the
            // second pair of byte 11, so if it alone is bad there that byte reads 0xF3. The loop
            // covers all 8192 entries of the 2048 data bytes; those beyond the device must stay 3,
            // and the table's own blocks are listed as good.
            for (u32 b = 0; b < 8192; ++b) {
                const u32 bits = (logic[b / 4] >> (2 * (b % 4))) & 3u;
                EXPECT_EQ(bits, b < g.devBlocks && bad.count(b) != 0 ? 0u : 3u) << "block " << b;
            }
            // The ECC is recomputed from the data read back, one 8-byte code per 512 bytes, so an
            // error in either the data or the stored code fails here.
            for (u32 k = 0; k < 4; ++k) {
                uint8_t ecc[8];
                BCH_4bits_m13(&logic[512 * k], ecc, 512, 8);
                EXPECT_EQ(Bytes(ecc, ecc + 8), Bytes(logic.begin() + 2048 + 8 * k, logic.begin() + 2056 + 8 * k));
            }
            for (u32 i = 2080; i < 2104; ++i) EXPECT_EQ(logic[i], 0xFF);
            for (u32 i = 2109; i < logic.size(); ++i) EXPECT_EQ(logic[i], 0xFF);
            // Counting programs also catches a page written with all 0xFF, which comparing the
            // contents would miss.
            for (u32 pg = 1; pg < g.pagesPerBlk; ++pg) EXPECT_EQ(r.Nand(d).Programs(where[j], pg), 0u);
        }
    }
    void ExpectData(const SchemeRig& r, const Geometry& g, const std::vector<MPart>& parts, u32 bbs, int d,
                    const std::set<u32>& bad) {
        for (const auto& [img, dev] : Expected(parts, bbs, bad)) {
            // A fatal assertion leaves just this helper, so the calling test goes on with its next
            // check.
            ASSERT_EQ(r.BlockMap()[img][d], dev) << "image block " << img;
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                const Bytes want = PatternPage(g, img, pg);
                ASSERT_EQ(std::memcmp(r.Nand(d).Page(dev, pg), want.data(), want.size()), 0) << img << "/" << pg;
            }
        }
    }
    sim::HostError InitError(const Geometry& g) {
        host.SetDeviceBlocks(g.devBlocks);
        auto* s = Make<BBMgr_MBBS_MPF_BCH4>(g);
        // The error is caught here so that DeleteObj still runs after a refused Initialize; the
        // caller can then check that no buffers are left.
        const sim::HostError e = Catch([&] { s->Initialize(); });
        s->DeleteObj();
        return e;
    }
};

TEST_F(MbbsScheme, TableRoundTripThroughTheDevices) {
    const Geometry geos[] = {Build16(), Large8()};
    for (const Geometry& g : geos) {
        SCOPED_TRACE(g.width == 16 ? "x16" : "x8");
        // gtest runs SetUp and TearDown once per test and not once per loop pass, so each geometry
        // calls the pair itself.
        SetUp();
        const std::vector<MPart> parts = {{1, 6, 9}, {10, 20, 30}, {40, 50, 60}};
        SetParts(parts);
        const u32 top = g.devBlocks - 1;
        // DUT0 has bad blocks in all three partitions but keeps a good one in each boot group,
        // DUT1 loses the top table candidate, and DUT2 loses two candidates, has block 7 bad in
        // the boot partition's spare room and its last partition shifted from its first block.
        // DUT3 is clean.
        const std::set<u32> bad[4] = {{2, 3, 4, 15, 16, 45}, {top}, {top, top - 1, 7, 40}, {}};
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        FillImage(g, parts);
        r.Init(0xF9);
        r.PowerUp();
        // The devices are still blank, so none of these bits may be set yet.
        for (int d = 0; d < 4; ++d) EXPECT_EQ(static_cast<BBMgr_MBBS_MPF_BCH4*>(r.Scheme())->TableFound() & (1u << d), 0u);
        r.Program();
        r.Verify();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            ExpectData(r, g, parts, 0, d, bad[d]);
            ExpectTables(r, g, d, bad[d], 0xFF);  // a fresh device: version 0xFF
        }
        EXPECT_TRUE(host.FailReports().empty());
        // The next power-up finds every table: the bad blocks come from them,
        // and the tables are written back with version + 1 after an erase.
        r.Init(0xF9);
        r.PowerUp();
        auto* s = static_cast<BBMgr_MBBS_MPF_BCH4*>(r.Scheme());
        EXPECT_EQ(s->TableFound(), 0xFF);
        for (int d = 0; d < 4; ++d) {
            // Collecting into a set compares the contents and ignores the order in which the scan
            // listed the blocks.
            std::set<u32> listed;
            for (u32 i = 0; i < s->m_bb_listed[d]; ++i) listed.insert(s->m_bb_list_p[d][i].blk_num);
            EXPECT_EQ(listed, bad[d]) << "DUT" << d;
        }
        r.Erase();
        r.Program();
        // The version is a single byte, so 0xFF + 1 wraps to 0x00.
        for (int d = 0; d < 4; ++d) ExpectTables(r, g, d, bad[d], 0x00);
        // With an init version every table carries it.
        host.SetNumber("MBBS BCH4: BB-Table Init Version", 0x17);
        r.Init(0xF9);
        r.PowerUp();
        // Going from version 0x00 to 0x17 turns bits back to 1, which NAND programming can't do
        // without an erase.
        r.Erase();
        r.Program();
        for (int d = 0; d < 4; ++d) ExpectTables(r, g, d, bad[d], 0x17);
        r.Teardown();
        // The streamed message is evaluated only if the check fails, so front() isn't called on an
        // empty list.
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(MbbsScheme, MappingFailuresTable) {
    const Geometry g = Large8();
    const u32 top = g.devBlocks - 1;
    struct Case {
        const char* name;
        std::set<u32> bad;
        std::string line;
        bool dataToTop = false;  // the last partition's data reaches the table candidates
    };
    // Boot groups are three blocks long, so 4 to 6 form the second group of {1, 6, 9}, and losing
    // just 5 leaves two copies. Partition 1 has 10 blocks for 8 of data: three bad ones leave 7,
    // two leave exactly 8. With 1022 and 1023 bad, the tables fall on 1021 and 1020.
    const Case cases[] = {
        {"GroupAllBad", {4, 5, 6}, "Not enough blocks in partition 0 on SKT 3 \n"},
        {"GroupOneBadPasses", {5}, ""},
        {"SkipShort", {11, 12, 13}, "Not enough blocks in partition 1 on SKT 3 \n"},
        {"SkipSpareExactlyUsed", {11, 12}, ""},
        {"AllCandidatesBad", {top, top - 1, top - 2, top - 3}, "Not enough blocks to store BBTable on SKT 3 \n"},
        {"TableOnDataBlock", {top, top - 1}, "BB-Table block 1020 holds partition data on SKT 3 \n", true},
        {"TableAboveData", {top, top - 1}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The last partition reserves 30 to 1023 in both variants. With length 992 its data ends
        // at 1021 and so meets the tables at 1021 and 1020; with length 10 it ends at 39, and a
        // table in the unused room is allowed.
        const std::vector<MPart> parts = {{1, 6, 9}, {10, 8, 10}, {30, c.dataToTop ? 992u : 10u, 994}};
        SetParts(parts);
        SchemeRig r(host, g);
        // The socket at index 1 is named SKT 3 in the log lines and is bit 1, mask 0x2, in the
        // fail report.
        r.SetBadBlocks(1, c.bad);
        FillImage(g, parts);
        const size_t from = host.EventLog().size();
        r.Init(0xF9);
        r.PowerUp();
        std::vector<std::string> lines;
        // rfind with position 0 is a prefix test; other log lines are left out, so the count below
        // covers mapping failures alone.
        for (const std::string& l : Log(from))
            if (l.rfind("Not enough", 0) == 0 || l.rfind("BB-Table block", 0) == 0) lines.push_back(l);
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(host.FailReports().empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.line);
            ASSERT_EQ(host.FailReports().size(), 1u);
            EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
            EXPECT_EQ(host.FailReports()[0].flag, 1u);
        }
        r.Program();
        EXPECT_EQ(r.Nand(1).ProgrammedBlocks().empty(), !c.line.empty());  // a failed socket gets nothing
        // One failing socket must not disturb its neighbours, so the clean socket 0 still has to
        // receive all its data.
        ExpectData(r, g, parts, 0, 0, {});
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// The boot area in groups (boot partition index 1), its in-range blocks 6
// and 8 bad and so unmapped, and one, two or no good table candidate on the
// socket: an absent mirror is no table block, so only a socket without any
// candidate fails.
TEST_F(MbbsScheme, TableCandidatesOnGroupMappedBootArea) {
    Geometry g = Large8();
    g.devBlocks = g.imgBlocks = 2048;
    const u32 top = g.devBlocks - 1;
    struct Case {
        const char* name;
        std::set<u32> tableBad;
        std::string line;  // the socket's failure line, empty: none
    };
    const Case cases[] = {
        {"OneGood", {top - 2, top - 1, top}, ""},
        {"TwoGood", {top - 1, top}, ""},
        {"NoneGood", {top - 3, top - 2, top - 1, top}, "Not enough blocks to store BBTable on SKT 3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::vector<MPart> parts = {{0, 3, 6}, {6, 3, 3}};
        SetParts(parts);
        // Makes partition 1 the last group-mapped one, which is why the checks below pass 1 as
        // bbs.
        host.SetNumber("ALG_MBBS: BBS 0 partition", 1);
        // Of the group 6 to 8 just block 7 stays good, so it alone is expected to be mapped there.
        // Blocks 4 and 10 lie outside the data of both partitions.
        std::set<u32> bad = {4, 6, 8, 10};
        bad.insert(c.tableBad.begin(), c.tableBad.end());
        SchemeRig r(host, g);
        r.SetBadBlocks(1, bad);
        FillImage(g, parts);
        const size_t from = host.EventLog().size();
        r.Init(0xF9);
        r.PowerUp();
        std::vector<std::string> lines;
        for (const std::string& l : Log(from))
            if (l.rfind("Not enough", 0) == 0 || l.rfind("BB-Table block", 0) == 0) lines.push_back(l);
        r.Program();
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            EXPECT_TRUE(host.FailReports().empty());
            ExpectData(r, g, parts, 1, 1, bad);
            ExpectTables(r, g, 1, bad, 0xFF);
        } else {
            ASSERT_EQ(lines, std::vector<std::string>{c.line});
            ASSERT_EQ(host.FailReports().size(), 1u);
            EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
            EXPECT_TRUE(r.Nand(1).ProgrammedBlocks().empty());
        }
        ExpectData(r, g, parts, 1, 0, {});
        ExpectTables(r, g, 0, {}, 0xFF);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// Partitions of Size 0 hold nothing: at block 0 in the boot area, between
// two skip partitions and past the last one, the others map as without them.
TEST_F(MbbsScheme, EmptyPartitionsMapNothing) {
    const Geometry g = Large8();
    // The empty partition takes index 0, the boot index, so {1, 6, 9} is a skip partition here: on
    // DUT 2, with block 3 bad, image block 3 moves to 4 and block 6 to 7. In {10, 8, 10} the bad
    // blocks 10 and 11 use up both spares, so 17 lands on 19.
    const std::vector<MPart> parts = {{0, 0, 0}, {1, 6, 9}, {10, 0, 0}, {10, 8, 10}, {20, 0, 0}};
    SetParts(parts);
    const std::set<u32> bad = {3, 10, 11, 20};
    SchemeRig r(host, g);
    r.SetBadBlocks(2, bad);
    FillImage(g, parts);
    r.Init(0xF9);
    r.PowerUp();
    EXPECT_TRUE(host.FailReports().empty());
    r.Program();
    r.Verify();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const std::set<u32> none;
        ExpectData(r, g, parts, 0, d, d == 2 ? bad : none);
        ExpectTables(r, g, d, d == 2 ? bad : none, 0xFF);
        std::set<u32> want;
        for (const auto& [img, dev] : Expected(parts, 0, d == 2 ? bad : none)) want.insert(dev);
        want.insert({g.devBlocks - 1, g.devBlocks - 2});
        // Comparing the whole set also catches writes to blocks that no partition or table should
        // use.
        EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), want);
    }
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

TEST_F(MbbsScheme, RequiredGoodBlock) {
    const Geometry g = Large8();
    SetParts({{1, 6, 9}, {10, 8, 10}});
    host.SetNumber("Good Block 0 number", 5);
    host.SetNumber("Good Block 1 number", 5000);  // beyond the device: ignored
    host.SetNumber("Good Block 2 number", 12);
    SchemeRig r(host, g);
    // Block 5 alone doesn't break its boot group, as 4 and 6 stay good, so the single fail report
    // below comes from the good-block requirement.
    r.SetBadBlocks(2, {5});
    const size_t from = host.EventLog().size();
    r.Init(0xF9);
    r.PowerUp();
    const auto log = Log(from);
    // The entries keep the number of their setting: the ignored entry 1 leaves a gap and 2 isn't
    // renumbered.
    const std::vector<std::string> want = {"Good block information start", "0. block 5 must be good",
                                           "2. block 12 must be good", "Good block information end"};
    std::vector<std::string> got;
    // Leaving out the first letter matches both "Good block" and "good block", so an unexpected
    // line of this kind breaks the comparison too.
    for (const auto& l : log)
        if (l.find("ood block") != std::string::npos || l.find("must be good") != std::string::npos) got.push_back(l);
    EXPECT_EQ(got, want);
    EXPECT_NE(std::find(log.begin(), log.end(), "Dut 2 found bad block at 5"), log.end());
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
    EXPECT_EQ(host.FailReports()[0].flag, 0xFFu);
    r.Teardown();
}

TEST_F(MbbsScheme, RefusedSettingsTable) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<MPart> parts;
        std::vector<std::pair<std::string, u32>> extra;
        std::string text;
    };
    Geometry small = rig::Small8();
    Geometry big = Large8();
    // One more than the 2048 * 4 two-bit entries a table page can hold; 8192 below is the largest
    // count that fits.
    big.devBlocks = 8193;
    Geometry exact = Large8();
    exact.devBlocks = 8192;
    const std::vector<MPart> ok = {{1, 6, 9}, {10, 8, 10}};
    // Some limits in numbers: partition 0 of {1, 6, 9} reserves blocks 1 to 9, so a start at 9
    // overlaps; 1000 + 30 passes the end at 1024; four candidates down from block 2 would need
    // block -1. A partition set after an unset one is refused as an overlap even though its blocks
    // are free. An empty text means the settings are accepted.
    const std::vector<Case> cases = {
        {"SmallPage", small, ok, {}, "This BBM only support large page device."},
        {"TooManyBlocks", big, ok, {}, "BBTable format is wrong."},
        {"ExactlyFits", exact, ok, {}, ""},
        {"SizeTooSmall", Large8(), {{1, 6, 9}, {10, 11, 10}}, {}, "Partition size too small for data."},
        {"OneOverlapsZero", Large8(), {{1, 6, 9}, {9, 8, 10}}, {}, "Partition overlap."},
        {"UsedAfterUnused", Large8(), {{1, 6, 9}, {10, 8, 10}}, {{"ALG_MBBS: Partition 3 Start", 40},
                                                                 {"ALG_MBBS: Partition 3 Length", 1},
                                                                 {"ALG_MBBS: Partition 3 Size", 2}},
         "Partition overlap."},
        {"PastDevice", Large8(), {{1, 6, 9}, {1000, 8, 30}}, {}, "Partition End Address exceeds device size."},
        // A partition of Size 0 and Length 0 is empty, at block 0 as well.
        {"EmptyPartition", Large8(), {{1, 6, 9}, {10, 0, 0}, {10, 8, 10}}, {}, ""},
        {"EmptyFirstPartition", Large8(), {{0, 0, 0}, {1, 6, 9}}, {}, ""},
        {"EmptyAfterLast", Large8(), {{1, 6, 9}, {1024, 0, 0}}, {}, ""},
        // Far past the device: the program range is still planned in the device's blocks.
        {"EmptyFarPastDevice", Large8(), {{1, 6, 9}, {0xFFFFFF00u, 0, 0}}, {}, ""},
        {"GroupNotDividing", Large8(), {{1, 5, 9}}, {}, "U-Boot Size must be multiple of Blocks Group."},
        {"GroupZero", Large8(), ok, {{"MBBS BCH4: Blocks Group for U-Boot", 0}},
         "U-Boot Size must be multiple of Blocks Group."},
        {"BootPartitionUnused", Large8(), ok, {{"ALG_MBBS: BBS 0 partition", 5}},
         "MBBS BCH4: a boot partition is not in use."},
        {"LocationPastDevice", Large8(), ok, {{"BB-Table location", 1024}},
         "BB-Table location or reserved block number error."},
        {"OneCandidate", Large8(), ok, {{"BB-Table reserved block number", 1}},
         "BB-Table location or reserved block number error."},
        {"CandidatesBelowZero", Large8(), ok, {{"BB-Table location", 2}, {"BB-Table reserved block number", 4}},
         "BB-Table location or reserved block number error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        // Applied after the partitions, so an extra entry can add a partition or change any other
        // setting for this case.
        for (const auto& [k, v] : c.extra) host.SetNumber(k, v);
        const sim::HostError e = InitError(c.g);
        EXPECT_EQ(e.code, c.text.empty() ? 0u : 553u);
        EXPECT_EQ(e.text, c.text);
        // Holds for refused settings as well: whatever Initialize had allocated before it threw
        // must be gone after DeleteObj.
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

}  // namespace
