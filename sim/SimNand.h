// The simulated NAND package in one socket, as the FPGA controller model
// drives it: the controller resolves the adapter wiring and the pin levels and
// hands the package the device-side signals of each bus cycle.
//
// A package holds one or more dies, each with its own chip enable (a
// programmer pin of the adapter wiring), identification bytes and array.
// Storage is sparse: a page that was never programmed reads all ones; a
// programmed page's contents are shared by content with every other page
// that holds the same units, on any package (SimNandPages.h), and copied on
// write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SimTiming.h"

namespace sim {

// Geometry of one die.
struct NandGeometry {
    uint32_t blocks = 4096;
    uint32_t pagesPerBlock = 64;
    uint32_t mainUnits = 1024;  // per page, in bus units (16-bit words on x16)
    uint32_t spareUnits = 64;
    int width = 16;             // 8 or 16
    int colCycles = 2;
    int rowCycles = 3;
    bool largePage = true;      // 0x00/0x30 read; else small-page 0x00/0x01/0x50
};

// The device-side levels during one strobe. ceLowMask: bit d set when the
// chip enable of die d is low.
// timeNs: the moment the strobe reaches the device, when the controller
// applies cycles ahead of the clock (its state machine); kNow: the clock's
// present time.
struct NandSignals {
    static constexpr uint64_t kNow = ~uint64_t{0};
    uint32_t ceLowMask = 0;
    bool cle = false;
    bool ale = false;
    bool wpLow = false;
    uint64_t timeNs = kNow;
};

// Factory marks and injected faults of one package.
struct NandFaults {
    std::set<uint32_t> factoryBad;        // blocks with a factory bad-block mark
    uint16_t factoryMarkValue = 0x0000;   // value of spare word 0 in the mark pages
    int wrongIdIndex = -1;                // identification byte to corrupt (-1 none)
    uint8_t wrongIdValue = 0;
    bool dead = false;                    // floats on every read
    bool stuckBusy = false;               // busy for ever after the next program/erase at (block, page)
    uint32_t stuckBusyBlock = 0, stuckBusyPage = 0;
    std::set<uint64_t> programFail;       // (block << 32 | page): program FAIL, data partly written
    std::set<uint32_t> eraseFail;         // erase FAIL
    // Read bit flips: (block << 32 | page) -> list of (unit index, bit mask);
    // persistent flips show on every read, transient ones on the next read only.
    std::map<uint64_t, std::vector<std::pair<uint32_t, uint16_t>>> persistentFlips;
    std::map<uint64_t, std::vector<std::pair<uint32_t, uint16_t>>> transientFlips;
    // Die the faults above apply to (block numbers are the die's own);
    // -1: every die of the package.
    int faultDie = -1;
    // Pages and unit (column) of the factory bad-block mark.
    std::vector<uint32_t> markPages = {0, 1};
    static constexpr uint32_t kFirstSpareUnit = 0xFFFFFFFFu;
    uint32_t markColumn = kFirstSpareUnit;  // unit of the mark; default: spare unit 0
    // Spare units that carry the mark instead (empty: markColumn).
    std::vector<uint32_t> markSpareUnits;
};

// One-time programmable area: entered by a run of command cycles, left by a
// reset. In it the row addresses select OTP pages; each takes one program.
struct NandOtp {
    bool supported = false;
    std::vector<uint8_t> enterSequence;   // at most 14 command cycles, nothing between them
    uint32_t firstRow = 0;                // OTP rows: [firstRow, firstRow + rows)
    uint32_t rows = 0;
    uint8_t programConfirm = 0x10;
    uint8_t readConfirm = 0x30;
};

// Timing and the behaviour switches of a device type.
struct NandBehaviour {
    uint8_t readyMask = 0x60;             // status bits that read 1 when ready (bits 5 and 6)
    // 0x00 0x30 with no address cycles re-reads the latched page (a device
    // type that documents it); otherwise it is a protocol violation.
    bool readConfirmWithoutAddress = false;
    uint32_t partialProgramLimit = 4;     // programs per page between erases
    uint64_t tReadNs = timing::kReadNs;   // the figures: SimTiming.h
    uint64_t tProgNs = timing::kProgramNs;
    uint64_t tEraseNs = timing::kEraseNs;
    uint64_t tResetNs = timing::kResetNs;
    uint64_t tResetAbortNs = timing::kResetAbortNs;  // reset that interrupts a program or erase
    NandOtp otp;
};

// Tolerated oddities and noteworthy semantics the package counts (each one
// also adds a line to Notes()).
enum class NandEvent : uint8_t {
    NopExceeded,            // a page programmed more often than the partial-program limit
    OutOfOrderProgram,      // a page below the block's highest programmed page
    NeedsZeroToOne,         // program data with a 1 over a programmed 0 (kept 0)
    Aborted,                // reset (or power loss) during a program or erase
    WriteProtected,         // program or erase ignored with WP# low
    ReadSetupAbandoned,     // 0x00 + address left by 0x70
    ProgramSetupAbandoned,  // 0x80 + address (no data) left by another command
    CeHighInSequence,       // chip enable high inside a command sequence
    UpperBitsIgnored,       // x16: D8-D15 not 0 on a command or address cycle
    RereadWithoutAddress,   // 0x00 0x30 with no address, where the device allows it
    OtpEntered,
    OtpReprogram,           // second program of an OTP page (fails)
    IdPastEnd,              // identification read beyond the configured bytes (repeats)
    Count_
};
const char* ToString(NandEvent e);

class SimNandPackage {
public:
    struct DieConfig {
        int cePin = 8;              // programmer pin of this die's chip enable
        uint8_t id[5] = {0xAD, 0xBC, 0x10, 0x95, 0x54};
    };

    SimNandPackage(const NandGeometry& geom, std::vector<DieConfig> dies);
    ~SimNandPackage();

    const NandGeometry& Geometry() const;
    size_t DieCount() const;
    int CePinOfDie(size_t die) const;

    // Power: cycles while unpowered are violations; the first command after
    // power-on must be a reset (0xFF).
    void SetPowered(bool on);
    bool Powered() const;

    // One write strobe (WE) with the data lines, one read strobe (RE)
    // returning the data lines. A read that reaches no selected, powered,
    // live die returns the floating value.
    void WeStrobe(const NandSignals& s, uint16_t data);
    uint16_t ReStrobe(const NandSignals& s);
    // True when some die is selected by ceLowMask.
    bool Reaches(uint32_t ceLowMask) const;
    // Page-level data paths, for a controller that moves a whole page: a
    // run of n data-in cycles (write strobes with CLE and ALE low) or n
    // data-out cycles (read strobes), all with the same signals. The run is
    // taken at once only where it is exactly what n single strobes would do
    // and none of them breaks a protocol rule: a powered, live device with
    // one die selected, a program open (0x80, address, first data cycle)
    // and room for the run in the page, or page data to read with the run
    // inside the page, and the die not busy. Otherwise nothing happens and
    // the answer is false: the caller then strobes the run one cycle at a
    // time, where every check fires as usual.
    bool DataIn(const NandSignals& s, const uint16_t* data, uint32_t n);
    bool DataOut(const NandSignals& s, uint16_t* out, uint32_t n);
    // True when a read strobe with these signals would give a busy status
    // and change nothing but the trace: a controller that polls the status
    // may then leave that read out. (A status read of an x16 die in status
    // output that is busy at s.timeNs, with its chip enables as they were.)
    bool StatusBusyAt(const NandSignals& s);

    NandFaults& Faults();
    NandBehaviour& Behaviour();

    // Optional: the controller reports every change of the chip-enable
    // levels, so that a chip enable raised inside a sequence is noted even
    // on a one-die package.
    void ChipEnables(uint32_t ceLowMask);
    // Back door for tests and for the image check: a page's units as stored.
    std::vector<uint16_t> PeekPage(size_t die, uint32_t block, uint32_t page) const;
    void PokePage(size_t die, uint32_t block, uint32_t page, const std::vector<uint16_t>& units);
    bool PageProgrammed(size_t die, uint32_t block, uint32_t page) const;
    uint32_t ProgramCount(size_t die, uint32_t block, uint32_t page) const;
    // Applies the factory marks of Faults() to the array (not counted as
    // programs).
    void ApplyFactoryMarks();
    // Rows (block * pagesPerBlock + page) programmed since their last erase.
    std::set<uint32_t> ProgrammedRows(size_t die) const;
    uint32_t EraseCount(size_t die, uint32_t block) const;
    // A page whose program, or a block whose erase, a reset or power loss cut short.
    bool PageCorrupt(size_t die, uint32_t block, uint32_t page) const;
    // Pages that hold data (sparse storage size).
    size_t StoredPages(size_t die) const;
    std::vector<uint16_t> PeekOtpPage(size_t die, uint32_t row) const;
    // An OTP program of the row was cut short (reset or power loss).
    bool OtpPageCorrupt(size_t die, uint32_t row) const;
    bool InOtpMode(size_t die) const;

    // Value a floating bus reads (seeded pseudo-random, or fixed).
    void SetFloatFixed(bool fixed, uint16_t value = 0xFFFF);
    void SetFloatSeed(uint32_t seed);

    // Per-package cycle trace for golden tests; off until turned on.
    struct Cycle {
        enum Kind : uint8_t { Cmd, Addr, DataIn, DataOut } kind;
        uint32_t ceLowMask;
        uint16_t value;
    };
    const std::vector<Cycle>& Trace() const;
    void ClearTrace();
    void SetTraceEnabled(bool on);
    // The trace keeps at most this many cycles (default 1 << 18) and counts
    // the rest, so a whole-device operation does not hold them all.
    void SetTraceLimit(size_t cycles);
    size_t TraceDropped() const;

    // Notes: things the device tolerates but a test may want to see.
    // At most 4096 lines are kept; the counters below count every event.
    const std::vector<std::string>& Notes() const;
    uint32_t EventCount(NandEvent e) const;
    void ClearNotes();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sim
