// BBMgr_TESSIROUBI ("TESSIRO UBI Style", 0xFA): the image's partitions,
// bad blocks skipped inside each, and a generated UBI erase-counter header
// page in page 0 of every added block of a UBI volume and of every erased
// block inside its data.
//
// The header page, as programmed (8-bit bus; on a 16-bit bus the finished
// page is pair-swapped):
//   main 0..63    the UBI EC header with each aligned 4-byte group reversed:
//                 23 49 42 55 ("UBI#"), 00 00 00 01 (version 1), 16 bytes
//                 of erase counter 0 and offsets as 00 00 00 00 00 00 00 00
//                 00 08 00 00 00 10 00 00 (2048, 4096), the four sequence
//                 bytes as the image carries them, 32 zero bytes, and the
//                 CRC least significant byte first
//   main 64..     0xFF
//   spare         0xFF but for each 512-byte sector's BCH parity at
//                 16i + 9 .. 16i + 15
#include <cstring>

#include "BBMgr_UbiPartitions.h"
#include "Bch.h"
#include "Crc.h"
#include "PageLayout.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_TESSIRO_UBI";

constexpr UbiPartitionScheme::Variant kVariant{
    "BBMgr_TESSIROUBI",
    kFile,
    /*noPartitions*/ {errs::kSetting, 213},
    /*headerRule*/ {errs::kSetting, 236},
    /*alloc*/ {errs::kSetting, 287},
    /*assertStart*/ {errs::kInternal, 262},
    /*assertEnd*/ {errs::kInternal, 264},
    /*assertDevice*/ {errs::kInternal, 402},
    "assert failed: dwEnd < m_img_blocks",
    /*endMayReachImage*/ false,
    /*logFlags*/ false,
    /*logTranslation*/ true,
    "UBI Loading complite\n",
};

constexpr uint32_t kUbiMagic = 0x55424923;  // "UBI#"
constexpr uint8_t kUbiVersion = 1;

const crc::Crc& UbiCrc() {
    static const crc::Crc c(crc::params::kCrc32Ubi);
    return c;
}

}  // namespace

const UbiPartitionScheme::Variant& BBMgr_TESSIROUBI::V() const { return kVariant; }

BBMgr_TESSIROUBI::~BBMgr_TESSIROUBI() { dbgprintf("BBMgr_TESSIROUBI: dtor\n"); }

void BBMgr_TESSIROUBI::Initialize() {
    blankdatacheck = 0;
    currentblocknum = 0;
    UbiPartitionScheme::Initialize();
}

bool BBMgr_TESSIROUBI::BadBlocksReadNotify() {
    const bool stop = UbiPartitionScheme::BadBlocksReadNotify();
    blankdatacheck = 0;
    currentblocknum = 0;
    return stop;
}

void BBMgr_TESSIROUBI::BuildEcHeader(const uchar seq[4], uchar out[64]) {
    // The header in UBI's own (big-endian) order first: its CRC is over that.
    uchar hdr[64] = {};
    hw::store_be32(hdr + 0, kUbiMagic);
    hdr[4] = kUbiVersion;
    hw::store_be64(hdr + 8, 0);  // erase counter
    hw::store_be32(hdr + 16, kVidHeaderOffset);
    hw::store_be32(hdr + 20, kDataOffset);
    // The image holds its headers group-reversed: its four bytes are the
    // sequence number's group as the page carries it.
    for (int k = 0; k < 4; ++k) hdr[24 + k] = seq[3 - k];
    hw::store_be32(hdr + 60, UbiCrc().Compute(hdr, 60));
    layout::SwapQuads(hdr, out, sizeof hdr);
}

void BBMgr_TESSIROUBI::CalculateSpareData(uchar* page) const {
    // The code covers each sector's first nine spare bytes: 0xFF, as the
    // whole spare area but the parity.
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    bch::EncodeSpareGroups(page, m_mainarea_sz_bytes, m_page_sz_bytes);
}

void BBMgr_TESSIROUBI::LoadHeaderPage(int i, uchar* page) {
    const Record& r = m_parts[i];
    uchar seq[4];
    ReadImage(uint64_t{m_page_sz_bytes} * (r.LStart + 1) * m_pages_per_blk + kSeqOffset, seq, sizeof seq, false);
    std::memset(page, 0xFF, m_page_sz_bytes);
    BuildEcHeader(seq, page);
    CalculateSpareData(page);
    if (m_dev_word_size == 2) layout::SwapPairs(page, m_page_sz_bytes);
}

void BBMgr_TESSIROUBI::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    const int data = UbiDataHolding(blk);
    if (data >= 0) {
        if (blk != currentblocknum) {
            blankdatacheck = 0;
            currentblocknum = 0;
        }
        if (page == 0 && PageErased(ptrs[0])) {
            // An erased block inside the volume's data: formatted like an added one.
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_pHeaderPage[data].get();
            blankdatacheck = 1;
            currentblocknum = blk;
        } else if (page != 0 && blankdatacheck == 1 && blk == currentblocknum) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
        }
    } else if (const int added = UbiBlankHolding(blk); added >= 0) {
        if (page == 0 && PageErased(ptrs[0])) {
            HeaderToSockets(added, blk, page, mode, ptrs);
        } else {
            mode = DATA_MODE_SHARED;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
        }
    }
    Guard(blk, mode, ptrs);
}
