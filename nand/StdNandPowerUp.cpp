// StdNand: power-up with the bad-block detection and its reports to the
// scheme, power-down with the re-read of the marks, identification.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "StdNandLocal.h"
#include "platform/Cpu.h"
#include "platform/Ose.h"

namespace {

using stdnand::Site;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrResetUp{errs::kSetting, 4081};
constexpr Site kErrScan{errs::kSetting, 4090};
constexpr Site kErrLeak{errs::kSetting, 4106};
constexpr Site kErrNoTableCopy{errs::kSetting, 4107};  // the copy of the primary table could not be taken
constexpr Site kErrReport{errs::kSetting, 4121};
constexpr Site kErrBadBlocks{errs::kSetting, 4136};
constexpr Site kErrResetAfter{errs::kSetting, 4140};

constexpr uint16_t kCmdId = 0x90;
constexpr uint16_t kAddrId = 0x00;

constexpr int kPinDriverEnable = 12;
constexpr int kPin179 = 179;
constexpr uint32_t kAdapterNo179 = 472;

constexpr uint32_t kPostPowerUpSpin = 10000;
constexpr uint32_t kPowerDownSpin = 1000;
constexpr uint32_t kPowerUpDelayMs = 10;
constexpr int kIdCheckLoops = 256;
constexpr uint32_t kExtraIdAddr = 0xED00;

// Socket numbers of the failing DUTs, DUT 3 first.
void AppendSockets(char* text, size_t size, uint16_t flags) {
    static const char* const kSockets[] = {"4, ", "3, ", "2, ", "1, "};  // by DUT
    for (int dut = 3; dut >= 0; --dut)
        if ((flags & (1u << dut)) != 0) std::strncat(text, kSockets[dut], size - std::strlen(text) - 1);
}
}  // namespace

// ---------------------------------------------------------------------------
// Power-up.

void StdNand::PowerUp() {
    dbgprintf("StdNand::PowerUp\n");
    SetUpPrePowerUp();
    const DEVPARMS& d = *m_devparms_p;
    if ((d.flags3 & DEVFLAG3_SUPPLY2_FIRST) != 0) {
        m_flashapi_p->SupplySet2(d.supply[2], 0);
        m_flashapi_p->SupplySet0(d.supply[0], 0);
    } else {
        m_flashapi_p->SupplySet0(d.supply[0], 0);
        m_flashapi_p->SupplySet2(d.supply[2], 0);
    }
    m_flashapi_p->SupplySet1(d.supply[1], 1);
    SetUpPostPowerUp();
}

void StdNand::SetUpPrePowerUp() {
    dbgprintf("StdNand::SetUpPrePowerUp\n");
    m_SwitchedOffDuts = 0;
    m_FirstOpFlags = 0xFF;
    m_ChipEccState = 0xF0;
    // A new set of devices: the free-page cache and the status pipeline
    // start afresh.
    m_LastFreeCheckBlk = 0;
    m_bProgPending = false;
    m_ProgPendingAddr = 0;
    m_bImageCheckDone = false;
    m_bTvxOffsetKept = false;
    m_TvxKeptOffset = 0;
    for (int32_t& b : m_ErrBitBudget) b = -1;
    if (m_PrimaryBadBlockInfo_p != nullptr) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_SecondaryBadBlockInfo_p != nullptr) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    ControllerInit();
    if (m_flashapi_p->PinTest(static_cast<int>(m_pinSE))) m_flashapi_p->PinLevelSet(static_cast<int>(m_pinSE), 0);
    m_flashapi_p->PinLevelSet(kPinDriverEnable, 0);
    if (m_devparms_p->adapterNum != kAdapterNo179) m_flashapi_p->PinLevelSet(kPin179, 0);
    CeSet(true);
}

void StdNand::SetUpPostPowerUp() {
    dbgprintf("StdNand::SetUpPostPowerUp\n");
    hw::Cpu().Spin(kPostPowerUpSpin);
    SwitchToDie(0, nullptr);
    m_flashapi_p->PinLevelSet(kPinDriverEnable, 1);
    if (m_devparms_p->adapterNum != kAdapterNo179) m_flashapi_p->PinLevelSet(kPin179, 0);
    CeSet(true);
    m_flashapi_p->SupplyEnable(1, 1);
    ose::delay(kPowerUpDelayMs);

    if (ResetDevice() != 0) RaiseError(kErrResetUp.code, kErrResetUp.line, kFile, "Unknown error calling ResetDie");
    if (!m_bNoSafetyIdCheck) IDCheckLoop(kIdCheckLoops);
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0)
        RaiseError(kErrScan.code, kErrScan.line, kFile, "Unknown error calling BadBlockMemUpdate");

    // Blocks the scheme wants marked bad.
    int extra = static_cast<int>(m_PageBytes);
    for (int s = 0; s < kDuts; ++s) {
        m_MarkBadCount[s] = 0;
        m_MarkBadList[s] = nullptr;
    }
    m_MarkBadResult = m_bb_mgr_p->GetBlocksToMarkBad(m_MarkBadCount, m_MarkBadList, m_PageBuffer_p, &extra);
    m_MarkPagesToWrite = extra;
    if (m_MarkBadResult != 2) {
        if (m_PrimaryCopy_p != nullptr) RaiseError(kErrLeak.code, kErrLeak.line, kFile, "Memory Leak Detected");
        m_PrimaryCopy_p = static_cast<uint8_t*>(HostBufferGet(m_DevBlocks));
        if (m_PrimaryCopy_p == nullptr)
            RaiseError(kErrNoTableCopy.code, kErrNoTableCopy.line, kFile, "No enough memory m_PrimaryCopy_p");
        std::memcpy(m_PrimaryCopy_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    // The scheme learns the new devices' bad blocks: each block, then the
    // whole table.
    m_bb_mgr_p->NewDevicesNotify();
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        const uint8_t byte = m_PrimaryBadBlockInfo_p[b];
        if (byte == 0) continue;
        if (m_bb_mgr_p->ReportBadBlock(byte, b) != 0)
            RaiseError(kErrReport.code, kErrReport.line, kFile, "Unknown error calling ReportBadBlock");
    }
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify())
        RaiseError(kErrBadBlocks.code, kErrBadBlocks.line, kFile,
                   "unexpected number or position of bad blocks see eventlog");

    if (ResetDevice() != 0)
        RaiseError(kErrResetAfter.code, kErrResetAfter.line, kFile, "Unknown error calling ResetDie");
    PreProgVeriBlocksFlagRestore();
}

// ---------------------------------------------------------------------------
// Power-down.

void StdNand::PowerDown() {
    dbgprintf("StdNand::PowerDown()\n");
    SwitchToDie(0, nullptr);
    // With every socket switched off (all failed) the reset and the re-scan
    // of the marks would only drive the bus for nobody.
    const bool anyActive = ActiveDuts() != 0;
    if (anyActive) ResetDevice();

    uint16_t changed = 0;
    if (m_bCheckBBMarkInData && anyActive && m_flashapi_p->SysEvtChk() == 0 &&
        m_SecondaryBadBlockInfo_p != nullptr && m_PrimaryBadBlockInfo_p != nullptr) {
        if (BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
            if (m_MarkBadResult == 1 || (m_MarkBadResult != 2 && m_bReadRan))
                AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
            m_bReadRan = false;
            const uint16_t active = ActiveDuts();
            for (uint32_t b = 0; b < m_DevBlocks; ++b) {
                const uint8_t was = m_PrimaryBadBlockInfo_p[b];
                const uint8_t now = m_SecondaryBadBlockInfo_p[b];
                const uint16_t diff = static_cast<uint16_t>((was ^ now) & active);
                if (diff == 0) continue;
                EvtLog("Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n", static_cast<int>(b),
                       static_cast<unsigned>(was), static_cast<unsigned>(now));
                changed = static_cast<uint16_t>(changed | diff);
            }
        }
    }
    if (changed != 0) MisCompare(AlgorithmTypes::DEV_OP_READ, changed, 0, 0);

    if (m_PrimaryBadBlockInfo_p != nullptr) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_SecondaryBadBlockInfo_p != nullptr) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    void* copy = m_PrimaryCopy_p;
    ReleaseHostBuffer(copy);
    m_PrimaryCopy_p = nullptr;
    if (m_PageBuffer_p != nullptr) std::memset(m_PageBuffer_p, 0xFF, m_PageBytes);
    m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_MarkBadCount, m_MarkBadList);

    CeSet(true);
    m_flashapi_p->PinLevelSet(kPinDriverEnable, 0);
    hw::Cpu().Spin(kPowerDownSpin);
    m_flashapi_p->SupplyEnable(0, 0);
    m_flashapi_p->SupplySet0(0, 0);
    m_flashapi_p->SupplySet1(0, 0);
    m_flashapi_p->SupplySet2(0, 1);
    if (m_nandapi_p->SpeedUpInstalled()) m_nandapi_p->TVX_Reset();
}

// ---------------------------------------------------------------------------
// Identification.

void StdNand::IdCommandSend() {
    NANDHardwareAPI& drv = *m_nandapi_p;
    if ((m_devparms_p->flags3 & DEVFLAG3_STATUS_CMD_EVERY_POLL) != 0) {
        drv.CommandCycle(kCmdId);
        drv.AddressCycle(kAddrId);
        drv.CompareValueSet(m_devparms_p->id1);
    }
    drv.CommandCycle(kCmdId);
    drv.AddressCycle(kAddrId);
}

int StdNand::IDCheck() {
    dbgprintf("StdNand::IDCheck()\n");
    SwitchToDie(0, nullptr);
    const DEVPARMS& d = *m_devparms_p;
    NANDHardwareAPI& drv = *m_nandapi_p;
    bool goOn = true;
    for (uint32_t die = 0; die < m_DieCount && goOn; ++die) {
        SwitchToDie(die, nullptr);
        CeSet(false);
        IdCommandSend();
        drv.CompareValueSet(d.id1);
        drv.CompareMaskSet(m_BusCompMask);
        uint16_t flags = drv.GangRead();
        if (flags != 0 && MisCompare(AlgorithmTypes::DEV_OP_ID, flags, 0, d.id1) == 0) goOn = false;
        if (goOn) {
            drv.CompareValueSet(m_CurId2);
            flags = drv.GangRead();
            if (flags != 0 && MisCompare(AlgorithmTypes::DEV_OP_ID, flags, 0, m_CurId2) == 0) return 0;
        }
        for (int j = 0; j < m_ExtraIdCount && goOn; ++j) {
            drv.CompareValueSet(m_ExtraIds[j]);
            flags = drv.GangRead();
            if (flags != 0 && MisCompare(AlgorithmTypes::DEV_OP_ID, flags, kExtraIdAddr + static_cast<uint32_t>(j),
                                         m_ExtraIds[j]) == 0)
                return 0;
        }
    }
    drv.CompareMaskSet(m_BusCompMask);
    if (!goOn) return 0;
    return ResetDevice() == 0 ? 1 : 0;
}

int StdNand::IDCheckLoop(int count) {
    EvtLog("StdNand::IDCheckLoop: count = %d", count);
    SwitchToDie(0, nullptr);
    const DEVPARMS& d = *m_devparms_p;
    NANDHardwareAPI& drv = *m_nandapi_p;
    drv.CompareMaskSet(m_BusCompMask);
    bool failed = false;
    for (uint32_t die = 0; die < m_DieCount && !failed; ++die) {
        SwitchToDie(die, nullptr);
        for (int j = 0; j < count && !failed; ++j) {
            CeSet(false);
            IdCommandSend();
            drv.SetDataPins((j & 1) == 0 ? 0xFFFF : 0x0000, true);
            drv.CompareValueSet(d.id1);
            uint16_t expected = d.id1;
            uint16_t flags = drv.GangRead();
            if (flags == 0) {
                expected = m_CurId2;
                drv.CompareValueSet(expected);
                flags = drv.GangRead();
            }
            if (flags != 0) {
                const int go = MisCompare(AlgorithmTypes::DEV_OP_ID, flags, 0, expected);
                char text[128] = "StdNand::IDCheckLoop(): failed on socket(s): ";
                AppendSockets(text, sizeof text, flags);
                Post2EvtLog(text);
                if (go == 0) failed = true;
            }
            if (!failed && (d.flags2 & DEVFLAG2_DIE_RESET_AFTER_ID_CHECK) != 0 && ResetDie() != 0) failed = true;
            CeSet(true);
        }
    }
    CeSet(true);
    if (failed) return 0;
    return ResetDevice() == 0 ? 1 : 0;
}
