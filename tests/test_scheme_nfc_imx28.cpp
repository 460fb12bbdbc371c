// The i.MX28 boot-area scheme 0x119 through the scheme rig: four sockets with
// their own bad blocks on this build's 16-bit device and on an 8-bit 2048 +
// 64 device, each device read as the boot ROM reads it (the FCB's checksum
// and parity, every DBBT copy's checksum, count, list and chunk codes
// against a bit-serial reference, the firmware partitions); the DBBTs read
// back at the next power-up; the FCB checks, the chip-ID page, the scan
// positions and the faults mended.
#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_GMPF_NFC_IMX28_BBT.h"
#include "Imx28Ecc.h"
#include "Imx28Fixture.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;

// Marks the Start and End of a partition slot that is not in use; SetParts gives such a slot the
// length 0 as well.
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 k28 = 0x119;

struct Part {
    u32 start, end, length;
};

Geometry G8() {
    // The bad-block limit of 200 stays above the 127 bad blocks that
    // ListPageOverflowFailsTheSocket puts on one socket of this geometry.
    Geometry g = rig::Large8(2048, 2048, 8);
    g.blkBadMax = 200;
    return g;
}

Geometry G16() {
    Geometry g = rig::BuildGeometry();
    // Eight pages are enough for these tests, but fewer than five would not do: the DBBT list is
    // expected on page 4 and the scan reaches page 4 too.
    g.pagesPerBlk = 8;
    g.blkBadMax = 200;
    return g;
}

void SwapPairs(Bytes& b) {
    // The bound i + 1 leaves the last byte of an odd-sized buffer alone and also copes with an
    // empty one.
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    // The sum is cut to its low byte. For block 300, page 2, byte 3 it is 3300 + 6 + 21 = 3327,
    // stored as 0xFF.
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 11 + page * 3 + i * 7);
    // The sum alone repeats between blocks, so the first three bytes carry the address: block 300,
    // page 2 begins 0x01, 0x2C, 0x02. A page that lands in the wrong block therefore shows up in a
    // comparison.
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    v[2] = static_cast<uint8_t>(page);
    return v;
}

// The casts to u32 come before the shifts because a uint8_t would promote to a signed int, where a
// top byte of 0x80 or more shifted by 24 does not fit.
u32 Le32(const uint8_t* p) { return p[0] | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }
// Gives the ones' complement of the byte sum: the bytes 1 and 2 give ~3 = 0xFFFFFFFC. The caller
// must keep first + count within the buffer, as b is indexed unchecked.
u32 Sum(const Bytes& b, u32 first, u32 count) {
    u32 s = 0;
    for (u32 i = first; i < first + count; ++i) s += b[i];
    return ~s;
}

// The boot ROM's chunk code, bit-serially from g(x) = 0x115F914E07B0C138741C5C4FB23.
std::array<uint8_t, 13> SerialEcc(const uint8_t* msg, u32 bytes) {
    // Parsed once and kept. The 27 hex digits give a polynomial of degree 104, so 105 bits are
    // needed and the remainder below has 104.
    static const std::bitset<105> g = [] {
        const char* hex = "115F914E07B0C138741C5C4FB23";
        std::bitset<105> v;
        const size_t len = std::strlen(hex);
        for (size_t i = 0; i < len; ++i) {
            // Digits are taken from the end of the string, so i = 0 is the final 3 and sets bits 0
            // and 1, while i = 26 is the leading 1 and sets bit 104. Only upper-case hex digits
            // convert correctly.
            const char c = hex[len - 1 - i];
            const unsigned d = c <= '9' ? unsigned(c - '0') : unsigned(c - 'A' + 10);
            for (unsigned b = 0; b < 4; ++b)
                if ((d >> b) & 1u) v.set(4 * i + b);
        }
        return v;
    }();
    // The remainder starts at zero and takes each message byte from bit 0 upwards. The order of
    // the bits matters as much as the polynomial: feeding bit 7 first would give another code.
    std::bitset<104> r;
    for (u32 k = 0; k < bytes; ++k)
        for (int j = 0; j < 8; ++j) {
            // The feedback is the message bit XORed with the top coefficient and has to be read
            // before the shift drops bit 103. The term x^104 of g needs no flip, since that shift
            // has already removed it.
            const bool f = ((msg[k] >> j) & 1u) != r[103];
            r <<= 1;
            if (f)
                for (int i = 0; i < 104; ++i)
                    if (g[i]) r.flip(i);
        }
    // The highest coefficients go out first, again lowest bit first within a byte: out[0] takes
    // r[96] in bit 7 up to r[103] in bit 0, and out[12] takes r[0] in bit 7 up to r[7] in bit 0.
    std::array<uint8_t, 13> out{};
    for (int u = 0; u < 13; ++u)
        for (int k = 0; k < 8; ++k)
            if (r[96 - 8 * u + k]) out[u] |= static_cast<uint8_t>(1u << (7 - k));
    return out;
}

// Whether every chunk of a page (page order) carries its code.
bool ChunksOk(const Bytes& p) {
    // In a page of 2112 bytes the four chunks start at 10, 535, 1060 and 1585, each with 512 data
    // bytes and 13 code bytes, and end at 2110; the last two bytes are not covered.
    for (u32 j = 0; j < p.size() / 512; ++j) {
        const u32 at = 10 + 525 * j;
        // Stops before a chunk that would run past the page. A page too short for even one chunk
        // returns true with nothing checked.
        if (at + 525 > p.size()) break;
        // Chunk 0 also protects the 10 bytes in front of its data, hence 522 message bytes from
        // offset 0; its code still sits at 522, directly behind them.
        const auto e = j == 0 ? SerialEcc(p.data(), 522) : SerialEcc(&p[at], 512);
        if (std::memcmp(e.data(), &p[at + 512], 13) != 0) return false;
    }
    return true;
}

// The base is block 4's pattern whichever block the page is put in, so the header pages in the
// image are identical.
Bytes HeaderFixture(const Geometry& g) { return imx28fixture::HeaderPage(PatternPage(g, 4, 0)); }
Bytes FcbPage(const Geometry& g) { return imx28fixture::FcbPage(PatternPage(g, 0, 0)); }

// Shared helpers for the tests below: they write the partition settings, fill the image, compare a
// programmed device with what is expected and search the fail reports and the log.
class Imx28 : public BbmFixture {
protected:
    void SetParts(const std::vector<Part>& parts) {
        // All 16 slots are written, the unused ones as empty, so no partition from an earlier call
        // stays in force. Setting names count from 1 and the vector from 0: "QMP Partition 3" is
        // parts[2].
        for (int n = 1; n <= 16; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n);
            const bool used = static_cast<size_t>(n) <= parts.size();
            host.SetNumber(base + " Start", used ? parts[n - 1].start : kNone);
            host.SetNumber(base + " End", used ? parts[n - 1].end : kNone);
            host.SetNumber(base + " Length", used ? parts[n - 1].length : 0);
        }
    }
    // Fills only the length of each partition, not its range up to the end: {8, 99, 40} fills
    // blocks 8 to 47.
    void FillImage(const Geometry& g, const std::vector<Part>& parts) {
        for (const Part& p : parts)
            for (u32 b = p.start; b < p.start + p.length; ++b)
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
        // The special pages go in after the patterns, which would otherwise overwrite them. The
        // header goes to the fixed blocks 4 to 7, so a test with its DBBT partition elsewhere has
        // to fill the image itself.
        host.Image().SetPage(0, 0, FcbPage(g));
        for (u32 b = 4; b < 8; ++b) host.Image().SetPage(b, 0, HeaderFixture(g));
    }
    // Socket d's device read as the boot ROM reads it.
    void ExpectBootRomView(const SchemeRig& r, const Geometry& g, const std::vector<Part>& parts, int d,
                           const std::set<u32>& bad) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        auto read = [&](u32 blk, u32 pg) {
            const uint8_t* raw = r.Nand(d).Page(blk, pg);
            // A page the simulated device holds no data for reads as erased, all 0xFF.
            Bytes v = raw != nullptr ? Bytes(raw, raw + g.PageBytes()) : Bytes(g.PageBytes(), 0xFF);
            return v;
        };
        // Puts the DBBT pages made by the scheme into page order: on a 16-bit device their bytes
        // arrive swapped in pairs. Pages copied from the image, the FCB among them, are compared
        // without this step.
        auto generated = [&](Bytes v) {
            if (g.width == 16) SwapPairs(v);
            return v;
        };
        // Collects each block that should have been programmed. The comparison at the end is for
        // equality, so a stray write fails as surely as a missing one.
        std::set<u32> written;
        // FCB copies and their partition in place.
        for (u32 b = 0; b < 8; ++b) {
            // A bad block in 0 to 7 has no replacement: its copy is dropped and the blocks after
            // it keep their own content.
            if (bad.count(b) != 0) {
                EXPECT_EQ(r.Nand(d).ProgrammedBlocks().count(b), 0u) << "bad boot block " << b << " written";
                continue;
            }
            written.insert(b);
            for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) {
                Bytes want = b == 0 && pg == 0 ? FcbPage(g) : PatternPage(g, b, pg);
                if (b >= 4 && pg == 0) {
                    const Bytes dev = generated(read(b, 0));
                    EXPECT_EQ(std::memcmp(&dev[14], "DBBT", 4), 0);
                    // The checksum at 10 covers the 508 bytes from 14 to 521, the rest of chunk
                    // 0's data, so it does not include itself.
                    EXPECT_EQ(Le32(&dev[10]), Sum(dev, 14, 508)) << b;
                    EXPECT_EQ(Le32(&dev[22]), bad.size());
                    // The number of list pages: two bad blocks take 8 bytes, and 8 / 2048 + 1 = 1.
                    // It is 1 for a socket without bad blocks too.
                    EXPECT_EQ(Le32(&dev[26]), 4 * bad.size() / 2048 + 1);
                    EXPECT_TRUE(ChunksOk(dev)) << b;
                    continue;
                }
                // Only a socket with bad blocks gets a list page. With none, page 4 falls through
                // to the comparison below and must still hold the image's pattern.
                if (b >= 4 && pg == 4 && !bad.empty()) {
                    const Bytes dev = generated(read(b, 4));
                    EXPECT_EQ(Le32(&dev[14]), bad.size());
                    u32 j = 0;
                    // The set iterates in ascending order, so the list must be sorted: bad blocks
                    // 2, 4095 and 9 are expected as 2, 9, 4095 at offsets 18, 22 and 26.
                    for (u32 x : bad) EXPECT_EQ(Le32(&dev[18 + 4 * j++]), x);
                    EXPECT_TRUE(ChunksOk(dev)) << b;
                    continue;
                }
                EXPECT_EQ(read(b, pg), want) << "block " << b << " page " << pg;
            }
        }
        // The FCB as the ROM checks it.
        if (bad.count(0) == 0) {
            const Bytes fcb = read(0, 0);
            // The FCB starts at 12, not at 10 as the DBBT pages do. Its checksum covers bytes 16
            // to 523, and the 512 parity bytes at 524 to 1035 cover bytes 12 to 523, the checksum
            // included.
            EXPECT_EQ(Le32(&fcb[12]), Sum(fcb, 16, 508));
            for (u32 i = 0; i < 512; ++i) ASSERT_EQ(fcb[524 + i], imx28::FcbParity(fcb[12 + i]));
        }
        // Firmware partitions skip bad blocks.
        for (size_t n = 2; n < parts.size(); ++n) {
            // The device block runs on across the whole partition, so each bad block shifts all
            // later ones. With 10 and 11 bad and a start of 8, image blocks 8, 9, 10 are expected
            // in 8, 9, 12.
            u32 dev = parts[n].start;
            for (u32 k = 0; k < parts[n].length; ++k) {
                while (bad.count(dev) != 0) ++dev;
                written.insert(dev);
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg)
                    ASSERT_EQ(read(dev, pg), PatternPage(g, parts[n].start + k, pg)) << "image " << parts[n].start + k;
                ++dev;
            }
        }
        EXPECT_EQ(r.Nand(d).ProgrammedBlocks(), written);
    }
    std::set<u32> Listed(const BadBlockMgr* s, int d) {
        std::set<u32> l;
        for (u32 i = 0; i < s->m_bb_listed[d]; ++i) l.insert(s->m_bb_list_p[d][i].blk_num);
        return l;
    }
    std::optional<sim::FailReport> FailOf(int d, u32 flagOrValue) {
        // Returns the first report that includes the socket and matches in either field, so a
        // small number such as 1 may be found as flag or as value; check the other fields where
        // that matters.
        for (const auto& f : host.FailReports())
            if ((f.dutMask & (1u << d)) != 0 && (f.flag == flagOrValue || f.value == flagOrValue)) return f;
        return std::nullopt;
    }
    bool LogHas(const std::string& line, size_t from = 0) {
        // Compares whole lines, so trailing blanks and line ends count.
        for (const std::string& l : Log(from))
            if (l == line) return true;
        return false;
    }
};

TEST_F(Imx28, ProgramPowerCycleAndReadTheDbbtsBack) {
    struct Case {
        const char* name;
        Geometry g;
        std::set<u32> bad[4];
        int fresh;
    };
    // The bad blocks fall in the FCB copies (2), in the DBBT copies (5), inside the third
    // partition (8 to 11), on the last block (4095) and outside the programmed ranges (300). One
    // socket in each case has none.
    const std::vector<Case> cases = {
        {"x16", G16(), {{5, 300}, {2, 4095, 9}, {}, {2050, 10, 11}}, 2},
        {"x8", G8(), {{5, 300}, {2, 2047}, {}, {1000, 8}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp and TearDown are called by hand around each round, so the settings have to be made
        // after this call.
        SetUp();
        const u32 N = c.g.devBlocks;
        const std::vector<Part> parts = {{0, 3, 4}, {4, 7, 4}, {8, 99, 40}, {100, N - 1, 30}};
        SetParts(parts);
        host.SetNumber("iMX DBBT Create?", 1);
        host.SetNumber("BBT Enabled", 1);
        host.SetDeviceBlocks(N);
        SchemeRig r(host, c.g);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        FillImage(c.g, parts);
        r.Init(k28);
        r.PowerUp();
        EXPECT_TRUE(host.FailReports().empty());
        r.Program();
        r.Verify();
        EXPECT_TRUE(static_cast<BBMgr_GMPF_NFC_IMX28_BBT*>(r.Scheme())->Programming());
        for (int d = 0; d < 4; ++d) ExpectBootRomView(r, c.g, parts, d, c.bad[d]);
        // The next power-up takes every socket's bad blocks from its DBBT,
        // the socket without bad blocks included.
        r.Init(k28);
        r.PowerUp();
        EXPECT_TRUE(host.FailReports().empty()) << "no 0x4242 with every device programmed";
        for (int d = 0; d < 4; ++d) EXPECT_EQ(Listed(r.Scheme(), d), c.bad[d]) << "DUT" << d;
        // A fresh device among programmed ones fails alone.
        r.SetBadBlocks(c.fresh, {7});
        r.Init(k28);
        r.PowerUp();
        const auto f = FailOf(c.fresh, 0x4242);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->dutMask, 1u << c.fresh);
        EXPECT_EQ(host.FailReports().size(), 1u);
        r.Teardown();
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
        TearDown();
    }
}

}  // namespace

namespace {

TEST_F(Imx28, ScanPositionsAndRefusals) {
    const Geometry g = G16();
    SetParts({{0, 3, 4}, {4, 7, 4}, {8, 99, 40}});
    host.SetDeviceBlocks(g.devBlocks);
    auto* s = Make<BBMgr_GMPF_NFC_IMX28_BBT>(g);
    s->Initialize();
    // Starting from -1 shows whether the query really sets both outputs.
    int blk = -1, page = -1;
    // Five pages are scanned in each of five blocks from block 4: index 7 gives block 4 + 7 / 5 =
    // 5 and page 7 % 5 = 2. Index 24 is the last, and 25 is refused.
    EXPECT_TRUE(s->BB_TableQueryPage(7, blk, page));
    EXPECT_EQ(blk, 5);
    EXPECT_EQ(page, 2);
    EXPECT_TRUE(s->BB_TableQueryPage(24, blk, page));
    EXPECT_EQ(blk, 8);
    EXPECT_EQ(page, 4);
    EXPECT_FALSE(s->BB_TableQueryPage(25, blk, page));
    EXPECT_EQ(s->BB_TableGetNumPages(), 25);
    EXPECT_TRUE(s->BBMDisturbBlankCheck());
    EXPECT_EQ(s->GetNumBlocksPreProg(), 0);
    EXPECT_EQ(s->ChipIDBlock(), 4096u);
    EXPECT_EQ(s->DBBTCreate(), 0u);
    s->DeleteObj();
    // The default chip-ID block lies outside this build's device.
    struct Case {
        const char* name;
        std::function<void(sim::SimHost&)> extra;
        u32 code;
        const char* text;
    };
    // A code of 0 with no text means that Initialize must succeed. A signature alone leads to the
    // same range check as the programming switch. Partition 3 spans 8 to 99, which is 92 blocks,
    // so a length of 93 is one too many.
    const std::vector<Case> cases = {
        {"ChipIdDefaultBlock", [](sim::SimHost& h) { h.SetNumber("ChipID-Programming", 1); }, 553,
         "ChipID-Sector exceeds device size."},
        {"SignatureSetsProgramming", [](sim::SimHost& h) { h.SetBytes("SIGNATURE", Bytes(32, 0x11)); }, 553,
         "ChipID-Sector exceeds device size."},
        {"ChipIdInside",
         [](sim::SimHost& h) {
             h.SetNumber("ChipID-Programming", 1);
             // The last block of the 4096-block device, the highest one accepted.
             h.SetNumber("ChipID-Sector", 4095);
         },
         0, nullptr},
        {"LengthBeyondSize", [](sim::SimHost& h) { h.SetNumber("QMP Partition 3 Length", 93); }, 553,
         "Partition length exceeds partition size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetParts({{0, 3, 4}, {4, 7, 4}, {8, 99, 40}});
        // Runs after SetParts, which would otherwise write the length of 40 back over the case's
        // 93.
        c.extra(host);
        host.SetDeviceBlocks(g.devBlocks);
        auto* m = Make<BBMgr_GMPF_NFC_IMX28_BBT>(g);
        const sim::HostError e = Catch([&] { m->Initialize(); });
        EXPECT_EQ(e.code, c.code);
        if (c.text != nullptr) {
            EXPECT_EQ(e.text, c.text);
        }
        if (std::string(c.name) == "LengthBeyondSize") {
            // The log counts partitions from 0, so partition 3 appears as 2; its start and end, 8
            // and 99, close the line.
            EXPECT_TRUE(LogHas("Partition Table Error: Partition length exceeds partition size 2  4096 8 99"));
        }
        m->DeleteObj();
        TearDown();
    }
}

// The FCB check and the chip-ID page: a matching checksum with a parity
// byte off stops the job; a checksum that does not match is silent and
// the chip-ID block gets the image's page as it is; the chip-ID page is moved to 10 and coded
// when its bytes say so.
TEST_F(Imx28, FcbCheckAndChipIdPage) {
    struct Case {
        const char* name;
        std::function<void(Bytes& fcb)> fcb;
        Bytes signature;  // empty: none
        u32 code;
        bool chipIdWritten;
        bool relocated;
    };
    Bytes plain(32, 0x00);  // byte 12 0x00, AND of 7 .. 11 bit 0 clear: written unchanged
    Bytes moved(32, 0x01);  // byte 12 not 0xFF, bit 0 set everywhere: relocated
    // Parity byte 100 at offset 624 belongs to FCB byte 112. ParityHighBit shows that bit 7 of a
    // parity byte is compared as well. ChecksumOff carries a signature so that the test can see it
    // is not written when the checksum does not match.
    const std::vector<Case> cases = {
        {"ParityOff", [](Bytes& f) { f[524 + 100] ^= 0x01; }, {}, 552, false, false},
        {"ParityHighBit", [](Bytes& f) { f[524 + 3] |= 0x80; }, {}, 552, false, false},
        {"ChecksumOff", [](Bytes& f) { f[12] ^= 0x01; }, moved, 0, false, false},
        {"ChipIdPlain", [](Bytes&) {}, plain, 0, true, false},
        {"ChipIdRelocated", [](Bytes&) {}, moved, 0, true, true},
    };
    const Geometry g = G8();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::vector<Part> parts = {{0, 3, 4}, {4, 7, 4}, {8, 99, 40}};
        SetParts(parts);
        host.SetNumber("BBT Enabled", 1);
        host.SetNumber("ChipID-Sector", 60);
        // Without a signature the setting is not made at all, rather than set to an empty value.
        if (!c.signature.empty()) host.SetBytes("SIGNATURE", c.signature);
        host.SetDeviceBlocks(g.devBlocks);
        SchemeRig r(host, g);
        FillImage(g, parts);
        // Block 60 lies in the range of partition 3 but behind its 40 blocks, 8 to 47, so
        // FillImage leaves it out.
        for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(60, pg, PatternPage(g, 60, pg));
        Bytes fcb = FcbPage(g);
        c.fcb(fcb);
        // Replaces the intact FCB page that FillImage stored, so it has to follow that call and
        // precede programming.
        host.Image().SetPage(0, 0, fcb);
        r.Init(k28);
        r.PowerUp();
        // Only Program is wrapped: the FCB error is expected here and not at power-up.
        const sim::HostError e = Catch([&] { r.Program(); });
        EXPECT_EQ(e.code, c.code);
        if (c.code == 552) {
            EXPECT_EQ(e.text, "FCB ECC error in Image!");
            r.Teardown();
            TearDown();
            continue;
        }
        for (int d = 0; d < 4; ++d) {
            const uint8_t* raw = r.Nand(d).Page(60, 0);
            Bytes want = PatternPage(g, 60, 0);
            if (c.chipIdWritten) {
                std::memcpy(want.data(), c.signature.data(), 32);
                if (c.relocated) {
                    // Source and target overlap (0 to 31 and 10 to 41), hence memmove. The order
                    // matters: move first, then blank the 10 bytes in front, and encode last
                    // because the codes cover both.
                    std::memmove(&want[10], want.data(), 32);
                    std::memset(want.data(), 0xFF, 10);
                    imx28::EncodePage(want.data(), static_cast<u32>(want.size()));
                    // Checks the encoder against the bit-serial reference, so that an error in
                    // EncodePage cannot hide by appearing on both sides of the comparison.
                    EXPECT_TRUE(ChunksOk(want));
                }
            }
            // Has to stop the test here, as the next line reads through the pointer.
            ASSERT_NE(raw, nullptr);
            const Bytes got(raw, raw + want.size());
            // Finds the first differing byte, so a failure reports its offset instead of two whole
            // pages.
            size_t at = 0;
            while (at < want.size() && got[at] == want[at]) ++at;
            EXPECT_EQ(at, want.size()) << "DUT" << d;
        }
        r.Teardown();
        TearDown();
    }
}

// More listed blocks than the list page holds before chunk 0's code fail
// the socket (with the DBBT created); 126 fit.
TEST_F(Imx28, ListPageOverflowFailsTheSocket) {
    const Geometry g = G8();
    std::set<u32> many, fit;
    // Entries start at 18 and chunk 0's code at 522, leaving room for (522 - 18) / 4 = 126. Entry
    // 127 would begin at 522, on the code itself.
    for (u32 b = 0; b < 127; ++b) many.insert(1000 + b);
    for (u32 b = 0; b < 126; ++b) fit.insert(1000 + b);
    SetParts({{0, 3, 4}, {4, 7, 4}, {8, 1999, 40}});
    host.SetNumber("iMX DBBT Create?", 1);
    host.SetDeviceBlocks(g.devBlocks);
    SchemeRig r(host, g);
    r.SetBadBlocks(1, many);
    r.SetBadBlocks(2, fit);
    r.Init(k28);
    r.PowerUp();
    // The report is expected with flag 1 and value 0, and its mask 0x2 names socket 1 alone.
    const auto f = FailOf(1, 1);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->dutMask, 0x2u);
    EXPECT_EQ(f->value, 0u);
    // The log's DUT number is not the socket index: socket 1 appears as DUT3. The line is accepted
    // with or without its trailing blank and line end.
    EXPECT_TRUE(LogHas("Too many bad blocks (127) for the DBBT on DUT3 \n") ||
                LogHas("Too many bad blocks (127) for the DBBT on DUT3"));
    EXPECT_FALSE(FailOf(2, 1).has_value());
    r.Teardown();
}

// Without the DBBT created, partition 1 skips bad blocks; partition 0 keeps
// its blocks in place (a bad one unwritten, still mapped to itself).
TEST_F(Imx28, BootAreaInPlaceAndPartitionOneSkipping) {
    const Geometry g = G8();
    // Partition 1 has six blocks for a length of four, which leaves two spare to skip into.
    SetParts({{0, 3, 4}, {4, 9, 4}, {10, 99, 40}});
    host.SetNumber("BBT Enabled", 1);
    host.SetDeviceBlocks(g.devBlocks);
    SchemeRig r(host, g);
    r.SetBadBlocks(0, {2, 5});
    r.Init(k28);
    r.PowerUp();
    const auto* s = static_cast<BBMgr_GMPF_NFC_IMX28_BBT*>(r.Scheme());
    EXPECT_EQ(s->Maps().Lookup(0, 2), 2u);
    // Block 5 is bad, so its content moves on to 6, while block 4 in front of it stays where it
    // is.
    EXPECT_EQ(s->Maps().Lookup(0, 5), 6u);
    EXPECT_EQ(s->Maps().Lookup(0, 4), 4u);
    r.FillImagePattern();
    r.Program();
    EXPECT_EQ(r.Nand(0).ProgrammedBlocks().count(2), 0u);
    // Socket 1 has block 2 good and gets it written, which shows that the gap on socket 0 comes
    // from the bad block and not from the image.
    EXPECT_EQ(r.Nand(1).ProgrammedBlocks().count(2), 1u);
    r.Teardown();
}

}  // namespace

namespace {

// The scan reads pages 0 .. 4 of blocks 4 .. 8 whatever the boot area's
// settings: DBBT copies elsewhere leave a programmed device reading as fresh.
TEST_F(Imx28, ScanPlacesAreFixed) {
    const Geometry g = G8();
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "DBBT in 10 .. 13" : "DBBT in 4 .. 7");
        SetUp();
        // Blocks 10 to 13 lie wholly outside the scanned blocks 4 to 8. Both layouts keep bad
        // block 20 inside the firmware partition.
        const std::vector<Part> parts = moved ? std::vector<Part>{{0, 9, 10}, {10, 13, 4}, {14, 99, 40}}
                                              : std::vector<Part>{{0, 3, 4}, {4, 7, 4}, {8, 99, 40}};
        SetParts(parts);
        host.SetNumber("iMX DBBT Create?", 1);
        host.SetNumber("BBT Enabled", 1);
        if (moved) {
            // These two settings have to agree with the moved partitions: ten blocks in partition
            // 0 and firmware from block 14.
            host.SetNumber("iMX FCB Copies", 10);
            host.SetNumber("iMX FW Starting Block #", 14);
        }
        host.SetDeviceBlocks(g.devBlocks);
        SchemeRig r(host, g);
        r.SetBadBlocks(0, {20});
        // Filled here and not by FillImage, which would put the header pages in blocks 4 to 7 in
        // both layouts.
        for (const Part& p : parts)
            for (u32 b = p.start; b < p.start + p.length; ++b)
                for (u32 pg = 0; pg < g.pagesPerBlk; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
        host.Image().SetPage(0, 0, FcbPage(g));
        for (u32 b = parts[1].start; b <= parts[1].end; ++b) host.Image().SetPage(b, 0, HeaderFixture(g));
        r.Init(k28);
        r.PowerUp();
        r.Program();
        r.Init(k28);
        r.PowerUp();
        const auto* s = static_cast<BBMgr_GMPF_NFC_IMX28_BBT*>(r.Scheme());
        // An index of -1 means that no table was found, expected only for the moved layout. Bad
        // block 20 must be listed either way.
        EXPECT_EQ(s->TableFoundIndex() == -1, moved);
        EXPECT_EQ(Listed(r.Scheme(), 0), (std::set<u32>{20}));
        r.Teardown();
        TearDown();
    }
}

}  // namespace
