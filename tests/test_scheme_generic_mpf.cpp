// The generic multi-partition schemes (0x74, 0x72, 0x81) and the
// data-offset ones (0x73, 0x10A, 0xB6): placement through the scheme rig
// against a model of the target's layout, on this build's 16-bit geometry
// and on 8-bit small and large pages, with different bad blocks per
// socket; the program range; the refused settings; the descriptors; 0x73
// driven as the lower scheme of a composite; random bad-block patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_GenericMPF.h"
#include "BBMgr_QualcommMPF_21.h"
#include "PartitionLayout.h"
#include "SchemeRig.h"
#include "SpecialBBMarkBuild.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;

// Serves as both the start of an unused partition and the device block of an unmapped image block.
constexpr u32 kNone = 0xFFFFFFFFu;

// One partition in blocks. end is inclusive, so the span holds end - start + 1 blocks, and length
// counts the data blocks; the difference is what the partition can spare for bad blocks.
struct Part {
    u32 start, end, length;
};

// Groups the scheme numbers by placement rule, since the model needs only three rules for the six
// schemes tested here.
enum class Family { kGeneric, kOffset, kQ410 };

// A number not listed here counts as generic, which is how 0x74, 0x72 and 0x81 get there.
Family FamilyOf(u32 scheme) {
    if (scheme == 0x73 || scheme == 0x10A) return Family::kOffset;
    if (scheme == 0xB6) return Family::kQ410;
    return Family::kGeneric;
}

// ---- The target's layout, written from the layouts' description ------------

// One data block: the image block, the device block that holds it on a
// socket (kNone: left unwritten there), and its partition.
struct DataBlock {
    u32 image;
    u32 device;
    int part;
};

// Where each partition's data lie on one socket. Generic and v2.1: data
// block i of partition j (image block start + D + i) on the i-th good block
// of the span counted from start. Q410: partition 0's image block k on
// device block k - D (unwritten where that block is bad); every later
// partition counted from start - D over all bad blocks, its first D blocks'
// worth going to the image blocks before its data.
std::vector<DataBlock> Model(Family f, u32 d, const std::vector<Part>& parts, const std::set<u32>& bad) {
    // Entries are appended in partition order, and an image block that lies in two overlapping
    // partitions appears twice. ModelFails relies on that order and on the repeats to find
    // collisions.
    std::vector<DataBlock> out;
    for (size_t j = 0; j < parts.size(); ++j) {
        const Part& p = parts[j];
        // An unused partition gives no data but keeps its number, so later entries still carry
        // their index in parts.
        if (p.start == kNone) continue;
        const int n = static_cast<int>(j);
        if (f == Family::kQ410 && j == 0) {
            for (u32 i = 0; i < p.length; ++i) {
                const u32 dev = p.start + i;
                // A bad block leaves a hole instead of shifting the rest: the next image block
                // still goes to the next device block.
                out.push_back({p.start + d + i, bad.count(dev) != 0 ? kNone : dev, n});
            }
            continue;
        }
        // For Q410 the start must be at least d, as the subtraction is unsigned. The layouts in
        // this file keep to that for partitions after the first.
        u32 dev = f == Family::kQ410 ? p.start - d : p.start;
        const u32 lead = f == Family::kQ410 ? d : 0;
        // The first lead good blocks are used up without an entry. With d = 1, start 20 and blocks
        // 19, 20 and 21 bad, the walk starts at 19, spends block 22 on the lead and puts image
        // block 21 on 23. The walk may run past the partition's end; ModelFails judges that.
        for (u32 i = 0; i < lead + p.length; ++i) {
            while (bad.count(dev) != 0) ++dev;
            if (i >= lead) out.push_back({p.start + d + i - lead, dev, n});
            ++dev;
        }
    }
    return out;
}

// The image blocks the program range must hold.
std::set<u32> DataImageBlocks(u32 d, const std::vector<Part>& parts, u32 devBlocks) {
    // Independent of bad blocks, so one range serves all four sockets. Overlapping partitions
    // merge in the set.
    std::set<u32> s;
    for (const Part& p : parts) {
        if (p.start == kNone) continue;
        // Added in 64 bits so that a large start cannot wrap to a low block number. For start
        // 1020, d = 1 and length 4 on 1024 blocks, 1021 to 1023 are kept and 1024 is dropped.
        for (u32 i = 0; i < p.length; ++i)
            if (uint64_t{p.start} + d + i < devBlocks) s.insert(p.start + d + i);
    }
    return s;
}

// The sockets the target's rules fail: a bad block 0, more bad blocks in a span than it
// has spare blocks, block 7 bad (Q410, with a partition after the first),
// or data that leave their span (the first partition's end block is not
// part of it) or meet other data on one device block.
bool ModelFails(Family f, u32 d, const std::vector<Part>& parts, const std::set<u32>& bad, u32 devBlocks) {
    if (bad.count(0) != 0) return true;  // every scheme's own check: block 0 must be good
    // Consulted for Q410 only, whose first partition is skipped in the loop below; true therefore
    // means a used partition after the first.
    bool later = false;
    for (size_t j = 0; j < parts.size(); ++j) {
        const Part& p = parts[j];
        if (p.start == kNone || (f == Family::kQ410 && j == 0)) continue;
        later = true;
        int64_t k = 0;
        for (u32 b : bad) k += b >= p.start && b <= p.end;
        // Counts bad blocks over the whole span, both ends included, against its spare blocks.
        // Span 1 to 10 with length 8 has two spare, so bad blocks 2, 3 and 4 fail it. The
        // arithmetic is signed, so a length above the span gives a negative number of spare blocks
        // and not a huge one.
        if (k > int64_t{p.end} - p.start + 1 - p.length) return true;
    }
    if (f == Family::kQ410 && later && bad.count(7) != 0) return true;
    // Device block to the image block already placed on it, over all partitions of the socket.
    std::map<u32, u32> holder;
    for (const DataBlock& b : Model(f, d, parts, bad)) {
        // Data past the device's end and Q410's holes are not placed, so they cannot fail a
        // socket.
        if (b.image >= devBlocks || b.device == kNone) continue;
        const Part& p = parts[static_cast<size_t>(b.part)];
        // The first Q410 partition must stay below its end block; in the other cases the end block
        // may hold data.
        const u32 last = f == Family::kQ410 && b.part == 0 ? p.end - 1 : p.end;
        if (b.device < p.start || b.device > last || b.device >= devBlocks) return true;
        const auto [it, fresh] = holder.emplace(b.device, b.image);
        // Two partitions may share a device block only for the same image block. With spans 10 to
        // 19 and 15 to 30, block 15 holds image block 15 for both. If block 12 is bad, the first
        // partition puts image block 14 on 15 and the second puts 15 there, so the socket fails.
        if (!fresh && it->second != b.image) return true;
    }
    return false;
}

// The running sum alone repeats, for example for blocks 256 apart, so the first three bytes carry
// the block number and the page. A misplaced page then differs from the expected one at its start.
std::vector<uint8_t> PatternPage(const Geometry& g, u32 blk, u32 page) {
    std::vector<uint8_t> v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 7 + page * 13 + i);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

// ---- Settings ---------------------------------------------------------------------

void WriteGeneric(sim::SimHost& host, const std::vector<Part>& parts) {
    std::vector<rig::PartitionRow> rows;
    for (const Part& p : parts) rows.push_back({p.start, p.end, p.length});
    // Always written as 16 partitions, however few rows are given. Their names count from 1, as
    // \"QMP Partition 16 Length\" in the refused settings shows.
    rig::WritePartitions(host, rig::kQmpOptionNames, rows, 16);
}

// The trailing 0 makes the numbering start at partition 0, unlike the 16-partition names.
constexpr partition::OptionNames kV21Names{"QMP Partition ", " Start", " End", " Length", 0};

// A count of 0 means as many partitions as rows. It cannot express a setting of zero partitions,
// so the refused-settings table overwrites that option afterwards.
void WriteV21(sim::SimHost& host, const Geometry& g, u32 d, const std::vector<Part>& parts, u32 count = 0) {
    host.SetNumber("QMP Max Partitions", count != 0 ? count : static_cast<u32>(parts.size()));
    // The setting is in words with the spare area included, not in blocks. For 32 pages of 512 +
    // 16 words one block is 32 * 528 = 16896.
    host.SetNumber("QMP Data Offset", d * g.pagesPerBlk * (g.mainWords + g.spareWords));
    std::vector<rig::PartitionRow> rows;
    for (const Part& p : parts) rows.push_back({p.start, p.end, p.length});
    rig::WritePartitions(host, kV21Names, rows, static_cast<int>(count != 0 ? count : parts.size()));
}

// The generic schemes have no data offset, so d is dropped for them; callers must then pass 0, or
// the model would shift data that the scheme does not.
void WriteFor(sim::SimHost& host, u32 scheme, const Geometry& g, u32 d, const std::vector<Part>& parts) {
    if (FamilyOf(scheme) == Family::kGeneric)
        WriteGeneric(host, parts);
    else
        WriteV21(host, g, d, parts);
}

Geometry Small8() { return rig::Small8(); }
Geometry Large8() { return rig::Large8(); }
Geometry Build16() { return rig::BuildGeometry(); }

// Keeps the steps the tests share: writing settings, running a layout against the model, and
// collecting the error of a refused one. host, params, Log, Catch and Console come from the base
// fixture.
class GenericMpf : public BbmFixture {
protected:
    // Reads the program range back block by block from the host's state, so it shows what
    // Initialize left there and not what the scheme reports.
    std::set<u32> HostRange(const Geometry& g) {
        std::set<u32> s;
        for (u32 b = 0; b < g.devBlocks; ++b)
            if (host.SocketStateGet(1, b)) s.insert(b);
        return s;
    }
    // Only the blocks given are filled; RunLayout passes the data blocks and nothing else.
    void FillData(const Geometry& g, const std::set<u32>& blocks) {
        for (u32 b : blocks)
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
    }

    // What a run hands back for comparison with a table. Its agreement with the model has already
    // been checked by then.
    struct Run {
        // Bit s stands for socket s, so 0x4 is socket 2 alone.
        u32 failed = 0;                  // DUT mask
        std::vector<std::string> lines;  // "Not enough" and "Block#7" lines
    };

    // Runs one layout through the rig and checks it against the model:
    // the program range after Initialize (one commit), the failing sockets,
    // every data block of every passing socket on its device block with
    // the image's bytes, programmed once, and nothing else written.
    Run RunLayout(u32 scheme, const Geometry& g, u32 d, const std::vector<Part>& parts,
                  const std::array<std::set<u32>, 4>& bad, u32 window = 4) {
        // The function returns a value, so gtest's ASSERT macros cannot be used in it; hence the
        // EXPECT checks with explicit break and continue.
        Run out;
        const Family f = FamilyOf(scheme);
        SchemeRig r(host, g);
        // Settings, bad blocks and image must be in place before Init, which reads the partitions
        // and sets the range.
        WriteFor(host, scheme, g, d, parts);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        const std::set<u32> data = DataImageBlocks(d, parts, g.devBlocks);
        FillData(g, data);
        r.SetWindowBlocks(window);
        const size_t commits = host.CommitCount();
        // Remembers where the log stands, so that only lines from this run are collected and
        // printed.
        const size_t logFrom = host.EventLog().size();
        r.Init(scheme);
        EXPECT_EQ(host.CommitCount() - commits, 1u);
        EXPECT_EQ(HostRange(g), data);
        // The scheme reports the whole device as its block count; the unused blocks are left out
        // by the range checked above.
        EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), g.devBlocks);
        r.PowerUp();
        r.Program();
        r.Verify();
        for (int s = 0; s < 4; ++s)
            if (host.DutFailed(s)) out.failed |= 1u << s;
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test. Order and repeats are kept, as the tables compare both.
        for (const std::string& l : Log(logFrom))
            if (l.rfind("Not enough", 0) == 0 || l.rfind("Block#7", 0) == 0) out.lines.push_back(l);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("DUT" + std::to_string(s));
            const bool fails = ModelFails(f, d, parts, bad[s], g.devBlocks);
            EXPECT_EQ((out.failed >> s) & 1u, fails ? 1u : 0u);
            // If model and scheme disagree about a socket, the run's log goes into the test output
            // to show what the scheme saw.
            if (((out.failed >> s) & 1u) != (fails ? 1u : 0u))
                for (const std::string& l : Log(logFrom)) ADD_FAILURE() << "log: " << l;
            // The contents of a socket that should fail are not checked.
            if (fails) continue;
            std::set<u32> devs;
            for (const DataBlock& b : Model(f, d, parts, bad[s])) {
                // The same exclusions as in ModelFails. A hole must not enter devs, or the
                // comparison of written blocks below would expect it on the device.
                if (b.image >= g.devBlocks || b.device == kNone) continue;
                devs.insert(b.device);
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                    const uint8_t* got = r.Nand(s).Page(b.device, pg);
                    EXPECT_NE(got, nullptr);
                    // Goes on to the next data block after a missing page, which keeps memcmp from
                    // being given a null pointer.
                    if (got == nullptr) break;
                    const std::vector<uint8_t> want = PatternPage(g, b.image, pg);
                    EXPECT_EQ(std::memcmp(got, want.data(), want.size()), 0)
                        << "image block " << b.image << " page " << pg << " on device block " << b.device;
                    // Catches a block programmed a second time with the same bytes, which the
                    // comparison above would not notice.
                    EXPECT_EQ(r.Nand(s).Programs(b.device, pg), 1u);
                }
            }
            std::set<u32> written = r.Nand(s).ProgrammedBlocks();
            // Scheme 0x81 also writes the bad blocks. They are taken out so that the written
            // blocks can be compared exactly with the data blocks for all schemes.
            if (scheme == 0x81)
                for (u32 b : bad[s]) written.erase(b);  // the zero filling
            EXPECT_EQ(written, devs);
        }
        r.Teardown();
        // Read after Teardown, so that problems the rig records while shutting down count as well.
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        return out;
    }

    // Builds and initializes a scheme without devices and returns the error, with code 0 for
    // success.
    sim::HostError InitError(u32 scheme, const Geometry& g) {
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", scheme);
        const sim::HostError e = Catch([&] {
            BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
            // The inner Catch lets DeleteObj run when Initialize fails; the error is then thrown
            // again for the outer one. An error from the constructor goes straight to the outer
            // Catch, as there is no object to delete yet.
            const sim::HostError inner = Catch([&] { s->Initialize(); });
            s->DeleteObj();
            if (inner.code != 0) throw inner;
        });
        return e;
    }
};

// ---- Placement ----------------------------------------------------------------------

TEST_F(GenericMpf, PlacementTable) {
    struct Case {
        const char* name;
        u32 scheme;
        Geometry g;
        u32 d;
        std::vector<Part> parts;
        std::array<std::set<u32>, 4> bad;
        u32 failed;                      // DUT mask, as the layouts' rules give it
        // The lines number the sockets the other way round: socket 1 appears as DUT3, socket 2 as
        // DUT2 and socket 3 as DUT1.
        std::vector<std::string> lines;  // the failure lines, in order
    };
    // The rows sit at the edges of the rules. In GenericToDeviceEnd16 the second partition fills
    // blocks 4090 to 4095 with six data blocks and has nothing to spare, so the one bad block 4095
    // fails socket 2, while socket 3's bad block 7 lies in no partition. Q410HolesAndBlock7
    // expects its line twice: it has two partitions after the first.
    const std::vector<Case> cases = {
        // Bad blocks 5 and 6 move the rest of the partition two blocks up.
        {"GenericTwoBadBlocks", 0x74, Small8(), 0, {{0, 99, 90}}, {{{5, 6}, {}, {99}, {200}}}, 0, {}},
        {"GenericToDeviceEnd16", 0x74, Build16(), 0, {{1, 6, 4}, {4090, 4095, 6}}, {{{2}, {}, {4095}, {7}}}, 0x4,
         {"Not enough blocks in partition 1 on DUT2 \n"}},
        // Unused partitions in between and a partition of length 0.
        {"XLoaderHolesAndEmpty", 0x72, Large8(), 0, {{1, 10, 5}, {kNone, kNone, 0}, {20, 30, 0}, {40, 50, 8}},
         {{{3}, {20, 21}, {41, 42, 43}, {}}}, 0, {}},
        {"GenericSparePlusOne", 0x74, Small8(), 0, {{1, 10, 8}, {11, 20, 8}}, {{{}, {2, 3, 4}, {12, 13}, {}}}, 0x2,
         {"Not enough blocks in partition 0 on DUT3 \n"}},
        // Overlapping spans: accepted; a bad block in the earlier one puts
        // two image blocks on one device block: that socket fails.
        {"GenericOverlapWithBadBlock", 0x74, Small8(), 0, {{10, 19, 8}, {15, 30, 10}}, {{{}, {12}, {25}, {}}}, 0x2,
         {"Not enough blocks in partition 0 on DUT3 \n"}},
        {"NfcZeroFilling", 0x81, Large8(), 0, {{1, 10, 6}, {11, 30, 15}}, {{{1, 2}, {}, {15, 30}, {5, 6, 7, 8}}}, 0,
         {}},
        {"NfcSmallPages", 0x81, Small8(), 0, {{0, 20, 16}}, {{{}, {1}, {20}, {}}}, 0, {}},
        // D = 0: the 16-partition layout for P partitions numbered from 0.
        {"V21NoOffset", 0x73, Large8(), 0, {{1, 10, 5}, {11, 20, 8}, {30, 40, 3}},
         {{{3}, {11, 12}, {}, {30, 31, 32, 33, 34, 35, 36, 37, 38}}}, 0x8,
         {"Not enough blocks in partition 2 on DUT1 \n"}},
        // One block of offset: image block b of the data on device block
        // b - 1.
        {"V21OneBlockOffset16", 0x73, Build16(), 1, {{1, 10, 5}, {11, 20, 8}}, {{{}, {2}, {11, 12}, {20}}}, 0, {}},
        {"V21EnhanceOffsetTwo", 0x10A, Small8(), 2, {{4, 20, 10}, {21, 40, 12}}, {{{5}, {21, 22}, {}, {1, 2, 3}}}, 0,
         {}},
        // Length above size - D: the data past the span's end stay this
        // partition's, on its own good blocks.
        {"V21DataPastSpanEnd", 0x73, Small8(), 2, {{0, 9, 9}}, {{{}, {3}, {9}, {0}}}, 0x8, {}},
        {"V21DataPastSpanEndNextPartition", 0x73, Small8(), 2, {{0, 9, 9}, {10, 19, 5}}, {{{}, {3}, {10}, {8, 9}}},
         0x8, {"Not enough blocks in partition 0 on DUT1 \n"}},
        // A bad block in start - D .. start - 1: the two walks differ.
        {"V21BadBelowStart", 0x73, Small8(), 1, {{1, 9, 5}, {10, 19, 5}}, {{{9}, {}, {}, {}}}, 0, {}},
        {"Q410BadBelowStart", 0xB6, Small8(), 1, {{1, 9, 5}, {10, 19, 5}}, {{{9}, {}, {}, {}}}, 0, {}},
        // Q410: holes in the first partition, block 7, the second
        // partition's first block bad.
        {"Q410HolesAndBlock7", 0xB6, Small8(), 0, {{0, 9, 9}, {10, 30, 10}, {40, 50, 5}},
         {{{3}, {7}, {10}, {3, 8, 40}}}, 0x2, {"Block#7 is bad on DUT3 \n", "Block#7 is bad on DUT3 \n"}},
        {"Q410SinglePartitionBlock7", 0xB6, Large8(), 0, {{0, 20, 12}}, {{{7}, {}, {}, {1, 2, 3}}}, 0, {}},
        {"Q410Offset16", 0xB6, Build16(), 1, {{1, 9, 5}, {10, 19, 5}, {20, 39, 10}}, {{{2}, {10}, {19, 20, 21}, {}}},
         0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row is bracketed by its own SetUp and TearDown, so settings and log lines of one
        // row do not reach the next.
        SetUp();
        const Run got = RunLayout(c.scheme, c.g, c.d, c.parts, c.bad);
        // RunLayout has compared the scheme with the model; the mask written in the table holds
        // both to a value that neither computed.
        EXPECT_EQ(got.failed, c.failed);
        EXPECT_EQ(got.lines, c.lines);
        TearDown();
    }
}

// The two walks of one input: 0x73 passes over the bad blocks below the
// partition's start, 0xB6 skips them.
TEST_F(GenericMpf, OffsetWalksDifferBelowTheStart) {
    const Geometry g = Small8();
    const std::vector<Part> parts = {{1, 9, 5}, {10, 19, 5}};
    struct Want {
        u32 scheme;
        std::vector<u32> devs;  // image blocks 11..15 on socket 0
    };
    // Partition 1 starts at 10 with an offset of one block, and block 9 is bad on socket 0. 0x73
    // starts at 10 and puts image block 11 there. 0xB6 starts at 9, skips it, spends 10 on the
    // offset and puts image block 11 on 11.
    for (const Want& w : {Want{0x73, {10, 11, 12, 13, 14}}, Want{0xB6, {11, 12, 13, 14, 15}}}) {
        SCOPED_TRACE(w.scheme);
        SetUp();
        WriteV21(host, g, 1, parts);
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", w.scheme);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        s->Initialize();
        // The order is that of a real run: announce the devices, report their bad blocks, close
        // the reading, and only then translate.
        s->NewDevicesNotify();
        // The first argument is a socket mask, so block 9 is bad on socket 0 only.
        s->ReportBadBlock(0x1, 9);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        BadBlockMgr::ulong phys[4];
        for (u32 k = 0; k < 5; ++k) {
            s->BlockNumTranslate(11 + k, phys);
            EXPECT_EQ(phys[0], w.devs[k]) << "image block " << 11 + k;
            // Socket 1 has no bad block, and there both schemes agree: image block b on device
            // block b - 1.
            EXPECT_EQ(phys[1], 10 + k);
        }
        s->DeleteObj();
        TearDown();
    }
}

// Q410's first partition: a hole at a bad block, the end block unmapped,
// and the hole programmed nowhere (no socket fails for it).
TEST_F(GenericMpf, Q410FirstPartitionHoles) {
    const Geometry g = Small8();
    SchemeRig r(host, g);
    WriteV21(host, g, 0, {{0, 9, 9}, {10, 20, 5}});
    r.SetBadBlocks(0, {3});
    // The image blocks of both partitions. Block 9, the first partition's end block, has no data.
    FillData(g, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14});
    r.Init(0xB6);
    r.PowerUp();
    BadBlockMgr::ulong phys[4];
    r.Scheme()->BlockNumTranslate(3, phys);
    // The hole is a matter of one socket: the same image block is still mapped on socket 1.
    EXPECT_EQ(phys[0], kNone);
    EXPECT_EQ(phys[1], 3u);
    r.Scheme()->BlockNumTranslate(9, phys);
    // The end block belongs to no data, so it is unmapped on all four sockets, bad blocks or not.
    for (u32 x : phys) EXPECT_EQ(x, kNone);
    r.Program();
    r.Verify();
    EXPECT_FALSE(host.DutFailed(0));
    // An empty report list says more than the flag above: programming and verifying passed the
    // hole without any report on any socket.
    EXPECT_TRUE(host.FailReports().empty());
    // Block 3 is the one gap; its neighbours are written in place, so nothing was shifted to make
    // up for it.
    for (u32 b = 0; b < 9; ++b) EXPECT_EQ(r.Nand(0).ProgrammedBlocks().count(b), b == 3 ? 0u : 1u) << b;
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

// The generic range keeps only the partitions' data, committed once; the
// data-offset range keeps no block of an unused partition with a length.
TEST_F(GenericMpf, ProgramRangeTable) {
    struct Case {
        const char* name;
        u32 scheme;
        u32 d;
        // Given apart from the rows because it also fixes how many partitions the scheme is told
        // to read.
        u32 count;  // v2.1 partition count (0: the rows)
        std::vector<Part> parts;
        std::set<u32> range;
    };
    // Ranges follow from start + d for length blocks. GenericOverlap joins 3 to 6 with 5 to 7.
    // V21UnusedWithLength has d = 1, so its used rows give 2 to 3 and 7 to 9, and the unused row
    // adds nothing despite its length of 5.
    const std::vector<Case> cases = {
        {"GenericTwo", 0x74, 0, 0, {{3, 6, 2}, {kNone, kNone, 7}, {8, 9, 2}}, {3, 4, 8, 9}},
        {"GenericNone", 0x74, 0, 0, {}, {}},
        {"GenericOverlap", 0x72, 0, 0, {{3, 8, 4}, {5, 9, 3}}, {3, 4, 5, 6, 7}},
        {"V21UnusedWithLength", 0x73, 1, 3, {{1, 4, 2}, {kNone, kNone, 5}, {6, 9, 3}}, {2, 3, 7, 8, 9}},
        {"V21OffsetPastDevice", 0x73, 1, 1, {{1020, 1023, 4}}, {1021, 1022, 1023}},
        {"Q410UnusedWithLength", 0xB6, 0, 2, {{kNone, kNone, 4}, {2, 5, 2}}, {2, 3}},
    };
    const Geometry g = Small8();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (FamilyOf(c.scheme) == Family::kGeneric)
            WriteGeneric(host, c.parts);
        else
            WriteV21(host, g, c.d, c.parts, c.count);
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", c.scheme);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        // Taken after construction, so the single commit counted below is the one made by
        // Initialize.
        const size_t commits = host.CommitCount();
        s->Initialize();
        EXPECT_EQ(host.CommitCount() - commits, 1u);
        EXPECT_EQ(HostRange(g), c.range);
        s->DeleteObj();
        TearDown();
    }
}

// ---- Refused settings ---------------------------------------------------------------

TEST_F(GenericMpf, RefusedSettingsTable) {
    // A row starts from settings written as usual, then applies extra and last removes missing. A
    // code of 0 marks settings that must be accepted; text and file are then empty.
    struct Case {
        const char* name;
        u32 scheme;
        Geometry g;
        u32 d;
        std::vector<Part> parts;
        std::vector<std::pair<std::string, u32>> extra;
        std::string missing;
        u32 code;
        std::string text;
        std::string file;
    };
    // A bus width that is neither 8 nor 16, which the schemes must refuse.
    Geometry width32 = Small8();
    width32.width = 32;
    const std::string gen = "BBMgr_GenericMPF", v21 = "BBMgr_QualcommMPF_21", q410 = "BBMgr_BW_Q410_04";
    const std::string lengthText = "Partition Length is invalid value.";
    // Many rows come in pairs around a limit. Data from 1000 for 24 blocks end with the 1024-block
    // device, and 25 is one too many. In GenericLengthWraps 5 + 0xFFFFFFFE wraps to 3 in 32 bits,
    // so the sum alone would look valid. For Q410 with d = 1 and span 1 to 9, length 7 ends on
    // image block 8 and is accepted, while 8 would touch the end block 9.
    const std::vector<Case> cases = {
        {"GenericDataToDeviceEnd", 0x74, Small8(), 0, {{1000, 1023, 24}}, {}, "", 0, "", ""},
        {"GenericDataPastDeviceEnd", 0x74, Small8(), 0, {{1000, kNone, 25}}, {}, "", 553, lengthText, gen},
        {"GenericStartNegative", 0x74, Small8(), 0, {{0x80000000u, kNone, 1}}, {}, "", 553,
         "Partition Start Address is invalid value.", gen},
        {"GenericStartPastDevice", 0x72, Small8(), 0, {{1025, kNone, 0}}, {}, "", 553,
         "Partition Start Address is invalid value.", gen},
        {"GenericLengthWraps", 0x74, Small8(), 0, {{5, 10, 0xFFFFFFFEu}}, {}, "", 553,
         "Partition 0 Length exceeds its size.", gen},
        {"GenericLengthOverSize", 0x74, Small8(), 0, {{1, 10, 11}}, {}, "", 553, "Partition 0 Length exceeds its size.",
         gen},
        {"GenericEndBeforeStart", 0x81, Small8(), 0, {{1, 10, 5}, {20, 15, 0}}, {}, "", 553,
         "Partition 1 ends before it starts.", gen},
        {"GenericEndAtDevice", 0x74, Small8(), 0, {{1, 1024, 5}}, {}, "", 553,
         "Partition End Address exceeds device size.", gen},
        {"GenericMissing", 0x74, Small8(), 0, {{1, 10, 5}}, {}, "QMP Partition 16 Length", 553,
         "Missing parameter: QMP Partition 16 Length", gen},
        {"GenericWidth", 0x74, width32, 0, {{1, 10, 5}}, {}, "", 553, "device data width specified niether 16 nor 8!?",
         gen},
        {"NfcWidthInConstructor", 0x81, width32, 0, {{1, 10, 5}}, {}, "", 553,
         "device data width specified niether 16 nor 8!?", "BBMgr_NFC_ECC_Multiple_Parition"},
        {"V21ZeroPartitions", 0x73, Small8(), 0, {{1, 10, 5}}, {{"QMP Max Partitions", 0}}, "", 553,
         "Image Error: Number of Partitions set to 0.", v21},
        {"V21TooManyPartitions", 0x73, Small8(), 0, {{1, 10, 5}}, {{"QMP Max Partitions", 1025}}, "", 553,
         "Image Error: Number of Partitions exceeds device blocks.", v21},
        {"V21MissingCount", 0x73, Small8(), 0, {{1, 10, 5}}, {}, "QMP Max Partitions", 553,
         "Missing parameter: QMP Max Partitions", v21},
        {"V21MissingOffset", 0x10A, Small8(), 0, {{1, 10, 5}}, {}, "QMP Data Offset", 553,
         "Missing parameter: QMP Data Offset", v21},
        {"V21OffsetNotABlock", 0x73, Small8(), 0, {{1, 10, 5}}, {{"QMP Data Offset", 32 * 528 + 1}}, "", 553,
         "This algorithm only supports data beginning at a block offset.", v21},
        {"V21MissingPartition", 0x73, Small8(), 0, {{1, 10, 5}}, {}, "QMP Partition 0 End", 553,
         "Missing parameter: QMP Partition 0 End", v21},
        {"V21EndBeyond", 0x73, Small8(), 0, {{1, 10, 5}, {20, 1024, 5}}, {}, "", 553,
         "Partition End Address exceeds device size.", v21},
        {"V21LengthOverSize", 0x73, Small8(), 1, {{1, 10, 11}}, {}, "", 553, "Partition 0 Length exceeds its size.",
         v21},
        {"V21EndBeforeStart", 0x73, Small8(), 0, {{10, 5, 0}}, {}, "", 553, "Partition 0 ends before it starts.", v21},
        {"V21MarkAtEndEntry16", 0x73, Build16(), 0, {{1, 10, 5}}, {{"BB Mark position", 126}}, "", 553,
         "BB Mark position is beyond the spare area.", v21},
        {"V21MarkLastEntry16", 0x73, Build16(), 0, {{1, 10, 5}}, {{"BB Mark position", 125}}, "", 0, "", ""},
        {"V21MarkPastSpare8", 0x73, Small8(), 0, {{1, 10, 5}}, {{"BB Mark position", 16}}, "", 553,
         "BB Mark position is beyond the spare area.", v21},
        {"V21MarkLastSpareByte8", 0x73, Small8(), 0, {{1, 10, 5}}, {{"BB Mark position", 15}}, "", 0, "", ""},
        {"V21Width", 0x73, width32, 0, {{1, 10, 5}}, {}, "", 553, "device data width specified niether 16 nor 8!?",
         v21},
        {"Q410MarkAtEndEntry16", 0xB6, Build16(), 0, {{1, 10, 5}}, {{"BB Mark position", 63}}, "", 553,
         "BB Mark position is beyond the spare area.", q410},
        {"Q410EndZero", 0xB6, Small8(), 0, {{0, 0, 1}}, {}, "", 553, lengthText, q410},
        {"Q410DataReachEndBlock", 0xB6, Small8(), 0, {{0, 9, 10}}, {}, "", 553, lengthText, q410},
        {"Q410DataReachEndBlockOffset", 0xB6, Small8(), 1, {{1, 9, 8}}, {}, "", 553, lengthText, q410},
        {"Q410DataBeforeEndBlock", 0xB6, Small8(), 1, {{1, 9, 7}}, {}, "", 0, "", ""},
        {"Q410EmptyFirst", 0xB6, Small8(), 0, {{0, 0, 0}}, {}, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteFor(host, c.scheme, c.g, c.d, c.parts);
        // Applied after the normal settings, so an extra value replaces one that WriteFor wrote.
        for (const auto& [k, v] : c.extra) host.SetNumber(k, v);
        if (!c.missing.empty()) host.Remove(c.missing);
        const sim::HostError e = InitError(c.scheme, c.g);
        EXPECT_EQ(e.code, c.code) << e.text;
        EXPECT_EQ(e.text, c.text);
        if (c.code != 0) {
            // An accepted row has no error and so no file name to compare.
            EXPECT_EQ(e.file, c.file);
        }
        // Must hold for refused rows as well: buffers taken before the error have to be given
        // back.
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

// ---- Descriptors ---------------------------------------------------------------------

TEST_F(GenericMpf, DescriptorTable) {
    // One descriptor per page format and mark position. The array is expected in full, so a stray
    // non-zero entry fails a row as much as a missing one.
    struct Case {
        const char* name;
        u32 scheme;
        u32 mainWords, spareWords;
        uint8_t width;
        // Signed, so that -1 can stand for leaving the option unset; 0 would be a position.
        int position;  // "BB Mark position" (-1: absent)
        bool has;      // HasSpecialBBmark
        u32 entries;
        std::map<u32, uint16_t> codes;  // every non-zero entry, the end included
    };
    // A position adds an entry to the default one. On 8 bits position 11 gives entry 11. On 16
    // bits v2.1 halves it, so 11 gives entry 5, while Q410 uses it as it is, so 5 gives entry 5.
    // That also explains the limits in the refused settings: for v2.1, 125 gives entry 62 and 126
    // gives 63, the end entry, which Q410 already reaches at 63.
    const std::vector<Case> cases = {
        {"GenericSmall8", 0x74, 512, 16, 8, -1, true, 9, {{0, 3}, {5, 3}, {6, 15}}},
        {"GenericLarge8", 0x74, 2048, 64, 8, -1, false, 9, {{0, 3}, {5, 3}, {6, 15}}},
        {"XLoaderWord256", 0x72, 256, 8, 16, -1, true, 9, {{0, 1}, {5, 1}, {6, 15}}},
        {"XLoaderWord1024", 0x72, 1024, 64, 16, -1, false, 9, {{0, 1}, {5, 1}, {6, 15}}},
        {"NfcSmall8", 0x81, 512, 16, 8, -1, true, 64, {{0, 3}, {53, 3}, {54, 15}}},
        {"NfcLarge8", 0x81, 2048, 64, 8, -1, true, 64, {{0, 3}, {53, 3}, {54, 15}}},
        {"NfcWord256", 0x81, 256, 8, 16, -1, true, 64, {{0, 1}, {5, 1}, {6, 15}}},
        {"NfcWord1024", 0x81, 1024, 64, 16, -1, true, 64, {{0, 1}, {5, 1}, {6, 15}}},
        {"V21Large8Default", 0x73, 2048, 64, 8, -1, true, 64, {{0, 3}, {63, 15}}},
        {"V21Small8Default", 0x73, 512, 16, 8, -1, true, 64, {{5, 3}, {63, 15}}},
        {"V21Small8Position", 0x73, 512, 16, 8, 11, true, 64, {{5, 3}, {11, 3}, {63, 15}}},
        {"V21Large8Position", 0x10A, 2048, 64, 8, 40, true, 64, {{0, 3}, {40, 3}, {63, 15}}},
        {"V21Word256Position11", 0x73, 256, 8, 16, 11, true, 64, {{0, 1}, {5, 1}, {63, 15}}},
        {"V21Word1024Position11", 0x73, 1024, 64, 16, 11, true, 64, {{0, 1}, {5, 1}, {63, 15}}},
        {"V21Word1024Default", 0x73, 1024, 64, 16, -1, true, 64, {{0, 1}, {63, 15}}},
        {"Q410Word1024Position5", 0xB6, 1024, 64, 16, 5, true, 64, {{0, 1}, {5, 1}, {63, 15}}},
        {"Q410Word256Position5", 0xB6, 256, 8, 16, 5, true, 64, {{0, 1}, {5, 1}, {63, 15}}},
        {"Q410Small8Position11", 0xB6, 512, 16, 8, 11, true, 64, {{5, 3}, {11, 3}, {63, 15}}},
        {"Q410Large8Default", 0xB6, 2048, 64, 8, -1, true, 64, {{0, 3}, {63, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Block count and pages per block stay those of the small geometry; only the page format
        // varies between rows.
        Geometry g = Small8();
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        g.width = c.width;
        WriteFor(host, c.scheme, g, 0, {{1, 10, 5}});
        if (c.position >= 0) host.SetNumber("BB Mark position", static_cast<u32>(c.position));
        params = g.Params(&host);
        host.SetNumber("Bad block handling type", c.scheme);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        s->Initialize();
        EXPECT_EQ(s->HasSpecialBBmark(), c.has);
        const uint16_t* d = s->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        // The size check is left out for 0x81; the entries themselves are compared for all
        // schemes. The factor 2 is the size of a 16-bit entry.
        if (c.scheme != 0x81) {
            EXPECT_EQ(host.BufferSize(d), 2 * c.entries);
        }
        for (u32 i = 0; i < c.entries; ++i) {
            const auto it = c.codes.find(i);
            EXPECT_EQ(d[i], it == c.codes.end() ? 0 : it->second) << "entry " << i;
        }
        EXPECT_EQ(s->FillBadBlocksWithZeros(), c.scheme == 0x81 ? 1 : 0);
        s->Initialize();  // a second Initialize keeps the descriptor
        // Compares the pointer, not the contents: a caller that fetched the descriptor earlier can
        // go on using it.
        EXPECT_EQ(s->GetSpecialBBmark(), d);
        s->DeleteObj();
        // Checked after two Initialize calls, so it would also show a buffer allocated again by
        // the second one.
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

// ---- The lower scheme of a composite ------------------------------------------------

// 0x73 (and 0x10A) built through the registry from a record of the whole
// device and driven as a composite drives it.
TEST_F(GenericMpf, V21AsInnerScheme) {
    for (u32 id : {0x73u, 0x10Au}) {
        SCOPED_TRACE(id);
        SetUp();
        const Geometry g = Build16();
        WriteV21(host, g, 1, {{1, 10, 5}, {11, 20, 8}});
        // No rig is built in this test, so the image's page size and block counts have to be set
        // by hand before pages are fetched.
        host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, g.devBlocks);
        BadBlockMgr::BBQueryFn q = nullptr;
        // The registry hands out a query function for the number, and the object is then built
        // through that function instead of Construct.
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q));
        params = g.Params(&host);
        BadBlockMgr* s = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &params, &s));
        ASSERT_NE(s, nullptr);
        // typeid compares the exact class, so a class derived from it would not pass.
        EXPECT_EQ(typeid(*s), typeid(BBMgr_QualcommMPF_21));
        s->Initialize();
        s->NewImageDataNotify();
        EXPECT_EQ(s->NumBlocksProgGet(), g.devBlocks);
        s->NewDevicesNotify();
        // Masks again: block 12 is bad on socket 1 and block 3 on socket 2. Sockets 0 and 3 stay
        // without bad blocks.
        s->ReportBadBlock(0x2, 12);
        s->ReportBadBlock(0x4, 3);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        BadBlockMgr::ulong phys[4];
        s->BlockNumTranslate(13, phys);  // partition 1's data block 1
        // Partition 1 starts on device block 11 and its data at image block 12, so image block 13
        // belongs on 12. Socket 1 has 12 bad and uses 13.
        EXPECT_EQ(phys[0], 12u);
        EXPECT_EQ(phys[1], 13u);
        // Partition 0's data on DUT2, whose device block 3 is bad.
        const u32 dut2[][2] = {{2, 1}, {3, 2}, {4, 4}, {6, 6}};
        // The data are image blocks 2 to 6, which land on 1, 2, 4, 5 and 6: one below the image
        // number before the bad block, equal to it afterwards.
        for (const auto& [img, dev] : dut2) {
            s->BlockNumTranslate(img, phys);
            EXPECT_EQ(phys[2], dev) << img;
        }
        s->BlockNumTranslate(100, phys);
        for (u32 x : phys) EXPECT_EQ(x, kNone);
        // A block of no partition: the image page in place, one buffer.
        ImagePageInfo info = host.MakeWindow(100, 1);
        // Starts with the other value, so finding DATA_MODE_SHARED afterwards proves that the call
        // set it.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        BadBlockMgr::uchar* ptrs[4] = {};
        s->PageDataGet(100, 3, mode, ptrs, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_NE(ptrs[0], nullptr);
        host.ReleaseWindow(info);
        // Keeps the output so far, so that the destructor lines are looked for only in what
        // DeleteObj adds. They run from the derived class down to the base.
        const std::string before = Console();
        s->DeleteObj();
        EXPECT_NE(Console().substr(before.size())
                      .find("BBMgr_QualcommMPF_21: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"),
                  std::string::npos);
        EXPECT_EQ(host.LiveBuffers(), 0u);
        TearDown();
    }
}

// Pins the class chain of each scheme through the text its destructors print. Initialize is not
// called, so destruction must also work on an object that was only constructed.
TEST_F(GenericMpf, DestructorLines) {
    struct Case {
        u32 id;
        const char* lines;
    };
    const Case cases[] = {
        {0x74, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x72, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x81, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0xB6, "BBMgr_BW_Q410_04: dtor\nBBMgr_Qualcomm: dtor\n"},
        {0x1A, "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        params = Small8().Params(&host);
        host.SetNumber("Bad block handling type", c.id);
        BadBlockMgr* s = BadBlockMgr::Construct(&params, nullptr);
        // Measured after construction, so what follows is the destruction alone. It is compared as
        // a whole, and an additional line would fail the row.
        const size_t before = Console().size();
        s->DeleteObj();
        EXPECT_EQ(Console().substr(before), std::string(c.lines) + "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    }
}

// ---- The map check ---------------------------------------------------------------------

TEST_F(GenericMpf, MapCheckTable) {
    // Feeds hand-made maps to FindMapFault, without bad blocks or a walk, to reach faults that a
    // layout would seldom produce.
    const Geometry g = Small8();
    WriteGeneric(host, {{1, 10, 5}});
    BBMgr_GenericMPF* s = Make<BBMgr_GenericMPF>(g);
    s->Initialize();
    // The maps cover 16 blocks, far fewer than the scheme's device, so that the rows at the
    // device's end stay short.
    partition::BlockMaps maps;
    maps.Allocate(*s, 16, {553, 1}, "test", "no buffer");
    struct Case {
        const char* name;
        std::vector<partition::DataRun> runs;
        std::map<u32, u32> map;  // image block -> device block (others unmapped)
        // Index of the run that is reported, or -1 for a map without fault.
        int fault;
    };
    using R = partition::DataRun;
    // R{0, 4, 0, 5} reads as four blocks from image block 0 that must lie on device blocks 0 to 5.
    // In PastSpan image block 3 sits on 6, so run 0 is at fault. In SharedBlockNamesTheEarlierRun
    // image blocks 3 and 6 both sit on device block 6 and the answer is again run 0.
    // CutAtDeviceEnd asks for 14 to 18 on 16 blocks: what lies past the end is ignored.
    const std::vector<Case> cases = {
        {"Sound", {R{0, 4, 0, 5}, R{6, 3, 6, 9}}, {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {6, 6}, {7, 7}, {8, 8}}, -1},
        {"PastSpan", {R{0, 4, 0, 5}, R{6, 3, 6, 9}}, {{0, 0}, {1, 1}, {2, 2}, {3, 6}, {6, 7}, {7, 8}, {8, 9}}, 0},
        {"BelowSpan", {R{0, 4, 0, 5}, R{6, 3, 6, 9}}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {6, 5}, {7, 7}, {8, 8}}, 1},
        {"SharedBlockNamesTheEarlierRun", {R{0, 4, 0, 7}, R{6, 3, 4, 9}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 6}, {6, 6}, {7, 7}, {8, 8}}, 0},
        {"SharedInsideOneRun", {R{0, 4, 0, 7}}, {{0, 0}, {1, 1}, {2, 1}, {3, 3}}, 0},
        {"SameImageBlockInTwoRuns", {R{0, 8, 0, 9}, R{4, 6, 4, 9}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}, -1},
        {"Unmapped", {R{0, 3, 0, 5}}, {{0, 0}, {2, 2}}, 0},
        {"HoleAllowed", {R{0, 3, 0, 5, true}}, {{0, 0}, {2, 2}}, -1},
        {"PastDevice", {R{14, 2, 14, 20}}, {{14, 14}, {15, 16}}, 0},
        {"CutAtDeviceEnd", {R{}, R{14, 5, 14, 15}}, {{14, 14}, {15, 15}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's entries; a block left mapped would hide the rows that test
        // unmapped ones.
        maps.Fill(0, partition::kNoBlock);
        for (const auto& [img, dev] : c.map) maps.Set(0, img, dev);
        const int n = static_cast<int>(c.runs.size());
        EXPECT_EQ(partition::FindMapFault(maps, 0, n, [&](int i) { return c.runs[static_cast<size_t>(i)]; }, 16),
                  c.fault);
    }
    maps.Free(&host);
    s->DeleteObj();
}

// ---- Random bad blocks ------------------------------------------------------------------

TEST_F(GenericMpf, RandomBadBlocksFollowTheModel) {
    // A fixed seed makes the rounds repeatable, and the bare generator with % is used because the
    // library's distributions may differ between implementations.
    std::mt19937 rng(2404);
    const u32 schemes[] = {0x74, 0x72, 0x81, 0x73, 0x10A, 0xB6};
    const Geometry geos[] = {Small8(), Large8(), Build16()};
    for (int round = 0; round < 12; ++round) {
        // Twelve rounds run each scheme twice. As 3 divides 6, a scheme meets the same geometry
        // both times, for example 0x74 on small and 0x72 on large 8-bit pages.
        const u32 scheme = schemes[round % 6];
        const Geometry& g = geos[round % 3];
        SCOPED_TRACE("round " + std::to_string(round) + " scheme " + std::to_string(scheme));
        SetUp();
        const u32 d = FamilyOf(scheme) == Family::kGeneric ? 0 : rng() % 3;
        std::vector<Part> parts;
        // Q410's first partition starts at block 0 here; the other families begin somewhere from 1
        // to 4, which leaves unused blocks before the data.
        u32 at = FamilyOf(scheme) == Family::kQ410 ? 0 : 1 + rng() % 4;
        const int count = 2 + static_cast<int>(rng() % 3);
        for (int n = 0; n < count; ++n) {
            const u32 size = 6 + rng() % 14;
            // At least 1 and at most size - 1, so a partition has data and at least one spare
            // block.
            u32 length = 1 + rng() % (size - 1);
            // Keeps the data below the end block, which Initialize would refuse otherwise. With
            // size 6 and d = 2 the limit is 3: image blocks 2 to 4, with the end block at 5.
            if (FamilyOf(scheme) == Family::kQ410 && n == 0) length = std::min(length, size - 1 - d);
            parts.push_back({at, at + size - 1, length});
            // Half of the partitions follow directly and the others may leave a gap of up to three
            // blocks. Spans never overlap, so collisions can come only from data that leave their
            // span.
            at += size + (rng() % 2) * (rng() % 4);
        }
        std::array<std::set<u32>, 4> bad;
        for (int s = 0; s < 4; ++s) {
            // Up to seven bad blocks. Duplicates do not enlarge the set and are drawn again; the
            // loop ends because at least 14 block numbers are available. Block 0 is among them, so
            // a round may contain sockets that must fail.
            const u32 k = rng() % 8;
            while (bad[s].size() < k) bad[s].insert(rng() % (at + 2));
        }
        // The result is not used: RunLayout itself checks failures and placement against the
        // model. The window varies from one to four blocks, since placement must not depend on it.
        RunLayout(scheme, g, d, parts, bad, 1 + rng() % 4);
        TearDown();
    }
}

}  // namespace
