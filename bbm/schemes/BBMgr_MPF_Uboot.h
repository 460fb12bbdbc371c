// BBMgr_MPF_Uboot ("Multiple Partition Uboot", 0xB8): the generic
// multi-partition placement (BBMgr_GenericMPF.h) with a Linux-MTD style
// bad-block table (MtdTable.h) in the device's last two blocks, where a
// U-Boot loader on an i.MX-type NAND controller looks for it.
//
// On-flash layout (N device blocks; only 8-bit devices with 2048 + 64-byte
// pages are accepted, the table page's sector layout and the mark check
// both rest on it):
//   - blocks below N - 2: the partitions exactly as BBMgr_GenericMPF places
//     them; a used partition may not end at N - 2 or above;
//   - block N - 1, page 0: the socket's primary table page ("Bbt0"), block
//     N - 2, page 0: its mirror ("1tbB"), both in the controller's sector
//     order with the Reed-Solomon code per sector; every other page of the
//     two blocks is programmed with 0xFF. Both blocks are device blocks N - 1
//     and N - 2 on every socket, whatever the partitions' maps say;
//   - no socket may have a bad block among the last four blocks (the
//     socket fails).
//
// Factory marks: this controller's sector layout leaves the factory mark of
// a large page where bytes 512, 517 and 2048 of page 0 lie, so the scheme
// reads the marks itself with a page check of those three bytes alone (the
// data byte of each, one compare word per page byte): a block is bad on a
// socket only when all three differ from 0xFF there. One erased byte among
// them keeps the block good.
#pragma once

#include "BBMgr_GenericMPF.h"
#include "HostBuffer.h"

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;
    using BBMgr_GenericMPF::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MPF_Uboot>(params); }

    // Page-0 bytes whose mismatch all together mark a block bad.
    static constexpr ulong kMarkAt[3] = {512, 517, 2048};
    static constexpr ulong kTableArea = 4;  // the last blocks that must be good

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int j, int blk, int& page, ushort* data, ushort* mask) override;
    int BB_MarkAnalyzePageResult(int j, int blk, ushort* result) override;
    int BB_MarkGetNumPages(int /*blk*/) override { return 1; }
    int BB_GetBadBlockInfo(uchar* table) override;
    ~BBMgr_MPF_Uboot() override;

    const uchar* BlockMarks() const { return m_marks.get(); }
    const ushort* CompareMask() const { return m_mask.get(); }

protected:
    // The one page geometry the table page and the mark check fit.
    void CheckPageSize() override;

private:
    bool AllocateBuffers();

    HostArray<uchar> m_blank;
    HostArray<uchar> m_tables[MAX_SOCKET_NUM];
    HostArray<ushort> m_data;
    HostArray<ushort> m_mask;
    HostArray<uchar> m_marks;
    bool m_buffersBuilt = AllocateBuffers();
};
