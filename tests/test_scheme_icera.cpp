// The modem layouts 0x98 and 0xF0 through the scheme rig: every socket's
// header copies, bitmaps and codes byte for byte, read back by a decoder
// written from the on-flash format (not from the scheme) that follows the
// boot positions and partition skips to recover the image; the bitmaps read
// back at the next power-up; the per-area limits; the settings checks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_ICERA.h"
#include "IceraEcc.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;
using Bad4 = std::array<std::set<u32>, 4>;

Geometry X16() {
    Geometry g = rig::BuildGeometry();  // 4096 blocks of 1024 + 64 words
    g.pagesPerBlk = 4;
    g.imgBlocks = 48;
    return g;
}
Geometry X8() {
    Geometry g = rig::Large8(48, 1024, 64);
    g.pagesPerBlk = 4;
    return g;
}

// The image the rig fills (FillImagePattern).
Bytes ImagePage(const Geometry& g, u32 b, u32 p) {
    Bytes page(g.PageBytes());
    const u32 idx = b * g.pagesPerBlk + p;
    for (u32 i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(b * 7 + p * 13 + i);
    page[0] = static_cast<uint8_t>(idx >> 24), page[1] = static_cast<uint8_t>(idx >> 16);
    page[2] = static_cast<uint8_t>(idx >> 8), page[3] = static_cast<uint8_t>(idx);
    return page;
}

// ---- The target's side ----------------------------------------------------

Bytes DeviceOrder(const Geometry& g, const uint8_t* page) {
    Bytes v(page, page + g.PageBytes());
    if (g.width == 16)
        for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    return v;
}
u32 Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | u32{b[at + 3]} << 24; }

// The header checksum as the boot code computes it.
u32 Checksum(const Bytes& h) {
    u32 sum = 0;
    for (size_t i = 4; i < 60; i += 4) sum += u32{h[i + 1]} << 16 | u32{h[i]} << 8 | h[i + 2];
    if (sum >> 16 != 0) sum = (sum & 0xFFFF) | sum >> 16;
    return ~sum;
}

// The fragment codes of a device-order page check.
bool CodesOk(const Geometry& g, const Bytes& dev, bool bch) {
    const u32 main = g.mainWords * g.WordBytes();
    const u32 n = static_cast<u32>(dev.size()) / 528;
    for (u32 j = 0; j < n; ++j) {
        const u32 at = main + 16 * j + 8;
        if (bch) {
            const u32 len = j + 1 == n ? 520 : 528;
            uint8_t code[8];
            icera::CalculateParity(len, &dev[528 * j], code);
            if (std::memcmp(code, &dev[at], 8) != 0) return false;
        } else {
            Bytes f(dev.begin() + 528 * j, dev.begin() + 528 * (j + 1));
            if (at >= 528 * j && at + 2 <= 528 * (j + 1)) f[at - 528 * j] = f[at - 528 * j + 1] = 0;
            if (icera::mphalnand_ECCCalculate(f.data()) != (dev[at] | dev[at + 1] << 8)) return false;
        }
    }
    return true;
}

// The layout the target is built with.
struct Layout {
    u32 headers = 4, bootBlocks = 1, bootCopies = 4, fsStart = 16;
    std::vector<std::pair<u32, u32>> parts;  // start, data blocks
};

// The k-th good block from start on.
u32 Skip(const std::set<u32>& bad, u32 start, u32 k) {
    u32 b = start;
    for (;;) {
        while (bad.count(b) != 0) ++b;
        if (k-- == 0) return b;
        ++b;
    }
}

// Reads socket d's device as the target does: the first good header copy's
// fields and bitmap, checked; then every block the layout programs, found
// through the bitmap's skips, compared with the image. Returns the bad
// blocks the bitmap gives.
std::set<u32> Decode(const SchemeRig& r, const Geometry& g, int d, const Layout& l, bool bch) {
    std::set<u32> bad;
    const u32 main = g.mainWords * g.WordBytes();
    bool first = true;
    for (u32 k = 0; k < l.headers; ++k) {
        SCOPED_TRACE("header copy " + std::to_string(k));
        if (r.Nand(d).FactoryBad().count(k) != 0) {
            EXPECT_EQ(r.Nand(d).Programs(k, 0) + r.Nand(d).Programs(k, 1), 0u);
            continue;
        }
        const Bytes h = DeviceOrder(g, r.Nand(d).Page(k, 0));
        const Bytes m = DeviceOrder(g, r.Nand(d).Page(k, 1));
        EXPECT_EQ(Le32(h, 0), Checksum(h));
        EXPECT_EQ(Le32(h, 16), g.devBlocks);
        EXPECT_EQ(Le32(h, 20), k);
        EXPECT_TRUE(CodesOk(g, h, bch));
        EXPECT_TRUE(CodesOk(g, m, bch));
        std::set<u32> fromMap;
        for (u32 b = 0; b < 8 * main; ++b)
            if ((m[b / 8] >> (b % 8) & 1u) != 0) fromMap.insert(b);
        for (u32 i = main; i < m.size(); ++i) {
            const u32 o = (i - main) % 16;
            if (o < 8 || (!bch && o >= 10)) {
                EXPECT_EQ(m[i], 0xFF) << "bitmap spare byte " << i;
            }
        }
        if (first) bad = fromMap;
        EXPECT_EQ(fromMap, bad);
        first = false;
        // The rest of the header page is the image's.
        const Bytes img = DeviceOrder(g, ImagePage(g, k, 0).data());
        u32 differ = 0;
        for (u32 i = 4; i < main; ++i)
            if (!(i >= 16 && i < 40) && !(bch && i >= 56 && i < 60) && h[i] != img[i]) ++differ;
        EXPECT_EQ(differ, 0u) << "header bytes other than the fields";
        for (u32 c = 0; c < 4; ++c) EXPECT_EQ(Le32(h, 24 + 4 * c), Skip(bad, l.headers, c * l.bootBlocks)) << c;
        if (bch) {
            EXPECT_EQ(Le32(h, 56), Skip(bad, l.headers, 4 * l.bootBlocks - 1));
        }
    }
    // Every programmed block, found as the target finds it.
    std::set<u32> expectProgrammed;
    auto expectBlock = [&](u32 logical, u32 dev) {
        expectProgrammed.insert(dev);
        for (u32 p = 0; p < g.pagesPerBlk; ++p) {
            if (logical < l.headers && p < 2) continue;
            const Bytes want = ImagePage(g, logical, p);
            ASSERT_EQ(std::memcmp(r.Nand(d).Page(dev, p), want.data(), want.size()), 0)
                << "logical " << logical << " in " << dev << " page " << p;
        }
    };
    for (u32 k = 0; k < l.headers; ++k)
        if (bad.count(k) == 0 && r.Nand(d).FactoryBad().count(k) == 0) expectBlock(k, k);
    for (u32 b = 0; b < l.bootBlocks * l.bootCopies; ++b) expectBlock(l.headers + b, Skip(bad, l.headers, b));
    for (const auto& [start, blocks] : l.parts)
        for (u32 b = 0; b < blocks; ++b) expectBlock(start + b, Skip(bad, start, b));
    EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), expectProgrammed);
    return bad;
}

class IceraScheme : public BbmFixture {
protected:
    void Settings(const Layout& l, u32 headerBad, bool partitions) {
        host.SetNumber("ICERA: Max BB in Header Area", headerBad);
        if (!partitions) return;
        host.SetNumber("ICERA: Filesystem 1st Partition Blocks", l.parts[0].second);
        host.SetNumber("ICERA: Filesystem 2nd Partition Start Block", l.parts[1].first);
        host.SetNumber("ICERA: Filesystem 2nd Partition Blocks", l.parts[1].second);
    }
    sim::HostError InitError(const Geometry& g, u32 id) {
        host.SetDeviceBlocks(g.devBlocks);
        params = g.Params(&host);
        BadBlockMgr* s = id == 0x98 ? BadBlockMgr::Build<BBMgr_ICERA>(&params)
                                    : BadBlockMgr::Build<BBMgr_ICERA_4bitECC>(&params);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        s->DeleteObj();
        return e;
    }
};

// Four sockets with their own bad blocks: a bad header block (allowed with
// "ICERA: Max BB in Header Area" 1, left unwritten on that socket), the
// boot area full up to its limit, bad blocks in the partitions, none; on
// both buses, both codes, with the default layout and with two partitions.
TEST_F(IceraScheme, DevicesHoldTheLayoutByteForByte) {
    const Bad4 bad = {{{2, 5, 17, 30, 31}, {}, {4, 5, 6, 7, 8, 9, 10, 11}, {13, 20, 26, 33}}};
    for (u32 id : {0x98u, 0xF0u})
        for (const Geometry& g : {X16(), X8()})
            for (bool partitions : {false, true}) {
                SCOPED_TRACE(std::string(id == 0x98 ? "0x98" : "0xF0") + (g.width == 16 ? " x16" : " x8") +
                             (partitions ? " partitions" : " defaults"));
                SetUp();
                Layout l;
                l.parts = partitions ? std::vector<std::pair<u32, u32>>{{16, 10}, {30, 5}}
                                     : std::vector<std::pair<u32, u32>>{{16, 48 - 16}};
                Settings(l, 1, partitions);
                SchemeRig r(host, g);
                for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
                r.FillImagePattern();
                r.Init(id);
                r.PowerUp();
                r.Program();
                r.Verify();
                EXPECT_TRUE(host.FailReports().empty());
                for (int d = 0; d < 4; ++d) {
                    SCOPED_TRACE("DUT" + std::to_string(d));
                    EXPECT_EQ(Decode(r, g, d, l, id == 0xF0), bad[d]);
                }
                // The boot area's spare blocks and the file-system blocks
                // outside the partitions are never programmed.
                for (u32 b = 8; b < 16; ++b) EXPECT_EQ(r.BlockMap()[b][0], SchemeRig::kNoBlock) << b;
                if (partitions) {
                    for (u32 b : {26u, 29u, 35u, 47u}) EXPECT_EQ(r.BlockMap()[b][1], SchemeRig::kNoBlock) << b;
                }
                r.Teardown();
                for (const std::string& p : r.Problems()) ADD_FAILURE() << p;
                TearDown();
            }
}

// The bitmaps written are what the next power-up reads back in place of the
// factory marks; a flipped byte in one copy is refused.
TEST_F(IceraScheme, BitmapsReadBackAtPowerUp) {
    const Geometry g = X16();
    const Bad4 bad = {{{5, 17}, {}, {4, 9, 40}, {30}}};
    for (u32 id : {0x98u, 0xF0u}) {
        SCOPED_TRACE(id == 0x98 ? "0x98" : "0xF0");
        SetUp();
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        r.FillImagePattern();
        r.Init(id);
        r.PowerUp();
        auto* s = static_cast<IceraLayout*>(r.Scheme());
        EXPECT_EQ(s->LastTableIndex(), -1);  // fresh devices: copy 0 does not check
        r.Program();
        r.Init(id);
        r.PowerUp();
        s = static_cast<IceraLayout*>(r.Scheme());
        EXPECT_EQ(s->LastTableIndex(), 3);
        std::vector<uint8_t> table(g.devBlocks, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(table.data()), 1);
        for (u32 b = 0; b < g.devBlocks; ++b)
            for (int d = 0; d < 4; ++d) ASSERT_EQ((table[b] >> d & 1u) != 0, bad[d].count(b) != 0) << b << "/" << d;

        // The scan's words of copy 2 with one byte changed on DUT1.
        s->BB_InitialHandleBBMark();
        std::array<std::vector<uint16_t>, 4> words;
        BadBlockMgr::ushort* ptrs[4];
        for (u32 i = 0; i < 4; ++i) {
            int blk = 0, page = 0;
            ASSERT_EQ(s->BB_TableQueryPage(static_cast<int>(i), blk, page), 1);
            EXPECT_EQ(blk, static_cast<int>(i));
            EXPECT_EQ(page, 1);
            for (int d = 0; d < 4; ++d) {
                const uint8_t* p = r.Nand(d).Page(static_cast<u32>(blk), static_cast<u32>(page));
                words[d].resize(g.mainWords + g.spareWords);
                for (size_t w = 0; w < words[d].size(); ++w) words[d][w] = static_cast<uint16_t>(p[2 * w] << 8 | p[2 * w + 1]);
                ptrs[d] = words[d].data();
            }
            if (i == 2) words[1][3] ^= 0x0100;
            const size_t at = host.EventLog().size();
            EXPECT_EQ(s->BB_TableAnalyzeResult(static_cast<int>(i), ptrs), i == 2 ? 0 : 1) << i;
            if (i == 2) {
                EXPECT_EQ(Log(at), std::vector<std::string>{"BB_TableAnalyzeResult ECC mismatch!\n"});
                break;
            }
        }
        EXPECT_EQ(s->LastTableIndex(), 1);
        EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 0);
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << p;
        TearDown();
    }
}

// Each area's limit fails only the socket beyond it, and every socket is
// checked even after another one failed.
TEST_F(IceraScheme, AreaLimitsFailTheirSockets) {
    const Geometry g = X8();
    struct Case {
        const char* name;
        u32 headerBad;
        Bad4 bad;
        uint8_t failing;  // DUT mask
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"HeaderBlockWithNoneAllowed", 0, {{{1}, {}, {}, {}}}, 0x1,
         {"There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"}},
        {"HeaderBlocksBeyondOne", 1, {{{}, {1, 3}, {}, {}}}, 0x2,
         {"There are too many bad blocks(2) within header copy area on DUT3, only #1 BB allowed\n"}},
        {"BootAreaOneBeyond", 0, {{{}, {}, {4, 5, 6, 7, 8, 9, 10, 11, 12}, {}}}, 0x4,
         {"There are too many bad blocks(9) within boot code copy area on DUT2, only #8 BB allowed\n"}},
        {"PartitionBeyondItsSpares", 0, {{{}, {}, {}, {20, 26, 27, 28, 29, 30}}}, 0x8,
         {"There are too many bad blocks(5) within FS partition(0) on DUT1, only #4 BB allowed\n"}},
        // DUT0 fails first; DUT2's bad header block must fail it as well.
        {"EverySocketChecked", 0, {{{4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {2}, {}}}, 0x5,
         {"There are too many bad blocks(9) within boot code copy area on DUT4, only #8 BB allowed\n",
          "There are too many bad blocks(1) within header copy area on DUT2, only #0 BB allowed\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host.SetNumber("ICERA: Max BB in Header Area", c.headerBad);
        host.SetNumber("ICERA: Filesystem 1st Partition Blocks", 10);
        host.SetNumber("ICERA: Filesystem 2nd Partition Start Block", 30);
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.FillImagePattern();
        r.Init(0x98);
        const size_t at = host.EventLog().size();
        r.PowerUp();
        uint8_t failed = 0;
        for (const sim::FailReport& f : host.FailReports()) {
            EXPECT_EQ(static_cast<int>(f.op), 6);
            failed = static_cast<uint8_t>(failed | f.dutMask);
        }
        EXPECT_EQ(failed, c.failing);
        const std::vector<std::string> log = Log(at);
        for (const std::string& t : c.texts) {
            const std::string line = t.substr(0, BadBlockMgr::kEvtLogLineMax);
            bool found = false;
            for (const std::string& l : log) found = found || l == line;
            EXPECT_TRUE(found) << line;
        }
        r.Teardown();
        TearDown();
    }
}

TEST_F(IceraScheme, SettingsChecks) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, u32>> settings;
        u32 code;
        const char* text;
    };
    const Case cases[] = {
        {"Defaults", {}, 0, nullptr},
        {"NoHeaderCopies", {{"ICERA: Header Copies", 0}}, 553, "Too many BB allowed in header area!"},
        {"OneHeaderCopy", {{"ICERA: Header Copies", 1}}, 553, "Too many BB allowed in header area!"},
        {"AllCopiesMayBeBad", {{"ICERA: Max BB in Header Area", 3}}, 553, "Too many BB allowed in header area!"},
        {"HugeMaximum", {{"ICERA: Max BB in Header Area", 0xFFFFFFFF}}, 553, "Too many BB allowed in header area!"},
        {"TwoOfFourMayBeBad", {{"ICERA: Max BB in Header Area", 2}}, 0, nullptr},
        {"BootAreaPastFs", {{"ICERA: Boot Code Blocks", 4}}, 553, "Filesystem start block error"},
        {"BootAreaWrapping", {{"ICERA: Boot Code Blocks", 0x10000}, {"ICERA: Boot Code Copies", 0x10000}}, 553,
         "Filesystem start block error"},
        {"BootAreaExactlyFs", {{"ICERA: Boot Code Blocks", 3}}, 0, nullptr},
        {"PartitionsOverlap",
         {{"ICERA: Filesystem 1st Partition Blocks", 20}, {"ICERA: Filesystem 2nd Partition Start Block", 30}},
         553, "FS partition settings overlapped!"},
        {"MoreHeadersThanBlocks", {{"ICERA: Header Copies", 5000}, {"ICERA: Filesystem Start Block", 6000}}, 553,
         "Header copies exceed device blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& [name, value] : c.settings) host.SetNumber(name, value);
        for (u32 id : {0x98u, 0xF0u}) {
            const sim::HostError e = InitError(X8(), id);
            EXPECT_EQ(e.code, c.code);
            if (c.text != nullptr) {
                EXPECT_EQ(e.text, c.text);
            }
        }
        TearDown();
    }
    // A bitmap needs a bit per block in one main area.
    SetUp();
    Geometry big = rig::Small8(1024, 4097);
    EXPECT_EQ(InitError(big, 0x98).code, 552u);
    EXPECT_EQ(InitError(big, 0x98).text, "Bad block bitmap does not fit the page.");
    const sim::HostError fits = InitError(rig::Small8(1024, 4096), 0x98);
    EXPECT_EQ(fits.code, 0u) << fits.text;
}

// A later partition must start above the one before it; the 3rd partition
// below the 2nd is dropped, and with it every one after it.
TEST_F(IceraScheme, PartitionStartsInOrder) {
    host.SetNumber("ICERA: Filesystem 1st Partition Blocks", 10);
    host.SetNumber("ICERA: Filesystem 2nd Partition Start Block", 30);
    host.SetNumber("ICERA: Filesystem 3rd Partition Start Block", 20);
    host.SetNumber("ICERA: Filesystem 4th Partition Start Block", 40);
    const Geometry g = X8();
    host.SetDeviceBlocks(g.devBlocks);
    auto* s = Make<BBMgr_ICERA>(g);
    s->Initialize();
    EXPECT_TRUE(s->PartitionValid(0));
    EXPECT_TRUE(s->PartitionValid(1));
    EXPECT_FALSE(s->PartitionValid(2));
    EXPECT_FALSE(s->PartitionValid(3));
    EXPECT_EQ(s->PartBBMax(0), 4u);             // 26..29 up to the 2nd partition
    EXPECT_EQ(s->PartBlocks(1), 48u - 30u);     // no blocks setting: to the end of the image
    EXPECT_EQ(s->PartBBMax(1), g.blkBadMax);    // the last one: the device's reserve
    EXPECT_EQ(s->BootAreaSpare(), 8u);
    EXPECT_EQ(s->FindFSPartition(25), 0);
    EXPECT_EQ(s->FindFSPartition(26), -1);
    EXPECT_EQ(s->FindFSPartition(47), 1);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 0);
    s->DeleteObj();
}

}  // namespace
