// The device of this build as the job runner, its checks, the tests and the
// benchmark see it: 4096 blocks of 64 pages of 1088 16-bit units (1024 main,
// 64 spare).
#pragma once

#include <cstdint>

namespace job {

constexpr uint32_t kDevBlocks = 4096;
constexpr uint32_t kPages = 64;
constexpr uint32_t kUnits = 1088;
constexpr uint32_t kPageBytes = 2 * kUnits;
constexpr uint32_t kMainUnits = 1024;
constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;
constexpr uint64_t kDeviceBytes = uint64_t{kDevBlocks} * kBlockBytes;

}  // namespace job
