// The MediaTek V310 IM file records and the page helpers of the V310 scheme
// (formats in MtkV310Image.h).
#include "MtkV310Image.h"

#include <cstring>

#include "MtkV310Ecc.h"

namespace mtkv310 {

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
