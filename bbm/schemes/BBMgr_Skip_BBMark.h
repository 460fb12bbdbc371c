// BBMgr_Skip_BBMark ("Skip with Specail Bad Block Mark", 0x3C): the plain
// skip placement, and a special bad-block-mark descriptor that tells the
// NAND algorithm where the target's factory marks lie.
//
// On-flash layout: as BBMgr_Skip (image block b on the b-th good device
// block counted from block 0, every page image data). The descriptor (32
// entries, SpecialBBMark.h) examines spare positions 0, 5 and o = "Bad
// Block Marker Offset": on 8-bit devices each as its byte (code 3); on
// 16-bit devices by "Bad Block Mark Masks": absent or 0 the whole word
// (1), 1 the low-order byte (3), 2 the high-order byte (5), any other value
// none of them. Entry 31 ends the list. An o beyond the descriptor, or
// below its last entry but beyond the spare area, stops the job (553).
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgr_Skip_BBMark : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_BBMark>(params); }

    static constexpr ulong kEntries = 32;

    // The base Initialize, the descriptor (the first time only), the
    // capacity check.
    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;  // min(image, dev - max)
    ulong NumBlocksReadGet() override;
    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_pSpecialBBMark.get(); }
    ~BBMgr_Skip_BBMark() override;
    // The skip translation from areaStart; error 40 for any socket past the device.
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);

private:
    void BuildMark();

    HostArray<ushort> m_pSpecialBBMark;
};
