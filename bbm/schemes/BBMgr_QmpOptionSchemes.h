// The partition schemes that read the 16-partition scheme's QMP options and
// add one thing each (BBMgr_QualcommMPF.h gives the on-flash layout, the
// program range, the maps and the translation they share):
//
//   BBMgr_SkipMPF_MLC ("Multiple Parition Skip for MLC", 0x99): while the
//     host programs (operation 3), a page that reads 0xFF throughout is not
//     programmed (MLC devices); 64 descriptor entries on every page size;
//     shortage line "... on DUT%d".
//   BBMgr_Skip_MPF_OMAP ("Qualcomm Multiple Partition style", 0xD9): a
//     descriptor of 16, 64 or 224 entries for 512, 2048 or 4096-byte main
//     areas (other sizes are refused).
//   BBMgr_Skip_MixedECC ("Skip with mixed ECC", 0x103): the blocks below the
//     start of partition 2 are programmed without the device's on-chip ECC
//     (QueryExpOnChipECCState 0), the others with it (15); descriptor of the
//     spare bytes; 512, 2048 or 4096-byte main areas.
//   BBMgr_Skip_ECC_BL ("Skip ECC BL", 0x105): page 0 of image block 0 is
//     the socket's boot page: the image page's main area with bytes 8 .. 39
//     replaced by the low 8 bits of the device blocks of image blocks 1 ..
//     32, and, at spare bytes 4j .. 4j + 2 (j = 0..7), the SmartMedia code
//     A, B, C (hamming::SmartMediaEcc21) of main bytes 256j .. 256j + 255;
//     every other spare byte 0xFF. Descriptor of the spare bytes; 2048 or
//     4096-byte main areas.
#pragma once

#include <memory>

#include "BBMgr_QualcommMPF.h"
#include "HostBuffer.h"
#include "PageRules.h"

// Their error sites: the codes of the 16-partition scheme, no lines of
// their own.
inline constexpr BBMgr_QualcommMPF::MpfSites kQmpOptionSites{
    /*missing*/ {errs::kSetting, 0},  /*endBeyond*/ {errs::kSetting, 0}, /*layout*/ {errs::kSetting, 0},
    /*alloc*/ {errs::kSetting, 0},    /*pageSize*/ {errs::kSetting, 0},  /*width*/ {errs::kSetting, 0},
    /*markOffset*/ {errs::kSetting, 0}, /*assertEnd*/ {errs::kInternal, 0}, /*assertStart*/ {errs::kInternal, 0},
};

class BBMgr_SkipMPF_MLC : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;
    using BBMgr_QualcommMPF::BlockNumTranslate;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_SkipMPF_MLC>(params); }

    static constexpr ulong kMarkEntries = 64;

    // The partition scheme's pages; an erased page under the program
    // operation goes to no socket ("Page Skip on Blk = %d, Page = %d\n").
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_SkipMPF_MLC() override;

protected:
    const MpfSites& Sites() const override { return kQmpOptionSites; }
    const char* FileName() const override;
    void CheckPageSize() override {}
    ulong SpecialMarkEntries() const override { return kMarkEntries; }
    bool ReportShortage(int n, int s) override { return ReportShortageDut(n, s); }

private:
    // The whole page, main and spare area in bytes.
    pagerule::ErasedPages m_pBlankPage{m_page_sz_bytes};
};

// The main areas whose descriptor size these schemes know: 512, 2048, 4096.
class BBMgr_QmpKnownPages : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;
    using BBMgr_QualcommMPF::BlockNumTranslate;

protected:
    const MpfSites& Sites() const override { return kQmpOptionSites; }
    void CheckPageSize() override;
};

class BBMgr_Skip_MPF_OMAP : public BBMgr_QmpKnownPages {
public:
    using BBMgr_QmpKnownPages::BBMgr_QmpKnownPages;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_MPF_OMAP>(params); }
    ~BBMgr_Skip_MPF_OMAP() override;

protected:
    const char* FileName() const override;
    // 16, 64 or 224 by the main area (checked before the descriptor is built).
    ulong SpecialMarkEntries() const override;
};

class BBMgr_Skip_MixedECC : public BBMgr_QmpKnownPages {
public:
    using BBMgr_QmpKnownPages::BBMgr_QmpKnownPages;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_MixedECC>(params); }

    static constexpr int kWithoutOnChipEcc = 0;
    static constexpr int kWithOnChipEcc = 15;

    // Below the start of partition 2 (unsigned): without; else with.
    int QueryExpOnChipECCState(int blk) override;
    ~BBMgr_Skip_MixedECC() override;

protected:
    const char* FileName() const override;
};

class BBMgr_Skip_ECC_BL : public BBMgr_QmpKnownPages {
public:
    using BBMgr_QmpKnownPages::BBMgr_QmpKnownPages;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_ECC_BL>(params); }

    static constexpr ulong kBootTableBytes = 34;
    static constexpr ulong kBootEntries = 33;     // image blocks 1 .. 33
    static constexpr ulong kBootPageEntries = 32;  // of them on the boot page
    static constexpr ulong kBootTableAt = 8;
    static constexpr ulong kPieces = 8;
    static constexpr ulong kPieceBytes = 256;
    static constexpr ulong kPageSlack = 100;

    void Initialize() override;
    // The base check and, when it passes, the maps; then, whatever the
    // result, the boot tables from the maps.
    bool BadBlocksReadNotify() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_ECC_BL() override;

    const uint8_t* BootTable(int s) const { return m_bootTable[s].get(); }
    // Refills the boot tables from the maps; 1.
    int mapblock();

protected:
    const char* FileName() const override;
    // 2048 or 4096-byte main areas: the eight pieces and their codes.
    void CheckPageSize() override;

private:
    HostArray<uint8_t> m_bootTable[MAX_SOCKET_NUM];
    HostArray<uint8_t> m_pPageBuf[MAX_SOCKET_NUM];
};
