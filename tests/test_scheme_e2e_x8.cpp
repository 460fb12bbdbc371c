// The bad-block schemes end to end on an 8-bit device (the test-only
// 2048 + 64-byte device definition): each case runs once through the
// scheme rig and once through the real NAND algorithm on the simulated
// programmer, and every socket's device must hold the same pages and the
// host get the same fail reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../tools/JobSteps.h"
#include "BBMgr_NfcFamily.h"
#include "LM_Phapi.h"
#include "SameDevices.h"
#include "SchemeRig.h"
#include "TestNand8Device.h"
#include "platform/Endian.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

namespace d8 = testnand8;
using Bad4 = std::array<std::set<uint32_t>, 4>;
using Bytes = std::vector<uint8_t>;
using Rows = std::map<uint32_t, Bytes>;  // row (block * pages + page) -> page bytes

struct X8Case {
    const char* name;
    uint32_t scheme;
    uint32_t imgBlocks;
    uint32_t window;
    uint32_t detection;  // "bad block detection" (0: not set)
    Bad4 bad;
    std::function<void(sim::SimHost&)> setup;
    // The algorithm also powers the devices down and up again, erases and
    // programs a second time: the power-up scan must rebuild what the scheme
    // wrote the first time.
    bool again = false;
    // Pages 0 and 1 of the factory-bad blocks read all zeros on the
    // simulated devices, as the rig reads a factory-bad block (a scheme's
    // page check looks at more than the mark byte).
    bool badPagesZero = false;
    // After the last program the algorithm reads the image back through the
    // scheme, windows of 4 blocks from each first block given, before it
    // powers down; check (may be empty) looks at the image read.
    std::vector<uint32_t> readFrom{};
    std::function<void(const sim::SparseImage&)> checkRead{};
    // The device the case runs on.
    const d8::Device& (*device)() = &d8::Standard;
};

std::ostream& operator<<(std::ostream& o, const X8Case& c) { return o << c.name; }

// A page that tells blocks, pages and bytes apart; the mark byte of the
// mark pages stays erased.
Bytes PatternPage(uint32_t b, uint32_t p) {
    Bytes v(d8::kPageBytes);
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(b * 5 + p * 17 + i);
    v[0] = static_cast<uint8_t>(b >> 8);
    v[1] = static_cast<uint8_t>(b);
    v[2] = static_cast<uint8_t>(p);
    if (p <= 1) v[d8::kMainBytes] = 0xFF;
    return v;
}
void FillBlocks(sim::SimHost& host, uint32_t first, uint32_t count) {
    for (uint32_t b = first; b < first + count; ++b)
        for (uint32_t p = 0; p < d8::kPagesPerBlock; ++p) host.Image().SetPage(b, p, PatternPage(b, p));
}

struct Outcome {
    std::array<Rows, 4> rows;
    std::vector<sim::FailReport> fails;
};

class SchemeE2EX8 : public StdNandTest, public ::testing::WithParamInterface<X8Case> {
protected:
    sim::ProgrammerConfig Config() const override {
        sim::ProgrammerConfig c;
        for (auto& s : c.sockets) {
            s.geometry = GetParam().device().SimGeometry();
            for (auto& die : s.dies) die.id[1] = d8::kDevice;
        }
        return c;
    }
    void SetUp() override {
        useRecording = false;
        StdNandTest::SetUp();
        const d8::Device& dev = GetParam().device();
        parms = dev.devParms;
        nand = dev.nandParamsPins;
        sectors8 = dev.devSectors;
        sectors = sectors8.data();
        host.SetDeviceBlocks(dev.blocks);
        host.SetWindowDataSrc(ImagePageInfo::kDataSrcOwn);
        theLM_Phapi.LMRegisterAPI(&host);
    }

    Outcome RunRig(const X8Case& c) {
        Outcome out;
        rig::Geometry g = c.device().RigGeometry();
        g.imgBlocks = c.imgBlocks;
        rig::SchemeRig r(host, g);
        c.setup(host);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.SetWindowBlocks(c.window);
        r.SetBadBlockDetection(c.detection);
        r.Init(c.scheme);
        r.PowerUp();
        r.Erase();
        r.Program();
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        progBlocks = r.Scheme()->NumBlocksProgGet();
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : r.Nand(d).ProgrammedBlocks())
                for (uint32_t p = 0; p < d8::kPagesPerBlock; ++p)
                    if (r.Nand(d).Programs(b, p) != 0) {
                        const uint8_t* page = r.Nand(d).Page(b, p);
                        out.rows[d][b * d8::kPagesPerBlock + p] = Bytes(page, page + d8::kPageBytes);
                    }
        out.fails = host.FailReports();
        return out;
    }

    Outcome RunAlgorithm(const X8Case& c) {
        Outcome out;
        host.StartJob();
        c.setup(host);
        if (c.detection != 0) host.SetNumber("bad block detection", c.detection);
        nand.imageBlocks = c.imgBlocks;
        for (int d = 0; d < 4; ++d) {
            Marks(d, c.bad[d], 0x0000);
            for (uint32_t b : c.bad[d])
                for (uint32_t p : {0u, 1u}) {
                    std::vector<uint16_t> u(d8::kPageBytes, c.badPagesZero ? 0x00 : 0xFF);
                    u[d8::kMainBytes] = 0x00;
                    Package(d)->PokePage(0, b, p, u);
                }
        }
        MakeInit();
        for (int round = 0; round < (c.again ? 2 : 1); ++round) {
            SCOPED_TRACE(round == 0 ? "first program" : "after a power cycle");
            alg->PowerUp();
            FlashAlg* f = alg;
            EXPECT_EQ(f->Erase(), 0);
            host.SetCurrentOperation(10);
            for (uint32_t first = 0; first < progBlocks; first += c.window) {
                const uint32_t count = std::min(c.window, progBlocks - first);
                bool any = false;
                for (uint32_t b = first; b < first + count; ++b) any = any || host.SocketStateGet(1, b);
                if (!any) continue;
                ImagePageInfo info = host.MakeWindow(first, count);
                EXPECT_EQ(alg->Program(info), 0) << "program window " << first;
                EXPECT_EQ(alg->Verify(info), 0) << "verify window " << first;
                host.ReleaseWindow(info);
            }
            if (round == (c.again ? 1 : 0) && !c.readFrom.empty()) {
                job::BeginRead(host);
                for (uint32_t first : c.readFrom) EXPECT_EQ(job::ReadWindow(host, *alg, first, 4), 0) << "read " << first;
                if (c.checkRead) c.checkRead(host.Image());
            }
            alg->PowerDown();
        }
        EXPECT_FALSE(host.LastError().has_value()) << host.LastError()->text;
        if (rescan) {
            // Power-cycled: the table-style scan reads the devices as programmed.
            const size_t reports = host.FailReports().size();
            Destroy();
            MakeInit();
            alg->PowerUp();
            EXPECT_FALSE(host.LastError().has_value()) << host.LastError()->text;
            EXPECT_EQ(host.FailReports().size(), reports);
            const BadBlockMgr* s = alg->Scheme();
            const auto* family = dynamic_cast<const BBMgr_NfcFamily*>(s);
            EXPECT_TRUE(family != nullptr && family->TableFoundIndex() >= 0) << "the bad blocks come from the tables";
            for (int d = 0; d < 4; ++d) {
                std::set<uint32_t> listed;
                for (uint32_t i = 0; i < s->m_bb_listed[d]; ++i) listed.insert(s->m_bb_list_p[d][i].blk_num);
                EXPECT_EQ(listed, c.bad[d]) << "DUT" << d;
            }
            alg->PowerDown();
        }
        for (int d = 0; d < 4; ++d)
            for (uint32_t row : Package(d)->ProgrammedRows(0)) {
                const std::vector<uint16_t> u =
                    Package(d)->PeekPage(0, row / d8::kPagesPerBlock, row % d8::kPagesPerBlock);
                Bytes b(u.size());
                for (size_t i = 0; i < u.size(); ++i) b[i] = static_cast<uint8_t>(u[i]);
                out.rows[d][row] = b;
            }
        out.fails = host.FailReports();
        Destroy();
        return out;
    }

    uint32_t progBlocks = 0;
    bool rescan = false;  // power-cycle after the program and rescan
    std::array<DEVSECTORS, 2> sectors8{};  // the algorithm's working copy
};

TEST_P(SchemeE2EX8, RigAndAlgorithmWriteTheSameDevices) {
    const X8Case& c = GetParam();
    rescan = c.scheme == 0x10E;
    const Outcome want = RunRig(c);
    const Outcome got = RunAlgorithm(c);
    e2e::ExpectSameRows(want.rows, got.rows, d8::kPagesPerBlock, "byte");
    e2e::ExpectSameFails(want.fails, got.fails);
}

void MbbsParts(sim::SimHost& host, const std::vector<std::array<uint32_t, 3>>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i);
        host.SetNumber(base + " Start", parts[i][0]);
        host.SetNumber(base + " Length", parts[i][1]);
        host.SetNumber(base + " Size", parts[i][2]);
    }
}

std::vector<X8Case> Cases() {
    std::vector<X8Case> v;
    v.push_back({"SkipBadBlocks", 0x1, 24, 4, 0, {{{}, {1, 2, 23}, {0, 7, 8, 9, 30}, {5}}},
                 [](sim::SimHost& h) {
                     h.SetDefaultSelection(24, true);
                     FillBlocks(h, 0, 24);
                     h.Image().SetImageSize(uint64_t{24} * d8::kBlockBytes);
                 }});
    v.push_back({"MbbsBch4TableStyle", 0xF9, d8::kBlocks, 4, 2,
                 {{{2, 3, 4, 15, 16, 45}, {1023}, {1023, 1022, 7, 40}, {}}},
                 [](sim::SimHost& h) {
                     MbbsParts(h, {{1, 6, 9}, {10, 20, 30}, {40, 50, 60}});
                     FillBlocks(h, 1, 6);
                     FillBlocks(h, 10, 20);
                     FillBlocks(h, 40, 50);
                 }});
    // The Monahans relocation table in block 0 and replacements from the
    // pool at the device end (runs at its edges, the last block).
    const Bad4 monahansBad = {{{5, 1023}, {2, 3, 15, 1008, 1009}, {1, 9, 1021, 1022, 1023}, {}}};
    v.push_back({"Monahans", 0x6C, 24, 4, 0, monahansBad, [](sim::SimHost& h) {
                     h.SetDefaultSelection(24, true);
                     FillBlocks(h, 0, 24);
                     h.Image().SetImageSize(uint64_t{24} * d8::kBlockBytes);
                     h.SetNumber("MON: Number of Reserved blocks", 16);
                     h.SetNumber("Spare area", 1);
                 }, true});
    v.push_back({"MonahansBchForceEmpty", 0xF8, 24, 4, 0, monahansBad, [](sim::SimHost& h) {
                     h.SetDefaultSelection(24, true);
                     FillBlocks(h, 0, 24);
                     h.Image().SetImageSize(uint64_t{24} * d8::kBlockBytes);
                     h.SetNumber("MON: Number of Reserved blocks", 16);
                     h.SetNumber("Spare area", 1);
                     h.SetNumber("MON: Force filling FF to reserved bad block tables", 1);
                 }, true});
    // The Monahans front area (M = 6, pool of 5) and FlashFX Pro 4.1 for
    // the rest: bad blocks in the front, in the file system, in the pool and
    // next to the FlashFX map blocks.
    v.push_back({"MonahansFlashFx41", 0xEC, d8::kBlocks, 4, 0, {{{}, {3, 100}, {50, 1018, 1020}, {2, 1016, 1017}}},
                 [](sim::SimHost& h) {
                     h.SetNumber("MON: Number of Reserved blocks", 5);
                     h.SetNumber("Spare area", 1);
                     h.SetDefaultSelection(0, false);
                     for (uint32_t b : {0u, 1u, 2u, 3u, 7u, 50u, 100u, 995u}) {
                         FillBlocks(h, b, 1);
                         h.BlockRangeSet(1, b, 1);
                     }
                     FillBlocks(h, 990, 2);  // the FlashFX scheme's own selection
                     h.BlockRangeCommit();
                 }, true});
    // 0x10E: fresh devices fall back to their factory marks; the two table
    // blocks on the highest good blocks among the last four, programmed first.
    v.push_back({"Imx27TableStyle", 0x10E, d8::kBlocks, 4, 2,
                 {{{2, 3, 4, 1023}, {1022, 1021}, {62, 63, 30, 1020}, {}}},
                 [](sim::SimHost& h) {
                     const uint32_t parts[3][3] = {{1, 20, 15}, {21, 60, 30}, {61, 1019, 10}};
                     for (int n = 1; n <= 16; ++n) {
                         const std::string base = "QMP Partition " + std::to_string(n);
                         const bool used = n <= 3;
                         h.SetNumber(base + " Start", used ? parts[n - 1][0] : 0xFFFFFFFFu);
                         h.SetNumber(base + " End", used ? parts[n - 1][1] : 0xFFFFFFFFu);
                         h.SetNumber(base + " Length", used ? parts[n - 1][2] : 0);
                     }
                     FillBlocks(h, 1, 15);
                     FillBlocks(h, 21, 30);
                     FillBlocks(h, 61, 10);
                 }});
    // 0xB8: the page check of bytes 512, 517 and 2048 finds the factory
    // marks, the table pair goes into the last two blocks; a power cycle and
    // a second program rebuild the same devices.
    {
        X8Case c{"UbootPageCheckAndTablePair", 0xB8, d8::kBlocks, 4, 2,
                 {{{2, 3, 15}, {20, 1019}, {45}, {}}},
                 [](sim::SimHost& h) {
                     const uint32_t parts[2][3] = {{1, 20, 15}, {21, 60, 30}};
                     for (int n = 1; n <= 16; ++n) {
                         const std::string base = "QMP Partition " + std::to_string(n);
                         const bool used = n <= 2;
                         h.SetNumber(base + " Start", used ? parts[n - 1][0] : 0xFFFFFFFFu);
                         h.SetNumber(base + " End", used ? parts[n - 1][1] : 0xFFFFFFFFu);
                         h.SetNumber(base + " Length", used ? parts[n - 1][2] : 0);
                     }
                     FillBlocks(h, 1, 15);
                     FillBlocks(h, 21, 30);
                 },
                 true};
        c.badPagesZero = true;
        v.push_back(c);
    }
    // 0xE3: the VQX table copies on each socket's two highest good blocks
    // (bad blocks at the top, in a run, in the data); the job selects the
    // first 24 blocks, the scheme adds the two table blocks. The factory
    // mark is spare byte 48, so the image keeps it erased on pages 0 and 1.
    {
        X8Case c{"VqxTableCopies", 0xE3, d8::kBlocks, 4, 0,
                 {{{10, 1023}, {}, {3, 1019, 1020, 1021, 1022, 1023}, {1022, 5, 1000}}},
                 [](sim::SimHost& h) {
                     h.SetDefaultSelection(24, true);
                     for (uint32_t b : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u,
                                        17u, 18u, 19u, 20u, 21u, 22u, 23u, d8::kBlocks - 2, d8::kBlocks - 1})
                         for (uint32_t p = 0; p < d8::kPagesPerBlock; ++p) {
                             Bytes page = PatternPage(b, p);
                             if (p <= 1) page[d8::kMainBytes + 48] = 0xFF;
                             h.Image().SetPage(b, p, page);
                         }
                 },
                 true};
        c.badPagesZero = true;
        // The read takes DUT0 (bad blocks 10 and 1023): the data by its
        // skip, nothing for the blocks without a device block (1002 to
        // 1021), the copies from its blocks 1022 and 1021.
        c.readFrom = {0, 8, 1000, 1016, 1020};
        c.checkRead = [](const sim::SparseImage& im) {
            for (uint32_t b : {0u, 9u, 10u, 11u})
                for (uint32_t p : {0u, 1u, 63u}) {
                    Bytes want = PatternPage(b, p);
                    if (p <= 1) want[d8::kMainBytes + 48] = 0xFF;
                    EXPECT_EQ(im.Page(b * d8::kPagesPerBlock + p), want) << "block " << b << " page " << p;
                }
            for (uint32_t b = 1002; b < 1022; ++b)
                EXPECT_EQ(im.Page(b * d8::kPagesPerBlock), Bytes(d8::kPageBytes, 0xFF)) << "block " << b;
            const Bytes primary = im.Page(1023 * d8::kPagesPerBlock), mirror = im.Page(1022 * d8::kPagesPerBlock);
            EXPECT_EQ(std::string(primary.begin(), primary.begin() + 3), "BBT");
            EXPECT_EQ(primary[8], 0);
            EXPECT_EQ(mirror[8], 1);
            EXPECT_EQ(primary[16], 2);
            EXPECT_EQ(im.Page(1023 * d8::kPagesPerBlock + 1)[2], 0xCF);
            EXPECT_EQ(im.Page(1023 * d8::kPagesPerBlock + 5), PatternPage(1023, 5));
        };
        v.push_back(c);
    }
    // 0x86: the i.MX31 boot skip programs its whole data area, so it runs on
    // the small device. The boot copy is the first eight pages of image block
    // N - 4 (signature, records naming data, top and unprogrammed-but-mapped
    // blocks); each socket's copy goes to its four highest good blocks. Bad
    // blocks in the data, in the unprogrammed middle, at N - 1, a run over
    // the boot blocks.
    {
        constexpr uint32_t n = d8::kSmallBlocks, maxBad = 20;
        X8Case c{"Mx31BootSkip", 0x86, n, 4, 0,
                 {{{5, n - 1}, {2, 3, 30, n - 15, n - 3}, {n - 5, n - 4, n - 3, n - 2, n - 1}, {}}},
                 [](sim::SimHost& h) {
                     FillBlocks(h, 0, n);
                     const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
                     const uint32_t logical[16] = {1, 7, n - maxBad - 5, n - maxBad - 2, n - 1, 20, 0, 0x1234567,
                                                   3, 9, 11, 13, n - 4, 17, 0x7777, 19};
                     const bool used[16] = {true, true, true, true, true, true, false, false,
                                            true, true, true, true, true, true, false, true};
                     Bytes copy;
                     for (uint32_t p = 0; p < 8; ++p) {
                         const Bytes pg = PatternPage(n - 4, p);
                         copy.insert(copy.end(), pg.begin(), pg.end());
                     }
                     std::copy(sig, sig + 4, copy.begin());
                     for (uint32_t i = 0; i < 16; ++i) {
                         const uint32_t at = (i < 9 ? 96u : 112u) + 48 * i;
                         hw::store_le32(&copy[at + 4], used[i] ? i : 255u);
                         hw::store_le32(&copy[at + 8], logical[i]);
                     }
                     for (uint32_t p = 0; p < 8; ++p)
                         h.Image().SetPage(n - 4, p, Bytes(copy.begin() + p * d8::kPageBytes,
                                                           copy.begin() + (p + 1) * d8::kPageBytes));
                 },
                 true};
        c.device = &d8::Small;
        // DUT0 read back: the data area by its skip, nothing for the blocks
        // without a device block, the boot copy personalised.
        c.readFrom = {0, 4, n - 8, n - 4};
        c.checkRead = [](const sim::SparseImage& im) {
            for (uint32_t b : {0u, 4u, 5u, 6u})
                for (uint32_t p : {0u, 1u, 63u})
                    EXPECT_EQ(im.Page(b * d8::kPagesPerBlock + p), PatternPage(b, p)) << "block " << b << " page " << p;
            const Bytes ksq = im.Page((n - 4) * d8::kPagesPerBlock);
            EXPECT_EQ(hw::load_le32(ksq.data()), 0x400DB1B1u);
            EXPECT_EQ(hw::load_le32(&ksq[52]), n - maxBad - 4 + 1);  // past DUT0's bad block 5
            EXPECT_EQ(hw::load_le32(&ksq[68]), 2u);
            EXPECT_EQ(hw::load_le32(&ksq[96 + 8]), 1u);
            EXPECT_EQ(hw::load_le32(&ksq[96 + 48 + 8]), 8u);
            EXPECT_EQ(im.Page((n - 4) * d8::kPagesPerBlock + 8), PatternPage(n - 4, 8));
        };
        v.push_back(c);
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeE2EX8, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<X8Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace stdnandtest
