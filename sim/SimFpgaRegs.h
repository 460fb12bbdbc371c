// The FPGA's indexed host registers: register n sits in a 4-byte big-endian
// slot at kFpgaBase + 0x100 + 4n; a 16-bit register uses the first two bytes
// of its slot. The NAND controller model (SimFpga.h) reads these registers
// at every bus cycle and writes the read-back registers; the block itself has
// no side effects.
//
// Registers and their bus rules (offsets relative to FpgaRegAddr(0)):
//   idx  width  CPU-writable bits / behaviour
//   0-3  16     all: per-DUT data outputs
//   4    32     all: address/control outputs (bit p-160 = programmer pin p)
//   5    16     all but bits 2-6 and 15, which read the variant's external
//                pin group capabilities (read-only)
//   6    16     all: DUT control (12-15 active DUTs, 8-9 read DUT, 11 swap)
//   7    16     all: data enable
//   8    32     all: legacy control / oscillator
//   9    16     bits 0-7 (the high byte reads 0)
//   12   32     read-only version: revision << 24 | version
//   13-16 16    read-only: per-DUT read-back of the last read cycle
//   21   32     all: oscillator frequency; its 16-bit view is the upper half
//                (pin function: 0x0800 routes RE to pin 187, 0x0100 WE to 186)
//   26   16     all: programmer control
// Any other index is unmapped (BusUnmapped). A 16-bit register takes only
// 16-bit accesses and a 32-bit register only 32-bit ones (index 21 also
// 16-bit); anything else is BusWidth, as is an access that does not start at
// the slot start. A write to a read-only register is BusReadOnly. A 16-bit
// read of the version register is BusWidth but answers what a big-endian
// bus gives there: the revision half.
//
// Fault hooks (see SimFpga.h for the controller-wide ones): a stuck-at bit
// in a register, and two aliased registers (a CPU write to either stores
// into both). They act on CPU accesses only; Peek/Poke bypass them.
//
// Locking: the bus handlers (Read, Write) run under the hardware lock the
// bus holds; the back doors take it. The controller model, which runs under
// that lock too, reads and writes the slots with the unlocked Raw accessors.
#pragma once

#include <cstdint>
#include <vector>

#include "SimBus.h"
#include "platform/Endian.h"

namespace sim {

constexpr hw::BusAddr kFpgaBase = 0xFA400000;
constexpr int kFpgaRegCount = 32;
constexpr hw::BusAddr FpgaRegAddr(int idx) { return kFpgaBase + 0x100u + 4u * static_cast<uint32_t>(idx); }
constexpr uint32_t kFpgaRegBlockSize = 4u * kFpgaRegCount;

// Register numbers the host hands out through RegisterAddrGet.
namespace fpgareg {
constexpr int kDutOut0 = 0;      // 16-bit: per-DUT data outputs 0-3 (indices 0-3)
constexpr int kAddrCtrl = 4;     // 32-bit: bit p-160 drives programmer pin p
constexpr int kMode = 5;         // 16-bit: bit 9 single socket, 7 GNG wait state, 12 oscillator on, 14 ext pins
constexpr int kDutControl = 6;   // 16-bit: bits 12-15 active DUTs, 8-9 read DUT, 11 byte swap
constexpr int kDataEnable = 7;   // 16-bit: 0xFFFF = each DUT takes its own output register
constexpr int kOscControl = 8;   // 32-bit: bit 31 oscillator disabled; legacy control
constexpr int kReg9 = 9;         // 16-bit: bits 0-7 only
constexpr int kVersion = 12;     // 32-bit, read-only: revision << 24 | version
constexpr int kReadBack0 = 13;   // 16-bit, read-only: per-DUT read-back 0-3 (indices 13-16)
constexpr int kOscFreq = 21;     // 32-bit: bits 16-23 frequency code; 16-bit view = pin function
constexpr int kNandMode = 26;    // 16-bit: 3 per-DUT compare, 4 legacy, 1 and 10 address shifts, 8 legacy control
}  // namespace fpgareg

constexpr uint32_t kDefaultFpgaVersion = 0x00000010;

// FPGA versions (low 16 bits of the version register).
namespace fpgaver {
constexpr uint16_t kX16Tsop = 0xF019;
constexpr uint16_t kAccel0 = 0xF110;
constexpr uint16_t kAccel1 = 0xF111;
constexpr uint16_t kTvx = 0xF112;
constexpr uint16_t kErrRecords = 0xF116;
}  // namespace fpgaver

// What a version register value says the controller has.
struct FpgaVariant {
    uint32_t versionReg = 0;
    uint16_t version = 0;
    uint8_t revision = 0;
    bool stateMachine = false;  // SM registers, page BRAM, address buffer, mass-storage registers
    bool tvx = false;           // page RAM at B+0x18000 and its window, B+0xB0, B+0x250
    bool secondBram = false;    // B+0x14000 (revision 4 and above, not TVX)
    bool errorRecords = false;  // B+0x16000 (0xF116)
    bool extPins = false;       // B+0xA8 and the capability bits (revision 5 and above, not TVX)
    bool busyWait = false;      // B+0xAC (0xF110/0xF111 revision 6 and above, 0xF116)
    uint16_t capabilities = 0;  // register 5 bits 2-6 and 15
};
FpgaVariant FpgaVariantOf(uint32_t versionReg);

constexpr uint16_t kModeCapabilityMask = 0x807C;

// True for the indices the controller has (the host answers 0 for others).
bool FpgaRegKnown(int idx);

class SimFpgaRegs final : public Region {
public:
    bool Read(uint32_t off, int width, uint32_t& value) override;
    bool Write(uint32_t off, int width, uint32_t value) override;
    ViolationKind RefusalKind(uint32_t off, int width, bool write) override;

    // Back-door access for the simulated host, the controller model and
    // tests (no bus cycle, no time, no rule, no fault: Poke32 also sets the
    // version register). An index outside 0..31 is a programming fault and
    // aborts.
    uint32_t Peek32(int idx) const;
    void Poke32(int idx, uint32_t v);
    uint16_t Peek16(int idx) const;  // the first two bytes of the slot
    void Poke16(int idx, uint16_t v);
    // The same without the lock or the index check, for a caller that holds
    // the hardware lock (the controller model inside a bus access).
    uint32_t Raw32(int idx) const { return hw::load_be32(m_slots + 4 * idx); }
    uint16_t Raw16(int idx) const { return hw::load_be16(m_slots + 4 * idx); }
    void SetRaw16(int idx, uint16_t v) { hw::store_be16(m_slots + 4 * idx, v); }

    // Fault hooks. mask is in the register's own width (16 bits for a 16-bit
    // register); the bits read and store as `one` says.
    void InjectStuckBits(int idx, uint32_t mask, bool one);
    void InjectAlias(int a, int b);
    void ClearFaults();

    // All registers 0, the version register to the given value, register 5's
    // capability bits to the variant's; faults cleared.
    void Reset(uint32_t version = kDefaultFpgaVersion);
    FpgaVariant Variant() const;

private:
    struct Stuck {
        int idx;
        uint32_t mask;
        bool one;
    };
    // The violation an access would be, or false when it is taken.
    bool Refused(uint32_t off, int width, bool write, ViolationKind& kind) const;
    uint32_t ApplyStuck(int idx, uint32_t v) const;
    void StoreMasked(int idx, uint32_t v);  // CPU store of a register's full value

    uint8_t m_slots[4 * kFpgaRegCount] = {};
    FpgaVariant m_variant;
    std::vector<Stuck> m_stuck;
    std::vector<std::pair<int, int>> m_alias;
};

// The process-wide register block, mapped by the board at FpgaRegAddr(0).
SimFpgaRegs& FpgaRegs();

}  // namespace sim
