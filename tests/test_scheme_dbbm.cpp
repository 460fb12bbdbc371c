// The "dBBM5.00" header schemes: Datalight FlashFX Pro 3.3 (0xCE), its
// BCM5892 form (0xD0) and FlashFX Tera (0x107), through the scheme rig: four
// sockets with different bad blocks, each socket's device byte for byte
// against pages built here from the header format, a target-side decoder
// that finds each socket's header by its signature and CRC and recovers
// every image block, the code of the header pages, and the edge cases and
// refusals as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DbbmHeader.h"
#include "NandSwEcc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

#if defined(NANDALG_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kV33 = 0xCE;
constexpr uint32_t kBcm = 0xD0;
constexpr uint32_t kTera = 0x107;

// ---------------------------------------------------------------------------
// The job and the model of one socket, from the format.

struct Job {
    // Geometry under test plus the optional host settings. An empty optional means the setting is
    // not written to the host at all, so the scheme meets a missing value, not a zero.
    uint32_t scheme = kV33;
    Geometry g;
    std::optional<uint32_t> maxAllowed;
    std::optional<uint32_t> serial;
    std::optional<uint32_t> eccStoreFrom;

    // Only 0x107 counts as Tera, so the BCM5892 form takes the same branch as V33 in R, H and
    // Assign.
    bool Tera() const { return scheme == kTera; }
    uint32_t N() const { return g.devBlocks; }
    // Number of reserve blocks at the top of the device. A maximum is taken only when it is below
    // the device size: with 4096 blocks, 40 is used, while 4096 and 5000 are ignored. Otherwise
    // the share is 24 or 20 per 1024 blocks, multiplied before dividing so that 256 blocks give 6
    // or 5 and 4096 give 96 or 80.
    uint32_t R() const {
        if (maxAllowed && *maxAllowed < N()) return *maxAllowed;
        return N() * (Tera() ? 20 : 24) / 1024;
    }
    // The entry table reaches two blocks further down than the reserve itself, so 4096 blocks with
    // R = 96 need 98 entries.
    uint32_t Rres() const { return R() + 2; }
    // Image block whose place the header takes. It counts from the image size, not the device
    // size: an image of 3000 blocks gives 2998, or 2999 for Tera, while the header still lands
    // near the top of the device.
    uint32_t H() const { return g.imgBlocks - (Tera() ? 1 : 2); }
    // 48 fixed bytes and one 32-bit entry for each of the Rres blocks: 98 entries make 440 bytes.
    uint32_t HeaderBytes() const { return 48 + 4 * Rres(); }
    uint32_t MainBytes() const { return g.mainWords * g.WordBytes(); }
    uint32_t SpareBytes() const { return g.spareWords * g.WordBytes(); }
    uint32_t Sectors() const { return MainBytes() / 512; }
    // Spare offset of the first sector code. Three bytes per sector and two more for the code over
    // the spare bytes must fit, or the default is used: with 64 spare bytes and 4 sectors, 50 + 12
    // + 2 = 64 is kept and 51 falls back to 32. Tera's value is taken unchecked because the scheme
    // refuses a bad one in Init.
    uint32_t EccAt() const {
        if (eccStoreFrom && (Tera() || *eccStoreFrom + 3 * Sectors() + 2 <= SpareBytes())) return *eccStoreFrom;
        return MainBytes() == 512 ? 8 : 32;
    }
    // Image blocks the host programs: all but the reserve's, H kept.
    std::set<uint32_t> Programmed() const {
        // With 256 blocks and R = 6 the set is 0 to 249 plus 254; for Tera with R = 5 it is 0 to
        // 250 plus 255.
        std::set<uint32_t> s;
        for (uint32_t b = 0; b < g.imgBlocks; ++b)
            if (b < N() - R() || b == H()) s.insert(b);
        return s;
    }
};

// Writes only the settings the job holds. Tests that drive the rig themselves call this before
// Init, which is where the settings' effects are checked.
void ApplySettings(sim::SimHost& host, const Job& j) {
    if (j.maxAllowed) host.SetNumber("BB: max allowed", *j.maxAllowed);
    if (j.serial) host.SetNumber("Serial Number", *j.serial);
    if (j.eccStoreFrom) host.SetNumber("ECC store from", *j.eccStoreFrom);
}

// Expected block assignment of one socket. header is the device block that receives the header,
// named is the second header block, whose number the header carries at 0x24.
struct SocketModel {
    std::set<uint32_t> bad;
    uint32_t header = 0, named = 0;
    std::map<uint32_t, uint32_t> repl;  // bad user block -> replacement
    bool exhausted = false;
    // H is tested before the replacements, since its data goes to the header block even when
    // device block H is itself bad and has an entry in repl.
    uint32_t DeviceOf(const Job& j, uint32_t img) const {
        if (img == j.H()) return header;
        auto it = repl.find(img);
        return it == repl.end() ? img : it->second;
    }
};

// Models the block choice for one bad-block set. The two highest good blocks become the header
// pair, then bad user blocks get replacements from the top down. Example with N = 256, R = 6 and
// bad {20, 254, 255}: first is 253 (named), second is 252 (header), and 20 moves to 251.
SocketModel Assign(const Job& j, const std::set<uint32_t>& bad) {
    SocketModel m;
    m.bad = bad;
    auto isBad = [&](uint32_t b) { return bad.count(b) != 0; };
    // Neither downward scan has a lower bound, so the bad set must leave at least two good blocks.
    uint32_t first = j.N() - 1;
    while (isBad(first)) --first;
    uint32_t second = first - 1;
    while (isBad(second)) --second;
    // The two families use the pair the other way round: Tera writes its header to the highest
    // good block, the others to the one below it.
    m.header = j.Tera() ? first : second;
    m.named = j.Tera() ? second : first;
    // A replacement may land on this lowest reserve block but not below it.
    const uint32_t floor = j.N() - j.R();
    // Signed and wide so that running past block 0 stays an ordinary comparison; it starts one
    // above the last block because each use decrements first.
    int64_t c = j.N();
    // The set iterates in ascending order, so the lowest bad block gets the highest free reserve
    // block. With {5, 100, 252} in 256 blocks, 5 gets 253, then 252 is skipped as bad and 100 gets
    // 251.
    for (uint32_t x : bad) {
        // A bad block equal to the floor still gets a replacement. ExpectedHeader uses the
        // matching strict bound for self entries, so a bad block is handled in one of the two ways
        // and not both.
        if (x > floor || m.exhausted) continue;
        --c;
        while (c == m.header || c == m.named || (c >= 0 && isBad(static_cast<uint32_t>(c)))) --c;
        // With R = 6 and bad blocks 10 to 14, the first four take 253 down to 250; the fifth would
        // reach 249, a user block, so the socket is marked exhausted and later bad blocks are
        // passed over.
        if (c < floor) {
            m.exhausted = true;
            continue;
        }
        m.repl[x] = static_cast<uint32_t>(c);
    }
    return m;
}

// Bitwise reflected CRC-32 with an all-ones start and a final inversion. The expression 0u - (c &
// 1u) is all ones or zero, so the polynomial is applied only when the bit shifted out is set.
uint32_t StandardCrc32(const uint8_t* d, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= d[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The header as the target reads it (before any byte-pair exchange).
Bytes ExpectedHeader(const Job& j, const SocketModel& m) {
    // Entries that are not written below stay 0xFFFFFFFF, the value Decode skips as unused.
    Bytes h(j.HeaderBytes(), 0xFF);
    std::memcpy(h.data(), "dBBM5.00", 8);
    hw::store_le32(&h[0x08], j.serial.value_or(0));
    hw::store_le32(&h[0x0C], 12);
    hw::store_le16(&h[0x10], static_cast<uint16_t>(j.g.pagesPerBlk));
    // Finds the base-2 logarithm of the page's main size: 2048 bytes give 11, 512 give 9.
    uint8_t shift = 1;
    while ((1u << shift) < j.MainBytes()) ++shift;
    h[0x12] = shift;
    h[0x13] = 0;
    hw::store_le16(&h[0x14], static_cast<uint16_t>(j.Rres()));
    hw::store_le16(&h[0x16], 0);
    hw::store_le32(&h[0x18], j.N() - j.Rres());
    // Decode reads this count to learn how long the header is, so it must agree with the table
    // size.
    hw::store_le32(&h[0x1C], j.Rres());
    hw::store_le32(&h[0x20], 1);
    hw::store_le32(&h[0x24], m.named & 0xFFFFFF);
    hw::store_le32(&h[0x28], 0);
    // The CRC is taken over the whole header with its own field zero, so the field is cleared here
    // and filled only after the entries are in.
    hw::store_le32(&h[0x2C], 0);
    // Entries count down from the end of the device: the last block is at 0x30, the one before it
    // at 0x34. Blocks further down than Rres have no slot and are dropped.
    auto entry = [&](uint32_t dev, uint32_t v) {
        const uint32_t jj = j.N() - dev;
        if (jj >= 1 && jj <= j.Rres()) hw::store_le32(&h[0x30 + 4 * (jj - 1)], v);
    };
    // Three kinds of entry: a replacement holds the user block it stands for, a bad reserve block
    // holds its own number, and the header pair holds its number with 1 in the top four bits.
    // Replacements skip bad and header blocks, so no slot is written twice. With 4095 bad of 4096,
    // the first two words are 0xFFF and 0x10000FFE.
    for (auto [b, r] : m.repl) entry(r, b);
    for (uint32_t b : m.bad)
        if (b > j.N() - j.R()) entry(b, b);
    entry(m.header, m.header | 0x10000000u);
    entry(m.named, m.named | 0x10000000u);
    hw::store_le32(&h[0x2C], StandardCrc32(h.data(), h.size()));
    return h;
}

// Exchanges the bytes of each 16-bit word, turning device order into target order or back;
// applying it twice restores the data.
void SwapPairs(Bytes& b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

// NANDCalcSwEcc from its definition, byte by byte.
uint32_t RefSwEcc(const uint8_t* d, uint32_t n) {
    // Bits 0 to 2 and 12 to 14 collect parities over bit positions within the bytes, bits 3 to 11
    // and 15 to 23 parities over the byte index. Each of the 12 address bits has a pair 12 apart,
    // the lower for address bit 1 and the upper for address bit 0.
    uint32_t e = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = d[i];
        auto b = [v](uint32_t k) { return (v >> k) & 1u; };
        const uint32_t cp0 = b(0) ^ b(2) ^ b(4) ^ b(6), cp1 = b(1) ^ b(3) ^ b(5) ^ b(7);
        const uint32_t cp2 = b(0) ^ b(1) ^ b(4) ^ b(5), cp3 = b(2) ^ b(3) ^ b(6) ^ b(7);
        const uint32_t cp4 = b(0) ^ b(1) ^ b(2) ^ b(3), cp5 = b(4) ^ b(5) ^ b(6) ^ b(7);
        e ^= cp1 | cp3 << 1 | cp5 << 2 | cp0 << 12 | cp2 << 13 | cp4 << 14;
        // Only a byte with odd parity touches the index bits. Nine index bits cover 512 positions,
        // so n must not exceed 512.
        if (__builtin_parity(v) != 0)
            for (uint32_t k = 0; k < 9; ++k) e ^= 1u << (((i >> k) & 1u) != 0 ? 3 + k : 15 + k);
    }
    return e;
}

// Stores the code inverted, low byte first: 0xFBF040 becomes BF 0F 04. A sector of all 0xFF has
// code 0 and so is stored as FF FF FF, the same as erased spare bytes.
void PutSwEcc(uint8_t* at, const uint8_t* sector) {
    const uint32_t e = RefSwEcc(sector, 512);
    at[0] = static_cast<uint8_t>(~e);
    at[1] = static_cast<uint8_t>(~(e >> 8));
    at[2] = static_cast<uint8_t>(~(e >> 16));
}

// Page p of the header block on a socket: the image page of block H with
// the header over its main area, then the scheme's spare bytes.
Bytes ExpectedHeaderPage(const Job& j, const SocketModel& m, const Bytes& imagePage, uint32_t p) {
    Bytes header = ExpectedHeader(j, m);
    // The padding makes the slice for page p always lie within the buffer, and whatever follows
    // the header reads as 0xFF.
    header.resize(j.HeaderBytes() + j.MainBytes() * (p + 1), 0xFF);
    if (j.g.width == 16) SwapPairs(header);
    Bytes out = imagePage;
    std::memcpy(out.data(), &header[p * j.MainBytes()], j.MainBytes());
    // V33 changes the main area only; the spare bytes remain those of the image page.
    if (j.scheme == kV33) return out;
    // The spare offsets and the codes are defined in target byte order, so a 16-bit page is
    // exchanged here and exchanged back before it is returned.
    if (j.g.width == 16) SwapPairs(out);
    uint8_t* spare = out.data() + j.MainBytes();
    const bool large = j.MainBytes() == 2048;
    const uint8_t marker[4] = {0x42, 0x64, 0xD9, 0x12};
    if (j.scheme == kBcm) {
        std::memcpy(spare + (large ? 2 : 0), marker, 4);
        spare[large ? 1 : 4] = 0x0F;
    } else {
        if (large) {
            // The C2 pair at 44 and 45, or 11 and 12 on small pages, and the marker bytes are
            // fixed places which the sector codes must avoid; this is what limits Tera's ECC
            // position.
            spare[0] = 0xFF, spare[1] = 0x0F, spare[44] = spare[45] = 0xC2;
            std::memcpy(spare + 2, marker, 4);
        } else {
            std::memcpy(spare, marker, 4);
            spare[4] = 0x0F, spare[5] = 0xFF, spare[11] = spare[12] = 0xC2;
        }
    }
    // The sector codes go in before the code over the spare bytes, because that one covers the
    // first 32 or 8 spare bytes and a store position of 0 puts sector codes among them.
    for (uint32_t k = 0; k < j.Sectors(); ++k) PutSwEcc(spare + j.EccAt() + 3 * k, out.data() + 512 * k);
    if (j.scheme == kBcm) {
        // The covered spare bytes are padded with 0xFF to a full 512-byte input. Padding bytes
        // have even parity and add nothing to the code.
        Bytes block(512, 0xFF);
        std::memcpy(block.data(), spare, large ? 32 : 8);
        const uint32_t e = RefSwEcc(block.data(), 512);
        const uint8_t t0 = static_cast<uint8_t>(~e), t1 = static_cast<uint8_t>(~(e >> 8)),
                      t2 = static_cast<uint8_t>(~(e >> 16));
        spare[j.EccAt() + 3 * j.Sectors()] = t0;
        // Only 16 of the 24 code bits are kept: 0 to 7 and 12 to 19. The dropped ones are the
        // pairs for index bits 5 to 8, which are clear for the positions 0 to 31 where the spare
        // bytes lie.
        spare[j.EccAt() + 3 * j.Sectors() + 1] = static_cast<uint8_t>(t1 >> 4 | (t2 & 0x0F) << 4);
    }
    if (j.g.width == 16) SwapPairs(out);
    return out;
}

// ---------------------------------------------------------------------------
// The target-side decoder: the header block is the block whose page 0 holds
// "dBBM5.00" with a CRC that matches; it names the other header block; its
// entries say which reserve block stands for which user block.

struct Decoded {
    std::optional<uint32_t> header;
    uint32_t named = 0;
    bool namedIsHeaderBlock = false;  // the entry of the named block carries flag 1
    std::map<uint32_t, uint32_t> repl;  // user block -> reserve block
};

Decoded Decode(const Job& j, const rig::SimNand& nand) {
    Decoded d;
    // Scans from the last block down and stops at the first valid header. The test and decrement
    // in one step let the unsigned counter include block 0 without wrapping inside the loop.
    for (uint32_t b = j.N(); b-- > 0 && !d.header;) {
        const uint8_t* p = nand.Page(b, 0);
        if (p == nullptr) continue;
        Bytes h(p, p + j.MainBytes());
        if (j.g.width == 16) SwapPairs(h);
        if (std::memcmp(h.data(), "dBBM5.00", 8) != 0) continue;
        // The entry count has to be read before the CRC is checked, since it decides how many
        // bytes the CRC covers.
        const uint32_t rres = hw::load_le32(&h[0x1C]);
        const uint32_t bytes = 48 + 4 * rres;
        // A header longer than a page continues on the next pages.
        for (uint32_t q = 1; h.size() < bytes; ++q) {
            const uint8_t* more = nand.Page(b, q);
            Bytes m(more, more + j.MainBytes());
            if (j.g.width == 16) SwapPairs(m);
            h.insert(h.end(), m.begin(), m.end());
        }
        h.resize(bytes);
        const uint32_t crc = hw::load_le32(&h[0x2C]);
        // The stored CRC was computed with this field zero, so it is cleared before the
        // comparison. A block that fails is passed over and the scan goes on downwards.
        hw::store_le32(&h[0x2C], 0);
        if (StandardCrc32(h.data(), h.size()) != crc) continue;
        d.header = b;
        d.named = hw::load_le32(&h[0x24]) & 0xFFFFFF;
        // Slot k describes device block N - k, the inverse of the entry rule in ExpectedHeader.
        for (uint32_t k = 1; k <= rres; ++k) {
            const uint32_t e = hw::load_le32(&h[0x30 + 4 * (k - 1)]);
            const uint32_t dev = j.N() - k;
            if (e == 0xFFFFFFFFu) continue;
            // Flagged entries mark header blocks and are not replacements. The flag counts for the
            // named block only when the number and the slot agree.
            if ((e >> 28) == 1) {
                if ((e & 0x0FFFFFFF) == d.named && dev == d.named) d.namedIsHeaderBlock = true;
                continue;
            }
            // A reserve block that names itself is bad. With 256 blocks and bad {10, 255}, slot 1
            // holds 255 and is ignored, while slot 4 holds 10 and gives 10 -> 252.
            if (e != dev) d.repl[e] = dev;
        }
    }
    return d;
}

// Repeatable page content seeded from block and page number, so that data written to the wrong
// place shows up in a comparison. Bytes come from bits 16 to 23 because the low bits of such a
// generator repeat after short periods.
Bytes PatternPage(uint32_t pageBytes, uint32_t blk, uint32_t page) {
    Bytes b(pageBytes);
    uint32_t x = blk * 2654435761u ^ (page + 1) * 40503u;
    for (uint32_t i = 0; i < pageBytes; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

void FillImage(sim::SimHost& host, const Geometry& g, const std::set<uint32_t>& blocks) {
    for (uint32_t b : blocks)
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) host.Image().SetPage(b, p, PatternPage(g.PageBytes(), b, p));
}

// Devices: 256 blocks of 4 pages (R = 6 or 5), 2048 + 64 bytes or 512 + 16.
Job LargeJob(uint32_t scheme) {
    Job j;
    j.scheme = scheme;
    j.g = rig::Large8(256, 256, 4);
    // Tera has no default position and refuses to start without one. Four sectors from 32 use
    // bytes 32 to 43, just short of the fixed pair at 44.
    if (scheme == kTera) j.eccStoreFrom = 32;
    return j;
}
Job SmallJob(uint32_t scheme) {
    Job j = LargeJob(scheme);
    j.g = rig::Small8(256, 256);
    j.g.pagesPerBlk = 4;
    // The one sector code then takes bytes 8 to 10, just below the fixed pair at 11.
    if (scheme == kTera) j.eccStoreFrom = 8;
    return j;
}

// Bad blocks: none; the last block and a user block; a run at the top and a
// user block (the reserve of 256 blocks holds no more); one inside the reserve and two user blocks.
std::array<std::set<uint32_t>, 4> FourSockets(const Job& j) {
    // Block n - 4 = 252 is within the reserve for R = 6 and R = 5, which forces the second
    // replacement of the last socket to step over it.
    const uint32_t n = j.N();
    return {std::set<uint32_t>{}, std::set<uint32_t>{10, n - 1}, std::set<uint32_t>{20, n - 2, n - 1},
            std::set<uint32_t>{5, 100, n - 4}};
}

class Dbbm : public BbmFixture {
protected:
    // The cast is unchecked, so it is valid only after Init with one of the three ids, whose
    // schemes use this header format.
    static DbbmHeaderFormat* Core(const SchemeRig& r) { return static_cast<DbbmHeaderFormat*>(r.Scheme()); }

    // Every programmed block of a socket: the header block's pages, the user
    // blocks in place or on their replacements; nothing else written.
    void ExpectSocketContents(const Job& j, const SchemeRig& r, int s, const SocketModel& m,
                              const std::set<uint32_t>& programmed) {
        const rig::SimNand& nand = r.Nand(s);
        // Keyed by device block, so two image blocks sent to the same place are caught before any
        // data is compared.
        std::map<uint32_t, uint32_t> expected;  // device block -> image block
        for (uint32_t i : programmed) {
            const uint32_t dev = m.DeviceOf(j, i);
            ASSERT_EQ(expected.count(dev), 0u) << "socket " << s << ": device block " << dev << " used twice";
            expected[dev] = i;
        }
        // Equal counts together with the membership check below prove that the written blocks are
        // exactly the expected ones.
        EXPECT_EQ(nand.ProgrammedBlocks().size(), expected.size()) << "socket " << s;
        for (uint32_t b : nand.ProgrammedBlocks())
            EXPECT_EQ(expected.count(b), 1u) << "socket " << s << ": unexpected block " << b << " written";
        for (const auto& [dev, img] : expected) {
            for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                const Bytes image = host.Image().Page(img * j.g.pagesPerBlk + p);
                // Only the pages that the header reaches are rebuilt; the rest of block H must
                // carry the plain image. An 80-byte header on 2048-byte pages affects page 0
                // alone.
                const Bytes want = img == j.H() && p <= j.HeaderBytes() / j.MainBytes()
                                       ? ExpectedHeaderPage(j, m, image, p)
                                       : image;
                const uint8_t* got = nand.Page(dev, p);
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(Bytes(got, got + want.size()), want)
                    << "socket " << s << " device block " << dev << " page " << p << " (image block " << img << ")";
            }
        }
    }

    // Reads the socket back through the decoded table rather than the model, so this shows that
    // the header on the device is enough to find the user blocks.
    void ExpectDecoded(const Job& j, const SchemeRig& r, int s, const SocketModel& m,
                       const std::set<uint32_t>& programmed) {
        const Decoded d = Decode(j, r.Nand(s));
        ASSERT_TRUE(d.header) << "socket " << s << ": no header found";
        EXPECT_EQ(*d.header, m.header) << s;
        EXPECT_EQ(d.named, m.named) << s;
        EXPECT_TRUE(d.namedIsHeaderBlock) << s;
        EXPECT_NE(d.named, *d.header) << s;
        EXPECT_EQ(d.repl, m.repl) << s;
        for (uint32_t i : programmed) {
            if (i == j.H()) continue;  // the header's own block
            auto it = d.repl.find(i);
            const uint32_t dev = it == d.repl.end() ? i : it->second;
            for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                const uint8_t* got = r.Nand(s).Page(dev, p);
                ASSERT_NE(got, nullptr) << "socket " << s << " image block " << i;
                ASSERT_EQ(Bytes(got, got + j.g.PageBytes()), host.Image().Page(i * j.g.pagesPerBlk + p))
                    << "socket " << s << " image block " << i << " page " << p;
            }
        }
    }

    rig::PlacementCase Placement(const std::string& name, const Job& j, const std::array<std::set<uint32_t>, 4>& bad,
                                 uint8_t failing = 0, std::vector<std::string> texts = {}) {
        rig::PlacementCase c;
        c.name = name;
        c.g = j.g;
        c.scheme = j.scheme;
        c.bad = bad;
        c.failing = failing;
        c.texts = texts;
        // Job is captured by value because the row is run after this function and its arguments
        // are gone.
        c.settings = [j](sim::SimHost& h) {
            ApplySettings(h, j);
            FillImage(h, j.g, j.Programmed());
        };
        // Only the header block's expected place is entered in the map; the user blocks are
        // compared by the check below.
        for (int s = 0; s < 4; ++s) {
            const SocketModel m = Assign(j, bad[s]);
            c.map[j.H()][s] = m.header;
        }
        c.check = [this, j, bad, failing](const SchemeRig& r) {
            for (int s = 0; s < 4; ++s) {
                // Bit s of failing stands for socket s, so 0x2 leaves out the second socket, whose
                // contents are not compared.
                if ((failing >> s) & 1u) continue;
                SCOPED_TRACE("socket " + std::to_string(s));
                const SocketModel m = Assign(j, bad[s]);
                EXPECT_EQ(Core(r)->m_HeaderPhyBlock[s], m.header);
                EXPECT_EQ(Core(r)->m_HeaderPhyBlockNext[s], m.named);
                ExpectSocketContents(j, r, s, m, j.Programmed());
                ExpectDecoded(j, r, s, m, j.Programmed());
            }
        };
        return c;
    }
};

TEST_F(Dbbm, FourSocketsByteForByteOnEveryDevice) {
    std::vector<rig::PlacementCase> cases;
    for (uint32_t scheme : {kV33, kBcm, kTera}) {
        const std::string id = scheme == kV33 ? "V33" : scheme == kBcm ? "Bcm5892" : "Tera";
        const Job large = LargeJob(scheme);
        cases.push_back(Placement(id + "Large8", large, FourSockets(large)));
        if (scheme != kV33) {
            const Job small = SmallJob(scheme);
            cases.push_back(Placement(id + "Small8", small, FourSockets(small)));
        }
    }
    RunPlacements(cases);
}

// This build's device, 4096 blocks of 64 pages of 1024 + 64 16-bit words:
// a few image blocks selected, the header block added by the scheme.
TEST_F(Dbbm, BuildGeometryFourSockets) {
    for (uint32_t scheme : {kV33, kBcm, kTera}) {
        SCOPED_TRACE(scheme);
        SetUp();
        Job j;
        j.scheme = scheme;
        j.g = rig::BuildGeometry();
        j.serial = 0x12345678;
        if (scheme == kTera) j.eccStoreFrom = 32;
        const std::array<std::set<uint32_t>, 4> bad = {std::set<uint32_t>{}, std::set<uint32_t>{7, 4095},
                                                       std::set<uint32_t>{3, 4093, 4094, 4095},
                                                       std::set<uint32_t>{1, 2000, 4050}};
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
        // Blocks 3, 7 and 2000 are bad on some sockets and so exercise replacement; 3999 is the
        // last user block when R = 96 puts the reserve at 4000.
        const std::set<uint32_t> chosen = {0, 1, 2, 3, 7, 2000, 3999};
        host.SetDefaultSelection(0, false);
        for (uint32_t b : chosen) host.BlockRangeSet(1, b, 1);
        host.BlockRangeCommit();
        std::set<uint32_t> all = chosen;
        // H is not selected by the test. It belongs to the expected set because Init must add it,
        // which the SocketStateGet check after Init confirms.
        all.insert(j.H());
        FillImage(host, j.g, all);
        r.Init(scheme);
        EXPECT_TRUE(host.SocketStateGet(1, j.H()));
        r.PowerUp();
        r.Program();
        r.Verify();
        EXPECT_EQ(r.BlocksProgrammed(), all.size());
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        for (int s = 0; s < 4; ++s) {
            const SocketModel m = Assign(j, bad[s]);
            ExpectSocketContents(j, r, s, m, all);
            ExpectDecoded(j, r, s, m, all);
        }
        r.Teardown();
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// The 4096-block layouts and the edge cases of the header.

struct LayoutCase {
    const char* name;
    uint32_t scheme;
    uint32_t imgBlocks;
    std::optional<uint32_t> maxAllowed;
    std::set<uint32_t> bad;
    uint32_t R, headerBytes, H, header, named;
    uint32_t entry1, entry2;
};

TEST_F(Dbbm, HeaderLayouts) {
    const LayoutCase cases[] = {
        {"V33NoBadBlock", kV33, 4096, std::nullopt, {}, 96, 440, 4094, 4094, 4095, 0x10000FFF, 0x10000FFE},
        {"V33LastBlockBad", kV33, 4096, std::nullopt, {4095}, 96, 440, 4094, 4093, 4094, 4095, 0x10000FFE},
        {"V33MaxAllowedTaken", kV33, 4096, 40u, {}, 40, 216, 4094, 4094, 4095, 0x10000FFF, 0x10000FFE},
        {"V33MaxAllowedAtDeviceIgnored", kV33, 4096, 4096u, {}, 96, 440, 4094, 4094, 4095, 0x10000FFF, 0x10000FFE},
        {"V33MaxAllowedAboveIgnored", kV33, 4096, 5000u, {}, 96, 440, 4094, 4094, 4095, 0x10000FFF, 0x10000FFE},
        {"V33ImageSmaller", kV33, 3000, std::nullopt, {}, 96, 440, 2998, 4094, 4095, 0x10000FFF, 0x10000FFE},
        {"TeraNoBadBlock", kTera, 4096, std::nullopt, {}, 80, 376, 4095, 4095, 4094, 0x10000FFF, 0x10000FFE},
        {"TeraLastBlockBad", kTera, 4096, std::nullopt, {4095}, 80, 376, 4095, 4094, 4093, 4095, 0x10000FFE},
        {"TeraImageSmaller", kTera, 3000, std::nullopt, {}, 80, 376, 2999, 4095, 4094, 0x10000FFF, 0x10000FFE},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Job j;
        j.scheme = c.scheme;
        j.g = rig::BuildGeometry();
        j.g.imgBlocks = c.imgBlocks;
        j.maxAllowed = c.maxAllowed;
        if (c.scheme == kTera) j.eccStoreFrom = 32;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // Only socket 2 gets the case's bad blocks, so the later checks must read index 2 in the
        // arrays of four.
        r.SetBadBlocks(2, c.bad);
        r.Init(c.scheme);
        DbbmHeaderFormat* core = Core(r);
        EXPECT_EQ(core->m_blk_bad_max, c.R);
        EXPECT_EQ(core->m_ReservedAreaBlocks, c.R + 2);
        EXPECT_EQ(core->m_header_bytes, c.headerBytes);
        EXPECT_EQ(core->HeaderLogicalBlock(), c.H);
        const auto log = Log();
        const std::string warnHead = "WARNNING!!!!Only #" + std::to_string(c.imgBlocks) + " blocks";
        bool warned = false, named = false;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].rfind(warnHead, 0) != 0) continue;
            warned = true;
            std::string all;
            // The warning may be spread over several log entries, so up to four are joined before
            // looking for the block number.
            for (size_t k = i; k < log.size() && k < i + 4; ++k) all += log[k];
            named = all.find("the block#" + std::to_string(c.H) + "th") != std::string::npos;
        }
        EXPECT_EQ(warned, c.imgBlocks < 4096);
        EXPECT_EQ(named, c.imgBlocks < 4096);
        // The sizes above are checked after Init alone; block positions and header bytes are read
        // once PowerUp has run.
        r.PowerUp();
        EXPECT_EQ(core->m_HeaderPhyBlock[2], c.header);
        EXPECT_EQ(core->m_HeaderPhyBlockNext[2], c.named);
        Bytes h(core->Header(2), core->Header(2) + core->m_header_bytes);
        SwapPairs(h);  // 16-bit device
        EXPECT_EQ(hw::load_le32(&h[0x30]), c.entry1);
        EXPECT_EQ(hw::load_le32(&h[0x34]), c.entry2);
        EXPECT_EQ(hw::load_le32(&h[0x18]), 4096 - (c.R + 2));
        EXPECT_EQ(hw::load_le32(&h[0x24]) & 0xFFFFFF, c.named);
        EXPECT_EQ(h[0x12], 11);
        // Compares the remaining fields, the unused entries and the CRC against the model in one
        // go.
        EXPECT_EQ(h, ExpectedHeader(j, Assign(j, c.bad)));
        BadBlockMgr::ulong phys[4];
        core->BlockNumTranslate(c.H, phys);
        EXPECT_EQ(phys[2], c.header);
        r.Teardown();
        TearDown();
    }
}

// The header CRC is the standard CRC-32: zlib's crc32 over the header with
// its CRC field zero.
TEST_F(Dbbm, HeaderCrcIsZlibsCrc32) {
#if !defined(NANDALG_HAVE_ZLIB)
    GTEST_SKIP() << "zlib cross-check skipped: no zlib in this build (the cross build)";
#else
    for (uint32_t scheme : {kV33, kTera}) {
        SCOPED_TRACE(scheme);
        SetUp();
        Job j = LargeJob(scheme);
        j.serial = 0xCAFEF00D;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // Gives every kind of entry: with R = 6 or 5 alike, 3 moves to 252 and 250 to 251, 255
        // names itself, and 254 and 253 are the flagged pair.
        r.SetBadBlocks(1, {3, 250, 255});
        r.Init(scheme);
        r.PowerUp();
        // No byte-pair exchange is needed here, unlike in HeaderLayouts, because this job uses an
        // 8-bit device.
        Bytes h(Core(r)->Header(1), Core(r)->Header(1) + Core(r)->m_header_bytes);
        const uint32_t stored = hw::load_le32(&h[0x2C]);
        hw::store_le32(&h[0x2C], 0);
        EXPECT_EQ(stored, static_cast<uint32_t>(crc32(0, h.data(), static_cast<uInt>(h.size()))));
        r.Teardown();
        TearDown();
    }
#endif
}

// ---------------------------------------------------------------------------
// NANDCalcSwEcc.

TEST(NandSwEcc, VectorsModelAndOneFlippedBit) {
    Bytes d(512, 0);
    // Bytes of all zeros or all ones have even parity in every group, so both inputs give 0.
    EXPECT_EQ(NANDCalcSwEcc(d.data(), 512), 0u);
    EXPECT_EQ(NANDCalcSwEcc(Bytes(512, 0xFF).data(), 512), 0u);
    // Bit 0 of byte 8 sets 12, 13 and 14 for the bit number. Of the index bits only bit 3 is set,
    // which gives bit 6, and the others give 15 to 17 and 19 to 23: together 0xFBF040.
    d[8] = 0x01;
    EXPECT_EQ(NANDCalcSwEcc(d.data(), 512), 0xFBF040u);
    uint8_t stored[3];
    NANDSwEccStore(d.data(), stored);
    EXPECT_EQ(Bytes(stored, stored + 3), (Bytes{0xBF, 0x0F, 0x04}));
    // The fixed seed keeps a failure repeatable.
    std::mt19937 rng(8107);
    for (uint32_t n : {512u, 100u, 8u, 1u}) {
        Bytes x(n);
        for (auto& v : x) v = static_cast<uint8_t>(rng());
        EXPECT_EQ(NANDCalcSwEcc(x.data(), n), RefSwEcc(x.data(), n)) << n;
    }
    // A flipped bit changes one bit of each pair (bit q or 12 + q for the bit
    // number, 3 + k or 15 + k for index bit k), the first when the position
    // has that bit set.
    Bytes base(512);
    for (auto& v : base) v = static_cast<uint8_t>(rng());
    const uint32_t before = NANDCalcSwEcc(base.data(), 512);
    for (uint32_t i = 0; i < 512; ++i)
        for (uint32_t k = 0; k < 8; ++k) {
            Bytes x = base;
            x[i] = static_cast<uint8_t>(x[i] ^ (1u << k));
            const uint32_t diff = before ^ NANDCalcSwEcc(x.data(), 512);
            // Rebuilds the flipped position from the lower half of each pair: bits 0 to 2 give the
            // bit number and bits 3 to 11 the byte index already times 8. Byte 8, bit 0 gives 64.
            uint32_t pos = 0;
            bool ok = (diff >> 24) == 0;
            for (uint32_t q = 0; q < 3; ++q) {
                ok = ok && (((diff >> q) ^ (diff >> (12 + q))) & 1u) == 1;
                pos |= ((diff >> q) & 1u) << q;
            }
            for (uint32_t q = 0; q < 9; ++q) {
                ok = ok && (((diff >> (3 + q)) ^ (diff >> (15 + q))) & 1u) == 1;
                pos |= ((diff >> (3 + q)) & 1u) << (3 + q);
            }
            ASSERT_TRUE(ok) << i << "/" << k;
            ASSERT_EQ(pos, 8 * i + k);
        }
}

// ---------------------------------------------------------------------------
// Settings, refusals and the reserve's limit.

TEST_F(Dbbm, EccStoreFromOfTheBcm5892Form) {
    struct Case {
        Geometry g;
        std::optional<uint32_t> value;
        uint32_t pos;
        int warnedMax;  // -1: no warning
    };
    // The largest accepted value is the spare size less 3 bytes per sector less 2: 64 - 14 = 50
    // and 16 - 5 = 11. Zero is a valid position and is not treated as unset.
    const Case cases[] = {
        {rig::Large8(256, 256, 4), std::nullopt, 32, -1},
        {rig::Large8(256, 256, 4), 50u, 50, -1},
        {rig::Large8(256, 256, 4), 51u, 32, 50},
        {rig::Large8(256, 256, 4), 52u, 32, 50},
        {rig::Large8(256, 256, 4), 0u, 0, -1},
        {rig::Small8(256, 256), std::nullopt, 8, -1},
        {rig::Small8(256, 256), 11u, 11, -1},
        {rig::Small8(256, 256), 12u, 8, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.g.mainWords) + " " + std::to_string(c.value.value_or(999)));
        SetUp();
        Job j;
        j.scheme = kBcm;
        j.g = c.g;
        j.eccStoreFrom = c.value;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // The console text accumulates, so the search starts where this case's own output begins.
        const size_t consoleFrom = Console().size();
        r.Init(kBcm);
        const auto log = Log();
        const std::string warn = "WARNNING! The value " + std::to_string(c.value.value_or(0)) +
                                 " of [ECC store from] is invalid, max #" + std::to_string(c.warnedMax) + " allowed\n";
        EXPECT_EQ(std::count(log.begin(), log.end(), warn), c.warnedMax >= 0 ? 1 : 0);
        const std::string at = "ECC result store from #" + std::to_string(c.pos) + " byte of spare area, 0 based.\n";
        EXPECT_NE(std::find(log.begin(), log.end(), at), log.end());
        EXPECT_NE(Console().find("BBMgrDatalight_v33_BCM5892 Initialize()\n", consoleFrom), std::string::npos);
        // Checks the model against the same table, since the expected header pages are built with
        // EccAt.
        EXPECT_EQ(j.EccAt(), c.pos);
        r.Teardown();
        TearDown();
    }
}

TEST_F(Dbbm, EccStoreFromOfTera) {
    struct Case {
        Geometry g;
        std::optional<uint32_t> value;
        const char* text;  // null: accepted
    };
    const char* kMissing = "<<ECC store from>> missed, check Database !!!";
    const char* kRange = "<<ECC store from>> out of range, check Database !!!";
    // The codes take 12 bytes on large pages and 3 on small ones. On large pages 6 starts just
    // after the marker, 46 just after the fixed pair, and 52 ends at byte 63; 34 would reach 45.
    // On small pages 13 ends at byte 15, 10 would cover 11 and 12, and 14 would run past the end.
    const Case cases[] = {
        {rig::Large8(256, 256, 4), std::nullopt, kMissing},
        {rig::Large8(256, 256, 4), 32u, nullptr},
        {rig::Large8(256, 256, 4), 6u, nullptr},
        {rig::Large8(256, 256, 4), 46u, nullptr},
        {rig::Large8(256, 256, 4), 52u, nullptr},
        {rig::Large8(256, 256, 4), 53u, kRange},   // past the spare area
        {rig::Large8(256, 256, 4), 34u, kRange},   // over the fixed pair
        {rig::Large8(256, 256, 4), 4u, kRange},    // over the marker
        {rig::Large8(256, 256, 4), 5000u, kRange},
        {rig::Small8(256, 256), 8u, nullptr},
        {rig::Small8(256, 256), 13u, nullptr},
        {rig::Small8(256, 256), 10u, kRange},
        {rig::Small8(256, 256), 14u, kRange},
        {rig::Small8(256, 256), 3u, kRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.g.mainWords) + " " + std::to_string(c.value.value_or(999)));
        SetUp();
        Job j;
        j.scheme = kTera;
        j.g = c.g;
        j.eccStoreFrom = c.value;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // A code of 0 from Catch stands for an Init that raised no error.
        const auto e = Catch([&] { r.Init(kTera); });
        if (c.text == nullptr) {
            EXPECT_EQ(e.code, 0u) << e.text;
        } else {
            EXPECT_EQ(e.code, 545u);
            EXPECT_EQ(e.text, c.text);
            EXPECT_EQ(e.file, "..\\BBMgr_Datalight_FlashFX_Tera");
        }
        r.Teardown();
        TearDown();
    }
}

// More blocks consumed than the reserve holds: the socket fails, and no
// replacement lands on a user block.
TEST_F(Dbbm, ConsumptionBeyondTheReserveFailsTheSocket) {
    std::vector<rig::PlacementCase> cases;
    for (uint32_t scheme : {kV33, kBcm, kTera}) {
        Job j = LargeJob(scheme);  // R = 6 (5 for Tera)
        const uint32_t n = j.N();
        // The header pair uses two of the reserve blocks, so R = 6 leaves four replacements and
        // the fifth bad block fails; Tera with R = 5 leaves three, so four bad blocks are enough.
        std::set<uint32_t> many = {10, 11, 12, 13, 14};
        if (scheme == kTera) many.erase(14);
        // The text reports the blocks consumed: the pair plus the bad user blocks, 2 + 5 = 7, or 2
        // + 4 = 6 for Tera.
        const std::string need = std::to_string(j.R() + 1);
        rig::PlacementCase c = Placement(std::to_string(scheme), j, {std::set<uint32_t>{}, many, {n - 1}, {}}, 0x2,
                                         {"Reserved block array too small, need:" + need + " blocks on DUT2 \n"});
        cases.push_back(c);
    }
    RunPlacements(cases);
}

TEST_F(Dbbm, RefusalsAndLogLines) {
    // The BCM5892 form refuses 4096-byte pages at the first header page.
    {
        Job j;
        j.scheme = kBcm;
        // With 64 blocks R is 1, so the header is 48 + 4 * 3 = 60 bytes and ends in page 0; page 1
        // is then an ordinary image page.
        j.g = rig::Page4096x8(64, 64);
        j.g.pagesPerBlk = 2;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        FillImage(host, j.g, {j.H()});
        r.Init(kBcm);
        r.PowerUp();
        ImagePageInfo info = host.MakeWindow(j.H(), 1);
        BadBlockMgr::DATA_MODE_E mode{};
        BadBlockMgr::uchar* ptrs[4] = {};
        const auto e = Catch([&] { r.Scheme()->PageDataGet(j.H(), 0, mode, ptrs, info); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "Page size note supported yet!\n");
        EXPECT_EQ(e.file, "..\\BBMgr_Datalight_v33_BCM5892");
        // Pages after the header carry the image as it is.
        r.Scheme()->PageDataGet(j.H(), 1, mode, ptrs, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
        host.ReleaseWindow(info);
        r.Teardown();
    }
    // No memory for a header: 553 with the scheme's text.
    for (uint32_t scheme : {kV33, kTera}) {
        SCOPED_TRACE(scheme);
        // The fixture is already set up when the test body starts, so each round closes the
        // previous state first and the framework's own TearDown closes the last one.
        TearDown();
        SetUp();
        Job j = LargeJob(scheme);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        r.Init(scheme);
        // Armed only after Init has succeeded, so the allocation that fails belongs to the second
        // Initialize call below.
        host.FailNthAlloc(1);
        const auto e = Catch([&] { Core(r)->Initialize(); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "NO enough memory gotten\n");
        r.Teardown();
    }
    // The log lines of Initialize, the console lines of the classes.
    struct Lines {
        uint32_t scheme;
        std::vector<std::string> console;
    };
    // The block counts are R and R + 2 in hexadecimal. The ECC position is printed in hexadecimal
    // too, so the setting 32 appears as 20.
    const Lines lines[] = {
        {kV33, {"m_blk_bad_max = 0x6 m_ReservedAreaBlocks = 0x8\n", "Serial Number = 0x0\n", "BBMgrDatalight_v33: dtor\n"}},
        {kBcm,
         {"BBMgrDatalight_v33_BCM5892 construct\n", "BBMgrDatalight_v33_BCM5892 Initialize()\n",
          "BBMgrDatalight_v33_BCM5892 Destruct()\n", "BBMgrDatalight_v33: dtor\n"}},
        {kTera,
         {"m_blk_bad_max = 0x5 m_ReservedAreaBlocks = 0x7\n", "m_ECCStoreFrom_Byte = 20\n", "Serial Number = 0x0\n",
          "BBMgr_Datalight_FlashFX_Tera: dtor\n"}},
    };
    for (const Lines& l : lines) {
        SCOPED_TRACE(l.scheme);
        TearDown();
        SetUp();
        Job j = LargeJob(l.scheme);
        // Taken before the rig is built, because the BCM5892 row also expects the line printed on
        // construction.
        const size_t from = Console().size();
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        r.Init(l.scheme);
        const auto log = Log();
        const std::string range = "Please note the blocks from #" + std::to_string(j.N() - j.R()) + " to #255 of data";
        EXPECT_NE(std::find_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(range, 0) == 0; }),
                  log.end());
        EXPECT_NE(std::find(log.begin(), log.end(), "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"),
                  log.end());
        // The selection must equal Job::Programmed: everything below the reserve, and H as the one
        // block kept inside it.
        for (uint32_t b = 0; b < j.N(); ++b)
            EXPECT_EQ(host.SocketStateGet(1, b), b < j.N() - j.R() || b == j.H()) << b;
        r.PowerUp();
        BadBlockMgr::ulong phys[4];
        r.Scheme()->BlockNumTranslate(j.H(), phys);
        r.Teardown();
        // Read after Teardown, since the destructor lines are among those expected.
        const std::string console = Console().substr(from);
        for (const std::string& c : l.console) EXPECT_NE(console.find(c), std::string::npos) << c;
        // No bad blocks are set in this loop, so the header lands on block 255 for Tera and 254
        // for the others.
        EXPECT_NE(console.find("HEADER was programmed to phical block for [0~3]: #" + std::to_string(j.Tera() ? 255 : 254)),
                  std::string::npos);
    }
}

TEST_F(Dbbm, Registry) {
    struct Row {
        uint32_t id;
        const char* name;
        const char* file;
    };
    // The file names are the same strings that the refusal tests expect in the file field of a
    // raised error.
    const Row rows[] = {{kV33, "Datalight FlashFX Pro 3.3", "..\\BBMgr_Datalight_v33"},
                        {kBcm, "FlashFX Pro 3.3 with BCM5892", "..\\BBMgr_Datalight_v33_BCM5892"},
                        {kTera, "Datalight FlashFX Tera", "..\\BBMgr_Datalight_FlashFX_Tera"}};
    for (const Row& row : rows) {
        BadBlockMgr::BBQueryFn q = nullptr;
        // Fatal on failure because the query pointer is called on the next lines.
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(row.id), &q));
        void* v = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), row.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), row.file);
    }
}

}  // namespace
