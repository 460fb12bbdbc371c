// Device definition of this build: the Hynix multi-chip package H9DA4GH2GJBMCR
// in its FBGA137 package on socket adapter 380. A NAND flash of 4096 blocks of
// 64 pages of 2048 + 128 bytes on a 16-bit bus, maker code 0xAD, device code
// 0xBC.
//
// Each table exists twice: the pristine original (const) and the working copy
// the algorithm is given (the NAND algorithm replaces the expected device code
// per die while it runs). AlgoCreate copies the originals into the working
// copies before it builds the algorithm, so every algorithm starts from the
// pristine tables. Only one algorithm made from these tables may live at a
// time (the module makes exactly one).
#pragma once

#include <array>
#include <cstdint>

#include "DevParms.h"

namespace HYN_H9DA4GH2GJBMCR_FBGA137_W380 {

constexpr uint32_t kNumPinEntries = 130;
constexpr uint32_t kNumSectorEntries = 2;  // the first and the last sector

// Pristine originals.
extern const DEVPARMS kDevParms;
extern const std::array<DEVSECTORS, kNumSectorEntries> kDevSectors;
extern const std::array<DEVPINS, kNumPinEntries> kDevPins;
extern const StdNandParamsPins kNandParamsPins;

// Working copies, handed to the algorithm and, through it, to the host.
extern DEVPARMS devParms;
extern std::array<DEVSECTORS, kNumSectorEntries> devSectors;
extern std::array<DEVPINS, kNumPinEntries> devPins;
extern StdNandParamsPins nandParamsPins;

// The working copies back to the originals.
void TablesRestore();

}  // namespace HYN_H9DA4GH2GJBMCR_FBGA137_W380
