// An image for the MediaTek QPN scheme (0xB2, or its V306 form 0xB9) with an
// FDM 5 file system,
// built page by page in device byte order: header blocks (block 0 carries
// the block table at a main-data offset), code partitions (numbered from 0)
// and the file system's disks. A disk is a run of regions; region r at
// image block R0 has h0 header blocks (page 0 of R0: the 48-byte region
// header, then its block list), its map block (the mapping table, 0xFF in
// the image, over tableSize bytes) and D data blocks. The region list here
// is D data entries then the reserve, on consecutive device blocks from
// devFirst, entry e of group e mod GroupNum unless the case sets groups.
// Mode 1 takes every partition from the first with attribute bit 2 as a
// disk; modes 2 and 3 one disk at fsStartL of as many blocks as the block
// table counts. Commit exchanges the bytes of each pair on a 16-bit device,
// as the programmer's image buffer holds them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "MtkQpnFile.h"
#include "SchemeRig.h"
#include "SimHost.h"

namespace mtkqpn {

struct Fdm5Region {
    uint32_t h0 = 1, groups = 2, data = 4, reserve = 4;  // reserve entries behind the data entries
    uint32_t devFirst = 0;                               // device block of entry 0
    uint32_t tableSize = 0;                              // 0: 16 + 2 x data
    std::vector<uint32_t> groupOf;                       // entry groups (empty: e mod groups)
    uint32_t rvdStart = kNone;                           // kNone: data
    uint32_t Entries() const { return data + reserve; }
    uint32_t Blocks() const { return h0 + 1 + data; }
    uint32_t Size() const { return tableSize != 0 ? tableSize : 16 + 2 * data; }
    uint32_t Rvd() const { return rvdStart != kNone ? rvdStart : data; }
    uint32_t Group(uint32_t e) const { return groupOf.empty() ? e % groups : groupOf[e]; }
    uint32_t Entry(uint32_t e) const { return (devFirst + e) * 256 + Group(e); }
};

struct Fdm5Image {
    rig::Geometry g;
    uint32_t feature = 3;
    std::vector<Part> parts;      // mode 1: the disks are the partitions from the first with attribute 4
    uint32_t fsStartL = kNone;    // modes 2 and 3: the one disk's first block
    uint32_t fsStartP = 0;        // "FielSystem Start Physical Block"
    std::vector<uint32_t> table;  // the block table (modes 2, 3: its count is the disk's size)
    std::vector<std::vector<Fdm5Region>> disks;
    uint32_t exBlock0 = 0, exBlock1 = 0, exAddr = 0;
    uint32_t tableAt = 0;  // main-data offset of the block table (0: page 1, byte 8 of block 0)
    std::map<uint32_t, Bytes> pages{};
    uint32_t scheme = 0xB2;  // 0xB9: the V306 form

    uint32_t Main() const { return g.mainWords * g.WordBytes(); }
    uint32_t TableOffset() const { return tableAt != 0 ? tableAt : Main() + 8; }
    uint32_t Mode() const { return feature & 3u; }
    uint32_t C() const {
        if (Mode() != 1) return static_cast<uint32_t>(parts.size());
        for (uint32_t i = 0; i < parts.size(); ++i)
            if (parts[i].attribute & 4u) return i;
        return static_cast<uint32_t>(parts.size());
    }
    uint32_t DiskStart(uint32_t d) const { return Mode() == 1 ? parts[C() + d].start : fsStartL; }
    // Each region's first image block, in region order over all disks.
    std::vector<std::pair<uint32_t, const Fdm5Region*>> Regions() const {
        std::vector<std::pair<uint32_t, const Fdm5Region*>> out;
        for (uint32_t d = 0; d < disks.size(); ++d) {
            uint32_t at = DiskStart(d);
            for (const Fdm5Region& r : disks[d]) {
                out.push_back({at, &r});
                at += r.Blocks();
            }
        }
        return out;
    }
    Bytes& PageAt(uint32_t idx) {
        auto it = pages.find(idx);
        if (it == pages.end()) it = pages.emplace(idx, Bytes(g.PageBytes(), 0xFF)).first;
        return it->second;
    }
    // A main-data byte of the image.
    void PutMain(uint64_t o, uint8_t v) { PageAt(static_cast<uint32_t>(o / Main()))[o % Main()] = v; }
    void PutMain32(uint64_t o, uint32_t v) {
        for (uint32_t k = 0; k < 4; ++k) PutMain(o + k, static_cast<uint8_t>(v >> (8 * k)));
    }
    void FillBlock(uint32_t blk) {
        for (uint32_t p = 0; p < g.pagesPerBlk; ++p) pages[blk * g.pagesPerBlk + p] = Image::Pattern(g, blk, p);
    }

    void Build() {
        for (const Part& p : parts)
            for (uint32_t b = p.start; b < p.start + p.size; ++b) FillBlock(b);
        for (const auto& [first, r] : Regions()) {
            for (uint32_t b = first; b < first + r->Blocks(); ++b) FillBlock(b);
            Bytes& h = pages[first * g.pagesPerBlk];
            const uint32_t f[8] = {r->h0, r->groups, r->Entries(), r->data, 0x5A5A5A5A, r->Rvd(), 77, r->Size()};
            for (uint32_t k = 0; k < 8; ++k)
                for (uint32_t i = 0; i < 4; ++i) h[4 * k + i] = static_cast<uint8_t>(f[k] >> (8 * i));
            for (uint32_t e = 0; e < r->Entries(); ++e)
                for (uint32_t i = 0; i < 4; ++i) h[48 + 4 * e + i] = static_cast<uint8_t>(r->Entry(e) >> (8 * i));
            // The mapping table: nothing remapped in the image.
            const uint32_t map = first + r->h0;
            for (uint32_t t = 0; t < r->Size(); ++t) pages[map * g.pagesPerBlk + t / Main()][t % Main()] = 0xFF;
        }
        PutMain32(TableOffset(), static_cast<uint32_t>(table.size()));
        for (uint32_t e = 0; e < table.size(); ++e) PutMain32(TableOffset() + 4 + 4 * uint64_t{e}, table[e]);
    }

    void Commit(sim::SimHost& host) const {
        for (const auto& [idx, b] : pages) host.Image().SetPage(idx, Image::ToBus(b, g));
        Settings(host);
    }
    template <class Host>
    void Settings(Host& host) const {
        host.SetNumber("Feature set", feature);
        host.SetNumber("ECC Version", 0);
        host.SetNumber("FMD Version", 0x500);
        host.SetNumber("Map Table Offset", TableOffset());
        host.SetNumber("Max Partitions", static_cast<uint32_t>(parts.size()));
        if (Mode() == 1) {
            host.SetNumber("Ex-Header Block", exBlock0 | exBlock1 << 16);
            host.SetNumber("Ex-Header Addr", exAddr);
        } else {
            host.SetNumber("FielSystem Start Block", fsStartL);
            host.SetNumber("FielSystem Start Physical Block", fsStartP);
            host.SetNumber("FileSystem Physical number of Blocks", 0);
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string base = "MTK Partition " + std::to_string(i);
            host.SetNumber(base + " Start", parts[i].start);
            host.SetNumber(base + " Size", parts[i].size);
            host.SetNumber(base + " Attribute", parts[i].attribute);
            host.SetNumber(base + " Max Blks", parts[i].maxBlocks);
        }
    }
};

}  // namespace mtkqpn
