// The special bad-block-mark descriptor: which spare-area positions the NAND
// algorithm examines when it checks image data for bad-block marks and when
// it reads the devices' factory marks, for schemes whose HasSpecialBBmark
// answers true (GetSpecialBBmark gives the descriptor).
//
// Layout: an array of 16-bit entries, one per spare-area position counted
// from the first spare byte: on 8-bit devices entry i stands for spare byte
// i, on 16-bit devices for spare word i (bytes 2i and 2i + 1, the first of
// them the high-order byte). The list ends at the first entry that holds
// SBBM_END; entries after it are never read, and the first entry is never
// SBBM_END in the descriptors schemes build.
//
// Decision: positions are examined in list order; the first "good when"
// position that reads erased decides "good", a "bad when" position that
// reads programmed before that decides "bad"; a list that ends undecided
// counts as good when it held a "bad when" entry and as bad otherwise.
#pragma once

#include <cstdint>

enum SPECIAL_BBMARK_E : uint16_t {
    SBBM_NOT_EXAMINED = 0,
    SBBM_WORD_GOOD_IF_ERASED = 1,  // whole 16-bit word: good when it reads 0xFFFF
    SBBM_WORD_BAD_IF_PROGRAMMED = 2,  // whole 16-bit word: bad when it does not read 0xFFFF
    SBBM_LOW_GOOD_IF_ERASED = 3,   // low-order byte (the word's second byte; the byte on 8-bit): good when 0xFF
    SBBM_LOW_BAD_IF_PROGRAMMED = 4,  // the same byte: bad when not 0xFF
    SBBM_HIGH_GOOD_IF_ERASED = 5,  // high-order byte (the word's first byte; the byte on 8-bit): good when 0xFF
    SBBM_HIGH_BAD_IF_PROGRAMMED = 6,  // the same byte: bad when not 0xFF
    SBBM_END = 15,                 // end of the list
};

// "Good when" codes are odd, "bad when" codes even (end and 0 excluded).
constexpr bool SpecialBBMarkIsGoodWhen(uint16_t code) {
    return code == SBBM_WORD_GOOD_IF_ERASED || code == SBBM_LOW_GOOD_IF_ERASED || code == SBBM_HIGH_GOOD_IF_ERASED;
}
constexpr bool SpecialBBMarkIsBadWhen(uint16_t code) {
    return code == SBBM_WORD_BAD_IF_PROGRAMMED || code == SBBM_LOW_BAD_IF_PROGRAMMED ||
           code == SBBM_HIGH_BAD_IF_PROGRAMMED;
}

// Entries before the end marker, looking at no more than maxEntries (the
// size of the buffer that holds the descriptor); maxEntries when no end
// marker lies within it.
constexpr uint32_t SpecialBBMarkLength(const uint16_t* d, uint32_t maxEntries) {
    if (d == nullptr) return 0;
    for (uint32_t i = 0; i < maxEntries; ++i)
        if (d[i] == SBBM_END) return i;
    return maxEntries;
}
