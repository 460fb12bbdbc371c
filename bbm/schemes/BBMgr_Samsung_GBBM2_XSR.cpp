// BBMgr_Samsung_GBBM2_XSR ("Samsung GBBM2 XSR", 0x106): the GBBM reserved
// block area format (GbbmFormat.h) with GBBM2's three pool control blocks, a
// "PARTI" partition page and, on 2-kilobyte pages of 16-bit words, the XSR
// line and column code (XsrEcc.h) of every control page sector.
//
// On-flash layout, per socket: the image fills the UBA block for block as
// in GBBM2. Control blocks, logical blocks UBA blocks + 0, + 1, + 2:
//   first UPCB   lowest good RBA block       "ULOCKPCH" (naming the second
//                                            UPCB) and the unlocked block map
//   second UPCB  next good block above it    blank
//   LPCB         highest good device block   "LOCKPCHD" (naming itself), the
//                                            "PARTI" page, the locked map
// The locked block map begins FE FC 00 00, the unlocked one FE FC 01 00.
// "PARTI" page: "PARTI" and three 0x00 bytes, 0x00011000, the count, 16-byte
// entries, 0x00 after them to the end of the main area; the spare 0xFF.
// Pages of the first UPCB / LPCB:
//   512 main words, 8-bit:  0-1 header; 2-3 blank / "PARTI"; 4.. map
//   512 main words, 16-bit: 0 header; 1 blank / "PARTI"; 2-3 map; 4.. one
//                           blank buffer for every socket; each page the
//                           buffer's first sector twice, then its 32 spare
//                           bytes
//   1024 main words:        page 0 header, header, then two marker sectors
//                           (0xFF with 01 F8 00 00 at bytes 4..7) / "PARTI"
//                           twice; page 1 map, map, then twice a 0xFF sector
//                           that begins with the map's header; 2.. blank.
//                           Spare pieces from the same buffers (a marker
//                           piece: 0xFF with 0xFE at byte 4). Then each
//                           sector's code: the 16-bit ECC_GenM over the
//                           sector's words as the bus carries them, E1 E0 at
//                           piece bytes 8 and 9, byte 11 moved to 10, E2 at 11.
// Spare marks: 8-bit bus the 8-bit marks with EccGen3 (none on "PARTI");
// 512 words on a 16-bit bus 0xFE at spare bytes 5 and 21; 1024 or 2048 words
// the basic 16-bit marks. On a 16-bit bus the control pages are byte-pair
// exchanged unless the host has a spare-area definition.
#include <cstring>

#include "GbbmFormat.h"
#include "SchemeList.h"
#include "XsrEcc.h"

#include "platform/Ose.h"

namespace {

using namespace gbbm;

constexpr const char kFile[] = "..\\BBMgr_Samsung_GBBM2_XSR";
constexpr const char kUnlockedStartOption[] = "Unlocked area: Start block";

// Where this file raises its errors.
constexpr Errors kErrors{
    .unlockedStartMissing = {errs::kSetting, 318},
    .rbaSizeMissing = {errs::kSetting, 319},
    .rbaStartMissing = {errs::kSetting, 352},
    .rbaSizeMissingAgain = {errs::kSetting, 353},
    .ubaStartMissing = {errs::kSetting, 356},
    .imageBeyondDevice = {errs::kSetting, 364},
    .ubaBeyondDevice = {errs::kSetting, 366},
    .rbaBeyondDevice = {errs::kSetting, 368},
    .rbaNotAtEnd = {errs::kSetting, 370},
    .ubaInRba = {errs::kSetting, 372},
    .unlockedBelowUba = {errs::kSetting, 374},
    .unlockedInRba = {errs::kSetting, 376},
    .rbaTooSmall = {errs::kSetting, 378},
    .imageBelowAreas = {errs::kSetting, 380},
    .translateBeyondCount = {errs::kOutOfRange, 414},
    .translateControlBeyond = {errs::kOutOfRange, 420},
    .effectiveBeyondDevice = {errs::kSetting, 432},
    .pageBeyondCount = {errs::kOutOfRange, 640},
    .pageControlBeyond = {errs::kOutOfRange, 648},
    .pageUnderDevelopment = {errs::kDriver, 790},
    .pageNotDefined = {errs::kDriver, 794},
    .rbaOverflow = {errs::kDriver, 498},
    .marksUnderDevelopment = {errs::kDriver, 592},
    .marksNotDefined = {errs::kDriver, 596},
    .notSpecialBlock = {errs::kDriver, 540},
};

constexpr PartitionPage kPartitionPage{
    .signature = {'P', 'A', 'R', 'T', 'I', 0x00, 0x00, 0x00},
    .version = 0x00011000,
    .mainFill = 0x00,
    .traceEachRead = true,
    .formatStartSizeMissing = {errs::kSetting, 526},
};

constexpr uchar kBuildKinds[] = {kUnlockedHeader, kPartitionInfo, kLockedHeader, kUnlockedMap, kLockedMap};

constexpr MarkRule kMarks[] = {
    {512, 8, Marks::Ecc8},
    {512, 16, Marks::Small16},
    {512, 0, Marks::None},
    {1024, 0, Marks::Basic16},
    {2048, 0, Marks::Basic16},
    {256, 0, Marks::UnderDevelopment},
};

// Control block indexes.
constexpr uchar kFirstUpcb = 0;
constexpr uchar kSecondUpcb = 1;
constexpr uchar kLpcb = 2;

constexpr std::array<From, 4> kNoPieces{kBlank, kBlank, kBlank, kBlank};

// 512 main words on an 8-bit bus: whole pages.
constexpr PageRule kSmall8Pages[] = {
    {kFirstUpcb, 0, 1, {Pg(kUnlockedHeader)}, kNoPieces},
    {kFirstUpcb, 4, kToLastPage, {Pg(kUnlockedMap)}, kNoPieces},
    {kLpcb, 0, 1, {Pg(kLockedHeader)}, kNoPieces},
    {kLpcb, 2, 3, {Pg(kPartitionInfo)}, kNoPieces},
    {kLpcb, 4, kToLastPage, {Pg(kLockedMap)}, kNoPieces},
};

// 512 main words on a 16-bit bus: the buffer's first sector twice, then its
// 32 spare bytes; pages 4 on one blank buffer.
constexpr std::array<From, 4> Twice(Kind k) { return {Pg(k), Pg(k), kBlank, kBlank}; }
constexpr std::array<From, 4> Spare(Kind k) { return {Pg(k), kBlank, kBlank, kBlank}; }
constexpr std::array<From, 4> kSharedBlank{kBlankShared, kBlank, kBlank, kBlank};
constexpr PageRule kSmall16Pages[] = {
    {kFirstUpcb, 0, 0, Twice(kUnlockedHeader), Spare(kUnlockedHeader)},
    {kFirstUpcb, 2, 3, Twice(kUnlockedMap), Spare(kUnlockedMap)},
    {kFirstUpcb, 4, kToLastPage, kSharedBlank, kNoPieces},
    {kLpcb, 0, 0, Twice(kLockedHeader), Spare(kLockedHeader)},
    {kLpcb, 1, 1, Twice(kPartitionInfo), Spare(kPartitionInfo)},
    {kLpcb, 2, 3, Twice(kLockedMap), Spare(kLockedMap)},
    {kLpcb, 4, kToLastPage, kSharedBlank, kNoPieces},
};

// 1024 main words: four sectors and four spare pieces.
constexpr PageRule kLargePages[] = {
    {kFirstUpcb, 0, 0,
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kMarker, kMarker},
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kMarker, kMarker}},
    {kFirstUpcb, 1, 1,
     {Pg(kUnlockedMap), Pg(kUnlockedMap), Head(kUnlockedMap), Head(kUnlockedMap)},
     {Pg(kUnlockedMap), Pg(kUnlockedMap), Pg(kUnlockedMap), Pg(kUnlockedMap)}},
    {kLpcb, 0, 0,
     {Pg(kLockedHeader), Pg(kLockedHeader), Pg(kPartitionInfo), Pg(kPartitionInfo)},
     {Pg(kLockedHeader), Pg(kLockedHeader), Pg(kPartitionInfo), Pg(kPartitionInfo)}},
    {kLpcb, 1, 1,
     {Pg(kLockedMap), Pg(kLockedMap), Head(kLockedMap), Head(kLockedMap)},
     {Pg(kLockedMap), Pg(kLockedMap), Pg(kLockedMap), Pg(kLockedMap)}},
};

constexpr PageLayout kPages[] = {
    {512, 8, PageOutcome::Compose, 0, 0, 0, kSmall8Pages},
    {512, 16, PageOutcome::Compose, 2, 1, 32, kSmall16Pages},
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
    .lockedMapHeader = {0xFE, 0xFC, 0x00, 0x00},
    .mapEntriesPerSector = 127,
    .mapSectors = 1,
    .mapSocketLimit = 127,
    .buildKinds = kBuildKinds,
    .basic16MaxKind = kLockedMap,
    .marks = kMarks,
    .pages = kPages,
    .errors = &kErrors,
    .traceControlBlocks = false,
    .partition = &kPartitionPage,
    .traceBlock511 = true,
};

// The sector code on 1024-word pages: the pieces follow the four sectors.
constexpr ulong kCodeMainWords = 1024;
constexpr ulong kCodeSectors = 4;
constexpr ulong kPieceBytes = 16;
constexpr ulong kCodeE1At = 8;
constexpr ulong kCodeE0At = 9;
constexpr ulong kCodeMovedTo = 10;
constexpr ulong kCodeE2At = 11;

}  // namespace

class BBMgr_Samsung_GBBM2_XSR final : public GbbmFormat {
public:
    template <class... Args>
    explicit BBMgr_Samsung_GBBM2_XSR(Args&&... args) : GbbmFormat(kLayout, std::forward<Args>(args)...) {
        dbgprintf("BBMgr_Samsung_GBBM2_XSR::ctor\n");
    }
    ~BBMgr_Samsung_GBBM2_XSR() override { dbgprintf("BBMgr_Samsung_GBBM2_XSR: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_Samsung_GBBM2_XSR>(p); }

    void Initialize() override {
        dbgprintf("OK1\n");
        InitializePartInfo();
        dbgprintf("OK1\n");
        ReadAreaSettings(kUnlockedStartOption);
        BadBlockMgr::Initialize();
        AllocatePageBuffers();
        ReadRbaAndUba();
        LogUnlockedStart();
        CheckAreas();
        ComputeUbaBlocks();
        SelectBlocks(NumBlocksReadGet(), NumBlocksProgGet());
    }

protected:
    // The code of each sector over its 16-bit words as the bus carries them:
    // the sector's bytes b0 b1 b2 b3 regrouped b2 b3 b0 b1 turn the codec's
    // big-endian 32-bit reading into those words.
    void ComposedPageDone(int /*s*/, uchar* page) override {
        if (m_mainarea_sz_words != kCodeMainWords) return;
        const ulong piecesAt = kCodeSectors * kSectorBytes;
        if (piecesAt + kCodeSectors * kPieceBytes > m_PageBytes) return;
        for (ulong i = 0; i < kCodeSectors; ++i) {
            uchar sector[kSectorBytes];
            std::memcpy(sector, page + i * kSectorBytes, kSectorBytes);
            SwapEndianBuff(sector, kSectorBytes);
            SwapEndianBuff_4BYTE(sector, kSectorBytes);
            uchar code[3];
            ECC_GenM(code, sector, 0);
            uchar* piece = page + piecesAt + i * kPieceBytes;
            piece[kCodeE1At] = code[1];
            piece[kCodeE0At] = code[0];
            piece[kCodeMovedTo] = piece[kCodeE2At];
            piece[kCodeE2At] = code[2];
        }
    }
};

BadBlockMgr* schemes::ConstructSamsungGbbm2Xsr(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    return BBMgr_Samsung_GBBM2_XSR::Construct(p);
}
