// BBMgr_MPF_NPWP ("Skip MPF NWPP", 0xED): generic multi-partition placement
// plus a per-socket bad-block table page and status page in image block 0
// (layout in the header).
#include "BBMgr_MPF_NPWP.h"

#include <cstring>

#include "Bch.h"
#include "Crc.h"
#include "ImageRecords.h"
#include "LM_Phapi.h"
#include "platform/Endian.h"

namespace {

constexpr const char kFile[] = "BBMgr_MPF_NPWP";

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 0},
    /*endBeyond*/ {errs::kSetting, 0},
    /*layout*/ {errs::kSetting, 0},
    /*alloc*/ {errs::kSetting, 0},
    /*pageSize*/ {errs::kSetting, 0},
    /*width*/ {errs::kSetting, 0},
    /*markOffset*/ {errs::kSetting, 0},
    /*assertEnd*/ {errs::kInternal, 0},
    /*assertStart*/ {errs::kInternal, 0},
};
constexpr BadBlockMgr::ErrorSite kErrStartInvalid{errs::kSetting, 0};
constexpr BadBlockMgr::ErrorSite kErrLengthInvalid{errs::kSetting, 0};
constexpr BadBlockMgr::ErrorSite kErrTableFit{errs::kSetting, 0};

constexpr uint8_t kTableSignature[4] = {0xBA, 0xDD, 0xB1, 0x0C};
constexpr uint8_t kStatusSignature[4] = {'S', 'T', 'A', 'T'};
constexpr uint8_t kStatusFlags[4] = {0x00, 0x01, 0x00, 0x01};
constexpr BadBlockMgr::ulong kStatusZeroAt = 1266;
constexpr BadBlockMgr::ulong kSectors = 4;
constexpr BadBlockMgr::ulong kSectorBytes = 512;
constexpr BadBlockMgr::ulong kCodeAt = 4;     // spare offset of sector 0's code
constexpr BadBlockMgr::ulong kCodeStride = 14;

const crc::Crc& PageCrc() {
    static const crc::Crc c(crc::params::kCrc16_8005Init4F4E);
    return c;
}

void StoreCrc(uint8_t* at, const uint8_t* data, uint32_t n) {
    hw::store_le16(at, static_cast<uint16_t>(PageCrc().Compute(data, n)));
}

}  // namespace

const BBMgr_QualcommMPF::MpfSites& BBMgr_MPF_NPWP::Sites() const { return kSites; }
const char* BBMgr_MPF_NPWP::FileName() const { return kFile; }

BBMgr_MPF_NPWP::~BBMgr_MPF_NPWP() { ClaimDtorLine("BBMgr_MPF_NPWP: dtor\n"); }

void BBMgr_MPF_NPWP::ReadPartitions() {
    m_PartCount = kPartitions;
    partition::ReadStartEndLength(*this, partition::kQmpOptionNames, m_PartCount, m_partsP, kSites.missing.line,
                                  kFile, [&](int i, partition::PartitionSpec& p) {
                                      // Read for its presence only.
                                      char name[48];
                                      partition::FormatOptionName(name, sizeof name, partition::kQmpOptionNames.prefix,
                                                                  i + 1, " Attribute");
                                      ulong attribute = 0;
                                      SFValueGetPrivate(name, &attribute, kSites.missing.line, kFile);
                                      partition::CheckEndInDevice(*this, p.end, kSites.endBeyond, kFile);
                                  });
    CheckStartsAndLengths(kErrStartInvalid, kErrLengthInvalid);
}

void BBMgr_MPF_NPWP::PlanProgramRange() {
    FlashProgAPI& api = *m_prog_api_p;
    for (ulong b = 0; b < m_dev_blocks; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeSet(kRangeProgram, 0, kBlockIn);
    for (int n = 0; n < m_PartCount; ++n) {
        const partition::PartitionSpec& p = m_partsP[n];
        if (!p.used) continue;
        for (ulong i = 0; i < p.length; ++i) {
            const uint64_t b = uint64_t{p.start} + i;
            if (b >= m_dev_blocks) break;
            api.BlockRangeSet(kRangeProgram, static_cast<ulong>(b), kBlockIn);
        }
    }
    api.BlockRangeCommit();
}

void BBMgr_MPF_NPWP::CheckPageSize() {
    // The status page runs to byte 2021 and the codes to spare byte 58.
    if (m_mainarea_sz_bytes < kMinMainBytes || m_spare_sz_bytes < kMinSpareBytes)
        Raise(kSites.pageSize, kFile, "Page Size is not supported");
    if (uint64_t{m_blk_bad_max} * 2 + 8 > m_mainarea_sz_bytes)
        Raise(kErrTableFit, kFile, "Bad block table does not fit the page.");
    // Two pages for each of the four sockets.
    const uint64_t need = uint64_t{PageBytes()} * 2 * MAX_SOCKET_NUM;
    m_WorkSpace = imgrec::Workspace(*this, *m_prog_api_p, kFile, need > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(need));
    uint8_t* ws = nullptr;
    m_WorkSpaceSize = m_prog_api_p->ImageWorkspaceGet(&ws);
}

void BBMgr_MPF_NPWP::MapBlocks() {
    BBMgr_QualcommMPF::MapBlocks();
    // Block 0 carries the generated pages: where no partition's data hold
    // it, it stays on device block 0 (good on every socket that passed).
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_maps.Lookup(s, 0) == partition::kNoBlock) m_maps.Set(s, 0, 0);
}

bool BBMgr_MPF_NPWP::BadBlocksReadNotify() {
    const bool stop = BBMgr_QualcommMPF::BadBlocksReadNotify();
    BuildPages();
    return stop;
}

void BBMgr_MPF_NPWP::SectorCodes(uint8_t* page) const {
    for (ulong k = 0; k < kSectors; ++k)
        bch::EncodeM13T8Msb512(page + k * kSectorBytes, page + m_mainarea_sz_bytes + kCodeAt + k * kCodeStride);
}

void BBMgr_MPF_NPWP::BuildPages() {
    if (m_WorkSpace == nullptr) return;
    std::memset(m_WorkSpace, 0xFF, m_WorkSpaceSize);
    const unsigned active = ActiveDUTMaskGet() & 0xFu;
    const ulong fits = (m_mainarea_sz_bytes - 8) / 2;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong c = (active & (1u << s)) != 0 ? Listed(s) : 0;
        if (c > fits) c = fits;
        uint8_t* const table = m_WorkSpace + 2 * s * PageBytes();
        uint8_t* const status = table + PageBytes();

        std::memcpy(table, kTableSignature, 4);
        hw::store_be16(table + 4, static_cast<uint16_t>(c));
        for (ulong i = 0; i < c; ++i) hw::store_be16(table + 6 + 2 * i, static_cast<uint16_t>(m_bb_list_p[s][i].blk_num));
        StoreCrc(table + 6 + 2 * c, table, 6 + 2 * c);

        std::memcpy(status, kStatusSignature, 4);
        hw::store_be16(status + 4, static_cast<uint16_t>(c));
        std::memcpy(status + 6, kStatusFlags, 4);
        std::memset(status + 10, 0, 6);
        std::memset(status + kStatusZeroAt, 0, 4);
        StoreCrc(status + kStatusCrcAt, status, kStatusCrcAt);

        SectorCodes(table);
        SectorCodes(status);
    }
}

void BBMgr_MPF_NPWP::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BBMgr_QualcommMPF::PageDataGet(blk, page, mode, ptrs, info);
    if (blk != 0 || page > kStatusPage || m_WorkSpace == nullptr) return;
    // A socket the base gives nothing (failed, unmapped) stays without.
    uchar* given[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) given[s] = mode == DATA_MODE_SHARED ? ptrs[0] : ptrs[s];
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (given[s] == nullptr) {
            ptrs[s] = nullptr;
            continue;
        }
        uint8_t* const table = m_WorkSpace + 2 * s * PageBytes();
        ptrs[s] = page < kTablePages ? table : table + PageBytes();
    }
}
