// The realistic jobs of the scheme tests, one per scheme and device, as the
// fuzz targets start from them: the device, the settings, the job's
// selection, the host's spare-area answer and each socket's bad blocks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzHost.h"

namespace fuzz {

// The devices of the tests: this build's (4096 blocks of 64 pages of
// 1024 + 64 words of 16 bits), the same with a 24-block image, the small
// 8-bit one (512 + 16 bytes), two large 8-bit ones (2048 + 64 bytes, 1024
// and 2048 blocks), a small 16-bit one of 96 blocks (512 + 16 words) and
// two of 512 blocks of 4 pages with 2048-byte main areas (16-bit, 8-bit).
constexpr int kGeometries = 8;
Geometry GeometryAt(int i);

struct Preset {
    const char* name;
    uint32_t scheme;
    int geometry;
    std::vector<std::pair<std::string, uint32_t>> numbers;
    uint32_t selectFirst = 0;  // 0: every block selected
    uint32_t spareArea = 0;
    std::vector<uint32_t> bad;  // socket 0's bad blocks
    bool v310File = false;      // the image holds the V310 tests' IM file
};
const std::vector<Preset>& Presets();
// The preset's settings, selection and spare-area answer on the host
// (after Reset with the preset's device).
void Apply(FuzzHost& host, const Preset& p);
// The jobs of the schemes that read their own tables back at power-up (the
// table-style scan), on devices of at most 1024 blocks, in preset order.
std::vector<const Preset*> TableScanJobs();
// The table-style scan of socket 0 with the pages taken from the input, one
// page of device bytes after the other (main then spare; a 16-bit word high
// byte first; a page without input reads erased), at most 64 of them; it
// ends where the scheme says it has seen enough.
void ScanFromInput(BadBlockMgr& s, const Geometry& g, Reader& in);

}  // namespace fuzz
