// "Datalight FlashFX Pro 3.0" (0x4C) through the scheme rig: the image in
// place, a reserve of N x 24 / 1024 blocks and the block map page in two map
// blocks. A target-side reader finds the map page in the reserve, checks its
// header and parity, and follows the map to every image block; the device
// contents are compared byte for byte with what that reader expects. Also
// the map walk's edge cases, the refusals and the ECC routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Datalight_v3.h"
#include "FlashFxReader.h"
#include "FrameEcc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

constexpr uint32_t kFxId = 0x4C;
constexpr int kSpareItem = 8;

// This build's device; the image spans the whole device (as the NAND
// algorithm gives it), only the first `selected` blocks are programmed.
struct FxGeometry {
    Geometry g;
    // With a count here ExpectDevice compares that many image blocks. With 0 it compares all N - R
    // blocks below the reserve, and the byte-for-byte test also reads the device back.
    uint32_t selected;  // 0: every block
};
// N = 4096 gives R = 4096 * 24 / 1024 = 96, so the reserve starts at block 4000.
FxGeometry Build16() { return {rig::BuildGeometry(), 12}; }
// 8-bit, 512 + 16 bytes, 32 pages: 16 KiB blocks; 256 blocks, R = 6.
FxGeometry Small8() { return {rig::Small8(256, 256), 0}; }
// 8-bit, 2048 + 64 bytes, 64 pages: 128 KiB blocks; 1024 blocks, R = 24.
FxGeometry Large8() { return {rig::Large8(), 10}; }

using fxread::Rba;

using fxread::MapPage;
using fxread::OddOnes;
using fxread::ParseMapPage;
using fxread::TargetView;

using fxread::BlockCode;
using fxread::Expected;
using fxread::ExpectedLayout;

// The byte pattern wraps at 256 and therefore repeats: block 13 page 0 and block 0 page 7 both
// start from 91. The page number stored over the first four bytes keeps such pages distinct, so a
// block that lands in the wrong place fails the compare.
void FillImage(sim::SimHost& host, const Geometry& g, uint32_t blocks) {
    std::vector<uint8_t> page(g.PageBytes());
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
            for (uint32_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(b * 7 + p * 13 + i);
            hw::store_be32(page.data(), b * g.pagesPerBlk + p);
            host.Image().SetPage(b, p, page);
        }
}

class FxScheme : public BbmFixture {
protected:
    // Runs the rig through Init, PowerUp, Program and Verify.
    void Run(SchemeRig& r, const FxGeometry& fx, const std::array<std::set<uint32_t>, 4>& bad) {
        // Selection, bad block lists and image are all in place before Init and PowerUp. Init adds
        // the map blocks to the selection, and PowerUp builds each socket's map from its bad list.
        if (fx.selected != 0) host.SetDefaultSelection(fx.selected, true);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        FillImage(host, fx.g, fx.selected != 0 ? fx.selected : fx.g.imgBlocks);
        r.Init(kFxId);
        r.PowerUp();
        r.Program();
        r.Verify();
    }

    // One socket's device as the target reads it, byte for byte.
    void ExpectDevice(const SchemeRig& r, const FxGeometry& fx, int d, const std::set<uint32_t>& bad) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const Geometry& g = fx.g;
        const uint32_t N = g.devBlocks, R = Rba(g);
        const Expected want = ExpectedLayout(g, bad);

        // The reader looks for the map pages in the reserve.
        std::map<uint16_t, uint32_t> copies;  // marker -> block
        MapPage map;
        // The test comes before the decrement, so the unsigned counter visits N - 1 down to N - R
        // and stops there: 255 to 250 on Small8.
        for (uint32_t b = N; b-- > N - R;) {
            const MapPage m = ParseMapPage(r.Nand(d).Page(b, 0), g);
            if (!m.valid) continue;
            // Keyed by marker, so two entries mean one copy of each kind. A surplus page with a
            // repeated marker would overwrite its entry here; the ProgrammedBlocks check at the
            // end is what catches the extra block.
            copies[m.marker] = b;
            if (m.marker == 0) map = m;
        }
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[0x0000], want.lower);
        EXPECT_EQ(copies[0xFFFF], want.lower + 1);
        ASSERT_TRUE(map.valid);
        EXPECT_EQ(map.rbaStart, N - R);
        EXPECT_EQ(map.rbaSize, R);
        // The parsed code comes without its parity bit, so bit 15 is masked off on the expected
        // side too.
        EXPECT_EQ(map.blockCode, BlockCode(g) & 0x7FFF);
        EXPECT_EQ(map.pageSize, g.mainWords * g.WordBytes() <= 512 ? 512u : 2048u);
        EXPECT_EQ(map.entries, want.entries);

        // Both map pages byte for byte: copy 1 differs only in its marker;
        // spare area and all other pages of the map blocks erased.
        for (int c = 0; c < 2; ++c) {
            const uint32_t blk = want.lower + c;
            // Starting from 0xFF makes every byte that no store below touches, such as 0x18 and
            // 0x19, an expected erased byte.
            std::vector<uint8_t> t(g.PageBytes(), 0xFF);
            const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
            std::memcpy(t.data(), sig, 8);
            uint32_t start = N - R;
            // Bit 31 makes the number of ones odd. 4000 = 0xFA0 has six ones and becomes
            // 0x80000FA0; a value that already has an odd count stays as it is.
            if (!OddOnes(start)) start |= 0x80000000u;
            // Bit 15 is cleared first so that the parity is counted over the low 15 bits alone.
            // 0x0011 has two ones and becomes 0x8011, while 0x4000 has one and stays.
            uint32_t code = BlockCode(g) & ~0x8000u;
            if (!OddOnes(code)) code |= 0x8000u;
            // The reserve size follows the same rule: 96 = 0x0060 becomes 0x8060 and 6 becomes
            // 0x8006.
            uint16_t size = static_cast<uint16_t>(R);
            if (!OddOnes(size)) size |= 0x8000u;
            hw::store_le32(&t[0x08], start);
            hw::store_le32(&t[0x10], start);
            hw::store_le16(&t[0x0C], static_cast<uint16_t>(code));
            hw::store_le16(&t[0x14], static_cast<uint16_t>(code));
            hw::store_le16(&t[0x0E], c == 0 ? 0x0000 : 0xFFFF);
            hw::store_le16(&t[0x16], g.mainWords * g.WordBytes() <= 512 ? 512 : 2048);
            hw::store_le16(&t[0x1A], size);
            hw::store_le16(&t[0x1C], size);
            // Entries start at 0x20, four bytes each, and entry k stands for block N - 1 - k. A
            // 512-byte page has room for (512 - 32) / 4 = 120 of them.
            for (size_t k = 0; k < want.entries.size(); ++k) hw::store_le32(&t[0x20 + 4 * k], want.entries[k]);
            // The expected page was built in the target's byte order and has to be turned into the
            // device's order before the compare. On a 16-bit bus that swaps the bytes of each
            // word; the same function serves for the opposite direction in
            // InitializeOnThisBuildsDevice.
            const auto dev = TargetView(t.data(), g.PageBytes(), g.width == 16);
            ASSERT_EQ(std::memcmp(r.Nand(d).Page(blk, 0), dev.data(), dev.size()), 0) << "map copy " << c;
            for (uint32_t p = 1; p < g.pagesPerBlk; ++p) {
                const uint8_t* got = r.Nand(d).Page(blk, p);
                ASSERT_TRUE(std::all_of(got, got + g.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
                // Reading 0xFF is not enough: these pages must have been programmed exactly once
                // with blank data, not skipped.
                EXPECT_EQ(r.Nand(d).Programs(blk, p), 1u);
            }
        }

        // Every programmed image block where the map says.
        std::map<uint32_t, uint32_t> repl;
        // Bit 31 marks a replacement and the low 31 bits name the user block it replaces. The
        // all-ones value also has bit 31 set but means an unused entry, hence the second test. On
        // Small8, entry 2 holding 0x8000000A says that block 253 stands in for block 10.
        for (size_t k = 0; k < map.entries.size(); ++k)
            if ((map.entries[k] & 0x80000000u) != 0 && map.entries[k] != 0xFFFFFFFF)
                repl[map.entries[k] & 0x7FFFFFFF] = N - 1 - static_cast<uint32_t>(k);
        EXPECT_EQ(repl, want.repl);
        std::set<uint32_t> used = {want.lower, want.lower + 1};
        // The image spans the whole device, but the part that would fall into the reserve is not
        // programmed, so the full case ends at N - R.
        const uint32_t blocks = fx.selected != 0 ? fx.selected : N - R;
        for (uint32_t b = 0; b < blocks; ++b) {
            // The lookup goes through count() because operator[] on a missing key would insert it
            // and turn the block into a replacement by block 0.
            const uint32_t dev = repl.count(b) != 0 ? repl[b] : b;
            used.insert(dev);
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                const auto img = host.Image().Page(b * g.pagesPerBlk + p);
                ASSERT_EQ(std::memcmp(r.Nand(d).Page(dev, p), img.data(), img.size()), 0)
                    << "block " << b << " page " << p;
            }
        }
        // Equality of the two sets also rules out stray writes, for instance to a bad block or to
        // an unused reserve block.
        EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), used);
    }
};

struct PlacementCase {
    const char* name;
    FxGeometry fx;
    std::array<std::set<uint32_t>, 4> bad;
};

// Each socket gets a different bad list within one gang operation, so a map or address taken from
// the wrong socket shows up. The lists cover both sides of the reserve boundary, such as 249 and
// 255 on Small8.
TEST_F(FxScheme, FourSocketsByteForByte) {
    const PlacementCase cases[] = {
        // Reserve 4000..4095 (R = 96).
        {"Build16", Build16(), {{{}, {3, 4095}, {1, 2, 11, 4000, 4093, 4094}, {5, 4001, 4050, 4092}}}},
        // Reserve 250..255 (R = 6).
        {"Small8", Small8(), {{{1, 249}, {}, {7, 255}, {2, 3, 254}}}},
        // Reserve 1000..1023 (R = 24).
        {"Large8", Large8(), {{{}, {9, 1000, 1023}, {4, 1022}, {0 + 1, 1021, 1020}}}},
    };
    for (const PlacementCase& c : cases) {
        // The device contents must be the same whether or not the host supplies a spare area item.
        for (bool spareNull : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (spareNull ? " spare null" : " spare given"));
            // SetUp and TearDown are called by hand for every round, in addition to the calls
            // gtest makes around the whole test, so that each round starts from a new fixture
            // state.
            SetUp();
            if (!spareNull) host.SetSpareArea(kSpareItem, 0x55);
            SchemeRig r(host, c.fx.g);
            Run(r, c.fx, c.bad);
            EXPECT_EQ(r.VerifyMismatches(), 0u);
            for (int d = 0; d < 4; ++d) ExpectDevice(r, c.fx, d, c.bad[d]);
            // The read back is compared just for the full image, where every user page was
            // programmed. For Small8 that is (256 - 6) * 32 = 8000 pages.
            if (c.fx.selected == 0) {
                r.Read();
                for (uint32_t i = 0; i < (c.fx.g.devBlocks - Rba(c.fx.g)) * c.fx.g.pagesPerBlk; ++i)
                    ASSERT_EQ(r.ReadImage().Page(i), host.Image().Page(i)) << "page " << i;
            }
            r.Teardown();
            // Calling front() on an empty list is avoided here: gtest evaluates the streamed
            // message just when the expectation fails, and then the list has an element.
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            EXPECT_TRUE(host.FailReports().empty());
            TearDown();
        }
    }
}

TEST_F(FxScheme, MapWalkEdgeCases) {
    // Small8: N = 256, R = 6, reserve 250..255; entry k is block 255 - k.
    constexpr uint32_t F = 0xFFFFFFFF, B = 0x7FFFFFFE, M = 0x7FFFFFFF, X = 0x80000000u;
    // In the entry lists F is an unused place, B a bad reserve block, M one of the two map blocks,
    // and X | n the replacement for user block n.
    struct Case {
        const char* name;
        std::set<uint32_t> bad;
        std::vector<uint32_t> entries;  // first six
        uint32_t lower;
        std::map<uint32_t, uint32_t> repl;
    };
    // The pair takes the first two adjacent good places from the top, and replacements follow
    // below it in ascending order of user block. In SkipBadReserve the pair is 255 and 254, block
    // 10 gets entry 2 (block 253), entry 3 is the bad block 252, and so block 20 moves on to entry
    // 4 (block 251).
    const Case cases[] = {
        {"NoBadBlocks", {}, {M, M, F, F, F, F}, 254, {}},
        {"LastBlockBad", {255}, {B, M, M, F, F, F}, 253, {}},
        {"TwoUserBlocks", {10, 20}, {M, M, X | 10, X | 20, F, F}, 254, {{10, 253}, {20, 252}}},
        {"SkipBadReserve", {10, 20, 252}, {M, M, X | 10, B, X | 20, F}, 254, {{10, 253}, {20, 251}}},
        {"PairBelowTwoBad", {254, 255}, {B, B, M, M, F, F}, 252, {}},
        {"ReserveStartBad", {4, 250}, {M, M, X | 4, F, F, B}, 254, {{4, 253}}},
        // R - 2 = 4 bad blocks: the reserve is exactly full.
        {"ExactlyFull", {1, 2, 3, 4}, {M, M, X | 1, X | 2, X | 3, X | 4}, 254, {{1, 253}, {2, 252}, {3, 251}, {4, 250}}},
        // The lowest place of the pair: entries 3 and 4 (entry 5 is never used).
        {"PairAtLowestPlace", {253, 254, 255}, {B, B, B, M, M, F}, 251, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FxGeometry fx = Small8();
        fx.selected = 24;  // the user blocks that hold bad ones, and more
        SchemeRig r(host, fx.g);
        Run(r, fx, {{c.bad, {}, {}, {}}});
        auto* s = static_cast<BBMgrDatalight_v3*>(r.Scheme());
        // The first map block is the lower of the pair, the one whose page carries marker 0.
        EXPECT_EQ(s->m_bmp_blk[0], c.lower);
        const MapPage m = ParseMapPage(r.Nand(0).Page(c.lower, 0), fx.g);
        ASSERT_TRUE(m.valid) << m.why;
        EXPECT_EQ(std::vector<uint32_t>(m.entries.begin(), m.entries.begin() + 6), c.entries);
        // The page has 120 entries and this reserve uses six; the rest must stay erased.
        EXPECT_TRUE(std::all_of(m.entries.begin() + 6, m.entries.end(), [](uint32_t v) { return v == 0xFFFFFFFF; }));
        for (uint32_t b = 0; b < 250; ++b) {
            BadBlockMgr::ulong phys[4];
            s->BlockNumTranslate(b, phys);
            EXPECT_EQ(phys[0], c.repl.count(b) != 0 ? c.repl.at(b) : b) << b;
            // Socket 1 has no bad blocks, so its translation must remain the identity while socket
            // 0 is remapped in the same call.
            EXPECT_EQ(phys[1], b);
        }
        ExpectDevice(r, fx, 0, c.bad);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(FxScheme, SocketFailuresLeaveTheOthersGoing) {
    // Small8 (R = 6): more than R - 2 listed blocks, or no two adjacent free
    // entries among 0..R - 2 (entries 1 and 3, blocks 254 and 252, bad).
    struct Case {
        const char* name;
        std::set<uint32_t> bad;
        const char* line;
    };
    // The limit counts bad blocks in the user area and in the reserve together: five exceed R - 2
    // = 4. With 252 and 254 bad the count is fine, but the good entries are 0, 2, 4 and 5. Entries
    // 4 and 5 are adjacent, yet entry 5 lies outside the range the pair may use.
    const Case cases[] = {
        {"TooManyForReserve", {1, 2, 3, 4, 5}, "Reserved block array too small, need:5 blocks on DUT3 \n"},
        {"TooManyInReserve", {250, 251, 252, 253, 254}, "Reserved block array too small, need:5 blocks on DUT3 \n"},
        {"NoMapBlockPair", {252, 254}, "No map block pair in RBA area on DUT3 \n"},
        {"NoMapBlockPairWithUserBlock", {7, 252, 254}, "No map block pair in RBA area on DUT3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FxGeometry fx = Small8();
        fx.selected = 12;
        SchemeRig r(host, fx.g);
        host.SetDefaultSelection(fx.selected, true);
        // The case under test sits on socket index 2, which gives fail mask 0x4 and the one-based
        // name DUT3 in the log. The neighbours have a replacement to do (9 and 249) or none at
        // all.
        const std::array<std::set<uint32_t>, 4> bad = {{{9}, {}, c.bad, {249}}};
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        FillImage(host, fx.g, fx.selected);
        r.Init(kFxId);
        const size_t from = host.EventLog().size();
        r.PowerUp();  // no error: only the socket fails
        const auto log = Log(from);
        EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end());
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
        EXPECT_EQ(host.FailReports()[0].flag, 1u);
        // The failed socket's pages keep their placeholder bytes.
        auto* s = static_cast<BBMgrDatalight_v3*>(r.Scheme());
        EXPECT_EQ(s->m_bmp_page_p[2][0][0], 0x54);
        EXPECT_EQ(s->m_bmp_page_p[2][1][0], 0x55);
        host.SetPopulatedDutMask(0xF);  // the failed socket leaves the operation
        r.Program();
        r.Verify();
        for (int d : {0, 1, 3}) ExpectDevice(r, fx, d, bad[d]);
        EXPECT_TRUE(r.Nand(2).ProgrammedBlocks().empty());
        // The host stopping for it fails the power-up.
        host.SetFailAnswer(0);
        // The bad lists are unchanged, so socket 2 fails again. The same failure that the first
        // PowerUp survived now ends in an error because of the host's answer.
        EXPECT_EQ(Catch([&] { r.PowerUp(); }).code, 553u);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(FxScheme, OneBadDeviceDoesNotStopTheGang) {
    // 95 bad blocks on a 4096-block device (R = 96, at most 94).
    const FxGeometry fx = Build16();
    SchemeRig r(host, fx.g);
    std::set<uint32_t> many;
    // Blocks 100 to 194 are 95 blocks, one over the limit of R - 2 = 94. None of them is among the
    // 12 selected blocks, so the socket fails on the whole device's count and not on what is being
    // programmed.
    for (uint32_t b = 100; b < 195; ++b) many.insert(b);
    host.SetDefaultSelection(fx.selected, true);
    r.SetBadBlocks(1, many);
    r.SetBadBlocks(2, {3});
    FillImage(host, fx.g, fx.selected);
    r.Init(kFxId);
    const size_t from = host.EventLog().size();
    r.PowerUp();  // no error: only the socket fails
    host.SetPopulatedDutMask(0xF);  // the failed socket leaves the operation
    r.Program();
    r.Verify();
    const auto log = Log(from);
    EXPECT_NE(std::find(log.begin(), log.end(), "Reserved block array too small, need:95 blocks on DUT2 \n"),
              log.end());
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
    for (int d : {0, 2, 3}) ExpectDevice(r, fx, d, d == 2 ? std::set<uint32_t>{3} : std::set<uint32_t>{});
    // The socket that failed must not have received a single page, not even a map.
    EXPECT_TRUE(r.Nand(1).ProgrammedBlocks().empty());
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

TEST_F(FxScheme, InitializeOnThisBuildsDevice) {
    for (bool spareNull : {true, false}) {
        SCOPED_TRACE(spareNull ? "spare null" : "spare given");
        SetUp();
        if (!spareNull) host.SetSpareArea(kSpareItem, 7);
        const FxGeometry fx = Build16();
        SchemeRig r(host, fx.g);
        host.SetDefaultSelection(0, true);
        r.Init(kFxId);
        auto* s = static_cast<BBMgrDatalight_v3*>(r.Scheme());
        EXPECT_EQ(s->m_blk_bad_max, 96u);
        EXPECT_EQ(s->m_usRBAStartNo, 4000u);
        EXPECT_EQ(s->m_usRBABlkAmount, 96u);
        EXPECT_EQ(s->m_usUBABlkCnt, 4000u);
        // Programming covers the 4000 user blocks plus the two map blocks; reading covers the user
        // blocks alone.
        EXPECT_EQ(s->NumBlocksProgGet(), 4002u);
        EXPECT_EQ(s->NumBlocksReadGet(), 4000u);
        EXPECT_EQ(s->ListCapacity(), 97u);
        // The two map blocks join the operation.
        EXPECT_EQ(host.SelectedCount(1), 2u);
        EXPECT_TRUE(host.SocketStateGet(1, 4000));
        EXPECT_TRUE(host.SocketStateGet(1, 4001));
        // The figure includes the spare area: 4000 blocks * 64 pages * 2176 bytes (1088 words) =
        // 557056000.
        EXPECT_EQ(host.EventLog().back(), "Max user data size = 557056000 bytes");
        // Map blocks always with their spare area.
        s->m_program_spare = 0;
        // Block 3999 is the last user block and follows the spare setting. Logical blocks 4000 and
        // 4001 are the map blocks: they program all 1088 words even with spare programming off,
        // but still read 1024.
        EXPECT_EQ(s->NumWordsProgPerPageGet(3999, 0), 1024u);
        EXPECT_EQ(s->NumWordsProgPerPageGet(4000, 0), 1088u);
        EXPECT_EQ(s->NumWordsReadPerPageGet(4000, 0), 1024u);
        s->m_program_spare = 1;
        r.PowerUp();
        EXPECT_EQ(r.SpecialMark(), (std::vector<uint16_t>{3, 0, 3, 0, 0, 0, 15}));
        // Header fields in the target's bytes: 0x80000FA0 and 0x8011.
        const auto t = TargetView(s->m_bmp_page_p[0][0], fx.g.PageBytes(), true);
        EXPECT_EQ(std::vector<uint8_t>(t.begin() + 8, t.begin() + 16),
                  (std::vector<uint8_t>{0xA0, 0x0F, 0x00, 0x80, 0x11, 0x80, 0x00, 0x00}));
        // And as the buffer holds them for the 16-bit bus.
        EXPECT_EQ(std::vector<uint8_t>(s->m_bmp_page_p[0][1], s->m_bmp_page_p[0][1] + 16),
                  (std::vector<uint8_t>{0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x0F, 0xA0, 0x80, 0x00,
                                        0x80, 0x11, 0xFF, 0xFF}));
        BadBlockMgr::ulong phys[4];
        // Logical blocks 4000 and 4001 lie just past the user area and translate to the map pair
        // of each socket. Without bad blocks that is 4094, the lower one, and 4095.
        s->BlockNumTranslate(4000, phys);
        EXPECT_EQ(phys[0], 4094u);
        s->BlockNumTranslate(4001, phys);
        EXPECT_EQ(phys[3], 4095u);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(FxScheme, EightBitDetails) {
    const FxGeometry fx = Small8();
    SchemeRig r(host, fx.g);
    r.Init(kFxId);
    r.PowerUp();
    auto* s = static_cast<BBMgrDatalight_v3*>(r.Scheme());
    EXPECT_FALSE(s->HasSpecialBBmark());
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    // 16 KiB blocks: the size itself, its parity bit clear; 512-byte pages.
    const uint8_t* p = s->m_bmp_page_p[1][0];
    // On an 8-bit bus the buffer holds the target's bytes unswapped: FA 00 00 80 is 0x800000FA,
    // reserve start 250 with its parity bit, 00 40 is 0x4000, 00 02 is page size 512 and 06 80 is
    // 0x8006.
    EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 0x20),
              (std::vector<uint8_t>{0xFA, 0x00, 0x00, 0x80, 0x00, 0x40, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x80,
                                    0x00, 0x40, 0x00, 0x02, 0xFF, 0xFF, 0x06, 0x80, 0x06, 0x80, 0xFF, 0xFF}));
    // A block that is no map block.
    BadBlockMgr::DATA_MODE_E mode{};
    BadBlockMgr::uchar* ptrs[4] = {};
    ImagePageInfo info{};
    // Logical 250 and 251 are the two map copies. Block 252 would be copy 2, which the range check
    // refuses.
    auto e = Catch([&] { s->PageDataGet(252, 0, mode, ptrs, info); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "assert failed: bmp_copy<2 && bmp_copy>=0");
    // Other pages of a map block: the blank page for every socket.
    s->PageDataGet(251, 5, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(ptrs[0], s->m_blank_page_p);
    s->PageDataGet(251, 0, mode, ptrs, info);
    // Page 0 holds the map, and since every socket has its own bad blocks it needs a buffer per
    // socket; block 251 selects copy 1.
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(ptrs[3], s->m_bmp_page_p[3][1]);
    // Blocks have 32 pages, so 32 is the first page number out of range.
    EXPECT_EQ(Catch([&] { s->PageDataGet(251, 32, mode, ptrs, info); }).code, 40u);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// Initialize is called directly instead of through the rig, so that its error code, text and file
// name can be checked. A code of 0 in the table means that it must succeed.
TEST_F(FxScheme, InitializeRefusals) {
    struct Case {
        const char* name;
        Geometry g;
        uint32_t failAlloc;
        uint32_t code;
        const char* text;
    };
    auto small = [](uint32_t dev, uint32_t img) {
        Geometry g = rig::Small8();
        g.devBlocks = dev;
        g.imgBlocks = img;
        return g;
    };
    Geometry x16 = rig::BuildGeometry();
    // The sizes sit on either side of each limit, with R rounded down: 5163 * 24 / 1024 gives 121,
    // one more than the page holds, and 127 gives 2 where 128 gives 3. An image of 23 blocks is
    // smaller than R = 24 and one of 24 is just enough.
    const Case cases[] = {
        {"ImageBeyondDevice", small(1024, 1025), 0, 553, "Image blks exceed device blks"},
        // 512-byte pages: 120 map entries, so at most 5120 blocks (R = 120).
        {"MapFull", small(5120, 5120), 0, 0, ""},
        {"MapOverflow", small(5163, 5163), 0, 553, "RBA area exceeds the block map page."},
        {"ReserveOfTwo", small(127, 127), 0, 553, "RBA area too small for the block map."},
        {"ReserveOfThree", small(128, 128), 0, 0, ""},
        {"ImageBelowReserve", small(1024, 23), 0, 553, "Image blks do not cover the RBA area."},
        {"ImageOfReserveOnly", small(1024, 24), 0, 0, ""},
        {"DescriptorAllocation", x16, 1, 553, "Malloc is not successful."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host.SetDeviceBlocks(c.g.devBlocks);
        params = c.g.Params(&host);
        host.SetNumber("Bad block handling type", kFxId);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        ASSERT_NE(s, nullptr);
        // Set after Construct, so that the first allocation counted is one made by Initialize. The
        // cases with 0 run without a failing allocation.
        host.FailNthAlloc(c.failAlloc);
        const auto e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.file, "BBMgr_Datalight_v3");
        }
        s->DeleteObj();
        // The object must give back its host buffers even when Initialize stopped halfway.
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

TEST_F(FxScheme, MapAllocationFailure) {
    SchemeRig r(host, Small8().g);
    r.Init(kFxId);
    // Armed after Init, so the failure hits the first allocation that PowerUp makes. Teardown must
    // still work on the half-prepared scheme.
    host.FailNthAlloc(1);
    const auto e = Catch([&] { r.PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Malloc is not successful.");
    r.Teardown();
}

TEST_F(FxScheme, ReserveLogLines) {
    SchemeRig r(host, Small8().g);
    // Block 255 is entry 0 and block 251 is entry 4, the two indexes looked for below. These lines
    // count sockets from 0, unlike the DUT numbers in the failure messages, which start at 1.
    r.SetBadBlocks(3, {251, 255});
    r.Init(kFxId);
    const size_t from = host.EventLog().size();
    r.PowerUp();
    const auto log = Log(from);
    // From the top of the list down; the socket index and the entry in hex.
    const auto a = std::find(log.begin(), log.end(), "RBA area bad blocks - Skt:3 Index:0");
    const auto b = std::find(log.begin(), log.end(), "RBA area bad blocks - Skt:3 Index:4");
    ASSERT_NE(a, log.end());
    ASSERT_NE(b, log.end());
    EXPECT_LT(a, b);
    r.Teardown();
}

TEST_F(FxScheme, InsertParityBit) {
    auto* s = Make<BBMgrDatalight_v3>(Small8().g);
    struct Case16 {
        uint16_t in;
        int mode, bit;
        uint16_t out;
    };
    // Mode 1 makes the total number of ones odd and mode 0 makes it even. The parity bit's old
    // value does not count: 0x0003 with bit 0 leaves one other bit set, so bit 0 is cleared and
    // the result is 0x0002.
    for (const Case16& c : {Case16{0x0011, 1, 15, 0x8011}, Case16{0x4000, 1, 15, 0x4000}, Case16{0x8006, 1, 15, 0x8006},
                            Case16{0x0006, 0, 15, 0x0006}, Case16{0x0007, 0, 15, 0x8007}, Case16{0x0003, 1, 0, 0x0002},
                            Case16{0x0002, 1, 0, 0x0002}, Case16{0x0006, 1, 0, 0x0007}}) {
        uint16_t v = c.in;
        s->InsertParityBit(v, c.mode, c.bit);
        EXPECT_EQ(v, c.out) << std::hex << c.in;
    }
    struct Case32 {
        uint32_t in;
        int mode, bit;
        uint32_t out;
    };
    // The 32-bit overload follows the same rule. 0x80000FA1 has seven ones below bit 31, already
    // odd, so the bit that was set on entry is cleared. Mode 2 leaves 0x0FA0 alone where mode 1
    // sets bit 31.
    for (const Case32& c : {Case32{0x0FA0, 1, 31, 0x80000FA0}, Case32{0x80000FA1, 1, 31, 0x00000FA1},
                            Case32{0x0FA0, 2, 31, 0x0FA0}, Case32{0x00001000, 0, 12, 0x00000000}}) {
        uint32_t v = c.in;
        s->InsertParityBit(v, c.mode, c.bit);
        EXPECT_EQ(v, c.out) << std::hex << c.in;
    }
    // The positions just outside each width are refused: 0 to 15 are valid for the 16-bit overload
    // and 0 to 31 for the 32-bit one.
    for (int bit : {-1, 16}) {
        uint16_t v = 0;
        const auto e = Catch([&] { s->InsertParityBit(v, 1, bit); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "parity bit location invalid");
    }
    for (int bit : {-1, 32}) {
        uint32_t v = 0;
        EXPECT_EQ(Catch([&] { s->InsertParityBit(v, 1, bit); }).code, 553u);
    }
    s->DeleteObj();
}

// ---- DclEccGenerate ------------------------------------------------------------

// The code from its definition: every bit inverted parity over the bits it covers.
uint32_t ReferenceEcc(const uint8_t* d, unsigned n) {
    auto par = [](unsigned v) { return static_cast<uint32_t>(__builtin_popcount(v) & 1); };
    // Each pair of masks splits the eight data bits by one bit of their position, clear first and
    // then set: 0x55 and 0xAA by bit 0, 0x33 and 0xCC by bit 1, 0x0F and 0xF0 by bit 2.
    static const uint8_t cpMask[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    uint32_t r = 0;
    for (int k = 0; k < 6; ++k) {
        // Starting from 1 gives the inversion, so zero data or a length of 0 yields all ones.
        uint32_t p = 1;
        for (unsigned i = 0; i < n; ++i) p ^= par(d[i] & cpMask[k]);
        r |= p << k;
    }
    for (int k = 0; k < 13; ++k) {  // bits 6 + 2k and 7 + 2k up to bit 31
        uint32_t clear = 1, set = 1;
        for (unsigned i = 0; i < n; ++i) {
            // A byte counts towards one half of each pair, chosen by bit k of its index. For 512
            // bytes the index bits 9 to 12 are always clear, so those "set" halves keep their
            // starting 1 and the "clear" halves carry the parity of the whole buffer.
            if (((i >> k) & 1) != 0)
                set ^= par(d[i]);
            else
                clear ^= par(d[i]);
        }
        r |= clear << (6 + 2 * k);
        r |= set << (7 + 2 * k);
    }
    return r;
}

TEST(FxEcc, DclEccGenerate) {
    std::vector<uint8_t> zeros(512, 0);
    EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(zeros.data(), 512), 0xFFFFFFFFu);
    EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(zeros.data(), 0), 0xFFFFFFFFu);
    // One bit: data bit 0 of byte 0. CP0, CP2, CP4 flip; every line parity of
    // a clear index bit flips.
    std::vector<uint8_t> one(512, 0);
    one[0] = 0x01;
    EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(one.data(), 512), ReferenceEcc(one.data(), 512));
    // Data bit 0 is covered by masks 0, 2 and 4, which is 0x15, so the low six bits become 0x2A.
    EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(one.data(), 512) & 0x3F, 0x3Fu ^ 0x15u);

    // A fixed seed keeps the data the same on every run, so a failure can be reproduced.
    std::mt19937 rng(76);
    // Lengths 1 and 3 check buffers that are tiny or no power of two, and 2048 brings index bits 9
    // and 10 into play.
    for (unsigned n : {1u, 3u, 256u, 512u, 2048u}) {
        for (int round = 0; round < 4; ++round) {
            std::vector<uint8_t> d(n);
            for (auto& v : d) v = static_cast<uint8_t>(rng());
            const uint32_t got = BBMgrDatalight_v3::DclEccGenerate(d.data(), n);
            EXPECT_EQ(got, ReferenceEcc(d.data(), n)) << n;
            // The two codes compare at 512 bytes because nine index bits give 18 line parities,
            // which with the six column parities make 24 bits.
            if (n == 512) {
                // The same parities as the 3-byte sector code, in another packing.
                EccGen3(d.data(), true);
                // The column parities sit in the upper six bits of the third byte and go to bits 0
                // to 5. The first two bytes follow at bits 6 and 14, and the two bits left in the
                // third byte end up at 22 and 23.
                const uint32_t packed = (ecc_gen[2] >> 2) | uint32_t{ecc_gen[0]} << 6 | uint32_t{ecc_gen[1]} << 14 |
                                        uint32_t(ecc_gen[2] & 3) << 22;
                EXPECT_EQ(got & 0xFFFFFF, packed);
            }
        }
    }
}

// The id leads to a query function, and name, file name and construction are then all obtained
// through that function, the way a caller who knows just the id would do it.
TEST_F(FxScheme, Registration) {
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(kFxId, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Datalight FlashFX Pro 3.0");
    void* file = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
    EXPECT_STREQ(static_cast<const char*>(file), "..\\BBMgr_Datalight_v3");
    params = Small8().g.Params(&host);
    BadBlockMgr* s = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &params, &s));
    ASSERT_NE(dynamic_cast<BBMgrDatalight_v3*>(s), nullptr);
    // Remembering the length limits the search to what DeleteObj prints, so earlier console text
    // cannot satisfy the check.
    const size_t before = Console().size();
    s->DeleteObj();
    EXPECT_NE(Console().substr(before).find("BBMgrDatalight_v3: dtor\n"), std::string::npos);
}

}  // namespace
