// The HiFFS spare-area codes.
#include "HiffsEcc.h"

#include <array>
#include <cstring>

#include "Hamming.h"
#include "platform/Endian.h"

namespace hiffs {

namespace {

// Entry v: the zero bits of the byte v.
constexpr std::array<uint8_t, 256> kZeroBits = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t n = 0;
        for (uint32_t b = 0; b < 8; ++b) n += ((v >> b) & 1u) == 0 ? 1 : 0;
        t[v] = static_cast<uint8_t>(n);
    }
    return t;
}();

uint32_t Parity16(uint32_t v) {
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

uint32_t Six(uint32_t v) {
    constexpr uint16_t kMasks[6] = {0x993C, 0x3E8A, 0xEE60, 0xE1D1, 0x13C7, 0x443F};  // bits 5 .. 0
    uint32_t r = 0;
    for (uint32_t i = 0; i < 6; ++i) r |= Parity16(v & kMasks[i]) << (5 - i);
    return r;
}

}  // namespace

void MakeECC(const uint8_t* data, uint8_t* ecc, uint32_t bytesPerWord) {
    const hamming::Sums s = hamming::Sum(data, 512);
    hamming::Place(bytesPerWord == 1 ? hamming::kMakeEcc8 : hamming::kMakeEcc16, &s, ecc);
}

void ECC_SpareGen(const uint8_t* bytes, uint8_t* ecc) {
    const uint32_t a = hw::load_le32(bytes);
    const uint32_t lo = a & 0xFFFFu, hi = a >> 16;
    const uint32_t x = lo ^ hi;
    const uint32_t y = 4 * Parity16(lo) + 2 * Parity16(hi);
    ecc[0] = static_cast<uint8_t>(~Six(x));
    ecc[1] = static_cast<uint8_t>(~Six(y));
    ecc[2] = static_cast<uint8_t>(FMD_CountBits(bytes, 6));
}

void SetSpareAreaValues(const uint8_t* page, uint8_t* spare, uint32_t bytesPerWord) {
    uint8_t e[3];
    MakeECC(page, e, bytesPerWord);
    std::memset(spare, 0xFF, 8);
    std::memcpy(spare + 8, e, 3);
    uint8_t s[3];
    ECC_SpareGen(spare + 2, s);
    spare[11] = s[0];
    spare[12] = s[1];
    spare[13] = 0xFF;
    spare[14] = s[2];
    spare[15] = 0xFF;
}

uint32_t FMD_CountBits(const uint8_t* bytes, uint16_t n) {
    uint32_t c = 0;
    for (uint32_t i = 0; i < n; ++i) c += kZeroBits[bytes[i]];
    return c;
}

}  // namespace hiffs
