// BBMgr_MTK6516 ("MTK Android Nand Writer 6516", 0xEE) and
// BBMgr_Skip_With_ReedSolomonECC ("Skip With ReedSolomonECC", 0xF2).
//
// On-flash layout of 0xEE: the image with the plain skip from block 0, then
// one marker block, logical NumBlocksProgGet() - 1, always on the device's
// last block. Its pages 0, 1, ppb - 4 and ppb - 2 are 0xFF but for the
// 41 bytes of MARK (its zero included) at the start and a 0x00 at main
// bytes + 2 x "BB: mark position" (0x0FFFFFFF meaning 24); on a 16-bit
// device the first 42 bytes are exchanged in pairs, so the text reads in
// order and the zero byte is the high byte of that spare word. Page ppb - 1
// lists the socket's bad blocks, 32 bits each, most significant byte first,
// zeros after; the marker block's other pages are 0xFF. The scheme's pages
// live in its own buffers: the host's image is never written.
//
// 0xF2 is the same class without the marker and without generated pages:
// the plain skip of the image, every page as the image holds it (no code is
// computed, whatever its name says).
#pragma once

#include "BBMgr_Skip.h"
#include "HostBuffer.h"

class BBMgr_MTK6516 : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MTK6516>(params); }
    ~BBMgr_MTK6516() override;

    static constexpr char MARK[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    static constexpr ulong kMarkBytes = sizeof MARK;  // 41, the zero included
    static constexpr ulong kMarkSwapBytes = 42;       // the pairs exchanged on a 16-bit device
    static constexpr ulong kMarkPosDefault = 0x0FFFFFFF;
    static constexpr ulong kMarkPosDefaultMeans = 24;

    void Initialize() override;
    ulong NumBlocksProgGet() override { return SkipBlocksProg() + 1; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool NeedBBMStyleErase() override { return true; }
    void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) override;
    virtual void SwapBuff(uchar* buf, ulong len);

    ulong MarkerBlock() const { return m_usMarkerBlk; }
    ulong MarkPos() const { return m_dwMarkPos; }

private:
    bool IsMarkerPage(ulong page) const;
    void BuildListPage(int s);

    ulong m_usMarkerBlk = 0;  // 32 bits here: a device of more than 65536 blocks must not wrap it
    bool m_bSetBBTable = false;
    ulong m_dwMarkPos = kMarkPosDefaultMeans;
    HostBuffer m_pListPage[MAX_SOCKET_NUM];
    HostBuffer m_markerPage, m_erasedPage;  // the marker block's pages shared by every socket
};

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_With_ReedSolomonECC>(params); }
    ~BBMgr_Skip_With_ReedSolomonECC() override;

    void Initialize() override;
    // The skip base's count: no extra block, since there is no marker.
    bool BadBlocksReadNotify() override;

private:
    bool m_bSetBBTable = false;
    ulong m_dwMarkPos = 0;
};
