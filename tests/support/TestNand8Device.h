// A test-only device definition for the NAND algorithm: an 8-bit bus with
// pages of 2048 + 64 bytes, 1024 blocks of 64 pages (maker 0xAD, device
// 0xF1), on the build device's adapter and pins. With it the end-to-end
// scheme tests run the real algorithm on an 8-bit device as well as on the
// build's 16-bit one. Units are bytes: the device holds 1024 x 64 x 2112
// of them.
#pragma once

#include <array>
#include <cstdint>

#include "DevParms.h"
#include "SchemeRig.h"
#include "SimNand.h"

namespace testnand8 {

constexpr uint32_t kBlocks = 1024;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kPageBytes = kMainBytes + kSpareBytes;
constexpr uint32_t kBlockBytes = kPagesPerBlock * kPageBytes;
constexpr uint8_t kMaker = 0xAD;
constexpr uint8_t kDevice = 0xF1;

extern const DEVPARMS kDevParms;
extern const std::array<DEVSECTORS, 2> kDevSectors;  // the first and the last block
extern const StdNandParamsPins kNandParamsPins;

// The simulated die and the rig's geometry of the same device.
sim::NandGeometry SimGeometry();
rig::Geometry RigGeometry();

}  // namespace testnand8
