// Cyclic redundancy checks: one byte-wise table per parameter set.
#include "Crc.h"

#include <stdexcept>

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
    } else {
        const uint32_t apoly = p.poly << (32 - p.width);
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t r = b << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ apoly : r << 1;
            m_table[b] = r;
        }
        m_start = p.init << (32 - p.width);
    }
}

uint32_t Crc::Update(uint32_t reg, const uint8_t* data, uint32_t n) const {
    if (m_p.refIn) {
        for (uint32_t i = 0; i < n; ++i) reg = (reg >> 8) ^ m_table[(reg ^ data[i]) & 0xFFu];
    } else {
        for (uint32_t i = 0; i < n; ++i) reg = (reg << 8) ^ m_table[((reg >> 24) ^ data[i]) & 0xFFu];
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
