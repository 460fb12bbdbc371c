// Skip BBT ("Skip BBT", 0xF7): BBMgr_Skip_BBT.h has the on-flash layout.
#include "BBMgr_Skip_BBT.h"

#include <cstring>

#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_BBT";
constexpr BadBlockMgr::ErrorSite kErrNoBuffer{errs::kSetting, 70};

}  // namespace

void BBMgr_Skip_BBT::Initialize() {
    BadBlockMgr::Initialize();
    m_table_len = m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0;
    ulong end = m_dev_blocks;
    if (!m_prog_api_p->SFValueGet(m_spec_func_end, &end)) end = m_dev_blocks;
    m_end_blk = static_cast<ushort>(end);
    for (ulong i = m_end_blk; i < m_dev_blocks; ++i) m_prog_api_p->BlockRangeSet(kRangeProgram, i, kBlockOut);
    m_prog_api_p->BlockRangeSet(kRangeProgram, 0, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_table_p[s].get() == nullptr)
            m_table_p[s].Allocate(m_prog_api_p, 2 * m_table_len + 2, 0xFF, kErrNoBuffer, kFile, kNoHostMemoryText);
        if (m_page_p[s].get() == nullptr)
            m_page_p[s].Allocate(m_prog_api_p, m_page_sz_bytes + kPageSlack, 0xFF, kErrNoBuffer, kFile,
                                 kNoHostMemoryText);
    }
    BlocksCapacityCheck(m_table_len);
}

BadBlockMgr::ulong BBMgr_Skip_BBT::NumBlocksProgGet() { return m_img_blocks < m_table_len ? m_img_blocks : m_table_len; }

BadBlockMgr::ulong BBMgr_Skip_BBT::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_Skip_BBT::BadBlocksReadNotify() {
    const bool stop = BBMgr_Skip::BadBlocksReadNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) std::memset(m_table_p[s].get(), 0xFF, 2 * m_table_len + 2);
    for (ulong i = 0; i < m_table_len; ++i) {
        ulong phys[4];
        BBMgr_Skip::BlockNumTranslate(i, phys);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            hw::store_be16(m_table_p[s].get() + 2 * i, static_cast<uint16_t>(phys[s]));
    }
    return stop;
}

void BBMgr_Skip_BBT::BuildPage(int s, ulong page) {
    uint8_t* p = m_page_p[s].get();
    std::memset(p, 0xFF, m_page_sz_bytes);
    // Logical blocks the socket has no good block for read 0xFFFF.
    const ulong listed = Listed(s);
    const ulong limit = listed < m_table_len ? m_table_len - listed : 0;
    const uint64_t perPage = m_mainarea_sz_bytes / 2;
    const uint64_t first = uint64_t{page} * perPage;
    for (uint64_t j = 0; j < perPage && first + j < limit; ++j)
        std::memcpy(p + 2 * j, m_table_p[s].get() + 2 * (first + j), 2);
}

void BBMgr_Skip_BBT::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk != 0) {
        mode = DATA_MODE_SHARED;
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        BuildPage(s, page);
        ptrs[s] = m_page_p[s].get();
    }
}

BBMgr_Skip_BBT::~BBMgr_Skip_BBT() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_table_p[s].Reset();
        m_page_p[s].Reset();
    }
    dbgprintf("BBMgr_Skip: dtor\n");
}
