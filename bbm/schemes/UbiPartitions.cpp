// What the two UBI partition schemes share (BBMgr_UbiPartitions.h): the
// image header, its checks, the program range, the per-socket maps with
// the added erased blocks, and the page guards.
#include <cstdio>
#include <cstring>

#include "BBMgr_UbiPartitions.h"
#include "ImageRecords.h"
#include "platform/Ose.h"

namespace {

using ulong = BadBlockMgr::ulong;
using Record = UbiPartitionScheme::Record;

constexpr imgrec::Field<Record> kRecordFields[] = {
    {&Record::LStart, 0, 4},
    {&Record::LSize, 4, 4},
    {&Record::PStart, 8, 4},
    {&Record::PSize, 12, 4},
};
static_assert(imgrec::RecordBytes(kRecordFields) == UbiPartitionScheme::kRecordBytes);

}  // namespace

UbiPartitionScheme::~UbiPartitionScheme() {
    m_maps.Free(m_prog_api_p);
    for (HostBuffer& page : m_pHeaderPage) page.Reset();
}

void UbiPartitionScheme::ReadImage(uint64_t offset, uchar* dst, ulong size, bool swapPairs) const {
    const uint64_t imageBytes = uint64_t{m_img_blocks} * m_pages_per_blk * m_page_sz_bytes;
    imgrec::ImageReader r(*this, *m_prog_api_p, V().file, imageBytes, m_page_sz_bytes, m_mainarea_sz_bytes);
    r.SetBadRequest(imgrec::kShortRead);
    r.Read(offset, dst, size, imgrec::ImageReader::Options{false, swapPairs, false});
}

void UbiPartitionScheme::ReadHeader() {
    uchar raw[4];
    ReadImage(kCountOffset, raw, sizeof raw, false);
    m_num_partitions = imgrec::Load(raw, 4, imgrec::Order::kLittle);
    uchar records[kPartitions * kRecordBytes];
    ReadImage(kRecordsOffset, records, sizeof records, m_dev_word_size == 2);
    for (int i = 0; i < kPartitions; ++i) m_parts[i] = imgrec::Parse(records + i * kRecordBytes, kRecordFields);
    ReadImage(kFlagsOffset, IsUBIFS, kPartitions, false);
    m_listed = 0;
    while (m_listed < kPartitions && m_parts[m_listed].LSize != 0) ++m_listed;
    if (m_num_partitions == 0) Raise(V().noPartitions, V().file, "Image Error: Number of Partitions set to 0.");
}

// The records come from the image: every one in use must describe blocks
// that exist, inside its own partition, apart from every other one, before
// any of them reaches the host's ranges or the maps.
void UbiPartitionScheme::CheckHeader() const {
    char text[kEvtLogLineMax + 1];
    auto fail = [&](const char* rule, int i) {
        std::snprintf(text, sizeof text, "Image Error: Partition %d %s", i, rule);
        Raise(V().headerRule, V().file, text);
    };
    uint64_t realEnd = kHeaderBlocks;
    for (int i = 0; i < m_listed; ++i) realEnd += m_parts[i].LSize;
    for (int i = 0; i < kPartitions; ++i) {
        const Record& r = m_parts[i];
        if (r.LSize == 0) continue;
        if (i > m_listed) fail("follows an empty entry.", i);
        if (r.LSize > r.PSize) fail("data exceeds its size.", i);
        if (uint64_t{r.PStart} + r.PSize > m_dev_blocks) fail("exceeds device size.", i);
        const uint64_t first = uint64_t{r.LStart} + 1, end = first + r.LSize;
        if (end > realEnd || end > m_img_blocks) fail("data outside the image layout.", i);
        for (int j = 0; j < i; ++j) {
            const Record& o = m_parts[j];
            const uint64_t oFirst = uint64_t{o.LStart} + 1;
            if (first < oFirst + o.LSize && oFirst < end)
                fail("data outside the image layout.", i);
        }
        for (int j = 0; j < i; ++j) {
            const Record& o = m_parts[j];
            if (r.PStart < uint64_t{o.PStart} + o.PSize && o.PStart < uint64_t{r.PStart} + r.PSize)
                fail("overlaps another partition.", i);
        }
    }
}

void UbiPartitionScheme::PlanRanges() {
    FlashProgAPI& api = *m_prog_api_p;
    m_tot_img_blks = kHeaderBlocks;
    for (int i = 0; i < m_listed; ++i) m_tot_img_blks += m_parts[i].LSize;
    m_tot_real_img_blks = m_tot_img_blks;
    api.BlockRangeSet(kRangeProgram, 0, kBlockOut);
    api.BlockRangeCommit();
    for (int i = 0; i < m_listed; ++i) {
        const Record& r = m_parts[i];
        if (!IsUbi(i)) continue;
        for (ulong b = r.LStart + 1; b <= r.LStart + r.LSize; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockIn);
        api.BlockRangeCommit();
        const ulong start = m_tot_img_blks;
        if (start >= m_img_blocks) RaiseAssert(V().assertStart, V().file, "assert failed: dwSt < m_img_blocks");
        const uint64_t end = BlankEnd(i, uint64_t{start} + (r.PSize - r.LSize));
        if (V().endMayReachImage ? end > m_img_blocks : end >= m_img_blocks)
            RaiseAssert(V().assertEnd, V().file, V().endAssertText);
        m_Blank_info[i] = {start, static_cast<ulong>(end)};
        for (ulong b = start; b < end; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockIn);
        api.BlockRangeCommit();
        m_tot_img_blks += r.PSize - r.LSize;
    }
    for (ulong b = m_tot_img_blks; b < m_img_blocks; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeCommit();
}

void UbiPartitionScheme::Initialize() {
    const Variant& v = V();
    dbgprintf("%s::Initialize\n", v.cls);
    BadBlockMgr::Initialize();
    for (BlankRange& b : m_Blank_info) b = {};
    m_failedMask = 0;
    ReadHeader();
    if (v.logFlags)
        for (int i = 0; i < kPartitions; ++i) dbgprintf("Part[%d] : 0x%X ", i, static_cast<unsigned>(IsUBIFS[i]));
    CheckHeader();
    PlanRanges();
    m_maps.Allocate(*this, m_img_blocks, v.alloc, v.file, HostBuffer::kTextMallocFailed);
    for (int i = 0; i < m_listed; ++i) {
        if (!IsUbi(i)) {
            dbgprintf("UBIFSNONE[%d]\n", i);
            continue;
        }
        // Built again for every job: the header follows the image it serves.
        if (!m_pHeaderPage[i].Ok())
            m_pHeaderPage[i] = HostBuffer(m_prog_api_p, m_page_sz_bytes, v.alloc, v.file, HostBuffer::kTextMallocFailed);
        LoadHeaderPage(i, m_pHeaderPage[i].get());
    }
    dbgprintf("%s", v.loadedText);
    HostBuffer& blank = m_pHeaderPage[kBlankPage];
    if (!blank.Ok()) {
        blank = HostBuffer(m_prog_api_p, m_page_sz_bytes, v.alloc, v.file, HostBuffer::kTextMallocFailed);
        std::memset(blank.get(), 0xFF, m_page_sz_bytes);
    }
}

void UbiPartitionScheme::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    const bool log = V().logTranslation && logBlk < m_tot_img_blks && m_tot_img_blks - logBlk <= 10;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = m_maps.Lookup(s, logBlk);
        if (log)
            dbgprintf("skt = %d, blk = %d, actual blk = %d\n", s, static_cast<int>(logBlk), static_cast<int>(phys[s]));
    }
}

bool UbiPartitionScheme::BadBlocksReadNotify() {
    dbgprintf("%s::BadBlocksReadNotify\n", V().cls);
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) MapBlocks();
    return stop;
}

void UbiPartitionScheme::MapBlocks() {
    m_failedMask = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        dbgprintf("%s::MapBlocks \n", V().cls);
        m_maps.Fill(s, partition::kNoBlock);
        ulong* bad = nullptr;
        const ulong n = partition::SortedBadBlocks(*this, s, &bad);
        // Where each partition's data ends on this socket: its added blocks follow.
        ulong next[kPartitions]{};
        for (int i = 0; i < m_listed; ++i) {
            const Record& r = m_parts[i];
            const ulong listed = partition::CountListedIn(bad, n, r.PStart, r.PStart + r.PSize - 1);
            if (listed > r.PSize - r.LSize) {
                char text[kEvtLogLineMax + 1];
                std::snprintf(text, sizeof text, "Not enough blocks in partition %d on SKT %d \n", i, SktLabel(s));
                m_failedMask |= 1u << s;
                FailSockets(1u << s, 1, text);
            }
            if (m_dev_blocks <= r.LStart + r.LSize + 1)
                RaiseAssert(V().assertDevice, V().file, "assert failed: endPart<m_dev_blocks");
            next[i] = partition::SkipWalk(m_maps, s, bad, n, r.LStart + 1, r.LStart + r.LSize, r.PStart,
                                          partition::SkipSearch::kWholeList);
        }
        for (int i = 0; i < m_listed; ++i) {
            const BlankRange& b = m_Blank_info[i];
            if (!IsUbi(i) || b.start >= b.end) continue;
            const Record& r = m_parts[i];
            // The walk stops at the map's end: a clipped range has numbers beyond it.
            const ulong last = (b.end < m_img_blocks ? b.end : m_img_blocks) - 1;
            if (b.start > last) continue;
            partition::SkipWalk(m_maps, s, bad, n, b.start, last, next[i], partition::SkipSearch::kWholeList);
            const ulong pEnd = r.PStart + r.PSize;
            for (ulong k = b.start; k <= last; ++k) {
                const ulong dev = m_maps.Lookup(s, k);
                dbgprintf("m_dwBlockMap[%d][%d] = %d --> ", s, static_cast<int>(k), static_cast<int>(dev));
                if (dev >= pEnd) m_maps.Set(s, k, partition::kNoBlock);
                dbgprintf("m_dwBlockMap[%d][%d] = %d\n", s, static_cast<int>(k),
                          static_cast<int>(m_maps.Lookup(s, k)));
            }
        }
    }
    AfterMapBlocks();
}

int UbiPartitionScheme::UbiDataHolding(ulong blk) const {
    if (blk >= m_tot_real_img_blks) return -1;
    for (int i = 0; i < m_listed; ++i)
        if (IsUbi(i) && InData(i, blk)) return i;
    return -1;
}

int UbiPartitionScheme::UbiBlankHolding(ulong blk) const {
    if (blk < m_tot_real_img_blks || blk > m_tot_img_blks) return -1;
    for (int i = 0; i < m_listed; ++i)
        if (IsUbi(i) && InBlank(i, blk)) return i;
    return -1;
}

bool UbiPartitionScheme::PageErased(const uchar* page) const {
    const uchar* blank = m_pHeaderPage[kBlankPage].get();
    return page != nullptr && blank != nullptr && std::memcmp(page, blank, m_page_sz_bytes) == 0;
}

void UbiPartitionScheme::HeaderToSockets(int i, ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4]) {
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_maps.Lookup(s, blk) == partition::kNoBlock) {
            dbgprintf("Skip to program on skt %d: block_num == %d && page_num == %d\n", SktLabel(s),
                      static_cast<int>(blk), static_cast<int>(page));
            ptrs[s] = nullptr;
        } else {
            ptrs[s] = m_pHeaderPage[i].get();
        }
    }
}

void UbiPartitionScheme::Guard(ulong blk, DATA_MODE_E& mode, uchar* ptrs[4]) const {
    partition::WithholdSockets(m_failedMask, mode, ptrs);
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}
