// StdNand's bad-block marking at the start of a program job: the scheme's
// mark-page count bounded by the block, and "Fill bad block with zero".
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kUnits = 1088;

class StdNandMarking : public StdNandTest {
protected:
    void Fresh() {
        TearDown();
        SetUp();
    }
    int ProgramBlock0() {
        host.Image().SetImageSize(uint64_t{kPages} * 2 * kUnits);
        ImagePageInfo w = host.MakeWindow(0, 1);
        const int r = alg->Program(w);
        host.ReleaseWindow(w);
        return r;
    }
};

// New marks: the scheme's count of mark pages is written on the listed
// block; a count beyond the block raises 32 before anything is written.
TEST_F(StdNandMarking, MarkPageCountIsBoundedByTheBlock) {
    struct Case {
        int pages;
        bool raises;
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{64, false}, Case{65, true}}) {
        SCOPED_TRACE(c.pages);
        Fresh();
        Rec().markBadAnswer = 0;
        Rec().markBad[1] = {5};
        Rec().markPagesToWrite = c.pages;
        MakeInit();
        alg->PowerUp();
        const auto e = Catch([&] { ProgramBlock0(); });
        if (c.raises) {
            ExpectError(e, 32, 7380, "assert failed: mark pages <= pages per block");
        } else {
            EXPECT_FALSE(e.has_value());
        }
        for (uint32_t p = 0; p < kPages; ++p) {
            const bool written = !c.raises && static_cast<int>(p) < c.pages;
            EXPECT_EQ(Package(1)->ProgramCount(0, 5, p), written ? 1u : 0u) << p;
            EXPECT_EQ(Package(0)->ProgramCount(0, 5, p), 0u) << p;
        }
        EXPECT_EQ(Package(1)->ProgramCount(0, 6, 0), 0u);
        alg->PowerDown();
    }
}

TEST_F(StdNandMarking, FillBadBlockWithZero) {
    Marks(1, {4}, 0x0000, {0});
    host.SetNumber("Fill bad block with zero", 1);
    MakeInit();
    alg->PowerUp();
    EXPECT_EQ(ProgramBlock0(), 0);
    for (uint32_t p : {0u, 1u}) EXPECT_EQ(Package(1)->PeekPage(0, 4, p), std::vector<uint16_t>(kUnits, 0)) << p;
    for (int d : {0, 2, 3}) EXPECT_EQ(Package(d)->ProgramCount(0, 4, 0), 0u) << d;
    alg->PowerDown();
}

}  // namespace
}  // namespace stdnandtest
