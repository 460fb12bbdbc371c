// Fuzz target: the MediaTek V310 scheme's image-description file.
//
// Each input patches the realistic file of the scheme tests: a run of
// 7-byte records {block selector, 16-bit main-area offset (little-endian),
// 32-bit value (little-endian)}, the selector choosing one of the file's
// blocks (header and tables, CBR, the two file-system regions). The scheme
// reads the patched file in Initialize, powers up on one socket with a few
// bad blocks and hands out the first page of each block the file
// describes and the pages at the end of its program range. The run must
// end in the system's own error through the host or with the sanitizers
// silent, no host buffer left and no host rule broken.
#include <cstdint>
#include <map>

#include "FuzzHost.h"
#include "FuzzPresets.h"
#include "MtkV310File.h"
#include "SparseImage.h"
#include "platform/Endian.h"

namespace {

constexpr uint32_t kBlocksOfTheFile[] = {0, 4, 20, 24};
constexpr size_t kRecordBytes = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartInput();
    fuzz::FuzzHost& host = fuzz::Platform();
    const fuzz::Preset* preset = nullptr;
    for (const fuzz::Preset& p : fuzz::Presets())
        if (p.scheme == 0xE8) preset = &p;
    const fuzz::Geometry g = fuzz::GeometryAt(preset->geometry);

    // The realistic file once, as the programmer's image buffer holds it
    // (the bytes of each pair exchanged); each input patches the pages it
    // touches and puts them back afterwards.
    static sim::SparseImage image = [] {
        sim::SparseImage img(mtkv310file::kPage, mtkv310file::kPpb, 4096);
        mtkv310file::MakeFile().Commit(img);
        return img;
    }();
    std::map<uint32_t, fuzz::Bytes> patched;  // page index -> its bytes as patched
    for (size_t at = 0; at + kRecordBytes <= size; at += kRecordBytes) {
        const uint32_t blk = kBlocksOfTheFile[data[at] % 4];
        const uint32_t off = hw::load_le16(data + at + 1) % (mtkv310file::kMain - 3);
        const uint32_t v = hw::load_le32(data + at + 3);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t x = off + i;
            const uint32_t idx = blk * mtkv310file::kPpb + x / mtkv310file::kMain;
            auto it = patched.find(idx);
            if (it == patched.end())
                it = patched.emplace(idx, image.HasPage(idx) ? image.Page(idx) : fuzz::Bytes(mtkv310file::kPage, 0)).first;
            it->second[(x % mtkv310file::kMain) ^ 1u] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    std::map<uint32_t, fuzz::Bytes> original;  // empty: the page was not stored
    for (const auto& [idx, bytes] : patched) {
        original[idx] = image.HasPage(idx) ? image.Page(idx) : fuzz::Bytes();
        image.SetPage(idx, bytes);
    }

    host.Reset(g.devBlocks);
    fuzz::Apply(host, *preset);
    host.SetImage(&image);
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(preset->scheme);
            one.Initialize();
            one.PowerUp({5, 11, 301, g.devBlocks - 1});
            one.Pages(0, 32, 1, false);
            one.EndPages(2, 1);
        } catch (const fuzz::HostError&) {
            // The system's own answer to a file it refuses.
        }
    }
    for (const auto& [idx, bytes] : original) {
        if (bytes.empty()) image.ErasePage(idx);
        else image.SetPage(idx, bytes);
    }
    host.EndInput("fuzz_mtk_v310");
    return 0;
}
