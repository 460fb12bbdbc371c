// Builders of the special bad-block-mark descriptor (SpecialBBMark.h).
//
// The standard descriptor has N entries, N given by the scheme (most pass
// the spare area in bytes, so on a 16-bit device entries from the number of
// spare words on stand for positions beyond the spare area and stay 0):
//   entries 0 .. N-2 = 0, entry N-1 = SBBM_END, then
//   8-bit devices:  entry 0 = 3; entry 5 = 3 when the main area is 512
//                   bytes; entry O = 3 when V != 0 (M is not used);
//   16-bit devices: entry 0 = 1; entry 5 = 1 when the main area is 256
//                   words; when V != 0: entry O = 1, and with M = 1 the
//                   entries O, 0 (and 5) = 3 (low byte only), with M = 2
//                   the same entries = 5 (high byte only).
// V, O and M are the settings "Special BB Mark Valid", "Bad Block Marker
// Offset" (an entry index) and "Bad Block Mark Masks", each 0 when missing.
//
// An offset O that does not lie below N - 1 (the end entry) and inside the
// spare area (below the spare words) is refused: the evaluators would read
// past the spare area.
#pragma once

#include <cstdint>
#include <span>

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "SpecialBBMark.h"

namespace specialmark {

struct StandardSettings {
    uint32_t valid = 0;    // "Special BB Mark Valid"
    uint32_t offset = 0;   // "Bad Block Marker Offset"
    uint32_t masks = 0;    // "Bad Block Mark Masks"
};

enum class Status { kOk, kBadWidth, kBadOffset, kNoRoom };

// True when index is an entry that may carry a code: below n - 1 and below
// the spare positions (bytes on 8-bit devices, words on 16-bit ones).
constexpr bool EntryInSpare(uint32_t index, uint32_t n, uint32_t sparePositions) {
    return n >= 1 && index < n - 1 && index < sparePositions;
}

// Where a family's descriptor departs from the standard one.
struct StandardForm {
    // 8-bit devices with 512-byte pages: entry 5 only (entry 0 stays 0);
    // every other page keeps entry 0.
    bool smallPageEntry5Only = false;
};

// Fills d[0..n-1] with the standard descriptor. wordSize is 1 or 2 (bytes
// per device word); mainWords and spareWords are per page.
Status FillStandard(uint16_t* d, uint32_t n, uint32_t wordSize, uint32_t mainWords, uint32_t spareWords,
                    const StandardSettings& s, const StandardForm& form = {});

// Reads the three settings (each 0 when the host does not have it).
StandardSettings ReadStandardSettings(FlashProgAPI& api);

struct StandardErrors {
    BadBlockMgr::ErrorSite alloc;   // no host buffer
    BadBlockMgr::ErrorSite width;   // "device data width specified niether 16 nor 8!?"
    BadBlockMgr::ErrorSite offset;  // "Bad Block Marker Offset is beyond the spare area."
    // The texts of the width and the host-buffer errors (families spell
    // them their own way).
    const char* widthText = "device data width specified niether 16 nor 8!?";
    const char* allocText = "Out of memory for the special bad block mark.";
};

// The scheme side: allocates n entries from the host into slot (which then
// owns them, also when a check below raises), ends the list, reads the
// settings and builds the standard descriptor; errors 553 through m.
void BuildStandard(BadBlockMgr& m, HostArray<uint16_t>& slot, uint32_t n, const StandardErrors& errors,
                   const char* file, const StandardForm& form = {});

// A descriptor given as a fixed list: n entries, every one 0 except those
// listed (index and code). An index at or past n is refused (kNoRoom).
struct FixedEntry {
    uint32_t index;
    uint16_t code;
};
Status FillFixed(uint16_t* d, uint32_t n, std::span<const FixedEntry> entries);

// The scheme side of a fixed list: allocates n entries from the host into
// slot (which then owns them), a null answer stopping the job with alloc
// (553, the base's host-buffer text), and fills them from entries.
void BuildFixed(BadBlockMgr& m, uint16_t*& slot, uint32_t n, std::span<const FixedEntry> entries,
                const BadBlockMgr::ErrorSite& alloc, const char* file);
// The same into a host array (the descriptor's owner).
void BuildFixed(BadBlockMgr& m, HostArray<uint16_t>& slot, uint32_t n, std::span<const FixedEntry> entries,
                const BadBlockMgr::ErrorSite& alloc, const char* file);

// A descriptor from one mark position: n entries, every one 0 but the end
// code at n - 1 and the device's "good when erased" code (3, the byte
// itself, on 8-bit devices; 1, the whole word, on 16-bit ones) at a default
// entry and at the mark entry. A mark entry that is not below n - 1 or not
// inside the spare area (EntryInSpare) is refused (kBadOffset); a default
// entry outside it is left 0.
Status FillPosition(uint16_t* d, uint32_t n, uint32_t wordSize, uint32_t spareWords, uint32_t defaultEntry,
                    uint32_t markEntry);

struct PositionErrors {
    BadBlockMgr::ErrorSite alloc;     // no host buffer
    BadBlockMgr::ErrorSite width;     // "device data width specified niether 16 nor 8!?"
    BadBlockMgr::ErrorSite position;  // the mark entry refused (positionText)
};
// The scheme side: allocates n entries from the host into slot, then fills
// them; errors 553 through m, a refused mark entry with positionText.
void BuildPosition(BadBlockMgr& m, HostArray<uint16_t>& slot, uint32_t n, uint32_t defaultEntry, uint32_t markEntry,
                   const PositionErrors& errors, const char* positionText, const char* file);

// A descriptor of one examined position: n entries, 0 before entry, code
// at entry, the end code from entry + 1 through endLast (below n), 0 after
// it. An entry or endLast at or past n, or endLast below entry, is refused
// (kNoRoom).
Status FillMarkThenEnd(uint16_t* d, uint32_t n, uint32_t entry, uint16_t code, uint32_t endLast);

}  // namespace specialmark
