// The BCH-4 code of the MediaTek V310 sector layout: the sector frame on the
// module's BCH encoder.
#include "MtkV310Ecc.h"

namespace mtkv310 {

namespace {

// Bytes 520..526 are the parity field; the four bits of byte 526 after the
// 52 parity bits keep what they hold.
constexpr bch::Descriptor kDescriptor{13, kFieldPoly, kT, false, kMessageBytes * 8, 0,
                                      bch::BitOrder::kLsbFirst, bch::BitOrder::kLsbFirst, bch::ByteOrder::kInOrder,
                                      kParityBytes, 0, false, true, false};

const bch::Code& SectorCode() {
    static const bch::Code code(kDescriptor);
    return code;
}

}  // namespace

const bch::BchCode& Code() { return SectorCode().Core(); }

void EncodeSector(uint8_t* sector) { SectorCode().Encode(sector, sector + kParityOffset); }

int DecodeSector(uint8_t* sector) {
    return Code().Decode(sector, kMessageBytes * 8, sector + kParityOffset, kLayout);
}

}  // namespace mtkv310
