// Records of a device definition: the device parameters, the sector table,
// the pin table and the NAND parameters with pins. One device definition file
// per build fills them (devices/) and provides AlgoCreate.
//
// The records are plain; their fields are in the order the host and the
// device definitions rely on. The tables live in writable memory: the NAND
// algorithm replaces the expected device code per die while it runs.
#pragma once

#include <cstdint>

class KVAlgorithm;

// Device parameters.
struct DEVPARMS {
    uint32_t reserved0;        // not read by the module
    uint32_t adapterNum;       // programmer's socket adapter number
    uint16_t reserved1;        // not read by the module
    uint16_t id1;              // expected 1st identification byte (maker)
    uint16_t id2;              // expected 2nd identification byte (device; replaced per die)
    uint8_t busWidth;          // 8 or 16
    uint8_t reserved2;         // not read
    uint32_t deviceWords;      // device size in bus words, spare areas included
    uint32_t numSectors;       // FlashAlg::GetNumSectors
    uint16_t numPins;          // entries of the pin table
    uint16_t supply[3];        // values for FlashProgAPI::SupplySet0, 1, 2
    uint32_t reserved3;        // not read
    uint32_t eraseTimeout;     // busy polls allowed after an erase
    uint32_t programTimeout;   // busy polls allowed after a page program
    uint32_t reserved4;        // not read
    uint32_t bbMarkPos;        // bit 15 set: bits 0-14 are the mark's spare-word position
    uint32_t flags1;           // first flag word (DEVFLAG1_*)
    uint32_t flags2;           // second flag word (DEVFLAG2_*)
    uint32_t flags3;           // third flag word (DEVFLAG3_*)
    uint32_t reserved5[5];     // not read
};

// Bad-block mark position word.
constexpr uint32_t DEVPARMS_BBMARK_GIVEN = 0x8000;  // bits 0-14 hold the position
constexpr uint32_t DEVPARMS_BBMARK_POS_MASK = 0x7FFF;

// First flag word.
constexpr uint32_t DEVFLAG1_LARGE_PAGE = 0x01;          // two-cycle read 0x00 / 0x30
constexpr uint32_t DEVFLAG1_LARGE_PAGE_IRQ_OFF = 0x10;  // large page; 8-bit page data with interrupts off
constexpr uint32_t DEVFLAG1_ADDR_PER_DUT = 0x100;
constexpr uint32_t DEVFLAG1_PROG_STATUS_AT_ONCE = 0x1000;
constexpr uint32_t DEVFLAG1_CE_PULSE_AFTER_CMD = 0x10000;
constexpr uint32_t DEVFLAG1_CE_PULSE_BEFORE_ID = 0x20000;
constexpr uint32_t DEVFLAG1_READY_BIT_GIVEN = 0x800000;  // ready bit = bits 20-22
constexpr uint32_t DEVFLAG1_READY_BIT_SHIFT = 20;
constexpr uint32_t DEVFLAG1_READY_BIT_MASK = 0x7;

// Second flag word.
constexpr uint32_t DEVFLAG2_RESET_BEFORE_PROGRAM = 0x01;
constexpr uint32_t DEVFLAG2_DIE_RESET_AFTER_ID_CHECK = 0x02;
constexpr uint32_t DEVFLAG2_RESET_BEFORE_READ = 0x04;
constexpr uint32_t DEVFLAG2_ERASE_DEVICE_RESET = 0x08;
constexpr uint32_t DEVFLAG2_DIE_RESET_AFTER_VERIFY = 0x10;
constexpr uint32_t DEVFLAG2_FF_BEFORE_DUT_CHANGE = 0x20;
constexpr uint32_t DEVFLAG2_RESET_BEFORE_MARK_READ = 0x40;
constexpr uint32_t DEVFLAG2_BUSY_DELAY_SHIFT = 8;  // n in bits 8-11: 50 x (2^n - 1) us
constexpr uint32_t DEVFLAG2_BUSY_DELAY_MASK = 0xF;

// Third flag word.
constexpr uint32_t DEVFLAG3_ERASE_THROUGH_SCHEME = 0x01;
constexpr uint32_t DEVFLAG3_STATUS_CMD_EVERY_POLL = 0x02;
constexpr uint32_t DEVFLAG3_FORCE_CPU_DRIVEN = 0x04;
constexpr uint32_t DEVFLAG3_MARK_PAGES_MASK = 0x70;
constexpr uint32_t DEVFLAG3_MARK_00_BAD = 0x80;
constexpr uint32_t DEVFLAG3_DIES_SHIFT = 8;  // dies - 1 in bits 8-11
constexpr uint32_t DEVFLAG3_DIES_MASK = 0xF;
constexpr uint32_t DEVFLAG3_SUBTRACT_STARTBLK = 0x1000;
constexpr uint32_t DEVFLAG3_VERIFY_ADDR_IRQ_OFF = 0x40000000;
constexpr uint32_t DEVFLAG3_SUPPLY2_FIRST = 0x80000000;

// One entry of the sector table: first and last bus-word address.
//
// The sector table of a device definition holds the first and the last sector
// of a uniform layout, not one entry per sector: FlashAlg::SectorGet is the
// one way to look a sector up by its number.
struct DEVSECTORS {
    uint32_t start;
    uint32_t end;
};

// One entry of the pin table, handed to the host (the module does not read it).
struct DEVPINS {
    uint32_t code;  // pin function code
    uint32_t kind;
};
constexpr DEVPINS DEVPINS_UNUSED = {31, 0};

// NAND parameters with pins (the standard StdNand constructor's form).
struct StdNandParamsPins {
    uint32_t devBlocks;       // blocks of the device
    uint32_t imageBlocks;     // blocks of the free-page tables and the scheme
    uint32_t pagesPerBlock;
    uint32_t badBlocksMax;    // bad blocks allowed
    uint32_t mainWords;       // main-area words per page
    uint32_t spareWords;      // spare-area words per page
    uint32_t aleStyle;        // address-cycle style
    uint32_t readTimeout;     // busy polls allowed for a page read
    uint32_t resetTimeout;    // busy polls allowed after a reset
    uint32_t pinWE;
    uint32_t pinOE;
    uint32_t pinALE;
    uint32_t pinCLE;
    uint32_t pinCE;
    uint32_t pinSE;
    const char* bbSchemeSetting;  // setting that selects the scheme; null: "Bad block handling type"
    uint32_t hostBlockOffset;     // added to a block number when the host is asked about it
    uint8_t reserved;             // not read
    uint8_t waitStates;           // wait states of the controller's state machine
};

// The device definition's factory: builds the build's algorithm object and
// returns its KVAlgorithm interface, or null when no object could be made.
// Each call starts from the definition's pristine tables.
KVAlgorithm* AlgoCreate();
