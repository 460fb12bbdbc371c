// Pieces the NAND algorithm's source files share: the file name of its
// errors, the record of an error site, the DUTs of a machine result, two
// scope guards (DUTs of a partial page, a host buffer) and the blank check's
// block walk.
#pragma once

#include <cstdint>

#include "Errors.h"
#include "StdNand.h"
#include "platform/FlashProgAPI.h"

namespace stdnand {

// The file the algorithm's errors name.
inline constexpr const char* kFile = "stdnand";

// Code and line of an error the algorithm raises through the host.
using Site = errs::Site;

// DUTs named by a state-machine result: compare bits 0-3 and timeout bits
// 4-7.
inline uint16_t ResultDuts(uint16_t r) { return static_cast<uint16_t>((r | r >> 4) & 0xF); }

// Switches the DUTs of a partial page off for the length of the page and
// every DUT back on however the page ends.
class PartialPage {
public:
    PartialPage(StdNand& a, uint16_t mask) : m_alg(a), m_partial(mask != StdNand::kAllDuts) {
        if (m_partial) m_any = m_alg.SetDutsState(mask);
    }
    ~PartialPage() noexcept(false) {
        if (m_partial) m_alg.SetDutsState(StdNand::kAllDuts);
    }
    PartialPage(const PartialPage&) = delete;
    PartialPage& operator=(const PartialPage&) = delete;
    bool Any() const { return m_any; }

private:
    StdNand& m_alg;
    bool m_partial;
    bool m_any = true;
};

// A host buffer given back on every way out. Words() views it as the
// 16-bit arrays the scheme's scan hooks take.
class HostBuffer {
public:
    HostBuffer(FlashProgAPI* api, uint32_t bytes) : m_api(api), m_p(api->BufferAlloc(bytes)) {}
    ~HostBuffer() {
        if (m_p != nullptr) m_api->BufferFree(m_p);
    }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    bool Ok() const { return m_p != nullptr; }
    uint8_t* get() const { return static_cast<uint8_t*>(m_p); }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(m_p); }
    uint16_t* Words() const { return static_cast<uint16_t*>(m_p); }

private:
    FlashProgAPI* m_api;
    void* m_p;
};

}  // namespace stdnand

template <class Check>
int StdNand::BlankCheckBlocks(uint32_t n, ImagePageInfo* window, uint32_t blockBytes, Check&& check) {
    int r = 0;
    for (uint32_t b = 0; b < n && r == 0; ++b) {
        if (!m_flashapi_p->SocketStateGet(1, b + m_HostBlockOffset)) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        const uint16_t mask = window != nullptr ? BlankCheckDuts(*window, b, blockBytes) : kAllDuts;
        if (mask == 0) continue;
        stdnand::PartialPage partial(*this, mask);
        if (!partial.Any()) continue;
        const BlockPlace at = PlaceBlock(b);
        r = ForEachDie(at, [&] { return check(b, at); });
    }
    return r;
}
