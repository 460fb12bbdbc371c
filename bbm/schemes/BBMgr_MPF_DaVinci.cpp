// BBMgr_MPF_DaVinci ("MPF - Davinci", 0x11C): the two boot partitions in
// place, the later ones skipping bad blocks, the boot signature checked in
// block 1 (layout: BBMgr_MPF_DaVinci.h).
#include "BBMgr_MPF_DaVinci.h"

#include <cstdio>

#include "BBMgr_NfcFamily.h"
#include "LM_Phapi.h"
#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_MPF_DaVinci";

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 158},
    /*endBeyond*/ {errs::kSetting, 166},
    /*layout*/ {errs::kSetting, 186},
    /*alloc*/ {errs::kSetting, 140},
    /*pageSize*/ {errs::kSetting, 0},  // no page size test
    /*width*/ {errs::kSetting, 252},
    /*markOffset*/ {errs::kSetting, 247},
    /*assertEnd*/ {errs::kInternal, 300},
    /*assertStart*/ {errs::kInternal, 301},
};
constexpr BadBlockMgr::ErrorSite kErrStartAfterEnd{errs::kSetting, 170};
constexpr BadBlockMgr::ErrorSite kErrLength{errs::kSetting, 174};
constexpr BadBlockMgr::ErrorSite kErrOverlap{errs::kSetting, 179};
constexpr BadBlockMgr::ErrorSite kErrBlockNum{errs::kDriver, 213};
constexpr BadBlockMgr::ErrorSite kErrSignature{errs::kDriver, 236};

constexpr const char kMalloc[] = "Malloc is not successful.";

// The checks the scheme makes itself come first (its own texts); of the
// shared ones only the refusal of a used partition without an end remains.
constexpr partition::SoundRules kRules{
    /*oneUsed*/ false,
    /*noHoles*/ false,
    /*endSet*/ true,
    /*startNotAfterEnd*/ false,
    /*endInDevice*/ false,
    /*lengthFitsSize*/ false,
    /*ascendingSpans*/ false,
    /*emptyAllowed*/ false,
};

constexpr BadBlockMgr::uchar kSignature[3] = {0xED, 0xAC, 0xA1};

}  // namespace

const BBMgr_QualcommMPF::MpfSites& BBMgr_MPF_DaVinci::Sites() const { return kSites; }
const char* BBMgr_MPF_DaVinci::FileName() const { return kFile; }

BBMgr_MPF_DaVinci::~BBMgr_MPF_DaVinci() { ClaimDtorLine("BBMgr_MPF_DaVinci: dtor\n"); }

void BBMgr_MPF_DaVinci::Initialize() {
    m_kernelBlock = kDefaultKernelBlock;
    m_prog_api_p->SFValueGet("Kernel Block #", &m_kernelBlock);
    m_debug = kDefaultDebug;
    m_prog_api_p->SFValueGet("Debug Messages in Eventlog", &m_debug);
    char date[32];
    const char* time = nullptr;
    BBMgr_NfcFamily::BuildDateTime(date, sizeof date, &time);
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "BBMgr_MPF_DaVinci was built on %s %s    Bbt-P?:%d dbg:%d", date, time,
                  static_cast<int>(m_kernelBlock), static_cast<int>(m_debug));
    PostLine(text);
    BBMgr_QualcommMPF::Initialize();
}

void BBMgr_MPF_DaVinci::ReadPartitions() {
    for (HostArray<uchar>& p : m_pages) p.Allocate(m_prog_api_p, m_page_sz_bytes, 0xFF, kSites.alloc, kFile, kMalloc);
    m_listed.Allocate(m_prog_api_p, m_dev_blocks, 0, kSites.alloc, kFile, kMalloc);
    m_PartCount = kPartitions;
    partition::ReadStartEndLength(*this, partition::kQmpOptionNames, m_PartCount, m_partsP, kSites.missing.line,
                                  kFile, {});
    for (int n = 0; n < m_PartCount; ++n) {
        const partition::PartitionSpec& p = m_partsP[n];
        if (p.end == partition::kUnused) continue;
        if (p.end >= m_dev_blocks) Raise(kSites.endBeyond, kFile, "Partition End Address exceeds device size.");
        if (p.end < p.start) Raise(kErrStartAfterEnd, kFile, "Partition Start address exceeds end address.");
        if (p.size < p.length) Raise(kErrLength, kFile, "Partition length exceeds partition size.");
        // The partition before, whatever its state: a hole is refused too.
        if (n > 0 && m_partsP[n - 1].end >= p.start) Raise(kErrOverlap, kFile, "Partition overlap.");
    }
    // Partitions after the last one with a start are not looked at.
    int inUse = 0;
    for (int n = 0; n < m_PartCount; ++n)
        if (m_partsP[n].start != partition::kUnused) inUse = n + 1;
    m_PartCount = inUse;
    m_rules = kRules;
}

void BBMgr_MPF_DaVinci::PlanProgramRange() {
    partition::KeepOnlyPartitionData(*m_prog_api_p, m_partsP, m_PartCount, m_dev_blocks);
}

void BBMgr_MPF_DaVinci::BuildSpecialBBMark() {
    specialmark::StandardErrors errors{kSites.alloc, kSites.width, kSites.markOffset};
    errors.widthText = "device data width specified nither 16 nor 8!?";
    errors.allocText = kMalloc;
    specialmark::StandardForm form;
    form.smallPageEntry5Only = true;
    specialmark::BuildStandard(*this, m_pSpecialBBMark, kMarkEntries, errors, kFile, form);
}

void BBMgr_MPF_DaVinci::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    if (logBlk > m_dev_blocks - 1) Raise(kErrBlockNum, kFile, "Wrong Block # Passed In");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_maps.Lookup(s, logBlk);
}

void BBMgr_MPF_DaVinci::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    if (blk == 1 && page == 0 && blk < m_kernelBlock) {
        DATA_MODE_E m = DATA_MODE_SHARED;
        uchar* image[MAX_SOCKET_NUM] = {};
        BadBlockMgr::PageDataGet(blk, page, m, image, info);
        const uchar* d = image[0];
        if (d != nullptr && d[1] != 0 && d[2] != 0 && d[3] != 0 && d[1] != kSignature[0] && d[2] != kSignature[1] &&
            d[3] != kSignature[2]) {
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Image does not have proper Signature- %2X %2X %2X %2X!", d[1], d[2], d[3],
                          d[4]);
            PostLine(text);
            Raise(kErrSignature, kFile, "Signature missing in image.");
        }
    }
    BBMgr_QualcommMPF::PageDataGet(blk, page, mode, ptrs, info);
    // Keyed on the device block: a skipping partition never lands on a bad
    // one, a boot partition's bad block is left alone on that socket.
    const unsigned held = partition::WithholdInPlace(m_maps, blk, m_dev_blocks, m_listed.get(), nullptr, 0, mode, ptrs);
    if (held == 0 || m_debug == 0 || page != 0) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((held & (1u << s)) == 0) continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Device bad block igored DUT %x block#: %x", static_cast<unsigned>(SktLabel(s)),
                      static_cast<unsigned>(blk));
        PostLine(text);
    }
}

void BBMgr_MPF_DaVinci::ClearMap(int s) {
    ulong* map = m_maps.Map(s);
    if (map == nullptr) return;
    for (ulong b = 0; b < m_maps.Entries(); ++b) map[b] = b;
}

void BBMgr_MPF_DaVinci::MapPartition(int s, int n, const ulong* bad, ulong count) {
    if (n >= kInPlacePartitions) {
        BBMgr_QualcommMPF::CheckShortage(s, n, bad, count);
        WalkSpan(s, n, bad, count);
        return;
    }
    const partition::PartitionSpec& p = m_partsP[n];
    const ulong inSpan = partition::CountListedIn(bad, count, p.start, p.end);
    m_badCountsP[s][n] = inSpan;
    if (inSpan >= p.size) {
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Not enough good blocks in partition %d on DUT%d \n", n, SktLabel(s));
        m_failedMask |= 1u << s;
        if (FailSockets(1u << s, 1, text)) m_hostStopped = true;
    }
    if (p.end >= m_dev_blocks) RaiseAssert(kSites.assertEnd, kFile, "assert failed: endPart<m_dev_blocks");
    if (partition::AsSigned(p.start) < 0) RaiseAssert(kSites.assertStart, kFile, "assert failed: logBlock>=0");
    // In place: every block keeps its number, a bad one included.
    if (m_debug < 2) return;
    for (ulong i = 0; i < count; ++i) {
        if (bad[i] < p.start || bad[i] > p.end) continue;
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d",
                      SktLabel(s), n, static_cast<int>(i), static_cast<int>(bad[i]),
                      static_cast<int>(m_maps.Lookup(s, bad[i])), static_cast<int>(p.end));
        PostLine(text);
    }
}

bool BBMgr_MPF_DaVinci::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failedMask = 0;
    m_hostStopped = false;
    for (ulong b = 0; b < m_listed.size(); ++b) m_listed[b] = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong n = Listed(s);
        for (ulong i = 0; i < n; ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            if (b < m_listed.size()) m_listed[b] = static_cast<uchar>(m_listed[b] | (1u << s));
        }
    }
    MapBlocks();
    LogTables();
    return m_hostStopped;
}

void BBMgr_MPF_DaVinci::LogTables() {
    char text[kEvtLogLineMax + 1];
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
        if ((active & (1u << s)) == 0) continue;
        PostLine("Skt P StartB EndB Size BB");
        for (int n = 0; n < m_PartCount; ++n) {
            const partition::PartitionSpec& p = m_partsP[n];
            if (p.start == partition::kUnused) continue;
            std::snprintf(text, sizeof text, "%3X %1X %4d %4d %4d %4d", static_cast<unsigned>(SktLabel(s)),
                          static_cast<unsigned>(n), static_cast<int>(p.start), static_cast<int>(p.end),
                          static_cast<int>(p.length), static_cast<int>(m_badCountsP[s][n]));
            PostLine(text);
        }
    }
    for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
        const ulong n = Listed(s);
        for (ulong i = 0; i < n; ++i) {
            const ulong b = m_bb_list_p[s][i].blk_num;
            const ulong m = m_maps.Lookup(s, b);
            if (m != b)
                std::snprintf(text, sizeof text, "SKT:%d, Blocks mapped %d --> %d", SktLabel(s), static_cast<int>(b),
                              static_cast<int>(m));
            else if (m_debug >= 2)
                std::snprintf(text, sizeof text, "SKT:%d, Blocks mapped %d --> Not used", SktLabel(s),
                              static_cast<int>(b));
            else
                continue;
            PostLine(text);
        }
    }
}
