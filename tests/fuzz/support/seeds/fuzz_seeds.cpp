// Writes the seeds of the fuzz corpora from the tests' realistic jobs
// (FuzzPresets.h): fuzz_seeds DIR writes DIR/<corpus>/<name> for every
// target. The corpora in tests/fuzz/corpus/ hold these seeds and the
// inputs the fuzzers found worth keeping.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzHost.h"
#include "FuzzPresets.h"
#include "MtkV310File.h"
#include "SparseImage.h"

namespace {

using fuzz::Bytes;
namespace fs = std::filesystem;

fs::path g_dir;

void Write(const std::string& corpus, const std::string& name, const Bytes& b) {
    const fs::path d = g_dir / corpus;
    fs::create_directories(d);
    std::ofstream out(d / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    std::printf("%s/%s: %zu bytes\n", corpus.c_str(), name.c_str(), b.size());
}

const sim::SparseImage& V310Image() {
    static const sim::SparseImage img = [] {
        sim::SparseImage i(mtkv310file::kPage, mtkv310file::kPpb, 4096);
        mtkv310file::MakeFile().Commit(i);
        return i;
    }();
    return img;
}

// The settings a preset's scheme asks for, in its order, as the stream.
void SettingsSeeds() {
    for (const fuzz::Preset& p : fuzz::Presets()) {
        fuzz::StartInput();
        fuzz::FuzzHost& host = fuzz::Platform();
        const fuzz::Geometry g = fuzz::GeometryAt(p.geometry);
        host.Reset(g.devBlocks);
        fuzz::Apply(host, p);
        host.SetImage(&V310Image());
        Bytes seed = {static_cast<uint8_t>(p.scheme), static_cast<uint8_t>(p.scheme >> 8),
                      static_cast<uint8_t>(p.geometry)};
        {
            fuzz::OneSocket one(host, g);
            try {
                one.Construct(p.scheme);
                host.Record(&seed);
                one.Initialize();
                one.PowerUp({3, g.devBlocks / 2, g.devBlocks - 2});
                one.EndPages(4, 2);
            } catch (const fuzz::HostError& e) {
                std::printf("  %s: %s\n", p.name, e.text.c_str());
            }
            host.Record(nullptr);
        }
        host.EndInput("fuzz_seeds");
        Write("scheme_settings", p.name, seed);
    }
}

void BadBlockSeeds() {
    const auto& presets = fuzz::Presets();
    for (size_t i = 0; i < presets.size(); ++i) {
        Bytes seed = {static_cast<uint8_t>(i)};
        for (uint32_t b : presets[i].bad) {
            seed.push_back(static_cast<uint8_t>(b));
            seed.push_back(static_cast<uint8_t>(b >> 8));
        }
        Write("bad_block_tables", presets[i].name, seed);
    }
}

// The table pages as the scheme writes them for each job's bad blocks: for
// 0xF9 and 0x4B the main copy where the scan looks first, the mirror behind
// an erased candidate; for the modem layouts every header copy's bitmap page
// (0x9C: its four table copies), and the same with the last copy erased;
// and nothing (a fresh device).
void TableScanSeeds() {
    const std::vector<const fuzz::Preset*> jobs = fuzz::TableScanJobs();
    for (size_t j = 0; j < jobs.size(); ++j) {
        const fuzz::Preset& p = *jobs[j];
        fuzz::StartInput();
        fuzz::FuzzHost& host = fuzz::Platform();
        const fuzz::Geometry g = fuzz::GeometryAt(p.geometry);
        host.Reset(g.devBlocks);
        fuzz::Apply(host, p);
        // Both read the table at N - 1 first, then at N - 2.
        const bool mbbs = p.scheme == 0xF9 || p.scheme == 0x4B;
        std::vector<Bytes> pages;
        {
            fuzz::OneSocket one(host, g);
            try {
                one.Construct(p.scheme);
                one.Initialize();
                one.PowerUp(p.bad);
                if (mbbs) {
                    pages.push_back(one.PageOf(g.devBlocks - 1, 0, 0));
                    pages.push_back(one.PageOf(g.devBlocks - 2, 0, 0));
                } else {
                    // 0x9C: the table pages of its placed table partition (blocks 20 .. 23).
                    const uint32_t first = p.scheme == 0x9C ? 20 : 0, page = p.scheme == 0x9C ? 0 : 1;
                    for (uint32_t k = 0; k < 4; ++k) pages.push_back(one.PageOf(first + k, page, 0));
                }
            } catch (const fuzz::HostError& e) {
                std::printf("  %s: %s\n", p.name, e.text.c_str());
            }
        }
        host.EndInput("fuzz_seeds");
        const Bytes head = {static_cast<uint8_t>(j)};
        Write("table_scan", std::string(p.name) + "-fresh", head);
        if (pages.empty()) continue;
        Bytes a = head;
        if (mbbs) {
            a.insert(a.end(), pages[0].begin(), pages[0].end());
            Write("table_scan", std::string(p.name) + "-table", a);
            Bytes b = head;
            b.insert(b.end(), g.PageBytes(), 0xFF);
            b.insert(b.end(), pages[1].begin(), pages[1].end());
            Write("table_scan", std::string(p.name) + "-mirror-only", b);
            continue;
        }
        for (const Bytes& pg : pages) a.insert(a.end(), pg.begin(), pg.end());
        Write("table_scan", std::string(p.name) + "-bitmaps", a);
        a.resize(a.size() - g.PageBytes());
        a.insert(a.end(), g.PageBytes(), 0xFF);
        Write("table_scan", std::string(p.name) + "-last-copy-erased", a);
    }
}

// The second-generation members' primary in the last block (the Linux-MTD
// placement), and 0x119's DBBT header and list pages in block 4 (pages 0
// and 4 of the 25 read), with a count the list matches and one it does not.
void NfcLaterSeeds() {
    std::vector<const fuzz::Preset*> jobs;
    for (const fuzz::Preset& p : fuzz::Presets())
        if (p.scheme == 0xDC || p.scheme == 0xFC || p.scheme == 0x119) jobs.push_back(&p);
    for (size_t j = 0; j < jobs.size(); ++j) {
        const fuzz::Preset& p = *jobs[j];
        const fuzz::Geometry g = fuzz::GeometryAt(p.geometry);
        auto bus = [&](Bytes b) {
            if (g.width == 16)
                for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
            return b;
        };
        const Bytes erased(g.PageBytes(), 0xFF);
        auto seed = [&](uint8_t debug, const std::vector<Bytes>& pages) {
            Bytes s = {static_cast<uint8_t>(0xC0 + j), debug};
            for (const Bytes& pg : pages) s.insert(s.end(), pg.begin(), pg.end());
            return s;
        };
        Write("nfc_table", std::string(p.name) + "-fresh", seed(0, {}));
        if (p.scheme != 0x119) {
            Bytes b(g.PageBytes(), 0xFF);
            for (uint32_t blk : p.bad) {
                const uint32_t k = blk / 4, at = k + 16 * (k / 512);
                if (at < b.size()) b[at] = static_cast<uint8_t>(b[at] & ~(3u << (2 * (blk % 4))));
            }
            const char pattern[] = "Bbt0";
            for (int i = 0; i < 4; ++i) b[512 + i] = static_cast<uint8_t>(pattern[i]);
            b[516] = 0x01;
            Write("nfc_table", std::string(p.name) + "-table", seed(2, {erased, erased, erased, bus(b)}));
            continue;
        }
        auto le32 = [](Bytes& b, uint32_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        for (uint32_t count : {static_cast<uint32_t>(p.bad.size()), 0u, 127u}) {
            Bytes header(g.PageBytes(), 0xFF), list(g.PageBytes(), 0x00);
            const char tag[] = "DBBT";
            for (int i = 0; i < 4; ++i) header[14 + i] = static_cast<uint8_t>(tag[i]);
            le32(header, 22, count);
            le32(list, 14, static_cast<uint32_t>(p.bad.size()));
            for (size_t k = 0; k < p.bad.size(); ++k) le32(list, static_cast<uint32_t>(18 + 4 * k), p.bad[k]);
            Write("nfc_table", std::string(p.name) + "-dbbt-" + std::to_string(count),
                  seed(2, {bus(header), erased, erased, erased, bus(list)}));
        }
    }
}

// The family's table pages (device bytes, a 16-bit word high byte first):
// a primary in the last block, a mirror before it, one that marks its own
// block (read with the debug level that enables the table block), a fresh
// device.
void NfcTableSeeds() {
    std::vector<const fuzz::Preset*> jobs;
    for (const fuzz::Preset& p : fuzz::Presets())
        if (p.scheme == 0xAD || p.scheme == 0x10E || p.scheme == 0xEA) jobs.push_back(&p);
    for (size_t j = 0; j < jobs.size(); ++j) {
        const fuzz::Preset& p = *jobs[j];
        const fuzz::Geometry g = fuzz::GeometryAt(p.geometry);
        // 0xEA keeps the Linux-MTD layout: the pattern after the first 512
        // bytes, table byte k at k + 16 (k / 512).
        const bool mtd = p.scheme == 0xEA;
        const uint32_t n = mtd ? 512 : g.mainWords / 4;
        auto page = [&](const char* pattern, std::vector<uint32_t> bad) {
            Bytes b(g.PageBytes(), 0xFF);
            for (uint32_t blk : bad) {
                const uint32_t k = blk / 4, at = mtd ? k + 16 * (k / 512) : k;
                if (at < b.size()) b[at] = static_cast<uint8_t>(b[at] & ~(3u << (2 * (blk % 4))));
            }
            for (int i = 0; i < 4; ++i) b[n + i] = static_cast<uint8_t>(pattern[i]);
            b[n + 4] = 0x01;
            if (g.width == 16)
                for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
            return b;
        };
        const Bytes erased(g.PageBytes(), 0xFF);
        auto seed = [&](uint8_t debug, const std::vector<Bytes>& pages) {
            Bytes s = {static_cast<uint8_t>(j), debug};
            for (const Bytes& pg : pages) s.insert(s.end(), pg.begin(), pg.end());
            return s;
        };
        const std::vector<uint32_t> bad(p.bad.begin(), p.bad.end());
        Write("nfc_table", std::string(p.name) + "-fresh", seed(0, {}));
        Write("nfc_table", std::string(p.name) + "-table", seed(0, {erased, erased, erased, page("Bbt0", bad)}));
        Write("nfc_table", std::string(p.name) + "-mirror",
              seed(1, {erased, erased, page("1tbB", bad), page("Bbt0", bad)}));
        std::vector<uint32_t> own = bad;
        own.push_back(g.devBlocks - 1);
        Write("nfc_table", std::string(p.name) + "-own-block", seed(2, {erased, erased, erased, page("Bbt0", own)}));
    }
    NfcLaterSeeds();
}

void V310Seeds() {
    Write("mtk_v310", "realistic-file", {});
    // Remark blocks as the V310 tests plant them (BI 0x1234 at byte 512 of
    // page 0, word 256 on this 16-bit device), with bad blocks above them.
    auto rec = [](Bytes& out, uint16_t sel, uint8_t page, uint16_t word, uint16_t value) {
        for (uint8_t v : {static_cast<uint8_t>(sel), static_cast<uint8_t>(sel >> 8), page, static_cast<uint8_t>(word),
                          static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)})
            out.push_back(v);
    };
    Bytes top;
    rec(top, 0, 0, 256, 0x1234);
    Write("mtk_v310_marks", "remark-at-last-block", top);
    Bytes below;
    rec(below, 0, 0, 256, 0x0000);
    rec(below, 1, 0, 256, 0x1234);
    Write("mtk_v310_marks", "remark-below-a-bad-block", below);
    Bytes far;
    rec(far, 0, 0, 256, 0x0000);
    rec(far, 1, 0, 256, 0x0000);
    rec(far, 2, 0, 256, 0x1234);
    rec(far, 0x8000 + 301, 0, 256, 0x0000);
    Write("mtk_v310_marks", "remark-and-bad-blocks", far);
    Write("mtk_v310_marks", "fresh-device", {});
}

// Descriptors and spare words of the scan tests: low bytes of words 0 and
// 5 (both marked: bad; one: good), a whole-word "bad when programmed"
// with the special flag, and a high-byte pair.
void SpecialMarkSeeds() {
    auto seed = [](uint8_t flags, uint16_t flag, const std::vector<uint16_t>& desc,
                   const std::vector<std::pair<uint32_t, uint16_t>>& spare) {
        Bytes out = {flags};
        if ((flags & 2) != 0) out.insert(out.end(), {static_cast<uint8_t>(flag), static_cast<uint8_t>(flag >> 8)});
        out.push_back(static_cast<uint8_t>(desc.size()));
        for (uint16_t d : desc) out.insert(out.end(), {static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8)});
        std::vector<uint16_t> words(64, 0xFFFF);
        for (const auto& [k, v] : spare) words[k] = v;
        for (uint16_t w : words) out.insert(out.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
        return out;
    };
    Write("special_mark", "low-bytes-both-marked", seed(0, 0, {3, 0, 0, 0, 0, 3, 15}, {{0, 0xFF00}, {5, 0xFF00}}));
    Write("special_mark", "low-bytes-one-marked", seed(0, 0, {3, 0, 0, 0, 0, 3, 15}, {{0, 0xFF00}}));
    Write("special_mark", "word-bad-special-flag", seed(3, 0x0000, {2, 15}, {{0, 0x0000}}));
    Write("special_mark", "flag-type-without-flag", seed(1, 0, {2, 15}, {}));
    Write("special_mark", "high-bytes", seed(0, 0, {5, 6, 15}, {{0, 0x00FF}, {1, 0x12FF}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    g_dir = argv[1];
    SettingsSeeds();
    BadBlockSeeds();
    TableScanSeeds();
    NfcTableSeeds();
    V310Seeds();
    SpecialMarkSeeds();
    return 0;
}
