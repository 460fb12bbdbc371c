// Binary BCH codes over GF(2^m): field tables, generator polynomial, a
// bit-serial encoder and a Berlekamp-Massey / Chien decoder.
#include "Bch.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/Endian.h"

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

}  // namespace

const char* BchCode::Check(uint32_t m, uint32_t primitivePoly, uint32_t t, bool timesXPlus1) {
    if (m < 2 || m > 15) return "m outside 2..15";
    if ((primitivePoly >> m) != 1u) return "the polynomial is not of degree m";
    const uint32_t n = (1u << m) - 1;
    // Primitive: x has order exactly 2^m - 1 (a reducible or imprimitive
    // polynomial gives x a smaller order, or reaches 0).
    uint32_t x = 1;
    for (uint32_t e = 1; e < n; ++e) {
        x <<= 1;
        if ((x >> m) != 0) x ^= primitivePoly;
        if (x == 1 || x == 0) return "the polynomial is not primitive";
    }
    x <<= 1;
    if ((x >> m) != 0) x ^= primitivePoly;
    if (x != 1) return "the polynomial is not primitive";
    if (t == 0 || 2 * t >= n) return "t outside 1..(2^m - 2) / 2";
    // The degree of g: the sizes of the cyclotomic cosets of 1 .. 2t.
    std::vector<bool> root(n, false);
    uint32_t r = timesXPlus1 ? 1 : 0;
    for (uint32_t i = 1; i <= 2 * t; ++i) {
        uint32_t e = i;
        do {
            if (!root[e]) ++r;
            root[e] = true;
            e = (2 * e) % n;
        } while (e != i);
    }
    if (r > kMaxParityBits) return "more parity bits than the core holds";
    return nullptr;
}

BchCode::BchCode(uint32_t m, uint32_t primitivePoly, uint32_t t, bool timesXPlus1) : m_m(m), m_t(t) {
    if (const char* why = Check(m, primitivePoly, t, timesXPlus1)) throw std::invalid_argument(why);
    m_n = (1u << m_m) - 1;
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

    // The roots of g: the cyclotomic cosets of 1 .. 2t, and alpha^0 for (x + 1).
    std::vector<bool> root(m_n, false);
    root[0] = timesXPlus1;
    for (uint32_t i = 1; i <= 2 * m_t; ++i) {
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
    for (uint32_t i = 0; i <= m_r; ++i) {
        if (g[i] > 1) throw std::logic_error("BCH generator with a coefficient outside GF(2)");
        if (g[i] != 0) m_gen[i / 32] |= 1u << (i % 32);
    }
}

uint32_t BchCode::Mul(uint32_t a, uint32_t b) const {
    if (a == 0 || b == 0) return 0;
    return m_exp[(uint32_t{m_log[a]} + m_log[b]) % m_n];
}

bool BchCode::GeneratorCoefficient(uint32_t i) const {
    return i <= m_r && ((m_gen[i / 32] >> (i % 32)) & 1u) != 0;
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

// ---- the encoder -------------------------------------------------------------
//
// The register holds the running remainder R(x) (degree < r) left-aligned in
// L = 64 x words bits: for data read most significant bit first, word 0 is the
// top word and bit L - 1 - q of the register is p_q; for least significant
// bit first the register is kept reflected (bit q is p_q, word 0 the lowest),
// as a reflected CRC is. One 64-bit step with the next 64 message bits D:
// R' x^(L-r) = (R x^(L-r) << 64) xor T(D xor the register's top 64 bits),
// T(v) = v x^r mod g(x), split into one table per byte of v.

namespace {

uint8_t Reverse8(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0u) >> 4 | (b & 0x0Fu) << 4);
    b = static_cast<uint8_t>((b & 0xCCu) >> 2 | (b & 0x33u) << 2);
    b = static_cast<uint8_t>((b & 0xAAu) >> 1 | (b & 0x55u) << 1);
    return b;
}

uint64_t Reverse64(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | Reverse8(static_cast<uint8_t>(v >> (8 * i)));
    return r;
}

// The bytes of each 16-bit pair exchanged.
constexpr uint64_t SwapPairs64(uint64_t v) {
    return ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
}

}  // namespace

Encoder::Encoder(const BchCode& code, BitOrder data) : m_r(code.ParityBits()), m_words((m_r + 63) / 64), m_data(data) {
    const uint32_t W = m_words;
    const uint32_t L = 64 * W;
    // g(x) without x^r, left-aligned: bit L - r + i = coefficient of x^i.
    std::vector<uint64_t> G(W, 0);  // G[0] = top word
    for (uint32_t i = 0; i < m_r; ++i) {
        if (!code.GeneratorCoefficient(i)) continue;
        const uint32_t bit = L - m_r + i;  // from the bottom of the L-bit value
        G[W - 1 - bit / 64] |= uint64_t{1} << (bit % 64);
    }
    // One bit-serial step of the left-aligned register.
    auto step = [&](std::vector<uint64_t>& R, bool in) {
        const bool fb = in != ((R[0] >> 63) != 0);
        for (uint32_t w = 0; w < W; ++w) R[w] = (R[w] << 1) | (w + 1 < W ? R[w + 1] >> 63 : 0);
        if (fb)
            for (uint32_t w = 0; w < W; ++w) R[w] ^= G[w];
    };
    // Plain tables: T[k][b] = b x^(56 - 8k) x^r mod g(x), k = 7 from the
    // byte itself, each lower k eight zero bits further.
    std::vector<uint64_t> plain(8 * 256 * W, 0);
    for (uint32_t b = 0; b < 256; ++b) {
        std::vector<uint64_t> R(W, 0);
        for (int i = 7; i >= 0; --i) step(R, ((b >> i) & 1u) != 0);
        for (int k = 7; k >= 0; --k) {
            for (uint32_t w = 0; w < W; ++w) plain[(k * 256 + b) * W + w] = R[w];
            for (int i = 0; i < 8; ++i) step(R, false);
        }
    }
    if (data == BitOrder::kMsbFirst) {
        m_table = std::move(plain);
        return;
    }
    // Reflected tables: Tr[k][b] = reflect(T[k][reverse8(b)]), word 0 lowest.
    m_table.assign(8 * 256 * W, 0);
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t w = 0; w < W; ++w)
                m_table[(k * 256 + b) * W + w] = Reverse64(plain[(k * 256 + Reverse8(static_cast<uint8_t>(b))) * W + w]);
}

template <uint32_t W>
void Encoder::Divide(const uint8_t* data, uint32_t bits, ByteOrder order, uint32_t zeroBits, uint64_t* reg) const {
    const uint64_t* T = m_table.data();
    const bool swap = order == ByteOrder::kPairSwapped;
    uint64_t R[W] = {};
    const uint32_t bytes = bits / 8;
    uint32_t i = 0;
    if (m_data == BitOrder::kMsbFirst) {
        for (; i + 8 <= bytes; i += 8) {
            uint64_t v = hw::load_be64(data + i);
            if (swap) v = SwapPairs64(v);
            v ^= R[0];
            for (uint32_t w = 0; w + 1 < W; ++w) R[w] = R[w + 1];
            R[W - 1] = 0;
            for (uint32_t k = 0; k < 8; ++k) {
                const uint64_t* e = T + (k * 256 + ((v >> (56 - 8 * k)) & 0xFFu)) * W;
                for (uint32_t w = 0; w < W; ++w) R[w] ^= e[w];
            }
        }
        // Byte steps with the table of the last byte of a step (k = 7).
        auto byteStep = [&](uint32_t b) {
            const uint32_t top = static_cast<uint32_t>(R[0] >> 56) ^ b;
            for (uint32_t w = 0; w < W; ++w) R[w] = (R[w] << 8) | (w + 1 < W ? R[w + 1] >> 56 : 0);
            const uint64_t* e = T + (7 * 256 + top) * W;
            for (uint32_t w = 0; w < W; ++w) R[w] ^= e[w];
        };
        auto bitStep = [&](bool in) {
            const bool fb = in != ((R[0] >> 63) != 0);
            for (uint32_t w = 0; w < W; ++w) R[w] = (R[w] << 1) | (w + 1 < W ? R[w + 1] >> 63 : 0);
            if (fb) {
                const uint64_t* g = T + (7 * 256 + 1) * W;
                for (uint32_t w = 0; w < W; ++w) R[w] ^= g[w];
            }
        };
        for (; i < bytes; ++i) byteStep(data[swap ? i ^ 1u : i]);
        for (uint32_t j = 0; j < bits % 8; ++j) bitStep(((data[bytes] >> (7 - j)) & 1u) != 0);
        for (; zeroBits >= 8; zeroBits -= 8) byteStep(0);
        for (; zeroBits > 0; --zeroBits) bitStep(false);
    } else {
        for (; i + 8 <= bytes; i += 8) {
            uint64_t v = hw::load_le64(data + i);
            if (swap) v = SwapPairs64(v);
            v ^= R[0];
            for (uint32_t w = 0; w + 1 < W; ++w) R[w] = R[w + 1];
            R[W - 1] = 0;
            for (uint32_t k = 0; k < 8; ++k) {
                const uint64_t* e = T + (k * 256 + ((v >> (8 * k)) & 0xFFu)) * W;
                for (uint32_t w = 0; w < W; ++w) R[w] ^= e[w];
            }
        }
        auto byteStep = [&](uint32_t b) {
            const uint32_t low = static_cast<uint32_t>(R[0] & 0xFFu) ^ b;
            for (uint32_t w = 0; w < W; ++w) R[w] = (R[w] >> 8) | (w + 1 < W ? R[w + 1] << 56 : 0);
            const uint64_t* e = T + (7 * 256 + low) * W;
            for (uint32_t w = 0; w < W; ++w) R[w] ^= e[w];
        };
        auto bitStep = [&](bool in) {
            const bool fb = in != ((R[0] & 1u) != 0);
            for (uint32_t w = 0; w < W; ++w) R[w] = (R[w] >> 1) | (w + 1 < W ? R[w + 1] << 63 : 0);
            if (fb) {
                const uint64_t* g = T + (7 * 256 + 0x80) * W;
                for (uint32_t w = 0; w < W; ++w) R[w] ^= g[w];
            }
        };
        for (; i < bytes; ++i) byteStep(data[swap ? i ^ 1u : i]);
        for (uint32_t j = 0; j < bits % 8; ++j) bitStep(((data[bytes] >> j) & 1u) != 0);
        for (; zeroBits >= 8; zeroBits -= 8) byteStep(0);
        for (; zeroBits > 0; --zeroBits) bitStep(false);
    }
    for (uint32_t w = 0; w < W; ++w) reg[w] = R[w];
}

void Encoder::Encode(const uint8_t* data, uint32_t bits, uint8_t* parity, BitOrder parityOrder, ByteOrder order,
                     uint32_t zeroBits) const {
    if (order == ByteOrder::kPairSwapped && bits % 16 != 0)
        throw std::invalid_argument("a byte-pair message order takes whole pairs");
    uint64_t reg[4] = {};
    switch (m_words) {
        case 1: Divide<1>(data, bits, order, zeroBits, reg); break;
        case 2: Divide<2>(data, bits, order, zeroBits, reg); break;
        case 3: Divide<3>(data, bits, order, zeroBits, reg); break;
        default: Divide<4>(data, bits, order, zeroBits, reg); break;
    }
    // The plain register read big-endian is the stream most significant bit
    // first; the reflected one read little-endian is the stream least
    // significant bit first.
    uint8_t out[32];
    for (uint32_t w = 0; w < m_words; ++w) {
        if (m_data == BitOrder::kMsbFirst) hw::store_be64(out + 8 * w, reg[w]);
        else hw::store_le64(out + 8 * w, reg[w]);
    }
    const BitOrder have = m_data;
    const uint32_t n = ParityBytes();
    for (uint32_t k = 0; k < n; ++k) parity[k] = have == parityOrder ? out[k] : Reverse8(out[k]);
}

// ---- the descriptor ----------------------------------------------------------

namespace {

// The stream at src (nbits bits in `order`) placed `lead` bits later into
// dst (n bytes, zero elsewhere).
void PlaceStream(const uint8_t* src, uint32_t nbits, uint32_t lead, BitOrder order, uint8_t* dst, uint32_t n) {
    std::memset(dst, 0, n);
    for (uint32_t q = 0; q < nbits; ++q) {
        const uint32_t s = order == BitOrder::kMsbFirst ? 7 - q % 8 : q % 8;
        if (((src[q / 8] >> s) & 1u) == 0) continue;
        const uint32_t p = q + lead;
        const uint32_t d = order == BitOrder::kMsbFirst ? 7 - p % 8 : p % 8;
        dst[p / 8] = static_cast<uint8_t>(dst[p / 8] | (1u << d));
    }
}

}  // namespace

Code::Code(const Descriptor& d)
    : m_d(d), m_core(d.m, d.poly, d.t, d.timesXPlus1), m_enc(m_core, d.data), m_mask(d.fieldBytes, 0) {
    const uint32_t r = m_core.ParityBits();
    if (d.fieldBytes > kMaxFieldBytes || d.leadBits + r > 8 * d.fieldBytes) throw std::invalid_argument("the parity does not fit its field");
    if (d.dataBytes == ByteOrder::kPairSwapped && d.messageBits % 16 != 0)
        throw std::invalid_argument("a byte-pair message order takes whole pairs");
    std::vector<uint8_t> ones((r + 7) / 8, 0xFF);
    PlaceStream(ones.data(), r, d.leadBits, d.parity, m_mask.data(), d.fieldBytes);
    if (d.reverseBytes) std::reverse(m_mask.begin(), m_mask.end());
}

void Code::EncodeBits(const uint8_t* data, uint32_t bits, uint8_t* field) const {
    uint8_t par[BchCode::kMaxParityBits / 8];
    m_enc.Encode(data, bits, par, m_d.parity, m_d.dataBytes, m_d.zeroBits);
    const uint32_t n = m_d.fieldBytes;
    uint8_t placed[kMaxFieldBytes];
    if (m_d.leadBits == 0) {
        const uint32_t pb = m_enc.ParityBytes();
        for (uint32_t k = 0; k < n; ++k) placed[k] = k < pb ? par[k] : 0;
    } else {
        PlaceStream(par, m_enc.ParityBits(), m_d.leadBits, m_d.parity, placed, n);
    }
    if (m_d.reverseBytes) std::reverse(placed, placed + n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t mask = m_mask[k];
        const uint8_t v = static_cast<uint8_t>((m_d.invert ? ~placed[k] : placed[k]) & mask);
        field[k] = m_d.keepOtherBits ? static_cast<uint8_t>((field[k] & ~mask) | v) : v;
    }
}

const Code& M14T4Spare9() {
    static const Code code(codes::kM14T4Spare9);
    return code;
}

void EncodeSectorSpare9(const uint8_t* sector, const uint8_t* spare9, uint8_t* parity) {
    // The message is one bit stream: the sector and the nine bytes behind it.
    uint8_t msg[521];
    std::memcpy(msg, sector, 512);
    std::memcpy(msg + 512, spare9, 9);
    M14T4Spare9().Encode(msg, parity);
}

const Code& M13T8Msb512() {
    static const Code code(codes::kM13T8);
    return code;
}

const Code& M13T8Swapped515() {
    static const Code code(codes::kM13T8Lsb515);
    return code;
}

void EncodeM13T8Msb512(const uint8_t* sector, uint8_t parity[13]) { M13T8Msb512().Encode(sector, parity); }

void EncodeM13T8Swapped515(const uint8_t* sector, const uint8_t* spare3, uint8_t parity[13]) {
    // One bit stream in the order the target's code takes the bytes.
    uint8_t msg[515];
    for (uint32_t i = 0; i < 512; i += 2) {
        msg[i] = sector[i + 1];
        msg[i + 1] = sector[i];
    }
    msg[512] = spare3[2];
    msg[513] = spare3[1];
    msg[514] = spare3[0];
    M13T8Swapped515().Encode(msg, parity);
}

void EncodeSpareGroups(uint8_t* page, uint32_t mainBytes, uint32_t pageBytes) {
    constexpr uint32_t kSector = 512, kGroup = 16, kAt = 9;
    const uint32_t sectors = (mainBytes + kSector - 1) / kSector;
    for (uint32_t s = 0; s < sectors; ++s) {
        const uint64_t dataEnd = uint64_t{s + 1} * kSector, groupEnd = uint64_t{mainBytes} + uint64_t{s + 1} * kGroup;
        if (dataEnd > pageBytes || groupEnd > pageBytes) break;
        uint8_t* group = page + mainBytes + s * kGroup;
        EncodeSectorSpare9(page + s * kSector, group, group + kAt);
    }
}

namespace {

Descriptor WordDescriptor(uint32_t m, uint32_t poly, uint32_t t, uint32_t messageBytes, uint32_t fieldBytes) {
    return Descriptor{m,          poly, t, false, messageBytes * 8, 0, BitOrder::kMsbFirst, BitOrder::kMsbFirst,
                      ByteOrder::kPairSwapped, fieldBytes, 0, false, false, false};
}

}  // namespace

InvertedWordCode::InvertedWordCode(uint32_t m, uint32_t poly, uint32_t t, uint32_t messageBytes, uint32_t fieldBytes)
    : m_code(WordDescriptor(m, poly, t, messageBytes, fieldBytes)) {
    if (fieldBytes % 2 != 0) throw std::invalid_argument("a word-order field takes whole pairs");
    const std::vector<uint8_t> ones(messageBytes, 0xFF);
    m_code.Encode(ones.data(), m_ones);
    for (uint32_t k = 0; k < fieldBytes; ++k) m_ones[k] = static_cast<uint8_t>(~m_ones[k]);
}

void InvertedWordCode::Encode(const uint8_t* data, uint8_t* out) const {
    const uint32_t n = m_code.Desc().fieldBytes;
    uint8_t f[Code::kMaxFieldBytes];
    m_code.Encode(data, f);
    for (uint32_t k = 0; k < n; k += 2) {
        out[k] = static_cast<uint8_t>(f[k + 1] ^ m_ones[k + 1]);
        out[k + 1] = static_cast<uint8_t>(f[k] ^ m_ones[k]);
    }
}

}  // namespace bch

namespace {

const bch::Code& Bch4M13() {
    static const bch::Code code({13, bch::codes::kPoly13B, 4, false, 512 * 8, 0, bch::BitOrder::kMsbFirst,
                                 bch::BitOrder::kMsbFirst, bch::ByteOrder::kInOrder, 7, 0, false, false, false});
    return code;
}

}  // namespace

const bch::BchCode& Bch4M13Code() { return Bch4M13().Core(); }

void BCH_4bits_m13(const unsigned char* data, unsigned char* ecc, int dataLen, int eccLen) {
    if (ecc == nullptr) return;
    if (eccLen > 0) std::memset(ecc, 0, static_cast<size_t>(eccLen));
    const bch::Code& code = Bch4M13();
    const uint32_t steps = dataLen > 0 && data != nullptr ? static_cast<uint32_t>(dataLen) / 2 : 0;
    uint8_t parity[7];
    code.EncodeBits(data, steps * 16, parity);
    // eccLen / 2 pieces of 16 bits: the parity bits, then zeros (52 bits end
    // inside byte 6, whose low nibble is 0).
    const uint32_t bytes = eccLen > 0 ? static_cast<uint32_t>(eccLen) / 2 * 2 : 0;
    std::memcpy(ecc, parity, std::min<uint32_t>(bytes, 7));
}
