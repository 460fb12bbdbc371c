// BBMgr_2_1000_LogBlock_Skip ("1000 Logical Block Skip 2.0", 0x36): zones
// of 1,024 blocks, 1,000 logical blocks in each; the layout opens
// BBMgr_ZoneSkip.h.
#include "BBMgr_ZoneSkip.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_2_1000_LogBlock_Skip";

constexpr BadBlockMgr::ErrorSite kErrNoZone{errs::kSetting, 70};
constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 120};

}  // namespace

void BBMgr_2_1000_LogBlock_Skip::Initialize() {
    m_zones = static_cast<ushort>(m_dev_blocks / zoneskip::kZoneBlocks);
    if (m_zones == 0) Raise(kErrNoZone, kFile, "Device does not contain the correct number of blocks for this method");
    BadBlockMgr::Initialize();
    const uint64_t spares = uint64_t{zoneskip::kZoneSpare} * m_zones;
    BlocksCapacityCheck(m_dev_blocks > spares ? m_dev_blocks - spares : 0);
}

BadBlockMgr::ulong BBMgr_2_1000_LogBlock_Skip::NumBlocksProgGet() {
    const ulong usable = m_dev_blocks - zoneskip::kZoneSpare * m_zones;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

BadBlockMgr::ulong BBMgr_2_1000_LogBlock_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_2_1000_LogBlock_Skip::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    const ulong z = logBlk / zoneskip::kZoneData;
    SkipTranslateAll(logBlk + zoneskip::kZoneSpare * z, phys, z * zoneskip::kZoneBlocks, kErrPastDevice, kFile);
}

// A zone that cannot hold its logical blocks would push the last of them
// onto the next zone's first blocks, programming two logical blocks into
// one device block: such a socket fails instead.
bool BBMgr_2_1000_LogBlock_Skip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const ulong prog = NumBlocksProgGet();
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (ulong z = 0; z < m_zones; ++z) {
            const uint64_t first = uint64_t{z} * zoneskip::kZoneData;
            if (first >= prog) break;
            const uint64_t held = prog - first < zoneskip::kZoneData ? prog - first : zoneskip::kZoneData;
            const ulong bad = zoneskip::BadInZone(*this, s, z);
            if (zoneskip::kZoneBlocks - bad >= held) continue;
            char text[kEvtLogLineMax + 1];
            zoneskip::ZoneText(text, s, z, bad);
            if (FailSockets(1u << s, 0, text)) stop = true;
            break;
        }
    }
    return stop;
}

BBMgr_2_1000_LogBlock_Skip::~BBMgr_2_1000_LogBlock_Skip() { dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }
