// BBMgr_MixedStyleMPF (0x9C) through the scheme rig and directly: one
// layout holding all four styles on four sockets with their own bad
// blocks, on an 8-bit and on this build's 16-bit geometry, checked by a
// target-side reader written from the table format (it decodes the table
// pages off the devices with its own syndrome check and finds each data
// block by the style rules); the table pages byte for byte; the block-0
// swap; the tables read back at the next power-up; settings; and the
// reader's refusals.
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

#include "BBMgr_MixedStyleMPF.h"
#include "BinaryGaloisField.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;
using Bad4 = std::array<std::set<u32>, 4>;
using Cls = BBMgr_MixedStyleMPF;
constexpr u32 kNone = 0xFFFFFFFFu;

struct Part {
    u32 start, end, length, attr;
};

// One layout with every style: skip, placed, the table partition placed
// and the table partition skipped backwards at the device's end.
std::vector<Part> AllStyles(u32 devBlocks) {
    return {{0, 9, 6, 0xFFFF0001}, {10, 19, 10, 0xFFFF0000}, {20, 23, 4, 0xFFFF0003},
            {devBlocks - 16, devBlocks - 1, 8, 0xFFFF0002}};
}

Geometry Large8x4096() { return rig::Large8(4096, 4096, 4); }
Geometry Build16() {
    Geometry g = rig::BuildGeometry();
    g.pagesPerBlk = 4;
    return g;
}

void WriteParts(sim::SimHost& host, const std::vector<Part>& parts) {
    for (size_t n = 0; n < parts.size(); ++n) {
        const std::string base = "QMP Partition " + std::to_string(n + 1);
        host.SetNumber(base + " Start", parts[n].start);
        host.SetNumber(base + " End", parts[n].end);
        host.SetNumber(base + " Length", parts[n].length);
        host.SetNumber(base + " Attribute", parts[n].attr);
    }
}

// ---- The target's side, from the format ---------------------------------------

// The device block of image block b (kNone: not on that socket, or in no
// partition), by the style rules, each partition's data starting at its start.
u32 TargetBlock(const std::vector<Part>& parts, const std::set<u32>& bad, u32 b) {
    for (const Part& p : parts) {
        const u32 style = p.attr & 0x7F;
        if (style == 2) {
            if (b + p.length <= p.end || b > p.end) continue;
            u32 j = p.end - b, dev = p.end + 1;  // the j-th good block from the end down
            for (u32 k = 0; k <= j; ++k) {
                do --dev;
                while (bad.count(dev) != 0);
            }
            return dev;
        }
        if (b < p.start || b >= p.start + p.length) continue;
        if (style == 1) {
            u32 dev = p.start;
            for (u32 k = p.start; k <= b; ++k) {
                while (bad.count(dev) != 0) ++dev;
                if (k < b) ++dev;
            }
            return dev;
        }
        return bad.count(b) != 0 ? kNone : b;
    }
    return kNone;
}

// The chunk's 520 symbols vanish at alpha^1 .. alpha^8 (P0 .. P7 read
// least significant bit first from the ten parity bytes).
bool ChunkCodeword(const uint8_t* chunk) {
    static const BinaryGaloisField f(10, 2);
    u32 p[8] = {};
    for (u32 q = 0; q < 80; ++q)
        if (((chunk[518 + q / 8] >> (q % 8)) & 1u) != 0) p[q / 10] |= 1u << (q % 10);
    for (u32 r = 1; r <= 8; ++r) {
        const u32 root = f.AlphaFromIndex(r);
        u32 s = 0;
        for (u32 t = 0; t < 512; ++t) s = f.Multiply(s, root) ^ chunk[t];
        for (int k = 7; k >= 0; --k) s = f.Multiply(s, root) ^ p[k];
        if (s != 0) return false;
    }
    return true;
}

struct TargetTable {
    bool ok = false;
    std::string pattern;
    std::set<u32> bad;
};

// Table page 0 as the target reads it: the device's bytes in the table's
// order, the pattern, every chunk's code, the two-bit fields.
TargetTable ReadTargetTable(const Geometry& g, const uint8_t* devPage) {
    TargetTable t;
    if (devPage == nullptr) return t;
    const Bytes v = rig::DeviceOrder(g, devPage);
    t.pattern.assign(v.begin() + 514, v.begin() + 518);
    if (t.pattern != "Bbt0" && t.pattern != "1tbB") return t;
    for (u32 i = 0; i < v.size() / 528 && 2048 * i <= g.devBlocks; ++i) {
        if (!ChunkCodeword(&v[528 * i])) return t;
        for (u32 e = 0; e < 2048 && 2048 * i + e < g.devBlocks; ++e)
            if (((v[528 * i + e / 4] >> (2 * (e % 4))) & 3u) != 3u) t.bad.insert(2048 * i + e);
    }
    t.ok = true;
    return t;
}

class MixedStyle : public BbmFixture {
protected:
    void Setup(const Geometry& g, const std::vector<Part>& parts) {
        WriteParts(host, parts);
        for (const Part& p : parts) {
            const u32 style = p.attr & 0x7F;
            const u32 first = style == 2 ? p.end + 1 - p.length : p.start;
            for (u32 b = first; b < first + p.length; ++b)
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg)
                    host.Image().SetPage(b * g.pagesPerBlk + pg, SchemeRig::PatternPage(g, b, pg));
        }
    }

    // Programs the layout (op: the host's operation while programming; 10
    // while verifying) and checks each socket's device as the target sees it.
    using Devices = std::array<std::map<u32, Bytes>, 4>;
    void RunAndCheck(const Geometry& g, const std::vector<Part>& parts, const Bad4& bad, u32 op,
                     Devices* out = nullptr) {
        Devices devices;
        SchemeRig r(host, g);
        Setup(g, parts);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        r.Init(0x9C);
        r.PowerUp();
        host.SetCurrentOperation(op);
        r.Program();
        host.SetCurrentOperation(10);
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            // The tables: on every good block of the placed table partition.
            const Part& tp = parts[2];
            for (u32 b = tp.start; b <= tp.end; ++b) {
                if (bad[d].count(b) != 0) {
                    EXPECT_EQ(r.Nand(d).Programs(b, 0), 0u) << "hole " << b;
                    continue;
                }
                const TargetTable t = ReadTargetTable(g, r.Nand(d).Page(b, 0));
                EXPECT_TRUE(t.ok) << "table in block " << b;
                EXPECT_EQ(t.bad, bad[d]) << "table in block " << b;
            }
            // Every data block where the target looks for it; the pages
            // carry the image apart from the table fields of page 0.
            std::set<u32> used;
            for (u32 b = 0; b < g.imgBlocks; ++b) {
                const u32 dev = TargetBlock(parts, bad[d], b);
                if (dev == kNone) continue;
                used.insert(dev);
                const bool table = b >= 20 && b < 24 ? true : b + 16 >= g.devBlocks;
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                    const uint8_t* got = r.Nand(d).Page(dev, pg);
                    if (got == nullptr) {
                        ADD_FAILURE() << "image block " << b << " not on the device";
                        continue;
                    }
                    const Bytes want = rig::DeviceOrder(g, SchemeRig::PatternPage(g, b, pg).data());
                    const Bytes have = rig::DeviceOrder(g, got);
                    for (u32 i = 0; i < have.size(); ++i) {
                        const u32 at = i % 528;
                        const bool field = table && pg == 0 && i < have.size() / 528 * 528 &&
                                           (at < 512 || at >= 518 || (i >= 514 && i < 518) || i == 1040);
                        if (!field && have[i] != want[i]) {
                            ADD_FAILURE() << "image block " << b << " page " << pg << " byte " << i;
                            break;
                        }
                    }
                    if (table && pg == 0) {
                        const TargetTable t = ReadTargetTable(g, got);
                        EXPECT_EQ(t.pattern, b == g.devBlocks - 1 ? "Bbt0" : "1tbB") << b;
                        EXPECT_EQ(t.bad, bad[d]) << b;
                        if (have.size() >= 1041) {
                            EXPECT_EQ(have[1040], 0x01);
                        }
                    }
                }
            }
            // Nothing else is written.
            for (u32 b : r.Nand(d).ProgrammedBlocks()) EXPECT_EQ(used.count(b), 1u) << "block " << b;
            for (u32 b : r.Nand(d).ProgrammedBlocks())
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg)
                    if (r.Nand(d).Programs(b, pg) != 0) devices[d][b * g.pagesPerBlk + pg] = Bytes(r.Nand(d).Page(b, pg), r.Nand(d).Page(b, pg) + g.PageBytes());
        }
        // The next power-up reads the tables back: each socket's list is its
        // factory list.
        r.SetBadBlockDetection(1);
        r.PowerUp();
        std::vector<uint8_t> info(g.devBlocks, 0);
        EXPECT_EQ(r.Scheme()->BB_GetBadBlockInfo(info.data()), 1);
        for (int d = 0; d < 4; ++d) {
            std::set<u32> listed;
            for (u32 i = 0; i < r.Scheme()->Listed(d); ++i) listed.insert(r.Scheme()->m_bb_list_p[d][i].blk_num);
            EXPECT_EQ(listed, bad[d]) << "DUT" << d << " read back";
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        if (out != nullptr) *out = devices;
    }
};

const Bad4 kBad = {{{}, {2, 12, 21, 4093}, {1, 5, 15, 2053, 4095}, {22, 3000, 4084, 4090}}};

TEST_F(MixedStyle, AllStylesOnBothGeometriesAndTheSwapChangesNothing) {
    for (const Geometry& g : {Large8x4096(), Build16()}) {
        SCOPED_TRACE(g.width == 8 ? "8-bit" : "16-bit");
        Devices swapped, plain;
        RunAndCheck(g, AllStyles(g.devBlocks), kBad, 3, &swapped);
        TearDown();
        SetUp();
        RunAndCheck(g, AllStyles(g.devBlocks), kBad, 0, &plain);
        for (int d = 0; d < 4; ++d) EXPECT_TRUE(swapped[d] == plain[d]) << "DUT" << d << ": the swap changed the device";
        TearDown();
        SetUp();
    }
}

TEST_F(MixedStyle, SeededRandomBadBlocks) {
    const Geometry g = Large8x4096();
    for (u32 seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Bad4 bad;
        for (int d = 0; d < 4; ++d) {
            // Within every span's allowance (block 0 bad fails a socket):
            // up to 2 in the skip span, 3 in the placed span, 1 in the table
            // span, 4 in the backward span, 5 outside the partitions.
            const std::array<std::array<u32, 3>, 5> spans = {{{1, 9, 2}, {10, 19, 3}, {20, 23, 1},
                                                              {g.devBlocks - 16, g.devBlocks - 1, 4},
                                                              {24, g.devBlocks - 17, 5}}};
            for (const auto& [first, last, n] : spans)
                for (u32 k = 0; k < n; ++k) bad[d].insert(first + rng() % (last - first + 1));
        }
        RunAndCheck(g, AllStyles(g.devBlocks), bad, 3);
        TearDown();
        SetUp();
    }
}

// The table page of the edge case, byte for byte: bad block 5 in data byte
// 1 of chunk 0, bad block 2053 at page offset 529, chunks 2 and 3 erased
// with their parity, the flag at 1040, the rest of the image's.
TEST_F(MixedStyle, TablePageBytes) {
    const u32 mainBytes = 2048;
    const BadBlockMgr::BadBlkTable list[] = {{5, 0}, {2053, 0}};
    for (u32 pageBytes : {2112u, 2176u}) {
        for (bool last : {false, true}) {
            Bytes page(pageBytes, 0x5A);
            Cls::BuildTablePage(page.data(), pageBytes, mainBytes, 0, 4096, last, list, 2);
            EXPECT_EQ(std::string(page.begin() + 514, page.begin() + 518), last ? "Bbt0" : "1tbB");
            EXPECT_EQ(page[1], 0xF3);
            EXPECT_EQ(page[529], 0xF3);
            EXPECT_EQ(page[1040], 0x01);
            const Bytes ffParity = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};
            for (u32 i = 0; i < 4; ++i) {
                for (u32 t = 0; t < 512; ++t) {
                    if (!(t == 1 && i < 2)) {
                        ASSERT_EQ(page[528 * i + t], 0xFF) << i << "/" << t;
                    }
                }
                if (i >= 2) {
                    EXPECT_EQ(Bytes(page.begin() + 528 * i + 518, page.begin() + 528 * i + 528), ffParity);
                }
                EXPECT_TRUE(ChunkCodeword(&page[528 * i])) << "chunk " << i;
            }
            for (u32 i : {512u, 513u, 1041u, 1045u, 1056u + 512, 2097u}) EXPECT_EQ(page[i], 0x5A) << i;
            for (u32 i = 2112; i < pageBytes; ++i) EXPECT_EQ(page[i], 0x5A) << i;
        }
    }
}

// Placement as tables: the style-2 edge case, style 0 with a bad block,
// "NO PADDING" data starts.
TEST_F(MixedStyle, Placements) {
    std::vector<rig::PlacementCase> cases;
    {
        rig::PlacementCase c;
        c.name = "style 2: span 100..199, length 10, bad 195";
        c.g = rig::Large8(200, 1024, 4);
        c.scheme = 0x9C;
        c.settings = [](sim::SimHost& h) { WriteParts(h, {{100, 199, 10, 0xFFFF0002}}); };
        c.bad = {{{}, {195}, {}, {}}};
        for (u32 b = 190; b < 200; ++b) {
            const u32 dev = b < 195 ? b - 1 : b == 195 ? 194 : b;
            c.map[b] = {b, dev, b, b};
        }
        cases.push_back(c);
    }
    {
        // Partition 1 "NO PADDING" (0x80): its 4 unused blocks are not in
        // the image; partition 2's data start at image block 6.
        rig::PlacementCase c;
        c.name = "NO PADDING";
        c.g = rig::Large8(64, 1024, 4);
        c.scheme = 0x9C;
        c.settings = [](sim::SimHost& h) { WriteParts(h, {{0, 9, 6, 0xFFFF0081}, {10, 19, 8, 0xFFFF0001}}); };
        c.bad = {{{}, {11}, {3}, {}}};
        c.map[5] = {5, 5, 6, 5};
        c.map[6] = {10, 10, 10, 10};
        c.map[7] = {11, 12, 11, 11};
        c.map[13] = {17, 18, 17, 17};
        // Each partition line in event-log lines of at most 85 characters.
        c.texts = {" (datafile start = #0) NO PADDING style = 0x1, maxBB = #4 [IN BLOCK]\n",
                   " (datafile start = #6) style = 0x1, maxBB = #2 [IN BLOCK]\n",
                   "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other,",
                   " not supportted!\n"};
        cases.push_back(c);
    }
    {
        rig::PlacementCase c;
        c.name = "partition end beyond the device";
        c.g = rig::Large8(64, 1024, 4);
        c.scheme = 0x9C;
        c.settings = [](sim::SimHost& h) { WriteParts(h, {{0, 1024, 6, 0xFFFF0001}}); };
        c.error = 553;
        c.errorText = "Partition End Address exceeds device size.";
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// Style 0: a socket that lists the block gets no page (mode 1, null), the
// others the image page; a block in no partition is refused with 40.
TEST_F(MixedStyle, PlacedHoleAndBlockInNoPartition) {
    const Geometry g = rig::Large8(64, 1024, 4);
    SchemeRig r(host, g);
    Setup(g, {{0, 9, 10, 0xFFFF0000}});
    r.SetBadBlocks(2, {4});
    r.Init(0x9C);
    r.PowerUp();
    ImagePageInfo info = host.MakeWindow(0, 16);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    BadBlockMgr::uchar* ptrs[4] = {};
    r.Scheme()->PageDataGet(4, 1, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(ptrs[2], nullptr);
    ASSERT_NE(ptrs[0], nullptr);
    EXPECT_EQ(ptrs[0], ptrs[1]);
    EXPECT_EQ(Bytes(ptrs[0], ptrs[0] + g.PageBytes()), SchemeRig::PatternPage(g, 4, 1));
    EXPECT_FALSE(host.SocketStateGet(1, 12));  // out of the range
    const sim::HostError e = Catch([&] { r.Scheme()->PageDataGet(12, 0, mode, ptrs, info); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_FALSE(e.hasText);
    BadBlockMgr::ulong phys[4];
    EXPECT_EQ(Catch([&] { r.Scheme()->BlockNumTranslate(12, phys); }).code, 40u);
    host.ReleaseWindow(info);
    r.Teardown();
}

// A maxBB above the spare blocks of a skipping span counts only as the
// spare blocks: the socket with more bad blocks fails, nothing leaves the span.
TEST_F(MixedStyle, MaxBadBlocksOfASkippingSpan) {
    const Geometry g = rig::Large8(64, 1024, 4);
    SchemeRig r(host, g);
    Setup(g, {{0, 9, 6, 0x00050001}, {10, 19, 8, 0xFFFF0001}});
    r.SetBadBlocks(1, {1, 2, 3, 4, 5});
    r.SetBadBlocks(2, {1, 2, 3, 4});
    r.Init(0x9C);
    auto* s = static_cast<Cls*>(r.Scheme());
    EXPECT_EQ(s->PartMaxBB(0), 4u);
    r.PowerUp();
    EXPECT_TRUE(host.DutFailed(1));
    EXPECT_FALSE(host.DutFailed(2));
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "There are too many bad blocks(5) in partition#0 on DUT1, only #4 BB allowed\n"),
              log.end());
    r.Program();
    for (u32 b : r.Nand(2).ProgrammedBlocks()) EXPECT_LT(b, 20u);
    EXPECT_TRUE(r.Nand(1).ProgrammedBlocks().empty());
    EXPECT_EQ(r.BlockMap()[5][2], 9u);
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

// The Attribute and the Style and maxBB options.
TEST_F(MixedStyle, AttributeAndOptions) {
    const Geometry g = rig::Large8(64, 1024, 4);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, u32>> numbers;
        u32 style, maxBB;
        bool noPadding;
    };
    const Case cases[] = {
        {"low byte 0x82", {{"Attribute", 0xFFFF0082}}, 2, 5, true},
        {"high half 5", {{"Attribute", 0x00050000}}, 0, 5, false},
        {"no Attribute: style 1 and the spare blocks", {}, 1, 5, false},
        {"Style and maxBB options alone", {{"Style", 3}, {"maxBB", 7}}, 3, 7, false},
        {"the Attribute decides", {{"Attribute", 0x00020000}, {"Style", 3}, {"maxBB", 7}}, 0, 2, false},
        {"Attribute style byte 0xFF, maxBB half 0xFFFF", {{"Attribute", 0xFFFFFFFF}, {"Style", 3}, {"maxBB", 1}},
         3, 1, false},
        {"style 3 default maxBB", {{"Attribute", 0xFFFF0003}}, 3, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetNumber("QMP Partition 1 Start", 10);
        host.SetNumber("QMP Partition 1 End", 19);
        host.SetNumber("QMP Partition 1 Length", 5);
        for (const auto& [k, v] : c.numbers) host.SetNumber("QMP Partition 1 " + k, v);
        host.SetDeviceBlocks(g.devBlocks);
        auto* s = Make<Cls>(g);
        EXPECT_EQ(Catch([&] { s->Initialize(); }).code, 0u);
        EXPECT_EQ(s->PartStyle(0), c.style);
        EXPECT_EQ(s->PartMaxBB(0), c.maxBB);
        EXPECT_EQ(s->PartNoPadding(0), c.noPadding);
        s->DeleteObj();
        TearDown();
        SetUp();
    }
}

// The blank-check answer follows the partitions of the latest Initialize.
TEST_F(MixedStyle, DisturbBlankCheckFollowsTheLatestLayout) {
    const Geometry g = rig::Large8(64, 1024, 4);
    host.SetDeviceBlocks(g.devBlocks);
    auto* s = Make<Cls>(g);
    WriteParts(host, {{0, 9, 6, 0xFFFF0001}});
    s->Initialize();
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 0);
    EXPECT_EQ(s->BB_QueryStyle(), 0);
    WriteParts(host, {{0, 9, 6, 0xFFFF0003}});
    s->Initialize();
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
    EXPECT_EQ(s->BB_QueryStyle(), 2);
    s->DeleteObj();
}

// Host buffers refused: a page buffer stops the job with 553, the table
// of the bad blocks read back with 32.
TEST_F(MixedStyle, HostBuffersRefused) {
    struct Case {
        uint32_t above;
        uint32_t code;
        const char* text;
    };
    const Geometry g = Large8x4096();  // pages of 2112 bytes, 4096 blocks
    for (const Case& c : {Case{2000, 553, "No enough memory allocated\n"}, Case{3000, 32, "assert failed: m_BadBlockInfo_p"}}) {
        SCOPED_TRACE(c.code);
        host.SetDeviceBlocks(g.devBlocks);
        WriteParts(host, {{20, 21, 2, 0xFFFF0003}});
        host.FailAllocAbove(c.above);
        auto* s = Make<Cls>(g);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_NE(e.text.find(c.text), std::string::npos) << e.text;
        s->DeleteObj();
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
        SetUp();
    }
}

// During programming image block 0 carries the table block's pages; the
// part of them past the image's end reads erased.
TEST_F(MixedStyle, SwappedPagePastTheImageEnd) {
    const Geometry g = rig::Large8(64, 1024, 4);
    SchemeRig r(host, g);
    Setup(g, {{0, 9, 6, 0xFFFF0001}, {20, 23, 4, 0xFFFF0003}});
    // The image ends inside page 1 of block 23, the last table block.
    host.Image().SetImageSize((uint64_t{23} * g.pagesPerBlk + 1) * g.PageBytes() + 100);
    r.Init(0x9C);
    r.PowerUp();
    auto* s = static_cast<Cls*>(r.Scheme());
    ASSERT_EQ(s->BBMapBlock(), 23);
    host.SetCurrentOperation(3);
    ImagePageInfo info = host.MakeWindow(0, 4);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    BadBlockMgr::uchar* ptrs[4] = {};
    s->PageDataGet(0, 1, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
    ASSERT_NE(ptrs[0], nullptr);
    const Bytes want = SchemeRig::PatternPage(g, 23, 1);
    EXPECT_EQ(Bytes(ptrs[0], ptrs[0] + 100), Bytes(want.begin(), want.begin() + 100));
    EXPECT_EQ(Bytes(ptrs[0] + 100, ptrs[0] + g.PageBytes()), Bytes(g.PageBytes() - 100, 0xFF));
    BadBlockMgr::ulong phys[4];
    s->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[0], 23u);
    s->BlockNumTranslate(23, phys);
    EXPECT_EQ(phys[0], 0u);
    host.SetCurrentOperation(0);
    s->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[0], 0u);
    host.ReleaseWindow(info);
    r.Teardown();
}

// The reader: every chunk's parity and chunk 0's pattern, each page index
// from a good copy, per socket.
TEST_F(MixedStyle, TableReaderRefusals) {
    const Geometry g = Large8x4096();
    host.SetDeviceBlocks(g.devBlocks);
    WriteParts(host, {{20, 21, 2, 0xFFFF0003}});
    auto* s = Make<Cls>(g);
    s->Initialize();
    ASSERT_EQ(s->BB_TableGetNumPages(), 2);
    const BadBlockMgr::BadBlkTable list[] = {{7, 0}, {2100, 0}};
    Bytes good(g.PageBytes(), 0xFF);
    Cls::BuildTablePage(good.data(), g.PageBytes(), 2048, 0, g.devBlocks, false, list, 2);
    auto words = [&](const Bytes& b) {
        std::vector<uint16_t> w(b.size());
        for (size_t i = 0; i < b.size(); ++i) w[i] = static_cast<uint16_t>(0xFF00 | b[i]);
        return w;
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        bool accepted;
    };
    const Case cases[] = {
        {"good", [](Bytes&) {}, true},
        {"a bit flipped in chunk 1", [](Bytes& p) { p[528 + 100] ^= 0x10; }, false},
        {"chunk 0 without the pattern", [](Bytes& p) { p[515] = 'X'; }, false},
        {"chunks 1..3 without it", [](Bytes& p) { for (u32 i = 1; i < 4; ++i) std::memset(&p[528 * i + 514], 0, 4); }, true},
        {"a parity byte of chunk 2 (blocks from 4096: none, still checked)", [](Bytes& p) { p[528 * 2 + 527] ^= 1; },
         false},
        {"chunk 3 (beyond the device: not read)", [](Bytes& p) { p[528 * 3 + 100] = 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.edit(bad);
        std::vector<uint16_t> wGood = words(good), wBad = words(bad);
        // Socket 1 gets the edited page as its only copy, the others good copies.
        BadBlockMgr::ushort* first[4] = {wGood.data(), wBad.data(), wGood.data(), wGood.data()};
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(s->BB_TableAnalyzeResult(0, first), 1);
        std::vector<uint16_t> erased(g.PageBytes(), 0xFFFF);
        BadBlockMgr::ushort* second[4] = {erased.data(), erased.data(), erased.data(), erased.data()};
        EXPECT_EQ(s->BB_TableAnalyzeResult(1, second), 1);
        EXPECT_EQ(s->TablePageFound(0), 0);
        EXPECT_EQ(s->TablePageFound(1), c.accepted ? 0 : -1);
        std::vector<uint8_t> info(g.devBlocks, 0);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(info[7], 0x0F);
            EXPECT_EQ(info[2100], 0x0F);
            EXPECT_EQ(info[8], 0);
        }
        // A second, good copy of the page makes the socket's table whole.
        BadBlockMgr::ushort* again[4] = {erased.data(), wGood.data(), erased.data(), erased.data()};
        EXPECT_EQ(s->BB_TableAnalyzeResult(1, again), 1);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(s->BB_TableAnalyzeResult(2, again), 0);
    }
    s->DeleteObj();
}

}  // namespace
