// BBMgr_MTK_QPN_V310 ("MTK QPN/RV3/DM7 Style V310", 0xE8): the MediaTek IM
// file placed on each socket's device around its own bad blocks.
//
// On-flash layout, per socket:
//   - the last good block is the remark block (logical block 0 of the file):
//     page 0 holds the remark pattern from byte 0 and the indicator (0x1234)
//     at byte 512, every other byte and page 0xFF, no ECC;
//   - boot image 0 from physical block 0 on, skipping bad blocks; the other
//     boot images and every code image on the positions of the file's
//     control list (a list of physical blocks), skipping bad ones; the CBR
//     (code image 0) takes its normal positions and replaces a bad one from
//     the positions after the 2 x N normal ones;
//   - file-system regions: system blocks on their map entries (a bad one
//     replaced by a later entry of its group, with the region's indexes
//     patched), data blocks on group-0 entries from the last one down;
//   - every page in 528-byte sector layout (512 main + 16 spare bytes);
//     the pages the scheme writes (BRLYT, CBR, list, space, mapping tables,
//     patched file-system data) carry BCH-4 parity in sector bytes 520..526,
//     every other page the spare bytes of the file.
// Bad-block detection reads the BI (16 bits at byte 512 of page 0): 0xFFFF
// good, the indicator marks the remark block, anything else bad; a device
// without a remark block is left to the factory-mark scan.
#include "BBMgr_MTK_QPN_V310.h"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "LM_Phapi.h"
#include "MtkV310Ecc.h"
#include "platform/Ose.h"

using namespace mtkv310;

namespace {

constexpr const char kFile[] = "..\\BBMgr_MTK_QPN_V310";

using ErrorSite = BadBlockMgr::ErrorSite;
// In each ErrorSite below, the first value is the error class and the second is the number that
// tells this check apart from the others. Several checks may share one site and then differ only
// in their text.
constexpr ErrorSite kErrNotSupported{errs::kSetting, 410};
constexpr ErrorSite kErrUnmatch{errs::kSetting, 418};
constexpr ErrorSite kErrBImage{errs::kSetting, 520};
constexpr ErrorSite kErrUImage{errs::kSetting, 528};
constexpr ErrorSite kErrImFile{errs::kSetting, 610};
constexpr ErrorSite kErrDummyBlk{errs::kSetting, 470};
constexpr ErrorSite kErrImage0{errs::kSetting, 905};
constexpr ErrorSite kErrWidth{errs::kSetting, 1460};
constexpr ErrorSite kErrWidthFs{errs::kSetting, 1110};
constexpr ErrorSite kErrParament{errs::kSetting, 1490};
constexpr ErrorSite kErrAlgoLogic{errs::kSetting, 1330};
constexpr ErrorSite kErrGetImageData{errs::kSetting, 300};
constexpr ErrorSite kErrSizeUnmatch{errs::kSetting, 322};
constexpr imgrec::Failure kSizeUnmatch{kErrSizeUnmatch, "Size unmatch.\n"};
// The module's own checks: the file's counts, offsets and indexes (nothing
// is read or written outside a buffer), the settings, and the buffers taken.
constexpr ErrorSite kErrLayoutCheck{errs::kSetting, 620};
constexpr ErrorSite kErrSetting{errs::kSetting, 480};
constexpr ErrorSite kErrMemory{errs::kSetting, 200};
constexpr const char kTextNoMemory[] = "MTK V310: not enough memory.\n";

// BI read from a block that was never marked. The remark block's own value is m_goodBi1, which
// ReadRemarkSettings keeps different from this one so that the two can be told apart.
constexpr ulong kGoodBi0 = 0xFFFF;
constexpr ulong kBiOffset = 512;
constexpr const char kDefaultPattern[] = "REMARKED BLOCK";
// The pattern's room in the remark page: the bytes before the indicator,
// less one. The scan for its end stays inside what the host's byte array
// holds for certain.
constexpr ulong kMaxPattern = kBiOffset - 1;
static_assert(kMaxPattern < FlashProgAPI::kByteArrayMinBytes);

// Division rounded up. The sum is widened to 64 bits so that a + b - 1 cannot wrap; b must not be
// zero. DivUp(2048, 2048) is 1 and DivUp(2049, 2048) is 2.
ulong DivUp(ulong a, ulong b) { return static_cast<ulong>((uint64_t{a} + b - 1) / b); }

}  // namespace

// ---- Buffers ----------------------------------------------------------------------

template <class T>
void BBMgr_MTK_QPN_V310::Alloc(HostArr<T>& a, ulong n, int fill) {
    // The old buffer goes first, so calling Alloc again on the same member does not hold two
    // buffers at once.
    Free(a);
    const uint64_t bytes = uint64_t{n == 0 ? 1 : n} * sizeof(T);
    // The byte count is computed in 64 bits, so a large n from the file is refused here instead of
    // wrapping to a small allocation.
    if (bytes > 0x7FFFFFFFu) Raise(kErrMemory, kFile, kTextNoMemory);
    a.Allocate(m_prog_api_p, n, fill, kErrMemory, kFile, kTextNoMemory);
}

template <class T>
void BBMgr_MTK_QPN_V310::Free(HostArr<T>& a) {
    a.Reset();
}

// Releases what Initialize and its steps take, so Initialize can run again for another file. Later
// code also depends on the emptied state: ReadRemarkSettings takes a null m_rmarkPattern as "no
// setting given", and MakeFsPage takes a null m_fsRegionOfBlock as "no file system". A new buffer
// member belongs in this list.
void BBMgr_MTK_QPN_V310::FreeAll() {
    for (auto& b : m_biResult) Free(b);
    Free(m_rmarkPattern);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        Free(m_blkMap[s]);
        Free(m_ctrlIdx[s]);
        Free(m_blkFlag[s]);
        Free(m_pageBuf[s]);
        Free(m_bootLayout[s]);
        Free(m_codeLayout[s]);
        Free(m_fsData[s]);
        Free(m_fsValidBytes[s]);
    }
    Free(m_workBuf);
    Free(m_imageConv);
    Free(mBootImage);
    Free(mImage);
    Free(m_ctrl);
    Free(m_fsRegion);
    Free(m_fsMap);
    Free(m_fsRegionOfBlock);
    Free(m_scratch);
    Free(m_scratch2);
}

BBMgr_MTK_QPN_V310::~BBMgr_MTK_QPN_V310() {
    dbgprintf("BBMgr_MTK_QPN_V310: dtor\n");
    FreeAll();
}

// ---- Image reads ------------------------------------------------------------------

void BBMgr_MTK_QPN_V310::GetImageData(ulong offset, uchar* buf, ulong size, bool mainOnly, bool swap16) {
    const uint64_t devBytes = uint64_t{m_dev_blocks} * m_blockBytes;
    if (offset >= devBytes || buf == nullptr || size == 0) {
        dbgprintf("offset %d pbuf 0x%X size %d\n", static_cast<int>(offset),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(buf)), static_cast<int>(size));
        Raise(kErrGetImageData, kFile, "Invalid parameter for GetImageData.\n");
    }
    Reader().Read(offset, buf, size, {mainOnly, m_x16 && swap16, false});
}

// Builds a fresh reader per call. Both failure kinds are set here so that table reads and
// GetImageData report alike. m_blockBytes must already be set, which CheckDeviceGeometry does.
imgrec::ImageReader BBMgr_MTK_QPN_V310::Reader() const {
    imgrec::ImageReader r(*this, *m_prog_api_p, kFile, uint64_t{m_dev_blocks} * m_blockBytes, m_page_sz_bytes,
                          m_mainarea_sz_bytes);
    r.SetBadRequest({kErrGetImageData, "Invalid parameter for GetImageData.\n"});
    r.SetShortRead(kSizeUnmatch);
    return r;
}

// ---- Initialize -------------------------------------------------------------------

void BBMgr_MTK_QPN_V310::CheckRange(const TImage& im, const char* what) {
    // An image must fit both the blocks the host programs and the blocks the file has, so the
    // smaller count is the limit. An image of zero blocks passes whatever its first block is, so
    // code that uses the first block must test the count itself.
    const ulong limit = NumBlocksProgGet() < m_img_blocks ? NumBlocksProgGet() : m_img_blocks;
    if (im.count == 0) return;
    // Logical block 0 is reserved for the remark block, so no image may claim it.
    if (im.first == 0) Raise(kErrDummyBlk, kFile, "DummyBlk shouldn't be programmed!");
    // Written as a subtraction because first + count could wrap. With limit 1000 and first 990, a
    // count of 10 passes and 11 is refused. Callers rely on this when they compute first + count
    // without a check of their own.
    if (im.first >= limit || im.count > limit - im.first) {
        char text[96];
        std::snprintf(text, sizeof text, "IM File Error: %s beyond the device.\n", what);
        Raise(kErrLayoutCheck, kFile, text);
    }
}

void BBMgr_MTK_QPN_V310::EnableBlocks(ulong first, ulong end) {
    // The range is half open: end itself is not enabled. The change takes effect with the commit
    // in EnableImageBlocks.
    for (ulong b = first; b < end; ++b) m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockIn);
}

// The order matters. The geometry sets the block sizes that each image read needs, the header
// gives the table offsets, and the control list must be loaded before InitCodeData checks the CBR
// count against it. The socket buffers are sized from the image counts. Blocks leave the program
// range before InitFSData and EnableImageBlocks put the used ones back.
void BBMgr_MTK_QPN_V310::Initialize() {
    FreeAll();
    BadBlockMgr::Initialize();
    CheckDeviceGeometry();
    Alloc(m_biResult[0], m_dev_blocks, 0);
    Alloc(m_biResult[1], m_dev_blocks, 0);
    TakeImageBlocksOut();
    ReadImHeader();
    ReadImageTables();
    ReadControlList();
    InitCodeData();
    if (m_fsImageCnt != 0) InitFSData();
    AllocateSocketBuffers();
    EnableImageBlocks();
    ReadRemarkSettings();
}

// Bus width and page geometry: what the IM file's layout needs of the device.
void BBMgr_MTK_QPN_V310::CheckDeviceGeometry() {
    m_x16 = m_bus_width == 16;
    m_blockBytes = m_pages_per_blk * m_page_sz_bytes;
    m_blockMain = m_pages_per_blk * m_mainarea_sz_bytes;
    if (m_bus_width != 8 && m_bus_width != 16) Raise(kErrWidth, kFile, "Unsupported data width");
    // The main area must split into whole sectors with a full spare part for each: 2048 main bytes
    // are 4 sectors and need at least 64 spare bytes. The space page must fit into one main area.
    // More device blocks than the bad-block allowance are required, or NumBlocksProgGet would give
    // zero or wrap.
    if (m_mainarea_sz_bytes < kSectorData || m_mainarea_sz_bytes % kSectorData != 0 ||
        m_spare_sz_bytes < kSectorSpare * (m_mainarea_sz_bytes / kSectorData) ||
        m_mainarea_sz_bytes < kSpaceBytes || m_dev_blocks <= m_blk_bad_max)
        Raise(kErrUnmatch, kFile, "IM File is unmatch with device");
}

// Every block the host would program leaves the range; EnableImageBlocks
// puts back those the images use.
void BBMgr_MTK_QPN_V310::TakeImageBlocksOut() {
    FlashProgAPI& api = *m_prog_api_p;
    const ulong prog = NumBlocksProgGet();
    for (ulong b = 0; b < prog; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
}

// The IM file's header: versions this scheme writes, geometry of this device.
void BBMgr_MTK_QPN_V310::ReadImHeader() {
    uchar hdr[kHeaderBytes];
    GetImageData(0, hdr, kHeaderBytes, true, true);
    m_imHeader = ImHeader::Parse(hdr);
    const ImHeader& h = m_imHeader;
    dbgprintf("BBMgr_MTK_QPN_V310::Initialize() pageSize %d fdmVer %d \n", static_cast<int>(h.pageSize),
              static_cast<int>(h.fdmVer));
    // The placement and page formats below are written for exactly these versions, so any other
    // value stops here before a table is read.
    if (h.featureSet != 0 || h.fdmVer != kFdmVer || h.eccVer != kEccVer || h.imexVer != kImexVer) {
        dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n",
                  static_cast<unsigned>(h.featureSet), static_cast<unsigned>(h.fdmVer),
                  static_cast<unsigned>(h.eccVer), static_cast<unsigned>(h.imexVer));
        Raise(kErrNotSupported, kFile, "IM File is not supported");
    }
    // The file states its block size in KiB of main area without spare: 64 pages of 2048 bytes
    // compare as 128.
    if (h.blockSizeKiB != m_blockMain / 1024 || h.pageSize != m_mainarea_sz_bytes || h.ioWidth != m_bus_width) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n",
                  static_cast<unsigned>(h.blockSizeKiB), static_cast<unsigned>(h.pageSize),
                  static_cast<unsigned>(h.ioWidth));
        Raise(kErrUnmatch, kFile, "IM File is unmatch with device");
    }
}

// Tables live inside the image, in the main area of a page, and hold no more
// than the image has.
void BBMgr_MTK_QPN_V310::CheckTableOffset(ulong off, uint64_t bytes, const char* text) {
    const uint64_t imageBytes = uint64_t{m_img_blocks} * m_blockBytes;
    // The offset counts spare bytes, so it must be tested for landing in the main part of its
    // page. With 2112-byte pages of 2048 main bytes, an offset of 2112 + 2047 is accepted and 2112
    // + 2048 is refused.
    if (off >= imageBytes || off % m_page_sz_bytes >= m_mainarea_sz_bytes || off + bytes > imageBytes)
        Raise(kErrLayoutCheck, kFile, text);
}

// The boot and code image tables; the code images end at the first
// file-system image.
void BBMgr_MTK_QPN_V310::ReadImageTables() {
    const ImHeader& h = m_imHeader;
    m_bootCnt = h.bootCount;
    // MakeBRLYTPage later writes a record for each boot image into a single page at offsets that
    // grow with the index, so the count is limited before anything is allocated from it.
    if (!BrlytFits(m_bootCnt, m_mainarea_sz_bytes))
        Raise(kErrLayoutCheck, kFile, "IM File Error: too many boot images.\n");
    if (h.imageCount == 0) Raise(kErrLayoutCheck, kFile, "IM File Error: no code image.\n");
    Alloc(mBootImage, m_bootCnt, 0);
    Alloc(mImage, h.imageCount, 0);
    if (m_bootCnt != 0) {
        CheckTableOffset(h.bootOffset, uint64_t{m_bootCnt} * kImageRecordBytes, "IM File Error: boot table offset.\n");
        Reader().Records(h.bootOffset, m_bootCnt, kImageRecordBytes, kImageFields, mBootImage.get(),
                         {true, m_x16, false}, kSizeUnmatch);
    }
    {
        CheckTableOffset(h.imageOffset, uint64_t{h.imageCount} * kImageRecordBytes,
                         "IM File Error: image table offset.\n");
        Reader().Records(h.imageOffset, h.imageCount, kImageRecordBytes, kImageFields, mImage.get(),
                         {true, m_x16, false}, kSizeUnmatch);
    }
    // Starts from the case without a file system, where all images are code. The loop then cuts at
    // the first image with kFlagFs; whatever follows counts as file system, whether flagged or
    // not. Of 5 images with the first flag on index 3, 3 are code and 2 are file system.
    m_codeImageCnt = h.imageCount;
    for (ulong j = 0; j < h.imageCount; ++j)
        if ((mImage[j].flags & kFlagFs) != 0) {
            m_codeImageCnt = j;
            break;
        }
    m_fsImageCnt = h.imageCount - m_codeImageCnt;
    dbgprintf("BBMgr_MTK_QPN_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n",
              static_cast<int>(m_codeImageCnt), static_cast<int>(m_fsImageCnt));
    // Image 0 serves as the CBR and the last code image is found as count - 1, so a file that
    // begins with a file-system image cannot be handled.
    if (m_codeImageCnt == 0) Raise(kErrLayoutCheck, kFile, "IM File Error: no code image.\n");
    if (!ListFits(m_codeImageCnt, m_mainarea_sz_bytes))
        Raise(kErrLayoutCheck, kFile, "IM File Error: too many code images.\n");
}

// The control list: its size, then the physical blocks, each on the device,
// no block twice.
void BBMgr_MTK_QPN_V310::ReadControlList() {
    const ImHeader& h = m_imHeader;
    CheckTableOffset(h.ctrlOffset, 4, "IM File Error: control list offset.\n");
    uchar sz[4];
    GetImageData(h.ctrlOffset, sz, 4, true, true);
    const ulong size = Le32(sz, 0);
    dbgprintf("BBMgr_MTK_QPN_V310::Initialize() m_ctrlInfo.size %d \n", static_cast<int>(size));
    // As no block may appear twice, a longer list than the device has blocks must be wrong. The
    // test also bounds the allocation that follows.
    if (size > m_dev_blocks) Raise(kErrLayoutCheck, kFile, "IM File Error: control list size.\n");
    Alloc(m_ctrl, size, 0);
    if (size != 0) {
        CheckTableOffset(h.ctrlOffset, 4 + uint64_t{size} * 4, "IM File Error: control list size.\n");
        const imgrec::ImageReader r = Reader();
        const imgrec::ImageReader::Options o{true, m_x16, false};
        // The entries start behind the 4-byte size word. Advance steps the offset with the same
        // options as the read, so both agree on how page boundaries are crossed.
        r.Values(r.Advance(h.ctrlOffset, 4, o), size, 4, imgrec::Order::kLittle, m_ctrl.get(), o, kSizeUnmatch);
        // Borrows a member buffer, one byte per physical block, to find repeats. Being a member,
        // it is also released by FreeAll.
        HostArr<uchar>& seen = m_scratch2;
        Alloc(seen, m_dev_blocks, 0);
        bool bad = false;
        for (ulong i = 0; i < size; ++i) {
            // The range test must come first because the entry is the index into seen. A repeat
            // would let two logical blocks land on one physical block, since the placement moves
            // through list positions without comparing the blocks behind them.
            if (m_ctrl[i] >= m_dev_blocks || seen[m_ctrl[i]] != 0) bad = true;
            else seen[m_ctrl[i]] = 1;
        }
        // Released before the error is raised, which is why the loop only records the finding.
        Free(seen);
        if (bad) Raise(kErrLayoutCheck, kFile, "IM File Error: control list entry.\n");
        if (size > 461)
            dbgprintf("BBMgr_MTK_QPN_V310::Initialize() m_ctrlInfo.phyBlkIdx[0] 0x%X m_ctrlInfo.phyBlkIdx[461] 0x%X \n",
                      static_cast<unsigned>(m_ctrl[0]), static_cast<unsigned>(m_ctrl[461]));
    }
}

// Each socket's maps, flags, layouts and page buffers, and the shared ones.
void BBMgr_MTK_QPN_V310::AllocateSocketBuffers() {
    // The maps are indexed by logical block, while m_blkFlag is indexed by physical block and
    // takes its size from the device.
    const ulong mapEntries = m_img_blocks + 1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Bytes of 0xFF mean "not placed", the state that BlockNumTranslate tests as kNone.
        // NewDevicesNotify puts the same fill back.
        Alloc(m_blkMap[s], mapEntries, 0xFF);
        Alloc(m_ctrlIdx[s], mapEntries, 0xFF);
        Alloc(m_blkFlag[s], m_dev_blocks, 0);
        Alloc(m_pageBuf[s], m_page_sz_bytes, 0xFF);
        Alloc(m_fsValidBytes[s], mapEntries, 0);
        Alloc(m_bootLayout[s], m_bootCnt, 0);
        Alloc(m_codeLayout[s], m_codeImageCnt, 0);
    }
    Alloc(m_workBuf, m_page_sz_bytes, 0xFF);
    Alloc(m_imageConv, m_page_sz_bytes, 0xFF);
}

// The blocks of the boot and code images and block 0 join the program range.
void BBMgr_MTK_QPN_V310::EnableImageBlocks() {
    // Runs after InitCodeData on purpose: the CBR's count is then twice its normal block number,
    // and only those blocks are programmed, not its whole reserve. File-system blocks were enabled
    // by InitFSData, and the single commit at the end covers them too.
    FlashProgAPI& api = *m_prog_api_p;
    for (ulong j = 0; j < m_bootCnt; ++j) {
        CheckRange(mBootImage[j], "boot image");
        EnableBlocks(mBootImage[j].first, mBootImage[j].first + mBootImage[j].count);
    }
    for (ulong j = 0; j < m_codeImageCnt; ++j) {
        CheckRange(mImage[j], "code image");
        EnableBlocks(mImage[j].first, mImage[j].first + mImage[j].count);
    }
    // Block 0 belongs to no image, but the remark page is written through it.
    api.BlockRangeSet(kRangeProgram, 0, kBlockIn);
    api.BlockRangeCommit();
}

// "MTK: Rmark pattern" and "MTK: Rmark pattern BI".
void BBMgr_MTK_QPN_V310::ReadRemarkSettings() {
    FlashProgAPI& api = *m_prog_api_p;
    uchar* text = nullptr;
    const char* pattern = kDefaultPattern;
    ulong len = sizeof kDefaultPattern - 1;
    if (api.SFByteArrayGet("MTK: Rmark pattern", &text) && text != nullptr) {
        // The host's array is owned from here on and is given back explicitly on both paths,
        // before the error is raised or after the text has been copied.
        HostBuffer owned = HostBuffer::Adopt(&api, text);
        // The setting's text ends at its zero; no more than the room for it
        // plus one byte is looked at.
        ulong n = 0;
        while (n <= kMaxPattern && text[n] != 0) ++n;
        // The scan looks at 512 bytes at most. A text of 511 bytes finds its zero at index 511 and
        // is accepted; 512 bytes without a zero end with n at 512 and are refused.
        if (n > kMaxPattern) {
            owned.Reset();
            Raise(kErrSetting, kFile, "MTK: Rmark pattern longer than 511 bytes.\n");
        }
        // The extra zero-filled byte ends the string, which MakeRemarkPage measures with strlen.
        Alloc(m_rmarkPattern, n + 1, 0);
        std::memcpy(m_rmarkPattern.get(), text, n);
        owned.Reset();
        pattern = m_rmarkPattern.get();
        len = n;
        dbgprintf("MTK: Rmark pattern: %s\n", pattern);
    }
    // True only when the setting is absent. A setting that holds an empty text has already
    // allocated its one zero byte, so it stays an empty pattern and does not fall back to the
    // default.
    if (m_rmarkPattern.get() == nullptr) {
        Alloc(m_rmarkPattern, len + 1, 0);
        std::memcpy(m_rmarkPattern.get(), pattern, len);
    }
    m_goodBi1 = 0x1234;
    ulong bi = m_goodBi1;
    if (api.SFValueGet("MTK: Rmark pattern BI", &bi)) {
        // The BI is a 16-bit field, so higher bits of the setting are dropped before the
        // comparison: 0x51234 becomes 0x1234. A value of 0xFFFF would make the remark block look
        // like an ordinary good block in BB_GetBadBlockInfo.
        bi &= 0xFFFFu;
        if (bi == kGoodBi0) Raise(kErrSetting, kFile, "MTK: Rmark pattern BI must not be 0xFFFF.\n");
        m_goodBi1 = bi;
        dbgprintf("MTK: Rmark pattern BI: 0x%X\n", static_cast<unsigned>(bi));
    }
}

// Checks the order of the U- and B-images and turns the CBR's file count into a normal count plus
// a reserve. It expects a freshly read image table, because it overwrites count; a second run on
// the same table would take the doubled count as the reserve.
void BBMgr_MTK_QPN_V310::InitCodeData() {
    m_uImageIdx = -1;
    const ulong last = m_codeImageCnt - 1;
    for (ulong j = 0; j < m_codeImageCnt; ++j) {
        if ((mImage[j].flags & kFlagBImage) != 0 && j != last)
            Raise(kErrBImage, kFile, "B-Image is not the last code image");
        if ((mImage[j].flags & kFlagUImage) != 0) {
            // A U-image needs a B-image as the last code image and cannot be the last one itself.
            // If several images carry the flag, the last of them is remembered.
            if ((mImage[last].flags & kFlagBImage) == 0 || j == last)
                Raise(kErrUImage, kFile, "U-Image is not the last code image");
            m_uImageIdx = static_cast<int>(j);
        }
    }
    TImage& cbr = mImage[0];
    if (cbr.count == 0 || cbr.first == 0 || cbr.first >= m_img_blocks)
        Raise(kErrImage0, kFile, "Invalid mImage[0] blocks");
    uchar v[4];
    // The number of normal CBR blocks is stored in the image itself, at byte 20 of its first page.
    GetImageData(cbr.first * m_blockBytes + 20, v, 4, true, true);
    m_normalCBRBlockCount = Le32(v, 0);
    dbgprintf("BBMgr_MTK_QPN_V310::InitCodeData() m_normalCBRBlockCount %d\n", static_cast<int>(m_normalCBRBlockCount));
    // Comparing with half the list size, not doubling the count, keeps a huge value from wrapping.
    // Past this test, 2 x N is at most the number of list positions.
    if (m_normalCBRBlockCount == 0 || m_normalCBRBlockCount > m_ctrl.size() / 2)
        Raise(kErrImage0, kFile, "Invalid mImage[0] blocks");
    // The file's count covers normal and replacement blocks together, so it becomes the reserve.
    // With a file count of 10 and N = 3, 6 blocks are programmed and 4 positions remain for
    // replacing bad ones.
    cbr.reserve = cbr.count;
    cbr.count = 2 * m_normalCBRBlockCount;
}

// Reads the regions of each file-system image, which follow one another as header blocks, data
// blocks and system blocks. The sizes of the tables are known only after a full walk, so pass 0
// validates and counts, and pass 1 repeats the same steps to fill the buffers allocated in
// between.
void BBMgr_MTK_QPN_V310::InitFSData() {
    dbgprintf("BBMgr_MTK_QPN_V310::InitFSData() Start\n");
    // Two walks: the first checks every header and counts, the second keeps.
    ulong regions = 0, entries = 0, dataBytes = 0;
    HostArr<uchar>& raw = m_scratch;
    Alloc(raw, m_mainarea_sz_bytes, 0);
    for (int pass = 0; pass < 2; ++pass) {
        ulong r = 0, eOff = 0, dOff = 0;
        for (ulong f = m_codeImageCnt; f < m_codeImageCnt + m_fsImageCnt; ++f) {
            const TImage& im = mImage[f];
            CheckRange(im, "file-system image");
            const ulong end = im.first + im.count;
            ulong b = im.first;
            while (b < end) {
                GetImageData(b * m_blockBytes, raw.get(), m_mainarea_sz_bytes, false, true);
                const RegionHeader h = RegionHeader::Parse(raw.get());
                // Blocks needed for the region's data, counted in main bytes: 200 KiB on 128 KiB
                // blocks takes 2.
                const ulong n = DivUp(h.dataBytes, m_blockMain);
                // These bounds carry the later arithmetic. A lead of at least 1 makes the walk
                // advance, groups is a divisor in MakeFSRemapTable, and the entries must lie
                // inside the one page read here. The data must hold a 16-bit index for each system
                // block plus the 16 bytes of group values at its end.
                const bool sound = h.lead >= 1 && h.groups >= 1 && h.entries <= (m_mainarea_sz_bytes - kRegionHeaderBytes) / 4 &&
                                   h.sysBlocks <= h.entries && h.dataBytes >= 16 + 2 * h.sysBlocks &&
                                   h.firstFree < h.entries;
                if (!sound) Raise(kErrLayoutCheck, kFile, "IM File Error: file-system region header.\n");
                // Kept in 64 bits because the parts come from the file and their sum could wrap
                // back below end.
                const uint64_t next = uint64_t{b} + h.lead + n + h.sysBlocks;
                if (next > end) Raise(kErrImFile, kFile, "IM File Error.\n");
                // Placement keeps a cursor for 8 groups at most, and the data ends with 8 group
                // values of 16 bits. The cap therefore limits which group an entry may name, even
                // if the header states more.
                const ulong groups = h.groups < 8 ? h.groups : 8;
                for (ulong i = 0; i < h.entries; ++i) {
                    const ulong e = Le32(raw.get(), kRegionHeaderBytes + 4 * i);
                    if (MapBlock(e) >= m_dev_blocks || MapGroup(e) >= groups)
                        Raise(kErrLayoutCheck, kFile, "IM File Error: file-system map entry.\n");
                }
                const ulong pages = DivUp(h.dataBytes, m_mainarea_sz_bytes);
                if (pass == 1) {
                    Region& rg = m_fsRegion[r];
                    rg.hdr = h;
                    rg.fsImage = f;
                    rg.dataStart = b + h.lead;
                    rg.dataBlocks = n;
                    rg.dataPages = pages;
                    rg.mapOffset = eOff;
                    rg.dataOffset = dOff;
                    for (ulong i = 0; i < h.entries; ++i) m_fsMap[eOff + i] = Le32(raw.get(), kRegionHeaderBytes + 4 * i);
                    // Stored as region + 1, so that the zero fill means "no region". Only data
                    // blocks are entered, since only their pages are ever replaced by a patched
                    // copy.
                    for (ulong l = 0; l < n; ++l) m_fsRegionOfBlock[rg.dataStart + l] = r + 1;
                    // The header blocks of the region describe the placement and stay out of the
                    // program range; the data and system blocks join it.
                    EnableBlocks(rg.dataStart, static_cast<ulong>(next));
                }
                ++r;
                eOff += h.entries;
                const uint64_t dataAll = uint64_t{dOff} + uint64_t{pages} * m_page_sz_bytes;
                // Caps the page copies of all regions at 1 GiB per socket, which also keeps the
                // 32-bit data offset from wrapping.
                if (dataAll > 0x40000000u) Raise(kErrMemory, kFile, "MTK V310: not enough memory.\n");
                dOff = static_cast<ulong>(dataAll);
                b = static_cast<ulong>(next);
            }
        }
        if (pass == 0) {
            regions = r;
            entries = eOff;
            dataBytes = dOff;
            Alloc(m_fsRegion, regions, 0);
            Alloc(m_fsMap, entries, 0);
            Alloc(m_fsRegionOfBlock, m_img_blocks + 1, 0);
            // Each socket needs its own copy, because the indexes patched into the data depend on
            // that socket's bad blocks.
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) Alloc(m_fsData[s], dataBytes, 0xFF);
        }
    }
    Free(raw);
}

// ---- Placement --------------------------------------------------------------------

bool BBMgr_MTK_QPN_V310::FailSocket(int s, bool log) {
    char text[64];
    std::snprintf(text, sizeof text, "Not enough blocks on SKT %d \n", SktLabel(s));
    if (FailSockets(1u << s, 1, log ? text : nullptr)) m_failAnswer = 0;
    return false;
}

// Has to run before the other placement steps. Flagging the chosen block makes them skip it
// exactly like a bad one. If 1023 is bad on a device of 1024 blocks, 1022 becomes the remark
// block.
bool BBMgr_MTK_QPN_V310::MakeLastGoodBlockTable(int s) {
    for (ulong p = m_dev_blocks; p-- > 0;)
        if (m_blkFlag[s][p] == 0) {
            m_blkFlag[s][p] = 1;
            m_blkMap[s][0] = p;
            return true;
        }
    return FailSocket(s, false);
}

// True means the image may be placed. The image's block range is taken as physical numbers here,
// and the flagged blocks in it are counted against the reserve: with a reserve of 4, four flagged
// blocks pass and five fail the socket. A reserve of 0 means no limit.
bool BBMgr_MTK_QPN_V310::BadBlockOverNum(int s, const TImage& im) {
    if (im.reserve == 0) return true;
    ulong bad = 0;
    for (ulong b = im.first; b < im.first + im.count && b < m_dev_blocks; ++b) bad += m_blkFlag[s][b] != 0 ? 1 : 0;
    return bad > im.reserve ? FailSocket(s, true) : true;
}

// Places the boot images and records their page ranges. The cursor changes its meaning on the way:
// for image 0 it is a physical block, for the others a position in the control list. Start and end
// are pages in that position space, with end being the first page after the image, unlike the code
// layouts, whose end is inclusive.
bool BBMgr_MTK_QPN_V310::MakeBootRemapTable(int s) {
    const ulong ppb = m_pages_per_blk;
    const ulong size = m_ctrl.size();
    uint64_t cursor = 0;
    for (ulong j = 0; j < m_bootCnt; ++j) {
        const TImage& im = mBootImage[j];
        if (!BadBlockOverNum(s, im)) return false;
        Layout& L = m_bootLayout[s][j];
        const uint64_t startCursor = cursor;
        for (ulong l = im.first; l < im.first + im.count; ++l) {
            if (j == 0) {
                while (cursor < m_dev_blocks && Flagged(s, static_cast<ulong>(cursor))) ++cursor;
                if (cursor >= m_dev_blocks) return FailSocket(s, true);
                m_blkMap[s][l] = static_cast<ulong>(cursor);
            } else {
                while (cursor < size && Flagged(s, m_ctrl[static_cast<ulong>(cursor)])) ++cursor;
                if (cursor >= size) return FailSocket(s, true);
                m_blkMap[s][l] = m_ctrl[static_cast<ulong>(cursor)];
            }
            // For image 0 this is the physical block itself; for later images it is the position
            // in the list.
            m_ctrlIdx[s][l] = static_cast<ulong>(cursor);
            ++cursor;
        }
        // Converts the cursor from physical block to list position: later images continue behind
        // the entry that names image 0's last block.
        if (j == 0 && im.count != 0) {
            const ulong lastPhys = m_blkMap[s][im.first + im.count - 1];
            for (ulong e = 0; e < size; ++e)
                if (m_ctrl[e] == lastPhys) {
                    cursor = e + 1;
                    break;
                }
        }
        // Later images start at the first position really used, so bad positions before them are
        // not part of their range. An empty image starts where the cursor stood.
        const uint64_t start = j == 0 ? uint64_t{im.first} * ppb
                                      : (im.count != 0 ? uint64_t{m_ctrlIdx[s][im.first]} : startCursor) * ppb;
        // With 64 pages per block, a start at position 10 and a reserve of 5, end is 640 + 320 =
        // 960. If the last block went to position 12, lastUsed is 13 * 64 - 1 = 831.
        const uint64_t end = im.reserve != 0 ? start + uint64_t{im.reserve} * ppb : cursor * ppb;
        // An image that outgrows its reserve, or a reserve beyond the list.
        if ((j != 0 && end < cursor * ppb) || end / ppb > size || end > 0xFFFFFFFFu) return FailSocket(s, true);
        L.start = static_cast<ulong>(start);
        L.lastUsed = static_cast<ulong>(cursor * ppb - 1);
        L.end = static_cast<ulong>(end);
        // The next image begins after the whole reserve, not after the last used block; in that
        // example at position 15.
        cursor = end / ppb;
    }
    // Without a second boot image, the range begins where the boot area ended.
    m_bootStartPage[s] = m_bootCnt >= 2 ? m_bootLayout[s][1].start : static_cast<ulong>(cursor * ppb);
    m_bootEndPage[s] = m_bootCnt >= 1 ? m_bootLayout[s][m_bootCnt - 1].end : 0;
    return true;
}

// Continues in the control list where the boot images stopped, so MakeBootRemapTable must have
// succeeded for this socket. Block numbers kept here, such as m_cbrStartBlk, are list positions
// and not physical blocks.
bool BBMgr_MTK_QPN_V310::MakeCodeRemapTable(int s) {
    const ulong ppb = m_pages_per_blk;
    const ulong size = m_ctrl.size();
    const TImage& cbr = mImage[0];
    uint64_t c = m_bootEndPage[s] / ppb;
    if (cbr.reserve == 0 || cbr.count == 0) Raise(kErrImage0, kFile, "Invalid mImage[0] blocks");
    m_bootLastBlk[s] = static_cast<ulong>(c - 1);
    m_cbrStartBlk[s] = static_cast<ulong>(c);
    m_cbrLastBlk[s] = static_cast<ulong>(c + cbr.reserve - 1);
    for (ulong j = 0; j < m_codeImageCnt; ++j) {
        const TImage& im = mImage[j];
        if (!BadBlockOverNum(s, im)) return false;
        Layout& L = m_codeLayout[s][j];
        // Code layouts have an inclusive end page, so the next image starts one page later.
        const uint64_t start = j == 0 ? uint64_t{m_cbrStartBlk[s]} * ppb : uint64_t{m_codeLayout[s][j - 1].end} + 1;
        if (j == 0) {
            // First position behind the normal ones, from which bad CBR blocks are replaced.
            uint64_t r = c + 2ull * m_normalCBRBlockCount;
            for (ulong l = im.first; l < im.first + im.count; ++l) {
                // A good normal position is used as it is, and a bad one does not shift those
                // after it. With N = 2 and c = 10, the normal positions are 10 to 13; if 11 is
                // bad, the second block goes to position 14 and the others stay.
                if (c < size && !Flagged(s, m_ctrl[static_cast<ulong>(c)])) {
                    m_blkMap[s][l] = m_ctrl[static_cast<ulong>(c)];
                } else {
                    while (r < size && Flagged(s, m_ctrl[static_cast<ulong>(r)])) ++r;
                    if (r >= size) return FailSocket(s, true);
                    m_blkMap[s][l] = m_ctrl[static_cast<ulong>(r)];
                    ++r;
                }
                // Records the normal position even when the block was taken from a replacement.
                m_ctrlIdx[s][l] = static_cast<ulong>(c);
                ++c;
            }
            // r stands behind the last replacement consumed, so the used range includes the
            // replacements. Without any, it is just behind the normal positions.
            c = r;
        } else {
            for (ulong l = im.first; l < im.first + im.count; ++l) {
                while (c < size && Flagged(s, m_ctrl[static_cast<ulong>(c)])) ++c;
                if (c >= size) return FailSocket(s, true);
                m_blkMap[s][l] = m_ctrl[static_cast<ulong>(c)];
                m_ctrlIdx[s][l] = static_cast<ulong>(c);
                ++c;
                // Swapping each new block with the first one rotates the image by one. Positions
                // p0, p1, p2 end up as p2, p0, p1: the first logical block gets the last position
                // and the others move up. Block and index are swapped together so that they stay a
                // pair.
                if ((im.flags & kFlagRotate) != 0 && l != im.first) {
                    std::swap(m_blkMap[s][l], m_blkMap[s][im.first]);
                    std::swap(m_ctrlIdx[s][l], m_ctrlIdx[s][im.first]);
                }
            }
        }
        const uint64_t used = c * ppb;  // first page after the used blocks
        // Inclusive last page. Without a reserve the image ends with its last used block.
        const uint64_t end = im.reserve != 0 ? start + uint64_t{im.reserve} * ppb - 1 : used - 1;
        // The used blocks must fit the image's reserve, the reserve the list.
        if (end + 1 < used || (end + 1) / ppb > size || end >= 0xFFFFFFFFu) return FailSocket(s, true);
        L.start = static_cast<ulong>(start);
        L.lastUsed = static_cast<ulong>(used - 1);
        L.end = static_cast<ulong>(end);
        c = (end + 1) / ppb;
    }
    return true;
}

// Places each region's system and data blocks and patches the region's indexes in this socket's
// copy. Only a region in which a system block was replaced has its copy delivered; the others are
// written from the file's own pages.
bool BBMgr_MTK_QPN_V310::MakeFSRemapTable(int s) {
    dbgprintf("BBMgr_MTK_QPN_V310::MakeFSRemapTable() dut %d Start...\n", s);
    for (ulong r = 0; r < m_fsRegion.size(); ++r) {
        const Region& rg = m_fsRegion[r];
        const RegionHeader& h = rg.hdr;
        const ulong* map = m_fsMap.get() + rg.mapOffset;
        uchar* data = m_fsData[s].get() + rg.dataOffset;
        ulong cursor[8];
        // Each group's replacements start at the region's first free entry and move up
        // independently.
        for (ulong& c : cursor) c = h.firstFree;
        const ulong D = rg.dataStart, n = rg.dataBlocks;
        for (ulong pg = 0; pg < rg.dataPages; ++pg) {
            const ulong blk = D + pg / m_pages_per_blk, page = pg % m_pages_per_blk;
            // The data is read again on every run, so patches made for earlier devices do not stay
            // in the copy. Pages are kept whole, spare bytes included, and in the order the file
            // has them.
            GetImageData((blk * m_pages_per_blk + page) * m_page_sz_bytes, data + pg * m_page_sz_bytes,
                         m_page_sz_bytes, false, false);
        }
        auto put16 = [&](ulong x, ulong v) {
            // Maps an offset counted in main bytes onto the buffer, which holds spare bytes after
            // each page. With 2048 + 64 byte pages, x = 2050 becomes 2112 + 2 = 2114.
            const ulong off = (x / m_mainarea_sz_bytes) * m_page_sz_bytes + x % m_mainarea_sz_bytes;
            layout::BusView(data, m_x16).Put16(off, static_cast<uint16_t>(v));
        };
        bool replaced = false;
        for (ulong k = 0; k < h.sysBlocks; ++k) {
            const ulong g = MapGroup(map[k]);
            if (!Flagged(s, MapBlock(map[k]))) {
                // In the image, system blocks follow the n data blocks, hence D + n + k.
                m_blkMap[s][D + n + k] = MapBlock(map[k]);
                continue;
            }
            ulong i = cursor[g];
            while (i < h.entries && !(MapGroup(map[i]) == g && !Flagged(s, MapBlock(map[i])))) ++i;
            if (i >= h.entries) return FailSocket(s, true);
            m_blkMap[s][D + n + k] = MapBlock(map[i]);
            // Entries are numbered within their group by dividing by the group count. With 4
            // groups, entry 22 gives 5; this goes into the slot of system block k, and 6 goes into
            // the group's value near the end of the data as the next number to use.
            const ulong v = i / h.groups;
            put16(2 * k, v);
            put16(h.dataBytes - 16 + 2 * g, v + 1);
            // Moves past the entry taken, so a second bad block of the group gets another one.
            cursor[g] = i + 1;
            replaced = true;
        }
        // Splits the data size over the data blocks. 204800 bytes on blocks of 131072 give 131072
        // and 73728. A non-zero value is what makes MakeFsPage deliver the patched copy.
        if (replaced) {
            ulong left = h.dataBytes;
            for (ulong l = 0; l < n; ++l) {
                const ulong part = left < m_blockMain ? left : m_blockMain;
                m_fsValidBytes[s][D + l] = part;
                left -= part;
            }
        }
        // Data blocks come down from the top of the map while replacements climb from the bottom.
        // The stop at cursor[0] keeps both from taking the same entry, so it must follow the
        // system block loop.
        ulong idx = h.entries;  // one past the next candidate, from the top
        for (ulong l = 0; l < n; ++l) {
            while (idx > cursor[0] && !(MapGroup(map[idx - 1]) == 0 && !Flagged(s, MapBlock(map[idx - 1])))) --idx;
            if (idx <= cursor[0]) return FailSocket(s, true);
            m_blkMap[s][D + l] = MapBlock(map[idx - 1]);
            --idx;
        }
    }
    return true;
}

// Marks each socket's listed bad blocks and builds its maps. The four steps depend on each other:
// the remark block must be flagged first, and the code images start at the end of the boot images.
// A failed step ends that socket only. The result is true when the host is to stop.
bool BBMgr_MTK_QPN_V310::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failAnswer = 1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Every socket is mapped, also after one has failed.
        for (ulong i = 0; i < Listed(s); ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            // A listed block outside the device is ignored, as the flags have one entry per device
            // block.
            if (b < m_dev_blocks) m_blkFlag[s][b] = 1;
        }
        if (!MakeLastGoodBlockTable(s)) continue;
        if (!MakeBootRemapTable(s)) continue;
        if (!MakeCodeRemapTable(s)) continue;
        if (!MakeFSRemapTable(s)) continue;
    }
    return m_failAnswer == 0;
}

// Clears what belongs to the previous devices and keeps what was read from the file. The pointers
// are tested because the notification may arrive before the buffers exist. m_fsData needs no
// reset, as MakeFSRemapTable reads it afresh.
void BBMgr_MTK_QPN_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_blkMap[s].get() != nullptr) std::memset(m_blkMap[s].get(), 0xFF, m_blkMap[s].size() * sizeof(ulong));
        if (m_ctrlIdx[s].get() != nullptr) std::memset(m_ctrlIdx[s].get(), 0xFF, m_ctrlIdx[s].size() * sizeof(ulong));
        if (m_pageBuf[s].get() != nullptr) std::memset(m_pageBuf[s].get(), 0xFF, m_pageBuf[s].size());
        // Bad-block marks are only ever added during placement, so without this the marks and the
        // remark block of the last devices would carry over.
        if (m_blkFlag[s].get() != nullptr) std::memset(m_blkFlag[s].get(), 0, m_blkFlag[s].size());
        if (m_fsValidBytes[s].get() != nullptr)
            std::memset(m_fsValidBytes[s].get(), 0, m_fsValidBytes[s].size() * sizeof(ulong));
    }
}

// ---- Translation ------------------------------------------------------------------

BadBlockMgr::ulong BBMgr_MTK_QPN_V310::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

// Looks up each socket's own physical block. A logical block that was never placed, as on a failed
// socket, or one outside the map answers with the last device block, so the caller gets a number
// inside the device.
void BBMgr_MTK_QPN_V310::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong v = logBlk < m_blkMap[s].size() ? m_blkMap[s][logBlk] : kNone;
        if (v == kNone) {
            dbgprintf("unused %d blk has called\n", static_cast<int>(logBlk));
            phys[s] = m_dev_blocks - 1;
        } else {
            phys[s] = v;
        }
    }
}

// ---- Pages ------------------------------------------------------------------------

void BBMgr_MTK_QPN_V310::MakeBRLYTPage(int s, uchar* page) {
    layout::BusView v(page, m_x16);
    v.Put32(12, m_bootStartPage[s]);
    v.Put32(16, m_bootEndPage[s]);
    for (ulong j = 1; j < m_bootCnt; ++j) {
        v.Put32(20 * j + 8, m_bootLayout[s][j].start);
        v.Put32(20 * j + 12, m_bootLayout[s][j].end);
    }
}

void BBMgr_MTK_QPN_V310::MakeCBRPage(int s, uchar* page) { layout::BusView(page, m_x16).Put32(64, m_cbrStartBlk[s]); }

// The first three fields are list positions, the per-image ones are pages with an inclusive end.
// Image 1 is written at bytes 52 and 56. Entries of a U-image or of a closing B-image keep the
// file's values.
void BBMgr_MTK_QPN_V310::MakeListPage(int s, uchar* page) {
    layout::BusView v(page, m_x16);
    v.Put32(20, m_bootLastBlk[s]);
    v.Put32(24, m_cbrStartBlk[s]);
    v.Put32(28, m_cbrLastBlk[s]);
    for (ulong j = 1; j < m_codeImageCnt; ++j) {
        const ulong f = mImage[j].flags;
        if ((j == m_codeImageCnt - 1 && (f & kFlagBImage) != 0) || (f & kFlagUImage) != 0) continue;
        v.Put32(36 + 16 * j, m_codeLayout[s][j].start);
        v.Put32(40 + 16 * j, m_codeLayout[s][j].end);
    }
}

void BBMgr_MTK_QPN_V310::MakeSpacePage(int s, uchar* page) {
    layout::BusView v(page, m_x16);
    const ulong ppb = m_pages_per_blk;
    for (ulong j = 0; j < kSpaceSlots; ++j) {
        // Slot 0 belongs to code image 1, because the CBR has no slot. A slot without an image, or
        // whose image is a U- or B-image, keeps the file's content.
        const ulong img = j + 1;
        if (img >= m_codeImageCnt || (mImage[img].flags & (kFlagUImage | kFlagBImage)) != 0) continue;
        const Layout& L = m_codeLayout[s][img];
        const ulong w = SpaceSlotWord(j);
        // Pages are turned into list positions. The inclusive end works out by rounding down: with
        // 64 pages per block, end page 959 gives position 14.
        v.Put32(4 * w, L.start / ppb);
        v.Put32(4 * (w + 1), L.lastUsed / ppb);
        v.Put32(4 * (w + 2), L.end / ppb);
    }
    // kNone is written for a U- or B-image that does not exist, so stale values from the file are
    // replaced as well.
    ulong uFirst = kNone, uLast = kNone, bFirst = kNone, bLast = kNone;
    if (m_uImageIdx >= 0) {
        const Layout& L = m_codeLayout[s][static_cast<ulong>(m_uImageIdx)];
        uFirst = L.start / ppb;
        uLast = L.lastUsed / ppb;
    }
    const ulong last = m_codeImageCnt - 1;
    if ((mImage[last].flags & kFlagBImage) != 0) {
        const Layout& L = m_codeLayout[s][last];
        bFirst = L.start / ppb;
        bLast = L.lastUsed / ppb;
    }
    v.Put32(4 * 32, uFirst);
    v.Put32(4 * 33, uLast);
    v.Put32(4 * 34, bFirst);
    v.Put32(4 * 35, bLast);
    // Comes last, once the words above have their final values.
    SpaceChecksum(v);
}

// Writes the list positions of the image's blocks, one 32-bit value each, continuing over as many
// pages as the count needs. It returns false for a page past the table, which then keeps the
// file's data.
bool BBMgr_MTK_QPN_V310::MakeMappingTablePage(int s, ulong img, ulong page, uchar* buf) {
    const TImage& im = mImage[img];
    // When the table begins at page 1, the caller must not pass page 0, or the subtraction would
    // wrap; PageDataGet skips that page.
    const ulong q = (im.flags & kFlagTableAtPage1) != 0 ? page - 1 : page;
    const ulong per = m_mainarea_sz_bytes / 4;
    const uint64_t first = uint64_t{q} * per;
    if (first >= im.count) return false;
    layout::BusView v(buf, m_x16);
    for (ulong k = static_cast<ulong>(first); k < im.count && k < first + per; ++k) {
        // The first entry describes the block after the image's first one, since the first block
        // carries the table itself. With 2048 main bytes a page has 512 entries, so the second
        // table page starts at first + 513.
        const ulong blk = im.first + 1 + k;
        v.Put32(4 * (k - static_cast<ulong>(first)), blk < m_ctrlIdx[s].size() ? m_ctrlIdx[s][blk] : kNone);
    }
    return true;
}

// Supplies a page of the patched file-system data, or false when the file's own page is to be
// used. That is the case for blocks outside a region, for regions without a replacement, and for
// pages behind the valid bytes.
bool BBMgr_MTK_QPN_V310::MakeFsPage(int s, ulong blk, ulong page, uchar* buf) {
    if (m_fsRegionOfBlock.get() == nullptr || blk >= m_fsValidBytes[s].size()) return false;
    const ulong valid = m_fsValidBytes[s][blk];
    if (valid == 0 || page >= DivUp(valid, m_mainarea_sz_bytes)) return false;
    const ulong r = blk < m_fsRegionOfBlock.size() ? m_fsRegionOfBlock[blk] : 0;
    // Valid bytes are set only for data blocks of a region, so a missing region here means the
    // maps contradict each other.
    if (r == 0 || m_fsData[s].get() == nullptr) Raise(kErrAlgoLogic, kFile, "Algo logic error!.\n");
    const Region& rg = m_fsRegion[r - 1];
    dbgprintf("PageDataGet disk %d region %d\n", s, static_cast<int>(r - 1));
    const ulong pg = (blk - rg.dataStart) * m_pages_per_blk + page;
    if (pg >= rg.dataPages) return false;
    std::memcpy(buf, m_fsData[s].get() + rg.dataOffset + pg * m_page_sz_bytes, m_page_sz_bytes);
    return true;
}

void BBMgr_MTK_QPN_V310::MakeRemarkPage(uchar* page) {
    layout::BusView v(page, m_x16);
    // The pattern is at most 511 bytes long, so it cannot reach the BI. The caller has filled the
    // page with 0xFF.
    const ulong len = static_cast<ulong>(std::strlen(m_rmarkPattern.get()));
    for (ulong i = 0; i < len; ++i) v.PutByte(i, static_cast<uint8_t>(m_rmarkPattern.get()[i]));
    v.Put16(kBiOffset, static_cast<uint16_t>(m_goodBi1));
}

// Delivers a page as the device stores it. Each socket starts from the file's page; if one of the
// generators changes it, the result is converted with new parity, otherwise one common conversion
// with the file's spare bytes serves all. The answer is shared unless at least one socket has a
// page of its own.
void BBMgr_MTK_QPN_V310::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                     ImagePageInfo& info) {
    uchar* image[4] = {nullptr, nullptr, nullptr, nullptr};
    BadBlockMgr::PageDataGet(blk, page, mode, image, info);
    const uchar* src = image[0];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
    // The remark block returns before the sector conversion, so the BI stays at byte 512 and no
    // parity is added. Its content does not depend on the socket, so the first buffer serves them
    // all.
    if (blk == 0) {
        std::memset(m_pageBuf[0].get(), 0xFF, m_page_sz_bytes);
        if (page == 0) MakeRemarkPage(m_pageBuf[0].get());
        mode = DATA_MODE_SHARED;
        ptrs[0] = m_pageBuf[0].get();
        return;
    }
    const ulong main = m_mainarea_sz_bytes, spare = m_spare_sz_bytes;
    bool any = false;
    bool gen[MAX_SOCKET_NUM] = {};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* w = m_workBuf.get();
        // Copied again for every socket, or the fields written for one socket would show up in the
        // next one's page.
        std::memcpy(w, src, m_page_sz_bytes);
        const TImage* b0 = m_bootCnt != 0 ? &mBootImage[0] : nullptr;
        const TImage& cbr = mImage[0];
        if (b0 != nullptr && b0->count != 0 && blk == b0->first && page == 1) {
            MakeBRLYTPage(s, w);
            gen[s] = true;
        } else if (cbr.count != 0 && blk == cbr.first) {
            if (page == 0) MakeCBRPage(s, w);
            else if (page == 2) MakeListPage(s, w);
            else if (page == 3) MakeSpacePage(s, w);
            gen[s] = page == 0 || page == 2 || page == 3;
        }
        for (ulong j = 1; j < m_codeImageCnt; ++j) {
            const TImage& im = mImage[j];
            // Images with a table or with rotation carry a mapping table, and only in their first
            // block.
            if ((im.flags & (kFlagTable | kFlagRotate)) == 0 || im.count == 0 || im.first != blk) continue;
            if ((im.flags & kFlagTableAtPage1) != 0 && page == 0) continue;
            if (MakeMappingTablePage(s, j, page, w)) gen[s] = true;
        }
        if (!gen[s] && MakeFsPage(s, blk, page, w)) gen[s] = true;
        if (gen[s]) {
            ToSectorLayout(w, m_pageBuf[s].get(), main, spare, m_x16, true);
            any = true;
        }
    }
    ToSectorLayout(src, m_imageConv.get(), main, spare, m_x16, false);
    if (!any) {
        mode = DATA_MODE_SHARED;
        ptrs[0] = m_imageConv.get();
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    // A socket without a generated page shares the converted file page with the others.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = gen[s] ? m_pageBuf[s].get() : m_imageConv.get();
}

// ---- Bad-block detection ----------------------------------------------------------

int BBMgr_MTK_QPN_V310::BB_MarkQueryPage(int j, int /*blk*/, int& page, ushort* data, ushort* mask) {
    page = j / 2;
    const ulong bi = (j % 2) == 0 ? kGoodBi0 : m_goodBi1;
    if (m_bus_width == 16) {
        for (ulong k = 0; k < m_page_words; ++k) mask[k] = 0xFFFF, data[k] = 0xFFFF;
        // On a 16-bit bus the page is addressed in words, so byte 512 is word 256.
        data[kBiOffset / 2] = static_cast<ushort>(bi);
        mask[kBiOffset / 2] = 0;
    } else if (m_bus_width == 8) {
        for (ulong k = 0; k < m_page_words; ++k) mask[k] = 0xFFFF, data[k] = 0xFFFF;
        // On an 8-bit bus the BI is split with the low byte first: 0x1234 becomes 0x34 at 512 and
        // 0x12 at 513. Each element carries only 8 data bits, so the upper half of its mask stays
        // set.
        data[kBiOffset] = static_cast<ushort>(bi & 0xFF);
        data[kBiOffset + 1] = static_cast<ushort>(bi >> 8);
        mask[kBiOffset] = mask[kBiOffset + 1] = 0xFF00;
    } else {
        Raise(kErrWidth, kFile, "Unsupported data width");
    }
    return 0;
}

int BBMgr_MTK_QPN_V310::BB_MarkAnalyzePageResult(int j, int blk, ushort* result) {
    if (blk < 0 || static_cast<ulong>(blk) >= m_dev_blocks || m_biResult[0].get() == nullptr)
        Raise(kErrParament, kFile, "Parament Error");
    // 8-bit devices: a socket mismatches when either byte of the BI does.
    const ulong r = m_bus_width == 16 ? result[kBiOffset / 2] : (result[kBiOffset] | result[kBiOffset + 1]);
    // The first table holds the mismatches against 0xFFFF, the second those against the indicator,
    // with one bit per socket. BB_GetBadBlockInfo needs both to tell a bad block from the remark
    // block.
    m_biResult[j % 2][static_cast<ulong>(blk)] = static_cast<uchar>(r & 0xFF);
    return static_cast<int>(r & 0xFF);
}

// Turns the two comparison tables into the bad-block table. It returns 0 and leaves the table
// untouched if an active socket has no remark block, because then the BI values do not tell which
// blocks are bad.
int BBMgr_MTK_QPN_V310::BB_GetBadBlockInfo(uchar* table) {
    m_bbInfoFailed = false;
    if (m_biResult[0].get() == nullptr || table == nullptr) {
        m_bbInfoFailed = true;
        return 0;
    }
    ulong remark[MAX_SOCKET_NUM] = {kNone, kNone, kNone, kNone};
    for (int s = 0; s < MAX_SOCKET_NUM && !m_bbInfoFailed; ++s) {
        if (!m_prog_api_p->BlockStateGet(static_cast<uint16_t>(SktLabel(s)))) {
            dbgprintf("Socket %d is not active !\n", SktLabel(s));
            continue;
        }
        const uchar bit = static_cast<uchar>(1u << s);
        bool found = false;
        // Walks down from the top over blocks that match neither value. If 1023 reads 0x0000 and
        // 1022 reads 0x1234, 1022 is the remark block. A block reading 0xFFFF before that ends the
        // search, since the remark block is the last good one.
        for (ulong b = m_dev_blocks; b-- > 0;) {
            if ((m_biResult[0][b] & bit) == 0) break;  // BI 0xFFFF: no remark block at the end
            if ((m_biResult[1][b] & bit) == 0) {
                remark[s] = b;  // counts as good
                found = true;
                break;
            }
        }
        if (!found) {
            char text[96];
            std::snprintf(text, sizeof text, "BBMgr_MTK_QPN_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n",
                          SktLabel(s));
            PostLine(text);
            m_bbInfoFailed = true;
        }
    }
    if (m_bbInfoFailed) return 0;
    std::memcpy(table, m_biResult[0].get(), m_dev_blocks);
    // The remark block differs from 0xFFFF and so appears bad in the copied table. Its bit is
    // cleared for its own socket only, as the other sockets may have theirs elsewhere.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (remark[s] != kNone) table[remark[s]] = static_cast<uchar>(table[remark[s]] & ~(1u << s));
    return 1;
}
