// Binary BCH codes over GF(2^m): field tables, generator polynomial, a
// bit-serial encoder and a Berlekamp-Massey / Chien decoder.
#include "Bch.h"

#include <algorithm>
#include <cstring>

namespace bch {

namespace {

bool GetBit(const uint8_t* bytes, uint32_t i, BitOrder order) {
    const uint32_t shift = order == BitOrder::kMsbFirst ? 7 - i % 8 : i % 8;
    return ((bytes[i / 8] >> shift) & 1u) != 0;
}

void FlipBit(uint8_t* bytes, uint32_t i, BitOrder order) {
    const uint32_t shift = order == BitOrder::kMsbFirst ? 7 - i % 8 : i % 8;
    bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] ^ (1u << shift));
}

void SetBit(uint8_t* bytes, uint32_t i, BitOrder order) {
    const uint32_t shift = order == BitOrder::kMsbFirst ? 7 - i % 8 : i % 8;
    bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (1u << shift));
}

}  // namespace

BchCode::BchCode(uint32_t m, uint32_t primitivePoly, uint32_t t)
    : m_m(m < 2 ? 2 : (m > 15 ? 15 : m)), m_t(t), m_n((1u << m_m) - 1) {
    m_exp.assign(m_n + 1, 0);
    m_log.assign(m_n + 1, 0);
    uint32_t x = 1;
    for (uint32_t e = 0; e < m_n; ++e) {
        m_exp[e] = static_cast<uint16_t>(x);
        m_log[x] = static_cast<uint16_t>(e);
        x <<= 1;
        if ((x & (1u << m_m)) != 0) x ^= primitivePoly;
        x &= m_n;
    }
    m_exp[m_n] = m_exp[0];

    // The roots of g: the cyclotomic cosets of 1 .. 2t.
    std::vector<bool> root(m_n, false);
    for (uint32_t i = 1; i <= 2 * m_t && i < m_n; ++i) {
        uint32_t e = i;
        do {
            root[e] = true;
            e = (2 * e) % m_n;
        } while (e != i);
    }
    // g(x) = product of (x - alpha^e), coefficients in GF(2^m) (they end up 0/1).
    std::vector<uint32_t> g{1};
    for (uint32_t e = 0; e < m_n; ++e) {
        if (!root[e]) continue;
        std::vector<uint32_t> next(g.size() + 1, 0);
        for (size_t i = 0; i < g.size(); ++i) {
            next[i + 1] ^= g[i];
            next[i] ^= Mul(g[i], m_exp[e]);
        }
        g.swap(next);
    }
    m_r = static_cast<uint32_t>(g.size() - 1);
    if (m_r > kMaxParityBits) m_r = kMaxParityBits;  // not a code of this module
    for (uint32_t i = 0; i <= m_r; ++i)
        if (g[i] != 0) m_gen[i / 32] |= 1u << (i % 32);
}

uint32_t BchCode::Mul(uint32_t a, uint32_t b) const {
    if (a == 0 || b == 0) return 0;
    return m_exp[(uint32_t{m_log[a]} + m_log[b]) % m_n];
}

bool BchCode::GeneratorCoefficient(uint32_t i) const {
    return i <= m_r && ((m_gen[i / 32] >> (i % 32)) & 1u) != 0;
}

void BchCode::Encode(const uint8_t* data, uint32_t dataBits, uint8_t* parity, const Layout& layout) const {
    uint32_t reg[kWords + 1] = {};  // bit i = coefficient of x^i of the remainder
    const uint32_t top = m_r - 1;
    const uint32_t words = (m_r + 31) / 32;
    for (uint32_t j = 0; j < dataBits; ++j) {
        const bool fb = GetBit(data, j, layout.data) != (((reg[top / 32] >> (top % 32)) & 1u) != 0);
        for (uint32_t w = words; w-- > 0;) reg[w] = (reg[w] << 1) | (w > 0 ? reg[w - 1] >> 31 : 0);
        reg[top / 32 + 1] = 0;
        if (m_r % 32 != 0) reg[words - 1] &= (1u << (m_r % 32)) - 1;
        if (fb)
            for (uint32_t w = 0; w < words; ++w) reg[w] ^= m_gen[w];
        if (m_r % 32 != 0) reg[words - 1] &= (1u << (m_r % 32)) - 1;  // drop x^r of g
        else reg[words] = 0;
    }
    std::memset(parity, 0, ParityBytes());
    for (uint32_t q = 0; q < m_r; ++q) {
        const uint32_t power = m_r - 1 - q;
        if (((reg[power / 32] >> (power % 32)) & 1u) != 0) SetBit(parity, q, layout.parity);
    }
}

int BchCode::Decode(uint8_t* data, uint32_t dataBits, uint8_t* parity, const Layout& layout) const {
    const uint32_t n = dataBits + m_r;
    if (n > m_n) return -1;
    auto bitAt = [&](uint32_t i) {
        return i < dataBits ? GetBit(data, i, layout.data) : GetBit(parity, i - dataBits, layout.parity);
    };
    // Syndromes S_1 .. S_2t by Horner from the highest power down.
    std::vector<uint32_t> S(2 * m_t + 1, 0);
    bool any = false;
    for (uint32_t k = 1; k <= 2 * m_t; ++k) {
        uint32_t s = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (s != 0) s = m_exp[(uint32_t{m_log[s]} + k) % m_n];
            if (bitAt(i)) s ^= 1;
        }
        S[k] = s;
        any = any || s != 0;
    }
    if (!any) return 0;

    // Berlekamp-Massey: the error locator C(x), degree L.
    std::vector<uint32_t> C(2 * m_t + 2, 0), B(2 * m_t + 2, 0), T;
    C[0] = B[0] = 1;
    uint32_t L = 0, shift = 1, b = 1;
    for (uint32_t r = 0; r < 2 * m_t; ++r) {
        uint32_t d = S[r + 1];
        for (uint32_t i = 1; i <= L; ++i) d ^= Mul(C[i], S[r + 1 - i]);
        if (d == 0) {
            ++shift;
            continue;
        }
        const uint32_t coef = m_exp[(uint32_t{m_log[d]} + m_n - m_log[b]) % m_n];
        T = C;
        for (size_t i = 0; i + shift < C.size(); ++i) C[i + shift] ^= Mul(coef, B[i]);
        if (2 * L <= r) {
            L = r + 1 - L;
            B = T;
            b = d;
            shift = 1;
        } else {
            ++shift;
        }
    }
    if (L > m_t) return -1;

    // Chien search over the codeword's positions: an error at power e when
    // C(alpha^-e) = 0.
    std::vector<uint32_t> where;
    for (uint32_t i = 0; i < n && where.size() <= L; ++i) {
        const uint32_t e = n - 1 - i;
        uint32_t v = 0;
        for (uint32_t j = 0; j <= L; ++j)
            if (C[j] != 0) v ^= m_exp[(uint32_t{m_log[C[j]]} + (m_n - e % m_n) * j) % m_n];
        if (v == 0) where.push_back(i);
    }
    if (where.size() != L) return -1;
    for (uint32_t i : where) {
        if (i < dataBits) FlipBit(data, i, layout.data);
        else FlipBit(parity, i - dataBits, layout.parity);
    }
    return static_cast<int>(L);
}

}  // namespace bch

const bch::BchCode& Bch4M13Code() {
    static const bch::BchCode code(13, 0x2E91, 4);
    return code;
}

void BCH_4bits_m13(const unsigned char* data, unsigned char* ecc, int dataLen, int eccLen) {
    if (ecc == nullptr) return;
    if (eccLen > 0) std::memset(ecc, 0, static_cast<size_t>(eccLen));
    const bch::BchCode& code = Bch4M13Code();
    const uint32_t steps = dataLen > 0 && data != nullptr ? static_cast<uint32_t>(dataLen) / 2 : 0;
    uint8_t parity[bch::BchCode::kMaxParityBits / 8] = {};
    code.Encode(data, steps * 16, parity);
    // eccLen / 2 pieces of 16 bits: the parity bits, then zeros.
    const uint32_t bits = eccLen > 0 ? static_cast<uint32_t>(eccLen) / 2 * 16 : 0;
    const uint32_t copy = std::min(bits, code.ParityBits());
    for (uint32_t q = 0; q < copy; ++q)
        if (((parity[q / 8] >> (7 - q % 8)) & 1u) != 0) ecc[q / 8] = static_cast<uint8_t>(ecc[q / 8] | (0x80u >> (q % 8)));
}
