// BBMgr_Monahans_FX41_MIX ("Monahans_FX41_MIX", 0xEC): the routing between
// the Monahans relocation scheme and the FlashFX Pro 4.1 scheme; the layout
// is theirs (see the header for the numberings).
#include "BBMgr_Monahans_FX41_MIX.h"

#include <algorithm>
#include <cstdio>

#include "BBMgr_Datalight_v41.h"
#include "SubScheme.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Monahans_FX41_MIX";
using ErrorSite = BadBlockMgr::ErrorSite;

constexpr subscheme::Sites kBuildSites{{errs::kSetting, 40}, {errs::kSetting, 44}};
constexpr ErrorSite kErrPageSize{errs::kSetting, 70};
constexpr ErrorSite kErrFrontRange{errs::kSetting, 80};
constexpr ErrorSite kErrMonAbsent{errs::kSetting, 95};
constexpr ErrorSite kErrFxAbsent{errs::kSetting, 100};
constexpr ErrorSite kErrTranslate{errs::kSetting, 130};
constexpr ErrorSite kErrPage{errs::kOutOfRange, 150};
constexpr ErrorSite kErrPageBlock{errs::kSetting, 160};

constexpr const char kOptFront[] = "MONFX41_MIX: Monahans blocks";
constexpr const char kOptReserved[] = "MON: Number of Reserved blocks";

}  // namespace

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params, ulong id) {
    return subscheme::Build(*this, params, id, kBuildSites, kFile);
}

BadBlockMgr::ulong BBMgr_Monahans_FX41_MIX::MapBlock() const {
    return m_fx_p == nullptr ? 0 : m_fx_p->NumBlocksProgGet() + m_mon_blocks - 2;
}

void BBMgr_Monahans_FX41_MIX::Initialize() {
    dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n",
              static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMainBytes)
        Raise(kErrPageSize, kFile, "Only 2048 page devices supportted by this BBM now");

    ulong v = 0;
    m_mon_blocks = m_prog_api_p->SFValueGet(kOptFront, &v) ? v : kDefaultFrontBlocks;
    m_reserved = m_prog_api_p->SFValueGet(kOptReserved, &v) ? v : m_mon_blocks - 1;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                  "BB(at the end of the chip)\n",
                  static_cast<int>(m_mon_blocks), static_cast<int>(m_reserved));
    PostLine(text);
    // The file-system area needs blocks of its own, and block 0 belongs to
    // the Monahans table.
    if (m_mon_blocks == 0 || uint64_t{m_mon_blocks} + m_reserved >= m_dev_blocks)
        Raise(kErrFrontRange, kFile, "the value of 'MONFX41_MIX: Monahans blocks' is over range!");

    BB_SCHEME_PARAMS record = subscheme::OwnRecord(*this);
    if (m_mon_p == nullptr) m_mon_p = Construct(&record, kMonahansId);
    if (m_fx_p == nullptr) {
        record.dev_blocks = m_dev_blocks - m_reserved - m_mon_blocks;
        record.img_blocks = m_img_blocks - m_reserved - m_mon_blocks;
        m_fx_p = Construct(&record, kFlashFxId);
    }
    if (m_mon_p == nullptr) Raise(kErrMonAbsent, kFile, "Monahans not contructed");
    m_mon_p->Initialize();
    m_mon_p->NewImageDataNotify();
    if (m_fx_p == nullptr) Raise(kErrFxAbsent, kFile, "FX41 not contructed");
    m_fx_p->Initialize();
    m_fx_p->NewImageDataNotify();

    const ulong map = MapBlock();
    m_prog_api_p->BlockRangeSet(kRangeProgram, map, kBlockIn);
    m_prog_api_p->BlockRangeSet(kRangeProgram, map + 1, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
}

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(ulong blk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = blk;
    if (blk < m_mon_blocks) {
        m_mon_p->BlockNumTranslate(blk, phys);
        return;
    }
    if (uint64_t{blk} + m_reserved >= m_dev_blocks) Raise(kErrTranslate, kFile, "BlockNumTranslate() blk over range!");
    m_fx_p->BlockNumTranslate(blk - m_mon_blocks, phys);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] += m_mon_blocks;
    if (blk >= MapBlock())
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(blk),
                  static_cast<int>(phys[0]));
}

BadBlockMgr::ulong BBMgr_Monahans_FX41_MIX::NumBlocksProgGet() {
    const uint64_t fx = uint64_t{m_fx_p == nullptr ? 0 : m_fx_p->NumBlocksProgGet()} + m_mon_blocks;
    return static_cast<ulong>(std::min<uint64_t>({m_img_blocks, m_dev_blocks, fx}));
}

void BBMgr_Monahans_FX41_MIX::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                          ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(kErrPage, kFile, nullptr);
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk < MapBlock() || page != 0) {
        m_mon_p->PageDataGet(blk, page, mode, ptrs, info);
        return;
    }
    if (uint64_t{blk} + m_reserved >= m_dev_blocks)
        Raise(kErrPageBlock, kFile, "PageDataGet() block_num over range!");
    m_fx_p->PageDataGet(blk - m_mon_blocks, 0, mode, ptrs, info);
    BBMgrDatalight_v41::StampMapPages(mode, ptrs, m_mainarea_sz_bytes);
}

int BBMgr_Monahans_FX41_MIX::ReportBadBlock(ushort socketMask, ulong blk) {
    int r = BadBlockMgr::ReportBadBlock(socketMask, blk);
    if (r != 0) return r;
    if (m_mon_p != nullptr) r = m_mon_p->ReportBadBlock(socketMask, blk);
    if (m_fx_p != nullptr && blk >= m_mon_blocks && uint64_t{blk} + m_reserved < m_dev_blocks)
        r = m_fx_p->ReportBadBlock(socketMask, blk - m_mon_blocks);
    return r;
}

void BBMgr_Monahans_FX41_MIX::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_mon_p != nullptr) m_mon_p->NewDevicesNotify();
    if (m_fx_p != nullptr) m_fx_p->NewDevicesNotify();
}

bool BBMgr_Monahans_FX41_MIX::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (m_mon_p != nullptr && m_mon_p->BadBlocksReadNotify()) return true;
    return m_fx_p != nullptr && m_fx_p->BadBlocksReadNotify();
}

int BBMgr_Monahans_FX41_MIX::QueryExpOnChipECCState(int blk) {
    return blk >= 0 && static_cast<ulong>(blk) >= m_mon_blocks ? kOnChipEccAllSockets : 0;
}

BBMgr_Monahans_FX41_MIX::~BBMgr_Monahans_FX41_MIX() {
    dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
    if (m_fx_p != nullptr) {
        m_fx_p->DeleteObj();
        m_fx_p = nullptr;
    }
    if (m_mon_p != nullptr) {
        m_mon_p->DeleteObj();
        m_mon_p = nullptr;
    }
}
