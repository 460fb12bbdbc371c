// BBMgr_GMPF_NFC_IMX27_BBT ("Generic MPF IMX27 BBT", 0x10E): every
// partition walked, a primary and a mirror table on the two highest good
// blocks among the device's last four, the first-generation controller's
// Hamming codes on their pages.
//
// On-flash layout: partitions 1 .. k walked (bad blocks skipped inside each;
// partition k ends at N - 5 at the latest); image block N - 1 ("Bbt0") and
// N - 2 ("1tbB") on the first two good blocks from N - 1 down to N - 4, page
// 0 the table page on 0xFF (BBMgr_NfcGen1.h), no other page written.
#include <cstdio>
#include <cstring>

#include "BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "LM_Phapi.h"
#include "platform/Ose.h"

namespace {

constexpr BBMgr_NfcFamily::Traits kTraits{
    "BBMgr_GMPF_NFC_IMX27_BBT",
    "BBMgr_GMPF_NFC_IMX27_BBT",
    BBMgr_NfcFamily::CheckForm::kFirstGeneration,
    {
        /*missing*/ {errs::kSetting, 151},
        /*checks*/ {errs::kSetting, 167},
        /*tooLarge*/ {errs::kSetting, 139},
        /*room*/ {errs::kSetting, 189},
        /*alloc*/ {errs::kSetting, 145},
        /*width*/ {errs::kSetting, 247},
        /*markOffset*/ {errs::kSetting, 242},
        /*flex*/ {errs::kSetting, 655},
        /*blockNum*/ {errs::kDriver, 284},
        /*prototype*/ {errs::kDriver, 0},
        /*assertEnd*/ {errs::kInternal, 338},
        /*assertStart*/ {errs::kInternal, 339},
    },
    {},
    &partition::kQmpOptionNames,
};

}  // namespace

BBMgr_GMPF_NFC_IMX27_BBT::~BBMgr_GMPF_NFC_IMX27_BBT() { dbgprintf("BBMgr_GMPF_NFC_IMX27_BBT: dtor\n"); }

const BBMgr_NfcFamily::Traits& BBMgr_GMPF_NFC_IMX27_BBT::Member() const { return kTraits; }

BadBlockMgr::ulong BBMgr_GMPF_NFC_IMX27_BBT::TableImageBlocks(ulong* out) const {
    out[0] = m_dev_blocks - 1;
    out[1] = m_dev_blocks - 2;
    return 2;
}

void BBMgr_GMPF_NFC_IMX27_BBT::CheckTableRoom() {
    if (m_NumPartitions > 0 && m_parts[m_NumPartitions - 1].end > m_dev_blocks - 5)
        Raise(kTraits.sites.room, kTraits.file, "There are no enough blocks for BBTs.");
}

void BBMgr_GMPF_NFC_IMX27_BBT::PlanTableBlocks() {
    for (ulong b : {m_dev_blocks - 1, m_dev_blocks - 2})
        if (b < m_dev_blocks) m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockIn);
}

void BBMgr_GMPF_NFC_IMX27_BBT::MapTableBlocks(int s, const ulong* bad, ulong count) {
    ulong chosen[2];
    const ulong found =
        m_dev_blocks >= 5 ? partition::HighestGood(bad, count, m_dev_blocks - 1, m_dev_blocks - 4, 2, chosen) : 0;
    for (ulong j = 0; j < found; ++j) m_maps.Set(s, m_dev_blocks - 1 - j, chosen[j]);
    if (found == 2) {
        std::snprintf(m_text, sizeof m_text, "SKT:%d BBT[0] mapped %d --> %d, BBT[1] mapped %d --> %d\n", SktLabel(s),
                      static_cast<int>(m_dev_blocks - 1), static_cast<int>(m_maps.Lookup(s, m_dev_blocks - 1)),
                      static_cast<int>(m_dev_blocks - 2), static_cast<int>(m_maps.Lookup(s, m_dev_blocks - 2)));
        PostLine(m_text);
        return;
    }
    std::snprintf(m_text, sizeof m_text, "Too many bad (%d) blocks in BBTs reserved blocks on DUT%d",
                  static_cast<int>(4 - found), static_cast<int>(SocketNumChange(s + 1)));
    FailSocket(s, 4 - found, kTableBlocksFlag, m_text);
}

void BBMgr_GMPF_NFC_IMX27_BBT::MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                          ImagePageInfo& /*info*/) {
    if (blk != m_dev_blocks - 1 && blk != m_dev_blocks - 2) return;
    // Only page 0 of a table block is written.
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
    if (page != 0) return;
    mode = DATA_MODE_PER_SOCKET;
    const char* pattern = blk == m_dev_blocks - 1 ? kPrimary : kMirror;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* buf = TablePage(s);
        if (buf == nullptr) continue;
        std::memset(buf, 0xFF, m_page_sz_bytes);
        BuildTablePage(s, buf, pattern);
        ptrs[s] = buf;
    }
}

int BBMgr_GMPF_NFC_IMX27_BBT::ScanResult(int /*index*/) const {
    // Going on while an active socket still has no table.
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) != 0 && m_TableBlock[s] == 0) return 1;
    return 0;
}
