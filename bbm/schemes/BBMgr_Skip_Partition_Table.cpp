// BBMgr_Skip_Partition_Table ("Skip in Partitions with Table", 0xB7):
// pair-skipping placement with per-socket mapping tables patched into the
// table partition's first eight blocks (layout in the header).
#include "BBMgr_Skip_Partition_Table.h"

#include <cstdio>
#include <cstring>

#include "Bch.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_Partition_Table";

constexpr BadBlockMgr::ErrorSite kErrAlloc{errs::kSetting, 0};
constexpr BadBlockMgr::ErrorSite kErrPageSize{errs::kSetting, 0};
constexpr BadBlockMgr::ErrorSite kErrPages{errs::kSetting, 0};
constexpr BadBlockMgr::ErrorSite kErrSettings{errs::kSetting, 0};

constexpr BadBlockMgr::ulong kSectorBytes = 512;
constexpr BadBlockMgr::ulong kFirstPairEntries = 24;
constexpr BadBlockMgr::ulong kGroupEntries = 8;
constexpr BadBlockMgr::ulong kGroupBlocks = 16;
// Page offsets of the entries.
constexpr BadBlockMgr::ulong kFirstPairsAt = 12;
constexpr BadBlockMgr::ulong kGroupAt = 1208;
constexpr BadBlockMgr::ulong kOwnPairAt = 1804;
constexpr BadBlockMgr::ulong kFreeCountAt = 2256;
constexpr BadBlockMgr::ulong kFreeListAt = 2260;
constexpr BadBlockMgr::ulong kGoodCountAt = 3284;
constexpr BadBlockMgr::ulong kBadPairsAt = 3288;
constexpr BadBlockMgr::ulong kOddGroupAt = 16;
// The sectors whose code an even page's entries touch.
constexpr BadBlockMgr::ulong kEvenSectors[] = {0, 2, 3, 6};

void StoreEntry(uint8_t* at, BadBlockMgr::ulong v) {
    hw::store_le16(at, static_cast<uint16_t>(v));
    at[2] = 0;
    at[3] = 0;
}

}  // namespace

BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
    dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
    m_maps.Free(m_prog_api_p);
    for (HostArray<uint8_t>& b : m_pPageBuf) b.Reset();
}

void BBMgr_Skip_Partition_Table::CheckGeometry() {
    // The entries reach page offset 3291 and the codes sector 6's chunk.
    if (m_mainarea_sz_bytes < kMinMainBytes ||
        uint64_t{m_spare_sz_bytes} < uint64_t{kChunkBytes} * (m_mainarea_sz_bytes / kSectorBytes))
        Raise(kErrPageSize, kFile, "Page Size is not supported");
    // The entry numbering covers the 236 groups only with 128 pages.
    if (m_pages_per_blk != kPagesPerBlock) Raise(kErrPages, kFile, "Pages per block is not supported");
}

void BBMgr_Skip_Partition_Table::CheckSettings() {
    const uint64_t n = m_dev_blocks, t = m_dwDevPartitionSt[1], l = m_dwDevPartitionLen[1];
    const uint64_t d = m_DataStartBlock, f = m_FreeBlockNum;
    const bool bad = (t & 1u) != 0 || (f & 1u) != 0 || t > n || f > n - t || f > kMaxFreeBlocks ||
                     d + uint64_t{kGroups} * kGroupBlocks > n || t + l > n - f;
    if (bad) Raise(kErrSettings, kFile, "Invalid SPWT partition settings.");
}

void BBMgr_Skip_Partition_Table::Initialize() {
    CheckGeometry();
    const ulong pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
    for (HostArray<uint8_t>& b : m_pPageBuf)
        if (b.get() == nullptr) b.Allocate(m_prog_api_p, pageBytes, 0xFF, kErrAlloc, kFile, kNoHostMemoryText);
    m_maps.Allocate(*this, m_dev_blocks, kErrAlloc, kFile, kNoHostMemoryText);

    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionSt[1] = 64;
    m_dwDevPartitionLen[1] = 3776;
    m_DataStartBlock = 112;
    m_FreeBlockNum = 208;
    m_prog_api_p->SFValueGet("SPWT:Table Partition Start Block", &m_dwDevPartitionSt[1]);
    m_prog_api_p->SFValueGet("SPWT:Table Partition Block Number", &m_dwDevPartitionLen[1]);
    m_prog_api_p->SFValueGet("SPWT:Data Partition Start Block", &m_DataStartBlock);
    m_prog_api_p->SFValueGet("SPWT:Free Block Numer", &m_FreeBlockNum);
    for (int i = 0; i < 2; ++i) {
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text,
                      "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
                      i, static_cast<unsigned>(m_dwDevPartitionSt[i]), static_cast<unsigned>(m_dwDevPartitionLen[i]),
                      static_cast<unsigned>(m_FreeBlockNum), static_cast<unsigned>(m_DataStartBlock));
        m_prog_api_p->Post2EvtLog(text);
    }
    CheckSettings();

    for (ulong b = m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0]; b < m_dwDevPartitionSt[1]; ++b)
        m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockOut);
    m_prog_api_p->BlockRangeCommit();
    BadBlockMgr::Initialize();
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

BadBlockMgr::ulong BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
    const ulong usable = m_dev_blocks - m_FreeBlockNum;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

void BBMgr_Skip_Partition_Table::MapBlocks() {
    const ulong n = m_dev_blocks, t = m_dwDevPartitionSt[1], l = m_dwDevPartitionLen[1];
    const ulong dataEnd = n - m_FreeBlockNum;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_maps.Fill(s, partition::kNoBlock);
        m_FreePairCount[s] = 0;
        ulong* bad = nullptr;
        const ulong count = partition::SortedBadBlocks(*this, s, &bad);
        if (t != 0) partition::PairWalk(m_maps, s, bad, count, 0, t - 1, 0);
        // Whole pairs while k < N - F: an odd count takes one block of the
        // free area into the last pair.
        const ulong last = ((dataEnd - t) & 1u) != 0 ? dataEnd : dataEnd - 1;
        ulong p = t < dataEnd ? partition::PairWalk(m_maps, s, bad, count, t, last, t) : t;
        ulong k = t < dataEnd ? last + 1 : t;

        // The table partition's last block, and the last block programmed
        // (the data after the table partition are programmed too), must lie
        // inside the device.
        const ulong programmed = NumBlocksProgGet();
        bool outside = false;
        ulong beyond = 0;
        if (l != 0 && m_maps.Lookup(s, t + l - 1) >= n) {
            outside = true;
            beyond = m_maps.Lookup(s, t + l - 1);
        } else if (programmed > t && m_maps.Lookup(s, programmed - 1) >= n) {
            outside = true;
            beyond = m_maps.Lookup(s, programmed - 1);
        }
        if (outside) {
            dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", static_cast<int>(n), static_cast<int>(n),
                      static_cast<int>(beyond));
            dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", static_cast<int>(t + l));
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n", 1, SktLabel(s));
            FailSockets(1u << s, 1, text);
            continue;
        }
        // The free area: pairs on after the walk, counted while inside the device.
        while (k < n) {
            while (partition::IsListed(bad, count, p) || partition::IsListed(bad, count, p + 1)) p += 2;
            m_maps.Set(s, k, p);
            m_maps.Set(s, k + 1, p + 1);
            if (p >= n) break;
            ++m_FreePairCount[s];
            k += 2;
            p += 2;
        }
    }
}

void BBMgr_Skip_Partition_Table::CountBadPairs(int s) {
    const ulong t = m_dwDevPartitionSt[1];
    const ulong listed = Listed(s);
    m_BadPairBlocks[s] = 0;
    for (ulong i = 0; i < listed; ++i) {
        const ulong e = m_bb_list_p[s][i].blk_num;
        if (e >= t) m_BadPairBlocks[s] += 2;
        // Both blocks of one aligned pair count once.
        if ((e & 1u) == 0 && i + 1 < listed && m_bb_list_p[s][i + 1].blk_num / 2 == e / 2) ++i;
    }
    m_GoodBlockCount[s] = m_dev_blocks - t - m_BadPairBlocks[s];
}

bool BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) CountBadPairs(s);
    return false;
}

void BBMgr_Skip_Partition_Table::Patch(int s, uint8_t* page, ulong blk, ulong pg, ulong idx) const {
    const ulong d = m_DataStartBlock;
    const ulong main = m_mainarea_sz_bytes;
    auto code = [&](ulong k) {
        uint8_t* const chunk = page + main + k * kChunkBytes;
        bch::EncodeM13T8Swapped515(page + k * kSectorBytes, chunk, chunk + 3);
    };
    if ((pg & 1u) != 0) {
        for (ulong m = 0; m < kGroupEntries; ++m)
            StoreEntry(page + kOddGroupAt + 4 * m, m_maps.Lookup(s, d + kGroupBlocks * idx + 2 * m));
        code(0);
        return;
    }
    for (ulong m = 0; m < kFirstPairEntries; ++m)
        StoreEntry(page + kFirstPairsAt + 4 * m, m_maps.Lookup(s, kFirstPairsFrom + 2 * m));
    for (ulong m = 0; m < kGroupEntries; ++m)
        StoreEntry(page + kGroupAt + 4 * m, m_maps.Lookup(s, d + kGroupBlocks * idx + 2 * m));
    StoreEntry(page + kOwnPairAt, m_maps.Lookup(s, blk & ~ulong{1}));
    StoreEntry(page + kGoodCountAt, m_GoodBlockCount[s]);
    StoreEntry(page + kBadPairsAt, m_BadPairBlocks[s]);
    if (idx != kFreeListIdx) {
        for (ulong k : kEvenSectors) code(k);
        return;
    }
    StoreEntry(page + kFreeCountAt, m_FreePairCount[s]);
    const ulong freeStart = m_dev_blocks - m_FreeBlockNum;
    for (ulong m = 0; m < m_FreePairCount[s]; ++m)
        StoreEntry(page + kFreeListAt + 4 * m, m_maps.Lookup(s, freeStart + 2 * m));
    for (ulong k = 0; k < main / kSectorBytes; ++k) code(k);
}

void BBMgr_Skip_Partition_Table::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                             ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    const ulong t = m_dwDevPartitionSt[1];
    if (blk < t || blk >= t + kTableBlocks || ptrs[0] == nullptr) return;
    const ulong idx = ((blk - t) / 2) * (m_pages_per_blk / 2) + page / 2;
    if (idx >= kGroups) return;
    const uint8_t* const image = ptrs[0];
    const ulong pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* const buf = m_pPageBuf[s].get();
        std::memcpy(buf, image, pageBytes);
        Patch(s, buf, blk, page, idx);
        ptrs[s] = buf;
    }
}
