// The skip schemes with a protected block range: BBMgr_Skip_Ostravo
// ("Skip_Ostravo", 0x58; blocks 0 to 9) and BBMgr_Skip_RGB ("Skip with
// Required Good Blocks", 0x5E; the range of the required-good-block
// settings). Large-page devices only (64 spare words per page).
//
// On-flash layout: as BBMgr_Skip (image block b on the b-th good device
// block counted from block 0, every page image data). A bad block inside
// the protected range is never listed: it fails its socket at once (value
// block x 4096 + 2048), so the skip does not pass over it.
//
// Each builds a descriptor of 64 entries (SpecialBBMark.h) that it hands
// out without announcing it (HasSpecialBBmark false): on 8-bit devices
// 0x58 has entries 5, 21, 37 and 53 "bad when programmed" (4), 0x5E entry
// 5 "good when erased" (3); on 16-bit devices both entry 0 "whole word good
// when erased" (1); entry 63 ends the list. Built on the first Initialize
// and kept; a host without a buffer leaves the scheme without one.
#pragma once

#include <span>

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "SpecialBBMarkBuild.h"

namespace protectedskip {

// What tells the two classes apart.
struct Kind {
    const char* cls;    // the class name its texts carry
    const char* file;   // its source file, for its errors
    bool fixedRange;    // blocks 0 to 9, else the required-good-block settings
    std::span<const specialmark::FixedEntry> mark8;  // 8-bit descriptor entries
};

// Everything both do.
class Core {
public:
    Core(BadBlockMgr& owner, const Kind& kind) : m_owner(owner), m_kind(kind) {}

    void Initialize();
    int ReportBadBlock(BadBlockMgr::ushort socketMask, BadBlockMgr::ulong blk);
    void Translate(BadBlockMgr::ulong logBlk, BadBlockMgr::ulong phys[4], BadBlockMgr::ulong areaStart);
    BadBlockMgr::ushort* Mark() const { return m_mark.Words(); }
    BadBlockMgr::ulong Start() const { return m_start; }
    BadBlockMgr::ulong Count() const { return m_count; }

    static constexpr BadBlockMgr::ulong kSpareWords = 64;

private:
    BadBlockMgr& m_owner;
    const Kind& m_kind;
    BadBlockMgr::ulong m_start = 0;
    BadBlockMgr::ulong m_count = 0;
    HostBuffer m_mark;
};

extern const Kind kOstravo;
extern const Kind kRgb;

}  // namespace protectedskip

class BBMgr_Skip_Ostravo : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_Ostravo>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    int ReportBadBlock(ushort socketMask, ulong blk) override;
    bool HasSpecialBBmark() override { return false; }
    ushort* GetSpecialBBmark() override { return m_core.Mark(); }
    ~BBMgr_Skip_Ostravo() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);

    const protectedskip::Core& Core() const { return m_core; }

private:
    protectedskip::Core m_core{*this, protectedskip::kOstravo};
};

class BBMgr_Skip_RGB : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_RGB>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    int ReportBadBlock(ushort socketMask, ulong blk) override;
    bool HasSpecialBBmark() override { return false; }
    ushort* GetSpecialBBmark() override { return m_core.Mark(); }
    ~BBMgr_Skip_RGB() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);

    const protectedskip::Core& Core() const { return m_core; }

private:
    protectedskip::Core m_core{*this, protectedskip::kRgb};
};
