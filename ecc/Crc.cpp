// Cyclic redundancy checks: eight slices of a byte table per parameter set.
#include "Crc.h"

#include <stdexcept>

#include "platform/Endian.h"

namespace crc {

namespace {

uint32_t Reflect(uint32_t v, uint32_t width) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < width; ++i)
        if (((v >> i) & 1u) != 0) r |= 1u << (width - 1 - i);
    return r;
}

}  // namespace

Crc::Crc(const Params& p) : m_p(p) {
    if (p.width < 1 || p.width > 32) throw std::invalid_argument("CRC width outside 1..32");
    m_mask = p.width == 32 ? 0xFFFFFFFFu : (1u << p.width) - 1;
    if ((p.poly & ~m_mask) != 0 || (p.init & ~m_mask) != 0 || (p.xorOut & ~m_mask) != 0)
        throw std::invalid_argument("CRC term wider than the width");
    if (p.initIsRegister && p.refIn != p.refOut) throw std::invalid_argument("CRC register form of a mixed engine");
    if (p.refIn) {
        const uint32_t rpoly = Reflect(p.poly, p.width);
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t r = b;
            for (int k = 0; k < 8; ++k) r = (r & 1u) != 0 ? (r >> 1) ^ rpoly : r >> 1;
            m_table[b] = r;
        }
        m_start = p.initIsRegister ? p.init : Reflect(p.init, p.width);
        // Slice k: the register change of a byte followed by k zero bytes.
        for (uint32_t k = 1; k < 8; ++k)
            for (uint32_t b = 0; b < 256; ++b) {
                const uint32_t prev = m_table[(k - 1) * 256 + b];
                m_table[k * 256 + b] = (prev >> 8) ^ m_table[prev & 0xFFu];
            }
    } else {
        const uint32_t apoly = p.poly << (32 - p.width);
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t r = b << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ apoly : r << 1;
            m_table[b] = r;
        }
        m_start = p.init << (32 - p.width);
        for (uint32_t k = 1; k < 8; ++k)
            for (uint32_t b = 0; b < 256; ++b) {
                const uint32_t prev = m_table[(k - 1) * 256 + b];
                m_table[k * 256 + b] = (prev << 8) ^ m_table[prev >> 24];
            }
    }
}

uint32_t Crc::Update(uint32_t reg, const uint8_t* data, uint32_t n) const {
    // Eight bytes a step through the eight slices, then byte by byte.
    const uint32_t* T = m_table.data();
    uint32_t i = 0;
    if (m_p.refIn) {
        for (; i + 8 <= n; i += 8) {
            const uint32_t a = reg ^ hw::load_le32(data + i);
            const uint32_t b = hw::load_le32(data + i + 4);
            reg = T[7 * 256 + (a & 0xFFu)] ^ T[6 * 256 + ((a >> 8) & 0xFFu)] ^ T[5 * 256 + ((a >> 16) & 0xFFu)] ^
                  T[4 * 256 + (a >> 24)] ^ T[3 * 256 + (b & 0xFFu)] ^ T[2 * 256 + ((b >> 8) & 0xFFu)] ^
                  T[1 * 256 + ((b >> 16) & 0xFFu)] ^ T[b >> 24];
        }
        for (; i < n; ++i) reg = (reg >> 8) ^ T[(reg ^ data[i]) & 0xFFu];
    } else {
        for (; i + 8 <= n; i += 8) {
            const uint32_t a = reg ^ hw::load_be32(data + i);
            const uint32_t b = hw::load_be32(data + i + 4);
            reg = T[7 * 256 + (a >> 24)] ^ T[6 * 256 + ((a >> 16) & 0xFFu)] ^ T[5 * 256 + ((a >> 8) & 0xFFu)] ^
                  T[4 * 256 + (a & 0xFFu)] ^ T[3 * 256 + (b >> 24)] ^ T[2 * 256 + ((b >> 16) & 0xFFu)] ^
                  T[1 * 256 + ((b >> 8) & 0xFFu)] ^ T[b & 0xFFu];
        }
        for (; i < n; ++i) reg = (reg << 8) ^ T[((reg >> 24) ^ data[i]) & 0xFFu];
    }
    return reg;
}

uint32_t Crc::Finish(uint32_t reg) const {
    // The unreflected value of the register, then the output reflection.
    uint32_t v = m_p.refIn ? Reflect(reg, m_p.width) : reg >> (32 - m_p.width);
    if (m_p.refOut) v = Reflect(v, m_p.width);
    return (v ^ m_p.xorOut) & m_mask;
}

}  // namespace crc

void crc32_init(uint32_t table[256]) {
    constexpr uint32_t kPoly = 0x04C11DB7u;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i << 24;
        for (int k = 0; k < 8; ++k) v = (v & 0x80000000u) != 0 ? (v << 1) ^ kPoly : v << 1;
        table[i] = v;
    }
}

uint32_t calc_crc(const uint32_t table[256], const uint8_t* buf, uint32_t len) {
    uint32_t crc = 0;
    const uint32_t head = len < 4 ? len : 4;
    for (uint32_t i = 0; i < head; ++i) crc = (crc << 8) | buf[i];
    crc = ~crc;
    for (uint32_t i = 4; i < len; ++i) crc = ((crc << 8) | buf[i]) ^ table[crc >> 24];
    return ~crc;
}
