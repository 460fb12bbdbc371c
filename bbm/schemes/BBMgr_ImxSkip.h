// BBMgr_ImxSkip: what the i.MX skip schemes share (0x86, 0xB1, 0xC5).
//
// Each places a whole-device image: the image's data blocks go, on every
// socket, to the good blocks counted from device block 0 (the skip), while
// the image's last few blocks (the boot structure, or the bad-block table
// pages) go to the socket's highest good blocks, the last image block on the
// highest. A per-socket map holds every logical block's device block:
//   logical j < N - max           the j-th good block from block 0
//   logical N - top .. N - 1      the top highest good blocks, in order
//   every other logical block     no device block (kNoBlock)
// (N device blocks, max the bad blocks a socket may have). The counts of
// blocks to program and to read are N: the host's range decides what is
// programmed; a page of a logical block without a device block on a socket
// is neither programmed nor read there.
#pragma once

#include "BBMgr_Skip.h"
#include "PartitionLayout.h"

class BBMgr_ImxSkip : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    // phys[s] := the map entry of logBlk (kNoBlock beyond the map).
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks; }
    ulong NumBlocksReadGet() override { return m_dev_blocks; }
    // The base mapping; no buffer for a block the socket being read (the
    // first active one) has no device block for.
    void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) override;

    const partition::BlockMaps& Maps() const { return m_maps; }

protected:
    // N - max, the logical blocks the skip maps (0 when the reserve takes
    // the whole device).
    ulong SkipMapped() const { return m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0; }
    // N - max - reserved, 0 at the least: the first block the host's range
    // must leave out, so that the data never reach the top blocks.
    ulong DataEnd(ulong reserved) const { return SkipMapped() > reserved ? SkipMapped() - reserved : 0; }
    // The maps in host buffers (553 with the text given when the host has none).
    void AllocateMaps(const ErrorSite& site, const char* file, const char* text);
    // Every map filled as above, with top blocks at the device top.
    void FillMaps(ulong top);
    // The device block of logical blk on socket s (kNoBlock when none).
    ulong DeviceBlock(int s, ulong blk) const { return m_maps.Lookup(s, blk); }
    // A socket whose map has no device block for blk gets no buffer.
    void GuardUnmapped(ulong blk, DATA_MODE_E& mode, uchar* ptrs[4]) const;
    // True when a logical block below `end` that the skip maps and the
    // host's program range holds lies on device block dev of socket s.
    bool ProgrammedOn(int s, ulong dev, ulong end) const;

    partition::BlockMaps m_maps;
};
