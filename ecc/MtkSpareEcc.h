// The MediaTek spare-area codes: three line and column parity encoders and
// the two routines that fill one page's spare area with them.
//
// The encoders are packings of the parities of ecc/Hamming.h (kMtk512,
// kMtk256, kMtk8): GetECCVal over 512 bytes (4 bytes, plain parities),
// make_ecc_256_ECC2 over 256 bytes (3 bytes, inverted) and make_ecc_8_ECC2
// over 8 bytes (2 bytes, inverted; its O3 covers no byte and is always 1).
//
// Spare-area layout, as the routines write it (offsets in the spare area,
// which follows the page's main data; every other byte keeps the caller's
// value). A "large page" is a 2048-unit main area: variant A counts main
// words, variant B main bytes, so a 16-bit 1024-word page is small to A and
// large to B.
//   SetSpareAreaValues, file-system flag set:
//     large: sector i's GetECCVal at 8 + 16i .. 11 + 16i, the value (u32
//            little-endian) at 4..7; small: the code at 0..3, the value at
//            12..15. Variant B leaves the value out under FDM 5 (0x500).
//   SetSpareAreaValues, flag clear:
//     large: sector i's code at 44 + 4i .. 47 + 4i; small: at 8..11; then
//     the checksum (the 16-bit sum of every little-endian halfword of the
//     spare area but the last, after the codes) in the last two bytes.
//   SetSpareAreaValues_Ver2: one 16-byte chunk per sector (at 16i; a small
//     page has one at 0): chunk bytes 8..10 and 11..13 the 256-byte codes of
//     the sector's halves; with the spare-ECC flag, bytes 14..15 the 8-byte
//     code of chunk bytes 0..7 as the caller left them.
// Sectors: large pages 4, except variant A with the flag set (2); small
// pages 1. Sector i is main bytes 512i .. 512i + 511. All offsets are
// device byte offsets: on a 16-bit device the caller hands the page in the
// device's byte order.
#pragma once

#include <array>
#include <cstdint>

namespace mtkecc {

// Entry v: the parity of the byte value v (1 for an odd number of one bits).
inline constexpr std::array<uint8_t, 256> XORTable = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t p = 0;
        for (uint32_t b = v; b != 0; b >>= 1) p ^= b & 1u;
        t[v] = static_cast<uint8_t>(p);
    }
    return t;
}();

void GetECCVal(const uint8_t* data, uint8_t ecc[4]);          // 512 bytes
void make_ecc_256_ECC2(uint8_t ecc[3], const uint8_t* data);  // 256 bytes
void make_ecc_8_ECC2(uint8_t ecc[2], const uint8_t* data);    // 8 bytes
// The YLT training tables' values over 256 bytes (bit number p = 8 x byte
// + bit): A, the parities of the bits whose number has bit k set (k =
// 0..10), and B, of those whose number has bit k clear.
uint16_t calculate_ecc1(const uint8_t* chunk);
uint16_t calculate_ecc2(const uint8_t* chunk);
// Both values of the first eight 256-byte chunks of a main area of at least
// 2048 bytes, A then B little-endian at spare offsets 8 + 16 (c / 2) +
// 4 (c % 2) (8, 12, 24, .. 60): the spare area needs 64 bytes.
constexpr uint32_t kYltChunks = 8;
constexpr uint32_t kYltSpareBytes = 64;
void YltSpareCodes(const uint8_t* main, uint8_t* spare);

enum class Variant {
    kA,  // the file-transfer and FDM 4.5 schemes
    kB,  // the QPN schemes
};

// The spare code of one scheme on one device geometry.
class SpareCode {
public:
    // fdm5: variant B's scheme runs FDM 5 ("FMD Version" 0x500).
    SpareCode(Variant v, uint32_t mainWords, uint32_t spareWords, uint32_t wordBytes, bool fdm5 = false)
        : m_variant(v), m_mainWords(mainWords), m_mainBytes(mainWords * wordBytes),
          m_spareBytes(spareWords * wordBytes), m_fdm5(fdm5) {}

    bool LargePage() const { return (m_variant == Variant::kA ? m_mainWords : m_mainBytes) == 2048; }
    uint32_t Sectors(bool flag) const;
    // Whether the page holds every byte the routines touch.
    bool Fits() const;

    void SetSpareAreaValues(const uint8_t* main, uint8_t* spare, bool fsFlag, int value) const;
    void SetSpareAreaValues_Ver2(const uint8_t* main, uint8_t* spare, bool spareEccFlag, int ignored) const;

private:
    Variant m_variant;
    uint32_t m_mainWords, m_mainBytes, m_spareBytes;
    bool m_fdm5;
};

}  // namespace mtkecc
