// The spare-area parity of the pages the PocketMory scheme generates (its
// status page and VFL context page).
//
// Code: BCH over GF(2^13), x^13 + x^4 + x^3 + x + 1, t = 4, with the extra
// factor (x + 1): g = (x + 1) m1 m3 m5 m7, degree 53 (bch::codes::kM13T4X1).
// A message of any byte length, each byte most significant bit first; the
// 53 parity bits left-aligned in 7 bytes, x^52 in bit 7 of byte 0, the last
// three bits of byte 6 zero.
//
// Spare layout of a generated page (main bytes P, spare area S):
//   S[0..3]   FF 00 FF FF
//   work block W: 512 bytes of 0xFF, W[4] the kind (0xFF status page,
//   0x00 VFL context page); sector k's parity in W[c + 8k .. c + 8k + 6]
//   and 0x00 after it (c = 12 for P = 2048, 20 for P = 4096);
//   S[4 ..]   W's first 44 (P = 2048) or 84 (P = 4096) bytes;
//   then the parity of all of W, 0x00, and a copy of those eight bytes.
// Any other P (or a spare area too small for the layout) gets only the
// first four bytes.
#pragma once

#include <cstdint>

namespace pocketmory {

constexpr uint32_t kParityBytes = 7;
constexpr uint8_t kKindStatus = 0;
constexpr uint8_t kKindContext = 1;

// The parity of len data bytes.
void EncReg(const uint8_t* data, uint32_t len, uint8_t parity[kParityBytes]);
// f(x) x^53 mod g(x) for one byte f, in the parity's byte alignment: the
// step the byte-serial division takes per data byte.
void EncMult(uint8_t f, uint8_t parity[kParityBytes]);

// Spare bytes the layout of a main area of mainBytes needs (0: none beyond
// the first four).
uint32_t SpareBytesUsed(uint32_t mainBytes);

// Fills spare[0 .. spareBytes-1] of a generated page from its main area;
// bytes the layout does not name keep what they hold.
void MakeSpareData(const uint8_t* page, uint32_t mainBytes, uint8_t* spare, uint32_t spareBytes, uint8_t kind);

}  // namespace pocketmory
