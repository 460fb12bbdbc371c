// The i.MX skip schemes through the scheme rig: the i.MX31 and i.MX51 boot
// skips (0x86, 0xB1) and the i.MX51 skip with table pages for 2048-byte
// pages (0xC5), on four sockets with different bad blocks (in the data area,
// at the device's last block, a run at the top, inside the boot or table
// blocks).
//
// Each device is checked byte for byte against a target-side reading
// written here from the on-flash formats alone: the boot ROM finds the boot
// structure on the highest good blocks, checks the sector codes (the
// Hamming code from its parity definition, the BCH codes from a bit-serial
// reference built from the field), follows the KSQ page's block numbers and
// records, and walks the data area past its bad blocks; the table target
// finds its two table pages on the two highest good blocks, checks their
// codes, decodes the bad set and walks the partitions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_Skip_MX31.h"
#include "BBMgr_Skip_MX51.h"
#include "BBMgr_Skip_iMX51_2Kpage.h"
#include "BchReference.h"
#include "SchemeList.h"
#include "SchemeRig.h"
#include "SimOse.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;
using Bad = std::set<u32>;

constexpr u32 kMx31 = 0x86;
constexpr u32 kMx51 = 0xB1;
constexpr u32 k2K = 0xC5;
constexpr u32 kNone = 0xFFFFFFFFu;

// ---- Geometries -----------------------------------------------------------------

// The 8-bit 2048 + 64 device of 1024 blocks (16 pages a block here; the
// boot skip's rounds 9: the boot copy and one page of image data).
Geometry G2K(u32 blocks = 1024, u32 ppb = 16) { return rig::Large8(blocks, blocks, ppb); }
// 4096 + 224-byte pages, 8-bit; 8 pages a block, 256 blocks, 40 allowed.
Geometry G4K8() {
    Geometry g = rig::Page4096x8(256, 256);
    g.pagesPerBlk = 8;
    return g;
}
// 2048 + 112-word pages on a 16-bit bus: the same page in bytes.
Geometry G4K16() {
    Geometry g = G4K8();
    g.width = 16;
    g.mainWords = 2048;
    g.spareWords = 112;
    return g;
}

// ---- The target's codes, from their definitions -------------------------------------

// Parity of the bits of d[0..n) whose byte index has bit k = v (line) or
// whose bit position has bit k = v (column).
u32 LineParity(const uint8_t* d, u32 n, u32 k, u32 v) {
    u32 p = 0;
    for (u32 i = 0; i < n; ++i)
        if (((i >> k) & 1u) == v) p ^= static_cast<u32>(__builtin_popcount(d[i]) & 1);
    return p;
}
u32 ColumnParity(const uint8_t* d, u32 n, u32 k, u32 v) {
    u32 p = 0;
    for (u32 i = 0; i < n; ++i)
        for (u32 b = 0; b < 8; ++b)
            if (((b >> k) & 1u) == v) p ^= (d[i] >> b) & 1u;
    return p;
}
// The i.MX31 controller's data code over 512 bytes and spare code over 3.
u32 DataCode(const uint8_t* d) {
    u32 c = 0;
    for (u32 k = 1; k <= 8; ++k) c |= LineParity(d, 512, k, 0) << (2 * (k - 1)) | LineParity(d, 512, k, 1) << (2 * k - 1);
    for (u32 k = 0; k < 3; ++k) c |= ColumnParity(d, 512, k, 0) << (16 + 2 * k) | ColumnParity(d, 512, k, 1) << (17 + 2 * k);
    c |= LineParity(d, 512, 0, 0) << 22 | LineParity(d, 512, 0, 1) << 23;
    return ~c & 0xFFFFFFu;
}
u32 SpareCode(const uint8_t* e) {
    u32 c = LineParity(e, 3, 1, 0) | LineParity(e, 3, 1, 1) << 1;
    for (u32 k = 0; k < 3; ++k) c |= ColumnParity(e, 3, k, 0) << (2 + 2 * k) | ColumnParity(e, 3, k, 1) << (3 + 2 * k);
    c |= LineParity(e, 3, 0, 0) << 8 | LineParity(e, 3, 0, 1) << 9;
    return ~c & 0x3FFu;
}

const testref::BchReference& Ref(u32 t) {
    static const testref::BchReference r8(13, 0x201B, 8), r4(13, 0x201B, 4);
    return t == 8 ? r8 : r4;
}
// The i.MX51 code of n bytes: inverted 16-bit little-endian words from bit
// 15 down; the output bytes as the controller lays them out.
Bytes ImxCode(const uint8_t* d, u32 n, u32 t) {
    std::vector<bool> msg;
    for (u32 w = 0; w < n / 2; ++w) {
        const u32 word = d[2 * w] | u32{d[2 * w + 1]} << 8;
        for (int b = 15; b >= 0; --b) msg.push_back(((word >> b) & 1u) == 0);
    }
    const std::vector<bool> p = Ref(t).ParityOfBits(msg);  // p[i]: x^(r-1-i)
    const u32 r = static_cast<u32>(p.size());
    auto inv = [&](u32 a) {  // ~r[a..a+7], padding below x^0 reading set
        u32 v = 0;
        for (u32 j = 0; j < 8; ++j) {
            const int64_t k = int64_t{a} + j;
            const bool bit = k >= 0 && k < r && p[r - 1 - static_cast<u32>(k)];
            if (!bit) v |= 1u << j;
        }
        return static_cast<uint8_t>(v);
    };
    if (t == 8) return {inv(88), inv(96), inv(72), inv(80), inv(56), inv(64), inv(40),
                        inv(48), inv(24), inv(32), inv(8),  inv(16), 0xFF,    inv(0)};
    return {inv(36), inv(44), inv(20), inv(28), inv(4), inv(12), 0xFF, static_cast<uint8_t>(0x0F | inv(0) << 4)};
}

// ---- Placement, as the target sees it ---------------------------------------------

Bad Range(u32 first, u32 n) {
    Bad b;
    for (u32 i = 0; i < n; ++i) b.insert(first + i);
    return b;
}

u32 Good(const Bad& bad, u32 k) {
    for (u32 b = 0;; ++b)
        if (bad.count(b) == 0 && k-- == 0) return b;
}
// The d-th highest good block (d = 1 the highest).
u32 TopGood(const Geometry& g, const Bad& bad, u32 d) {
    for (u32 b = g.devBlocks; b-- > 0;)
        if (bad.count(b) == 0 && --d == 0) return b;
    return kNone;
}

Bytes Page(const rig::SimNand& n, u32 blk, u32 page, u32 bytes) {
    const uint8_t* p = n.Page(blk, page);
    return p != nullptr ? Bytes(p, p + bytes) : Bytes();
}

// ---- Boot skips -----------------------------------------------------------------------

struct Boot {
    u32 id;
    u32 copyPages, recordShift, sectorBytes, codedSectors;
    bool mx51;
};
const Boot kBoot31{kMx31, 8, 112, 528, 12, false};
const Boot kBoot51{kMx51, 4, 122, 538, 2, true};

u32 RecordAt(const Boot& b, u32 i) { return (i < 9 ? 96u : b.recordShift) + 48 * i; }

// The boot copy of the image: the pattern pages of block N - 4 with the
// signature and the records (logical blocks, 255 for an unused one).
struct Template {
    std::vector<u32> blocks;  // 16 logical blocks
    std::vector<bool> used;
};

Bytes ImageCopy(const Boot& b, const Geometry& g, const Template& t) {
    Bytes c;
    for (u32 p = 0; p < b.copyPages; ++p) {
        const Bytes pg = SchemeRig::PatternPage(g, g.devBlocks - 4, p);
        c.insert(c.end(), pg.begin(), pg.end());
    }
    const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    std::memcpy(c.data(), sig, 4);
    for (u32 i = 0; i < 16; ++i) {
        hw::store_le32(&c[RecordAt(b, i) + 4], t.used[i] ? i : 255u);
        hw::store_le32(&c[RecordAt(b, i) + 8], t.blocks[i]);
    }
    return c;
}

void PutImageCopy(sim::SimHost& host, const Boot& b, const Geometry& g, const Bytes& copy) {
    for (u32 p = 0; p < b.copyPages; ++p)
        host.Image().SetPage(g.devBlocks - 4, p, Bytes(copy.begin() + p * g.PageBytes(), copy.begin() + (p + 1) * g.PageBytes()));
}

// The device block a target finds logical block l on.
u32 TargetBlockOf(const Geometry& g, const Bad& bad, u32 l) {
    if (l + 4 >= g.devBlocks) return TopGood(g, bad, g.devBlocks - l);
    if (l < g.devBlocks - g.blkBadMax) return Good(bad, l);
    return kNone;
}

// The target's boot: the KSQ page on the highest good block, its codes, its
// fields; every top block's copy pages the same; the records followed to
// their blocks (page 1 holds the logical block's image page); the data area
// walked past the bad blocks. Socket d of the rig, its image copy and BADT
// block.
void ExpectBootDevice(const SchemeRig& r, const Boot& b, const Geometry& g, int d, const Bad& bad,
                      const Bytes& imageCopy, u32 badt) {
    SCOPED_TRACE("DUT" + std::to_string(d));
    const rig::SimNand& n = r.Nand(d);
    const u32 N = g.devBlocks, pb = g.PageBytes(), max = g.blkBadMax;
    const u32 top = TopGood(g, bad, 1);
    Bytes ksq = Page(n, top, 0, pb);
    ASSERT_EQ(ksq.size(), pb);
    EXPECT_EQ(hw::load_le32(ksq.data()), 0x400DB1B1u);
    // The codes of the sectors the scheme changed.
    Bytes copy;
    for (u32 p = 0; p < b.copyPages; ++p) {
        const Bytes pg = Page(n, top, p, pb);
        copy.insert(copy.end(), pg.begin(), pg.end());
    }
    for (u32 s = 0; s < b.codedSectors; ++s) {
        const uint8_t* sec = &copy[s * b.sectorBytes];
        if (!b.mx51) {
            const u32 dc = DataCode(sec), sc = SpareCode(sec + 512);
            EXPECT_EQ(sec[518] | u32{sec[519]} << 8 | u32{sec[520]} << 16, dc) << "sector " << s;
            EXPECT_EQ(sec[521] | u32{sec[522]} << 8, sc) << "sector " << s;
        } else {
            EXPECT_EQ(Bytes(sec + 524, sec + 538), ImxCode(sec, 524, 8)) << "sector " << s;
        }
    }
    // The fields.
    EXPECT_EQ(hw::load_le32(&ksq[52]), Good(bad, N - max - 4));
    EXPECT_EQ(hw::load_le32(&ksq[68]), bad.size());
    if (b.mx51) {
        EXPECT_EQ(Bytes(&ksq[40], &ksq[44]), (Bytes{0x02, 0x00, 0x00, 0xCB}));
        EXPECT_EQ(hw::load_le32(&ksq[56]), 1u);
        EXPECT_EQ(hw::load_le32(&ksq[60]), 1u);
    }
    // Everything but the changed fields and codes is the image's copy.
    Bytes want = imageCopy;
    std::set<u32> changed;
    auto mark = [&](u32 at, u32 len) {
        for (u32 i = 0; i < len; ++i) changed.insert(at + i);
    };
    mark(52, 4);
    mark(68, 4);
    if (b.mx51) mark(40, 4), mark(56, 8);
    for (u32 s = 0; s < b.codedSectors; ++s)
        b.mx51 ? mark(s * b.sectorBytes + 524, 14) : mark(s * b.sectorBytes + 518, 5);
    for (u32 i = 0; i < 16; ++i) {
        const u32 use = hw::load_le32(&imageCopy[RecordAt(b, i) + 4]);
        const u32 l = hw::load_le32(&imageCopy[RecordAt(b, i) + 8]);
        const u32 got = hw::load_le32(&copy[RecordAt(b, i) + 8]);
        if (use == 255) {
            EXPECT_EQ(got, l) << "unused record " << i;
            continue;
        }
        mark(RecordAt(b, i) + 8, 4);
        EXPECT_EQ(got, TargetBlockOf(g, bad, l)) << "record " << i;
        // The target follows the record: the block holds logical l's pages.
        if (l + 4 < N - max) {
            EXPECT_EQ(Page(n, got, 1, pb), SchemeRig::PatternPage(g, l, 1)) << "record " << i;
        }
    }
    for (u32 i = 0; i < want.size(); ++i)
        if (changed.count(i) == 0 && copy[i] != want[i]) {
            ADD_FAILURE() << "copy byte " << i << " is not the image's";
            break;
        }
    // The top four: the same copy pages, image data after them.
    std::set<u32> programmed;
    for (u32 k = 1; k <= 4; ++k) {
        const u32 dev = TopGood(g, bad, k);
        programmed.insert(dev);
        for (u32 p = 0; p < g.pagesPerBlk; ++p) {
            const Bytes want2 = p < b.copyPages ? Bytes(copy.begin() + p * pb, copy.begin() + (p + 1) * pb)
                                                : SchemeRig::PatternPage(g, N - k, p);
            EXPECT_EQ(Page(n, dev, p, pb), want2) << "top block " << dev << " page " << p;
        }
    }
    // The data area, walked past the bad blocks; the BADT page checked.
    for (u32 l = 0; l + 4 < N - max; ++l) {
        const u32 dev = Good(bad, l);
        programmed.insert(dev);
        // The rig's verify compares every page; here the target's view of
        // the first two and the last.
        for (u32 p : {0u, 1u, g.pagesPerBlk - 1}) {
            Bytes want2 = SchemeRig::PatternPage(g, l, p);
            const Bytes got = Page(n, dev, p, pb);
            if (l == badt && p == 0) {
                ASSERT_EQ(got.size(), pb);
                EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{'B', 'A', 'D', 'T'}));
                if (!bad.empty()) {
                    const u32 count = hw::load_le32(&got[4]);
                    EXPECT_EQ(count, bad.size());
                    Bad listed;
                    for (u32 j = 0; j < count && 8 + 4 * j + 3 <= 523; ++j) listed.insert(hw::load_le32(&got[8 + 4 * j]));
                    EXPECT_EQ(listed, bad);
                    EXPECT_EQ(Bytes(got.begin() + 524, got.begin() + 538), ImxCode(got.data(), 524, 8));
                    for (u32 i = 8 + 4 * count; i < 524; ++i) want2[i] = got[i];
                    for (u32 i = 4; i < 8 + 4 * count; ++i) want2[i] = got[i];
                    for (u32 i = 524; i < 538; ++i) want2[i] = got[i];
                }
                hw::store_le32(want2.data(), 0x54444142);
            }
            if (got != want2) {
                ADD_FAILURE() << "image block " << l << " page " << p << " on device block " << dev;
                return;
            }
        }
    }
    EXPECT_EQ(n.ProgrammedBlocks(), programmed);
    for (u32 blk : bad) EXPECT_TRUE(n.BlockErased(blk)) << blk;
}

struct BootCase {
    const char* name;
    Boot boot;
    Geometry g;
    std::array<Bad, 4> bad;
};

class ImxSkip : public BbmFixture {
protected:
    // Each case programmed, verified and read on four sockets, every device
    // against the target's reading.
    void RunBootCases(const std::vector<BootCase>& cases);
    sim::HostError InitOnly(u32 id, const Geometry& g) {
        host.SetDeviceBlocks(g.devBlocks);
        host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, g.imgBlocks);
        params = g.Params(&host);
        BadBlockMgr* s = nullptr;
        const sim::HostError e = Catch([&] {
            s = schemes::Build(id, &params);
            s->Initialize();
        });
        if (s != nullptr) s->DeleteObj();
        return e;
    }
    bool LogHas(const std::string& line, size_t from = 0) const {
        for (const std::string& l : Log(from))
            if (l == line) return true;
        return false;
    }
};

Template Records(const Geometry& g) {
    const u32 N = g.devBlocks, max = g.blkBadMax;
    // Records 0 to 5 in use (the data area, a mapped block above it, a top
    // block), record 6 unused and naming block 0: the BADT block is record
    // 5's, a data block.
    Template t;
    t.blocks = {1, 7, N - max - 5, N - max - 2, N - 1, 20, 0, 0x1234567, 3, 9, 11, 13, N - 4, 17, 0x7777, 19};
    t.used = {true, true, true, true, true, true, false, false, true, true, true, true, true, true, false, true};
    return t;
}

// ---- Round trips -------------------------------------------------------------------------

TEST_F(ImxSkip, Mx31PlacesByteForByteAndReadsBack) {
    RunBootCases(
                 {{"Mx31", kBoot31, G2K(1024, 9),
                   {Bad{5, 1023}, Bad{100, 999, 1000, 1001}, Bad{1019, 1020, 1021, 1022, 1023}, Bad{}}},
                  {"Mx31AllBadBelow", kBoot31, G2K(256, 9),
                   {Bad{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, Bad{1}, Bad{253},
                    Bad{230, 231}}}});
}

TEST_F(ImxSkip, Mx51PlacesByteForByteAndReadsBack) {
    const Geometry b8 = G4K8(), b16 = G4K16();
    auto top = [](const Geometry& g, u32 k) { return g.devBlocks - k; };
    RunBootCases(
                 {{"Mx51x8", kBoot51, b8,
                   {Bad{5, top(b8, 1)}, Bad{}, Bad{top(b8, 4), top(b8, 3), top(b8, 2), 30, 31}, Bad{20, 100}}},
                  // Socket 1 has the most bad blocks allowed: logical N - max - 4
                  // lies on the lowest of its top four and is not programmed.
                  {"Mx51x16", kBoot51, b16, {Bad{}, Range(150, 40), Bad{top(b16, 1), top(b16, 5)}, Bad{250, 251, 252, 253}}}});
}

void ImxSkip::RunBootCases(const std::vector<BootCase>& cases) {
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SchemeRig r(host, c.g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.FillImagePattern();
        const Template t = Records(c.g);
        const Bytes copy = ImageCopy(c.boot, c.g, t);
        PutImageCopy(host, c.boot, c.g, copy);
        if (c.boot.mx51) {  // the BADT page's image: "BADT" at 0
            Bytes badt = SchemeRig::PatternPage(c.g, 20, 0);
            hw::store_le32(badt.data(), 0x54444142);
            host.Image().SetPage(20, 0, badt);
        }
        r.Init(c.boot.id);
        r.PowerUp();
        EXPECT_TRUE(host.FailReports().empty());
        r.Program();
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        for (int d = 0; d < 4; ++d) ExpectBootDevice(r, c.boot, c.g, d, c.bad[d], copy, c.boot.mx51 ? 20 : kNone);
        // A read walks every logical block; those without a device block are
        // not read, the data area comes back as the image.
        r.Read();
        for (u32 l : {0u, 1u, 20u, c.g.devBlocks - c.g.blkBadMax - 5})
            for (u32 p : {1u, c.g.pagesPerBlk - 1}) {
                Bytes got(c.g.PageBytes());
                r.ReadImage().Read(r.ReadImage().PageOffset(l, p), got.size(), got.data());
                EXPECT_EQ(got, SchemeRig::PatternPage(c.g, l, p)) << "read block " << l << " page " << p;
            }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// The edge case of the i.MX31 layout: 1024 blocks, 20 allowed, bad blocks
// {5, 1023}; the copies restored for the next devices.
TEST_F(ImxSkip, Mx31MapsAndNextDevices) {
    const Geometry g = G2K();
    SchemeRig r(host, g);
    r.SetBadBlocks(0, {5, 1023});
    r.FillImagePattern();
    const Template t = Records(g);
    PutImageCopy(host, kBoot31, g, ImageCopy(kBoot31, g, t));
    r.Init(kMx31);
    r.PowerUp();
    auto* s = dynamic_cast<BBMgr_ImxBootSkip*>(r.Scheme());
    ASSERT_NE(s, nullptr);
    const auto& m = s->Maps();
    for (u32 j = 0; j < 1000; ++j) ASSERT_EQ(m.Lookup(0, j), j < 5 ? j : j + 1) << j;
    for (u32 j = 1000; j < 1004; ++j) EXPECT_EQ(m.Lookup(0, j), j + 1) << j;  // mapped, not programmed
    for (u32 j = 1004; j < 1020; ++j) EXPECT_EQ(m.Lookup(0, j), kNone) << j;
    for (u32 j = 1020; j < 1024; ++j) EXPECT_EQ(m.Lookup(0, j), j - 1) << j;
    EXPECT_EQ(hw::load_le32(s->Copy(0) + 52), 1001u);
    EXPECT_EQ(hw::load_le32(s->Copy(1) + 52), 1000u);
    // The next devices: the copies start again from the image.
    r.SetBadBlocks(0, {});
    r.Init(kMx31);
    r.PowerUp();
    EXPECT_EQ(hw::load_le32(s->Copy(0) + 52), 1000u);
    EXPECT_EQ(hw::load_le32(s->Copy(0) + 68), 0u);
    EXPECT_EQ(hw::load_le32(s->Copy(0) + RecordAt(kBoot31, 0) + 8), 1u);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
}

// ---- Initialize and the faults -----------------------------------------------------------

TEST_F(ImxSkip, BootSkipRefusals) {
    struct Case {
        const char* name;
        u32 id;
        Geometry g;
        std::function<void(sim::SimHost&, const Geometry&, Bytes&)> setup;
        u32 code;
        const char* text;      // null: no text
        const char* console;   // a debug line that must appear (or null)
        const char* log;       // an event-log line that must appear (or null)
    };
    const Geometry a = G2K(), b = G4K8();
    auto record = [](const Boot& bt, u32 i, u32 blk) {
        return [bt, i, blk](sim::SimHost&, const Geometry&, Bytes& c) {
            hw::store_le32(&c[RecordAt(bt, i) + 4], 1);
            hw::store_le32(&c[RecordAt(bt, i) + 8], blk);
        };
    };
    const std::vector<Case> cases = {
        {"Mx31Ok", kMx31, a, nullptr, 0, nullptr, nullptr, nullptr},
        {"Mx31ThisBuildsDevice", kMx31, rig::BuildGeometry(), nullptr, 40, nullptr,
         "BBM Skip_MX31 only support device with 2048 + 64 bytes page size.\n", nullptr},
        {"Mx31Signature", kMx31, a, [](sim::SimHost&, const Geometry&, Bytes& c) { c[3] = 0x41; }, 40, nullptr, nullptr,
         nullptr},
        {"Mx31Workspace", kMx31, a, [](sim::SimHost& h, const Geometry&, Bytes&) { h.SetWorkspaceBytes(5 * 16896 - 1); },
         545, "Work Space not large enough, check Database !!!", nullptr, nullptr},
        {"Mx31WorkspaceExact", kMx31, a,
         [](sim::SimHost& h, const Geometry&, Bytes&) { h.SetWorkspaceBytes(5 * 16896); }, 0, nullptr, nullptr, nullptr},
        {"Mx31RecordPastDevice", kMx31, a, record(kBoot31, 15, 1024), 40, nullptr, nullptr, nullptr},
        {"Mx31RecordUnmapped", kMx31, a, record(kBoot31, 9, 1024 - 20), 40, nullptr, nullptr, nullptr},
        {"Mx31RecordLastUnmapped", kMx31, a, record(kBoot31, 0, 1024 - 5), 40, nullptr, nullptr, nullptr},
        {"Mx31RecordMapped", kMx31, a, record(kBoot31, 0, 1024 - 21), 0, nullptr, nullptr, nullptr},
        {"Mx51Ok", kMx51, b, nullptr, 0, nullptr, "page pattern: 4096 + 224\n", nullptr},
        {"Mx51ThisBuildsDevice", kMx51, rig::BuildGeometry(), nullptr, 40, nullptr,
         "BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n", nullptr},
        {"Mx51Signature", kMx51, b, [](sim::SimHost&, const Geometry&, Bytes& c) { c[0] = 0; }, 40, nullptr,
         "Wrong KSQ Signature.\n", "Wrong KSQ Signature in data file"},
        {"Mx51Workspace", kMx51, b, [](sim::SimHost& h, const Geometry&, Bytes&) { h.SetWorkspaceBytes(5 * 17280 - 1); },
         545, "Work Space not large enough, check Database !!!", nullptr, nullptr},
        {"Mx51RecordPastDevice", kMx51, b, record(kBoot51, 12, 0xFFFFFFFF), 40, nullptr, nullptr, nullptr},
        {"Mx51MarkEntryEnd", kMx51, b,
         [](sim::SimHost& h, const Geometry&, Bytes&) {
             h.SetNumber("Special BB Mark Valid", 1);
             h.SetNumber("Bad Block Marker Offset", 199);
         },
         553, "Bad Block Marker Offset is beyond the spare area.", nullptr, nullptr},
        {"Mx51MarkEntryBeyondSpareWords", kMx51, G4K16(),
         [](sim::SimHost& h, const Geometry&, Bytes&) {
             h.SetNumber("Special BB Mark Valid", 1);
             h.SetNumber("Bad Block Marker Offset", 112);
         },
         553, "Bad Block Marker Offset is beyond the spare area.", nullptr, nullptr},
        {"Mx51Maps", kMx51, b, [](sim::SimHost& h, const Geometry&, Bytes&) { h.FailAllocAbove(1000); }, 553,
         "No Enough memory allocated\n", nullptr, nullptr},
        {"Mx51PageBuffers", kMx51, b, [](sim::SimHost& h, const Geometry&, Bytes&) { h.FailAllocAbove(4000); }, 553,
         "No Enough memory allocated\n", nullptr, nullptr},
        {"Mx31Maps", kMx31, a, [](sim::SimHost& h, const Geometry&, Bytes&) { h.FailAllocAbove(4000); }, 553,
         "No Enough memory allocated\n", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const Boot& bt = c.id == kMx31 ? kBoot31 : kBoot51;
        host.Image().SetGeometry(c.g.PageBytes(), c.g.pagesPerBlk, c.g.imgBlocks);
        Bytes copy;
        if (c.g.mainWords * c.g.WordBytes() == (c.id == kMx31 ? 2048u : 4096u)) copy = ImageCopy(bt, c.g, Records(c.g));
        if (c.setup) c.setup(host, c.g, copy);
        if (!copy.empty()) PutImageCopy(host, bt, c.g, copy);
        const size_t from = host.EventLog().size();
        const size_t console = sim::SimOse::Console().size();
        host.SetDeviceBlocks(c.g.devBlocks);
        params = c.g.Params(&host);
        BadBlockMgr* s = nullptr;
        const sim::HostError e = Catch([&] {
            s = schemes::Build(c.id, &params);
            s->Initialize();
        });
        if (s != nullptr) s->DeleteObj();
        EXPECT_EQ(e.code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(e.text, c.text != nullptr ? c.text : "");
        }
        if (c.console != nullptr) {
            EXPECT_NE(sim::SimOse::Console().find(c.console, console), std::string::npos);
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(LogHas(c.log, from));
        }
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

// "Bad Block Marker Offset" in the two constructors, and the i.MX51
// descriptor.
TEST_F(ImxSkip, MarkOffsetsAndDescriptor) {
    struct Case {
        u32 id;
        Geometry g;
        u32 value;
        u32 code;
        u32 offset;
    };
    const std::vector<Case> cases = {
        {kMx31, G2K(), 1, 0, 48},          {kMx31, G2K(), 2, 0, 0},
        {kMx31, rig::BuildGeometry(), 1, 553, 0}, {kMx51, G4K8(), 0, 0, 0},
        {kMx51, G4K8(), 2, 0, 96},         {kMx51, G4K8(), 3, 0, 183},
        {kMx51, G4K8(), 1, 0, 0},          {kMx51, G4K16(), 2, 553, 0},
        {kMx51, G4K16(), 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
        SetUp();
        host.SetNumber("Bad Block Marker Offset", c.value);
        params = c.g.Params(&host);
        BadBlockMgr* s = nullptr;
        const sim::HostError e = Catch([&] { s = schemes::Build(c.id, &params); });
        EXPECT_EQ(e.code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(e.text, "Invalid setting for \"BB Marker Offset\"");
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->GetBadBlockMarkOffset(), c.offset);
            s->DeleteObj();
        }
        TearDown();
    }
    // The descriptor: byte entries on 8-bit, word entries on 16-bit.
    for (const Geometry& g : {G4K8(), G4K16()}) {
        SetUp();
        SchemeRig r(host, g);
        r.FillImagePattern();
        PutImageCopy(host, kBoot51, g, ImageCopy(kBoot51, g, Records(g)));
        host.SetNumber("Special BB Mark Valid", 1);
        host.SetNumber("Bad Block Marker Offset", 5);
        r.Init(kMx51);
        ASSERT_TRUE(r.Scheme()->HasSpecialBBmark());
        const uint16_t* d = r.Scheme()->GetSpecialBBmark();
        const uint16_t code = g.width == 8 ? 3 : 1;
        for (u32 i = 0; i < 199; ++i) EXPECT_EQ(d[i], i == 0 || i == 5 ? code : 0u) << i;
        EXPECT_EQ(d[199], 15u);
        EXPECT_EQ(static_cast<BBMgr_Skip_MX51*>(r.Scheme())->BadtBlock(), 20u);
        r.Teardown();
        TearDown();
    }
}

// The BADT page: a socket without bad blocks keeps the image page, a list
// longer than the page holds fails its socket, a wrong signature fails the
// socket at its page; the host's stop answer is passed on.
TEST_F(ImxSkip, Mx51BadtPage) {
    Geometry g = G4K8();
    g.blkBadMax = 140;
    Bad many;
    for (u32 b = 100; b <= 230; ++b) many.insert(b);
    ASSERT_GT(many.size(), 129u);
    SchemeRig r(host, g);
    r.SetBadBlocks(0, {});
    r.SetBadBlocks(1, many);
    r.SetBadBlocks(2, {200});
    r.FillImagePattern();
    PutImageCopy(host, kBoot51, g, ImageCopy(kBoot51, g, Records(g)));
    Bytes badt = SchemeRig::PatternPage(g, 20, 0);
    hw::store_le32(badt.data(), 0x54444142);
    host.Image().SetPage(20, 0, badt);
    r.Init(kMx51);
    r.PowerUp();
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].dutMask, 1u << 1);
    EXPECT_EQ(host.FailReports()[0].flag, 1u);
    EXPECT_EQ(host.FailReports()[0].value, 0u);
    EXPECT_TRUE(LogHas("Too many bad blocks (" + std::to_string(many.size()) + ") for the BADT page on SKT3"));
    r.Program();
    EXPECT_EQ(Page(r.Nand(0), 20, 0, g.PageBytes()), badt);
    const Bytes two = Page(r.Nand(2), 20, 0, g.PageBytes());
    ASSERT_EQ(two.size(), g.PageBytes());
    EXPECT_EQ(hw::load_le32(&two[4]), 1u);
    EXPECT_EQ(hw::load_le32(&two[8]), 200u);
    r.Teardown();
    EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();

    // No "BADT" in the image: the sockets with bad blocks fail at the page,
    // and a host that stops leaves the later sockets the image page.
    SetUp();
    host.SetFailAnswer(0);
    g = G4K8();
    auto* s = Make<BBMgr_Skip_MX51>(g);
    host.SetDeviceBlocks(g.devBlocks);
    host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, g.imgBlocks);
    PutImageCopy(host, kBoot51, g, ImageCopy(kBoot51, g, Records(g)));
    s->Initialize();
    s->m_bb_listed[3] = 1;
    s->m_bb_list_p[3][0].blk_num = 9;
    s->m_bb_listed[2] = 1;
    s->m_bb_list_p[2][0].blk_num = 10;
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ImagePageInfo info = host.MakeWindow(20, 1);
    BadBlockMgr::DATA_MODE_E mode{};
    BadBlockMgr::uchar* ptrs[4] = {};
    s->PageDataGet(20, 0, mode, ptrs, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_TRUE(LogHas("BBT Signature is not correct in SKT2"));
    EXPECT_FALSE(LogHas("BBT Signature is not correct in SKT1"));
    EXPECT_EQ(ptrs[3], info.beg_data_p);
    for (BadBlockMgr::uchar* p : ptrs) EXPECT_NE(p, nullptr);
    host.ReleaseWindow(info);
    s->DeleteObj();

    // A list longer than the page with a host that stops: the notification
    // answers true.
    g.blkBadMax = 140;
    PutImageCopy(host, kBoot51, g, ImageCopy(kBoot51, g, Records(g)));
    s = Make<BBMgr_Skip_MX51>(g);
    s->Initialize();
    s->m_bb_listed[0] = 130;
    for (u32 i = 0; i < 130; ++i) s->m_bb_list_p[0][i].blk_num = 60 + i;
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
    host.ClearFailAnswer();
    TearDown();
}

// The program range of both boot skips: the data area, then the blocks up
// to the top four left out (N - max - 4 included), the top four in.
TEST_F(ImxSkip, BootSkipRanges) {
    for (u32 id : {kMx31, kMx51}) {
        SetUp();
        const Geometry g = id == kMx31 ? G2K(256, 9) : G4K8();
        const Boot& b = id == kMx31 ? kBoot31 : kBoot51;
        host.SetDeviceBlocks(g.devBlocks);
        host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, g.imgBlocks);
        PutImageCopy(host, b, g, ImageCopy(b, g, Records(g)));
        params = g.Params(&host);
        BadBlockMgr* s = schemes::Build(id, &params);
        s->Initialize();
        const u32 N = g.devBlocks, dataEnd = N - g.blkBadMax - 4;
        for (u32 i = 0; i < N; ++i) EXPECT_EQ(host.SocketStateGet(1, i), i < dataEnd || i >= N - 4) << id << " " << i;
        EXPECT_EQ(s->NumBlocksProgGet(), N);
        EXPECT_EQ(s->NumBlocksReadGet(), N);
        s->DeleteObj();
        TearDown();
    }
}

// ---- The i.MX51 2K table pages ------------------------------------------------------------

struct SmpPart {
    u32 start, end, length;  // bytes
};

void SetSmp(sim::SimHost& host, const std::vector<SmpPart>& parts) {
    host.SetNumber("SMP Partition Number", static_cast<u32>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1);
        host.SetNumber(n + " Start", parts[i].start);
        host.SetNumber(n + " End", parts[i].end);
        host.SetNumber(n + " Length", parts[i].length);
    }
}

// The target's table pages: "Bbt0" on the highest good block, "1tbB" on the
// next, each with its code; the bad set they give.
void ExpectTables(const SchemeRig& r, const Geometry& g, int d, const Bad& bad) {
    const rig::SimNand& n = r.Nand(d);
    const char* pat[2] = {"Bbt0", "1tbB"};
    for (u32 k = 0; k < 2; ++k) {
        const Bytes pg = Page(n, TopGood(g, bad, k + 1), 0, g.PageBytes());
        ASSERT_EQ(pg.size(), 2112u);
        EXPECT_EQ(std::string(pg.begin() + 512, pg.begin() + 516), pat[k]);
        EXPECT_EQ(Bytes(pg.begin() + 516, pg.begin() + 520), (Bytes{0x01, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(Bytes(pg.begin() + 520, pg.begin() + 528), ImxCode(pg.data(), 520, 4));
        Bad got;
        for (u32 b = 0; b < g.devBlocks; ++b)
            if (((pg[b / 4] >> (2 * (b % 4))) & 3u) != 3u) got.insert(b);
        EXPECT_EQ(got, bad);
        for (u32 i = g.devBlocks / 4; i < 512; ++i) EXPECT_EQ(pg[i], 0xFF) << i;
        for (u32 i = 528; i < 2112; ++i)
            if (pg[i] != 0xFF) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
    }
}

TEST_F(ImxSkip, TablePagesAndPartitions) {
    const Geometry g = G2K(1024, 4);
    const u32 D = 4 * 2048;
    struct Case {
        const char* name;
        std::vector<SmpPart> parts;
        std::array<Bad, 4> bad;
    };
    const std::vector<Case> cases = {
        {"TwoPartitions", {{0, 40 * D - 1, 30 * D - 5}, {100 * D, 400 * D - 1, 200 * D}},
         {Bad{4, 5, 6}, Bad{1023}, Bad{1020, 1021, 1022, 1023, 30}, Bad{}}},
        {"ToTheReserve", {{D, 1021 * D - 1, 1003 * D}},
         {Bad{500, 1022}, Bad{}, Bad{1, 2, 3}, Bad{1015, 1016, 1017}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetSmp(host, c.parts);
        SchemeRig r(host, g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.FillImagePattern();
        r.Init(k2K);
        r.PowerUp();
        EXPECT_TRUE(host.FailReports().empty());
        r.Program();
        r.Verify();
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            const Bad& bad = c.bad[d];
            ExpectTables(r, g, d, bad);
            // The target's walk: each partition's image part on the skip.
            // Blocks between partitions are as the host selected them.
            std::set<u32> logical;
            for (const SmpPart& p : c.parts)
                for (u32 l = p.start / D; l < p.start / D + (p.length + D - 1) / D; ++l) logical.insert(l);
            for (u32 l = 0; l + 2 < g.devBlocks; ++l) {
                bool inPart = false, spare = false;
                for (const SmpPart& p : c.parts) {
                    inPart = inPart || (l >= p.start / D && l < p.start / D + (p.length + D - 1) / D);
                    spare = spare || (l >= p.start / D + (p.length + D - 1) / D && l <= (p.end + 1) / D - 1);
                }
                if (!inPart && !spare && l < c.parts.back().end / D && host.SocketStateGet(1, l)) logical.insert(l);
                if (spare) {
                    EXPECT_FALSE(host.SocketStateGet(1, l)) << l;
                }
            }
            std::set<u32> programmed = {TopGood(g, bad, 1), TopGood(g, bad, 2)};
            for (u32 l : logical) {
                const u32 dev = Good(bad, l);
                programmed.insert(dev);
                for (u32 pg : {0u, 1u, 3u}) {
                    EXPECT_EQ(Page(r.Nand(d), dev, pg, g.PageBytes()), SchemeRig::PatternPage(g, l, pg)) << l;
                }
            }
            for (u32 k = 1; k <= 2; ++k)
                EXPECT_EQ(Page(r.Nand(d), TopGood(g, bad, k), 3, g.PageBytes()), SchemeRig::PatternPage(g, g.devBlocks - k, 3));
            EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), programmed);
        }
        r.Read();
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// The layout's own cases: one partition's range; bad blocks 4, 5, 6; a socket
// without bad blocks; a block bad on one run shown good on the next.
TEST_F(ImxSkip, TablePageEdgeCases) {
    {
        const Geometry g = rig::Large8(2048, 2048, 64);
        SetSmp(host, {{0, 0x7FFFFFF, 0x100000}});
        host.SetDeviceBlocks(g.devBlocks);
        auto* s = Make<BBMgr_Skip_iMX51_2Kpage>(g);
        s->Initialize();
        for (u32 b = 0; b < g.devBlocks; ++b)
            EXPECT_EQ(host.SocketStateGet(1, b), b < 8 || b >= 2046) << b;
        s->DeleteObj();
    }
    const Geometry g = G2K();
    SetSmp(host, {{0, 10 * 32768 - 1, 32768}});
    SchemeRig r(host, g);
    r.SetBadBlocks(0, {4, 5, 6});
    r.FillImagePattern();
    r.Init(k2K);
    r.PowerUp();
    auto* s = static_cast<BBMgr_Skip_iMX51_2Kpage*>(r.Scheme());
    for (int w = 0; w < 2; ++w) EXPECT_EQ(s->TablePage(0, w)[1], 0xC0);
    EXPECT_EQ(Bytes(s->TablePage(1, 1) + 520, s->TablePage(1, 1) + 528), (Bytes{0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}));
    EXPECT_EQ(Bytes(s->TablePage(1, 0) + 520, s->TablePage(1, 0) + 528), (Bytes{0x25, 0x50, 0x13, 0xAD, 0x3D, 0x2D, 0xFF, 0x4F}));
    r.SetBadBlocks(0, {});
    r.Init(k2K);
    r.PowerUp();
    EXPECT_EQ(s->TablePage(0, 0)[1], 0xFF);
    EXPECT_EQ(Bytes(s->TablePage(0, 1), s->TablePage(0, 1) + 2112), Bytes(s->TablePage(1, 1), s->TablePage(1, 1) + 2112));
    r.Teardown();
}

TEST_F(ImxSkip, TablePageRefusals) {
    const u32 D = 16 * 2048;
    struct Case {
        const char* name;
        Geometry g;
        std::vector<SmpPart> parts;
        u32 code;
        const char* text;
        const char* console;
    };
    const Geometry g = G2K();
    const std::vector<Case> cases = {
        {"Ok", g, {{0, 1021 * D - 1, 10 * D}}, 0, nullptr, nullptr},
        {"NoPartitions", g, {}, 553, "Image Error: Number of Partitions set to 0.", nullptr},
        {"EndAtDevice", g, {{0, 1025 * D - 1, D}}, 553, "Partition End Address exceeds device size.", nullptr},
        {"EndAllOnes", g, {{0, 0xFFFFFFFF, D}}, 553, "Partition End Address exceeds device size.", nullptr},
        {"EndOnTables", g, {{0, 1023 * D - 1, D}}, 553, "Partition End Address overlaps BB table blocks.", nullptr},
        {"IntoTheReserve", g, {{0, 1021 * D - 1, 1004 * D + 1}}, 553, "Partition Length is invalid value.", nullptr},
        {"ThisBuildsDevice", rig::BuildGeometry(), {{0, 0x7FFFFFF, 0x100000}}, 40, nullptr,
         "BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n"},
        {"LargeDevice", rig::Large8(4096, 4096, 16), {{0, D - 1, D}}, 553,
         "Bad block manager does not support creating tables larger than 1 page.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetSmp(host, c.parts);
        const size_t console = sim::SimOse::Console().size();
        const sim::HostError e = InitOnly(k2K, c.g);
        EXPECT_EQ(e.code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(e.text, c.text != nullptr ? c.text : "");
        }
        if (c.console != nullptr) {
            EXPECT_NE(sim::SimOse::Console().find(c.console, console), std::string::npos);
        }
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
    // The table buffer (4 x 4224 bytes) the host does not give.
    SetUp();
    SetSmp(host, {{0, D - 1, D}});
    host.FailAllocAbove(16000);
    {
        const sim::HostError e = InitOnly(k2K, g);
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "No Enough memory allocated\n");
    }
    host.FailAllocAbove(0);
    TearDown();
    // 17 partitions, and a missing one.
    SetUp();
    SetSmp(host, std::vector<SmpPart>(17, SmpPart{0, D - 1, D}));
    EXPECT_EQ(InitOnly(k2K, g).text, "Image Error: Number of Partitions exceeds 16.");
    SetSmp(host, {{0, D - 1, D}, {D, 2 * D - 1, D}});
    host.Remove("SMP Partition 2 Length");
    EXPECT_EQ(InitOnly(k2K, g).text, "Missing parameter: SMP Partition 2 Length");
    TearDown();
}

// A socket whose table block is also the block of programmed image data
// fails alone; a host that stops makes the notification answer true.
TEST_F(ImxSkip, TableBlockHoldingImageData) {
    const u32 D = 16 * 2048;
    const Geometry g = G2K();
    Bad twenty;
    for (u32 b = 1; b <= 20; ++b) twenty.insert(b * 10);
    for (int answer : {1, 0}) {
        SetUp();
        if (answer == 0) host.SetFailAnswer(0);
        SetSmp(host, {{0, 1021 * D - 1, 1004 * D}});
        SchemeRig r(host, g);
        r.SetBadBlocks(2, twenty);
        r.FillImagePattern();
        r.Init(k2K);
        auto* s = r.Scheme();
        // The lists as power-up leaves them.
        s->NewDevicesNotify();
        for (u32 b : twenty) s->ReportBadBlock(1u << 2, b);
        EXPECT_EQ(s->BadBlocksReadNotify(), answer == 0);
        ASSERT_EQ(host.FailReports().size(), 1u);
        EXPECT_EQ(host.FailReports()[0].dutMask, 1u << 2);
        EXPECT_TRUE(LogHas("BB table block 1022 holds image data on DUT3 \n") ||
                    LogHas("BB table block 1023 holds image data on DUT3 \n"));
        r.Teardown();
        host.ClearFailAnswer();
        TearDown();
    }
}

}  // namespace
