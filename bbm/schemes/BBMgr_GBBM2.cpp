// BBMgr_GBBM2 ("Samsung GBBM2", 0x21): the GBBM reserved block area format
// (GbbmFormat.h) with three pool control blocks per socket.
//
// On-flash layout, per socket: the image fills the UBA block for block from
// "UBA area: Start block"; bad locked-area (and boot-area) blocks are
// replaced from the top of the RBA, bad unlocked-area blocks from its
// bottom. Control blocks, logical blocks UBA blocks + 0, + 1, + 2:
//   first UPCB   lowest good RBA block       "ULOCKPCH" (naming the second
//                                            UPCB) and the unlocked block map
//   second UPCB  next good block above it    blank
//   LPCB         highest good device block   "LOCKPCHD" (naming itself), the
//                                            image's own pages of its logical
//                                            block, and the locked block map
// Small pages (512 main words): UPCB pages 0-1 header, 2-3 blank, 4.. map;
// LPCB pages 0-1 header, 2-3 image, 4.. map. Spare marks: 8-bit bus the
// 8-bit marks with EccGen3, 16-bit bus an all-0xFF spare.
// Large pages (1024 main words: four 512-byte sectors, four 16-byte spare
// pieces): page 0 header, header, then blank (UPCB) or the image page's
// sectors 2-3 (LPCB); page 1 map, map, then twice a 0xFF sector that begins
// with the map's 4 header bytes; the rest blank. Spare marks: the basic
// 16-bit marks.
// On a 16-bit bus the control pages are byte-pair exchanged unless the host
// has a spare-area definition (item 8).
#include "GbbmFormat.h"
#include "SchemeList.h"

#include "platform/Ose.h"

namespace {

using namespace gbbm;

constexpr const char kFile[] = "..\\BBMgr_GBBM2";
constexpr const char kUnlockedStartOption[] = "Unlocked area: Start block";
constexpr const char kOsStartOption[] = "OS: Start block";
constexpr const char kOsSizeOption[] = "OS: Number of blocks";

// Where this file raises its errors.
constexpr ErrorSite kErrOsStartMissing{errs::kSetting, 152};
constexpr ErrorSite kErrOsSizeMissing{errs::kSetting, 153};
constexpr Errors kErrors{
    .unlockedStartMissing = {errs::kSetting, 121},
    .rbaSizeMissing = {errs::kSetting, 122},
    .rbaStartMissing = {errs::kSetting, 146},
    .rbaSizeMissingAgain = {errs::kSetting, 147},
    .ubaStartMissing = {errs::kSetting, 150},
    .imageBeyondDevice = {errs::kSetting, 160},
    .ubaBeyondDevice = {errs::kSetting, 162},
    .rbaBeyondDevice = {errs::kSetting, 164},
    .rbaNotAtEnd = {errs::kSetting, 166},
    .ubaInRba = {errs::kSetting, 168},
    .unlockedBelowUba = {errs::kSetting, 170},
    .unlockedInRba = {errs::kSetting, 172},
    .rbaTooSmall = {errs::kSetting, 174},
    .imageBelowAreas = {errs::kSetting, 176},
    .translateBeyondCount = {errs::kOutOfRange, 210},
    .translateControlBeyond = {errs::kOutOfRange, 216},
    .effectiveBeyondDevice = {errs::kSetting, 228},
    .pageBeyondCount = {errs::kOutOfRange, 402},
    .pageControlBeyond = {errs::kOutOfRange, 410},
    .pageUnderDevelopment = {errs::kDriver, 470},
    .pageNotDefined = {errs::kDriver, 474},
    .rbaOverflow = {errs::kDriver, 296},
    .marksUnderDevelopment = {errs::kDriver, 352},
    .marksNotDefined = {errs::kDriver, 356},
    .notSpecialBlock = {errs::kDriver, 330},
};

constexpr uchar kBuildKinds[] = {kUnlockedHeader, kLockedHeader, kUnlockedMap, kLockedMap};

constexpr MarkRule kMarks[] = {
    {512, 8, Marks::Ecc8},
    {512, 16, Marks::AllFF},
    {1024, 0, Marks::Basic16},
    {2048, 0, Marks::Basic16},
    {256, 0, Marks::UnderDevelopment},
};

// Control block indexes.
constexpr uchar kFirstUpcb = 0;
constexpr uchar kSecondUpcb = 1;
constexpr uchar kLpcb = 2;


// 1024 main words: four sectors and four spare pieces per page.
constexpr PageRule kLargePages[] = {
    {kFirstUpcb, 0, 0,
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kBlank, kBlank},
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kBlank, kBlank}},
    {kFirstUpcb, 1, 1,
     {Pg(kUnlockedMap), Pg(kUnlockedMap), Head(kUnlockedMap), Head(kUnlockedMap)},
     {Pg(kUnlockedMap), Pg(kUnlockedMap), Pg(kUnlockedMap), Pg(kUnlockedMap)}},
    {kLpcb, 0, 0,
     {Pg(kLockedHeader), Pg(kLockedHeader), Img(2), Img(3)},
     {Pg(kLockedHeader), Pg(kLockedHeader), Img(2), Img(3)}},
    {kLpcb, 1, 1,
     {Pg(kLockedMap), Pg(kLockedMap), Head(kLockedMap), Head(kLockedMap)},
     {Pg(kLockedMap), Pg(kLockedMap), Pg(kLockedMap), Pg(kLockedMap)}},
};

constexpr PageLayout kPages[] = {
    {512, 0, PageOutcome::Compose, 0, 0, 0, kThreeSmallPages},
    {1024, 0, PageOutcome::Compose, 4, 4, 16, kLargePages},
    {2048, 0, PageOutcome::UnderDevelopment, 0, 0, 0, {}},
    {256, 0, PageOutcome::UnderDevelopment, 0, 0, 0, {}},
};

constexpr Layout kLayout{
    .file = kFile,
    .bottomBlocks = 2,
    .topBlocks = 1,
    .unlockedHeaderNames = kSecondUpcb,
    .lockedHeaderNames = kLpcb,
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
    .traceControlBlocks = false,
};

}  // namespace

class BBMgr_GBBM2 final : public GbbmFormat {
public:
    template <class... Args>
    explicit BBMgr_GBBM2(Args&&... args) : GbbmFormat(kLayout, std::forward<Args>(args)...) {}
    ~BBMgr_GBBM2() override { dbgprintf("BBMgr_GBBM2: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_GBBM2>(p); }

    void Initialize() override {
        ReadAreaSettings(kUnlockedStartOption);
        BadBlockMgr::Initialize();
        AllocatePageBuffers();
        ReadRbaAndUba();
        ulong os = 0;
        SFValueGetPrivate(kOsStartOption, &os, kErrOsStartMissing.line, kFile);
        SFValueGetPrivate(kOsSizeOption, &os, kErrOsSizeMissing.line, kFile);
        LogUnlockedStart();
        CheckAreas();
        ComputeUbaBlocks();
        SelectBlocks(NumBlocksReadGet(), NumBlocksProgGet());
    }
};

BadBlockMgr* schemes::ConstructSamsungGbbm2(BadBlockMgr::BB_SCHEME_PARAMS* p) { return BBMgr_GBBM2::Construct(p); }
