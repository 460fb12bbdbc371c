// "XSR with ADI solution" (0xAC) on the GBBM core, through the scheme rig:
// four sockets with different bad blocks (the boot area included) on small
// pages of either bus and on 1024- and 2048-word 16-bit pages, each
// socket's device byte for byte against pages built here from the format
// (the boot loader skip-written, padding and spare RBA blocks left alone,
// headers, maps, the empty map, the partition page, the 3-byte code of the
// large-page marks from its bit table), and the boot area and layout cases
// as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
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

constexpr uint32_t kXsr = 0xAC;
constexpr uint32_t kSector = 512;
constexpr uint32_t kBoot = 8;

struct Job {
    Geometry g;
    uint32_t bootBlocks = 6, unlocked = 40, rbaStart = 80, rbaBlocks = 16;
    bool hostSpareDef = false;
    std::vector<IdPartitionRow> parts{{0x1, 0x0, 0, 10}, {0x2, 0x1001, 10, 20}, {0x3, 0x2002, 30, 40}};

    bool Swapped() const { return g.width == 16 && !hostSpareDef; }
    uint32_t MainBytes() const { return g.mainWords * g.WordBytes(); }
};

void ApplySettings(sim::SimHost& host, const Job& j) {
    host.SetNumber("Unlocked area: Start block", j.unlocked);
    rig::WriteArea(host, "RBA area", j.rbaStart, j.rbaBlocks);
    host.SetNumber("BootCode SizeBlock", j.bootBlocks);
    rig::WriteIdPartitions(host, j.parts);
    host.SetNumber("Partition Table Format start size", 0);
    host.SetSpareArea(8, j.hostSpareDef ? 0x10 : 0);
}

// The 3-byte code of 16-bit devices from its bit table: each bit the
// complement of the parity it names.
std::array<uint8_t, 3> RefCode16(const uint8_t* d) {
    auto idx = [&](int bit, int v) {
        unsigned p = 0;
        for (unsigned i = 0; i < 512; ++i)
            if (static_cast<int>((i >> bit) & 1u) == v) p ^= static_cast<unsigned>(__builtin_parity(d[i]));
        return p;
    };
    auto col = [&](uint8_t mask) {
        unsigned p = 0;
        for (unsigned i = 0; i < 512; ++i) p ^= static_cast<unsigned>(__builtin_parity(d[i] & mask));
        return p;
    };
    auto byte = [](std::array<unsigned, 8> bits) {  // bits[0] = bit 7
        unsigned v = 0;
        for (unsigned b : bits) v = v << 1 | (b ^ 1u);
        return static_cast<uint8_t>(v);
    };
    return {byte({idx(6, 1), idx(6, 0), idx(5, 1), idx(5, 0), idx(4, 1), idx(4, 0), idx(3, 1), idx(3, 0)}),
            byte({col(0xCC), col(0x33), col(0xAA), col(0x55), idx(8, 1), idx(8, 0), idx(7, 1), idx(7, 0)}),
            byte({idx(2, 1), idx(2, 0), idx(1, 1), idx(1, 0), idx(0, 1), idx(0, 0), col(0xF0), col(0x0F)})};
}

struct SocketModel {
    std::set<uint32_t> bad;
    std::vector<uint32_t> ctrl;
    std::map<uint32_t, uint32_t> repl;  // bad block from 8 outside the RBA -> replacement

    // The device block of logical block b (device numbering).
    uint32_t DeviceOf(uint32_t b) const {
        if (b < kBoot) {
            // The skip walk; block 0 is never skipped.
            if (b == 0) return 0;
            uint32_t good = 0, p = 1;
            for (;; ++p) {
                if (bad.count(p) != 0) continue;
                if (++good == b) return p;
            }
        }
        auto it = repl.find(b);
        return it == repl.end() ? b : it->second;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Map(const Job& j, bool unlockedMap) const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t b : bad) {
            const bool in = unlockedMap ? (b >= j.unlocked && b < j.rbaStart) : (b >= kBoot && b < j.unlocked);
            if (in) out.emplace_back(b, repl.at(b));
        }
        return out;
    }
};

SocketModel Assign(const Job& j, const std::set<uint32_t>& bad) {
    SocketModel m;
    m.bad = bad;
    auto isBad = [&](uint32_t b) { return bad.count(b) != 0; };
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
    m.ctrl.insert(m.ctrl.end(), top.begin(), top.end());
    for (uint32_t x : bad) {
        if (x < kBoot) continue;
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

// Kinds: 0 ULOCKPCH, 1 XSRPARTI, 2 LOCKPCHD, 3 unlocked map, 4 locked map,
// 5 empty map.
Bytes ControlBuffer(const Job& j, const SocketModel& m, int kind) {
    Bytes p(j.g.PageBytes(), 0xFF);
    const uint8_t head[4] = {0xFE, 0xFC, 0x01, 0x00};
    if (kind == 0 || kind == 2) {
        std::memcpy(p.data(), kind == 0 ? "ULOCKPCH" : "LOCKPCHD", 8);
        hw::store_le16(&p[8], 1);
        hw::store_le16(&p[10], static_cast<uint16_t>(m.ctrl[kind == 0 ? 3 : 5]));
        std::fill(p.begin() + 12, p.begin() + 20, 0);
    } else if (kind == 1) {
        std::memcpy(p.data(), "XSRPARTI", 8);
        hw::store_le32(&p[8], 0x00010000);
        hw::store_le32(&p[12], static_cast<uint32_t>(j.parts.size()));
        for (size_t k = 0; k < j.parts.size(); ++k)
            for (size_t f = 0; f < 4; ++f) hw::store_le32(&p[16 + 16 * k + 4 * f], j.parts[k][f]);
    } else {
        std::memcpy(p.data(), head, 4);
        if (kind != 5) {
            size_t at = 4;
            for (auto [bad, rep] : m.Map(j, kind == 3)) {
                hw::store_le16(&p[at], static_cast<uint16_t>(bad));
                hw::store_le16(&p[at + 2], static_cast<uint16_t>(rep - j.rbaStart));
                at += 4;
            }
        }
    }
    uint8_t* spare = p.data() + j.MainBytes();
    if (j.g.mainWords == 512 && j.g.width == 8) {
        if (kind != 1) {
            uint8_t e[3];
            testref::EccGen3(p.data(), 512, e);
            const uint32_t ppb = j.g.pagesPerBlk;
            const std::map<int, uint32_t> values = {
                {0, j.rbaStart * ppb}, {2, (j.g.devBlocks - 1) * ppb}, {3, j.rbaStart * ppb + 2}};
            size_t at = 0;
            if (auto v = values.find(kind); v != values.end()) {
                spare[0] = static_cast<uint8_t>(v->second);
                spare[1] = static_cast<uint8_t>(v->second >> 8);
                spare[2] = static_cast<uint8_t>(v->second >> 16);
                at = 3;
            }
            const uint8_t marks[13] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(spare + at, marks, 13);
        }
    } else if (j.g.mainWords == 512) {
        spare[5] = spare[21] = 0xFE;
    } else {
        spare[5] = 0xFE;
        const auto e = RefCode16(p.data());
        std::memcpy(spare + 8, e.data(), 3);
    }
    if (j.Swapped())
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

Bytes ExpectedControlPage(const Job& j, const SocketModel& m, uint32_t d, uint32_t page) {
    const Bytes blank(j.g.PageBytes(), 0xFF);
    const bool up = d == 2, lo = d == 4;
    if (!up && !lo) return blank;
    std::array<Bytes, 6> buf;
    for (int k = 0; k < 6; ++k) buf[k] = ControlBuffer(j, m, k);
    if (j.g.mainWords == 512 && j.g.width == 8) {
        if (page <= 1) return buf[up ? 0 : 2];
        if (page >= 4) return buf[up ? 3 : 4];
        return lo ? buf[1] : blank;
    }
    if (j.g.mainWords == 512) {
        const Bytes* src = nullptr;
        if (up) src = page == 0 ? &buf[0] : (page == 2 || page == 3) ? &buf[3] : nullptr;
        if (lo) src = page == 0 ? &buf[2] : page == 1 ? &buf[1] : (page == 2 || page == 3) ? &buf[4] : nullptr;
        if (src == nullptr) return blank;
        Bytes out(src->begin(), src->begin() + kSector);
        out.insert(out.end(), src->begin(), src->begin() + kSector);
        out.insert(out.end(), src->begin() + j.MainBytes(), src->begin() + j.MainBytes() + 32);
        return out;
    }
    if (page >= 2) return blank;
    std::array<int, 4> from{};
    if (page == 0) from = up ? std::array<int, 4>{0, 0, -1, -1} : std::array<int, 4>{2, 2, 1, 1};
    else from = {up ? 3 : 4, up ? 3 : 4, 5, 5};
    Bytes out(j.g.PageBytes(), 0xFF);
    for (uint32_t i = 0; i < 4; ++i) {
        if (from[i] < 0) continue;
        std::memcpy(&out[i * kSector], buf[from[i]].data(), kSector);
        std::memcpy(&out[4 * kSector + 16 * i], &buf[from[i]][j.MainBytes()], 16);
    }
    return out;
}

Bytes PatternPage(uint32_t pageBytes, uint32_t blk, uint32_t page) {
    Bytes b(pageBytes);
    uint32_t x = blk * 2654435761u ^ (page + 1) * 40503u;
    for (uint32_t i = 0; i < pageBytes; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

Job MakeJob(const Geometry& base, bool hostSpareDef) {
    Job j;
    j.g = base;
    j.g.devBlocks = j.g.imgBlocks = 96;
    j.g.pagesPerBlk = 8;
    j.hostSpareDef = hostSpareDef;
    return j;
}

// One in the boot area, one inside the RBA, the last device block, the first
// RBA block; locked and unlocked ones beside them.
std::array<std::set<uint32_t>, 4> FourSockets(const Job& j) {
    const uint32_t n = j.g.devBlocks, r = j.rbaStart;
    return {std::set<uint32_t>{r + 5, 10, j.unlocked + 1},
            std::set<uint32_t>{n - 1, 9, j.unlocked + 7},
            std::set<uint32_t>{2, 8, j.unlocked},
            std::set<uint32_t>{r, r + 1, 1, j.unlocked - 1}};
}

// What the target finds: the control blocks, the maps, the partition page,
// the boot loader through its skip walk and every UBA block.
void ExpectTargetReads(const Job& j, const SchemeRig& r, int s, const SocketModel& m) {
    gbbmtarget::Format f;
    f.g = j.g;
    f.rbaStart = j.rbaStart;
    f.swapped = j.Swapped();
    f.partitionSignature = "XSRPARTI";
    f.bootBlocks = j.bootBlocks;
    f.mapPage = j.g.mainWords == 512 ? (j.g.width == 8 ? 4 : 2) : 1;
    f.partitionPage = j.g.mainWords == 512 ? (j.g.width == 8 ? 2 : 1) : 0;
    f.partitionAt = j.g.mainWords == 512 ? 0 : 2 * kSector;
    const gbbmtarget::View v = gbbmtarget::Read(f, r.Nand(s));
    ASSERT_TRUE(v.upcb1 && v.lpcb);
    EXPECT_TRUE(v.mapHeadersOk);
    EXPECT_EQ(*v.upcb1, m.ctrl[2]);
    EXPECT_EQ(*v.upcb2Named, m.ctrl[3]);
    EXPECT_EQ(*v.lpcb, m.ctrl[4]);
    EXPECT_EQ(*v.lpcbNamed, m.ctrl[5]);
    EXPECT_EQ(v.unlocked, m.Map(j, true));
    EXPECT_EQ(v.locked, m.Map(j, false));
    ASSERT_TRUE(v.partitionFound);
    EXPECT_EQ(v.partitionVersion, 0x00010000u);
    for (uint32_t b = 0; b < j.rbaStart; ++b) {
        if (b >= j.bootBlocks && b < kBoot) continue;
        const uint32_t dev = b < kBoot ? gbbmtarget::BootDeviceOf(v, b) : gbbmtarget::DeviceOf(v, 0, b);
        for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
            const uint8_t* got = r.Nand(s).Page(dev, p);
            ASSERT_NE(got, nullptr) << "logical block " << b;
            ASSERT_EQ(Bytes(got, got + j.g.PageBytes()), PatternPage(j.g.PageBytes(), b, p)) << "logical block " << b;
        }
    }
}

class AdiXsr : public BbmFixture {
protected:
    static GbbmFormat* Core(const SchemeRig& r) { return static_cast<GbbmFormat*>(r.Scheme()); }

    rig::PlacementCase Placement(const std::string& name, const Job& j, std::array<std::set<uint32_t>, 4> bad) {
        rig::PlacementCase c;
        c.name = name;
        c.g = j.g;
        c.scheme = kXsr;
        c.bad = bad;
        c.settings = [j](sim::SimHost& h) {
            ApplySettings(h, j);
            for (uint32_t b = 0; b < j.rbaStart; ++b)
                for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p)
                    h.Image().SetPage(b, p, PatternPage(j.g.PageBytes(), b, p));
        };
        for (uint32_t d = 0; d < 6; ++d)
            for (int s = 0; s < 4; ++s) c.map[j.rbaStart + d][s] = Assign(j, bad[s]).ctrl[d];
        for (uint32_t b : {0u, 1u, 3u, 5u})
            for (int s = 0; s < 4; ++s) c.map[b][s] = Assign(j, bad[s]).DeviceOf(b);
        c.check = [j, bad](const SchemeRig& r) {
            // The boot loader, the UBA and the control blocks; not the
            // padding or the spare RBA blocks.
            EXPECT_EQ(r.BlocksProgrammed(), j.bootBlocks + (j.rbaStart - kBoot) + 6);
            for (int s = 0; s < 4; ++s) {
                const SocketModel m = Assign(j, bad[s]);
                std::map<uint32_t, std::pair<bool, uint32_t>> expected;
                for (uint32_t d = 0; d < 6; ++d) expected[m.ctrl[d]] = {true, d};
                for (uint32_t b = 0; b < j.rbaStart; ++b)
                    if (b < j.bootBlocks || b >= kBoot) expected[m.DeviceOf(b)] = {false, b};
                EXPECT_EQ(r.Nand(s).ProgrammedBlocks().size(), expected.size()) << "socket " << s;
                ExpectTargetReads(j, r, s, m);
                for (const auto& [dev, what] : expected)
                    for (uint32_t p = 0; p < j.g.pagesPerBlk; ++p) {
                        const Bytes want = what.first ? ExpectedControlPage(j, m, what.second, p)
                                                      : PatternPage(j.g.PageBytes(), what.second, p);
                        const uint8_t* got = r.Nand(s).Page(dev, p);
                        ASSERT_NE(got, nullptr) << "socket " << s << " block " << dev << " page " << p;
                        ASSERT_EQ(Bytes(got, got + want.size()), want)
                            << "socket " << s << " device block " << dev << " page " << p
                            << (what.first ? " (control block " : " (logical block ") << what.second << ")";
                    }
            }
        };
        return c;
    }
};

TEST_F(AdiXsr, FourSocketsByteForByteOnEveryPageFormat) {
    std::vector<rig::PlacementCase> cases;
    const std::pair<const char*, Geometry> formats[] = {
        {"Small8", rig::Small8()},
        {"Small16", rig::Word512x16()},
        {"Word1024x16", rig::BuildGeometry()},
        {"Word2048x16", rig::Word2048x16()},
    };
    for (const auto& [name, g] : formats)
        for (bool def : {false, true}) {
            const Job j = MakeJob(g, def);
            cases.push_back(Placement(std::string(name) + (def ? "HostSpareDef" : "Exchanged"), j, FourSockets(j)));
        }
    RunPlacements(cases);
}

// The boot area's limits: the padding holds as many bad boot blocks as it
// has blocks; more fail the socket with the padding line.
TEST_F(AdiXsr, BootAreaPadding) {
    struct Case {
        const char* name;
        uint32_t bootBlocks;
        std::set<uint32_t> bad;
        bool fails;
    };
    const Case cases[] = {
        {"Boot6TwoBad", 6, {1, 4}, false},
        {"Boot6ThreeBad", 6, {1, 4, 7}, true},
        {"Boot7OneBad", 7, {3}, false},
        {"Boot0SevenBad", 0, {1, 2, 3, 4, 5, 6, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Job j = MakeJob(rig::Small8(), false);
        j.bootBlocks = c.bootBlocks;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        r.SetBadBlocks(2, c.bad);
        r.Init(kXsr);
        r.PowerUp();
        EXPECT_EQ(host.DutFailed(2), c.fails);
        // The line goes out in event-log pieces.
        std::string log;
        for (const auto& l : Log()) log += l;
        const std::string line =
            "There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on DUT2 \n";
        EXPECT_EQ(log.find(line) != std::string::npos, c.fails);
        // Boot-area bad blocks take no replacement and are in no map.
        const uint8_t* map = Core(r)->PageBuffer(gbbm::kLockedMap, 2);
        EXPECT_EQ(map[4], 0xFF);
        r.Teardown();
        TearDown();
    }
}

TEST_F(AdiXsr, RefusedSettings) {
    struct Case {
        const char* name;
        std::function<void(sim::SimHost&)> edit;
        std::string text;
    };
    const Case cases[] = {
        {"BootCode8", [](sim::SimHost& h) { h.SetNumber("BootCode SizeBlock", 8); },
         "bootloader block size overlaps with XSR area"},
        {"UnlockedStart7", [](sim::SimHost& h) { h.SetNumber("Unlocked area: Start block", 7); },
         "Start of second partition is below UBA start"},
        {"RbaNotAtDeviceEnd", [](sim::SimHost& h) { rig::WriteArea(h, "RBA area", 70, 16); },
         "RBA area is not at the end of the device"},
        {"RbaBelowSevenBlocks", [](sim::SimHost& h) { rig::WriteArea(h, "RBA area", 90, 6); },
         "RBA area too small for the pool control blocks"},
        {"BootCodeMissing", [](sim::SimHost& h) { h.Remove("BootCode SizeBlock"); },
         "Missing parameter: BootCode SizeBlock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Job j = MakeJob(rig::Small8(), false);
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        c.edit(host);
        const auto e = Catch([&] { r.Init(kXsr); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.file, "..\\BBMgr_ADI_XSR");
        r.Teardown();
        TearDown();
    }
    // An image that ends before the RBA does: control pages and image pages
    // would number the control blocks differently.
    SetUp();
    Job j = MakeJob(rig::Small8(), false);
    j.g.imgBlocks = 95;
    j.rbaStart = 80;
    SchemeRig r(host, j.g);
    ApplySettings(host, j);
    const auto e = Catch([&] { r.Init(kXsr); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "RBA area is not at the end of the image");
    r.Teardown();
}

// The partition page has an entry for every complete partition; none when
// partition 1 is missing.
TEST_F(AdiXsr, PartitionEntries) {
    const std::vector<std::vector<IdPartitionRow>> rows = {
        {}, {{7, 3, 5, 90}}, {{1, 0, 0, 10}, {2, 0, 0, 10}, {3, 0, 20, 10}}};
    for (const auto& parts : rows) {
        SCOPED_TRACE(parts.size());
        SetUp();
        Job j = MakeJob(rig::Small8(), false);
        j.parts = parts;
        SchemeRig r(host, j.g);
        ApplySettings(host, j);
        r.Init(kXsr);
        EXPECT_EQ(Core(r)->m_partition_num, parts.size());
        r.PowerUp();
        const uint8_t* p = Core(r)->PageBuffer(gbbm::kPartitionInfo, 0);
        const Bytes want = ControlBuffer(j, Assign(j, {}), 1);
        EXPECT_EQ(Bytes(p, p + j.g.PageBytes()), want);
        r.Teardown();
        TearDown();
    }
}

}  // namespace
