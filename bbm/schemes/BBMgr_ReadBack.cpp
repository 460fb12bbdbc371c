// BBMgr_ReadBack ("BBM_ReadBack", 0x8C): the read-back scheme; what it
// reads and where opens BBMgr_ReadBack.h.
#include "BBMgr_ReadBack.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "LM_Phapi.h"
#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_ReadBack";

constexpr BadBlockMgr::ErrorSite kErrNoLocation{errs::kSetting, 150};
constexpr BadBlockMgr::ErrorSite kErrBadLocation{errs::kSetting, 155};
constexpr BadBlockMgr::ErrorSite kErrNoMemory{errs::kSetting, 160};

constexpr const char kOptReadBad[] = "BBM RB: Read Bad Blocks";
constexpr const char kOptMove[] = "BBM RB: Move Read Blocks";
constexpr const char kOptFrom[] = "BBM RB: Read Chip Blocks From";
constexpr const char kOptTotal[] = "BBM RB: Total Read Blocks";
constexpr const char kOptStyle[] = "BBM RB: BB Mark Style";
constexpr const char kOptLocation[] = "BBM RB: BB Mark Location";

// Texts longer than an event-log line go out in pieces (LM_Phapi's
// Post2EvtLog), the text itself unchanged.
void Log(const char* text) { Post2EvtLog(text); }

void LogF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogF(const char* format, ...) {
    char text[200];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    Post2EvtLog(text);
}

}  // namespace

void BBMgr_ReadBack::Initialize() {
    const std::string bang(58, '!');
    Log("BBMgr_ReadBack::Initialize()\n");
    Log(("\n" + bang + "\n").c_str());
    Log("This BBM can only be used for 'Load Master' or 'Read Job'\n");
    Log("If you machine get dead while read or verify, Please ask Keltrane Algo Engineer\n");
    Log("wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n");
    Log("\nAnd, it's prefered to close the 'partial download' feature\n");
    Log((bang + "\n\n").c_str());
    BadBlockMgr::Initialize();
    ReadSettings();

    const int first = static_cast<int>(m_from);
    const int last = static_cast<int>(m_from + m_total - 1);
    Log("\nAccording the default settings and/or the special feature settings, \n");
    Log("This BBM will work as below information: \n");
    if (m_read_bad) {
        Log("As enabled to read the bad block, Please pay attention to the below settings:\n");
        Log("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        Log("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    LogF("Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is meaningless\n",
         first, last);
    if (m_move)
        LogF("#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n", first, last,
             static_cast<int>(m_total - 1));
    else
        LogF("#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", first, last);
    Log("\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
}

void BBMgr_ReadBack::ReadSettings() {
    FlashProgAPI* api = m_prog_api_p;
    m_read_bad = false;
    m_move = false;
    m_from = 0;
    m_total = m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
    m_no_mark = true;

    ulong v = 0;
    if (api->SFValueGet(kOptReadBad, &v)) m_read_bad = v != 0;
    if (api->SFValueGet(kOptMove, &v)) m_move = v != 0;
    if (api->SFValueGet(kOptFrom, &v)) m_from = v < (m_move ? m_dev_blocks : m_total) ? v : 0;
    const bool haveTotal = api->SFValueGet(kOptTotal, &v);
    if (m_move) {
        // Without a valid count the rest of the device from `from` on, so
        // that no block past the device is read.
        const uint64_t y = haveTotal ? v : 0;
        m_total = y != 0 && y <= m_img_blocks && uint64_t{m_from} + y <= m_dev_blocks ? static_cast<ulong>(y)
                                                                                     : m_dev_blocks - m_from;
        if (m_total > m_img_blocks) m_total = m_img_blocks;
    } else if (haveTotal) {
        m_total = v != 0 && uint64_t{v} + m_from <= m_total ? v : m_total - m_from;
    }

    ulong style = 0;
    if (!api->SFValueGet(kOptStyle, &style)) return;
    m_no_mark = style == 0;
    if (m_no_mark) return;
    ulong loc = 0;
    if (!api->SFValueGet(kOptLocation, &loc)) Raise(kErrNoLocation, kFile, "'BBM RB: BB Mark Location' missed");
    if (loc >= m_spare_sz_words) Raise(kErrBadLocation, kFile, "'BBM RB: BB Mark Location' has bad value");
    if (m_pSpecialBBMark.get() == nullptr) {
        // Spare words + 10 entries: the mark, then the end code through
        // entry spare words.
        m_pSpecialBBMark.Allocate(api, m_spare_sz_words + 10, 0, kErrNoMemory, kFile, kNoHostMemoryText);
        specialmark::FillMarkThenEnd(m_pSpecialBBMark.get(), m_pSpecialBBMark.size(), loc,
                                     static_cast<uint16_t>(style), m_spare_sz_words);
    }
    LogF("BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(loc),
         static_cast<unsigned>(style));
}

BadBlockMgr::ulong BBMgr_ReadBack::NumBlocksProgGet() {
    if (m_move) return m_total;
    return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
}

BadBlockMgr::ulong BBMgr_ReadBack::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_ReadBack::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    const ulong dev = DeviceBlock(logBlk);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = dev;
    if (m_read_bad) return;
    for (int j = 0; j < MAX_SOCKET_NUM; ++j) {
        if (!IsListed(j, dev)) continue;
        phys[j] = 0;
        dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", j, static_cast<int>(logBlk));
    }
}

void BBMgr_ReadBack::PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(blk, page, p, info);
    if (!m_move) {
        if (blk < m_from || uint64_t{blk} >= uint64_t{m_from} + m_total) {
            if (page == 0) dbgprintf("PageDataGetRead Block #%d over range A\n", static_cast<int>(blk));
            p = nullptr;
            return;
        }
    } else if (blk >= m_total) {
        dbgprintf("PageDataGetRead Block #%d over range B\n", static_cast<int>(blk));
        p = nullptr;
        return;
    }
    if (m_read_bad) return;
    const ulong dev = DeviceBlock(blk);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!IsListed(s, dev)) continue;
        if (page == 0) dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", s, static_cast<int>(blk));
        p = nullptr;
        return;
    }
}

void BBMgr_ReadBack::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    uchar* p = nullptr;
    PageDataGetRead(blk, page, p, info);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = p;
}

BBMgr_ReadBack::~BBMgr_ReadBack() { dbgprintf("BBMgr_ReadBack: dtor\n"); }
