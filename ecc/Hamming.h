// Line and column parity codes (the Hamming-style spare-area codes): one
// engine and a constant bit-placement table per layout.
//
// Every such code over a chunk of n bytes is a packing of the same parities.
// Give each data bit its address a = 8 (i ^ x) + k (byte i, bit k, bit 0 the
// least significant; x the layout's index XOR, which turns the chunk into
// the 16- or 32-bit words a target reads). Then for every address bit j
//   P(j)  = parity of the bits whose address has bit j set,
//   P'(j) = parity of the bits whose address has bit j clear = P(j) ^ total,
// with total the parity of all bits. The P(j) are the bits of the XOR of
// the addresses of all one bits; the engine gets that in one pass over the
// chunk, as the XOR of all bytes (the column part, address bits 0..2) and
// the XOR of the indices of the bytes of odd parity (the line part).
//
// A layout names for each output bit q (byte q / 8, bit q % 8) its source:
// P(j), P'(j), the total parity or a constant, from one of two lanes (codes
// that pack two chunks together); invert complements every parity bit
// (constants stay as written). A new code is one more table: say which
// word order its target reads (indexXor: 1 for the bytes of 16-bit words
// taken high byte first, 3 for 32-bit words), then list its bits. Codes over
// streams that are not plain byte runs (the odd and even bits of 16-bit
// words, say) split the chunk first and sum each stream as a lane.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hamming {

// The one pass over a chunk.
struct Sums {
    uint32_t lines = 0;  // XOR of the indices of the bytes of odd parity
    uint8_t col = 0;     // XOR of all bytes

    bool Total() const;
    // The XOR of the addresses 8 (i ^ indexXor) + k of all one bits.
    uint32_t Address(uint32_t indexXor = 0) const;
};

Sums Sum(const uint8_t* data, uint32_t n);

// A source: bits 0..4 the address bit j, bits 5..6 the kind, bit 7 the lane.
using Src = uint8_t;
constexpr Src P(uint32_t j, uint32_t lane = 0) { return static_cast<Src>(j | lane << 7); }
constexpr Src Q(uint32_t j, uint32_t lane = 0) { return static_cast<Src>(j | 1u << 5 | lane << 7); }  // P'(j)
constexpr Src Total(uint32_t lane = 0) { return static_cast<Src>(2u << 5 | lane << 7); }
constexpr Src Zero() { return static_cast<Src>(3u << 5); }
constexpr Src One() { return static_cast<Src>(3u << 5 | 1u); }

struct Layout {
    static constexpr uint32_t kMaxBits = 128;
    uint32_t bits;      // output bits
    uint32_t indexXor;  // the address of byte i is 8 (i ^ indexXor) + k
    bool invert;
    std::array<Src, kMaxBits> src;  // src[q]: output bit q
};

// The layout's bytes ((bits + 7) / 8) from the sums of its lanes.
void Place(const Layout& layout, const Sums* lanes, uint8_t* out);
// The same as a value: output bit q is bit q (at most 64 bits).
uint64_t Value(const Layout& layout, const Sums* lanes);

// ---- layouts -------------------------------------------------------------------
// Bits are listed from output bit 0 upwards (byte 0 bit 0, byte 0 bit 1, ...).

// EccGen3 over 512 bytes: byte 0 = LP0..LP7, byte 1 = LP8..LP15, byte 2 =
// LP16, LP17, CP0..CP5; LP(2k) = P'(3 + k), LP(2k+1) = P(3 + k), CP(2k) =
// P'(k), CP(2k+1) = P(k). The same bits serve 256-byte chunks (then LP16 is
// the total parity and LP17 zero) and other lengths.
constexpr Layout kEccGen3{24, 0, false, {Q(3), P(3), Q(4), P(4), Q(5), P(5), Q(6), P(6),
                                          Q(7), P(7), Q(8), P(8), Q(9), P(9), Q(10), P(10),
                                          Q(11), P(11), Q(0), P(0), Q(1), P(1), Q(2), P(2)}};
constexpr Layout kEccGen3Inverted{24, 0, true, kEccGen3.src};

// make_ecc_512: the chunk as big-endian 32-bit words (index XOR 3), 64
// units of two words: address bits 0..4 the bit in the word, 5 the word in
// the unit, 6..11 the unit. ce_j = P'(j), co_j = P(j), le_j = P'(6 + j),
// lo_j = P(6 + j); byte 0 = ce3 co3 ce4 co4 ce5 co5 le0 lo0, byte 1 = le1
// lo1 .. le4 lo4, byte 2 = le5 lo5 ce0 co0 ce1 co1 ce2 co2.
constexpr Layout kMakeEcc512{24, 3, false, {Q(3), P(3), Q(4), P(4), Q(5), P(5), Q(6), P(6),
                                             Q(7), P(7), Q(8), P(8), Q(9), P(9), Q(10), P(10),
                                             Q(11), P(11), Q(0), P(0), Q(1), P(1), Q(2), P(2)}};

// The FlashFX Pro 3.0 code (DclEccGenerate), inverted, as a 32-bit value:
// bits 0..5 CP0..CP5, then P'(3 + k), P(3 + k) for k = 0..12. Over 512
// bytes bits 0..23 are EccGen3's bits in another order.
constexpr Layout kFlashFx3{32, 0, true, {Q(0), P(0), Q(1), P(1), Q(2), P(2),
                                          Q(3), P(3), Q(4), P(4), Q(5), P(5), Q(6), P(6), Q(7), P(7),
                                          Q(8), P(8), Q(9), P(9), Q(10), P(10), Q(11), P(11), Q(12), P(12),
                                          Q(13), P(13), Q(14), P(14), Q(15), P(15)}};

// The YAFFS parities of two 256-byte chunks a (lane 0) and b (lane 1) in a
// 16-byte spare image: bytes 0..7, 14, 15 are 0xFF; bytes 8..13 hold, from
// bit 7 down, pa4 pb4 pa3 pb3 pa2 pb2 pa1 pb1 | pa0 pb0 ca6 cb6 ca4 cb4 ca2
// cb2 | la1 lb1 la0 lb0 ca7 cb7 ca5 cb5 | ca3 cb3 pa7 pb7 pa6 pb6 pa5 pb5 |
// 0 0 0 0 la7 lb7 la6 lb6 | la5 lb5 la4 lb4 la3 lb3 la2 lb2, with lx_k =
// P(3 + k), px_k = P'(3 + k) and cx_2+n the column parity CP_n.
namespace detail {
constexpr std::array<Src, Layout::kMaxBits> YaffsBits() {
    std::array<Src, Layout::kMaxBits> s{};
    for (uint32_t q = 0; q < 128; ++q) s[q] = One();
    // Each row from bit 7 down to bit 0.
    const Src rows[6][8] = {
        {Q(7, 0), Q(7, 1), Q(6, 0), Q(6, 1), Q(5, 0), Q(5, 1), Q(4, 0), Q(4, 1)},
        {Q(3, 0), Q(3, 1), Q(2, 0), Q(2, 1), Q(1, 0), Q(1, 1), Q(0, 0), Q(0, 1)},
        {P(4, 0), P(4, 1), P(3, 0), P(3, 1), P(2, 0), P(2, 1), P(1, 0), P(1, 1)},
        {P(0, 0), P(0, 1), Q(10, 0), Q(10, 1), Q(9, 0), Q(9, 1), Q(8, 0), Q(8, 1)},
        {Zero(), Zero(), Zero(), Zero(), P(10, 0), P(10, 1), P(9, 0), P(9, 1)},
        {P(8, 0), P(8, 1), P(7, 0), P(7, 1), P(6, 0), P(6, 1), P(5, 0), P(5, 1)},
    };
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t b = 0; b < 8; ++b) s[8 * (8 + r) + (7 - b)] = rows[r][b];
    return s;
}
}  // namespace detail
constexpr Layout kYaffs{128, 0, false, detail::YaffsBits()};

// ---- layouts of the coming schemes ---------------------------------------------

namespace detail {
// A layout from a list of sources (output bit 0 first), the rest Zero().
template <size_t N>
constexpr Layout Make(uint32_t indexXor, bool invert, const Src (&bits)[N]) {
    Layout l{N, indexXor, invert, {}};
    for (uint32_t q = 0; q < Layout::kMaxBits; ++q) l.src[q] = q < N ? bits[q] : Zero();
    return l;
}
// Output bit q takes the source of bit (q + n) mod bits: the value rotated
// right by n.
constexpr Layout RotatedRight(const Layout& from, uint32_t n) {
    Layout l = from;
    for (uint32_t q = 0; q < from.bits; ++q) l.src[q] = from.src[(q + n) % from.bits];
    return l;
}
}  // namespace detail

// GetECC: the inverted EccGen3 bytes, then a fourth byte with bits 7 and 5
// set, bits 6 and 4 the complement of the chunk's parity, bits 3..0 zero.
constexpr Layout kGetEcc = detail::Make(
    0, true, {Q(3), P(3), Q(4), P(4), Q(5), P(5), Q(6), P(6), Q(7), P(7), Q(8), P(8), Q(9), P(9), Q(10), P(10),
              Q(11), P(11), Q(0), P(0), Q(1), P(1), Q(2), P(2), Zero(), Zero(), Zero(), Zero(), Total(), One(),
              Total(), One()});

// The 24-bit code that is the inverted EccGen3 value (byte 0 + 256 byte 1 +
// 65536 byte 2) rotated right by two bits.
constexpr Layout kEccGen3RotatedRight2 = detail::RotatedRight(kEccGen3Inverted, 2);

// The first-generation i.MX NAND flash controller's code over the first
// three spare bytes, inverted, as a 10-bit value: bit 0 LP10 (bytes 0 and 1,
// index bit 1 clear), bit 1 LP11 (byte 2), bits 2..7 CP0..CP5, bit 8 LP00
// (bytes 0 and 2, index bit 0 clear), bit 9 LP01 (byte 1). Its 512-byte code
// is kEccGen3RotatedRight2.
constexpr Layout kNfcSpare3 = detail::Make(
    0, true, {Q(4), P(4), Q(0), P(0), Q(1), P(1), Q(2), P(2), Q(3), P(3)});

// The FlashFX Pro 3.0 value e in three bytes: e[21:14], e[13:6], then
// e[5:0] above two one bits.
constexpr Layout kFlashFx3Packed3 = [] {
    Layout l = kFlashFx3;
    l.bits = 24;
    for (uint32_t b = 0; b < 8; ++b) {
        l.src[b] = kFlashFx3.src[14 + b];
        l.src[8 + b] = kFlashFx3.src[6 + b];
    }
    l.src[16] = One();
    l.src[17] = One();
    for (uint32_t b = 0; b < 6; ++b) l.src[18 + b] = kFlashFx3.src[b];
    for (uint32_t q = 24; q < Layout::kMaxBits; ++q) l.src[q] = Zero();
    return l;
}();

// A 32-bit word over the chunk read as little-endian 32-bit words (each
// group of four bytes reversed): bit k = P(k), bit 16 + k = P'(k) for
// k = 0..11, the other bits zero; not inverted.
constexpr Layout kWordParity32 = [] {
    Layout l{32, 3, false, {}};
    for (uint32_t q = 0; q < Layout::kMaxBits; ++q) l.src[q] = Zero();
    for (uint32_t k = 0; k < 12; ++k) {
        l.src[k] = P(k);
        l.src[16 + k] = Q(k);
    }
    return l;
}();

// The MediaTek spare codes. With P1 = P(0), P1' = P'(0), P2 = P(1), P4 =
// P(2), E_k = P'(3 + k), O_k = P(3 + k):
// over 512 bytes, 4 bytes, not inverted: P1' P2' P4' E0..E4 | E5..E8 0000 |
// P1 P2 P4 O0..O4 | O5..O8 0000 (each byte from bit 0);
constexpr Layout kMtk512 = detail::Make(
    0, false, {Q(0), Q(1), Q(2), Q(3), Q(4), Q(5), Q(6), Q(7), Q(8), Q(9), Q(10), Q(11), Zero(), Zero(), Zero(),
               Zero(), P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8), P(9), P(10), P(11)});
// over 256 bytes, 3 bytes, inverted: E1..E7 0 | O5 O6 O7 0 P1' P2' P4' E0 |
// P1 P2 P4 O0..O4;
constexpr Layout kMtk256 = detail::Make(
    0, true, {Q(4), Q(5), Q(6), Q(7), Q(8), Q(9), Q(10), Zero(), P(8), P(9), P(10), Zero(), Q(0), Q(1), Q(2), Q(3),
              P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7)});
// over 8 bytes, 2 bytes, inverted: P1' P2' P4' E0..E3 0 | P1 P2 P4 O0..O3 0.
constexpr Layout kMtk8 = detail::Make(
    0, true, {Q(0), Q(1), Q(2), Q(3), Q(4), Q(5), Q(6), Zero(), P(0), P(1), P(2), P(3), P(4), P(5), P(6), Zero()});

// The YLT training tables' two 11-bit values over 256 bytes, each a 16-bit
// value: A = P(0..10), B = P'(0..10).
constexpr Layout kYltA = detail::Make(0, false, {P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8), P(9), P(10),
                                                 Zero(), Zero(), Zero(), Zero(), Zero()});
constexpr Layout kYltB = detail::Make(0, false, {Q(0), Q(1), Q(2), Q(3), Q(4), Q(5), Q(6), Q(7), Q(8), Q(9), Q(10),
                                                 Zero(), Zero(), Zero(), Zero(), Zero()});

// NANDCalcSwEcc as a value (stored complemented by its users): bits 0..2
// CP1 CP3 CP5 = P(0..2), bits 3..11 P(3..11), bits 12..14 CP0 CP2 CP4 =
// P'(0..2), bits 15..23 P'(3..11); over up to 512 bytes.
constexpr Layout kNandCalcSwEcc = [] {
    Layout l{24, 0, false, {}};
    for (uint32_t q = 0; q < Layout::kMaxBits; ++q) l.src[q] = Zero();
    for (uint32_t j = 0; j < 12; ++j) {
        l.src[j] = P(j);
        l.src[12 + j] = Q(j);
    }
    return l;
}();

// ECC_GenM over 512 bytes read as big-endian 32-bit words (stream index
// n = i ^ 3), complemented: the 8-bit form is EccGen3's placement over the
// stream; the 16-bit form takes the words' column c = 8 (n mod 2) + k
// (address bits 0..3) and word index (bits 4..11): out[0] = M0..M3 pairs,
// out[1] = M4..M7 pairs, out[2] = C0..C3 pairs, each pair "= 0" then "= 1".
constexpr Layout kEccGenM8{24, 3, true, kEccGen3.src};
constexpr Layout kEccGenM16 = detail::Make(
    3, true, {Q(4), P(4), Q(5), P(5), Q(6), P(6), Q(7), P(7), Q(8), P(8), Q(9), P(9), Q(10), P(10), Q(11), P(11),
              Q(0), P(0), Q(1), P(1), Q(2), P(2), Q(3), P(3)});
// ECC_GenS over 3 spare bytes, complemented, bits 2..7 of out[1] set.
constexpr Layout kEccGenS8 = detail::Make(
    0, true, {Q(3), P(3), Q(4), P(4), Q(0), P(0), Q(1), P(1), Q(2), P(2), One(), One(), One(), One(), One(), One()});
constexpr Layout kEccGenS16 = detail::Make(
    0, true, {Q(4), P(4), Q(0), P(0), Q(1), P(1), Q(2), P(2), Q(3), P(3), One(), One(), One(), One(), One(), One()});

// The Monahans spare codes.
// ECC_Monahans_6BYTE: two lanes, the even bits (lane 0) and the odd bits
// (lane 1) of 256 16-bit words, each a stream of 256 bytes; CP(i, v) is
// address bit i (P for v = 1, P' for v = 0), LP(i, v) address bit 3 + i;
// each pair even then odd: CP0' CP1' CP2' LP0'..LP7' CP0 CP1 CP2 LP0..LP7,
// 44 bits, not inverted, then four zero bits.
constexpr Layout kMonahans6 = detail::Make(
    0, false, {Q(0, 0), Q(0, 1), Q(1, 0), Q(1, 1), Q(2, 0), Q(2, 1), Q(3, 0), Q(3, 1), Q(4, 0), Q(4, 1), Q(5, 0),
               Q(5, 1), Q(6, 0), Q(6, 1), Q(7, 0), Q(7, 1), Q(8, 0), Q(8, 1), Q(9, 0), Q(9, 1), Q(10, 0), Q(10, 1),
               P(0, 0), P(0, 1), P(1, 0), P(1, 1), P(2, 0), P(2, 1), P(3, 0), P(3, 1), P(4, 0), P(4, 1), P(5, 0),
               P(5, 1), P(6, 0), P(6, 1), P(7, 0), P(7, 1), P(8, 0), P(8, 1), P(9, 0), P(9, 1), P(10, 0), P(10, 1),
               Zero(), Zero(), Zero(), Zero()});
// Compute256 over 256 bytes, inverted: with a_k = P(3 + k), b_k = P'(3 + k),
// e_k = P(k), f_k = P'(k), from bit 7 down: a7 b7 a6 b6 a5 b5 a4 b4 | a3 b3
// a2 b2 a1 b1 a0 b0 | e2 f2 e1 f1 e0 f0 1 1.
constexpr Layout kCompute256 = detail::Make(
    0, true, {Q(7), P(7), Q(8), P(8), Q(9), P(9), Q(10), P(10), Q(3), P(3), Q(4), P(4), Q(5), P(5), Q(6), P(6),
              One(), One(), Q(0), P(0), Q(1), P(1), Q(2), P(2)});
// The SmartMedia code of 256 bytes (SmartMediaEcc21): Compute256 with its
// first two bytes exchanged, A = a3 b3 a2 b2 a1 b1 a0 b0, B = a7 b7 .. a4
// b4 (both inverted), C = e2 f2 e1 f1 e0 f0 1 1 (inverted column parities).
constexpr Layout kSmartMedia21 = detail::Make(
    0, true, {Q(3), P(3), Q(4), P(4), Q(5), P(5), Q(6), P(6), Q(7), P(7), Q(8), P(8), Q(9), P(9), Q(10), P(10),
              One(), One(), Q(0), P(0), Q(1), P(1), Q(2), P(2)});
// The same code over the chunk with the two bytes of every pair exchanged
// (the half-sector code of ECC_Monahans_2_3BByte), without a copy.
constexpr Layout kCompute256PairSwapped{kCompute256.bits, 1, true, kCompute256.src};

// MakeECC (the HiFFS page code, also the 3-byte GetECC of the QLN/XSR
// schemes) over 512 bytes, inverted: pairs P then P' from bit 7 of byte 0
// down, with L_k = address bit 3 + k and C_k = address bit k; an 8-bit
// device: L5 L4 L3 L2 | C0 L8 L7 L6 | L1 L0 C2 C1; a 16-bit device: L6 L5
// L4 L3 | C1 C0 L8 L7 | L2 L1 L0 C2.
constexpr Layout kMakeEcc8 = detail::Make(
    0, true, {Q(5), P(5), Q(6), P(6), Q(7), P(7), Q(8), P(8), Q(9), P(9), Q(10), P(10), Q(11), P(11), Q(0), P(0),
              Q(1), P(1), Q(2), P(2), Q(3), P(3), Q(4), P(4)});
constexpr Layout kMakeEcc16 = detail::Make(
    0, true, {Q(6), P(6), Q(7), P(7), Q(8), P(8), Q(9), P(9), Q(10), P(10), Q(11), P(11), Q(0), P(0), Q(1), P(1),
              Q(2), P(2), Q(3), P(3), Q(4), P(4), Q(5), P(5)});

// The SmartMedia code A, B, C of 256 bytes into out[0..2].
void SmartMediaEcc21(const uint8_t* data, uint8_t out[3]);

// ECC_Hamming_3BYTE over 512 bytes, not inverted: byte 0 bit k = P'(k) and
// byte 1 bit k = P(k) (k = 0..7); byte 2 bits 7..4 = P(11), P(10), P(9),
// P(8) and bits 3..0 = P'(11), P'(10), P'(9), P'(8). The 8-bit form gives
// byte j bit b the address 8j + b, the 16-bit form 8(j ^ 1) + b (the bytes
// of each bus word exchanged).
constexpr Layout kHamming3Byte8 = detail::Make(
    0, false, {Q(0), Q(1), Q(2), Q(3), Q(4), Q(5), Q(6), Q(7), P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7),
               Q(8), Q(9), Q(10), Q(11), P(8), P(9), P(10), P(11)});
constexpr Layout kHamming3Byte16{kHamming3Byte8.bits, 1, false, kHamming3Byte8.src};
// The three bytes of 512 data bytes for a bus of widthBytes (1 or 2).
void Hamming3Byte(const uint8_t* data, uint8_t* ecc, uint32_t widthBytes);

// The VQX table pages' 16-bit code H of a 256-byte chunk: the XOR, over
// every one bit at address A, of h(A) = A + 4096 (3 - A mod 4) + 32768 (1 -
// parity(A with bits 0 and 1 cleared)). So bits 0..10 are P(0..10), bits
// 12 and 13 are P'(0) and P'(1), bits 11 and 14 are zero, and bit 15 is the
// total parity XOR the parity of P(2..10): no single parity of the engine,
// so Vqx16 adds it to the layout's 15 bits. All-0x00 and all-0xFF chunks
// give 0; bit 0 of byte 0 alone gives 0xB000.
constexpr uint32_t kVqxChunk = 256;
constexpr Layout kVqx16Low = detail::Make(
    0, false, {P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8), P(9), P(10), Zero(), Q(0), Q(1), Zero()});
uint16_t Vqx16(const uint8_t* chunk);

}  // namespace hamming
