// BBMgr_TI_XL_FFX3 ("TI X-Loader and FFX3.0", 0x8D): two boot images, each
// skip-mapped inside its partition with padding blocks behind it, then a
// FlashFX 3.0 file-system partition to the device end with the map page
// of BBMgrDatalight_v3 in partition-relative values and the walk of 0x8E.
//
// See BBMgr_TI_XL_FFX3.cpp for the layout.
#pragma once

#include "BBMgr_Datalight_v3.h"

class BBMgr_TI_XL_FFX3 : public BBMgrDatalight_v3 {
public:
    using BBMgrDatalight_v3::BBMgrDatalight_v3;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_TI_XL_FFX3>(params); }

    static constexpr ulong kDefaultImg1Start = 0;
    static constexpr ulong kDefaultImg2Start = 53;
    static constexpr ulong kDefaultFsStart = 165;
    static constexpr ulong kDefaultImg1Size = 52;
    static constexpr ulong kDefaultImg2Size = 56;
    // The file system's reserve: 3 / 128 of its partition.
    static constexpr ulong kFsReservePer128 = 3;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    bool HasSpecialBBmark() override { return false; }
    bool BMPBufferGenerate() override;
    ~BBMgr_TI_XL_FFX3() override;

    // The skip maps of every socket; true when the host stopped for a
    // socket whose image ran onto the next area (the sockets of `failed`,
    // failed already, are not failed again).
    bool MapBlocks(unsigned failed = 0);
    // The file system's reserve Rf and its user blocks FSU.
    ulong FsReserve() const { return (m_dev_blocks - m_fs_start) * kFsReservePer128 / 128; }
    ulong FsUserBlocks() const { return (m_dev_blocks - m_fs_start) - FsReserve(); }

    // ---- Members, in declaration order -------------------------------------
    HostArray<ulong> m_skip_map_p[MAX_SOCKET_NUM];
    ulong m_img1_pad = 0;
    ulong m_img2_pad = 0;
    ulong m_img1_start = kDefaultImg1Start;
    ulong m_img2_start = kDefaultImg2Start;
    ulong m_fs_start = kDefaultFsStart;
    ulong m_img1_size = kDefaultImg1Size;
    ulong m_img2_size = kDefaultImg2Size;
    const char* m_img1_start_name = "TI Parition: 1st Image Start Block";
    const char* m_img2_start_name = "TI Partition: 2nd Image Start Block";
    const char* m_fs_start_name = "TI Partition: FS Image Start Block";
    const char* m_img1_size_name = "TI Partition: 1st Image Code Size (blocks)";
    const char* m_img2_size_name = "TI Partition: 2nd Image Code Size (blocks)";
    ulong m_last_blk = 0;
};
