// BBMgr_Caddeny_NAND ("Caddeny NAND", 0xAE): user blocks keep their numbers;
// each listed bad user block is replaced, per socket, from a reserve pool
// just above the user area, and five table blocks on the device's five
// highest good blocks tell a handset's driver where the replacements are.
//
// With D device blocks, I image blocks and B the bad-block maximum:
//   U = I - B logical blocks are programmed;
//   0 .. U - 6          user blocks, in place or on their replacement;
//   U - 5 .. U - 1      the table blocks, on the highest good blocks of the
//                       socket counted down from D - 1: U - 5 "fN0i" (BBT),
//                       U - 4 "bB0t" (BBT), U - 3 "t1Bb" (BBT), U - 2
//                       "bB0m" (BBM), U - 1 "m1Bb" (BBM);
//   pool from P0 = D - B - 5: the bad block of list index k (at most
//                       P0 - 1) is replaced by the (k + 1)-th good block
//                       counted upwards from P0.
//
// BBT: two bits per device block, 11 good, 00 listed bad (pool and table
// blocks included), 0xFF elsewhere. In device byte order block x lies in
// table page x / 4M, byte (x / 4) mod M, bits 2(x mod 4) (M the main bytes);
// on a 16-bit bus that is bus word ((x / 4) mod M) / 2, bits 2(x mod 8).
// BBM: one 16-bit entry per device block, little-endian in device order
// (one bus word on a 16-bit bus), block x in page x / (M / 2) at byte
// 2x mod M: 0xFFFF, or the replacement's index in the pool (r - P0).
//
// Every table page: the table in the main area, 0xFF spare bytes but the
// 3-byte Hamming code of each 512-byte chunk k at device spare byte 40 + 3k
// (on a 16-bit bus the bytes of each pair exchanged: e1 e0 e3 e2 e5 e4).
// Page 0 of each table block also: page buffer byte M + 1 = 0x00 and the
// marker in the buffer's last four bytes. Pages past a table's page count
// are 0xFF throughout.
//
// The NAND algorithm scans the factory marks through the standard 64-entry
// bad-block-mark descriptor.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "BadBlockMgr.h"
#include "BbTable.h"
#include "Hamming.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"
#include "SchemeList.h"
#include "SpecialBBMarkBuild.h"

#include "platform/Ose.h"

namespace {

using ulong = BadBlockMgr::ulong;
using ushort = BadBlockMgr::ushort;
using uchar = BadBlockMgr::uchar;
using ErrorSite = BadBlockMgr::ErrorSite;

constexpr const char kFile[] = "..\\BBMgr_Caddeny_NAND";

constexpr ErrorSite kErrPageSize{errs::kDriver, 96};
constexpr ErrorSite kErrBlankPage{errs::kSetting, 104};
constexpr ErrorSite kErrBbmMemory{errs::kSetting, 114};
constexpr ErrorSite kErrBbtMemory{errs::kSetting, 121};
constexpr ErrorSite kErrImageBlocks{errs::kSetting, 128};
constexpr ErrorSite kErrImageSmall{errs::kSetting, 131};
constexpr ErrorSite kErrSpareSmall{errs::kSetting, 134};
constexpr ErrorSite kErrMarkAlloc{errs::kSetting, 140};
constexpr ErrorSite kErrMarkWidth{errs::kSetting, 171};
constexpr ErrorSite kErrMarkOffset{errs::kSetting, 146};
constexpr ErrorSite kErrTableSize{errs::kSetting, 222};
constexpr ErrorSite kErrBbt{errs::kSetting, 276};
constexpr ErrorSite kErrBbm{errs::kSetting, 290};
constexpr ErrorSite kErrTranslate{errs::kOutOfRange, 318};
constexpr ErrorSite kErrPage{errs::kOutOfRange, 352};

constexpr ulong kChunkBytes = 512;
constexpr ulong kEccAt = 40;
constexpr ulong kEccBytes = 3;
constexpr ulong kTableBlocks = 5;
constexpr ulong kMaxBlocks = 0x2000;
constexpr ulong kMarkEntries = 64;
constexpr ulong kMarkerLen = 4;

// The ECC of one chunk in device byte order (on a 16-bit bus the same bytes
// the bus-order form gives: that form only undoes the pair exchange).
void TableEcc(const uint8_t* data, uint8_t* ecc) { hamming::Hamming3Byte(data, ecc, 1); }

constexpr layout::SectorLayout kTableSectors{kChunkBytes, kEccBytes, kEccAt, kEccBytes, false};

// Both tables in device byte order; no pattern (the markers go into the
// page buffer afterwards, as the bus holds it).
constexpr bbt::Descriptor kBbt{{nullptr, nullptr}, 0, 0, bbt::kNoVersion, 0, 2, 3, 0,
                               {bbt::Reading::kBad, bbt::Reading::kWorn, bbt::Reading::kReserved, bbt::Reading::kGood},
                               bbt::Direction::kDown, 3, kTableSectors, &TableEcc};
constexpr bbt::Descriptor kBbm{{nullptr, nullptr}, 0, 0, bbt::kNoVersion, 0, 16, 0xFFFF, 0,
                               {bbt::Reading::kBad, bbt::Reading::kBad, bbt::Reading::kBad, bbt::Reading::kBad},
                               bbt::Direction::kDown, 2, kTableSectors, &TableEcc};

// Logical blocks U - 5 .. U - 1 in order: the table block's marker.
constexpr const char* kMarkers[kTableBlocks] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

std::unique_ptr<uchar[]> NewBytes(uint64_t bytes) {
    if (bytes == 0 || bytes > 0x7FFFFFFFu) return nullptr;
    return std::unique_ptr<uchar[]>(new (std::nothrow) uchar[static_cast<size_t>(bytes)]);
}

}  // namespace

class BBMgr_Caddeny_NAND final : public BadBlockMgr {
public:
    static constexpr const char* NFI_MARKER = kMarkers[0];
    static constexpr const char* BBT0_MARKER = kMarkers[1];
    static constexpr const char* BBT1_MARKER = kMarkers[2];
    static constexpr const char* BBM0_MARKER = kMarkers[3];
    static constexpr const char* BBM1_MARKER = kMarkers[4];

    template <class... Args>
    explicit BBMgr_Caddeny_NAND(Args&&... args) : BadBlockMgr(std::forward<Args>(args)...) {
        m_MarkerLen = kMarkerLen;
        m_ReserveBoundary = m_dev_blocks - m_blk_bad_max - 1;
    }
    ~BBMgr_Caddeny_NAND() override { dbgprintf("BBMgr_Caddeny_NAND: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_Caddeny_NAND>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        const ulong main = m_mainarea_sz_bytes;
        // The ECC covers 512-byte chunks and the BBM's pages hold M / 2
        // entries: smaller main areas have no table layout.
        if (main < kChunkBytes) Raise(kErrPageSize, kFile, "Page Size is not supported");
        m_BBTPages = static_cast<ulong>((uint64_t{m_dev_blocks} + 4ull * main - 1) / (4ull * main));
        uint64_t bbmPages = 2ull * m_dev_blocks / main;
        if (bbmPages < 1024 && m_mainarea_sz_words > 512) ++bbmPages;
        m_BBMPages = static_cast<ulong>(std::min<uint64_t>(bbmPages, 0xFFFFFFFFu));

        m_BlankPage_p = NewBytes(m_page_sz_bytes);
        if (!m_BlankPage_p) Raise(kErrBlankPage, kFile, "Unable to allocate Blank Page memory");
        std::memset(m_BlankPage_p.get(), 0xFF, m_page_sz_bytes);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_BBM_p[s] = NewBytes(uint64_t{m_BBMPages} * m_page_sz_bytes);
            if (!m_BBM_p[s]) Raise(kErrBbmMemory, kFile, "Unable to allocate BBM table memory");
            m_BBT_p[s] = NewBytes(uint64_t{m_BBTPages} * m_page_sz_bytes);
            // The page handed out for a table page (its ECC and marker added).
            m_out[s] = NewBytes(m_page_sz_bytes);
            if (!m_BBT_p[s] || !m_out[s]) Raise(kErrBbtMemory, kFile, "Unable to allocate BBT table memory");
        }
        if (m_dev_blocks < m_img_blocks) Raise(kErrImageBlocks, kFile, "Image blks exceed device blks");
        // Below B + 5 image blocks the user area and the pool start would
        // lie below block 0.
        if (m_img_blocks < m_blk_bad_max + kTableBlocks)
            Raise(kErrImageSmall, kFile, "Image blks too few for the reserve and table blocks");
        // The codes of every chunk and the marker must fit the spare area.
        if (m_spare_sz_bytes < kEccAt + kEccBytes * (main / kChunkBytes) + kMarkerLen)
            Raise(kErrSpareSmall, kFile, "Spare area too small for table ECC");
        if (m_pSpecialBBMark.get() == nullptr) {
            specialmark::StandardErrors errors{kErrMarkAlloc, kErrMarkWidth, kErrMarkOffset};
            specialmark::BuildStandard(*this, m_pSpecialBBMark, kMarkEntries, errors, kFile);
        }
        m_failed = 0;
    }

    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override {
        const ulong u = UserEnd();
        // Blocks at or past U have no place in this layout.
        if (logBlk >= u) Raise(kErrTranslate, kFile, nullptr);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if ((m_failed & (1u << s)) != 0) {
                phys[s] = logBlk;
            } else if (logBlk < u - kTableBlocks) {
                phys[s] = Replacement(s, logBlk);
            } else {
                ulong top[kTableBlocks];
                const ulong i = logBlk - (u - kTableBlocks);
                if (TopGood(s, top) <= i) Raise(kErrTranslate, kFile, nullptr);
                phys[s] = top[i];
            }
        }
    }

    ulong NumBlocksProgGet() override { return SkipBlocksProg(); }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override {
        const ulong u = UserEnd();
        if (blk < u - kTableBlocks || blk >= u) {
            BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
            return;
        }
        if (page >= m_pages_per_blk) Raise(kErrPage, kFile, nullptr);
        const bool bbm = blk >= u - 2;
        const bbt::Descriptor& d = bbm ? kBbm : kBbt;
        const ulong count = bbm ? m_BBMPages : m_BBTPages;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uchar* out = m_out[s].get();
            if (page < count) {
                uchar* table = (bbm ? m_BBM_p[s] : m_BBT_p[s]).get() + uint64_t{page} * m_page_sz_bytes;
                bbt::Finish(d, 0, table, out, m_mainarea_sz_bytes, m_spare_sz_bytes, m_dev_word_size == 2);
            } else {
                std::memcpy(out, m_BlankPage_p.get(), m_page_sz_bytes);
            }
            if (page == 0) InsertTableMarker(blk, out);
            ptrs[s] = out;
        }
        mode = DATA_MODE_PER_SOCKET;
    }

    bool BadBlocksReadNotify() override {
        bool stop = BadBlockMgr::BadBlocksReadNotify();
        if (!stop) {
            const ulong u = UserEnd();
            for (ulong x = u - kTableBlocks; x < u; ++x) m_prog_api_p->BlockRangeSet(kRangeProgram, x, kBlockIn);
            for (ulong x = m_dev_blocks - m_blk_bad_max; x < m_dev_blocks; ++x) {
                m_prog_api_p->BlockRangeSet(kRangeErase, x, kBlockIn);
                m_prog_api_p->BlockRangeSet(kRangeProgram, x, kBlockOut);
            }
            stop = MapTableGenerate();
        }
        m_prog_api_p->BlockRangeCommit();
        return stop;
    }

    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_pSpecialBBMark.get(); }

    // ---- The scheme's own operations ------------------------------------------
    // Both tables of every socket from its list; true when the host stops
    // for a socket failed here.
    virtual bool MapTableGenerate() {
        if (m_dev_blocks > kMaxBlocks || m_BBMPages > m_pages_per_blk || m_BBTPages > m_pages_per_blk)
            Raise(kErrTableSize, kFile, "BBM table is larger than one block");
        bool stop = false;
        m_failed = 0;
        const ulong p0 = PoolStart();
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uchar* bbmTable = m_BBM_p[s].get();
            uchar* bbtTable = m_BBT_p[s].get();
            std::memset(bbmTable, 0xFF, uint64_t{m_BBMPages} * m_page_sz_bytes);
            std::memset(bbtTable, 0xFF, uint64_t{m_BBTPages} * m_page_sz_bytes);
            const ulong listed = Listed(s);
            ulong top[kTableBlocks];
            bool placed = TopGood(s, top) == kTableBlocks;
            for (ulong k = 0; k < listed && placed; ++k) {
                BadBlkTable& e = m_bad_blk_list_p[s][k];
                UPDATE_BBT(e.blk_num, bbtTable);
                if (e.blk_num >= p0) continue;
                const ulong r = FindReplacement(e.blk_num, static_cast<ushort>(k), s);
                placed = r != kNone;
                if (!placed) break;
                e.value = r;
                UPDATE_BBM(e.blk_num, bbmTable, r);
            }
            if (placed) continue;
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(listed), SktLabel(s));
            m_failed |= 1u << s;
            if (FailSockets(1u << s, 1, text)) stop = true;
        }
        return stop;
    }

    // The (k + 1)-th block from the pool start up that socket s does not
    // list; kNone when the device ends first.
    virtual ulong FindReplacement(ulong /*blk*/, ushort index, int socket) {
        ulong good = 0;
        for (ulong b = PoolStart(); b < m_dev_blocks; ++b) {
            if (IsListed(socket, b)) continue;
            if (good++ == index) return b;
        }
        return kNone;
    }

    virtual void UPDATE_BBT(ulong blk, uchar* bbt) {
        const ulong perPage = 4 * m_mainarea_sz_bytes;
        if (blk / perPage >= m_BBTPages) Raise(kErrBbt, kFile, "Bad BBT table");
        bbt::MarkBad(kBbt, bbt + uint64_t{blk / perPage} * m_page_sz_bytes, blk % perPage);
    }

    virtual void UPDATE_BBM(ulong blk, uchar* bbm, ulong replacement) {
        // A block past the BBM's pages has no entry to hold its replacement.
        const ulong perPage = m_mainarea_sz_bytes / 2;
        if (blk / perPage >= m_BBMPages) Raise(kErrBbm, kFile, "Bad BBM table");
        bbt::SetEntry(kBbm, bbm + uint64_t{blk / perPage} * m_page_sz_bytes, blk % perPage, replacement - PoolStart());
    }

    virtual void InsertTableMarker(ulong blk, uchar* page) {
        const ulong i = blk - (UserEnd() - kTableBlocks);
        if (i >= kTableBlocks) return;
        page[m_mainarea_sz_bytes + 1] = 0x00;
        std::memcpy(page + m_page_sz_bytes - m_MarkerLen, kMarkers[i], m_MarkerLen);
    }

    // ECC_Hamming_3BYTE: the three code bytes of 512 bytes of a page buffer
    // on a bus of width bytes (1 or 2).
    static void ECC_Hamming_3BYTE(const uchar* data, uchar* ecc, uchar width) {
        hamming::Hamming3Byte(data, ecc, width);
    }

    std::unique_ptr<uchar[]> m_BlankPage_p;
    ulong m_BBTPages = 0;
    ulong m_BBMPages = 0;
    ushort m_MarkerLen = 0;
    ulong m_ReserveBoundary = 0;
    std::unique_ptr<uchar[]> m_BBT_p[MAX_SOCKET_NUM];
    std::unique_ptr<uchar[]> m_BBM_p[MAX_SOCKET_NUM];
    HostArray<uint16_t> m_pSpecialBBMark;

private:
    static constexpr ulong kNone = 0xFFFFFFFFu;

    ulong UserEnd() const { return m_img_blocks - m_blk_bad_max; }
    ulong PoolStart() const { return m_dev_blocks - m_blk_bad_max - kTableBlocks; }
    // Socket s's five highest unlisted blocks, from the top; the count found.
    ulong TopGood(int s, ulong* out) {
        ulong* bad = nullptr;
        const ulong n = GetBadBlockTable(static_cast<ulong>(s), &bad);
        std::sort(bad, bad + n);
        return m_dev_blocks == 0 ? 0 : partition::HighestGood(bad, n, m_dev_blocks - 1, 0, kTableBlocks, out);
    }

    std::unique_ptr<uchar[]> m_out[MAX_SOCKET_NUM];
    unsigned m_failed = 0;  // sockets failed for a walk that found no block
};

BadBlockMgr* schemes::ConstructCaddenyNand(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    return BBMgr_Caddeny_NAND::Construct(p);
}
