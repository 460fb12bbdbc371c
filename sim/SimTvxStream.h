// The streaming host behind FlashProgAPI::TVXSeekInfoGet: the user's image
// as a byte stream that the controller's mass-storage block (SimFpga) loads
// into the TVX page RAM in 512-byte units.
//
// Stream contract (this project's choice for the host side):
//  - The stream is the image from byte offset 0; bytes past its end read
//    0xFF.
//  - The host's position is the stream offset of the first byte preloaded
//    at the last seek; after it the mass-storage block takes the stream
//    from position + 0x2000 on, 512 bytes per unit.
//  - Mode 1 (query): record {state 0, kind 1}, *position = the position;
//    answers true. Until the first seek the stream has no position (all
//    ones: nothing is preloaded), so the first window of a job seeks.
//  - Mode 3 (seek): the record must be {0, 1}; position = *position, a new
//    stream epoch, and 16 units (0x2000 bytes, the 16 pages TVX_Reset
//    leaves) are preloaded at the current buffer base (0x2000 when the
//    mass-storage buffer bit 14 is set, else 0), which is where the
//    algorithm's seek puts its fill level. Answers true (false when a seek
//    failure was injected; nothing happens then).
//  - Mode 2 (report): *position = the window's offset plus 512 x the units
//    the block loaded since the preload. The stream has delivered
//    0x2000 bytes beyond it (the preload), so the next window, in
//    sequence, starts at *position + 0x2000: the host moves its position
//    there and preloads the same way, so that window needs no seek. A
//    report that does not match what the block took from the stream
//    (stream pointer != *position + 0x2000) is a HostUsage violation: the
//    algorithm's fill bookkeeping is off.
//  - Other modes, null pointers or a record other than {0, 1} in modes 2
//    and 3: HostUsage violation, false.
// The extra value is not used (the algorithm passes 0).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "SimHost.h"

namespace sim {

class SimTvxStream {
public:
    static constexpr uint64_t kPreloadBytes = 0x2000;
    static constexpr uint64_t kNoPosition = ~uint64_t{0};

    SimTvxStream() = default;
    ~SimTvxStream();
    SimTvxStream(const SimTvxStream&) = delete;
    SimTvxStream& operator=(const SimTvxStream&) = delete;

    // Installs the handler on the host and the stream on the controller
    // (after the programmer was built: its reset drops the stream).
    void Install(SimHost& host, std::vector<uint8_t> image);
    // The same with the stream made on demand: source fills dst with the n
    // image bytes from offset on (offset + n <= size); past size the stream
    // reads 0xFF. (A whole-device image need not be held.)
    using Source = std::function<void(uint64_t offset, uint8_t* dst, size_t n)>;
    void Install(SimHost& host, uint64_t size, Source source);
    // Takes the stream off the controller and the handler off the host.
    void Uninstall(SimHost& host);

    uint64_t Position() const { return m_state->position; }
    void SetPosition(uint64_t p) { m_state->position = p; }
    // The next mode-3 seek answers false.
    void FailNextSeek() { m_state->failSeek = true; }
    uint32_t Seeks() const { return m_state->seeks; }
    uint32_t Reports() const { return m_state->reports; }

private:
    struct State {
        uint64_t size = 0;
        Source source;
        uint64_t position = kNoPosition;
        bool failSeek = false;
        uint32_t seeks = 0;
        uint32_t reports = 0;
    };
    bool Handle(int mode, TVXSeekRecord* record, uint64_t* position);
    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_installed = false;
};

}  // namespace sim
