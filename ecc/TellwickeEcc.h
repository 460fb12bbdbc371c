// The 24-bit line and column parity code of the Tellwicke2 management page
// and of its address tables (each 32-bit address gets one).
//
// Over a chunk of len bytes (len < 256): with E_k / O_k the parity of the
// bytes whose index has bit k clear / set (k = 0..6), and CP0..CP5 the
// column parities of the XOR of all bytes (CP(2n) over the bits whose
// number has bit n clear, CP(2n+1) over those where it is set):
//   bits 0..13  = E0 O0 E1 O1 .. E6 O6   (line parities LP0..LP13)
//   bits 16..21 = CP0 CP1 .. CP5
//   all other bits 0; not inverted.
// A chunk of at most 4 bytes keeps only E0 O0 E1 O1 (bits 4..13 are 0).
// The target stores the value as four bytes, high byte first, so the first
// stored byte is always 0. Both forms are layouts of the shared line and
// column parity engine (Hamming.h): E_k = P'(3 + k), O_k = P(3 + k),
// CP(2n) = P'(n), CP(2n+1) = P(n).
#pragma once

#include <cstdint>

#include "Hamming.h"

namespace tellwicke {

constexpr hamming::Layout kEcc24 = hamming::detail::Make(
    0, false,
    {hamming::Q(3), hamming::P(3), hamming::Q(4), hamming::P(4), hamming::Q(5), hamming::P(5), hamming::Q(6),
     hamming::P(6), hamming::Q(7), hamming::P(7), hamming::Q(8), hamming::P(8), hamming::Q(9), hamming::P(9),
     hamming::Zero(), hamming::Zero(), hamming::Q(0), hamming::P(0), hamming::Q(1), hamming::P(1), hamming::Q(2),
     hamming::P(2)});
constexpr hamming::Layout kEcc24Short = hamming::detail::Make(
    0, false,
    {hamming::Q(3), hamming::P(3), hamming::Q(4), hamming::P(4), hamming::Zero(), hamming::Zero(), hamming::Zero(),
     hamming::Zero(), hamming::Zero(), hamming::Zero(), hamming::Zero(), hamming::Zero(), hamming::Zero(),
     hamming::Zero(), hamming::Zero(), hamming::Zero(), hamming::Q(0), hamming::P(0), hamming::Q(1), hamming::P(1),
     hamming::Q(2), hamming::P(2)});

// The code of len bytes at data.
uint32_t Ecc24(const uint8_t* data, uint8_t len);

}  // namespace tellwicke
