// Fuzz target: the table page of the i.MX NFC family's frame (0xAD, 0x10E,
// 0xEA) as the table-style scan reads it back at power-up from the device's
// last four blocks (pattern, version, two-bit entries, the table-block
// rule), then the maps and the pages the scheme hands out.
//
// Input: a job of the scheme tests (one byte: the family's jobs, 8-bit and
// 16-bit), one byte of "Debug Messages in Eventlog" (the table-block rule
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
    std::vector<const fuzz::Preset*> jobs;
    for (const fuzz::Preset& p : fuzz::Presets())
        if (p.scheme == 0xAD || p.scheme == 0x10E || p.scheme == 0xEA) jobs.push_back(&p);
    const fuzz::Preset& p = *jobs[in.U8() % jobs.size()];
    const fuzz::Geometry g = fuzz::GeometryAt(p.geometry);
    host.Reset(g.devBlocks);
    fuzz::Apply(host, p);
    host.SetNumber("Debug Messages in Eventlog", in.U8() % 4);
    host.SetSocketsInUse(0x1);  // socket index 0 (socket 4) alone

    const uint32_t words = g.mainWords + g.spareWords;
    const uint32_t pageBytes = g.PageBytes();
    auto scan = [&](BadBlockMgr& s) {
        std::vector<uint16_t> page(words);
        const int n = s.BB_TableGetNumPages();
        for (int i = 0; i < n && i < 64; ++i) {
            int blk = 0, pg = 0;
            s.BB_TableQueryPage(i, blk, pg);
            const fuzz::Bytes bytes = in.Take(pageBytes);
            for (uint32_t k = 0; k < words; ++k) {
                if (g.width == 16) {
                    page[k] = 2 * k + 1 < bytes.size() ? hw::load_be16(bytes.data() + 2 * k) : 0xFFFF;
                } else {
                    page[k] = static_cast<uint16_t>(0xFF00 | (k < bytes.size() ? bytes[k] : 0xFF));
                }
            }
            BadBlockMgr::ushort* pages[4] = {page.data(), nullptr, nullptr, nullptr};
            if (s.BB_TableAnalyzeResult(i, pages) == 0) break;
        }
    };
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
