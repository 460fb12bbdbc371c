// The Monahans spare codes on the shared line and column parity engine.
#include "MonahansEcc.h"

#include <array>

#include "Hamming.h"

namespace {

// Bits 0, 2, 4, 6 of a byte as bits 0..3 (and bits 1, 3, 5, 7 after a
// shift right by one).
constexpr std::array<uint8_t, 256> kEvenBits = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t e = 0;
        for (uint32_t b = 0; b < 4; ++b) e |= ((v >> (2 * b)) & 1u) << b;
        t[v] = static_cast<uint8_t>(e);
    }
    return t;
}();

}  // namespace

void ECC_Monahans_6BYTE(const uint8_t* sector, uint8_t* out, uint8_t bytesPerWord) {
    // The low byte of word k is byte 2k on an 8-bit bus, byte 2k+1 on a
    // 16-bit bus.
    const uint32_t lo = bytesPerWord == 1 ? 0 : 1;
    uint8_t even[256];
    uint8_t odd[256];
    for (uint32_t k = 0; k < 256; ++k) {
        const uint8_t l = sector[2 * k + lo];
        const uint8_t h = sector[2 * k + (1 - lo)];
        even[k] = static_cast<uint8_t>(kEvenBits[l] | kEvenBits[h] << 4);
        odd[k] = static_cast<uint8_t>(kEvenBits[l >> 1] | kEvenBits[h >> 1] << 4);
    }
    const hamming::Sums lanes[2] = {hamming::Sum(even, 256), hamming::Sum(odd, 256)};
    hamming::Place(hamming::kMonahans6, lanes, out);
}

void Monahans6SpareFill(uint8_t* page, uint32_t mainBytes, uint8_t bytesPerWord, uint32_t at) {
    uint8_t* spare = page + mainBytes;
    for (uint32_t k = 0; 512 * k + 512 <= mainBytes; ++k) {
        uint8_t e[6];
        ECC_Monahans_6BYTE(page + 512 * k, e, bytesPerWord);
        for (int i = 0; i < 6; ++i) spare[at + 6 * k + i] = e[bytesPerWord == 1 ? i : i ^ 1];
    }
}

void Compute256(const uint8_t* chunk, uint8_t* out) {
    const hamming::Sums s = hamming::Sum(chunk, 256);
    hamming::Place(hamming::kCompute256, &s, out);
}

void ECC_Monahans_2_3BByte(const uint8_t* sector, uint8_t* out) {
    for (uint32_t h = 0; h < 2; ++h) {
        const hamming::Sums s = hamming::Sum(sector + 256 * h, 256);
        hamming::Place(hamming::kCompute256PairSwapped, &s, out + 3 * h);
    }
}
