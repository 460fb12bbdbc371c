// How a page's bytes are arranged: in the image, in the device, and on the
// bus.
//
// Image order and device order. The image holds a page as its main area
// then its spare area. Many devices keep a sector's spare share (its ECC,
// its marks) right after the sector's data: the device order is then
// sector after sector, each its data bytes and its spare share, then the
// spare bytes beyond the sectors' shares. A SectorLayout describes that
// arrangement (or a device that keeps the image order), and the two
// conversions move a whole page between the orders.
//
// Bus order. On a 16-bit bus the controller's page buffer holds every bus
// word high byte first, while the device's byte n is the word's low byte
// for even n: the two bytes of every pair are exchanged. BusView reads and
// writes a page buffer at device byte offsets for either bus width, and
// SwapPairs converts a whole buffer.
#pragma once

#include <cstdint>

namespace layout {

// Exchanges the two bytes of every pair of the first len bytes (a last odd
// byte stays). src and dst may be the same buffer.
void SwapPairs(const uint8_t* src, uint8_t* dst, uint32_t len);
inline void SwapPairs(uint8_t* p, uint32_t len) { SwapPairs(p, p, len); }
// Reverses the four bytes of every 32-bit group (len a multiple of 4).
void SwapQuads(const uint8_t* src, uint8_t* dst, uint32_t len);

// A page buffer as the controller holds it, addressed by device byte
// offsets; little-endian multi-byte values in the device's byte order.
class BusView {
public:
    BusView(uint8_t* p, bool x16) : m_p(p), m_x16(x16) {}

    // The buffer index of device byte off.
    uint32_t At(uint32_t off) const { return m_x16 ? (off ^ 1u) : off; }
    uint8_t Byte(uint32_t off) const { return m_p[At(off)]; }
    void PutByte(uint32_t off, uint8_t v) { m_p[At(off)] = v; }
    // 16-bit value (a bus word on a 16-bit device) at an even offset.
    uint16_t Get16(uint32_t off) const;
    void Put16(uint32_t off, uint16_t v);
    // 32-bit value at an even offset.
    uint32_t Get32(uint32_t off) const;
    void Put32(uint32_t off, uint32_t v);

private:
    uint8_t* m_p;
    bool m_x16;
};

// Bus words as the host hands a page read back (16-bit words; an 8-bit
// device's byte in the low byte) into a page buffer in bus order.
void WordsToBytes(const uint16_t* words, uint32_t nWords, bool x16, uint8_t* out);

struct SectorLayout {
    uint32_t dataBytes;   // data bytes per sector
    uint32_t spareBytes;  // spare bytes per sector (its share of the spare area)
    uint32_t eccAt;       // the sector's ECC: offset in its spare share
    uint32_t eccBytes;    //   and length
    bool interleaved;     // device: each sector's data then its share; else image order

    constexpr uint32_t Sectors(uint32_t mainBytes) const { return dataBytes == 0 ? 0 : mainBytes / dataBytes; }
    constexpr uint32_t SectorBytes() const { return dataBytes + spareBytes; }
    // Image offsets of sector k's data, spare share and ECC.
    constexpr uint32_t ImageData(uint32_t k) const { return k * dataBytes; }
    constexpr uint32_t ImageSpare(uint32_t mainBytes, uint32_t k) const { return mainBytes + k * spareBytes; }
    constexpr uint32_t ImageEcc(uint32_t mainBytes, uint32_t k) const { return ImageSpare(mainBytes, k) + eccAt; }
    // Device offsets of the same.
    constexpr uint32_t DeviceData(uint32_t k) const { return interleaved ? k * SectorBytes() : k * dataBytes; }
    constexpr uint32_t DeviceSpare(uint32_t mainBytes, uint32_t k) const {
        return interleaved ? DeviceData(k) + dataBytes : ImageSpare(mainBytes, k);
    }
    constexpr uint32_t DeviceEcc(uint32_t mainBytes, uint32_t k) const { return DeviceSpare(mainBytes, k) + eccAt; }
};

// A page of mainBytes + spareBytes from image order to device order and
// back (img and dev are different buffers of that size; mainBytes a multiple
// of dataBytes). Spare bytes beyond
// the sectors' shares keep their order after the last sector.
void ToDevice(const SectorLayout& l, const uint8_t* img, uint8_t* dev, uint32_t mainBytes, uint32_t spareBytes);
void ToImage(const SectorLayout& l, const uint8_t* dev, uint8_t* img, uint32_t mainBytes, uint32_t spareBytes);

}  // namespace layout
