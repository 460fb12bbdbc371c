// BBMgr_BBM_XQIM ("BBM XQIM", 0x4B): partitions, a two-bit bad-block table
// with a word CRC in each socket's two highest good blocks, a block head in
// the first three blocks of two partitions, the XQIM sector codes on every
// generated page.
//
// On-flash layout (see BBMgr_BBM_XQIM.h for the bytes): partitions as the
// 16-partition scheme places them; logical N - 1 and N - 2 on the highest
// good block and the next good one below it, page 0 the table image (words
// stored least significant byte first, the CRC word last) with "Bbt0" or
// "1tbB" 0x01 at spare byte 8; the six head blocks, every page a 2048-byte
// slice of the socket's 131,072-byte block head.
#include "BBMgr_BBM_XQIM.h"

#include <cstdio>
#include <cstring>

#include "BBMgr_NfcFamily.h"
#include "LM_Phapi.h"
#include "MtdTable.h"
#include "PageLayout.h"
#include "XqimCodes.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_BBM_XQIM";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 204},
    /*endBeyond*/ {errs::kSetting, 209},
    /*layout*/ {errs::kSetting, 214},
    /*alloc*/ {errs::kSetting, 251},
    /*pageSize*/ {errs::kSetting, 160},
    /*width*/ {errs::kSetting, 0},       // no descriptor
    /*markOffset*/ {errs::kSetting, 0},  // no descriptor
    /*assertEnd*/ {errs::kInternal, 402},
    /*assertStart*/ {errs::kInternal, 403},
};
constexpr ErrorSite kErrTableSize{errs::kSetting, 163};
constexpr ErrorSite kErrTableOverlap{errs::kSetting, 218};
constexpr ErrorSite kErrHeadPartition{errs::kSetting, 241};
constexpr ErrorSite kErrTotalBlocks{errs::kSetting, 244};
constexpr ErrorSite kErrBuffers{errs::kSetting, 262};
constexpr ErrorSite kErrTmpBuff{errs::kSetting, 560};
constexpr ErrorSite kErrSpareScratch{errs::kSetting, 611};
constexpr ErrorSite kErrTableBlock{errs::kSetting, 640};
constexpr ErrorSite kErrSignature{errs::kSetting, 655};
constexpr ErrorSite kErrFlex{errs::kSetting, 690};

constexpr const char kNoMemory[] = "No memory while Malloc";
constexpr uint8_t kPrimarySig[BBMgr_BBM_XQIM::kSignatureBytes] = {'B', 'b', 't', '0', 0x01};
constexpr uint8_t kMirrorSig[BBMgr_BBM_XQIM::kSignatureBytes] = {'1', 't', 'b', 'B', 0x01};

// Page byte that holds table byte t: every 4-byte group is stored reversed.
constexpr uint32_t StoredAt(uint32_t t) { return 4 * (t / 4) + 3 - (t % 4); }

}  // namespace

const BBMgr_QualcommMPF::MpfSites& BBMgr_BBM_XQIM::Sites() const { return kSites; }
const char* BBMgr_BBM_XQIM::FileName() const { return kFile; }

BBMgr_BBM_XQIM::~BBMgr_BBM_XQIM() { ClaimDtorLine("BBMgr_BBM_XQIM: dtor\n"); }

// ---------------------------------------------------------------------------
// Initialisation.

void BBMgr_BBM_XQIM::ReadPartitions() {
    // The table image fills a 2048-byte main area and the head exactly 64
    // such pages: other geometries have no defined layout.
    if (m_mainarea_sz_bytes != kMain || m_pages_per_blk != kPages)
        Raise(kSites.pageSize, kFile, "Page Size is not supported");
    if (m_dev_blocks > kMaxBlocks)
        Raise(kErrTableSize, kFile, "Bad block manager does not support creating tables larger than 1 page.");
    m_maps.Allocate(*this, m_dev_blocks, kSites.alloc, kFile, kNoMemory);
    BBMgr_QualcommMPF::ReadPartitions();
    // Logical N - 1 and N - 2 are the table blocks.
    for (int n = 0; n < m_PartCount; ++n)
        if (m_partsP[n].used && m_partsP[n].end != partition::kUnused && m_partsP[n].end >= m_dev_blocks - 2)
            Raise(kErrTableOverlap, kFile, "Partition End Address overlaps BB table blocks.");
}

void BBMgr_BBM_XQIM::Initialize() {
    char date[32];
    const char* time = nullptr;
    BBMgr_NfcFamily::BuildDateTime(date, sizeof date, &time);
    dbgprintf("Build ALGO data and time : %s  %s\n", date, time);
    m_PartCount = kPartitions;
    // BadBlockMgr::Initialize, the partitions, their sound-layout checks,
    // the gap walk (one commit per partition) and the maps.
    BBMgr_QualcommMPF::Initialize();
    FlashProgAPI& api = *m_prog_api_p;
    api.BlockRangeSet(kRangeProgram, m_dev_blocks - 1, kBlockIn);
    api.BlockRangeSet(kRangeProgram, m_dev_blocks - 2, kBlockIn);
    ReadHeadSettings();
    for (ulong i = 0; i < 2 * kHeadBlocks; ++i) api.BlockRangeSet(kRangeProgram, HeadBlock(i), kBlockIn);
    api.BlockRangeCommit();
    AllocateBuffers();
}

void BBMgr_BBM_XQIM::ReadHeadSettings() {
    FlashProgAPI& api = *m_prog_api_p;
    m_headChecked = false;
    m_swVersion = 0;
    m_totalBlocks = 0;
    m_headPartition = 2;
    if (api.SFValueGet("XQIM: SwVersion", &m_swVersion))
        dbgprintf("XQIM: SwVersion = 0x%X\n", static_cast<unsigned>(m_swVersion));
    if (api.SFValueGet("XQIM: TotalBlocks", &m_totalBlocks))
        dbgprintf("XQIM: TotalBlocks = 0x%X\n", static_cast<unsigned>(m_totalBlocks));
    if (api.SFValueGet("XQIM: BlockHeadStartPartition", &m_headPartition))
        dbgprintf("XQIM: BlockHeadStartPartition = 0x%X\n", static_cast<unsigned>(m_headPartition));
    // Partitions B and B + 1 must hold their three head blocks as data.
    const ulong b = m_headPartition;
    auto holdsHead = [&](ulong number) {
        const partition::PartitionSpec& p = m_partsP[number - 1];
        return p.used && p.length >= kHeadBlocks && p.size >= kHeadBlocks;
    };
    if (b < 1 || b >= static_cast<ulong>(kPartitions) || !holdsHead(b) || !holdsHead(b + 1))
        Raise(kErrHeadPartition, kFile, "XQIM: BlockHeadStartPartition is out of range.");
    const ulong start = m_partsP[b - 1].start;
    dbgprintf("m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x%X\n", static_cast<unsigned>(start));
    dbgprintf("BLOCKHEADTOTAL = 0x%X\n", static_cast<unsigned>(kHeadBlocks));
    // Every block the head describes must be a mapped block of the device.
    bool fits = m_totalBlocks <= kMaxTotalBlocks;
    for (ulong j = 0; fits && j < m_totalBlocks; ++j) {
        const uint64_t blk = uint64_t{start} + kHeadBlocks + j;
        fits = false;
        for (int n = 0; n < m_PartCount && !fits; ++n) {
            const partition::PartitionSpec& p = m_partsP[n];
            fits = p.used && blk >= p.start && blk <= p.end && blk < m_dev_blocks;
        }
    }
    if (!fits) Raise(kErrTotalBlocks, kFile, "XQIM: TotalBlocks is out of range.");
    m_headChecked = true;
}

void BBMgr_BBM_XQIM::AllocateBuffers() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_table[s].Allocate(m_prog_api_p, kTableBytes, 0xFF, kErrBuffers, kFile, kNoMemory);
        m_work[s].Allocate(m_prog_api_p, m_page_sz_bytes + kWorkExtra, 0xFF, kErrBuffers, kFile, kNoMemory);
        m_head[s].Allocate(m_prog_api_p, kHeadBytes, 0x00, kErrBuffers, kFile, kNoMemory);
        m_readBack[s].Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrBuffers, kFile, kNoMemory);
    }
    m_marks.Allocate(m_prog_api_p, m_dev_blocks, 0x00, kErrBuffers, kFile, kNoMemory);
}

BBMgr_BBM_XQIM::ulong BBMgr_BBM_XQIM::HeadBlock(ulong i) const {
    // Only a checked head partition names blocks.
    if (!m_headChecked) return partition::kNoBlock;
    const ulong first = m_headPartition - 1 + i / kHeadBlocks;
    return m_partsP[first].start + i % kHeadBlocks;
}

bool BBMgr_BBM_XQIM::IsHeadBlock(ulong blk) const {
    for (ulong i = 0; i < 2 * kHeadBlocks; ++i)
        if (HeadBlock(i) == blk) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Translation and pages.

void BBMgr_BBM_XQIM::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    BBMgr_QualcommMPF::BlockNumTranslate(logBlk, phys);
    if (logBlk != m_dev_blocks - 1 && logBlk != m_dev_blocks - 2) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        dbgprintf("blk %d, translated_block_nums[%d] %d\n", static_cast<int>(logBlk), s, static_cast<int>(phys[s]));
}

BBMgr_BBM_XQIM::ulong BBMgr_BBM_XQIM::GETBBTBLOCK(int s, ulong blk) const {
    if (blk == m_dev_blocks - 1) return m_primary[s];
    if (blk == m_dev_blocks - 2) return m_mirror[s];
    Raise(kErrTableBlock, kFile, "Paremeter Out of range only could be 2 choices");
}

void BBMgr_BBM_XQIM::SetSpareBBTSignature(uchar* page, ulong blk) const {
    const uint8_t* sig = nullptr;
    if (blk == m_dev_blocks - 1)
        sig = kPrimarySig;
    else if (blk == m_dev_blocks - 2)
        sig = kMirrorSig;
    else
        Raise(kErrSignature, kFile, "Paremeter Out of range int SetSpareBBTSignature :only could be 2 choices");
    std::memcpy(page + m_mainarea_sz_bytes + kSignatureAt, sig, kSignatureBytes);
}

void BBMgr_BBM_XQIM::SetSpareECC(uchar* page) {
    HostBuffer scratch(m_prog_api_p, xqim::kSector, kErrSpareScratch, kFile, kNoMemory);
    xqim::SetSpareChunks(page, m_mainarea_sz_bytes, m_spare_sz_bytes, scratch.get());
}

BBMgr_BBM_XQIM::uchar* BBMgr_BBM_XQIM::BuildPage(int s, const uchar* main, bool table, ulong blk) {
    uchar* page = m_work[s].get();
    std::memset(page, 0xFF, m_page_sz_bytes);
    std::memcpy(page, main, kMain);
    SetSpareECC(page);
    if (table) SetSpareBBTSignature(page, blk);
    return page;
}

void BBMgr_BBM_XQIM::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BBMgr_QualcommMPF::PageDataGet(blk, page, mode, ptrs, info);
    const bool table = (blk == m_dev_blocks - 1 || blk == m_dev_blocks - 2) && page == 0;
    if (!table && !IsHeadBlock(blk)) return;
    if (page >= kPages) return;
    // The sockets the base withheld (failed, unmapped) stay without data.
    bool gets[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) gets[s] = (mode == DATA_MODE_SHARED ? ptrs[0] : ptrs[s]) != nullptr;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ptrs[s] = nullptr;
        if (!gets[s] || m_work[s].get() == nullptr) continue;
        const uchar* main = table ? m_table[s].get() : m_head[s].get() + kMain * page;
        ptrs[s] = BuildPage(s, main, table, blk);
    }
}

// ---------------------------------------------------------------------------
// Bad blocks, maps, the table and the head.

void BBMgr_BBM_XQIM::NewDevicesNotify() {
    BBMgr_QualcommMPF::NewDevicesNotify();
    for (ulong& b : m_foundBlock) b = 0;
}

bool BBMgr_BBM_XQIM::BadBlocksReadNotify() {
    // The base rebuilds the maps when its check passes.
    const bool stop = BBMgr_QualcommMPF::BadBlocksReadNotify();
    bool tablesStop = false;
    if (!stop) tablesStop = !PlaceTables();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!mapBBT(s)) dbgprintf("BBMgr_BBM_XQIM::mapBBT() failed!\n");
        if (!GenerateBlockHead(s)) dbgprintf("BBMgr_BBM_XQIM::GenerateBlockHead() failed!\n");
    }
    return stop || m_hostStopped || tablesStop;
}

bool BBMgr_BBM_XQIM::PlaceTables() {
    const ulong n = m_dev_blocks;
    bool hostStopped = false;
    unsigned conflict = 0;
    ulong conflictBlock[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong* bad = nullptr;
        const ulong count = partition::SortedBadBlocks(*this, s, &bad);
        ulong chosen[2] = {partition::kNoBlock, partition::kNoBlock};
        partition::HighestGood(bad, count, n - 1, 0, 2, chosen);
        m_primary[s] = chosen[0];
        m_mirror[s] = chosen[1];
        m_maps.Set(s, n - 1, chosen[0]);
        m_maps.Set(s, n - 2, chosen[1]);
    }
    // A table block that is also where programmed data go would be written
    // twice, or hide the data: that socket fails.
    for (ulong k = 0; k + 2 < n && conflict != 0xFu; ++k) {
        if (!m_prog_api_p->SocketStateGet(kRangeProgram, k)) continue;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const unsigned bit = 1u << s;
            if ((conflict & bit) != 0 || (m_failedMask & bit) != 0) continue;
            const ulong dev = m_maps.Lookup(s, k);
            if (dev == partition::kNoBlock || (dev != m_primary[s] && dev != m_mirror[s])) continue;
            conflict |= bit;
            conflictBlock[s] = dev;
        }
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((conflict & (1u << s)) == 0) continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "BB table block %d holds image data on SKT %d \n",
                      static_cast<int>(conflictBlock[s]), SktLabel(s));
        m_failedMask |= 1u << s;
        if (FailSockets(1u << s, 1, text)) hostStopped = true;
    }
    return !hostStopped;
}

bool BBMgr_BBM_XQIM::mapBBT(int s) {
    uchar* img = m_table[s].get();
    if (img == nullptr) return false;
    std::memset(img, 0xFF, kTableBytes);
    const ulong listed = Listed(s);
    for (ulong i = 0; i < listed; ++i) {
        const ulong b = m_bb_list_p[s][i].blk_num;
        if (b < m_dev_blocks) mtdbbt::MarkBad(img, b);
    }
    // The words are taken most significant byte first and stored reversed:
    // the stored page then reads least significant byte first, as the CRC
    // and the target read it.
    layout::SwapQuads(img, img, kTableBytes);
    hw::store_le32(img + kCrcAt, xqim::crc32word(img, kCrcAt));
    return true;
}

bool BBMgr_BBM_XQIM::GenerateBlockHead(int s) {
    uchar* head = m_head[s].get();
    if (head == nullptr || !m_headChecked) return false;
    std::memset(head, 0, kHeadBytes);
    hw::store_le32(head, m_swVersion);
    const ulong start = m_partsP[m_headPartition - 1].start;
    const ulong base = m_maps.Lookup(s, start);
    for (ulong j = 0; j < m_totalBlocks; ++j)
        hw::store_le32(head + 4 * (1 + j), m_maps.Lookup(s, start + kHeadBlocks + j) - base);
    HostBuffer tmp(m_prog_api_p, kHeadBytes, kErrTmpBuff, kFile, "Error while malloc for tmp_buff: no memory\n");
    std::memcpy(tmp.get(), head, kHeadBytes);
    const uint32_t crc = xqim::crc32word(tmp.get(), kHeadBytes - 4);
    dbgprintf("tmp_CRC = 0x%X\n", static_cast<unsigned>(crc));
    hw::store_le32(head + kHeadBytes - 4, crc);
    return true;
}

// ---------------------------------------------------------------------------
// The table read back at power-up.

void BBMgr_BBM_XQIM::Flexmemcpy(uchar* dst, const ushort* src, ulong words, uchar width) {
    const ulong w = width == 0 ? 8 * m_dev_word_size : width;
    if (words == 0) words = m_page_sz_words;
    if (dst == nullptr || src == nullptr || (w != 8 && w != 16)) Raise(kErrFlex, kFile, "Flexmemcpy Error\n");
    // Each word by its value, high byte first: the bytes as the scheme
    // built the page, with no pair exchanged.
    layout::WordsToBytes(src, words, w == 16, dst);
}

int BBMgr_BBM_XQIM::BB_InitialHandleBBMark() {
    m_foundIndex = -1;
    if (m_marks.get() != nullptr) std::memset(m_marks.get(), 0, m_dev_blocks);
    return 1;
}

int BBMgr_BBM_XQIM::BB_TableQueryPage(int index, int& blk, int& page) {
    if (index < 0 || index >= kReadBackPages) return 0;
    blk = static_cast<int>(m_dev_blocks - 1 - static_cast<ulong>(index));
    page = 0;
    return 1;
}

int BBMgr_BBM_XQIM::BB_TableAnalyzeResult(int index, ushort** pages) {
    m_prog_api_p->SFValueGet("Debug Messages in Eventlog", &m_debugLevel);
    if (index < 0 || index >= kReadBackPages) return 0;
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    const ulong n = m_dev_blocks;
    const ulong tableBlock = n - 1 - static_cast<ulong>(index);
    FlashProgAPI& api = *m_prog_api_p;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((active & (1u << s)) == 0 || pages == nullptr || pages[s] == nullptr) continue;
        uchar* page = m_readBack[s].get();
        if (page == nullptr || m_marks.get() == nullptr) continue;
        Flexmemcpy(page, pages[s], m_page_sz_words, 0);
        const uchar* sig = page + m_mainarea_sz_bytes + kSignatureAt;
        const bool primary = std::memcmp(sig, kPrimarySig, kSignatureBytes) == 0;
        const bool mirror = std::memcmp(sig, kMirrorSig, kSignatureBytes) == 0 && m_foundBlock[s] == 0;
        if (!primary && !mirror) continue;
        char text[kEvtLogLineMax + 1];
        if (m_debugLevel >= 2) {
            std::snprintf(text, sizeof text, "BB-Signature found in device: %d  block: %d  index: %d", SktLabel(s),
                          static_cast<int>(tableBlock), index);
            PostLine(text);
        }
        for (ulong b = 0; b < n; ++b) {
            const uint32_t pair = (page[StoredAt(b / 4)] >> (2 * (b % 4))) & 3u;
            if (mtdbbt::PairIsGood(pair)) continue;
            if (b != tableBlock) {
                m_marks[b] = static_cast<uchar>(m_marks[b] | (1u << s));
                continue;
            }
            if (m_debugLevel == 0) continue;
            const bool enable = m_debugLevel >= 2;
            std::snprintf(text, sizeof text, "BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.",
                          SktLabel(s), static_cast<int>(tableBlock), index, enable ? "Enabling" : "Disabling");
            PostLine(text);
            const int in = enable ? kBlockIn : kBlockOut;
            api.BlockRangeSet(kRangeErase, tableBlock, in);
            api.BlockRangeSet(kRangeProgram, tableBlock, in);
            api.BlockRangeCommit();
        }
        m_foundBlock[s] = tableBlock;
        m_foundIndex = index;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) != 0 && m_foundBlock[s] == 0) return 1;
    return 0;
}

int BBMgr_BBM_XQIM::BB_GetBadBlockInfo(uchar* table) {
    if (table == nullptr || m_marks.get() == nullptr) return 0;
    bool any = false;
    for (ulong b : m_foundBlock) any = any || b != 0;
    if (!any) return 0;
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((active & (1u << s)) == 0 || m_foundBlock[s] != 0) continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_foundIndex));
        FailSockets(1u << s, 1, text, kFailBadBlocks, 0x4242);
    }
    std::memcpy(table, m_marks.get(), m_dev_blocks);
    return 1;
}
