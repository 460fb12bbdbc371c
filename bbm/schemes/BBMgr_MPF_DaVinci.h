// BBMgr_MPF_DaVinci ("MPF - Davinci", 0x11C): a partitioned image for a
// DaVinci-processor system, whose boot ROM reads its two boot loaders block
// by block.
//
// On-flash layout: partitions "QMP Partition 1..16 Start/End/Length"
// (device blocks; Start 0xFFFFFFFF = unused), in ascending order without
// overlap. Partitions 1 and 2, the boot loaders, are written in place: image
// block b goes to device block b, and where that block is bad on a socket
// the socket gets nothing (the boot ROM passes over a bad block). Later
// partitions skip: their `length` image blocks go to the span's good blocks
// in order. Only the partitions' data are in the program range; pages are
// the image's unchanged, nothing of the scheme's own is written.
//
// The image must carry the boot signature at block 1, page 0: bytes 1 .. 3
// are ED AC A1, and an image passes when one of them matches or is zero.
//
// Factory marks: the standard descriptor (entry 5 on 8-bit 512-byte pages,
// entry 0 otherwise; "Special BB Mark Valid" and its offset and masks). The
// scheme asks for the table-style scan but reads no table of its own, so
// the NAND algorithm's fallbacks decide how the marks are found.
#pragma once

#include "BBMgr_QualcommMPF.h"
#include "HostBuffer.h"

class BBMgr_MPF_DaVinci : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;
    using BBMgr_QualcommMPF::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MPF_DaVinci>(params); }

    static constexpr ulong kDefaultKernelBlock = 50;
    static constexpr ulong kDefaultDebug = 1;
    static constexpr int kInPlacePartitions = 2;
    static constexpr ulong kMarkEntries = 64;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksReadGet() override { return m_dev_blocks; }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override { return 0; }
    int BBMDisturbBlankCheck() override { return 1; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    ~BBMgr_MPF_DaVinci() override;

    ulong KernelBlock() const { return m_kernelBlock; }
    ulong DebugLevel() const { return m_debug; }

protected:
    const MpfSites& Sites() const override;
    const char* FileName() const override;
    void ReadPartitions() override;
    void PlanProgramRange() override;
    void CheckPageSize() override {}
    ulong SpecialMarkEntries() const override { return kMarkEntries; }
    void BuildSpecialBBMark() override;
    void ClearMap(int s) override;
    void MapPartition(int s, int n, const ulong* bad, ulong count) override;
    bool ReportShortage(int n, int s) override { return ReportShortageDut(n, s); }

private:
    void LogTables();

    ulong m_kernelBlock = kDefaultKernelBlock;
    ulong m_debug = kDefaultDebug;
    HostArray<uchar> m_pages[MAX_SOCKET_NUM];
    HostArray<uchar> m_listed;  // bit s: the block is in socket s's list
};
