// A bit-serial reference of the Reed-Solomon sector code over GF(2^9)
// (x^9 + x^4 + 1, roots a^1 .. a^8, a 519-byte message), written from the
// code's definition with its own field arithmetic: the tests' check of
// calc_ecc and of the code bytes on table pages.
#pragma once

#include <cstdint>
#include <vector>

namespace sectorrs {

using Bytes = std::vector<uint8_t>;

// GF(2^9) by shift and add, x^9 = x^4 + 1.
inline uint32_t Mul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int i = 0; i < 9; ++i) {
        if ((b >> i) & 1u) r ^= a;
        a <<= 1;
        if (a & 0x200u) a ^= 0x211u;
    }
    return r;
}

inline uint32_t Pow(uint32_t e) {
    uint32_t r = 1;
    for (uint32_t i = 0; i < e; ++i) r = Mul(r, 2);
    return r;
}

// The 462 symbols of a message: inverted bytes, a bit stream from bit 0 up,
// nine bits a symbol, the last one three bits.
inline std::vector<uint32_t> Symbols(const uint8_t* msg) {
    std::vector<uint32_t> s(462, 0);
    for (uint32_t bit = 0; bit < 519 * 8; ++bit)
        if (((~msg[bit / 8]) >> (bit % 8)) & 1u) s[bit / 9] |= 1u << (bit % 9);
    return s;
}

// The remainder of m(x) x^8 by g(x) = (x + a)..(x + a^8), bit-serial in the
// field: r[7] the x^7 coefficient.
inline std::vector<uint32_t> Remainder(const std::vector<uint32_t>& sym) {
    std::vector<uint32_t> g(9, 0);  // g[i]: coefficient of x^i
    g[0] = 1;
    for (uint32_t i = 1; i <= 8; ++i) {
        const uint32_t root = Pow(i);
        for (uint32_t j = i; j > 0; --j) g[j] = g[j - 1] ^ Mul(g[j], root);
        g[0] = Mul(g[0], root);
    }
    std::vector<uint32_t> r(8, 0);
    for (uint32_t s : sym) {
        const uint32_t f = s ^ r[7];
        for (uint32_t j = 7; j > 0; --j) r[j] = r[j - 1] ^ Mul(f, g[j]);
        r[0] = Mul(f, g[0]);
    }
    return r;
}

// r7 first, nine bits each from bit 0 up, bytes from bit 0 up, inverted.
inline Bytes Pack(const std::vector<uint32_t>& r) {
    Bytes out(9, 0);
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t j = 0; j < 9; ++j)
            if ((r[7 - k] >> j) & 1u) out[(9 * k + j) / 8] |= static_cast<uint8_t>(1u << ((9 * k + j) % 8));
    for (auto& b : out) b = static_cast<uint8_t>(~b);
    return out;
}

inline Bytes Reference(const uint8_t* msg) { return Pack(Remainder(Symbols(msg))); }

}  // namespace sectorrs
