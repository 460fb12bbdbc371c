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
//   MapPartition, WalkPartition
//                         one partition's count, checks and walk; the walk
//   m_mapWholeLength      each partition's walk run again over its own data
//                         blocks after all walks, so that data past the
//                         span's end are mapped and no other partition's
//                         walk replaces them
//   DataRunOf, m_checkMap the map check (partition::FindMapFault) after the
//                         walks: a socket whose data left their span or
//                         share a device block gets the shortage line
//   ReportShortage        the shortage line and the socket failure
//   IsDesignedHole        in-range image blocks that a layout leaves
//                         unwritten on purpose (default: none)
//   m_partsP, m_badCountsP
//                         the partitions and bad counts: the arrays of this
//                         class, or a derived scheme's own for more than
//                         partition::kMaxPartitions partitions
//   ClaimDtorLine         the destructor line of the most derived class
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

    bool IsPartitionUsed(int n) const { return n >= 0 && n < m_PartCount && m_partsP[n].start != partition::kUnused; }
    const partition::PartitionSpec& Partition(int n) const { return m_partsP[n]; }
    int PartitionCount() const { return m_PartCount; }
    ulong PartBadBlocks(int s, int n) const { return m_badCountsP[s][n]; }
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
    // What socket s's map holds before the walks (default: every entry
    // unmapped).
    virtual void ClearMap(int s) { m_maps.Fill(s, partition::kNoBlock); }
    // Logs the shortage line and fails socket s; false when the host
    // answered "stop".
    virtual bool ReportShortage(int n, int s);
    // The same with the line of the families that name the socket DUT
    // ("Not enough blocks in partition %d on DUT%d \n", socket 4 - s).
    bool ReportShortageDut(int n, int s);
    virtual bool IsDesignedHole(ulong /*blk*/, int /*s*/) const { return false; }

    // Socket s over partition n: CheckShortage, then WalkSpan.
    virtual void MapPartition(int s, int n, const ulong* bad, ulong count);
    // Counts the listed blocks in partition n's span and reports a shortage.
    void CheckShortage(int s, int n, const ulong* bad, ulong count);
    // The internal checks, then the walk over the span (start .. end).
    void WalkSpan(int s, int n, const ulong* bad, ulong count);
    // The walk of partition n over image blocks start .. last, setting the
    // entries from writeFrom on (default: partition::SkipWalk from device
    // block start - m_walkOffset with m_skipSearch).
    virtual void WalkPartition(int s, int n, const ulong* bad, ulong count, ulong writeFrom, ulong last);
    // The image blocks that the range keeps for partition n and the device
    // blocks they must stay in (default: start + m_walkOffset on, length
    // blocks, inside the span; nothing for an unused partition).
    virtual partition::DataRun DataRunOf(int n) const;
    // True when count bad blocks are more than partition n's spare blocks.
    bool Short(int n, ulong count) const;
    // The destructor line: the first class of the destructor chain to claim
    // it writes it (this class writes "BBMgr_QualcommMPF: dtor\n" when no
    // derived class did).
    void ClaimDtorLine(const char* line) {
        if (m_dtorLine == nullptr) m_dtorLine = line;
    }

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
    bool m_mapWholeLength = false;
    bool m_checkMap = false;
    partition::PartitionSpec* m_partsP = m_parts;
    ulong* m_badCountsP[MAX_SOCKET_NUM] = {m_PartBadBlocks[0], m_PartBadBlocks[1], m_PartBadBlocks[2],
                                           m_PartBadBlocks[3]};
    const char* m_dtorLine = nullptr;
    unsigned m_failedMask = 0;    // sockets failed since the last BadBlocksReadNotify
    bool m_hostStopped = false;   // a failure call of MapBlocks answered 0
};
