/*
 * Builds a generated page's spare area from two layers of BCH parity. Each 512-byte sector is
 * encoded into a work block otherwise full of 0xFF, and the front of that block is copied to the
 * spare area. The whole block is then encoded in turn, and that parity is stored twice. One lazily
 * built encoder serves both layers.
 */
#include "PocketMoryEcc.h"

#include <cstring>

#include "Bch.h"

namespace pocketmory {

namespace {

constexpr uint32_t kWorkBytes = 512;
constexpr uint32_t kSector = 512;
constexpr uint32_t kHead = 4;        // FF 00 FF FF
constexpr uint32_t kKindInWork = 4;  // the kind byte's place in the work block

const bch::Code& Code() {
    static const bch::Code code(bch::codes::kM13T4X1);
    return code;
}

// Where the sector parities start in the work block and how much of it the
// spare area carries, by main-area size.
struct Shape {
    // workCopied is firstParity + 8 * sectors, so the copy ends right after the last parity's zero
    // byte: 12 + 32 = 44 and 20 + 64 = 84.
    uint32_t sectors, firstParity, workCopied;
};

bool ShapeOf(uint32_t mainBytes, Shape* s) {
    if (mainBytes == 2048) *s = {4, 12, 44};
    else if (mainBytes == 4096) *s = {8, 20, 84};
    else return false;
    return true;
}

}  // namespace

void EncReg(const uint8_t* data, uint32_t len, uint8_t parity[kParityBytes]) {
    Code().EncodeBits(data, len * 8, parity);
}

void EncMult(uint8_t f, uint8_t parity[kParityBytes]) { EncReg(&f, 1, parity); }

uint32_t SpareBytesUsed(uint32_t mainBytes) {
    Shape s{};
    if (!ShapeOf(mainBytes, &s)) return 0;
    // 4 + 44 + 16 = 64 bytes for a 2048-byte page, 4 + 84 + 16 = 104 for 4096.
    return kHead + s.workCopied + 2 * (kParityBytes + 1);
}

void MakeSpareData(const uint8_t* page, uint32_t mainBytes, uint8_t* spare, uint32_t spareBytes, uint8_t kind) {
    static constexpr uint8_t kHeadBytes[kHead] = {0xFF, 0x00, 0xFF, 0xFF};
    std::memcpy(spare, kHeadBytes, spareBytes < kHead ? spareBytes : kHead);
    Shape s{};
    if (!ShapeOf(mainBytes, &s) || spareBytes < SpareBytesUsed(mainBytes)) return;

    uint8_t work[kWorkBytes];
    std::memset(work, 0xFF, sizeof work);
    if (kind == kKindStatus) work[kKindInWork] = 0xFF;
    else if (kind == kKindContext) work[kKindInWork] = 0x00;
    for (uint32_t k = 0; k < s.sectors; ++k) {
        uint8_t* at = work + s.firstParity + 8 * k;
        EncReg(page + kSector * k, kSector, at);
        at[kParityBytes] = 0x00;
    }
    std::memcpy(spare + kHead, work, s.workCopied);
    uint8_t* tail = spare + kHead + s.workCopied;
    // Must follow the sector loop, whose parities it covers. It also covers the 0xFF filler that
    // is not copied, so a checker has to rebuild all 512 bytes.
    EncReg(work, kWorkBytes, tail);
    tail[kParityBytes] = 0x00;
    std::memcpy(tail + kParityBytes + 1, tail, kParityBytes + 1);
}

}  // namespace pocketmory
