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
#include <set>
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
    // Byte offsets in the map page of the map's sectors, in entry order
    // (each with its header and up to 127 entries).
    std::vector<uint32_t> mapSectorsAt{0};
    // Byte offset of the ETRV page in page 0 of the first UPCB (0: none).
    uint32_t etrvAt = 0;
    // Boot area in front of the UBA: blocks 0 .. bootBlocks - 1 written with
    // the factory-bad ones skipped (block 0 never skipped); 0: none.
    uint32_t bootBlocks = 0;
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
    // Page 0 of the block the first UPCB names: "ULOCKPCH" naming it back.
    std::optional<uint32_t> upcb2NamesBack;
    // The ETRV page: the two numbers and the 504 information bytes.
    std::optional<uint32_t> etrvId, etrvSize;
    std::vector<uint8_t> etrvInfo;
    std::set<uint32_t> factoryBad;  // as the target finds them (boot-area skip)
};

// A device page in the order the target reads its bytes.
std::vector<uint8_t> TargetBytes(const Format& f, const uint8_t* page);
// A block map page's entries; ok stays true only when the header matches.
std::vector<std::pair<uint32_t, uint32_t>> ParseMap(const Format& f, const std::vector<uint8_t>& page,
                                                    const std::array<uint8_t, 4>& head, bool& ok);
View Read(const Format& f, const rig::SimNand& nand);
// The device block of image block i (the UBA from ubaStart).
uint32_t DeviceOf(const View& v, uint32_t ubaStart, uint32_t imgBlk);
// The device block of boot-area block b (the skip walk of Format::bootBlocks).
uint32_t BootDeviceOf(const View& v, uint32_t b);

}  // namespace gbbmtarget
