// The MLC skip schemes: the placement of BBMgr_Skip (every image block on
// the next good device block counted from block 0), repeated over
// BadBlockMgr, with pages of the image left unprogrammed for MLC targets.
//
// On-flash layout: as BBMgr_Skip, except that the pages a class leaves out
// stay erased (0xFF) on the device:
//   BBMgr_Skip_MLC:                    image block 0, pages 2-5, 126, 127
//   BBMgr_Skip_MLC2, _MLC4, _MLC5:     image block 0, pages 4-9, 126, 127
//   BBMgr_Skip_MLC3:                   every page that is all 0xFF, while
//                                      the host runs its program operation
// The rule tests the image block, so the pages left erased lie in each
// socket's first good block. Reading the devices back into the image
// applies no page rule.
//
// Translation: a walk past the device raises error 40 for every socket,
// active or not.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "PageRules.h"

// What the MLC classes share.
namespace mlcskip {

inline constexpr uint16_t kMlcPages[] = {2, 3, 4, 5, 126, 127};
inline constexpr uint16_t kMlc2Pages[] = {4, 5, 6, 7, 8, 9, 126, 127};
inline constexpr pagerule::FixedPages kMlc{0, kMlcPages};
// MLC2, MLC4 and MLC5 leave out the same pages.
inline constexpr pagerule::FixedPages kMlc2{0, kMlc2Pages};

// The base's page mapping, then the fixed set.
void FixedPageDataGet(BadBlockMgr& m, const pagerule::FixedPages& set, BadBlockMgr::ulong blk,
                      BadBlockMgr::ulong page, BadBlockMgr::DATA_MODE_E& mode, BadBlockMgr::uchar* ptrs[4],
                      ImagePageInfo& info);

}  // namespace mlcskip

// Each class: Initialize = the base Initialize, then the capacity check
// (dev - max blocks, as NumBlocksProgGet counts them); the two-argument
// BlockNumTranslate = the three-argument one from block 0; NumBlocksProgGet
// = min(image blocks, dev - max); NumBlocksReadGet = NumBlocksProgGet;
// PageDataGet = the base mapping, then the class's page rule.
class BBMgr_Skip_MLC : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_MLC>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_MLC() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);
};

class BBMgr_Skip_MLC2 : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_MLC2>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_MLC2() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);
};

class BBMgr_Skip_MLC3 : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_MLC3>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_MLC3() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);

private:
    pagerule::ErasedPages m_erased{m_page_sz_bytes};
};

class BBMgr_Skip_MLC4 : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_MLC4>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_MLC4() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);
};

class BBMgr_Skip_MLC5 : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_MLC5>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_MLC5() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);
};
