// The XSR flash layer's software Hamming codes and the GBBM2.2 spare code,
// all line and column parity layouts of the one engine (Hamming.h).
//
// ECC_GenM: 3 code bytes for a 512-byte sector. The codec reads the sector
// as 128 big-endian 32-bit words, so the bit of buffer byte i, bit k sits at
// stream index n = i ^ 3, bit k. The 8-bit form (width BW_X08) is EccGen3's
// placement over (n, k); any other width reads the stream as 256 16-bit
// words, word m = n / 2, column c = 8 (n % 2) + k:
//   out[0] = M3 M3' M2 M2' M1 M1' M0 M0'   (bit 7 .. bit 0; X = "bit = 1",
//   out[1] = M7 M7' .. M4 M4'                X' = "bit = 0")
//   out[2] = C3 C3' .. C0 C0'
// ECC_GenS: 2 code bytes for 3 spare bytes (byte index i, bit k); bits 7..2
// of out[1] are always set:
//   8-bit:  out[0] = K1 K1' K0 K0' I1 I1' I0 I0', out[1] bits 1..0 = K2 K2'
//   16-bit: out[0] = K2 K2' K1 K1' K0 K0' I1 I1', out[1] bits 1..0 = I0 I0'
// GetECC: 4 bytes for the first 512 bytes of a control page: EccGen3's
// complemented bytes, then a byte with bits 7 and 5 set, bits 6 and 4 the
// complement of the sector's parity, bits 3..0 zero.
// Every parity bit is stored complemented: all-0x00 and all-0xFF data both
// give 0xFF code bytes.
#pragma once

#include <cstdint>

// The width argument that selects the 8-bit forms.
constexpr uint32_t BW_X08 = 8;

constexpr uint32_t kEccGenMBytes = 512;
constexpr uint32_t kEccGenSBytes = 3;

void ECC_GenM(uint8_t* out, const uint8_t* data, uint32_t width);
void ECC_GenS(uint8_t* out, const uint8_t* spare, uint32_t width);
void GetECC(const uint8_t* data, uint8_t* out);
