// StdNand: construction, creation in the aligned buffer pool, destruction.
#include "StdNand.h"

#include <array>
#include <memory>
#include <new>

#include "LM_Phapi.h"
#include "platform/Ose.h"

namespace {

constexpr const char* kFile = "stdnand";

constexpr uint32_t kErrConfig = 552;

// Lines reported with the errors of this file.
constexpr uint16_t kLineSePin = 914;

// The adapter whose SE pin is fixed, and that pin.
constexpr uint32_t kAdapterK318 = 318;
constexpr uint32_t kPinSeK318 = 0xA9;

// Default factory bad-block mark positions (spare-area words) and masks.
constexpr uint32_t kMarkOffset8Bit = 5;
constexpr uint32_t kMarkOffset16BitByteMarking = 2;
constexpr uint16_t kMaskHighByte = 0xFF00;

constexpr uint16_t kReadyBitDefault = 0x40;  // status bit 6
constexpr uint8_t kChipEccStateStart = 0xF0;

// The older socket adapters whose pins the obsolete constructor fixes. This
// build knows and uses none of them.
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

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* nand, uint32_t v1,
                 uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, bool use8BitMarking)
    : FlashAlg64(parms, pins, sectors, AlgorithmTypes::ALGO_TYPE_NAND_PAGING),
      m_SchemeValues{v1, v2, v3, v4, v5},
      m_bUse8BitBadBlockMarking(use8BitMarking) {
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
        RaiseError(kErrConfig, kLineSePin, kFile, "m_pinSE must be A9 on adapter K318");
}

void StdNand::CtorInit() {
    dbgprintf("StdNand CtorInit\n");
    PoolMarkSet();
    m_ChipEccState = kChipEccStateStart;
    m_ReadyBitMask = kReadyBitDefault;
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
}

StdNand::~StdNand() noexcept(false) { dbgprintf("StdNand dtor\n"); }

uint32_t StdNand::AlgoTypeGet() { return m_algoType & 0xFFFFu; }

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* nand,
                            uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5,
                            bool use8BitMarking) {
    // The pool hands out 4-byte aligned blocks; room for the object's own
    // alignment is asked for when that is stricter.
    constexpr size_t kSlack = alignof(StdNand) > 4 ? alignof(StdNand) - 4 : 0;
    size_t room = sizeof(StdNand) + kSlack;
    void* block = LM_Phapi::AlignedBufGet(static_cast<uint32_t>(room));
    if (block == nullptr) return nullptr;
    PoolBlockGuard guard(block);
    void* mem = block;
    if (std::align(alignof(StdNand), sizeof(StdNand), mem, room) == nullptr) return nullptr;
    StdNand* obj = new (mem) StdNand(parms, pins, sectors, nand, v1, v2, v3, v4, v5, use8BitMarking);
    guard.Keep();
    return obj;
}
