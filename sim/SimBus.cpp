/*
 * Simulates the bus that hardware accesses go through. Each read or write becomes one cycle under
 * the process-wide hardware lock: it is counted, checked against the bus rules, handed to the
 * region mapped at the address, traced if wanted, and then charged to the simulated clock. A
 * forbidden access does not stop the program; it is recorded as a violation and a read gives 0.
 * Mistakes in setting up the map do abort, which keeps the mapping list sorted and free of
 * overlaps, as the address search requires.
 */
#include "SimBus.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "SimClock.h"
#include "platform/Cpu.h"
#include "platform/Endian.h"

namespace sim {
namespace {

// The flat cost of a cycle while no timing function is set.
constexpr uint32_t kDefaultCostNs = 500;
constexpr size_t kDefaultTraceLimit = size_t{1} << 20;

// Gives -1 for an unknown width; RamRegion::Allowed checks for that before it indexes m_allow.
int WidthIndex(int width) { return width == 8 ? 0 : width == 16 ? 1 : width == 32 ? 2 : -1; }

[[noreturn]] void SetupFault(const char* what, hw::BusAddr base, uint32_t size, const std::string& name) {
    std::fprintf(stderr, "sim bus: %s: region '%s' at 0x%08" PRIX32 " size 0x%" PRIX32 "\n", what,
                 name.c_str(), base, size);
    std::abort();
}

}  // namespace

// Recursive, so a region handler running inside a cycle can take the lock again on the same
// thread, for instance through a back door.
std::recursive_mutex& HardwareLock() {
    // Never destroyed: models may still lock it during static destruction.
    static std::recursive_mutex* mu = new std::recursive_mutex;
    return *mu;
}

// ---------------------------------------------------------------------------
// RamRegion

RamRegion::RamRegion(uint32_t size, bool allow8, bool allow16, bool allow32)
    : m_bytes(size, 0), m_allow{allow8, allow16, allow32} {}

bool RamRegion::Allowed(int width) const {
    const int i = WidthIndex(width);
    return i >= 0 && m_allow[i];
}

bool RamRegion::Read(uint32_t off, int width, uint32_t& value) {
    // Summed in 64 bits, so an offset near 0xFFFFFFFF cannot wrap round and pass the size check. A
    // 16-bit access at the last byte is refused, as its end lies one past the size.
    const uint64_t end = uint64_t{off} + static_cast<uint32_t>(width / 8);
    if (!Allowed(width) || end > m_bytes.size()) return false;
    const uint8_t* p = m_bytes.data() + off;
    // The bytes are kept in big-endian order: after a 32-bit write of 0x12345678, an 8-bit read at
    // the same offset gives 0x12, if both widths are allowed.
    value = width == 8 ? p[0] : width == 16 ? hw::load_be16(p) : hw::load_be32(p);
    return true;
}

bool RamRegion::Write(uint32_t off, int width, uint32_t value) {
    const uint64_t end = uint64_t{off} + static_cast<uint32_t>(width / 8);
    // All checks come before the first store, so a refused write leaves the memory unchanged.
    if (m_readOnly || !Allowed(width) || end > m_bytes.size()) return false;
    uint8_t* p = m_bytes.data() + off;
    if (width == 8) {
        p[0] = static_cast<uint8_t>(value);
    } else if (width == 16) {
        hw::store_be16(p, static_cast<uint16_t>(value));
    } else {
        hw::store_be32(p, value);
    }
    return true;
}

ViolationKind RamRegion::RefusalKind(uint32_t off, int width, bool write) {
    (void)off;
    // Read-only is reported only if the width itself was allowed; other refusals count as a wrong
    // width.
    if (write && m_readOnly && Allowed(width)) return ViolationKind::BusReadOnly;
    return ViolationKind::BusWidth;
}

// ---------------------------------------------------------------------------
// SimBus

struct SimBus::Impl {
    struct Mapping {
        hw::BusAddr base;
        uint32_t size;
        std::shared_ptr<Region> region;
        std::string name;
    };

    std::recursive_mutex& mu = HardwareLock();
    std::vector<Mapping> maps;  // sorted by base, no overlaps
    uint32_t costNs = kDefaultCostNs;
    // While this is empty, costNs applies.
    Timing timing;
    uint64_t count = 0;
    std::vector<Access> trace;
    bool traceOn = false;
    size_t traceLimit = kDefaultTraceLimit;

    // The mapping found last: loops hit the same region again and again.
    mutable size_t lastFound = 0;

    // Needs the lock even though it is const, because it updates lastFound. Returns null for an
    // address in a gap between regions.
    const Mapping* Find(hw::BusAddr a) const {
        // The remembered index is only a hint. It is checked against the list size and the address
        // is tested again, so Map and Unmap need not reset it.
        if (lastFound < maps.size()) {
            const Mapping& m = maps[lastFound];
            if (a >= m.base && uint64_t{a} < uint64_t{m.base} + m.size) return &m;
        }
        // Finds the first mapping that starts above the address; the one before it is the only one
        // that can hold it, since mappings do not overlap. The end must still be checked, because
        // the address may lie in the gap after that mapping.
        auto it = std::upper_bound(maps.begin(), maps.end(), a,
                                   [](hw::BusAddr x, const Mapping& m) { return x < m.base; });
        if (it == maps.begin()) return nullptr;
        --it;
        if (uint64_t{a} >= uint64_t{it->base} + it->size) return nullptr;
        lastFound = static_cast<size_t>(it - maps.begin());
        return &*it;
    }

    uint32_t Cost(hw::BusAddr a, int width) const { return timing ? timing(a, width) : costNs; }

    void Log(const Access& acc) {
        // Drop the oldest entries in batches so that appending stays cheap.
        if (trace.size() >= traceLimit + traceLimit / 8 + 1) {
            // With a limit of 800, the trace grows to 901 entries; the next call keeps the newest
            // 799 and appends one, giving 800. Between trims it can thus hold about an eighth more
            // than the limit.
            trace.erase(trace.begin(), trace.end() - static_cast<std::ptrdiff_t>(traceLimit - 1));
        }
        trace.push_back(acc);
    }

    // One bus cycle. For a read, value receives the result (0 on a violation).
    void Cycle(hw::BusAddr a, int width, bool write, uint32_t& value) {
        std::lock_guard<std::recursive_mutex> lock(mu);
        // Taken before the handler runs, so the trace shows when the cycle began even if the
        // handler moves the clock.
        const uint64_t t = SimClock::NowNs();
        ++count;
        if (!write) value = 0;
        Route(a, width, write, value);
        // Refused accesses are traced too, with 0 as the value of a read. Without an installed
        // processor, interrupts are noted as enabled.
        if (traceOn) Log(Access{a, width, write, value, hw::CpuInstalled() ? hw::Cpu().IrqEnabled() : true, t});
        // Time moves only after the handler has run, so a timer read gives the time at the start
        // of its own cycle. Violations cost time as well.
        SimClock::AdvanceNs(Cost(a, width));
    }

    // The bus rules, then the region's handler.
    void Route(hw::BusAddr a, int width, bool write, uint32_t& value) {
        const uint32_t bytes = static_cast<uint32_t>(width / 8);
        const char* dir = write ? "write" : "read";
        char text[160];
        // Tested before alignment and mapping, so a null pointer access gets its own violation
        // kind.
        if (a == 0) {
            std::snprintf(text, sizeof text, "%d-bit %s at address 0", width, dir);
            Violations::Record(ViolationKind::BusNullAddress, a, text);
            return;
        }
        if (a % bytes != 0) {
            std::snprintf(text, sizeof text, "misaligned %d-bit %s at 0x%08" PRIX32, width, dir, a);
            Violations::Record(ViolationKind::BusWidth, a, text);
            return;
        }
        const Mapping* m = Find(a);
        // The whole access must fit. A 32-bit read at the start of a 2-byte region finds the
        // mapping but reaches past its end, and so counts as unmapped.
        if (m == nullptr || uint64_t{a} + bytes > uint64_t{m->base} + m->size) {
            std::snprintf(text, sizeof text, "%d-bit %s at unmapped 0x%08" PRIX32, width, dir, a);
            Violations::Record(ViolationKind::BusUnmapped, a, text);
            return;
        }
        const uint32_t off = a - m->base;
        // The handler works on a copy, so whatever it leaves there when it refuses a read does not
        // reach the caller, who gets 0.
        uint32_t v = write ? value : 0;
        const bool taken = write ? m->region->Write(off, width, v) : m->region->Read(off, width, v);
        if (taken) {
            if (!write) value = v;
            return;
        }
        // Asked only after a refusal, to let the region say which rule was broken.
        const ViolationKind k = m->region->RefusalKind(off, width, write);
        std::snprintf(text, sizeof text, "%d-bit %s at 0x%08" PRIX32 " (%s +0x%" PRIX32 ") refused", width, dir, a,
                      m->name.c_str(), off);
        Violations::Record(k, a, text);
    }
};

SimBus::SimBus() : m_impl(std::make_unique<Impl>()) {}
SimBus::~SimBus() = default;

void SimBus::Map(hw::BusAddr base, uint32_t size, std::shared_ptr<Region> region, std::string name) {
    if (size == 0) SetupFault("empty range", base, size, name);
    // A region may end exactly at the top of the 32-bit space; only going beyond it aborts.
    if (uint64_t{base} + size > (uint64_t{1} << 32)) SetupFault("range past the end of the bus", base, size, name);
    if (base == 0) SetupFault("range covers address 0", base, size, name);
    if (!region) SetupFault("no region handler", base, size, name);
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    auto& maps = m_impl->maps;
    for (const Impl::Mapping& m : maps) {
        // Ranges exclude their end, so a region ending at 0x2000 and one starting there are
        // neighbours and do not overlap.
        if (uint64_t{base} < uint64_t{m.base} + m.size && uint64_t{m.base} < uint64_t{base} + size) {
            SetupFault(("overlaps region '" + m.name + "'").c_str(), base, size, name);
        }
    }
    auto it = std::upper_bound(maps.begin(), maps.end(), base,
                               [](hw::BusAddr x, const Impl::Mapping& m) { return x < m.base; });
    // Inserted at its sorted place, which the binary search in Find depends on.
    maps.insert(it, Impl::Mapping{base, size, std::move(region), std::move(name)});
}

// The address must be the exact base given to Map; one inside the region finds nothing and returns
// false.
bool SimBus::Unmap(hw::BusAddr base) {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    auto& maps = m_impl->maps;
    auto it = std::find_if(maps.begin(), maps.end(), [base](const Impl::Mapping& m) { return m.base == base; });
    if (it == maps.end()) return false;
    maps.erase(it);
    return true;
}

// Removes the mappings only; count, trace and timing stay, unlike with Reset.
void SimBus::UnmapAll() {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    m_impl->maps.clear();
}

// A pure query: no cycle is counted and no time passes.
bool SimBus::IsMapped(hw::BusAddr a) const {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    return m_impl->Find(a) != nullptr;
}

uint8_t SimBus::Read8(hw::BusAddr a) {
    uint32_t v = 0;
    m_impl->Cycle(a, 8, false, v);
    return static_cast<uint8_t>(v);
}

uint16_t SimBus::Read16(hw::BusAddr a) {
    uint32_t v = 0;
    m_impl->Cycle(a, 16, false, v);
    return static_cast<uint16_t>(v);
}

uint32_t SimBus::Read32(hw::BusAddr a) {
    uint32_t v = 0;
    m_impl->Cycle(a, 32, false, v);
    return v;
}

void SimBus::Write8(hw::BusAddr a, uint8_t v) {
    // Cycle takes its value by reference for the sake of reads, so a write hands it a local copy.
    uint32_t x = v;
    m_impl->Cycle(a, 8, true, x);
}

void SimBus::Write16(hw::BusAddr a, uint16_t v) {
    uint32_t x = v;
    m_impl->Cycle(a, 16, true, x);
}

void SimBus::Write32(hw::BusAddr a, uint32_t v) {
    uint32_t x = v;
    m_impl->Cycle(a, 32, true, x);
}

void SimBus::SetAccessCostNs(uint32_t ns) {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    m_impl->costNs = ns;
    // A timing function would take precedence over the flat cost, so it is dropped for the new
    // value to take effect.
    m_impl->timing = nullptr;
}

// An empty function brings the flat cost back.
void SimBus::SetAccessTiming(Timing t) {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    m_impl->timing = std::move(t);
}

uint32_t SimBus::CostOf(hw::BusAddr a, int width) const {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    return m_impl->Cost(a, width);
}

// Gives the flat cost even while a timing function is in force; CostOf tells what an access would
// really be charged.
uint32_t SimBus::AccessCostNs() const {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    return m_impl->costNs;
}

uint64_t SimBus::AccessCount() const {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    return m_impl->count;
}

// Refers to the live vector and takes no lock, so use it only while no other thread drives the
// bus. TraceSnapshot copies under the lock instead.
const std::vector<SimBus::Access>& SimBus::Trace() const { return m_impl->trace; }

std::vector<SimBus::Access> SimBus::TraceSnapshot() const {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    return m_impl->trace;
}

void SimBus::ClearTrace() {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    m_impl->trace.clear();
}

void SimBus::SetTraceEnabled(bool on) {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    m_impl->traceOn = on;
}

void SimBus::SetTraceLimit(size_t entries) {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    // At least 1, because Log subtracts one from the limit and would wrap at 0.
    m_impl->traceLimit = entries == 0 ? 1 : entries;
    auto& tr = m_impl->trace;
    if (tr.size() > m_impl->traceLimit) {
        // Lowering the limit takes effect at once and keeps the newest entries.
        tr.erase(tr.begin(), tr.end() - static_cast<std::ptrdiff_t>(m_impl->traceLimit));
    }
}

// Also drops the timing function, so a board with its own timing must set it again afterwards.
void SimBus::Reset() {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mu);
    m_impl->maps.clear();
    m_impl->costNs = kDefaultCostNs;
    m_impl->timing = nullptr;
    m_impl->count = 0;
    m_impl->trace.clear();
    // clear alone keeps the capacity; this asks for the memory of a long trace to be given back.
    m_impl->trace.shrink_to_fit();
    m_impl->traceOn = false;
    m_impl->traceLimit = kDefaultTraceLimit;
}

}  // namespace sim
