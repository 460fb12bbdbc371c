// Shared services of the scheme base: byte-order and width copies, long log
// lines, the image size check, list copies, required settings, the identity
// page mapping at the window's edges and the skip translation.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Skip.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;

Geometry Tiny() {
    Geometry g;
    g.devBlocks = 64;
    g.imgBlocks = 40;
    g.pagesPerBlk = 4;
    g.blkBadMax = 8;
    g.mainWords = 16;
    g.spareWords = 4;
    g.width = 16;
    return g;
}

class BBMServices : public BbmFixture {
protected:
    void SetUp() override {
        BbmFixture::SetUp();
        const Geometry g = Tiny();
        host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, g.imgBlocks);
        s = Make<BBMgr_Skip>(g);
        s->Initialize();
    }
    void TearDown() override {
        if (s != nullptr) s->DeleteObj();
        BbmFixture::TearDown();
    }
    void Report(std::vector<std::pair<uint16_t, uint32_t>> r) {
        s->NewDevicesNotify();
        for (auto [m, b] : r) s->ReportBadBlock(m, b);
    }
    BBMgr_Skip* s = nullptr;
};

using Bytes = std::vector<uint8_t>;

TEST_F(BBMServices, SwapEndianTable) {
    struct Case {
        const char* name;
        Bytes in;
        uint32_t len;
        uint8_t width;
        bool inPlace;
        Bytes out;
        const char* error;
    };
    const Case cases[] = {
        {"Width8Copy", {1, 2, 3}, 3, 8, false, {1, 2, 3}, nullptr},
        {"Width8InPlace", {1, 2, 3}, 3, 8, true, {1, 2, 3}, nullptr},
        {"Width16", {1, 2, 3, 4}, 4, 16, false, {2, 1, 4, 3}, nullptr},
        {"Width16InPlace", {1, 2, 3, 4}, 4, 16, true, {2, 1, 4, 3}, nullptr},
        {"Width32", {1, 2, 3, 4, 5, 6, 7, 8}, 8, 32, true, {4, 3, 2, 1, 8, 7, 6, 5}, nullptr},
        {"Width0IsDevice16", {1, 2}, 2, 0, false, {2, 1}, nullptr},
        {"Width16Odd", {1, 2, 3}, 3, 16, false, {}, "wrong parameters A\n"},
        {"Width32Len6", {1, 2, 3, 4, 5, 6}, 6, 32, false, {}, "wrong parameters A\n"},
        {"Width24", {1, 2, 3}, 3, 24, false, {}, "wrong parameters 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes src = c.in;
        Bytes dst(c.in.size(), 0xEE);
        auto e = Catch([&] { s->BBMgr_SwapEndian(src.data(), c.len, c.inPlace ? nullptr : dst.data(), c.width); });
        if (c.error != nullptr) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, c.error);
        } else {
            EXPECT_EQ(e.code, 0u);
            EXPECT_EQ(c.inPlace ? src : dst, c.out);
        }
    }
    auto e = Catch([&] { s->BBMgr_SwapEndian(nullptr, 4, nullptr, 16); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "wrong parameters 1\n");
}

TEST_F(BBMServices, SwapEndianLengthZeroIsOnePage) {
    Bytes page(s->m_page_sz_bytes + 2);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
    s->BBMgr_SwapEndian(page.data(), 0, nullptr, 16);
    for (size_t i = 0; i < s->m_page_sz_bytes; ++i) EXPECT_EQ(page[i], static_cast<uint8_t>(i ^ 1)) << i;
    EXPECT_EQ(page[s->m_page_sz_bytes], static_cast<uint8_t>(s->m_page_sz_bytes));  // untouched
}

TEST_F(BBMServices, FlexmemcpyTable) {
    struct Case {
        const char* name;
        Bytes src;
        uint32_t words;
        uint8_t width;
        Bytes out;
    };
    const Case cases[] = {
        {"Width8KeepsSecondByte", {0x00, 0xA1, 0x00, 0xB2, 0x00, 0xC3}, 3, 8, {0xA1, 0xB2, 0xC3}},
        {"Width8IgnoresFirstByte", {0x55, 0xA1, 0x66, 0xB2}, 2, 8, {0xA1, 0xB2}},
        {"Width16Copies", {1, 2, 3, 4}, 2, 16, {1, 2, 3, 4}},
        {"Width0IsDevice16", {1, 2, 3, 4}, 2, 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes src = c.src;
        Bytes dst(c.out.size(), 0xEE);
        s->BBTable_Flexmemcpy(dst.data(), src.data(), c.words, c.width);
        EXPECT_EQ(dst, c.out);
    }
    Bytes src(2 * s->m_page_sz_words, 0x11), dst(2 * s->m_page_sz_words + 1, 0xEE);
    s->BBTable_Flexmemcpy(dst.data(), src.data(), 0, 16);  // 0 words: one page of words
    EXPECT_EQ(dst[2 * s->m_page_sz_words - 1], 0x11);
    EXPECT_EQ(dst[2 * s->m_page_sz_words], 0xEE);
    auto e = Catch([&] { s->BBTable_Flexmemcpy(dst.data(), src.data(), 1, 32); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "BBTable_Flexmemcpy Error\n");
}

TEST_F(BBMServices, MgrLogMsgTable) {
    // 17 numbers " 1000," make 102 characters.
    std::string numbers;
    for (int i = 0; i < 17; ++i) numbers += " " + std::to_string(1000 + i) + ",";
    const std::string eighty6 = std::string(81, 'a') + ",bcde";  // 86, comma at 81
    struct Case {
        const char* name;
        std::string text;
        int maxLen;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"Short", "abc,def", 100, {"abc,def"}},
        {"Exactly85", std::string(85, 'x'), 200, {std::string(85, 'x')}},
        {"EightySixCutsAtComma", eighty6, 200, {std::string(81, 'a') + ",", "bcde"}},
        {"NumbersNextLineStartsWithBlank", numbers, 200,
         {numbers.substr(0, 84), numbers.substr(84)}},
        {"BoundByMaxLen", numbers, 10, {numbers.substr(0, 10)}},
        {"NoCommaHardCut", std::string(100, 'z'), 200, {std::string(85, 'z'), std::string(15, 'z')}},
        {"Empty", "", 10, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t at = host.EventLog().size();
        s->MgrLogMsg(c.text.c_str(), c.maxLen);
        EXPECT_EQ(Log(at), c.lines);
    }
}

TEST_F(BBMServices, UserDataSizeCheckTable) {
    struct Case {
        const char* name;
        const char* item;  // null: absent
        uint32_t maxBytes, devArea, areaStart, areaEnd, imgStart, imgEnd;
        const char* text;  // null: passes
    };
    const Case cases[] = {
        {"ExactlyMax", "1000", 1000, 0, 0, 0, 0, 0, nullptr},
        {"OneOver", "1001", 1000, 0, 0, 0, 0, 0,
         "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)"},
        {"Absent", nullptr, 0, 0, 0, 0, 0, 0, nullptr},
        {"WholeDevice", "5000", 9999, 4000, 0, 100, 0, 50,
         "Whole user data image size exceeds whole maximum available size on the devic (5000 bytes provided, 4000 bytes max)"},
        {"DieImage", "10", 9999, 4000, 100, 200, 0, 150,
         "User data image size for the Die exceeds maximum available size on the Die (150 bytes provided, 100 bytes max)"},
        {"DieArea", "10", 50, 4000, 100, 200, 100, 150,
         "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme (100 bytes provided, 50 bytes max)"},
        {"DieFits", "10", 100, 4000, 100, 200, 100, 150, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.item != nullptr)
            host.SetStringItem(18, c.item);
        else
            host.RemoveStringItem(18);
        s->m_dev_area_size = c.devArea;
        s->m_die_area_start = c.areaStart;
        s->m_die_area_end = c.areaEnd;
        s->m_die_image_start = c.imgStart;
        s->m_die_image_end = c.imgEnd;
        auto e = Catch([&] { s->UserDataSizeCheck(c.maxBytes); });
        if (c.text == nullptr) {
            EXPECT_EQ(e.code, 0u) << e.text;
        } else {
            EXPECT_EQ(e.code, 41u);
            EXPECT_EQ(e.text, c.text);
        }
    }
}

TEST_F(BBMServices, GetBadBlockTableAndSocketNumbers) {
    Report({{0x2, 3}, {0x2, 9}, {0x1, 4}});
    BadBlockMgr::ulong* t = nullptr;
    EXPECT_EQ(s->GetBadBlockTable(1, &t), 2u);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 3u);
    EXPECT_EQ(t[1], 9u);
    EXPECT_EQ(t[2], 0u);
    EXPECT_EQ(s->GetBadBlockTable(0, &t), 1u);
    EXPECT_EQ(t[0], 4u);
    EXPECT_EQ(t[1], 0u);  // cleared
    auto e = Catch([&] { s->GetBadBlockTable(4, &t); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "assert failed: nDUT < MAX_SOCKET_NUM");
    e = Catch([&] { s->GetBadBlockTable(0, nullptr); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "assert failed: pBBTable != NULL");
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(BadBlockMgr::SocketNumChange(i + 1), 4 - i);
}

TEST_F(BBMServices, SFValueGetPrivate) {
    host.SetNumber("Present", 42);
    BadBlockMgr::ulong v = 0;
    s->SFValueGetPrivate("Present", &v, 77, "BBMgr_Test");
    EXPECT_EQ(v, 42u);
    auto e = Catch([&] { s->SFValueGetPrivate("Absent one", &v, 77, "BBMgr_Test"); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Missing parameter: Absent one");
    EXPECT_EQ(e.line, 77u);
    EXPECT_EQ(e.file, "BBMgr_Test");
}

// Window of blocks [first, first + count) of a 40-block image of 4 pages.
TEST_F(BBMServices, PageDataGetBoundaryTable) {
    const uint32_t pb = s->m_page_sz_bytes;
    struct Case {
        const char* name;
        uint32_t first, count;
        uint32_t blk, page;
        int cutWindowEnd;  // bytes taken off the window's end
        bool ok;
    };
    const Case cases[] = {
        {"FirstPageOfWindow", 8, 2, 8, 0, 0, true},
        {"LastPageOfWindow", 8, 2, 9, 3, 0, true},
        {"PageEqualsPagesPerBlock", 8, 2, 8, 4, 0, false},
        {"BeforeWindow", 8, 2, 7, 3, 0, false},
        {"AfterWindow", 8, 2, 10, 0, 0, false},
        {"StraddlesWindowEnd", 8, 2, 9, 3, 1, false},
        {"LastPageOfImage", 32, 4, 35, 3, 0, true},  // NumBlocksProgGet = min(40, 64 - 8) = 40
        {"BeyondImage", 36, 4, 40, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePageInfo info = host.MakeWindow(c.first, c.count);
        info.end_data_p -= c.cutWindowEnd;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        BadBlockMgr::uchar* ptrs[4] = {};
        auto e = Catch([&] { s->PageDataGet(c.blk, c.page, mode, ptrs, info); });
        if (c.ok) {
            EXPECT_EQ(e.code, 0u);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
            const uint8_t* want = info.beg_data_p + ((c.blk - c.first) * 4 + c.page) * pb;
            for (auto* p : ptrs) EXPECT_EQ(p, want);
            BadBlockMgr::uchar* rp = nullptr;
            s->PageDataGetRead(c.blk, c.page, rp, info);
            EXPECT_EQ(rp, want);
        } else {
            EXPECT_EQ(e.code, 40u);
            EXPECT_FALSE(e.hasText);
        }
        info.end_data_p += c.cutWindowEnd;
        host.ReleaseWindow(info);
    }
}

// The k-th good block at or after areaStart (k = logBlk - areaStart), or
// logBlk below areaStart.
uint32_t Oracle(const std::set<uint32_t>& bad, uint32_t logBlk, uint32_t areaStart) {
    if (logBlk < areaStart) return logBlk;
    uint32_t k = logBlk - areaStart;
    for (uint32_t b = areaStart;; ++b) {
        if (bad.count(b) != 0) continue;
        if (k-- == 0) return b;
    }
}

TEST_F(BBMServices, SkipTranslationMatchesOracleOverRandomBadSets) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 60; ++round) {
        std::set<uint32_t> bad[4];
        s->NewDevicesNotify();
        std::vector<uint8_t> table(64, 0);
        for (int d = 0; d < 4; ++d) {
            const int n = static_cast<int>(rng() % 9);  // at most the maximum 8
            while (static_cast<int>(bad[d].size()) < n) bad[d].insert(rng() % 64);
            for (uint32_t b : bad[d]) table[b] |= static_cast<uint8_t>(1u << d);
        }
        for (uint32_t b = 0; b < 64; ++b)
            if (table[b] != 0) s->ReportBadBlock(table[b], b);
        const uint32_t areaStart = rng() % 2 == 0 ? 0 : rng() % 20;
        for (uint32_t logBlk = 0; logBlk < 56; ++logBlk) {
            bool fits = true;
            for (int d = 0; d < 4; ++d) fits = fits && Oracle(bad[d], logBlk, areaStart) < 64;
            if (!fits) continue;
            BadBlockMgr::ulong a[4], b[4];
            s->BlockNumTranslate_Skip(logBlk, a, areaStart);
            s->BlockNumTranslate(logBlk, b, areaStart);
            for (int d = 0; d < 4; ++d) {
                EXPECT_EQ(a[d], Oracle(bad[d], logBlk, areaStart)) << "round " << round << " blk " << logBlk;
                EXPECT_EQ(b[d], a[d]);
            }
            if (areaStart == 0) {
                BadBlockMgr::ulong c[4];
                s->BlockNumTranslate(logBlk, c);
                for (int d = 0; d < 4; ++d) EXPECT_EQ(c[d], a[d]);
            }
        }
    }
}

TEST_F(BBMServices, SkipTranslationEdgeCases) {
    Report({{0x2, 3}, {0x2, 4}});
    BadBlockMgr::ulong p[4];
    s->BlockNumTranslate_Skip(3, p, 0);
    EXPECT_EQ(p[1], 5u);
    EXPECT_EQ(p[0], 3u);
    s->BlockNumTranslate_Skip(2, p, 0);
    for (auto v : p) EXPECT_EQ(v, 2u);
    Report({{0xF, 5}});
    s->BlockNumTranslate_Skip(5, p, 10);  // below the area: itself, bad or not
    for (auto v : p) EXPECT_EQ(v, 5u);
}

TEST_F(BBMServices, SkipPastDeviceActiveOnlyVersusAllSockets) {
    host.SetPopulatedDutMask(0x7);  // DUT 3 inactive
    Report({{0x8, 60}, {0x8, 61}});
    BadBlockMgr::ulong p[4];
    // Slot 24: the inactive socket runs past the device silently.
    auto e = Catch([&] { s->BlockNumTranslate_Skip(63, p, 0); });
    EXPECT_EQ(e.code, 0u);
    EXPECT_EQ(p[3], 65u);
    // The added slot checks every socket.
    e = Catch([&] { s->BlockNumTranslate(63, p, 0); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_FALSE(e.hasText);
    Report({{0x1, 60}, {0x1, 61}});
    e = Catch([&] { s->BlockNumTranslate_Skip(63, p, 0); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_FALSE(e.hasText);
}

}  // namespace
