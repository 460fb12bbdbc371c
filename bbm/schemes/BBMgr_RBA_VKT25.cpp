// BBMgrRBAVKT25 (0x113) and BBMgrRBAVKT22 (0x118): see BBMgr_RBA_VKT25.h
// for the on-flash layout.
#include "BBMgr_RBA_VKT25.h"

#include <cstdio>
#include <cstring>

#include "Bch.h"
#include "ReservedArea.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_RBA_VKT25";
constexpr const char kFile22[] = "..\\BBMgr_RBA_VKT22";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrImage{errs::kSetting, 118};
constexpr ErrorSite kErrUba{errs::kSetting, 121};
constexpr ErrorSite kErrRba{errs::kSetting, 124};
constexpr ErrorSite kErrTableSize{errs::kSetting, 133};
constexpr ErrorSite kErrAlloc{errs::kSetting, 141};
constexpr ErrorSite kErrNoTableBlock{errs::kSetting, 352};

}  // namespace

BBMgrRBAVKT25::~BBMgrRBAVKT25() {
    dbgprintf("BBMgrRBAVKT25: dtor\n");
    m_maps.Free(m_prog_api_p);
    for (HostBuffer& p : m_bbt_page_p) p.Reset();
    m_blank_page_p.Reset();
}

void BBMgrRBAVKT25::Initialize() { InitializeWith(kVkt25, kFile); }

void BBMgrRBAVKT22::Initialize() { InitializeWith(kVkt22, kFile22); }

void BBMgrRBAVKT25::InitializeWith(const Layout& l, const char* file) {
    m_usUBAStart = 0;
    m_usBBTBlk = m_usUBABlkCnt = l.bbtBlock;
    m_usBBTDupBlk = l.bbtDupBlock;
    m_windowLast = l.windowLast;
    m_usRBAStart = l.rbaStart;
    m_usRBABlkCnt = m_dev_blocks - l.rbaStart;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Device Total Blocks=%d, Reserved Area Blocks = %d", static_cast<int>(m_dev_blocks),
                  static_cast<int>(m_usRBABlkCnt));
    PostLine(text);
    std::snprintf(text, sizeof text, "User Block Start=%d", static_cast<int>(m_usUBAStart));
    PostLine(text);
    if (m_img_blocks > m_dev_blocks) Raise(kErrImage, file, "Image blks exceed device blks");
    if (m_dev_blocks == 0) Raise(kErrUba, file, "UBA area exceeds device size.");
    if (m_dev_blocks < m_usRBAStart) Raise(kErrRba, file, "RBA area exceeds device size.");
    // Every listed block below the RBA must find its replacement there.
    if (m_blk_bad_max > m_usRBABlkCnt) m_blk_bad_max = m_usRBABlkCnt;
    BadBlockMgr::Initialize();
    // The table page must hold every entry a list can have.
    if (ListCapacity() > TableEntries()) Raise(kErrTableSize, file, "Bad block table exceeds one page");

    FlashProgAPI& api = *m_prog_api_p;
    m_maps.Allocate(*this, m_dev_blocks, kErrAlloc, file, HostBuffer::kTextMallocFailed);
    for (HostBuffer& page : m_bbt_page_p) {
        if (!page.Ok()) page = HostBuffer(&api, m_page_sz_bytes, kErrAlloc, file, HostBuffer::kTextMallocFailed);
        std::memset(page.get(), 0, m_page_sz_bytes);
    }
    if (!m_blank_page_p.Ok())
        m_blank_page_p = HostBuffer(&api, m_page_sz_bytes, kErrAlloc, file, HostBuffer::kTextMallocFailed);
    std::memset(m_blank_page_p.get(), 0, m_mainarea_sz_bytes);
    SetSpareAreaValues(m_blank_page_p.get());

    for (ulong b = m_usBBTBlk; b < m_dev_blocks; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeCommit();
    api.BlockRangeSet(kRangeProgram, m_usBBTBlk, kBlockIn);
    dbgprintf("%d devices set enabled for BBT program\n", static_cast<int>(m_usBBTBlk));
    api.BlockRangeSet(kRangeProgram, m_usBBTDupBlk, kBlockIn);
    dbgprintf("%d devices set enabled for BBT duplicate program\n", static_cast<int>(m_usBBTDupBlk));
    api.BlockRangeCommit();
}

void BBMgrRBAVKT25::SetSpareAreaValues(uchar* page) const {
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    bch::EncodeSpareGroups(page, m_mainarea_sz_bytes, m_page_sz_bytes);
}

void BBMgrRBAVKT25::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgrRBAVKT25::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk == m_usBBTBlk || blk == m_usBBTDupBlk) {
        if (page == 0) {
            dbgprintf("Map Block = %d\n", static_cast<int>(blk));
            mode = DATA_MODE_PER_SOCKET;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_bbt_page_p[s].get();
        } else {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_blank_page_p.get();
        }
    }
    // A block left without a device block on a socket is not written there.
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

bool BBMgrRBAVKT25::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) {
        MapBlocks();
        BMPBufferGenerate();
    }
    return stop;
}

void BBMgrRBAVKT25::MapBlocks() {
    dbgprintf("MapBlocks()\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) dbgprintf("BadBlockNum[%d] = %d\n", s, static_cast<int>(Listed(s)));
    dbgprintf("m_usRBAStart#%d\n", static_cast<int>(m_usRBAStart));
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int label = static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1));
        BadBlkInfo& info = m_stBadBlkInfo[s];
        info.dwMagic = kMagic;
        if (Listed(s) > m_blk_bad_max) rba::ReportReserveShort(*this, s, label);
        if (IsListed(s, 0)) rba::ReportBadBlockZero(*this, s, label);
        const rba::WalkRules rules{m_usRBAStart, m_usRBAStart, m_usBBTBlk, false};
        const rba::WalkResult w = rba::ReplaceFromTop(*this, s, rules);
        info.dwBadBlkCnt = w.count;
        info.dwReDirectBlkIdx = w.redirect;
        dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", static_cast<unsigned>(w.count), static_cast<unsigned>(s));
        dbgprintf("m_stBadBlkInfo[skt].dwReDirectBlkIdx : %4X (%4X)\n", static_cast<unsigned>(w.redirect),
                  static_cast<unsigned>(s));
        rba::MapUserBlocks(*this, m_maps, s, m_usUBAStart, rules, label);
        PlaceTables(s);
    }
}

void BBMgrRBAVKT25::PlaceTables(int s) {
    ulong* map = m_maps.Map(s);
    ulong primary = partition::kNoBlock;
    for (ulong b = m_usBBTBlk; b < m_windowLast && primary == partition::kNoBlock; ++b)
        if (!IsListed(s, b)) primary = b;
    ulong duplicate = partition::kNoBlock;
    for (ulong b = m_windowLast; primary != partition::kNoBlock && b > primary && duplicate == partition::kNoBlock; --b)
        if (!IsListed(s, b)) duplicate = b;
    // No good block for a copy: the target would find no table.
    if (primary == partition::kNoBlock || duplicate == partition::kNoBlock) Raise(kErrNoTableBlock, kFile, ".");
    map[m_usBBTBlk] = primary;
    map[m_usBBTDupBlk] = duplicate;
    dbgprintf("%d ==> %d\n", static_cast<int>(m_usBBTBlk), static_cast<int>(primary));
    dbgprintf("%d ==> %d\n", static_cast<int>(m_usBBTDupBlk), static_cast<int>(duplicate));
    dbgprintf("fill a dwBlockMap End\n");
}

void BBMgrRBAVKT25::BMPBufferGenerate() {
    dbgprintf("BBMgrRBA4VKT::BMPBufferGenerate()\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* page = m_bbt_page_p[s].get();
        if (page == nullptr) continue;
        const BadBlkInfo& info = m_stBadBlkInfo[s];
        std::memset(page, 0, m_page_sz_bytes);
        dbgprintf("BBMgrRBA4VKT::Make BadBlock Table Data\n");
        // The page holds the whole stream: Initialize checked the list's capacity.
        rba::WriteStream(*this, s, kFormat, {info.dwBadBlkCnt, info.dwReDirectBlkIdx, 0}, m_usRBAStart, page);
        SetSpareAreaValues(page);
    }
}
