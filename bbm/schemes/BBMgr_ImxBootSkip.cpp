// BBMgr_ImxBootSkip: the boot copy of the i.MX boot skips
// (BBMgr_ImxBootSkip.h).
#include "BBMgr_ImxBootSkip.h"

#include <cstring>

#include "ImageRecords.h"
#include "platform/Endian.h"

bool BBMgr_ImxBootSkip::ReadBootCopy() {
    const uint32_t bytes = CopyBytes();
    m_ws = nullptr;
    if (m_dev_blocks <= kTopBlocks) return false;
    m_ws = imgrec::Workspace(*this, *m_prog_api_p, m_layout->file, 5 * bytes,
                             imgrec::Failure{m_layout->workspace, imgrec::kSmallWorkspace.text});
    const uint64_t offset = uint64_t{m_pages_per_blk} * m_page_sz_bytes * (m_dev_blocks - kTopBlocks);
    uint32_t got = 0;
    if (offset <= UINT32_MAX) {
        uint8_t* dst = m_ws;
        got = m_prog_api_p->ImageWorkspaceRead(static_cast<uint32_t>(offset), &dst, bytes);
        if (got > bytes) got = 0;
    }
    if (got < bytes) std::memset(m_ws + got, 0xFF, bytes - got);
    return hw::load_le32(m_ws) == kSignature;
}

void BBMgr_ImxBootSkip::ReadRecords() {
    const ulong mapped = SkipMapped();
    for (uint32_t i = 0; i < kRecords; ++i) {
        Record& r = m_records[i];
        r.use = hw::load_le32(m_ws + RecordAt(i) + 4);
        r.block = hw::load_le32(m_ws + RecordAt(i) + 8);
        if (r.use == kUnusedRecord) continue;
        // Mapped: the skip's blocks and the top four.
        if (r.block >= m_dev_blocks || (r.block >= mapped && r.block < m_dev_blocks - kTopBlocks))
            Raise(m_layout->record, m_layout->file, nullptr);
    }
}

void BBMgr_ImxBootSkip::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_ws == nullptr) return;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) std::memcpy(CopyOf(k), m_ws, CopyBytes());
}

bool BBMgr_ImxBootSkip::PlaceAndPersonalise() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    FillMaps(kTopBlocks);
    if (m_ws == nullptr) return false;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) Personalise(k, CopyOf(k));
    return false;
}

void BBMgr_ImxBootSkip::WriteCommonFields(int k, uint8_t* ksq) const {
    // The block after the data area: where the target's own data begin.
    const ulong mapped = SkipMapped();
    hw::store_le32(ksq + kBlockAt, mapped >= kTopBlocks ? DeviceBlock(k, mapped - kTopBlocks) : partition::kNoBlock);
    hw::store_le32(ksq + kCountAt, Listed(k));
    for (uint32_t i = 0; i < kRecords; ++i)
        if (m_records[i].use != kUnusedRecord)
            hw::store_le32(ksq + RecordAt(i) + 8, DeviceBlock(k, m_records[i].block));
}

bool BBMgr_ImxBootSkip::TopPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4]) {
    if (m_ws == nullptr || blk < m_dev_blocks - kTopBlocks || blk >= m_dev_blocks || page >= m_layout->copyPages)
        return false;
    mode = DATA_MODE_PER_SOCKET;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) ptrs[k] = CopyOf(k) + page * m_page_sz_bytes;
    return true;
}
