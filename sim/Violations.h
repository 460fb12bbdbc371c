// Record of every rule the module broke against the simulated platform.
// A test fixture fails a test on any violation the test did not declare.
//
// The record is process-wide and thread-safe: the simulated kernel runs its
// processes on threads and any of them may record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class ViolationKind {
    BusUnmapped,     // access to an address no region serves
    BusNullAddress,  // access to address 0
    BusWidth,        // access width the register does not take (also misaligned access)
    BusReadOnly,     // write to a read-only register
    BusWriteOnly,    // read of a write-only register
    HostBuffer,      // unknown or double BufferFree, overrun guard damaged, leak
    HostUsage,       // host operation called against its contract
    EventLogLine,    // event-log line over 85 characters
    OseBuffer,       // double free, use after send, leaked signal buffer
    OseUsage,        // kernel call against its contract
    Device,          // NAND device protocol rule broken
    Controller,      // FPGA controller rule broken
    Cpu,             // processor used against its contract (unknown special-purpose register)
};

const char* ToString(ViolationKind k);

struct Violation {
    ViolationKind kind;
    uint64_t timeNs;  // simulated time of the record
    uint32_t addr;    // bus address involved, 0 where none applies
    std::string text;
};

class Violations {
public:
    static void Record(ViolationKind kind, uint32_t addr, std::string text);
    static std::vector<Violation> All();
    static size_t Count();
    static size_t Count(ViolationKind kind);
    // Takes the recorded violations of a kind out of the list (a test that
    // expects them declares them so) and returns how many there were.
    static size_t Take(ViolationKind kind);
    static void Clear();
    // One line per recorded violation ("kind @time ns addr 0x...: text"),
    // for a fixture's failure message. Empty when there are none.
    static std::string Describe();
};

}  // namespace sim
