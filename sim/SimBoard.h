// The simulated controller board: its processor (SimCpu), the bus (SimBus)
// and what the board puts on the bus before any other model adds to it:
//
//  - the processor's internal memory map (16 KB at kImmrBase; SPR 638 gives
//    kImmrBase | part/mask numbers, default low half 0x0050, so code that
//    forgets to clear the low 16 bits lands on unmapped offsets):
//      BRn at +0x100 + 8n, ORn at +0x104 + 8n (n = 0..7): 32-bit R/W only.
//        BR bits 20-31 (mask 0xFFF00000 for a 1 MB window) are the chip
//        select's base; OR bits 4-7 (mask 0xF0) its wait states (cycle
//        length); OR bit 15 (0x8000) is the bit the FPGA set-up clears.
//      +0x99C: 16-bit read-only free-running timer, +1 per simulated
//        microsecond (SimClock), wraps at 16 bits. 32-bit or 8-bit access is
//        BusWidth, a write BusReadOnly.
//      Any other offset in the map is BusUnmapped.
//  - the FPGA's host register block FpgaRegs() at FpgaRegAddr(0), 4 * 32 bytes.
//
// Board presets say where the FPGA's chip select is (the values of BR0/OR0
// and BR3/OR3, with W = BoardOptions::fpgaWaitStates, w = otherWaitStates,
// P = 0x8000 when or3Bit15):
//   preset     BR0          OR0                    BR3          OR3
//   FpgaOnCs3  0xFE000801   0xFE000106 | w << 4    0xFA400801   0xFFF00106 | W << 4 | P
//   FpgaOnCs0  0xFA400801   0xFFF00106 | W << 4    0xFC000801   0xFF000106 | w << 4 | P
//   None       0xFE000801   0xFE000106 | w << 4    0xFA500801   0xFFF00106 | W << 4 | P
// (0x801: valid, 16-bit port; 0x106: attribute bits outside the wait-state
// field.) BR1, BR2, BR4-BR7 and their ORs are 0. FpgaOnCs3 is board type 1
// (BR3 & 0xFFF00000 == 0xFA400000), FpgaOnCs0 type 2 (only BR0 matches),
// None type 0 (neither matches; BR3 is a near miss, 0xFA500000).
//
// Resetting for a test: call sim::ResetCore(preset, options), which does,
// in this order,
//     sim::SimClock::Reset();          // time 0, microsecond offset 0
//     sim::Violations::Clear();
//     sim::Board().Reset(preset, options);
// and Board().Reset itself: SimBus::Reset (nothing mapped, count 0, trace
// empty and off), then the bus timing of the board: each access costs what
// its chip select's wait states and port width give (SimTiming.h; a test may
// set a flat cost instead with SetAccessCostNs), bus.UnmapAll then maps the internal memory
// map and FpgaRegs(); FpgaRegs().Reset(options.fpgaVersion) (which also gives
// register 5 the variant's capability bits); SimCpu::Reset,
// then IMMR = kImmrBase | options.immrLow and PVR = options.pvr; BR/OR as in
// the table; and installs the board's bus and processor with hw::SetBus and
// hw::SetCpu. Models added later (FPGA NAND controller etc.) map their
// regions with Board().Bus().Map(...) after the reset.
// Board().Uninstall() empties the two hw slots (for tests that need them
// empty); the board object itself lives for the whole process.
#pragma once

#include <cstdint>
#include <memory>

#include "SimBus.h"
#include "SimCpu.h"
#include "SimFpgaRegs.h"

namespace sim {

// Offset of the scope trigger pin register from the FPGA base.
constexpr uint32_t kScopePinOffset = 0x0C;

constexpr hw::BusAddr kImmrBase = 0xFA200000;
constexpr uint32_t kImmrSize = 0x4000;
constexpr uint16_t kDefaultImmrLow = 0x0050;  // part number 0x00, mask number 0x50
static_assert((kImmrBase | kDefaultImmrLow) == kDefaultImmr);

// Offsets in the internal memory map.
namespace immr {
constexpr uint32_t BrOffset(int cs) { return 0x100u + 8u * static_cast<uint32_t>(cs); }
constexpr uint32_t OrOffset(int cs) { return 0x104u + 8u * static_cast<uint32_t>(cs); }
constexpr uint32_t kBr0 = BrOffset(0);  // 0x100
constexpr uint32_t kOr0 = OrOffset(0);  // 0x104
constexpr uint32_t kBr3 = BrOffset(3);  // 0x118
constexpr uint32_t kOr3 = OrOffset(3);  // 0x11C
constexpr uint32_t kTimer = 0x99C;      // 16-bit free-running microsecond timer
}  // namespace immr

constexpr int kChipSelects = 8;
constexpr uint32_t kBrBaseMask = 0xFFF00000;
constexpr uint32_t kOrWaitStateMask = 0x000000F0;
constexpr int kOrWaitStateShift = 4;
constexpr uint32_t kOr3PatchBit = 0x00008000;

enum class BoardPreset {
    None = 0,       // no chip select on the FPGA: board type not determinable
    FpgaOnCs3 = 1,  // FPGA on chip select 3
    FpgaOnCs0 = 2,  // FPGA on chip select 0
};

struct BoardOptions {
    uint32_t fpgaWaitStates = 5;   // OR bits 4-7 of the FPGA's chip select (OR3 for None); 0..15
    uint32_t otherWaitStates = 3;  // OR bits 4-7 of the other chip select; 0..15
    bool or3Bit15 = false;         // OR3 bit 15 set
    uint16_t immrLow = kDefaultImmrLow;
    uint32_t pvr = kDefaultPvr;
    uint32_t fpgaVersion = kDefaultFpgaVersion;
};

class SimBoard {
public:
    SimBoard();
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Rebuilds the board from scratch (see above) and installs it.
    // Wait states are taken modulo 16.
    void Reset(BoardPreset preset = BoardPreset::FpgaOnCs3, const BoardOptions& options = {});
    void Install();
    void Uninstall();

    SimBus& Bus();
    SimCpu& Cpu();
    BoardPreset Preset() const;
    const BoardOptions& Options() const;

    uint32_t Immr() const;  // SPR 638 as Reset set it: kImmrBase | options.immrLow
    hw::BusAddr ImmrBase() const { return kImmrBase; }

    // Memory controller back door (no bus cycle, no time); cs 0..7, others abort.
    uint32_t Br(int cs) const;
    uint32_t Or(int cs) const;
    void SetBr(int cs, uint32_t v);
    void SetOr(int cs, uint32_t v);

    // The timer's current value, as a read of it would give now.
    uint16_t Timer() const;

private:
    class MemoryMap;
    std::shared_ptr<MemoryMap> m_map;
    SimBus m_bus;
    SimCpu m_cpu;
    BoardPreset m_preset = BoardPreset::FpgaOnCs3;
    BoardOptions m_options;
};

// The process-wide board.
SimBoard& Board();

// Clock, violation record and board back to their start state (see above).
void ResetCore(BoardPreset preset = BoardPreset::FpgaOnCs3, const BoardOptions& options = {});

}  // namespace sim
