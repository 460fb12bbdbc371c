// Skip_iMX51_2Kpage (0xC5): the i.MX51 skip for 2048 + 64-byte pages with
// bad-block table pages.
//
// On-flash layout (the placement in BBMgr_ImxSkip.h): image data skipped
// past bad blocks from block 0; of each partition of the settings ("SMP
// Partition n Start/End/Length", byte addresses of the main-area space) only
// its image part is programmed, blocks between partitions as the host has
// them. The last two image blocks go to the socket's two highest good
// blocks (N - 1 on the highest); page 0 of each is a table page, every other
// page image data:
//   0 .. 511    two bits per block, 11 good, 00 bad (MtdTable.h's coding),
//               0xFF beyond the device's blocks
//   512 .. 519  "1tbB" 01 FF FF FF (block N - 2) or "Bbt0" 01 FF FF FF (N - 1)
//   520 .. 527  the code of bytes 0 .. 519 (imx51::EncodeTable)
//   528 ..      0xFF
// So the table fits devices of up to 2048 blocks.
#pragma once

#include "BBMgr_ImxSkip.h"
#include "HostBuffer.h"

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_ImxSkip {
public:
    static constexpr int kMaxPartitions = 16;
    static constexpr uint32_t kTablePage = 2112;
    static constexpr uint32_t kPatternAt = 512;
    static constexpr uint32_t kCodeAt = 520;
    static constexpr ulong kTableBlocks = 2;
    static constexpr ulong kMaxBlocks = 2048;

    struct Partition {
        ulong start = 0, end = 0, length = 0, count = 0;  // blocks
    };

    // The factory mark at "Bad Block Marker Offset" (0 when absent).
    BBMgr_Skip_iMX51_2Kpage(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                            ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                            ulong die_area_start, ulong die_image_start, ulong die_area_end, ulong die_image_end,
                            ulong dev_area_size, ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_iMX51_2Kpage>(params); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_iMX51_2Kpage() override;

    // Socket s's table page: 0 the "1tbB" page (block N - 2), 1 "Bbt0" (N - 1).
    const uint8_t* TablePage(int s, int which) const {
        return m_tables.get() != nullptr ? m_tables.get() + (2u * s + which) * kTablePage : nullptr;
    }
    int NumPartitions() const { return m_count; }
    const Partition& PartitionAt(int i) const { return m_parts[i]; }

private:
    uint8_t* Table(int s, int which) const { return m_tables.get() + (2u * s + which) * kTablePage; }
    void ReadPartitions();

    Partition m_parts[kMaxPartitions];
    int m_count = 0;
    HostArray<uint8_t> m_tables;
};
