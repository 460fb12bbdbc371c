// The simulated bus: routes address ranges to region handlers and records
// every violation (unmapped address, address 0, wrong width, write to a
// read-only register). Storage behind regions is byte-addressed big-endian,
// as on the target: a 16-bit read of a 32-bit register holding 0x11223344
// gives 0x1122 on any build machine, an 8-bit read at +1 gives 0x22.
//
// Rules the bus itself applies, before any region sees the access:
//  - address 0 is a BusNullAddress violation (never routed);
//  - a 16-bit access at an odd address or a 32-bit access at an address not a
//    multiple of 4 is a BusWidth violation;
//  - an access no single region covers completely is a BusUnmapped violation.
// A read that breaks a rule returns 0; a write that breaks one changes nothing.
// Every access, good or bad, costs simulated time (added to SimClock after
// the access): SetAccessCostNs sets a flat cost (default 500 ns); the board
// instead installs a timing (SetAccessTiming) that gives each access the
// time its chip select allows. Accesses are logged in the trace while it is
// on (SetTraceEnabled; off by default: a test or tool that reads it turns it
// on).
//
// Thread-safe: accesses and mapping changes are serialised by the
// simulated hardware's one lock (HardwareLock), held while the region
// handler runs (a handler may itself use the bus). The models behind the
// regions (register block, FPGA controller) run their handlers under it and
// take the same lock in their back doors, so that a bus access costs one
// lock and not one per register it touches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Violations.h"
#include "platform/Bus.h"

namespace sim {

// The simulated hardware's one lock (recursive): the bus holds it for the
// whole of an access; the models' back doors take it as well.
std::recursive_mutex& HardwareLock();
using HwGuard = std::lock_guard<std::recursive_mutex>;

// One address range on the bus. Offsets are relative to the region's base.
// A handler returns false when it does not take the access at that offset,
// width or direction; the bus then records the violation of the kind that
// RefusalKind names (the handler may instead record a more precise one
// itself and return true). Handlers run with the bus lock held and see
// accesses that the bus has already checked for alignment and range.
class Region {
public:
    virtual ~Region() = default;
    virtual bool Read(uint32_t off, int width, uint32_t& value) = 0;
    virtual bool Write(uint32_t off, int width, uint32_t value) = 0;
    // The violation a refused access counts as. Default: wrong width.
    virtual ViolationKind RefusalKind(uint32_t off, int width, bool write) {
        (void)off;
        (void)width;
        (void)write;
        return ViolationKind::BusWidth;
    }
};

// Plain byte-addressed big-endian memory with per-width access rules.
// Bytes() is a back door without bus cycle or time; it is not locked, so use
// it only while no other thread is on the bus.
class RamRegion : public Region {
public:
    RamRegion(uint32_t size, bool allow8 = true, bool allow16 = true, bool allow32 = true);
    bool Read(uint32_t off, int width, uint32_t& value) override;
    bool Write(uint32_t off, int width, uint32_t value) override;
    ViolationKind RefusalKind(uint32_t off, int width, bool write) override;
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    // A read-only region refuses every write as BusReadOnly.
    void SetReadOnly(bool ro) { m_readOnly = ro; }

private:
    bool Allowed(int width) const;
    std::vector<uint8_t> m_bytes;
    bool m_allow[3];
    bool m_readOnly = false;
};

class SimBus final : public hw::IBus {
public:
    SimBus();
    ~SimBus();

    // Maps [base, base + size). A range that is empty, runs past 0xFFFFFFFF,
    // covers address 0 or overlaps a mapped one is a programming fault of the
    // simulation's set-up and aborts with a message. The name appears in
    // violation texts.
    void Map(hw::BusAddr base, uint32_t size, std::shared_ptr<Region> region, std::string name);
    // Removes the region mapped at exactly this base; false when there is none.
    bool Unmap(hw::BusAddr base);
    void UnmapAll();
    bool IsMapped(hw::BusAddr a) const;

    uint8_t Read8(hw::BusAddr a) override;
    uint16_t Read16(hw::BusAddr a) override;
    uint32_t Read32(hw::BusAddr a) override;
    void Write8(hw::BusAddr a, uint8_t v) override;
    void Write16(hw::BusAddr a, uint16_t v) override;
    void Write32(hw::BusAddr a, uint32_t v) override;

    // Accesses cost simulated time. SetAccessCostNs: a flat cost per access
    // (and drops an installed timing). SetAccessTiming: the cost of each
    // access by address and width (null: the flat cost again); it runs under
    // the hardware lock and must not use the bus.
    void SetAccessCostNs(uint32_t ns);
    uint32_t AccessCostNs() const;
    using Timing = std::function<uint32_t(hw::BusAddr addr, int width)>;
    void SetAccessTiming(Timing t);
    // The cost an access at this address and width has now.
    uint32_t CostOf(hw::BusAddr a, int width) const;
    uint64_t AccessCount() const;

    // Every access is logged with the interrupt state at that moment
    // (hw::Cpu().IrqEnabled() when a processor is installed, else on).
    struct Access {
        hw::BusAddr addr;
        int width;       // 8, 16 or 32
        bool write;
        uint32_t value;  // written, or returned by the read (0 after a violation)
        bool irqOn;
        uint64_t timeNs;  // simulated time at the start of the access
    };
    // The trace in order, oldest first. The reference is not locked: read it
    // only while no other thread is on the bus (or use TraceSnapshot).
    const std::vector<Access>& Trace() const;
    std::vector<Access> TraceSnapshot() const;
    void ClearTrace();
    void SetTraceEnabled(bool on);
    // The trace keeps at least the last `entries` accesses (default 1 << 20);
    // older ones are dropped in batches.
    void SetTraceLimit(size_t entries);

    // Back to the state after construction: nothing mapped, cost 500 ns and
    // no timing, count 0, trace empty and off, default trace limit.
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sim
