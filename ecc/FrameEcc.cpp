// Hamming-style ECC routines shared by the schemes: layouts of the line and
// column parity engine (ecc/Hamming.h).
//
// Spare-area layouts these codes produce:
//   EccGen3 / EccGen_S (3 bytes per 512-byte sector):
//     byte 0: LP7 LP6 LP5 LP4 LP3 LP2 LP1 LP0 (bit 7 .. bit 0)
//     byte 1: LP15 .. LP8
//     byte 2: CP5 CP4 CP3 CP2 CP1 CP0 LP17 LP16
//   make_ecc_512 (3 bytes per 512-byte sector):
//     byte 0: lo0 le0 co5 ce5 co4 ce4 co3 ce3
//     byte 1: lo4 le4 lo3 le3 lo2 le2 lo1 le1
//     byte 2: co2 ce2 co1 ce1 co0 ce0 lo5 le5
//   yaffs_ECCCalculate (16 bytes): 0..7 FF, 8..13 the parities of two
//     256-byte streams, 14..15 FF.
#include "FrameEcc.h"

#include <array>
#include <cstdint>

#include "Hamming.h"
#include "platform/Endian.h"

uint8_t ecc_gen[3];

namespace {

constexpr int Bit(uint32_t v, int n) { return static_cast<int>((v >> n) & 1u); }

constexpr int Parity32(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return static_cast<int>(v & 1u);
}

constexpr uint8_t ColumnEntry(uint32_t v) {
    const int b0 = Bit(v, 0), b1 = Bit(v, 1), b2 = Bit(v, 2), b3 = Bit(v, 3);
    const int b4 = Bit(v, 4), b5 = Bit(v, 5), b6 = Bit(v, 6), b7 = Bit(v, 7);
    const int cp0 = b0 ^ b2 ^ b4 ^ b6;
    const int cp1 = b1 ^ b3 ^ b5 ^ b7;
    const int cp2 = b0 ^ b1 ^ b4 ^ b5;
    const int cp3 = b2 ^ b3 ^ b6 ^ b7;
    const int cp4 = b0 ^ b1 ^ b2 ^ b3;
    const int cp5 = b4 ^ b5 ^ b6 ^ b7;
    return static_cast<uint8_t>(Parity32(v) | cp0 << 2 | cp1 << 3 | cp2 << 4 | cp3 << 5 | cp4 << 6 | cp5 << 7);
}

constexpr std::array<uint8_t, 256> MakeColumnTable() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) t[v] = ColumnEntry(v);
    return t;
}

constexpr std::array<uint8_t, 256> kTable = MakeColumnTable();
static_assert(kTable[0] == 0x00 && kTable[1] == 0x55 && kTable[2] == 0x59 && kTable[3] == 0x0C &&
              kTable[4] == 0x65 && kTable[5] == 0x30 && kTable[6] == 0x3C && kTable[7] == 0x69);

}  // namespace

const uint8_t kEccColumnParity[256] = {
#define ROW(r) kTable[r], kTable[r + 1], kTable[r + 2], kTable[r + 3], kTable[r + 4], kTable[r + 5], kTable[r + 6], kTable[r + 7]
    ROW(0), ROW(8), ROW(16), ROW(24), ROW(32), ROW(40), ROW(48), ROW(56),
    ROW(64), ROW(72), ROW(80), ROW(88), ROW(96), ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

void EccGen3(const uint8_t* data, bool invert) {
    const hamming::Sums s = hamming::Sum(data, 512);
    hamming::Place(invert ? hamming::kEccGen3Inverted : hamming::kEccGen3, &s, ecc_gen);
}

void EccGen_S(const uint8_t* data, uint8_t* out) { EccGen_S(data, 512, out); }

void EccGen_S(const uint8_t* data, uint32_t n, uint8_t* out) {
    const hamming::Sums s = hamming::Sum(data, n);
    hamming::Place(hamming::kEccGen3Inverted, &s, out);
}

void make_ecc_512(const uint8_t* data) {
    const hamming::Sums s = hamming::Sum(data, 512);
    hamming::Place(hamming::kMakeEcc512, &s, ecc_gen);
}

int stream_split(const uint16_t* words, uint8_t* odd, uint8_t* even) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    for (int i = 0; i < 256; ++i) {
        const uint32_t v = hw::load_le16(bytes + 2 * i);
        uint32_t o = 0;
        uint32_t e = 0;
        for (int b = 0; b < 8; ++b) {
            o |= static_cast<uint32_t>(Bit(v, 2 * b + 1)) << b;
            e |= static_cast<uint32_t>(Bit(v, 2 * b)) << b;
        }
        odd[i] = static_cast<uint8_t>(o);
        even[i] = static_cast<uint8_t>(e);
    }
    return 0;
}

void yaffs_ECCCalculate(const uint8_t* a, const uint8_t* b, uint8_t* out) {
    const hamming::Sums s[2] = {hamming::Sum(a, 256), hamming::Sum(b, 256)};
    hamming::Place(hamming::kYaffs, s, out);
}

void EccGen_IMI6B(const uint16_t* words, uint8_t* out) {
    uint8_t odd[256];
    uint8_t even[256];
    stream_split(words, odd, even);
    yaffs_ECCCalculate(odd, even, out);
}

uint8_t parity_code(uint8_t c) { return kEccColumnParity[c]; }

uint32_t make_ecc_512byte(const uint8_t* data) {
    const hamming::Sums s = hamming::Sum(data, 512);
    return static_cast<uint32_t>(hamming::Value(hamming::kEccGen3RotatedRight2, &s));
}

uint32_t make_ecc_3byte(const uint8_t* data) {
    const hamming::Sums s = hamming::Sum(data, 3);
    return static_cast<uint32_t>(hamming::Value(hamming::kNfcSpare3, &s));
}
