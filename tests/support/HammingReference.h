// The tests' references for the line and column parity codes: the forms in
// which the module first had them (a loop over the address bits per byte of
// odd parity, word masks for make_ecc_512, the YAFFS accumulation and the
// FlashFX Pro 3.0 table), kept to check every layout of the engine
// (ecc/Hamming.h) against them on random chunks.
#pragma once

#include <cstdint>

namespace testref {

// n must be 0 to 31, since a shift by the full width or more is undefined.
inline int Bit(uint32_t v, int n) { return static_cast<int>((v >> n) & 1u); }

// Each fold XORs the upper half of the remaining bits into the lower, so bit 0 ends as the XOR of
// all 32. For 7, the first three folds change nothing, the last two give 6 and then 5, whose bit 0
// is 1: odd.
inline int Parity32(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return static_cast<int>(v & 1u);
}

// Column entry: parity of v in bit 0, CP0..CP5 of v in bits 2..7.
inline uint8_t ColumnEntry(uint32_t v) {
    // Only bits 0 to 7 enter the CP terms, but the parity in bit 0 covers all of v, so callers
    // pass a single byte.
    const int b0 = Bit(v, 0), b1 = Bit(v, 1), b2 = Bit(v, 2), b3 = Bit(v, 3);
    const int b4 = Bit(v, 4), b5 = Bit(v, 5), b6 = Bit(v, 6), b7 = Bit(v, 7);
    const int cp0 = b0 ^ b2 ^ b4 ^ b6, cp1 = b1 ^ b3 ^ b5 ^ b7, cp2 = b0 ^ b1 ^ b4 ^ b5;
    const int cp3 = b2 ^ b3 ^ b6 ^ b7, cp4 = b0 ^ b1 ^ b2 ^ b3, cp5 = b4 ^ b5 ^ b6 ^ b7;
    return static_cast<uint8_t>(Parity32(v) | cp0 << 2 | cp1 << 3 | cp2 << 4 | cp3 << 5 | cp4 << 6 | cp5 << 7);
}

// EccGen3 (not inverted) over n bytes: LP0..LP17 and CP0..CP5.
inline void EccGen3(const uint8_t* data, uint32_t n, uint8_t out[3]) {
    uint32_t col = 0, lp = 0;
    for (uint32_t i = 0; i < n; ++i) {
        col ^= data[i];
        // A byte of even parity would flip the same line bits an even number of times, so it
        // cannot change them.
        if (Parity32(data[i]) == 0) continue;
        // Address bit k flips bit 2k when clear and 2k + 1 when set: i = 5 flips bits 1, 2, 5,
        // then 6, 8 and so on up to 16. Nine address bits tell at most 512 bytes apart.
        for (int k = 0; k < 9; ++k) lp ^= 1u << (2 * k + Bit(i, k));
    }
    // The entry is linear over XOR, so one lookup on the XOR of all bytes equals the XOR of their
    // entries.
    const uint8_t cp = ColumnEntry(col & 0xFF);
    out[0] = static_cast<uint8_t>(lp);
    out[1] = static_cast<uint8_t>(lp >> 8);
    out[2] = static_cast<uint8_t>(((lp >> 16) & 0x03) | (cp & 0xFC));
}

inline uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Always reads 512 bytes, as 64 groups of two big-endian words.
inline void MakeEcc512(const uint8_t* data, uint8_t out[3]) {
    uint32_t c = 0, a = 0, lo = 0, hi = 0;
    for (int k = 0; k < 64; ++k) {
        const uint32_t w0 = LoadBe32(data + 8 * k), w1 = LoadBe32(data + 8 * k + 4);
        c ^= w0 ^ w1;
        a ^= w0;
        // The parity of group k becomes bit k of the 64-bit value hi:lo, so the line parities can
        // be taken with the same masks as the columns.
        const uint32_t u = static_cast<uint32_t>(Parity32(w0 ^ w1));
        if (k < 32) lo |= u << k;
        else hi |= u << (k - 32);
    }
    // Mask j picks the bit positions whose index has bit j clear.
    constexpr uint32_t kMasks[5] = {0x55555555u, 0x33333333u, 0x0F0F0F0Fu, 0x00FF00FFu, 0x0000FFFFu};
    int ce[6], co[6], le[6], lp[6];
    const int pc = Parity32(c);
    // Folding the halves drops the top bit of the group number, which lo alone supplies below as
    // le[5].
    const uint32_t d = lo ^ hi;
    const int pu = Parity32(d);
    for (int j = 0; j < 5; ++j) {
        ce[j] = Parity32(c & kMasks[j]);
        le[j] = Parity32(d & kMasks[j]);
    }
    ce[5] = Parity32(a);
    le[5] = Parity32(lo);
    for (int j = 0; j < 6; ++j) {
        // The two halves of a split XOR to the total parity, so the complement half needs no masks
        // of its own.
        co[j] = ce[j] ^ pc;
        lp[j] = le[j] ^ pu;
    }
    // The order is by byte address bit, lowest first, then the three bit-in-byte pairs at the end
    // of out[2]. As words are big-endian, ce[3] covers the odd byte addresses.
    out[0] = static_cast<uint8_t>(ce[3] | co[3] << 1 | ce[4] << 2 | co[4] << 3 | ce[5] << 4 | co[5] << 5 | le[0] << 6 |
                                  lp[0] << 7);
    out[1] = static_cast<uint8_t>(le[1] | lp[1] << 1 | le[2] << 2 | lp[2] << 3 | le[3] << 4 | lp[3] << 5 | le[4] << 6 |
                                  lp[4] << 7);
    out[2] = static_cast<uint8_t>(le[5] | lp[5] << 1 | ce[0] << 2 | co[0] << 3 | ce[1] << 4 | co[1] << 5 | ce[2] << 6 |
                                  co[2] << 7);
}

inline void Yaffs(const uint8_t* a, const uint8_t* b, uint8_t out[16]) {
    auto stream = [](const uint8_t* s, uint32_t& col, uint32_t& lp, uint32_t& lpp) {
        col = lp = lpp = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t t = ColumnEntry(s[i]);
            col ^= t;
            if ((t & 1) != 0) {
                // With a single odd byte at i = 5, lp is 0x05 and lpp 0xFA.
                lp ^= i;
                lpp ^= 255 - i;
            }
        }
    };
    uint32_t ca, la, pa, cb, lb, pb;
    stream(a, ca, la, pa);
    stream(b, cb, lb, pb);
    auto pack = [](int b7, int b6, int b5, int b4, int b3, int b2, int b1, int b0) {
        return static_cast<uint8_t>(b7 << 7 | b6 << 6 | b5 << 5 | b4 << 4 | b3 << 3 | b2 << 2 | b1 << 1 | b0);
    };
    // Bytes 0 to 7, 14 and 15 keep 0xFF; the code fills only 8 to 13, with a's bit above b's in
    // each pair.
    for (int i = 0; i < 16; ++i) out[i] = 0xFF;
    out[8] = pack(Bit(pa, 4), Bit(pb, 4), Bit(pa, 3), Bit(pb, 3), Bit(pa, 2), Bit(pb, 2), Bit(pa, 1), Bit(pb, 1));
    out[9] = pack(Bit(pa, 0), Bit(pb, 0), Bit(ca, 6), Bit(cb, 6), Bit(ca, 4), Bit(cb, 4), Bit(ca, 2), Bit(cb, 2));
    out[10] = pack(Bit(la, 1), Bit(lb, 1), Bit(la, 0), Bit(lb, 0), Bit(ca, 7), Bit(cb, 7), Bit(ca, 5), Bit(cb, 5));
    out[11] = pack(Bit(ca, 3), Bit(cb, 3), Bit(pa, 7), Bit(pb, 7), Bit(pa, 6), Bit(pb, 6), Bit(pa, 5), Bit(pb, 5));
    out[12] = pack(0, 0, 0, 0, Bit(la, 7), Bit(lb, 7), Bit(la, 6), Bit(lb, 6));
    out[13] = pack(Bit(la, 5), Bit(lb, 5), Bit(la, 4), Bit(lb, 4), Bit(la, 3), Bit(lb, 3), Bit(la, 2), Bit(lb, 2));
}

// The FlashFX Pro 3.0 code over count bytes: its own column table (CP0..CP5
// in bits 0..5, the byte's parity in bit 6) and interleaved line words.
inline uint32_t FlashFx3(const uint8_t* data, uint32_t count) {
    auto entry = [](uint32_t x) {
        auto bit = [x](unsigned n) { return (x >> n) & 1u; };
        const unsigned cp0 = bit(0) ^ bit(2) ^ bit(4) ^ bit(6), cp1 = bit(1) ^ bit(3) ^ bit(5) ^ bit(7);
        const unsigned cp2 = bit(0) ^ bit(1) ^ bit(4) ^ bit(5), cp3 = bit(2) ^ bit(3) ^ bit(6) ^ bit(7);
        const unsigned cp4 = bit(0) ^ bit(1) ^ bit(2) ^ bit(3), cp5 = bit(4) ^ bit(5) ^ bit(6) ^ bit(7);
        return cp0 | cp1 << 1 | cp2 << 2 | cp3 << 3 | cp4 << 4 | cp5 << 5 | (cp4 ^ cp5) << 6;
    };
    // Spreads a nibble onto the even bit positions: 0xB becomes 0x45.
    constexpr uint8_t kSpread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                     0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};
    // The all-ones start inverts the code, so all-zero data or a count of 0 gives 0xFFFFFFFF.
    uint32_t cp = 0xFF, a = 0xFFFFFFFFu, b = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t t = entry(data[i]);
        cp ^= t;
        if ((t & 0x40) != 0) {
            a ^= i;
            b ^= ~i;
        }
    }
    uint32_t w = 0;
    for (int nib = 3; nib >= 0; --nib)
        w = (w << 8) | (uint32_t{kSpread[(a >> (4 * nib)) & 0xF]} << 1) | kSpread[(b >> (4 * nib)) & 0xF];
    // The shift drops the top six bits of w, leaving the pairs of address bits 0 to 12.
    return (w << 6) | (cp & 0x3F);
}

}  // namespace testref
