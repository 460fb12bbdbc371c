// BBMgr_MTK_FDM45 ("MTK NAND FDM 4.5", 0x9D) through the scheme rig, on the
// 16-bit build geometry and an 8-bit 2048 + 64 one, with "Version" 2 and
// not: the packed placement with the FOTA super block (feature bit 0
// clear) and the file-transfer layout (bit 0 set), four sockets with their
// own bad blocks, every socket's device read back by a target-side decoder
// that knows the on-flash formats only; then the edge cases and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
using mtkfile::kUnused;
using Bad4 = std::array<std::set<uint32_t>, 4>;

struct Part {
    uint32_t start, size, codeFlag, mrFlag, maxBlocks;
};

// The image of the file-transfer tests with the FDM 4.5 settings.
struct Image {
    rig::Geometry g;
    uint32_t feature = 0, version = 0;
    std::vector<Part> parts;
    std::vector<uint32_t> values;  // placement table (L = the file system's max blocks)
    mtkfile::Image file{g, {}, {}, {}};

    void Build() {
        file = mtkfile::Image{g, {}, values, {}};
        for (const Part& p : parts) file.parts.push_back({p.start, p.size, p.codeFlag, p.codeFlag == 0 ? p.maxBlocks : p.mrFlag});
        file.Build();
    }
    uint32_t C() const {
        for (uint32_t i = 0; i < parts.size(); ++i)
            if (parts[i].codeFlag == 0) return i;
        return 16;
    }
    const Part* Fs() const {
        const uint32_t c = C();
        return c < parts.size() && parts[c].start != kUnused ? &parts[c] : nullptr;
    }
    Part At(uint32_t i) const { return i < parts.size() ? parts[i] : Part{kUnused, 0, 1, 0, 0}; }
    void Commit(sim::SimHost& h) const {
        for (const auto& [idx, b] : file.pages) h.Image().SetPage(idx, file.BusPage(idx / g.pagesPerBlk, idx % g.pagesPerBlk));
        for (uint32_t n = 1; n <= 16; ++n) {
            const Part p = At(n - 1);
            const std::string base = "MTK Partition " + std::to_string(n);
            h.SetNumber(base + " Start", p.start);
            h.SetNumber(base + " Size", p.size);
            h.SetNumber(base + " CodeFlag", p.codeFlag);
            h.SetNumber(base + " MRFlag", p.mrFlag);
            h.SetNumber(base + " Max blocks", p.maxBlocks);
        }
        h.SetNumber("Version", version);
        h.SetNumber("Feature set", feature);
    }
};

uint32_t Le32(const Bytes& b, uint32_t at) { return hw::load_le32(b.data() + at); }

struct Target {
    const Image& im;
    const rig::SimNand& nand;
    const std::set<uint32_t>& bad;
    std::map<uint32_t, uint32_t> dev;
    std::vector<uint32_t> regionBad;

    bool Packed() const { return (im.feature & 1u) == 0; }
    uint32_t Main() const { return im.g.mainWords * im.g.WordBytes(); }
    Bytes Read(uint32_t blk, uint32_t page) const {
        const uint8_t* p = nand.Page(blk, page);
        if (p == nullptr) return Bytes(im.g.PageBytes(), 0xFF);
        Bytes b(p, p + im.g.PageBytes());
        if (im.g.width == 16)
            for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        return b;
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
    bool Mapped(const Part& p) const { return p.codeFlag == 1 && p.mrFlag == 1; }

    void Decode() {
        const uint32_t C = im.C();
        const uint32_t n = im.g.mainWords / 4;
        // Partitions 0 and 1 follow each other on good blocks; the FOTA
        // super block (or the partition table) in partition 1's first block
        // gives where the others start.
        std::vector<uint32_t> first(16, kUnused), last(16, kUnused);
        uint32_t next = 0;
        Bytes table, space;
        for (uint32_t k = 0; k < C; ++k) {
            const Part p = im.At(k);
            if (p.start == kUnused) continue;
            uint32_t at = NextGood(next);
            if (k == 1) {
                table = Read(at, Packed() ? 2 : im.g.pagesPerBlk - 1);
                if (Packed()) space = Read(at, 1);
            }
            if (Packed() && k >= 2 && k < 12) at = Le32(table, 8 + 16 * (k - 2));
            if (!Packed() && k >= 1 && k <= 10 && !table.empty()) at = Le32(table, 8 + 16 * (k - 1));
            dev[p.start] = at;
            uint32_t cur = at;
            for (uint32_t e = 0; e + 1 < p.size; ++e) {
                cur = Mapped(p) ? Le32(Read(at, e / n), 4 * (e % n)) : NextGood(cur + 1);
                dev[p.start + 1 + e] = cur;
            }
            if (Packed() && k >= 2) {
                const uint32_t d = k < 12 ? 8 + 12 * (k - 2) : 144 + 12 * (k - 12);
                EXPECT_EQ(Le32(space, d), at) << "descriptor " << k;
                EXPECT_EQ(Le32(space, d + 4), cur) << "descriptor " << k;
            }
            next = cur + 1;
        }
        const Part* fs = im.Fs();
        if (fs == nullptr) return;
        const uint32_t L = fs->maxBlocks, R = fs->size / 256;
        std::vector<uint32_t> cap(R);
        for (uint32_t r = 0; r < R; ++r) {
            const uint32_t pat = NextGood(fs->start + 256 * r);
            const uint32_t v = Le32(Read(pat, 0), 64);
            regionBad.push_back(v - 12);
            cap[r] = (r == 0 ? 0 : cap[r - 1]) + 244 - (v - 12);
            dev[fs->start + L + r] = pat;
        }
        uint32_t prev = 0, k = 0;
        for (uint32_t j = 0; j < L; ++j) {
            uint32_t rho = 0;
            while (rho < R && cap[rho] <= im.values[j]) ++rho;
            if (rho > prev) k = 0;
            prev = rho;
            ++k;
            dev[fs->start + j] = Good(fs->start + 256 * rho, k);
        }
    }

    Bytes Expected(uint32_t b, uint32_t p) const {
        const uint32_t C = im.C(), ppb = im.g.pagesPerBlk;
        auto it = im.file.pages.find(b * ppb + p);
        Bytes pg = it == im.file.pages.end() ? Bytes(im.g.PageBytes(), 0xFF) : it->second;
        const Part* fs = im.Fs();
        const uint32_t fsStart = fs != nullptr ? fs->start : im.g.devBlocks;
        // A block the target does not reach (a map entry past its partition):
        // the skip layout places every block below the file system.
        auto B = [&](uint32_t blk) {
            if (dev.count(blk) != 0) return dev.at(blk);
            return !Packed() && blk < fsStart ? Good(0, blk) : kUnused;
        };
        auto put32 = [&](uint32_t at, uint32_t v) { hw::store_le32(pg.data() + at, v); };
        bool gen = false, fsFlag = false, spare = true;
        uint32_t value = 0;
        const Part p1 = im.At(1);
        auto marks = [&](uint32_t u, uint32_t at) {
            const uint32_t f = im.At(u).mrFlag;
            if (f == 1) std::copy_n("ENFB", 4, pg.data() + at + 4);
            if (f == 2) std::copy_n("RESB", 4, pg.data() + at + 4);
        };
        if (b < fsStart && b == 0 && p == 0) {
            for (uint32_t g = 0; g < 8; ++g)
                for (uint32_t u = 1; u <= 6; ++u)
                    hw::store_le16(pg.data() + 64 * g + 50 + 2 * (u - 1),
                                   static_cast<uint16_t>(u < im.At(0).size ? B(u) : 0));
            gen = true;
        } else if (b < fsStart && p1.start != kUnused && b == p1.start && Packed() && p <= 2) {
            gen = true;
            if (p == 0) {
                std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, pg.data());
                spare = false;
            } else if (p == 1) {
                put32(4, C - 2);
                for (uint32_t u = 2; u < 16; ++u) {
                    const uint32_t at = u < 12 ? 8 + 12 * (u - 2) : 144 + 12 * (u - 12);
                    const Part q = im.At(u);
                    uint32_t a = 0, z = 0, room = 0;
                    if (u < C && q.start != kUnused) {
                        a = B(q.start), z = B(q.start + q.size - 1);
                        room = q.maxBlocks == 0 ? z : a + q.maxBlocks - 1;
                    }
                    put32(at, a), put32(at + 4, z), put32(at + 8, room);
                }
                std::fill(pg.begin() + 128, pg.begin() + 144, 0xFF);
                std::fill(pg.begin() + 192, pg.begin() + 268, 0);
                uint32_t sum = 0;
                for (uint32_t w = 0; w < 67; ++w) sum += Le32(pg, 4 * w);
                put32(268, sum);
            } else {
                for (uint32_t u = 2; u < 12; ++u) {
                    const uint32_t at = 8 + 16 * (u - 2);
                    put32(at, u < C && im.At(u).start != kUnused ? B(im.At(u).start) : 0);
                    marks(u, at);
                }
                put32(160, C - 2);
            }
        } else if (b < fsStart && p1.start != kUnused && b == p1.start && !Packed() && p + 1 == ppb) {
            for (uint32_t u = 1; u <= 10; ++u) {
                const uint32_t at = 8 + 16 * (u - 1);
                put32(at, u < C && im.At(u).start != kUnused ? B(im.At(u).start) : 0);
                marks(u, at);
            }
            put32(160, C - 1);
            gen = true;
        } else if (b < fsStart) {
            const uint32_t n = im.g.mainWords / 4;
            for (uint32_t k = 0; k < C; ++k) {
                const Part q = im.At(k);
                if (q.start != b || !Mapped(q) || p * n > q.size) continue;
                for (uint32_t e = p * n; e < std::min(p * n + n, q.size); ++e) put32(4 * (e - p * n), B(q.start + 1 + e));
                gen = true;
                break;
            }
        } else if (fs != nullptr && p == 0 && b >= fs->start + fs->maxBlocks && b < fs->start + fs->maxBlocks + fs->size / 256) {
            value = regionBad[b - fs->start - fs->maxBlocks] + 12;
            put32(64, value);
            put32(320, value);
            gen = fsFlag = true;
        }
        if (gen && spare) {
            const mtkecc::SpareCode code(mtkecc::Variant::kA, im.g.mainWords, im.g.spareWords, im.g.WordBytes());
            if (im.version == 2) code.SetSpareAreaValues_Ver2(pg.data(), pg.data() + Main(), fsFlag, 0);
            else code.SetSpareAreaValues(pg.data(), pg.data() + Main(), fsFlag, static_cast<int>(value));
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
        Target t{im, r.Nand(s), bad[s], {}, {}};
        t.Decode();
        std::set<uint32_t> devs;
        for (auto [b, dev] : t.dev) {
            ASSERT_LT(dev, im.g.devBlocks) << "image block " << b;
            EXPECT_EQ(r.BlockMap()[b][s], dev) << "image block " << b;
            EXPECT_TRUE(devs.insert(dev).second) << "device block " << dev << " twice";
            EXPECT_EQ(bad[s].count(dev), 0u) << "image block " << b << " on a bad block";
            for (uint32_t p = 0; p < im.g.pagesPerBlk; ++p) {
                const Bytes got = t.Read(dev, p), want = t.Expected(b, p);
                const auto at = std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
                ASSERT_EQ(at, static_cast<long>(got.size()))
                    << "image block " << b << " page " << p << " on " << dev << ": first difference at byte " << at << " got " << int(got[at]) << " want " << int(want[at]);
            }
        }
        // Nothing else: no unplaced image block lands anywhere.
        EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), devs);
    }
}

rig::PlacementCase Case(std::string name, const Image& im, Bad4 bad) {
    rig::PlacementCase c;
    c.name = std::move(name);
    c.g = im.g;
    c.scheme = 0x9D;
    c.settings = [im](sim::SimHost& h) { im.Commit(h); };
    c.bad = bad;
    c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad); };
    return c;
}

// Partitions 0 (boot), 1 (FOTA or table, "RESB"), 2 (map), 3 (room 40),
// 4 (room 0, a map), 5 the file system (two regions, ten logical blocks)
// from block 300.
Image Standard(const rig::Geometry& g, uint32_t feature, uint32_t version) {
    Image im{g, feature, version, {}, {0, 1, 2, 5, 241, 242, 243, 244, 300, 480}};
    im.parts = {{0, 3, 1, 0, 0}, {3, 2, 1, 2, 0}, {5, 4, 1, 1, 0}, {9, 3, 1, 0, 40}, {12, 5, 1, 1, 0},
                {300, 512, 0, 0, 10}};
    im.Build();
    return im;
}

class MtkFdm45Scheme : public rig::BbmFixture {};

TEST_F(MtkFdm45Scheme, FourSocketsInBothLayoutsOnBothBusWidths) {
    const Bad4 bad = {{{}, {1, 7, 10}, {300, 301, 302}, {4, 305, 557}}};
    std::vector<rig::PlacementCase> cases;
    for (const rig::Geometry& g : {rig::BuildGeometry(), rig::Large8()})
        for (uint32_t feature : {0u, 1u})
            for (uint32_t version : {0u, 2u}) {
                const Image im = Standard(g, feature, version);
                rig::PlacementCase c = Case(std::string(g.width == 16 ? "Word1024x16" : "Large8") + "Feature" +
                                                std::to_string(feature) + "Version" + std::to_string(version),
                                            im, bad);
                // Packed: partition 4 starts 40 blocks after partition 3's first.
                if (feature == 0) c.map = {{12, {49, 52, 49, 50}}};
                cases.push_back(c);
            }
    RunPlacements(cases);
}

TEST_F(MtkFdm45Scheme, EdgeCases) {
    rig::Geometry g = rig::Large8();
    std::vector<rig::PlacementCase> cases;
    {
        // Partitions 2 to 4 with rooms 0, 40, 0: 2 by skip, 3 after 2's
        // last device block, 4 forty blocks after 3's first.
        Image im{g, 0, 0, {{0, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {4, 3, 1, 0, 0}, {7, 2, 1, 0, 40}, {9, 2, 1, 0, 0}}, {}};
        im.parts.push_back({300, 256, 0, 0, 2});
        im.values = {0, 1};
        im.Build();
        rig::PlacementCase c = Case("RoomsZeroFortyZero", im, {{{}, {5}, {}, {}}});
        c.map = {{4, {4, 4, 4, 4}}, {6, {6, 7, 6, 6}}, {7, {7, 8, 7, 7}}, {9, {47, 48, 47, 47}}};
        cases.push_back(c);
    }
    {
        // Five code partitions: descriptors for 2 to 4, zeros for 5 to 15.
        Image im{g, 0, 0, {{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 2, 1, 0, 0}, {5, 2, 1, 0, 0}, {7, 2, 1, 0, 0}}, {}};
        im.parts.push_back({300, 256, 0, 0, 2});
        im.values = {0, 1};
        im.Build();
        cases.push_back(Case("FiveCodePartitions", im, {{{}, {3}, {}, {}}}));
    }
    RunPlacements(cases);
}

TEST_F(MtkFdm45Scheme, Faults) {
    const rig::Geometry g = rig::Large8();
    std::vector<rig::PlacementCase> cases;
    auto error = [&](std::string name, const Image& im, std::string text) {
        rig::PlacementCase c = Case(std::move(name), im, {});
        c.check = nullptr;
        c.error = 553;
        c.errorText = std::move(text);
        return c;
    };
    {
        Image im = Standard(g, 0, 0);
        im.parts[3].maxBlocks = 2;  // room 2 for 3 blocks
        cases.push_back(error("MaxBlocksBelowSize", im, "Partition 3 max blocks below its size."));
    }
    {
        Image im = Standard(g, 0, 0);
        im.parts[4] = {kUnused, 0, 1, 0, 0};  // inside the packed range
        cases.push_back(error("UnusedPackedPartition", im, "Partition 4 is not used."));
    }
    {
        // Partition 3's room of 3 blocks holds its 3 blocks only without a bad one.
        Image im = Standard(g, 0, 0);
        im.parts[3].maxBlocks = 3;
        im.Build();
        const Bad4 bad = {{{}, {10}, {}, {}}};
        rig::PlacementCase c = Case("PartitionOverItsRoom", im, bad);
        c.failing = 0x2;
        c.texts = {"Not enough blocks in partition 3 on DUT3 \n"};
        c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x2); };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

}  // namespace
