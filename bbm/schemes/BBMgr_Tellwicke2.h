// Tellwicke2 management-block schemes: "Tellwicke2" 0x33 (BBMgr_Tellwicke2)
// and "Tellwicke2" 0x41 (BBMgr_Tellwicke2_1). Both are the same code over a
// layout description (Tellwicke2Layout); the two classes only name their
// layout.
//
// On-flash layout (D device blocks, L language regions, E = D - tail - 398 L
// the first block of the lowest language region, e_k = E + 398 k):
//   - logical block 0 and the fixed areas: skipped bad blocks within the
//     area, capped at the area's last block (0x33: 1-64, 193-448, 449-512,
//     513..E-1 and the tail D-330..D-1; 0x41: 1-64, 129-384, 385-448,
//     449..E-1);
//   - dynamic regions from block 65, each on the socket's first run of 2, 3
//     or 4 good blocks after the previous one (0x33: seven runs of 2 and one
//     of 3; 0x41: one good block, seven runs of 2, two runs of 4); the rest
//     of the dynamic area (0x33: 82-191, 0x41: 88-127) folds onto its last
//     block (192 / 128);
//   - language region k (e_k .. e_k + 397): header blocks 0-3 on two runs
//     of 2 good blocks (Q0, Q1), a skip area 4-67, header blocks 68 and 69
//     on the first two good blocks from e_k + 68, a skip area up to 397;
//   - page 0 of logical blocks 0 and 65: the socket's management page
//     (bytes: 0-9 "Tellwicke2"; 10 + 4i entry i for i < 100; 124 ECC 0 over
//     0-127; 128 + 4(i - 100) entry i for i < 200; 252 ECC 1 over 128-255;
//     256 + 4(i - 200) the listed bad blocks; each entry a big-endian byte
//     address blk x A, A the main-area bytes of a block; the rest 0xFF);
//   - the address tables (header blocks 0, 1, 68 of each language region
//     and the region tables) as the socket's own copy: every 32-bit
//     big-endian address moved to where that socket holds its block, with
//     the 24-bit code of each rewritten address at the same offset of the
//     table's companion block.
//
// Each socket's device block is written from at most one logical block: a
// logical block that folds onto another (a cap, the folded range) or that
// lands on a bad block is not programmed on that socket, and fails the
// socket when its image page holds data.
#pragma once

#include <cstdint>
#include <vector>

#include "BBMgr_Skip.h"
#include "HostBuffer.h"

// What one of the two schemes places where; every number of its layout.
struct Tellwicke2Layout {
    static constexpr uint32_t kMaxRegions = 10;
    static constexpr uint32_t kMaxAreas = 4;
    static constexpr uint32_t kMaxLang = 5;
    static constexpr uint32_t kToLanguage = 0xFFFFFFFFu;  // an area's cap: E - 1
    static constexpr uint32_t kFromEnd = 0x80000000u;     // an entry's block: D - (value & ~flag)

    // An area of skipped blocks: the skip translation from first, capped at last.
    struct Area {
        uint32_t first;
        uint32_t last;  // kToLanguage: E - 1
    };
    // A management-page entry set when the devices change: entry := block.
    struct FixedEntry {
        uint8_t entry;
        uint32_t block;  // kFromEnd | n: D - n
    };
    // An entry set from the bad blocks: the first good block from `from`.
    struct GoodEntry {
        uint8_t entry;
        uint32_t from;
    };
    // A dynamic region: a run of `run` good blocks (1: the first good block,
    // advancing by one), `run` logical blocks; it fills `entries` page
    // entries: its first block, then first + run for the others.
    struct Region {
        uint8_t run;
        uint8_t entries;
    };
    // A region table: image block `table` with its codes in `ecc`, every
    // address moved into the device block of logical block `target`; the
    // unpatched pair at workspace blocks ws, ws + 1, socket s's at
    // ws + 2 (s + 1) and ws + 2 (s + 1) + 1.
    struct RegionTable {
        uint32_t table;
        uint32_t ecc;
        uint32_t target;
        uint32_t ws;
    };

    uint32_t fixedLang;      // 0: from the setting "Tellwicke2 - language cnt" (4 or 5)
    uint32_t tailBlocks;     // the tail area D - tail .. D - 1 (0: none)
    uint32_t lowestE;        // E must lie above this block
    uint32_t regionCount;
    Region regions[kMaxRegions];
    uint32_t foldFirst;      // logical foldFirst .. foldTarget - 1 fold onto foldTarget
    uint32_t foldTarget;
    uint32_t areaCount;
    Area areas[kMaxAreas];
    uint32_t fixedCount;
    FixedEntry fixed[8];
    uint32_t goodCount;
    GoodEntry good[4];
    uint32_t tableCount;
    RegionTable tables[2];
    uint32_t headerWs;       // language region k's six blocks: headerWs + 30 k (+ 6 (s + 1) per socket)
    bool headersFirst;       // Initialize reads the header blocks before the region tables
};

class BBMgr_Tellwicke2Base : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    static constexpr uint32_t kDynamicStart = 65;
    static constexpr uint32_t kLangBlocks = 398;
    static constexpr uint32_t kHeaderBlocks = 6;      // e_k + 0..3, 68, 69
    static constexpr uint32_t kHeaderWsStride = 30;   // workspace blocks per language region
    static constexpr uint32_t kListEntries = 200;
    static constexpr uint32_t kPageEntriesBytes = 256;  // up to the list area
    static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_Tellwicke2Base() override;

    void Store_Address_Into_Managment_Block(int socket, ulong entry, ulong blk);
    void Store_ECC_Into_Managment_Block(int socket, ulong half, ulong value);
    static ulong tools_calculate_ecc(const uchar* data, uchar len);
    ulong Search_Valid_Block(int socket, ulong blk) const;
    ulong Assign_Dynamic_Region(int socket, ulong blk, ulong count) const;

    // ---- For tests and the target-side readers ------------------------------
    virtual const Tellwicke2Layout& Layout() const = 0;
    ulong LanguageCount() const { return Layout().fixedLang != 0 ? Layout().fixedLang : m_lang_cnt; }
    ulong FirstLanguageBlock() const;  // E
    ulong BlockBytesMain() const { return m_pages_per_blk * m_mgmt_main_bytes; }  // A
    ulong BlockBytesImage() const { return m_pages_per_blk * m_mgmt_page_bytes; }  // B
    ulong WorkspaceBlocks() const;
    const uchar* ManagementPage(int s) const { return m_mgmt_page_p[s].get(); }
    uchar* WorkspaceBlock(ulong w) const { return m_workspace_p + uint64_t{w} * BlockBytesImage(); }
    // Socket s's copy of image block blk, when blk is a table block (else null).
    uchar* SocketCopy(int s, ulong blk) const;
    // True when logical block blk is not programmed on socket s.
    bool Withheld(int s, ulong blk) const;

    // Where logical block b lies on one socket, without raising.
    struct Placed {
        uint64_t raw;     // before any cap
        ulong phys;       // the translation
        bool folded;      // reached through a cap or the folded range
        bool skipped;     // the row runs the skip translation from `from`
        ulong from;
    };
    Placed Place(int s, ulong b) const;

    // ---- Members -------------------------------------------------------------
    HostBuffer m_mgmt_page_p[MAX_SOCKET_NUM];
    ulong m_dyn_region[MAX_SOCKET_NUM][Tellwicke2Layout::kMaxRegions] = {};
    ulong m_lang_region[MAX_SOCKET_NUM][Tellwicke2Layout::kMaxLang + 1][2] = {};
    ulong m_lang_cnt = 0;
    uchar* m_workspace_p = nullptr;
    ulong m_mgmt_main_bytes = m_dev_word_size * m_mainarea_sz_words;
    ulong m_mgmt_spare_bytes = m_dev_word_size * m_spare_sz_words;
    ulong m_mgmt_page_bytes = m_mgmt_main_bytes + m_mgmt_spare_bytes;

private:
    // The workspace block of table block j (0..5) of language region k: the
    // unpatched one (socket -1) or socket s's copy.
    ulong HeaderWs(ulong k, ulong j, int s) const;
    // The workspace block that carries logical block blk on socket s; kNoBlock
    // when blk is no table block.
    ulong TableWs(ulong blk, int s) const;
    void ReadTables();
    void CopyTables();
    // Per socket: the regions and the management page. True when the host stops.
    bool PlaceSocket(int s);
    // Per socket: which logical blocks are withheld; true when the host stops.
    bool MapSocket(int s);
    void PatchHeaderTables();
    void PatchRegionTables();
    void PatchWord(ulong tableWs, ulong eccWs, ulong offset, ulong value);
    // The socket fails with text; true when the host stops.
    bool FailSocket(int s, const char* text);

    std::vector<uint8_t> m_withheld[MAX_SOCKET_NUM];  // per logical block: 1 = not programmed
    bool m_dead[MAX_SOCKET_NUM] = {};      // failed: nothing more is programmed
    bool m_reported[MAX_SOCKET_NUM] = {};  // "cannot be placed" posted for this set of devices
};

class BBMgr_Tellwicke2 : public BBMgr_Tellwicke2Base {
public:
    using BBMgr_Tellwicke2Base::BBMgr_Tellwicke2Base;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_Tellwicke2>(p); }
    const Tellwicke2Layout& Layout() const override;
    ~BBMgr_Tellwicke2() override;
};

class BBMgr_Tellwicke2_1 : public BBMgr_Tellwicke2Base {
public:
    using BBMgr_Tellwicke2Base::BBMgr_Tellwicke2Base;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_Tellwicke2_1>(p); }
    const Tellwicke2Layout& Layout() const override;
    ~BBMgr_Tellwicke2_1() override;
};
