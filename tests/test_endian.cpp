// The byte-order helpers: round trips and exact byte layouts, whatever the
// host's byte order. The suite also runs on a 32-bit big-endian PowerPC
// under emulation; there the build defines NANDALG_EXPECT_BIG_ENDIAN and
// NANDALG_EXPECT_LONG_BITS so that the run proves it really ran on such a
// target.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/Endian.h"

namespace {

// The host's byte order as the bytes of an integer in memory show it. This is
// the one place a memcpy of an integer is wanted: it looks at the host.
bool HostIsBigEndian() {
    const uint32_t v = 0x01020304u;
    uint8_t b[4];
    std::memcpy(b, &v, sizeof b);
    return b[0] == 0x01;
}

TEST(Endian, Be16Layout) {
    uint8_t b[2] = {};
    hw::store_be16(b, 0x1234);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(hw::load_be16(b), 0x1234);
}

TEST(Endian, Le16Layout) {
    uint8_t b[2] = {};
    hw::store_le16(b, 0x1234);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    EXPECT_EQ(hw::load_le16(b), 0x1234);
}

TEST(Endian, Be32Layout) {
    uint8_t b[4] = {};
    hw::store_be32(b, 0x12345678u);
    const uint8_t want[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(std::memcmp(b, want, 4), 0);
    EXPECT_EQ(hw::load_be32(want), 0x12345678u);
}

TEST(Endian, Le32Layout) {
    uint8_t b[4] = {};
    hw::store_le32(b, 0x12345678u);
    const uint8_t want[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(b, want, 4), 0);
    EXPECT_EQ(hw::load_le32(want), 0x12345678u);
}

TEST(Endian, Be64Layout) {
    uint8_t b[8] = {};
    hw::store_be64(b, 0x0123456789ABCDEFull);
    const uint8_t want[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(b, want, 8), 0);
    EXPECT_EQ(hw::load_be64(want), 0x0123456789ABCDEFull);
}

TEST(Endian, Le64Layout) {
    uint8_t b[8] = {};
    hw::store_le64(b, 0x0123456789ABCDEFull);
    const uint8_t want[8] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    EXPECT_EQ(std::memcmp(b, want, 8), 0);
    EXPECT_EQ(hw::load_le64(want), 0x0123456789ABCDEFull);
}

TEST(Endian, HighBitsSurvive) {
    // Values with the top bit set: no sign extension anywhere.
    uint8_t b[8] = {};
    hw::store_be16(b, 0xFF80);
    EXPECT_EQ(hw::load_be16(b), 0xFF80);
    hw::store_le16(b, 0x80FF);
    EXPECT_EQ(hw::load_le16(b), 0x80FF);
    hw::store_be32(b, 0xFFFFFF80u);
    EXPECT_EQ(hw::load_be32(b), 0xFFFFFF80u);
    hw::store_le32(b, 0x80FFFFFFu);
    EXPECT_EQ(hw::load_le32(b), 0x80FFFFFFu);
    hw::store_be64(b, 0x80000000000000FFull);
    EXPECT_EQ(hw::load_be64(b), 0x80000000000000FFull);
    hw::store_le64(b, 0xFF00000000000080ull);
    EXPECT_EQ(hw::load_le64(b), 0xFF00000000000080ull);
}

TEST(Endian, RoundTrips) {
    // A spread of values through every width and order, at an odd offset.
    uint8_t buf[9] = {};
    uint8_t* p = buf + 1;
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 1000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const auto v16 = static_cast<uint16_t>(x);
        const auto v32 = static_cast<uint32_t>(x);
        hw::store_be16(p, v16);
        ASSERT_EQ(hw::load_be16(p), v16);
        ASSERT_EQ(hw::load_le16(p), static_cast<uint16_t>((v16 >> 8) | (v16 << 8)));
        hw::store_le16(p, v16);
        ASSERT_EQ(hw::load_le16(p), v16);
        hw::store_be32(p, v32);
        ASSERT_EQ(hw::load_be32(p), v32);
        hw::store_le32(p, v32);
        ASSERT_EQ(hw::load_le32(p), v32);
        hw::store_be64(p, x);
        ASSERT_EQ(hw::load_be64(p), x);
        ASSERT_EQ(hw::load_be32(p), static_cast<uint32_t>(x >> 32));
        hw::store_le64(p, x);
        ASSERT_EQ(hw::load_le64(p), x);
        ASSERT_EQ(hw::load_le32(p), static_cast<uint32_t>(x));
    }
}

TEST(Endian, UsableInConstantExpressions) {
    constexpr uint8_t b[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    static_assert(hw::load_be32(b) == 0xDEADBEEFu);
    static_assert(hw::load_le32(b) == 0xEFBEADDEu);
    static_assert(hw::load_be16(b + 2) == 0xBEEF);
    SUCCEED();
}

// Reports the machine the suite runs on; fails only where the build said
// which machine to expect and the run is on another.
TEST(Endian, HostByteOrder) {
    const bool big = HostIsBigEndian();
    EXPECT_EQ(big, std::endian::native == std::endian::big);
    const int longBits = static_cast<int>(sizeof(long) * CHAR_BIT);
    const int ptrBits = static_cast<int>(sizeof(void*) * CHAR_BIT);
    RecordProperty("host_byte_order", big ? "big-endian" : "little-endian");
    std::printf("host: %s, long %d bits, pointer %d bits\n", big ? "big-endian" : "little-endian",
                longBits, ptrBits);
#ifdef NANDALG_EXPECT_BIG_ENDIAN
    EXPECT_EQ(big, NANDALG_EXPECT_BIG_ENDIAN != 0) << "the suite did not run on the expected byte order";
#endif
#ifdef NANDALG_EXPECT_LONG_BITS
    EXPECT_EQ(longBits, NANDALG_EXPECT_LONG_BITS);
    EXPECT_EQ(ptrBits, NANDALG_EXPECT_LONG_BITS);
#endif
}

}  // namespace
