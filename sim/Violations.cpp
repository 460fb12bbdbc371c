/*
 * Keeps violations in one process-wide list, with each access to it made under the same mutex.
 * Record appends, Take removes one kind, and Describe formats a snapshot obtained through All.
 */
#include "Violations.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "SimClock.h"

namespace sim {
namespace {

struct Store {
    std::mutex mu;
    std::vector<Violation> list;
};

// The local static is built on first use, and the language makes that initialization thread-safe.
Store& TheStore() {
    static Store s;
    return s;
}

}  // namespace

const char* ToString(ViolationKind k) {
    switch (k) {
        case ViolationKind::BusUnmapped: return "BusUnmapped";
        case ViolationKind::BusNullAddress: return "BusNullAddress";
        case ViolationKind::BusWidth: return "BusWidth";
        case ViolationKind::BusReadOnly: return "BusReadOnly";
        case ViolationKind::BusWriteOnly: return "BusWriteOnly";
        case ViolationKind::HostBuffer: return "HostBuffer";
        case ViolationKind::HostUsage: return "HostUsage";
        case ViolationKind::EventLogLine: return "EventLogLine";
        case ViolationKind::OseBuffer: return "OseBuffer";
        case ViolationKind::OseUsage: return "OseUsage";
        case ViolationKind::Device: return "Device";
        case ViolationKind::Controller: return "Controller";
        case ViolationKind::Cpu: return "Cpu";
    }
    // Reached only when k holds a value outside the enumerators.
    return "Unknown";
}

void Violations::Record(ViolationKind kind, uint32_t addr, std::string text) {
    // The entry is built before locking, so entries from concurrent threads may lie in the list
    // out of time order.
    Violation v{kind, SimClock::NowNs(), addr, std::move(text)};
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mu);
    s.list.push_back(std::move(v));
}

// Returns a copy made under the lock, so callers can iterate while other threads record.
std::vector<Violation> Violations::All() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.list;
}

size_t Violations::Count() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.list.size();
}

size_t Violations::Count(ViolationKind kind) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mu);
    return static_cast<size_t>(std::count_if(s.list.begin(), s.list.end(),
                                             [kind](const Violation& v) { return v.kind == kind; }));
}

size_t Violations::Take(ViolationKind kind) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mu);
    // Entries that stay move to the front in their order. Taking HostUsage from HostUsage, Device,
    // HostUsage leaves Device and returns 2. The count must precede erase, which invalidates the
    // iterator.
    const auto it = std::remove_if(s.list.begin(), s.list.end(),
                                   [kind](const Violation& v) { return v.kind == kind; });
    const size_t n = static_cast<size_t>(s.list.end() - it);
    s.list.erase(it, s.list.end());
    return n;
}

void Violations::Clear() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mu);
    s.list.clear();
}

std::string Violations::Describe() {
    std::string out;
    // All() releases the mutex before formatting starts, so slow string work does not block
    // recording threads.
    for (const Violation& v : All()) {
        // Only the bounded prefix goes through this buffer; the text is appended separately, so
        // its length is not limited.
        char head[96];
        std::snprintf(head, sizeof head, "%s @%" PRIu64 " ns addr 0x%08" PRIX32 ": ", ToString(v.kind),
                      v.timeNs, v.addr);
        out += head;
        out += v.text;
        out += '\n';
    }
    return out;
}

}  // namespace sim
