// StdNand construction and Initialize: every job setting, the error order,
// the scheme's construction record and its call order, a second Initialize,
// the destructor's clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SimOse.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

using sim::SimOse;

// The cases build an algorithm with Make, run Initialize under Catch, then judge the result by the
// algorithm's accessors, the scheme's Rec() record and the host's event log. Host, Rec() and the
// TVX flag outlive a single algorithm, so a loop that makes several must destroy the old one and
// put back whatever state its expectations rest on.
class StdNandInit : public StdNandTest {};

// Matches a whole log line exactly; a line that only contains the text does not count.
bool Logged(const sim::SimHost& h, const std::string& line) {
    const auto& log = h.EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
}

// One row of the settings table. A null effect marks a row that must fail, and only then are code,
// line and text compared.
struct SettingCase {
    const char* label;
    // Applied in the listed order after the recording scheme's number, so a row may also overwrite
    // that number.
    std::vector<std::pair<const char*, uint32_t>> settings;
    // The host's fill mode; the row with 1 stands for a program job, which "Fill00 to Initial BB"
    // requires.
    int fillMode;
    // Either an effect to check or an error.
    std::function<void(StdNand&, const sim::SimHost&)> effect;
    uint32_t code;
    uint16_t line;
    const char* text;
};

// Runs one fresh Initialize per row. Limits are tested on both sides of the edge, so a changed
// comparison in Initialize shows up as a failing neighbour row.
TEST_F(StdNandInit, SettingsTable) {
    // Values out of range mostly fall back instead of failing: with 16 blocks a maximum of 15 is
    // taken, but 16 leaves 8, the value used without the setting. Mark position 63 is kept and 64
    // becomes 0. The verify divisor is 100 divided by the level, so 25 gives 4 and 50 gives 2,
    // while 30 is refused.
    const SettingCase cases[] = {
        {"max below the device", {{"BB: max allowed", 15}}, 0,
         [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.BlkBadMax(), 15u); EXPECT_EQ(Rec().params.blk_bad_max, 15u); }, 0, 0, nullptr},
        {"max equal to the device", {{"BB: max allowed", kBlocks}}, 0,
         [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.BlkBadMax(), 8u); }, 0, 0, nullptr},
        {"position 63", {{"BB: mark position", 63}}, 0,
         [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.BadBlkMarkOffset(), 63u); }, 0, 0, nullptr},
        {"position 64", {{"BB: mark position", 64}}, 0,
         [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.BadBlkMarkOffset(), 0u); }, 0, 0, nullptr},
        {"mark mask", {{"BB: mark mask", 0x00FF}}, 0,
         [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.BBMarkCompMask(), 0x00FFu); }, 0, 0, nullptr},
        {"mark mask all ones", {{"BB: mark mask", 0xFFFF}}, 0,
         [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.BBMarkCompMask(), 0u); }, 0, 0, nullptr},
        {"error bits 14", {{"Error bits allowed in one page", 14}}, 0,
         [](StdNand& a, const sim::SimHost& h) {
             EXPECT_EQ(a.ErrBitsPerPage(), 14u);
             EXPECT_TRUE(Logged(h, "Error bits allowed in one page=14"));
         }, 0, 0, nullptr},
        {"error bits 15", {{"Error bits allowed in one page", 15}}, 0, nullptr, 553, 1663,
         "Error bits allowed in one page exceeds maximum of 16"},
        {"error bits 20", {{"Error bits allowed in one page", 20}}, 0, nullptr, 553, 1663,
         "Error bits allowed in one page exceeds maximum of 16"},
        {"verify level 10", {{"Verify Level", 10}}, 0,
         [](StdNand& a, const sim::SimHost& h) { EXPECT_EQ(a.VerifyDivisor(), 10u); EXPECT_TRUE(Logged(h, "Verify Level=10")); }, 0, 0, nullptr},
        {"verify level 25", {{"Verify Level", 25}}, 0, [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.VerifyDivisor(), 4u); }, 0, 0, nullptr},
        {"verify level 50", {{"Verify Level", 50}}, 0, [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.VerifyDivisor(), 2u); }, 0, 0, nullptr},
        {"verify level 100", {{"Verify Level", 100}}, 0, [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.VerifyDivisor(), 1u); }, 0, 0, nullptr},
        {"verify level absent", {}, 0, [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.VerifyDivisor(), 1u); }, 0, 0, nullptr},
        {"verify level 1", {{"Verify Level", 1}}, 0, nullptr, 553, 1751, "Unexpected setting for Verify Level"},
        {"verify level 30", {{"Verify Level", 30}}, 0, nullptr, 553, 1751, "Unexpected setting for Verify Level"},
        {"verify after 1", {{"Verify After Programming", 1}}, 0,
         [](StdNand& a, const sim::SimHost& h) { EXPECT_TRUE(a.VerifyAfterProgram()); EXPECT_TRUE(Logged(h, "Verify After Programming=1")); }, 0, 0, nullptr},
        {"verify after 2", {{"Verify After Programming", 2}}, 0, nullptr, 553, 1734,
         "Unexpected setting for Verify After Programming"},
        {"fill00 in a program job", {{"Fill00 to Initial BB", 1}}, 1,
         [](StdNand& a, const sim::SimHost&) { EXPECT_TRUE(a.Fill00InitialBB()); }, 0, 0, nullptr},
        {"fill00 outside a program job", {{"Fill00 to Initial BB", 1}}, 0, nullptr, 553, 1692,
         "\"Fill00 to Initial BB\" can only be used in Program Job"},
        {"fill00 off", {{"Fill00 to Initial BB", 0}}, 0, [](StdNand& a, const sim::SimHost&) { EXPECT_FALSE(a.Fill00InitialBB()); }, 0, 0, nullptr},
        {"check marks off", {{"Check BB Marker In DataFile", 0}}, 0, [](StdNand& a, const sim::SimHost&) { EXPECT_FALSE(a.CheckBBMarkInData()); }, 0, 0, nullptr},
        {"handling type stored", {{"Bad block handling type", kRecordingSchemeId}}, 0,
         [](StdNand& a, const sim::SimHost&) { EXPECT_EQ(a.BBHandlingType(), kRecordingSchemeId); }, 0, 0, nullptr},
        {"skip free pages", {{"Skip Free Pages", 1}}, 0,
         [](StdNand& a, const sim::SimHost& h) {
             EXPECT_TRUE(a.SkipFreePages());
             // This flag is static and not part of the algorithm, so it would stay set for later
             // rows without the reset in the loop below.
             EXPECT_TRUE(StdNand::TvxDisabled());
             EXPECT_TRUE(Logged(h, "Disable TVX as Skip Free Pages enabled."));
         }, 0, 0, nullptr},
        {"extra IDs 11", {{"extra ID: check extra IDs", 11}}, 0,
         [](StdNand& a, const sim::SimHost& h) {
             // A count of 11 is dropped to zero without an error, and the log must not mention
             // extra IDs at all.
             EXPECT_EQ(a.ExtraIdCount(), 0);
             for (const auto& l : h.EventLog()) EXPECT_EQ(l.find("extra IDs"), std::string::npos) << l;
         }, 0, 0, nullptr},
        {"extra IDs 2", {{"extra ID: check extra IDs", 2}, {"extra ID: 1th ID value", 0x10}}, 0,
         [](StdNand& a, const sim::SimHost& h) {
             EXPECT_EQ(a.ExtraIdCount(), 2);
             EXPECT_EQ(a.ExtraId(0), 0x10);
             // Only the first ID has a setting; the missing second one reads as 0xFFFF and still
             // counts and is logged.
             EXPECT_EQ(a.ExtraId(1), 0xFFFF);
             EXPECT_TRUE(Logged(h, "check #2 extra IDs: _0x10_0xFFFF"));
         }, 0, 0, nullptr},
        {"style 3", {{"bad block detection", 1}}, 0, nullptr, 553, 1828, "Error: Unknown BB MARK STYLE"},
        {"no safety ID check", {{"forcely close safety ID check", 1}}, 0,
         [](StdNand& a, const sim::SimHost&) { EXPECT_TRUE(a.NoSafetyIdCheck()); }, 0, 0, nullptr},
        {"hardware ECC 1", {{"Hardware ECC", 1}}, 0, [](StdNand& a, const sim::SimHost&) { EXPECT_TRUE(a.HardwareEcc()); }, 0, 0, nullptr},
        {"hardware ECC 2", {{"Hardware ECC", 2}}, 0, [](StdNand& a, const sim::SimHost&) { EXPECT_FALSE(a.HardwareEcc()); }, 0, 0, nullptr},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Must come before the host is reset, because the destructor gives its buffers back to
        // that host. The first pass gets here with no algorithm made yet.
        Destroy();
        host.Reset();
        // The reset drops the device size, and the block maximum rows depend on 16 blocks.
        host.SetDeviceBlocks(kBlocks);
        Rec() = RecordingState{};
        StdNand::TvxDisabledReset();
        // The style is the scheme's answer and not a host setting, so this row is picked by its
        // label; renaming the label there means renaming it here. The std::string makes this
        // compare text instead of pointers.
        if (std::string(c.label) == "style 3") Rec().style = 3;
        // Needed in each row, since Initialize refuses a job without a handling type.
        host.SetNumber("Bad block handling type", kRecordingSchemeId);
        for (const auto& [name, value] : c.settings) host.SetNumber(name, value);
        host.SetFillMode(c.fillMode);
        // Kept outside the Catch: the table is about errors of Initialize, not of construction.
        Make();
        const auto e = Catch([&] { alg->Initialize(); });
        if (c.effect) {
            // The message is evaluated only when the assertion fails, which is when e holds an
            // error to read. A failure here ends the whole test, not just this row.
            ASSERT_FALSE(e.has_value()) << e->what();
            c.effect(*alg, host);
        } else {
            ExpectError(e, c.code, c.line, c.text);
        }
    }
}

// Gives Initialize two faulty settings at once and tells from the reported line which check ran
// first. Together the rows fix the order: error bits, Fill00, verify after programming, verify
// level, then mark style.
TEST_F(StdNandInit, TheFirstSettingInOrderDecidesTheError) {
    struct Case {
        std::vector<std::pair<const char*, uint32_t>> settings;
        uint16_t line;
    };
    // The order in a row does not matter: "Verify Level" is stored first in the first row, yet the
    // error bits check at 1663 is the one that reports.
    const Case cases[] = {
        {{{"Verify Level", 30}, {"Error bits allowed in one page", 20}}, 1663},
        {{{"Verify After Programming", 2}, {"Fill00 to Initial BB", 1}}, 1692},
        {{{"Verify Level", 30}, {"Verify After Programming", 2}}, 1734},
        {{{"bad block detection", 1}, {"Verify Level", 30}}, 1751},
    };
    for (const Case& c : cases) {
        Destroy();
        host.Reset();
        host.SetDeviceBlocks(kBlocks);
        Rec() = RecordingState{};
        // Set for every row but meant for the last, where the unknown style would raise 1828 if
        // the verify level were not refused earlier.
        Rec().style = 3;
        host.SetNumber("Bad block handling type", kRecordingSchemeId);
        for (const auto& [name, value] : c.settings) host.SetNumber(name, value);
        Make();
        const auto e = Catch([&] { alg->Initialize(); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->line, c.line);
    }
}

// Covers both ways the lookup can fail: no number at all, and a number that no scheme has
// registered.
TEST_F(StdNandInit, MissingOrUnknownSchemeIsRefusedByTheRegistry) {
    host.Remove("Bad block handling type");
    Make();
    auto e = Catch([&] { alg->Initialize(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 553u);
    EXPECT_EQ(e->text, "Missing parameter: Bad block handling type");
    Destroy();
    // One above the recording scheme's 0x7E57, so it is close to a valid number but unregistered.
    host.SetNumber("Bad block handling type", 0x7E58);
    Make();
    e = Catch([&] { alg->Initialize(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->text, "Unsupported Bad block handling type ID=0x7E58");
}

// Checks what the scheme is told at construction and the exact sequence of calls that Initialize
// makes to it.
TEST_F(StdNandInit, SchemeRecordAndCallOrder) {
    host.SetNumber("bad block detection", 2);
    MakeInit();
    const auto& p = Rec().params;
    EXPECT_EQ(p.dev_blocks, kBlocks);
    EXPECT_EQ(p.img_blocks, kBlocks);
    EXPECT_EQ(p.pages_per_blk, 64u);
    // No maximum is set in this job, so 8 is the algorithm's own choice for the 16 blocks.
    EXPECT_EQ(p.blk_bad_max, 8u);
    EXPECT_EQ(p.main_words, 1024u);
    EXPECT_EQ(p.spare_words, 64u);
    EXPECT_EQ(p.prog_api_p, &host);
    EXPECT_EQ(p.dev_width, 16);
    EXPECT_EQ(p.die_area_start + p.die_image_start + p.die_area_end + p.die_image_end + p.dev_area_size, 0u);
    // The mark offset is asked for before the scheme's own Initialize. The whole log is compared,
    // so an extra, missing or moved call fails the test.
    const std::vector<std::string> want = {"Construct",          "GetBadBlockMarkOffset", "Initialize",
                                           "NewImageDataNotify", "BB_QueryStyle",         "BBMDisturbBlankCheck",
                                           "GetNumBlocksPreProg", "NumBlocksProgGet"};
    EXPECT_EQ(Rec().calls, want);
    EXPECT_EQ(alg->MarkStyle(), 0);
    EXPECT_TRUE(Logged(host, "BBM Use BBMARK_DEFAULT BB mark style"));
}

TEST_F(StdNandInit, SchemeMarkOffsetReplacesThePosition) {
    struct Case {
        uint32_t offset;
        uint32_t want;
        bool error;
    };
    // The offset is taken from the low byte: 0x105 gives 5, and 0x140 gives 64, as the error text
    // shows. The spare area has 64 words, so 63 is the last valid offset and 64 the first refused.
    const Case cases[] = {{0, 0, false}, {0x105, 5, false}, {0x3F, 63, false}, {0x140, 0, true}};
    for (const Case& c : cases) {
        Destroy();
        // Only the scheme's answers are renewed; the host is not reset, so its handling type stays
        // in place for the next round.
        Rec() = RecordingState{};
        Rec().markOffset = c.offset;
        Make();
        const auto e = Catch([&] { alg->Initialize(); });
        if (c.error) {
            ExpectError(e, 553, 1641, "Bad block mark offset 64 outside the spare area");
        } else {
            ASSERT_FALSE(e.has_value());
            EXPECT_EQ(alg->BadBlkMarkOffset(), c.want);
        }
    }
}

// Takes the counts and pointers after the first Initialize as a baseline, then requires the second
// to reuse the scheme, the driver and the tables.
TEST_F(StdNandInit, SecondInitializeCreatesNothingNew) {
    Rec().preProg = 3;
    MakeInit();
    const size_t buffers = host.LiveBuffers();
    const size_t allocs = host.AllocCount();
    BadBlockMgr* scheme = alg->Scheme();
    NANDHardwareAPI* drv = alg->Driver();
    // Without this the first run's "Construct" would still be in the log and be counted below.
    Rec().calls.clear();
    alg->Initialize();
    EXPECT_EQ(alg->Scheme(), scheme);
    EXPECT_EQ(alg->Driver(), drv);
    // Read together with the allocation count below: one more allocation but the same number of
    // live buffers means one buffer was freed.
    EXPECT_EQ(host.LiveBuffers(), buffers);
    EXPECT_EQ(std::count(Rec().calls.begin(), Rec().calls.end(), "Construct"), 0);
    // Only the pre-program buffer is taken anew (the old one given back).
    EXPECT_EQ(host.AllocCount(), allocs + 1);
    EXPECT_TRUE(alg->PreProgBuffer());
}

TEST_F(StdNandInit, DestructorGivesEverythingBack) {
    // This answer and the skip setting below bring in the optional buffers: one for
    // pre-programming and two free-page tables, on top of three others.
    Rec().preProg = 2;
    host.SetNumber("Skip Free Pages", 1);
    MakeInit();
    EXPECT_EQ(host.LiveBuffers(), 6u);  // two tables, page, two free-page tables, pre-program
    // Drops earlier output, so the positions found below belong to this destruction.
    SimOse::ClearConsole();
    Destroy();
    EXPECT_EQ(host.LiveBuffers(), 0u);
    const std::string console = SimOse::Console();
    const size_t dtor = console.find("StdNand dtor\n");
    const size_t scheme = console.find("RecordingScheme: dtor\n");
    // Checked before the order, because npos is the largest size_t and a missing scheme line would
    // otherwise pass the comparison.
    ASSERT_NE(dtor, std::string::npos);
    ASSERT_NE(scheme, std::string::npos);
    EXPECT_LT(dtor, scheme);
}

TEST_F(StdNandInit, TvxQueryNeedsTheDriver) {
    Make();
    // Before Initialize there is no driver to ask, so the query raises an error instead of
    // answering false.
    ExpectError(Catch([&] { alg->IsSupported(AlgorithmTypes::ALG_SUPPORT_TVX, nullptr); }), 552, 1410, nullptr);
    // Starts out non-null, pointing at itself, so the null found afterwards proves that the call
    // wrote it. This query needs no Initialize.
    void* out = &out;
    EXPECT_TRUE(alg->IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, &out));
    EXPECT_EQ(out, nullptr);
    alg->Initialize();
    EXPECT_FALSE(alg->IsSupported(AlgorithmTypes::ALG_SUPPORT_TVX, nullptr));  // standard controller
}

// Offset and mask are settled during construction: they are read straight after CreateObj, with no
// host and no Initialize.
TEST_F(StdNandInit, MarkPositionAndMaskFromTheDeviceTables) {
    struct Case {
        uint8_t width;
        uint32_t markWord;
        bool use8Bit;
        uint32_t offset;
        uint16_t mask;
    };
    // A position given in the table wins, as 7 and 3 show; otherwise it depends on bus width and
    // the 8-bit flag, giving 5, 2 or 0. The mask follows the bus width alone: 0xFF00 for width 8,
    // and 0 for width 16 even with the flag.
    const Case cases[] = {
        {16, DEVPARMS_BBMARK_GIVEN | 7, false, 7, 0},
        {8, DEVPARMS_BBMARK_GIVEN | 3, false, 3, 0xFF00},
        {8, 0, false, 5, 0xFF00},
        {16, 0, true, 2, 0},
        {16, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        Destroy();
        parms.busWidth = c.width;
        parms.bbMarkPos = c.markWord;
        // Called directly because the 8-bit flag varies per row. Storing the result in alg lets
        // the next Destroy, or the fixture's clean-up, release it.
        alg = StdNand::CreateObj(&parms, dev::devPins.data(), dev::devSectors.data(), &nand, 0, 0, 0, 0, 0, c.use8Bit);
        EXPECT_EQ(alg->BadBlkMarkOffset(), c.offset);
        EXPECT_EQ(alg->BBMarkCompMask(), c.mask);
    }
}

TEST_F(StdNandInit, AddressStyleAboveSevenIsRefused) {
    nand.aleStyle = 8;
    theLM_Phapi.LMRegisterAPI(&host);  // the error goes to the host before the algorithm has it
    // Make itself sits inside the Catch, as the style is refused during construction and
    // Initialize is never reached.
    ExpectError(Catch([&] { Make(); }), 552, 3976, "m_AleStyle invalid");
}

TEST_F(StdNandInit, MissingTableMemoryIsReported) {
    Make();
    // Armed after Make so that the count starts with Initialize's own allocations: the first is
    // the primary table, the second the secondary.
    host.FailNthAlloc(1);
    ExpectError(Catch([&] { alg->Initialize(); }), 553, 1460, "No enough memory m_PrimaryBadBlockInfo_p");
    // Also exercises the destructor after an Initialize that stopped partway; a new algorithm is
    // then needed for the second failure.
    Destroy();
    Make();
    host.FailNthAlloc(2);
    ExpectError(Catch([&] { alg->Initialize(); }), 553, 1469, "No enough memory m_SecondaryBadBlockInfo_p");
}

}  // namespace
}  // namespace stdnandtest
