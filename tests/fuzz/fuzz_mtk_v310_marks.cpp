// Fuzz target: the MediaTek V310 scheme's bad-block detection at power-up,
// the page check of every block's first two pages (the BI word against
// 0xFFFF in page 0 and against the remark pattern's BI in page 1), the
// remark block search from the device's end and the placement of the IM
// file around what it found.
//
// Input: records of 7 bytes {block (16 bits; below 0x8000 one of the top 4
// blocks counted down from the last, else any block), page (0 or 1, low
// bit), word index (16 bits, taken modulo the page's words), word value (16
// bits)}, numbers little-endian, each setting one word of socket 0's
// device; every other word reads erased. The scan covers the top 4 blocks
// and the first 4 other blocks the records name. The run must end in the system's own
// error through the host or with the sanitizers silent, no host buffer left
// and no host rule broken.
#include <cstdint>
#include <map>
#include <vector>

#include "FuzzHost.h"
#include "FuzzPresets.h"
#include "MtkV310File.h"
#include "SparseImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sim::SparseImage v310 = [] {
        sim::SparseImage img(mtkv310file::kPage, mtkv310file::kPpb, 4096);
        mtkv310file::MakeFile().Commit(img);
        return img;
    }();
    fuzz::StartInput();
    fuzz::FuzzHost& host = fuzz::Platform();
    const fuzz::Preset* preset = nullptr;
    for (const fuzz::Preset& p : fuzz::Presets())
        if (p.scheme == 0xE8) preset = &p;
    const fuzz::Geometry g = fuzz::GeometryAt(preset->geometry);
    host.Reset(g.devBlocks);
    fuzz::Apply(host, *preset);
    host.SetImage(&v310);
    host.SetSocketsInUse(0x1);

    const uint32_t words = g.mainWords + g.spareWords;
    // Block -> its first two pages as read.
    std::map<uint32_t, std::vector<uint16_t>> written;
    fuzz::Reader in(data, size);
    while (in.Left() >= 7) {
        const uint16_t sel = in.U16();
        const uint32_t blk = sel < 0x8000 ? g.devBlocks - 1 - sel % 4 : sel % g.devBlocks;
        const uint32_t page = in.U8() & 1u;
        const uint32_t word = in.U16() % words;
        const uint16_t value = in.U16();
        auto it = written.find(blk);
        if (it == written.end()) it = written.emplace(blk, std::vector<uint16_t>(2 * words, 0xFFFF)).first;
        it->second[page * words + word] = value;
    }
    std::vector<uint32_t> blocks;
    for (uint32_t b = g.devBlocks - 4; b < g.devBlocks; ++b) blocks.push_back(b);
    for (const auto& [b, v] : written)
        if (b < g.devBlocks - 4 && blocks.size() < 8) blocks.push_back(b);

    auto scan = [&](BadBlockMgr& s) {
        std::vector<uint16_t> want(words), mask(words), result(words);
        const std::vector<uint16_t> erased(2 * words, 0xFFFF);
        for (uint32_t blk : blocks) {
            const int n = s.BB_MarkGetNumPages(static_cast<int>(blk));
            const auto it = written.find(blk);
            const std::vector<uint16_t>& dev = it == written.end() ? erased : it->second;
            for (int j = 0; j < n && j < 2; ++j) {
                int page = 0;
                s.BB_MarkQueryPage(j, static_cast<int>(blk), page, want.data(), mask.data());
                if (page < 0 || page > 1) fuzz::Fail("fuzz_mtk_v310_marks", "page-check page beyond the pages read");
                for (uint32_t k = 0; k < words; ++k) {
                    const uint16_t w = dev[static_cast<uint32_t>(page) * words + k];
                    result[k] = ((w ^ want[k]) & static_cast<uint16_t>(~mask[k])) != 0 ? 1 : 0;
                }
                s.BB_MarkAnalyzePageResult(j, static_cast<int>(blk), result.data());
            }
        }
    };
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(preset->scheme);
            one.Initialize();
            one.PowerUp({}, scan);
            one.Pages(0, 4, 1, false);
        } catch (const fuzz::HostError&) {
            // The system's own answer to what the devices hold.
        }
    }
    host.EndInput("fuzz_mtk_v310_marks");
    return 0;
}
