// BBMgr_ImxBootSkip: the i.MX31 and i.MX51 boot skips (0x86, 0xB1).
//
// On-flash layout (BBMgr_ImxSkip.h for the placement): the image's last
// four blocks are the boot structure and go to the four highest good blocks
// of each socket. Their first pages (the boot copy) are taken from image
// block N - 4 once per job and handed out per socket, with the KSQ page
// (page 0) rewritten: at 52 the device block of logical block N - max - 4,
// at 68 the socket's listed bad-block count, in every record in use the
// device block of its logical block; the records' use word 255 marks one
// unused. The same copy serves all four top blocks. Blocks between the
// data area (logical blocks below N - max - 4) and the top four are not
// programmed. All words little-endian 32-bit.
//
// The host's workspace holds the image's copy at 0 and socket k's copy at
// (k + 1) copy bytes.
#pragma once

#include <cstdint>

#include "BBMgr_ImxSkip.h"

class BBMgr_ImxBootSkip : public BBMgr_ImxSkip {
public:
    using BBMgr_ImxSkip::BBMgr_ImxSkip;

    static constexpr ulong kTopBlocks = 4;
    static constexpr uint32_t kRecords = 16;
    static constexpr uint32_t kUnusedRecord = 255;
    static constexpr uint32_t kSignature = 0x400DB1B1;  // B1 B1 0D 40
    static constexpr uint32_t kBlockAt = 52;
    static constexpr uint32_t kCountAt = 68;

    // What the two differ in.
    struct Layout {
        const char* file;
        uint32_t mainBytes, spareBytes;  // the page the structure is made for
        uint32_t copyPages;              // pages of the boot copy
        uint32_t recordShift;            // record i at 96 + 48i, from record 9 at shift + 48i
        errs::Site workspace, signature, record, alloc;
    };

    void NewDevicesNotify() override;

    // The record's offset in the KSQ page.
    uint32_t RecordAt(uint32_t i) const { return (i < 9 ? 96u : m_layout->recordShift) + 48u * i; }
    // Socket k's copy (after BadBlocksReadNotify: its personalised one).
    const uint8_t* Copy(int k) const { return m_ws != nullptr ? m_ws + CopyBytes() * (k + 1u) : nullptr; }
    uint32_t CopyBytes() const { return m_layout->copyPages * m_page_sz_bytes; }

protected:
    struct Record {
        uint32_t use = kUnusedRecord;
        uint32_t block = 0;
    };

    explicit BBMgr_ImxBootSkip(const Layout& layout, ulong dev_blocks, ulong img_blocks, ulong pages_per_blk,
                               ulong blk_bad_max, ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p,
                               uchar dev_width, ulong die_area_start, ulong die_image_start, ulong die_area_end,
                               ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset)
        : BBMgr_ImxSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                        dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                        bb_mark_offset),
          m_layout(&layout) {}

    bool PageSizeIs() const {
        return m_mainarea_sz_bytes == m_layout->mainBytes && m_spare_sz_bytes == m_layout->spareBytes;
    }
    // The workspace (545 below five copies) and image block N - 4's first
    // pages in it (bytes past the image read 0xFF); false when the copy does
    // not begin with the signature.
    bool ReadBootCopy();
    // The records from the copy; a record in use whose logical block has no
    // device block (N or beyond, or N - max .. N - 5) stops the job with the
    // record error.
    void ReadRecords();
    // Runs the base check (its answer returned at once when it stops), fills
    // the maps and personalises each socket's copy with Personalise.
    bool PlaceAndPersonalise();
    // The fields both write into socket k's KSQ page.
    void WriteCommonFields(int k, uint8_t* ksq) const;
    virtual void Personalise(int k, uint8_t* copy) = 0;
    // Pages 0 .. copyPages - 1 of the top blocks from the socket copies.
    bool TopPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4]);
    uint8_t* CopyOf(int k) const { return m_ws + CopyBytes() * (k + 1u); }

    const Layout* m_layout;
    uint8_t* m_ws = nullptr;  // the host's image workspace
    Record m_records[kRecords];
};
