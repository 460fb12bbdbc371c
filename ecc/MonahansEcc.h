// The spare-area codes of the Monahans relocation schemes: pure
// computations over the caller's bytes, layouts of the shared line and
// column parity engine (Hamming.h).
//
// ECC_Monahans_6BYTE: a Hamming code over one 512-byte sector read as 256
// 16-bit words W[k] (an 8-bit bus: byte 2k + 256 byte 2k+1; a 16-bit bus:
// 256 byte 2k + byte 2k+1), split into the stream of their even bits and
// the stream of their odd bits; six bytes, 44 parity bits, not inverted
// (all-0x00 and all-0xFF sectors give six 0x00 bytes).
// Compute256: the 3-byte code of a 256-byte chunk, inverted (all-0x00 and
// all-0xFF chunks give FF FF FF; the two low bits of byte 2 are always 1).
// ECC_Monahans_2_3BByte: Compute256 of each half of a 512-byte sector taken
// with the two bytes of every pair exchanged, the first half's three bytes
// first.
#pragma once

#include <cstdint>

// bytesPerWord: 1 or 2 (any other value is read as 2).
void ECC_Monahans_6BYTE(const uint8_t* sector, uint8_t* out, uint8_t bytesPerWord);
// ECC_Monahans_6BYTE of each 512-byte sector k of a page's main area into
// the spare area at byte at + 6k (spare offsets); on a 16-bit device
// (bytesPerWord 2) the bytes of each pair are exchanged in the buffer, as
// the device word holds them. The caller makes sure the spare area holds
// at + 6 x sectors bytes.
void Monahans6SpareFill(uint8_t* page, uint32_t mainBytes, uint8_t bytesPerWord, uint32_t at);
void Compute256(const uint8_t* chunk, uint8_t* out);
void ECC_Monahans_2_3BByte(const uint8_t* sector, uint8_t* out);
