// The fixture for tests that drive the whole simulated programmer: on top of
// SimFixture (fresh clock, board, kernel, host and module state; fails on any
// undeclared violation) it builds the programmer of Config(): the board, the
// FPGA controller preset, the adapter wiring and the four sockets' devices,
// wired to the host. A test class overrides Config(); a test that needs
// another programmer mid-way calls Rebuild.
#pragma once

#include "SimFixture.h"
#include "SimFpga.h"
#include "SimNand.h"
#include "SimProgrammer.h"

namespace simtest {

class ProgrammerFixture : public SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    virtual sim::ProgrammerConfig Config() const { return {}; }
    // Rebuilds the programmer (board, controller, sockets) with this
    // configuration; the clock and the violation record go on.
    void Rebuild(const sim::ProgrammerConfig& config);
    // Rebuilds with Config() but another controller preset.
    void Rebuild(sim::FpgaPreset preset);

    static sim::SimFpga& Fpga() { return sim::Fpga(); }
    static sim::SimNandPackage* Package(int dut) { return sim::Programmer().Package(dut); }
    // Supplies 0 and 2 on and enabled (the devices are powered).
    void PowerUp();
    // Turns the bus, controller-cycle and device traces on, now and after
    // every Rebuild (they are off by default: a test that reads one asks).
    void TracesOn();

private:
    bool m_traces = false;
    void ApplyTraces();
};

}  // namespace simtest
