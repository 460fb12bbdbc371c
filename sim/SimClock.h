// The simulation's one clock, in nanoseconds. Nothing in the simulation
// sleeps: bus accesses, empty loops, kernel delays and the host's Delay and
// Wait advance this clock. The clock is process-wide and thread-safe.
#pragma once

#include <cstdint>

namespace sim {

class SimClock {
public:
    static uint64_t NowNs();
    static void AdvanceNs(uint64_t ns);
    static void AdvanceUs(uint64_t us) { AdvanceNs(us * 1000u); }
    // Microseconds as the kernel's 32-bit clock shows them:
    // (NowNs() / 1000 + offset) truncated to 32 bits, so it wraps from
    // 0xFFFFFFFF to 0.
    static uint32_t NowUs32();
    // Offsets the kernel's microsecond clock, so a test can start it just
    // before its wrap.
    static void SetUsOffset(uint32_t offset);
    // Time 0, offset 0.
    static void Reset();
};

}  // namespace sim
