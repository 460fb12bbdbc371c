// The Linux-MTD table page: the two-bit accessors, the page's known bytes
// (the sector 0 code of an empty table, the bytes of bad blocks 5, 0 and 3,
// the pattern places, table bytes 512 .. 1023 after sector 0's spare), the
// rearrangement against the shared sector layout, and a target-side reader
// written from the format (pattern at physical 512, version at 516, each
// chunk's code checked with the bit-serial reference, only 11 good) that
// reads every built page back to its socket's list.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "MtdTable.h"
#include "PageLayout.h"
#include "SectorRsReference.h"

namespace {

using Bytes = std::vector<uint8_t>;
using List = std::vector<BadBlockMgr::BadBlkTable>;

List Of(const std::set<uint32_t>& blocks) {
    List l;
    for (uint32_t b : blocks) l.push_back({b, 0});
    return l;
}

Bytes Build(int type, const std::set<uint32_t>& bad, uint32_t main = 2048, uint32_t spare = 64, bool x16 = false) {
    Bytes page(main + spare, 0);
    const List l = Of(bad);
    mtdbbt::BuildTablePage(type, page.data(), main + spare, main, l.data(), static_cast<uint32_t>(l.size()), x16);
    return page;
}

Bytes Hex(const char* h) {
    Bytes b;
    for (size_t i = 0; h[i] != 0 && h[i + 1] != 0; i += 2) b.push_back(static_cast<uint8_t>(std::stoul(std::string(h + i, 2), nullptr, 16)));
    return b;
}

// The target's reading of a device page (device byte order) of mainBytes
// + spare: chunks of 528 bytes, each 512 data bytes, then 16 spare bytes
// whose 7..15 hold the code of the 519 bytes before them.
struct Read {
    bool primary = false, mirror = false;
    int version = -1;
    bool codesMatch = true;
    std::set<uint32_t> bad;
};

Read Target(const Bytes& dev, uint32_t mainBytes, uint32_t blocks) {
    Read r;
    const std::string pat(dev.begin() + 512, dev.begin() + 516);
    r.primary = pat == "Bbt0";
    r.mirror = pat == "1tbB";
    r.version = dev[516];
    for (uint32_t s = 0; s < mainBytes / 512; ++s) {
        const uint8_t* chunk = dev.data() + 528 * s;
        if (sectorrs::Reference(chunk) != Bytes(chunk + 519, chunk + 528)) r.codesMatch = false;
    }
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t k = b / 4;
        const uint32_t at = k + 16 * (k / 512);
        if (((dev[at] >> (2 * (b % 4))) & 3u) != 3u) r.bad.insert(b);
    }
    return r;
}

TEST(MtdTable, TwoBitAccessors) {
    uint8_t t[2] = {0xFF, 0xFF};
    mtdbbt::MarkBad(t, 5);
    EXPECT_EQ(t[1], 0xF3);
    mtdbbt::MarkBad(t, 0);
    mtdbbt::MarkBad(t, 3);
    EXPECT_EQ(t[0], 0x3C);
    EXPECT_FALSE(mtdbbt::IsGood(t, 0));
    EXPECT_TRUE(mtdbbt::IsGood(t, 1));
    mtdbbt::SetPair(t, 1, 1);
    mtdbbt::SetPair(t, 2, 2);
    EXPECT_EQ(mtdbbt::Pair(t, 1), 1u);
    EXPECT_FALSE(mtdbbt::IsGood(t, 1));  // only 11 reads good
    EXPECT_FALSE(mtdbbt::IsGood(t, 2));
    EXPECT_EQ(mtdbbt::TableBytes(4096), 1024u);
    EXPECT_EQ(mtdbbt::TableBytes(4097), 1025u);
}

TEST(MtdTable, KnownBytesOfThePage) {
    const Bytes primary = Build(mtdbbt::kPrimary, {});
    const Bytes mirror = Build(mtdbbt::kMirror, {});
    EXPECT_EQ(Bytes(primary.begin() + 519, primary.begin() + 528), Hex("c87ca1acf5d962b7eb"));
    EXPECT_EQ(Bytes(mirror.begin() + 519, mirror.begin() + 528), Hex("c82b8bc6309aeb9b35"));
    for (const Bytes* p : {&primary, &mirror}) {
        EXPECT_EQ((*p)[516], 0x01);
        EXPECT_EQ((*p)[517], 0xFF);
        EXPECT_EQ((*p)[518], 0xFF);
        for (uint32_t s = 1; s < 4; ++s)
            for (uint32_t i = 0; i < 528; ++i) ASSERT_EQ((*p)[528 * s + i], 0xFF) << "sector " << s << " byte " << i;
        for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ((*p)[i], 0xFF);
    }
    EXPECT_EQ(std::string(primary.begin() + 512, primary.begin() + 516), "Bbt0");
    EXPECT_EQ(std::string(mirror.begin() + 512, mirror.begin() + 516), "1tbB");
    // Bad block 5 alone among 4..7; 0 and 3; blocks 2048 and 4095 (table
    // bytes 512 and 1023, physical 528 and 1039).
    const Bytes bad = Build(mtdbbt::kPrimary, {0, 3, 5, 2048, 4095});
    EXPECT_EQ(bad[0], 0x3C);
    EXPECT_EQ(bad[1], 0xF3);
    EXPECT_EQ(bad[528], 0xFC);
    EXPECT_EQ(bad[1039], 0x3F);
    EXPECT_EQ(bad[512], 'B');
    EXPECT_EQ(bad[1023], 0xFF);
    // Changing a data byte of a sector changes that sector's code only.
    EXPECT_NE(Bytes(bad.begin() + 519, bad.begin() + 528), Bytes(primary.begin() + 519, primary.begin() + 528));
    EXPECT_NE(Bytes(bad.begin() + 528 + 519, bad.begin() + 1056), Bytes(9, 0xFF));
    EXPECT_EQ(Bytes(bad.begin() + 2 * 528 + 519, bad.begin() + 3 * 528), Bytes(9, 0xFF));
    EXPECT_EQ(mtdbbt::TableByteAt(512), 528u);
    EXPECT_EQ(mtdbbt::TableByteAt(1023), 1039u);
}

TEST(MtdTable, PiecesFollowTheirContracts) {
    std::mt19937 rng(2112);
    Bytes linear(2112);
    for (auto& b : linear) b = static_cast<uint8_t>(rng());
    // The message of sector 2 and where its code goes.
    uint8_t msg[519];
    mtdbbt::PopulateSubPageBuffer(2, linear.data(), 2048, msg);
    EXPECT_EQ(std::memcmp(msg, linear.data() + 1024, 512), 0);
    EXPECT_EQ(std::memcmp(msg + 512, linear.data() + 2048 + 32, 7), 0);
    uint8_t ecc[16];
    for (int i = 0; i < 16; ++i) ecc[i] = static_cast<uint8_t>(0xA0 + i);
    Bytes withEcc = linear;
    mtdbbt::CopyECCToPageBuffer(2, withEcc.data(), 2048, ecc);
    for (uint32_t i = 0; i < 2112; ++i) {
        const bool inEcc = i >= 2048 + 32 + 7 && i < 2048 + 48;
        ASSERT_EQ(withEcc[i], inEcc ? ecc[i - 2048 - 32] : linear[i]) << i;
    }
    // The rearrangement is the shared sector layout's image-to-device order.
    for (uint32_t spare : {64u, 128u}) {
        Bytes page(2048 + spare);
        for (auto& b : page) b = static_cast<uint8_t>(rng());
        Bytes want(page.size());
        layout::ToDevice(mtdbbt::kLayout, page.data(), want.data(), 2048, spare);
        mtdbbt::RearrangePageBuffer(page.data(), 2048, spare);
        EXPECT_EQ(page, want) << spare;
    }
    // The blank page.
    Bytes blank(2112, 0);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    BadBlockMgr::uchar* ptrs[4] = {nullptr, nullptr, nullptr, nullptr};
    mtdbbt::GetBlankPage(blank.data(), 2112, mode, ptrs);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(ptrs[0], blank.data());
    EXPECT_EQ(blank, Bytes(2112, 0xFF));
    // Another type writes no pattern.
    Bytes none(2112, 0);
    mtdbbt::GenerateBBTable(3, none.data(), 2112, 2048, nullptr, 0);
    EXPECT_EQ(none, Bytes(2112, 0xFF));
}

TEST(MtdTable, TargetReadsEveryBuiltPageBackToItsList) {
    std::mt19937 rng(4096);
    struct Geo {
        uint32_t main, spare, blocks;
        bool x16;
    };
    const Geo geos[] = {{2048, 64, 4096, false}, {2048, 128, 4096, true}, {512, 16, 1024, false},
                        {2048, 64, 8192, false}};
    for (const Geo& g : geos) {
        SCOPED_TRACE(std::to_string(g.main) + "+" + std::to_string(g.spare) + (g.x16 ? " x16" : " x8"));
        for (int round = 0; round < 6; ++round) {
            std::set<uint32_t> bad;
            const uint32_t n = rng() % 40;
            for (uint32_t i = 0; i < n; ++i) bad.insert(rng() % g.blocks);
            if (round == 0) bad = {0, 1, 2, 3, g.blocks - 1};
            for (int type : {mtdbbt::kPrimary, mtdbbt::kMirror}) {
                Bytes dev = Build(type, bad, g.main, g.spare, g.x16);
                if (g.x16) layout::SwapPairs(dev.data(), static_cast<uint32_t>(dev.size()));  // bus to device order
                const Read r = Target(dev, g.main, g.blocks);
                EXPECT_EQ(r.primary, type == mtdbbt::kPrimary);
                EXPECT_EQ(r.mirror, type == mtdbbt::kMirror);
                EXPECT_EQ(r.version, 1);
                EXPECT_TRUE(r.codesMatch);
                EXPECT_EQ(r.bad, bad);
                for (uint32_t i = 528 * (g.main / 512); i < dev.size(); ++i) ASSERT_EQ(dev[i], 0xFF) << i;
            }
        }
    }
}

}  // namespace
