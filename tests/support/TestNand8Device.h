// A test-only device definition for the NAND algorithm: an 8-bit bus with
// pages of 2048 + 64 bytes and blocks of 64 pages (maker 0xAD, device
// 0xF1), on the build device's adapter and pins. With it the end-to-end
// scheme tests run the real algorithm on an 8-bit device as well as on the
// build's 16-bit one. Units are bytes. The block count is a parameter: the
// standard device has 1024 blocks; a smaller one keeps schemes that program
// their whole device (0x86) fast.
#pragma once

#include <array>
#include <cstdint>

#include "DevParms.h"
#include "SchemeRig.h"
#include "SimNand.h"

namespace testnand8 {

constexpr uint32_t kBlocks = 1024;
constexpr uint32_t kSmallBlocks = 64;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kPageBytes = kMainBytes + kSpareBytes;
constexpr uint32_t kBlockBytes = kPagesPerBlock * kPageBytes;
constexpr uint8_t kMaker = 0xAD;
constexpr uint8_t kDevice = 0xF1;

// The device of a given block count: what the algorithm is handed, the
// simulated die and the rig's geometry of the same device.
struct Device {
    uint32_t blocks;
    DEVPARMS devParms;
    std::array<DEVSECTORS, 2> devSectors;  // the first and the last block
    StdNandParamsPins nandParamsPins;

    sim::NandGeometry SimGeometry() const;
    rig::Geometry RigGeometry() const;
};
Device MakeDevice(uint32_t blocks);

// The standard device of kBlocks blocks, and the small one of kSmallBlocks.
const Device& Standard();
const Device& Small();

// The standard device's parts (kBlocks blocks).
extern const DEVPARMS kDevParms;
extern const std::array<DEVSECTORS, 2> kDevSectors;
extern const StdNandParamsPins kNandParamsPins;
sim::NandGeometry SimGeometry();
rig::Geometry RigGeometry();

}  // namespace testnand8
