// Page arrangements (see PageLayout.h).
#include "PageLayout.h"

#include <cstring>

#include "platform/Endian.h"

namespace layout {

void SwapPairs(const uint8_t* src, uint8_t* dst, uint32_t len) {
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        const uint8_t b0 = src[i];
        const uint8_t b1 = src[i + 1];
        dst[i] = b1;
        dst[i + 1] = b0;
    }
    if (len % 2 != 0 && dst != src) dst[len - 1] = src[len - 1];
}

void SwapQuads(const uint8_t* src, uint8_t* dst, uint32_t len) {
    for (uint32_t i = 0; i + 3 < len; i += 4) hw::store_le32(dst + i, hw::load_be32(src + i));
}

uint16_t BusView::Get16(uint32_t off) const { return m_x16 ? hw::load_be16(m_p + off) : hw::load_le16(m_p + off); }

void BusView::Put16(uint32_t off, uint16_t v) {
    if (m_x16) hw::store_be16(m_p + off, v);
    else hw::store_le16(m_p + off, v);
}

uint32_t BusView::Get32(uint32_t off) const { return uint32_t{Get16(off)} | uint32_t{Get16(off + 2)} << 16; }

void BusView::Put32(uint32_t off, uint32_t v) {
    Put16(off, static_cast<uint16_t>(v & 0xFFFFu));
    Put16(off + 2, static_cast<uint16_t>(v >> 16));
}

void WordsToBytes(const uint16_t* words, uint32_t nWords, bool x16, uint8_t* out) {
    for (uint32_t w = 0; w < nWords; ++w) {
        if (x16) hw::store_be16(out + 2 * w, words[w]);
        else out[w] = static_cast<uint8_t>(words[w] & 0xFFu);
    }
}

namespace {

// The spare bytes beyond the sectors' shares.
uint32_t Rest(const SectorLayout& l, uint32_t mainBytes, uint32_t spareBytes) {
    const uint32_t used = l.Sectors(mainBytes) * l.spareBytes;
    return spareBytes > used ? spareBytes - used : 0;
}

}  // namespace

void ToDevice(const SectorLayout& l, const uint8_t* img, uint8_t* dev, uint32_t mainBytes, uint32_t spareBytes) {
    if (!l.interleaved) {
        std::memcpy(dev, img, mainBytes + spareBytes);
        return;
    }
    const uint32_t n = l.Sectors(mainBytes);
    for (uint32_t k = 0; k < n; ++k) {
        std::memcpy(dev + l.DeviceData(k), img + l.ImageData(k), l.dataBytes);
        std::memcpy(dev + l.DeviceSpare(mainBytes, k), img + l.ImageSpare(mainBytes, k), l.spareBytes);
    }
    std::memcpy(dev + n * l.SectorBytes(), img + l.ImageSpare(mainBytes, n), Rest(l, mainBytes, spareBytes));
}

void ToImage(const SectorLayout& l, const uint8_t* dev, uint8_t* img, uint32_t mainBytes, uint32_t spareBytes) {
    if (!l.interleaved) {
        std::memcpy(img, dev, mainBytes + spareBytes);
        return;
    }
    const uint32_t n = l.Sectors(mainBytes);
    for (uint32_t k = 0; k < n; ++k) {
        std::memcpy(img + l.ImageData(k), dev + l.DeviceData(k), l.dataBytes);
        std::memcpy(img + l.ImageSpare(mainBytes, k), dev + l.DeviceSpare(mainBytes, k), l.spareBytes);
    }
    std::memcpy(img + l.ImageSpare(mainBytes, n), dev + n * l.SectorBytes(), Rest(l, mainBytes, spareBytes));
}

}  // namespace layout
