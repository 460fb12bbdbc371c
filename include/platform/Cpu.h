// Processor interface: special-purpose registers, the external-interrupt
// enable, the data cache and calibrated empty loops.
#pragma once

#include <cstdint>

#include "platform/Bus.h"

namespace hw {

constexpr int kSprImmr = 638;  // internal memory map base (low 16 bits: part and mask numbers)

class ICpu {
public:
    virtual uint32_t ReadSPR(int spr) = 0;
    virtual uint32_t ReadPVR() = 0;
    // Switches external interrupts off and returns whether they were on.
    virtual bool IrqOff() = 0;
    // Puts the interrupt enable back as IrqOff reported it.
    virtual void IrqRestore(bool wasOn) = 0;
    virtual bool IrqEnabled() = 0;
    // n turns of an empty loop.
    virtual void Spin(uint32_t n) = 0;
    // Writes back and invalidates the data cache lines over [a, a + len).
    virtual void FlushDCache(BusAddr a, uint32_t len) = 0;

protected:
    ~ICpu() = default;
};

void SetCpu(ICpu* cpu);
ICpu& Cpu();
bool CpuInstalled();

// Interrupts off for the life of the scope, restored on every way out
// (including an error raised through the host, which unwinds).
class IrqOffScope {
public:
    IrqOffScope() : m_wasOn(Cpu().IrqOff()) {}
    ~IrqOffScope() { Cpu().IrqRestore(m_wasOn); }
    IrqOffScope(const IrqOffScope&) = delete;
    IrqOffScope& operator=(const IrqOffScope&) = delete;

private:
    bool m_wasOn;
};

// The data cache line size that a processor version register implies.
constexpr uint32_t CacheLineBytes(uint32_t pvr) {
    const uint32_t upper = pvr >> 16;
    return (upper == 0x50 || upper == 0x20) ? 16u : 32u;
}

}  // namespace hw
