// BBMgr_NfcGen1: the first-generation NFC table page and what its two
// members share (see the header).
#include "BBMgr_NfcGen1.h"

#include <cstdio>
#include <cstring>

#include "FrameEcc.h"
#include "LM_Phapi.h"
#include "MtdTable.h"

int BBMgr_NfcGen1::GetNumBlocksPreProg() {
    ulong tables[2];
    return static_cast<int>(TableImageBlocks(tables));
}

int BBMgr_NfcGen1::GetPreProgBlock(ulong index, ulong* out) {
    ulong tables[2];
    if (index >= TableImageBlocks(tables) || index >= m_dev_blocks) return -1;
    const ulong blk = m_dev_blocks - 1 - index;
    BlockNumTranslate(blk, out);
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", static_cast<int>(blk));
    PostLine(text);
    return static_cast<int>(blk);
}

void BBMgr_NfcGen1::BuildTablePage(int s, uchar* buf, const char* pattern) {
    const ulong n = PatternAt();
    std::memset(buf, 0xFF, n);
    std::memcpy(buf + n, pattern, 4);
    buf[n + 4] = 0x01;
    buf[n + 5] = 0xFF;
    const ulong listed = Listed(s);
    for (ulong i = 0; i < listed; ++i) {
        const ulong b = m_bb_list_p[s][i].blk_num;
        if (b / 4 < n) mtdbbt::MarkBad(buf, b);
    }
    if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
    const uint32_t e512 = make_ecc_512byte(buf);
    const uint32_t e3 = make_ecc_3byte(buf + n);
    buf[n + 6] = static_cast<uchar>(e512);
    buf[n + 7] = static_cast<uchar>(e512 >> 8);
    buf[n + 8] = static_cast<uchar>(e512 >> 16);
    buf[n + 9] = static_cast<uchar>(e3);
    buf[n + 10] = static_cast<uchar>(e3 >> 8);
}

bool BBMgr_NfcGen1::HasPattern(const uchar* page, const char* pattern) const {
    const ulong n = PatternAt();
    return std::memcmp(page + n, pattern, 4) == 0 && page[n + 4] == 0x01 && page[n + 5] == 0xFF;
}

bool BBMgr_NfcGen1::Recognise(int s, const uchar* page) const {
    if (HasPattern(page, kPrimary)) return true;
    return TakesMirror() && m_TableBlock[s] == 0 && HasPattern(page, kMirror);
}

void BBMgr_NfcGen1::ScanStart(int index) {
    if (index == 0) {
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", index,
                      static_cast<unsigned>(m_mainarea_sz_words));
        PostLine(text);
    }
    ReadDebugLevel();
}

void BBMgr_NfcGen1::Recognised(int s, ulong blk, int index) {
    if (m_DebugLevel <= 1) return;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "BB-Signature found in device: %d  block: %d  index: %d", SktLabel(s),
                  static_cast<int>(blk), index);
    PostLine(text);
}

void BBMgr_NfcGen1::DebugOutput() {
    ReadDebugLevel();
    if (m_DebugLevel != 0) LogPartitions(PrintsMappedBlocks(), true);
}
