// Cyclic redundancy checks, one table-driven engine for every width up to
// 32 bits, described as the usual parameter sets are: width, polynomial
// (normal form, without the x^width term), initial value, whether the input
// bytes and the result are reflected, and the final XOR.
//
// initIsRegister says how the initial value is meant: false (the usual
// catalogue form) when it is the value of an unreflected register; true when
// it is the register of the reflected implementation itself (a target that
// writes "register = 1" in its reflected loop starts from 1 here, which the
// catalogue form would call the reflection of 1).
#pragma once

#include <array>
#include <cstdint>

namespace crc {

struct Params {
    uint32_t width;  // 1..32
    uint32_t poly;
    uint32_t init;
    bool refIn, refOut;
    uint32_t xorOut;
    bool initIsRegister;
};

class Crc {
public:
    // Throws std::invalid_argument for a width outside 1..32, a polynomial
    // or initial value wider than the width, or refIn != refOut with
    // initIsRegister (no such target).
    explicit Crc(const Params& p);

    // The register before the first byte, after Update and the final value.
    uint32_t Start() const { return m_start; }
    uint32_t Update(uint32_t reg, const uint8_t* data, uint32_t n) const;
    uint32_t Finish(uint32_t reg) const;
    uint32_t Compute(const uint8_t* data, uint32_t n) const { return Finish(Update(Start(), data, n)); }

    const Params& Parameters() const { return m_p; }

private:
    Params m_p;
    uint32_t m_mask, m_start;
    // Reflected engines keep the register reflected (bit 0 = x^(width-1));
    // others keep it left-aligned in 32 bits. Slice k (k = 0..7) of 256
    // entries: a byte followed by k zero bytes.
    std::array<uint32_t, 8 * 256> m_table{};
};

// The parameter sets of the module and its coming schemes.
namespace params {
constexpr Params kCrc32{32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF, false};
// CRC-32 as UBI computes it: no final XOR (the catalogue's CRC-32/JAMCRC).
constexpr Params kCrc32Ubi{32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0, false};
// Most significant bit first (CRC-32/MPEG-2).
constexpr Params kCrc32Mpeg2{32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0, false};
constexpr Params kCrc16CcittFalse{16, 0x1021, 0xFFFF, false, false, 0, false};
constexpr Params kCrc16Arc{16, 0x8005, 0, true, true, 0, false};
constexpr Params kCrc16Mcrf4xx{16, 0x1021, 0xFFFF, true, true, 0, false};
// x^16 + x^15 + x^2 + 1 most significant bit first from 0x4F4E, no
// reflection, no final XOR (the bad-block table and status pages of the
// partition scheme with table pages).
constexpr Params kCrc16_8005Init4F4E{16, 0x8005, 0x4F4E, false, false, 0, false};
constexpr Params kCrc8{8, 0x07, 0, false, false, 0, false};
// x^32 + x^16 + x^12 + x^5 + 1 (0x00011021) reflected, the reflected
// register starting at 1, no final XOR.
constexpr Params kCrc32X16X12X5Reg1{32, 0x00011021, 1, true, true, 0, true};
}  // namespace params

}  // namespace crc

// The bad-block page CRC of the QuenbyOne layout: the most significant bit
// first table of 0x04C11DB7, and a loop that takes the first four bytes
// (high byte first, complemented) as its register and then shifts each
// further byte in at the bottom. The result is the complement of
// (CRC-32/MPEG-2 of buf[0 .. len - 5] XOR the last four bytes read high byte
// first). The callers keep the table; crc32_init fills it.
void crc32_init(uint32_t table[256]);
// len of at least 4; a shorter buffer gives the complement of its bytes
// read high byte first (no table step).
uint32_t calc_crc(const uint32_t table[256], const uint8_t* buf, uint32_t len);
