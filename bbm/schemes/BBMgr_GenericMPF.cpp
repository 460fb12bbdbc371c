// BBMgr_GenericMPF ("Generic Multiple Partition", 0x74): up to 16
// partitions from the settings, only their data in the program range.
//
// On-flash layout: partition n ("QMP Partition n+1 Start/End/Length",
// device blocks) holds image blocks start .. start + length - 1 on the good
// blocks of its span start .. end, in order; the span's other blocks are
// spare. Every block that holds no partition data is out of the program
// range. Pages are the image pages unchanged; nothing of its own is written.
#include "BBMgr_GenericMPF.h"

#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_GenericMPF";

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 131},
    /*endBeyond*/ {errs::kSetting, 137},
    /*layout*/ {errs::kSetting, 160},
    /*alloc*/ {errs::kSetting, 174},
    /*pageSize*/ {errs::kSetting, 0},  // no page size test
    /*width*/ {errs::kSetting, 196},
    /*markOffset*/ {errs::kSetting, 0},  // no mark option
    /*assertEnd*/ {errs::kInternal, 241},
    /*assertStart*/ {errs::kInternal, 242},
};
constexpr BadBlockMgr::ErrorSite kErrStartInvalid{errs::kSetting, 151};
constexpr BadBlockMgr::ErrorSite kErrLengthInvalid{errs::kSetting, 155};

// What this layout allows of CheckSoundLayout: overlapping spans, unused
// partitions anywhere, none used at all, and an End left unset (the walk's
// internal check answers that); refused are a length above the span's size
// and an end below the start.
constexpr partition::SoundRules kRules{
    /*oneUsed*/ false,
    /*noHoles*/ false,
    /*endSet*/ false,
    /*startNotAfterEnd*/ true,
    /*endInDevice*/ false,
    /*lengthFitsSize*/ true,
    /*ascendingSpans*/ false,
    /*emptyAllowed*/ false,
};

constexpr specialmark::FixedEntry kMark8[] = {
    {0, SBBM_LOW_GOOD_IF_ERASED}, {5, SBBM_LOW_GOOD_IF_ERASED}, {6, SBBM_END}};
constexpr specialmark::FixedEntry kMark16[] = {
    {0, SBBM_WORD_GOOD_IF_ERASED}, {5, SBBM_WORD_GOOD_IF_ERASED}, {6, SBBM_END}};

}  // namespace

const BBMgr_QualcommMPF::MpfSites& BBMgr_GenericMPF::Sites() const { return kSites; }
const char* BBMgr_GenericMPF::FileName() const { return kFile; }

BBMgr_GenericMPF::~BBMgr_GenericMPF() { ClaimDtorLine("BBMgr_GenericMPF: dtor\n"); }

void BBMgr_GenericMPF::ReadPartitions() {
    BBMgr_QualcommMPF::ReadPartitions();
    CheckStartsAndLengths(kErrStartInvalid, kErrLengthInvalid);
}

void BBMgr_GenericMPF::CheckStartsAndLengths(const ErrorSite& startSite, const ErrorSite& lengthSite) {
    for (int n = 0; n < m_PartCount; ++n) {
        const partition::PartitionSpec& p = m_partsP[n];
        if (!p.used) continue;
        if (partition::AsSigned(p.start) < 0 || p.start > m_dev_blocks)
            Raise(startSite, FileName(), "Partition Start Address is invalid value.");
        const int32_t dataEnd = partition::AsSigned(partition::DataEnd(p));
        if (dataEnd < 0 || int64_t{dataEnd} > int64_t{m_dev_blocks})
            Raise(lengthSite, FileName(), "Partition Length is invalid value.");
    }
    m_rules = kRules;
    m_checkMap = true;
}

void BBMgr_GenericMPF::PlanProgramRange() {
    partition::KeepOnlyPartitionData(*m_prog_api_p, m_partsP, m_PartCount, m_dev_blocks);
}

void BBMgr_GenericMPF::BuildSpecialBBMark() {
    if (m_dev_word_size == 1)
        specialmark::BuildFixed(*this, m_pSpecialBBMark, kMarkEntries, kMark8, kSites.alloc, kFile);
    else if (m_dev_word_size == 2)
        specialmark::BuildFixed(*this, m_pSpecialBBMark, kMarkEntries, kMark16, kSites.alloc, kFile);
    else
        Raise(kSites.width, kFile, "device data width specified niether 16 nor 8!?");
}
