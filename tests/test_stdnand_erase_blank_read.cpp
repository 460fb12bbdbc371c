// StdNand's erase, blank check and read: bad blocks spared per socket, a stop
// during the erase, the blank-check failure address (the word index runs into
// the page field), and the read of a master device into the image with its
// word-count bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kUnits = 1088;

class StdNandEraseBlankRead : public StdNandTest {
protected:
    void Fresh() {
        TearDown();
        SetUp();
    }
    void Start() {
        MakeInit();
        alg->PowerUp();
    }
    static std::vector<uint16_t> Data(uint16_t seed) {
        std::vector<uint16_t> u(kUnits);
        for (uint32_t k = 0; k < kUnits; ++k) u[k] = static_cast<uint16_t>(seed * 257 + k);
        u[1024] = 0xFFFF;  // the mark word stays erased
        return u;
    }
};

TEST_F(StdNandEraseBlankRead, EraseSparesEachSocketsBadBlocks) {
    Marks(2, {3}, 0x0000, {0});
    for (int d = 0; d < 4; ++d) Package(d)->PokePage(0, 5, 9, Data(1));
    Start();
    EXPECT_EQ(static_cast<FlashAlg*>(alg)->Erase(), 0);
    EXPECT_EQ(Package(2)->EraseCount(0, 3), 0u);
    EXPECT_EQ(Package(2)->PeekPage(0, 3, 0)[1024], 0x0000);
    for (int d : {0, 1, 3}) EXPECT_EQ(Package(d)->EraseCount(0, 3), 1u) << d;
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Package(d)->PeekPage(0, 5, 9), std::vector<uint16_t>(kUnits, 0xFFFF));
    const std::vector<std::pair<int, int>> states = {{4, 2}, {1, 2}};
    EXPECT_EQ(host.DutStateCalls(), states);
    alg->PowerDown();
}

// A block bad on every socket in the job leaves no socket to erase it on:
// no erase cycle goes out for it (none would reach a device).
TEST_F(StdNandEraseBlankRead, BlockBadOnEverySocketSendsNoErase) {
    for (int d = 0; d < 4; ++d) Marks(d, {3}, 0x0000, {0});
    Start();
    EXPECT_EQ(static_cast<FlashAlg*>(alg)->Erase(), 0);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(Package(d)->EraseCount(0, 3), 0u) << d;
        EXPECT_EQ(Package(d)->EraseCount(0, 4), 1u) << d;
    }
    alg->PowerDown();
}

// A failed erase: the host's answer decides whether the erase goes on; a stop
// gives 10.
TEST_F(StdNandEraseBlankRead, EraseFailureGoesOnOrStops) {
    for (const int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        Fresh();
        Package(1)->Faults().eraseFail.insert(6);
        host.SetFailAnswer(answer);
        Start();
        EXPECT_EQ(static_cast<FlashAlg*>(alg)->Erase(), answer == 0 ? 10 : 0);
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_ERASE);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
        EXPECT_EQ(host.FailReports()[0].value, 6u << 12);
        EXPECT_EQ(Package(1)->EraseCount(0, 7), answer == 0 ? 0u : 1u);
        host.ClearFailAnswer();
        alg->PowerDown();
    }
}

// The address of a blank-check failure is the word index added to
// page | block << 12: past word 63 it runs into the page field, as the host
// expects it.
TEST_F(StdNandEraseBlankRead, BlankCheckFailureAddress) {
    struct Case {
        uint32_t block, page, word;
    };
    for (const Case c : {Case{2, 3, 7}, Case{2, 5, 1000}, Case{15, 63, 1087}}) {
        SCOPED_TRACE(testing::Message() << c.block << "/" << c.page << "/" << c.word);
        Fresh();
        std::vector<uint16_t> u(kUnits, 0xFFFF);
        u[c.word] = 0x1234;
        Package(0)->PokePage(0, c.block, c.page, u);
        Start();
        EXPECT_EQ(static_cast<FlashAlg*>(alg)->BlankCheck(), 0);  // DUTs are left: go on
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_BLANKCHECK);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x1);
        EXPECT_EQ(host.FailReports()[0].value, c.word + (c.page | c.block << 12));
        alg->PowerDown();
    }
}

// A master device read into the image (16-bit words high byte first) and
// written back to blank devices gives the same device.
TEST_F(StdNandEraseBlankRead, ReadIntoTheImageRoundTrips) {
    for (uint32_t p = 0; p < kPages; ++p) Package(0)->PokePage(0, 1, p, Data(static_cast<uint16_t>(p + 1)));
    host.SetNumber("Read master", 1);
    Start();
    ImagePageInfo w = host.MakeWindow(0, 2);
    EXPECT_EQ(alg->Read(w), 0);
    host.WriteBackWindow(w);
    host.ReleaseWindow(w);
    EXPECT_TRUE(alg->ReadRan());
    const std::vector<uint8_t> page = host.Image().Page(1 * kPages + 4);
    ASSERT_EQ(page.size(), 2 * kUnits);
    EXPECT_EQ(page[0], static_cast<uint8_t>(Data(5)[0] >> 8));
    EXPECT_EQ(page[1], static_cast<uint8_t>(Data(5)[0]));
    alg->PowerDown();
    // Back onto fresh devices.
    Rebuild(Config());
    host.Image().SetImageSize(uint64_t{2} * kPages * 2 * kUnits);
    alg->PowerUp();
    ImagePageInfo v = host.MakeWindow(0, 2);
    EXPECT_EQ(alg->Program(v), 0);
    host.ReleaseWindow(v);
    for (int d = 0; d < 4; ++d)
        for (uint32_t p = 0; p < kPages; ++p)
            ASSERT_EQ(Package(d)->PeekPage(0, 1, p), Data(static_cast<uint16_t>(p + 1))) << d << "/" << p;
    alg->PowerDown();
}

TEST_F(StdNandEraseBlankRead, ReadWordCountPastThePageRaises40) {
    for (const uint32_t words : {kUnits, kUnits + 1}) {
        SCOPED_TRACE(words);
        Fresh();
        Rec().readWords = words;
        Start();
        ImagePageInfo w = host.MakeWindow(0, 1);
        const auto e = Catch([&] { alg->Read(w); });
        host.ReleaseWindow(w);
        if (words > kUnits)
            ExpectError(e, 40, 7020, "page word count exceeds the page");
        else
            EXPECT_FALSE(e.has_value());
        alg->PowerDown();
    }
}

}  // namespace
}  // namespace stdnandtest
