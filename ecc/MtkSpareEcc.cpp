// The MediaTek spare-area codes (layout in MtkSpareEcc.h).
#include "MtkSpareEcc.h"

#include <cstring>

#include "Hamming.h"
#include "platform/Endian.h"

namespace mtkecc {

namespace {

void Encode(const hamming::Layout& l, const uint8_t* data, uint32_t n, uint8_t* out) {
    const hamming::Sums s = hamming::Sum(data, n);
    hamming::Place(l, &s, out);
}

}  // namespace

void GetECCVal(const uint8_t* data, uint8_t ecc[4]) { Encode(hamming::kMtk512, data, 512, ecc); }
void make_ecc_256_ECC2(uint8_t ecc[3], const uint8_t* data) { Encode(hamming::kMtk256, data, 256, ecc); }
void make_ecc_8_ECC2(uint8_t ecc[2], const uint8_t* data) { Encode(hamming::kMtk8, data, 8, ecc); }

uint16_t calculate_ecc1(const uint8_t* chunk) {
    uint8_t v[2];
    Encode(hamming::kYltA, chunk, 256, v);
    return hw::load_le16(v);
}

uint16_t calculate_ecc2(const uint8_t* chunk) {
    uint8_t v[2];
    Encode(hamming::kYltB, chunk, 256, v);
    return hw::load_le16(v);
}

void YltSpareCodes(const uint8_t* main, uint8_t* spare) {
    for (uint32_t c = 0; c < kYltChunks; ++c) {
        // One pass gives both values.
        const hamming::Sums s = hamming::Sum(main + 256 * c, 256);
        uint8_t* at = spare + 8 + 16 * (c / 2) + 4 * (c % 2);
        hamming::Place(hamming::kYltA, &s, at);
        hamming::Place(hamming::kYltB, &s, at + 2);
    }
}

uint32_t SpareCode::Sectors(bool flag) const {
    if (!LargePage()) return 1;
    return m_variant == Variant::kA && flag ? 2 : 4;
}

bool SpareCode::Fits() const {
    const uint32_t need = LargePage() ? 64 : 16;
    return m_spareBytes >= need && m_spareBytes % 2 == 0 && m_mainBytes >= 512 * Sectors(false);
}

void SpareCode::SetSpareAreaValues(const uint8_t* main, uint8_t* spare, bool fsFlag, int value) const {
    const bool large = LargePage();
    for (uint32_t i = 0; i < Sectors(fsFlag); ++i) {
        uint8_t ecc[4];
        GetECCVal(main + 512 * i, ecc);
        const uint32_t at = fsFlag ? (large ? 8 + 16 * i : 0) : (large ? 44 + 4 * i : 8);
        std::memcpy(spare + at, ecc, 4);
    }
    if (fsFlag) {
        if (m_variant == Variant::kB && m_fdm5) return;
        hw::store_le32(spare + (large ? 4 : 12), static_cast<uint32_t>(value));
        return;
    }
    uint32_t sum = 0;
    for (uint32_t k = 0; k + 2 < m_spareBytes; k += 2) sum += hw::load_le16(spare + k);
    hw::store_le16(spare + m_spareBytes - 2, static_cast<uint16_t>(sum));
}

void SpareCode::SetSpareAreaValues_Ver2(const uint8_t* main, uint8_t* spare, bool spareEccFlag, int) const {
    for (uint32_t i = 0; i < Sectors(spareEccFlag); ++i) {
        uint8_t* chunk = spare + (LargePage() ? 16 * i : 0);
        make_ecc_256_ECC2(chunk + 8, main + 512 * i);
        make_ecc_256_ECC2(chunk + 11, main + 512 * i + 256);
        if (spareEccFlag) make_ecc_8_ECC2(chunk + 14, chunk);
    }
}

}  // namespace mtkecc
