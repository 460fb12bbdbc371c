// BBMgr_MTK_QPN ("MTK QPN/RV3/DM7 Style", 0xB2) with an FDM 5 file system,
// in layout modes 3 and 1, through the scheme rig on the 16-bit build
// geometry and an 8-bit 2048 + 64 one: four sockets with their own bad
// blocks, every socket's device read back by a target-side decoder that
// knows the on-flash formats only (the block table, the region lists, the
// list, FOTA, map and extended-header pages, the patched mapping tables);
// then the edge cases and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MtkQpnFdm5File.h"
#include "MtkSpareEcc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using mtkqpn::Bytes;
using mtkqpn::Fdm5Image;
using mtkqpn::Fdm5Region;
using mtkqpn::Image;
using mtkqpn::kNone;
using mtkqpn::Part;
using Bad4 = std::array<std::set<uint32_t>, 4>;

uint32_t Le32(const Bytes& b, uint32_t at) { return hw::load_le32(b.data() + at); }

// ---- The target's view ---------------------------------------------------------

struct Target {
    const Fdm5Image& im;
    const rig::SimNand& nand;
    const std::set<uint32_t>& bad;

    std::map<uint32_t, uint32_t> dev;  // image block -> device block
    std::map<uint32_t, uint32_t> idx;  // image block -> block-table index
    // Map block (image block) -> table byte -> the u16 the target finds there.
    std::map<uint32_t, std::map<uint32_t, uint16_t>> patches;

    uint32_t Main() const { return im.Main(); }
    uint32_t M() const { return im.Mode(); }
    uint32_t C() const { return im.C(); }
    bool V306() const { return im.scheme == 0xB9; }
    // 0xB2: a U-image as the last code partition (mode 1).
    bool UImage() const { return !V306() && C() > 0 && (im.parts[C() - 1].attribute & 16u) != 0; }
    // V306: the B-image (the last code partition, bit 7) and, in mode 1, the
    // U-image before it (bit 4; the later one).
    bool BLast() const { return V306() && C() > 0 && (im.parts[C() - 1].attribute & 128u) != 0; }
    uint32_t UIdx() const {
        uint32_t u = kNone;
        for (uint32_t i = 0; M() == 1 && BLast() && i + 1 < C(); ++i)
            if (im.parts[i].attribute & 16u) u = i;
        return u;
    }
    // The partitions the list and descriptor pages show.
    uint32_t Limit() const {
        if (V306()) return M() == 1 && BLast() ? C() - 1 : C();
        return UImage() && M() == 1 ? C() - 1 : C();
    }
    // The U-image that has its own descriptor fields (none at index 0).
    uint32_t UShown() const { return UIdx() != kNone && UIdx() > 0 && UIdx() < Limit() ? UIdx() : kNone; }
    bool Rotated(uint32_t u) const { return V306() && u >= 1 && (im.parts[u].attribute & 64u) != 0; }
    Bytes Read(uint32_t blk, uint32_t page) const {
        const uint8_t* p = nand.Page(blk, page);
        if (p == nullptr) return Bytes(im.g.PageBytes(), 0xFF);
        return Image::ToBus(Bytes(p, p + im.g.PageBytes()), im.g);
    }
    Bytes ImagePage(uint32_t b, uint32_t p) const {
        auto it = im.pages.find(b * im.g.pagesPerBlk + p);
        return it == im.pages.end() ? Bytes(im.g.PageBytes(), 0xFF) : it->second;
    }
    uint32_t NextGoodIdx(uint32_t i) const {
        while (i < im.table.size() && bad.count(im.table[i]) != 0) ++i;
        return i;
    }
    void SetIdx(uint32_t b, uint32_t i) {
        ASSERT_LT(i, im.table.size()) << "image block " << b;
        idx[b] = i;
        dev[b] = im.table[i];
    }
    // The map pages' first page and the partitions that carry one.
    bool HasMap(uint32_t u) const {
        const uint32_t bits = V306() && M() == 1 ? 65u : 1u;
        return u >= (M() == 3 ? 2u : 4u) && (im.parts[u].attribute & bits) != 0;
    }
    uint32_t PrevGoodIdx(uint32_t i) const {
        while (i > 0 && bad.count(im.table[i - 1]) != 0) --i;
        return i - 1;
    }
    // One past the highest entry a partition took.
    uint32_t EndIdx(uint32_t u) const {
        uint32_t top = 0;
        for (uint32_t b = im.parts[u].start; b < im.parts[u].start + im.parts[u].size; ++b) top = std::max(top, idx.at(b));
        return top + 1;
    }
    uint32_t MapPage0(uint32_t u) const { return M() == 1 && (im.parts[u].attribute & 32u) != 0 ? 1 : 0; }

    void Decode() {
        const uint32_t H = im.parts[0].start;
        // Partition 0 on the first good blocks; the boot header repeats them.
        uint32_t d = 0;
        for (uint32_t b = H; b < H + im.parts[0].size; ++b, ++d) {
            while (bad.count(d) != 0) ++d;
            dev[b] = d;
        }
        const Bytes bh = Read(dev[H], 0);
        for (uint32_t u = 1; u <= 6 && H + u < im.parts[1].start; ++u)
            EXPECT_EQ(hw::load_le16(bh.data() + 50 + 2 * (u - 1)), dev[H + u]) << "boot header value " << u;
        uint32_t cur = 0;
        while (cur < im.table.size() && im.table[cur] != dev[H + im.parts[0].size - 1]) ++cur;
        cur = NextGoodIdx(cur + 1);
        // Partition 1: the list (mode 3) or the extended header's blocks.
        std::vector<uint32_t> first(C(), kNone);
        first[1] = cur;
        const uint32_t f = M() == 3 ? 1 : 2;
        auto place = [&](uint32_t u) {
            const Part& p = im.parts[u];
            SetIdx(p.start, first[u]);
            uint32_t at = first[u];
            for (uint32_t e = 0; e + 1 < p.size; ++e) {
                const uint32_t n = Main() / 4;
                // A rotated partition's last block holds its first placed entry.
                if (!HasMap(u) && Rotated(u) && e + 2 == p.size) at = PrevGoodIdx(first[u]);
                else at = HasMap(u) ? Le32(Read(dev[p.start], MapPage0(u) + e / n), 4 * (e % n)) : NextGoodIdx(at + 1);
                SetIdx(p.start + 1 + e, at);
            }
        };
        place(1);
        if (M() == 1 && C() > 2) {
            // Partition 2 behind partition 1 (or its room): the FOTA block.
            first[2] = im.parts[1].maxBlocks != 0 ? NextGoodIdx(first[1] + im.parts[1].maxBlocks)
                                                  : NextGoodIdx(EndIdx(1));
            place(2);
        }
        const uint32_t listBlk = dev[im.parts[f].start];
        const Bytes list = Read(listBlk, M() == 3 ? im.g.pagesPerBlk - 1 : 2);
        const uint32_t limit = Limit();
        // A partition with attribute bit 3 puts its value into the first entry.
        bool overwritten = false;
        for (uint32_t u = f; u < C() && u < f + 10; ++u) overwritten = overwritten || (im.parts[u].attribute & 8u) != 0;
        const uint32_t listCount = V306() && M() == 1 ? limit - 2 - (UShown() != kNone ? 1 : 0)
                                   : M() == 3                ? C() - 1
                                                             : C() - 2 - (UImage() ? 1 : 0);
        EXPECT_EQ(Le32(list, 160), listCount);
        for (uint32_t u = f + (M() == 1 ? 1 : 0); u < C() && u < f + 10; ++u) {
            if (u >= limit || (u == f && overwritten)) continue;
            if (first[u] != kNone) {
                EXPECT_EQ(Le32(list, 8 + 16 * (u - f)), first[u]) << "list entry " << u;
            }
            first[u] = Le32(list, 8 + 16 * (u - f));
        }
        const Bytes space = Read(listBlk, 1);
        if (UIdx() != kNone) first[UIdx()] = UShown() != kNone ? Le32(space, 128) : kNone;
        for (uint32_t u = M() == 1 ? 3 : 2; u < limit; ++u)
            if (first[u] != kNone) place(u);
        if (UShown() != kNone) {
            const Part& q = im.parts[UShown()];
            EXPECT_EQ(Le32(space, 132), idx[q.start + q.size - 1]);
        }
        if (BLast() && M() != 3) {
            const Part& q = im.parts[C() - 1];
            if (limit == C()) {
                EXPECT_EQ(Le32(space, 136), idx[q.start]);
            } else {
                first[C() - 1] = Le32(space, 136);
                place(C() - 1);
            }
            EXPECT_EQ(Le32(space, 140), idx[q.start + q.size - 1]);
        }
        if (UImage() && M() == 1) {
            const Bytes space = Read(listBlk, 1);
            first[C() - 1] = Le32(space, 128);
            place(C() - 1);
            EXPECT_EQ(Le32(space, 132), idx[im.parts[C() - 1].start + im.parts[C() - 1].size - 1]);
        }
        DecodeFs();
    }

    void DecodeFs() {
        for (const auto& [first, r] : im.Regions()) {
            // The map block: the top good group-0 entry of the list.
            uint32_t e = r->Entries();
            while (e-- > 0 && (bad.count(r->devFirst + e) != 0 || r->Group(e) != 0)) {}
            const uint32_t map = first + r->h0, mapDev = r->devFirst + e;
            dev[map] = mapDev;
            std::vector<uint32_t> maxV(r->groups, kNone);
            for (uint32_t j = 0; j < r->data; ++j) {
                const Bytes pg = Read(mapDev, 2 * j / Main());
                const uint16_t v = hw::load_le16(pg.data() + 2 * j % Main());
                uint32_t entry = j;
                const uint32_t a = r->Group(j);
                if (v != 0xFFFF) {
                    patches[map][2 * j] = v;
                    maxV[a] = maxV[a] == kNone ? v : std::max<uint32_t>(maxV[a], v);
                    entry = v * r->groups;
                    while (entry < r->Entries() && r->Group(entry) != a) ++entry;
                    ASSERT_LT(entry, r->Entries()) << "data block " << j;
                }
                dev[map + 1 + j] = r->devFirst + entry;
                EXPECT_EQ(bad.count(dev[map + 1 + j]), 0u) << "data block " << j << " on a bad block";
            }
            for (uint32_t a = 0; a < r->groups; ++a)
                if (maxV[a] != kNone) patches[map][r->Size() - 16 + 2 * a] = static_cast<uint16_t>(maxV[a] + 1);
        }
    }

    // The extended header the target expects in the two blocks.
    // V306 takes the part of the header in page `page` of block `src` from
    // that page.
    Bytes ExHeader(uint32_t src = kNone, uint32_t page = kNone) const {
        Bytes h(128);
        for (uint32_t t = 0; t < 128; ++t) {
            const uint32_t a = im.exAddr + t;
            const uint32_t from = V306() && src != kNone && a / Main() == page ? src : im.exBlock0;
            h[t] = ImagePage(from, a / Main())[a % Main()];
        }
        const Part& p1 = im.parts[1];
        const uint32_t b0 = im.exBlock0 == 0 ? 0 : p1.start, last = p1.start + p1.size - 1;
        auto B = [&](uint32_t b) { return idx.count(b) != 0 ? idx.at(b) : kNone; };
        for (uint32_t k = 0; k < 10; ++k)
            if (b0 + k <= last) hw::store_le32(h.data() + 32 + 8 * k, B(b0 + k));
        hw::store_le32(h.data() + 108, B(last));
        return h;
    }

    Bytes Expected(uint32_t b, uint32_t p) const {
        const uint32_t ppb = im.g.pagesPerBlk, H = im.parts[0].start, C = this->C();
        Bytes pg = ImagePage(b, p);
        auto B = [&](uint32_t blk) { return idx.count(blk) != 0 ? idx.at(blk) : kNone; };
        auto put32 = [&](uint32_t at, uint32_t v) { hw::store_le32(pg.data() + at, v); };
        const bool uImg = UImage() && M() == 1;
        const uint32_t limit = Limit();
        const uint32_t fsL = M() == 1 ? (C < im.parts.size() ? im.parts[C].start : im.g.devBlocks) : im.fsStartL;
        bool gen = false, fsFlag = false, spare = true;
        auto list = [&](uint32_t f, uint32_t count) {
            for (uint32_t u = f; u < f + 10; ++u) {
                const uint32_t at = 8 + 16 * (u - f);
                if (u == UIdx()) continue;  // V306 keeps the U-image's slot
                put32(at, u < limit && !(M() == 1 && u == 2) ? B(im.parts[u].start) : 0);
                if (u >= C) continue;
                const uint32_t a = im.parts[u].attribute;
                if (a & 1u) std::copy_n("ENFB", 4, pg.data() + at + 4);
                else if (a & 2u) std::copy_n("RESB", 4, pg.data() + at + 4);
                if (a & 8u) put32(8, u < limit && !(M() == 1 && u == 2) ? B(im.parts[u].start) : 0);
            }
            put32(160, count);
        };
        const uint32_t fota = M() == 1 ? 2 : 1;
        const uint32_t exFirst = im.exAddr / Main(), exLast = (im.exAddr + 127) / Main();
        if (b < fsL && b == H && p == 0) {
            uint32_t x = 0;
            if (M() == 1) {
                const Bytes h = ExHeader();
                for (uint32_t w = 0; w < 32; ++w) x ^= Le32(h, 4 * w);
            }
            for (uint32_t g = 0; g < 8; ++g) {
                for (uint32_t u = 1; u <= 6; ++u)
                    hw::store_le16(pg.data() + 64 * g + 50 + 2 * (u - 1),
                                   static_cast<uint16_t>(H + u < im.parts[1].start ? dev.at(H + u) : 0));
                if (M() == 1) put32(64 * g + 24, Le32(pg, 64 * g + 24) ^ x);
            }
            gen = true;
        } else if (b < fsL && M() == 1 && (b == im.exBlock0 || b == im.exBlock1) && p >= exFirst && p <= exLast) {
            const Bytes h = ExHeader(b, p);
            for (uint32_t t = 0; t < 128; ++t)
                if ((im.exAddr + t) / Main() == p) pg[(im.exAddr + t) % Main()] = h[t];
            gen = true;
        } else if (b < fsL && C > fota && b == im.parts[fota].start && M() == 3 && p + 1 == ppb) {
            list(1, C - 1);
            gen = true;
        } else if (b < fsL && C > fota && b == im.parts[fota].start && M() == 1 && p <= 2) {
            gen = true;
            if (p == 0) {
                std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, pg.data());
                spare = false;
            } else if (p == 2) {
                list(2, V306() ? limit - 2 - (UShown() != kNone ? 1 : 0) : C - 2 - (uImg ? 1 : 0));
            } else {
                put32(4, V306() ? limit - 3 - (UShown() != kNone ? 1 : 0) : C - 3 - (uImg ? 1 : 0));
                for (uint32_t k = 0; k < 14; ++k) {
                    const uint32_t at = k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10), u = 3 + k;
                    uint32_t a = 0, z = 0, room = 0;
                    if (u < limit && u != UShown()) {
                        const Part& q = im.parts[u];
                        a = B(q.start);
                        z = B(q.start + q.size - 1);
                        room = q.maxBlocks == 0 ? z : a + q.maxBlocks - 1;
                    }
                    put32(at, a), put32(at + 4, z), put32(at + 8, room);
                }
                std::fill(pg.begin() + 128, pg.begin() + 144, 0xFF);
                if (uImg) {
                    put32(128, B(im.parts[C - 1].start));
                    put32(132, B(im.parts[C - 1].start + im.parts[C - 1].size - 1));
                }
                if (UShown() != kNone) {
                    put32(128, B(im.parts[UShown()].start));
                    put32(132, B(im.parts[UShown()].start + im.parts[UShown()].size - 1));
                }
                if (BLast()) {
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
            for (uint32_t k = 2; k < C; ++k) {
                const Part& q = im.parts[k];
                if (q.start != b || !HasMap(k) || p < MapPage0(k)) continue;
                const uint32_t mp = p - MapPage0(k);
                if (mp * n > q.size) continue;
                for (uint32_t e = mp * n; e < std::min(mp * n + n, q.size); ++e) put32(4 * (e - mp * n), B(q.start + 1 + e));
                gen = true;
                break;
            }
        } else {
            for (const auto& [first, r] : im.Regions()) {
                if (first + r->h0 != b || p * Main() >= r->Size()) continue;
                gen = fsFlag = true;
                auto it = patches.find(b);
                if (it == patches.end()) break;
                for (auto [t, v] : it->second)
                    if (t / Main() == p) hw::store_le16(pg.data() + t % Main(), v);
            }
        }
        if (gen && spare) {
            const mtkecc::SpareCode code(mtkecc::Variant::kB, im.g.mainWords, im.g.spareWords, im.g.WordBytes(), true);
            code.SetSpareAreaValues(pg.data(), pg.data() + Main(), fsFlag, 0);
        }
        return pg;
    }
};

void CheckDevices(const rig::SchemeRig& r, const Fdm5Image& im, const Bad4& bad, uint8_t failed = 0) {
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("DUT" + std::to_string(s));
        if ((failed >> s) & 1u) {
            EXPECT_TRUE(r.Nand(s).ProgrammedBlocks().empty());
            continue;
        }
        Target t{im, r.Nand(s), bad[s], {}, {}, {}};
        t.Decode();
        if (::testing::Test::HasFatalFailure()) return;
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
                    << "image block " << b << " page " << p << " on " << dev << ": first difference at byte " << at << " got " << int(got[at]) << "," << int(got[at+1]) << "," << int(got[at+2]) << "," << int(got[at+3]) << " want " << int(want[at]) << "," << int(want[at+1]) << "," << int(want[at+2]) << "," << int(want[at+3]);
            }
        }
        EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), devs);
    }
}

rig::PlacementCase Case(std::string name, const Fdm5Image& im, Bad4 bad) {
    rig::PlacementCase c;
    c.name = std::move(name);
    c.g = im.g;
    c.scheme = im.scheme;
    c.settings = [im](sim::SimHost& h) { im.Commit(h); };
    c.bad = bad;
    c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad); };
    return c;
}

// The block table 0..count-1 (device block = index) but for its own entries.
std::vector<uint32_t> Identity(uint32_t count) {
    std::vector<uint32_t> t(count);
    for (uint32_t i = 0; i < count; ++i) t[i] = i;
    return t;
}

// Mode 3: two header blocks; partitions 0 (boot, 3 blocks), 1 (list), 2
// (attribute 9), 3 contiguous with 2 (five entries skipped), 4 with a
// block map; one disk of two regions (three and two groups) on device
// blocks 200 and 300, the second with a mapping table of two pages.
Fdm5Image Plain(const rig::Geometry& g) {
    Fdm5Image im{g, 3, {{2, 3, 0, 0}, {5, 2, 2, 0}, {7, 3, 9, 0}, {10, 2, 0, 0}, {12, 4, 1, 0}}, 30, 200, {}, {}};
    Fdm5Region a;
    a.h0 = 2, a.groups = 3, a.data = 10, a.reserve = 9, a.devFirst = 200;
    Fdm5Region b;
    b.h0 = 1, b.groups = 2, b.data = 6, b.reserve = 6, b.devFirst = 300, b.tableSize = g.mainWords * g.WordBytes() + 64;
    im.disks = {{a, b}};
    const uint32_t size = a.Blocks() + b.Blocks();
    im.table = Identity(size);
    im.Build();
    return im;
}

// Mode 1: partitions 0, 1 (the extended header's block, 3 blocks), 2 (the
// FOTA block), 3 after a gap, 4 with a map from page 1 (bits 0 and 5), 5 a
// U-image; two disks (partitions 6 and 7, attribute bit 2 on 6).
Fdm5Image Extended(const rig::Geometry& g, uint32_t exAddr) {
    Fdm5Image im{g, 1,
                 {{1, 2, 0, 0}, {3, 3, 0, 0}, {6, 2, 2, 0}, {9, 2, 0, 0}, {11, 4, 33, 0}, {15, 2, 16, 0},
                  {40, 14, 4, 0}, {60, 9, 0, 0}},
                 kNone, 0, Identity(64), {}};
    Fdm5Region a;
    a.h0 = 1, a.groups = 2, a.data = 6, a.reserve = 6, a.devFirst = 400;
    Fdm5Region b;
    b.h0 = 1, b.groups = 1, b.data = 4, b.reserve = 4, b.devFirst = 420;
    Fdm5Region c;
    c.h0 = 2, c.groups = 3, c.data = 6, c.reserve = 6, c.devFirst = 440, c.tableSize = 2 * g.mainWords * g.WordBytes();
    im.disks = {{a, b}, {c}};
    im.exBlock0 = 3, im.exBlock1 = 4, im.exAddr = exAddr;
    im.Build();
    return im;
}

class MtkQpnFdm5 : public rig::BbmFixture {};

// Four sockets: none; bad data blocks of one group and a bad first reserve
// entry; a bad top list entry and a bad block-table entry in partition 3;
// bad code blocks in partition 0 and a bad data block in every region.
TEST_F(MtkQpnFdm5, FourSocketsInModesThreeAndOneOnBothBusWidths) {
    std::vector<rig::PlacementCase> cases;
    for (const rig::Geometry& g : {rig::BuildGeometry(), rig::Large8()}) {
        const std::string geo = g.width == 16 ? "Word1024x16" : "Large8";
        {
            const Bad4 bad = {{{}, {201, 204, 210}, {218, 311, 17}, {1, 203, 302}}};
            cases.push_back(Case(geo + "Mode3", Plain(g), bad));
        }
        {
            const Bad4 bad = {{{}, {401, 403, 406, 421}, {411, 7, 19}, {2, 441, 425, 402}}};
            cases.push_back(Case(geo + "Mode1", Extended(g, 0x7C0), bad));
        }
    }
    RunPlacements(cases);
}

// The placement's edge cases: two records for a data block whose first
// reserve entry is bad; the map block below a bad top entry; a bad table
// entry shifting a partition; partition 3 with a gap; an extended header
// crossing a page end and one inside a page; mode 1 never fails a socket
// through the data-block-0 check.
TEST_F(MtkQpnFdm5, EdgeCases) {
    const rig::Geometry g = rig::Large8();
    std::vector<rig::PlacementCase> cases;
    {
        // Data block 1 (group 1) bad, GroupNum 3, reserve from entry 10:
        // entry 10 (group 1) bad, entry 12 (group 1) good.
        Fdm5Image im = Plain(g);
        Fdm5Region& a = im.disks[0][0];
        a.groupOf = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 1, 0, 2, 0, 1, 2, 0};
        im.pages.clear();
        im.Build();
        const Bad4 bad = {{{}, {201, 210}, {}, {}}};
        rig::PlacementCase c = Case("TwoRecordsForOneDataBlock", im, bad);
        // Image block 30 + 2 + 1 + 1: the region's data block 1.
        c.map = {{34, {201, 212, 201, 201}}};
        cases.push_back(c);
    }
    {
        // The top entry bad, the one below it of group 0: the map block there.
        Fdm5Image im = Plain(g);
        const Bad4 bad = {{{}, {218}, {}, {}}};
        rig::PlacementCase c = Case("MapBlockBelowABadTopEntry", im, bad);
        c.map = {{32, {218, 215, 218, 218}}};  // entry 18 is group 0; under it, 15 is
        cases.push_back(c);
    }
    {
        // A bad table entry inside partition 2; partition 3 contiguous with
        // partition 2 starts five entries further, partition 4 follows.
        Fdm5Image im = Plain(g);
        const Bad4 bad = {{{}, {6}, {}, {}}};
        rig::PlacementCase c = Case("BadTableEntryAndContiguousPartition3", im, bad);
        c.map = {{7, {5, 5, 5, 5}}, {9, {7, 8, 7, 7}}, {10, {13, 14, 13, 13}}};
        cases.push_back(c);
    }
    {
        // Partition 3 after a gap: no entries skipped.
        Fdm5Image im = Plain(g);
        im.parts[3] = {11, 1, 0, 0};
        im.pages.clear();
        im.Build();
        rig::PlacementCase c = Case("Partition3AfterAGap", im, {});
        c.map = {{11, {8, 8, 8, 8}}};
        cases.push_back(c);
    }
    {
        // Mode 1 without a partition of attribute bit 2: every partition is
        // a code partition, there is no file system.
        Fdm5Image im = Extended(g, 0x7C0);
        im.parts[5].attribute = 0;
        im.parts[6].attribute = 1;
        im.disks.clear();
        im.pages.clear();
        im.Build();
        cases.push_back(Case("ModeOneWithoutFileSystem", im, {{{}, {4}, {}, {2, 44}}}));
    }
    {
        // 257 regions: the records of region 256 patch its own table, not
        // region 0's (the record's byte holds the low 8 bits only).
        rig::Geometry small = g;
        small.pagesPerBlk = 4;
        Fdm5Image im{small, 3, {{2, 3, 0, 0}, {5, 2, 2, 0}, {7, 3, 0, 0}}, 30, 20, {}, {}};
        std::vector<Fdm5Region> regions(257);
        for (uint32_t r = 0; r < regions.size(); ++r) {
            // Regions 0 and 256 with a spare reserve entry for a replacement.
            const bool spare = r == 0 || r == 256;
            regions[r].h0 = 1, regions[r].groups = 1, regions[r].data = 1, regions[r].reserve = spare ? 3 : 2;
            regions[r].devFirst = 20 + 3 * r + (r > 0 ? 1 : 0);
        }
        im.disks = {regions};
        im.table = Identity(3 * 257);
        im.Build();
        cases.push_back(Case("MoreThan256Regions", im, {{{}, {20 + 3 * 256 + 1}, {20}, {}}}));
    }
    cases.push_back(Case("ExHeaderCrossingAPageEnd", Extended(g, 0x7C0), {{{}, {4}, {}, {}}}));
    cases.push_back(Case("ExHeaderInsideAPage", Extended(g, 0x100), {{{}, {4}, {}, {}}}));
    RunPlacements(cases);
}

TEST_F(MtkQpnFdm5, Faults) {
    const rig::Geometry g = rig::Large8();
    std::vector<rig::PlacementCase> cases;
    auto error = [&](std::string name, const Fdm5Image& im, std::string text) {
        rig::PlacementCase c = Case(std::move(name), im, {});
        c.check = nullptr;
        c.error = 553;
        c.errorText = std::move(text);
        return c;
    };
    auto region = [&](std::string name, void (*edit)(Fdm5Region&), std::string text) {
        Fdm5Image im = Plain(g);
        edit(im.disks[0][0]);
        im.pages.clear();
        im.Build();
        cases.push_back(error(std::move(name), im, std::move(text)));
    };
    region("GroupNumZero", [](Fdm5Region& r) { r.groups = 0; r.groupOf.assign(r.Entries(), 0); }, "Region 0: GroupNum is invalid.");
    region("GroupNumNine", [](Fdm5Region& r) { r.groups = 9; }, "Region 0: GroupNum is invalid.");
    region("ReserveInsideTheData", [](Fdm5Region& r) { r.rvdStart = r.data - 1; }, "Region 0: RvdBlkStartAddr is invalid.");
    region("TableTooSmall", [](Fdm5Region& r) { r.tableSize = 16 + 2 * r.data - 2; }, "Region 0: mapping_table_size is invalid.");
    region("ListTooLong", [](Fdm5Region& r) { r.reserve = 500; }, "Region 0: PhysicalBlkNum is invalid.");
    region("EntryPastTheDevice", [](Fdm5Region& r) { r.devFirst = 1020; }, "Region 0: block list entry is invalid.");
    region("RegionPastItsDisk", [](Fdm5Region& r) { r.data = 40; r.reserve = 2; }, "Region 0: the region size is invalid.");
    {
        // Modes 2 and 3: the disk is as long as the block table counts.
        Fdm5Image im = Plain(g);
        im.fsStartL = 1010;
        cases.push_back(error("DiskPastTheImage", im, "File system disk exceeds the image."));
    }
    {
        Fdm5Image im = Plain(g);
        im.table[4] = 5000;
        im.Build();
        cases.push_back(error("TableEntryPastTheDevice", im, "Block table entry exceeds device size."));
    }
    {
        Fdm5Image im = Extended(g, 64 * 2048 - 127);
        cases.push_back(error("ExHeaderPastTheBlock", im, "Ex-Header Addr exceeds the block."));
    }
    {
        Fdm5Image im = Extended(g, 0);
        im.parts[3].attribute = 16;
        cases.push_back(error("UImageNotLast", im, "U-Image is not the last code image"));
    }
    {
        // A region's reserve runs out on socket 2; the others keep theirs.
        Fdm5Image im = Plain(g);
        const Bad4 bad = {{{}, {}, {300, 302, 304, 306, 308, 310}, {}}};
        rig::PlacementCase c = Case("ReserveRunsOut", im, bad);
        c.failing = 0x4;
        c.texts = {"Found too many bad blocks in region 1 on DUT2 \n"};
        c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x4); };
        cases.push_back(c);
    }
    {
        // No good group-0 entry above the reserve pointer for the map block.
        Fdm5Image im = Plain(g);
        Fdm5Region& b = im.disks[0][1];
        b.groupOf = {0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1};
        im.pages.clear();
        im.Build();
        const Bad4 none = {};
        rig::PlacementCase c = Case("NoMapBlock", im, none);
        c.failing = 0xF;
        c.texts = {"Found too many bad blocks on DUT4, Can not allocate FS remap block \n"};
        c.check = nullptr;
        c.error = 553;
        c.errorText = "unexpected number or position of bad blocks see eventlog";
        cases.push_back(c);
    }
    {
        // Mode 1: one failed socket (its block table runs out in partition
        // 5) leaves its neighbours' extended headers correct.
        Fdm5Image im = Extended(g, 0x7C0);
        im.table.resize(15);
        im.pages.clear();
        im.Build();
        const Bad4 bad = {{{}, {}, {}, {2}}};
        rig::PlacementCase c = Case("FailedSocketAmongHealthyOnes", im, bad);
        c.failing = 0x8;
        c.texts = {"Block table ends in partition 5 on DUT1 \n"};
        c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x8); };
        cases.push_back(c);
    }
    {
        // A partition that needed more entries than its room: the next one
        // would share them.
        Fdm5Image im = Plain(g);
        im.parts[2].maxBlocks = 3;
        im.pages.clear();
        im.Build();
        const Bad4 bad = {{{}, {6}, {}, {}}};
        rig::PlacementCase c = Case("PartitionOverItsRoom", im, bad);
        c.failing = 0x2;
        c.texts = {"Not enough blocks in partition 2 on DUT3 \n"};
        c.check = [im, bad](const rig::SchemeRig& r) { CheckDevices(r, im, bad, 0x2); };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

// ---- V306 (0xB9) ------------------------------------------------------------------

// Mode 3 with partition 2 rotated (attribute bits 0, 3 and 6).
Fdm5Image PlainV306(const rig::Geometry& g) {
    Fdm5Image im = Plain(g);
    im.scheme = 0xB9;
    im.parts[2].attribute = 9 | 64;
    im.pages.clear();
    im.Build();
    return im;
}

// Mode 1 with partition 3 rotated, a U-image (5) before the B-image (6),
// the file system's disks behind; mapAttr is partition 4's attribute.
Fdm5Image ExtendedV306(const rig::Geometry& g, uint32_t exAddr, uint32_t mapAttr = 33) {
    Fdm5Image im = Extended(g, exAddr);
    im.scheme = 0xB9;
    im.parts = {{1, 2, 0, 0},        {3, 3, 0, 0},  {6, 2, 2, 0},  {9, 2, 64, 0}, {11, 4, mapAttr, 0},
                {15, 2, 16, 0},      {17, 3, 128, 0}, {40, 14, 4, 0}, {60, 9, 0, 0}};
    im.pages.clear();
    im.Build();
    return im;
}

// Four sockets as for 0xB2; the devices read back by the target's V306
// rules: the rotated partitions, the U- and B-images' fields and list slot,
// each block map, the extended header of each block from its own page.
TEST_F(MtkQpnFdm5, V306FourSocketsWithUpdateImagesAndRotation) {
    std::vector<rig::PlacementCase> cases;
    for (const rig::Geometry& g : {rig::BuildGeometry(), rig::Large8()}) {
        const std::string geo = g.width == 16 ? "Word1024x16" : "Large8";
        cases.push_back(Case(geo + "Mode3Rotated", PlainV306(g), {{{}, {201, 204, 210}, {218, 311, 8}, {1, 203, 302}}}));
        cases.push_back(Case(geo + "Mode1UpdateImages", ExtendedV306(g, 0x7C0),
                             {{{}, {401, 403, 406, 421}, {411, 10, 19}, {2, 441, 425, 402}}}));
        // Bit 6 alone from partition 4 on: a block map on page 0, rotated.
        cases.push_back(Case(geo + "Mode1RotatedMap", ExtendedV306(g, 0x100, 64), {{{}, {12}, {13, 401}, {4}}}));
    }
    RunPlacements(cases);
}

TEST_F(MtkQpnFdm5, V306EdgeCasesAndFaults) {
    const rig::Geometry g = rig::Large8();
    std::vector<rig::PlacementCase> cases;
    auto edited = [&](std::string name, void (*edit)(Fdm5Image&), std::string error) {
        Fdm5Image im = ExtendedV306(g, 0x7C0);
        edit(im);
        im.pages.clear();
        im.Build();
        rig::PlacementCase c = Case(std::move(name), im, {{{}, {4}, {}, {12}}});
        if (!error.empty()) {
            c.check = nullptr;
            c.error = 553;
            c.errorText = std::move(error);
        }
        cases.push_back(c);
    };
    // Without the U-image mark: no U fields, the B-image's stay.
    edited("WithoutUImage", [](Fdm5Image& im) { im.parts[5].attribute = 0; }, "");
    // The last code partition marked as a U-image without a B-image is ordinary.
    edited("LastMarkedUWithoutB", [](Fdm5Image& im) { im.parts[5].attribute = 0, im.parts[6].attribute = 16; }, "");
    // A U-image at index 0 changes no page.
    edited("UImageAtIndexZero", [](Fdm5Image& im) { im.parts[0].attribute = 16, im.parts[5].attribute = 0; }, "");
    edited("BImageNotLast", [](Fdm5Image& im) { im.parts[4].attribute = 128; }, "B-Image is not the last code image");
    // Mode 3, the block table's entry e on device block 500 + e from entry
    // 3 on: a 10-block partition marked 64 placed from entry 44 (device
    // block 545 bad on DUT1), with and without a room of 12 and the mark.
    auto rotated = [&](std::string name, uint32_t attr, uint32_t room,
                       std::map<uint32_t, std::array<uint32_t, 4>> map) {
        Fdm5Image im{g, 3, {{2, 3, 0, 0}, {5, 41, 2, 0}, {46, 10, attr, room}, {60, 2, 0, 0}}, kNone, 0, {}, {}};
        im.scheme = 0xB9;
        for (uint32_t e = 0; e < 80; ++e) im.table.push_back(e < 3 ? e : 500 + e);
        im.Build();
        rig::PlacementCase c = Case(std::move(name), im, {{{}, {545}, {}, {}}});
        c.map = std::move(map);
        cases.push_back(c);
    };
    rotated("RotatedFromEntry44", 64, 0,
            {{46, {545, 546, 545, 545}}, {54, {553, 554, 553, 553}}, {55, {544, 544, 544, 544}}, {60, {554, 555, 554, 554}}});
    rotated("RotatedWithRoom", 64, 12, {{46, {545, 546, 545, 545}}, {55, {544, 544, 544, 544}}, {60, {557, 558, 557, 557}}});
    rotated("NotRotatedWithRoom", 0, 12, {{46, {544, 544, 544, 544}}, {55, {553, 554, 553, 553}}, {60, {556, 556, 556, 556}}});
    edited("UImageWithoutBImage", [](Fdm5Image& im) { im.parts[6].attribute = 0; }, "U-Image is not the last code image");
    RunPlacements(cases);
}

// V306 writes no debug console line, not even for its construction.
TEST_F(MtkQpnFdm5, V306IsSilent) {
    const std::string before = Console();
    RunPlacements({Case("Mode1", ExtendedV306(rig::Large8(), 0x7C0), {{{}, {4}, {}, {}}})});
    const std::string added = Console().substr(before.size());
    EXPECT_EQ(added.find("BBMgr_MTK_QPN:"), std::string::npos) << added;
    EXPECT_EQ(added.find("remap_idx"), std::string::npos) << added;
    EXPECT_EQ(added.find("m_Feature"), std::string::npos) << added;
}

}  // namespace
