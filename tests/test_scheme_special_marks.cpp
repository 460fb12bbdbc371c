// The skip schemes with a special bad-block mark (0x3C "Skip with Specail
// Bad Block Mark") and with a protected block range (0x58 "Skip_Ostravo",
// 0x5E "Skip with Required Good Blocks") through the scheme rig.
//
// Descriptors are checked entry by entry and through the target-side
// evaluator (SpecialMarkEval.h) over spare areas carrying the target's
// marks; placements by the plain skip rule from the factory marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_ProtectedSkip.h"
#include "BBMgr_Skip_BBMark.h"
#include "SchemeRig.h"
#include "SpecialMarkEval.h"
#include "platform/Ose.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::PlacementCase;
using rig::SchemeRig;

using Blocks = std::set<uint32_t>;
using Entries = std::vector<uint16_t>;

constexpr uint32_t kMark = 0x3C;
constexpr uint32_t kOstravo = 0x58;
constexpr uint32_t kRgb = 0x5E;

// Twelve image blocks are enough for the descriptor tests. The protected range tests pass 200
// instead, because they place image blocks up to 140.
Geometry Build16(uint32_t img = 12) {
    Geometry g = rig::BuildGeometry();
    g.imgBlocks = img;
    return g;
}
Geometry Large8(uint32_t img = 12) { return rig::Large8(img); }

// n entries: code at the given entries, 0 elsewhere, the end at last.
Entries With(uint32_t n, std::vector<uint32_t> at, uint16_t code, uint32_t last) {
    // The end marker is written after the codes, so it wins if an index in at equals last.
    // With(32, {0, 5, 10}, 3, 31) gives 3 at entries 0, 5 and 10, 15 at entry 31 and 0 elsewhere.
    // Indexes are not checked, so they must stay below n.
    Entries e(n, 0);
    for (uint32_t i : at) e[i] = code;
    e[last] = 15;
    return e;
}

// Only these blocks in the host's program range.
void Select(sim::SimHost& h, const Blocks& blocks) {
    // Start from an empty selection, then add one-block ranges, so the set may have gaps such as
    // 99, 120, 140. The commit follows the last range.
    h.SetDefaultSelection(0, false);
    for (uint32_t b : blocks) h.BlockRangeSet(1, b, 1);
    h.BlockRangeCommit();
}

Entries Descriptor(const SchemeRig& r, uint32_t n) {
    const BadBlockMgr::ushort* d = r.Scheme()->GetSpecialBBmark();
    // A scheme without a descriptor yields an empty list, which shows up as a plain mismatch
    // against the expected entries instead of a null read. The caller must pass an n no larger
    // than the descriptor: 32 entries for 0x3C, 64 for the protected range schemes.
    if (d == nullptr) return {};
    return Entries(d, d + n);
}

// ---- 0x3C's descriptor --------------------------------------------------------------

struct MarkCase {
    const char* name;
    Geometry g;
    int offset;  // -1: absent
    int masks;   // -1: absent
    // Left empty in the refused cases, where it is not compared.
    Entries want;
    const char* error = nullptr;  // Init stops with 553 and this text
};

class SpecialMarks : public BbmFixture {};

TEST_F(SpecialMarks, SkipBBMarkDescriptorByWidthAndSettings) {
    // On 8-bit devices the code is 3 whatever the masks say. On 16-bit devices masks absent or 0
    // give code 1, 1 gives 3, 2 gives 5, and 3 leaves nothing but the end marker. Entries 0 and 5
    // are fixed, so an offset of 0 or 5 adds no third entry, and offset 31 falls on the end
    // marker, which stays. The highest accepted offset is 31, or 15 on small pages.
    const MarkCase cases[] = {
        {"Byte8Offset10", Large8(), 10, -1, With(32, {0, 5, 10}, 3, 31)},
        {"Byte8MasksIgnored", Large8(), 10, 2, With(32, {0, 5, 10}, 3, 31)},
        {"Word16NoMasks", Build16(), 7, -1, With(32, {0, 5, 7}, 1, 31)},
        {"Word16Masks0", Build16(), 7, 0, With(32, {0, 5, 7}, 1, 31)},
        {"Word16LowByte", Build16(), 7, 1, With(32, {0, 5, 7}, 3, 31)},
        {"Word16HighByte", Build16(), 7, 2, With(32, {0, 5, 7}, 5, 31)},
        {"Word16Masks3", Build16(), 7, 3, With(32, {}, 0, 31)},
        {"Offset0TwoEntries", Build16(), 0, -1, With(32, {0, 5}, 1, 31)},
        {"Offset5TwoEntries", Large8(), 5, -1, With(32, {0, 5}, 3, 31)},
        {"Offset31KeepsTheEnd", Build16(), 31, -1, With(32, {0, 5}, 1, 31)},
        {"SmallPageOffset15", rig::Small8(12), 15, -1, With(32, {0, 5, 15}, 3, 31)},
        {"Offset32", Build16(), 32, -1, {}, "Invalid setting for \"BB Marker Offset\""},
        {"SmallPageOffset20", rig::Small8(12), 20, -1, {}, "Invalid setting for \"BB Marker Offset\""},
        {"SmallPageOffset16", rig::Small8(12), 16, -1, {}, "Invalid setting for \"BB Marker Offset\""},
        {"OffsetMissing", Build16(), -1, -1, {}, "Missing parameter: Bad Block Marker Offset"},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up again for each case so that no setting carries over. OffsetMissing
        // depends on this: the case before it sets the offset.
        SetUp();
        SchemeRig r(host, c.g);
        // A negative value leaves the setting absent, which differs from setting 0: offset 0 is
        // accepted, a missing offset stops Init.
        if (c.offset >= 0) host.SetNumber("Bad Block Marker Offset", static_cast<uint32_t>(c.offset));
        if (c.masks >= 0) host.SetNumber("Bad Block Mark Masks", static_cast<uint32_t>(c.masks));
        // Catch hands back code 0 when nothing stopped the call, so one variable serves both the
        // accepted and the refused cases.
        const sim::HostError e = Catch([&] { r.Init(kMark); });
        if (c.error != nullptr) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, c.error);
            EXPECT_EQ(r.Scheme()->GetSpecialBBmark(), nullptr) << "a refused descriptor is not kept";
        } else {
            ASSERT_EQ(e.code, 0u) << e.text;
            EXPECT_TRUE(r.Scheme()->HasSpecialBBmark());
            EXPECT_EQ(Descriptor(r, 32), c.want);
            // 32 entries of two bytes each.
            EXPECT_EQ(host.BufferSize(r.Scheme()->GetSpecialBBmark()), 64u);
            // A second Initialize reads no settings: the descriptor stays.
            host.Remove("Bad Block Marker Offset");
            // Both changes would show if the settings were read again: the missing offset would
            // stop Init with 553, and masks 2 would turn a 16-bit code 1 or 3 into 5.
            host.SetNumber("Bad Block Mark Masks", 2);
            const BadBlockMgr::ushort* before = r.Scheme()->GetSpecialBBmark();
            EXPECT_EQ(Catch([&] { r.Init(kMark); }).code, 0u);
            // Equal entries alone could also come from a rebuilt buffer; the same pointer shows
            // that the first one was kept.
            EXPECT_EQ(r.Scheme()->GetSpecialBBmark(), before);
            EXPECT_EQ(Descriptor(r, 32), c.want);
        }
        // Remember where the console ends now, so that the search below accepts a destructor line
        // from this teardown and not from earlier output.
        const size_t console = Console().size();
        r.Teardown();
        EXPECT_NE(Console().find("BBMgr_Skip_BBMark: dtor\n", console), std::string::npos);
        // The front() is evaluated only when the check fails, that is, when the list has an
        // element.
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(SpecialMarks, SkipBBMarkDescriptorAllocationFailureStopsWith553) {
    SchemeRig r(host, Build16());
    host.SetNumber("Bad Block Marker Offset", 7);
    // Refuses a single allocation, the one the descriptor needs. The second Init below runs
    // without resetting this and has to succeed.
    host.FailNthAlloc(1);
    const sim::HostError e = Catch([&] { r.Init(kMark); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "No enough memory allocated\n");
    EXPECT_EQ(r.Scheme()->GetSpecialBBmark(), nullptr);
    // The next Initialize builds it.
    EXPECT_EQ(Catch([&] { r.Init(kMark); }).code, 0u);
    EXPECT_EQ(Descriptor(r, 32), With(32, {0, 5, 7}, 1, 31));
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// The target's decision over its marks: with 0x3C's "good when erased"
// codes a block is bad only when every examined position reads programmed.
TEST_F(SpecialMarks, EvaluatorDecisionsOverTheTargetsMarks) {
    enum Mark { kErased, kLow, kHigh, kWord };
    // Spare words 0, 5 and 7 of a 16-bit page marked as given.
    auto spare16 = [](Mark m0, Mark m5, Mark m7) {
        std::vector<uint8_t> s(128, 0xFF);
        auto put = [&](uint32_t w, Mark m) {
            // The high byte of a word comes first in the spare area. For word 5, kHigh clears byte
            // 10, kLow clears byte 11 and kWord clears both.
            if (m == kHigh || m == kWord) s[2 * w] = 0x00;
            if (m == kLow || m == kWord) s[2 * w + 1] = 0x00;
        };
        put(0, m0);
        put(5, m5);
        put(7, m7);
        return s;
    };
    struct C {
        uint16_t code;
        Mark m0, m5, m7;
        bool bad;
    };
    // Code 1 looks at the whole word, so a programmed low or high byte is enough for that
    // position. Code 3 looks at the low byte and code 5 at the high byte, so three kHigh marks are
    // bad under 5 but good under 3. One position that reads erased makes the block good: kWord,
    // kHigh, kErased under code 5.
    const C cases[] = {
        {1, kErased, kErased, kErased, false}, {1, kWord, kWord, kWord, true},  {1, kLow, kHigh, kWord, true},
        {1, kWord, kWord, kErased, false},     {1, kWord, kErased, kWord, false},
        {3, kLow, kLow, kLow, true},           {3, kWord, kWord, kWord, true},  {3, kHigh, kHigh, kHigh, false},
        {3, kLow, kLow, kHigh, false},         {5, kHigh, kHigh, kHigh, true},  {5, kLow, kLow, kLow, false},
        {5, kWord, kHigh, kErased, false},     {5, kWord, kHigh, kHigh, true},
    };
    for (const C& c : cases) {
        const std::vector<uint8_t> s = spare16(c.m0, c.m5, c.m7);
        // The last argument is the bytes per entry: with 2, entry 7 covers bytes 14 and 15. The
        // 8-bit checks below pass 1, so there entry 37 is byte 37.
        EXPECT_EQ(markeval::SaysBad(With(32, {0, 5, 7}, c.code, 31), s.data(), 128, 2), c.bad)
            << "code " << c.code << " marks " << c.m0 << c.m5 << c.m7;
    }
    // Only the end marker: nothing good-when read erased, no bad-when: bad.
    const std::vector<uint8_t> erased(128, 0xFF);
    EXPECT_TRUE(markeval::SaysBad(With(32, {}, 0, 31), erased.data(), 128, 2));
    // 0x58's "bad when programmed" bytes on an 8-bit page: any one decides.
    std::vector<uint8_t> s8(64, 0xFF);
    // The positions lie 16 bytes apart, one in each quarter of the 64 spare bytes.
    const Entries ostravo = With(64, {5, 21, 37, 53}, 4, 63);
    EXPECT_FALSE(markeval::SaysBad(ostravo, s8.data(), 64, 1));
    s8[37] = 0x00;
    EXPECT_TRUE(markeval::SaysBad(ostravo, s8.data(), 64, 1));
}

// 0x3C places as the plain skip on both widths.
TEST_F(SpecialMarks, SkipBBMarkPlacesAsTheSkip) {
    std::vector<PlacementCase> v;
    for (const Geometry& g : {Build16(), Large8()}) {
        PlacementCase c;
        c.name = g.width == 16 ? "Skip16" : "Skip8";
        c.g = g;
        c.scheme = kMark;
        // Init refuses 0x3C without an offset, so one has to be set although placement does not
        // depend on its value.
        c.settings = [](sim::SimHost& h) { h.SetNumber("Bad Block Marker Offset", 7); };
        c.bad = {{{}, {1, 7}, {2, 3}, {5, 6, 9}}};
        // Each row is an image block and its device block on sockets 0 to 3. Socket 3 has 5, 6 and
        // 9 bad, so its good blocks run 0 to 4, 7, 8, 10: image block 5 lands in 7 and 6 in 8.
        c.map = {{0, {0, 0, 0, 0}}, {1, {1, 2, 1, 1}}, {2, {2, 3, 4, 2}}, {5, {5, 6, 7, 7}}, {6, {6, 8, 8, 8}}};
        v.push_back(c);
    }
    RunPlacements(v);
}

// ---- The protected ranges -------------------------------------------------------

// The Part's edge cases: 0x58 with bad block 9 (protected) and 10 (skipped);
// 0x5E with start 100, count 20: 119 fails, 120 is skipped.
TEST_F(SpecialMarks, ProtectedRangeFailsItsSocketAtOnce) {
    std::vector<PlacementCase> v;
    for (const Geometry& g : {Build16(200), Large8(200)}) {
        PlacementCase c;
        c.name = g.width == 16 ? "Ostravo16" : "Ostravo8";
        c.g = g;
        c.scheme = kOstravo;
        c.settings = [](sim::SimHost& h) { Select(h, {9, 10, 11}); };
        c.bad = {{{}, {9, 10}, {10}, {0, 11}}};
        c.failing = 0xA;
        // Sockets 1 and 3 fail (mask 0xA), yet their rows still follow the skip rule without the
        // protected bad block. Socket 1 keeps 9 in 9, and only bad block 10 moves image block 10
        // to 11.
        c.map = {{9, {9, 9, 9, 9}}, {10, {10, 11, 11, 10}}, {11, {11, 12, 12, 12}}};
        v.push_back(c);
        PlacementCase r;
        r.name = g.width == 16 ? "Rgb16" : "Rgb8";
        r.g = g;
        r.scheme = kRgb;
        r.settings = [](sim::SimHost& h) {
            // The scheme takes its range from this area: 20 blocks from 100, so 100 to 119. The
            // selected blocks 99 and 120 are its outer neighbours.
            rig::WriteRequiredGoodArea(h, 100, 20);
            Select(h, {99, 120, 140});
        };
        // Sockets 1 and 3 carry the last and the first protected block, 119 and 100, and fail. Bad
        // blocks 120 and 99 lie just outside and are skipped: socket 0 puts image block 120 in
        // 121, socket 2 puts 99 in 100.
        r.bad = {{{120}, {119}, {99}, {100, 140}}};
        r.failing = 0xA;
        r.map = {{99, {99, 99, 100, 99}}, {120, {121, 120, 121, 120}}, {140, {141, 140, 141, 141}}};
        v.push_back(r);
    }
    RunPlacements(v);
}

TEST_F(SpecialMarks, ProtectedRangeFailValuesAndLists) {
    struct C {
        uint32_t scheme;
        std::array<Blocks, 4> bad;
        std::vector<std::pair<uint8_t, uint32_t>> fails;  // (DUT mask, value) in order
        std::array<std::vector<uint32_t>, 4> listed;
        const char* debug;
    };
    // The reported value is the block number times 4096 plus 2048, so block 9 gives 38912. Reports
    // come in block order, not socket order: block 0 on socket 3 precedes block 9 on socket 1. A
    // protected block fails its socket but does not enter its list, so socket 1 with 9 and 10 bad
    // lists 10 alone.
    const C cases[] = {
        {kOstravo, {{{}, {9, 10}, {}, {0, 11}}}, {{0x8, 2048}, {0x2, 9 * 4096 + 2048}}, {{{}, {10}, {}, {11}}},
         "BBMgr_Skip_Ostravo::ReportBadBlock() ERROR:  badblk#9 found within the block#0~#9 is not allowed\n"},
        {kRgb, {{{120}, {119}, {99}, {100}}}, {{0x8, 100 * 4096 + 2048}, {0x2, 119 * 4096 + 2048}},
         {{{120}, {}, {99}, {}}},
         "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#119 found within the block#100~#119 is not allowed\n"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.scheme);
        SetUp();
        SchemeRig r(host, Build16(200));
        // Written for both schemes, but 0x58 must still report its own range of 0 to 9.
        rig::WriteRequiredGoodArea(host, 100, 20);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.Init(c.scheme);
        r.PowerUp();
        // The loop below indexes the reports by the expected count, so a wrong number has to end
        // the test here.
        ASSERT_EQ(host.FailReports().size(), c.fails.size());
        for (size_t i = 0; i < c.fails.size(); ++i) {
            EXPECT_EQ(host.FailReports()[i].op, AlgorithmTypes::DEV_OP_READ);
            EXPECT_EQ(host.FailReports()[i].dutMask, c.fails[i].first);
            EXPECT_EQ(host.FailReports()[i].value, c.fails[i].second);
            EXPECT_EQ(host.FailReports()[i].flag, 0u);
        }
        for (int d = 0; d < 4; ++d) {
            std::vector<uint32_t> listed;
            for (BadBlockMgr::ulong i = 0; i < r.Scheme()->Listed(d); ++i)
                listed.push_back(r.Scheme()->m_bb_list_p[d][i].blk_num);
            EXPECT_EQ(listed, c.listed[d]) << "DUT" << d;
        }
        EXPECT_NE(Console().find(c.debug), std::string::npos);
        r.Teardown();
        TearDown();
    }
}

TEST_F(SpecialMarks, ProtectedRangeDescriptorAndInitialize) {
    struct C {
        const char* name;
        uint32_t scheme;
        Geometry g;
        Entries want;
    };
    // Both schemes end at entry 63, not 31 as 0x3C does. On 16-bit devices they share one
    // descriptor; on 8-bit devices they differ in positions and code.
    const C cases[] = {
        {"Ostravo8", kOstravo, Large8(), With(64, {5, 21, 37, 53}, 4, 63)},
        {"Rgb8", kRgb, Large8(), With(64, {5}, 3, 63)},
        {"Ostravo16", kOstravo, Build16(), With(64, {0}, 1, 63)},
        {"Rgb16", kRgb, Build16(), With(64, {0}, 1, 63)},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SchemeRig r(host, c.g);
        rig::WriteRequiredGoodArea(host, 100, 20);
        r.Init(c.scheme);
        // 0x3C answers true here. Code that asks only this flag would take these schemes to have
        // no descriptor, although the pointer is set.
        EXPECT_FALSE(r.Scheme()->HasSpecialBBmark());
        ASSERT_NE(r.Scheme()->GetSpecialBBmark(), nullptr) << "handed out though not announced";
        EXPECT_EQ(Descriptor(r, 64), c.want);
        EXPECT_NE(Console().find("BBMgr_QuenbyMP::Initialize ()\n"), std::string::npos);
        // A later Initialize rereads the range and keeps the descriptor.
        const BadBlockMgr::ushort* before = r.Scheme()->GetSpecialBBmark();
        // The new values differ from 100 and 20, so seeing 300 and 5 below proves the second Init
        // read the area again.
        rig::WriteRequiredGoodArea(host, 300, 5);
        r.Init(c.scheme);
        EXPECT_EQ(r.Scheme()->GetSpecialBBmark(), before);
        if (c.scheme == kRgb) {
            // The downcast is valid because the scheme was built for id 0x5E; the enclosing check
            // must stay.
            const auto* s = static_cast<BBMgr_Skip_RGB*>(r.Scheme());
            EXPECT_EQ(s->Core().Start(), 300u);
            EXPECT_EQ(s->Core().Count(), 5u);
            EXPECT_NE(Console().find("RequiredGood Block start=#300, Number of Required good block=#5\n"),
                      std::string::npos);
        }
        const size_t console = Console().size();
        r.Teardown();
        EXPECT_NE(Console().find(c.scheme == kOstravo ? "BBMgr_Skip_Ostravo: dtor\n" : "BBMgr_Skip_RGB: dtor\n", console),
                  std::string::npos);
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

TEST_F(SpecialMarks, ProtectedRangeRefusals) {
    Geometry spare32 = Build16();
    spare32.spareWords = 32;
    struct C {
        const char* name;
        uint32_t scheme;
        Geometry g;
        std::function<void(sim::SimHost&)> settings;
        const char* text;
    };
    // The 32-spare-word case for 0x5E has no required good area either, yet it expects the page
    // text: the device is checked before the area is read.
    const C cases[] = {
        {"Ostravo32SpareWords", kOstravo, spare32, nullptr, "Only Large page devices supportted by this BBM now"},
        {"Rgb32SpareWords", kRgb, spare32, nullptr, "Only Large page devices supportted by this BBM now"},
        {"RgbNoStart", kRgb, Build16(), nullptr, "Missed Special Feature 'Required good block area: Start block'"},
        {"RgbNoCount", kRgb, Build16(), [](sim::SimHost& h) { rig::WriteArea(h, "Required good block area", 100); },
         "Missed Special Feature 'Required good block area: Number of blocks'"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SchemeRig r(host, c.g);
        // An empty std::function throws when called, so cases with nullptr are passed over.
        if (c.settings) c.settings(host);
        const sim::HostError e = Catch([&] { r.Init(c.scheme); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
    // Before Initialize a report is refused; without a host buffer the
    // scheme goes on without a descriptor.
    for (uint32_t id : {kOstravo, kRgb}) {
        SetUp();
        params = Build16().Params(&host);
        BadBlockMgr::GetAllBBSchemes();
        // Construct takes no scheme id, so the setting has to be in place before the call. The rig
        // is bypassed here so that a report can be made ahead of Initialize.
        host.SetNumber("Bad block handling type", id);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        const sim::HostError e = Catch([&] { s->ReportBadBlock(1, 5); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.text, "not intialized");
        rig::WriteRequiredGoodArea(host, 100, 20);
        // Here a refused buffer is not an error, unlike 0x3C, which stops with 553. Initialize
        // returns normally, and users of the descriptor must be ready for null.
        host.FailNthAlloc(1);
        EXPECT_EQ(Catch([&] { s->Initialize(); }).code, 0u);
        EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
        // No rig owns this scheme, so it is deleted by hand, and the live buffer count stands in
        // for the rig's problem list.
        s->DeleteObj();
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

}  // namespace
