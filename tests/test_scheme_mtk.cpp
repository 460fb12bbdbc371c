// BBMgr_MTK ("MTK File Trans format", 0x63) through the scheme rig: an
// image of code partitions and a file system of two regions on the 16-bit
// build geometry and on an 8-bit 2048 + 64 geometry, four sockets with their
// own bad blocks, every socket's device read back by a target-side decoder
// that knows the on-flash formats only; then the edge cases and the image
// and device faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MtkFileTrans.h"
#include "MtkSpareEcc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using mtkfile::Bytes;
using mtkfile::Image;
using mtkfile::kUnused;
using mtkfile::Part;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- The target's view ---------------------------------------------------------

// What a target finds on one socket's device: the device block of every
// image block it can reach, and the bad-block counts of the pattern pages.
struct Decoded {
    std::map<uint32_t, uint32_t> dev;  // image block -> device block
    std::vector<uint32_t> regionBad;
    uint32_t tableCount = 0;  // the partition table's count field
};

struct Target {
    const Image& im;
    const rig::SimNand& nand;
    const std::set<uint32_t>& bad;  // what the target's mark scan finds

    bool X16() const { return im.g.width == 16; }
    uint32_t Main() const { return im.g.mainWords * im.g.WordBytes(); }
    // A device page in the device's byte order (erased when not written).
    Bytes Read(uint32_t blk, uint32_t page) const {
        const uint8_t* p = nand.Page(blk, page);
        if (p == nullptr) return Bytes(im.g.PageBytes(), 0xFF);
        Bytes b(p, p + im.g.PageBytes());
        if (X16())
            for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        return b;
    }
    uint32_t NextGood(uint32_t b) const {
        while (bad.count(b) != 0) ++b;
        return b;
    }
    // The k-th good block (from 0) at or after first.
    uint32_t Good(uint32_t first, uint32_t k) const {
        uint32_t b = NextGood(first);
        for (; k > 0; --k) b = NextGood(b + 1);
        return b;
    }

    Decoded Decode() const {
        Decoded d;
        const Part* fs = im.FileSystem();
        // Code partitions, in image order, each where its table entry or
        // the block after the previous partition puts it.
        std::vector<const Part*> code;
        for (const Part& p : im.parts) {
            if (p.codeFlag == 0) break;
            code.push_back(&p);
        }
        // The partition table: the last page of partition 2's first block,
        // the good block after partition 1.
        Bytes table;
        uint32_t next = 0;
        for (size_t k = 0; k < code.size(); ++k) {
            const Part& p = *code[k];
            if (p.start == kUnused) continue;
            uint32_t at = NextGood(next);
            if (k == 1) {
                table = Read(at, im.g.pagesPerBlk - 1);
                d.tableCount = hw::load_le16(table.data() + 160);
            }
            if (k >= 1 && k <= 10 && !table.empty()) at = hw::load_le32(table.data() + 8 + 16 * (k - 1));
            d.dev[p.start] = at;
            const bool mapped = p.codeFlag == 1 && p.mFlag == 1;
            const uint32_t n = im.g.mainWords / 4;
            uint32_t cur = at;
            for (uint32_t e = 0; e + 1 < p.size; ++e) {
                uint32_t blk = NextGood(cur + 1);
                if (mapped) {
                    const Bytes pg = Read(at, e / n);
                    blk = hw::load_le32(pg.data() + 4 * (e % n));
                } else if (k == 0 && p.start == 0 && e < 6) {
                    blk = hw::load_le16(Read(0, 0).data() + 50 + 2 * e);
                }
                d.dev[p.start + 1 + e] = blk;
                cur = blk;
            }
            next = cur + 1;
        }
        if (fs == nullptr) return d;
        // The file system: each region's pattern page gives its bad blocks.
        const uint32_t L = fs->mFlag, R = fs->size / 256;
        std::vector<uint32_t> cap(R);
        for (uint32_t r = 0; r < R; ++r) {
            const uint32_t pat = NextGood(fs->start + 256 * r);
            const Bytes pg = Read(pat, 0);
            const uint32_t v = hw::load_le32(pg.data() + 64);
            d.regionBad.push_back(v - 12);
            cap[r] = (r == 0 ? 0 : cap[r - 1]) + 244 - (v - 12);
            d.dev[fs->start + L + r] = pat;
        }
        uint32_t prev = 0, k = 0;
        for (uint32_t j = 0; j < L; ++j) {
            uint32_t rho = 0;
            while (rho < R && cap[rho] <= im.values[j]) ++rho;
            if (rho > prev) k = 0;
            prev = rho;
            ++k;
            d.dev[fs->start + j] = Good(fs->start + 256 * rho, k);
        }
        return d;
    }

    // The page a target must read at image block b, page p (device byte
    // order), given where the blocks went.
    Bytes Expected(uint32_t b, uint32_t p, const Decoded& d, const std::vector<uint32_t>& skip) const {
        auto it = im.pages.find(b * im.g.pagesPerBlk + p);
        Bytes pg = it == im.pages.end() ? Bytes(im.g.PageBytes(), 0xFF) : it->second;
        const Part* fs = im.FileSystem();
        const uint32_t fsStart = fs != nullptr ? fs->start : im.g.devBlocks;
        auto devOf = [&](uint32_t blk) {
            auto f = d.dev.find(blk);
            return f != d.dev.end() ? f->second : blk < skip.size() ? skip[blk] : kNone;
        };
        uint32_t codeParts = 0;
        while (codeParts < im.parts.size() && im.parts[codeParts].codeFlag != 0) ++codeParts;
        if (codeParts == im.parts.size()) codeParts = 16;
        bool gen = false, fsFlag = false;
        uint32_t v = 0;
        if (b < fsStart && b == 0 && p == 0) {
            for (uint32_t g = 0; g < 8; ++g)
                for (uint32_t u = 1; u <= 6; ++u)
                    hw::store_le16(pg.data() + 50 + 64 * g + 2 * (u - 1),
                                   static_cast<uint16_t>(u < im.parts[0].size ? devOf(u) : 0));
            gen = true;
        } else if (b < fsStart && im.parts.size() > 1 && b == im.parts[1].start && p + 1 == im.g.pagesPerBlk) {
            for (uint32_t u = 1; u <= 10; ++u) {
                const bool used = u < codeParts && u < im.parts.size() && im.parts[u].start != kUnused;
                hw::store_le32(pg.data() + 8 + 16 * (u - 1), used ? devOf(im.parts[u].start) : 0);
                if (u < im.parts.size() && im.parts[u].mFlag == 1) std::copy_n("ENFB", 4, pg.data() + 12 + 16 * (u - 1));
            }
            hw::store_le16(pg.data() + 160, static_cast<uint16_t>(codeParts - 1));
            gen = true;
        } else if (b < fsStart) {
            const uint32_t n = im.g.mainWords / 4;
            for (uint32_t k = 0; k < codeParts && k < im.parts.size(); ++k) {
                const Part& q = im.parts[k];
                if (q.start != b || q.codeFlag != 1 || q.mFlag != 1 || p * n > q.size) continue;
                for (uint32_t e = p * n; e < std::min(p * n + n, q.size); ++e)
                    hw::store_le32(pg.data() + 4 * (e - p * n), devOf(q.start + 1 + e));
                gen = true;
                break;
            }
        } else if (fs != nullptr && p == 0 && b >= fs->start + fs->mFlag && b < fs->start + fs->mFlag + fs->size / 256) {
            v = d.regionBad[b - fs->start - fs->mFlag] + 12;
            hw::store_le32(pg.data() + 64, v);
            hw::store_le32(pg.data() + 320, v);
            gen = fsFlag = true;
        }
        if (gen)
            mtkecc::SpareCode(mtkecc::Variant::kA, im.g.mainWords, im.g.spareWords, im.g.WordBytes())
                .SetSpareAreaValues(pg.data(), pg.data() + Main(), fsFlag, static_cast<int>(v));
        return pg;
    }
};

uint32_t CodeCount(const Image& im) {
    uint32_t n = 0;
    while (n < im.parts.size() && im.parts[n].codeFlag != 0) ++n;
    return n == im.parts.size() ? 16 : n;
}

// The skip placement of code blocks from block 0 (for the block-map entry
// of the block behind a partition, which the target cannot reach).
std::vector<uint32_t> SkipModel(const std::set<uint32_t>& bad, uint32_t blocks) {
    std::vector<uint32_t> m;
    for (uint32_t d = 0; m.size() < blocks; ++d)
        if (bad.count(d) == 0) m.push_back(d);
    return m;
}

// Decodes every socket, and checks that the target finds each image block
// with the image's bytes, the generated pages as the formats give them, and
// nothing else written.
void CheckDevices(const rig::SchemeRig& r, const Image& im, const std::array<std::set<uint32_t>, 4>& bad,
                  uint8_t failed = 0) {
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("DUT" + std::to_string(s));
        if ((failed >> s) & 1u) {
            EXPECT_TRUE(r.Nand(s).ProgrammedBlocks().empty());
            continue;
        }
        const Target t{im, r.Nand(s), bad[s]};
        const Decoded d = t.Decode();
        const Part* fs = im.FileSystem();
        if (fs != nullptr)
            for (uint32_t q = 0; q < fs->size / 256; ++q) {
                const uint32_t rs = fs->start + 256 * q;
                const auto count = std::count_if(bad[s].begin(), bad[s].end(), [&](uint32_t b) { return b >= rs && b < rs + 256; });
                EXPECT_EQ(d.regionBad[q], static_cast<uint32_t>(count)) << "region " << q;
            }
        const std::vector<uint32_t> skip = SkipModel(bad[s], im.g.devBlocks);
        std::set<uint32_t> devs;
        for (auto [b, dev] : d.dev) {
            ASSERT_LT(dev, im.g.devBlocks) << "image block " << b;
            EXPECT_EQ(r.BlockMap()[b][s], dev) << "image block " << b;
            EXPECT_EQ(bad[s].count(dev), 0u) << "image block " << b;
            devs.insert(dev);
            for (uint32_t p = 0; p < im.g.pagesPerBlk; ++p) {
                Bytes want = t.Expected(b, p, d, skip);
                const Bytes got = t.Read(dev, p);
                ASSERT_EQ(got, want) << "image block " << b << " page " << p << " on device block " << dev;
            }
        }
        // Image blocks outside the partitions that stay in the program range
        // (every block without a file system, holes between code
        // partitions) carry the image's erased pages.
        for (uint32_t dev : r.Nand(s).ProgrammedBlocks()) {
            if (devs.count(dev) != 0) continue;
            for (uint32_t p = 0; p < im.g.pagesPerBlk; ++p)
                ASSERT_EQ(t.Read(dev, p), Bytes(im.g.PageBytes(), 0xFF)) << "device block " << dev;
        }
        if (CodeCount(im) > 1) {
            EXPECT_EQ(d.tableCount, CodeCount(im) - 1);
        }
    }
}

// ---- Cases ------------------------------------------------------------------------

// Code partitions 1..4 (a boot partition of 8, a block-map partition, a plain
// one and a second block-map partition), the file system from block 40 with
// two regions and ten logical blocks.
Image Standard(const rig::Geometry& g) {
    Image im{g, {{0, 8, 1, 0}, {8, 6, 1, 1}, {14, 4, 1, 0}, {18, 5, 1, 1}, {40, 512, 0, 10}},
             {0, 1, 2, 5, 241, 242, 243, 244, 300, 480}, {}};
    im.Build();
    return im;
}

using Bad4 = std::array<std::set<uint32_t>, 4>;

rig::PlacementCase Case(std::string name, const Image& im, Bad4 bad) {
    rig::PlacementCase c;
    c.name = std::move(name);
    c.g = im.g;
    c.scheme = 0x63;
    c.settings = [im](sim::SimHost& h) { im.Commit(h); };
    c.bad = bad;
    c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad); };
    return c;
}

class MtkFileTransScheme : public rig::BbmFixture {};

// Four sockets: no bad blocks; bad blocks among the code blocks (one in a
// block map); at region 0's start and inside it (region 0 loses two slots,
// so value 242 = C[0] falls into region 1 there); next to region 1's
// pattern block and in the last code partition. The k-th block of a region
// takes its (k + 1)-th good block, whatever its value.
TEST_F(MtkFileTransScheme, FourSocketsOnBothBusWidths) {
    const Bad4 bad = {{{}, {3, 9}, {40, 45}, {297, 20}}};
    std::vector<rig::PlacementCase> cases;
    for (const rig::Geometry& g : {rig::BuildGeometry(), rig::Large8()}) {
        const Image im = Standard(g);
        rig::PlacementCase c = Case(g.width == 16 ? "Word1024x16" : "Large8", im, bad);
        // Where the formats put a few of the blocks.
        c.map = {{0, {0, 0, 0, 0}},         {7, {7, 8, 7, 7}},          {8, {8, 10, 8, 8}},
                 {20, {20, 22, 20, 21}},     {22, {22, 24, 22, 23}},     {40, {41, 41, 42, 41}},
                 {44, {45, 45, 47, 45}},     {45, {46, 46, 297, 46}},    {46, {47, 47, 298, 47}},
                 {47, {297, 297, 299, 298}}, {49, {299, 299, 301, 300}}, {50, {40, 40, 41, 40}},
                 {51, {296, 296, 296, 296}}};
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// The edge cases of the layout, each through the decoder.
TEST_F(MtkFileTransScheme, EdgeCases) {
    rig::Geometry g = rig::BuildGeometry();
    g.pagesPerBlk = 8;  // the build's pages, fewer of them: the same layout

    auto image = [&](std::vector<Part> parts, std::vector<uint32_t> values) {
        Image im{g, std::move(parts), std::move(values), {}};
        im.Build();
        return im;
    };
    const Bad4 none{};
    const Bad4 some = {{{}, {2}, {40}, {5, 41, 42}}};
    std::vector<rig::PlacementCase> cases;
    cases.push_back(Case("NoBadBlocks", Standard(g), none));
    // A bad region start on every socket but one: the pattern block moves.
    cases.push_back(Case("BadRegionStart", Standard(g), {{{296}, {40}, {40, 296}, {}}}));
    // Partition 1 of size 7: all six values; of size 1: none.
    cases.push_back(Case("BootPartitionOfSeven", image({{0, 7, 1, 0}, {7, 3, 1, 1}, {40, 256, 0, 2}}, {0, 10}), some));
    cases.push_back(Case("BootPartitionOfOne", image({{0, 1, 1, 0}, {1, 3, 1, 1}, {40, 256, 0, 2}}, {0, 10}), some));
    // A block map of exactly n entries: page 1 with no entries.
    {
        const uint32_t n = g.mainWords / 4;
        cases.push_back(
            Case("BlockMapOfExactlyN", image({{0, 2, 1, 0}, {2, n, 1, 1}, {300, 256, 0, 1}}, {3}), some));
    }
    // No file-system partition: every partition is code, and every block
    // stays in the program range (a small device of the same pages).
    rig::Geometry small = g;
    small.devBlocks = small.imgBlocks = 200;
    auto smallImage = [&](std::vector<Part> parts) {
        Image im{small, std::move(parts), {}, {}};
        im.Build();
        return im;
    };
    cases.push_back(Case("NoFileSystem", smallImage({{0, 4, 1, 0}, {4, 3, 1, 1}, {7, 2, 1, 1}}), some));
    // A file-system start of all ones: no area, no placement table.
    cases.push_back(
        Case("FileSystemStartAllOnes", smallImage({{0, 4, 1, 0}, {4, 3, 1, 1}, {kUnused, 0, 0, 5}}), some));
    // The file system as partition 1: no code partition, no boot header.
    cases.push_back(Case("FileSystemFromBlockZero", image({{0, 256, 0, 3}}, {0, 1, 2}), {{{}, {3}, {1, 2}, {}}}));
    // An unused partition among the code partitions.
    cases.push_back(Case("UnusedCodePartition",
                         image({{0, 4, 1, 0}, {4, 3, 1, 1}, {kUnused, 0, 1, 1}, {9, 2, 1, 1}, {40, 256, 0, 1}}, {7}),
                         some));
    RunPlacements(cases);
}

// Faults of the image and the settings: errors; and devices that cannot
// take the layout: failed sockets, nothing written on them.
TEST_F(MtkFileTransScheme, Faults) {
    rig::Geometry g = rig::BuildGeometry();
    g.pagesPerBlk = 8;
    auto image = [&](std::vector<Part> parts, std::vector<uint32_t> values) {
        Image im{g, std::move(parts), std::move(values), {}};
        im.Build();
        return im;
    };
    auto error = [&](std::string name, const Image& im, std::string text) {
        rig::PlacementCase c = Case(std::move(name), im, {});
        c.check = nullptr;
        c.error = 553;
        c.errorText = std::move(text);
        return c;
    };
    const std::string kAddress = "Partition Address exceeds device size.";
    const std::string kArea = "File system area exceeds device size.";
    const std::string kTable = "Placement table of the file system is invalid.";
    std::vector<rig::PlacementCase> cases;
    cases.push_back(error("StartAtDeviceEnd", Image{g, {{0, 4, 1, 0}, {4096, 1, 1, 1}}, {}, {}}, kAddress));
    cases.push_back(error("SizePastDevice", Image{g, {{0, 4, 1, 0}, {4090, 7, 1, 1}}, {}, {}}, kAddress));
    cases.push_back(error("FileSystemPastDevice", image({{0, 4, 1, 0}, {3900, 256, 0, 0}}, {}), kAddress));
    {
        // Two regions but 600 logical blocks: more than 244 x 2.
        Image im{g, {{0, 4, 1, 0}, {40, 512, 0, 600}}, {}, {}};
        cases.push_back(error("MoreLogicalBlocksThanSlots", im, kArea));
    }
    {
        // Pattern blocks at or past the blocks programmed (4016).
        Image im{g, {{0, 4, 1, 0}, {3580, 512, 0, 480}}, {}, {}};
        cases.push_back(error("PatternBlocksPastProgrammedBlocks", im, kArea));
    }
    {
        // The placement table past the image's end.
        rig::Geometry small = g;
        small.imgBlocks = 241;
        Image im{small, {{0, 4, 1, 0}, {40, 256, 0, 200}}, {}, {}};
        rig::PlacementCase c = error("PlacementTablePastImage", im, kArea);
        c.g = small;
        cases.push_back(c);
    }
    cases.push_back(error("DescendingValue", image({{0, 4, 1, 0}, {40, 512, 0, 3}}, {5, 9, 8}), kTable));
    cases.push_back(error("ValueBeyondSlots", image({{0, 4, 1, 0}, {40, 512, 0, 2}}, {5, 488}), kTable));
    {
        // Socket 1: too many bad blocks in the area for 480 logical blocks.
        std::set<uint32_t> many;
        for (uint32_t b = 300; b < 310; ++b) many.insert(b);
        std::vector<uint32_t> values;
        for (uint32_t j = 0; j < 480; ++j) values.push_back(j);
        const Image im = image({{0, 4, 1, 0}, {40, 512, 0, 480}}, values);
        rig::PlacementCase c = Case("TooManyBadBlocksInArea", im, {{{}, many, {}, {}}});
        c.failing = 0x2;
        c.texts = {"Found too many bad blocks in FS area: 10, on DUT3, max allowed is 8 \n"};
        c.check = [im, bad = c.bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x2); };
        cases.push_back(c);
    }
    {
        // Socket 2: region 0 loses a slot, so value 243 has no region there.
        const Image im = image({{0, 4, 1, 0}, {40, 256, 0, 3}}, {241, 242, 243});
        rig::PlacementCase c = Case("ValueWithoutRegionOnOneSocket", im, {{{}, {}, {41}, {}}});
        c.failing = 0x4;
        c.texts = {"Placement table does not fit the file system on DUT2 \n"};
        c.check = [im, bad = c.bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x4); };
        cases.push_back(c);
    }
    {
        // Repeated values: region 0 receives more blocks than its 243 slots
        // on the socket with a bad block there.
        std::vector<uint32_t> values(244, 0);
        const Image im = image({{0, 4, 1, 0}, {40, 512, 0, 244}}, values);
        rig::PlacementCase c = Case("RegionOverCapacity", im, {{{}, {}, {}, {100}}});
        c.failing = 0x8;
        c.texts = {"Placement table does not fit the file system on DUT1 \n"};
        c.check = [im, bad = c.bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x8); };
        cases.push_back(c);
    }
    {
        // Bad code blocks push the last code block onto the file system.
        const Image im = image({{0, 4, 1, 0}, {4, 4, 1, 1}, {8, 256, 0, 1}}, {0});
        rig::PlacementCase c = Case("CodeRunsIntoFileSystem", im, {{{}, {1}, {}, {}}});
        c.failing = 0x2;
        c.texts = {"FS Image start after 8, on DUT3, currently 8 \n"};
        c.check = [im, bad = c.bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x2); };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

}  // namespace
