// NANDHardwareAPI: creation, register set-up, variant recognition, the
// register and block-RAM self-tests, the reset to defaults and the parts of
// the state machine that the set-up needs.
#include "NANDAPI.h"

#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "LM_Phapi.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

namespace err = NandApiErrors;

// Host register numbers.
constexpr int kRegDutOut[4] = {0, 1, 2, 3};
constexpr int kRegAddrControl = 4;
constexpr int kRegExtPinEnable = 5;
constexpr int kRegDataEnable = 7;
constexpr int kRegLegacyControl = 8;
constexpr int kRegNine = 9;
constexpr int kRegVersion = 12;
constexpr int kRegReadBack[4] = {13, 14, 15, 16};
constexpr int kRegPinFunction = 21;
constexpr int kRegProgControl = 26;

constexpr uint32_t kFpgaBaseMask = 0xFFFF0000;

// Version register.
constexpr uint32_t kVersionMask = 0x0000FFFF;
constexpr int kRevisionShift = 24;
constexpr uint16_t kVersionTopBits = 0xF000;
constexpr uint16_t kMinStandardVersion = 8;
constexpr uint8_t kMinAccelRevision = 3;
constexpr uint8_t kMinTvxRevision = 2;

// State machine control register.
constexpr uint32_t kSmBusy = 1u << 0;
constexpr uint32_t kSmReset = 1u << 16;
constexpr uint32_t kSmTvxInputSel = 1u << 17;
// Mass-storage control register.
constexpr uint32_t kMsWrapMode = 1u << 23;
constexpr uint32_t kMsPagesMask = 0x3F000000;  // bits 24-29: pages - 1
constexpr int kMsPagesShift = 24;
constexpr uint32_t kMsBramMuxMask = 0xC0000000;
constexpr int kTvxResetPages = 16;

// The processor timer wait of SM_Clear gives up after this many reads (the
// timer advances once a microsecond; a stuck timer is caught by the checks
// that follow).
constexpr uint32_t kTimerWaitReads = 100000;

// Register test.
constexpr int kRegTestRegs = 7;
constexpr int kRegTestPasses = 1000;
constexpr int kRegTestWindows = 4;
constexpr int kRegTestValues = 11;
constexpr int kRegTestLowByteOnly = 6;  // register 9 keeps bits 0-7
// The pattern table lives as long as the module: every run of the test
// moves it on by one, so the next run starts where this one stopped.
uint16_t g_regTestPattern[kRegTestValues] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                                             0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

// Block-RAM test.
constexpr uint32_t kBramPatternWords = 4096;  // working buffer on every FPGA but TVX
constexpr uint32_t kBramArithPasses = 1000;
constexpr uint32_t kBramPatternPasses = 100;
constexpr uint32_t kBramPattern[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                                      0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};
constexpr int kBramCodePageArith = 1;
constexpr int kBramCodeSecondArith = 2;  // also the TVX page RAM arithmetic pass
constexpr int kBramCodeTvxPattern = 3;
constexpr int kBramCodePagePattern = 50;
constexpr int kBramCodeAddrBufPattern = 51;
constexpr int kBramCodeSecondPattern = 52;

// Pseudo-random values of the pattern pass (xorshift32).
class PatternRandom {
public:
    uint32_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    uint32_t m_state = 0x2545F491;
};

void EnsurePhapi() {
    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
}

// True when words 0 .. words - 1 of the RAM hold expect(k); stops at the first mismatch.
template <class Expect>
bool RamMatches(const hw::Ram32& ram, uint32_t words, Expect expect) {
    for (uint32_t k = 0; k < words; ++k)
        if (ram.Read(k) != expect(k)) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation.

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    // The pool hands out 4-byte aligned blocks; room for the object's own
    // alignment is asked for when that is stricter.
    constexpr size_t kSlack = alignof(NANDHardwareAPI) > 4 ? alignof(NANDHardwareAPI) - 4 : 0;
    size_t room = sizeof(NANDHardwareAPI) + kSlack;
    void* block = LM_Phapi::AlignedBufGet(static_cast<uint32_t>(room));
    if (block == nullptr) return nullptr;
    void* mem = block;
    if (std::align(alignof(NANDHardwareAPI), sizeof(NANDHardwareAPI), mem, room) == nullptr) {
        LM_Phapi::AlignedBufFree(block);
        return nullptr;
    }
    return new (mem) NANDHardwareAPI();  // the constructor does not raise
}

void NANDHardwareAPI::DeleteObj() {
    this->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(this);  // the pool releases its last block
}

NANDHardwareAPI::~NANDHardwareAPI() {
    // Registers that Initialize never reached (null host, refused
    // controller) are left alone. This is the one place of the module that
    // catches an error: a destructor must not pass one on.
    if (!m_hwSetUp) return;
    try {
        RestoreHWDefaults();
    } catch (const std::exception& e) {
        dbgprintf("NANDHardwareAPI dtor: restoring the hardware defaults failed: %s\n", e.what());
    } catch (...) {
        dbgprintf("NANDHardwareAPI dtor: restoring the hardware defaults failed\n");
    }
}

// ---------------------------------------------------------------------------
// Errors.

void NANDHardwareAPI::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    if (m_api != nullptr) m_api->ExceptionThrow(code, line, file, text);
    LM_Phapi::ExceptionThrow(code, line, file, text);  // no host: printed only
}

void NANDHardwareAPI::Raise(const err::Site& e, const char* text) {
    ExceptionThrow(e.code, e.line, err::kFile, text);
}

void NANDHardwareAPI::RaiseMsg(const err::Site& e, const char* text) {
    ExcErrorMsg(e.code, e.line, err::kFile, text);
    if (m_api != nullptr) m_api->ExceptionThrow(e.code, e.line, err::kFile, text);
}

// ---------------------------------------------------------------------------
// Set-up.

int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy) {
    m_legacy = legacy;
    m_api = api;
    if (api == nullptr) return 1;
    m_hwSetUp = false;
    RegistersMap(*api);
    if (!VariantRecognize(*api)) return 0;
    // The controller is known from here on: the destructor may restore it.
    m_hwSetUp = true;

    EnsurePhapi();
    theLM_Phapi.SetFPGAAccessWS(-1);

    if (m_accelerated) FPGARegisterTest();
    SectorErrorBitsRead(*api);
    return 0;
}

// The registers the host names, then everything else at fixed distances
// from the FPGA base (the base of the address control register).
void NANDHardwareAPI::RegistersMap(FlashProgAPI& api) {
    m_singleSktWindow = api.SingleSktBaseAddrGet();
    m_gangPort = hw::Reg16(api.GangSktBaseAddrGet());
    m_compareValue = hw::Reg16(api.AddressWindowGet2());
    const hw::BusAddr addrControl = api.RegisterAddrGet(kRegAddrControl);
    m_addrControl = hw::Reg32(addrControl);
    for (int i = 0; i < 4; ++i) m_dutOut[i] = hw::Reg16(api.RegisterAddrGet(kRegDutOut[i]));
    for (int i = 0; i < 4; ++i) m_readBack[i] = hw::Reg16(api.RegisterAddrGet(kRegReadBack[i]));
    m_dataEnable = hw::Reg16(api.RegisterAddrGet(kRegDataEnable));
    m_progControl = hw::Reg16(api.RegisterAddrGet(kRegProgControl));
    m_pinFunction = hw::Reg16(api.RegisterAddrGet(kRegPinFunction));
    m_legacyControl = hw::Reg32(api.RegisterAddrGet(kRegLegacyControl));
    m_reg9 = hw::Reg16(api.RegisterAddrGet(kRegNine));
    m_extPinEnable = hw::Reg16(api.RegisterAddrGet(kRegExtPinEnable));
    m_compareMask = hw::Reg16(api.AddressWindowGet3());

    const hw::BusAddr b = addrControl & kFpgaBaseMask;
    m_fpgaBase = b;
    m_extPinOut = hw::Reg32(b + kOffExtPinOut);
    m_pageBram = hw::Ram32(b + kOffPageBram, kPageBramWords);
    m_nandAddrBuf = hw::Ram32(b + kOffNandAddrBuf, kNandAddrBufWords);
    m_secondBram = hw::Ram32(b + kOffSecondBram, kSecondBramWords);
    m_smControl = hw::Reg32(b + kOffSmControl);
    m_smConfig = hw::Reg32(b + kOffSmConfig);
    m_smStartAddr = hw::Reg32(b + kOffSmStartAddr);
    m_switchMask[0] = hw::Reg32(b + kOffSwitchMask1);
    m_switchMask[1] = hw::Reg32(b + kOffSwitchMask2);
    m_switchMask[2] = hw::Reg32(b + kOffSwitchMask3);
    m_pinControl = hw::Reg32(b + kOffPinControl);
    m_smCompQ = hw::Reg32(b + kOffSmCompQ);
    m_bitErrCounts = hw::Reg32(b + kOffBitErrCounts);
    m_bitErrRecords = hw::Ram32();
    m_smBusyWait = hw::Reg32(b + kOffSmBusyWait);
    m_tvxMsControl = hw::Reg32(kTvxMsControlAddr);
    m_tvxMsCount1 = hw::Reg32(kTvxMsCount1Addr);
    m_tvxMsCount2 = hw::Reg32(kTvxMsCount2Addr);
    m_tvxMsBramAddr = hw::Reg32(b + kOffTvxMsBramAddr);
    m_tvxSmRamAddr = hw::Reg32(b + kOffTvxSmRamAddr);
}

// The controller variant from the version register, told to the event log;
// false when the variant or its revision is refused (the error is raised).
bool NANDHardwareAPI::VariantRecognize(FlashProgAPI& api) {
    const uint32_t verReg = hw::Reg32(api.RegisterAddrGet(kRegVersion)).Read();
    m_version = static_cast<uint16_t>(verReg & kVersionMask);
    m_revision = static_cast<uint8_t>(verReg >> kRevisionShift);
    m_tvxRevision = 0;
    m_accelerated = false;
    char text[128];
    std::snprintf(text, sizeof text, "FPGA version (0x%X; revision %d)\n", static_cast<unsigned>(m_version),
                  static_cast<int>(m_revision));
    dbgprintf("%s", text);
    api.Post2EvtLog(text);

    if ((m_version & kVersionTopBits) == 0) {
        if (m_version >= kMinStandardVersion) {
            std::snprintf(text, sizeof text, "Using standard FPGA (0x%X)\n", static_cast<unsigned>(m_version));
            api.Post2EvtLog(text);
            return true;
        }
        std::snprintf(text, sizeof text, "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                      static_cast<unsigned>(m_version));
        api.Post2EvtLog(text);
        Raise(err::kWrongFpgaVersion, "wrong FPGA version");
        return false;
    }
    if (m_version == kFpgaX16Tsop) {
        std::snprintf(text, sizeof text, "Using Nandx16 TSOP FPGA (0x%X)\n", static_cast<unsigned>(m_version));
        api.Post2EvtLog(text);
        return true;
    }
    if (m_version == kFpgaAccel0 || m_version == kFpgaAccel1 || m_version == kFpgaAccelErrRec)
        return AcceleratedVariantSet(api);
    if (m_version == kFpgaTvx) return TvxVariantSet(api);
    return true;
}

// The accelerated controllers: the state machine from revision 3 on (the
// variant with bit-error records at every revision), and the records.
bool NANDHardwareAPI::AcceleratedVariantSet(FlashProgAPI& api) {
    char text[128];
    std::snprintf(text, sizeof text, "Using Nand accelerated FPGA (0x%X; revision %d)\n",
                  static_cast<unsigned>(m_version), static_cast<int>(m_revision));
    api.Post2EvtLog(text);
    m_accelerated = true;
    if (m_revision < kMinAccelRevision && m_version != kFpgaAccelErrRec) {
        std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", static_cast<unsigned>(m_revision));
        dbgprintf("%s\n", text);
        m_accelerated = false;
        RaiseMsg(err::kObsoleteRevision, text);
        return false;
    }
    if (m_version == kFpgaAccelErrRec)
        m_bitErrRecords = hw::Ram32(m_fpgaBase + kOffBitErrRecords, kBitErrRecordWords);
    return true;
}

// The TVX controller: its revision is the streaming block's, and its page
// RAM lies elsewhere, in two halves that must sit half the RAM apart.
bool NANDHardwareAPI::TvxVariantSet(FlashProgAPI& api) {
    m_tvxRevision = m_revision;
    m_revision = 0;
    char text[128];
    std::snprintf(text, sizeof text, "Using Nand-TVX FPGA (0x%X; revision %d)\n", static_cast<unsigned>(m_version),
                  static_cast<int>(m_tvxRevision));
    api.Post2EvtLog(text);
    m_accelerated = true;
    // The page RAM moves (its halves are known even on a refused revision).
    m_pageBram = hw::Ram32(m_fpgaBase + kOffTvxPageBram, kTvxPageRamWords);
    m_secondBram = hw::Ram32(m_pageBram.Base() + kTvxHalfBytes, kTvxHalfBytes / 4);
    if (m_tvxRevision < kMinTvxRevision) {
        std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", static_cast<unsigned>(m_tvxRevision));
        dbgprintf("%s\n", text);
        RaiseMsg(err::kObsoleteTvxRevision, text);
        return false;
    }
    if (m_secondBram.Base() - m_pageBram.Base() != kTvxPageRamSize / 2) {
        RaiseMsg(err::kTvxLayout, "assert failed: (DWORD)m_FPGA_BRAM3_p - (DWORD)m_FPGA_BRAM_p == TVX_PAGE_RAM_SIZE/2");
        return false;
    }
    return true;
}

// The error bits allowed per sector and the sector layout they are counted
// in; counting per sector needs the controller's bit-error records.
void NANDHardwareAPI::SectorErrorBitsRead(FlashProgAPI& api) {
    uint32_t value = 0;
    if (!api.SFValueGet(kSettingErrBits, &value)) value = 0;
    m_errBitsPerSector = static_cast<uint8_t>(value);
    if (m_errBitsPerSector > 0 && m_bitErrRecords.Base() == 0) {
        m_errBitsPerSector = 0;
        Raise(err::kErrBitsUnsupported,
              "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
        return;
    }
    if (m_errBitsPerSector > 0)
        dbgprintf("ErrBitsAllowedPerSector = #%d \n", static_cast<int>(m_errBitsPerSector));
    else
        dbgprintf("Error Bits Checking for Sector Disabled\n");

    value = 0;
    if (!api.SFValueGet(kSettingSectorStruct, &value)) value = 0;
    m_sectorStruct = static_cast<uint8_t>(value);
    if (m_errBitsPerSector > 0) {
        if (m_sectorStruct == 0)
            dbgprintf("Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n");
        else if (m_sectorStruct == 1)
            dbgprintf("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n");
    }
}

void NANDHardwareAPI::SetFPGADefaults() {
    if (!m_accelerated) return;  // no state machine on this controller
    m_smConfig.Write(0);
    m_smStartAddr.Write(0);
    m_switchMask[0].Write(0);
    m_switchMask[1].Write(0);
    m_switchMask[2].Write(0);
    m_smStartAddr.Write(0);
    PinControlWrite(0);
    SM_Clear();
    if (IsDUTSpecificCESupported()) ExtPinEnable(false);

    bool fail = m_smConfig.Read() != 0;
    fail = (m_smStartAddr.Read() != 0) || fail;
    fail = (m_switchMask[0].Read() != 0) || fail;
    fail = (m_switchMask[2].Read() != 0) || fail;
    fail = (m_switchMask[1].Read() != 0) || fail;
    fail = (m_pinControl.Read() != 0) || fail;
    fail = (m_smStartAddr.Read() != 0) || fail;
    if (fail) RaiseMsg(err::kSetDefaultsFailed, "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::RestoreHWDefaults() {
    if (!m_hwSetUp) return;
    EnsurePhapi();
    theLM_Phapi.SetNandLegacyMode(false);
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_api->PinDriverRestore(0);
    m_progControl.ClearBits(kProgCtrlLegacy);
    if (m_accelerated) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}

// ---------------------------------------------------------------------------
// Self-tests.

void NANDHardwareAPI::FPGARegisterTest() {
    dbgprintf("FPGARegisterTest\n");
    const hw::Reg16 regs[kRegTestRegs] = {m_compareValue, m_dutOut[0], m_dutOut[1], m_dutOut[2],
                                          m_dutOut[3],    m_dataEnable, m_reg9};
    uint16_t saved[kRegTestRegs];
    for (int k = 0; k < kRegTestRegs; ++k) saved[k] = regs[k].Read();

    int code = 0;
    for (int pass = 0; pass < kRegTestPasses; ++pass) {
        for (int w = 0; w < kRegTestWindows; ++w) {
            for (int k = 0; k < kRegTestRegs; ++k) regs[k].Write(g_regTestPattern[w + k]);
            for (int k = 0; k < kRegTestRegs; ++k) {
                uint16_t got = regs[k].Read();
                uint16_t want = g_regTestPattern[w + k];
                if (k == kRegTestLowByteOnly) {
                    got &= 0x00FF;
                    want &= 0x00FF;
                }
                if (got != want) code = k + 1;
            }
        }
        for (uint16_t& v : g_regTestPattern) v = static_cast<uint16_t>(v + 1);
    }

    for (int k = 0; k < kRegTestRegs; ++k) regs[k].Write(saved[k]);

    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d\n", code);
        RaiseMsg(err::kRegisterTestFailed, text);
        return;
    }
    FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
    dbgprintf("FPGATest_BRAM\n");
    const bool tvx = IsTvxFpga();
    const bool second = HasSecondBram();
    // The TVX pattern pass covers the whole page RAM: the working buffer
    // holds that many words there.
    const uint32_t bufWords = tvx ? kTvxPageRamWords : kBramPatternWords;
    const uint32_t bufBytes = bufWords * 4;
    const uint32_t pageWords = tvx ? kTvxPageRamWords : kPageBramWords;

    uint8_t* const buf = static_cast<uint8_t*>(m_api->BufferAlloc(bufBytes));
    if (buf == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGATest_BRAM: unable to alloc %d bytes", static_cast<int>(bufBytes));
        Raise(err::kBramTestNoBuffer, text);
        return;
    }
    for (uint32_t i = 0; i < bufWords; ++i) hw::store_be32(buf + 4 * i, kBramPattern[i % 8]);
    auto bufWord = [buf](uint32_t i) { return hw::load_be32(buf + 4 * i); };

    int code = 0;
    // Arithmetic pass: word k holds k * d (second BRAM k * (d + 1)).
    for (uint32_t d = 0; d < kBramArithPasses && code == 0; ++d) {
        for (uint32_t k = 0; k < pageWords; ++k) m_pageBram.Write(k, k * d);
        if (second)
            for (uint32_t k = 0; k < kSecondBramWords; ++k) m_secondBram.Write(k, k * (d + 1));
        if (!RamMatches(m_pageBram, pageWords, [d](uint32_t k) { return k * d; }))
            code = tvx ? kBramCodeSecondArith : kBramCodePageArith;
        if (code == 0 && second &&
            !RamMatches(m_secondBram, kSecondBramWords, [d](uint32_t k) { return k * (d + 1); }))
            code = kBramCodeSecondArith;
    }

    // Pattern pass: the buffer's words, moved on by pseudo-random values.
    PatternRandom rnd;
    for (uint32_t rep = 0; rep < kBramPatternPasses && code == 0; ++rep) {
        if (tvx) {
            for (uint32_t k = 0; k < kTvxPageRamWords; ++k) m_pageBram.Write(k, bufWord(k));
            if (!RamMatches(m_pageBram, kTvxPageRamWords, bufWord)) code = kBramCodeTvxPattern;
        } else {
            for (uint32_t k = 0; k < kPageBramWords; ++k) m_pageBram.Write(k, bufWord(k));
            for (uint32_t k = 0; k < kNandAddrBufWords; ++k) m_nandAddrBuf.Write(k, bufWord(k));
            auto secondWord = [&bufWord](uint32_t k) { return bufWord(kPageBramWords + k); };
            if (second)
                for (uint32_t k = 0; k < kSecondBramWords; ++k) m_secondBram.Write(k, secondWord(k));
            if (!RamMatches(m_pageBram, kPageBramWords, bufWord)) code = kBramCodePagePattern;
            if (code == 0 && !RamMatches(m_nandAddrBuf, kNandAddrBufWords, bufWord)) code = kBramCodeAddrBufPattern;
            if (code == 0 && second && !RamMatches(m_secondBram, kSecondBramWords, secondWord))
                code = kBramCodeSecondPattern;
        }
        for (uint32_t i = 0; i < bufWords; ++i) hw::store_be32(buf + 4 * i, bufWord(i) + rnd.Next());
    }

    for (uint32_t k = 0; k < pageWords; ++k) m_pageBram.Write(k, 0);
    for (uint32_t k = 0; k < kNandAddrBufWords; ++k) m_nandAddrBuf.Write(k, 0);
    if (second)
        for (uint32_t k = 0; k < kSecondBramWords; ++k) m_secondBram.Write(k, 0);
    m_api->BufferFree(buf);

    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Reset to solve: BRAM failed - code %d", code);
        RaiseMsg(err::kBramTestFailed, text);
    }
}

// ---------------------------------------------------------------------------
// State machine: reset and switch masks.

void NANDHardwareAPI::WaitTimerTick() {
    const hw::Reg16 timer(kProcessorTimerAddr);
    const uint16_t start = timer.Read();
    for (uint32_t i = 0; i < kTimerWaitReads; ++i)
        if (static_cast<uint16_t>(timer.Read() - start) >= 1) return;
}

void NANDHardwareAPI::SM_Clear() {
    m_smControl.SetBits(kSmReset);
    WaitTimerTick();
    m_smControl.Write(0);
    m_smStartAddr.Write(0);

    const uint32_t control = m_smControl.Read();
    if ((control & kSmBusy) != 0) {
        RaiseMsg(err::kSmClearBusy, "Clear: SM busy fail");
        return;
    }
    if (control != 0) {
        RaiseMsg(err::kSmClearReset, "Clear: SM reset failed");
        return;
    }
    if (m_smCompQ.Read() != 0) {
        RaiseMsg(err::kSmClearCompare, "Clear: Compare result reset failed");
        return;
    }
    if (m_bitErrCounts.Read() != 0) RaiseMsg(err::kSmClearBitErrors, "Clear: BitError result reset failed");
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    for (const hw::Reg32& m : m_switchMask) m.Write(0);
    m_smControl.ClearBits(kSmTvxInputSel);      // TVX data input 0
    m_tvxMsControl.ClearBits(kMsBramMuxMask);   // BRAM multiplexer 0
}

void NANDHardwareAPI::TVX_Reset() {
    m_tvxMsControl.ClearBits(kMsWrapMode);
    SM_ResetSwitchMask();
    const uint32_t pages = static_cast<uint32_t>(kTvxResetPages - 1) << kMsPagesShift;
    m_tvxMsControl.Write((m_tvxMsControl.Read() & ~kMsPagesMask) | pages);
}

// ---------------------------------------------------------------------------
// Pin control register.

void NANDHardwareAPI::PinControlWrite(uint32_t v) {
    if (m_accelerated) m_pinControl.Write(v);
}

void NANDHardwareAPI::PinControlSetBits(uint32_t bits) {
    if (m_accelerated) m_pinControl.SetBits(bits);
}
