// BBMgr_GMPF_NFC_IMX28_BBT ("Generic MPF NFC IMX28 BBT", 0x119): the boot
// ROM's FCB checked, each socket's DBBT pages with their checksum and BCH-8
// codes, the boot area in place, an optional chip-ID page, DBBTs read back.
//
// On-flash layout: see BBMgr_GMPF_NFC_IMX28_BBT.h.
#include "BBMgr_GMPF_NFC_IMX28_BBT.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "Imx28Ecc.h"
#include "LM_Phapi.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_GMPF_NFC_IMX28_BBT";

constexpr BBMgr_NfcFamily::Traits kTraits{
    kFile,
    "BBMgr_IMX28_BBT",
    BBMgr_NfcFamily::CheckForm::kLater,
    {
        /*missing*/ {errs::kSetting, 392},
        /*checks*/ {errs::kSetting, 410},
        /*tooLarge*/ {errs::kSetting, 0},
        /*room*/ {errs::kSetting, 455},
        /*alloc*/ {errs::kSetting, 371},
        /*width*/ {errs::kSetting, 512},
        /*markOffset*/ {errs::kSetting, 507},
        /*flex*/ {errs::kSetting, 1187},
        /*blockNum*/ {errs::kDriver, 559},
        /*prototype*/ {errs::kDriver, 0},
        /*assertEnd*/ {errs::kInternal, 629},
        /*assertStart*/ {errs::kInternal, 630},
    },
    {},
    &partition::kQmpOptionNames,
};

constexpr BadBlockMgr::ErrorSite kFcbSite{errs::kDriver, 842};
constexpr BadBlockMgr::ErrorSite kDbbtSite{errs::kDriver, 903};

// Page offsets of the boot structures.
constexpr uint32_t kFcbSumAt = 12;
constexpr uint32_t kFcbFirst = 16;
constexpr uint32_t kFcbLast = 523;
constexpr uint32_t kFcbParityAt = 524;
constexpr uint32_t kFcbBytes = 512;
constexpr uint32_t kDbbtSumAt = 10;
constexpr uint32_t kDbbtTagAt = 14;
constexpr uint32_t kDbbtSumFirst = 14;
constexpr uint32_t kDbbtSumLast = 521;
constexpr uint32_t kHeaderCountAt = 22;
constexpr uint32_t kHeaderPagesAt = 26;
constexpr uint32_t kListCountAt = 14;
constexpr uint32_t kListAt = 18;
constexpr uint32_t kHeaderPage = 0;
constexpr uint32_t kListPage = 4;
constexpr uint32_t kScanFirstBlock = 4;
constexpr uint32_t kScanPagesPerBlock = 5;
constexpr char kTag[] = "DBBT";
// The last chunk's code bytes 0, 1, 2, 10, 11 and 12 of the image maker's header page.
constexpr uint8_t kHeaderCheck[6] = {0x92, 0x2A, 0xBD, 0x22, 0x28, 0x92};
constexpr uint32_t kHeaderCheckAt[6] = {0, 1, 2, 10, 11, 12};

}  // namespace

BBMgr_GMPF_NFC_IMX28_BBT::~BBMgr_GMPF_NFC_IMX28_BBT() {
    // The code's tables are the shared encoder's: no work buffer of the scheme's own is left.
    dbgprintf("IMX28 dtor %x\n", 0u);
    dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT: dtor\n");
}

const BBMgr_NfcFamily::Traits& BBMgr_GMPF_NFC_IMX28_BBT::Member() const { return kTraits; }

uint32_t BBMgr_GMPF_NFC_IMX28_BBT::Checksum(const uchar* page, uchar* out, ulong first, ulong count) {
    const uint32_t v = imx28::ComputeCheckSum_IMX28(page, out, first, count);
    if (m_DebugLevel > 1) {
        std::snprintf(m_text, sizeof m_text, "CheckSum32 : %4x %2x %2x %2x %2x ", static_cast<unsigned>(v), out[0],
                      out[1], out[2], out[3]);
        PostLine(m_text);
    }
    return v;
}

void BBMgr_GMPF_NFC_IMX28_BBT::LogBuildLine() {
    FlashProgAPI& api = *m_prog_api_p;
    m_BBTEnabled = 0;  // absent: the last partition's blocks at its end
    m_DebugLevel = 1;
    m_FWStartBlock = 8;
    m_FCBCopies = 4;
    m_DBBTCreate = 0;
    m_DBBTCopies = 4;
    m_ChipIDProgramming = 0;
    m_ChipIDBlock = 4096;
    std::memset(m_ChipIDSignature, 0xFF, sizeof m_ChipIDSignature);
    api.SFValueGet("BBT Enabled", &m_BBTEnabled);
    ReadDebugLevel();
    api.SFValueGet("iMX FW Starting Block #", &m_FWStartBlock);
    api.SFValueGet("iMX FCB Copies", &m_FCBCopies);
    api.SFValueGet("iMX DBBT Create?", &m_DBBTCreate);
    api.SFValueGet("iMX DBBT Copies (if enabled)", &m_DBBTCopies);
    api.SFValueGet("ChipID-Programming", &m_ChipIDProgramming);
    api.SFValueGet("ChipID-Sector", &m_ChipIDBlock);
    uint8_t* sig = nullptr;
    if (api.SFByteArrayGet("SIGNATURE", &sig) && sig != nullptr) {
        // The host's byte arrays hold at least 512 bytes.
        std::memcpy(m_ChipIDSignature, sig, kSignatureBytes);
        api.BufferFree(sig);
        m_ChipIDProgramming = 2;
    }
    if (m_ChipIDSignature[0] != 0xFF) {
        std::snprintf(m_text, sizeof m_text, "BBMgr_CHIP_ID Signature found blk#: %d  %x %x %x...%x",
                      static_cast<int>(m_ChipIDBlock), m_ChipIDSignature[0], m_ChipIDSignature[1],
                      m_ChipIDSignature[2], m_ChipIDSignature[30]);
        PostLine(m_text);
    }
    char date[32];
    const char* time = nullptr;
    BuildDateTime(date, sizeof date, &time);
    std::snprintf(m_text, sizeof m_text, "%s built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d",
                  kTraits.className, date, time, static_cast<int>(m_FWStartBlock),
                  static_cast<unsigned>(m_FCBCopies), static_cast<unsigned>(m_DBBTCopies),
                  static_cast<unsigned>(m_DBBTCreate), static_cast<int>(m_ChipIDProgramming),
                  static_cast<int>(m_ChipIDBlock), static_cast<int>(m_DebugLevel));
    PostLine(m_text);
    // The code's tables, built once.
    (void)imx28::Bch8();
}

void BBMgr_GMPF_NFC_IMX28_BBT::CheckFaultLine(int n, CheckFault fault, const partition::PartitionSpec& p) {
    const unsigned part = static_cast<unsigned>(n);
    const int dev = static_cast<int>(m_dev_blocks);
    switch (fault) {
        case CheckFault::kEndBeyondDevice:
            std::snprintf(m_text, sizeof m_text, "Partition Table Error: Partition End Address exceeds device size %x  %d %d ",
                          part, dev, static_cast<int>(p.end));
            break;
        case CheckFault::kEndBeforeStart:
            std::snprintf(m_text, sizeof m_text,
                          "Partition Table Error: Partition Start address exceeds end address %x  %d %d %d", part, dev,
                          static_cast<int>(p.start), static_cast<int>(p.end));
            break;
        case CheckFault::kLengthBeyondSize:
            std::snprintf(m_text, sizeof m_text,
                          "Partition Table Error: Partition length exceeds partition size %x  %d %d %d", part, dev,
                          static_cast<int>(p.start), static_cast<int>(p.end));
            break;
    }
    PostLine(m_text);
}

void BBMgr_GMPF_NFC_IMX28_BBT::CheckTableRoom() {
    // A chip-ID block outside the device would never be written while the
    // range named it.
    if (m_ChipIDProgramming != 0 && m_ChipIDBlock >= m_dev_blocks)
        Raise(kTraits.sites.room, kFile, "ChipID-Sector exceeds device size.");
}

void BBMgr_GMPF_NFC_IMX28_BBT::PlanTableBlocks() {
    if (m_BBTEnabled == 0 && m_NumPartitions > 0) {
        const partition::PartitionSpec& p = m_parts[m_NumPartitions - 1];
        for (ulong j = 0; p.used && j < p.length && j <= p.end; ++j)
            if (p.end - j < m_dev_blocks) m_prog_api_p->BlockRangeSet(kRangeProgram, p.end - j, kBlockIn);
    }
    if (m_ChipIDProgramming != 0) {
        m_prog_api_p->BlockRangeSet(kRangeProgram, m_ChipIDBlock, kBlockIn);
        std::snprintf(m_text, sizeof m_text, "iMX28 - Enabled CHIP_ID Block: %d", static_cast<int>(m_ChipIDBlock));
        PostLine(m_text);
    }
}

bool BBMgr_GMPF_NFC_IMX28_BBT::IsShort(int n, const partition::PartitionSpec& p, ulong inSpan) const {
    // The boot area's partitions only need one good block.
    if (n < 2) return inSpan >= p.size;
    return BBMgr_NfcFamily::IsShort(n, p, inSpan);
}

void BBMgr_GMPF_NFC_IMX28_BBT::ShortageLine(char* text, size_t size, int n, int dut) const {
    if (n < 2)
        std::snprintf(text, size, "Not enough good blocks in partition %d on DUT%d \n", n, dut);
    else
        BBMgr_NfcFamily::ShortageLine(text, size, n, dut);
}

void BBMgr_GMPF_NFC_IMX28_BBT::MapTablePartition(int s, int n, const ulong* bad, ulong count) {
    // Kept in place: every image block on its own device block (the maps
    // start so); the bad ones are left unwritten by the page rule.
    const partition::PartitionSpec& p = m_parts[n];
    if (m_DebugLevel == 0) return;
    for (ulong i = 0; i < count; ++i) {
        if (bad[i] < p.start || bad[i] > p.end) continue;
        std::snprintf(m_text, sizeof m_text, "BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d",
                      SktLabel(s), n, static_cast<int>(i), static_cast<int>(bad[i]),
                      static_cast<int>(m_maps.Lookup(s, bad[i])), static_cast<int>(p.end));
        PostLine(m_text);
    }
}

bool BBMgr_GMPF_NFC_IMX28_BBT::BadBlocksReadNotify() {
    m_programming = false;
    m_once = false;
    if (BBMgr_NfcFamily::BadBlocksReadNotify()) return true;
    if (m_DBBTCreate != 0) {
        // The list page holds kMaxListed entries before chunk 0's code.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const ulong listed = Listed(s);
            if (listed <= kMaxListed) continue;
            std::snprintf(m_text, sizeof m_text, "Too many bad blocks (%d) for the DBBT on DUT%d \n",
                          static_cast<int>(listed), static_cast<int>(SocketNumChange(s + 1)));
            FailSocket(s, 0, kShortageFlag, m_text);
        }
    }
    return m_hostStopped || m_scanStopped;
}

void BBMgr_GMPF_NFC_IMX28_BBT::MappedLine(int s, ulong b) {
    const ulong dev = m_maps.Lookup(s, b);
    if (dev == b && m_DebugLevel < 2) return;
    if (dev != b) {
        BBMgr_NfcFamily::MappedLine(s, b);
        return;
    }
    std::snprintf(m_text, sizeof m_text, "SKT:%d, Blocks mapped %d --> Not used", SktLabel(s), static_cast<int>(b));
    PostLine(m_text);
}

// ---------------------------------------------------------------------------
// Pages.

void BBMgr_GMPF_NFC_IMX28_BBT::CheckFcb(ulong blk, ulong page, const uchar* image) {
    if (image == nullptr || m_page_sz_bytes < kFcbParityAt + kFcbBytes) return;
    uchar sum[4];
    Checksum(image, sum, kFcbFirst, kFcbLast - kFcbFirst + 1);
    // A checksum that does not match is no FCB of this kind: nothing to check.
    if (std::memcmp(sum, image + kFcbSumAt, 4) != 0) return;
    m_programming = true;
    std::snprintf(m_text, sizeof m_text, "FCB  Blk:%d P:%d S:%x ChkSum32: %X%X%X%X recalculated & matched image.",
                  static_cast<int>(blk), static_cast<int>(page), static_cast<unsigned>(m_page_sz_bytes), sum[0], sum[1],
                  sum[2], sum[3]);
    PostLine(m_text);
    for (uint32_t i = 0; i < kFcbBytes; ++i) {
        const uint8_t want = imx28::FcbParity(image[kFcbSumAt + i]);
        if (image[kFcbParityAt + i] == want) continue;
        std::snprintf(m_text, sizeof m_text, "FCB  Blk:%d P:%d S:%x ECC: %X <-> %X does not match image!",
                      static_cast<int>(blk), static_cast<int>(page), static_cast<unsigned>(m_page_sz_bytes),
                      image[kFcbParityAt + i], want);
        PostLine(m_text);
        Raise(kFcbSite, kFile, "FCB ECC error in Image!");
    }
    std::snprintf(m_text, sizeof m_text, "FCB  Blk:%d P:%d S:%x ECC-SED: recalculated & Verified with image.",
                  static_cast<int>(blk), static_cast<int>(page), static_cast<unsigned>(m_page_sz_bytes));
    PostLine(m_text);
}

void BBMgr_GMPF_NFC_IMX28_BBT::BuildHeaderPage(int s, uchar* buf, ulong blk, ulong page) {
    if (m_page_sz_bytes < imx28::kFirstChunkBytes || std::memcmp(buf + kDbbtTagAt, kTag, 4) != 0) return;
    const uint32_t c = Listed(s);
    hw::store_le32(buf + kHeaderCountAt, c);
    hw::store_le32(buf + kHeaderPagesAt, (4 * c) / 2048 + 1);
    Checksum(buf, buf + kDbbtSumAt, kDbbtSumFirst, kDbbtSumLast - kDbbtSumFirst + 1);
    imx28::EncodePage(buf, m_page_sz_bytes);
    const uint32_t chunks = imx28::Chunks(m_page_sz_bytes);
    if (chunks == 0) return;
    const uchar* last = buf + imx28::EccAt(chunks - 1);
    if (!m_once) {
        m_once = true;
        std::snprintf(m_text, sizeof m_text,
                      "DBBT Blk:%d P:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ",
                      static_cast<int>(blk), static_cast<int>(page), buf[10], buf[11], buf[12], buf[13], last[0],
                      last[1], last[2], last[3], last[4], last[5], last[6], last[7], last[8], last[9], last[10],
                      last[11], last[12]);
        PostLine(m_text);
    }
    for (uint32_t i = 0; i < 6; ++i)
        if (last[kHeaderCheckAt[i]] != kHeaderCheck[i]) Raise(kDbbtSite, kFile, "DBBT->ECC Generation error!");
}

bool BBMgr_GMPF_NFC_IMX28_BBT::BuildListPage(int s, uchar* buf) {
    const ulong c = Listed(s);
    if (c == 0 || m_page_sz_bytes < imx28::kFirstChunkBytes) return false;  // the image's page stays
    std::memset(buf, 0x00, m_page_sz_bytes);
    std::memset(buf + 1, 0xFF, 9);
    hw::store_le32(buf + kListCountAt, c);
    // Entries past chunk 0's data would be overwritten by its code: such a
    // socket has been failed already, the page is only kept in bounds.
    for (ulong j = 0; j < c && kListAt + 4 * (j + 1) <= imx28::kFirstChunkBytes; ++j)
        hw::store_le32(buf + kListAt + 4 * j, m_bb_list_p[s][j].blk_num);
    if (m_mainarea_sz_words < m_page_sz_bytes) buf[m_mainarea_sz_words] = 0xFF;
    imx28::EncodePage(buf, m_page_sz_bytes);
    return true;
}

void BBMgr_GMPF_NFC_IMX28_BBT::BuildChipIdPage(uchar* buf, ulong blk, ulong page) {
    if (m_page_sz_bytes < imx28::kFirstChunkBytes) return;
    if (!(m_ChipIDSignature[0] == 0xFF && m_ChipIDSignature[1] == 0xFF))
        std::memcpy(buf, m_ChipIDSignature, kSignatureBytes);
    const uchar and7to11 = static_cast<uchar>(buf[7] & buf[8] & buf[9] & buf[10] & buf[11]);
    if (buf[12] == 0xFF || (and7to11 & 1u) == 0) return;
    std::snprintf(m_text, sizeof m_text, "CHIP-ID - Blk:%d P:%d - Relocated to offset %d  %2X %2X %2X %2X",
                  static_cast<int>(blk), static_cast<int>(page), 10, buf[0], buf[1], buf[2], buf[3]);
    PostLine(m_text);
    std::memmove(buf + imx28::kMetaBytes, buf, kSignatureBytes);
    std::memset(buf, 0xFF, imx28::kMetaBytes);
    imx28::EncodePage(buf, m_page_sz_bytes);
    const uint32_t chunks = imx28::Chunks(m_page_sz_bytes);
    const uchar* e = buf + imx28::EccAt(chunks - 1);
    std::snprintf(m_text, sizeof m_text,
                  "CID B:%d P:%d d: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X  crc: %2X%2X%2X%2X %2X%2X%2X%2X  "
                  "%2X%2X%2X%2X %2X ",
                  static_cast<int>(blk), static_cast<int>(page), buf[10], buf[11], buf[12], buf[13], buf[14], buf[15],
                  buf[16], buf[17], buf[18], buf[19], buf[20], buf[21], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7],
                  e[8], e[9], e[10], e[11], e[12]);
    PostLine(m_text);
}

void BBMgr_GMPF_NFC_IMX28_BBT::MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                          ImagePageInfo& /*info*/) {
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    const uchar* image = ptrs[0];
    auto perSocket = [&](const std::function<bool(int, uchar*)>& build) {
        if (image == nullptr) return;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uchar* buf = TablePage(s);
            ptrs[s] = const_cast<uchar*>(image);
            if ((active & (1u << s)) == 0 || buf == nullptr) continue;
            std::memcpy(buf, image, m_page_sz_bytes);
            if (!build(s, buf)) continue;
            if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
            ptrs[s] = buf;
        }
    };
    if (blk < m_FWStartBlock) {
        if (blk < m_FCBCopies) {
            if (blk == 0 && page == 0) CheckFcb(blk, page, image);
        } else if (m_DBBTCreate != 0 && (page == kHeaderPage || page == kListPage)) {
            perSocket([&](int s, uchar* buf) {
                if (page == kHeaderPage) {
                    BuildHeaderPage(s, buf, blk, page);
                    return true;
                }
                return BuildListPage(s, buf);
            });
        }
        if (m_DebugLevel != 0 && page == 0)
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                const ulong dev = m_maps.Lookup(s, blk);
                if (dev >= m_dev_blocks || (m_listedMask[dev] & (1u << s)) == 0) continue;
                std::snprintf(m_text, sizeof m_text, "PageDataGet-Device bad block igored DUT %x block: %x",
                              static_cast<unsigned>(SktLabel(s)), static_cast<unsigned>(blk));
                PostLine(m_text);
            }
        return;
    }
    if (blk == m_ChipIDBlock && page == 0 && m_programming && m_ChipIDProgramming != 0) {
        std::snprintf(m_text, sizeof m_text, "CHIP-ID - blk: %d %d %x %x %x", static_cast<int>(blk),
                      static_cast<int>(m_ChipIDProgramming), m_ChipIDSignature[0], m_ChipIDSignature[1], 0u);
        PostLine(m_text);
        perSocket([&](int, uchar* buf) {
            BuildChipIdPage(buf, blk, page);
            return true;
        });
    }
}

// ---------------------------------------------------------------------------
// The DBBT scan.

int BBMgr_GMPF_NFC_IMX28_BBT::BB_InitialHandleBBMark() {
    BBMgr_NfcFamily::BB_InitialHandleBBMark();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_header[s] = m_list[s] = m_broken[s] = false;
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableQueryPage(int index, int& blk, int& page) {
    if (index < 0 || index >= kScanPages) return 0;
    page = index % static_cast<int>(kScanPagesPerBlock);
    blk = static_cast<int>(kScanFirstBlock) + index / static_cast<int>(kScanPagesPerBlock);
    if (m_DebugLevel > 2) {
        std::snprintf(m_text, sizeof m_text, "TableQuery  pI, bchkI, pchkI  %d %d %d", index, blk, page);
        PostLine(m_text);
    }
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableAnalyzeResult(int index, ushort** pages) {
    if (m_DebugLevel != 0 && index == 0) {
        std::snprintf(m_text, sizeof m_text, "Searching DBBT pageindex:#%d MaxBlk#:%d Psize:%X", index, kScanPages,
                      static_cast<unsigned>(m_mainarea_sz_words));
        PostLine(m_text);
    }
    if (index < 0 || index >= kScanPages) return 0;
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* page = TablePage(s);
        if ((active & (1u << s)) == 0 || pages == nullptr || pages[s] == nullptr || page == nullptr) continue;
        if (m_page_sz_bytes < imx28::kFirstChunkBytes) continue;
        Flexmemcpy(page, pages[s], m_page_sz_words, 0);
        BBMgr_SwapEndian(page, 0, nullptr, 0);
        if (!m_header[s]) {
            if (std::memcmp(page + kDbbtTagAt, kTag, 4) != 0) continue;
            // The header as this scheme writes it: the count at 22; a count of
            // 0 is a whole table (no list page is written then).
            const uint32_t c = hw::load_le32(page + kHeaderCountAt);
            m_header[s] = true;
            m_TableBlock[s] = c;
            m_broken[s] = c > kMaxListed;
            ++m_TableFoundIndex;
            if (m_DebugLevel != 0 && index < 5) {
                std::snprintf(m_text, sizeof m_text, "DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x",
                              SktLabel(s), index, kHeaderCountAt, static_cast<unsigned>(c));
                PostLine(m_text);
            }
            continue;
        }
        const ulong c = m_TableBlock[s];
        if (m_list[s] || m_broken[s] || c == 0 || hw::load_le32(page + kListCountAt) != c) continue;
        // The list page of that count: every entry a block of the device.
        bool sound = true;
        for (ulong j = 0; j < c && sound; ++j) sound = hw::load_le32(page + kListAt + 4 * j) < m_dev_blocks;
        if (!sound) {
            m_broken[s] = true;
            continue;
        }
        m_list[s] = true;
        std::snprintf(m_text, sizeof m_text, "DBBT-Table found in Dut: %d  indx: %d  BB Count: %x", SktLabel(s), index,
                      static_cast<unsigned>(c));
        PostLine(m_text);
        for (ulong j = 0; j < c; ++j) {
            const uint32_t b = hw::load_le32(page + kListAt + 4 * j);
            m_pTableBadBlocks[b] = static_cast<uchar>(m_pTableBadBlocks[b] | (1u << s));
        }
    }
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_GetBadBlockInfo(uchar* table) {
    if (table == nullptr || m_pTableBadBlocks.get() == nullptr) return 0;
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    auto whole = [&](int s) { return m_header[s] && !m_broken[s] && (m_TableBlock[s] == 0 || m_list[s]); };
    bool any = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) any = any || ((active & (1u << s)) != 0 && whole(s));
    if (!any) return 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((active & (1u << s)) == 0 || whole(s)) continue;
        std::snprintf(m_text, sizeof m_text, "Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x",
                      static_cast<unsigned>(SktLabel(s)), 1u << s, static_cast<unsigned>(m_TableFoundIndex));
        PostLine(m_text);
        m_scanFailedMask |= 1u << s;
        if (m_prog_api_p->SocketFailStatusSet(kFailBadBlocks, static_cast<uint8_t>(1u << s), kMixedValue, 1) == 0)
            m_scanStopped = true;
    }
    std::memcpy(table, m_pTableBadBlocks.get(), m_dev_blocks);
    return 1;
}
