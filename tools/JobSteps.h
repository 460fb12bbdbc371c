// The steps of a job that the runner (nandjob), the tests and the benchmark
// share: the device of this build, the "distinct" image pattern, and the
// host's side of one image window for program, verify and read.
//
// Header-only; needs only the module's and the simulated platform's headers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FlashAlg.h"
#include "FlashAlg64.h"
#include "JobDevice.h"
#include "SimHost.h"
#include "SparseImage.h"

namespace job {

// The "distinct" pattern: every unit of every page its own value.
inline uint16_t PatternWord(uint32_t b, uint32_t p, uint32_t k) {
    uint32_t x = (b * kPages + p) * kUnits + k + 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return static_cast<uint16_t>(x);
}

// Pages of the pattern left free (all 0xFF): every fifth block's last four.
inline bool PatternPageFree(uint32_t b, uint32_t p) { return b % 5 == 2 && p >= kPages - 4; }

// One page of the pattern as image bytes (16-bit units high byte first);
// the mark word of pages 0 and 1 stays erased.
inline void PatternPage(uint32_t b, uint32_t p, std::vector<uint8_t>& bytes) {
    bytes.assign(kPageBytes, 0xFF);
    if (PatternPageFree(b, p)) return;
    for (uint32_t k = 0; k < kUnits; ++k) {
        uint16_t w = PatternWord(b, p, k);
        if (p <= 1 && k == kMainUnits) w = 0xFFFF;
        bytes[2 * k] = static_cast<uint8_t>(w >> 8);
        bytes[2 * k + 1] = static_cast<uint8_t>(w);
    }
}

// Blocks [first, first + count) of the pattern into the image (free pages
// are not stored).
inline void GeneratePattern(sim::SparseImage& image, uint32_t first, uint32_t count) {
    std::vector<uint8_t> bytes;
    for (uint32_t b = first; b < first + count; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            if (PatternPageFree(b, p)) continue;
            PatternPage(b, p, bytes);
            image.SetPage(b, p, bytes);
        }
}
inline void GeneratePattern(sim::SparseImage& image, uint32_t blocks) { GeneratePattern(image, 0, blocks); }

// Runs op on the host's window of blocks [first, first + count); the window
// is released however op returns.
template <class Op>
int WithWindow(sim::SimHost& host, uint32_t first, uint32_t count, Op&& op) {
    ImagePageInfo info = host.MakeWindow(first, count);
    struct Release {
        sim::SimHost& h;
        ImagePageInfo& i;
        ~Release() { h.ReleaseWindow(i); }
    } release{host, info};
    return op(info);
}

// A read: the host's image is emptied, each window starts erased (0xFF), the
// module reads the master device into it, and the host keeps what it got.
inline void BeginRead(sim::SimHost& host) {
    host.SetCurrentOperation(13);
    host.Image().Clear();
}
inline int ReadWindow(sim::SimHost& host, AlgImagePaging& paging, uint32_t first, uint32_t count) {
    return WithWindow(host, first, count, [&](ImagePageInfo& info) {
        std::fill(info.beg_data_p, info.end_data_p + 1, uint8_t{0xFF});
        const int r = paging.Read(info);
        host.WriteBackWindow(info);
        return r;
    });
}
// The image read back is `blocks` blocks long, erased pages at its end
// included.
inline void EndRead(sim::SimHost& host, uint32_t blocks) {
    host.Image().SetImageSize(uint64_t{blocks} * kBlockBytes);
}

}  // namespace job
