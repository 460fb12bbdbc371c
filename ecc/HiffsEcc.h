// The HiFFS spare-area codes of the ADI targets' flash driver: pure
// computations over the caller's bytes.
//
// MakeECC: the 3-byte line and column parity code of 512 bytes (a layout of
// the shared engine, Hamming.h: kMakeEcc8 / kMakeEcc16), 24 complemented
// parities; the pair order depends on the bus width.
// ECC_SpareGen: a 3-byte check of six spare bytes c0..c5: with A the
// little-endian word of c0..c3, lo and hi its halves, X = lo ^ hi and Y =
// 4 parity(lo) + 2 parity(hi), byte 0 = NOT six(X), byte 1 = NOT six(Y),
// byte 2 = the zero bits of c0..c5 (mod 256); six(v) has in bits 5..0 the
// parities of v masked with 0x993C, 0x3E8A, 0xEE60, 0xE1D1, 0x13C7, 0x443F.
// SetSpareAreaValues: spare[0..15] of a map page: 0xFF x 8, MakeECC of the
// page's first 512 bytes at 8..10, ECC_SpareGen of spare[2..7] at 11, 12 and
// 14, 0xFF at 13 and 15; spare bytes from 16 on are left alone.
#pragma once

#include <cstdint>

namespace hiffs {

// bytesPerWord 1: the 8-bit order; any other value: the 16-bit order.
void MakeECC(const uint8_t* data, uint8_t* ecc, uint32_t bytesPerWord);
void ECC_SpareGen(const uint8_t* bytes, uint8_t* ecc);
void SetSpareAreaValues(const uint8_t* page, uint8_t* spare, uint32_t bytesPerWord);
// The zero bits of n bytes.
uint32_t FMD_CountBits(const uint8_t* bytes, uint16_t n);

}  // namespace hiffs
