// The job that compares the roads of program and verify: four sockets
// with different bad blocks, the skip scheme, eight image blocks in windows
// of four, on a fresh programmer with the controller given. Shared by the
// state-machine and the streaming road's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "NANDAPI.h"
#include "SimClock.h"
#include "SimProgrammer.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {

inline constexpr uint32_t kDevBlocks = 16;
inline constexpr uint32_t kImageBlocks = 8;
inline constexpr uint32_t kPages = 64;
inline constexpr uint32_t kUnits = 1088;
inline constexpr uint32_t kPageBytes = 2176;
inline constexpr uint32_t kWindow = 4;

inline uint16_t ImageWord(uint32_t b, uint32_t p, uint32_t k) {
    uint32_t x = (b * kPages + p) * kUnits + k + 0x51ED27u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<uint16_t>(x);
}

inline std::vector<uint8_t> PageBytes(uint32_t b, uint32_t p) {
    std::vector<uint8_t> bytes(kPageBytes);
    for (uint32_t k = 0; k < kUnits; ++k) {
        uint16_t u = ImageWord(b, p, k);
        if (p <= 1 && k == 1024) u = 0xFFFF;  // the mark word of the mark pages stays erased
        bytes[2 * k] = static_cast<uint8_t>(u >> 8);
        bytes[2 * k + 1] = static_cast<uint8_t>(u);
    }
    return bytes;
}

struct Outcome {
    std::vector<int> results;
    std::vector<sim::FailReport> fails;
    std::vector<std::vector<uint16_t>> pages[4];
    StdNand::Road road = StdNand::Road::None;
    uint64_t programNs = 0, verifyNs = 0;  // simulated time of the program and verify windows
};

class SmRoad : public StdNandTest {
protected:
    sim::ProgrammerConfig Cfg(sim::FpgaPreset preset) const {
        sim::ProgrammerConfig c;
        c.fpga = preset;
        for (auto& s : c.sockets) s.geometry.blocks = kDevBlocks;
        return c;
    }
    sim::ProgrammerConfig Config() const override { return Cfg(sim::FpgaPreset::AccR5); }
    void SetUp() override {
        useRecording = false;
        StdNandTest::SetUp();
        Prepare();
    }
    void Prepare() {
        nand.devBlocks = kDevBlocks;
        nand.imageBlocks = kDevBlocks;
        host.SetDeviceBlocks(kDevBlocks);
        host.SetDefaultSelection(kImageBlocks, true);
        host.SetWindowDataSrc(ImagePageInfo::kDataSrcOwn);
        for (uint32_t b = 0; b < kImageBlocks; ++b)
            for (uint32_t p = 0; p < kPages; ++p) host.Image().SetPage(b, p, PageBytes(b, p));
        host.Image().SetImageSize(uint64_t{kImageBlocks} * kPages * kPageBytes);
    }
    void ApplyMarks() {
        const std::set<uint32_t> bad[4] = {{}, {3}, {3, 4, 10}, {10, 15}};
        for (int d = 0; d < 4; ++d)
            for (uint32_t blk : bad[d])
                for (uint32_t p : {0u, 1u}) {
                    std::vector<uint16_t> u(kUnits, 0xFFFF);
                    u[1024] = 0x0000;
                    Package(d)->PokePage(0, blk, p, u);
                }
    }
    // The job on a fresh programmer with this controller.
    Outcome Job(sim::FpgaPreset preset) {
        Destroy();
        Rebuild(Cfg(preset));
        host.StartJob();
        if (afterBuild) afterBuild();
        ApplyMarks();
        if (faults) faults();
        MakeInit();
        Outcome o;
        alg->PowerUp();
        FlashAlg* f = alg;
        o.results.push_back(f->IDCheck());
        o.results.push_back(f->Erase());
        o.results.push_back(f->BlankCheck());
        if (afterBlank) afterBlank();
        for (uint32_t w = 0; w < kImageBlocks / kWindow; ++w) {
            ImagePageInfo info = host.MakeWindow(w * kWindow, kWindow);
            const uint64_t t = sim::SimClock::NowNs();
            o.results.push_back(alg->Program(info));
            o.programNs += sim::SimClock::NowNs() - t;
            host.ReleaseWindow(info);
        }
        for (uint32_t w = 0; w < kImageBlocks / kWindow; ++w) {
            ImagePageInfo info = host.MakeWindow(w * kWindow, kWindow);
            const uint64_t t = sim::SimClock::NowNs();
            o.results.push_back(alg->Verify(info));
            o.verifyNs += sim::SimClock::NowNs() - t;
            host.ReleaseWindow(info);
        }
        o.road = alg->LastRoad();
        alg->PowerDown();
        if (afterJob) afterJob();
        o.fails = host.FailReports();
        for (int d = 0; d < 4; ++d)
            for (uint32_t b = 0; b < kDevBlocks; ++b)
                for (uint32_t p = 0; p < kPages; ++p) o.pages[d].push_back(Package(d)->PeekPage(0, b, p));
        Destroy();
        return o;
    }
    void ExpectSame(const Outcome& ref, const Outcome& got, StdNand::Road road = StdNand::Road::StateMachine) {
        EXPECT_EQ(ref.road, StdNand::Road::Processor);
        EXPECT_EQ(got.road, road);
        EXPECT_EQ(got.results, ref.results);
        ASSERT_EQ(got.fails.size(), ref.fails.size());
        for (size_t i = 0; i < ref.fails.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got.fails[i].op, ref.fails[i].op);
            EXPECT_EQ(got.fails[i].dutMask, ref.fails[i].dutMask);
            EXPECT_EQ(got.fails[i].value, ref.fails[i].value);
        }
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            ASSERT_EQ(got.pages[d].size(), ref.pages[d].size());
            for (size_t i = 0; i < ref.pages[d].size(); ++i)
                ASSERT_EQ(got.pages[d][i], ref.pages[d][i]) << "block " << i / kPages << " page " << i % kPages;
        }
    }
    Outcome Window1Verify(int verifyLevel) {
        // One program and one verify window on the current programmer.
        host.SetNumber("Verify Level", static_cast<uint32_t>(verifyLevel));
        MakeInit();
        alg->PowerUp();
        FlashAlg* f = alg;
        Outcome o;
        o.results.push_back(f->Erase());
        if (afterErase) afterErase();
        ImagePageInfo info = host.MakeWindow(0, 2);
        o.results.push_back(alg->Program(info));
        host.ReleaseWindow(info);
        if (afterBlank) afterBlank();
        ImagePageInfo v = host.MakeWindow(0, 2);
        o.results.push_back(alg->Verify(v));
        host.ReleaseWindow(v);
        o.road = alg->LastRoad();
        alg->PowerDown();
        o.fails = host.FailReports();
        return o;
    }
    std::function<void()> faults;
    std::function<void()> afterBuild;  // the programmer is built, nothing initialised yet
    std::function<void()> afterJob;    // the devices are powered down
    std::function<void()> afterErase;
    std::function<void()> afterBlank;
};

}  // namespace stdnandtest
