// Skip_MX31 (0x86): BBMgr_Skip_MX31.h has the on-flash layout.
#include "BBMgr_Skip_MX31.h"

#include "FrameEcc.h"
#include "HostBuffer.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_MX31";

constexpr BadBlockMgr::ErrorSite kErrMarkOffset{errs::kSetting, 61};
constexpr BadBlockMgr::ErrorSite kErrPageSize{errs::kOutOfRange, 96};
constexpr BadBlockMgr::ErrorSite kErrMaps{errs::kSetting, 101};
constexpr BadBlockMgr::ErrorSite kErrWorkspace{errs::kWorkspace, 117};
constexpr BadBlockMgr::ErrorSite kErrSignature{errs::kOutOfRange, 124};
constexpr BadBlockMgr::ErrorSite kErrRecord{errs::kOutOfRange, 131};

constexpr uint32_t kSectorBytes = 528;
constexpr uint32_t kCodedSectors = 12;  // pages 0 to 2
constexpr uint32_t kDataCodeAt = 518;
constexpr uint32_t kSpareCodeAt = 521;

}  // namespace

const BBMgr_ImxBootSkip::Layout BBMgr_Skip_MX31::kLayout{
    kFile, 2048, 64, 8, 112, kErrWorkspace, kErrSignature, kErrRecord, kErrMaps,
};

BBMgr_Skip_MX31::BBMgr_Skip_MX31(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                 ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                                 ulong die_area_start, ulong die_image_start, ulong die_area_end,
                                 ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BBMgr_ImxBootSkip(kLayout, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                        prog_api_p, dev_width, die_area_start, die_image_start, die_area_end, die_image_end,
                        dev_area_size, bb_mark_offset) {
    LargePageMarkOffset(48, kErrMarkOffset, kFile);
}

void BBMgr_Skip_MX31::Initialize() {
    BadBlockMgr::Initialize();
    // The copies are cut in pages of this size: any other page would put the
    // codes in the wrong places and run past the workspace.
    if (!PageSizeIs()) {
        dbgprintf("BBM Skip_MX31 only support device with 2048 + 64 bytes page size.\n");
        Raise(kErrPageSize, kFile, nullptr);
    }
    AllocateMaps(kErrMaps, kFile, HostBuffer::kTextNoEnoughAllocatedCapital);
    const ulong dataEnd = DataEnd(kTopBlocks);
    for (ulong i = 0; i < m_dev_blocks; ++i)
        m_prog_api_p->BlockRangeSet(kRangeProgram, i, i < dataEnd || i + kTopBlocks >= m_dev_blocks ? kBlockIn : kBlockOut);
    m_prog_api_p->BlockRangeCommit();
    if (!ReadBootCopy()) Raise(kErrSignature, kFile, nullptr);
    ReadRecords();
}

void BBMgr_Skip_MX31::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    TopPage(blk, page, mode, ptrs);
    GuardUnmapped(blk, mode, ptrs);
}

void BBMgr_Skip_MX31::StoreSectorCodes(uint8_t* sector) {
    const uint32_t d = make_ecc_512byte(sector);
    const uint32_t e = make_ecc_3byte(sector + 512);
    sector[kDataCodeAt] = static_cast<uint8_t>(d);
    sector[kDataCodeAt + 1] = static_cast<uint8_t>(d >> 8);
    sector[kDataCodeAt + 2] = static_cast<uint8_t>(d >> 16);
    sector[kSpareCodeAt] = static_cast<uint8_t>(e);
    sector[kSpareCodeAt + 1] = static_cast<uint8_t>((e >> 8) & 3u);
}

void BBMgr_Skip_MX31::Personalise(int k, uint8_t* copy) {
    WriteCommonFields(k, copy);
    for (uint32_t s = 0; s < kCodedSectors; ++s) StoreSectorCodes(copy + s * kSectorBytes);
}

BBMgr_Skip_MX31::~BBMgr_Skip_MX31() { dbgprintf("BBMgr_Skip_MX31: dtor\n"); }
