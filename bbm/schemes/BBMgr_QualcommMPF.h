// BBMgr_QualcommMPF ("Qualcomm Multiple Partition style", 0x1A; also 0x100):
// the 16-partition scheme, and the base of the partition schemes that
// differ from it only in the pieces listed below.
//
// On-flash layout: the image covers the whole device (image block b is
// device block b while nothing is bad). Up to 16 partitions from the
// settings "QMP Partition n Start/End/Length" (n = 1..16; Start 0xFFFFFFFF =
// not in use): partition n's span is device blocks start..end, its first
// `length` image blocks go, per socket, to the good blocks of the span in
// order (bad blocks skipped), and the other size - length blocks are its
// spare. Blocks before the first partition, past each partition's data and
// after the last partition's data are not programmed. Every programmed page
// is the image page unchanged; no spare data or table of its own.
//
// The pieces a derived scheme changes (each a virtual or a member):
//   ReadPartitions        the settings family and its own checks
//                         (default: QMP 1..16, End check per partition)
//   m_rules               the sound layout checks (PartitionLayout.h)
//   PlanProgramRange      the program range (default: ExcludeNonDataBlocks)
//   CheckPageSize         main areas accepted (default 512/2048/4096/8192 bytes)
//   SpecialMarkEntries, BuildSpecialBBMark
//                         the descriptor (default: standard, N = spare bytes)
//   MapBlocks             the per-socket walk (default: standard skip walk),
//                         with m_walkOffset (device blocks before start at
//                         which the walk begins), m_skipSearch and
//                         m_signedShortage (shortage compared signed)
//   ReportShortage        the shortage line and the socket failure
//   IsDesignedHole        in-range image blocks that a layout leaves
//                         unwritten on purpose (default: none)
//   Sites(), FileName()   the error table and file name of the scheme
#pragma once

#include "BBMgr_Qualcomm.h"
#include "PartitionLayout.h"

class BBMgr_QualcommMPF : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    using BBMgr_Qualcomm::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_QualcommMPF>(params); }

    static constexpr int kPartitions = 16;

    // The error sites of a scheme of this family.
    struct MpfSites {
        ErrorSite missing;       // 553 "Missing parameter: %s"
        ErrorSite endBeyond;     // 553 "Partition End Address exceeds device size."
        ErrorSite layout;        // 553 the sound layout checks
        ErrorSite alloc;         // 553 no host buffer
        ErrorSite pageSize;      // 553 "Page Size is not supported"
        ErrorSite width;         // 553 "device data width specified niether 16 nor 8!?"
        ErrorSite markOffset;    // 553 "Bad Block Marker Offset is beyond the spare area."
        ErrorSite assertEnd;     // 32 "assert failed: endPart<m_dev_blocks"
        ErrorSite assertStart;   // 32 "assert failed: logBlock>=0"
    };

    void Initialize() override;
    // phys[s] = map[s][logBlk]; 0xFFFFFFFF for a block beyond the maps.
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks; }
    // The image page for every socket; a socket whose map entry lies beyond
    // the device gets no data (and, for an in-range block of an active
    // socket that no failure explains, fails once).
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    // The base check; when it passes, the maps are rebuilt. The base result.
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_pSpecialBBMark.get(); }
    ~BBMgr_QualcommMPF() override;

    bool IsPartitionUsed(int n) const { return n >= 0 && n < m_PartCount && m_parts[n].start != partition::kUnused; }
    const partition::PartitionSpec& Partition(int n) const { return m_parts[n]; }
    int PartitionCount() const { return m_PartCount; }
    ulong PartBadBlocks(int s, int n) const { return m_PartBadBlocks[s][n]; }
    ulong PartGap(int n) const { return m_PartGap[n]; }
    const partition::BlockMaps& Maps() const { return m_maps; }

protected:
    virtual const MpfSites& Sites() const;
    virtual const char* FileName() const;
    virtual void ReadPartitions();
    virtual void PlanProgramRange();
    virtual void CheckPageSize();
    virtual ulong SpecialMarkEntries() const { return m_spare_sz_bytes; }
    virtual void BuildSpecialBBMark();
    virtual void MapBlocks();
    // Logs the shortage line and fails socket s; false when the host
    // answered "stop".
    virtual bool ReportShortage(int n, int s);
    virtual bool IsDesignedHole(ulong /*blk*/, int /*s*/) const { return false; }

    // The standard walk of socket s over partition n (count, shortage,
    // asserts, skip walk).
    void MapPartition(int s, int n, const ulong* bad, ulong count);
    // True when count bad blocks are more than partition n's spare blocks.
    bool Short(int n, ulong count) const;

    partition::PartitionSpec m_parts[partition::kMaxPartitions]{};
    int m_PartCount = kPartitions;
    ulong m_PartBadBlocks[MAX_SOCKET_NUM][partition::kMaxPartitions]{};
    ulong m_PartGap[partition::kMaxPartitions]{};
    HostArray<ushort> m_pSpecialBBMark;
    partition::BlockMaps m_maps;
    partition::SoundRules m_rules{};
    ulong m_walkOffset = 0;
    partition::SkipSearch m_skipSearch = partition::SkipSearch::kFromStart;
    bool m_signedShortage = false;
    unsigned m_failedMask = 0;    // sockets failed since the last BadBlocksReadNotify
    bool m_hostStopped = false;   // a failure call of MapBlocks answered 0
    // Classes that only share this code (and are no 16-partition scheme
    // of their own) write their own destructor line instead of this one.
    bool m_mpfDtorLine = true;
};
