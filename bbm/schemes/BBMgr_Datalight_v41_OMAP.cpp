// BBMgrDatalight_v41_OMAP ("FlashFX Pro 4.1 with OMAP", 0xD4): the FlashFX
// Pro 3.0 layout of BBMgrDatalight_v3 unchanged, for OMAP targets whose
// NAND on-chip ECC covers everything above the boot blocks.
//
//   - Spare byte 3 of both map pages (target order) is 0x00; on a 16-bit
//     device that is byte 2 of the spare area in the page buffer.
//   - Image blocks from "OMAP ECC Block Cnt" (default 4) on, the map blocks
//     included (their numbers lie above the user blocks), are programmed
//     and read with the device's on-chip ECC on every socket.
//   - "ECC store from" (default 2) is checked against the spare bytes that
//     the on-chip code leaves free and logged; the layout does not use it.
#include <cstdio>

#include "BBMgr_Datalight_v41.h"
#include "platform/Ose.h"

namespace {

constexpr const char kOptBlockCount[] = "OMAP ECC Block Cnt";
constexpr const char kOptEccPos[] = "ECC store from";

}  // namespace

BBMgrDatalight_v41_OMAP::BBMgrDatalight_v41_OMAP(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk,
                                                 ulong blk_bad_max, ulong main_words, ulong spare_words,
                                                 FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                                                 ulong die_image_start, ulong die_area_end, ulong die_image_end,
                                                 ulong dev_area_size, ulong bb_mark_offset)
    : BBMgrDatalight_v3(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                        dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                        bb_mark_offset) {
    dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
}

void BBMgrDatalight_v41_OMAP::Initialize() {
    dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
    BBMgrDatalight_v3::Initialize();

    m_omap_ecc_pos = kDefaultEccPos;
    m_omap_ecc_blk_cnt = kDefaultEccBlockCount;
    ulong v = 0;
    if (m_prog_api_p->SFValueGet(kOptBlockCount, &v)) m_omap_ecc_blk_cnt = v;
    char text[kEvtLogLineMax + 1];
    if (m_prog_api_p->SFValueGet(kOptEccPos, &v)) {
        // Three bytes of on-chip code per 512-byte sector take the top of
        // the spare area.
        const int64_t limit = int64_t{m_spare_sz_bytes} - 3 * int64_t{m_mainarea_sz_bytes / 512};
        if (int64_t{v} < limit) {
            m_omap_ecc_pos = static_cast<ushort>(v);
        } else {
            std::snprintf(text, sizeof text, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                          static_cast<int>(v), static_cast<int>(limit - 1));
            m_prog_api_p->Post2EvtLog(text);
        }
    }
    std::snprintf(text, sizeof text, "OMAP ECC result store from #%d byte of spare area, 0 based.\n", m_omap_ecc_pos);
    m_prog_api_p->Post2EvtLog(text);
}

void BBMgrDatalight_v41_OMAP::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                          ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(blk, page, mode, ptrs, info);
    if (blk < m_usUBABlkCnt || page != 0) return;
    const ulong copy = blk - m_usUBABlkCnt;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ptrs[s] = m_bmp_page_p[s][copy];
        InTargetOrder(ptrs[s], [this](uchar* target) { target[m_mainarea_sz_bytes + kOmapMarkByte] = 0x00; });
    }
}

int BBMgrDatalight_v41_OMAP::QueryExpOnChipECCState(int blk) {
    return blk >= 0 && static_cast<ulong>(blk) >= m_omap_ecc_blk_cnt ? kAllSocketsOnChipEcc : 0;
}

BBMgrDatalight_v41_OMAP::~BBMgrDatalight_v41_OMAP() { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }
