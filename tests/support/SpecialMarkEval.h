// The special bad-block-mark descriptor as the target reads it, written
// from the descriptor's codes alone (not from the module's evaluator, which
// the tests check against it).
//
// Codes: 1 the whole word, good when it reads erased; 2 the whole word, bad
// when it does not; 3 / 4 the low-order byte (a 16-bit word's second byte,
// the byte itself on 8-bit devices), good when erased / bad when not; 5 / 6
// the high-order byte (the word's first byte, the byte on 8-bit devices);
// 0 not examined; 15 the end. Entry i is spare byte i on 8-bit devices and
// spare word i (bytes 2i, 2i + 1) on 16-bit devices. In list order, the
// first "good when" position that reads erased decides good; a "bad when"
// position reading programmed before it decides bad; an undecided list is
// good when it held a "bad when" entry, else bad.
#pragma once

#include <cstdint>
#include <vector>

namespace markeval {

// True when the spare area (spareBytes bytes as the device holds them)
// reads bad; wordBytes 1 or 2.
inline bool SaysBad(const std::vector<uint16_t>& d, const uint8_t* spare, uint32_t spareBytes, uint32_t wordBytes) {
    bool hadBadWhen = false;
    for (uint32_t i = 0; i < d.size() && d[i] != 15; ++i) {
        const uint16_t code = d[i];
        if (code == 0) continue;
        const uint32_t at = i * wordBytes;
        if (at + wordBytes > spareBytes) continue;  // outside the spare area: the caller's fault
        const uint8_t high = spare[at];
        const uint8_t low = wordBytes == 2 ? spare[at + 1] : spare[at];
        bool erased = false;
        if (code == 1 || code == 2) erased = high == 0xFF && low == 0xFF;
        else if (code == 3 || code == 4) erased = low == 0xFF;
        else if (code == 5 || code == 6) erased = high == 0xFF;
        else continue;
        if (code % 2 == 1 && erased) return false;
        if (code % 2 == 0) {
            hadBadWhen = true;
            if (!erased) return true;
        }
    }
    return !hadBadWhen;
}

}  // namespace markeval
