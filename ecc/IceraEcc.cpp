#include "IceraEcc.h"

#include <algorithm>
#include <bit>

#include "Bch.h"
#include "Hamming.h"
#include "platform/Endian.h"

namespace icera {

namespace {

// The bits of the byte XOR that enter each of the four low code bits.
constexpr uint8_t kColumnMasks[4] = {0xE3, 0x9A, 0x57, 0x2D};

constexpr uint16_t ColumnBits(uint8_t col) {
    uint16_t e = 0;
    for (uint32_t k = 0; k < 4; ++k) e = static_cast<uint16_t>(e | (std::popcount(static_cast<unsigned>(col & kColumnMasks[k])) & 1u) << k);
    return e;
}

struct ColumnTable {
    uint8_t v[256];
    constexpr ColumnTable() : v{} {
        for (uint32_t c = 0; c < 256; ++c) v[c] = static_cast<uint8_t>(ColumnBits(static_cast<uint8_t>(c)));
    }
};
constexpr ColumnTable kColumns;

const bch::Code& FragmentCode() {
    static const bch::Code code(bch::codes::kM13T4Fragment);
    return code;
}

}  // namespace

uint32_t CalculateChecksumI4(const uint8_t* bytes, uint32_t len) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 4 <= len; i += 4)
        sum += static_cast<uint32_t>(bytes[i + 1]) << 16 | static_cast<uint32_t>(bytes[i]) << 8 | bytes[i + 2];
    if (sum > 0xFFFFu) sum = (sum & 0xFFFFu) | sum >> 16;
    return ~sum;
}

uint16_t mphalnand_ECCCalculate(const uint8_t* fragment) {
    const hamming::Sums s = hamming::Sum(fragment, kFragmentBytes);
    return static_cast<uint16_t>(kColumns.v[s.col] | s.lines << 4);
}

void CalculateParity(uint32_t len, const uint8_t* data, uint8_t out[kCode8Bytes]) {
    const uint64_t bits = std::min<uint64_t>(uint64_t{len} * 8, kMaxMessageBits);
    FragmentCode().EncodeBits(data, static_cast<uint32_t>(bits), out);
}

void FillCodes2(uint8_t* page, uint32_t mainBytes, uint32_t pageBytes) {
    if (!CodesFit(mainBytes, pageBytes, kCode2Bytes)) return;
    for (uint32_t j = 0; j < Fragments(pageBytes); ++j) {
        uint8_t* code = page + CodeOffset(mainBytes, j);
        code[0] = code[1] = 0;
        hw::store_le16(code, mphalnand_ECCCalculate(page + j * kFragmentBytes));
    }
}

int CheckCodes2(const uint8_t* page, uint32_t mainBytes, uint32_t pageBytes, uint16_t* stored, uint16_t* computed) {
    if (!CodesFit(mainBytes, pageBytes, kCode2Bytes)) return -1;
    uint8_t frag[kFragmentBytes];
    for (uint32_t j = 0; j < Fragments(pageBytes); ++j) {
        std::copy_n(page + j * kFragmentBytes, kFragmentBytes, frag);
        const uint32_t at = CodeOffset(mainBytes, j);
        const uint16_t want = hw::load_le16(page + at);
        // The fragment is coded with its own code bytes 0 (when it holds them).
        if (at >= j * kFragmentBytes && at + kCode2Bytes <= (j + 1) * kFragmentBytes)
            frag[at - j * kFragmentBytes] = frag[at - j * kFragmentBytes + 1] = 0;
        const uint16_t got = mphalnand_ECCCalculate(frag);
        if (got != want) {
            if (stored != nullptr) *stored = want;
            if (computed != nullptr) *computed = got;
            return static_cast<int>(j);
        }
    }
    return -1;
}

void FillCodes8(uint8_t* page, uint32_t mainBytes, uint32_t pageBytes) {
    if (!CodesFit(mainBytes, pageBytes, kCode8Bytes)) return;
    const uint32_t n = Fragments(pageBytes);
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t len = j + 1 == n ? kLastFragmentBytes : kFragmentBytes;
        CalculateParity(len, page + j * kFragmentBytes, page + CodeOffset(mainBytes, j));
    }
}

}  // namespace icera
