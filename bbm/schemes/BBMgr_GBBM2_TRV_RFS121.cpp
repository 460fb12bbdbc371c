// BBMgr_GBBM2_TRV_RFS121 ("Samsung GBBM2.2 For TRV File", 0x4D): the GBBM
// reserved block area format (GbbmFormat.h) in its GBBM2.2 form, with six
// pool control blocks per socket and a partition page.
//
// On-flash layout, per socket: the image fills the UBA block for block as
// in GBBM2. Control blocks, logical blocks UBA blocks + 0 .. + 5:
//   + 0, + 1  1st and 2nd good RBA block      reserved, blank
//   + 2       3rd (first UPCB)                "ULOCKPCH" naming the second
//                                              UPCB, the unlocked block map
//   + 3       4th (second UPCB)               blank
//   + 4       highest good block (first LPCB) "LOCKPCHD" naming itself, the
//                                              partition page, the locked map
//   + 5       next good block below it        blank
// Partition page: "XSRPARTI", 0x00011000, the count, 16-byte entries, 0xFF
// after them (the partitions of "Partition %d ID" .. " Length").
// Pages of the first UPCB / first LPCB:
//   512 main words, 8-bit:  0-1 header; 2-3 blank / partition page; 4.. map
//   512 main words, 16-bit: 0 header; 1 blank / partition page; 2-3 map;
//                           4.. blank; each page the buffer's first sector
//                           twice, then its 32 spare bytes
//   1024 or 2048 words:     page 0 header, header, then blank, blank /
//                           partition page twice; page 1 map, map, then twice
//                           a 0xFF sector that begins with the map's header;
//                           four 16-byte spare pieces at main offset 2048;
//                           2.. blank (2048 words: the rest of the page 0xFF)
// Spare marks: 8-bit bus the 8-bit marks with EccGen3 (none on the
// partition page); 512 words on a 16-bit bus 0xFE at spare bytes 5 and 21;
// 1024 or 2048 words FF FF FF FF FF FE FF FF, the 4-byte GetECC of the
// page's first 512 bytes, FF FF FF FF. On a 16-bit bus the control pages
// are byte-pair exchanged unless the host has a spare-area definition.
#include <cstring>

#include "GbbmFormat.h"
#include "SchemeList.h"
#include "XsrEcc.h"

#include "platform/Ose.h"

namespace {

using namespace gbbm;

constexpr const char kFile[] = "..\\BBMgr_GBBM2_TRV_RFS121";
constexpr const char kUnlockedStartOption[] = "Unlocked area: Start block";

// Where this file raises its errors.
constexpr Errors kErrors{
    .unlockedStartMissing = {errs::kSetting, 236},
    .rbaSizeMissing = {errs::kSetting, 237},
    .rbaStartMissing = {errs::kSetting, 262},
    .rbaSizeMissingAgain = {errs::kSetting, 263},
    .ubaStartMissing = {errs::kSetting, 266},
    .imageBeyondDevice = {errs::kSetting, 274},
    .ubaBeyondDevice = {errs::kSetting, 276},
    .rbaBeyondDevice = {errs::kSetting, 278},
    .rbaNotAtEnd = {errs::kSetting, 280},
    .ubaInRba = {errs::kSetting, 282},
    .unlockedBelowUba = {errs::kSetting, 284},
    .unlockedInRba = {errs::kSetting, 286},
    .rbaTooSmall = {errs::kSetting, 288},
    .imageBelowAreas = {errs::kSetting, 290},
    .translateBeyondCount = {errs::kOutOfRange, 326},
    .translateControlBeyond = {errs::kOutOfRange, 332},
    .effectiveBeyondDevice = {errs::kSetting, 346},
    .pageBeyondCount = {errs::kOutOfRange, 560},
    .pageControlBeyond = {errs::kOutOfRange, 568},
    .pageUnderDevelopment = {errs::kDriver, 668},
    .pageNotDefined = {errs::kDriver, 672},
    .rbaOverflow = {errs::kDriver, 422},
    .marksUnderDevelopment = {errs::kDriver, 512},
    .marksNotDefined = {errs::kDriver, 516},
    .notSpecialBlock = {errs::kDriver, 466},
};

constexpr PartitionPage kPartitionPage{
    .signature = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'},
    .version = 0x00011000,
    .mainFill = 0xFF,
    .traceEachRead = false,
    .formatStartSizeMissing = {errs::kSetting, 452},
};

constexpr uchar kBuildKinds[] = {kUnlockedHeader, kPartitionInfo, kLockedHeader, kUnlockedMap, kLockedMap};

constexpr MarkRule kMarks[] = {
    {512, 8, Marks::Ecc8},
    {512, 16, Marks::Small16},
    {1024, 0, Marks::Scheme},
    {2048, 0, Marks::Scheme},
    {256, 0, Marks::UnderDevelopment},
};

// Control block indexes.
constexpr uchar kFirstUpcb = kSixFirstUpcb;
constexpr uchar kSecondUpcb = kSixSecondUpcb;
constexpr uchar kFirstLpcb = kSixFirstLpcb;

// 1024 and 2048 main words: four sectors and four spare pieces.
constexpr PageRule kLargePages[] = {
    {kFirstUpcb, 0, 0,
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kBlank, kBlank},
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kBlank, kBlank}},
    {kFirstUpcb, 1, 1,
     {Pg(kUnlockedMap), Pg(kUnlockedMap), Head(kUnlockedMap), Head(kUnlockedMap)},
     {Pg(kUnlockedMap), Pg(kUnlockedMap), Pg(kUnlockedMap), Pg(kUnlockedMap)}},
    {kFirstLpcb, 0, 0,
     {Pg(kLockedHeader), Pg(kLockedHeader), Pg(kPartitionInfo), Pg(kPartitionInfo)},
     {Pg(kLockedHeader), Pg(kLockedHeader), Pg(kPartitionInfo), Pg(kPartitionInfo)}},
    {kFirstLpcb, 1, 1,
     {Pg(kLockedMap), Pg(kLockedMap), Head(kLockedMap), Head(kLockedMap)},
     {Pg(kLockedMap), Pg(kLockedMap), Pg(kLockedMap), Pg(kLockedMap)}},
};

// The four pieces of a 2048-word page follow its first four sectors.
constexpr ulong kLargePiecesAt = 4 * kSectorBytes;

constexpr PageLayout kPages[] = {
    {512, 8, PageOutcome::Compose, 0, 0, 0, kSixSmall8Pages},
    {512, 16, PageOutcome::Compose, 2, 1, 32, kSixSmall16Pages},
    {1024, 0, PageOutcome::Compose, 4, 4, 16, kLargePages},
    {2048, 0, PageOutcome::Compose, 4, 4, 16, kLargePages, kLargePiecesAt},
    {256, 0, PageOutcome::UnderDevelopment, 0, 0, 0, {}},
};

constexpr Layout kLayout{
    .file = kFile,
    .bottomBlocks = 4,
    .topBlocks = 2,
    .unlockedHeaderNames = kSecondUpcb,
    .lockedHeaderNames = kFirstLpcb,
    .lockedFloor = 0,
    .unlockedMapHeader = {0xFE, 0xFC, 0x01, 0x00},
    .lockedMapHeader = {0xFE, 0xFC, 0x01, 0x00},
    .mapEntriesPerSector = 127,
    .mapSectors = 1,
    .mapSocketLimit = 127,
    .buildKinds = kBuildKinds,
    .basic16MaxKind = kLockedMap,
    .marks = kMarks,
    .pages = kPages,
    .errors = &kErrors,
    .traceControlBlocks = true,
    .partition = &kPartitionPage,
    .traceBlock511 = true,
};

// The large-page marks; GetECC's four bytes go at kLargeEccAt.
constexpr uchar kLargeMarks[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                                   0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr ulong kLargeEccAt = 8;

}  // namespace

class BBMgr_GBBM2_TRV_RFS121 final : public GbbmFormat {
public:
    template <class... Args>
    explicit BBMgr_GBBM2_TRV_RFS121(Args&&... args) : GbbmFormat(kLayout, std::forward<Args>(args)...) {
        dbgprintf("BBMgr_GBBM2_TRV_RFS121::ctor\n");
    }
    ~BBMgr_GBBM2_TRV_RFS121() override { dbgprintf("BBMgr_GBBM2_TRV_RFS121: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_GBBM2_TRV_RFS121>(p); }

    void Initialize() override {
        InitializePartInfo();
        ReadAreaSettings(kUnlockedStartOption);
        BadBlockMgr::Initialize();
        AllocatePageBuffers();
        ReadRbaAndUba();
        LogUnlockedStart();
        CheckAreas();
        ComputeUbaBlocks();
        // The six control blocks by their logical numbers, wherever the UBA
        // starts.
        SelectBlocks(m_UBABlkAmount, m_UBABlkAmount + ControlBlockCount());
    }

    // The control blocks count as read as well as programmed.
    ulong NumBlocksReadGet() override { return m_UBABlkAmount + ControlBlockCount(); }

protected:
    void SchemeMarks(uchar kind, uchar* page) override {
        RefuseKindAbove(kind);
        if (m_spare_sz_bytes > m_PageBytes || m_PageBytes < kSectorBytes) return;
        uchar marks[sizeof kLargeMarks];
        std::memcpy(marks, kLargeMarks, sizeof marks);
        GetECC(page, marks + kLargeEccAt);
        std::memcpy(page + (m_PageBytes - m_spare_sz_bytes), marks, std::min<ulong>(sizeof marks, m_spare_sz_bytes));
    }
};

BadBlockMgr* schemes::ConstructGbbm22Trv(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    return BBMgr_GBBM2_TRV_RFS121::Construct(p);
}
