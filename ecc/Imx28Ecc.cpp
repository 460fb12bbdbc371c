// The i.MX28 boot structures' codes (see the header).
#include "Imx28Ecc.h"

#include "platform/Endian.h"

namespace imx28 {

namespace {

constexpr bch::Descriptor kDesc{13,
                                bch::codes::kPoly13A,
                                8,
                                false,
                                kChunkData * 8,
                                0,
                                bch::BitOrder::kLsbFirst,
                                bch::BitOrder::kLsbFirst,
                                bch::ByteOrder::kInOrder,
                                kChunkEcc,
                                0,
                                false,
                                false,
                                false};

}  // namespace

const bch::Code& Bch8() {
    static const bch::Code code(kDesc);
    return code;
}

void ChunkEcc(const uint8_t* msg, uint32_t bytes, uint8_t* ecc) { Bch8().EncodeBits(msg, bytes * 8, ecc); }

void EncodePage(uint8_t* page, uint32_t pageBytes) {
    for (uint32_t j = 0; j < Chunks(pageBytes); ++j) {
        const uint32_t at = EccAt(j);
        if (at + kChunkEcc > pageBytes) break;
        if (j == 0)
            ChunkEcc(page, kFirstChunkBytes, page + at);
        else
            ChunkEcc(page + at - kChunkData, kChunkData, page + at);
    }
}

uint32_t ComputeCheckSum_IMX28(const uint8_t* page, uint8_t* out, uint32_t first, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += page[first + i];
    sum = ~sum;
    hw::store_le32(out, sum);
    return sum;
}

uint8_t FcbParity(uint8_t d) {
    auto bit = [d](int i) { return (d >> i) & 1u; };
    const uint32_t p0 = bit(6) ^ bit(5) ^ bit(3) ^ bit(2);
    const uint32_t p1 = bit(7) ^ bit(5) ^ bit(4) ^ bit(2) ^ bit(1);
    const uint32_t p2 = bit(7) ^ bit(6) ^ bit(5) ^ bit(1) ^ bit(0);
    const uint32_t p3 = bit(7) ^ bit(4) ^ bit(3) ^ bit(0);
    const uint32_t p4 = bit(6) ^ bit(4) ^ bit(3) ^ bit(2) ^ bit(1) ^ bit(0);
    return static_cast<uint8_t>(p0 | p1 << 1 | p2 << 2 | p3 << 3 | p4 << 4);
}

}  // namespace imx28
