// Fuzz target for the MediaTek V310 scheme's image-description file.
//
// Each input patches the realistic file of the scheme tests: a run of
// 7-byte records {block selector, 16-bit main-area offset (little-endian),
// 32-bit value (little-endian)}, the selector choosing one of the file's
// blocks (header and tables, CBR, the two file-system regions). The patched
// file goes through Initialize, the power-up calls and every page request of
// program and verify on four sockets with their own bad blocks. A run must
// end either in the system's own error through the host or with the rig's
// invariants intact (no page programmed twice, no write into a bad block or
// past the device, no host buffer or pool block left, no platform rule
// broken); anything else aborts so the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "LM_Phapi.h"
#include "MtkV310File.h"
#include "SchemeRig.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"
#include "Violations.h"
#include "platform/Endian.h"

namespace {

constexpr uint32_t kSchemeV310 = 0xE8;
constexpr uint32_t kBlocksOfTheFile[] = {0, 4, 20, 24};
constexpr size_t kRecordBytes = 7;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_mtk_v310: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sim::SimHost host;
    sim::SimOse::Reset();
    sim::ResetCore();
    host.Reset();
    LM_Phapi::ResetGlobalState();
    sim::Violations::Clear();
    theLM_Phapi.LMRegisterAPI(&host);

    mtkv310file::ImFile file = mtkv310file::MakeFile();
    for (size_t at = 0; at + kRecordBytes <= size; at += kRecordBytes) {
        const uint32_t blk = kBlocksOfTheFile[data[at] % 4];
        const uint32_t off = hw::load_le16(data + at + 1) % (mtkv310file::kMain - 3);
        file.Put32(blk, off, hw::load_le32(data + at + 3));
    }
    file.Commit(host.Image());

    std::vector<std::string> problems;
    {
        rig::SchemeRig r(host, rig::BuildGeometry());
        r.SetBadBlocks(1, {5});
        r.SetBadBlocks(2, {11, 301});
        r.SetBadBlocks(3, {2, 4094, 4095});
        try {
            r.Init(kSchemeV310);
            r.PowerUp();
            r.Program();
            r.Verify();
        } catch (const sim::HostError&) {
            // The system's own answer to a file it refuses.
        }
        r.Teardown();
        problems = r.Problems();
    }
    if (!problems.empty()) Fail("rig", problems.front());
    host.CheckLeaks();
    sim::SimOse::Reset();
    if (sim::Violations::Count() != 0) Fail("platform", sim::Violations::Describe());
    return 0;
}
