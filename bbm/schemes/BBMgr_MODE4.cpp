// Vornell Mode4 ("Vornell Mode4 style", 0x35) and the table-page code that
// Mode5 shares (BBMgr_MODE4.h has the on-flash layout).
#include "BBMgr_MODE4.h"

#include <cstdio>
#include <cstring>

#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_MODE4";
constexpr BadBlockMgr::ErrorSite kErrPageRequest{errs::kOutOfRange, 120};

}  // namespace

const char* const BBMgr_VornellTable::m_spec_func_offset = "device blocks offset";

const BBMgr_VornellTable::Format BBMgr_MODE4::kFormat{"NAND128MMODE4", 1, 19, 0xFF, false, kFile};

void BBMgr_VornellTable::Initialize() {
    BadBlockMgr::Initialize();
    for (auto& p : m_table_page_p)
        if (!p) p = std::make_unique<uint8_t[]>(m_page_sz_bytes);
    m_blk_offset = 0;
    if (!m_prog_api_p->SFValueGet(m_spec_func_offset, &m_blk_offset)) m_blk_offset = 0;
    if (m_format.putTableInRanges) {
        const ulong table = NumBlocksProgGet() - 1;
        m_prog_api_p->BlockRangeSet(kRangeProgram, table, kBlockIn);
        m_prog_api_p->BlockRangeSet(kRangeErase, table, kBlockIn);
        m_prog_api_p->BlockRangeCommit();
    }
    // What the image may fill: the blocks after the offset, less the reserve.
    const uint64_t used = uint64_t{m_blk_offset} + m_blk_bad_max;
    BlocksCapacityCheck(used < m_dev_blocks ? m_dev_blocks - used : 0);
}

BadBlockMgr::ulong BBMgr_VornellTable::NumBlocksReadGet() {
    const ulong usable = m_dev_blocks - m_blk_offset - m_blk_bad_max;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

BadBlockMgr::ulong BBMgr_VornellTable::NumBlocksProgGet() {
    return BBMgr_VornellTable::NumBlocksReadGet() + (m_blk_offset == 0 ? 1u : 0u);
}

bool BBMgr_VornellTable::IsTableBlock(ulong blk) { return m_blk_offset == 0 && blk == NumBlocksProgGet() - 1; }

void BBMgr_VornellTable::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    if (IsTableBlock(logBlk)) {
        BBMgr_Skip::BlockNumTranslate(0, phys);
        return;
    }
    BBMgr_Skip::BlockNumTranslate(logBlk + m_blk_offset + 1, phys);
}

void BBMgr_VornellTable::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                     ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(kErrPageRequest, m_format.file, nullptr);
    if (!IsTableBlock(blk)) {
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_built[s] ? m_table_page_p[s].get() : nullptr;
}

bool BBMgr_VornellTable::Fits(int s) const {
    const ulong n = Listed(s);
    if (uint64_t{n} + 1 > m_format.countMax) return false;
    if (m_format.firstEntry + 2 * uint64_t{n} > m_page_sz_bytes) return false;
    for (ulong i = 0; i < n; ++i)
        if (m_bb_list_p[s][i].blk_num > kLargestEntry) return false;
    return true;
}

void BBMgr_VornellTable::BuildPage(int s) {
    uint8_t* p = m_table_page_p[s].get();
    const ulong n = Listed(s);
    std::memset(p, 0xFF, m_page_sz_bytes);
    std::memcpy(p, m_format.signature, kSignatureBytes);
    p[kSignatureBytes] = 0x00;
    // 14 and 15 stay 0xFF.
    if (m_format.countBytes == 1) {
        p[kCountAt] = static_cast<uint8_t>(n + 1);
        p[kCountAt + 1] = 0x00;
    } else {
        hw::store_le16(p + kCountAt, static_cast<uint16_t>(n + 1));
    }
    for (uint32_t i = kCountAt + m_format.countBytes; i < m_format.firstEntry; ++i) p[i] = 0x00;
    for (ulong i = 0; i < n; ++i)
        hw::store_le16(p + m_format.firstEntry + 2 * i, static_cast<uint16_t>(m_bb_list_p[s][i].blk_num));
    m_built[s] = true;
}

bool BBMgr_VornellTable::BadBlocksReadNotify() {
    for (bool& b : m_built) b = false;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (Fits(s)) {
            BuildPage(s);
            continue;
        }
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, kDoesNotFitText, static_cast<int>(SocketNumChange(s + 1)));
        if (FailSockets(1u << s, 0, text)) stop = true;
    }
    return stop;
}

BBMgr_MODE4::~BBMgr_MODE4() { dbgprintf("BBMgr_MODE4: dtor\n"); }
