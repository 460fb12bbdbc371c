// BBMgr_VQX_BBT ("Skip_VQX_BBT", 0xE3) and the implementation it shares with
// BBMgr_VQX_BBT_MPF (0xF4): two table copies per socket on its two highest
// good blocks, the layout BBMgr_VqxBbt.h opens with.
#include <cstdio>
#include <cstring>

#include "BBMgr_VqxBbt.h"
#include "Hamming.h"
#include "HostBuffer.h"
#include "ImageRecords.h"
#include "LM_Phapi.h"
#include "MtdTable.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr BadBlockMgr::ErrorSite kErrGeometry{errs::kSetting, 60};
constexpr BadBlockMgr::ErrorSite kErrTableSize{errs::kSetting, 105};
constexpr BadBlockMgr::ErrorSite kErrMaps{errs::kSetting, 112};
constexpr imgrec::Failure kSmallWorkspace{{errs::kWorkspace, 140}, imgrec::kSmallWorkspace.text};

constexpr char kHeaderTag[] = "BBT";
constexpr uint32_t kFailFlag = 1;  // a socket failed for its bad blocks: operation 6, value 0, flag 1

}  // namespace

void BBMgr_VqxBbt::CheckGeometry() {
    // The copies are pages of 2048 + 64 bytes, handed out as device pages;
    // the two table blocks need a device of more than two blocks.
    if (m_mainarea_sz_words != kMainBytes || m_dev_width != 8 || m_spare_sz_bytes != kSpareBytes || m_dev_blocks < 3)
        Raise(kErrGeometry, m_file, "Not supported NAND GEOMETRY ");
    m_bb_mark_offset = kMarkOffset;
}

void BBMgr_VqxBbt::Initialize() {
    BadBlockMgr::Initialize();
    ReadSettings();
    if (m_dev_blocks > kMaxBlocks)
        Raise(kErrTableSize, m_file, "Bad block manager does not support creating tables larger than 1 page.");
    m_maps.Allocate(*this, m_dev_blocks, kErrMaps, m_file, HostBuffer::kTextNoEnoughAllocatedCapital);
    PlanDataRange();
    for (ulong b : {m_dev_blocks - 1, m_dev_blocks - 2}) m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
    m_ws = imgrec::Workspace(*this, *m_prog_api_p, m_file, kWorkspaceBytes, kSmallWorkspace);
}

void BBMgr_VqxBbt::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgr_VqxBbt::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    if (m_ws != nullptr && blk < m_dev_blocks && blk + 2 >= m_dev_blocks && page < 2) {
        // Pages 0 and 1 of the last image block: the primary copy; of the one before: the mirror.
        const ulong p = blk == m_dev_blocks - 1 ? page : page + 2;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = CopyPage(s, p);
        partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

void BBMgr_VqxBbt::PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(blk, page, p, info);
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) != 0 && m_maps.Lookup(s, blk) >= m_dev_blocks) p = nullptr;
}

void BBMgr_VqxBbt::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    ResetCopies();
}

void BBMgr_VqxBbt::ResetCopies() {
    if (m_ws == nullptr) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (ulong p = 0; p < kCopyPages; ++p) {
            uchar* page = CopyPage(s, p);
            std::memset(page, 0xFF, kCopyPageBytes);
            if (p % 2 == 0) std::memset(page, 0x00, kHeaderZeroBytes);
        }
}

bool BBMgr_VqxBbt::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_maps.Fill(s, partition::kNoBlock);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        bool failed = false;
        if (MapData(s, bad, n, failed)) stop = true;
        // The primary copy on the highest good block, the mirror on the next below.
        ulong top[2] = {partition::kNoBlock, partition::kNoBlock};
        partition::HighestGood(bad, n, m_dev_blocks - 1, 0, 2, top);
        m_maps.Set(s, m_dev_blocks - 1, top[0]);
        m_maps.Set(s, m_dev_blocks - 2, top[1]);
        // One failure per socket: a socket that failed for its data is not checked again.
        if (!failed && CheckTableBlocks(s)) stop = true;
        if (m_ws != nullptr) FillCopy(s);
    }
    return stop;
}

bool BBMgr_VqxBbt::CheckTableBlocks(int s) {
    for (ulong t = m_dev_blocks - 2; t < m_dev_blocks; ++t) {
        const ulong dev = m_maps.Lookup(s, t);
        if (dev >= m_dev_blocks) continue;
        for (ulong k = 0; k + 2 < m_dev_blocks; ++k) {
            if (m_maps.Lookup(s, k) != dev || !IsDataBlock(k)) continue;
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "BB table block %d holds image data on DUT%d \n", static_cast<int>(dev),
                          SktLabel(s));
            return FailSockets(1u << s, kFailFlag, text);
        }
    }
    return false;
}

void BBMgr_VqxBbt::FillCopy(int s) {
    const ulong listed = Listed(s);
    for (ulong copy = 0; copy < 2; ++copy) {
        uchar* header = CopyPage(s, 2 * copy);
        std::memcpy(header, kHeaderTag, 3);
        header[kCopyIndexAt] = static_cast<uchar>(copy);
        header[kVersionAt] = kVersion;
        hw::store_le32(header + kCountAt, listed);
        uchar* table = CopyPage(s, 2 * copy + 1);
        for (ulong i = 0; i < listed; ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            if (b < m_dev_blocks) mtdbbt::MarkBad(table, b);
        }
    }
    for (ulong p = 0; p < kCopyPages; ++p) {
        uchar* page = CopyPage(s, p);
        for (ulong m = 0; m < kCodes; ++m) hw::store_le16(page + kMainBytes + 2 * m, hamming::Vqx16(page + 256 * m));
    }
}

// ---- BBMgr_VQX_BBT: the data by the skip -----------------------------------------

BadBlockMgr::ulong BBMgr_VQX_BBT::DataBlocks() const {
    const uint64_t reserve = uint64_t{m_blk_bad_max} + 2;
    return m_dev_blocks > reserve ? static_cast<ulong>(m_dev_blocks - reserve) : 0;
}

void BBMgr_VQX_BBT::PlanDataRange() {
    // Logical blocks N - max - 2 .. N - 3 have no room of their own: out.
    for (ulong b = DataBlocks(); b + 2 < m_dev_blocks; ++b) m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockOut);
}

bool BBMgr_VQX_BBT::MapData(int s, const ulong* bad, ulong n, bool& /*failed*/) {
    // The skip (the j-th good block) for every logical block j that has a
    // device block on every socket: j < N - max.
    if (m_dev_blocks > m_blk_bad_max)
        partition::SkipWalk(m_maps, s, bad, n, 0, m_dev_blocks - m_blk_bad_max - 1, 0, partition::SkipSearch::kFromStart);
    return false;
}

bool BBMgr_VQX_BBT::IsDataBlock(ulong logBlk) const { return logBlk < DataBlocks(); }

BBMgr_VQX_BBT::~BBMgr_VQX_BBT() { dbgprintf("BBMgr_VQX_BBT: dtor\n"); }
