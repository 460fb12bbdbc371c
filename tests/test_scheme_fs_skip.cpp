// Skip layouts with file-system structures, through the scheme rig, each
// checked by a target-side reader written here from the on-flash formats:
//   0xA6 (EFFS list page): the list page's CRC, ECC and list against the
//        socket's bad blocks, and the image recovered by skipping;
//   0x92 (EMP): the plain skip, the two file-system blocks required good,
//        the fixed mark descriptor;
//   0x76 (Feldora, OKNFS system block): the system block decoded from its
//        raw chunks (every codeword's roots checked), the three lists, and
//        the image recovered by skipping within each area.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_FeldoraZK4_Skip.h"
#include "BBMgr_Skip_HCC_EFFS.h"
#include "SchemeList.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bytes = std::vector<uint8_t>;
using Bad4 = std::array<std::set<uint32_t>, 4>;
using u32 = uint32_t;

// The bytes are widened to unsigned before the shift; as int, a top byte of 0x80 or more shifted
// by 24 would not fit.
u32 Le32(const uint8_t* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }
u32 Le16(const uint8_t* p) { return u32{p[0]} | u32{p[1]} << 8; }

Bytes PatternPage(const Geometry& g, u32 b, u32 p) {
    Bytes page(g.PageBytes());
    // The value depends on block, page and offset, modulo 256. Going one block further adds 7 to
    // every byte and one page further adds 13, so data that landed on a neighbouring block or page
    // does not compare equal.
    for (u32 i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(b * 7 + p * 13 + i * 3 + 1);
    return page;
}
// A few pages of each of the given image blocks carry a pattern; the rest
// of the image reads erased.
void FillBlocks(sim::SimHost& h, const Geometry& g, const std::set<u32>& blocks) {
    // Pages 7 and 8 are among those filled because the system block of 0x76 ends with page 7: page
    // 8 is the first page of block 0 that must still show the image.
    for (u32 b : blocks)
        for (u32 p : {0u, 1u, 7u, 8u, g.pagesPerBlk - 1}) h.Image().SetPage(b, p, PatternPage(g, b, p));
}
Bytes ImagePage(sim::SimHost& h, const Geometry& g, u32 b, u32 p) {
    Bytes want(g.PageBytes());
    // The offset is computed in 64 bits from block, page and page size. Pages without a pattern
    // are returned as well, as the erased bytes the image gives for them.
    h.Image().Read((uint64_t{b} * g.pagesPerBlk + p) * g.PageBytes(), want.size(), want.data());
    return want;
}
// The default of 2112 bytes fits the 8-bit geometry with 2048 + 64 bytes. The 16-bit one has (1024
// + 64) * 2 = 2176, so callers that run on both pass the size.
Bytes DevicePage(const SchemeRig& r, int d, u32 blk, u32 p, u32 pageBytes = 2112) {
    const uint8_t* q = r.Nand(d).Page(blk, p);
    return Bytes(q, q + pageBytes);
}
u32 GoodBlock(const std::set<u32>& bad, u32 from, u32 k) {
    // Finds the good block number k, counted from 0, at or after from. With {5, 6} bad and k = 5,
    // blocks 0 to 4 bring k down to 0, 5 and 6 are passed over, and 7 is returned. The loop has no
    // upper limit.
    for (u32 b = from;; ++b) {
        if (bad.count(b) != 0) continue;
        if (k-- == 0) return b;
    }
}

// ---- 0xA6: the list page's codes, bit by bit as the target computes them ----

u32 EffsCrcBitwise(const uint8_t* d, size_t n) {
    // The register starts at 1, takes the low bit of each byte first and is returned without a
    // final inversion. No data therefore gives 1, and the single byte 0x01 gives 0: its first bit
    // cancels the start value and the zero bits that follow leave 0.
    u32 r = 1;
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b) {
            const u32 bit = (d[i] >> b) & 1u;
            r = ((r ^ bit) & 1u) != 0 ? (r >> 1) ^ 0x84088000u : r >> 1;
        }
    return r;
}
u32 EffsEccBitwise(const uint8_t* d, size_t n) {
    u32 e = 0;
    // Each set bit at position k, counted from 0, adds (k + 1) * 0xFFFF by exclusive or: bit 0
    // gives 0xFFFF, bit 1 gives 0x1FFFE. Whole 32-bit words are read, so up to three odd bytes at
    // the end would be ignored.
    for (size_t j = 0; j < n / 4; ++j) {
        const u32 w = Le32(d + 4 * j);
        for (u32 i = 0; i < 32; ++i)
            if ((w >> i) & 1u) e ^= (static_cast<u32>(32 * j + i) + 1u) * 0xFFFFu;
    }
    return e;
}

TEST(EffsCodes, KnownValuesAndTheBitwiseForms) {
    using S = BBMgr_Skip_HCC_EFFS;
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    uint8_t out[4] = {};
    EXPECT_EQ(S::CalculateECC_Page63_CRC32(out, abc, 3), 0x03794644u);
    EXPECT_EQ(Le32(out), 0x03794644u);
    // Without data the length is ignored and the start value 1 comes back, also through the output
    // pointer.
    EXPECT_EQ(S::CalculateECC_Page63_CRC32(out, nullptr, 100), 1u);
    EXPECT_EQ(Le32(out), 1u);
    // CRC32Helper is the step for one byte; chained from the start value 1 it must reach the
    // result of the whole run.
    u32 reg = 1;
    for (uint8_t b : abc) reg = S::CRC32Helper(reg, b);
    EXPECT_EQ(reg, 0x03794644u);
    // Single bytes, an empty run and longer runs against the bit loop.
    struct CrcCase {
        Bytes data;
    };
    std::mt19937 rng(163);
    // The length 2040 is that of the list page's checked part, bytes 8 to 2047. The short runs
    // cover the empty case and single bytes with the first, the last, all or no bits set.
    std::vector<Bytes> runs = {{}, {0x00}, {0x01}, {0x80}, {0xFF}, Bytes(2040, 0xFF), Bytes(2040, 0x00)};
    for (size_t n : {1u, 7u, 8u, 9u, 64u, 2040u}) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        runs.push_back(b);
    }
    for (const Bytes& b : runs) EXPECT_EQ(S::CalculateECC_Page63_CRC32(nullptr, b.data(), static_cast<u32>(b.size())),
                                          EffsCrcBitwise(b.data(), b.size()))
        << b.size() << " bytes";

    Bytes page(2048, 0xFF);
    // For an erased page all 16384 position codes are present and cancel out to 0.
    EXPECT_EQ(S::CalculateECC_SpareArea(out, page.data(), 2048), 0u);
    for (int round = 0; round < 4; ++round) {
        for (auto& x : page) x = static_cast<uint8_t>(rng());
        EXPECT_EQ(S::CalculateECC_SpareArea(out, page.data(), 2048), EffsEccBitwise(page.data(), 2048));
        EXPECT_EQ(Le32(out), EffsEccBitwise(page.data(), 2048));
    }
}

TEST(EffsCodes, OneMoreBitChangesTheEccByItsPositionCode) {
    using S = BBMgr_Skip_HCC_EFFS;
    std::mt19937 rng(2052);
    Bytes page(2048, 0);
    // Joining two random values with "and" leaves about a quarter of the bits set, so the page is
    // neither empty nor evenly filled.
    for (auto& x : page) x = static_cast<uint8_t>(rng() & rng());
    for (u32 k : {0u, 1u, 7u, 8u, 31u, 32u, 1000u, 16383u}) {
        Bytes p = page;
        // The bit is cleared first, whatever its value was, so setting it below is certain to be a
        // change. The exclusive or of both results then leaves that bit's term alone: for bit 31
        // it is 32 * 0xFFFF.
        p[k / 8] = static_cast<uint8_t>(p[k / 8] & ~(1u << (k % 8)));
        const u32 before = S::CalculateECC_SpareArea(nullptr, p.data(), 2048);
        p[k / 8] = static_cast<uint8_t>(p[k / 8] | (1u << (k % 8)));
        EXPECT_EQ(S::CalculateECC_SpareArea(nullptr, p.data(), 2048) ^ before, (k + 1) * 0xFFFFu) << "bit " << k;
    }
}

// What the target reads from the list page of one socket; the image behind
// it by skipping the listed blocks.
void CheckEffsSocket(const SchemeRig& r, sim::SimHost& h, const Geometry& g, int d, const std::set<u32>& bad) {
    SCOPED_TRACE("DUT" + std::to_string(d));
    // The list page moves with image block 0: it is the last page of the first good block, which
    // is device block 0 in the tests here.
    const u32 block0 = GoodBlock(bad, 0, 0);
    const Bytes list = DevicePage(r, d, block0, g.pagesPerBlk - 1, g.PageBytes());
    const uint8_t head[4] = {0x42, 0x23, 0x1A, 0xBB}, tail[4] = {0x53, 0x74, 0x98, 0x78};
    EXPECT_TRUE(std::equal(head, head + 4, list.begin()));
    EXPECT_TRUE(std::equal(tail, tail + 4, list.begin() + 2056));
    // The two codes are nested. The CRC at byte 4 covers bytes 8 to 2047; the ECC at byte 2052
    // covers bytes 0 to 2047 and so includes the marker and the CRC. A changed list therefore
    // shows in both.
    EXPECT_EQ(Le32(&list[4]), EffsCrcBitwise(&list[8], 2040));
    EXPECT_EQ(Le32(&list[2052]), EffsEccBitwise(list.data(), 2048));
    const u32 n = Le16(&list[8]);
    std::vector<u32> listed;
    // The count sits at byte 8 and the 16-bit block numbers follow from byte 10. The comparison
    // below also demands ascending order, since the expected vector comes from a set.
    for (u32 i = 0; i < n; ++i) listed.push_back(Le16(&list[10 + 2 * i]));
    EXPECT_EQ(listed, std::vector<u32>(bad.begin(), bad.end()));
    // Everything behind the list has to be erased except bytes 2052 to 2059, where the ECC and the
    // closing marker stand.
    for (u32 i = 10 + 2 * n; i < list.size(); ++i)
        if (i < 2052 || i >= 2060) {
            ASSERT_EQ(list[i], 0xFF) << "byte " << i;
        }
    // The image by skipping the listed blocks; only the list page differs.
    const std::set<u32> skipped(listed.begin(), listed.end());
    for (u32 b = 0; b < g.imgBlocks; ++b) {
        const u32 dev = GoodBlock(skipped, 0, b);
        for (u32 p = 0; p < g.pagesPerBlk; ++p) {
            if (b == 0 && p == g.pagesPerBlk - 1) continue;
            ASSERT_EQ(DevicePage(r, d, dev, p, g.PageBytes()), ImagePage(h, g, b, p)) << "image " << b << ":" << p << " on " << dev;
        }
    }
}

class FsSkipSchemes : public BbmFixture {};

// One byte more than 1004 blocks of 64 pages of 2112 bytes hold.
constexpr const char kLost[] =
    "User data image size exceeds maximum available size (135708673 bytes provided, 135708672 bytes max)";

Geometry Build16(u32 img) {
    Geometry g = rig::BuildGeometry();
    g.imgBlocks = img;
    return g;
}

TEST_F(FsSkipSchemes, EffsListPagePerSocket) {
    std::vector<rig::PlacementCase> cases;
    // The last number comes to 1023 + 3000 = 4023, which exists only on the 4096-block device. For
    // the 1024-block one, socket 3's set is exchanged below.
    const Bad4 bad = {{{}, {5, 1000}, {1, 2, 9}, {3, 4095 % 1024 + 3000}}};
    for (const Geometry& g : {Build16(12), rig::Large8(12, 1024)}) {
        rig::PlacementCase c;
        c.name = g.width == 16 ? "Build16" : "Large8";
        c.g = g;
        c.scheme = 0xA6;
        c.bad = bad;
        if (g.devBlocks <= 3000 + 4095 % 1024) c.bad[3] = {3, 1023};
        c.settings = [g](sim::SimHost& h) {
            h.SetDefaultSelection(g.imgBlocks, true);
            std::set<u32> all;
            for (u32 b = 0; b < g.imgBlocks; ++b) all.insert(b);
            FillBlocks(h, g, all);
        };
        const Bad4 want = c.bad;
        // The geometry and the bad sets are captured by value, because the check runs inside
        // RunPlacements, after the loop's variables are gone.
        c.check = [this, g, want](const SchemeRig& r) {
            for (int d = 0; d < 4; ++d) CheckEffsSocket(r, host, g, d, want[static_cast<size_t>(d)]);
        };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

TEST_F(FsSkipSchemes, EffsListPageVectors) {
    // The documented pages: no bad blocks, and bad blocks 5 and 1000.
    SchemeRig r(host, rig::Large8(4, 1024));
    r.SetBadBlocks(1, {5, 1000});
    r.Init(0xA6);
    r.PowerUp();
    for (int d : {0, 1}) {
        // Preset to the other mode, so the check after the call proves that the scheme changed it.
        // Each socket has its own list, hence its own page buffer.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data[4] = {};
        ImagePageInfo info{};
        // Page 63 is the last page of image block 0 and the one the scheme replaces. It is asked
        // for directly; nothing is programmed in this test.
        r.Scheme()->PageDataGet(0, 63, mode, data, info);
        ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        const Bytes head(data[d], data[d] + 16);
        const Bytes ecc(data[d] + 2052, data[d] + 2056);
        if (d == 0) {
            EXPECT_EQ(head, (Bytes{0x42, 0x23, 0x1A, 0xBB, 0x7C, 0x8C, 0x68, 0x81, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
            EXPECT_EQ(ecc, (Bytes{0xD9, 0xFF, 0x26, 0x00}));
        } else {
            // After the marker and the CRC come the count 2, then 5 and 1000 low byte first: 1000
            // is 0x03E8, stored as E8 03.
            EXPECT_EQ(head, (Bytes{0x42, 0x23, 0x1A, 0xBB, 0x5A, 0x1A, 0xA2, 0xAF, 0x02, 0x00, 0x05, 0x00, 0xE8, 0x03, 0xFF, 0xFF}));
            EXPECT_EQ(ecc, (Bytes{0xBC, 0xFF, 0x43, 0x00}));
        }
    }
    r.Teardown();
    EXPECT_NE(Console().find("BBMgr_Skip_HCC_EFFS: dtor\n"), std::string::npos);
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

TEST_F(FsSkipSchemes, EffsRefusals) {
    std::vector<rig::PlacementCase> cases;
    auto err = [&](const std::string& name, const Geometry& g, u32 code, const std::string& text,
                   std::function<void(sim::SimHost&)> settings = {}) {
        rig::PlacementCase c;
        c.name = name;
        c.g = g;
        c.scheme = 0xA6;
        c.error = code;
        c.errorText = text;
        c.settings = std::move(settings);
        cases.push_back(c);
    };
    err("SmallPages", rig::Small8(12, 1024), 553, "Page Size is not supported");
    Geometry many = rig::Large8(12, 2048);
    many.blkBadMax = 1019;  // the list holds 1020
    err("ListBeyondTheMainArea", many, 553, "");
    Geometry most = rig::Large8(12, 2048);
    // The largest list that fits: 1018 allowed bad blocks make a list of 1019 numbers, which take
    // bytes 10 to 10 + 2 * 1019 = 2048. One number more would end at 2050, outside the main area.
    most.blkBadMax = 1018;
    {
        rig::PlacementCase c;
        c.name = "ListOf1019";
        c.g = most;
        c.scheme = 0xA6;
        c.settings = [most](sim::SimHost& h) { h.SetDefaultSelection(most.imgBlocks, true); };
        cases.push_back(c);
    }
    // More user data than the blocks programmed hold: 1024 - 20 blocks.
    const Geometry full = rig::Large8(1024, 1024);
    err("UserDataLost", full, 41, kLost, [full](sim::SimHost& h) {
        // The sum is formed in 64 bits and is one byte above what 1024 - 20 = 1004 blocks hold, so
        // the limit itself is what gets tested.
        h.SetStringItem(18, std::to_string(uint64_t{1004} * full.BlockBytes() + 1));
    });
    RunPlacements(cases);
}

// ---- 0x92 ---------------------------------------------------------------------------

TEST_F(FsSkipSchemes, EmpSkipAndRequiredBlocks) {
    std::vector<rig::PlacementCase> cases;
    for (const Geometry& g : {Build16(12), rig::Large8(12, 1024)}) {
        const std::string w = g.width == 16 ? "Build16" : "Large8";
        auto make = [&](const std::string& name, const Bad4& bad) {
            rig::PlacementCase c;
            c.name = name + w;
            c.g = g;
            c.scheme = 0x92;
            c.bad = bad;
            c.settings = [g](sim::SimHost& h) {
                h.SetDefaultSelection(g.imgBlocks, true);
                std::set<u32> all;
                for (u32 b = 0; b < g.imgBlocks; ++b) all.insert(b);
                FillBlocks(h, g, all);
            };
            c.check = [this, g, bad](const SchemeRig& r) {
                EXPECT_EQ(r.SpecialMark(), (std::vector<uint16_t>{3, 3, 0, 0, 0, 3, 15}));
                for (int d = 0; d < 4; ++d) {
                    // A failed socket leaves the operation, so its device need not hold the image.
                    // In the case with block 1 bad this leaves out socket 2.
                    if (host.DutFailed(d)) continue;
                    for (u32 b = 0; b < g.imgBlocks; ++b)
                        for (u32 p : {0u, 8u, g.pagesPerBlk - 1})
                            ASSERT_EQ(DevicePage(r, d, GoodBlock(bad[static_cast<size_t>(d)], 0, b), p, g.PageBytes()),
                                      ImagePage(host, g, b, p))
                                << "DUT" << d << " image " << b << ":" << p;
                }
            };
            return c;
        };
        // Socket 3 shows the skip over two blocks: with 3 and 11 bad, image block 4 goes to 5, and
        // image block 11 goes to 13, as both bad blocks lie before it.
        rig::PlacementCase skip = make("Skip", {{{}, {5, 6}, {9}, {11, 3}}});
        skip.map = {{5, {5, 7, 5, 6}}, {4, {4, 4, 4, 5}}, {11, {11, 13, 12, 13}}};
        cases.push_back(skip);
        // Only blocks 0 and 1 are required good. Block 1 bad fails socket 2, while block 7 bad on
        // socket 3 is just skipped. The translation still answers for the failed socket: 1 goes to
        // 2.
        rig::PlacementCase ifbs = make("IfbsBad", {{{}, {}, {1}, {7}}});
        ifbs.failing = 0b0100;
        ifbs.texts = {"\tIFBS block of DUT3\tis bad\n"};
        ifbs.map = {{1, {1, 1, 2, 1}}};
        cases.push_back(ifbs);
    }
    RunPlacements(cases);
}

TEST_F(FsSkipSchemes, EmpBlockZeroFailsTwiceWhenTheHostGoesOn) {
    SchemeRig r(host, rig::Large8(4, 1024));
    // With the answer 1 the host goes on after a failure, so the checks that follow the base's
    // still run and report as well.
    host.SetFailAnswer(1);
    r.SetBadBlocks(0, {0, 1});
    r.Init(0x92);
    r.PowerUp();
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Block 0 is bad on Skt4"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "\tMBBS block of DUT1\tis bad\n"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "\tIFBS block of DUT1\tis bad\n"), log.end());
    // The base check, then the scheme's two lines, each with flag 0.
    u32 fails = 0;
    // Only reports for socket 0 alone are counted: one for the base's check of block 0 and one for
    // each of the two required blocks, three in all.
    for (const auto& f : host.FailReports())
        if (f.dutMask == 1) {
            ++fails;
            EXPECT_EQ(f.flag, 0u);
            EXPECT_EQ(f.op, BadBlockMgr::kFailBadBlocks);
        }
    EXPECT_EQ(fails, 3u);
    r.Teardown();
    EXPECT_NE(Console().find("BBMgr_EMP_SDKR2A:\tdtor\n"), std::string::npos);
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

TEST_F(FsSkipSchemes, EmpRefusals) {
    // The descriptor is the last host buffer Initialize takes.
    BadBlockMgr::BB_SCHEME_PARAMS p = rig::Large8(4, 1024).Params(&host);
    BadBlockMgr* probe = schemes::Build(0x92, &p);
    ASSERT_NE(probe, nullptr);
    const size_t before = host.AllocCount();
    probe->Initialize();
    // The number of allocations is measured on a first object instead of being written down, so
    // the test keeps aiming at the last one if Initialize takes more or fewer buffers.
    const uint32_t n = static_cast<uint32_t>(host.AllocCount() - before);
    probe->DeleteObj();
    // A second object is needed, since the first already holds its buffers. It must take the same
    // number of them for n to hit the last.
    BadBlockMgr* s = schemes::Build(0x92, &p);
    host.FailNthAlloc(n);
    const sim::HostError e = Catch([&] { s->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Malloc is not successful.");
    s->DeleteObj();
    EXPECT_EQ(host.LiveBuffers(), 0u);

    // User data beyond the blocks programmed (1024 - 20).
    std::vector<rig::PlacementCase> cases;
    const Geometry full = rig::Large8(1024, 1024);
    rig::PlacementCase c;
    c.name = "UserDataLost";
    c.g = full;
    c.scheme = 0x92;
    c.error = 41;
    c.errorText = kLost;
    c.settings = [full](sim::SimHost& h) {
        h.SetStringItem(18, std::to_string(uint64_t{1004} * full.BlockBytes() + 1));
    };
    cases.push_back(c);
    RunPlacements(cases);
}

// ---- 0x76: the OKNFS system block as the target reads it --------------------

// GF(2^10) with x^10 + x^3 + 1, built here apart from the module's engine.
struct Gf10 {
    // The power table is laid out twice in a row. The sum of two logarithms is at most 1022 + 1022
    // = 2044, so a product needs no reduction modulo 1023. The logarithm of 0 does not exist and
    // stays unset; Mul answers zero factors before looking.
    u32 exp[2046], log[1024];
    Gf10() {
        u32 x = 1;
        for (u32 i = 0; i < 1023; ++i) {
            exp[i] = exp[i + 1023] = x;
            log[x] = i;
            x <<= 1;
            // Reduces by x^10 + x^3 + 1, which is 0x409: doubling 0x200 gives 0x400, and the
            // exclusive or leaves 0x009, that is x^3 + 1.
            if (x & 0x400u) x ^= 0x409u;
        }
    }
    u32 Mul(u32 a, u32 b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
};
const Gf10& Field() {
    static const Gf10 f;
    return f;
}
uint8_t Rev8(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1u) << (7 - i)));
    return r;
}

// The codeword of a stored chunk (528 bytes) as symbols: 520 data symbols,
// then R0 .. R5; lead bits checked zero.
std::vector<u32> ChunkSymbols(const uint8_t* chunk) {
    std::vector<u32> w;
    // A data byte is bit-reversed and fills the upper eight of the ten bits, leaving the lowest
    // two zero. The stored byte 0x01 becomes 0x80 and then the symbol 0x200.
    for (u32 i = 0; i < 520; ++i) w.push_back(u32{Rev8(chunk[i])} << 2);
    // The eight parity bytes are read as 64 bits, high bit of each byte first: 4 lead bits and 6
    // symbols of 10 bits. Within a symbol the bit that comes first is the lowest one.
    auto bit = [&](u32 q) { return (chunk[520 + q / 8] >> (7 - q % 8)) & 1u; };
    for (u32 q = 0; q < 4; ++q) EXPECT_EQ(bit(q), 0u);
    for (u32 s = 0; s < 6; ++s) {
        u32 v = 0;
        for (u32 j = 0; j < 10; ++j) v |= bit(4 + 10 * s + j) << j;
        w.push_back(v);
    }
    return w;
}
// True when the codeword vanishes at alpha^0 .. alpha^5.
bool RootsHold(const std::vector<u32>& w) {
    const Gf10& f = Field();
    for (u32 i = 0; i < 6; ++i) {
        u32 s = 0;
        // Horner's rule, with the first data symbol as the highest power. For i = 0 the factor is
        // 1, so the symbols' exclusive or must be zero.
        for (u32 c : w) s = f.Mul(s, f.exp[i]) ^ c;
        if (s != 0) return false;
    }
    return true;
}
// The parity by long division of m(x) x^6 by g(x) = prod (x - alpha^i).
std::vector<u32> ReferenceParity(const std::vector<u32>& msg) {
    const Gf10& f = Field();
    std::vector<u32> g{1};  // highest degree first
    for (u32 i = 0; i < 6; ++i) {
        std::vector<u32> n(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            n[k] ^= g[k];
            // Multiplies the polynomial so far by (x - alpha^i). In this field minus and plus are
            // both exclusive or, and the leading coefficient stays 1.
            n[k + 1] ^= f.Mul(g[k], f.exp[i]);
        }
        g = n;
    }
    std::vector<u32> rem(msg);
    // Six zero symbols behind the message stand for the factor x^6 and make room for the
    // remainder.
    rem.resize(msg.size() + 6, 0);
    for (size_t k = 0; k < msg.size(); ++k) {
        const u32 c = rem[k];
        if (c == 0) continue;
        // As g begins with 1, the step at j = 0 clears rem[k] itself. When the loop is done only
        // the last six symbols can be non-zero, and they are the parity.
        for (size_t j = 0; j < g.size(); ++j) rem[k + j] ^= f.Mul(c, g[j]);
    }
    return std::vector<u32>(rem.end() - 6, rem.end());
}

TEST(OknfsChunkCode, VectorsReferenceAndRoots) {
    using F = BBMgr_FeldoraZK4_Skip;
    Bytes out(528);
    Bytes zeros(520, 0);
    F::ecc_gen_ecc(zeros.data(), out.data());
    // The code is linear, so an all-zero chunk has all-zero parity.
    EXPECT_EQ(out, Bytes(528, 0));
    Bytes ones(520, 0xFF);
    F::shm_gen_ecc520(ones.data(), out.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 520), Bytes(520, 0xFF));
    EXPECT_EQ(Bytes(out.begin() + 520, out.end()), (Bytes{0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}));
    std::mt19937 rng(180);
    for (int round = 0; round < 6; ++round) {
        Bytes in(520);
        for (auto& x : in) x = static_cast<uint8_t>(rng());
        F::ecc_gen_ecc(in.data(), out.data());
        // The stored data has each group of four bytes reversed: out[0] is in[3] and out[3] is
        // in[0]. Doing it twice restores the order, which is how the reader below undoes it.
        for (u32 k = 0; k < 520; ++k) ASSERT_EQ(out[k], in[(k & ~3u) + 3 - (k & 3u)]) << k;
        const std::vector<u32> w = ChunkSymbols(out.data());
        EXPECT_TRUE(RootsHold(w));
        EXPECT_EQ(std::vector<u32>(w.end() - 6, w.end()), ReferenceParity(std::vector<u32>(w.begin(), w.begin() + 520)));
        // The four lead bits are the upper half of the first parity byte.
        EXPECT_EQ(out[520] & 0xF0, 0);
    }
    EXPECT_EQ(F::SwapEndian(0x11223344u), 0x44332211u);
}

struct OknfsRead {
    Bytes param;                          // the 16 KiB parameter image
    std::array<std::vector<u32>, 3> lists;  // each region's entries (block x 16)
};

// Socket d's system block from pages 0 .. 7 of device block 0.
OknfsRead ReadSystemBlock(const SchemeRig& r, int d) {
    OknfsRead o;
    // Eight pages with 2048 main bytes each make the 16384 bytes.
    o.param.assign(16384, 0);
    for (u32 i = 0; i < 8; ++i) {
        const uint8_t* raw = r.Nand(d).Page(0, i);
        // The factory mark's place stays erased on the pages that move it.
        if (i < 2) {
            EXPECT_EQ(Bytes(raw + 2048, raw + 2052), Bytes(4, 0xFF)) << "page " << i;
        }
        Bytes w(2112, 0);
        for (u32 c = 0; c < 4; ++c) {
            const uint8_t* chunk = raw + 528 * c;
            EXPECT_TRUE(RootsHold(ChunkSymbols(chunk))) << "page " << i << " chunk " << c;
            for (u32 k = 0; k < 520; ++k) w[528 * c + k] = chunk[(k & ~3u) + 3 - (k & 3u)];
        }
        // A chunk carries 520 data bytes; its first 512 belong to the parameter image and the
        // other 8 to the chunk's spare.
        for (u32 c = 0; c < 4; ++c) std::memcpy(&o.param[2048 * i + 512 * c], &w[528 * c], 512);
        // Raw bytes 2048 to 2051 lie at 2048 - 3 * 528 = 464 in the fourth chunk, which is slice
        // byte 3 * 512 + 464 = 2000. Pages 0 and 1 keep these four bytes at 512 in the first
        // chunk, so they are fetched from there.
        if (i < 2) std::memcpy(&o.param[2048 * i + 2000], &w[512], 4);
    }
    const u32 regions[3] = {0x0A00, 0x1200, 0x1A00};
    for (u32 k = 0; k < 3; ++k) {
        const uint8_t* g = &o.param[regions[k]];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(g), 8), "OKNFS1S0");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(g + 0x7F8), 8), "OKNFS1S0");
        const u32 n = Le32(g + 8);
        EXPECT_LE(n, 507u);
        // The limit of 507 is tested again because the check above does not stop the function. The
        // entries start at byte 12 and 12 + 4 * 507 = 0x7F8, where the closing signature begins.
        for (u32 e = 0; e < n && e < 507; ++e) o.lists[k].push_back(Le32(g + 12 + 4 * e));
        for (u32 e = n; e < 507; ++e) EXPECT_EQ(Le32(g + 12 + 4 * e), 0xFFFFFFFFu) << "region " << k;
    }
    return o;
}

struct Areas {
    // Sizes in blocks. The areas start at the fixed blocks 0, 384 and 1024, whatever their sizes
    // are.
    u32 boot, data1, data2;
};

// The target's own walk: area a's image blocks over its device blocks,
// skipping the blocks its region lists.
u32 TargetBlock(const OknfsRead& o, const Areas& a, u32 l) {
    auto listed = [&](u32 k) {
        std::set<u32> s;
        // An entry is a block number times 16, so 80 means block 5.
        for (u32 v : o.lists[k]) s.insert(v / 16);
        return s;
    };
    if (l < a.boot) return GoodBlock(listed(0), 0, l);
    if (l >= 384 && l < 384 + a.data1) return GoodBlock(listed(1), 384, l - 384);
    // This area has no upper bound here, unlike the other two, whose remaining blocks are padding
    // and have no device block.
    if (l >= 1024) return GoodBlock(listed(2), 1024, l - 1024);
    return rig::SchemeRig::kNoBlock;
}

void FeldoraSettings(sim::SimHost& h, const Areas& a) {
    h.SetNumber("Feldora_Skip: Boot and DMSS Size (in blocks)", a.boot);
    h.SetNumber("Feldora_Skip: Data 1 Size (in blocks)", a.data1);
    h.SetNumber("Feldora_Skip: Data 2 Size (in blocks)", a.data2);
}

Geometry Feldora8(u32 img) { return rig::Large8(img, 2048, 64); }

TEST_F(FsSkipSchemes, FeldoraSystemBlockAndAreas) {
    const Areas a{12, 6, 4};
    const Geometry g = Feldora8(1030);
    rig::PlacementCase c;
    c.name = "ThreeAreas";
    c.g = g;
    c.scheme = 0x76;
    // Blocks 200 and 1500 are expected in no list: 200 lies behind the 12 boot blocks and 1500 far
    // behind the 4 blocks of the third area. They must not shift any image block either.
    c.bad = {{{}, {5}, {200, 386}, {384, 1025, 1500}}};
    c.window = 8;
    c.settings = [g, a](sim::SimHost& h) {
        FeldoraSettings(h, a);
        std::set<u32> used;
        for (u32 b = 0; b < a.boot; ++b) used.insert(b);
        for (u32 b = 384; b < 384 + a.data1; ++b) used.insert(b);
        for (u32 b = 1024; b < 1024 + a.data2; ++b) used.insert(b);
        FillBlocks(h, g, used);
    };
    c.map = {{4, {4, 4, 4, 4}}, {5, {5, 6, 5, 5}}, {11, {11, 12, 11, 11}}, {384, {384, 384, 384, 385}},
             {387, {387, 387, 388, 388}}, {1024, {1024, 1024, 1024, 1024}}, {1025, {1025, 1025, 1025, 1026}},
             {1026, {1026, 1026, 1026, 1027}}};
    const Bad4 bad = c.bad;
    c.check = [this, g, a, bad](const SchemeRig& r) {
        const std::array<std::array<std::vector<u32>, 3>, 4> lists = {{
            {{{}, {}, {}}},
            {{{80}, {}, {}}},
            {{{}, {386 * 16}, {}}},
            {{{}, {384 * 16}, {1025 * 16}}},
        }};
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            const OknfsRead o = ReadSystemBlock(r, d);
            EXPECT_EQ(o.lists, lists[static_cast<size_t>(d)]);
            // The length of 19 is given to keep the terminating zero in the string, so that byte
            // is compared too.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&o.param[0]), 19), std::string("OKNFS_SYS_FAT_100S\0", 19));
            EXPECT_EQ(std::memcmp(&o.param[0x3E00], &o.param[0], 19), 0);
            EXPECT_EQ(Le32(&o.param[0x200]), 3u);
            EXPECT_EQ(Le32(&o.param[0x204]), 13u);
            EXPECT_EQ(Le32(&o.param[0x208]), 11u);
            // Each row is an offset and three words. The last two are a start and a length in
            // sixteenths of a block, and the records join up: 16 + 6128 = 6144 = 384 * 16, 6144 +
            // 10240 = 16384 = 1024 * 16, and 16384 + 16384 is the end of 2048 blocks.
            const u32 recs[3][4] = {{0x210, 0x00010001, 16, 6128}, {0x2B4, 0x00010001, 6144, 10240},
                                    {0x358, 0x00010001, 16384, 16384}};
            for (const auto& rec : recs)
                for (u32 k = 0; k < 3; ++k) EXPECT_EQ(Le32(&o.param[rec[0] + 4 * k]), rec[k + 1]) << rec[0];
            // Raw page 0 begins with the version string's first group reversed.
            EXPECT_EQ(Bytes(r.Nand(d).Page(0, 0), r.Nand(d).Page(0, 0) + 4), (Bytes{'F', 'N', 'K', 'O'}));
            // Every image block of the areas by the target's walk; the
            // system block in pages 0 .. 7 of block 0 instead of the image.
            std::set<u32> programmed;
            for (u32 l = 0; l < g.imgBlocks; ++l) {
                const bool used = l < a.boot || (l >= 384 && l < 384 + a.data1) || (l >= 1024 && l < 1024 + a.data2);
                if (!used) continue;
                const u32 dev = TargetBlock(o, a, l);
                programmed.insert(dev);
                for (u32 p = l == 0 ? 8 : 0; p < g.pagesPerBlk; ++p)
                    ASSERT_EQ(DevicePage(r, d, dev, p), ImagePage(host, g, l, p)) << "image " << l << ":" << p;
            }
            // Nothing else was written: the padding stays erased.
            for (u32 b : r.Nand(d).ProgrammedBlocks()) EXPECT_EQ(programmed.count(b), 1u) << "block " << b;
            // The reader takes the system block from device block 0, so no socket of this case may
            // have that block bad.
            EXPECT_EQ(bad[static_cast<size_t>(d)].count(0), 0u);
        }
    };
    RunPlacements({c});
}

// 370 bad blocks in the boot area: the list reaches slice bytes 2000..2003
// of page 1, which the raw page keeps in the first chunk's spare.
TEST_F(FsSkipSchemes, FeldoraListUnderTheMarkBytes) {
    Geometry g = Feldora8(1030);
    // Raised so that 370 bad blocks on one socket stay within the allowed count. The 13 boot
    // blocks then end at 382, still below 384 where the next area starts.
    g.blkBadMax = 400;
    std::set<u32> many;
    std::vector<u32> want;
    for (u32 b = 1; b <= 370; ++b) {
        many.insert(b);
        want.push_back(b * 16);
    }
    rig::PlacementCase c;
    c.name = "Boot370";
    c.g = g;
    c.scheme = 0x76;
    c.bad = {{{}, many, {}, {5}}};
    c.map = {{0, {0, 0, 0, 0}}, {1, {1, 371, 1, 1}}, {12, {12, 382, 12, 13}}};
    c.settings = [g](sim::SimHost& h) {
        FeldoraSettings(h, {13, 0, 0});
        std::set<u32> used;
        for (u32 b = 0; b < 13; ++b) used.insert(b);
        FillBlocks(h, g, used);
    };
    c.check = [want](const SchemeRig& r) {
        const OknfsRead o = ReadSystemBlock(r, 1);
        EXPECT_EQ(o.lists[0], want);
        // The last of the 370 entries: 0x0A00 + 12 + 4 * 369 = 4048, which is byte 2000 of page 1
        // and so passes through the moved bytes.
        EXPECT_EQ(Le32(&o.param[4048]), 370u * 16);
        EXPECT_EQ(ReadSystemBlock(r, 3).lists[0], (std::vector<u32>{80}));
    };
    RunPlacements({c});
}

// The documented mappings, through the scheme's translation after power-up.
TEST_F(FsSkipSchemes, FeldoraMappingEdgeCases) {
    struct Row {
        const char* name;
        std::set<u32> bad;
        std::vector<std::pair<u32, u32>> map;  // logical -> device (kNoBlock: padding)
        std::array<std::vector<u32>, 3> lists;
    };
    constexpr u32 kPad = SchemeRig::kNoBlock;
    const Row rows[] = {
        {"NoBadBlocks", {}, {{0, 0}, {99, 99}, {100, kPad}, {383, kPad}, {384, 384}, {583, 583}, {584, kPad},
                             {1023, kPad}, {1024, 1024}, {1500, 1500}}, {}},
        {"Bad50", {50}, {{49, 49}, {50, 51}, {99, 100}, {384, 384}}, {{{800}, {}, {}}}},
        {"PaddingBad200AndBad500", {200, 500}, {{99, 99}, {499, 499}, {500, 501}, {583, 584}}, {{{}, {8000}, {}}}},
        {"Bad384", {384}, {{384, 385}, {583, 584}}, {{{}, {6144}, {}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // TearDown comes first here, so the calls stay paired with gtest's own SetUp before the
        // body and TearDown after it.
        TearDown();
        SetUp();
        SchemeRig r(host, Feldora8(2048));
        FeldoraSettings(host, {100, 200, 300});
        r.SetBadBlocks(2, row.bad);
        r.Init(0x76);
        r.PowerUp();
        // Init(0x76) makes the rig build this class, which is what allows the cast; SysParam is a
        // member of that class.
        auto* f = static_cast<BBMgr_FeldoraZK4_Skip*>(r.Scheme());
        for (auto [l, want] : row.map) {
            uint32_t phys[4] = {};
            // A padding block has no device block, so translating it must raise the host error;
            // there is no result to compare after it.
            if (want == kPad) {
                const sim::HostError e = Catch([&] { f->BlockNumTranslate(l, phys); });
                EXPECT_EQ(e.code, 553u) << l;
                EXPECT_EQ(e.text, "A bad block (unused) padding sector is being translated.");
                continue;
            }
            f->BlockNumTranslate(l, phys);
            EXPECT_EQ(phys[2], want) << "logical " << l;
            // Socket 0 has no bad blocks, so its answer equals the logical number even where
            // socket 2's is shifted.
            EXPECT_EQ(phys[0], l) << "logical " << l;
        }
        const uint8_t* q = f->SysParam(2);
        ASSERT_NE(q, nullptr);
        const u32 regions[3] = {0x0A00, 0x1200, 0x1A00};
        for (u32 k = 0; k < 3; ++k) {
            std::vector<u32> got;
            // The entries are read from the scheme's own buffer at the offsets the device reader
            // uses, without the chunk coding in between.
            for (u32 e = 0; e < Le32(q + regions[k] + 8); ++e) got.push_back(Le32(q + regions[k] + 12 + 4 * e));
            EXPECT_EQ(got, row.lists[k]) << "region " << k;
            if (row.lists[k].empty()) {
                EXPECT_EQ(Le32(q + regions[k] + 12), 0xFFFFFFFFu);
            }
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
    }
}

TEST_F(FsSkipSchemes, FeldoraRefusals) {
    std::vector<rig::PlacementCase> cases;
    auto err = [&](const std::string& name, const Geometry& g, const Areas& a, const std::set<u32>& bad,
                   const std::string& text) {
        rig::PlacementCase c;
        c.name = name;
        c.g = g;
        c.scheme = 0x76;
        c.bad = {{{}, bad, {}, {}}};
        c.error = 553;
        c.errorText = text;
        c.settings = [a](sim::SimHost& h) { FeldoraSettings(h, a); };
        cases.push_back(c);
    };
    // The boot area has the 384 blocks before block 384, so 385 is the first size refused. The
    // second area has 1024 - 384 = 640 blocks, so there it is 641.
    err("BootTooLarge", Feldora8(2048), {385, 0, 0}, {}, "Too many bytes in Boot and DMSS Code");
    err("Data1TooLarge", Feldora8(2048), {1, 641, 0}, {}, "Data 1 Size too large");
    err("Data2TooLarge", Feldora8(2048), {1, 0, 1024}, {}, "Data 2 Size too large");
    err("ThisBuildsDevice", Build16(24), {1, 0, 0}, {}, "Feldora_Skip: device geometry not supported");
    err("FewBlocks", rig::Large8(1024, 1024, 64), {1, 0, 0}, {}, "Feldora_Skip: device geometry not supported");
    err("SmallPages", rig::Small8(2048, 2048), {1, 0, 0}, {}, "Feldora_Skip: device geometry not supported");
    // The size alone is allowed, but with block 10 bad the last of the 384 boot blocks would move
    // to 384, the first block of the next area. The case after it does the same at 1024.
    err("FullBootAreaWithABadBlock", Feldora8(2048), {384, 0, 0}, {10},
        "Device Block in block map exceeds device FS start.");
    err("FullData1WithABadBlock", Feldora8(2048), {1, 640, 0}, {1000},
        "Device Block in block map exceeds device FS start.");
    {
        // 508 bad blocks in area 2: the region holds 507, the socket fails.
        Geometry g = Feldora8(1200);
        g.blkBadMax = 600;
        std::set<u32> many;
        // Blocks 1100 to 1607 are 508 in number, one more than a region holds. The third area's
        // size is 0 in this case, and bad blocks that far up still count.
        for (u32 b = 1100; b < 1608; ++b) many.insert(b);
        rig::PlacementCase c;
        c.name = "Region508";
        c.g = g;
        c.scheme = 0x76;
        c.bad = {{{}, {}, many, {}}};
        c.failing = 0b0100;
        // This text names the socket by its index: DUT2 goes with bit 2 of the failing mask.
        c.texts = {"Reserved block array too small, need:508 blocks on DUT2 \n"};
        c.settings = [](sim::SimHost& h) { FeldoraSettings(h, {1, 0, 0}); };
        cases.push_back(c);
    }
    RunPlacements(cases);
}

}  // namespace
