// Vornell Mode4 and Mode5 (0x35, 0x48): the skip placement behind a table
// block that the target's loader reads first.
//
// On-flash layout, per socket, with "device blocks offset" N (0 when the
// host has no such setting):
//   N = 0: the first good block holds the socket's table page in every
//          page; image block k is in the (k + 1)-th good block after it.
//   N > 0: no table; image block k is in good block k + N + 1 (from 0), the
//          first N + 1 good blocks stay untouched.
// Table page (buffer offsets, main area then spare area):
//   Mode4: 0 "NAND128MMODE4", 13 0x00, 14 FF FF, 16 low byte of (listed + 1),
//          17 0x00, 18 0x00, 19.. entries
//   Mode5: 0 "NAND002GMODE5", 13 0x00, 14 FF FF, 16 listed + 1 (LE16),
//          18 0x00 0x00, 20.. entries
//   entries: each listed bad block (ascending) as LE16; 0xFF to the last byte
//   of the page, spare area included.
// A socket whose list does not fit the format (count field, entries beyond
// the page, a block above 65,535) gets no table page and fails.
//
// The table block is the last logical block the host programs (logical
// NumBlocksProgGet() - 1); every other logical block k is programmed from
// image block k. Mode5 also puts the table block into the host's program
// and erase ranges; Mode4 relies on the host's selection.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "BBMgr_Skip.h"

class BBMgr_VornellTable : public BBMgr_Skip {
public:
    // What tells the two formats apart.
    struct Format {
        const char* signature;   // 13 characters at offset 0
        uint32_t countBytes;     // 1: low byte at 16, 0 at 17; 2: LE16 at 16
        uint32_t firstEntry;     // 19 or 20
        uint32_t countMax;       // the largest listed + 1 the count field holds
        bool putTableInRanges;   // Mode5
        const char* file;
    };

    template <class... Args>
    explicit BBMgr_VornellTable(const Format& f, Args&&... args)
        : BBMgr_Skip(std::forward<Args>(args)...), m_format(f) {}

    static constexpr uint32_t kSignatureBytes = 13;
    static constexpr uint32_t kCountAt = 16;
    static constexpr ulong kLargestEntry = 0xFFFF;
    static constexpr const char kDoesNotFitText[] = "Bad block table does not fit the table page on Skt%d";

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    using BBMgr_Skip::BlockNumTranslate;

    // The socket's table page, null when none was built.
    const uint8_t* TablePage(int s) const { return m_built[s] ? m_table_page_p[s].get() : nullptr; }
    ulong Offset() const { return m_blk_offset; }

    static const char* const m_spec_func_offset;  // "device blocks offset"

protected:
    // Whether logical block blk is the table block.
    bool IsTableBlock(ulong blk);
    // False when socket s's list does not fit the table page.
    bool Fits(int s) const;
    void BuildPage(int s);

    const Format& m_format;
    std::unique_ptr<uint8_t[]> m_table_page_p[MAX_SOCKET_NUM];
    bool m_built[MAX_SOCKET_NUM] = {false, false, false, false};
    ulong m_blk_offset = 0;
};

class BBMgr_MODE4 : public BBMgr_VornellTable {
public:
    template <class... Args>
    explicit BBMgr_MODE4(Args&&... args) : BBMgr_VornellTable(kFormat, std::forward<Args>(args)...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MODE4>(params); }
    ~BBMgr_MODE4() override;

    static const Format kFormat;
};

class BBMgr_MODE5 : public BBMgr_VornellTable {
public:
    template <class... Args>
    explicit BBMgr_MODE5(Args&&... args) : BBMgr_VornellTable(kFormat, std::forward<Args>(args)...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MODE5>(params); }
    ~BBMgr_MODE5() override;

    static const Format kFormat;
};
