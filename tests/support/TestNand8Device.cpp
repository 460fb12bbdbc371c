// The test-only 8-bit 2048 + 64-byte device (see TestNand8Device.h).
#include "TestNand8Device.h"

#include "HYN_H9DA4GH2GJBMCR_FBGA137_W380.h"

namespace testnand8 {

namespace build = HYN_H9DA4GH2GJBMCR_FBGA137_W380;

// Starts from the build's 16-bit tables and overrides the identity, bus width and sizes, so the
// fields not set here keep the build device's values.
Device MakeDevice(uint32_t blocks) {
    // The product is 32 bits wide and holds up to 31775 blocks; 1024 blocks give 1024 * 135168 =
    // 138412032 bytes.
    const uint32_t deviceBytes = blocks * kBlockBytes;
    Device d{};
    d.blocks = blocks;
    d.devParms = build::kDevParms;
    d.devParms.id1 = kMaker;
    d.devParms.id2 = kDevice;
    d.devParms.busWidth = 8;
    d.devParms.deviceWords = deviceBytes;
    d.devParms.numSectors = blocks;
    // Ends are inclusive: with 1024 blocks the rows are 0 to 135167 and 138276864 to 138412031.
    d.devSectors = {{
        {0, kBlockBytes - 1},
        {deviceBytes - kBlockBytes, deviceBytes - 1},
    }};
    d.nandParamsPins = build::kNandParamsPins;
    d.nandParamsPins.devBlocks = blocks;
    d.nandParamsPins.imageBlocks = blocks;
    d.nandParamsPins.pagesPerBlock = kPagesPerBlock;
    d.nandParamsPins.badBlocksMax = 20;
    d.nandParamsPins.mainWords = kMainBytes;
    d.nandParamsPins.spareWords = kSpareBytes;
    return d;
}

sim::NandGeometry Device::SimGeometry() const {
    sim::NandGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = kPagesPerBlock;
    g.mainUnits = kMainBytes;
    g.spareUnits = kSpareBytes;
    g.width = 8;
    return g;
}

rig::Geometry Device::RigGeometry() const { return rig::Large8(blocks, blocks, kPagesPerBlock); }

// Built on the first call, so the constants below can be initialised from it before main; callers
// share one object that lives until the program ends.
const Device& Standard() {
    static const Device d = MakeDevice(kBlocks);
    return d;
}
const Device& Small() {
    static const Device d = MakeDevice(kSmallBlocks);
    return d;
}

const DEVPARMS kDevParms = Standard().devParms;
const std::array<DEVSECTORS, 2> kDevSectors = Standard().devSectors;
const StdNandParamsPins kNandParamsPins = Standard().nandParamsPins;

sim::NandGeometry SimGeometry() { return Standard().SimGeometry(); }
rig::Geometry RigGeometry() { return Standard().RigGeometry(); }

}  // namespace testnand8
