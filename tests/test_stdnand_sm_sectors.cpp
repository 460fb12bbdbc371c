// Bit errors per sector on the controller with bit-error records: a page
// whose errors stay within the page allowance still fails when one
// 512-byte sector holds more than "Error bits allowed per sector".
#include <gtest/gtest.h>

#include <string>

#include "stdnand_sm_job.h"

namespace stdnandtest {
namespace {

class SmSectors : public SmRoad {
protected:
    sim::ProgrammerConfig Config() const override { return Cfg(sim::FpgaPreset::ErrR1); }
};

TEST_F(SmSectors, ASectorOverItsAllowanceFailsThePage) {
    host.SetNumber("Error bits allowed in one page", 4);
    host.SetNumber("Error bits allowed per sector", 1);
    afterBlank = [this] {
        // DUT 3, block 0: page 2 has two bits in sector 0; page 4 one bit in
        // sector 0 and one in sector 1; page 6 three bits in sector 3.
        auto& flips = Package(3)->Faults().persistentFlips;
        flips[2] = {{9, 0x0003}};
        flips[4] = {{9, 0x0001}, {300, 0x0100}};
        flips[6] = {{800, 0x0007}};
    };
    const Outcome o = Window1Verify(100);
    EXPECT_EQ(o.road, StdNand::Road::StateMachine);
    ASSERT_EQ(o.fails.size(), 1u);  // the host drops the socket at its first failure
    EXPECT_EQ(o.fails[0].op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(o.fails[0].dutMask, 0x8);
    EXPECT_EQ(o.fails[0].value, 2u);
    int sectorLines = 0;
    for (const auto& l : host.EventLog())
        if (l.find("Verify blk 0 page 2 sector 0 - fail Skt1 (2 bit-errors)") == 0) ++sectorLines;
    EXPECT_EQ(sectorLines, 1);
}

TEST_F(SmSectors, ErrorsSpreadOverSectorsPass) {
    host.SetNumber("Error bits allowed in one page", 4);
    host.SetNumber("Error bits allowed per sector", 1);
    afterBlank = [this] {
        auto& flips = Package(3)->Faults().persistentFlips;
        flips[4] = {{9, 0x0001}, {300, 0x0100}, {600, 0x0010}};
    };
    const Outcome o = Window1Verify(100);
    EXPECT_TRUE(o.fails.empty());
    EXPECT_EQ(o.results.back(), 0);
}

}  // namespace
}  // namespace stdnandtest
