/*
 * Rebuilds the simulated platform before each test; teardown resets the kernel and checks the host
 * for leaks before it counts violations, so what those steps record still counts.
 */
#include "SimFixture.h"

#include "LM_Phapi.h"

namespace simtest {

void SimFixture::SetUp() {
    sim::SimOse::Reset();
    sim::ResetCore(Preset(), Options());
    host.Reset();
    LM_Phapi::ResetGlobalState();
    sim::Violations::Clear();
    sim::SimOse::ClearConsole();
}

void SimFixture::TearDown() {
    sim::SimOse::Reset();
    host.CheckLeaks();
    LM_Phapi::ResetGlobalState();
    EXPECT_EQ(sim::Violations::Count(), 0u) << sim::Violations::Describe();
    sim::Violations::Clear();
}

}  // namespace simtest
