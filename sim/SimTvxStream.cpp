/*
 * Answers the host's seek-info calls and serves the controller's stream reads, with both callbacks
 * working on one State. Install must run before either callback is useful. The stream callback
 * holds its own reference to State, while the seek handler goes through this object. In Handle, a
 * seek or report first settles the position and then preloads from it.
 */
#include "SimTvxStream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "SimFpga.h"
#include "Violations.h"

namespace sim {

SimTvxStream::~SimTvxStream() {
    if (m_installed) Fpga().SetMsStream(nullptr);
}

void SimTvxStream::Install(SimHost& host, std::vector<uint8_t> image) {
    // The closure becomes a std::function, which may be copied; the shared pointer makes every
    // copy use the one image buffer.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(image));
    const uint64_t size = bytes->size();
    Install(host, size, [bytes](uint64_t offset, uint8_t* dst, size_t n) {
        std::memcpy(dst, bytes->data() + offset, n);
    });
}

void SimTvxStream::Install(SimHost& host, uint64_t size, Source source) {
    m_state->size = size;
    m_state->source = std::move(source);
    std::shared_ptr<State> st = m_state;
    Fpga().SetMsStream([st](uint64_t offset, uint8_t* dst, size_t n) {
        // Testing offset first keeps size - offset from wrapping. With size 0x1000, offset 0xF00
        // and n 0x200, have is 0x100: the source fills that much and the rest becomes 0xFF. The
        // source is therefore never asked for bytes past size.
        const uint64_t have = offset < st->size ? std::min<uint64_t>(n, st->size - offset) : 0;
        if (have > 0) st->source(offset, dst, static_cast<size_t>(have));
        std::memset(dst + have, 0xFF, n - static_cast<size_t>(have));
    });
    host.SetTvxSeekHandler([this](int mode, TVXSeekRecord* record, uint64_t* position, uint64_t*) {
        return Handle(mode, record, position);
    });
    m_installed = true;
}

void SimTvxStream::Uninstall(SimHost& host) {
    Fpga().SetMsStream(nullptr);
    host.SetTvxSeekHandler(nullptr);
    m_installed = false;
}

bool SimTvxStream::Handle(int mode, TVXSeekRecord* record, uint64_t* position) {
    char text[200];
    if (record == nullptr || position == nullptr) {
        Violations::Record(ViolationKind::HostUsage, 0, "TVXSeekInfoGet without a record or position");
        return false;
    }
    State& st = *m_state;
    if (mode == 1) {
        *record = TVXSeekRecord{0, 1};
        *position = st.position;
        return true;
    }
    if (mode != 2 && mode != 3) {
        std::snprintf(text, sizeof text, "TVXSeekInfoGet mode %d is not a stream operation", mode);
        Violations::Record(ViolationKind::HostUsage, 0, text);
        return false;
    }
    if (record->state != 0 || record->kind != 1) {
        std::snprintf(text, sizeof text, "TVXSeekInfoGet mode %d with record {%u, %u}, expected {0, 1}", mode,
                      static_cast<unsigned>(record->state), static_cast<unsigned>(record->kind));
        Violations::Record(ViolationKind::HostUsage, 0, text);
        return false;
    }
    if (mode == 3) {
        // Counted before the injected failure is checked, so Seeks() includes failed seeks. The
        // failure flag clears itself and position stays as it was.
        ++st.seeks;
        if (st.failSeek) {
            st.failSeek = false;
            return false;
        }
        st.position = *position;
        Fpga().MsPreload(st.position);
        return true;
    }
    ++st.reports;
    const uint64_t next = *position + kPreloadBytes;
    const uint64_t ptr = Fpga().MsStreamPointer();
    // A report of 0x4000 gives next 0x6000, which the stream pointer must equal. A mismatch is
    // only recorded: the position still follows the report and the call answers true.
    if (next != ptr) {
        std::snprintf(text, sizeof text,
                      "TVXSeekInfoGet mode 2 reports 0x%" PRIX64 ", but the block took the stream up to 0x%" PRIX64
                      " (report + 0x2000 expected)",
                      *position, ptr);
        Violations::Record(ViolationKind::HostUsage, 0, text);
    }
    st.position = next;
    Fpga().MsPreload(st.position);
    return true;
}

}  // namespace sim
