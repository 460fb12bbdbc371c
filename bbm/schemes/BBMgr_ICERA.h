// The modem layouts: BBMgr_ICERA ("BBM ICERA", 0x98) and
// BBMgr_ICERA_4bitECC ("BBM ICERA 4bit ECC", 0xF0), one body.
//
// On-flash layout (logical blocks; H = "ICERA: Header Copies"):
//   - blocks 0 .. H-1: one header copy per block, never relocated. Page 0
//     is the header: the image page with, little-endian in the device's
//     byte order, the checksum of bytes 4..59 at 0, the device's blocks at
//     16, the copy's own block at 20 and at 24..39 the first device block of
//     each of the four boot-code copies on this socket (0xF0 also the last
//     block of copy 3 at 56). Page 1 is the socket's bad-block bitmap (bit
//     b % 8 of byte b / 8 set for bad block b, spare 0xFF). Both pages carry
//     a code per 528-byte fragment at spare 16 j + 8: 2 bytes (0x98) or an
//     8-byte BCH-4 code (0xF0). The other pages are the image's;
//   - blocks H .. H + copies x boot blocks - 1: the boot-code copies, then
//     spare blocks of the boot area up to "ICERA: Filesystem Start Block";
//     the area skips bad blocks from H on, its spare blocks are never
//     programmed;
//   - up to five file-system partitions from there, each skipping bad
//     blocks from its own start into its spare room (up to the next
//     partition, the last one m_blk_bad_max blocks); file-system blocks
//     outside every partition's data are never programmed.
// At power-up the scheme reads the H bitmaps back (the table-style scan)
// in place of the factory marks.
//
// What differs between the two lives in three hooks: the header's field at
// 56 (Variant), the fragment codes (FragmentCodes) and the bitmap page's
// check (BitmapPageGood).
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "IceraEcc.h"

class IceraLayout : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static constexpr int kPartitions = 5;
    static const char* const SPNAMEs_FILESYSTEMPRTs_START_BLK[kPartitions];
    static const char* const SPNAMEs_FILESYSTEMPRTs_DATABLKs[kPartitions];

    // Header page fields (device byte order, little-endian).
    static constexpr ulong kChecksumAt = 0;
    static constexpr ulong kChecksumFrom = 4;
    static constexpr ulong kChecksumBytes = 56;  // bytes 4..59
    static constexpr ulong kDevBlocksAt = 16;
    static constexpr ulong kCopyIndexAt = 20;
    static constexpr ulong kBootCopiesAt = 24;
    static constexpr ulong kBootPositions = 4;  // always four, whatever the copies
    static constexpr ulong kLastBootBlockAt = 56;
    static constexpr ulong kHeaderPage = 0;
    static constexpr ulong kBitmapPage = 1;
    static constexpr char kMismatchText[] = "BB_TableAnalyzeResult ECC mismatch!\n";

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return SkipBlocksProg(); }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0 ? 1 : 0; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int index, ushort** pages) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_dwNumHeaderCpy); }
    int BB_GetBadBlockInfo(uchar* table) override;

    // The valid partition whose data blocks hold blk, -1 when none.
    int FindFSPartition(ulong blk) const;
    static ulong CalculateChecksumI4(const uchar* bytes, ulong len) { return icera::CalculateChecksumI4(bytes, len); }

    // ---- The layout as Initialize left it (for tests) ----------------------
    bool PartitionValid(int p) const { return m_dwFSPartStart[p] < SkipBlocksProg() && m_dwFSPartBlocks[p] != 0; }
    ulong PartStart(int p) const { return m_dwFSPartStart[p]; }
    ulong PartBlocks(int p) const { return m_dwFSPartBlocks[p]; }
    ulong PartBBMax(int p) const { return m_dwFSPartBBMax[p]; }
    ulong BootAreaSpare() const { return m_dwBBallowedWithinBootArea; }
    int LastTableIndex() const { return m_dwLastTableIdx; }

protected:
    struct Variant {
        const char* cls;     // the class name of the debug texts
        const char* file;    // the source file name of its errors
        bool lastBootField;  // the header's field at 56
        uint32_t codeBytes;  // code bytes per fragment
    };
    virtual const Variant& Names() const = 0;
    // Fills every fragment's code of a page in bus order (left in bus order).
    virtual void FragmentCodes(uchar* page) = 0;
    // True when socket s's bitmap page, read back into m_readPageBuf[s] (bus
    // order), carries the right codes; posts the mismatch otherwise.
    virtual bool BitmapPageGood(int s) = 0;

    // A page between bus order and the device's byte order (the same swap).
    void DeviceOrder(uchar* page) {
        if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
    }
    // The four boot-copy starts and the last block of copy 3 on socket s.
    void BootPositions(ulong first[kBootPositions][MAX_SOCKET_NUM], ulong last[MAX_SOCKET_NUM]);
    void BuildHeader(int s, ulong blk, const uchar* image, const ulong first[kBootPositions][MAX_SOCKET_NUM],
                     const ulong last[MAX_SOCKET_NUM]);
    void BuildBitmap(int s);
    void PartitionSettings(ulong progBlocks);
    void PartitionSpares();
    void TakeOutUnprogrammed(ulong progBlocks);
    void PostFailure(int s, const char* text, bool& stop);

    ulong m_dwRBAStart = 0;
    ulong m_dwRBABlocks = 0;
    ulong m_dwUBAStart = 0;
    ulong m_dwUBABlocks = 0;
    int m_dwLastTableIdx = -1;
    uchar* m_BadBlockInfo_p = nullptr;
    ulong m_dwNumHeaderCpy = 4;
    ulong m_dwMaxBBallowedWithinHeaderArea = 0;
    ulong m_dwBootCodeBlocks = 1;
    ulong m_dwBootCodeCopies = 4;
    ulong m_dwImageFSStartBlock = 16;
    ulong m_dwFSPartStart[kPartitions] = {};
    ulong m_dwFSPartBlocks[kPartitions] = {};
    ulong m_dwFSPartBBMax[kPartitions] = {};
    ulong m_dwBBallowedWithinBootArea = 0;
    HostBuffer m_hdrPageBuf[MAX_SOCKET_NUM], m_bbmPageBuf[MAX_SOCKET_NUM], m_outPageBuf[MAX_SOCKET_NUM];
    // The pages the table-style scan reads back, per socket.
    HostBuffer m_readPageBuf[MAX_SOCKET_NUM];
    HostBuffer m_badBlockInfoBuf;  // owns m_BadBlockInfo_p
};

class BBMgr_ICERA final : public IceraLayout {
public:
    using IceraLayout::IceraLayout;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_ICERA>(params); }
    ~BBMgr_ICERA() override;

    static uint16_t mphalnand_ECCCalculate(const uchar* fragment) { return icera::mphalnand_ECCCalculate(fragment); }

protected:
    const Variant& Names() const override;
    // A 2-byte code per fragment.
    void FragmentCodes(uchar* page) override;
    // Fragment by fragment, with the debug lines of the first mismatch.
    bool BitmapPageGood(int s) override;
};

class BBMgr_ICERA_4bitECC final : public IceraLayout {
public:
    using IceraLayout::IceraLayout;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_ICERA_4bitECC>(params); }
    ~BBMgr_ICERA_4bitECC() override;

    static void CalculateParity(ulong len, const uchar* data, uchar out[8]) { icera::CalculateParity(len, data, out); }
    // Every fragment's BCH code of a page in bus order.
    void Calculate4bitECC(uchar* page);

protected:
    const Variant& Names() const override;
    // An 8-byte BCH code per fragment, the header's field at 56.
    void FragmentCodes(uchar* page) override { Calculate4bitECC(page); }
    // The whole spare area recomputed and compared.
    bool BitmapPageGood(int s) override;
};
