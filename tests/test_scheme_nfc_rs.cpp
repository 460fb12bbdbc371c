// The second-generation i.MX NFC table schemes 0xDC and 0xFC through the
// scheme rig: four sockets with their own bad blocks on this build's 16-bit
// device (4096 blocks) and on an 8-bit 2048 + 64 device, each device byte for
// byte against a target-side reading (the primary table found among the last
// four blocks, its sector codes checked, the partitions walked, the table
// blocks placed); the table page against the Linux-MTD page builder; the
// table read back at the next power-up; the refusals and the faults mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_GMPF_NFC_IMX35_BBT.h"
#include "MtdTable.h"
#include "SchemeRig.h"
#include "SectorRs.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

// Has two uses: SetParts writes it as the Start and End of an unused partition slot, and
// Found::block keeps it when the search meets no primary table.
constexpr u32 kNone = 0xFFFFFFFFu;
// Scheme numbers handed to SchemeRig::Init. 0xDC runs with the IMX35 class and 0xFC with the IMX25
// class, and the expected layout branches on them throughout.
constexpr u32 k35 = 0xDC;
constexpr u32 k25 = 0xFC;

// One partition of the job. start and end are both inclusive block numbers; length is the number
// of image blocks it uses, so it may be smaller than the span, and the difference is room for
// skipping bad blocks.
struct Part {
    u32 start, end, length;
};

// 8-bit device with the block count left open, so the tests can stand on either side of the table
// size limits. blkBadMax is 40 here and in G16, well above the bad blocks any case plants.
Geometry G8(u32 blocks = 2048) {
    Geometry g = rig::Large8(blocks, blocks, 4);
    g.blkBadMax = 40;
    return g;
}

Geometry G16() {
    Geometry g = rig::BuildGeometry();
    // Four pages per block keep the image and the page by page comparison small.
    g.pagesPerBlk = 4;
    g.blkBadMax = 40;
    return g;
}

// Distinct content per page, so a page that lands in the wrong place is noticed. The formula alone
// repeats every 256 blocks (block 1 gives 7, block 257 gives 1799, which is 7 again in a byte), so
// the first three bytes carry the block and page numbers outright.
Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 7 + page * 13 + i * 5);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

// Exchanges the two bytes of each 16-bit word. Applying it twice restores the input, so the same
// function serves for building the stored page and for reading it; an odd last byte stays as it
// is.
void SwapPairs(Bytes& b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

// ---- The target's side, from the format ------------------------------------------

// The table page from the Linux-MTD linear form: table bits, pattern, version,
// rearranged into the stored sector order; on a 16-bit bus the pairs
// exchanged; then the codes of the coded sectors over the stored bytes.
Bytes FormatTablePage(const Geometry& g, bool primary, const std::set<u32>& bad, u32 codedSectors) {
    const u32 main = g.mainWords * g.WordBytes();
    Bytes page(g.PageBytes());
    std::vector<BadBlockMgr::BadBlkTable> list;
    for (u32 b : bad) list.push_back({b, 0});
    mtdbbt::GenerateBBTable(primary ? mtdbbt::kPrimary : mtdbbt::kMirror, page.data(), g.PageBytes(), main,
                            list.data(), static_cast<u32>(list.size()));
    // Sector 0's code bytes hold the encoder's self-test value until the
    // codes are taken (on a 16-bit bus its first byte is exchanged into 518).
    static const uint8_t kCheck[2][9] = {{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB},
                                         {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}};
    // The value goes in while the page is still linear: main + 7 is byte 7 of the first spare area
    // and becomes byte 519 after the rearrangement. On the 8-bit bus the code copy below
    // overwrites all nine bytes; on the 16-bit bus the exchange moves the first one to 518, where
    // it stays in the finished page.
    std::memcpy(&page[main + 7], kCheck[primary ? 0 : 1], 9);
    mtdbbt::RearrangePageBuffer(page.data(), main, g.PageBytes() - main);
    // Must come before the codes are taken, since they are calculated over the bytes as stored and
    // are themselves stored unexchanged.
    if (g.width == 16) SwapPairs(page);
    // A stored sector is 528 bytes: 512 of data and 16 of spare. The nine code bytes sit at 519 to
    // 527, so sector 1 has its codes at 1047. Sectors from codedSectors on keep what the builder
    // left there.
    for (u32 t = 0; t < codedSectors; ++t) {
        uint8_t ecc[16];
        calc_ecc(&page[528 * t], ecc);
        std::memcpy(&page[528 * t + 519], ecc + 7, 9);
    }
    return page;
}

// Result of the search. With no table found, block stays kNone and codesOk false, so both checks
// in ExpectDevice fail rather than pass on an empty result.
struct Found {
    u32 block = kNone;
    bool codesOk = false;
    std::set<u32> bad;
};

// The target's search: page 0 of the top four blocks, highest first, for
// "Bbt0" at 512; the coded sectors' codes checked; every pair but 11 bad.
Found TargetFind(const Geometry& g, const rig::SimNand& nand, u32 codedSectors, bool plus16Everywhere) {
    Found f;
    // The bound is written as an addition to stay clear of unsigned underflow; with 2048 blocks it
    // visits 2047 down to 2044.
    for (u32 blk = g.devBlocks - 1; blk + 4 >= g.devBlocks; --blk) {
        const uint8_t* raw = nand.Page(blk, 0);
        // A block without stored data or with page 0 never programmed cannot hold a table, so the
        // search moves on to the next lower one.
        if (raw == nullptr || nand.Programs(blk, 0) == 0) continue;
        // Two views of one page: bus holds the bytes as stored, which the codes cover, and dev
        // holds them with the pairs put back, which the pattern, the version and the table bits
        // need.
        Bytes bus(raw, raw + g.PageBytes());
        Bytes dev = bus;
        if (g.width == 16) SwapPairs(dev);
        // Beyond the pattern, the version byte must be 1 and the byte after it still erased. A
        // mirror table does not match, so the block found is the primary's.
        if (std::memcmp(&dev[512], "Bbt0", 4) != 0 || dev[516] != 1 || dev[517] != 0xFF) continue;
        f.block = blk;
        f.codesOk = true;
        // Looks at four sectors whatever the scheme: a coded one must carry the right code, an
        // uncoded one must have its nine code bytes at 0xFF. A code where none belongs therefore
        // fails as well.
        for (u32 t = 0; t < 4; ++t) {
            uint8_t ecc[16];
            calc_ecc(&bus[528 * t], ecc);
            const bool want = t < codedSectors;
            const bool erased = std::all_of(&bus[528 * t + 519], &bus[528 * t + 528], [](uint8_t v) { return v == 0xFF; });
            if (want ? std::memcmp(ecc + 7, &bus[528 * t + 519], 9) != 0 : !erased) f.codesOk = false;
        }
        // Two bits per block make four blocks per table byte. Block 7 is in byte 1, shifted by 6.
        for (u32 b = 0; b < g.devBlocks; ++b) {
            const u32 k = b / 4;
            // Steps over the 16 spare bytes after each 512 table bytes: block 6000 is table byte
            // 1500, in sector 2, at 1532 of the page. The second form adds only one step and
            // agrees with the first up to table byte 1023, block 4095, which is as far as 0xFC
            // goes.
            const u32 at = plus16Everywhere ? k + 16 * (k / 512) : (k < 512 ? k : k + 16);
            if (((dev[at] >> (2 * (b % 4))) & 3u) != 3u) f.bad.insert(b);
        }
        // Stops at the highest match, so a second primary lower down would not replace it.
        break;
    }
    return f;
}

// Where the target's software finds each image block of one socket
// (device block per image block; the table image blocks apart).
struct Placement {
    // Image block to device block. An image block that finds no place on this socket has no entry.
    std::map<u32, u32> blocks;
    std::map<u32, bool> tables;  // image block -> primary
};

// Works out where one socket's image blocks belong, independently of the scheme's own maps.
// Partitions before the last skip bad blocks upwards; the last one holds the table blocks, taken
// from the top downwards, and leaves its other blocks in place. The bad set must leave enough good
// blocks, because neither the walk nor top[j] is checked for running out; sockets expected to fail
// are not passed in.
Placement TargetWalk(const Geometry& g, u32 scheme, const std::vector<Part>& parts, const std::set<u32>& bad) {
    Placement pl;
    const u32 N = g.devBlocks;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (i + 1 < parts.size()) {
            u32 dev = p.start;
            // dev runs ahead of the image block by the number of bad blocks met. With start 1 and
            // 5, 6 and 7 bad, image block 4 stays on 4 and image block 5 goes to 8.
            for (u32 k = 0; k < p.length; ++k) {
                while (bad.count(dev) != 0) ++dev;
                pl.blocks[p.start + k] = dev++;
            }
            continue;
        }
        std::vector<u32> top;
        // 0xDC moves the last two image blocks to the highest good blocks of the partition, 0xFC
        // the last four to the highest good blocks of the device.
        const u32 want = scheme == k35 ? 2 : 4;
        for (u32 b = scheme == k35 ? p.end : N - 1; b + 1 > p.start && top.size() < want; --b)
            if (bad.count(b) == 0) top.push_back(b);
        // The last image block takes the highest good block, and so on down. For 0xFC with 2047
        // and 2044 bad, image blocks 2047 to 2044 go to 2046, 2045, 2043 and 2042.
        for (u32 j = 0; j < want; ++j) pl.blocks[N - 1 - j] = top[j];
        pl.tables[N - 1] = true;
        pl.tables[N - 2] = false;
        // The rest of the table partition is not shifted. For 0xDC it is the top length blocks:
        // end 2047 and length 8 give 2040. For 0xFC it is the last four, which the step above has
        // already placed when the partition ends with the device.
        const u32 first = scheme == k35 ? p.end + 1 - p.length : p.end - 3;
        for (u32 b = first; b <= p.end; ++b) {
            // These image blocks have been placed already; mapping them to themselves would undo
            // the move to a good block.
            if (pl.blocks.count(b) != 0 && b + want >= N) continue;
            // A block that is bad, or taken by a moved image block, cannot keep its own data, so
            // that image block gets no entry. With 2047 bad under 0xDC, the tables take 2046 and
            // 2045 and image block 2045 is dropped.
            if (bad.count(b) == 0 && std::find(top.begin(), top.end(), b) == top.end()) pl.blocks[b] = b;
        }
    }
    return pl;
}

// Shared steps for both schemes: the partition settings, the image, and the comparison of a
// programmed device with the target's reading. Several tests call SetUp and TearDown themselves
// for each case, because gtest runs that pair once per test and not once per loop pass.
class NfcRs : public BbmFixture {
protected:
    void SetParts(const std::vector<Part>& parts) {
        // Writes all 16 slots, the unused ones with kNone and length 0, so nothing from an earlier
        // setting is left behind.
        for (int n = 1; n <= 16; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n);
            const bool used = static_cast<size_t>(n) <= parts.size();
            host.SetNumber(base + " Start", used ? parts[n - 1].start : kNone);
            host.SetNumber(base + " End", used ? parts[n - 1].end : kNone);
            host.SetNumber(base + " Length", used ? parts[n - 1].length : 0);
        }
    }
    // Fills the used blocks of each partition and also its last eight. The tail is needed because
    // the last partition's image blocks are read from its top: with 2040 to 2047 and length 4, the
    // length alone would cover only 2040 to 2043.
    void FillImage(const Geometry& g, const std::vector<Part>& parts) {
        for (const Part& p : parts)
            for (u32 b = p.start; b <= p.end && b < g.devBlocks; ++b)
                if (b < p.start + p.length || b + 8 > p.end)
                    for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    }
    // How many sectors of the table page carry codes. 0xFC codes just those that hold table bytes:
    // 2048 blocks fill 512 bytes, one sector, while 2052 blocks need 513 and so two.
    static u32 Coded(const Geometry& g, u32 scheme) {
        if (scheme == k35) return 4;
        return g.devBlocks / 4 > 512 ? 2 : 1;
    }
    // Compares one socket's device with TargetWalk page by page, then with TargetFind as a second
    // reading that relies on the stored bytes alone. An ASSERT that fails leaves only this helper;
    // the calling test goes on.
    void ExpectDevice(const SchemeRig& r, const Geometry& g, u32 scheme, const std::vector<Part>& parts, int d,
                      const std::set<u32>& bad) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const Placement pl = TargetWalk(g, scheme, parts, bad);
        std::set<u32> devs;
        for (const auto& [img, dev] : pl.blocks) {
            ASSERT_EQ(devs.count(dev), 0u) << "two image blocks on device block " << dev;
            devs.insert(dev);
            ASSERT_EQ(bad.count(dev), 0u);
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                const auto t = pl.tables.find(img);
                Bytes want = PatternPage(g, img, pg);
                // The table replaces page 0 alone. In the other pages of a table block 0xDC keeps
                // the image's data, whereas 0xFC leaves them erased.
                if (t != pl.tables.end() && pg == 0) want = FormatTablePage(g, t->second, bad, Coded(g, scheme));
                if (t != pl.tables.end() && pg != 0 && scheme == k25) want.assign(g.PageBytes(), 0xFF);
                const uint8_t* raw = r.Nand(d).Page(dev, pg);
                // A page the simulated device does not store counts as erased.
                const Bytes got = raw != nullptr ? Bytes(raw, raw + want.size()) : Bytes(want.size(), 0xFF);
 size_t at = 0;
                while (at < want.size() && got[at] == want[at]) ++at;
                ASSERT_EQ(at, want.size()) << "first difference; got " << int(got[at]) << " want " << int(want[at]) << " image " << img << " on " << dev << " page " << pg;
            }
        }
        // Works in both directions: each placed block must have been programmed, and no other
        // block may have been, a bad one included.
        EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), devs);
        const Found f = TargetFind(g, r.Nand(d), Coded(g, scheme), scheme == k35);
        EXPECT_EQ(f.block, pl.blocks.at(g.devBlocks - 1));
        EXPECT_TRUE(f.codesOk);
        EXPECT_EQ(f.bad, bad);
    }
    // The scheme's bad block list for one socket as a set, so order and repeated entries do not
    // matter to the comparison.
    std::set<u32> Listed(const BadBlockMgr* s, int d) {
        std::set<u32> l;
        for (u32 i = 0; i < s->m_bb_listed[d]; ++i) l.insert(s->m_bb_list_p[d][i].blk_num);
        return l;
    }
    // First report that includes socket d and carries the number in either field. Both occur: the
    // 0x4242 report has it in value with flag 1, the 0x4444 report has it in flag with the bad
    // block count in value.
    std::optional<sim::FailReport> FailOf(int d, u32 flagOrValue) {
        for (const auto& f : host.FailReports())
            if ((f.dutMask & (1u << d)) != 0 && (f.flag == flagOrValue || f.value == flagOrValue)) return f;
        return std::nullopt;
    }
    // Matches whole lines only. from skips the lines logged before that position, so a message of
    // an earlier power-up is not taken for a new one.
    bool LogHas(const std::string& line, size_t from = 0) {
        for (const std::string& l : Log(from))
            if (l == line) return true;
        return false;
    }
    // Runs Initialize and returns the host error it raised; the tests take code 0 as no error. The
    // object is deleted on both paths.
    template <class S>
    sim::HostError InitError(const Geometry& g) {
        host.SetDeviceBlocks(g.devBlocks);
        S* s = Make<S>(g);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        s->DeleteObj();
        return e;
    }
};

// ---- Round trips ------------------------------------------------------------------

TEST_F(NfcRs, ProgramPowerCycleAndReadTheTablesBack) {
    struct Case {
        const char* name;
        Geometry g;
        u32 scheme;
        std::vector<Part> parts;
        std::set<u32> bad[4];
        unsigned failing;  // sockets failed by the maps (left alone)
        // The socket that gets a different device for the last power-up, while the other three
        // keep their programmed ones.
        int fresh;
    };
    const u32 t8 = 2047, t16 = 4095;
    // In Imx35TopRunx8 the first socket has one good block left in the table partition and the
    // second none, but two are needed, hence the mask 0x3. The 2052 block case is the smallest
    // whose table reaches the second sector.
    const std::vector<Case> cases = {
        // 16-bit, 4096 blocks: bad blocks at the top, above and below 2048,
        // a mirror candidate bad, a run at the top of the table partition.
        {"Imx35x16", G16(), k35, {{0, 99, 90}, {100, 4079, 300}, {4080, 4095, 8}},
         {{t16}, {t16 - 1, 2050, 7}, {t16, t16 - 1, t16 - 2, 3000}, {}}, 0, 3},
        {"Imx35x8", G8(), k35, {{1, 20, 15}, {21, 2031, 300}, {2032, 2047, 8}},
         {{5, 6, 7}, {2045}, {30, 2000, 1000, t8}, {}}, 0, 1},
        {"Imx35TopRunx8", G8(), k35, {{0, 2039, 200}, {2040, 2047, 4}},
         {{2041, 2042, 2043, 2044, 2045, 2046, 2047}, {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047}, {}, {100}},
         0x3, 3},
        {"Imx25x16", G16(), k25, {{0, 99, 90}, {100, 4079, 300}, {4080, 4095, 8}},
         {{t16}, {t16 - 1, 2050, 7}, {t16, t16 - 1, t16 - 2, 3000}, {}}, 0, 3},
        {"Imx25x8", G8(), k25, {{1, 20, 15}, {21, 2031, 300}, {2032, 2047, 8}},
         {{5, 6, 7}, {2045}, {30, 2000, 1000, t8, t8 - 3}, {}}, 0, 1},
        {"Imx25x8At2052", G8(2052), k25, {{0, 2039, 200}, {2040, 2051, 6}}, {{2051}, {2049}, {}, {2050, 2}}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        host.SetDeviceBlocks(c.g.devBlocks);
        SchemeRig r(host, c.g);
        // The bad blocks must be on the devices before PowerUp, where the scheme learns of them.
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        FillImage(c.g, c.parts);
        r.Init(c.scheme);
        r.PowerUp();
        unsigned failed = 0;
        for (const auto& f : host.FailReports()) failed |= f.dutMask;
        // The event log is printed only when the failed sockets are not the expected ones, to show
        // why.
        if (failed != c.failing)
            for (const std::string& l : Log()) std::printf("%s\n", l.c_str());
        EXPECT_EQ(failed, c.failing);
        r.Program();
        r.Verify();
        // 0xDC has blocks pre-programmed, the last image block first; 0xFC uses none.
        if (c.scheme == k35) {
            EXPECT_EQ(r.PreProgrammed().front(), c.g.devBlocks - 1);
        } else {
            EXPECT_TRUE(r.PreProgrammed().empty());
        }
        for (int d = 0; d < 4; ++d) {
            if ((c.failing & (1u << d)) != 0) {
                EXPECT_TRUE(r.Nand(d).ProgrammedBlocks().empty());
                continue;
            }
            ExpectDevice(r, c.g, c.scheme, c.parts, d, c.bad[d]);
        }
        // Second power-up on the devices just programmed: the scheme must accept them and get the
        // same bad blocks back as were planted.
        r.Init(c.scheme);
        r.PowerUp();
        for (int d = 0; d < 4; ++d)
            if ((c.failing & (1u << d)) == 0) {
                EXPECT_FALSE(FailOf(d, 0x4242).has_value()) << "DUT" << d;
            }
        for (int d = 0; d < 4; ++d)
            if ((c.failing & (1u << d)) == 0) {
                EXPECT_EQ(Listed(r.Scheme(), d), c.bad[d]) << "DUT" << d;
            }
        // The chosen socket now has one bad block, 7, and no table, next to sockets that have
        // theirs. It alone must be failed, with 0x4242.
        r.SetBadBlocks(c.fresh, {7});
        const size_t logFrom = host.EventLog().size();
        r.Init(c.scheme);
        r.PowerUp();
        const auto f = FailOf(c.fresh, 0x4242);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->dutMask, 1u << c.fresh);
        EXPECT_EQ(f->flag, 1u);
        EXPECT_TRUE(LogHas("Fresh and Reprogram devices are mixed 3", logFrom) || c.scheme == k25 ||
                    LogHas("Fresh and Reprogram devices are mixed 2", logFrom));
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

}  // namespace

namespace {

// ---- Initialize, pages and scan rules -----------------------------------------------

TEST_F(NfcRs, InitializeRefusals) {
    struct Case {
        const char* name;
        u32 scheme;
        Geometry g;
        std::vector<Part> parts;
        std::function<void(sim::SimHost&)> extra;
        u32 code;
        const char* text;  // null: no error
    };
    // Just over each limit. 8192 blocks fill the 2048 main bytes of a page at two bits each, and
    // 8200 would need 2050. 0xFC stops at 4096 blocks, 1024 table bytes, so 4100 is too many.
    Geometry big35 = G8(8200);
    Geometry big25 = G8(4100);
    const std::vector<Case> cases = {
        {"BuildDevice35", k35, G16(), {{0, 4095, 10}}, nullptr, 0, nullptr},
        {"BuildDevice25", k25, G16(), {{0, 4095, 10}}, nullptr, 0, nullptr},
        {"SmallPage35", k35, rig::Small8(), {{0, 9, 5}}, nullptr, 553, "Page Size is not supported"},
        {"SmallPage25", k25, rig::Small8(), {{0, 9, 5}}, nullptr, 553, "Page Size is not supported"},
        {"BigPage35", k35, rig::Page4096x8(), {{0, 9, 5}}, nullptr, 553, "Page Size is not supported"},
        {"Over8192", k35, big35, {{0, 9, 5}}, nullptr, 553,
         "Bad block manager does not support creating tables larger than 1 page."},
        {"Over4096", k25, big25, {{0, 9, 5}}, nullptr, 553,
         "Bad block manager does not support creating tables larger than 1 page."},
        {"At4096", k25, G8(4096), {{0, 9, 5}}, nullptr, 0, nullptr},
        {"LengthText25", k25, G8(), {{0, 9, 11}}, nullptr, 553, "Partition length exceeds part size."},
        {"LengthText35", k35, G8(), {{0, 9, 11}}, nullptr, 553, "Partition length exceeds partition size."},
        {"UnusedThenUsed", k35, G8(), {{0, 9, 5}, {kNone, kNone, 0}, {20, 29, 5}}, nullptr, 553, "Partition overlap."},
        {"MarkOffset8", k25, G8(), {{0, 9, 5}}, [](sim::SimHost& h) { h.SetNumber("Bad Block Marker Offset", 64); },
         553, "Bad Block Marker Offset is beyond the spare area."},
        {"MarkOffset16", k25, G16(), {{0, 9, 5}}, [](sim::SimHost& h) { h.SetNumber("Bad Block Marker Offset", 128); },
         553, "Bad Block Marker Offset is beyond the spare area."},
        {"MarkOffset16Inside", k25, G16(), {{0, 9, 5}},
         [](sim::SimHost& h) { h.SetNumber("Bad Block Marker Offset", 124); }, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts(c.parts);
        // Runs after the partitions are set and before Initialize, which reads the settings.
        if (c.extra) c.extra(host);
        const sim::HostError e = c.scheme == k35 ? InitError<BBMgr_GMPF_NFC_IMX35_BBT>(c.g)
                                                 : InitError<BBMgr_GMPF_NFC_IMX25_BBT>(c.g);
        EXPECT_EQ(e.code, c.code);
        if (c.text != nullptr) {
            EXPECT_EQ(e.text, c.text);
        }
        TearDown();
    }
}

TEST_F(NfcRs, Imx25DescriptorHoldsTheDefaultAndTheOffset) {
    struct Case {
        Geometry g;
        std::optional<u32> offset;
        // Expected entries as index and code; the other positions up to 62 must be 0. The offset
        // setting is in bytes and the index in bus words, so offset 10 on the 16-bit device is
        // expected at index 5.
        std::vector<std::pair<u32, uint16_t>> set;
    };
    const std::vector<Case> cases = {
        {G8(), std::nullopt, {{0, 3}}},
        {G8(), 6u, {{0, 3}, {6, 3}}},
        {G16(), 10u, {{0, 1}, {5, 1}}},
    };
    for (const Case& c : cases) {
        SetUp();
        SetParts({{0, 9, 5}});
        if (c.offset) host.SetNumber("Bad Block Marker Offset", *c.offset);
        host.SetDeviceBlocks(c.g.devBlocks);
        auto* s = Make<BBMgr_GMPF_NFC_IMX25_BBT>(c.g);
        // A small page is refused later, after the descriptor; build it alone.
        Catch([&] { s->Initialize(); });
        const uint16_t* d = s->GetSpecialBBmark();
        if (d != nullptr) {
            for (u32 i = 0; i < 63; ++i) {
                uint16_t want = 0;
                for (const auto& [at, code] : c.set)
                    if (at == i) want = code;
                EXPECT_EQ(d[i], want) << i;
            }
            // The last entry is the same in each case, whatever the bus width or offset.
            EXPECT_EQ(d[63], 15);
        }
        s->DeleteObj();
        TearDown();
    }
}

// The primary's page of the direct builder equals the Linux-MTD page of the
// shared builder (rearranged into sector order), for every device size up
// to 8192 blocks on the 8-bit bus (0xFC's up to 4096, its uncoded sectors
// erased).
TEST_F(NfcRs, Imx35PageEqualsTheLinuxMtdPage) {
    // The sizes end the table in different sectors: 2048 fills the first exactly, 2052 just enters
    // the second, 6000 ends in the third and 8192 fills the fourth.
    for (u32 blocks : {64u, 2048u, 2052u, 4096u, 6000u, 8192u}) {
        SCOPED_TRACE(blocks);
        SetUp();
        const Geometry g = G8(blocks);
        SetParts({{0, blocks - 1, 8}});
        host.SetDeviceBlocks(blocks);
        auto* s = Make<BBMgr_GMPF_NFC_IMX35_BBT>(g);
        s->Initialize();
        s->NewDevicesNotify();
        // Covers the first table byte, the one after it, the middle and the end. At 4096 blocks
        // the middle one, 2048, is the first block of sector 1, and at 8192 it is block 4096, the
        // first of sector 2, so a wrong step over the spare bytes would show.
        std::set<u32> bad = {0, 3, 5, blocks / 2, blocks - 1, blocks - 5};
        for (u32 b : bad) s->ReportBadBlock(1, b);
        Bytes page(g.PageBytes());
        s->BuildTablePage(0, page.data(), blocks - 1);
        Bytes mtd(g.PageBytes());
        std::vector<BadBlockMgr::BadBlkTable> list;
        for (u32 b : bad) list.push_back({b, 0});
        mtdbbt::BuildTablePage(mtdbbt::kPrimary, mtd.data(), g.PageBytes(), 2048, list.data(),
                               static_cast<u32>(list.size()), false);
        EXPECT_EQ(page, mtd);
        s->DeleteObj();
        // 0xFC's page: the same bytes up to 4096 blocks, with the codes of
        // the sectors it leaves uncoded erased.
        if (blocks <= 4096) {
            auto* t = Make<BBMgr_GMPF_NFC_IMX25_BBT>(g);
            t->Initialize();
            t->NewDevicesNotify();
            for (u32 b : bad) t->ReportBadBlock(1, b);
            Bytes p25(g.PageBytes());
            t->BuildTablePage(0, p25.data(), blocks - 1);
            Bytes want = mtd;
            // Same rule as Coded. With one coded sector, the nine bytes at 1047, 1575 and 2103 are
            // erased.
            for (u32 sec = blocks / 4 > 512 ? 2 : 1; sec < 4; ++sec)
                std::memset(&want[528 * sec + 519], 0xFF, 9);
            EXPECT_EQ(p25, want);
            t->DeleteObj();
        }
        TearDown();
    }
}

}  // namespace

namespace {

TEST_F(NfcRs, Imx35WithBbtEnabledProgramsTheImageOwnPages) {
    const Geometry g = G8();
    const std::vector<Part> parts = {{0, 99, 50}, {100, 2047, 100}};
    SetParts(parts);
    host.SetNumber("BBT Enabled", 1);
    host.SetDeviceBlocks(g.devBlocks);
    SchemeRig r(host, g);
    // 101 makes the walk skip a block, and 2047 would push a primary table down to 2046.
    r.SetBadBlocks(0, {101, 2047});
    for (const Part& p : parts)
        for (u32 b = p.start; b < p.start + p.length; ++b)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    r.Init(k35);
    r.PowerUp();
    r.Program();
    // The last partition is walked like the others, and nothing of the tables is written.
    const uint8_t* got = r.Nand(0).Page(102, 0);
    ASSERT_NE(got, nullptr);
    // 100 stays in place and 101 is bad, so image block 101 is expected on device block 102.
    EXPECT_EQ(Bytes(got, got + g.PageBytes()), PatternPage(g, 101, 0));
    // These are the blocks where a primary table would lie: 2046 on socket 0, whose 2047 is bad,
    // and 2047 on socket 1, which has no bad blocks.
    EXPECT_EQ(r.Nand(0).ProgrammedBlocks().count(2046), 0u);
    EXPECT_EQ(r.Nand(1).ProgrammedBlocks().count(2047), 0u);
    r.Teardown();
}

// The four top blocks of 0xFC never fall below their partition's start:
// the previous partition's data lies there.
TEST_F(NfcRs, Imx25TopBlocksStayInsideTheTablePartition) {
    const Geometry g = G8();
    // Six blocks for the table partition, of which four must be good: two bad ones are tolerated,
    // three are not.
    SetParts({{0, 2041, 100}, {2042, 2047, 4}});
    host.SetDeviceBlocks(g.devBlocks);
    SchemeRig r(host, g);
    r.SetBadBlocks(1, {2047, 2045, 2044});  // top blocks 2046, 2043, 2042, then 2041: below the start
    r.SetBadBlocks(2, {2047, 2045});        // 2046, 2044, 2043, 2042
    r.Init(k25);
    r.PowerUp();
    const auto f = FailOf(1, 0x4444);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->dutMask, 0x2u);
    EXPECT_EQ(f->value, 3u);
    // The log does not number sockets by their index: socket 1, mask 0x2, appears as DUT3.
    EXPECT_TRUE(LogHas("Too many bad (3) blocks in part 1 on DUT3"));
    EXPECT_FALSE(FailOf(2, 0x4444).has_value());
    // Image block 2044 is the fourth from the top and so takes the fourth good block, 2042,
    // exactly the partition's start.
    EXPECT_EQ(static_cast<BBMgr_GMPF_NFC_IMX25_BBT*>(r.Scheme())->Maps().Lookup(2, 2044), 2042u);
    r.Teardown();
}

}  // namespace

namespace {

// A primary table that marks its own block: 0xDC by its debug level (0
// nothing, 1 the last image block out of both ranges, 2 in), 0xFC always
// the block read into both ranges.
TEST_F(NfcRs, TableMarkingItsOwnBlock) {
    struct Case {
        u32 scheme;
        u32 debug;
        // touched tells whether PowerUp commits block ranges; in is the expected state of the last
        // block in both ranges afterwards, looked at only if touched is set.
        bool touched;
        bool in;
    };
    const Geometry g = G8();
    const u32 N = g.devBlocks;
    for (const Case& c : {Case{k35, 0, false, false}, Case{k35, 1, true, false}, Case{k35, 2, true, true},
                          Case{k25, 0, true, true}}) {
        SCOPED_TRACE(std::to_string(c.scheme) + " debug " + std::to_string(c.debug));
        SetUp();
        SetParts({{0, 2039, 100}, {2040, 2047, 4}});
        host.SetNumber("Debug Messages in Eventlog", c.debug);
        host.SetDeviceBlocks(N);
        // Neither range holds the last block at the start of this job.
        host.BlockRangeSet(0, N - 1, 0);
        host.BlockRangeSet(1, N - 1, 0);
        host.BlockRangeCommit();
        SchemeRig r(host, g);
        // The planted primary lists its own block beside 7, so there is a table to read at the
        // first power-up.
        for (int d = 0; d < 4; ++d) r.PlantPage(d, N - 1, 0, FormatTablePage(g, true, {N - 1, 7}, 4));
        r.Init(c.scheme);
        // Taken after Init, so only the commits made during PowerUp count.
        const size_t commits = host.CommitCount();
        r.PowerUp();
        EXPECT_EQ(host.CommitCount() > commits, c.touched);
        if (c.touched) {
            EXPECT_EQ(host.SocketStateGet(0, N - 1), c.in);
            EXPECT_EQ(host.SocketStateGet(1, N - 1), c.in);
        }
        // In each case the table's own block is left out of the list and 7 is kept; the schemes
        // differ only in what they do to the ranges.
        for (int d = 0; d < 4; ++d) EXPECT_EQ(Listed(r.Scheme(), d), (std::set<u32>{7})) << d;
        r.Teardown();
        TearDown();
    }
}

// Only the active sockets get a table page.
TEST_F(NfcRs, OnlyActiveSocketsGetTablePages) {
    for (u32 scheme : {k35, k25}) {
        SCOPED_TRACE(scheme);
        SetUp();
        const Geometry g = G8();
        SetParts({{0, 2039, 100}, {2040, 2047, 4}});
        host.SetDeviceBlocks(g.devBlocks);
        // Sockets 0 and 2 are populated, 1 and 3 are not.
        host.SetPopulatedDutMask(0x5);
        SchemeRig r(host, g);
        r.Init(scheme);
        r.PowerUp();
        r.Program();
        for (int d = 0; d < 4; ++d) {
            const bool active = ((0x5u >> d) & 1u) != 0;
            // The count must be exactly one, so a table page programmed twice fails too. The last
            // block holds the primary and the one below it the mirror, as no blocks are bad.
            EXPECT_EQ(r.Nand(d).Programs(g.devBlocks - 1, 0), active ? 1u : 0u) << d;
            EXPECT_EQ(r.Nand(d).Programs(g.devBlocks - 2, 0), active ? 1u : 0u) << d;
        }
        r.Teardown();
        TearDown();
    }
}

}  // namespace
