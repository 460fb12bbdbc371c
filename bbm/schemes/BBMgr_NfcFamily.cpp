// BBMgr_NfcFamily: the i.MX NFC scheme family's frame (see the header):
// partitions and their checks, the program range, the per-socket maps, the
// table-style scan, the descriptor, the page guard and the debug lines.
#include "BBMgr_NfcFamily.h"

#include <cstdio>
#include <cstring>

#include "BuildTime.h"
#include "LM_Phapi.h"
#include "MtdTable.h"
#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

// Frames a scheme family in which a partitioned image is placed around bad blocks and the
// bad-block list can come from a table on the device. Initialize checks the partitions and plans
// the program range. The scan then queries the candidate pages, collects the marks of recognised
// tables in m_pTableBadBlocks and passes them on through BB_GetBadBlockInfo. BadBlocksReadNotify
// turns each socket's list into a block map, and PageDataGet uses these maps and the failure masks
// to decide which sockets receive a page. Map failures and scan failures are kept in separate
// masks because they are reset at different moments.
constexpr const char kAllocText[] = "Malloc is not successful.";

}  // namespace

// The maps are released through m_prog_api_p, so the host interface must still be valid when this
// runs.
BBMgr_NfcFamily::~BBMgr_NfcFamily() {
    m_maps.Free(m_prog_api_p);
    for (HostArray<uchar>& page : m_pTablePageBuf) page.Reset();
    m_pTableBadBlocks.Reset();
    m_listedMask.Reset();
    m_pSpecialBBMark.Reset();
}

void BBMgr_NfcFamily::BuildDateTime(char* date, size_t dateSize, const char** time) {
    // The module's build time is "Mmm dd yyyy hh:mm:ss": date, then time.
    const char* when = ModuleBuildTime();
    // The date itself contains spaces, so the split is at the last one. Without any space the date
    // comes out empty and the time is the whole string.
    const char* space = std::strrchr(when, ' ');
    // Only the date is copied, cut to dateSize if necessary. The time returned points into the
    // module's own string, so the caller must not free or change it.
    std::snprintf(date, dateSize, "%.*s", space != nullptr ? static_cast<int>(space - when) : 0, when);
    *time = space != nullptr ? space + 1 : when;
}

void BBMgr_NfcFamily::LogBuildLine() {
    char date[32];
    const char* time = nullptr;
    BuildDateTime(date, sizeof date, &time);
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "%s was built on %s %s", Member().className, date, time);
    PostLine(text);
}

void BBMgr_NfcFamily::CheckTableSize() {
    // The table's bits must stay inside the part of the page the member
    // gives them: beyond it they would fall on the pattern and the codes.
    if (m_dev_blocks > TableCapacity())
        Raise(Member().sites.tooLarge, Member().file,
              "Bad block manager does not support creating tables larger than 1 page.");
}

// The order matters: the build line is logged before any check can stop the job, the size check
// precedes the buffers, and the partitions must be read before the table room and the range are
// worked out from them. On a repeated call the existing buffers and descriptor are kept, while
// partitions, range and maps are set up again.
void BBMgr_NfcFamily::Initialize() {
    const Traits& t = Member();
    LogBuildLine();
    BadBlockMgr::Initialize();
    CheckTableSize();
    for (HostArray<uchar>& page : m_pTablePageBuf)
        if (page.get() == nullptr) page.Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, t.sites.alloc, t.file, kAllocText);
    if (m_pTableBadBlocks.get() == nullptr)
        m_pTableBadBlocks.Allocate(m_prog_api_p, m_dev_blocks, 0, t.sites.alloc, t.file, kAllocText);
    if (m_listedMask.get() == nullptr)
        m_listedMask.Allocate(m_prog_api_p, m_dev_blocks, 0, t.sites.alloc, t.file, kAllocText);
    ReadPartitions();
    CheckTableRoom();
    PlanProgramRange();
    m_maps.Allocate(*this, m_dev_blocks, t.sites.alloc, t.file, kAllocText);
    if (m_pSpecialBBMark.get() != nullptr) return;
    BuildSpecialBBMark();
}

// ---------------------------------------------------------------------------
// Partitions.

void BBMgr_NfcFamily::CheckPartition(int n, const partition::PartitionSpec& p) {
    const Traits& t = Member();
    const bool endSet = p.end != partition::kUnused;
    const bool first = t.checks == CheckForm::kFirstGeneration;
    // Ends are inclusive, so on a device of 1024 blocks the highest end accepted is 1023.
    if (endSet && p.end >= m_dev_blocks) Raise(t.sites.checks, t.file, "Partition End Address exceeds device size.");
    // This also refuses a partition with an end but no start: a start of 0xFFFFFFFF lies above any
    // end that is set.
    if ((first || endSet) && p.end < p.start) Raise(t.sites.checks, t.file, "Partition Start address exceeds end address.");
    // Every member checks the length against the span: without it the walk
    // would run past the span into the next partition's blocks.
    if (endSet && p.size < p.length) Raise(t.sites.checks, t.file, t.texts.lengthExceeds);
    // The previous partition, whatever its state: the used partitions have no holes.
    const bool overlapTested = first ? p.start != partition::kUnused : endSet;
    // Needs the previous entry already filled in. After a partition ending at 99 the next may
    // start at 100 at the earliest. An unused predecessor has the end 0xFFFFFFFF, which is at or
    // above every start, so a hole in the numbering is reported here as an overlap.
    if (n > 0 && overlapTested && m_parts[n - 1].end >= p.start) Raise(t.sites.checks, t.file, "Partition overlap.");
}

void BBMgr_NfcFamily::ReadPartitions() {
    const Traits& t = Member();
    partition::ReadStartEndLength(*this, *t.names, kPartitions, m_parts, t.sites.missing.line, t.file,
                                  [&](int n, partition::PartitionSpec& p) { CheckPartition(n, p); });
    // This is the index of the last used partition plus one and not a count of used ones, which is
    // why the loops over it still test p.used.
    m_NumPartitions = 0;
    for (int n = 0; n < kPartitions; ++n)
        if (m_parts[n].start != partition::kUnused) m_NumPartitions = n + 1;
    // A used partition without an end would carry 0xFFFFFFFF into the range,
    // the walk and the table block.
    partition::SoundRules rules;
    rules.oneUsed = false;         // no partition: nothing but the tables
    rules.lengthFitsSize = false;  // checked above with the family's text
    partition::CheckSoundLayout(*this, m_parts, kPartitions, rules, t.sites.checks, t.file);
}

void BBMgr_NfcFamily::PlanProgramRange() {
    FlashProgAPI& api = *m_prog_api_p;
    // Every block starts outside the range, so whatever neither a partition nor the member adds is
    // not programmed.
    for (ulong b = 0; b < m_dev_blocks; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    // Only the first length blocks of a span carry image data. With start 100, end 149 and length
    // 40, blocks 100 to 139 go in, and 140 to 149 stay out as the reserve for bad blocks.
    for (int n = 0; n < m_NumPartitions; ++n) {
        const partition::PartitionSpec& p = m_parts[n];
        if (!p.used || !PlacedFromStart(n)) continue;
        for (ulong j = 0; j < p.length && p.start + j < m_dev_blocks; ++j)
            api.BlockRangeSet(kRangeProgram, p.start + j, kBlockIn);
    }
    // Runs after the partitions so that the member has the last word on its table blocks, and
    // before the commit so that its changes are part of it.
    PlanTableBlocks();
    api.BlockRangeCommit();
}

// ---------------------------------------------------------------------------
// Descriptor, translation, pages.

void BBMgr_NfcFamily::BuildSpecialBBMark() {
    const Traits& t = Member();
    specialmark::StandardErrors errors{t.sites.alloc, t.sites.width, t.sites.markOffset};
    errors.widthText = t.texts.width;
    errors.allocText = kAllocText;
    specialmark::StandardForm form;
    form.smallPageEntry5Only = true;
    specialmark::BuildStandard(*this, m_pSpecialBBMark, kSpecialMarkEntries, errors, t.file, form);
}

// The maps have one entry per device block, so a number past the device is refused before the
// lookup. The result can differ from socket to socket, as each has its own bad blocks.
void BBMgr_NfcFamily::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    if (logBlk > m_dev_blocks - 1) Raise(Member().sites.blockNum, Member().file, "Wrong Block # Passed In");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

// The member's pages are put in before the withholding steps, so these apply to table pages as
// well. In the reverse order a failed socket could still be given a table page.
void BBMgr_NfcFamily::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    MemberPage(blk, page, mode, ptrs, info);
    // A failed socket gets nothing more.
    partition::WithholdSockets(m_failedMask | m_scanFailedMask, mode, ptrs);
    // A block kept in place that is bad on a socket, or that holds the
    // socket's table while the page is another image block's, is not
    // written there.
    ulong tables[2] = {partition::kNoBlock, partition::kNoBlock};
    // The array has room for two entries, the most TableImageBlocks may write.
    const ulong nTables = TableImageBlocks(tables);
    // The mask of listed blocks comes from MapBlocks and is indexed by block with one bit per
    // socket, so one socket can be skipped while the others are still written.
    partition::WithholdInPlace(m_maps, blk, m_dev_blocks, m_listedMask.get(), tables, nTables, mode, ptrs);
    partition::GuardUnmappedSockets(m_maps, blk, m_dev_blocks, mode, ptrs);
}

// The bound is written i + 1 < len because len is unsigned: len - 1 would wrap for an empty
// buffer. Bytes 11 22 33 become 22 11 33.
void BBMgr_NfcFamily::SwapEndianBuff(uchar* buf, ulong len) {
    // Whole pairs only: an odd last byte stays (its pair would lie past len).
    for (ulong i = 0; i + 1 < len; i += 2) {
        const uchar t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

// The word 0x1234 gives the bytes 12 34 at width 16 and the single byte 34 at width 8. The
// destination therefore needs two bytes per word in the first case and one in the second.
void BBMgr_NfcFamily::Flexmemcpy(uchar* dst, const ushort* src, ulong words, uchar width) {
    const ulong w = width == 0 ? 8 * m_dev_word_size : width;
    if (words == 0) words = m_page_sz_words;
    if (dst == nullptr || src == nullptr || (w != 8 && w != 16))
        Raise(Member().sites.flex, Member().file, "Flexmemcpy Error\n");
    // Each word by its value: 16 bits high byte first, or its low byte.
    layout::WordsToBytes(src, words, w == 16, dst);
}

// ---------------------------------------------------------------------------
// Bad blocks and maps.

void BBMgr_NfcFamily::FailSocket(int s, ulong value, ulong flag, const char* text) {
    if (text != nullptr) PostLine(text);
    // PageDataGet reads this mask and withholds all further pages from the socket.
    m_failedMask |= 1u << s;
    // An answer of 0 asks for the job to stop. It is only remembered here, so that the remaining
    // sockets are still mapped and reported, and BadBlocksReadNotify returns it at the end. A
    // later answer other than 0 does not clear it.
    if (m_prog_api_p->SocketFailStatusSet(kFailBadBlocks, static_cast<uint8_t>(1u << s), value, flag) == 0)
        m_hostStopped = true;
}

void BBMgr_NfcFamily::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    // Zero means "no table found" to BB_GetBadBlockInfo. An entry left from the previous devices
    // would let a socket without a table pass as one that has it.
    for (ulong& b : m_TableBlock) b = 0;
}

bool BBMgr_NfcFamily::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    // Only the map failures are cleared, and before MapBlocks, which sets them anew. Sockets
    // rejected by the scan stay withheld, and a stop requested during the scan is still part of
    // the return value.
    m_failedMask = 0;
    m_hostStopped = false;
    MapBlocks();
    DebugOutput();
    return m_hostStopped || m_scanStopped;
}

void BBMgr_NfcFamily::ShortageLine(char* text, size_t size, int n, int dut) const {
    // The number printed is the zero-based index, so "QMP Partition 1" appears as partition 0.
    std::snprintf(text, size, "Not enough blocks in partition %d on DUT%d \n", n, dut);
}

// Rebuilds everything from the current lists, so nothing of the previous devices' maps or counts
// survives a second call.
void BBMgr_NfcFamily::MapBlocks() {
    const Traits& t = Member();
    // Cleared once ahead of the loop, because each byte holds the bits of all four sockets.
    // Clearing it per socket would wipe what the earlier ones had entered.
    if (m_listedMask.get() != nullptr) std::memset(m_listedMask.get(), 0, m_dev_blocks);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong* map = m_maps.Map(s);
        // Start from the identity, so blocks that neither a walk nor the member moves go to their
        // own position.
        for (ulong b = 0; map != nullptr && b < m_dev_blocks; ++b) map[b] = b;
        for (ulong& c : m_PartBadBlocks[s]) c = 0;
        ulong* bad = nullptr;
        const ulong count = partition::SortedBadBlocks(*this, s, &bad);
        for (ulong i = 0; i < count; ++i)
            if (bad[i] < m_dev_blocks) m_listedMask[bad[i]] = static_cast<uchar>(m_listedMask[bad[i]] | (1u << s));
        for (int n = 0; n < m_NumPartitions; ++n) {
            const partition::PartitionSpec& p = m_parts[n];
            if (!p.used) continue;
            const ulong inSpan = partition::CountListedIn(bad, count, p.start, p.end);
            m_PartBadBlocks[s][n] = inSpan;
            // The span's surplus is what it can lose: with size 50 and length 40, 10 bad blocks
            // still fit and 11 fail the socket. The subtraction cannot wrap, since a length above
            // the size was refused when the partitions were read. Mapping goes on after a failure,
            // so shortages in later partitions are reported too.
            if (inSpan > p.size - p.length) {
                char text[kEvtLogLineMax + 1];
                ShortageLine(text, sizeof text, n, static_cast<int>(SocketNumChange(s + 1)));
                FailSocket(s, 0, kShortageFlag, text);
            }
            // A partition the member places itself skips the walk. Its count and shortage test
            // above still apply.
            if (!WalksPartition(n)) {
                MapTablePartition(s, n, bad, count);
                continue;
            }
            if (p.end >= m_dev_blocks) RaiseAssert(t.sites.assertEnd, t.file, t.texts.assertEnd);
            if (partition::AsSigned(p.start) < 0) RaiseAssert(t.sites.assertStart, t.file, t.texts.assertStart);
            // Image blocks take the good blocks of the span in order. With start 100 and block 101
            // bad, image block 100 stays, 101 goes to 102 and 102 goes to 103.
            partition::SkipWalk(m_maps, s, bad, count, p.start, p.end, p.start, partition::SkipSearch::kFromStart);
        }
        // Comes after all partitions, so the member's entries are not overwritten by the identity
        // or a walk.
        MapTableBlocks(s, bad, count);
    }
}

// ---------------------------------------------------------------------------
// The table scan.

void BBMgr_NfcFamily::ReadDebugLevel() { m_prog_api_p->SFValueGet("Debug Messages in Eventlog", &m_DebugLevel); }

// Must run before each scan: the marks are only ever added to m_pTableBadBlocks, so those of an
// earlier scan would otherwise remain. An index of -1 stands for "no table recognised yet".
int BBMgr_NfcFamily::BB_InitialHandleBBMark() {
    m_TableFoundIndex = -1;
    if (m_pTableBadBlocks.get() != nullptr) std::memset(m_pTableBadBlocks.get(), 0, m_dev_blocks);
    for (ulong& b : m_TableBlock) b = 0;
    m_scanFailedMask = 0;
    m_scanStopped = false;
    return 1;
}

int BBMgr_NfcFamily::BB_TableQueryPage(int index, int& blk, int& page) {
    if (index < 0 || index >= kTablePages) return 0;
    // On a device of 2048 blocks, indexes 0 to 3 give blocks 2044 to 2047. BB_TableAnalyzeResult
    // derives the block by the same formula, and the two must stay in step.
    blk = static_cast<int>(m_dev_blocks - kTablePages + static_cast<ulong>(index));
    page = 0;
    return 1;
}

void BBMgr_NfcFamily::OwnBlockMarked(int s, ulong blk, int index, ulong /*offset*/) {
    // At level 0 the mark has no effect at all. Level 1 takes the table block out of the erase and
    // program ranges, and level 2 or above puts it in.
    if (m_DebugLevel == 0) return;
    const bool enable = m_DebugLevel >= 2;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.",
                  SktLabel(s), static_cast<int>(blk), index, enable ? "Enabling" : "Disabling");
    PostLine(text);
    // The image keeps its table in its last block.
    const int on = enable ? kBlockIn : kBlockOut;
    // The ranges carry no socket, so a mark found on one socket decides for all of them. The block
    // changed is the device's last one, whichever table block was marked.
    m_prog_api_p->BlockRangeSet(kRangeErase, m_dev_blocks - 1, on);
    m_prog_api_p->BlockRangeSet(kRangeProgram, m_dev_blocks - 1, on);
    m_prog_api_p->BlockRangeCommit();
}

int BBMgr_NfcFamily::BB_TableAnalyzeResult(int index, ushort** pages) {
    if (index < 0 || index >= kTablePages) return 0;
    ScanStart(index);
    const ulong blk = m_dev_blocks - kTablePages + static_cast<ulong>(index);
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* page = TablePage(s);
        if ((active & (1u << s)) == 0 || pages == nullptr || pages[s] == nullptr || page == nullptr) continue;
        // Width 0 selects the bus width, so an 8-bit device yields one byte per word and a 16-bit
        // device two.
        Flexmemcpy(page, pages[s], m_page_sz_words, 0);
        BBMgr_SwapEndian(page, 0, nullptr, 0);
        // Called before recognition, so the member also sees pages that turn out not to be tables.
        PageRead(s, index, page);
        if (!Recognise(s, page)) continue;
        // Only the pair 11 is good; pairs of blocks past the device are not
        // the device's.
        for (ulong j = 0; j < m_mainarea_sz_bytes && 4 * uint64_t{j} < m_dev_blocks; ++j) {
            // The member may lay table bytes out with gaps, so the position is asked for each
            // byte, and the loop ends once it leaves the page.
            const ulong at = TableByteAt(j);
            if (at >= m_page_sz_bytes) break;
            const uchar byte = page[at];
            if (byte == 0xFF) continue;
            for (ulong k = 0; k < 4; ++k) {
                // Each byte covers four blocks, lowest bits first. Byte 5 with the value 0xF3 has
                // 00 in its second pair, which marks block 4 * 5 + 1 = 21. A pair of 01 or 10
                // counts as bad as well.
                const ulong b = 4 * j + k;
                if (b >= m_dev_blocks || mtdbbt::PairIsGood((byte >> (2 * k)) & 3u)) continue;
                // The block holding this table is not entered as bad. What its mark leads to is
                // left to the member's rule.
                if (b == blk) {
                    OwnBlockMarked(s, b, index, at);
                    continue;
                }
                m_pTableBadBlocks[b] = static_cast<uchar>(m_pTableBadBlocks[b] | (1u << s));
            }
        }
        // If several candidate pages of a socket are recognised, the last one analysed is
        // remembered here, while the bad marks of all of them add up.
        m_TableBlock[s] = blk;
        m_TableFoundIndex = index;
        Recognised(s, blk, index);
    }
    return ScanResult(index);
}

int BBMgr_NfcFamily::BB_GetBadBlockInfo(uchar* table) {
    // With no table on any socket there is nothing to deliver, and no socket is failed for lacking
    // one.
    if (table == nullptr || m_pTableBadBlocks.get() == nullptr || m_TableFoundIndex == -1) return 0;
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Reached only when at least one table was found. If sockets 0 and 1 are active and only
        // socket 0 has a table, socket 1 is failed and its bit, 0x2, keeps later pages from it.
        if ((active & (1u << s)) == 0 || m_TableBlock[s] != 0) continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Fresh and Reprogram devices are mixed %x",
                      static_cast<unsigned>(m_TableFoundIndex));
        PostLine(text);
        m_scanFailedMask |= 1u << s;
        if (m_prog_api_p->SocketFailStatusSet(kFailBadBlocks, static_cast<uint8_t>(1u << s), kMixedValue, 1) == 0)
            m_scanStopped = true;
    }
    // The caller's buffer must hold one byte per device block, with bit s set where socket s's
    // table marks the block. It is filled even when sockets were failed above.
    std::memcpy(table, m_pTableBadBlocks.get(), m_dev_blocks);
    return 1;
}

// ---------------------------------------------------------------------------
// Debug lines.

void BBMgr_NfcFamily::PrintPartitionTable(int s, int n) {
    // The heading belongs to index 0 and is printed even if that partition is unused, so a
    // socket's rows always have one above them.
    if (n == 0) PostLine("Skt P StartB EndB Size BB");
    if (n < 0 || n >= kPartitions || !IsPartitionUsed(static_cast<ulong>(n))) return;
    const partition::PartitionSpec& p = m_parts[n];
    char text[kEvtLogLineMax + 1];
    // The Size column shows the configured length, not the span, and BB shows the count left by
    // the last MapBlocks.
    std::snprintf(text, sizeof text, "%3X %1X %4d %4d %4d %4d", static_cast<unsigned>(SktLabel(s)),
                  static_cast<unsigned>(n), static_cast<int>(p.start), static_cast<int>(p.end),
                  static_cast<int>(p.length), static_cast<int>(m_PartBadBlocks[s][n]));
    PostLine(text);
}

void BBMgr_NfcFamily::PrintMappedBlocks(int s) {
    const ulong listed = Listed(s);
    for (ulong i = 0; i < listed; ++i) {
        // Shows where the image block with a bad block's number went: if block 101 is bad and a
        // walk passed over it, the line reads 101 --> 102.
        const ulong b = m_bb_list_p[s][i].blk_num;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "SKT:%d, Blocks mapped %d --> %d", SktLabel(s), static_cast<int>(b),
                      static_cast<int>(m_maps.Lookup(s, b)));
        PostLine(text);
    }
}

// Partition rows are limited to active sockets in any case; activeOnly affects just the
// mapped-block lines. All rows come first, then the mapped blocks, both from the highest socket
// down.
void BBMgr_NfcFamily::LogPartitions(bool mapped, bool activeOnly) {
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
        if ((active & (1u << s)) == 0) continue;
        for (int n = 0; n < m_NumPartitions; ++n) PrintPartitionTable(s, n);
    }
    if (!mapped) return;
    for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s)
        if (!activeOnly || (active & (1u << s)) != 0) PrintMappedBlocks(s);
}
