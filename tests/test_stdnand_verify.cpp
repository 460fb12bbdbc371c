// StdNand's verify on the processor road: the word-count bound and the
// spare-area exclusion that never wraps, error bits allowed per page and per
// sector, and the block budget this road does not support.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kUnits = 1088;

uint16_t Word(uint32_t b, uint32_t p, uint32_t k) { return static_cast<uint16_t>((b * 131 + p * 7 + k * 3) ^ 0x5A5A); }

class StdNandVerify : public StdNandTest {
protected:
    void Fresh() {
        TearDown();
        SetUp();
    }
    // Block 0 in the image and on every device, powered up.
    void Start() {
        for (uint32_t p = 0; p < kPages; ++p) {
            std::vector<uint8_t> v(2 * kUnits);
            std::vector<uint16_t> u(kUnits);
            for (uint32_t k = 0; k < kUnits; ++k) {
                u[k] = k == 1024 && p <= 1 ? 0xFFFF : Word(0, p, k);
                v[2 * k] = static_cast<uint8_t>(u[k] >> 8);
                v[2 * k + 1] = static_cast<uint8_t>(u[k]);
            }
            host.Image().SetPage(0, p, v);
            for (int d = 0; d < 4; ++d) Package(d)->PokePage(0, 0, p, u);
        }
        host.Image().SetImageSize(uint64_t{kPages} * 2 * kUnits);
        MakeInit();
        alg->PowerUp();
    }
    int VerifyBlock0() {
        ImagePageInfo w = host.MakeWindow(0, 1);
        const int r = alg->Verify(w);
        host.ReleaseWindow(w);
        return r;
    }
};

TEST_F(StdNandVerify, WordCountPastThePageRaises40) {
    for (const uint32_t words : {kUnits, kUnits + 1}) {
        SCOPED_TRACE(words);
        Fresh();
        Rec().progWords = words;
        Start();
        const auto e = Catch([&] { VerifyBlock0(); });
        if (words > kUnits)
            ExpectError(e, 40, 8402, "page word count exceeds the page");
        else
            EXPECT_FALSE(e.has_value());
        alg->PowerDown();
    }
}

// With the spare area left out (on-chip ECC), fewer words than the spare
// area compare nothing instead of wrapping.
TEST_F(StdNandVerify, ExcludedSpareAreaClampsAtZero) {
    host.SetNumber("Hardware ECC", 1);
    Rec().progWords = 10;
    Package(3)->Faults().persistentFlips[uint64_t{0} << 32 | 2] = {{5, 0x0001}};
    Start();
    EXPECT_EQ(VerifyBlock0(), 0);
    EXPECT_TRUE(host.FailReports().empty());
    alg->PowerDown();
}

TEST_F(StdNandVerify, ErrorBitsAllowedPerPageAndPerSector) {
    struct Case {
        int flips;         // bits wrong in block 0 page 7 on DUT1
        uint32_t option;   // "Error bits allowed in one page"
        int perSector;     // the scheme's allowance (-1 none)
        bool fails;
    };
    for (const Case c : {Case{1, 0, -1, true}, Case{1, 1, -1, false}, Case{2, 1, -1, true}, Case{2, 2, -1, false},
                         Case{2, 4, 1, true}, Case{1, 4, 1, false}, Case{0, 0, -1, false}}) {
        SCOPED_TRACE(testing::Message() << c.flips << " bits, option " << c.option << ", sector " << c.perSector);
        Fresh();
        host.SetNumber("Error bits allowed in one page", c.option);
        Rec().perSector = c.perSector;
        std::vector<std::pair<uint32_t, uint16_t>> flips;
        for (int i = 0; i < c.flips; ++i) flips.emplace_back(100 + 50 * i, 0x0100);
        if (!flips.empty()) Package(1)->Faults().persistentFlips[uint64_t{0} << 32 | 7] = flips;
        Start();
        EXPECT_EQ(VerifyBlock0(), 0);
        if (c.fails) {
            ASSERT_EQ(host.FailReports().size(), 1u);
            EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_VERIFY);
            EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
            EXPECT_EQ(host.FailReports()[0].value, 7u);
        } else {
            EXPECT_TRUE(host.FailReports().empty());
        }
        alg->PowerDown();
    }
}

TEST_F(StdNandVerify, BlockBudgetIsRefusedOnThisRoad) {
    Rec().blockBudget = 100;
    Start();
    ExpectError(Catch([&] { VerifyBlock0(); }), 552, 8434, "TotallyErrorBitsAllowedInBlock not supported on QRB");
    alg->PowerDown();
}

}  // namespace
}  // namespace stdnandtest
