// BBMgr_Skip_RGB ("Skip with Required Good Blocks", 0x5E): the protected
// range from the required-good-block settings; the layout opens
// BBMgr_ProtectedSkip.h.
#include "BBMgr_ProtectedSkip.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_RGB";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 200};

}  // namespace

void BBMgr_Skip_RGB::Initialize() { m_core.Initialize(); }

void BBMgr_Skip_RGB::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip_RGB::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_RGB::NumBlocksReadGet() { return NumBlocksProgGet(); }

int BBMgr_Skip_RGB::ReportBadBlock(ushort socketMask, ulong blk) { return m_core.ReportBadBlock(socketMask, blk); }

void BBMgr_Skip_RGB::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

BBMgr_Skip_RGB::~BBMgr_Skip_RGB() { dbgprintf("BBMgr_Skip_RGB: dtor\n"); }
