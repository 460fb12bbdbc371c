// The bad-block schemes end to end: one table of cases, each run twice on
// the same inputs (geometry, per-socket factory bad blocks, settings and
// image): (a) through the scheme rig, (b) through the real NAND algorithm
// on the simulated programmer (power-up with the scheme's detection style
// where it has one, erase, program and verify window by window,
// power-down). Every socket's device must hold the same pages, main and
// spare, and the host must get the same per-socket fail reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "BBMgr_BBM_XQIM.h"
#include "BBMgr_NfcFamily.h"
#include "Crc.h"
#include "Hamming.h"
#include "LM_Phapi.h"
#include "MtkFileTrans.h"
#include "MtkQpnFdm5File.h"
#include "MtkQpnFile.h"
#include "MtkV310File.h"
#include "platform/Endian.h"
#include "SameDevices.h"
#include "Imx28Fixture.h"
#include "SchemeRig.h"
#include "TellwickeEcc.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kPages = 64;
constexpr uint32_t kUnits = 1088;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// A Hobrant table page as an earlier job left it in block 0 (page 63 of the
// build's 2048-byte pages): the little-endian entries (bad block x 65536 +
// replacement, ranked down from the last block) at main offset 1024, the
// rest erased, and the spare group at spare offset 32 (00, the CRC byte x3,
// the parity word x3, both over the table sector read as little-endian words).
std::vector<uint8_t> HobrantTablePage(const std::set<uint32_t>& bad) {
    std::vector<uint8_t> page(kUnits * 2, 0xFF);
    uint32_t at = 1024, rank = 0;
    for (uint32_t b : bad) {
        hw::store_le32(&page[at], b << 16 | (kDevBlocks - ++rank));
        at += 4;
    }
    uint8_t r[512];
    for (uint32_t i = 0; i < 512; ++i) r[i] = page[1024 + (i ^ 3u)];
    const uint8_t crcByte = static_cast<uint8_t>(crc::Crc(crc::params::kCrc16Mcrf4xx).Compute(r, 512));
    const hamming::Sums sums = hamming::Sum(&page[1024], 512);
    uint8_t w[4];
    hamming::Place(hamming::kWordParity32, &sums, w);
    uint8_t* g = &page[2048 + 32];
    g[0] = 0;
    for (int i = 0; i < 3; ++i) {
        g[1 + i] = crcByte;
        std::memcpy(g + 4 + 4 * i, w, 4);
    }
    return page;
}

using Bad4 = std::array<std::set<uint32_t>, 4>;
using Rows = std::map<uint32_t, std::vector<uint16_t>>;  // row (block * 64 + page) -> words

struct E2ECase {
    const char* name;
    uint32_t scheme;
    uint32_t imgBlocks;     // the algorithm's image size in blocks
    uint32_t window;        // blocks per window
    uint32_t detection;     // "bad block detection" (0: not set)
    Bad4 bad;
    // Settings, image and selection, on the host, before both runs.
    std::function<void(sim::SimHost&)> setup;
    // Pages left on the devices by an earlier run: (dut, block, page, bytes).
    std::vector<std::tuple<int, uint32_t, uint32_t, std::vector<uint8_t>>> planted;
    // Spare words from word 0 on that the factory mark clears (a scheme
    // with its own mark descriptor reads more than the first).
    uint32_t markWords = 1;
    const char* skip = nullptr;  // a known disagreement
    // Pages 0 and 1 of the factory-bad blocks read all zeros on the
    // simulated devices, as the rig reads a factory-bad block (a scheme's
    // page check looks at more than the mark word).
    bool badPagesZero = false;
    // The host's operation while programming (0: as the table gives it, 10
    // for program and verify alike); verify runs under 10.
    uint32_t programOp = 0;
    // Factory-bad blocks (of bad) whose marks the device loses on an erase:
    // they erase and program like good blocks.
    Bad4 erasable{};
    // More checks of the algorithm's devices (rows per DUT, the bad blocks).
    std::function<void(const std::array<Rows, 4>&, const Bad4&)> check{};
    // After the program the algorithm powers up again: its table-style scan
    // must give every socket's bad blocks back from the scheme's tables.
    bool rescan = false;
    // Read bit flips the algorithm's devices show on every read: (dut, block,
    // page, unit, mask).
    std::vector<std::tuple<int, uint32_t, uint32_t, uint32_t, uint16_t>> flips{};
    // The algorithm's blank check runs after its erase and must pass.
    bool blankCheck = false;
};

std::ostream& operator<<(std::ostream& o, const E2ECase& c) { return o << c.name; }

// A page that tells blocks, pages and bytes apart; the mark word of the
// mark pages stays erased.
std::vector<uint8_t> PatternPage(uint32_t b, uint32_t p) {
    std::vector<uint8_t> v(kUnits * 2);
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(b * 7 + p * 13 + i);
    v[0] = static_cast<uint8_t>(b >> 8);
    v[1] = static_cast<uint8_t>(b);
    v[2] = static_cast<uint8_t>(p);
    if (p <= 1) v[2048] = v[2049] = 0xFF;
    return v;
}
void FillBlocks(sim::SimHost& host, const std::set<uint32_t>& blocks) {
    for (uint32_t b : blocks)
        for (uint32_t p = 0; p < kPages; ++p) host.Image().SetPage(b, p, PatternPage(b, p));
}
std::set<uint32_t> Range(uint32_t first, uint32_t count) {
    std::set<uint32_t> s;
    for (uint32_t b = first; b < first + count; ++b) s.insert(b);
    return s;
}

void QmpParts(sim::SimHost& host, const std::vector<std::array<uint32_t, 3>>& parts) {
    for (size_t n = 1; n <= 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n);
        const bool used = n <= parts.size();
        host.SetNumber(base + " Start", used ? parts[n - 1][0] : kNone);
        host.SetNumber(base + " End", used ? parts[n - 1][1] : kNone);
        host.SetNumber(base + " Length", used ? parts[n - 1][2] : 0);
    }
}
// "SMP Partition n Start/End/Length" in pages, from partitions in blocks.
void SmpParts(sim::SimHost& host, const std::vector<std::array<uint32_t, 3>>& parts) {
    host.SetNumber("SMP Partition Number", static_cast<uint32_t>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "SMP Partition " + std::to_string(i + 1);
        host.SetNumber(base + " Start", parts[i][0] * kPages);
        host.SetNumber(base + " End", parts[i][1] * kPages + kPages - 1);
        host.SetNumber(base + " Length", parts[i][2] * kPages);
    }
}
void MbbsParts(sim::SimHost& host, const std::vector<std::array<uint32_t, 3>>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i);
        host.SetNumber(base + " Start", parts[i][0]);
        host.SetNumber(base + " Length", parts[i][1]);
        host.SetNumber(base + " Size", parts[i][2]);
    }
}
void Gbbm2Settings(sim::SimHost& host, bool hostSpareDef) {
    host.SetNumber("Unlocked area: Start block", 1024);
    host.SetNumber("RBA area: Start block", 3896);
    host.SetNumber("RBA area: Number of blocks", 200);
    host.SetNumber("UBA area: Start block", 8);
    host.SetNumber("OS: Start block", 0);
    host.SetNumber("OS: Number of blocks", 0);
    host.SetSpareArea(8, hostSpareDef ? 0x10 : 0);
}

struct Outcome {
    std::array<Rows, 4> rows;
    std::vector<sim::FailReport> fails;
};

std::vector<uint16_t> Words(const uint8_t* bytes) {
    std::vector<uint16_t> w(kUnits);
    for (uint32_t k = 0; k < kUnits; ++k) w[k] = static_cast<uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
    return w;
}

class SchemeE2E : public StdNandTest, public ::testing::WithParamInterface<E2ECase> {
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
        nand.badBlocksMax = 80;
        host.SetDeviceBlocks(kDevBlocks);
        host.SetWindowDataSrc(ImagePageInfo::kDataSrcOwn);
        theLM_Phapi.LMRegisterAPI(&host);
    }

    // (a) The rig.
    Outcome RunRig(const E2ECase& c) {
        Outcome out;
        rig::Geometry g = rig::BuildGeometry();
        g.imgBlocks = c.imgBlocks;
        rig::SchemeRig r(host, g);
        c.setup(host);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        for (const auto& [d, b, p, bytes] : c.planted) r.PlantPage(d, b, p, bytes);
        r.SetWindowBlocks(c.window);
        r.SetBadBlockDetection(c.detection);
        r.Init(c.scheme);
        r.PowerUp();
        r.Erase();
        if (c.programOp != 0) host.SetCurrentOperation(c.programOp);
        r.Program();
        if (c.programOp != 0) host.SetCurrentOperation(10);
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        progBlocks = r.Scheme()->NumBlocksProgGet();
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        for (int d = 0; d < 4; ++d)
            for (uint32_t b : r.Nand(d).ProgrammedBlocks())
                for (uint32_t p = 0; p < kPages; ++p)
                    if (r.Nand(d).Programs(b, p) != 0) out.rows[d][b * kPages + p] = Words(r.Nand(d).Page(b, p));
        out.fails = host.FailReports();
        return out;
    }

    // (b) The algorithm on the simulated programmer.
    Outcome RunAlgorithm(const E2ECase& c) {
        Outcome out;
        host.StartJob();
        c.setup(host);  // the same settings, image and selection
        if (c.detection != 0) host.SetNumber("bad block detection", c.detection);
        nand.imageBlocks = c.imgBlocks;
        for (int d = 0; d < 4; ++d) {
            Marks(d, c.bad[d], 0x0000);
            for (uint32_t b : c.bad[d])
                for (uint32_t p : {0u, 1u}) {
                    std::vector<uint16_t> u(kUnits, 0xFFFF);
                    for (uint32_t k = 0; k < c.markWords; ++k) u[1024 + k] = 0x0000;
                    if (c.badPagesZero) u.assign(kUnits, 0x0000);
                    Package(d)->PokePage(0, b, p, u);
                }
            for (const auto& [pd, b, p, bytes] : c.planted)
                if (pd == d) Package(d)->PokePage(0, b, p, Words(bytes.data()));
            for (uint32_t b : c.erasable[d]) Package(d)->Faults().factoryBad.erase(b);
            for (const auto& [fd, b, p, unit, mask] : c.flips)
                if (fd == d) Package(d)->Faults().persistentFlips[uint64_t{b} << 32 | p].push_back({unit, mask});
        }
        MakeInit();
        alg->PowerUp();
        FlashAlg* f = alg;
        EXPECT_EQ(f->Erase(), 0);
        if (c.blankCheck) {
            EXPECT_EQ(f->BlankCheck(), 0) << "blank check after the erase";
        }
        host.SetCurrentOperation(10);
        for (uint32_t first = 0; first < progBlocks; first += c.window) {
            const uint32_t count = std::min(c.window, progBlocks - first);
            bool any = false;
            for (uint32_t b = first; b < first + count; ++b) any = any || host.SocketStateGet(1, b);
            if (!any) continue;
            ImagePageInfo info = host.MakeWindow(first, count);
            if (c.programOp != 0) host.SetCurrentOperation(c.programOp);
            EXPECT_EQ(alg->Program(info), 0) << "program window " << first;
            host.SetCurrentOperation(10);
            EXPECT_EQ(alg->Verify(info), 0) << "verify window " << first;
            host.ReleaseWindow(info);
        }
        alg->PowerDown();
        if (c.rescan) {
            const size_t reports = host.FailReports().size();
            Destroy();
            MakeInit();
            alg->PowerUp();
            EXPECT_EQ(host.FailReports().size(), reports) << "no socket fails with a table on every device";
            BadBlockMgr* s = alg->Scheme();
            // A table request of the NFC family fails every socket it takes
            // for a fresh device: ask it only what its scan found.
            if (const auto* family = dynamic_cast<const BBMgr_NfcFamily*>(s)) {
                EXPECT_GE(family->TableFoundIndex(), 0) << "the bad blocks come from the tables";
            } else if (const auto* xqim = dynamic_cast<const BBMgr_BBM_XQIM*>(s)) {
                // New devices clear what its scan found; the copy it took stays.
                EXPECT_GE(xqim->FoundIndex(), 0) << "the bad blocks come from the tables";
            } else {
                std::vector<uint8_t> table(kDevBlocks, 0);
                EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 1) << "the bad blocks come from the tables";
            }
            for (int d = 0; d < 4; ++d) {
                std::set<uint32_t> listed;
                for (uint32_t i = 0; i < s->m_bb_listed[d]; ++i) listed.insert(s->m_bb_list_p[d][i].blk_num);
                EXPECT_EQ(listed, c.bad[d]) << "DUT" << d;
            }
            alg->PowerDown();
        }
        if (getenv("E2E_LOG") != nullptr)
            for (const std::string& l : host.EventLog()) std::printf("log: %s\n", l.c_str());
        EXPECT_FALSE(host.LastError().has_value());
        for (int d = 0; d < 4; ++d)
            for (uint32_t row : Package(d)->ProgrammedRows(0))
                out.rows[d][row] = Package(d)->PeekPage(0, row / kPages, row % kPages);
        out.fails = host.FailReports();
        Destroy();
        return out;
    }

    uint32_t progBlocks = 0;
};

TEST_P(SchemeE2E, RigAndAlgorithmWriteTheSameDevices) {
    const E2ECase& c = GetParam();
    if (c.skip != nullptr) GTEST_SKIP() << c.skip;
    const Outcome want = RunRig(c);
    const Outcome got = RunAlgorithm(c);
    e2e::ExpectSameRows(want.rows, got.rows, kPages, "word");
    if (c.check) c.check(got.rows, c.bad);
    for (const sim::FailReport& r : got.fails)
        std::printf("algorithm fail report: op %d mask 0x%X value 0x%X flag %u\n", static_cast<int>(r.op), r.dutMask,
                    static_cast<unsigned>(r.value), static_cast<unsigned>(r.flag));
    e2e::ExpectSameFails(want.fails, got.fails);
}

std::vector<E2ECase> Cases() {
    std::vector<E2ECase> v;
    // File System style: reserve 4016..4095, the table in block 0 page 0.
    for (bool spareNull : {true, false})
        v.push_back({spareNull ? "FileSystemStyleSpareNull" : "FileSystemStyleSpareGiven", 0x0B, 24, 4, 0,
                     {{{}, {5, 4016, 4017}, {1, 2, 23, 4095}, {7, 4018, 4020, 4021, 4022}}},
                     [spareNull](sim::SimHost& h) {
                         if (!spareNull) h.SetSpareArea(8, 0x55);
                         h.SetDefaultSelection(24, true);
                         FillBlocks(h, Range(0, 24));
                         h.Image().SetImageSize(uint64_t{24} * kPages * kUnits * 2);
                     },
                     {}});
    // FlashFX Pro 3.0: reserve 4000..4095 with the two map blocks.
    for (bool spareNull : {true, false})
        v.push_back({spareNull ? "FlashFx3SpareNull" : "FlashFx3SpareGiven", 0x4C, kDevBlocks, 4, 0,
                     {{{}, {3, 4095}, {1, 2, 11, 4000, 4093, 4094}, {5, 4001, 4050, 4092}}},
                     [spareNull](sim::SimHost& h) {
                         if (!spareNull) h.SetSpareArea(8, 0x55);
                         h.SetDefaultSelection(12, true);
                         FillBlocks(h, Range(0, 12));
                     },
                     {},
                     3});
    // FlashFX Pro 4.1: the FlashFX Pro 3.0 layout with the status byte and
    // the code copies on the map pages.
    v.push_back({"FlashFx41", 0xD2, kDevBlocks, 4, 0,
                 {{{}, {3, 4095}, {1, 2, 11, 4000, 4093, 4094}, {5, 4001, 4050, 4092}}},
                 [](sim::SimHost& h) {
                     h.SetNumber("ECC1 store from", 40);
                     h.SetDefaultSelection(12, true);
                     FillBlocks(h, Range(0, 12));
                 },
                 {},
                 3});
    // The Qualcomm v2.1 and FlashFX Pro 4.1 composite: the last partition
    // from block 1024, the FlashFX map blocks at 4024 and 4025.
    v.push_back({"QualcommFlashFx41", 0x117, kDevBlocks, 4, 0,
                 {{{}, {3, 1500, 4095}, {1023, 1025, 1501, 4093, 4094}, {1, 7, 2000, 4090, 4095}}},
                 [](sim::SimHost& h) {
                     h.SetNumber("QMP Max Partitions", 2);
                     h.SetNumber("QMP Data Offset", 0);
                     const uint32_t parts[2][3] = {{0, 1023, 20}, {1024, 4095, 3000}};
                     for (int n = 0; n < 2; ++n) {
                         const std::string base = "QMP Partition " + std::to_string(n);
                         h.SetNumber(base + " Start", parts[n][0]);
                         h.SetNumber(base + " End", parts[n][1]);
                         h.SetNumber(base + " Length", parts[n][2]);
                     }
                     h.SetDefaultSelection(0, false);
                     for (uint32_t b : {0u, 1u, 2u, 1024u, 1025u, 1500u, 1501u, 4023u}) h.BlockRangeSet(1, b, 1);
                     h.BlockRangeCommit();
                     FillBlocks(h, Range(0, 3));
                     FillBlocks(h, Range(1024, 2));
                     FillBlocks(h, Range(1500, 2));
                     FillBlocks(h, Range(4023, 1));
                 },
                 {}});
    // GBBM2: a few image blocks selected; the scheme adds its control blocks.
    for (bool hostSpareDef : {false, true})
        v.push_back({hostSpareDef ? "Gbbm2HostSpareDef" : "Gbbm2Exchanged", 0x21, kDevBlocks, 4, 0,
                     {{{5, 100, 2000, 3896}, {9, 1024, 3900, 4095}, {}, {3, 8, 1023, 3895, 3897, 4094}}},
                     [hostSpareDef](sim::SimHost& h) {
                         Gbbm2Settings(h, hostSpareDef);
                         const std::set<uint32_t> chosen = {0, 1, 92, 1015, 1016, 1992, 3887};
                         h.SetDefaultSelection(0, false);
                         for (uint32_t b : chosen) h.BlockRangeSet(1, b, 1);
                         h.BlockRangeCommit();
                         FillBlocks(h, chosen);
                         FillBlocks(h, {3888 + 2});  // the locked pool control block's image pages
                     },
                     {}});
    // GBBM2.2 for TRV and GBBM2 XSR: six and three control blocks, the
    // partition page; a few image blocks selected.
    for (uint32_t id : {0x4Du, 0x106u})
        for (bool hostSpareDef : {false, true})
            v.push_back({id == 0x4D ? (hostSpareDef ? "Gbbm22TrvHostSpareDef" : "Gbbm22TrvExchanged")
                                    : (hostSpareDef ? "Gbbm2XsrHostSpareDef" : "Gbbm2XsrExchanged"),
                         id, kDevBlocks, 4, 0,
                         {{{5, 100, 2000, 3896}, {9, 1024, 3900, 4095}, {}, {3, 8, 1023, 3895, 3897, 4094}}},
                         [hostSpareDef](sim::SimHost& h) {
                             Gbbm2Settings(h, hostSpareDef);
                             rig::WriteIdPartitions(h, {{0x10, 0, 0, 1024}, {0x11, 1, 1024, 2872}, {0x12, 2, 3896, 200}});
                             h.SetNumber("Partition Table Format start size", 0);
                             const std::set<uint32_t> chosen = {0, 1, 92, 1015, 1016, 1992, 3887};
                             h.SetDefaultSelection(0, false);
                             for (uint32_t b : chosen) h.BlockRangeSet(1, b, 1);
                             h.BlockRangeCommit();
                             FillBlocks(h, chosen);
                         },
                         {}});
    // GBBM v2.2 for the QLN image format: its page buffers in the host's
    // image workspace beside the algorithm's own use of it.
    for (bool hostSpareDef : {false, true})
        v.push_back({hostSpareDef ? "Gbbm22QlnHostSpareDef" : "Gbbm22QlnExchanged", 0x5F, kDevBlocks, 4, 0,
                     {{{5, 100, 2000, 3896}, {9, 1024, 3900, 4095}, {}, {3, 8, 1023, 3895, 3897, 4094}}},
                     [hostSpareDef](sim::SimHost& h) {
                         Gbbm2Settings(h, hostSpareDef);
                         h.SetNumber("NumOfPartEntry", 2);
                         rig::WriteIdPartitions(h, {{0x10, 0, 0, 1024}, {0x11, 1, 1024, 2872}});
                         h.SetNumber("ETRVID", 258);
                         h.SetNumber("ETRVSize", 1);
                         std::vector<uint8_t> inf(252);
                         for (size_t i = 0; i < inf.size(); ++i) inf[i] = static_cast<uint8_t>(3 * i + 1);
                         h.SetBytes("ETRVInf1", inf);
                         const std::set<uint32_t> chosen = {0, 1, 92, 1015, 1016, 1992, 3887};
                         h.SetDefaultSelection(0, false);
                         for (uint32_t b : chosen) h.BlockRangeSet(1, b, 1);
                         h.BlockRangeCommit();
                         FillBlocks(h, chosen);
                     },
                     {}});
    // FlashFX Pro 3.3 with BCM5892: the reserve 3998..4095 with the two
    // header blocks; a few image blocks and the header's block 4094.
    v.push_back({"FlashFx33Bcm5892", 0xD0, kDevBlocks, 4, 0,
                 {{{}, {7, 4095}, {3, 4093, 4094, 4095}, {1, 2000, 4050}}},
                 [](sim::SimHost& h) {
                     // The header page's status byte lies in the spare word that the
                     // algorithm reads as a bad-block mark: no mark check in the data.
                     h.SetNumber("Check BB Marker In DataFile", 0);
                     h.SetNumber("Serial Number", 0x5892);
                     const std::set<uint32_t> chosen = {0, 1, 2, 3, 7, 2000, 3999};
                     h.SetDefaultSelection(0, false);
                     for (uint32_t b : chosen) h.BlockRangeSet(1, b, 1);
                     h.BlockRangeCommit();
                     FillBlocks(h, chosen);
                     FillBlocks(h, {4094});
                 },
                 {}});
    // 16-partition style: a partition at the device end; socket 2 runs short.
    v.push_back({"QualcommMultiplePartitions", 0x1A, kDevBlocks, 4, 0,
                 {{{2}, {4095}, {4093, 4091}, {}}},
                 [](sim::SimHost& h) {
                     QmpParts(h, {{1, 4, 3}, {4090, 4095, 5}});
                     FillBlocks(h, Range(1, 3));
                     FillBlocks(h, Range(4090, 5));
                 },
                 {}});
    // ADI HiFFS: boot area (one bad boot block), user blocks with
    // replacements from the top, a bad map-table block, the map copies.
    for (bool spareNull : {true, false})
        v.push_back({spareNull ? "AdiHiffsSpareNull" : "AdiHiffsSpareGiven", 0xA3, kDevBlocks, 4, 0,
                     {{{3, 9}, {4014, 4095}, {2, 10, 4093, 4094, 4095}, {}}},
                     [spareNull](sim::SimHost& h) {
                         if (!spareNull) h.SetSpareArea(8, 0x10);
                         h.SetNumber("HiFFS Version", 2);
                         h.SetNumber("BootCode SizeBlock", 6);
                         h.SetDefaultSelection(12, true);
                         FillBlocks(h, Range(0, 12));
                     },
                     {}});
    // NFC multi-partition: factory marks read at spare words 0 and 5 (its
    // own descriptor), bad blocks filled with zeros.
    {
        E2ECase c{"NfcMultiplePartitionsZeroFill", 0x81, kDevBlocks, 4, 0,
                  {{{2, 40}, {4095}, {11, 12}, {}}},
                  [](sim::SimHost& h) {
                      QmpParts(h, {{1, 6, 4}, {10, 20, 9}, {4090, 4095, 5}});
                      FillBlocks(h, Range(1, 4));
                      FillBlocks(h, Range(10, 9));
                      FillBlocks(h, Range(4090, 5));
                  },
                  {}};
        c.markWords = 6;
        v.push_back(c);
    }
    // DaVinci: the two boot partitions in place (bad block 3 not written on
    // its socket), the third skipping; the default scan (detection 0).
    v.push_back({"DaVinciBootPartitionsInPlace", 0x11C, kDevBlocks, 4, 0,
                 {{{3}, {12}, {55}, {4095}}},
                 [](sim::SimHost& h) {
                     QmpParts(h, {{0, 9, 8}, {10, 49, 30}, {50, 99, 40}});
                     FillBlocks(h, Range(0, 8));
                     FillBlocks(h, Range(10, 30));
                     FillBlocks(h, Range(50, 40));
                 },
                 {}});
    // v2.1 with a data offset of one block: partition data one device
    // block below their image blocks.
    v.push_back({"QualcommV21OneBlockOffset", 0x73, kDevBlocks, 4, 0,
                 {{{3}, {9, 10}, {}, {20, 4095}}},
                 [](sim::SimHost& h) {
                     h.SetNumber("QMP Max Partitions", 2);
                     h.SetNumber("QMP Data Offset", kPages * kUnits);
                     const uint32_t parts[2][3] = {{1, 8, 5}, {9, 20, 8}};
                     for (int n = 0; n < 2; ++n) {
                         const std::string base = "QMP Partition " + std::to_string(n);
                         h.SetNumber(base + " Start", parts[n][0]);
                         h.SetNumber(base + " End", parts[n][1]);
                         h.SetNumber(base + " Length", parts[n][2]);
                     }
                     FillBlocks(h, Range(2, 5));
                     FillBlocks(h, Range(10, 8));
                 },
                 {}});
    // UBI partitions from the image's header block: a raw partition and a
    // UBI volume whose added blocks and erased data block (image block 6)
    // get the generated erase-counter header page.
    v.push_back({"TessiroUbiHeaderPages", 0xFA, 40, 4, 0,
                 {{{}, {8}, {20, 4095}, {5, 9, 25}}},
                 [](sim::SimHost& h) {
                     std::vector<uint8_t> head(768, 0xFF);
                     head[4] = 2;
                     head[5] = head[6] = head[7] = 0;
                     const uint32_t rec[2][4] = {{0, 3, 1, 5}, {3, 10, 6, 20}};
                     std::vector<uint8_t> r(240, 0);
                     for (int i = 0; i < 2; ++i)
                         for (int f = 0; f < 4; ++f) hw::store_le32(&r[16 * i + 4 * f], rec[i][f]);
                     for (size_t i = 0; i < r.size(); i += 2) std::swap(r[i], r[i + 1]);  // the 16-bit bus
                     std::copy(r.begin(), r.end(), head.begin() + 512);
                     for (int i = 0; i < 15; ++i) head[752 + i] = i == 1 ? 1 : 0;
                     h.Image().SetBytes(0, head);
                     FillBlocks(h, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13});
                     h.Image().SetImageSize(uint64_t{40} * kPages * kUnits * 2);
                 },
                 {}});
    // Skip with partitions given in pages: two partitions, spare blocks and
    // the blocks outside the spans out of the range.
    v.push_back({"SkipPartitionsInPages", 0x42, kDevBlocks, 4, 0,
                 {{{3}, {21, 22}, {}, {5, 6, 7, 41}}},
                 [](sim::SimHost& h) {
                     SmpParts(h, {{1, 10, 6}, {20, 40, 12}});
                     FillBlocks(h, Range(1, 6));
                     FillBlocks(h, Range(20, 12));
                 },
                 {}});
    // The OMAP boot partition: copies of image block 0 on the first three
    // good blocks of blocks 0 .. 3.
    v.push_back({"SkipPartitionsOmapBootCopies", 0x78, kDevBlocks, 4, 0,
                 {{{}, {2}, {5}, {1, 12}}},
                 [](sim::SimHost& h) {
                     SmpParts(h, {{0, 3, 1}, {4, 20, 10}});
                     FillBlocks(h, {0});
                     FillBlocks(h, Range(4, 10));
                 },
                 {}});
    // Reserved-area tables: replacements from the RBA's top, the table
    // copies in the window (1976 bad on one socket) with their spare code.
    v.push_back({"RbaVkt25TablePages", 0x113, kDevBlocks, 4, 0,
                 {{{}, {10, 4095}, {1976, 1983}, {2, 1984, 1990}}},
                 [](sim::SimHost& h) {
                     h.SetDefaultSelection(12, true);
                     FillBlocks(h, Range(0, 12));
                 },
                 {}});
    // Multi-style partitions with the BCH-4 table, table-style detection on
    // fresh devices (falls back to the marks).
    v.push_back({"MbbsBch4TableStyle", 0xF9, kDevBlocks, 4, 2,
                 {{{2, 3, 4, 15, 16, 45}, {4095}, {4095, 4094, 7, 40}, {}}},
                 [](sim::SimHost& h) {
                     MbbsParts(h, {{1, 6, 9}, {10, 20, 30}, {40, 50, 60}});
                     FillBlocks(h, Range(1, 6));
                     FillBlocks(h, Range(10, 20));
                     FillBlocks(h, Range(40, 50));
                 },
                 {}});
    // Fixed blocks (0 .. 3), fixed pairs (4 .. 9) and skip partitions; the
    // blank check after the erase passes over the holes on their sockets
    // (their factory marks are not blank) and checks the device blocks the
    // skip partitions use.
    {
        E2ECase c{"MbbsMpfStylesBlankCheck", 0xF3, kDevBlocks, 4, 0,
                  {{{}, {2, 4095}, {5, 11}, {9, 31}}},
                  [](sim::SimHost& h) {
                      MbbsParts(h, {{0, 4, 4}, {4, 4, 6}, {10, 6, 10}, {30, 4, 8}});
                      FillBlocks(h, Range(0, 8));
                      FillBlocks(h, Range(10, 6));
                      FillBlocks(h, Range(30, 4));
                  },
                  {}};
        c.blankCheck = true;
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            auto has = [&](int d, uint32_t blk) { return rows[d].count(blk * kPages) != 0; };
            EXPECT_FALSE(has(1, 2));  // a hole on DUT1 only
            EXPECT_TRUE(has(0, 2));
            EXPECT_FALSE(has(2, 4));  // the pair 4, 5 on DUT2
            EXPECT_FALSE(has(2, 5));
            EXPECT_TRUE(has(2, 6));
            EXPECT_TRUE(has(2, 16));  // image block 15 one up past bad 11
            EXPECT_TRUE(has(3, 34));  // image block 33 one up past bad 31
        };
        v.push_back(c);
    }
    // 0x99: erased image pages are not programmed under operation 3 and
    // verify (operation 10) compares them with the erased device pages; a
    // page erased only in its first half is programmed.
    {
        E2ECase c{"SkipMpfMlcErasedPages", 0x99, kDevBlocks, 4, 0,
                  {{{}, {2}, {5, 6}, {13, 4095}}},
                  [](sim::SimHost& h) {
                      QmpParts(h, {{1, 10, 6}, {12, 30, 10}});
                      FillBlocks(h, Range(1, 6));
                      FillBlocks(h, Range(12, 10));
                      const std::vector<uint8_t> erased(kUnits * 2, 0xFF);
                      for (auto [b, p] : {std::pair<uint32_t, uint32_t>{1, 3}, {4, 0}, {13, 63}})
                          h.Image().SetPage(b, p, erased);
                      std::vector<uint8_t> tail = erased;
                      tail[kUnits * 2 - 1] = 0x5A;
                      h.Image().SetPage(2, 5, tail);
                  },
                  {}};
        c.programOp = 3;
        c.check = [](const std::array<Rows, 4>& rows, const Bad4& bad) {
            // Image block b of the partition starting at `start` on its
            // (b - start)-th good block.
            auto dev = [](const std::set<uint32_t>& bb, uint32_t start, uint32_t b) {
                uint32_t d = start;
                for (uint32_t k = start;; ++d)
                    if (bb.count(d) == 0 && k++ == b) return d;
            };
            for (int d = 0; d < 4; ++d) {
                SCOPED_TRACE("DUT" + std::to_string(d));
                EXPECT_EQ(rows[d].count(dev(bad[d], 1, 1) * kPages + 3), 0u);
                EXPECT_EQ(rows[d].count(dev(bad[d], 1, 4) * kPages + 0), 0u);
                EXPECT_EQ(rows[d].count(dev(bad[d], 12, 13) * kPages + 63), 0u);
                EXPECT_EQ(rows[d].count(dev(bad[d], 1, 1) * kPages + 4), 1u);
                const auto tail = rows[d].find(dev(bad[d], 1, 2) * kPages + 5);
                ASSERT_NE(tail, rows[d].end());
                EXPECT_EQ(tail->second[kUnits - 1], 0xFF5A);
            }
        };
        v.push_back(c);
    }
    // The table and status pages of every socket in pages 0 .. 3 of image
    // block 0, the partitions placed as the generic scheme places them.
    v.push_back({"MpfNpwpTablePages", 0xED, kDevBlocks, 4, 0,
                 {{{}, {5, 300}, {3, 12, 13}, {39, 4095}}},
                 [](sim::SimHost& h) {
                     QmpParts(h, {{0, 9, 6}, {10, 40, 20}});
                     for (int n = 1; n <= 16; ++n) h.SetNumber("QMP Partition " + std::to_string(n) + " Attribute", 0);
                     FillBlocks(h, Range(0, 6));
                     FillBlocks(h, Range(10, 20));
                 },
                 {}});
    // The named partition head: nine contiguous partitions, the head page
    // generated per socket in page 0 of image block 0. Its 0x85 at spare
    // byte 1 lies in the spare word the algorithm reads as a bad-block
    // mark: no mark check in the data.
    v.push_back({"SkipNimbrelHead", 0x10B, kDevBlocks, 4, 0,
                 {{{}, {2}, {5, 6, 40}, {1, 4095}}},
                 [](sim::SimHost& h) {
                     h.SetNumber("Check BB Marker In DataFile", 0);
                     QmpParts(h, {{0, 3, 2}, {4, 9, 4}, {10, 12, 2}, {13, 15, 1}, {16, 19, 2},
                                  {20, 23, 2}, {24, 29, 3}, {30, 35, 3}, {36, 59, 10}});
                     FillBlocks(h, {0, 1, 4, 5, 6, 7, 10, 11, 13, 16, 17, 20, 21, 24, 25, 26, 30, 31, 32});
                     FillBlocks(h, Range(36, 10));
                 },
                 {}});
    // Hobrant: table-style detection on fresh devices (block 0 holds no
    // table yet: the algorithm falls back to the marks); the tables are
    // written into block 0, replacements through chains in the reserve.
    {
        E2ECase c{"HobrantTableStyle", 0xDE, 24, 4, 2,
                 {{{5, 4095}, {3, 10, 4095}, {}, {7, 4091, 4092, 4093}}},
                 [](sim::SimHost& h) {
                     h.SetNumber("Hob: Manufactory ID", 0xEC);
                     h.SetNumber("Hob: Device ID", 0xDA);
                     h.SetNumber("Hob: Number of Reserved blocks", 16);
                     h.SetNumber("Hob: Data Swap Mode", 1);
                     // The table pages' spare groups begin with 00 where the
                     // algorithm looks for a mark: no mark check in the data.
                     h.SetNumber("Check BB Marker In DataFile", 0);
                     h.SetDefaultSelection(24, true);
                     FillBlocks(h, Range(0, 24));
                     h.Image().SetImageSize(uint64_t{24} * kPages * kUnits * 2);
                 },
                 {}};
        c.rescan = true;  // the next power-up reads the tables just written
        v.push_back(c);
    }
    // Hobrant, the next job on the same devices: the tables in block 0 give
    // the bad blocks (block 5 of socket 0 and block 9 of socket 2 are
    // listed there although their factory marks are gone).
    {
        const Bad4 tables = {{{5, 4095}, {3, 10, 4095}, {9}, {7, 4091, 4092, 4093}}};
        E2ECase c{"HobrantTablesReadBack", 0xDE, 24, 4, 2,
                  {{{4095}, {3, 10, 4095}, {}, {7, 4091, 4092, 4093}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Hob: Manufactory ID", 0xEC);
                      h.SetNumber("Hob: Device ID", 0xDA);
                      h.SetNumber("Hob: Number of Reserved blocks", 16);
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      h.SetDefaultSelection(24, true);
                      FillBlocks(h, Range(0, 24));
                      h.Image().SetImageSize(uint64_t{24} * kPages * kUnits * 2);
                  },
                  {}};
        for (int d = 0; d < 4; ++d) c.planted.emplace_back(d, 0u, 63u, HobrantTablePage(tables[d]));
        // Block 5 of socket 0 went through the chain 4095 -> 4094.
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            EXPECT_EQ(rows[0].count(4094 * kPages), 1u);
            EXPECT_EQ(rows[0].count(5 * kPages), 0u);
            EXPECT_EQ(rows[2].count(9 * kPages), 0u);
        };
        v.push_back(c);
    }
    // Mixed style: a skip partition in front, the table partition skipped
    // backwards at the device's end; the rig programs without the block-0
    // swap, the algorithm (operation 10) with it. The next power-up reads
    // the tables back from the table partition's last blocks.
    {
        E2ECase c{"MixedStyleTables", 0x9C, kDevBlocks, 4, 2,
                  {{{}, {3, 4090}, {5, 2053, 4095}, {1, 2, 4084}}},
                  [](sim::SimHost& h) {
                      QmpParts(h, {{0, 9, 6}, {4080, 4095, 8}});
                      h.SetNumber("QMP Partition 1 Attribute", 0xFFFF0001);
                      h.SetNumber("QMP Partition 2 Attribute", 0xFFFF0002);
                      FillBlocks(h, Range(0, 6));
                      FillBlocks(h, Range(4088, 8));
                  },
                  {}};
        c.rescan = true;
        v.push_back(c);
    }
    // YLT training: the image at its own blocks, a bad block replaced from
    // the reserve 4074.., a bad block inside the reserve, a bad last block
    // (the tables one block lower); the two table blocks take their pages
    // from image blocks 4094 and 4095.
    v.push_back({"YltTrainingTables", 0x94, kDevBlocks, 4, 0,
                 {{{3}, {4090}, {5, 4095}, {}}},
                 [](sim::SimHost& h) {
                     h.SetNumber("Bad Block Table Size", 20);
                     h.SetNumber("Bit Mask Table Size", 512);
                     h.SetDefaultSelection(12, true);
                     FillBlocks(h, Range(0, 12));
                     FillBlocks(h, {4094, 4095});
                 },
                 {}});
    // The 6516 writer: the skip, and the marker block on every device's last
    // block (logical 4016); its zero byte at spare word 24, away from the
    // algorithm's own mark word.
    v.push_back({"Mtk6516MarkerBlock", 0xEE, kDevBlocks, 4, 0,
                 {{{3, 4}, {5, 700}, {}, {9}}},
                 [](sim::SimHost& h) {
                     h.SetNumber("BB: mark position", 0x0FFFFFFF);
                     h.SetDefaultSelection(12, true);
                     FillBlocks(h, Range(0, 12));
                     FillBlocks(h, {4016});
                 },
                 {}});
    // The modem layouts on fresh devices: the bitmap scan declines (every
    // copy's codes fail on erased pages) and both fall back to the factory
    // marks; header copies 0..3, boot copies 4..7, the file system from 16.
    // The next power-up reads the bitmaps back.
    for (uint32_t id : {0x98u, 0xF0u}) {
        E2ECase c{id == 0x98 ? "IceraFragmentCode" : "IceraBch4", id, 24, 4, 2,
                  {{{5}, {17, 4095}, {}, {9, 12, 20}}},
                  [](sim::SimHost& h) {
                      h.SetDefaultSelection(24, true);
                      FillBlocks(h, Range(0, 24));
                      h.Image().SetImageSize(uint64_t{24} * kPages * kUnits * 2);
                  },
                  {}};
        c.rescan = true;
        v.push_back(c);
    }
    // MPF MECC generating its table: fresh devices fall back to the factory
    // marks; the table block, programmed first, on each socket's highest
    // good block of the last partition.
    {
        E2ECase c{"MpfMeccGeneratedTable", 0xEA, kDevBlocks, 4, 2,
                  {{{2}, {4095}, {4094, 4092, 12}, {}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("BBT Enabled", 0);
                      QmpParts(h, {{1, 6, 4}, {10, 20, 9}, {4088, 4095, 4}});
                      FillBlocks(h, Range(1, 4));
                      FillBlocks(h, Range(10, 9));
                      FillBlocks(h, Range(4092, 4));
                  },
                  {}};
        c.rescan = true;
        v.push_back(c);
    }
    // The i.MX35 NFC table: the primary and the mirror on the two highest
    // good blocks of the table partition, in the controller's sector order,
    // pair-exchanged on this 16-bit bus; the primary programmed first.
    {
        E2ECase c{"NfcImx35Tables", 0xDC, kDevBlocks, 4, 2,
                  {{{2}, {4095}, {4094, 4093, 2050}, {}}},
                  [](sim::SimHost& h) {
                      QmpParts(h, {{1, 6, 4}, {10, 20, 9}, {4088, 4095, 4}});
                      FillBlocks(h, Range(1, 4));
                      FillBlocks(h, Range(10, 9));
                      FillBlocks(h, Range(4092, 4));
                  },
                  {}};
        c.rescan = true;
        v.push_back(c);
    }
    // BBM XQIM: the two-bit table with its word CRC on each socket's two
    // highest good blocks, the block head in the first three blocks of
    // partitions 2 and 3, the sector chunks on every generated page; the
    // rescan reads the tables back (bad block 5 as block 5 on this 16-bit
    // bus). The chunks lie where the algorithm looks for a mark: no mark
    // check in the data.
    {
        E2ECase c{"XqimTablesAndHead", 0x4B, kDevBlocks, 4, 2,
                  {{{5}, {4095, 4093, 12}, {11, 40}, {}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      QmpParts(h, {{0, 9, 6}, {10, 29, 12}, {30, 59, 8}});
                      h.SetNumber("XQIM: SwVersion", 3);
                      h.SetNumber("XQIM: TotalBlocks", 5);
                      FillBlocks(h, Range(0, 6));
                      FillBlocks(h, Range(10, 12));
                      FillBlocks(h, Range(30, 8));
                  },
                  {}};
        c.rescan = true;
        v.push_back(c);
    }
    // The i.MX28 boot area: the FCB copies and the DBBT copies in place (a
    // bad block there is left unwritten), each socket's DBBT pages, the
    // firmware skipping bad blocks; the rescan reads the DBBTs back.
    {
        E2ECase c{"NfcImx28Dbbt", 0x119, kDevBlocks, 4, 2,
                  {{{5, 300}, {2, 4095}, {}, {9}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("iMX DBBT Create?", 1);
                      h.SetNumber("BBT Enabled", 1);
                      QmpParts(h, {{0, 3, 4}, {4, 7, 4}, {8, 40, 12}, {100, 4095, 8}});
                      FillBlocks(h, Range(0, 20));
                      FillBlocks(h, Range(100, 8));
                      h.Image().SetPage(0, 0, imx28fixture::FcbPage(PatternPage(0, 0)));
                      for (uint32_t b = 4; b < 8; ++b)
                          h.Image().SetPage(b, 0, imx28fixture::HeaderPage(PatternPage(4, 0)));
                  },
                  {}};
        c.rescan = true;
        v.push_back(c);
    }
    // MPF IECC: the device's on-die ECC from block 12 up. Spare words that
    // read back otherwise there (the device's own code) do not fail verify.
    {
        E2ECase c{"MpfIeccOnDieEcc", 0x101, kDevBlocks, 4, 0,
                  {{{2}, {13}, {}, {30}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Internal ECC Starting Block #", 12);
                      QmpParts(h, {{1, 6, 4}, {10, 40, 20}});
                      FillBlocks(h, Range(1, 4));
                      FillBlocks(h, Range(10, 20));
                  },
                  {}};
        for (int d = 0; d < 4; ++d) {
            c.flips.push_back({d, 12, 0, 1024 + 3, 0x0101});
            c.flips.push_back({d, 20, 3, 1024 + 40, 0x8000});
        }
        v.push_back(c);
    }
    // MediaTek V310 as a job for a device programmed before sets it: the
    // scheme's page check only ("bad block detection" 1: no fallback to the
    // factory marks), and no image mark check, since the IM file's
    // sector-layout pages carry data in spare word 0 of pages 0 and 1. Every
    // socket carries a remark block with only bad blocks after it; the page
    // check must find the remark blocks and the bad blocks (BI at byte 512
    // not 0xFFFF), or power-up stops.
    {
        std::vector<uint8_t> remark(kUnits * 2, 0xFF);
        remark[512] = 0x12;
        remark[513] = 0x34;
        E2ECase c{"MtkV310PageCheck", 0xE8, kDevBlocks, 4, 1,
                  {{{4095}, {5, 4094, 4095}, {11, 301}, {2, 4094, 4095}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      mtkv310file::MakeFile().Commit(h.Image());
                  },
                  {{0, 4094, 0, remark}, {1, 4093, 0, remark}, {2, 4095, 0, remark}, {3, 4093, 0, remark}}};
        c.badPagesZero = true;
        v.push_back(c);
    }
    // Fresh devices: the scheme declines its table; with "bad block
    // detection" 2 both fall back to the factory marks.
    {
        E2ECase c{"MtkV310FreshDevicesFallBack", 0xE8, kDevBlocks, 4, 2,
                  {{{}, {5}, {11, 301}, {2, 4094, 4095}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      mtkv310file::MakeFile().Commit(h.Image());
                  },
                  {}};
        v.push_back(c);
    }
    // MediaTek file transfer: code partitions with block maps and the
    // partition table, a file system of two regions; bad blocks among the
    // code blocks, at a region start, inside a region and next to a pattern
    // block. The generated pages carry data in spare word 0, so the job
    // leaves out the image mark check.
    {
        E2ECase c{"MtkFileTrans", 0x63, kDevBlocks, 4, 0,
                  {{{}, {3, 9}, {40, 45}, {297, 20}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      mtkfile::Image im{rig::BuildGeometry(),
                                        {{0, 8, 1, 0}, {8, 6, 1, 1}, {14, 4, 1, 0}, {18, 5, 1, 1}, {40, 512, 0, 10}},
                                        {0, 1, 2, 5, 241, 242, 243, 244, 300, 480},
                                        {}};
                      im.Build();
                      im.Commit(h);
                  },
                  {}};
        // The pattern blocks and the file system's first block on each
        // socket, and nothing in the blocks the layout leaves out.
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            const uint32_t pattern0[4] = {40, 40, 41, 40}, first[4] = {41, 41, 42, 41};
            for (int d = 0; d < 4; ++d) {
                EXPECT_EQ(rows[d].count(pattern0[d] * kPages), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(296 * kPages), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(first[d] * kPages + 63), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(30 * kPages), 0u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(600 * kPages), 0u) << "DUT" << d;
            }
        };
        v.push_back(c);
    }
    // MediaTek FDM 4.5, packed placement: the FOTA super block in partition
    // 1's first block, partition 4 forty blocks after partition 3's first,
    // block maps, "RESB", the 256-byte spare code, two file-system regions.
    {
        E2ECase c{"MtkFdm45Packed", 0x9D, kDevBlocks, 4, 0,
                  {{{}, {1, 7, 10}, {300, 301, 302}, {4, 305, 557}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      const uint32_t parts[6][5] = {{0, 3, 1, 0, 0},  {3, 2, 1, 2, 0},  {5, 4, 1, 1, 0},
                                                    {9, 3, 1, 0, 40}, {12, 5, 1, 1, 0}, {300, 512, 0, 0, 10}};
                      mtkfile::Image im{rig::BuildGeometry(), {}, {0, 1, 2, 5, 241, 242, 243, 244, 300, 480}, {}};
                      for (const auto& p : parts) im.parts.push_back({p[0], p[1], p[2], p[2] == 0 ? p[4] : p[3]});
                      im.Build();
                      im.Commit(h);
                      for (uint32_t n = 1; n <= 16; ++n) {
                          const std::string base = "MTK Partition " + std::to_string(n);
                          const bool used = n <= 6;
                          h.SetNumber(base + " Start", used ? parts[n - 1][0] : 0xFFFFFFFFu);
                          h.SetNumber(base + " Size", used ? parts[n - 1][1] : 0);
                          h.SetNumber(base + " CodeFlag", used ? parts[n - 1][2] : 1);
                          h.SetNumber(base + " MRFlag", used ? parts[n - 1][3] : 0);
                          h.SetNumber(base + " Max blocks", used ? parts[n - 1][4] : 0);
                      }
                      h.SetNumber("Version", 2);
                      h.SetNumber("Feature set", 0);
                  },
                  {}};
        // The FOTA block and partition 4 on each socket.
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            const uint32_t fota[4] = {3, 4, 3, 3}, part4[4] = {49, 52, 49, 50};
            for (int d = 0; d < 4; ++d) {
                for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(rows[d].count(fota[d] * kPages + p), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(part4[d] * kPages), 1u) << "DUT" << d;
            }
        };
        v.push_back(c);
    }
    // MediaTek QPN, FDM 4 in mode 2: the FOTA super block, packed
    // partitions (one with a room of 15), block maps and a file system of
    // two regions; bad blocks among the code blocks and in the packed room,
    // at region 0's start, in its data and next to region 1's pattern block.
    {
        E2ECase c{"MtkQpnFota", 0xB2, kDevBlocks, 4, 0,
                  {{{}, {3, 10}, {40, 41, 42}, {45, 297}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      mtkqpn::Image im{rig::BuildGeometry(), 2, 0, {}, 22, 40, 512,
                                       {0, 1, 2, 5, 241, 242, 243, 244, 300, 480}, {}};
                      im.parts = {{2, 3, 0, 0}, {5, 2, 2, 0}, {7, 4, 9, 0}, {11, 3, 1, 15}, {14, 5, 1, 0}};
                      im.Build();
                      im.Commit(h);
                  },
                  {}};
        // The FOTA block, partition 4 at B(partition 3) + 15, the pattern
        // blocks; nothing in the header blocks' place after the code.
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            const uint32_t fota[4] = {3, 4, 3, 3}, part4[4] = {24, 26, 24, 24}, pattern0[4] = {40, 40, 43, 40};
            for (int d = 0; d < 4; ++d) {
                for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(rows[d].count(fota[d] * kPages + p), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(part4[d] * kPages), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(pattern0[d] * kPages), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(296 * kPages), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(600 * kPages), 0u) << "DUT" << d;
            }
        };
        v.push_back(c);
    }
    // MediaTek QPN, FDM 5 in mode 1: the block table, the extended header
    // across a page end, the FOTA block of partition 2, a map from page 1,
    // a U-image and two disks of regions; bad data blocks replaced from
    // their group's reserve, a bad table entry, a bad first reserve entry.
    {
        E2ECase c{"MtkQpnFdm5Extended", 0xB2, kDevBlocks, 4, 0,
                  {{{}, {401, 403, 406, 421}, {411, 7, 19}, {2, 441, 425, 402}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      const rig::Geometry g = rig::BuildGeometry();
                      mtkqpn::Fdm5Image im{g, 1,
                                           {{1, 2, 0, 0}, {3, 3, 0, 0}, {6, 2, 2, 0}, {9, 2, 0, 0}, {11, 4, 33, 0},
                                            {15, 2, 16, 0}, {40, 14, 4, 0}, {60, 9, 0, 0}},
                                           mtkqpn::kNone, 0, {}, {}};
                      for (uint32_t i = 0; i < 64; ++i) im.table.push_back(i);
                      mtkqpn::Fdm5Region a, b, r3;
                      a.h0 = 1, a.groups = 2, a.data = 6, a.reserve = 6, a.devFirst = 400;
                      b.h0 = 1, b.groups = 1, b.data = 4, b.reserve = 4, b.devFirst = 420;
                      r3.h0 = 2, r3.groups = 3, r3.data = 6, r3.reserve = 6, r3.devFirst = 440;
                      r3.tableSize = 2 * g.mainWords * g.WordBytes();
                      im.disks = {{a, b}, {r3}};
                      im.exBlock0 = 3, im.exBlock1 = 4, im.exAddr = 0x7C0;
                      im.Build();
                      im.Commit(h);
                  },
                  {}};
        // The map blocks and a replacement of each socket.
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            const uint32_t mapA[4] = {410, 410, 410, 410}, repl[4] = {401, 407, 401, 401};
            for (int d = 0; d < 4; ++d) {
                EXPECT_EQ(rows[d].count(mapA[d] * kPages), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(repl[d] * kPages), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].count(449 * kPages + 1), 1u) << "DUT" << d;
            }
        };
        v.push_back(c);
    }
    // MediaTek QPN V306, FDM 5 in mode 1: a rotated partition (3), a U-image
    // (5) before the B-image (6), a block map by attribute bit 6 alone (4),
    // two disks of regions.
    {
        E2ECase c{"MtkQpnV306Fdm5Extended", 0xB9, kDevBlocks, 4, 0,
                  {{{}, {401, 403, 406, 421}, {411, 10, 19}, {2, 441, 425, 402}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      const rig::Geometry g = rig::BuildGeometry();
                      mtkqpn::Fdm5Image im{g, 1,
                                           {{1, 2, 0, 0}, {3, 3, 0, 0}, {6, 2, 2, 0}, {9, 2, 64, 0}, {11, 4, 64, 0},
                                            {15, 2, 16, 0}, {17, 3, 128, 0}, {40, 14, 4, 0}, {60, 9, 0, 0}},
                                           mtkqpn::kNone, 0, {}, {}};
                      im.scheme = 0xB9;
                      for (uint32_t i = 0; i < 64; ++i) im.table.push_back(i);
                      mtkqpn::Fdm5Region a, b, r3;
                      a.h0 = 1, a.groups = 2, a.data = 6, a.reserve = 6, a.devFirst = 400;
                      b.h0 = 1, b.groups = 1, b.data = 4, b.reserve = 4, b.devFirst = 420;
                      r3.h0 = 2, r3.groups = 3, r3.data = 6, r3.reserve = 6, r3.devFirst = 440;
                      r3.tableSize = 2 * g.mainWords * g.WordBytes();
                      im.disks = {{a, b}, {r3}};
                      im.exBlock0 = 3, im.exBlock1 = 4, im.exAddr = 0x7C0;
                      im.Build();
                      im.Commit(h);
                  },
                  {}};
        v.push_back(c);
    }
    // MLC3: erased pages left out while programming (operation 3) and
    // compared with the erased device pages by verify (operation 10); a
    // page whose data lies behind its first 1,088 bytes is programmed.
    {
        E2ECase c{"SkipMlc3ErasedPages", 0x8B, 12, 4, 0,
                  {{{}, {1}, {3, 4}, {2, 9, 4090}}},
                  [](sim::SimHost& h) {
                      h.SetDefaultSelection(12, true);
                      FillBlocks(h, Range(0, 12));
                      const std::vector<uint8_t> erased(kUnits * 2, 0xFF);
                      for (auto [b, p] : {std::pair<uint32_t, uint32_t>{0, 3}, {2, 0}, {7, 63}})
                          h.Image().SetPage(b, p, erased);
                      std::vector<uint8_t> tail = erased;
                      for (uint32_t i = 1088; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 5);
                      h.Image().SetPage(1, 5, tail);
                      h.Image().SetImageSize(uint64_t{12} * kPages * kUnits * 2);
                  },
                  {}};
        c.programOp = 3;
        c.check = [](const std::array<Rows, 4>& rows, const Bad4& bad) {
            auto good = [](const std::set<uint32_t>& b, uint32_t k) {
                for (uint32_t d = 0;; ++d)
                    if (b.count(d) == 0 && k-- == 0) return d;
            };
            for (int d = 0; d < 4; ++d) {
                for (auto [b, p] : {std::pair<uint32_t, uint32_t>{0, 3}, {2, 0}, {7, 63}})
                    EXPECT_EQ(rows[d].count(good(bad[d], b) * kPages + p), 0u) << "DUT" << d << " erased page programmed";
                auto tail = rows[d].find(good(bad[d], 1) * kPages + 5);
                ASSERT_NE(tail, rows[d].end()) << "DUT" << d << " page with data behind byte 1087 left out";
                EXPECT_EQ(tail->second[543], 0xFFFF);
                EXPECT_EQ(tail->second[544], static_cast<uint16_t>((1088 * 5 % 256) << 8 | (1089 * 5 % 256)));
            }
        };
        v.push_back(c);
    }
    // Fixed block 0: device block 0 bad on one socket (a block whose mark an
    // erase clears), erased through the scheme and programmed there. The
    // image overwrites that block's mark, so the job leaves out the mark
    // check (at power-down the re-scan would find block 0 good now and
    // fail the socket for the change).
    {
        E2ECase c{"SkipCheckImageEccBlock0Bad", 0xFE, 12, 4, 0,
                  {{{0}, {2}, {}, {1, 5}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Check BB Marker In DataFile", 0);
                      h.SetDefaultSelection(12, true);
                      FillBlocks(h, Range(0, 12));
                      h.Image().SetImageSize(uint64_t{12} * kPages * kUnits * 2);
                  },
                  {}};
        c.erasable = {{{0}, {}, {}, {}}};
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            // DUT0: image block 0 in device block 0, image block 1 in block 2.
            for (uint32_t p = 0; p < kPages; ++p) {
                EXPECT_EQ(rows[0].count(p), 1u) << "page " << p;
                EXPECT_EQ(rows[0].count(kPages + p), 0u) << "page " << p;
                EXPECT_EQ(rows[0].count(2 * kPages + p), 1u) << "page " << p;
            }
            EXPECT_EQ(rows[0].at(0), Words(PatternPage(0, 0).data()));
        };
        v.push_back(c);
    }
    // 0xE4: image block 0 in device block 0, the rest by the skip; the
    // socket whose block 0 is bad fails (flag 1), the others are programmed.
    v.push_back({"SkipOmap4FixedBlock0", 0xE4, 12, 4, 0,
                 {{{3}, {0}, {}, {1, 11}}},
                 [](sim::SimHost& h) {
                     h.SetDefaultSelection(12, true);
                     FillBlocks(h, Range(0, 12));
                     h.Image().SetImageSize(uint64_t{12} * kPages * kUnits * 2);
                 },
                 {}});
    // Replacement table: the image shifted by one page, each socket's table
    // block (the last device block bad on DUT0) programmed as the last
    // logical block; the host selects the first blocks and the last three
    // logical blocks. Every page keeps its mark word erased, since the shift
    // moves image pages onto the mark pages.
    {
        constexpr uint32_t kTableLogical = kDevBlocks - 80 - 1;
        E2ECase c{"SamsungReplacementTable", 0x10, kTableLogical + 1, 4, 0,
                  {{{5, 4095}, {2, 4000}, {}, {1, 3, 4094}}},
                  [](sim::SimHost& h) {
                      std::set<uint32_t> chosen = Range(0, 8);
                      chosen.insert({kTableLogical - 2, kTableLogical - 1, kTableLogical});
                      h.SetDefaultSelection(0, false);
                      for (uint32_t b : chosen) h.BlockRangeSet(1, b, 1);
                      h.BlockRangeCommit();
                      chosen.insert(8);
                      for (uint32_t b : chosen)
                          for (uint32_t p = 0; p < kPages; ++p) {
                              std::vector<uint8_t> page = PatternPage(b, p);
                              page[2048] = page[2049] = 0xFF;
                              h.Image().SetPage(b, p, page);
                          }
                      h.Image().SetImageSize((uint64_t{kTableLogical} * kPages + 1) * kUnits * 2);
                  },
                  {}};
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            // The table blocks: the image's first page, then the table pages.
            const uint32_t table[4] = {4094, 4095, 4095, 4095};
            std::vector<uint8_t> first = PatternPage(0, 0);
            first[2048] = first[2049] = 0xFF;
            for (int d = 0; d < 4; ++d) {
                ASSERT_EQ(rows[d].count(table[d] * kPages), 1u) << "DUT" << d;
                EXPECT_EQ(rows[d].at(table[d] * kPages), Words(first.data())) << "DUT" << d;
                EXPECT_EQ(rows[d].count(table[d] * kPages + kPages - 1), 1u) << "DUT" << d;
            }
        };
        v.push_back(c);
    }
    // The EFFS list page: the last page of image block 0 per socket.
    v.push_back({"SkipHccEffsListPage", 0xA6, 12, 4, 0,
                 {{{}, {5, 1000}, {1, 2, 9}, {3, 4095}}},
                 [](sim::SimHost& h) {
                     h.SetDefaultSelection(12, true);
                     FillBlocks(h, Range(0, 12));
                 },
                 {}});
    // Caddeny: the pool from 4011 and the five table blocks at the top of
    // each socket; its descriptor (spare words 0 and 5) drives the
    // factory-mark scan.
    {
        E2ECase c{"CaddenyPoolAndTables", 0xAE, kDevBlocks, 4, 0,
                  {{{}, {100}, {100, 4011}, {7, 2000, 4013, 4095}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Special BB Mark Valid", 1);
                      h.SetNumber("Bad Block Marker Offset", 5);
                      std::set<uint32_t> chosen = Range(0, 8);
                      chosen.insert({100, 2000, 4010});
                      h.SetDefaultSelection(0, false);
                      for (uint32_t b : chosen) h.BlockRangeSet(1, b, 1);
                      h.BlockRangeCommit();
                      FillBlocks(h, chosen);
                  },
                  {}};
        c.markWords = 6;
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            // "m1Bb" ends page 0 of the fifth highest good block.
            const uint32_t fifth[4] = {4091, 4091, 4091, 4090};
            for (int d = 0; d < 4; ++d) {
                const std::vector<uint16_t>& w = rows[d].at(fifth[d] * kPages);
                EXPECT_EQ(w[kUnits - 2], 0x6D31) << "DUT" << d;
                EXPECT_EQ(w[kUnits - 1], 0x4262) << "DUT" << d;
            }
            EXPECT_EQ(rows[1].at(4011 * kPages), Words(PatternPage(100, 0).data()));
        };
        v.push_back(c);
    }
    // EMP: its descriptor (low bytes of spare words 0, 1 and 5) drives the
    // factory-mark scan; block 1 bad fails its socket.
    {
        E2ECase c{"EmpSdkr2aDescriptor", 0x92, 12, 4, 0,
                  {{{}, {5, 6}, {1, 11}, {3, 4095}}},
                  [](sim::SimHost& h) {
                      h.SetDefaultSelection(12, true);
                      FillBlocks(h, Range(0, 12));
                  },
                  {}};
        c.markWords = 6;
        v.push_back(c);
    }
    // Vornell Mode4 and Mode5: each socket's table page in every page of its
    // first good block, image block k in the (k + 1)-th good block after it.
    // Mode4 with the whole device selected, Mode5 with the image's own blocks
    // (it puts its table block into the ranges itself).
    for (uint32_t id : {0x35u, 0x48u}) {
        E2ECase c{id == 0x35 ? "VornellMode4TablePage" : "VornellMode5TablePage", id, 12, 4, 0,
                  {{{}, {1, 3}, {2, 7, 4000}, {5, 6, 8, 13}}},
                  [id](sim::SimHost& h) {
                      if (id == 0x48) h.SetDefaultSelection(12, true);
                      FillBlocks(h, Range(0, 12));
                      h.Image().SetImageSize(uint64_t{12} * kPages * kUnits * 2);
                  },
                  {}};
        c.check = [id](const std::array<Rows, 4>& rows, const Bad4& bad) {
            for (int d = 0; d < 4; ++d) {
                uint32_t first = 0;
                while (bad[d].count(first) != 0) ++first;
                for (uint32_t p = 0; p < kPages; ++p) ASSERT_EQ(rows[d].count(first * kPages + p), 1u) << "DUT" << d;
                const std::vector<uint16_t>& t = rows[d].at(first * kPages);
                EXPECT_EQ(t[0], 0x4E41) << "DUT" << d;  // "NA"
                EXPECT_EQ(t[6], id == 0x35 ? 0x3400 : 0x3500) << "DUT" << d;  // "4"/"5", 0
                EXPECT_EQ(t[8] >> 8, bad[d].size() + 1) << "DUT" << d;
            }
        };
        v.push_back(c);
    }
    // 16 partitions with main-area marks: the scheme's page check reads
    // main word 0 of pages 0 and 1 of every block ("bad block detection"
    // 1: no fallback). Marks planted in the main area on good blocks, and
    // the factory-bad blocks (all zeros there), are the sockets' bad blocks.
    {
        std::vector<uint8_t> mark(kUnits * 2, 0xFF);
        mark[0] = mark[1] = 0x00;
        std::vector<uint8_t> lowByte(kUnits * 2, 0xFF);
        lowByte[1] = 0x7F;
        E2ECase c{"QmpMainAreaMarks", 0xDB, kDevBlocks, 4, 1,
                  {{{4001}, {}, {7, 4095}, {}}},
                  [](sim::SimHost& h) {
                      QmpParts(h, {{1, 20, 12}, {4000, 4095, 60}});
                      // The image keeps the mark word of the mark pages erased
                      // (the power-down scan reads the programmed blocks again).
                      std::set<uint32_t> blocks = Range(1, 12);
                      for (uint32_t b : Range(4000, 60)) blocks.insert(b);
                      for (uint32_t b : blocks)
                          for (uint32_t p = 0; p < kPages; ++p) {
                              std::vector<uint8_t> page = PatternPage(b, p);
                              if (p <= 1) page[0] = page[1] = 0xFF;
                              h.Image().SetPage(b, p, page);
                          }
                  },
                  {{0, 3, 0, mark}, {1, 5, 1, mark}, {1, 4002, 0, lowByte}, {3, 20, 1, mark}, {3, 4050, 0, mark}}};
        c.badPagesZero = true;
        // Every marked block was found bad: nothing is programmed into it.
        c.check = [planted = c.planted](const std::array<Rows, 4>& rows, const Bad4&) {
            for (const auto& [d, b, p, bytes] : planted)
                for (uint32_t q = 0; q < kPages; ++q)
                    EXPECT_EQ(rows[d].count(b * kPages + q), 0u) << "DUT" << d << " block " << b << " page " << q;
        };
        v.push_back(c);
    }
    // Infinion 16 partitions: the factory marks at the descriptor's spare
    // words 0, 26 and 27 of a 1024-word main area.
    {
        E2ECase c{"InfinionDescriptorMarks", 0x88, kDevBlocks, 4, 0,
                  {{{2}, {4095, 30}, {}, {4000, 10, 11}}},
                  [](sim::SimHost& h) {
                      for (size_t n = 1; n <= 16; ++n) {
                          const std::string base = "IMP Partition " + std::to_string(n);
                          const bool used = n <= 2;
                          h.SetNumber(base + " Start", n == 1 ? 1 : n == 2 ? 4000 : kNone);
                          h.SetNumber(base + " End", n == 1 ? 20 : n == 2 ? 4095 : kNone);
                          h.SetNumber(base + " Length", used ? (n == 1 ? 15 : 80) : 0);
                      }
                      FillBlocks(h, Range(1, 15));
                      FillBlocks(h, Range(4000, 80));
                  },
                  {},
                  28};
        v.push_back(c);
    }
    // EFS with its defaults (boot/code 900 blocks, both FS starts 1023): a
    // few image blocks of each area selected; the padding leaves the range.
    v.push_back({"QualcommEfsDefaults", 0x9, kDevBlocks, 4, 0,
                 {{{}, {5}, {1024, 1030}, {2, 3}}},
                 [](sim::SimHost& h) {
                     const std::set<uint32_t> chosen = {0, 1, 2, 5, 899, 900, 1022, 1023, 1024, 1030};
                     h.SetDefaultSelection(0, false);
                     for (uint32_t b : chosen) h.BlockRangeSet(1, b, 1);
                     h.BlockRangeCommit();
                     FillBlocks(h, chosen);
                 },
                 {}});
    v.back().check = [](const std::array<Rows, 4>& rows, const Bad4&) {
        // DUT1: image block 5 on device block 6 (bad block 5 skipped); DUT2:
        // the EFS area's image block 1024 on 1025 and 1030 on 1032; the
        // padding nowhere.
        EXPECT_EQ(rows[1].at(6 * kPages), Words(PatternPage(5, 0).data()));
        EXPECT_EQ(rows[2].at(1025 * kPages), Words(PatternPage(1024, 0).data()));
        EXPECT_EQ(rows[2].at(1032 * kPages + 63), Words(PatternPage(1030, 63).data()));
        for (int d = 0; d < 4; ++d) EXPECT_EQ(rows[d].count(900 * kPages), d == 1 ? 1u : 0u) << d;
    };
    // Byte-offset partitions: three partitions of 3, 5 and 4 blocks at
    // nominal blocks 0, 10 and 100 (main-area bytes: 128 KiB a block).
    v.push_back({"MtkMtdThreePartitions", 0xD5, 12, 4, 0,
                 {{{}, {1}, {11, 50}, {4095}}},
                 [](sim::SimHost& h) {
                     const uint32_t b = 1024 * 2 * kPages;
                     h.SetNumber("Partition 0 Physical Start", 0);
                     h.SetNumber("Partition 0 Data Size", 3 * b);
                     h.SetNumber("Partition 1 Physical Start", 10 * b);
                     h.SetNumber("Partition 1 Data Size", 5 * b);
                     h.SetNumber("Partition 2 Physical Start", 100 * b);
                     h.SetNumber("Partition 2 Data Size", 4 * b);
                     FillBlocks(h, Range(0, 12));
                 },
                 {}});
    v.back().check = [](const std::array<Rows, 4>& rows, const Bad4&) {
        // DUT1 (bad 1): image 1 on 2, image 3 (nominal 10) on 11; DUT2 (bad
        // 11, 50): image 4 (nominal 11) on 12, image 8 (nominal 100) on 102.
        EXPECT_EQ(rows[1].at(2 * kPages), Words(PatternPage(1, 0).data()));
        EXPECT_EQ(rows[1].at(11 * kPages), Words(PatternPage(3, 0).data()));
        EXPECT_EQ(rows[2].at(12 * kPages), Words(PatternPage(4, 0).data()));
        EXPECT_EQ(rows[2].at(102 * kPages), Words(PatternPage(8, 0).data()));
        EXPECT_EQ(rows[0].at(100 * kPages), Words(PatternPage(8, 0).data()));
    };
    // Special bad-block mark: spare words 0, 5 and 7 examined as whole
    // words. The factory-bad blocks have words 0..7 of their mark pages
    // programmed; DUT1's block 3 and DUT2's block 4 carry only some of the
    // three (word 0, words 0 and 5): the power-up scan must take them for
    // good blocks and program them.
    {
        std::vector<uint8_t> word0(kUnits * 2, 0xFF);
        word0[2048] = word0[2049] = 0x00;
        std::vector<uint8_t> words05 = word0;
        words05[2058] = words05[2059] = 0x00;
        E2ECase c{"SkipSpecialMarkPartlyMarkedBlocksAreGood", 0x3C, 12, 4, 0,
                  {{{}, {1, 7}, {2}, {5, 6, 9}}},
                  [](sim::SimHost& h) {
                      h.SetNumber("Bad Block Marker Offset", 7);
                      h.SetDefaultSelection(12, true);
                      FillBlocks(h, Range(0, 12));
                      h.Image().SetImageSize(uint64_t{12} * kPages * kUnits * 2);
                  },
                  {{1, 3, 0, word0}, {2, 4, 1, words05}}};
        c.markWords = 8;
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            // DUT1: image block 1 in device block 2, block 2 in device block 3.
            EXPECT_EQ(rows[1].at(3 * kPages), Words(PatternPage(2, 0).data()));
            EXPECT_EQ(rows[2].at(4 * kPages + 1), Words(PatternPage(3, 1).data()));
        };
        v.push_back(c);
    }
    // The same positions examined as one byte of the word ("Bad Block Mark
    // Masks" 1: the low-order byte, 2: the high-order byte): DUT1's block 3
    // has the other byte of all three words programmed, and is good.
    for (uint32_t masks : {1u, 2u}) {
        std::vector<uint8_t> other(kUnits * 2, 0xFF);
        for (uint32_t w : {0u, 5u, 7u}) other[2048 + 2 * w + (masks == 1 ? 0 : 1)] = 0x00;
        E2ECase c{masks == 1 ? "SkipSpecialMarkLowBytes" : "SkipSpecialMarkHighBytes", 0x3C, 12, 4, 0,
                  {{{4}, {1, 7}, {}, {5, 6, 9}}},
                  [masks](sim::SimHost& h) {
                      h.SetNumber("Bad Block Marker Offset", 7);
                      h.SetNumber("Bad Block Mark Masks", masks);
                      h.SetDefaultSelection(12, true);
                      FillBlocks(h, Range(0, 12));
                      h.Image().SetImageSize(uint64_t{12} * kPages * kUnits * 2);
                  },
                  {{1, 3, 0, other}}};
        c.markWords = 8;
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            EXPECT_EQ(rows[1].at(3 * kPages), Words(PatternPage(2, 0).data()));
        };
        v.push_back(c);
    }
    // PocketMory, one bank: bad TOC candidates, a bad area-3 pair, bad-map
    // replacements, bad context candidates and reserved blocks; DUT3's bad
    // area-7 block 3000 has no bad-map key (952) and fails the socket. On
    // a 16-bit bus the context page's first spare word (FF 00) reads as a
    // bad-block mark: the job turns the image mark check off.
    v.push_back({"PocketMory", 0x6F, kDevBlocks, 4, 0,
                 {{{4, 5, 30, 1000, 1103}, {14, 1109, 2047}, {1105, 1107, 1150}, {3000}}},
                 [](sim::SimHost& h) {
                     h.SetNumber("Check BB Marker In DataFile", 0);
                     rig::WritePocketMory(h, {{{0, 1, 2, 0},
                                               {4, 11, 1, 0},
                                               {12, 23, 8, 0},
                                               {24, 1099, 1050, 0},
                                               {1100, 1107, 1, 0},
                                               {1108, 1207, 100, 0},
                                               {1210, 4095, 2800, 0}}});
                     FillBlocks(h, {0, 1, 4, 24, 30, 1000, 1100, 1210, 2047, 3000});
                     FillBlocks(h, Range(12, 8));
                 },
                 {}});
    // Tellwicke2 (0x33): bad blocks in the dynamic area (DUT1, DUT3) and in
    // language region 1 (DUT2); the host selects the layout's blocks. The
    // address tables of regions 0 and 1 and the region table of block 79
    // hold words into several areas, with their codes.
    {
        constexpr uint32_t kE = kDevBlocks - 1524, kE1 = kE + 398;
        constexpr uint32_t kA = 64 * 2048;  // main-area bytes of a block
        constexpr uint64_t kB = uint64_t{kPages} * kUnits * 2;
        E2ECase c{"Tellwicke2DynamicAndLanguageRegion", 0x33, kDevBlocks, 4, 0,
                  {{{}, {66, 70}, {kE1 + 1, kE1 + 6, kE1 + 70}, {67, kE + 2}}},
                  [](sim::SimHost& h) {
                      std::set<uint32_t> tables, data = {0, 1, 192, 193, 300, 513, 600, kDevBlocks - 330};
                      for (uint32_t b = 65; b <= 81; ++b) data.insert(b);
                      for (uint32_t ek : {kE, kE1}) {
                          for (uint32_t k : {0u, 1u, 2u, 3u, 68u, 69u}) tables.insert(ek + k);
                          for (uint32_t k : {4u, 5u, 70u}) data.insert(ek + k);
                      }
                      tables.insert({79, 80});
                      for (uint32_t b : tables) data.erase(b);
                      FillBlocks(h, data);
                      // (table, code block, words)
                      const auto put = [&h](uint32_t table, uint32_t code, std::vector<uint32_t> words) {
                          for (uint32_t i = 0; i < words.size(); ++i) {
                              uint8_t w[4], e[4];
                              hw::store_be32(w, words[i]);
                              hw::store_be32(e, tellwicke::Ecc24(w, 4));
                              h.Image().SetBytes(h.Image().PageOffset(table, 0) + 8 * i, w, 4);
                              h.Image().SetBytes(h.Image().PageOffset(code, 0) + 8 * i, e, 4);
                          }
                      };
                      for (uint32_t ek : {kE, kE1})
                          for (uint32_t j : {0u, 1u, 68u})
                              put(ek + j, ek + (j == 68 ? 69 : j + 2),
                                  {66 * kA + 8, 513 * kA, (kE1 + 5) * kA + 100, (kE1 + 70) * kA + 4, (ek + 1) * kA,
                                   (kDevBlocks - 330) * kA + 64});
                      put(79, 80, {81 * kA, 81 * kA + 2044, 77 * kA});
                      h.Image().SetImageSize(uint64_t{kDevBlocks} * kB);
                      h.SetWorkspaceBytes(static_cast<uint32_t>(100 * kB));
                      std::set<uint32_t> selected = data;
                      selected.insert(tables.begin(), tables.end());
                      selected.insert({82, 150, 191});  // folded, erased: not programmed
                      h.SetDefaultSelection(0, false);
                      for (uint32_t b : selected) h.BlockRangeSet(1, b, 1);
                      h.BlockRangeCommit();
                  },
                  {}};
        c.check = [](const std::array<Rows, 4>& rows, const Bad4&) {
            for (int d = 0; d < 4; ++d) {
                // The management page in block 0 and in F0 (DUT1: 67).
                const uint32_t f0 = d == 1 ? 67 : 65;
                for (uint32_t blk : {0u, f0}) EXPECT_EQ(rows[d].at(blk * kPages).at(0), 0x5465) << d << " " << blk;
                EXPECT_EQ(rows[d].count(192 * kPages), 1u);
                EXPECT_EQ(rows[d].count(150 * kPages), 0u);
            }
            // DUT1's regions moved by four (F0 = 67, F1 = 71): its region
            // table (in F7 = 83) points into F7 + 2 = 85; DUT0 keeps the
            // image's 81.
            EXPECT_EQ(rows[1].at(83 * kPages).at(0), (85 * kA) >> 16);
            EXPECT_EQ(rows[0].at(79 * kPages).at(0), (81 * kA) >> 16);
        };
        v.push_back(c);
    }
    return v;
}

// Schemes that stop on this build's device.
class SchemeStopE2E : public SchemeE2E {};

TEST_F(SchemeStopE2E, FeldoraRefusesThisBuildsGeometry) {
    host.StartJob();
    host.SetNumber("Bad block handling type", 0x76);
    host.SetNumber("Feldora_Skip: Boot and DMSS Size (in blocks)", 4);
    host.SetDefaultSelection(12, true);
    FillBlocks(host, Range(0, 12));
    nand.imageBlocks = 12;
    try {
        MakeInit();
        alg->PowerUp();
    } catch (const sim::HostError&) {
    }
    ASSERT_TRUE(host.LastError().has_value());
    EXPECT_EQ(host.LastError()->code, 553u);
    EXPECT_EQ(host.LastError()->text, "Feldora_Skip: device geometry not supported");
    Destroy();
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeE2E, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<E2ECase>& i) { return std::string(i.param.name); });

// The pair-table scheme needs 4096-byte pages of 128 pages per block: on
// this build's device the algorithm stops when the scheme is initialised.
class SchemeE2EInit : public StdNandTest {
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
        nand.badBlocksMax = 80;
        host.SetDeviceBlocks(kDevBlocks);
        theLM_Phapi.LMRegisterAPI(&host);
    }
};

TEST_F(SchemeE2EInit, PairTableSchemeStopsAtInitializeOnThisBuild) {
    host.StartJob();
    host.SetNumber("Bad block handling type", 0xB7);
    nand.imageBlocks = 200;
    const auto e = Catch([&] {
        MakeInit();
        alg->PowerUp();
    });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 553u);
    EXPECT_EQ(e->text, "Page Size is not supported");
    Destroy();
}

}  // namespace
// Selecting 0x58 makes the NAND algorithm mark the bad blocks at the first
// program; on this build's 1024-word pages it refuses with 552 and writes
// nothing.
class SchemeAlgorithm : public SchemeE2EInit {};

TEST_F(SchemeAlgorithm, OstravoFirstProgramStopsWith552AndWritesNothing) {
    host.SetNumber("Bad block handling type", 0x58);
    nand.imageBlocks = 12;
    FillBlocks(host, Range(0, 4));
    host.Image().SetImageSize(uint64_t{12} * kPages * kUnits * 2);
    const Bad4 bad = {{{}, {12}, {5, 30}, {}}};
    for (int d = 0; d < 4; ++d) Marks(d, bad[d], 0x0000);
    MakeInit();
    alg->PowerUp();
    host.SetCurrentOperation(10);
    ImagePageInfo info = host.MakeWindow(0, 4);
    const auto e = Catch([&] { alg->Program(info); });
    host.ReleaseWindow(info);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 552u);
    EXPECT_EQ(e->text, "MarkBadBlock() can only run with large page device!");
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(Package(d)->ProgrammedRows(0).empty()) << "DUT" << d;
    Destroy();
}

// 0x3C's descriptor in the image check: a mark page whose three examined
// words all read programmed stops the program; one with only two of them
// programmed is image data like any other.
TEST_F(SchemeAlgorithm, SkipSpecialMarkImageCheck) {
    for (bool allThree : {false, true}) {
        SCOPED_TRACE(allThree ? "words 0, 5 and 7" : "words 0 and 5");
        TearDown();
        SetUp();
        host.SetNumber("Bad block handling type", 0x3C);
        host.SetNumber("Bad Block Marker Offset", 7);
        nand.imageBlocks = 4;
        FillBlocks(host, Range(0, 4));
        std::vector<uint8_t> marked = PatternPage(1, 0);
        for (uint32_t w : {0u, 5u, 7u}) {
            const uint8_t v = w != 7 || allThree ? 0x00 : 0xFF;
            marked[2048 + 2 * w] = marked[2049 + 2 * w] = v;
        }
        host.Image().SetPage(1, 0, marked);
        host.Image().SetImageSize(uint64_t{4} * kPages * kUnits * 2);
        MakeInit();
        alg->PowerUp();
        host.SetCurrentOperation(10);
        ImagePageInfo info = host.MakeWindow(0, 4);
        const auto e = Catch([&] { alg->Program(info); });
        host.ReleaseWindow(info);
        EXPECT_EQ(e.has_value(), allThree) << (e.has_value() ? std::to_string(e->code) + " " + e->file + ":" + std::to_string(e->line) + " " + e->text : std::string());
        if (e.has_value()) {
            EXPECT_EQ(e->text.rfind("Datafile has invalid bad block mark: blk=1, page=0", 0), 0u) << e->text;
        }
        Destroy();
    }
}

}  // namespace stdnandtest
