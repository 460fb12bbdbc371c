/*
 * Computes a block's Hamming parity through the shared engine and stores a 512-byte sector's code
 * complemented, so a sector of all 0xFF stores three 0xFF bytes.
 */
#include "NandSwEcc.h"

#include "Hamming.h"

uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count) {
    const hamming::Sums sums = hamming::Sum(data, count);
    return static_cast<uint32_t>(hamming::Value(hamming::kNandCalcSwEcc, &sums));
}

void NANDSwEccStore(const uint8_t* sector, uint8_t* out) {
    const uint32_t e = NANDCalcSwEcc(sector, 512);
    out[0] = static_cast<uint8_t>(~e);
    out[1] = static_cast<uint8_t>(~(e >> 8));
    out[2] = static_cast<uint8_t>(~(e >> 16));
}
