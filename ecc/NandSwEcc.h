// NANDCalcSwEcc: the software Hamming code of the FlashFX Pro 3.3 targets'
// header pages, a layout of the line and column parity engine (Hamming.h).
//
// Over count bytes (up to 512), 24 significant bits, bits 24..31 zero:
//   bits 0..2    CP1, CP3, CP5 (the column parities of the bits whose bit
//   bits 12..14  CP0, CP2, CP4  number has bit 0, 1, 2 set / clear)
//   bits 3 + k   the parity of the bytes whose index has bit k set
//   bits 15 + k  the parity of the bytes whose index has bit k clear
// (k = 0..8). Blocks of all 0x00 or all 0xFF give 0. The targets store it
// complemented, low byte first, 3 bytes a sector (NANDSwEccStore).
#pragma once

#include <cstdint>

uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count);
// The 3 stored bytes of a 512-byte sector: ~bits 0..7, ~8..15, ~16..23.
void NANDSwEccStore(const uint8_t* sector, uint8_t* out);
