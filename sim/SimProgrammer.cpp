/*
 * Builds the simulated board, controller and packages from one configuration and hooks them to the
 * host. Reset makes the packages and installs listeners; from then on the host's pin and power
 * changes arrive through those until Disconnect removes them.
 */
#include "SimProgrammer.h"

namespace sim {

// With only DUT 0 and DUT 2 populated the result is 0x01 | 0x04 = 0x05.
uint8_t ProgrammerConfig::PopulatedMask() const {
    uint8_t m = 0;
    for (int i = 0; i < 4; ++i)
        if (sockets[static_cast<size_t>(i)].populated) m = static_cast<uint8_t>(m | (1u << i));
    return m;
}

void SimProgrammer::Reset(const ProgrammerConfig& config, SimHost& host) {
    m_config = config;
    BoardOptions opts = config.boardOptions;
    opts.fpgaVersion = config.Version();
    Board().Reset(config.board, opts);

    SimFpga& fpga = Fpga();
    fpga.DetachAll();
    fpga.SetWiring(config.wiring);
    fpga.ResetHostPins();
    fpga.SetFloat(config.floatFixed, config.floatValue, config.floatSeed);
    fpga.Reset(config.Version());
    for (int i = 0; i < 4; ++i) {
        const SocketConfig& s = config.sockets[static_cast<size_t>(i)];
        // Dropped before the populated test, so a socket that is now empty does not keep its
        // former package.
        m_packages[static_cast<size_t>(i)].reset();
        if (!s.populated) continue;
        auto pkg = std::make_shared<SimNandPackage>(s.geometry, s.dies);
        pkg->SetFloatFixed(config.floatFixed, config.floatValue);
        m_packages[static_cast<size_t>(i)] = pkg;
        fpga.Attach(i, WrapPackage(pkg));
    }

    host.SetPowerSupplies(config.powerSupplies);
    host.SetPopulatedDutMask(config.PopulatedMask());
    host.SetPinListener([](int pin, int level) { Fpga().SetHostPinLevel(pin, level); });
    host.SetPowerListener([](bool on) { Programmer().SetPower(on); });
    m_powered = false;
    // Runs after the packages exist, so new ones take on the host's present power state without
    // waiting for its next change.
    SetPower(host.Powered());
}

void SimProgrammer::Disconnect(SimHost& host) {
    host.SetPinListener(nullptr);
    host.SetPowerListener(nullptr);
}

void SimProgrammer::SetPower(bool on) {
    m_powered = on;
    for (auto& p : m_packages)
        if (p) p->SetPowered(on);
}

// An index outside 0 to 3 gives null, just as an empty socket does.
SimNandPackage* SimProgrammer::Package(int dut) const {
    return (dut >= 0 && dut < 4) ? m_packages[static_cast<size_t>(dut)].get() : nullptr;
}

std::shared_ptr<SimNandPackage> SimProgrammer::PackagePtr(int dut) const {
    return (dut >= 0 && dut < 4) ? m_packages[static_cast<size_t>(dut)] : nullptr;
}

SimProgrammer& Programmer() {
    static SimProgrammer p;
    return p;
}

}  // namespace sim
