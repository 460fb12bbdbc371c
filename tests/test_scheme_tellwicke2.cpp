// The Tellwicke2 management-block schemes (0x33 "Tellwicke2" BBMgr_Tellwicke2,
// 0x41 "Tellwicke2" BBMgr_Tellwicke2_1) through the scheme rig.
//
// Each case runs on four sockets with their own bad blocks and checks, per
// socket:
//   - the device block of every logical block against a model of the
//     layout written here from the format (TargetModel), independent of the
//     scheme's layout tables;
//   - the management page byte for byte (page 0 of block 0 and of the first
//     dynamic region), spare area included;
//   - a target-side reader: it takes the page from the device, checks both
//     codes by recomputing them (with the reference code below, written bit
//     by bit), recovers the area starts, regions and bad blocks from the
//     page alone, and with them checks every address word of the socket's
//     tables (each rewritten word, its code, each untouched one) and every
//     image page the job programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Tellwicke2.h"
#include "SchemeRig.h"
#include "TellwickeEcc.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bad4 = std::array<std::set<uint32_t>, 4>;
using Blocks = std::set<uint32_t>;

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

// ---- The code, bit by bit ----------------------------------------------------------

uint32_t RefEcc(const uint8_t* d, uint32_t len) {
    uint8_t even[7] = {}, odd[7] = {}, all = 0;
    const uint32_t lines = len > 4 ? 7 : 2;
    for (uint32_t i = 0; i < len; ++i) {
        all ^= d[i];
        for (uint32_t k = 0; k < lines; ++k) ((i >> k) & 1 ? odd[k] : even[k]) ^= d[i];
    }
    const auto par = [](uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v) & 1); };
    uint32_t r = 0;
    for (uint32_t k = 0; k < 7; ++k) r |= par(even[k]) << (2 * k) | par(odd[k]) << (2 * k + 1);
    const uint32_t cp[6] = {par(all & 0x55), par(all & 0xAA), par(all & 0x33),
                            par(all & 0xCC), par(all & 0x0F), par(all & 0xF0)};
    for (uint32_t n = 0; n < 6; ++n) r |= cp[n] << (16 + n);
    return r;
}

TEST(TellwickeEcc, ExamplesAndTheBitwiseForm) {
    struct Ex {
        std::vector<uint8_t> in;
        uint32_t want;
    };
    const Ex ex[] = {{{0x00, 0x01, 0x00, 0x00}, 0x150006},
                     {{0x00, 0xC8, 0x00, 0x00}, 0x190006},
                     {{0xFF, 0xFF, 0xFF, 0xFF}, 0},
                     {std::vector<uint8_t>(128, 0xFF), 0}};
    for (const Ex& e : ex) {
        EXPECT_EQ(tellwicke::Ecc24(e.in.data(), static_cast<uint8_t>(e.in.size())), e.want);
        EXPECT_EQ(BBMgr_Tellwicke2Base::tools_calculate_ecc(e.in.data(), static_cast<uint8_t>(e.in.size())), e.want);
    }
    std::mt19937 rng(42);
    for (uint32_t len : {1u, 3u, 4u, 5u, 100u, 128u, 200u, 255u}) {
        std::vector<uint8_t> d(len);
        for (int round = 0; round < 50; ++round) {
            for (auto& b : d) b = static_cast<uint8_t>(rng());
            const uint32_t v = tellwicke::Ecc24(d.data(), static_cast<uint8_t>(len));
            EXPECT_EQ(v, RefEcc(d.data(), len)) << len;
            if (len <= 4) {
                EXPECT_EQ(v & 0x3FF0u, 0u) << "LP4..LP13 of a short chunk";
            }
            EXPECT_EQ(v & 0xFFC0C000u, 0u) << "bits outside the code";
        }
    }
    // One flipped bit of 128 bytes flips one bit of each line and column pair.
    std::vector<uint8_t> d(128);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    const uint32_t base = tellwicke::Ecc24(d.data(), 128);
    for (uint32_t bit = 0; bit < 128 * 8; bit += 37) {
        d[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        const uint32_t diff = base ^ tellwicke::Ecc24(d.data(), 128);
        d[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(__builtin_popcount((diff >> (2 * k)) & 3u), 1) << bit;
        for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(__builtin_popcount((diff >> (16 + 2 * n)) & 3u), 1) << bit;
    }
}

// ---- The layout as the target knows it --------------------------------------------

struct TargetModel {
    bool v41 = false;
    uint32_t d = 0, l = 3, a = 0;
    std::set<uint32_t> bad;
    std::vector<uint32_t> dyn;                    // F0..F7 / R0..R9
    std::vector<std::array<uint32_t, 4>> lang;    // Q0, Q1, G, G2 per region

    uint32_t E() const { return v41 ? d - 398 * l : d - 1524; }
    uint32_t Good(uint32_t x) const {
        while (bad.count(x) != 0) ++x;
        return x;
    }
    uint32_t Run(uint32_t x, uint32_t c) const {
        for (;;) {
            uint32_t past = 0;
            for (uint32_t j = 0; j < c; ++j)
                if (bad.count(x + j) != 0) past = j + 1;
            if (past == 0) return x;
            x += past;
        }
    }
    // The (n - from)-th good block at or after from (n itself below from):
    // the smallest x with x - n bad blocks in [from, x].
    uint64_t Nth(uint32_t from, uint64_t n) const {
        if (n < from) return n;
        uint64_t x = n;
        for (;;) {
            const uint64_t c = static_cast<uint64_t>(std::distance(bad.lower_bound(from), bad.upper_bound(
                                   static_cast<uint32_t>(std::min<uint64_t>(x, UINT32_MAX)))));
            if (n + c == x) return x;
            x = n + c;
        }
    }
    void PlaceRegions() {
        dyn.clear();
        lang.clear();
        if (!v41) {
            uint32_t x = 65;
            for (int i = 0; i < 7; ++i) {
                dyn.push_back(Run(x, 2));
                x = dyn.back() + 2;
            }
            dyn.push_back(Run(x, 3));
        } else {
            dyn.push_back(Good(65));
            uint32_t x = dyn.back() + 1;
            for (int i = 1; i <= 7; ++i) {
                dyn.push_back(Run(x, 2));
                x = dyn.back() + 2;
            }
            dyn.push_back(Run(x, 4));
            dyn.push_back(Run(dyn.back() + 4, 4));
        }
        for (uint32_t k = 0; k < l; ++k) {
            const uint32_t ek = E() + 398 * k;
            const uint32_t q0 = Run(ek, 2), q1 = Run(q0 + 2, 2), g = Good(ek + 68);
            lang.push_back({q0, q1, g, Good(g + 1)});
        }
    }
    struct Where {
        uint64_t raw;
        uint32_t phys;
        bool folded, pastEnd;  // pastEnd: the translation raises 40
    };
    Where Capped(uint64_t raw, uint32_t cap) const {
        return raw > cap ? Where{raw, cap, true, false} : Where{raw, static_cast<uint32_t>(raw), false, false};
    }
    Where Skipped(uint32_t from, uint32_t b, uint32_t cap) const {
        const uint64_t raw = Nth(from, b);
        Where w = Capped(raw, cap);
        w.pastEnd = raw >= d;
        return w;
    }
    Where Direct(uint32_t p) const { return {p, p, false, false}; }
    Where Translate(uint32_t b) const {
        const uint32_t e = E();
        if (b == 0) return Skipped(0, 0, kEmpty);
        if (b <= 64) return Skipped(1, b, 64);
        if (!v41) {
            if (b <= 78) return Direct(dyn[(b - 65) / 2] + (b % 2 == 0 ? 1 : 0));
            if (b <= 81) return Direct(dyn[7] + (b - 79));
            if (b <= 192) return {192, 192, b != 192, false};
            if (b <= 448) return Skipped(193, b, 448);
            if (b <= 512) return Skipped(449, b, 512);
        } else {
            if (b == 65) return Direct(dyn[0]);
            if (b <= 79) return Direct(dyn[(b - 64) / 2] + (b % 2 == 1 ? 1 : 0));
            if (b <= 83) return Direct(dyn[8] + (b - 80));
            if (b <= 87) return Direct(dyn[9] + (b - 84));
            if (b <= 128) return {128, 128, b != 128, false};
            if (b <= 384) return Skipped(129, b, 384);
            if (b <= 448) return Skipped(385, b, 448);
        }
        const uint32_t areaStart = v41 ? 449 : 513;
        if (b < e) return Skipped(areaStart, b, e - 1);
        if (b < e + 398 * l) {
            const uint32_t k = (b - e) / 398, c = (b - e) % 398, ek = e + 398 * k;
            const uint32_t q0 = lang[k][0], q1 = lang[k][1];
            if (c < 2) return Direct(q0 + c);
            if (c < 4) return Direct(q1 + c - 2);
            if (c < 68) {
                const uint32_t from = q1 + 2;
                return Capped(Nth(from, uint64_t{from} + (c - 4)), ek + 67);
            }
            return Capped(Nth(ek + 68, b), ek + 397);
        }
        return Skipped(d - 330, b, kEmpty);
    }
    // True when logical block b is not programmed on this socket.
    bool Withheld(uint32_t b) const {
        const Where w = Translate(b);
        return w.folded || bad.count(w.phys) != 0 || w.phys >= d;
    }
    // The table blocks: image block -> companion code block (table blocks
    // only) and the region tables' targets.
    std::map<uint32_t, uint32_t> HeaderTables() const {
        std::map<uint32_t, uint32_t> t;
        for (uint32_t k = 0; k < l; ++k) {
            const uint32_t ek = E() + 398 * k;
            t[ek] = ek + 2;
            t[ek + 1] = ek + 3;
            t[ek + 68] = ek + 69;
        }
        return t;
    }
    std::map<uint32_t, std::array<uint32_t, 2>> RegionTables() const {  // table -> {code block, target logical}
        if (!v41) return {{79, {80, 81}}};
        return {{80, {81, 82}}, {84, {85, 86}}};
    }
    std::set<uint32_t> TableBlocks() const {
        std::set<uint32_t> s;
        for (const auto& [t, c] : HeaderTables()) s.insert({t, c});
        for (const auto& [t, c] : RegionTables()) s.insert({t, c[0]});
        for (uint32_t k = 0; k < l; ++k) s.insert({E() + 398 * k + 2, E() + 398 * k + 3, E() + 398 * k + 69});
        return s;
    }

    // The management page as the target expects it.
    std::vector<uint8_t> Page(uint32_t pageBytes) const {
        std::vector<uint8_t> p(pageBytes, 0xFF);
        std::memcpy(p.data(), "Tellwicke2", 10);
        const auto put = [&](uint32_t entry, uint32_t blk) {
            const uint32_t at = entry < 100 ? 10 + 4 * entry : entry < 200 ? 128 + 4 * (entry - 100) : 256 + 4 * (entry - 200);
            hw::store_be32(&p[at], blk * a);
        };
        put(0, Good(1));
        put(1, 65);
        if (!v41) {
            for (uint32_t i = 0; i < 7; ++i) {
                put(2 + 2 * i, dyn[i]);
                put(3 + 2 * i, dyn[i] + 2);
            }
            put(16, dyn[7]);
            put(17, dyn[7] + 3);
            put(18, dyn[7] + 3);
            put(19, 193);
            put(20, Good(193));
            put(21, 449);
            put(22, Good(449));
            put(23, 513);
            put(24, d - 330);
            put(25, d);
        } else {
            put(2, dyn[0]);
            for (uint32_t i = 1; i <= 7; ++i) {
                put(1 + 2 * i, dyn[i]);
                put(2 + 2 * i, dyn[i] + 2);
            }
            put(17, dyn[8]);
            put(18, dyn[8] + 4);
            put(19, dyn[9]);
            put(20, dyn[9] + 4);
            put(21, dyn[9] + 4);
            put(22, 129);
            put(23, Good(129));
            put(24, 385);
            put(25, Good(385));
            put(26, 449);
        }
        hw::store_be32(&p[124], RefEcc(p.data(), 128));
        for (uint32_t k = 0; k < l; ++k) {
            const uint32_t ek = E() + 398 * k;
            const uint32_t v[6] = {lang[k][0], lang[k][1], ek + 68, lang[k][2], lang[k][3], ek + 398};
            for (uint32_t n = 0; n < 6; ++n) put(100 + 6 * k + n, v[n]);
        }
        hw::store_be32(&p[252], RefEcc(p.data() + 128, 128));
        uint32_t i = 0;
        for (uint32_t b : bad) put(200 + i++, b);
        return p;
    }
};

// The target's reading of a management page: the codes, then the regions
// and bad blocks it names. False when a code does not match.
bool ReadPage(const uint8_t* p, TargetModel& m) {
    if (std::memcmp(p, "Tellwicke2", 10) != 0) return false;
    std::vector<uint8_t> half(p, p + 256);
    for (uint32_t at : {124u, 252u}) {
        const uint32_t stored = hw::load_be32(p + at);
        std::memset(&half[at], 0xFF, 4);
        if (RefEcc(&half[at - 124], 128) != stored) return false;
        std::memcpy(&half[at], p + at, 4);
    }
    const auto entry = [&](uint32_t i) {
        const uint32_t at = i < 100 ? 10 + 4 * i : i < 200 ? 128 + 4 * (i - 100) : 256 + 4 * (i - 200);
        return hw::load_be32(p + at) / m.a;
    };
    m.bad.clear();
    for (uint32_t i = 200; i < 400 && hw::load_be32(p + 256 + 4 * (i - 200)) != kEmpty; ++i) m.bad.insert(entry(i));
    m.dyn.clear();
    if (!m.v41) {
        for (uint32_t i = 0; i < 8; ++i) m.dyn.push_back(entry(2 + 2 * i));
    } else {
        m.dyn.push_back(entry(2));
        for (uint32_t i = 1; i <= 9; ++i) m.dyn.push_back(entry(1 + 2 * i));
    }
    m.lang.clear();
    for (uint32_t k = 0; k < m.l; ++k)
        m.lang.push_back({entry(100 + 6 * k), entry(101 + 6 * k), entry(103 + 6 * k), entry(104 + 6 * k)});
    return true;
}

// ---- The image ----------------------------------------------------------------------

std::vector<uint8_t> PatternPage(const Geometry& g, uint32_t b, uint32_t p) {
    std::vector<uint8_t> v(g.PageBytes());
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(b * 7 + p * 13 + i * 3);
    hw::store_be32(v.data(), b * g.pagesPerBlk + p);
    return v;
}

struct Job {
    Geometry g;
    uint32_t id = 0x33;
    uint32_t lang = 3;  // 0x41: the setting
    int64_t setting = -1;  // 0x41: the setting's value when not lang (0: absent)
    Bad4 bad;
    Blocks data;      // blocks with pattern pages (pages 0, 1 and the last)
    Blocks selected;  // the host's program range
    // Address words: (image block, byte offset) -> word (the code block gets its code).
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> words;
};

TargetModel ModelFor(const Job& j, int dut) {
    TargetModel m;
    m.v41 = j.id == 0x41;
    m.d = j.g.devBlocks;
    m.l = j.lang;
    m.a = j.g.pagesPerBlk * j.g.mainWords * j.g.WordBytes();
    m.bad = j.bad[dut];
    m.PlaceRegions();
    return m;
}

// A job's standard contents: address words in every table pointing into
// every kind of area, a few data blocks, and the layout's blocks selected.
Job MakeJob(const Geometry& g, uint32_t id, uint32_t lang, const Bad4& bad) {
    Job j;
    j.g = g;
    j.id = id;
    j.lang = lang;
    j.bad = bad;
    TargetModel m = ModelFor(j, 0);
    const uint32_t e = m.E(), d = g.devBlocks, a = m.a;
    const uint32_t lastDyn = id == 0x41 ? 87 : 81;
    Blocks targets = {1, 30, 64, 65, 66, lastDyn, id == 0x41 ? 129u : 193u, 300, 448, 449, 500, e - 1};
    if (id == 0x33) targets.insert({513, 1000, d - 330, d - 200});
    for (uint32_t k = 0; k < lang; ++k) {
        const uint32_t ek = e + 398 * k;
        targets.insert({ek, ek + 1, ek + 3, ek + 4, ek + 30, ek + 67, ek + 68, ek + 69, ek + 70, ek + 397});
    }
    for (const auto& [t, c] : m.HeaderTables()) {
        uint32_t o = 0;
        for (uint32_t blk : targets) {
            j.words[{t, o}] = blk * a + (o * 5 % a & ~3u);
            o += 8;  // every other word stays empty
        }
        j.words[{t, 4 * (g.BlockBytes() / 4 - 1)}] = targets.count(e) ? e * a + 4 : 0;  // the block's last word
    }
    for (const auto& [t, c] : m.RegionTables()) {
        uint32_t o = 0;
        for (uint32_t off : {0u, 4u, 1000u, a - 4})
            j.words[{t, o += 8}] = c[1] * a + off;  // into the target block
        j.words[{t, o += 8}] = 77 * a + 12;         // into another block: moved to the target too
    }
    j.selected = {0, 1, 2, 64, 100, 191, 192, 193, 448, 449, 512, 600, e - 1};
    for (uint32_t b = 65; b <= lastDyn + 1; ++b) j.selected.insert(b);
    if (id == 0x33) j.selected.insert({513, d - 330, d - 2});
    for (uint32_t k = 0; k < lang; ++k) {
        const uint32_t ek = e + 398 * k;
        for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u, 67u, 68u, 69u, 70u, 397u}) j.selected.insert(ek + c);
    }
    // Data only where every socket has a device block of its own for it: a
    // folded or capped block stays erased and is simply not programmed.
    TargetModel per[4];
    for (int d = 0; d < 4; ++d) per[d] = ModelFor(j, d);
    for (uint32_t b : j.selected) {
        bool own = true;
        for (int d = 0; d < 4; ++d) own = own && !per[d].Withheld(b);
        if (own) j.data.insert(b);
    }
    return j;
}

void WriteImage(sim::SimHost& h, const Job& j) {
    const Geometry& g = j.g;
    TargetModel m = ModelFor(j, 0);
    const std::set<uint32_t> tables = m.TableBlocks();
    for (uint32_t b : j.data) {
        if (tables.count(b) != 0) continue;
        for (uint32_t p : {0u, 1u, g.pagesPerBlk - 1}) h.Image().SetPage(b, p, PatternPage(g, b, p));
    }
    // Tables: words with their codes in the companion block.
    std::map<uint32_t, uint32_t> codeOf;
    for (const auto& [t, c] : m.HeaderTables()) codeOf[t] = c;
    for (const auto& [t, c] : m.RegionTables()) codeOf[t] = c[0];
    for (const auto& [at, v] : j.words) {
        uint8_t w[4];
        hw::store_be32(w, v);
        h.Image().SetBytes(h.Image().PageOffset(at.first, 0) + at.second, w, 4);
        uint8_t c[4];
        hw::store_be32(c, RefEcc(w, 4));
        h.Image().SetBytes(h.Image().PageOffset(codeOf.at(at.first), 0) + at.second,
                           c, 4);
    }
    h.Image().SetImageSize(uint64_t{g.devBlocks} * g.BlockBytes());
    h.SetDefaultSelection(0, false);
    for (uint32_t b : j.selected) h.BlockRangeSet(1, b, 1);
    h.BlockRangeCommit();
}

uint32_t WorkspaceBlocks(const Job& j) { return j.id == 0x41 ? 20 + 30 * j.lang : 100; }

void Prepare(sim::SimHost& h, const Job& j) {
    WriteImage(h, j);
    h.SetWorkspaceBytes(static_cast<uint32_t>(WorkspaceBlocks(j) * j.g.BlockBytes()));
    const int64_t value = j.setting < 0 ? j.lang : j.setting;
    if (j.id == 0x41 && value != 0) h.SetNumber("Tellwicke2 - language cnt", static_cast<uint32_t>(value));
}

// ---- The checks -----------------------------------------------------------------------

// The image word at (block, offset), as the job wrote it (0xFFFFFFFF elsewhere).
uint32_t ImageWord(const Job& j, uint32_t blk, uint32_t o) {
    const auto it = j.words.find({blk, o});
    return it == j.words.end() ? kEmpty : it->second;
}

void CheckSocket(const Job& j, const SchemeRig& r, int dut) {
    SCOPED_TRACE("DUT" + std::to_string(dut));
    const Geometry& g = j.g;
    const rig::SimNand& nand = r.Nand(dut);
    const TargetModel want = ModelFor(j, dut);
    const uint32_t pageBytes = g.PageBytes();

    // The page, at both places, byte for byte.
    const std::vector<uint8_t> page = want.Page(pageBytes);
    for (uint32_t blk : {0u, want.dyn[0]}) {
        const uint8_t* got = nand.Page(blk, 0);
        ASSERT_NE(got, nullptr);
        for (uint32_t i = 0; i < pageBytes; ++i)
            if (got[i] != page[i]) {
                ADD_FAILURE() << "management page in block " << blk << ": byte " << i << " is " << int(got[i])
                              << ", not " << int(page[i]);
                break;
            }
    }

    // The target's reading.
    TargetModel t = want;
    ASSERT_TRUE(ReadPage(nand.Page(0, 0), t)) << "the page's codes";
    EXPECT_EQ(t.bad, want.bad);
    EXPECT_EQ(t.dyn, want.dyn);
    EXPECT_EQ(t.lang, want.lang);

    // Every table word: a rewritten one points into the device block that
    // holds what the image's word pointed into, with the code of the new
    // word; the others are the image's.
    // A logical block's bytes on this socket's device (erased where not programmed).
    const auto deviceBlock = [&](uint32_t logical) {
        std::vector<uint8_t> bytes(g.BlockBytes(), 0xFF);
        const uint32_t dev = t.Translate(logical).phys;
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p)
            if (const uint8_t* page = nand.Page(dev, p)) std::memcpy(&bytes[uint64_t{p} * pageBytes], page, pageBytes);
        return bytes;
    };
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> tables;  // table -> code block, region target (or kEmpty)
    for (const auto& [tb, c] : t.HeaderTables()) tables[tb] = {c, kEmpty};
    for (const auto& [tb, c] : t.RegionTables()) tables[tb] = {c[0], t.Translate(c[1]).phys};
    for (const auto& [tb, info] : tables) {
        const auto [code, target] = info;
        if (j.selected.count(tb) == 0 || j.selected.count(code) == 0) continue;
        const std::vector<uint8_t> table = deviceBlock(tb), codes = deviceBlock(code);
        for (uint32_t o = 0; o + 4 <= g.BlockBytes(); o += 4) {
            const uint32_t u = ImageWord(j, tb, o);
            const uint32_t v = hw::load_be32(&table[o]), c = hw::load_be32(&codes[o]);
            if (u == kEmpty) {
                if (v != kEmpty || c != kEmpty) ADD_FAILURE() << "table " << tb << " empty word " << o << " written";
                continue;
            }
            const uint32_t blk = u / t.a;
            const uint32_t dev = target != kEmpty ? target : t.Translate(blk).phys;
            EXPECT_EQ(v / t.a, dev) << "table " << tb << " word " << o;
            EXPECT_EQ(v % t.a, u % t.a) << "table " << tb << " word " << o;
            uint8_t w[4];
            hw::store_be32(w, v);
            EXPECT_EQ(c, RefEcc(w, 4)) << "table " << tb << " code of word " << o;
        }
    }

    // Every programmed block holds what its logical block carries, once.
    std::set<uint32_t> programmed;
    const std::set<uint32_t> tableBlocks = t.TableBlocks();
    for (uint32_t b : j.selected) {
        if (t.Withheld(b)) continue;
        const uint32_t dev = t.Translate(b).phys;
        EXPECT_TRUE(programmed.insert(dev).second) << "device block " << dev << " programmed twice";
        if (tableBlocks.count(b) != 0) continue;
        for (uint32_t p : {0u, 1u, g.pagesPerBlk - 1}) {
            if ((b == 0 || b == 65) && p == 0) continue;
            const std::vector<uint8_t> img = j.data.count(b) ? PatternPage(g, b, p) : std::vector<uint8_t>(pageBytes, 0xFF);
            const uint8_t* got = nand.Page(dev, p);
            ASSERT_NE(got, nullptr);
            EXPECT_TRUE(std::equal(img.begin(), img.end(), got)) << "logical " << b << " page " << p << " on " << dev;
        }
    }
    EXPECT_EQ(nand.ProgrammedBlocks(), programmed);
}

class Tellwicke2 : public BbmFixture {
protected:
    // Runs a job to the end and checks every socket; then the scheme's
    // translation of every block against the model.
    void RunJob(const Job& j) {
        SchemeRig r(host, j.g);
        Prepare(host, j);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, j.bad[d]);
        const sim::HostError e = Catch([&] {
            r.Init(j.id);
            r.PowerUp();
            CheckTranslation(j, r.Scheme());
            r.Program();
            r.Verify();
        });
        ASSERT_EQ(e.code, 0u) << e.text;
        for (const std::string& line : Log())
            if (line.find("Skt") != std::string::npos && line.find("bad blocks=") == std::string::npos)
                ADD_FAILURE() << "event log: " << line;
        for (int d = 0; d < 4; ++d) {
            EXPECT_FALSE(host.DutFailed(d)) << d;
            CheckSocket(j, r, d);
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
    }
    void CheckTranslation(const Job& j, BadBlockMgr* s) {
        TargetModel m[4];
        for (int d = 0; d < 4; ++d) m[d] = ModelFor(j, d);
        for (uint32_t b = 0; b < j.g.devBlocks; ++b) {
            bool pastEnd = false;
            for (int d = 0; d < 4; ++d) pastEnd = pastEnd || m[d].Translate(b).pastEnd;
            BadBlockMgr::ulong phys[4];
            const sim::HostError e = Catch([&] { s->BlockNumTranslate(b, phys); });
            if (pastEnd) {
                EXPECT_EQ(e.code, 40u) << "block " << b;
                continue;
            }
            ASSERT_EQ(e.code, 0u) << "block " << b << ": " << e.text;
            for (int d = 0; d < 4; ++d) ASSERT_EQ(phys[d], m[d].Translate(b).phys) << "block " << b << " DUT" << d;
        }
    }
};

// The four sockets' bad blocks: none; in 1-64 and the dynamic area; in a
// language region's header runs and both skip areas; in the tail and the
// fixed areas.
Bad4 Sockets(const Geometry& g, uint32_t id, uint32_t lang) {
    const uint32_t d = g.devBlocks;
    const uint32_t e = id == 0x41 ? d - 398 * lang : d - 1524;
    const uint32_t e1 = e + 398;
    Bad4 b;
    b[1] = {5, 64, 66, 70, 71, 75};
    b[2] = {e1, e1 + 3, e1 + 6, e1 + 67, e1 + 68, e1 + 200, e + 1};
    b[3] = {200, 448, 450, e - 1};
    if (id == 0x33) b[3].insert({d - 300, 600});
    return b;
}

struct Variant {
    const char* name;
    Geometry g;
    uint32_t id, lang;
};

TEST_F(Tellwicke2, EverySocketAsTheTargetReadsIt) {
    const Variant variants[] = {
        {"Build16_0x33", rig::BuildGeometry(), 0x33, 3},
        {"Build16_0x41_L4", rig::BuildGeometry(), 0x41, 4},
        {"Build16_0x41_L5", rig::BuildGeometry(), 0x41, 5},
        {"Large8_0x33", rig::Large8(2048, 2048), 0x33, 3},
        {"Large8_0x41_L4", rig::Large8(2048, 2048), 0x41, 4},
    };
    bool first = true;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        RunJob(MakeJob(v.g, v.id, v.lang, Sockets(v.g, v.id, v.lang)));
    }
}

// ---- The Part's edge cases ------------------------------------------------------------

// A short job: only the blocks given are selected; the tables as MakeJob writes them.
Job ShortJob(const Geometry& g, uint32_t id, uint32_t lang, const Bad4& bad, const Blocks& selected) {
    Job j = MakeJob(g, id, lang, bad);
    Blocks data;
    for (uint32_t b : selected)
        if (j.data.count(b) != 0) data.insert(b);
    j.selected = selected;
    j.data = data;
    return j;
}

TEST_F(Tellwicke2, EdgeCases) {
    const Geometry g = rig::BuildGeometry();
    // No bad blocks in the first 600 blocks, and block 66 bad on DUT1.
    Bad4 bad;
    bad[1] = {66};
    bad[2] = {700};
    Job j = MakeJob(g, 0x33, 3, bad);
    {
        SchemeRig r(host, g);
        Prepare(host, j);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, j.bad[d]);
        const sim::HostError e = Catch([&] {
            r.Init(0x33);
            r.PowerUp();
            auto* s = static_cast<BBMgr_Tellwicke2Base*>(r.Scheme());
            const BadBlockMgr::ulong f[8] = {65, 67, 69, 71, 73, 75, 77, 79};
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(s->m_dyn_region[0][i], f[i]) << i;
                EXPECT_EQ(s->m_dyn_region[1][i], f[i] + 2) << "DUT1 moves by two: " << i;
            }
            BadBlockMgr::ulong phys[4];
            for (uint32_t b = 65; b <= 81; ++b) {
                s->BlockNumTranslate(b, phys);
                EXPECT_EQ(phys[0], b);
                EXPECT_EQ(phys[1], b + 2);
            }
            for (uint32_t b = 82; b <= 192; ++b) {
                s->BlockNumTranslate(b, phys);
                for (int d = 0; d < 4; ++d) EXPECT_EQ(phys[d], 192u) << b;
            }
            // Entries 2 - 18 of DUT0: 65, 67, 67, 69, ..., 77, 79, 79, 82, 82.
            const uint32_t a = s->BlockBytesMain();
            const uint32_t want[17] = {65, 67, 67, 69, 69, 71, 71, 73, 73, 75, 75, 77, 77, 79, 79, 82, 82};
            for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(hw::load_be32(s->ManagementPage(0) + 10 + 4 * (2 + i)), want[i] * a);
            r.Program();
            r.Verify();
            // The region table of image block 79: DUT1's points into 83 with new
            // codes; the other sockets keep the image's words.
            for (int d = 0; d < 4; ++d) {
                const uint8_t* t = r.Nand(d).Page(d == 1 ? 81 : 79, 0);
                const uint8_t* c = r.Nand(d).Page(d == 1 ? 82 : 80, 0);
                const uint32_t v = hw::load_be32(t + 8);
                EXPECT_EQ(v, (d == 1 ? 83u : 81u) * a) << d;
                uint8_t w[4];
                hw::store_be32(w, v);
                EXPECT_EQ(hw::load_be32(c + 8), RefEcc(w, 4)) << d;
                // Page 1 of logical block 0 is the image's.
                const std::vector<uint8_t> p1 = PatternPage(g, 0, 1);
                EXPECT_TRUE(std::equal(p1.begin(), p1.end(), r.Nand(d).Page(0, 1))) << d;
            }
        });
        ASSERT_EQ(e.code, 0u) << e.text;
        for (int d = 0; d < 4; ++d) CheckSocket(j, r, d);
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
    }
    // 200 listed bad blocks: bytes 256 - 1055 hold them in ascending order.
    TearDown();
    SetUp();
    Geometry big = g;
    big.blkBadMax = 210;
    Bad4 many;
    for (uint32_t b = 1000; b < 1200; ++b) many[3].insert(b);
    RunJob(ShortJob(big, 0x33, 3, many, {0, 1, 65, 1300}));
}

// A second set of devices starts from the image's tables: DUT1's patches
// for block 66 bad do not stay when the next device on DUT1 is clean; and a
// page number past the block is refused with 40.
TEST_F(Tellwicke2, NextDevicesStartFromTheImage) {
    const Geometry g = rig::Large8(2048, 2048);
    Bad4 bad;
    bad[1] = {66};
    const Job j = ShortJob(g, 0x33, 3, bad, {0, 65, 79, 80});
    SchemeRig r(host, g);
    Prepare(host, j);
    for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, j.bad[d]);
    const sim::HostError e = Catch([&] {
        r.Init(0x33);
        r.PowerUp();
        auto* s = static_cast<BBMgr_Tellwicke2Base*>(r.Scheme());
        const uint32_t a = s->BlockBytesMain();
        const auto word = [&](int d, uint32_t blk) { return hw::load_be32(s->SocketCopy(d, blk) + 8); };
        EXPECT_EQ(word(1, 79), 83 * a);
        EXPECT_EQ(word(0, 79), 81 * a);
        // The next devices: none bad.
        s->NewDevicesNotify();
        EXPECT_FALSE(s->BadBlocksReadNotify());
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(word(d, 79), 81 * a) << d;
            uint8_t w[4];
            hw::store_be32(w, 81 * a);
            EXPECT_EQ(word(d, 80), RefEcc(w, 4)) << d;
            EXPECT_EQ(s->m_dyn_region[d][0], 65u);
        }
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        BadBlockMgr::uchar* ptrs[4] = {};
        ImagePageInfo info{};
        const sim::HostError past = Catch([&] { s->PageDataGet(0, g.pagesPerBlk, mode, ptrs, info); });
        EXPECT_EQ(past.code, 40u);
        EXPECT_EQ(past.text, "");
    });
    EXPECT_EQ(e.code, 0u) << e.text;
}

// ---- Failures ---------------------------------------------------------------------------

struct Failing {
    std::string name;
    Geometry g;
    uint32_t id = 0x33, lang = 3;
    Bad4 bad{};
    std::function<void(sim::SimHost&, Job&)> tweak{};  // after the job is written
    uint32_t error = 0;
    std::string text;
    uint8_t failing = 0;  // DUT mask
    std::string line{};   // an event-log line that must appear
    bool noRead = false;  // the error comes before any workspace read
};

class Tellwicke2Failures : public BbmFixture {
protected:
    void Run(const std::vector<Failing>& cases) {
        bool first = true;
        for (const Failing& c : cases) {
            SCOPED_TRACE(c.name);
            if (!first) {
                TearDown();
                SetUp();
            }
            first = false;
            Job j = ShortJob(c.g, c.id, c.id == 0x41 && (c.lang == 0 || c.lang == 3) ? 4 : c.lang, c.bad, {0, 1, 64, 65, 66, 100, 448});
            if (c.id == 0x41 && c.lang != j.lang) j.setting = c.lang;
            SchemeRig r(host, c.g);
            Prepare(host, j);
            if (c.tweak) c.tweak(host, j);
            for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, j.bad[d]);
            const size_t reads = host.WorkspaceReads();
            const sim::HostError e = Catch([&] {
                r.Init(c.id);
                r.PowerUp();
                r.Program();
                r.Verify();
            });
            EXPECT_EQ(e.code, c.error) << e.text;
            if (c.error != 0) {
                EXPECT_EQ(e.text, c.text);
            }
            if (c.noRead) {
                EXPECT_EQ(host.WorkspaceReads(), reads);
            }
            uint8_t failed = 0;
            for (int d = 0; d < 4; ++d)
                if (host.DutFailed(d)) failed = static_cast<uint8_t>(failed | 1u << d);
            EXPECT_EQ(failed, c.failing);
            if (!c.line.empty()) {
                const std::vector<std::string> log = Log();
                EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end()) << c.line;
            }
            if (c.error == 0) {
                r.Teardown();
                for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
            }
        }
    }
};

TEST_F(Tellwicke2Failures, SettingsWorkspaceBuffersAndDevices) {
    const Geometry g = rig::BuildGeometry();
    const Geometry l8 = rig::Large8(2048, 2048);
    std::vector<Failing> v;
    v.push_back({"LanguageCount3", l8, 0x41, 3, {}, nullptr, 553, "Parameter out of range: Tellwicke2 - language cnt "});
    v.push_back({"LanguageCountMissing", l8, 0x41, 0, {}, nullptr, 553, "Missing parameter: Tellwicke2 - language cnt"});
    for (uint32_t id : {0x33u, 0x41u}) {
        const uint32_t blocks = id == 0x33 ? 100 : 20 + 30 * 4;
        v.push_back({"WorkspaceOneBlockShort" + std::to_string(id), g, id, 4, {},
                     [g, blocks](sim::SimHost& h, Job&) {
                         h.SetWorkspaceBytes(static_cast<uint32_t>((blocks - 1) * g.BlockBytes()));
                     },
                     545, "Work Space not large enough, check Database !!!", 0, "", true});
        // The image ends inside the first block read.
        const uint32_t firstRead = id == 0x33 ? 4096 - 1524 : 80;
        v.push_back({"ShortRead" + std::to_string(id), g, id, 4, {},
                     [g, firstRead](sim::SimHost& h, Job&) {
                         h.Image().SetImageSize(uint64_t{firstRead} * g.BlockBytes() + 100);
                     },
                     553, "ImageBufGet Failed"});
        for (uint32_t n = 1; n <= 4; ++n)
            v.push_back({"Alloc" + std::to_string(n) + "_" + std::to_string(id), l8, id, 4, {},
                         [n](sim::SimHost& h, Job&) { h.FailNthAlloc(n); }, 553, "No enough memory allocated\n"});
    }
    // A table word beyond the device.
    v.push_back({"WordBeyondDevice", g, 0x33, 3, {},
                 [g](sim::SimHost& h, Job&) {
                     uint8_t w[4];
                     hw::store_be32(w, 0xFFFFFFF0u);  // block 32767 of 4096
                     h.Image().SetBytes(h.Image().PageOffset(4096 - 1524 + 1, 0) + 40, w, 4);
                 },
                 40, "Address 0xFFFFFFF0 in image block 2573 lies beyond the device"});
    Run(v);
}

TEST_F(Tellwicke2Failures, DevicesTooSmall) {
    std::vector<Failing> v;
    struct Size {
        uint32_t id, lang, smallest;
    };
    for (const Size& s : {Size{0x33, 3, 2037}, Size{0x41, 4, 2041}, Size{0x41, 5, 2439}}) {
        for (uint32_t d : {s.smallest - 1, s.smallest}) {
            Geometry g = rig::Large8(d, d);
            g.pagesPerBlk = 4;  // small blocks: the whole workspace stays small
            v.push_back({"Device" + std::to_string(d) + "_" + std::to_string(s.id), g, s.id, s.lang, {}, nullptr,
                         d < s.smallest ? 553u : 0u, d < s.smallest ? "Device too small for the Tellwicke2 layout" : ""});
        }
    }
    Run(v);
}

TEST_F(Tellwicke2Failures, SocketsTheLayoutCannotServe) {
    const Geometry l8 = rig::Large8(2048, 2048);
    std::vector<Failing> v;
    // 201 listed blocks, and a list too long for a 528-byte page (68 entries).
    {
        Geometry g = rig::BuildGeometry();
        g.blkBadMax = 210;
        Bad4 bad;
        for (uint32_t b = 1000; b < 1201; ++b) bad[2].insert(b);
        v.push_back({"List201", g, 0x33, 3, bad, nullptr, 0, "", 0x4, "Too many bad blocks for the management page on Skt2"});
    }
    {
        Geometry g = rig::Small8(2048, 2048);
        g.blkBadMax = 80;
        Bad4 bad;
        for (uint32_t b = 1000; b < 1069; ++b) bad[0].insert(b);
        v.push_back({"ListPastSmallPage", g, 0x33, 3, bad, nullptr, 0, "", 0x1,
                     "Too many bad blocks for the management page on Skt4"});
        Bad4 fits;
        for (uint32_t b = 1000; b < 1068; ++b) fits[0].insert(b);
        v.push_back({"ListFillsSmallPage", g, 0x33, 3, fits, nullptr, 0, ""});
    }
    // A capped block with data (block 64 on a socket with a bad block in
    // 1 - 64), and the host that then stops.
    Bad4 capped;
    capped[1] = {10};
    const auto data64 = [l8](sim::SimHost& h, Job&) { h.Image().SetPage(64, 3, PatternPage(l8, 64, 3)); };
    v.push_back({"CappedBlockWithData", l8, 0x33, 3, capped, data64, 0, "", 0x2, "Image block 64 cannot be placed on Skt3"});
    v.push_back({"CappedBlockWithDataHostStops", l8, 0x33, 3, capped,
                 [data64](sim::SimHost& h, Job& j) {
                     data64(h, j);
                     h.SetFailAnswer(0);
                 },
                 553, "Image block 64 cannot be placed on Skt3", 0x2});
    // A folded block with data.
    v.push_back({"FoldedBlockWithData", l8, 0x41, 4, {},
                 [l8](sim::SimHost& h, Job&) {
                     h.Image().SetPage(100, 0, PatternPage(l8, 100, 0));
                 },
                 553, "Image block 100 cannot be placed on Skt1", 0xF, "Image block 100 cannot be placed on Skt4"});
    // Runs pushed past the dynamic area (0x41: 65 - 128).
    {
        Geometry g = l8;
        g.blkBadMax = 40;
        Bad4 bad;
        for (uint32_t b = 66; b <= 110; b += 2) bad[3].insert(b);
        v.push_back({"RunsPastTheirArea", g, 0x41, 4, bad, nullptr, 0, "", 0x8,
                     "Tellwicke2 layout does not fit the bad blocks on Skt1"});
    }
    Run(v);
}

// Random bad blocks in every area: the rig's invariants (no page programmed
// twice, nothing in a bad block) hold for both classes; a socket fails only
// with the layout's own texts, and every other socket reads as the target
// expects.
TEST_F(Tellwicke2, RandomBadBlocks) {
    std::mt19937 rng(7);
    bool first = true;
    for (int round = 0; round < 4; ++round) {
        const uint32_t id = round % 2 == 0 ? 0x33 : 0x41;
        const Geometry g = rig::Large8(2048, 2048);
        SCOPED_TRACE("round " + std::to_string(round));
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        Bad4 bad;
        for (int d = 0; d < 4; ++d)
            while (bad[d].size() < 20) {
                const uint32_t b = 1 + rng() % 2047;
                // Half of them in the dynamic area and the language regions.
                bad[d].insert(rng() % 2 ? b : (rng() % 2 ? 65 + b % 64 : 2048 - 1 - b % 1600));
            }
        Job j = MakeJob(g, id, id == 0x33 ? 3 : 4, bad);
        // A tail block that a socket's skip runs past the device's end stops
        // the job with 40 (the tail has no reserve): not selected.
        for (int d = 0; d < 4; ++d) {
            const TargetModel m = ModelFor(j, d);
            for (uint32_t b = g.devBlocks - 330; b < g.devBlocks; ++b)
                if (m.Translate(b).pastEnd) j.selected.erase(b);
        }
        SchemeRig r(host, g);
        Prepare(host, j);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, j.bad[d]);
        const sim::HostError e = Catch([&] {
            r.Init(id);
            r.PowerUp();
            r.Program();
            r.Verify();
        });
        ASSERT_EQ(e.code, 0u) << e.text;
        for (const std::string& line : Log())
            if (line.find("Skt") != std::string::npos && line.find("bad blocks=") == std::string::npos) {
                EXPECT_NE(line.find("Tellwicke2 layout does not fit"), std::string::npos) << line;
            }
        for (int d = 0; d < 4; ++d)
            if (!host.DutFailed(d)) CheckSocket(j, r, d);
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
    }
}

}  // namespace
