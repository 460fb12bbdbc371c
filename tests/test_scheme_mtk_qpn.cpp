// BBMgr_MTK_QPN ("MTK QPN/RV3/DM7 Style", 0xB2) for FDM 4 in layout modes 3
// and 2 through the scheme rig, on the 16-bit build geometry and an 8-bit
// 2048 + 64 one, with and without "ECC Version" 2: four sockets with their
// own bad blocks, every socket's device read back by a target-side decoder
// that knows the on-flash formats only; then the edge cases and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MtkQpnFile.h"
#include "MtkSpareEcc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using mtkqpn::Bytes;
using mtkqpn::Image;
using mtkqpn::kNone;
using mtkqpn::Part;
using Bad4 = std::array<std::set<uint32_t>, 4>;

// ---- The target's view ---------------------------------------------------------

struct Decoded {
    std::map<uint32_t, uint32_t> dev;  // image block -> device block
    std::vector<uint32_t> regionBad;
    uint32_t listCount = 0;
};

struct Target {
    const Image& im;
    const rig::SimNand& nand;
    const std::set<uint32_t>& bad;

    uint32_t Main() const { return im.g.mainWords * im.g.WordBytes(); }
    uint32_t Mode() const { return im.feature & 3u; }
    uint32_t C() const { return static_cast<uint32_t>(im.parts.size()); }
    Bytes Read(uint32_t blk, uint32_t page) const {
        const uint8_t* p = nand.Page(blk, page);
        if (p == nullptr) return Bytes(im.g.PageBytes(), 0xFF);
        return Image::ToBus(Bytes(p, p + im.g.PageBytes()), im.g);  // the exchange is its own inverse
    }
    uint32_t NextGood(uint32_t b) const {
        while (bad.count(b) != 0) ++b;
        return b;
    }
    uint32_t Good(uint32_t first, uint32_t k) const {
        uint32_t b = NextGood(first);
        for (; k > 0; --k) b = NextGood(b + 1);
        return b;
    }
    static uint32_t Le32(const Bytes& b, uint32_t at) { return hw::load_le32(b.data() + at); }

    Decoded Decode() const {
        Decoded d;
        const uint32_t H = im.parts[0].start, mapsFrom = Mode() == 3 ? 2 : 3;
        // Partition 0 from the first good block; the boot header gives its
        // next blocks.
        const uint32_t boot = NextGood(0);
        const Bytes bh = Read(boot, 0);
        uint32_t cur = boot;
        d.dev[H] = boot;
        for (uint32_t b = H + 1; b < im.parts[0].start + im.parts[0].size; ++b) {
            cur = b - H <= 6 ? hw::load_le16(bh.data() + 50 + 2 * (b - H - 1)) : NextGood(cur + 1);
            d.dev[b] = cur;
        }
        if (C() < 2) return d;
        // Partition 1 on the next good block: the list page (and in mode 2
        // the descriptors) give the other partitions' places.
        const uint32_t p1 = NextGood(cur + 1);
        const Bytes list = Read(p1, Mode() == 3 ? im.g.pagesPerBlk - 1 : 2);
        d.listCount = Le32(list, 160);
        const uint32_t f = Mode() == 3 ? 1 : 2;
        std::vector<uint32_t> first(C()), last(C(), kNone);
        // A partition with attribute bit 3 overwrites the first entry.
        bool firstOverwritten = false;
        for (uint32_t u = f; u < C() && u < f + 10; ++u) {
            first[u] = Le32(list, 8 + 16 * (u - f));
            firstOverwritten = firstOverwritten || (im.parts[u].attribute & 8u) != 0;
        }
        if (Mode() == 2) {
            const Bytes space = Read(p1, 1);
            for (uint32_t k = 0; k < 14 && f + k < C(); ++k) {
                const uint32_t at = k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10);
                if (k > 0 || !firstOverwritten) {
                    EXPECT_EQ(Le32(space, at), first[f + k]) << "descriptor " << f + k;
                }
                first[f + k] = Le32(space, at);
                last[f + k] = Le32(space, at + 4);
            }
        }
        uint32_t prevLast = cur;
        for (uint32_t u = 1; u < C(); ++u) {
            const Part& p = im.parts[u];
            const bool mapped = u >= mapsFrom && (p.attribute & 1u) != 0;
            const uint32_t n = Main() / 4;
            // Partition 1, and the list's first when it is overwritten,
            // follow the partition before them.
            if (u == 1 || (u == f && firstOverwritten && Mode() == 3)) first[u] = NextGood(prevLast + 1);
            uint32_t at = first[u];
            d.dev[p.start] = at;
            for (uint32_t e = 0; e + 1 < p.size; ++e) {
                at = mapped ? Le32(Read(first[u], e / n), 4 * (e % n)) : NextGood(at + 1);
                d.dev[p.start + 1 + e] = at;
            }
            if (last[u] != kNone) {
                EXPECT_EQ(last[u], at) << "descriptor of partition " << u;
            }
            prevLast = at;
        }
        if (!im.HasFs()) return d;
        const uint32_t L = im.L(), R = im.R();
        std::vector<uint32_t> cap(R);
        for (uint32_t r = 0; r < R; ++r) {
            const uint32_t pat = NextGood(im.fsStartP + 256 * r);
            const uint32_t v = Le32(Read(pat, 0), 64);
            d.regionBad.push_back(v - 12);
            cap[r] = (r == 0 ? 0 : cap[r - 1]) + 244 - (v - 12);
            d.dev[im.fsStartL + L + r] = pat;
        }
        uint32_t prev = 0, k = 0;
        for (uint32_t j = 0; j < L; ++j) {
            uint32_t rho = 0;
            while (rho < R && cap[rho] <= im.values[j]) ++rho;
            if (rho > prev) k = 0;
            prev = rho;
            ++k;
            d.dev[im.fsStartL + j] = Good(im.fsStartP + 256 * rho, k);
        }
        return d;
    }

    // The page the formats give for image block b, page p (device order).
    Bytes Expected(uint32_t b, uint32_t p, const Decoded& d) const {
        const uint32_t ppb = im.g.pagesPerBlk, H = im.parts[0].start, M = Mode(), C = this->C();
        auto it = im.pages.find(b * ppb + p);
        Bytes pg = it == im.pages.end() ? Bytes(im.g.PageBytes(), 0xFF) : it->second;
        // Blocks the target does not reach (a block map's entry past its
        // partition): where the skip placement of the code area puts them.
        uint32_t m = C;
        for (uint32_t i = 2; i < C && M == 2; ++i)
            if (im.parts[i].maxBlocks != 0 && m == C) m = i;
        const uint32_t skipEnd = m < C ? im.parts[m].start : (im.HasFs() ? im.fsStartL : im.g.devBlocks);
        auto B = [&](uint32_t blk) {
            auto f = d.dev.find(blk);
            if (f != d.dev.end()) return f->second;
            return blk >= H && blk < skipEnd ? Good(0, blk - H) : kNone;
        };
        auto put32 = [&](uint32_t at, uint32_t v) { hw::store_le32(pg.data() + at, v); };
        const uint32_t fsL = im.HasFs() ? im.fsStartL : im.g.devBlocks;
        bool gen = false, fsFlag = false, spare = true;
        uint32_t v = 0;
        auto list = [&]() {
            const uint32_t f = M == 3 ? 1 : 2;
            for (uint32_t u = f; u < f + 10; ++u) {
                const uint32_t at = 8 + 16 * (u - f);
                put32(at, u < C ? B(im.parts[u].start) : 0);
                if (u >= C) continue;
                const uint32_t a = im.parts[u].attribute;
                if (a & 1u) std::copy_n("ENFB", 4, pg.data() + at + 4);
                else if (a & 2u) std::copy_n("RESB", 4, pg.data() + at + 4);
            }
            for (uint32_t u = f; u < f + 10 && u < C; ++u)
                if (im.parts[u].attribute & 8u) put32(8, B(im.parts[u].start));
            put32(160, M == 3 ? C - 1 : C - 2);
        };
        if (b < fsL && b == H && p == 0) {
            for (uint32_t g = 0; g < 8; ++g)
                for (uint32_t u = 1; u <= 6; ++u)
                    hw::store_le16(pg.data() + 64 * g + 50 + 2 * (u - 1),
                                   static_cast<uint16_t>(C > 1 && H + u < im.parts[1].start ? B(H + u) : 0));
            gen = true;
        } else if (b < fsL && C > 1 && b == im.parts[1].start && M == 3 && p + 1 == ppb) {
            list();
            gen = true;
        } else if (b < fsL && C > 1 && b == im.parts[1].start && M == 2 && p <= 2) {
            gen = true;
            if (p == 0) {
                std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, pg.data());
                spare = false;
            } else if (p == 2) {
                list();
            } else {
                put32(4, C - 2);
                for (uint32_t k = 0; k < 14; ++k) {
                    const uint32_t at = k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10), u = 2 + k;
                    uint32_t a = 0, z = 0, room = 0;
                    if (u < C) {
                        const Part& q = im.parts[u];
                        a = B(q.start);
                        z = B(q.start + q.size - 1);
                        room = q.maxBlocks == 0 ? z : a + q.maxBlocks - 1;
                    }
                    put32(at, a), put32(at + 4, z), put32(at + 8, room);
                }
                std::fill(pg.begin() + 128, pg.begin() + 144, 0xFF);
                // V306: a last partition marked as a U-image is ordinary, a
                // B-image's blocks follow at 136.
                const bool v306 = im.scheme == 0xB9;
                if (!v306 && (im.parts[C - 1].attribute & 16u)) {
                    put32(128, B(im.parts[C - 1].start));
                    put32(132, B(im.parts[C - 1].start + im.parts[C - 1].size - 1));
                }
                if (v306 && (im.parts[C - 1].attribute & 128u)) {
                    put32(136, B(im.parts[C - 1].start));
                    put32(140, B(im.parts[C - 1].start + im.parts[C - 1].size - 1));
                }
                std::fill(pg.begin() + 192, pg.begin() + 268, 0);
                uint32_t sum = 0;
                for (uint32_t w = 0; w < 67; ++w) sum += Le32(pg, 4 * w);
                put32(268, sum);
            }
        } else if (b < fsL) {
            const uint32_t n = Main() / 4;
            for (uint32_t k = M == 3 ? 2 : 3; k < C; ++k) {
                const Part& q = im.parts[k];
                if (q.start != b || (q.attribute & 1u) == 0 || p * n > q.size) continue;
                for (uint32_t e = p * n; e < std::min(p * n + n, q.size); ++e) put32(4 * (e - p * n), B(q.start + 1 + e));
                gen = true;
                break;
            }
        } else if (im.HasFs() && p == 0 && b >= fsL + im.L() && b < fsL + im.L() + im.R()) {
            pg = im.PatternContent();
            v = d.regionBad[b - fsL - im.L()] + 12;
            put32(64, v);
            put32(320, v);
            gen = fsFlag = true;
        }
        if (gen && spare) {
            const mtkecc::SpareCode code(mtkecc::Variant::kB, im.g.mainWords, im.g.spareWords, im.g.WordBytes());
            if (im.eccVersion == 2) code.SetSpareAreaValues_Ver2(pg.data(), pg.data() + Main(), fsFlag, 0);
            else code.SetSpareAreaValues(pg.data(), pg.data() + Main(), fsFlag, static_cast<int>(v));
        }
        return pg;
    }
};

void CheckDevices(const rig::SchemeRig& r, const Image& im, const Bad4& bad, uint8_t failed = 0) {
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("DUT" + std::to_string(s));
        if ((failed >> s) & 1u) {
            EXPECT_TRUE(r.Nand(s).ProgrammedBlocks().empty());
            continue;
        }
        const Target t{im, r.Nand(s), bad[s]};
        const Decoded d = t.Decode();
        for (uint32_t q = 0; q < im.R(); ++q) {
            const uint32_t rs = im.fsStartP + 256 * q;
            const auto n = std::count_if(bad[s].begin(), bad[s].end(), [&](uint32_t b) { return b >= rs && b < rs + 256; });
            EXPECT_EQ(d.regionBad[q], static_cast<uint32_t>(n)) << "region " << q;
        }
        if (im.parts.size() > 1) {
            EXPECT_EQ(d.listCount, (im.feature & 3u) == 3 ? im.parts.size() - 1 : im.parts.size() - 2);
        }
        std::set<uint32_t> devs;
        for (auto [b, dev] : d.dev) {
            ASSERT_LT(dev, im.g.devBlocks) << "image block " << b;
            EXPECT_EQ(r.BlockMap()[b][s], dev) << "image block " << b;
            devs.insert(dev);
            for (uint32_t p = 0; p < im.g.pagesPerBlk; ++p)
                ASSERT_EQ(t.Read(dev, p), t.Expected(b, p, d)) << "image block " << b << " page " << p << " on " << dev;
        }
        EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), devs);
    }
}

// ---- Cases ------------------------------------------------------------------------

// Two header blocks; partitions 0 (boot), 1 (list or FOTA block, "RESB"),
// 2 (attribute 9), 3, 4 (block map); the file system from image block 22
// on device blocks 40.. (two regions, ten logical blocks). Mode 2 packs
// partitions 3 and 4, partition 3 with a room of 15.
Image Standard(const rig::Geometry& g, uint32_t mode, uint32_t ecc) {
    Image im{g, mode, ecc, {}, 22, 40, 512, {0, 1, 2, 5, 241, 242, 243, 244, 300, 480}, {}};
    im.parts = {{2, 3, 0, 0}, {5, 2, 2, 0}, {7, 4, 9, 0}, {11, 3, mode == 2 ? 1u : 0u, mode == 2 ? 15u : 0u},
                {14, 5, 1, 0}};
    im.Build();
    return im;
}

rig::PlacementCase Case(std::string name, const Image& im, Bad4 bad) {
    rig::PlacementCase c;
    c.name = std::move(name);
    c.g = im.g;
    c.scheme = im.scheme;
    c.settings = [im](sim::SimHost& h) { im.Commit(h); };
    c.bad = bad;
    c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad); };
    return c;
}

class MtkQpnScheme : public rig::BbmFixture {};

// Four sockets: no bad blocks; bad code blocks (one in partition 3's room
// in mode 2); three bad blocks at region 0's start (its pattern block is
// the fourth block, its capacity 241); a bad block in region 0's data and
// one next to region 1's pattern block.
TEST_F(MtkQpnScheme, FourSocketsInBothModesOnBothBusWidths) {
    const Bad4 bad = {{{}, {3, 10}, {40, 41, 42}, {45, 297}}};
    std::vector<rig::PlacementCase> cases;
    for (const rig::Geometry& g : {rig::BuildGeometry(), rig::Large8()})
        for (uint32_t mode : {3u, 2u})
            for (uint32_t ecc : {0u, 2u}) {
                const Image im = Standard(g, mode, ecc);
                rig::PlacementCase c = Case(std::string(g.width == 16 ? "Word1024x16" : "Large8") + "Mode" +
                                                std::to_string(mode) + "Ecc" + std::to_string(ecc),
                                            im, bad);
                // Image block 2 (code block 0) on device block 0; the
                // pattern block of region 0 on its first good block.
                c.map = {{2, {0, 0, 0, 0}}, {32, {40, 40, 43, 40}}, {33, {296, 296, 296, 296}}};
                if (mode == 2) c.map[14] = {9 + 15, 11 + 15, 9 + 15, 9 + 15};  // B(partition 3) + 15
                cases.push_back(c);
            }
    RunPlacements(cases);
}

TEST_F(MtkQpnScheme, EdgeCases) {
    rig::Geometry g = rig::BuildGeometry();
    g.pagesPerBlk = 4;
    const Bad4 some = {{{}, {2}, {40}, {6, 41, 42}}};
    std::vector<rig::PlacementCase> cases;
    {
        // Mode 3, partition 1 at block 10 with four pages a block: the list
        // is page 3 of block 10, its count 4.
        Image im{g, 3, 0, {{8, 2, 0, 0}, {10, 2, 0, 0}, {12, 2, 1, 0}, {14, 2, 8, 0}, {16, 2, 3, 0}},
                 30, 40, 256, {1, 2}, {}};
        im.Build();
        cases.push_back(Case("ListPageOfFourPageBlocks", im, some));
    }
    {
        // A block map of exactly n entries: page 1 without entries.
        const uint32_t n = g.mainWords * g.WordBytes() / 4;
        Image im{g, 3, 0, {{0, 2, 0, 0}, {2, 1, 0, 0}, {3, n, 1, 0}}, 700, 800, 256, {0}, {}};
        im.Build();
        cases.push_back(Case("BlockMapOfExactlyN", im, some));
    }
    {
        // No file system.
        rig::Geometry small = g;
        small.devBlocks = small.imgBlocks = 200;
        Image im{small, 2, 0, {{1, 2, 0, 0}, {3, 2, 0, 0}, {5, 2, 1, 0}, {7, 3, 1, 4}}, kNone, 0, 0, {}, {}};
        im.Build();
        cases.push_back(Case("NoFileSystemMode2", im, some));
    }
    {
        // A U-image as the last code partition in mode 2.
        Image im{g, 2, 2, {{0, 2, 0, 0}, {2, 2, 0, 0}, {4, 2, 1, 0}, {6, 3, 1, 0}, {9, 2, 16, 0}}, 20, 40, 256,
                 {0, 3}, {}};
        im.Build();
        cases.push_back(Case("UImageMode2", im, some));
    }
    RunPlacements(cases);
}

// V306 on FDM 4 in modes 3 and 2 with the last code partition a B-image:
// in mode 2 its descriptor stays in the list (count C - 2) and bytes 136 to
// 143 repeat its first and last blocks; a last partition marked as a
// U-image is an ordinary one.
TEST_F(MtkQpnScheme, V306BImageInModesThreeAndTwo) {
    const Bad4 bad = {{{}, {3, 10}, {40, 41, 42}, {45, 297}}};
    std::vector<rig::PlacementCase> cases;
    for (const rig::Geometry& g : {rig::BuildGeometry(), rig::Large8()})
        for (uint32_t mode : {3u, 2u})
            for (uint32_t last : {128u, 16u}) {
                Image im = Standard(g, mode, 0);
                im.scheme = 0xB9;
                im.parts.back().attribute = last;
                im.pages.clear();
                im.Build();
                cases.push_back(Case(std::string(g.width == 16 ? "Word1024x16" : "Large8") + "Mode" +
                                         std::to_string(mode) + "Last" + std::to_string(last),
                                     im, bad));
            }
    RunPlacements(cases);
}

TEST_F(MtkQpnScheme, Faults) {
    rig::Geometry g = rig::BuildGeometry();
    g.pagesPerBlk = 4;
    auto error = [&](std::string name, Image im, std::string text, bool build = true) {
        if (build) im.Build();
        rig::PlacementCase c = Case(std::move(name), im, {});
        c.check = nullptr;
        c.error = 553;
        c.errorText = std::move(text);
        return c;
    };
    const std::vector<Part> parts = {{2, 2, 0, 0}, {4, 2, 0, 0}, {6, 3, 1, 0}};
    auto base = [&](uint32_t mode = 3) { return Image{g, mode, 0, parts, 20, 40, 512, {0, 5, 300}, {}}; };
    const std::string kArea = "File system area exceeds device size.";
    std::vector<rig::PlacementCase> cases;
    {
        Image im = base();
        im.Build();
        im.parts[1].start = kNone;
        cases.push_back(error("PartitionNotUsed", im, "Partition 1 is not used.", false));
    }
    {
        Image im = base();
        im.Build();
        im.parts[2] = {4096, 1, 0, 0};
        cases.push_back(error("StartAtDeviceEnd", im, "Partition Address exceeds device size.", false));
        im.parts[2] = {4090, 7, 0, 0};
        cases.push_back(error("SizePastDevice", im, "Partition Address exceeds device size.", false));
    }
    {
        Image im = base();
        im.parts.clear();
        cases.push_back(error("NoPartitions", im, "Image Error: Number of Partitions set to 0."));
        im.parts.assign(17, Part{2, 1, 0, 0});
        for (uint32_t i = 0; i < 17; ++i) im.parts[i].start = 2 + i;
        cases.push_back(error("SeventeenPartitions", im, "Image Error: Number of Partitions exceeds 16."));
    }
    {
        // Mode 1's file system is FDM 5's: with FDM 4 every socket fails.
        Image im = base(1);
        im.parts.push_back({20, 3, 4, 0});
        im.Build();
        rig::PlacementCase c = Case("ModeOneWithFdm4", im, {});
        c.failing = 0xF;
        c.texts = {"Format 3 does not use FMD4x \n"};
        c.check = nullptr;
        c.error = 553;
        c.errorText = "unexpected number or position of bad blocks see eventlog";
        cases.push_back(c);
    }
    {
        Image im = base();
        im.fsStartP = 3900;  // two regions past the device's end
        cases.push_back(error("RegionsPastDevice", im, kArea));
    }
    {
        Image im = base();
        im.fsStartL = 4014;  // pattern blocks 4015 and 4016: the last at the blocks programmed (4016)
        im.values = {0};
        cases.push_back(error("PatternBlocksPastProgrammedBlocks", im, kArea));
    }
    {
        Image im = base();
        im.fsBlocks = 256;
        im.values.assign(245, 0);  // 245 logical blocks, 244 slots
        cases.push_back(error("MoreLogicalBlocksThanSlots", im, kArea));
    }
    {
        Image im = base();
        im.Build();
        rig::PlacementCase c = error("MapTableOffsetInFirstPage", im, kArea, false);
        auto commit = c.settings;
        c.settings = [commit](sim::SimHost& h) {
            commit(h);
            h.SetNumber("Map Table Offset", 100);
        };
        cases.push_back(c);
        c.name = "MapTablePastImage";
        c.settings = [commit, &g](sim::SimHost& h) {
            commit(h);
            h.SetNumber("Map Table Offset", static_cast<uint32_t>(g.BlockBytes() * 4096 - 8));
        };
        cases.push_back(c);
    }
    {
        Image im = base();
        im.values = {5, 9, 8};
        cases.push_back(error("DescendingValue", im, "Placement table of the file system is invalid."));
    }
    {
        Image im = base(2);
        im.parts.push_back({9, 4, 1, 3});  // packed (index 3), room 3 for 4 blocks
        cases.push_back(error("MaxBlocksBelowSize", im, "Partition 3 max blocks below its size."));
    }
    {
        // Mode 0: every socket fails.
        Image im = base(0);
        im.Build();
        rig::PlacementCase c = Case("ModeZero", im, {});
        c.failing = 0xF;
        c.texts = {"Layout mode 0 is not supported on DUT4 \n", "Layout mode 0 is not supported on DUT1 \n"};
        c.check = nullptr;
        c.error = 553;  // the host stops with the last socket
        c.errorText = "unexpected number or position of bad blocks see eventlog";
        cases.push_back(c);
    }
    {
        // Mode 2: partition 3's room of 4 blocks from B(partition 2's last
        // block) + 1 ... holds its 3 blocks only while at most one is bad.
        Image im{g, 2, 0, {{2, 2, 0, 0}, {4, 2, 0, 0}, {6, 3, 1, 0}, {9, 3, 1, 4}, {13, 2, 1, 0}}, 20, 40, 512,
                 {0, 5, 300}, {}};
        im.Build();
        const Bad4 bad = {{{}, {8, 9}, {8}, {}}};
        rig::PlacementCase c = Case("PackedPartitionOverItsRoom", im, bad);
        c.failing = 0x2;
        c.texts = {"Not enough blocks in partition 3 on DUT3 \n"};
        c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x2); };
        cases.push_back(c);
    }
    {
        // The last code block on the file system's first device block.
        Image im{g, 3, 0, parts, 20, 18, 512, {0, 5, 300}, {}};
        im.Build();
        const Bad4 bad = {{{}, {}, {1}, {}}};
        rig::PlacementCase c = Case("CodeOnFirstRegionBlock", im, bad);
        c.failing = 0x4;
        c.texts = {"FS Image start after 18, on DUT2, currently 18 \n"};
        c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x4); };
        cases.push_back(c);
    }
    {
        // Too many bad blocks in the area.
        Image im = base();
        im.fsBlocks = 256;
        im.values.assign(240, 0);
        for (uint32_t j = 0; j < 240; ++j) im.values[j] = j;
        im.Build();
        std::set<uint32_t> many = {50, 51, 52, 53, 54};
        rig::PlacementCase c = Case("TooManyBadBlocksInArea", im, {{{}, {}, {}, many}});
        c.failing = 0x8;
        c.texts = {"Found too many bad blocks in FS area: 5, on DUT1, max allowed is 4 \n"};
        c.check = [im, bad = c.bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x8); };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

}  // namespace
