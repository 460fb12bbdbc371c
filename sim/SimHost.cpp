/*
 * Simulates the host that the flash-programming code calls: it answers settings, hands out
 * buffers, tracks failed sockets and block selections, and lends out copies of the image. Setters
 * script its answers, and wrong calls of the host functions are recorded in Violations. State has
 * two lifetimes: Defaults sets up the whole host, JobDefaults only what belongs to one job. The
 * active and read DUT bits are not kept here but in the DUT control register of the FPGA model,
 * which both sides change.
 */
#include "SimHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "SimClock.h"
#include "Violations.h"

namespace sim {

namespace {

// Under AddressSanitizer every host buffer is allocated exactly sized, so an
// overrun is caught at the access. Without it a guard of known bytes follows
// each buffer and is checked when the buffer comes back.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kGuardBytes = 0;
#else
constexpr uint32_t kGuardBytes = 16;
#endif
constexpr uint8_t kGuardByte = 0xA5;

std::string PtrText(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

void Usage(const std::string& text) { Violations::Record(ViolationKind::HostUsage, 0, text); }

}  // namespace

// ---- HostError -------------------------------------------------------------

HostError::HostError(uint32_t c, uint16_t l, const char* f, const char* t)
    : code(c), line(l), file(f ? f : ""), text(t ? t : ""), hasText(t != nullptr) {
    m_what = "host error " + std::to_string(code) + " at " + file + " line " + std::to_string(line);
    if (hasText)
        m_what += ": " + text;
}

// ---- Lifecycle -------------------------------------------------------------

SimHost::SimHost() { Defaults(); }

SimHost::~SimHost() { ReleaseAllBuffers(); }

// Leaves the power and pin listeners registered and does not touch live buffers, which is why
// Reset runs CheckLeaks first. JobDefaults comes last because it builds on values set here, such
// as the block counts for ResetSelections and the populated mask for ApplyActiveBits.
void SimHost::Defaults() {
    m_settings.clear();
    m_kindMismatches.clear();
    m_items.clear();
    m_imageSizeText.clear();
    m_image.SetGeometry(SparseImage::kDefaultPageBytes, SparseImage::kDefaultPagesPerBlock,
                        SparseImage::kDefaultBlocks);
    m_windows.clear();
    m_windowDataSrc = 0;
    m_workspace.reset();
    m_wsBytes = kDefaultWorkspaceBytes;
    m_wsReads = 0;
    m_freed.clear();
    m_allocCount = 0;
    m_nullFrees = 0;
    m_failNth = 0;
    m_failAbove = 0;
    m_failAnswer = 1;
    m_failAnswerForced = false;
    m_populated = 0xF;
    m_deviceBlocks = kDefaultDeviceBlocks;
    m_jobBlocks = kDefaultDeviceBlocks;
    m_defaultSelected = true;
    m_eraseSelection.reset();
    m_pinTest.clear();
    m_socketsUpdateAnswer = 0;
    m_fillMode = 0;
    m_currentOp = 0;
    m_spareArea.clear();
    m_tvxHandler = nullptr;
    m_powerSupplies = 0x5;
    JobDefaults();
}

// Keeps the settings, image, windows, buffers and scripted allocation failures. An armed abort is
// cleared, so AbortAfter has to follow StartJob.
void SimHost::JobDefaults() {
    m_lastError.reset();
    m_errorCount = 0;
    m_eventLog.clear();
    m_failReports.clear();
    for (DutFailure& f : m_dutFail)
        f = DutFailure{};
    m_dutStateCalls.clear();
    ResetSelections();
    m_commits = 0;
    m_abortArmed = false;
    m_abortCountdown = 0;
    m_abortValue = 1;
    m_sysEvtCalls = 0;
    m_calls.clear();
    m_supply[0] = m_supply[1] = m_supply[2] = 0;
    m_supplyOn = false;
    PowerMaybeChanged();
    m_readMode = 0;
    m_regsAsked.clear();
    m_delayMs = 0;
    m_waitUs = 0;
    m_tvxCalls.clear();
    // Needs m_dutFail cleared above; otherwise DUTs that failed in the last job would stay
    // switched off.
    ApplyActiveBits();
}

void SimHost::Reset() {
    CheckLeaks();
    Defaults();
}

void SimHost::StartJob() { JobDefaults(); }

// Treats every buffer still registered as leaked, so it belongs after the calling code has
// finished. The count is taken before ReleaseAllBuffers empties the map. Buffers from
// SFByteArrayGet count as well as those from BufferAlloc.
size_t SimHost::CheckLeaks() {
    const size_t n = m_buffers.size();
    for (const auto& [p, b] : m_buffers) {
        Violations::Record(ViolationKind::HostBuffer, 0,
                           "leaked host buffer " + PtrText(p) + " of " + std::to_string(b.size) +
                               " bytes");
        if (!GuardIntact(b))
            Violations::Record(ViolationKind::HostBuffer, 0,
                               "overrun guard damaged behind host buffer " + PtrText(p));
    }
    ReleaseAllBuffers();
    return n;
}

// ---- Settings ----------------------------------------------------------------

void SimHost::SetNumber(const std::string& name, uint32_t value) {
    Setting s;
    s.isNumber = true;
    s.number = value;
    m_settings[name] = std::move(s);
}

void SimHost::SetBytes(const std::string& name, std::vector<uint8_t> bytes) {
    Setting s;
    s.bytes = std::move(bytes);
    m_settings[name] = std::move(s);
}

void SimHost::SetText(const std::string& name, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    SetBytes(name, std::move(bytes));
}

void SimHost::Remove(const std::string& name) { m_settings.erase(name); }

void SimHost::SetStringItem(int index, const std::string& text) { m_items[index] = text; }

void SimHost::RemoveStringItem(int index) { m_items.erase(index); }

// A missing setting and one of the wrong kind both give false and leave the output alone. The
// wrong kind is also noted in m_kindMismatches, with true when a number was asked for and false
// for bytes.
bool SimHost::SFValueGet(const char* name, uint32_t* value) {
    if (name == nullptr || value == nullptr) {
        Usage("SFValueGet with a null name or output");
        return false;
    }
    auto it = m_settings.find(name);
    if (it == m_settings.end())
        return false;
    if (!it->second.isNumber) {
        m_kindMismatches.emplace(name, true);
        return false;
    }
    *value = it->second.number;
    return true;
}

// The caller gives the buffer back through BufferFree. It comes from Allocate directly, so
// scripted BufferAlloc failures and the allocation count do not apply.
bool SimHost::SFByteArrayGet(const char* name, uint8_t** data) {
    if (name == nullptr || data == nullptr) {
        Usage("SFByteArrayGet with a null name or output");
        return false;
    }
    auto it = m_settings.find(name);
    if (it == m_settings.end())
        return false;
    if (it->second.isNumber) {
        m_kindMismatches.emplace(name, false);
        return false;
    }
    // The contract of FlashProgAPI.h: the bytes, a 0 after them, zeros up to
    // the least length.
    const std::vector<uint8_t>& bytes = it->second.bytes;
    // A setting of n bytes needs n + 1 for the added 0, and short ones are raised to
    // kByteArrayMinBytes.
    const uint32_t size = std::max<uint32_t>(static_cast<uint32_t>(bytes.size()) + 1, kByteArrayMinBytes);
    uint8_t* p = Allocate(size);
    std::fill(std::copy(bytes.begin(), bytes.end(), p), p + size, uint8_t{0});
    *data = p;
    return true;
}

// A scripted item goes before the computed image size. The host owns the text: changing or
// removing the item, or asking for the image size again, can invalidate the pointer.
const char* SimHost::StringItemGet(int index) {
    auto it = m_items.find(index);
    if (it != m_items.end())
        return it->second.c_str();
    if (index == kItemImageSize) {
        m_imageSizeText = std::to_string(m_image.ImageSize());
        return m_imageSizeText.c_str();
    }
    return nullptr;
}

// ---- Buffers -------------------------------------------------------------------

uint8_t* SimHost::Allocate(uint32_t size) {
    uint8_t* mem = new uint8_t[size_t{size} + kGuardBytes];
    std::fill(mem + size, mem + size + kGuardBytes, kGuardByte);
    m_buffers[mem] = Buffer{mem, size};
    // The heap may hand out an address that was freed before. Taking it out of m_freed keeps an
    // address in at most one of the two containers.
    m_freed.erase(mem);
    return mem;
}

bool SimHost::GuardIntact(const Buffer& b) const {
    return std::all_of(b.mem + b.size, b.mem + b.size + kGuardBytes,
                       [](uint8_t v) { return v == kGuardByte; });
}

void SimHost::ReleaseBuffer(const Buffer& b) { delete[] b.mem; }

void SimHost::ReleaseAllBuffers() {
    for (const auto& [p, b] : m_buffers) {
        ReleaseBuffer(b);
        m_freed.insert(p);
    }
    m_buffers.clear();
}

// m_failNth counts calls down and disarms itself: 3 lets two calls through, fails the third and
// then stands at 0. m_failAbove stays in force and refuses sizes above it, but not the size equal
// to it. Refused calls count in m_allocCount too.
void* SimHost::BufferAlloc(uint32_t size) {
    ++m_allocCount;
    if (m_failNth != 0 && --m_failNth == 0)
        return nullptr;
    if (m_failAbove != 0 && size > m_failAbove)
        return nullptr;
    return Allocate(size);
}

// Takes the address exactly as it was handed out; a pointer into the middle of a buffer is
// unknown. A null is only counted. Memory the map does not hold is reported and not deleted.
void SimHost::BufferFree(void* buffer) {
    if (buffer == nullptr) {
        ++m_nullFrees;
        return;
    }
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end()) {
        if (m_freed.count(buffer) != 0)
            Violations::Record(ViolationKind::HostBuffer, 0,
                               "second BufferFree of host buffer " + PtrText(buffer));
        else
            Violations::Record(ViolationKind::HostBuffer, 0,
                               "BufferFree of an unknown buffer " + PtrText(buffer));
        return;
    }
    // Has to come before the release, which gives up the guard bytes being compared.
    if (!GuardIntact(it->second))
        Violations::Record(ViolationKind::HostBuffer, 0,
                           "overrun guard damaged behind host buffer " + PtrText(buffer));
    ReleaseBuffer(it->second);
    m_buffers.erase(it);
    m_freed.insert(buffer);
}

uint32_t SimHost::BufferSize(const void* p) const {
    auto it = m_buffers.find(p);
    return it == m_buffers.end() ? 0 : it->second.size;
}

// ---- Errors and event log ----------------------------------------------------------

void SimHost::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    if (file == nullptr)
        Usage("ExceptionThrow without a file name");
    HostError e(code, line, file, text);
    m_lastError = e;
    ++m_errorCount;
    throw e;
}

void SimHost::Post2EvtLog(const char* line) {
    if (line == nullptr) {
        Usage("Post2EvtLog with a null line");
        return;
    }
    m_eventLog.emplace_back(line);
    const size_t len = m_eventLog.back().size();
    if (len > static_cast<size_t>(kMaxEventLogLine))
        Violations::Record(ViolationKind::EventLogLine, 0,
                           "event-log line of " + std::to_string(len) + " characters: " + m_eventLog.back());
}

// ---- Socket failures and states --------------------------------------------------------

int SimHost::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t socketMask, uint32_t value,
                                 uint32_t flag) {
    // Repeated reports are kept here too, while m_dutFail below holds only the first failure of
    // each DUT.
    m_failReports.push_back(FailReport{op, socketMask, value, flag});
    if ((socketMask & 0xF0) != 0)
        Usage("SocketFailStatusSet with mask bits beyond DUT 3: " + std::to_string(socketMask));
    for (int i = 0; i < 4; ++i) {
        if ((socketMask & (1u << i)) == 0 || m_dutFail[i].failed)
            continue;
        m_dutFail[i] = DutFailure{true, op, value, flag};
    }
    // A scripted answer: the sockets stay as they are.
    if (m_failAnswerForced) return m_failAnswer;
    // The failed sockets are switched off.
    const uint16_t r = FpgaRegs().Peek16(fpgareg::kDutControl);
    // A mask of 5 clears the active bits of DUTs 0 and 2, so 0xF000 becomes 0xA000. With four DUTs
    // populated and no earlier failure the answer is then 1, as DUTs 1 and 3 are left; 0 means
    // that no populated DUT is without a failure.
    const uint16_t off = static_cast<uint16_t>((socketMask & 0xF) << kDutActiveShift);
    FpgaRegs().Poke16(fpgareg::kDutControl, static_cast<uint16_t>(r & ~off));
    bool left = false;
    for (int i = 0; i < 4; ++i) left = left || ((m_populated & (1u << i)) != 0 && !m_dutFail[i].failed);
    return left ? 1 : 0;
}

uint8_t SimHost::ActiveDutMask() const {
    return static_cast<uint8_t>((FpgaRegs().Peek16(fpgareg::kDutControl) & kDutActiveMask) >> kDutActiveShift);
}

// Rebuilds the active bits from the populated mask less the failed DUTs and keeps the other
// register bits. A DUT that DutStateSet switched off therefore comes back on if it is populated
// and has not failed.
void SimHost::ApplyActiveBits() {
    uint8_t on = m_populated;
    for (int i = 0; i < 4; ++i)
        if (m_dutFail[i].failed)
            on = static_cast<uint8_t>(on & ~(1u << i));
    const uint16_t r = FpgaRegs().Peek16(fpgareg::kDutControl);
    FpgaRegs().Poke16(fpgareg::kDutControl,
                      static_cast<uint16_t>((r & ~kDutActiveMask) | (uint16_t{on} << kDutActiveShift)));
}

void SimHost::SetPopulatedDutMask(uint8_t mask) {
    m_populated = static_cast<uint8_t>(mask & 0xF);
    ApplyActiveBits();
}

// Sockets count from 1 and DUT bits from 0, with DutOfSocket between them. State 4 switches off;
// state 1 switches on only a populated DUT without a failure and is otherwise ignored without a
// violation. The call is logged before it is checked.
void SimHost::DutStateSet(int state, int socket) {
    m_dutStateCalls.emplace_back(state, socket);
    if (socket < 1 || socket > 4) {
        Usage("DutStateSet with socket " + std::to_string(socket));
        return;
    }
    if (state != 1 && state != 4) {
        Usage("DutStateSet with state " + std::to_string(state));
        return;
    }
    const int dut = DutOfSocket(socket);
    const uint16_t bit = static_cast<uint16_t>(1u << (kDutActiveShift + dut));
    const uint16_t r = FpgaRegs().Peek16(fpgareg::kDutControl);
    if (state == 4) {
        FpgaRegs().Poke16(fpgareg::kDutControl, static_cast<uint16_t>(r & ~bit));
    } else if ((m_populated & (1u << dut)) != 0 && !m_dutFail[dut].failed) {
        FpgaRegs().Poke16(fpgareg::kDutControl, static_cast<uint16_t>(r | bit));
    }
}

// Looks at population and failures only, so a DUT switched off with state 4 still answers true.
bool SimHost::BlockStateGet(uint16_t socket) {
    if (socket < 1 || socket > 4) {
        Usage("BlockStateGet with socket " + std::to_string(socket));
        return false;
    }
    const int dut = DutOfSocket(socket);
    return (m_populated & (1u << dut)) != 0 && !m_dutFail[dut].failed;
}

// ---- Block selections --------------------------------------------------------------

void SimHost::ResetSelections() {
    // Only range 0 can be replaced by m_eraseSelection. With 100 device blocks, 80 job blocks
    // selected and an erase selection of 20 blocks from 90, range 1 holds blocks 0-79 and range 0
    // blocks 90-99. Staged and committed are made equal, so uncommitted BlockRangeSet calls are
    // lost.
    for (int r = 0; r < 2; ++r) {
        m_committed[r].assign(m_deviceBlocks, false);
        const uint32_t n = std::min(m_jobBlocks, m_deviceBlocks);
        std::fill(m_committed[r].begin(), m_committed[r].begin() + n, m_defaultSelected);
        if (r == 0 && m_eraseSelection) {
            m_committed[0].assign(m_deviceBlocks, false);
            const uint32_t first = std::min(m_eraseSelection->first, m_deviceBlocks);
            // Added in 64 bits so that a large count cannot wrap round and end before first.
            const uint32_t end = static_cast<uint32_t>(
                std::min<uint64_t>(uint64_t{first} + m_eraseSelection->second, m_deviceBlocks));
            std::fill(m_committed[0].begin() + first, m_committed[0].begin() + end, true);
        }
        m_staged[r] = m_committed[r];
    }
}

void SimHost::SetDeviceBlocks(uint32_t blocks) {
    m_deviceBlocks = blocks;
    ResetSelections();
}

void SimHost::SetDefaultSelection(uint32_t jobBlocks, bool selected) {
    m_jobBlocks = jobBlocks;
    m_defaultSelected = selected;
    ResetSelections();
}

void SimHost::SetDefaultEraseSelection(uint32_t first, uint32_t count) {
    m_eraseSelection = std::make_pair(first, count);
    ResetSelections();
}

uint32_t SimHost::SelectedCount(int range) const {
    if (range < 0 || range > 1)
        return 0;
    return static_cast<uint32_t>(std::count(m_committed[range].begin(), m_committed[range].end(), true));
}

// Answers from the committed selection, so a BlockRangeSet shows up only after BlockRangeCommit. A
// block past the device counts as not selected, without a violation.
bool SimHost::SocketStateGet(int range, uint32_t block) {
    if (range < 0 || range > 1) {
        Usage("SocketStateGet with range " + std::to_string(range));
        return false;
    }
    return block < m_deviceBlocks && m_committed[range][block];
}

void SimHost::BlockRangeSet(int range, uint32_t block, int in) {
    if (range < 0 || range > 1) {
        Usage("BlockRangeSet with range " + std::to_string(range));
        return;
    }
    if (in != 0 && in != 1) {
        Usage("BlockRangeSet with in/out value " + std::to_string(in));
        return;
    }
    if (block >= m_deviceBlocks) {
        Usage("BlockRangeSet with block " + std::to_string(block) + " past the device");
        return;
    }
    m_staged[range][block] = (in == 1);
}

void SimHost::BlockRangeCommit() {
    ++m_commits;
    m_committed[0] = m_staged[0];
    m_committed[1] = m_staged[1];
}

// ---- Abort -------------------------------------------------------------------------

void SimHost::AbortAfter(uint32_t calls, int value) {
    // With 2 calls, SysEvtChk answers 0 twice and the abort value from the third call on, until
    // JobDefaults disarms it; with 0 it answers at once.
    m_abortArmed = true;
    m_abortCountdown = calls;
    m_abortValue = value;
}

int SimHost::SysEvtChk() {
    ++m_sysEvtCalls;
    if (!m_abortArmed)
        return 0;
    if (m_abortCountdown > 0) {
        --m_abortCountdown;
        return 0;
    }
    return m_abortValue;
}

// ---- Supplies, pins and time ----------------------------------------------------------

void SimHost::Log(const char* name, std::vector<int32_t> args) {
    m_calls.push_back(HostCall{name, std::move(args), SimClock::NowNs()});
}

void SimHost::SupplySet0(uint16_t level, int flag) {
    m_supply[0] = level;
    Log("SupplySet0", {level, flag});
    PowerMaybeChanged();
}

void SimHost::SupplySet1(uint16_t level, int flag) {
    m_supply[1] = level;
    Log("SupplySet1", {level, flag});
    PowerMaybeChanged();
}

void SimHost::SupplySet2(uint16_t level, int flag) {
    m_supply[2] = level;
    Log("SupplySet2", {level, flag});
    PowerMaybeChanged();
}

void SimHost::SupplyEnable(int on, int flag) {
    m_supplyOn = (on != 0);
    Log("SupplyEnable", {on, flag});
    PowerMaybeChanged();
}

void SimHost::SetPowerSupplies(uint8_t mask) {
    m_powerSupplies = static_cast<uint8_t>(mask & 0x7);
    PowerMaybeChanged();
}

// Reports only changes. m_lastPowered is updated before the listener runs, so a listener that
// calls back into the supply methods is not told the same change twice.
void SimHost::PowerMaybeChanged() {
    const bool on = Powered();
    if (on == m_lastPowered) return;
    m_lastPowered = on;
    if (m_powerListener) m_powerListener(on);
}

void SimHost::PinLevelSet(int pin, int level) {
    Log("PinLevelSet", {pin, level});
    if (m_pinListener) m_pinListener(pin, level);
}

void SimHost::PinConfigure(int pin, int mode, int flag) { Log("PinConfigure", {pin, mode, flag}); }

void SimHost::PinGroupSet(int group) { Log("PinGroupSet", {group}); }

void SimHost::PinDriverRestore(int mode) { Log("PinDriverRestore", {mode}); }

void SimHost::ReadModeSet(int mode) {
    m_readMode = mode;
    Log("ReadModeSet", {mode});
    // Mode 2 reads one socket through the single-socket window: the read DUT
    // (register 6 bits 8-9) becomes the lowest active DUT.
    if (mode == 2) {
        // Active DUTs 2 and 3 give a mask of 0xC, so DUT 2 is chosen and 2 goes into bits 8-9.
        // With no active DUT the read DUT stays unchanged.
        const uint8_t active = ActiveDutMask();
        for (int i = 0; i < 4; ++i) {
            if ((active & (1u << i)) == 0) continue;
            const uint16_t r = FpgaRegs().Peek16(fpgareg::kDutControl);
            FpgaRegs().Poke16(fpgareg::kDutControl,
                              static_cast<uint16_t>((r & ~kDutReadMask) | (uint16_t(i) << kDutReadShift)));
            break;
        }
    }
}

int SimHost::SocketsUpdate(int phase) {
    Log("SocketsUpdate", {phase});
    return m_socketsUpdateAnswer;
}

bool SimHost::PinTest(int pin) {
    auto it = m_pinTest.find(pin);
    return it != m_pinTest.end() && it->second;
}

void SimHost::Delay(uint32_t amount) {
    m_delayMs += amount;
    // Milliseconds become microseconds in 64 bits: 5,000,000 ms is 5,000,000,000 us, more than 32
    // bits hold.
    SimClock::AdvanceUs(uint64_t{amount} * 1000u);
}

void SimHost::Wait(uint32_t amount) {
    m_waitUs += amount;
    SimClock::AdvanceUs(amount);
}

// ---- Addresses and other answers ---------------------------------------------------------

hw::BusAddr SimHost::RegisterAddrGet(int reg) {
    // Unknown numbers are noted too. Register 5 answers 0xFA400114, an unmapped one 0.
    m_regsAsked.push_back(reg);
    if (!FpgaRegKnown(reg))
        return 0;
    return FpgaRegAddr(reg);
}

uint32_t SimHost::SpareAreaGet(int item) {
    auto it = m_spareArea.find(item);
    return it == m_spareArea.end() ? 0 : it->second;
}

bool SimHost::TVXSeekInfoGet(int mode, TVXSeekRecord* record, uint64_t* position, uint64_t* extra) {
    m_tvxCalls.push_back(TvxSeekCall{mode, record != nullptr, position != nullptr, extra != nullptr});
    if (m_tvxHandler)
        return m_tvxHandler(mode, record, position, extra);
    // Without a handler the record is reset to its defaults, while position and extra are left
    // untouched.
    if (record != nullptr)
        *record = TVXSeekRecord{};
    return false;
}

// ---- Image windows and workspace ------------------------------------------------------------

ImagePageInfo SimHost::MakeWindow(uint32_t firstBlock, uint32_t numBlocks) {
    if (numBlocks == 0)
        throw std::invalid_argument("SimHost::MakeWindow: no blocks");
    const uint64_t bytes = m_image.BlockBytes() * numBlocks;
    if (bytes > 0x7FFFFFFFu)
        throw std::invalid_argument("SimHost::MakeWindow: window too large");
    Window w;
    w.bytes = bytes;
    w.mem.reset(new uint8_t[static_cast<size_t>(bytes)]);
    // The offset is split into two halves below: block 40,000 with 0x20000 bytes per block starts
    // at 0x138800000, which gives offset_hi 1 and offset_lo 0x38800000.
    const uint64_t offset = m_image.BlockBytes() * firstBlock;
    // The window is a copy; changes made in it reach the image only through WriteBackWindow.
    m_image.Read(offset, static_cast<size_t>(bytes), w.mem.get());

    ImagePageInfo info;
    info.beg_data_p = w.mem.get();
    info.end_data_p = w.mem.get() + (bytes - 1);
    info.offset_lo = static_cast<uint32_t>(offset);
    info.offset_hi = static_cast<uint32_t>(offset >> 32);
    info.offset64_hi = info.offset_hi;
    info.offset64_lo = info.offset_lo;
    info.first_blk = firstBlock;
    info.num_blks = numBlocks;
    info.data_src = m_windowDataSrc;
    // The map owns the memory and is keyed by its start address. Moving w does not move the bytes,
    // so the pointers in info stay valid until ReleaseWindow or Defaults drops the entry.
    m_windows.emplace(info.beg_data_p, std::move(w));
    return info;
}

// Works from info alone and reads the window memory through it, so it has to be called before
// ReleaseWindow.
void SimHost::WriteBackWindow(const ImagePageInfo& info) {
    if (info.beg_data_p == nullptr || info.end_data_p < info.beg_data_p)
        throw std::invalid_argument("SimHost::WriteBackWindow: no window");
    const uint64_t offset = (uint64_t{info.offset64_hi} << 32) | info.offset64_lo;
    const uint64_t len = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
    const uint32_t pb = m_image.PageBytes();
    uint64_t done = 0;
    // Goes page by page. With 2048-byte pages, 5000 bytes at offset 3000 split into 1096 bytes up
    // to the page end, one full page of 2048 and a last piece of 1856.
    while (done < len) {
        const uint64_t at = offset + done;
        const uint32_t inPage = static_cast<uint32_t>(at % pb);
        const uint64_t n = std::min<uint64_t>(len - done, pb - inPage);
        const uint8_t* src = info.beg_data_p + done;
        const uint32_t pageIndex = static_cast<uint32_t>(at / pb);
        if (inPage == 0 && n == pb) {
            if (std::all_of(src, src + n, [](uint8_t v) { return v == SparseImage::kErased; }))
                m_image.ErasePage(pageIndex);
            else
                m_image.SetPage(pageIndex, std::vector<uint8_t>(src, src + n));
        } else {
            m_image.SetBytes(at, src, static_cast<size_t>(n));
        }
        done += n;
    }
}

// Frees the window memory, so the pointers in its info become invalid. A second release finds no
// entry and is recorded.
void SimHost::ReleaseWindow(const ImagePageInfo& info) {
    if (m_windows.erase(info.beg_data_p) == 0)
        Usage("ReleaseWindow of a window the host did not make");
}

// Drops the present workspace, and with it the pointers handed out; the next ImageWorkspaceGet
// allocates the new size.
void SimHost::SetWorkspaceBytes(uint32_t bytes) {
    m_wsBytes = bytes;
    m_workspace.reset();
}

// Allocates and zeroes the workspace on first use; later calls give the same memory with its
// contents. The host owns it outside m_buffers, so it must not go to BufferFree.
uint32_t SimHost::ImageWorkspaceGet(uint8_t** ws) {
    if (ws == nullptr) {
        Usage("ImageWorkspaceGet with a null output");
        return 0;
    }
    if (!m_workspace) {
        m_workspace.reset(new uint8_t[m_wsBytes]);
        std::fill(m_workspace.get(), m_workspace.get() + m_wsBytes, uint8_t{0});
    }
    *ws = m_workspace.get();
    return m_wsBytes;
}

uint32_t SimHost::ImageWorkspaceRead(uint32_t offset, uint8_t** dst, uint32_t len) {
    ++m_wsReads;
    if (dst == nullptr || *dst == nullptr)
        return 0;
    const uint64_t size = m_image.ImageSize();
    if (offset >= size)
        return 0;
    // Cut at the image end: 256 bytes from offset 9900 of a 10000-byte image give 100.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, size - offset));
    const uintptr_t ws = reinterpret_cast<uintptr_t>(m_workspace.get());
    const uintptr_t to = reinterpret_cast<uintptr_t>(*dst);
    // Applies to a target that starts inside the workspace; testing that first keeps the
    // subtraction from wrapping. A target 4000 bytes into a 4096-byte workspace has room for 96
    // bytes, so a read of 200 is recorded and copies nothing.
    if (ws != 0 && to >= ws && to < ws + m_wsBytes && n > ws + m_wsBytes - to) {
        Violations::Record(ViolationKind::HostBuffer, 0,
                           "ImageWorkspaceRead of " + std::to_string(n) + " bytes past the workspace's end");
        return 0;
    }
    m_image.Read(offset, n, *dst);
    return n;
}

}  // namespace sim
