// Hamming-style ECC routines shared by the schemes.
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

// Parity of a 4-bit value, the two nibble tables of the byte parity.
constexpr uint8_t kNibbleParity[16] = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0};

void Hamming512(const uint8_t* data, uint8_t out[3]) {
    uint32_t col = 0;
    uint32_t lp = 0;  // bit n = LPn, n = 0..17
    for (uint32_t i = 0; i < 512; ++i) {
        const uint8_t d = data[i];
        col ^= d;
        if ((kNibbleParity[d & 0x0F] ^ kNibbleParity[d >> 4]) == 0) continue;
        for (int k = 0; k < 9; ++k) lp ^= 1u << (2 * k + Bit(i, k));
    }
    const uint8_t cp = kTable[col & 0xFF];
    out[0] = static_cast<uint8_t>(lp);
    out[1] = static_cast<uint8_t>(lp >> 8);
    out[2] = static_cast<uint8_t>(((lp >> 16) & 0x03) | (cp & 0xFC));
}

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
    uint8_t e[3];
    Hamming512(data, e);
    for (int i = 0; i < 3; ++i) ecc_gen[i] = invert ? static_cast<uint8_t>(~e[i]) : e[i];
}

void EccGen_S(const uint8_t* data, uint8_t* out) {
    uint8_t e[3];
    Hamming512(data, e);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(~e[i]);
}

void make_ecc_512(const uint8_t* data) {
    uint32_t c = 0;  // all 128 words
    uint32_t a = 0;  // the first word of each unit
    uint32_t lo = 0;  // u_k for k < 32
    uint32_t hi = 0;  // u_(k+32)
    for (int k = 0; k < 64; ++k) {
        const uint32_t w0 = hw::load_be32(data + 8 * k);
        const uint32_t w1 = hw::load_be32(data + 8 * k + 4);
        c ^= w0 ^ w1;
        a ^= w0;
        const uint32_t u = static_cast<uint32_t>(Parity32(w0 ^ w1));
        if (k < 32)
            lo |= u << k;
        else
            hi |= u << (k - 32);
    }
    constexpr uint32_t kMasks[5] = {0x55555555u, 0x33333333u, 0x0F0F0F0Fu, 0x00FF00FFu, 0x0000FFFFu};
    int ce[6], co[6], le[6], lp[6];
    const int pc = Parity32(c);
    const uint32_t d = lo ^ hi;
    const int pu = Parity32(d);  // parity of all u_k
    for (int j = 0; j < 5; ++j) {
        ce[j] = Parity32(c & kMasks[j]);
        le[j] = Parity32(d & kMasks[j]);
    }
    ce[5] = Parity32(a);
    le[5] = Parity32(lo);
    for (int j = 0; j < 6; ++j) {
        co[j] = ce[j] ^ pc;
        lp[j] = le[j] ^ pu;
    }
    ecc_gen[0] = static_cast<uint8_t>(ce[3] | co[3] << 1 | ce[4] << 2 | co[4] << 3 | ce[5] << 4 | co[5] << 5 |
                                      le[0] << 6 | lp[0] << 7);
    ecc_gen[1] = static_cast<uint8_t>(le[1] | lp[1] << 1 | le[2] << 2 | lp[2] << 3 | le[3] << 4 | lp[3] << 5 |
                                      le[4] << 6 | lp[4] << 7);
    ecc_gen[2] = static_cast<uint8_t>(le[5] | lp[5] << 1 | ce[0] << 2 | co[0] << 3 | ce[1] << 4 | co[1] << 5 |
                                      ce[2] << 6 | co[2] << 7);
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

namespace {

struct YaffsParity {
    uint32_t col = 0;  // column bits in 2..7
    uint32_t lp = 0;
    uint32_t lpp = 0;
};

YaffsParity YaffsStream(const uint8_t* s) {
    YaffsParity r;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t t = kTable[s[i]];
        r.col ^= t;
        if ((t & 1) != 0) {
            r.lp ^= i;
            r.lpp ^= 255 - i;
        }
    }
    return r;
}

// Eight bits, most significant first.
constexpr uint8_t Pack(int b7, int b6, int b5, int b4, int b3, int b2, int b1, int b0) {
    return static_cast<uint8_t>(b7 << 7 | b6 << 6 | b5 << 5 | b4 << 4 | b3 << 3 | b2 << 2 | b1 << 1 | b0);
}

}  // namespace

void yaffs_ECCCalculate(const uint8_t* a, const uint8_t* b, uint8_t* out) {
    const YaffsParity A = YaffsStream(a);
    const YaffsParity B = YaffsStream(b);
    const uint32_t ca = A.col, la = A.lp, pa = A.lpp;
    const uint32_t cb = B.col, lb = B.lp, pb = B.lpp;
    for (int i = 0; i < 8; ++i) out[i] = 0xFF;
    out[14] = 0xFF;
    out[15] = 0xFF;
    out[8] = Pack(Bit(pa, 4), Bit(pb, 4), Bit(pa, 3), Bit(pb, 3), Bit(pa, 2), Bit(pb, 2), Bit(pa, 1), Bit(pb, 1));
    out[9] = Pack(Bit(pa, 0), Bit(pb, 0), Bit(ca, 6), Bit(cb, 6), Bit(ca, 4), Bit(cb, 4), Bit(ca, 2), Bit(cb, 2));
    out[10] = Pack(Bit(la, 1), Bit(lb, 1), Bit(la, 0), Bit(lb, 0), Bit(ca, 7), Bit(cb, 7), Bit(ca, 5), Bit(cb, 5));
    out[11] = Pack(Bit(ca, 3), Bit(cb, 3), Bit(pa, 7), Bit(pb, 7), Bit(pa, 6), Bit(pb, 6), Bit(pa, 5), Bit(pb, 5));
    out[12] = Pack(0, 0, 0, 0, Bit(la, 7), Bit(lb, 7), Bit(la, 6), Bit(lb, 6));
    out[13] = Pack(Bit(la, 5), Bit(lb, 5), Bit(la, 4), Bit(lb, 4), Bit(la, 3), Bit(lb, 3), Bit(la, 2), Bit(lb, 2));
}

void EccGen_IMI6B(const uint16_t* words, uint8_t* out) {
    uint8_t odd[256];
    uint8_t even[256];
    stream_split(words, odd, even);
    yaffs_ECCCalculate(odd, even, out);
}
