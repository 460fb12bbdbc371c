// The XSR codes and the GBBM2.2 spare code on the line and column parity
// engine: one pass over the chunk, then the layout's placement.
#include "XsrEcc.h"

#include "Hamming.h"

void ECC_GenM(uint8_t* out, const uint8_t* data, uint32_t width) {
    const hamming::Sums sums = hamming::Sum(data, kEccGenMBytes);
    hamming::Place(width == BW_X08 ? hamming::kEccGenM8 : hamming::kEccGenM16, &sums, out);
}

void ECC_GenS(uint8_t* out, const uint8_t* spare, uint32_t width) {
    const hamming::Sums sums = hamming::Sum(spare, kEccGenSBytes);
    hamming::Place(width == BW_X08 ? hamming::kEccGenS8 : hamming::kEccGenS16, &sums, out);
}

void GetECC(const uint8_t* data, uint8_t* out) {
    const hamming::Sums sums = hamming::Sum(data, kEccGenMBytes);
    hamming::Place(hamming::kGetEcc, &sums, out);
}
