// BBMgr_NfcGen1: what the two members of the i.MX NFC family for the
// first-generation controller share (BBMgr_GMPF_NFC_IMX_ECC_BBT and
// BBMgr_GMPF_NFC_IMX27_BBT): the table page with the controller's Hamming
// codes, its recognition, the pre-program blocks and the debug lines.
//
// Table page (n = main-area words / 4, a byte offset; offsets before the
// pair exchange of a 16-bit bus):
//   0 .. n-1     two bits per block (11 good, 00 bad): blocks 0 .. 4n-1
//   n            "Bbt0" (or "1tbB", the mirror), then 0x01, 0xFF
//   n + 6        make_ecc_512byte of page bytes 0 .. 511, low byte first
//   n + 9        make_ecc_3byte of page bytes n .. n+2, low byte first
//   n + 11 ..    the member's (the image page's bytes, or 0xFF)
// On a 16-bit bus the whole page's pairs are exchanged before the two
// codes are computed; the codes are taken over the exchanged bytes and
// stored at the offsets above of the exchanged page.
#pragma once

#include "BBMgr_NfcFamily.h"

class BBMgr_NfcGen1 : public BBMgr_NfcFamily {
public:
    using BBMgr_NfcFamily::BBMgr_NfcFamily;
    using BBMgr_NfcFamily::BlockNumTranslate;

    static constexpr const char kPrimary[] = "Bbt0";
    static constexpr const char kMirror[] = "1tbB";

    int GetNumBlocksPreProg() override;
    // The device blocks of table index (image block N - 1 - index) into
    // out; that image block.
    int GetPreProgBlock(ulong index, ulong* out) override;

    // The table page of socket s with the pattern into buf (which holds
    // the page's other bytes already).
    void BuildTablePage(int s, uchar* buf, const char* pattern);
    // n: where the pattern lies.
    ulong PatternAt() const { return m_mainarea_sz_words / 4; }
    // Whether a page (device order) carries pattern, 0x01, 0xFF at n.
    bool HasPattern(const uchar* page, const char* pattern) const;

protected:
    ulong TableCapacity() const override { return m_mainarea_sz_words; }
    bool Recognise(int s, const uchar* page) const override;
    void ScanStart(int index) override;
    void Recognised(int s, ulong blk, int index) override;
    void DebugOutput() override;
    // IMX27 takes a mirror while the socket has no table yet.
    virtual bool TakesMirror() const { return false; }
    virtual bool PrintsMappedBlocks() const { return true; }
};
