// The variants of the 16-partition scheme: 0xDB and 0xE7 (BBMgr_QualcommMPF
// with main-area marks or debug lines), 0x56 (the XOR address window), 0xBE
// and 0xDD (Selvane), 0x9A, 0x69, 0x11B and 0x88 (near-copies).
//
// The devices are checked against a model of the target written here from
// the layouts: each partition's data on the good blocks of its span in
// order (0x56: the good logical blocks, each behind the window's
// conversion; 0xDD: the pages past the valid count erased; 0x69: the blocks
// after partition 16's data on the rest of its span).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_MpfVariants.h"
#include "PartitionLayout.h"
#include "SchemeList.h"
#include "SchemeRig.h"
#include "SpecialBBMark.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;

// Doubles as two signals: a partition row whose start holds it is unused and is skipped by the
// model, and BlockNumTranslate is expected to give it on all four sockets for a block outside the
// partitions, as XorWindowEdgeCasesAndRefusals checks for block 41.
constexpr u32 kNone = 0xFFFFFFFFu;

// One row of the partition table in blocks. The end is inclusive and the length counts data
// blocks, so the spare blocks number end - start + 1 - length: {11, 20, 9} spans ten blocks and
// can lose one to a bad block, {1, 6, 4} can lose two.
struct Part {
    u32 start, end, length;
};

constexpr partition::OptionNames kQmp = partition::kQmpOptionNames;
// The prefix carries its trailing space, because the full option name is put together by plain
// joining: DifferenceTable removes "MMP Partition " + "1 Start" to provoke the missing-parameter
// error.
constexpr partition::OptionNames kMmp{"MMP Partition ", " Start", " End", " Length", 1};
constexpr partition::OptionNames kImp{"IMP Partition ", " Start", " End", " Length", 1};

// Any scheme id other than 0x11B and 0x88 falls through to the QMP names, so a new id with its own
// prefix needs a branch here or its options are written under the wrong names.
const partition::OptionNames& NamesOf(u32 id) {
    if (id == 0x11B) return kMmp;
    if (id == 0x88) return kImp;
    return kQmp;
}

// ---- The target, as it reads the devices --------------------------------------

// The target's window: logical block L is device block
// ((L x B + offset) XOR 0x1FC00000) / B, B the main bytes of a block, the
// offset chosen by the device's main-area size.
struct XorWindow {
    // The XOR touches bits 22 to 28, so addresses keep their order inside a 4 MiB group while the
    // groups themselves are reordered. With 128 KiB blocks and offset 0x18000000, logical 0 gives
    // 0x18000000 ^ 0x1FC00000 = 0x07C00000, device block 992, and logical 32 gives 0x07800000,
    // device block 960.
    u32 blockBytes = 0, offset = 0;
    explicit XorWindow(const Geometry& g) {
        blockBytes = g.mainWords * g.WordBytes() * g.pagesPerBlk;
        // Multiplied in 64 bits, since a main area of 4 GiB is 2^32 and would become 0 in 32 bits,
        // which would then pick the offset of the smallest devices.
        const uint64_t total = uint64_t{blockBytes} * g.devBlocks;
        // The offset sets the address bits above the device's size that the XOR then clears. For
        // 128 MiB, logical addresses run from 0x18000000 up to just below 0x20000000, so bits 27
        // and 28 are set, the XOR removes them and the result stays below 128 MiB. For 256 MiB bit
        // 28 alone plays that part.
        offset = total <= (128u << 20) ? 0x18000000u : total <= (256u << 20) ? 0x10000000u : 0u;
    }
    u32 Device(u32 logical) const { return ((logical * blockBytes + offset) ^ 0x1FC00000u) / blockBytes; }
    // XOR undoes itself, so the inverse applies it first and subtracts the offset afterwards, the
    // reverse order of Device. Device block 0 gives 0x1FC00000 - 0x18000000 = 0x07C00000, logical
    // block 992.
    u32 Logical(u32 device) const { return (((device * blockBytes) ^ 0x1FC00000u) - offset) / blockBytes; }
};

// kXor makes the spans count logical blocks that go through XorWindow before they meet a bad-block
// list. kMarvell differs from kPlain in the sixteenth partition alone, so a table with fewer rows
// behaves as kPlain.
enum class Target { kPlain, kXor, kMarvell };

// The expected result, worked out from the partition rows and a socket's bad blocks without
// calling the scheme under test. Placement says where data lands, Range which image blocks the
// host must have enabled, and Withheld which pages stay erased; ExpectTarget and the tests compare
// the devices and the host with them.
struct TargetModel {
    Geometry g;
    Target kind = Target::kPlain;
    std::vector<Part> parts;
    // The key counts from 0 while the setting's name counts from 1, so key 4 is written as "QMP
    // Partition 5 validpagecnt".
    std::map<u32, u32> validPages;  // 0xDD: partition index -> valid page count

    // Image block -> device block on a socket with these bad blocks.
    std::map<u32, u32> Placement(const std::set<u32>& bad) const {
        std::map<u32, u32> m;
        const XorWindow w(g);
        for (size_t n = 0; n < parts.size(); ++n) {
            const Part& p = parts[n];
            if (p.start == kNone) continue;
            // Collects the usable device blocks of the whole span, spare blocks included, in span
            // order. For {1, 6, 4} with block 3 bad this is 1, 2, 4, 5, 6, and image blocks 1 to 4
            // land on 1, 2, 4 and 5.
            std::vector<u32> good;
            for (u32 b = p.start; b <= p.end; ++b) {
                // The bad lists hold device blocks, so a logical block has to be converted before
                // the lookup. Testing the logical number would skip the wrong blocks on 0x56.
                const u32 dev = kind == Target::kXor ? w.Device(b) : b;
                if (bad.count(dev) == 0) good.push_back(dev);
            }
            u32 count = p.length;
            // 0x69: the blocks after partition 16's data are in the range
            // too and land on the rest of its span.
            if (kind == Target::kMarvell && n == 15)
                count = std::max<u32>(count, std::min<u32>(static_cast<u32>(good.size()), g.devBlocks - p.start));
            // The bound on good.size() keeps a partition with too few good blocks from reading
            // past the list; such a socket is reported by ShortSockets and its placement is not
            // compared. In the MarvellTail case {4080, 4090, 6} with 4082 bad has ten good blocks,
            // so count rises from 6 to 10 and image blocks 4080 to 4089 get a place.
            for (u32 i = 0; i < count && i < good.size(); ++i) m[p.start + i] = good[i];
        }
        return m;
    }
    // Spare blocks are left out: a partition contributes its data blocks from start to start +
    // length - 1. For kMarvell the sixteenth partition runs to the device's end instead, past its
    // own span, so in MarvellTail blocks 4091 to 4095 are in the range although Placement gives
    // them no device block.
    std::set<u32> Range() const {
        std::set<u32> s;
        for (size_t n = 0; n < parts.size(); ++n) {
            const Part& p = parts[n];
            if (p.start == kNone) continue;
            u32 last = p.start + p.length;
            if (kind == Target::kMarvell && n == 15) last = g.devBlocks;
            for (u32 b = p.start; b < last && b < g.devBlocks; ++b) s.insert(b);
        }
        return s;
    }
    // 0xDD: the pages past the valid count of the partition's last data block.
    bool Withheld(u32 img, u32 page) const {
        for (const auto& [n, valid] : validPages) {
            const Part& p = parts[n];
            // Works on image block numbers, since the cut belongs to the data and falls on a
            // different device block on a socket with bad blocks. Blocks before the partition's
            // last data block are written whole.
            if (p.length == 0 || img != p.start + p.length - 1) continue;
            // The comparison is strict: for {13, 17, 3} with a count of 2 * 64 + 7 the difference
            // is 7, page 7 is still written and 8 to 63 are held back. A count of 0 on a partition
            // of one block leaves page 0 written. A count below the earlier blocks' pages wraps to
            // a huge unsigned value, so nothing is held back.
            if (valid - (p.length - 1) * g.pagesPerBlk < page && page < g.pagesPerBlk) return true;
        }
        return false;
    }
};

// The running fill repeats for blocks 256 apart, because 256 * 7 is a multiple of 256. The block
// and page numbers in the first three bytes keep such pages distinct, so data placed on the wrong
// block cannot compare equal; block 4000 starts with 0x0F, 0xA0.
std::vector<uint8_t> PatternPage(const Geometry& g, u32 blk, u32 page) {
    std::vector<uint8_t> v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 7 + page * 13 + i);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

// Holds the steps shared by the placement tests. The host is the fixture's own, so settings
// written by WriteParts remain visible to whatever scheme is built next until the fixture is set
// up again.
class MpfVariants : public BbmFixture {
protected:
    // The id picks the option prefix, so it has to be the scheme that is initialised afterwards.
    // With another family's id the scheme would stop with a missing parameter.
    void WriteParts(u32 id, const std::vector<Part>& parts) {
        std::vector<rig::PartitionRow> rows;
        for (const Part& p : parts) rows.push_back({p.start, p.end, p.length});
        rig::WritePartitions(host, NamesOf(id), rows, 16);
    }
    void FillImage(const Geometry& g, const std::set<u32>& blocks) {
        for (u32 b : blocks)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    }
    // Asks the host about all blocks of the device instead of just the expected ones, so a block
    // enabled by mistake shows up in the comparison as clearly as one left out.
    std::set<u32> HostRange(const Geometry& g) {
        std::set<u32> s;
        for (u32 b = 0; b < g.devBlocks; ++b)
            if (host.SocketStateGet(1, b)) s.insert(b);
        return s;
    }
    // Every socket that did not fail holds each data block of the model at
    // its device block, byte for byte, once; nothing else is written but
    // the pages planted before. A failed socket gets nothing.
    void ExpectTarget(const SchemeRig& r, const TargetModel& m, const std::set<u32> bad[4], u32 failMask,
                      const std::set<u32> planted[4] = nullptr) {
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT" + std::to_string(d));
            std::set<u32> devs;
            // Blocks planted before the run already count as programmed on the simulated device,
            // so they seed the expected set. Without them the final comparison of programmed
            // blocks would report the plants as stray writes.
            if (planted != nullptr) devs = planted[d];
            // A failed socket must have received nothing at all, not even the partitions that
            // would have fitted, so its programmed blocks are compared with the plants alone and
            // the placement is skipped.
            if ((failMask & (1u << d)) != 0) {
                EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), devs);
                continue;
            }
            const auto place = m.Placement(bad[d]);
            for (const auto& [img, dev] : place) {
                // An assertion and not an expectation, because the next line indexes the block map
                // with this number.
                ASSERT_LT(img, r.BlockMap().size());
                EXPECT_EQ(r.BlockMap()[img][d], dev) << "image block " << img;
                devs.insert(dev);
                for (u32 pg = 0; pg < m.g.pagesPerBlk; ++pg) {
                    // A withheld page must have no program operation. Checking its content would
                    // not tell a skipped page from one programmed with 0xFF.
                    if (m.Withheld(img, pg)) {
                        EXPECT_EQ(r.Nand(d).Programs(dev, pg), 0u) << "image " << img << " page " << pg;
                        continue;
                    }
                    const uint8_t* got = r.Nand(d).Page(dev, pg);
                    ASSERT_NE(got, nullptr);
                    const auto want = PatternPage(m.g, img, pg);
                    ASSERT_EQ(std::memcmp(got, want.data(), want.size()), 0) << "image " << img << " page " << pg;
                    // Exactly one program operation per page: a second one would leave the same
                    // bytes behind and pass the content comparison above.
                    EXPECT_EQ(r.Nand(d).Programs(dev, pg), 1u);
                }
            }
            // Equality in both directions, so the check also catches data written to a spare
            // block, to a gap between partitions or beyond the last one.
            EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), devs);
            for (u32 b : bad[d])
                if (planted == nullptr || planted[d].count(b) == 0) {
                    EXPECT_EQ(devs.count(b), 0u) << b;
                }
        }
    }
    // Sockets whose bad blocks in some span exceed its spare blocks.
    static u32 ShortSockets(const TargetModel& m, const std::set<u32> bad[4]) {
        // Returns a bit per socket. Bad blocks are counted over the whole inclusive span, spares
        // too, and a socket is short when they outnumber the spares; an equal number still fits.
        // {11, 20, 9} has one spare, so bad blocks 12 and 13 make two and set bit 2 for socket 2.
        u32 mask = 0;
        const XorWindow w(m.g);
        for (int d = 0; d < 4; ++d)
            for (const Part& p : m.parts) {
                if (p.start == kNone) continue;
                u32 k = 0;
                for (u32 b = p.start; b <= p.end; ++b) k += bad[d].count(m.kind == Target::kXor ? w.Device(b) : b);
                if (k > p.end - p.start + 1 - p.length) mask |= 1u << d;
            }
        return mask;
    }
    static Target KindOf(u32 id) { return id == 0x56 ? Target::kXor : id == 0x69 ? Target::kMarvell : Target::kPlain; }
};

// ---- Placement on the devices ------------------------------------------------------

struct PlaceCase {
    // The number in a case's name is the scheme id in decimal, as std::to_string prints it: 190 is
    // 0xBE, 154 is 0x9A, 283 is 0x11B and 136 is 0x88.
    std::string name;
    Geometry g;
    u32 id;
    std::vector<Part> parts;
    std::set<u32> bad[4];
    std::map<u32, u32> validPages;  // 0xDD
};

// Runs whole jobs, from settings to verify, and compares host and devices with the model after
// them. The loop calls SetUp and TearDown itself to give each case a fresh host, on top of the
// calls gtest makes around the body, so both have to bear being repeated.
TEST_F(MpfVariants, EachRegistrationPlacesItsPartitionsOnEverySocket) {
    const Geometry b16 = rig::BuildGeometry();
    const Geometry l8 = rig::Large8();
    const std::vector<Part> small16 = {{1, 6, 4}, {7, 19, 10}, {4000, 4040, 30}};
    const std::vector<Part> small8 = {{2, 9, 5}, {10, 30, 12}, {1000, 1023, 20}};
    // Socket 1 uses up its spares exactly: {7, 19, 10} has three and blocks 7, 8 and 12 are bad,
    // so image blocks 7 to 16 land on 9, 10, 11 and 13 to 19, filling the span to its last block
    // without a shortage.
    const std::set<u32> bad16[4] = {{3}, {7, 8, 12}, {4001, 4010}, {}};
    const std::set<u32> bad8[4] = {{}, {4, 11, 12}, {1001, 1023}, {20}};
    std::vector<PlaceCase> cases;
    for (u32 id : {0xDBu, 0xE7u, 0xBEu, 0x9Au, 0x69u, 0x11Bu, 0x88u, 0xDDu}) {
        cases.push_back({"B16_" + std::to_string(id), b16, id, small16, {bad16[0], bad16[1], bad16[2], bad16[3]}, {}});
        cases.push_back({"L8_" + std::to_string(id), l8, id, small8, {bad8[0], bad8[1], bad8[2], bad8[3]}, {}});
    }
    cases.push_back({"P4096_283", rig::Page4096x8(), 0x11B, {{1, 20, 15}, {30, 2047, 12}},
                     {{2}, {30, 31}, {}, {2047, 40}}, {}});
    cases.push_back({"S8_136", rig::Small8(), 0x88, small8, {bad8[0], bad8[1], bad8[2], bad8[3]}, {}});
    // Socket 2 runs short in partition 2 (spare 1, bad 2).
    cases.push_back({"ShortSocket_190", b16, 0xBE, {{1, 10, 8}, {11, 20, 9}}, {{}, {2}, {12, 13}, {20}}, {}});
    cases.push_back({"ShortSocket_154", b16, 0x9A, {{1, 10, 8}, {11, 20, 9}}, {{}, {2}, {12, 13}, {20}}, {}});
    // 0x56 on its window: 512 MiB of main area (offset 0) and 128 MiB.
    cases.push_back({"Xor512MiB", b16, 0x56, {{0, 40, 30}, {100, 200, 20}, {4050, 4095, 40}},
                     {{4064, 4065, 4095}, {4060, 3}, {992, 5}, {}}, {}});
    // Device blocks 992 and 993 are logical 0 and 1, so on socket 0 image block 0 moves to logical
    // 2, device block 994, and the 30 data blocks of the first partition end on logical 31, device
    // block 1023.
    cases.push_back({"Xor128MiB", l8, 0x56, {{0, 40, 30}, {41, 100, 20}, {990, 1023, 30}},
                     {{992, 993}, {960, 1}, {2, 31}, {}}, {}});
    // 0xDD with six used partitions: 5 and 6 leave pages of their last
    // data block erased.
    cases.push_back({"SelvaneV2Valid", b16, 0xDD,
                     {{1, 3, 2}, {4, 6, 2}, {7, 9, 2}, {10, 12, 2}, {13, 17, 3}, {20, 22, 1}},
                     {{11}, {}, {20}, {10, 11}},
                     {{4, 2 * 64 + 7}, {5, 0}}});
    // 0x69 with all 16 in use and partition 16 short of the device's end:
    // the blocks after its data stay in the range and fill its span.
    {
        // Fifteen small partitions of three blocks, two of them data, only serve to make the next
        // row the sixteenth. Partition 16 has five spares, and socket 2 loses exactly five blocks,
        // so its data just fit and nothing is left for the blocks after them.
        std::vector<Part> all;
        for (u32 n = 0; n < 15; ++n) all.push_back({1 + 3 * n, 3 + 3 * n, 2});
        all.push_back({4080, 4090, 6});
        cases.push_back({"MarvellTail", b16, 0x69, all, {{}, {4082}, {4081, 4082, 4083, 4084, 4085}, {4090}}, {}});
    }
    // The order inside the loop matters: the settings must be in place before Init reads them, the
    // bad blocks before PowerUp finds them, and the image before Program. The shortage is judged
    // after PowerUp, since that is where a socket with too few good blocks is failed.
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        TargetModel m{c.g, KindOf(c.id), c.parts, c.validPages};
        WriteParts(c.id, c.parts);
        for (const auto& [n, v] : c.validPages)
            host.SetNumber("QMP Partition " + std::to_string(n + 1) + " validpagecnt", v);
        SchemeRig r(host, c.g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        FillImage(c.g, m.Range());
        r.SetWindowBlocks(3);
        r.Init(c.id);
        EXPECT_EQ(HostRange(c.g), m.Range());
        r.PowerUp();
        // The model predicts the failing sockets from the bad lists, and the host's own record
        // must agree before the mask is used to decide which devices are compared. A scheme that
        // failed one socket too many could otherwise hide its errors.
        const u32 failMask = ShortSockets(m, c.bad);
        u32 failed = 0;
        for (int d = 0; d < 4; ++d) failed |= host.DutFailed(d) ? 1u << d : 0u;
        EXPECT_EQ(failed, failMask);
        r.Program();
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        ExpectTarget(r, m, c.bad, failMask);
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        TearDown();
    }
}

TEST_F(MpfVariants, RandomBadBlocksKeepEveryInvariant) {
    // The seed is fixed, so a failing round comes back on a rerun of the same build. All rounds
    // draw from this one generator, so adding or removing a draw, a scheme or a geometry changes
    // all rounds that follow.
    std::mt19937 rng(4711);
    const Geometry geos[] = {rig::Large8(), rig::BuildGeometry()};
    const u32 ids[] = {0xDB, 0xE7, 0x56, 0xBE, 0xDD, 0x9A, 0x69, 0x11B, 0x88};
    int round = 0;
    for (u32 id : ids)
        for (const Geometry& g : geos) {
            SCOPED_TRACE("scheme " + std::to_string(id) + " round " + std::to_string(round++));
            SetUp();
            std::vector<Part> parts;
            u32 at = rng() % 4;
            const int count = 2 + static_cast<int>(rng() % 4);
            for (int n = 0; n < count; ++n) {
                // Sizes run from 4 to 27 and the length stays at least one below the size, so a
                // partition has one spare block or more. Even with the largest draws the last
                // block stays far below 1024, the smaller device's size.
                const u32 size = 4 + rng() % 24;
                const u32 length = 1 + rng() % (size - 1);
                parts.push_back({at, at + size - 1, length});
                at += size + (rng() % 2) * (rng() % 5);
            }
            TargetModel m{g, KindOf(id), parts, {}};
            WriteParts(id, parts);
            SchemeRig r(host, g);
            std::set<u32> bad[4];
            const XorWindow w(g);
            for (int d = 0; d < 4; ++d) {
                const u32 n = rng() % 10;
                // The set drops repeated draws, so the loop goes by its size and not by a draw
                // count. It ends because at most nine blocks are wanted and the partitions take up
                // at least eight blocks, which makes ten or more numbers available.
                while (bad[d].size() < n) {
                    const u32 b = 1 + rng() % (at + 2);
                    // For 0x56 the draw is a logical block and is stored as its device block. Left
                    // unconverted, small numbers would name device blocks far away from the
                    // partitions and the skipping would hardly be exercised.
                    bad[d].insert(id == 0x56 ? w.Device(b) : b);
                }
                r.SetBadBlocks(d, bad[d]);
            }
            FillImage(g, m.Range());
            r.SetWindowBlocks(1 + rng() % 4);
            r.Init(id);
            r.PowerUp();
            r.Program();
            r.Verify();
            const u32 failMask = ShortSockets(m, bad);
            ExpectTarget(r, m, bad, failMask);
            // Device order follows image order within a partition (0x56: in
            // logical order, which the model's placement is by construction).
            for (int d = 0; d < 4; ++d) {
                if ((failMask & (1u << d)) != 0) continue;
                for (const Part& p : parts) {
                    u32 last = 0;
                    for (u32 k = p.start; k < p.start + p.length; ++k) {
                        u32 dev = r.BlockMap()[k][d];
                        // Device numbers on 0x56 fall when a 4 MiB group ends, for instance from
                        // 1023 to 960, so the order is judged on logical numbers.
                        if (id == 0x56) dev = w.Logical(dev);
                        if (k > p.start) {
                            // Strictly greater also rules out two image blocks of a partition
                            // sharing one device block.
                            EXPECT_GT(dev, last) << "DUT" << d << " image block " << k;
                        }
                        last = dev;
                    }
                }
            }
            r.Teardown();
            for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
            TearDown();
        }
}

// ---- The differences, a row per class --------------------------------------------

struct DiffRow {
    // One row per scheme class with the values by which the near-identical classes are told apart.
    // An entry count of 0 means that the class offers no special mark descriptor at all.
    u32 id;
    const char* cls;
    const partition::OptionNames* names;
    bool tailKept;        // the blocks after a used partition 16's data stay in the range
    size_t commits;       // commits of Initialize
    // Lists just the entries that are not zero; the test expects 0 for the others. The closing
    // entry, 15, is part of the map, so its index is the entry count minus one: 63 for 64 entries,
    // 224 for 225.
    std::map<u32, uint16_t> mark8;   // Large8 (2048 + 64 bytes): non-zero entries, end included
    u32 entries8;
    std::map<u32, uint16_t> mark16;  // Word2048x16 (2048 + 64 words)
    u32 entries16;
    // The second flag is checked on the page of 8192 words, and therefore not for a row that
    // refuses that size.
    bool mark512, mark2048;          // HasSpecialBBmark on 512- and 2048-byte pages
    bool refuse1024, refuse8192;     // "Page Size is not supported"
    // The wording differs between the classes, SKT 2 in some and DUT2 in others, and the number is
    // the socket index counted from 0. The partition number counts from 0 as well.
    const char* shortage;            // the line for partition 1 on DUT index 2
    const char* dtor;                // the destructor lines up to BBMgr_Qualcomm's
};

TEST_F(MpfVariants, DifferenceTable) {
    const char* skt = "Not enough blocks in partition 1 on SKT 2 \n";
    const char* dut = "Not enough blocks in partition 1 on DUT2 \n";
    // A marked entry is 3 on the 8-bit device and 1 on the 16-bit one, and 15 closes the list on
    // both. The two 16-bit lists differ only in where they close, which separates the classes with
    // 64 entries from those with 128.
    const std::map<u32, uint16_t> std8 = {{0, 3}, {63, 15}}, std16x64 = {{0, 1}, {63, 15}}, std16x128 = {{0, 1}, {127, 15}};
    const std::vector<DiffRow> rows = {
        {0xDB, "BBMgr_QMP_spBBM", &kQmp, false, 16, std8, 64, std16x128, 128, true, true, true, false, skt,
         "BBMgr_QMP_spBBM Destruct()\nBBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0xE7, "BBMgr_QMP_BRCM_ECC", &kQmp, false, 16, std8, 64, std16x128, 128, true, true, true, false, skt,
         "BBMgr_QMP_BRCM_ECC Destruct()\nBBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x56, "BBMgr_KT310_Broadcom", &kQmp, false, 16, {}, 0, {}, 0, false, false, false, false, dut,
         "BBMgr_KT310_Broadcom: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0xBE, "BBMgr_SelvaneMPF", &kQmp, false, 16, std8, 64, std16x64, 64, true, true, false, false, dut,
         "BBMgr_SelvaneMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0xDD, "BBMgr_SelvaneMPF_V2", &kQmp, false, 16, std8, 64, std16x64, 64, true, true, false, false, dut,
         "BBMgr_SelvaneMPF_V2: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x9A, "BBMgr_TessiroHDRMPF", &kQmp, false, 16, std8, 64, std16x128, 128, true, true, true, true, skt,
         "BBMgr_TessiroHDRMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x69, "BBMgr_Marvell", &kQmp, true, 1, {{0, 3}, {5, 3}, {6, 15}}, 9, {{0, 1}, {5, 1}, {6, 15}}, 9, true, true,
         false, false, dut, "BBMgr_Marvell: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x11B, "MarvellMPF", &kMmp, false, 16, {{0, 3}, {90, 3}, {224, 15}}, 225, {{0, 1}, {45, 1}, {112, 15}}, 225,
         true, true, false, false, skt, "MarvellMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x88, "BBMgr_InfinionMPF", &kImp, false, 16, {{0, 3}, {52, 3}, {53, 3}, {54, 15}}, 55,
         {{0, 1}, {26, 1}, {27, 1}, {28, 15}}, 55, false, true, false, false, dut,
         "BBMgr_InfinionMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
    };
    // 16 partitions of 3 blocks, partition 16 ending well before the end.
    std::vector<Part> all;
    // The sixteenth row comes out as {61, 63, 2}: blocks 61 and 62 are data, 63 is its spare and
    // 64 lies behind it. Those numbers are the ones probed below to see whether the tail stays in
    // the range.
    for (u32 n = 0; n < 16; ++n) all.push_back({1 + 4 * n, 3 + 4 * n, 2});
    for (const DiffRow& row : rows) {
        SCOPED_TRACE(row.cls);
        // Options, range, commits, shortage text on the 8-bit 2048-byte device.
        {
            SetUp();
            const Geometry g = rig::Large8();
            rig::WritePartitions(host, *row.names, {{1, 3, 2}, {5, 7, 2}}, 16);
            SchemeRig r(host, g);
            // Partition 1 (0-based) has one spare block; 0x56 counts logical blocks.
            const XorWindow w(g);
            // Two bad blocks against the one spare of {5, 7, 2} make the socket short. For 0x56
            // they have to be logical 5 and 6, which are device blocks 997 and 998 here.
            r.SetBadBlocks(2, row.id == 0x56 ? std::set<u32>{w.Device(5), w.Device(6)} : std::set<u32>{5, 6});
            const size_t commits = host.CommitCount();
            r.Init(row.id);
            EXPECT_EQ(host.CommitCount() - commits, row.commits);
            // Taken after Init, so the shortage line has to come from the power-up and cannot be
            // satisfied by something logged during initialisation.
            const size_t from = host.EventLog().size();
            r.PowerUp();
            const auto log = Log(from);
            EXPECT_NE(std::find(log.begin(), log.end(), row.shortage), log.end());
            ASSERT_EQ(host.FailReports().size(), 1u);
            EXPECT_EQ(host.FailReports()[0].dutMask, 1u << 2);
            EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_READ);
            const size_t console = Console().size();
            // Teardown destroys the scheme, and the console text from there on shows the
            // destructors in C++ order, derived class first. This reveals whether a class has
            // BBMgr_QualcommMPF between itself and BBMgr_Qualcomm.
            r.Teardown();
            const std::string out = Console().substr(console);
            EXPECT_NE(out.find(row.dtor), std::string::npos) << out;
            TearDown();
        }
        {
            SetUp();
            const Geometry g = rig::Large8();
            std::vector<rig::PartitionRow> rows16;
            for (const Part& p : all) rows16.push_back({p.start, p.end, p.length});
            rig::WritePartitions(host, *row.names, rows16, 16);
            // 0xDD demands a valid page count for partition 5 and refuses to start without it, so
            // with sixteen partitions in use the counts are supplied from 5 on. The other schemes
            // get them too, which keeps the settings the same for all rows.
            for (int n = 5; n <= 16; ++n) host.SetNumber("QMP Partition " + std::to_string(n) + " validpagecnt", 1000);
            host.SetDeviceBlocks(g.devBlocks);
            params = g.Params(&host);
            BadBlockMgr* s = schemes::Build(row.id, &params);
            ASSERT_NE(s, nullptr);
            s->Initialize();
            EXPECT_TRUE(host.SocketStateGet(1, 62));  // partition 16's last data block
            EXPECT_EQ(host.SocketStateGet(1, 63), row.tailKept);
            EXPECT_EQ(host.SocketStateGet(1, 64), row.tailKept);
            EXPECT_EQ(host.SocketStateGet(1, 1023), row.tailKept);
            EXPECT_FALSE(host.SocketStateGet(1, 0));
            EXPECT_FALSE(host.SocketStateGet(1, 3));  // partition 1's spare block
            s->DeleteObj();
            // Another prefix's options are missing.
            host.Remove(std::string(row.names->prefix) + "1 Start");
            s = schemes::Build(row.id, &params);
            const sim::HostError e = Catch([&] { s->Initialize(); });
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, "Missing parameter: " + std::string(row.names->prefix) + "1 Start");
            EXPECT_EQ(e.file, row.cls);
            s->DeleteObj();
            TearDown();
        }
        // The descriptor on 8-bit and 16-bit 2048 + 64 devices.
        for (const Geometry& g : {rig::Large8(), rig::Word2048x16()}) {
            SetUp();
            const bool wide = g.width == 16;
            WriteParts(row.id, {{1, 10, 5}});
            host.SetDeviceBlocks(g.devBlocks);
            params = g.Params(&host);
            BadBlockMgr* s = schemes::Build(row.id, &params);
            s->Initialize();
            const std::map<u32, uint16_t>& want = wide ? row.mark16 : row.mark8;
            const u32 n = wide ? row.entries16 : row.entries8;
            const uint16_t* d = s->GetSpecialBBmark();
            EXPECT_EQ(s->HasSpecialBBmark(), n != 0);
            if (n == 0) {
                EXPECT_EQ(d, nullptr);
            } else {
                ASSERT_NE(d, nullptr);
                // The size is in bytes and an entry is a uint16_t, hence twice the entry count.
                EXPECT_EQ(host.BufferSize(d), 2 * n);
                for (u32 i = 0; i < n; ++i) {
                    const auto it = want.find(i);
                    EXPECT_EQ(d[i], it == want.end() ? 0 : it->second) << "entry " << i;
                }
            }
            s->DeleteObj();
            TearDown();
        }
        // HasSpecialBBmark on 512-byte pages, and the page sizes refused
        // (devices of 8192 blocks, whose sizes the window serves too).
        struct Size {
            u32 mainWords;
            bool refused;
        };
        // A page of 512 words is accepted by all rows, so it always yields a scheme to ask about
        // the 512-byte mark, while 1024 and 8192 follow the row's refusal flags.
        for (const Size& z : {Size{512, false}, Size{1024, row.refuse1024}, Size{8192, row.refuse8192}}) {
            SetUp();
            Geometry g = rig::Small8(8192, 8192);
            g.mainWords = z.mainWords;
            WriteParts(row.id, {{1, 10, 5}});
            host.SetDeviceBlocks(g.devBlocks);
            params = g.Params(&host);
            BadBlockMgr* s = schemes::Build(row.id, &params);
            const sim::HostError e = Catch([&] { s->Initialize(); });
            EXPECT_EQ(e.code, z.refused ? 553u : 0u) << z.mainWords << " " << e.text;
            if (z.refused) {
                EXPECT_EQ(e.text, "Page Size is not supported");
            }
            if (z.mainWords == 512) {
                EXPECT_EQ(s->HasSpecialBBmark(), row.mark512);
            }
            if (z.mainWords == 8192 && !z.refused) {
                EXPECT_EQ(s->HasSpecialBBmark(), row.mark2048);
            }
            s->DeleteObj();
            // Holds after a refusal too: what Initialize had obtained from the host before it
            // stopped must be given back by DeleteObj.
            EXPECT_EQ(host.LiveBuffers(), 0u);
            TearDown();
        }
    }
}

// ---- 0xDB: marks in the main area --------------------------------------------------

class MainAreaMarks : public MpfVariants {
protected:
    // The settings are written before the scheme is made and initialised, because Initialize takes
    // them over. The caller owns the returned object and has to end it with DeleteObj.
    BBMgr_QMP_spBBM* Start(const Geometry& g, const std::vector<std::pair<std::string, u32>>& settings) {
        WriteParts(0xDB, {{1, 10, 5}});
        for (const auto& [k, v] : settings) host.SetNumber(k, v);
        host.SetDeviceBlocks(g.devBlocks);
        BBMgr_QMP_spBBM* s = Make<BBMgr_QMP_spBBM>(g);
        s->Initialize();
        return s;
    }
};

TEST_F(MainAreaMarks, QueryPageMasksTheMarkWords) {
    struct Case {
        const char* name;
        Geometry g;
        u32 location, bytes;
        // A zero bit means the bit is compared, so 0xFF00 examines the low byte of an entry and
        // 0x0000 the whole word.
        std::map<u32, uint16_t> masks;  // entries compared (all others 0xFFFF)
    };
    const Geometry l8 = rig::Large8(), w16 = rig::Word2048x16();
    // The mark's length is in bytes while its location is in words of the device. Three bytes from
    // word 5 on a 16-bit device therefore cover word 5 fully and the low half of word 6, giving
    // 0x0000 and 0xFF00.
    const Case cases[] = {
        {"Byte8Default", l8, 0, 1, {{0, 0xFF00}}},
        {"Bytes8Three", l8, 10, 3, {{10, 0xFF00}, {11, 0xFF00}, {12, 0xFF00}}},
        {"Word16OneByte", w16, 5, 1, {{5, 0xFF00}}},
        {"Word16TwoBytes", w16, 5, 2, {{5, 0x0000}}},
        {"Word16ThreeBytes", w16, 5, 3, {{5, 0x0000}, {6, 0xFF00}}},
        {"Word16FourBytes", w16, 7, 4, {{7, 0x0000}, {8, 0x0000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        BBMgr_QMP_spBBM* s = Start(c.g, {{"BBM location in Main Area", c.location},
                                         {"BBM bytes in Main Area", c.bytes},
                                         {"BBM location Page within Block", 3}});
        const u32 words = c.g.mainWords + c.g.spareWords;
        // Both arrays are filled with a value that is neither expected result, so an entry that
        // the query leaves untouched fails the comparison.
        std::vector<uint16_t> data(words, 0x1234), mask(words, 0x1234);
        int page = -1;
        EXPECT_EQ(s->BB_MarkQueryPage(1, 7, page, data.data(), mask.data()), 1);
        // The first argument counts from the configured page, so the second page examined of a
        // block whose marks begin in page 3 is page 4.
        EXPECT_EQ(page, 4);
        for (u32 k = 0; k < words; ++k) {
            EXPECT_EQ(data[k], 0xFFFF) << k;
            const auto it = c.masks.find(k);
            EXPECT_EQ(mask[k], it == c.masks.end() ? 0xFFFF : it->second) << k;
        }
        // The answer ORs the result words of the mark, low four bits.
        std::vector<uint16_t> res(words, 0);
        for (u32 k = 0; k < words; ++k)
            if (c.masks.count(k) == 0) res[k] = 0xF;  // differences outside the mark count for nothing
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 7, res.data()), 0);
        const u32 first = c.masks.begin()->first, last = c.masks.rbegin()->first;
        // Bit 4 lies above the four sockets and must be dropped: 0x0011 is answered with 0x1. For
        // a mark of one word, first and last are the same entry, and the OR below then gives
        // 0x0019, answered with 0x9.
        res[first] = 0x0011;  // socket 0 (and a bit above the sockets)
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 7, res.data()), 0x1);
        res[last] = static_cast<uint16_t>(res[last] | 0x8);
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(1, 7, res.data()), 0x9);
        res.assign(words, 0);
        res[last] = 0x4;
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 8, res.data()), 0x4);
        std::vector<uint8_t> table(c.g.devBlocks, 0xEE);
        EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 1);
        // Block 7 was analysed for two pages and keeps the OR of the answers, 0x1 | 0x9 = 0x9. The
        // table was filled with 0xEE beforehand, so the zeros of the other blocks must have been
        // written.
        for (u32 b = 0; b < c.g.devBlocks; ++b) EXPECT_EQ(table[b], b == 7 ? 0x9 : b == 8 ? 0x4 : 0) << b;
        // A new scan starts from a clear table.
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 1);
        EXPECT_EQ(std::count(table.begin(), table.end(), 0), static_cast<long>(c.g.devBlocks));
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(MainAreaMarks, SettingsKeptOnlyInRange) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<std::pair<std::string, u32>> settings;
        // The values in force after Initialize. A setting that does not fit is ignored and the
        // default stays: page 0, two pages, location 0, and a mark of one byte on 8-bit or two
        // bytes on 16-bit devices.
        u32 page, pages, location, bytes;
    };
    const Geometry l8 = rig::Large8(), w16 = rig::Word2048x16();
    const std::string P = "BBM location Page within Block", N = "BBM location Pages", L = "BBM location in Main Area",
                      B = "BBM bytes in Main Area";
    // A range may end exactly at the limit but not beyond it. From page 60 of 64, four pages are
    // taken and five are ignored, and from word 2046 of 2048, four bytes fill the last two words
    // while five would need a third. The last row shows the order: location 4000 is dropped first,
    // so 2048 bytes are measured from location 0 and fit.
    const std::vector<Case> cases = {
        {"Defaults8", l8, {}, 0, 2, 0, 1},
        {"Defaults16", w16, {}, 0, 2, 0, 2},
        {"PageAtBlockSizeIgnored", l8, {{P, 64}}, 0, 2, 0, 1},
        {"LastPageExaminesOne", l8, {{P, 63}}, 63, 1, 0, 1},
        {"PagesToBlockEnd", l8, {{P, 60}, {N, 4}}, 60, 4, 0, 1},
        {"PagesPastBlockEndIgnored", l8, {{P, 60}, {N, 5}}, 60, 2, 0, 1},
        {"NoPages", l8, {{N, 0}}, 0, 0, 0, 1},
        {"LocationAtMainEndIgnored", l8, {{L, 2048}}, 0, 2, 0, 1},
        {"BytesToMainEnd", l8, {{L, 2040}, {B, 8}}, 0, 2, 2040, 8},
        {"BytesPastMainEndIgnored", l8, {{L, 2040}, {B, 9}}, 0, 2, 2040, 1},
        {"BytesBoundByWords16", w16, {{L, 2046}, {B, 4}}, 0, 2, 2046, 4},
        {"BytesPastWords16Ignored", w16, {{L, 2046}, {B, 5}}, 0, 2, 2046, 2},
        {"BoundTakenAfterLocation", l8, {{L, 4000}, {B, 2048}}, 0, 2, 0, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const size_t from = host.EventLog().size();
        BBMgr_QMP_spBBM* s = Start(c.g, c.settings);
        EXPECT_EQ(s->MarkPage(), c.page);
        EXPECT_EQ(s->MarkPages(), c.pages);
        EXPECT_EQ(s->MarkLocation(), c.location);
        EXPECT_EQ(s->MarkBytes(), c.bytes);
        EXPECT_EQ(static_cast<u32>(s->BB_MarkGetNumPages(5)), c.pages);
        EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
        // The last page is converted to int before 1 is subtracted, so the case without pages
        // expects "#0 to #-1" and not a huge unsigned number.
        const std::vector<std::string> want = {
            "If use the BBM specified BBM detection, then:\n",
            "BB location in Main Area: #" + std::to_string(c.location) +
                "(byte or word, depends on device, 0 based), takes #" + std::to_string(c.bytes) + " bytes\n",
            "In page #" + std::to_string(c.page) + " to #" + std::to_string(static_cast<int>(c.page + c.pages) - 1) +
                ", (0 based) of each block\n",
            "----------------------------------------------\n",
        };
        // The lines are joined before they are compared, so the text and its order count but not
        // how it is split over log entries.
        std::string joined;
        for (const std::string& l : Log(from)) joined += l;
        std::string wantJoined;
        for (const std::string& l : want) wantJoined += l;
        EXPECT_EQ(joined, wantJoined);
        s->DeleteObj();
        TearDown();
    }
}

TEST_F(MainAreaMarks, ConsoleLinesAndRefusals) {
    const Geometry g = rig::Large8();
    WriteParts(0xDB, {{1, 10, 5}});
    host.SetDeviceBlocks(g.devBlocks);
    size_t at = Console().size();
    BBMgr_QMP_spBBM* s = Make<BBMgr_QMP_spBBM>(g);
    s->Initialize();
    // rfind with position 0 matches at the very start or not at all, so this asks whether the new
    // output begins with these lines; later lines are free to change.
    EXPECT_EQ(Console().substr(at).rfind("BBMgr_QMP_spBBM construct\nBBMgr_QMP_spBBM Initialize()\n", 0), 0u);
    at = Console().size();
    s->DeleteObj();
    EXPECT_EQ(Console().substr(at).rfind("BBMgr_QMP_spBBM Destruct()\nBBMgr_QualcommMPF: dtor\n", 0), 0u);
    at = Console().size();
    BBMgr_QMP_BRCM_ECC* e = Make<BBMgr_QMP_BRCM_ECC>(g);
    e->Initialize();
    EXPECT_EQ(Console().substr(at).rfind("BBMgr_QMP_BRCM_ECC construct\nBBMgr_QMP_BRCM_ECC Initialize()\n", 0), 0u);
    e->DeleteObj();
    // A word of neither 8 nor 16 bits.
    Geometry g32 = g;
    g32.width = 32;
    // With four-byte words, 512 of them make 2048 bytes again, a page size that the class accepts,
    // so the expected refusal is the one about the width.
    g32.mainWords = 512;
    s = Make<BBMgr_QMP_spBBM>(g32);
    const sim::HostError err = Catch([&] { s->Initialize(); });
    EXPECT_EQ(err.code, 553u);
    EXPECT_EQ(err.text, "device data width specified niether 16 nor 8!?");
    s->DeleteObj();
}

// Through the rig's page-check scan: marks planted in the main area make
// exactly their blocks bad on their sockets; marks outside the examined
// bytes and pages do not; the devices then hold the partitions as the
// target reads them.
TEST_F(MainAreaMarks, PlantedMarksPlaceThePartitions) {
    // The byte is an offset into the page in bytes on both widths, unlike the location setting,
    // which counts words on a 16-bit device.
    struct Plant {
        int dut;
        u32 blk, page, byte;
    };
    struct Case {
        const char* name;
        Geometry g;
        std::vector<std::pair<std::string, u32>> settings;
        std::vector<Plant> plants;
        std::set<u32> found[4];  // blocks the scan finds bad (factory ones included)
    };
    const Geometry l8 = rig::Large8(), b16 = rig::BuildGeometry();
    // In Words16ThreeBytes the mark covers word 9, bytes 18 and 19, and the low half of word 10.
    // The scan finds the plant at byte 21 and not the one at byte 20, so the odd byte of a pair is
    // the low half. Plants that must be overlooked sit in blocks 500 to 502, outside both
    // partitions; inside one, the block would be programmed over the planted page.
    const std::vector<Case> cases = {
        {"Defaults8", l8, {}, {{0, 5, 0, 0}, {1, 7, 1, 0}, {2, 500, 2, 0}, {3, 501, 0, 1}}, {{5}, {7}, {}, {}}},
        {"Location100Pages1To2", l8,
         {{"BBM location in Main Area", 100}, {"BBM bytes in Main Area", 2}, {"BBM location Page within Block", 1}},
         {{0, 5, 2, 101}, {1, 7, 1, 100}, {2, 500, 3, 100}, {3, 501, 1, 99}, {3, 8, 1, 100}},
         {{5}, {7}, {}, {8}}},
        {"LastPageOnly", l8, {{"BBM location Page within Block", 63}}, {{2, 20, 63, 0}}, {{}, {}, {20}, {}}},
        {"Words16ThreeBytes", b16, {{"BBM location in Main Area", 9}, {"BBM bytes in Main Area", 3}},
         {{0, 5, 0, 18}, {1, 6, 1, 19}, {2, 502, 0, 20}, {3, 8, 1, 21}, {3, 4001, 0, 18}}, {{5}, {6}, {}, {8, 4001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The remainder brings the second partition onto the smaller device: with 1024 blocks it
        // becomes 928 to 938, with 4096 it stays at 4000 to 4010.
        const std::vector<Part> parts = {{1, 12, 6}, {4000 % c.g.devBlocks, 4010 % c.g.devBlocks, 5}};
        TargetModel m{c.g, Target::kPlain, parts, {}};
        WriteParts(0xDB, parts);
        for (const auto& [k, v] : c.settings) host.SetNumber(k, v);
        SchemeRig r(host, c.g);
        // Block 11 is bad from the factory on socket 1 in all cases, so the scan for main-area
        // marks has to find it as well as the planted ones.
        std::set<u32> factory[4] = {{}, {11}, {}, {}};
        std::set<u32> planted[4];
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, factory[d]);
        for (const Plant& p : c.plants) {
            std::vector<uint8_t> bytes(c.g.PageBytes(), 0xFF);
            bytes[p.byte] = 0x00;
            r.PlantPage(p.dut, p.blk, p.page, bytes);
            planted[p.dut].insert(p.blk);
        }
        FillImage(c.g, m.Range());
        r.Init(0xDB);
        r.PowerUp();
        std::set<u32> bad[4];
        for (int d = 0; d < 4; ++d) {
            bad[d] = c.found[d];
            bad[d].insert(factory[d].begin(), factory[d].end());
            EXPECT_TRUE(r.Scheme()->IsListed(d, 11) == (d == 1));
            for (u32 b : c.found[d]) EXPECT_TRUE(r.Scheme()->IsListed(d, b)) << "DUT" << d << " block " << b;
            // Comparing the number of listed blocks, after finding the expected ones, excludes any
            // further block, such as one whose plant lies just outside the examined bytes or
            // pages.
            EXPECT_EQ(r.Scheme()->Listed(d), bad[d].size()) << "DUT" << d;
        }
        r.Program();
        r.Verify();
        ExpectTarget(r, m, bad, 0, planted);
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        TearDown();
    }
}

// ---- 0x56: the XOR window -----------------------------------------------------------

TEST_F(MpfVariants, XorWindowOffsetsAndCoverage) {
    struct Case {
        const char* name;
        u32 blockBytes, blocks;
        u32 offset;
        bool covers;
    };
    constexpr u32 k128K = 128u << 10;
    // Coverage needs the XOR result to stay inside the device. With 64 MiB, logical 0 would land
    // on device block 992 of 512, and with 384 MiB and offset 0 on block 4064 of 3072, so both are
    // rejected. The last row's size is 2^32 bytes, one more than 32 bits can express.
    const Case cases[] = {
        {"64MiB", k128K, 512, 0x18000000u, false},
        {"128MiB", k128K, 1024, 0x18000000u, true},
        {"256MiB", k128K, 2048, 0x10000000u, true},
        {"384MiB", k128K, 3072, 0, false},
        {"512MiB", k128K, 4096, 0, true},
        {"1GiB", k128K, 8192, 0, true},
        {"128MiBSmallBlocks", 16u << 10, 8192, 0x18000000u, true},
        {"4GiBWraps", 1u << 20, 4096, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xorwindow::StartOffset(c.blockBytes, c.blocks), c.offset);
        EXPECT_EQ(xorwindow::CoversDevice(c.blockBytes, c.blocks, c.offset), c.covers);
        if (!c.covers) continue;
        // One to one onto the device, and the inverse gives the logical block back.
        std::vector<bool> hit(c.blocks, false);
        for (u32 p = 0; p < c.blocks; ++p) {
            const u32 d = xorwindow::ToDevice(p, c.blockBytes, c.offset);
            ASSERT_LT(d, c.blocks) << p;
            EXPECT_FALSE(hit[d]) << d;
            // As many logical blocks as device blocks, all results in bounds and none hit twice:
            // together this proves that no device block is left out.
            hit[d] = true;
            EXPECT_EQ(xorwindow::ToLogical(d, c.blockBytes, c.offset), p);
        }
    }
}

TEST_F(MpfVariants, XorWindowEdgeCasesAndRefusals) {
    // 1024 blocks of 128 KiB: logical 0..31 on device 992..1023, 32..63 on
    // 960..991; device block 0 is logical 992.
    const Geometry g = rig::Large8();
    {
        WriteParts(0x56, {{0, 40, 30}});
        SchemeRig r(host, g);
        // Device block 993 is logical block 1, inside the partition, so socket 1 skips it while
        // the other sockets keep the plain mapping and serve as the comparison.
        r.SetBadBlocks(1, {993});
        FillImage(g, {0, 1, 2});
        const size_t at = Console().size();
        r.Init(0x56);
        EXPECT_NE(Console().substr(at).find("m_dev_blocks = 1024, m_dwStartOffset = 0x18000000\n"), std::string::npos);
        auto* s = dynamic_cast<BBMgr_KT310_Broadcom*>(r.Scheme());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->StartOffset(), 0x18000000u);
        EXPECT_FALSE(s->HasSpecialBBmark());
        EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(xorwindow::ToDevice(0, s->BlockBytes(), s->StartOffset()), 992u);
        EXPECT_EQ(xorwindow::ToDevice(31, s->BlockBytes(), s->StartOffset()), 1023u);
        EXPECT_EQ(xorwindow::ToDevice(32, s->BlockBytes(), s->StartOffset()), 960u);
        EXPECT_EQ(xorwindow::ToLogical(0, s->BlockBytes(), s->StartOffset()), 992u);
        r.PowerUp();
        const BadBlockMgr::ulong* logical = nullptr;
        ASSERT_EQ(s->LogicalBadBlocks(1, &logical), 1u);
        EXPECT_EQ(logical[0], 1u);
        BadBlockMgr::ulong phys[4];
        s->BlockNumTranslate(0, phys);
        EXPECT_EQ(phys[0], 992u);
        EXPECT_EQ(phys[1], 992u);
        s->BlockNumTranslate(1, phys);
        EXPECT_EQ(phys[0], 993u);
        EXPECT_EQ(phys[1], 994u);  // logical block 1 is skipped
        // Blocks 30 and 31 lie behind the 30 data blocks but inside the span, which ends at 40,
        // and are still translated. Block 41 is past the span and gets no device block.
        s->BlockNumTranslate(30, phys);
        EXPECT_EQ(phys[0], 1022u);
        EXPECT_EQ(phys[1], 1023u);
        s->BlockNumTranslate(31, phys);
        EXPECT_EQ(phys[0], 1023u);
        EXPECT_EQ(phys[1], 960u);  // logical 32, in the next 4 MiB group
        s->BlockNumTranslate(41, phys);
        for (u32 x : phys) EXPECT_EQ(x, kNone);
        r.Teardown();
    }
    // The logical lists are sorted: device blocks in reverse group order.
    {
        SetUp();
        WriteParts(0x56, {{0, 100, 90}});
        host.SetDeviceBlocks(g.devBlocks);
        BBMgr_KT310_Broadcom* s = Make<BBMgr_KT310_Broadcom>(g);
        s->Initialize();
        s->NewDevicesNotify();
        // In this order the device blocks are logical 997, 32, 8 and 1, so a list kept as reported
        // or in device order would come out unsorted once converted.
        for (u32 b : {5u, 960u, 1000u, 993u}) s->ReportBadBlock(0x4, b);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        const BadBlockMgr::ulong* logical = nullptr;
        ASSERT_EQ(s->LogicalBadBlocks(2, &logical), 4u);
        EXPECT_EQ(std::vector<u32>(logical, logical + 4), (std::vector<u32>{1, 8, 32, 997}));
        s->DeleteObj();
        TearDown();
    }
    struct Refusal {
        const char* name;
        Geometry g;
        std::vector<Part> parts;
        std::string text;
    };
    // On the device of 8192 blocks the window takes in 4096 logical blocks, numbered 0 to 4095. A
    // start at 4096 is refused, while 4095 is accepted although the partition's end lies beyond.
    // An empty text means that Initialize must succeed.
    const std::vector<Refusal> refusals = {
        {"64MiB", rig::Large8(512, 512), {{0, 10, 5}}, "XOR remapping does not support this device size."},
        {"384MiB", rig::Large8(3072, 3072), {{0, 10, 5}}, "XOR remapping does not support this device size."},
        {"StartBeyondWindow", rig::Large8(8192, 8192), {{0, 10, 5}, {4096, 4200, 50}},
         "Partition Start Address is invalid value."},
        {"StartInsideWindow", rig::Large8(8192, 8192), {{0, 10, 5}, {4095, 4200, 50}}, ""},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteParts(0x56, c.parts);
        host.SetDeviceBlocks(c.g.devBlocks);
        BBMgr_KT310_Broadcom* s = Make<BBMgr_KT310_Broadcom>(c.g);
        // Counted after the object is made, so the comparison below covers Initialize alone: a
        // refused layout must leave the host's block range as it was.
        const size_t commits = host.CommitCount();
        const sim::HostError e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.text, c.text);
        if (!c.text.empty()) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.file, "BBMgr_KT310_Broadcom");
            EXPECT_EQ(host.CommitCount(), commits) << "refused before the range changes";
        }
        s->DeleteObj();
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

// ---- 0xDD: valid page counts ---------------------------------------------------------

TEST_F(MpfVariants, SelvaneV2ValidPagesEdgeCases) {
    const Geometry g = rig::BuildGeometry();  // 64 pages per block
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::map<u32, u32> valid;  // partition index -> count (settings written)
        int used;                  // N
        std::set<std::pair<u32, u32>> withheld;  // (image block, page) held back, of those probed
        std::string error;
    };
    std::set<std::pair<u32, u32>> p5 = {};
    // Partition 5 is {20, 23, 2}, so its last data block is 21. A count of 70 leaves 70 - 64 = 6
    // for that block, page 6 is still handed out and 7 to 63 are held back.
    for (u32 pg = 7; pg < 64; ++pg) p5.insert({21, pg});
    const std::vector<Part> four = {{1, 4, 2}, {5, 8, 2}, {9, 12, 2}, {13, 16, 2}};
    std::vector<Part> five = four;
    five.push_back({20, 23, 2});
    const std::vector<Case> cases = {
        {"OnlyFourUsed", four, {}, 4, {}, ""},
        {"Partition5Valid70", five, {{4, 70}}, 5, p5, ""},
        {"ValidCoversLastBlock", five, {{4, 64 + 63}}, 5, {}, ""},
        {"ValidBeyondLastBlock", five, {{4, 500}}, 5, {}, ""},
        {"ValidCountRequired", five, {}, 5, {}, "Missing parameter: QMP Partition 5 validpagecnt"},
        // Partition 3 unused between used ones: a hole, which the layout
        // checks refuse before any valid count is read.
        {"HoleRefused", {{1, 4, 2}, {5, 8, 2}, {kNone, kNone, 0}, {13, 16, 2}, {20, 23, 2}}, {}, 2, {},
         "Partition 3 is in use after an unused partition."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteParts(0xDD, c.parts);
        for (const auto& [n, v] : c.valid) host.SetNumber("QMP Partition " + std::to_string(n + 1) + " validpagecnt", v);
        host.SetDeviceBlocks(g.devBlocks);
        // No rig is built in this test, so the image's geometry is set here, before the windows
        // and page requests below depend on it.
        host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, g.devBlocks);
        BBMgr_SelvaneMPF_V2* s = Make<BBMgr_SelvaneMPF_V2>(g);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.text, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(s->UsedCount(), c.used);
            // The bad-block phase is run with nothing reported, which makes the scheme ready for
            // page requests with all blocks in place.
            s->NewDevicesNotify();
            EXPECT_FALSE(s->BadBlocksReadNotify());
            std::set<u32> probe;
            for (const Part& p : c.parts)
                for (u32 b = p.start; p.start != kNone && b < p.start + p.length; ++b) probe.insert(b);
            for (u32 b : probe) {
                ImagePageInfo info = host.MakeWindow(b, 1);
                for (u32 pg = 0; pg < 64; ++pg) {
                    const bool held = c.withheld.count({b, pg}) != 0;
                    EXPECT_EQ(s->Withheld(b, pg), held) << b << " " << pg;
                    // Preset to the opposite of the expected mode, so a scheme that leaves the
                    // argument alone is noticed.
                    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
                    BadBlockMgr::uchar* ptrs[4] = {};
                    s->PageDataGet(b, pg, mode, ptrs, info);
                    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
                    EXPECT_EQ(ptrs[0] == nullptr, held) << b << " " << pg;
                    if (held) {
                        for (auto* p : ptrs) EXPECT_EQ(p, nullptr);
                    }
                    // Read-back takes every page.
                    BadBlockMgr::uchar* rp = nullptr;
                    s->PageDataGetRead(b, pg, rp, info);
                    EXPECT_NE(rp, nullptr);
                }
                host.ReleaseWindow(info);
            }
        }
        s->DeleteObj();
        TearDown();
    }
}

// ---- Near-copies' edge cases and the descriptor offset -----------------------------

TEST_F(MpfVariants, NearCopyEdgeCases) {
    // MarvellMPF on an 8-bit 4096 + 224 device: the NAND algorithm examines
    // spare bytes 0 and 90 only.
    {
        WriteParts(0x11B, {{1, 10, 5}});
        SchemeRig r(host, rig::Page4096x8());
        r.Init(0x11B);
        r.PowerUp();
        // The 224 spare positions (the end entry lies past them).
        std::vector<uint16_t> want(224, 0);
        // The class's list has 225 entries with the closing one at index 224. The device has spare
        // bytes 0 to 223, so that entry drops out of what the rig reports and the two marks
        // remain.
        want[0] = want[90] = 3;
        EXPECT_EQ(r.SpecialMark(), want);
        r.Teardown();
    }
    // BBMgr_InfinionMPF: no special mark on 512-byte pages, its 55 entries
    // on 2048-byte pages.
    for (const Geometry& g : {rig::Small8(), rig::Large8()}) {
        SetUp();
        WriteParts(0x88, {{1, 10, 5}});
        SchemeRig r(host, g);
        r.Init(0x88);
        r.PowerUp();
        EXPECT_EQ(r.SpecialMark().size(), g.mainWords == 512 ? 0u : 55u);
        r.Teardown();
        TearDown();
    }
}

TEST_F(MpfVariants, StandardDescriptorOffsetRefusedOutsideItsList) {
    struct Case {
        u32 id;
        Geometry g;
        u32 offset;
        bool refused;
    };
    const Geometry l8 = rig::Large8(), w16 = rig::Word2048x16();
    // The offset may not reach the closing entry of the list nor leave the spare area. With 64
    // entries the close is at 63 and 62 is the last one allowed. 0x9A has 128 entries on 16-bit
    // devices, so 63 passes there, and 64 is refused because the spare area ends after 64 words.
    const Case cases[] = {
        {0xBE, l8, 62, false}, {0xBE, l8, 63, true},  {0xBE, w16, 62, false}, {0xBE, w16, 63, true},
        {0xDD, l8, 62, false}, {0xDD, l8, 63, true},  {0x9A, l8, 62, false},  {0x9A, l8, 63, true},
        {0x9A, w16, 63, false}, {0x9A, w16, 64, true}, {0x9A, w16, 126, true}, {0x9A, w16, 127, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " offset " + std::to_string(c.offset) + " width " +
                     std::to_string(c.g.width));
        SetUp();
        WriteParts(c.id, {{1, 10, 5}});
        host.SetNumber("Special BB Mark Valid", 1);
        host.SetNumber("Bad Block Marker Offset", c.offset);
        host.SetDeviceBlocks(c.g.devBlocks);
        params = c.g.Params(&host);
        BadBlockMgr* s = schemes::Build(c.id, &params);
        const sim::HostError e = Catch([&] { s->Initialize(); });
        EXPECT_EQ(e.code, c.refused ? 553u : 0u);
        if (c.refused) {
            EXPECT_EQ(e.text, "Bad Block Marker Offset is beyond the spare area.");
        } else {
            // The entry at the requested offset must carry the same value as a built-in mark for
            // that width.
            EXPECT_EQ(s->GetSpecialBBmark()[c.offset], c.g.width == 16 ? 1 : 3);
        }
        s->DeleteObj();
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

}  // namespace
