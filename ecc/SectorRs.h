// The Reed-Solomon sector code of the Linux-MTD table page and the NAND
// flash controllers that store a 2048-byte page as four sectors of 512 data
// and 16 spare bytes: nine code bytes over a 519-byte message (the sector's
// data and its first seven spare bytes), over GF(2^9) with x^9 + x^4 + 1 and
// the roots a^1 .. a^8.
//
// The framing is the shared engine's (ReedSolomon.h, rs::codes::kGf9Sector):
// message bytes complemented and read as one bit stream from bit 0 up, cut
// into 462 nine-bit symbols (symbol 0 the highest degree; the last one holds
// three bits), the eight parity symbols packed from bit 0 up, r7 first, the
// nine bytes complemented. An erased sector (519 bytes 0xFF) has nine code
// bytes 0xFF.
#pragma once

#include <cstdint>

// The antilog table: dec2gf[i] = a^i for i = 0 .. 510, dec2gf[511] = 1.
extern const uint16_t dec2gf[512];
// The log table: gf2dec[v] = i with a^i = v, except gf2dec[0] = 0 (the zero
// element) and gf2dec[1] = 511, so that a log of 0 always means zero.
extern const uint16_t gf2dec[512];

// The nine code bytes of a 519-byte message into ecc[7..15] (ecc holds 16
// bytes; 0..6 are left alone). Reads no byte past msg[518]. Returns 0.
int calc_ecc(const uint8_t* msg, uint8_t* ecc);

// Packs the 2n parity symbols parity[0 .. 2n-1] (nine bits each, from bit 0
// up, parity[0] first) into 9n/4 bytes filled from bit 0 up; with flag 0
// the complemented bytes go to buf[519] onwards, with any other flag
// nothing is stored.
void calc_spare(char flag, int n, const unsigned int* parity, uint8_t* buf);
