// The zone skip schemes: the device is cut into zones of 1,024 blocks, each
// using 1,000 blocks for data and 24 for its own bad blocks.
//
// On-flash layout: logical block b belongs to a fixed zone z and is written
// to the k-th good block of that zone, counted from device block 1024z, k
// being b's place inside the zone; bad blocks of other zones do not move
// it. Every page is image data.
//   BBMgr_1000_Logical_Block_Skip (0x15): logical block 0 and logical
//     blocks 1..1000 fill zone 0 (1,001 blocks), logical blocks 1000z + 1 ..
//     1000z + 1000 zone z >= 1. A zone with more than 22 bad blocks fails
//     its socket.
//   BBMgr_2_1000_LogBlock_Skip (0x36): logical blocks 1000z .. 1000z + 999
//     fill zone z. A zone with fewer good blocks than the logical blocks it
//     has to hold fails its socket.
// A walk past the device's last block stops the job (error 40, every
// socket, active or not).
#pragma once

#include "BadBlockMgr.h"

namespace zoneskip {

inline constexpr BadBlockMgr::ulong kZoneBlocks = 1024;
inline constexpr BadBlockMgr::ulong kZoneData = 1000;
inline constexpr BadBlockMgr::ulong kZoneSpare = kZoneBlocks - kZoneData;

// Listed bad blocks of socket s inside zone z.
BadBlockMgr::ulong BadInZone(const BadBlockMgr& m, int s, BadBlockMgr::ulong z);
// The text of a zone with too many bad blocks.
void ZoneText(char* text, int s, BadBlockMgr::ulong z, BadBlockMgr::ulong bad);

}  // namespace zoneskip

class BBMgr_1000_Logical_Block_Skip : public BadBlockMgr {
public:
    // The base constructor, the zone count and "Bad Block Marker Offset" (1
    // on a 2048-word main area: mark position 53; 1 on any other: 553).
    BBMgr_1000_Logical_Block_Skip(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                  ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                                  ulong die_area_start, ulong die_image_start, ulong die_area_end,
                                  ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_1000_Logical_Block_Skip>(params); }

    static constexpr ulong kLargePageMarkOffset = 53;
    static constexpr ulong kZoneBadMax = 22;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;  // min(image, dev - (24 x zones - 1))
    ulong NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_1000_Logical_Block_Skip() override;

    ushort Zones() const { return m_zones; }

private:
    ushort m_zones = 0;
};

class BBMgr_2_1000_LogBlock_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_2_1000_LogBlock_Skip>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;  // min(image, dev - 24 x zones)
    ulong NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_2_1000_LogBlock_Skip() override;

    ushort Zones() const { return m_zones; }

private:
    ushort m_zones = 0;
};
