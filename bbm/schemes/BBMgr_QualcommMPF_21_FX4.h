// BBMgr_QualcommMPF_21_FX4 ("Qualcomm V2.1 FlashFXPro 4", 0x117): Qualcomm
// multi-partition data in the lower part of the device and a FlashFX Pro 4.1
// file system from the start block of the last Qualcomm partition on. It
// owns no layout: it builds "Qualcomm Multiple Partition v2.1" (0x73) over
// the whole device and "Datalight FlashFX Pro 4.1" (0xD2) over the blocks
// from that start, and forwards every request to one of them by block.
//
// Numberings (X = the FlashFX start, D = "QMP Data Offset" in blocks, F =
// the FlashFX scheme's NumBlocksProgGet, M = X + F - 2):
//   - image blocks below X + D: the Qualcomm scheme, in its own numbers;
//   - image blocks X + D .. M - 1: FlashFX block b - D - X; its device
//     blocks come back + X;
//   - M and M + 1: the two FlashFX map blocks (FlashFX blocks F - 2 and
//     F - 1), without the data offset. Their page 0 is the FlashFX map page
//     with FF FF 8A 0C 13 0F BB BB over spare bytes 0 to 7 (bus order);
//     every other page, like every user-block page, is the image page in
//     place.
// With D above 0 the image's last D FlashFX blocks (image blocks M to
// M + D - 1) have no place on the device: Initialize refuses an image that
// holds data there. The FlashFX scheme selects its own map blocks in its
// numbering (data blocks of the composite); the composite adds M and M + 1.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_QualcommMPF_21_FX4 : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_QualcommMPF_21_FX4>(params); }
    // Builds the registered scheme `id` from params.
    BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, ulong id);

    static constexpr ulong kQualcommId = 0x73;
    static constexpr ulong kFlashFxId = 0xD2;
    static constexpr ulong kMainBytes = 2048;

    void Initialize() override;
    void BlockNumTranslate(ulong blk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(blk, page, p, info);
    }
    int ReportBadBlock(ushort socketMask, ulong blk) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int QueryExpOnChipECCState(int /*blk*/) override { return 0; }
    ~BBMgr_QualcommMPF_21_FX4() override;

    // The lower map block M in composite numbers.
    ulong MapBlock() const;

    // ---- Members, in declaration order -------------------------------------
    BadBlockMgr* m_qmp_p = nullptr;
    BadBlockMgr* m_fx_p = nullptr;
    ulong m_FXstartBlock = 0;
    ulong m_data_offset = 0;
    ulong m_data_offset_blks = 0;

private:
    // 553 unless image blocks M .. M + D - 1 read all 0xFF (or lie past
    // the image's end).
    void CheckOffsetTailBlank();
};
