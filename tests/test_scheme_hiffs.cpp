// The HiFFS block-map schemes (0xA3 ADI with HiFFS, 0xD6 the two-sector
// form) through the rig: four sockets with different bad blocks on a 16-bit
// and an 8-bit device, with and without the host's spare-area answer; a
// target-side reader, written from the sector format, finds the map sectors
// and recovers every image block; then the layouts and faults on this
// build's 4096-block geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_HiFFS_ADI.h"
#include "BBMgr_XJT_HIFFS.h"
#include "HiffsEcc.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bad4 = std::array<std::set<uint32_t>, 4>;
using Bytes = std::vector<uint8_t>;

// Entry values that are not block numbers. The first three are states of an entry inside the
// reserved area; kNone fills the sector's slots past the last reserved block.
constexpr uint32_t kFree = 0x00FFFFFF, kBad = 0x00FFFFF9, kMapBlk = 0x00FFFFFC, kNone = 0xFFFFFFFF;

// The cast on the top byte matters: p[3] promotes to int, and shifting a value of 0x80 or more
// left by 24 would run into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// ---- the target's side ------------------------------------------------------------
struct Sector {
    // The other fields mean something only when this is true; a sector that fails a check comes
    // back with no entries at all.
    bool valid = false;
    uint32_t sequence = 0, index = 0;
    std::vector<uint32_t> entries;  // 120
};

// A device page as the target reads it (a 16-bit device whose map pages the
// scheme exchanged is read back with the pairs exchanged again).
Sector ReadSector(const uint8_t* devPage, uint32_t pageBytes, bool swapped) {
    Sector s;
    if (devPage == nullptr) return s;
    // Works on a copy, so exchanging the pairs leaves the simulated device's own bytes alone.
    Bytes p(devPage, devPage + pageBytes);
    if (swapped)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    // Compared after the exchange, so a wrong swapped flag already fails here: an exchanged page
    // starts C7 0E 5D B3.
    const uint8_t magic[4] = {0x0E, 0xC7, 0xB3, 0x5D};
    if (!std::equal(magic, magic + 4, p.begin())) return s;
    uint32_t sum = 0;
    // The checksum is the sum modulo 2^32 of the 127 words in bytes 0 to 507, held in the word at
    // 508. The entries end at byte 491 (12 + 4 * 120 = 492), so the words at 492 to 507 are summed
    // but not read otherwise.
    for (uint32_t i = 0; i < 508; i += 4) sum += Le32(&p[i]);
    if (sum != Le32(&p[508])) return s;
    s.valid = true;
    s.sequence = Le32(&p[4]);
    s.index = Le32(&p[8]);
    for (uint32_t j = 0; j < 120; ++j) s.entries.push_back(Le32(&p[12 + 4 * j]));
    return s;
}

// What one socket's device says about itself, built from its pages alone and not from the scheme's
// own tables, so the two can be held against each other.
struct AdiTarget {
    uint32_t mapStart = 0;                // D - N
    std::vector<uint32_t> entries;        // of the copy with the highest sequence
    std::map<uint32_t, uint32_t> repl;    // bad block -> its replacement
    std::set<uint32_t> copyBlocks;        // blocks holding a valid copy
};

// Reads every block of the reserved area for map sectors, takes the copy
// with the highest sequence numbers and resolves the replacements.
AdiTarget ReadAdi(const SchemeRig& r, int d, const Geometry& g, uint32_t N, bool swapped) {
    AdiTarget t;
    t.mapStart = g.devBlocks - N;
    // Rounds up to whole sectors of 120 entries: N = 22 gives 1, N = 133 gives 252 / 120 = 2.
    const uint32_t sectors = (N + 119) / 120;
    uint32_t best = 0;
    bool found = false;
    for (uint32_t b = t.mapStart; b < g.devBlocks; ++b) {
        std::vector<uint32_t> entries;
        uint32_t top = 0;
        bool whole = true;
        // Sector k has to sit in page k and carry index k. One missing or misplaced sector drops
        // the whole block as a copy, so a partly written map is not merged with another. After the
        // loop top holds the sequence of the copy's last sector.
        for (uint32_t k = 0; k < sectors && whole; ++k) {
            const Sector s = ReadSector(r.Nand(d).Page(b, k), g.PageBytes(), swapped);
            whole = s.valid && s.index == k;
            if (!whole) break;
            top = s.sequence;
            entries.insert(entries.end(), s.entries.begin(), s.entries.end());
        }
        if (!whole) continue;
        t.copyBlocks.insert(b);
        // The found flag is needed because a lone one-sector copy may have sequence 0, which is
        // not greater than the initial best.
        if (!found || top > best) {
            best = top;
            t.entries = entries;
            found = true;
        }
    }
    // Entry i describes block mapStart + i, so with mapStart = 178 entry 21 is block 199. The
    // bound N keeps the kNone filler out: the test below does not exclude it and would take it for
    // a bad block's number.
    for (uint32_t i = 0; i < N && i < t.entries.size(); ++i) {
        const uint32_t v = t.entries[i];
        if (v != kFree && v != kBad && v != kMapBlk) t.repl[v] = t.mapStart + i;
    }
    return t;
}

// Compares one device page with the host's image page of the given logical block. The ASSERTs
// leave only this helper, so the calling test goes on to its next page after a mismatch.
void ExpectPage(const SchemeRig& r, sim::SimHost& host, const Geometry& g, int d, uint32_t logical, uint32_t dev,
                uint32_t page) {
    const uint8_t* got = r.Nand(d).Page(dev, page);
    ASSERT_NE(got, nullptr);
    const Bytes want = host.Image().Page(logical * g.pagesPerBlk + page);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), got))
        << "DUT" << d << " logical block " << logical << " page " << page << " on device block " << dev;
}

// ---- the runs ---------------------------------------------------------------------------

Geometry Small16(uint32_t blocks, uint32_t badMax) {
    Geometry g = rig::BuildGeometry();
    // Image and device start out equal in size; a test that wants a shorter image lowers imgBlocks
    // afterwards.
    g.devBlocks = g.imgBlocks = blocks;
    g.pagesPerBlk = 4;
    g.blkBadMax = badMax;
    return g;
}
Geometry Small8(uint32_t blocks, uint32_t badMax) {
    Geometry g = rig::Large8(blocks, blocks, 4);
    g.blkBadMax = badMax;
    return g;
}

class HiffsSchemes : public BbmFixture {
protected:
    // Gives each case of a loop a new fixture state. A rig is built on the fixture's host, so it
    // has to be gone before this is called; the loops ensure that by declaring the rig inside the
    // loop body.
    void Fresh() {
        TearDown();
        SetUp();
    }
};

struct AdiCase {
    std::string name;
    Geometry g;
    // Version is also the number of map copies, except that 0 stands for 2 copies.
    uint32_t version = 2, bootCode = 6;
    uint32_t spareArea = 0;  // SpareAreaGet (8)
    Bad4 bad;
};

TEST_F(HiffsSchemes, AdiPlacesBootUserAndMapAreasOnEverySocket) {
    // 200 blocks, B = 20, M = 2: N = 22, map area 178.., replacements 180..199.
    const Bad4 bad = {{{3, 50, 199}, {178, 100}, {5, 60, 61, 197, 198, 199}, {}}};
    // 400 blocks, B = 130, M = 3: N = 133 entries, two sectors per copy.
    const Bad4 wide = {{{2, 267, 268}, {7, 300, 399}, {}, {150, 398, 399}}};
    std::vector<AdiCase> cases = {
        {"x16 spare null", Small16(200, 20), 2, 6, 0, bad},
        {"x16 spare given", Small16(200, 20), 2, 6, 0x10, bad},
        {"x8", Small8(200, 20), 0, 6, 0, bad},
        {"x16 two sectors per copy", Small16(400, 130), 3, 7, 0, wide},
    };
    bool first = true;
    for (const AdiCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already set the fixture up for the first case.
        if (!first) Fresh();
        first = false;
        SchemeRig r(host, c.g);
        host.SetDefaultSelection(c.g.imgBlocks, true);
        host.SetNumber("HiFFS Version", c.version);
        host.SetNumber("BootCode SizeBlock", c.bootCode);
        host.SetSpareArea(8, c.spareArea);
        r.FillImagePattern();
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.Init(0xA3);
        r.PowerUp();
        r.Program();
        r.Verify();
        auto& s = dynamic_cast<BBMgr_ADI_HiFFS&>(*r.Scheme());
        // For the first case N = 20 + 2 = 22 and U = 200 - 22 = 178. The wide case has N = 130 + 3
        // = 133 and U = 267, so its socket 0, with 267 and 268 bad, has to put its copies further
        // up.
        const uint32_t M = c.version == 0 ? 2 : c.version, N = c.g.blkBadMax + M, D = c.g.devBlocks;
        const uint32_t U = c.g.imgBlocks - N;
        // Only the user blocks and the map copies are logical blocks to program, 178 + 2 = 180 in
        // the first case. Replacement blocks are reached through translation.
        EXPECT_EQ(s.NumBlocksProgGet(), U + M);
        const bool swapped = c.g.width == 16 && c.spareArea == 0;
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            const AdiTarget t = ReadAdi(r, d, c.g, N, swapped);
            // Bad blocks at the start of the reserved area must move the copies, not reduce their
            // number.
            ASSERT_EQ(t.copyBlocks.size(), M);
            for (uint32_t b : t.copyBlocks) EXPECT_EQ(c.bad[d].count(b), 0u) << "a copy on bad block " << b;
            // Sequence numbers run on across the copies, pages after the
            // sectors are blank, and each map page carries the HiFFS ECC.
            const uint32_t sectors = (N + 119) / 120;
            // The set iterates in ascending block order, so this counts copies in the order of
            // their sequence numbers.
            uint32_t copy = 0;
            for (uint32_t b : t.copyBlocks) {
                for (uint32_t p = 0; p < c.g.pagesPerBlk; ++p) {
                    const uint8_t* dev = r.Nand(d).Page(b, p);
                    ASSERT_NE(dev, nullptr);
                    Bytes page(dev, dev + c.g.PageBytes());
                    if (swapped)
                        for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
                    if (p >= sectors) {
                        EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t x) { return x == 0xFF; })) << p;
                        continue;
                    }
                    // With two sectors per copy, page 1 of the third copy has sequence 1 + 2 * 2 =
                    // 5.
                    EXPECT_EQ(Le32(&page[4]), p + copy * sectors);
                    Bytes spare(page.begin() + 2048, page.begin() + 2064);
                    // Starting from the bytes found means that any spare byte SetSpareAreaValues
                    // does not write compares equal; the check covers just the bytes it sets. It
                    // runs on the page with its pairs put back in order.
                    Bytes want = spare;
                    hiffs::SetSpareAreaValues(page.data(), want.data(), c.g.WordBytes());
                    EXPECT_EQ(spare, want) << "spare bytes of copy " << copy << " page " << p;
                    EXPECT_TRUE(std::all_of(page.begin() + 512, page.begin() + 2048, [](uint8_t x) { return x == 0xFF; }));
                }
                ++copy;
            }
            // Entries past N are 0xFFFFFFFF; bad reserved blocks passed over
            // are marked bad.
            for (uint32_t i = N; i < t.entries.size(); ++i) EXPECT_EQ(t.entries[i], kNone) << i;
            // The boot area by skipping the socket's bad blocks.
            uint32_t dev = 0;
            // Each logical block takes the next good device block. With block 3 bad and 6 boot
            // blocks, logical 0 to 5 land on 0, 1, 2, 4, 5 and 6. These bad blocks are skipped, so
            // no replacement entry is looked up for them.
            for (uint32_t b = 0; b < c.bootCode; ++b, ++dev) {
                while (c.bad[d].count(dev) != 0) ++dev;
                for (uint32_t p = 0; p < c.g.pagesPerBlk; ++p) ExpectPage(r, host, c.g, d, b, dev, p);
            }
            // The user area in place or on the replacement the map names.
            for (uint32_t b = 8; b < U; ++b) {
                // The loop starts at 8, the end of the boot area. Logical blocks from the boot
                // code size up to 7 are not programmed, so nothing is compared there.
                uint32_t at = b;
                if (c.bad[d].count(b) != 0) {
                    ASSERT_EQ(t.repl.count(b), 1u) << "bad block " << b << " has no replacement";
                    at = t.repl.at(b);
                }
                for (uint32_t p = 0; p < c.g.pagesPerBlk; ++p) ExpectPage(r, host, c.g, d, b, at, p);
            }
            // Covers every replacement in the map, including those of bad map-table blocks, which
            // the user loop above does not reach.
            for (const auto& [from, to] : t.repl) {
                EXPECT_EQ(c.bad[d].count(to), 0u) << "replacement " << to << " is bad";
                EXPECT_GT(to, *t.copyBlocks.rbegin()) << "replacement " << to << " among the map blocks";
                EXPECT_LT(to, D);
            }
        }
        // The destructor's console line checked below appears only once the scheme is gone, so
        // teardown comes first. The reference s must not be used after this.
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        EXPECT_NE(Console().find("BBMgr_ADI_HiFFS: dtor\n"), std::string::npos);
    }
}

// Init and power-up only, on this build's 4096-block device (B = 80).
class HiffsLayouts : public HiffsSchemes {
protected:
    // Owns the rig, so a scheme reached through it stays usable as long as the Run is kept. An
    // error code of 0 means that Init and PowerUp both went through.
    struct Run {
        std::unique_ptr<SchemeRig> rig;
        sim::HostError error{0, 0, "", nullptr};
    };
    Run Start(uint32_t id, const Bad4& bad, const std::function<void(sim::SimHost&)>& settings,
              uint32_t imgBlocks = 4096, uint32_t badMax = 80) {
        Geometry g = rig::BuildGeometry();
        g.imgBlocks = imgBlocks;
        g.blkBadMax = badMax;
        Run run;
        run.rig = std::make_unique<SchemeRig>(host, g);
        // The settings and bad blocks must be in place before Init and PowerUp, which is where the
        // scheme reads them.
        settings(host);
        for (int d = 0; d < 4; ++d) run.rig->SetBadBlocks(d, bad[d]);
        // A refusal may come from either step, so both run inside Catch. A socket that merely
        // fails is no error here; tests ask the host's DutFailed for that.
        run.error = Catch([&] {
            run.rig->Init(id);
            run.rig->PowerUp();
        });
        return run;
    }
};

void AdiSettings(sim::SimHost& h, uint32_t version, uint32_t bootCode) {
    h.SetNumber("HiFFS Version", version);
    h.SetNumber("BootCode SizeBlock", bootCode);
}

TEST_F(HiffsLayouts, AdiMapsOfTheEdgeCases) {
    struct Row {
        const char* name;
        std::set<uint32_t> bad;  // socket 1's
        std::vector<uint32_t> mapBlocks;
        std::map<uint32_t, uint32_t> entries;  // the entries that are not free
        std::map<uint32_t, uint32_t> translated;
    };
    // Here N = 80 + 2 = 82, so entry 0 is block 4014 and entry 81 is block 4095. Replacements go
    // from the top down in ascending order of the bad blocks: with 4014 and 4015 bad, 4014 gets
    // 4095 (entry 81) and 4015 gets 4094 (entry 80). A bad last block is marked and passed over,
    // which moves block 100 to 4094.
    const Row rows[] = {
        {"no bad blocks", {}, {4014, 4015}, {{0, kMapBlk}, {1, kMapBlk}}, {{100, 100}, {4014, 4014}}},
        {"a bad user block", {100}, {4014, 4015}, {{0, kMapBlk}, {1, kMapBlk}, {81, 100}}, {{100, 4095}}},
        {"the last block and a user block", {100, 4095}, {4014, 4015},
         {{0, kMapBlk}, {1, kMapBlk}, {81, kBad}, {80, 100}}, {{100, 4094}}},
        {"a bad map-table block", {4014}, {4015, 4016}, {{0, kBad}, {1, kMapBlk}, {2, kMapBlk}, {81, 4014}}, {}},
        {"two adjacent bad map-table blocks", {4014, 4015}, {4016, 4017},
         {{0, kBad}, {1, kBad}, {2, kMapBlk}, {3, kMapBlk}, {81, 4014}, {80, 4015}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        // Only socket 1 has bad blocks, so socket 0 serves as the control that shows the tables
        // are kept per socket.
        Run run = Start(0xA3, {{{}, row.bad, {}, {}}}, [](sim::SimHost& h) { AdiSettings(h, 0, 5); });
        ASSERT_EQ(run.error.code, 0u) << run.error.text;
        auto& s = dynamic_cast<BBMgr_ADI_HiFFS&>(*run.rig->Scheme());
        ASSERT_EQ(s.MapTableBlocks(), 2u);
        EXPECT_EQ(s.MapAreaStart(), 4014u);
        EXPECT_EQ(s.SectorsPerCopy(), 1u);
        for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(s.MapBlock(1, i), row.mapBlocks[i]);
        for (uint32_t i = 0; i < 82; ++i) {
            const auto it = row.entries.find(i);
            EXPECT_EQ(s.MapEntry(1, i), it == row.entries.end() ? kFree : it->second) << "entry " << i;
        }
        BadBlockMgr::ulong phys[4];
        for (const auto& [from, to] : row.translated) {
            s.BlockNumTranslate(from, phys);
            EXPECT_EQ(phys[1], to) << from;
            EXPECT_EQ(phys[0], from) << "another socket";
        }
        // The two copies: logical blocks U and U + 1, sequences 0 and 1;
        // page 1 is blank for everyone.
        BadBlockMgr::DATA_MODE_E mode{};
        uint8_t* ptrs[4] = {};
        ImagePageInfo info{};
        for (uint32_t copy = 0; copy < 2; ++copy) {
            s.PageDataGet(4014 + copy, 0, mode, ptrs, info);
            // Has to hold before ptrs[1] is read, since the shared mode below is checked through
            // ptrs[0] only.
            ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
            Bytes page(ptrs[1], ptrs[1] + 2176);
            // These settings give no spare area, so the 16-bit map page arrives with its byte
            // pairs exchanged.
            for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
            EXPECT_EQ(Le32(&page[4]), copy);
            for (uint32_t i = 82; i < 120; ++i) EXPECT_EQ(Le32(&page[12 + 4 * i]), kNone);
            s.BlockNumTranslate(4014 + copy, phys);
            EXPECT_EQ(phys[1], row.mapBlocks[copy]);
        }
        s.PageDataGet(4014, 1, mode, ptrs, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(std::all_of(ptrs[0], ptrs[0] + 2176, [](uint8_t x) { return x == 0xFF; }));
        // Logical 4016 would be copy 2, the first past the two copies, and the range assertion
        // stops it.
        EXPECT_EQ(Catch([&] { s.PageDataGet(4016, 0, mode, ptrs, info); }).text,
                  "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
    }
}

TEST_F(HiffsLayouts, AdiBootAreaAndItsLimits) {
    struct Row {
        uint32_t bootCode;
        std::set<uint32_t> bad;
        std::vector<uint32_t> map;  // empty: the socket fails
        uint32_t error = 0;
        const char* text = "";
    };
    // The boot area is 8 blocks. Five code blocks with 3 and 5 bad end on block 6 and fit; seven
    // code blocks with two bad ones need 9, one too many, which is the 1 in the logged line. Nine
    // code blocks do not fit even without bad blocks and are refused outright.
    const Row rows[] = {
        {5, {3, 5}, {0, 1, 2, 4, 6, 7, 8, 9}},
        {7, {3, 5}, {}},
        {8, {}, {0, 1, 2, 3, 4, 5, 6, 7}},  // block 7 has its own device block
        {9, {}, {}, 553, "BootCode SizeBlock exceeds boot area size."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bootCode);
        Fresh();
        Run run = Start(0xA3, {{{}, {}, row.bad, {}}}, [&](sim::SimHost& h) { AdiSettings(h, 2, row.bootCode); });
        ASSERT_EQ(run.error.code, row.error) << run.error.text;
        if (row.error != 0) {
            EXPECT_EQ(run.error.text, row.text);
            continue;
        }
        // Too many bad boot blocks fail only the socket, while the run itself ends without an
        // error.
        EXPECT_EQ(host.DutFailed(2), row.map.empty());
        if (row.map.empty()) {
            const auto log = Log();
            // The host keeps the line's first 85 characters.
            EXPECT_NE(std::find(log.begin(), log.end(),
                                "There are too many bad blocks in boot partition on the device need:1 blocks of paddin"),
                      log.end());
            continue;
        }
        auto& s = dynamic_cast<BBMgr_ADI_HiFFS&>(*run.rig->Scheme());
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(s.BootMap(2, i), row.map[i]) << i;
    }
}

TEST_F(HiffsLayouts, AdiRefusalsAndReplacementsMeetingTheMapBlocks) {
    // Bad block D - N and B - 1 bad user blocks: the last replacement would
    // be the second map-table block.
    std::set<uint32_t> many = {4014};
    // With 4014 bad the map blocks are 4015 and 4016. The 80 bad blocks need 80 replacements from
    // 4095 down, and the last would be 4095 - 79 = 4016.
    for (uint32_t b = 0; b < 79; ++b) many.insert(100 + b);
    Run run = Start(0xA3, {{{}, many, {}, {}}}, [](sim::SimHost& h) { AdiSettings(h, 2, 5); });
    ASSERT_EQ(run.error.code, 0u) << run.error.text;
    EXPECT_TRUE(host.DutFailed(1));
    EXPECT_FALSE(host.DutFailed(0));
    const auto log = Log();
    // The log counts sockets from 1, so DUT2 is the socket with index 1.
    EXPECT_NE(std::find(log.begin(), log.end(), "Reserved block array too small, need:80 blocks on DUT2 \n"), log.end());
    // This rig outlives its block, unlike those of the loops, and has to go before the first Fresh
    // below.
    run.rig.reset();

    struct Refusal {
        const char* name;
        std::function<void(sim::SimHost&)> settings;
        uint32_t img, badMax;
        const char* text;
    };
    // The last row's image has 81 blocks, one fewer than the reserved N = 80 + 2 = 82.
    const Refusal refusals[] = {
        {"version absent", [](sim::SimHost& h) { h.SetNumber("BootCode SizeBlock", 5); }, 4096, 80,
         "Missing parameter: HiFFS Version"},
        {"boot code absent", [](sim::SimHost& h) { h.SetNumber("HiFFS Version", 2); }, 4096, 80,
         "Missing parameter: BootCode SizeBlock"},
        {"an image smaller than the reserved area", [](sim::SimHost& h) { AdiSettings(h, 2, 5); }, 81, 80,
         "Image blks less than RBA area size."},
    };
    for (const Refusal& f : refusals) {
        SCOPED_TRACE(f.name);
        // A parameter counts as absent only if no earlier run has left it set, so each refusal
        // needs a new host.
        Fresh();
        Run r = Start(0xA3, {}, f.settings, f.img, f.badMax);
        EXPECT_EQ(r.error.code, 553u);
        EXPECT_EQ(r.error.text, f.text);
        EXPECT_EQ(r.error.file, "..\\BBMgr_HiFFS_ADI");
    }
}

// An image smaller than the device: the copies are logical blocks U and
// U + 1 and land on the map-table blocks, not on user blocks.
TEST_F(HiffsSchemes, AdiImageSmallerThanTheDevice) {
    Geometry g = Small16(400, 20);
    g.imgBlocks = 100;  // N = 22: U = 78, the copies are logical 78 and 79
    SchemeRig r(host, g);
    host.SetDefaultSelection(100, true);
    AdiSettings(host, 2, 8);
    host.SetSpareArea(8, 0x10);
    r.FillImagePattern();
    r.SetBadBlocks(0, {50, 378});
    r.Init(0xA3);
    r.PowerUp();
    r.Program();
    r.Verify();
    for (int d = 0; d < 4; ++d) {
        // The reserved area is counted from the end of the device, 400 - 22 = 378, not from the
        // end of the image. Socket 0 has 378 bad, so its copies move up to 379 and 380.
        const AdiTarget t = ReadAdi(r, d, g, 22, false);
        EXPECT_EQ(t.copyBlocks, (d == 0 ? std::set<uint32_t>{379, 380} : std::set<uint32_t>{378, 379}));
        EXPECT_EQ(ReadSector(r.Nand(d).Page(78, 0), g.PageBytes(), false).valid, false) << "a copy in user block 78";
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) ExpectPage(r, host, g, d, 77, 77, p);
    }
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

// ---- 0xD6 -----------------------------------------------------------------------

TEST_F(HiffsLayouts, TwoSectorMapsOfTheEdgeCases) {
    struct Row {
        const char* name;
        std::set<uint32_t> bad;
        uint32_t phys1, phys2;
        std::map<uint32_t, uint32_t> entries;
        std::map<uint32_t, uint32_t> translated;
    };
    // Unlike 0xA3, a bad block at R gets no replacement: its entry says bad, the two map blocks
    // move up by one and entry 81 stays free. A bad last block is also just marked, and
    // translating 4095 gives 4095 again.
    const Row rows[] = {
        {"no bad blocks", {}, 4015, 4014, {{0, kMapBlk}, {1, kMapBlk}}, {{100, 100}}},
        {"a bad block at R", {4014}, 4016, 4015, {{0, kBad}, {1, kMapBlk}, {2, kMapBlk}}, {}},
        {"two user blocks and the last block", {100, 200, 4095}, 4015, 4014,
         {{0, kMapBlk}, {1, kMapBlk}, {80, 100}, {79, 200}, {81, kBad}}, {{100, 4094}, {200, 4093}, {4095, 4095}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        Run run = Start(0xD6, {{{}, {}, {}, row.bad}}, [](sim::SimHost&) {});
        ASSERT_EQ(run.error.code, 0u) << run.error.text;
        auto& s = dynamic_cast<BBMgr_XJT_HIFFS&>(*run.rig->Scheme());
        EXPECT_EQ(s.m_MapLogBlk_1, 4015u);
        EXPECT_EQ(s.m_MapLogBlk_2, 4014u);
        EXPECT_EQ(s.m_Map_PhyBlk_1[3], row.phys1);
        EXPECT_EQ(s.m_Map_PhyBlk_2[3], row.phys2);
        EXPECT_EQ(s.m_Map_PhyBlk_1[0], 4015u);
        // The numbering crosses over: MapPage2 holds sequence 1 and MapPage1 sequence 0. These
        // pages are read without exchanging pairs.
        const Sector one = ReadSector(s.MapPage2(3), 2176, false);
        const Sector zero = ReadSector(s.MapPage1(3), 2176, false);
        ASSERT_TRUE(one.valid);
        ASSERT_TRUE(zero.valid);
        EXPECT_EQ(one.sequence, 1u);
        EXPECT_EQ(zero.sequence, 0u);
        EXPECT_EQ(one.entries, zero.entries);
        // The entries are equal and the sequence words differ by 1, so the checksums must differ
        // by exactly 1 too.
        EXPECT_EQ(Le32(s.MapPage2(3) + 508) - Le32(s.MapPage1(3) + 508), 1u);
        for (uint32_t i = 0; i < 120; ++i) {
            const auto it = row.entries.find(i);
            // The first 82 entries (80 + 2) describe reserved blocks, where those not named in the
            // row must be free; the rest are filler.
            EXPECT_EQ(one.entries[i], i >= 82 ? kNone : it == row.entries.end() ? kFree : it->second) << i;
        }
        BadBlockMgr::ulong phys[4];
        for (const auto& [from, to] : row.translated) {
            s.BlockNumTranslate(from, phys);
            EXPECT_EQ(phys[3], to) << from;
        }
        s.BlockNumTranslate(4015, phys);
        EXPECT_EQ(phys[3], row.phys1);
    }
}

TEST_F(HiffsLayouts, TwoSectorLimits) {
    struct Row {
        // With 118 the last device block is entry 119, the final slot, so a replacement fits. With
        // 119 it is entry 120 and does not. A limit of 120 is still accepted while no user block
        // is bad, because no entry past the sector is needed; 121 is refused for any device.
        uint32_t badMax;
        std::set<uint32_t> bad;
        uint32_t error;
        bool fails;
    };
    // B = 119 and 120: the first replacement (D - 1) is entry B + 1, past
    // the sector's 120 entries.
    const Row rows[] = {{120, {}, 0, false}, {121, {}, 553, false}, {119, {100}, 0, true}, {120, {100}, 0, true},
                        {118, {100}, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.badMax) + (row.bad.empty() ? "" : " with a bad user block"));
        Fresh();
        Run run = Start(0xD6, {{{}, {}, row.bad, {}}}, [](sim::SimHost&) {}, 4096, row.badMax);
        ASSERT_EQ(run.error.code, row.error) << run.error.text;
        const auto log = Log();
        if (row.error != 0) {
            EXPECT_EQ(run.error.text, "Too many bad block allowed");
            EXPECT_EQ(run.error.file, "..\\BBMgr_XJT_HIFFS");
            // Matches the start of the line only; what follows the prefix is not compared.
            EXPECT_NE(std::find_if(log.begin(), log.end(),
                                   [](const std::string& l) { return l.rfind("ERROR: ONLY 120 bad blocks", 0) == 0; }),
                      log.end());
            continue;
        }
        EXPECT_EQ(host.DutFailed(2), row.fails);
        if (row.fails) {
            EXPECT_NE(std::find(log.begin(), log.end(), "Map table is too small for 1 blocks on DUT3 \n"), log.end());
        }
    }
}

// The whole device programmed: the replacement blocks receive only the
// data of the blocks they replace, the map blocks their sector in page 0
// and image data after it.
TEST_F(HiffsSchemes, TwoSectorPlacesTheImageOnEverySocket) {
    for (const Geometry& g : {Small16(200, 20), Small8(200, 20)}) {
        SCOPED_TRACE(g.width);
        Fresh();
        const Bad4 bad = {{{50, 199}, {178}, {10, 11, 197, 198}, {}}};
        SchemeRig r(host, g);
        host.SetDefaultSelection(200, true);
        r.FillImagePattern();
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        r.Init(0xD6);
        r.PowerUp();
        r.Program();
        r.Verify();
        const uint32_t R = 178;
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            // The map blocks: page 0 sectors of the reserved area, the one of
            // sequence 1 the newest.
            std::map<uint32_t, uint32_t> seqAt;  // sequence -> block
            // Taken from the sequence 1 sector, the one the target would choose.
            std::vector<uint32_t> entries;
            for (uint32_t b = R; b < 200; ++b) {
                const Sector s = ReadSector(r.Nand(d).Page(b, 0), g.PageBytes(), false);
                if (!s.valid) continue;
                seqAt[s.sequence] = b;
                if (s.sequence == 1) entries = s.entries;
            }
            // Two copies with the same sequence would share one key, so this also catches a
            // repeated number.
            ASSERT_EQ(seqAt.size(), 2u);
            ASSERT_EQ(entries.size(), 120u);
            std::map<uint32_t, uint32_t> repl;
            for (uint32_t i = 0; i < 22; ++i)
                if (entries[i] != kFree && entries[i] != kBad && entries[i] != kMapBlk) repl[entries[i]] = R + i;
            // There is no boot area in this scheme, so every block below R is either in place or
            // replaced. A bad block without an entry makes at() throw, which fails the test.
            for (uint32_t b = 0; b < R; ++b) {
                const uint32_t at = bad[d].count(b) != 0 ? repl.at(b) : b;
                for (uint32_t p = 0; p < g.pagesPerBlk; ++p) ExpectPage(r, host, g, d, b, at, p);
            }
            // Logical 179 (sequence 0) and 178 (sequence 1) carry image data after page 0.
            for (uint32_t p = 1; p < g.pagesPerBlk; ++p) {
                // Page 0 is left out because the map sector has taken the place of the image data
                // there.
                ExpectPage(r, host, g, d, 179, seqAt.at(0), p);
                ExpectPage(r, host, g, d, 178, seqAt.at(1), p);
            }
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        EXPECT_NE(Console().find("BBMgr_XJT_HIFFS: dtor\n"), std::string::npos);
    }
}

// The same placements through the shared table runner: where each logical
// block lands on each socket, with the sockets' failures.
TEST_F(HiffsSchemes, PlacementTable) {
    // Marks a logical block that is expected on no device block of that socket.
    constexpr uint32_t kNo = SchemeRig::kNoBlock;
    std::vector<rig::PlacementCase> cases;
    {
        rig::PlacementCase c;
        c.name = "ADI HiFFS";
        c.g = Small16(200, 20);
        c.scheme = 0xA3;
        c.settings = [](sim::SimHost& h) {
            h.SetDefaultSelection(200, true);
            AdiSettings(h, 2, 6);
        };
        // On socket 2 the top three blocks are bad, so 60 and 61 go to 196 and 195. On socket 1,
        // 100 takes 199 ahead of the bad map-table block 178, and the copies move to 179 and 180.
        c.bad = {{{3, 50, 199}, {178, 100}, {5, 60, 61, 197, 198, 199}, {}}};
        // Boot blocks skip, boot blocks 6 and 7 are not programmed, user
        // blocks go to their replacements, the copies (178, 179) to the
        // map-table blocks.
        c.map = {{2, {2, 2, 2, 2}},        {3, {4, 3, 3, 3}},     {5, {6, 5, 6, 5}},
                 {6, {kNo, kNo, kNo, kNo}}, {50, {199 - 1, 50, 50, 50}}, {60, {60, 60, 196, 60}},
                 {61, {61, 61, 195, 61}},  {100, {100, 199, 100, 100}}, {178, {178, 179, 178, 178}},
                 {179, {179, 180, 179, 179}}};
        cases.push_back(c);
    }
    {
        rig::PlacementCase c;
        c.name = "two-sector HiFFS";
        c.g = Small16(200, 20);
        c.scheme = 0xD6;
        c.settings = [](sim::SimHost& h) { h.SetDefaultSelection(200, true); };
        // Socket 2 shows bad blocks between good replacements: 10 takes 199, then 198 and 197 are
        // passed over and 11 takes 196.
        c.bad = {{{50, 199}, {178}, {10, 11, 197, 198}, {}}};
        // R = 178: logical 178 (sequence 1) and 179 (sequence 0) on the first
        // two good blocks from R; 180..199 carry no image data.
        c.map = {{10, {10, 10, 199, 10}},  {11, {11, 11, 196, 11}}, {50, {198, 50, 50, 50}},
                 {178, {178, 179, 178, 178}}, {179, {179, 180, 179, 179}}, {180, {kNo, kNo, kNo, kNo}},
                 {199, {kNo, kNo, kNo, kNo}}};
        cases.push_back(c);
    }
    RunPlacements(cases);
}

}  // namespace
