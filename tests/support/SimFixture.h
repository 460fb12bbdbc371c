// The fixture every test of the module on the simulated programmer starts
// from: a fresh board (bus, processor, FPGA registers), kernel and host, and
// the module's process-wide state rebuilt. A test fails on any platform
// violation it did not declare (Expect), on a host buffer or signal buffer
// left behind, and on a pool block left live.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"
#include "Violations.h"

namespace simtest {

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Declares violations of a kind as expected; returns how many there were.
    size_t Expect(sim::ViolationKind kind) { return sim::Violations::Take(kind); }

    // Board preset for SetUp; a test class overrides it before SetUp runs.
    virtual sim::BoardPreset Preset() const { return sim::BoardPreset::FpgaOnCs3; }
    virtual sim::BoardOptions Options() const { return {}; }

    sim::SimHost host;
};

}  // namespace simtest
