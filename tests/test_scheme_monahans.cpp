// The Monahans relocation schemes (0x6C, 0xC9, 0xE6, 0xE9, 0xF8, 0xE1)
// through the rig: four sockets with different bad blocks on the 8-bit
// 2048 + 64-byte device and the 16-bit 1024 + 32-word device. Each
// socket's table page is compared byte for byte with one built here from
// the table format, and a target-side reader recovers the image from the
// devices through the table; then the edge cases and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MonahansFamily.h"
#include "BootRomEcc.h"
#include "MonahansEcc.h"
#include "SchemeRig.h"
#include "SimOse.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bad4 = std::array<std::set<uint32_t>, 4>;
using Bytes = std::vector<uint8_t>;

// Stands in a table entry for a listed block that itself lies in the pool. No image block may map
// to it, which RecoverImage asserts.
constexpr uint32_t kNoRepl = 0xFFFF;

// What the table page of a socket must hold, from the settings of a case.
struct Model {
    // A default Model is the plain 0x6C run. Cases change single fields, and WriteSettings and
    // ExpectedTable both read the same Model, so the settings and the expected bytes stay in step.
    uint32_t scheme = 0x6C;
    uint32_t pool = 16;     // P
    uint32_t end = 0;       // E (0: the device's blocks)
    bool upward = false;    // the boot ROM scheme's upward count
    uint32_t start = 0;     // its pool start
    bool updateEcc = true;  // "Spare area" other than 0 (the boot ROM scheme: always)
    // Pages S - 24 to S - 2 of block 0 then have to stay unprogrammed.
    bool forceEmpty = false;
    // Matters for 0xC9 on a 16-bit bus, where it leaves the code bytes in their computed order
    // instead of swapping each pair.
    bool atmelSwap = false;
    // Read for 0xE9 alone: above 0 the table page carries six-byte codes, at 0 or below 0xFF
    // filling. The value 1 is not written as a setting, so the default case runs with the setting
    // absent.
    int32_t v2Count = 1;
};

// The r-th block not listed, counting from the pool's edge (down from E - 1
// or up from the start), r = the listed blocks at most b.
uint32_t Replacement(const Model& m, const Geometry& g, const std::set<uint32_t>& listed, uint32_t b) {
    // The count includes b itself, so r is at least 1 for a listed block. With {2, 3, 15, 1008,
    // 1009} and b = 15, r is 3, and counting 1023, 1022, 1021 gives 1021.
    const uint32_t r = static_cast<uint32_t>(std::count_if(listed.begin(), listed.end(), [&](uint32_t f) { return f <= b; }));
    const uint32_t end = m.end == 0 ? g.devBlocks : m.end;
    uint32_t seen = 0;
    if (m.upward) {
        // There is no upper bound: the listed set is finite, so the search ends, but the result
        // may lie past the device. From start 118 with 118 and 119 listed, the first hit is 120.
        for (uint32_t x = m.start;; ++x)
            if (listed.count(x) == 0 && ++seen == r) return x;
    }
    // The test comes before the decrement, so the body sees end - 1 down to 0 and the unsigned
    // counter never wraps inside it. With {5, 1023} and b = 5, block 1023 is passed over and 1022
    // returned.
    for (uint32_t x = end; x-- > 0;)
        if (listed.count(x) == 0 && ++seen == r) return x;
    // Reached when the blocks below the end run out before the r-th unlisted one is found.
    return 0xFFFFFFFFu;
}

// Writes the low byte first on an 8-bit bus and the high byte first on a 16-bit one: 0x524E
// becomes 4E 52 or 52 4E.
void Put16(Bytes& p, uint32_t at, uint32_t v, bool wide) {
    p[at + (wide ? 1 : 0)] = static_cast<uint8_t>(v);
    p[at + (wide ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
}

// Exchanges neighbouring bytes in place. With an odd length the last byte stays where it is.
void SwapPairs(uint8_t* p, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}

// Builds the page in layers: 0xFF, the header and pairs, the image's bytes behind the table, then
// the scheme's code bytes. The codes come last because they are computed over the finished
// contents. The image must be a full page, and the listed blocks must not exceed the pool, or the
// image copy would overwrite the surplus pairs.
Bytes ExpectedTable(const Model& m, const Geometry& g, const std::set<uint32_t>& listed, const Bytes& image) {
    const bool wide = g.width == 16;
    Bytes t(g.PageBytes(), 0xFF);
    Put16(t, 0, 0x524E, wide);
    Put16(t, 2, static_cast<uint32_t>(listed.size()), wide);
    const uint32_t end = m.end == 0 ? g.devBlocks : m.end;
    uint32_t j = 0;
    // The set iterates in ascending order, so the pairs are expected sorted by bad block number.
    for (uint32_t b : listed) {
        Put16(t, 4 + 4 * j, b, wide);
        // With end 1024 and a pool of 16 the limit is 1008: a listed block from there on gets
        // kNoRepl, yet it still counts as listed when Replacement works out the others. The upward
        // cases choose their start as end - pool, so the same limit fits them.
        Put16(t, 6 + 4 * j, b >= end - m.pool ? kNoRepl : Replacement(m, g, listed, b), wide);
        ++j;
    }
    // The image takes over right behind the room for P pairs, at byte 68 for a pool of 16. Pair
    // slots that are not used stay 0xFF and do not show image bytes.
    std::copy(image.begin() + 4 + 4 * m.pool, image.end(), t.begin() + 4 + 4 * m.pool);
    // Without the update the spare bytes stay as copied from the image. 0xE1 goes on regardless,
    // as it writes its code whatever the setting.
    if (!m.updateEcc && m.scheme != 0xE1) return t;
    // The byte offset is the same on both devices, since 1024 words are 2048 bytes.
    uint8_t* spare = t.data() + 2048;
    const bool six = m.scheme == 0x6C || (m.scheme == 0xE9 && m.v2Count > 0);
    const bool ffs = m.scheme == 0xE6 || (m.scheme == 0xE9 && m.v2Count <= 0);
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t e[6];
        // Each 512-byte sector has its own six bytes from spare byte 40 on, so the four sectors
        // fill bytes 40 to 63.
        if (six) {
            ECC_Monahans_6BYTE(t.data() + 512 * s, e, wide ? 2 : 1);
            if (wide) SwapPairs(e, 6);  // e1 e0 e3 e2 e5 e4
            std::copy(e, e + 6, spare + 40 + 6 * s);
        } else if (m.scheme == 0xC9) {
            ECC_Monahans_2_3BByte(t.data() + 512 * s, e);
            const uint8_t swapped[6] = {e[1], e[0], e[3], e[2], e[5], e[4]};
            // Pairs are swapped only on a 16-bit bus with the byte swap setting off. On an 8-bit
            // bus the computed order is kept.
            std::copy(wide && !m.atmelSwap ? swapped : e, (wide && !m.atmelSwap ? swapped : e) + 6, spare + 40 + 6 * s);
        } else if (ffs) {
            // The upper eight bytes of each 16-byte spare part are cleared to 0xFF, while the
            // lower eight keep the image's bytes.
            std::fill(spare + 16 * s + 8, spare + 16 * s + 16, 0xFF);
        }
    }
    if (m.scheme == 0xF8 || m.scheme == 0xE1) {
        // The code covers the main area and the first 32 spare bytes, 2080 in all. A copy is used
        // because the swap below serves the calculation alone and must not alter the expected
        // page.
        Bytes data(t.begin(), t.begin() + 2080);
        // On a 16-bit bus 0xF8 computes over swapped bytes and 0xE1 over the bytes as they stand.
        // Both swap the finished code further down.
        if (wide && m.scheme == 0xF8) SwapPairs(data.data(), data.size());
        uint8_t c[30];
        CalBootRomEcc(data.data(), c);
        // The 30 code bytes are stored last byte first in spare bytes 32 to 61. Bytes 62 and 63
        // keep the image's values.
        for (uint32_t k = 0; k < 30; ++k) spare[32 + k] = c[29 - k];
        if (wide) SwapPairs(spare + 32, 30);
    }
    return t;
}

// ---- the target's side ---------------------------------------------------------
// The boot code reads 16-bit words: bytes low first on an 8-bit bus, high
// first on a 16-bit bus.
struct TargetTable {
    // Stays false until the signature and the count have both been accepted, so the pairs mean
    // nothing before that.
    bool valid = false;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

// Decodes the page on its own, without Put16 or Replacement, so that a wrong table cannot pass by
// sharing their arithmetic.
TargetTable ReadTargetTable(const uint8_t* page, bool wide, uint32_t pool) {
    auto word = [&](uint32_t at) { return wide ? (page[at] << 8 | page[at + 1]) : (page[at] | page[at + 1] << 8); };
    TargetTable t;
    // The null test must come first, as word() reads through the pointer.
    if (page == nullptr || word(0) != 0x524E) return t;
    const uint32_t n = static_cast<uint32_t>(word(2));
    // A count above the pool would read image bytes behind the table as pairs, so the table is
    // rejected as a whole.
    if (n > pool) return t;
    for (uint32_t j = 0; j < n; ++j) t.pairs.emplace_back(word(4 + 4 * j), word(6 + 4 * j));
    t.valid = true;
    return t;
}

// Every image block below the count read back from the device through the
// table (the table page and the copies the scheme left empty excepted).
void RecoverImage(const SchemeRig& r, sim::SimHost& host, const Geometry& g, int d, uint32_t blocks, uint32_t pool,
                  bool forceEmpty) {
    const uint32_t S = g.pagesPerBlk;
    // The table is in the last page of block 0, so block 0 is read directly, without a relocation.
    const TargetTable t = ReadTargetTable(r.Nand(d).Page(0, S - 1), g.width == 16, pool);
    ASSERT_TRUE(t.valid) << "DUT" << d << ": no table in block 0";
    for (uint32_t b = 0; b < blocks; ++b) {
        // A block without an entry is read at its own number.
        uint32_t dev = b;
        for (const auto& [bad, repl] : t.pairs)
            if (bad == b) dev = repl;
        // Blocks below the programmed count lie outside the pool, so an 0xFFFF entry for one of
        // them would mean its data has no place to be read from.
        ASSERT_NE(dev, kNoRepl) << "DUT" << d << " block " << b;
        for (uint32_t p = 0; p < S; ++p) {
            // The last page of block 0 holds the table in place of image data. With force-empty
            // the 23 pages before it are skipped too: for S = 64 that is p = 40 to 62. Adding 24
            // to p avoids an unsigned subtraction.
            if (b == 0 && (p == S - 1 || (forceEmpty && p + 24 >= S))) continue;
            const uint8_t* got = r.Nand(d).Page(dev, p);
            ASSERT_NE(got, nullptr);
            // The wanted page comes from the image block b, the read one from device block dev.
            // The comparison runs over the whole image page.
            const Bytes want = host.Image().Page(b * S + p);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), got)) << "DUT" << d << " block " << b << " page " << p
                                                                   << " (device block " << dev << ")";
        }
    }
}

// ---- the runner ----------------------------------------------------------------------

struct Case {
    std::string name;
    Geometry g;
    Model m;
    // Runs after WriteSettings and the image pattern, so a case can override or remove a setting
    // and edit image pages.
    std::function<void(sim::SimHost&)> settings;
    Bad4 bad;
    // With 0 the run has to complete and the devices are checked. Any other code is an expected
    // refusal, whose text has to match exactly.
    uint32_t error = 0;
    std::string errorText;
    std::string errorFile;  // the source file name the error carries, when given
    uint8_t failing = 0;  // DUT mask of sockets failed for their bad blocks
    // Called after the common checks and before Teardown, while the scheme object can still be
    // asked.
    std::function<void(const SchemeRig&, BBMgr_MonahansFamily&)> check;
    std::string dtorLine;  // the destructor's console line, when given
};

// The settings a Model stands for (the boot ROM scheme's from its own names).
void WriteSettings(sim::SimHost& h, const Model& m) {
    // The boot ROM scheme takes none of the settings further down, so the Model's end, forceEmpty
    // and swap fields have no effect on its run.
    if (m.scheme == 0xE1) {
        h.SetNumber("RBA area: Number of blocks", m.pool);
        if (m.upward) {
            h.SetNumber("Reserved block direction", 0);
            h.SetNumber("RBA area: Start block", m.start);
        }
        return;
    }
    h.SetNumber("MON: Number of Reserved blocks", m.pool);
    // Left out entirely when the update is off, so that case tests an absent setting and not one
    // of value 0.
    if (m.updateEcc) h.SetNumber("Spare area", 1);
    if (m.forceEmpty) h.SetNumber("MON: Force filling FF to reserved bad block tables", 1);
    if (m.end != 0) h.SetNumber("MON: Next Block of Reserved Area", m.end);
    if (m.atmelSwap) h.SetNumber("ECC Byte Swap Enable", 1);
    if (m.scheme == 0xE9 && m.v2Count != 1) h.SetNumber("OMAP ECC Block Cnt", static_cast<uint32_t>(m.v2Count));
}

class MonahansSchemes : public BbmFixture {
protected:
    // Runs many cases inside one test. The fixture is torn down and set up between cases so that
    // no host state carries over; the first set-up and the last tear-down are left to the
    // framework. A fatal assertion leaves RunOne alone, so the remaining cases still run.
    void RunCases(const std::vector<Case>& cases) {
        bool first = true;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (!first) {
                TearDown();
                SetUp();
            }
            first = false;
            RunOne(c);
        }
    }

    // Takes one case from settings to programmed devices, then compares the devices with the
    // Model.
    void RunOne(const Case& c) {
        SchemeRig r(host, c.g);
        host.SetDefaultSelection(c.g.imgBlocks, true);
        WriteSettings(host, c.m);
        r.FillImagePattern();
        // Has to follow the pattern fill: the all-0xFF sector case edits image page 63, and a
        // later fill would undo it.
        if (c.settings) c.settings(host);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.SetWindowBlocks(4);
        // A refusal may come from any of the four steps; the steps after it are then not run.
        const sim::HostError e = Catch([&] {
            r.Init(c.m.scheme);
            r.PowerUp();
            r.Program();
            r.Verify();
        });
        ASSERT_EQ(e.code, c.error) << e.text;
        if (c.error != 0) {
            EXPECT_EQ(e.text, c.errorText);
            if (!c.errorFile.empty()) {
                EXPECT_EQ(e.file, c.errorFile);
            }
            // After an expected refusal there are no programmed devices to compare, so the rest is
            // skipped.
            return;
        }
        // The reference form of the cast throws if the scheme created is not of this family.
        auto& scheme = dynamic_cast<BBMgr_MonahansFamily&>(*r.Scheme());
        const uint32_t S = c.g.pagesPerBlk;
        const uint32_t blocks = scheme.NumBlocksProgGet();
        // The pool is kept out of the programmed range. A 16-block image on 1024 blocks with a
        // pool of 16 gives min(16, 1008) = 16.
        EXPECT_EQ(blocks, std::min(c.g.imgBlocks, c.g.devBlocks - c.m.pool));
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            // Bit d stands for socket d. A socket that should fail is checked for that alone, as
            // its list does not fit a table.
            if ((c.failing & (1u << d)) != 0) {
                EXPECT_TRUE(host.DutFailed(d));
                continue;
            }
            EXPECT_FALSE(host.DutFailed(d));
            const Bytes image = host.Image().Page(S - 1);
            const Bytes want = ExpectedTable(c.m, c.g, c.bad[d], image);
            const uint8_t* got = r.Nand(d).Page(0, S - 1);
            ASSERT_NE(got, nullptr);
            // Compared byte by byte so that a failure names the first wrong offset.
            for (uint32_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "table page byte " << i;
            // Covers the 23 pages before the table page. Exactly one program each is required,
            // which also catches a page written twice.
            for (uint32_t p = S - 24; p + 1 < S; ++p) EXPECT_EQ(r.Nand(d).Programs(0, p), c.m.forceEmpty ? 0u : 1u) << p;
            RecoverImage(r, host, c.g, d, blocks, c.m.pool, c.m.forceEmpty);
        }
        if (c.check) c.check(r, scheme);
        // The destructor's console line is looked for after this call, and the rig's list of
        // problems is read after it too.
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        if (!c.dtorLine.empty()) {
            EXPECT_NE(Console().find(c.dtorLine), std::string::npos) << c.dtorLine;
        }
    }
};

// Bad blocks inside the image, inside the pool, the last block, and runs at
// the pool's bottom and top edges.
const Bad4 kBad = {{{5, 1023}, {2, 3, 15, 1008, 1009}, {1, 9, 1021, 1022, 1023}, {}}};

const uint32_t kSchemes[] = {0x6C, 0xC9, 0xE6, 0xE9, 0xF8, 0xE1};

TEST_F(MonahansSchemes, EveryClassOnBothBusesPlacesTheImageAndWritesItsTable) {
    std::vector<Case> cases;
    // Both geometries have 16 image blocks and 1024 device blocks, so the block numbers in kBad
    // hit the same image, pool and edge positions on either bus.
    for (uint32_t id : kSchemes)
        for (const auto& [gname, g] : {std::pair<const char*, Geometry>{"x8", rig::Large8(16, 1024)},
                                       std::pair<const char*, Geometry>{"x16", rig::Word1024x16(16, 1024)}}) {
            Case c;
            c.name = std::to_string(id) + " " + gname;
            c.g = g;
            c.m.scheme = id;
            c.bad = kBad;
            cases.push_back(c);
        }
    RunCases(cases);
}

TEST_F(MonahansSchemes, ClassTextsAndOnChipEccAnswers) {
    struct Row {
        uint32_t id;
        const char* name;  // the class name its lines print
    };
    // 0xF8 prints the same class name as 0x6C, although its errors carry a file name of its own,
    // as the Refusals test expects.
    const Row rows[] = {{0x6C, "BBMgr_Monahans"},
                        {0xC9, "BBMgr_Monahans_AtmelECC"},
                        {0xE6, "BBMgr_Monahans_InternalECC"},
                        {0xE9, "BBMgr_Monahans_InternalECC_V2"},
                        {0xF8, "BBMgr_Monahans"},
                        {0xE1, "BBMgr_BootRom"}};
    std::vector<Case> cases;
    for (const Row& row : rows) {
        Case c;
        c.name = row.name;
        c.g = rig::Large8(16, 1024);
        c.m.scheme = row.id;
        // The name and id are copied into the lambda because it runs in RunCases, after this loop
        // iteration has ended.
        const std::string name = row.name;
        const uint32_t id = row.id;
        c.check = [name, id](const SchemeRig&, BBMgr_MonahansFamily& s) {
            EXPECT_NE(Console().find(name + "::Initialize () m_dev_word_size = #1Byte\n"), std::string::npos);
            // 0xE9 runs here with its default count of 1, so it answers 0 for argument 0 and 15
            // from argument 1 on, while 0xE6 answers 15 for both.
            const int want0 = id == 0xE6 ? 15 : 0, want1 = id == 0xE6 || id == 0xE9 ? 15 : 0;
            EXPECT_EQ(s.QueryExpOnChipECCState(0), want0);
            EXPECT_EQ(s.QueryExpOnChipECCState(1), want1);
        };
        c.dtorLine = name + ": dtor\n";
        cases.push_back(c);
    }
    RunCases(cases);
}

// The edge cases of the relocation and the table.
TEST_F(MonahansSchemes, RelocationAndTableEdgeCases) {
    std::vector<Case> cases;
    {
        Case c;
        c.name = "a pool block listed: 0xFFFF in the table, the count in the array";
        c.g = rig::Large8(16, 1024);
        c.bad = {{{5, 1020}, {}, {}, {}}};
        c.check = [](const SchemeRig& r, BBMgr_MonahansFamily& s) {
            // Low byte first: signature 0x524E, count 2, then the pairs 5 to 1023 and 1020 to
            // 0xFFFF.
            const uint8_t head[12] = {0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0xFF, 0x03, 0xFC, 0x03, 0xFF, 0xFF};
            EXPECT_TRUE(std::equal(head, head + 12, r.Nand(0).Page(0, 63)));
            EXPECT_EQ(s.Relocation(0, 0), 1023u);
            // The array keeps the counted block 1022 for the second listed block, even though its
            // table entry reads 0xFFFF.
            EXPECT_EQ(s.Relocation(0, 1), 1022u);
            // No bad blocks: the header with count 0, then 0xFF up to 4 + 4P.
            const uint8_t* none = r.Nand(3).Page(0, 63);
            EXPECT_EQ(none[2] | none[3], 0);
            for (uint32_t i = 4; i < 68; ++i) EXPECT_EQ(none[i], 0xFF) << i;
        };
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "the last block listed is passed over";
        c.g = rig::Large8(16, 1024);
        c.bad = {{{100, 101, 1023}, {}, {}, {}}};
        c.check = [](const SchemeRig&, BBMgr_MonahansFamily& s) {
            // 1023 is listed, so counting starts at 1022: block 100 goes there and 101 goes to
            // 1021.
            EXPECT_EQ(s.Relocation(0, 0), 1022u);
            EXPECT_EQ(s.Relocation(0, 1), 1021u);
        };
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "force-empty leaves the copies unprogrammed";
        c.g = rig::Word1024x16(16, 1024);
        c.m.forceEmpty = true;
        c.bad = kBad;
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "\"Spare area\" absent: the image's spare bytes";
        c.g = rig::Large8(16, 1024);
        c.m.updateEcc = false;
        c.bad = kBad;
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "a pool end below the device that leaves the image below E - P";
        c.g = rig::Large8(16, 1024);
        // E - P is 32 - 16 = 16, just enough for the 16 image blocks. The pool is then blocks 16
        // to 31, and listed block 15 is the last one that still gets a replacement.
        c.m.end = 32;
        c.bad = {{{5, 9}, {3}, {}, {15}}};
        c.check = [](const SchemeRig&, BBMgr_MonahansFamily& s) { EXPECT_EQ(s.Relocation(0, 0), 31u); };
        cases.push_back(c);
    }
    RunCases(cases);
}

TEST_F(MonahansSchemes, OtherSpareCodeEdgeCases) {
    std::vector<Case> cases;
    // Takes the Model by value, so the callers can go on changing theirs for the next case. It has
    // no parameter for settings; those are attached through cases.back() right after the call.
    auto add = [&](const char* name, Geometry g, Model m, std::function<void(const SchemeRig&, BBMgr_MonahansFamily&)> check = {}) {
        Case c;
        c.name = name;
        c.g = g;
        c.m = m;
        c.bad = kBad;
        c.check = std::move(check);
        cases.push_back(c);
    };
    Model atmel;
    atmel.scheme = 0xC9;
    // Sector 3 of the table page is the image's, set to 0xFF: its six bytes too.
    add("AtmelECC over an all-0xFF sector", rig::Large8(16, 1024), atmel, [](const SchemeRig& r, BBMgr_MonahansFamily&) {
        // Sector 3 has its code at spare bytes 40 + 18 = 58 to 63. The table ends at byte 68 of
        // the main area, so the sector holds image bytes alone.
        for (int d = 0; d < 4; ++d)
            for (uint32_t i = 2048 + 58; i < 2048 + 64; ++i) EXPECT_EQ(r.Nand(d).Page(0, 63)[i], 0xFF) << i;
    });
    cases.back().settings = [](sim::SimHost& h) {
        Bytes page = h.Image().Page(63);
        std::fill(page.begin() + 1536, page.begin() + 2048, 0xFF);
        h.Image().SetPage(63, page);
    };
    atmel.atmelSwap = true;
    add("AtmelECC, 16-bit, byte swap enabled", rig::Word1024x16(16, 1024), atmel);
    Model internal;
    internal.scheme = 0xE6;
    add("InternalECC with \"Spare area\" = 2", rig::Large8(16, 1024), internal);
    // Replaces the 1 from WriteSettings. The expected table does not change, since a value other
    // than 0 turns the update on.
    cases.back().settings = [](sim::SimHost& h) { h.SetNumber("Spare area", 2); };
    Model v2;
    v2.scheme = 0xE9;
    // One count on each side of the switch: 0 expects the 0xFF filling and 2 the six-byte codes.
    // With 2, arguments 0 and 1 answer 0, and argument 2 answers 15.
    for (int32_t count : {0, 2}) {
        v2.v2Count = count;
        add(count == 0 ? "V2 with count 0" : "V2 with count 2", rig::Word1024x16(16, 1024), v2,
            [count](const SchemeRig&, BBMgr_MonahansFamily& s) {
                EXPECT_EQ(s.QueryExpOnChipECCState(0), count > 0 ? 0 : 15);
                EXPECT_EQ(s.QueryExpOnChipECCState(1), count > 1 ? 0 : 15);
                EXPECT_EQ(s.QueryExpOnChipECCState(2), 15);
            });
    }
    RunCases(cases);
}

TEST_F(MonahansSchemes, BootRomPoolEdgeCases) {
    std::vector<Case> cases;
    {
        Case c;
        c.name = "upward from start 100 on 120 blocks";
        c.g = rig::Large8(16, 120);
        c.m.scheme = 0xE1;
        c.m.pool = 20;
        c.m.upward = true;
        c.m.start = 100;
        c.bad = {{{5, 101}, {3, 4, 100}, {119}, {}}};
        c.check = [](const SchemeRig&, BBMgr_MonahansFamily& s) {
            EXPECT_FALSE(s.Downward());
            EXPECT_EQ(s.Relocation(0, 0), 100u);
            // Block 100 went to the first listed block and 101 is itself listed, so the second one
            // gets 102.
            EXPECT_EQ(s.Relocation(0, 1), 102u);
        };
        cases.push_back(c);
    }
    {
        // A pool block's count may run past the device: never translated
        // (the pool is out of the program range), and error 40 if asked.
        Case c;
        c.name = "upward past the device";
        c.g = rig::Large8(16, 120);
        c.m.scheme = 0xE1;
        c.m.pool = 2;
        c.m.upward = true;
        c.m.start = 118;
        c.bad = {{{118, 119}, {}, {}, {}}};
        c.check = [](const SchemeRig&, BBMgr_MonahansFamily& s) {
            EXPECT_EQ(s.Relocation(0, 0), 120u);
            BadBlockMgr::ulong phys[4];
            EXPECT_EQ(Catch([&] { s.BlockNumTranslate(118, phys); }).code, 40u);
            // A block that is not listed translates to itself, even while the pool's own entries
            // run past the device.
            s.BlockNumTranslate(5, phys);
            EXPECT_EQ(phys[0], 5u);
        };
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "the 2 percent default start";
        c.g = rig::Large8(16, 1000);
        c.m.scheme = 0xE1;
        c.bad = {{{5}, {}, {}, {999}}};
        c.check = [](const SchemeRig&, BBMgr_MonahansFamily& s) {
            EXPECT_EQ(s.PoolEnd(), 1000u);
            // 2 percent of 1000 is 20, so the default start is 980. It does not follow the pool of
            // 16, which would give 984.
            EXPECT_EQ(s.PoolStart(), 980u);
            EXPECT_EQ(s.Relocation(0, 0), 999u);
        };
        cases.push_back(c);
    }
    RunCases(cases);
}

TEST_F(MonahansSchemes, TooManyBadBlocksFailTheSocket) {
    Case c;
    c.name = "three listed, a pool of two";
    c.g = rig::Large8(16, 1024);
    c.m.pool = 2;
    c.bad = {{{5}, {2, 3, 1023}, {}, {}}};
    // Bit 1 is the socket at index 1, the one with three listed blocks against a pool of two.
    c.failing = 0x2;
    c.check = [this](const SchemeRig&, BBMgr_MonahansFamily& s) {
        // A host that does not go on with the failed socket: the notice says so.
        host.SetFailAnswer(0);
        EXPECT_TRUE(s.BadBlocksReadNotify());
        // Undoes the changed answer, so the rest of the run sees the host's usual one.
        host.ClearFailAnswer();
        // Requests outside the blocks programmed or the block's pages.
        BadBlockMgr::DATA_MODE_E mode{};
        uint8_t* ptrs[4] = {};
        ImagePageInfo info{};
        // The programmed count is the first block number out of range, and page 64 below is the
        // first past pages 0 to 63. The data pointers stay null, as both requests should end in
        // error 40.
        EXPECT_EQ(Catch([&] { s.PageDataGet(s.NumBlocksProgGet(), 0, mode, ptrs, info); }).code, 40u);
        EXPECT_EQ(Catch([&] { s.PageDataGet(0, 64, mode, ptrs, info); }).code, 40u);
    };
    RunCases({c});
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) {
                               // rfind with position 0 is a prefix test, so what follows the limit
                               // in the log line is left open.
                               return l.rfind("Found too many bad blocks: 3, on DUT3, max allowed is 2 ", 0) == 0;
                           }),
              log.end());
}

// Settings and devices each class refuses, with their errors.
TEST_F(MonahansSchemes, Refusals) {
    std::vector<Case> cases;
    // Collects a case that has to stop with the given code and text. Settings are applied after
    // those of the Model, which lets a case remove one that WriteSettings has just written.
    auto refuse = [&](std::string name, Geometry g, Model m, std::function<void(sim::SimHost&)> settings,
                      uint32_t error, std::string text) {
        Case c;
        c.name = std::move(name);
        c.g = g;
        c.m = m;
        c.settings = std::move(settings);
        c.error = error;
        c.errorText = std::move(text);
        cases.push_back(c);
    };
    const Geometry g8 = rig::Large8(16, 1024);
    const std::pair<uint32_t, const char*> files[] = {{0x6C, "BBMgr_Monahans"},
                                                      {0xC9, "BBMgr_Monahans_AtmelECC"},
                                                      {0xE6, "BBMgr_Monahans_InternalECC"},
                                                      {0xE9, "BBMgr_Monahans_InternalECC_V2"},
                                                      {0xF8, "BBMgr_Monahans_with_BCH_ECC"},
                                                      {0xE1, "BBMgr_BootRom"}};
    for (const auto& [id, file] : files) {
        Model m;
        m.scheme = id;
        refuse("this build's device " + std::to_string(id), [] {
            // Starts from the build's own device and cuts the image to 16 blocks; each class must
            // turn this geometry down with the same text under its own file name.
            Geometry g = rig::BuildGeometry();
            g.imgBlocks = 16;
            return g;
        }(), m, {}, 553,
               "Only Large page devices supportted by this BBM now");
        cases.back().errorFile = file;
    }
    Model mon;
    refuse("pool size absent", g8, mon, [](sim::SimHost& h) { h.Remove("MON: Number of Reserved blocks"); }, 553,
           "Missed Special Feature 'MON: Number of Reserved blocks'");
    mon.pool = 1025;
    refuse("pool size above N", g8, mon, {}, 553, "the value of 'MON: Number of Reserved blocks' is over range!");
    // The table would take 4 + 4 * 511 = 2048 bytes, exactly the main area, and this size is
    // already refused.
    mon.pool = 511;
    refuse("table larger than the main area", g8, mon, {}, 553, "No Enough space for the BB table\n");
    mon.pool = 16;
    // 1025 lies past the 1024 blocks, 10 is smaller than the pool of 16, and 30 leaves 30 - 16 =
    // 14 blocks for an image of 16. An end of 32 is accepted in the relocation cases.
    for (uint32_t end : {1025u, 10u, 30u}) {
        Model m = mon;
        m.end = end;
        refuse("pool end " + std::to_string(end), g8, m, {}, 553,
               "the value of 'MON: Next Block of Reserved Area' is over range!");
    }
    Model boot;
    boot.scheme = 0xE1;
    refuse("boot ROM pool absent", g8, boot, [](sim::SimHost& h) { h.Remove("RBA area: Number of blocks"); }, 553,
           "Missed Special Feature 'RBA area: Number of blocks'");
    boot.pool = 1025;
    refuse("boot ROM pool above N", g8, boot, {}, 553, "the value of 'RBA area: Number of blocks' is over range!");
    boot.pool = 511;
    refuse("boot ROM table larger than the page", g8, boot, {}, 553, "No Enough space for the BB table\n");
    boot.pool = 16;
    refuse("boot ROM counting down from a pool end below N", g8, boot,
           [](sim::SimHost& h) { h.SetNumber("RBA area: Start block", 100); }, 553,
           "the value of 'RBA area: Start block' is over range!");
    boot.upward = true;
    // Counting up, 1004 + 16 ends at 1020 and not at the device's 1024. The accepted upward cases
    // end exactly there: 100 + 20 and 118 + 2 are both 120.
    boot.start = 1004;  // the 2 percent default, not N - P
    refuse("boot ROM counting up from the default start", g8, boot, {}, 553,
           "the value of 'RBA area: Start block' is over range!");
    RunCases(cases);
}

TEST_F(MonahansSchemes, NoScratchCopyStopsTheBchSchemeOnA16BitBus) {
    const Geometry g = rig::Word1024x16(16, 1024);
    SchemeRig r(host, g);
    host.SetDefaultSelection(16, true);
    Model m;
    m.scheme = 0xF8;
    WriteSettings(host, m);
    r.FillImagePattern();
    // Init and PowerUp stand outside Catch because they are expected to succeed; only the page
    // request is meant to fail.
    r.Init(0xF8);
    r.PowerUp();
    auto& s = *r.Scheme();
    ImagePageInfo info = host.MakeWindow(0, 1);
    BadBlockMgr::DATA_MODE_E mode{};
    uint8_t* ptrs[4] = {};
    // Armed right before the request, so that the first allocation to fail is the one made for the
    // table page and not one from the set-up.
    host.FailNthAlloc(1);
    const sim::HostError e = Catch([&] { s.PageDataGet(0, g.pagesPerBlk - 1, mode, ptrs, info); });
    // Released before the checks. Catch hands back the error as a value, so this line is reached
    // although the request failed.
    host.ReleaseWindow(info);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "No Enough memory allocated\n");
}

}  // namespace
