// Reed-Solomon encoding over GF(2^m): log and antilog tables, the generator,
// one product row per feedback value, and the framings.
#include "ReedSolomon.h"

#include <cstring>
#include <stdexcept>

namespace rs {

namespace {

uint32_t Gcd(uint32_t a, uint32_t b) {
    while (b != 0) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

uint8_t Reverse8(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0u) >> 4 | (b & 0x0Fu) << 4);
    b = static_cast<uint8_t>((b & 0xCCu) >> 2 | (b & 0x33u) << 2);
    b = static_cast<uint8_t>((b & 0xAAu) >> 1 | (b & 0x55u) << 1);
    return b;
}

// Byte i of a stream is byte i ^ OrderXor(order) of the buffer.
uint32_t OrderXor(ByteOrder order) {
    return order == ByteOrder::kPairSwapped ? 1u : order == ByteOrder::kQuadReversed ? 3u : 0u;
}

uint32_t Grain(ByteOrder order) { return order == ByteOrder::kPairSwapped ? 2 : order == ByteOrder::kQuadReversed ? 4 : 1; }

}  // namespace

RsCode::RsCode(uint32_t m, uint32_t poly, uint32_t fcr, uint32_t prim, uint32_t nroots)
    : m_m(m), m_n(m >= 1 && m <= 16 ? (1u << m) - 1 : 0), m_nroots(nroots), m_field(m, poly, 2) {
    // The field refuses a size outside 2..16 and a polynomial that is not
    // primitive of degree m.
    if (fcr >= m_n || prim == 0 || prim >= m_n || Gcd(prim, m_n) != 1)
        throw std::invalid_argument("RS first root or primitive element outside the field");
    if (nroots == 0 || nroots >= m_n || nroots > kMaxRoots)
        throw std::invalid_argument("RS number of roots outside 1..2^m - 2 or above kMaxRoots");

    // g(x) = product of (x + alpha^(prim (fcr + i))).
    m_gen.assign(nroots + 1, 0);
    m_gen[0] = 1;
    for (uint32_t i = 0; i < nroots; ++i) {
        const uint32_t root = Exp(prim * ((fcr + i) % m_n));
        for (uint32_t j = i + 1; j > 0; --j) m_gen[j] = static_cast<uint16_t>(m_gen[j - 1] ^ Mul(m_gen[j], root));
        m_gen[0] = static_cast<uint16_t>(Mul(m_gen[0], root));
    }
    // Row f: lane i holds f g_(nroots-1-i), the change of register i. Above
    // four words every row has the full width, the unused lanes zero.
    m_words = (nroots + 3) / 4;
    const uint32_t W = m_words <= 4 ? m_words : kMaxRoots / 4;
    m_rows.assign(size_t{m_n + 1} * W, 0);
    for (uint32_t f = 1; f <= m_n; ++f)
        for (uint32_t i = 0; i < nroots; ++i)
            m_rows[size_t{f} * W + i / 4] |= uint64_t{Mul(f, m_gen[nroots - 1 - i])} << (48 - 16 * (i % 4));
}

void RsCode::Encode(const uint16_t* msg, uint32_t k, uint16_t* parity) const {
    std::memset(parity, 0, m_nroots * sizeof(uint16_t));
    Continue(msg, k, parity);
}

// The register as 16-bit lanes of 64-bit words, reg[0] in the top lane of
// word 0: one step is a shift by one lane and an XOR of the feedback's row.
template <uint32_t W>
void RsCode::Run(const uint16_t* msg, uint32_t k, uint64_t* reg) const {
    const uint64_t* rows = m_rows.data();
    uint64_t R[W];
    for (uint32_t w = 0; w < W; ++w) R[w] = reg[w];
    for (uint32_t s = 0; s < k; ++s) {
        const uint32_t f = (msg[s] ^ static_cast<uint32_t>(R[0] >> 48)) & m_n;
        const uint64_t* row = rows + size_t{f} * W;
        for (uint32_t w = 0; w + 1 < W; ++w) R[w] = ((R[w] << 16) | (R[w + 1] >> 48)) ^ row[w];
        R[W - 1] = (R[W - 1] << 16) ^ row[W - 1];
    }
    for (uint32_t w = 0; w < W; ++w) reg[w] = R[w];
}

void RsCode::Continue(const uint16_t* msg, uint32_t k, uint16_t* reg) const {
    uint64_t packed[kMaxRoots / 4] = {};
    for (uint32_t i = 0; i < m_nroots; ++i) packed[i / 4] |= uint64_t{reg[i]} << (48 - 16 * (i % 4));
    switch (m_words) {
        case 1: Run<1>(msg, k, packed); break;
        case 2: Run<2>(msg, k, packed); break;
        case 3: Run<3>(msg, k, packed); break;
        case 4: Run<4>(msg, k, packed); break;
        default: Run<kMaxRoots / 4>(msg, k, packed); break;
    }
    for (uint32_t i = 0; i < m_nroots; ++i) reg[i] = static_cast<uint16_t>(packed[i / 4] >> (48 - 16 * (i % 4)));
}

Code::Code(const Descriptor& d) : m_d(d), m_code(d.m, d.poly, d.fcr, d.prim, d.nroots) {
    if (d.cut == 0 || d.cut > d.m) throw std::invalid_argument("RS symbol cut wider than the symbol");
    if (d.messageBytes % Grain(d.in) != 0 || d.outBytes % Grain(d.out) != 0)
        throw std::invalid_argument("RS byte order does not divide the bytes");
    if (d.outBytes > kMaxOutBytes || d.leadBits + d.m * d.nroots > 8 * d.outBytes)
        throw std::invalid_argument("RS parity does not fit its bytes");
    m_symbols = (8 * d.messageBytes + d.cut - 1) / d.cut;
    if (m_symbols + d.nroots > m_code.N()) throw std::invalid_argument("RS codeword longer than the field allows");
    for (uint32_t b = 0; b < 256; ++b) {
        uint8_t v = static_cast<uint8_t>(d.invertIn ? ~b : b);
        if (d.streamMsbFirst) v = Reverse8(v);
        m_byteMap[b] = v;
    }
    m_symbolOf.assign(size_t{1} << d.cut, 0);
    for (uint32_t v = 0; v < (1u << d.cut); ++v) {
        uint32_t s = 0;
        for (uint32_t j = 0; j < d.cut; ++j)
            if (((v >> j) & 1u) != 0) s |= 1u << (d.symbolReversed ? d.m - 1 - j : j);
        m_symbolOf[v] = static_cast<uint16_t>(s);
    }
}

template <typename Sink>
void Code::ForEachSymbol(const uint8_t* msg, Sink&& sink) const {
    const uint32_t cut = m_d.cut;
    const uint32_t mask = (1u << cut) - 1;
    const uint32_t x = OrderXor(m_d.in);
    if (cut == 8) {
        for (uint32_t i = 0; i < m_d.messageBytes; ++i) sink(m_symbolOf[m_byteMap[msg[i ^ x]]]);
        return;
    }
    uint64_t acc = 0;  // the stream, next bit in bit 0
    uint32_t have = 0;
    for (uint32_t i = 0; i < m_d.messageBytes; ++i) {
        acc |= uint64_t{m_byteMap[msg[i ^ x]]} << have;
        have += 8;
        while (have >= cut) {
            sink(m_symbolOf[acc & mask]);
            acc >>= cut;
            have -= cut;
        }
    }
    if (have > 0) sink(m_symbolOf[acc & mask]);
}

void Code::Symbolize(const uint8_t* msg, uint16_t* symbols) const {
    uint32_t k = 0;
    ForEachSymbol(msg, [&](uint16_t s) { symbols[k++] = s; });
}

void Code::Pack(const uint16_t* parity, uint8_t* out) const {
    uint8_t bytes[kMaxOutBytes] = {};
    uint32_t q = m_d.leadBits;
    for (uint32_t s = 0; s < m_d.nroots; ++s)
        for (uint32_t j = 0; j < m_d.m; ++j, ++q) {
            const uint32_t bit = m_d.paritySymbolMsbFirst ? m_d.m - 1 - j : j;
            const uint16_t symbol = parity[m_d.parityLowFirst ? m_d.nroots - 1 - s : s];
            if (((symbol >> bit) & 1u) == 0) continue;
            const uint32_t at = m_d.parityBytesMsbFirst ? 7 - q % 8 : q % 8;
            bytes[q / 8] = static_cast<uint8_t>(bytes[q / 8] | (1u << at));
        }
    for (uint32_t t = 0; t < m_d.outBytes; ++t) {
        const uint8_t v = bytes[t ^ OrderXor(m_d.out)];
        out[t] = static_cast<uint8_t>(m_d.invertOut ? ~v : v);
    }
}

void Code::Encode(const uint8_t* msg, uint8_t* out) const {
    // The symbols in pieces of a stack buffer, the register carried on.
    uint16_t reg[RsCode::kMaxRoots] = {};
    uint16_t piece[256];
    uint32_t k = 0;
    ForEachSymbol(msg, [&](uint16_t s) {
        piece[k++] = s;
        if (k == 256) {
            m_code.Continue(piece, k, reg);
            k = 0;
        }
    });
    m_code.Continue(piece, k, reg);
    Pack(reg, out);
}

}  // namespace rs
