// BBMgr_MPF_MECC ("MPF MECC", 0xEA) and BBMgr_MPF_IECC ("MPF IECC", 0x101):
// the 16 "QMP" partitions with bad blocks skipped inside each, on the frame
// of the partition schemes with a table among the last blocks
// (BBMgr_NfcFamily.h), with the family's spare-area mark descriptor.
//
// On-flash layout of 0xEA: a Linux-MTD style table (MtdTable.h) at the top
// of the device, read back at power-up from page 0 of the last four blocks
// ("Bbt0", version 1 at physical 512; table byte k at k + 16 (k / 512);
// only the pair 11 is good), its block programmed first.
//   - "BBT Enabled" set (or missing): the image carries the table pages;
//     every partition, the last too, is walked and programmed from the image.
//   - "BBT Enabled" 0: the last partition ends at the last block; its top
//     Length image blocks go, from End down, to the socket's good blocks
//     from End down (image block N - 1 the table "Bbt0", N - 2 the mirror
//     "1tbB"); page 0 of those two is the socket's table page, built as the
//     Linux-MTD page (four 528-byte chunks with their Reed-Solomon codes; the
//     rest of the page 0xFF), exchanged to bus order on a 16-bit bus.
//
// On-flash layout of 0x101: every partition walked, the image's pages as
// they are; the device's on-die ECC is on for every block from "Internal
// ECC Starting Block #" up. No table.
#pragma once

#include "BBMgr_NfcFamily.h"

class BBMgr_MPF_MECC : public BBMgr_NfcFamily {
public:
    using BBMgr_NfcFamily::BBMgr_NfcFamily;
    using BBMgr_NfcFamily::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MPF_MECC>(params); }

    static constexpr ulong kTableBlocksMax = 4096;  // blocks a table page covers
    // The code bytes of sector 0 of the empty table pages.
    static constexpr uint8_t kPrimaryEcc[9] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    static constexpr uint8_t kMirrorEcc[9] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

    void Initialize() override;
    int GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(ulong index, ulong* out) override;
    ~BBMgr_MPF_MECC() override;

    // A Hamming code over the 512 bytes at data into ecc[0..3] (offset plays
    // no part): ecc[0] = ~(O >> 8), ecc[1] = ~O, ecc[2] = ~(E >> 8), ecc[3] =
    // ~E, E and O the even and odd column and line parities (12 bits each).
    static void ComputeECC_V1(const uint8_t* data, uint8_t* ecc, ulong offset);

    ulong BbtEnabled() const { return m_BBTEnabled; }

protected:
    const Traits& Member() const override;
    ulong TableCapacity() const override { return kTableBlocksMax; }
    void CheckTableSize() override;
    void LogBuildLine() override;
    bool WalksPartition(int n) const override { return m_BBTEnabled != 0 || n != m_NumPartitions - 1; }
    bool PlacedFromStart(int n) const override { return WalksPartition(n); }
    void MapTablePartition(int s, int n, const ulong* bad, ulong count) override;
    void CheckTableRoom() override;
    void PlanTableBlocks() override;
    ulong TableImageBlocks(ulong* /*out*/) const override { return 0; }
    bool Recognise(int s, const uchar* page) const override;
    ulong TableByteAt(ulong k) const override;
    void ScanStart(int index) override;
    void PageRead(int s, int index, const uchar* page) override;
    void Recognised(int s, ulong blk, int index) override;
    void OwnBlockMarked(int s, ulong blk, int index, ulong offset) override;
    void DebugOutput() override;
    // The generated table pages (page 0 of image blocks N - 1 and N - 2).
    void MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;

    ulong m_BBTEnabled = 1;
    char m_MsgBuf[100] = {};
    HostArray<ulong> m_placed;  // the generated mode's placement of one socket
};

class BBMgr_MPF_IECC : public BBMgr_NfcFamily {
public:
    using BBMgr_NfcFamily::BBMgr_NfcFamily;
    using BBMgr_NfcFamily::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MPF_IECC>(params); }

    static constexpr int kOnDieEccOn = 15;

    void Initialize() override;
    int QueryExpOnChipECCState(int blk) override;
    // No table: the base's answers (the algorithm falls back to the marks).
    int BB_InitialHandleBBMark() override { return 1; }
    int BB_TableAnalyzeResult(int /*index*/, ushort** /*pages*/) override { return 0; }
    int BB_TableGetNumPages() override { return 0; }
    int BB_GetBadBlockInfo(uchar* /*table*/) override { return 0; }
    ~BBMgr_MPF_IECC() override;

    ulong InternalEccStart() const { return m_InternalECCStart; }

protected:
    const Traits& Member() const override;
    ulong TableCapacity() const override { return 0xFFFFFFFFu; }
    void LogBuildLine() override;
    ulong TableImageBlocks(ulong* /*out*/) const override { return 0; }
    bool Recognise(int /*s*/, const uchar* /*page*/) const override { return false; }
    void DebugOutput() override;

    ulong m_InternalECCStart = 0;
    char m_MsgBuf[100] = {};
};
