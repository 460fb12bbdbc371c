// BBMgr_Skip: the plain skip placement, and the base of every scheme that
// uses it.
//
// On-flash layout: image block b goes, on each socket, to the b-th good
// device block counted from device block 0; every page is image data (main
// area and spare area as in the image); nothing else is written. The last
// m_blk_bad_max device blocks are the reserve that the skipping uses up, so
// at most dev - max image blocks are programmed.
//
// Derived schemes: inherit the constructor (`using BBMgr_Skip::BBMgr_Skip;`).
// A class that overrides the two-argument BlockNumTranslate hides the
// three-argument one unless it adds `using BBMgr_Skip::BlockNumTranslate;`.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip>(params); }

    // The base Initialize, then the capacity check: the user data image
    // must fit the blocks that are programmed (error 41 otherwise).
    void Initialize() override;
    // The skip translation below, from area start 0.
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    // min(m_img_blocks, m_dev_blocks - m_blk_bad_max).
    ulong NumBlocksProgGet() override;
    // NumBlocksProgGet, called virtually so that a derived scheme's count
    // holds for reads too.
    ulong NumBlocksReadGet() override;
    ~BBMgr_Skip() override;

    // The skip translation from areaStart; error 40 (no text) when
    // any socket, active or not, runs to or past the device's end.
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);
};
