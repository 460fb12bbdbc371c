// Fuzz target: the table page of the i.MX NFC family's frame (0xAD, 0x10E,
// 0xEA, 0xDC, 0xFC) as the table-style scan reads it back at power-up from
// the device's last four blocks (pattern, version, two-bit entries, the
// table-block rule), and 0x119's DBBT pages (pages 0 .. 4 of blocks 4 .. 8:
// the header's count, the list page's count and entries), then the maps
// and the pages the scheme hands out.
//
// Input: a job of the scheme tests (one byte: below 0xC0 the first-
// generation and MECC jobs, from 0xC0 on the second-generation and i.MX28
// jobs; 8-bit and 16-bit), one byte of "Debug Messages in Eventlog" (the table-block rule
// goes by it), then the pages read from the four candidates, one after the
// other, as device bytes (main then spare area; a 16-bit word high byte
// first); a candidate without input reads erased. Only socket 0 takes part.
// The run must end in the system's own error through the host or with the
// sanitizers silent, no host buffer left and no host rule broken.
#include <cstdint>
#include <vector>

#include "FuzzHost.h"
#include "FuzzPresets.h"
#include "platform/Endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartInput();
    fuzz::FuzzHost& host = fuzz::Platform();
    fuzz::Reader in(data, size);
    std::vector<const fuzz::Preset*> jobs, later;
    for (const fuzz::Preset& p : fuzz::Presets()) {
        if (p.scheme == 0xAD || p.scheme == 0x10E || p.scheme == 0xEA) jobs.push_back(&p);
        if (p.scheme == 0xDC || p.scheme == 0xFC || p.scheme == 0x119) later.push_back(&p);
    }
    const uint8_t pick = in.U8();
    const fuzz::Preset& p = pick < 0xC0 ? *jobs[pick % jobs.size()] : *later[(pick - 0xC0u) % later.size()];
    const fuzz::Geometry g = fuzz::GeometryAt(p.geometry);
    host.Reset(g.devBlocks);
    fuzz::Apply(host, p);
    host.SetNumber("Debug Messages in Eventlog", in.U8() % 4);
    host.SetSocketsInUse(0x1);  // socket index 0 (socket 4) alone

    auto scan = [&](BadBlockMgr& s) { fuzz::ScanFromInput(s, g, in); };
    {
        fuzz::OneSocket one(host, g);
        try {
            one.Construct(p.scheme);
            one.Initialize();
            one.PowerUp(p.bad, scan);
            one.EndPages(8, 2);
        } catch (const fuzz::HostError&) {
            // The system's own answer to a table or a layout it refuses.
        }
    }
    host.EndInput("fuzz_nfc_table");
    return 0;
}
