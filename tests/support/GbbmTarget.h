// The target-side reader of the GBBM reserved block area: what a flash
// layer finds on one socket's device, read from the format alone (no module
// code). It finds the first unlocked pool control block (the lowest RBA
// block whose page 0 begins "ULOCKPCH") and the locked one (the highest
// whose page 0 begins "LOCKPCHD"), reads the block each header names, both
// block maps and the partition page, and maps image blocks to device
// blocks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SchemeRig.h"

namespace gbbmtarget {

// Where a scheme keeps its pages and how the device holds them.
struct Format {
    rig::Geometry g;
    uint32_t rbaStart = 0;
    bool swapped = false;  // every byte pair exchanged on the device
    uint32_t mapPage = 4;  // page of the pool control blocks that holds the map
    std::array<uint8_t, 4> unlockedHead{0xFE, 0xFC, 0x01, 0x00};
    std::array<uint8_t, 4> lockedHead{0xFE, 0xFC, 0x01, 0x00};
    std::string partitionSignature;  // 8 bytes; empty: no partition page
    uint32_t partitionPage = 0;      // page of the locked block
    uint32_t partitionAt = 0;        // byte offset in that page
};

struct Partition {
    uint32_t id = 0, attribute = 0, start = 0, blocks = 0;
    bool operator==(const Partition&) const = default;
};

struct View {
    std::optional<uint32_t> upcb1, upcb2Named, lpcb, lpcbNamed;
    std::vector<std::pair<uint32_t, uint32_t>> unlocked, locked;  // (bad, replacement)
    bool mapHeadersOk = false;
    bool partitionFound = false;
    uint32_t partitionVersion = 0;
    std::vector<Partition> partitions;
};

// A device page in the order the target reads its bytes.
std::vector<uint8_t> TargetBytes(const Format& f, const uint8_t* page);
// A block map page's entries; ok stays true only when the header matches.
std::vector<std::pair<uint32_t, uint32_t>> ParseMap(const Format& f, const std::vector<uint8_t>& page,
                                                    const std::array<uint8_t, 4>& head, bool& ok);
View Read(const Format& f, const rig::SimNand& nand);
// The device block of image block i (the UBA from ubaStart).
uint32_t DeviceOf(const View& v, uint32_t ubaStart, uint32_t imgBlk);

}  // namespace gbbmtarget
