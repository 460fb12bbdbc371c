// Line and column parity codes: the one pass and the placement.
#include "Hamming.h"

#include "platform/Endian.h"

namespace hamming {

namespace {

constexpr uint32_t Parity64(uint64_t v) {
    v ^= v >> 32;
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return static_cast<uint32_t>(v & 1u);
}

}  // namespace

bool Sums::Total() const { return Parity64(col) != 0; }

uint32_t Sums::Address(uint32_t indexXor) const {
    // Column part: the XOR of the bit numbers k of the one bits of col.
    const uint32_t k = Parity64(col & 0xAAu) | Parity64(col & 0xCCu) << 1 | Parity64(col & 0xF0u) << 2;
    // XOR-ing every odd-parity byte's index with indexXor changes the line
    // part by indexXor once per such byte.
    const uint32_t l = Total() ? lines ^ indexXor : lines;
    return l << 3 | k;
}

Sums Sum(const uint8_t* data, uint32_t n) {
    // Eight bytes a step: the word's parity says whether its base index
    // enters the line part (bits 3 and up of the byte indices); bits 0..2
    // come from the XOR of the words, byte by byte position.
    uint64_t acc = 0;
    uint32_t lines = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t w = hw::load_le64(data + i);
        acc ^= w;
        lines ^= i & (0u - Parity64(w));
    }
    lines |= Parity64(acc & 0xFF00FF00FF00FF00ull) | Parity64(acc & 0xFFFF0000FFFF0000ull) << 1 |
             Parity64(acc & 0xFFFFFFFF00000000ull) << 2;
    acc ^= acc >> 32;
    acc ^= acc >> 16;
    acc ^= acc >> 8;
    uint8_t col = static_cast<uint8_t>(acc);
    for (; i < n; ++i) {
        col = static_cast<uint8_t>(col ^ data[i]);
        lines ^= i & (0u - Parity64(data[i]));
    }
    return Sums{lines, col};
}

namespace {

struct LaneBits {
    uint32_t address;
    uint32_t total;
};

uint32_t BitOf(Src s, const LaneBits* lanes) {
    const LaneBits& l = lanes[s >> 7];
    const uint32_t j = s & 31u;
    switch ((s >> 5) & 3u) {
        case 0: return (l.address >> j) & 1u;
        case 1: return ((l.address >> j) & 1u) ^ l.total;
        case 2: return l.total;
        default: return j;
    }
}

bool IsConstant(Src s) { return ((s >> 5) & 3u) == 3u; }

void Lanes(const Layout& layout, const Sums* sums, LaneBits out[2]) {
    bool two = false;
    for (uint32_t q = 0; q < layout.bits; ++q) two = two || (layout.src[q] >> 7) != 0;
    for (uint32_t k = 0; k < (two ? 2u : 1u); ++k) out[k] = {sums[k].Address(layout.indexXor), sums[k].Total() ? 1u : 0u};
    if (!two) out[1] = out[0];
}

}  // namespace

void Place(const Layout& layout, const Sums* lanes, uint8_t* out) {
    LaneBits l[2];
    Lanes(layout, lanes, l);
    for (uint32_t b = 0; b < (layout.bits + 7) / 8; ++b) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 8 && 8 * b + k < layout.bits; ++k) {
            const Src s = layout.src[8 * b + k];
            const uint32_t bit = BitOf(s, l) ^ (layout.invert && !IsConstant(s) ? 1u : 0u);
            v |= bit << k;
        }
        out[b] = static_cast<uint8_t>(v);
    }
}

uint64_t Value(const Layout& layout, const Sums* lanes) {
    LaneBits l[2];
    Lanes(layout, lanes, l);
    uint64_t v = 0;
    for (uint32_t q = 0; q < layout.bits && q < 64; ++q) {
        const Src s = layout.src[q];
        v |= uint64_t{BitOf(s, l) ^ (layout.invert && !IsConstant(s) ? 1u : 0u)} << q;
    }
    return v;
}

void SmartMediaEcc21(const uint8_t* data, uint8_t out[3]) {
    const Sums s = Sum(data, 256);
    Place(kSmartMedia21, &s, out);
}

void Hamming3Byte(const uint8_t* data, uint8_t* ecc, uint32_t widthBytes) {
    const Sums sums = Sum(data, 512);
    Place(widthBytes == 2 ? kHamming3Byte16 : kHamming3Byte8, &sums, ecc);
}

uint16_t Vqx16(const uint8_t* chunk) {
    const Sums sums = Sum(chunk, kVqxChunk);
    const uint32_t high = (sums.Total() ? 1u : 0u) ^ Parity64(sums.Address() >> 2);
    return static_cast<uint16_t>(Value(kVqx16Low, &sums) | high << 15);
}

}  // namespace hamming
