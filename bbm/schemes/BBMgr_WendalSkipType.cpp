// BBMgr_WendalSkipType ("Mixed style Multiple Partition", 0xCB): a boot
// partition of 4 image blocks on the good blocks of device blocks 0..7, and
// the file system, whose L image blocks follow the boot data directly in
// the image (image blocks 4 .. L + 3), on the good blocks from device
// block 8, with L from "Wendal FileSystem Partition Length" (by default the
// device's blocks less the allowed bad blocks less 8). The boot partition allows 4 bad blocks, the
// file system as many as its span has spare blocks, at most the allowed bad
// blocks. Image blocks from L + 4 on are not programmed.
#include <algorithm>
#include <cstdio>

#include "BBMgr_OwnLayouts.h"
#include "BuildTime.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_WendalSkipType";

using Site = BadBlockMgr::ErrorSite;
constexpr Site kErrLength{errs::kSetting, 93};
constexpr Site kErrAlloc{errs::kSetting, 121};
constexpr Site kErrAssertEnd{errs::kInternal, 168};
constexpr Site kErrAssertStart{errs::kInternal, 169};

constexpr BadBlockMgr::ulong kBootBlocks = 4;
constexpr BadBlockMgr::ulong kBootSpan = 8;

}  // namespace

BBMgr_WendalSkipType::BBMgr_WendalSkipType(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                           ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p,
                                           uchar dev_width, ulong die_area_start, ulong die_image_start,
                                           ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                                           ulong bb_mark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bb_mark_offset) {
    dbgprintf("BBMgr_WendalSkipType: construct\n");
}

BBMgr_WendalSkipType::~BBMgr_WendalSkipType() { dbgprintf("BBMgr_WendalSkipType: dtor\n"); }

void BBMgr_WendalSkipType::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", ModuleBuildTime());
    BadBlockMgr::Initialize();
    const ulong N = m_dev_blocks;
    ulong L = N - m_blk_bad_max - kBootSpan;
    ulong v = 0;
    if (m_prog_api_p->SFValueGet("Wendal FileSystem Partition Length", &v)) L = v;
    // The file system's data must fit its span.
    if (N < kBootSpan || L > N - kBootSpan) Raise(kErrLength, kFile, "Partition Length is invalid value.");
    m_parts[0] = {0, kBootSpan - 1, kBootBlocks, kBootSpan, 0, true};
    m_parts[1] = {kBootSpan, N - 1, L, N - kBootSpan, 0, true};
    m_firstImage[0] = 0;
    m_firstImage[1] = kBootBlocks;
    m_allowed[0] = kBootBlocks;
    // No more bad blocks than the span's spare blocks, or its last data
    // would run past the device.
    m_allowed[1] = std::min<ulong>(m_blk_bad_max, N - kBootSpan - L);
    const ulong inRange = L + kBootBlocks;
    for (ulong b = 0; b < N; ++b) m_prog_api_p->BlockRangeSet(kRangeProgram, b, b < inRange ? kBlockIn : kBlockOut);
    m_prog_api_p->BlockRangeCommit();
    m_maps.Allocate(*this, N, kErrAlloc, kFile, kNoHostMemoryText);
    if (m_dev_word_size == 2)
        MgrLogMsg("Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping "
                  "function under 16bit mode.\n",
                  0);
}

BadBlockMgr::ulong BBMgr_WendalSkipType::NumBlocksProgGet() { return std::min(m_dev_blocks, m_img_blocks); }

void BBMgr_WendalSkipType::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgr_WendalSkipType::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                       ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    partition::WithholdSockets(m_failedMask, mode, ptrs);
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

bool BBMgr_WendalSkipType::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failedMask = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_maps.Fill(s, partition::kNoBlock);
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        for (int i = 0; i < kParts; ++i) {
            const partition::PartitionSpec& p = m_parts[i];
            m_partBad[s][i] = partition::CountListedIn(bad, n, p.start, p.end);
            if (m_partBad[s][i] > m_allowed[i]) {
                char text[kEvtLogLineMax + 1];
                std::snprintf(text, sizeof text, "Not enough blocks in partition %d on skt %d \n", i, SktLabel(s));
                m_failedMask |= 1u << s;
                FailSockets(1u << s, 1, text);
            }
            if (p.end >= m_dev_blocks) RaiseAssert(kErrAssertEnd, kFile, "assert failed: endPart < m_dev_blocks");
            if (partition::AsSigned(m_firstImage[i]) < 0)
                RaiseAssert(kErrAssertStart, kFile, "assert failed: logBlock >= 0");
            // The file system's walk starts at image block 4 and so rewrites
            // image blocks 4..7 of the boot walk.
            partition::SkipWalk(m_maps, s, bad, n, m_firstImage[i], p.end, p.start, partition::SkipSearch::kWholeList);
        }
    }
    return false;
}
