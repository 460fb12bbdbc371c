// The Reed-Solomon sector code over GF(2^9) (see SectorRs.h), on the shared
// engine's framing.
#include "SectorRs.h"

#include <array>

#include "ReedSolomon.h"

namespace {

constexpr uint32_t kPoly = 0x211;
constexpr uint32_t kOrder = 511;

constexpr std::array<uint16_t, 512> MakeAntilog() {
    std::array<uint16_t, 512> t{};
    uint32_t x = 1;
    for (uint32_t i = 0; i < kOrder; ++i) {
        t[i] = static_cast<uint16_t>(x);
        x <<= 1;
        // Reduces once the shift reaches bit 9: a^8 = 0x100 becomes 0x200, and XOR with 0x211
        // leaves 0x011 = a^9.
        if ((x & 0x200u) != 0) x ^= kPoly;
    }
    t[kOrder] = 1;
    return t;
}

constexpr std::array<uint16_t, 512> kAntilog = MakeAntilog();

constexpr std::array<uint16_t, 512> MakeLog() {
    std::array<uint16_t, 512> t{};
    // Starts at 1 because a^0 = 1 would log as 0, the value kept for the zero element; the entry
    // for 1 is set to 511 below, and kAntilog[511] = 1 maps it back.
    for (uint32_t i = 1; i < kOrder; ++i) t[kAntilog[i]] = static_cast<uint16_t>(i);
    t[0] = 0;
    t[1] = kOrder;
    return t;
}

constexpr std::array<uint16_t, 512> kLog = MakeLog();
static_assert(kAntilog[9] == 0x011 && kLog[0x011] == 9 && kLog[2] == 1);

// The first call checks the descriptor and builds the tables; later calls reuse the same object.
const rs::Code& SectorCode() {
    static const rs::Code code(rs::codes::kGf9Sector);
    return code;
}

}  // namespace

// A plain array cannot be initialized from a std::array, so these macros spell out its elements: 8
// * 8 * 8 = 512. All are constant expressions, so the exported tables are filled before any
// dynamic initializer runs.
#define NANDALG_ROW(t, r) t[r], t[r + 1], t[r + 2], t[r + 3], t[r + 4], t[r + 5], t[r + 6], t[r + 7]
#define NANDALG_ROWS64(t, r)                                                                                  \
    NANDALG_ROW(t, r), NANDALG_ROW(t, r + 8), NANDALG_ROW(t, r + 16), NANDALG_ROW(t, r + 24),                 \
        NANDALG_ROW(t, r + 32), NANDALG_ROW(t, r + 40), NANDALG_ROW(t, r + 48), NANDALG_ROW(t, r + 56)
#define NANDALG_TABLE(t)                                                                                      \
    NANDALG_ROWS64(t, 0), NANDALG_ROWS64(t, 64), NANDALG_ROWS64(t, 128), NANDALG_ROWS64(t, 192),              \
        NANDALG_ROWS64(t, 256), NANDALG_ROWS64(t, 320), NANDALG_ROWS64(t, 384), NANDALG_ROWS64(t, 448)

const uint16_t dec2gf[512] = {NANDALG_TABLE(kAntilog)};
const uint16_t gf2dec[512] = {NANDALG_TABLE(kLog)};

#undef NANDALG_TABLE
#undef NANDALG_ROWS64
#undef NANDALG_ROW

int calc_ecc(const uint8_t* msg, uint8_t* ecc) {
    SectorCode().Encode(msg, ecc + 7);
    return 0;
}

void calc_spare(char flag, int n, const unsigned int* parity, uint8_t* buf) {
    if (flag != 0 || n <= 0 || parity == nullptr || buf == nullptr) return;
    const uint32_t symbols = 2u * static_cast<uint32_t>(n);
    // 2n symbols of nine bits are 18n bits: n = 4 gives 72 bits, 9 bytes. The division rounds
    // down, so n = 1 stores 2 bytes and drops the last 2 of its 18 bits.
    const uint32_t bytes = 9u * static_cast<uint32_t>(n) / 4u;
    uint32_t acc = 0;  // stream bits not yet stored, next in bit 0
    uint32_t have = 0;
    uint32_t out = 0;
    for (uint32_t k = 0; k < symbols && out < bytes; ++k) {
        // At most 7 bits are left over from the previous symbol, so acc never holds more than 16.
        acc |= (parity[k] & 0x1FFu) << have;
        have += 9;
        while (have >= 8 && out < bytes) {
            // The cast keeps the low eight complemented bits: a first symbol of 0x1FF stores 0x00
            // and leaves one set bit for bit 0 of the next byte.
            buf[519 + out++] = static_cast<uint8_t>(~acc);
            acc >>= 8;
            have -= 8;
        }
    }
    if (have > 0 && out < bytes) buf[519 + out] = static_cast<uint8_t>(~acc);
}
