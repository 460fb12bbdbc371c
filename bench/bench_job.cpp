// The main job's program and verify on the full 4096-block device, four
// sockets, under the skip scheme, on the simulated programmer: N image
// blocks ("distinct" pattern, windows of 8 blocks) programmed and verified.
// Reported: image bytes per second (program + verify of the image; the
// set-up, power-up, identification, erase and power-down are not timed) and
// the process's peak resident memory, and per programmed page the wall time
// and the simulated time of program and verify beside the device-bound time
// (sim/SimTiming.h).
//
// The arguments are N (16 and 64) and the road: 0 the processor road (the
// standard controller), 1 the state-machine road (the accelerated
// controller, revision 6), 2 the streaming road (the streaming controller,
// windows streamed by the host). NANDALG_BENCH_FULL=1 in the environment
// runs the whole device instead (4096 blocks on each of four sockets, no bad
// block allowed; a few minutes; the simulated devices hold every programmed
// page, the four sockets' copies of a page shared: about 650 MB).
//
// Memory stays proportional to what is programmed: the simulated devices
// store only programmed pages, once for the four sockets, and the host's
// image holds one window at a time (each window's blocks are made just
// before it and dropped after it; the streaming road's stream makes its
// pages as the controller takes them).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "DevParms.h"
#include "FlashAlg.h"
#include "FlashAlg64.h"
#include "HYN_H9DA4GH2GJBMCR_FBGA137_W380.h"
#include "JobSteps.h"
#include "LM_Phapi.h"
#include "SimBoard.h"
#include "SimClock.h"
#include "SimHost.h"
#include "SimNand.h"
#include "SimOse.h"
#include "SimProgrammer.h"
#include "SimTvxStream.h"
#include "StdNand.h"
#include "Violations.h"

namespace {

namespace dev = HYN_H9DA4GH2GJBMCR_FBGA137_W380;

constexpr uint32_t kWindow = 8;

bool FullMode() {
    const char* v = std::getenv("NANDALG_BENCH_FULL");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

double PeakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// One job on a fresh platform: the set-up of the test fixtures without gtest.
class Job {
public:
    Job(uint32_t blocks, int road) : m_blocks(blocks), m_road(road) {
        sim::SimOse::Reset();
        sim::ResetCore(sim::BoardPreset::FpgaOnCs3);
        m_host.Reset();
        LM_Phapi::ResetGlobalState();
        sim::Violations::Clear();
        sim::SimOse::ClearConsole();
        sim::ProgrammerConfig c;
        c.fpga = road == 0 ? sim::FpgaPreset::Std : road == 1 ? sim::FpgaPreset::AccR6 : sim::FpgaPreset::TvxR2;
        for (auto& s : c.sockets) s.geometry.blocks = job::kDevBlocks;
        sim::Programmer().Reset(c, m_host);

        StdNand::TvxDisabledReset();
        dev::TablesRestore();
        m_parms = dev::kDevParms;
        m_nand = dev::kNandParamsPins;
        m_nand.devBlocks = job::kDevBlocks;
        m_nand.imageBlocks = job::kDevBlocks;
        // The skip scheme keeps room for the bad blocks allowed: the whole
        // device allows none.
        m_nand.badBlocksMax = blocks + 80 <= job::kDevBlocks ? 80 : job::kDevBlocks - blocks;
        m_host.SetDeviceBlocks(job::kDevBlocks);
        m_host.SetNumber("Bad block handling type", 1);
        m_host.SetDefaultSelection(blocks, true);
        m_host.SetWindowDataSrc(road == 2 ? ImagePageInfo::kDataSrcStream : ImagePageInfo::kDataSrcOwn);
        m_host.Image().SetImageSize(uint64_t{blocks} * job::kBlockBytes);
        if (road == 2) {
            // The stream is the whole image, made page by page as the
            // controller takes it (a whole-device image is not held).
            m_stream.Install(m_host, m_host.Image().ImageSize(), [](uint64_t offset, uint8_t* dst, size_t n) {
                std::vector<uint8_t> page;
                while (n > 0) {
                    const uint64_t index = offset / job::kPageBytes;
                    const uint32_t at = static_cast<uint32_t>(offset % job::kPageBytes);
                    job::PatternPage(static_cast<uint32_t>(index / job::kPages),
                                     static_cast<uint32_t>(index % job::kPages), page);
                    const size_t take = std::min<size_t>(n, job::kPageBytes - at);
                    std::memcpy(dst, page.data() + at, take);
                    dst += take;
                    offset += take;
                    n -= take;
                }
            });
        }

        // The main job's factory bad blocks, when the image leaves room for them.
        if (blocks + 3 <= job::kDevBlocks) {
            Marks(1, {3}, 0x0000);
            Marks(2, {4, 17}, 0x00FF);
            Marks(3, {10, 4095}, 0xFFFE);
        }

        m_alg = StdNand::CreateObj(&m_parms, dev::devPins.data(), dev::devSectors.data(), &m_nand, 0, 0, 0, 0, 0,
                                   false);
        if (m_alg == nullptr) throw std::runtime_error("no algorithm object");
        m_flash = m_alg;
        m_flash->ProgApiPtrSet(&m_host);
        m_flash->Initialize();
        m_flash->PowerUp();
        Expect("identify", m_flash->IDCheck(), 1);
        Expect("erase", m_flash->Erase(), 0);
        m_host.SetCurrentOperation(10);
    }
    ~Job() {
        if (m_alg != nullptr) KVAlgorithm::AlgorithmDestruct(m_flash);
        if (m_road == 2) m_stream.Uninstall(m_host);
        sim::SimOse::Reset();
        m_host.CheckLeaks();
        LM_Phapi::ResetGlobalState();
        sim::Programmer().Disconnect(m_host);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Program and verify window by window; the image holds one window.
    // The simulated time of the program and verify calls adds up in
    // programNs and verifyNs.
    void ProgramVerify() {
        for (uint32_t first = 0; first < m_blocks; first += kWindow) {
            const uint32_t count = std::min(kWindow, m_blocks - first);
            job::GeneratePattern(m_host.Image(), first, count);
            job::WithWindow(m_host, first, count, [&](ImagePageInfo& info) {
                uint64_t t = sim::SimClock::NowNs();
                Expect("program", m_alg->Program(info), 0);
                programNs += sim::SimClock::NowNs() - t;
                ExpectRoad();
                t = sim::SimClock::NowNs();
                Expect("verify", m_alg->Verify(info), 0);
                verifyNs += sim::SimClock::NowNs() - t;
                ExpectRoad();
                return 0;
            });
            for (uint32_t i = first * job::kPages; i < (first + count) * job::kPages; ++i)
                m_host.Image().ErasePage(i);
        }
    }
    uint64_t programNs = 0, verifyNs = 0;

    void PowerDown() {
        m_flash->PowerDown();
        if (!m_host.FailReports().empty()) throw std::runtime_error("a socket failed");
        if (sim::Violations::Count() != 0) throw std::runtime_error(sim::Violations::Describe());
    }

private:
    void ExpectRoad() const {
        const StdNand::Road want = m_road == 0   ? StdNand::Road::Processor
                                   : m_road == 1 ? StdNand::Road::StateMachine
                                                 : StdNand::Road::Streaming;
        if (m_alg->LastRoad() != want) throw std::runtime_error("the operation took another road");
    }
    static void Expect(const char* what, int r, int want) {
        if (r != want) throw std::runtime_error(std::string(what) + " returned " + std::to_string(r));
    }
    static void Marks(int dut, std::set<uint32_t> blocks, uint16_t value) {
        sim::SimNandPackage* p = sim::Programmer().Package(dut);
        if (p == nullptr) throw std::runtime_error("no device in a socket");
        p->Faults().factoryBad = std::move(blocks);
        p->Faults().factoryMarkValue = value;
        p->ApplyFactoryMarks();
    }

    uint32_t m_blocks;
    int m_road;
    sim::SimHost m_host;
    sim::SimTvxStream m_stream;
    DEVPARMS m_parms{};
    StdNandParamsPins m_nand{};
    StdNand* m_alg = nullptr;
    FlashAlg* m_flash = nullptr;
};

void BM_ProgramVerify(benchmark::State& state) {
    const uint32_t blocks = static_cast<uint32_t>(state.range(0));
    const int road = static_cast<int>(state.range(1));
    uint64_t programNs = 0, verifyNs = 0;
    double wallS = 0;
    try {
        for (auto _ : state) {
            state.PauseTiming();
            {
                Job j(blocks, road);
                state.ResumeTiming();
                const auto t0 = std::chrono::steady_clock::now();
                j.ProgramVerify();
                wallS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                state.PauseTiming();
                j.PowerDown();
                programNs += j.programNs;
                verifyNs += j.verifyNs;
            }
            state.ResumeTiming();
        }
    } catch (const sim::HostError& e) {
        state.SkipWithError(e.what());
        return;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(blocks) *
                            static_cast<int64_t>(job::kBlockBytes));
    state.counters["blocks"] = blocks;
    state.counters["sockets"] = 4;
    state.counters["road"] = road;
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    // Per programmed page (per socket: the four sockets run together):
    // wall-clock time, and the simulated time of program and verify next to
    // the device-bound time of the same work (sim/SimTiming.h) and their ratio.
    const double pages = static_cast<double>(state.iterations()) * blocks * job::kPages;
    const double progBound = static_cast<double>(sim::timing::DeviceBoundProgramNs(5, job::kUnits)) / 1000.0;
    const double verBound = static_cast<double>(sim::timing::DeviceBoundVerifyNs(5, job::kUnits)) / 1000.0;
    const double progUs = static_cast<double>(programNs) / 1000.0 / pages;
    const double verUs = static_cast<double>(verifyNs) / 1000.0 / pages;
    state.counters["wall_us_per_page"] = wallS * 1e6 / pages;
    state.counters["sim_prog_us_per_page"] = progUs;
    state.counters["bound_prog_us"] = progBound;
    state.counters["prog_ratio"] = progUs / progBound;
    state.counters["sim_verify_us_per_page"] = verUs;
    state.counters["bound_verify_us"] = verBound;
    state.counters["verify_ratio"] = verUs / verBound;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto* b = benchmark::RegisterBenchmark("ProgramVerify/4sockets", BM_ProgramVerify);
    b->ArgNames({"blocks", "road"});
    for (int road = 0; road <= 2; ++road) {
        if (FullMode())
            b->Args({static_cast<int64_t>(job::kDevBlocks), road});
        else
            b->Args({16, road})->Args({64, road});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
