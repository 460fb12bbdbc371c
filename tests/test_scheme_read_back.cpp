// The read-back scheme (0x8C "BBM_ReadBack") through the scheme rig: which
// device blocks a read takes, where they land in a fresh image, which
// pages it leaves alone, its settings' fallbacks, its descriptor and its
// event-log texts.
//
// A decoder of the read checks every image block i below the read count:
// filled from device block i + from (with move) or i, page by page, when i
// lies in the range and no socket lists that device block as bad (unless
// bad blocks are read); untouched otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_ReadBack.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;

using Blocks = std::set<uint32_t>;

constexpr uint32_t kId = 0x8C;

// This build's pages, 64 blocks of 4 pages, an image of 128 blocks; and
// the large 8-bit pages the same way.
Geometry Small16() {
    Geometry g = rig::BuildGeometry();
    g.devBlocks = 64;
    g.imgBlocks = 128;
    g.pagesPerBlk = 4;
    g.blkBadMax = 8;
    return g;
}
Geometry Small8() {
    Geometry g = rig::Large8(128, 64, 4);
    g.blkBadMax = 8;
    return g;
}

std::vector<uint8_t> DevicePage(const Geometry& g, uint32_t b, uint32_t p) {
    std::vector<uint8_t> v(g.PageBytes());
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(b * 9 + p * 5 + i);
    hw::store_be32(v.data(), 0xD0000000u | (b * g.pagesPerBlk + p));
    return v;
}

struct Settings {
    int readBad = -1, move = -1, from = -1, total = -1, style = -1, location = -1;
};
void Apply(sim::SimHost& h, const Settings& s) {
    auto set = [&](const char* name, int v) {
        if (v >= 0) h.SetNumber(name, static_cast<uint32_t>(v));
    };
    set("BBM RB: Read Bad Blocks", s.readBad);
    set("BBM RB: Move Read Blocks", s.move);
    set("BBM RB: Read Chip Blocks From", s.from);
    set("BBM RB: Total Read Blocks", s.total);
    set("BBM RB: BB Mark Style", s.style);
    set("BBM RB: BB Mark Location", s.location);
}

struct ReadCase {
    const char* name;
    Settings s;
    std::array<Blocks, 4> bad;
    // Expected.
    bool move;
    uint32_t from, total, readCount;
};

class ReadBack : public BbmFixture {
protected:
    // Runs a read of DUT0's device into a fresh image and checks it block by block.
    void RunRead(const Geometry& g, const ReadCase& c) {
        SCOPED_TRACE(std::string(c.name) + (g.width == 16 ? " 16-bit" : " 8-bit"));
        SchemeRig r(host, g);
        Apply(host, c.s);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        for (uint32_t b = 0; b < g.devBlocks; ++b)
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) r.PlantPage(0, b, p, DevicePage(g, b, p));
        r.Init(kId);
        auto* s = static_cast<BBMgr_ReadBack*>(r.Scheme());
        EXPECT_EQ(s->MoveReadBlocks(), c.move);
        EXPECT_EQ(s->From(), c.from);
        EXPECT_EQ(s->Total(), c.total);
        EXPECT_EQ(s->NumBlocksReadGet(), c.readCount);
        EXPECT_EQ(s->NumBlocksProgGet(), c.readCount);
        r.PowerUp();
        EXPECT_TRUE(host.FailReports().empty()) << "no socket fails for its bad blocks";
        r.Read();
        const bool readBad = c.s.readBad > 0;
        Blocks anyBad;
        for (const Blocks& b : c.bad) anyBad.insert(b.begin(), b.end());
        for (uint32_t i = 0; i < g.imgBlocks; ++i) {
            const uint32_t dev = c.move ? i + c.from : i;
            const bool inRange = i < c.readCount && (c.move ? i < c.total : i >= c.from && i < c.from + c.total);
            const bool read = inRange && (readBad || anyBad.count(dev) == 0);
            for (uint32_t p = 0; p < g.pagesPerBlk; ++p) {
                const uint32_t idx = i * g.pagesPerBlk + p;
                ASSERT_EQ(r.ReadImage().HasPage(idx), read) << "image block " << i << " page " << p;
                if (!read) continue;
                const std::vector<uint8_t> want = DevicePage(g, dev, p);
                ASSERT_EQ(r.ReadImage().Page(idx), want) << "image block " << i << " from device block " << dev;
            }
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
    }
};

// The Part's cases and the bad-block tests on the device block read.
TEST_F(ReadBack, ReadsTheChosenBlocksIntoAFreshImage) {
    const std::array<Blocks, 4> bad = {{{3}, {}, {12, 40}, {20}}};
    const ReadCase cases[] = {
        // Defaults: the device's blocks in place, bad ones left out.
        {"Defaults", {}, bad, false, 0, 64, 64},
        {"ReadBadBlocks", {1, -1, -1, -1}, bad, false, 0, 64, 64},
        // Move from 10, 5 blocks: device 10..14 into image 0..4. Device
        // block 12 is bad (left out); image block 3's own number is bad on
        // DUT0, its device block 13 good (read).
        {"MoveFrom10Total5", {-1, 1, 10, 5}, bad, true, 10, 5, 5},
        {"MoveFrom10ReadBad", {1, 1, 10, 5}, bad, true, 10, 5, 5},
        // Move without a count: the rest of the device from `from`.
        {"MoveFrom10NoTotal", {-1, 1, 10, -1}, bad, true, 10, 54, 54},
        {"MoveTotalBeyondDevice", {-1, 1, 10, 60}, bad, true, 10, 54, 54},
        // From equal to the device's blocks, with move: back to 0.
        {"MoveFromDeviceSize", {-1, 1, 64, 8}, bad, true, 0, 8, 8},
        // Without move: from 10 and no count keeps the count; from 10 with 20.
        {"InPlaceFrom10", {-1, 0, 10, -1}, bad, false, 10, 64, 64},
        {"InPlaceFrom10Total20", {-1, 0, 10, 20}, bad, false, 10, 20, 64},
        {"InPlaceTotalTooLarge", {-1, 0, 10, 60}, bad, false, 10, 54, 64},
        {"InPlaceFromBeyond", {-1, 0, 64, -1}, bad, false, 0, 64, 64},
    };
    for (const Geometry& g : {Small16(), Small8()}) {
        for (const ReadCase& c : cases) {
            SetUp();
            RunRead(g, c);
            TearDown();
        }
    }
}

// Programming and verifying through the scheme: one pointer for all
// sockets, a page left out on every socket when any lists its block.
TEST_F(ReadBack, PageDataGetSharesOnePointer) {
    const Geometry g = Small16();
    SchemeRig r(host, g);
    Apply(host, {-1, 1, 10, 5});
    r.SetBadBlocks(2, {12});
    r.Init(kId);
    r.PowerUp();
    ImagePageInfo info = host.MakeWindow(0, 4);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    BadBlockMgr::uchar* ptrs[4] = {};
    r.Scheme()->PageDataGet(1, 2, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(ptrs[s], info.beg_data_p + (1 * 4 + 2) * g.PageBytes());
    r.Scheme()->PageDataGet(2, 0, mode, ptrs, info);  // device block 12, bad on DUT2
    for (int s = 0; s < 4; ++s) EXPECT_EQ(ptrs[s], nullptr);
    BadBlockMgr::ulong phys[4];
    r.Scheme()->BlockNumTranslate(2, phys);
    EXPECT_EQ(phys[0], 12u);
    EXPECT_EQ(phys[2], 0u);
    EXPECT_NE(Console().find("BlockNumTranslate Bad block at dut #2, block #2\n"), std::string::npos);
    EXPECT_NE(Console().find("PageDataGetRead Bad block at dut #2, block #2\n"), std::string::npos);
    // A page before the window, or past it, is refused.
    host.ReleaseWindow(info);
    info = host.MakeWindow(2, 2);
    BadBlockMgr::uchar* p = nullptr;
    EXPECT_EQ(Catch([&] { r.Scheme()->PageDataGetRead(1, 0, p, info); }).code, 40u);
    EXPECT_EQ(Catch([&] { r.Scheme()->PageDataGetRead(4, 0, p, info); }).code, 40u);
    EXPECT_EQ(Catch([&] { r.Scheme()->PageDataGetRead(3, 3, p, info); }).code, 0u);
    host.ReleaseWindow(info);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

TEST_F(ReadBack, MarkDescriptorFromTheSettings) {
    struct C {
        const char* name;
        Geometry g;
        int style, location;
        uint32_t error;
        const char* text;
    };
    const C cases[] = {
        {"Style3At5", Small16(), 3, 5, 0, ""},
        {"Style1At0Small8", Small8(), 1, 0, 0, ""},
        {"Style5At63", Small16(), 5, 63, 0, ""},
        {"NoStyle", Small16(), 0, -1, 0, ""},
        {"LocationMissing", Small16(), 3, -1, 553, "'BBM RB: BB Mark Location' missed"},
        {"LocationAtSpareWords", Small16(), 3, 64, 553, "'BBM RB: BB Mark Location' has bad value"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SchemeRig r(host, c.g);
        Apply(host, {-1, -1, -1, -1, c.style, c.location});
        const sim::HostError e = Catch([&] { r.Init(kId); });
        EXPECT_EQ(e.code, c.error);
        if (c.error != 0) {
            EXPECT_EQ(e.text, c.text);
        } else if (c.style == 0) {
            EXPECT_FALSE(r.Scheme()->HasSpecialBBmark());
        } else {
            EXPECT_TRUE(r.Scheme()->HasSpecialBBmark());
            const BadBlockMgr::ushort* d = r.Scheme()->GetSpecialBBmark();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(host.BufferSize(d), 2 * c.g.spareWords + 20);
            for (uint32_t i = 0; i <= c.g.spareWords; ++i) {
                const uint32_t loc = static_cast<uint32_t>(c.location);
                const uint16_t want = i < loc ? 0 : i == loc ? static_cast<uint16_t>(c.style) : 15;
                EXPECT_EQ(d[i], want) << "entry " << i;
            }
            const std::string line = "BB mark located at #" + std::to_string(c.location) +
                                     "th of spare area, style is 0x" + std::to_string(c.style);
            const auto log = Log();
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
            // The rig's power-up reads the descriptor up to its end.
            r.PowerUp();
            EXPECT_EQ(r.SpecialMark().size(), std::min<size_t>(static_cast<size_t>(c.location) + 2, c.g.spareWords));
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
    // No host buffer for the descriptor: 553.
    SetUp();
    SchemeRig r(host, Small16());
    Apply(host, {-1, -1, -1, -1, 3, 5});
    host.FailNthAlloc(1);
    const sim::HostError e = Catch([&] { r.Init(kId); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "No enough memory allocated\n");
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
    TearDown();
}

// Every line is at most 85 characters (the host records a longer one as a
// violation, which fails the test); the lines joined are the texts.
TEST_F(ReadBack, InitializeTextsInEventLogLines) {
    const std::string bang(58, '!');
    struct C {
        const char* name;
        Settings s;
        std::vector<std::string> summary;
    };
    const C cases[] = {
        {"Defaults", {}, {"Only blocks #0th ~ #63th of the chip will be read and other location of the image file is meaningless\n",
                          "#0th ~ #63th blocks of the chip will located at the same location of the image file.\n"}},
        {"MoveReadBad", {1, 1, 10, 5},
         {"As enabled to read the bad block, Please pay attention to the below settings:\n",
          "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n",
          "___2nd, Verify may have errors because of the error-bits;\n\n",
          "Only blocks #10th ~ #14th of the chip will be read and other location of the image file is meaningless\n",
          "#10th ~ #14th blocks of the chip will located from 0th ~ #4th blocks of the image file.\n"}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SchemeRig r(host, Small16());
        Apply(host, c.s);
        const size_t at = host.EventLog().size();
        r.Init(kId);
        std::vector<std::string> texts = {
            "BBMgr_ReadBack::Initialize()\n",
            "\n" + bang + "\n",
            "This BBM can only be used for 'Load Master' or 'Read Job'\n",
            "If you machine get dead while read or verify, Please ask Keltrane Algo Engineer\n",
            "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
            "\nAnd, it's prefered to close the 'partial download' feature\n",
            bang + "\n\n",
            "\nAccording the default settings and/or the special feature settings, \n",
            "This BBM will work as below information: \n",
        };
        texts.insert(texts.end(), c.summary.begin(), c.summary.end());
        texts.push_back(
            "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
        std::string want;
        for (const std::string& t : texts)
            for (char ch : t)
                if (ch != '\n') want += ch;
        std::string got;
        for (const std::string& l : Log(at)) {
            if (l.rfind("Bad blocking scheme = ", 0) == 0) continue;  // the registry's line at construction
            EXPECT_LE(l.size(), 85u) << l;
            EXPECT_EQ(l.find('\n'), std::string::npos) << l;
            got += l;
        }
        EXPECT_EQ(got, want);
        r.Teardown();
        TearDown();
    }
}

}  // namespace
