// BBMgr_MTK_QPN_V310 ("MTK QPN/RV3/DM7 Style V310", 0xE8): places a MediaTek
// IM file on each socket's device around its bad blocks (layout in
// BBMgr_MTK_QPN_V310.cpp, formats in MtkV310Image.h).
#pragma once

#include <cstring>

#include "BBMgr_Qualcomm.h"
#include "HostBuffer.h"
#include "MtkV310Image.h"

class BBMgr_MTK_QPN_V310 : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_MTK_QPN_V310>(p); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkQueryPage(int j, int blk, int& page, ushort* data, ushort* mask) override;
    int BB_MarkAnalyzePageResult(int j, int blk, ushort* result) override;
    int BB_MarkGetNumPages(int /*blk*/) override { return 2; }
    int BB_GetBadBlockInfo(uchar* table) override;
    ~BBMgr_MTK_QPN_V310() override;

    // A host buffer of n elements of a trivially copyable type.
    template <class T>
    using HostArr = HostArray<T>;
    struct Layout {
        ulong start = 0, end = 0, lastUsed = 0;
    };
    struct Region {
        mtkv310::RegionHeader hdr;
        ulong fsImage = 0;
        ulong dataStart = 0;   // first data block
        ulong dataBlocks = 0;
        ulong dataPages = 0;
        ulong mapOffset = 0;   // first entry in m_fsMap
        ulong dataOffset = 0;  // first byte in each socket's m_fsData
    };

    // Read-only views for tests and diagnostics.
    ulong RemarkIndicator() const { return m_goodBi1; }
    bool BbInfoFailed() const { return m_bbInfoFailed; }

private:
    template <class T>
    void Alloc(HostArr<T>& a, ulong n, int fill);
    template <class T>
    void Free(HostArr<T>& a);
    void FreeAll();

    // Image reads: device-byte-order bytes of a main-area structure.
    void GetImageData(ulong offset, uchar* buf, ulong size, bool mainOnly, bool swap16);
    // The image reads of the scheme: device-sized, its own error texts.
    imgrec::ImageReader Reader() const;
    void CheckRange(const mtkv310::TImage& im, const char* what);
    // The steps of Initialize, in order.
    void CheckDeviceGeometry();
    void TakeImageBlocksOut();
    void ReadImHeader();
    void CheckTableOffset(ulong off, uint64_t bytes, const char* text);
    void ReadImageTables();
    void ReadControlList();
    void AllocateSocketBuffers();
    void EnableImageBlocks();
    void ReadRemarkSettings();
    void InitCodeData();
    void InitFSData();
    void EnableBlocks(ulong first, ulong end);

    // Placement; false when the socket failed (answer in m_failAnswer).
    bool FailSocket(int s, bool log);
    bool MakeLastGoodBlockTable(int s);
    bool BadBlockOverNum(int s, const mtkv310::TImage& im);
    bool MakeBootRemapTable(int s);
    bool MakeCodeRemapTable(int s);
    bool MakeFSRemapTable(int s);
    bool Flagged(int s, ulong phys) const { return phys >= m_dev_blocks || m_blkFlag[s][phys] != 0; }

    // Page builders (buffer in image layout, device byte offsets).
    void MakeBRLYTPage(int s, uchar* page);
    void MakeCBRPage(int s, uchar* page);
    void MakeListPage(int s, uchar* page);
    void MakeSpacePage(int s, uchar* page);
    bool MakeMappingTablePage(int s, ulong img, ulong page, uchar* buf);
    bool MakeFsPage(int s, ulong blk, ulong page, uchar* buf);
    void MakeRemarkPage(uchar* page);

    bool m_x16 = false;
    ulong m_blockBytes = 0, m_blockMain = 0;
    HostArr<uchar> m_biResult[2];
    bool m_bbInfoFailed = false;
    HostArr<char> m_rmarkPattern;
    ulong m_goodBi1 = 0x1234;
    HostArr<ulong> m_blkMap[MAX_SOCKET_NUM];
    HostArr<ulong> m_ctrlIdx[MAX_SOCKET_NUM];
    HostArr<uchar> m_blkFlag[MAX_SOCKET_NUM];
    HostArr<uchar> m_pageBuf[MAX_SOCKET_NUM];
    HostArr<uchar> m_workBuf;
    HostArr<uchar> m_imageConv;
    mtkv310::ImHeader m_imHeader;
    HostArr<mtkv310::TImage> mBootImage, mImage;
    ulong m_bootCnt = 0, m_codeImageCnt = 0, m_fsImageCnt = 0;
    int m_uImageIdx = -1;
    HostArr<ulong> m_ctrl;  // the control list's physical blocks
    HostArr<Layout> m_bootLayout[MAX_SOCKET_NUM];
    HostArr<Layout> m_codeLayout[MAX_SOCKET_NUM];
    ulong m_bootStartPage[MAX_SOCKET_NUM] = {}, m_bootEndPage[MAX_SOCKET_NUM] = {};
    ulong m_bootLastBlk[MAX_SOCKET_NUM] = {}, m_cbrStartBlk[MAX_SOCKET_NUM] = {}, m_cbrLastBlk[MAX_SOCKET_NUM] = {};
    ulong m_normalCBRBlockCount = 0;
    HostArr<Region> m_fsRegion;
    HostArr<ulong> m_fsMap;
    HostArr<uchar> m_fsData[MAX_SOCKET_NUM];
    HostArr<ulong> m_fsValidBytes[MAX_SOCKET_NUM];
    HostArr<ulong> m_fsRegionOfBlock;  // region index + 1 of a data block, 0 = none
    int m_failAnswer = 1;
    HostArr<uchar> m_scratch, m_scratch2;  // reads of Initialize, freed with the rest
};
