// The codes of the i.MX28 boot structures: the BCH-8 chunk code of its
// pages, the chunked page layout, the boot blocks' checksum and the
// Hamming(13,8) parity of the firmware configuration block (FCB).
//
// BCH-8: GF(2^13) with x^13 + x^4 + x^3 + x + 1, t = 8, 104 parity bits in
// 13 bytes, the generator of the shared core (bch::BchCode). Message bytes
// in order, each least significant bit first (bit 0 of byte 0 is the
// highest degree); the remainder r(x) = x^104 m(x) mod g(x) stored with
// r(103 - 8u) in bit 0 of byte u up to r(96 - 8u) in bit 7: the parity
// stream from the highest coefficient down, least significant bit first.
//
// Page layout of B bytes: 10 metadata bytes, then B / 512 chunks, chunk j's
// 512 data bytes at 10 + 525j and its 13 code bytes right after them.
// Chunk 0's code covers the metadata too (522 bytes), every other chunk's
// its 512 data bytes.
#pragma once

#include <cstdint>

#include "Bch.h"

namespace imx28 {

constexpr uint32_t kMetaBytes = 10;
constexpr uint32_t kChunkData = 512;
constexpr uint32_t kChunkEcc = 13;
constexpr uint32_t kChunkStride = kChunkData + kChunkEcc;  // 525
constexpr uint32_t kFirstChunkBytes = kMetaBytes + kChunkData;  // 522

// The code in the shared core (built once on first use) and its encoder.
const bch::Code& Bch8();

// The 13 code bytes of `bytes` message bytes (512 or 522) into ecc.
void ChunkEcc(const uint8_t* msg, uint32_t bytes, uint8_t* ecc);

// Chunks of a page of pageBytes bytes (main plus spare).
constexpr uint32_t Chunks(uint32_t pageBytes) { return pageBytes / kChunkData; }
// Where chunk j's code lies.
constexpr uint32_t EccAt(uint32_t j) { return kMetaBytes + kChunkStride * j + kChunkData; }
// Every chunk's code written into the page (chunks that do not fit whole
// are left out).
void EncodePage(uint8_t* page, uint32_t pageBytes);

// The inverted 32-bit sum of count bytes from first, little-endian into out[0..3]; the value.
uint32_t ComputeCheckSum_IMX28(const uint8_t* page, uint8_t* out, uint32_t first, uint32_t count);

// The FCB parity byte of data byte d (bits 5 to 7 zero).
uint8_t FcbParity(uint8_t d);

}  // namespace imx28
