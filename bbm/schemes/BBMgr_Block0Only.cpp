// BBMgr_Block0OnlyType ("Block 0 Only", 0xD1): BBMgr_Skip with the host's
// program range set to device block 0 (and the last device block, which the
// range keeps as the host has it).
#include "BBMgr_SkipVariants.h"

#include "BuildTime.h"
#include "platform/Ose.h"

void BBMgr_Block0OnlyType::Constructed() { dbgprintf("BBMgr_Block0OnlyType: construct\n"); }

void BBMgr_Block0OnlyType::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", ModuleBuildTime());
    BadBlockMgr::Initialize();
    m_prog_api_p->BlockRangeSet(1, 0, 1);
    for (ulong i = 1; i + 1 < m_dev_blocks; ++i) m_prog_api_p->BlockRangeSet(1, i, 0);
    m_prog_api_p->BlockRangeCommit();
    SkipCapacityCheck();
}

BadBlockMgr::ulong BBMgr_Block0OnlyType::NumBlocksProgGet() { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }

BadBlockMgr::ulong BBMgr_Block0OnlyType::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Block0OnlyType::~BBMgr_Block0OnlyType() { dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }
