// Skip QuenbyOne ("Skip QuenbyOne", 0x27): BBMgr_Skip_QuenbyOne.h has the
// on-flash layout.
#include "BBMgr_Skip_QuenbyOne.h"

#include <cstdio>
#include <cstring>

#include "Crc.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_QuenbyOne";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 140};
constexpr BadBlockMgr::ErrorSite kErrWidth{errs::kSetting, 60};
constexpr BadBlockMgr::ErrorSite kErrNoBuffer{errs::kSetting, 75};

constexpr uint32_t kHeadBytes = 8;  // head marker and count
constexpr uint32_t kTailBytes = 4;

}  // namespace

uint32_t BBMgr_Skip_QuenbyOne::crctab[256];

void BBMgr_Skip_QuenbyOne::Initialize() {
    // The page format is defined for byte-wide devices only.
    if (m_dev_width != 8) Raise(kErrWidth, kFile, "Skip QuenbyOne supports 8-bit devices only");
    m_magic_head = 0xCEFAADBAu;
    m_magic_tail = 0xAFDEFECAu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_bb_count[s] = 0;
        m_fits[s] = false;
        const ulong entries = m_blk_bad_max + 1;
        if (m_table_page_p[s].get() == nullptr)
            m_table_page_p[s].Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrNoBuffer, kFile, kNoHostMemoryText);
        if (m_bb_entry_p[s].get() == nullptr || m_bb_entry_p[s].size() != entries)
            m_bb_entry_p[s].Allocate(m_prog_api_p, entries, 0xFF, kErrNoBuffer, kFile, kNoHostMemoryText);
        if (m_bb_hi_p[s].get() == nullptr || m_bb_hi_p[s].size() != entries)
            m_bb_hi_p[s].Allocate(m_prog_api_p, entries, 0xFF, kErrNoBuffer, kFile, kNoHostMemoryText);
        if (m_bb_lo_p[s].get() == nullptr || m_bb_lo_p[s].size() != entries)
            m_bb_lo_p[s].Allocate(m_prog_api_p, entries, 0xFF, kErrNoBuffer, kFile, kNoHostMemoryText);
        std::memset(m_table_page_p[s].get(), 0xFF, m_page_sz_bytes);
        std::memset(m_bb_entry_p[s].get(), 0xFF, sizeof(uint32_t) * entries);
    }
    // The CRC's place; the factory mark stays where the NAND algorithm reads it.
    m_crc_after_mark = m_mainarea_sz_words == kLargeMainBytes;
    BadBlockMgr::Initialize();
    BlocksCapacityCheck(m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0);
}

void BBMgr_Skip_QuenbyOne::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    SkipTranslateAll(logBlk, phys, 0, kErrPastDevice, kFile);
}

BadBlockMgr::ulong BBMgr_Skip_QuenbyOne::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Skip_QuenbyOne::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_Skip_QuenbyOne::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    const bool mapStop = MapBlocks();
    return stop || mapStop;
}

bool BBMgr_Skip_QuenbyOne::MapBlocks() {
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong n = Listed(s);
        ulong early = 0;
        char text[kEvtLogLineMax + 1];
        for (ulong j = 0; j < n; ++j) {
            const ulong blk = m_bb_list_p[s][j].blk_num & 0xFFFFu;
            m_bb_hi_p[s][j] = static_cast<uint8_t>(blk >> 8);
            m_bb_lo_p[s][j] = static_cast<uint8_t>(blk);
            m_bb_entry_p[s][j] = ulong{m_bb_hi_p[s][j]} * 256 + m_bb_lo_p[s][j];
            if (m_bb_list_p[s][j].blk_num < kEarlyBlocks && ++early > kEarlyAllowed) {
                std::snprintf(text, sizeof text, "Too many early bad blocks on Skt%d",
                              static_cast<int>(SocketNumChange(s + 1)));
                if (FailSockets(1u << s, 0, text)) stop = true;
            }
        }
        m_bb_count[s] = n;
        m_fits[s] = kHeadBytes + 4 * uint64_t{n} + kTailBytes <= m_mainarea_sz_bytes;
        if (!m_fits[s]) {
            std::snprintf(text, sizeof text, "Too many bad blocks for the bad block page on Skt%d",
                          static_cast<int>(SocketNumChange(s + 1)));
            if (FailSockets(1u << s, 0, text)) stop = true;
        }
    }
    return stop;
}

void BBMgr_Skip_QuenbyOne::BuildPage(int s) {
    uint8_t* p = m_table_page_p[s].get();
    const ulong n = m_bb_count[s];
    std::memset(p, 0xFF, m_page_sz_bytes);
    hw::store_be32(p, m_magic_head);
    hw::store_le32(p + 4, n);
    for (ulong j = 0; j < n; ++j) hw::store_le32(p + kHeadBytes + 4 * j, m_bb_entry_p[s][j]);
    hw::store_be32(p + kHeadBytes + 4 * n, m_magic_tail);
    crc32_init(crctab);
    const uint32_t crc = calc_crc(crctab, p, m_mainarea_sz_bytes);
    hw::store_le32(p + m_mainarea_sz_bytes + CrcSpareByte(), crc);
}

void BBMgr_Skip_QuenbyOne::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                       ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk != 0 || page != kTablePage) return;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_fits[s]) {
            ptrs[s] = nullptr;
            continue;
        }
        BuildPage(s);
        ptrs[s] = m_table_page_p[s].get();
    }
}

BBMgr_Skip_QuenbyOne::~BBMgr_Skip_QuenbyOne() {
    dbgprintf("BBMgr_Skip_QuenbyOne: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_bb_count[s] = 0;
        m_table_page_p[s].Reset();
        m_bb_entry_p[s].Reset();
        m_bb_hi_p[s].Reset();
        m_bb_lo_p[s].Reset();
    }
}
