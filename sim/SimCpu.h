// The simulated processor of the controller board (one CPU).
//
//  - ReadSPR: 638 gives the internal memory map register (IMMR: map base in
//    the upper 16 bits, part and mask numbers in the lower 16); other
//    registers can be given values with SetSpr. Reading one that has none is
//    a Cpu violation and gives 0.
//  - ReadPVR: configurable, default 0x00500000 (16-byte cache lines).
//  - IrqOff / IrqRestore / IrqEnabled: one external-interrupt enable for the
//    whole processor, whichever thread asks. On at reset.
//  - Spin(n): n turns of an empty loop, kSpinTurnNs of simulated time each.
//  - FlushDCache: counted, last range kept.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/Cpu.h"

namespace sim {

constexpr uint32_t kDefaultPvr = 0x00500000;
// IMMR at reset: map base 0xFA200000, part number 0x00, mask number 0x50.
constexpr uint32_t kDefaultImmr = 0xFA200050;

class SimCpu final : public hw::ICpu {
public:
    static constexpr uint64_t kSpinTurnNs = 20;

    SimCpu();

    uint32_t ReadSPR(int spr) override;
    uint32_t ReadPVR() override;
    bool IrqOff() override;
    void IrqRestore(bool wasOn) override;
    bool IrqEnabled() override;
    void Spin(uint32_t n) override;
    void FlushDCache(hw::BusAddr a, uint32_t len) override;

    // Configuration.
    void SetSpr(int spr, uint32_t value);  // SetSpr(hw::kSprImmr, v) sets the IMMR
    void SetPvr(uint32_t pvr);

    // Observation.
    uint64_t IrqOffCount() const;        // IrqOff calls that switched interrupts off
    uint64_t LongestIrqOffNs() const;    // longest closed stretch with interrupts off
    uint64_t FlushCount() const;
    hw::BusAddr LastFlushAddr() const;
    uint32_t LastFlushLen() const;
    uint64_t SpinTurns() const;

    // Interrupts on, IMMR kDefaultImmr and no other SPR, PVR default, counters 0.
    void Reset();

private:
    mutable std::mutex m_mu;
    std::atomic<bool> m_irqOn{true};
    std::map<int, uint32_t> m_sprs;
    uint32_t m_pvr = kDefaultPvr;
    uint64_t m_irqOffCount = 0;
    uint64_t m_irqOffSinceNs = 0;
    uint64_t m_longestIrqOffNs = 0;
    uint64_t m_flushCount = 0;
    hw::BusAddr m_lastFlushAddr = 0;
    uint32_t m_lastFlushLen = 0;
    uint64_t m_spinTurns = 0;
};

}  // namespace sim
