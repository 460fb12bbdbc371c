// Skip_MX51 (0xB1): BBMgr_Skip_MX51.h has the on-flash layout.
#include "BBMgr_Skip_MX51.h"

#include <cstdio>
#include <cstring>

#include "Imx51Ecc.h"
#include "SpecialBBMarkBuild.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_MX51";

constexpr BadBlockMgr::ErrorSite kErrMarkOffset{errs::kSetting, 74};
constexpr BadBlockMgr::ErrorSite kErrPageSize{errs::kOutOfRange, 108};
constexpr BadBlockMgr::ErrorSite kErrMaps{errs::kSetting, 115};
constexpr BadBlockMgr::ErrorSite kErrWorkspace{errs::kWorkspace, 137};
constexpr BadBlockMgr::ErrorSite kErrSignature{errs::kOutOfRange, 146};
constexpr BadBlockMgr::ErrorSite kErrRecord{errs::kOutOfRange, 153};
constexpr BadBlockMgr::ErrorSite kErrWidth{errs::kSetting, 181};
constexpr BadBlockMgr::ErrorSite kErrMarkEntry{errs::kSetting, 185};
constexpr BadBlockMgr::ErrorSite kErrAlloc{errs::kSetting, 197};

constexpr const char kAllocText[] = "No Enough memory allocated\n";
constexpr uint32_t kFieldAt = 40;
constexpr uint8_t kField40[4] = {0x02, 0x00, 0x00, 0xCB};
constexpr uint32_t kOneAt[] = {56, 60};
constexpr uint32_t kCodedSectors = 2;

}  // namespace

const BBMgr_ImxBootSkip::Layout BBMgr_Skip_MX51::kLayout{
    kFile, 4096, 224, 4, 122, kErrWorkspace, kErrSignature, kErrRecord, kErrMaps,
};

BBMgr_Skip_MX51::BBMgr_Skip_MX51(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                 ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                                 ulong die_area_start, ulong die_image_start, ulong die_area_end,
                                 ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
    : BBMgr_ImxBootSkip(kLayout, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                        prog_api_p, dev_width, die_area_start, die_image_start, die_area_end, die_image_end,
                        dev_area_size, bb_mark_offset) {
    dbgprintf("page pattern: %d + %d\n", static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes));
    ulong value = 0;
    if (m_prog_api_p == nullptr || !m_prog_api_p->SFValueGet("Bad Block Marker Offset", &value)) return;
    constexpr ulong kOffsets[4] = {0, 0, 96, 183};  // by setting 0, 2, 3
    if (value != 0 && value != 2 && value != 3) return;
    if (m_mainarea_sz_words != 4096) Raise(kErrMarkOffset, kFile, "Invalid setting for \"BB Marker Offset\"");
    m_bb_mark_offset = kOffsets[value];
}

void BBMgr_Skip_MX51::Initialize() {
    BadBlockMgr::Initialize();
    if (!PageSizeIs()) {
        dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
        Raise(kErrPageSize, kFile, nullptr);
    }
    AllocateMaps(kErrMaps, kFile, kAllocText);
    // Logical block N - max - 4 is mapped for the KSQ page but left out: on
    // a socket with the most bad blocks it shares its device block with the
    // lowest of the top four.
    const ulong dataEnd = DataEnd(kTopBlocks);
    for (ulong i = dataEnd; i + kTopBlocks < m_dev_blocks; ++i) m_prog_api_p->BlockRangeSet(kRangeProgram, i, kBlockOut);
    for (ulong i = m_dev_blocks > kTopBlocks ? m_dev_blocks - kTopBlocks + 1 : 0; i < m_dev_blocks; ++i)
        m_prog_api_p->BlockRangeSet(kRangeProgram, i, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
    if (!ReadBootCopy()) {
        PostLine("Wrong KSQ Signature in data file");
        dbgprintf("Wrong KSQ Signature.\n");
        Raise(kErrSignature, kFile, nullptr);
    }
    ReadRecords();
    m_badt = partition::kNoBlock;
    for (uint32_t i = 1; i < kRecords; ++i)
        if (m_records[i].block == 0 && m_records[i - 1].block != 0) m_badt = m_records[i - 1].block;
    if (m_special.get() == nullptr) {
        m_special.Allocate(m_prog_api_p, kMarkEntries, 0, kErrAlloc, kFile, kAllocText);
        specialmark::StandardSettings set;
        if (!m_prog_api_p->SFValueGet("Special BB Mark Valid", &set.valid)) set.valid = 0;
        if (!m_prog_api_p->SFValueGet("Bad Block Marker Offset", &set.offset)) set.offset = 0;
        const specialmark::Status st = specialmark::FillStandard(m_special.get(), kMarkEntries, m_dev_word_size,
                                                                 m_mainarea_sz_words, m_spare_sz_words, set);
        if (st == specialmark::Status::kBadWidth) {
            m_special.Reset();
            Raise(kErrWidth, kFile, "device data width specified neither 16 nor 8!?");
        }
        if (st != specialmark::Status::kOk) {
            m_special.Reset();
            Raise(kErrMarkEntry, kFile, "Bad Block Marker Offset is beyond the spare area.");
        }
    }
    for (auto& p : m_page)
        if (p.get() == nullptr) p.Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kErrAlloc, kFile, kAllocText);
}

void BBMgr_Skip_MX51::Personalise(int k, uint8_t* copy) {
    WriteCommonFields(k, copy);
    std::memcpy(copy + kFieldAt, kField40, sizeof kField40);
    for (uint32_t at : kOneAt) hw::store_le32(copy + at, 1);
    for (uint32_t s = 0; s < kCodedSectors; ++s) {
        uint8_t* sector = copy + s * imx51::kSectorBytes;
        imx51::EncodeSector(sector, sector + imx51::kSectorMessage);
    }
}

bool BBMgr_Skip_MX51::BadBlocksReadNotify() {
    if (PlaceAndPersonalise()) return true;
    bool stop = false;
    // The page holds 129 entries: a longer list would leave the target
    // reading the rest of it from other bytes.
    if (m_badt != partition::kNoBlock)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (Listed(s) <= kBadtListMax) continue;
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Too many bad blocks (%d) for the BADT page on SKT%d",
                          static_cast<int>(Listed(s)), SktLabel(s));
            if (FailSockets(1u << s, 1, text, kFailBadBlocks, 0)) stop = true;
        }
    return stop;
}

void BBMgr_Skip_MX51::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (!TopPage(blk, page, mode, ptrs) && blk == m_badt && page == 0 && m_page[0].get() != nullptr) {
        uchar* image = ptrs[0];
        mode = DATA_MODE_PER_SOCKET;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) ptrs[k] = image;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            uint8_t* buf = m_page[k].get();
            std::memcpy(buf, image, m_page_sz_bytes);
            const ulong listed = Listed(k);
            if (listed != 0) {
                if (hw::load_le32(buf) != kBadtSignature) {
                    char text[kEvtLogLineMax + 1];
                    std::snprintf(text, sizeof text, "BBT Signature is not correct in SKT%d", SktLabel(k));
                    if (FailSockets(1u << k, 1, text, kFailBadBlocks, 0)) break;
                }
                hw::store_le32(buf + 4, listed);
                for (ulong j = 0; j < listed && j < kBadtListMax; ++j)
                    hw::store_le32(buf + kBadtListAt + 4 * j, m_bb_list_p[k][j].blk_num);
                imx51::EncodeSector(buf, buf + imx51::kSectorMessage);
            }
            ptrs[k] = buf;
        }
    }
    GuardUnmapped(blk, mode, ptrs);
}

BBMgr_Skip_MX51::~BBMgr_Skip_MX51() {
    dbgprintf("BBMgr_Skip_MX51: dtor\n");
    for (auto& p : m_page) p.Reset();
    m_special.Reset();
}
