// BBMgr_FeldoraZK4_Skip ("Feldora Bad Block Management", 0x76): skipping
// inside three fixed areas of a 2048-block device and the OKNFS system
// block in pages 0 to 7 of block 0 (layout in the source file).
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgr_FeldoraZK4_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_FeldoraZK4_Skip>(params); }

    static const char* const m_sBootDMSSSize;  // "Feldora_Skip: Boot and DMSS Size (in blocks)"
    static const char* const m_sData1Size;     // "Feldora_Skip: Data 1 Size (in blocks)"
    static const char* const m_sData2Size;     // "Feldora_Skip: Data 2 Size (in blocks)"
    static const char m_OKNFS_SYS_VER[];       // "OKNFS_SYS_FAT_100S"
    static const char m_nand_nfs_id[];         // "OKNFS1S0" (8 bytes used)

    static constexpr ulong kSysParamBytes = 16384;
    static constexpr ulong kRawPageBytes = 2112;
    static constexpr ulong kSysPages = 8;
    static constexpr ulong kSysImageBytes = kSysPages * kRawPageBytes;  // 16896
    static constexpr ulong kChunkBytes = 528;
    static constexpr ulong kChunkMessageBytes = 520;
    static constexpr ulong kRegionEntriesMax = 507;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_FeldoraZK4_Skip() override;

    // The codeword of one chunk: in's 520 bytes with each group of four
    // reversed, then the 8 parity bytes (528 bytes out).
    static void ecc_gen_ecc(const uchar* in, uchar* out);
    static void shm_gen_ecc520(const uchar* in, uchar* out) { ecc_gen_ecc(in, out); }
    static ulong SwapEndian(ulong v);
    // The partition a device block lies in: 2 from block 1024, 1 from 384.
    static int getLogicalPartion(ulong block);

    // Socket s's parameter image and raw system block (null before the
    // devices' lists are read).
    const uchar* SysParam(int s) const { return m_SysParam_p[s].Bytes(); }
    const uchar* SysBlockImage(int s) const { return m_SysBlockImage_p[s].Bytes(); }

private:
    // True when the host does not go on with a socket failed here.
    bool BMPBufferGenerate();
    bool MapBlocks(int socket);
    void init_system_block(int socket);
    void fill_zk4_system_parameters(int socket);
    // False when the partition's region is full.
    bool add_bad_block(int drive, ulong block);
    void gen_nand_system_block_image(int socket);
    void DumpPage(int socket, const uchar* page) const;

    ulong m_Data1Start = 384;
    ulong m_Data2Start = 1024;
    ulong m_Data2End = 2047;
    ulong m_BootDMSSBlocks = 0, m_Data1Blocks = 0, m_Data2Blocks = 0;
    HostArray<ulong> m_BlockMap_p[MAX_SOCKET_NUM];
    HostBuffer m_SysParam_p[MAX_SOCKET_NUM];
    HostBuffer m_SysBlockImage_p[MAX_SOCKET_NUM];
    uchar* m_CurSysParam_p = nullptr;
};
