// GbbmFormat: the GBBM reserved block area core (layout in GbbmFormat.h).
//
// Order of work per set of devices: the base check; the replacement
// assignment for every socket (top and bottom cursors); then per socket the
// control pages in the scheme's kind order, each one built, given its spare
// marks and, on a 16-bit bus without the host's spare-area definition,
// byte-pair exchanged. Page requests then hand out those buffers whole or
// compose them sector by sector as the scheme's tables say.
//
// Every error carries the scheme's own file name and line (Layout::errors).
// The page buffers are sized once per Initialize; every write into them is
// bounded by that size, whatever the geometry.
#include "GbbmFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Hamming.h"
#include "ImageRecords.h"
#include "PageLayout.h"
#include "PartitionLayout.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using gbbm::Src;
using gbbm::uchar;
using gbbm::ulong;
using gbbm::ushort;

constexpr int kSpareAreaItem = 8;

constexpr char kUnlockedSignature[8] = {'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H'};
constexpr char kLockedSignature[8] = {'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D'};
constexpr ushort kHeaderVersion = 1;

// Fields of the pool control header page (little-endian).
constexpr ulong kHeaderSignatureAt = 0;
constexpr ulong kHeaderVersionAt = 8;
constexpr ulong kHeaderBlockAt = 10;  // low 16 bits of the block named; 12..19 stay 0

// One block map entry: the bad block and its replacement's offset in the
// RBA, low 16 bits each, little-endian.
void PutMapEntry(uchar* at, ulong bad, ulong rbaOffset) {
    hw::store_le16(at, static_cast<ushort>(bad & 0xFFFF));
    hw::store_le16(at + 2, static_cast<ushort>(rbaOffset & 0xFFFF));
}

// The 13 mark bytes of the 8-bit marks; E0..E2 go at positions 3..5.
constexpr uchar kMarks8[13] = {0xFE, 0xFF, 0xFF, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr ulong kMarks8EccAt = 3;
constexpr uchar kMarks16[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};

bool WidthMatches(uchar want, ulong width) { return want == 0 || want == width; }

// The small 16-bit marks: these spare bytes 0xFE, every other one 0xFF.
constexpr ulong kSmall16MarkAt[] = {5, 21};

// The marker sector and piece of the XSR control pages.
constexpr uchar kMarkerSector[4] = {0x01, 0xF8, 0x00, 0x00};
constexpr ulong kMarkerSectorAt = 4;
constexpr ulong kMarkerPieceAt = 4;
constexpr uchar kMarkerPiece = 0xFE;

constexpr char kPartitionPrefix[] = "Partition ";
constexpr const char* kPartitionSuffixes[4] = {" ID", " Attribute", " Start", " Length"};
constexpr char kFormatStartSizeOption[] = "Partition Table Format start size";

}  // namespace

// ---------------------------------------------------------------------------
// Initialize pieces.

void GbbmFormat::ReadAreaSettings(const char* unlockedOption) {
    const gbbm::Errors& e = *m_layout.errors;
    SFValueGetPrivate(unlockedOption, &m_UnlockedAreaStartBlk, e.unlockedStartMissing.line, m_layout.file);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, e.rbaSizeMissing.line, m_layout.file);
    // The list capacity is what the RBA leaves after the control blocks. A
    // size that leaves none, or exceeds the device, is refused by CheckAreas;
    // until then the capacity stays a valid one.
    const ulong ctrl = ControlBlockCount();
    ulong cap = m_usRBABlkAmount > ctrl ? m_usRBABlkAmount - ctrl : 0;
    if (m_dev_blocks > 0 && cap >= m_dev_blocks) cap = m_dev_blocks - 1;
    m_blk_bad_max = cap;
}

void GbbmFormat::AllocatePageBuffers() {
    m_PageBytes = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;
    for (auto& kind : m_pages)
        for (auto& buf : kind) buf.clear();
    for (uchar k : m_layout.buildKinds) {
        if (k >= gbbm::kKindCount) continue;
        for (auto& buf : m_pages[k]) buf.assign(m_PageBytes, 0xFF);
    }
    for (auto& buf : m_composite) buf.assign(m_PageBytes, 0xFF);
    m_blank.assign(m_PageBytes, 0xFF);
    for (auto& kind : m_placed) kind.fill(nullptr);
}

void GbbmFormat::PlaceBuffersInWorkspace(std::span<const uchar> kinds) {
    const uint64_t need = uint64_t{kinds.size()} * MAX_SOCKET_NUM * m_PageBytes;
    const imgrec::Failure tooSmall{m_layout.errors->workspaceTooSmall, imgrec::kSmallWorkspace.text};
    if (need > UINT32_MAX) Raise(tooSmall.site, m_layout.file, tooSmall.text);
    uint8_t* ws = imgrec::Workspace(*this, *m_prog_api_p, m_layout.file, static_cast<uint32_t>(need), tooSmall);
    for (size_t k = 0; k < kinds.size(); ++k) {
        const uchar kind = kinds[k];
        if (kind >= gbbm::kKindCount) continue;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uchar* at = ws + (uint64_t{static_cast<ulong>(s)} + MAX_SOCKET_NUM * uint64_t{k}) * m_PageBytes;
            std::memset(at, 0xFF, m_PageBytes);
            m_placed[kind][s] = at;
            m_pages[kind][s].clear();
        }
    }
}

void GbbmFormat::ReadRbaAndUba() {
    const gbbm::Errors& e = *m_layout.errors;
    char text[kEvtLogLineMax + 1];
    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, e.rbaStartMissing.line, m_layout.file);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, e.rbaSizeMissingAgain.line, m_layout.file);
    std::snprintf(text, sizeof text, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
    m_prog_api_p->Post2EvtLog(text);
    SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, e.ubaStartMissing.line, m_layout.file);
    std::snprintf(text, sizeof text, "m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
    m_prog_api_p->Post2EvtLog(text);
}

void GbbmFormat::LogUnlockedStart() {
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
    m_prog_api_p->Post2EvtLog(text);
}

void GbbmFormat::CheckAreas() {
    const gbbm::Errors& e = *m_layout.errors;
    const char* f = m_layout.file;
    const uint64_t rbaEnd = uint64_t{m_usRBAStartNo} + m_usRBABlkAmount;
    if (m_img_blocks > m_dev_blocks) Raise(e.imageBeyondDevice, f, "Image blks exceed device blks");
    if (m_usUBAStartNo >= m_dev_blocks) Raise(e.ubaBeyondDevice, f, "UBA area exceeds device size.");
    if (rbaEnd > m_dev_blocks) Raise(e.rbaBeyondDevice, f, "RBA area exceeds device size.");
    if (rbaEnd != m_dev_blocks) Raise(e.rbaNotAtEnd, f, "RBA area is not at the end of the device");
    if (m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= rbaEnd)
        Raise(e.ubaInRba, f, "UBA start block is in RBA area.");
    if (m_UnlockedAreaStartBlk < m_usUBAStartNo)
        Raise(e.unlockedBelowUba, f, "Start of second partition is below UBA start");
    if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        Raise(e.unlockedInRba, f, "Start of second partition overlaps with RBA area");
    // Beyond the checks above: the RBA must hold the control blocks and at
    // least one replacement, and the image must reach past the boot area and
    // cover the RBA, or the UBA block count would wrap.
    if (m_usRBABlkAmount < ControlBlockCount() + 1)
        Raise(e.rbaTooSmall, f, "RBA area too small for the pool control blocks");
    if (uint64_t{m_img_blocks} < uint64_t{m_usUBAStartNo} + m_usRBABlkAmount)
        Raise(e.imageBelowAreas, f, "Image blks fewer than UBA start plus RBA blks");
}

void GbbmFormat::ComputeUbaBlocks() {
    if (m_usRBAStartNo > m_usUBAStartNo)
        m_UBABlkAmount = m_img_blocks - (m_usRBABlkAmount + m_usUBAStartNo);
    else
        m_UBABlkAmount = m_img_blocks - m_usUBAStartNo;
}

void GbbmFormat::SelectBlocks(ulong first, ulong last) {
    for (ulong i = first; i < last; ++i) {
        m_prog_api_p->BlockRangeSet(kRangeProgram, i, kBlockIn);
        m_prog_api_p->BlockRangeSet(kRangeErase, i, kBlockIn);
    }
    m_prog_api_p->BlockRangeCommit();
}

// ---------------------------------------------------------------------------
// Partitions.

void GbbmFormat::InitializePartInfo() {
    // A partition counts once all four of its settings exist; the first one
    // missing ends the list (a job without partitions is a valid job).
    ulong* const fields[4] = {m_dwDevicePartitionID, m_dwDevicePartitionAttribute, m_dwDevicePartitionStart,
                              m_dwDevicePartitionLength};
    const bool trace = m_layout.partition != nullptr && m_layout.partition->traceEachRead;
    ulong count = 0;
    bool complete = true;
    for (int n = 0; n < gbbm::kMaxPartitions && complete; ++n) {
        for (int f = 0; f < 4 && complete; ++f) {
            char name[80];
            partition::FormatOptionName(name, sizeof name, kPartitionPrefix, n + 1, kPartitionSuffixes[f]);
            ulong v = 0;
            complete = m_prog_api_p->SFValueGet(name, &v);
            if (complete) fields[f][n] = v;
        }
        if (!complete) break;
        ++count;
        if (trace)
            dbgprintf("m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
                      "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
                      n, static_cast<unsigned>(m_dwDevicePartitionID[n]),
                      static_cast<unsigned>(m_dwDevicePartitionAttribute[n]),
                      static_cast<unsigned>(m_dwDevicePartitionStart[n]),
                      static_cast<unsigned>(m_dwDevicePartitionLength[n]));
    }
    m_partitions_read = count;
    if (!complete) {
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Partition info number is %d \n", static_cast<int>(count));
        m_prog_api_p->Post2EvtLog(text);
        // Without a complete partition the values printed are zero. The
        // line is longer than one event-log line: it goes out in pieces.
        const ulong last = count > 0 ? count - 1 : 0;
        const bool any = count > 0;
        char line[160];
        std::snprintf(line, sizeof line,
                      "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                      static_cast<int>(count), any ? static_cast<unsigned>(m_dwDevicePartitionID[last]) : 0u,
                      any ? static_cast<unsigned>(m_dwDevicePartitionAttribute[last]) : 0u,
                      any ? static_cast<unsigned>(m_dwDevicePartitionStart[last]) : 0u,
                      any ? static_cast<unsigned>(m_dwDevicePartitionLength[last]) : 0u);
        MgrLogMsg(line, 0);
    }
    // One entry for the partition at block 0 and one for every partition
    // above it; never more entries than partitions read.
    ulong entries = 1;
    for (ulong i = 0; i < count; ++i)
        if (m_dwDevicePartitionStart[i] != 0) ++entries;
    if (m_layout.partition != nullptr && m_layout.partition->entryPerPartition) entries = count;
    if (entries > count) {
        dbgprintf("m_partition_num %d is more than the %d partitions read\n", static_cast<int>(entries),
                  static_cast<int>(count));
        entries = count;
    }
    m_partition_num = static_cast<uchar>(entries);
    dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
}

void GbbmFormat::ReadCountedPartitions(const char* countOption, ulong* count) {
    const gbbm::Errors& e = *m_layout.errors;
    SFValueGetPrivate(countOption, count, e.partitionCountMissing.line, m_layout.file);
    if (*count > static_cast<ulong>(gbbm::kMaxPartitions))
        Raise(e.partitionCountTooLarge, m_layout.file, "NumOfPartEntry exceeds 31 partitions.");
    ulong* const fields[4] = {m_dwDevicePartitionID, m_dwDevicePartitionAttribute, m_dwDevicePartitionStart,
                              m_dwDevicePartitionLength};
    for (ulong n = 0; n < *count; ++n)
        for (int f = 0; f < 4; ++f) {
            char name[80];
            partition::FormatOptionName(name, sizeof name, kPartitionPrefix, static_cast<int>(n + 1),
                                        kPartitionSuffixes[f]);
            SFValueGetPrivate(name, &fields[f][n], e.partitionMissing.line, m_layout.file);
        }
    m_partitions_read = *count;
    m_partition_num = static_cast<uchar>(*count);
}

void GbbmFormat::BuildPartitionTable() {
    const gbbm::PartitionPage* part = m_layout.partition;
    if (part == nullptr) return;
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_mainarea_sz_words * m_dev_word_size;
    const ulong n = std::min<ulong>(m_partition_num, m_partitions_read);
    for (ulong k = 0; k < n; ++k) {
        ulong inBytes = 0;
        if (part->startSizeSetting)
            SFValueGetPrivate(kFormatStartSizeOption, &inBytes, part->formatStartSizeMissing.line, m_layout.file);
        ulong start = m_dwDevicePartitionStart[k];
        ulong length = m_dwDevicePartitionLength[k];
        if (inBytes != 0 && blockBytes != 0) {
            start = static_cast<ulong>(start / blockBytes);
            length = static_cast<ulong>(length / blockBytes);
        }
        m_partition_table[k][0] = m_dwDevicePartitionID[k];
        m_partition_table[k][1] = m_dwDevicePartitionAttribute[k];
        m_partition_table[k][2] = start;
        m_partition_table[k][3] = length;
    }
}

void GbbmFormat::BuildPartitionPage(int s) {
    const gbbm::PartitionPage* part = m_layout.partition;
    uchar* page = Buffer(gbbm::kPartitionInfo, s);
    if (part == nullptr || page == nullptr) return;
    const ulong mainBytes = std::min(m_mainarea_sz_bytes, m_PageBytes);
    std::memset(page, part->mainFill, mainBytes);
    std::memset(page + mainBytes, 0xFF, m_PageBytes - mainBytes);
    const ulong n = std::min<ulong>(m_partition_num, m_partitions_read);
    uchar head[gbbm::kPartitionHeadBytes];
    std::memcpy(head, part->signature.data(), 8);
    hw::store_le32(head + 8, part->version);
    hw::store_le32(head + 12, n);
    if (gbbm::kPartitionHeadBytes > mainBytes) return;
    std::memcpy(page, head, sizeof head);
    for (ulong k = 0; k < n; ++k) {
        const uint64_t at = gbbm::kPartitionHeadBytes + uint64_t{k} * gbbm::kPartitionEntryBytes;
        if (at + gbbm::kPartitionEntryBytes > mainBytes) break;
        for (ulong f = 0; f < 4; ++f) hw::store_le32(page + at + 4 * f, m_partition_table[k][f]);
    }
}

// ---------------------------------------------------------------------------
// Counts, translation, page sizes.

BadBlockMgr::ulong GbbmFormat::NumBlocksProgGet() { return m_UBABlkAmount + ControlBlockCount(); }

BadBlockMgr::ulong GbbmFormat::NumBlocksReadGet() { return m_UBABlkAmount; }

BadBlockMgr::ulong GbbmFormat::NumWordsProgPerPageGet(ulong blk, ulong /*page*/) {
    if (m_program_spare == 0 && blk < m_UBABlkAmount) return m_mainarea_sz_words;
    return m_mainarea_sz_words + m_spare_sz_words;
}

BadBlockMgr::ulong GbbmFormat::NumWordsReadPerPageGet(ulong /*blk*/, ulong /*page*/) {
    return m_program_spare != 0 ? m_mainarea_sz_words + m_spare_sz_words : m_mainarea_sz_words;
}

void GbbmFormat::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    const gbbm::Errors& e = *m_layout.errors;
    if (logBlk > NumBlocksProgGet()) Raise(e.translateBeyondCount, m_layout.file, nullptr);
    if (logBlk >= m_UBABlkAmount) {
        const ulong d = logBlk - m_UBABlkAmount;
        if (d >= ControlBlockCount()) Raise(e.translateControlBeyond, m_layout.file, nullptr);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_ctrl_blk[s][d];
        return;
    }
    uint64_t p = uint64_t{logBlk} + m_usUBAStartNo;
    if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (p >= m_dev_blocks)
            Raise(e.effectiveBeyondDevice, m_layout.file, "effective block number exceeds device size");
        phys[s] = Replacement(s, static_cast<ulong>(p));
    }
}

// ---------------------------------------------------------------------------
// Replacement assignment.

int GbbmFormat::CalculateReplacementBlks() {
    const gbbm::Errors& e = *m_layout.errors;
    const ulong N = m_dev_blocks;
    const ulong R = m_usRBAStartNo;
    const ulong U = m_UnlockedAreaStartBlk;
    const ulong B = std::min<ulong>(m_layout.bottomBlocks, gbbm::kMaxControlBlocks);
    const ulong T = std::min<ulong>(m_layout.topBlocks, gbbm::kMaxControlBlocks - B);
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_bad_blk_listed[s] > m_blk_bad_max) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(m_bad_blk_listed[s]), DutLabel(s));
            if (FailSockets(1u << s, 0, text)) stop = true;
            continue;
        }
        ulong t = N - 1;
        for (ulong i = 0; i < T; ++i) {
            while (IsListed(s, t)) --t;
            m_ctrl_blk[s][B + i] = t--;
        }
        ulong b = R;
        for (ulong i = 0; i < B; ++i) {
            while (IsListed(s, b)) ++b;
            m_ctrl_blk[s][i] = b++;
        }
        const ulong n = Listed(s);
        for (ulong i = 0; i < n; ++i) {
            BadBlkTable& entry = m_bad_blk_list_p[s][i];
            const ulong bad = entry.blk_num;
            if (bad < U) {
                if (bad < m_layout.lockedFloor) continue;  // below the floor: no replacement
                while (IsListed(s, t)) --t;
                entry.value = t--;
            } else if (bad < R) {
                while (IsListed(s, b)) ++b;
                entry.value = b++;
            } else {
                entry.value = bad;
            }
        }
        if (m_layout.traceControlBlocks)
            dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", s, static_cast<int>(FirstUpcb(s)),
                      s, static_cast<int>(FirstLpcb(s)));
        // The highest block taken from the bottom must lie below the lowest
        // taken from the top (unsigned: a cursor that ran past either end
        // counts as meeting).
        if (static_cast<ulong>(b - 1) >= static_cast<ulong>(t + 1)) Raise(e.rbaOverflow, m_layout.file, "RBA table overflow");
    }
    return stop ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Control pages.

BadBlockMgr::uchar* GbbmFormat::Buffer(uchar kind, int s) {
    if (kind >= gbbm::kKindCount) return nullptr;
    if (m_placed[kind][s & 3] != nullptr) return m_placed[kind][s & 3];
    std::vector<uchar>& v = m_pages[kind][s & 3];
    return v.empty() ? nullptr : v.data();
}

const BadBlockMgr::uchar* GbbmFormat::PageBuffer(Kind kind, int s) const {
    if (kind >= gbbm::kKindCount) return nullptr;
    if (m_placed[kind][s & 3] != nullptr) return m_placed[kind][s & 3];
    const std::vector<uchar>& v = m_pages[kind][s & 3];
    return v.empty() ? nullptr : v.data();
}

void GbbmFormat::BuildHeader(uchar kind, int s, bool unlocked, ulong blk) {
    uchar* page = Buffer(kind, s);
    if (page == nullptr) return;
    std::memset(page, 0xFF, m_PageBytes);
    uchar head[gbbm::kHeaderPageBytes] = {};
    std::memcpy(head + kHeaderSignatureAt, unlocked ? kUnlockedSignature : kLockedSignature,
                sizeof kUnlockedSignature);
    hw::store_le16(head + kHeaderVersionAt, kHeaderVersion);
    hw::store_le16(head + kHeaderBlockAt, static_cast<ushort>(blk & 0xFFFF));
    std::memcpy(page, head, std::min<ulong>(sizeof head, m_PageBytes));
}

void GbbmFormat::BuildBlockMap(uchar kind, int s) {
    uchar* page = Buffer(kind, s);
    if (page == nullptr) return;
    const bool unlocked = kind == gbbm::kUnlockedMap;
    const std::array<uchar, 4>& header = unlocked ? m_layout.unlockedMapHeader : m_layout.lockedMapHeader;
    const ulong mainBytes = std::min(m_mainarea_sz_bytes, m_PageBytes);
    const ulong perSector = m_layout.mapEntriesPerSector;
    for (ulong j = 0; j < m_layout.mapSectors; ++j) {
        const uint64_t at = uint64_t{j} * gbbm::kSectorBytes;
        if (at + gbbm::kMapHeaderBytes > mainBytes) break;
        std::memcpy(page + at, header.data(), gbbm::kMapHeaderBytes);
    }
    const ulong lo = unlocked ? m_UnlockedAreaStartBlk : m_layout.lockedFloor;
    const ulong hi = unlocked ? m_usRBAStartNo : m_UnlockedAreaStartBlk;
    const ulong n = std::min(Listed(s), MapSocketLimit());
    ulong written = 0;
    for (ulong i = 0; i < n && perSector > 0; ++i) {
        const BadBlkTable& entry = m_bad_blk_list_p[s][i];
        if (entry.blk_num < lo || entry.blk_num >= hi) continue;
        const ulong sector = written / perSector;
        const ulong k = written % perSector;
        ++written;
        if (sector >= m_layout.mapSectors) continue;
        const uint64_t at = uint64_t{sector} * gbbm::kSectorBytes + gbbm::kMapHeaderBytes + uint64_t{k} * gbbm::kMapEntryBytes;
        if (at + gbbm::kMapEntryBytes > mainBytes) continue;  // the sector does not fit this page
        PutMapEntry(page + at, entry.blk_num, entry.value - m_usRBAStartNo);
    }
}

void GbbmFormat::SetSpareAreaValues(uchar* page, uchar kind) const {
    if (kind == gbbm::kPartitionInfo) return;
    if (m_PageBytes < gbbm::kSectorBytes || m_spare_sz_bytes > m_PageBytes) return;
    uchar marks[gbbm::kMarkBytes8];
    std::memset(marks, 0xFF, sizeof marks);
    ulong at = 0;
    ulong value = 0;
    bool hasValue = true;
    switch (kind) {
        case gbbm::kUnlockedHeader: value = m_usRBAStartNo * m_pages_per_blk; break;
        case gbbm::kLockedHeader: value = (m_dev_blocks - 1) * m_pages_per_blk; break;
        case gbbm::kUnlockedMap: value = m_usRBAStartNo * m_pages_per_blk + 2; break;
        default: hasValue = false; break;
    }
    if (hasValue) {
        marks[0] = static_cast<uchar>(value);
        marks[1] = static_cast<uchar>(value >> 8);
        marks[2] = static_cast<uchar>(value >> 16);
        at = 3;
    }
    std::memcpy(marks + at, kMarks8, sizeof kMarks8);
    const hamming::Sums sums = hamming::Sum(page, 512);
    hamming::Place(hamming::kEccGen3, &sums, marks + at + kMarks8EccAt);
    // Only the bytes the marks define are written (kinds without a value
    // leave bytes 13-15 as they are).
    const ulong len = std::min<ulong>(at + sizeof kMarks8, m_spare_sz_bytes);
    std::memcpy(page + (m_PageBytes - m_spare_sz_bytes), marks, len);
}

void GbbmFormat::RefuseKindAbove(uchar kind) const {
    if (kind > m_layout.basic16MaxKind) {
        dbgprintf("special_block = %d\n", static_cast<int>(kind));
        Raise(m_layout.errors->notSpecialBlock, m_layout.file, "Not a special block.");
    }
}

void GbbmFormat::SetSpareAreaValuesLargeDW(uchar* page, uchar kind) const {
    RefuseKindAbove(kind);
    if (m_spare_sz_bytes > m_PageBytes) return;
    const ulong len = std::min<ulong>(sizeof kMarks16, m_spare_sz_bytes);
    std::memcpy(page + (m_PageBytes - m_spare_sz_bytes), kMarks16, len);
}

void GbbmFormat::SwapEndianBuff(uchar* buf, ulong len) { layout::SwapPairs(buf, len); }

void GbbmFormat::SwapEndianBuff_4BYTE(uchar* buf, ulong len) {
    for (ulong i = 0; i + 4 <= len; i += 4) {
        std::swap(buf[i], buf[i + 3]);
        std::swap(buf[i + 1], buf[i + 2]);
    }
}

BadBlockMgr::ulong GbbmFormat::SwapEndian(ulong v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

const gbbm::MarkRule* GbbmFormat::FindMarks() const {
    for (const gbbm::MarkRule& r : m_layout.marks)
        if (r.mainWords == m_mainarea_sz_words && WidthMatches(r.busWidth, m_bus_width)) return &r;
    return nullptr;
}

void GbbmFormat::ApplyMarks(const gbbm::MarkRule* rule, uchar kind, uchar* page) {
    const gbbm::Marks marks = rule == nullptr ? gbbm::Marks::NotDefined : rule->marks;
    switch (marks) {
        case gbbm::Marks::Ecc8: SetSpareAreaValues(page, kind); return;
        case gbbm::Marks::AllFF:
            if (m_spare_sz_bytes <= m_PageBytes) std::memset(page + (m_PageBytes - m_spare_sz_bytes), 0xFF, m_spare_sz_bytes);
            return;
        case gbbm::Marks::Basic16: SetSpareAreaValuesLargeDW(page, kind); return;
        case gbbm::Marks::Small16:
            if (m_spare_sz_bytes > m_PageBytes) return;
            std::memset(page + (m_PageBytes - m_spare_sz_bytes), 0xFF, m_spare_sz_bytes);
            for (ulong at : kSmall16MarkAt)
                if (at < m_spare_sz_bytes) page[m_PageBytes - m_spare_sz_bytes + at] = 0xFE;
            return;
        case gbbm::Marks::Scheme: SchemeMarks(kind, page); return;
        case gbbm::Marks::None: return;
        case gbbm::Marks::UnderDevelopment:
            Raise(m_layout.errors->marksUnderDevelopment, m_layout.file, "Under development.");
        case gbbm::Marks::NotDefined: break;
    }
    dbgprintf("m_page_size = %d\n", static_cast<int>(m_mainarea_sz_words));
    Raise(m_layout.errors->marksNotDefined, m_layout.file, "Not defined spare area.");
}

int GbbmFormat::PCBBufferGenerate() {
    BuildPartitionTable();
    if (const int r = CalculateReplacementBlks(); r != 0) return r;
    const gbbm::MarkRule* marks = FindMarks();
    const bool swap = m_dev_word_size == 2 && m_prog_api_p->SpareAreaGet(kSpareAreaItem) == 0;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uchar k : {uchar{gbbm::kUnlockedMap}, uchar{gbbm::kLockedMap}})
            if (uchar* p = Buffer(k, s)) std::memset(p, 0xFF, m_PageBytes);
        if (m_layout.partition != nullptr)
            if (uchar* p = Buffer(gbbm::kPartitionInfo, s)) {
                const ulong mainBytes = std::min(m_mainarea_sz_bytes, m_PageBytes);
                std::memset(p, m_layout.partition->mainFill, mainBytes);
                std::memset(p + mainBytes, 0xFF, m_PageBytes - mainBytes);
            }
        if (m_bad_blk_listed[s] > MapSocketLimit()) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Map table is too small for %d blocks on DUT%d \n",
                          static_cast<int>(m_bad_blk_listed[s]), DutLabel(s));
            if (FailSockets(1u << s, 0, text)) stop = true;
            continue;
        }
        for (uchar kind : m_layout.buildKinds) {
            uchar* page = Buffer(kind, s);
            if (page == nullptr) continue;
            switch (kind) {
                case gbbm::kUnlockedHeader:
                    BuildHeader(kind, s, true, ControlBlock(s, m_layout.unlockedHeaderNames));
                    break;
                case gbbm::kLockedHeader:
                    BuildHeader(kind, s, false, ControlBlock(s, m_layout.lockedHeaderNames));
                    break;
                case gbbm::kUnlockedMap:
                case gbbm::kLockedMap: BuildBlockMap(kind, s); break;
                case gbbm::kPartitionInfo:
                    if (m_layout.partition != nullptr) {
                        BuildPartitionPage(s);
                        break;
                    }
                    [[fallthrough]];
                default:
                    std::memset(page, 0xFF, m_PageBytes);
                    BuildSchemePage(kind, s, page);
                    break;
            }
            ApplyMarks(marks, kind, page);
            if (swap) SwapEndianBuff(page, m_PageBytes);
        }
    }
    return stop ? 1 : 0;
}

bool GbbmFormat::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

// ---------------------------------------------------------------------------
// Page requests.

void GbbmFormat::ImagePageGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
}

void GbbmFormat::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    const gbbm::Errors& e = *m_layout.errors;
    if (blk > NumBlocksProgGet() || page >= m_pages_per_blk) Raise(e.pageBeyondCount, m_layout.file, nullptr);
    if (blk < m_UBABlkAmount) {
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
        return;
    }
    const ulong d = blk - m_UBABlkAmount;
    if (d >= ControlBlockCount()) Raise(e.pageControlBeyond, m_layout.file, nullptr);
    if (m_layout.traceBlock511 && blk == 511) dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(d));
    ControlPage(blk, page, d, mode, ptrs, info);
}

const gbbm::PageLayout* GbbmFormat::FindPageLayout() const {
    for (const gbbm::PageLayout& l : m_layout.pages)
        if (l.mainWords == m_mainarea_sz_words && WidthMatches(l.busWidth, m_bus_width)) return &l;
    return nullptr;
}

void GbbmFormat::RaiseNotDefinedPage() const {
    dbgprintf("m_page_size = %d\n", static_cast<int>(m_mainarea_sz_words));
    Raise(m_layout.errors->pageNotDefined, m_layout.file, "Not defined spare area.");
}

void GbbmFormat::ComposeFrom(uchar* dst, ulong dstLen, const gbbm::From& what, bool piece, int s,
                             const uchar* image) {
    std::memset(dst, 0xFF, dstLen);
    const ulong unit = piece ? dstLen : gbbm::kSectorBytes;
    const uint64_t base = piece ? uint64_t{m_mainarea_sz_bytes} : 0;
    const uint64_t at = base + uint64_t{what.index} * unit;
    switch (what.src) {
        case Src::Blank:
        case Src::BlankShared: return;
        case Src::Marker:
            if (piece) {
                if (kMarkerPieceAt < dstLen) dst[kMarkerPieceAt] = kMarkerPiece;
            } else if (kMarkerSectorAt + sizeof kMarkerSector <= dstLen) {
                std::memcpy(dst + kMarkerSectorAt, kMarkerSector, sizeof kMarkerSector);
            }
            return;
        case Src::MapHead: {
            if (piece) return;
            const uchar* map = Buffer(what.kind, s);
            if (map == nullptr) RaiseNotDefinedPage();
            std::memcpy(dst, map, std::min<ulong>(gbbm::kMapHeaderBytes, dstLen));
            return;
        }
        case Src::Page:
        case Src::Image: {
            const uchar* src = what.src == Src::Image ? image : Buffer(what.kind, s);
            if (src == nullptr || at + dstLen > m_PageBytes) RaiseNotDefinedPage();
            std::memcpy(dst, src + at, dstLen);
            return;
        }
    }
}

void GbbmFormat::ControlPage(ulong blk, ulong page, ulong d, DATA_MODE_E& mode, uchar* ptrs[4],
                             ImagePageInfo& info) {
    const gbbm::PageLayout* layout = FindPageLayout();
    if (layout == nullptr || layout->outcome == gbbm::PageOutcome::NotDefined) RaiseNotDefinedPage();
    if (layout->outcome == gbbm::PageOutcome::UnderDevelopment)
        Raise(m_layout.errors->pageUnderDevelopment, m_layout.file, "Under development.");

    const gbbm::PageRule* rule = nullptr;
    for (const gbbm::PageRule& r : layout->rules) {
        if (r.block == d && page >= r.first && (r.last == gbbm::kToLastPage || page <= r.last)) {
            rule = &r;
            break;
        }
    }
    auto blank = [&](bool shared) {
        mode = shared ? DATA_MODE_SHARED : DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_blank.data();
    };
    if (rule == nullptr) {
        blank(false);
        return;
    }

    if (layout->sectors == 0) {  // whole pages
        const gbbm::From& what = rule->sector[0];
        switch (what.src) {
            case Src::Blank: blank(false); return;
            case Src::BlankShared: blank(true); return;
            case Src::Image: ImagePageGet(blk, page, mode, ptrs, info); return;
            case Src::Page:
                mode = DATA_MODE_PER_SOCKET;
                for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                    ptrs[s] = Buffer(what.kind, s);
                    if (ptrs[s] == nullptr) RaiseNotDefinedPage();
                }
                return;
            case Src::MapHead:
            case Src::Marker: RaiseNotDefinedPage();
        }
    }
    if (rule->sector[0].src == Src::BlankShared) {
        blank(true);
        return;
    }

    const ulong nSectors = std::min<ulong>(layout->sectors, 4);
    const ulong nPieces = std::min<ulong>(layout->pieces, 4);
    const ulong piecesAt = layout->pieceAt != 0 ? layout->pieceAt : m_mainarea_sz_bytes;
    const uint64_t piecesBytes = uint64_t{nPieces} * layout->pieceBytes;
    // The pieces come from each buffer's spare area and go to piecesAt.
    if (uint64_t{nSectors} * gbbm::kSectorBytes > m_mainarea_sz_bytes ||
        uint64_t{m_mainarea_sz_bytes} + piecesBytes > m_PageBytes || uint64_t{piecesAt} + piecesBytes > m_PageBytes ||
        (nPieces > 0 && piecesAt < nSectors * gbbm::kSectorBytes))
        RaiseNotDefinedPage();

    bool allBlank = true;
    bool needImage = false;
    for (ulong i = 0; i < nSectors; ++i) {
        allBlank = allBlank && rule->sector[i].src == Src::Blank;
        needImage = needImage || rule->sector[i].src == Src::Image;
    }
    for (ulong i = 0; i < nPieces; ++i) {
        allBlank = allBlank && rule->spare[i].src == Src::Blank;
        needImage = needImage || rule->spare[i].src == Src::Image;
    }
    if (allBlank) {
        blank(false);
        return;
    }
    const uchar* image = nullptr;
    if (needImage) {
        DATA_MODE_E imageMode = DATA_MODE_SHARED;
        uchar* imagePtrs[4] = {nullptr, nullptr, nullptr, nullptr};
        ImagePageGet(blk, page, imageMode, imagePtrs, info);
        image = imagePtrs[0];
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* out = m_composite[s].data();
        std::memset(out, 0xFF, m_PageBytes);
        for (ulong i = 0; i < nSectors; ++i)
            ComposeFrom(out + i * gbbm::kSectorBytes, gbbm::kSectorBytes, rule->sector[i], false, s, image);
        for (ulong i = 0; i < nPieces; ++i)
            ComposeFrom(out + piecesAt + i * layout->pieceBytes, layout->pieceBytes, rule->spare[i], true, s, image);
        if (layout->pieceCode != nullptr)
            for (ulong i = 0; i < nPieces && i < nSectors; ++i) {
                if (rule->spare[i].src == Src::Blank) continue;
                if (layout->pieceCodeAt + (layout->pieceCode->bits + 7) / 8 > layout->pieceBytes) continue;
                const hamming::Sums sums = hamming::Sum(out + i * gbbm::kSectorBytes, gbbm::kSectorBytes);
                hamming::Place(*layout->pieceCode, &sums, out + piecesAt + i * layout->pieceBytes + layout->pieceCodeAt);
            }
        ComposedPageDone(s, out);
        ptrs[s] = out;
    }
    mode = DATA_MODE_PER_SOCKET;
}
