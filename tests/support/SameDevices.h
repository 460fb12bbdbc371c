// The comparison of the end-to-end scheme tests: the rows (block * pages per
// block + page) that the rig and the real algorithm wrote on each DUT, page
// by page, and the fail reports both gave the host, in order.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ios>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SimHost.h"

namespace e2e {

// unit names the page's elements in the messages ("byte", "word").
template <class Rows>
void ExpectSameRows(const std::array<Rows, 4>& want, const std::array<Rows, 4>& got, uint32_t pagesPerBlock,
                    const char* unit) {
    size_t written = 0;
    for (const Rows& r : want) written += r.size();
    EXPECT_GT(written, 0u) << "the rig wrote nothing";
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        std::set<uint32_t> wantRows, gotRows;
        for (const auto& [row, page] : want[d]) wantRows.insert(row);
        for (const auto& [row, page] : got[d]) gotRows.insert(row);
        EXPECT_EQ(gotRows, wantRows);
        int shown = 0;
        for (const auto& [row, page] : want[d]) {
            auto it = got[d].find(row);
            if (it == got[d].end() || it->second == page) continue;
            size_t k = 0;
            while (k < page.size() && it->second[k] == page[k]) ++k;
            if (shown++ < 5)
                ADD_FAILURE() << "block " << row / pagesPerBlock << " page " << row % pagesPerBlock << " " << unit
                              << " " << k << ": 0x" << std::hex << unsigned{it->second[k]} << " instead of 0x"
                              << unsigned{page[k]};
        }
        EXPECT_EQ(shown, 0) << "pages that differ";
    }
}

inline void ExpectSameFails(const std::vector<sim::FailReport>& want, const std::vector<sim::FailReport>& got) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("fail report " + std::to_string(i));
        EXPECT_EQ(got[i].op, want[i].op);
        EXPECT_EQ(got[i].dutMask, want[i].dutMask);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].flag, want[i].flag);
    }
}

}  // namespace e2e
