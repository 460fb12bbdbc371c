// BBMgr_Skip ("Skip Bad Blocks", 0x1): every image block on the next good
// device block.
//
// On-flash layout: image block b is written to the b-th good block of each
// socket's device, counted from device block 0; every page holds the image
// page unchanged (main and spare area); bad blocks are left untouched. At most
// dev - max image blocks are programmed; the user data must fit in them.
#include "BBMgr_Skip.h"

#include <cstdint>

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 90};

}  // namespace

void BBMgr_Skip::Initialize() {
    BadBlockMgr::Initialize();
    SkipCapacityCheck();
}

void BBMgr_Skip::SkipCapacityCheck() {
    const uint64_t bytes = uint64_t{NumBlocksProgGet()} * m_pages_per_blk * m_page_sz_bytes;
    UserDataSizeCheck(bytes > UINT32_MAX ? UINT32_MAX : static_cast<ulong>(bytes));
}

void BBMgr_Skip::BlockNumTranslate(ulong logBlk, ulong phys[4]) { BlockNumTranslate(logBlk, phys, 0); }

BadBlockMgr::ulong BBMgr_Skip::NumBlocksProgGet() {
    const ulong usable = m_dev_blocks - m_blk_bad_max;  // wraps when max > dev: then the image count
    return m_img_blocks < usable ? m_img_blocks : usable;
}

BadBlockMgr::ulong BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    // Unlike the base's BlockNumTranslate_Skip, a walk past the device stops the job for
    // every socket, active or not.
    bool past = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint64_t p = SkipTranslateOne(s, logBlk, areaStart);
        phys[s] = static_cast<ulong>(p);
        past = past || p >= m_dev_blocks;
    }
    if (past) Raise(kErrPastDevice, kFile, nullptr);
}
