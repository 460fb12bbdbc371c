// BBMgr_XJT_HIFFS ("MTK_MTD_MP", 0xD6): replacements from the device end and
// two HiFFS map blocks (layout: BBMgr_XJT_HIFFS.h).
#include "BBMgr_XJT_HIFFS.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "HiffsMap.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_XJT_HIFFS";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrAlloc{errs::kSetting, 58};
constexpr ErrorSite kErrTooManyAllowed{errs::kSetting, 66};
constexpr ErrorSite kErrImageBelowReserve{errs::kSetting, 70};

}  // namespace

BBMgr_XJT_HIFFS::BBMgr_XJT_HIFFS(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                 ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                                 ulong die_area_start, ulong die_image_start, ulong die_area_end,
                                 ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                  dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                  bb_mark_offset) {
    dbgprintf("BBMgr_XJT_HIFFS: ctor\n");
}

BBMgr_XJT_HIFFS::~BBMgr_XJT_HIFFS() { dbgprintf("BBMgr_XJT_HIFFS: dtor\n"); }

void BBMgr_XJT_HIFFS::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_XJT_HIFFS::Initialize()\n");
    FlashProgAPI& api = *m_prog_api_p;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (HostBuffer* b : {&m_MapPage1_p[s], &m_MapPage2_p[s]}) {
            if (b->Ok()) continue;
            *b = HostBuffer(&api, m_page_sz_bytes, kErrAlloc, kFile, HostBuffer::kTextNoEnoughAllocated);
            std::memset(b->get(), 0xFF, m_page_sz_bytes);
        }
    }
    char text[160];  // the host keeps one event-log line of it
    const ulong B = m_blk_bad_max;
    if (B > kMaxBadBlocks) {
        std::snprintf(text, sizeof text,
                      "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                      static_cast<int>(B));
        PostLine(text);
        Raise(kErrTooManyAllowed, kFile, "Too many bad block allowed");
    }
    // The two map blocks are the image's logical blocks P - B - 2 and P - B - 1.
    const ulong P = NumBlocksProgGet();
    if (uint64_t{P} < uint64_t{B} + 2) Raise(kErrImageBelowReserve, kFile, "Image blks less than RBA area size.");
    m_MapLogBlk_1 = P - B - 1;
    m_MapLogBlk_2 = P - B - 2;
    std::snprintf(text, sizeof text,
                  "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                  "empty in your data file\n",
                  static_cast<int>(m_MapLogBlk_1), static_cast<int>(m_MapLogBlk_2));
    PostLine(text);
    m_ReservedAreaStart = m_dev_blocks - B - 2;
    // The replacements come from the reserved area: its logical blocks
    // other than the two map blocks carry no image data.
    for (ulong b = m_ReservedAreaStart; b < P; ++b)
        if (b != m_MapLogBlk_1 && b != m_MapLogBlk_2) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeSet(kRangeProgram, m_MapLogBlk_1, kBlockIn);
    api.BlockRangeSet(kRangeProgram, m_MapLogBlk_2, kBlockIn);
    api.BlockRangeCommit();
}

bool BBMgr_XJT_HIFFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const ulong R = m_ReservedAreaStart;
    BlockNumTranslate_Skip(R + 1, m_Map_PhyBlk_1, R);
    BlockNumTranslate_Skip(R, m_Map_PhyBlk_2, R);
    dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", static_cast<unsigned>(m_Map_PhyBlk_1[0]),
              static_cast<unsigned>(m_Map_PhyBlk_1[1]), static_cast<unsigned>(m_Map_PhyBlk_1[2]),
              static_cast<unsigned>(m_Map_PhyBlk_1[3]));
    dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", static_cast<unsigned>(m_Map_PhyBlk_2[0]),
              static_cast<unsigned>(m_Map_PhyBlk_2[1]), static_cast<unsigned>(m_Map_PhyBlk_2[2]),
              static_cast<unsigned>(m_Map_PhyBlk_2[3]));
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) BuildSector(s, stop);
    return stop;
}

void BBMgr_XJT_HIFFS::BuildSector(int s, bool& stop) {
    const ulong R = m_ReservedAreaStart, D = m_dev_blocks;
    const ulong count = m_blk_bad_max + 2;  // entries 0 .. B + 1
    uint32_t map[kMaxBadBlocks + 2];
    for (ulong i = 0; i < count; ++i) map[i] = hiffs::kEntryFree;
    auto mark = [&](ulong blk, uint32_t low) {
        if (blk >= R && blk - R < count) map[blk - R] = (map[blk - R] & 0xFFFFFF00u) | low;
    };
    mark(m_Map_PhyBlk_1[s], 0xFC);
    mark(m_Map_PhyBlk_2[s], 0xFC);
    const ulong n = Listed(s);
    BadBlkTable* L = m_bb_list_p[s];
    for (ulong i = 0; i < n; ++i) {
        const ulong b = L[i].blk_num;
        if (b >= R) {
            L[i].value = b;
            mark(b, 0xF9);
            continue;
        }
        // Down from D - 1, or from below the previous replacement, past the
        // listed blocks.
        ulong r = i == 0 ? D - 1 : L[i - 1].value - 1;
        for (ulong k = n; k-- > 0;)
            if (r == L[k].blk_num) --r;
        L[i].value = r;
        if (r >= R && r - R < count) map[r - R] = (map[r - R] & 0xFF000000u) | (b & 0x00FFFFFFu);
    }
    // Entries past the sector's 120 are lost: a block they describe must
    // be free, or the target cannot find it.
    for (ulong i = hiffs::kSectorEntries; i < count; ++i) {
        if (map[i] == hiffs::kEntryFree) continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n),
                      DutLabel(s));
        if (FailSockets(1u << s, 1, text)) stop = true;
        break;
    }
    uchar* page2 = m_MapPage2_p[s].get();
    uchar* page1 = m_MapPage1_p[s].get();
    if (page1 == nullptr || page2 == nullptr) return;
    hiffs::WriteSector(page2, 1, 0, map, count < hiffs::kSectorEntries ? count : hiffs::kSectorEntries);
    std::memcpy(page1, page2, hiffs::kSectorBytes);
    page1[4] = 0;
    hw::store_le32(page1 + hiffs::kChecksumOffset, hw::load_le32(page2 + hiffs::kChecksumOffset) - 1);
}

void BBMgr_XJT_HIFFS::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Replacement(s, logBlk);
    if (logBlk == m_MapLogBlk_1)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_Map_PhyBlk_1[s];
    if (logBlk == m_MapLogBlk_2)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_Map_PhyBlk_2[s];
}

void BBMgr_XJT_HIFFS::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (page != 0 || (blk != m_MapLogBlk_1 && blk != m_MapLogBlk_2)) return;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        ptrs[s] = blk == m_MapLogBlk_1 ? m_MapPage1_p[s].get() : m_MapPage2_p[s].get();
}
