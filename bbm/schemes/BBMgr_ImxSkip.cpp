// BBMgr_ImxSkip: the maps of the i.MX skip schemes (BBMgr_ImxSkip.h).
#include "BBMgr_ImxSkip.h"

#include "LM_Phapi.h"

void BBMgr_ImxSkip::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgr_ImxSkip::AllocateMaps(const ErrorSite& site, const char* file, const char* text) {
    m_maps.Allocate(*this, m_dev_blocks, site, file, text);
}

void BBMgr_ImxSkip::FillMaps(ulong top) {
    const ulong mapped = SkipMapped();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_maps.Fill(s, partition::kNoBlock);
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        if (mapped > 0) partition::SkipWalk(m_maps, s, bad, n, 0, mapped - 1, 0, partition::SkipSearch::kFromStart);
        // The skip may run past the device on a socket with more bad blocks
        // than allowed: such entries name no device block.
        for (ulong j = 0; j < mapped; ++j)
            if (m_maps.Lookup(s, j) >= m_dev_blocks) m_maps.Set(s, j, partition::kNoBlock);
        if (top == 0 || m_dev_blocks == 0) continue;
        ulong high[8];
        const ulong want = top < 8 ? top : 8;
        const ulong found = partition::HighestGood(bad, n, m_dev_blocks - 1, 0, want, high);
        for (ulong i = 0; i < found && i < m_dev_blocks; ++i) m_maps.Set(s, m_dev_blocks - 1 - i, high[i]);
    }
}

void BBMgr_ImxSkip::GuardUnmapped(ulong blk, DATA_MODE_E& mode, uchar* ptrs[4]) const {
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

bool BBMgr_ImxSkip::ProgrammedOn(int s, ulong dev, ulong end) const {
    const ulong last = end < SkipMapped() ? end : SkipMapped();
    for (ulong j = 0; j < last; ++j)
        if (m_maps.Lookup(s, j) == dev && m_prog_api_p->SocketStateGet(kRangeProgram, j)) return true;
    return false;
}

void BBMgr_ImxSkip::PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(blk, page, p, info);
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) != 0) {
            if (m_maps.Lookup(s, blk) >= m_dev_blocks) p = nullptr;
            return;
        }
}
