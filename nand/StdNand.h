// StdNand: the standard NAND algorithm. One object per module, built by the
// device definition from its tables, placed in LM_Phapi's aligned buffer pool
// and handed to the host as its KVAlgorithm interface (the FlashAlg part).
//
// This is the class with its construction: the members the device tables
// give, the creation in the pool and the destruction. The device operations
// are added on top of it.
#pragma once

#include <cstdint>

#include "DevParms.h"
#include "FlashAlg64.h"

class BadBlockMgr;
class NANDHardwareAPI;
struct NAND_OTP_Info;
struct NandDieInfo;

class StdNand : public FlashAlg64 {
public:
    static constexpr int kSchemeValues = 5;

    // The standard form: kind 5, host API kind 2. The five values go to the
    // scheme (BadBlockMgr::BB_SCHEME_PARAMS); use8BitMarking: a 16-bit device
    // marks bad blocks in one byte.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* nand, uint32_t v1,
            uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, bool use8BitMarking);
    // Prints "StdNand dtor\n". noexcept(false): the teardown of the driver,
    // the scheme and the host buffers may raise an error through the host.
    ~StdNand() noexcept(false) override;

    // Makes the object in a block of the aligned buffer pool; null when the
    // pool has no room (the pool reports that itself).
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* nand,
                              uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5,
                              bool use8BitMarking);

    // The kind: the low 16 bits of the type word.
    uint32_t AlgoTypeGet() override;

protected:
    // Set-up common to the constructors: pool mark, bad-block mark position,
    // reset flags, page sizes, adapter pin checks.
    void CtorInit();

    // Members, in this order.
    BadBlockMgr* m_bb_mgr_p = nullptr;      // the bad-block scheme; made by Initialize
    NANDHardwareAPI* m_nandapi_p = nullptr;  // the NAND controller driver; made by Initialize
    uint32_t m_AleStyle = 0;                 // address-cycle style 0-7
    uint32_t m_DevBlocks = 0;
    uint32_t m_ImageBlocks = 0;
    uint32_t m_BlkBadMax = 0;
    uint64_t m_SchemeValues[kSchemeValues] = {};
    uint32_t m_HostBlockOffset = 0;
    NAND_OTP_Info* m_otpInfo_p = nullptr;
    uint32_t m_PagesPerBlock = 0;
    uint32_t m_MainWords = 0;   // 16-bit words
    uint32_t m_SpareWords = 0;  // 16-bit words
    uint32_t m_PageWords = 0;   // main + spare
    uint32_t m_PageBytes = 0;   // page words x bus width / 8
    uint32_t m_read_timeout = 0;
    uint32_t m_ResetTimeout = 0;
    uint8_t m_WaitStates = 0;
    uint32_t m_pinCE = 0;
    uint32_t m_pinWE = 0;
    uint32_t m_pinOE = 0;
    uint32_t m_pinALE = 0;
    uint32_t m_pinCLE = 0;
    uint32_t m_pinSE = 0;
    const char* m_BBSchemeSetting_p = nullptr;  // null: "Bad block handling type"
    uint16_t m_BusCompMask = 0;                 // 0xFF00 on an 8-bit bus
    uint16_t m_ReadyBitMask = 0x40;
    uint8_t m_DataWidth = 0;                    // 8 or 16
    uint32_t m_BadBlkmarkOffset = 0;            // spare-area words
    uint16_t m_BBMarkCompMask = 0;
    bool m_bUse8BitBadBlockMarking = false;
    bool m_bLegacyAdapter = false;
    bool m_bResetBeforeProgram = false;
    bool m_bResetBeforeRead = false;
    NandDieInfo* m_dieInfo_p = nullptr;
    uint8_t m_ChipEccState = 0xF0;
};
