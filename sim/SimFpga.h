// The simulated FPGA NAND controller: gang data port, compare value and
// mask with per-DUT compare flags, single-socket window, state-machine and
// mass-storage register space, block RAMs, NAND address buffer, and the bus
// cycles it drives into the four sockets. The indexed registers live in
// SimFpgaRegs (FpgaRegs()); this model reads them at every cycle.
//
// Address map (B = kFpgaBase). Regions a variant lacks are not mapped, so an
// access there is BusUnmapped; a wrong width is BusWidth, a write to a
// read-only location BusReadOnly.
//   B+0x8000  gang port, 16-bit. Write: one WE cycle on the active DUTs.
//             Read: one RE cycle; bits 0-3 = flag of DUT i =
//             ((data_i ^ ref_i) & ~mask) != 0, ref_i = compare value, or
//             per-DUT out i while register 26 bit 3 is set. Refreshes the
//             read-back registers 13-16 of the active DUTs.
//   B+0x8010  compare value, B+0x8014 compare mask: 16-bit R/W.
//   B+0xA000  single-socket window, 16-bit read: RE cycle on the active
//             DUTs, answers the read DUT's data (register 6 bits 8-9).
//   B+0x80..  state-machine registers (accelerated variants):
//             0x80 control/status: 0 busy and 4-7 DUT timeout read-only,
//                  8-10 start (read back 0), 16 reset (a level; set = the
//                  results are cleared), 17 TVX input select
//             0x84 configuration (mask 0x773F), 0x88 start/count (whole),
//             0x8C compare result (read-only), 0x90/0x94/0x98 switch masks,
//             0xA0 pin control (on every variant: the pin set-up writes
//                  it whatever the variant), 0xA4 bit-error counts (read-only),
//             0xA8 external pin outputs (revision >= 5), 0xAC busy-wait
//             (0xF110/0xF111 revision >= 6, 0xF116), 0xB0 TVX page-RAM
//             address (TVX). The state machine is described below.
//   B+0x250   TVX mass-storage BRAM address (byte address x 2): reads give
//             random low 3 bits; the mass-storage block advances it.
//   B+0x10000 page BRAM, 2048 words (TVX: B+0x18000, 4608 words; B+0x10000
//             unmapped there); B+0x12000 NAND address buffer, 16 words;
//             B+0x14000 second BRAM, 2048 words (revision >= 4, not TVX);
//             B+0x16000 bit-error records, 255 read-only words (0xF116).
//             All 32-bit only.
//   0xFA800218, 0xFA800228, 0xFA800240: mass-storage control and byte
//             counts: the mass-storage block on TVX (below), plain 32-bit
//             storage on the other accelerated variants.
//   0xFA824000..0xFA8287FF: read-only 32-bit window on the TVX page RAM.
// RAM words are kept as 32-bit values (they only take 32-bit accesses); the
// first 16-bit unit of a word is its upper half, as on the big-endian bus.
//
// Bus cycles. The wiring of a socket (AdapterWiring) names the programmer
// pins of its WE#, RE#, ALE, CLE and WP# lines; each die's CE# pin comes with
// the device. A pin's level as DUT i sees it: register 4 bit p-160 for pins
// 160-191; in legacy mode (register 26 bit 4) the CE# pin 8 of DUT i is
// register 4 bit i; while register 5 bit 14 is set an external pin group
// (225-228, 4 and 8, 26) follows its bit 4g+i of B+0xA8; every other pin has
// the level the host's PinLevelSet gave it (high until set).
// A gang write strobes WE on pins 6 and 10, on 186 when pin function 0x0100
// is set (and on 166 in legacy mode); a read strobes RE on pins 5 and 9, on
// 187 when 0x0800 is set (167 in legacy mode). A device whose strobe pin gets
// no strobe sees nothing. A cycle reaches DUT i when DUT i is active
// (register 6 bit 12+i), its socket holds a powered device, exactly one die's
// CE# is low and the strobe reaches it.
// Controller violations at a cycle: data enable other than 0x0000/0xFFFF
// (the data is then muxed bit by bit), CLE and ALE both high (the cycle is
// dropped), two dies selected on one socket, byte swap or an address shift
// on (not modelled), a window read whose read DUT is inactive, and a cycle
// that reaches no DUT at all ("cycle lost").
// An unreached DUT reads a floating bus: a seeded pseudo-random value (or a
// fixed one); 8-bit devices float on D8-D15. Inactive DUTs give flag 0 and
// keep their read-back value.
//
// Fault hooks: a stuck-at bit in any register or RAM word (by bus address),
// two aliased registers or words, a reset that does not clear the results,
// a busy bit that stays set (the machine "hangs"), a compare result that
// reads a fixed value (for example the invalid 0x1FF), mass-storage error
// flags.
//
// ---- State machine (accelerated variants) -----------------------------------
// A write of one start bit to the control register runs a whole page
// operation on every active DUT with real NAND cycles (WeStrobe/ReStrobe on
// the same devices the processor drives):
//   program 0x100:  CMD 0x80, ADDR x n, DATA x count, CMD 0x10, the busy-wait
//                   delay (B+0xAC clocks at 48 MHz), CMD 0x70 and status
//                   reads until bit 6 is set; with configuration bit 5
//                   (interleaved verify) the read-back compare of a verify
//                   follows on the DUTs that became ready.
//   verify 0x200 / 0x400: CMD 0x00, ADDR x n, CMD 0x30 when configuration
//                   bit 4 is set, the delay, CMD 0x70 and status reads until
//                   bit 6, CMD 0x00, READ x count compared under switch
//                   mask 1.
// Address cycle k sends byte i of address word k to DUT i; the words come
// from set 0 (B+0x12000) or set 1 (B+0x12020), chosen by start/count bit 29
// like the data; n = configuration bits 0-2.
// Data: non-TVX, bit 29 clear: page BRAM from its start; bit 29 set: the
// second BRAM (revision >= 4) or page BRAM + 0x1000. TVX: page RAM from
// (B+0xB0 x width / 8) mod 0x4800, wrapping. Units are big-endian 16-bit
// halves (16-bit) or bytes (8-bit) of the RAM words.
// Checks at each start, each a Controller violation and no operation:
// busy, reset held, more than one start bit, a width code other than 3
// (8-bit) or 4 (16-bit) or one that differs from a device, switch mask 1
// not 0xFF / 0xFFFF to match, pin roles (below) that differ from the
// adapter wiring, an active populated DUT whose CE# is not low on exactly
// one die, no DUT reached, start-address bits 16-31 (without bit 29) other
// than the driver's ping-pong start for the half (0 for the first half; on
// TVX the field is not used and 0 or the ping-pong start are both taken),
// a count above the half (0x1000 bytes below revision 4, 0x2000 from 4,
// 0x2400 on TVX). A start while the last non-zero compare result was not
// read is a violation too, but the operation runs.
// Pin roles as the machine drives them: ALE 188 (pin control 0x02000000),
// 190 (0x20000000) or 178 (switch mask 2 0x00040000); CLE 189 (pin control
// 0x0C000000) or else 177; RE 187 (pin control 0x00400000 with switch mask 2
// 0x08000000) or 5/9 (switch mask 3 bit 0); WE 186 (switch mask 2
// 0x04000000) or 6/10 (switch mask 3 bit 1).
// While the machine runs: a CPU bus cycle on the gang port or window
// (contention), a write of configuration, start/count or B+0xB0, and a CPU
// write into the running half's data or address words are violations.
// Reset (bit 16 set) aborts the operation and clears busy, the DUT timeout
// bits, the compare result, counts and records.
// Results: SM_COMP_Q_REG bit i = DUT i differed somewhere; bit-error count
// byte i = differing bits of DUT i (saturating at 255); on 0xF116 one record
// per unit with errors, for the first 255 such units: unit << 16 | nibble i
// = differing bits of DUT i in that unit (saturating at 15).
// Decisions the register description leaves open (tests encode these):
//  - Both verify kinds compare the same way; the kind is recorded
//    (SmLastOp().startBit).
//  - Interleaved verify: its mismatches go to SM_COMP_Q_REG, counts and
//    records exactly as a verify's; a program therefore leaves a result to
//    read when the read-back differed.
//  - Program status: the machine waits for ready only; the FAIL bit of the
//    status is not reported in any register (the road's separate verify or
//    interleaved verify catches a failed page).
//  - Status is ready when bit 6 is set, polled once per machine poll; a
//    DUT not ready within the timeout (default 20 ms after the first poll)
//    sets control bit 4 + i and gets no further cycles in that operation;
//    the timeout bits stay until a reset.
//  - The active DUTs, their chip enables and the configuration are latched
//    at the start; a change of register 6 while busy is tolerated.
//  - Time: one machine cycle is (2 + wait states) clocks at 48 MHz (the
//    figures: SimTiming.h). The machine runs lazily: every controller
//    access (and Peek, SmBusy) first lets it do what is due by the clock.
//    The command, address and data cycles of a phase are applied at once
//    when the phase begins (no CPU cycle may intervene anyway), each with
//    the time at the end of its own cycle (NandSignals::timeNs), so that a
//    program's tPROG starts after its data-in and confirm and a read's tR
//    after its confirm. A page's data-in and data-out go to each device as
//    one run where the device takes it (SimNandPackage::DataIn, DataOut),
//    else unit by unit. Status polls happen at most once per catch-up, and
//    a repeated poll is left out while every device would still read busy
//    (SimNandPackage::StatusBusyAt). A device trace therefore holds the
//    same cycles as a processor-driven sequence except for the number of
//    repeated status reads.
//
// ---- Mass-storage block (TVX, 0xF112) ---------------------------------------
// Control/status 0xFA800218: bit 10 busy (n x 10 us after a load of n
// units), bits 11-13 error flags (injected only), bit 14 buffer (stored:
// chooses the base of a preload), bit 17 load strobe (acts, reads 0), bit 23
// address wrap, bits 24-29 units - 1, bits 30-31 multiplexer (stored).
// A load of n units copies n x 512 bytes of the host stream (SetMsStream,
// from the stream pointer on) into the page RAM at the mass-storage address
// (B+0x250 / 2) and advances both. Without wrap mode a byte past 0x4800 is a
// violation (the load stops there); with it the address wraps. A load while
// busy is a violation.
// The host side (SimTvxStream) preloads (MsPreload): a new stream epoch,
// 16 units from the position at the buffer base (bit 14: 0x2000, else 0).
// Stale-byte check (from the first preload on; before it the page RAM is a
// plain RAM): every page-RAM byte carries the stream offset it was loaded
// from and the epoch. Consumers are the machine when TVX data input
// select (control bit 17) is clear, and CPU reads of the 0xFA824000 window.
// Consuming a byte of another epoch (not loaded since the preload), one
// written by the CPU, or one whose offset is not above the last consumed
// offset (left from an older lap of the ring) is a violation; so is a load
// that overwrites a byte of the epoch the consumer has not passed yet.
// With data input select set the machine takes the page RAM as the CPU
// wrote it, unchecked.
//
// Thread-safe: the bus runs the region handlers under the hardware lock
// (HardwareLock, SimBus.h) and every back door below takes the same lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SimFpgaRegs.h"
#include "SimNand.h"

namespace sim {

namespace fpgaaddr {
constexpr hw::BusAddr kGangPort = kFpgaBase + 0x8000;
constexpr hw::BusAddr kCompareValue = kFpgaBase + 0x8010;
constexpr hw::BusAddr kCompareMask = kFpgaBase + 0x8014;
constexpr hw::BusAddr kWindow = kFpgaBase + 0xA000;
constexpr hw::BusAddr kSmControl = kFpgaBase + 0x80;
constexpr hw::BusAddr kSmConfig = kFpgaBase + 0x84;
constexpr hw::BusAddr kSmStartCount = kFpgaBase + 0x88;
constexpr hw::BusAddr kSmCompQ = kFpgaBase + 0x8C;
constexpr hw::BusAddr kSwitchMask1 = kFpgaBase + 0x90;
constexpr hw::BusAddr kSwitchMask2 = kFpgaBase + 0x94;
constexpr hw::BusAddr kSwitchMask3 = kFpgaBase + 0x98;
constexpr hw::BusAddr kPinControl = kFpgaBase + 0xA0;
constexpr hw::BusAddr kBitErrCounts = kFpgaBase + 0xA4;
constexpr hw::BusAddr kExtPinOut = kFpgaBase + 0xA8;
constexpr hw::BusAddr kBusyWait = kFpgaBase + 0xAC;
constexpr hw::BusAddr kTvxSmPageRamAddr = kFpgaBase + 0xB0;
constexpr hw::BusAddr kMsBramAddr = kFpgaBase + 0x250;
constexpr hw::BusAddr kPageBram = kFpgaBase + 0x10000;
constexpr hw::BusAddr kAddrBuffer = kFpgaBase + 0x12000;
constexpr hw::BusAddr kSecondBram = kFpgaBase + 0x14000;
constexpr hw::BusAddr kErrRecords = kFpgaBase + 0x16000;
constexpr hw::BusAddr kTvxPageRam = kFpgaBase + 0x18000;
constexpr hw::BusAddr kMsControl = 0xFA800218;
constexpr hw::BusAddr kMsCount1 = 0xFA800228;
constexpr hw::BusAddr kMsCount2 = 0xFA800240;
constexpr hw::BusAddr kTvxWindow = 0xFA824000;

constexpr uint32_t kPageBramWords = 2048;
constexpr uint32_t kAddrBufferWords = 16;
constexpr uint32_t kSecondBramWords = 2048;
constexpr uint32_t kErrRecordWords = 255;
constexpr uint32_t kTvxPageRamWords = 0x4800 / 4;  // 4608
}  // namespace fpgaaddr

// SM control bits.
namespace smctl {
constexpr uint32_t kBusy = 0x00000001;
constexpr uint32_t kDutTimeouts = 0x000000F0;
constexpr uint32_t kStartBits = 0x00000700;
constexpr uint32_t kReset = 0x00010000;
constexpr uint32_t kTvxInput = 0x00020000;
}  // namespace smctl

// Register 5 bit 14: external pins follow B+0xA8.
constexpr uint16_t kModeExtPinsOn = 0x4000;

// The controller variants the tests use.
enum class FpgaPreset {
    Std,      // 0x00000010 standard
    StdOld,   // 0x00000007 refused by the driver
    X16Tsop,  // 0x0000F019
    AccR2,    // 0x0200F110 refused (obsolete revision)
    AccR3,    // 0x0300F111 state machine
    AccR5,    // 0x0500F111 + second BRAM, external pins
    AccR6,    // 0x0600F111 + busy-wait register
    ErrR1,    // 0x0100F116 bit-error records, busy-wait register
    TvxR1,    // 0x0100F112 refused
    TvxR2,    // 0x0200F112 streaming variant
    Odd,      // 0x0000F555 plain controller
};
uint32_t FpgaPresetVersion(FpgaPreset p);
const char* ToString(FpgaPreset p);

// Programmer pins of a socket's control lines (the adapter).
struct AdapterWiring {
    int wePin = 10;
    int rePin = 187;
    int alePin = 188;
    int clePin = 189;
    int wpPin = -1;  // -1: WP# not wired (the device sees it high); usually 12
    // The legacy adapter: WE 166, RE 167, ALE 165, CLE 164.
    static AdapterWiring Legacy() { return AdapterWiring{166, 167, 165, 164, -1}; }
};

// What sits in a socket, as the controller drives it. SimNandPackage is
// wrapped by WrapPackage; tests may put scripted devices here.
class SocketDevice {
public:
    virtual ~SocketDevice() = default;
    virtual int Width() const = 0;  // 8 or 16
    virtual size_t DieCount() const = 0;
    virtual int CePinOfDie(size_t die) const = 0;
    virtual bool Powered() const = 0;
    virtual bool Reaches(uint32_t ceLowMask) const = 0;
    virtual void WeStrobe(const NandSignals& s, uint16_t data) = 0;
    virtual uint16_t ReStrobe(const NandSignals& s) = 0;
    // A page's data cycles at once (SimNandPackage::DataIn, DataOut): true
    // when the device took the whole run; false when it took nothing and
    // wants single strobes (the default).
    virtual bool DataIn(const NandSignals&, const uint16_t*, uint32_t) { return false; }
    virtual bool DataOut(const NandSignals&, uint16_t*, uint32_t) { return false; }
    // True when a status read now would certainly read busy and change
    // nothing (SimNandPackage::StatusBusyAt); false: read it.
    virtual bool StatusBusyAt(const NandSignals&) { return false; }
};
std::shared_ptr<SocketDevice> WrapPackage(std::shared_ptr<SimNandPackage> pkg);

// One bus cycle as the controller drove it.
struct FpgaCycle {
    bool write = false;
    hw::BusAddr addr = 0;   // gang port or window
    uint8_t active = 0;     // active DUTs (bit i = DUT i)
    uint8_t reached = 0;    // DUTs whose device took the strobe
    bool cle = false;
    bool ale = false;
    uint32_t ceLowMask[4] = {};  // per DUT, bit d = die d's CE# low
    uint16_t data[4] = {};       // per DUT: what the DUT saw (write) or gave (read)
    uint16_t result = 0;         // read: what the CPU got
    uint64_t timeNs = 0;
};

class SimFpga {
public:
    SimFpga();
    ~SimFpga();
    SimFpga(const SimFpga&) = delete;
    SimFpga& operator=(const SimFpga&) = delete;

    // Resets the register block to this version (FpgaRegs().Reset), clears
    // the controller's state, RAMs, faults and cycle trace (and turns the
    // trace off), and maps the
    // variant's regions on the board's bus (after Board().Reset). Sockets,
    // wiring, pin levels and the floating-bus setting are kept.
    void Reset(uint32_t versionReg);
    void Reset(FpgaPreset p) { Reset(FpgaPresetVersion(p)); }
    // Takes the controller's regions off the bus.
    void Unmap();
    FpgaVariant Variant() const;

    // ---- Sockets and wiring ------------------------------------------------
    void Attach(int dut, std::shared_ptr<SocketDevice> dev);  // null: empty socket
    void DetachAll();
    std::shared_ptr<SocketDevice> Device(int dut) const;
    void SetWiring(const AdapterWiring& w);
    AdapterWiring Wiring() const;

    // ---- Pins ------------------------------------------------------------
    // Host side: PinLevelSet levels (0 low, else high).
    void SetHostPinLevel(int pin, int level);
    void ResetHostPins();  // every pin high
    bool HostPinHigh(int pin) const;
    // A pin's level as DUT i sees it now.
    bool PinHigh(int dut, int pin) const;

    // ---- Floating bus ------------------------------------------------------
    void SetFloat(bool fixed, uint16_t value = 0xFFFF, uint32_t seed = 0x2545F491);

    // ---- Cycle trace -------------------------------------------------------
    // Off after Reset: a test or tool that reads it turns it on.
    std::vector<FpgaCycle> Cycles() const;
    void ClearCycles();
    void SetCycleTrace(bool on);
    uint64_t CycleCount() const;

    // ---- Back doors (no bus cycle, no time, no fault) ---------------------
    // Any controller-owned location by bus address: windows' compare value
    // and mask, SM and mass-storage registers, RAM words. Aborts on an
    // address the controller does not own.
    uint32_t Peek(hw::BusAddr a) const;
    void Poke(hw::BusAddr a, uint32_t v);
    // True when the words of [base, base + 4 * words) are all 0.
    bool RamIsZero(hw::BusAddr base, uint32_t words) const;

    // ---- Faults --------------------------------------------------------------
    // Stuck-at bits at a bus address: an indexed register (FpgaRegAddr) or a
    // controller location (register, RAM word). mask in the location's width.
    void InjectStuckBits(hw::BusAddr a, uint32_t mask, bool one);
    // Two locations that share storage: a CPU write to either stores into
    // both. Both in the indexed block, or both controller-owned.
    void InjectAlias(hw::BusAddr a, hw::BusAddr b);
    // An SM reset that leaves the compare result and bit-error counts alone.
    void InjectResetKeepsResults(bool on);
    // The SM busy bit reads 1 whatever happens.
    void InjectStuckBusy(bool on);
    // SM_COMP_Q_REG reads this value whatever the machine found.
    void InjectCompareResult(bool on, uint32_t value = 0x1FF);
    // Mass-storage error flags (bits 11-13) that read set.
    void InjectMsErrorFlags(uint32_t flags);
    void ClearFaults();

    // ---- State machine -------------------------------------------------------
    struct SmOpInfo {
        uint32_t startBit = 0;     // 0x100, 0x200 or 0x400; 0 none yet
        bool interleaved = false;  // program with read-back compare
        uint8_t duts = 0;          // DUTs the operation drove
        uint32_t count = 0;        // units
        int width = 0;             // 8 or 16
        bool second = false;       // start/count bit 29
        hw::BusAddr source = 0;    // bus address of the first data unit
        uint32_t addrSet = 0;      // 0 or 1
    };
    // The last operation that started.
    SmOpInfo SmLastOp() const;
    // Operations started since Reset.
    uint32_t SmStarts() const;
    // Lets the machine catch up with the clock and tells whether it runs.
    bool SmBusy();
    // DUT timeout of the machine's status polls (default 20 ms).
    void SetSmTimeoutNs(uint64_t ns);

    // ---- Mass-storage block ----------------------------------------------------
    // The host stream: fills dst with n bytes from stream offset `offset`.
    using MsStream = std::function<void(uint64_t offset, uint8_t* dst, size_t n)>;
    void SetMsStream(MsStream s);
    // Starts a new stream epoch at `position` and loads 16 units from there
    // at the buffer base chosen by control bit 14.
    void MsPreload(uint64_t position);
    // The stream offset the next load takes.
    uint64_t MsStreamPointer() const;
    // Units loaded by the block since the last preload.
    uint64_t MsUnitsLoaded() const;

    // Region handlers (used by the regions this object maps).
    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The process-wide controller.
SimFpga& Fpga();

}  // namespace sim
