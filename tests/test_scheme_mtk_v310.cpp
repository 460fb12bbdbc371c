// BBMgr_MTK_QPN_V310 through the scheme rig on the 16-bit build geometry:
// an IM file built here (two boot images, a CBR with N = 2, code images
// with flags 0x01 / 0x21 / 0x40 / 0x10 / 0x80, a file-system image of two
// regions), four sockets with different bad blocks, and every socket's
// device read back with a reader of the sector layout written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MtkV310Ecc.h"
#include "MtkV310File.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using namespace mtkv310file;

// Reader of one device page in sector layout (16-bit bus words high byte
// first): main bytes and spare bytes in device byte order.
struct DevPage {
    Bytes main, spare;
    int eccErrors = 0;  // -1: a sector does not decode
};
DevPage Read(const uint8_t* p) {
    Bytes dev(p, p + kPage);
    for (size_t i = 0; i + 1 < dev.size(); i += 2) std::swap(dev[i], dev[i + 1]);
    DevPage d;
    for (uint32_t s = 0; s < 4; ++s) {
        Bytes sec(dev.begin() + 528 * s, dev.begin() + 528 * (s + 1));
        const int r = mtkv310::DecodeSector(sec.data());
        if (r != 0) d.eccErrors = r < 0 ? -1 : d.eccErrors + r;
        d.main.insert(d.main.end(), dev.begin() + 528 * s, dev.begin() + 528 * s + 512);
        d.spare.insert(d.spare.end(), dev.begin() + 528 * s + 512, dev.begin() + 528 * (s + 1));
    }
    d.spare.insert(d.spare.end(), dev.begin() + 2112, dev.end());
    return d;
}
uint32_t Le32(const Bytes& b, uint32_t o) { return hw::load_le32(b.data() + o); }

class MtkV310Scheme : public rig::BbmFixture {
protected:
    void Run(const ImFile& f, std::vector<std::set<uint32_t>> bad) {
        r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
        f.Commit(host.Image());
        for (int d = 0; d < 4; ++d) r->SetBadBlocks(d, bad[static_cast<size_t>(d)]);
        r->Init(0xE8);
        r->PowerUp();
        r->Program();
        r->Verify();
    }
    std::unique_ptr<rig::SchemeRig> r;
};

// Expected physical block of each logical block, per socket.
struct SocketWant {
    std::set<uint32_t> bad;
    uint32_t remark;
    std::map<uint32_t, uint32_t> map;
    std::vector<std::pair<uint32_t, uint32_t>> list;  // offset, value of the list page
    std::vector<uint32_t> space2to10;                 // words 2..10
    std::vector<uint32_t> tables;                     // code1 p0 (3), code2 p1 (2), code3 p0 (3)
    bool fsGenerated;
};

std::map<uint32_t, uint32_t> BaseMap() {
    std::map<uint32_t, uint32_t> m = {{1, 0},  {2, 1},  {3, 2},  {4, 4},  {5, 5},  {6, 6},  {7, 7},
                                      {8, 10}, {9, 11}, {10, 12}, {11, 13}, {12, 14}, {13, 17}, {14, 15},
                                      {15, 16}, {16, 18}, {17, 19}, {21, 305}, {22, 300}, {23, 301}, {25, 313}, {26, 310}};
    return m;
}

TEST_F(MtkV310Scheme, FourSocketsWithTheirOwnBadBlocks) {
    std::vector<SocketWant> ex(4);
    ex[0] = {{}, 4095, BaseMap(), {{20, 3}, {24, 4}, {28, 9}, {52, 640}, {56, 831}, {68, 832}, {72, 959}, {84, 960}, {88, 1151}},
             {10, 12, 12, 13, 14, 14, 15, 17, 17}, {11, 12, 13, 14, 17, 15, 16, 18}, false};
    ex[1] = ex[0];
    ex[1].bad = {5};
    ex[1].map[5] = 8;  // CBR replacement from the positions after 2N
    ex[2] = ex[0];
    ex[2].bad = {11, 301};
    for (auto [l, p] : std::map<uint32_t, uint32_t>{{8, 10}, {9, 12}, {10, 13}, {11, 14}, {12, 15}, {13, 18}, {14, 16},
                                                    {15, 17}, {16, 19}, {17, 20}, {23, 303}})
        ex[2].map[l] = p;
    ex[2].list = {{20, 3}, {24, 4}, {28, 9}, {52, 640}, {56, 895}, {68, 896}, {72, 1023}, {84, 1024}, {88, 1215}};
    ex[2].space2to10 = {10, 13, 13, 14, 15, 15, 16, 18, 18};
    ex[2].tables = {12, 13, 14, 15, 18, 16, 17, 19};
    ex[2].fsGenerated = true;
    ex[3] = ex[0];
    ex[3].bad = {2, 4094, 4095};
    ex[3].remark = 4093;
    ex[3].map[3] = 3;
    std::vector<std::set<uint32_t>> bad;
    for (auto& e : ex) bad.push_back(e.bad);
    const ImFile f = MakeFile();
    Run(f, bad);
    EXPECT_TRUE(r->Problems().empty()) << r->Problems().front();

    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const SocketWant& e = ex[static_cast<size_t>(d)];
        const rig::SimNand& nand = r->Nand(d);
        // Remark block: text in reading order, indicator word 0x1234 at 512.
        const uint8_t* rp = nand.Page(e.remark, 0);
        const std::string txt = "REMARKED BLOCK";
        for (size_t i = 0; i < txt.size(); ++i) EXPECT_EQ(rp[i ^ 1u], static_cast<uint8_t>(txt[i]));
        EXPECT_EQ(hw::load_be16(rp + 512), 0x1234);
        EXPECT_EQ(rp[txt.size()], 0xFF);
        EXPECT_TRUE(nand.Page(e.remark, 1)[0] == 0xFF);
        for (auto [l, p] : e.map) EXPECT_EQ(r->BlockMap()[l][static_cast<size_t>(d)], p) << "logical " << l;

        auto img = [&](uint32_t l, uint32_t pg) {
            Bytes b = f.pages.count(l * kPpb + pg) ? f.pages.at(l * kPpb + pg) : Bytes(kPage, 0);
            return b;
        };
        auto mainOf = [&](uint32_t l, uint32_t pg) { Bytes b = img(l, pg); return Bytes(b.begin(), b.begin() + kMain); };
        auto spareOf = [&](uint32_t l, uint32_t pg) { Bytes b = img(l, pg); return Bytes(b.begin() + kMain, b.end()); };
        // BRLYT at page 1 of physical block 0.
        DevPage br = Read(nand.Page(0, 1));
        EXPECT_EQ(br.eccErrors, 0);
        EXPECT_EQ(Le32(br.main, 12), 64u);
        EXPECT_EQ(Le32(br.main, 16), 256u);
        EXPECT_EQ(Le32(br.main, 28), 64u);
        EXPECT_EQ(Le32(br.main, 32), 256u);
        // CBR, list and space pages on the CBR's first block (physical 4).
        DevPage cbr = Read(nand.Page(4, 0));
        EXPECT_EQ(cbr.eccErrors, 0);
        EXPECT_EQ(Le32(cbr.main, 64), 4u);
        DevPage lst = Read(nand.Page(4, 2));
        EXPECT_EQ(lst.eccErrors, 0);
        for (auto [o, v] : e.list) EXPECT_EQ(Le32(lst.main, o), v) << "list @" << o;
        EXPECT_EQ(Le32(lst.main, 100), Le32(img(4, 2), 100));  // U-image not listed
        DevPage sp = Read(nand.Page(4, 3));
        EXPECT_EQ(sp.eccErrors, 0);
        for (uint32_t w = 0; w < 9; ++w) EXPECT_EQ(Le32(sp.main, 8 + 4 * w), e.space2to10[w]) << "word " << w + 2;
        uint32_t sum = 0;
        for (uint32_t w = 0; w < 67; ++w) sum += Le32(sp.main, 4 * w);
        EXPECT_EQ(Le32(sp.main, 4 * 67), sum);
        EXPECT_EQ(Le32(sp.main, 0), 0x11111111u);
        EXPECT_EQ(Le32(sp.main, 4 * 66), 0x33333333u);
        // Mapping tables.
        const uint32_t c1 = e.map.at(8), c2 = e.map.at(11), c3 = e.map.at(13);
        DevPage t1 = Read(nand.Page(c1, 0)), t2 = Read(nand.Page(c2, 1)), t3 = Read(nand.Page(c3, 0));
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Le32(t1.main, 4 * k), e.tables[k]);
        for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(Le32(t2.main, 4 * k), e.tables[3 + k]);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Le32(t3.main, 4 * k), e.tables[5 + k]);
        EXPECT_EQ(Le32(t1.main, 12), Le32(img(8, 0), 12));
        // 0x21: page 0 stays the image's (sector layout, spare from the file).
        DevPage keep = Read(nand.Page(c2, 0));
        EXPECT_EQ(keep.main, mainOf(11, 0));
        EXPECT_EQ(keep.spare, spareOf(11, 0));
        // A plain data page of code image 1's second block.
        DevPage plain = Read(nand.Page(e.map.at(9), 5));
        EXPECT_EQ(plain.main, mainOf(9, 5));
        EXPECT_EQ(plain.spare, spareOf(9, 5));
        // File-system region A's data block: patched only where a system block was replaced.
        DevPage fs0 = Read(nand.Page(e.map.at(21), 0)), fs1 = Read(nand.Page(e.map.at(21), 1));
        Bytes want0 = mainOf(21, 0), want1 = mainOf(21, 1);
        if (e.fsGenerated) {
            EXPECT_EQ(fs0.eccErrors, 0);
            hw::store_le16(want0.data() + 2, 1);     // found index 3 / 2 groups
            hw::store_le16(want1.data() + 938, 2);   // group 1's next index at 3000 - 16 + 2
        }
        EXPECT_EQ(fs0.main, want0);
        EXPECT_EQ(fs1.main, want1);
        if (!e.fsGenerated) {
            EXPECT_EQ(fs0.spare, spareOf(21, 0));
        }
    }
    r->Teardown();
    EXPECT_TRUE(r->Problems().empty());
}

TEST_F(MtkV310Scheme, RemarkBlocksFoundByThePageCheckScan) {
    r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
    MakeFile().Commit(host.Image());
    // Every socket carries a remark block at 4093 after two bad blocks.
    Bytes remark(kPage, 0xFF);
    hw::store_be16(remark.data() + 512, 0x1234);
    for (int d = 0; d < 4; ++d) {
        r->SetBadBlocks(d, {4094, 4095});
        r->PlantPage(d, 4093, 0, remark);
    }
    r->Init(0xE8);
    r->PowerUp();
    auto* s = r->Scheme();
    uint8_t table[4096] = {};
    EXPECT_NE(s->BB_GetBadBlockInfo(table), 0);
    EXPECT_EQ(table[4095], 0x0F);
    EXPECT_EQ(table[4094], 0x0F);
    EXPECT_EQ(table[4093], 0x00);
    r->Teardown();
}

TEST_F(MtkV310Scheme, FreshDeviceDeclinesThePageCheckTable) {
    r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
    MakeFile().Commit(host.Image());
    r->Init(0xE8);
    r->PowerUp();
    uint8_t table[4096] = {};
    EXPECT_EQ(r->Scheme()->BB_GetBadBlockInfo(table), 0);
    r->Teardown();
}

// Only the CBR among the code images, its space page all zeros: no slot
// is written, words 32 to 35 say "none" and the checksum is their sum.
TEST_F(MtkV310Scheme, SpacePageOfAFileWithoutImagesSumsToFFFFFFFC) {
    ImFile f = MakeFile();
    f.Put32(0, 44, 2 | (1u << 16));  // two boot images, one code image (the CBR)
    for (uint32_t w = 0; w < 68; ++w) f.Put32(4, 3 * kMain + 4 * w, 0);
    Run(f, {{}, {5}, {7, 300}, {2, 4095}});
    EXPECT_TRUE(r->Problems().empty()) << r->Problems().front();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        DevPage sp = Read(r->Nand(d).Page(r->BlockMap()[4][static_cast<size_t>(d)], 3));
        EXPECT_EQ(sp.eccErrors, 0);
        for (uint32_t w = 0; w < 67; ++w)
            EXPECT_EQ(Le32(sp.main, 4 * w), w >= 32 && w <= 35 ? 0xFFFFFFFFu : 0u) << "word " << w;
        EXPECT_EQ(Le32(sp.main, 4 * 67), 0xFFFFFFFCu);
    }
    r->Teardown();
    EXPECT_TRUE(r->Problems().empty());
}

// Table pages whose first entry index (page x 512 entries) is at or past
// the image's block count are the image's pages: sector layout only, the
// spare bytes (ECC included) from the file.
TEST_F(MtkV310Scheme, TablePagePastTheCountStaysTheImages) {
    const ImFile f = MakeFile();
    Run(f, {{}, {5}, {11, 301}, {2, 4094, 4095}});
    EXPECT_TRUE(r->Problems().empty()) << r->Problems().front();
    auto img = [&](uint32_t l, uint32_t pg) { return f.pages.count(l * kPpb + pg) ? f.pages.at(l * kPpb + pg) : Bytes(kPage, 0); };
    // logical first block, pages: 0x01 (3 blocks), 0x21 (2 blocks, table on page 1), 0x40 (3 blocks)
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> cases = {
        {8, {1, 2, 63}}, {11, {2, 3, 63}}, {13, {1, 63}}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        for (const auto& [l, pages] : cases)
            for (uint32_t pg : pages) {
                const Bytes want = img(l, pg);
                DevPage got = Read(r->Nand(d).Page(r->BlockMap()[l][static_cast<size_t>(d)], pg));
                EXPECT_EQ(got.main, Bytes(want.begin(), want.begin() + kMain)) << "logical " << l << " page " << pg;
                EXPECT_EQ(got.spare, Bytes(want.begin() + kMain, want.end())) << "logical " << l << " page " << pg;
            }
    }
    r->Teardown();
}

// Socket 0 runs out of file-system map entries (both group-1 blocks bad):
// it fails, and sockets 1 to 3 are still placed and programmed.
TEST_F(MtkV310Scheme, EverySocketMappedWhenOneFails) {
    const ImFile f = MakeFile();
    Run(f, {{301, 303}, {}, {}, {}});
    EXPECT_TRUE(r->Problems().empty()) << r->Problems().front();
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 0x1u);
    EXPECT_EQ(static_cast<int>(host.FailReports()[0].op), 6);
    const auto log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks on SKT 4 \n"), log.end());
    EXPECT_TRUE(r->Nand(0).ProgrammedBlocks().empty());
    auto img = [&](uint32_t l, uint32_t pg) { return f.pages.count(l * kPpb + pg) ? f.pages.at(l * kPpb + pg) : Bytes(kPage, 0); };
    for (int d = 1; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        for (auto [l, p] : BaseMap()) EXPECT_EQ(r->BlockMap()[l][static_cast<size_t>(d)], p) << "logical " << l;
        EXPECT_EQ(r->BlockMap()[0][static_cast<size_t>(d)], 4095u);
        const Bytes want = img(9, 5);
        DevPage plain = Read(r->Nand(d).Page(BaseMap().at(9), 5));
        EXPECT_EQ(plain.main, Bytes(want.begin(), want.begin() + kMain));
        EXPECT_EQ(hw::load_be16(r->Nand(d).Page(4095, 0) + 512), 0x1234);
    }
    r->Teardown();
    EXPECT_TRUE(r->Problems().empty());
}

std::vector<uint8_t> Text(size_t n) {
    std::vector<uint8_t> t(n + 1, 0);
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<uint8_t>('A' + i % 26);
    return t;
}

// "MTK: Rmark pattern": up to 511 bytes are written from byte 0 of the
// remark page (the BI at 512 stays); 512 bytes or more are refused, and the
// setting's buffer goes back to the host either way.
TEST_F(MtkV310Scheme, RmarkPatternOf511BytesWritten) {
    host.SetBytes("MTK: Rmark pattern", Text(511));
    Run(MakeFile(), {{}, {}, {}, {4095}});
    EXPECT_TRUE(r->Problems().empty()) << r->Problems().front();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const uint8_t* rp = r->Nand(d).Page(d == 3 ? 4094 : 4095, 0);
        const std::vector<uint8_t> t = Text(511);
        for (size_t i = 0; i < 511; ++i) ASSERT_EQ(rp[i ^ 1u], t[i]) << "byte " << i;
        EXPECT_EQ(rp[511 ^ 1u], 0xFF);
        EXPECT_EQ(hw::load_be16(rp + 512), 0x1234);
    }
    r->Teardown();
    EXPECT_TRUE(r->Problems().empty());
}

// A byte array without its terminating 0: the host's buffer ends it, and
// the remark page gets the three bytes and nothing of what follows them.
TEST_F(MtkV310Scheme, RmarkPatternWithoutItsZeroEndsAtItsBytes) {
    host.SetBytes("MTK: Rmark pattern", {65, 66, 67});
    Run(MakeFile(), {{}, {}, {}, {4095}});
    EXPECT_TRUE(r->Problems().empty()) << r->Problems().front();
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const uint8_t* rp = r->Nand(d).Page(d == 3 ? 4094 : 4095, 0);
        const uint8_t want[] = {'A', 'B', 'C'};
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rp[i ^ 1u], want[i]) << "byte " << i;
        for (size_t i = 3; i < 512; ++i) ASSERT_EQ(rp[i ^ 1u], 0xFF) << "byte " << i;
        EXPECT_EQ(hw::load_be16(rp + 512), 0x1234);
    }
    r->Teardown();
    EXPECT_TRUE(r->Problems().empty());
}

TEST_F(MtkV310Scheme, RmarkPatternOf512BytesRefused) {
    for (size_t n : {512u, 2000u}) {
        SCOPED_TRACE(n);
        host.SetBytes("MTK: Rmark pattern", Text(n));
        const size_t buffers = host.LiveBuffers();
        r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
        MakeFile().Commit(host.Image());
        const sim::HostError e = Catch([&] { r->Init(0xE8); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "MTK: Rmark pattern longer than 511 bytes.\n");
        r.reset();
        EXPECT_EQ(host.LiveBuffers(), buffers);
    }
}

// "MTK: Rmark pattern BI": 0xFFFF (the good-block value, also as the low
// 16 bits of a larger value) is refused; another value is the remark
// indicator that the remark page carries and the page check looks for,
// for this job only.
TEST_F(MtkV310Scheme, RmarkPatternBiFFFFRefused) {
    for (uint32_t v : {0xFFFFu, 0x1FFFFu}) {
        SCOPED_TRACE(v);
        host.SetNumber("MTK: Rmark pattern BI", v);
        r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
        MakeFile().Commit(host.Image());
        const sim::HostError e = Catch([&] { r->Init(0xE8); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "MTK: Rmark pattern BI must not be 0xFFFF.\n");
        r.reset();
    }
}

TEST_F(MtkV310Scheme, RmarkPatternBiReplacesTheIndicatorForOneJob) {
    host.SetNumber("MTK: Rmark pattern BI", 0x5A5A);
    r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
    MakeFile().Commit(host.Image());
    Bytes remark(kPage, 0xFF), old(kPage, 0xFF);
    hw::store_be16(remark.data() + 512, 0x5A5A);
    hw::store_be16(old.data() + 512, 0x1234);
    for (int d = 0; d < 4; ++d) {
        r->SetBadBlocks(d, {4094, 4095});
        r->PlantPage(d, 4093, 0, d == 2 ? old : remark);  // socket 2 carries the default indicator
    }
    r->Init(0xE8);
    r->PowerUp();
    uint8_t table[4096] = {};
    EXPECT_EQ(r->Scheme()->BB_GetBadBlockInfo(table), 0);  // 0x1234 is a bad block under 0x5A5A
    r->Teardown();

    r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
    MakeFile().Commit(host.Image());
    for (int d = 0; d < 4; ++d) {
        r->SetBadBlocks(d, {4094, 4095});
        r->PlantPage(d, 4093, 0, remark);
    }
    r->Init(0xE8);
    r->PowerUp();
    EXPECT_NE(r->Scheme()->BB_GetBadBlockInfo(table), 0);
    EXPECT_EQ(table[4093], 0x00);
    EXPECT_EQ(table[4094], 0x0F);
    r->Erase();
    r->Program();
    for (int d = 0; d < 4; ++d) EXPECT_EQ(hw::load_be16(r->Nand(d).Page(4093, 0) + 512), 0x5A5A);
    r->Teardown();
    EXPECT_TRUE(r->Problems().empty()) << r->Problems().front();

    // The next job without the setting is back at 0x1234.
    host.Remove("MTK: Rmark pattern BI");
    r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
    MakeFile().Commit(host.Image());
    r->Init(0xE8);
    r->PowerUp();
    r->Program();
    EXPECT_EQ(hw::load_be16(r->Nand(0).Page(4095, 0) + 512), 0x1234);
    r->Teardown();
}

// With "bad block detection" 1 the algorithm has no fallback: a fresh
// device (no remark block) stops power-up.
TEST_F(MtkV310Scheme, FreshDeviceStopsPowerUpWithoutFallback) {
    r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
    MakeFile().Commit(host.Image());
    r->SetBadBlockDetection(1);
    r->Init(0xE8);
    const sim::HostError e = Catch([&] { r->PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Unknown error calling BadBlockMemUpdate");
    r->Teardown();
}

struct Malformed {
    const char* name;
    std::function<void(ImFile&)> mutate;
    const char* text;
};

class MtkV310Malformed : public MtkV310Scheme, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MtkV310Malformed, RefusedWithItsError) {
    ImFile f = MakeFile();
    GetParam().mutate(f);
    r = std::make_unique<rig::SchemeRig>(host, rig::BuildGeometry());
    f.Commit(host.Image());
    const sim::HostError e = Catch([&] { r->Init(0xE8); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, GetParam().text);
    r.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Files, MtkV310Malformed,
    ::testing::Values(
        Malformed{"IoWidth8", [](ImFile& f) { f.Put32(0, 8, 8); }, "IM File is unmatch with device"},
        Malformed{"BlockSize", [](ImFile& f) { f.Put32(0, 0, 2048 | (256u << 16)); }, "IM File is unmatch with device"},
        Malformed{"FdmVer", [](ImFile& f) { f.Put32(0, 12, 0x400 | (3u << 16)); }, "IM File is not supported"},
        Malformed{"FeatureSet", [](ImFile& f) { f.Put32(0, 8, 16 | (1u << 8)); }, "IM File is not supported"},
        Malformed{"TableOffsetBeyondImage", [](ImFile& f) { f.Put32(0, 36, 0x7FFFFFF0u); },
                  "IM File Error: image table offset.\n"},
        Malformed{"OffsetInSpare", [](ImFile& f) { f.Put32(0, 40, 2100); }, "IM File Error: control list offset.\n"},
        Malformed{"ControlEntryOffDevice", [](ImFile& f) { f.Put32(0, 1028, 5000); }, "IM File Error: control list entry.\n"},
        Malformed{"ControlDuplicate", [](ImFile& f) { f.Put32(0, 1032, 0); }, "IM File Error: control list entry.\n"},
        Malformed{"ControlSizeHuge", [](ImFile& f) { f.Put32(0, 1024, 0xFFFFFFFFu); }, "IM File Error: control list size.\n"},
        Malformed{"ImageOnBlock0", [](ImFile& f) { f.Put32(0, 512 + 16, 0); }, "DummyBlk shouldn't be programmed!"},
        Malformed{"ImageBeyondDevice", [](ImFile& f) { f.Put32(0, 512 + 20, 0xFFFFFFF0u); },
                  "IM File Error: code image beyond the device.\n"},
        Malformed{"BImageNotLast", [](ImFile& f) { f.Put32(0, 512 + 16 + 8, 0x80); }, "B-Image is not the last code image"},
        Malformed{"CbrCountZero", [](ImFile& f) { f.Put32(4, 20, 0); }, "Invalid mImage[0] blocks"},
        Malformed{"CbrCountHuge", [](ImFile& f) { f.Put32(4, 20, 0x80000001u); }, "Invalid mImage[0] blocks"},
        Malformed{"TooManyBootImages", [](ImFile& f) { f.Put32(0, 44, 200 | (7u << 16)); }, "IM File Error: too many boot images.\n"},
        Malformed{"NoImage", [](ImFile& f) { f.Put32(0, 44, 2); }, "IM File Error: no code image.\n"},
        Malformed{"RegionZeroLead", [](ImFile& f) { f.Put32(20, 0, 0); }, "IM File Error: file-system region header.\n"},
        Malformed{"RegionNoGroups", [](ImFile& f) { f.Put32(20, 4, 0); }, "IM File Error: file-system region header.\n"},
        Malformed{"RegionEntriesHuge", [](ImFile& f) { f.Put32(20, 8, 0x40000000u); }, "IM File Error: file-system region header.\n"},
        Malformed{"RegionFirstFree", [](ImFile& f) { f.Put32(20, 20, 6); }, "IM File Error: file-system region header.\n"},
        Malformed{"RegionBeyondImage", [](ImFile& f) { f.Put32(24, 28, 3000000); }, "IM File Error.\n"},
        Malformed{"MapEntryGroup", [](ImFile& f) { f.Put32(20, 48, 300u << 8 | 5); }, "IM File Error: file-system map entry.\n"},
        Malformed{"MapEntryBlock", [](ImFile& f) { f.Put32(20, 48, 9000u << 8); }, "IM File Error: file-system map entry.\n"}),
    [](const ::testing::TestParamInfo<Malformed>& i) { return std::string(i.param.name); });

}  // namespace
