// The Linux-MTD style bad-block table page (see MtdTable.h).
#include "MtdTable.h"

#include <cstring>

#include "SectorRs.h"

namespace mtdbbt {

const char* PatternOf(int type) {
    if (type == kPrimary) return kPrimaryPattern;
    if (type == kMirror) return kMirrorPattern;
    return nullptr;
}

void GenerateBBTable(int type, uint8_t* page, uint32_t pageBytes, uint32_t mainBytes,
                     const BadBlockMgr::BadBlkTable* list, uint32_t count) {
    std::memset(page, 0xFF, pageBytes);
    const char* pattern = PatternOf(type);
    if (pattern != nullptr && mainBytes + 8 <= pageBytes) {
        uint8_t* at = page + mainBytes;
        std::memcpy(at, pattern, kPatternBytes);
        at[4] = kVersion;
        at[5] = 0xFF;
        at[6] = 0xFF;
        at[7] = 0x00;
    }
    for (uint32_t i = 0; i < count && list != nullptr; ++i) {
        const uint32_t b = list[i].blk_num;
        if (b / 4 < mainBytes) MarkBad(page, b);
    }
}

void PopulateSubPageBuffer(uint32_t s, const uint8_t* page, uint32_t mainBytes, uint8_t* msg) {
    std::memcpy(msg, page + kSectorData * s, kSectorData);
    std::memcpy(msg + kSectorData, page + mainBytes + kSectorSpare * s, kEccAt);
}

void CopyECCToPageBuffer(uint32_t s, uint8_t* page, uint32_t mainBytes, const uint8_t* ecc) {
    std::memcpy(page + mainBytes + kSectorSpare * s + kEccAt, ecc + kEccAt, kEccBytes);
}

void RearrangePageBuffer(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes) {
    uint32_t sectors = mainBytes / kSectorData;
    if (sectors > kMaxSectors) sectors = kMaxSectors;
    if (sectors * kSectorSpare > spareBytes) sectors = spareBytes / kSectorSpare;
    uint8_t spare[kMaxSectors * kSectorSpare];
    const uint32_t shares = sectors * kSectorSpare;
    std::memcpy(spare, page + mainBytes, shares);
    // Going down, every main byte still to move lies at or below the
    // position it moves to, so it is read before it is overwritten.
    uint32_t m = sectors * kSectorData;
    uint32_t q = shares;
    for (uint32_t p = sectors * (kSectorData + kSectorSpare); p-- > 0;)
        page[p] = p % (kSectorData + kSectorSpare) < kSectorData ? page[--m] : spare[--q];
}

void InsertECCInPage(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes) {
    uint8_t msg[kMessageBytes];
    uint8_t ecc[kEccAt + kEccBytes];
    const uint32_t sectors = mainBytes / kSectorData;
    for (uint32_t s = 0; s < sectors && kSectorSpare * (s + 1) <= spareBytes; ++s) {
        PopulateSubPageBuffer(s, page, mainBytes, msg);
        calc_ecc(msg, ecc);
        CopyECCToPageBuffer(s, page, mainBytes, ecc);
    }
    RearrangePageBuffer(page, mainBytes, spareBytes);
}

void BuildTablePage(int type, uint8_t* page, uint32_t pageBytes, uint32_t mainBytes,
                    const BadBlockMgr::BadBlkTable* list, uint32_t count, bool x16) {
    GenerateBBTable(type, page, pageBytes, mainBytes, list, count);
    InsertECCInPage(page, mainBytes, pageBytes - mainBytes);
    if (x16) layout::SwapPairs(page, pageBytes);
}

void GetBBTable(const BadBlockMgr& m, int type, BadBlockMgr::DATA_MODE_E& mode, BadBlockMgr::uchar* ptrs[4],
                BadBlockMgr::uchar* const pages[4]) {
    mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        ptrs[s] = pages[s];
        if (pages[s] == nullptr) continue;
        BuildTablePage(type, pages[s], m.m_page_sz_bytes, m.m_mainarea_sz_bytes, m.m_bb_list_p[s], m.Listed(s),
                       m.m_dev_word_size == 2);
    }
}

void GetBlankPage(BadBlockMgr::uchar* blank, uint32_t pageBytes, BadBlockMgr::DATA_MODE_E& mode,
                  BadBlockMgr::uchar* ptrs[4]) {
    std::memset(blank, 0xFF, pageBytes);
    mode = BadBlockMgr::DATA_MODE_SHARED;
    ptrs[0] = blank;
}

}  // namespace mtdbbt
