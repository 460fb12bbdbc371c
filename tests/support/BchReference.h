// The tests' bit-serial BCH reference, built from the field alone and not
// from the module's core: g(x) as the product of the minimal polynomials of
// alpha^i, i = 1, 3, .., 2t-1 (each found as the product over its
// conjugates), optionally times (x + 1); the parity by long division of
// M(x) x^r, one message bit per step, over plain bit vectors.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "Bch.h"

namespace testref {

struct BchReference {
    uint32_t m, poly, t, n;
    std::vector<uint32_t> exp;
    std::vector<bool> g;  // g[i] = coefficient of x^i

    BchReference(uint32_t m_, uint32_t poly_, uint32_t t_, bool timesXPlus1 = false)
        : m(m_), poly(poly_), t(t_), n((1u << m_) - 1) {
        exp.resize(n);
        uint32_t x = 1;
        for (uint32_t e = 0; e < n; ++e) {
            exp[e] = x;
            x <<= 1;
            if (x >> m) x ^= poly;
        }
        std::vector<uint32_t> acc{1};  // GF coefficients
        if (timesXPlus1) acc = {1, 1};
        std::set<uint32_t> done;
        for (uint32_t i = 1; i < 2 * t; i += 2) {
            if (done.count(i)) continue;
            std::vector<uint32_t> mp{1};
            uint32_t e = i;
            do {
                done.insert(e);
                std::vector<uint32_t> next(mp.size() + 1, 0);
                for (size_t k = 0; k < mp.size(); ++k) {
                    next[k + 1] ^= mp[k];
                    next[k] ^= Mul(mp[k], exp[e]);
                }
                mp = next;
                e = 2 * e % n;
            } while (e != i);
            std::vector<uint32_t> prod(acc.size() + mp.size() - 1, 0);
            for (size_t a = 0; a < acc.size(); ++a)
                for (size_t b = 0; b < mp.size(); ++b) prod[a + b] ^= Mul(acc[a], mp[b]);
            acc = prod;
        }
        for (uint32_t c : acc) g.push_back(c != 0);
    }
    uint32_t Mul(uint32_t a, uint32_t b) const {
        uint32_t r = 0;
        for (uint32_t i = 0; i < m; ++i)
            if (b >> i & 1) r ^= a << i;
        for (uint32_t i = 2 * m; i-- > m;)
            if (r >> i & 1) r ^= poly << (i - m);
        return r;
    }
    size_t R() const { return g.size() - 1; }

    // The remainder of the message bits (in order, first bit the highest
    // power) times x^r: p_0 (x^(r-1)) first.
    std::vector<bool> ParityOfBits(const std::vector<bool>& msg) const {
        const size_t r = R();
        // A ring: rem[(h + i) % r] is the coefficient of x^(r-1-i).
        std::vector<uint8_t> rem(r, 0);
        size_t h = 0;
        for (bool bit : msg) {
            const bool fb = bit != (rem[h] != 0);
            rem[h] = 0;
            h = (h + 1) % r;
            if (fb)
                for (size_t i = 0; i < r; ++i) rem[(h + i) % r] ^= g[r - 1 - i] ? 1 : 0;
        }
        std::vector<bool> out(r);
        for (size_t i = 0; i < r; ++i) out[i] = rem[(h + i) % r] != 0;
        return out;
    }

    // The message stream of `bits` bits of data, each byte most significant
    // bit first or not, bytes in order or pair-swapped (1, 0, 3, 2, ...).
    static std::vector<bool> Stream(const uint8_t* data, uint32_t bits, bool msbFirst, bool pairSwapped = false) {
        std::vector<bool> s;
        for (uint32_t i = 0; i < bits; ++i) {
            const uint32_t byte = pairSwapped ? (i / 8) ^ 1u : i / 8;
            const uint32_t b = msbFirst ? 7 - i % 8 : i % 8;
            s.push_back(((data[byte] >> b) & 1u) != 0);
        }
        return s;
    }

    // Parity bits, highest coefficient first, of the bytes MSB first.
    std::vector<bool> Parity(const std::vector<uint8_t>& data) const {
        return ParityOfBits(Stream(data.data(), static_cast<uint32_t>(data.size() * 8), true));
    }
};

// The module's former encoder: one message bit per step through a register
// of 32-bit words, on the generator of the module's core. The baseline of
// the encoder's benchmark and a second reference.
inline void BitSerialEncode(const bch::BchCode& code, const uint8_t* data, uint32_t dataBits, uint8_t* parity,
                            const bch::Layout& layout = {}) {
    constexpr uint32_t kWords = bch::BchCode::kWords;
    const uint32_t r = code.ParityBits();
    uint32_t gen[kWords + 1] = {};
    for (uint32_t i = 0; i <= r; ++i)
        if (code.GeneratorCoefficient(i)) gen[i / 32] |= 1u << (i % 32);
    auto getBit = [](const uint8_t* bytes, uint32_t i, bch::BitOrder order) {
        const uint32_t shift = order == bch::BitOrder::kMsbFirst ? 7 - i % 8 : i % 8;
        return ((bytes[i / 8] >> shift) & 1u) != 0;
    };
    uint32_t reg[kWords + 1] = {};  // bit i = coefficient of x^i of the remainder
    const uint32_t top = r - 1;
    const uint32_t words = (r + 31) / 32;
    for (uint32_t j = 0; j < dataBits; ++j) {
        const bool fb = getBit(data, j, layout.data) != (((reg[top / 32] >> (top % 32)) & 1u) != 0);
        for (uint32_t w = words; w-- > 0;) reg[w] = (reg[w] << 1) | (w > 0 ? reg[w - 1] >> 31 : 0);
        reg[top / 32 + 1] = 0;
        if (r % 32 != 0) reg[words - 1] &= (1u << (r % 32)) - 1;
        if (fb)
            for (uint32_t w = 0; w < words; ++w) reg[w] ^= gen[w];
        if (r % 32 != 0) reg[words - 1] &= (1u << (r % 32)) - 1;  // drop x^r of g
        else reg[words] = 0;
    }
    std::memset(parity, 0, code.ParityBytes());
    for (uint32_t q = 0; q < r; ++q) {
        const uint32_t power = r - 1 - q;
        if (((reg[power / 32] >> (power % 32)) & 1u) == 0) continue;
        const uint32_t shift = layout.parity == bch::BitOrder::kMsbFirst ? 7 - q % 8 : q % 8;
        parity[q / 8] = static_cast<uint8_t>(parity[q / 8] | (1u << shift));
    }
}

}  // namespace testref
