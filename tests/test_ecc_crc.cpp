// The CRC engine: the catalogue check value of each parameter set over the
// nine bytes "123456789", the target-defined sets by their own vectors, and
// a split update equal to one pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "Crc.h"

namespace {

const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Crc, CheckValues) {
    struct Case {
        const char* name;
        crc::Params p;
        const char* input;
        uint32_t check;
    };
    const Case cases[] = {
        {"Crc32", crc::params::kCrc32, "123456789", 0xCBF43926},
        {"Crc32Mpeg2", crc::params::kCrc32Mpeg2, "123456789", 0x0376E6E7},
        {"Crc16CcittFalse", crc::params::kCrc16CcittFalse, "123456789", 0x29B1},
        {"Crc16Arc", crc::params::kCrc16Arc, "123456789", 0xBB3D},
        {"Crc8", crc::params::kCrc8, "123456789", 0xF4},
        {"Crc16Mcrf4xx", crc::params::kCrc16Mcrf4xx, "123456789", 0x6F91},
        {"Crc32Ubi", crc::params::kCrc32Ubi, "123456789", 0x340BC6D9},  // CRC-32/JAMCRC
        {"Crc32Ubi", crc::params::kCrc32Ubi, "", 0xFFFFFFFF},
        // The reflected x^32 + x^16 + x^12 + x^5 + 1 register from 1: "abc".
        {"Crc32X16X12X5Reg1", crc::params::kCrc32X16X12X5Reg1, "abc", 0x03794644},
        // Most significant bit first with the final XOR (CRC-32/BZIP2).
        {"Crc32Bzip2", {32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF, false}, "123456789", 0xFC891918},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const crc::Crc engine(c.p);
        EXPECT_EQ(engine.Compute(Bytes(c.input), static_cast<uint32_t>(std::strlen(c.input))), c.check);
    }
}

// A bit at a time from the catalogue's definition.
uint32_t BitwiseCrc(const crc::Params& p, const uint8_t* d, size_t n) {
    auto reflect = [](uint32_t v, uint32_t w) {
        uint32_t r = 0;
        for (uint32_t i = 0; i < w; ++i)
            if ((v >> i) & 1u) r |= 1u << (w - 1 - i);
        return r;
    };
    const uint64_t top = uint64_t{1} << (p.width - 1), mask = (top << 1) - 1;
    uint64_t reg = p.initIsRegister ? reflect(p.init, p.width) : p.init;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t byte = p.refIn ? reflect(d[i], 8) : d[i];
        for (int b = 7; b >= 0; --b) {
            const bool fb = (((reg & top) != 0) != (((byte >> b) & 1u) != 0));
            reg = (reg << 1) & mask;
            if (fb) reg ^= p.poly;
        }
    }
    uint32_t v = static_cast<uint32_t>(reg);
    if (p.refOut) v = reflect(v, p.width);
    return v ^ p.xorOut;
}

TEST(Crc, AgreesWithTheBitwiseDefinitionOnRandomData) {
    std::mt19937 rng(8);
    std::vector<uint8_t> data(300);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (const crc::Params& p : {crc::params::kCrc32, crc::params::kCrc32Ubi, crc::params::kCrc32Mpeg2,
                                 crc::params::kCrc16CcittFalse, crc::params::kCrc16Arc, crc::params::kCrc16Mcrf4xx,
                                 crc::params::kCrc8, crc::params::kCrc32X16X12X5Reg1}) {
        const crc::Crc engine(p);
        for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 16u, 63u, 300u})
            EXPECT_EQ(engine.Compute(data.data(), n), BitwiseCrc(p, data.data(), n)) << p.width << " " << n;
    }
}

TEST(Crc, SplitUpdateEqualsOnePassAndBadParametersAreRefused) {
    std::mt19937 rng(32);
    std::vector<uint8_t> data(1000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (const crc::Params& p : {crc::params::kCrc32, crc::params::kCrc32Mpeg2, crc::params::kCrc16Mcrf4xx,
                                 crc::params::kCrc8, crc::params::kCrc32X16X12X5Reg1}) {
        const crc::Crc engine(p);
        const uint32_t whole = engine.Compute(data.data(), 1000);
        uint32_t reg = engine.Update(engine.Start(), data.data(), 333);
        reg = engine.Update(reg, data.data() + 333, 667);
        EXPECT_EQ(engine.Finish(reg), whole);
    }
    EXPECT_THROW(crc::Crc({0, 0, 0, false, false, 0, false}), std::invalid_argument);
    EXPECT_THROW(crc::Crc({33, 0x7, 0, false, false, 0, false}), std::invalid_argument);
    EXPECT_THROW(crc::Crc({16, 0x11021, 0, false, false, 0, false}), std::invalid_argument);
}

}  // namespace
