// Hamming-style ECC routines shared by the schemes: pure computations over
// the caller's buffer, no host calls, no errors.
//
// EccGen3 / EccGen_S: the 3-byte line/column parity code of a 512-byte
// sector (the 256-byte SmartMedia code with one more address bit):
//   byte 0 = LP0..LP7 in bits 0..7, byte 1 = LP8..LP15 in bits 0..7,
//   byte 2 = LP16 (bit 0), LP17 (bit 1), CP0..CP5 (bits 2..7);
//   LP(2k) / LP(2k+1) = parity of the bytes whose index has bit k clear / set,
//   CP0 = b0^b2^b4^b6, CP1 = b1^b3^b5^b7, CP2 = b0^b1^b4^b5, CP3 = b2^b3^b6^b7,
//   CP4 = b0..b3, CP5 = b4..b7 of the exclusive or of all bytes.
// make_ecc_512: a 3-byte code over 64 units of two big-endian 32-bit words.
// yaffs_ECCCalculate: the YAFFS parity of two 256-byte streams packed into a
// 16-byte spare image (bytes 8..13; the others 0xFF).
//
// EccGen3 and make_ecc_512 leave their result in ecc_gen: copy it out
// before the next computation. One computation runs at a time.
#pragma once

#include <cstdint>

extern uint8_t ecc_gen[3];

// The column-parity table: entry v = parity of v in bit 0, CP0..CP5 of v in
// bits 2..7 (first entries 00 55 59 0C 65 30 3C 69).
extern const uint8_t kEccColumnParity[256];

// 512 data bytes; invert stores the complement.
void EccGen3(const uint8_t* data, bool invert);
// The same code, complemented, into out[0..2].
void EccGen_S(const uint8_t* data, uint8_t* out);
// The same over n bytes (the line parities take bits 0..8 of the byte index).
void EccGen_S(const uint8_t* data, uint32_t n, uint8_t* out);
// 512 data bytes, not complemented.
void make_ecc_512(const uint8_t* data);
// 256 16-bit words read as bytes in memory order, low byte first: v = byte
// 2i + 256 x byte 2i+1; odd[i] = bits 1,3,..,15 of v, even[i] = bits 0,2,..,14.
int stream_split(const uint16_t* words, uint8_t* odd, uint8_t* even);
// Two 256-byte streams into 16 bytes at out.
void yaffs_ECCCalculate(const uint8_t* a, const uint8_t* b, uint8_t* out);
// stream_split of 256 words, then yaffs_ECCCalculate (odd, even, out).
void EccGen_IMI6B(const uint16_t* words, uint8_t* out);

// The first-generation i.MX NAND flash controller's Hamming code.
// parity_code: bit 0 the parity of the byte's eight bits, bits 2..7 its
// column parities CP0..CP5 (bit 1 zero).
uint8_t parity_code(uint8_t c);
// 24 bits over 512 bytes: bits 0..15 the line parity pairs LP10, LP11 ..
// LP80, LP81, bits 16..21 CP0..CP5, bit 22 LP00, bit 23 LP01, every parity
// inverted (the inverted EccGen3 value rotated right by two). An all-0xFF
// block gives 0xFFFFFF.
uint32_t make_ecc_512byte(const uint8_t* data);
// 10 bits over 3 bytes: bit 0 LP10, bit 1 LP11, bits 2..7 CP0..CP5, bit 8
// LP00, bit 9 LP01, inverted ("Bbt" gives 0x1AA).
uint32_t make_ecc_3byte(const uint8_t* data);
