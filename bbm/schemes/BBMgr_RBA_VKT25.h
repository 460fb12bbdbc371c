// BBMgrRBAVKT25 ("RBAVKT25", 0x113) and BBMgrRBAVKT22 ("RBAVKT22", 0x118):
// a fixed map of the device with a bad-block table beside a reserved area.
//
// On-flash layout (VKT25; VKT22 moves the constants, see Layout):
//   blocks 0 .. 1975       user blocks: image block b on device block b, or
//                          on its replacement when b is bad
//   blocks 1976 .. 1983    the table window: the primary table on its lowest
//                          good block up to 1982 (image block 1976), the
//                          duplicate on its highest good block above the
//                          primary (image block 1977)
//   blocks 1984 .. last    the reserved area (RBA): the replacements, handed
//                          out from the last block downwards, bad RBA blocks
//                          passed over
// Table page, page 0 of both table blocks (every word big-endian): 0 magic
// 0x8192A5A7; 4 the listed bad blocks below the table block plus the bad RBA
// blocks passed over; 8 the next replacement candidate; from 12, 8 bytes per
// listed block: (block, replacement) for those below the RBA in list order,
// then a zero entry for each listed RBA block; zeros to the main area's end.
// The table blocks' other pages have a zero main area. Every page the scheme
// generates carries, per 512-byte sector s, nine 0xFF spare bytes at 16s and
// the BCH-4 (GF(2^14)) parity of the sector and those nine bytes at
// 16s + 9. The same bytes on a 16-bit bus (no swap).
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"
#include "ReservedArea.h"

class BBMgrRBAVKT25 : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrRBAVKT25>(params); }

    static constexpr ulong kMagic = 0x8192A5A7u;
    static constexpr rba::TableFormat kFormat{kMagic, rba::Words::kBig};

    // The fixed map of one target.
    struct Layout {
        ulong bbtBlock;     // the primary table's image block, and the user block count
        ulong bbtDupBlock;  // the duplicate's image block
        ulong windowLast;   // the table window: bbtBlock .. windowLast
        ulong rbaStart;     // the RBA: rbaStart .. the last block
    };
    static constexpr Layout kVkt25{1976, 1977, 1983, 1984};

    struct BadBlkInfo {
        ulong dwMagic = kMagic;
        ulong dwBadBlkCnt = 0;
        ulong dwReDirectBlkIdx = 0;
    };

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_usUBABlkCnt + 2; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgrRBAVKT25() override;

    const BadBlkInfo& Info(int s) const { return m_stBadBlkInfo[s]; }
    const uchar* TablePage(int s) const { return m_bbt_page_p[s].get(); }
    const uchar* BlankPage() const { return m_blank_page_p.get(); }
    const partition::BlockMaps& Maps() const { return m_maps; }
    // The entries a table page holds.
    ulong TableEntries() const { return rba::StreamEntries(m_mainarea_sz_bytes); }

protected:
    // Initialize with a target's map; errors carry file.
    void InitializeWith(const Layout& l, const char* file);
    void MapBlocks();
    void BMPBufferGenerate();
    // The spare area of a page whose main area is built: 0xFF and the codes.
    void SetSpareAreaValues(uchar* page) const;
    // Table block j (0 primary, 1 duplicate) of socket s; the table window's
    // search as the target does it.
    void PlaceTables(int s);

    ulong m_usRBAStart = 0;
    ulong m_usRBABlkCnt = 0;
    ulong m_usUBAStart = 0;
    ulong m_usUBABlkCnt = 0;
    HostBuffer m_bbt_page_p[MAX_SOCKET_NUM];
    BadBlkInfo m_stBadBlkInfo[MAX_SOCKET_NUM];
    partition::BlockMaps m_maps;  // dwBlockMap: m_dev_blocks entries per socket
    ulong m_usBBTBlk = 0;
    ulong m_usBBTDupBlk = 0;
    HostBuffer m_blank_page_p;
    ulong m_windowLast = 0;
};

class BBMgrRBAVKT22 : public BBMgrRBAVKT25 {
public:
    using BBMgrRBAVKT25::BBMgrRBAVKT25;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrRBAVKT22>(params); }

    static constexpr Layout kVkt22{3952, 3953, 3967, 3968};

    void Initialize() override;
    ~BBMgrRBAVKT22() override = default;
};
