#include "BBMgr_MTK6516.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "PageLayout.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_MTK_Android_NAND_6516";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrMarkPosMissing{errs::kSetting, 60};
constexpr ErrorSite kErrMarkPosBeyond{errs::kSetting, 64};
constexpr ErrorSite kErrListBeyond{errs::kSetting, 66};
constexpr ErrorSite kErrAlloc{errs::kSetting, 70};
constexpr ErrorSite kErrPastDevice{errs::kOutOfRange, 110};

}  // namespace

BBMgr_MTK6516::~BBMgr_MTK6516() { dbgprintf("BBMgr_MTK6516: dtor\n"); }

void BBMgr_MTK6516::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI& api = *m_prog_api_p;
    // The loader looks for the zero byte at the mark position: without the
    // setting there is no place to put it.
    SFValueGetPrivate("BB: mark position", &m_dwMarkPos, kErrMarkPosMissing.line, kFile);
    if (m_dwMarkPos == kMarkPosDefault) m_dwMarkPos = kMarkPosDefaultMeans;
    if (uint64_t{m_mainarea_sz_bytes} + 2 * uint64_t{m_dwMarkPos} >= m_page_sz_bytes ||
        m_page_sz_bytes < kMarkSwapBytes)
        Raise(kErrMarkPosBeyond, kFile, "BB: mark position exceeds the page.");
    if (4 * (uint64_t{m_blk_bad_max} + 1) > m_page_sz_bytes) Raise(kErrListBeyond, kFile, "Bad block list exceeds page size.");

    for (HostBuffer& b : m_pListPage)
        if (!b.Ok()) b = HostBuffer(&api, m_page_sz_bytes, kErrAlloc, kFile, HostBuffer::kTextNoEnoughAllocated);
    for (HostBuffer& b : m_pListPage) std::memset(b.get(), 0, m_page_sz_bytes);
    for (HostBuffer* b : {&m_markerPage, &m_erasedPage})
        if (!b->Ok()) *b = HostBuffer(&api, m_page_sz_bytes, kErrAlloc, kFile, HostBuffer::kTextNoEnoughAllocated);
    std::memset(m_erasedPage.get(), 0xFF, m_page_sz_bytes);
    uchar* mark = m_markerPage.get();
    std::memset(mark, 0xFF, m_page_sz_bytes);
    std::memcpy(mark, MARK, kMarkBytes);
    mark[m_mainarea_sz_bytes + 2 * m_dwMarkPos] = 0x00;
    if (m_dev_word_size == 2) SwapBuff(mark, kMarkSwapBytes);

    m_usMarkerBlk = NumBlocksProgGet() - 1;
    api.BlockRangeSet(kRangeProgram, m_usMarkerBlk, kBlockIn);
    api.BlockRangeCommit();
    dbgprintf("BBMgr_MTK6516::Initialize\n");
}

void BBMgr_MTK6516::SwapBuff(uchar* buf, ulong len) { layout::SwapPairs(buf, len & ~ulong{1}); }

void BBMgr_MTK6516::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    if (logBlk == m_usMarkerBlk) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_dev_blocks - 1;
        return;
    }
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

bool BBMgr_MTK6516::BadBlocksReadNotify() {
    m_bSetBBTable = false;
    bool stop = BadBlockMgr::BadBlocksReadNotify();
    dbgprintf("%s\n", MARK);
    ulong fill = 0;
    m_prog_api_p->SFValueGet("Fill00 to Initial BB", &fill);  // read, not used
    // The marker goes to the last device block: it must be good, and the
    // last data block must not skip onto it.
    char text[kEvtLogLineMax + 1];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong last = m_dev_blocks - 1;
        const bool markerBad = IsListed(s, last);
        const bool dataOnMarker = m_usMarkerBlk > 0 && SkipTranslateOne(s, m_usMarkerBlk - 1, 0) >= last;
        if (!markerBad && !dataOnMarker) continue;
        std::snprintf(text, sizeof text, "Marker block %d cannot be written on DUT%d \n", static_cast<int>(last),
                      SktLabel(s));
        if (FailSockets(1u << s, 1, text)) stop = true;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) BuildListPage(s);
    m_bSetBBTable = true;
    dbgprintf("m_bSetBBTable = %d\n", m_bSetBBTable ? 1 : 0);
    return stop;
}

void BBMgr_MTK6516::BuildListPage(int s) {
    uchar* page = m_pListPage[s].get();
    if (page == nullptr) return;
    std::memset(page, 0, m_page_sz_bytes);
    const ulong n = Listed(s);  // at most m_blk_bad_max + 1: checked to fit the page
    for (ulong i = 0; i < n; ++i) hw::store_be32(page + 4 * i, m_bb_list_p[s][i].blk_num);
}

bool BBMgr_MTK6516::IsMarkerPage(ulong page) const {
    const ulong ppb = m_pages_per_blk;
    return page == 0 || page == 1 || (ppb >= 4 && page == ppb - 4) || (ppb >= 2 && page == ppb - 2);
}

void BBMgr_MTK6516::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    mode = DATA_MODE_SHARED;
    if (blk != m_usMarkerBlk) return;
    if (page + 1 == m_pages_per_blk && m_bSetBBTable) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_pListPage[s].get();
        return;
    }
    uchar* p = IsMarkerPage(page) ? m_markerPage.get() : m_erasedPage.get();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = p;
}
