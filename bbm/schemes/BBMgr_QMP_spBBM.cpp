// BBMgr_QMP_spBBM ("QMP with Special BB Mark", 0xDB): BBMgr_QualcommMPF's
// layout on devices whose bad-block marks the target keeps in the main
// area: the scheme reads them itself through the page-check scan.
//
// The mark: m_BBMBytes bytes from device word m_BBMLocation of the main
// area (a byte on 8-bit devices, a 16-bit word on 16-bit ones), in pages
// m_BBMPage .. m_BBMPage + m_BBMPages - 1 of every block. A block is bad
// on a socket when any of those bytes reads other than 0xFF on any of those
// pages there. Settings (each kept only when in range, else its default):
//   "BBM location Page within Block"  below the pages per block (0)
//   "BBM location Pages"              at most pages per block - page (2)
//   "BBM location in Main Area"       below the main words (0)
//   "BBM bytes in Main Area"          at most the main bytes from the
//                                     location on (bytes per device word)
// The pages examined never pass the block's last page.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "BBMgr_MpfVariants.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_QMP_spBBM";

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 120},
    /*endBeyond*/ {errs::kSetting, 126},
    /*layout*/ {errs::kSetting, 140},
    /*alloc*/ {errs::kSetting, 170},
    /*pageSize*/ {errs::kSetting, 181},
    /*width*/ {errs::kSetting, 222},
    /*markOffset*/ {errs::kSetting, 215},
    /*assertEnd*/ {errs::kInternal, 268},
    /*assertStart*/ {errs::kInternal, 269},
};
constexpr BadBlockMgr::ErrorSite kErrNoTable{errs::kSetting, 62};
constexpr BadBlockMgr::ErrorSite kErrWidth{errs::kSetting, 135};

constexpr BadBlockMgr::ushort kWholeWord = 0x0000;  // mask: every bit compared
constexpr BadBlockMgr::ushort kLowByte = 0xFF00;    // mask: the low byte compared
constexpr BadBlockMgr::ushort kNothing = 0xFFFF;    // mask: nothing compared
constexpr BadBlockMgr::ushort kErased = 0xFFFF;

}  // namespace

BBMgr_QMP_spBBM::BBMgr_QMP_spBBM(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                 ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                                 ulong die_area_start, ulong die_image_start, ulong die_area_end,
                                 ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BBMgr_QualcommMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                        dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                        bb_mark_offset) {
    dbgprintf("BBMgr_QMP_spBBM construct\n");
    m_BBMBytes = static_cast<ushort>(m_dev_word_size);
}

BBMgr_QMP_spBBM::~BBMgr_QMP_spBBM() {
    dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
    m_BBTable.reset();
}

const BBMgr_QualcommMPF::MpfSites& BBMgr_QMP_spBBM::Sites() const { return kSites; }
const char* BBMgr_QMP_spBBM::FileName() const { return kFile; }

void BBMgr_QMP_spBBM::Initialize() {
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (m_BBTable == nullptr) {
        m_BBTable.reset(new (std::nothrow) uchar[m_dev_blocks == 0 ? 1 : m_dev_blocks]);
        if (m_BBTable == nullptr) Raise(kErrNoTable, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
        std::memset(m_BBTable.get(), 0, m_dev_blocks);
    }

    m_BBMPage = 0;
    m_BBMPages = 2;
    m_BBMLocation = 0;
    m_BBMBytes = static_cast<ushort>(m_dev_word_size);
    ulong v = 0;
    if (m_prog_api_p->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_blk)
        m_BBMPage = static_cast<ushort>(v);
    if (m_prog_api_p->SFValueGet("BBM location Pages", &v) && v <= m_pages_per_blk - m_BBMPage)
        m_BBMPages = static_cast<ushort>(v);
    if (m_prog_api_p->SFValueGet("BBM location in Main Area", &v) && v < m_mainarea_sz_words)
        m_BBMLocation = static_cast<ushort>(v);
    if (m_prog_api_p->SFValueGet("BBM bytes in Main Area", &v) &&
        uint64_t{v} <= uint64_t{m_mainarea_sz_words - m_BBMLocation} * m_dev_word_size)
        m_BBMBytes = static_cast<ushort>(v);
    // The default count is not bound by the first page: a run that would
    // reach into the next block ends at the block's last page.
    m_BBMPages = static_cast<ushort>(std::min<ulong>(m_BBMPages, m_pages_per_blk - m_BBMPage));

    char text[kEvtLogLineMax * 2];
    MgrLogMsg("If use the BBM specified BBM detection, then:\n", 0);
    std::snprintf(text, sizeof text,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  m_BBMLocation, m_BBMBytes);
    MgrLogMsg(text, 0);
    std::snprintf(text, sizeof text, "In page #%d to #%d, (0 based) of each block\n", m_BBMPage,
                  m_BBMPage + m_BBMPages - 1);
    MgrLogMsg(text, 0);
    MgrLogMsg("----------------------------------------------\n", 0);
}

int BBMgr_QMP_spBBM::BB_InitialHandleBBMark() {
    if (m_BBTable != nullptr) std::memset(m_BBTable.get(), 0, m_dev_blocks);
    return 1;
}

template <class F>
void BBMgr_QMP_spBBM::ForEachMarkWord(F&& f) const {
    if (m_dev_word_size == 1) {
        for (ulong i = 0; i < m_BBMBytes; ++i) f(m_BBMLocation + i, kLowByte);
        return;
    }
    if (m_dev_word_size == 2) {
        // A word per two mark bytes; an odd count's last word only by its
        // low byte.
        for (ulong i = 0; i < m_BBMBytes; i += 2) f(m_BBMLocation + i / 2, i + 1 < m_BBMBytes ? kWholeWord : kLowByte);
        return;
    }
    Raise(kErrWidth, kFile, "DEVICE WIDTH not supported!\n");
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int j, int /*blk*/, int& page, ushort* data, ushort* mask) {
    page = j + m_BBMPage;
    // The whole page: the compare runs over the spare words as well.
    for (ulong k = 0; k < m_page_sz_words; ++k) {
        data[k] = kErased;
        mask[k] = kNothing;
    }
    ForEachMarkWord([&](ulong entry, ushort m) { mask[entry] = m; });
    return 1;
}

int BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int /*j*/, int blk, ushort* data) {
    unsigned bits = 0;
    ForEachMarkWord([&](ulong entry, ushort) { bits |= data[entry]; });
    bits &= 0xFu;
    if (m_BBTable != nullptr && blk >= 0 && static_cast<ulong>(blk) < m_dev_blocks)
        m_BBTable[static_cast<ulong>(blk)] = static_cast<uchar>(m_BBTable[static_cast<ulong>(blk)] | bits);
    return static_cast<int>(bits);
}

int BBMgr_QMP_spBBM::BB_GetBadBlockInfo(uchar* table) {
    if (m_BBTable == nullptr || table == nullptr) return 0;
    std::memcpy(table, m_BBTable.get(), m_dev_blocks);
    return 1;
}
