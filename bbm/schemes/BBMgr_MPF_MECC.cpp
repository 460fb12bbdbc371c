// BBMgr_MPF_MECC ("MPF MECC", 0xEA): 16 "QMP" partitions with bad blocks
// skipped inside each, and a Linux-MTD style table at the device's top,
// carried in the image or generated per socket.
//
// On-flash layout: see BBMgr_MPF_MECC.h. The table page: two bits per block
// (11 good, 00 bad) from physical byte 0, table byte k at k + 16 (k / 512);
// "Bbt0" (the mirror "1tbB"), 0x01, 0xFF, 0xFF at 512; each 528-byte chunk's
// bytes 519 .. 527 the Reed-Solomon code of its first 519 bytes; a 16-bit
// bus exchanges the bytes of every word.
#include "BBMgr_MPF_MECC.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "MtdTable.h"
#include "platform/Ose.h"

namespace {

constexpr BBMgr_NfcFamily::Traits kTraits{
    "..\\BBMgr_MPF_MECC",
    "BBMgr_MPF_MECC",
    BBMgr_NfcFamily::CheckForm::kLater,
    {
        /*missing*/ {errs::kSetting, 188},
        /*checks*/ {errs::kSetting, 204},
        /*tooLarge*/ {errs::kSetting, 176},
        /*room*/ {errs::kSetting, 231},
        /*alloc*/ {errs::kSetting, 182},
        /*width*/ {errs::kSetting, 286},
        /*markOffset*/ {errs::kSetting, 281},
        /*flex*/ {errs::kSetting, 902},
        /*blockNum*/ {errs::kDriver, 322},
        /*prototype*/ {errs::kDriver, 611},
        /*assertEnd*/ {errs::kInternal, 397},
        /*assertStart*/ {errs::kInternal, 398},
    },
    {},
    &partition::kQmpOptionNames,
};

constexpr BBMgr_NfcFamily::ErrorSite kErrTooManyBlocks{errs::kDriver, 171};
constexpr BBMgr_NfcFamily::ErrorSite kErrWrongEcc{errs::kDriver, 652};

int Parity8(uint32_t v) {
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return static_cast<int>(v & 1u);
}

}  // namespace

BBMgr_MPF_MECC::~BBMgr_MPF_MECC() {
    dbgprintf("BBMgr_MPF_MECC: dtor\n");
    m_placed.Reset();
}

const BBMgr_NfcFamily::Traits& BBMgr_MPF_MECC::Member() const { return kTraits; }

void BBMgr_MPF_MECC::Initialize() {
    // A missing "BBT Enabled" is the normal mode, the image carrying the
    // table; any value but 0 counts as 1.
    ulong bbt = 1;
    m_prog_api_p->SFValueGet("BBT Enabled", &bbt);
    m_BBTEnabled = bbt != 0 ? 1 : 0;
    m_DebugLevel = 1;
    ReadDebugLevel();
    BBMgr_NfcFamily::Initialize();
    // Room for the generated mode's placement of the last partition's blocks.
    if (m_BBTEnabled == 0 && m_placed.get() == nullptr)
        m_placed.Allocate(m_prog_api_p, m_dev_blocks, 0, kTraits.sites.alloc, kTraits.file, "Malloc is not successful.");
}

void BBMgr_MPF_MECC::LogBuildLine() {
    char date[32];
    const char* time = nullptr;
    BuildDateTime(date, sizeof date, &time);
    std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "BBMgr_MPF_MECC was built on %s %s    Bbt-P?:%d dbg:%d", date, time,
                  static_cast<int>(m_BBTEnabled), static_cast<int>(m_DebugLevel));
    PostLine(m_MsgBuf);
}

void BBMgr_MPF_MECC::CheckTableSize() {
    // Past 4096 blocks the scan would take other chunks' bytes as table bits.
    if (m_dev_blocks > kTableBlocksMax)
        Raise(kErrTooManyBlocks, kTraits.file, "Device has more blocks than the bad block table covers.");
    // A generated table must hold every block in its main area.
    if (m_BBTEnabled == 0 && m_dev_blocks > 4 * uint64_t{m_mainarea_sz_bytes})
        Raise(kTraits.sites.tooLarge, kTraits.file,
              "Bad block manager does not support creating tables larger than 1 page.");
}

void BBMgr_MPF_MECC::CheckTableRoom() {
    if (m_BBTEnabled != 0) return;
    // The generated tables are the last partition's top blocks.
    const bool ends = m_NumPartitions > 0 && m_parts[m_NumPartitions - 1].end == m_dev_blocks - 1 &&
                      m_parts[m_NumPartitions - 1].length >= 1;
    if (!ends) Raise(kTraits.sites.room, kTraits.file, "Bad block table partition must end at the last block.");
}

void BBMgr_MPF_MECC::PlanTableBlocks() {
    if (m_BBTEnabled != 0 || m_NumPartitions == 0) return;
    const partition::PartitionSpec& p = m_parts[m_NumPartitions - 1];
    for (ulong k = 0; k < p.length && k <= p.end; ++k) m_prog_api_p->BlockRangeSet(kRangeProgram, p.end - k, kBlockIn);
}

void BBMgr_MPF_MECC::MapTablePartition(int s, int n, const ulong* bad, ulong count) {
    const partition::PartitionSpec& p = m_parts[n];
    // The top Length image blocks, from End down, on distinct good blocks
    // from End down (the table, then the mirror, then the rest).
    const bool span = partition::AsSigned(p.end) > partition::AsSigned(p.start);
    ulong* chosen = m_placed.get();
    const ulong found =
        span && chosen != nullptr ? partition::HighestGood(bad, count, p.end, p.start, p.length, chosen) : 0;
    for (ulong k = 0; k < found; ++k) m_maps.Set(s, p.end - k, chosen[k]);
    if (!span || found < p.length) {
        std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "Too many bad (%d) blocks in partition %d on DUT%d",
                      static_cast<int>(m_PartBadBlocks[s][n]), n, static_cast<int>(SocketNumChange(s + 1)));
        FailSocket(s, m_PartBadBlocks[s][n], kTablePartitionFlag, m_MsgBuf);
        return;
    }
    const ulong table = m_maps.Lookup(s, m_dev_blocks - 1);
    if (table != m_dev_blocks - 1) {
        std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "Mapped socket: %d  BB/PP-table blocks to: %d ", SktLabel(s),
                      static_cast<int>(table));
        PostLine(m_MsgBuf);
    }
}

int BBMgr_MPF_MECC::GetPreProgBlock(ulong /*index*/, ulong* out) {
    const ulong blk = m_dev_blocks - 1;
    BlockNumTranslate(blk, out);
    std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "PreProgram (BB-table) Block # %d ", static_cast<int>(blk));
    PostLine(m_MsgBuf);
    return static_cast<int>(blk);
}

// ---------------------------------------------------------------------------
// The table search.

BadBlockMgr::ulong BBMgr_MPF_MECC::TableByteAt(ulong k) const { return mtdbbt::TableByteAt(k); }

bool BBMgr_MPF_MECC::Recognise(int /*s*/, const uchar* page) const {
    static constexpr uchar kHead[6] = {'B', 'b', 't', '0', mtdbbt::kVersion, 0xFF};
    return m_page_sz_bytes >= mtdbbt::kPatternAt + sizeof kHead &&
           std::memcmp(page + mtdbbt::kPatternAt, kHead, sizeof kHead) == 0;
}

void BBMgr_MPF_MECC::ScanStart(int index) {
    if ((index == 0 && m_DebugLevel != 0) || (m_DebugLevel > 2 && index < 10)) {
        std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "BBMgr_MPF_MECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X",
                      index, static_cast<unsigned>(m_dev_blocks - kTablePages + static_cast<ulong>(index)),
                      static_cast<unsigned>(m_mainarea_sz_words));
        PostLine(m_MsgBuf);
    }
}

void BBMgr_MPF_MECC::PageRead(int s, int index, const uchar* page) {
    if (m_DebugLevel <= 1) return;
    std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "BBMgr_MPF_MECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
                  SktLabel(s), 0u, index, static_cast<unsigned>(m_page_sz_words), ActiveDUTMaskGet() & 0xFu, 1u << s,
                  static_cast<unsigned>(page[mtdbbt::kPatternAt]), static_cast<unsigned>(page[mtdbbt::kVersionAt]));
    PostLine(m_MsgBuf);
}

void BBMgr_MPF_MECC::Recognised(int s, ulong blk, int index) {
    if (m_DebugLevel == 0) return;
    std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "BB-Signature found in device: %d  block: %d  index: %d", SktLabel(s),
                  static_cast<int>(blk), index);
    PostLine(m_MsgBuf);
}

void BBMgr_MPF_MECC::OwnBlockMarked(int s, ulong blk, int index, ulong /*offset*/) {
    // The table block goes back into both ranges, whatever the level.
    if (m_DebugLevel != 0) {
        std::snprintf(m_MsgBuf, sizeof m_MsgBuf,
                      "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.", SktLabel(s),
                      static_cast<int>(blk), index);
        PostLine(m_MsgBuf);
    }
    m_prog_api_p->BlockRangeSet(kRangeErase, m_dev_blocks - 1, kBlockIn);
    m_prog_api_p->BlockRangeSet(kRangeProgram, m_dev_blocks - 1, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
}

void BBMgr_MPF_MECC::DebugOutput() { LogPartitions(true, false); }

// ---------------------------------------------------------------------------
// The generated table pages.

void BBMgr_MPF_MECC::MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& /*info*/) {
    mode = DATA_MODE_SHARED;
    if (m_BBTEnabled != 0 || blk < m_dev_blocks - 2 || page != 0) return;
    const int type = blk == m_dev_blocks - 1 ? mtdbbt::kPrimary : mtdbbt::kMirror;
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(blk),
                  static_cast<int>(page), static_cast<int>(active), static_cast<unsigned>(m_BBTEnabled));
    PostLine(m_MsgBuf);
    uchar* scratch = TablePage(0);
    if (scratch == nullptr) return;
    // The code checked once against the empty table's known bytes.
    mtdbbt::BuildTablePage(type, scratch, m_page_sz_bytes, m_mainarea_sz_bytes, nullptr, 0, false);
    const uint8_t* want = type == mtdbbt::kPrimary ? kPrimaryEcc : kMirrorEcc;
    const uchar* got = scratch + mtdbbt::kSectorData + mtdbbt::kEccAt;
    if (m_DebugLevel > 1) {
        std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "ecc-SanityChk %X %X %X %X %X %X %X %X %X", got[0], got[1], got[2],
                      got[3], got[4], got[5], got[6], got[7], got[8]);
        PostLine(m_MsgBuf);
    }
    if (std::memcmp(got, want, mtdbbt::kEccBytes) != 0) {
        std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "BB-TABLE ECC Calculation Error! %X %X %X ", got[0], got[1], got[2]);
        PostLine(m_MsgBuf);
        Raise(kErrWrongEcc, kTraits.file, "Bbt0 Signature has wrong ECC value.");
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* buf = TablePage(s);
        ptrs[s] = nullptr;
        if (buf == nullptr || (active & (1u << s)) == 0) continue;
        mtdbbt::BuildTablePage(type, buf, m_page_sz_bytes, m_mainarea_sz_bytes, m_bb_list_p[s], Listed(s),
                               m_dev_word_size == 2);
        ptrs[s] = buf;
        if (m_DebugLevel > 1) {
            // The codes of the first two chunks, as the device gets them.
            const char* const names[2] = {"ecc-tbl0Check", "ecc-tbl1Check"};
            for (ulong c = 0; c < 2 && (c + 1) * (mtdbbt::kSectorData + mtdbbt::kSectorSpare) <= m_page_sz_bytes; ++c) {
                uchar e[mtdbbt::kEccBytes];
                const ulong at = c * (mtdbbt::kSectorData + mtdbbt::kSectorSpare) + mtdbbt::kMessageBytes;
                for (ulong i = 0; i < mtdbbt::kEccBytes; ++i) e[i] = buf[m_dev_word_size == 2 ? (at + i) ^ 1u : at + i];
                std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "%s %X %X %X %X %X %X %X %X %X", names[c], e[0], e[1], e[2],
                              e[3], e[4], e[5], e[6], e[7], e[8]);
                PostLine(m_MsgBuf);
            }
        }
        if (m_DebugLevel != 0) {
            std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(blk),
                          SktLabel(s), static_cast<unsigned>(Listed(s)), static_cast<unsigned>(type));
            PostLine(m_MsgBuf);
        }
    }
}

void BBMgr_MPF_MECC::ComputeECC_V1(const uint8_t* data, uint8_t* ecc, ulong /*offset*/) {
    uint32_t col = 0, le = 0, lo = 0;
    for (uint32_t i = 0; i < 512; ++i) {
        col ^= data[i];
        if (Parity8(data[i]) == 0) continue;
        for (uint32_t k = 0; k < 9; ++k) {
            if (((i >> k) & 1u) != 0) lo ^= 1u << k;
            else le ^= 1u << k;
        }
    }
    const uint32_t e = static_cast<uint32_t>(Parity8(col & 0x55) | Parity8(col & 0x33) << 1 | Parity8(col & 0x0F) << 2) |
                       le << 3;
    const uint32_t o = static_cast<uint32_t>(Parity8(col & 0xAA) | Parity8(col & 0xCC) << 1 | Parity8(col & 0xF0) << 2) |
                       lo << 3;
    ecc[0] = static_cast<uint8_t>(~(o >> 8));
    ecc[1] = static_cast<uint8_t>(~o);
    ecc[2] = static_cast<uint8_t>(~(e >> 8));
    ecc[3] = static_cast<uint8_t>(~e);
}
