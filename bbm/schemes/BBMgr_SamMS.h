// BBMgr_SamMS ("Samsung Windows CE style", 0x10): bad blocks replaced from
// the top of the device, the replacements recorded per socket in a table
// block (the BBFI) that also carries the image's first page.
//
// On-flash layout of each socket's device (dev blocks, max allowed bad):
//   - table block T: the highest device block, searching down from the last
//     one (never below dev - max - 2), that is not bad. Its page 0 is the
//     image's first page; its pages 1 .. ppb - 1 carry the table buffer,
//     (ppb - 1) x page bytes laid over the pages one after the other.
//   - The table is a run of 16-bit entries, low byte first, in pages of M =
//     main-area words entries each followed by S = spare words words (an entry
//     is one 16-bit word on every bus width, so on an 8-bit device one such
//     table page covers two device pages): entry i at byte
//     2 x (i + S x floor(i / M)). Entry 0 = the socket's bad-block count N;
//     entry 1 + b = 0xFFFF for a good device block b, else the low 16 bits
//     of its replacement. The spare words of every table page whose M entries
//     are written hold the image's first-page spare bytes, with bytes 8..10
//     the make_ecc_512 code of that table page's first 512 bytes; the rest
//     of the buffer stays 0xFF.
//   - The image shifted by one page: page p of logical block b holds image
//     page (b, p + 1), its last page image page (b + 1, 0) (0xFF past the
//     image). Logical block b lies in device block b, or in its replacement
//     when b is bad; replacements are taken downwards from T - 1, passing
//     over bad candidates.
//   - Logical block dev - max - 1, the last one programmed, is the table
//     block; device block dev - max - 1 itself holds no data.
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgr_SamMS : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_SamMS>(params); }

    // Page buffers and the image's first page, then the four table buffers
    // (553 "Bad pBFFI" when the table of every device block does not fit
    // one), the base Initialize and the capacity check.
    void Initialize() override;
    // Logical table block: the socket's table block; else the table's entry.
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;  // min(image, dev - max)
    ulong NumBlocksReadGet() override;  // NumBlocksProgGet
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    // The base check, then the four tables.
    bool BadBlocksReadNotify() override;
    ~BBMgr_SamMS() override;

    // Address of the entry of device block blk in a table buffer.
    uchar* GetPointerToBlockInBBFI(uchar* table, ulong blk) const;

    // The logical block that the table block stands for.
    ulong TableLogicalBlock() const { return m_dev_blocks - m_blk_bad_max - 1; }
    ulong TableBlock(int s) const { return m_bbfi[s].blk; }
    ulong BadCount(int s) const { return m_bbfi[s].bad; }
    const uchar* Table(int s) const { return m_bbfi[s].buf.get(); }
    ulong TableBytes() const { return m_bbfi_size; }

    static constexpr ulong kGoodSlot = 0xFFFF;

private:
    struct SocketTable {
        ulong blk = 0;   // the table block (device block)
        ulong bad = 0;   // N
        ulong next = 0;  // next replacement candidate
        HostBuffer buf;  // the table buffer, m_bbfi_size bytes
    };

    // Byte offset of entry i in a table buffer.
    uint64_t SlotOffset(uint64_t i) const;
    // Builds socket s's table; true when the host answered 0 to a failure.
    bool BuildTable(int s);
    bool FailTooMany(int s);
    // The image page (blk, 0), read into the next-page buffer; 0xFF past the
    // image.
    uchar* NextImagePage(ulong blk);
    void ReadImage(uint64_t offset, uchar* dst);

    SocketTable m_bbfi[MAX_SOCKET_NUM];
    HostBuffer m_first_page;
    HostBuffer m_next_page;
    HostBuffer m_first_spare;
    ulong m_bbfi_size = 0;
    ulong m_spare_bytes = 0;
};
