// BBMgr_Skip_HCC_EFFS ("Skip HCC EFFS", 0xA6): the plain skip placement and a
// bad-block list page for the target's EFFS file system (layout in the
// source file).
#pragma once

#include "BBMgr_Skip.h"
#include "HostBuffer.h"

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    BBMgr_Skip_HCC_EFFS(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                        ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                        ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                        ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_HCC_EFFS>(params); }

    void Initialize() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_HCC_EFFS() override;

    // The 32-bit bit-position code of len bytes (a multiple of 4, read as
    // little-endian words): the XOR over every set bit k of (k + 1) x 0xFFFF,
    // which is (k << 16) | (0xFFFF - k); four bytes out (when out is not
    // null), low byte first.
    static ulong CalculateECC_SpareArea(uchar* out, const uchar* page, ulong len);
    // The scheme's CRC of len bytes (x^32 + x^16 + x^12 + x^5 + 1 reflected,
    // the shifting register starting at 1, no final inversion); four bytes
    // out, low byte first. No data leaves the starting value.
    static ulong CalculateECC_Page63_CRC32(uchar* out, const uchar* data, ulong len);
    // One byte's step of that CRC, on the register as the target holds it.
    static ulong CRC32Helper(ulong crc, uchar byte);

private:
    void BuildListPage(int s);

    ulong m_ListPageSize;
    HostBuffer m_pListPage[MAX_SOCKET_NUM];
};
