/*
 * Models the controller as bus regions whose handlers forward to one shared Impl, which holds the
 * registers, block RAMs, faults, sockets and pins. An access to the gang port or the single-socket
 * window becomes a strobe on the attached devices in Cycle, while a start bit in the control
 * register latches an operation for the state machine. The machine has no thread: accesses call
 * SmAdvance, which does what the simulated clock has made due. In the TVX variant a mass-storage
 * block fills the page RAM from a host stream and tags the bytes, so stale use is reported. Reset
 * does the mapping and has to come first.
 */
#include "SimFpga.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SimBoard.h"
#include "SimClock.h"
#include "Violations.h"

namespace sim {

using namespace fpgaaddr;

namespace {

constexpr int kPins = 512;
constexpr size_t kCycleTraceLimit = size_t{1} << 20;

constexpr uint32_t kSmBase = kFpgaBase + 0x80;
constexpr uint32_t kSmSlots = 13;  // 0x80 .. 0xB0
// Bits 0 to 5, 8 to 10 and 12 to 14 are kept by a write and the rest dropped. The model takes the
// number of address cycles from bits 0 to 2, the two-byte read from bit 4, the interleaved verify
// from bit 5, the width code from bits 8 to 10 and the cycle time from bits 12 to 14.
constexpr uint32_t kSmConfigMask = 0x773F;
// The bits a CPU write leaves in the control register. Start bits act at the write and are not
// kept, and busy is worked out at each read from smRunning.
constexpr uint32_t kSmControlStored = smctl::kReset | smctl::kTvxInput;
constexpr uint32_t kExtPinMask = 0x00FFFFFF;

constexpr uint16_t kPinFuncRe187 = 0x0800;
constexpr uint16_t kPinFuncWe186 = 0x0100;
constexpr uint16_t kNandPerDutCompare = 0x0008;
constexpr uint16_t kNandLegacy = 0x0010;
constexpr uint16_t kNandAddrShifts = 0x0402;
constexpr uint16_t kDutByteSwap = 0x0800;

// State machine.
constexpr uint32_t kSmProgram = 0x100;
constexpr uint32_t kSmSecondHalf = 0x20000000;
constexpr uint32_t kSmCfgAddrBytes = 0x7;
constexpr uint32_t kSmCfgTwoByteRead = 0x10;
constexpr uint32_t kSmCfgInterleaved = 0x20;
constexpr uint64_t kSmDefaultTimeoutNs = 20000000;  // 20 ms
constexpr uint16_t kStatusReady = 0x40;
constexpr uint32_t kAddrSetWords = 8;               // 0x20 bytes per address set
// Pin roles.
constexpr uint32_t kPcAle188 = 0x02000000, kPcAle190 = 0x20000000, kPcCle189 = 0x0C000000, kPcRe187 = 0x00400000;
constexpr uint32_t kM2Ale178 = 0x00040000, kM2Re187 = 0x08000000, kM2We186 = 0x04000000;
constexpr uint32_t kM3Re = 0x1, kM3We = 0x2;

// Mass-storage block.
constexpr uint32_t kMsBusy = 0x400;
constexpr uint32_t kMsErrFlags = 0x3800;
constexpr uint32_t kMsBuffer = 0x4000;
constexpr uint32_t kMsStrobe = 0x20000;
constexpr uint32_t kMsWrap = 0x800000;
constexpr uint32_t kMsUnitBytes = 512;
constexpr uint64_t kMsUnitNs = timing::kMsUnitNs;
constexpr uint32_t kTvxRamBytes = 0x4800;
constexpr uint32_t kTvxPreloadBytes = 0x2000;

[[gnu::format(printf, 1, 2)]] std::string Text(const char* format, ...) {
    char buf[240];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// Serves back-door calls whose address has no storage in Loc. That is an error in the caller and
// not simulated behaviour, so the process ends with a message and no violation is recorded.
[[noreturn]] void NotOwned(const char* what, hw::BusAddr a) {
    std::fprintf(stderr, "sim FPGA: %s: 0x%08" PRIX32 " is not a controller location\n", what, a);
    std::abort();
}

// External pin groups: the programmer pins and register 5 enable bits.
struct ExtGroup {
    int pin;
    int group;
    uint16_t enable;
};
// Pins 4 and 8 share group 4 and its enable bit, so they take the same level while the group is
// on. A pin whose enable bit is clear falls through to the other sources in PinHigh.
constexpr ExtGroup kExtGroups[] = {
    {225, 0, 0x0008}, {226, 1, 0x0010}, {227, 2, 0x0020}, {228, 3, 0x0040},
    {4, 4, 0x0004},   {8, 4, 0x0004},   {26, 5, 0x8000},
};

// A package's width and chip-enable pins are fixed when it is made: the
// wrapper keeps them at hand for the controller's every cycle.
class PackageDevice final : public SocketDevice {
public:
    // m_p is declared before m_width and so is set first; the width has to come from m_p because p
    // has been moved from by then.
    explicit PackageDevice(std::shared_ptr<SimNandPackage> p)
        : m_p(std::move(p)), m_width(m_p->Geometry().width), m_dieMask(0) {
        for (size_t d = 0; d < m_p->DieCount(); ++d) m_cePins.push_back(m_p->CePinOfDie(d));
        // One bit per die, so two dies give 0x3. The case of 32 or more is kept apart because
        // shifting a 32-bit value by 32 is undefined.
        m_dieMask = m_cePins.size() >= 32 ? 0xFFFFFFFFu : ((1u << m_cePins.size()) - 1u);
    }
    int Width() const override { return m_width; }
    size_t DieCount() const override { return m_cePins.size(); }
    int CePinOfDie(size_t die) const override { return m_cePins.at(die); }
    bool Powered() const override { return m_p->Powered(); }
    bool Reaches(uint32_t ceLowMask) const override { return (ceLowMask & m_dieMask) != 0; }
    void WeStrobe(const NandSignals& s, uint16_t data) override { m_p->WeStrobe(s, data); }
    uint16_t ReStrobe(const NandSignals& s) override { return m_p->ReStrobe(s); }
    bool DataIn(const NandSignals& s, const uint16_t* d, uint32_t n) override { return m_p->DataIn(s, d, n); }
    bool DataOut(const NandSignals& s, uint16_t* out, uint32_t n) override { return m_p->DataOut(s, out, n); }
    bool StatusBusyAt(const NandSignals& s) override { return m_p->StatusBusyAt(s); }

private:
    std::shared_ptr<SimNandPackage> m_p;
    int m_width;
    uint32_t m_dieMask;
    std::vector<int> m_cePins;
};

}  // namespace

// A null package gives a null device, which Attach takes as an empty socket.
std::shared_ptr<SocketDevice> WrapPackage(std::shared_ptr<SimNandPackage> pkg) {
    if (!pkg) return nullptr;
    return std::make_shared<PackageDevice>(std::move(pkg));
}

uint32_t FpgaPresetVersion(FpgaPreset p) {
    switch (p) {
        case FpgaPreset::Std: return 0x00000010;
        case FpgaPreset::StdOld: return 0x00000007;
        case FpgaPreset::X16Tsop: return 0x0000F019;
        case FpgaPreset::AccR2: return 0x0200F110;
        case FpgaPreset::AccR3: return 0x0300F111;
        case FpgaPreset::AccR5: return 0x0500F111;
        case FpgaPreset::AccR6: return 0x0600F111;
        case FpgaPreset::ErrR1: return 0x0100F116;
        case FpgaPreset::TvxR1: return 0x0100F112;
        case FpgaPreset::TvxR2: return 0x0200F112;
        case FpgaPreset::Odd: return 0x0000F555;
    }
    return 0x00000010;
}

const char* ToString(FpgaPreset p) {
    switch (p) {
        case FpgaPreset::Std: return "std";
        case FpgaPreset::StdOld: return "std-old";
        case FpgaPreset::X16Tsop: return "x16-tsop";
        case FpgaPreset::AccR2: return "acc-r2";
        case FpgaPreset::AccR3: return "acc-r3";
        case FpgaPreset::AccR5: return "acc-r5";
        case FpgaPreset::AccR6: return "acc-r6";
        case FpgaPreset::ErrR1: return "err-r1";
        case FpgaPreset::TvxR1: return "tvx-r1";
        case FpgaPreset::TvxR2: return "tvx-r2";
        case FpgaPreset::Odd: return "odd";
    }
    return "?";
}

// ---------------------------------------------------------------------------

struct SimFpga::Impl {
    struct Stuck {
        hw::BusAddr addr;
        uint32_t mask;
        bool one;
    };

    FpgaVariant variant;
    std::vector<hw::BusAddr> mapped;

    // Controller-owned storage.
    uint32_t compareValue = 0;
    uint32_t compareMask = 0;
    uint32_t sm[kSmSlots] = {};
    uint32_t msBramAddr = 0;
    uint32_t ms[3] = {};
    std::vector<uint32_t> pageBram = std::vector<uint32_t>(kPageBramWords);
    std::vector<uint32_t> addrBuffer = std::vector<uint32_t>(kAddrBufferWords);
    std::vector<uint32_t> secondBram = std::vector<uint32_t>(kSecondBramWords);
    std::vector<uint32_t> records = std::vector<uint32_t>(kErrRecordWords);
    std::vector<uint32_t> tvxRam = std::vector<uint32_t>(kTvxPageRamWords);

    // Faults.
    bool hasFaults = false;
    std::vector<Stuck> stuck;
    std::vector<std::pair<hw::BusAddr, hw::BusAddr>> alias;
    bool resetKeeps = false;
    bool stuckBusy = false;

    // Sockets and pins.
    std::shared_ptr<SocketDevice> dev[4];
    AdapterWiring wiring;
    std::array<bool, kPins> hostHigh{};

    // Floating bus.
    bool floatFixed = false;
    uint16_t floatValue = 0xFFFF;
    // State of the xorshift generator in Float. It must not be 0, since the generator would then
    // stay at 0; SetFloat turns a seed of 0 into 1.
    uint32_t rng = 0x2545F491;

    // State machine.
    enum class SmStage { Idle, ProgPoll, VerPoll, Finish };
    // The count, addresses, data, timing and chip enables of an operation are copied here at its
    // start, so a register or RAM write made while it runs does not change them. The write-protect
    // level is an exception: SmSig works it out from the pins for each phase.
    struct SmRun {
        SmStage stage = SmStage::Idle;
        uint8_t live = 0;      // DUTs still driven
        uint8_t pending = 0;   // DUTs not yet ready in the current poll
        bool pollCmdSent = false;
        bool interleaved = false;
        int width = 16;
        uint16_t mask1 = 0xFFFF;
        uint32_t count = 0;
        uint32_t nAddr = 0;
        bool twoByteRead = false;
        // cycNs is the length of one machine cycle and delayNs the extra wait before the first
        // poll. nextNs is the simulated time from which SmAdvance may do the next step.
        // pollStartNs is when the current wait for ready began, and the timeout counts from it.
        uint64_t cycNs = 0, delayNs = 0, nextNs = 0, pollStartNs = 0;
        std::vector<uint16_t> data;
        uint32_t addr[kAddrSetWords] = {};
        uint32_t addrSet = 0;
        // The data being used, for the write check: RAM (0 page BRAM,
        // 1 second BRAM, 2 TVX page RAM) and byte range (TVX: ring).
        int ram = 0;
        uint32_t srcByte = 0, srcBytes = 0;
        uint32_t ceLow[4] = {};
    } run;
    bool smRunning = false;
    std::vector<uint16_t> readBack[4];  // the compare's data-out per DUT
    // Set when a compare leaves a non-zero result; cleared by a bus read of the result, by a
    // machine reset that clears the results, or by the next start. A start that finds it set is
    // reported.
    bool compQUnread = false;
    uint64_t smTimeoutNs = kSmDefaultTimeoutNs;
    bool compQFault = false;
    uint32_t compQFaultValue = 0x1FF;
    SimFpga::SmOpInfo lastOp;
    uint32_t smStarts = 0;

    // Mass-storage block.
    SimFpga::MsStream msStream;
    // Stream offset of the next byte a load will fetch. A preload puts it 0x2000 bytes past its
    // own position.
    uint64_t msPtr = 0;
    uint64_t msUnits = 0;
    uint64_t msBusyUntil = 0;
    uint32_t msErrFlags = 0;
    // Goes up by one at each preload. A tag equal to it marks a byte loaded since then, so a
    // preload makes older tags stale without touching them.
    uint32_t msEpoch = 0;            // 0: no preload yet
    int64_t lastConsumed = -1;       // stream offset, -1 none in this epoch
    std::vector<uint32_t> tagEpoch = std::vector<uint32_t>(kTvxRamBytes);  // 0: CPU-written or never loaded
    std::vector<uint64_t> tagOffset = std::vector<uint64_t>(kTvxRamBytes);

    // Trace.
    bool traceOn = false;
    std::vector<FpgaCycle> cycles;
    uint64_t cycleCount = 0;

    Impl() { hostHigh.fill(true); }

    // ---- storage by address ------------------------------------------------
    static bool InRam(hw::BusAddr a, hw::BusAddr base, uint32_t words) {
        return a >= base && a < base + 4 * words && a % 4 == 0;
    }

    // The storage behind a controller location, whatever the variant maps.
    uint32_t* Loc(hw::BusAddr a, int& width) {
        width = 32;
        if (InRam(a, kPageBram, kPageBramWords)) return &pageBram[(a - kPageBram) / 4];
        if (InRam(a, kTvxPageRam, kTvxPageRamWords)) return &tvxRam[(a - kTvxPageRam) / 4];
        if (InRam(a, kSecondBram, kSecondBramWords)) return &secondBram[(a - kSecondBram) / 4];
        if (InRam(a, kAddrBuffer, kAddrBufferWords)) return &addrBuffer[(a - kAddrBuffer) / 4];
        if (InRam(a, kErrRecords, kErrRecordWords)) return &records[(a - kErrRecords) / 4];
        if (InRam(a, kTvxWindow, kTvxPageRamWords)) return &tvxRam[(a - kTvxWindow) / 4];
        if (InRam(a, kSmBase, kSmSlots)) return &sm[(a - kSmBase) / 4];
        if (a == kMsBramAddr) return &msBramAddr;
        if (a == kMsControl) return &ms[0];
        if (a == kMsCount1) return &ms[1];
        if (a == kMsCount2) return &ms[2];
        width = 16;
        if (a == kCompareValue) return &compareValue;
        if (a == kCompareMask) return &compareMask;
        return nullptr;
    }

    uint32_t ApplyStuck(hw::BusAddr a, uint32_t v) const {
        for (const Stuck& s : stuck)
            if (s.addr == a) v = s.one ? (v | s.mask) : (v & ~s.mask);
        return v;
    }

    // Stuck bits are applied on the read as well as in Store, because Poke writes the cell
    // directly and would otherwise hide them. hasFaults spares the usual case the search.
    uint32_t Load(hw::BusAddr a, const uint32_t& cell) const { return hasFaults ? ApplyStuck(a, cell) : cell; }

    // An aliased pair takes the same value at both ends, each with its own stuck bits applied. The
    // step goes one link only: with a paired to b and b to c, a store to a reaches b and not c.
    // Loc cannot give null here, since InjectAlias checks both addresses before it adds the pair.
    void Store(hw::BusAddr a, uint32_t& cell, uint32_t v) {
        if (!hasFaults) {
            cell = v;
            return;
        }
        cell = ApplyStuck(a, v);
        for (const auto& [x, y] : alias) {
            int w = 0;
            if (x == a) *Loc(y, w) = ApplyStuck(y, v);
            if (y == a) *Loc(x, w) = ApplyStuck(x, v);
        }
    }

    void UpdateFaultFlag() { hasFaults = !stuck.empty() || !alias.empty(); }

    // ---- floating bus ------------------------------------------------------
    uint16_t Float() {
        if (floatFixed) return floatValue;
        // Each call moves the generator on, so the value of an undriven bus depends on the seed
        // and on the number of calls before. Equal seeds and equal access sequences give equal
        // noise.
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return static_cast<uint16_t>(rng >> 8);
    }

    // ---- pins ----------------------------------------------------------------
    bool HostHigh(int pin) const { return pin < 0 || pin >= kPins || hostHigh[static_cast<size_t>(pin)]; }

    struct CycleRegs {
        uint32_t adx;
        uint16_t mode;
        uint16_t dutCtl;
        uint16_t dataEn;
        uint16_t nandMode;
        uint16_t pinFunc;
        uint32_t ext;
        uint16_t out[4];  // per-DUT data outputs
    };

    CycleRegs Regs() const {
        const SimFpgaRegs& r = FpgaRegs();
        CycleRegs c;
        c.adx = r.Raw32(fpgareg::kAddrCtrl);
        c.mode = r.Raw16(fpgareg::kMode);
        c.dutCtl = r.Raw16(fpgareg::kDutControl);
        c.dataEn = r.Raw16(fpgareg::kDataEnable);
        c.nandMode = r.Raw16(fpgareg::kNandMode);
        c.pinFunc = static_cast<uint16_t>(r.Raw32(fpgareg::kOscFreq) >> 16);
        for (int i = 0; i < 4; ++i) c.out[i] = r.Raw16(fpgareg::kDutOut0 + i);
        c.ext = sm[(kExtPinOut - kSmBase) / 4];
        return c;
    }

    // The sources in order of precedence are an external pin group that is switched on, pin 8 in
    // legacy mode, the address control register for pins 160 to 191, and the level the host set.
    // With group 2 on, pin 227 of DUT 1 follows bit 4 * 2 + 1 = 9 of the external pin register.
    // Pin 177 follows bit 17 of the address control register, whatever the DUT. The first two
    // sources can differ between DUTs; the last two cannot.
    bool PinHigh(const CycleRegs& c, int dut, int pin) const {
        if (variant.extPins && (c.mode & kModeExtPinsOn) != 0) {
            for (const ExtGroup& g : kExtGroups)
                if (g.pin == pin && (c.mode & g.enable) != 0)
                    return ((c.ext >> (4 * g.group + dut)) & 1u) != 0;
        }
        if ((c.nandMode & kNandLegacy) != 0 && pin == 8) return ((c.adx >> dut) & 1u) != 0;
        if (pin >= 160 && pin <= 191) return ((c.adx >> (pin - 160)) & 1u) != 0;
        return HostHigh(pin);
    }

    // Pins 6 and 10 for writes and 5 and 9 for reads are strobed without condition. Pins 186 and
    // 187 need their function bit, and 166 and 167 need legacy mode; without it a device wired
    // there gets no strobe, and MissReason gives that as the reason.
    bool Strobed(const CycleRegs& c, bool write, int pin) const {
        const bool legacy = (c.nandMode & kNandLegacy) != 0;
        if (write) {
            return pin == 6 || pin == 10 || (pin == 186 && (c.pinFunc & kPinFuncWe186) != 0) ||
                   (pin == 166 && legacy);
        }
        return pin == 5 || pin == 9 || (pin == 187 && (c.pinFunc & kPinFuncRe187) != 0) || (pin == 167 && legacy);
    }

    static void Fault(hw::BusAddr a, const std::string& text) { Violations::Record(ViolationKind::Controller, a, text); }

    // ---- one bus cycle -------------------------------------------------------
    // Register modes the model does not take: reported at every cycle, and
    // the cycle still runs.
    void CheckCycleModes(const CycleRegs& c, bool write, hw::BusAddr addr) {
        char text[120];
        if (c.dataEn != 0x0000 && c.dataEn != 0xFFFF) {
            std::snprintf(text, sizeof text, "data enable 0x%04X at a %s strobe (must be 0x0000 or 0xFFFF)",
                          static_cast<unsigned>(c.dataEn), write ? "write" : "read");
            Fault(addr, text);
        }
        if ((c.dutCtl & kDutByteSwap) != 0) Fault(addr, "bus cycle with byte swap on (register 6 bit 11): not modelled");
        if ((c.nandMode & kNandAddrShifts) != 0) {
            std::snprintf(text, sizeof text, "bus cycle with address shift bits 0x%04X of register 26: not modelled",
                          static_cast<unsigned>(c.nandMode & kNandAddrShifts));
            Fault(addr, text);
        }
    }

    // Bit d set when the CE# pin of die d of the device in DUT i is low.
    uint32_t CeLowMask(const CycleRegs& c, int i, const SocketDevice& d) const {
        uint32_t ceLow = 0;
        for (size_t die = 0; die < d.DieCount() && die < 32; ++die)
            if (!PinHigh(c, i, d.CePinOfDie(die))) ceLow |= 1u << die;
        return ceLow;
    }

    // Why a strobe does not reach DUT i (null: it does). Two dies selected at
    // once is a fault of the controller set-up as well.
    const char* MissReason(int i, bool write, bool strobed, uint32_t ceLow, hw::BusAddr addr) {
        const SocketDevice* d = dev[i].get();
        if (d == nullptr) return "empty socket";
        if (!d->Powered()) return "device not powered";
        if (!strobed) return write ? "WE# pin gets no strobe" : "RE# pin gets no strobe";
        // ceLow & (ceLow - 1) clears the lowest set bit, so it is non-zero when two or more dies
        // are selected: 0x6 & 0x5 = 0x4.
        if ((ceLow & (ceLow - 1)) != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "%d dies selected at once on DUT %d (CE# low mask 0x%X)",
                          std::popcount(ceLow), i, static_cast<unsigned>(ceLow));
            Fault(addr, text);
            return "two dies selected";
        }
        if (!d->Reaches(ceLow)) return "CE# high";
        return nullptr;
    }

    // Called when no DUT took the cycle. The reason in the text is that of the first active DUT
    // missed; the others may have failed for a different one.
    void LostCycle(bool write, hw::BusAddr addr, uint8_t active, int missDut, const char* miss) {
        char why[64];
        if (active == 0 || miss == nullptr)
            std::snprintf(why, sizeof why, "no DUT active");
        else
            std::snprintf(why, sizeof why, "DUT %d: %s", missDut, miss);
        char text[200];
        std::snprintf(text, sizeof text, "cycle lost: %s cycle at 0x%08" PRIX32 " reaches no device (%s)",
                      write ? "write" : "read", addr, why);
        Fault(addr, text);
    }

    void TraceCycle(const FpgaCycle& rec) {
        // At 1,048,576 entries the older half goes in one step. Erasing from the front moves what
        // remains, so dropping single entries would cost that move at each cycle.
        if (cycles.size() >= kCycleTraceLimit) cycles.erase(cycles.begin(), cycles.begin() + kCycleTraceLimit / 2);
        cycles.push_back(rec);
    }

    // One processor cycle on the gang port or the window. Returns the
    // per-DUT data through data[] (reads), the compare flags as result.
    uint16_t Cycle(bool write, hw::BusAddr addr, uint16_t value, uint16_t data[4], uint8_t& activeOut) {
        // The machine is brought up to date first, so that an operation whose end has come by now
        // is not taken for contention. A cycle during a running operation is reported and still
        // carried out.
        SmAdvance();
        if (smRunning) {
            char text[120];
            std::snprintf(text, sizeof text, "%s bus cycle at 0x%08" PRIX32 " while the state machine is busy (contention)",
                          write ? "write" : "read", addr);
            Fault(addr, text);
        }
        const CycleRegs c = Regs();
        // Bits 12 to 15 select the DUTs: 0x5000 makes DUT 0 and DUT 2 active.
        const uint8_t active = static_cast<uint8_t>((c.dutCtl >> 12) & 0xF);
        activeOut = active;
        CheckCycleModes(c, write, addr);

        const AdapterWiring& w = wiring;
        const bool strobed = Strobed(c, write, write ? w.wePin : w.rePin);
        // ALE/CLE as the (first active) socket sees them; they never depend
        // on the DUT with the supported wirings, so one value serves all.
        const bool cle = PinHigh(c, 0, w.clePin);
        const bool ale = PinHigh(c, 0, w.alePin);
        // With both latch enables high no device is strobed. Read data then floats, and LostCycle
        // is not called since the cause is reported here.
        const bool dropped = cle && ale;
        if (dropped) {
            char text[120];
            std::snprintf(text, sizeof text, "CLE (pin %d) and ALE (pin %d) both high at a %s strobe", w.clePin,
                          w.alePin, write ? "write" : "read");
            Fault(addr, text);
        }

        FpgaCycle rec;
        uint8_t reached = 0;
        uint16_t flags = 0;
        const uint16_t ref = static_cast<uint16_t>(compareValue);
        const uint16_t mask = static_cast<uint16_t>(compareMask);
        int missDut = -1;
        const char* miss = nullptr;  // why the first active DUT that was missed was
        for (int i = 0; i < 4; ++i) {
            // An inactive DUT gives data 0 and no compare flag, and its read-back register is left
            // as it was.
            if ((active & (1u << i)) == 0) {
                data[i] = 0;
                continue;
            }
            SocketDevice* d = dev[i].get();
            const uint32_t ceLow = d != nullptr ? CeLowMask(c, i, *d) : 0;
            const char* why = MissReason(i, write, strobed, ceLow, addr);
            const bool hit = why == nullptr && !dropped;
            if (why != nullptr && miss == nullptr) {
                miss = why;
                missDut = i;
            }
            NandSignals sig;
            sig.ceLowMask = ceLow;
            sig.cle = cle;
            sig.ale = ale;
            sig.wpLow = w.wpPin >= 0 && !PinHigh(c, i, w.wpPin);
            const bool narrow = d != nullptr && d->Width() == 8;
            if (write) {
                // Each bit comes from the DUT's own output register where data enable is 1 and
                // from the CPU's value where it is 0. With 0xFFFF the DUTs can get different data
                // in one cycle; with 0x0000 they all get the written value.
                const uint16_t wdata = static_cast<uint16_t>((c.out[i] & c.dataEn) | (value & ~c.dataEn));
                data[i] = narrow ? static_cast<uint16_t>(wdata & 0xFF) : wdata;
                if (hit) d->WeStrobe(sig, data[i]);
            } else {
                // The bus of an active DUT that was not reached is sampled all the same, so
                // floating data goes into its read-back register and into the compare.
                uint16_t v = hit ? d->ReStrobe(sig) : Float();
                // An 8-bit device drives the lower byte alone and the upper one floats. Its
                // compare needs 0xFF00 set in the mask, or the floating bits can raise the flag.
                if (hit && narrow) v = static_cast<uint16_t>((v & 0x00FF) | (Float() & 0xFF00));
                data[i] = v;
                FpgaRegs().SetRaw16(fpgareg::kReadBack0 + i, v);
                // Bits set in the compare mask are ignored, the reverse of switch mask 1 in the
                // machine. With reference 0x00FF and mask 0xFF00, a read of 0x12FE from DUT 2
                // differs in 0x1201, of which 0x0001 is left, so flag bit 2 is set, which alone
                // reads as 0x4.
                const uint16_t r = (c.nandMode & kNandPerDutCompare) != 0 ? c.out[i] : ref;
                if (((v ^ r) & ~mask) != 0) flags = static_cast<uint16_t>(flags | (1u << i));
            }
            if (hit) reached = static_cast<uint8_t>(reached | (1u << i));
            rec.ceLowMask[i] = ceLow;
            rec.data[i] = data[i];
        }
        if (reached == 0 && !dropped) LostCycle(write, addr, active, missDut, miss);
        ++cycleCount;
        if (traceOn) {
            rec.write = write;
            rec.addr = addr;
            rec.timeNs = SimClock::NowNs();
            rec.active = active;
            rec.cle = cle;
            rec.ale = ale;
            rec.reached = reached;
            rec.result = flags;
            TraceCycle(rec);
        }
        return flags;
    }

    // The window returns one DUT's data and not the compare flags that Cycle put in the record, so
    // WindowRead corrects the last entry through this.
    void SetLastResult(uint16_t v) {
        if (traceOn && !cycles.empty()) cycles.back().result = v;
    }

    // ---- state machine -----------------------------------------------------------
    uint32_t& SmCell(hw::BusAddr a) { return sm[(a - kSmBase) / 4]; }

    // Signals of a machine cycle on DUT i.
    // The registers are read once per burst of machine cycles: nothing can
    // write them while the machine runs a burst.
    NandSignals SmSig(const CycleRegs& c, int i, bool cle, bool ale, uint64_t t) const {
        NandSignals sig;
        sig.ceLowMask = run.ceLow[i];
        sig.cle = cle;
        sig.ale = ale;
        sig.wpLow = wiring.wpPin >= 0 && !PinHigh(c, i, wiring.wpPin);
        sig.timeNs = t;
        return sig;
    }

    // The machine's cycles. Each reaches the devices at its own time t, the
    // end of the cycle (the machine applies a phase's cycles at once, ahead
    // of the clock), so that a device operation starts when its last cycle
    // is complete. End(t, k): the end of cycle k of a phase begun at t.
    void SmWriteCycle(const CycleRegs& c, uint8_t duts, bool cle, bool ale, const uint16_t v[4], uint64_t t) {
        for (int i = 0; i < 4; ++i) {
            if ((duts & (1u << i)) == 0 || !dev[i]) continue;
            const uint16_t d = dev[i]->Width() == 8 ? static_cast<uint16_t>(v[i] & 0xFF) : v[i];
            dev[i]->WeStrobe(SmSig(c, i, cle, ale, t), d);
        }
    }
    void SmCommand(uint8_t duts, uint16_t cmd, uint64_t t) {
        const uint16_t v[4] = {cmd, cmd, cmd, cmd};
        SmWriteCycle(Regs(), duts, true, false, v, t);
    }
    // Address cycle k at t + k cycles (t: the time of the first).
    void SmAddress(uint8_t duts, uint64_t t) {
        const CycleRegs c = Regs();
        for (uint32_t k = 0; k < run.nAddr; ++k) {
            uint16_t v[4];
            // One buffer word holds an address byte for each of the four DUTs, DUT 0 lowest:
            // 0x04030201 sends 0x01 to DUT 0 and 0x04 to DUT 3 in the same cycle.
            for (int i = 0; i < 4; ++i) v[i] = static_cast<uint16_t>((run.addr[k] >> (8 * i)) & 0xFF);
            SmWriteCycle(c, duts, false, true, v, t + SmCycles(k));
        }
    }
    void SmRead(const CycleRegs& c, uint8_t duts, uint16_t out[4], uint64_t t) {
        for (int i = 0; i < 4; ++i) {
            // A driven DUT whose device has been taken out reads 0 and no noise, so in a status
            // poll it looks busy until the timeout.
            out[i] = 0;
            if ((duts & (1u << i)) == 0 || !dev[i]) continue;
            out[i] = dev[i]->ReStrobe(SmSig(c, i, false, false, t));
        }
    }
    uint64_t SmCycles(uint64_t n) const { return n * run.cycNs; }
    // Cycle 0 ends one cycle after t: with 50 ns cycles, End(1000, 0) is 1050 and End(1000, 6) is
    // 1350.
    uint64_t End(uint64_t t, uint64_t k) const { return t + SmCycles(k + 1); }

    // The page's data-in, unit k at t + k cycles. The first unit is one
    // strobe on every DUT (it opens the data phase of the program); the
    // rest goes to each device as one run where the device takes it (a
    // run's timing is its first unit's: nothing in a run depends on a
    // later one), and unit by unit across the other DUTs, in the order the
    // machine drives them.
    void SmDataIn(const CycleRegs& c, uint8_t duts, uint64_t t) {
        const uint32_t n = run.count;
        if (n == 0) return;
        SmWriteUnit(c, duts, 0, t);
        uint8_t single = 0;
        for (int i = 0; i < 4; ++i) {
            if ((duts & (1u << i)) == 0 || !dev[i]) continue;
            if (n == 1 ||
                !dev[i]->DataIn(SmSig(c, i, false, false, t + SmCycles(1)), run.data.data() + 1, n - 1))
                single = static_cast<uint8_t>(single | (1u << i));
        }
        if (n > 1 && single != 0)
            for (uint32_t k = 1; k < n; ++k) SmWriteUnit(c, single, k, t + SmCycles(k));
    }
    void SmWriteUnit(const CycleRegs& c, uint8_t duts, uint32_t k, uint64_t t) {
        const uint16_t v[4] = {run.data[k], run.data[k], run.data[k], run.data[k]};
        SmWriteCycle(c, duts, false, false, v, t);
    }

    // The page's data-out into readBack[i] for each DUT of duts, unit k at
    // t + k cycles: one run per device where it takes it, else unit by unit
    // across the other DUTs.
    void SmDataOut(const CycleRegs& c, uint8_t duts, uint64_t t) {
        const uint32_t n = run.count;
        uint8_t single = 0;
        for (int i = 0; i < 4; ++i) {
            // Sized for each DUT, driven or not, so that data of an earlier operation is gone and
            // the compare finds run.count units.
            readBack[i].assign(n, 0);
            if ((duts & (1u << i)) == 0 || !dev[i] || n == 0) continue;
            if (!dev[i]->DataOut(SmSig(c, i, false, false, t), readBack[i].data(), n))
                single = static_cast<uint8_t>(single | (1u << i));
        }
        if (single == 0) return;
        for (uint32_t k = 0; k < n; ++k) {
            uint16_t v[4];
            SmRead(c, single, v, t + SmCycles(k));
            for (int i = 0; i < 4; ++i)
                if ((single & (1u << i)) != 0) readBack[i][k] = v[i];
        }
    }

    // Read-back set-up of a verify: CMD 0x00, address, 0x30 when configured.
    void SmReadSetup(uint64_t now) {
        // With five address bytes and the 0x30 configured, the first command is cycle 0, the
        // addresses are cycles 1 to 5 and the 0x30 is cycle 6. The first poll is due after 7
        // cycles plus the busy wait.
        SmCommand(run.live, 0x00, End(now, 0));
        SmAddress(run.live, End(now, 1));
        if (run.twoByteRead) SmCommand(run.live, 0x30, End(now, 1 + run.nAddr));
        run.stage = SmStage::VerPoll;
        run.pending = run.live;
        run.pollCmdSent = false;
        run.nextNs = now + SmCycles(1 + run.nAddr + (run.twoByteRead ? 1 : 0)) + run.delayNs;
    }

    // CMD 0x00 and the data reads, compared under switch mask 1.
    void SmCompare(uint64_t now) {
        // The status command of the polls left the devices in status output; 0x00 returns them to
        // data output before the reads.
        SmCommand(run.live, 0x00, End(now, 0));
        SmDataOut(Regs(), run.live, End(now, 1));
        uint32_t compQ = 0;
        uint32_t counts[4] = {};
        uint32_t nrec = 0;
        const bool withRecords = variant.errorRecords;
        // Most pages read back as written: a DUT whose read-back equals the
        // data under the mask has nothing to count.
        uint8_t differ = 0;
        for (int i = 0; i < 4; ++i) {
            if ((run.live & (1u << i)) == 0) continue;
            // With a mask of 0xFFFF the two vectors can be compared whole. At 8 bits the read-back
            // may carry upper bits that the mask has to remove, so those DUTs go through the unit
            // loop below.
            const bool same = run.mask1 == 0xFFFF ? std::equal(run.data.begin(), run.data.end(), readBack[i].begin())
                                                  : false;
            if (!same) differ = static_cast<uint8_t>(differ | (1u << i));
        }
        for (uint32_t k = 0; k < run.count && differ != 0; ++k) {
            uint32_t rec = 0;
            for (int i = 0; i < 4; ++i) {
                if ((differ & (1u << i)) == 0) continue;
                const uint16_t diff = static_cast<uint16_t>((readBack[i][k] ^ run.data[k]) & run.mask1);
                if (diff == 0) continue;
                const uint32_t bits = static_cast<uint32_t>(std::popcount(diff));
                compQ |= 1u << i;
                counts[i] += bits;
                // A record has the unit number in its upper half and four bits per DUT with the
                // number of wrong bits, held at 15. Three wrong bits on DUT 1 in unit 5 give
                // 0x00050030. Units without an error take no record, and once the record RAM is
                // full further errors are counted but not recorded.
                rec |= std::min<uint32_t>(bits, 15) << (4 * i);
            }
            if (rec != 0 && withRecords && nrec < kErrRecordWords) records[nrec++] = k << 16 | rec;
        }
        uint32_t c = 0;
        // One byte per DUT, held at 255: 300 wrong bits on DUT 0 read as 0xFF and do not carry
        // into the byte of DUT 1.
        for (int i = 0; i < 4; ++i) c |= std::min<uint32_t>(counts[i], 255) << (8 * i);
        SmCell(kSmCompQ) = compQ;
        SmCell(kBitErrCounts) = c;
        compQUnread = compQ != 0;
        run.stage = SmStage::Finish;
        run.nextNs = now + SmCycles(1 + run.count);
    }

    // One status poll of the DUTs not yet ready: the status command once
    // per wait, then one status read per poll.
    void SmPoll(uint64_t now) {
        // The first poll of a wait sends 0x70 in cycle 0 and reads in cycle 1. A repeated one
        // reads in cycle 0, since the device stays in status output.
        const bool repeat = run.pollCmdSent;
        uint64_t readAt = End(now, 0);
        if (!repeat) {
            SmCommand(run.pending, 0x70, End(now, 0));
            run.pollCmdSent = true;
            run.pollStartNs = now;
            readAt = End(now, 1);
        }
        uint16_t st[4] = {};
        const CycleRegs c = Regs();
        // A repeated poll of devices that would all still read busy is left
        // out: it would change nothing (the number of repeated status reads
        // is not modelled).
        bool allBusy = repeat;
        for (int i = 0; i < 4 && allBusy; ++i)
            if ((run.pending & (1u << i)) != 0)
                allBusy = dev[i] && dev[i]->StatusBusyAt(SmSig(c, i, false, false, readAt));
        if (!allBusy) SmRead(c, run.pending, st, readAt);
        for (int i = 0; i < 4; ++i)
            if ((run.pending & (1u << i)) != 0 && (st[i] & kStatusReady) != 0)
                run.pending = static_cast<uint8_t>(run.pending & ~(1u << i));
        if (run.pending != 0) {
            // Readiness has been judged before the timeout is looked at, so a DUT that became
            // ready late is still accepted if this poll finds it ready.
            if (now - run.pollStartNs < smTimeoutNs) {
                run.nextNs = now + SmCycles(1);
                return;
            }
            // The DUTs that ran out of time are noted in bits 4 to 7 of the control register, 0x40
            // for DUT 2, and leave the operation; the others go on without them.
            SmCell(kSmControl) |= static_cast<uint32_t>(run.pending) << 4;
            run.live = static_cast<uint8_t>(run.live & ~run.pending);
            run.pending = 0;
        }
        // With no DUT left there is nothing more to do but finish. Otherwise a completed program
        // wait leads to the read-back if the operation is interleaved and to the end if not, and a
        // completed verify wait leads to the compare.
        if (run.live == 0) {
            run.stage = SmStage::Finish;
            run.nextNs = now + SmCycles(1);
        } else if (run.stage == SmStage::ProgPoll) {
            if (run.interleaved) {
                SmReadSetup(now);
            } else {
                run.stage = SmStage::Finish;
                run.nextNs = now + SmCycles(1);
            }
        } else {
            SmCompare(now);
        }
    }

    // Does what is due by the clock.
    void SmAdvance() {
        if (!smRunning) return;
        const uint64_t now = SimClock::NowNs();
        // Each step schedules the next one from now and not from the time it was due. As long as a
        // cycle takes time, a long gap between accesses therefore lets one step run and the
        // machine wait again, so a program with verify needs several accesses to come to its end.
        while (smRunning && now >= run.nextNs) {
            switch (run.stage) {
                case SmStage::ProgPoll:
                case SmStage::VerPoll: SmPoll(now); break;
                case SmStage::Finish:
                case SmStage::Idle:
                    smRunning = false;
                    run.stage = SmStage::Idle;
                    break;
            }
        }
    }

    // Stops the machine where it stands. Cycles already applied to the devices are not undone, so
    // a device may still be busy with a program whose operation was aborted.
    void SmAbort() {
        smRunning = false;
        run.stage = SmStage::Idle;
    }

    // The start address field that names the second half. Without rev4 both widths name byte
    // 0x1000: 0x1000 units of 8 bits or 0x800 units of 16.
    static uint32_t PingPongStart(int width, bool rev4) {
        if (width == 8) return rev4 ? 0x4000 : 0x1000;
        return rev4 ? 0x1000 : 0x800;
    }

    uint8_t TvxByte(uint32_t a) const { return static_cast<uint8_t>(tvxRam[a / 4] >> (8 * (3 - a % 4))); }
    void TvxSetByte(uint32_t a, uint8_t v) {
        const uint32_t sh = 8 * (3 - a % 4);
        tvxRam[a / 4] = (tvxRam[a / 4] & ~(0xFFu << sh)) | (static_cast<uint32_t>(v) << sh);
    }
    static uint8_t WordByte(const std::vector<uint32_t>& ram, uint32_t a) {
        return static_cast<uint8_t>(ram[a / 4] >> (8 * (3 - a % 4)));
    }

    // Consumption of stream data from the page RAM: the stale-byte check.
    // Before the first preload the page RAM is a plain RAM and nothing is
    // checked.
    void Consume(uint32_t ringStart, uint32_t nBytes, const char* who) {
        if (msEpoch == 0) return;
        char text[200];
        uint32_t a = ringStart % kTvxRamBytes;
        const uint32_t epoch = msEpoch;
        const uint32_t* tags = tagEpoch.data();
        const uint64_t* offsets = tagOffset.data();
        // The common case first: every byte of this epoch and above the last
        // consumed offset; the checks below then find nothing to report.
        {
            // This pass works on copies and stores the new mark only when the whole range is good.
            // If a byte fails, the loop below starts again at the first byte with lastConsumed
            // untouched and comes to the same byte, this time with a report.
            uint32_t b = a;
            int64_t l = lastConsumed;
            uint32_t j = 0;
            for (; j < nBytes; ++j, b = b + 1 == kTvxRamBytes ? 0 : b + 1) {
                if (tags[b] != epoch || (l >= 0 && static_cast<int64_t>(offsets[b]) <= l)) break;
                l = static_cast<int64_t>(offsets[b]);
            }
            if (j == nBytes) {
                lastConsumed = l;
                return;
            }
        }
        // Stream offsets must rise from byte to byte but need not be consecutive, so data may be
        // skipped but not used twice. The first bad byte is reported and ends the check, which
        // leaves lastConsumed at the last good one.
        for (uint32_t j = 0; j < nBytes; ++j, a = a + 1 == kTvxRamBytes ? 0 : a + 1) {
            if (tagEpoch[a] != msEpoch) {
                std::snprintf(text, sizeof text,
                              "%s consumes page-RAM byte 0x%04" PRIX32 " that was not loaded from the stream since "
                              "the last seek",
                              who, a);
                Fault(kTvxPageRam + a, text);
                return;
            }
            // After offset 0x47FF has been consumed, a byte that still holds offset 0x0100 was not
            // reloaded for the new lap and is reported.
            if (lastConsumed >= 0 && static_cast<int64_t>(tagOffset[a]) <= lastConsumed) {
                std::snprintf(text, sizeof text,
                              "%s consumes page-RAM byte 0x%04" PRIX32 " holding stream offset 0x%" PRIX64
                              ", left from an older lap (last consumed 0x%" PRIX64 ")",
                              who, a, tagOffset[a], static_cast<uint64_t>(lastConsumed));
                Fault(kTvxPageRam + a, text);
                return;
            }
            lastConsumed = static_cast<int64_t>(tagOffset[a]);
        }
    }

    // Checks the roles in the order ALE, CLE, RE, WE and puts the first difference into why, which
    // stays untouched when all agree. Pin 187 as RE needs its bit in both the pin control register
    // and switch mask 2; without that, RE must be wired to pin 5 or 9 and enabled in switch mask
    // 3.
    bool PinRolesMatch(std::string& why) const {
        const uint32_t pc = sm[(kPinControl - kSmBase) / 4];
        const uint32_t m2 = sm[(kSwitchMask2 - kSmBase) / 4];
        const uint32_t m3 = sm[(kSwitchMask3 - kSmBase) / 4];
        const int ale = (pc & kPcAle188) != 0 ? 188 : (pc & kPcAle190) != 0 ? 190 : (m2 & kM2Ale178) != 0 ? 178 : -1;
        const int cle = (pc & kPcCle189) != 0 ? 189 : 177;
        const AdapterWiring& w = wiring;
        char text[160];
        if (ale != w.alePin) {
            std::snprintf(text, sizeof text, "ALE role %d, wiring has pin %d", ale, w.alePin);
            why = text;
            return false;
        }
        if (cle != w.clePin) {
            std::snprintf(text, sizeof text, "CLE role %d, wiring has pin %d", cle, w.clePin);
            why = text;
            return false;
        }
        const bool re187 = (pc & kPcRe187) != 0 && (m2 & kM2Re187) != 0;
        const bool reOk = re187 ? w.rePin == 187 : ((m3 & kM3Re) != 0 && (w.rePin == 5 || w.rePin == 9));
        if (!reOk) {
            std::snprintf(text, sizeof text, "RE role %s, wiring has pin %d", re187 ? "187" : (m3 & kM3Re) ? "5/9" : "none",
                          w.rePin);
            why = text;
            return false;
        }
        const bool we186 = (m2 & kM2We186) != 0;
        const bool weOk = we186 ? w.wePin == 186 : ((m3 & kM3We) != 0 && (w.wePin == 6 || w.wePin == 10));
        if (!weOk) {
            std::snprintf(text, sizeof text, "WE role %s, wiring has pin %d", we186 ? "186" : (m3 & kM3We) ? "6/10" : "none",
                          w.wePin);
            why = text;
            return false;
        }
        return true;
    }

    // What a start latches once its checks have passed.
    struct SmPlan {
        uint32_t cfg = 0;
        int width = 0;
        uint32_t mask1 = 0;
        uint8_t duts = 0;
        bool second = false;
        uint32_t count = 0;
        uint32_t bytes = 0;
    };

    // A write of a start bit: the checks, then the operation latched and its
    // first phase applied. A refused start is a fault and starts nothing.
    void SmStart(uint32_t startBits) {
        SmAdvance();
        SmPlan plan;
        const std::string why = SmRefusal(startBits, plan);
        if (!why.empty()) {
            Fault(kSmControl, Text("state machine start 0x%03" PRIX32 " refused: %s", startBits, why.c_str()));
            return;
        }
        SmOpInfo op;
        SmLatchData(plan, op);
        // Has to come before the op fields below are filled, because run.interleaved and
        // run.addrSet would still be those of the operation before.
        SmLatchRun(plan);
        SmClearResults();
        op.startBit = startBits;
        op.interleaved = startBits == kSmProgram && run.interleaved;
        op.duts = plan.duts;
        op.count = plan.count;
        op.width = plan.width;
        op.second = plan.second;
        op.addrSet = run.addrSet;
        lastOp = op;
        ++smStarts;
        smRunning = true;

        const uint64_t now = SimClock::NowNs();
        if (startBits == kSmProgram)
            SmProgramPhase(now);
        else
            SmReadSetup(now);
    }

    // Why the machine refuses this start (empty: it takes it), in the order
    // the checks are made; fills the plan on the way. A start over an unread
    // compare result is a fault but runs.
    std::string SmRefusal(uint32_t startBits, SmPlan& plan) {
        if (smRunning) return "the machine is busy";
        if ((SmCell(kSmControl) & smctl::kReset) != 0) return "reset is held";
        // A number with a single bit set shares no bit with itself minus 1. Two start bits do not
        // pass: 0x300 & 0x2FF = 0x200.
        if ((startBits & (startBits - 1)) != 0) return "more than one start bit";
        if (compQUnread)
            Fault(kSmControl, Text("state machine start 0x%03" PRIX32 " with the last compare result 0x%" PRIX32
                                   " unread",
                                   startBits, SmCell(kSmCompQ)));
        plan.cfg = SmCell(kSmConfig);
        const uint32_t wcode = (plan.cfg >> 8) & 7;
        plan.width = wcode == 3 ? 8 : wcode == 4 ? 16 : 0;
        if (plan.width == 0) return "configuration width code is neither 3 (8-bit) nor 4 (16-bit)";
        plan.mask1 = SmCell(kSwitchMask1);
        if (plan.mask1 != (plan.width == 8 ? 0xFFu : 0xFFFFu)) return "switch mask 1 does not match the width";
        std::string why;
        if (!PinRolesMatch(why)) return "pin roles differ from the wiring: " + why;
        why = SmLatchDuts(plan);
        if (!why.empty()) return why;
        return SmCheckHalf(plan);
    }

    // The DUTs the operation drives: active, populated and powered, each
    // with a device of the machine's width and CE# low on exactly one die.
    std::string SmLatchDuts(SmPlan& plan) {
        const CycleRegs c = Regs();
        const uint8_t active = static_cast<uint8_t>((c.dutCtl >> 12) & 0xF);
        plan.duts = 0;
        for (int i = 0; i < 4; ++i) {
            run.ceLow[i] = 0;
            // Empty and unpowered sockets are left out without a report, so an active mask of 0xF
            // with two powered devices runs on those two. A device of the wrong width or with a
            // wrong chip enable refuses the start for all DUTs.
            if ((active & (1u << i)) == 0 || !dev[i]) continue;
            SocketDevice* d = dev[i].get();
            if (!d->Powered()) continue;
            if (d->Width() != plan.width)
                return Text("width %d differs from DUT %d's %d-bit device", plan.width, i, d->Width());
            const uint32_t ceLow = CeLowMask(c, i, *d);
            if (ceLow == 0 || (ceLow & (ceLow - 1)) != 0 || !d->Reaches(ceLow))
                return Text("CE# of DUT %d is not low on exactly one die (mask 0x%X)", i, static_cast<unsigned>(ceLow));
            // Kept for the whole operation: SmSig takes the chip enables from here and not from
            // the pins, so they stay as they were at the start.
            run.ceLow[i] = ceLow;
            plan.duts = static_cast<uint8_t>(plan.duts | (1u << i));
        }
        if (plan.duts == 0) return "no active DUT holds a powered device";
        return {};
    }

    // The half the start/count register names and the count it holds.
    std::string SmCheckHalf(SmPlan& plan) const {
        // Bit 29 chooses the half, the other bits from 16 up hold the start address field and the
        // lower 16 the count. For 1024 units of 16 bits in the second half below revision 4 the
        // value is 0x28000400: the field is 0x0800, the count 0x400 and the size 2048 bytes.
        const uint32_t sc = sm[(kSmStartCount - kSmBase) / 4];
        plan.second = (sc & kSmSecondHalf) != 0;
        const uint32_t field = (sc & ~kSmSecondHalf) >> 16;
        const bool rev4 = !variant.tvx && variant.revision >= 4;
        const uint32_t pp = PingPongStart(plan.width, rev4);
        // The first half must give 0. For the second, the TVX variant takes 0 or the ping-pong
        // start, as its source address comes from a register of its own; the other variants take
        // the ping-pong start alone.
        const bool fieldOk =
            variant.tvx ? (field == 0 || (plan.second && field == pp)) : field == (plan.second ? pp : 0);
        if (!fieldOk)
            return Text("start address field 0x%04" PRIX32 " is not the ping-pong start of the %s half", field,
                        plan.second ? "second" : "first");
        plan.count = sc & 0xFFFF;
        plan.bytes = plan.count * static_cast<uint32_t>(plan.width / 8);
        const uint32_t halfBytes = variant.tvx ? kTvxRamBytes / 2 : rev4 ? 4 * kPageBramWords : 0x1000;
        if (plan.bytes > halfBytes)
            return Text("count %" PRIu32 " (%" PRIu32 " bytes) exceeds the half of %" PRIu32 " bytes", plan.count,
                        plan.bytes, halfBytes);
        return {};
    }

    // The units of the half, masked by switch mask 1: from the TVX page
    // RAM (a ring; consumed, with the stale-byte check, unless the CPU's
    // data is selected) or from a block RAM.
    void SmLatchData(const SmPlan& plan, SmOpInfo& op) {
        const uint32_t unitBytes = static_cast<uint32_t>(plan.width / 8);
        run.data.assign(plan.count, 0);
        if (variant.tvx) {
            // The register counts units and the ring counts bytes: at 16 bits, unit address 0x2400
            // is byte 0x4800, which wraps to 0.
            const uint32_t start = (SmCell(kTvxSmPageRamAddr) * unitBytes) % kTvxRamBytes;
            uint32_t a = start;
            auto next = [](uint32_t x) { return x + 1 == kTvxRamBytes ? 0 : x + 1; };
            for (uint32_t k = 0; k < plan.count; ++k) {
                if (plan.width == 8) {
                    run.data[k] = TvxByte(a);
                    a = next(a);
                } else {
                    const uint32_t b = next(a);
                    run.data[k] = static_cast<uint16_t>(TvxByte(a) << 8 | TvxByte(b));
                    a = next(b);
                }
            }
            run.ram = 2;
            run.srcByte = start;
            op.source = kTvxPageRam + start;
            // With the CPU's data selected the page RAM serves as plain memory, so the tags are
            // not checked and the stream mark does not move.
            if ((SmCell(kSmControl) & smctl::kTvxInput) == 0) Consume(start, plan.bytes, "state machine");
        } else {
            const std::vector<uint32_t>* ram = &pageBram;
            uint32_t start = 0;
            run.ram = 0;
            op.source = kPageBram;
            // Where a second block RAM exists it is the second half, read from its start.
            // Otherwise that half begins 0x1000 bytes into the page BRAM.
            if (plan.second && variant.secondBram) {
                ram = &secondBram;
                run.ram = 1;
                op.source = kSecondBram;
            } else if (plan.second) {
                start = 0x1000;
                op.source = kPageBram + 0x1000;
            }
            for (uint32_t k = 0; k < plan.count; ++k) {
                const uint32_t a = start + k * unitBytes;
                run.data[k] = plan.width == 8 ? WordByte(*ram, a)
                                              : static_cast<uint16_t>(WordByte(*ram, a) << 8 | WordByte(*ram, a + 1));
            }
            run.srcByte = start;
        }
        // Kept for CheckRunningWrite. The data itself has been copied, so a later CPU write into
        // this range is reported but does not change what is programmed.
        run.srcBytes = plan.bytes;
        for (uint16_t& u : run.data) u = static_cast<uint16_t>(u & plan.mask1);
    }

    // The address set, the configuration and the machine's timing.
    void SmLatchRun(const SmPlan& plan) {
        run.addrSet = plan.second ? 1 : 0;
        // Set 0 is words 0 to 7 of the address buffer and set 1 is words 8 to 15. The
        // configuration can ask for at most 7 address cycles, so run.addr has room for them.
        for (uint32_t k = 0; k < kAddrSetWords; ++k) run.addr[k] = addrBuffer[run.addrSet * kAddrSetWords + k];
        run.nAddr = plan.cfg & kSmCfgAddrBytes;
        run.twoByteRead = (plan.cfg & kSmCfgTwoByteRead) != 0;
        run.interleaved = (plan.cfg & kSmCfgInterleaved) != 0;
        run.width = plan.width;
        run.mask1 = static_cast<uint16_t>(plan.mask1);
        run.count = plan.count;
        run.cycNs = timing::SmCycleNs((plan.cfg >> 12) & 7u);
        run.delayNs = variant.busyWait ? timing::SmClocksNs(SmCell(kBusyWait)) : 0;
        run.live = plan.duts;
        run.pending = plan.duts;
        run.pollCmdSent = false;
    }

    // The results of the last operation go at a start.
    void SmClearResults() {
        SmCell(kSmCompQ) = 0;
        SmCell(kBitErrCounts) = 0;
        std::fill(records.begin(), records.end(), 0u);
        // Ordinary control writes keep the timeout bits, so a start has to clear them here.
        SmCell(kSmControl) &= ~smctl::kDutTimeouts;
        compQUnread = false;
    }

    // A program's command, address, data-in and confirm back to back:
    // tPROG starts at the confirm, after the page's data.
    void SmProgramPhase(uint64_t now) {
        const uint8_t duts = run.live;
        // With five address bytes and 2048 units the 0x80 is cycle 0, the addresses are cycles 1
        // to 5, the data 6 to 2053 and the 0x10 is cycle 2054. The first poll is due after 2055
        // cycles plus the busy wait.
        SmCommand(duts, 0x80, End(now, 0));
        SmAddress(duts, End(now, 1));
        SmDataIn(Regs(), duts, End(now, 1 + run.nAddr));
        SmCommand(duts, 0x10, End(now, 1 + run.nAddr + run.count));
        run.stage = SmStage::ProgPoll;
        run.nextNs = now + SmCycles(2 + run.nAddr + run.count) + run.delayNs;
    }

    // A CPU write into storage the running operation uses.
    void CheckRunningWrite(hw::BusAddr a) {
        SmAdvance();
        if (!smRunning) return;
        bool hit = false;
        if (a >= kAddrBuffer && a < kAddrBuffer + 4 * kAddrBufferWords) {
            // Just the address set in use counts: with set 0 running, words 8 to 15 may be filled
            // for the next operation.
            hit = (a - kAddrBuffer) / 4 / kAddrSetWords == run.addrSet;
        } else {
            int ram = -1;
            uint32_t off = 0;
            if (a >= kPageBram && a < kPageBram + 4 * kPageBramWords) ram = 0, off = a - kPageBram;
            else if (a >= kSecondBram && a < kSecondBram + 4 * kSecondBramWords) ram = 1, off = a - kSecondBram;
            else if (a >= kTvxPageRam && a < kTvxPageRam + kTvxRamBytes) ram = 2, off = a - kTvxPageRam;
            if (ram == run.ram && run.srcBytes > 0) {
                const uint32_t size = ram == 2 ? kTvxRamBytes : 0x100000;
                // Each byte of the word is tested by its distance from the start of the source,
                // modulo the ring. With a source of 0x200 bytes from 0x4700, byte 0x0010 is at
                // 0x10 + 0x4800 - 0x4700 = 0x110 and is hit, while 0x0100 is at 0x200 and is not.
                // For a block RAM the large modulus puts offsets below the source far beyond its
                // length.
                for (uint32_t j = 0; j < 4 && !hit; ++j)
                    hit = ((off + j + size - run.srcByte) % size) < run.srcBytes;
            }
        }
        if (hit) {
            char text[160];
            std::snprintf(text, sizeof text, "CPU write at 0x%08" PRIX32 " into the half the state machine is running on", a);
            Fault(a, text);
        }
    }

    // ---- mass-storage block --------------------------------------------------------
    uint32_t MsControlRead() const {
        // Busy and the error flags do not come from the stored value: busy follows the clock, and
        // the flags are the injected ones.
        uint32_t v = ms[0] & ~(kMsBusy | kMsErrFlags | kMsStrobe);
        if (SimClock::NowNs() < msBusyUntil) v |= kMsBusy;
        return v | (msErrFlags & kMsErrFlags);
    }

    void MsStreamBytes(uint64_t offset, uint8_t* dst, size_t n) {
        if (msStream) {
            msStream(offset, dst, n);
        } else {
            std::memset(dst, 0xFF, n);
        }
    }

    void MsLoad() {
        char text[200];
        const uint64_t now = SimClock::NowNs();
        // A load during another is reported and dropped: no data moves, and neither the stream
        // pointer nor the busy time changes.
        if (now < msBusyUntil) {
            Fault(kMsControl, "mass-storage load while the block is busy");
            return;
        }
        if (!msStream) Fault(kMsControl, "mass-storage load with no host stream");
        // Six bits hold the number of units less 1: 0 loads 512 bytes, and 0x3F loads 64 units or
        // 32768 bytes, which is more than one lap of the ring.
        const uint32_t units = ((ms[0] >> 24) & 0x3F) + 1;
        const bool wrap = (ms[0] & kMsWrap) != 0;
        // The register holds twice the byte address. With 0x8C00 and 2 units in wrap mode, 512
        // bytes go to 0x4600 up to the end of the RAM and 512 to its start, and the register ends
        // at 0x400.
        uint32_t addr = msBramAddr / 2;
        std::vector<uint8_t> buf(units * kMsUnitBytes);
        MsStreamBytes(msPtr, buf.data(), buf.size());
        bool overwrote = false;  // reported once per load
        // In runs up to the end of the page RAM: within a run every byte is
        // another, so its check may come before its stores.
        for (size_t j = 0; j < buf.size();) {
            if (addr >= kTvxRamBytes) {
                // Without wrap mode the bytes past the end are not stored, yet the stream pointer,
                // the unit count and the busy time below move on as for a full load.
                if (!wrap) {
                    std::snprintf(text, sizeof text,
                                  "mass-storage load of %" PRIu32 " units crosses the end of the page RAM without "
                                  "wrap mode",
                                  units);
                    Fault(kMsControl, text);
                    break;
                }
                addr %= kTvxRamBytes;
            }
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(buf.size() - j, kTvxRamBytes - addr));
            for (uint32_t k = 0; k < n && !overwrote && msEpoch != 0; ++k) {
                const uint32_t a = addr + k;
                // A byte tagged in this epoch with an offset above the last consumed one is still
                // waiting to be used. The test also finds a load that laps itself, because the
                // earlier run has tagged its bytes before the later one is checked.
                if (tagEpoch[a] == msEpoch && static_cast<int64_t>(tagOffset[a]) > lastConsumed) {
                    overwrote = true;
                    std::snprintf(text, sizeof text,
                                  "mass-storage load overwrites page-RAM byte 0x%04" PRIX32
                                  " (stream offset 0x%" PRIX64 ") before it was consumed",
                                  a, tagOffset[a]);
                    Fault(kMsControl, text);
                }
            }
            const uint32_t epoch = msEpoch;
            const uint64_t from = msPtr + j;
            uint32_t* tags = tagEpoch.data() + addr;
            uint64_t* offsets = tagOffset.data() + addr;
            for (uint32_t k = 0; k < n; ++k) {
                TvxSetByte(addr + k, buf[j + k]);
                // Before the first preload the epoch is 0, so these tags still read as not loaded.
                tags[k] = epoch;
                offsets[k] = from + k;
            }
            addr += n;
            j += n;
        }
        if (wrap) addr %= kTvxRamBytes;
        msPtr += buf.size();
        msUnits += units;
        msBramAddr = addr * 2;
        msBusyUntil = now + units * kMsUnitNs;
    }

    void MsPreload(uint64_t position) {
        // The new epoch makes the tags of earlier loads stale at once, and the mark goes back to
        // -1 so that a seek to a lower offset is not taken for old data.
        ++msEpoch;
        lastConsumed = -1;
        // One control bit decides whether the 0x2000 bytes go to the start of the page RAM or to
        // byte 0x2000; both places end below 0x4800.
        const uint32_t base = (ms[0] & kMsBuffer) != 0 ? kTvxPreloadBytes : 0;
        std::vector<uint8_t> buf(kTvxPreloadBytes);
        MsStreamBytes(position, buf.data(), buf.size());
        for (uint32_t j = 0; j < kTvxPreloadBytes; ++j) {
            const uint32_t a = (base + j) % kTvxRamBytes;
            TvxSetByte(a, buf[j]);
            tagEpoch[a] = msEpoch;
            tagOffset[a] = position + j;
        }
        msPtr = position + kTvxPreloadBytes;
        msUnits = 0;
    }

    // ---- region bodies ---------------------------------------------------------
    bool PortRead(uint32_t off, int width, uint32_t& value) {
        if (width != 16) return false;
        const hw::BusAddr a = kGangPort + off;
        if (off == 0) {
            uint16_t data[4];
            uint8_t active = 0;
            // What the CPU reads here is the four compare flags and not data; the data of each
            // active DUT is left in its read-back register.
            value = Cycle(false, a, 0, data, active);
            return true;
        }
        if (off == 0x10) {
            value = Load(a, compareValue) & 0xFFFF;
            return true;
        }
        if (off == 0x14) {
            value = Load(a, compareMask) & 0xFFFF;
            return true;
        }
        return false;
    }

    bool PortWrite(uint32_t off, int width, uint32_t value) {
        if (width != 16) return false;
        const hw::BusAddr a = kGangPort + off;
        if (off == 0) {
            uint16_t data[4];
            uint8_t active = 0;
            Cycle(true, a, static_cast<uint16_t>(value), data, active);
            return true;
        }
        if (off == 0x10) {
            Store(a, compareValue, value & 0xFFFF);
            return true;
        }
        if (off == 0x14) {
            Store(a, compareMask, value & 0xFFFF);
            return true;
        }
        return false;
    }

    ViolationKind PortRefusal(uint32_t off) const {
        return (off == 0 || off == 0x10 || off == 0x14) ? ViolationKind::BusWidth : ViolationKind::BusUnmapped;
    }

    bool WindowRead(uint32_t off, int width, uint32_t& value) {
        if (off != 0 || width != 16) return false;
        uint16_t data[4];
        uint8_t active = 0;
        // The cycle runs on all active DUTs, and the window then returns the data of the one
        // chosen by bits 8 and 9 of the DUT control register. If that DUT is inactive, the read is
        // reported and gives 0.
        Cycle(false, kWindow, 0, data, active);
        const int rd = (FpgaRegs().Raw16(fpgareg::kDutControl) >> 8) & 3;
        if ((active & (1u << rd)) == 0) {
            char text[120];
            std::snprintf(text, sizeof text, "single-socket window read with read DUT %d inactive (active mask 0x%X)",
                          rd, static_cast<unsigned>(active));
            Fault(kWindow, text);
        }
        value = data[rd];
        SetLastResult(data[rd]);
        return true;
    }

    // SM register space B+0x80 .. B+0xB3.
    bool SmPresent(hw::BusAddr a) const {
        switch (a) {
            case kSmControl: case kSmConfig: case kSmStartCount: case kSmCompQ: case kSwitchMask1:
            case kSwitchMask2: case kSwitchMask3: case kPinControl: case kBitErrCounts:
                return true;
            case kExtPinOut: return variant.extPins;
            case kBusyWait: return variant.busyWait;
            case kTvxSmPageRamAddr: return variant.tvx;
            default: return false;
        }
    }

    bool SmRead(uint32_t off, int width, uint32_t& value) {
        const hw::BusAddr a = kSmBase + off;
        if (width != 32 || !SmPresent(a)) return false;
        SmAdvance();
        uint32_t v = sm[off / 4];
        if (a == kSmControl) {
            v &= kSmControlStored | smctl::kDutTimeouts;
            if (smRunning || stuckBusy) v |= smctl::kBusy;
        } else if (a == kSmCompQ) {
            if (compQFault) v = compQFaultValue;
            // Reading is the acknowledgement: after it the next start is not reported for an
            // unread result.
            compQUnread = false;
        }
        value = Load(a, v);  // stuck bits show whatever the register keeps
        return true;
    }

    bool SmWrite(uint32_t off, int width, uint32_t value) {
        const hw::BusAddr a = kSmBase + off;
        if (width != 32 || !SmPresent(a) || a == kSmCompQ || a == kBitErrCounts) return false;
        SmAdvance();
        uint32_t& cell = sm[off / 4];
        char text[160];
        // These three registers describe an operation, so writing one while the machine runs is
        // reported. The value is stored all the same, for the next start to read.
        if (smRunning && (a == kSmConfig || a == kSmStartCount || a == kTvxSmPageRamAddr)) {
            std::snprintf(text, sizeof text, "write 0x%08" PRIX32 " to state-machine register 0x%08" PRIX32
                          " while the machine is busy", value, a);
            Fault(a, text);
        }
        switch (a) {
            case kSmControl: {
                // The timeout bits are results of the machine, and a CPU write cannot set or clear
                // them directly; a machine reset or a new start clears them.
                const uint32_t keep = cell & smctl::kDutTimeouts;
                Store(a, cell, keep | (value & kSmControlStored));
                // Reset is handled before the start bits and stays in the register, so a write
                // with both stops the machine and the start is then refused.
                if ((value & smctl::kReset) != 0) {
                    SmAbort();
                    cell &= ~smctl::kDutTimeouts;
                    // With the fault injected, a reset still stops the machine and clears the
                    // timeouts but leaves the compare result, the error counts and the records.
                    if (!resetKeeps) {
                        sm[(kSmCompQ - kSmBase) / 4] = 0;
                        sm[(kBitErrCounts - kSmBase) / 4] = 0;
                        std::fill(records.begin(), records.end(), 0u);
                        compQUnread = false;
                    }
                }
                if ((value & smctl::kStartBits) != 0) SmStart(value & smctl::kStartBits);
                return true;
            }
            case kSmConfig: Store(a, cell, value & kSmConfigMask); return true;
            case kExtPinOut: Store(a, cell, value & kExtPinMask); return true;
            default: Store(a, cell, value); return true;
        }
    }

    // Tells apart the cases in which SmRead and SmWrite return false: a register the variant lacks
    // is unmapped, a 32-bit write to one of the two result registers is read-only, and what
    // remains is a wrong width.
    ViolationKind SmRefusal(uint32_t off, int width, bool write) const {
        const hw::BusAddr a = kSmBase + off;
        if (!SmPresent(a) || off % 4 != 0) return ViolationKind::BusUnmapped;
        if (write && (a == kSmCompQ || a == kBitErrCounts) && width == 32) return ViolationKind::BusReadOnly;
        return ViolationKind::BusWidth;
    }

    // Plain 32-bit cells (mass storage) and RAMs.
    bool CellRead(hw::BusAddr a, int width, uint32_t& value, const uint32_t& cell) {
        if (width != 32) return false;
        SmAdvance();
        if (a == kMsControl && variant.tvx) {
            value = Load(a, MsControlRead());
            return true;
        }
        value = Load(a, cell);
        return true;
    }

    bool CellWrite(hw::BusAddr a, int width, uint32_t value, uint32_t& cell) {
        if (width != 32) return false;
        SmAdvance();
        if (a == kMsControl && variant.tvx) {
            // The store comes first, because MsLoad takes the unit count and the wrap mode from
            // the register. The strobe is not kept, so each write that sets it asks for a load.
            Store(a, cell, value & ~(kMsBusy | kMsErrFlags | kMsStrobe));
            if ((value & kMsStrobe) != 0) MsLoad();
            return true;
        }
        Store(a, cell, value);
        return true;
    }

    bool RamRead(hw::BusAddr base, uint32_t off, uint32_t& value, const std::vector<uint32_t>& words) {
        SmAdvance();
        // Reading through the window uses up stream data, so after a preload a second read of the
        // same word is reported unless it was reloaded. A read at the page-RAM address leaves the
        // mark alone.
        if (base == kTvxWindow) Consume(off, 4, "TVX page-RAM window read");
        value = Load(base + off, words[off / 4]);
        return true;
    }

    void RamWrite(hw::BusAddr base, uint32_t off, uint32_t value, std::vector<uint32_t>& words) {
        CheckRunningWrite(base + off);
        // A CPU write takes the word out of the stream. With tag 0 it no longer counts as loaded,
        // so after a preload a load may replace it unreported, while consuming it as stream data
        // is a fault.
        if (base == kTvxPageRam)
            for (uint32_t j = 0; j < 4; ++j) tagEpoch[off + j] = 0;
        Store(base + off, words[off / 4], value);
    }

    bool NoiseRead(int width, uint32_t& value) {
        if (width != 32) return false;
        // Unless the float value is fixed, the low three bits can change from read to read with
        // nothing written, so a caller that compares this register has to mask them.
        value = (Load(kMsBramAddr, msBramAddr) & ~7u) | (static_cast<uint32_t>(Float()) & 7u);
        return true;
    }
};

namespace {

using Impl = SimFpga::Impl;

// The region classes hold a plain pointer to the Impl, which has to stay alive while they are
// mapped. Their handlers run under the hardware lock that the bus holds, and so take none
// themselves.
class PortRegion final : public Region {
public:
    explicit PortRegion(Impl* m) : m(m) {}
    bool Read(uint32_t off, int width, uint32_t& value) override { return m->PortRead(off, width, value); }
    bool Write(uint32_t off, int width, uint32_t value) override { return m->PortWrite(off, width, value); }
    ViolationKind RefusalKind(uint32_t off, int, bool) override { return m->PortRefusal(off); }

private:
    Impl* m;
};

class WindowRegion final : public Region {
public:
    explicit WindowRegion(Impl* m) : m(m) {}
    bool Read(uint32_t off, int width, uint32_t& value) override { return m->WindowRead(off, width, value); }
    bool Write(uint32_t, int, uint32_t) override { return false; }
    ViolationKind RefusalKind(uint32_t off, int width, bool write) override {
        if (off != 0) return ViolationKind::BusUnmapped;
        return write && width == 16 ? ViolationKind::BusReadOnly : ViolationKind::BusWidth;
    }

private:
    Impl* m;
};

class SmRegion final : public Region {
public:
    explicit SmRegion(Impl* m) : m(m) {}
    bool Read(uint32_t off, int width, uint32_t& value) override { return m->SmRead(off, width, value); }
    bool Write(uint32_t off, int width, uint32_t value) override { return m->SmWrite(off, width, value); }
    ViolationKind RefusalKind(uint32_t off, int width, bool write) override {
        return m->SmRefusal(off, width, write);
    }

private:
    Impl* m;
};

// One 32-bit cell.
class CellRegion final : public Region {
public:
    // With noise set, reads go through NoiseRead but writes still through CellWrite, so the full
    // value is kept although its low bits cannot be read back.
    CellRegion(Impl* m, hw::BusAddr a, uint32_t* cell, bool noise) : m(m), a(a), cell(cell), noise(noise) {}
    bool Read(uint32_t, int width, uint32_t& value) override {
        return noise ? m->NoiseRead(width, value) : m->CellRead(a, width, value, *cell);
    }
    bool Write(uint32_t, int width, uint32_t value) override { return m->CellWrite(a, width, value, *cell); }

private:
    Impl* m;
    hw::BusAddr a;
    uint32_t* cell;
    bool noise;
};

// A block RAM of 32-bit words (flat array), optionally read-only.
class BramRegion final : public Region {
public:
    // The words belong to the Impl, and two regions may share them: the TVX page RAM is mapped
    // once writable and once read-only. The base tells RamRead and RamWrite through which of the
    // two an access came.
    BramRegion(Impl* m, hw::BusAddr base, std::vector<uint32_t>* words, bool readOnly)
        : m(m), base(base), words(words), readOnly(readOnly) {}
    bool Read(uint32_t off, int width, uint32_t& value) override {
        if (width != 32) return false;
        return m->RamRead(base, off, value, *words);
    }
    bool Write(uint32_t off, int width, uint32_t value) override {
        if (width != 32 || readOnly) return false;
        m->RamWrite(base, off, value, *words);
        return true;
    }
    ViolationKind RefusalKind(uint32_t, int width, bool write) override {
        return (write && readOnly && width == 32) ? ViolationKind::BusReadOnly : ViolationKind::BusWidth;
    }

private:
    Impl* m;
    hw::BusAddr base;
    std::vector<uint32_t>* words;
    bool readOnly;
};

}  // namespace

// ---------------------------------------------------------------------------

SimFpga::SimFpga() : m_impl(std::make_unique<Impl>()) {}
SimFpga::~SimFpga() = default;

void SimFpga::Unmap() {
    HwGuard lock(HardwareLock());
    for (hw::BusAddr a : m_impl->mapped) Board().Bus().Unmap(a);
    m_impl->mapped.clear();
}

void SimFpga::Reset(uint32_t versionReg) {
    // The old mappings go first: the new ones use many of the same bases, and SimBus::Map aborts
    // on an overlap. The devices in the sockets, the wiring, the host pin levels and the float
    // settings are kept over a reset.
    Unmap();
    FpgaRegs().Reset(versionReg);
    Impl& m = *m_impl;
    {
        HwGuard lock(HardwareLock());
        m.variant = FpgaVariantOf(versionReg);
        m.compareValue = m.compareMask = 0;
        for (uint32_t& v : m.sm) v = 0;
        m.msBramAddr = 0;
        for (uint32_t& v : m.ms) v = 0;
        for (auto* ram : {&m.pageBram, &m.addrBuffer, &m.secondBram, &m.records, &m.tvxRam})
            std::fill(ram->begin(), ram->end(), 0u);
        m.stuck.clear();
        m.alias.clear();
        m.resetKeeps = m.stuckBusy = false;
        m.UpdateFaultFlag();
        m.cycles.clear();
        m.traceOn = false;
        m.cycleCount = 0;
        m.SmAbort();
        m.run = Impl::SmRun{};
        m.compQUnread = false;
        m.smTimeoutNs = kSmDefaultTimeoutNs;
        m.compQFault = false;
        m.lastOp = SmOpInfo{};
        m.smStarts = 0;
        m.msStream = nullptr;
        m.msPtr = m.msUnits = m.msBusyUntil = 0;
        m.msErrFlags = 0;
        m.msEpoch = 0;
        m.lastConsumed = -1;
        std::fill(m.tagEpoch.begin(), m.tagEpoch.end(), 0u);
        std::fill(m.tagOffset.begin(), m.tagOffset.end(), uint64_t{0});
    }
    SimBus& bus = Board().Bus();
    auto map = [&](hw::BusAddr base, uint32_t size, std::shared_ptr<Region> r, const char* name) {
        bus.Map(base, size, std::move(r), name);
        m.mapped.push_back(base);
    };
    Impl* p = m_impl.get();
    const FpgaVariant& v = m.variant;
    map(kGangPort, 0x18, std::make_shared<PortRegion>(p), "FPGA gang port");
    map(kWindow, 4, std::make_shared<WindowRegion>(p), "FPGA single-socket window");
    if (!v.stateMachine) {
        // The pin control register exists without the machine: the pin
        // set-up writes it on every variant.
        map(kPinControl, 4, std::make_shared<CellRegion>(p, kPinControl, &m.sm[(kPinControl - kSmBase) / 4], false),
            "FPGA pin control");
        // Such a variant ends here: its RAMs and mass-storage registers stay off the bus, though
        // Peek and Poke still reach their storage.
        return;
    }
    map(kSmBase, 4 * kSmSlots, std::make_shared<SmRegion>(p), "FPGA state machine");
    if (v.tvx) {
        map(kMsBramAddr, 4, std::make_shared<CellRegion>(p, kMsBramAddr, &m.msBramAddr, true),
            "FPGA mass-storage BRAM address");
        map(kTvxPageRam, 4 * kTvxPageRamWords, std::make_shared<BramRegion>(p, kTvxPageRam, &m.tvxRam, false),
            "FPGA TVX page RAM");
        map(kTvxWindow, 4 * kTvxPageRamWords, std::make_shared<BramRegion>(p, kTvxWindow, &m.tvxRam, true),
            "TVX page-RAM window");
    } else {
        map(kPageBram, 4 * kPageBramWords, std::make_shared<BramRegion>(p, kPageBram, &m.pageBram, false),
            "FPGA page BRAM");
    }
    map(kAddrBuffer, 4 * kAddrBufferWords, std::make_shared<BramRegion>(p, kAddrBuffer, &m.addrBuffer, false),
        "FPGA NAND address buffer");
    if (v.secondBram)
        map(kSecondBram, 4 * kSecondBramWords, std::make_shared<BramRegion>(p, kSecondBram, &m.secondBram, false),
            "FPGA second BRAM");
    if (v.errorRecords)
        map(kErrRecords, 4 * kErrRecordWords, std::make_shared<BramRegion>(p, kErrRecords, &m.records, true),
            "FPGA bit-error records");
    map(kMsControl, 4, std::make_shared<CellRegion>(p, kMsControl, &m.ms[0], false), "mass-storage control");
    map(kMsCount1, 4, std::make_shared<CellRegion>(p, kMsCount1, &m.ms[1], false), "mass-storage count 1");
    map(kMsCount2, 4, std::make_shared<CellRegion>(p, kMsCount2, &m.ms[2], false), "mass-storage count 2");
}

FpgaVariant SimFpga::Variant() const {
    HwGuard lock(HardwareLock());
    return m_impl->variant;
}

void SimFpga::Attach(int dut, std::shared_ptr<SocketDevice> dev) {
    if (dut < 0 || dut > 3) {
        std::fprintf(stderr, "sim FPGA: no DUT %d\n", dut);
        std::abort();
    }
    HwGuard lock(HardwareLock());
    m_impl->dev[dut] = std::move(dev);
}

void SimFpga::DetachAll() {
    HwGuard lock(HardwareLock());
    for (auto& d : m_impl->dev) d.reset();
}

std::shared_ptr<SocketDevice> SimFpga::Device(int dut) const {
    HwGuard lock(HardwareLock());
    return (dut >= 0 && dut < 4) ? m_impl->dev[dut] : nullptr;
}

void SimFpga::SetWiring(const AdapterWiring& w) {
    HwGuard lock(HardwareLock());
    m_impl->wiring = w;
}

AdapterWiring SimFpga::Wiring() const {
    HwGuard lock(HardwareLock());
    return m_impl->wiring;
}

void SimFpga::SetHostPinLevel(int pin, int level) {
    HwGuard lock(HardwareLock());
    // Pins outside 0 to 511 are ignored here and read as high in HostHigh.
    if (pin >= 0 && pin < kPins) m_impl->hostHigh[static_cast<size_t>(pin)] = level != 0;
}

void SimFpga::ResetHostPins() {
    HwGuard lock(HardwareLock());
    m_impl->hostHigh.fill(true);
}

bool SimFpga::HostPinHigh(int pin) const {
    HwGuard lock(HardwareLock());
    return m_impl->HostHigh(pin);
}

// The DUT number is cut to its lowest two bits, so 4 is read as DUT 0.
bool SimFpga::PinHigh(int dut, int pin) const {
    HwGuard lock(HardwareLock());
    return m_impl->PinHigh(m_impl->Regs(), dut & 3, pin);
}

void SimFpga::SetFloat(bool fixed, uint16_t value, uint32_t seed) {
    HwGuard lock(HardwareLock());
    m_impl->floatFixed = fixed;
    m_impl->floatValue = value;
    m_impl->rng = seed != 0 ? seed : 1u;
}

std::vector<FpgaCycle> SimFpga::Cycles() const {
    HwGuard lock(HardwareLock());
    return m_impl->cycles;
}

void SimFpga::ClearCycles() {
    HwGuard lock(HardwareLock());
    m_impl->cycles.clear();
}

void SimFpga::SetCycleTrace(bool on) {
    HwGuard lock(HardwareLock());
    m_impl->traceOn = on;
}

uint64_t SimFpga::CycleCount() const {
    HwGuard lock(HardwareLock());
    return m_impl->cycleCount;
}

uint32_t SimFpga::Peek(hw::BusAddr a) const {
    HwGuard lock(HardwareLock());
    // Although Peek is const it moves the machine on to the current time, or a finished operation
    // would still show as busy. It does not mark a compare result as read and consumes no stream
    // data.
    m_impl->SmAdvance();
    if (a == kSmControl) {
        uint32_t v = m_impl->sm[0] & (kSmControlStored | smctl::kDutTimeouts);
        return (m_impl->smRunning || m_impl->stuckBusy) ? (v | smctl::kBusy) : v;
    }
    if (a == kMsControl && m_impl->variant.tvx) return m_impl->MsControlRead();
    int w = 0;
    const uint32_t* p = m_impl->Loc(a, w);
    if (p == nullptr) NotOwned("Peek", a);
    return *p;
}

// Sets the cell and nothing else: stuck bits, aliases and stream tags are passed over, a running
// operation is not checked, and a start bit poked into the control register starts nothing.
void SimFpga::Poke(hw::BusAddr a, uint32_t v) {
    HwGuard lock(HardwareLock());
    int w = 0;
    uint32_t* p = m_impl->Loc(a, w);
    if (p == nullptr) NotOwned("Poke", a);
    *p = w == 16 ? (v & 0xFFFF) : v;
}

bool SimFpga::RamIsZero(hw::BusAddr base, uint32_t words) const {
    HwGuard lock(HardwareLock());
    for (uint32_t k = 0; k < words; ++k) {
        int w = 0;
        const uint32_t* p = m_impl->Loc(base + 4 * k, w);
        if (p == nullptr) NotOwned("RamIsZero", base + 4 * k);
        if (*p != 0) return false;
    }
    return true;
}

namespace {
bool InRegBlock(hw::BusAddr a) { return a >= FpgaRegAddr(0) && a < FpgaRegAddr(kFpgaRegCount); }
int RegIndex(hw::BusAddr a) { return static_cast<int>((a - FpgaRegAddr(0)) / 4); }
}  // namespace

void SimFpga::InjectStuckBits(hw::BusAddr a, uint32_t mask, bool one) {
    // The register block keeps its own storage and faults, so an address inside it is passed on by
    // register number.
    if (InRegBlock(a)) {
        FpgaRegs().InjectStuckBits(RegIndex(a), mask, one);
        return;
    }
    HwGuard lock(HardwareLock());
    int w = 0;
    uint32_t* p = m_impl->Loc(a, w);
    if (p == nullptr) NotOwned("InjectStuckBits", a);
    // The bits are then forced into the stored cell at once, so Peek shows them before the next
    // write. ClearFaults removes the entry but leaves the forced value in the cell.
    m_impl->stuck.push_back(Impl::Stuck{a, mask, one});
    *p = m_impl->ApplyStuck(a, *p);
    m_impl->UpdateFaultFlag();
}

void SimFpga::InjectAlias(hw::BusAddr a, hw::BusAddr b) {
    // A pair goes to the register block only if both ends lie in it; any other pair needs storage
    // behind both addresses and aborts without it. No value is copied at this point: the two ends
    // agree from the next bus write on.
    if (InRegBlock(a) && InRegBlock(b)) {
        FpgaRegs().InjectAlias(RegIndex(a), RegIndex(b));
        return;
    }
    HwGuard lock(HardwareLock());
    int w = 0;
    if (m_impl->Loc(a, w) == nullptr) NotOwned("InjectAlias", a);
    if (m_impl->Loc(b, w) == nullptr) NotOwned("InjectAlias", b);
    m_impl->alias.emplace_back(a, b);
    m_impl->UpdateFaultFlag();
}

void SimFpga::InjectResetKeepsResults(bool on) {
    HwGuard lock(HardwareLock());
    m_impl->resetKeeps = on;
}

// Changes the busy bit that is read and not the machine: starts are still taken, and SmBusy gives
// the true state.
void SimFpga::InjectStuckBusy(bool on) {
    HwGuard lock(HardwareLock());
    m_impl->stuckBusy = on;
}

// The value replaces the compare result on bus reads; the stored result stays as it was, and Peek
// shows it.
void SimFpga::InjectCompareResult(bool on, uint32_t value) {
    HwGuard lock(HardwareLock());
    m_impl->compQFault = on;
    m_impl->compQFaultValue = value;
}

void SimFpga::InjectMsErrorFlags(uint32_t flags) {
    HwGuard lock(HardwareLock());
    m_impl->msErrFlags = flags;
}

void SimFpga::ClearFaults() {
    FpgaRegs().ClearFaults();
    HwGuard lock(HardwareLock());
    m_impl->stuck.clear();
    m_impl->alias.clear();
    m_impl->resetKeeps = m_impl->stuckBusy = false;
    m_impl->compQFault = false;
    m_impl->msErrFlags = 0;
    m_impl->UpdateFaultFlag();
}

SimFpga::SmOpInfo SimFpga::SmLastOp() const {
    HwGuard lock(HardwareLock());
    return m_impl->lastOp;
}

uint32_t SimFpga::SmStarts() const {
    HwGuard lock(HardwareLock());
    return m_impl->smStarts;
}

bool SimFpga::SmBusy() {
    HwGuard lock(HardwareLock());
    m_impl->SmAdvance();
    return m_impl->smRunning;
}

// Applies to a wait already under way too, since SmPoll reads the limit at each poll. Reset puts
// back 20 ms.
void SimFpga::SetSmTimeoutNs(uint64_t ns) {
    HwGuard lock(HardwareLock());
    m_impl->smTimeoutNs = ns;
}

// The stream function is called with the hardware lock held, during a load or a preload.
void SimFpga::SetMsStream(MsStream s) {
    HwGuard lock(HardwareLock());
    m_impl->msStream = std::move(s);
}

void SimFpga::MsPreload(uint64_t position) {
    HwGuard lock(HardwareLock());
    m_impl->MsPreload(position);
}

uint64_t SimFpga::MsStreamPointer() const {
    HwGuard lock(HardwareLock());
    return m_impl->msPtr;
}

uint64_t SimFpga::MsUnitsLoaded() const {
    HwGuard lock(HardwareLock());
    return m_impl->msUnits;
}

SimFpga& Fpga() {
    // Built at the first call, which C++ guarantees to happen once even with several threads. Its
    // regions are not on the bus until Reset is called.
    static SimFpga fpga;
    return fpga;
}

}  // namespace sim
