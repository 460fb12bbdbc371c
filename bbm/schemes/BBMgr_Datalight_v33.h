// BBMgrDatalight_v33 ("Datalight FlashFX Pro 3.3", 0xCE): the image in place
// with a reserve of 24/1024 of the device at its end and the "dBBM5.00"
// header (DbbmHeader.h) in the second good block from the top, naming the
// first; it travels through the image's second-last block. The BCM5892 form
// (0xD0) derives from it and adds its spare bytes to the header pages.
#pragma once

#include "DbbmHeader.h"

class BBMgrDatalight_v33 : public DbbmHeaderFormat {
public:
    template <class... Args>
    explicit BBMgrDatalight_v33(Args&&... args) : DbbmHeaderFormat(Layout(), std::forward<Args>(args)...) {}
    ~BBMgrDatalight_v33() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgrDatalight_v33>(p); }

    void Initialize() override;

private:
    static const dbbm::Layout& Layout();
};
