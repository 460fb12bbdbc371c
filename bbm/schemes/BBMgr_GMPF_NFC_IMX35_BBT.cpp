// BBMgr_GMPF_NFC_IMX35_BBT ("Generic MPF NFC BBT ECC", 0xDC): a primary and
// a mirror table on the two highest good blocks of the last partition, the
// page in the controller's sector order with Reed-Solomon sector codes.
//
// On-flash layout: see BBMgr_GMPF_NFC_IMX35_BBT.h and BBMgr_NfcRs.h.
#include "BBMgr_GMPF_NFC_IMX35_BBT.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "MtdTable.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_GMPF_NFC_IMX35_BBT";

constexpr BBMgr_NfcFamily::Traits kTraits{
    kFile,
    "BBMgr_GMPF_NFC_BBT_ECC",
    BBMgr_NfcFamily::CheckForm::kLater,
    {
        /*missing*/ {errs::kSetting, 176},
        /*checks*/ {errs::kSetting, 192},
        /*tooLarge*/ {errs::kSetting, 151},
        /*room*/ {errs::kSetting, 0},
        /*alloc*/ {errs::kSetting, 160},
        /*width*/ {errs::kSetting, 268},
        /*markOffset*/ {errs::kSetting, 263},
        /*flex*/ {errs::kSetting, 731},
        /*blockNum*/ {errs::kDriver, 311},
        /*prototype*/ {errs::kDriver, 0},
        /*assertEnd*/ {errs::kInternal, 365},
        /*assertStart*/ {errs::kInternal, 366},
    },
    {},
    &partition::kQmpOptionNames,
};

constexpr BBMgr_NfcRs::RsSites kRsSites{{errs::kSetting, 148}, {errs::kDriver, 478}};

// Devices whose table bytes fit the four sectors' data.
constexpr BadBlockMgr::ulong kCapacity = 4 * 4 * 512;

}  // namespace

BBMgr_GMPF_NFC_IMX35_BBT::~BBMgr_GMPF_NFC_IMX35_BBT() { dbgprintf("BBMgr_GMPF_NFC_IMX35_BBT: dtor\n"); }

const BBMgr_NfcFamily::Traits& BBMgr_GMPF_NFC_IMX35_BBT::Member() const { return kTraits; }
const BBMgr_NfcRs::RsSites& BBMgr_GMPF_NFC_IMX35_BBT::RsMember() const { return kRsSites; }
BadBlockMgr::ulong BBMgr_GMPF_NFC_IMX35_BBT::TableCapacity() const { return kCapacity; }
BadBlockMgr::ulong BBMgr_GMPF_NFC_IMX35_BBT::TableByteAt(ulong k) const { return mtdbbt::TableByteAt(k); }

void BBMgr_GMPF_NFC_IMX35_BBT::LogBuildLine() {
    // Absent, "BBT Enabled" means the tables are written.
    m_BBTEnabled = 0;
    m_DebugLevel = 1;
    m_prog_api_p->SFValueGet("BBT Enabled", &m_BBTEnabled);
    ReadDebugLevel();
    char date[32];
    const char* time = nullptr;
    BuildDateTime(date, sizeof date, &time);
    char text[128];  // the host cuts the line
    std::snprintf(text, sizeof text, "%s was built on %s %s    Bbt-P?:%d dbg:%d", kTraits.className, date, time,
                  static_cast<int>(m_BBTEnabled), static_cast<int>(m_DebugLevel));
    PostLine(text);
}

int BBMgr_GMPF_NFC_IMX35_BBT::GetPreProgBlock(ulong /*index*/, ulong* out) {
    const ulong blk = m_dev_blocks - 1;
    BlockNumTranslate(blk, out);
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "PreProgram (BB-table) Block # %d ", static_cast<int>(blk));
    PostLine(text);
    return static_cast<int>(blk);
}

void BBMgr_GMPF_NFC_IMX35_BBT::PlanTableBlocks() {
    // The table partition's `length` blocks counted down from its end.
    if (m_BBTEnabled != 0 || m_NumPartitions == 0) return;
    const partition::PartitionSpec& p = m_parts[m_NumPartitions - 1];
    if (!p.used) return;
    for (ulong j = 0; j < p.length && j <= p.end; ++j)
        if (p.end - j < m_dev_blocks) m_prog_api_p->BlockRangeSet(kRangeProgram, p.end - j, kBlockIn);
}

void BBMgr_GMPF_NFC_IMX35_BBT::MapTablePartition(int s, int n, const ulong* bad, ulong count) {
    const partition::PartitionSpec& p = m_parts[n];
    // The primary on the partition's highest good block, the mirror on the
    // next good one below it: two distinct good blocks of the partition.
    ulong chosen[2] = {partition::kNoBlock, partition::kNoBlock};
    const bool span = partition::AsSigned(p.end) > partition::AsSigned(p.start);
    char text[kEvtLogLineMax + 1];
    if (!span || partition::HighestGood(bad, count, p.end, p.start, 2, chosen) < 2) {
        std::snprintf(text, sizeof text, "Too many bad (%d) blocks in partition %d on DUT%d",
                      static_cast<int>(m_PartBadBlocks[s][n]), n, static_cast<int>(SocketNumChange(s + 1)));
        FailSocket(s, m_PartBadBlocks[s][n], kTablePartitionFlag, text);
        return;
    }
    m_maps.Set(s, m_dev_blocks - 1, chosen[0]);
    m_maps.Set(s, m_dev_blocks - 2, chosen[1]);
    if (chosen[0] != m_dev_blocks - 1) {
        std::snprintf(text, sizeof text, "Mapped socket: %d  BB/PP-table blocks to: %d ", SktLabel(s),
                      static_cast<int>(chosen[0]));
        PostLine(text);
    }
}

void BBMgr_GMPF_NFC_IMX35_BBT::MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                          ImagePageInfo& /*info*/) {
    if (page != 0 || (blk != m_dev_blocks - 1 && blk != m_dev_blocks - 2)) return;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(blk),
                  static_cast<int>(page), static_cast<int>(m_page_sz_bytes), static_cast<unsigned>(m_BBTEnabled));
    PostLine(text);
    if (m_BBTEnabled != 0) return;
    TablePages(blk, page, mode, ptrs);
}

namespace {

void NineBytes(char* text, size_t size, const char* head, const BadBlockMgr::uchar* e) {
    std::snprintf(text, size, "%s %X %X %X %X %X %X %X %X %X", head, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7],
                  e[8]);
}

}  // namespace

void BBMgr_GMPF_NFC_IMX35_BBT::SanityLine(const uchar* ecc) {
    if (m_DebugLevel == 0) return;
    char text[kEvtLogLineMax + 1];
    NineBytes(text, sizeof text, "ecc-SanityChk", ecc);
    PostLine(text);
}

void BBMgr_GMPF_NFC_IMX35_BBT::AddLine(int s, ulong table, ulong b, ulong at, uchar byte) {
    if (m_DebugLevel <= 1) return;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x",
                  static_cast<unsigned>(SktLabel(s)), static_cast<unsigned>(table), static_cast<int>(b),
                  static_cast<unsigned>(at), static_cast<unsigned>(byte), static_cast<unsigned>(b % 4));
    PostLine(text);
}

void BBMgr_GMPF_NFC_IMX35_BBT::SectorLine(ulong t, const uchar* ecc) {
    if (m_DebugLevel == 0) return;
    char head[24];
    std::snprintf(head, sizeof head, "ecc-tbl%dCheck", static_cast<int>(t));
    char text[kEvtLogLineMax + 1];
    NineBytes(text, sizeof text, head, ecc);
    PostLine(text);
}

void BBMgr_GMPF_NFC_IMX35_BBT::AddedLine(ulong blk, ulong page, const uchar* first) {
    if (m_DebugLevel == 0) return;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(blk),
                  static_cast<int>(page), static_cast<unsigned>(first[512]), static_cast<unsigned>(first[513]));
    PostLine(text);
}

void BBMgr_GMPF_NFC_IMX35_BBT::ScanStart(int index) {
    if (!((m_DebugLevel != 0 && index == 0) || (m_DebugLevel > 2 && index < 10))) return;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", index,
                  static_cast<unsigned>(m_dev_blocks - kTablePages + static_cast<ulong>(index)),
                  static_cast<unsigned>(m_mainarea_sz_words));
    PostLine(text);
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageRead(int s, int index, const uchar* page) {
    if (m_DebugLevel <= 1) return;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", s,
                  static_cast<unsigned>(m_dev_blocks - kTablePages + static_cast<ulong>(index)), index,
                  static_cast<unsigned>(m_mainarea_sz_words), static_cast<unsigned>(ActiveDUTMaskGet()),
                  static_cast<unsigned>(s), static_cast<unsigned>(page[512]), static_cast<unsigned>(page[513]));
    PostLine(text);
}

void BBMgr_GMPF_NFC_IMX35_BBT::Recognised(int s, ulong blk, int index) {
    if (m_DebugLevel == 0) return;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "BB-Signature found in device: %d  block: %d  index: %d", SktLabel(s),
                  static_cast<int>(blk), index);
    PostLine(text);
}

void BBMgr_GMPF_NFC_IMX35_BBT::OwnBlockMarked(int s, ulong blk, int index, ulong offset) {
    if (m_DebugLevel == 0) return;
    const bool enable = m_DebugLevel >= 2;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "BBmark found: s:%d b:%d i:%d ofst:%x, %s Erase & Program for BBTABLE block.",
                  SktLabel(s), static_cast<int>(blk), index, static_cast<unsigned>(offset),
                  enable ? "Enabling" : "Disabling");
    PostLine(text);
    const int on = enable ? kBlockIn : kBlockOut;
    m_prog_api_p->BlockRangeSet(kRangeErase, m_dev_blocks - 1, on);
    m_prog_api_p->BlockRangeSet(kRangeProgram, m_dev_blocks - 1, on);
    m_prog_api_p->BlockRangeCommit();
}

void BBMgr_GMPF_NFC_IMX35_BBT::MappedLine(int s, ulong b) {
    const ulong dev = m_maps.Lookup(s, b);
    if (dev != b) {
        BBMgr_NfcFamily::MappedLine(s, b);
        return;
    }
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "SKT:%d, Blocks mapped %d --> Not used", SktLabel(s), static_cast<int>(b));
    PostLine(text);
}
