// StdNand's command layer: address cycles of every style, the state-machine
// address words, block translation in its forms, DUT life and states, the
// busy wait with its failure report, MisCompare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "NANDAPI.h"
#include "SimFpga.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

// The tests drive StdNand's command layer on the simulated programmer and check it from outside:
// by return values, by the bus cycles the FPGA traced, and by the fail reports and DUT state calls
// the host recorded. A test first creates the algorithm with Make or MakeInit, or with Ready where
// the devices must be powered. Make overwrites the alg pointer, so a loop that changes nand calls
// Destroy before building again. Host answers follow one convention: 1 goes on, 0 stops.
class StdNandCommands : public StdNandTest {
protected:
    sim::ProgrammerConfig Config() const override {
        sim::ProgrammerConfig c = StdNandTest::Config();
        c.floatFixed = true;
        c.floatValue = 0x0000;  // a dead device reads busy
        return c;
    }
    // Initialised, devices powered and reset, chip enable low.
    void Ready() {
        MakeInit();
        PowerUp();
        // A failed ASSERT leaves only Ready: the chip enable then stays as it was, and the calling
        // test still runs on.
        ASSERT_EQ(alg->ResetDevice(), 0);
        alg->Driver()->PinSet(8, PIN_LEVEL_LOW);
    }
    // Per DUT, the bytes of the address cycles traced since the last clear.
    std::vector<std::vector<uint16_t>> AddressBytes() {
        // One traced cycle carries a value for each of the four DUTs, so it adds one entry to each
        // list. Command and read cycles are dropped, and the bus order is kept.
        std::vector<std::vector<uint16_t>> out(4);
        for (const auto& c : Fpga().Cycles())
            if (c.write && c.ale)
                for (int d = 0; d < 4; ++d) out[d].push_back(c.data[d]);
        return out;
    }
};

TEST_F(StdNandCommands, AddressCyclesForEveryStyle) {
    TracesOn();
    const uint32_t dev[4] = {1, 2, 0x0FFF, 0x0400};
    const uint32_t page = 5;
    // A block has 64 pages, so the page fills the low six bits. Device block 0x0400 with page 5
    // gives 0x10005, sent as 05 00 01; a style with two row cycles sends only 05 00.
    auto row = [&](int d) { return dev[d] * 64 + page; };
    for (uint32_t style = 0; style <= 7; ++style) {
        for (bool rowOnly : {false, true}) {
            SCOPED_TRACE("style " + std::to_string(style) + (rowOnly ? " row only" : ""));
            Destroy();
            nand.aleStyle = style;
            MakeInit();
            // Cleared after MakeInit, so that cycles from the initialisation can't be taken for
            // address cycles.
            Fpga().ClearCycles();
            // No polls: no busy wait, just the command and its address.
            ASSERT_EQ(alg->BlkAddSet(0x80, false, 0, dev, page, 0, rowOnly), 0);
            const auto got = AddressBytes();
            for (int d = 0; d < 4; ++d) {
                std::vector<uint16_t> want;
                const int cols = style <= 1 ? 1 : 2;
                // Styles 0, 2 and 4 send two row bytes, the others three. With the column count
                // above, style 0 gives 1+2 cycles, style 1 gives 1+3, styles 2 and 4 give 2+2, and
                // 3, 5, 6 and 7 give 2+3.
                const int rows = (style == 0 || style == 2 || style == 4) ? 2 : 3;
                if (!rowOnly)
                    for (int k = 0; k < cols; ++k) want.push_back(0);
                for (int k = 0; k < rows; ++k) want.push_back(static_cast<uint16_t>((row(d) >> (8 * k)) & 0xFF));
                EXPECT_EQ(got[d], want) << "DUT " << d;
            }
        }
    }
    // Unpowered devices see none of these cycles.
    Expect(sim::ViolationKind::Controller);
}

TEST_F(StdNandCommands, StateMachineAddressWords) {
    const uint32_t dev[4] = {1, 2, 3, 0x0FFF};
    struct Case {
        uint32_t style;
        int first;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 2}, Case{7, 2}}) {
        Destroy();
        nand.aleStyle = c.style;
        Make();
        // Filled with 9 so that a word GenerateDevAddr leaves unwritten fails the test; words
        // outside the row address must come back as 0.
        uint32_t out[5] = {9, 9, 9, 9, 9};
        alg->GenerateDevAddr(dev, 7, out);
        for (int k = 0; k < 5; ++k) {
            uint32_t want = 0;
            // Each word packs one address byte per DUT, DUT d at bit 8*d, and the row starts after
            // the column words. Page 7 gives rows 0x47, 0x87, 0xC7 and 0x3FFC7, so the first row
            // word is 0xC7C78747 and the next 0xFF000000. Three row words are expected even for
            // style 0, whose command sends two row bytes.
            if (k >= c.first && k < c.first + 3)
                for (int d = 0; d < 4; ++d) want |= (((dev[d] * 64 + 7) >> (8 * (k - c.first))) & 0xFF) << (8 * d);
            EXPECT_EQ(out[k], want) << "style " << c.style << " word " << k;
        }
    }
}

TEST_F(StdNandCommands, BlockTranslationForms) {
    // The recording scheme now adds 100 to a block, so a translated 3 shows as 103 and can't be
    // mistaken for the device block 3.
    Rec().translate = true;
    MakeInit();
    struct Case {
        const char* label;
        uint32_t block;
        bool phys;
        uint32_t physIn[4];
        uint32_t want[4];
        long schemeCalls;
    };
    const Case cases[] = {
        {"device block, no phys", 3, false, {}, {3, 3, 3, 3}, 0},
        {"scheme block", 3, true, {0, 0, 0, 0}, {103, 103, 103, 103}, 1},
        {"caller's own blocks", 0xFFFFFFFF, true, {7, 8, 9, 10}, {7, 8, 9, 10}, 0},
        {"past the scheme's blocks", 16, true, {1, 2, 3, 4}, {1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rec().calls.clear();
        uint32_t phys[4] = {c.physIn[0], c.physIn[1], c.physIn[2], c.physIn[3]};
        uint32_t dev[4] = {}, die[4] = {9, 9, 9, 9};
        // phys is both input and output: the scheme's answer replaces it, while the last two cases
        // keep the caller's blocks and copy them to dev. With a null phys the block number goes to
        // dev untranslated.
        EXPECT_EQ(alg->BlockNumTranslate(c.block, c.phys ? phys : nullptr, dev, die), 1);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(dev[s], c.want[s]);
            EXPECT_EQ(die[s], 0u);
            if (c.phys) {
                EXPECT_EQ(phys[s], c.want[s]);
            }
        }
        EXPECT_EQ(std::count(Rec().calls.begin(), Rec().calls.end(), "BlockNumTranslate"), c.schemeCalls);
    }
}

TEST_F(StdNandCommands, DutLife) {
    MakeInit();
    uint8_t byte = 0;
    uint8_t* p = &byte;
    struct Case {
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* ptrs[4];
        uint8_t active;
        uint16_t want;
    };
    // In shared mode the first pointer alone decides for all DUTs. Per socket, the result is the
    // mask of DUTs with data, but 0xFF once no active DUT lacks data: pointers for DUTs 0 and 2
    // give 0xFF with active mask 0x5, yet 0x05 with 0x7, since DUT 1 is active without data.
    const Case cases[] = {
        {BadBlockMgr::DATA_MODE_SHARED, {p, nullptr, nullptr, nullptr}, 0xF, 0xFF},
        {BadBlockMgr::DATA_MODE_SHARED, {nullptr, p, p, p}, 0xF, 0},
        {BadBlockMgr::DATA_MODE_PER_SOCKET, {p, p, p, p}, 0xF, 0xFF},
        {BadBlockMgr::DATA_MODE_PER_SOCKET, {nullptr, nullptr, nullptr, nullptr}, 0xF, 0},
        {BadBlockMgr::DATA_MODE_PER_SOCKET, {p, nullptr, p, nullptr}, 0xF, 0x05},
        {BadBlockMgr::DATA_MODE_PER_SOCKET, {p, nullptr, p, nullptr}, 0x5, 0xFF},
        {BadBlockMgr::DATA_MODE_PER_SOCKET, {p, nullptr, p, nullptr}, 0x7, 0x05},
    };
    for (const Case& c : cases) {
        host.SetPopulatedDutMask(c.active);
        EXPECT_EQ(alg->CheckDutlife(c.mode, c.ptrs), c.want);
    }
    host.SetPopulatedDutMask(0xF);
}

TEST_F(StdNandCommands, DutStatesUseSocketNumbersAndMisCompareGoesOnWhileOff) {
    MakeInit();
    EXPECT_TRUE(alg->SetDutsState(0x5));  // DUTs 1 and 3 off
    // Each pair is a state, 4 for off and 1 for on, and a socket number counted from 0. The
    // highest socket comes first.
    const std::vector<std::pair<int, int>> off = {{4, 3}, {4, 1}};
    EXPECT_EQ(host.DutStateCalls(), off);
    EXPECT_EQ(alg->SwitchedOffDuts(), 0xA);
    EXPECT_EQ(host.ActiveDutMask(), 0x5);
    // The host says stop, but with DUTs 1 and 3 switched off MisCompare still returns 1, even for
    // an empty mask.
    host.SetFailAnswer(0);
    EXPECT_EQ(alg->MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, 0x1, 0x40, 0x1234), 1);
    EXPECT_EQ(alg->MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, 0, 0, 0), 1);
    EXPECT_TRUE(alg->SetDutsState(0xFF));
    // Only the two sockets that were off get a call; those already on are not switched again.
    const std::vector<std::pair<int, int>> all = {{4, 3}, {4, 1}, {1, 3}, {1, 1}};
    EXPECT_EQ(host.DutStateCalls(), all);
    EXPECT_EQ(alg->SwitchedOffDuts(), 0);
    EXPECT_EQ(host.ActiveDutMask(), 0xF);
    // Switched on again: the host's answer counts, an empty mask stops.
    EXPECT_EQ(alg->MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, 0x2, 0x40, 0x1234), 0);
    EXPECT_EQ(alg->MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, 0, 0, 0), 0);
    // Four MisCompare calls leave two reports, because those with an empty mask are not reported
    // to the host.
    ASSERT_EQ(host.FailReports().size(), 2u);
    EXPECT_EQ(host.FailReports()[1].dutMask, 0x2);
    EXPECT_EQ(host.FailReports()[1].value, 0x40u);
    EXPECT_EQ(host.FailReports()[1].flag, 0x1234u);
    // Nothing on at all.
    EXPECT_FALSE(alg->SetDutsState(0));
    EXPECT_TRUE(alg->SetDutsState(0xFF));
}

TEST_F(StdNandCommands, DisableAllDutsExceptLeavesDroppedDutsAlone) {
    MakeInit();
    host.SetPopulatedDutMask(0xD);  // DUT 1 not in use
    bool flags[4] = {};
    alg->DisableAllDutsExcept(2, flags);
    // The flags note which DUTs this call switched off: 0 and 3. DUT 2 is the one kept and DUT 1
    // was out already, so EnableDutsExcept brings the mask back to 0xD and not to 0xF.
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]);
    EXPECT_FALSE(flags[2]);
    EXPECT_TRUE(flags[3]);
    EXPECT_EQ(host.ActiveDutMask(), 0x4);
    alg->EnableDutsExcept(2, flags);
    EXPECT_EQ(host.ActiveDutMask(), 0xD);
    host.SetPopulatedDutMask(0xF);
}

TEST_F(StdNandCommands, BusyWaitReportsTheStuckSocketAndFollowsTheHost) {
    Ready();
    EXPECT_EQ(alg->BusyWait(5, AlgorithmTypes::DEV_OP_READ, 0x1234, true), 0);
    EXPECT_TRUE(host.FailReports().empty());
    EXPECT_EQ(alg->BusyWait(0, AlgorithmTypes::DEV_OP_READ, 0x1234, true), 0);

    Package(1)->Faults().dead = true;
    // The host's list is not cleared between the two answers, so the expected size has to grow
    // with each reported wait.
    size_t reports = 0;
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        host.SetFailAnswer(answer);
        // A timeout alone doesn't make the wait fail: the host's 1 turns it into 0, and only its 0
        // gives 1.
        EXPECT_EQ(alg->BusyWait(5, AlgorithmTypes::DEV_OP_READ, 0x1234, true), answer == 0 ? 1 : 0);
        ASSERT_EQ(host.FailReports().size(), ++reports);
        EXPECT_EQ(host.FailReports().back().op, AlgorithmTypes::DEV_OP_READ);
        EXPECT_EQ(host.FailReports().back().dutMask, 0x2);
        EXPECT_EQ(host.FailReports().back().value, 0x1234u);
        // Without report the wait ends quietly.
        EXPECT_EQ(alg->BusyWait(5, AlgorithmTypes::DEV_OP_READ, 0x1234, false), 0);
        EXPECT_EQ(host.FailReports().size(), reports);
    }
    Package(1)->Faults().dead = false;
}

TEST_F(StdNandCommands, ReadCommandOnAStuckDeviceReportsBlockAndPage) {
    Ready();
    Package(2)->Faults().dead = true;
    host.SetFailAnswer(0);
    const uint32_t dev[4] = {3, 3, 3, 3};
    EXPECT_EQ(alg->BlkAddSet(0x00, true, 3, dev, 9, 20, false), 1);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x4);
    // The reported value is page | block << 12, here 0x3009 for block 3 and page 9.
    EXPECT_EQ(host.FailReports()[0].value, (3u << 12) | 9u);
    Package(2)->Faults().dead = false;
}

TEST_F(StdNandCommands, SingleDieAndSocketNumbers) {
    MakeInit();
    EXPECT_EQ(alg->SwitchToDie(0, nullptr), 1);
    const uint32_t idx[4] = {1, 1, 1, 1};
    EXPECT_EQ(alg->CheckDieExist(0, idx), 1);
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(3), 3);
    // A word past the last socket number gives socket 0.
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(5), 0);
    EXPECT_EQ(StdNand::DeviceAddrCompute(0xABC, 0x3F), 0xABC03Fu);
    EXPECT_TRUE(host.DutStateCalls().empty());
}

}  // namespace
}  // namespace stdnandtest
