// "Samsung GBBM2_UPCB" (0x1C) on the GBBM core, through the scheme rig: four
// sockets with different bad blocks on small pages of either bus and on
// 1024- and 2048-word 16-bit pages, each socket's device byte for byte
// against pages built here from the format (both UPCB headers, the maps, the
// image sectors and pieces the control pages take, the marks and the
// byte-pair exchange), for each LPCB location; the location's log lines and
// read-back page as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GbbmFormat.h"
#include "HammingReference.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bytes = std::vector<uint8_t>;

// Selects the scheme under test, both in the placement cases and in the direct Init calls.
constexpr uint32_t kUpcb = 0x1C;
// Unit in which the larger control pages are put together: header or map copies and image sectors
// are all laid at multiples of it.
constexpr uint32_t kSector = 512;

// Block layout of one case. On the 96-block devices of MakeJob the image has 96 - 16 - 4 = 76 data
// blocks, which start on device block 4 and end on 79, just below the RBA at 80. The control
// blocks are then image blocks 76, 77 and 78.
struct Job {
    Geometry g;
    uint32_t ubaStart = 4, unlocked = 40, rbaStart = 80, rbaBlocks = 16;
    bool hostSpareDef = false;
    uint32_t location = 0;

    uint32_t UbaBlocks() const { return g.imgBlocks - rbaBlocks - ubaStart; }
    // Only a 16-bit bus without a host spare definition has the bytes of its control pages
    // exchanged; on 8 bits hostSpareDef changes nothing in the model.
    bool Swapped() const { return g.width == 16 && !hostSpareDef; }
    uint32_t MainBytes() const { return g.mainWords * g.WordBytes(); }
    // Where the LPCB's large pages take their image data.
    uint32_t LpcbSource() const {
        // Small pages, location 0 and a location above 2 keep the LPCB's own image block, 78 in
        // the 96-block layout. Locations 1 and 2 on larger pages take block 95.
        return g.mainWords != 512 && (location == 1 || location == 2) ? g.devBlocks - 1 : UbaBlocks() + 2;
    }
};

void ApplySettings(sim::SimHost& host, const Job& j) {
    host.SetNumber("Unlocked area: Start block", j.unlocked);
    rig::WriteArea(host, "RBA area", j.rbaStart, j.rbaBlocks);
    host.SetNumber("UBA area: Start block", j.ubaStart);
    rig::WriteArea(host, "OS", 0, 1);
    host.SetNumber("LPCB location in image file", j.location);
    host.SetSpareArea(8, j.hostSpareDef ? 0x10 : 0);
}

// What one socket's bad blocks do to the placement. ctrl holds the device blocks of the first
// UPCB, the second UPCB and the LPCB in that order, so its index is also the offset from image
// block UbaBlocks(). repl has entries only for bad blocks below rbaStart; a bad block inside the
// RBA is merely stepped over.
struct SocketModel {
    std::set<uint32_t> bad;
    std::vector<uint32_t> ctrl;
    std::map<uint32_t, uint32_t> repl;
    // The key is a device block, not an image block: with ubaStart 4, image block 3 is looked up
    // as block 7, and stays there unless 7 is bad.
    uint32_t DeviceOf(const Job& j, uint32_t imgBlk) const {
        auto it = repl.find(j.ubaStart + imgBlk);
        return it == repl.end() ? j.ubaStart + imgBlk : it->second;
    }
};

// Two cursors take blocks out of the RBA: t runs down from the device's end and b runs up from
// rbaStart, both stepping over bad blocks. For bad blocks 7, 41 and 85 the LPCB gets 95, the UPCBs
// get 80 and 81, block 7 moves to 94 and block 41 to 82. The RBA must be large enough that the
// cursors do not meet.
SocketModel Assign(const Job& j, const std::set<uint32_t>& bad) {
    SocketModel m;
    m.bad = bad;
    auto isBad = [&](uint32_t b) { return bad.count(b) != 0; };
    uint32_t t = j.g.devBlocks - 1;
    while (isBad(t)) --t;
    // Taken before any replacement, so the LPCB has the highest good block. If 95 is bad it sits
    // on 94 and the first locked replacement on 93.
    const uint32_t lpcb = t--;
    uint32_t b = j.rbaStart;
    for (int i = 0; i < 2; ++i) {
        while (isBad(b)) ++b;
        m.ctrl.push_back(b++);
    }
    m.ctrl.push_back(lpcb);
    // A set iterates in ascending order, so replacements are handed out by block number, whatever
    // order a case lists its bad blocks in: 2 and 4 get 94 and 93.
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

// Seeds a linear congruential generator from block and page, so a page can be rebuilt at any time
// for comparison. The bytes come from bit 16 upwards because the low bits of such a generator
// repeat after short periods.
Bytes PatternPage(uint32_t pageBytes, uint32_t blk, uint32_t page) {
    Bytes b(pageBytes);
    uint32_t x = blk * 2654435761u ^ (page + 1) * 40503u;
    for (uint32_t i = 0; i < pageBytes; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// Kinds: 0 ULOCKPCH naming the second UPCB, 5 naming the first, 2 LOCKPCHD,
// 3 unlocked map, 4 locked map.
Bytes ControlBuffer(const Job& j, const SocketModel& m, int kind) {
    // What is not written below stays 0xFF, as in erased flash.
    Bytes p(j.g.PageBytes(), 0xFF);
    if (kind == 0 || kind == 2 || kind == 5) {
        std::memcpy(p.data(), kind == 2 ? "LOCKPCHD" : "ULOCKPCH", 8);
        hw::store_le16(&p[8], 1);
        // The UPCB headers name each other's device block, while the LPCB header (kind 2) names
        // its own. These are the blocks after bad-block handling, so they differ from socket to
        // socket.
        hw::store_le16(&p[10], static_cast<uint16_t>(m.ctrl[kind == 0 ? 1 : kind == 5 ? 0 : 2]));
        std::fill(p.begin() + 12, p.begin() + 20, 0);
    } else {
        const uint8_t head[4] = {0xFE, 0xFC, 0x01, 0x00};
        std::memcpy(p.data(), head, 4);
        size_t at = 4;
        for (uint32_t b : m.bad) {
            // Bad blocks inside the RBA belong to neither map. They have no entry in repl, so
            // letting one through would make the at() below throw.
            const bool in = kind == 3 ? (b >= j.unlocked && b < j.rbaStart) : b < j.unlocked;
            if (!in) continue;
            hw::store_le16(&p[at], static_cast<uint16_t>(b));
            // The replacement is stored relative to the RBA's start: block 41 moved to 82 gives
            // the pair 41, 2, and block 7 moved to 94 gives 7, 14.
            hw::store_le16(&p[at + 2], static_cast<uint16_t>(m.repl.at(b) - j.rbaStart));
            at += 4;
        }
    }
    uint8_t* spare = p.data() + j.MainBytes();
    if (j.g.mainWords == 512) {
        uint8_t e[3];
        // Computed once the header or map is complete and before the byte exchange at the end, so
        // it covers the bytes in their unexchanged order.
        testref::EccGen3(p.data(), 512, e);
        const uint32_t ppb = j.g.pagesPerBlk;
        // Page numbers built from the nominal area bounds, not from m.ctrl: with 8 pages per block
        // kind 0 holds 80 * 8 = 640 even on a socket where block 80 is bad. Kind 4 has no value.
        const std::map<int, uint32_t> values = {
            {0, j.rbaStart * ppb}, {2, (j.g.devBlocks - 1) * ppb}, {3, j.rbaStart * ppb + 2}};
        size_t at = 0;
        // A value takes three spare bytes, low byte first, and pushes the 13 marks behind it, 16
        // bytes in all. Without one the marks start at the first spare byte.
        if (auto v = values.find(kind); v != values.end()) {
            spare[0] = static_cast<uint8_t>(v->second);
            spare[1] = static_cast<uint8_t>(v->second >> 8);
            spare[2] = static_cast<uint8_t>(v->second >> 16);
            at = 3;
        }
        const uint8_t marks[13] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(spare + at, marks, 13);
    } else {
        spare[5] = 0xFE;
    }
    // Must come last: header, map and spare are written in little-endian order first, then main
    // and spare are exchanged together.
    if (j.Swapped())
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// d counts the control blocks: 0 and 1 for the UPCBs, 2 for the LPCB. Small pages use one page per
// copy of a header or map; larger pages hold all header copies in page 0 and all map copies in
// page 1.
Bytes ExpectedControlPage(const Job& j, const SocketModel& m, uint32_t d, uint32_t page, const sim::SimHost& host) {
    const Bytes blank(j.g.PageBytes(), 0xFF);
    const uint32_t ppb = j.g.pagesPerBlk;
    if (j.g.mainWords == 512) {
        if (d == 1) return blank;
        if (page <= 1) return ControlBuffer(j, m, d == 0 ? 0 : 2);
        if (page >= 4) return ControlBuffer(j, m, d == 0 ? 3 : 4);
        // Pages 2 and 3 of the LPCB keep the image's own content; in the 96-block layout page 2 is
        // image page 78 * 8 + 2 = 626.
        return d == 0 ? blank : host.Image().Page((j.UbaBlocks() + 2) * ppb + page);
    }
    if (page >= 2) return blank;
    Bytes out(j.g.PageBytes(), 0xFF);
    const uint32_t main = j.MainBytes();
    if (page == 1) {
        const Bytes map = ControlBuffer(j, m, d == 2 ? 4 : 3);
        std::memcpy(&out[0], map.data(), kSector);
        std::memcpy(&out[kSector], map.data(), kSector);
        // The last two sectors repeat only the map's four leading bytes; no entries follow there.
        std::memcpy(&out[2 * kSector], map.data(), 4);
        std::memcpy(&out[3 * kSector], map.data(), 4);
        for (int i = 0; i < 4; ++i) std::memcpy(&out[main + 16 * i], &map[main], 16);
        return out;
    }
    const Bytes hdr = ControlBuffer(j, m, d == 0 ? 0 : d == 1 ? 5 : 2);
    const Bytes pieces = ControlBuffer(j, m, d == 2 ? 2 : 0);
    // The UPCBs take their image sectors from their own image blocks, so only the LPCB's page
    // depends on the location setting.
    const uint32_t src = d == 2 ? j.LpcbSource() : j.UbaBlocks() + d;
    const Bytes img = host.Image().Page(src * ppb);
    std::memcpy(&out[0], hdr.data(), kSector);
    std::memcpy(&out[kSector], hdr.data(), kSector);
    // Sectors 2 and 3 and their spare pieces come from the image as they are; the byte exchange
    // touches only what ControlBuffer builds. On 2048-word pages the main area past these four
    // sectors stays 0xFF.
    std::memcpy(&out[2 * kSector], &img[2 * kSector], 2 * kSector);
    std::memcpy(&out[main], &pieces[main], 16);
    std::memcpy(&out[main + 16], &pieces[main], 16);
    std::memcpy(&out[main + 32], &img[main + 32], 32);
    return out;
}

// Shrinks the geometry to 96 blocks of 8 pages and keeps the base's page format. Image and device
// are equally long, so the last device block is also an image block that can be filled.
Job MakeJob(const Geometry& base, bool hostSpareDef, uint32_t location) {
    Job j;
    j.g = base;
    j.g.devBlocks = j.g.imgBlocks = 96;
    j.g.pagesPerBlk = 8;
    j.hostSpareDef = hostSpareDef;
    j.location = location;
    return j;
}

// Socket 0 has a bad block in each area, the RBA one beyond the blocks in use. Socket 1 loses the
// last block, which moves the LPCB to 94. Socket 2 has the first UBA and first unlocked block bad,
// and block 2, which gets a replacement though no image block lies there. Socket 3 loses 80 and
// 81, so its UPCBs move to 82 and 83.
std::array<std::set<uint32_t>, 4> FourSockets(const Job& j) {
    const uint32_t n = j.g.devBlocks, r = j.rbaStart;
    return {std::set<uint32_t>{r + 5, j.ubaStart + 3, j.unlocked + 1},
            std::set<uint32_t>{n - 1, j.ubaStart + 1, j.unlocked + 7},
            std::set<uint32_t>{2, j.ubaStart, j.unlocked},
            std::set<uint32_t>{r, r + 1, 1, j.unlocked - 1}};
}

class Gbbm2Upcb : public BbmFixture {
protected:
    rig::PlacementCase Placement(const std::string& name, const Job& j, std::array<std::set<uint32_t>, 4> bad) {
        rig::PlacementCase c;
        c.name = name;
        c.g = j.g;
        c.scheme = kUpcb;
        c.bad = bad;
        // Captures the job by value, because the lambda is kept in the case and called after this
        // function has returned.
        c.settings = [j](sim::SimHost& h) {
            ApplySettings(h, j);
            // Fills the whole image, including blocks that are not programmed, so data taken from
            // a wrong block shows up as a mismatch.
            for (uint32_t b = 0; b < j.g.imgBlocks; ++b)
                for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p)
                    h.Image().SetPage(b, p, PatternPage(j.g.PageBytes(), b, p));
        };
        for (uint32_t d = 0; d < 3; ++d)
            for (int s = 0; s < 4; ++s) c.map[j.UbaBlocks() + d][s] = Assign(j, bad[s]).ctrl[d];
        c.check = [this, j, bad](const SchemeRig& r) {
            EXPECT_EQ(r.BlocksProgrammed(), j.UbaBlocks() + 3);
            // The last device block lies outside the LPCB's window.
            if (j.LpcbSource() != j.UbaBlocks() + 2) EXPECT_GT(host.WorkspaceReads(), 0u);
            for (int s = 0; s < 4; ++s) {
                const SocketModel m = Assign(j, bad[s]);
                // Device block to its kind and index: true with the control block number, or false
                // with the image block. Data blocks go through DeviceOf, so a bad home block is
                // looked for at its replacement.
                std::map<uint32_t, std::pair<bool, uint32_t>> expected;
                for (uint32_t d = 0; d < 3; ++d) expected[m.ctrl[d]] = {true, d};
                for (uint32_t i = 0; i < j.UbaBlocks(); ++i) expected[m.DeviceOf(j, i)] = {false, i};
                for (const auto& [dev, what] : expected)
                    for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                        const Bytes want = what.first ? ExpectedControlPage(j, m, what.second, p, host)
                                                      : host.Image().Page(what.second * j.g.pagesPerBlk + p);
                        const uint8_t* got = r.Nand(s).Page(dev, p);
                        // ASSERT returns from this lambda only, so the first difference ends the
                        // check of this case and the other cases still run.
                        ASSERT_NE(got, nullptr) << "socket " << s << " block " << dev << " page " << p;
                        ASSERT_EQ(Bytes(got, got + want.size()), want)
                            << "socket " << s << " device block " << dev << " page " << p
                            << (what.first ? " (control block " : " (image block ") << what.second << ")";
                    }
            }
        };
        return c;
    }
};

// Four page formats, two spare settings and three locations make 24 cases, each with the same four
// bad-block sets.
TEST_F(Gbbm2Upcb, FourSocketsByteForByteOnEveryPageFormat) {
    std::vector<rig::PlacementCase> cases;
    const std::pair<const char*, Geometry> formats[] = {
        {"Small8", rig::Small8()},
        {"Small16", rig::Word512x16()},
        {"Word1024x16", rig::BuildGeometry()},
        {"Word2048x16", rig::Word2048x16()},
    };
    for (const auto& [name, g] : formats)
        for (bool def : {false, true})
            for (uint32_t location : {0u, 1u, 2u}) {
                const Job j = MakeJob(g, def, location);
                cases.push_back(Placement(std::string(name) + (def ? "HostSpareDef" : "Exchanged") + "Location" +
                                              std::to_string(location),
                                          j, FourSockets(j)));
            }
    RunPlacements(cases);
}

// The location's log line, its value as used, and the page the LPCB is read
// back against (location 1: the last device block; else its own).
TEST_F(Gbbm2Upcb, LpcbLocation) {
    struct Case {
        uint32_t setting;
        std::string line;
        bool readsLastBlock;
    };
    const Case cases[] = {
        {0, "m_LPCB_Location=0, Next block after UPCB#2", false},
        {1, "m_LPCB_Location=1, Last block of device image", true},
        {2, "m_LPCB_Location=2, Last block of device image (DLL handle)", false},
        {5, "Error: m_LPCB_Location = 5 is larger than 2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Run by hand for each row and paired with the TearDown at the loop's end; gtest's own
        // calls come on top.
        SetUp();
        const Job j = MakeJob(rig::BuildGeometry(), false, c.setting);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // Both candidate source blocks, 78 and 95, get different patterns on page 3, so the bytes
        // read tell which one was used.
        for (uint32_t b : {j.UbaBlocks() + 2, j.g.devBlocks - 1})
            host.Image().SetPage(b, 3, PatternPage(j.g.PageBytes(), b, 3));
        r.Init(kUpcb);
        const auto log = Log();
        EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end());
        EXPECT_EQ(r.Scheme()->NumBlocksReadGet(), j.UbaBlocks() + 3);
        r.PowerUp();
        // The window starts at block 76 and spans four blocks: it holds the LPCB's own block 78
        // but not 95.
        ImagePageInfo info = host.MakeWindow(j.UbaBlocks(), 4);
        BadBlockMgr::uchar* p = nullptr;
        r.Scheme()->PageDataGetRead(j.UbaBlocks() + 2, 3, p, info);
        ASSERT_NE(p, nullptr);
        const uint32_t from = c.readsLastBlock ? j.g.devBlocks - 1 : j.UbaBlocks() + 2;
        // Compared before the window is released, as p may point into it.
        EXPECT_EQ(Bytes(p, p + j.g.PageBytes()), PatternPage(j.g.PageBytes(), from, 3));
        host.ReleaseWindow(info);
        r.Teardown();
        TearDown();
    }
}

// A page before the window is fetched as one after it; a page past the image
// or a read the host leaves undone raises 40.
TEST_F(Gbbm2Upcb, RbaTooSmallAndPagesOutsideTheImage) {
    {
        Job j = MakeJob(rig::Small8(), false, 0);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // Overrides the area ApplySettings has just written, so it must follow that call. Three
        // blocks, 93 to 95, are what Init refuses here.
        rig::WriteArea(host, "RBA area", 93, 3);
        const auto e = Catch([&] { r.Init(kUpcb); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "RBA area too small for the pool control blocks");
        EXPECT_EQ(e.file, "..\\BBMgr_GBBM2_UPCB");
        r.Teardown();
    }
    // Ends the set-up gtest made for the first half and starts another for the second, which gtest
    // then tears down itself.
    TearDown();
    SetUp();
    Job j = MakeJob(rig::BuildGeometry(), false, 1);
    j.g.imgBlocks = 96;
    SchemeRig r(host, j.g);
    ApplySettings(host, j);
    host.Image().SetPage(j.g.devBlocks - 1, 0, PatternPage(j.g.PageBytes(), j.g.devBlocks - 1, 0));
    r.Init(kUpcb);
    r.PowerUp();
    // A window after the last block's page: it is fetched all the same.
    ImagePageInfo info = host.MakeWindow(j.UbaBlocks() + 4, 4);
    BadBlockMgr::uchar* p = nullptr;
    // The request names block 78, below the window's first block 80; location 1 turns it into
    // block 95, above the window's last block 83.
    r.Scheme()->PageDataGetRead(j.UbaBlocks() + 2, 0, p, info);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + j.g.PageBytes()), PatternPage(j.g.PageBytes(), j.g.devBlocks - 1, 0));
    host.ReleaseWindow(info);
    r.Teardown();
}

}  // namespace
