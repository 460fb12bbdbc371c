// The body the two modem layouts share (BBMgr_ICERA.h has the on-flash
// layout); BBMgr_ICERA.cpp and BBMgr_ICERA_4bitECC.cpp hold what differs.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "BBMgr_ICERA.h"
#include "LM_Phapi.h"
#include "PageLayout.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrBitmapFit{errs::kDriver, 96};
constexpr ErrorSite kErrCodesFit{errs::kDriver, 98};
constexpr ErrorSite kErrHeaderArea{errs::kSetting, 112};
constexpr ErrorSite kErrHeaderCopies{errs::kSetting, 114};
constexpr ErrorSite kErrOverlap{errs::kSetting, 158};
constexpr ErrorSite kErrFsStart{errs::kSetting, 170};
constexpr ErrorSite kErrAlloc{errs::kSetting, 181};
constexpr ErrorSite kErrImageBlocks{errs::kSetting, 205};
constexpr ErrorSite kErrUbaBeyond{errs::kSetting, 207};
constexpr ErrorSite kErrRbaBeyond{errs::kSetting, 209};
constexpr ErrorSite kErrUbaInRba{errs::kSetting, 211};
constexpr ErrorSite kErrAssertInfo{errs::kInternal, 216};

}  // namespace

const char* const IceraLayout::SPNAMEs_FILESYSTEMPRTs_START_BLK[kPartitions] = {
    "ICERA: Filesystem Start Block",
    "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block",
    "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block",
};
const char* const IceraLayout::SPNAMEs_FILESYSTEMPRTs_DATABLKs[kPartitions] = {
    "ICERA: Filesystem 1st Partition Blocks",
    "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks",
    "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks",
};

void IceraLayout::Initialize() {
    const Variant& v = Names();
    FlashProgAPI& api = *m_prog_api_p;
    dbgprintf("%s::Initialize ()\n", v.cls);
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
              static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes),
              static_cast<int>(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    // The bitmap page has one bit per device block in its main area, and
    // every fragment's code must land inside the page.
    if (m_dev_blocks > uint64_t{8} * m_mainarea_sz_bytes)
        Raise(kErrBitmapFit, v.file, "Bad block bitmap does not fit the page.");
    if (!icera::CodesFit(m_mainarea_sz_bytes, m_page_sz_bytes, v.codeBytes))
        Raise(kErrCodesFit, v.file, "Fragment codes do not fit the spare area.");

    m_dwNumHeaderCpy = 4;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    api.SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
    api.SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    api.SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    api.SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[0], &m_dwImageFSStartBlock);
    api.SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
    // At least one copy must survive the bad blocks allowed among them; in
    // 64 bits, so that no copies at all (or a huge maximum) cannot pass.
    if (uint64_t{m_dwMaxBBallowedWithinHeaderArea} + 1 >= m_dwNumHeaderCpy)
        Raise(kErrHeaderArea, v.file, "Too many BB allowed in header area!");
    if (m_dwNumHeaderCpy > m_dev_blocks) Raise(kErrHeaderCopies, v.file, "Header copies exceed device blocks");

    const ulong progBlocks = NumBlocksProgGet();
    PartitionSettings(progBlocks);
    PartitionSpares();

    const uint64_t bootEnd = uint64_t{m_dwNumHeaderCpy} + uint64_t{m_dwBootCodeBlocks} * m_dwBootCodeCopies;
    if (bootEnd > m_dwImageFSStartBlock) Raise(kErrFsStart, v.file, "Filesystem start block error");
    m_dwBBallowedWithinBootArea = static_cast<ulong>(m_dwImageFSStartBlock - bootEnd);

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (HostBuffer* b : {&m_hdrPageBuf[s], &m_bbmPageBuf[s], &m_outPageBuf[s], &m_readPageBuf[s]})
            if (!b->Ok()) *b = HostBuffer(&api, m_page_sz_bytes, kErrAlloc, v.file, HostBuffer::kTextNoEnoughAllocated);
    }
    TakeOutUnprogrammed(progBlocks);
    for (ulong& n : m_bb_listed) n = 0;

    m_dwRBAStart = m_dev_blocks - m_blk_bad_max;
    m_dwRBABlocks = m_blk_bad_max;
    m_dwUBAStart = 0;
    // An image smaller than the reserve has an empty user area, not one
    // that wraps round to nearly 2^32 blocks and refuses the job.
    m_dwUBABlocks = m_img_blocks > m_blk_bad_max ? m_img_blocks - m_blk_bad_max : 0;
    if (m_dev_blocks < m_img_blocks) Raise(kErrImageBlocks, v.file, "Image blks exceed device blks");
    if (uint64_t{m_dwUBAStart} + m_dwUBABlocks > m_dev_blocks) Raise(kErrUbaBeyond, v.file, "UBA area exceeds device size.");
    if (uint64_t{m_dwRBAStart} + m_dwRBABlocks > m_dev_blocks) Raise(kErrRbaBeyond, v.file, "RBA area exceeds device size.");
    if (m_dwUBAStart >= m_dwRBAStart) Raise(kErrUbaInRba, v.file, "UBA start block is in RBA area.");
    api.BlockRangeCommit();

    if (!m_badBlockInfoBuf.Ok()) m_badBlockInfoBuf = HostBuffer(&api, m_dev_blocks == 0 ? 1 : m_dev_blocks);
    m_BadBlockInfo_p = m_badBlockInfoBuf.get();
    if (m_BadBlockInfo_p == nullptr) RaiseAssert(kErrAssertInfo, v.file, "assert failed: m_BadBlockInfo_p");
    std::memset(m_BadBlockInfo_p, 0, m_badBlockInfoBuf.Size());

    dbgprintf("%s:\n", v.cls);
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", static_cast<int>(m_dwNumHeaderCpy),
              static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
              static_cast<int>(m_dwBootCodeBlocks), static_cast<int>(m_dwBootCodeCopies),
              static_cast<int>(m_dwImageFSStartBlock));
    for (int p = 0; p < kPartitions; ++p)
        if (PartitionValid(p))
            dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", p,
                      static_cast<int>(m_dwFSPartStart[p]), static_cast<int>(m_dwFSPartBlocks[p]),
                      static_cast<int>(m_dwFSPartBBMax[p]));
}

void IceraLayout::PartitionSettings(ulong progBlocks) {
    FlashProgAPI& api = *m_prog_api_p;
    m_dwFSPartStart[0] = m_dwImageFSStartBlock;
    // A later partition must start above the one before it and inside the
    // programmed blocks; otherwise it starts at the end and is not used.
    for (int p = 1; p < kPartitions; ++p) {
        ulong start = 0;
        const bool given = api.SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[p], &start);
        m_dwFSPartStart[p] = given && start > m_dwFSPartStart[p - 1] && start < progBlocks ? start : progBlocks;
    }
    for (int p = 0; p < kPartitions; ++p) {
        const ulong room = m_dwFSPartStart[p] < progBlocks ? progBlocks - m_dwFSPartStart[p] : 0;
        ulong blocks = 0;
        const bool given = api.SFValueGet(SPNAMEs_FILESYSTEMPRTs_DATABLKs[p], &blocks);
        m_dwFSPartBlocks[p] = given && blocks != 0 && blocks < room ? blocks : room;
        m_dwFSPartBBMax[p] = 0;
    }
}

void IceraLayout::PartitionSpares() {
    for (int p = 0; p < kPartitions; ++p) {
        if (!PartitionValid(p)) continue;
        int next = -1;
        for (int q = 0; q < kPartitions && next < 0; ++q)
            if (q != p && PartitionValid(q) && m_dwFSPartStart[q] > m_dwFSPartStart[p]) next = q;
        if (next < 0) {
            m_dwFSPartBBMax[p] = m_blk_bad_max;
            continue;
        }
        const int64_t spare = int64_t{m_dwFSPartStart[next]} - (int64_t{m_dwFSPartStart[p]} + m_dwFSPartBlocks[p]);
        if (spare < 0) {
            dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", p,
                      static_cast<int>(m_dwFSPartStart[p]), static_cast<int>(m_dwFSPartBlocks[p]),
                      static_cast<int>(spare));
            dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", next, static_cast<int>(m_dwFSPartStart[next]));
            m_dwFSPartBBMax[p] = 0;
            Raise(kErrOverlap, Names().file, "FS partition settings overlapped!");
        }
        m_dwFSPartBBMax[p] = static_cast<ulong>(spare);
    }
}

void IceraLayout::TakeOutUnprogrammed(ulong progBlocks) {
    FlashProgAPI& api = *m_prog_api_p;
    const ulong bootEnd = m_dwNumHeaderCpy + m_dwBootCodeBlocks * m_dwBootCodeCopies;  // checked against the start
    const ulong fsStart = m_dwImageFSStartBlock < progBlocks ? m_dwImageFSStartBlock : progBlocks;
    for (ulong b = bootEnd; b < fsStart; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    for (ulong b = fsStart; b < progBlocks; ++b)
        if (FindFSPartition(b) < 0) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
}

int IceraLayout::FindFSPartition(ulong blk) const {
    for (int p = 0; p < kPartitions; ++p)
        if (PartitionValid(p) && blk >= m_dwFSPartStart[p] && blk - m_dwFSPartStart[p] < m_dwFSPartBlocks[p]) return p;
    return -1;
}

void IceraLayout::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logBlk;
    if (logBlk < m_dwNumHeaderCpy) return;  // header copies stay where they are
    if (logBlk < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(logBlk, phys, m_dwNumHeaderCpy);
        return;
    }
    const int p = FindFSPartition(logBlk);
    BlockNumTranslate_Skip(logBlk, phys, p >= 0 ? m_dwFSPartStart[p] : m_dwImageFSStartBlock);
}

// ---------------------------------------------------------------------------
// Bad blocks per area.

void IceraLayout::PostFailure(int s, const char* text, bool& stop) {
    if (FailSockets(1u << s, 1, text)) stop = true;
}

bool IceraLayout::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    char text[kEvtLogLineMax + 40];
    // Every socket gets every check: a socket failed earlier must not let a
    // later one with a bad header block or a full area through.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong header = 0, boot = 0, part[kPartitions] = {};
        const ulong n = Listed(s);
        for (ulong i = 0; i < n; ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            if (b < m_dwNumHeaderCpy) ++header;
            else if (b < m_dwImageFSStartBlock) ++boot;
            for (int p = 0; p < kPartitions; ++p)
                if (PartitionValid(p) && b >= m_dwFSPartStart[p] &&
                    uint64_t{b} - m_dwFSPartStart[p] < uint64_t{m_dwFSPartBlocks[p]} + m_dwFSPartBBMax[p])
                    ++part[p];
        }
        const int dut = SktLabel(s);
        if (m_bb_listed[s] > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(m_bb_listed[s]), dut, static_cast<int>(m_blk_bad_max));
            PostFailure(s, text, stop);
            continue;
        }
        if (header > m_dwMaxBBallowedWithinHeaderArea) {
            std::snprintf(text, sizeof text,
                          "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(header), dut, static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
            PostFailure(s, text, stop);
            continue;
        }
        if (boot > m_dwBBallowedWithinBootArea) {
            std::snprintf(text, sizeof text,
                          "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(boot), dut, static_cast<int>(m_dwBBallowedWithinBootArea));
            PostFailure(s, text, stop);
            continue;
        }
        for (int p = 0; p < kPartitions; ++p) {
            if (!PartitionValid(p) || part[p] <= m_dwFSPartBBMax[p]) continue;
            std::snprintf(text, sizeof text,
                          "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(part[p]), p, dut, static_cast<int>(m_dwFSPartBBMax[p]));
            PostFailure(s, text, stop);
            break;
        }
    }
    return stop;
}

// ---------------------------------------------------------------------------
// The header and bitmap pages.

void IceraLayout::BootPositions(ulong first[kBootPositions][MAX_SOCKET_NUM], ulong last[MAX_SOCKET_NUM]) {
    // A copy that would start past the device is translated as the device's
    // end, which the skip translation refuses for an active socket.
    auto logical = [&](uint64_t b) { return static_cast<ulong>(b < m_dev_blocks ? b : m_dev_blocks); };
    for (ulong k = 0; k < kBootPositions; ++k)
        BlockNumTranslate_Skip(logical(uint64_t{m_dwNumHeaderCpy} + uint64_t{k} * m_dwBootCodeBlocks), first[k],
                               m_dwNumHeaderCpy);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) last[s] = first[kBootPositions - 1][s];
    if (Names().lastBootField && m_dwBootCodeBlocks != 0)
        BlockNumTranslate_Skip(
            logical(uint64_t{m_dwNumHeaderCpy} + uint64_t{kBootPositions} * m_dwBootCodeBlocks - 1), last,
            m_dwNumHeaderCpy);
}

void IceraLayout::BuildHeader(int s, ulong blk, const uchar* image, const ulong first[kBootPositions][MAX_SOCKET_NUM],
                              const ulong last[MAX_SOCKET_NUM]) {
    uchar* page = m_hdrPageBuf[s].get();
    if (image != nullptr) std::memcpy(page, image, m_page_sz_bytes);
    else std::memset(page, 0xFF, m_page_sz_bytes);
    DeviceOrder(page);
    hw::store_le32(page + kDevBlocksAt, m_dev_blocks);
    hw::store_le32(page + kCopyIndexAt, blk);
    for (ulong k = 0; k < kBootPositions; ++k) hw::store_le32(page + kBootCopiesAt + 4 * k, first[k][s]);
    if (Names().lastBootField) hw::store_le32(page + kLastBootBlockAt, last[s]);
    hw::store_le32(page + kChecksumAt, CalculateChecksumI4(page + kChecksumFrom, kChecksumBytes));
    DeviceOrder(page);
}

void IceraLayout::BuildBitmap(int s) {
    uchar* page = m_bbmPageBuf[s].get();
    std::memset(page, 0, m_mainarea_sz_bytes);
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    const ulong n = Listed(s);
    for (ulong i = 0; i < n; ++i) {
        const ulong b = m_bb_list_p[s][i].blk_num;
        if (b < m_dev_blocks) page[b / 8] = static_cast<uchar>(page[b / 8] | 1u << (b % 8));
    }
    DeviceOrder(page);
}

void IceraLayout::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk >= m_dwNumHeaderCpy) return;
    if (page == kHeaderPage || page == kBitmapPage) {
        ulong first[kBootPositions][MAX_SOCKET_NUM] = {};
        ulong last[MAX_SOCKET_NUM] = {};
        if (page == kHeaderPage) BootPositions(first, last);
        const uchar* image = ptrs[0];
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (page == kHeaderPage) BuildHeader(s, blk, image, first, last);
            else BuildBitmap(s);
            uchar* out = m_outPageBuf[s].get();
            std::memcpy(out, (page == kHeaderPage ? m_hdrPageBuf[s] : m_bbmPageBuf[s]).get(), m_page_sz_bytes);
            FragmentCodes(out);
            ptrs[s] = out;
        }
    }
    if (m_dwMaxBBallowedWithinHeaderArea == 0) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (IsListed(s, blk)) {
            mode = DATA_MODE_PER_SOCKET;
            ptrs[s] = nullptr;
        }
}

// ---------------------------------------------------------------------------
// The bitmaps read back at power-up.

int IceraLayout::BB_InitialHandleBBMark() {
    m_dwLastTableIdx = -1;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_badBlockInfoBuf.Size());
    return 1;
}

int IceraLayout::BB_TableQueryPage(int index, int& blk, int& page) {
    if (index < 0 || static_cast<ulong>(index) >= m_dwNumHeaderCpy) return 0;
    blk = index;
    page = static_cast<int>(kBitmapPage);
    return 1;
}

int IceraLayout::BB_TableAnalyzeResult(int index, ushort** pages) {
    if (index < 0 || static_cast<ulong>(index) >= m_dwNumHeaderCpy || pages == nullptr || m_BadBlockInfo_p == nullptr)
        return 0;
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((active & (1u << s)) == 0) continue;
        uchar* read = m_readPageBuf[s].get();
        uchar* dev = m_outPageBuf[s].get();
        if (pages[s] == nullptr || read == nullptr || dev == nullptr) return 0;
        // The scan hands the words over by value; as bytes they are the
        // page in bus order.
        layout::WordsToBytes(pages[s], m_page_sz_words, m_dev_word_size == 2, read);
        if (!BitmapPageGood(s)) return 0;
        std::memcpy(dev, read, m_page_sz_bytes);
        DeviceOrder(dev);
        for (ulong i = 0; i < m_mainarea_sz_bytes && uint64_t{i} * 8 < m_dev_blocks; ++i)
            for (ulong k = 0; k < 8; ++k) {
                const ulong b = 8 * i + k;
                if (b < m_dev_blocks && (dev[i] >> k & 1u) != 0)
                    m_BadBlockInfo_p[b] = static_cast<uchar>(m_BadBlockInfo_p[b] | 1u << s);
            }
    }
    m_dwLastTableIdx = index;
    return 1;
}

int IceraLayout::BB_GetBadBlockInfo(uchar* table) {
    if (table == nullptr || m_BadBlockInfo_p == nullptr || m_dwNumHeaderCpy == 0 ||
        m_dwLastTableIdx != static_cast<int>(m_dwNumHeaderCpy - 1))
        return 0;
    std::memcpy(table, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
