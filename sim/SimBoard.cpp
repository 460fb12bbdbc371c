/*
 * Builds the simulated board and resets it to one of three chip select layouts. The memory map
 * region holds the chip select registers and turns them into address windows with ready-made
 * access costs. Reset maps this region and the FPGA's registers on the bus, then gives the bus a
 * timing function that looks the cost up in those windows, so a register write by the running code
 * changes the speed of later accesses. Reset ends by installing the board's bus and processor in
 * the hw slots.
 */
#include "SimBoard.h"

#include <cstdio>
#include <cstdlib>

#include "SimClock.h"
#include "SimTiming.h"
#include "Violations.h"

namespace sim {
namespace {

// Bit 0 is the valid bit and 0x800 is port size 2: (0x801 & 0xC00) >> 10 = 2, a 16-bit port.
constexpr uint32_t kBrValid16 = 0x00000801;  // valid, 16-bit port
constexpr uint32_t kBrValid = 0x00000001;
constexpr uint32_t kBrPortSize = 0x00000C00;  // 0: 32-bit, 1: 8-bit, 2: 16-bit port
constexpr int kBrPortSizeShift = 10;
// Bit 15 lies inside this mask, so kOr3PatchBit takes part in the address match. An OR of
// 0xFFF08106 gives the mask 0xFFF08000, and addresses whose bit 15 differs from the base then miss
// the window.
constexpr uint32_t kOrAddressMask = 0xFFFF8000;
constexpr uint32_t kOrAttrs = 0x00000106;    // attribute bits outside the wait-state field

void CheckCs(int cs) {
    if (cs < 0 || cs >= kChipSelects) {
        std::fprintf(stderr, "sim board: no chip select %d\n", cs);
        std::abort();
    }
}

// Values wrap at 16: 5 gives 0x50, and 18 gives 0x20.
uint32_t Ws(uint32_t ws) { return (ws & 0xFu) << kOrWaitStateShift; }

}  // namespace

// The processor's internal memory map: memory controller and timer. The
// handlers run under the hardware lock the bus holds; the back doors take it.
class SimBoard::MemoryMap final : public Region {
public:
    // Fills m_offNs even though no chip select is valid yet; otherwise unmatched accesses would
    // cost 0 until the first register change.
    MemoryMap() { UpdateWindows(); }
    bool Read(uint32_t off, int width, uint32_t& value) override {
        if (off == immr::kTimer) {
            if (width != 16) return false;
            // Microseconds cut to 16 bits: at 65,537,000 ns the timer reads 1.
            value = static_cast<uint16_t>(SimClock::NowNs() / 1000u);
            return true;
        }
        int cs = 0;
        bool isOr = false;
        if (!Reg(off, cs, isOr) || width != 32) return false;
        value = isOr ? m_or[cs] : m_br[cs];
        return true;
    }

    bool Write(uint32_t off, int width, uint32_t value) override {
        int cs = 0;
        bool isOr = false;
        if (!Reg(off, cs, isOr) || width != 32) return false;
        (isOr ? m_or : m_br)[cs] = value;
        // The windows are derived from the registers, so each change must rebuild them or AccessNs
        // would charge the old wait states.
        UpdateWindows();
        return true;
    }

    ViolationKind RefusalKind(uint32_t off, int width, bool write) override {
        (void)width;
        int cs = 0;
        bool isOr = false;
        // The timer is reported as read-only for a write of whatever width; a read can only have
        // been refused for its width.
        if (off == immr::kTimer) return write ? ViolationKind::BusReadOnly : ViolationKind::BusWidth;
        if (Reg(off, cs, isOr)) return ViolationKind::BusWidth;
        return ViolationKind::BusUnmapped;
    }

    // Takes the hardware lock itself, unlike the handlers, and costs no simulated time. A bad chip
    // select number aborts before the arrays are touched.
    uint32_t Get(bool isOr, int cs) const {
        CheckCs(cs);
        HwGuard lock(HardwareLock());
        return isOr ? m_or[cs] : m_br[cs];
    }

    void Set(bool isOr, int cs, uint32_t v) {
        CheckCs(cs);
        HwGuard lock(HardwareLock());
        (isOr ? m_or : m_br)[cs] = v;
        UpdateWindows();
    }

    void Clear() {
        HwGuard lock(HardwareLock());
        for (int i = 0; i < kChipSelects; ++i) m_br[i] = m_or[i] = 0;
        UpdateWindows();
    }

    // The time of an access (SimTiming.h): the internal map's, else that of
    // the first valid chip select whose window holds the address, from its
    // wait states and port width. Runs under the hardware lock.
    uint32_t AccessNs(hw::BusAddr a, int width) const {
        const int w = width == 8 ? 0 : width == 16 ? 1 : 2;
        if (a >= kImmrBase && a - kImmrBase < kImmrSize) return timing::InternalAccessNs();
        // The lowest-numbered match wins. With the FPGA on chip select 3, 0xFA40000C misses chip
        // select 0 (the difference 0x04000000 survives its mask 0xFE000000) and hits chip select
        // 3, where the masked difference is 0.
        for (size_t k = 0; k < m_windows; ++k)
            if (((a ^ m_window[k].base) & m_window[k].mask) == 0) return m_window[k].ns[w];
        return m_offNs[w];
    }

private:
    // The chip select register at a register-start offset.
    static bool Reg(uint32_t off, int& cs, bool& isOr) {
        // Accepts only offsets 0x100 to 0x13C in steps of 4. For 0x11C the distance is 0x1C: 0x1C
        // / 8 = 3, and the remainder 4 marks it as OR3.
        if (off < immr::BrOffset(0) || off >= immr::BrOffset(kChipSelects) || off % 4 != 0) return false;
        cs = static_cast<int>((off - immr::BrOffset(0)) / 8);
        isOr = (off - immr::BrOffset(0)) % 8 != 0;
        return true;
    }

    // The valid chip selects' windows in order, with the cost of an 8-, 16-
    // and 32-bit access through each, made again at every BR or OR change.
    void UpdateWindows() {
        m_windows = 0;
        for (int cs = 0; cs < kChipSelects; ++cs) {
            if ((m_br[cs] & kBrValid) == 0) continue;
            const uint32_t ps = (m_br[cs] & kBrPortSize) >> kBrPortSizeShift;
            // Field values 0 and 3 both end up as a 32-bit port.
            const int port = ps == 1 ? 8 : ps == 2 ? 16 : 32;
            const uint32_t ws = (m_or[cs] & kOrWaitStateMask) >> kOrWaitStateShift;
            Window& win = m_window[m_windows++];
            win.mask = m_or[cs] & kOrAddressMask;
            // The valid and port-size bits stay in base; the mask covers only bits 15 to 31, so
            // they drop out of the compare.
            win.base = m_br[cs];
            for (int w = 0; w < 3; ++w) win.ns[w] = timing::BusAccessNs(8 << w, port, ws);
        }
        for (int w = 0; w < 3; ++w) m_offNs[w] = timing::BusAccessNs(8 << w, 32, timing::kOffChipSelectWaitStates);
    }
    struct Window {
        uint32_t base, mask;
        uint32_t ns[3];
    };

    uint32_t m_br[kChipSelects] = {};
    uint32_t m_or[kChipSelects] = {};
    Window m_window[kChipSelects] = {};
    size_t m_windows = 0;
    uint32_t m_offNs[3] = {};
};

// The map object is made once and kept for the board's life; Reset clears its registers instead of
// replacing it.
SimBoard::SimBoard() : m_map(std::make_shared<MemoryMap>()) {}
SimBoard::~SimBoard() = default;

void SimBoard::Reset(BoardPreset preset, const BoardOptions& options) {
    m_preset = preset;
    m_options = options;

    // Must come first: it drops the old mappings, which would otherwise overlap the new ones and
    // abort, and also the old timing function.
    m_bus.Reset();
    m_bus.UnmapAll();
    m_bus.Map(kImmrBase, kImmrSize, m_map, "internal memory map");
    // The register block is process-wide; the bus holds it without owning it.
    m_bus.Map(FpgaRegAddr(0), kFpgaRegBlockSize, std::shared_ptr<Region>(std::shared_ptr<Region>(), &FpgaRegs()),
              "FPGA registers");
    FpgaRegs().Reset(options.fpgaVersion);
    // The scope trigger pin: a 16-bit register in the FPGA's first page
    // (bit 7 drives the pin).
    m_bus.Map(kFpgaBase + kScopePinOffset, 2, std::make_shared<RamRegion>(2, false, true, false), "scope pin");

    MemoryMap* map = m_map.get();
    // The raw pointer stays valid because m_map is declared before m_bus and so outlives it.
    m_bus.SetAccessTiming([map](hw::BusAddr a, int width) { return map->AccessNs(a, width); });

    m_cpu.Reset();
    m_cpu.SetSpr(hw::kSprImmr, kImmrBase | options.immrLow);
    m_cpu.SetPvr(options.pvr);

    const uint32_t fpgaOr = 0xFFF00000u | kOrAttrs | Ws(options.fpgaWaitStates);
    const uint32_t flashOr = 0xFE000000u | kOrAttrs | Ws(options.otherWaitStates);
    const uint32_t patch = options.or3Bit15 ? kOr3PatchBit : 0u;
    // Zeroes all eight register pairs, so the presets need to set only chip selects 0 and 3.
    m_map->Clear();
    switch (preset) {
        case BoardPreset::FpgaOnCs3:
            m_map->Set(false, 0, 0xFE000000u | kBrValid16);
            m_map->Set(true, 0, flashOr);
            m_map->Set(false, 3, kFpgaBase | kBrValid16);
            m_map->Set(true, 3, fpgaOr | patch);
            break;
        case BoardPreset::FpgaOnCs0:
            m_map->Set(false, 0, kFpgaBase | kBrValid16);
            m_map->Set(true, 0, fpgaOr);
            m_map->Set(false, 3, 0xFC000000u | kBrValid16);
            m_map->Set(true, 3, 0xFF000000u | kOrAttrs | Ws(options.otherWaitStates) | patch);
            break;
        case BoardPreset::None:
            m_map->Set(false, 0, 0xFE000000u | kBrValid16);
            m_map->Set(true, 0, flashOr);
            m_map->Set(false, 3, 0xFA500000u | kBrValid16);
            m_map->Set(true, 3, fpgaOr | patch);
            break;
    }
    Install();
}

void SimBoard::Install() {
    hw::SetBus(&m_bus);
    hw::SetCpu(&m_cpu);
}

// Empties the slots only. The mappings and registers stay, so Install brings the same board back.
void SimBoard::Uninstall() {
    hw::SetBus(nullptr);
    hw::SetCpu(nullptr);
}

SimBus& SimBoard::Bus() { return m_bus; }
SimCpu& SimBoard::Cpu() { return m_cpu; }
BoardPreset SimBoard::Preset() const { return m_preset; }
const BoardOptions& SimBoard::Options() const { return m_options; }

uint32_t SimBoard::Immr() const { return kImmrBase | m_options.immrLow; }

uint32_t SimBoard::Br(int cs) const { return m_map->Get(false, cs); }
uint32_t SimBoard::Or(int cs) const { return m_map->Get(true, cs); }
void SimBoard::SetBr(int cs, uint32_t v) { m_map->Set(false, cs, v); }
void SimBoard::SetOr(int cs, uint32_t v) { m_map->Set(true, cs, v); }

// Same arithmetic as a bus read of the timer, but without a cycle, so the clock does not move.
uint16_t SimBoard::Timer() const { return static_cast<uint16_t>(SimClock::NowNs() / 1000u); }

SimBoard& Board() {
    static SimBoard board;
    return board;
}

void ResetCore(BoardPreset preset, const BoardOptions& options) {
    SimClock::Reset();
    Violations::Clear();
    Board().Reset(preset, options);
}

}  // namespace sim
