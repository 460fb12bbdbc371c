// The FPGA's indexed host registers, as far as the host and the frame use
// them: register n sits in a 4-byte big-endian slot at kFpgaBase + 0x100 + 4n;
// a 16-bit register uses the first two bytes of its slot. The full NAND
// controller model grows on top of this block.
//
// Bus rules of the block (offsets relative to FpgaRegAddr(0)):
//  - 32-bit access at the slot start, or 16-bit access at the slot start
//    (the first two bytes); any other width or position is BusWidth;
//  - the version register (kVersion) is read-only and 32-bit: any write to it
//    is BusReadOnly, a 16-bit read of it is BusWidth.
#pragma once

#include <cstdint>
#include <mutex>

#include "SimBus.h"

namespace sim {

constexpr hw::BusAddr kFpgaBase = 0xFA400000;
constexpr int kFpgaRegCount = 32;
constexpr hw::BusAddr FpgaRegAddr(int idx) { return kFpgaBase + 0x100u + 4u * static_cast<uint32_t>(idx); }
constexpr uint32_t kFpgaRegBlockSize = 4u * kFpgaRegCount;

// Register numbers the host hands out through RegisterAddrGet.
namespace fpgareg {
constexpr int kMode = 5;         // 16-bit: bit 9 single socket, 7 GNG wait state, 12 oscillator on
constexpr int kDutControl = 6;   // 16-bit: bits 12-15 active DUTs, 8-9 read DUT, 11 byte swap
constexpr int kOscControl = 8;   // 32-bit: bit 31 oscillator disabled
constexpr int kVersion = 12;     // 32-bit, read-only: revision << 24 | version
constexpr int kOscFreq = 21;     // 32-bit: bits 16-23 frequency code
constexpr int kNandMode = 26;    // 16-bit: 4 legacy, 1 and 10 address shifts, 8 legacy control
}  // namespace fpgareg

constexpr uint32_t kDefaultFpgaVersion = 0x00000010;

class SimFpgaRegs final : public Region {
public:
    bool Read(uint32_t off, int width, uint32_t& value) override;
    bool Write(uint32_t off, int width, uint32_t value) override;
    ViolationKind RefusalKind(uint32_t off, int width, bool write) override;

    // Back-door access for the simulated host and for tests (no bus cycle, no
    // time, no rule: Poke32 also sets the version register). An index outside
    // 0..31 is a programming fault and aborts.
    uint32_t Peek32(int idx) const;
    void Poke32(int idx, uint32_t v);
    uint16_t Peek16(int idx) const;  // the first two bytes of the slot
    void Poke16(int idx, uint16_t v);

    // All registers 0, the version register to the given value.
    void Reset(uint32_t version = kDefaultFpgaVersion);

private:
    mutable std::mutex m_mu;
    uint8_t m_slots[4 * kFpgaRegCount] = {};
};

// The process-wide register block, mapped by the board at FpgaRegAddr(0).
SimFpgaRegs& FpgaRegs();

}  // namespace sim
