// BBMgr_GBBM22_QLNImageFormat ("GBBM v2.2 for QLN Image Format", 0x5F) and
// BBMgr_GBBM22_OBRY ("OBRY GBBM v2.2", 0x70): the GBBM reserved block area
// format (GbbmFormat.h) in its six-control-block GBBM2.2 form, with the page
// buffers in the host's image workspace.
//
// On-flash layout, per socket: the image fills the UBA block for block as in
// GBBM2. Control blocks, logical blocks UBA blocks + 0 .. + 5:
//   + 0, + 1  1st and 2nd good RBA block      reserved, blank
//   + 2       3rd (first UPCB)                "ULOCKPCH" naming the second
//                                              UPCB, the unlocked block map
//   + 3       4th (second UPCB)               2048 words: "ULOCKPCH" naming
//                                              the first UPCB, the map; else blank
//   + 4       highest good block (first LPCB) "LOCKPCHD" naming the second
//                                              LPCB, the partition page, the
//                                              locked map
//   + 5       next good block below it        blank
// Pages built per socket (kind: workspace buffer k):
//   0 "ULOCKPCH" (second UPCB): 0   1 "XSRPARTI": 1   3 unlocked map: 2
//   4 locked map: 3   2 "LOCKPCHD": 4   6 ETRV page: 5   5 "ULOCKPCH" (first UPCB): 6
// buffer k of socket s at workspace + (s + 4k) x page bytes.
// Partition page: "XSRPARTI", 0x00011000, "NumOfPartEntry" entries of the
// partitions as given, 0xFF after them.
// Block maps: four 512-byte sectors, FE FC 01 00 and up to 127 entries each;
// only the sectors within the page reach the device (one on 512-word pages,
// two on 1024- and 2048-word pages), so a socket holds at most 127 or 254
// listed bad blocks.
// ETRV page, little-endian: 0 u32 "ETRVID", 4 u32 "ETRVSize", 8 the 252
// bytes of "ETRVInf1", 260 the 252 of "ETRVInf2", 0xFF from 512.
// Pages of the control blocks:
//   512 words, 8-bit:  first UPCB 0-1 header, 4.. map; first LPCB 0-1
//                      header, 2-3 partition page, 4.. map
//   512 words, 16-bit: 0 header, 1 blank / partition page, 2-3 map, 4.. the
//                      blank page as one buffer; each page the buffer's first
//                      sector twice, then its 32 spare bytes
//   1024 words:        page 0 header twice, then blank twice / partition
//                      page twice; page 1 map sectors 0, 0, 1, 1
//   2048 words:        as 1024, with the ETRV page twice after the headers of
//                      both UPCBs (the second UPCB's header names the first)
//   1024/2048 words:   four 16-byte spare groups (at main offset 2048); a
//                      group copied from a control page gets the inverted
//                      EccGen3 of the sector of the same index at bytes 8-10
// Spare marks: 8-bit bus the 8-bit marks with EccGen3 (none on the
// partition page); 512 words on a 16-bit bus 0xFE at spare bytes 5 and 21;
// 1024 or 2048 words FF FF FF FF FF FE FF FF. On a 16-bit bus the control
// pages are byte-pair exchanged unless the host has a spare-area definition.
//
// OBRY builds every control page again when page 0 of logical block 0 is
// requested, so each program pass starts from the devices' bad blocks.
#include <algorithm>
#include <cstring>

#include "GbbmFormat.h"
#include "HostBuffer.h"
#include "SchemeList.h"

#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using namespace gbbm;

constexpr const char kQlnFile[] = "..\\BBMgr_GBBM22_QLNImageFormat";
constexpr const char kObryFile[] = "..\\BBMgr_GBBM22_OBRY";
constexpr const char kUnlockedStartOption[] = "Unlocked area: Start block";
constexpr const char kPartCountOption[] = "NumOfPartEntry";
constexpr const char kEtrvIdOption[] = "ETRVID";
constexpr const char kEtrvSizeOption[] = "ETRVSize";
constexpr const char* kEtrvInfoOptions[2] = {"ETRVInf1", "ETRVInf2"};

// This scheme's own kinds.
constexpr uchar kFirstUnlockedHeader = 5;  // "ULOCKPCH" naming the first UPCB
constexpr uchar kEtrvInfo = 6;

// Where these files raise their errors.
constexpr Errors kErrors{
    .unlockedStartMissing = {errs::kSetting, 251},
    .rbaSizeMissing = {errs::kSetting, 252},
    .rbaStartMissing = {errs::kSetting, 281},
    .rbaSizeMissingAgain = {errs::kSetting, 282},
    .ubaStartMissing = {errs::kSetting, 285},
    .imageBeyondDevice = {errs::kSetting, 311},
    .ubaBeyondDevice = {errs::kSetting, 313},
    .rbaBeyondDevice = {errs::kSetting, 315},
    .rbaNotAtEnd = {errs::kSetting, 317},
    .ubaInRba = {errs::kSetting, 319},
    .unlockedBelowUba = {errs::kSetting, 321},
    .unlockedInRba = {errs::kSetting, 323},
    .rbaTooSmall = {errs::kSetting, 325},
    .imageBelowAreas = {errs::kSetting, 327},
    .translateBeyondCount = {errs::kOutOfRange, 361},
    .translateControlBeyond = {errs::kOutOfRange, 367},
    .effectiveBeyondDevice = {errs::kSetting, 381},
    .pageBeyondCount = {errs::kOutOfRange, 640},
    .pageControlBeyond = {errs::kOutOfRange, 648},
    .pageUnderDevelopment = {errs::kDriver, 790},
    .pageNotDefined = {errs::kDriver, 794},
    .rbaOverflow = {errs::kDriver, 457},
    .marksUnderDevelopment = {errs::kDriver, 560},
    .marksNotDefined = {errs::kDriver, 564},
    .notSpecialBlock = {errs::kDriver, 514},
    .partitionCountMissing = {errs::kSetting, 221},
    .partitionCountTooLarge = {errs::kSetting, 223},
    .partitionMissing = {errs::kSetting, 231},
    .workspaceTooSmall = {errs::kWorkspace, 262},
};
constexpr ushort kEtrvIdLine = 291;
constexpr ushort kEtrvSizeLine = 292;

constexpr PartitionPage kPartitionPage{
    .signature = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'},
    .version = 0x00011000,
    .mainFill = 0xFF,
    .traceEachRead = false,
    .formatStartSizeMissing = {},
    .startSizeSetting = false,
};

constexpr uchar kBuildKinds[] = {kUnlockedHeader, kPartitionInfo, kUnlockedMap, kLockedMap,
                                 kLockedHeader,   kEtrvInfo,      kFirstUnlockedHeader};
// The kinds in the order of their workspace buffers.
constexpr uchar kWorkspaceKinds[] = {kUnlockedHeader, kPartitionInfo, kUnlockedMap, kLockedMap,
                                     kLockedHeader,   kEtrvInfo,      kFirstUnlockedHeader};

constexpr MarkRule kMarks[] = {
    {512, 8, Marks::Ecc8},
    {512, 16, Marks::Small16},
    {1024, 0, Marks::Basic16},
    {2048, 0, Marks::Basic16},
    {256, 0, Marks::UnderDevelopment},
};

// 512 main words on a 16-bit bus: the buffer's first sector twice, then its
// 32 spare bytes; from page 4 the blank page as one buffer.
constexpr std::array<From, 4> kShared{kBlankShared, kBlank, kBlank, kBlank};
constexpr PageRule kSmall16Pages[] = {
    {kSixFirstUpcb, 0, 0, SectorTwice(kUnlockedHeader), SpareOf(kUnlockedHeader)},
    {kSixFirstUpcb, 2, 3, SectorTwice(kUnlockedMap), SpareOf(kUnlockedMap)},
    {kSixFirstUpcb, 4, kToLastPage, kShared, kWholePage},
    {kSixFirstLpcb, 0, 0, SectorTwice(kLockedHeader), SpareOf(kLockedHeader)},
    {kSixFirstLpcb, 1, 1, SectorTwice(kPartitionInfo), SpareOf(kPartitionInfo)},
    {kSixFirstLpcb, 2, 3, SectorTwice(kLockedMap), SpareOf(kLockedMap)},
    {kSixFirstLpcb, 4, kToLastPage, kShared, kWholePage},
};

// 1024 and 2048 main words: four sectors and four spare groups. A map page
// gives its sectors 0 and 1 twice each; its groups all come from its spare.
constexpr std::array<From, 4> MapSectors(Kind k) { return {Pg(k, 0), Pg(k, 0), Pg(k, 1), Pg(k, 1)}; }
constexpr std::array<From, 4> Four(Kind k) { return {Pg(k), Pg(k), Pg(k), Pg(k)}; }
constexpr PageRule kLpcbHeaderPage{kSixFirstLpcb, 0, 0,
                                   {Pg(kLockedHeader), Pg(kLockedHeader), Pg(kPartitionInfo), Pg(kPartitionInfo)},
                                   {Pg(kLockedHeader), Pg(kLockedHeader), Pg(kPartitionInfo), Pg(kPartitionInfo)}};

constexpr PageRule k1024Pages[] = {
    {kSixFirstUpcb, 0, 0,
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kBlank, kBlank},
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kBlank, kBlank}},
    {kSixFirstUpcb, 1, 1, MapSectors(kUnlockedMap), Four(kUnlockedMap)},
    kLpcbHeaderPage,
    {kSixFirstLpcb, 1, 1, MapSectors(kLockedMap), Four(kLockedMap)},
};

constexpr PageRule k2048Pages[] = {
    {kSixFirstUpcb, 0, 0,
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), Pg(Kind(kEtrvInfo)), Pg(Kind(kEtrvInfo))},
     Four(kUnlockedHeader)},
    {kSixFirstUpcb, 1, 1, MapSectors(kUnlockedMap), Four(kUnlockedMap)},
    {kSixSecondUpcb, 0, 0,
     {Pg(Kind(kFirstUnlockedHeader)), Pg(Kind(kFirstUnlockedHeader)), Pg(Kind(kEtrvInfo)), Pg(Kind(kEtrvInfo))},
     Four(kUnlockedHeader)},
    {kSixSecondUpcb, 1, 1, MapSectors(kUnlockedMap), Four(kUnlockedMap)},
    kLpcbHeaderPage,
    {kSixFirstLpcb, 1, 1, MapSectors(kLockedMap), Four(kLockedMap)},
};

constexpr uint32_t kGroupsAt = 4 * kSectorBytes;
constexpr uint32_t kGroupCodeAt = 8;

constexpr PageLayout kPages[] = {
    {512, 8, PageOutcome::Compose, 0, 0, 0, kSixSmall8Pages},
    {512, 16, PageOutcome::Compose, 2, 1, 32, kSmall16Pages},
    {1024, 0, PageOutcome::Compose, 4, 4, 16, k1024Pages, kGroupsAt, &hamming::kEccGen3Inverted, kGroupCodeAt},
    {2048, 0, PageOutcome::Compose, 4, 4, 16, k2048Pages, kGroupsAt, &hamming::kEccGen3Inverted, kGroupCodeAt},
    {256, 0, PageOutcome::UnderDevelopment, 0, 0, 0, {}},
};

constexpr Layout QlnLayout(const char* file) {
    return Layout{
        .file = file,
        .bottomBlocks = 4,
        .topBlocks = 2,
        .unlockedHeaderNames = kSixSecondUpcb,
        .lockedHeaderNames = kSixSecondLpcb,
        .lockedFloor = 0,
        .unlockedMapHeader = {0xFE, 0xFC, 0x01, 0x00},
        .lockedMapHeader = {0xFE, 0xFC, 0x01, 0x00},
        .mapEntriesPerSector = 127,
        .mapSectors = 4,
        .mapSocketLimit = 254,
        .buildKinds = kBuildKinds,
        .basic16MaxKind = kEtrvInfo,
        .marks = kMarks,
        .pages = kPages,
        .errors = &kErrors,
        .traceControlBlocks = true,
        .partition = &kPartitionPage,
        .traceBlock511 = true,
    };
}
constexpr Layout kQlnLayout = QlnLayout(kQlnFile);
constexpr Layout kObryLayout = QlnLayout(kObryFile);

constexpr uint32_t kEtrvIdAt = 0;
constexpr uint32_t kEtrvSizeAt = 4;
constexpr uint32_t kEtrvAreaAt = 8;
constexpr uint32_t kEtrvInfoBytes = 252;  // of each byte-array setting
constexpr uint32_t kEtrvAreaBytes = 512;  // 504 from the settings, 8 of 0xFF
constexpr uint32_t kEtrvPageData = kEtrvAreaAt + 2 * kEtrvInfoBytes;

// What 0x5F and 0x70 share; each registers its own class below.
class Gbbm22Qln : public GbbmFormat {
public:
    void Initialize() override {
        ReadCountedPartitions(kPartCountOption, &m_NumOfPartEntry);
        ReadAreaSettings(kUnlockedStartOption);
        BadBlockMgr::Initialize();
        AllocatePageBuffers();
        PlaceBuffersInWorkspace(kWorkspaceKinds);
        ReadRbaAndUba();
        LogUnlockedStart();
        ReadEtrv();
        CheckAreas();
        ComputeUbaBlocks();
        // The six control blocks by their logical numbers, wherever the UBA
        // starts.
        SelectBlocks(NumBlocksReadGet(), NumBlocksProgGet());
    }

    ulong m_NumOfPartEntry = 0;
    ulong m_ETRVID = 0;
    ulong m_ETRVSize = 0;
    uchar m_ETRVInfoArea[kEtrvAreaBytes] = {};

protected:
    template <class... Args>
    explicit Gbbm22Qln(const Layout& layout, Args&&... args) : GbbmFormat(layout, std::forward<Args>(args)...) {}

    // Only the map sectors that reach the device count: one on 512-word
    // pages, two on the larger ones.
    ulong MapSocketLimit() const override {
        return m_mainarea_sz_words == 512 ? m_layout.mapEntriesPerSector : m_layout.mapSocketLimit;
    }

    void BuildSchemePage(uchar kind, int s, uchar* page) override {
        if (kind == kFirstUnlockedHeader) {
            BuildHeader(kind, s, true, FirstUpcb(s));
            return;
        }
        if (kind != kEtrvInfo) return;
        const ulong mainBytes = std::min(m_mainarea_sz_bytes, m_PageBytes);
        if (kEtrvPageData > mainBytes) return;
        hw::store_le32(page + kEtrvIdAt, m_ETRVID);
        hw::store_le32(page + kEtrvSizeAt, m_ETRVSize);
        std::memcpy(page + kEtrvAreaAt, m_ETRVInfoArea, 2 * kEtrvInfoBytes);
    }

private:
    void ReadEtrv() {
        SFValueGetPrivate(kEtrvIdOption, &m_ETRVID, kEtrvIdLine, m_layout.file);
        SFValueGetPrivate(kEtrvSizeOption, &m_ETRVSize, kEtrvSizeLine, m_layout.file);
        std::memset(m_ETRVInfoArea, 0xFF, sizeof m_ETRVInfoArea);
        // A missing array leaves its bytes 0xFF; a present one goes back to
        // the host once copied.
        for (ulong i = 0; i < 2; ++i) {
            uint8_t* data = nullptr;
            if (!m_prog_api_p->SFByteArrayGet(kEtrvInfoOptions[i], &data) || data == nullptr) {
                dbgprintf("%s is missing: its %d bytes stay 0xFF\n", kEtrvInfoOptions[i],
                          static_cast<int>(kEtrvInfoBytes));
                continue;
            }
            const HostBuffer owner = HostBuffer::Adopt(m_prog_api_p, data);
            std::memcpy(m_ETRVInfoArea + i * kEtrvInfoBytes, owner.Bytes(), kEtrvInfoBytes);
        }
    }
};

}  // namespace

class BBMgr_GBBM22_QLNImageFormat final : public Gbbm22Qln {
public:
    template <class... Args>
    explicit BBMgr_GBBM22_QLNImageFormat(Args&&... args) : Gbbm22Qln(kQlnLayout, std::forward<Args>(args)...) {
        dbgprintf("BBMgr_GBBM22_QLNImageFormat::ctor\n");
    }
    ~BBMgr_GBBM22_QLNImageFormat() override { dbgprintf("BBMgr_GBBM22_QLNImageFormat: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_GBBM22_QLNImageFormat>(p); }
};

class BBMgr_GBBM22_OBRY final : public Gbbm22Qln {
public:
    template <class... Args>
    explicit BBMgr_GBBM22_OBRY(Args&&... args) : Gbbm22Qln(kObryLayout, std::forward<Args>(args)...) {
        dbgprintf("BBMgr_GBBM22_OBRY::ctor\n");
    }
    ~BBMgr_GBBM22_OBRY() override { dbgprintf("BBMgr_GBBM22_OBRY: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_GBBM22_OBRY>(p); }

    // Each pass starts from a fresh build of the control pages. Its result
    // is not used: a socket that fails the build was failed at power-up
    // already.
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override {
        if (blk > NumBlocksProgGet() || page >= m_pages_per_blk)
            Raise(m_layout.errors->pageBeyondCount, m_layout.file, nullptr);
        if (blk == 0 && page == 0) (void)PCBBufferGenerate();
        GbbmFormat::PageDataGet(blk, page, mode, ptrs, info);
    }
};

BadBlockMgr* schemes::ConstructGbbm22Qln(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    return BBMgr_GBBM22_QLNImageFormat::Construct(p);
}
BadBlockMgr* schemes::ConstructGbbm22Obry(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    return BBMgr_GBBM22_OBRY::Construct(p);
}
