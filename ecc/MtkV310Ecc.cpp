// The BCH-4 code of the MediaTek V310 sector layout: a byte-parallel
// encoder over the generator of the shared core, and the sector frame.
#include "MtkV310Ecc.h"

#include <array>

namespace mtkv310 {

namespace {

constexpr uint64_t kRegMask = (uint64_t{1} << kParityBits) - 1;

// The generator as the shared core derives it, x^52 left out.
uint64_t GeneratorLow() {
    const bch::BchCode& c = Code();
    uint64_t g = 0;
    for (uint32_t i = 0; i < kParityBits; ++i)
        if (c.GeneratorCoefficient(i)) g |= uint64_t{1} << i;
    return g;
}

// kStep[a]: the register change when the eight bits a (bit 7 = the first
// to enter) meet the register's eight highest cells.
struct StepTable {
    std::array<uint64_t, 256> t{};
    StepTable() {
        const uint64_t g = GeneratorLow();
        for (uint32_t a = 0; a < 256; ++a) {
            uint64_t r = uint64_t{a} << (kParityBits - 8);
            for (int k = 0; k < 8; ++k) {
                const bool fb = ((r >> (kParityBits - 1)) & 1u) != 0;
                r = (r << 1) & kRegMask;
                if (fb) r ^= g;
            }
            t[a] = r;
        }
    }
};

const StepTable& Steps() {
    static const StepTable table;
    return table;
}

// The byte with its bit order reversed: bit 0 enters the division first.
uint8_t Reflect(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0u) >> 4 | (b & 0x0Fu) << 4);
    b = static_cast<uint8_t>((b & 0xCCu) >> 2 | (b & 0x33u) << 2);
    b = static_cast<uint8_t>((b & 0xAAu) >> 1 | (b & 0x55u) << 1);
    return b;
}

}  // namespace

const bch::BchCode& Code() {
    static const bch::BchCode code(13, kFieldPoly, kT);
    return code;
}

void EncodeSector(uint8_t* sector) {
    const StepTable& s = Steps();
    uint64_t r = 0;  // bit i = coefficient of x^i of the running remainder
    for (uint32_t i = 0; i < kMessageBytes; ++i) {
        const uint32_t top = static_cast<uint32_t>(r >> (kParityBits - 8)) & 0xFFu;
        r = ((r << 8) & kRegMask) ^ s.t[top ^ Reflect(sector[i])];
    }
    // x^(51 - q) is serial parity bit q: byte 520 + q / 8, bit q % 8.
    uint8_t par[kParityBytes] = {};
    for (uint32_t q = 0; q < kParityBits; ++q)
        if (((r >> (kParityBits - 1 - q)) & 1u) != 0) par[q / 8] = static_cast<uint8_t>(par[q / 8] | (1u << (q % 8)));
    for (uint32_t k = 0; k + 1 < kParityBytes; ++k) sector[kParityOffset + k] = par[k];
    uint8_t& last = sector[kParityOffset + kParityBytes - 1];
    last = static_cast<uint8_t>((last & ~kLastParityMask) | (par[kParityBytes - 1] & kLastParityMask));
}

int DecodeSector(uint8_t* sector) {
    return Code().Decode(sector, kMessageBytes * 8, sector + kParityOffset, kLayout);
}

}  // namespace mtkv310
