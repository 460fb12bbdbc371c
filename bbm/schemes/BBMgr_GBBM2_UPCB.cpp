// BBMgr_GBBM2_UPCB ("Samsung GBBM2_UPCB", 0x1C): GBBM2 (three pool control
// blocks per socket, GbbmFormat.h) with a header in both UPCBs on large
// pages, control pages that take their remaining sectors from the image, and
// a choice of where the LPCB's image data comes from.
//
// On-flash layout, per socket: as GBBM2; the control blocks count as read
// as well as programmed. Small pages (512 main words, either bus): UPCB
// pages 0-1 header, 2-3 blank, 4.. map; LPCB pages 0-1 header, 2-3 the
// image's own pages of its logical block, 4.. map; 8-bit marks with EccGen3.
// Large pages (1024 or 2048 main words: four 512-byte sectors, four 16-byte
// spare pieces in the spare area):
//   first UPCB page 0   "ULOCKPCH" (naming the second UPCB) twice, then the
//                       image page's sectors and pieces 2 and 3
//   second UPCB page 0  the same with "ULOCKPCH" naming the first UPCB
//   both UPCBs page 1   unlocked map twice, then twice a 0xFF sector that
//                       begins with the map's header; the map's pieces x4
//   LPCB page 0         "LOCKPCHD" (naming itself) twice, then sectors and
//                       pieces 2 and 3 of the LPCB's source page
//   LPCB page 1         the locked map as the unlocked one
//   pages 2..           the blank page as one buffer
// with the basic 16-bit marks. The source page: page 0 of the LPCB's own
// logical block ("LPCB location in image file" 0), or page 0 of the image's
// last device block (1: programming and reading back; 2: programming only).
// On a 16-bit bus the control pages (the second UPCB's header with them)
// are byte-pair exchanged unless the host has a spare-area definition.
#include <cstdio>
#include <vector>

#include "GbbmFormat.h"
#include "ImageRecords.h"
#include "SchemeList.h"

#include "platform/Ose.h"

namespace {

using namespace gbbm;

constexpr const char kFile[] = "..\\BBMgr_GBBM2_UPCB";
constexpr const char kUnlockedStartOption[] = "Unlocked area: Start block";
constexpr const char kOsStartOption[] = "OS: Start block";
constexpr const char kOsSizeOption[] = "OS: Number of blocks";
constexpr const char kLocationOption[] = "LPCB location in image file";

// Where this file raises its errors.
constexpr ErrorSite kErrOsStartMissing{errs::kSetting, 161};
constexpr ErrorSite kErrOsSizeMissing{errs::kSetting, 162};
constexpr ErrorSite kErrLocationMissing{errs::kSetting, 166};
constexpr ErrorSite kErrExtraBeyondImage{errs::kOutOfRange, 598};
constexpr ErrorSite kErrExtraNotRead{errs::kOutOfRange, 611};
constexpr Errors kErrors{
    .unlockedStartMissing = {errs::kSetting, 128},
    .rbaSizeMissing = {errs::kSetting, 129},
    .rbaStartMissing = {errs::kSetting, 155},
    .rbaSizeMissingAgain = {errs::kSetting, 156},
    .ubaStartMissing = {errs::kSetting, 159},
    .imageBeyondDevice = {errs::kSetting, 186},
    .ubaBeyondDevice = {errs::kSetting, 188},
    .rbaBeyondDevice = {errs::kSetting, 190},
    .rbaNotAtEnd = {errs::kSetting, 192},
    .ubaInRba = {errs::kSetting, 194},
    .unlockedBelowUba = {errs::kSetting, 196},
    .unlockedInRba = {errs::kSetting, 198},
    .rbaTooSmall = {errs::kSetting, 200},
    .imageBelowAreas = {errs::kSetting, 202},
    .translateBeyondCount = {errs::kOutOfRange, 230},
    .translateControlBeyond = {errs::kOutOfRange, 236},
    .effectiveBeyondDevice = {errs::kSetting, 250},
    .pageBeyondCount = {errs::kOutOfRange, 470},
    .pageControlBeyond = {errs::kOutOfRange, 478},
    .pageUnderDevelopment = {errs::kDriver, 560},
    .pageNotDefined = {errs::kDriver, 564},
    .rbaOverflow = {errs::kDriver, 319},
    .marksUnderDevelopment = {errs::kDriver, 384},
    .marksNotDefined = {errs::kDriver, 388},
    .notSpecialBlock = {errs::kDriver, 356},
};

// The second UPCB's header: "ULOCKPCH" naming the first UPCB.
constexpr uchar kSecondUnlockedHeader = 5;

constexpr uchar kBuildKinds[] = {kUnlockedHeader, kLockedHeader, kUnlockedMap, kLockedMap, kSecondUnlockedHeader};

constexpr MarkRule kMarks[] = {
    {512, 0, Marks::Ecc8},
    {1024, 0, Marks::Basic16},
    {2048, 0, Marks::Basic16},
    {256, 0, Marks::UnderDevelopment},
};

constexpr std::array<From, 4> kShared{kBlankShared, kBlank, kBlank, kBlank};
constexpr std::array<From, 4> HeaderThenImage(uchar k) { return {Pg(Kind(k)), Pg(Kind(k)), Img(2), Img(3)}; }
constexpr std::array<From, 4> kUnlockedMapSectors{Pg(kUnlockedMap), Pg(kUnlockedMap), Head(kUnlockedMap),
                                                  Head(kUnlockedMap)};
constexpr std::array<From, 4> kUnlockedMapPieces{Pg(kUnlockedMap), Pg(kUnlockedMap), Pg(kUnlockedMap),
                                                 Pg(kUnlockedMap)};

constexpr PageRule kLargePages[] = {
    {kThreeFirstUpcb, 0, 0, HeaderThenImage(kUnlockedHeader), HeaderThenImage(kUnlockedHeader)},
    {kThreeSecondUpcb, 0, 0, HeaderThenImage(kSecondUnlockedHeader), HeaderThenImage(kUnlockedHeader)},
    {kThreeFirstUpcb, 1, 1, kUnlockedMapSectors, kUnlockedMapPieces},
    {kThreeSecondUpcb, 1, 1, kUnlockedMapSectors, kUnlockedMapPieces},
    {kThreeLpcb, 0, 0, HeaderThenImage(kLockedHeader), HeaderThenImage(kLockedHeader)},
    {kThreeLpcb, 1, 1,
     {Pg(kLockedMap), Pg(kLockedMap), Head(kLockedMap), Head(kLockedMap)},
     {Pg(kLockedMap), Pg(kLockedMap), Pg(kLockedMap), Pg(kLockedMap)}},
    {kThreeFirstUpcb, 2, kToLastPage, kShared, kWholePage},
    {kThreeSecondUpcb, 2, kToLastPage, kShared, kWholePage},
    {kThreeLpcb, 2, kToLastPage, kShared, kWholePage},
};

constexpr PageLayout kPages[] = {
    {512, 0, PageOutcome::Compose, 0, 0, 0, kThreeSmallPages},
    {1024, 0, PageOutcome::Compose, 4, 4, 16, kLargePages},
    {2048, 0, PageOutcome::Compose, 4, 4, 16, kLargePages},
    {256, 0, PageOutcome::UnderDevelopment, 0, 0, 0, {}},
};

constexpr Layout kLayout{
    .file = kFile,
    .bottomBlocks = 2,
    .topBlocks = 1,
    .unlockedHeaderNames = kThreeSecondUpcb,
    .lockedHeaderNames = kThreeLpcb,
    .lockedFloor = 0,
    .unlockedMapHeader = {0xFE, 0xFC, 0x01, 0x00},
    .lockedMapHeader = {0xFE, 0xFC, 0x01, 0x00},
    .mapEntriesPerSector = 127,
    .mapSectors = 1,
    .mapSocketLimit = 127,
    .buildKinds = kBuildKinds,
    .basic16MaxKind = kSecondUnlockedHeader,
    .marks = kMarks,
    .pages = kPages,
    .errors = &kErrors,
    .traceControlBlocks = false,
};

enum Location : uchar { kNextBlock = 0, kLastBlock = 1, kLastBlockProgramOnly = 2 };

}  // namespace

class BBMgr_GBBM2_UPCB final : public GbbmFormat {
public:
    template <class... Args>
    explicit BBMgr_GBBM2_UPCB(Args&&... args) : GbbmFormat(kLayout, std::forward<Args>(args)...) {}
    ~BBMgr_GBBM2_UPCB() override { dbgprintf("BBMgr_GBBM2_UPCB: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_GBBM2_UPCB>(p); }

    void Initialize() override {
        ReadAreaSettings(kUnlockedStartOption);
        BadBlockMgr::Initialize();
        AllocatePageBuffers();
        m_extra.assign(m_PageBytes, 0xFF);
        ReadRbaAndUba();
        ulong os = 0;
        SFValueGetPrivate(kOsStartOption, &os, kErrOsStartMissing.line, kFile);
        SFValueGetPrivate(kOsSizeOption, &os, kErrOsSizeMissing.line, kFile);
        LogUnlockedStart();
        ReadLocation();
        CheckAreas();
        ComputeUbaBlocks();
        // The control blocks lie within the read range already: only the
        // commit remains.
        SelectBlocks(NumBlocksReadGet(), NumBlocksProgGet());
    }

    ulong NumBlocksReadGet() override { return m_UBABlkAmount + ControlBlockCount(); }

    void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) override {
        if (m_LPCB_Location == kLastBlock && blk == LpcbLogical()) {
            DATA_MODE_E mode = DATA_MODE_SHARED;
            uchar* ptrs[4] = {nullptr, nullptr, nullptr, nullptr};
            PageDataGetExtra(m_dev_blocks - 1, page, mode, ptrs, info);
            p = ptrs[0];
            return;
        }
        BadBlockMgr::PageDataGetRead(blk, page, p, info);
    }

    // An image page wherever it lies: inside the window the window's bytes,
    // else (before the window as after it) fetched from the host.
    virtual void PageDataGetExtra(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
        mode = DATA_MODE_SHARED;
        const uint64_t imageBytes = uint64_t{m_img_blocks} * m_pages_per_blk * m_PageBytes;
        const uint64_t offset = (uint64_t{blk} * m_pages_per_blk + page) * m_PageBytes;
        if (offset >= imageBytes || page >= m_pages_per_blk) Raise(kErrExtraBeyondImage, kFile, nullptr);
        const uint64_t winOffset = (uint64_t{info.offset_hi} << 32) | info.offset_lo;
        uchar* p = nullptr;
        if (info.beg_data_p != nullptr && info.end_data_p != nullptr && info.end_data_p >= info.beg_data_p &&
            offset >= winOffset) {
            const uint64_t winBytes = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
            const uint64_t delta = offset - winOffset;
            if (delta < winBytes && m_PageBytes <= winBytes - delta) p = info.beg_data_p + delta;
        }
        if (p == nullptr) {
            imgrec::ImageReader reader(*this, *m_prog_api_p, kFile, imageBytes, m_PageBytes, m_mainarea_sz_bytes);
            reader.SetBadRequest({kErrExtraBeyondImage, nullptr});
            reader.SetShortRead({kErrExtraNotRead, nullptr});
            m_extra.assign(m_PageBytes, 0xFF);
            reader.Read(offset, m_extra.data(), m_PageBytes, {});
            p = m_extra.data();
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = p;
    }

    ulong m_LPCB_Location = kNextBlock;

protected:
    void BuildSchemePage(uchar kind, int s, uchar* /*page*/) override {
        if (kind == kSecondUnlockedHeader) BuildHeader(kind, s, true, FirstUpcb(s));
    }

    // The LPCB's large pages take their image data from the last device
    // block when the setting says so.
    void ImagePageGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override {
        if (m_mainarea_sz_words != 512 && blk == LpcbLogical() && m_LPCB_Location != kNextBlock) {
            PageDataGetExtra(m_dev_blocks - 1, page, mode, ptrs, info);
            return;
        }
        GbbmFormat::ImagePageGet(blk, page, mode, ptrs, info);
    }

private:
    ulong LpcbLogical() const { return m_UBABlkAmount + kThreeLpcb; }

    void ReadLocation() {
        SFValueGetPrivate(kLocationOption, &m_LPCB_Location, kErrLocationMissing.line, kFile);
        char text[kEvtLogLineMax + 1];
        switch (m_LPCB_Location) {
            case kNextBlock: m_prog_api_p->Post2EvtLog("m_LPCB_Location=0, Next block after UPCB#2"); return;
            case kLastBlock: m_prog_api_p->Post2EvtLog("m_LPCB_Location=1, Last block of device image"); return;
            case kLastBlockProgramOnly:
                m_prog_api_p->Post2EvtLog("m_LPCB_Location=2, Last block of device image (DLL handle)");
                return;
            default:
                std::snprintf(text, sizeof text, "Error: m_LPCB_Location = %d is larger than 2",
                              static_cast<int>(m_LPCB_Location));
                m_prog_api_p->Post2EvtLog(text);
                m_LPCB_Location = kNextBlock;
                return;
        }
    }

    std::vector<uchar> m_extra;  // an image page fetched from the host
};

BadBlockMgr* schemes::ConstructGbbm2Upcb(BadBlockMgr::BB_SCHEME_PARAMS* p) { return BBMgr_GBBM2_UPCB::Construct(p); }
