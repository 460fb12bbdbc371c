// The streaming road of program, verify and blank check on the TVX
// controller: windows of data-source kind 4 whose pages the mass-storage
// block streams from the host into the page RAM. The strongest check runs
// the state-machine road's comparison job on this road and compares the
// devices byte for byte and the per-socket reports with the processor road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../tools/JobSteps.h"
#include "NANDAPI.h"
#include "SimFpga.h"
#include "SimOse.h"
#include "SimProgrammer.h"
#include "SimTvxStream.h"
#include "stdnand_sm_job.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

namespace fa = sim::fpgaaddr;

constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kPerSocketSchemeId = 0x7E59;
constexpr uint32_t kPerSocketPage = 5;  // the page the per-socket scheme builds itself

// The image as the host streams it: the job's blocks, then erased bytes.
std::vector<uint8_t> StreamImage() {
    std::vector<uint8_t> img;
    img.reserve(size_t{kImageBlocks} * kBlockBytes);
    for (uint32_t b = 0; b < kImageBlocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            const std::vector<uint8_t> page = PageBytes(b, p);
            img.insert(img.end(), page.begin(), page.end());
        }
    return img;
}

// The identity mapping, except that one page of every block is built by the
// scheme per socket into the record the algorithm hands it.
class PerSocketScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<PerSocketScheme>(p); }
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override {
        for (int s = 0; s < 4; ++s) phys[s] = logBlk;
    }
    ulong NumBlocksProgGet() override { return kImageBlocks; }
    ulong NumBlocksReadGet() override { return kImageBlocks; }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
        if (page != kPerSocketPage) return;
        mode = DATA_MODE_PER_SOCKET;
        if (info.data_src == ImagePageInfo::kDataSrcStream) return;
        const std::vector<uint8_t> bytes = PageBytes(blk, page);
        std::copy(bytes.begin(), bytes.end(), ptrs[0]);
    }
};

constexpr BadBlockMgr::BBSchemeEntry kPerSocketEntry{"TvxPerSocket", static_cast<int>(kPerSocketSchemeId),
                                                     "PerSocketScheme", &PerSocketScheme::Construct};

void RegisterPerSocketScheme() {
    static const bool once = [] {
        BadBlockMgr::AddBBScheme(&BadBlockMgr::QueryBBScheme<kPerSocketEntry>);
        return true;
    }();
    (void)once;
}

class TvxRoad : public SmRoad {
protected:
    sim::ProgrammerConfig Config() const override { return Cfg(sim::FpgaPreset::TvxR2); }
    void TearDown() override {
        Unstream();
        SmRoad::TearDown();
    }
    void Stream() {
        host.SetWindowDataSrc(ImagePageInfo::kDataSrcStream);
        stream = std::make_unique<sim::SimTvxStream>();
        stream->Install(host, StreamImage());
    }
    void Unstream() {
        if (stream) stream->Uninstall(host);
        stream.reset();
    }
    // Streams, initialises, powers up and erases.
    void Start() {
        Stream();
        MakeInit();
        alg->PowerUp();
        FlashAlg* f = alg;
        ASSERT_EQ(f->Erase(), 0);
    }
    int Run(uint32_t first, uint32_t blocks, AlgorithmTypes::DEV_OP_E op) {
        return job::WithWindow(host, first, blocks, [&](ImagePageInfo& info) {
            return op == AlgorithmTypes::DEV_OP_PROGRAM  ? alg->Program(info)
                   : op == AlgorithmTypes::DEV_OP_VERIFY ? alg->Verify(info)
                                                         : alg->PV_TVX(info, op);
        });
    }
    // The device block holds the image block (or is erased).
    void ExpectBlock(int dut, uint32_t devBlk, uint32_t imgBlk, bool erased = false) {
        for (uint32_t p = 0; p < kPages; ++p) {
            const std::vector<uint8_t> want = PageBytes(imgBlk, p);
            std::vector<uint16_t> units(kUnits, 0xFFFF);
            if (!erased)
                for (uint32_t k = 0; k < kUnits; ++k)
                    units[k] = static_cast<uint16_t>(want[2 * k] << 8 | want[2 * k + 1]);
            ASSERT_EQ(Package(dut)->PeekPage(0, devBlk, p), units) << "block " << devBlk << " page " << p;
        }
    }
    static bool ConsoleHas(const std::string& s) { return sim::SimOse::Console().find(s) != std::string::npos; }
    std::unique_ptr<sim::SimTvxStream> stream;
};

// ---------------------------------------------------------------------------

TEST_F(TvxRoad, SameDevicesAndReportsAsTheProcessorRoad) {
    struct Row {
        const char* name;
        uint32_t allowance;  // "Error bits allowed in one page"
        size_t fails;        // reports of the processor road
    };
    for (const Row& row : {Row{"program failure and read flip", 0, 2}, Row{"flip within the allowance", 1, 0}}) {
        SCOPED_TRACE(row.name);
        host.SetNumber("Error bits allowed in one page", row.allowance);
        afterBuild = nullptr;
        afterJob = nullptr;
        if (row.allowance == 0) {
            // DUT 1: logical block 5 is device block 6 there; its page 10 fails.
            faults = [this] { Package(1)->Faults().programFail.insert(uint64_t{6} << 32 | 10); };
            // DUT 3: a read flip in logical block 5 (device block 5), page 7.
            afterBlank = [this] { Package(3)->Faults().persistentFlips[uint64_t{5} << 32 | 7] = {{100, 0x0001}}; };
        } else {
            faults = nullptr;
            afterBlank = [this] { Package(2)->Faults().persistentFlips[uint64_t{2} << 32 | 3] = {{7, 0x0100}}; };
        }
        const Outcome ref = Job(sim::FpgaPreset::Std);
        ASSERT_EQ(ref.fails.size(), row.fails);
        if (row.fails == 2) {
            EXPECT_EQ(ref.fails[0].value, (5u << 12) | 10u);
            EXPECT_EQ(ref.fails[1].value, 0x5007u);
        }
        uint32_t reports = 0;
        afterBuild = [this] { Stream(); };
        afterJob = [this, &reports] {
            reports = stream->Reports();
            Unstream();
        };
        const Outcome got = Job(sim::FpgaPreset::TvxR2);
        ExpectSame(ref, got, StdNand::Road::Streaming);
        // Two program and two verify windows, each reported back to the host.
        EXPECT_EQ(reports, 4u);
    }
}

// No road beats the device: on every road the simulated time per page of
// the program and of the verify is at least the device-bound time (the
// page's cycles at the device's fastest cycle plus tPROG, or tR plus the
// read-out), measured on the virtual clock.
TEST_F(TvxRoad, NoRoadIsFasterThanTheDevice) {
    const uint64_t programBound = sim::timing::DeviceBoundProgramNs(5, kUnits);
    const uint64_t verifyBound = sim::timing::DeviceBoundVerifyNs(5, kUnits);
    EXPECT_EQ(programBound, 244895u);
    EXPECT_EQ(verifyBound, 69895u);
    const uint64_t pages = uint64_t{kImageBlocks} * kPages;
    struct Road {
        const char* name;
        sim::FpgaPreset preset;
        bool stream;
    };
    for (const Road& r : {Road{"processor", sim::FpgaPreset::Std, false},
                          Road{"state machine", sim::FpgaPreset::AccR6, false},
                          Road{"state machine, second RAM", sim::FpgaPreset::AccR5, false},
                          Road{"streaming", sim::FpgaPreset::TvxR2, true}}) {
        SCOPED_TRACE(r.name);
        afterBuild = r.stream ? std::function<void()>([this] { Stream(); }) : nullptr;
        afterJob = r.stream ? std::function<void()>([this] { Unstream(); }) : nullptr;
        const Outcome o = Job(r.preset);
        EXPECT_GE(o.programNs / pages, programBound);
        EXPECT_GE(o.verifyNs / pages, verifyBound);
    }
}

TEST_F(TvxRoad, PerSocketPagesAreWrittenAndTheirFailuresReported) {
    RegisterPerSocketScheme();
    host.SetNumber("Bad block handling type", kPerSocketSchemeId);
    Package(2)->Faults().programFail.insert(uint64_t{1} << 32 | kPerSocketPage);
    Start();
    const uint32_t starts = Fpga().SmStarts();
    EXPECT_EQ(Run(0, 2, AlgorithmTypes::DEV_OP_PROGRAM), 0);
    EXPECT_EQ(alg->LastRoad(), StdNand::Road::Streaming);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
    EXPECT_EQ(host.FailReports()[0].value, (1u << 12) | kPerSocketPage);
    // The machine started every page but the per-socket ones.
    EXPECT_EQ(Fpga().SmStarts() - starts, 2 * (kPages - 1));
    ExpectBlock(0, 0, 0);
    ExpectBlock(0, 1, 1);
    // The verify reads the per-socket pages back on the processor: the
    // failed socket is out, the others pass.
    EXPECT_EQ(Run(0, 2, AlgorithmTypes::DEV_OP_VERIFY), 0);
    EXPECT_EQ(host.FailReports().size(), 1u);
    alg->PowerDown();
}

TEST_F(TvxRoad, LoadScheduleFollowsTheRequiredLevel) {
    TracesOn();
    Start();
    sim::Board().Bus().ClearTrace();
    const size_t seeks = host.TvxSeekCalls().size();
    EXPECT_EQ(Run(0, 1, AlgorithmTypes::DEV_OP_PROGRAM), 0);
    // The first window seeks (query, move) and reports at its end.
    ASSERT_EQ(host.TvxSeekCalls().size(), seeks + 3);
    EXPECT_EQ(host.TvxSeekCalls()[seeks].mode, 1);
    EXPECT_EQ(host.TvxSeekCalls()[seeks + 1].mode, 3);
    EXPECT_EQ(host.TvxSeekCalls()[seeks + 2].mode, 2);
    // Page starts and loads in bus order: nothing is loaded while the
    // preload (0x2000 bytes) holds the pages; the first load, one unit, comes
    // when page 3 is needed (8704 bytes) while page 2 is started.
    std::vector<std::string> order;
    uint32_t units = 0;
    bool bramAddr = false;
    for (const auto& a : sim::Board().Bus().TraceSnapshot()) {
        if (!a.write) continue;
        if (a.addr == fa::kMsBramAddr) bramAddr = bramAddr || a.value == 0x2000u * 2;
        if (a.addr == fa::kSmControl && (a.value & 0x100) != 0) order.push_back("S");
        if (a.addr == fa::kMsControl && (a.value & 0x20000) != 0) {
            const uint32_t n = ((a.value >> 24) & 0x3F) + 1;
            order.push_back("L" + std::to_string(n));
            units += n;
        }
    }
    EXPECT_TRUE(bramAddr);
    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6),
              (std::vector<std::string>{"S", "S", "S", "L1", "S", "L5"}));
    // The block's bytes beyond the preload, in units.
    EXPECT_EQ(units, (kBlockBytes - 0x2000) / 512);
    // The host's next position, reported back, is the next window: it needs
    // no seek.
    EXPECT_EQ(stream->Position(), uint64_t{kBlockBytes});
    EXPECT_EQ(stream->Seeks(), 1u);
    EXPECT_EQ(Run(1, 1, AlgorithmTypes::DEV_OP_PROGRAM), 0);
    EXPECT_EQ(stream->Seeks(), 1u);
    alg->PowerDown();
}

TEST_F(TvxRoad, BlockLeftOutByTheHostKeepsTheStreamInStep) {
    Start();
    host.BlockRangeSet(1, 1, 0);
    host.BlockRangeCommit();
    const uint32_t starts = Fpga().SmStarts();
    EXPECT_EQ(Run(0, 3, AlgorithmTypes::DEV_OP_PROGRAM), 0);
    EXPECT_EQ(Fpga().SmStarts() - starts, 2 * kPages);
    ExpectBlock(2, 0, 0);
    ExpectBlock(2, 1, 1, true);
    ExpectBlock(2, 2, 2);
    EXPECT_EQ(stream->Position(), uint64_t{3} * kBlockBytes);
    alg->PowerDown();
}

TEST_F(TvxRoad, PartialPageIsRefused) {
    useRecording = true;
    RegisterRecordingScheme();
    host.SetNumber("Bad block handling type", kRecordingSchemeId);
    Rec().progBlocks = 2;
    Rec().progWords = kUnits - 64;
    Start();
    ExpectError(Catch([&] { Run(0, 1, AlgorithmTypes::DEV_OP_PROGRAM); }), 553, 8946,
                "TVX des not support  partial page yet\n");
    // The mass-storage block is back in its state between windows.
    EXPECT_EQ(Fpga().Peek(fa::kMsControl) & 0x800000, 0u);
}

// A page failure that the host answers with 0: in sequence the call ends
// with the failure code at once; out of sequence it first passes the rest of
// the window through the stream, and still gives the failure code.
TEST_F(TvxRoad, FailureAnsweredZeroInAndOutOfSequence) {
    struct Row {
        const char* name;
        bool inSequence;
    };
    for (const Row& row : {Row{"out of sequence", false}, Row{"in sequence", true}}) {
        SCOPED_TRACE(row.name);
        Destroy();
        Unstream();
        Rebuild(Config());
        host.StartJob();
        host.ClearFailAnswer();
        host.ClearAbort();
        Start();
        if (row.inSequence) {
            // An aborted call at the same offset keeps the offset.
            host.AbortNow();
            EXPECT_EQ(Run(0, 2, AlgorithmTypes::DEV_OP_PROGRAM), 1);
            host.ClearAbort();
        }
        Package(0)->Faults().programFail.insert(uint64_t{0} << 32 | 5);
        host.SetFailAnswer(0);
        sim::SimOse::ClearConsole();
        const uint32_t starts = Fpga().SmStarts();
        EXPECT_EQ(Run(0, 2, AlgorithmTypes::DEV_OP_PROGRAM), 6);
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].dutMask, 0x1);
        EXPECT_EQ(host.FailReports()[0].value, 5u);
        // The failure of page 5, collected before page 6, ends the window.
        EXPECT_EQ(Fpga().SmStarts() - starts, 6u);
        EXPECT_TRUE(ConsoleHas("Prog/Verify fail @ blk 0, page 5\n"));
        EXPECT_EQ(ConsoleHas("StdNand::Program_TVX() blk 0 to 1 - Calc CRC\n"), !row.inSequence);
        // Out of sequence the whole window went through the stream (the
        // host's position is where the block stopped taking it).
        const uint64_t loaded = stream->Position();
        if (row.inSequence)
            EXPECT_LT(loaded, uint64_t{2} * kBlockBytes);
        else
            EXPECT_EQ(loaded, uint64_t{2} * kBlockBytes);
        EXPECT_TRUE(Package(1)->PeekPage(0, 1, 0) == std::vector<uint16_t>(kUnits, 0xFFFF));
        host.ClearFailAnswer();
        alg->PowerDown();
    }
}

TEST_F(TvxRoad, AbortGivesOneForEachOperation) {
    Start();
    for (AlgorithmTypes::DEV_OP_E op : {AlgorithmTypes::DEV_OP_PROGRAM, AlgorithmTypes::DEV_OP_VERIFY,
                                        AlgorithmTypes::DEV_OP_BLANKCHECK}) {
        SCOPED_TRACE(static_cast<int>(op));
        host.AbortNow();
        EXPECT_EQ(Run(0, 1, op), 1);
        host.ClearAbort();
    }
    EXPECT_TRUE(host.FailReports().empty());
    alg->PowerDown();
}

TEST_F(TvxRoad, SeekFailuresAndOtherOperations) {
    Start();
    stream->FailNextSeek();
    ExpectError(Catch([&] { Run(0, 1, AlgorithmTypes::DEV_OP_PROGRAM); }), 689, 8740, nullptr);
    host.SetTvxSeekHandler([](int, TVXSeekRecord* rec, uint64_t* pos, uint64_t*) {
        *rec = TVXSeekRecord{0, 2};
        *pos = 0;
        return true;
    });
    ExpectError(Catch([&] { Run(0, 1, AlgorithmTypes::DEV_OP_VERIFY); }), 552, 8727, nullptr);
    host.SetTvxSeekHandler(nullptr);
    ExpectError(Catch([&] { Run(0, 1, AlgorithmTypes::DEV_OP_VERIFY); }), 552, 8727, nullptr);
    ExpectError(Catch([&] { Run(0, 1, AlgorithmTypes::DEV_OP_READ); }), 32, 8816, nullptr);
}

TEST_F(TvxRoad, PageRecordIsBuiltAndChecked) {
    MakeInit();
    const size_t live = host.LiveBuffers();
    ImagePageInfo rec;
    ASSERT_EQ(alg->CreatePseudoImagePageInfo(rec, 3, 5, 0), 1);
    ASSERT_NE(rec.beg_data_p, nullptr);
    EXPECT_EQ(rec.end_data_p, rec.beg_data_p + (kPageBytes - 1));
    EXPECT_EQ(rec.first_blk, 3u);
    EXPECT_EQ(rec.num_blks, 1u);
    EXPECT_EQ(rec.data_src, ImagePageInfo::kDataSrcOwn);
    EXPECT_EQ(rec.flag_a, 0);
    EXPECT_EQ(rec.flag_b, 1);
    EXPECT_EQ(rec.flag_c, 1);
    EXPECT_EQ(rec.flag_d, 1);
    EXPECT_EQ(rec.flag_e, 0);
    EXPECT_EQ(rec.offset_lo, kPageBytes * (3 * kPages + 5));
    EXPECT_EQ(rec.offset64_lo, rec.offset_lo);
    EXPECT_EQ(rec.offset64_hi, 0u);
    EXPECT_EQ(rec.beg_data_p[0], 0xDE);
    EXPECT_EQ(rec.end_data_p[0], 0xDE);
    char line[64];
    std::snprintf(line, sizeof line, "blk_idx = #3 page_idx = #5 i = 0x%X\n", kPageBytes * (3 * kPages + 5));
    EXPECT_TRUE(ConsoleHas(line));
    struct Row {
        const char* name;
        uint32_t written;  // leading bytes the scheme wrote
        bool refused;
        uint16_t line;
    };
    for (const Row& r : {Row{"untouched", 0, true, 8704}, Row{"nine bytes short", kPageBytes - 9, true, 8713},
                         Row{"eight bytes short", kPageBytes - 8, false, 0}, Row{"whole page", kPageBytes, false, 0}}) {
        SCOPED_TRACE(r.name);
        ImagePageInfo p;
        ASSERT_EQ(alg->CreatePseudoImagePageInfo(p, 0, 1, 0), 1);
        std::fill(p.beg_data_p, p.beg_data_p + r.written, 0x00);
        const auto e = Catch([&] { alg->DestroyPseudoImagePageInfo(p); });
        if (r.refused)
            ExpectError(e, 552, r.line, "TVX not compatible with this BBM\n");
        else
            EXPECT_FALSE(e.has_value());
        EXPECT_EQ(p.beg_data_p, nullptr);
        EXPECT_EQ(p.end_data_p, nullptr);
    }
    rec.beg_data_p[0] = 0;
    rec.end_data_p[0] = 0;
    alg->DestroyPseudoImagePageInfo(rec);
    EXPECT_EQ(host.LiveBuffers(), live);
}

}  // namespace
}  // namespace stdnandtest
