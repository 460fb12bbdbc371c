// The XQIM target's page and table codes (XqimCodes.h).
#include "XqimCodes.h"

#include <cstring>

#include "Hamming.h"
#include "platform/Endian.h"

namespace xqim {

void stm_ecc_gen(const uint8_t* data, uint8_t* out, uint32_t size) {
    // Any other size stores three zero bytes without reading data.
    if (size != 512 && size != 256 && size != 128) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const hamming::Sums s = hamming::Sum(data, size);
    hamming::Place(hamming::kEccGen3, &s, out);
}

// Bit 0 is the total parity of the sector's first half, bit 1 that of its second; one set bit in
// the second half alone gives 2.
int stm_afm_lp1617(const uint8_t* data) {
    const hamming::Sums lo = hamming::Sum(data, kSector / 2);
    const hamming::Sums hi = hamming::Sum(data + kSector / 2, kSector / 2);
    return (lo.Total() ? 1 : 0) | (hi.Total() ? 2 : 0);
}

namespace {

// The four table steps of a word, taken at once: they are linear in the
// register, so the register's four bytes each go through a table of their
// own (entry n of table j = the four steps of n << 8j).
constexpr uint32_t FourSteps(uint32_t c) {
    // Each step consumes the register's low byte, so four steps use up one 32-bit word.
    for (int i = 0; i < 4; ++i) c = crctab4XQIM[c & 0xFFu] ^ (c >> 8);
    return c;
}
constexpr std::array<std::array<uint32_t, 256>, 4> MakeSlices() {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t n = 0; n < 256; ++n) t[j][n] = FourSteps(n << (8 * j));
    return t;
}
constexpr std::array<std::array<uint32_t, 256>, 4> kSlices = MakeSlices();
static_assert(kSlices[0][1] == FourSteps(1) && kSlices[3][0x80] == FourSteps(0x80000000u));

// Needs n >= 1, since word(0) is read before the loop; both callers turn zero away first. The
// steps run between words, n - 1 rounds in all, and the last word is only XORed in, so for n = 1
// the two complements cancel and the word itself comes back.
template <class Word>
uint32_t WordCrc(uint32_t n, const Word& word) {
    uint32_t c = ~word(0);
    for (uint32_t k = 1; k < n; ++k) {
        // Equals FourSteps(c): for c = 0x01020304 the indexes are 4, 3, 2 and 1, low byte first.
        c = kSlices[0][c & 0xFFu] ^ kSlices[1][(c >> 8) & 0xFFu] ^ kSlices[2][(c >> 16) & 0xFFu] ^
            kSlices[3][c >> 24];
        c ^= word(k);
    }
    return ~c;
}

}  // namespace

uint32_t Crc32Words(const uint32_t* words, uint32_t n) {
    if (n == 0) return kBadLength;
    return WordCrc(n, [words](uint32_t k) { return words[k]; });
}

uint32_t crc32word(const uint8_t* data, uint32_t length) {
    if (length % 4 != 0 || length == 0) return kBadLength;
    return WordCrc(length / 4, [data](uint32_t k) { return hw::load_le32(data + 4 * k); });
}

// scratch must hold kSector bytes and ends up with the last sector's reordered data; the main area
// is only read.
void SetSpareChunks(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes, uint8_t* scratch) {
    const uint32_t sectors = mainBytes / kSector;
    if (sectors == 0) return;
    // Rounds down: 64 spare bytes over four sectors give chunks of 16, and any remainder past the
    // last chunk is left untouched.
    const uint32_t chunk = spareBytes / sectors;
    if (chunk < kChunkUsed) return;
    for (uint32_t q = 0; q < sectors; ++q) {
        const uint8_t* src = page + kSector * q;
        for (uint32_t i = 0; i < kSector; i += 4) {
            // Reverses each four-byte group, 11 22 33 44 becoming 44 33 22 11. Line parities
            // depend on byte positions, so encoding src directly would generally give another
            // code.
            scratch[i] = src[i + 3];
            scratch[i + 1] = src[i + 2];
            scratch[i + 2] = src[i + 1];
            scratch[i + 3] = src[i];
        }
        uint8_t* c = page + mainBytes + chunk * q;
        stm_ecc_gen(scratch, c, kSector);
        c[3] = 'A';
        c[4] = 'F';
        c[5] = 'M';
        c[6] = static_cast<uint8_t>(stm_afm_lp1617(scratch));
    }
}

}  // namespace xqim
