// "GBBM v2.2 for QLN Image Format" (0x5F) and "OBRY GBBM v2.2" (0x70) on the
// GBBM core, through the scheme rig: four sockets with different bad blocks
// on 512-word pages of either bus and on 1024- and 2048-word 16-bit pages,
// each socket's device byte for byte against pages built here from the
// on-flash format (headers, four-sector maps, the partition and ETRV pages,
// the spare marks, the inverted EccGen3 of every spare group and the
// byte-pair exchange), the page buffers in an exactly sized workspace with a
// guard behind it, the map limits and the faults as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GbbmFormat.h"
#include "GbbmTarget.h"
#include "HammingReference.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::IdPartitionRow;
using rig::SchemeRig;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kQln = 0x5F;
constexpr uint32_t kObry = 0x70;
constexpr uint32_t kSector = 512;
// Control blocks per socket, in the order of SocketModel::ctrl: four from the bottom of the RBA,
// then two from the top of the device. They follow the image blocks logically, so with 76 image
// blocks they are logical blocks 76 to 81.
constexpr uint32_t kCtrl = 6;
constexpr uint32_t kGuardBytes = 4096;
constexpr uint8_t kGuard = 0xA5;

// One test setup, used twice: ApplySettings hands it to the host, and the model functions below
// work out the expected flash content from the same values. A value changed after ApplySettings
// reaches the model but not the host.
struct Job {
    uint32_t scheme = kQln;
    Geometry g;
    uint32_t ubaStart = 4, unlocked = 40, rbaStart = 80, rbaBlocks = 16;
    bool hostSpareDef = false;
    std::vector<IdPartitionRow> parts{{0x1, 0x0, 0, 10}, {0x2, 0x1001, 10, 20}, {0x3, 0x2002, 30, 40}};
    // 258 is 0x0102, two different low bytes, so a wrong byte order in the ETRV page shows.
    uint32_t etrvId = 258, etrvSize = 1;
    // Left empty, the setting is not written at all and the model keeps its 252 bytes at 0xFF.
    std::optional<Bytes> inf1, inf2;

    // Image blocks that carry user data: what remains of the image after the RBA and the blocks
    // below the UBA. In the 96-block job this is 96 - 16 - 4 = 76, device blocks 4 to 79 before
    // replacement.
    uint32_t UbaBlocks() const { return g.imgBlocks - rbaBlocks - ubaStart; }
    // The byte-pair exchange applies on the 16-bit bus unless the host defines the spare area
    // itself. On 8-bit parts hostSpareDef therefore changes nothing in the expected pages.
    bool Swapped() const { return g.width == 16 && !hostSpareDef; }
    uint32_t MainBytes() const { return g.mainWords * g.WordBytes(); }
};

// 252 bytes in steps of 7 modulo 256. As 7 is odd no value repeats within one array, so a shifted
// copy cannot match. Two such arrays and the 8 bytes of numbers fill the ETRV sector exactly: 8 +
// 252 + 252 = 512.
Bytes Info(uint8_t seed) {
    Bytes b(252);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
    return b;
}

void ApplySettings(sim::SimHost& host, const Job& j) {
    host.SetNumber("Unlocked area: Start block", j.unlocked);
    rig::WriteArea(host, "RBA area", j.rbaStart, j.rbaBlocks);
    host.SetNumber("UBA area: Start block", j.ubaStart);
    host.SetNumber("NumOfPartEntry", static_cast<uint32_t>(j.parts.size()));
    rig::WriteIdPartitions(host, j.parts);
    host.SetNumber("ETRVID", j.etrvId);
    host.SetNumber("ETRVSize", j.etrvSize);
    if (j.inf1) host.SetBytes("ETRVInf1", *j.inf1);
    if (j.inf2) host.SetBytes("ETRVInf2", *j.inf2);
    host.SetSpareArea(8, j.hostSpareDef ? 0x10 : 0);
    // 28 pages are seven buffers for each of four sockets. The guard follows directly, so a write
    // past the last buffer lands in it.
    host.SetWorkspaceBytes(28 * j.g.PageBytes() + kGuardBytes);
}

// The workspace's guard: filled once the host hands the workspace out, then
// checked after every phase.
void FillGuard(sim::SimHost& host, const Job& j) {
    uint8_t* ws = nullptr;
    const uint32_t n = host.ImageWorkspaceGet(&ws);
    // The size must be exact, since GuardHolds finds the guard from the job's page size and not
    // from what the host returned. ApplySettings has to run first because it sets the workspace
    // size.
    ASSERT_EQ(n, 28 * j.g.PageBytes() + kGuardBytes);
    std::fill(ws + 28 * j.g.PageBytes(), ws + n, kGuard);
}
bool GuardHolds(const sim::SimHost& host, const Job& j) {
    const uint8_t* g = host.Workspace() + 28 * j.g.PageBytes();
    return std::all_of(g, g + kGuardBytes, [](uint8_t b) { return b == kGuard; });
}

// The expected block assignment of one socket, as filled by Assign. Bad blocks inside the RBA are
// in bad but have no entry in repl, because nothing is stored for them; they are just skipped when
// blocks are handed out.
struct SocketModel {
    std::set<uint32_t> bad;
    std::vector<uint32_t> ctrl;         // logical order
    std::map<uint32_t, uint32_t> repl;  // bad block outside the RBA -> replacement

    // Device block that holds image block imgBlk: the UBA start is added first, then a bad block
    // is exchanged for its replacement. With ubaStart 4 and device block 7 replaced by 93, image
    // block 3 is found in block 93.
    uint32_t DeviceOf(const Job& j, uint32_t imgBlk) const {
        const uint32_t d = j.ubaStart + imgBlk;
        auto it = repl.find(d);
        return it == repl.end() ? d : it->second;
    }
    // Pairs of bad block and replacement for one of the two maps, in ascending order of the bad
    // block because bad is a sorted set. The locked map also takes the blocks below the UBA. Both
    // filters must leave out the RBA: its bad blocks are missing from repl, and at() would throw.
    std::vector<std::pair<uint32_t, uint32_t>> Map(const Job& j, bool unlockedMap) const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t b : bad) {
            const bool in = unlockedMap ? (b >= j.unlocked && b < j.rbaStart) : b < j.unlocked;
            if (in) out.emplace_back(b, repl.at(b));
        }
        return out;
    }
};

// Hands out good blocks from both ends of the RBA. Example with blocks 7, 41 and 85 bad: the top
// gives 95 and 94, the bottom 80 to 83, so ctrl is 80, 81, 82, 83, 95, 94. Then locked block 7
// gets 93 from the top and unlocked block 41 gets 84 from the bottom. Block 85 gets nothing. The
// two ends must not meet, which nothing here checks, so a job needs enough good RBA blocks.
SocketModel Assign(const Job& j, const std::set<uint32_t>& bad) {
    SocketModel m;
    m.bad = bad;
    auto isBad = [&](uint32_t b) { return bad.count(b) != 0; };
    // t and b run on through the whole function. The control blocks are taken first, so
    // replacements start right behind them and no block is given out twice.
    uint32_t t = j.g.devBlocks - 1;
    std::vector<uint32_t> top;
    for (int i = 0; i < 2; ++i) {
        while (isBad(t)) --t;
        top.push_back(t--);
    }
    uint32_t b = j.rbaStart;
    for (int i = 0; i < 4; ++i) {
        while (isBad(b)) ++b;
        m.ctrl.push_back(b++);
    }
    // The top pair comes last, at index 4 and 5, although it was picked first. ControlBuffer and
    // ExpectedControlPage rely on these positions.
    m.ctrl.insert(m.ctrl.end(), top.begin(), top.end());
    // Ascending order decides who gets which replacement: with blocks 1 and 39 bad and 95 and 94
    // taken, 1 gets 93 and 39 gets 92.
    for (uint32_t x : bad) {
        if (x < j.unlocked) {
            while (isBad(t)) --t;
            m.repl[x] = t--;
        } else if (x < j.rbaStart) {
            while (isBad(b)) ++b;
            m.repl[x] = b++;
        }
    }
    return m;
}

// Kinds: 0 ULOCKPCH (second UPCB), 1 XSRPARTI, 2 LOCKPCHD, 3 unlocked map,
// 4 locked map, 5 ULOCKPCH (first UPCB), 6 ETRV.
Bytes ControlBuffer(const Job& j, const SocketModel& m, int kind) {
    // Starts erased, so whatever a kind does not write is expected to read 0xFF.
    Bytes p(j.g.PageBytes(), 0xFF);
    const uint32_t mainBytes = j.MainBytes();
    if (kind == 0 || kind == 2 || kind == 5) {
        std::memcpy(p.data(), kind == 2 ? "LOCKPCHD" : "ULOCKPCH", 8);
        hw::store_le16(&p[8], 1);
        // A header names the partner of the block it is stored in. Buffer 0 goes into ctrl[2] and
        // names ctrl[3], buffer 5 goes into ctrl[3] and names ctrl[2], and the LOCKPCHD header
        // goes into ctrl[4] and names ctrl[5].
        const uint32_t named = kind == 0 ? m.ctrl[3] : kind == 5 ? m.ctrl[2] : m.ctrl[5];
        hw::store_le16(&p[10], static_cast<uint16_t>(named));
        std::fill(p.begin() + 12, p.begin() + 20, 0);
    } else if (kind == 1) {
        std::memcpy(p.data(), "XSRPARTI", 8);
        hw::store_le32(&p[8], 0x00011000);
        // The count is at byte 12 and the rows of four words start at byte 16. 31 rows end at 16 +
        // 31 * 16 = 512, the end of the sector; a 32nd would not fit.
        hw::store_le32(&p[12], static_cast<uint32_t>(j.parts.size()));
        for (size_t k = 0; k < j.parts.size(); ++k)
            for (size_t f = 0; f < 4; ++f) hw::store_le32(&p[16 + 16 * k + 4 * f], j.parts[k][f]);
    } else if (kind == 6) {
        hw::store_le32(&p[0], j.etrvId);
        hw::store_le32(&p[4], j.etrvSize);
        if (j.inf1) std::memcpy(&p[8], j.inf1->data(), 252);
        if (j.inf2) std::memcpy(&p[260], j.inf2->data(), 252);
    } else {
        const auto entries = m.Map(j, kind == 3);
        // Up to four map sectors, as far as the main area reaches: one on 512-byte pages, two on
        // 1024-byte pages, four on the larger ones. Each gets its header even without entries. 4
        // bytes of header and 127 entries of 4 bytes make 512.
        for (uint32_t sec = 0; sec < 4 && (sec + 1) * kSector <= mainBytes; ++sec) {
            const uint8_t head[4] = {0xFE, 0xFC, 0x01, 0x00};
            std::memcpy(&p[sec * kSector], head, 4);
            for (uint32_t k = 0; k < 127 && sec * 127 + k < entries.size(); ++k) {
                const auto [bad, rep] = entries[sec * 127 + k];
                hw::store_le16(&p[sec * kSector + 4 + 4 * k], static_cast<uint16_t>(bad));
                // The replacement is stored as an offset into the RBA, the bad block as a device
                // block number. Block 41 replaced by 84 with the RBA at 80 gives the bytes 29 00
                // 04 00.
                hw::store_le16(&p[sec * kSector + 6 + 4 * k], static_cast<uint16_t>(rep - j.rbaStart));
            }
        }
    }
    uint8_t* spare = p.data() + mainBytes;
    if (j.g.mainWords == 512 && j.g.width == 8) {
        // The partition page has no marks on this page format; its spare stays 0xFF.
        if (kind != 1) {
            uint8_t e[3];
            testref::EccGen3(p.data(), 512, e);
            size_t at = 0;
            const uint32_t ppb = j.g.pagesPerBlk;
            // Kinds 0, 2 and 3 put three bytes in front of the marks, low byte first. They come
            // from the layout alone, so a bad block does not move them. With 8 pages per block,
            // kind 0 has 80 * 8 = 640, stored as 80 02 00, and kind 2 has 95 * 8 = 760, stored as
            // F8 02 00.
            const std::map<int, uint32_t> values = {
                {0, j.rbaStart * ppb}, {2, (j.g.devBlocks - 1) * ppb}, {3, j.rbaStart * ppb + 2}};
            if (auto v = values.find(kind); v != values.end()) {
                spare[0] = static_cast<uint8_t>(v->second);
                spare[1] = static_cast<uint8_t>(v->second >> 8);
                spare[2] = static_cast<uint8_t>(v->second >> 16);
                // Moves the 13 marks up so that they end at byte 16, the end of the spare. For the
                // other kinds they start at byte 0 and the last three bytes stay 0xFF.
                at = 3;
            }
            const uint8_t marks[13] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(spare + at, marks, 13);
        }
    } else if (j.g.mainWords == 512) {
        // A 512-word page has two 16-byte spare groups, one for each half, and the mark is at byte
        // 5 of both.
        spare[5] = spare[21] = 0xFE;
    } else {
        spare[5] = 0xFE;
    }
    // The exchange comes last and covers the whole page, spare included, so everything above can
    // be written in plain byte order. The mark written at byte 5 ends up at byte 4.
    if (j.Swapped())
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// Page `page` of control block d of a socket, as programmed.
Bytes ExpectedControlPage(const Job& j, const SocketModel& m, uint32_t d, uint32_t page) {
    const Bytes blank(j.g.PageBytes(), 0xFF);
    std::array<Bytes, 7> buf;
    for (int k = 0; k < 7; ++k) buf[k] = ControlBuffer(j, m, k);
    const bool up = d == 2, lo = d == 4;
    if (j.g.mainWords == 512 && j.g.width == 8) {
        if (!up && !lo) return blank;
        // On 8-bit 512-byte pages each buffer is programmed as it stands: the header in pages 0
        // and 1, the partitions in pages 2 and 3 of the locked block, the map from page 4 to the
        // end of the block.
        if (page <= 1) return buf[up ? 0 : 2];
        if (page >= 4) return buf[up ? 3 : 4];
        return lo ? buf[1] : blank;
    }
    if (j.g.mainWords == 512) {
        const Bytes* src = nullptr;
        if (up) src = page == 0 ? &buf[0] : (page == 2 || page == 3) ? &buf[3] : nullptr;
        if (lo) src = page == 0 ? &buf[2] : page == 1 ? &buf[1] : (page == 2 || page == 3) ? &buf[4] : nullptr;
        if (src == nullptr) return blank;
        // Sector 0 of the buffer goes into both halves of the page. The second map sector that the
        // buffer has room for does not reach the device, which limits this format to 127 entries.
        Bytes out(src->begin(), src->begin() + kSector);
        out.insert(out.end(), src->begin(), src->begin() + kSector);
        out.insert(out.end(), src->begin() + j.MainBytes(), src->begin() + j.MainBytes() + 32);
        return out;
    }
    // Sectors (buffer, sector index) and spare groups (buffer), -1 blank.
    std::array<std::pair<int, int>, 4> sec{{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    std::array<int, 4> grp{-1, -1, -1, -1};
    const bool big = j.g.mainWords == 2048;
    // The unlocked map for the two UPCBs, the locked map otherwise. It is used just where the page
    // tests below let a map through.
    const int map = up || d == 3 ? 3 : 4;
    if (page == 1 && (up || lo || (big && d == 3))) {
        // Two map sectors, each programmed twice, so sectors 2 and 3 of the buffer stay behind and
        // the map ends at 2 * 127 = 254 entries.
        sec = {{{map, 0}, {map, 0}, {map, 1}, {map, 1}}};
        grp = {map, map, map, map};
    } else if (page == 0 && lo) {
        sec = {{{2, 0}, {2, 0}, {1, 0}, {1, 0}}};
        grp = {2, 2, 1, 1};
    } else if (page == 0 && (up || (big && d == 3))) {
        const int hdr = up ? 0 : 5;
        if (big) {
            sec = {{{hdr, 0}, {hdr, 0}, {6, 0}, {6, 0}}};
            // Buffer 0 can serve all four groups, also for header 5 and the ETRV sectors, because
            // on these page sizes the spare marks are the same for every kind.
            grp = {0, 0, 0, 0};
        } else {
            sec = {{{0, 0}, {0, 0}, {-1, 0}, {-1, 0}}};
            grp = {0, 0, -1, -1};
        }
    } else {
        return blank;
    }
    Bytes out(j.g.PageBytes(), 0xFF);
    for (uint32_t i = 0; i < 4; ++i) {
        if (sec[i].first >= 0)
            std::memcpy(&out[i * kSector], &buf[sec[i].first][sec[i].second * kSector], kSector);
        if (grp[i] < 0) continue;
        // The groups start at byte 2048, right behind the fourth sector, on 2048-word pages as
        // well, while the buffer keeps its spare behind the full main area at byte 4096. The rest
        // of the larger page stays 0xFF.
        uint8_t* g = &out[4 * kSector + 16 * i];
        std::memcpy(g, &buf[grp[i]][j.MainBytes()], 16);
        uint8_t e[3];
        // The ECC is taken over the sector as programmed, after the byte-pair exchange, and its
        // bytes are not exchanged themselves. It also has to follow the copy of the marks, which
        // would overwrite it.
        testref::EccGen3(&out[i * kSector], kSector, e);
        for (int b = 0; b < 3; ++b) g[8 + b] = static_cast<uint8_t>(~e[b]);
    }
    return out;
}

// Content that depends on block and page, so that data programmed in the wrong place does not
// match. page + 1 keeps the start value of block 0 page 0 from being zero.
Bytes PatternPage(uint32_t pageBytes, uint32_t blk, uint32_t page) {
    Bytes b(pageBytes);
    uint32_t x = blk * 2654435761u ^ (page + 1) * 40503u;
    for (uint32_t i = 0; i < pageBytes; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

std::set<uint32_t> FirstBlocks(uint32_t n) {
    std::set<uint32_t> s;
    for (uint32_t i = 0; i < n; ++i) s.insert(i);
    return s;
}

// 96 blocks: boot 0-3, locked 4-39, unlocked 40-79, RBA 80-95.
Job MakeJob(const Geometry& base, bool hostSpareDef, uint32_t scheme = kQln) {
    Job j;
    j.scheme = scheme;
    j.g = base;
    j.g.devBlocks = j.g.imgBlocks = 96;
    j.g.pagesPerBlk = 8;
    j.hostSpareDef = hostSpareDef;
    // Different seeds, so the two arrays cannot be mixed up unnoticed.
    j.inf1 = Info(0x11);
    j.inf2 = Info(0x80);
    return j;
}

// One in the boot area, one inside the RBA, the last device block, the first
// RBA block; each socket with locked and unlocked ones.
std::array<std::set<uint32_t>, 4> FourSockets(const Job& j) {
    const uint32_t n = j.g.devBlocks, r = j.rbaStart;
    // Socket 0 has a bad block inside the RBA, passed over without a map entry. Socket 1 loses
    // block 95, so its top control blocks are 94 and 93. Socket 3 loses 80 and 81, so its bottom
    // ones are 82 to 85.
    return {std::set<uint32_t>{r + 5, j.ubaStart + 3, j.unlocked + 1},
            std::set<uint32_t>{n - 1, j.ubaStart + 1, j.unlocked + 7},
            std::set<uint32_t>{2, j.ubaStart, j.unlocked},
            std::set<uint32_t>{r, r + 1, 1, j.unlocked - 1}};
}

// Tells the reader where each structure lies, in line with ExpectedControlPage. It gets the layout
// but not the bad blocks or the control block numbers, which it has to find on the flash.
gbbmtarget::Format TargetFormat(const Job& j) {
    gbbmtarget::Format f;
    f.g = j.g;
    f.rbaStart = j.rbaStart;
    f.swapped = j.Swapped();
    f.partitionSignature = "XSRPARTI";
    if (j.g.mainWords == 512) {
        f.mapPage = j.g.width == 8 ? 4 : 2;
        f.partitionPage = j.g.width == 8 ? 2 : 1;
    } else {
        f.mapPage = 1;
        f.partitionAt = 2 * kSector;
        // Byte offsets of the first copy of each map sector; the sectors at 512 and 1536 are the
        // repeats.
        f.mapSectorsAt = {0, 2 * kSector};
        if (j.g.mainWords == 2048) f.etrvAt = 2 * kSector;
    }
    return f;
}

// What the target finds on one socket: the control blocks and what they
// name, both maps, the partition and ETRV pages, and every image block.
void ExpectTargetReads(const Job& j, const SchemeRig& r, const sim::SimHost& host, int s, const SocketModel& m) {
    const gbbmtarget::View v = gbbmtarget::Read(TargetFormat(j), r.Nand(s));
    ASSERT_TRUE(v.upcb1 && v.lpcb);
    EXPECT_TRUE(v.mapHeadersOk);
    EXPECT_EQ(*v.upcb1, m.ctrl[2]);
    EXPECT_EQ(*v.upcb2Named, m.ctrl[3]);
    EXPECT_EQ(*v.lpcb, m.ctrl[4]);
    EXPECT_EQ(*v.lpcbNamed, m.ctrl[5]);
    EXPECT_EQ(v.unlocked, m.Map(j, true));
    EXPECT_EQ(v.locked, m.Map(j, false));
    ASSERT_TRUE(v.partitionFound);
    EXPECT_EQ(v.partitionVersion, 0x00011000u);
    EXPECT_EQ(v.partitions.size(), j.parts.size());
    const bool big = j.g.mainWords == 2048;
    // A second UPCB that names the first one exists on 2048-word pages only; elsewhere ctrl[3] is
    // blank.
    EXPECT_EQ(v.upcb2NamesBack.has_value(), big);
    if (big) {
        EXPECT_EQ(*v.upcb2NamesBack, m.ctrl[2]);
        EXPECT_EQ(*v.etrvId, j.etrvId);
        EXPECT_EQ(*v.etrvSize, j.etrvSize);
        // On 2048-word pages the job must have both arrays set, since they are dereferenced here
        // without a check.
        Bytes info = *j.inf1;
        info.insert(info.end(), j.inf2->begin(), j.inf2->end());
        EXPECT_EQ(v.etrvInfo, info);
    }
    for (uint32_t i = 0; i < j.UbaBlocks(); ++i)
        for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
            // The block is looked up through the map read from the flash, not through the model,
            // so a wrong entry shows here even if the data itself was placed correctly.
            const uint8_t* got = r.Nand(s).Page(gbbmtarget::DeviceOf(v, j.ubaStart, i), p);
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(Bytes(got, got + j.g.PageBytes()), host.Image().Page(i * j.g.pagesPerBlk + p))
                << "image block " << i << " page " << p;
        }
}

class Gbbm22Qln : public BbmFixture {
protected:
    // The cast is unchecked, so call this after Init has set up one of the two schemes under test.
    static GbbmFormat* Core(const SchemeRig& r) { return static_cast<GbbmFormat*>(r.Scheme()); }

    void ExpectSocket(const Job& j, const SchemeRig& r, int s, const SocketModel& m) {
        const rig::SimNand& nand = r.Nand(s);
        // Device block to a pair: true with the control block index, or false with the image
        // block. Assign gives each block out once, so the two loops do not overwrite each other.
        // In the 96-block job 82 blocks are compared; the others are not looked at.
        std::map<uint32_t, std::pair<bool, uint32_t>> expected;
        for (uint32_t d = 0; d < kCtrl; ++d) expected[m.ctrl[d]] = {true, d};
        for (uint32_t i = 0; i < j.UbaBlocks(); ++i) expected[m.DeviceOf(j, i)] = {false, i};
        for (const auto& [dev, what] : expected)
            for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                const Bytes want = what.first ? ExpectedControlPage(j, m, what.second, p)
                                              : host.Image().Page(what.second * j.g.pagesPerBlk + p);
                const uint8_t* got = nand.Page(dev, p);
                ASSERT_NE(got, nullptr) << "device block " << dev << " page " << p;
                ASSERT_EQ(Bytes(got, got + want.size()), want)
                    << "socket " << s << " device block " << dev << " page " << p
                    << (what.first ? " (control block " : " (image block ") << what.second << ")";
            }
    }

    // Builds one case for RunPlacements. The lambdas outlive this call, so they hold the job and
    // the bad blocks by value.
    rig::PlacementCase Placement(const std::string& name, const Job& j, std::array<std::set<uint32_t>, 4> bad) {
        rig::PlacementCase c;
        c.name = name;
        c.g = j.g;
        c.scheme = j.scheme;
        c.bad = bad;
        c.settings = [j](sim::SimHost& h) {
            ApplySettings(h, j);
            // Has to come after ApplySettings, which sizes the workspace, and before the scheme
            // writes its buffers, or it would wipe an overrun.
            FillGuard(h, j);
            for (uint32_t b = 0; b < j.UbaBlocks(); ++b)
                for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p)
                    h.Image().SetPage(b, p, PatternPage(j.g.PageBytes(), b, p));
        };
        // The expected device block for each control block and socket, at the logical numbers
        // behind the image.
        for (uint32_t d = 0; d < kCtrl; ++d)
            for (int s = 0; s < 4; ++s) c.map[j.UbaBlocks() + d][s] = Assign(j, bad[s]).ctrl[d];
        c.check = [this, j, bad](const SchemeRig& r) {
            EXPECT_TRUE(GuardHolds(host, j));
            EXPECT_EQ(r.BlocksProgrammed(), j.UbaBlocks() + kCtrl);
            EXPECT_EQ(r.VerifyMismatches(), 0u);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                const SocketModel m = Assign(j, bad[s]);
                ExpectSocket(j, r, s, m);
                ExpectTargetReads(j, r, host, s, m);
                // The buffers lie in the workspace, socket-interleaved.
                const uint8_t* ws = host.Workspace();
                // A buffer's place is socket + 4 * slot pages. Slots are not kind numbers: kind 6
                // is in slot 5, so for socket 3 it starts at page 23 of 28.
                EXPECT_EQ(Core(r)->PageBuffer(gbbm::Kind(6), s), ws + (s + 4 * 5) * j.g.PageBytes());
                EXPECT_EQ(Core(r)->PageBuffer(gbbm::kLockedHeader, s), ws + (s + 4 * 4) * j.g.PageBytes());
            }
        };
        return c;
    }
};

TEST_F(Gbbm22Qln, FourSocketsByteForByteOnEveryPageFormat) {
    std::vector<rig::PlacementCase> cases;
    const std::pair<const char*, Geometry> formats[] = {
        {"Small8", rig::Small8()},
        {"Small16", rig::Word512x16()},
        {"Word1024x16", rig::BuildGeometry()},
        {"Word2048x16", rig::Word2048x16()},
    };
    for (uint32_t scheme : {kQln, kObry})
        for (const auto& [name, g] : formats)
            for (bool def : {false, true}) {
                const Job j = MakeJob(g, def, scheme);
                cases.push_back(Placement(std::string(scheme == kQln ? "Qln" : "Obry") + name +
                                              (def ? "HostSpareDef" : "Exchanged"),
                                          j, FourSockets(j)));
            }
    RunPlacements(cases);
}

// The map's capacity: 127 entries a sector that reaches the device, one on
// 512-word pages and two on the larger ones; beyond it the socket fails.
TEST_F(Gbbm22Qln, MapLimitPerPageSize) {
    struct Case {
        const char* name;
        Geometry g;
        uint32_t count;
        bool fails;
    };
    const Case cases[] = {
        {"Small8_127", rig::Small8(), 127, false},      {"Small8_128", rig::Small8(), 128, true},
        {"Small16_128", rig::Word512x16(), 128, true},  {"W1024_200", rig::BuildGeometry(), 200, false},
        {"W2048_127", rig::Word2048x16(), 127, false},  {"W2048_128", rig::Word2048x16(), 128, false},
        {"W2048_200", rig::Word2048x16(), 200, false},  {"W2048_254", rig::Word2048x16(), 254, false},
        {"W2048_255", rig::Word2048x16(), 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs its own SetUp and TearDown inside the one that gtest puts around the test
        // body.
        SetUp();
        Job j = MakeJob(c.g, false);
        // The unlocked area has 260 blocks, 40 to 299, enough for 255 bad ones. Their replacements
        // run from 304 to at most 558, well below the locked end, so the map is the limit that is
        // met and not the RBA.
        j.g.devBlocks = j.g.imgBlocks = 600;
        j.g.pagesPerBlk = 2;
        j.unlocked = 40;
        j.rbaStart = 300;
        j.rbaBlocks = 300;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        FillGuard(host, j);
        std::set<uint32_t> many;
        for (uint32_t b = 0; b < c.count; ++b) many.insert(j.unlocked + b);
        // Socket index 1 is printed as DUT2 in the message expected below.
        r.SetBadBlocks(1, many);
        r.Init(j.scheme);
        r.PowerUp();
        EXPECT_TRUE(GuardHolds(host, j));
        EXPECT_EQ(host.DutFailed(1), c.fails);
        const std::string line = "Map table is too small for " + std::to_string(c.count) + " blocks on DUT2 \n";
        const auto log = Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), line), c.fails ? 1 : 0);
        if (!c.fails) {
            const SocketModel m = Assign(j, many);
            const uint8_t* p = Core(r)->PageBuffer(gbbm::kUnlockedMap, 1);
            const Bytes want = ControlBuffer(j, m, 3);
            EXPECT_EQ(Bytes(p, p + j.g.PageBytes()), want);
            // 200 entries: sector 0 holds 127, sector 1 the other 73,
            // sectors 2 and 3 only their headers.
            if (c.count == 200 && j.g.mainWords == 2048) {
                Bytes t(p, p + j.MainBytes());
                // The buffer holds the exchanged bytes, so the pairs are turned back before the
                // entries are read as numbers.
                for (size_t i = 0; i + 1 < t.size(); i += 2) std::swap(t[i], t[i + 1]);
                EXPECT_EQ(hw::load_le16(&t[4 + 4 * 126]), j.unlocked + 126);
                EXPECT_EQ(hw::load_le16(&t[512 + 4 + 4 * 72]), j.unlocked + 199);
                EXPECT_EQ(t[512 + 4 + 4 * 73], 0xFF);
                EXPECT_EQ(t[1024], 0xFE);
                EXPECT_EQ(t[1024 + 4], 0xFF);
                EXPECT_EQ(t[1536 + 4], 0xFF);
            }
        }
        r.Teardown();
        TearDown();
    }
}

// Settings and layout refused in Initialize, each with its error and text.
TEST_F(Gbbm22Qln, RefusedSettings) {
    struct Case {
        const char* name;
        std::function<void(Job&, sim::SimHost&)> edit;  // after the settings are written
        uint32_t code;
        std::string text;
    };
    // Each case sits just past a limit. 32 partitions would need 16 + 32 * 16 = 528 bytes. A count
    // of 4 with three partitions written makes the fourth ID the first one missing. The workspace
    // is one byte below the 28 pages. An RBA of 6 blocks has room for the six control blocks but
    // no replacement.
    const Case cases[] = {
        {"PartitionCountAbove31", [](Job&, sim::SimHost& h) { h.SetNumber("NumOfPartEntry", 32); }, 553,
         "NumOfPartEntry exceeds 31 partitions."},
        {"PartitionSettingMissing", [](Job&, sim::SimHost& h) { h.SetNumber("NumOfPartEntry", 4); }, 553,
         "Missing parameter: Partition 4 ID"},
        {"CountMissing", [](Job&, sim::SimHost& h) { h.Remove("NumOfPartEntry"); }, 553,
         "Missing parameter: NumOfPartEntry"},
        {"EtrvSizeMissing", [](Job&, sim::SimHost& h) { h.Remove("ETRVSize"); }, 553,
         "Missing parameter: ETRVSize"},
        {"WorkspaceOnePageShort",
         [](Job& j, sim::SimHost& h) { h.SetWorkspaceBytes(28 * j.g.PageBytes() - 1); }, 545,
         "Work Space not large enough, check Database !!!"},
        {"RbaBelowSevenBlocks", [](Job& j, sim::SimHost& h) { rig::WriteArea(h, "RBA area", 90, 6); (void)j; }, 553,
         "RBA area too small for the pool control blocks"},
    };
    for (uint32_t scheme : {kQln, kObry})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (scheme == kQln ? " 0x5F" : " 0x70"));
            SetUp();
            Job j = MakeJob(rig::Small8(), false, scheme);
            SchemeRig r(host, j.g);
            ApplySettings(host, j);
            // The edit must follow ApplySettings, which would write the good values back, and
            // precede Init, which reads them.
            c.edit(j, host);
            const auto e = Catch([&] { r.Init(scheme); });
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.file, scheme == kQln ? "..\\BBMgr_GBBM22_QLNImageFormat" : "..\\BBMgr_GBBM22_OBRY");
            r.Teardown();
            TearDown();
        }
}

// The ETRV page: the numbers little-endian, the two arrays, a missing array
// left 0xFF (its host buffer count stays balanced: the rig checks it).
TEST_F(Gbbm22Qln, EtrvPage) {
    // 0 leaves both arrays in place, 1 and 2 take away the first or the second.
    for (int missing : {0, 1, 2}) {
        SCOPED_TRACE(missing);
        SetUp();
        // The 8-bit format has no byte exchange, so the buffer can be compared in plain order.
        Job j = MakeJob(rig::Small8(), false);
        j.parts.clear();
        if (missing == 1) j.inf1.reset();
        if (missing == 2) j.inf2.reset();
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        r.Init(kQln);
        r.PowerUp();
        const uint8_t* p = Core(r)->PageBuffer(gbbm::Kind(6), 0);
        const uint8_t head[8] = {0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
        EXPECT_EQ(Bytes(p, p + 8), Bytes(head, head + 8));
        EXPECT_EQ(Bytes(p + 8, p + 260), missing == 1 ? Bytes(252, 0xFF) : *j.inf1);
        EXPECT_EQ(Bytes(p + 260, p + 512), missing == 2 ? Bytes(252, 0xFF) : *j.inf2);
        // No partitions: the partition page is its header with count 0.
        const uint8_t* part = Core(r)->PageBuffer(gbbm::kPartitionInfo, 0);
        EXPECT_EQ(hw::load_le32(part + 12), 0u);
        EXPECT_EQ(part[16], 0xFF);
        r.Teardown();
        // Checked after Teardown so that a buffer still held then is counted. front() is evaluated
        // only when the expectation fails, that is when the list has an entry.
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// OBRY builds the control pages again at page 0 of logical block 0: the
// same pages as the first build; a request that starts elsewhere does not.
TEST_F(Gbbm22Qln, ObryRebuildsAtTheFirstPage) {
    Job j = MakeJob(rig::Word2048x16(), false, kObry);
    SchemeRig r(host, j.g);
    ApplySettings(host, j);
    FillGuard(host, j);
    const auto bad = FourSockets(j);
    for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
    r.Init(kObry);
    r.PowerUp();
    std::vector<Bytes> first;
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 7; ++k) {
            const uint8_t* p = Core(r)->PageBuffer(gbbm::Kind(k), s);
            first.emplace_back(p, p + j.g.PageBytes());
        }
    // Spoil the buffers: a page request for block 1 leaves them, one for
    // block 0 page 0 builds them again.
    auto spoil = [&] {
        // Zeros differ from the map header at this place, so a buffer that was not rebuilt cannot
        // match the first build.
        for (int s = 0; s < 4; ++s) std::memset(const_cast<uint8_t*>(Core(r)->PageBuffer(gbbm::kUnlockedMap, s)), 0, 8);
    };
    BadBlockMgr::DATA_MODE_E mode{};
    uint8_t* ptrs[4] = {};
    ImagePageInfo info{};
    spoil();
    // Points into the live buffer and is no copy, so it shows the second spoil and whatever comes
    // after it.
    const uint8_t* spoiled = Core(r)->PageBuffer(gbbm::kUnlockedMap, 0);
    r.Program();  // starts at block 0: rebuilt
    EXPECT_TRUE(GuardHolds(host, j));
    size_t i = 0;
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 7; ++k, ++i) {
            // All seven kinds are compared although one was spoiled, so a rebuild that damages
            // another buffer shows too. The loops must run in the same order as those that filled
            // first.
            const uint8_t* p = Core(r)->PageBuffer(gbbm::Kind(k), s);
            EXPECT_EQ(Bytes(p, p + j.g.PageBytes()), first[i]) << "socket " << s << " kind " << k;
        }
    spoil();
    // Page 0 again, but of a block other than 0, so the page number alone must not start a
    // rebuild. Had it done so, byte 0 would be 0xFC, the exchanged start of the map header.
    const uint32_t ctrl = Core(r)->NumBlocksReadGet() + 2;
    Core(r)->PageDataGet(ctrl, 0, mode, ptrs, info);
    EXPECT_EQ(spoiled[0], 0);
    (void)info;
    r.Teardown();
}

}  // namespace
