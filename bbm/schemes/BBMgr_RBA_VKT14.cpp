// BBMgrRBAVKT14 (0x115): see BBMgr_RBA_VKT14.h for the on-flash layout.
#include "BBMgr_RBA_VKT14.h"

#include <cstdio>
#include <cstring>

#include "ReedSolomon.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_RBA_VKT14";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrImage{errs::kSetting, 112};
constexpr ErrorSite kErrUba{errs::kSetting, 115};
constexpr ErrorSite kErrRba{errs::kSetting, 118};
constexpr ErrorSite kErrTableSize{errs::kSetting, 127};
constexpr ErrorSite kErrAlloc{errs::kSetting, 134};
constexpr ErrorSite kErrBlankPage{errs::kSetting, 146};

const rs::Code& ChunkCode() {
    static const rs::Code code(rs::codes::kGf10Chunk8);
    return code;
}

}  // namespace

BBMgrRBAVKT14::~BBMgrRBAVKT14() {
    dbgprintf("BBMgrRBAVKT14: dtor\n");
    m_maps.Free(m_prog_api_p);
    for (HostBuffer& p : m_bbt_page_p) p.Reset();
    m_PBankpage.Reset();
}

void BBMgrRBAVKT14::Calculate_ECC(uchar* chunk) { ChunkCode().Encode(chunk, chunk + kChunkData + kParityAt); }

void BBMgrRBAVKT14::BlankChunks(uchar* page) const {
    std::memset(page, 0, m_page_sz_bytes);
    for (ulong c = 0; c < Chunks(); ++c) {
        uchar* chunk = page + c * kChunk;
        std::memset(chunk + kChunkData, 0xFF, kChunkSpare);
        Calculate_ECC(chunk);
    }
}

void BBMgrRBAVKT14::Initialize() {
    m_usUBAStart = kUserStart;
    m_usRBAStart = kRbaStart;
    m_usBBTBlk = m_usUBABlkCnt = kBbtBlock;
    m_usRBABlkCnt = m_dev_blocks - kRbaStart;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Device Total Blocks=%d, Reserved Area Blocks = %d", static_cast<int>(m_dev_blocks),
                  static_cast<int>(m_usRBABlkCnt));
    PostLine(text);
    std::snprintf(text, sizeof text, "User Block Start=%d", static_cast<int>(m_usUBAStart));
    PostLine(text);
    if (m_img_blocks > m_dev_blocks) Raise(kErrImage, kFile, "Image blks exceed device blks");
    if (m_dev_blocks <= 1) Raise(kErrUba, kFile, "UBA area exceeds device size.");
    if (m_dev_blocks < kRbaStart) Raise(kErrRba, kFile, "RBA area exceeds device size.");
    if (m_blk_bad_max > m_usRBABlkCnt) m_blk_bad_max = m_usRBABlkCnt;
    BadBlockMgr::Initialize();
    // The chunks of one page must hold every entry a list can have.
    if (ListCapacity() > TableEntries()) Raise(kErrTableSize, kFile, "Bad block table exceeds one page");

    FlashProgAPI& api = *m_prog_api_p;
    m_maps.Allocate(*this, m_dev_blocks, kErrAlloc, kFile, HostBuffer::kTextMallocFailed);
    for (HostBuffer& page : m_bbt_page_p) {
        if (!page.Ok()) page = HostBuffer(&api, m_page_sz_bytes, kErrAlloc, kFile, HostBuffer::kTextMallocFailed);
        std::memset(page.get(), 0, m_page_sz_bytes);
    }
    if (!m_PBankpage.Ok()) {
        m_PBankpage = HostBuffer(&api, m_page_sz_bytes, kErrBlankPage, kFile, "No enough space for malloc m_PBankpage.");
        BlankChunks(m_PBankpage.get());
    }

    api.BlockRangeSet(kRangeProgram, m_usBBTBlk, kBlockIn);
    dbgprintf("%d devices set enabled for BBT program", static_cast<int>(m_usBBTBlk));
    api.BlockRangeCommit();
    for (ulong b = m_usRBAStart; b < m_dev_blocks; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeCommit();
}

void BBMgrRBAVKT14::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    // Every block through the map, image block 0 too: it lies on device
    // block 1 (or its replacement), device block 0 being the table's.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgrRBAVKT14::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk == m_usBBTBlk) {
        if (page == 0) {
            dbgprintf("Map Block = %d\n", static_cast<int>(blk));
            mode = DATA_MODE_PER_SOCKET;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_bbt_page_p[s].get();
        } else {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_PBankpage.get();
        }
    }
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

// The scheme's own check instead of the base's: block 0 holds the table
// whether good or bad, so a bad block 0 is no reason to stop here.
bool BBMgrRBAVKT14::BadBlocksReadNotify() {
    bool failed = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int label = static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1));
        char text[kEvtLogLineMax + 1];
        text[0] = '\0';
        const ulong listed = m_bb_listed[s];
        if (listed > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks", label,
                          static_cast<int>(listed + 1));
            m_bb_listed[s] = m_blk_bad_max;
        } else {
            for (ulong i = 0; i < Listed(s); ++i) {
                const ulong b = m_bb_list_p[s][i].blk_num;
                if (b != 0 && b >= m_needed_good_blk_start && b - m_needed_good_blk_start < m_needed_good_blk_size) {
                    std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%d", label);
                    break;
                }
            }
        }
        if (text[0] != '\0' && FailSockets(1u << s, 1, text)) failed = true;
    }
    if (!failed) {
        MapBlocks();
        BMPBufferGenerate();
    }
    return failed;
}

void BBMgrRBAVKT14::MapBlocks() {
    dbgprintf("MapBlocks()\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) dbgprintf("BadBlockNum[%d] = %d\n", s, static_cast<int>(Listed(s)));
    dbgprintf("m_usRBAStart#%d\n", static_cast<int>(m_usRBAStart));
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int label = static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1));
        BadBlkInfo& info = m_stBadBlkInfo[s];
        info.dwMagic = kMagic;
        if (Listed(s) > m_blk_bad_max) rba::ReportReserveShort(*this, s, label);
        if (IsListed(s, 0)) rba::ReportBadBlockZero(*this, s, label);
        const rba::WalkRules rules{m_usRBAStart, m_usRBAStart, m_usRBAStart, false};
        const rba::WalkResult w = rba::ReplaceFromTop(*this, s, rules);
        info.dwBadBlkCnt = w.count;
        info.dwReDirectBlkIdx = w.redirect;
        dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", static_cast<unsigned>(w.count), static_cast<unsigned>(s));
        dbgprintf("m_stBadBlkInfo[skt].dwReDirectBlkIdx : %4X (%4X)\n", static_cast<unsigned>(w.redirect),
                  static_cast<unsigned>(s));
        rba::MapUserBlocks(*this, m_maps, s, m_usUBAStart, rules, label);
        // The table is written to device block 0.
        m_maps.Set(s, m_usBBTBlk, 0);
        dbgprintf("fill a dwBlockMap End\n");
    }
}

void BBMgrRBAVKT14::BMPBufferGenerate() {
    dbgprintf("BBMgrRBA4VKT::BMPBufferGenerate()\n");
    const ulong chunks = Chunks();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* page = m_bbt_page_p[s].get();
        if (page == nullptr) continue;
        dbgprintf("BBMgrRBA4VKT::Make BadBlock Table Data\n");
        const BadBlkInfo& info = m_stBadBlkInfo[s];
        // The stream, then into the chunks' data parts (Initialize checked
        // that they hold the whole list).
        const ulong bytes = rba::StreamBytes(Listed(s));
        HostBuffer scratch(m_prog_api_p, bytes, kErrAlloc, kFile, HostBuffer::kTextMallocFailed);
        rba::WriteStream(*this, s, kFormat, {info.dwBadBlkCnt, info.dwReDirectBlkIdx, 0}, m_usRBAStart, scratch.get());
        std::memset(page, 0, m_page_sz_bytes);
        for (ulong c = 0; c < chunks; ++c) {
            uchar* chunk = page + c * kChunk;
            const ulong from = c * kChunkData;
            if (from < bytes) std::memcpy(chunk, scratch.get() + from, bytes - from < kChunkData ? bytes - from : kChunkData);
            std::memset(chunk + kChunkData, 0xFF, kChunkSpare);
            Calculate_ECC(chunk);
        }
    }
}
