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
