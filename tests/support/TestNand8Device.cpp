// The test-only 8-bit 2048 + 64-byte device (see TestNand8Device.h).
#include "TestNand8Device.h"

#include "HYN_H9DA4GH2GJBMCR_FBGA137_W380.h"

namespace testnand8 {

namespace build = HYN_H9DA4GH2GJBMCR_FBGA137_W380;

constexpr uint32_t kDeviceBytes = kBlocks * kBlockBytes;

const DEVPARMS kDevParms = [] {
    DEVPARMS p = build::kDevParms;
    p.id1 = kMaker;
    p.id2 = kDevice;
    p.busWidth = 8;
    p.deviceWords = kDeviceBytes;
    p.numSectors = kBlocks;
    return p;
}();

const std::array<DEVSECTORS, 2> kDevSectors = {{
    {0, kBlockBytes - 1},
    {kDeviceBytes - kBlockBytes, kDeviceBytes - 1},
}};

const StdNandParamsPins kNandParamsPins = [] {
    StdNandParamsPins n = build::kNandParamsPins;
    n.devBlocks = kBlocks;
    n.imageBlocks = kBlocks;
    n.pagesPerBlock = kPagesPerBlock;
    n.badBlocksMax = 20;
    n.mainWords = kMainBytes;
    n.spareWords = kSpareBytes;
    return n;
}();

sim::NandGeometry SimGeometry() {
    sim::NandGeometry g;
    g.blocks = kBlocks;
    g.pagesPerBlock = kPagesPerBlock;
    g.mainUnits = kMainBytes;
    g.spareUnits = kSpareBytes;
    g.width = 8;
    return g;
}

rig::Geometry RigGeometry() { return rig::Large8(kBlocks, kBlocks, kPagesPerBlock); }

}  // namespace testnand8
