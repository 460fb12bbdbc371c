// BBMgrDatalight_v3MVECC ("FlashFX Pro 3.0 with MarvelECC", 0x8E): the
// FlashFX Pro 3.0 layout (N device blocks, R = N x 24 / 1024 reserve blocks
// at the end, the image in place below them) with its map page checked by
// the Monahans controller.
//
// The walk, per socket, from the device end (entry k of the map is the k-th
// entry written, not the entry of block N - 1 - k as in FlashFX Pro 3.0):
//   - Map pair: the candidate c starts at N - 1. A bad c is entered as
//     7FFFFFFE and c moves down one; a good c over a bad c - 1 enters both
//     as 7FFFFFFE and moves down two; otherwise c (copy 1) and c - 1
//     (copy 0) are the map blocks, entered as 7FFFFFFF 7FFFFFFF.
//   - Replacements: each listed block at or below the reserve start, in
//     ascending order, takes the next block down from just below the top
//     blocks used; a bad block met on the way is entered as 7FFFFFFE and
//     passed over. A replaced user block b is entered as 80000000 | b; the
//     reserve's first block gets its replacement but no entry.
//   - Every entry after the last written stays FFFFFFFF; no entry is
//     written past the page's (main bytes - 32) / 4.
// Spare area of both map pages: ECC_Monahans_6BYTE of main-area sector k at
// spare bytes 40 + 6k (the pairs exchanged on a 16-bit bus), 0xFF
// elsewhere; a spare area too small for the codes is refused.
// A socket with more bad blocks than the reserve takes is failed after its
// walk and still gets its pages.
#include "BBMgr_Datalight_v3MVECC.h"

#include <memory>

#include "MonahansEcc.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Datalight_v3_MVECC";
constexpr BadBlockMgr::ErrorSite kErrSpareTooSmall{errs::kSetting, 180};

}  // namespace

void BBMgrDatalight_v3MVECC::Initialize() {
    // The codes would lie past the page buffer.
    if (uint64_t{m_spare_sz_bytes} < kEccSpareOffset + kEccBytes * (m_mainarea_sz_bytes / 512))
        Raise(kErrSpareTooSmall, kFile, "Spare area too small for Monahans ECC");
    BBMgrDatalight_v3::Initialize();
}

bool BBMgrDatalight_v3MVECC::BMPBufferGenerate() {
    const ulong entries = MapEntries();
    const std::unique_ptr<ulong[]> map(new ulong[entries == 0 ? 1 : entries]);
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        FillPlaceholders(s);
        m_bmp_blk[s] = SequentialWalk(s, map.get(), 0, false);
        FailIfReserveTooSmall(s, stop);
        for (int c = 0; c < kMapCopies; ++c) {
            BuildMapPage(s, c, map.get());
            Monahans6SpareFill(m_bmp_page_p[s][c], m_mainarea_sz_bytes, static_cast<uint8_t>(m_dev_word_size),
                               kEccSpareOffset);
        }
    }
    return stop;
}

BBMgrDatalight_v3MVECC::~BBMgrDatalight_v3MVECC() { dbgprintf("BBMgrDatalight_v3MVECC: dtor\n"); }
