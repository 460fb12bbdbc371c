// Fuzz target: the tables the schemes read back from the devices at
// power-up (the table-style scan): the bad-block table page of 0xF9 (magic,
// two-bit map, version, the spare bytes kept) and the table it writes back
// from it, the modem layouts' bitmap pages with their fragment codes, the
// block-0 replacement table of 0xDE, the XQIM table page of 0x4B (signature,
// two-bit words stored reversed) and the tables and block heads it builds,
// the table pages of 0x9C (two-bit chunks with their Reed-Solomon parity,
// one page per table block).
//
// Input: a job of the scheme tests (one byte: the table-scan jobs on
// devices of at most 1024 blocks, 8-bit and 16-bit), then the pages
// read from the table candidates, one after the other, as device bytes
// (main then spare area; a 16-bit word high byte first); a candidate
// without input reads erased. Only socket 0 takes part. The scheme analyses
// the pages, gives its bad blocks, powers up with them and hands out the
// table pages and the pages at both ends of the image. The run must end in
// the system's own error through the host or with the sanitizers silent,
// no host buffer left and no host rule broken.
#include <cstdint>
#include <vector>

#include "FuzzHost.h"
#include "FuzzPresets.h"
#include "platform/Endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartInput();
    fuzz::FuzzHost& host = fuzz::Platform();
    fuzz::Reader in(data, size);
    static const std::vector<const fuzz::Preset*> jobs = fuzz::TableScanJobs();
    const fuzz::Preset& p = *jobs[in.U8() % jobs.size()];
    const fuzz::Geometry g = fuzz::GeometryAt(p.geometry);
    host.Reset(g.devBlocks);
    fuzz::Apply(host, p);
    host.SetSocketsInUse(0x1);  // socket index 0 (socket 4) alone

    auto scan = [&](BadBlockMgr& s) { fuzz::ScanFromInput(s, g, in); };
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(p.scheme);
            one.Initialize();
            one.PowerUp(p.bad, scan);
        } catch (const fuzz::HostError&) {
            // The system's own answer to a table it refuses.
        }
    }
    host.EndInput("fuzz_table_scan");
    return 0;
}
