// Pieces the NAND algorithm's source files share: the file name of its
// errors, the record of an error site, the DUTs of a machine result, two
// scope guards (DUTs of a partial page, a host buffer) and the blank check's
// window and block walk.
#pragma once

#include <cstdint>

#include "Errors.h"
#include "HostBuffer.h"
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

// A host buffer given back on every way out (frame/HostBuffer.h).
using HostBuffer = ::HostBuffer;

}  // namespace stdnand

class StdNand::BlankWindow {
public:
    BlankWindow(StdNand& alg, uint32_t blockBytes, const errs::Site& noMem)
        : m_blockBytes(blockBytes), m_on(alg.m_bb_mgr_p->BBMDisturbBlankCheck() != 0) {
        if (!m_on) return;
        m_buf = stdnand::HostBuffer(alg.m_flashapi_p, blockBytes);
        if (!m_buf.Ok()) alg.RaiseError(noMem.code, noMem.line, stdnand::kFile, "No Enough Memory!");
        BlankCheckWindowSet(m_info, m_buf.get(), blockBytes);
    }
    BlankWindow(const BlankWindow&) = delete;
    BlankWindow& operator=(const BlankWindow&) = delete;
    // The DUTs block b is checked on: those of the scheme's answer through
    // the window, or all without one.
    uint16_t Duts(StdNand& alg, uint32_t b) {
        return m_on ? alg.BlankCheckDuts(m_info, b, m_blockBytes) : kAllDuts;
    }

private:
    uint32_t m_blockBytes;
    bool m_on;
    stdnand::HostBuffer m_buf;
    ImagePageInfo m_info;
};

template <class Check>
int StdNand::BlankCheckBlocks(uint32_t n, BlankWindow& window, Check&& check) {
    int r = 0;
    for (uint32_t b = 0; b < n && r == 0; ++b) {
        if (!m_flashapi_p->SocketStateGet(1, b + m_HostBlockOffset)) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        const uint16_t mask = window.Duts(*this, b);
        if (mask == 0) continue;
        stdnand::PartialPage partial(*this, mask);
        if (!partial.Any()) continue;
        const BlockPlace at = PlaceBlock(b);
        r = ForEachDie(at, [&] { return check(b, at); });
    }
    return r;
}
