// Page arrangements: image order <-> device order, and the 16-bit bus view.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "PageLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

struct LayoutCase {
    const char* name;
    layout::SectorLayout l;
    uint32_t mainBytes, spareBytes;
};

const LayoutCase kLayouts[] = {
    {"Bch4Table2048", {512, 8, 0, 8, true}, 2048, 64},
    {"V310Sector2048", {512, 16, 8, 7, true}, 2048, 64},
    {"V310Sector4096", {512, 16, 8, 7, true}, 4096, 224},
    {"SharesFillSpare", {512, 16, 0, 16, true}, 512, 16},
    {"Separate", {512, 16, 0, 16, false}, 2048, 64},
};

class PageLayoutCase : public ::testing::TestWithParam<LayoutCase> {};

// Every byte of a random page comes back where it was, and the device
// order puts each sector's data and share where the layout says.
TEST_P(PageLayoutCase, RoundTripAndPlacement) {
    const LayoutCase& c = GetParam();
    std::mt19937 rng(0x5EC7);
    const uint32_t bytes = c.mainBytes + c.spareBytes;
    for (int round = 0; round < 20; ++round) {
        const Bytes img = Random(rng, bytes);
        Bytes dev(bytes, 0xA5), back(bytes, 0x5A);
        layout::ToDevice(c.l, img.data(), dev.data(), c.mainBytes, c.spareBytes);
        layout::ToImage(c.l, dev.data(), back.data(), c.mainBytes, c.spareBytes);
        ASSERT_EQ(back, img);
        const uint32_t n = c.l.Sectors(c.mainBytes);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t step = c.l.interleaved ? c.l.dataBytes + c.l.spareBytes : c.l.dataBytes;
            ASSERT_EQ(c.l.DeviceData(k), k * step);
            EXPECT_EQ(Bytes(dev.begin() + k * step, dev.begin() + k * step + c.l.dataBytes),
                      Bytes(img.begin() + k * c.l.dataBytes, img.begin() + (k + 1) * c.l.dataBytes));
            const uint32_t ecc = c.l.DeviceEcc(c.mainBytes, k);
            const uint32_t eccImg = c.mainBytes + k * c.l.spareBytes + c.l.eccAt;
            EXPECT_EQ(Bytes(dev.begin() + ecc, dev.begin() + ecc + c.l.eccBytes),
                      Bytes(img.begin() + eccImg, img.begin() + eccImg + c.l.eccBytes));
        }
        // The spare bytes beyond the shares follow the last sector in order.
        const uint32_t used = n * c.l.spareBytes;
        const uint32_t restDev = c.l.interleaved ? n * (c.l.dataBytes + c.l.spareBytes) : c.mainBytes + used;
        EXPECT_EQ(Bytes(dev.begin() + restDev, dev.end()), Bytes(img.begin() + c.mainBytes + used, img.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PageLayoutCase, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The 16-bit view: device byte 2i is the low byte of bus word i, which the
// buffer holds high byte first; the 8-bit view is the buffer itself.
TEST(BusView, SixteenBitViewSwapsEachPair) {
    std::mt19937 rng(16);
    const Bytes dev = Random(rng, 64);
    Bytes buf(64);
    layout::SwapPairs(dev.data(), buf.data(), 64);
    layout::BusView v16(buf.data(), true);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(v16.Byte(i), dev[i]) << i;
    for (uint32_t i = 0; i < 64; i += 2) {
        EXPECT_EQ(buf[i], dev[i + 1]);
        EXPECT_EQ(buf[i + 1], dev[i]);
    }
    Bytes copy = dev;
    layout::BusView v8(copy.data(), false);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(v8.Byte(i), dev[i]);

    // Values are little-endian in device order on both views.
    Bytes a(8, 0), b(8, 0);
    layout::BusView(a.data(), true).Put32(0, 0x11223344u);
    layout::BusView(b.data(), false).Put32(0, 0x11223344u);
    EXPECT_EQ(a, (Bytes{0x33, 0x44, 0x11, 0x22, 0, 0, 0, 0}));
    EXPECT_EQ(b, (Bytes{0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}));
    layout::BusView(a.data(), true).PutByte(5, 0x99);
    EXPECT_EQ(a[4], 0x99);
    EXPECT_EQ(layout::BusView(a.data(), true).Get32(0), 0x11223344u);
    EXPECT_EQ(layout::BusView(b.data(), false).Get16(2), 0x1122u);

    // In place, twice, is the identity; an odd last byte stays.
    Bytes odd{1, 2, 3, 4, 5};
    layout::SwapPairs(odd.data(), 5);
    EXPECT_EQ(odd, (Bytes{2, 1, 4, 3, 5}));
    Bytes quads{1, 2, 3, 4, 5, 6, 7, 8};
    layout::SwapQuads(quads.data(), quads.data(), 8);
    EXPECT_EQ(quads, (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
}

// Words read back by the host become the page buffer in bus order.
TEST(BusView, WordsReadBack) {
    const uint16_t words[3] = {0x1234, 0xABCD, 0x00EF};
    uint8_t x16[6], x8[3];
    layout::WordsToBytes(words, 3, true, x16);
    layout::WordsToBytes(words, 3, false, x8);
    EXPECT_EQ(Bytes(x16, x16 + 6), (Bytes{0x12, 0x34, 0xAB, 0xCD, 0x00, 0xEF}));
    EXPECT_EQ(Bytes(x8, x8 + 3), (Bytes{0x34, 0xCD, 0xEF}));
}

}  // namespace
