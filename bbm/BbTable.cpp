// On-flash bad-block tables (see BbTable.h).
#include "BbTable.h"

#include <cstring>

#include "MtdTable.h"
#include "platform/Endian.h"

namespace bbt {

uint32_t Entry(const Descriptor& d, const uint8_t* page, uint32_t b) {
    switch (d.bitsPerBlock) {
        case 2: return mtdbbt::Pair(page + d.entriesAt, b);
        case 8: return page[d.entriesAt + b];
        default: return hw::load_le16(page + d.entriesAt + 2 * b);
    }
}

void SetEntry(const Descriptor& d, uint8_t* page, uint32_t b, uint32_t code) {
    switch (d.bitsPerBlock) {
        case 2: mtdbbt::SetPair(page + d.entriesAt, b, code); return;
        case 8: page[d.entriesAt + b] = static_cast<uint8_t>(code); return;
        default: hw::store_le16(page + d.entriesAt + 2 * b, static_cast<uint16_t>(code)); return;
    }
}

Reading Read(const Descriptor& d, const uint8_t* page, uint32_t b) {
    const uint32_t e = Entry(d, page, b);
    if (d.bitsPerBlock == 2) return d.readings[e];
    return e == d.goodCode ? Reading::kGood : Reading::kBad;
}

uint32_t Candidate(const Descriptor& d, uint32_t start, uint32_t index, uint32_t devBlocks) {
    if (start >= devBlocks) return kNoBlock;
    if (d.direction == Direction::kDown) return index > start ? kNoBlock : start - index;
    return index >= devBlocks - start ? kNoBlock : start + index;
}

uint32_t Place(const Descriptor& d, uint32_t start, uint32_t searched, uint32_t devBlocks,
               bool (*isBad)(const void* ctx, uint32_t blk), const void* ctx, uint32_t* chosen) {
    uint32_t found = 0;
    for (uint32_t i = 0; i < searched && found < d.copies; ++i) {
        const uint32_t b = Candidate(d, start, i, devBlocks);
        if (b == kNoBlock) break;
        if (isBad(ctx, b)) continue;
        chosen[found++] = b;
    }
    return found;
}

void MarkFlagged(const Descriptor& d, uint8_t* page, const uint8_t* bad, uint32_t blocks) {
    if (bad == nullptr) return;
    for (uint32_t b = 0; b < blocks; ++b)
        if (bad[b] != 0) MarkBad(d, page, b);
}

void NewTable(const Descriptor& d, uint8_t* page, uint32_t pageBytes, const uint8_t* bad, uint32_t blocks) {
    std::memset(page, 0xFF, pageBytes);
    const uint32_t allOnes = d.bitsPerBlock == 8 ? 0xFFu : 0xFFFFu;
    if (d.bitsPerBlock != 2 && d.goodCode != allOnes)
        for (uint32_t b = 0; b < blocks; ++b) SetEntry(d, page, b, d.goodCode);
    MarkFlagged(d, page, bad, blocks);
}

uint8_t Version(const Descriptor& d, const uint8_t* page) { return d.versionAt == kNoVersion ? 0 : page[d.versionAt]; }

void SetVersion(const Descriptor& d, uint8_t* page, uint8_t v) {
    if (d.versionAt != kNoVersion) page[d.versionAt] = v;
}

bool HasPattern(const Descriptor& d, const uint8_t* logic) {
    for (const char* p : d.patterns)
        if (p != nullptr && std::memcmp(logic + d.patternAt, p, d.patternBytes) == 0) return true;
    return false;
}

void Finish(const Descriptor& d, uint32_t copy, uint8_t* logic, uint8_t* dev, uint32_t mainBytes,
            uint32_t spareBytes, bool x16) {
    const char* pattern = copy == 0 || d.patterns[1] == nullptr ? d.patterns[0] : d.patterns[1];
    if (pattern != nullptr) std::memcpy(logic + d.patternAt, pattern, d.patternBytes);
    if (d.ecc != nullptr)
        for (uint32_t k = 0; k < d.sectors.Sectors(mainBytes); ++k)
            d.ecc(logic + d.sectors.ImageData(k), logic + d.sectors.ImageEcc(mainBytes, k));
    layout::ToDevice(d.sectors, logic, dev, mainBytes, spareBytes);
    if (x16) layout::SwapPairs(dev, mainBytes + spareBytes);
}

bool ReadBack(const Descriptor& d, const uint16_t* words, uint32_t nWords, uint8_t* dev, uint8_t* logic,
              uint32_t mainBytes, uint32_t spareBytes, bool x16) {
    layout::WordsToBytes(words, nWords, x16, dev);
    layout::ToImage(d.sectors, dev, logic, mainBytes, spareBytes);
    if (x16) layout::SwapPairs(logic, mainBytes + spareBytes);
    return HasPattern(d, logic);
}

}  // namespace bbt
