// The Monahans relocation schemes' shared implementation (the layout is at
// the top of BBMgr_MonahansFamily.h).
#include "BBMgr_MonahansFamily.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BootRomEcc.h"
#include "MonahansEcc.h"
#include "PageLayout.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kPoolSetting[] = "MON: Number of Reserved blocks";
constexpr const char kForceEmptySetting[] = "MON: Force filling FF to reserved bad block tables";
constexpr const char kPoolEndSetting[] = "MON: Next Block of Reserved Area";
constexpr const char kDirectionSetting[] = "Reserved block direction";
constexpr const char kSwapSetting[] = "ECC Byte Swap Enable";
constexpr const char kEccBlockSetting[] = "OMAP ECC Block Cnt";

constexpr BadBlockMgr::ulong kNoReplacement = 0xFFFF;

}  // namespace

void BBMgr_MonahansFamily::Initialize() {
    const monahans::Kind& k = Kind();
    FlashProgAPI& api = *m_prog_api_p;
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", k.name, static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (k.ecc == monahans::Ecc::kInternalV2) api.SFValueGet(kEccBlockSetting, &m_ecc_block_cnt);
    // The table page's spare layout and the boot ROM's 2080-byte codeword
    // are those of a 2048 + 64-byte page: any other main area would put
    // the spare codes past the page.
    if (m_spare_sz_bytes != monahans::kSpareBytes || m_mainarea_sz_bytes != monahans::kMainBytes)
        Raise(k.sites.spare, k.file, "Only Large page devices supportted by this BBM now");

    if (k.pool == monahans::Pool::kBootRom) ReadBootRomPool();
    else ReadMonahansPool();

    for (ulong b = m_dev_blocks - m_pool_size; b < m_dev_blocks; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeCommit();

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_built[s] = false;
        m_reloc[s].Allocate(&api, m_pool_size, 0, k.sites.alloc, k.file, HostBuffer::kTextNoEnoughAllocatedCapital);
        m_table[s] = HostBuffer(&api, m_page_sz_bytes, k.sites.alloc, k.file, HostBuffer::kTextNoEnoughAllocatedCapital);
        std::memset(m_table[s].get(), 0xFF, m_page_sz_bytes);
    }
}

void BBMgr_MonahansFamily::ReadMonahansPool() {
    const monahans::Kind& k = Kind();
    FlashProgAPI& api = *m_prog_api_p;
    m_pool_size = 16;
    if (!api.SFValueGet(kPoolSetting, &m_pool_size))
        Raise(k.sites.poolMissing, k.file, "Missed Special Feature 'MON: Number of Reserved blocks'");
    if (m_pool_size > m_dev_blocks)
        Raise(k.sites.poolRange, k.file, "the value of 'MON: Number of Reserved blocks' is over range!");
    if (4 * uint64_t{m_pool_size} + 4 >= m_mainarea_sz_bytes)
        Raise(k.sites.tableSpace, k.file, "No Enough space for the BB table\n");
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_pool_size));

    ulong v = 0;
    m_update_ecc = false;
    if (api.SFValueGet(m_spec_func_spare_area_type, &v) && v != 0) {
        m_update_ecc = true;
        dbgprintf("Need to Update ECC field\n");
    }
    m_ecc_byte_swap = false;
    if (k.ecc == monahans::Ecc::kAtmel && api.SFValueGet(kSwapSetting, &v) && v != 0) m_ecc_byte_swap = true;
    m_force_empty = api.SFValueGet(kForceEmptySetting, &v) && v == 1;
    m_pool_end = m_dev_blocks;
    api.SFValueGet(kPoolEndSetting, &m_pool_end);
    // Replacements are counted down from E - 1 to E - P: those blocks must
    // be the ones out of the program range, or a replacement would share a
    // device block with an image block (or lie past the device).
    const ulong imageBlocks = std::min(m_img_blocks, m_dev_blocks - m_pool_size);
    if (m_pool_end > m_dev_blocks || m_pool_end < m_pool_size || imageBlocks > m_pool_end - m_pool_size)
        Raise(k.sites.poolEnd, k.file, "the value of 'MON: Next Block of Reserved Area' is over range!");
}

void BBMgr_MonahansFamily::ReadBootRomPool() {
    const monahans::Kind& k = Kind();
    FlashProgAPI& api = *m_prog_api_p;
    m_pool_size = 2 * m_dev_blocks / 100;
    m_pool_end = m_dev_blocks;
    m_pool_start = m_dev_blocks - m_pool_size;
    m_downward = true;
    m_update_ecc = true;
    m_force_empty = false;
    if (!api.SFValueGet(m_spec_func_RBA_size, &m_pool_size))
        Raise(k.sites.poolMissing, k.file, "Missed Special Feature 'RBA area: Number of blocks'");
    if (m_pool_size > m_dev_blocks)
        Raise(k.sites.poolRange, k.file, "the value of 'RBA area: Number of blocks' is over range!");
    // The table and the copy of the image's tail after it must fit the page.
    if (4 * uint64_t{m_pool_size} + 4 >= m_mainarea_sz_bytes)
        Raise(k.sites.tableSpace, k.file, "No Enough space for the BB table\n");
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_pool_size));

    ulong v = 0;
    if (api.SFValueGet(kDirectionSetting, &v)) m_downward = v == 1;
    if (api.SFValueGet(m_spec_func_RBA_start, &v)) {
        m_pool_start = v;
        if (uint64_t{v} + m_pool_size < m_dev_blocks) m_pool_end = v + m_pool_size;
    }
    // The counted blocks must be the last P blocks, the ones out of the
    // program range: otherwise a replacement can fall on an image block, or
    // an upward count run past the device.
    const bool sound = m_downward ? m_pool_end == m_dev_blocks : m_pool_start == m_dev_blocks - m_pool_size;
    if (!sound) Raise(k.sites.poolEnd, k.file, "the value of 'RBA area: Start block' is over range!");
}

BadBlockMgr::ulong BBMgr_MonahansFamily::NumBlocksProgGet() {
    return m_pool_size >= m_dev_blocks ? 0 : std::min(m_img_blocks, m_dev_blocks - m_pool_size);
}

BadBlockMgr::ulong BBMgr_MonahansFamily::Relocate(int s, ulong b) const {
    const ulong n = Listed(s);
    const BadBlkTable* list = m_bb_list_p[s];
    auto listedIn = [&](uint64_t lo, uint64_t hi) {  // listed f with lo <= f <= hi
        ulong c = 0;
        for (ulong i = 0; i < n; ++i) c += list[i].blk_num >= lo && list[i].blk_num <= hi ? 1 : 0;
        return c;
    };
    const ulong r = listedIn(0, b);
    // The r-th unlisted block counted from the pool's edge: the count of
    // listed blocks passed over grows until it stops changing.
    if (m_downward) {
        const uint64_t end = m_pool_end;
        ulong k = 0;
        for (;;) {
            const uint64_t passed = uint64_t{r} + k;
            if (passed > end) return 0xFFFFFFFFu;
            const ulong next = listedIn(end - passed, end - 1);
            if (next == k) return static_cast<ulong>(end - passed);
            k = next;
        }
    }
    const uint64_t start = m_pool_start;
    ulong k = 0;
    for (;;) {
        const uint64_t x = start + r - 1 + k;
        const ulong next = listedIn(start, x);
        if (next == k) return x > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ulong>(x);
        k = next;
    }
}

bool BBMgr_MonahansFamily::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_built[s] = false;
        const ulong n = Listed(s);
        if (n > m_pool_size) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(n), static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1)),
                          static_cast<int>(m_pool_size));
            if (FailSockets(1u << s, 1, text)) stop = true;
            continue;
        }
        if (m_reloc[s].get() == nullptr || !m_table[s].Ok()) continue;
        for (ulong j = 0; j < n; ++j) m_reloc[s][j] = Relocate(s, m_bb_list_p[s][j].blk_num);
        BuildTable(s);
        m_built[s] = true;
    }
    return stop;
}

void BBMgr_MonahansFamily::BuildTable(int s) {
    uchar* page = m_table[s].get();
    std::memset(page, 0xFF, m_page_sz_bytes);
    const bool wide = m_dev_width == 16;
    if (!wide && m_dev_width != 8) {
        if (Kind().pool == monahans::Pool::kBootRom) Raise(Kind().sites.busWidth, Kind().file, "Not Supportted A\n");
        dbgprintf("Not Supportted A\n");
        return;
    }
    auto put = [&](ulong at, ulong v) {
        const uint16_t w = static_cast<uint16_t>(v);
        if (wide) hw::store_be16(page + at, w);
        else hw::store_le16(page + at, w);
    };
    const ulong n = Listed(s);
    put(0, monahans::kMagic);
    put(2, n);
    const ulong poolLow = m_pool_end - m_pool_size;
    for (ulong j = 0; j < n; ++j) {
        const ulong b = m_bb_list_p[s][j].blk_num;
        put(4 + 4 * j, b);
        put(6 + 4 * j, b >= poolLow ? kNoReplacement : m_reloc[s][j]);
    }
}

void BBMgr_MonahansFamily::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong /*areaStart*/) {
    const monahans::Kind& k = Kind();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = logBlk;
        if (!m_built[s]) continue;  // a socket failed for its bad blocks keeps the plain numbers
        const ulong n = Listed(s);
        for (ulong j = 0; j < n; ++j)
            if (m_bb_list_p[s][j].blk_num == logBlk) {
                phys[s] = m_reloc[s][j];
                break;
            }
        if (phys[s] >= m_dev_blocks) Raise(k.sites.translate, k.file, nullptr);
    }
}

void BBMgr_MonahansFamily::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    const monahans::Kind& k = Kind();
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(k.sites.page, k.file, nullptr);
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk != 0) return;
    if (page == m_pages_per_blk - 1) {
        const uchar* image = ptrs[0];
        const ulong from = 4 + 4 * m_pool_size;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!m_built[s]) {
                ptrs[s] = nullptr;
                continue;
            }
            uchar* table = m_table[s].get();
            std::memcpy(table + from, image + from, m_page_sz_bytes - from);
            FinishTable(table);
            ptrs[s] = table;
        }
        return;
    }
    if (m_force_empty && page + monahans::kCopies >= m_pages_per_blk) {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
    }
}

void BBMgr_MonahansFamily::PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(blk, page, p, info);
}

void BBMgr_MonahansFamily::FinishTable(uchar* page) {
    if (!m_update_ecc) return;
    const bool wide = m_dev_width == 16;
    uchar* spare = page + m_mainarea_sz_bytes;
    const ulong sectors = m_mainarea_sz_bytes / monahans::kSector;
    monahans::Ecc ecc = Kind().ecc;
    if (ecc == monahans::Ecc::kInternalV2)
        ecc = static_cast<int32_t>(m_ecc_block_cnt) > 0 ? monahans::Ecc::kHamming6 : monahans::Ecc::kInternal;
    switch (ecc) {
        case monahans::Ecc::kHamming6:
            Monahans6SpareFill(page, m_mainarea_sz_bytes, static_cast<uint8_t>(m_dev_word_size), 40);
            return;
        case monahans::Ecc::kAtmel:
            for (ulong j = 0; j < sectors; ++j) {
                uchar e[6];
                ECC_Monahans_2_3BByte(page + monahans::kSector * j, e);
                if (wide && !m_ecc_byte_swap) {
                    const uchar a0 = e[0], a1 = e[1], a2 = e[2], b0 = e[3], b1 = e[4], b2 = e[5];
                    const uchar order[6] = {a1, a0, b0, a2, b2, b1};
                    std::memcpy(e, order, 6);
                }
                std::memcpy(spare + 40 + 6 * j, e, 6);
            }
            return;
        case monahans::Ecc::kInternal:
        case monahans::Ecc::kInternalV2:
            for (ulong j = 0; j < sectors; ++j) std::memset(spare + 16 * j + 8, 0xFF, 8);
            return;
        case monahans::Ecc::kBootRomBch:
            PutBootRomEcc(page);
            return;
    }
}

void BBMgr_MonahansFamily::PutBootRomEcc(uchar* page) {
    const monahans::Kind& k = Kind();
    const bool wide = m_dev_width == 16;
    uchar c[kBootRomEccBytes];
    if (wide && !k.bchOverPageAsStored) {
        // The code covers the bytes in the order the target reads them.
        HostBuffer scratch(m_prog_api_p, m_page_sz_bytes, k.sites.alloc, k.file,
                           HostBuffer::kTextNoEnoughAllocatedCapital);
        layout::SwapPairs(page, scratch.get(), m_page_sz_bytes);
        CalBootRomEcc(scratch.get(), c);
    } else {
        CalBootRomEcc(page, c);
    }
    uchar stored[kBootRomEccBytes];
    for (uint32_t m = 0; m < kBootRomEccBytes; ++m) stored[m] = c[kBootRomEccBytes - 1 - m];
    if (wide) layout::SwapPairs(stored, kBootRomEccBytes);
    std::memcpy(page + m_mainarea_sz_bytes + 32, stored, kBootRomEccBytes);
}

int BBMgr_MonahansFamily::QueryExpOnChipECCState(int blk) {
    switch (Kind().ecc) {
        case monahans::Ecc::kInternal: return 15;
        case monahans::Ecc::kInternalV2: return static_cast<int32_t>(m_ecc_block_cnt) > blk ? 0 : 15;
        default: return BadBlockMgr::QueryExpOnChipECCState(blk);
    }
}
