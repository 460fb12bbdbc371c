// Fuzz target: the tables a scheme builds from one socket's bad blocks as
// the devices report them at power-up (the File System style's map page,
// the GBBM control and map pages, FlashFX's block map, the partition
// schemes' maps, ...), and the pages that carry them.
//
// Input: a job of the tests (one byte, FuzzPresets.h: scheme, device,
// settings), then socket 0's bad blocks, 16 bits each (little-endian, taken
// modulo the device's blocks; any number of them, in any order, repeated or
// not). The scheme powers up with them and hands out the pages at both
// ends of its program range (where the tables lie); every byte it hands out
// is read. The run must end in the system's own error through the host or
// with the sanitizers silent, no host buffer left and no host rule broken.
#include <cstdint>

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
    fuzz::Reader in(data, size);
    const auto& presets = fuzz::Presets();
    const fuzz::Preset& p = presets[in.U8() % presets.size()];
    const fuzz::Geometry g = fuzz::GeometryAt(p.geometry);
    host.Reset(g.devBlocks);
    fuzz::Apply(host, p);
    if (p.v310File) host.SetImage(&v310);
    std::vector<uint32_t> bad;
    while (in.Left() >= 2) bad.push_back(in.U16() % g.devBlocks);
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(p.scheme);
            one.Initialize();
            one.PowerUp(bad);
            one.EndPages(8, 2);
        } catch (const fuzz::HostError&) {
            // The system's own answer to bad blocks it cannot place.
        }
    }
    host.EndInput("fuzz_bad_block_tables");
    return 0;
}
