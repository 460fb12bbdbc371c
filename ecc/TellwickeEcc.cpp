// The Tellwicke2 24-bit parity code (TellwickeEcc.h).
#include "TellwickeEcc.h"

namespace tellwicke {

uint32_t Ecc24(const uint8_t* data, uint8_t len) {
    const hamming::Sums sums = hamming::Sum(data, len);
    return static_cast<uint32_t>(hamming::Value(len > 4 ? kEcc24 : kEcc24Short, &sums));
}

}  // namespace tellwicke
