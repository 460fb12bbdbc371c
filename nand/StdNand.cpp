// StdNand: construction, creation in the aligned buffer pool, Initialize with
// the job settings, IsSupported and destruction.
#include "StdNand.h"
#include "StdNandLocal.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "BadBlockMgr.h"
#include "BuildTime.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "platform/Ose.h"

namespace {

using stdnand::Site;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrObsoleteCtor{errs::kDriver, 839};
constexpr Site kErrSePin{errs::kDriver, 914};
constexpr Site kErrNoDriverTvx{errs::kDriver, 1410};
constexpr Site kErrNoPrimary{errs::kSetting, 1460};
constexpr Site kErrNoSecondary{errs::kSetting, 1469};
constexpr Site kErrDriverInit{errs::kDriver, 1481};
constexpr Site kErrSchemeInit{errs::kSetting, 1640};
constexpr Site kErrMarkOffset{errs::kSetting, 1641};    // the scheme's mark offset outside the spare area
constexpr Site kErrErrBits{errs::kSetting, 1663};
constexpr Site kErrFill00{errs::kSetting, 1692};
constexpr Site kErrVerifyAfter{errs::kSetting, 1734};
constexpr Site kErrVerifyLevel{errs::kSetting, 1751};
constexpr Site kErrNoPageBuffer{errs::kSetting, 1755};  // the page buffer could not be taken
constexpr Site kErrNoPageFree{errs::kSetting, 1791};
constexpr Site kErrNoLastFree{errs::kSetting, 1795};
constexpr Site kErrMarkStyle{errs::kSetting, 1828};
constexpr Site kErrNoDieInfo{errs::kSetting, 1875};
constexpr Site kErrNoPreProgBuf{errs::kSetting, 1884};  // the pre-program buffer could not be taken
constexpr Site kErrAleStyle{errs::kDriver, 3976};

// Settings.
constexpr const char kSetBBMax[] = "BB: max allowed";
constexpr const char kSetMarkPos[] = "BB: mark position";
constexpr const char kSetMarkMask[] = "BB: mark mask";
constexpr const char kSetCheckMarkInData[] = "Check BB Marker In DataFile";
constexpr const char kSetErrBits[] = "Error bits allowed in one page";
constexpr const char kSetForceOtpBlank[] = "Force OTP Blank Check";
constexpr const char kSetBBType[] = "Bad block handling type";
constexpr const char kSetFill00[] = "Fill00 to Initial BB";
constexpr const char kSetVerifyAfter[] = "Verify After Programming";
constexpr const char kSetVerifyLevel[] = "Verify Level";
constexpr const char kSetSkipFree[] = "Skip Free Pages";
constexpr const char kSetSkipLastFree[] = "Skip Last Free Space";
constexpr const char kSetBBDetection[] = "bad block detection";
constexpr const char kSetNoSafetyId[] = "forcely close safety ID check";
constexpr const char kSetHwEcc[] = "Hardware ECC";
constexpr const char kSetDisableTvx[] = "Disable Torvix";
constexpr const char kSetExtraIds[] = "extra ID: check extra IDs";

// "Error bits allowed in one page": the per-DUT nibble of the state
// machine's error record holds at most 15, so values above 14 could never
// fail a DUT there; they are refused.
constexpr uint32_t kMaxErrBitsPerPage = 14;

constexpr uint32_t kBBMaxNotTaken = 4096;  // kept from the device tables at or above the device size
constexpr uint16_t kMarkMaskWhole = 0xFFFF;
constexpr uint32_t kMarkCodesRebuilt = 32;  // positions of the rebuilt default descriptor

constexpr uint32_t kHostItemInit = 19;
constexpr uint32_t kFreePageTableBitsPerByte = 8;
constexpr uint32_t kLastFreeSpaceBytesPerBlock = 2;
constexpr uint32_t kPreProgSlack = 5;

// The adapter whose SE pin is fixed, and that pin.
constexpr uint32_t kAdapterK318 = 318;
constexpr uint32_t kPinSeK318 = 0xA9;

// Default factory bad-block mark positions (spare-area units) and masks.
constexpr uint32_t kMarkOffset8Bit = 5;
constexpr uint32_t kMarkOffset16BitByteMarking = 2;
constexpr uint16_t kMaskHighByte = 0xFF00;
constexpr uint16_t kMaskLowByte = 0x00FF;

constexpr uint16_t kReadyBitDefault = 0x40;  // status bit 6
constexpr uint8_t kChipEccStateStart = 0xF0;

// The older socket adapters whose pins the obsolete constructor fixes. The
// module supports none of them, so the list is empty.
constexpr std::array<uint32_t, 0> kLegacyAdapters{};
constexpr bool IsLegacyAdapter(uint32_t adapter) {
    for (uint32_t a : kLegacyAdapters)
        if (a == adapter) return true;
    return false;
}

// Gives a pool block back when the construction in it is left by an error
// raised through the host.
class PoolBlockGuard {
public:
    explicit PoolBlockGuard(void* block) : m_block(block) {}
    ~PoolBlockGuard() {
        if (m_block != nullptr) LM_Phapi::AlignedBufFree(m_block);
    }
    PoolBlockGuard(const PoolBlockGuard&) = delete;
    PoolBlockGuard& operator=(const PoolBlockGuard&) = delete;
    void Keep() { m_block = nullptr; }

private:
    void* m_block;
};
}  // namespace

bool StdNand::bDisable_TVX = false;
uint16_t StdNand::default_BBmark_16bitsmallpage[kDefaultMarkCodes] = {2, 0, 0, 0, 0, 0, 15};

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* nand, uint32_t v1,
                 uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, bool use8BitMarking, NandDieInfo* dies)
    : FlashAlg64(parms, pins, sectors, AlgorithmTypes::ALGO_TYPE_NAND_PAGING),
      m_SchemeValues{v1, v2, v3, v4, v5},
      m_bUse8BitBadBlockMarking(use8BitMarking),
      m_dieInfo_p(dies) {
    if (nand != nullptr) {
        m_DevBlocks = nand->devBlocks;
        m_ImageBlocks = nand->imageBlocks;
        m_PagesPerBlock = nand->pagesPerBlock;
        m_BlkBadMax = nand->badBlocksMax;
        m_MainWords = nand->mainWords;
        m_SpareWords = nand->spareWords;
        m_AleStyle = nand->aleStyle;
        m_read_timeout = nand->readTimeout;
        m_ResetTimeout = nand->resetTimeout;
        m_pinWE = nand->pinWE;
        m_pinOE = nand->pinOE;
        m_pinALE = nand->pinALE;
        m_pinCLE = nand->pinCLE;
        m_pinCE = nand->pinCE;
        m_pinSE = nand->pinSE;
        m_BBSchemeSetting_p = nand->bbSchemeSetting;
        m_HostBlockOffset = nand->hostBlockOffset;
        m_WaitStates = nand->waitStates;
    }
    CtorInit();
    if (m_devparms_p != nullptr && m_devparms_p->adapterNum == kAdapterK318 && m_pinSE != kPinSeK318)
        RaiseError(kErrSePin.code, kErrSePin.line, kFile, "m_pinSE must be A9 on adapter K318");
    // A style without address cycles would send neither command nor address
    // and report success; it is refused for every controller.
    if (m_AleStyle > kMaxAleStyle) RaiseError(kErrAleStyle.code, kErrAleStyle.line, kFile, "m_AleStyle invalid");
    (void)kErrObsoleteCtor;  // the refusal of the obsolete constructor, which the module does not provide
}

void StdNand::CtorInit() {
    dbgprintf("StdNand CtorInit\n");
    PoolMarkSet();
    m_ChipEccState = kChipEccStateStart;
    m_ReadyBitMask = kReadyBitDefault;
    m_CurCePin = m_pinCE;
    if (m_devparms_p == nullptr) return;

    const DEVPARMS& d = *m_devparms_p;
    m_DataWidth = d.busWidth;
    m_BusCompMask = m_DataWidth == 8 ? kMaskHighByte : 0;
    if ((d.bbMarkPos & DEVPARMS_BBMARK_GIVEN) != 0) {
        m_BadBlkmarkOffset = d.bbMarkPos & DEVPARMS_BBMARK_POS_MASK;
        m_BBMarkCompMask = m_DataWidth == 8 ? kMaskHighByte : 0;
    } else if (m_DataWidth == 8) {
        m_BadBlkmarkOffset = kMarkOffset8Bit;
        m_BBMarkCompMask = kMaskHighByte;
    } else if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) {
        m_BadBlkmarkOffset = kMarkOffset16BitByteMarking;
        m_BBMarkCompMask = 0;
    } else {
        m_BadBlkmarkOffset = 0;
        m_BBMarkCompMask = 0;
    }
    m_bResetBeforeProgram = (d.flags2 & DEVFLAG2_RESET_BEFORE_PROGRAM) != 0;
    m_bResetBeforeRead = (d.flags2 & DEVFLAG2_RESET_BEFORE_READ) != 0;
    m_PageWords = m_MainWords + m_SpareWords;
    m_PageBytes = m_PageWords * (m_DataWidth / 8u);
    m_bLegacyAdapter = IsLegacyAdapter(d.adapterNum);
    m_CurId2 = d.id2;
}

StdNand::~StdNand() noexcept(false) {
    dbgprintf("StdNand dtor\n");
    if (m_nandapi_p != nullptr) {
        NANDHardwareAPI* drv = m_nandapi_p;
        m_nandapi_p = nullptr;
        drv->DeleteObj();
    }
    if (m_bb_mgr_p != nullptr) {
        BadBlockMgr* s = m_bb_mgr_p;
        m_bb_mgr_p = nullptr;
        m_bSchemeReady = false;
        s->DeleteObj();
    }
    void* bufs[] = {m_PrimaryBadBlockInfo_p, m_SecondaryBadBlockInfo_p, m_PageBuffer_p,
                    m_pPageFreeStatus, m_pBlockLastFreeSpaceBgnPage, m_pPreProgBuf, m_PrimaryCopy_p};
    m_PrimaryBadBlockInfo_p = m_SecondaryBadBlockInfo_p = m_PageBuffer_p = nullptr;
    m_pPageFreeStatus = m_pBlockLastFreeSpaceBgnPage = m_pPreProgBuf = m_PrimaryCopy_p = nullptr;
    if (m_flashapi_p != nullptr)
        for (void* b : bufs)
            if (b != nullptr) m_flashapi_p->BufferFree(b);
}

uint32_t StdNand::AlgoTypeGet() { return m_algoType & 0xFFFFu; }

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* nand,
                            uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5,
                            bool use8BitMarking, NandDieInfo* dies) {
    // The pool hands out 4-byte aligned blocks; room for the object's own
    // alignment is asked for when that is stricter.
    constexpr size_t kSlack = alignof(StdNand) > 4 ? alignof(StdNand) - 4 : 0;
    size_t room = sizeof(StdNand) + kSlack;
    void* block = LM_Phapi::AlignedBufGet(static_cast<uint32_t>(room));
    if (block == nullptr) return nullptr;
    PoolBlockGuard guard(block);
    void* mem = block;
    if (std::align(alignof(StdNand), sizeof(StdNand), mem, room) == nullptr) return nullptr;
    StdNand* obj = new (mem) StdNand(parms, pins, sectors, nand, v1, v2, v3, v4, v5, use8BitMarking, dies);
    guard.Keep();
    return obj;
}

// ---------------------------------------------------------------------------
// Helpers shared by the sources.

void StdNand::EvtLog(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    Post2EvtLog(text);
}

void* StdNand::HostBufferGet(uint32_t bytes) { return m_flashapi_p != nullptr ? m_flashapi_p->BufferAlloc(bytes) : nullptr; }

void StdNand::ReleaseHostBuffer(void*& p) {
    if (p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->BufferFree(p);
    p = nullptr;
}

bool StdNand::LargePage() const {
    return m_devparms_p != nullptr &&
           (m_devparms_p->flags1 & (DEVFLAG1_LARGE_PAGE | DEVFLAG1_LARGE_PAGE_IRQ_OFF)) != 0;
}

uint16_t StdNand::ActiveDuts() const { return static_cast<uint16_t>(::ActiveDUTMaskGet() & 0xF); }

uint32_t StdNand::DieFirstBlock(uint32_t d) const {
    return m_dieInfo_p != nullptr && d < m_DieCount ? m_dieInfo_p[d].firstBlock : 0;
}

uint32_t StdNand::DieLastBlock(uint32_t d) const {
    if (m_dieInfo_p == nullptr || d >= m_DieCount) return m_DevBlocks == 0 ? 0 : m_DevBlocks - 1;
    // A die table entry never reaches past the device.
    const uint32_t last = m_dieInfo_p[d].lastBlock;
    return m_DevBlocks != 0 && last >= m_DevBlocks ? m_DevBlocks - 1 : last;
}

// ---------------------------------------------------------------------------
// Initialize.

int StdNand::ReadVerifyLevel(const char* name) {
    uint32_t v = 0;
    if (!m_flashapi_p->SFValueGet(name, &v)) return 1;
    EvtLog("%s=%d", name, static_cast<int>(v));
    switch (v) {
        case 10: return 10;
        case 25: return 4;
        case 50: return 2;
        case 100: return 1;
        default: break;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Unexpected setting for %s", name);
    RaiseError(kErrVerifyLevel.code, kErrVerifyLevel.line, kFile, text);
    return 1;
}

// The steps run in the order the host sees them: every setting, buffer
// request and log line of the initialisation comes at the same point of the
// job each time. The tables, the driver and the scheme are made only when
// missing, so that a repeated Initialize keeps what exists.
void StdNand::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", ModuleBuildTime());
    if (m_flashapi_p == nullptr || m_devparms_p == nullptr) return;
    BadBlockTablesGet();
    KVAlgorithm::Initialize();
    if (!DriverInit()) return;
    BadBlockMarkSettingsRead();
    BusyPollDelaySet();
    ControllerInit();
    SchemeInit();
    // The host hands out item 19 at this point of every initialisation; its
    // value is not used.
    (void)m_flashapi_p->StringItemGet(kHostItemInit);
    JobSettingsRead();
    ReadyBitSet();
    VerifySettingsRead();
    PageBufferGet();
    FreePageTablesInit();
    BadBlockDetectionRead();
    DieTableInit();
    PreProgBufferGet();
    EvtLog("While an addressed error report, The address is formatted as:\n");
    EvtLog("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");
    SafetySettingsRead();
    StreamingRoadDecide();
    ExtraIdsRead();
}

// One byte per device block for each table, every block good until the scan.
void StdNand::BadBlockTablesGet() {
    FlashProgAPI* const api = m_flashapi_p;
    if (m_PrimaryBadBlockInfo_p == nullptr) {
        m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(api->BufferAlloc(m_DevBlocks));
        if (m_PrimaryBadBlockInfo_p == nullptr)
            RaiseError(kErrNoPrimary.code, kErrNoPrimary.line, kFile, "No enough memory m_PrimaryBadBlockInfo_p");
        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    }
    if (m_SecondaryBadBlockInfo_p == nullptr) {
        m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(api->BufferAlloc(m_DevBlocks));
        if (m_SecondaryBadBlockInfo_p == nullptr)
            RaiseError(kErrNoSecondary.code, kErrNoSecondary.line, kFile,
                       "No enough memory m_SecondaryBadBlockInfo_p");
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    }
}

// False when the pool had no room for the driver (the pool reported it):
// nothing after this step can run without one.
bool StdNand::DriverInit() {
    if (m_nandapi_p == nullptr) {
        m_nandapi_p = NANDHardwareAPI::CreateObj();
        if (m_nandapi_p == nullptr) return false;
    }
    if (m_nandapi_p->Initialize(m_flashapi_p, m_bLegacyAdapter) != 0)
        RaiseError(kErrDriverInit.code, kErrDriverInit.line, kFile, "NandAPI initialize failed");
    return true;
}

// "BB: max allowed", "BB: mark position" and "BB: mark mask" over the
// device's own values, before the scheme is made: the scheme takes the
// limit, and its own mark offset overrides the position.
void StdNand::BadBlockMarkSettingsRead() {
    FlashProgAPI* const api = m_flashapi_p;
    uint32_t v = 0;
    // A limit at or above the device size keeps the device table's.
    if (api->SFValueGet(kSetBBMax, &v) && v < m_DevBlocks) m_BlkBadMax = v;
    (void)kBBMaxNotTaken;
    const bool smallPage16 = m_DataWidth == 16 && m_MainWords < 1024;
    if (api->SFValueGet(kSetMarkPos, &v) && v < m_SpareWords) {
        // On a 16-bit small-page device the position also rebuilds the
        // default descriptor; its 33 entries hold positions 0-31 only.
        if (!smallPage16) {
            m_BadBlkmarkOffset = v;
        } else if (v < kMarkCodesRebuilt) {
            m_BadBlkmarkOffset = v;
            for (uint32_t i = 0; i < kMarkCodesRebuilt; ++i) default_BBmark_16bitsmallpage[i] = 0;
            default_BBmark_16bitsmallpage[kMarkCodesRebuilt] = 15;
            default_BBmark_16bitsmallpage[v] = 2;
        }
    }
    if (api->SFValueGet(kSetMarkMask, &v) && v != kMarkMaskWhole && m_DataWidth > 8 &&
        !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = static_cast<uint16_t>(v);
        if (smallPage16) {
            // The descriptor's compare codes follow the mask: whole word,
            // high byte or low byte.
            const uint16_t bad = m_BBMarkCompMask == kMaskHighByte ? 4 : m_BBMarkCompMask == kMaskLowByte ? 6 : 2;
            for (uint16_t& c : default_BBmark_16bitsmallpage) {
                if (c == 2 || c == 4 || c == 6) c = bad;
                else if (c == 1 || c == 3 || c == 5) c = static_cast<uint16_t>(bad - 1);
            }
        }
    }
    dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n",
              static_cast<int>(m_BlkBadMax), static_cast<int>(m_BadBlkmarkOffset),
              static_cast<unsigned>(m_BBMarkCompMask));
}

// The wait before the first status poll after a program: the device's
// delay code n gives 50 x (2^n - 1) microseconds.
void StdNand::BusyPollDelaySet() {
    const uint32_t n = (m_devparms_p->flags2 >> DEVFLAG2_BUSY_DELAY_SHIFT) & DEVFLAG2_BUSY_DELAY_MASK;
    m_uSdelayBusyPoll = n == 0 ? 0 : 50u * ((1u << n) - 1u);
    dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", static_cast<int>(m_uSdelayBusyPoll));
}

// An accelerated controller gets its defaults and the machine its device
// configuration before the pins are set up; at initialisation and again
// before each power-up (SetUpPrePowerUp).
void StdNand::ControllerInit() {
    if (m_nandapi_p->SpeedUpInstalled()) {
        m_nandapi_p->SetFPGADefaults();
        SmConfigure();
    }
    m_nandapi_p->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
}

// The scheme of the job's "Bad block handling type" (or the device's own
// setting name), made from the geometry and the limit read so far. A mark
// offset of the scheme replaces the device's and must lie in the spare area:
// the scan and the marking index the spare words with it.
void StdNand::SchemeInit() {
    BadBlockMgr::GetAllBBSchemes();
    if (m_bb_mgr_p == nullptr) {
        BadBlockMgr::BB_SCHEME_PARAMS p;
        p.dev_blocks = m_DevBlocks;
        p.img_blocks = m_ImageBlocks;
        p.pages_per_blk = m_PagesPerBlock;
        p.blk_bad_max = m_BlkBadMax;
        p.main_words = m_MainWords;
        p.spare_words = m_SpareWords;
        p.prog_api_p = m_flashapi_p;
        p.dev_width = m_DataWidth;
        p.die_area_start = static_cast<uint32_t>(m_SchemeValues[0]);
        p.die_image_start = static_cast<uint32_t>(m_SchemeValues[1]);
        p.die_area_end = static_cast<uint32_t>(m_SchemeValues[2]);
        p.die_image_end = static_cast<uint32_t>(m_SchemeValues[3]);
        p.dev_area_size = static_cast<uint32_t>(m_SchemeValues[4]);
        m_bb_mgr_p = BadBlockMgr::Construct(&p, m_BBSchemeSetting_p);
    }
    if (m_bb_mgr_p == nullptr) RaiseError(kErrSchemeInit.code, kErrSchemeInit.line, kFile, "Initialization failed");
    const uint32_t offset = m_bb_mgr_p->GetBadBlockMarkOffset();
    if (offset != 0) {
        const uint32_t low = offset & 0xFFu;
        if (low >= m_SpareWords) {
            char text[96];
            std::snprintf(text, sizeof text, "Bad block mark offset %u outside the spare area",
                          static_cast<unsigned>(low));
            RaiseError(kErrMarkOffset.code, kErrMarkOffset.line, kFile, text);
        }
        m_BadBlkmarkOffset = low;
    }
    m_bb_mgr_p->Initialize();
    m_bb_mgr_p->NewImageDataNotify();
    m_bSchemeReady = true;
}

// The image mark check, the error-bit allowance, the OTP blank check, the
// handling type and the zero fill of factory-bad blocks.
void StdNand::JobSettingsRead() {
    FlashProgAPI* const api = m_flashapi_p;
    uint32_t v = 0;
    if (api->SFValueGet(kSetCheckMarkInData, &v)) m_bCheckBBMarkInData = v != 0;
    if (api->SFValueGet(kSetErrBits, &v)) {
        if (v > kMaxErrBitsPerPage)
            RaiseError(kErrErrBits.code, kErrErrBits.line, kFile,
                       "Error bits allowed in one page exceeds maximum of 16");
        m_ErrBitsPerPage = v;
        m_ErrBitsPerPageSetting = v;
        EvtLog("Error bits allowed in one page=%d", static_cast<int>(v));
    }
    if (api->SFValueGet(kSetForceOtpBlank, &v) && v != 0) {
        m_bForceOtpBlankCheck = true;
        dbgprintf("Force OTP Blank Check Enabled \n");
    }
    if (api->SFValueGet(kSetBBType, &v)) {
        m_BBHandlingType = v;
        if (v == 0) dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
    }
    // Filling writes the devices, which only a program job may do.
    if (api->SFValueGet(kSetFill00, &v) && v != 0) {
        if (api->FillModeGet() != 1)
            RaiseError(kErrFill00.code, kErrFill00.line, kFile,
                       "\"Fill00 to Initial BB\" can only be used in Program Job");
        m_bFill00 = true;
        dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }
}

// The status bit that says ready: bit 6 unless the device names another.
void StdNand::ReadyBitSet() {
    const DEVPARMS& d = *m_devparms_p;
    m_ReadyBitMask = kReadyBitDefault;
    if ((d.flags1 & DEVFLAG1_READY_BIT_GIVEN) != 0) {
        m_ReadyBitMask = static_cast<uint16_t>(1u << ((d.flags1 >> DEVFLAG1_READY_BIT_SHIFT) & DEVFLAG1_READY_BIT_MASK));
        dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_ReadyBitMask));
    }
}

// "Verify After Programming" (0 or 1) and the "Verify Level" divisor.
void StdNand::VerifySettingsRead() {
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet(kSetVerifyAfter, &v)) {
        EvtLog("%s=%d", kSetVerifyAfter, static_cast<int>(v));
        if (v > 1) {
            char text[96];
            std::snprintf(text, sizeof text, "Unexpected setting for %s", kSetVerifyAfter);
            RaiseError(kErrVerifyAfter.code, kErrVerifyAfter.line, kFile, text);
        }
        m_bVerifyAfterProgram = v == 1;
    }
    m_VerifyLevel = static_cast<uint32_t>(ReadVerifyLevel(kSetVerifyLevel));
}

// One page of 0xFF, kept for the whole job.
void StdNand::PageBufferGet() {
    if (m_PageBuffer_p == nullptr) {
        m_PageBuffer_p = static_cast<uint8_t*>(m_flashapi_p->BufferAlloc(m_PageBytes));
        if (m_PageBuffer_p == nullptr)
            RaiseError(kErrNoPageBuffer.code, kErrNoPageBuffer.line, kFile, "No enough memory m_PageBuffer_p");
    }
    std::memset(m_PageBuffer_p, 0xFF, m_PageBytes);
}

// "Skip Free Pages" and "Skip Last Free Space", and under either the two
// tables the program fills per image block: a bit per page that is all
// 0xFF, and per block the first page of its free end (0xFFFF: none yet).
void StdNand::FreePageTablesInit() {
    FlashProgAPI* const api = m_flashapi_p;
    uint32_t v = 0;
    if (api->SFValueGet(kSetSkipFree, &v) && v != 0) {
        m_bSkipFreePages = true;
        dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    }
    if (api->SFValueGet(kSetSkipLastFree, &v) && v != 0) {
        m_bSkipLastFreeSpace = true;
        dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                  "programming\n");
    }
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return;
    // One bit per image page, rounded up to whole bytes.
    const uint32_t freeBytes =
        (m_ImageBlocks * m_PagesPerBlock + kFreePageTableBitsPerByte - 1) / kFreePageTableBitsPerByte;
    const uint32_t lastBytes = m_ImageBlocks * kLastFreeSpaceBytesPerBlock;
    if (m_pPageFreeStatus == nullptr) {
        m_pPageFreeStatus = static_cast<uint8_t*>(api->BufferAlloc(freeBytes));
        if (m_pPageFreeStatus == nullptr)
            RaiseError(kErrNoPageFree.code, kErrNoPageFree.line, kFile, "No enough space for m_pPageFreeStatus");
    }
    if (m_pBlockLastFreeSpaceBgnPage == nullptr) {
        m_pBlockLastFreeSpaceBgnPage = static_cast<uint8_t*>(api->BufferAlloc(lastBytes));
        if (m_pBlockLastFreeSpaceBgnPage == nullptr)
            RaiseError(kErrNoLastFree.code, kErrNoLastFree.line, kFile,
                       "No enough space for m_pBlockLastFreeSpaceBgnPage");
    }
    std::memset(m_pPageFreeStatus, 0, freeBytes);
    std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, lastBytes);
}

// "bad block detection": the power-up scan reads the marks the scheme
// wrote (a re-programming job) instead of the factory marks; the scheme
// names the style, and a style the scan does not know stops the job.
void StdNand::BadBlockDetectionRead() {
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet(kSetBBDetection, &v)) m_BBDetection = v;
    if (m_BBDetection == 0) return;
    m_MarkStyle = m_bb_mgr_p->BB_QueryStyle();
    EvtLog("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
    EvtLog("Please NOT put on programmed chips and blank chips together!\n");
    switch (m_MarkStyle) {
        case BadBlockMgr::BBMARK_TABLE: EvtLog("BBM Use BBMARK_TABLE BB mark style\n"); break;
        case BadBlockMgr::BBMARK_PAGECHECK: EvtLog("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
        case BadBlockMgr::BBMARK_DEFAULT:
            EvtLog("BBM Use BBMARK_DEFAULT BB mark style\n");
            if ((m_devparms_p->flags3 & DEVFLAG3_MARK_00_BAD) != 0)
                EvtLog("value 0x00 of BB mark means bad block, otherwise good block\n");
            break;
        default:
            RaiseError(kErrMarkStyle.code, kErrMarkStyle.line, kFile, "Error: Unknown BB MARK STYLE");
    }
}

// The device's die count; a device of one die without a table gets one
// entry over every block, so that every walk goes through the die table.
void StdNand::DieTableInit() {
    const DEVPARMS& d = *m_devparms_p;
    m_DieCount = ((d.flags3 >> DEVFLAG3_DIES_SHIFT) & DEVFLAG3_DIES_MASK) + 1;
    if (m_dieInfo_p == nullptr) {
        if (m_DieCount > 1)
            RaiseError(kErrNoDieInfo.code, kErrNoDieInfo.line, kFile, "Error: No die info while die numbers > 1");
        m_singleDie = NandDieInfo{d.id2, m_pinCE, 0, m_DevBlocks == 0 ? 0 : m_DevBlocks - 1};
        m_dieInfo_p = &m_singleDie;
    }
    dbgprintf("bad block detection is #%d\n", static_cast<int>(m_BBDetection));
    dbgprintf("StdNand::Initialize DieNumber = #%d\n", static_cast<int>(m_DieCount));
    if ((d.flags3 & DEVFLAG3_SUBTRACT_STARTBLK) != 0) dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if ((d.flags3 & DEVFLAG3_FORCE_CPU_DRIVEN) != 0) dbgprintf("Processor-driven mode forced by the device\n");
    if (m_PageBytes % 4 != 0) dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", static_cast<int>(m_PageBytes));
    if (m_bb_mgr_p->BBMDisturbBlankCheck() != 0)
        dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
                  "supportted!\n");
}

// A flag per pre-program block of the scheme (PreProgVeriBlocks sets the
// flag of each block it takes out of the host's range, and
// PreProgVeriBlocksFlagRestore gives those back), made anew for each job.
void StdNand::PreProgBufferGet() {
    const int pre = m_bb_mgr_p->GetNumBlocksPreProg();
    if (pre <= 0) return;
    void* old = m_pPreProgBuf;
    ReleaseHostBuffer(old);
    m_pPreProgBuf = nullptr;
    const uint32_t bytes = static_cast<uint32_t>(pre) + kPreProgSlack;
    m_pPreProgBuf = static_cast<uint8_t*>(m_flashapi_p->BufferAlloc(bytes));
    if (m_pPreProgBuf == nullptr)
        RaiseError(kErrNoPreProgBuf.code, kErrNoPreProgBuf.line, kFile, "No enough memory m_pPreProgBuf");
    std::memset(m_pPreProgBuf, 0, bytes);
    m_PreProgBlocks = static_cast<uint32_t>(pre);
    dbgprintf("#%d blocks needs to be pre-programmed!\n", pre);
}

// "forcely close safety ID check" and "Hardware ECC".
void StdNand::SafetySettingsRead() {
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet(kSetNoSafetyId, &v) && v != 0) {
        m_bNoSafetyIdCheck = true;
        EvtLog("safety ID check(what is designed to make sure the chip is properly working while detect BB) had "
               "been forcely closed, NOT recommend!\n");
    }
    if (m_flashapi_p->SFValueGet(kSetHwEcc, &v)) m_bHardwareEcc = v == 1;
}

// The streaming road is switched off for the module's life where it cannot
// serve the job: free pages skipped (the stream holds every page), on-chip
// ECC on a block the host selected, more than one die, or the job's
// "Disable Torvix". Where it stays on, the user is told that it does not
// check the bad-block marks in the image fully.
void StdNand::StreamingRoadDecide() {
    FlashProgAPI* const api = m_flashapi_p;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        bDisable_TVX = true;
        EvtLog("Disable TVX as Skip Free Pages enabled.\n");
    }
    const uint32_t progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    for (uint32_t b = 0; b < progBlocks; ++b) {
        if (!api->SocketStateGet(1, b + m_HostBlockOffset)) continue;
        if (m_bb_mgr_p->QueryExpOnChipECCState(static_cast<int>(b)) != 0) {
            bDisable_TVX = true;
            EvtLog("Disable TVX as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (m_DieCount > 1) {
        bDisable_TVX = true;
        EvtLog("Disable TVX as Multi-Dies not supported yet\n");
    }
    uint32_t v = 0;
    if (api->SFValueGet(kSetDisableTvx, &v) && v != 0) {
        bDisable_TVX = true;
        EvtLog("Disable TVX as special feature disabled it\n");
    }
    if (IsSupported(AlgorithmTypes::ALG_SUPPORT_TVX, nullptr)) {
        EvtLog("WARNNING: Torvix can't fully support checking BB mark within data file\n");
        EvtLog("Torvix can be disabled via speical feature [Disable Torvix]\n");
    }
}

// "extra ID: check extra IDs" (1 to kMaxExtraIds; any other value checks
// none) and the value of each, 0xFFFF when the job does not give it.
void StdNand::ExtraIdsRead() {
    FlashProgAPI* const api = m_flashapi_p;
    uint32_t v = 0;
    m_ExtraIdCount = 0;
    if (api->SFValueGet(kSetExtraIds, &v) && v >= 1 && v <= static_cast<uint32_t>(kMaxExtraIds))
        m_ExtraIdCount = static_cast<int>(v);
    if (m_ExtraIdCount == 0) return;
    char text[256];
    int len = std::snprintf(text, sizeof text, "check #%d extra IDs: ", m_ExtraIdCount);
    for (int i = 1; i <= m_ExtraIdCount; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "extra ID: %dth ID value", i);
        uint32_t idv = 0xFFFF;
        if (!api->SFValueGet(name, &idv)) idv = 0xFFFF;
        m_ExtraIds[i - 1] = static_cast<uint16_t>(idv);
        if (len >= 0 && static_cast<size_t>(len) < sizeof text)
            len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "_0x%X",
                                 static_cast<unsigned>(m_ExtraIds[i - 1]));
    }
    Post2EvtLog(text);
}

// ---------------------------------------------------------------------------
// Queries and the small image-paging operations.

bool StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out != nullptr) *out = nullptr;
    switch (query) {
        case AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING: return true;
        case AlgorithmTypes::ALG_SUPPORT_TVX:
            if (m_nandapi_p == nullptr) {
                RaiseError(kErrNoDriverTvx.code, kErrNoDriverTvx.line, kFile);
                return false;
            }
            return m_nandapi_p->IsTVXSupported() && !bDisable_TVX;
        default: return false;
    }
}

int StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}
