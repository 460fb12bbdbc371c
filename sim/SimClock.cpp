/*
 * Keeps simulated time in one atomic nanosecond counter and derives the wrapping 32-bit
 * microsecond view from it plus a separate offset, so setting the offset leaves nanosecond time
 * alone.
 */
#include "SimClock.h"

#include <atomic>

namespace sim {
namespace {
std::atomic<uint64_t> g_ns{0};
std::atomic<uint32_t> g_usOffset{0};
}  // namespace

uint64_t SimClock::NowNs() { return g_ns.load(); }

void SimClock::AdvanceNs(uint64_t ns) { g_ns.fetch_add(ns); }

uint32_t SimClock::NowUs32() {
    return static_cast<uint32_t>(g_ns.load() / 1000u + g_usOffset.load());
}

void SimClock::SetUsOffset(uint32_t offset) { g_usOffset.store(offset); }

void SimClock::Reset() {
    g_ns.store(0);
    g_usOffset.store(0);
}

}  // namespace sim
