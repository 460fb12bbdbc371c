// "Hobrant RBA style" (0xDE) through the scheme rig: block 0 of four sockets
// with different bad blocks (a chain through a bad reserve block, the last
// block, a run inside the reserve) byte for byte against a decoder written
// from the format (header values, entries, both spare groups with their
// CRC bytes and parity words), in every "Hob: Data Swap Mode" on the
// 16-bit build device and an 8-bit 2048 + 64-byte device; the image through
// the chains; the table read back at power-up (and refused when it is not
// one this scheme wrote); the faults as negative cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "Crc.h"
#include "SchemeRig.h"
#include "platform/Endian.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHob = 0xDE;
// Replacements are counted down from the end of this area, so every bad block costs one of its 16
// blocks, even a bad block that lies inside the area itself.
constexpr uint32_t kReserve = 16;

// ---- The codes, bit by bit -------------------------------------------------------

uint16_t RefCrc16(const uint8_t* d, size_t n) {
    // Bits go in lowest first, which is why the register shifts right and the polynomial appears
    // reflected as 0x8408. It starts at all ones and nothing is XORed in at the end.
    uint16_t r = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        r ^= d[i];
        for (int b = 0; b < 8; ++b) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0x8408) : static_cast<uint16_t>(r >> 1);
    }
    return r;
}

// The CRC byte and the parity word of a sector read as little-endian words.
void RefCodes(const uint8_t* sector, uint8_t* crcByte, uint32_t* word) {
    // i ^ 3 reverses each group of four bytes: r[0] is sector[3], r[3] is sector[0], r[4] is
    // sector[7]. Both codes are computed over this order.
    uint8_t r[512];
    for (int i = 0; i < 512; ++i) r[i] = sector[i ^ 3];
    *crcByte = static_cast<uint8_t>(RefCrc16(r, 512));
    // The word holds twelve pairs of parity bits: bit k covers the set bits whose address has bit
    // k set, bit 16 + k those whose address has it clear. Bits 12 to 15 and 28 to 31 stay zero.
    uint32_t w = 0;
    for (uint32_t p = 0; p < 4096; ++p) {
        if (((r[p / 8] >> (p % 8)) & 1u) == 0) continue;
        // Each set bit toggles exactly one half of every pair. A lone bit at address 5 leaves
        // 0x005 in the low half and its complement 0xFFA in the high half.
        for (uint32_t k = 0; k < 12; ++k) w ^= ((p >> k) & 1u) ? (1u << k) : (1u << (16 + k));
    }
    *word = w;
}

// The reference codes get pinned to fixed values first, because the expected pages and the decoder
// below are both built on them.
TEST(HobrantCodes, CatalogueAndSectorVectors) {
    const crc::Crc c(crc::params::kCrc16Mcrf4xx);
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(c.Compute(check, 9), 0x6F91u);
    EXPECT_EQ(RefCrc16(check, 9), 0x6F91u);
    uint8_t crcByte = 0;
    // Starts nonzero so that the zero expected for an empty sector proves that RefCodes stored a
    // result.
    uint32_t word = 1;
    const Bytes zeros(512, 0x00), ones(512, 0xFF);
    RefCodes(zeros.data(), &crcByte, &word);
    EXPECT_EQ(crcByte, 0x68);
    EXPECT_EQ(word, 0u);
    RefCodes(ones.data(), &crcByte, &word);
    EXPECT_EQ(crcByte, 0x96);
    // Each parity bit covers 2048 of the 4096 addresses, an even number, so an all-ones sector
    // cancels to zero just as an empty one does. Only the CRC byte tells the two apart.
    EXPECT_EQ(word, 0u);
    // One set bit: the word names its address (in the reordered sector).
    for (uint32_t at : {0u, 3u, 100u, 511u})
        for (uint32_t bit : {0u, 5u, 7u}) {
            Bytes s(512, 0);
            s[at] = static_cast<uint8_t>(1u << bit);
            RefCodes(s.data(), &crcByte, &word);
            // For byte 0 and bit 5 the reordered byte is 3, so p = 8 * 3 + 5 = 29; the low half
            // must read 29 and the high half 4095 - 29 = 4066.
            const uint32_t p = 8 * (at ^ 3u) + bit;
            EXPECT_EQ(word & 0xFFF, p);
            EXPECT_EQ(word >> 16, ~p & 0xFFF);
        }
}

// ---- Jobs and the model -------------------------------------------------------------

struct Job {
    Geometry g;
    uint32_t swapMode = 2;
    uint32_t next = 0;  // 0: the default (the device's blocks)
    // One past the first replacement handed out, so the default makes the device's last block the
    // first one used.
    uint32_t Next() const { return next == 0 ? g.devBlocks : next; }
    // Pages with 512 main bytes keep the table at the start of page 30. Any other size gets page
    // 63 and byte 1024, the third 512-byte sector, so these helpers suit only 512 and 2048-byte
    // pages.
    uint32_t TablePage() const { return g.mainWords * g.WordBytes() == 512 ? 30 : 63; }
    uint32_t TableAt() const { return g.mainWords * g.WordBytes() == 512 ? 0 : 1024; }
    uint32_t MainBytes() const { return g.mainWords * g.WordBytes(); }
};

// The manufacturer number is set to 0x1EC although the expected header carries 0xEC, so the scheme
// has to drop everything above the low byte. "Next Block" stays unset when next is 0, which
// exercises the scheme's own default.
void ApplySettings(sim::SimHost& h, const Job& j) {
    h.SetNumber("Hob: Manufactory ID", 0x1EC);
    h.SetNumber("Hob: Device ID", 0xDA);
    h.SetNumber("Hob: Number of Reserved blocks", kReserve);
    h.SetNumber("Hob: Data Swap Mode", j.swapMode);
    if (j.next != 0) h.SetNumber("Hob: Next Block of Reserved Area", j.next);
}

// For 0x00050FFF mode 2 stores FF 0F 05 00, mode 1 stores the high half first with each half
// little-endian, 05 00 FF 0F, and any other mode stores 00 05 0F FF.
void Put32(uint8_t* at, uint32_t v, uint32_t mode) {
    if (mode == 2) {
        hw::store_le32(at, v);
    } else if (mode == 1) {
        hw::store_le16(at, static_cast<uint16_t>(v >> 16));
        hw::store_le16(at + 2, static_cast<uint16_t>(v));
    } else {
        hw::store_be32(at, v);
    }
}

// The set iterates in ascending order, so the lowest bad block gets Next() - 1, the second Next()
// - 2 and so on. Bad blocks in the reserve are neither skipped nor treated specially: with {5, n -
// 1}, 5 maps to n - 1, which is bad itself and maps to n - 2. Chain resolves such steps.
std::map<uint32_t, uint32_t> Replacements(const Job& j, const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> r;
    uint32_t rank = 0;
    for (uint32_t b : bad) r[b] = j.Next() - ++rank;
    return r;
}
// Returns a good block unchanged. It does not detect cycles: two blocks that replace each other
// would keep it running forever, so call it only for blocks whose chain is known to end.
uint32_t Chain(const std::map<uint32_t, uint32_t>& repl, uint32_t b) {
    while (repl.count(b) != 0) b = repl.at(b);
    return b;
}

// The contents depend on block and page, so data that lands in the wrong place shows up in a
// comparison. Unsigned wrap-around is intended, and bits 16 to 23 are taken because the low bits
// of such a generator repeat after a short period.
Bytes PatternPage(uint32_t pageBytes, uint32_t blk, uint32_t page) {
    Bytes b(pageBytes);
    uint32_t x = blk * 2654435761u ^ (page + 1) * 40503u;
    for (uint32_t i = 0; i < pageBytes; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// The image: data in every byte, the table area of block 0 included.
Bytes ImagePage(const Job& j, uint32_t blk, uint32_t page) { return PatternPage(j.g.PageBytes(), blk, page); }

// Fills 16 spare bytes: a zero marker, three copies of the CRC byte, then three copies of the
// parity word. The word is little-endian in every swap mode. The codes cover the sector as stored,
// so call this after the last change to the sector.
void SpareGroup(uint8_t* group, const uint8_t* sector) {
    uint8_t c = 0;
    uint32_t w = 0;
    RefCodes(sector, &c, &w);
    group[0] = 0;
    for (int i = 0; i < 3; ++i) {
        group[1 + i] = c;
        hw::store_le32(group + 4 + 4 * i, w);
    }
}

// Starts from the image page and overwrites only the header fields and the first spare group. All
// remaining bytes must therefore come through programming as image data.
Bytes ExpectedHeader(const Job& j) {
    Bytes p = PatternPage(j.g.PageBytes(), 0, 0);
    const uint32_t blockWords = j.g.mainWords * j.g.pagesPerBlk;
    Put32(&p[0x44], 0xEC + 256 * 0xDA, j.swapMode);
    Put32(&p[0x48], blockWords, j.swapMode);
    Put32(&p[0x4C], j.g.devBlocks * blockWords, j.swapMode);
    Put32(&p[0x68], j.g.blkBadMax, j.swapMode);
    // The byte offset of the table within block 0, counted in main bytes: 30 * 512 = 0x3C00, or 63
    // * 2048 + 1024 = 0x1FC00.
    Put32(&p[0x6C], j.MainBytes() == 512 ? 0x3C00 : 0x1FC00, j.swapMode);
    Put32(&p[0x84], j.MainBytes(), j.swapMode);
    // Has to come last, since all the fields above lie in the first 512 bytes that the codes
    // cover.
    SpareGroup(&p[j.MainBytes()], p.data());
    return p;
}

Bytes ExpectedTable(const Job& j, const std::set<uint32_t>& bad) {
    // The 64 entries the read-back takes: the listed ones, the rest erased.
    Bytes p = ImagePage(j, 0, j.TablePage());
    // 256 bytes are 64 entries of four bytes. The other half of the sector keeps its image data
    // but still counts towards the codes.
    std::fill(p.begin() + j.TableAt(), p.begin() + j.TableAt() + 256, 0xFF);
    uint32_t at = j.TableAt();
    for (auto [b, r] : Replacements(j, bad)) {
        // The bad block goes in the high half and its direct replacement, not the end of the
        // chain, in the low half: 5 replaced by 4095 is 0x00050FFF.
        Put32(&p[at], b << 16 | r, j.swapMode);
        at += 4;
    }
    // Each 512-byte sector has 16 spare bytes, so the third sector's group starts at 32.
    SpareGroup(&p[j.MainBytes() + (j.MainBytes() == 512 ? 0 : 32)], &p[j.TableAt()]);
    return p;
}

// The target's decoder: the table of block 0 with its codes checked, and
// the bad blocks it lists.
bool DecodeTable(const Job& j, const uint8_t* page, std::set<uint32_t>* bad) {
    // Works from the page bytes alone and does not use ExpectedTable, so it checks the table a
    // second way. If the marker or any copy of a code differs, it returns false and leaves the set
    // untouched.
    const uint8_t* g = page + j.MainBytes() + (j.MainBytes() == 512 ? 0 : 32);
    uint8_t c = 0;
    uint32_t w = 0;
    RefCodes(page + j.TableAt(), &c, &w);
    if (g[0] != 0 || g[1] != c || g[2] != c || g[3] != c) return false;
    for (int i = 0; i < 3; ++i)
        if (hw::load_le32(g + 4 + 4 * i) != w) return false;
    for (uint32_t i = 0; i < 64; ++i) {
        const uint8_t* e = page + j.TableAt() + 4 * i;
        const uint32_t v = j.swapMode == 2   ? hw::load_le32(e)
                           : j.swapMode == 1 ? (uint32_t{hw::load_le16(e)} << 16 | hw::load_le16(e + 2))
                                             : hw::load_be32(e);
        // An erased entry reads 0xFFFF in its high half and is skipped. The replacement in the low
        // half is not looked at.
        if ((v >> 16) != 0xFFFF) bad->insert(v >> 16);
    }
    return true;
}

// In the second set 3 goes to n - 1, which is bad, and on to n - 3. In the last set 7 goes to n -
// 1, but n - 4 and n - 3 are given each other, so Chain must not be asked about those two. The
// tests ask it only about image blocks.
std::array<std::set<uint32_t>, 4> FourSockets(const Job& j) {
    const uint32_t n = j.g.devBlocks;
    return {std::set<uint32_t>{5, n - 1},                // 5 -> n-1, bad -> n-2
            std::set<uint32_t>{3, 10, n - 1},            // the last block
            std::set<uint32_t>{},
            std::set<uint32_t>{7, n - 5, n - 4, n - 3}};  // a run inside the reserve
}

class Hobrant : public BbmFixture {
protected:
    rig::PlacementCase Placement(const std::string& name, const Job& j) {
        rig::PlacementCase c;
        c.name = name;
        c.g = j.g;
        c.scheme = kHob;
        c.bad = FourSockets(j);
        // The job is captured by value because the case is run after this function has returned.
        c.settings = [j](sim::SimHost& h) {
            ApplySettings(h, j);
            for (uint32_t b = 0; b < j.g.imgBlocks; ++b)
                for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) h.Image().SetPage(b, p, ImagePage(j, b, p));
        };
        for (int s = 0; s < 4; ++s) {
            const auto repl = Replacements(j, c.bad[s]);
            // Block 0 is good in every socket; each of the others is bad in at least one, so the
            // map holds both moved and unmoved blocks.
            for (uint32_t b : {0u, 3u, 5u, 7u, 10u}) c.map[b][s] = Chain(repl, b);
        }
        const auto bad = c.bad;
        c.check = [j, bad](const SchemeRig& r) {
            EXPECT_TRUE(r.Problems().empty()) << r.Problems().front();
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                const auto repl = Replacements(j, bad[s]);
                for (uint32_t b = 0; b < j.g.imgBlocks; ++b)
                    for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                        Bytes want = ImagePage(j, b, p);
                        // Only these two pages of block 0 may differ from the image. Everything
                        // else is compared unchanged, spare bytes included, at the end of its
                        // chain.
                        if (b == 0 && p == 0) want = ExpectedHeader(j);
                        if (b == 0 && p == j.TablePage()) want = ExpectedTable(j, bad[s]);
                        const uint8_t* got = r.Nand(s).Page(Chain(repl, b), p);
                        ASSERT_NE(got, nullptr) << "block " << b << " page " << p;
                        ASSERT_EQ(Bytes(got, got + want.size()), want) << "block " << b << " page " << p;
                    }
                std::set<uint32_t> decoded;
                ASSERT_TRUE(DecodeTable(j, r.Nand(s).Page(Chain(repl, 0), j.TablePage()), &decoded));
                EXPECT_EQ(decoded, bad[s]);
            }
        };
        return c;
    }
};

Job BuildJob(uint32_t mode) {
    Job j;
    j.g = rig::BuildGeometry();
    // Twelve blocks take in 3, 5, 7 and 10, so each low bad block of FourSockets holds image data
    // that has to move.
    j.g.imgBlocks = 12;
    j.swapMode = mode;
    return j;
}
Job Large8Job(uint32_t mode) {
    Job j;
    j.g = rig::Large8(12, 256, 64);
    j.swapMode = mode;
    return j;
}

TEST_F(Hobrant, FourSocketsBlockZeroByteForByteInEverySwapMode) {
    std::vector<rig::PlacementCase> cases;
    for (uint32_t mode : {0u, 1u, 2u}) {
        cases.push_back(Placement("Build16Mode" + std::to_string(mode), BuildJob(mode)));
        cases.push_back(Placement("Large8Mode" + std::to_string(mode), Large8Job(mode)));
    }
    RunPlacements(cases);
}

// Programmed devices read back at the next power-up give each socket's
// listed blocks, on both widths and in every swap mode.
TEST_F(Hobrant, TableReadBackAtPowerUp) {
    for (bool x16 : {true, false})
        for (uint32_t mode : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::to_string(mode) + (x16 ? " x16" : " x8"));
            // The framework has already run SetUp once before the body and runs TearDown once more
            // after it, so the fixture has to bear two of either in a row.
            SetUp();
            const Job j = x16 ? BuildJob(mode) : Large8Job(mode);
            SchemeRig r(host, j.g);
            ApplySettings(host, j);
            for (uint32_t b = 0; b < j.g.imgBlocks; ++b)
                for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) host.Image().SetPage(b, p, ImagePage(j, b, p));
            const auto bad = FourSockets(j);
            for (int s = 0; s < 4; ++s) r.SetBadBlocks(s, bad[s]);
            r.SetBadBlockDetection(2);
            r.Init(kHob);
            r.PowerUp();  // fresh devices: no table yet, the factory marks
            r.Program();
            // The same devices, as programmed, at the next power-up.
            r.Init(kHob);
            // The rig still holds the devices programmed above, so the list can now come from the
            // table in block 0.
            r.PowerUp();
            std::vector<uint8_t> info(j.g.devBlocks, 0);
            ASSERT_EQ(r.Scheme()->BB_GetBadBlockInfo(info.data()), 1);
            for (int s = 0; s < 4; ++s) {
                std::set<uint32_t> got;
                for (uint32_t b = 0; b < j.g.devBlocks; ++b)
                    if (info[b] & (1u << s)) got.insert(b);
                EXPECT_EQ(got, bad[s]) << "socket " << s;
            }
            r.Teardown();
            TearDown();
        }
}

// Table pages not written by this scheme are refused: the information is
// then declined and the algorithm's own scan decides.
TEST_F(Hobrant, ForeignTablesAreRefused) {
    const Job j = BuildJob(2);
    const Bytes good = ExpectedTable(j, {5, 9});
    auto edited = [&](auto f) {
        Bytes p = good;
        f(p);
        return p;
    };
    struct Case {
        const char* name;
        Bytes page;
        int accepted = 0;
    };
    // The CRC case flips a bit in just one of the three copies, so a single differing copy has to
    // be enough for refusal.
    const Case cases[] = {
        {"Written", good, 1},
        {"Erased", Bytes(j.g.PageBytes(), 0xFF)},
        {"WrongMarker", edited([&](Bytes& p) { p[j.MainBytes() + 32] = 0x01; })},
        {"WrongCrc", edited([&](Bytes& p) { p[j.MainBytes() + 32 + 2] ^= 1; })},
        {"EntryBeyondDevice", [&] {
             Bytes p = PatternPage(j.g.PageBytes(), 0, j.TablePage());
             Put32(&p[j.TableAt()], 4096u << 16 | 4095u, 2);
             // The codes are computed after the entry is in place and therefore match, which
             // leaves the block number as the only reason to refuse this page.
             SpareGroup(&p[j.MainBytes() + 32], &p[j.TableAt()]);
             return p;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // Only socket 1 gets the page under test. The other three hold a good table, so one
        // refused socket must make the scheme decline the information for all four.
        for (int s = 0; s < 4; ++s) r.PlantPage(s, 0, j.TablePage(), s == 1 ? c.page : good);
        r.Init(kHob);
        r.Scheme()->BB_InitialHandleBBMark();
        std::array<std::vector<uint16_t>, 4> words;
        BadBlockMgr::ushort* ptrs[4];
        for (int s = 0; s < 4; ++s) {
            const Bytes& p = s == 1 ? c.page : good;
            words[s].resize(p.size() / 2);
            // The scheme takes pages as 16-bit words with the first byte in the high half.
            for (size_t w = 0; w < words[s].size(); ++w) words[s][w] = hw::load_be16(&p[2 * w]);
            ptrs[s] = words[s].data();
        }
        // The analysis returns 1 for refused pages too; the refusal shows only in the result of
        // BB_GetBadBlockInfo below.
        EXPECT_EQ(r.Scheme()->BB_TableAnalyzeResult(0, ptrs), 1);
        std::vector<uint8_t> info(j.g.devBlocks, 0);
        EXPECT_EQ(r.Scheme()->BB_GetBadBlockInfo(info.data()), c.accepted);
        // Block 9 is listed in all four sockets, hence all four bits.
        if (c.accepted) EXPECT_EQ(info[9], 0xF);
        r.Teardown();
        TearDown();
    }
}

TEST_F(Hobrant, FaultsAndSettings) {
    // 65 listed blocks cannot be read back whole: the socket fails.
    {
        Job j = BuildJob(2);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // Raised from 16 so that 65 replacements fit and the limit of 64 entries is what fails the
        // socket.
        host.SetNumber("Hob: Number of Reserved blocks", 100);
        std::set<uint32_t> many;
        for (uint32_t b = 0; b < 65; ++b) many.insert(100 + b);
        j.g.blkBadMax = 80;
        r.SetBadBlocks(2, many);
        r.Init(kHob);
        r.PowerUp();
        EXPECT_TRUE(host.DutFailed(2));
        const auto log = Log();
        EXPECT_NE(std::find(log.begin(), log.end(), "Found too many bad blocks: 65, on DUT2, max allowed is 64 \n"),
                  log.end());
        r.Teardown();
    }
    // Chains that loop or end below the reserve fail the socket.
    for (const auto& [next, bad] : std::vector<std::pair<uint32_t, std::set<uint32_t>>>{{20, {18, 19}}, {10, {3, 9}}}) {
        // Here the teardown comes first, because the fixture is still set up from the framework or
        // the previous round.
        TearDown();
        SetUp();
        Job j = BuildJob(2);
        // With next 20, 18 is replaced by 19 and 19 by 18, a loop. With next 10, 3 goes to 9 and 9
        // to 8.
        j.next = next;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        r.SetBadBlocks(1, bad);
        r.Init(kHob);
        r.PowerUp();
        EXPECT_TRUE(host.DutFailed(1)) << next;
        const auto log = Log();
        EXPECT_NE(std::find(log.begin(), log.end(), "Reserved block array too small, need:2 blocks on DUT3 \n"),
                  log.end());
        r.Teardown();
    }
    struct Refused {
        const char* name;
        std::function<void(sim::SimHost&)> edit;
        std::string text;
    };
    const Refused refused[] = {
        {"NextAboveDevice", [](sim::SimHost& h) { h.SetNumber("Hob: Next Block of Reserved Area", 4097); },
         "the value of 'Hob: Next Block of Reserved Area' is over range!"},
        {"ReserveAboveDevice", [](sim::SimHost& h) { h.SetNumber("Hob: Number of Reserved blocks", 4097); },
         "the value of 'Hob: Number of Reserved blocks' is over range!"},
        {"DeviceIdMissing", [](sim::SimHost& h) { h.Remove("Hob: Device ID"); },
         "Missed Special Feature 'Hob: Device ID'"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const Job j = BuildJob(2);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        // Runs after ApplySettings so that it overrides or removes one valid setting. The error
        // must then come from Init, before any power-up.
        c.edit(host);
        const auto e = Catch([&] { r.Init(kHob); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
        r.Teardown();
    }
    // Other page sizes have no table page; the error-bit limits.
    TearDown();
    SetUp();
    {
        Job j;
        j.g = rig::Page4096x8(12, 256);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        host.SetNumber("No Error Bits Area: Start Block", 4);
        host.SetNumber("No Error Bits Area: Num Blocks", 2);
        r.Init(kHob);
        // A return of 0 from the query below means there is no table page to read.
        int blk = -1, page = -1;
        EXPECT_EQ(r.Scheme()->BB_TableQueryPage(0, blk, page), 0);
        EXPECT_EQ(r.Scheme()->TotallyErrorBitsAllowedInBlock(1), -1);
        EXPECT_EQ(r.Scheme()->ErrorBitsAllowedPerSector(3), -1);
        // Start 4 and count 2 cover blocks 4 and 5, where no error bit is allowed. Blocks 3 and 6
        // check both edges and get -1, as does a block's total.
        EXPECT_EQ(r.Scheme()->ErrorBitsAllowedPerSector(4), 0);
        EXPECT_EQ(r.Scheme()->ErrorBitsAllowedPerSector(6), -1);
        r.Teardown();
    }
}

}  // namespace

namespace {

// Fresh devices hold no table: with detection 1 (the table alone) power-up
// stops, with 2 the factory marks decide.
TEST_F(Hobrant, FreshDevicesWithEachDetection) {
    for (uint32_t detection : {1u, 2u}) {
        SCOPED_TRACE(detection);
        SetUp();
        const Job j = BuildJob(2);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        r.SetBadBlocks(3, {7, 9});
        r.SetBadBlockDetection(detection);
        r.Init(kHob);
        const auto e = Catch([&] { r.PowerUp(); });
        // Code 0 means that nothing was thrown, so power-up finished.
        EXPECT_EQ(e.code, detection == 1 ? 553u : 0u);
        // The two factory-marked blocks, 7 and 9, must have reached the list of socket 3.
        if (detection == 2) EXPECT_EQ(r.Scheme()->Listed(3), 2u);
        r.Teardown();
        TearDown();
    }
}

}  // namespace
