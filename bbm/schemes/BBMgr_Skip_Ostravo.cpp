// BBMgr_Skip_Ostravo ("Skip_Ostravo", 0x58) and what it shares with
// BBMgr_Skip_RGB; the layout opens BBMgr_ProtectedSkip.h.
#include <cstdio>

#include "BBMgr_ProtectedSkip.h"
#include "platform/Ose.h"

namespace {

constexpr BadBlockMgr::ErrorSite kErrNotInitialized{errs::kInternal, 60};
constexpr BadBlockMgr::ErrorSite kErrNotLargePage{errs::kSetting, 100};
constexpr BadBlockMgr::ErrorSite kErrNoStart{errs::kSetting, 110};
constexpr BadBlockMgr::ErrorSite kErrNoCount{errs::kSetting, 115};
constexpr BadBlockMgr::ErrorSite kErrWidth{errs::kSetting, 140};
constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 200};

constexpr BadBlockMgr::ulong kFixedStart = 0;
constexpr BadBlockMgr::ulong kFixedCount = 10;
constexpr BadBlockMgr::ulong kMarkEntries = protectedskip::Core::kSpareWords;

constexpr specialmark::FixedEntry kOstravoMark8[] = {
    {5, SBBM_LOW_BAD_IF_PROGRAMMED},
    {21, SBBM_LOW_BAD_IF_PROGRAMMED},
    {37, SBBM_LOW_BAD_IF_PROGRAMMED},
    {53, SBBM_LOW_BAD_IF_PROGRAMMED},
    {kMarkEntries - 1, SBBM_END},
};
constexpr specialmark::FixedEntry kRgbMark8[] = {
    {5, SBBM_LOW_GOOD_IF_ERASED},
    {kMarkEntries - 1, SBBM_END},
};
constexpr specialmark::FixedEntry kMark16[] = {
    {0, SBBM_WORD_GOOD_IF_ERASED},
    {kMarkEntries - 1, SBBM_END},
};

}  // namespace

namespace protectedskip {

using ulong = BadBlockMgr::ulong;

const Kind kOstravo{"BBMgr_Skip_Ostravo", "BBMgr_Skip_Ostravo", true, kOstravoMark8};
const Kind kRgb{"BBMgr_Skip_RGB", "BBMgr_Skip_RGB", false, kRgbMark8};

void Core::Initialize() {
    // The text of the family's first scheme, which every member writes.
    dbgprintf("BBMgr_QuenbyMP::Initialize ()\n");
    m_owner.BadBlockMgr::Initialize();
    if (m_owner.m_spare_sz_words != kSpareWords)
        m_owner.Raise(kErrNotLargePage, m_kind.file, "Only Large page devices supportted by this BBM now");
    if (m_kind.fixedRange) {
        m_start = kFixedStart;
        m_count = kFixedCount;
    } else {
        FlashProgAPI* api = m_owner.m_prog_api_p;
        if (!api->SFValueGet(BadBlockMgr::m_spec_func_needed_good_blk_start, &m_start))
            m_owner.Raise(kErrNoStart, m_kind.file, "Missed Special Feature 'Required good block area: Start block'");
        if (!api->SFValueGet(BadBlockMgr::m_spec_func_needed_good_blk_size, &m_count))
            m_owner.Raise(kErrNoCount, m_kind.file,
                          "Missed Special Feature 'Required good block area: Number of blocks'");
        dbgprintf("RequiredGood Block start=#%d, Number of Required good block=#%d\n", static_cast<int>(m_start),
                  static_cast<int>(m_count));
    }
    if (!m_mark.Ok()) {
        // The scheme goes on without a descriptor when the host has no buffer:
        // it never announces one, so the NAND algorithm does not ask for it.
        HostBuffer mark(m_owner.m_prog_api_p, 2 * kMarkEntries);
        if (mark.Ok()) {
            const ulong width = m_owner.m_dev_word_size;
            if (width != 1 && width != 2)
                m_owner.Raise(kErrWidth, m_kind.file, "device data width specified niether 16 nor 8!?");
            specialmark::FillFixed(mark.Words(), kMarkEntries, width == 1 ? m_kind.mark8 : kMark16);
            m_mark = std::move(mark);
        }
    }
    const uint64_t bytes = uint64_t{m_owner.NumBlocksProgGet()} * m_owner.m_pages_per_blk * m_owner.m_page_sz_bytes;
    m_owner.UserDataSizeCheck(bytes > UINT32_MAX ? UINT32_MAX : static_cast<ulong>(bytes));
}

int Core::ReportBadBlock(BadBlockMgr::ushort socketMask, ulong blk) {
    if (!m_owner.m_bb_initialized) m_owner.Raise(kErrNotInitialized, m_kind.file, "not intialized");
    bool stop = false;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        const unsigned bit = 1u << s;
        if ((socketMask & bit) == 0) continue;
        if (blk < m_start || blk - m_start >= m_count) {
            m_owner.BadBlockMgr::ReportBadBlock(static_cast<BadBlockMgr::ushort>(bit), blk);
            continue;
        }
        dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n", m_kind.cls,
                  static_cast<int>(blk), static_cast<int>(m_start), static_cast<int>(m_start + m_count - 1));
        const uint64_t value = uint64_t{blk} * 4096 + 2048;
        if (m_owner.FailSockets(bit, 0, nullptr, BadBlockMgr::kFailBadBlocks, static_cast<ulong>(value))) stop = true;
    }
    return stop ? 1 : 0;
}

}  // namespace protectedskip

void BBMgr_Skip_Ostravo::Initialize() { m_core.Initialize(); }

void BBMgr_Skip_Ostravo::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip_Ostravo::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_Ostravo::NumBlocksReadGet() { return NumBlocksProgGet(); }

int BBMgr_Skip_Ostravo::ReportBadBlock(ushort socketMask, ulong blk) { return m_core.ReportBadBlock(socketMask, blk); }

void BBMgr_Skip_Ostravo::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, "BBMgr_Skip_Ostravo");
}

BBMgr_Skip_Ostravo::~BBMgr_Skip_Ostravo() { dbgprintf("BBMgr_Skip_Ostravo: dtor\n"); }
