// The HiFFS block-map sector writer.
#include "HiffsMap.h"

#include <cstring>

#include "platform/Endian.h"

namespace hiffs {

void WriteSector(uint8_t* out, uint32_t sequence, uint32_t index, const uint32_t* entries, uint32_t count) {
    static constexpr uint8_t kMagic[4] = {0x0E, 0xC7, 0xB3, 0x5D};
    std::memcpy(out, kMagic, 4);
    hw::store_le32(out + 4, sequence);
    hw::store_le32(out + 8, index);
    for (uint32_t j = 0; j < kSectorEntries; ++j) {
        const uint64_t e = uint64_t{kSectorEntries} * index + j;
        hw::store_le32(out + 12 + 4 * j, e < count ? entries[e] : kNoEntry);
    }
    std::memset(out + 12 + 4 * kSectorEntries, 0, 16);
    hw::store_le32(out + kChecksumOffset, SectorChecksum(out));
}

uint32_t SectorChecksum(const uint8_t* sector) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kChecksumOffset; i += 4) sum += hw::load_le32(sector + i);
    return sum;
}

}  // namespace hiffs
