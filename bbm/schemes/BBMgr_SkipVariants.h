// Skip variants: schemes that keep the placement of BBMgr_Skip (every image
// block on the next good device block, counted from block 0; every page
// image data) and change one thing each, or nothing but their number.
//
//   0x17 BBMgr_Marrick_Nav_Skip           over BadBlockMgr: the skip only
//   0x96 BBMgr_Dunmere_Nav_Skip           over BadBlockMgr: and a special
//                                         bad-block mark at spare byte 5
//                                         (8-bit devices only)
//   0xC0 BBMgr_Skip_Monahans_ECC          over BadBlockMgr: the skip only
//   0xFB BBMgr_Skip_BCH24EC               over BBMgr_Skip: its destructor line
//   0x6B BBMgr_Skip_PRA                   over BadBlockMgr: at most the
//                                         "Blocks of Private Area" blocks
//   0xD1 BBMgr_Block0OnlyType             over BBMgr_Skip: block 0 (and the
//                                         last block) in the host's range
//   0xFE BBMgr_Skip_with_Check_image_ECC  over BBMgr_Skip: image block 0 in
//                                         device block 0 even when it is bad
//   0xE4 BBMgr_SKIP_OMAP4RZ4100           over BBMgr_Skip: 0xFE's placement,
//                                         a bad block 0 failing its socket
//
// The classes over BadBlockMgr repeat the skip through the base's skip
// helpers: Initialize = the base Initialize (after the class's own steps),
// then the capacity check; NumBlocksProgGet = min(image, dev - max) (0x6B:
// min(image, private area)); NumBlocksReadGet = NumBlocksProgGet; a walk
// past the device raises error 40 for every socket, active or not.
#pragma once

#include <cstdint>
#include <utility>

#include "BBMgr_Skip.h"
#include "BadBlockMgr.h"

class BBMgr_Marrick_Nav_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Marrick_Nav_Skip>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    ~BBMgr_Marrick_Nav_Skip() override;
};

// The target's factory mark is spare byte 5 (good when it reads 0xFF): the
// descriptor of 64 entries says so to the NAND algorithm's scan and mark
// checks. It is built on the first Initialize, before the base one, and
// kept by later ones; a device whose bus is not 8 bits wide stops the job.
class BBMgr_Dunmere_Nav_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Dunmere_Nav_Skip>(params); }

    static constexpr uint32_t kMarkEntries = 64;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_special; }
    ~BBMgr_Dunmere_Nav_Skip() override;

private:
    ushort* m_special = nullptr;  // host buffer of kMarkEntries entries
};

class BBMgr_Skip_Monahans_ECC : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_Monahans_ECC>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    ~BBMgr_Skip_Monahans_ECC() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);
};

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_BCH24EC>(params); }

    ~BBMgr_Skip_BCH24EC() override;
};

// The image goes into the private area: its first P good blocks, P from
// the setting "Blocks of Private Area" (required, at most dev - max).
// Large-page devices only (64 spare words per page).
class BBMgr_Skip_PRA : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_PRA>(params); }

    static constexpr ulong kDefaultPrivateBlocks = 33;
    static constexpr ulong kSpareWords = 64;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    // min(image blocks, P).
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    ~BBMgr_Skip_PRA() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);

    ulong PrivateBlocks() const { return m_pra_blocks; }

private:
    ulong m_pra_blocks = kDefaultPrivateBlocks;
};

// Initialize puts device block 0 into the host's program range and takes
// blocks 1 to dev - 2 out of it (the last block is left as the host has
// it), in one commit. Blocks programmed: min(device, image), the maximum
// bad blocks not subtracted; a block the host leaves in the range is
// translated by the skip (error 40 past the device).
class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    template <class... Args>
    explicit BBMgr_Block0OnlyType(Args&&... args) : BBMgr_Skip(std::forward<Args>(args)...) {
        Constructed();
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Block0OnlyType>(params); }

    void Initialize() override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    ~BBMgr_Block0OnlyType() override;

private:
    static void Constructed();
};

// Image block 0 goes into device block 0 on every socket, bad or not (the
// target reads it with its own ECC); every other image block by the skip,
// a bad block 0 counted like any other. A bad block 0 never fails a
// socket; too many bad blocks or one in the required-good area does.
// Erase goes through the scheme, so block 0 is erased on every socket.
class BBMgr_Skip_with_Check_image_ECC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return Build<BBMgr_Skip_with_Check_image_ECC>(params);
    }

    using BBMgr_Skip::BlockNumTranslate;
    bool BadBlocksReadNotify() override;
    bool NeedBBMStyleErase() override { return true; }
    ~BBMgr_Skip_with_Check_image_ECC() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) override;
};

// 0xFE's placement (image block 0 in device block 0, the rest by the skip
// with a bad block 0 counted), with the base's checks after the scan kept:
// a bad block 0 fails its socket, as do too many bad blocks and one in the
// required-good area (each with flag 1). The capacity check is the skip's.
class BBMgr_SKIP_OMAP4RZ4100 : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_SKIP_OMAP4RZ4100>(params); }

    using BBMgr_Skip::BlockNumTranslate;
    bool BadBlocksReadNotify() override;
    ~BBMgr_SKIP_OMAP4RZ4100() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) override;
};
