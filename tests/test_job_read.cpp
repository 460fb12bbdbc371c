// A master device read into an image, the way the job runner reads: the
// devices are programmed with the runner's "distinct" pattern under the skip
// scheme, then the master is read back window by window through the runner's
// read steps (tools/JobSteps.h). The image read back is compared byte by byte
// with the master's cells (16-bit units, high byte first) and with the image
// programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "../tools/JobSteps.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

constexpr uint32_t kImageBlocks = 20;
constexpr uint32_t kWindow = 8;  // the last window is partial

class JobRead : public StdNandTest {
protected:
    sim::ProgrammerConfig Config() const override {
        sim::ProgrammerConfig c;
        for (auto& s : c.sockets) s.geometry.blocks = job::kDevBlocks;
        return c;
    }
    void SetUp() override {
        useRecording = false;
        StdNandTest::SetUp();
        nand.devBlocks = job::kDevBlocks;
        nand.imageBlocks = job::kDevBlocks;
        nand.badBlocksMax = 80;
        host.SetDeviceBlocks(job::kDevBlocks);
        host.SetDefaultSelection(kImageBlocks, true);
        host.SetWindowDataSrc(ImagePageInfo::kDataSrcOwn);
        job::GeneratePattern(host.Image(), kImageBlocks);
        host.Image().SetImageSize(uint64_t{kImageBlocks} * job::kBlockBytes);
    }
    // Device block of logical block b under the skip scheme.
    static uint32_t Placed(const std::set<uint32_t>& bad, uint32_t b) {
        uint32_t dev = 0;
        for (uint32_t n = 0;; ++dev) {
            if (bad.count(dev) != 0) continue;
            if (n == b) return dev;
            ++n;
        }
    }
    // Programs the image window by window, then reads the master back.
    void ProgramThenRead() {
        MakeInit();
        alg->PowerUp();
        FlashAlg* f = alg;
        ASSERT_EQ(f->IDCheck(), 1);
        ASSERT_EQ(f->Erase(), 0);
        host.SetCurrentOperation(10);
        for (uint32_t first = 0; first < kImageBlocks; first += kWindow) {
            const uint32_t count = std::min(kWindow, kImageBlocks - first);
            EXPECT_EQ(job::WithWindow(host, first, count, [&](ImagePageInfo& info) { return alg->Program(info); }), 0);
        }
        job::BeginRead(host);
        EXPECT_EQ(host.Image().StoredPages(), 0u);
        for (uint32_t first = 0; first < kImageBlocks; first += kWindow)
            EXPECT_EQ(job::ReadWindow(host, *alg, first, std::min(kWindow, kImageBlocks - first)), 0);
        job::EndRead(host, kImageBlocks);
        alg->PowerDown();
    }
};

TEST_F(JobRead, ImageReadBackIsTheMasterByteForByte) {
    const std::set<uint32_t> bad = {5, 12};
    Marks(0, bad, 0x0000);
    Marks(1, {3}, 0x0000);
    ProgramThenRead();
    EXPECT_FALSE(host.LastError().has_value());
    EXPECT_TRUE(host.FailReports().empty());
    ASSERT_EQ(host.Image().ImageSize(), uint64_t{kImageBlocks} * job::kBlockBytes);

    std::vector<uint8_t> want;
    for (uint32_t b = 0; b < kImageBlocks; ++b)
        for (uint32_t p = 0; p < job::kPages; ++p) {
            SCOPED_TRACE(testing::Message() << "block " << b << " page " << p);
            const std::vector<uint8_t> got = host.Image().Page(b * job::kPages + p);
            // The master's cells, 16-bit units high byte first.
            const std::vector<uint16_t> cells = Package(0)->PeekPage(0, Placed(bad, b), p);
            ASSERT_EQ(cells.size(), job::kUnits);
            std::vector<uint8_t> dev(job::kPageBytes);
            for (uint32_t k = 0; k < job::kUnits; ++k) {
                dev[2 * k] = static_cast<uint8_t>(cells[k] >> 8);
                dev[2 * k + 1] = static_cast<uint8_t>(cells[k]);
            }
            ASSERT_EQ(got, dev);
            // And the image programmed, free pages (all 0xFF) included.
            job::PatternPage(b, p, want);
            ASSERT_EQ(got, want);
        }
    // Words whose two bytes differ: high byte first in the image.
    const std::vector<uint8_t> page0 = host.Image().Page(0);
    const uint16_t w0 = job::PatternWord(0, 0, 0);
    ASSERT_NE(w0 >> 8, w0 & 0xFF);
    EXPECT_EQ(page0[0], w0 >> 8);
    EXPECT_EQ(page0[1], w0 & 0xFF);
}

TEST_F(JobRead, ImageReadBackOfAnIdentityPlacedMaster) {
    host.SetNumber("Bad block handling type", 0);
    ProgramThenRead();
    EXPECT_FALSE(host.LastError().has_value());
    std::vector<uint8_t> want;
    for (uint32_t b = 0; b < kImageBlocks; ++b)
        for (uint32_t p = 0; p < job::kPages; ++p) {
            job::PatternPage(b, p, want);
            ASSERT_EQ(host.Image().Page(b * job::kPages + p), want) << "block " << b << " page " << p;
        }
}

// A master programmed under the skip scheme, read back under the read-back
// scheme with "BBM RB: Move Read Blocks" from device block 4, 8 blocks:
// image block i holds device block i + 4, except where some socket lists
// that device block as bad (device 5 on DUT0, 10 on DUT1: image blocks 1
// and 6 stay erased). Image block 5, whose own number is bad on DUT0 while
// device block 9 is good, is read.
TEST_F(JobRead, ReadBackSchemeMovesTheChosenDeviceBlocks) {
    const std::set<uint32_t> bad0 = {5, 12};
    Marks(0, bad0, 0x0000);
    Marks(1, {10}, 0x0000);
    MakeInit();
    alg->PowerUp();
    FlashAlg* f = alg;
    ASSERT_EQ(f->Erase(), 0);
    host.SetCurrentOperation(10);
    for (uint32_t first = 0; first < kImageBlocks; first += kWindow) {
        const uint32_t count = std::min(kWindow, kImageBlocks - first);
        EXPECT_EQ(job::WithWindow(host, first, count, [&](ImagePageInfo& info) { return alg->Program(info); }), 0);
    }
    alg->PowerDown();
    Destroy();

    host.SetNumber("Bad block handling type", 0x8C);
    host.SetNumber("BBM RB: Move Read Blocks", 1);
    host.SetNumber("BBM RB: Read Chip Blocks From", 4);
    host.SetNumber("BBM RB: Total Read Blocks", 8);
    MakeInit();
    alg->PowerUp();
    job::BeginRead(host);
    for (uint32_t first = 0; first < kImageBlocks; first += kWindow)
        EXPECT_EQ(job::ReadWindow(host, *alg, first, std::min(kWindow, kImageBlocks - first)), 0);
    job::EndRead(host, kImageBlocks);
    alg->PowerDown();
    EXPECT_FALSE(host.LastError().has_value());

    const std::vector<uint8_t> erased(job::kPageBytes, 0xFF);
    for (uint32_t i = 0; i < kImageBlocks; ++i) {
        const bool read = i < 8 && i != 1 && i != 6;
        for (uint32_t p = 0; p < job::kPages; ++p) {
            SCOPED_TRACE(testing::Message() << "image block " << i << " page " << p);
            const std::vector<uint8_t> got = host.Image().Page(i * job::kPages + p);
            if (!read) {
                ASSERT_EQ(got, erased);
                continue;
            }
            const std::vector<uint16_t> cells = Package(0)->PeekPage(0, i + 4, p);
            std::vector<uint8_t> dev(job::kPageBytes);
            for (uint32_t k = 0; k < job::kUnits; ++k) {
                dev[2 * k] = static_cast<uint8_t>(cells[k] >> 8);
                dev[2 * k + 1] = static_cast<uint8_t>(cells[k]);
            }
            ASSERT_EQ(got, dev);
        }
    }
    // The master holds data in device block 10, left out for DUT1's mark.
    EXPECT_NE(Package(0)->PeekPage(0, 10, 2), std::vector<uint16_t>(job::kUnits, 0xFFFF));
}

}  // namespace
}  // namespace stdnandtest
