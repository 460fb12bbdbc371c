#include "ProgrammerFixture.h"

namespace simtest {

void ProgrammerFixture::SetUp() {
    SimFixture::SetUp();
    Rebuild(Config());
}

void ProgrammerFixture::TearDown() {
    SimFixture::TearDown();
    sim::Programmer().Disconnect(host);
}

void ProgrammerFixture::Rebuild(const sim::ProgrammerConfig& config) { sim::Programmer().Reset(config, host); }

void ProgrammerFixture::Rebuild(sim::FpgaPreset preset) {
    sim::ProgrammerConfig c = Config();
    c.fpga = preset;
    c.fpgaVersion = 0;
    Rebuild(c);
}

void ProgrammerFixture::PowerUp() {
    host.SupplySet0(330, 0);
    host.SupplySet2(330, 0);
    host.SupplyEnable(1, 0);
}

}  // namespace simtest
