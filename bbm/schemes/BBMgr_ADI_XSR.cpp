// BBMgr_ADI_XSR ("XSR with ADI solution", 0xAC): the GBBM reserved block
// area format (GbbmFormat.h) in its six-control-block GBBM2.2 form behind a
// boot loader area.
//
// On-flash layout, per socket (logical blocks are device block numbers):
//   0 .. 7       boot area: the boot loader in 0 .. "BootCode SizeBlock" - 1,
//                written with bad blocks skipped (a bad block 0 is never
//                skipped); the rest is padding, not programmed. Its bad
//                blocks take no replacement and enter no map.
//   8 .. U - 1   locked area: bad blocks replaced from the top of the RBA
//   U .. R - 1   unlocked area: bad blocks replaced from the bottom
//   R .. N - 1   RBA, ending at the last image block: control blocks
//                R + 0 .. + 5 (two reserved, the first and second UPCB, the
//                first and second LPCB), the replacement blocks, the rest
//                not programmed
// Control pages as in GBBM2.2 for TRV, with "LOCKPCHD" naming the second
// LPCB, the partition page "XSRPARTI" version 0x00010000 with an entry for
// every complete partition, and an empty map (kind 5: FE FC 01 00, 0xFF
// elsewhere) in sectors 2 and 3 of page 1 of the first UPCB and first LPCB
// on 1024- and 2048-word pages (map, map, empty map, empty map).
// Spare marks: 8-bit bus the 8-bit marks with EccGen3 (none on the
// partition page); 512 words on a 16-bit bus 0xFE at spare bytes 5 and 21;
// 1024 or 2048 words FF FF FF FF FF FE FF FF E0 E1 E2 FF FF FF FF, E0..E2
// the MakeECC code of the page's first 512 bytes (bus-width order). On a
// 16-bit bus the control pages are byte-pair exchanged unless the host has a
// spare-area definition.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "GbbmFormat.h"
#include "HiffsEcc.h"
#include "SchemeList.h"

#include "platform/Ose.h"

namespace {

using namespace gbbm;

constexpr const char kFile[] = "..\\BBMgr_ADI_XSR";
constexpr const char kUnlockedStartOption[] = "Unlocked area: Start block";
constexpr const char kBootBlocksOption[] = "BootCode SizeBlock";

// The boot area: blocks 0 .. kBootBlocks - 1, wherever the settings put the
// other areas.
constexpr uint32_t kBootBlocks = 8;
// The padding need the padding line reports, whatever the socket needs.
constexpr int kPaddingNeedReported = 2;

// Where this file raises its errors.
constexpr ErrorSite kErrBootBlocksMissing{errs::kSetting, 303};
constexpr ErrorSite kErrBootOverlaps{errs::kSetting, 327};
constexpr ErrorSite kErrRbaNotAtImageEnd{errs::kSetting, 329};
constexpr Errors kErrors{
    .unlockedStartMissing = {errs::kSetting, 283},
    .rbaSizeMissing = {errs::kSetting, 284},
    .rbaStartMissing = {errs::kSetting, 301},
    .rbaSizeMissingAgain = {errs::kSetting, 302},
    .ubaStartMissing = {},
    .imageBeyondDevice = {errs::kSetting, 317},
    .ubaBeyondDevice = {errs::kSetting, 318},
    .rbaBeyondDevice = {errs::kSetting, 319},
    .rbaNotAtEnd = {errs::kSetting, 320},
    .ubaInRba = {errs::kSetting, 321},
    .unlockedBelowUba = {errs::kSetting, 322},
    .unlockedInRba = {errs::kSetting, 324},
    .rbaTooSmall = {errs::kSetting, 325},
    .imageBelowAreas = {errs::kSetting, 326},
    .translateBeyondCount = {errs::kOutOfRange, 380},
    .translateControlBeyond = {errs::kOutOfRange, 407},
    .effectiveBeyondDevice = {errs::kSetting, 398},
    .pageBeyondCount = {errs::kOutOfRange, 690},
    .pageControlBeyond = {errs::kOutOfRange, 698},
    .pageUnderDevelopment = {errs::kDriver, 801},
    .pageNotDefined = {errs::kDriver, 805},
    .rbaOverflow = {errs::kDriver, 489},
    .marksUnderDevelopment = {errs::kDriver, 560},
    .marksNotDefined = {errs::kDriver, 564},
    .notSpecialBlock = {errs::kDriver, 540},
};

constexpr PartitionPage kPartitionPage{
    .signature = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'},
    .version = 0x00010000,
    .mainFill = 0xFF,
    .traceEachRead = false,
    .formatStartSizeMissing = {errs::kSetting, 452},
    .startSizeSetting = true,
    .entryPerPartition = true,
};

// This scheme's own kind: the empty block map.
constexpr uchar kEmptyMap = 5;

constexpr uchar kBuildKinds[] = {kUnlockedHeader, kPartitionInfo, kLockedHeader, kUnlockedMap, kLockedMap, kEmptyMap};

constexpr MarkRule kMarks[] = {
    {512, 8, Marks::Ecc8},
    {512, 16, Marks::Small16},
    {1024, 0, Marks::Scheme},
    {2048, 0, Marks::Scheme},
    {256, 0, Marks::UnderDevelopment},
};

constexpr From kEmpty = Pg(Kind(kEmptyMap));
constexpr PageRule kLargePages[] = {
    {kSixFirstUpcb, 0, 0,
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kBlank, kBlank},
     {Pg(kUnlockedHeader), Pg(kUnlockedHeader), kBlank, kBlank}},
    {kSixFirstUpcb, 1, 1,
     {Pg(kUnlockedMap), Pg(kUnlockedMap), kEmpty, kEmpty},
     {Pg(kUnlockedMap), Pg(kUnlockedMap), kEmpty, kEmpty}},
    {kSixFirstLpcb, 0, 0,
     {Pg(kLockedHeader), Pg(kLockedHeader), Pg(kPartitionInfo), Pg(kPartitionInfo)},
     {Pg(kLockedHeader), Pg(kLockedHeader), Pg(kPartitionInfo), Pg(kPartitionInfo)}},
    {kSixFirstLpcb, 1, 1,
     {Pg(kLockedMap), Pg(kLockedMap), kEmpty, kEmpty},
     {Pg(kLockedMap), Pg(kLockedMap), kEmpty, kEmpty}},
};

constexpr uint32_t kLargePiecesAt = 4 * kSectorBytes;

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
    .unlockedHeaderNames = kSixSecondUpcb,
    .lockedHeaderNames = kSixSecondLpcb,
    .lockedFloor = kBootBlocks,
    .unlockedMapHeader = {0xFE, 0xFC, 0x01, 0x00},
    .lockedMapHeader = {0xFE, 0xFC, 0x01, 0x00},
    .mapEntriesPerSector = 127,
    .mapSectors = 1,
    .mapSocketLimit = 127,
    .buildKinds = kBuildKinds,
    .basic16MaxKind = kEmptyMap,
    .marks = kMarks,
    .pages = kPages,
    .errors = &kErrors,
    .traceControlBlocks = true,
    .partition = &kPartitionPage,
    .traceBlock511 = true,
};

// The large-page marks; MakeECC's three bytes go at kLargeEccAt.
constexpr uchar kLargeMarks[15] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                                   0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kLargeEccAt = 8;

}  // namespace

class BBMgr_ADI_XSR final : public GbbmFormat {
public:
    template <class... Args>
    explicit BBMgr_ADI_XSR(Args&&... args) : GbbmFormat(kLayout, std::forward<Args>(args)...) {}
    ~BBMgr_ADI_XSR() override { dbgprintf("BBMgr_ADI_XSR: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_ADI_XSR>(p); }

    void Initialize() override {
        dbgprintf("BBMgr_ADI_XSR::Initialize\n");
        InitializePartInfo();
        ReadAreaSettings(kUnlockedStartOption);
        BadBlockMgr::Initialize();
        AllocatePageBuffers();
        ReadSettings();
        // The UBA begins after the boot area; its logical blocks are device
        // blocks, so the control blocks follow the image blocks before the RBA.
        m_usUBAStartNo = kBootBlocks;
        m_UBABlkAmount = m_img_blocks >= m_usRBABlkAmount ? m_img_blocks - m_usRBABlkAmount : 0;
        CheckAreas();
        if (m_dwBootLoaderBlks >= kBootBlocks)
            Raise(kErrBootOverlaps, kFile, "bootloader block size overlaps with XSR area");
        // Control pages and image pages number the control blocks from the
        // RBA start and from image blocks - RBA blocks: the two must agree.
        if (uint64_t{m_usRBAStartNo} + m_usRBABlkAmount != m_img_blocks)
            Raise(kErrRbaNotAtImageEnd, kFile, "RBA area is not at the end of the image");
        SelectRanges();
    }

    // The control blocks count as read as well as programmed.
    ulong NumBlocksReadGet() override { return m_UBABlkAmount + ControlBlockCount(); }

    bool BadBlocksReadNotify() override {
        dbgprintf("BBMgr_ADI_XSR::Initialize\n");
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool stop = false;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            char text[kEvtLogLineMax + 1];
            const ulong listed = m_bad_blk_listed[s];
            if (listed > m_blk_bad_max) {
                std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                              static_cast<int>(listed), SktLabel(s), static_cast<int>(m_blk_bad_max));
                if (FailSockets(1u << s, 0, text)) stop = true;
                continue;
            }
            ulong inBoot = 0;
            for (ulong i = 0; i < Listed(s); ++i)
                if (m_bad_blk_list_p[s][i].blk_num < kBootBlocks) ++inBoot;
            if (inBoot > kBootBlocks - m_dwBootLoaderBlks) {
                // Longer than one event-log line: it goes out in pieces.
                char line[128];
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks in BootLoader Area on the device need:%d blocks of "
                              "padding on DUT%d \n",
                              kPaddingNeedReported, SktLabel(s));
                MgrLogMsg(line, 0);
                if (FailSockets(1u << s, 0)) stop = true;
            }
        }
        if (stop) return true;
        return PCBBufferGenerate() != 0;
    }

    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override {
        const Errors& e = *m_layout.errors;
        if (logBlk > NumBlocksProgGet()) Raise(e.translateBeyondCount, kFile, nullptr);
        if (logBlk < kBootBlocks) {
            // The boot loader's skip walk; a bad block 0 is written all the
            // same (the walk starts counting at block 1).
            for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                phys[s] = logBlk == 0 ? 0 : static_cast<ulong>(SkipTranslateOne(s, logBlk, 1));
            return;
        }
        if (logBlk < m_usRBAStartNo) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                if (logBlk >= m_dev_blocks)
                    Raise(e.effectiveBeyondDevice, kFile, "effective block number exceeds device size");
                phys[s] = Replacement(s, logBlk);
            }
            return;
        }
        const ulong d = logBlk - m_usRBAStartNo;
        if (d >= ControlBlockCount()) Raise(e.translateControlBeyond, kFile, nullptr);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = ControlBlock(s, d);
    }

    // Width 2 exchanges the bytes of each pair, 4 reverses each group of
    // four; other widths leave the buffer as it is.
    static void SwapEndianBuff(uchar* buf, ulong len, ulong width) {
        if (width == 2) GbbmFormat::SwapEndianBuff(buf, len);
        if (width == 4) GbbmFormat::SwapEndianBuff_4BYTE(buf, len);
    }

    ulong m_dwBootLoaderBlks = 0;

protected:
    void BuildSchemePage(uchar kind, int /*s*/, uchar* page) override {
        if (kind != kEmptyMap || m_PageBytes < kMapHeaderBytes) return;
        std::memcpy(page, m_layout.unlockedMapHeader.data(), kMapHeaderBytes);
    }

    void SchemeMarks(uchar /*kind*/, uchar* page) override {
        if (m_spare_sz_bytes > m_PageBytes || m_PageBytes < kSectorBytes) return;
        uchar marks[sizeof kLargeMarks];
        std::memcpy(marks, kLargeMarks, sizeof marks);
        hiffs::MakeECC(page, marks + kLargeEccAt, m_dev_word_size);
        std::memcpy(page + (m_PageBytes - m_spare_sz_bytes), marks, std::min<ulong>(sizeof marks, m_spare_sz_bytes));
    }

private:
    void ReadSettings() {
        const Errors& e = *m_layout.errors;
        SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, e.rbaStartMissing.line, kFile);
        SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, e.rbaSizeMissingAgain.line, kFile);
        SFValueGetPrivate(kBootBlocksOption, &m_dwBootLoaderBlks, kErrBootBlocksMissing.line, kFile);
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d",
                      static_cast<int>(m_usRBAStartNo), static_cast<int>(m_usRBABlkAmount),
                      static_cast<int>(m_dwBootLoaderBlks));
        m_prog_api_p->Post2EvtLog(text);
        LogUnlockedStart();
    }

    // The padding out, the six control blocks in, the spare RBA blocks out.
    void SelectRanges() {
        for (ulong i = m_dwBootLoaderBlks; i < kBootBlocks; ++i)
            m_prog_api_p->BlockRangeSet(kRangeProgram, i, kBlockOut);
        const ulong ctrlEnd = m_usRBAStartNo + ControlBlockCount();
        for (ulong i = m_usRBAStartNo; i < ctrlEnd; ++i) m_prog_api_p->BlockRangeSet(kRangeProgram, i, kBlockIn);
        for (ulong i = ctrlEnd; i < m_dev_blocks; ++i) m_prog_api_p->BlockRangeSet(kRangeProgram, i, kBlockOut);
        m_prog_api_p->BlockRangeCommit();
    }
};

BadBlockMgr* schemes::ConstructAdiXsr(BadBlockMgr::BB_SCHEME_PARAMS* p) { return BBMgr_ADI_XSR::Construct(p); }
