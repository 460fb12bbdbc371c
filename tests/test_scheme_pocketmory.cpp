// The PocketMory scheme (0x6F) and its spare parity.
//
// The codec against the bit-serial reference (g derived from the field);
// the spare layout byte by byte; the scheme through the rig on four sockets
// with different bad blocks, each socket's device read back by a target-side
// reader written from the on-flash formats (the status page, the context
// page and its record, the TOC, the packed pairs of area 3, the bad map of
// areas 4 and 7); the settings' refusals and the sockets it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_SAM_PocketMory.h"
#include "BchReference.h"
#include "PocketMoryEcc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rig::PocketMoryArea;
using Areas = std::array<PocketMoryArea, 7>;

const testref::BchReference& Ref() {
    static const testref::BchReference ref(13, 0x201B, 4, true);
    return ref;
}

// The reference's 53 parity bits, most significant first, in 7 bytes.
Bytes RefParity(const uint8_t* data, size_t n) {
    const std::vector<bool> p = Ref().Parity(Bytes(data, data + n));
    Bytes out(7, 0);
    for (size_t q = 0; q < p.size(); ++q)
        if (p[q]) out[q / 8] = static_cast<uint8_t>(out[q / 8] | (0x80u >> (q % 8)));
    return out;
}

Bytes Parity(const Bytes& data) {
    Bytes p(7, 0xA5);
    pocketmory::EncReg(data.data(), static_cast<uint32_t>(data.size()), p.data());
    return p;
}

// ---------------------------------------------------------------------------
// The codec.

TEST(PocketMoryEcc, GeneratorFromTheFieldAndKnownVectors) {
    ASSERT_EQ(Ref().R(), 53u);
    for (uint32_t i = 0; i <= 53; ++i) EXPECT_EQ(Ref().g[i], ((0x3CF650C4FC8BFDull >> i) & 1) != 0) << i;
    EXPECT_EQ(Parity(Bytes(512, 0)), Bytes(7, 0));
    EXPECT_EQ(Parity(Bytes(512, 0xFF)), (Bytes{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
    EXPECT_EQ(Parity({0x01}), (Bytes{0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}));
    EXPECT_EQ(Parity({0x80}), (Bytes{0xBE, 0x6B, 0x39, 0xC3, 0xA7, 0x6E, 0xD8}));
    // The byte step is f(x) x^53 mod g: the parity of the single byte f.
    for (uint32_t f = 0; f < 256; ++f) {
        uint8_t p[7];
        BBMgr_SAMSUNG_Pocketmory::enc_mult(static_cast<uint8_t>(f), &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6]);
        const uint8_t byte = static_cast<uint8_t>(f);
        EXPECT_EQ(Bytes(p, p + 7), RefParity(&byte, 1)) << f;
    }
}

// Random messages of several lengths: the reference's parity, the last
// three bits 0, and the codeword has the roots 1, a, a^3, a^5, a^7.
TEST(PocketMoryEcc, AgreesWithTheReferenceAndCodewordsHaveTheRoots) {
    std::mt19937 rng(611);
    for (uint32_t len : {1u, 7u, 44u, 512u, 513u}) {
        for (int round = 0; round < 3; ++round) {
            Bytes msg(len);
            for (auto& b : msg) b = static_cast<uint8_t>(rng());
            const Bytes p = Parity(msg);
            ASSERT_EQ(p, RefParity(msg.data(), msg.size())) << len;
            EXPECT_EQ(p[6] & 0x07, 0);
            std::vector<bool> word = testref::BchReference::Stream(msg.data(), len * 8, true);
            for (uint32_t q = 0; q < 53; ++q) word.push_back(((p[q / 8] >> (7 - q % 8)) & 1u) != 0);
            for (uint32_t i : {0u, 1u, 3u, 5u, 7u}) {
                uint32_t s = 0;
                for (bool bit : word) s = Ref().Mul(s, Ref().exp[i]) ^ (bit ? 1u : 0u);
                EXPECT_EQ(s, 0u) << "root a^" << i << ", " << len << " bytes";
            }
        }
    }
}

// The spare area of a generated page, for both main sizes and both kinds,
// as the target checks it.
void ExpectSpareLayout(const uint8_t* main, uint32_t mainBytes, const uint8_t* spare, uint8_t kind) {
    const bool large = mainBytes == 4096;
    const uint32_t sectors = large ? 8 : 4, first = large ? 24 : 16, work = large ? 88 : 48;
    EXPECT_EQ(Bytes(spare, spare + 4), (Bytes{0xFF, 0x00, 0xFF, 0xFF}));
    for (uint32_t i = 4; i < first; ++i) EXPECT_EQ(spare[i], i == 8 ? (kind == 0 ? 0xFF : 0x00) : 0xFF) << i;
    for (uint32_t k = 0; k < sectors; ++k) {
        EXPECT_EQ(Bytes(spare + first + 8 * k, spare + first + 8 * k + 7), RefParity(main + 512 * k, 512)) << k;
        EXPECT_EQ(spare[first + 8 * k + 7], 0) << k;
    }
    Bytes w(spare + 4, spare + work);
    w.resize(512, 0xFF);
    EXPECT_EQ(Bytes(spare + work, spare + work + 7), RefParity(w.data(), w.size()));
    EXPECT_EQ(spare[work + 7], 0);
    EXPECT_EQ(Bytes(spare + work + 8, spare + work + 16), Bytes(spare + work, spare + work + 8));
}

TEST(PocketMoryEcc, SpareLayoutOfBothPageSizes) {
    std::mt19937 rng(7);
    for (uint32_t mainBytes : {2048u, 4096u}) {
        SCOPED_TRACE(mainBytes);
        Bytes page(mainBytes + 224, 0xFF);
        for (uint32_t i = 0; i < mainBytes; ++i) page[i] = static_cast<uint8_t>(rng());
        Bytes kinds[2];
        for (uint8_t kind : {0, 1}) {
            Bytes p = page;
            pocketmory::MakeSpareData(p.data(), mainBytes, p.data() + mainBytes, 224, kind);
            ExpectSpareLayout(p.data(), mainBytes, p.data() + mainBytes, kind);
            const uint32_t used = mainBytes == 2048 ? 64 : 104;
            EXPECT_EQ(pocketmory::SpareBytesUsed(mainBytes), used);
            EXPECT_TRUE(std::all_of(p.begin() + mainBytes + used, p.end(), [](uint8_t b) { return b == 0xFF; }));
            kinds[kind] = Bytes(p.begin() + mainBytes, p.end());
        }
        // Only the kind byte and the work block's parity (and its copy) differ.
        const uint32_t work = mainBytes == 2048 ? 48 : 88;
        for (uint32_t i = 0; i < 224; ++i) {
            const bool differs = i == 8 || (i >= work && i < work + 7) || (i >= work + 8 && i < work + 15);
            if (!differs) {
                EXPECT_EQ(kinds[0][i], kinds[1][i]) << i;
            }
        }
        EXPECT_NE(kinds[0][8], kinds[1][8]);
    }
    // Any other main size, or a spare area too small for the layout: the
    // first four bytes only.
    for (auto [mainBytes, spareBytes] : {std::pair{512u, 16u}, {1024u, 64u}, {2048u, 63u}, {4096u, 64u}}) {
        Bytes p(mainBytes + spareBytes, 0x5A);
        pocketmory::MakeSpareData(p.data(), mainBytes, p.data() + mainBytes, spareBytes, 1);
        Bytes want(p.size(), 0x5A);
        want[mainBytes] = 0xFF, want[mainBytes + 1] = 0x00, want[mainBytes + 2] = 0xFF, want[mainBytes + 3] = 0xFF;
        EXPECT_EQ(p, want) << mainBytes << "+" << spareBytes;
    }
}

// ---------------------------------------------------------------------------
// The scheme on the rig.

// One bank of this build's device (4096 blocks, Q = 2048): area 4 reaches
// block 1000, area 7 blocks 2047 and 3000.
Areas BigLayout(uint32_t o1 = 0) {
    return {{{0, 1, 2, o1},
             {4, 11, 1, 0},
             {12, 23, 8, 0},
             {24, 1099, 1050, 0},
             {1100, 1107, 1, 0},
             {1108, 1207, 100, 0},
             {1210, 4095, 2800, 0}}};
}

// Banks of 1024 blocks on a 2048-block device.
Areas BankLayout(uint32_t o1, uint32_t end7 = 1023, uint32_t len7 = 700) {
    return {{{0, 1, 2, o1},
             {4, 11, 1, 0},
             {12, 23, 8, 0},
             {24, 127, 100, 0},
             {128, 135, 1, 0},
             {136, 235, 100, 0},
             {240, end7, len7, 0}}};
}

struct Layout {
    uint32_t S[7], E[7], L[7], o1;
    explicit Layout(const Areas& a) : o1(a[0][3]) {
        for (int k = 0; k < 7; ++k) S[k] = a[k][0], E[k] = a[k][1], L[k] = a[k][2];
    }
    uint32_t Banks() const { return ((o1 & 0x0F000000u) != 0 ? 2u : 1u) * ((o1 & 0xF0000000u) != 0 ? 2u : 1u); }
    uint32_t F() const { return (o1 & 0x000F0000u) != 0 ? 2 : 1; }
    uint32_t Q(uint32_t dev) const { return dev / ((o1 & 0xF0000000u) != 0 ? 2 : 1) / 2; }
};

// The image: the pattern in the blocks that hold data, everything else
// erased; in the first area-4 block page 3 is erased and page 4 erased but
// for one byte.
Bytes ImagePage(const rig::Geometry& g, const std::set<uint32_t>& data, uint32_t blk, uint32_t page,
                uint32_t blankPageBlock) {
    if (data.count(blk) == 0) return {};
    if (blk == blankPageBlock && page == 3) return {};
    if (blk == blankPageBlock && page == 4) {
        Bytes v(g.PageBytes(), 0xFF);
        v[100] = 0x00;
        return v;
    }
    return rig::SchemeRig::PatternPage(g, blk, page);
}

std::function<void(sim::SimHost&)> Settings(const rig::Geometry& g, const Areas& areas, const std::set<uint32_t>& data) {
    return [g, areas, data](sim::SimHost& h) {
        rig::WritePocketMory(h, areas);
        for (uint32_t b : data)
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                const Bytes v = ImagePage(g, data, b, p, areas[3][0]);
                if (!v.empty()) h.Image().SetPage(b, p, v);
            }
    };
}

// What the target reads of one socket's device, from the formats alone:
// per bank the context block (through the status page where the device has
// one, else the first candidate with a context page), its record, and the
// device block of every logical block of areas 1 to 5 and 7.
struct TargetRead {
    std::map<uint32_t, uint32_t> map;           // logical -> device block
    std::map<uint32_t, uint32_t> contextBlock;  // bank -> device block
    std::map<uint32_t, Bytes> record;           // bank -> the 2012 bytes
};

bool ContextPageValid(const rig::Geometry& g, const uint8_t* page) {
    const uint32_t main = g.mainWords * g.WordBytes();
    if (page == nullptr || page[main + 8] != 0x00) return false;
    Bytes want(page, page + g.PageBytes());
    pocketmory::MakeSpareData(want.data(), main, want.data() + main, g.spareWords * g.WordBytes(), 1);
    return std::equal(want.begin(), want.end(), page);
}

TargetRead ReadTarget(const rig::Geometry& g, const Layout& l, const rig::SimNand& nand) {
    TargetRead t;
    const std::set<uint32_t>& bad = nand.FactoryBad();  // the target sees the factory marks
    const uint32_t n = l.Banks(), q = l.Q(g.devBlocks), main = g.mainWords * g.WordBytes();
    const uint32_t* S = l.S;
    const uint32_t* L = l.L;
    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t A = b * (l.E[6] + 1), B = b * (g.devBlocks / n);
        // The context block.
        uint32_t ctx = 0xFFFFFFFFu;
        if (g.pagesPerBlk > 126) {
            const uint8_t* st = nand.Page(B, 126);
            EXPECT_NE(st, nullptr);
            if (st == nullptr) continue;
            Bytes want(g.PageBytes(), 0xFF);
            std::copy(st, st + 4, want.begin());
            ExpectSpareLayout(want.data(), main, st + main, 0);
            pocketmory::MakeSpareData(want.data(), main, want.data() + main, g.spareWords * g.WordBytes(), 0);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), st)) << "status page of bank " << b;
            for (uint32_t j = 0; j < 4 && ctx == 0xFFFFFFFFu; ++j)
                if (st[j] == 0) ctx = B + S[4] + j;
        } else {
            for (uint32_t j = 0; j < 4 && ctx == 0xFFFFFFFFu; ++j)
                if (bad.count(B + S[4] + j) == 0 && ContextPageValid(g, nand.Page(B + S[4] + j, 0))) ctx = B + S[4] + j;
        }
        EXPECT_NE(ctx, 0xFFFFFFFFu) << "no context block in bank " << b;
        if (ctx == 0xFFFFFFFFu) continue;
        const uint8_t* cp = nand.Page(ctx, 0);
        EXPECT_TRUE(ContextPageValid(g, cp)) << "context page of bank " << b;
        ExpectSpareLayout(cp, main, cp + main, 1);
        EXPECT_TRUE(std::all_of(cp + vflcxt::kBytes, cp + main, [](uint8_t x) { return x == 0; }));
        t.contextBlock[b] = ctx;
        t.record[b] = Bytes(cp, cp + vflcxt::kBytes);
        const uint8_t* map = cp + vflcxt::kBadMap;

        for (uint32_t y = S[0]; y < S[0] + L[0]; ++y) t.map[A + y] = B + y;
        uint32_t toc = S[1];
        while (toc < l.E[1] && bad.count(B + toc) != 0) ++toc;
        t.map[A + S[1]] = B + toc;
        if (b == 0) {
            uint32_t d = S[2];
            for (uint32_t x = S[2]; d < S[2] + L[2]; x += 2)
                if (bad.count(x) == 0 && bad.count(x + 1) == 0) t.map[d++] = x, t.map[d++] = x + 1;
        }
        for (int k : {3, 6})
            for (uint32_t y = S[k]; y < S[k] + L[k]; ++y) {
                uint32_t p = B + y;
                if (bad.count(p) != 0) {
                    uint32_t i = 0;
                    while (i < vflcxt::kBadMapEntries && hw::load_le16(map + 2 * i) != p % q) ++i;
                    EXPECT_LT(i, vflcxt::kBadMapEntries) << "bad block " << p << " not in the bad map";
                    p = S[5] + B + i;
                }
                t.map[A + y] = p;
            }
        t.map[A + S[4]] = ctx;
    }
    return t;
}

// The record as the formats define it, from the socket's bad blocks.
void ExpectRecord(const Bytes& c, uint32_t bank, uint32_t base, uint32_t devBlocks, const Layout& l,
                  const std::set<uint32_t>& bad, uint32_t ctxBlock) {
    using namespace vflcxt;
    const uint32_t* S = l.S;
    auto isBad = [&](uint32_t x) { return bad.count(x + base) != 0; };
    EXPECT_EQ(hw::load_le32(&c[kBank]), bank);
    for (uint32_t i = 0; i < kListEntries; ++i)
        EXPECT_EQ(hw::load_le16(&c[kList + 2 * i]), i < 10 ? S[6] / l.F() + i : 0xFFFF) << i;
    EXPECT_EQ(hw::load_le16(&c[kZero134]), 0);
    EXPECT_EQ(hw::load_le32(&c[kOnes136]), 0xFFFFFFFFu);
    EXPECT_EQ(hw::load_le32(&c[kChoice]), (ctxBlock - base - S[4] + 3) % 4);
    EXPECT_EQ(hw::load_le16(&c[kZero146]), 0);
    EXPECT_EQ(hw::load_le16(&c[kZero148]), 0);
    std::vector<uint16_t> badMap(kBadMapEntries, 0);
    Bytes bitmap(kBitmapBytes, 0xFF), status(4, 0xFF);
    uint32_t count = 0, r = 0;
    for (uint32_t x = S[5]; x < S[6]; ++x)
        if (isBad(x)) badMap[x - S[5]] = 0xFFFF, ++count;
    for (uint32_t x = 0; x < devBlocks; ++x) {
        if (!((x >= S[3] && x < S[4]) || x >= S[6]) || !isBad(x)) continue;
        badMap[r++] = static_cast<uint16_t>(x);
        bitmap[x >> 6] = static_cast<uint8_t>(bitmap[x >> 6] & ~(1u << (7 - ((x >> 3) & 7))));
        ++count;
    }
    for (uint32_t x = S[4]; x < S[5]; x += l.F()) {
        status[(x - S[4]) >> 1] = isBad(x) ? 1 : 0;
        count += isBad(x) ? 1 : 0;
    }
    EXPECT_EQ(hw::load_le16(&c[kBadCount]), count);
    EXPECT_EQ(hw::load_le16(&c[kBadCountF]), l.F() == 2 ? (count + 1) / 2 : count);
    for (uint32_t i = 0; i < kBadMapEntries; ++i) EXPECT_EQ(hw::load_le16(&c[kBadMap + 2 * i]), badMap[i]) << i;
    EXPECT_EQ(Bytes(&c[kBitmap], &c[kBitmap] + kBitmapBytes), bitmap);
    EXPECT_EQ(Bytes(&c[kStatus], &c[kStatus] + 4), status);
}

// Every socket that is still up: the target's reading gives back every
// selected image block of areas 1 to 5 and 7 page by page (the context
// page and the status page in place of their image pages), erased image
// pages were not programmed, and nothing else was written.
void CheckSockets(const rig::SchemeRig& r, const rig::Geometry& g, const Areas& areas, const std::set<uint32_t>& data,
                  sim::SimHost& host) {
    const Layout l(areas);
    for (int d = 0; d < 4; ++d) {
        if ((r.ActiveMask() & (1u << d)) == 0) continue;
        SCOPED_TRACE("DUT" + std::to_string(d));
        const rig::SimNand& nand = r.Nand(d);
        const TargetRead t = ReadTarget(g, l, nand);
        std::set<uint32_t> expectWritten;
        for (uint32_t b = 0; b < l.Banks(); ++b) {
            if (t.record.count(b) == 0) continue;
            ExpectRecord(t.record.at(b), b, b * (g.devBlocks / l.Banks()), g.devBlocks, l, nand.FactoryBad(),
                         t.contextBlock.at(b));
            expectWritten.insert(t.contextBlock.at(b));
            if (g.pagesPerBlk > 126) expectWritten.insert(b * (g.devBlocks / l.Banks()));
        }
        for (const auto& [logical, dev] : t.map) {
            if (data.count(logical) == 0 || !host.SocketStateGet(1, logical)) continue;
            expectWritten.insert(dev);
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                bool generated = false;
                for (uint32_t b = 0; b < l.Banks(); ++b) {
                    const uint32_t A = b * (l.E[6] + 1);
                    generated = generated || (logical == A + l.S[4] && p == 0) || (logical == A && p == 126);
                }
                if (generated) continue;
                const Bytes want = ImagePage(g, data, logical, p, areas[3][0]);
                const uint8_t* got = nand.Page(dev, p);
                if (want.empty()) {
                    EXPECT_EQ(nand.Programs(dev, p), 0u) << "erased image page " << logical << "/" << p << " programmed";
                } else {
                    ASSERT_NE(got, nullptr);
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), got))
                        << "image block " << logical << " page " << p << " on device block " << dev;
                }
            }
        }
        EXPECT_EQ(nand.ProgrammedBlocks(), expectWritten);
    }
}

using rig::PlacementCase;
using Bad4 = std::array<std::set<uint32_t>, 4>;
constexpr uint32_t kX = rig::SchemeRig::kNoBlock;

class PocketMoryRig : public rig::BbmFixture {
protected:
    PlacementCase Case(std::string name, const rig::Geometry& g, const Areas& areas, const std::set<uint32_t>& data,
                       Bad4 bad) {
        PlacementCase c;
        c.name = std::move(name);
        c.g = g;
        c.scheme = 0x6F;
        c.settings = Settings(g, areas, data);
        c.bad = std::move(bad);
        c.check = [this, g, areas, data](const rig::SchemeRig& r) { CheckSockets(r, g, areas, data, host); };
        return c;
    }
};

// The image blocks of the big layout that hold data: areas 1 and 2, the
// area-3 pairs, a few area-4 and area-7 blocks, the context block's.
const std::set<uint32_t> kBigData = {0, 1, 4, 12, 13, 14, 15, 16, 17, 18, 19, 24, 25, 30, 1000, 1100, 1210, 1211, 2047};

// Bad blocks in every area on each socket, one bank of this build's device:
// two adjacent bad TOC candidates, a bad pair in area 3, replacements
// through the bad map (the second bad block of areas 4 and 7 on S6 + 1),
// bad context candidates and bad reserved blocks.
TEST_F(PocketMoryRig, OneBankOfTheBuildDevice) {
    const rig::Geometry g = rig::BuildGeometry();
    PlacementCase c = Case("OneBank", g, BigLayout(), kBigData,
                           {{{4, 5, 30, 1000, 1103, 1150}, {14, 1109, 2047}, {1105, 1107, 1150, 3, 952}, {}}});
    c.map = {{4, {6, 4, 4, 4}},          {14, {14, 16, 14, 14}},          {30, {1108, 30, 30, 30}},
             {1000, {1109, 1000, 1000, 1000}}, {2047, {2047, 1108, 2047, 2047}}, {1100, {1100, 1100, 1100, 1100}},
             {3, {kX, kX, kX, kX}}};
    RunPlacements({c});
}

// The key lookups (Q = 2048): a bad area-7 block 3000 is looked up as 952;
// it shares 952's replacement when 952 is listed, and fails its socket when
// nothing in the bad map is 952.
TEST_F(PocketMoryRig, BadMapKeysModuloQ) {
    const rig::Geometry g = rig::BuildGeometry();
    PlacementCase c = Case("Keys", g, BigLayout(), kBigData, {{{30, 1000}, {952, 3000}, {3000}, {2047, 30}}});
    // Socket 1: block 952 and block 3000 both on the first reserved block.
    c.map = {{30, {1108, 30, 30, 1108}},
             {1000, {1109, 1000, 1000, 1000}},
             {2047, {2047, 2047, 2047, 1109}},
             {952, {952, 1108, 952, 952}},
             {3000, {3000, 1108, 3000, 3000}}};
    c.failing = 0x4;
    c.texts = {"No replacement for bad block 3000 on DUT2 \n"};
    RunPlacements({c});
}

// Two banks on an 8-bit device of 128 pages per block (the status page
// exists), and two banks with h = 2, f = 2.
TEST_F(PocketMoryRig, TwoBanksWithStatusPage) {
    const rig::Geometry g = rig::Large8(2048, 2048, 128);
    std::set<uint32_t> data = {0, 1, 4, 12, 13, 14, 15, 16, 17, 18, 19, 24, 30, 128, 240, 500};
    for (uint32_t b : {0u, 1u, 4u, 24u, 30u, 128u, 240u, 500u}) data.insert(1024 + b);
    const Bad4 bad = {{{1028, 1054, 500}, {131, 1155, 1024 + 131}, {14, 1029, 1030}, {1524, 129, 131}}};
    PlacementCase two = Case("TwoBanks", g, BankLayout(0x0F000000u), data, bad);
    // Bank 1: its TOC from 1028 on, 1054 through its own bad map (key 30) on
    // 1024 + 136; area 3 is packed in bank 0 only.
    two.map = {{1028, {1029, 1028, 1028, 1028}},
               {128, {128, 128, 128, 130}},
               {1054, {1160, 1054, 1054, 1054}},
               {30, {30, 30, 30, 30}},
               {1524, {1524, 1524, 1524, 1160}},
               {500, {136, 500, 500, 500}},
               {14, {14, 14, 16, 14}},
               {1038, {1038, 1038, 1038, 1038}}};
    // h = 2 (Q = 512) and f = 2: bank 1's keys are its blocks modulo 512.
    PlacementCase halved = Case("TwoBanksHalvedKeys", g, BankLayout(0xF0010000u), data, bad);
    halved.map = {{1054, {1160, 1054, 1054, 1054}}, {1524, {1524, 1524, 1524, 1160}}};
    RunPlacements({two, halved});
}

// The banks O1 gives, and their starts.
TEST_F(PocketMoryRig, BanksFromTheFirstOption) {
    struct Row {
        uint32_t o1, banks;
    };
    for (const Row& row : {Row{0, 1}, Row{0x0F000000u, 2}, Row{0xF0000000u, 2}, Row{0xFF000000u, 4}}) {
        SCOPED_TRACE(row.o1);
        const rig::Geometry g = rig::Large8(2048, 2048, 128);
        rig::WritePocketMory(host, BankLayout(row.o1, 511, 100));
        auto* s = Make<BBMgr_SAMSUNG_Pocketmory>(g);
        s->Initialize();
        EXPECT_EQ(s->Banks(), row.banks);
        for (uint32_t b = 0; b < row.banks; ++b) {
            EXPECT_EQ(s->m_dwBankLogStart[b], 512 * b);
            EXPECT_EQ(s->m_dwBankPhyStart[b], 2048 / row.banks * b);
        }
        s->DeleteObj();
    }
}

// The sockets the scheme fails, each with its text, and the job's refusals.
TEST_F(PocketMoryRig, FailedSocketsAndRefusedSettings) {
    const rig::Geometry g = rig::BuildGeometry();
    std::vector<PlacementCase> cases;
    auto fail = [&](std::string name, Bad4 bad, uint8_t mask, std::vector<std::string> texts, Areas a = BigLayout()) {
        PlacementCase c = Case(std::move(name), g, a, kBigData, std::move(bad));
        c.failing = mask;
        c.texts = std::move(texts);
        cases.push_back(c);
    };
    fail("SystemBlockBad", {{{0}, {}, {}, {}}}, 0x1,
         {"Block 0 is bad on Skt4", "System block is bad, 0 bad block in socket 4 \n"});
    fail("TwoBadPairs", {{{14, 17}, {}, {}, {}}}, 0x1, {"Not enough blocks in area 3 on DUT4 \n"});
    fail("TocExhausted", {{{}, {4, 5, 6, 7, 8, 9, 10, 11}, {}, {}}}, 0x2, {"Not enough blocks in TOC on DUT3 \n"});
    fail("ReplacementBad", {{{}, {}, {}, {30, 1108}}}, 0x8, {"No replacement for bad block 30 on DUT1 \n"});
    fail("ContextCandidateBad", {{{}, {}, {1101}, {}}}, 0x4, {"No replacement for bad block 1101 on DUT2 \n"});
    Areas small6 = BigLayout();
    small6[5][1] = 1110;  // E6 - S6 = 2
    fail("ReservedAreaFull", {{{}, {30, 31, 2000}, {}, {}}}, 0x2, {"Not enough blocks in VFS reserved area on DUT3 \n"},
         small6);
    {
        // 801 bad blocks in area 7 with no end to area 6: the bad map's 800
        // entries run out.
        rig::Geometry many = g;
        many.blkBadMax = 900;
        Areas open6 = BigLayout();
        open6[5][1] = 0xFFFFFFFFu;
        std::set<uint32_t> bad;
        for (uint32_t b = 1212; b < 1212 + 801; ++b) bad.insert(b);
        PlacementCase c = Case("BadMapFull", many, open6, kBigData, {{bad, {}, {30}, {}}});
        c.failing = 0x1;
        c.texts = {"Not enough blocks in VFS reserved area on DUT4 \n"};
        cases.push_back(c);
    }

    {
        // Every area empty at block 0 and the bank ending at 9: the range
        // calls of area 7 stop at block 0.
        PlacementCase c;
        c.name = "EmptyAreasAtBlockZero";
        c.g = rig::Large8(1024, 1024, 64);
        c.scheme = 0x6F;
        c.settings = [](sim::SimHost& h) {
            rig::WritePocketMory(h, {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                      {0, 9, 0, 0}}});
        };
        cases.push_back(c);
    }
    auto refuse = [&](std::string name, const Areas& a, std::string text, rig::Geometry geo = rig::BuildGeometry()) {
        PlacementCase c;
        c.name = std::move(name);
        c.g = geo;
        c.scheme = 0x6F;
        c.settings = [a](sim::SimHost& h) { rig::WritePocketMory(h, a); };
        c.error = errs::kSetting;
        c.errorText = std::move(text);
        cases.push_back(c);
    };
    Areas a = BigLayout();
    a[3][0] = 15;  // area 4 starts inside area 3
    refuse("Overlap", a, "PocketMory areas overlap or are not ascending.");
    a = BigLayout();
    a[6][2] = 2887;  // S7 + L7 beyond E7 + 1
    refuse("PastBankEnd", a, "PocketMory areas overlap or are not ascending.");
    a = BigLayout();
    a[5][0] = 1109;  // nine context candidates
    refuse("Area5", a, "PocketMory area 5 exceeds 8 blocks.");
    a = BigLayout();
    a[6][0] = 1909, a[6][2] = 2000;  // 801 reserved blocks
    refuse("Area6", a, "PocketMory area 6 exceeds 800 blocks.");
    refuse("Banks", BigLayout(0x0F000000u), "PocketMory banks exceed device size.");
    a = BigLayout();
    a[6][2] = 2886;  // the pair walk of area 7 would write logical block 4096
    refuse("WalkPastDevice", a, "PocketMory banks exceed device size.");
    a = BigLayout();
    a[3][1] = 4097;
    refuse("EndBeyondDevice", a, "Partition End Address exceeds device size.");
    rig::Geometry big = rig::BuildGeometry();
    big.imgBlocks = 4097;
    refuse("ImageBeyondDevice", BigLayout(), "Image blks exceed device blks", big);
    refuse("SmallPages", BankLayout(0, 511, 100), "PocketMory VFL context does not fit a page.", rig::Small8());
    RunPlacements(cases);
}

// A bad bank start the base check does not see (bank 1's block 1024): the
// socket fails with the scheme's line; when the host will not go on, no
// block map is built, and translating is refused.
TEST_F(PocketMoryRig, BadBankStartWithoutMapping) {
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        const rig::Geometry g = rig::Large8(2048, 2048, 128);
        rig::WritePocketMory(host, BankLayout(0x0F000000u));
        auto* s = Make<BBMgr_SAMSUNG_Pocketmory>(g);
        s->Initialize();
        s->NewDevicesNotify();
        s->ReportBadBlock(0x1, 1024);
        host.SetFailAnswer(answer);
        const size_t from = host.EventLog().size();
        EXPECT_EQ(s->BadBlocksReadNotify(), answer == 0);
        const std::vector<std::string> log = Log(from);
        EXPECT_NE(std::find(log.begin(), log.end(), "System block is bad, 1024 bad block in socket 4 \n"), log.end());
        BadBlockMgr::ulong phys[4];
        const sim::HostError e = Catch([&] { s->BlockNumTranslate(1030, phys); });
        if (answer == 0) {
            EXPECT_EQ(e.code, errs::kOutOfRange);
        } else {
            EXPECT_EQ(e.code, 0u);
            EXPECT_EQ(phys[0], 1030u);
        }
        host.ClearFailAnswer();
        s->DeleteObj();
    }
}

TEST_F(PocketMoryRig, MissingSettingAndFailedAllocation) {
    const rig::Geometry g = rig::BuildGeometry();
    rig::SchemeRig r(host, g);
    rig::WritePocketMory(host, BigLayout());
    host.Remove("PocketMory 4 Length");
    sim::HostError e = Catch([&] { r.Init(0x6F); });
    EXPECT_EQ(e.code, errs::kSetting);
    EXPECT_EQ(e.text, "Missing parameter: PocketMory 4 Length");
    for (uint32_t nth : {1u, 4u, 7u}) {
        SCOPED_TRACE(nth);
        rig::WritePocketMory(host, BigLayout());
        host.FailNthAlloc(nth);
        e = Catch([&] { r.Init(0x6F); });
        EXPECT_EQ(e.code, errs::kSetting);
        EXPECT_EQ(e.text, "Malloc is not successful.");
        host.FailNthAlloc(0);
    }
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

}  // namespace
