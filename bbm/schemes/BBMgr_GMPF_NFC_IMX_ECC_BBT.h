// BBMgr_GMPF_NFC_IMX_ECC_BBT ("Generic MPF NFC_IMX_ECC & BBT", 0xAD) and
// BBMgr_GMPF_NFC_IMX27_BBT ("Generic MPF IMX27 BBT", 0x10E): the i.MX NFC
// family's members for the first-generation controller (BBMgr_NfcGen1.h).
//
// On-flash layout of 0xAD: the partitions (BBMgr_NfcFamily.h); every used
// partition but the last is walked. The last used one is the table
// partition: its image blocks stay in place (a block bad on a socket, or
// holding its table, is not written there), and image block N - 1, the
// table, goes on each socket to the highest good block of that partition.
// Its page 0 is the image's page with the socket's table written over it
// (the image carries a prototype: "Bbt0", 0x01, 0xFF at its start); the
// table block is programmed first.
//
// On-flash layout of 0x10E: every used partition is walked and the last
// one ends at N - 5 at the latest; the primary table (image block N - 1,
// "Bbt0") and the mirror (N - 2, "1tbB") go on each socket to the two
// highest good blocks among the last four. Page 0 of each is the table page
// on 0xFF; the other pages of the table blocks are not written. Both table
// blocks are programmed first. The scan takes a mirror only while the
// socket has no table yet and stops once every active socket has one.
#pragma once

#include "BBMgr_NfcGen1.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_NfcGen1 {
public:
    using BBMgr_NfcGen1::BBMgr_NfcGen1;
    using BBMgr_NfcGen1::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_GMPF_NFC_IMX_ECC_BBT>(params); }
    ~BBMgr_GMPF_NFC_IMX_ECC_BBT() override;

protected:
    const Traits& Member() const override;
    bool WalksPartition(int n) const override { return n != m_NumPartitions - 1; }
    void MapTablePartition(int s, int n, const ulong* bad, ulong count) override;
    ulong TableImageBlocks(ulong* out) const override;
    void MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
};

class BBMgr_GMPF_NFC_IMX27_BBT : public BBMgr_NfcGen1 {
public:
    using BBMgr_NfcGen1::BBMgr_NfcGen1;
    using BBMgr_NfcGen1::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_GMPF_NFC_IMX27_BBT>(params); }
    ulong NumBlocksReadGet() override { return m_dev_blocks; }
    ~BBMgr_GMPF_NFC_IMX27_BBT() override;

protected:
    const Traits& Member() const override;
    void MapTableBlocks(int s, const ulong* bad, ulong count) override;
    void CheckTableRoom() override;
    void PlanTableBlocks() override;
    ulong TableImageBlocks(ulong* out) const override;
    void MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    int ScanResult(int index) const override;
    bool TakesMirror() const override { return true; }
    bool PrintsMappedBlocks() const override { return false; }

private:
    char m_text[100] = {};  // its log lines
};
