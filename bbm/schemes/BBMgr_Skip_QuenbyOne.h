// Skip QuenbyOne (0x27): the skip placement with a per-socket bad-block
// page in page 15 of the first image block.
//
// On-flash layout (8-bit devices only): image block b in the b-th good
// block of each socket; page 15 of image block 0 is replaced by
//   0   CE FA AD BA          head marker (0xCEFAADBA high byte first)
//   4   n                    listed bad blocks, LE32
//   8   n entries            each a listed block number, LE32, ascending
//   8 + 4n  AF DE FE CA      tail marker
//   then 0xFF to the end of the page, spare area included, except
//   the CRC (calc_crc over the main area, LE32) at spare bytes 1..4 on a
//   2048-byte main area (spare byte 0 is the factory mark) and at spare
//   bytes 0..3 otherwise (the mark is spare byte 5).
// A socket with a third or fourth listed block below 4 fails ("Too many
// early bad blocks"), as does one whose table does not fit the main area.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgr_Skip_QuenbyOne : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_QuenbyOne>(params); }

    static constexpr ulong kTablePage = 15;
    static constexpr ulong kEarlyBlocks = 4;       // blocks 0..3
    static constexpr ulong kEarlyAllowed = 2;
    static constexpr ulong kLargeMainBytes = 2048;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_QuenbyOne() override;

    // Builds the per-socket tables from the lists; true when the host
    // answered a socket failure with 0.
    bool MapBlocks();
    static ushort EndianSwap(ushort v) { return static_cast<ushort>(v >> 8 | v << 8); }
    static ulong EndianSwap(ulong v) {
        return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24;
    }

    // Where the page CRC goes: spare bytes 1..4 (2048-byte main area) or 0..3.
    ulong CrcSpareByte() const { return m_crc_after_mark ? 1 : 0; }

    ulong m_magic_head = 0;
    ulong m_magic_tail = 0;
    ulong m_bb_count[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    static uint32_t crctab[256];

private:
    void BuildPage(int s);

    HostArray<uint8_t> m_bb_hi_p[MAX_SOCKET_NUM];
    HostArray<uint8_t> m_bb_lo_p[MAX_SOCKET_NUM];
    HostArray<uint32_t> m_bb_entry_p[MAX_SOCKET_NUM];
    HostArray<uint8_t> m_table_page_p[MAX_SOCKET_NUM];
    bool m_fits[MAX_SOCKET_NUM] = {false, false, false, false};
    bool m_crc_after_mark = false;
};
