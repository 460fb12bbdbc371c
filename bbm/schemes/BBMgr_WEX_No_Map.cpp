// BBMgrWEX_No_Map ("WEX No Map style", 0x7F) and the boot area that it
// shares with BBMgrWEX_No_Map_Config; the layout opens BBMgr_WEX_No_Map.h.
#include "BBMgr_WEX_No_Map.h"

#include <cstdio>

#include "platform/Ose.h"

namespace {

constexpr BadBlockMgr::ErrorSite kErrNoRow{errs::kOutOfRange, 80};
constexpr BadBlockMgr::ErrorSite kErrBlockOutOfArea{errs::kOutOfRange, 150};
constexpr BadBlockMgr::ErrorSite kErrTooManyInDevice{errs::kOutOfRange, 190};

}  // namespace

namespace wexnomap {

using ulong = BadBlockMgr::ulong;

BootArea::BootArea(BadBlockMgr& owner, bool configurable, const char* file)
    : m_owner(owner), m_configurable(configurable), m_file(file) {
    for (const Row& r : kRows) {
        if (r.mainWords != owner.m_mainarea_sz_words || r.pagesPerBlk != owner.m_pages_per_blk) continue;
        m_x = r.areaBlocks;
        m_y = r.reserveBlocks;
        break;
    }
    if (m_x == 0) owner.Raise(kErrNoRow, file, "Device with these parameters is not found in table");
    m_allowed = m_y;
    for (auto& map : m_maps) {
        map = std::make_unique<ulong[]>(m_x);
        for (ulong j = 0; j < m_x; ++j) map[j] = j;
    }
}

void BootArea::Initialize() {
    FlashProgAPI* api = m_owner.m_prog_api_p;
    if (m_configurable) {
        m_allowed = m_y;
        ulong v = 0;
        if (api->SFValueGet(kAllowedSetting, &v)) m_allowed = v;
    }
    for (ulong i = m_x - m_y; i < m_owner.m_dev_blocks; ++i)
        api->BlockRangeSet(BadBlockMgr::kRangeProgram, i, BadBlockMgr::kBlockOut);
    const uint64_t bytes = uint64_t{m_x - m_y} * m_owner.m_pages_per_blk * m_owner.m_page_sz_bytes;
    m_owner.UserDataSizeCheck(bytes > UINT32_MAX ? UINT32_MAX : static_cast<ulong>(bytes));
}

ulong BootArea::ProgBlocks() const {
    const ulong data = m_x - m_y;
    return m_owner.m_img_blocks < data ? m_owner.m_img_blocks : data;
}

void BootArea::BuildMap(int s) {
    ulong* map = m_maps[s].get();
    const BadBlockMgr::BadBlkTable* list = m_owner.m_bb_list_p[s];
    const ulong n = m_owner.Listed(s);
    for (ulong j = 0; j < m_x; ++j) map[j] = j;
    for (ulong k = 0; k < n; ++k) {
        const ulong j = list[k].blk_num;
        if (j >= m_x - m_y) continue;
        int64_t f = int64_t{m_x} - 1 - int64_t{k};
        for (ulong i = n; i-- > 0;) {
            const int64_t b = list[i].blk_num;
            if (b < int64_t{m_x} && b >= f) --f;
        }
        if (f < int64_t{m_x - m_y}) m_owner.Raise(kErrTooManyInDevice, m_file, "Too many bad blocks in Device");
        map[j] = static_cast<ulong>(f);
    }
}

bool BootArea::Check() {
    bool stop = false;
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        const ulong listed = m_owner.Listed(s);
        char text[BadBlockMgr::kEvtLogLineMax + 1];
        text[0] = '\0';
        if (!m_configurable) {
            if (listed > m_y)
                std::snprintf(text, sizeof text, "Too many bad blocks in SKT%d (%d bad blks)", BadBlockMgr::SktLabel(s),
                              static_cast<int>(listed));
        } else {
            ulong inArea = 0;
            for (ulong i = 0; i < listed; ++i)
                if (m_owner.m_bb_list_p[s][i].blk_num < m_x) ++inArea;
            if (inArea > m_allowed)
                std::snprintf(text, sizeof text, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
                              BadBlockMgr::SktLabel(s), static_cast<int>(inArea));
        }
        if (text[0] != '\0') {
            // A socket failed for its count is not programmed: it keeps the
            // identity map, and its blocks cannot stop the other sockets.
            if (m_owner.FailSockets(1u << s, 1, text)) stop = true;
            for (ulong j = 0; j < m_x; ++j) m_maps[s][j] = j;
            continue;
        }
        BuildMap(s);
    }
    return stop;
}

void BootArea::Translate(ulong logBlk, ulong phys[4]) const {
    if (logBlk >= m_x) m_owner.Raise(kErrBlockOutOfArea, m_file, nullptr);
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) phys[s] = m_maps[s][logBlk];
}

}  // namespace wexnomap

void BBMgrWEX_No_Map::Initialize() {
    BadBlockMgr::Initialize();
    m_area.Initialize();
}

void BBMgrWEX_No_Map::BlockNumTranslate(ulong logBlk, ulong phys[4]) { m_area.Translate(logBlk, phys); }

BadBlockMgr::ulong BBMgrWEX_No_Map::NumBlocksProgGet() { return m_area.ProgBlocks(); }

BadBlockMgr::ulong BBMgrWEX_No_Map::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgrWEX_No_Map::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    return m_area.Check() || stop;
}

BBMgrWEX_No_Map::~BBMgrWEX_No_Map() { dbgprintf("BBMgrWEX_No_Map: dtor\n"); }
