// The tests' fixtures of the i.MX28 boot structures: a firmware configuration
// block with its checksum and parity, and the image maker's DBBT header page.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Imx28Ecc.h"

namespace imx28fixture {

// The image maker's header page: "DBBT" at 14, and bytes of its last chunk
// chosen (a linear system over GF(2), the code being linear) so that the
// last chunk's code bytes 0, 1, 2, 10, 11 and 12 are 92 2A BD 22 28 92.
inline std::vector<uint8_t> HeaderPage(std::vector<uint8_t> p) {
    std::memcpy(&p[14], "DBBT", 4);
    const uint32_t chunks = static_cast<uint32_t>(p.size()) / 512;
    const uint32_t at = 10 + 525 * (chunks - 1);
    const int want[6] = {0, 1, 2, 10, 11, 12};
    const uint8_t value[6] = {0x92, 0x2A, 0xBD, 0x22, 0x28, 0x92};
    auto checked = [&](const uint8_t* chunk) {
        std::array<uint8_t, 13> c{};
        imx28::ChunkEcc(chunk, 512, c.data());
        std::bitset<48> v;
        for (int i = 0; i < 6; ++i)
            for (int b = 0; b < 8; ++b) v[8 * i + b] = (c[want[i]] >> b) & 1u;
        return v;
    };
    constexpr int kFree = 64;  // the last chunk's first eight data bytes
    for (int i = 0; i < 8; ++i) p[at + i] = 0;
    std::bitset<48> target;
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 8; ++b) target[8 * i + b] = (value[i] >> b) & 1u;
    target ^= checked(&p[at]);
    std::vector<std::bitset<48>> cols(kFree);
    for (int k = 0; k < kFree; ++k) {
        std::vector<uint8_t> unit(512, 0);
        unit[k / 8] = static_cast<uint8_t>(1u << (k % 8));
        cols[k] = checked(unit.data());
    }
    // Gaussian elimination on rows (48 equations) over the 64 unknowns.
    std::vector<std::pair<std::bitset<kFree>, bool>> rows(48);
    for (int r = 0; r < 48; ++r) {
        for (int k = 0; k < kFree; ++k) rows[r].first[k] = cols[k][r];
        rows[r].second = target[r];
    }
    std::vector<int> pivotOf(48, -1);
    int rank = 0;
    for (int k = 0; k < kFree && rank < 48; ++k) {
        int sel = -1;
        for (int r = rank; r < 48; ++r)
            if (rows[r].first[k]) {
                sel = r;
                break;
            }
        if (sel < 0) continue;
        std::swap(rows[rank], rows[sel]);
        for (int r = 0; r < 48; ++r)
            if (r != rank && rows[r].first[k]) {
                rows[r].first ^= rows[rank].first;
                rows[r].second = rows[r].second != rows[rank].second;
            }
        pivotOf[rank++] = k;
    }
    if (rank != 48) p.clear();  // no solution: the caller's test fails on an empty page
    for (int r = 0; r < rank; ++r)
        if (rows[r].second) p[at + pivotOf[r] / 8] |= static_cast<uint8_t>(1u << (pivotOf[r] % 8));
    return p;
}

// A valid FCB page: the checksum of 16 .. 523 at 12, the parity of 12 + i at 524 + i.
inline std::vector<uint8_t> FcbPage(std::vector<uint8_t> p) {
    uint32_t sum = 0;
    for (uint32_t i = 16; i < 524; ++i) sum += p[i];
    sum = ~sum;
    for (int i = 0; i < 4; ++i) p[12 + i] = static_cast<uint8_t>(sum >> (8 * i));
    for (uint32_t i = 0; i < 512; ++i) p[524 + i] = imx28::FcbParity(p[12 + i]);
    return p;
}

}  // namespace imx28fixture
