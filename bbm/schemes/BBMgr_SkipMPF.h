// The skip-with-partitions schemes: BBMgr_SkipMPF ("Skip with Partition
// style", 0x42), BBMgr_SkipMPF_V21 ("Skip with Partition V21 style", 0xD7),
// BBMgr_SkipMPF_OMAP ("Skip with Partition style", 0x78) and
// BBMgr_SkipMPF_No_OMAP ("Skip with Partition style", 0x95).
//
// On-flash layout: the image covers the whole device. "SMP Partition
// Number" partitions (at most 28; 16 for the OMAP variants), all used, from
// "SMP Partition n Start/End/Length" (n from 1) given in pages: the span of
// partition n is the blocks that hold its Start and End pages, its length
// the Length in pages rounded up to whole blocks. Partition n's image blocks
// start .. start + length - 1 go, on each socket, to the good blocks of its
// span in order; the span's other blocks are spare. Pages are the image
// pages unchanged; no table of its own.
//
//   0x42  spare blocks and every block outside the spans out of the program
//         range; the standard 64-entry bad-block-mark descriptor.
//   0xD7  as 0x42; inside the partition whose span holds the whole special
//         range ("SWP: Special Range Start/End Block", device blocks,
//         509 .. 3708 by default, an even count) the data go to pairs of
//         consecutive good blocks: a pair with a bad block is passed over.
//   0x78  partition 1 is the boot partition: its blocks start .. end - 1 in
//         the range, end out, its length size - 1; each image block up to
//         its end carries the pages of image block 0 (spare areas
//         included), so its first size - 1 good blocks hold copies of it.
//         Spare blocks of partitions 2 .. out; blocks outside the spans hold
//         no data and get none.
//   0x95  partition 1 placed like the others, its spare blocks left in the
//         range but never written past its span; spare blocks of
//         partitions 2 .. out; blocks outside the spans get no data.
//
// Refused (553): a count above the table, partitions out of ascending order
// or overlapping, a length above the span's size, an end before the start.
// A socket whose data left their span or share a device block fails with
// the shortage line (the map check); 0xD7 counts two lost blocks for each
// pair passed over.
#pragma once

#include "BBMgr_Skip.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"

class BBMgr_SkipMPF : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_SkipMPF>(params); }

    static constexpr int kMaxPartitions = 28;
    static constexpr ulong kMarkEntries = 64;

    void Initialize() override;
    // phys[s] = map[s][logBlk]; 0xFFFFFFFF for a block beyond the maps.
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks; }
    // The image page; a socket this scheme failed, or whose map entry is
    // none or beyond the device, gets no data.
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return BuildsDescriptor(); }
    ushort* GetSpecialBBmark() override { return m_pSpecialBBMark.get(); }
    ~BBMgr_SkipMPF() override;

    // True unless start is 0xFFFFFFFF (every partition of this family is).
    bool IsPartitionUsed(ulong n) const {
        return n < static_cast<ulong>(m_PartCount) && m_parts[n].start != partition::kUnused;
    }
    const partition::PartitionSpec& Partition(int n) const { return m_parts[n]; }
    int PartitionCount() const { return m_PartCount; }
    ulong PartBadBlocks(int s, int n) const { return m_PartBadBlocks[s][n]; }
    const partition::BlockMaps& Maps() const { return m_maps; }

    // The error sites of a scheme of this family.
    struct Sites {
        ErrorSite missing;      // 553 "Missing parameter: %s"
        ErrorSite count;        // 553 "SMP Partition Number is invalid value."
        ErrorSite endBeyond;    // 553 "Partition End Address exceeds device size."
        ErrorSite layout;       // 553 the sound layout checks
        ErrorSite alloc;        // 553 no host buffer
        ErrorSite width;        // 553 "device data width specified niether 16 nor 8!?"
        ErrorSite markOffset;   // 553 "Bad Block Marker Offset is beyond the spare area."
        ErrorSite range;        // 553 "The special Range must have even number of blocks!"
        ErrorSite workspace;    // 545 "Work Space not large enough, check Database !!!"
        ErrorSite assertEnd;    // 32 "assert failed: endPart<m_dev_blocks"
        ErrorSite assertStart;  // 32 "assert failed: logBlock>=0"
    };

protected:
    virtual const Sites& SitesOf() const;
    virtual const char* FileName() const;
    virtual int TableSize() const { return kMaxPartitions; }
    virtual bool BuildsDescriptor() const { return true; }
    // What a variant does before the partitions are read (0xD7's range).
    virtual void ReadBeforePartitions() {}
    // What a variant changes once the partitions are read (0x78's length).
    virtual void AdjustPartitions() {}
    // Spare blocks of every partition, then the blocks outside the spans,
    // out of the range; one commit.
    virtual void PlanProgramRange();
    // What a variant prepares last in Initialize (0x78's boot copy).
    virtual void PrepareData() {}
    // Socket s over partition n: count, shortage, internal checks, walk.
    virtual void MapPartition(int s, int n, const ulong* bad, ulong count);
    // The image blocks that hold partition n's data and the span they must
    // stay in.
    virtual partition::DataRun DataRunOf(int n) const;
    // Logs "Not enough blocks in partition %d on DUT%d \n" and fails socket
    // s; false when the host answered "stop".
    bool ReportShortage(int n, int s);
    // The internal checks of a partition's walk.
    void CheckSpan(int n) const;
    void ClaimDtorLine(const char* line) {
        if (m_dtorLine == nullptr) m_dtorLine = line;
    }

    partition::PartitionSpec m_parts[kMaxPartitions]{};
    int m_PartCount = 0;
    ulong m_PartBadBlocks[MAX_SOCKET_NUM][kMaxPartitions]{};
    HostArray<ushort> m_pSpecialBBMark;
    partition::BlockMaps m_maps;
    unsigned m_failedMask = 0;   // sockets failed since the last BadBlocksReadNotify
    bool m_hostStopped = false;  // a failure call answered 0
    const char* m_dtorLine = nullptr;

private:
    void MapBlocks();
};

class BBMgr_SkipMPF_V21 : public BBMgr_SkipMPF {
public:
    using BBMgr_SkipMPF::BBMgr_SkipMPF;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_SkipMPF_V21>(params); }

    static constexpr ulong kDefaultRangeStart = 509;
    static constexpr ulong kDefaultRangeEnd = 3708;

    ulong SpecialRangeStart() const { return m_SpecialRangeStart; }
    ulong SpecialRangeEnd() const { return m_SpecialRangeEnd; }
    ~BBMgr_SkipMPF_V21() override;

protected:
    const Sites& SitesOf() const override;
    const char* FileName() const override;
    void ReadBeforePartitions() override;
    void MapPartition(int s, int n, const ulong* bad, ulong count) override;

private:
    ulong m_SpecialRangeStart = kDefaultRangeStart;
    ulong m_SpecialRangeEnd = kDefaultRangeEnd;
};

class BBMgr_SkipMPF_OMAP : public BBMgr_SkipMPF {
public:
    using BBMgr_SkipMPF::BBMgr_SkipMPF;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_SkipMPF_OMAP>(params); }

    static constexpr int kMaxOmapPartitions = 16;

    // Image blocks up to partition 1's end: the copy of image block 0, on
    // every socket (then the page guard of BBMgr_SkipMPF).
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    const uchar* BootBlock() const { return m_pBootBlock; }
    ~BBMgr_SkipMPF_OMAP() override;

protected:
    const Sites& SitesOf() const override;
    const char* FileName() const override;
    int TableSize() const override { return kMaxOmapPartitions; }
    bool BuildsDescriptor() const override { return false; }
    void AdjustPartitions() override;
    void PlanProgramRange() override;
    void PrepareData() override;

private:
    uchar* m_pBootBlock = nullptr;  // the host's work space: image block 0
};

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SkipMPF {
public:
    using BBMgr_SkipMPF::BBMgr_SkipMPF;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_SkipMPF_No_OMAP>(params); }

    // As BBMgr_SkipMPF, and no socket gets partition 1's spare image blocks
    // whose device block lies past partition 1's span.
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_SkipMPF_No_OMAP() override;

protected:
    const Sites& SitesOf() const override;
    const char* FileName() const override;
    int TableSize() const override { return BBMgr_SkipMPF_OMAP::kMaxOmapPartitions; }
    bool BuildsDescriptor() const override { return false; }
    void PlanProgramRange() override;
};
