// Skip with KSQ ("Skip with KSQ", 0x54): BBMgr_Skip_KSQ.h has the on-flash
// layout, KsqPage.h the page.
#include "BBMgr_Skip_KSQ.h"

#include <cstring>

#include "KsqPage.h"
#include "SpecialBBMark.h"
#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_KSQ";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 95};
constexpr BadBlockMgr::ErrorSite kErrWidth{errs::kSetting, 48};
constexpr BadBlockMgr::ErrorSite kErrPageSize{errs::kSetting, 50};
constexpr BadBlockMgr::ErrorSite kErrAlloc{errs::kSetting, 56};
constexpr BadBlockMgr::ErrorSite kErrImageSmall{errs::kImageTooLarge, 52};

constexpr const char kAllocText[] = "Allocation of KSQ Failed.";

// The target's factory marks: spare bytes 0 and 53, good when 0xFF.
constexpr specialmark::FixedEntry kMark[] = {
    {0, SBBM_LOW_GOOD_IF_ERASED},
    {BBMgr_Skip_KSQ::kMarkSecond, SBBM_LOW_GOOD_IF_ERASED},
    {BBMgr_Skip_KSQ::kMarkSecond + 1, SBBM_END},
};

}  // namespace

void BBMgr_Skip_KSQ::Initialize() {
    BadBlockMgr::Initialize();
    if (m_dev_width != 8) Raise(kErrWidth, kFile, "device data width specified niether 16 nor 8!?");
    // The page and its fields are defined for one page size only.
    if (m_mainarea_sz_bytes != ksq::kMainBytes || m_spare_sz_bytes != ksq::kSpareBytes)
        Raise(kErrPageSize, kFile, "Only Large page devices supportted by this BBM now");
    if (NumBlocksProgGet() < kKsqBlocks) Raise(kErrImageSmall, kFile, "Image too small for the four KSQ blocks");
    if (m_special.get() == nullptr) {
        m_special.Allocate(m_prog_api_p, kMarkEntries, 0, kErrAlloc, kFile, kAllocText);
        specialmark::FillFixed(m_special.get(), kMarkEntries, kMark);
    }
    for (auto& p : m_page_p)
        if (p.get() == nullptr) p.Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrAlloc, kFile, kAllocText);
    BlocksCapacityCheck(m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0);
}

BadBlockMgr::ulong BBMgr_Skip_KSQ::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_KSQ::NumBlocksReadGet() {
    const ulong n = NumBlocksProgGet();
    return n < kKsqBlocks ? 0 : n - kKsqBlocks;
}

void BBMgr_Skip_KSQ::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

void BBMgr_Skip_KSQ::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    const ulong n = NumBlocksProgGet();
    if (n < kKsqBlocks || logBlk < n - kKsqBlocks) {
        SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
        return;
    }
    // A KSQ block: the d-th good block from the top, the list walked from its end.
    const ulong d = n - logBlk;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong p = m_dev_blocks - d;
        for (ulong i = Listed(s); i > 0 && m_bb_list_p[s][i - 1].blk_num >= p; --i) --p;
        phys[s] = p;
    }
}

void BBMgr_Skip_KSQ::PatchPage(int s, const uint8_t* image, uint8_t* out) const {
    std::memcpy(out, image, ksq::kPageBytes);
    const BadBlkTable* list = m_bb_list_p[s];
    const ulong listed = Listed(s);

    ulong v = ksq::Get(out, ksq::kBlockV);
    for (ulong i = 0; i < listed && list[i].blk_num <= v; ++i) ++v;
    ksq::Put(out, ksq::kBlockV, v);
    ksq::Put(out, ksq::kBadCount, listed);

    // The areas rise strictly up to the first record that does not.
    ulong t[ksq::kRecords];
    for (uint32_t i = 0; i < ksq::kRecords; ++i) t[i] = ksq::Block(out, i);
    uint32_t k = ksq::kRecords - 1;
    for (uint32_t i = 1; i < ksq::kRecords; ++i)
        if (t[i] <= t[i - 1]) {
            k = i;
            break;
        }
    for (ulong b = 0; b < listed; ++b)
        for (uint32_t m = 0; m < k; ++m)
            if (list[b].blk_num <= t[m]) ++t[m];
    for (uint32_t m = 0; m < k; ++m) ksq::SetBlock(out, m, t[m]);

    ulong top = ksq::Get(out, ksq::kTop);
    for (ulong b = listed; b > 0; --b)
        if (list[b - 1].blk_num >= top) --top;
    ksq::Put(out, ksq::kTop, top);

    ksq::StoreCodes(out);
}

void BBMgr_Skip_KSQ::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    const ulong n = NumBlocksProgGet();
    if (blk < n - kKsqBlocks || page != 0) {
        mode = DATA_MODE_SHARED;
        return;
    }
    const uint8_t* image = ptrs[0];
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        PatchPage(s, image, m_page_p[s].get());
        ptrs[s] = m_page_p[s].get();
    }
}

void BBMgr_Skip_KSQ::PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(blk, page, p, info);
}

BBMgr_Skip_KSQ::~BBMgr_Skip_KSQ() {
    dbgprintf("BBMgr_Skip_KSQ: dtor\n");
    for (auto& p : m_page_p) p.Reset();
    m_special.Reset();
}
