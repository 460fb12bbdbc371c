// BBMgr_KT310_Broadcom ("BroadCom XOR Remapping", 0x56): the 16-partition
// layout for a target that sees the device through an address window: its
// byte address a is device address (a + offset) XOR 0x1FC00000, so the
// device's 4 MiB regions appear in reverse order. The image, the partition
// table and the program range are in the target's (logical) block order.
// Per socket, the listed bad blocks are converted to logical numbers; each
// partition's image blocks go to the good logical blocks of its span in
// order, and each logical block to the device block behind it. No
// descriptor; every page is the image page.
//
// Refused: a device size for which the window does not send the logical
// blocks 0 .. m_dev_blocks - 1 to distinct device blocks of the device, and
// a used partition that starts beyond the window's 512 MiB.
#include <algorithm>
#include <cstdio>

#include "BBMgr_MpfVariants.h"
#include "platform/Ose.h"

namespace {

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 118},
    /*endBeyond*/ {errs::kSetting, 124},
    /*layout*/ {errs::kSetting, 139},
    /*alloc*/ {errs::kSetting, 168},
    /*pageSize*/ {errs::kSetting, 180},
    /*width*/ {errs::kSetting, 221},
    /*markOffset*/ {errs::kSetting, 214},
    /*assertEnd*/ {errs::kInternal, 262},
    /*assertStart*/ {errs::kInternal, 263},
};
constexpr BadBlockMgr::ErrorSite kErrStartBeyondWindow{errs::kSetting, 131};
constexpr BadBlockMgr::ErrorSite kErrDeviceSize{errs::kSetting, 152};

}  // namespace

namespace xorwindow {

uint32_t StartOffset(uint32_t blockBytes, uint32_t blocks) {
    const uint64_t total = uint64_t{blockBytes} * blocks;
    if (total <= 0x08000000u) return 0x18000000u;
    if (total <= 0x10000000u) return 0x10000000u;
    return 0;
}

uint32_t ToLogical(uint32_t devBlock, uint32_t blockBytes, uint32_t offset) {
    if (blockBytes == 0) return 0;
    return (((devBlock * blockBytes) ^ kXor) - offset) / blockBytes;
}

uint32_t ToDevice(uint32_t logBlock, uint32_t blockBytes, uint32_t offset) {
    if (blockBytes == 0) return 0;
    return ((logBlock * blockBytes + offset) ^ kXor) / blockBytes;
}

bool CoversDevice(uint32_t blockBytes, uint32_t blocks, uint32_t offset) {
    if (blockBytes == 0 || uint64_t{blockBytes} * blocks > 0xFFFFFFFFu) return false;
    // A conversion with a left inverse is one to one: every logical block
    // must land on the device and convert back to itself.
    for (uint32_t p = 0; p < blocks; ++p) {
        const uint32_t d = ToDevice(p, blockBytes, offset);
        if (d >= blocks || ToLogical(d, blockBytes, offset) != p) return false;
    }
    return true;
}

}  // namespace xorwindow

const MpfVariant& BBMgr_KT310_Broadcom::Variant() const { return MpfVariantRow(MpfVariantId::k56); }
const BBMgr_QualcommMPF::MpfSites& BBMgr_KT310_Broadcom::Sites() const { return kSites; }

BBMgr_KT310_Broadcom::~BBMgr_KT310_Broadcom() {
    for (HostArray<ulong>& list : m_logBad) list.Reset();
    ClaimDtorLine(Variant().dtorText);
}

void BBMgr_KT310_Broadcom::ReadPartitions() {
    BBMgr_MpfVariant::ReadPartitions();
    const ulong blockBytes = BlockBytes();
    if (!xorwindow::CoversDevice(blockBytes, m_dev_blocks, xorwindow::StartOffset(blockBytes, m_dev_blocks)))
        Raise(kErrDeviceSize, FileName(), "XOR remapping does not support this device size.");
    // Beyond the window's 512 MiB the conversion gives no device block.
    for (int n = 0; n < m_PartCount; ++n)
        if (m_parts[n].used && m_parts[n].start >= xorwindow::kWindow / blockBytes)
            Raise(kErrStartBeyondWindow, FileName(), "Partition Start Address is invalid value.");
}

void BBMgr_KT310_Broadcom::Initialize() {
    BBMgr_MpfVariant::Initialize();
    m_dwStartOffset = xorwindow::StartOffset(BlockBytes(), m_dev_blocks);
    dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks),
              static_cast<unsigned>(m_dwStartOffset));
    for (HostArray<ulong>& list : m_logBad)
        if (list.get() == nullptr || list.size() != m_blk_bad_max)
            list.Allocate(m_prog_api_p, m_blk_bad_max, 0, Sites().alloc, FileName(), kNoHostMemoryText);
}

BadBlockMgr::ulong BBMgr_KT310_Broadcom::LogicalBadBlocks(int s, const ulong** out) const {
    *out = m_logBad[s].get();
    return m_logCount[s];
}

bool BBMgr_KT310_Broadcom::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    m_failedMask = 0;
    m_hostStopped = false;
    if (stop) return true;
    const ulong blockBytes = BlockBytes();
    m_dwStartOffset = xorwindow::StartOffset(blockBytes, m_dev_blocks);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_logCount[s] = 0;
        ulong* list = m_logBad[s].get();
        if (list == nullptr) continue;
        ulong* bad = nullptr;
        const ulong n = std::min<ulong>(partition::SortedBadBlocks(*this, s, &bad), m_logBad[s].size());
        for (ulong i = 0; i < n; ++i) list[i] = xorwindow::ToLogical(bad[i], blockBytes, m_dwStartOffset);
        std::sort(list, list + n);
        m_logCount[s] = n;
    }
    MapBlocks();
    return false;
}

void BBMgr_KT310_Broadcom::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_maps.Fill(s, partition::kNoBlock);
        for (int n = 0; n < m_PartCount; ++n) m_badCountsP[s][n] = 0;
        const ulong* bad = m_logBad[s].get();
        const ulong count = bad != nullptr ? m_logCount[s] : 0;
        for (int n = 0; n < m_PartCount; ++n)
            if (IsPartitionUsed(n)) MapPartition(s, n, bad, count);
    }
}

void BBMgr_KT310_Broadcom::WalkPartition(int s, int n, const ulong* bad, ulong count, ulong writeFrom, ulong last) {
    // The walk in logical numbers, then each entry to the device block
    // behind it; a logical block past the device has none.
    BBMgr_MpfVariant::WalkPartition(s, n, bad, count, writeFrom, last);
    const ulong blockBytes = BlockBytes();
    const partition::PartitionSpec& p = m_partsP[n];
    for (uint64_t k = std::max(p.start, writeFrom); k <= last && k < m_maps.Entries(); ++k) {
        const ulong blk = static_cast<ulong>(k);
        const ulong logical = m_maps.Lookup(s, blk);
        m_maps.Set(s, blk,
                   logical < m_dev_blocks ? xorwindow::ToDevice(logical, blockBytes, m_dwStartOffset)
                                          : partition::kNoBlock);
    }
}
