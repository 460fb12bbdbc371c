// StdNand: program, verify and blank check through the controller's state
// machine (accelerated controllers). The processor prepares page p + 1 in
// one half of the block RAM and address buffer while the machine programs
// or compares page p from the other half; results are collected one page
// late and once more after the last page of a block.
//
// What the machine does not see is read by the processor, so that this road
// reports the same failures as the processor road:
//  - the machine waits for ready only: the FAIL bit of every page's status
//    is read with a status command once its result is collected;
//  - pages whose data differs per socket (mode 1) are written and compared
//    by the processor, with their status read at once;
//  - under "Verify After Programming" the machine compares every page it
//    programs; pages written by the processor are read back and compared at
//    once, so that the separate verify may be skipped.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "StdNandLocal.h"
#include "platform/Cpu.h"
#include "platform/Ose.h"

namespace {

using stdnand::Site;
using stdnand::HostBuffer;
using stdnand::PartialPage;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrBlankNoMem{errs::kSetting, 6917};
constexpr Site kErrProgWords{errs::kOutOfRange, 5410};    // the scheme's word count exceeds the page
constexpr Site kErrVerifyWords{errs::kOutOfRange, 8402};  // the same, verify

constexpr uint32_t kCurrentOpProgram = 10;
constexpr uint16_t kCmdProgram = 0x80;
constexpr uint16_t kCmdProgramConfirm = 0x10;
constexpr uint16_t kCmdStatus = 0x70;
constexpr uint16_t kStatusNotProtected = 0x80;
constexpr uint16_t kStatusFail = 0x01;
constexpr uint16_t kErased = 0xFFFF;
constexpr uint32_t kAfterConfirmSpin = 10;
constexpr uint32_t kStatusPollSpin = 10;
constexpr int kBramMuxMachine = 2;
constexpr int kInputProcessor = 1;
constexpr uint32_t kBlankBufSlack = 10;
constexpr const char kSetVerifyAfterProgram[] = "Verify After Programming";

using stdnand::ResultDuts;

// While an error unwinds out of a block, the machine may still run a page:
// it is let finish (its result dropped) before the switch masks go back, so
// that the processor's next bus cycle does not contend with it.
class MachineBlock {
public:
    MachineBlock(NANDHardwareAPI& d, bool program) : m_drv(d), m_program(program) {}
    ~MachineBlock() noexcept(false) {
        if (std::uncaught_exceptions() == 0) return;
        if (pending) (void)(m_program ? m_drv.SM_ProgData_GetResult() : m_drv.SM_VerData_GetResult());
        m_drv.SM_ResetSwitchMask();
    }
    bool pending = false;     // a page started whose result is not collected
    uint32_t addr = 0;        // its address, page | block << 12

private:
    NANDHardwareAPI& m_drv;
    bool m_program;
};
}  // namespace

// ---------------------------------------------------------------------------
// Program.

uint16_t StdNand::SmStatusFlags() {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const uint16_t value = static_cast<uint16_t>(m_ReadyBitMask | kStatusNotProtected);
    const uint16_t mask = static_cast<uint16_t>(~(m_ReadyBitMask | kStatusNotProtected | kStatusFail));
    drv.CompareValueSet(value);
    drv.CompareMaskSet(mask);
    drv.CommandCycle(kCmdStatus);
    const bool again = (m_devparms_p->flags3 & DEVFLAG3_STATUS_CMD_EVERY_POLL) != 0;
    uint16_t flags = 0;
    for (uint32_t i = 0; i < m_devparms_p->programTimeout; ++i) {
        flags = static_cast<uint16_t>(drv.GangRead() & 0xF);
        if (flags == 0) break;
        if (again) drv.CommandCycle(kCmdStatus);
        hw::Cpu().Spin(kStatusPollSpin);
    }
    drv.CompareMaskSet(m_BusCompMask);
    return flags;
}

int StdNand::SmProgramFailed(uint16_t duts, uint32_t addr) {
    if (duts == 0) return 0;
    dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(addr >> 12), static_cast<int>(addr & 0xFFF));
    const uint16_t value = static_cast<uint16_t>(m_ReadyBitMask | kStatusNotProtected);
    return MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, duts, addr, value) == 0 ? 6 : 0;
}

int StdNand::Program_SM(ImagePageInfo& info) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const uint32_t first = info.first_blk;
    const uint32_t end = std::min(first + info.num_blks, static_cast<uint32_t>(m_bb_mgr_p->NumBlocksProgGet()));
    dbgprintf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
    if (end <= first) return 0;
    if (ResetDevice() != 0) return 6;
    CeSet(false);
    drv.SM_Clear();
    drv.SM_SetInterleavedVerify(m_bVerifyAfterProgram);
    drv.CompareMaskSet(m_BusCompMask);
    int r = 0;
    for (uint32_t b = first; b < end && r == 0; ++b) {
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        if (!m_flashapi_p->SocketStateGet(1, b + m_HostBlockOffset)) continue;
        BlockPlace at = PlaceBlock(b);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        drv.SM_ResetSwitchMask();
        r = ForEachDie(at, [&] { return ProgramBlock_SM(info, b, at.dev) != 0 ? 6 : 0; });
    }
    drv.SM_ResetSwitchMask();
    drv.SM_SetInterleavedVerify(false);
    // Every page's status was read on collection: nothing is pending.
    m_bProgPending = false;
    if (r == 0) r = ProgStatusCheck();
    if (ResetDevice() != 0 && r == 0) r = 6;
    return r;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t dev[kDuts]) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const DEVPARMS& d = *m_devparms_p;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) CheckBlockFreePages(info, b);
    drv.SM_SetSwitchMask(kBramMuxMachine, kInputProcessor);
    MachineBlock machine(drv, true);
    // The result of the page the machine works on: its flags, then the
    // status of every DUT (the FAIL bit the machine does not report).
    auto collect = [&]() -> int {
        if (!machine.pending) return 0;
        machine.pending = false;
        const uint8_t sm = drv.SM_ProgData_GetResult();
        const uint16_t duts = static_cast<uint16_t>(ResultDuts(sm) | SmStatusFlags());
        return SmProgramFailed(duts, machine.addr);
    };
    bool half = false;
    const uint32_t unit = m_DataWidth / 8u;
    for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
        if (SkipPageAsFree(b, p)) continue;
        const SchemePage page = SchemePageGet(info, b, p, kErrProgWords);
        if (page.duts == 0) continue;
        // The DUT states change only while the machine is idle.
        if (page.duts != kAllDuts && collect() != 0) return 6;
        PartialPage partial(*this, page.duts);
        if (!partial.Any()) continue;

        ImageMarkCheck(page, b, p);
        const bool machinePage = page.mode == BadBlockMgr::DATA_MODE_SHARED && page.data[0] != nullptr;
        uint32_t addr[5];
        GenerateDevAddr(dev, p, addr);
        drv.SM_SetNandAddr(addr, half);
        if (machinePage) drv.CopyData2BRAM(page.data[0], half, page.words * unit);
        // A failure of the page before ends the block before this page is
        // started, as on the processor road.
        if (collect() != 0) return 6;
        const uint32_t here = DeviceAddrCompute(b, p);
        if (machinePage) {
            drv.SM_DataWriteBuff8(page.words, half);
            machine.pending = true;
            machine.addr = here;
        } else {
            drv.SM_ResetSwitchMask();
            if (BlkAddSet(kCmdProgram, false, b, dev, p, static_cast<int>(d.programTimeout), false) != 0) return 2;
            if (page.mode == BadBlockMgr::DATA_MODE_PER_SOCKET) PageProgramSet(page.data, page.words);
            drv.CommandCycle(kCmdProgramConfirm);
            hw::Cpu().Spin(kAfterConfirmSpin);
            BusyWait(static_cast<int>(d.programTimeout), AlgorithmTypes::DEV_OP_PROGRAM, here, true);
            if (SmProgramFailed(SmStatusFlags(), here) != 0) return 6;
            if (m_bVerifyAfterProgram && page.mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
                // The machine did not compare this page: read it back now.
                if (ReadPageSetup(b, dev, p, here, (d.flags3 & DEVFLAG3_VERIFY_ADDR_IRQ_OFF) != 0) != 0) return 2;
                const uint32_t excluded = QueryExpOnChipECCState(static_cast<int>(b)) != 0 ? m_SpareWords : 0;
                if (PageVerifySet(b, p, page.data, page.words > excluded ? page.words - excluded : 0) != 0) return 6;
            }
            drv.SM_SetSwitchMask(kBramMuxMachine, kInputProcessor);
        }
        half = !half;
    }
    if (collect() != 0) return 6;
    drv.SM_ResetSwitchMask();
    return 0;
}

// ---------------------------------------------------------------------------
// Verify.

int StdNand::Verify_SM(ImagePageInfo& info) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const uint32_t first = info.first_blk;
    const uint32_t* op = m_flashapi_p->CurrentOperationGet();
    const uint32_t end = std::min(first + info.num_blks, VerifyBlocksGet(op));
    const uint32_t pages = SmPagesChecked();
    dbgprintf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
    if (pages < m_PagesPerBlock)
        dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", static_cast<int>(pages));
    if (end <= first) return 0;
    if (m_bVerifyAfterProgram && op != nullptr && *op == kCurrentOpProgram) {
        dbgprintf("%s - Skip separate Verify\n", kSetVerifyAfterProgram);
        return 0;
    }
    if (ResetDevice() != 0) return 11;
    if (m_flashapi_p->SysEvtChk() != 0) return 1;
    CeSet(false);
    drv.SM_Clear();
    drv.SM_SetSwitchMask(kBramMuxMachine, kInputProcessor);
    drv.CompareMaskSet(m_BusCompMask);
    int r = 0;
    for (uint32_t b = first; b < end && r == 0; ++b) {
        if (!m_flashapi_p->SocketStateGet(1, b + m_HostBlockOffset)) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        BlockPlace at = PlaceBlock(b);
        drv.SM_ResetSwitchMask();
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        drv.SM_SetSwitchMask(kBramMuxMachine, kInputProcessor);
        r = ForEachDie(at, [&] { return VerifyBlock_SM(info, b, at.dev) != 0 ? 11 : 0; });
    }
    drv.SM_ResetSwitchMask();
    if (ResetDevice() != 0) return 11;
    return r;
}

uint32_t StdNand::SmPagesChecked() const {
    const uint32_t div = m_VerifyLevel == 0 ? 1 : m_VerifyLevel;
    return m_PagesPerBlock / div;
}

int StdNand::SmVerifyFailed(uint32_t blk, uint32_t page, uint8_t r) {
    if (r == 0) return 0;
    const uint16_t m = ProcessVerifyBitFail(blk, page, r, nullptr);
    const uint16_t duts = ResultDuts(m);
    if (duts == 0) return 0;
    dbgprintf("Verify fail, blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
    return MisCompare(AlgorithmTypes::DEV_OP_VERIFY, duts, DeviceAddrCompute(blk, page),
                      m_nandapi_p->CompareValueGet()) == 0
               ? 11
               : 0;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t blk, uint32_t dieBlocks[kDuts]) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    const uint32_t perSector = static_cast<uint32_t>(m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(blk)));
    m_ErrBitsPerPage = std::min(m_ErrBitsPerPageSetting, perSector);
    const int32_t budget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(blk));
    for (int32_t& v : m_ErrBitBudget) v = budget < 0 ? -1 : budget;
    const uint32_t excluded = QueryExpOnChipECCState(static_cast<int>(blk)) != 0 ? m_SpareWords : 0;
    const bool irqOff = (m_devparms_p->flags3 & DEVFLAG3_VERIFY_ADDR_IRQ_OFF) != 0;
    const uint32_t unit = m_DataWidth / 8u;
    const uint32_t pages = SmPagesChecked();
    MachineBlock machine(drv, false);
    uint32_t pendingPage = 0;
    auto collect = [&]() -> int {
        if (!machine.pending) return 0;
        machine.pending = false;
        return SmVerifyFailed(blk, pendingPage, drv.SM_VerData_GetResult());
    };
    bool half = false;
    for (uint32_t p = 0; p < pages; ++p) {
        const SchemePage page = SchemePageGet(info, blk, p, kErrVerifyWords);
        if (page.duts == 0) continue;
        if (page.duts != kAllDuts && collect() != 0) return 11;
        PartialPage partial(*this, page.duts);
        if (!partial.Any()) continue;
        const bool machinePage = page.mode == BadBlockMgr::DATA_MODE_SHARED && page.data[0] != nullptr;
        const uint32_t count = page.words > excluded ? page.words - excluded : 0;
        uint32_t addr[5];
        GenerateDevAddr(dieBlocks, p, addr);
        drv.SM_SetNandAddr(addr, half);
        if (machinePage) drv.CopyData2BRAM(page.data[0], half, page.words * unit);
        if (collect() != 0) return 11;
        if (machinePage) {
            if (count > 0) {
                drv.SM_DataCompareBuff8(count, half, true);
                machine.pending = true;
                pendingPage = p;
            }
        } else if (page.mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
            drv.SM_ResetSwitchMask();
            if (ReadPageSetup(blk, dieBlocks, p, DeviceAddrCompute(blk, p), irqOff) != 0) return 2;
            if (PageVerifySet(blk, p, page.data, count) != 0) return 11;
            drv.SM_SetSwitchMask(kBramMuxMachine, kInputProcessor);
        }
        half = !half;
    }
    if (collect() != 0) return 11;
    if ((m_devparms_p->flags2 & DEVFLAG2_DIE_RESET_AFTER_VERIFY) != 0 && ResetDie() != 0) return 11;
    return 0;
}

// ---------------------------------------------------------------------------
// Blank check.

int StdNand::BlankCheck_SM() {
    NANDHardwareAPI& drv = *m_nandapi_p;
    dbgprintf("StdNand::BlankCheck_SM()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    BlankWindow window(*this, m_PagesPerBlock * m_PageBytes, kErrBlankNoMem);
    const uint32_t pages = SmPagesChecked();
    if (pages < m_PagesPerBlock)
        dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", static_cast<int>(pages));
    if (ResetDevice() != 0) return 3;
    if (m_flashapi_p->SysEvtChk() != 0) return 1;
    auto prepare = [&] {
        CeSet(false);
        drv.SM_Clear();
        drv.SM_SetSwitchMask(kBramMuxMachine, kInputProcessor);
        drv.CompareMaskSet(m_BusCompMask);
    };
    prepare();
    // The machine compares every page against one page of 0xFF in the
    // block RAM; the host buffer that carries it goes back at once.
    const uint32_t pageBytes = m_PageWords * (m_DataWidth / 8u);
    {
        HostBuffer ff(m_flashapi_p, pageBytes + kBlankBufSlack);
        if (!ff.Ok()) RaiseError(kErrBlankNoMem.code, kErrBlankNoMem.line, kFile, "No Enough Memory!");
        std::memset(ff.get(), 0xFF, pageBytes + kBlankBufSlack);
        drv.CopyData2BRAM(ff.get(), false, pageBytes);
    }
    prepare();

    const int r = BlankCheckBlocks(n, window, [&](uint32_t b, const BlockPlace& at) {
        for (uint32_t p = 0; p < pages; ++p) {
            uint32_t addr[5];
            GenerateDevAddr(at.dev, p, addr);
            drv.SM_SetNandAddr(addr, false);
            drv.SM_DataCompareBuff8(m_PageWords, false, true);
            const uint16_t duts = ResultDuts(drv.SM_VerData_GetResult());
            if (duts == 0) continue;
            dbgprintf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(b), static_cast<int>(p));
            if (MisCompare(AlgorithmTypes::DEV_OP_BLANKCHECK, duts, DeviceAddrCompute(b, p), kErased) == 0) return 3;
        }
        return 0;
    });
    drv.SM_ResetSwitchMask();
    if (ResetDevice() != 0 && r == 0) return 3;
    return r;
}

void StdNand::SmConfigure() {
    ApiParams a;
    InitAPIParams(a);
    NAND_API_PARMS p;
    p.PageSize = a.pageWords;
    p.NumAddrBytes = a.addrBytes;
    p.DataWidth = a.busWidth;
    p.WaitStates = a.waitStates;
    p.TwoByteReadCmd = a.largePage;
    p.uSdelayBusyPoll = a.busyPollDelayUs;
    m_nandapi_p->SM_InitNandParameters(&p);
}

bool StdNand::SmRoad() const {
    return (m_devparms_p->flags3 & DEVFLAG3_FORCE_CPU_DRIVEN) == 0 && m_nandapi_p->SpeedUpInstalled();
}

StdNand::Road StdNand::RoadFor(const ImagePageInfo& info) {
    if (!SmRoad()) return Road::Processor;
    if (IsSupported(AlgorithmTypes::ALG_SUPPORT_TVX, nullptr) && info.data_src == ImagePageInfo::kDataSrcStream)
        return Road::Streaming;
    return Road::StateMachine;
}
