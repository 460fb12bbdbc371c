// BBMgr_GMPF_NFC_IMX_ECC_BBT ("Generic MPF NFC_IMX_ECC & BBT", 0xAD): one
// table per socket on the highest good block of the last partition, the
// first-generation controller's Hamming codes on its page.
//
// On-flash layout: partitions 1 .. k-1 walked (bad blocks skipped inside
// each); partition k in place, its listed blocks and the socket's table
// block left out for the other image blocks; image block N - 1 on the
// highest good block of partition k, page 0 the table page (BBMgr_NfcGen1.h)
// over the image's own page, the other pages as in the image.
#include "BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include <cstdio>
#include <cstring>

#include "platform/Ose.h"

namespace {

constexpr BBMgr_NfcFamily::Traits kTraits{
    "BBMgr_GMPF_NFC_IMX_ECC_BBT",
    "BBMgr_GMPF_NFC_IMX_ECC_BBT",
    BBMgr_NfcFamily::CheckForm::kFirstGeneration,
    {
        /*missing*/ {errs::kSetting, 142},
        /*checks*/ {errs::kSetting, 158},
        /*tooLarge*/ {errs::kSetting, 131},
        /*room*/ {errs::kSetting, 176},
        /*alloc*/ {errs::kSetting, 137},
        /*width*/ {errs::kSetting, 231},
        /*markOffset*/ {errs::kSetting, 226},
        /*flex*/ {errs::kSetting, 612},
        /*blockNum*/ {errs::kDriver, 268},
        /*prototype*/ {errs::kDriver, 405},
        /*assertEnd*/ {errs::kInternal, 322},
        /*assertStart*/ {errs::kInternal, 323},
    },
    {},
    &partition::kQmpOptionNames,
};

}  // namespace

BBMgr_GMPF_NFC_IMX_ECC_BBT::~BBMgr_GMPF_NFC_IMX_ECC_BBT() { dbgprintf("BBMgr_GMPF_NFC_IMX_ECC_BBT: dtor\n"); }

const BBMgr_NfcFamily::Traits& BBMgr_GMPF_NFC_IMX_ECC_BBT::Member() const { return kTraits; }

BadBlockMgr::ulong BBMgr_GMPF_NFC_IMX_ECC_BBT::TableImageBlocks(ulong* out) const {
    out[0] = m_dev_blocks - 1;
    return 1;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::MapTablePartition(int s, int n, const ulong* bad, ulong count) {
    const partition::PartitionSpec& p = m_parts[n];
    // The highest block of the partition that the socket does not list: a
    // listed block above the partition does not stop the search, and the
    // search stays inside the partition.
    ulong c = partition::kNoBlock;
    const bool span = partition::AsSigned(p.end) > partition::AsSigned(p.start);
    char text[kEvtLogLineMax + 1];
    if (!span || partition::HighestGood(bad, count, p.end, p.start, 1, &c) == 0) {
        std::snprintf(text, sizeof text, "Too many bad (%d) blocks in partition %d on DUT%d",
                      static_cast<int>(m_PartBadBlocks[s][n]), n, static_cast<int>(SocketNumChange(s + 1)));
        FailSocket(s, m_PartBadBlocks[s][n], kTablePartitionFlag, text);
        return;
    }
    m_maps.Set(s, m_dev_blocks - 1, c);
    if (c != m_dev_blocks - 1) {
        std::snprintf(text, sizeof text, "Mapped socket: %d  BB/PP-table blocks to: %d ", SktLabel(s), static_cast<int>(c));
        PostLine(text);
    }
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                            ImagePageInfo& /*info*/) {
    if (blk != m_dev_blocks - 1 || page != 0) return;
    uchar* first = TablePage(0);
    if (first == nullptr || ptrs[0] == nullptr) return;
    std::memcpy(first, ptrs[0], m_page_sz_bytes);
    static constexpr uchar kPrototype[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    if (std::memcmp(first, kPrototype, sizeof kPrototype) != 0) {
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "BB-TABLE not found in image.bin - %d", static_cast<int>(page));
        PostLine(text);
        Raise(kTraits.sites.prototype, kTraits.file, "Bbt0 Signature not found in image.bin");
    }
    for (int s = 1; s < MAX_SOCKET_NUM; ++s)
        if (TablePage(s) != nullptr) std::memcpy(TablePage(s), first, m_page_sz_bytes);
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ptrs[s] = TablePage(s);
        if (ptrs[s] != nullptr) BuildTablePage(s, ptrs[s], kPrimary);
    }
}
