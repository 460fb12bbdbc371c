// BBMgr_GenericMPF ("Generic Multiple Partition", 0x74), and the two thin
// schemes on it: BBMgr_XLoader_Skip ("X-Loader Skip", 0x72), the same scheme
// under another name, and BBMgr_NFC_ECC_Multiple_Parition ("NFC MPF", 0x81),
// with its own bad-block-mark descriptor and bad blocks filled with zeros.
//
// On-flash layout: that of the 16-partition scheme (BBMgr_QualcommMPF.h):
// partitions "QMP Partition 1..16 Start/End/Length" (device blocks; Start
// 0xFFFFFFFF = unused), partition n's `length` image blocks start ..
// start + length - 1 on the good blocks of its span start .. end in order,
// the rest of the span spare. Only those data blocks stay in the program
// range; every other block is taken out, unused partitions in between and
// partitions of length 0 included. Pages are the image pages unchanged.
//
// The descriptor (9 entries, first seven set): 8-bit 3, 0, 0, 0, 0, 3, 15;
// 16-bit 1, 0, 0, 0, 0, 1, 15; the NAND algorithm uses it on small pages
// only (at most 512 main words). The NFC scheme's descriptor has 64
// entries: 8-bit spare bytes 0 and 53 (code 3, end at 54); 16-bit words 0
// and 5 (code 1, end at 6); it is used on every page size.
//
// Spans may overlap and the used partitions need not be numbered without
// holes; where data of one partition end up on a block of another, the map
// check fails that socket. A length above the span's size and an end below
// the start are refused.
#pragma once

#include <array>

#include "BBMgr_QualcommMPF.h"

class BBMgr_GenericMPF : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;
    using BBMgr_QualcommMPF::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_GenericMPF>(params); }

    static constexpr ulong kMarkEntries = 9;

    bool HasSpecialBBmark() override { return m_mainarea_sz_words <= 512; }
    ~BBMgr_GenericMPF() override;

protected:
    const MpfSites& Sites() const override;
    const char* FileName() const override;
    // The 48 options and their checks: "Partition Start Address is invalid
    // value." and "Partition Length is invalid value." (start and start +
    // length read as signed), then length within the size and end not
    // below the start.
    void ReadPartitions() override;
    // The start and length checks of every used partition, read as signed
    // numbers: start within the device ("Partition Start Address is invalid
    // value.") and start + length within it ("Partition Length is invalid
    // value."); then the layout rules and the map check of this family.
    void CheckStartsAndLengths(const ErrorSite& startSite, const ErrorSite& lengthSite);
    // Every block out, the used partitions' data back in, one commit.
    void PlanProgramRange() override;
    void CheckPageSize() override {}
    void BuildSpecialBBMark() override;
    bool ReportShortage(int n, int s) override { return ReportShortageDut(n, s); }
};

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_XLoader_Skip>(params); }
    ~BBMgr_XLoader_Skip() override;
};

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return Build<BBMgr_NFC_ECC_Multiple_Parition>(params);
    }

    static constexpr ulong kNfcEntries = 64;

    int FillBadBlocksWithZeros() override { return 1; }
    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_nfcMark.data(); }
    ~BBMgr_NFC_ECC_Multiple_Parition() override;

    // The controller's descriptor of scheme m, built with the object after
    // the base part: it stops the job (553 at site, file given) for a device
    // word of neither 1 nor 2 bytes. The other NFC partition schemes use it.
    static std::array<ushort, kNfcEntries> NfcDescriptor(const BadBlockMgr& m, const ErrorSite& width,
                                                         const char* file);

private:
    std::array<ushort, kNfcEntries> m_nfcMark = NfcDescriptor(*this, kWidthSite, kFileName);
    static constexpr ErrorSite kWidthSite{errs::kSetting, 58};
    static constexpr const char kFileName[] = "BBMgr_NFC_ECC_Multiple_Parition";
};
