// The MediaTek V310 IM file and the control pages that the V310 scheme
// writes: record formats, their field accessors and the page builders.
//
// IM file: a picture of the target device, block after block, every page
// main area then spare area. Its description structures lie in the main
// areas only (a structure continues in the next page's main area) and every
// multi-byte value is little-endian in the device's byte order; on a 16-bit
// device the image buffer holds each bus word high byte first, so the bytes
// of every pair are exchanged before a structure is read.
//   header (48 bytes at offset 0): u16 pageSize @0, u16 blockSize (KiB) @2,
//     u8 ioWidth @8, FeatureSet (3 bytes) @9, u16 FDMVer @12, u16 ECCVer @14,
//     u32 IMEXVer @16, u32 boot-table / image-table / control-list offsets
//     @32/@36/@40, u16 boot count @44, u16 image count @46;
//   tImage (16 bytes): first block, block count, flags, reserve;
//   control list: u32 size, then size u32 physical blocks;
//   file-system region header (48 bytes, at page 0 of the region's first
//     block, raw): lead blocks @0, groups @4, map entries @8, system blocks
//     @12, first free index @20, data bytes @28; then the map entries
//     (block << 8 | group).
// Control pages (values u32 little-endian in device byte order at byte
// offsets of the main area; everything else as in the image):
//   BRLYT (boot image 0, page 1): @12 boot image 1 start page, @16 end page
//     of the boot area, per boot image j >= 1 @20j+8 start, @20j+12 end page;
//   CBR (CBR block, page 0): @64 first control position of the CBR area;
//   list (page 2): @20 last boot block, @24/@28 first/last CBR block, per
//     listed code image j @36+16j start page, @40+16j last reserved page;
//   space (page 3): 68 words, slots of three words per code image 1..20,
//     U-/B-image words 32..35, word 67 the sum of words 0..66;
//   mapping table (first block of a code image with 0x01/0x40): one control
//     position per word;
//   remark block: pattern text from byte 0, 16-bit indicator at byte 512.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "ImageRecords.h"
#include "MtkV310Ecc.h"
#include "PageLayout.h"
#include "platform/Endian.h"

namespace mtkv310 {

using ulong = BadBlockMgr::ulong;

constexpr ulong kHeaderBytes = 48;
constexpr ulong kImageRecordBytes = 16;
constexpr ulong kRegionHeaderBytes = 48;
constexpr ulong kSpaceWords = 68;
constexpr ulong kSpaceSlots = 20;
constexpr ulong kNone = 0xFFFFFFFFu;

// Image-table flags.
constexpr ulong kFlagTable = 0x01;
constexpr ulong kFlagFs = 0x04;
constexpr ulong kFlagUImage = 0x10;
constexpr ulong kFlagTableAtPage1 = 0x20;
constexpr ulong kFlagRotate = 0x40;
constexpr ulong kFlagBImage = 0x80;

// Header values the scheme accepts.
constexpr ulong kFdmVer = 0x500;
constexpr ulong kEccVer = 3;
constexpr ulong kImexVer = 1;

// Little-endian fields of a structure in device byte order.
inline ulong Le32(const uint8_t* p, ulong off) { return hw::load_le32(p + off); }
inline ulong Le16(const uint8_t* p, ulong off) { return hw::load_le16(p + off); }

struct ImHeader {
    ulong pageSize = 0, blockSizeKiB = 0, ioWidth = 0, featureSet = 0, fdmVer = 0, eccVer = 0, imexVer = 0;
    ulong bootOffset = 0, imageOffset = 0, ctrlOffset = 0, bootCount = 0, imageCount = 0;
    static ImHeader Parse(const uint8_t* dev);  // 48 bytes, device byte order
};

struct TImage {
    ulong first = 0, count = 0, flags = 0, reserve = 0;
    static TImage Parse(const uint8_t* dev);  // 16 bytes, device byte order
};

struct RegionHeader {
    ulong lead = 0, groups = 0, entries = 0, sysBlocks = 0, firstFree = 0, dataBytes = 0;
    static RegionHeader Parse(const uint8_t* dev);
};

// The records' fields (little-endian in device byte order).
inline constexpr imgrec::Field<ImHeader> kHeaderFields[] = {
    {&ImHeader::pageSize, 0, 2},     {&ImHeader::blockSizeKiB, 2, 2}, {&ImHeader::ioWidth, 8, 1},
    {&ImHeader::featureSet, 9, 3},   {&ImHeader::fdmVer, 12, 2},      {&ImHeader::eccVer, 14, 2},
    {&ImHeader::imexVer, 16, 4},     {&ImHeader::bootOffset, 32, 4},  {&ImHeader::imageOffset, 36, 4},
    {&ImHeader::ctrlOffset, 40, 4},  {&ImHeader::bootCount, 44, 2},   {&ImHeader::imageCount, 46, 2},
};
inline constexpr imgrec::Field<TImage> kImageFields[] = {
    {&TImage::first, 0, 4}, {&TImage::count, 4, 4}, {&TImage::flags, 8, 4}, {&TImage::reserve, 12, 4}};
inline constexpr imgrec::Field<RegionHeader> kRegionFields[] = {
    {&RegionHeader::lead, 0, 4},       {&RegionHeader::groups, 4, 4},     {&RegionHeader::entries, 8, 4},
    {&RegionHeader::sysBlocks, 12, 4}, {&RegionHeader::firstFree, 20, 4}, {&RegionHeader::dataBytes, 28, 4},
};
static_assert(imgrec::RecordBytes(kHeaderFields) == kHeaderBytes);
static_assert(imgrec::RecordBytes(kImageFields) == kImageRecordBytes);
static_assert(imgrec::RecordBytes(kRegionFields) <= kRegionHeaderBytes);

inline ImHeader ImHeader::Parse(const uint8_t* dev) { return imgrec::Parse(dev, kHeaderFields); }
inline TImage TImage::Parse(const uint8_t* dev) { return imgrec::Parse(dev, kImageFields); }
inline RegionHeader RegionHeader::Parse(const uint8_t* dev) { return imgrec::Parse(dev, kRegionFields); }

inline ulong MapBlock(ulong entry) { return entry >> 8; }
inline ulong MapGroup(ulong entry) { return entry & 0xFFu; }

// The sector layout: 512 main + 16 spare bytes per sector, the BCH parity
// at sector bytes 520..526, the spare bytes beyond the sectors' 16 each
// after the last sector.
constexpr layout::SectorLayout kSectorLayout{kSectorData, kSectorSpare, kParityOffset - kSectorData, kParityBytes,
                                             true};

// Page-layout conversion: image layout (main, then spare) to sector layout
// (512 main + 16 spare bytes per sector, the spare bytes beyond the
// sectors' 16 each after the last sector). With ecc every sector gets its
// BCH parity (in device byte order).
void ToSectorLayout(const uint8_t* img, uint8_t* out, ulong mainBytes, ulong spareBytes, bool x16, bool ecc);

// Whether a page of mainBytes can hold the pages' fields.
inline bool BrlytFits(ulong bootCount, ulong mainBytes) {
    return bootCount < 2 || 20ull * (bootCount - 1) + 16 <= mainBytes;
}
inline bool ListFits(ulong codeCount, ulong mainBytes) {
    return codeCount < 2 || 36ull + 16ull * (codeCount - 1) + 8 <= mainBytes;
}
constexpr ulong kSpaceBytes = 4 * kSpaceWords;
constexpr ulong kCbrFieldEnd = 68;

// Space-page slot word of code image j + 1 (j = 0..19).
inline ulong SpaceSlotWord(ulong j) { return j < 10 ? 2 + 3 * j : 6 + 3 * j; }
// Writes the checksum word 67 over words 0..66.
void SpaceChecksum(layout::BusView& v);

}  // namespace mtkv310
