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

void ProgrammerFixture::Rebuild(const sim::ProgrammerConfig& config) {
    sim::Programmer().Reset(config, host);
    if (m_traces) ApplyTraces();
}

void ProgrammerFixture::TracesOn() {
    m_traces = true;
    ApplyTraces();
}

void ProgrammerFixture::ApplyTraces() {
    sim::Board().Bus().SetTraceEnabled(true);
    sim::Fpga().SetCycleTrace(true);
    for (int i = 0; i < 4; ++i)
        if (sim::SimNandPackage* p = sim::Programmer().Package(i)) p->SetTraceEnabled(true);
}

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
