// The process-wide slots through which the module reaches the bus and the
// processor.
#include <cstdio>
#include <cstdlib>

#include "platform/Bus.h"
#include "platform/Cpu.h"

namespace hw {
namespace {
IBus* g_bus = nullptr;
ICpu* g_cpu = nullptr;

// Does not return, so Bus() and Cpu() can dereference their slot after the check.
[[noreturn]] void Missing(const char* what) {
    std::fprintf(stderr, "hw: no %s installed\n", what);
    std::abort();
}
}  // namespace

// The slot holds a plain pointer: the caller keeps ownership, and null uninstalls the bus.
void SetBus(IBus* bus) { g_bus = bus; }
bool BusInstalled() { return g_bus != nullptr; }
IBus& Bus() {
    if (g_bus == nullptr) Missing("bus");
    return *g_bus;
}

void SetCpu(ICpu* cpu) { g_cpu = cpu; }
bool CpuInstalled() { return g_cpu != nullptr; }
ICpu& Cpu() {
    if (g_cpu == nullptr) Missing("processor interface");
    return *g_cpu;
}

// Turns a word index into a byte address: base 0x1000 with i = 3 gives 0x100C.
BusAddr Ram32::At(uint32_t i) const {
    if (i >= m_words) {
        std::fprintf(stderr, "hw: RAM index %u past %u words at 0x%08X\n", i, m_words, m_base);
        std::abort();
    }
    return m_base + 4u * i;
}

}  // namespace hw
