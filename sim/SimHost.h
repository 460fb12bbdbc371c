// The simulated programmer host: the API object the module calls, with the
// job's settings, the user's image (held sparsely), image windows, host
// buffers, socket failures and states, block selections, supplies and pins,
// the event log and errors.
//
// The host is strict: every call against its contract is recorded in
// sim::Violations (HostBuffer, HostUsage, EventLogLine) and the call goes on
// as harmlessly as it can. Nothing sleeps; Delay and Wait advance SimClock.
//
// Socket numbering. DUT i (0-3) is bit 12 + i of register 6 (DUT control)
// and bit i of the DUT masks that SocketFailStatusSet takes; the socket
// number that DutStateSet and BlockStateGet take is 4 - i.
//
// The host is not thread-safe: the simulated kernel runs one process at a
// time, and tests inspect the host between module calls.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SimFpgaRegs.h"
#include "SparseImage.h"
#include "platform/FlashProgAPI.h"

namespace sim {

// Addresses the host hands out.
constexpr hw::BusAddr kHostDeviceWindowAddr = kFpgaBase + 0xA000;   // DeviceWindowGet
constexpr hw::BusAddr kHostSingleSktBaseAddr = kFpgaBase + 0xA000;  // SingleSktBaseAddrGet
constexpr hw::BusAddr kHostGangSktBaseAddr = kFpgaBase + 0x8000;    // GangSktBaseAddrGet
constexpr hw::BusAddr kHostCompareValueAddr = kFpgaBase + 0x8010;   // AddressWindowGet2
constexpr hw::BusAddr kHostCompareMaskAddr = kFpgaBase + 0x8014;    // AddressWindowGet3

// String item that holds the user data image size in decimal.
constexpr int kItemImageSize = 18;

// Register 6 bits of the active DUTs.
constexpr uint16_t kDutActiveShift = 12;
constexpr uint16_t kDutActiveMask = 0xF000;
// Register 6 bits of the read DUT.
constexpr uint16_t kDutReadShift = 8;
constexpr uint16_t kDutReadMask = 0x0300;

// The error that ExceptionThrow raises, with copies of the module's texts.
class HostError : public std::exception {
public:
    HostError(uint32_t code, uint16_t line, const char* file, const char* text);
    const char* what() const noexcept override { return m_what.c_str(); }

    uint32_t code = 0;
    uint16_t line = 0;
    std::string file;
    std::string text;     // empty when the module gave no text
    bool hasText = false;

private:
    std::string m_what;
};

// One call to the supplies and pins group, in the order of the calls.
struct HostCall {
    std::string name;
    std::vector<int32_t> args;
    uint64_t timeNs = 0;

    bool operator==(const HostCall& o) const { return name == o.name && args == o.args; }
};

// One SocketFailStatusSet call.
struct FailReport {
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
    uint8_t dutMask = 0;
    uint32_t value = 0;
    uint32_t flag = 0;
};

// The first failure reported for one DUT.
struct DutFailure {
    bool failed = false;
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
    uint32_t value = 0;
    uint32_t flag = 0;
};

struct TvxSeekCall {
    int mode = 0;
    bool record = false;    // non-null record pointer given
    bool position = false;  // non-null position pointer given
    bool extra = false;     // non-null extra pointer given
};

class SimHost final : public FlashProgAPI {
public:
    static constexpr uint32_t kDefaultDeviceBlocks = 4096;
    static constexpr uint32_t kDefaultWorkspaceBytes = 1024u * 1024u;
    static constexpr int kMaxEventLogLine = 85;

    SimHost();
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    static constexpr int SocketOfDut(int dut) { return 4 - dut; }
    static constexpr int DutOfSocket(int socket) { return 4 - socket; }

    // ---- Lifecycle -------------------------------------------------------
    // Back to a fresh host: leaks are checked first (violations), then every
    // setting, the image (default geometry), windows, logs, failures,
    // injections and configuration go back to their defaults and register 6
    // gets the active bits of the populated sockets.
    void Reset();
    // A new job on the same host: settings, image, configuration and live
    // buffers stay; failures, logs, errors, block selections, the abort
    // injection and register 6's active bits start afresh.
    void StartJob();
    // Records a HostBuffer violation for each buffer still out and releases
    // them. Returns how many there were.
    size_t CheckLeaks();

    // ---- Settings --------------------------------------------------------
    // One namespace of names: setting a name replaces its previous kind.
    void SetNumber(const std::string& name, uint32_t value);
    void SetBytes(const std::string& name, std::vector<uint8_t> bytes);
    // A text setting: its bytes and the terminating NUL.
    void SetText(const std::string& name, const std::string& text);
    void Remove(const std::string& name);
    bool HasSetting(const std::string& name) const { return m_settings.count(name) != 0; }
    // Settings the module asked for in the other form than the job gave
    // them: (name, true) a number asked of a text or bytes, (name, false)
    // bytes asked of a number. The host answers false to both.
    const std::set<std::pair<std::string, bool>>& KindMismatches() const { return m_kindMismatches; }
    // String items for StringItemGet; item 18 set here overrides the image size.
    void SetStringItem(int index, const std::string& text);
    void RemoveStringItem(int index);

    // ---- Image -----------------------------------------------------------
    SparseImage& Image() { return m_image; }
    const SparseImage& Image() const { return m_image; }

    // Materialises blocks firstBlock .. firstBlock + numBlocks - 1 of the image
    // into a dense host-owned buffer of numBlocks * block bytes and returns the
    // window record as the host fills it. Blocks past the image size (and past
    // the device) read 0xFF. The buffer stays until ReleaseWindow or Reset.
    // numBlocks 0 throws std::invalid_argument.
    ImagePageInfo MakeWindow(uint32_t firstBlock, uint32_t numBlocks);
    // Copies a window's bytes back into the image: pages that are all 0xFF
    // are dropped from the image, the others stored. Works for any record
    // whose beg/end pointers and 64-bit offset are set.
    void WriteBackWindow(const ImagePageInfo& info);
    void ReleaseWindow(const ImagePageInfo& info);
    size_t LiveWindows() const { return m_windows.size(); }
    // data_src of the windows MakeWindow fills (default 0, plain data).
    void SetWindowDataSrc(uint32_t src) { m_windowDataSrc = src; }

    // Size of the workspace ImageWorkspaceGet hands out (default 1 MiB);
    // a change drops the current workspace.
    void SetWorkspaceBytes(uint32_t bytes);
    const uint8_t* Workspace() const { return m_workspace.get(); }
    size_t WorkspaceReads() const { return m_wsReads; }

    // ---- Buffers ---------------------------------------------------------
    // Size of a live host buffer; 0 for a pointer the host has not handed
    // out (use OwnsBuffer to tell a live zero-length buffer apart).
    uint32_t BufferSize(const void* p) const;
    bool OwnsBuffer(const void* p) const { return m_buffers.count(p) != 0; }
    size_t LiveBuffers() const { return m_buffers.size(); }
    size_t AllocCount() const { return m_allocCount; }
    size_t NullFrees() const { return m_nullFrees; }
    // The n-th BufferAlloc from now (1 = the next) answers null, once; 0 off.
    void FailNthAlloc(uint32_t n) { m_failNth = n; }
    // Every BufferAlloc of more than `bytes` answers null; 0 off.
    void FailAllocAbove(uint32_t bytes) { m_failAbove = bytes; }

    // ---- Errors and event log ---------------------------------------------
    const std::optional<HostError>& LastError() const { return m_lastError; }
    size_t ErrorCount() const { return m_errorCount; }
    const std::vector<std::string>& EventLog() const { return m_eventLog; }

    // ---- Socket failures and states ----------------------------------------
    const std::vector<FailReport>& FailReports() const { return m_failReports; }
    const DutFailure& FailureOfDut(int dut) const { return m_dutFail[dut & 3]; }
    bool DutFailed(int dut) const { return dut >= 0 && dut < 4 && m_dutFail[dut].failed; }
    bool SocketFailed(int socket) const { return DutFailed(DutOfSocket(socket)); }
    // SocketFailStatusSet behaves as a real host: the failed DUTs are
    // switched off (register 6, for good: DutStateSet(1) does not bring them
    // back), and the answer is 1 (go on) while a populated DUT is left, 0
    // (stop) once none is. SetFailAnswer scripts the host instead: that
    // answer every time, and the failed DUTs are left switched on;
    // ClearFailAnswer goes back to the real host's behaviour.
    void SetFailAnswer(int answer) {
        m_failAnswer = answer;
        m_failAnswerForced = true;
    }
    void ClearFailAnswer() { m_failAnswerForced = false; }
    // Populated DUTs as a mask (bit i = DUT i, default 0xF). Register 6's
    // active bits are set to the populated, not failed DUTs at once.
    void SetPopulatedDutMask(uint8_t mask);
    uint8_t PopulatedDutMask() const { return m_populated; }
    // Register 6 bits 12-15 as a 4-bit mask (bit i = DUT i).
    uint8_t ActiveDutMask() const;
    // DutStateSet calls, {state, socket}, in order.
    const std::vector<std::pair<int, int>>& DutStateCalls() const { return m_dutStateCalls; }

    // ---- Block selections ----------------------------------------------------
    // Device size in blocks (default 4096): blocks at or past it answer false.
    // The job's selection at job start: blocks below jobBlocks are `selected`,
    // the rest not (default: every device block selected). Applies at once
    // to both ranges, committed and staged.
    void SetDeviceBlocks(uint32_t blocks);
    void SetDefaultSelection(uint32_t jobBlocks, bool selected);
    // The erase range (0) at job start instead: blocks [first, first + count)
    // selected, the rest not; what a host selects for "erase device" is the
    // whole device. Reset goes back to the program range's selection.
    void SetDefaultEraseSelection(uint32_t first, uint32_t count);
    uint32_t DeviceBlocks() const { return m_deviceBlocks; }
    size_t CommitCount() const { return m_commits; }
    // Committed selection count of a range (0 erase, 1 program).
    uint32_t SelectedCount(int range) const;

    // ---- Abort --------------------------------------------------------------
    // SysEvtChk answers 0 for `calls` more calls, then `value` from then on.
    void AbortAfter(uint32_t calls, int value = 1);
    void AbortNow(int value = 1) { AbortAfter(0, value); }
    void ClearAbort() { m_abortArmed = false; }
    size_t SysEvtChkCalls() const { return m_sysEvtCalls; }

    // ---- Supplies and pins ------------------------------------------------
    const std::vector<HostCall>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // SupplyEnable on and every supply of the power mask non-zero (default
    // mask 0x5: supplies 0 and 2).
    bool Powered() const {
        if (!m_supplyOn) return false;
        for (int n = 0; n < 3; ++n)
            if ((m_powerSupplies & (1u << n)) != 0 && m_supply[n] == 0) return false;
        return true;
    }
    void SetPowerSupplies(uint8_t mask);
    uint8_t PowerSupplies() const { return m_powerSupplies; }
    uint16_t SupplyLevel(int n) const { return m_supply[n % 3]; }
    void SetPinTest(int pin, bool value) { m_pinTest[pin] = value; }
    int ReadMode() const { return m_readMode; }

    // ---- Hardware hooks ------------------------------------------------------
    // The simulated programmer listens to the host's hardware side: every
    // PinLevelSet (pin, level), and every change of Powered(). The hooks are
    // wiring, not settings: Reset and StartJob keep them.
    using PinListener = std::function<void(int pin, int level)>;
    using PowerListener = std::function<void(bool on)>;
    void SetPinListener(PinListener f) { m_pinListener = std::move(f); }
    void SetPowerListener(PowerListener f) { m_powerListener = std::move(f); }
    // The answer SocketsUpdate gives (default 0).
    void SetSocketsUpdateAnswer(int answer) { m_socketsUpdateAnswer = answer; }

    // ---- Other answers -----------------------------------------------------
    void SetFillMode(int mode) { m_fillMode = mode; }
    void SetCurrentOperation(uint32_t op) { m_currentOp = op; }
    void SetSpareArea(int item, uint32_t value) { m_spareArea[item] = value; }
    // Register numbers asked with RegisterAddrGet, in order.
    const std::vector<int>& RegistersAsked() const { return m_regsAsked; }
    uint64_t DelayedMs() const { return m_delayMs; }
    uint64_t WaitedUs() const { return m_waitUs; }

    // Streaming: without a handler TVXSeekInfoGet answers false and a record
    // in state 0 (not streaming). The streaming host installs its handler here.
    using TvxSeekHandler = std::function<bool(int mode, TVXSeekRecord* record, uint64_t* position,
                                              uint64_t* extra)>;
    void SetTvxSeekHandler(TvxSeekHandler h) { m_tvxHandler = std::move(h); }
    const std::vector<TvxSeekCall>& TvxSeekCalls() const { return m_tvxCalls; }

    // ---- FlashProgAPI ---------------------------------------------------------
    void SupplySet0(uint16_t level, int flag) override;
    void SupplySet1(uint16_t level, int flag) override;
    void SupplySet2(uint16_t level, int flag) override;
    void PinLevelSet(int pin, int level) override;
    int SysEvtChk() override;
    void PinConfigure(int pin, int mode, int flag) override;
    void Delay(uint32_t amount) override;
    void Wait(uint32_t amount) override;
    hw::BusAddr DeviceWindowGet() override { return kHostDeviceWindowAddr; }
    hw::BusAddr GangSktBaseAddrGet() override { return kHostGangSktBaseAddr; }
    hw::BusAddr AddressWindowGet2() override { return kHostCompareValueAddr; }
    hw::BusAddr AddressWindowGet3() override { return kHostCompareMaskAddr; }
    const char* StringItemGet(int index) override;
    uint32_t SpareAreaGet(int item) override;
    hw::BusAddr SingleSktBaseAddrGet() override { return kHostSingleSktBaseAddr; }
    void PinGroupSet(int group) override;
    int SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t socketMask, uint32_t value,
                            uint32_t flag) override;
    bool SocketStateGet(int range, uint32_t block) override;
    void BlockRangeSet(int range, uint32_t block, int in) override;
    void PinDriverRestore(int mode) override;
    // Size 0 gives a unique zero-length allocation (not null): any access
    // to it is an overrun.
    void* BufferAlloc(uint32_t size) override;
    // Null is a no-op (counted in NullFrees).
    void BufferFree(void* buffer) override;
    bool SFValueGet(const char* name, uint32_t* value) override;
    bool SFByteArrayGet(const char* name, uint8_t** data) override;
    void Post2EvtLog(const char* line) override;
    bool PinTest(int pin) override;
    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                     const char* text) override;
    void DutStateSet(int state, int socket) override;
    const uint32_t* CurrentOperationGet() override { return &m_currentOp; }
    bool BlockStateGet(uint16_t socket) override;
    uint32_t ImageWorkspaceGet(uint8_t** ws) override;
    uint32_t ImageWorkspaceRead(uint32_t offset, uint8_t** dst, uint32_t len) override;
    void ReadModeSet(int mode) override;
    hw::BusAddr RegisterAddrGet(int reg) override;
    int SocketsUpdate(int phase) override;
    void SupplyEnable(int on, int flag) override;
    void BlockRangeCommit() override;
    int FillModeGet() override { return m_fillMode; }
    bool TVXSeekInfoGet(int mode, TVXSeekRecord* record, uint64_t* position,
                        uint64_t* extra) override;

private:
    struct Setting {
        bool isNumber = false;
        uint32_t number = 0;
        std::vector<uint8_t> bytes;
    };
    struct Buffer {
        uint8_t* mem = nullptr;  // allocation start (== the handed-out pointer)
        uint32_t size = 0;
    };
    struct Window {
        std::unique_ptr<uint8_t[]> mem;
        uint64_t bytes = 0;
    };

    void Defaults();
    void JobDefaults();
    void Log(const char* name, std::vector<int32_t> args);
    uint8_t* Allocate(uint32_t size);
    bool GuardIntact(const Buffer& b) const;
    void ReleaseBuffer(const Buffer& b);
    void ReleaseAllBuffers();
    void ApplyActiveBits();
    void ResetSelections();
    void PowerMaybeChanged();

    std::map<std::string, Setting> m_settings;
    std::set<std::pair<std::string, bool>> m_kindMismatches;
    std::map<int, std::string> m_items;
    std::string m_imageSizeText;

    SparseImage m_image;
    std::map<const uint8_t*, Window> m_windows;
    uint32_t m_windowDataSrc = 0;
    std::unique_ptr<uint8_t[]> m_workspace;
    uint32_t m_wsBytes = kDefaultWorkspaceBytes;
    size_t m_wsReads = 0;

    std::map<const void*, Buffer> m_buffers;
    std::set<const void*> m_freed;
    size_t m_allocCount = 0;
    size_t m_nullFrees = 0;
    uint32_t m_failNth = 0;
    uint32_t m_failAbove = 0;

    std::optional<HostError> m_lastError;
    size_t m_errorCount = 0;
    std::vector<std::string> m_eventLog;

    std::vector<FailReport> m_failReports;
    DutFailure m_dutFail[4];
    int m_failAnswer = 1;
    bool m_failAnswerForced = false;
    uint8_t m_populated = 0xF;
    std::vector<std::pair<int, int>> m_dutStateCalls;

    uint32_t m_deviceBlocks = kDefaultDeviceBlocks;
    uint32_t m_jobBlocks = kDefaultDeviceBlocks;
    bool m_defaultSelected = true;
    std::optional<std::pair<uint32_t, uint32_t>> m_eraseSelection;  // (first, count)
    std::vector<bool> m_committed[2];
    std::vector<bool> m_staged[2];
    size_t m_commits = 0;

    bool m_abortArmed = false;
    uint32_t m_abortCountdown = 0;
    int m_abortValue = 1;
    size_t m_sysEvtCalls = 0;

    std::vector<HostCall> m_calls;
    uint16_t m_supply[3] = {0, 0, 0};
    bool m_supplyOn = false;
    uint8_t m_powerSupplies = 0x5;
    bool m_lastPowered = false;
    PinListener m_pinListener;
    PowerListener m_powerListener;
    std::map<int, bool> m_pinTest;
    int m_readMode = 0;
    int m_socketsUpdateAnswer = 0;

    int m_fillMode = 0;
    uint32_t m_currentOp = 0;
    std::map<int, uint32_t> m_spareArea;
    std::vector<int> m_regsAsked;
    uint64_t m_delayMs = 0;
    uint64_t m_waitUs = 0;

    TvxSeekHandler m_tvxHandler;
    std::vector<TvxSeekCall> m_tvxCalls;
};

}  // namespace sim
