// StdNand's program pipeline on the processor road: the word-count bound,
// the failure address of the page status read one page behind, program
// modes that carry no data, free-page skipping and its tables, and a page
// program still running when an operation ends early.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kUnits = 1088;
constexpr uint32_t kPageBytes = 2 * kUnits;

uint16_t Word(uint32_t b, uint32_t p, uint32_t k) { return static_cast<uint16_t>((b * 131 + p * 7 + k * 3) ^ 0x5A5A); }

class StdNandProgram : public StdNandTest {
protected:
    // Image blocks [0, blocks) with distinct data; `freePages` pages are
    // left all 0xFF (and out of the image).
    void FillImage(uint32_t blocks, const std::set<std::pair<uint32_t, uint32_t>>& freePages = {}) {
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t p = 0; p < kPages; ++p) {
                if (freePages.count({b, p}) != 0) continue;
                host.Image().SetPage(b, p, PageBytes(b, p));
            }
        host.Image().SetImageSize(uint64_t{blocks} * kPages * kPageBytes);
    }
    static std::vector<uint8_t> PageBytes(uint32_t b, uint32_t p) {
        std::vector<uint8_t> v(kPageBytes);
        for (uint32_t k = 0; k < kUnits; ++k) {
            const uint16_t w = k == 1024 && p <= 1 ? 0xFFFF : Word(b, p, k);  // the mark word stays erased
            v[2 * k] = static_cast<uint8_t>(w >> 8);
            v[2 * k + 1] = static_cast<uint8_t>(w);
        }
        return v;
    }
    static std::vector<uint16_t> PageUnits(uint32_t b, uint32_t p) {
        const std::vector<uint8_t> v = PageBytes(b, p);
        std::vector<uint16_t> u(kUnits);
        for (uint32_t k = 0; k < kUnits; ++k) u[k] = static_cast<uint16_t>(v[2 * k] << 8 | v[2 * k + 1]);
        return u;
    }
    // A fresh programmer, host and algorithm for the next case of a table.
    void Fresh() {
        TearDown();
        SetUp();
    }
    void Start() {
        MakeInit();
        alg->PowerUp();
    }
    int ProgramBlocks(uint32_t first, uint32_t n) {
        ImagePageInfo w = host.MakeWindow(first, n);
        const int r = alg->Program(w);
        host.ReleaseWindow(w);
        return r;
    }
    // Program commands (0x80) DUT d's device took since its trace was cleared.
    static size_t ProgramCommands(int d) {
        size_t n = 0;
        for (const auto& c : Package(d)->Trace())
            if (c.kind == sim::SimNandPackage::Cycle::Cmd && c.value == 0x80) ++n;
        return n;
    }
};

TEST_F(StdNandProgram, WordCountPastThePageRaises40) {
    struct Case {
        uint32_t words;
        bool raises;
    };
    for (const Case c : {Case{kUnits - 1, false}, Case{kUnits, false}, Case{kUnits + 1, true}, Case{0xFFFF, true}}) {
        SCOPED_TRACE(c.words);
        Fresh();
        Rec().progWords = c.words;
        FillImage(2);
        Start();
        const auto e = Catch([&] { ProgramBlocks(0, 1); });
        if (c.raises) {
            ExpectError(e, 40, 5410, "page word count exceeds the page");
            EXPECT_FALSE(Package(0)->PageProgrammed(0, 0, 0));
        } else {
            EXPECT_FALSE(e.has_value());
            EXPECT_TRUE(Package(0)->PageProgrammed(0, 0, 0));
        }
        alg->PowerDown();
    }
}

// The status of a page is read while the next page is set up; the failure
// names the page whose status failed, also when the next page is in the next
// block and when the status is read after the last page of the pass.
TEST_F(StdNandProgram, StatusFailureNamesTheFailingPage) {
    struct Case {
        uint32_t block, page;
        uint32_t window;  // blocks programmed from 0
    };
    for (const Case c : {Case{1, 10, 2}, Case{0, kPages - 1, 2}, Case{1, kPages - 1, 2}, Case{0, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.block << "/" << c.page);
        Fresh();
        Package(2)->Faults().programFail.insert(uint64_t{c.block} << 32 | c.page);
        FillImage(c.window);
        Start();
        EXPECT_EQ(ProgramBlocks(0, c.window), 0);  // DUTs are left: go on
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
        EXPECT_EQ(host.FailReports()[0].value, c.block << 12 | c.page);
        alg->PowerDown();
    }
}

TEST_F(StdNandProgram, StopOnAStatusFailureGives6) {
    Package(1)->Faults().programFail.insert(uint64_t{0} << 32 | 5);
    host.SetFailAnswer(0);
    FillImage(1);
    Start();
    EXPECT_EQ(ProgramBlocks(0, 1), 6);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].value, 5u);
    alg->PowerDown();
}

// A mode the processor road has no data path for still opens and confirms
// the page: 0x80, the address and 0x10, with no data.
TEST_F(StdNandProgram, ModesOtherThanSharedAndPerSocketSendCommandAndAddressOnly) {
    TracesOn();
    Rec().dataMode = 2;
    FillImage(1);
    Start();
    for (int d = 0; d < 4; ++d) Package(d)->ClearTrace();
    EXPECT_EQ(ProgramBlocks(0, 1), 0);
    size_t data = 0, confirms = 0;
    for (const auto& c : Package(0)->Trace()) {
        if (c.kind == sim::SimNandPackage::Cycle::DataIn) ++data;
        if (c.kind == sim::SimNandPackage::Cycle::Cmd && c.value == 0x10) ++confirms;
    }
    EXPECT_EQ(ProgramCommands(0), kPages);
    EXPECT_EQ(confirms, kPages);
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(Package(0)->PeekPage(0, 0, 3), std::vector<uint16_t>(kUnits, 0xFFFF));
    alg->PowerDown();
}

// Free pages: missing program commands, the tables consulted for the image
// blocks only, and examined afresh after each power-up.
TEST_F(StdNandProgram, FreePagesAreSkipped) {
    TracesOn();
    struct Case {
        const char* setting;
        std::set<std::pair<uint32_t, uint32_t>> free;
        std::set<uint32_t> unwritten;  // pages of block 0 left unprogrammed
    };
    const std::vector<Case> cases = {
        {"Skip Free Pages", {{0, 5}, {0, 62}, {0, 63}}, {5, 62, 63}},
        // Only the run of free pages at the end of the block.
        {"Skip Last Free Space", {{0, 5}, {0, 62}, {0, 63}}, {62, 63}},
        {"Skip Last Free Space", {{0, 5}, {0, 62}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Fresh();
        host.SetNumber(c.setting, 1);
        FillImage(1, c.free);
        Start();
        for (int d = 0; d < 4; ++d) Package(d)->ClearTrace();
        EXPECT_EQ(ProgramBlocks(0, 1), 0);
        EXPECT_EQ(ProgramCommands(0), kPages - c.unwritten.size());
        for (uint32_t p = 0; p < kPages; ++p)
            EXPECT_EQ(Package(0)->PageProgrammed(0, 0, p), c.unwritten.count(p) == 0) << p;
        alg->PowerDown();
    }
}

TEST_F(StdNandProgram, FreePageTablesStartAfreshAtPowerUp) {
    host.SetNumber("Skip Free Pages", 1);
    FillImage(1, {{0, 7}});
    Start();
    EXPECT_EQ(ProgramBlocks(0, 1), 0);
    EXPECT_FALSE(Package(0)->PageProgrammed(0, 0, 7));
    alg->PowerDown();
    // A new set of devices, and the page now holds data.
    Rebuild(Config());
    host.Image().SetPage(0, 7, PageBytes(0, 7));
    alg->PowerUp();
    EXPECT_EQ(ProgramBlocks(0, 1), 0);
    EXPECT_EQ(Package(0)->PeekPage(0, 0, 7), PageUnits(0, 7));
    alg->PowerDown();
}

// An operation that ends with a page program still running (an error raised
// or a stop before the last status read) leaves that program to finish: the
// next reset does not cut it.
TEST_F(StdNandProgram, APageProgramInFlightFinishesBeforeTheNextReset) {
    struct Case {
        const char* name;
        bool error;
    };
    for (const Case c : {Case{"stop", false}, Case{"error", true}}) {
        SCOPED_TRACE(c.name);
        Fresh();
        std::vector<uint8_t> marked = PageBytes(1, 1);
        if (c.error) {
            marked[2048] = 0x00;
            host.Image().SetPage(1, 1, marked);
        }
        FillImage(2);
        if (c.error) host.Image().SetPage(1, 1, marked);
        Start();
        if (c.error) {
            ExpectError(Catch([&] { ProgramBlocks(0, 2); }), 553, 2162,
                        "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, "
                        "m_BadBlkmarkOffset = 0\n");
        } else {
            host.AbortAfter(1);  // the abort comes at block 1
            EXPECT_EQ(ProgramBlocks(0, 2), 1);
            host.ClearAbort();
        }
        alg->PowerDown();
        EXPECT_TRUE(host.FailReports().empty());
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            EXPECT_EQ(Package(d)->EventCount(sim::NandEvent::Aborted), 0u);
            const uint32_t last = c.error ? 1 : 0;  // the page programmed last: block 1 page 0, or block 0 page 63
            const uint32_t page = c.error ? 0 : kPages - 1;
            EXPECT_FALSE(Package(d)->PageCorrupt(0, last, page));
            EXPECT_EQ(Package(d)->PeekPage(0, last, page), PageUnits(last, page));
        }
    }
}

}  // namespace
}  // namespace stdnandtest
