// BBMgrDatalight_v41 ("Datalight FlashFX Pro 4.1", 0xD2): the FlashFX Pro
// 3.0 layout of BBMgrDatalight_v3 (image in place, reserve of N x 24 / 1024
// blocks, block map page in page 0 of two map blocks) with a spare area on
// the map pages that FlashFX Pro 4.1 checks.
//
// Spare area of each map page (spare byte offsets; the rest stays 0xFF):
//   status    1 byte 0x0F, written in the bus order of the page buffer (on
//             a 16-bit device that is target byte status ^ 1); only while
//             the position lies inside the spare area. Default ECC2 - 1.
//   ECC1+3k   3 bytes, the code of main-area sector k (bytes 512k ..
//   ECC2+3k   512k + 511) from DclEccGenerate, in the target's order, each
//             copy only where its three bytes fit. Defaults 12 and 8.
// Sectors are taken from 0 on while the two copies cannot overlap: sector k
// needs 3k + 3 <= |ECC1 - ECC2|, so the defaults (distance 4) code sector 0
// only. "Hardware ECC" 1 leaves the code to the target and puts the status
// byte at spare byte 3; "FlashFX: Header ECC" 0 writes neither, giving
// exactly the FlashFX Pro 3.0 pages.
//
// The page buffers are changed in place on every request of a map page;
// the bytes written are the same each time (the code covers the main area
// only), so repeated program and verify passes agree.
#include "BBMgr_Datalight_v41.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Datalight_v41";
constexpr const char kOptEcc1[] = "ECC1 store from";
constexpr const char kOptEcc2[] = "ECC2 store from";
constexpr const char kOptHwEcc[] = "Hardware ECC";
constexpr const char kOptStatus[] = "Block Status Position";
constexpr const char kOptHeaderEcc[] = "FlashFX: Header ECC";

}  // namespace

BBMgrDatalight_v41::BBMgrDatalight_v41(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                       ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p,
                                       uchar dev_width, ulong die_area_start, ulong die_image_start,
                                       ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                                       ulong bb_mark_offset)
    : BBMgrDatalight_v3(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                        dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                        bb_mark_offset) {
    dbgprintf("BBMgrDatalight_v41 construct\n");
    m_hw_ecc = false;
    m_header_ecc = true;
}

void BBMgrDatalight_v41::PackEcc(ulong e, uchar out[kEccBytes]) {
    out[0] = static_cast<uchar>(e >> 14);
    out[1] = static_cast<uchar>(e >> 6);
    out[2] = static_cast<uchar>(((e & 0x3F) << 2) | 3);
}

void BBMgrDatalight_v41::StampMapPages(DATA_MODE_E mode, uchar* ptrs[4], ulong mainBytes) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* page = mode == DATA_MODE_SHARED ? ptrs[0] : ptrs[s];
        if (page == nullptr || (s > 0 && mode == DATA_MODE_SHARED)) continue;
        bool seen = false;
        for (int t = 0; t < s; ++t) seen = seen || ptrs[t] == page;
        if (!seen)
            for (ulong i = 0; i < sizeof kCompositeStamp; ++i) page[mainBytes + i] = kCompositeStamp[i];
    }
}

void BBMgrDatalight_v41::Initialize() {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();

    // A position is taken only when its three bytes fit the spare area.
    auto position = [this](const char* name, ushort& pos) {
        ulong v = 0;
        if (m_prog_api_p->SFValueGet(name, &v) && uint64_t{v} + kEccBytes <= m_spare_sz_bytes)
            pos = static_cast<ushort>(v);
    };
    m_ecc1_pos = kDefaultEcc1Pos;
    m_ecc2_pos = kDefaultEcc2Pos;
    position(kOptEcc1, m_ecc1_pos);
    position(kOptEcc2, m_ecc2_pos);
    m_status_pos = static_cast<ushort>(m_ecc2_pos - 1);
    ulong v = 0;
    if (m_prog_api_p->SFValueGet(kOptHwEcc, &v) && v == 1) {
        m_hw_ecc = true;
        m_status_pos = kHwEccStatusPos;
    }
    if (m_prog_api_p->SFValueGet(kOptStatus, &v)) m_status_pos = static_cast<ushort>(v);

    char text[kEvtLogLineMax + 1];
    if (m_hw_ecc)
        std::snprintf(text, sizeof text, "HW ECC will be used for the header.");
    else
        std::snprintf(text, sizeof text, "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.",
                      m_ecc1_pos, m_ecc2_pos);
    m_prog_api_p->Post2EvtLog(text);
    if (m_status_pos < m_spare_sz_bytes) {
        std::snprintf(text, sizeof text,
                      "Block Status is stored at #%dth byte of spare area, 0 based. will be updated", m_status_pos);
        m_prog_api_p->Post2EvtLog(text);
    }
    if (m_prog_api_p->SFValueGet(kOptHeaderEcc, &v) && v == 0) m_header_ecc = false;
}

void BBMgrDatalight_v41::AddSpareBytes(uchar* page) {
    uchar* spare = page + m_mainarea_sz_bytes;
    if (m_status_pos < m_spare_sz_bytes) spare[m_status_pos] = kBlockStatus;
    if (m_hw_ecc) return;
    InTargetOrder(page, [this, spare](const uchar* target) {
        const ulong distance = static_cast<ulong>(std::abs(int{m_ecc1_pos} - int{m_ecc2_pos}));
        for (ulong k = 0; kSectorBytes * k < m_mainarea_sz_bytes; ++k) {
            if (kEccBytes * k + kEccBytes > distance) break;
            uchar ecc[kEccBytes];
            PackEcc(DclEccGenerate(target + kSectorBytes * k, kSectorBytes), ecc);
            for (const ushort pos : {m_ecc1_pos, m_ecc2_pos}) {
                const uint64_t at = uint64_t{pos} + kEccBytes * k;
                if (at + kEccBytes > m_spare_sz_bytes) continue;
                for (ulong i = 0; i < kEccBytes; ++i) spare[at + i] = ecc[i];
            }
        }
    });
}

void BBMgrDatalight_v41::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                     ImagePageInfo& info) {
    // The base answers the user blocks and the blank pages and checks that
    // a page 0 beyond them is a map page.
    BBMgrDatalight_v3::PageDataGet(blk, page, mode, ptrs, info);
    if (blk < m_usUBABlkCnt || page != 0) return;
    const ulong copy = blk - m_usUBABlkCnt;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ptrs[s] = m_bmp_page_p[s][copy];
        if (m_header_ecc) AddSpareBytes(ptrs[s]);
    }
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }
