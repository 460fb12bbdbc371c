// The sector codes of the i.MX51 NAND controller, as its boot ROM and its
// driver check them: binary BCH over GF(2^13) with x^13 + x^4 + x^3 + x + 1,
// the sector read as inverted 16-bit little-endian words (bit 15 first), the
// parity inverted and stored by pairs (bch::InvertedWordCode).
//
//   SectorCode  t = 8 over 524 bytes (512 data, 12 metadata), 14 bytes:
//               byte 12 is padding and always 0xFF. The sectors of a
//               4096 + 224-byte page are 538 bytes: data, metadata, code.
//   TableCode   t = 4 over 520 bytes (512 data, 8 metadata), 8 bytes: byte 6
//               and the low nibble of byte 7 are padding (set). The sectors
//               of a 2048 + 64-byte page are 528 bytes.
//
// The controller's documents give each generator as a text of 0s and 1s,
// character k the coefficient of x^k; those are the generators the field
// gives for t = 8 and t = 4 (the t = 4 one is mtkv310::kGenerator).
#pragma once

#include <cstdint>

#include "Bch.h"

namespace imx51 {

inline constexpr char kSectorGenerator[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
inline constexpr char kTableGenerator[] = "11010101011000011101010111000010000011000100101000101";

inline constexpr uint32_t kSectorMessage = 524;
inline constexpr uint32_t kSectorCodeBytes = 14;
inline constexpr uint32_t kSectorBytes = kSectorMessage + kSectorCodeBytes;  // 538
inline constexpr uint32_t kTableMessage = 520;
inline constexpr uint32_t kTableCodeBytes = 8;
inline constexpr uint32_t kTableSectorBytes = kTableMessage + kTableCodeBytes;  // 528

const bch::InvertedWordCode& SectorCode();
const bch::InvertedWordCode& TableCode();

// The code of the 524 bytes at data into code[0..13].
inline void EncodeSector(const uint8_t* data, uint8_t* code) { SectorCode().Encode(data, code); }
// The code of the 520 bytes at data into code[0..7].
inline void EncodeTable(const uint8_t* data, uint8_t* code) { TableCode().Encode(data, code); }

}  // namespace imx51
