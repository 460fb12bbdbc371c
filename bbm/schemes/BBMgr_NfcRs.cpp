// BBMgr_NfcRs: the second-generation NFC table page and what its two
// members share (see the header).
#include "BBMgr_NfcRs.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "MtdTable.h"
#include "SectorRs.h"

void BBMgr_NfcRs::SectorEcc(const uchar* page, uchar* out, ulong offset) {
    uchar ecc[mtdbbt::kEccAt + mtdbbt::kEccBytes];
    calc_ecc(page + offset, ecc);
    std::memcpy(out, ecc + mtdbbt::kEccAt, kEccBytes);
}

void BBMgr_NfcRs::CheckTableSize() {
    // The page is built as four sectors of 528 bytes: a smaller page would
    // be overrun, a larger one is not this controller's.
    if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < kMinSpareBytes)
        Raise(RsMember().pageSize, Member().file, "Page Size is not supported");
    BBMgr_NfcFamily::CheckTableSize();
}

const char* BBMgr_NfcRs::PatternOf(ulong blk) const {
    return blk == m_dev_blocks - 1 ? mtdbbt::kPrimaryPattern : mtdbbt::kMirrorPattern;
}

BadBlockMgr::ulong BBMgr_NfcRs::TableImageBlocks(ulong* out) const {
    if (!WritesTables()) return 0;
    out[0] = m_dev_blocks - 1;
    out[1] = m_dev_blocks - 2;
    return 2;
}

bool BBMgr_NfcRs::Recognise(int /*s*/, const uchar* page) const {
    // The primary only: a mirror is never read back.
    return std::memcmp(page + kPatternAt, mtdbbt::kPrimaryPattern, mtdbbt::kPatternBytes) == 0 &&
           page[kPatternAt + 4] == mtdbbt::kVersion && page[kPatternAt + 5] == 0xFF;
}

void BBMgr_NfcRs::BuildTablePage(int s, uchar* buf, ulong blk) {
    const bool primary = blk == m_dev_blocks - 1;
    std::memset(buf, 0xFF, m_page_sz_bytes);
    std::memcpy(buf + kPatternAt, PatternOf(blk), mtdbbt::kPatternBytes);
    buf[kPatternAt + 4] = mtdbbt::kVersion;
    const uchar* check = primary ? kPrimaryCheck : kMirrorCheck;
    std::memcpy(buf + kEccAt, check, kEccBytes);
    // The encoder must give the known codes of the erased table sector.
    uchar ecc[kEccBytes];
    ComputeEcc(buf, ecc, 0);
    SanityLine(ecc);
    for (ulong t = 0; t < kEccBytes; ++t) {
        if (ecc[t] == buf[kEccAt + t]) continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "BB-TABLE ECC Calculation Error! %X %X %X ", static_cast<unsigned>(t),
                      static_cast<unsigned>(buf[kEccAt + t]), static_cast<unsigned>(ecc[t]));
        PostLine(text);
        Raise(RsMember().selfTest, Member().file, "Bbt0 Signature has wrong ECC value.");
    }
    const ulong listed = Listed(s);
    for (ulong i = 0; i < listed; ++i) {
        const ulong b = m_bb_list_p[s][i].blk_num;
        if (b >= m_dev_blocks) continue;
        const ulong at = TableByteAt(b / 4);
        if (at >= m_page_sz_bytes) continue;
        buf[at] = static_cast<uchar>(buf[at] & ~(3u << (2 * (b % 4))));
        AddLine(s, m_dev_blocks - blk, b, at, buf[at]);
    }
    if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
    for (ulong t = 0; t < kSectors; ++t) {
        if (!CodesSector(t)) continue;
        ComputeEcc(buf, ecc, kSectorBytes * t);
        std::memcpy(buf + kSectorBytes * t + kEccAt, ecc, kEccBytes);
        SectorLine(t, ecc);
    }
}

void BBMgr_NfcRs::TablePages(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4]) {
    mode = DATA_MODE_PER_SOCKET;
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* buf = TablePage(s);
        ptrs[s] = nullptr;
        if ((active & (1u << s)) == 0 || buf == nullptr) continue;
        BuildTablePage(s, buf, blk);
        ptrs[s] = buf;
    }
    if (TablePage(0) != nullptr) AddedLine(blk, page, TablePage(0));
}
