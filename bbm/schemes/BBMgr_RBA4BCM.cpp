// BBMgrRBA4BCM (0xC1): see BBMgr_RBA4BCM.h for the on-flash layout.
#include "BBMgr_RBA4BCM.h"

#include <cstdio>
#include <cstring>

#include "Bch.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_RBA4BCM";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrImage{errs::kSetting, 121};
constexpr ErrorSite kErrUba{errs::kSetting, 124};
constexpr ErrorSite kErrTableSize{errs::kSetting, 131};
constexpr ErrorSite kErrAlloc{errs::kSetting, 138};

constexpr BadBlockMgr::ulong kRbaPer1024 = 32;

const bch::Code& SectorCode() {
    static const bch::Code code(bch::codes::kM13T4Spare9Right);
    return code;
}

}  // namespace

BBMgrRBA4BCM::~BBMgrRBA4BCM() {
    dbgprintf("BBMgrRBA4BCM: dtor\n");
    m_maps.Free(m_prog_api_p);
    for (HostBuffer& p : m_bbt_page_p) p.Reset();
}

void BBMgrRBA4BCM::Initialize() {
    const ulong d = m_dev_blocks;
    m_usRBABlkCnt = kRbaPer1024 * (d / 1024);
    m_usRBAStart = d - m_usRBABlkCnt;
    m_usBBTBlk = m_usRBAStart - (m_mainarea_sz_bytes <= 2048 ? 32u : 16u);
    m_usBBTDupBlk = m_usRBAStart - 1;
    m_usUBAStart = 0;
    m_usUBABlkCnt = m_usRBAStart;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Device Total Blocks=%d, Reserved Area Blocks", static_cast<int>(d));
    PostLine(text);
    std::snprintf(text, sizeof text, "User Block Start=%d", static_cast<int>(m_usUBAStart));
    PostLine(text);
    if (m_img_blocks > d) Raise(kErrImage, kFile, "Image blks exceed device blks");
    // A device too small for the table block below the reserve has no layout.
    if (d == 0 || m_usBBTBlk >= m_usRBAStart) Raise(kErrUba, kFile, "UBA area exceeds device size.");
    if (m_blk_bad_max > m_usRBABlkCnt) m_blk_bad_max = m_usRBABlkCnt;
    BadBlockMgr::Initialize();
    if (ListCapacity() > TableEntries()) Raise(kErrTableSize, kFile, "Bad block table exceeds one page");

    FlashProgAPI& api = *m_prog_api_p;
    m_maps.Allocate(*this, d, kErrAlloc, kFile, HostBuffer::kTextMallocFailed);
    for (HostBuffer& page : m_bbt_page_p) {
        if (!page.Ok()) page = HostBuffer(&api, m_page_sz_bytes, kErrAlloc, kFile, HostBuffer::kTextMallocFailed);
        std::memset(page.get(), 0, m_page_sz_bytes);
    }
    api.BlockRangeSet(kRangeProgram, m_usBBTBlk, kBlockIn);
    api.BlockRangeSet(kRangeProgram, m_usBBTDupBlk, kBlockIn);
    dbgprintf("%d & %d devices set enabled for BBT program", static_cast<int>(m_usBBTBlk),
              static_cast<int>(m_usBBTDupBlk));
    api.BlockRangeCommit();
    for (ulong b = m_usRBAStart; b < d; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeCommit();
}

void BBMgrRBA4BCM::SetSpareAreaValues(uchar* page) const {
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    const ulong sectors = (m_mainarea_sz_bytes + 511) / 512;
    for (ulong s = 0; s < sectors; ++s) {
        if ((s + 1) * 512 > m_page_sz_bytes || m_mainarea_sz_bytes + (s + 1) * 16 > m_page_sz_bytes) break;
        // The code covers nine 0xFF bytes whatever the spare area holds.
        uchar msg[521];
        std::memcpy(msg, page + 512 * s, 512);
        std::memset(msg + 512, 0xFF, 9);
        SectorCode().Encode(msg, page + m_mainarea_sz_bytes + 16 * s + 9);
    }
}

void BBMgrRBA4BCM::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgrRBA4BCM::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (page == 0 && (blk == m_usBBTBlk || blk == m_usBBTDupBlk)) {
        dbgprintf("Map Block = %d\n", static_cast<int>(blk));
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_bbt_page_p[s].get();
    }
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

bool BBMgrRBA4BCM::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) {
        MapBlocks();
        BMPBufferGenerate();
    }
    return stop;
}

void BBMgrRBA4BCM::TableAreaShort(int s, int label, ulong block) {
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Not enough blocks for bad block table area %d on DUT%d \n", static_cast<int>(block),
                  label);
    FailSockets(1u << s, 1, text);
}

void BBMgrRBA4BCM::MapBlocks() {
    dbgprintf("MapBlocks()\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) dbgprintf("BadBlockNum[%d] = %d\n", s, static_cast<int>(Listed(s)));
    dbgprintf("m_usRBAStart#%d\n", static_cast<int>(m_usRBAStart));
    // Blocks at or below the table block get a replacement from the top of
    // the reserve, down to the block after its first.
    const rba::WalkRules rules{m_usBBTBlk + 1, m_usRBAStart + 1, 0, true};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int label = static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1));
        BadBlkInfo& info = m_stBadBlkInfo[s];
        info.dwMagic = kMagic;
        if (Listed(s) > m_blk_bad_max) rba::ReportReserveShort(*this, s, label);
        const rba::WalkResult w = rba::ReplaceFromTop(*this, s, rules);
        // A block left without a replacement is not programmed: the socket fails.
        if (w.unreplaced != 0) rba::ReportReserveShort(*this, s, label);
        info.dwBadBlkCnt = w.count;
        info.dwReDirectBlkIdx = w.redirect;
        dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", static_cast<unsigned>(w.count), static_cast<unsigned>(s));
        dbgprintf("m_stBadBlkInfo[skt].dwReDirectBlkIdx : %4X (%4X)\n", static_cast<unsigned>(w.redirect),
                  static_cast<unsigned>(s));
        rba::MapUserBlocks(*this, m_maps, s, m_usUBAStart, rules, label, true);
        dbgprintf("fill a dwBlockMap End\n");
        PlaceTables(s, label);
    }
    dbgprintf("============Bad Block ReAlocate Debug Log============\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        dbgprintf("SOCKET = %d\n", static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1)));
        for (ulong i = 0; i < m_dev_blocks; ++i)
            if (m_maps.Lookup(s, i) != i)
                dbgprintf("Log Block#%d\t Phy Block#%d\n", static_cast<int>(i), static_cast<int>(m_maps.Lookup(s, i)));
        dbgprintf("-------------------------\n");
    }
    dbgprintf("============Bad Block ReAlocate Debug Log============\n");
}

void BBMgrRBA4BCM::PlaceTables(int s, int label) {
    // The primary from the table block up, below the duplicate's first place.
    ulong primary = partition::kNoBlock;
    for (ulong b = m_usBBTBlk; b < m_usBBTDupBlk && primary == partition::kNoBlock; ++b)
        if (!IsListed(s, b)) primary = b;
    if (primary == partition::kNoBlock) TableAreaShort(s, label, m_usBBTBlk);
    // The duplicate from below the reserve down, never onto the primary or below it.
    ulong duplicate = partition::kNoBlock;
    const ulong floor = primary == partition::kNoBlock ? m_usBBTBlk : primary;
    for (ulong b = m_usBBTDupBlk; b > floor && duplicate == partition::kNoBlock; --b)
        if (!IsListed(s, b)) duplicate = b;
    if (duplicate == partition::kNoBlock) TableAreaShort(s, label, m_usBBTDupBlk);
    // A moved copy sits on a window block: that block's own image block is
    // not programmed there.
    if (primary != partition::kNoBlock && primary != m_usBBTBlk) m_maps.Set(s, primary, partition::kNoBlock);
    if (duplicate != partition::kNoBlock && duplicate != m_usBBTDupBlk) m_maps.Set(s, duplicate, partition::kNoBlock);
    m_maps.Set(s, m_usBBTBlk, primary);
    m_maps.Set(s, m_usBBTDupBlk, duplicate);
}

void BBMgrRBA4BCM::BMPBufferGenerate() {
    dbgprintf("BBMgrRBA4VKT::BMPBufferGenerate()\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* page = m_bbt_page_p[s].get();
        if (page == nullptr) continue;
        const BadBlkInfo& info = m_stBadBlkInfo[s];
        std::memset(page, 0, m_page_sz_bytes);
        dbgprintf("BBMgrRBA4VKT::Make BadBlock Table Data\n");
        rba::WriteStream(*this, s, kFormat, {info.dwBadBlkCnt, info.dwReDirectBlkIdx, 0}, m_usBBTBlk, page);
        SetSpareAreaValues(page);
        dbgprintf("=========== Bad Block Information Page View ===================\n");
        for (ulong line = 0; line < 10; ++line) {
            dbgprintf("0x%8Xh : ", static_cast<unsigned>(line * 16));
            for (ulong k = 0; k < 16; ++k) dbgprintf("%3X", static_cast<unsigned>(page[line * 16 + k]));
            dbgprintf("\n");
        }
        dbgprintf("===============================================================\n");
    }
}
