/*
 * Models the processor's special registers, interrupt enable, spin loop and cache flush as state
 * that a caller can set and observe. One mutex guards the registers and counters; the interrupt
 * flag is atomic besides, so IrqEnabled reads it without the lock. IrqOff and IrqRestore work as a
 * pair through the returned previous state.
 */
#include "SimCpu.h"

#include <string>

#include "SimClock.h"
#include "Violations.h"

namespace sim {
SimCpu::SimCpu() { Reset(); }

uint32_t SimCpu::ReadSPR(int spr) {
    {
        std::lock_guard<std::mutex> lock(m_mu);
        const auto it = m_sprs.find(spr);
        if (it != m_sprs.end()) return it->second;
    }
    // The lock has been released by now, so the violation is recorded without m_mu held.
    Violations::Record(ViolationKind::Cpu, 0, "read of unknown special-purpose register " + std::to_string(spr));
    return 0;
}

uint32_t SimCpu::ReadPVR() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_pvr;
}

bool SimCpu::IrqOff() {
    std::lock_guard<std::mutex> lock(m_mu);
    const bool was = m_irqOn.exchange(false);
    // A nested IrqOff finds the flag already off and returns false, and IrqRestore(false) does
    // nothing, so the stretch measured runs from the outermost switch-off.
    if (was) {
        ++m_irqOffCount;
        m_irqOffSinceNs = SimClock::NowNs();
    }
    return was;
}

void SimCpu::IrqRestore(bool wasOn) {
    if (!wasOn) return;
    std::lock_guard<std::mutex> lock(m_mu);
    if (!m_irqOn.exchange(true)) {
        const uint64_t now = SimClock::NowNs();
        // The clock can be behind the start if SimClock was reset in between; the length is then 0
        // and not a huge unsigned difference.
        const uint64_t len = now >= m_irqOffSinceNs ? now - m_irqOffSinceNs : 0;
        if (len > m_longestIrqOffNs) m_longestIrqOffNs = len;
    }
}

bool SimCpu::IrqEnabled() { return m_irqOn.load(); }

void SimCpu::Spin(uint32_t n) {
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_spinTurns += n;
    }
    // The product is formed in 64 bits: 300,000,000 turns give 6,000,000,000 ns, more than 32 bits
    // hold.
    SimClock::AdvanceNs(uint64_t{n} * kSpinTurnNs);
}

void SimCpu::FlushDCache(hw::BusAddr a, uint32_t len) {
    std::lock_guard<std::mutex> lock(m_mu);
    ++m_flushCount;
    m_lastFlushAddr = a;
    m_lastFlushLen = len;
}

void SimCpu::SetSpr(int spr, uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_sprs[spr] = value;
}

void SimCpu::SetPvr(uint32_t pvr) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_pvr = pvr;
}

uint64_t SimCpu::IrqOffCount() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_irqOffCount;
}

uint64_t SimCpu::LongestIrqOffNs() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_longestIrqOffNs;
}

uint64_t SimCpu::FlushCount() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_flushCount;
}

hw::BusAddr SimCpu::LastFlushAddr() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_lastFlushAddr;
}

uint32_t SimCpu::LastFlushLen() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_lastFlushLen;
}

uint64_t SimCpu::SpinTurns() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_spinTurns;
}

void SimCpu::Reset() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_irqOn.store(true);
    m_sprs.clear();
    m_sprs[hw::kSprImmr] = kDefaultImmr;
    m_pvr = kDefaultPvr;
    m_irqOffCount = 0;
    m_irqOffSinceNs = 0;
    m_longestIrqOffNs = 0;
    m_flushCount = 0;
    m_lastFlushAddr = 0;
    m_lastFlushLen = 0;
    m_spinTurns = 0;
}

}  // namespace sim
