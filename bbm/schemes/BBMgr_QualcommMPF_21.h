// BBMgr_QualcommMPF_21 ("Qualcomm Multiple Partition v2.1", 0x73; also
// "QMP v2.1 Enhance", 0x10A): partitions in the count the job gives, behind
// a data offset; and BBMgr_BW_Q410_04 ("Brisewell Q410 0.4", 0xB6), the same
// with its first partition on fixed blocks.
//
// On-flash layout: the image begins with D blocks that are not written, D
// = "QMP Data Offset" (device words, a whole number of blocks) / the words
// of a block. "QMP Max Partitions" P partitions, options "QMP Partition
// %d Start/End/Length" numbered 0 .. P-1 (device blocks; Start 0xFFFFFFFF =
// unused). Partition j's span is device blocks start .. end; its data are
// the image blocks start + D .. start + length + D - 1, which go on each
// socket to the good blocks from device block start upwards, in order (the
// walk runs from device block start - D, passing over the listed bad blocks
// below start). Only those data blocks are programmed. Pages are the image
// pages unchanged, on every socket alike: as the lower scheme of a
// composite, 0x73 answers every page with the image page in place.
//
// The descriptor: 64 entries, the device's "good when erased" code (3 on
// 8-bit, 1 on 16-bit devices) at entry q (5 on 8-bit devices with 512-byte
// pages, else 0) and at the entry of "BB Mark position" m (default q): m
// itself on 8-bit devices, m / 2 on 16-bit ones (m is a byte position).
//
// 0xB6: partition 0 is not walked: image block k = start .. end - 1 is
// device block k - D, left unwritten where that block is bad (a hole, no
// socket fails for it); the end block is never mapped, so its data must end
// before it. The other partitions walk as above, but every listed bad block
// is passed over, below start too. A bad device block 7 fails the socket,
// once for each used partition after the first. "BB Mark position" is an
// entry on 16-bit devices too.
//
// Soundness: a partition's data past its span's end (length above size -
// D) are mapped by its own walk, and no other partition's walk replaces an
// entry of its data; the map check fails a socket whose data left their
// span or share a device block. A length above the span's size, an end
// below the start, P above the device's blocks and a mark entry at 63 or
// outside the spare area are refused.
#pragma once

#include <memory>

#include "BBMgr_QualcommMPF.h"

class BBMgr_QualcommMPF_21 : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;
    using BBMgr_QualcommMPF::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_QualcommMPF_21>(params); }

    static constexpr ulong kMarkEntries = 64;

    // The image page in place for every socket (mode 0): no page guard of
    // its own, so a composite that translates some blocks itself still
    // gets their pages.
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    }
    // D, the data offset in blocks.
    ulong DataOffsetBlocks() const { return m_walkOffset; }
    ~BBMgr_QualcommMPF_21() override;

    // The error sites of this family beyond those of MpfSites.
    struct Sites21 {
        MpfSites mpf;
        ErrorSite zeroCount;   // "Image Error: Number of Partitions set to 0."
        ErrorSite tooMany;     // "Image Error: Number of Partitions exceeds device blocks."
        ErrorSite offset;      // "This algorithm only supports data beginning at a block offset."
        ErrorSite position;    // "BB Mark position is beyond the spare area."
        ErrorSite length;      // "Partition Length is invalid value." (0xB6's first partition)
    };

protected:
    virtual const Sites21& Sites21Of() const;
    const MpfSites& Sites() const override { return Sites21Of().mpf; }
    const char* FileName() const override;
    void ReadPartitions() override;
    void PlanProgramRange() override;
    void CheckPageSize() override {}
    ulong SpecialMarkEntries() const override { return kMarkEntries; }
    void BuildSpecialBBMark() override;
    bool ReportShortage(int n, int s) override { return ReportShortageDut(n, s); }
    // The descriptor entry of "BB Mark position" m.
    virtual ulong MarkEntry(ulong m) const { return m_dev_word_size == 2 ? m / 2 : m; }

private:
    // The P-entry partition and bad-count arrays (m_partsP, m_badCountsP).
    std::unique_ptr<partition::PartitionSpec[]> m_ownParts;
    std::unique_ptr<ulong[]> m_ownCounts;
};

class BBMgr_BW_Q410_04 : public BBMgr_QualcommMPF_21 {
public:
    using BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21;
    using BBMgr_QualcommMPF_21::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_BW_Q410_04>(params); }

    // The page guard: a socket whose entry is a hole or lies beyond the
    // device gets no data for the page.
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override {
        BBMgr_QualcommMPF::PageDataGet(blk, page, mode, ptrs, info);
    }
    ~BBMgr_BW_Q410_04() override;

protected:
    const Sites21& Sites21Of() const override;
    const char* FileName() const override;
    // As 0x73, then the whole-list walk and the first partition's end test.
    void ReadPartitions() override;
    ulong MarkEntry(ulong m) const override { return m; }
    // Partition 0 on fixed blocks; the others with the block 7 test.
    void MapPartition(int s, int n, const ulong* bad, ulong count) override;
    void WalkPartition(int s, int n, const ulong* bad, ulong count, ulong writeFrom, ulong last) override;
    partition::DataRun DataRunOf(int n) const override;
    bool IsDesignedHole(ulong blk, int s) const override;
};
