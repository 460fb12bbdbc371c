// Partition schemes with layouts from their own settings: the EFS schemes
// (0x9, 0x38, 0x2B), the three partitions with reserves (0x5D), the
// compacted two-partition image (0xCB) and the byte-offset partitions
// (0xD5).
//
// The devices are checked against models of the targets written here from
// the layouts: the good blocks of each area in order, counted from the
// area's start (0xD5: good-block ordinals counted from block 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_OwnLayouts.h"
#include "SchemeList.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Place = std::map<u32, u32>;  // image block -> device block

// Doubles as "no limit" for Area and as the expected translation of an image block that has no
// place on the device.
constexpr u32 kNone = 0xFFFFFFFFu;

// The i-th good block at or after `from` (i counted from 0).
u32 NthGood(const std::set<u32>& bad, u32 from, u32 i) {
    // The test for a bad block comes first, so i falls on good blocks only. From 10 with 11 bad, i
    // = 1 passes 10, skips 11 and returns 12. There is no upper end; Area applies the limit.
    for (u32 d = from;; ++d)
        if (bad.count(d) == 0 && i-- == 0) return d;
}

// Image blocks first .. first + count - 1 on the good blocks from `from`.
void Area(Place& m, const std::set<u32>& bad, u32 first, u32 count, u32 from, u32 limit = kNone) {
    // Reaching the limit drops the rest of the area without an error. With limit 8 and blocks 1 to
    // 5 bad, image blocks 0, 1 and 2 go to 0, 6 and 7, and block 3 is left out of the map.
    for (u32 i = 0; i < count; ++i) {
        const u32 d = NthGood(bad, from, i);
        if (d >= limit) return;
        m[first + i] = d;
    }
}

// Block numbers here go above 255, so two bytes hold the block and a third the page. The page must
// have at least three bytes.
std::vector<uint8_t> PatternPage(const Geometry& g, u32 blk, u32 page) {
    std::vector<uint8_t> v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 7 + page * 13 + i);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

class OwnLayouts : public BbmFixture {
protected:
    void FillImage(const Geometry& g, u32 first, u32 count) {
        for (u32 b = first; b < first + count; ++b)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    }
    // Each socket that did not fail holds every image block of its model at
    // its device block, byte for byte, once, and nothing else.
    void ExpectDevices(const SchemeRig& r, const Geometry& g, const Place want[4], u32 failMask) {
        // A failed socket is passed over entirely, so its model may be incomplete or run past the
        // device without harm to the test.
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            if ((failMask & (1u << d)) != 0) continue;
            std::set<u32> devs;
            for (const auto& [img, dev] : want[d]) {
                // Stops before the map is indexed out of bounds. An ASSERT leaves this function
                // only; RunOnRig carries on with its teardown.
                ASSERT_LT(img, r.BlockMap().size());
                EXPECT_EQ(r.BlockMap()[img][d], dev) << "image block " << img;
                devs.insert(dev);
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                    const uint8_t* got = r.Nand(d).Page(dev, pg);
                    ASSERT_NE(got, nullptr);
                    const auto page = PatternPage(g, img, pg);
                    ASSERT_EQ(std::memcmp(got, page.data(), page.size()), 0) << "image " << img << " page " << pg;
                    EXPECT_EQ(r.Nand(d).Programs(dev, pg), 1u);
                }
            }
            // The loop above proves that each expected block is there; the equal sets prove that
            // no other block was programmed.
            EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), devs);
        }
    }
    u32 FailedMask() const {
        u32 m = 0;
        for (int d = 0; d < 4; ++d) m |= host.DutFailed(d) ? 1u << d : 0u;
        return m;
    }
    std::set<u32> HostRange(int range, u32 blocks) {
        std::set<u32> s;
        for (u32 b = 0; b < blocks; ++b)
            if (host.SocketStateGet(range, b)) s.insert(b);
        return s;
    }
    // Runs the scheme on the rig with these bad blocks and checks the
    // devices against the model; returns the sockets that failed.
    u32 RunOnRig(const Geometry& g, u32 id, const std::set<u32> bad[4], const Place want[4], u32 failMask) {
        // Bad blocks and image are in place before Init, and the rig reads the bad blocks at
        // PowerUp. The settings of the scheme must already be on the host when this is called.
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        FillImage(g, 0, g.imgBlocks);
        r.SetWindowBlocks(3);
        r.Init(id);
        r.PowerUp();
        // Taken before Program, so the mask shows the sockets that failed the layout checks, not
        // ones that failed while being programmed.
        const u32 failed = FailedMask();
        EXPECT_EQ(failed, failMask);
        r.Program();
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        ExpectDevices(r, g, want, failMask);
        r.Teardown();
        // Read after Teardown, so that problems noted during the teardown are reported too.
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        return failed;
    }
    // A scheme built and initialised directly; the host error (code 0: none).
    sim::HostError InitDirect(u32 id, const Geometry& g, BadBlockMgr** out) {
        // No rig is involved on this path, so the device size and the image geometry are given to
        // the host by hand.
        host.SetDeviceBlocks(g.devBlocks);
        host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, g.devBlocks);
        params = g.Params(&host);
        *out = schemes::Build(id, &params);
        // The object is handed out before Initialize runs, so the caller can and must delete it
        // even when an error comes back.
        return Catch([&] { (*out)->Initialize(); });
    }
    static void Report(BadBlockMgr* s, const std::set<u32> bad[4]) {
        // The new devices are announced before their bad blocks are reported. The caller then has
        // to call BadBlocksReadNotify, after which the tests look at failed sockets and
        // translations.
        s->NewDevicesNotify();
        for (int d = 0; d < 4; ++d)
            for (u32 b : bad[d]) s->ReportBadBlock(static_cast<BadBlockMgr::ushort>(1u << d), b);
    }
};

// ---- EFS --------------------------------------------------------------------------------

struct EfsSettings {
    // boot is a number of blocks from block 0; the other two are the first file system block in
    // the image and on the device. The gap between boot and deviceFs is what bad blocks in the
    // boot area can use up.
    u32 boot, imageFs, deviceFs;
};

// The target's EFS layout as programmed: boot data from block 0, the EFS
// data from the device FS start (the padding is never programmed).
Place EfsModel(const EfsSettings& e, u32 progBlocks, const std::set<u32>& bad) {
    Place m;
    Area(m, bad, 0, e.boot, 0);
    // Without the condition the unsigned difference would wrap when the image ends before its FS
    // start. With imageFs 30, deviceFs 40 and 60 programmed blocks, image blocks 30 to 59 go to
    // the good blocks from 40.
    if (e.imageFs < progBlocks) Area(m, bad, e.imageFs, progBlocks - e.imageFs, e.deviceFs);
    return m;
}

TEST_F(OwnLayouts, EfsSchemesPlaceBootAndEfsOnEverySocket) {
    struct Case {
        const char* name;
        Geometry g;
        EfsSettings e;
        std::set<u32> bad[4];
        std::map<u32, u32> fails;  // scheme -> DUT mask that fails its checks
    };
    // The short image keeps the run small while still reaching past the FS start at 30.
    Geometry b16 = rig::BuildGeometry();
    b16.imgBlocks = 60;
    Geometry l8 = rig::Large8();
    l8.imgBlocks = 90;
    l8.blkBadMax = 40;
    // In Build16, DUT2 has 20 bad blocks below 40, which leaves 20 good ones for 20 boot blocks,
    // the last at 39. In Large8, DUT0 has 21 bad below 60, so 39 good blocks face 40 boot blocks
    // and the last would land on the FS start. A bad FS start fails 0x9 alone; the other two
    // schemes move on to block 41.
    const std::vector<Case> cases = {
        // DUT1: a bad device FS start; DUT2: the padding used up exactly;
        // DUT3: bad blocks in the EFS area.
        {"Build16", b16, {20, 30, 40}, {{}, {40}, {3, 10, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}, {45, 46, 59}},
         {{0x9, 0x2}, {0x38, 0x0}, {0x2B, 0x0}}},
        // DUT0: one bad block more than the padding (31 up to the FS start).
        {"Large8", l8, {40, 50, 60}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, {59}, {}, {70, 71}},
         {{0x9, 0x1}, {0x38, 0x1}, {0x2B, 0x1}}},
    };
    for (const Case& c : cases)
        for (u32 id : {0x9u, 0x38u, 0x2Bu}) {
            SCOPED_TRACE(std::string(c.name) + " scheme " + std::to_string(id));
            // gtest has already run SetUp once before the body and runs TearDown once more after
            // it, so both have to stand being repeated. The renewal keeps settings and failed
            // sockets of one round out of the next.
            SetUp();
            host.SetNumber("EFS: Boot/Code Partition Size", c.e.boot);
            host.SetNumber("EFS: Image Start block", c.e.imageFs);
            host.SetNumber("EFS: Device Start block", c.e.deviceFs);
            // Blocks beyond the device size less the allowed bad blocks are not programmed, so the
            // model must not expect them.
            const u32 prog = std::min(c.g.imgBlocks, c.g.devBlocks - c.g.blkBadMax);
            Place want[4];
            for (int d = 0; d < 4; ++d) want[d] = EfsModel(c.e, prog, c.bad[d]);
            RunOnRig(c.g, id, c.bad, want, c.fails.at(id));
            TearDown();
        }
}

TEST_F(OwnLayouts, EfsEdgeCases) {
    Geometry g = rig::BuildGeometry();  // defaults: boot 900, both FS starts 1023
    // The cases report up to 124 bad blocks on one socket, so the allowance is raised above that.
    g.blkBadMax = 200;
    struct Case {
        const char* name;
        u32 id;
        std::set<u32> bad;  // on DUT 2
        bool fails;
        std::string line;
        std::map<u32, u32> map;  // image block -> device block on DUT 2
    };
    std::set<u32> b123, b124;
    // Blocks 900 to 1022, the whole padding. The 900 boot blocks still fit on 0 to 899; with block
    // 5 bad as well, 899 good blocks remain and the last boot block would reach the FS start at
    // 1023.
    for (u32 b = 0; b < 123; ++b) b123.insert(900 + b);
    b124 = b123;
    b124.insert(5);
    const std::string tooMany =
        "There are too many bad blocks before the FS start on the device need:123 blocks of padding on DUT2 \n";
    std::vector<Case> cases;
    for (u32 id : {0x9u, 0x38u, 0x2Bu}) {
        // Scheme 0x2B still translates image blocks in the padding, where the other two give no
        // device block. This is why the expected values below differ by scheme.
        const bool skip = id == 0x2B;
        cases.push_back({"NoBadBlocks", id, {}, false, "",
                         {{0, 0}, {899, 899}, {900, skip ? 900 : kNone}, {1022, skip ? 1022 : kNone}, {1023, 1023}, {3895, 3895}}});
        cases.push_back({"Bad5", id, {5}, false, "", {{4, 4}, {5, 6}, {899, 900}, {1023, 1023}}});
        cases.push_back({"Padding123Used", id, b123, false, "", {{899, 899}, {1023, 1023}}});
        cases.push_back({"Padding124", id, b124, true,
                         id == 0x38 ? "Reserved block array too small, need:124 blocks on DUT2 \n" : tooMany, {}});
        // 0x9 fails the socket on a bad FS start, while 0x38 and 0x2B shift the file system, so
        // 1023 goes to 1024 and 1024 to 1025.
        cases.push_back({"BadFsStart", id, {1023}, id == 0x9, id == 0x9 ? "Device FS Start block is bad on DUT 2." : "",
                         id == 0x9 ? std::map<u32, u32>{} : std::map<u32, u32>{{1023, 1024}, {1024, 1025}}});
    }
    // Three bad blocks shift the end of the padding by three: 1019 goes to 1022, and 1020 would
    // reach the FS start at 1023, so 1020 to 1022 get no place. The file system itself does not
    // move.
    cases.push_back({"SkipThreeBadPaddingDoesNotFit", 0x2B, {10, 500, 950}, false, "",
                     {{899, 901}, {900, 902}, {1019, 1022}, {1020, kNone}, {1022, kNone}, {1023, 1023}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " scheme " + std::to_string(c.id));
        SetUp();
        BadBlockMgr* s = nullptr;
        // Counted before Initialize, so the later comparisons see the commits of this object
        // alone.
        const size_t commits = host.CommitCount();
        ASSERT_EQ(InitDirect(c.id, g, &s).code, 0u);
        EXPECT_EQ(host.CommitCount() - commits, 1u);  // the padding leaves the range at a commit
        for (u32 b = 899; b <= 1023; ++b) EXPECT_EQ(host.SocketStateGet(1, b), b == 899 || b == 1023) << b;
        const std::set<u32> bad[4] = {{}, {}, c.bad, {}};
        Report(s, bad);
        const size_t from = host.EventLog().size();
        // A socket that fails its layout check does not stop the job for the others, hence false
        // in every case.
        const bool stop = s->BadBlocksReadNotify();
        EXPECT_FALSE(stop);
        EXPECT_EQ(FailedMask(), c.fails ? 0x4u : 0u);
        if (!c.line.empty()) {
            // The new lines are joined and compared as a whole, so an extra message fails the case
            // as well. An empty expectation skips the comparison.
            std::string log;
            for (const std::string& l : Log(from)) log += l;
            EXPECT_EQ(log, c.line);
        }
        BadBlockMgr::ulong phys[4];
        for (const auto& [img, dev] : c.map) {
            s->BlockNumTranslate(img, phys);
            EXPECT_EQ(phys[2], dev) << "image block " << img;
            // The whole chain of || is the condition of the ?:. DUT 0 has no bad blocks, so each
            // block translates to itself except for the padding of 0x9 and 0x38.
            EXPECT_EQ(phys[0], img < 900 || img >= 1023 || c.id == 0x2B ? img : kNone) << "image block " << img;
        }
        if (c.name == std::string("SkipThreeBadPaddingDoesNotFit")) {
            // Out of the erase range, at a second commit.
            EXPECT_EQ(host.CommitCount() - commits, 2u);
            for (u32 b = 1017; b < 1024; ++b) EXPECT_EQ(host.SocketStateGet(0, b), b < 1020 || b == 1023) << b;
        }
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(OwnLayouts, EfsRefusalsAndAnAreaPastTheDevice) {
    const Geometry g = rig::Large8();  // 1024 blocks, 20 allowed: 1004 programmed
    struct Case {
        EfsSettings e;
        std::string text;
    };
    // The first three each step just over a limit: image start 61 over device start 60, boot size
    // 51 over image start 50, and start 1024 on a device whose last block is 1023. The fourth
    // shows that 1023 itself is accepted.
    const Case cases[] = {
        {{40, 61, 60}, "Device FS start is less than the Image FS start."},
        {{51, 50, 60}, "Boot/Code Partition Size exceeds the Image FS start."},
        {{40, 50, 1024}, "Device FS start exceeds device size."},
        {{40, 50, 1023}, ""},
    };
    for (u32 id : {0x9u, 0x38u, 0x2Bu})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text + " scheme " + std::to_string(id));
            SetUp();
            host.SetNumber("EFS: Boot/Code Partition Size", c.e.boot);
            host.SetNumber("EFS: Image Start block", c.e.imageFs);
            host.SetNumber("EFS: Device Start block", c.e.deviceFs);
            BadBlockMgr* s = nullptr;
            const sim::HostError e = InitDirect(id, g, &s);
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.code, c.text.empty() ? 0u : 553u);
            // Deleted after a refusal too; the buffer count then proves that a half-finished
            // Initialize leaves nothing behind.
            s->DeleteObj();
            EXPECT_EQ(host.LiveBuffers(), 0u);
            TearDown();
        }
    // EFS data 50..1003 from device block 60 end at 1013: eleven bad blocks
    // in the EFS area push the last past the device on DUT 3 only.
    for (u32 id : {0x9u, 0x38u, 0x2Bu}) {
        SCOPED_TRACE(id);
        SetUp();
        host.SetNumber("EFS: Boot/Code Partition Size", 40);
        host.SetNumber("EFS: Image Start block", 50);
        host.SetNumber("EFS: Device Start block", 60);
        BadBlockMgr* s = nullptr;
        ASSERT_EQ(InitDirect(id, g, &s).code, 0u);
        // Ten bad blocks on DUT2 move the last image block from 1013 to 1023, the last block of
        // the device, so this socket still passes.
        std::set<u32> bad[4] = {{}, {}, {70, 71, 72, 73, 74, 75, 76, 77, 78, 79}, {}};
        for (u32 b = 100; b < 111; ++b) bad[3].insert(b);
        Report(s, bad);
        const size_t from = host.EventLog().size();
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(FailedMask(), 0x8u);
        const auto log = Log(from);
        EXPECT_NE(std::find(log.begin(), log.end(), "EFS area does not fit the device on DUT1 \n"), log.end());
        BadBlockMgr::ulong phys[4];
        s->BlockNumTranslate(1003, phys);
        EXPECT_EQ(phys[2], 1023u);
        // The translation reports the block past the end instead of raising an error. It is
        // PageDataGet that keeps data from going there, by a null pointer.
        EXPECT_EQ(phys[3], 1024u);
        ImagePageInfo info = host.MakeWindow(1003, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        BadBlockMgr::uchar* ptrs[4] = {};
        s->PageDataGet(1003, 0, mode, ptrs, info);
        // The request came in as shared; it has to change to per-socket so that one socket can get
        // data while another gets none.
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_NE(ptrs[2], nullptr);
        EXPECT_EQ(ptrs[3], nullptr);
        host.ReleaseWindow(info);
        info = host.MakeWindow(60, 1);
        // Block 60 would translate to 70 and lies well inside the device, so the null pointer
        // comes from the failed state of the socket and not from the address.
        s->PageDataGet(60, 0, mode, ptrs, info);  // a failed socket gets nothing at all
        EXPECT_EQ(ptrs[3], nullptr);
        EXPECT_NE(ptrs[0], nullptr);
        host.ReleaseWindow(info);
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(OwnLayouts, EfsDestructorLines) {
    const Geometry g = rig::Large8();
    struct Case {
        u32 id;
        const char* lines;
    };
    const Case cases[] = {
        {0x9, "BBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x38, "BBMgr_Qualcomm6280EFS: dtor\nBBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x2B, "BBMgr_QualcommSkipEFS: dtor\nBBMgr_Qualcomm: dtor\n"},
    };
    for (const Case& c : cases) {
        // Initialize is not called here, so the scheme is also destroyed without having been set
        // up.
        params = g.Params(&host);
        BadBlockMgr* s = schemes::Build(c.id, &params);
        const size_t at = Console().size();
        s->DeleteObj();
        // rfind with position 0 is a prefix test: the lines must come first, in order from the
        // derived class to its bases, and output after them is ignored.
        EXPECT_EQ(Console().substr(at).rfind(c.lines, 0), 0u) << Console().substr(at);
    }
}

// ---- 0x5D: three partitions with reserves ------------------------------------------------

void QuenbySettings(sim::SimHost& h, u32 B, u32 TM, u32 T, u32 O) {
    // B and TM are counts of allowed bad blocks, T and O are device block numbers. The keys must
    // stay spelled as they are, since the refusal cases remove and override settings by the same
    // text.
    h.SetNumber("ZMP: BootCode Parition MaxBB", B);
    h.SetNumber("ZMP: Tokens Parition MaxBB", TM);
    h.SetNumber("ZMP: Tokens Parition Physical Block starts", T);
    h.SetNumber("ZMP: OS Image Parition Physical Block starts", O);
}

// Each area on its own good blocks from its first block; the reserves
// (the last B before T, the last TM before O) are not programmed.
Place QuenbyModel(u32 B, u32 TM, u32 T, u32 O, u32 prog, const std::set<u32>& bad) {
    // With B 2, TM 3, T 10, O 40 and 60 programmed blocks, the areas are 0 to 7, 10 to 36 and 40
    // to 59. The unsigned differences need B <= T and T + TM <= O.
    Place m;
    Area(m, bad, 0, T - B, 0);
    Area(m, bad, T, O - TM - T, T);
    if (prog > O) Area(m, bad, O, prog - O, O);
    return m;
}

TEST_F(OwnLayouts, QuenbyPlacesEachAreaFromItsStart) {
    for (const Geometry& base : {rig::Large8(), rig::BuildGeometry()}) {
        SCOPED_TRACE(base.width);
        SetUp();
        Geometry g = base;
        g.imgBlocks = 60;
        QuenbySettings(host, 2, 3, 10, 40);
        // DUT1: a bad block 11; DUT2: bad block 10 counts for the tokens;
        // DUT3: three bad blocks in the boot code (B = 2) fail it.
        const std::set<u32> bad[4] = {{45, 50}, {11}, {10, 12, 13}, {1, 2, 3}};
        Place want[4];
        for (int d = 0; d < 4; ++d) want[d] = QuenbyModel(2, 3, 10, 40, 60, bad[d]);
        const size_t from = host.EventLog().size();
        RunOnRig(g, 0x5D, bad, want, 0x8);
        const auto log = Log(from);
        EXPECT_NE(std::find(log.begin(), log.end(), "There are too many bad blocks#3 in bootcode partition on DUT3 \n"),
                  log.end());
        // These two check the model itself against fixed numbers, as the rig run above only shows
        // that device and model agree. The bad block 11 moves token block 11 to 12 and leaves 10
        // where it is.
        EXPECT_EQ(want[1].at(10), 10u);
        EXPECT_EQ(want[1].at(11), 12u);
        TearDown();
    }
}

TEST_F(OwnLayouts, QuenbyReservesRangeAndErrors) {
    const Geometry g = rig::Large8(60);  // 60 image blocks of 1024
    {
        QuenbySettings(host, 2, 3, 10, 40);
        BadBlockMgr* s = nullptr;
        const size_t at = Console().size();
        ASSERT_EQ(InitDirect(0x5D, g, &s).code, 0u);
        EXPECT_NE(Console().substr(at).find("BBMgr_QuenbyMP: contruct\n"), std::string::npos);
        EXPECT_NE(Console().substr(at).find("BBMgr_QuenbyMP::Initialize ()\nBCPMAXBB=#2, TPMAXBB=#3,TPBS=#10,OPBS=#40\n"),
                  std::string::npos);
        EXPECT_EQ(host.CommitCount(), 1u);
        std::set<u32> out;
        for (u32 b = 0; b < 60; ++b)
            if (!host.SocketStateGet(1, b)) out.insert(b);
        // The last two blocks before 10 and the last three before 40 leave the range, yet the
        // count of programmed blocks below stays at 60.
        EXPECT_EQ(out, (std::set<u32>{8, 9, 37, 38, 39}));
        EXPECT_EQ(s->NumBlocksProgGet(), 60u);
        // 1023 is bad on one socket and 1022 on another. Either rules the block out for all four,
        // so a reserve block translates to 1021 everywhere.
        const std::set<u32> bad[4] = {{1023}, {}, {1022}, {}};
        Report(s, bad);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        BadBlockMgr::ulong phys[4];
        s->BlockNumTranslate(12, phys);
        for (u32 x : phys) EXPECT_EQ(x, 12u);
        s->BlockNumTranslate(8, phys);  // the highest block good everywhere
        for (u32 x : phys) EXPECT_EQ(x, 1021u);
        s->DeleteObj();
    }
    struct Refusal {
        const char* name;
        std::vector<std::pair<std::string, u32>> settings;  // over B 2, TM 3, T 10, O 40
        std::string missing;
        std::string text;
        u32 code;
    };
    const std::vector<Refusal> refusals = {
        {"MissingBootMax", {}, "ZMP: BootCode Parition MaxBB", "Missed Special Feature 'ZMP: BootCode Parition MaxBB'", 553},
        {"MissingTokensMax", {}, "ZMP: Tokens Parition MaxBB", "Missed Special Feature 'ZMP: Tokens Parition MaxBB'", 553},
        {"MissingTokensStart", {}, "ZMP: Tokens Parition Physical Block starts",
         "Missed ZMP: Tokens Parition Physical Block starts'", 553},
        {"MissingOsStart", {}, "ZMP: OS Image Parition Physical Block starts",
         "Missed ZMP: OS Image Parition Physical Block starts'", 553},
        {"BootMaxOverTokensStart", {{"ZMP: BootCode Parition MaxBB", 11}}, "",
         "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock", 553},
        {"TokensMaxFillsTokens", {{"ZMP: Tokens Parition MaxBB", 30}}, "",
         "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock", 553},
        {"OsBeforeTokens", {{"ZMP: OS Image Parition Physical Block starts", 5}}, "",
         "ERROR: m_dwOSImagePhyStartBlock<=m_dwTokensPhyStartBlock", 553},
        {"OsAtTokens", {{"ZMP: OS Image Parition Physical Block starts", 10}}, "",
         "ERROR: m_dwOSImagePhyStartBlock<=m_dwTokensPhyStartBlock", 553},
        {"OsBeyondDevice", {{"ZMP: OS Image Parition Physical Block starts", 1024}}, "",
         "ERROR: m_dwOSImagePhyStartBlock>=m_dev_blocks", 553},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        SetUp();
        QuenbySettings(host, 2, 3, 10, 40);
        // The valid settings are written first, then one is overridden or removed, so each case
        // differs from a working setup in a single point.
        for (const auto& [k, v] : c.settings) host.SetNumber(k, v);
        if (!c.missing.empty()) host.Remove(c.missing);
        BadBlockMgr* s = nullptr;
        const sim::HostError e = InitDirect(0x5D, g, &s);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, c.text);
        // The refusal has to come before the range is committed to the host.
        EXPECT_EQ(host.CommitCount(), 0u);
        s->DeleteObj();
        TearDown();
    }
    // A reserve block needs a block good everywhere above the programmed ones.
    {
        SetUp();
        QuenbySettings(host, 2, 3, 10, 40);
        const Geometry full = rig::Large8();  // 1024 image blocks: 1009 programmed
        BadBlockMgr* s = nullptr;
        ASSERT_EQ(InitDirect(0x5D, full, &s).code, 0u);
        // Together these rule out 1023, 1022 and 1021, so the highest block good on all sockets is
        // 1020.
        const std::set<u32> bad[4] = {{1023, 1022}, {1021}, {}, {}};
        Report(s, bad);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        BadBlockMgr::ulong phys[4];
        s->BlockNumTranslate(9, phys);
        for (u32 x : phys) EXPECT_EQ(x, 1020u);
        // Begins a second set of devices on the same object, which then gets its own bad blocks.
        s->NewDevicesNotify();
        // Each of the 15 blocks above the programmed ones is bad on one socket, so none is good on
        // all four, though no socket has more than four bad blocks. The shortage shows up when
        // reserve block 38 is translated, not at BadBlocksReadNotify.
        for (u32 b = 1009; b < 1024; ++b) s->ReportBadBlock(static_cast<BadBlockMgr::ushort>(1u << (b % 4)), b);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        const sim::HostError e = Catch([&] { s->BlockNumTranslate(38, phys); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "Too many BadBlocks ERROR: Please use another chip to load!");
        s->DeleteObj();
        TearDown();
    }
}

// ---- 0xCB: boot partition and compacted file system ---------------------------------------

// Image blocks 0..3 on the good blocks of 0..7, 4 .. L + 3 from block 8.
Place WendalModel(u32 L, const std::set<u32>& bad) {
    // The boot part is cut off at block 8, so a socket with fewer than four good blocks there gets
    // a short map. The file system always starts counting at 8, four above its image number: image
    // block 4 goes to 8 when 8 is good.
    Place m;
    Area(m, bad, 0, 4, 0, 8);
    Area(m, bad, 4, L, 8);
    return m;
}

TEST_F(OwnLayouts, WendalPlacesBootAndFileSystem) {
    struct Case {
        const char* name;
        Geometry g;
        u32 L;
        std::set<u32> bad[4];
        u32 fails;
    };
    Geometry b16 = rig::BuildGeometry();
    b16.imgBlocks = 40;
    Geometry l8 = rig::Large8();
    l8.imgBlocks = 40;
    // DUT2 of Build16 has three good blocks among the first eight for four boot blocks, so it
    // fails. In Large8 DUT2 loses 6, 7 and 8: the boot blocks stay on 0 to 3 and the file system
    // starts at 9. Image blocks 34 to 39 belong to neither part and must stay unprogrammed.
    const std::vector<Case> cases = {
        {"Build16", b16, 30, {{2}, {8, 9}, {1, 2, 3, 4, 5}, {7, 20}}, 0x4},
        {"Large8", l8, 30, {{}, {1, 2}, {6, 7, 8}, {30, 33}}, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host.SetNumber("Wendal FileSystem Partition Length", c.L);
        Place want[4];
        for (int d = 0; d < 4; ++d) want[d] = WendalModel(c.L, c.bad[d]);
        const size_t from = host.EventLog().size();
        RunOnRig(c.g, 0xCB, c.bad, want, c.fails);
        if (c.fails != 0) {
            const auto log = Log(from);
            EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 0 on skt 2 \n"), log.end());
        }
        TearDown();
    }
}

TEST_F(OwnLayouts, WendalEdgeCasesAndFaults) {
    const Geometry g = rig::Large8();  // N = 1024, 20 allowed
    {
        host.SetNumber("Wendal FileSystem Partition Length", 1000);
        // 1024 blocks less the 8 of the boot partition and 1000 of data leave the 16 bad blocks
        // that Allowed(1) is expected to give.
        BadBlockMgr* s = nullptr;
        const size_t at = Console().size();
        ASSERT_EQ(InitDirect(0xCB, g, &s).code, 0u);
        EXPECT_NE(Console().substr(at).find("BBMgr_WendalSkipType: construct\n*******StdNand was built at "),
                  std::string::npos);
        auto* w = dynamic_cast<BBMgr_WendalSkipType*>(s);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Allowed(1), 16u);
        EXPECT_EQ(host.CommitCount(), 1u);
        // The image is compacted: four boot blocks and 1000 file system blocks make 0 to 1003, and
        // the blocks above leave the range.
        for (u32 b = 1000; b < 1024; ++b) EXPECT_EQ(host.SocketStateGet(1, b), b <= 1003) << b;
        const std::set<u32> bad[4] = {{}, {2}, {1, 2, 3, 4, 5}, {}};
        Report(s, bad);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(FailedMask(), 0x4u);
        BadBlockMgr::ulong phys[4];
        s->BlockNumTranslate(4, phys);
        EXPECT_EQ(phys[0], 8u);
        EXPECT_EQ(phys[1], 8u);
        // The last file system block shifts by four, from 1003 to 1007, as DUT0 has no bad blocks.
        s->BlockNumTranslate(1003, phys);
        EXPECT_EQ(phys[0], 1007u);
        s->BlockNumTranslate(2, phys);
        EXPECT_EQ(phys[1], 3u);
        s->BlockNumTranslate(3, phys);
        EXPECT_EQ(phys[1], 4u);
        s->DeleteObj();
    }
    // Spare blocks between 20 and the allowed count (40 on this device):
    // one bad block more than the spare fails the socket, nothing lands
    // past the device.
    {
        SetUp();
        Geometry g40 = rig::Page4096x8();  // 2048 blocks, 40 allowed
        host.SetNumber("Wendal FileSystem Partition Length", 2048 - 8 - 25);
        BadBlockMgr* s = nullptr;
        ASSERT_EQ(InitDirect(0xCB, g40, &s).code, 0u);
        EXPECT_EQ(dynamic_cast<BBMgr_WendalSkipType*>(s)->Allowed(1), 25u);
        std::set<u32> bad[4];
        // DUT1 gets 26 bad blocks and DUT2 gets 25, one over and just at the allowance.
        for (u32 b = 100; b < 126; ++b) bad[1].insert(b);
        for (u32 b = 100; b < 125; ++b) bad[2].insert(b);
        Report(s, bad);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(FailedMask(), 0x2u);
        BadBlockMgr::ulong phys[4];
        // Image block 2018 lies at 2022 on a device without bad blocks. 25 bad ones move it to
        // 2047, the last block, and 26 move it to 2048, past the end.
        s->BlockNumTranslate(2018, phys);  // the last file-system block
        EXPECT_EQ(phys[2], 2047u);
        EXPECT_EQ(phys[1], 2048u);
        ImagePageInfo info = host.MakeWindow(2018, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        BadBlockMgr::uchar* ptrs[4] = {};
        s->PageDataGet(2018, 0, mode, ptrs, info);
        EXPECT_EQ(ptrs[1], nullptr);
        EXPECT_NE(ptrs[2], nullptr);
        host.ReleaseWindow(info);
        s->DeleteObj();
        TearDown();
    }
    // 1016 is the device size less the 8 boot blocks and is accepted with no spare left; 1017 is
    // one too many, and 5000 exceeds the whole device.
    for (u32 L : {1016u, 1017u, 5000u}) {
        SCOPED_TRACE(L);
        SetUp();
        host.SetNumber("Wendal FileSystem Partition Length", L);
        BadBlockMgr* s = nullptr;
        const sim::HostError e = InitDirect(0xCB, g, &s);
        EXPECT_EQ(e.text, L > 1016 ? "Partition Length is invalid value." : "");
        s->DeleteObj();
        TearDown();
    }
    // The default length and the 16-bit warning.
    {
        SetUp();
        BadBlockMgr* s = nullptr;
        const size_t from = host.EventLog().size();
        ASSERT_EQ(InitDirect(0xCB, rig::Word2048x16(), &s).code, 0u);
        // With no setting the length is 2048 - 40 - 8 = 2000, so the image ends at block 2003 and
        // the next two are out of the range.
        for (u32 b = 2048 - 40 - 8 + 3; b < 2048 - 40 - 8 + 6; ++b) EXPECT_EQ(host.SocketStateGet(1, b), b <= 2003) << b;
        std::string log;
        for (const std::string& l : Log(from)) log += l;
        EXPECT_NE(log.find("Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping "
                           "function under 16bit mode.\n"),
                  std::string::npos);
        s->DeleteObj();
        TearDown();
    }
}

// ---- 0xD5: byte-offset partitions ----------------------------------------------------------

void MtdPart(sim::SimHost& h, int i, int64_t startBytes, int64_t sizeBytes) {
    // A negative number leaves the setting out, which is how the tests make a partition without a
    // start or a size. The 64-bit parameter keeps -1 apart from large offsets, which are cut to 32
    // bits here.
    if (startBytes >= 0) h.SetNumber("Partition " + std::to_string(i) + " Physical Start", static_cast<u32>(startBytes));
    if (sizeBytes >= 0) h.SetNumber("Partition " + std::to_string(i) + " Data Size", static_cast<u32>(sizeBytes));
}

// Partition i's data blocks on the good-block ordinals from its nominal
// start, counted from block 0.
struct MtdRow {
    // All three count blocks. phyStart is an ordinal among the good blocks, not a device block,
    // and dataStart is the place in the packed image.
    u32 phyStart, dataStart, blocks;
};
Place MtdModel(const std::vector<MtdRow>& rows, const std::set<u32>& bad) {
    Place m;
    // Counting from block 0 means that a bad block before a partition moves it too: with block 1
    // bad, ordinal 10 is device block 11. The map is keyed by image block, so the rows must not
    // overlap in the image.
    for (const MtdRow& r : rows)
        for (u32 i = 0; i < r.blocks; ++i) m[r.dataStart + i] = NthGood(bad, 0, r.phyStart + i);
    return m;
}

TEST_F(OwnLayouts, MtdPartitionsOnGoodBlockOrdinals) {
    Geometry small = rig::Small8();  // 512-byte pages, 64 a block: B = 32768
    small.pagesPerBlk = 64;
    for (const Geometry& base : {rig::Large8(), rig::BuildGeometry(), small}) {
        SCOPED_TRACE(base.width);
        SetUp();
        Geometry g = base;
        g.imgBlocks = 40;
        // Start and size are given to the scheme in bytes, so they are scaled by the block size of
        // each geometry while the expected rows stay the same.
        const u32 B = g.mainWords * g.WordBytes() * g.pagesPerBlk;
        MtdPart(host, 0, 0, 3 * B);
        MtdPart(host, 1, 10 * B, 5 * B + B / 2);  // five whole blocks
        MtdPart(host, 2, -1, 2 * B);              // not used; its size still counts
        MtdPart(host, 3, 30 * B, 4 * B);
        // The last row starts at image block 10, not 8: three blocks, five blocks and the two of
        // the partition without a start come before it.
        const std::vector<MtdRow> rows = {{0, 0, 3}, {10, 3, 5}, {30, 10, 4}};
        const std::set<u32> bad[4] = {{}, {1}, {5, 12, 31}, {2, 3}};
        Place want[4];
        for (int d = 0; d < 4; ++d) want[d] = MtdModel(rows, bad[d]);
        RunOnRig(g, 0xD5, bad, want, 0);
        EXPECT_EQ(want[1].at(1), 2u);
        EXPECT_EQ(want[1].at(3), 11u);
        TearDown();
    }
}

TEST_F(OwnLayouts, MtdEdgeCasesAndRefusals) {
    Geometry g = rig::Small8(64, 1024);  // 512-byte pages
    g.pagesPerBlk = 64;                  // B = 32768
    struct Case {
        const char* name;
        std::vector<std::array<int64_t, 3>> parts;  // number, start bytes, size bytes (-1: missing)
        std::vector<std::array<u32, 4>> used;       // number, phy start, data start, blocks
        std::string error;
    };
    // A block is 32768 bytes, so 327680 is block 10 and 98304 is three blocks. A size of 49152 is
    // rounded down to one block, and 1000 bytes give a partition that counts as used with no
    // blocks. Five blocks from 0 overlap a start at 4, while four blocks just touch it.
    const std::vector<Case> cases = {
        {"Example", {{0, 0, 65536}, {1, 327680, 98304}}, {{0, 0, 0, 2}, {1, 10, 2, 3}}, ""},
        {"HalfBlockSize", {{0, 0, 49152}, {1, 327680, 98304}}, {{0, 0, 0, 1}, {1, 10, 1, 3}}, ""},
        {"SizeWithoutStart", {{0, -1, 65536}, {1, 327680, 98304}}, {{1, 10, 2, 3}}, ""},
        {"BelowOneBlock", {{0, 0, 1000}, {1, 327680, 98304}}, {{0, 0, 0, 0}, {1, 10, 0, 3}}, ""},
        {"Overlap", {{0, 0, 5 * 32768}, {1, 4 * 32768, 98304}}, {}, "Partition overlap."},
        {"Touching", {{0, 0, 4 * 32768}, {1, 4 * 32768, 98304}}, {{0, 0, 0, 4}, {1, 4, 4, 3}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& p : c.parts) MtdPart(host, static_cast<int>(p[0]), p[1], p[2]);
        BadBlockMgr* s = nullptr;
        const size_t from = host.EventLog().size();
        const sim::HostError e = InitDirect(0xD5, g, &s);
        EXPECT_EQ(e.text, c.error);
        // A refused layout has no partitions to look at, so these checks are left out, but the
        // object is still deleted below.
        if (c.error.empty()) {
            auto* m = dynamic_cast<BBMgr_MTK_MTD_MP*>(s);
            ASSERT_NE(m, nullptr);
            std::set<u32> held;
            std::vector<std::string> lines;
            for (const auto& u : c.used) {
                EXPECT_TRUE(m->IsPartitionUsed(u[0]));
                EXPECT_EQ(m->PhyStart(static_cast<int>(u[0])), u[1]);
                EXPECT_EQ(m->DataStart(static_cast<int>(u[0])), u[2]);
                EXPECT_EQ(m->DataBlocks(static_cast<int>(u[0])), u[3]);
                // Collects the image blocks that the partitions hold; the range on the host must
                // match this set for all 64 image blocks.
                for (u32 b = u[2]; b < u[2] + u[3]; ++b) held.insert(b);
                lines.push_back("Partition #" + std::to_string(u[0]) + ": PhyStartBlock#" + std::to_string(u[1]) +
                                ", DataStartBlock#" + std::to_string(u[2]) + ", DataBlocks#" + std::to_string(u[3]) +
                                "\n");
            }
            lines.push_back("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
            lines.push_back("Please note FW >= 5.35.00 required!!!!\n");
            // The whole list is compared, so the partition lines must come in order, with no line
            // for an unused partition, and the two notes must follow them.
            EXPECT_EQ(Log(from), lines);
            for (u32 b = 0; b < 64; ++b) EXPECT_EQ(host.SocketStateGet(1, b), held.count(b) != 0) << b;
            EXPECT_EQ(host.CommitCount(), 1u);
            const std::set<u32> bad[4] = {{}, {1}, {}, {}};
            Report(s, bad);
            EXPECT_FALSE(s->BadBlocksReadNotify());
            BadBlockMgr::ulong phys[4];
            if (c.name == std::string("Example")) {
                s->BlockNumTranslate(1, phys);
                EXPECT_EQ(phys[0], 1u);
                EXPECT_EQ(phys[1], 2u);
                // Image block 2 is the first of the partition at ordinal 10; the bad block 1 on
                // DUT1 pushes it to 11.
                s->BlockNumTranslate(2, phys);
                EXPECT_EQ(phys[0], 10u);
                EXPECT_EQ(phys[1], 11u);
            }
            // A block of no partition: error 40.
            const sim::HostError none = Catch([&] { s->BlockNumTranslate(40, phys); });
            EXPECT_EQ(none.code, 40u);
        }
        s->DeleteObj();
        TearDown();
    }
    // A good-block ordinal past the device stops the job, also on a socket
    // that is not active.
    {
        SetUp();
        // Four blocks from ordinal 1020 end on the last block of the device. Bad block 5 on DUT3
        // moves image block 2 to 1023, which still fits, and image block 3 to 1024, which does
        // not.
        MtdPart(host, 0, 1020 * 32768u, 4 * 32768);
        BadBlockMgr* s = nullptr;
        ASSERT_EQ(InitDirect(0xD5, g, &s).code, 0u);
        const std::set<u32> bad[4] = {{}, {}, {}, {5}};
        Report(s, bad);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        // DUT3 is taken out of the populated sockets, and the translation still has to raise error
        // 40 because of it.
        host.SetPopulatedDutMask(0x7);
        BadBlockMgr::ulong phys[4];
        EXPECT_EQ(Catch([&] { s->BlockNumTranslate(2, phys); }).code, 0u);
        const sim::HostError e = Catch([&] { s->BlockNumTranslate(3, phys); });
        EXPECT_EQ(e.code, 40u);
        s->DeleteObj();
        TearDown();
    }
}

// ---- Random bad blocks, every registration ---------------------------------------------

TEST_F(OwnLayouts, RandomBadBlocksKeepEveryInvariant) {
    // The seed is fixed, so the layouts and bad blocks repeat from run to run. Each round draws
    // the numbers for all layouts, used or not, so adding, removing or moving a draw changes the
    // rounds that follow.
    std::mt19937 rng(4603);
    for (u32 id : {0x9u, 0x38u, 0x2Bu, 0x5Du, 0xCBu, 0xD5u})
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("scheme " + std::to_string(id) + " round " + std::to_string(round));
            SetUp();
            Geometry g = rig::Small8(70, 1024);
            g.blkBadMax = 40;
            const u32 prog = id == 0xCB || id == 0xD5 ? 70 : std::min<u32>(70, g.devBlocks - g.blkBadMax);
            // A layout per scheme, with room for four bad blocks per area.
            const u32 boot = 10 + rng() % 10, imageFs = boot + 5 + rng() % 5, deviceFs = imageFs + 4 + rng() % 6;
            // T is at most 29 and O at most 58, below the 70 image blocks, so all three areas have
            // data.
            const u32 T = 20 + rng() % 10, O = T + 20 + rng() % 10;
            const u32 L = 40 + rng() % 20;
            const u32 B = g.mainWords * g.pagesPerBlk;
            // The second partition ends at ordinal 38 at the latest and the third starts at 60 or
            // later, so they cannot overlap. Their 10, 20 and 40 blocks fill the 70 image blocks.
            std::vector<MtdRow> rows = {{0, 0, 10}, {static_cast<u32>(15 + rng() % 5), 10, 20}, {static_cast<u32>(60 + rng() % 10), 30, 40}};
            if (id == 0x9 || id == 0x38 || id == 0x2B) {
                host.SetNumber("EFS: Boot/Code Partition Size", boot);
                host.SetNumber("EFS: Image Start block", imageFs);
                host.SetNumber("EFS: Device Start block", deviceFs);
            } else if (id == 0x5D) {
                QuenbySettings(host, 4, 4, T, O);
            } else if (id == 0xCB) {
                host.SetNumber("Wendal FileSystem Partition Length", L);
            } else {
                for (int i = 0; i < 3; ++i) MtdPart(host, i, int64_t{rows[i].phyStart} * B, int64_t{rows[i].blocks} * B);
            }
            std::set<u32> bad[4];
            Place want[4];
            for (int d = 0; d < 4; ++d) {
                const u32 n = rng() % 4;
                // Looping on the size of the set makes up for repeated draws and for the one
                // rejected below. At most three bad blocks per socket stay within the room of each
                // area, and so no socket is expected to fail.
                while (bad[d].size() < n) {
                    // The draw starts at 1, so block 0 stays good.
                    const u32 b = 1 + rng() % 120;
                    // Block 1023 as the EFS start of 0x9 would fail the socket.
                    if (!(id == 0x9 && b == deviceFs)) bad[d].insert(b);
                }
                if (id == 0x9 || id == 0x38 || id == 0x2B) want[d] = EfsModel({boot, imageFs, deviceFs}, prog, bad[d]);
                else if (id == 0x5D) want[d] = QuenbyModel(4, 4, T, O, prog, bad[d]);
                else if (id == 0xCB) want[d] = WendalModel(L, bad[d]);
                else want[d] = MtdModel(rows, bad[d]);
                // Device order follows image order within each area.
                u32 last = 0;
                bool first = true;
                for (const auto& [img, dev] : want[d]) {
                    // Within an area the device blocks must rise strictly. The first block of a
                    // later area is exempt for 0x5D and the EFS schemes, since counting starts
                    // afresh there; 0xCB and 0xD5 must rise over the whole image.
                    if (!first && dev <= last && !(id == 0x5D && (img == T || img == O)) &&
                        !((id == 0x9 || id == 0x38 || id == 0x2B) && img == imageFs)) {
                        ADD_FAILURE() << "model out of order at " << img;
                    }
                    first = false;
                    last = dev;
                }
            }
            RunOnRig(g, id, bad, want, 0);
            TearDown();
        }
}

}  // namespace
