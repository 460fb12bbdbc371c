// BBMgrHobrantRBA ("Hobrant RBA style", 0xDE): a reserve of N blocks at the
// device end and a replacement table in device block 0 of each socket, read
// back from there at power-up.
//
// On-flash layout, per socket:
//   blocks 0 .. N_dev - N - 1   the image; a listed bad block is replaced by
//                               a reserve block, through chains when that
//                               one is bad too
//   N_dev - N .. N_dev - 1      the reserve (not selected by the host)
// Replacement of a listed block b: "next block" - (its rank among the
// socket's listed blocks, from 1), reserve blocks counted too.
// Block 0, page 0 (the image page with these 32-bit values over it):
//   0x44 ID word (manufacturer + 256 x device)   0x48 main words per block
//   0x4C main words of the device                0x68 listed-block limit
//   0x6C table offset within the block            0x84 main bytes per page
// Block 0, table page (page 30 of 512-byte pages, 63 of 2048-byte pages; the
// table at main offset 0 or 1024): one 32-bit entry per listed block, bad
// block x 65536 + replacement (16 bits each); the rest of the 64 entries
// 0xFF.
// 32-bit values in "Hob: Data Swap Mode" order: 2 little-endian, 1 the
// little-endian halves high half first, other values big-endian.
// Spare group of the header sector and of the table sector (spare offset 0;
// 32 for the table page of 2048-byte pages): 00, the CRC byte x3, the
// 32-bit parity word (little-endian) x3, both over the sector read as
// little-endian 32-bit words (CRC-16/MCRF4XX, its low byte).
// At power-up the table page is read back; a page this scheme wrote (the
// marker and the CRC bytes of its sector match) gives the socket's bad
// blocks, any other leaves the algorithm to its own scan.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BadBlockMgr.h"
#include "Crc.h"
#include "Hamming.h"
#include "HostBuffer.h"
#include "PageLayout.h"
#include "SchemeList.h"

#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using ulong = BadBlockMgr::ulong;
using uchar = BadBlockMgr::uchar;
using ErrorSite = BadBlockMgr::ErrorSite;

constexpr const char kFile[] = "..\\BBMgr_Hobrant_RBA";

constexpr ErrorSite kErrManufactoryMissing{errs::kSetting, 118};
constexpr ErrorSite kErrDeviceMissing{errs::kSetting, 122};
constexpr ErrorSite kErrReservedMissing{errs::kSetting, 126};
constexpr ErrorSite kErrReservedRange{errs::kSetting, 128};
constexpr ErrorSite kErrNextRange{errs::kSetting, 134};
constexpr ErrorSite kErrNoMemory{errs::kSetting, 171};
constexpr ErrorSite kErrNoInfo{errs::kInternal, 178};
constexpr ErrorSite kErrTranslate{errs::kOutOfRange, 262};
constexpr ErrorSite kErrPage{errs::kOutOfRange, 290};
constexpr ErrorSite kErrPageBuffer{errs::kSetting, 302};

constexpr uint32_t kSectorBytes = 512;
// Entries the read-back scans; a socket with more listed blocks fails.
constexpr ulong kTableEntries = 64;
constexpr ulong kHeaderEntriesAt = 0xB0;
constexpr ulong kEntryBytes = 4;
// The header's values and where they go.
constexpr ulong kIdAt = 0x44, kBlockWordsAt = 0x48, kDeviceWordsAt = 0x4C, kLimitAt = 0x68, kOffsetAt = 0x6C,
                kPageBytesAt = 0x84;
// The header bytes page 0 takes over the image page.
constexpr std::pair<ulong, ulong> kHeaderSpans[] = {{0x44, 12}, {0x68, 8}, {0x84, 4}};
constexpr ulong kSpareGroupBytes = 16;

const crc::Crc& Crc16() {
    static const crc::Crc c(crc::params::kCrc16Mcrf4xx);
    return c;
}

// The byte orders of "Hob: Data Swap Mode".
void Store32(uchar* at, uint32_t v, ulong mode) {
    if (mode == 2) {
        hw::store_le32(at, v);
    } else if (mode == 1) {
        hw::store_le16(at, static_cast<uint16_t>(v >> 16));
        hw::store_le16(at + 2, static_cast<uint16_t>(v));
    } else {
        hw::store_be32(at, v);
    }
}
uint32_t Load32(const uchar* at, ulong mode) {
    if (mode == 2) return hw::load_le32(at);
    if (mode == 1) return uint32_t{hw::load_le16(at)} << 16 | hw::load_le16(at + 2);
    return hw::load_be32(at);
}

// The spare group's codes of one 512-byte sector: the CRC byte and the
// 32-bit parity word, both over the sector read as little-endian words.
void HobrantSectorCodes(const uint8_t* sector, uint8_t* crcByte, uint32_t* eccWord) {
    uint8_t reordered[kSectorBytes];
    for (uint32_t i = 0; i < kSectorBytes; ++i) reordered[i] = sector[i ^ 3u];
    *crcByte = static_cast<uint8_t>(Crc16().Compute(reordered, kSectorBytes));
    const hamming::Sums sums = hamming::Sum(sector, kSectorBytes);
    uint8_t w[4];
    hamming::Place(hamming::kWordParity32, &sums, w);
    *eccWord = hw::load_le32(w);
}

}  // namespace

class BBMgrHobrantRBA final : public BadBlockMgr {
public:
    template <class... Args>
    explicit BBMgrHobrantRBA(Args&&... args) : BadBlockMgr(std::forward<Args>(args)...) {
        dbgprintf("BBMgrHobrantRBA: ctor\n");
    }
    ~BBMgrHobrantRBA() override { dbgprintf("BBMgrHobrantRBA: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgrHobrantRBA>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        RequiredSetting("Hob: Manufactory ID", &m_nManufactoryID, kErrManufactoryMissing);
        RequiredSetting("Hob: Device ID", &m_nDeviceID, kErrDeviceMissing);
        RequiredSetting("Hob: Number of Reserved blocks", &m_nReservedBlks, kErrReservedMissing);
        if (m_nReservedBlks > m_dev_blocks)
            Raise(kErrReservedRange, kFile, "the value of 'Hob: Number of Reserved blocks' is over range!");
        m_nNextReservedBlk = m_dev_blocks;
        m_nDataSwapMode = 2;
        m_nMaxErrBitsPerBlk = -1;
        m_nNoErrBitsStart = 0;
        m_nNoErrBitsNum = 0;
        ulong v = 0;
        if (m_prog_api_p->SFValueGet("Hob: Next Block of Reserved Area", &v)) m_nNextReservedBlk = v;
        // Replacements come from below "next block": above the device they
        // would lie past it.
        if (m_nNextReservedBlk > m_dev_blocks)
            Raise(kErrNextRange, kFile, "the value of 'Hob: Next Block of Reserved Area' is over range!");
        if (m_prog_api_p->SFValueGet("Hob: Data Swap Mode", &v)) m_nDataSwapMode = v;
        char text[201];
        if (m_prog_api_p->SFValueGet("Max Error Bits Per Block", &v)) {
            m_nMaxErrBitsPerBlk = static_cast<int32_t>(v);
            std::snprintf(text, sizeof text, "Only #%d error-bits allowed at maximum per block\n",
                          static_cast<int>(m_nMaxErrBitsPerBlk));
            MgrLogMsg(text, 200);
        }
        const bool haveStart = m_prog_api_p->SFValueGet("No Error Bits Area: Start Block", &v);
        if (haveStart) m_nNoErrBitsStart = static_cast<int32_t>(v);
        const bool haveNum = m_prog_api_p->SFValueGet("No Error Bits Area: Num Blocks", &v);
        if (haveNum) m_nNoErrBitsNum = static_cast<int32_t>(v);
        if (haveStart || haveNum) {
            std::snprintf(text, sizeof text, "#%d Block(s) from #%d DO NOT allow error-bits\n",
                          static_cast<int>(m_nNoErrBitsNum), static_cast<int>(m_nNoErrBitsStart));
            MgrLogMsg(text, 200);
        }
        m_tablePage = 0;
        m_tableAt = 0;
        m_nTableOffset = 0;
        if (m_mainarea_sz_bytes == 512) {
            m_nTableOffset = 0x3C00;
        } else if (m_mainarea_sz_bytes == 2048) {
            m_nTableOffset = 0x1FC00;
        }
        if (m_nTableOffset != 0) {
            m_tablePage = m_nTableOffset / m_mainarea_sz_bytes;
            m_tableAt = m_nTableOffset % m_mainarea_sz_bytes;
        }
        for (ulong b = m_dev_blocks - m_nReservedBlks; b < m_dev_blocks; ++b)
            m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockOut);
        m_prog_api_p->BlockRangeCommit();
        const ulong pageBytes = m_page_sz_bytes;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_hdr[s] = HostBuffer(m_prog_api_p, std::max<ulong>(pageBytes, kHeaderEntriesAt + kTableEntries * 4),
                                  kErrNoMemory, kFile, HostBuffer::kTextNoEnoughAllocatedCapital);
            std::memset(m_hdr[s].Bytes(), 0xFF, m_hdr[s].Size());
            if (!m_out[s].Ok())
                m_out[s] = HostBuffer(m_prog_api_p, pageBytes, kErrNoMemory, kFile,
                                      HostBuffer::kTextNoEnoughAllocatedCapital);
            m_table_state[s] = -1;
        }
        if (!m_info.Ok()) {
            m_info = HostBuffer(m_prog_api_p, m_dev_blocks);
            if (!m_info.Ok()) RaiseAssert(kErrNoInfo, kFile, "assert failed: m_BadBlockInfo_p");
        }
        std::memset(m_info.Bytes(), 0, m_dev_blocks);
        m_failed = 0;
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool stop = false;
        m_failed = 0;
        const ulong limit = std::min<ulong>(m_nReservedBlks, kTableEntries);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            char text[kEvtLogLineMax + 1];
            const ulong listed = Listed(s);
            if (listed > limit) {
                std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                              static_cast<int>(listed), SktLabel(s), static_cast<int>(limit));
                Fail(s, text, stop);
                continue;
            }
            for (ulong i = 0; i < listed; ++i) {
                BadBlkTable& e = m_bad_blk_list_p[s][i];
                ulong rank = 0;
                for (ulong k = 0; k < listed; ++k)
                    if (m_bad_blk_list_p[s][k].blk_num <= e.blk_num) ++rank;
                // A rank above "next block" has no reserve block: past the device.
                e.value = rank <= m_nNextReservedBlk ? m_nNextReservedBlk - rank : m_dev_blocks;
            }
            // Every user block's chain must end on a good reserve block.
            bool sound = true;
            const ulong reserveStart = m_dev_blocks - m_nReservedBlks;
            for (ulong i = 0; i < listed && sound; ++i) {
                const ulong b = m_bad_blk_list_p[s][i].blk_num;
                if (b >= reserveStart) continue;
                ulong end = 0;
                sound = ReplacementChain(s, b, listed + 1, &end) && end < m_dev_blocks && end >= reserveStart;
            }
            if (!sound) {
                std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                              static_cast<int>(listed), SktLabel(s));
                Fail(s, text, stop);
                continue;
            }
            uchar* h = m_hdr[s].Bytes();
            std::memset(h, 0xFF, m_hdr[s].Size());
            const ulong blockWords = m_mainarea_sz_words * m_pages_per_blk;
            Store32(h + kIdAt, (m_nManufactoryID & 0xFF) + 256 * (m_nDeviceID & 0xFF), m_nDataSwapMode);
            Store32(h + kBlockWordsAt, blockWords, m_nDataSwapMode);
            Store32(h + kDeviceWordsAt, m_dev_blocks * blockWords, m_nDataSwapMode);
            Store32(h + kLimitAt, m_blk_bad_max, m_nDataSwapMode);
            Store32(h + kOffsetAt, m_nTableOffset, m_nDataSwapMode);
            Store32(h + kPageBytesAt, m_mainarea_sz_bytes, m_nDataSwapMode);
            for (ulong i = 0; i < listed; ++i) {
                const BadBlkTable& e = m_bad_blk_list_p[s][i];
                Store32(h + kHeaderEntriesAt + kEntryBytes * i, (e.blk_num & 0xFFFF) << 16 | (e.value & 0xFFFF),
                        m_nDataSwapMode);
            }
        }
        return stop;
    }

    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // A failed socket is not programmed: its chains are not followed.
            if ((m_failed & (1u << s)) != 0) {
                phys[s] = logBlk;
                continue;
            }
            ulong end = logBlk;
            if (!ReplacementChain(s, logBlk, Listed(s) + 1, &end) || end >= m_dev_blocks)
                Raise(kErrTranslate, kFile, nullptr);
            phys[s] = end;
        }
    }

    ulong NumBlocksProgGet() override { return std::min<ulong>(m_img_blocks, m_dev_blocks - m_nReservedBlks); }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override {
        if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(kErrPage, kFile, nullptr);
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
        if (blk != 0 || m_nTableOffset == 0 || (page != 0 && page != m_tablePage)) return;
        const uchar* image = ptrs[0];
        const bool header = page == 0;
        const ulong sectorAt = header ? 0 : m_tableAt;
        const ulong groupAt = m_mainarea_sz_bytes + (header || m_mainarea_sz_bytes == 512 ? 0 : 32);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!m_out[s].Ok())
                m_out[s] = HostBuffer(m_prog_api_p, m_page_sz_bytes, kErrPageBuffer, kFile,
                                      HostBuffer::kTextNoEnoughAllocatedCapital);
            uchar* out = m_out[s].Bytes();
            std::memcpy(out, image, m_page_sz_bytes);
            const uchar* h = m_hdr[s].Bytes();
            if (header) {
                for (auto [at, n] : kHeaderSpans) std::memcpy(out + at, h + at, n);
            } else {
                // The read-back takes all 64 entries: those after the
                // listed ones are erased, whatever the image holds there.
                const ulong area = std::min<ulong>(kTableEntries * kEntryBytes, m_mainarea_sz_bytes - m_tableAt);
                const ulong n = std::min<ulong>(Listed(s), kTableEntries) * kEntryBytes;
                std::memset(out + m_tableAt, 0xFF, area);
                std::memcpy(out + m_tableAt, h + kHeaderEntriesAt, std::min<ulong>(n, area));
            }
            if (groupAt + kSpareGroupBytes <= m_page_sz_bytes) {
                uint8_t crcByte = 0;
                uint32_t ecc = 0;
                HobrantSectorCodes(out + sectorAt, &crcByte, &ecc);
                uchar* g = out + groupAt;
                g[0] = 0x00;
                for (int i = 0; i < 3; ++i) {
                    g[1 + i] = crcByte;
                    hw::store_le32(g + 4 + 4 * i, ecc);
                }
            }
            ptrs[s] = out;
        }
        mode = DATA_MODE_PER_SOCKET;
    }

    // ---- The table read back at power-up ---------------------------------------
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        for (int& st : m_table_state) st = -1;
        if (m_info.Ok()) std::memset(m_info.Bytes(), 0, m_dev_blocks);
        return 1;
    }
    int BB_TableQueryPage(int index, int& blk, int& page) override {
        // No table position on other page sizes: nothing is read.
        if (index != 0 || m_nTableOffset == 0) return 0;
        blk = 0;
        page = static_cast<int>(m_tablePage);
        return 1;
    }
    int BB_TableGetNumPages() override { return 1; }
    int BB_TableAnalyzeResult(int index, ushort** pages) override {
        if (index != 0) return 0;
        std::vector<uchar> page(m_page_sz_bytes, 0xFF);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (pages == nullptr || pages[s] == nullptr || !m_info.Ok()) continue;
            if (!m_prog_api_p->SocketEnabledGet(static_cast<uint16_t>(SktLabel(s)))) continue;
            std::fill(page.begin(), page.end(), 0xFF);
            layout::WordsToBytes(pages[s], m_page_sz_words, m_dev_word_size == 2, page.data());
            if (AcceptTable(s, page.data())) m_table_state[s] = 0;
        }
        return 1;
    }
    int BB_GetBadBlockInfo(uchar* table) override {
        if (table == nullptr || !m_info.Ok()) return 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (m_prog_api_p->SocketEnabledGet(static_cast<uint16_t>(SktLabel(s))) && m_table_state[s] == -1) return 0;
        std::memcpy(table, m_info.Bytes(), m_dev_blocks);
        return 1;
    }

    int ErrorBitsAllowedPerSector(int blk) override {
        return blk >= m_nNoErrBitsStart && blk < m_nNoErrBitsStart + m_nNoErrBitsNum ? 0 : -1;
    }
    int TotallyErrorBitsAllowedInBlock(int /*blk*/) override { return m_nMaxErrBitsPerBlk; }

    ulong m_nReservedBlks = 0;
    ulong m_nNextReservedBlk = 0;
    ulong m_nDataSwapMode = 2;
    ulong m_nManufactoryID = 0;
    ulong m_nDeviceID = 0;
    ulong m_nTableOffset = 0;
    int32_t m_table_state[MAX_SOCKET_NUM] = {-1, -1, -1, -1};
    int32_t m_nMaxErrBitsPerBlk = -1;
    int32_t m_nNoErrBitsStart = 0;
    int32_t m_nNoErrBitsNum = 0;

private:
    void RequiredSetting(const char* name, ulong* v, const ErrorSite& site) {
        if (m_prog_api_p->SFValueGet(name, v)) return;
        char text[96];
        std::snprintf(text, sizeof text, "Missed Special Feature '%s'", name);
        Raise(site, kFile, text);
    }
    void Fail(int s, const char* text, bool& stop) {
        m_failed |= 1u << s;
        if (FailSockets(1u << s, 1, text)) stop = true;
    }

    // A table page this scheme wrote: the marker and the three CRC bytes of
    // its sector, and every entry within the device. Its bad blocks then
    // go into the information for socket s.
    bool AcceptTable(int s, const uchar* page) {
        const ulong groupAt = m_mainarea_sz_bytes + (m_mainarea_sz_bytes == 512 ? 0 : 32);
        if (groupAt + kSpareGroupBytes > m_page_sz_bytes || m_tableAt + kSectorBytes > m_mainarea_sz_bytes) return false;
        uint8_t crcByte = 0;
        uint32_t ecc = 0;
        HobrantSectorCodes(page + m_tableAt, &crcByte, &ecc);
        const uchar* g = page + groupAt;
        if (g[0] != 0x00 || g[1] != crcByte || g[2] != crcByte || g[3] != crcByte) return false;
        std::vector<ulong> bad;
        for (ulong i = 0; i < kTableEntries; ++i) {
            const uint32_t v = Load32(page + m_tableAt + kEntryBytes * i, m_nDataSwapMode);
            const ulong b = v >> 16;
            if (b == 0xFFFF) continue;
            if (b >= m_dev_blocks) return false;
            bad.push_back(b);
        }
        for (ulong b : bad) m_info.Bytes()[b] = static_cast<uchar>(m_info.Bytes()[b] | (1u << s));
        return true;
    }

    ulong m_tablePage = 0;  // page of block 0 that holds the table
    ulong m_tableAt = 0;    // main offset of the table in it
    unsigned m_failed = 0;  // sockets failed at power-up
    HostBuffer m_hdr[MAX_SOCKET_NUM];
    HostBuffer m_out[MAX_SOCKET_NUM];
    HostBuffer m_info;  // one byte per device block, bit s: bad on socket s
};

BadBlockMgr* schemes::ConstructHobrantRba(BadBlockMgr::BB_SCHEME_PARAMS* p) { return BBMgrHobrantRBA::Construct(p); }
