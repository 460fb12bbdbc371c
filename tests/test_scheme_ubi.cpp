// The UBI partition schemes BBMgr_TESSIROUBI (0xFA) and BBMgr_UBIFSMPF
// (0x11A) through the scheme rig, checked by a target-side reader written
// from the on-flash formats: the image's partition header, the skip walk
// inside each partition, the erase-counter header pages with their spare
// code, erased blocks inside a volume's data, clipping, the header rules,
// a failed allocation; and, in the native build, the header against
// mtd-utils (ubinize, ubicrc32) and zlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BBMgr_UbiPartitions.h"
#include "Bch.h"
#include "BchReference.h"
#include "SchemeRig.h"

#ifdef NANDALG_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using rig::BbmFixture;
using rig::Geometry;
using rig::SchemeRig;
using u32 = uint32_t;
using Bytes = std::vector<uint8_t>;
using Bad4 = std::array<std::set<u32>, 4>;

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kTessiro = 0xFA;
constexpr u32 kUbifs = 0x11A;

// ---- The UBI format, from its definition (not from the schemes) ------------

u32 UbiCrc32(const uint8_t* p, size_t n) {
    u32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;  // UBI keeps the register as it is
}

void PutBe32(uint8_t* p, u32 v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}
u32 GetBe32(const uint8_t* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

// Each aligned 4-byte group reversed: how the target carries UBI headers.
Bytes Reversed4(const uint8_t* p, size_t n) {
    Bytes out(p, p + n);
    for (size_t i = 0; i + 4 <= n; i += 4) std::reverse(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(i) + 4);
    return out;
}

// A UBI EC header in UBI's order: erase counter 0, VID header at 2048, data at 4096.
Bytes EcHeader(u32 seq) {
    Bytes h(64, 0);
    PutBe32(&h[0], 0x55424923u);
    h[4] = 1;
    PutBe32(&h[16], 2048);
    PutBe32(&h[20], 4096);
    PutBe32(&h[24], seq);
    PutBe32(&h[60], UbiCrc32(h.data(), 60));
    return h;
}

// ---- Test images ---------------------------------------------------------------

struct UPart {
    u32 lstart, lsize, pstart, psize;
    bool ubi;
};

struct Layout {
    std::vector<UPart> parts;          // records in order (LSize 0 ends the list)
    u32 count = 0;                     // the count field (0: parts.size())
    std::map<int, u32> seq;            // image sequence number per UBI partition
    std::set<u32> erasedData;          // image data blocks left erased
    u32 dataPages = 3;                 // pages of each data block that hold data
    std::map<int, u32> addedCap;       // added blocks a volume gets at most (a clipped range)
};

Bytes PatternPage(const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    for (u32 i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 5 + page * 17 + i);
    v[0] = static_cast<uint8_t>(blk >> 8);
    v[1] = static_cast<uint8_t>(blk);
    return v;
}

// 0x11A's header page i: a page of its own (main and spare) in the header block.
Bytes ImageHeaderPage(const Geometry& g, int i) {
    Bytes v(g.PageBytes(), 0xFF);
    const Bytes h = Reversed4(EcHeader(0x100u + static_cast<u32>(i)).data(), 64);
    std::copy(h.begin(), h.end(), v.begin());
    for (u32 k = g.mainWords * g.WordBytes(); k < v.size(); k += 7) v[k] = static_cast<uint8_t>(0xA0 + i + k);
    return v;
}

void WriteImage(sim::SimHost& host, const Geometry& g, const Layout& L) {
    Bytes head(768, 0xFF);
    const u32 count = L.count != 0 ? L.count : static_cast<u32>(L.parts.size());
    for (int k = 0; k < 4; ++k) head[4 + k] = static_cast<uint8_t>(count >> (8 * k));
    Bytes rec(240, 0);
    for (size_t i = 0; i < L.parts.size(); ++i) {
        const u32 v[4] = {L.parts[i].lstart, L.parts[i].lsize, L.parts[i].pstart, L.parts[i].psize};
        for (int f = 0; f < 4; ++f)
            for (int k = 0; k < 4; ++k) rec[16 * i + 4 * f + k] = static_cast<uint8_t>(v[f] >> (8 * k));
    }
    if (g.width == 16)
        for (size_t i = 0; i < rec.size(); i += 2) std::swap(rec[i], rec[i + 1]);
    std::copy(rec.begin(), rec.end(), head.begin() + 512);
    for (int i = 0; i < 15; ++i)
        head[752 + i] = static_cast<size_t>(i) < L.parts.size() && L.parts[i].ubi ? 1 : 0;
    host.Image().SetBytes(0, head);
    for (size_t i = 0; i < L.parts.size(); ++i) {
        const UPart& p = L.parts[i];
        if (p.ubi) host.Image().SetPage(0, static_cast<u32>(i + 1), ImageHeaderPage(g, static_cast<int>(i)));
        for (u32 k = 0; k < p.lsize; ++k) {
            const u32 b = p.lstart + 1 + k;
            if (L.erasedData.count(b) != 0) continue;
            for (u32 pg = 0; pg < L.dataPages; ++pg) {
                Bytes page = PatternPage(g, b, pg);
                if (p.ubi && pg == 0) {
                    std::fill(page.begin(), page.end(), 0xFF);
                    const auto it = L.seq.find(static_cast<int>(i));
                    const Bytes h = Reversed4(EcHeader(it != L.seq.end() ? it->second : 0x5EED0000u + b).data(), 64);
                    std::copy(h.begin(), h.end(), page.begin());
                }
                host.Image().SetPage(b, pg, page);
            }
        }
    }
}

// ---- The target-side reader ---------------------------------------------------------

// A device page in the device's byte order.
Bytes DevicePage(const Geometry& g, const uint8_t* stored) {
    Bytes v(stored, stored + g.PageBytes());
    if (g.width == 16)
        for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    return v;
}

// The header page 0xFA must write for a volume, in device order: the EC
// header group-reversed with the volume's sequence bytes as the image holds
// them, 0xFF, and per sector the BCH parity of the sector and nine 0xFF
// bytes at spare 16i + 9.
Bytes ExpectedGeneratedPage(const Geometry& g, const uint8_t seqAsImage[4]) {
    static const testref::BchReference ref(14, 0x5803, 4);
    Bytes v(g.PageBytes(), 0xFF);
    u32 seq = 0;
    for (int k = 3; k >= 0; --k) seq = seq << 8 | seqAsImage[k];  // the group reversed back
    const Bytes h = Reversed4(EcHeader(seq).data(), 64);
    std::copy(h.begin(), h.end(), v.begin());
    const u32 main = g.mainWords * g.WordBytes();
    for (u32 s = 0; s < main / 512; ++s) {
        Bytes msg(v.begin() + 512 * s, v.begin() + 512 * (s + 1));
        msg.insert(msg.end(), 9, 0xFF);
        const std::vector<bool> bits = ref.Parity(msg);
        uint8_t* par = &v[main + 16 * s + 9];
        std::fill(par, par + 7, 0);
        for (size_t q = 0; q < bits.size(); ++q)
            if (bits[q]) par[q / 8] = static_cast<uint8_t>(par[q / 8] | (0x80u >> (q % 8)));
    }
    return v;
}

// An EC header valid once its groups are reversed back: magic and CRC.
bool ValidEcHeader(const uint8_t* devPage) {
    const Bytes h = Reversed4(devPage, 64);
    return GetBe32(&h[0]) == 0x55424923u && GetBe32(&h[60]) == UbiCrc32(h.data(), 60);
}

Bytes ImagePage(const sim::SimHost& host, const Geometry& g, u32 blk, u32 page) {
    Bytes v(g.PageBytes());
    host.Image().Read((uint64_t{blk} * g.pagesPerBlk + page) * g.PageBytes(), v.size(), v.data());
    return v;
}

bool Erased(const Bytes& v) {
    return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0xFF; });
}

// Walks each partition's good blocks on each socket: every data block of
// the image comes back; every other good block of a UBI volume holds in
// page 0 its header page and nothing after it; everything else is erased.
void CheckDevices(const SchemeRig& r, const sim::SimHost& host, const Geometry& g, const Layout& L, u32 scheme,
                  const Bad4& bad, u32 clippedLast = kNone) {
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT" + std::to_string(d));
        const rig::SimNand& nand = r.Nand(d);
        std::set<u32> written;
        auto expectPage0Only = [&](u32 dev, const Bytes& page0, bool device) {
            const Bytes got = device ? DevicePage(g, nand.Page(dev, 0)) : Bytes(nand.Page(dev, 0), nand.Page(dev, 0) + g.PageBytes());
            EXPECT_EQ(got, page0) << "page 0 of device block " << dev;
            EXPECT_EQ(nand.Programs(dev, 0), 1u) << "device block " << dev;
            if (device) {
                EXPECT_TRUE(ValidEcHeader(got.data())) << "device block " << dev;
            }
            for (u32 p = 1; p < g.pagesPerBlk; ++p) EXPECT_EQ(nand.Programs(dev, p), 0u) << dev << ":" << p;
        };
        for (size_t i = 0; i < L.parts.size() && L.parts[i].lsize != 0; ++i) {
            const UPart& p = L.parts[i];
            std::vector<u32> good;
            for (u32 b = p.pstart; b < p.pstart + p.psize; ++b)
                if (bad[d].count(b) == 0) good.push_back(b);
            ASSERT_GE(good.size(), p.lsize);
            uint8_t seq[4];
            host.Image().Read(uint64_t{p.lstart + 1} * g.pagesPerBlk * g.PageBytes() + 24, 4, seq);
            const Bytes header = scheme == kTessiro ? ExpectedGeneratedPage(g, seq)
                                                    : ImageHeaderPage(g, static_cast<int>(i));
            for (size_t k = 0; k < good.size(); ++k) {
                const u32 dev = good[k];
                if (k < p.lsize) {
                    const u32 blk = p.lstart + 1 + static_cast<u32>(k);
                    written.insert(dev);
                    if (p.ubi && scheme == kTessiro && Erased(ImagePage(host, g, blk, 0))) {
                        expectPage0Only(dev, header, true);
                        continue;
                    }
                    for (u32 pg = 0; pg < g.pagesPerBlk; ++pg)
                        EXPECT_EQ(Bytes(nand.Page(dev, pg), nand.Page(dev, pg) + g.PageBytes()), ImagePage(host, g, blk, pg))
                            << "image block " << blk << " page " << pg << " on device block " << dev;
                } else if (p.ubi) {
                    const auto cap = L.addedCap.find(static_cast<int>(i));
                    if (cap != L.addedCap.end() && k - p.lsize >= cap->second) continue;
                    written.insert(dev);
                    expectPage0Only(dev, header, scheme == kTessiro);
                }
            }
        }
        if (clippedLast != kNone && bad[d].empty()) {
            written.insert(g.devBlocks - 1);
            expectPage0Only(g.devBlocks - 1, ImageHeaderPage(g, static_cast<int>(clippedLast)), false);
        }
        for (u32 b : nand.ProgrammedBlocks())
            EXPECT_TRUE(written.count(b) != 0) << "device block " << b << " written outside the layout";
    }
}

// ---- Geometries -------------------------------------------------------------------

Geometry Build16(u32 img = 4096) {
    Geometry g = rig::BuildGeometry();
    g.imgBlocks = img;
    return g;
}
Geometry Large8x(u32 img = 1024, u32 dev = 1024) { return rig::Large8(img, dev, 64); }

// Two UBI volumes and a raw partition: 0 raw (device 1..5), 1 a volume of
// 10 data blocks in 20 (device 6..25), 2 a volume of 4 data blocks in 8
// (device 30..37). Image block 6 (volume 1's third) is erased.
Layout ThreeParts() {
    Layout L;
    L.parts = {{0, 3, 1, 5, false}, {3, 10, 6, 20, true}, {13, 4, 30, 8, true}};
    L.seq = {{1, 0x1234ABCDu}, {2, 0x0BADF00Du}};
    L.erasedData = {6};
    return L;
}
// One bad block inside volume 1's data (DUT1), one inside its added range
// and one at volume 2's last block (DUT2), one at the raw partition's last
// block and two more (DUT3), none on DUT0.
const Bad4 kBad{{{}, {8}, {20, 37}, {5, 9, 31}}};

class UbiSchemes : public BbmFixture {};

rig::PlacementCase Case(const std::string& name, const Geometry& g, u32 scheme, const Layout& L, const Bad4& bad = {},
                        std::map<u32, std::array<u32, 4>> map = {}) {
    rig::PlacementCase c;
    c.name = name;
    c.g = g;
    c.scheme = scheme;
    c.settings = [g, L](sim::SimHost& h) { WriteImage(h, g, L); };
    c.bad = bad;
    c.map = std::move(map);
    return c;
}

TEST_F(UbiSchemes, PlacesPartitionsAndHeaderPagesOnEverySocket) {
    const Layout L = ThreeParts();
    std::vector<rig::PlacementCase> cases;
    for (u32 scheme : {kTessiro, kUbifs})
        for (const Geometry& g : {Build16(), Large8x()})
            for (u32 window : {4u, 1u}) {
                rig::PlacementCase c;
                c.name = (scheme == kTessiro ? "Tessiro" : "Ubifs") + std::string(g.width == 16 ? "16" : "8") +
                         "Window" + std::to_string(window);
                c.g = g;
                c.scheme = scheme;
                c.settings = [g, L](sim::SimHost& h) { WriteImage(h, g, L); };
                c.bad = kBad;
                c.window = window;
                // Volume 1 on DUT1 (bad 8): data 4..13 on 6, 7, 9..16; the
                // added 18..26 on 17..25, the tenth added (27) nowhere.
                c.map = {{4, {6, 6, 6, 6}}, {6, {8, 9, 8, 8}}, {13, {15, 16, 15, 16}},
                         {18, {16, 17, 16, 17}}, {26, {24, 25, 25, 25}}, {27, {25, kNone, kNone, kNone}},
                         {1, {1, 1, 1, 1}}, {3, {3, 3, 3, 3}}, {14, {30, 30, 30, 30}}, {17, {33, 33, 33, 34}}};
                c.check = [this, g, L, scheme](const SchemeRig& r) { CheckDevices(r, host, g, L, scheme, kBad); };
                cases.push_back(c);
            }
    RunPlacements(cases);
}

// 0xFA's erased-block state starts again with every block: a data block
// after an erased one is written whole, in small windows and on verify.
TEST_F(UbiSchemes, ErasedDataBlockGetsTheHeaderAndNothingElse) {
    Layout L;
    L.parts = {{0, 6, 1, 10, true}};
    L.seq = {{0, 0xCAFE0001u}};
    L.erasedData = {2, 3, 5};
    const Geometry g = Large8x(64, 64);
    SchemeRig r(host, g);
    WriteImage(host, g, L);
    r.SetWindowBlocks(1);
    r.Init(kTessiro);
    r.PowerUp();
    r.Program();
    r.Verify();
    EXPECT_EQ(r.VerifyMismatches(), 0u);
    CheckDevices(r, host, g, L, kTessiro, {});
    // The image's sequence number in every header, the data blocks as they are.
    for (u32 dev : {2u, 3u, 5u}) EXPECT_EQ(r.Nand(0).Programs(dev, 0), 1u);
    EXPECT_EQ(Bytes(r.Nand(0).Page(4, 1), r.Nand(0).Page(4, 1) + g.PageBytes()), PatternPage(g, 4, 1));
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

// 0x11A leaves erased data blocks alone and takes the image's header pages.
TEST_F(UbiSchemes, ImageHeaderPagesAndErasedDataLeftAlone) {
    Layout L;
    L.parts = {{0, 2, 1, 3, false}, {2, 3, 4, 6, false}, {5, 4, 10, 7, true}};
    L.erasedData = {7};
    const Geometry g = Large8x(64, 64);
    SchemeRig r(host, g);
    WriteImage(host, g, L);
    r.Init(kUbifs);
    r.PowerUp();
    r.Program();
    r.Verify();
    CheckDevices(r, host, g, L, kUbifs, {});
    // Partition 2's header page is page 3 of the image.
    const Bytes want = ImageHeaderPage(g, 2);
    EXPECT_EQ(Bytes(r.Nand(0).Page(14, 0), r.Nand(0).Page(14, 0) + g.PageBytes()), want);
    for (u32 pg = 0; pg < g.pagesPerBlk; ++pg)  // image block 7, erased in the image
        EXPECT_TRUE(Erased(Bytes(r.Nand(0).Page(11, pg), r.Nand(0).Page(11, pg) + g.PageBytes()))) << pg;
    r.Teardown();
    for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
}

// Added blocks that end exactly at the image's block count are not
// clipped; one more clips them and puts the header page on the last device
// block of every socket without listed bad blocks; a volume after a
// clipped one stops Initialize; 0xFA stops already at the exact end.
TEST_F(UbiSchemes, ClippingAtTheImageEnd) {
    // Data image blocks 1..4 on device 1..; 6 added blocks: numbers 5..10.
    Layout L;
    L.parts = {{0, 4, 1, 10, true}};
    const Bad4 bad{{{}, {3}, {}, {9, 10}}};
    std::vector<rig::PlacementCase> cases;
    for (const Geometry& g : {Large8x(11, 64), Build16(11)}) {
        rig::PlacementCase exact = Case("UbifsExact" + std::to_string(g.width), g, kUbifs, L, bad,
                                        {{0, {kNone, kNone, kNone, kNone}}, {10, {10, kNone, 10, kNone}}});
        exact.check = [this, g, L, bad](const SchemeRig& r) { CheckDevices(r, host, g, L, kUbifs, bad); };
        cases.push_back(exact);
        Geometry small = g;
        small.imgBlocks = 10;
        const u32 last = small.devBlocks - 1;
        rig::PlacementCase clipped = Case("UbifsClipped" + std::to_string(g.width), small, kUbifs, L, bad,
                                          {{0, {last, kNone, last, kNone}}, {9, {9, 10, 9, kNone}}});
        clipped.check = [this, small, L, bad](const SchemeRig& r) {
            // The walk stopped at the image's end: the sixth added block
            // is only the last device block's header.
            for (int d = 0; d < 4; ++d) {
                EXPECT_EQ(r.Nand(d).Programs(10, 0), d == 1 ? 1u : 0u) << "DUT" << d;
                EXPECT_TRUE(r.Nand(d).BlockErased(11));
            }
            Layout seen = L;
            seen.addedCap[0] = 5;  // numbers 5..9 only
            CheckDevices(r, host, small, seen, kUbifs, bad, 0);
        };
        cases.push_back(clipped);
        Layout two = L;
        two.parts.push_back({4, 1, 20, 3, true});
        rig::PlacementCase after = Case("UbifsVolumeAfterClipped" + std::to_string(g.width), small, kUbifs, two, bad);
        after.error = 32;
        after.errorText = "assert failed: dwSt < m_img_blocks";
        cases.push_back(after);
        rig::PlacementCase tessExact = Case("TessiroExact" + std::to_string(g.width), g, kTessiro, L, bad);
        tessExact.error = 32;
        tessExact.errorText = "assert failed: dwEnd < m_img_blocks";
        cases.push_back(tessExact);
        Geometry roomy = g;
        roomy.imgBlocks = 12;
        rig::PlacementCase tessRoom =
            Case("TessiroOneMore" + std::to_string(g.width), roomy, kTessiro, L, bad, {{10, {10, kNone, 10, kNone}}});
        tessRoom.check = [this, roomy, L, bad](const SchemeRig& r) { CheckDevices(r, host, roomy, L, kTessiro, bad); };
        cases.push_back(tessRoom);
    }
    RunPlacements(cases);
}

// The records come from the image: each broken rule stops Initialize with
// 553 and names the partition, before any range is set.
TEST_F(UbiSchemes, HeaderRulesStopInitialize) {
    struct Rule {
        const char* name;
        std::vector<UPart> parts;
        u32 count;
        const char* text;
    };
    const Rule rules[] = {
        {"NoPartitions", {{0, 2, 1, 4, true}}, 0xFFFFFFFF, "Image Error: Number of Partitions set to 0."},
        {"DataExceedsSize", {{0, 2, 1, 4, true}, {2, 5, 10, 4, false}}, 0, "Image Error: Partition 1 data exceeds its size."},
        {"BeyondDevice", {{0, 2, 60, 5, false}}, 0, "Image Error: Partition 0 exceeds device size."},
        {"DataBeyondImageData", {{5, 2, 1, 4, false}}, 0, "Image Error: Partition 0 data outside the image layout."},
        {"DataOverlap", {{0, 2, 1, 4, false}, {1, 1, 10, 4, true}}, 0,
         "Image Error: Partition 1 data outside the image layout."},
        {"DeviceOverlap", {{0, 2, 1, 4, false}, {2, 2, 4, 4, true}}, 0, "Image Error: Partition 1 overlaps another partition."},
        {"AfterEmpty", {{0, 2, 1, 4, false}, {2, 0, 10, 4, false}, {2, 2, 20, 4, true}}, 0,
         "Image Error: Partition 2 follows an empty entry."},
        {"PSizeBelowLSizeWraps", {{0, 3, 1, 2, true}}, 0, "Image Error: Partition 0 data exceeds its size."},
    };
    std::vector<rig::PlacementCase> cases;
    for (u32 scheme : {kTessiro, kUbifs})
        for (const Rule& rule : rules) {
            Layout L;
            L.parts = rule.parts;
            L.count = rule.count == 0xFFFFFFFF ? 0 : rule.count;
            const Geometry g = Large8x(64, 64);
            rig::PlacementCase c = Case(std::string(rule.name) + (scheme == kTessiro ? "Tessiro" : "Ubifs"), g, scheme, L);
            if (rule.count == 0xFFFFFFFF)
                c.settings = [g, L](sim::SimHost& h) {
                    WriteImage(h, g, L);
                    h.Image().SetBytes(4, Bytes(4, 0));
                };
            c.error = 553;
            c.errorText = rule.text;
            cases.push_back(c);
        }
    RunPlacements(cases);
}

// A partition with more listed bad blocks than spare blocks fails that
// socket with the line; the other sockets go on.
TEST_F(UbiSchemes, ShortPartitionFailsTheSocket) {
    Layout L;
    L.parts = {{0, 3, 1, 4, false}, {3, 2, 5, 4, true}};
    const Geometry g = Large8x(64, 64);
    rig::PlacementCase c = Case("Short", g, kTessiro, L, {{{}, {1, 2}, {}, {6, 7, 8}}});
    c.failing = 0b1010;
    c.texts = {"Not enough blocks in partition 0 on SKT 3 \n", "Not enough blocks in partition 1 on SKT 1 \n"};
    RunPlacements({c});
}

// A host without a buffer for a map or a header page: 553 "Malloc is not
// successful.", and every buffer taken goes back.
TEST_F(UbiSchemes, FailedAllocationRaisesMallocText) {
    Layout L;
    L.parts = {{0, 2, 1, 4, true}, {2, 2, 10, 4, true}};
    const Geometry g = Large8x(64, 64);
    int mallocTexts = 0;
    for (u32 scheme : {kTessiro, kUbifs})
        for (u32 n = 1; n <= 16; ++n) {
            TearDown();
            SetUp();
            SchemeRig r(host, g);
            WriteImage(host, g, L);
            host.FailNthAlloc(n);
            const sim::HostError e = Catch([&] { r.Init(scheme); });
            host.FailNthAlloc(0);
            if (e.code == 0) continue;
            EXPECT_EQ(e.code, 553u) << n;
            if (e.text == std::string("Malloc is not successful.")) ++mallocTexts;
            r.Teardown();
        }
    // Four maps, two header pages and the erased page, in both schemes.
    EXPECT_EQ(mallocTexts, 14);
}

// The debug console carries the schemes' own lines, the destructors' last.
TEST_F(UbiSchemes, DebugLinesOfBothSchemes) {
    Layout L;
    L.parts = {{0, 2, 1, 4, false}, {2, 2, 10, 4, true}};
    const Geometry g = Large8x(64, 64);
    struct Want {
        u32 scheme;
        std::vector<std::string> lines;
    };
    const Want wants[] = {
        {kTessiro,
         {"BBMgr_TESSIROUBI::Initialize\n", "UBIFSNONE[0]\n", "UBI Loading complite\n",
          "BBMgr_TESSIROUBI::BadBlocksReadNotify\n", "BBMgr_TESSIROUBI::MapBlocks \n",
          "m_dwBlockMap[0][5] = 13 --> m_dwBlockMap[0][5] = 13\n", "m_dwBlockMap[0][6] = 14 --> m_dwBlockMap[0][6] = -1\n",
          "skt = 0, blk = 6, actual blk = -1\n", "Skip to program on skt 4: block_num == 6 && page_num == 0\n",
          "BBMgr_TESSIROUBI: dtor\nBBMgr_Qualcomm: dtor\n"}},
        {kUbifs,
         {"BBMgr_UBIFSMPF::Initialize\n", "Part[0] : 0x0 Part[1] : 0x1 ", "UBIFSNONE[0]\n", "UBI Loading complete\n",
          "BBMgr_UBIFSMPF::BadBlocksReadNotify\n", "BBMgr_UBIFSMPF: dtor\nBBMgr_Qualcomm: dtor\n"}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.scheme);
        TearDown();
        SetUp();
        {
            SchemeRig r(host, g);
            WriteImage(host, g, L);
            r.SetBadBlocks(0, {11});
            r.Init(w.scheme);
            r.PowerUp();
            r.Program();
            r.Teardown();
        }
        const std::string console = Console();
        for (const std::string& line : w.lines) EXPECT_NE(console.find(line), std::string::npos) << line;
    }
}

// ---- The header page and its code -----------------------------------------------

TEST(UbiHeaderPage, GeneratedHeaderIsTheUbiHeaderGroupReversed) {
    const uint8_t seq[4] = {0x78, 0x56, 0x34, 0x12};  // 0x12345678 as the image carries it
    uint8_t got[64];
    BBMgr_TESSIROUBI::BuildEcHeader(seq, got);
    EXPECT_EQ(Bytes(got, got + 64), Reversed4(EcHeader(0x12345678u).data(), 64));
    EXPECT_EQ(Bytes(got, got + 4), (Bytes{0x23, 0x49, 0x42, 0x55}));
    EXPECT_EQ(Bytes(got + 24, got + 28), Bytes(seq, seq + 4));
    EXPECT_TRUE(ValidEcHeader(got));
    // The CRC least significant byte first.
    const Bytes ubi = EcHeader(0x12345678u);
    const u32 crc = UbiCrc32(ubi.data(), 60);
    EXPECT_EQ(Bytes(got + 60, got + 64), (Bytes{static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                                               static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)}));
}

// g(x) of the GF(2^14) code, derived from the field, is the format's mask;
// the shared sector encoder agrees with the bit-serial reference and the
// format's vectors.
TEST(UbiHeaderPage, SectorCodeOverGf14) {
    const testref::BchReference ref(14, 0x5803, 4);
    const uint64_t mask = 0x1B98B3A06375B75ull;
    ASSERT_EQ(ref.R(), 56u);
    for (u32 i = 0; i <= 56; ++i) {
        EXPECT_EQ(ref.g[i], ((mask >> i) & 1u) != 0) << i;
        EXPECT_EQ(bch::M14T4Spare9().Core().GeneratorCoefficient(i), ((mask >> i) & 1u) != 0) << i;
    }
    const uint8_t ff9[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t par[7];
    const Bytes ones(512, 0xFF), zeros(512, 0);
    bch::EncodeSectorSpare9(ones.data(), ff9, par);
    EXPECT_EQ(Bytes(par, par + 7), (Bytes{0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}));
    bch::EncodeSectorSpare9(zeros.data(), ff9, par);
    EXPECT_EQ(Bytes(par, par + 7), (Bytes{0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}));
    const uint8_t zero9[9] = {};
    bch::EncodeSectorSpare9(zeros.data(), zero9, par);
    EXPECT_EQ(Bytes(par, par + 7), Bytes(7, 0));
    std::mt19937 rng(26);
    for (int round = 0; round < 4; ++round) {
        Bytes sector(512), spare(9);
        for (uint8_t& b : sector) b = static_cast<uint8_t>(rng());
        for (uint8_t& b : spare) b = static_cast<uint8_t>(rng());
        bch::EncodeSectorSpare9(sector.data(), spare.data(), par);
        Bytes msg = sector;
        msg.insert(msg.end(), spare.begin(), spare.end());
        const std::vector<bool> bits = ref.Parity(msg);
        // The codeword, in the format's bit order, vanishes at alpha^1 .. alpha^8.
        std::vector<bool> cw = testref::BchReference::Stream(msg.data(), 521 * 8, true);
        for (u32 q = 0; q < 56; ++q) {
            EXPECT_EQ(((par[q / 8] >> (7 - q % 8)) & 1u) != 0, bits[q]) << q;
            cw.push_back(((par[q / 8] >> (7 - q % 8)) & 1u) != 0);
        }
        for (u32 j = 1; j <= 8; ++j) {
            u32 s = 0;
            const size_t n = cw.size();
            for (size_t i = 0; i < n; ++i)
                if (cw[i]) s ^= ref.exp[(j * (n - 1 - i)) % ref.n];
            EXPECT_EQ(s, 0u) << "syndrome " << j;
        }
    }
}

// The 16-bit page is pair-swapped after its code: the code is over the
// device's bytes.
TEST_F(UbiSchemes, SixteenBitPageSwappedAfterTheCode) {
    Layout L;
    L.parts = {{0, 1, 1, 3, true}};
    L.seq = {{0, 0x01020304u}};
    const Geometry g = Build16(16);
    SchemeRig r(host, g);
    WriteImage(host, g, L);
    r.Init(kTessiro);
    auto* s = static_cast<BBMgr_TESSIROUBI*>(r.Scheme());
    const uint8_t seq[4] = {0x04, 0x03, 0x02, 0x01};
    const Bytes dev = DevicePage(g, s->HeaderPage(0));
    EXPECT_EQ(dev, ExpectedGeneratedPage(g, seq));
    EXPECT_NE(Bytes(s->HeaderPage(0), s->HeaderPage(0) + g.PageBytes()), dev);
    r.Teardown();
}

// ---- mtd-utils and zlib (native build) --------------------------------------------

#if defined(NANDALG_UBINIZE) && defined(NANDALG_TEST_OUT)
std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    return out;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ubinize's image for one sequence number: a 2048-byte-page device with
// 128 KiB blocks, a dynamic volume and a static one.
Bytes Ubinize(u32 seq) {
    const std::string dir = std::string(NANDALG_TEST_OUT) + "/ubi";
    std::string mk = "mkdir -p " + dir;
    if (std::system(mk.c_str()) != 0) return {};
    {
        std::ofstream data(dir + "/vol.bin", std::ios::binary);
        for (int i = 0; i < 300000; ++i) data.put(static_cast<char>(i * 7 + i / 251));
        std::ofstream ini(dir + "/ubi.ini");
        ini << "[rootfs]\nmode=ubi\nimage=" << dir << "/vol.bin\nvol_id=0\nvol_type=dynamic\nvol_name=rootfs\n"
            << "[kernel]\nmode=ubi\nimage=" << dir << "/vol.bin\nvol_id=1\nvol_type=static\nvol_name=kernel\n";
    }
    const std::string out = dir + "/ubi-" + std::to_string(seq) + ".img";
    const std::string cmd = std::string(NANDALG_UBINIZE) + " -o " + out + " -m 2048 -p 128KiB -s 2048 -Q " +
                            std::to_string(seq) + " " + dir + "/ubi.ini 2>&1";
    Shell(cmd);
    return ReadFile(out);
}

TEST(UbiMtdUtils, GeneratedHeaderEqualsUbinize) {
    for (u32 seq : {1u, 0x12345678u, 0xFEDCBA98u}) {
        SCOPED_TRACE(seq);
        const Bytes img = Ubinize(seq);
        ASSERT_GE(img.size(), 64u) << "ubinize wrote nothing";
        const Bytes carried = Reversed4(img.data(), 64);  // as the target's image holds it
        uint8_t got[64];
        BBMgr_TESSIROUBI::BuildEcHeader(&carried[24], got);
        EXPECT_EQ(Reversed4(got, 64), Bytes(img.begin(), img.begin() + 64));
        const Bytes ubi = Reversed4(got, 64);
        const u32 stored = GetBe32(&ubi[60]);
        // ubicrc32 prints the UBI CRC of a file.
        const std::string hdr = std::string(NANDALG_TEST_OUT) + "/ubi/hdr60.bin";
        {
            std::ofstream f(hdr, std::ios::binary);
            f.write(reinterpret_cast<const char*>(ubi.data()), 60);
        }
#ifdef NANDALG_UBICRC32
        const std::string printed = Shell(std::string(NANDALG_UBICRC32) + " " + hdr);
        EXPECT_EQ(std::strtoul(printed.c_str(), nullptr, 16), stored) << printed;
#endif
#ifdef NANDALG_HAVE_ZLIB
        EXPECT_EQ(~static_cast<u32>(crc32(0, ubi.data(), 60)), stored);
#endif
    }
}

// The whole placement on an image made of ubinize's blocks (their headers
// group-reversed), two volumes around a raw partition.
TEST_F(UbiSchemes, UbinizeImagePlacedAndReadBack) {
    const Bytes ubi = Ubinize(0x2A2A2A2Au);
    const u32 peb = 128 * 1024;
    ASSERT_GE(ubi.size(), 2u * peb);
    const u32 pebs = static_cast<u32>(ubi.size() / peb);
    const Geometry g = Large8x(64, 128);
    Layout L;
    L.parts = {{0, 2, 1, 4, false}, {2, pebs, 8, pebs + 6, true}, {2 + pebs, pebs, 40, pebs + 3, true}};
    L.dataPages = 0;
    for (u32 scheme : {kTessiro, kUbifs}) {
        SCOPED_TRACE(scheme);
        TearDown();
        SetUp();
        SchemeRig r(host, g);
        WriteImage(host, g, L);
        for (u32 b = 1; b <= 2; ++b)
            for (u32 pg = 0; pg < 3; ++pg) host.Image().SetPage(b, pg, PatternPage(g, b, pg));
        for (int v = 1; v <= 2; ++v)
            for (u32 k = 0; k < pebs; ++k)
                for (u32 pg = 0; pg < 64; ++pg) {
                    const uint8_t* src = &ubi[uint64_t{k} * peb + pg * 2048];
                    if (std::all_of(src, src + 2048, [](uint8_t b) { return b == 0xFF; })) continue;
                    Bytes page(g.PageBytes(), 0xFF);
                    std::copy(src, src + 2048, page.begin());
                    if (pg == 0 || pg == 1) {  // the EC and VID headers, as the target carries them
                        const Bytes h = Reversed4(src, 64);
                        std::copy(h.begin(), h.end(), page.begin());
                    }
                    host.Image().SetPage(L.parts[v].lstart + 1 + k, pg, page);
                }
        const Bad4 bad{{{}, {9}, {8 + pebs + 1}, {3, 40 + pebs + 2}}};
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, bad[d]);
        r.Init(scheme);
        r.PowerUp();
        r.Program();
        r.Verify();
        EXPECT_EQ(r.VerifyMismatches(), 0u);
        CheckDevices(r, host, g, L, scheme, bad);
        r.Teardown();
        for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
    }
}
#else
TEST(UbiMtdUtils, SkippedWithoutMtdUtils) { GTEST_SKIP() << "mtd-utils cross-checks run in the native build only"; }
#endif

}  // namespace
