// The MediaTek V310 IM file records and the page helpers of the V310 scheme
// (formats in MtkV310Image.h).
#include "MtkV310Image.h"

#include <cstring>

#include "MtkV310Ecc.h"

namespace mtkv310 {

ImHeader ImHeader::Parse(const uint8_t* d) {
    ImHeader h;
    h.pageSize = Le16(d, 0);
    h.blockSizeKiB = Le16(d, 2);
    h.ioWidth = d[8];
    h.featureSet = ulong{d[9]} | ulong{d[10]} << 8 | ulong{d[11]} << 16;
    h.fdmVer = Le16(d, 12);
    h.eccVer = Le16(d, 14);
    h.imexVer = Le32(d, 16);
    h.bootOffset = Le32(d, 32);
    h.imageOffset = Le32(d, 36);
    h.ctrlOffset = Le32(d, 40);
    h.bootCount = Le16(d, 44);
    h.imageCount = Le16(d, 46);
    return h;
}

TImage TImage::Parse(const uint8_t* d) { return TImage{Le32(d, 0), Le32(d, 4), Le32(d, 8), Le32(d, 12)}; }

RegionHeader RegionHeader::Parse(const uint8_t* d) {
    RegionHeader r;
    r.lead = Le32(d, 0);
    r.groups = Le32(d, 4);
    r.entries = Le32(d, 8);
    r.sysBlocks = Le32(d, 12);
    r.firstFree = Le32(d, 20);
    r.dataBytes = Le32(d, 28);
    return r;
}

void ToSectorLayout(const uint8_t* img, uint8_t* out, ulong mainBytes, ulong spareBytes, bool x16, bool ecc) {
    layout::ToDevice(kSectorLayout, img, out, mainBytes, spareBytes);
    if (!ecc) return;
    for (ulong k = 0; k < kSectorLayout.Sectors(mainBytes); ++k) {
        uint8_t* s = out + kSectorLayout.DeviceData(k);
        if (x16) layout::SwapPairs(s, kSectorBytes);
        EncodeSector(s);
        if (x16) layout::SwapPairs(s, kSectorBytes);
    }
}

void SpaceChecksum(layout::BusView& v) {
    ulong sum = 0;
    for (ulong w = 0; w + 1 < kSpaceWords; ++w) sum += v.Get32(4 * w);
    v.Put32(4 * (kSpaceWords - 1), sum);
}

}  // namespace mtkv310
