// BBMgr_Skip_PRA ("Skip Bad Blocks within PrivateArea", 0x6B): the skip
// placement, at most P image blocks, P from "Blocks of Private Area".
#include "BBMgr_SkipVariants.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_PrivateArea";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};
constexpr BadBlockMgr::ErrorSite kErrNotLargePage{errs::kSetting, 120};
constexpr BadBlockMgr::ErrorSite kErrNoSetting{errs::kSetting, 125};
constexpr BadBlockMgr::ErrorSite kErrOverRange{errs::kSetting, 130};

constexpr const char kSettingPrivateBlocks[] = "Blocks of Private Area";

}  // namespace

void BBMgr_Skip_PRA::Initialize() {
    dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    if (m_spare_sz_words != kSpareWords) Raise(kErrNotLargePage, kFile, "Only Large page devices supportted by this BBM now");
    m_pra_blocks = kDefaultPrivateBlocks;
    if (!m_prog_api_p->SFValueGet(kSettingPrivateBlocks, &m_pra_blocks))
        Raise(kErrNoSetting, kFile, "Missed Special Feature 'Blocks of Private Area'");
    // The base Initialize has made sure that max < dev.
    if (m_pra_blocks > m_dev_blocks - m_blk_bad_max)
        Raise(kErrOverRange, kFile, "the value of 'Blocks of Private Area' is over range!");
    dbgprintf("Blocks of Private Area=#%d\n", static_cast<int>(m_pra_blocks));
    SkipCapacityCheck();
}

void BBMgr_Skip_PRA::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip_PRA::NumBlocksProgGet() { return m_img_blocks < m_pra_blocks ? m_img_blocks : m_pra_blocks; }

BadBlockMgr::ulong BBMgr_Skip_PRA::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_PRA::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

BBMgr_Skip_PRA::~BBMgr_Skip_PRA() { dbgprintf("BBMgr_Skip_PRA: dtor\n"); }
