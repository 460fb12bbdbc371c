// BBMgr_QualcommMPF_21_FX4 ("Qualcomm V2.1 FlashFXPro 4", 0x117): the
// routing between the Qualcomm multi-partition scheme and the FlashFX Pro
// 4.1 scheme; the layout is theirs (see the header for the numberings).
#include "BBMgr_QualcommMPF_21_FX4.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BBMgr_Datalight_v41.h"
#include "BBMgr_QualcommMPF.h"
#include "ImageRecords.h"
#include "PartitionLayout.h"
#include "SubScheme.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_QualcommMPF_21_FlashFX_Pro_4";

using ErrorSite = BadBlockMgr::ErrorSite;

constexpr ErrorSite kErrPageSize{errs::kSetting, 60};
constexpr ErrorSite kErrMissing{errs::kSetting, 64};
constexpr ErrorSite kErrFxStart{errs::kSetting, 66};
constexpr ErrorSite kErrQmpAbsent{errs::kSetting, 80};
constexpr ErrorSite kErrFxAbsent{errs::kSetting, 84};
constexpr ErrorSite kErrOffsetTail{errs::kSetting, 90};
constexpr ErrorSite kErrTranslate{errs::kSetting, 120};
constexpr ErrorSite kErrPage{errs::kOutOfRange, 140};
constexpr subscheme::Sites kBuildSites{{errs::kSetting, 30}, {errs::kSetting, 34}};

constexpr const char kOptCount[] = "QMP Max Partitions";
constexpr const char kOptOffset[] = "QMP Data Offset";

}  // namespace

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* params, ulong id) {
    return subscheme::Build(*this, params, id, kBuildSites, kFile);
}

BadBlockMgr::ulong BBMgr_QualcommMPF_21_FX4::MapBlock() const {
    return m_fx_p == nullptr ? 0 : m_FXstartBlock + m_fx_p->NumBlocksProgGet() - 2;
}

void BBMgr_QualcommMPF_21_FX4::Initialize() {
    dbgprintf("BBMgr_QualcommMPF_21_FX4::Initialize () m_dev_word_size = #%dByte\n",
              static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMainBytes)
        Raise(kErrPageSize, kFile, "Only 2048 page devices supportted by this BBM now");

    ulong count = 0;
    SFValueGetPrivate(kOptCount, &count, static_cast<ushort>(kErrMissing.line), kFile);
    char name[64];
    std::snprintf(name, sizeof name, "QMP Partition %d Start", static_cast<int>(count - 1));
    SFValueGetPrivate(name, &m_FXstartBlock, static_cast<ushort>(kErrMissing.line), kFile);
    SFValueGetPrivate(kOptOffset, &m_data_offset, static_cast<ushort>(kErrMissing.line), kFile);
    // The FlashFX part needs blocks of its own on the device and in the image.
    if (m_FXstartBlock >= m_dev_blocks || m_FXstartBlock >= m_img_blocks)
        Raise(kErrFxStart, kFile, "FlashFX start block beyond the device or the image");
    m_data_offset_blks = m_data_offset / ((m_mainarea_words + m_spare_words) * m_pages_per_blk);

    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "m_FXstartBlock= #%d \n", static_cast<int>(m_FXstartBlock));
    m_prog_api_p->Post2EvtLog(text);
    dbgprintf("m_dev_blocks= %d\n", static_cast<int>(m_dev_blocks));

    BB_SCHEME_PARAMS record = subscheme::OwnRecord(*this);
    if (m_qmp_p == nullptr) m_qmp_p = Construct(&record, kQualcommId);
    if (m_fx_p == nullptr) {
        record.dev_blocks = m_dev_blocks - m_FXstartBlock;
        record.img_blocks = m_img_blocks - m_FXstartBlock;
        m_fx_p = Construct(&record, kFlashFxId);
    }
    if (m_qmp_p == nullptr) Raise(kErrQmpAbsent, kFile, "QualcommMPF V2.1 not contructed");
    m_qmp_p->Initialize();
    m_qmp_p->NewImageDataNotify();
    if (m_fx_p == nullptr) Raise(kErrFxAbsent, kFile, "FX41 not contructed");
    m_fx_p->Initialize();
    m_fx_p->NewImageDataNotify();

    if (m_data_offset_blks > 0) CheckOffsetTailBlank();

    const ulong M = MapBlock();
    m_prog_api_p->BlockRangeSet(kRangeProgram, M, kBlockIn);
    m_prog_api_p->BlockRangeSet(kRangeProgram, M + 1, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
}

void BBMgr_QualcommMPF_21_FX4::CheckOffsetTailBlank() {
    const ulong M = MapBlock();
    const uint64_t blockBytes = uint64_t{m_page_sz_bytes} * m_pages_per_blk;
    const uint64_t imageBytes = std::min<uint64_t>(UserDataSizeCheck(0xFFFFFFFFu), uint64_t{m_img_blocks} * blockBytes);
    imgrec::ImageReader reader(*this, *m_prog_api_p, kFile, imageBytes, m_page_sz_bytes, m_mainarea_sz_bytes);
    std::vector<uchar> page(m_page_sz_bytes);
    for (uint64_t b = M; b < uint64_t{M} + m_data_offset_blks; ++b) {
        for (ulong p = 0; p < m_pages_per_blk; ++p) {
            const uint64_t at = b * blockBytes + uint64_t{p} * m_page_sz_bytes;
            if (at >= imageBytes) return;  // the rest is past the image's end
            reader.ReadPage(at, page.data());
            if (std::any_of(page.begin(), page.end(), [](uchar v) { return v != 0xFF; })) {
                char text[kEvtLogLineMax + 1];
                std::snprintf(text, sizeof text, "Image blocks %d to %d must be empty with this QMP Data Offset",
                              static_cast<int>(M), static_cast<int>(M + m_data_offset_blks - 1));
                Raise(kErrOffsetTail, kFile, text);
            }
        }
    }
}

void BBMgr_QualcommMPF_21_FX4::BlockNumTranslate(ulong blk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = blk;
    if (uint64_t{blk} < uint64_t{m_FXstartBlock} + m_data_offset_blks) {
        m_qmp_p->BlockNumTranslate(blk, phys);
        return;
    }
    if (blk >= m_dev_blocks) Raise(kErrTranslate, kFile, "BlockNumTranslate() blk over range!");
    const ulong M = MapBlock();
    const ulong fxBlk = (blk < M ? blk - m_data_offset_blks : blk) - m_FXstartBlock;
    m_fx_p->BlockNumTranslate(fxBlk, phys);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] += m_FXstartBlock;
    if (blk >= M)
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(blk),
                  static_cast<int>(phys[0]));
}

BadBlockMgr::ulong BBMgr_QualcommMPF_21_FX4::NumBlocksProgGet() {
    const uint64_t fx = uint64_t{m_fx_p == nullptr ? 0 : m_fx_p->NumBlocksProgGet()} + m_FXstartBlock;
    return static_cast<ulong>(std::min<uint64_t>({fx, m_dev_blocks, m_img_blocks}));
}

void BBMgr_QualcommMPF_21_FX4::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                           ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(kErrPage, kFile, nullptr);
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk >= MapBlock() && page == 0) {
        m_fx_p->PageDataGet(blk - m_FXstartBlock, 0, mode, ptrs, info);
        BBMgrDatalight_v41::StampMapPages(mode, ptrs, m_mainarea_sz_bytes);
        return;
    }
    m_qmp_p->PageDataGet(blk, page, mode, ptrs, info);
    // The Qualcomm blocks that a socket's walk left without a device block
    // get no data there.
    if (uint64_t{blk} < uint64_t{m_FXstartBlock} + m_data_offset_blks)
        if (const auto* qmp = dynamic_cast<const BBMgr_QualcommMPF*>(m_qmp_p))
            partition::GuardUnmappedSockets(qmp->Maps(), blk, m_dev_blocks, mode, ptrs);
}

int BBMgr_QualcommMPF_21_FX4::ReportBadBlock(ushort socketMask, ulong blk) {
    int r = BadBlockMgr::ReportBadBlock(socketMask, blk);
    if (r != 0) return r;
    if (blk < m_FXstartBlock) {
        if (m_qmp_p != nullptr) r = m_qmp_p->ReportBadBlock(socketMask, blk);
    } else if (blk < m_dev_blocks) {
        if (m_fx_p != nullptr) r = m_fx_p->ReportBadBlock(socketMask, blk - m_FXstartBlock);
    }
    return r;
}

void BBMgr_QualcommMPF_21_FX4::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_qmp_p != nullptr) m_qmp_p->NewDevicesNotify();
    if (m_fx_p != nullptr) m_fx_p->NewDevicesNotify();
}

bool BBMgr_QualcommMPF_21_FX4::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (m_qmp_p != nullptr && m_qmp_p->BadBlocksReadNotify()) return true;
    return m_fx_p != nullptr && m_fx_p->BadBlocksReadNotify();
}

BBMgr_QualcommMPF_21_FX4::~BBMgr_QualcommMPF_21_FX4() {
    dbgprintf("BBMgr_QualcommMPF_21_FX4: dtor\n");
    // Last in, first out: the pool gives blocks back in that order.
    if (m_fx_p != nullptr) {
        m_fx_p->DeleteObj();
        m_fx_p = nullptr;
    }
    if (m_qmp_p != nullptr) {
        m_qmp_p->DeleteObj();
        m_qmp_p = nullptr;
    }
}
