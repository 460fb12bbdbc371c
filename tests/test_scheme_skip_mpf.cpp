// The skip-with-partitions schemes (0x42, 0xD7, 0x78, 0x95): placement
// through the scheme rig against a model of the target's layout, on this
// build's 16-bit geometry and on an 8-bit 2048 + 64 one, with different bad
// blocks per socket; the final program range; the refused settings; 0x78's
// boot copies through the host's work space; random bad-block patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_SkipMPF.h"
#include "PartitionLayout.h"
#include "SchemeRig.h"
#include "SpecialBBMark.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;

// Expected from BlockNumTranslate in every socket's entry when the image block lies past the end
// of its partition.
constexpr u32 kNone = 0xFFFFFFFFu;

// A partition in blocks (the settings are written in pages from it).
struct Part {
    // start and end are both inclusive, so a span holds end - start + 1 blocks. length counts the
    // data blocks, and what remains of the span is spare.
    u32 start, end, length;
};

// Both ends are inclusive block numbers. A default-constructed Range carries the manager's own
// defaults, so a run that leaves the settings unset still gives the model the same range.
struct Range {
    u32 first = BBMgr_SkipMPF_V21::kDefaultRangeStart;
    u32 last = BBMgr_SkipMPF_V21::kDefaultRangeEnd;
};

// ---- The target's layout ----------------------------------------------------------

struct DataBlock {
    u32 image;   // the image block the scheme is asked for
    // Equal to image everywhere except in 0x78's first partition, so the expected pattern must be
    // built from source and not from image.
    u32 source;  // the image block whose pages it holds (0x78's copies: 0)
    u32 device;
    // Index into the parts vector, from 0. The "SMP Partition n" settings count from 1.
    int part;
};

struct Placement {
    std::vector<DataBlock> blocks;
    // Once set, the caller compares only the socket's failure and ignores blocks.
    bool fails = false;
};

// Partition n's data are its first length image blocks on the good blocks
// of its span in order; 0xD7's special range inside one span takes pairs of
// consecutive good blocks; 0x78's partition 1 holds image block 0 on its
// first size - 1 good blocks; 0x95's partition 1 also places its spare image
// blocks where they still fall inside its span. A socket fails for a bad
// block 0, for more lost blocks in a span than it has spare blocks (a
// skipped pair costs two) and for data outside their span.
Placement Model(u32 scheme, const std::vector<Part>& parts, Range range, const std::set<u32>& bad, u32 devBlocks) {
    Placement out;
    if (bad.count(0) != 0) out.fails = true;
    for (size_t j = 0; j < parts.size(); ++j) {
        const Part& p = parts[j];
        const int n = static_cast<int>(j);
        const u32 size = p.end - p.start + 1;
        // The configured length plays no part for the boot partition. For {0, 3, 1} the size is 4,
        // so three copies are wanted and one block is spare; bad blocks 1 and 2 lose two and fail
        // the socket.
        const bool boot = scheme == 0x78 && j == 0;
        const u32 length = boot ? size - 1 : p.length;
        // The range counts only when one span contains all of it. With 10 to 13 over the spans 1
        // to 11 and 12 to 30 neither span qualifies, and both are walked block by block.
        const bool pairs = scheme == 0xD7 && range.first <= range.last && p.start <= range.first && range.last <= p.end;
        const u32 blocks = scheme == 0x95 && j == 0 ? size : length;
        // Each partition restarts at its own first block, so bad blocks in one span do not shift
        // the data of the next.
        u32 dev = p.start, lost = 0;
        // The header has no increment because both branches advance k themselves, the pair branch
        // by the whole range at once.
        for (u32 k = p.start; k < p.start + blocks;) {
            if (pairs && k == range.first) {
                for (; k <= range.last; k += 2) {
                    // One bad half rejects both halves. With span 1 to 99, range 10 to 13 and bad
                    // block 11, image blocks 10 and 11 go to 12 and 13, 12 and 13 go to 14 and 15,
                    // and the single-block walk resumes with image block 14 on device block 16.
                    while (bad.count(dev) != 0 || bad.count(dev + 1) != 0) {
                        dev += 2;
                        lost += 2;
                    }
                    // A range may run past the partition's data. Halves beyond it are not
                    // recorded, yet dev still moves on by a full pair.
                    for (u32 h = 0; h < 2; ++h)
                        if (k + h < p.start + blocks) out.blocks.push_back({k + h, k + h, dev + h, n});
                    dev += 2;
                }
                continue;
            }
            while (bad.count(dev) != 0) {
                ++dev;
                ++lost;
            }
            // Data blocks are recorded even when they land past the span, because the check below
            // needs to see them to fail the socket. Spare image blocks out there are just dropped:
            // for 0x95 with {1, 10, 6} and bad blocks 2 and 3, image block 8 lands on 10 and is
            // kept, while 9 would land on 11 and is left out.
            const bool data = k < p.start + length;
            if (data || dev <= p.end) out.blocks.push_back({k, boot ? 0 : k, dev, n});
            ++dev;
            ++k;
        }
        // Bad blocks of the span that the walk never reached still count.
        for (u32 b : bad)
            if (b >= p.start && b <= p.end && b >= dev) ++lost;
        // The subtraction is unsigned and relies on length not exceeding size. Equality still
        // passes: span 30 to 40 with 5 data blocks has 6 spare, so the six bad blocks 31 to 36 are
        // tolerated and the data end exactly on block 40.
        if (lost > size - length) out.fails = true;
        // Catches data pushed out of the span or off the device. The image test leaves 0x95's
        // spare image blocks out of this.
        for (const DataBlock& b : out.blocks)
            if (b.part == n && b.image < p.start + length && (b.device > p.end || b.device >= devBlocks))
                out.fails = true;
    }
    return out;
}

std::vector<uint8_t> PatternPage(const Geometry& g, u32 blk, u32 page) {
    std::vector<uint8_t> v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 7 + page * 13 + i);
    // The filler alone repeats: block 13 page 0 and block 0 page 7 both start from 91. Storing the
    // block and page numbers in the first three bytes keeps such pages distinct, so a misplaced
    // page shows up in the comparison. Block 300 page 2 begins 1, 44, 2.
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

// The settings in pages: Start on the span's first page + 1 (any page of
// the block names it), End on a page inside the last block, Length in pages
// one short of whole blocks (rounded up again).
void WriteSmp(sim::SimHost& host, const Geometry& g, const std::vector<Part>& parts) {
    host.SetNumber("SMP Partition Number", static_cast<u32>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        // Setting names count from 1, whereas the manager's error and log texts number the
        // partitions from 0.
        const std::string base = "SMP Partition " + std::to_string(i + 1);
        host.SetNumber(base + " Start", p.start * g.pagesPerBlk + (g.pagesPerBlk > 1 ? 1 : 0));
        host.SetNumber(base + " End", p.end * g.pagesPerBlk + g.pagesPerBlk / 2);
        // Zero has to be written as it is, since 0 - 1 would wrap to a huge unsigned length. With
        // 64 pages per block, {1, 10, 8} becomes Start 65, End 672 and Length 511.
        host.SetNumber(base + " Length", p.length == 0 ? 0 : p.length * g.pagesPerBlk - 1);
    }
}

Geometry Large8() { return rig::Large8(); }
Geometry Build16() { return rig::BuildGeometry(); }

class SkipMpf : public BbmFixture {
protected:
    // Collects the host's per-block state into a set, so that a mismatch with ExpectedRange is
    // reported as one difference of sets and not block by block.
    std::set<u32> HostRange(const Geometry& g) {
        std::set<u32> s;
        for (u32 b = 0; b < g.devBlocks; ++b)
            if (host.SocketStateGet(1, b)) s.insert(b);
        return s;
    }
    // The final program range each scheme leaves.
    static std::set<u32> ExpectedRange(u32 scheme, const std::vector<Part>& parts, u32 devBlocks) {
        // 0x42 and 0xD7 keep only the data blocks, so gaps between partitions are out. 0x78 and
        // 0x95 start from the whole device and take out the spare blocks of the second and later
        // partitions, leaving gaps in. For 0x78 with {0, 3, 1} and {4, 20, 10}, blocks 14 to 20
        // and block 3 are out.
        std::set<u32> s;
        if (scheme == 0x42 || scheme == 0xD7) {
            for (const Part& p : parts)
                for (u32 b = p.start; b < p.start + p.length; ++b) s.insert(b);
            return s;
        }
        for (u32 b = 0; b < devBlocks; ++b) s.insert(b);
        for (size_t j = 1; j < parts.size(); ++j)
            for (u32 b = parts[j].start + parts[j].length; b <= parts[j].end; ++b) s.erase(b);
        if (scheme == 0x78 && !parts.empty()) s.erase(parts[0].end);
        return s;
    }

    struct Run {
        // Bit s stands for socket s.
        u32 failed = 0;
        // The "Not enough ..." log lines of this run, in the order they were logged.
        std::vector<std::string> lines;
    };

    Run RunLayout(u32 scheme, const Geometry& g, const std::vector<Part>& parts, const std::array<std::set<u32>, 4>& bad,
                  Range range = {}, bool setRange = false, u32 window = 4) {
        // Settings, bad blocks, image and window are all in place before Init, then come power-up,
        // programming and verification. Every socket is checked against its own Model, so one run
        // covers four bad-block patterns.
        Run out;
        SchemeRig r(host, g);
        WriteSmp(host, g, parts);
        // When setRange is false the settings stay unwritten and the manager falls back to its
        // defaults; range must then hold those defaults too, or the model would disagree.
        if (setRange) {
            host.SetNumber("SWP: Special Range Start Block", range.first);
            host.SetNumber("SWP: Special Range End Block", range.last);
        }
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        // Image block 0 (0x78's copies), the data blocks and 0x95's spare
        // image blocks of partition 1.
        std::set<u32> filled = {0};
        for (size_t j = 0; j < parts.size(); ++j) {
            const Part& p = parts[j];
            const u32 last = scheme == 0x95 && j == 0 ? p.end : p.start + p.length - 1;
            for (u32 b = p.start; b <= last && b <= p.end; ++b) filled.insert(b);
        }
        for (u32 b : filled)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
        // Model takes no window size, so the placement has to come out the same whatever value is
        // passed here.
        r.SetWindowBlocks(window);
        // Both marks are taken just before Init, so earlier commits and log lines do not count.
        // Init must commit exactly once.
        const size_t commits = host.CommitCount();
        const size_t logFrom = host.EventLog().size();
        r.Init(scheme);
        EXPECT_EQ(host.CommitCount() - commits, 1u);
        EXPECT_EQ(HostRange(g), ExpectedRange(scheme, parts, g.devBlocks));
        r.PowerUp();
        r.Program();
        r.Verify();
        for (int s = 0; s < 4; ++s)
            if (host.DutFailed(s)) out.failed |= 1u << s;
        for (const std::string& l : Log(logFrom))
            if (l.rfind("Not enough", 0) == 0) out.lines.push_back(l);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("DUT" + std::to_string(s));
            // The model runs per socket because each one skips its own bad blocks. A socket
            // expected to fail gets no content check.
            const Placement want = Model(scheme, parts, range, bad[s], g.devBlocks);
            EXPECT_EQ((out.failed >> s) & 1u, want.fails ? 1u : 0u);
            if (want.fails) continue;
            std::set<u32> devs;
            for (const DataBlock& b : want.blocks) {
                devs.insert(b.device);
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                    const uint8_t* got = r.Nand(s).Page(b.device, pg);
                    // RunLayout returns a value, and GoogleTest's fatal ASSERT macros need a void
                    // function, so the null case is an EXPECT followed by a manual break.
                    EXPECT_NE(got, nullptr);
                    if (got == nullptr) break;
                    const std::vector<uint8_t> page = PatternPage(g, b.source, pg);
                    EXPECT_EQ(std::memcmp(got, page.data(), page.size()), 0)
                        << "image block " << b.image << " page " << pg << " on device block " << b.device;
                    // Matching content alone would not reveal a page written twice with the same
                    // data; the count does.
                    EXPECT_EQ(r.Nand(s).Programs(b.device, pg), 1u);
                }
            }
            // Checks the other direction: no device block beyond the expected ones, such as a bad
            // block or an unused spare, may have been programmed.
            EXPECT_EQ(r.Nand(s).ProgrammedBlocks(), devs);
        }
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        return out;
    }

    // Returns the error raised by Construct or Initialize, with code 0 when there is none. An
    // error from Initialize is held back until DeleteObj has run and then rethrown to the outer
    // Catch, so callers can check that no buffers remain even after a refusal.
    sim::HostError InitError(u32 scheme, const Geometry& g) {
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", scheme);
        return Catch([&] {
            BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
            const sim::HostError inner = Catch([&] { s->Initialize(); });
            s->DeleteObj();
            if (inner.code != 0) throw inner;
        });
    }
};

TEST_F(SkipMpf, PlacementTable) {
    struct Case {
        const char* name;
        u32 scheme;
        Geometry g;
        std::vector<Part> parts;
        std::array<std::set<u32>, 4> bad;
        // Written by hand and compared with the sockets that really failed, so it checks the
        // outcome independently of Model.
        u32 failed;
        // The log numbers sockets the other way round from the bit mask: bit 0 is reported as
        // DUT4, bit 1 as DUT3 and bit 2 as DUT2. The SCOPED_TRACE labels in RunLayout use the
        // plain socket index instead.
        std::vector<std::string> lines;
        bool setRange = false;
        Range range{};
    };
    const std::vector<Case> cases = {
        {"BadBlocks5And6", 0x42, Build16(), {{0, 99, 94}}, {{{}, {5, 6}, {99}, {1, 2, 3, 4, 5, 6}}}, 0, {}},
        {"TwoPartitionsSparePlusOne", 0x42, Large8(), {{1, 10, 8}, {11, 20, 8}, {30, 40, 5}},
         {{{2, 3}, {12, 13, 14}, {}, {31, 32, 33, 34, 35, 36}}}, 0x2, {"Not enough blocks in partition 1 on DUT3 \n"}},
        {"V21PairsOneBad", 0xD7, Large8(), {{1, 99, 80}}, {{{11}, {10, 11}, {12, 50}, {}}}, 0, {}, true, {10, 13}},
        {"V21RangeOverTwoPartitions", 0xD7, Large8(), {{1, 11, 8}, {12, 30, 10}}, {{{11}, {12}, {}, {}}}, 0, {},
         true, {10, 13}},
        {"V21DefaultRange16", 0xD7, Build16(), {{1, 20, 10}, {500, 3800, 24}}, {{{510}, {509, 515}, {3708}, {}}}, 0,
         {}},
        // Skipped pairs beyond the spare blocks: the socket fails, nothing
        // is programmed twice.
        {"V21PairsExceedSpare", 0xD7, Large8(), {{1, 10, 8}, {11, 20, 8}}, {{{}, {3, 5}, {}, {}}}, 0x2,
         {"Not enough blocks in partition 0 on DUT3 \n"}, true, {3, 6}},
        {"OmapBootBlocks0To3", 0x78, Large8(), {{0, 3, 1}, {4, 20, 10}}, {{{}, {2}, {1, 2}, {5, 30}}}, 0x4,
         {"Not enough blocks in partition 0 on DUT2 \n"}},
        {"OmapGapBetweenPartitions", 0x78, Build16(), {{1, 4, 1}, {10, 20, 10}, {30, 35, 2}}, {{{2}, {}, {11}, {31}}},
         0, {}},
        {"NoOmapGapAndPartition1Bad", 0x95, Large8(), {{1, 10, 6}, {15, 20, 4}}, {{{2, 3}, {9, 10}, {}, {1, 5, 7}}}, 0,
         {}},
        {"NoOmapPartition1Short16", 0x95, Build16(), {{1, 6, 4}, {7, 12, 5}}, {{{2, 3, 4}, {}, {7}, {}}}, 0x1,
         {"Not enough blocks in partition 0 on DUT4 \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest has already called SetUp before the body and calls TearDown after it, so the
        // fixture must tolerate these extra calls. Each case gets fresh host state this way.
        SetUp();
        const Run got = RunLayout(c.scheme, c.g, c.parts, c.bad, c.range, c.setRange);
        EXPECT_EQ(got.failed, c.failed);
        EXPECT_EQ(got.lines, c.lines);
        TearDown();
    }
}

// The page units: Start and End name the blocks of their pages, Length is
// rounded up; every block past the data and past the span is out.
TEST_F(SkipMpf, PageUnitsAndTheRange) {
    const Geometry g = Build16();
    host.SetNumber("SMP Partition Number", 1);
    host.SetNumber("SMP Partition 1 Start", 0);
    host.SetNumber("SMP Partition 1 End", 6400);
    // With 64 pages per block, page 6400 is in block 100 and 6000 pages are 93.75 blocks, rounded
    // up to 94. That leaves blocks 94 to 100 as the seven spare ones.
    host.SetNumber("SMP Partition 1 Length", 6000);
    params = g.Params(&host);
    host.SetNumber("Bad block handling type", 0x42);
    auto* s = static_cast<BBMgr_SkipMPF*>(BadBlockMgr::Construct(&params, nullptr));
    s->Initialize();
    EXPECT_EQ(s->Partition(0).start, 0u);
    EXPECT_EQ(s->Partition(0).end, 100u);
    EXPECT_EQ(s->Partition(0).length, 94u);
    EXPECT_TRUE(s->IsPartitionUsed(0));
    for (u32 b = 0; b < g.devBlocks; ++b) EXPECT_EQ(host.SocketStateGet(1, b), b < 94) << b;
    // The bad blocks are reported between the two notifications and before any translation, since
    // the translations below depend on them. Mask 0x1 addresses socket 0 only, which is why
    // phys[0] is the entry examined.
    s->NewDevicesNotify();
    s->ReportBadBlock(0x1, 5);
    s->ReportBadBlock(0x1, 6);
    EXPECT_FALSE(s->BadBlocksReadNotify());
    BadBlockMgr::ulong phys[4];
    s->BlockNumTranslate(4, phys);
    EXPECT_EQ(phys[0], 4u);
    // Image block 5 skips the bad blocks 5 and 6 and lands on 7; every later image block of the
    // partition is shifted by two as well.
    s->BlockNumTranslate(5, phys);
    EXPECT_EQ(phys[0], 7u);
    s->BlockNumTranslate(100, phys);
    EXPECT_EQ(phys[0], 102u);  // a spare image block past the span: never programmed
    s->BlockNumTranslate(101, phys);
    for (u32 x : phys) EXPECT_EQ(x, kNone);
    EXPECT_TRUE(s->HasSpecialBBmark());
    ASSERT_NE(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(host.BufferSize(s->GetSpecialBBmark()), 128u);
    // The terminator takes entry 63, which leaves 62 as the last usable marker offset; the refusal
    // table below tests both values.
    EXPECT_EQ(s->GetSpecialBBmark()[63], SBBM_END);
    s->DeleteObj();
}

TEST_F(SkipMpf, RefusedSettingsTable) {
    struct Case {
        const char* name;
        u32 scheme;
        std::vector<Part> parts;
        // Applied after WriteSmp, so an entry here overrides what the layout wrote. Count28 uses
        // this to pass the count check with one partition described, and then stops at the absent
        // Start of the second.
        std::vector<std::pair<std::string, u32>> extra;
        // Name of a setting to remove again before initialization; empty for none.
        std::string missing;
        // 0 means the settings must be accepted.
        u32 code;
        std::string text;
    };
    const std::string count = "SMP Partition Number is invalid value.";
    const std::vector<Case> cases = {
        {"Count29", 0x42, {{1, 10, 5}}, {{"SMP Partition Number", 29}}, "", 553, count},
        {"Count28", 0x42, {{1, 10, 5}}, {{"SMP Partition Number", 28}}, "", 553,
         "Missing parameter: SMP Partition 2 Start"},
        {"Count17Omap", 0x78, {{1, 10, 5}}, {{"SMP Partition Number", 17}}, "", 553, count},
        {"Count17NoOmap", 0x95, {{1, 10, 5}}, {{"SMP Partition Number", 17}}, "", 553, count},
        {"MissingNumber", 0xD7, {{1, 10, 5}}, {}, "SMP Partition Number", 553, "Missing parameter: SMP Partition Number"},
        {"MissingLength", 0x42, {{1, 10, 5}}, {}, "SMP Partition 1 Length", 553,
         "Missing parameter: SMP Partition 1 Length"},
        {"EndBeyond", 0x42, {{1, 1024, 5}}, {}, "", 553, "Partition End Address exceeds device size."},
        {"LengthOverSize", 0x95, {{1, 10, 5}, {11, 20, 11}}, {}, "", 553, "Partition 1 Length exceeds its size."},
        {"Overlap", 0x42, {{1, 10, 5}, {10, 20, 5}}, {}, "", 553, "Partition 1 overlaps partition 0."},
        {"Descending", 0x78, {{20, 30, 5}, {1, 10, 5}}, {}, "", 553, "Partition 1 overlaps partition 0."},
        {"EndBeforeStart", 0x42, {{10, 5, 0}}, {}, "", 553, "Partition 0 ends before it starts."},
        {"OddRange", 0xD7, {{1, 10, 5}}, {{"SWP: Special Range Start Block", 10}, {"SWP: Special Range End Block", 12}},
         "", 553, "The special Range must have even number of blocks!"},
        {"OffsetAtEndEntry", 0x42, {{1, 10, 5}}, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}}, "",
         553, "Bad Block Marker Offset is beyond the spare area."},
        {"OffsetLastEntry", 0xD7, {{1, 10, 5}}, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 62}}, "", 0,
         ""},
        {"OmapIgnoresLength", 0x78, {{1, 10, 500}}, {}, "", 0, ""},
    };
    const Geometry g = Large8();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteSmp(host, g, c.parts);
        for (const auto& [k, v] : c.extra) host.SetNumber(k, v);
        if (!c.missing.empty()) host.Remove(c.missing);
        const sim::HostError e = InitError(c.scheme, g);
        EXPECT_EQ(e.code, c.code) << e.text;
        EXPECT_EQ(e.text, c.text);
        // Holds for accepted and refused settings alike: neither path may leave a buffer
        // allocated.
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
    // An offset outside the spare words of a 16-bit device.
    SetUp();
    WriteSmp(host, Build16(), {{1, 10, 5}});
    host.SetNumber("Special BB Mark Valid", 1);
    host.SetNumber("Bad Block Marker Offset", 62);
    // Offset 62 is accepted on the 8-bit geometry above, so the refusal here comes from the spare
    // area being cut to 32 words.
    Geometry narrow = Build16();
    narrow.spareWords = 32;
    EXPECT_EQ(InitError(0x42, narrow).text, "Bad Block Marker Offset is beyond the spare area.");
    TearDown();
}

// 0x78 reads one block of the image into the host's work space: one byte
// short of it is refused; an image shorter than a block gives copies padded
// with 0xFF.
TEST_F(SkipMpf, OmapWorkspace) {
    const Geometry g = Large8();
    const u32 blockBytes = g.PageBytes() * g.pagesPerBlk;
    {
        WriteSmp(host, g, {{0, 3, 1}});
        host.SetWorkspaceBytes(blockBytes - 1);
        const sim::HostError e = InitError(0x78, g);
        EXPECT_EQ(e.code, 545u);
        EXPECT_EQ(e.text, "Work Space not large enough, check Database !!!");
        EXPECT_EQ(host.LiveBuffers(), 0u);
    }
    // Discards the settings and state of the refused attempt before the rig is built on the same
    // host.
    TearDown();
    SetUp();
    SchemeRig r(host, g);
    WriteSmp(host, g, {{0, 3, 1}});
    // Exactly one block is the smallest size that must work, the counterpart of the refusal one
    // byte below.
    host.SetWorkspaceBytes(blockBytes);
    const std::vector<uint8_t> first = PatternPage(g, 0, 0);
    host.Image().SetPage(0, 0, first);
    host.Image().SetImageSize(100);  // the image ends inside page 0
    r.SetBadBlocks(2, {1});
    r.Init(0x78);
    r.PowerUp();
    r.Program();
    // The span of four blocks takes three copies despite a Length of one block. Socket 2 skips its
    // bad block 1 and uses block 3, the spare one that stays empty on the others.
    const std::vector<u32> good[4] = {{0, 1, 2}, {0, 1, 2}, {0, 2, 3}, {0, 1, 2}};
    for (int s = 0; s < 4; ++s)
        for (u32 dev : good[s]) {
            SCOPED_TRACE("DUT" + std::to_string(s) + " block " + std::to_string(dev));
            const uint8_t* p0 = r.Nand(s).Page(dev, 0);
            ASSERT_NE(p0, nullptr);
            EXPECT_EQ(std::memcmp(p0, first.data(), 100), 0);
            for (u32 i = 100; i < g.PageBytes(); ++i) ASSERT_EQ(p0[i], 0xFF) << i;
        }
    EXPECT_EQ(r.Nand(2).ProgrammedBlocks(), (std::set<u32>{0, 2, 3}));
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

TEST_F(SkipMpf, DestructorLinesAndDescriptors) {
    struct Case {
        u32 id;
        const char* lines;
        // Whether the scheme supplies a special bad-block mark descriptor; HasSpecialBBmark and
        // GetSpecialBBmark must agree on it.
        bool descriptor;
    };
    const Case cases[] = {
        {0x42, "BBMgr_SkipMPF: dtor\n", true},
        {0xD7, "BBMgr_SkipMPF_V21: dtor\n", true},
        {0x78, "BBMgr_SkipMPF_OMAP: dtor\n", false},
        {0x95, "BBMgr_SkipMPF_No_OMAP: dtor\n", false},
    };
    const Geometry g = Large8();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SetUp();
        WriteSmp(host, g, {{1, 10, 5}});
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", c.id);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        EXPECT_NE(dynamic_cast<BBMgr_Skip*>(s), nullptr);
        s->Initialize();
        EXPECT_EQ(s->HasSpecialBBmark(), c.descriptor);
        EXPECT_EQ(s->GetSpecialBBmark() != nullptr, c.descriptor);
        // Remembers where the console output stands so that only the destructor lines are
        // compared. They run from the most derived class to the base, and 0xD7 prints no
        // BBMgr_SkipMPF line in between.
        const size_t before = Console().size();
        s->DeleteObj();
        EXPECT_EQ(Console().substr(before), std::string(c.lines) + "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

TEST_F(SkipMpf, RandomBadBlocksFollowTheModel) {
    // The fixed seed lets a failing round be reproduced by running the test again.
    std::mt19937 engine(2505);
    auto rng = [&engine] { return static_cast<u32>(engine()); };
    const u32 schemes[] = {0x42, 0xD7, 0x78, 0x95};
    const Geometry geos[] = {Large8(), Build16()};
    for (int round = 0; round < 12; ++round) {
        const u32 scheme = schemes[round % 4];
        // The geometry changes every four rounds, so each scheme runs twice on the 8-bit geometry
        // and once on the 16-bit one.
        const Geometry& g = geos[(round / 4) % 2];
        SCOPED_TRACE("round " + std::to_string(round) + " scheme " + std::to_string(scheme));
        SetUp();
        std::vector<Part> parts;
        u32 at = 1 + rng() % 3;
        const int count = 2 + static_cast<int>(rng() % 3);
        for (int n = 0; n < count; ++n) {
            const u32 size = 6 + rng() % 14;
            // The length is 1 to size - 1, so a partition has data and at least one spare block,
            // and never trips the length check.
            parts.push_back({at, at + size - 1, 1 + rng() % (size - 1)});
            // Leaves a gap of 0 to 3 blocks before the next partition, covering both adjacent and
            // separated spans.
            at += size + (rng() % 2) * (rng() % 4);
        }
        Range range;
        const bool setRange = scheme == 0xD7;
        if (setRange) {
            const Part& p = parts[rng() % parts.size()];
            range.first = p.start + rng() % 3;
            // Clamping to the span can leave an odd number of blocks, which Initialize refuses, so
            // the last one is then dropped. In a span of 6, a range of 6 starting on the second
            // block is cut to 5 and then to 4. A span has at least 6 blocks and the range starts
            // within its first three, so it cannot become empty.
            range.last = std::min(range.first + 2 * (1 + rng() % 3) - 1, p.end);
            if (((range.last - range.first + 1) & 1u) != 0) --range.last;
        }
        std::array<std::set<u32>, 4> bad;
        for (int s = 0; s < 4; ++s) {
            // Each socket gets 0 to 6 distinct bad blocks, since duplicates do not grow the set
            // and are drawn again. Drawing from 1 upward keeps block 0 good, which would otherwise
            // fail the socket outright; the upper limit lets some fall just past the last
            // partition.
            const u32 k = rng() % 7;
            while (bad[s].size() < k) bad[s].insert(1 + rng() % (at + 1));
        }
        // The returned Run is not needed, as RunLayout itself compares the failures and contents
        // with the model. The window varies from 1 to 4 blocks.
        RunLayout(scheme, g, parts, bad, range, setRange, 1 + rng() % 4);
        TearDown();
    }
}

}  // namespace
