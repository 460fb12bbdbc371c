// BBMgr_MBBS_MPF_BCH4 ("Multi bad block scheme multi partition style",
// 0xF9): group-mapped boot partitions, skip partitions and a two-bit
// bad-block table page with BCH-4 ECC.
//
// On-flash layout: the image spans the whole device (logical block n is
// device block n before mapping). Partitions 0..B keep every good block in
// place within groups of G blocks; partitions B+1..15 put their data on the
// partition's good blocks in order. Logical blocks dev-1 and dev-2 are the
// table and its mirror, placed on the first two good blocks from "BB-Table
// location" down; their page 0 is generated: the two-bit map of the
// socket's bad blocks (11 good, 00 bad; block b in byte b/4 at bit 2(b%4)),
// per 512-byte sector 8 bytes of BCH-4 ECC, the magic "Bbt0" / "1tbB" at
// logical byte 2104 and the version at 2108; on the device each sector is
// followed by its ECC (520 bytes apart), the other spare bytes from 2080 on,
// and on a 16-bit bus the two bytes of every word are exchanged. A table
// found on a device at power-up gives that socket's bad blocks and is
// written back with version + 1.
#include "BBMgr_MBBS_MPF_BCH4.h"

#include <cstdio>
#include <cstring>

#include "BbTable.h"
#include "Bch.h"
#include "LM_Phapi.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_MBBS_MPF_BCH4";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrPageSize{errs::kSetting, 210};
constexpr ErrorSite kErrTableFormat{errs::kSetting, 213};
constexpr ErrorSite kErrSizeTooSmall{errs::kSetting, 232};
constexpr ErrorSite kErrOverlap{errs::kSetting, 238};
constexpr ErrorSite kErrLayout{errs::kSetting, 244};
constexpr ErrorSite kErrBootPartition{errs::kSetting, 258};
constexpr ErrorSite kErrGroup{errs::kSetting, 266};
constexpr ErrorSite kErrTableLocation{errs::kSetting, 300};
constexpr ErrorSite kErrAlloc{errs::kSetting, 330};
constexpr ErrorSite kErrToPhysical{errs::kSetting, 760};
constexpr ErrorSite kErrToLogic{errs::kSetting, 790};
constexpr ErrorSite kErrAssertEnd{errs::kInternal, 540};
constexpr ErrorSite kErrAssertStart{errs::kInternal, 541};

constexpr const bbt::Descriptor& kTable = BBMgr_MBBS_MPF_BCH4::kTable;

// Gives an owner's buffer back and clears the pointer into it.
void FreeBuffer(HostBuffer& owner, BadBlockMgr::uchar*& p) {
    owner.Reset();
    p = nullptr;
}

}  // namespace

BBMgr_MBBS_MPF_BCH4::~BBMgr_MBBS_MPF_BCH4() {
    dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n");
    m_maps.Free(m_prog_api_p);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        FreeBuffer(m_badBlockFlagBuf[s], m_pBadBlockFlag[s]);
        FreeBuffer(m_logicPageBuf[s], m_pLogicPage[s]);
        FreeBuffer(m_physicalPageBuf[s], m_pPhysicalPage[s]);
    }
    FreeBuffer(m_goodBlockRequiredBuf, m_pGoodBlockRequired);
}

void BBMgr_MBBS_MPF_BCH4::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI& api = *m_prog_api_p;
    if (m_mainarea_sz_bytes != kMain) Raise(kErrPageSize, kFile, "This BBM only support large page device.");
    // The table's bits must fit one main area, its magic and version the spare area.
    if (4 * m_mainarea_sz_bytes < m_dev_blocks || m_spare_sz_bytes < kVersionOffset + 1 - kMain)
        Raise(kErrTableFormat, kFile, "BBTable format is wrong.");

    partition::ReadMbbsPartitions(*this, m_parts, kErrSizeTooSmall, kErrOverlap, kFile, [&](int i, partition::PartitionSpec& p) {
        dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", i, static_cast<unsigned>(p.start),
                  static_cast<unsigned>(p.length), static_cast<unsigned>(p.size));
    });
    CheckSoundLayout(*this, m_parts, kPartitions, partition::MbbsSoundRules(), kErrLayout, kFile);

    m_BBSPartition = 0;
    api.SFValueGet("ALG_MBBS: BBS 0 partition", &m_BBSPartition);
    if (m_BBSPartition >= kPartitions) Raise(kErrBootPartition, kFile, "MBBS BCH4: BBS partition out of range.");
    for (ulong i = 0; i <= m_BBSPartition; ++i)
        if (!IsPartitionUsed(static_cast<int>(i)))
            Raise(kErrBootPartition, kFile, "MBBS BCH4: a boot partition is not in use.");
    m_BlocksGroup = 3;
    api.SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_BlocksGroup);
    if (m_BlocksGroup == 0 || m_parts[m_BBSPartition].length % m_BlocksGroup != 0)
        Raise(kErrGroup, kFile, "U-Boot Size must be multiple of Blocks Group.");
    dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", static_cast<int>(m_BlocksGroup));
    m_BBTInitVersion = 0;
    m_ResetBBTVersion = false;
    if (api.SFValueGet("MBBS BCH4: BB-Table Init Version", &m_BBTInitVersion) && m_BBTInitVersion != 0)
        m_ResetBBTVersion = true;
    dbgprintf("MBBS BCH4: BB-Table Init Version %d\n", static_cast<int>(m_BBTInitVersion));
    dbgprintf("MBBS BCH4: Reset BB-Table Version %d\n", m_ResetBBTVersion ? 1 : 0);

    partition::ExcludeNonDataBlocks(api, m_parts, kPartitions, m_dev_blocks, m_PartGap);

    m_BBTLocation = m_dev_blocks - 1;
    m_BBTReservedBlocks = 4;
    api.SFValueGet("BB-Table location", &m_BBTLocation);
    api.SFValueGet("BB-Table reserved block number", &m_BBTReservedBlocks);
    dbgprintf("BB-Table location %d\n", static_cast<int>(m_BBTLocation));
    dbgprintf("BB-Table reserved block number %d\n", static_cast<int>(m_BBTReservedBlocks));
    if (m_BBTLocation >= m_dev_blocks || m_BBTReservedBlocks - 1 > m_BBTLocation || m_BBTReservedBlocks < 2)
        Raise(kErrTableLocation, kFile, "BB-Table location or reserved block number error.");

    for (ulong b : {m_dev_blocks - 1, m_dev_blocks - 2}) {
        if (api.BlockSelectionGet(kRangeProgram, b)) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Warning: BBT reserved block %d may be replaced with BBT information!\n",
                          static_cast<int>(b));
            PostLine(text);
        }
        api.BlockRangeSet(kRangeProgram, b, kBlockIn);
    }
    api.BlockRangeCommit();

    auto alloc = [&](uchar*& p, HostBuffer& owner, ulong bytes) {
        if (p != nullptr) return;
        owner = HostBuffer(&api, bytes, kErrAlloc, kFile, "Out of memory.");
        p = owner.get();
    };
    m_maps.Allocate(*this, m_dev_blocks, kErrAlloc, kFile, "Out of memory.");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        alloc(m_pBadBlockFlag[s], m_badBlockFlagBuf[s], m_dev_blocks);
        std::memset(m_pBadBlockFlag[s], 0, m_dev_blocks);
        alloc(m_pLogicPage[s], m_logicPageBuf[s], m_page_sz_bytes);
        alloc(m_pPhysicalPage[s], m_physicalPageBuf[s], m_page_sz_bytes);
    }
    alloc(m_pGoodBlockRequired, m_goodBlockRequiredBuf, m_dev_blocks);
    std::memset(m_pGoodBlockRequired, 0, m_dev_blocks);

    PostLine("Good block information start");
    for (ulong i = 0; i < m_dev_blocks; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "Good Block %d number", static_cast<int>(i));
        ulong v = 0;
        if (!api.SFValueGet(name, &v)) break;
        if (v >= m_dev_blocks) continue;
        m_pGoodBlockRequired[v] = 1;
        char text[kEvtLogLineMax + 1];
        if (i < 20) {
            std::snprintf(text, sizeof text, "%d. block %d must be good", static_cast<int>(i), static_cast<int>(v));
            PostLine(text);
        } else if (i == 20) {
            PostLine("Only 20 items listed");
        }
    }
    PostLine("Good block information end");
}

void BBMgr_MBBS_MPF_BCH4::Bch4Sector(const uint8_t* data, uint8_t* ecc) {
    BCH_4bits_m13(data, ecc, static_cast<int>(kSector), static_cast<int>(kEcc));
}

void BBMgr_MBBS_MPF_BCH4::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

// ---------------------------------------------------------------------------
// Page layouts.

void BBMgr_MBBS_MPF_BCH4::ConvertLogicPageToPhysicalPage(uchar* phys, const uchar* logic) {
    if (phys == nullptr || logic == nullptr) Raise(kErrToPhysical, kFile, "ConvertLogicPageToPhysicalPage() Parameter error");
    layout::ToDevice(kLayout, logic, phys, kMain, m_spare_sz_bytes);
}

void BBMgr_MBBS_MPF_BCH4::ConvertPhysicalPageToLogicPage(uchar* logic, const uchar* phys) {
    if (phys == nullptr || logic == nullptr) Raise(kErrToLogic, kFile, "ConvertPhysicalPageToLogicPage() Parameter error");
    layout::ToImage(kLayout, phys, logic, kMain, m_spare_sz_bytes);
}

// ---------------------------------------------------------------------------
// The table search at power-up.

int BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
    m_BBTExist = 0xF0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_prog_api_p->SocketEnabledGet(static_cast<uint16_t>(SktLabel(s)))) m_BBTExist |= static_cast<uchar>(1u << s);
        if (m_pLogicPage[s] != nullptr) std::memset(m_pLogicPage[s], 0xFF, m_page_sz_bytes);
        if (m_pPhysicalPage[s] != nullptr) std::memset(m_pPhysicalPage[s], 0xFF, m_page_sz_bytes);
    }
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n", static_cast<unsigned>(m_BBTExist));
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int index, int& blk, int& page) {
    blk = static_cast<int>(bbt::Candidate(kTable, m_BBTLocation, static_cast<ulong>(index), m_dev_blocks));
    page = 0;
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int index, ushort** pages) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", index);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((m_BBTExist & (1u << s)) != 0 || pages == nullptr || pages[s] == nullptr) continue;
        if (m_pLogicPage[s] == nullptr || m_pPhysicalPage[s] == nullptr) continue;
        if (bbt::ReadBack(kTable, pages[s], m_page_sz_words, m_pPhysicalPage[s], m_pLogicPage[s], kMain,
                          m_spare_sz_bytes, m_dev_word_size == 2)) {
            m_BBTExist |= static_cast<uchar>(1u << s);
            dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", s);
        }
    }
    return (m_BBTExist & 0xF) == 0xF ? 0 : 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(uchar* table) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", static_cast<unsigned>(m_BBTExist));
    if ((m_BBTExist & 0xF) != 0xF || table == nullptr) return 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_prog_api_p->SocketEnabledGet(static_cast<uint16_t>(SktLabel(s))) || m_pLogicPage[s] == nullptr) continue;
        for (ulong b = 0; b < m_dev_blocks; ++b)
            if (bbt::IsBad(kTable, m_pLogicPage[s], b)) table[b] = static_cast<uchar>(table[b] | (1u << s));
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Bad blocks, maps and the table.

void BBMgr_MBBS_MPF_BCH4::FailSocket(int s, const char* text) {
    m_failedMask |= 1u << s;
    if (FailSockets(1u << s, 1, text)) m_hostStopped = true;
}

bool BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failedMask = 0;
    m_hostStopped = false;
    unsigned failMask = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pBadBlockFlag[s] == nullptr) continue;
        std::memset(m_pBadBlockFlag[s], 0, m_dev_blocks);
        const ulong listed = Listed(s);
        for (ulong i = 0; i < listed; ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            if (b >= m_dev_blocks) continue;
            m_pBadBlockFlag[s][b] = 1;
            if (m_pGoodBlockRequired != nullptr && m_pGoodBlockRequired[b] != 0) {
                char text[kEvtLogLineMax + 1];
                std::snprintf(text, sizeof text, "Dut %d found bad block at %d", IndexLabel(s), static_cast<int>(b));
                PostLine(text);
                failMask |= 1u << s;
                break;
            }
        }
    }
    bool result = false;
    if (failMask != 0) {
        m_failedMask |= failMask;
        if (FailSockets(failMask, 0xFF)) result = true;
    }
    if (!result) {
        MapBlocks();
        CreateBBT();
    }
    return result || m_hostStopped;
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_maps.Fill(s, partition::kNoBlock);
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        MapBlocks_Branch1(s, 0, static_cast<int>(m_BBSPartition), bad, n);
        MapBlocks_Branch2(s, static_cast<int>(m_BBSPartition) + 1, bad, n);
        MapBlocks_BBT(s, m_BBTReservedBlocks, bad, n);
    }
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks_Branch1(int s, int first, int last, const ulong* bad, ulong n) {
    for (int p = first; p <= last && p < kPartitions; ++p) {
        if (!IsPartitionUsed(p) || partition::IsEmpty(m_parts[p])) continue;
        const partition::PartitionSpec& part = m_parts[p];
        if (partition::GroupWalk(m_maps, s, bad, n, part.start, part.end, m_BlocksGroup) != partition::kNoBlock) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Not enough blocks in partition %d on SKT %d \n", p,
                          SktLabel(s));
            FailSocket(s, text);
            return;
        }
    }
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks_Branch2(int s, int first, const ulong* bad, ulong n) {
    for (int p = first; p < kPartitions; ++p) {
        if (!IsPartitionUsed(p) || partition::IsEmpty(m_parts[p])) continue;
        const partition::PartitionSpec& part = m_parts[p];
        const ulong inSpan = partition::CountListedIn(bad, n, part.start, part.end);
        if (inSpan > part.size - part.length) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Not enough blocks in partition %d on SKT %d \n", p,
                          SktLabel(s));
            FailSocket(s, text);
        }
        if (part.end >= m_dev_blocks) RaiseAssert(kErrAssertEnd, kFile, "assert failed: endPart<m_dev_blocks");
        if (partition::AsSigned(part.start) < 0) RaiseAssert(kErrAssertStart, kFile, "assert failed: logBlock>=0");
        partition::SkipWalk(m_maps, s, bad, n, part.start, part.end, part.start, partition::SkipSearch::kFromStart);
    }
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks_BBT(int s, ulong candidates, const ulong* bad, ulong n) {
    // The first two good blocks among the candidates from the table
    // location down (Initialize keeps them inside the device).
    ulong chosen[2] = {partition::kNoBlock, partition::kNoBlock};
    const ulong found = partition::HighestGood(bad, n, m_BBTLocation, m_BBTLocation + 1 - candidates,
                                               kTable.copies, chosen);
    for (ulong j = 0; j < found; ++j) m_maps.Set(s, m_dev_blocks - 1 - j, chosen[j]);
    char text[kEvtLogLineMax + 1];
    if (found == 0) {
        std::snprintf(text, sizeof text, "Not enough blocks to store BBTable on SKT %d \n",
                      SktLabel(s));
        FailSocket(s, text);
        return;
    }
    // A table block that also receives programmed partition data would be
    // written twice: that socket fails.
    // An absent mirror (one good candidate) is no table block: the unmapped
    // entries of the partitions must not match it.
    for (ulong k = 0; k + 2 < m_dev_blocks; ++k) {
        const ulong dev = m_maps.Lookup(s, k);
        if (dev != chosen[0] && (found < 2 || dev != chosen[1])) continue;
        if (!m_prog_api_p->SocketStateGet(kRangeProgram, k)) continue;
        std::snprintf(text, sizeof text, "BB-Table block %d holds partition data on SKT %d \n", static_cast<int>(dev),
                      SktLabel(s));
        FailSocket(s, text);
        return;
    }
}

void BBMgr_MBBS_MPF_BCH4::CreateBBT() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* page = m_pLogicPage[s];
        if (page == nullptr || m_pBadBlockFlag[s] == nullptr) continue;
        bbt::SetVersion(kTable, page, static_cast<uchar>(bbt::Version(kTable, page) + 1));
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", s, bbt::Version(kTable, page));
        // Blocks this run found bad are bad in the table too (a found table
        // keeps every block it already marks).
        if ((m_BBTExist & (1u << s)) == 0) {
            bbt::NewTable(kTable, page, m_page_sz_bytes, m_pBadBlockFlag[s], m_dev_blocks);
            dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", s);
        } else {
            bbt::MarkFlagged(kTable, page, m_pBadBlockFlag[s], m_dev_blocks);
        }
        if (m_ResetBBTVersion) bbt::SetVersion(kTable, page, static_cast<uchar>(m_BBTInitVersion & 0xFF));
    }
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk == m_dev_blocks - 1 || blk == m_dev_blocks - 2) {
        const int j = blk == m_dev_blocks - 1 ? 0 : 1;
        if (page != 0) {
            mode = DATA_MODE_SHARED;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uchar* logic = m_pLogicPage[s];
            uchar* phys = m_pPhysicalPage[s];
            if (logic == nullptr || phys == nullptr || m_maps.Lookup(s, blk) >= m_dev_blocks ||
                (m_failedMask & (1u << s)) != 0) {
                ptrs[s] = nullptr;
                continue;
            }
            bbt::Finish(kTable, static_cast<uint32_t>(j), logic, phys, kMain, m_spare_sz_bytes, m_dev_word_size == 2);
            ptrs[s] = phys;
        }
        return;
    }
    partition::WithholdSockets(m_failedMask, mode, ptrs);
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}
