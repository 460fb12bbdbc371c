// Partition schemes whose layout comes from settings of their own rather
// than the 16-partition table:
//
//   0x9  BBMgr_QualcommEFS      boot/code partition from block 0, EFS area
//   0x38 BBMgr_Qualcomm6280EFS  from a given device block, the image's
//   0x2B BBMgr_QualcommSkipEFS  padding between them (placed by 0x2B only)
//   0x5D BBMgr_QuenbyMP         boot code, tokens and OS image, each skipped
//                               from its own first block, with reserve blocks
//   0xCB BBMgr_WendalSkipType   a 4-block boot partition in blocks 0..7, the
//                               file-system data (right after it in the
//                               image) from block 8
//   0xD5 BBMgr_MTK_MTD_MP       up to 32 partitions given as main-area byte
//                               offsets, each on the good blocks after its
//                               nominal start counted from block 0
//
// None writes page content of its own: every programmed page is the image
// page; the layout is the placement, the range and the per-socket failures.
#pragma once

#include <span>

#include "BBMgr_Qualcomm.h"
#include "BBMgr_Skip.h"
#include "PartitionLayout.h"

// ---- EFS ------------------------------------------------------------------------------

// On-flash layout: image blocks 0 .. boot - 1 on the good blocks from device
// block 0; image blocks image FS start .. NumBlocksProgGet - 1 on the good
// blocks from the device FS start. The image blocks between (the padding)
// are not programmed; 0x2B places them on the good blocks after the boot
// data as far as they fit below the device FS start. The blocks between the
// boot data and the device FS start absorb the boot partition's bad blocks.
class BBMgr_EfsLayout : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    using BBMgr_Qualcomm::BlockNumTranslate;

    // The per-socket checks of BadBlocksReadNotify, in a class's order.
    enum class Check {
        kListedOverPadding,  // "Reserved block array too small, ..."
        kFsStartBad,         // "Device FS Start block is bad on DUT %d."
        kTooManyBeforeFs,    // "There are too many bad blocks before the FS start ..."
    };

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    // The image page; a socket whose map entry lies beyond the device, or
    // that the scheme failed, gets none.
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    ulong ImageFSStart() const { return m_ImageFSStart; }
    ulong DeviceFSStart() const { return m_DeviceFSStart; }
    ulong BootCodeSize() const { return m_BootCodeSize; }
    ulong PaddingBlocks() const { return m_PaddingBlocks; }
    const partition::BlockMaps& Maps() const { return m_maps; }

protected:
    struct Sites {
        ErrorSite fsOrder;      // "Device FS start is less than the Image FS start."
        ErrorSite bootSize;     // "Boot/Code Partition Size exceeds the Image FS start."
        ErrorSite fsBeyond;     // "Device FS start exceeds device size."
        ErrorSite alloc;        // no host buffer for the maps
    };
    virtual std::span<const Check> Checks() const = 0;
    virtual bool PlacesPadding() const { return false; }
    virtual const char* FileName() const = 0;
    virtual const Sites& ErrorSites() const;
    void MapBlocks();

    ulong m_ImageFSStart = 1023;
    ulong m_DeviceFSStart = 1023;
    ulong m_PaddingBlocks = 0;
    ulong m_BootCodeSize = 900;
    partition::BlockMaps m_maps;
    unsigned m_failedMask = 0;
};

class BBMgr_QualcommEFS : public BBMgr_EfsLayout {
public:
    using BBMgr_EfsLayout::BBMgr_EfsLayout;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_QualcommEFS>(params); }
    ~BBMgr_QualcommEFS() override;

protected:
    std::span<const Check> Checks() const override;
    const char* FileName() const override;
};

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    using BBMgr_QualcommEFS::BBMgr_QualcommEFS;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Qualcomm6280EFS>(params); }
    ~BBMgr_Qualcomm6280EFS() override;

protected:
    std::span<const Check> Checks() const override;
    const char* FileName() const override;
};

class BBMgr_QualcommSkipEFS : public BBMgr_EfsLayout {
public:
    using BBMgr_EfsLayout::BBMgr_EfsLayout;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_QualcommSkipEFS>(params); }
    ~BBMgr_QualcommSkipEFS() override;

protected:
    std::span<const Check> Checks() const override;
    bool PlacesPadding() const override { return true; }
    const char* FileName() const override;
};

// ---- Three partitions with reserves ---------------------------------------------------

// On-flash layout, with B, TM, T and O from the settings: boot code on
// device blocks 0 .. T - 1, tokens on T .. O - 1, OS image from O on; image
// block b goes to the (b - area start)-th good block of its area. The last
// B blocks before T and the last TM before O are reserves that are not
// programmed; a reserve image block translates to the highest block good on
// every socket.
class BBMgr_QuenbyMP : public BadBlockMgr {
public:
    BBMgr_QuenbyMP(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                   ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                   ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                   ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_QuenbyMP>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;
    ~BBMgr_QuenbyMP() override;

private:
    bool IsReserve(ulong blk) const;

    ulong m_dwBootCodeMaxBB = 0;
    ulong m_dwTokensMaxBB = 0;
    ulong m_dwTokensPhyStartBlock = 0;
    ulong m_dwOSImagePhyStartBlock = 0;
};

// ---- Two partitions with a compacted image --------------------------------------------

// On-flash layout: image blocks 0..3 (the boot partition) on the good blocks
// of device blocks 0..7; image blocks 4 .. L + 3 (the file system, L from
// "Wendal FileSystem Partition Length") on the good blocks from device
// block 8. Image blocks from L + 4 on are not programmed.
class BBMgr_WendalSkipType : public BBMgr_Skip {
public:
    BBMgr_WendalSkipType(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                         ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                         ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                         ulong bb_mark_offset);
    using BBMgr_Skip::BlockNumTranslate;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_WendalSkipType>(params); }

    static constexpr int kParts = 2;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_WendalSkipType() override;

    const partition::PartitionSpec& Partition(int i) const { return m_parts[i]; }
    ulong Allowed(int i) const { return m_allowed[i]; }
    ulong PartBadBlocks(int s, int i) const { return m_partBad[s][i]; }

private:
    partition::PartitionSpec m_parts[kParts]{};
    ulong m_firstImage[kParts]{};
    ulong m_allowed[kParts]{};
    ulong m_partBad[MAX_SOCKET_NUM][kParts]{};
    partition::BlockMaps m_maps;
    unsigned m_failedMask = 0;
};

// ---- Byte-offset partitions -----------------------------------------------------------

// On-flash layout: partition i's image blocks (its data follow those of
// every lower-numbered partition in the image) go to the good blocks whose
// ordinal, counted from device block 0, starts at the partition's nominal
// start; every bad block below moves them. Image blocks of no partition are
// not programmed.
class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    BBMgr_MTK_MTD_MP(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                     ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                     ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                     ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MTK_MTD_MP>(params); }

    static constexpr int kParts = 32;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    ~BBMgr_MTK_MTD_MP() override;

    bool IsPartitionUsed(ulong n) const { return n < kParts && m_PartPhyStart[n] != partition::kUnused; }
    ulong PhyStart(int i) const { return m_PartPhyStart[i]; }
    ulong DataStart(int i) const { return m_PartDataStart[i]; }
    ulong DataBlocks(int i) const { return m_PartDataBlocks[i]; }

private:
    // The lowest used partition whose data hold blk; -1 when none.
    int PartitionOf(ulong blk) const;

    ulong m_PartPhyStart[kParts]{};
    ulong m_PartDataStart[kParts]{};
    ulong m_PartDataBlocks[kParts]{};
};
