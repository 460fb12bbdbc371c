// The main job end to end on the full device: power-up, identification,
// erase, blank check, three program and three verify windows of 8 blocks,
// power-down, on four sockets with different factory bad blocks, driven the
// way the job runner drives the algorithm. The devices are compared byte by
// byte with the image placed by the skip scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../tools/JobSteps.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kImageBlocks = 24;
constexpr uint32_t kPages = 64;
constexpr uint32_t kUnits = 1088;
// 1088 units of 16 bits are 2176 bytes. Unit k lies at bytes 2k and 2k + 1, so the mark word, unit
// 1024, starts at byte 2048.
constexpr uint32_t kPageBytes = 2176;
constexpr uint32_t kWindow = 8;

// The runner's "distinct" pattern, with its free pages.
uint16_t ImageWord(uint32_t b, uint32_t p, uint32_t k) { return job::PatternWord(b, p, k); }
bool FreePage(uint32_t b, uint32_t p) { return job::PatternPageFree(b, p); }

// The cells a page must hold after the job, as 16-bit units. It serves both to fill the host's
// image and as the reference for the devices, so the two cannot drift apart.
std::vector<uint16_t> ImagePage(uint32_t b, uint32_t p) {
    std::vector<uint16_t> u(kUnits, 0xFFFF);
    if (FreePage(b, p)) return u;
    for (uint32_t k = 0; k < kUnits; ++k) u[k] = ImageWord(b, p, k);
    if (p <= 1) u[1024] = 0xFFFF;  // the mark word of the mark pages stays erased
    return u;
}

// A factory bad block mark: the value is put into unit 1024 of each listed page of the block.
struct Mark {
    uint32_t block;
    std::vector<uint32_t> pages;
    uint16_t value;
};

// Fixture that runs the whole job on four simulated devices. SetUp fills the image and chooses the
// marks; Run() puts the marks on the devices and drives the algorithm; ExpectPlaced() then
// compares cells. A test changes settings, marks or faults before calling Run(), since that is
// where the algorithm object is made.
class JobE2E : public StdNandTest {
protected:
    sim::ProgrammerConfig Config() const override {
        sim::ProgrammerConfig c;
        for (auto& s : c.sockets) s.geometry.blocks = kDevBlocks;
        return c;
    }
    void SetUp() override {
        useRecording = false;
        StdNandTest::SetUp();
        nand.devBlocks = kDevBlocks;
        nand.imageBlocks = kDevBlocks;
        nand.badBlocksMax = 80;
        host.SetDeviceBlocks(kDevBlocks);
        host.SetDefaultSelection(kImageBlocks, true);
        host.SetWindowDataSrc(ImagePageInfo::kDataSrcOwn);
        for (uint32_t b = 0; b < kImageBlocks; ++b)
            for (uint32_t p = 0; p < kPages; ++p) {
                const std::vector<uint16_t> u = ImagePage(b, p);
                // Free pages are not stored in the image; the job has to treat them as 0xFF.
                if (FreePage(b, p)) continue;
                std::vector<uint8_t> bytes(kPageBytes);
                for (uint32_t k = 0; k < kUnits; ++k) {
                    // The image holds the high byte first: unit 0x1234 becomes bytes 0x12, 0x34.
                    bytes[2 * k] = static_cast<uint8_t>(u[k] >> 8);
                    bytes[2 * k + 1] = static_cast<uint8_t>(u[k]);
                }
                host.Image().SetPage(b, p, bytes);
            }
        // The size is set outright so that it covers the free pages that were not stored: 24 * 64
        // * 2176 = 3342336 bytes.
        host.Image().SetImageSize(uint64_t{kImageBlocks} * kPages * kPageBytes);
        // DUT0 has no marks. The others vary the page and the value: a mark on page 1 alone (block
        // 3 of DUT2) and values with just some bits cleared, such as 0xFFFE, must count as bad
        // too.
        marks[1] = {{3, {0}, 0x0000}};
        marks[2] = {{3, {1}, 0xFF00}, {4, {0}, 0x0000}, {17, {0}, 0x00FF}};
        marks[3] = {{10, {0}, 0xFFFE}, {4095, {0, 1}, 0x0000}};
    }
    void ApplyMarks() {
        for (int d = 0; d < 4; ++d)
            for (const Mark& m : marks[d])
                for (uint32_t p : m.pages) {
                    // The rest of the marked page stays erased, so the mark word is the one thing
                    // that tells the block from a good one.
                    std::vector<uint16_t> u(kUnits, 0xFFFF);
                    u[1024] = m.value;
                    Package(d)->PokePage(0, m.block, p, u);
                }
    }
    bool Logged(const std::string& line) const {
        return std::find(host.EventLog().begin(), host.EventLog().end(), line) != host.EventLog().end();
    }
    // The job: every result in order.
    std::vector<int> Run() {
        // The marks must be on the devices before the algorithm object is made and the erase runs.
        ApplyMarks();
        MakeInit();
        std::vector<int> r;
        alg->PowerUp();
        FlashAlg* f = alg;
        r.push_back(f->IDCheck());
        r.push_back(f->Erase());
        r.push_back(f->BlankCheck());
        // A fault put in earlier could already show in the blank check; from here on it meets just
        // program and verify.
        if (afterBlank) afterBlank();
        for (uint32_t w = 0; w < kImageBlocks / kWindow; ++w) {
            // Windows start at blocks 0, 8 and 16. Each is released before the next is made.
            ImagePageInfo info = host.MakeWindow(w * kWindow, kWindow);
            r.push_back(alg->Program(info));
            host.ReleaseWindow(info);
        }
        for (uint32_t w = 0; w < kImageBlocks / kWindow; ++w) {
            ImagePageInfo info = host.MakeWindow(w * kWindow, kWindow);
            r.push_back(alg->Verify(info));
            host.ReleaseWindow(info);
        }
        alg->PowerDown();
        return r;
    }
    // Device block of logical block b on a DUT: the skip placement.
    static uint32_t Placed(const std::set<uint32_t>& bad, uint32_t b) {
        // Counts good blocks until number b is reached. With blocks 3, 4 and 17 bad, logical block
        // 3 lies in device block 5 and logical block 15 in device block 18.
        uint32_t dev = 0;
        for (uint32_t n = 0;; ++dev) {
            if (bad.count(dev) != 0) continue;
            if (n == b) return dev;
            ++n;
        }
    }
    std::set<uint32_t> Bad(int d) const {
        std::set<uint32_t> s;
        for (const Mark& m : marks[d]) s.insert(m.block);
        return s;
    }
    // Checks every image page of one DUT at its placed position. Except under the identity scheme
    // it also compares the set of programmed rows, which shows that no page outside the image was
    // written.
    void ExpectPlaced(int d, bool identity = false) {
        SCOPED_TRACE(d);
        const std::set<uint32_t> bad = identity ? std::set<uint32_t>{} : Bad(d);
        std::set<uint32_t> rows;
        for (uint32_t b = 0; b < kImageBlocks; ++b) {
            const uint32_t dev = Placed(bad, b);
            for (uint32_t p = 0; p < kPages; ++p) {
                // A row is device block * 64 + page. Free pages count as programmed unless they
                // are skipped, even though their cells read 0xFFFF either way.
                if (!skipFree || !FreePage(b, p)) rows.insert(dev * kPages + p);
                // The assertion ends this helper at the first differing page, which keeps one
                // misplaced block from reporting thousands of failures.
                ASSERT_EQ(Package(d)->PeekPage(0, dev, p), ImagePage(b, p)) << "block " << b << " page " << p;
            }
        }
        if (!identity) {
            std::set<uint32_t> got = Package(d)->ProgrammedRows(0);
            EXPECT_EQ(got, rows);
        }
    }
    // An erase of a bad block would turn its mark back into 0xFFFF, so an unchanged value shows
    // that the block was left alone.
    void ExpectMarksIntact(int d) {
        for (const Mark& m : marks[d])
            for (uint32_t p : m.pages) EXPECT_EQ(Package(d)->PeekPage(0, m.block, p)[1024], m.value) << m.block;
    }
    std::vector<Mark> marks[4];
    bool skipFree = false;
    std::function<void()> afterBlank;  // faults that appear after the blank check
};

TEST_F(JobE2E, FourSocketsSkipScheme) {
    // Nine results: the ID check answers 1 on success, while erase, blank check, three programs
    // and three verifies answer 0.
    const std::vector<int> want = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Run(), want);
    EXPECT_TRUE(host.FailReports().empty());
    EXPECT_FALSE(host.LastError().has_value());
    EXPECT_TRUE(Logged("Bad blocking scheme = Skip Bad Blocks"));
    // Socket numbers run against DUT numbers: Skt4 is DUT0 and Skt1 is DUT3.
    EXPECT_TRUE(Logged("Skt4 bad blocks= < 0>"));
    EXPECT_TRUE(Logged("Skt3 bad blocks= < 1> 3,"));
    EXPECT_TRUE(Logged("Skt2 bad blocks= < 3> 3, 4, 17,"));
    EXPECT_TRUE(Logged("Skt1 bad blocks= < 2> 10, 4095,"));
    for (const auto& l : host.EventLog()) EXPECT_EQ(l.find("Inconsistent Bad Block Info"), std::string::npos) << l;
    for (int d = 0; d < 4; ++d) {
        ExpectPlaced(d);
        ExpectMarksIntact(d);
    }
    // The bad sockets are switched off around their bad blocks' erase.
    const std::vector<std::pair<int, int>> states = {{4, 3}, {4, 2}, {1, 3}, {1, 2}, {4, 2}, {1, 2}, {4, 1},
                                                     {1, 1}, {4, 2}, {1, 2}, {4, 1}, {1, 1}};
    // Each pair is a state and a socket number, 4 before the erase and 1 after it. Block 3 is bad
    // on sockets 3 and 2, which gives the first four pairs; blocks 4, 10, 17 and 4095 give two
    // pairs each.
    EXPECT_EQ(host.DutStateCalls(), states);
}

TEST_F(JobE2E, SkipFreePagesLeavesFreePagesUnwritten) {
    host.SetNumber("Skip Free Pages", 1);
    skipFree = true;
    const std::vector<int> want = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Run(), want);
    for (int d = 0; d < 4; ++d) ExpectPlaced(d);
}

TEST_F(JobE2E, ProgramFailDropsOneSocket) {
    // The key holds the block in the upper 32 bits and the page in the lower: device block 6, page
    // 10.
    Package(1)->Faults().programFail.insert(uint64_t{6} << 32 | 10);
    // The results stay the same although a socket fails. The failure shows in the fail reports and
    // in DutFailed, not in the return values.
    const std::vector<int> want = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Run(), want);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    // Bit 1 of the mask stands for DUT1.
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x2);
    // Logical block 5 is device block 6 on DUT1: the failing page is named.
    EXPECT_EQ(host.FailReports()[0].value, (5u << 12) | 10u);
    EXPECT_TRUE(host.DutFailed(1));
    // DUT1 is left out because its socket was dropped; the other three must still be complete.
    for (int d : {0, 2, 3}) ExpectPlaced(d);
}

TEST_F(JobE2E, BitFlipFailsWithoutAllowance) {
    // Inverts bit 0 of unit 100 in block 5, page 7 of DUT3. The bad blocks there are 10 and 4095,
    // so logical and device block are both 5 and the reported value is 0x5007.
    afterBlank = [this] { Package(3)->Faults().persistentFlips[uint64_t{5} << 32 | 7] = {{100, 0x0001}}; };
    const std::vector<int> want = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Run(), want);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x8);
    EXPECT_EQ(host.FailReports()[0].value, 0x5007u);
}

TEST_F(JobE2E, BitFlipPassesWithAllowanceOne) {
    // The same single flipped bit as in the test before, now within the allowance, so no socket is
    // reported.
    host.SetNumber("Error bits allowed in one page", 1);
    afterBlank = [this] { Package(3)->Faults().persistentFlips[uint64_t{5} << 32 | 7] = {{100, 0x0001}}; };
    const std::vector<int> want = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Run(), want);
    EXPECT_TRUE(host.FailReports().empty());
}

TEST_F(JobE2E, ImageWithAMarkIsRefusedInItsWindow) {
    std::vector<uint8_t> page = host.Image().Page(9 * kPages + 1);
    // Bytes 2048 and 2049 are unit 1024 of block 9, page 1, which makes the image itself carry a
    // bad block mark.
    page[2048] = 0x00;
    page[2049] = 0x00;
    host.Image().SetPage(9, 1, page);
    ApplyMarks();
    MakeInit();
    alg->PowerUp();
    EXPECT_EQ(static_cast<FlashAlg*>(alg)->Erase(), 0);
    // The first window holds no mark and has to program normally; the refusal belongs to the
    // window with block 9.
    ImagePageInfo w1 = host.MakeWindow(0, kWindow);
    EXPECT_EQ(alg->Program(w1), 0);
    host.ReleaseWindow(w1);
    ImagePageInfo w2 = host.MakeWindow(kWindow, kWindow);
    ExpectError(Catch([&] { alg->Program(w2); }), 553, 2162,
                "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n");
    host.ReleaseWindow(w2);
    // The host powers the devices down after the failed operation.
    alg->PowerDown();
    EXPECT_TRUE(Logged("Datafile has invalid bad block mark: blk=9, page=1"));
    // Blocks 0-7 are on the devices; block 9 is not.
    EXPECT_EQ(Package(0)->PeekPage(0, 7, 5), ImagePage(7, 5));
    EXPECT_FALSE(Package(0)->PageProgrammed(0, 9, 1));
    // The page programmed before the refused one ran to its end: the
    // power-down's reset did not cut it, and no socket was dropped.
    EXPECT_TRUE(host.FailReports().empty());
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Package(d)->EventCount(sim::NandEvent::Aborted), 0u);
        // Block 9, page 0 comes just before the refused page. Logical block 9 lies in device block
        // 9 on DUT0 and DUT3, 10 on DUT1 and 11 on DUT2.
        EXPECT_TRUE(Package(d)->PageProgrammed(0, Placed(Bad(d), 9), 0));
        EXPECT_FALSE(Package(d)->PageCorrupt(0, Placed(Bad(d), 9), 0));
    }
}

TEST_F(JobE2E, IdentitySchemePlacesBlocksAsTheyAre) {
    host.SetNumber("Bad block handling type", 0);
    // The marks are removed because this scheme would place image blocks straight onto the marked
    // ones.
    marks[1].clear();
    marks[2].clear();
    marks[3].clear();
    const std::vector<int> want = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Run(), want);
    for (int d = 0; d < 4; ++d) ExpectPlaced(d, true);
}

}  // namespace
}  // namespace stdnandtest
