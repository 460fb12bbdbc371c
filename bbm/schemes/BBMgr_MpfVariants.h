// Variants of the 16-partition scheme (BBMgr_QualcommMPF): the same table of
// up to 16 partitions (start, end and length in device blocks, start
// 0xFFFFFFFF = not in use), the same per-socket block maps and translation.
//
// On-flash layout, as BBMgr_QualcommMPF's: partition n's `length` image
// blocks go, per socket, to the good blocks of its span start..end in
// order; the span's other blocks are spare; blocks that hold no partition
// data are not programmed; every programmed page is the image page. What
// the variants change:
//
//   0xDB BBMgr_QMP_spBBM       reads the devices' bad-block marks from a
//                              run of main-area bytes in a run of pages of
//                              every block (page-check style)
//   0xE7 BBMgr_QMP_BRCM_ECC    BBMgr_QualcommMPF with its own debug lines
//   0x56 BBMgr_KT310_Broadcom  the image in the target's logical block
//                              order: bad blocks skipped in logical order,
//                              each logical block converted to the device
//                              block behind the target's XOR address
//                              window; no descriptor
//   0xBE BBMgr_SelvaneMPF      64-entry standard descriptor, any page size
//   0xDD BBMgr_SelvaneMPF_V2   and pages past a valid page count left
//                              unwritten in the last data block of
//                              partitions 5 to 16
//   0x9A BBMgr_TessiroHDRMPF   standard descriptor, main area 512, 2048 or
//                              4096 bytes only
//   0x69 BBMgr_Marvell         no tail after a used partition 16 (the blocks
//                              after its data stay in the range, and only
//                              those on its own span are written); a fixed
//                              9-entry descriptor
//   0x11B MarvellMPF           "MMP Partition n ..." settings, a fixed
//                              225-entry descriptor
//   0x88 BBMgr_InfinionMPF     "IMP Partition n ..." settings, a fixed
//                              55-entry descriptor shown above 512 main
//                              words only
//
// The seven from 0x56 on are thin classes over BBMgr_MpfVariant, whose
// differences are one row each of one table (MpfVariant, kMpfVariants in
// BBMgr_MpfVariants.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "BBMgr_QualcommMPF.h"
#include "SpecialBBMarkBuild.h"

// ---- The two variants that keep BBMgr_QualcommMPF whole ------------------------

// Marks from the main area: for every block, pages m_BBMPage ..
// m_BBMPage + m_BBMPages - 1 are read and the m_BBMBytes bytes from device
// word m_BBMLocation of the main area compared with 0xFF; a block is bad on
// a socket when any of them reads programmed there.
class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                    ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                    ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                    ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_QMP_spBBM>(params); }

    void Initialize() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int j, int blk, int& page, ushort* data, ushort* mask) override;
    int BB_MarkAnalyzePageResult(int j, int blk, ushort* data) override;
    int BB_MarkGetNumPages(int /*blk*/) override { return m_BBMPages; }
    int BB_GetBadBlockInfo(uchar* table) override;
    ~BBMgr_QMP_spBBM() override;

    ushort MarkPage() const { return m_BBMPage; }
    ushort MarkPages() const { return m_BBMPages; }
    ushort MarkLocation() const { return m_BBMLocation; }
    ushort MarkBytes() const { return m_BBMBytes; }
    const uchar* BBTable() const { return m_BBTable.get(); }

protected:
    const MpfSites& Sites() const override;
    const char* FileName() const override;

private:
    // The main-area words of the mark: each with its mask (0 the whole
    // word, 0xFF00 its low byte). Calls f(entry, mask) per word; raises on
    // a word size of neither 1 nor 2 bytes.
    template <class F>
    void ForEachMarkWord(F&& f) const;

    std::unique_ptr<uchar[]> m_BBTable;  // per device block, the sockets found bad (bit s = socket s)
    ushort m_BBMPage = 0;
    ushort m_BBMPages = 2;
    ushort m_BBMLocation = 0;
    ushort m_BBMBytes = 1;
};

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_BRCM_ECC(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                       ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                       ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                       ulong bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_QMP_BRCM_ECC>(params); }

    void Initialize() override;
    ~BBMgr_QMP_BRCM_ECC() override;

protected:
    const MpfSites& Sites() const override;
    const char* FileName() const override;
};

// ---- The table-driven variants ----------------------------------------------------

// One variant's differences from BBMgr_QualcommMPF.
struct MpfVariant {
    enum class PageSizes {
        kAny,               // no check
        kDescriptorSizes,   // main area 512, 2048 or 4096 bytes, else "Page Size is not supported"
    };
    enum class Mark {
        kNone,       // no descriptor; HasSpecialBBmark false
        kStandard,   // the standard descriptor of `entries` entries (0: the spare bytes)
        kFixed,      // `entries` entries, fixed8 / fixed16 by the device's word size
    };
    enum class Shortage { kSkt, kDut };  // "... on SKT %d \n" or "... on DUT%d \n"

    const char* file;      // class and source file name, the error texts' file
    const char* dtorText;  // the destructor line
    partition::OptionNames names;
    partition::RangeRules range;
    bool commitAfterRange;  // one commit after the range (when the rules leave it out)
    PageSizes pageSizes;
    Mark mark;
    uint32_t entries;
    std::span<const specialmark::FixedEntry> fixed8;
    std::span<const specialmark::FixedEntry> fixed16;
    uint32_t markAboveMainWords;  // HasSpecialBBmark only above this many main words (0: always)
    Shortage shortage;
};

// The rows, by number.
enum class MpfVariantId { k56, kBE, kDD, k9A, k69, k11B, k88, kCount };
const MpfVariant& MpfVariantRow(MpfVariantId id);

class BBMgr_MpfVariant : public BBMgr_QualcommMPF {
public:
    BBMgr_MpfVariant(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                     ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                     ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                     ulong bb_mark_offset);

    bool HasSpecialBBmark() override;
    ushort* GetSpecialBBmark() override;
    ~BBMgr_MpfVariant() override;

    virtual const MpfVariant& Variant() const = 0;

protected:
    const char* FileName() const override { return Variant().file; }
    void ReadPartitions() override;
    void PlanProgramRange() override;
    void CheckPageSize() override;
    ulong SpecialMarkEntries() const override;
    void BuildSpecialBBMark() override;
    bool ReportShortage(int n, int s) override;
};

// The XOR address window of the target: byte address a of the target is
// device address (a + offset) XOR 0x1FC00000, offset 0x18000000 up to
// 128 MiB of main area, 0x10000000 up to 256 MiB, else 0.
namespace xorwindow {
constexpr uint32_t kXor = 0x1FC00000u;
constexpr uint32_t kWindow = 0x20000000u;  // 512 MiB
// blockBytes: main-area bytes per block; blocks: the device's.
uint32_t StartOffset(uint32_t blockBytes, uint32_t blocks);
uint32_t ToLogical(uint32_t devBlock, uint32_t blockBytes, uint32_t offset);
uint32_t ToDevice(uint32_t logBlock, uint32_t blockBytes, uint32_t offset);
// True when ToDevice sends 0 .. blocks - 1 to distinct blocks below blocks.
bool CoversDevice(uint32_t blockBytes, uint32_t blocks, uint32_t offset);
}  // namespace xorwindow

class BBMgr_KT310_Broadcom : public BBMgr_MpfVariant {
public:
    using BBMgr_MpfVariant::BBMgr_MpfVariant;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_KT310_Broadcom>(params); }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_KT310_Broadcom() override;
    const MpfVariant& Variant() const override;

    ulong StartOffset() const { return m_dwStartOffset; }
    ulong BlockBytes() const { return m_mainarea_sz_bytes * m_pages_per_blk; }
    // Socket s's listed bad blocks in logical numbers, ascending; the count.
    ulong LogicalBadBlocks(int s, const ulong** out) const;

protected:
    const MpfSites& Sites() const override;
    void ReadPartitions() override;
    void MapBlocks() override;
    void WalkPartition(int s, int n, const ulong* bad, ulong count, ulong writeFrom, ulong last) override;

private:
    HostArray<ulong> m_logBad[MAX_SOCKET_NUM];
    ulong m_logCount[MAX_SOCKET_NUM]{};
    ulong m_dwStartOffset = 0;
};

class BBMgr_SelvaneMPF : public BBMgr_MpfVariant {
public:
    using BBMgr_MpfVariant::BBMgr_MpfVariant;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_SelvaneMPF>(params); }
    ~BBMgr_SelvaneMPF() override;
    const MpfVariant& Variant() const override;

protected:
    const MpfSites& Sites() const override;
};

class BBMgr_SelvaneMPF_V2 : public BBMgr_MpfVariant {
public:
    using BBMgr_MpfVariant::BBMgr_MpfVariant;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_SelvaneMPF_V2>(params); }

    // Image data; in the last data block of partitions 5 .. N the pages past
    // the partition's valid page count are not written (all four null).
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_SelvaneMPF_V2() override;
    const MpfVariant& Variant() const override;

    int UsedCount() const { return m_usedCount; }
    ulong ValidPageCount(int n) const { return m_validPages[n]; }
    // True when page `page` of image block blk is left unwritten.
    bool Withheld(ulong blk, ulong page) const;

protected:
    const MpfSites& Sites() const override;
    void ReadPartitions() override;

private:
    static constexpr int kFirstCounted = 4;  // partition 5, 0-based
    int m_usedCount = 0;
    ulong m_validPages[kPartitions]{};
};

class BBMgr_TessiroHDRMPF : public BBMgr_MpfVariant {
public:
    using BBMgr_MpfVariant::BBMgr_MpfVariant;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_TessiroHDRMPF>(params); }
    ~BBMgr_TessiroHDRMPF() override;
    const MpfVariant& Variant() const override;

protected:
    const MpfSites& Sites() const override;
};

class BBMgr_Marvell : public BBMgr_MpfVariant {
public:
    using BBMgr_MpfVariant::BBMgr_MpfVariant;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Marvell>(params); }

    // The blocks after a used partition 16's data stay in the range: only
    // those whose device block lies on partition 16's span are written.
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_Marvell() override;
    const MpfVariant& Variant() const override;

protected:
    const MpfSites& Sites() const override;
    bool IsDesignedHole(ulong blk, int s) const override;

private:
    bool InLastTail(ulong blk) const;
};

class MarvellMPF : public BBMgr_MpfVariant {
public:
    using BBMgr_MpfVariant::BBMgr_MpfVariant;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<MarvellMPF>(params); }
    ~MarvellMPF() override;
    const MpfVariant& Variant() const override;

protected:
    const MpfSites& Sites() const override;
};

class BBMgr_InfinionMPF : public BBMgr_MpfVariant {
public:
    using BBMgr_MpfVariant::BBMgr_MpfVariant;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_InfinionMPF>(params); }
    ~BBMgr_InfinionMPF() override;
    const MpfVariant& Variant() const override;

protected:
    const MpfSites& Sites() const override;
};
