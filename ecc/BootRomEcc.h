// The boot ROM's page code: BCH over GF(2^15) (x^15 + x + 1), t = 16, 240
// parity bits, over 2080 data bytes.
//
// Data byte j, bit k (bit 0 the least significant) is the coefficient of
// x^(16879 - 8j - k); ECC byte j (j = 0..29) holds the remainder's
// coefficients x^(8j) .. x^(8j+7), x^(8j) in its most significant bit. So
// the ECC bytes run the other way from the data: stored in reverse order
// after the data, they continue its bit numbering.
//
// The code (field, generator, encoder tables) is built on the first call
// and kept for the rest of the run.
#pragma once

#include <cstdint>

#include "Bch.h"

constexpr uint32_t kBootRomDataBytes = 2080;
constexpr uint32_t kBootRomEccBytes = 30;

void CalBootRomEcc(const uint8_t* data, uint8_t* ecc);

// The code behind CalBootRomEcc (built on first use, as CalBootRomEcc does).
const bch::Code& BootRomCode();
