// Page contents of the simulated NAND devices, held once by content: the
// same image page programmed on four sockets, or the same data on many
// pages, is one immutable copy with a reference count. A device never
// changes a content in place: a program builds the page's new units and
// interns them (copy on write), an erase drops the device's reference, so
// one socket's program, failure or erase never shows on another socket.
// Process-wide and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

class NandPages {
public:
    using Units = std::vector<uint16_t>;
    using Ref = std::shared_ptr<const Units>;

    // The shared copy of these units (made when no live page holds them).
    static Ref Intern(Units&& units);
    // Distinct contents alive, and the bytes of their units.
    static size_t Distinct();
    static size_t Bytes();
};

}  // namespace sim
