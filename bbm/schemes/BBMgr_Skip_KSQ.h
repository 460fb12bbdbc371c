// Skip with KSQ (0x54): the skip placement with the image's last four
// blocks at the top of each device, their KSQ pages rewritten per socket.
//
// On-flash layout (8-bit devices with 2048 + 64-byte pages): image block
// b < N - 4 (N the blocks programmed) in the b-th good block; image block
// N - d (d = 1..4) in the d-th good block counted down from the device's
// last block. Page 0 of those four blocks is the KSQ page (KsqPage.h) with
// the block numbers V, T0..Tk-1 and T15 moved past the socket's bad
// blocks, the socket's listed count at 68 and every sector code
// recomputed; every other page, and every other byte, is image data.
// Read and verify cover the blocks below N - 4.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgr_Skip_KSQ : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_KSQ>(params); }

    static constexpr ulong kKsqBlocks = 4;
    static constexpr uint32_t kMarkEntries = 56;
    static constexpr uint32_t kMarkSecond = 53;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) override;
    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_special.get(); }
    ~BBMgr_Skip_KSQ() override;
    virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);

    // The KSQ page of socket s from the image page (both kPageBytes).
    void PatchPage(int s, const uint8_t* image, uint8_t* out) const;

private:
    HostArray<uint8_t> m_page_p[MAX_SOCKET_NUM];
    HostArray<uint16_t> m_special;
};
