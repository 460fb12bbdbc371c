// BBMgr_MBBS_MPF ("Multi bad block scheme multi partition style", 0xF3):
// the "ALG_MBBS" partitions, each placed by one of three bad-block styles
// chosen by its index.
//
// On-flash layout: the image spans the whole device (image block b is
// device block b while nothing is bad). Up to 16 partitions from the
// settings "ALG_MBBS: Partition n Start/Length/Size" (n = 0..15; span start
// .. start + size - 1, the first `length` blocks data). With B1 = "ALG_MBBS:
// BBS 0 partition" and B2 = "ALG_MBBS: BBS 1 partition":
//   - partitions 0 .. B1, fixed blocks: every block of the span stays at its
//     own number; a bad block is a hole (its pages are not written on that
//     socket, nothing moves);
//   - partitions B1 + 1 .. B2, fixed pairs: the span's blocks in pairs start,
//     start + 1, ...; a pair with a bad block is a hole of both blocks;
//   - partitions B2 + 1 .. 15, skip: the data go to the span's good blocks
//     in order, as in the 16-partition scheme.
// Only the partitions' data blocks are programmed; every page is the image
// page unchanged. No table of its own; the standard special bad-block-mark
// descriptor of one entry per spare byte.
#pragma once

#include "BBMgr_QmpOptionSchemes.h"

class BBMgr_MBBS_MPF : public BBMgr_QmpKnownPages {
public:
    using BBMgr_QmpKnownPages::BBMgr_QmpKnownPages;
    using BBMgr_QmpKnownPages::BlockNumTranslate;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MBBS_MPF>(params); }

    enum class Style { kFixedBlocks, kFixedPairs, kSkip };

    Style StyleOf(int n) const;
    ulong FixedBlocksLast() const { return m_fixedLast; }
    ulong FixedPairsLast() const { return m_pairsLast; }
    // The scheme-aware blank check: holes and unmapped blocks are not
    // expected blank.
    int BBMDisturbBlankCheck() override { return 1; }
    ~BBMgr_MBBS_MPF() override;

protected:
    const char* FileName() const override;
    // The "ALG_MBBS" partitions (16, from index 0).
    void ReadPartitions() override;
    // The style bounds (a commit after each), their checks, then the range
    // of the partitions' data.
    void PlanProgramRange() override;
    void MapBlocks() override;
    // The blocks of the fixed-block and fixed-pair spans are holes where
    // they are bad.
    bool IsDesignedHole(ulong blk, int s) const override;

private:
    // A fixed-block or fixed-pair partition on socket s; false (after the
    // shortage line) when the span has no good block or pair.
    bool MapInPlace(int s, int n, Style style, const ulong* bad, ulong count);

    ulong m_fixedLast = 0;  // B1
    ulong m_pairsLast = 1;  // B2
};
