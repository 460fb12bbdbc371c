// "Datalight FlashFX Pro 4.1" (0xD2) and "FlashFX Pro 4.1 with OMAP" (0xD4)
// through the scheme rig: the FlashFX Pro 3.0 layout with the spare bytes
// each target checks on the map pages. The target-side reader of
// FlashFxReader.h finds the map pages, follows the map to every image
// block, and the devices are compared byte for byte with what it expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Datalight_v41.h"
#include "FlashFxReader.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

// Programs simulated devices on four sockets, each with its own bad blocks, and checks them
// against a page and layout model worked out separately from the geometry and the bad set. Run
// carries a job from settings to verify, and ExpectDevice then rebuilds what one socket should
// hold, with a SpareRule adding the bytes in which 0xD2 and 0xD4 differ. The remaining tests stop
// after Init or call static functions, and check settings, log lines, code packing and
// registration. The table tests call SetUp and TearDown around each case, since a case that relies
// on defaults must not see the settings of the one before.
constexpr uint32_t kD2 = 0xD2;
constexpr uint32_t kD4 = 0xD4;

// A named number handed to the host before Init. Lists of these are applied front to back, which
// matters where one setting overrides another, as "Block Status Position" does after "Hardware
// ECC".
struct Setting {
    const char* name;
    uint32_t value;
};

// Gives each page of the first blocks its own contents, main and spare bytes alike, so that a
// block or page landing in the wrong place shows up in a plain memcmp.
void FillImage(sim::SimHost& host, const Geometry& g, uint32_t blocks) {
    std::vector<uint8_t> page(g.PageBytes());
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
            // The pattern alone is not unique, because it wraps at 256: block 0 page 5 and block
            // 11 page 0 both start from 55. The page number stored next tells them apart.
            for (uint32_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(b * 5 + p * 11 + i * 3);
            // Overwrites the first four bytes with the running page number, high byte first. With
            // 64 pages per block, page 3 of block 2 is stamped 131. ExpectDevice uses the same
            // numbering to fetch the page again.
            hw::store_be32(page.data(), b * g.pagesPerBlk + p);
            host.Image().SetPage(b, p, page);
        }
}

// What the spare area of the target-order map page t should hold on top of
// the FlashFX Pro 3.0 page (main bytes, spare bytes, 16-bit bus).
using SpareRule = std::function<void(std::vector<uint8_t>& t, uint32_t main, uint32_t spare, bool x16)>;

// Run leaves the rig powered and programmed, and ExpectDevice reads its devices afterwards, so
// Teardown has to come after both.
class Fx41Scheme : public BbmFixture {
protected:
    // The settings must be in the host before Init, which is where the scheme reads them, and the
    // bad blocks must be set before PowerUp. The first `selected` blocks are both filled with data
    // and selected for programming.
    void Run(SchemeRig& r, const Geometry& g, uint32_t id, uint32_t selected,
             const std::array<std::set<uint32_t>, 4>& bad, const std::vector<Setting>& settings) {
        host.SetDefaultSelection(selected, true);
        for (const Setting& s : settings) host.SetNumber(s.name, s.value);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        FillImage(host, g, selected);
        r.Init(id);
        r.PowerUp();
        r.Program();
        r.Verify();
    }

    // Socket d's device as the target reads it: both map pages, the other
    // pages of the map blocks, every programmed image block where the map
    // says, and nothing else programmed.
    void ExpectDevice(const SchemeRig& r, const Geometry& g, uint32_t selected, int d, const std::set<uint32_t>& bad,
                      const SpareRule& spare) {
        // The ASSERT macros below return from this function only. The calling test goes on with
        // the next socket, and the trace names the one that failed.
        SCOPED_TRACE("DUT" + std::to_string(d));
        const uint32_t N = g.devBlocks, R = fxread::Rba(g);
        const fxread::Expected want = fxread::ExpectedLayout(g, bad);
        const uint32_t mainBytes = g.mainWords * g.WordBytes();
        for (int c = 0; c < 2; ++c) {
            // The two map copies sit in adjacent blocks, copy 0 in the lower one. The marker tells
            // them apart: 0x0000 on the lower and 0xFFFF on the upper.
            const uint32_t blk = want.lower + c;
            const fxread::MapPage m = fxread::ParseMapPage(r.Nand(d).Page(blk, 0), g);
            ASSERT_TRUE(m.valid) << m.why;
            EXPECT_EQ(m.marker, c == 0 ? 0x0000 : 0xFFFF);
            auto t = fxread::MapPageBytes(g, N - R, fxread::BlockCode(g), R, want.entries, c);
            // The rule works on the page in target byte order, so it has to run before TargetView
            // below. It is given the length of the main area to find where the spare bytes begin.
            spare(t, mainBytes, g.PageBytes() - mainBytes, g.width == 16);
            // Turns the expected page from target order into the order the device holds. On a
            // 16-bit bus the two bytes of each word change places, so the spare byte the target
            // sees as 3 lies at 2 on the device.
            const auto dev = fxread::TargetView(t.data(), g.PageBytes(), g.width == 16);
            ASSERT_EQ(std::memcmp(r.Nand(d).Page(blk, 0), dev.data(), dev.size()), 0) << "map copy " << c;
            // Only page 0 of a map block carries data. The others must be erased over their whole
            // length, spare area included.
            for (uint32_t p = 1; p < g.pagesPerBlk; ++p) {
                const uint8_t* got = r.Nand(d).Page(blk, p);
                ASSERT_TRUE(std::all_of(got, got + g.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
            }
        }
        // Collects the blocks that may hold data, starting with the map pair. The comparison of
        // the sets at the end fails both on a stray programmed block and on one left blank.
        std::set<uint32_t> used = {want.lower, want.lower + 1};
        for (uint32_t b = 0; b < selected; ++b) {
            // A bad block's data is looked for in its replacement, any other block's data in its
            // own place.
            const uint32_t dev = want.repl.count(b) != 0 ? want.repl.at(b) : b;
            used.insert(dev);
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                // The image is addressed by a running page number here, while FillImage stores by
                // block and page.
                const auto img = host.Image().Page(b * g.pagesPerBlk + p);
                ASSERT_EQ(std::memcmp(r.Nand(d).Page(dev, p), img.data(), img.size()), 0)
                    << "block " << b << " page " << p;
            }
        }
        EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), used);
    }
};

// Binds one set of expected positions into a rule. The parameters are captured by value, so the
// rule outlives the braces it was built from. An empty `{}` takes the defaults of Fx41Spare.
SpareRule Fx41(fxread::Fx41Spare p) {
    return [p](std::vector<uint8_t>& t, uint32_t main, uint32_t spare, bool x16) {
        fxread::ApplyFx41Spare(t, main, spare, x16, p);
    };
}
// Used where the header code is switched off: the map page must then equal the plain FlashFX Pro
// 3.0 page.
const SpareRule kNoSpareBytes = [](std::vector<uint8_t>&, uint32_t, uint32_t, bool) {};

// Bad top blocks, a bad block below the map pair, bad user blocks and a
// bad reserve block next to the replacements, different on each socket.
std::array<std::set<uint32_t>, 4> BadSets(const Geometry& g) {
    // With N = 1024 the last socket has 5, 1022, 1019 and 1000 bad. As 1022 is bad, neither
    // 1022/1023 nor 1021/1022 can hold the adjacent map pair, which pushes it further down. Socket
    // 0 has no bad block and shows the undisturbed layout.
    const uint32_t N = g.devBlocks;
    return {{{}, {3, N - 1}, {1, 2, 7, N - 3, N - 4}, {5, N - 2, N - 5, N - 24}}};
}

TEST_F(Fx41Scheme, SpareBytesFourSocketsByteForByte) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<Setting> settings;
        SpareRule spare;
    };
    // The numbers given to Fx41 are the first code position, the second, the status position and
    // the hardware flag. Unless set, the status byte sits one below ECC2: 8 gives 7, 20 gives 19,
    // 1 gives 0, and 0 leaves none, written as -1. With hardware ECC it is at 3. In a 64-byte
    // spare area a three-byte code at 61 ends on the last byte, while at 62 it would need byte 64.
    const Case cases[] = {
        {"Build16Defaults", rig::BuildGeometry(), {}, Fx41({})},
        {"Large8Defaults", rig::Large8(), {}, Fx41({})},
        // Distance 32: sectors 0 to 3, copies at 40..51 and 8..19.
        {"FourSectors", rig::Large8(), {{"ECC1 store from", 40}, {"ECC2 store from", 8}}, Fx41({40, 8, 7, false})},
        {"FourSectors16", rig::BuildGeometry(), {{"ECC1 store from", 40}, {"ECC2 store from", 8}},
         Fx41({40, 8, 7, false})},
        // Equal positions: no code, the status byte still written.
        {"EqualPositions", rig::Large8(), {{"ECC1 store from", 20}, {"ECC2 store from", 20}}, Fx41({20, 20, 19, false})},
        // ECC2 at 0: the status position wraps to 0xFFFF, no status byte.
        {"StatusWraps", rig::Large8(), {{"ECC2 store from", 0}}, Fx41({12, 0, -1, false})},
        // A position whose three bytes do not fit is ignored.
        {"Ecc1TooHigh", rig::Large8(), {{"ECC1 store from", 62}}, Fx41({})},
        {"Ecc1AtLimit", rig::Large8(), {{"ECC1 store from", 61}, {"ECC2 store from", 1}},
         Fx41({61, 1, 0, false})},
        {"HardwareEcc", rig::Large8(), {{"Hardware ECC", 1}}, Fx41({12, 8, 3, true})},
        {"HardwareEcc16", rig::BuildGeometry(), {{"Hardware ECC", 1}}, Fx41({12, 8, 3, true})},
        {"StatusPosition", rig::BuildGeometry(), {{"Block Status Position", 30}}, Fx41({12, 8, 30, false})},
        // Beyond the spare area: no status byte.
        {"StatusOutside", rig::Large8(), {{"Block Status Position", 64}}, Fx41({12, 8, -1, false})},
        // Under the first code copy: the code is written over it.
        {"StatusUnderCode", rig::Large8(), {{"Block Status Position", 13}}, Fx41({12, 8, 13, false})},
        {"HeaderEccOff", rig::Large8(), {{"FlashFX: Header ECC", 0}}, kNoSpareBytes},
        {"HeaderEccOff16", rig::BuildGeometry(), {{"FlashFX: Header ECC", 0}, {"ECC1 store from", 40}}, kNoSpareBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already called SetUp once before the body, so the fixture has to
        // bear the repeated call.
        SetUp();
        // Twelve blocks take in the low bad blocks of BadSets, the highest of which is 7, so their
        // replacements receive image data that can be compared.
        const uint32_t selected = 12;
        SchemeRig r(host, c.g);
        const auto bad = BadSets(c.g);
        Run(r, c.g, kD2, selected, bad, c.settings);
        // A second pass writes the same bytes again.
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        for (int d = 0; d < 4; ++d) ExpectDevice(r, c.g, selected, d, bad[d], c.spare);
        r.Teardown();
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        EXPECT_TRUE(host.FailReports().empty());
        TearDown();
    }
}

TEST_F(Fx41Scheme, SettingsAndLogLines) {
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        std::vector<std::string> lines;
        uint16_t ecc1, ecc2, status;
        bool hw, header;
    };
    // Positions are 16 bits wide, so ECC2 at 0 puts the status position at 0 - 1 = 0xFFFF, and no
    // status line is expected. "Hardware" moves ECC2 to 20 and still expects 3, not 19: the
    // hardware setting fixes the status position by itself. The refused 62 in "Ignored" leaves the
    // default and adds no line of its own.
    const Case cases[] = {
        {"Defaults",
         {},
         {"Two copies of ECC result stored from #12 and #8 of spare area, 0 based.",
          "Block Status is stored at #7th byte of spare area, 0 based. will be updated"},
         12, 8, 7, false, true},
        {"Ignored",
         {{"ECC1 store from", 62}},
         {"Two copies of ECC result stored from #12 and #8 of spare area, 0 based.",
          "Block Status is stored at #7th byte of spare area, 0 based. will be updated"},
         12, 8, 7, false, true},
        {"Hardware",
         {{"Hardware ECC", 1}, {"ECC2 store from", 20}},
         {"HW ECC will be used for the header.",
          "Block Status is stored at #3th byte of spare area, 0 based. will be updated"},
         12, 20, 3, true, true},
        // The status position set after "Hardware ECC" wins.
        {"StatusAfterHardware", {{"Hardware ECC", 1}, {"Block Status Position", 9}},
         {"HW ECC will be used for the header.",
          "Block Status is stored at #9th byte of spare area, 0 based. will be updated"},
         12, 8, 9, true, true},
        {"NoStatusLine", {{"ECC2 store from", 0}, {"FlashFX: Header ECC", 0}},
         {"Two copies of ECC result stored from #12 and #0 of spare area, 0 based."}, 12, 0, 0xFFFF, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const Setting& s : c.settings) host.SetNumber(s.name, s.value);
        SchemeRig r(host, rig::Large8());
        const size_t from = host.EventLog().size();
        r.Init(kD2);
        auto log = Log(from);
        // Drops everything up to and including the "Max user data size" line, so that the lists
        // hold just what this scheme logs after it.
        log.erase(log.begin(), std::find_if(log.begin(), log.end(), [](const std::string& l) {
                      return l.rfind("Max user data size", 0) == 0;
                  }) + 1);
        EXPECT_EQ(log, c.lines);
        // The cast is unchecked and relies on kD2 having been passed to Init. The pointer must not
        // be used after Teardown, which destroys the scheme.
        auto* s = static_cast<BBMgrDatalight_v41*>(r.Scheme());
        EXPECT_EQ(s->m_ecc1_pos, c.ecc1);
        EXPECT_EQ(s->m_ecc2_pos, c.ecc2);
        EXPECT_EQ(s->m_status_pos, c.status);
        EXPECT_EQ(s->m_hw_ecc, c.hw);
        EXPECT_EQ(s->m_header_ecc, c.header);
        const std::string console = Console();
        EXPECT_NE(console.find("BBMgrDatalight_v41 construct\n"), std::string::npos);
        EXPECT_NE(console.find("BBMgrDatalight_v41 Initialize()\n"), std::string::npos);
        const size_t before = Console().size();
        r.Teardown();
        const std::string tail = Console().substr(before);
        // C++ runs the derived destructor's body before the base's, so the v41 message has to
        // precede the v3 one. Both are first asserted present, because a missing line gives npos,
        // the largest value, and could pass the comparison.
        const size_t a = tail.find("BBMgrDatalight_v41 Destruct()\n"), b = tail.find("BBMgrDatalight_v3: dtor\n");
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos);
        EXPECT_LT(a, b);
        TearDown();
    }
}

TEST(Fx41Ecc, PackingOverTheSectorCode) {
    struct Case {
        uint32_t e;
        std::vector<uint8_t> bytes;
    };
    // Worked through for 0x00123456: shifted right by 14 it gives 0x48, by 6 the low byte 0xD1,
    // and the low six bits 0x16 become 0x58 | 3 = 0x5B. The two lowest bits of the third byte are
    // set whatever the code.
    const Case cases[] = {
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF}},  // 512 zero bytes
        {0x00000000, {0x00, 0x00, 0x03}},
        {0x003FC000, {0xFF, 0x00, 0x03}},  // e[21:14]
        {0x00003FC0, {0x00, 0xFF, 0x03}},  // e[13:6]
        {0x0000003F, {0x00, 0x00, 0xFF}},  // e[5:0] << 2 | 3
        {0xFFC00000, {0x00, 0x00, 0x03}},  // bits above 21 dropped
        {0x00123456, {0x48, 0xD1, 0x5B}},
    };
    for (const Case& c : cases) {
        uint8_t out[3];
        BBMgrDatalight_v41::PackEcc(c.e, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3), c.bytes) << std::hex << c.e;
        // The reader's own packing is held to the same table, so that the two are not merely
        // compared with each other.
        EXPECT_EQ(fxread::Fx41EccBytes(c.e), c.bytes);
    }
    // Over real sectors: DclEccGenerate agrees with the code's definition.
    std::vector<uint8_t> d(512);
    for (int round = 0; round < 4; ++round) {
        // i * 37 repeats every 256 bytes, which would make both halves of the sector equal. The i
        // >> 3 term separates them: in round 0, byte 0 is 0 and byte 256 is 32.
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 37 + round * 101 + (i >> 3));
        EXPECT_EQ(BBMgrDatalight_v41::DclEccGenerate(d.data(), 512), fxread::SectorCode(d.data()));
    }
}

TEST_F(Fx41Scheme, Registrations) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
    };
    for (const Case& c : {Case{kD2, "Datalight FlashFX Pro 4.1", "..\\BBMgr_Datalight_v41"},
                          Case{kD4, "FlashFX Pro 4.1 with OMAP", "..\\BBMgr_Datalight_v41_OMAP"}}) {
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(c.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, c.name);
        void* file = nullptr;
        // The query hands its answer back through a void pointer, so it is cast to a string before
        // the text is compared.
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), c.file);
    }
}

// ---- 0xD4 ------------------------------------------------------------------------

// Spare byte 3 of the target's page is 0x00.
const SpareRule kOmapSpare = [](std::vector<uint8_t>& t, uint32_t main, uint32_t, bool) { t[main + 3] = 0x00; };

// Runs 0xD4 with default settings on both bus widths, since the position of its one extra spare
// byte in the buffer depends on the width.
TEST_F(Fx41Scheme, OmapFourSocketsByteForByte) {
    for (const Geometry& g : {rig::BuildGeometry(), rig::Large8()}) {
        SCOPED_TRACE(g.width);
        SetUp();
        SchemeRig r(host, g);
        const auto bad = BadSets(g);
        Run(r, g, kD4, 12, bad, {});
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        for (int d = 0; d < 4; ++d) ExpectDevice(r, g, 12, d, bad[d], kOmapSpare);
        if (g.width == 16) {
            // Buffer byte 2 of the spare area carries it on the 16-bit bus.
            auto* s = static_cast<BBMgrDatalight_v41_OMAP*>(r.Scheme());
            EXPECT_EQ(s->m_bmp_page_p[1][0][s->m_mainarea_sz_bytes + 2], 0x00);
            // Buffer byte 3 is the target's byte 2, which the rule leaves erased. A missing byte
            // swap would exchange the values of these two checks.
            EXPECT_EQ(s->m_bmp_page_p[1][0][s->m_mainarea_sz_bytes + 3], 0xFF);
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// Checks which blocks answer 0 and which 0xF to the on-chip ECC query, and how the store position
// is accepted or refused. Only Init is needed for this, as no device is powered up.
TEST_F(Fx41Scheme, OmapOnChipEccAndSettings) {
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        std::vector<std::string> lines;
        uint16_t pos;
        std::vector<std::pair<int, int>> states;  // block, answer
    };
    // Blocks below the count answer 0, the rest 0xF. The default count is 4, so block 3 is the
    // last to answer 0. The count is not cut to the device: with 5000, block 4999 answers 0
    // although Large8 has 1024 blocks. A refused position logs the warning first and then falls
    // back to 2.
    const Case cases[] = {
        {"Defaults", {}, {"OMAP ECC result store from #2 byte of spare area, 0 based.\n"}, 2,
         {{0, 0}, {3, 0}, {4, 0xF}, {1000, 0xF}, {1001, 0xF}}},
        {"CountZero", {{"OMAP ECC Block Cnt", 0}}, {"OMAP ECC result store from #2 byte of spare area, 0 based.\n"}, 2,
         {{0, 0xF}, {3, 0xF}}},
        {"CountAboveImage", {{"OMAP ECC Block Cnt", 5000}}, {"OMAP ECC result store from #2 byte of spare area, 0 based.\n"},
         2, {{1001, 0}, {4999, 0}, {5000, 0xF}}},
        // 64 spare bytes, four sectors: 52 is the first position refused.
        {"AtLimit", {{"ECC store from", 52}},
         {"WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n",
          "OMAP ECC result store from #2 byte of spare area, 0 based.\n"},
         2, {{4, 0xF}}},
        {"BelowLimit", {{"ECC store from", 51}}, {"OMAP ECC result store from #51 byte of spare area, 0 based.\n"}, 51,
         {{4, 0xF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const Setting& s : c.settings) host.SetNumber(s.name, s.value);
        SchemeRig r(host, rig::Large8());
        const size_t from = host.EventLog().size();
        r.Init(kD4);
        auto log = Log(from);
        log.erase(log.begin(), std::find_if(log.begin(), log.end(), [](const std::string& l) {
                      return l.rfind("Max user data size", 0) == 0;
                  }) + 1);
        // The comparison is exact, so the newline that ends these lines counts. The 0xD2 lines are
        // expected without one.
        EXPECT_EQ(log, c.lines);
        auto* s = static_cast<BBMgrDatalight_v41_OMAP*>(r.Scheme());
        EXPECT_EQ(s->m_omap_ecc_pos, c.pos);
        for (const auto& [blk, answer] : c.states) EXPECT_EQ(s->QueryExpOnChipECCState(blk), answer) << blk;
        const size_t before = Console().size();
        r.Teardown();
        const std::string tail = Console().substr(before);
        EXPECT_LT(tail.find("BBMgrDatalight_v41_OMAP Destruct()\n"), tail.find("BBMgrDatalight_v3: dtor\n"));
        TearDown();
    }
}

}  // namespace
