// BBMgr_QualcommMPF_21 ("Qualcomm Multiple Partition v2.1", 0x73): P
// partitions behind a data offset of D image blocks.
//
// On-flash layout: image blocks 0 .. D-1 are not written. Partition j
// ("QMP Partition j Start/End/Length", j from 0, device blocks) holds the
// image blocks start + D .. start + length + D - 1 on the good blocks of its
// span from device block start on, in order; the rest of the span is
// spare. Pages are the image pages unchanged; nothing of its own.
#include "BBMgr_QualcommMPF_21.h"

#include <new>

#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_QualcommMPF_21";

constexpr BBMgr_QualcommMPF_21::Sites21 kSites{
    {
        /*missing*/ {errs::kSetting, 96},
        /*endBeyond*/ {errs::kSetting, 142},
        /*layout*/ {errs::kSetting, 150},
        /*alloc*/ {errs::kSetting, 118},
        /*pageSize*/ {errs::kSetting, 0},  // no page size test
        /*width*/ {errs::kSetting, 205},
        /*markOffset*/ {errs::kSetting, 199},
        /*assertEnd*/ {errs::kInternal, 251},
        /*assertStart*/ {errs::kInternal, 252},
    },
    /*zeroCount*/ {errs::kSetting, 99},
    /*tooMany*/ {errs::kSetting, 104},
    /*offset*/ {errs::kSetting, 124},
    /*position*/ {errs::kSetting, 199},
    /*length*/ {errs::kSetting, 0},  // 0xB6 only
};

// "QMP Partition 0 Start" .. "QMP Partition P-1 Length".
constexpr partition::OptionNames kNames{"QMP Partition ", " Start", " End", " Length", 0};

// Spans may overlap and unused partitions lie anywhere (the map check
// answers what overlaps do); a length above the span's size and an end
// below the start are refused.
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

}  // namespace

const BBMgr_QualcommMPF_21::Sites21& BBMgr_QualcommMPF_21::Sites21Of() const { return kSites; }
const char* BBMgr_QualcommMPF_21::FileName() const { return kFile; }

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() { ClaimDtorLine("BBMgr_QualcommMPF_21: dtor\n"); }

void BBMgr_QualcommMPF_21::ReadPartitions() {
    const Sites21& sites = Sites21Of();
    ulong count = 0;
    ulong offset = 0;
    SFValueGetPrivate("QMP Max Partitions", &count, sites.mpf.missing.line, FileName());
    if (count == 0) Raise(sites.zeroCount, FileName(), "Image Error: Number of Partitions set to 0.");
    SFValueGetPrivate("QMP Data Offset", &offset, sites.mpf.missing.line, FileName());
    // The count sizes the arrays: no more partitions than the device has blocks.
    if (count > m_dev_blocks) Raise(sites.tooMany, FileName(), "Image Error: Number of Partitions exceeds device blocks.");
    m_ownParts.reset(new (std::nothrow) partition::PartitionSpec[count]);
    m_ownCounts.reset(new (std::nothrow) ulong[uint64_t{count} * MAX_SOCKET_NUM]());
    if (!m_ownParts || !m_ownCounts) Raise(sites.mpf.alloc, FileName(), kNoHostMemoryText);
    m_partsP = m_ownParts.get();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_badCountsP[s] = m_ownCounts.get() + uint64_t{count} * s;
    m_PartCount = static_cast<int>(count);

    const uint64_t blockWords = uint64_t{m_pages_per_blk} * (uint64_t{m_mainarea_sz_words} + m_spare_sz_words);
    if (blockWords == 0 || offset % blockWords != 0)
        Raise(sites.offset, FileName(), "This algorithm only supports data beginning at a block offset.");
    m_walkOffset = static_cast<ulong>(offset / blockWords);

    partition::ReadStartEndLength(*this, kNames, m_PartCount, m_partsP, sites.mpf.missing.line, FileName(),
                                  [&](int, partition::PartitionSpec& p) {
                                      partition::CheckEndInDevice(*this, p.end, sites.mpf.endBeyond, FileName());
                                  });
    m_rules = kRules;
    m_signedShortage = true;
    m_mapWholeLength = true;
    m_checkMap = true;
}

void BBMgr_QualcommMPF_21::PlanProgramRange() {
    partition::ExcludeOutsideShiftedData(*m_prog_api_p, m_partsP, m_PartCount, m_dev_blocks, m_walkOffset);
}

void BBMgr_QualcommMPF_21::BuildSpecialBBMark() {
    const Sites21& sites = Sites21Of();
    const ulong q = m_dev_word_size == 1 && m_mainarea_sz_words == 512 ? 5 : 0;
    ulong m = q;
    if (!m_prog_api_p->SFValueGet("BB Mark position", &m)) m = q;
    specialmark::BuildPosition(*this, m_pSpecialBBMark, kMarkEntries, q, MarkEntry(m),
                               {sites.mpf.alloc, sites.mpf.width, sites.position},
                               "BB Mark position is beyond the spare area.", FileName());
}
