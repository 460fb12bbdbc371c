// "Samsung GBBM2.2 For TRV File" (0x4D) and "Samsung GBBM2 XSR" (0x106) on
// the GBBM reserved block area core, through the scheme rig: four sockets
// with different bad blocks on every page format, each socket's device
// byte for byte against pages built here from the on-flash format, the
// target-side reader (tests/support/GbbmTarget.h) recovering every image
// block and the partition page, and the partition, layout and page-size
// cases as tables.
//
// The expected pages are built independently of the core: the header, map
// and partition page layouts, the spare marks with their codes computed
// from the bit definitions (tests/support/HammingReference.h, and the XSR
// 16-bit code over bus words below), the byte-pair exchange and the
// composition tables.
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

constexpr uint32_t kTrv = 0x4D;
constexpr uint32_t kXsr = 0x106;
// Control data is laid out in units of this many bytes: the codes below are computed over one such
// sector, and a large control page is put together from four of them.
constexpr uint32_t kSector = 512;

// ---------------------------------------------------------------------------
// Job description and the model of one socket.

struct Job {
    uint32_t scheme = kTrv;
    Geometry g;
    // The model expects ubaStart <= unlocked <= rbaStart, all device block numbers. Blocks below
    // ubaStart have no image block but still count as locked, because Map and Assign test only
    // against unlocked and rbaStart.
    uint32_t ubaStart = 0;
    uint32_t unlocked = 0;
    uint32_t rbaStart = 0;
    uint32_t rbaBlocks = 0;
    bool hostSpareDef = false;  // host item 8 non-zero: no byte-pair exchange
    std::vector<IdPartitionRow> parts;
    // An empty optional leaves the setting out of the host altogether. Zero means partition starts
    // and lengths are given in blocks; any other value means they are given in bytes, and Entries
    // converts them.
    std::optional<uint32_t> formatStartSize = 0u;  // "Partition Table Format start size"

    bool Trv() const { return scheme == kTrv; }
    // Number of control blocks taken from the bottom of the RBA, counting upwards from rbaStart.
    uint32_t B() const { return Trv() ? 4 : 2; }
    // Number of control blocks taken from the top of the device, counting downwards from the last
    // block.
    uint32_t T() const { return Trv() ? 2 : 1; }
    uint32_t Ctrl() const { return B() + T(); }
    // An index into SocketModel::ctrl, not a block number: 2 on 0x4D and 0 on 0x106, so the last
    // two bottom blocks are the UPCB pair.
    uint32_t FirstUpcb() const { return B() - 2; }
    // The first entry after the bottom blocks, which is the highest good block of the device:
    // index 4 on 0x4D, index 2 on 0x106.
    uint32_t FirstLpcb() const { return B(); }
    // Also the logical number of control block 0, since the control blocks follow the image
    // blocks. With 96 image blocks, 16 RBA blocks and ubaStart 4 this gives 76, so 0x4D's six
    // control blocks are logical blocks 76 to 81.
    uint32_t UbaBlocks() const { return g.imgBlocks - rbaBlocks - ubaStart; }
    // Counts words, not bytes: a small page has 512 main bytes on an 8-bit device but 1024 on a
    // 16-bit one, which is why the two widths get separate page layouts below.
    bool Small() const { return g.mainWords == 512; }
    bool Swapped() const { return g.width == 16 && !hostSpareDef; }
    uint32_t MainBytes() const { return g.mainWords * g.WordBytes(); }
    uint32_t SpareBytes() const { return g.spareWords * g.WordBytes(); }
    const char* File() const { return Trv() ? "..\\BBMgr_GBBM2_TRV_RFS121" : "..\\BBMgr_Samsung_GBBM2_XSR"; }
};

// Writes the job into the host as the settings the scheme reads. Call it before Init, which reads
// the area limits and partitions; the format setting is not needed until PowerUp.
void ApplySettings(sim::SimHost& host, const Job& j) {
    host.SetNumber("Unlocked area: Start block", j.unlocked);
    host.SetNumber("RBA area: Start block", j.rbaStart);
    host.SetNumber("RBA area: Number of blocks", j.rbaBlocks);
    host.SetNumber("UBA area: Start block", j.ubaStart);
    rig::WriteIdPartitions(host, j.parts);
    if (j.formatStartSize) host.SetNumber("Partition Table Format start size", *j.formatStartSize);
    // Item 8 has to agree with Job::Swapped: if it were set here but not reflected there, expected
    // 16-bit control pages would have their byte pairs the wrong way round.
    host.SetSpareArea(8, j.hostSpareDef ? 0x10 : 0);
}

struct SocketModel {
    std::set<uint32_t> bad;
    std::vector<uint32_t> ctrl;         // control blocks in logical order
    std::map<uint32_t, uint32_t> repl;  // bad block outside the RBA -> replacement

    // Turns an image block into the device block that holds it. One lookup is enough, because
    // Assign hands out good blocks only, so a replacement never needs replacing itself.
    uint32_t DeviceOf(const Job& j, uint32_t imgBlk) const {
        const uint32_t d = j.ubaStart + imgBlk;
        auto it = repl.find(d);
        return it == repl.end() ? d : it->second;
    }
    // Lists the pairs of one map in rising order of bad block, the order the set iterates in and
    // the order ControlBuffer writes them. Bad blocks inside the RBA fall in neither range and are
    // left out; they have no entry in repl, so at() would throw for them.
    std::vector<std::pair<uint32_t, uint32_t>> Map(const Job& j, bool unlockedMap) const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t b : bad) {
            const bool in = unlockedMap ? (b >= j.unlocked && b < j.rbaStart) : b < j.unlocked;
            if (in) out.emplace_back(b, repl.at(b));
        }
        return out;
    }
};

// Works out where the control blocks and replacements of a socket go, using two cursors that skip
// bad blocks: b climbs from rbaStart and t descends from the last device block. The RBA must have
// enough good blocks to keep the cursors apart; cases that break this, such as the map limit test,
// do not call Assign.
SocketModel Assign(const Job& j, const std::set<uint32_t>& bad) {
    SocketModel m;
    m.bad = bad;
    auto isBad = [&](uint32_t b) { return bad.count(b) != 0; };
    uint32_t t = j.g.devBlocks - 1;
    std::vector<uint32_t> top;
    for (uint32_t i = 0; i < j.T(); ++i) {
        while (isBad(t)) --t;
        top.push_back(t--);
    }
    // The control blocks are taken before any replacement, so a bad block near either end of the
    // RBA shifts the control blocks first. With 95 and 82 bad on 0x4D they become 80, 81, 83, 84
    // and then 94, 93.
    uint32_t b = j.rbaStart;
    for (uint32_t i = 0; i < j.B(); ++i) {
        while (isBad(b)) ++b;
        m.ctrl.push_back(b++);
    }
    // Top blocks go in as they were picked, highest first, so FirstLpcb is the highest good block
    // and not the lowest of the top group.
    m.ctrl.insert(m.ctrl.end(), top.begin(), top.end());
    // Locked bad blocks draw from the top and unlocked ones from the bottom, in rising order of
    // bad block. For 0x4D with 7, 41 and 85 bad, the control blocks use 80 to 83, 95 and 94; then
    // 7 goes to 93 and 41 to 84. Block 85 lies in the RBA and gets no replacement. The order
    // matters, since another one would pair the same blocks differently.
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

// The partition entries the page must hold: the partitions up to the first
// incomplete one, one entry for block 0 and one per partition above it, never
// more than were given.
std::vector<IdPartitionRow> Entries(const Job& j) {
    // With no partitions the minimum below becomes 0, so the page holds a count of 0 and no
    // entries, although n starts at 1.
    const size_t read = j.parts.size();
    size_t n = 1;
    for (const auto& p : j.parts)
        if (p[2] != 0) ++n;
    // Counting non-zero starts can give too many or too few. Starts 5, 15 and 25 give 4, cut to
    // the 3 that were read. Starts 0, 0 and 20 give 2, so the third partition is dropped even
    // though it was read.
    n = std::min(n, read);
    const uint32_t blockBytes = j.g.pagesPerBlk * j.MainBytes();
    std::vector<IdPartitionRow> out;
    for (size_t k = 0; k < n; ++k) {
        IdPartitionRow e = j.parts[k];
        // Converts starts and lengths from bytes to blocks, rounding down. With 4096-byte blocks a
        // start of 6144 becomes 1 and a length of 12295 becomes 3. The setting acts as a flag; its
        // value does not enter the division.
        if (j.formatStartSize.value_or(0) != 0) {
            e[2] /= blockBytes;
            e[3] /= blockBytes;
        }
        out.push_back(e);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Codes from their bit definitions.

// GetECC: EccGen3's bytes complemented, then 1, ~parity, 1, ~parity, 0000.
std::array<uint8_t, 4> RefGetEcc(const uint8_t* d) {
    uint8_t e[3];
    testref::EccGen3(d, 512, e);
    unsigned total = 0;
    // XOR of the parity of each byte, which is the parity of the whole sector.
    for (unsigned i = 0; i < 512; ++i) total ^= static_cast<unsigned>(__builtin_parity(d[i]));
    // An erased sector has an even number of set bits, so n is 1 and the fourth byte is 0xF0; a
    // sector with odd parity gives 0xA0.
    const unsigned n = total ^ 1u;
    return {static_cast<uint8_t>(~e[0]), static_cast<uint8_t>(~e[1]), static_cast<uint8_t>(~e[2]),
            static_cast<uint8_t>(0xA0u | n << 6 | n << 4)};
}

// The XSR 16-bit code over 256 bus words w(m) = byte 2m x 256 + byte 2m + 1:
// out[0] M3..M0 pairs, out[1] M7..M4, out[2] C3..C0, each pair "= 1" above
// "= 0", every bit the complement of its parity.
std::array<uint8_t, 3> RefBusWordCode(const uint8_t* s) {
    // Keeps just the "= 1" parities. The "= 0" partner of each is total XOR one, since the set
    // bits split between the two halves.
    uint32_t one[12] = {}, total = 0;  // one[0..7]: M0..M7 = 1; one[8..11]: C0..C3 = 1
    for (uint32_t m = 0; m < 256; ++m) {
        const uint32_t w = uint32_t{s[2 * m]} << 8 | s[2 * m + 1];
        for (uint32_t c = 0; c < 16; ++c) {
            // Clear bits do not change any parity, so an erased sector, with 16 set bits in each
            // of 256 words, leaves every counter at 0 and yields FF FF FF. That is why blank pages
            // need no special case for their codes.
            if (((w >> c) & 1u) == 0) continue;
            total ^= 1;
            for (uint32_t j = 0; j < 8; ++j) one[j] ^= (m >> j) & 1u;
            for (uint32_t j = 0; j < 4; ++j) one[8 + j] ^= (c >> j) & 1u;
        }
    }
    auto pairs = [&](uint32_t first) {
        uint32_t v = 0;
        for (uint32_t j = 0; j < 4; ++j) {
            // For a sector with a single set bit, bit 0 of word 0, total is 1 and every one[] is
            // 0. Each pair is then binary 10 and the code is AA AA AA.
            v |= (one[first + j] ^ 1u) << (2 * j + 1);
            v |= (one[first + j] ^ total ^ 1u) << (2 * j);
        }
        return static_cast<uint8_t>(v);
    };
    return {pairs(0), pairs(4), pairs(8)};
}

// ---------------------------------------------------------------------------
// The expected pages.

enum PageKind { kULockPCH = 0, kPartition = 1, kLockPCHD = 2, kUnlockedMap = 3, kLockedMap = 4 };

// Builds the complete buffer of one kind of control page, main area and spare, in the order the
// target reads it, and exchanges byte pairs as the last step. ExpectedControlPage then cuts the
// programmed pages out of these buffers. Bytes not set here stay 0xFF.
Bytes ControlBuffer(const Job& j, const SocketModel& m, PageKind kind) {
    Bytes p(j.g.PageBytes(), 0xFF);
    if (kind == kULockPCH || kind == kLockPCHD) {
        std::memcpy(p.data(), kind == kULockPCH ? "ULOCKPCH" : "LOCKPCHD", 8);
        hw::store_le16(&p[8], 1);
        // The unlocked header names the second UPCB, not the block it is stored in, while the
        // locked header names its own block. With no bad blocks on 0x4D these are 83 and 95.
        hw::store_le16(&p[10], static_cast<uint16_t>(kind == kULockPCH ? m.ctrl[j.FirstUpcb() + 1]
                                                                       : m.ctrl[j.FirstLpcb()]));
        std::fill(p.begin() + 12, p.begin() + 20, 0);
    } else if (kind == kPartition) {
        // The fill differs by scheme and covers the main area alone; the spare keeps 0xFF on both.
        std::fill(p.begin(), p.begin() + j.MainBytes(), j.Trv() ? 0xFF : 0x00);
        // The XSR signature contains zero bytes, so it is copied with an explicit length of 8.
        std::memcpy(p.data(), j.Trv() ? "XSRPARTI" : "PARTI\0\0\0", 8);
        hw::store_le32(&p[8], 0x00011000);
        const auto entries = Entries(j);
        hw::store_le32(&p[12], static_cast<uint32_t>(entries.size()));
        // Entries are 16 bytes each and start at byte 16, so 31 of them end exactly at byte 512
        // and fill the sector.
        for (size_t k = 0; k < entries.size(); ++k)
            for (size_t f = 0; f < 4; ++f) hw::store_le32(&p[16 + 16 * k + 4 * f], entries[k][f]);
    } else {
        // The third byte tells the two maps apart on 0x106 (01 unlocked, 00 locked). On 0x4D it is
        // 01 in both.
        const uint8_t head[4] = {0xFE, 0xFC, static_cast<uint8_t>(kind == kLockedMap && !j.Trv() ? 0x00 : 0x01),
                                 0x00};
        std::memcpy(p.data(), head, 4);
        size_t at = 4;
        for (auto [bad, rep] : m.Map(j, kind == kUnlockedMap)) {
            hw::store_le16(&p[at], static_cast<uint16_t>(bad));
            // The bad block is stored as a device block number but its replacement as an offset
            // into the RBA: with rbaStart 80, the pair 7 and 93 is written as 7 and 13. The pairs
            // start at byte 4 and take 4 bytes, so a sector holds 127 of them.
            hw::store_le16(&p[at + 2], static_cast<uint16_t>(rep - j.rbaStart));
            at += 4;
        }
    }
    uint8_t* spare = p.data() + j.MainBytes();
    if (j.Small() && j.g.width == 8) {
        // The partition page has no marks on small 8-bit pages; its 16 spare bytes stay 0xFF.
        if (kind != kPartition) {
            uint8_t e[3];
            testref::EccGen3(p.data(), 512, e);
            size_t at = 0;
            uint32_t value = 0;
            // These values come from the layout and ignore bad blocks, so they are the same on
            // every socket. With rbaStart 80, 96 device blocks and 8 pages per block, the unlocked
            // header gets 640 (80 02 00), the locked header 760 (F8 02 00) and the unlocked map
            // 642 (82 02 00).
            if (kind == kULockPCH) value = j.rbaStart * j.g.pagesPerBlk;
            if (kind == kLockPCHD) value = (j.g.devBlocks - 1) * j.g.pagesPerBlk;
            if (kind == kUnlockedMap) value = j.rbaStart * j.g.pagesPerBlk + 2;
            // The locked map carries no value, so its marks start at spare byte 0 and its last
            // three spare bytes stay 0xFF. For the other kinds, 3 value bytes and 13 marks fill
            // the 16 spare bytes.
            if (kind != kLockedMap) {
                spare[0] = static_cast<uint8_t>(value);
                spare[1] = static_cast<uint8_t>(value >> 8);
                spare[2] = static_cast<uint8_t>(value >> 16);
                at = 3;
            }
            const uint8_t marks[13] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(spare + at, marks, 13);
        }
    } else if (j.Small()) {
        // One mark for each 16-byte half of the 32-byte spare, at the same place within each half.
        spare[5] = spare[21] = 0xFE;
    } else if (j.Trv()) {
        // The code is computed while the buffer is still in target order, so it does not depend on
        // whether the byte pairs are exchanged later.
        const auto e = RefGetEcc(p.data());
        const uint8_t marks[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                                   e[0], e[1], e[2], e[3], 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(spare, marks, 16);
    } else {
        const uint8_t marks[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
        std::memcpy(spare, marks, 8);
    }
    // Must stay last: it exchanges the spare together with the main area, and the codes above are
    // defined over the bytes before the exchange. A mark at byte 5 ends up at byte 4 this way.
    if (j.Swapped())
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// Page `page` of control block d on a socket, as programmed.
Bytes ExpectedControlPage(const Job& j, const SocketModel& m, uint32_t d, uint32_t page) {
    // Here d is the index within ctrl, not a device block. Control blocks other than the first
    // UPCB and the LPCB are expected to be programmed with 0xFF throughout, including the second
    // UPCB that the header names.
    const Bytes blank(j.g.PageBytes(), 0xFF);
    const bool up = d == j.FirstUpcb();
    const bool lo = d == j.FirstLpcb();
    if (!up && !lo) return blank;
    const Bytes hdr = ControlBuffer(j, m, up ? kULockPCH : kLockPCHD);
    const Bytes map = ControlBuffer(j, m, up ? kUnlockedMap : kLockedMap);
    const Bytes part = ControlBuffer(j, m, kPartition);
    if (j.Small() && j.g.width == 8) {
        // Small 8-bit pages: the header on pages 0 and 1, the partition page on 2 and 3 of the
        // LPCB, and the map on page 4 and every later page of the block. The UPCB is blank on
        // pages 2 and 3.
        if (page <= 1) return hdr;
        if (page >= 4) return map;
        return lo ? part : blank;
    }
    if (j.Small()) {  // the buffer's first sector twice, then its 32 spare bytes
        // Header on page 0, partition page on page 1 of the LPCB alone, map on pages 2 and 3, and
        // blank from page 4 on.
        const Bytes* src = page == 0 ? &hdr : page == 1 ? (lo ? &part : nullptr) : page <= 3 ? &map : nullptr;
        if (src == nullptr) return blank;
        Bytes out(src->begin(), src->begin() + kSector);
        out.insert(out.end(), src->begin(), src->begin() + kSector);
        // The spare starts at MainBytes, 1024 here, although just the first 512 main bytes are
        // used. The result is 512 + 512 + 32 = 1056 bytes, the size of the whole page.
        out.insert(out.end(), src->begin() + j.MainBytes(), src->begin() + j.MainBytes() + 32);
        return out;
    }
    if (page >= 2) return blank;
    // What fills a sector or its spare group: nothing, the whole source, the first 4 bytes of the
    // source, or the fixed 0x106 marker.
    enum What { kNone, kFull, kHead, kMarker };
    struct Src {
        const Bytes* buf;
        What what;
    };
    // sec describes the four main sectors and pcs the four 16-byte spare groups. They are separate
    // because the map page fills them differently.
    std::array<Src, 4> sec, pcs;
    if (page == 0 && up) {
        // The first UPCB has no partition page, so its last two sectors are left erased on 0x4D
        // and hold the marker on 0x106.
        const What w = j.Trv() ? kNone : kMarker;
        sec = {Src{&hdr, kFull}, Src{&hdr, kFull}, Src{nullptr, w}, Src{nullptr, w}};
        pcs = sec;
    } else if (page == 0) {
        // The partition page starts at byte 1024, after two header copies; TargetFormat gives the
        // reader the same offset in partitionAt.
        sec = {Src{&hdr, kFull}, Src{&hdr, kFull}, Src{&part, kFull}, Src{&part, kFull}};
        pcs = sec;
    } else {
        // Sectors 2 and 3 of the map page repeat the 4-byte map header without the pairs, yet
        // their spare groups are copied in full. On 0x4D those groups therefore carry the code of
        // the full map sector.
        sec = {Src{&map, kFull}, Src{&map, kFull}, Src{&map, kHead}, Src{&map, kHead}};
        pcs = {Src{&map, kFull}, Src{&map, kFull}, Src{&map, kFull}, Src{&map, kFull}};
    }
    Bytes out(j.g.PageBytes(), 0xFF);
    // The groups start at byte 2048 for every large format, also for 2048-word pages, whose main
    // area runs on to byte 4096. Everything past the four groups stays 0xFF.
    const uint32_t piecesAt = 4 * kSector;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* s = &out[i * kSector];
        uint8_t* p = &out[piecesAt + i * 16];
        if (sec[i].what == kFull || sec[i].what == kHead)
            std::memcpy(s, sec[i].buf->data(), sec[i].what == kHead ? 4 : kSector);
        if (sec[i].what == kMarker) {
            // The marker is written after the buffers were exchanged and is not exchanged itself,
            // so it has the same bytes at the same offsets with or without a host spare
            // definition.
            const uint8_t marker[4] = {0x01, 0xF8, 0x00, 0x00};
            std::memcpy(s + 4, marker, 4);
        }
        // The source offset follows the page size (MainBytes), while the destination group is
        // always 16 bytes wide.
        if (pcs[i].what == kFull) std::memcpy(p, pcs[i].buf->data() + j.MainBytes(), 16);
        if (pcs[i].what == kMarker) p[4] = 0xFE;
    }
    // On 0x106 the code covers each sector as composed, after the exchange, including the marker
    // and header-only sectors. It therefore has to be computed here and not in ControlBuffer.
    if (!j.Trv()) {
        for (uint32_t i = 0; i < 4; ++i) {
            const auto e = RefBusWordCode(&out[i * kSector]);
            uint8_t* p = &out[piecesAt + i * 16];
            p[8] = e[1];
            p[9] = e[0];
            // Has to run before byte 11 is overwritten: it moves the old byte 11, which is 0xFF in
            // these groups, into byte 10.
            p[10] = p[11];
            p[11] = e[2];
        }
    }
    return out;
}

// Tells the reader where to look, without any block number from the model except rbaStart. The
// page numbers must match ExpectedControlPage, so a change to one layout needs the same change in
// the other.
gbbmtarget::Format TargetFormat(const Job& j) {
    gbbmtarget::Format f;
    f.g = j.g;
    f.rbaStart = j.rbaStart;
    f.swapped = j.Swapped();
    f.lockedHead = {0xFE, 0xFC, static_cast<uint8_t>(j.Trv() ? 0x01 : 0x00), 0x00};
    // The string is built with an explicit length, because a plain C string would end at the first
    // zero byte and lose three bytes of the signature.
    f.partitionSignature = j.Trv() ? std::string("XSRPARTI") : std::string("PARTI\0\0\0", 8);
    if (j.Small() && j.g.width == 8) {
        f.mapPage = 4;
        f.partitionPage = 2;
    } else if (j.Small()) {
        f.mapPage = 2;
        f.partitionPage = 1;
    } else {
        f.mapPage = 1;
        f.partitionPage = 0;
        f.partitionAt = 2 * kSector;
    }
    return f;
}

// An image page whose bytes differ from sector to sector and piece to piece.
Bytes PatternPage(uint32_t pageBytes, uint32_t blk, uint32_t page) {
    Bytes b(pageBytes);
    // The seed depends on both block and page, so data that lands on the wrong block or page shows
    // up as a mismatch. The same arguments give the same bytes on every run.
    uint32_t x = blk * 2654435761u ^ (page + 1) * 40503u;
    for (uint32_t i = 0; i < pageBytes; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// Fills every page of the given image blocks. Tests that select a few blocks fill just those, and
// the same set must be passed to the checks.
void FillImage(sim::SimHost& host, const Geometry& g, const std::set<uint32_t>& blocks) {
    for (uint32_t b : blocks)
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) host.Image().SetPage(b, p, PatternPage(g.PageBytes(), b, p));
}

std::set<uint32_t> FirstBlocks(uint32_t n) {
    std::set<uint32_t> s;
    for (uint32_t i = 0; i < n; ++i) s.insert(i);
    return s;
}

// Device layouts: 96 blocks (boot 0-3, locked 4-39, unlocked 40-79, RBA 80-95).
Job SmallJob(uint32_t scheme, uint8_t width, bool hostSpareDef) {
    // Has 76 image blocks (96 - 16 - 4). Eight pages per block are enough to reach the last kind
    // of page on both small layouts, the maps from page 4 on for 8-bit and the blank pages from 4
    // on for 16-bit.
    Job j;
    j.scheme = scheme;
    j.g = width == 8 ? rig::Small8(96, 96) : rig::Word512x16(96, 96);
    j.g.pagesPerBlk = 8;
    j.ubaStart = 4;
    j.unlocked = 40;
    j.rbaStart = 80;
    j.rbaBlocks = 16;
    j.hostSpareDef = hostSpareDef;
    j.parts = {{0x1, 0x0, 0, 10}, {0x2, 0x1001, 10, 20}, {0x3, 0x2002, 30, 40}};
    return j;
}
Job LargeJob(uint32_t scheme, uint32_t mainWords, bool hostSpareDef) {
    // Keeps the block layout of the small job and changes the page alone. Four pages cover the two
    // written pages of a large control block and two blank ones after them.
    Job j = SmallJob(scheme, 16, hostSpareDef);
    j.g.mainWords = mainWords;
    j.g.spareWords = 64;
    j.g.pagesPerBlk = 4;
    return j;
}

// Bad blocks per socket: one inside the RBA, the last device block, one in
// the boot area, the first RBA block; each with locked and unlocked ones.
std::array<std::set<uint32_t>, 4> FourSockets(const Job& j) {
    const uint32_t n = j.g.devBlocks, r = j.rbaStart;
    // With SmallJob's numbers these are 85, 7, 41; then 95, 5, 47; then 2, 4, 40; then 80, 81, 1,
    // 39. In the last set both first RBA blocks are bad, so 0x4D's bottom control blocks start at
    // 82 while its locked blocks 1 and 39 go to 93 and 92.
    return {std::set<uint32_t>{r + 5, j.ubaStart + 3, j.unlocked + 1},
            std::set<uint32_t>{n - 1, j.ubaStart + 1, j.unlocked + 7},
            std::set<uint32_t>{2, j.ubaStart, j.unlocked},
            std::set<uint32_t>{r, r + 1, 1, j.unlocked - 1}};
}

// ---------------------------------------------------------------------------

class Gbbm22 : public BbmFixture {
protected:
    // The cast is unchecked, so use it only on a rig initialized with 0x4D or 0x106.
    static GbbmFormat* Core(const SchemeRig& r) { return static_cast<GbbmFormat*>(r.Scheme()); }

    // Every programmed block of one socket against the model, page by page.
    void ExpectSocketContents(const Job& j, const SchemeRig& r, int s, const SocketModel& m,
                              const std::set<uint32_t>& imageBlocks) {
        const rig::SimNand& nand = r.Nand(s);
        std::map<uint32_t, std::pair<bool, uint32_t>> expected;  // device block -> (control?, index)
        // Builds one table of every device block that should be written: control blocks first,
        // then image blocks through the model. An image block landing on an entry already present
        // means two logical blocks share a device block.
        for (uint32_t d = 0; d < j.Ctrl(); ++d) expected[m.ctrl[d]] = {true, d};
        for (uint32_t i : imageBlocks) {
            const uint32_t dev = m.DeviceOf(j, i);
            ASSERT_EQ(expected.count(dev), 0u) << "socket " << s << ": device block " << dev << " used twice";
            expected[dev] = {false, i};
        }
        // Equal sizes together with the membership test below make the two sets identical, so a
        // missing block is caught as well as an extra one.
        EXPECT_EQ(nand.ProgrammedBlocks().size(), expected.size()) << "socket " << s;
        for (uint32_t b : nand.ProgrammedBlocks())
            EXPECT_EQ(expected.count(b), 1u) << "socket " << s << ": unexpected block " << b << " written";
        for (const auto& [dev, what] : expected) {
            for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                // Control pages come from the model and image pages from the host image, which is
                // addressed by a running page number (block x pages per block + page).
                const Bytes want = what.first ? ExpectedControlPage(j, m, what.second, p)
                                              : host.Image().Page(what.second * j.g.pagesPerBlk + p);
                const uint8_t* got = nand.Page(dev, p);
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(Bytes(got, got + want.size()), want)
                    << "socket " << s << " device block " << dev << " page " << p
                    << (what.first ? " (control block " : " (image block ") << what.second << ")";
            }
        }
    }

    // The target-side reader finds the control blocks, both maps and the
    // partition page, and every image block reads back.
    void ExpectTargetReads(const Job& j, const SchemeRig& r, int s, const SocketModel& m,
                           const std::set<uint32_t>& imageBlocks) {
        const gbbmtarget::View v = gbbmtarget::Read(TargetFormat(j), r.Nand(s));
        // Stops here if a control block was not found, because the optionals are dereferenced
        // below.
        ASSERT_TRUE(v.upcb1 && v.lpcb) << "socket " << s;
        EXPECT_TRUE(v.mapHeadersOk) << s;
        EXPECT_EQ(*v.upcb1, m.ctrl[j.FirstUpcb()]) << s;
        EXPECT_EQ(*v.upcb2Named, m.ctrl[j.FirstUpcb() + 1]) << s;
        EXPECT_EQ(*v.lpcb, m.ctrl[j.FirstLpcb()]) << s;
        EXPECT_EQ(*v.lpcbNamed, m.ctrl[j.FirstLpcb()]) << s;
        EXPECT_EQ(v.unlocked, m.Map(j, true)) << s;
        EXPECT_EQ(v.locked, m.Map(j, false)) << s;
        ASSERT_TRUE(v.partitionFound) << s;
        EXPECT_EQ(v.partitionVersion, 0x00011000u);
        std::vector<gbbmtarget::Partition> want;
        for (const auto& e : Entries(j)) want.push_back({e[0], e[1], e[2], e[3]});
        EXPECT_EQ(v.partitions, want) << s;
        for (uint32_t i : imageBlocks) {
            // The device block comes from the maps the reader found on the socket, not from the
            // model. This shows that what was written is enough to find the data again.
            const uint32_t dev = gbbmtarget::DeviceOf(v, j.ubaStart, i);
            for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                const uint8_t* got = r.Nand(s).Page(dev, p);
                ASSERT_NE(got, nullptr) << "socket " << s << " image block " << i << " on block " << dev;
                ASSERT_EQ(Bytes(got, got + j.g.PageBytes()), host.Image().Page(i * j.g.pagesPerBlk + p))
                    << "socket " << s << " image block " << i << " page " << p;
            }
        }
    }

    // A placement case of the shared runner for a job: every image block
    // programmed, the control blocks where the model puts them, and the
    // devices and the reader checked.
    rig::PlacementCase Placement(const std::string& name, const Job& j, std::array<std::set<uint32_t>, 4> bad,
                                 uint32_t window = 4) {
        rig::PlacementCase c;
        c.name = name;
        c.g = j.g;
        c.scheme = j.scheme;
        c.bad = bad;
        c.window = window;
        // The lambdas run later, inside the shared runner, so they hold their own copies of the
        // job and the bad blocks.
        c.settings = [j](sim::SimHost& h) {
            ApplySettings(h, j);
            FillImage(h, j.g, FirstBlocks(j.UbaBlocks()));
        };
        // Control block d is logical block UbaBlocks() + d, and may sit on a different device
        // block on each socket.
        for (uint32_t d = 0; d < j.Ctrl(); ++d)
            for (int s = 0; s < 4; ++s) c.map[j.UbaBlocks() + d][s] = Assign(j, bad[s]).ctrl[d];
        c.check = [this, j, bad](const SchemeRig& r) {
            EXPECT_EQ(r.BlocksProgrammed(), j.UbaBlocks() + j.Ctrl());
            EXPECT_EQ(r.VerifyMismatches(), 0u);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                const SocketModel m = Assign(j, bad[s]);
                for (uint32_t d = 0; d < j.Ctrl(); ++d) EXPECT_EQ(Core(r)->ControlBlock(s, d), m.ctrl[d]) << d;
                ExpectSocketContents(j, r, s, m, FirstBlocks(j.UbaBlocks()));
                ExpectTargetReads(j, r, s, m, FirstBlocks(j.UbaBlocks()));
            }
        };
        return c;
    }
};

TEST_F(Gbbm22, FourSocketsByteForByteOnEveryPageFormat) {
    std::vector<rig::PlacementCase> cases;
    for (uint32_t scheme : {kTrv, kXsr}) {
        const std::string id = scheme == kTrv ? "Trv" : "Xsr";
        for (bool def : {false, true}) {
            const std::string how = def ? "HostSpareDef" : "Exchanged";
            Job small8 = SmallJob(scheme, 8, def);
            // The window size varies between cases, so the same placement rules are exercised with
            // different windows.
            cases.push_back(Placement(id + "Small8" + how, small8, FourSockets(small8), def ? 3 : 4));
            Job small16 = SmallJob(scheme, 16, def);
            cases.push_back(Placement(id + "Small16" + how, small16, FourSockets(small16)));
            Job large = LargeJob(scheme, 1024, def);
            cases.push_back(Placement(id + "Large1024" + how, large, FourSockets(large), def ? 0 : 4));
        }
    }
    // The 2048-word page is run for 0x4D alone: on 0x106 a control page request at that size ends
    // in an error, as the page size table below expects.
    for (bool def : {false, true}) {
        Job j = LargeJob(kTrv, 2048, def);
        cases.push_back(Placement(std::string("TrvLarge2048") + (def ? "HostSpareDef" : "Exchanged"), j,
                                  FourSockets(j)));
    }
    RunPlacements(cases);
}

// This build's device: 4096 blocks of 64 pages of 1024 + 64 16-bit words;
// the job selects a few image blocks and the scheme adds its control blocks.
TEST_F(Gbbm22, BuildGeometrySelectedBlocksAndControlBlocks) {
    for (uint32_t scheme : {kTrv, kXsr}) {
        for (bool def : {false, true}) {
            SCOPED_TRACE(std::to_string(scheme) + (def ? " host spare definition" : " exchanged"));
            // googletest has already called SetUp once and will call TearDown again after the
            // body, so the fixture has to accept repeated pairs. Each pass needs its own, so that
            // settings, logs and selection do not carry over.
            SetUp();
            Job j;
            j.scheme = scheme;
            j.g = rig::BuildGeometry();
            j.ubaStart = 8;
            j.unlocked = 1024;
            j.rbaStart = 3896;
            j.rbaBlocks = 200;
            j.hostSpareDef = def;
            // 131072 is the main size of a block in bytes (64 pages of 2048). The partitions are
            // given in bytes and divided down to 0, 1024 and 1024, 2872 blocks, so the second ends
            // at 3896, the start of the RBA.
            j.parts = {{0x10, 0, 0, 1024 * 131072u}, {0x11, 1, 1024 * 131072u, 2872 * 131072u}};
            j.formatStartSize = 1;
            const std::array<std::set<uint32_t>, 4> bad = {
                std::set<uint32_t>{5, 100, 2000, 3896},
                std::set<uint32_t>{9, 1024, 3900, 4095},
                std::set<uint32_t>{},
                std::set<uint32_t>{3, 8, 1023, 3895, 3897, 4094},
            };
            SchemeRig r(host, j.g);
            ApplySettings(host, j);
            for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
            // Adding ubaStart 8 gives device blocks 8, 9, 100, 1023, 1024, 2000 and 3895. Each of
            // these is bad on one of the sockets, so every selected block is replaced somewhere,
            // including both sides of the locked limit and the last image block.
            const std::set<uint32_t> chosen = {0, 1, 92, 1015, 1016, 1992, 3887};
            host.SetDefaultSelection(0, false);
            for (uint32_t b : chosen) host.BlockRangeSet(1, b, 1);
            host.BlockRangeCommit();
            FillImage(host, j.g, chosen);
            r.Init(scheme);
            for (uint32_t d = 0; d < j.Ctrl(); ++d) {
                EXPECT_TRUE(host.SocketStateGet(1, j.UbaBlocks() + d));
                EXPECT_TRUE(host.SocketStateGet(0, j.UbaBlocks() + d));
            }
            EXPECT_EQ(Core(r)->NumBlocksProgGet(), 3888u + j.Ctrl());
            // 0x4D counts its six control blocks among the blocks to read (3888 + 6), while 0x106
            // leaves its three out.
            EXPECT_EQ(Core(r)->NumBlocksReadGet(), j.Trv() ? 3894u : 3888u);
            r.PowerUp();
            r.Program();
            EXPECT_EQ(r.BlocksProgrammed(), chosen.size() + j.Ctrl());
            r.Verify();
            EXPECT_EQ(r.VerifyMismatches(), 0u);
            for (int s = 0; s < 4; ++s) {
                const SocketModel m = Assign(j, bad[s]);
                ExpectSocketContents(j, r, s, m, chosen);
                ExpectTargetReads(j, r, s, m, chosen);
            }
            r.Teardown();
            // Problems() is evaluated after Teardown, so anything reported while shutting down is
            // included.
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            TearDown();
        }
    }
}

// ---------------------------------------------------------------------------
// The partition page: the partitions read, the count written, the entries
// and the fill, on both schemes.

struct PartitionCase {
    const char* name;
    std::vector<IdPartitionRow> parts;
    std::vector<std::string> extra;  // further settings, value 1 (a partition left incomplete)
    std::optional<uint32_t> formatStartSize;
    // Kept apart from the entry count because the two can differ: LaterStartsOfZero reads 3
    // partitions but writes 2 entries.
    uint32_t read;                       // partitions read
    std::vector<IdPartitionRow> entries;  // on the page
    std::string debug;                   // a console line that must appear ("" none)
};

// Makes n partitions of length 10 starting at 0, 10, 20 and so on, with firstStart as the start of
// the first one. Rows(31, 0) has 30 non-zero starts and gives exactly 31 entries; Rows(31, 3) has
// 31 and would give 32.
std::vector<IdPartitionRow> Rows(uint32_t n, uint32_t firstStart) {
    std::vector<IdPartitionRow> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back({0x100 + i, i, i == 0 ? firstStart : 10 * i, 10});
    return v;
}

TEST_F(Gbbm22, PartitionPages) {
    const uint32_t blk = 8 * 512;  // main bytes of a block on the small 8-bit device
    // The entries are written out by hand here, not computed by Entries, so the counting rule is
    // checked against fixed answers. The two cases without a complete partition also leave out the
    // format setting and must still power up. SecondIncomplete lacks the length of partition 2, so
    // reading stops after the first.
    const PartitionCase cases[] = {
        {"NoPartitions", {}, {}, std::nullopt, 0, {}, "m_partition_num 1 is more than the 0 partitions read\n"},
        {"One", {{7, 3, 0, 90}}, {}, 0u, 1, {{7, 3, 0, 90}}, ""},
        {"ThreeFrom0_10_20", {{1, 0, 0, 10}, {2, 0, 10, 10}, {3, 0, 20, 10}}, {}, 0u, 3,
         {{1, 0, 0, 10}, {2, 0, 10, 10}, {3, 0, 20, 10}}, ""},
        {"All31", Rows(31, 0), {}, 0u, 31, Rows(31, 0), ""},
        {"SecondIncomplete", {{7, 3, 0, 90}}, {"Partition 2 ID", "Partition 2 Attribute", "Partition 2 Start"}, 0u,
         1, {{7, 3, 0, 90}}, ""},
        {"Partition1Incomplete", {}, {"Partition 1 ID"}, std::nullopt, 0, {}, ""},
        {"FirstAboveZero", {{1, 0, 5, 10}, {2, 0, 15, 10}, {3, 0, 25, 10}}, {}, 0u, 3,
         {{1, 0, 5, 10}, {2, 0, 15, 10}, {3, 0, 25, 10}}, "m_partition_num 4 is more than the 3 partitions read\n"},
        {"All31AboveZero", Rows(31, 3), {}, 0u, 31, Rows(31, 3),
         "m_partition_num 32 is more than the 31 partitions read\n"},
        {"LaterStartsOfZero", {{1, 0, 0, 10}, {2, 0, 0, 10}, {3, 0, 20, 10}}, {}, 0u, 3,
         {{1, 0, 0, 10}, {2, 0, 0, 10}}, ""},
        {"StartsInBytes", {{1, 0, 0, 2 * blk}, {2, 0, blk + blk / 2, 3 * blk + 7}}, {}, 1u, 2,
         {{1, 0, 0, 2}, {2, 0, 1, 3}}, ""},
    };
    for (uint32_t scheme : {kTrv, kXsr}) {
        for (const PartitionCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (scheme == kTrv ? " 0x4D" : " 0x106"));
            SetUp();
            Job j = SmallJob(scheme, 8, false);
            j.parts = c.parts;
            j.formatStartSize = c.formatStartSize;
            SchemeRig r(host, j.g);
            ApplySettings(host, j);
            // Added after ApplySettings, so that the incomplete partition stands beside the
            // complete ones.
            for (const std::string& name : c.extra) host.SetNumber(name, 1);
            const size_t consoleFrom = Console().size();
            r.Init(scheme);
            GbbmFormat* core = Core(r);
            EXPECT_EQ(core->m_partitions_read, c.read);
            EXPECT_EQ(core->m_partition_num, c.entries.size());
            const std::vector<std::string> log = Log();
            const std::string countLine = "Partition info number is " + std::to_string(c.read) + " \n";
            // The event log line is expected once, except when all 31 partitions are read, where
            // it must not appear.
            EXPECT_EQ(std::count(log.begin(), log.end(), countLine), c.read == 31 ? 0 : 1);
            const std::string console = Console().substr(consoleFrom);
            EXPECT_NE(console.find("m_partition_num = " + std::to_string(c.entries.size()) + "\n"), std::string::npos);
            if (!c.debug.empty()) {
                EXPECT_NE(console.find(c.debug), std::string::npos);
            }
            r.PowerUp();
            for (int s = 0; s < 4; ++s) {
                const uint8_t* p = core->PageBuffer(gbbm::kPartitionInfo, s);
                ASSERT_NE(p, nullptr);
                // The expected page is the same for the four sockets, since nothing on it depends
                // on bad blocks. Its spare is all 0xFF, as this is an 8-bit small page.
                Bytes want(j.g.PageBytes(), 0xFF);
                std::fill(want.begin(), want.begin() + 512, scheme == kTrv ? 0xFF : 0x00);
                std::memcpy(want.data(), scheme == kTrv ? "XSRPARTI" : "PARTI\0\0\0", 8);
                hw::store_le32(&want[8], 0x00011000);
                hw::store_le32(&want[12], static_cast<uint32_t>(c.entries.size()));
                for (size_t k = 0; k < c.entries.size(); ++k)
                    for (size_t f = 0; f < 4; ++f) hw::store_le32(&want[16 + 16 * k + 4 * f], c.entries[k][f]);
                ASSERT_EQ(Bytes(p, p + j.g.PageBytes()), want) << "socket " << s;
            }
            r.Teardown();
            TearDown();
        }
    }
}

TEST_F(Gbbm22, PartitionLogLinesAndTheMissingFormatSetting) {
    for (uint32_t scheme : {kTrv, kXsr}) {
        SCOPED_TRACE(scheme);
        SetUp();
        Job j = SmallJob(scheme, 8, false);
        j.parts = {{0x1A, 0x2B, 0, 0x3C}, {0x4D, 0x5E, 0x6F, 0x70}};
        j.formatStartSize = std::nullopt;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        const size_t consoleFrom = Console().size();
        r.Init(scheme);
        const std::vector<std::string> log = Log();
        const auto at = std::find(log.begin(), log.end(), "Partition info number is 2 \n");
        ASSERT_NE(at, log.end());
        // The last partition's line, in event-log lines cut after a comma.
        ASSERT_GE(log.end() - at, 3);
        // The message is one text split over two log entries, so the two are joined before
        // comparing. It counts partitions from 1, while the console trace below counts from 0,
        // hence 2 here and 1 there for the same partition.
        EXPECT_EQ(at[1] + at[2], "Last partition info = 2, ID =   4D, Attribute =   5E, Start =   6F, m_Length =   70, \n")
            << at[1] << "|" << at[2];
        // Every entry after the count line must stay within 85 characters, which is the reason the
        // message is split.
        for (auto it = at + 1; it != log.end(); ++it) EXPECT_LE(it->size(), 85u);
        const std::string console = Console().substr(consoleFrom);
        const bool traced =
            console.find("m_Partition = 1, m_dwDevicePartitionID =   4D, m_dwDevicePartitionAttribute =   5E, "
                         "m_dwDevicePartitionStart =   6F, m_dwDevicePartitionLength =   70, \n") != std::string::npos;
        EXPECT_EQ(traced, scheme == kXsr);
        EXPECT_EQ(console.find("OK1\nm_Partition = 0") != std::string::npos, scheme == kXsr);
        // The format setting is read when the table is built: at power-up.
        const auto e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "Missing parameter: Partition Table Format start size");
        EXPECT_EQ(e.file, j.File());
        r.Teardown();
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// Control blocks: the six (0x4D) or three (0x106) per socket, the header
// each names, and the layout's limits.

struct CtrlCase {
    const char* name;
    uint32_t scheme;
    std::set<uint32_t> bad;
    std::vector<uint32_t> ctrl;
};

TEST_F(Gbbm22, ControlBlocksPerSocket) {
    const CtrlCase cases[] = {
        {"TrvNoBadBlocks", kTrv, {}, {80, 81, 82, 83, 95, 94}},
        {"TrvBadFirstRbaBlock", kTrv, {80}, {81, 82, 83, 84, 95, 94}},
        {"TrvBadLastBlock", kTrv, {95, 82}, {80, 81, 83, 84, 94, 93}},
        {"TrvBadBootBlock", kTrv, {1}, {80, 81, 82, 83, 95, 94}},
        {"XsrNoBadBlocks", kXsr, {}, {80, 81, 95}},
        {"XsrBadFirstRbaBlock", kXsr, {80}, {81, 82, 95}},
        {"XsrBadLastBlock", kXsr, {95}, {80, 81, 94}},
    };
    for (const CtrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Job j = SmallJob(c.scheme, 8, false);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // Bad blocks are set on socket 1 alone, and all checks below read that socket.
        r.SetBadBlocks(1, c.bad);
        r.Init(c.scheme);
        r.PowerUp();
        GbbmFormat* core = Core(r);
        for (uint32_t d = 0; d < c.ctrl.size(); ++d) EXPECT_EQ(core->ControlBlock(1, d), c.ctrl[d]) << d;
        const SocketModel m = Assign(j, c.bad);
        // Holds the model itself to the hand-written numbers, so that the tests relying on Assign
        // do not merely compare two versions of the same mistake.
        EXPECT_EQ(m.ctrl, c.ctrl);
        const uint8_t* u = core->PageBuffer(gbbm::kUnlockedHeader, 1);
        const uint8_t* l = core->PageBuffer(gbbm::kLockedHeader, 1);
        // Bytes 10 and 11 hold the named block. For TrvBadLastBlock this is 84, the second UPCB,
        // and the locked header names 94.
        EXPECT_EQ(hw::load_le16(u + 10), c.ctrl[j.FirstUpcb() + 1]);
        EXPECT_EQ(hw::load_le16(l + 10), c.ctrl[j.FirstLpcb()]);
        // The map headers.
        const uint8_t* um = core->PageBuffer(gbbm::kUnlockedMap, 1);
        const uint8_t* lm = core->PageBuffer(gbbm::kLockedMap, 1);
        EXPECT_EQ(Bytes(um, um + 4), (Bytes{0xFE, 0xFC, 0x01, 0x00}));
        EXPECT_EQ(Bytes(lm, lm + 4), (Bytes{0xFE, 0xFC, static_cast<uint8_t>(c.scheme == kTrv ? 1 : 0), 0x00}));
        r.Teardown();
        TearDown();
    }
}

// The RBA must hold the control blocks and one replacement (the list
// capacity is the RBA blocks less the control blocks).
TEST_F(Gbbm22, RbaMinimumAndListCapacity) {
    struct Case {
        uint32_t scheme, rbaBlocks;
        bool refused;
    };
    // The limits follow from the control block counts: 0x4D needs 6 + 1 = 7 blocks and 0x106 needs
    // 3 + 1 = 4. The accepted cases sit exactly on the limit and leave a capacity of 1.
    const Case cases[] = {{kTrv, 6, true}, {kTrv, 2, true}, {kTrv, 0, true}, {kTrv, 7, false},
                          {kXsr, 3, true}, {kXsr, 1, true}, {kXsr, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scheme) + " RBA " + std::to_string(c.rbaBlocks));
        SetUp();
        Job j = SmallJob(c.scheme, 8, false);
        j.rbaBlocks = c.rbaBlocks;
        // Keeps the RBA at the end of the 96-block device whatever its size, so the size is all
        // that varies.
        j.rbaStart = 96 - c.rbaBlocks;
        j.unlocked = 40;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // The layout is refused during Init, before any device is powered.
        const auto e = Catch([&] { r.Init(c.scheme); });
        if (c.refused) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.text, "RBA area too small for the pool control blocks");
            EXPECT_EQ(e.file, j.File());
        } else {
            EXPECT_EQ(e.code, 0u) << e.text;
            EXPECT_EQ(Core(r)->m_blk_bad_max, 1u);
        }
        r.Teardown();
        TearDown();
    }
}

// With the UBA above block 0 the control blocks' logical numbers are not
// the RBA start's: a job that selects only a few image blocks still gets
// every control block programmed.
TEST_F(Gbbm22, ControlBlocksSelectedByLogicalNumberWithTheUbaAbove0) {
    for (uint32_t scheme : {kTrv, kXsr}) {
        SCOPED_TRACE(scheme);
        SetUp();
        Job j = SmallJob(scheme, 8, false);
        ASSERT_GT(j.ubaStart, 0u);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // With ubaStart 4, image block 1 lies on device block 5, which is bad on socket 0; the
        // other two sockets with bad blocks have them in the RBA or at its end.
        const std::array<std::set<uint32_t>, 4> bad = {std::set<uint32_t>{5}, {}, {85}, {95}};
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        const std::set<uint32_t> chosen = {0, 1, 30};
        host.SetDefaultSelection(0, false);
        for (uint32_t b : chosen) host.BlockRangeSet(1, b, 1);
        host.BlockRangeCommit();
        FillImage(host, j.g, chosen);
        r.Init(scheme);
        for (uint32_t b = 0; b < 96; ++b) {
            // The control blocks are logical 76 to 81 on 0x4D and 76 to 78 on 0x106. Selecting
            // from rbaStart, 80, would miss blocks 76 to 79. The loop covers every block, so one
            // selected by mistake also fails.
            const bool ctrl = b >= j.UbaBlocks() && b < j.UbaBlocks() + j.Ctrl();
            EXPECT_EQ(host.SocketStateGet(1, b), ctrl || chosen.count(b) != 0) << b;
        }
        r.PowerUp();
        r.Program();
        r.Verify();
        EXPECT_EQ(r.BlocksProgrammed(), chosen.size() + j.Ctrl());
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        for (int s = 0; s < 4; ++s) {
            const SocketModel m = Assign(j, bad[s]);
            ExpectSocketContents(j, r, s, m, chosen);
            ExpectTargetReads(j, r, s, m, chosen);
        }
        r.Teardown();
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// The pages of the edge cases, read as the target reads them.

// 16-bit small pages: the LPCB's page 1 is the partition page twice.
TEST_F(Gbbm22, SmallWordPagesCarryThePartitionPageTwice) {
    for (uint32_t scheme : {kTrv, kXsr}) {
        SCOPED_TRACE(scheme);
        SetUp();
        Job j = SmallJob(scheme, 16, false);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        r.Init(scheme);
        r.PowerUp();
        ImagePageInfo info = host.MakeWindow(0, 1);
        BadBlockMgr::DATA_MODE_E mode{};
        BadBlockMgr::uchar* ptrs[4] = {};
        r.Scheme()->PageDataGet(j.UbaBlocks() + j.FirstLpcb(), 1, mode, ptrs, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        // The job exchanges byte pairs, so the buffer is turned back into target order before it
        // is compared.
        const Bytes page = gbbmtarget::TargetBytes(TargetFormat(j), ptrs[2]);
        const char* sig = scheme == kTrv ? "XSRPARTI" : "PARTI\0\0\0";
        EXPECT_EQ(std::memcmp(&page[0], sig, 8), 0);
        EXPECT_EQ(std::memcmp(&page[512], sig, 8), 0);
        EXPECT_EQ(Bytes(page.begin(), page.begin() + 512), Bytes(page.begin() + 512, page.begin() + 1024));
        // Its spare: 0xFE at bytes 5 and 21, the rest 0xFF.
        Bytes spare(32, 0xFF);
        // These offsets apply after the bytes are back in target order; in the raw buffer the
        // marks sit at 4 and 20.
        spare[5] = spare[21] = 0xFE;
        EXPECT_EQ(Bytes(page.begin() + 1024, page.end()), spare);
        // Pages 4 on: blank, one buffer for all sockets on 0x106.
        r.Scheme()->PageDataGet(j.UbaBlocks() + j.FirstUpcb(), 4, mode, ptrs, info);
        EXPECT_EQ(mode, scheme == kXsr ? BadBlockMgr::DATA_MODE_SHARED : BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_EQ(Bytes(ptrs[0], ptrs[0] + j.g.PageBytes()), Bytes(j.g.PageBytes(), 0xFF));
        host.ReleaseWindow(info);
        r.Teardown();
        TearDown();
    }
}

// 0x106 on 2-kilobyte pages: the marker sectors and groups on the first
// UPCB's page 0, and each sector's code at bytes 8, 9 and 11 of its group.
TEST_F(Gbbm22, XsrMarkerSectorsAndSectorCodes) {
    for (bool def : {true, false}) {
        SCOPED_TRACE(def);
        SetUp();
        Job j = LargeJob(kXsr, 1024, def);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        r.Init(kXsr);
        r.PowerUp();
        ImagePageInfo info = host.MakeWindow(0, 1);
        BadBlockMgr::DATA_MODE_E mode{};
        BadBlockMgr::uchar* ptrs[4] = {};
        // Logical block UbaBlocks() is control block 0, which on 0x106 is also the first UPCB.
        r.Scheme()->PageDataGet(j.UbaBlocks(), 0, mode, ptrs, info);
        const uint8_t* p = ptrs[0];
        for (uint32_t i : {2u, 3u}) {
            EXPECT_EQ(Bytes(p + 512 * i + 4, p + 512 * i + 8), (Bytes{0x01, 0xF8, 0x00, 0x00}));
            Bytes rest(p + 512 * i, p + 512 * (i + 1));
            // Blanks out the four marker bytes just checked, so that the rest of the sector can be
            // compared with 0xFF in one step.
            std::fill(rest.begin() + 4, rest.begin() + 8, 0xFF);
            EXPECT_EQ(rest, Bytes(512, 0xFF));
            EXPECT_EQ(p[2048 + 16 * i + 4], 0xFE);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            // The code is recomputed from the page as delivered, exchanged or not, because it is
            // defined over the delivered bytes.
            const auto e = RefBusWordCode(p + 512 * i);
            const uint8_t* g = p + 2048 + 16 * i;
            EXPECT_EQ(g[8], e[1]) << i;
            EXPECT_EQ(g[9], e[0]) << i;
            EXPECT_EQ(g[10], 0xFF) << i;
            EXPECT_EQ(g[11], e[2]) << i;
        }
        // Blank pages stay blank: the code of 0xFF sectors is FF FF FF.
        r.Scheme()->PageDataGet(j.UbaBlocks() + 1, 0, mode, ptrs, info);
        EXPECT_EQ(Bytes(ptrs[0], ptrs[0] + j.g.PageBytes()), Bytes(j.g.PageBytes(), 0xFF));
        host.ReleaseWindow(info);
        r.Teardown();
        TearDown();
    }
}

// 0x4D's large-page marks: FF FF FF FF FF FE FF FF, GetECC, FF FF FF FF.
TEST_F(Gbbm22, TrvLargePageMarksCarryGetEcc) {
    // The host spare definition is set, so no bytes are exchanged and the core's buffers can be
    // compared as they are.
    Job j = LargeJob(kTrv, 1024, true);
    SchemeRig r(host, j.g);
    ApplySettings(host, j);
    r.SetBadBlocks(0, {10, 50});
    r.Init(kTrv);
    r.PowerUp();
    GbbmFormat* core = Core(r);
    for (gbbm::Kind k : {gbbm::kUnlockedHeader, gbbm::kPartitionInfo, gbbm::kLockedHeader, gbbm::kUnlockedMap,
                         gbbm::kLockedMap}) {
        const uint8_t* p = core->PageBuffer(k, 0);
        const auto e = RefGetEcc(p);
        const uint8_t want[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                                  e[0], e[1], e[2], e[3], 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(Bytes(p + 2048, p + 2064), Bytes(want, want + 16)) << static_cast<int>(k);
    }
    const size_t consoleFrom = Console().size();
    Bytes page(j.g.PageBytes(), 0xFF);
    // 5 is one past the last kind of control page (0 to 4), so it must be refused with code 552
    // after the value is printed.
    const auto err = Catch([&] { core->SetSpareAreaValuesLargeDW(page.data(), 5); });
    EXPECT_EQ(err.code, 552u);
    EXPECT_EQ(err.text, "Not a special block.");
    EXPECT_NE(Console().find("special_block = 5\n", consoleFrom), std::string::npos);
    r.Teardown();
}

// ---------------------------------------------------------------------------
// Initialize, registration, requests out of range and page sizes.

TEST_F(Gbbm22, InitializeLogsRegistryAndCounts) {
    struct Case {
        uint32_t scheme;
        const char* name;
        const char* ctor;
        const char* dtor;
    };
    const Case cases[] = {
        {kTrv, "Samsung GBBM2.2 For TRV File", "BBMgr_GBBM2_TRV_RFS121::ctor\n", "BBMgr_GBBM2_TRV_RFS121: dtor\n"},
        {kXsr, "Samsung GBBM2 XSR", "BBMgr_Samsung_GBBM2_XSR::ctor\n", "BBMgr_Samsung_GBBM2_XSR: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Job j = SmallJob(c.scheme, 8, false);
        ApplySettings(host, j);
        SchemeRig r(host, j.g);
        const size_t consoleFrom = Console().size();
        r.Init(c.scheme);
        const auto log = Log();
        const std::vector<std::string> want = {"m_usRBAStartNo=80, m_usRBABlkAmount=16", "m_usUBAStartNo=4",
                                               "m_UnlockedAreaStartBlk=40"};
        // std::search needs the three lines next to each other and in this order, not merely
        // present.
        EXPECT_NE(std::search(log.begin(), log.end(), want.begin(), want.end()), log.end());
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(c.scheme, &q));
        void* v = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), c.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), j.File());
        EXPECT_EQ(r.Scheme()->GetBadBlockMarkOffset(), 0u);
        EXPECT_EQ(Core(r)->m_blk_bad_max, 16u - j.Ctrl());
        EXPECT_EQ(r.Scheme()->NumBlocksProgGet(), 76u + j.Ctrl());
        // Same rule as on the large device: 76 + 6 on 0x4D, and the 76 image blocks alone on
        // 0x106.
        EXPECT_EQ(r.Scheme()->NumBlocksReadGet(), c.scheme == kTrv ? 82u : 76u);
        // The console text is collected after this call, so it covers both Init and power-up.
        r.PowerUp();
        const std::string console = Console().substr(consoleFrom);
        EXPECT_NE(console.find(c.ctor), std::string::npos) << console;
        // With no bad blocks these are control blocks 2 and 4 of 0x4D, the first UPCB and the
        // LPCB.
        EXPECT_EQ(console.find(" m_first_UPCB_blk[2] = 82 m_first_LPCB_blk[2] = 95\n") != std::string::npos,
                  c.scheme == kTrv);
        EXPECT_EQ(console.find("OK1\n") != std::string::npos, c.scheme == kXsr);
        const size_t dtorFrom = Console().size();
        r.Teardown();
        EXPECT_NE(Console().find(c.dtor, dtorFrom), std::string::npos);
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// Block 511 as a control block prints its index among the control blocks.
TEST_F(Gbbm22, PageRequestOfBlock511IsTraced) {
    for (uint32_t scheme : {kTrv, kXsr}) {
        SCOPED_TRACE(scheme);
        SetUp();
        Job j = SmallJob(scheme, 8, false);
        j.g = rig::Small8(1024, 1024);
        j.g.pagesPerBlk = 2;
        j.ubaStart = 0;
        j.unlocked = 100;
        // Chosen so that block 511 falls among the control blocks: 1024 - 514 = 510 image blocks,
        // and 511 - 510 = 1.
        j.rbaStart = 1024 - 514;
        j.rbaBlocks = 514;  // UBA blocks 510: block 511 is control block 1
        ApplySettings(host, j);
        SchemeRig r(host, j.g);
        r.Init(scheme);
        r.PowerUp();
        ASSERT_EQ(j.UbaBlocks(), 510u);
        ImagePageInfo info = host.MakeWindow(0, 1);
        BadBlockMgr::DATA_MODE_E mode{};
        BadBlockMgr::uchar* ptrs[4] = {};
        const size_t from = Console().size();
        r.Scheme()->PageDataGet(511, 0, mode, ptrs, info);
        EXPECT_NE(Console().find("block_num = 511, blk_num = 1\n", from), std::string::npos);
        host.ReleaseWindow(info);
        r.Teardown();
        TearDown();
    }
}

TEST_F(Gbbm22, BlocksAndPagesOutOfRange) {
    for (uint32_t scheme : {kTrv, kXsr}) {
        SCOPED_TRACE(scheme);
        SetUp();
        Job j = SmallJob(scheme, 8, false);
        ApplySettings(host, j);
        SchemeRig r(host, j.g);
        r.Init(scheme);
        r.PowerUp();
        BadBlockMgr* s = r.Scheme();
        // The last valid logical block, 81 on 0x4D and 78 on 0x106.
        const uint32_t last = j.UbaBlocks() + j.Ctrl() - 1;
        ImagePageInfo info = host.MakeWindow(0, 1);
        BadBlockMgr::ulong phys[4];
        BadBlockMgr::DATA_MODE_E mode{};
        BadBlockMgr::uchar* ptrs[4] = {};
        struct Req {
            uint32_t blk, page;
            bool translate;
            // The expected error code, with 0 meaning that no error is raised.
            uint32_t code;
        };
        // Both entry points must accept the last control block and refuse the next two. The last
        // two rows do the same for pages: 7 is the last of the 8 pages and 8 is refused.
        const Req reqs[] = {
            {last, 0, true, 0},      {last + 1, 0, true, 40},  {last + 2, 0, true, 40},
            {last, 0, false, 0},     {last + 1, 0, false, 40}, {last + 2, 0, false, 40},
            {j.UbaBlocks(), 8, false, 40}, {j.UbaBlocks(), 7, false, 0},
        };
        for (const Req& q : reqs) {
            SCOPED_TRACE(std::to_string(q.blk) + "/" + std::to_string(q.page));
            const auto e = Catch([&] {
                if (q.translate)
                    s->BlockNumTranslate(q.blk, phys);
                else
                    s->PageDataGet(q.blk, q.page, mode, ptrs, info);
            });
            EXPECT_EQ(e.code, q.code);
            if (q.code != 0) {
                EXPECT_FALSE(e.hasText);
            }
        }
        host.ReleaseWindow(info);
        r.Teardown();
        TearDown();
    }
}

struct SizeCase {
    const char* name;
    uint32_t scheme;
    uint32_t mainWords, spareWords;
    uint8_t width;
    uint32_t generateCode;  // from BadBlocksReadNotify
    const char* generateText;
    // Requested only if power-up succeeded. In rows that fail there, this code is not compared.
    uint32_t pageCode;  // from a control page request
    const char* pageText;
};

TEST_F(Gbbm22, PageSizes) {
    // On 0x106 the 2048-word page passes power-up and fails at the first control page request, so
    // the two stages have separate columns.
    const SizeCase cases[] = {
        {"TrvSmall8", kTrv, 512, 16, 8, 0, "", 0, ""},
        {"TrvSmall16", kTrv, 512, 16, 16, 0, "", 0, ""},
        {"TrvLarge16", kTrv, 1024, 32, 16, 0, "", 0, ""},
        {"TrvWords2048", kTrv, 2048, 64, 16, 0, "", 0, ""},
        {"TrvWords256", kTrv, 256, 8, 8, 552, "Under development.", 552, "Under development."},
        {"TrvWords4096", kTrv, 4096, 128, 16, 552, "Not defined spare area.", 552, "Not defined spare area."},
        {"XsrSmall8", kXsr, 512, 16, 8, 0, "", 0, ""},
        {"XsrSmall16", kXsr, 512, 16, 16, 0, "", 0, ""},
        {"XsrLarge16", kXsr, 1024, 32, 16, 0, "", 0, ""},
        {"XsrWords2048", kXsr, 2048, 64, 16, 0, "", 552, "Under development."},
        {"XsrWords256", kXsr, 256, 8, 8, 552, "Under development.", 552, "Under development."},
        {"XsrWords4096", kXsr, 4096, 128, 16, 552, "Not defined spare area.", 552, "Not defined spare area."},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Job j = SmallJob(c.scheme, 8, false);
        j.g.mainWords = c.mainWords;
        j.g.spareWords = c.spareWords;
        j.g.width = c.width;
        ApplySettings(host, j);
        SchemeRig r(host, j.g);
        // Gives one socket an unlocked bad block, so its map is not empty at any of these sizes.
        r.SetBadBlocks(1, {50});
        r.Init(c.scheme);
        const size_t consoleFrom = Console().size();
        auto e = Catch([&] { r.PowerUp(); });
        EXPECT_EQ(e.code, c.generateCode);
        if (c.generateCode != 0) {
            EXPECT_EQ(e.text, c.generateText);
            EXPECT_EQ(e.file, j.File());
        } else {
            ImagePageInfo info = host.MakeWindow(j.UbaBlocks(), 4);
            BadBlockMgr::DATA_MODE_E mode{};
            BadBlockMgr::uchar* ptrs[4] = {};
            e = Catch([&] { r.Scheme()->PageDataGet(j.UbaBlocks() + j.FirstLpcb(), 0, mode, ptrs, info); });
            EXPECT_EQ(e.code, c.pageCode);
            if (c.pageCode != 0) {
                EXPECT_EQ(e.text, c.pageText);
            }
            host.ReleaseWindow(info);
        }
        const bool notDefined = std::string(c.generateText) == "Not defined spare area." ||
                                std::string(c.pageText) == "Not defined spare area.";
        // The page size is printed exactly when the error is the one about an undefined spare
        // area, and must be absent otherwise.
        EXPECT_EQ(Console().find("m_page_size = " + std::to_string(c.mainWords) + "\n", consoleFrom) !=
                      std::string::npos,
                  notDefined);
        r.Teardown();
        TearDown();
    }
}

// More listed bad blocks than the map holds fail the socket on both.
TEST_F(Gbbm22, MapLimitFailsTheSocket) {
    for (uint32_t scheme : {kTrv, kXsr}) {
        SCOPED_TRACE(scheme);
        SetUp();
        Job j;
        j.scheme = scheme;
        j.g = rig::BuildGeometry();
        j.g.devBlocks = j.g.imgBlocks = 400;
        j.g.pagesPerBlk = 2;
        j.ubaStart = 2;
        j.unlocked = 100;
        j.rbaStart = 250;
        // Leaves room for 150 - 6 = 144 or 150 - 3 = 147 replacements, more than the 128 needed,
        // so the map is what runs out and not the RBA.
        j.rbaBlocks = 150;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        std::set<uint32_t> b128;
        // Blocks 101 to 228 are 128 unlocked blocks, one more than the 127 pairs that fit after
        // the 4-byte header of a 512-byte sector.
        for (uint32_t b = 101; b < 229; ++b) b128.insert(b);
        r.SetBadBlocks(2, b128);
        r.Init(scheme);
        r.PowerUp();
        const auto log = Log();
        // The log numbers sockets from 1, so DUT3 is socket 2. Power-up does not raise an error;
        // that socket alone is marked as failed, and socket 1 is checked to be unaffected.
        EXPECT_NE(std::find(log.begin(), log.end(), "Map table is too small for 128 blocks on DUT3 \n"), log.end());
        EXPECT_TRUE(host.DutFailed(2));
        EXPECT_FALSE(host.DutFailed(1));
        r.Teardown();
        TearDown();
    }
}

}  // namespace
