// The BCH-4 code of the MediaTek V310 sector layout.
//
// On-flash layout of one 528-byte sector:
//   bytes   0..511  data
//   bytes 512..519  spare bytes 0..7 (protected: the bad-block indicator at
//                   512/513 and the file system's own spare fields)
//   bytes 520..526  52 parity bits; bits 4..7 of byte 526 are not parity
//   byte  527       not parity
// Code: binary BCH over GF(2^13), field polynomial x^13 + x^4 + x^3 + x + 1
// (0x201B), t = 4, generator 0x14523043AB86AB (degree 52). The message is
// bytes 0..519 read as one serial stream, each byte least significant bit
// first; byte 0 bit 0 is the highest-degree coefficient. The parity R(x) =
// M(x) x^52 mod g(x) continues the same serial stream: x^51 in bit 0 of
// byte 520, ..., x^0 in bit 3 of byte 526, that is x^i in byte
// 520 + (51 - i) / 8, bit (51 - i) % 8. Bits 4..7 of byte 526 and byte 527
// keep what they held.
//
// It is the shared BCH core (ecc/Bch.h) with the field polynomial above and
// the bit order least significant bit first on both sides; what this file
// adds is the sector frame (which bytes are message, where the parity goes,
// which bits are kept), a descriptor of the module's one BCH encoder.
#pragma once

#include <cstdint>

#include "Bch.h"

namespace mtkv310 {

constexpr uint32_t kFieldPoly = 0x201B;
constexpr uint32_t kT = 4;
constexpr uint64_t kGenerator = 0x14523043AB86ABull;  // bit i = coefficient of x^i
constexpr uint32_t kSectorBytes = 528;
constexpr uint32_t kSectorData = 512;
constexpr uint32_t kSectorSpare = 16;
constexpr uint32_t kMessageBytes = 520;  // data + spare bytes 0..7
constexpr uint32_t kParityOffset = 520;
constexpr uint32_t kParityBits = 52;
constexpr uint32_t kParityBytes = 7;          // 520..526
constexpr uint8_t kLastParityMask = 0x0F;     // parity bits of byte 526

// The code in the shared core, with its bit order.
const bch::BchCode& Code();
constexpr bch::Layout kLayout{bch::BitOrder::kLsbFirst, bch::BitOrder::kLsbFirst};

// Encodes one 528-byte sector in place: bytes 520..525 and the low nibble
// of byte 526 get the parity of bytes 0..519; nothing else changes.
void EncodeSector(uint8_t* sector);

// Checks and corrects one sector in place (message and parity bits). The
// number of bits corrected (0..4), or -1 when the errors are beyond reach
// (nothing is changed then).
int DecodeSector(uint8_t* sector);

}  // namespace mtkv310
