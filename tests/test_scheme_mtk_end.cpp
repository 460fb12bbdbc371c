// The MediaTek end-of-device schemes through the scheme rig: the YLT
// training scheme (0x94: replacements from the reserve, the bit mask and
// table pages with their line parities, read back by a target-side decoder),
// the 6516 writer's marker block (0xEE) and its plain-skip copy (0xF2), with
// their settings checks and the faults they refuse.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MTK6516.h"
#include "BBMgr_MTK_YLT.h"
#include "MtkSpareEcc.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;
using Bad4 = std::array<std::set<u32>, 4>;

// The image the rig fills (FillImagePattern).
Bytes ImagePage(const Geometry& g, u32 b, u32 p) {
    // Byte i is (7b + 13p + i) mod 256, so block 1, page 2 has 37 at byte 4. That sum repeats
    // across pages, which is why the first four bytes are then overwritten with the page index,
    // high byte first: no two pages of an image are equal, and a page that lands in the wrong
    // place shows up in a compare.
    Bytes page(g.PageBytes());
    const u32 idx = b * g.pagesPerBlk + p;
    for (u32 i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(b * 7 + p * 13 + i);
    page[0] = static_cast<uint8_t>(idx >> 24), page[1] = static_cast<uint8_t>(idx >> 16);
    page[2] = static_cast<uint8_t>(idx >> 8), page[3] = static_cast<uint8_t>(idx);
    return page;
}
// Swaps the two bytes of each word on a 16-bit part and copies the page unchanged on an 8-bit one.
// The swap is its own inverse, so the tests use it both to read a simulated page as the target
// sees it and to turn an image page into a template in target order.
Bytes DeviceOrder(const Geometry& g, const uint8_t* page) {
    Bytes v(page, page + g.PageBytes());
    if (g.width == 16)
        for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    return v;
}
// Size of the main area in bytes, which is also the offset of the first spare byte within a page.
u32 Main(const Geometry& g) { return g.mainWords * g.WordBytes(); }

// ---- The line parities ---------------------------------------------------------

TEST(YltCodes, VectorsAndSingleFlips) {
    Bytes c(256, 0);
    EXPECT_EQ(mtkecc::calculate_ecc1(c.data()), 0);
    EXPECT_EQ(mtkecc::calculate_ecc2(c.data()), 0);
    // One set bit at position 0 changes no bit of the first parity and all eleven bits of the
    // second.
    c[0] = 0x01;
    EXPECT_EQ(mtkecc::calculate_ecc1(c.data()), 0x000);
    EXPECT_EQ(mtkecc::calculate_ecc2(c.data()), 0x7FF);
    // With all 2048 bits set, each parity bit covers an even number of ones, so both codes are 0,
    // the same as for all zeros.
    Bytes ones(256, 0xFF);
    EXPECT_EQ(mtkecc::calculate_ecc1(ones.data()), 0);
    EXPECT_EQ(mtkecc::calculate_ecc2(ones.data()), 0);
    // Flipping bit number p flips exactly the bits of A set in p and the
    // other bits of B.
    std::mt19937 rng(125);
    // Random data serves as the baseline because the change a flip makes must not depend on the
    // other bits. For p = 13 the flip hits byte 1, bit 5; the first parity must change by 0x00D
    // and the second by 0x7F2.
    Bytes d(256);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    const uint16_t a0 = mtkecc::calculate_ecc1(d.data()), b0 = mtkecc::calculate_ecc2(d.data());
    for (u32 p = 0; p < 2048; ++p) {
        Bytes f = d;
        f[p / 8] = static_cast<uint8_t>(f[p / 8] ^ 1u << (p % 8));
        ASSERT_EQ(mtkecc::calculate_ecc1(f.data()) ^ a0, p) << p;
        ASSERT_EQ(mtkecc::calculate_ecc2(f.data()) ^ b0, ~p & 0x7FFu) << p;
    }
    // Placed for a page: A then B of chunk c at 8 + 16 (c / 2) + 4 (c % 2).
    Bytes main(2048);
    for (auto& b : main) b = static_cast<uint8_t>(rng());
    // The filler is neither 0x00 nor 0xFF, so the checks on bytes 0 and 16 below can tell that the
    // function leaves spare bytes outside its code fields alone.
    Bytes spare(64, 0xEE);
    mtkecc::YltSpareCodes(main.data(), spare.data());
    // Worked out by the formula above: chunk 3 is 8 + 16 + 4 = 28, and chunk 7 starts at 60 and so
    // fills the last four bytes of the 64-byte spare. Each entry holds two 16-bit values, low byte
    // first.
    const u32 at[8] = {8, 12, 24, 28, 40, 44, 56, 60};
    for (u32 k = 0; k < 8; ++k) {
        EXPECT_EQ(spare[at[k]] | spare[at[k] + 1] << 8, mtkecc::calculate_ecc1(&main[256 * k])) << k;
        EXPECT_EQ(spare[at[k] + 2] | spare[at[k] + 3] << 8, mtkecc::calculate_ecc2(&main[256 * k])) << k;
    }
    EXPECT_EQ(spare[0], 0xEE);
    EXPECT_EQ(spare[16], 0xEE);
}

// ---- 0x94 ------------------------------------------------------------------------

constexpr u32 kBbtSize = 20;
// One bit per block, so the size is tied to the 256 blocks of the geometries below. ReadYlt walks
// exactly 8 x 32 bits; a geometry with more blocks needs a larger mask here.
constexpr u32 kMaskSize = 32;  // 256 blocks

// Eight pages are enough for the pages the scheme patches in a table block: 0 for the next free
// reserve block, 3 for the mask and 4 for the table.
Geometry YltX16() {
    Geometry g = rig::BuildGeometry();
    g.devBlocks = g.imgBlocks = 256;
    g.pagesPerBlk = 8;
    return g;
}
Geometry YltX8() { return rig::Large8(256, 256, 8); }
// 512-byte pages: the main area is smaller than the 2048 bytes that the line parities span, so
// this geometry covers the path without spare codes.
Geometry YltSmall() {
    Geometry g = rig::Small8(256, 256);
    g.pagesPerBlk = 8;
    return g;
}

// The target's reading: the two table blocks are the two highest blocks
// that carry pages; the mask names the replaced blocks, the table lists
// them, each replaced in table order by the next good reserve block.
struct YltRead {
    // Element 0 is the higher of the two table blocks.
    std::array<u32, 2> tables{};
    // The first reserve block not yet used up by a replacement, as stored in bytes 12 and 13 of
    // page 0.
    u32 next = 0;
    std::set<u32> masked;
    // Kept in stored order, because the position in the table decides which reserve block replaces
    // an entry. The mask carries no such order.
    std::vector<u32> table;
};
// Rebuilds the target's view from the device alone, without asking the scheme. Only the higher
// table block is decoded; the caller compares both blocks page by page, which covers the second
// copy.
YltRead ReadYlt(const SchemeRig& r, const Geometry& g, int d) {
    YltRead out;
    int found = 0;
    // Runs from the last device block down to 0. It relies on page 0 of a table block being
    // programmed and on nothing above the table blocks being written.
    for (u32 b = g.devBlocks; b-- > 0 && found < 2;)
        if (r.Nand(d).Programs(b, 0) != 0) out.tables[found++] = b;
    EXPECT_EQ(found, 2);
    const Bytes p0 = DeviceOrder(g, r.Nand(d).Page(out.tables[0], 0));
    out.next = p0[12] | p0[13] << 8;
    const Bytes p3 = DeviceOrder(g, r.Nand(d).Page(out.tables[0], 3));
    // A cleared bit marks a replaced block, lowest bit first: block 100 is byte 12, bit 4.
    for (u32 b = 0; b < 8 * kMaskSize; ++b)
        if ((p3[b / 8] >> (b % 8) & 1u) == 0) out.masked.insert(b);
    const Bytes p4 = DeviceOrder(g, r.Nand(d).Page(out.tables[0], 4));
    // Entries are 16 bits, low byte first, so 20 bytes hold ten of them. 0xFFFF ends a partly
    // filled table; a full one has no end mark, and the loop bound stops the read.
    for (u32 i = 0; i + 1 < kBbtSize; i += 2) {
        const u32 v = p4[i] | p4[i + 1] << 8;
        if (v == 0xFFFF) break;
        out.table.push_back(v);
    }
    return out;
}

class YltScheme : public BbmFixture {
protected:
    // Puts both sizes, in bytes, into the host. This has to happen before the scheme is
    // initialized, since a missing or unfit value is reported from there.
    void Settings(u32 bbt = kBbtSize, u32 mask = kMaskSize) {
        host.SetNumber("Bad Block Table Size", bbt);
        host.SetNumber("Bit Mask Table Size", mask);
    }
    // Initializes a scheme on its own, without a rig, and returns the error it raised; code 0
    // means it raised none. Catch holds the error so that the scheme object is deleted on the
    // failing path as well.
    sim::HostError InitError(const Geometry& g) {
        host.SetDeviceBlocks(g.devBlocks);
        auto* s = Make<BBMgr_MTK_YLT>(g);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        s->DeleteObj();
        return e;
    }
};

// Bad blocks below the reserve, inside it, the last device block, none; on
// both buses and on a 512-byte page (no spare codes).
TEST_F(YltScheme, ReplacementsAndTablesByteForByte) {
    const Bad4 bad = {{{3, 100}, {240}, {5, 255}, {}}};
    for (const Geometry& g : {YltX16(), YltX8(), YltSmall()}) {
        SCOPED_TRACE(g.width == 16 ? "x16" : Main(g) == 512 ? "small" : "x8");
        // Each geometry gets a fresh host through explicit SetUp and TearDown calls. GoogleTest
        // also calls both around the whole test body, so they run twice in a row at its start and
        // end and must tolerate that.
        SetUp();
        Settings();
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        r.FillImagePattern();
        r.Init(0x94);
        auto* s = static_cast<BBMgr_MTK_YLT*>(r.Scheme());
        EXPECT_EQ(s->ReserveStart(), 256u - kBbtSize - 2);
        r.PowerUp();
        r.Program();
        r.Verify();
        EXPECT_TRUE(host.FailReports().empty());
        // 256 blocks less 20 less 2. The reserve takes as many blocks as the table has bytes, plus
        // two for the table blocks; user blocks are 0 to 233.
        const u32 rba = 234;
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            const YltRead t = ReadYlt(r, g, d);
            std::set<u32> replaced;
            // Bad blocks inside the reserve, such as 240 and 255, are passed over when a
            // replacement or table block is picked, and appear in neither mask nor table.
            for (u32 b : bad[d])
                if (b < rba) replaced.insert(b);
            EXPECT_EQ(t.masked, replaced);
            // Compared as sets because the test does not prescribe the order of the table; the
            // replacement map below follows whatever order was stored.
            EXPECT_EQ(std::set<u32>(t.table.begin(), t.table.end()), replaced);
            // Table blocks: the last two good blocks.
            std::vector<u32> good;
            // With block 255 bad, as on socket 2, the table blocks move down to 254 and 253.
            for (u32 b = 255; good.size() < 2; --b)
                if (bad[d].count(b) == 0) good.push_back(b);
            EXPECT_EQ(t.tables[0], good[0]);
            EXPECT_EQ(t.tables[1], good[1]);
            // Replacements in table order from the reserve's good blocks.
            std::map<u32, u32> repl;
            // Replays the target's rule. On socket 0 two replaced blocks take 234 and 235, leaving
            // 236 as the next free block; on socket 1 nothing is replaced and it stays 234. It is
            // not moved past bad blocks until another replacement needs one.
            u32 next = rba;
            for (u32 b : t.table) {
                while (bad[d].count(next) != 0) ++next;
                repl[b] = next++;
            }
            EXPECT_EQ(t.next, next);
            // Every user block where the target looks for it.
            std::set<u32> programmed;
            for (u32 b = 0; b < rba; ++b) {
                const u32 dev = repl.count(b) != 0 ? repl[b] : b;
                programmed.insert(dev);
                for (u32 p = 0; p < g.pagesPerBlk; ++p) {
                    const Bytes want = ImagePage(g, b, p);
                    const uint8_t* got = r.Nand(d).Page(dev, p);
                    // The spare area is compared only when the scheme programs it. Both sides are
                    // in host byte order here, so no swap is needed.
                    const u32 n = r.Scheme()->m_program_spare != 0 ? g.PageBytes() : Main(g);
                    ASSERT_EQ(std::memcmp(got, want.data(), n), 0) << b << "/" << p;
                }
            }
            // Both table blocks: the templates of logical 255 and 254 with
            // their fields and codes, nothing else of the reserve.
            for (int k = 0; k < 2; ++k) {
                const u32 dev = t.tables[k];
                programmed.insert(dev);
                for (u32 p = 0; p < g.pagesPerBlk; ++p) {
                    // The higher table block is built from logical 255, the other from 254. The
                    // page is brought into target order first, because the field offsets patched
                    // below count bytes as the target reads them.
                    Bytes want = DeviceOrder(g, ImagePage(g, 255 - k, p).data());
                    if (p == 0) want[12] = static_cast<uint8_t>(next), want[13] = static_cast<uint8_t>(next >> 8);
                    if (p == 3) {
                        for (u32 i = 0; i < kMaskSize; ++i) want[i] = 0xFF;
                        // For bad blocks 3 and 100 this leaves 0xF7 in byte 0 and 0xEF in byte 12.
                        for (u32 b : replaced) want[b / 8] = static_cast<uint8_t>(want[b / 8] & ~(1u << (b % 8)));
                    }
                    if (p == 4) {
                        // Unused entries must read 0xFFFF, since that value ends the table for the
                        // reader.
                        for (u32 i = 0; i < kBbtSize; ++i) want[i] = 0xFF;
                        u32 i = 0;
                        for (u32 b : t.table) want[i++] = static_cast<uint8_t>(b), want[i++] = static_cast<uint8_t>(b >> 8);
                    }
                    // The codes come last because they cover the fields just patched. Only the
                    // three patched pages get new codes; the other pages keep the spare bytes of
                    // the template.
                    if ((p == 0 || p == 3 || p == 4) && g.mainWords > 512) mtkecc::YltSpareCodes(want.data(), &want[Main(g)]);
                    const Bytes got = DeviceOrder(g, r.Nand(d).Page(dev, p));
                    ASSERT_EQ(got, want) << "table block " << dev << " page " << p;
                }
            }
            // Equality of the sets also rules out stray writes, for instance to a replaced bad
            // block or to a reserve block that was never needed.
            EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), programmed);
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << p;
        TearDown();
    }
}

// Checks the limits from both sides where it can: the largest accepted value next to the smallest
// refused one. A case with code 0 expects initialization to succeed.
TEST_F(YltScheme, SettingsAndLimits) {
    struct Case {
        const char* name;
        Geometry g;
        u32 bbt, mask;
        u32 code;
        const char* text;
    };
    // The table blocks take their templates from logical 254 and 255, which an image of 200 blocks
    // does not have.
    Geometry shortImage = YltX8();
    shortImage.imgBlocks = 200;
    // Pages 0 to 3 only, so page 4, where the table starts, does not exist.
    Geometry fourPages = YltX8();
    fourPages.pagesPerBlk = 4;
    // 1024 blocks leave room for the larger reserves of 256 + 2 and 257 + 2 blocks, so the
    // block-size check alone decides these two cases.
    Geometry fivePages = rig::Small8(1024, 1024);
    fivePages.pagesPerBlk = 5;
    // The reserve cases follow from 256 - size - 2: a size of 255 would start it at -1, and 254
    // starts it at block 0, leaving no user block.
    const Case cases[] = {
        {"Fits", YltX8(), kBbtSize, kMaskSize, 0, nullptr},
        {"MaskBeyondMain", YltSmall(), kBbtSize, 513, 553, "Bit Mask Table Size exceeds page size."},
        {"MaskFillsMain", YltSmall(), kBbtSize, 512, 0, nullptr},
        {"TableBeyondBlock", fourPages, kBbtSize, kMaskSize, 553, "Bad Block Table Size exceeds block size."},
        {"TableOnTwoPagesOfFive", fivePages, 256, kMaskSize, 0, nullptr},
        {"TableOnThreePagesOfFive", fivePages, 257, kMaskSize, 553, "Bad Block Table Size exceeds block size."},
        {"ReserveWraps", YltX8(), 255, kMaskSize, 553, "RBA area exceeds device size."},
        {"ReserveIsTheDevice", YltX8(), 254, kMaskSize, 553, "UBA start block is in RBA area."},
        {"ImageBelowDevice", shortImage, kBbtSize, kMaskSize, 553, "Image blks below device blks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Settings(c.bbt, c.mask);
        const sim::HostError e = InitError(c.g);
        EXPECT_EQ(e.code, c.code) << e.text;
        if (c.text != nullptr) {
            EXPECT_EQ(e.text, c.text);
        }
        TearDown();
    }
    SetUp();
    host.SetNumber("Bit Mask Table Size", kMaskSize);
    EXPECT_EQ(InitError(YltX8()).text, "Missing parameter: Bad Block Table Size");
    // The last block and page are the last valid ones.
    Settings();
    const Geometry g = YltX8();
    SchemeRig r(host, g);
    r.FillImagePattern();
    r.Init(0x94);
    r.PowerUp();
    // One physical block number per socket.
    BadBlockMgr::ulong phys[4];
    EXPECT_EQ(Catch([&] { r.Scheme()->BlockNumTranslate(256, phys); }).code, 40u);
    EXPECT_EQ(Catch([&] { r.Scheme()->BlockNumTranslate(255, phys); }).code, 0u);
    EXPECT_EQ(Catch([&] { r.Scheme()->BlockNumTranslate(240, phys); }).code, 0u);
    EXPECT_EQ(phys[0], 240u);  // a reserve block reads back as itself
    r.Teardown();
}

// A socket whose replacements the tables cannot carry fails on its own.
TEST_F(YltScheme, SocketsBeyondTheTables) {
    const Geometry g = YltX8();
    struct Case {
        const char* name;
        u32 mask;
        Bad4 bad;
        uint8_t failing;
        std::string text;
    };
    // A mask of 8 bytes covers blocks 0 to 63, so block 70 cannot be marked while block 3 on
    // socket 3 can. A 20-byte table holds ten entries, so the eleventh bad block overflows it and
    // ten still fit.
    const Case cases[] = {
        {"MaskTooSmall", 8, {{{}, {70}, {}, {3}}}, 0x2, "Bit mask table too small : block 70 on DUT2 \n"},
        {"TableOverflow", kMaskSize, {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}, {}, {}}}, 0x1,
         "Bad block Table overflow : 11 bad blocks on DUT1 \n"},
        {"TenFit", kMaskSize, {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, {}, {}}}, 0x0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Settings(kBbtSize, c.mask);
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.FillImagePattern();
        r.Init(0x94);
        // Remembers where the log stands so that only messages from power-up are searched. That is
        // when the bad blocks are known and a socket can fail without stopping the others.
        const size_t at = host.EventLog().size();
        r.PowerUp();
        uint8_t failed = 0;
        for (const sim::FailReport& f : host.FailReports()) failed = static_cast<uint8_t>(failed | f.dutMask);
        EXPECT_EQ(failed, c.failing);
        if (!c.text.empty()) {
            const std::vector<std::string> log = Log(at);
            EXPECT_NE(std::find(log.begin(), log.end(), c.text), log.end()) << c.text;
        }
        r.Teardown();
        TearDown();
    }
}

// ---- 0xEE and 0xF2 -------------------------------------------------------------------

Geometry SkipX8() { return rig::Large8(1024, 1024, 8); }  // 20 bad blocks allowed
Geometry SkipX16() {
    Geometry g = rig::BuildGeometry();
    g.devBlocks = g.imgBlocks = 256;
    g.blkBadMax = 20;
    g.pagesPerBlk = 8;
    return g;
}

class Mtk6516Scheme : public BbmFixture {};

// Follows the marker block from its place in the logical range to its bytes on the device, page by
// page, then checks that the host image is unchanged and that an erase reaches the block.
TEST_F(Mtk6516Scheme, MarkerBlockAndSkip) {
    for (const Geometry& g : {SkipX8(), SkipX16()}) {
        SCOPED_TRACE(g.width == 16 ? "x16" : "x8");
        SetUp();
        host.SetNumber("BB: mark position", 0x0FFFFFFF);
        const u32 top = g.devBlocks - 1;
        const Bad4 bad = {{{3, 4}, {5, 200}, {}, {7}}};
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        r.FillImagePattern();
        r.Init(0xEE);
        auto* s = static_cast<BBMgr_MTK6516*>(r.Scheme());
        // The data blocks are 0 to marker - 1, and the marker block is the one extra block
        // programmed: 1004 of 1024 blocks, or 236 of 256.
        const u32 marker = g.devBlocks - g.blkBadMax;
        EXPECT_EQ(s->NumBlocksProgGet(), marker + 1);
        EXPECT_EQ(s->MarkerBlock(), marker);
        r.PowerUp();
        r.Program();
        r.Verify();
        EXPECT_TRUE(host.FailReports().empty());
        EXPECT_EQ(r.BlockMap()[3][0], 5u);  // bad 3 and 4: logical 3 on 5
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            // The marker does not follow the skip: whatever bad blocks a socket has, it goes to
            // the last device block.
            EXPECT_EQ(r.BlockMap()[marker][d], top);
            for (u32 p = 0; p < g.pagesPerBlk; ++p) {
                const uint8_t* got = r.Nand(d).Page(top, p);
                Bytes want(g.PageBytes(), 0xFF);
                // With eight pages these are 0, 1, 4 and 6. Page 7 holds the bad-block list, and
                // 2, 3 and 5 must read as erased.
                if (p == 0 || p == 1 || p == g.pagesPerBlk - 4 || p == g.pagesPerBlk - 2) {
                    // The 41 bytes must take in a terminating zero, since the string read back
                    // further down stops there and the rest of the main area is 0xFF.
                    std::memcpy(want.data(), BBMgr_MTK6516::MARK, 41);
                    want[Main(g) + 48] = 0x00;
                    // 41 bytes are rounded up to 21 words, so the last one is swapped with an 0xFF
                    // filler byte. The mark in the spare area lies outside this range and keeps
                    // its place.
                    if (g.width == 16)
                        for (u32 i = 0; i < 42; i += 2) std::swap(want[i], want[i + 1]);
                } else if (p == g.pagesPerBlk - 1) {
                    // The list page is zero in main and spare alike, with four bytes per bad
                    // block, ascending and high byte first. Unlike the mark text, it is not
                    // swapped on the 16-bit part.
                    std::fill(want.begin(), want.end(), 0);
                    u32 i = 0;
                    for (u32 b : bad[d]) {
                        want[i] = static_cast<uint8_t>(b >> 24), want[i + 1] = static_cast<uint8_t>(b >> 16);
                        want[i + 2] = static_cast<uint8_t>(b >> 8), want[i + 3] = static_cast<uint8_t>(b);
                        i += 4;
                    }
                }
                ASSERT_EQ(Bytes(got, got + g.PageBytes()), want) << "page " << p;
            }
        }
        if (g.width == 8) {
            const uint8_t* m = r.Nand(0).Page(top, 0);
            EXPECT_EQ(m[2096], 0x00);  // 2048 + 2 x 24
            const uint8_t* list = r.Nand(1).Page(top, g.pagesPerBlk - 1);
            // Two entries, 5 and 200, and the first byte of the zero fill behind them.
            EXPECT_EQ(Bytes(list, list + 9), (Bytes{0, 0, 0, 5, 0, 0, 0, 0xC8, 0}));
        } else {
            const uint8_t* m = r.Nand(0).Page(top, 0);
            EXPECT_EQ(m[Main(g) + 48], 0x00);  // the high byte of spare word 24
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(DeviceOrder(g, m).data())), BBMgr_MTK6516::MARK);
        }
        // The host's image is untouched by the scheme's pages.
        for (u32 p = 0; p < g.pagesPerBlk; ++p)
            EXPECT_EQ(host.Image().Page(marker * g.pagesPerBlk + p), ImagePage(g, marker, p)) << p;
        // Erasing goes through the scheme: the marker block with the rest.
        r.Erase();
        for (int d = 0; d < 4; ++d) EXPECT_TRUE(r.Nand(d).BlockErased(top)) << d;
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << p;
        TearDown();
    }
}

// Two ways to lose the last block: on socket 0 it is bad itself, and on socket 1 twenty skipped
// blocks push logical block 1003 onto 1023. Both sockets must fail at power-up, before anything is
// programmed.
TEST_F(Mtk6516Scheme, MarkerBlockCannotBeWritten) {
    const Geometry g = SkipX8();
    host.SetNumber("BB: mark position", 0x0FFFFFFF);
    std::set<u32> twenty;  // the maximum below the marker: the last data block reaches 1023
    for (u32 b = 100; b < 120; ++b) twenty.insert(b);
    const Bad4 bad = {{{1023}, twenty, {}, {}}};
    SchemeRig r(host, g);
    for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
    r.FillImagePattern();
    r.Init(0xEE);
    const size_t at = host.EventLog().size();
    r.PowerUp();
    uint8_t failed = 0;
    for (const sim::FailReport& f : host.FailReports()) failed = static_cast<uint8_t>(failed | f.dutMask);
    EXPECT_EQ(failed, 0x3);
    const std::vector<std::string> log = Log(at);
    // The messages number the sockets downwards here, socket 0 as DUT4 and socket 1 as DUT3,
    // whereas the 0x94 messages above call socket 0 DUT1.
    for (const char* t : {"Marker block 1023 cannot be written on DUT4 \n", "Marker block 1023 cannot be written on DUT3 \n"})
        EXPECT_NE(std::find(log.begin(), log.end(), t), log.end()) << t;
    r.Program();
    // On socket 1 this also shows that the data block mapped to 1023 was not written, so the whole
    // socket is left out and not just its marker.
    for (int d = 0; d < 2; ++d) EXPECT_EQ(r.Nand(d).Programs(1023, 0), 0u) << d;
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << p;
}

TEST_F(Mtk6516Scheme, SettingsChecks) {
    struct Case {
        const char* name;
        Geometry g;
        bool setPos;
        u32 pos;
        u32 code;
        const char* text;
    };
    Geometry bigMax = rig::Small8(1024, 1024);
    bigMax.blkBadMax = 132;  // 4 x 133 > 528
    Geometry maxFits = rig::Small8(1024, 1024);
    // The check allows for one entry more than the maximum: 4 x 132 = 528 fills a page of 512 + 16
    // bytes exactly.
    maxFits.blkBadMax = 131;
    // The position counts two-byte words even on the 8-bit part. Word 31 covers the last two bytes
    // of the 64-byte spare, and word 32 would begin behind the page.
    const Case cases[] = {
        {"Missing", SkipX8(), false, 0, 553, "Missing parameter: BB: mark position"},
        {"LastSpareWord", SkipX8(), true, 31, 0, nullptr},
        {"PastThePage", SkipX8(), true, 32, 553, "BB: mark position exceeds the page."},
        {"HugePosition", SkipX8(), true, 0x7FFFFFFF, 553, "BB: mark position exceeds the page."},
        {"ListBeyondPage", bigMax, true, 0, 553, "Bad block list exceeds page size."},
        {"ListFillsPage", maxFits, true, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.setPos) host.SetNumber("BB: mark position", c.pos);
        host.SetDeviceBlocks(c.g.devBlocks);
        auto* s = Make<BBMgr_MTK6516>(c.g);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.code, c.code) << e.text;
        if (c.text != nullptr) {
            EXPECT_EQ(e.text, c.text);
        }
        s->DeleteObj();
        TearDown();
    }
    // The marker must lie inside the image: an image of dev - max blocks has
    // no room for it and its first page request is refused.
    SetUp();
    host.SetNumber("BB: mark position", 0x0FFFFFFF);
    // The image ends at block 1003 and the marker is logical block 1004. Initialization and
    // power-up still pass; the error comes only when programming asks for the marker's page.
    const Geometry small = rig::Large8(1004, 1024, 8);
    SchemeRig r(host, small);
    r.FillImagePattern();
    r.Init(0xEE);
    r.PowerUp();
    EXPECT_EQ(Catch([&] { r.Program(); }).code, 40u);
    r.Teardown();
}

// 0xF2: the plain skip and the image's pages; no extra block past the skip
// base's count.
TEST_F(Mtk6516Scheme, PlainSkipCopy) {
    for (const Geometry& g : {SkipX8(), SkipX16()}) {
        SCOPED_TRACE(g.width == 16 ? "x16" : "x8");
        SetUp();
        host.SetNumber("BB: mark position", 0x0FFFFFFF);
        const Bad4 bad = {{{3, 4}, {}, {9}, {}}};
        std::set<u32> max;
        // A run of twenty bad blocks from 50 to 69 shifts every later block by the full maximum,
        // so logical 1003 ends on 1023, or 235 on 255 for the smaller part.
        for (u32 b = 50; b < 50 + g.blkBadMax; ++b) max.insert(b);
        Bad4 withMax = bad;
        withMax[3] = max;  // exactly the maximum: passes, and its last block stays on the device
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, withMax[d]);
        r.FillImagePattern();
        r.Init(0xF2);
        EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), g.devBlocks - g.blkBadMax);
        EXPECT_FALSE(r.Scheme()->NeedBBMStyleErase());
        r.PowerUp();
        r.Program();
        r.Verify();
        EXPECT_TRUE(host.FailReports().empty());
        EXPECT_EQ(r.BlockMap()[3][0], 5u);
        EXPECT_EQ(r.BlockMap()[5][0], 7u);
        EXPECT_EQ(r.BlockMap()[g.devBlocks - g.blkBadMax - 1][3], g.devBlocks - 1);
        // Block 0 lies before the skipped pair 3 and 4, and blocks 3 and 5 behind it. Whole pages
        // are compared, spare included, since this scheme adds nothing of its own to them.
        for (u32 b : {0u, 3u, 5u}) {
            const u32 dev = r.BlockMap()[b][0];
            for (u32 p = 0; p < g.pagesPerBlk; ++p) {
                const Bytes want = ImagePage(g, b, p);
                ASSERT_EQ(std::memcmp(r.Nand(0).Page(dev, p), want.data(), want.size()), 0) << b << "/" << p;
            }
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << p;
        TearDown();
    }
}

}  // namespace
