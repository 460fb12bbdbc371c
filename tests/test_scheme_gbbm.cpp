// "Samsung GBBM2" (0x21) on the GBBM reserved block area core, through the
// scheme rig: four sockets with different bad blocks, each socket's device
// contents byte for byte against pages built here from the on-flash format,
// a target-side reader that finds the pool control blocks, follows the block
// maps and recovers every image block, and the edge cases and errors as
// tables.
//
// The expected pages are built independently of the core: the pool control
// header and block map layouts, the spare marks with a parity code computed
// here from its bit definitions, the byte-pair exchange and the large-page
// composition table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GbbmFormat.h"
#include "GbbmTarget.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kGbbm2 = 0x21;
constexpr uint32_t kSector = 512;

// ---------------------------------------------------------------------------
// Job description and the model of one socket.

struct Job {
    // The block numbers below count device blocks, and image block 0 lands on device block
    // ubaStart. The tests keep ubaStart <= unlocked < rbaStart, and rbaStart + rbaBlocks ==
    // devBlocks, except where a refused layout is the point.
    Geometry g;
    uint32_t ubaStart = 0;
    // First block of the unlocked area. A bad block below it, boot blocks included, goes into the
    // locked map.
    uint32_t unlocked = 0;
    uint32_t rbaStart = 0;
    uint32_t rbaBlocks = 0;
    bool hostSpareDef = false;  // host item 8 non-zero: no byte-pair exchange

    // Number of image blocks that carry ordinary data. The three control blocks follow them as
    // logical blocks: with 96 image blocks, a reserve of 16 and ubaStart 4 this gives 76, so they
    // are logical blocks 76, 77 and 78. The subtraction is unsigned, so imgBlocks must cover both
    // other terms.
    uint32_t UbaBlocks() const { return g.imgBlocks - rbaBlocks - ubaStart; }
    // Counts words, not bytes: a page of 512 16-bit words has 1024 main bytes and still follows
    // the small-page layout.
    bool Large() const { return g.mainWords == 1024; }
    bool Swapped() const { return g.width == 16 && !hostSpareDef; }
    uint32_t MainBytes() const { return g.mainWords * g.WordBytes(); }
    uint32_t SpareBytes() const { return g.spareWords * g.WordBytes(); }
};

// Must run before the rig's Init, which reads these settings and refuses a layout when one is
// absent.
void ApplySettings(sim::SimHost& host, const Job& j) {
    host.SetNumber("Unlocked area: Start block", j.unlocked);
    host.SetNumber("RBA area: Start block", j.rbaStart);
    host.SetNumber("RBA area: Number of blocks", j.rbaBlocks);
    host.SetNumber("UBA area: Start block", j.ubaStart);
    // The two OS values play no part in the expected pages, but they have to be present: Init
    // fails with 553 without them.
    host.SetNumber("OS: Start block", 0);
    host.SetNumber("OS: Number of blocks", 0);
    if (j.hostSpareDef)
        host.SetSpareArea(8, 0x10);
    else
        host.SetSpareArea(8, 0);
}

// Control blocks and replacements as the format assigns them.
struct SocketModel {
    // Holds bad blocks inside the reserve too. Those get no replacement and appear in neither map;
    // they only make the cursors in Assign skip a block.
    std::set<uint32_t> bad;
    uint32_t upcb1 = 0, upcb2 = 0, lpcb = 0;
    std::map<uint32_t, uint32_t> repl;  // bad block outside the RBA -> replacement

    // Applies the area offset first and the replacement second. With ubaStart 4, image block 3
    // belongs on device block 7; if 7 is bad, the result is its entry in repl.
    uint32_t DeviceOf(const Job& j, uint32_t imgBlk) const {
        const uint32_t d = j.ubaStart + imgBlk;
        auto it = repl.find(d);
        return it == repl.end() ? d : it->second;
    }
    // Lists (bad, replacement) pairs in ascending bad-block order, because the set iterates that
    // way, and the map page stores its entries in the same order. Replacements stay absolute here;
    // ControlBuffer makes them relative. repl.at throws if a listed block has no replacement,
    // which Assign rules out for blocks below rbaStart.
    std::vector<std::pair<uint32_t, uint32_t>> Map(const Job& j, bool unlockedMap) const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t b : bad) {
            const bool in = unlockedMap ? (b >= j.unlocked && b < j.rbaStart) : b < j.unlocked;
            if (in) out.emplace_back(b, repl.at(b));
        }
        return out;
    }
};

// Models the division with two cursors that skip bad blocks: t runs down from the last device
// block, b runs up from rbaStart. Example with unlocked 40, rbaStart 80, 96 blocks and bad {4, 40,
// 47, 80, 81, 85}: the LPCB is 95, the UPCBs are 82 and 83, then 4 goes to 94, 40 to 84, and 47 to
// 86 because 85 is bad. The reserve must have enough good blocks, since the loops do not test
// whether the cursors meet.
SocketModel Assign(const Job& j, const std::set<uint32_t>& bad) {
    SocketModel m;
    m.bad = bad;
    const uint32_t n = j.g.devBlocks;
    auto isBad = [&](uint32_t b) { return bad.count(b) != 0; };
    uint32_t t = n - 1;
    while (isBad(t)) --t;
    m.lpcb = t--;
    uint32_t b = j.rbaStart;
    while (isBad(b)) ++b;
    m.upcb1 = b++;
    while (isBad(b)) ++b;
    m.upcb2 = b++;
    // The control blocks are already taken at this point, so they get the outermost good blocks.
    // The ascending order of the set decides which bad block receives which replacement; another
    // order would change both map pages.
    for (uint32_t x : bad) {
        if (x < j.unlocked) {
            while (isBad(t)) --t;
            m.repl[x] = t--;
        } else if (x < j.rbaStart) {
            while (isBad(b)) ++b;
            m.repl[x] = b++;
        }
    }
    return m;
}

// ---------------------------------------------------------------------------
// The expected pages, from the format.

// The 3-byte line/column parity of 512 bytes, from its bit definitions.
std::array<uint8_t, 3> RefParity(const uint8_t* d) {
    auto parity = [](unsigned v) { return static_cast<uint8_t>(__builtin_parity(v)); };
    // Parity of the bytes whose index has the given bit equal to set. For example line(0, 1)
    // covers the odd-numbered bytes and line(8, 0) the first 256.
    auto line = [&](int bit, unsigned set) {
        uint8_t p = 0;
        for (unsigned i = 0; i < 512; ++i)
            if (((i >> bit) & 1u) == set) p ^= parity(d[i]);
        return p;
    };
    // XOR of the 512 bytes keeps the parity of each bit column in one byte, so a column parity is
    // just the parity of a masked part of it.
    unsigned all = 0;
    for (unsigned i = 0; i < 512; ++i) all ^= d[i];
    auto col = [&](unsigned mask) { return parity(all & mask); };
    // Byte 0 carries index bits 0 to 3, byte 1 index bits 4 to 7, and byte 2 the column pairs with
    // index bit 8 in its two lowest bits. The result is not inverted: 512 bytes of 0xFF give 00 00
    // 00. A sector of zeros with only bit 0 of byte 0 set gives 55 55 55.
    std::array<uint8_t, 3> e{};
    e[0] = static_cast<uint8_t>(line(3, 1) << 7 | line(3, 0) << 6 | line(2, 1) << 5 | line(2, 0) << 4 |
                                line(1, 1) << 3 | line(1, 0) << 2 | line(0, 1) << 1 | line(0, 0));
    e[1] = static_cast<uint8_t>(line(7, 1) << 7 | line(7, 0) << 6 | line(6, 1) << 5 | line(6, 0) << 4 |
                                line(5, 1) << 3 | line(5, 0) << 2 | line(4, 1) << 1 | line(4, 0));
    e[2] = static_cast<uint8_t>(col(0xF0) << 7 | col(0x0F) << 6 | col(0xCC) << 5 | col(0x33) << 4 |
                                col(0xAA) << 3 | col(0x55) << 2 | line(8, 1) << 1 | line(8, 0));
    return e;
}

// Page kinds of this model, separate from the gbbm:: constants that select the scheme's own
// buffers.
enum PageKind { kULockPCH = 0, kLockPCHD = 2, kUnlockedMap = 3, kLockedMap = 4 };

// One control page buffer as the scheme builds it (marks and exchange done).
Bytes ControlBuffer(const Job& j, const SocketModel& m, PageKind kind) {
    // Starts from an erased page, so bytes that no step below writes stay 0xFF. The order matters:
    // main data first, because the parity covers it, then the spare marks, and the byte-pair
    // exchange last, because it has to move the marks as well.
    Bytes p(j.g.PageBytes(), 0xFF);
    if (kind == kULockPCH || kind == kLockPCHD) {
        // Copies exactly 8 characters, without a terminator; the next field starts directly at
        // byte 8.
        std::memcpy(p.data(), kind == kULockPCH ? "ULOCKPCH" : "LOCKPCHD", 8);
        hw::store_le16(&p[8], 1);
        // The unlocked header names the second UPCB, while the locked header names the LPCB it is
        // stored in.
        hw::store_le16(&p[10], static_cast<uint16_t>(kind == kULockPCH ? m.upcb2 : m.lpcb));
        std::fill(p.begin() + 12, p.begin() + 20, 0);
    } else {
        // A map starts with this 4-byte head, followed by 4-byte entries from byte 4 on. 4 + 127 *
        // 4 = 512, so 127 entries fill the sector and a longer map must not be passed in.
        const uint8_t head[4] = {0xFE, 0xFC, 0x01, 0x00};
        std::memcpy(p.data(), head, 4);
        size_t at = 4;
        for (auto [bad, rep] : m.Map(j, kind == kUnlockedMap)) {
            hw::store_le16(&p[at], static_cast<uint16_t>(bad));
            // The replacement is stored relative to the start of the reserve, the bad block as an
            // absolute number. With rbaStart 80, bad block 40 replaced by 84 becomes 28 00 04 00.
            hw::store_le16(&p[at + 2], static_cast<uint16_t>(rep - j.rbaStart));
            at += 4;
        }
    }
    uint8_t* spare = p.data() + j.MainBytes();
    if (j.g.mainWords == 512 && j.g.width == 8) {
        // Here the page has 512 main bytes, so the parity covers the whole main area and has to be
        // taken after the header or map is complete.
        const auto e = RefParity(p.data());
        size_t at = 0;
        uint32_t value = 0;
        // The value is a page number built from the nominal block, not from the block actually
        // assigned. With rbaStart 80 and 8 pages per block it is 640, stored as 80 02 00, even if
        // block 80 is bad and the first UPCB sits elsewhere.
        if (kind == kULockPCH) value = j.rbaStart * j.g.pagesPerBlk;
        if (kind == kLockPCHD) value = (j.g.devBlocks - 1) * j.g.pagesPerBlk;
        if (kind == kUnlockedMap) value = j.rbaStart * j.g.pagesPerBlk + 2;
        // The locked map has no leading value, so its marks begin at spare byte 0 and the parity
        // is at bytes 3 to 5. For the other kinds the marks move up by 3, the parity is at bytes 6
        // to 8, and 3 + 13 bytes fill the 16-byte spare exactly.
        if (kind != kLockedMap) {
            spare[0] = static_cast<uint8_t>(value);
            spare[1] = static_cast<uint8_t>(value >> 8);
            spare[2] = static_cast<uint8_t>(value >> 16);
            at = 3;
        }
        const uint8_t marks[13] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(spare + at, marks, 13);
    } else if (j.Large()) {
        // The same marks serve all four kinds, and only the first spare piece gets them. After the
        // exchange the 0xFE is found at spare byte 4 instead of 5.
        const uint8_t marks[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
        std::memcpy(spare, marks, 8);
    }  // 512 words on a 16-bit bus: the spare stays 0xFF
    // Covers main and spare alike. The parity branch above needs an 8-bit bus and the exchange a
    // 16-bit one, so the two never apply to the same page.
    if (j.Swapped())
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// What page `page` of control block d holds on a socket. imagePage: the
// image's page of the same logical block and page.
Bytes ExpectedControlPage(const Job& j, const SocketModel& m, uint32_t d, uint32_t page, const Bytes& imagePage) {
    // d is the control block's index, not a device block: 0 is the first UPCB, 1 the second UPCB
    // and 2 the LPCB. The second UPCB is expected blank on both page formats.
    const Bytes blank(j.g.PageBytes(), 0xFF);
    // Small pages: a control block has its header on pages 0 and 1 and its map from page 4 to the
    // end. Pages 2 and 3 differ: blank on the first UPCB, the image's own pages on the LPCB.
    if (!j.Large()) {
        if (d == 0 && page <= 1) return ControlBuffer(j, m, kULockPCH);
        if (d == 0 && page >= 4) return ControlBuffer(j, m, kUnlockedMap);
        if (d == 2 && page <= 1) return ControlBuffer(j, m, kLockPCHD);
        // Only pages 2 and 3 get here, since the line before has returned for pages 0 and 1.
        if (d == 2 && page <= 3) return imagePage;
        if (d == 2) return ControlBuffer(j, m, kLockedMap);
        return blank;
    }
    // On large pages the header and the map share pages 0 and 1 of the block, and the rest is
    // blank.
    if (d == 1 || page >= 2) return blank;
    // The large-page composition: four sectors, four 16-byte spare pieces.
    struct Src {
        const Bytes* buf;  // null: 0xFF
        // Counts 512-byte sectors when used in sec and 16-byte spare pieces when used in pcs.
        uint32_t index;
        // Copy just the 4-byte map head and leave the rest of the sector 0xFF. It has no effect in
        // pcs.
        bool headOnly;
    };
    // Both buffers come back already exchanged, and so does no further step here: every piece
    // copied below starts at an even offset and has an even length, so byte pairs stay whole.
    Bytes hdr = ControlBuffer(j, m, d == 0 ? kULockPCH : kLockPCHD);
    Bytes map = ControlBuffer(j, m, d == 0 ? kUnlockedMap : kLockedMap);
    std::array<Src, 4> sec, pcs;
    if (page == 0) {
        if (d == 0) {
            // First UPCB, page 0: the header sector twice, then two blank sectors, with the spare
            // pieces chosen the same way.
            sec = {Src{&hdr, 0, false}, Src{&hdr, 0, false}, Src{nullptr, 0, false}, Src{nullptr, 0, false}};
            pcs = sec;
        } else {
            // LPCB, page 0: sectors 2 and 3 and their spare pieces come from the image, so the
            // expected page depends on what the image holds at this logical block.
            sec = {Src{&hdr, 0, false}, Src{&hdr, 0, false}, Src{&imagePage, 2, false}, Src{&imagePage, 3, false}};
            pcs = sec;
        }
    } else {
        // Map page: two full copies of the map, then two sectors with only its head. The spare is
        // not cut down in the same way: all four pieces repeat piece 0.
        sec = {Src{&map, 0, false}, Src{&map, 0, false}, Src{&map, 0, true}, Src{&map, 0, true}};
        pcs = {Src{&map, 0, false}, Src{&map, 0, false}, Src{&map, 0, false}, Src{&map, 0, false}};
    }
    // The four spare pieces take 64 bytes. With 64 spare words on a 16-bit bus the spare has 128,
    // and the second half keeps the 0xFF set here.
    Bytes out(j.g.PageBytes(), 0xFF);
    for (uint32_t i = 0; i < 4; ++i) {
        if (sec[i].buf != nullptr) {
            const uint32_t n = sec[i].headOnly ? 4 : kSector;
            std::memcpy(&out[i * kSector], sec[i].buf->data() + sec[i].index * kSector, n);
        }
        if (pcs[i].buf != nullptr)
            std::memcpy(&out[j.MainBytes() + i * 16], pcs[i].buf->data() + j.MainBytes() + pcs[i].index * 16, 16);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The target-side reader (tests/support/GbbmTarget.h) on this scheme's
// format: it finds the pool control blocks in the RBA, reads their header
// and block map pages in the target's byte order, and maps image blocks to
// device blocks.

using TargetView = gbbmtarget::View;

gbbmtarget::Format TargetFormat(const Job& j) {
    gbbmtarget::Format f;
    f.g = j.g;
    f.rbaStart = j.rbaStart;
    f.swapped = j.Swapped();
    // The page on which ExpectedControlPage puts the map: page 1 on large pages, and on small
    // pages the first of the repeated copies.
    f.mapPage = j.Large() ? 1 : 4;
    return f;
}

Bytes TargetBytes(const Job& j, const uint8_t* page) { return gbbmtarget::TargetBytes(TargetFormat(j), page); }

TargetView ReadTarget(const Job& j, const rig::SimNand& nand) { return gbbmtarget::Read(TargetFormat(j), nand); }

// Looks the block up in the maps the reader took from the device, not in the model, so a wrong map
// entry shows up as wrong data.
uint32_t TargetDeviceOf(const Job& j, const TargetView& v, uint32_t imgBlk) {
    return gbbmtarget::DeviceOf(v, j.ubaStart, imgBlk);
}

// An image page whose bytes differ from sector to sector and piece to
// piece (no period that a sector or spare piece would hide).
Bytes PatternPage(uint32_t pageBytes, uint32_t blk, uint32_t page) {
    Bytes b(pageBytes);
    // The seed depends on block and page, so the content can be reproduced. The + 1 keeps block 0,
    // page 0 from starting with a seed of 0.
    uint32_t x = blk * 2654435761u ^ (page + 1) * 40503u;
    for (uint32_t i = 0; i < pageBytes; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of a generator modulo 2^32 repeat after a few
        // steps: its lowest bit simply alternates.
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// Writes image blocks, which include the logical blocks of the control blocks when asked for. The
// LPCB needs them, since part of its pages comes from the image.
void FillImage(sim::SimHost& host, const Geometry& g, const std::set<uint32_t>& blocks) {
    for (uint32_t b : blocks)
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) host.Image().SetPage(b, p, PatternPage(g.PageBytes(), b, p));
}

std::set<uint32_t> AllBlocks(uint32_t n) {
    std::set<uint32_t> s;
    for (uint32_t i = 0; i < n; ++i) s.insert(i);
    return s;
}

// ---------------------------------------------------------------------------

class Gbbm2 : public BbmFixture {
protected:
    // The cast is not checked at run time, so call this only after Init has created the scheme for
    // kGbbm2.
    static GbbmFormat* Core(const SchemeRig& r) { return static_cast<GbbmFormat*>(r.Scheme()); }

    // Every page of every device block of one socket against the model.
    void ExpectSocketContents(const Job& j, const SchemeRig& r, int s, const SocketModel& m,
                              const std::set<uint32_t>& programmedImageBlocks) {
        const rig::SimNand& nand = r.Nand(s);
        std::map<uint32_t, std::pair<bool, uint32_t>> expected;  // device block -> (control?, index)
        const uint32_t ctrl[3] = {m.upcb1, m.upcb2, m.lpcb};
        // The index d also gives the logical block, UbaBlocks() + d, which is used below to find
        // the matching image page.
        for (uint32_t d = 0; d < 3; ++d) expected[ctrl[d]] = {true, d};
        for (uint32_t i : programmedImageBlocks) {
            const uint32_t dev = m.DeviceOf(j, i);
            // Fails when an image block would land on a control block or on a block another image
            // block already uses. The ASSERT leaves this helper only; the test itself continues.
            ASSERT_EQ(expected.count(dev), 0u) << "socket " << s << ": device block " << dev << " used twice";
            expected[dev] = {false, i};
        }
        // Equal sizes, together with the loop below finding each programmed block in the model,
        // mean that the two sets are the same.
        EXPECT_EQ(nand.ProgrammedBlocks().size(), expected.size()) << "socket " << s;
        for (uint32_t b : nand.ProgrammedBlocks())
            EXPECT_EQ(expected.count(b), 1u) << "socket " << s << ": unexpected block " << b << " written";
        for (const auto& [dev, what] : expected) {
            for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                Bytes want;
                if (what.first) {
                    // The image page is looked up for all three control blocks, but
                    // ExpectedControlPage uses it only for the LPCB.
                    const uint32_t logBlk = j.UbaBlocks() + what.second;
                    want = ExpectedControlPage(j, m, what.second, p, host.Image().Page(logBlk * j.g.pagesPerBlk + p));
                } else {
                    want = host.Image().Page(what.second * j.g.pagesPerBlk + p);
                }
                const uint8_t* got = nand.Page(dev, p);
                ASSERT_NE(got, nullptr);
                // Compares the full page, main and spare, so marks and parity are covered too.
                ASSERT_EQ(Bytes(got, got + want.size()), want)
                    << "socket " << s << " device block " << dev << " page " << p
                    << (what.first ? " (control block " : " (image block ") << what.second << ")";
                // Blank pages of the control blocks count as well: they are programmed once with
                // 0xFF data, not skipped.
                EXPECT_EQ(nand.Programs(dev, p), 1u) << "socket " << s << " block " << dev << " page " << p;
            }
        }
    }

    // Replacement invariants: distinct, good, inside the reserve, never a
    // control block; the control blocks good, inside the reserve.
    static void ExpectInvariants(const Job& j, const SocketModel& m, int s) {
        // Looks only at the model, not at the device, so an error in Assign is caught here instead
        // of being taken for correct output. A set of fewer than three means that two control
        // blocks coincide.
        std::set<uint32_t> used = {m.upcb1, m.upcb2, m.lpcb};
        EXPECT_EQ(used.size(), 3u) << s;
        for (uint32_t c : used) {
            EXPECT_GE(c, j.rbaStart) << s;
            EXPECT_LT(c, j.g.devBlocks) << s;
            EXPECT_EQ(m.bad.count(c), 0u) << s;
        }
        for (auto [bad, rep] : m.repl) {
            // The set already holds the control blocks, so a failed insert means either a
            // replacement used twice or one placed on a control block.
            EXPECT_TRUE(used.insert(rep).second) << "socket " << s << ": replacement " << rep << " taken twice";
            EXPECT_EQ(m.bad.count(rep), 0u) << s;
            EXPECT_GE(rep, j.rbaStart) << s;
            EXPECT_LT(rep, j.g.devBlocks) << s;
        }
    }

    // The scheme's own state against the model.
    static void ExpectSchemeState(const Job& j, const SchemeRig& r, int s, const SocketModel& m) {
        GbbmFormat* c = Core(r);
        EXPECT_EQ(c->FirstUpcb(s), m.upcb1) << s;
        EXPECT_EQ(c->SecondUpcb(s), m.upcb2) << s;
        EXPECT_EQ(c->FirstLpcb(s), m.lpcb) << s;
        // BlockNumTranslate fills one entry per socket; only the entry of socket s is compared, as
        // each socket has its own replacements.
        BadBlockMgr::ulong phys[4];
        for (uint32_t i = 0; i < j.UbaBlocks(); ++i) {
            c->BlockNumTranslate(i, phys);
            ASSERT_EQ(phys[s], m.DeviceOf(j, i)) << "socket " << s << " image block " << i;
        }
    }

    // The reader: finds the control blocks, its maps equal the socket's
    // in-range bad lists, and every image block reads back.
    void ExpectTargetReads(const Job& j, const SchemeRig& r, int s, const SocketModel& m,
                           const std::set<uint32_t>& imageBlocks) {
        const TargetView v = ReadTarget(j, r.Nand(s));
        // Both optionals are dereferenced below, so the helper has to stop here when the reader
        // did not find a control block.
        ASSERT_TRUE(v.upcb1 && v.lpcb) << "socket " << s;
        EXPECT_TRUE(v.mapHeadersOk) << s;
        EXPECT_EQ(*v.upcb1, m.upcb1) << s;
        EXPECT_EQ(*v.upcb2Named, m.upcb2) << s;
        EXPECT_EQ(*v.lpcb, m.lpcb) << s;
        EXPECT_EQ(*v.lpcbNamed, m.lpcb) << s;
        // Compares order as well as content, with absolute replacement numbers on both sides.
        EXPECT_EQ(v.unlocked, m.Map(j, true)) << s;
        EXPECT_EQ(v.locked, m.Map(j, false)) << s;
        for (uint32_t i : imageBlocks) {
            // dev comes from the maps on the device, so this read-back tests the written maps
            // themselves and not just the data placement.
            const uint32_t dev = TargetDeviceOf(j, v, i);
            for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                const uint8_t* got = r.Nand(s).Page(dev, p);
                ASSERT_NE(got, nullptr) << "socket " << s << " image block " << i << " on block " << dev;
                ASSERT_EQ(Bytes(got, got + j.g.PageBytes()), host.Image().Page(i * j.g.pagesPerBlk + p))
                    << "socket " << s << " image block " << i << " page " << p;
            }
        }
    }
};

// Device layouts: 96 blocks (boot 0-3, locked 4-39, unlocked 40-79, RBA 80-95).
Job Small8Job() {
    Job j;
    j.g = rig::Small8();
    // The image is as long as the device, so the image has 96 - 16 - 4 = 76 data blocks and the
    // capacity for bad blocks is 16 - 3 = 13.
    j.g.devBlocks = j.g.imgBlocks = 96;
    // Eight pages leave pages 4 to 7 for the repeated map copies of the small-page layout.
    j.g.pagesPerBlk = 8;
    j.ubaStart = 4;
    j.unlocked = 40;
    j.rbaStart = 80;
    j.rbaBlocks = 16;
    return j;
}
Job Small16Job(bool hostSpareDef) {
    // Only the bus width changes. The control pages keep the small-page order, but their spare
    // carries no marks.
    Job j = Small8Job();
    j.g.width = 16;  // 512 + 16 words of 16 bits
    j.hostSpareDef = hostSpareDef;
    return j;
}
Job Large16Job(bool hostSpareDef) {
    // Four pages are enough here: header on page 0, map on page 1, and two blank pages behind
    // them.
    Job j = Small8Job();
    j.g.mainWords = 1024;
    j.g.spareWords = 64;
    j.g.width = 16;
    j.g.pagesPerBlk = 4;
    j.hostSpareDef = hostSpareDef;
    return j;
}

// Bad blocks per socket: none; boot area + locked + unlocked; the first and
// the second RBA block (inside the reserve) + unlocked + locked; the RBA's
// last block + locked + boot.
std::array<std::set<uint32_t>, 4> FourSockets(const Job& j) {
    // For the 96-block jobs the last set is {1, 5, 6, 39, 95}: block 95 is bad, so the LPCB is 94,
    // and the locked replacements run down from there as 93, 92, 91 and 90.
    const uint32_t n = j.g.devBlocks, r = j.rbaStart;
    return {std::set<uint32_t>{},
            std::set<uint32_t>{2, j.ubaStart + 3, j.unlocked + 1},
            std::set<uint32_t>{j.ubaStart, j.unlocked, j.unlocked + 7, r, r + 1, r + 5},
            std::set<uint32_t>{1, j.ubaStart + 1, j.ubaStart + 2, j.unlocked - 1, n - 1}};
}

struct ContentCase {
    const char* name;
    Job job;
    uint32_t window;
};

TEST_F(Gbbm2, FourSocketsByteForByteOnEveryPageFormat) {
    const ContentCase cases[] = {
        {"Small8", Small8Job(), 4},
        {"Small16Exchanged", Small16Job(false), 4},
        {"Small16HostSpareDef", Small16Job(true), 3},
        {"Large16Exchanged", Large16Job(false), 4},
        {"Large16HostSpareDef", Large16Job(true), 0},
    };
    // GoogleTest already calls SetUp before and TearDown after the body. The loop calls both per
    // case on top of that, so the fixture has to accept repeated calls.
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const Job& j = c.job;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        const auto bad = FourSockets(j);
        // The bad blocks must be in place before PowerUp, because that step builds the
        // replacements and the map pages from them.
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        r.SetWindowBlocks(c.window);
        FillImage(host, j.g, AllBlocks(j.g.imgBlocks));
        r.Init(kGbbm2);
        r.PowerUp();
        r.Program();
        // 76 data blocks plus the three control blocks make 79 for these jobs.
        EXPECT_EQ(r.BlocksProgrammed(), j.UbaBlocks() + 3);
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        r.Read();
        // Pages are numbered through the whole image. The loop ends at the data blocks, so the
        // control blocks are checked on the device below, not in the read-back image.
        for (uint32_t i = 0; i < j.UbaBlocks() * j.g.pagesPerBlk; ++i)
            ASSERT_EQ(r.ReadImage().Page(i), host.Image().Page(i)) << "read back page " << i;
        std::set<uint32_t> all;
        for (uint32_t i = 0; i < j.UbaBlocks(); ++i) all.insert(i);
        for (int s = 0; s < 4; ++s) {
            const SocketModel m = Assign(j, bad[s]);
            ExpectInvariants(j, m, s);
            ExpectSchemeState(j, r, s, m);
            ExpectSocketContents(j, r, s, m, all);
            ExpectTargetReads(j, r, s, m, all);
        }
        // The rig is shut down explicitly because r itself only goes out of scope after the
        // fixture's TearDown below.
        r.Teardown();
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        EXPECT_TRUE(host.FailReports().empty());
        TearDown();
    }
}

// This build's device: 4096 blocks of 64 pages of 1024 + 64 16-bit words. The
// job selects a few image blocks (the first, the remapped ones, the last);
// the scheme adds its control blocks to the selection itself.
TEST_F(Gbbm2, BuildGeometrySelectedBlocksAndControlBlocks) {
    for (bool hostSpareDef : {false, true}) {
        SCOPED_TRACE(hostSpareDef ? "host spare definition" : "exchanged");
        SetUp();
        Job j;
        j.g = rig::BuildGeometry();
        j.ubaStart = 8;
        // The layout gives 4096 - 200 - 8 = 3888 data blocks. The bad sets below include the first
        // and last block of an area: 8, 1023, 1024, 3895 and 4095.
        j.unlocked = 1024;
        j.rbaStart = 3896;
        j.rbaBlocks = 200;
        j.hostSpareDef = hostSpareDef;
        const std::array<std::set<uint32_t>, 4> bad = {
            std::set<uint32_t>{5, 100, 2000, 3896},
            std::set<uint32_t>{9, 1024, 3900, 4095},
            std::set<uint32_t>{},
            std::set<uint32_t>{3, 8, 1023, 3895, 3897, 4094},
        };
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        // With ubaStart 8 these reach the bad data blocks: image 1 is device block 9, 92 is 100,
        // 1015 is 1023, 1016 is 1024, 1992 is 2000 and 3887 is 3895. The last entry equals 3887
        // again, so the set has seven members.
        std::set<uint32_t> chosen = {0, 1, 92, 1015, 1016, 1992, 3887, j.UbaBlocks() - 1};
        // Clears the default selection and picks the blocks before Init, since Init adds the three
        // control blocks to whatever selection it finds.
        host.SetDefaultSelection(0, false);
        for (uint32_t b : chosen) host.BlockRangeSet(1, b, 1);
        host.BlockRangeCommit();
        FillImage(host, j.g, chosen);
        FillImage(host, j.g, {j.UbaBlocks() + 2});  // the LPCB's image pages
        r.Init(kGbbm2);
        for (uint32_t d = 0; d < 3; ++d) {
            EXPECT_TRUE(host.SocketStateGet(1, j.UbaBlocks() + d));
            EXPECT_TRUE(host.SocketStateGet(0, j.UbaBlocks() + d));
        }
        // Programming counts the control blocks, 3888 + 3, while the read count leaves them out.
        EXPECT_EQ(Core(r)->NumBlocksProgGet(), 3891u);
        EXPECT_EQ(Core(r)->NumBlocksReadGet(), 3888u);
        r.PowerUp();
        r.Program();
        // Seven chosen blocks plus three control blocks: 10.
        EXPECT_EQ(r.BlocksProgrammed(), chosen.size() + 3);
        r.Verify();
        for (int s = 0; s < 4; ++s) {
            const SocketModel m = Assign(j, bad[s]);
            ExpectInvariants(j, m, s);
            // Also proves that nothing outside the selection was written, since other programmed
            // blocks count as unexpected.
            ExpectSocketContents(j, r, s, m, chosen);
            ExpectTargetReads(j, r, s, m, chosen);
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// Map limits: 127 entries fill the map sector exactly; 128 listed bad
// blocks fail the socket, clear its maps and keep its earlier headers.

TEST_F(Gbbm2, MapHolds127EntriesAnd128FailTheSocket) {
    // The reserve of 150 blocks has room for 147 bad blocks, so 128 of them do not exhaust it. The
    // limit reached is the size of the map sector.
    Job j;
    j.g = rig::BuildGeometry();
    j.g.devBlocks = j.g.imgBlocks = 400;
    j.g.pagesPerBlk = 2;
    j.ubaStart = 2;
    j.unlocked = 100;
    j.rbaStart = 250;
    j.rbaBlocks = 150;
    SchemeRig r(host, j.g);
    ApplySettings(host, j);
    std::set<uint32_t> b127, b128, few = {120};
    // Blocks 110 to 236 are 127 blocks, and all lie in the unlocked area from 100 to 249. Block
    // 240 below is in the same area and makes 128.
    for (uint32_t b = 110; b < 237; ++b) b127.insert(b);
    b128 = b127;
    b128.insert(240);
    r.SetBadBlocks(0, b127);
    r.SetBadBlocks(1, few);
    r.Init(kGbbm2);
    r.PowerUp();
    EXPECT_TRUE(host.FailReports().empty());
    GbbmFormat* c = Core(r);
    {
        const SocketModel m = Assign(j, b127);
        const Bytes map(c->PageBuffer(gbbm::kUnlockedMap, 0), c->PageBuffer(gbbm::kUnlockedMap, 0) + j.g.PageBytes());
        EXPECT_EQ(map, ControlBuffer(j, m, kUnlockedMap));
        // Entry 126 starts at byte 4 + 126 * 4 = 508. TargetBytes undoes the byte-pair exchange
        // before the value is read.
        EXPECT_NE(hw::load_le32(&TargetBytes(j, map.data())[4 + 126 * 4]), 0xFFFFFFFFu);  // entry 126 in the last 4 bytes
    }
    // A copy, not a pointer, because the next PowerUp works on the same buffers and the comparison
    // needs the earlier content.
    const Bytes oldHeader(c->PageBuffer(gbbm::kUnlockedHeader, 1), c->PageBuffer(gbbm::kUnlockedHeader, 1) + j.g.PageBytes());
    // New devices: socket 1 now has 128.
    r.SetBadBlocks(1, b128);
    // Remembers the log length so that only lines from the second PowerUp are searched.
    const size_t logFrom = host.EventLog().size();
    r.PowerUp();
    const auto log = Log(logFrom);
    EXPECT_NE(std::find(log.begin(), log.end(), "Map table is too small for 128 blocks on DUT2 \n"), log.end());
    ASSERT_EQ(host.FailReports().size(), 1u);
    // Bit 1 stands for socket 1; the log text counts from one and calls the same socket DUT2.
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_READ);
    // Both maps are cleared, although only the unlocked one was too long, and the header below
    // keeps the bytes of the first PowerUp.
    EXPECT_EQ(Bytes(c->PageBuffer(gbbm::kUnlockedMap, 1), c->PageBuffer(gbbm::kUnlockedMap, 1) + j.g.PageBytes()),
              Bytes(j.g.PageBytes(), 0xFF));
    EXPECT_EQ(Bytes(c->PageBuffer(gbbm::kLockedMap, 1), c->PageBuffer(gbbm::kLockedMap, 1) + j.g.PageBytes()),
              Bytes(j.g.PageBytes(), 0xFF));
    EXPECT_EQ(Bytes(c->PageBuffer(gbbm::kUnlockedHeader, 1), c->PageBuffer(gbbm::kUnlockedHeader, 1) + j.g.PageBytes()), oldHeader);
    // The other sockets go on: socket 0 still has its 127 entries.
    EXPECT_EQ(Bytes(c->PageBuffer(gbbm::kUnlockedMap, 0), c->PageBuffer(gbbm::kUnlockedMap, 0) + j.g.PageBytes()),
              ControlBuffer(j, Assign(j, b127), kUnlockedMap));
    // The host stops the job when it answers 0.
    host.SetFailAnswer(0);
    // With the earlier answer the same failure let PowerUp finish for the other sockets. Answer 0
    // turns it into an exception with code 553.
    auto e = Catch([&] { r.PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty());
}

// ---------------------------------------------------------------------------
// Edge cases of the division, as a table.

struct EdgeCase {
    const char* name;
    uint32_t ubaStart, unlocked;
    std::set<uint32_t> bad;
    // Expected lengths of the two maps. A bad block inside the reserve counts in neither, and one
    // in the boot area counts as locked.
    size_t unlockedEntries, lockedEntries;
};

TEST_F(Gbbm2, DivisionEdgeCases) {
    const EdgeCase cases[] = {
        {"NoBadBlocks", 4, 40, {}, 0, 0},
        {"AllUnlockedFromBlock0", 0, 0, {7, 50}, 2, 0},
        {"LastBlockBad", 4, 40, {95}, 0, 0},
        {"BadInsideRba", 4, 40, {85, 90}, 0, 0},
        {"BootAreaBad", 4, 40, {3}, 0, 1},
        {"LockedAndUnlocked", 4, 40, {5, 39, 40, 79}, 2, 2},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Job j = Small8Job();
        j.ubaStart = c.ubaStart;
        j.unlocked = c.unlocked;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // Only socket 2 has bad blocks, so its results must not depend on the sockets before it.
        r.SetBadBlocks(2, c.bad);
        FillImage(host, j.g, AllBlocks(j.g.imgBlocks));
        r.Init(kGbbm2);
        r.PowerUp();
        r.Program();
        const SocketModel m = Assign(j, c.bad);
        // Holds the model to counts written by hand in the table before it is used to judge the
        // device contents.
        EXPECT_EQ(m.Map(j, true).size(), c.unlockedEntries);
        EXPECT_EQ(m.Map(j, false).size(), c.lockedEntries);
        std::set<uint32_t> all;
        for (uint32_t i = 0; i < j.UbaBlocks(); ++i) all.insert(i);
        ExpectSocketContents(j, r, 2, m, all);
        ExpectTargetReads(j, r, 2, m, all);
        ExpectInvariants(j, m, 2);
        // The LPCB takes the last good block, so with 95 bad it moves down by one.
        if (c.bad.count(95) != 0) {
            EXPECT_EQ(m.lpcb, 94u);
        }
        if (c.bad.empty()) {
            EXPECT_EQ(m.upcb1, 80u);
            EXPECT_EQ(m.upcb2, 81u);
            EXPECT_EQ(m.lpcb, 95u);
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// The small-page locked map spare: 0xFE at byte 0 and the code at 3-5; the
// unlocked pages' first UPCB pages 4 to the end all the same map.
TEST_F(Gbbm2, SmallPageMarksAndRepeatedMapPages) {
    Job j = Small8Job();
    SchemeRig r(host, j.g);
    ApplySettings(host, j);
    // Block 10 is below 40 and goes into the locked map, block 50 into the unlocked one, so each
    // map has one entry.
    r.SetBadBlocks(0, {10, 50});
    r.Init(kGbbm2);
    r.PowerUp();
    GbbmFormat* c = Core(r);
    const uint8_t* locked = c->PageBuffer(gbbm::kLockedMap, 0);
    const uint8_t* spare = locked + 512;
    const auto e = RefParity(locked);
    const uint8_t want[16] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(spare, spare + 16), Bytes(want, want + 16));
    const uint8_t* uhdr = c->PageBuffer(gbbm::kUnlockedHeader, 0) + 512;
    // The three bytes are little-endian: 640 is stored as 80 02 00.
    EXPECT_EQ(uhdr[0] | uhdr[1] << 8 | uhdr[2] << 16, 80u * 8);
    const uint8_t* lhdr = c->PageBuffer(gbbm::kLockedHeader, 0) + 512;
    EXPECT_EQ(lhdr[0] | lhdr[1] << 8 | lhdr[2] << 16, 95u * 8);
    const uint8_t* umap = c->PageBuffer(gbbm::kUnlockedMap, 0) + 512;
    // The unlocked map carries the header's value plus 2: 642.
    EXPECT_EQ(umap[0] | umap[1] << 8 | umap[2] << 16, 80u * 8 + 2);
    // The window holds image block 0 only. Pages that come from the scheme's own buffers can be
    // requested all the same.
    ImagePageInfo info = host.MakeWindow(0, 1);
    // Logical number of the first UPCB, directly after the data blocks; + 1 is the second UPCB and
    // + 2 the LPCB.
    const uint32_t first = c->m_UBABlkAmount;
    BadBlockMgr::DATA_MODE_E mode{};
    BadBlockMgr::uchar* ptrs[4] = {};
    for (uint32_t p = 4; p < j.g.pagesPerBlk; ++p) {
        c->PageDataGet(first, p, mode, ptrs, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        // Compares addresses, not contents: pages 4 to 7 all hand out the one map buffer of each
        // socket.
        for (int s = 0; s < 4; ++s) EXPECT_EQ(ptrs[s], c->PageBuffer(gbbm::kUnlockedMap, s));
    }
    // Blank pages: one blank buffer, handed to every socket.
    c->PageDataGet(first + 1, 0, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(ptrs[s], ptrs[0]);
        EXPECT_EQ(Bytes(ptrs[s], ptrs[s] + j.g.PageBytes()), Bytes(j.g.PageBytes(), 0xFF));
    }
    // The LPCB's image pages lie outside this window: the identity mapping refuses them.
    EXPECT_EQ(Catch([&] { c->PageDataGet(first + 2, 2, mode, ptrs, info); }).code, 40u);
    host.ReleaseWindow(info);
    r.Teardown();
}

// ---------------------------------------------------------------------------
// Initialize: the layout errors in the order they are checked.

struct SettingsCase {
    const char* name;
    uint32_t imgBlocks, ubaStart, unlocked, rbaStart, rbaBlocks;
    const char* missing;  // a setting left out, or null
    // 0 means that Init is expected to succeed; the text is then not compared.
    uint32_t code;
    const char* text;
};

TEST_F(Gbbm2, InitializeRefusesBadLayoutsInOrder) {
    // Rows with two faults fix the order of the checks. ImageFirstThenUba has 97 image blocks and
    // a UBA start of 96, and the image error must win; UbaFirstThenRba also has a reserve ending
    // at 106, and the UBA error must win. The smallest accepted reserve is 4 blocks, and the image
    // must have at least ubaStart + rbaBlocks, here 20.
    const SettingsCase cases[] = {
        {"Good", 96, 4, 40, 80, 16, nullptr, 0, ""},
        {"GoodFromBlock0", 96, 0, 0, 80, 16, nullptr, 0, ""},
        {"MissingUnlocked", 96, 4, 40, 80, 16, "Unlocked area: Start block", 553,
         "Missing parameter: Unlocked area: Start block"},
        {"MissingRbaSize", 96, 4, 40, 80, 16, "RBA area: Number of blocks", 553,
         "Missing parameter: RBA area: Number of blocks"},
        {"MissingRbaStart", 96, 4, 40, 80, 16, "RBA area: Start block", 553, "Missing parameter: RBA area: Start block"},
        {"MissingUbaStart", 96, 4, 40, 80, 16, "UBA area: Start block", 553, "Missing parameter: UBA area: Start block"},
        {"MissingOsStart", 96, 4, 40, 80, 16, "OS: Start block", 553, "Missing parameter: OS: Start block"},
        {"MissingOsSize", 96, 4, 40, 80, 16, "OS: Number of blocks", 553, "Missing parameter: OS: Number of blocks"},
        {"ImageBeyondDevice", 97, 4, 40, 80, 16, nullptr, 553, "Image blks exceed device blks"},
        {"ImageFirstThenUba", 97, 96, 40, 80, 16, nullptr, 553, "Image blks exceed device blks"},
        {"UbaBeyondDevice", 96, 96, 40, 80, 16, nullptr, 553, "UBA area exceeds device size."},
        {"UbaFirstThenRba", 96, 100, 40, 90, 16, nullptr, 553, "UBA area exceeds device size."},
        {"RbaBeyondDevice", 96, 4, 40, 81, 16, nullptr, 553, "RBA area exceeds device size."},
        {"RbaLargerThanDevice", 96, 4, 40, 0, 5000, nullptr, 553, "RBA area exceeds device size."},
        {"RbaNotAtEnd", 96, 4, 40, 79, 16, nullptr, 553, "RBA area is not at the end of the device"},
        {"UbaInRba", 96, 85, 86, 80, 16, nullptr, 553, "UBA start block is in RBA area."},
        {"UbaAtRbaStart", 96, 80, 80, 80, 16, nullptr, 553, "UBA start block is in RBA area."},
        {"UnlockedBelowUba", 96, 4, 3, 80, 16, nullptr, 553, "Start of second partition is below UBA start"},
        {"UnlockedAtRbaStart", 96, 4, 80, 80, 16, nullptr, 553, "Start of second partition overlaps with RBA area"},
        {"UnlockedInRba", 96, 4, 90, 80, 16, nullptr, 553, "Start of second partition overlaps with RBA area"},
        {"RbaOfThree", 96, 4, 40, 93, 3, nullptr, 553, "RBA area too small for the pool control blocks"},
        {"RbaOfOne", 96, 4, 40, 95, 1, nullptr, 553, "RBA area too small for the pool control blocks"},
        {"RbaOfZero", 96, 4, 40, 96, 0, nullptr, 553, "RBA area too small for the pool control blocks"},
        {"RbaOfFour", 96, 4, 40, 92, 4, nullptr, 0, ""},
        {"ImageShorterThanAreas", 19, 4, 40, 80, 16, nullptr, 553, "Image blks fewer than UBA start plus RBA blks"},
        {"ImageJustCoversAreas", 20, 4, 40, 80, 16, nullptr, 0, ""},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Job j = Small8Job();
        // Only the image length varies; the device stays at 96 blocks, so 97 is one too many.
        j.g.imgBlocks = c.imgBlocks;
        j.ubaStart = c.ubaStart;
        j.unlocked = c.unlocked;
        j.rbaStart = c.rbaStart;
        j.rbaBlocks = c.rbaBlocks;
        ApplySettings(host, j);
        // The setting is removed after ApplySettings has written the full set, so exactly one is
        // absent.
        if (c.missing != nullptr) host.Remove(c.missing);
        SchemeRig r(host, j.g);
        const auto e = Catch([&] { r.Init(kGbbm2); });
        EXPECT_EQ(e.code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.file, "..\\BBMgr_GBBM2");
        } else {
            // For the Good row this is 96 - 16 - 4 = 76. ImageJustCoversAreas gives 0, which is
            // accepted.
            EXPECT_EQ(Core(r)->m_UBABlkAmount, c.imgBlocks - c.rbaBlocks - c.ubaStart);
            // Three blocks of the reserve go to the control blocks; a reserve of 4 therefore
            // leaves room for one bad block.
            EXPECT_EQ(Core(r)->m_blk_bad_max, c.rbaBlocks - 3);
        }
        r.Teardown();
        TearDown();
    }
}

TEST_F(Gbbm2, InitializeLogsAndRegistry) {
    Job j = Small8Job();
    ApplySettings(host, j);
    SchemeRig r(host, j.g);
    r.Init(kGbbm2);
    const auto log = Log();
    const std::vector<std::string> want = {"m_usRBAStartNo=80, m_usRBABlkAmount=16", "m_usUBAStartNo=4",
                                           "m_UnlockedAreaStartBlk=40"};
    // The three lines must follow each other directly and in this order, not just occur somewhere
    // in the log.
    auto it = std::search(log.begin(), log.end(), want.begin(), want.end());
    EXPECT_NE(it, log.end());
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(kGbbm2, &q));
    void* v = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "Samsung GBBM2");
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "..\\BBMgr_GBBM2");
    EXPECT_EQ(r.Scheme()->GetBadBlockMarkOffset(), 0u);
    // Image blocks program main + spare (the base sets the spare flag); so do control blocks.
    EXPECT_EQ(r.Scheme()->NumWordsProgPerPageGet(0, 0), 528u);
    EXPECT_EQ(r.Scheme()->NumWordsProgPerPageGet(j.UbaBlocks(), 0), 528u);
    EXPECT_EQ(r.Scheme()->NumWordsReadPerPageGet(0, 0), 528u);
    // With the flag cleared, image blocks drop to the 512 main words for programming and reading.
    // Control blocks stay at 528, because their marks are in the spare.
    Core(r)->m_program_spare = 0;
    EXPECT_EQ(r.Scheme()->NumWordsProgPerPageGet(0, 0), 512u);
    EXPECT_EQ(r.Scheme()->NumWordsProgPerPageGet(j.UbaBlocks(), 0), 528u);
    EXPECT_EQ(r.Scheme()->NumWordsReadPerPageGet(0, 0), 512u);
    // The destructor's message is searched from here on, so the scheme has to be destroyed by
    // Teardown and not earlier.
    const size_t consoleFrom = Console().size();
    r.Teardown();
    EXPECT_NE(Console().find("BBMgr_GBBM2: dtor\n", consoleFrom), std::string::npos);
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// ---------------------------------------------------------------------------
// Requests out of range and page sizes.

TEST_F(Gbbm2, BlocksAndPagesOutOfRange) {
    Job j = Small8Job();
    ApplySettings(host, j);
    SchemeRig r(host, j.g);
    r.Init(kGbbm2);
    r.PowerUp();
    BadBlockMgr* s = r.Scheme();
    // 76 for this job, so 78 is the last logical block, the LPCB, and 79 is the first one refused.
    const uint32_t uba = j.UbaBlocks();
    ImagePageInfo info = host.MakeWindow(0, 1);
    BadBlockMgr::ulong phys[4];
    BadBlockMgr::DATA_MODE_E mode{};
    BadBlockMgr::uchar* ptrs[4] = {};
    struct Req {
        uint32_t blk, page;
        bool translate;
        uint32_t code;
    };
    // Both sides of each limit are tried: blocks uba + 2 and uba + 3, and pages 7 and 8 of an
    // 8-page block. The accepted page requests are answered from the scheme's buffers, so the
    // one-block window does not hinder them.
    const Req reqs[] = {
        {uba + 2, 0, true, 0},  {uba + 3, 0, true, 40},  {uba + 4, 0, true, 40},
        {uba + 2, 0, false, 0}, {uba + 3, 0, false, 40}, {uba + 4, 0, false, 40},
        {uba, 8, false, 40},    {uba, 7, false, 0},
    };
    for (const Req& q : reqs) {
        SCOPED_TRACE(std::to_string(q.blk) + "/" + std::to_string(q.page));
        const auto e = Catch([&] {
            if (q.translate)
                s->BlockNumTranslate(q.blk, phys);
            else
                s->PageDataGet(q.blk, q.page, mode, ptrs, info);
        });
        EXPECT_EQ(e.code, q.code);
        // These refusals carry a code only, unlike the layout errors of Init, which also have a
        // text.
        if (q.code != 0) {
            EXPECT_FALSE(e.hasText);
        }
    }
    host.ReleaseWindow(info);
    r.Teardown();
}

struct SizeCase {
    const char* name;
    uint32_t mainWords, spareWords;
    uint8_t width;
    uint32_t generateCode;  // from BadBlocksReadNotify
    const char* generateText;
    uint32_t pageCode;  // from a control page request
    const char* pageText;
};

TEST_F(Gbbm2, PageSizes) {
    // A size can fail in two stages. Some are refused while PowerUp builds the control pages;
    // others get through that and fail when a control page is requested. The composed large page
    // needs four 16-byte spare pieces: 32 words of 16 bits are just the 64 bytes required, and 16
    // words are too few.
    const SizeCase cases[] = {
        {"Small8", 512, 16, 8, 0, "", 0, ""},
        {"Small16", 512, 16, 16, 0, "", 0, ""},
        {"Large16", 1024, 64, 16, 0, "", 0, ""},
        {"Large16ShortSpare", 1024, 32, 16, 0, "", 0, ""},
        {"Words2048", 2048, 64, 16, 0, "", 552, "Under development."},
        {"Words256", 256, 8, 8, 552, "Under development.", 552, "Under development."},
        {"Words4096", 4096, 128, 16, 552, "Not defined spare area.", 552, "Not defined spare area."},
        {"Words1024On8Bits", 1024, 32, 8, 0, "", 552, "Not defined spare area."},
        {"Large16TooShortSpare", 1024, 16, 16, 0, "", 552, "Not defined spare area."},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Job j = Small8Job();
        j.g.mainWords = c.mainWords;
        j.g.spareWords = c.spareWords;
        j.g.width = c.width;
        ApplySettings(host, j);
        SchemeRig r(host, j.g);
        r.SetBadBlocks(1, {50});
        r.Init(kGbbm2);
        const size_t consoleFrom = Console().size();
        auto e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, c.generateCode);
        if (c.generateCode != 0) {
            EXPECT_EQ(e.text, c.generateText);
        }
        // Without generated control pages there is nothing to request, so the second stage is
        // tried only after a successful first one.
        if (c.generateCode == 0) {
            // The window starts at the first control block and covers four logical blocks, so it
            // includes the LPCB. Its page 0 takes sectors 2 and 3 from the image on large pages.
            ImagePageInfo info = host.MakeWindow(j.UbaBlocks(), 4);
            BadBlockMgr::DATA_MODE_E mode{};
            BadBlockMgr::uchar* ptrs[4] = {};
            e = Catch([&] { r.Scheme()->PageDataGet(j.UbaBlocks() + 2, 0, mode, ptrs, info); });
            EXPECT_EQ(e.code, c.pageCode);
            if (c.pageCode != 0) {
                EXPECT_EQ(e.text, c.pageText);
            }
            host.ReleaseWindow(info);
        }
        const bool notDefined = std::string(c.generateText) == "Not defined spare area." ||
                                std::string(c.pageText) == "Not defined spare area.";
        // Checked in both directions: the page size must be printed along with this error and must
        // not be printed for any other outcome.
        EXPECT_EQ(Console().find("m_page_size = " + std::to_string(c.mainWords) + "\n", consoleFrom) !=
                      std::string::npos,
                  notDefined);
        r.Teardown();
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// Checks behind the base's own: reached only when the list holds more than
// the capacity that the RBA gives.

TEST_F(Gbbm2, ListBeyondCapacityFailsOnlyThatSocket) {
    Job j = Small8Job();
    ApplySettings(host, j);
    SchemeRig r(host, j.g);
    r.SetBadBlocks(3, {45});
    r.Init(kGbbm2);
    r.PowerUp();
    GbbmFormat* c = Core(r);
    // Kept for comparison, because a failing socket must retain the control block from its last
    // good division.
    const auto before = c->FirstLpcb(1);
    // Raises only the count, past what the reserve can take: the capacity is 16 - 3 = 13, so the
    // count becomes 14, the number in the expected message.
    c->m_bad_blk_listed[1] = c->m_blk_bad_max + 1;
    const size_t logFrom = host.EventLog().size();
    // 0 means that the work goes on for the remaining sockets; at the end of the test the host
    // answers 0 and the same condition returns 1.
    EXPECT_EQ(c->PCBBufferGenerate(), 0);
    const auto log = Log(logFrom);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Reserved block array too small, need:14 blocks on DUT2 \n");
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
    EXPECT_EQ(c->FirstLpcb(1), before);
    EXPECT_EQ(c->FirstUpcb(3), 80u);
    // Restores socket 1, so that socket 2 is the only one over the limit in the second half.
    c->m_bad_blk_listed[1] = 0;
    host.SetFailAnswer(0);
    c->m_bad_blk_listed[2] = c->m_blk_bad_max + 1;
    EXPECT_EQ(c->CalculateReplacementBlks(), 1);
    r.Teardown();
}

TEST_F(Gbbm2, CursorsThatMeetRaiseRbaTableOverflow) {
    Job j = Small8Job();
    ApplySettings(host, j);
    SchemeRig r(host, j.g);
    r.Init(kGbbm2);
    GbbmFormat* c = Core(r);
    // The lists hold one entry more than the capacity: 14 unlocked bad
    // blocks need 14 + 3 > 16 RBA blocks.
    c->NewDevicesNotify();
    // Raises the limit from 13 to 14, so that the 14 reports below pass the capacity check and the
    // overflow is met by the cursors themselves.
    c->m_blk_bad_max += 1;
    // Blocks 41 to 54, 14 in number, reported for socket 0 through its mask bit.
    for (uint32_t b = 41; b < 55; ++b) c->ReportBadBlock(0x1, b);
    const auto e = Catch([&] { c->CalculateReplacementBlks(); });
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.text, "RBA table overflow");
    EXPECT_EQ(e.file, "..\\BBMgr_GBBM2");
    // Puts the capacity back before the rig is torn down.
    c->m_blk_bad_max -= 1;
    r.Teardown();
}

TEST_F(Gbbm2, HelpersAndBasic16MarksRefuseHigherKinds) {
    Job j = Large16Job(false);
    ApplySettings(host, j);
    SchemeRig r(host, j.g);
    r.Init(kGbbm2);
    GbbmFormat* c = Core(r);
    Bytes page(j.g.PageBytes(), 0xFF);
    // 4 is the highest kind accepted. The marks go to byte 2048, directly behind the 1024 main
    // words.
    c->SetSpareAreaValuesLargeDW(page.data(), 4);
    const uint8_t want[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    // The 0xFE is still at byte 5 although this job exchanges byte pairs, so setting the marks and
    // exchanging are separate steps.
    EXPECT_EQ(Bytes(page.begin() + 2048, page.begin() + 2056), Bytes(want, want + 8));
    const size_t consoleFrom = Console().size();
    const auto e = Catch([&] { c->SetSpareAreaValuesLargeDW(page.data(), 5); });
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.text, "Not a special block.");
    EXPECT_NE(Console().find("special_block = 5\n", consoleFrom), std::string::npos);
    EXPECT_EQ(GbbmFormat::SwapEndian(0x11223344u), 0x44332211u);
    // An odd length on purpose: the last byte has no partner and must stay where it is.
    uint8_t pairs[5] = {1, 2, 3, 4, 5};
    GbbmFormat::SwapEndianBuff(pairs, 5);
    EXPECT_EQ(Bytes(pairs, pairs + 5), (Bytes{2, 1, 4, 3, 5}));
    r.Teardown();
}

}  // namespace
