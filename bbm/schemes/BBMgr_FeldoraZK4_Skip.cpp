// BBMgr_FeldoraZK4_Skip ("Feldora Bad Block Management", 0x76): the image of
// a handset whose OKNFS file system divides the device into three fixed
// areas, each skipping its own bad blocks, and the OKNFS system block that
// tells the file system which blocks each area skipped.
//
// Logical blocks are the device numbers before skipping. Areas:
//     boot and DMSS  logical 0 .. B-1 into device 0 .. 383     (B the setting)
//     data 1         logical 384 .. 384+D1-1 into 384 .. 1023
//     data 2         logical 1024 .. programmed count - 1, from 1024 on
// The rest of each of the first two areas, and logical 1024+D2 .. 2046,
// is padding, taken out of the host's range and never translated. Inside
// an area image block l goes to the next good device block; bad blocks
// passed over are recorded in the partition (area) they lie in. Bad blocks
// in padding are neither skipped nor recorded.
//
// Pages 0 to 7 of device block 0 hold, per socket, the raw system block:
// a 16 KiB parameter image (u32 fields little-endian, 0xFF elsewhere)
//     0x0000  "OKNFS_SYS_FAT_100S\0"      0x3E00  the same again
//     0x0200  3     0x0204  13     0x0208  11
//     0x0210 / 0x02B4 / 0x0358  partitions 0..2: 0x00010001, start, size
//             (in sixteenths of a block: block x 16)
//     0x0A00 / 0x1200 / 0x1A00  each partition's 0x800-byte region:
//             "OKNFS1S0", u32 count, count x u32 (block x 16, at most 507),
//             "OKNFS1S0" at 0x7F8
// cut into eight 2048-byte slices. A slice becomes a 2112-byte raw page of
// four 528-byte chunks, chunk c holding slice bytes 512c .. 512c+511 and
// eight spare bytes; on pages 0 and 1 slice bytes 2000..2003 move into the
// first chunk's spare (the factory mark's bytes 2048..2051 stay 0xFF).
// Each chunk's first 520 bytes are stored with every four-byte group
// reversed and followed by their Reed-Solomon parity (GF(2^10), roots
// alpha^0 .. alpha^5: rs::codes::kGf10Chunk6).
//
// The layout is for 2048 + 64-byte pages and at least 2047 blocks; other
// devices are refused.
#include "BBMgr_FeldoraZK4_Skip.h"

#include <cstdio>
#include <cstring>

#include "PageLayout.h"
#include "ReedSolomon.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_FeldoraZK4_Skip";

using ulong = BadBlockMgr::ulong;
using uchar = BadBlockMgr::uchar;
using ErrorSite = BadBlockMgr::ErrorSite;

constexpr ErrorSite kErrBootSize{errs::kSetting, 152};
constexpr ErrorSite kErrData1Size{errs::kSetting, 157};
constexpr ErrorSite kErrData2Size{errs::kSetting, 162};
constexpr ErrorSite kErrGeometry{errs::kSetting, 166};
constexpr ErrorSite kErrMapAlloc{errs::kSetting, 174};
constexpr ErrorSite kErrSysAlloc{errs::kSetting, 196};
constexpr ErrorSite kErrAreaOverflow{errs::kSetting, 290};
constexpr ErrorSite kErrPaddingTranslated{errs::kSetting, 340};
constexpr ErrorSite kErrPastDevice{errs::kOutOfRange, 343};
constexpr ErrorSite kErrPageBeyondImage{errs::kOutOfRange, 371};
constexpr ErrorSite kErrBlockBeyondCount{errs::kOutOfRange, 373};
constexpr ErrorSite kErrPageNumber{errs::kOutOfRange, 375};

constexpr ulong kNoBlock = 0xFFFFFFFFu;
constexpr ulong kBootLimit = 384;
constexpr ulong kData1Limit = 640;
constexpr ulong kData2Limit = 1023;
constexpr ulong kMainBytes = 2048;
constexpr ulong kSpareBytes = 64;
constexpr ulong kMinBlocks = 2047;

// The parameter image's fixed fields.
constexpr ulong kOffVersion = 0x0000;
constexpr ulong kOffVersionCopy = 0x3E00;
constexpr ulong kVersionBytes = 19;  // with its zero byte
struct FixedWord {
    ulong offset, value;
};
constexpr FixedWord kFixedWords[] = {{0x200, 3}, {0x204, 13}, {0x208, 11}};
constexpr ulong kSixteenths = 16;  // the file system counts blocks in sixteenths
struct PartitionRecord {
    ulong offset;    // the record
    ulong region;    // the bad-block region
    ulong start;     // first block
    ulong blocks;
};
constexpr PartitionRecord kPartitions[3] = {
    {0x0210, 0x0A00, 1, 383},
    {0x02B4, 0x1200, 384, 640},
    {0x0358, 0x1A00, 1024, 1024},
};
constexpr ulong kPartitionKind = 0x00010001;
constexpr ulong kRegionCount = 0x008;
constexpr ulong kRegionEntries = 0x00C;
constexpr ulong kRegionTail = 0x7F8;
constexpr ulong kIdBytes = 8;

// The raw page: four chunks of 512 data and 16 spare bytes, data then spare.
constexpr layout::SectorLayout kChunks{512, 16, 0, 0, true};
constexpr ulong kChunkCount = 4;
constexpr ulong kMarkPages = 2;        // pages whose mark bytes move
constexpr ulong kMarkBytesFrom = 2000;  // in the slice
constexpr ulong kMarkBytes = 4;

const rs::Code& ChunkCode() {
    static const rs::Code code(rs::codes::kGf10Chunk6);
    return code;
}

}  // namespace

const char* const BBMgr_FeldoraZK4_Skip::m_sBootDMSSSize = "Feldora_Skip: Boot and DMSS Size (in blocks)";
const char* const BBMgr_FeldoraZK4_Skip::m_sData1Size = "Feldora_Skip: Data 1 Size (in blocks)";
const char* const BBMgr_FeldoraZK4_Skip::m_sData2Size = "Feldora_Skip: Data 2 Size (in blocks)";
const char BBMgr_FeldoraZK4_Skip::m_OKNFS_SYS_VER[] = "OKNFS_SYS_FAT_100S";
const char BBMgr_FeldoraZK4_Skip::m_nand_nfs_id[] = "OKNFS1S0";

void BBMgr_FeldoraZK4_Skip::Initialize() {
    auto setting = [this](const char* name) {
        ulong v = 0;
        if (!m_prog_api_p->SFValueGet(name, &v)) v = 0;
        return v;
    };
    m_BootDMSSBlocks = setting(m_sBootDMSSSize);
    m_Data1Blocks = setting(m_sData1Size);
    m_Data2Blocks = setting(m_sData2Size);
    if (m_BootDMSSBlocks > kBootLimit) Raise(kErrBootSize, kFile, "Too many bytes in Boot and DMSS Code");
    if (m_Data1Blocks > kData1Limit) Raise(kErrData1Size, kFile, "Data 1 Size too large");
    if (m_Data2Blocks > kData2Limit) Raise(kErrData2Size, kFile, "Data 2 Size too large");
    // The system block's pages are 2112 bytes and its areas need 2047
    // blocks: on other devices the raw pages would be read past their end.
    if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kSpareBytes || m_dev_blocks < kMinBlocks)
        Raise(kErrGeometry, kFile, "Feldora_Skip: device geometry not supported");

    m_Data1Start = 384;
    m_Data2Start = 1024;
    m_Data2End = 2047;
    for (HostArray<ulong>& map : m_BlockMap_p)
        if (map.get() == nullptr) map.Allocate(m_prog_api_p, m_dev_blocks, 0xFF, kErrMapAlloc, kFile, kNoHostMemoryText);

    for (ulong x = m_BootDMSSBlocks; x < m_Data1Start; ++x) m_prog_api_p->BlockRangeSet(kRangeProgram, x, kBlockOut);
    for (ulong x = m_Data1Start + m_Data1Blocks; x < m_Data2Start; ++x)
        m_prog_api_p->BlockRangeSet(kRangeProgram, x, kBlockOut);
    for (ulong x = m_Data2Start + m_Data2Blocks; x < m_Data2End; ++x)
        m_prog_api_p->BlockRangeSet(kRangeProgram, x, kBlockOut);
    m_prog_api_p->BlockRangeSet(kRangeProgram, 0, kBlockIn);
    m_prog_api_p->BlockRangeCommit();

    BadBlockMgr::Initialize();
    dbgprintf("Initialize Function Out\n");
}

void BBMgr_FeldoraZK4_Skip::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const HostArray<ulong>& map = m_BlockMap_p[s];
        if (map.get() == nullptr || logBlk >= map.size()) Raise(kErrPastDevice, kFile, nullptr);
        const ulong p = map[logBlk];
        if (p == kNoBlock) Raise(kErrPaddingTranslated, kFile, "A bad block (unused) padding sector is being translated.");
        if (p >= m_dev_blocks) Raise(kErrPastDevice, kFile, nullptr);
        phys[s] = p;
    }
}

BadBlockMgr::ulong BBMgr_FeldoraZK4_Skip::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_FeldoraZK4_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_FeldoraZK4_Skip::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* data[4],
                                        ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    const uint64_t offset = (uint64_t{blk} * m_pages_per_blk + page) * m_page_sz_bytes;
    if (offset >= uint64_t{m_img_blocks} * m_pages_per_blk * m_page_sz_bytes) Raise(kErrPageBeyondImage, kFile, nullptr);
    if (blk >= NumBlocksProgGet()) Raise(kErrBlockBeyondCount, kFile, nullptr);
    if (page >= m_pages_per_blk) Raise(kErrPageNumber, kFile, nullptr);
    dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", static_cast<int>(blk), static_cast<int>(page));
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk != 0 || page >= kSysPages) return;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* image = m_SysBlockImage_p[s].Bytes();
        data[s] = image == nullptr ? nullptr : image + page * kRawPageBytes;
        if (data[s] != nullptr) DumpPage(s, data[s]);
    }
}

bool BBMgr_FeldoraZK4_Skip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_bb_listed[s] <= m_blk_bad_max) continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                      static_cast<int>(m_bb_listed[s]), SktLabel(s));
        if (FailSockets(1u << s, 1, text)) stop = true;
    }
    if (!stop) stop = BMPBufferGenerate();
    return stop;
}

BBMgr_FeldoraZK4_Skip::~BBMgr_FeldoraZK4_Skip() {
    dbgprintf("BBMgr_FeldoraZK4_Skip: dtor\n");
    m_CurSysParam_p = nullptr;
}

bool BBMgr_FeldoraZK4_Skip::BMPBufferGenerate() {
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        init_system_block(s);
        fill_zk4_system_parameters(s);
        if (MapBlocks(s)) stop = true;
        gen_nand_system_block_image(s);
    }
    return stop;
}

bool BBMgr_FeldoraZK4_Skip::MapBlocks(int s) {
    dbgprintf("MapBlocks Function In Socket Count = %d\n", s);
    HostArray<ulong>& map = m_BlockMap_p[s];
    bool full = false;
    // One area: logical blocks first .. end - 1 on the good device blocks
    // from `from`, recording those passed over.
    auto walk = [&](ulong first, ulong end, ulong from) {
        ulong p = from;
        for (ulong l = first; l < end && l < map.size(); ++l) {
            while (IsListed(s, p)) {
                if (!add_bad_block(getLogicalPartion(p), p)) full = true;
                ++p;
            }
            map[l] = p++;
        }
        return p;
    };
    auto pad = [&](ulong first, ulong end) {
        for (ulong l = first; l < end && l < map.size(); ++l) map[l] = kNoBlock;
    };
    if (walk(0, m_BootDMSSBlocks, 0) > m_Data1Start)
        Raise(kErrAreaOverflow, kFile, "Device Block in block map exceeds device FS start.");
    pad(m_BootDMSSBlocks, m_Data1Start);
    if (walk(m_Data1Start, m_Data1Start + m_Data1Blocks, m_Data1Start) > m_Data2Start)
        Raise(kErrAreaOverflow, kFile, "Device Block in block map exceeds device FS start.");
    pad(m_Data1Start + m_Data1Blocks, m_Data2Start);
    // Data area 2 runs to the programmed count whatever its size setting.
    walk(m_Data2Start, NumBlocksProgGet(), m_Data2Start);
    if (!full) return false;
    // A region holds 507 entries: the socket's system block cannot list
    // its bad blocks.
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                  static_cast<int>(Listed(s)), SktLabel(s));
    return FailSockets(1u << s, 1, text);
}

int BBMgr_FeldoraZK4_Skip::getLogicalPartion(ulong block) {
    if (block >= 1024) return 2;
    if (block >= 384) return 1;
    return 0;
}

void BBMgr_FeldoraZK4_Skip::init_system_block(int s) {
    if (!m_SysParam_p[s].Ok() && !m_SysBlockImage_p[s].Ok()) {
        m_SysParam_p[s] = HostBuffer(m_prog_api_p, kSysParamBytes, kErrSysAlloc, kFile, kNoHostMemoryText);
        m_SysBlockImage_p[s] = HostBuffer(m_prog_api_p, kSysImageBytes, kErrSysAlloc, kFile, kNoHostMemoryText);
    }
    std::memset(m_SysParam_p[s].Bytes(), 0xFF, kSysParamBytes);
    std::memset(m_SysBlockImage_p[s].Bytes(), 0xFF, kSysImageBytes);
}

void BBMgr_FeldoraZK4_Skip::fill_zk4_system_parameters(int s) {
    uchar* q = m_SysParam_p[s].Bytes();
    m_CurSysParam_p = q;
    std::memcpy(q + kOffVersion, m_OKNFS_SYS_VER, kVersionBytes);
    std::memcpy(q + kOffVersionCopy, m_OKNFS_SYS_VER, kVersionBytes);
    for (const FixedWord& w : kFixedWords) hw::store_le32(q + w.offset, w.value);
    for (const PartitionRecord& r : kPartitions) {
        hw::store_le32(q + r.offset, kPartitionKind);
        hw::store_le32(q + r.offset + 4, r.start * kSixteenths);
        hw::store_le32(q + r.offset + 8, r.blocks * kSixteenths);
        std::memcpy(q + r.region, m_nand_nfs_id, kIdBytes);
        hw::store_le32(q + r.region + kRegionCount, 0);
        std::memcpy(q + r.region + kRegionTail, m_nand_nfs_id, kIdBytes);
    }
}

bool BBMgr_FeldoraZK4_Skip::add_bad_block(int drive, ulong block) {
    dbgprintf("add_bad_block drive = %d, bad_block = %d\n", drive, static_cast<int>(block));
    uchar* region = m_CurSysParam_p + kPartitions[drive].region;
    const ulong n = hw::load_le32(region + kRegionCount);
    if (n >= kRegionEntriesMax) return false;
    hw::store_le32(region + kRegionEntries + 4 * n, block * kSixteenths);
    hw::store_le32(region + kRegionCount, n + 1);
    return true;
}

void BBMgr_FeldoraZK4_Skip::gen_nand_system_block_image(int s) {
    const uchar* image = m_SysParam_p[s].Bytes();
    uchar* raw = m_SysBlockImage_p[s].Bytes();
    uchar w[kRawPageBytes];
    for (ulong i = 0; i < kSysPages; ++i) {
        const uchar* q = image + i * kMainBytes;
        std::memset(w, 0xFF, sizeof w);
        for (ulong c = 0; c < kChunkCount; ++c)
            std::memcpy(w + kChunks.DeviceData(c), q + kChunks.ImageData(c), kChunks.dataBytes);
        if (i < kMarkPages) {
            std::memcpy(w + kChunks.DeviceSpare(kMainBytes, 0), q + kMarkBytesFrom, kMarkBytes);
            std::memset(w + kMainBytes, 0xFF, kMarkBytes);
        }
        for (ulong c = 0; c < kChunkCount; ++c)
            ecc_gen_ecc(w + c * kChunkBytes, raw + i * kRawPageBytes + c * kChunkBytes);
    }
}

void BBMgr_FeldoraZK4_Skip::ecc_gen_ecc(const uchar* in, uchar* out) {
    layout::SwapQuads(in, out, kChunkMessageBytes);
    ChunkCode().Encode(in, out + kChunkMessageBytes);
}

BadBlockMgr::ulong BBMgr_FeldoraZK4_Skip::SwapEndian(ulong v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void BBMgr_FeldoraZK4_Skip::DumpPage(int s, const uchar* page) const {
    dbgprintf("\n\n\n SKT num = %d\n\n", s);
    for (ulong at = 0; at < kRawPageBytes; at += 16) {
        char line[8 + 2 + 16 * 3 + 2];
        int n = std::snprintf(line, sizeof line, "%08X :", static_cast<unsigned>(at));
        for (ulong k = 0; k < 16 && n > 0 && static_cast<size_t>(n) < sizeof line; ++k)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X ", page[at + k]);
        dbgprintf("%s\n", line);
    }
}
