// BBMgr_NfcRs: what the two members of the i.MX NFC family for the
// second-generation controller share (BBMgr_GMPF_NFC_IMX35_BBT and
// BBMgr_GMPF_NFC_IMX25_BBT): the Linux-MTD table page (MtdTable.h) built
// straight in the controller's stored sector order, its Reed-Solomon sector
// codes, the encoder's self-test and the recognition of a primary table.
//
// Table page (2048 + 64 bytes and more, four sectors of 528 bytes; offsets
// of the stored page, before the pair exchange of a 16-bit bus):
//   TableByteAt(k)    table byte k, two bits per block (11 good, 00 bad)
//   512 .. 518        "Bbt0" (image block N - 1) or "1tbB" (N - 2), 0x01, 0xFF, 0xFF
//   528t + 519 ..     sector t's nine code bytes over its bytes 0 .. 518
//     528t + 527      (the sectors the member codes; the others stay 0xFF)
//   everything else   0xFF
// On a 16-bit bus the whole page's pairs are exchanged before the codes
// are taken; the codes cover the exchanged bytes and are stored as taken.
// Before any page is built the encoder must reproduce the codes of the two
// erased table sectors ("Bbt0" and "1tbB" at 512 .. 518, all else 0xFF).
#pragma once

#include "BBMgr_NfcFamily.h"

class BBMgr_NfcRs : public BBMgr_NfcFamily {
public:
    using BBMgr_NfcFamily::BBMgr_NfcFamily;
    using BBMgr_NfcFamily::BlockNumTranslate;

    static constexpr ulong kSectorBytes = 528;
    static constexpr ulong kSectors = 4;
    static constexpr ulong kPatternAt = 512;
    static constexpr ulong kEccAt = 519;
    static constexpr ulong kEccBytes = 9;
    static constexpr ulong kMainBytes = 2048;
    static constexpr ulong kMinSpareBytes = 64;
    // The codes of the erased table sectors of the primary and the mirror.
    static constexpr uchar kPrimaryCheck[kEccBytes] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    static constexpr uchar kMirrorCheck[kEccBytes] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

    // The nine code bytes of the sector at page + offset (its bytes 0 ..
    // 518) into out.
    static void SectorEcc(const uchar* page, uchar* out, ulong offset);

    // Socket s's table page of image block blk (N - 1 primary, N - 2
    // mirror) into buf (the page's bytes). Raises when the self-test fails.
    void BuildTablePage(int s, uchar* buf, ulong blk);

    struct RsSites {
        ErrorSite pageSize;  // 553 "Page Size is not supported"
        ErrorSite selfTest;  // 552 "Bbt0 Signature has wrong ECC value."
    };

protected:
    virtual const RsSites& RsMember() const = 0;
    // The member's code of one sector (its debug output included).
    virtual void ComputeEcc(const uchar* page, uchar* out, ulong offset) { SectorEcc(page, out, offset); }
    // Whether the member codes sector t of a table page.
    virtual bool CodesSector(ulong t) const = 0;
    // The lines of a page being built.
    virtual void SanityLine(const uchar* /*ecc*/) {}
    virtual void AddLine(int /*s*/, ulong /*table*/, ulong /*b*/, ulong /*at*/, uchar /*byte*/) {}
    virtual void SectorLine(ulong /*t*/, const uchar* /*ecc*/) {}
    virtual void AddedLine(ulong /*blk*/, ulong /*page*/, const uchar* /*first*/) {}

    // A main area of 2048 bytes with at least 64 spare bytes, then the table's size.
    void CheckTableSize() override;
    bool Recognise(int s, const uchar* page) const override;
    // Image blocks N - 1 and N - 2 (when the member writes its tables).
    ulong TableImageBlocks(ulong* out) const override;
    virtual bool WritesTables() const { return true; }
    // Page 0 of the two table blocks for the active sockets: mode 1, each
    // active socket its own page, the others nothing.
    void TablePages(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4]);
    // The pattern of table block blk.
    const char* PatternOf(ulong blk) const;
};
