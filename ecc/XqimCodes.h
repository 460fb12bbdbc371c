// The XQIM target's page and table codes.
//
// Words. The target reads a 512-byte sector as 128 32-bit words, each from
// four bytes least significant byte first, so data bit j of sector byte k
// is bit 8(k mod 4) + j of word k / 4.
//
// stm_ecc_gen: 24 bits e0 + 256 e1 + 65536 e2 of twelve parity pairs over
// the sector (bit 2p the parity of the bits whose selector is 0, bit 2p + 1
// of those whose selector is 1): pairs 0 and 1 select on bits 3 and 4 of
// the bit in the word, pairs 2 .. 8 on bits 0 .. 6 of the word index, pairs
// 9 .. 11 on bits 0 .. 2 of the bit in the word. With a bit's address 8k + j
// that is the line and column code of EccGen3 (Hamming.h), not inverted.
//
// stm_afm_lp1617: bit 0 the parity of sector bytes 0 .. 255, bit 1 of bytes
// 256 .. 511.
//
// The spare chunk of sector q (the spare area cut into one chunk per
// sector): e0, e1, e2, "AFM", the half-sector parity, the rest left alone.
// The page's sectors hold their words most significant byte first: the
// chunk codes are computed over each sector with every 4-byte group
// reversed.
//
// crc32word: a CRC over 32-bit words with the most-significant-bit-first
// table of 0x04C11DB7 (crctab4XQIM) but the least-significant-bit-first
// update: c = ~v[0]; for each later word four table steps c = T[c & 0xFF] ^
// (c >> 8), then c ^= v[k]; the CRC is ~c. The last word gets no table
// steps. Not the usual CRC-32.
#pragma once

#include <array>
#include <cstdint>

namespace xqim {

constexpr uint32_t kSector = 512;
constexpr uint32_t kCodeBytes = 3;
constexpr uint32_t kChunkUsed = 7;  // e0 e1 e2 'A' 'F' 'M' parity
constexpr uint32_t kCrcGenerator = 0x04C11DB7u;
constexpr uint32_t kBadLength = 0xFFFFFFFFu;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t r = n << 24;
        for (int i = 0; i < 8; ++i) r = (r & 0x80000000u) != 0 ? (r << 1) ^ kCrcGenerator : r << 1;
        t[n] = r;
    }
    return t;
}
inline constexpr std::array<uint32_t, 256> crctab4XQIM = MakeCrcTable();

// The three code bytes of a sector into out (sizes 512, 256 and 128; any
// other size gives three 0x00 bytes).
void stm_ecc_gen(const uint8_t* data, uint8_t* out, uint32_t size);
// The half-sector parity of a 512-byte sector, 0 .. 3.
int stm_afm_lp1617(const uint8_t* data);
// The word CRC of length / 4 words, each stored least significant byte
// first; kBadLength for a length that is not a multiple of 4 (or 0).
uint32_t crc32word(const uint8_t* data, uint32_t length);
// The same over words already read.
uint32_t Crc32Words(const uint32_t* words, uint32_t n);
// Every sector's chunk bytes 0 .. 6 of a page of mainBytes + spareBytes;
// scratch holds 512 bytes. Sectors whose chunk has fewer than seven bytes
// are left alone.
void SetSpareChunks(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes, uint8_t* scratch);

}  // namespace xqim
