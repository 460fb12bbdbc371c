// BBMgr_GMPF_NFC_IMX25_BBT ("Generic MPF NFC IMX25 BBT", 0xFC): the table
// partition's last four image blocks on the device's four highest good
// blocks, a primary and a mirror table page in the controller's sector
// order with Reed-Solomon codes on the sectors the table reaches.
//
// On-flash layout: see BBMgr_GMPF_NFC_IMX35_BBT.h and BBMgr_NfcRs.h.
#include <cstdio>
#include <cstring>

#include "BBMgr_GMPF_NFC_IMX35_BBT.h"
#include "LM_Phapi.h"
#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_GMPF_NFC_IMX25_BBT";

constexpr partition::OptionNames kNames = partition::kQmpOptionNames;

BBMgr_NfcFamily::Texts Imx25Texts() {
    BBMgr_NfcFamily::Texts t;
    t.lengthExceeds = "Partition length exceeds part size.";
    t.width = "device data width specified niether 16 nor 8!?";
    t.assertEnd = "assert failed: endPart < m_dev_blocks";
    return t;
}

const BBMgr_NfcFamily::Traits kTraits{
    kFile,
    kFile,
    BBMgr_NfcFamily::CheckForm::kLater,
    {
        /*missing*/ {errs::kSetting, 139},
        /*checks*/ {errs::kSetting, 157},
        /*tooLarge*/ {errs::kSetting, 121},
        /*room*/ {errs::kSetting, 0},
        /*alloc*/ {errs::kSetting, 130},
        /*width*/ {errs::kSetting, 236},
        /*markOffset*/ {errs::kSetting, 231},
        /*flex*/ {errs::kSetting, 688},
        /*blockNum*/ {errs::kDriver, 279},
        /*prototype*/ {errs::kDriver, 0},
        /*assertEnd*/ {errs::kInternal, 333},
        /*assertStart*/ {errs::kInternal, 334},
    },
    Imx25Texts(),
    &kNames,
};

constexpr BBMgr_NfcRs::RsSites kRsSites{{errs::kSetting, 118}, {errs::kDriver, 436}};

// Table bytes k below 512 in sector 0, from 512 on in sector 1's data: two
// sectors of table bytes.
constexpr BadBlockMgr::ulong kCapacity = 2 * 4 * 512;
// The image blocks at the table partition's top placed on the device's
// highest good blocks.
constexpr BadBlockMgr::ulong kTopBlocks = 4;

}  // namespace

BBMgr_GMPF_NFC_IMX25_BBT::~BBMgr_GMPF_NFC_IMX25_BBT() { dbgprintf("BBMgr_GMPF_NFC_IMX25_BBT: dtor\n"); }

const BBMgr_NfcFamily::Traits& BBMgr_GMPF_NFC_IMX25_BBT::Member() const { return kTraits; }
const BBMgr_NfcRs::RsSites& BBMgr_GMPF_NFC_IMX25_BBT::RsMember() const { return kRsSites; }
BadBlockMgr::ulong BBMgr_GMPF_NFC_IMX25_BBT::TableCapacity() const { return kCapacity; }

void BBMgr_GMPF_NFC_IMX25_BBT::ComputeNFC_ECC_IMX25(const uchar* page, uchar* out, ulong offset) {
    SectorEcc(page, out, offset);
    dbgprintf("ECC : ");
    for (ulong i = 0; i < kEccBytes; ++i) dbgprintf("%2X ", static_cast<unsigned>(out[i]));
    dbgprintf("\n");
}

int BBMgr_GMPF_NFC_IMX25_BBT::GetPreProgBlock(ulong /*index*/, ulong* out) {
    const ulong blk = m_dev_blocks - 1;
    BlockNumTranslate(blk, out);
    dbgprintf("PreProgram (BB-table) Block # %d \n", static_cast<int>(blk));
    return static_cast<int>(blk);
}

void BBMgr_GMPF_NFC_IMX25_BBT::ShortageLine(char* text, size_t size, int n, int dut) const {
    std::snprintf(text, size, "Not enough blocks in part %d on DUT%d \n", n, dut);
}

void BBMgr_GMPF_NFC_IMX25_BBT::BuildSpecialBBMark() {
    // The default mark position and the job's offset, nothing else.
    const ulong d = (m_dev_word_size == 1 && m_mainarea_sz_words == 512) ? 5 : 0;
    ulong o = d;
    m_prog_api_p->SFValueGet("Bad Block Marker Offset", &o);
    if (m_dev_word_size != 1 && m_dev_word_size != 2) Raise(kTraits.sites.width, kFile, kTraits.texts.width);
    const bool x8 = m_dev_word_size == 1;
    const ulong entry = x8 ? o : o / 2;
    if (!specialmark::EntryInSpare(entry, kSpecialMarkEntries, m_spare_sz_words))
        Raise(kTraits.sites.markOffset, kFile, "Bad Block Marker Offset is beyond the spare area.");
    const uint16_t code = x8 ? 3 : 1;
    const specialmark::FixedEntry entries[3] = {{d, code}, {entry, code}, {kSpecialMarkEntries - 1, SBBM_END}};
    specialmark::BuildFixed(*this, m_pSpecialBBMark, kSpecialMarkEntries, entries, kTraits.sites.alloc, kFile);
}

void BBMgr_GMPF_NFC_IMX25_BBT::PlanTableBlocks() {
    // The table partition's last four blocks.
    if (m_NumPartitions == 0) return;
    const partition::PartitionSpec& p = m_parts[m_NumPartitions - 1];
    if (!p.used) return;
    for (ulong j = 0; j < kTopBlocks && j <= p.end - p.start; ++j)
        if (p.end - j < m_dev_blocks) m_prog_api_p->BlockRangeSet(kRangeProgram, p.end - j, kBlockIn);
}

BadBlockMgr::ulong BBMgr_GMPF_NFC_IMX25_BBT::TableImageBlocks(ulong* out) const {
    for (ulong j = 0; j < kTopBlocks; ++j) out[j] = m_dev_blocks - 1 - j;
    return kTopBlocks;
}

void BBMgr_GMPF_NFC_IMX25_BBT::MapTablePartition(int s, int n, const ulong* bad, ulong count) {
    const partition::PartitionSpec& p = m_parts[n];
    // Image blocks N - 1 down to N - 4 on the highest good blocks in turn;
    // none more than four blocks below its image block, and none below the
    // partition (that is the previous partition's data).
    ulong chosen[kTopBlocks];
    const bool room = m_dev_blocks >= kTopBlocks && m_dev_blocks - kTopBlocks >= p.start;
    const ulong found = room ? partition::HighestGood(bad, count, m_dev_blocks - 1, p.start, kTopBlocks, chosen) : 0;
    bool ok = found == kTopBlocks;
    for (ulong j = 0; ok && j < kTopBlocks; ++j) ok = (m_dev_blocks - 1 - j) - chosen[j] <= 4;
    if (!ok) {
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Too many bad (%d) blocks in part %d on DUT%d",
                      static_cast<int>(m_PartBadBlocks[s][n]), n, static_cast<int>(SocketNumChange(s + 1)));
        FailSocket(s, m_PartBadBlocks[s][n], kTablePartitionFlag, text);
        return;
    }
    for (ulong j = 0; j < kTopBlocks; ++j) {
        const ulong b = m_dev_blocks - 1 - j;
        m_maps.Set(s, b, chosen[j]);
        if (chosen[j] != b)
            dbgprintf("Mapped socket: %d  BB/PP-table %d blocks to: %d \n", SktLabel(s), static_cast<int>(b),
                      static_cast<int>(chosen[j]));
    }
}

void BBMgr_GMPF_NFC_IMX25_BBT::MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                          ImagePageInfo& /*info*/) {
    if (blk != m_dev_blocks - 1 && blk != m_dev_blocks - 2) return;
    if (page != 0) {
        // The table blocks' other pages stay erased.
        uchar* blank = TablePage(0);
        if (blank == nullptr) return;
        std::memset(blank, 0xFF, m_page_sz_bytes);
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = blank;
        return;
    }
    dbgprintf("PageDataGet Blk:%d P:%d S:%d\n", static_cast<int>(blk), static_cast<int>(page),
              static_cast<int>(m_page_sz_bytes));
    TablePages(blk, page, mode, ptrs);
}

void BBMgr_GMPF_NFC_IMX25_BBT::AddLine(int s, ulong table, ulong b, ulong at, uchar byte) {
    dbgprintf("skt: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x\n", static_cast<unsigned>(SktLabel(s)),
              static_cast<unsigned>(table), static_cast<int>(b), static_cast<unsigned>(at), static_cast<unsigned>(byte),
              static_cast<unsigned>(b % 4));
}

void BBMgr_GMPF_NFC_IMX25_BBT::AddedLine(ulong blk, ulong page, const uchar* first) {
    dbgprintf("Added BB-TABLE in image.bin %d %d %x %x\n", static_cast<int>(blk), static_cast<int>(page),
              static_cast<unsigned>(first[512]), static_cast<unsigned>(first[513]));
}

void BBMgr_GMPF_NFC_IMX25_BBT::PageRead(int s, int index, const uchar* page) {
    dbgprintf("GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x\n", s,
              static_cast<unsigned>(m_dev_blocks - kTablePages + static_cast<ulong>(index)), index,
              static_cast<unsigned>(m_mainarea_sz_words), static_cast<unsigned>(ActiveDUTMaskGet()),
              static_cast<unsigned>(s), static_cast<unsigned>(page[512]), static_cast<unsigned>(page[513]));
}

void BBMgr_GMPF_NFC_IMX25_BBT::Recognised(int s, ulong blk, int index) {
    dbgprintf("BB-Signature found in device: %d  block: %d  index: %d\n", SktLabel(s), static_cast<int>(blk), index);
}

void BBMgr_GMPF_NFC_IMX25_BBT::OwnBlockMarked(int s, ulong blk, int index, ulong /*offset*/) {
    // The block read back goes into both ranges, whatever the debug level.
    m_prog_api_p->BlockRangeSet(kRangeErase, blk, kBlockIn);
    m_prog_api_p->BlockRangeSet(kRangeProgram, blk, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
    dbgprintf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.\n", SktLabel(s),
              static_cast<int>(blk), index);
}
