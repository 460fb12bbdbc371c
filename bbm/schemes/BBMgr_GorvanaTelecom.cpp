// BBMgrGORVANA (0xDA): see BBMgr_GorvanaTelecom.h for the on-flash layout.
#include "BBMgr_GorvanaTelecom.h"

#include <cstdio>
#include <cstring>

#include "FrameEcc.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_GorvanaTelecom";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrImage{errs::kSetting, 109};
constexpr ErrorSite kErrUba{errs::kSetting, 112};
constexpr ErrorSite kErrTableSize{errs::kSetting, 119};
constexpr ErrorSite kErrAlloc{errs::kSetting, 126};

constexpr BadBlockMgr::ulong kRbaPer1024 = 20;

}  // namespace

BBMgrGORVANA::~BBMgrGORVANA() {
    dbgprintf("BBMgrGORVANA: dtor\n");
    m_maps.Free(m_prog_api_p);
    for (HostBuffer& p : m_bbt_page_p) p.Reset();
}

void BBMgrGORVANA::Calculate_ECC(const uchar* data, uchar* ecc) { EccGen_S(data, ecc); }

void BBMgrGORVANA::Initialize() {
    const ulong d = m_dev_blocks;
    m_usRBABlkCnt = kRbaPer1024 * (d / 1024);
    m_usRBAStart = d - m_usRBABlkCnt - 2;
    m_usBBTBlk = d - 2;
    m_usBBTDupBlk = d - 1;
    m_usUBAStart = 0;
    dbgprintf("%d , %d \n", static_cast<int>(m_usBBTBlk), static_cast<int>(m_usBBTDupBlk));
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Device Total Blocks=%d, Reserved Area Blocks = %d", static_cast<int>(d),
                  static_cast<int>(m_usRBABlkCnt));
    PostLine(text);
    std::snprintf(text, sizeof text, "User Block Start=%d", static_cast<int>(m_usUBAStart));
    PostLine(text);
    if (m_img_blocks > d) Raise(kErrImage, kFile, "Image blks exceed device blks");
    // The two table blocks need a device to lie in.
    if (d < 2) Raise(kErrUba, kFile, "UBA area exceeds device size.");
    if (m_blk_bad_max > m_usRBABlkCnt) m_blk_bad_max = m_usRBABlkCnt;
    BadBlockMgr::Initialize();
    if (ListCapacity() > TableSlots()) Raise(kErrTableSize, kFile, "Bad block table exceeds one page");

    FlashProgAPI& api = *m_prog_api_p;
    m_maps.Allocate(*this, d, kErrAlloc, kFile, HostBuffer::kTextMallocFailed);
    for (HostBuffer& page : m_bbt_page_p) {
        if (!page.Ok()) page = HostBuffer(&api, m_page_sz_bytes, kErrAlloc, kFile, HostBuffer::kTextMallocFailed);
        std::memset(page.get(), 0xFF, m_page_sz_bytes);
    }
    api.BlockRangeSet(kRangeProgram, m_usBBTBlk, kBlockIn);
    dbgprintf("%d devices set enabled for BBT program\n", static_cast<int>(m_usBBTBlk));
    api.BlockRangeSet(kRangeProgram, m_usBBTDupBlk, kBlockIn);
    dbgprintf("%d devices set enabled for BBT program\n", static_cast<int>(m_usBBTDupBlk));
    api.BlockRangeCommit();
    for (ulong b = m_usRBAStart; b < m_usBBTBlk; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeCommit();
}

void BBMgrGORVANA::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgrGORVANA::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    mode = DATA_MODE_SHARED;
    if (page == 0 && (blk == m_usBBTBlk || blk == m_usBBTDupBlk)) {
        dbgprintf("Map Block = %d\n", static_cast<int>(blk));
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_bbt_page_p[s].get();
    }
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

bool BBMgrGORVANA::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) {
        MapBlocks();
        BMPBufferGenerate();
    }
    return stop;
}

void BBMgrGORVANA::MapBlocks() {
    dbgprintf("MapBlocks()\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) dbgprintf("BadBlockNum[%d] = %d\n", s, static_cast<int>(Listed(s)));
    dbgprintf("m_usRBAStart#%d\n", static_cast<int>(m_usRBAStart));
    // Blocks at or below the reserve's first get a replacement from the
    // reserve's top, down to the block after its first.
    const rba::WalkRules rules{m_usRBAStart + 1, m_usRBAStart + 1, 0, true, m_usBBTBlk - 1};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int label = static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1));
        BadBlkInfo& info = m_stBadBlkInfo[s];
        info.wMagic = kMark;
        if (Listed(s) > m_blk_bad_max) rba::ReportReserveShort(*this, s, label);
        const rba::WalkResult w = rba::ReplaceFromTop(*this, s, rules);
        // A block left without a replacement is not programmed: the socket fails.
        if (w.unreplaced != 0) rba::ReportReserveShort(*this, s, label);
        dbgprintf("dwBadBlkCnt : %4X \n", static_cast<unsigned>(w.count));
        info.dwBadBlkCnt = static_cast<uint16_t>(w.count);
        dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", static_cast<unsigned>(w.count), static_cast<unsigned>(s));
        rba::MapUserBlocks(*this, m_maps, s, m_usUBAStart, rules, label, true);
        dbgprintf("fill a dwBlockMap End\n");
        dbgprintf("dwDeviceBlk : %d\n", static_cast<int>(m_usBBTBlk));
        // The tables stay in their blocks: a bad one fails the socket.
        for (ulong b : {m_usBBTBlk, m_usBBTDupBlk}) {
            if (IsListed(s, b)) {
                char text[kEvtLogLineMax + 1];
                std::snprintf(text, sizeof text, "Not enough blocks for bad block table area %d on DUT%d \n",
                              static_cast<int>(b), label);
                FailSockets(1u << s, 1, text);
            }
            m_maps.Set(s, b, b);
        }
    }
    dbgprintf("============Bad Block ReAlocate Debug Log============\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        dbgprintf("SOCKET = %d\n", static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1)));
        for (ulong i = 0; i < m_dev_blocks; ++i)
            if (m_maps.Lookup(s, i) != i)
                dbgprintf("Log Block#%d\t Phy Block#%d\n", static_cast<int>(i), static_cast<int>(m_maps.Lookup(s, i)));
        dbgprintf("-------------------------\n");
    }
}

void BBMgrGORVANA::BMPBufferGenerate() {
    dbgprintf("BBMgrRBA4VKT::BMPBufferGenerate()\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* page = m_bbt_page_p[s].get();
        if (page == nullptr) continue;
        const BadBlkInfo& info = m_stBadBlkInfo[s];
        std::memset(page, 0xFF, m_page_sz_bytes);
        hw::store_be16(page, info.wMagic);
        hw::store_le16(page + 2, info.dwBadBlkCnt);
        dbgprintf("BBMgrRBA4VKT::Make BadBlock Table Data\n");
        // The pairs below the tables in list order; each listed table block
        // keeps an 0xFF slot (Initialize checked that the page holds them all).
        uchar* slot = page + kHeaderBytes;
        const ulong listed = Listed(s);
        for (ulong k = 0; k < listed; ++k) {
            const BadBlkTable& e = m_bb_list_p[s][k];
            if (e.blk_num >= m_usBBTBlk) continue;
            hw::store_le16(slot, static_cast<uint16_t>(e.blk_num));
            hw::store_le16(slot + 2, static_cast<uint16_t>(e.value));
            slot += kSlotBytes;
        }
        uchar* spare = page + m_mainarea_sz_bytes;
        if (m_mainarea_sz_bytes >= 512 && m_spare_sz_bytes >= kEccAt + 3) Calculate_ECC(page, spare + kEccAt);
        dbgprintf("=========== Bad Block Information Page View ===================\n");
        for (ulong line = 0; line < 10; ++line) {
            dbgprintf("0x%8Xh : ", static_cast<unsigned>(line * 16));
            for (ulong k = 0; k < 16; ++k) dbgprintf("%3X ", static_cast<unsigned>(page[line * 16 + k]));
            dbgprintf("\n");
        }
        dbgprintf("=========== Bad Block Information Spare View ===================\n");
        for (ulong line = 0; line < 4 && (line + 1) * 16 <= m_spare_sz_bytes; ++line) {
            dbgprintf("0x%8Xh : ", static_cast<unsigned>(line * 16));
            for (ulong k = 0; k < 16; ++k) dbgprintf("%3X", static_cast<unsigned>(spare[line * 16 + k]));
            dbgprintf("\n");
        }
        dbgprintf("===============================================================\n");
    }
}
