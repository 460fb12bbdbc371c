// BBMgr_ReadBack ("BBM_ReadBack", 0x8C): for reading a master device into
// the image (load-master and read jobs), not for programming.
//
// Which device blocks are read, and where they land: device blocks from ..
// from + total - 1, into the same image blocks, or with "BBM RB: Move Read
// Blocks" into image blocks 0 .. total - 1. A device block that any socket
// lists as bad is left out (its image pages are not read, and not compared
// by a verify) unless "BBM RB: Read Bad Blocks" asks for it; one page
// pointer serves all sockets. No socket fails for its bad blocks. With
// "BBM RB: BB Mark Style" s and "BBM RB: BB Mark Location" loc the power-up
// scan reads the marks through a descriptor (SpecialBBMark.h): entries
// before loc 0, entry loc = s, the end code up to the spare words' count.
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgr_ReadBack : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_ReadBack>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;  // total with move, else min(device, image)
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override { return false; }
    bool HasSpecialBBmark() override { return !m_no_mark; }
    ushort* GetSpecialBBmark() override { return m_pSpecialBBMark.get(); }
    ~BBMgr_ReadBack() override;

    bool ReadBadBlocks() const { return m_read_bad; }
    bool MoveReadBlocks() const { return m_move; }
    ulong From() const { return m_from; }
    ulong Total() const { return m_total; }

private:
    void ReadSettings();
    // The device block that image block blk is read from.
    ulong DeviceBlock(ulong blk) const { return m_move ? blk + m_from : blk; }

    bool m_read_bad = false;
    bool m_move = false;
    ulong m_from = 0;
    ulong m_total = 0;
    bool m_no_mark = true;
    HostArray<ushort> m_pSpecialBBMark;
};
