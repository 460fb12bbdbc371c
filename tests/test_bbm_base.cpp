// The scheme base: construction, pool allocation, the per-socket lists and
// their checks, the logged list lines and Initialize.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BBMgr_None.h"
#include "BBMgr_Skip.h"
#include "LM_Phapi.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;

Geometry Small(uint32_t max) {
    Geometry g;
    g.devBlocks = 1024;
    g.imgBlocks = 1000;
    g.pagesPerBlk = 4;
    g.blkBadMax = max;
    g.mainWords = 256;
    g.spareWords = 8;
    g.width = 16;
    return g;
}

uint8_t* PoolMark() {
    void* p = LM_Phapi::AlignedBufGet(1);
    LM_Phapi::AlignedBufFree(p);
    return static_cast<uint8_t*>(p);
}

class BBMBase : public BbmFixture {};

struct ListCase {
    const char* name;
    uint32_t max;
    std::vector<std::pair<uint16_t, uint32_t>> reports;  // (mask, block)
    uint32_t areaStart, areaSize;
    bool haveArea;
    uint8_t populated;   // active DUTs
    int hostAnswer;      // SocketFailStatusSet's answer
    std::vector<uint32_t> listed[4];
    uint32_t found[4];
    bool result;
    std::vector<std::string> lines;  // event log after the reports: list lines, then check lines
    std::vector<uint8_t> failMasks;
};

const std::vector<ListCase>& ListCases() {
    static const std::vector<ListCase> cases = {
        {"MaxZeroOneBad", 0, {{0x1, 5}}, 0, 0, false, 0xF, 1,
         {{}, {}, {}, {}}, {1, 0, 0, 0}, false,
         {"Skt4 bad blocks= < 1> 5,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
          "Skt1 bad blocks= < 0>", "To many bad blocks on Skt4, need:2 blocks"},
         {0x1}},
        {"ExactlyMax", 2, {{0x2, 5}, {0x2, 9}}, 0, 0, false, 0xF, 1,
         {{}, {5, 9}, {}, {}}, {0, 2, 0, 0}, false,
         {"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 2> 5, 9,", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"},
         {}},
        {"Block0", 5, {{0x4, 0}, {0x4, 3}}, 0, 0, false, 0xF, 1,
         {{}, {}, {0, 3}, {}}, {0, 0, 2, 0}, false,
         {"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 2> 0, 3,", "Skt1 bad blocks= < 0>",
          "Block 0 is bad on Skt2"},
         {0x4}},
        {"AreaSizeZero", 5, {{0x8, 10}}, 10, 0, true, 0xF, 1,
         {{}, {}, {}, {10}}, {0, 0, 0, 1}, false,
         {"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 1> 10,"},
         {}},
        {"InRequiredArea", 5, {{0x8, 12}}, 10, 5, true, 0xF, 1,
         {{}, {}, {}, {12}}, {0, 0, 0, 1}, false,
         {"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 1> 12,",
          "Bad block in Required good block area on Skt1"},
         {0x8}},
        {"AreaEndExclusive", 5, {{0x8, 15}}, 10, 5, true, 0xF, 1,
         {{}, {}, {}, {15}}, {0, 0, 0, 1}, false,
         {"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 1> 15,"},
         {}},
        {"MaskTwoSockets", 5, {{0x5, 7}}, 0, 0, false, 0xF, 1,
         {{7}, {}, {7}, {}}, {1, 0, 1, 0}, false,
         {"Skt4 bad blocks= < 1> 7,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 1> 7,", "Skt1 bad blocks= < 0>"},
         {}},
        {"InactiveSocket", 5, {{0x1, 0}}, 0, 0, false, 0xE, 1,
         {{0}, {}, {}, {}}, {1, 0, 0, 0}, false,
         {"Skt4 bad blocks= <disabled>  0,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
          "Skt1 bad blocks= < 0>", "Block 0 is bad on Skt4"},
         {0x1}},
        {"HostStops", 1, {{0x3, 0}, {0x3, 4}, {0x3, 6}}, 0, 0, false, 0xF, 0,
         {{0}, {0}, {}, {}}, {3, 3, 0, 0}, true,
         {"Skt4 bad blocks= < 3> found(only  2 listed) 0, 4,", "Skt3 bad blocks= < 3> found(only  2 listed) 0, 4,",
          "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>", "To many bad blocks on Skt4, need:3 blocks",
          "To many bad blocks on Skt3, need:3 blocks"},
         {0x1, 0x2}},
    };
    return cases;
}

TEST_F(BBMBase, ListChecksTable) {
    for (const ListCase& c : ListCases()) {
        SCOPED_TRACE(c.name);
        SetUp();  // a fresh platform per case
        host.SetPopulatedDutMask(c.populated);
        host.SetFailAnswer(c.hostAnswer);
        if (c.haveArea) {
            host.SetNumber("Required good block area: Start block", c.areaStart);
            host.SetNumber("Required good block area: Number of blocks", c.areaSize);
        }
        auto* s = Make<BBMgr_Skip>(Small(c.max));
        s->Initialize();
        s->NewDevicesNotify();
        for (auto [mask, blk] : c.reports) EXPECT_EQ(s->ReportBadBlock(mask, blk), 0);
        const size_t logStart = host.EventLog().size();
        s->PostBadBlockInfo();
        EXPECT_EQ(s->BadBlocksReadNotify(), c.result);
        EXPECT_EQ(Log(logStart), c.lines);
        for (int k = 0; k < 4; ++k) {
            std::vector<uint32_t> got;
            for (uint32_t i = 0; i < s->m_bb_listed[k]; ++i) got.push_back(s->m_bb_list_p[k][i].blk_num);
            EXPECT_EQ(got, c.listed[k]) << "socket index " << k;
            EXPECT_EQ(s->m_bb_found[k], c.found[k]) << "socket index " << k;
            EXPECT_LE(s->m_bb_listed[k], c.max);
        }
        std::vector<uint8_t> masks;
        for (const auto& r : host.FailReports()) {
            EXPECT_EQ(r.op, AlgorithmTypes::DEV_OP_READ);
            masks.push_back(r.dutMask);
        }
        EXPECT_EQ(masks, c.failMasks);
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(BBMBase, PostLineExampleAndLongListSplitsAtCommas) {
    auto* s = Make<BBMgr_Skip>(Small(40));
    s->Initialize();
    s->NewDevicesNotify();
    for (uint32_t b : {5u, 700u, 1023u}) s->ReportBadBlock(0x1, b);
    for (uint32_t b = 100; b < 130; ++b) s->ReportBadBlock(0x2, b);
    const size_t at = host.EventLog().size();
    s->PostBadBlockInfo();
    const auto log = Log(at);
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "Skt4 bad blocks= < 3> 5, 700, 1023,");
    // Socket index 1: 30 blocks, cut after the last comma within 85 characters.
    std::string joined;
    size_t i = 1;
    for (; i < log.size() && log[i].rfind("Skt2", 0) != 0; ++i) {
        EXPECT_LE(log[i].size(), 85u);
        if (i + 1 < log.size() && log[i + 1].rfind("Skt2", 0) != 0) {
            EXPECT_EQ(log[i].back(), ',');
        }
        joined += log[i];
    }
    std::string want = "Skt3 bad blocks= <30>";
    for (uint32_t b = 100; b < 130; ++b) want += " " + std::to_string(b) + ",";
    EXPECT_EQ(joined, want);
    EXPECT_GT(i, 2u);
    EXPECT_EQ(s->m_post_count, 1u);
    s->DeleteObj();
}

TEST_F(BBMBase, NotInitializedErrors) {
    auto* s = Make<BBMgr_Skip>(Small(5));
    auto e = Catch([&] { s->ReportBadBlock(1, 3); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "not intialized");
    e = Catch([&] { s->NewDevicesNotify(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "not intialized");
    s->DeleteObj();
}

TEST_F(BBMBase, NumWordsBeforeAndAfterInitialize) {
    auto* s = Make<BBMgr_Skip>(Small(5));
    EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 256u);
    EXPECT_EQ(s->NumWordsReadPerPageGet(3, 1), 256u);
    s->Initialize();
    EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 264u);
    EXPECT_EQ(s->NumWordsReadPerPageGet(999, 3), 264u);
    EXPECT_EQ(s->m_prog_spare, 1u);
    s->DeleteObj();
}

TEST_F(BBMBase, ConstructorDerivesSizesAndAliasesShareStorage) {
    Geometry g = Small(5);
    auto* s = Make<BBMgr_Skip>(g);
    EXPECT_EQ(s->m_page_sz_words, 264u);
    EXPECT_EQ(s->m_mainarea_sz_bytes, 512u);
    EXPECT_EQ(s->m_spare_sz_bytes, 16u);
    EXPECT_EQ(s->m_page_bytes, 528u);
    EXPECT_EQ(s->m_page_sz_bytes, 528u);
    EXPECT_EQ(s->m_dev_word_size, 2u);
    EXPECT_EQ(s->m_mainarea_sz_words2, 256u);
    EXPECT_EQ(s->m_bb_initialized, false);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    s->m_program_spare = 7;
    EXPECT_EQ(s->m_prog_spare, 7u);
    EXPECT_EQ(s->m_mainarea_words, s->m_mainarea_sz_words);
    EXPECT_EQ(s->m_flashapi_p, &host);
    s->DeleteObj();
}

TEST_F(BBMBase, RepeatedInitializeKeepsListsAndRezeroes) {
    auto* s = Make<BBMgr_Skip>(Small(5));
    s->Initialize();
    auto* list0 = s->m_bb_list_p[0];
    s->NewDevicesNotify();
    s->ReportBadBlock(0xF, 9);
    s->Initialize();
    EXPECT_EQ(s->m_bb_list_p[0], list0);
    EXPECT_EQ(s->m_bb_listed[0], 0u);
    EXPECT_EQ(s->m_bb_list_p[0][0].blk_num, 0u);
    EXPECT_EQ(s->ListCapacity(), 6u);
    s->m_blk_bad_max = 9;  // a scheme that changes the maximum before its base Initialize
    s->Initialize();
    EXPECT_EQ(s->ListCapacity(), 10u);
    EXPECT_EQ(LM_Phapi::m_BBMgr_p, s);
    s->DeleteObj();
    EXPECT_EQ(LM_Phapi::m_BBMgr_p, nullptr);
}

TEST_F(BBMBase, InitializeErrors) {
    struct Case {
        const char* name;
        uint32_t max, start, size;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"AreaBeyondDevice", 5, 1000, 25, 553, "NeededGoodBlock area exceeds device size."},
        {"AreaWrapsAround", 5, 0xFFFFFFF0u, 0x20, 553, "NeededGoodBlock area exceeds device size."},
        {"AreaToDeviceEnd", 5, 1000, 24, 0, ""},
        {"MaxAtDeviceSize", 1024, 0, 0, 553, "Allowed bad blocks exceed device size."},
        {"MaxAllOnes", 0xFFFFFFFFu, 0, 0, 553, "Allowed bad blocks exceed device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetNumber("Required good block area: Start block", c.start);
        host.SetNumber("Required good block area: Number of blocks", c.size);
        auto* s = Make<BBMgr_Skip>(Small(c.max));
        auto e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, c.text);
        s->DeleteObj();
    }
}

TEST_F(BBMBase, SpareAreaSettingTexts) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "unused"}, {1, "enabled"}, {2, "ecc"}, {3, "ecc linux"},
        {4, "update ecc field"}, {5, "ecc imx31"}, {7, "unkonw option"},
    };
    for (auto [v, name] : cases) {
        host.SetNumber("Spare area", v);
        sim::SimOse::ClearConsole();
        auto* s = Make<BBMgr_Skip>(Small(5));
        const size_t at = host.EventLog().size();
        s->Initialize();
        EXPECT_EQ(Log(at), std::vector<std::string>{std::string("Spare Area settings = ") + name});
        EXPECT_NE(Console().find("Please note spare area will normally programmed even set as DISABLED unless BBM has other handling\n"),
                  std::string::npos);
        s->DeleteObj();
    }
    host.Remove("Spare area");
    sim::SimOse::ClearConsole();
    auto* s = Make<BBMgr_Skip>(Small(5));
    const size_t at = host.EventLog().size();
    s->Initialize();
    EXPECT_TRUE(Log(at).empty());
    EXPECT_EQ(Console().find("Please note"), std::string::npos);
    EXPECT_NE(Console().find("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n"), std::string::npos);
    s->DeleteObj();
}

TEST_F(BBMBase, DeleteObjRestoresPoolMarkAndWritesDtorLines) {
    uint8_t* mark = PoolMark();
    auto* s = Make<BBMgr_Skip>(Small(5));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % alignof(std::max_align_t), 0u);
    s->Initialize();
    sim::SimOse::ClearConsole();
    s->DeleteObj();
    EXPECT_EQ(Console(), "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(PoolMark(), mark);
}

TEST_F(BBMBase, RaisingConstructorGivesItsPoolBlockBack) {
    uint8_t* mark = PoolMark();
    host.SetNumber("Bad Block Marker Offset", 1);
    auto e = Catch([&] { Make<BBMgr_None>(Small(5)); });  // 256-word main area
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Invalid setting for \"BB Marker Offset\"");
    EXPECT_EQ(PoolMark(), mark);
}

TEST_F(BBMBase, DestructorSafeWithoutInitialize) {
    auto* s = Make<BBMgr_None>(Small(5));
    s->DeleteObj();
    SUCCEED();
}

}  // namespace

namespace {

// Failing sockets: one host call per use, with the text logged first.
TEST_F(BBMBase, FailSocketsTable) {
    struct Case {
        const char* name;
        unsigned mask;
        uint32_t flag;
        const char* text;
        AlgorithmTypes::DEV_OP_E op;
        int hostAnswer;
        std::vector<std::string> lines;
        bool stops;
    };
    const std::string longText(100, 'x');
    const Case cases[] = {
        {"OneSocketFlag1", 0x2, 1, "Not enough blocks on SKT 3 \n", AlgorithmTypes::DEV_OP_READ, 1,
         {"Not enough blocks on SKT 3 \n"}, false},
        {"NoTextFlag0", 0x1, 0, nullptr, AlgorithmTypes::DEV_OP_READ, 1, {}, false},
        {"TwoSocketsHostStops", 0x9, 0xFF, nullptr, AlgorithmTypes::DEV_OP_READ, 0, {}, true},
        {"Detect", 0x4, 1, "Dut 2 found bad block at 7", AlgorithmTypes::DEV_OP_BBDETECT, 0,
         {"Dut 2 found bad block at 7"}, true},
        {"LongTextOneLine", 0x8, 1, longText.c_str(), AlgorithmTypes::DEV_OP_READ, 1, {std::string(85, 'x')}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host.SetFailAnswer(c.hostAnswer);
        auto* s = Make<BBMgr_Skip>(Small(4));
        const size_t logStart = host.EventLog().size();
        EXPECT_EQ(s->FailSockets(c.mask, c.flag, c.text, c.op), c.stops);
        EXPECT_EQ(Log(logStart), c.lines);
        ASSERT_EQ(host.FailReports().size(), 1u);
        const auto& r = host.FailReports()[0];
        EXPECT_EQ(r.op, c.op);
        EXPECT_EQ(r.dutMask, c.mask);
        EXPECT_EQ(r.value, 0u);
        EXPECT_EQ(r.flag, c.flag);
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(BBMBase, SocketLabels) {
    const int skt[] = {4, 3, 2, 1};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(BadBlockMgr::SktLabel(s), skt[s]);
        EXPECT_EQ(BadBlockMgr::SktLabel(s), static_cast<int>(BadBlockMgr::SocketNumChange(s + 1)));
        EXPECT_EQ(BadBlockMgr::DutLabel(s), s + 1);
        EXPECT_EQ(BadBlockMgr::IndexLabel(s), s);
    }
}

// The listed-block test and the replacement lookup, with chains that end,
// loop, or run longer than their bound.
TEST_F(BBMBase, ListedBlocksAndReplacements) {
    auto* s = Make<BBMgr_Skip>(Small(8));
    EXPECT_EQ(s->Listed(0), 0u);  // no lists before Initialize
    EXPECT_FALSE(s->IsListed(0, 5));
    EXPECT_EQ(s->Replacement(0, 5), 5u);
    s->Initialize();
    // Socket index 1: 5 -> 900 (good), 7 -> 8 -> 901, 20 -> 21 -> 20 (a loop).
    const std::pair<uint32_t, uint32_t> entries[] = {{5, 900}, {7, 8}, {8, 901}, {20, 21}, {21, 20}};
    for (auto [blk, repl] : entries) {
        s->ReportBadBlock(0x2, blk);
        s->m_bb_list_p[1][s->m_bb_listed[1] - 1].value = repl;
    }
    EXPECT_EQ(s->Listed(1), 5u);
    EXPECT_EQ(s->Listed(0), 0u);
    EXPECT_TRUE(s->IsListed(1, 8));
    EXPECT_FALSE(s->IsListed(0, 8));
    EXPECT_FALSE(s->IsListed(1, 900));
    EXPECT_EQ(s->Replacement(1, 5), 900u);
    EXPECT_EQ(s->Replacement(1, 7), 8u);
    EXPECT_EQ(s->Replacement(1, 6), 6u);
    EXPECT_EQ(s->Replacement(0, 5), 5u);

    struct Chain {
        uint32_t blk, bound;
        bool ends;
        uint32_t reached;
    };
    const Chain chains[] = {
        {6, 0, true, 6}, {5, 1, true, 900}, {7, 1, false, 8}, {7, 2, true, 901},
        {20, 6, false, 20}, {21, 5, false, 20},
    };
    for (const Chain& c : chains) {
        uint32_t out = 0;
        EXPECT_EQ(s->ReplacementChain(1, c.blk, c.bound, &out), c.ends) << c.blk << " bound " << c.bound;
        EXPECT_EQ(out, c.reached) << c.blk << " bound " << c.bound;
    }
    s->DeleteObj();
}

}  // namespace
