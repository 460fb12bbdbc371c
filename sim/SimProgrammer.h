// The simulated programmer as one piece: the controller board, the FPGA NAND
// controller with a variant preset, the adapter wiring and a NAND package in
// each populated socket, wired to the simulated host's hardware side:
//  - the host's PinLevelSet levels reach the controller's pins;
//  - the packages are powered while the host says Powered();
//  - the host's populated sockets are the configured ones (register 6 gets
//    their active bits).
// One Reset(config, host) rebuilds all of it. It resets the board (bus map,
// processor, register block) but not the clock or the violation record:
// sim::ResetCore (or the test fixture) does those first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "SimBoard.h"
#include "SimFpga.h"
#include "SimHost.h"
#include "SimNand.h"

namespace sim {

struct SocketConfig {
    bool populated = true;
    NandGeometry geometry{};  // this build's device: x16, 4096 x 64 x (1024 + 64), 2 + 3 cycles
    std::vector<SimNandPackage::DieConfig> dies{SimNandPackage::DieConfig{}};  // one die, CE# on pin 8
};

struct ProgrammerConfig {
    FpgaPreset fpga = FpgaPreset::Std;
    uint32_t fpgaVersion = 0;  // non-zero: this version register value instead of the preset's
    BoardPreset board = BoardPreset::FpgaOnCs3;
    BoardOptions boardOptions{};  // its fpgaVersion is replaced by the controller's
    AdapterWiring wiring{};
    std::array<SocketConfig, 4> sockets{};  // by DUT (socket number 4 - DUT)
    bool floatFixed = false;                // floating bus: seeded pseudo-random, or floatValue
    uint16_t floatValue = 0xFFFF;
    uint32_t floatSeed = 0x2545F491;
    uint8_t powerSupplies = 0x5;  // supplies that must be non-zero for power (host setting)

    uint32_t Version() const { return fpgaVersion != 0 ? fpgaVersion : FpgaPresetVersion(fpga); }
    // Mask of populated sockets, bit i = DUT i.
    uint8_t PopulatedMask() const;
};

class SimProgrammer {
public:
    void Reset(const ProgrammerConfig& config, SimHost& host);
    // Takes the host's hooks off again (the host outlives nothing here).
    void Disconnect(SimHost& host);

    const ProgrammerConfig& Config() const { return m_config; }
    SimFpga& Controller() { return Fpga(); }
    // The package in a DUT's socket; null for an empty socket.
    SimNandPackage* Package(int dut) const;
    std::shared_ptr<SimNandPackage> PackagePtr(int dut) const;
    bool Powered() const { return m_powered; }

private:
    void SetPower(bool on);

    ProgrammerConfig m_config;
    std::array<std::shared_ptr<SimNandPackage>, 4> m_packages{};
    bool m_powered = false;
};

// The process-wide programmer.
SimProgrammer& Programmer();

}  // namespace sim
