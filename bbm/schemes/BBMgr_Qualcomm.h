// BBMgr_Qualcomm ("Qualcomm MSM6100 style", 0x6): the skip placement of
// BBMgr_Skip, and the base class of the partition schemes that take their
// partition table from the job's settings.
//
// On-flash layout: as BBMgr_Skip: image block b goes to the b-th good block
// of each socket's device counted from block 0, every page as in the image;
// nothing else is written.
//
// It adds no data. Everything but NewImageDataNotify (nothing to do) and the
// destructor is BBMgr_Skip's: the two-argument translation through the
// three-argument skip slot from area start 0, NumBlocksProgGet = min(image
// blocks, device blocks - allowed bad blocks), NumBlocksReadGet the same.
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Qualcomm>(params); }

    void NewImageDataNotify() override {}
    ~BBMgr_Qualcomm() override;
};
