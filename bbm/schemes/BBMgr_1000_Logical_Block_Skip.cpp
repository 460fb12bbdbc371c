// BBMgr_1000_Logical_Block_Skip ("1000 Logical Block Skip", 0x15): zones of
// 1,024 blocks, 1,001 logical blocks in zone 0 and 1,000 in each other;
// the layout opens BBMgr_ZoneSkip.h.
#include <cstdio>

#include "BBMgr_ZoneSkip.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_1000_Logical_Block_Skip";

constexpr BadBlockMgr::ErrorSite kErrMarkOffset{errs::kSetting, 60};
constexpr BadBlockMgr::ErrorSite kErrNoZone{errs::kSetting, 90};
constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 140};

}  // namespace

namespace zoneskip {

BadBlockMgr::ulong BadInZone(const BadBlockMgr& m, int s, BadBlockMgr::ulong z) {
    const uint64_t first = uint64_t{z} * kZoneBlocks;
    const BadBlockMgr::ulong listed = m.Listed(s);
    BadBlockMgr::ulong n = 0;
    for (BadBlockMgr::ulong i = 0; i < listed; ++i) {
        const uint64_t b = m.m_bb_list_p[s][i].blk_num;
        if (b >= first && b < first + kZoneBlocks) ++n;
    }
    return n;
}

void ZoneText(char* text, int s, BadBlockMgr::ulong z, BadBlockMgr::ulong bad) {
    std::snprintf(text, BadBlockMgr::kEvtLogLineMax + 1, "Too many bad blocks in DUT%d (Zone %d: %d blks)",
                  BadBlockMgr::DutLabel(s), static_cast<int>(z), static_cast<int>(bad));
}

}  // namespace zoneskip

BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(
    ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words, ulong spare_words,
    FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start, ulong die_image_start, ulong die_area_end,
    ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bb_mark_offset),
      m_zones(static_cast<ushort>(dev_blocks / zoneskip::kZoneBlocks)) {
    LargePageMarkOffset(kLargePageMarkOffset, kErrMarkOffset, kFile);
}

void BBMgr_1000_Logical_Block_Skip::Initialize() {
    if (m_zones == 0) Raise(kErrNoZone, kFile, "Device does not contain the correct number of blocks for this method");
    BadBlockMgr::Initialize();
    BlocksCapacityCheck(uint64_t{m_dev_blocks} - (uint64_t{zoneskip::kZoneSpare} * m_zones - 1));
}

BadBlockMgr::ulong BBMgr_1000_Logical_Block_Skip::NumBlocksProgGet() {
    const ulong usable = m_dev_blocks - (zoneskip::kZoneSpare * m_zones - 1);
    return m_img_blocks < usable ? m_img_blocks : usable;
}

BadBlockMgr::ulong BBMgr_1000_Logical_Block_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_1000_Logical_Block_Skip::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    // Logical block 0 stands in front of zone 0's 1,000 blocks.
    const ulong z = logBlk == 0 ? 0 : (logBlk - 1) / zoneskip::kZoneData;
    const ulong p = z == 0 ? logBlk : logBlk + zoneskip::kZoneSpare * z - 1;
    SkipTranslateAll(p, phys, z * zoneskip::kZoneBlocks, kErrPastDevice, kFile);
}

bool BBMgr_1000_Logical_Block_Skip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (ulong z = 0; z < m_zones; ++z) {
            const ulong bad = zoneskip::BadInZone(*this, s, z);
            if (bad <= kZoneBadMax) continue;
            char text[kEvtLogLineMax + 1];
            zoneskip::ZoneText(text, s, z, bad);
            if (FailSockets(1u << s, 0, text)) stop = true;
            break;
        }
    }
    return stop;
}

BBMgr_1000_Logical_Block_Skip::~BBMgr_1000_Logical_Block_Skip() {
    dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n");
}
