// BBMgr_NFC_GMPF_LinBBT ("Multi-Partition w NFC an BBT", 0xA0): the generic
// partitions and, on page 0 of every block of the last used partition, the
// socket's Linux-MTD table page in the controller's own form (layout:
// BBMgr_NFC_GMPF_LinBBT.h).
#include "BBMgr_NFC_GMPF_LinBBT.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "MtdTable.h"
#include "SectorRs.h"
#include "platform/Ose.h"

namespace {

// Places the generic partitions and substitutes a bad-block table page, built per socket, for page
// 0 of every image block in the table area. Initialize fixes where that area begins and allocates
// the page and code buffers. Once the bad blocks are known, BadBlocksReadNotify fills each
// accepted socket's page through BuildTablePage and then has the maps built. PageDataGet later
// hands out those same buffers, so they must hold finished tables before page 0 of an area block
// is asked for.
constexpr const char kFile[] = "BBMgr_NFC_GMPF_LinBBT";

constexpr BadBlockMgr::ErrorSite kErrTooLarge{errs::kSetting, 229};
constexpr BadBlockMgr::ErrorSite kErrAlloc{errs::kSetting, 252};
constexpr BadBlockMgr::ErrorSite kErrTranslate{errs::kOutOfRange, 289};
constexpr BadBlockMgr::ErrorSite kErrPage{errs::kOutOfRange, 305};

// The bytes from 512 on: pattern, version, two erased bytes, as each bus
// width's controller stores them.
constexpr BadBlockMgr::uchar kTag8[7] = {'B', 'b', 't', '0', mtdbbt::kVersion, 0xFF, 0xFF};
// The 8-bit tag with the bytes of each pair exchanged: B b t 0 becomes b B 0 t, and the version
// moves from fifth to sixth place. The table bits before it are not exchanged for either width.
constexpr BadBlockMgr::uchar kTag16[7] = {'b', 'B', '0', 't', 0xFF, mtdbbt::kVersion, 0xFF};
constexpr BadBlockMgr::ulong kTagAt = mtdbbt::kSectorData;
constexpr BadBlockMgr::ulong kEccAt = mtdbbt::kMessageBytes;  // 519

}  // namespace

BBMgr_NFC_GMPF_LinBBT::~BBMgr_NFC_GMPF_LinBBT() { ClaimDtorLine("BBMgr_NFC_GMPF_LinBBT: dtor\n"); }

// The base must run first, because the partitions it sets up decide the table area. A device of
// exactly 2048 blocks still passes: 2048 / 4 = 512 table bytes end right where the tag begins.
void BBMgr_NFC_GMPF_LinBBT::Initialize() {
    BBMgr_GenericMPF::Initialize();
    // Bits of blocks from 2048 on would land on the pattern and the code.
    if (m_dev_blocks > kMaxBlocks)
        Raise(kErrTooLarge, kFile, "Bad block manager does not support creating tables larger than 1 page.");
    // m_dev_blocks stands for "no table area", since no valid block reaches it. The loop leaves
    // the start of the last used partition: with partitions at 0 and 100 the area begins at 100.
    m_tableStart = m_dev_blocks;
    for (int n = 0; n < m_PartCount; ++n)
        if (IsPartitionUsed(n)) m_tableStart = m_partsP[n].start;
    // With partition 1 as the only used one the area would cover the whole image, so it is
    // switched off again.
    if (IsPartitionUsed(0) && m_tableStart == m_partsP[0].start) m_tableStart = m_dev_blocks;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_tables[s].Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrAlloc, kFile,
                             HostBuffer::kTextNoEnoughAllocatedCapital);
        m_ecc[s].Allocate(m_prog_api_p, kEccWork, 0xFF, kErrAlloc, kFile, HostBuffer::kTextNoEnoughAllocatedCapital);
    }
}

void BBMgr_NFC_GMPF_LinBBT::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong /*areaStart*/) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = m_maps.Lookup(s, logBlk);
        // An unmapped block passes: its pages go to no socket (PageDataGet).
        if (phys[s] != partition::kNoBlock && phys[s] >= m_dev_blocks) Raise(kErrTranslate, kFile, nullptr);
    }
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                        ImagePageInfo& info) {
    if (blk >= m_dev_blocks || page >= m_pages_per_blk) Raise(kErrPage, kFile, nullptr);
    BBMgr_GenericMPF::PageDataGet(blk, page, mode, ptrs, info);
    if (blk < m_tableStart || page != 0) return;
    dbgprintf("\n Location of BBT is Block# %d; page %d\n", static_cast<int>(blk), static_cast<int>(page));
    // Both the shared pointer and the old mode are saved before the loop overwrites ptrs[0] and
    // mode. Otherwise sockets 1 to 3 could not tell whether the base had given them the page.
    uchar* shared = ptrs[0];
    const bool perSocket = mode == DATA_MODE_PER_SOCKET;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A socket the base withheld stays withheld.
        const uchar* had = perSocket ? ptrs[s] : shared;
        ptrs[s] = had != nullptr ? m_tables[s].get() : nullptr;
    }
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) {
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    int s = 0;
    while (s < MAX_SOCKET_NUM && (active & (1u << s)) == 0) ++s;
    // The socket read is the first active one: nothing of a block it does
    // not hold.
    if (s < MAX_SOCKET_NUM && m_maps.Lookup(s, blk) >= m_dev_blocks) {
        p = nullptr;
        return;
    }
    BBMgr_GenericMPF::PageDataGetRead(blk, page, p, info);
}

void BBMgr_NFC_GMPF_LinBBT::BuildTablePage(int s) {
    uchar* page = m_tables[s].get();
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (m_dev_word_size == 1)
        std::memcpy(page + kTagAt, kTag8, sizeof kTag8);
    else if (m_dev_word_size == 2)
        std::memcpy(page + kTagAt, kTag16, sizeof kTag16);
    else
        dbgprintf("Not Supportted !!! \n");
    // Block 9, for example, sits in bits 2 and 3 of byte 2, which turns from 0xFF to 0xF3. Listed
    // numbers past the device are skipped.
    const ulong n = Listed(s);
    for (ulong i = 0; i < n; ++i) {
        const ulong b = m_bb_list_p[s][i].blk_num;
        if (b < m_dev_blocks) mtdbbt::MarkBad(page, b);
    }
    uchar* ecc = m_ecc[s].get();
    // The code covers bytes 0 to 518, so it is computed only after the tag and all bad-block bits
    // are in place.
    calc_ecc(page, ecc);
    std::memcpy(page + kEccAt, ecc + mtdbbt::kEccAt, mtdbbt::kEccBytes);
    dbgprintf("\n ECC for Socket# %d: ", SktLabel(s));
    for (ulong k = 0; k < mtdbbt::kEccBytes; ++k) dbgprintf("%02X ", page[kEccAt + k]);
}

bool BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failedMask = 0;
    m_hostStopped = false;
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_bb_listed[s] > m_blk_bad_max) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(m_bb_listed[s]), static_cast<int>(SocketNumChange(s + 1)),
                          static_cast<int>(m_blk_bad_max));
            if (FailSockets(1u << s, 1, text)) stop = true;
            // A socket over the limit gets no new table page, but the remaining sockets are still
            // handled and the stop answer is kept for the end.
            continue;
        }
        BuildTablePage(s);
    }
    dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    MapBlocks();
    return stop || m_hostStopped;
}
