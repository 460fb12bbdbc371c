// The simulated programmer's timing figures, in one place. Everything runs
// on the virtual clock (SimClock); these are the figures the models charge.
//
// NAND device (the defaults of NandBehaviour, this build's device):
//   tR      25 us    page read, array to page register
//   tPROG  200 us    page program, from the confirm cycle (0x10)
//   tBERS    2 ms    block erase, from the confirm cycle (0xD0)
//   tRST     5 us    reset of an idle device; 500 us when it cuts a program
//                    or erase short
//   tCYC    41 ns    the fastest write or read cycle the device takes (the
//                    controller's fastest machine cycle, 2 clocks of 48 MHz)
// A device operation starts when its last cycle reaches the device: a
// program's tPROG after the data-in and the confirm, a read's tR after the
// confirm, whoever drives the cycles.
//
// FPGA state machine: one machine cycle is (2 + wait states) clocks of
// 48 MHz (the wait states are configuration bits 12-14): 41 ns with none,
// 187 ns with the most (7). The busy-wait register counts clocks of 48 MHz.
// The mass-storage block takes 10 us per 512-byte unit.
//
// Processor bus (the board's memory controller): a bus clock of 20 ns
// (50 MHz). An access through a chip select takes (2 + wait states) clocks
// per transfer (the wait states are the chip select's option register bits
// 4-7, which the module sets) and one transfer per port width: a 32-bit
// access on the FPGA's 16-bit port is two transfers. The processor's
// internal memory map takes 2 clocks; an address outside every chip select
// and the internal map (peripherals the board decodes itself: the
// mass-storage block) takes one transfer of a 32-bit port with 3 wait
// states. The simulation charges no time for the module's instructions, so
// each access also carries the processor's own time around it: 360 ns, what
// the code between two accesses of a poll or data loop takes. With the
// board's default 5 wait states a 16-bit FPGA access then costs
// 140 + 360 = 500 ns, a 32-bit one 280 + 360 = 640 ns. (The device
// descriptions' poll counts are made for that pace: 3000 polls of an erase
// must outlast tBERS.)
//
// The device-bound time of a page (what no road can beat): program =
// (command + address cycles + data units + confirm) x tCYC + tPROG;
// verify = (command + address cycles + confirm) x tCYC + tR + data units x
// tCYC.
#pragma once

#include <cstdint>

namespace sim::timing {

constexpr uint64_t kReadNs = 25000;
constexpr uint64_t kProgramNs = 200000;
constexpr uint64_t kEraseNs = 2000000;
constexpr uint64_t kResetNs = 5000;
constexpr uint64_t kResetAbortNs = 500000;
constexpr uint64_t kDeviceCycleNs = 41;

constexpr uint32_t kSmClockMHz = 48;
constexpr uint64_t SmCycleNs(uint32_t waitStates) { return (2u + waitStates) * 1000u / kSmClockMHz; }
constexpr uint64_t SmClocksNs(uint64_t clocks) { return clocks * 1000u / kSmClockMHz; }
constexpr uint64_t kMsUnitNs = 10000;

constexpr uint32_t kBusClockNs = 20;
constexpr uint32_t kInternalAccessClocks = 2;
constexpr uint32_t kOffChipSelectWaitStates = 3;
constexpr uint32_t kProcessorNsPerAccess = 360;
// One access: transfers of the port width, each (2 + wait states) clocks,
// and the processor's time around it.
constexpr uint32_t BusAccessNs(int width, int portWidth, uint32_t waitStates) {
    const uint32_t transfers = width > portWidth ? static_cast<uint32_t>(width / portWidth) : 1u;
    return transfers * (2u + waitStates) * kBusClockNs + kProcessorNsPerAccess;
}
constexpr uint32_t InternalAccessNs() { return kInternalAccessClocks * kBusClockNs + kProcessorNsPerAccess; }

// Device-bound times of one page of `units` data cycles with `addrCycles`
// address cycles.
constexpr uint64_t DeviceBoundProgramNs(uint32_t addrCycles, uint32_t units) {
    return (1u + addrCycles + units + 1u) * kDeviceCycleNs + kProgramNs;
}
constexpr uint64_t DeviceBoundVerifyNs(uint32_t addrCycles, uint32_t units) {
    return (1u + addrCycles + 1u) * kDeviceCycleNs + kReadNs + uint64_t{units} * kDeviceCycleNs;
}

}  // namespace sim::timing
