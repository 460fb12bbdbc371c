// BBMgr_Skip_Nimbrel ("Skip Nimbrel", 0x10B): plain skip, plus the
// partition head that the target's boot code reads from page 0 of image
// block 0 (layout in the header).
#include "BBMgr_Skip_Nimbrel.h"

#include <cstdio>
#include <cstring>

#include "Bch.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_Nimbrel";

constexpr BadBlockMgr::ErrorSite kErrMissing{errs::kSetting, 0};
constexpr BadBlockMgr::ErrorSite kErrUnused{errs::kSetting, 0};
constexpr BadBlockMgr::ErrorSite kErrPageSize{errs::kSetting, 0};
constexpr BadBlockMgr::ErrorSite kErrAlloc{errs::kSetting, 0};
constexpr BadBlockMgr::ErrorSite kErrNotContiguous{errs::kOutOfRange, 0};

constexpr BadBlockMgr::ulong kMainBytes = 2048;
constexpr BadBlockMgr::ulong kMinSpareBytes = 64;
constexpr BadBlockMgr::ulong kSectorBytes = 512;
constexpr BadBlockMgr::ulong kCodeAt = 3;  // the code's place in each spare quarter

constexpr const char* kNames[BBMgr_Skip_Nimbrel::kHeadEntries] = {"boot1", "boot2", "ctrl",  "nvdata",   "k0",
                                                                  "k1",    "root0", "root1", "NimbrelFS"};

}  // namespace

BBMgr_Skip_Nimbrel::~BBMgr_Skip_Nimbrel() {
    for (HostArray<uint8_t>& b : m_pPageBuf) b.Reset();
    m_pHead.Reset();
}

void BBMgr_Skip_Nimbrel::ReadPartitions() {
    // The head names nine partitions: a missing or unused one would put the
    // translation of 0xFFFFFFFF into it, so they must all be given.
    partition::ReadStartEndLength(*this, partition::kQmpOptionNames, kHeadEntries, m_parts, kErrMissing.line, kFile,
                                  {});
    for (int n = 0; n < kHeadEntries; ++n)
        if (!m_parts[n].used) Raise(kErrUnused, kFile, "Partition Start Address is invalid value.");
    for (int n = kHeadEntries; n < kPartitions; ++n) {
        partition::PartitionSpec& p = m_parts[n];
        p = partition::PartitionSpec{};
        p.length = 0;
        char name[48];
        partition::FormatOptionName(name, sizeof name, partition::kQmpOptionNames.prefix, n + 1,
                                    partition::kQmpOptionNames.first);
        m_prog_api_p->SFValueGet(name, &p.start);
        partition::FormatOptionName(name, sizeof name, partition::kQmpOptionNames.prefix, n + 1,
                                    partition::kQmpOptionNames.second);
        m_prog_api_p->SFValueGet(name, &p.end);
        partition::FormatOptionName(name, sizeof name, partition::kQmpOptionNames.prefix, n + 1,
                                    partition::kQmpOptionNames.third);
        m_prog_api_p->SFValueGet(name, &p.length);
        p.size = partition::SpanSize(p.start, p.end);
        p.used = p.start != partition::kUnused;
    }
}

void BBMgr_Skip_Nimbrel::CheckContiguous() {
    for (int i = 0; i + 1 < kPartitions && m_parts[i].used && m_parts[i + 1].used; ++i) {
        if (m_parts[i + 1].start == m_parts[i].end + 1u) continue;
        PostLine("BBMgr_Skip_Nimbrel::Initialize===> Partition table check failed!");
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Partition %d start %d not contiguous with Parition %d end %d\n", i + 1,
                      static_cast<int>(m_parts[i + 1].start), i, static_cast<int>(m_parts[i].end));
        PostLine(text);
        Raise(kErrNotContiguous, kFile, nullptr);
    }
}

void BBMgr_Skip_Nimbrel::Initialize() {
    BadBlockMgr::Initialize();
    // The head page carries four 512-byte quarters and their codes.
    if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < kMinSpareBytes)
        Raise(kErrPageSize, kFile, "Page Size is not supported");
    ReadPartitions();
    partition::ExcludeNonDataBlocks(*m_prog_api_p, m_parts, kPartitions, m_dev_blocks, m_PartGap);
    m_blocksize = m_pages_per_blk * m_mainarea_sz_bytes;
    dbgprintf("m_blocksize = 0x%X\n", static_cast<unsigned>(m_blocksize));
    m_prog_api_p->BlockRangeSet(kRangeProgram, 0, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
    CheckContiguous();
    if (m_pHead.get() == nullptr)
        m_pHead.Allocate(m_prog_api_p, kHeadBufferBytes, 0, kErrAlloc, kFile, kNoHostMemoryText);
    const ulong pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
    for (HostArray<uint8_t>& b : m_pPageBuf)
        if (b.get() == nullptr) b.Allocate(m_prog_api_p, pageBytes + kPageSlack, 0xFF, kErrAlloc, kFile, kNoHostMemoryText);
}

bool BBMgr_Skip_Nimbrel::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    GenerateHead();
    return false;
}

void BBMgr_Skip_Nimbrel::GenerateHead() {
    uint8_t* const all = m_pHead.get();
    std::memset(all, 0, MAX_SOCKET_NUM * kHeadBytes);
    ulong startDev[4], endDev[4];
    ulong offset[MAX_SOCKET_NUM] = {}, span[MAX_SOCKET_NUM] = {};
    for (int j = 0; j < kHeadEntries; ++j) {
        const partition::PartitionSpec& p = m_parts[j];
        BlockNumTranslate(p.end, endDev);
        if (j == 0) BlockNumTranslate(p.start, startDev);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* const e = all + s * kHeadBytes + 8 + j * kEntryBytes;
            if (j == 0) {
                offset[s] = startDev[s] * m_blocksize;
                span[s] = (endDev[s] - startDev[s] + 1u) * m_blocksize;
            } else {
                offset[s] += span[s];
                const ulong a = offset[s] / m_blocksize;
                span[s] = (endDev[s] - a + 1u) * m_blocksize;
            }
            hw::store_le32(e, offset[s]);
            hw::store_le32(e + 4, m_blocksize * p.length);
            hw::store_le32(e + 8, span[s]);
        }
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* const h = all + s * kHeadBytes;
        hw::store_le32(h, kHeadMagic);
        hw::store_le32(h + 4, kHeadEntries);
        for (int j = 0; j < kHeadEntries; ++j)
            std::memcpy(h + 8 + j * kEntryBytes + 12, kNames[j], std::strlen(kNames[j]));
    }
}

void BBMgr_Skip_Nimbrel::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    mode = DATA_MODE_SHARED;
    if (blk != 0 || page != 0) return;
    mode = DATA_MODE_PER_SOCKET;
    const ulong main = m_mainarea_sz_bytes;
    const ulong spareQuarter = m_spare_sz_bytes / 4;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* const buf = m_pPageBuf[s].get();
        std::memset(buf, 0xFF, main + m_spare_sz_bytes);
        std::memcpy(buf, Head(s), kHeadBytes);
        buf[main + 1] = 0x85;
        buf[main + 2] = 0x19;
        for (ulong q = 0; q < 4; ++q)
            bch::EncodeM13T8Msb512(buf + q * (main / 4), buf + main + q * spareQuarter + kCodeAt);
        ptrs[s] = buf;
    }
}
