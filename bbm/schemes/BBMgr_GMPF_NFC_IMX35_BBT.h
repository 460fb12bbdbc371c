// BBMgr_GMPF_NFC_IMX35_BBT ("Generic MPF NFC BBT ECC", 0xDC) and
// BBMgr_GMPF_NFC_IMX25_BBT ("Generic MPF NFC IMX25 BBT", 0xFC): the i.MX NFC
// family's members for the second-generation controller (BBMgr_NfcRs.h).
//
// On-flash layout of 0xDC ("BBT Enabled" 0 or absent): every used partition
// but the last walked; the last is the table partition, its last `length`
// blocks programmed, kept in place (a block bad on a socket, or holding one
// of its tables, is not written there); the primary table (image block N -
// 1) on the highest good block of that partition, the mirror (N - 2) on the
// next good block below it. Page 0 of each is the table page (table byte k
// at k + 16 (k / 512), all four sectors coded); their other pages are image
// data. With "BBT Enabled" nonzero every partition is walked and no table is
// written. The primary's block is programmed first.
//
// On-flash layout of 0xFC: the same partitions; the table partition's last
// four image blocks (N - 1 .. N - 4) on the four highest good blocks of the
// device, in order, none below the partition's start; pages 0 of N - 1 and
// N - 2 the primary and the mirror (table byte k at k below 512, k + 16
// from 512 on: devices up to 4096 blocks; sector 1 coded only when the
// table reaches it, sectors 2 and 3 not), their other pages 0xFF.
#pragma once

#include "BBMgr_NfcRs.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_NfcRs {
public:
    using BBMgr_NfcRs::BBMgr_NfcRs;
    using BBMgr_NfcRs::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_GMPF_NFC_IMX35_BBT>(params); }
    ~BBMgr_GMPF_NFC_IMX35_BBT() override;

    int GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(ulong index, ulong* out) override;

    // The sector code of the 528 bytes at offset (nine bytes into out).
    void ComputeNFC_ECC_IMX35(const uchar* page, uchar* out, ulong offset) { SectorEcc(page, out, offset); }
    ulong BBTEnabled() const { return m_BBTEnabled; }

protected:
    const Traits& Member() const override;
    const RsSites& RsMember() const override;
    ulong TableCapacity() const override;
    void LogBuildLine() override;
    bool WritesTables() const override { return m_BBTEnabled == 0; }
    bool WalksPartition(int n) const override { return m_BBTEnabled != 0 || n != m_NumPartitions - 1; }
    bool PlacedFromStart(int n) const override { return WalksPartition(n); }
    void PlanTableBlocks() override;
    void MapTablePartition(int s, int n, const ulong* bad, ulong count) override;
    ulong TableByteAt(ulong k) const override;
    bool CodesSector(ulong /*t*/) const override { return true; }
    void SanityLine(const uchar* ecc) override;
    void AddLine(int s, ulong table, ulong b, ulong at, uchar byte) override;
    void SectorLine(ulong t, const uchar* ecc) override;
    void AddedLine(ulong blk, ulong page, const uchar* first) override;
    void MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void ScanStart(int index) override;
    void PageRead(int s, int index, const uchar* page) override;
    void Recognised(int s, ulong blk, int index) override;
    void OwnBlockMarked(int s, ulong blk, int index, ulong offset) override;
    void DebugOutput() override { LogPartitions(true, false); }
    void MappedLine(int s, ulong b) override;

private:
    ulong m_BBTEnabled = 0;
};

class BBMgr_GMPF_NFC_IMX25_BBT : public BBMgr_NfcRs {
public:
    using BBMgr_NfcRs::BBMgr_NfcRs;
    using BBMgr_NfcRs::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_GMPF_NFC_IMX25_BBT>(params); }
    ~BBMgr_GMPF_NFC_IMX25_BBT() override;

    int GetNumBlocksPreProg() override { return 0; }
    int GetPreProgBlock(ulong index, ulong* out) override;

    // The sector code of the 528 bytes at offset, printed to the console.
    void ComputeNFC_ECC_IMX25(const uchar* page, uchar* out, ulong offset);
    bool IspartUsed(ulong n) const { return IsPartitionUsed(n); }

protected:
    const Traits& Member() const override;
    const RsSites& RsMember() const override;
    ulong TableCapacity() const override;
    void LogBuildLine() override {}
    bool WalksPartition(int n) const override { return n != m_NumPartitions - 1; }
    bool PlacedFromStart(int n) const override { return WalksPartition(n); }
    void PlanTableBlocks() override;
    void MapTablePartition(int s, int n, const ulong* bad, ulong count) override;
    ulong TableImageBlocks(ulong* out) const override;
    ulong TableByteAt(ulong k) const override { return k < 512 ? k : k + 16; }
    bool CodesSector(ulong t) const override { return t == 0 || (t == 1 && m_dev_blocks / 4 > 512); }
    void ComputeEcc(const uchar* page, uchar* out, ulong offset) override { ComputeNFC_ECC_IMX25(page, out, offset); }
    void AddLine(int s, ulong table, ulong b, ulong at, uchar byte) override;
    void AddedLine(ulong blk, ulong page, const uchar* first) override;
    void MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void PageRead(int s, int index, const uchar* page) override;
    void Recognised(int s, ulong blk, int index) override;
    void OwnBlockMarked(int s, ulong blk, int index, ulong offset) override;
    void ShortageLine(char* text, size_t size, int n, int dut) const override;
    void BuildSpecialBBMark() override;
};
