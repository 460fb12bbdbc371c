// The Tellwicke2 24-bit parity code (TellwickeEcc.h).
//
// The code is linear in the address sums of the chunk: each output bit is
// an address bit, an address bit XOR the total parity, or zero. The
// layouts are therefore turned, at compile time, into two 256-entry tables
// (the low and the high byte of the address) and a mask for the total
// parity, so a code costs the engine's one pass and three lookups.
#include "TellwickeEcc.h"

#include <array>

namespace tellwicke {

namespace {

struct Compiled {
    std::array<uint32_t, 256> low{};   // address bits 0..7
    std::array<uint32_t, 256> high{};  // address bits 8..15
    uint32_t total = 0;                // output bits that take the total parity
};

constexpr Compiled Compile(const hamming::Layout& l) {
    uint32_t addr[16] = {};
    Compiled c;
    for (uint32_t q = 0; q < l.bits && q < 32; ++q) {
        const hamming::Src s = l.src[q];
        const uint32_t j = s & 31u;
        switch ((s >> 5) & 3u) {
            case 0: addr[j] |= 1u << q; break;
            case 1:
                addr[j] |= 1u << q;
                c.total |= 1u << q;
                break;
            case 2: c.total |= 1u << q; break;
            default: break;  // the layouts here hold no constant one bits
        }
    }
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t b = 0; b < 8; ++b)
            if ((v >> b) & 1u) {
                c.low[v] ^= addr[b];
                c.high[v] ^= addr[8 + b];
            }
    return c;
}

constexpr Compiled kLong = Compile(kEcc24);
constexpr Compiled kShort = Compile(kEcc24Short);

}  // namespace

uint32_t Ecc24(const uint8_t* data, uint8_t len) {
    const hamming::Sums sums = hamming::Sum(data, len);
    const Compiled& c = len > 4 ? kLong : kShort;
    const uint32_t a = sums.Address();
    return c.low[a & 0xFFu] ^ c.high[(a >> 8) & 0xFFu] ^ (sums.Total() ? c.total : 0u);
}

}  // namespace tellwicke
