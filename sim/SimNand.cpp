// Simulated NAND package: one or more dies behind their own chip enables,
// each with a command decoder, a page register and a sparse cell array.
//
// The decoder is strict about the protocol the programmer must follow (every
// break is a Device violation, recorded once, after which the die ignores
// address and data cycles until the next command) and lenient where real
// parts are (those cases only add an event and a note).
#include "SimNand.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "SimClock.h"
#include "SimNandPages.h"
#include "Violations.h"

namespace sim {

namespace {

// Only the stored text stops at this many notes; Event keeps counting past it, so the counters
// stay exact.
constexpr size_t kNoteLimit = 4096;
// 1 << 18 is 262144 cycles. Later cycles are counted as dropped, so the trace keeps the start of a
// run and not its end.
constexpr size_t kDefaultTraceLimit = size_t{1} << 18;
// Added to the current time this wraps, so busyUntil means nothing for a stuck die. Busy and
// StatusBusyAt therefore look at the stuck flag before they compare times.
constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

// Text beyond 255 characters is cut by vsnprintf. The format attribute lets the compiler check the
// arguments against the format string.
[[gnu::format(printf, 1, 2)]] std::string Fmt(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// The input side of the decoder: what the next command, address or data cycle means. It is kept
// apart from Output, because a die can stream status or data to read strobes while no sequence is
// open.
enum class Phase : uint8_t {
    Idle,       // no sequence open
    ReadSetup,  // 0x00 (or 0x01/0x50) seen, collecting the address
    ProgAddr,   // 0x80 seen, collecting the address
    ProgData,   // 0x80 + address + data: waiting for the confirm
    EraseAddr,  // 0x60 seen, collecting the row address
    IdAddr,     // 0x90 seen, collecting the one address cycle
    Ignoring,   // after a violation: address and data ignored until a command
};

// What a read strobe returns. None makes a read strobe a violation.
enum class Output : uint8_t { None, Data, Status, Id };

// The operation that occupies the die. It stays set after its time has run out until Busy looks at
// it, so test it through Busy first wherever the difference matters.
enum class BusyOp : uint8_t { None, Read, Program, Erase, Reset };

// A record may have programs above 0 and still null data, when only all-ones data was programmed
// into an erased page. It may also hold data with programs at 0, when the page came from PokePage
// or ApplyFactoryMarks.
struct PageRec {
    NandPages::Ref data;     // null: all ones; shared by content, never changed in place
    uint32_t programs = 0;   // programs since the last erase
};

// The block takes the upper 32 bits and the page the lower 32, so two pages cannot share a key:
// block 2, page 3 gives 0x0000000200000003.
uint64_t FlipKey(uint32_t block, uint32_t page) { return (uint64_t{block} << 32) | page; }

}  // namespace

// Event puts this text in front of each note. Count_ is the number of events and not an event, so
// it falls through to "?".
const char* ToString(NandEvent e) {
    switch (e) {
        case NandEvent::NopExceeded: return "partial-program limit exceeded";
        case NandEvent::OutOfOrderProgram: return "page below the block's highest programmed page";
        case NandEvent::NeedsZeroToOne: return "program data needs 0->1";
        case NandEvent::Aborted: return "program or erase aborted";
        case NandEvent::WriteProtected: return "program or erase with WP# low";
        case NandEvent::ReadSetupAbandoned: return "read set-up abandoned by status";
        case NandEvent::ProgramSetupAbandoned: return "program set-up without data abandoned";
        case NandEvent::CeHighInSequence: return "CE# high inside a sequence";
        case NandEvent::UpperBitsIgnored: return "x16 upper bits of a command or address ignored";
        case NandEvent::RereadWithoutAddress: return "0x00 0x30 without address re-reads the page";
        case NandEvent::OtpEntered: return "OTP mode entered";
        case NandEvent::OtpReprogram: return "OTP page programmed twice";
        case NandEvent::IdPastEnd: return "identification read past the configured bytes";
        case NandEvent::Count_: break;
    }
    return "?";
}

// One die: the cell array with its bookkeeping, the page register with the decoder state, and the
// busy and status state. ClearVolatile resets most of the decoder and status part; the array, the
// erase counts and the corrupt marks outlive resets and power cycles.
struct Die {
    SimNandPackage::DieConfig cfg;
    // Array.
    std::unordered_map<uint32_t, PageRec> pages;      // row -> page
    // A block has no entry until its first program after an erase, so that first program may go to
    // any page without an out-of-order event.
    std::unordered_map<uint32_t, uint32_t> highest;   // block -> highest programmed page
    // Counts erases that took effect; ones refused by WP#, failed or stuck leave it alone.
    std::unordered_map<uint32_t, uint32_t> erases;    // block -> erase count
    // Marks only: the cell contents are not altered when an operation is cut short. An erase that
    // succeeds removes the marks of its block and of the rows in it.
    std::set<uint32_t> corruptRows, corruptBlocks;
    // The presence of a row means it has been programmed. No operation removes an entry, so an OTP
    // page takes its data once.
    std::unordered_map<uint32_t, std::vector<uint16_t>> otpPages;
    std::set<uint32_t> corruptOtpRows;  // OTP programs cut short
    // Page register and the decoder.
    std::vector<uint16_t> reg;
    std::vector<uint8_t> loaded;  // units loaded by data cycles of the open program
    // True while the register holds a page that was read. 0x80 clears it because it refills the
    // register, and 0x00 after a status read checks it before it returns to data output.
    bool regValid = false;
    // The next unit a data cycle stores or a read cycle returns. It may reach Units(), which means
    // the page end, and must be checked before it is used as an index.
    uint32_t column = 0;
    Phase phase = Phase::Idle;
    Output out = Output::None;
    // The longest legal address is 2 column and 4 row cycles. Cycles beyond 8 are counted in
    // addrCount but not stored, so the length checks still see that there were too many.
    uint8_t addr[8] = {};
    uint32_t addrCount = 0;
    // Set by a read start and dropped by a reset or a power change. It guards the re-read that
    // 0x30 without an address performs with latchedCol and latchedRow.
    bool latched = false;
    uint32_t latchedCol = 0, latchedRow = 0;
    // Decoded from the address at the first data cycle, so it is meaningful only in ProgData.
    uint32_t progRow = 0;
    // Limits running past the page end to one violation. A new read or a new 0x80 arms it again.
    bool pastEndNoted = false;
    uint32_t idIndex = 0;
    // It outlives a program: 0x50 followed by several 0x80 sequences keeps programming the spare
    // area until another read command, a reset or a power change.
    uint8_t pointer = 0x00;   // small page: area of the next read/program (0x00, 0x01, 0x50)
    uint8_t readPointer = 0x00;
    // State.
    bool resetSeen = false;
    BusyOp busyOp = BusyOp::None;
    uint64_t busyUntil = 0;
    uint32_t busyRow = 0;
    bool busyOtp = false;  // the program running is an OTP page's
    // Set by an injected fault and cleared only by a power change. A reset leaves it set.
    bool stuck = false;
    // Becomes bit 0 of the status. Every read, program, erase or reset start clears it, so it
    // speaks for the latest operation only.
    bool fail = false;
    bool protectedOp = false;  // last program/erase refused by WP#
    bool otpMode = false;
    // How many bytes of the OTP enter sequence have matched so far. An address or data cycle sets
    // it back to 0, so the sequence must be command cycles in a row.
    size_t otpMatch = 0;
    // The chip enable level at the last look; TrackCe compares against it to find the low-to-high
    // edge.
    bool selected = false;
    // Keeps CeHighInSequence to one event per sequence, however often CE# toggles inside it.
    bool ceNoted = false;
};

// The package behind the public class. A strobe sets the time, is checked for power and latch
// levels, updates the chip enables, picks one die and is then handled by Command, Address, Data or
// Read. DataIn and DataOut take a run of data cycles in one step, but only when the strobes would
// have gone through without an event or violation.
struct SimNandPackage::Impl {
    NandGeometry geom;
    std::vector<Die> dies;
    NandFaults faults;
    NandBehaviour beh;
    bool powered = false;
    bool traceOn = false;
    std::vector<Cycle> trace;
    size_t traceLimit = kDefaultTraceLimit;
    size_t traceDropped = 0;
    std::vector<std::string> notes;
    uint32_t events[static_cast<size_t>(NandEvent::Count_)] = {};
    bool floatFixed = false;
    uint16_t floatValue = 0xFFFF;
    // The seed must not be 0, since the shift and XOR steps in Float map 0 to 0 for good.
    uint32_t floatState = 0x2545F491u;

    uint32_t Units() const { return geom.mainUnits + geom.spareUnits; }
    uint32_t Rows() const { return geom.blocks * geom.pagesPerBlock; }
    uint32_t AddrCycles() const { return static_cast<uint32_t>(geom.colCycles + geom.rowCycles); }
    uint16_t Ones() const { return geom.width == 8 ? 0x00FF : 0xFFFF; }
    // A negative faultDie applies the injected faults to every die; otherwise only the die with
    // that index gets them.
    bool Applies(size_t d) const { return faults.faultDie < 0 || static_cast<size_t>(faults.faultDie) == d; }

    // Undriven lines read as pseudo-random values from a xorshift generator. Each draw advances
    // one shared state, so the same strobes with the same seed give the same values, and an extra
    // or missing draw changes all later ones.
    uint16_t Float() {
        if (floatFixed) return floatValue;
        uint32_t x = floatState;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        floatState = x;
        return static_cast<uint16_t>(x >> 8);
    }
    // x8 parts leave D8-D15 floating.
    uint16_t Bus(uint16_t v) {
        // With v = 0xE0 and a draw of 0x1234 the result is 0x12E0. An x16 value passes through
        // without a draw.
        return geom.width == 8 ? static_cast<uint16_t>((v & 0xFF) | (Float() & 0xFF00)) : v;
    }

    // The text is appended after Fmt has built the prefix, so it is not cut a second time by the
    // buffer in Fmt.
    void Violation(size_t d, uint32_t row, const std::string& text) {
        Violations::Record(ViolationKind::Device, row, Fmt("NAND die %zu: ", d) + text);
    }
    // The count goes up even when the list of notes is full.
    void Event(NandEvent e, const std::string& text) {
        ++events[static_cast<size_t>(e)];
        if (notes.size() < kNoteLimit) notes.push_back(std::string(ToString(e)) + ": " + text);
    }
    void Trace(Cycle::Kind kind, uint32_t ce, uint16_t v) {
        if (!traceOn) return;
        if (trace.size() < traceLimit)
            trace.push_back(Cycle{kind, ce, v});
        else
            ++traceDropped;
    }

    // The time of the strobe being decoded (NandSignals::timeNs).
    uint64_t now = 0;
    // Has to run before any call of Busy or StartBusy, because both work with this stored time and
    // not with the clock.
    void StrobeTime(const NandSignals& s) { now = s.timeNs == NandSignals::kNow ? SimClock::NowNs() : s.timeNs; }

    // Ends an operation lazily: there is no timer, and the first look at or after busyUntil sets
    // busyOp to None. A call can therefore change the die.
    bool Busy(Die& die) {
        if (die.busyOp == BusyOp::None) return false;
        if (die.stuck) return true;
        // The end time itself counts as ready: an operation started at 1000 for 200 ns is busy at
        // 1199 and ready at 1200.
        if (now >= die.busyUntil) {
            die.busyOp = BusyOp::None;
            return false;
        }
        return true;
    }
    // Clears busyOtp each time, so an OTP program has to set that flag after this call.
    void StartBusy(Die& die, BusyOp op, uint64_t ns, uint32_t row) {
        die.busyOp = op;
        die.busyUntil = now + ns;
        die.busyRow = row;
        die.busyOtp = false;
    }
    // A bare 0x00 does not count as an open sequence, because it may only switch from status back
    // to data output, after which CE# can rise freely.
    static bool InSequence(const Die& die) {
        switch (die.phase) {
            case Phase::ReadSetup: return die.addrCount > 0;
            case Phase::ProgAddr:
            case Phase::ProgData:
            case Phase::EraseAddr:
            case Phase::IdAddr: return true;
            default: return false;
        }
    }
    // Looks at every die, including those the strobe does not address, since their CE# may have
    // risen at the same time. Only a change from selected to not selected is an event; the new
    // level is stored in any case.
    void TrackCe(uint32_t ceLowMask) {
        for (size_t d = 0; d < dies.size(); ++d) {
            Die& die = dies[d];
            const bool sel = (ceLowMask >> d) & 1u;
            if (!sel && die.selected && InSequence(die) && !die.ceNoted) {
                die.ceNoted = true;
                Event(NandEvent::CeHighInSequence, Fmt("die %zu", d));
            }
            die.selected = sel;
        }
    }
    // The die a strobe reaches: -1 none, -2 several (a violation).
    int Select(uint32_t ceLowMask) {
        // Shifting a 32-bit value by 32 is undefined, so 32 dies get the full mask directly. Two
        // dies give 0x3, and mask bits above that belong to no die here.
        const uint32_t all = dies.size() >= 32 ? 0xFFFFFFFFu : ((1u << dies.size()) - 1u);
        const uint32_t m = ceLowMask & all;
        if (m == 0) return -1;
        // m & (m - 1) clears the lowest set bit, so anything left means a second die: 0b0110
        // leaves 0b0100, while 0b0100 leaves 0.
        if ((m & (m - 1)) != 0) {
            Violations::Record(ViolationKind::Device, 0,
                               Fmt("NAND package: several dies selected at once (CE# low mask 0x%X)", m));
            return -2;
        }
        // The loop ends because exactly one bit of m is set at this point.
        int d = 0;
        while (!((m >> d) & 1u)) ++d;
        return d;
    }
    // Forgets the open sequence, the register contents, the status and OTP mode. It leaves the
    // busy fields, stuck, resetSeen and otpMatch to the callers, which treat them differently.
    void ClearVolatile(Die& die) {
        die.phase = Phase::Idle;
        die.out = Output::None;
        die.addrCount = 0;
        die.regValid = false;
        die.column = 0;
        die.latched = false;
        die.pointer = 0x00;
        die.fail = false;
        die.protectedOp = false;
        die.otpMode = false;
        die.ceNoted = false;
    }
    // Callers must have seen Busy return true first, since busyOp can outlive the operation. Reads
    // and resets change no cells, so nothing is marked for them.
    void MarkCorrupt(Die& die, size_t d, const char* why) {
        if (die.busyOp == BusyOp::Program && die.busyOtp) {
            die.corruptOtpRows.insert(die.busyRow);
            Event(NandEvent::Aborted, Fmt("die %zu OTP program of row %u cut by %s", d, die.busyRow, why));
        } else if (die.busyOp == BusyOp::Program) {
            die.corruptRows.insert(die.busyRow);
            Event(NandEvent::Aborted, Fmt("die %zu program of row %u cut by %s", d, die.busyRow, why));
        } else if (die.busyOp == BusyOp::Erase) {
            // An erase stores the first row of its block in busyRow, so the division gives the
            // block back.
            die.corruptBlocks.insert(die.busyRow / geom.pagesPerBlock);
            Event(NandEvent::Aborted,
                  Fmt("die %zu erase of block %u cut by %s", d, die.busyRow / geom.pagesPerBlock, why));
        }
    }

    // ---- commands ---------------------------------------------------------
    void Reset(size_t d) {
        Die& die = dies[d];
        uint64_t t = beh.tResetNs;
        // Returning before StartBusy keeps the endless operation in place, so the die goes on
        // reporting busy after the reset.
        if (die.stuck) {
            // A device stuck busy does not recover by a reset.
            ClearVolatile(die);
            die.resetSeen = true;
            return;
        }
        // Busy comes first because it sets busyOp to None when the operation has already ended; a
        // finished program is then not marked corrupt, and the normal reset time applies.
        if (Busy(die) && (die.busyOp == BusyOp::Program || die.busyOp == BusyOp::Erase)) {
            MarkCorrupt(die, d, "reset");
            t = beh.tResetAbortNs;
        }
        ClearVolatile(die);
        die.resetSeen = true;
        StartBusy(die, BusyOp::Reset, t, 0);
    }

    // Feeds one command byte to the OTP enter sequence. True means the byte belongs to the
    // sequence and must not be handled as a command. A byte that is also a known command counts
    // towards the match but still acts as usual, unless it completes the sequence.
    bool OtpTrack(Die& die, uint8_t c, bool known) {
        const NandOtp& otp = beh.otp;
        if (!otp.supported || otp.enterSequence.empty() || die.otpMode) return false;
        const auto& seq = otp.enterSequence;
        // For a sequence A B C, otpMatch goes 0, 1, 2; on C it reaches the length, returns to 0
        // and OTP mode is on. The mode then lasts until a reset or a power change.
        if (c == seq[die.otpMatch]) {
            if (++die.otpMatch == seq.size()) {
                die.otpMatch = 0;
                die.otpMode = true;
                return true;
            }
            return !known;
        }
        // A mismatch may itself be the start of a new try: with A B C, the input A A B C still
        // enters, as the second A sets the match to 1 again.
        die.otpMatch = (c == seq[0]) ? 1 : 0;
        return die.otpMatch == 1 && !known;
    }

    // Decodes the collected address; a column or row out of range is a
    // violation (false).
    bool Decode(size_t d, bool withColumn, uint32_t& col, uint32_t& row) {
        Die& die = dies[d];
        col = 0;
        row = 0;
        const uint32_t cc = withColumn ? static_cast<uint32_t>(geom.colCycles) : 0;
        // The lowest byte comes first: cycles 0x10, 0x02 give column 0x210, which is 528.
        for (uint32_t i = 0; i < cc; ++i) col |= uint32_t{die.addr[i]} << (8 * i);
        // The row bytes follow the column bytes, or start at addr[0] for an erase, which sends no
        // column. The bound of 4 keeps the shift within 32 bits.
        for (uint32_t j = 0; j < static_cast<uint32_t>(geom.rowCycles) && j < 4; ++j)
            row |= uint32_t{die.addr[cc + j]} << (8 * j);
        // A small-page column cycle counts from the start of the selected area: with 512 main
        // units, pointer 0x50 and column 5 give unit 517, and pointer 0x01 gives 261.
        if (withColumn && !geom.largePage) {
            const uint8_t p = die.phase == Phase::ReadSetup ? die.readPointer : die.pointer;
            if (p == 0x01) col += 256;
            if (p == 0x50) col += geom.mainUnits;
        }
        // Callers index the register with this column, so they must not go on after false.
        if (withColumn && col >= Units()) {
            Violation(d, row, Fmt("column %u out of range (page of %u units)", col, Units()));
            return false;
        }
        if (die.otpMode) {
            // The subtraction runs only when row is at least firstRow, so it cannot wrap, and no
            // sum of firstRow and rows is needed that might overflow.
            if (row < beh.otp.firstRow || row - beh.otp.firstRow >= beh.otp.rows) {
                Violation(d, row, Fmt("row 0x%X outside the OTP area", row));
                return false;
            }
        } else if (row >= Rows()) {
            Violation(d, row, Fmt("row 0x%X out of range (%u rows)", row, Rows()));
            return false;
        }
        return true;
    }

    // Loads the register at once and lets the busy time alone hold back the data: Read refuses
    // data cycles until tReadNs has passed. The caller must have checked col and row.
    void StartRead(size_t d, uint32_t col, uint32_t row) {
        Die& die = dies[d];
        const uint32_t units = Units();
        // Stays null for a page that was never programmed or was erased, which then reads as all
        // ones.
        const std::vector<uint16_t>* src = nullptr;
        if (die.otpMode) {
            auto it = die.otpPages.find(row);
            if (it != die.otpPages.end()) src = &it->second;
        } else {
            auto it = die.pages.find(row);
            if (it != die.pages.end() && it->second.data) src = it->second.data.get();
        }
        if (src)
            std::copy(src->begin(), src->end(), die.reg.begin());
        else
            std::fill(die.reg.begin(), die.reg.end(), Ones());
        // Bit flips go into the register only, so the stored cells stay right and PeekPage shows
        // them without the flips. A unit 0x00FF with mask 0x0001 reads as 0x00FE.
        if (!die.otpMode && Applies(d)) {
            const uint64_t key = FlipKey(row / geom.pagesPerBlock, row % geom.pagesPerBlock);
            auto flip = [&](const std::vector<std::pair<uint32_t, uint16_t>>& list) {
                for (const auto& [unit, mask] : list)
                    if (unit < units) die.reg[unit] = static_cast<uint16_t>((die.reg[unit] ^ mask) & Ones());
            };
            if (auto it = faults.persistentFlips.find(key); it != faults.persistentFlips.end()) flip(it->second);
            // Removed after one use, so a repeated read of the same page returns the stored data.
            // When the faults apply to all dies, the first die to read the page uses the entry up.
            if (auto it = faults.transientFlips.find(key); it != faults.transientFlips.end()) {
                flip(it->second);
                faults.transientFlips.erase(it);
            }
        }
        // The status reflects the last operation: a read passes.
        die.fail = false;
        die.protectedOp = false;
        die.regValid = true;
        die.column = col;
        // Kept for a later 0x30 without address, which starts the read again at the same column
        // and row.
        die.latched = true;
        die.latchedCol = col;
        die.latchedRow = row;
        die.pastEndNoted = false;
        // Data follows without a further command once the busy time is over. Polling with 0x70
        // replaces this by Status, and the host then needs 0x00 to get back to the data.
        die.out = Output::Data;
        die.phase = Phase::Idle;
        StartBusy(die, BusyOp::Read, beh.tReadNs, row);
    }

    // The start of a program or erase (at its confirm): the sequence
    // closes and the status forgets the last operation. With WP# low the
    // device ignores the operation and its status says so: a note, not a
    // violation. False when the operation is ignored.
    bool BeginChange(size_t d, bool wpLow, const char* what, uint32_t where) {
        Die& die = dies[d];
        die.phase = Phase::Idle;
        // The host has to send 0x70 to see the result; a read strobe before that has no output
        // mode and is a violation.
        die.out = Output::None;
        die.fail = false;
        die.protectedOp = false;
        if (!wpLow) return true;
        // Keeps bit 0x80 of the status low even if WP# rises before the status is read. The next
        // program, erase, read or reset clears it.
        die.protectedOp = true;
        Event(NandEvent::WriteProtected, Fmt("die %zu %s %u ignored", d, what, where));
        return false;
    }

    // Applies the whole change at the confirm; the busy time that follows only delays the host. A
    // reset or power loss in that time marks the row corrupt but does not undo the data. The row
    // must have been through Decode.
    void Program(size_t d, uint32_t row, bool wpLow) {
        Die& die = dies[d];
        const uint32_t ppb = geom.pagesPerBlock;
        const uint32_t block = row / ppb, page = row % ppb;
        const uint32_t units = Units();
        const uint16_t ones = Ones();
        if (!BeginChange(d, wpLow, "program of row", row)) return;
        if (die.otpMode) {
            // A second program of an OTP page fails in the status and keeps the first contents,
            // yet takes the normal program time.
            if (die.otpPages.count(row)) {
                die.fail = true;
                Event(NandEvent::OtpReprogram, Fmt("die %zu OTP row %u", d, row));
            } else {
                die.otpPages[row] = die.reg;
            }
            StartBusy(die, BusyOp::Program, beh.tProgNs, row);
            // Must follow StartBusy, which clears the flag. MarkCorrupt uses it to choose between
            // the OTP marks and the array marks.
            die.busyOtp = true;
            return;
        }
        const bool mine = Applies(d);
        // Leaves before the cells, the program count and the highest page are touched, so a
        // program that hangs leaves no trace in the array.
        if (mine && faults.stuckBusy && faults.stuckBusyBlock == block && faults.stuckBusyPage == page) {
            StartBusy(die, BusyOp::Program, kForever, row);
            die.stuck = true;
            return;
        }
        uint32_t upto = units;
        if (mine && faults.programFail.count(FlipKey(block, page))) {
            upto = units / 2;  // the cells of the first half took the data
            die.fail = true;
        }
        // Creates the record when it is missing, so the page counts as programmed even if the data
        // turns out to be all ones.
        PageRec& rec = die.pages[row];
        // With a limit of 4 the fifth program raises the event. The data is still applied, since
        // exceeding the limit is only noted.
        if (++rec.programs > beh.partialProgramLimit)
            Event(NandEvent::NopExceeded,
                  Fmt("die %zu block %u page %u programmed %u times", d, block, page, rec.programs));
        auto hi = die.highest.find(block);
        if (hi == die.highest.end()) {
            die.highest.emplace(block, page);
        } else {
            // After page 5, programming page 3 raises the event and the highest stays 5;
            // programming page 5 again does not raise it.
            if (page < hi->second)
                Event(NandEvent::OutOfOrderProgram,
                      Fmt("die %zu block %u page %u after page %u", d, block, page, hi->second));
            hi->second = std::max(hi->second, page);
        }
        // A register of all ones clears no cell, so the copy further down is skipped and an erased
        // page keeps its null data.
        bool any = false;
        for (uint32_t i = 0; i < upto; ++i)
            if (die.reg[i] != ones) {
                any = true;
                break;
            }
        // Looks for bits that are 0 in the cells but 1 in the new data: old 0x3C and new 0x0F give
        // 0x0F & ~0x3C = 0x03. Units not loaded, or loaded with all ones, mean "leave as is" and
        // are passed over. The first hit is enough for the event.
        if (rec.data) {
            const std::vector<uint16_t>& old = *rec.data;
            for (uint32_t i = 0; i < upto; ++i)
                if (die.loaded[i] && die.reg[i] != ones && (die.reg[i] & ~old[i] & ones) != 0) {
                    Event(NandEvent::NeedsZeroToOne,
                          Fmt("die %zu block %u page %u unit %u: 0x%04X over 0x%04X", d, block, page, i,
                              die.reg[i], old[i]));
                    break;
                }
        }
        if (any) {
            // Copy on write: the cells as they are after this program.
            std::vector<uint16_t> next = rec.data ? *rec.data : std::vector<uint16_t>(units, ones);
            // Programming can only turn ones into zeros, hence the AND: old 0x3C and new 0x0F
            // leave 0x0C. After a program failure, units from upto on keep their old value.
            for (uint32_t i = 0; i < upto; ++i) next[i] = static_cast<uint16_t>(next[i] & die.reg[i]);
            rec.data = NandPages::Intern(std::move(next));
        }
        StartBusy(die, BusyOp::Program, beh.tProgNs, row);
    }

    // Works on the whole block that contains row. As with Program, the array changes at the
    // confirm and the busy time follows.
    void Erase(size_t d, uint32_t row, bool wpLow) {
        Die& die = dies[d];
        const uint32_t ppb = geom.pagesPerBlock;
        const uint32_t block = row / ppb;
        if (!BeginChange(d, wpLow, "erase of block", block)) return;
        if (die.otpMode) {
            Violation(d, row, "block erase in OTP mode");
            return;
        }
        const bool mine = Applies(d);
        if (mine && faults.stuckBusy && faults.stuckBusyBlock == block) {
            // The hang comes before any change, so the block keeps its data, its marks and its
            // erase count.
            StartBusy(die, BusyOp::Erase, kForever, block * ppb);
            die.stuck = true;
            return;
        }
        // The failure is visible only in the status after the usual erase time. Because of it,
        // factory marks written by ApplyFactoryMarks survive an attempt to erase them.
        if (mine && (faults.factoryBad.count(block) || faults.eraseFail.count(block))) {
            die.fail = true;  // the block keeps its contents, marks included
            StartBusy(die, BusyOp::Erase, beh.tEraseNs, block * ppb);
            return;
        }
        // Removing the records makes the pages read as all ones and sets their program counts back
        // to 0.
        for (uint32_t p = 0; p < ppb; ++p) {
            die.pages.erase(block * ppb + p);
            die.corruptRows.erase(block * ppb + p);
        }
        // Page order starts afresh, so the block may be programmed from its first page again.
        die.highest.erase(block);
        die.corruptBlocks.erase(block);
        ++die.erases[block];
        StartBusy(die, BusyOp::Erase, beh.tEraseNs, block * ppb);
    }

    // Tells commands of this page type from other bytes. 0x30 exists only with large pages, the
    // area pointers 0x01 and 0x50 only with small ones. Command adds the OTP confirm codes itself,
    // and OtpTrack uses the answer to decide whether a byte of the enter sequence also acts as a
    // command.
    static bool KnownCommand(uint8_t c, bool largePage) {
        switch (c) {
            case 0xFF: case 0x70: case 0x90: case 0x00: case 0x80: case 0x10: case 0x60: case 0xD0: return true;
            case 0x30: return largePage;
            case 0x01: case 0x50: return !largePage;
            default: return false;
        }
    }

    // One command cycle: the checks every command gets, the open sequence
    // it leaves, then what the command starts.
    void Command(size_t d, uint16_t raw) {
        Die& die = dies[d];
        const uint8_t c = static_cast<uint8_t>(raw & 0xFF);
        if (geom.width == 16 && (raw & 0xFF00) != 0)
            Event(NandEvent::UpperBitsIgnored, Fmt("die %zu command 0x%04X", d, raw));
        if (!die.resetSeen && c != 0xFF) {
            Violation(d, 0, Fmt("first command after power-on is 0x%02X, not a reset (0xFF)", c));
            // Set although no reset came, so that the violation is recorded once; the command
            // itself is then handled normally.
            die.resetSeen = true;
        }
        if (Busy(die)) return CommandWhileBusy(d, c);
        // Both codes are taken before OtpTrack runs, so the command that completes the enter
        // sequence is still judged by the mode it arrived in.
        const uint8_t progConfirm = die.otpMode ? beh.otp.programConfirm : 0x10;
        const uint8_t readConfirm = die.otpMode ? beh.otp.readConfirm : 0x30;
        // Without this, the confirm that ends a refused sequence would be reported again as a
        // confirm without set-up.
        if (die.phase == Phase::Ignoring && (c == progConfirm || c == readConfirm || c == 0xD0)) {
            // The confirm closes a sequence already reported.
            die.phase = Phase::Idle;
            die.out = Output::None;
            return;
        }
        const bool known = KnownCommand(c, geom.largePage) || c == progConfirm || c == readConfirm;
        const bool otpConsumed = OtpTrack(die, c, known);
        // Runs even for a byte that OtpTrack consumed, so a sequence abandoned by the enter
        // sequence is still reported.
        LeaveSequence(d, c, progConfirm, readConfirm);
        if (otpConsumed) {
            die.phase = Phase::Idle;
            die.out = Output::None;
            if (die.otpMode) Event(NandEvent::OtpEntered, Fmt("die %zu", d));
            return;
        }
        // Once no sequence is open, the next one may report a CE# rise again. A confirm arrives
        // with its sequence still open and leaves the flag alone.
        if (InSequence(die) == false) die.ceNoted = false;
        // The confirms are tested before StartCommand, so a configured OTP confirm code wins over
        // a normal command with the same value.
        if (c == progConfirm) return ProgramConfirm(d, c);
        if (geom.largePage && c == readConfirm) return ReadConfirm(d, c);
        if (StartCommand(d, c)) return;
        Violation(d, 0, Fmt("unknown command 0x%02X%s", c, die.otpMode ? " in OTP mode" : ""));
        die.phase = Phase::Ignoring;
        die.out = Output::None;
    }

    // A busy die takes a status command and a reset; anything else is a
    // violation, and the rest of the refused sequence is not reported again.
    void CommandWhileBusy(size_t d, uint8_t c) {
        Die& die = dies[d];
        if (c == 0x70) {
            // Takes the place of the Data output that StartRead set. regValid is untouched, so
            // 0x00 can bring the data back when the read has finished.
            die.out = Output::Status;
            die.phase = Phase::Idle;
        } else if (c == 0xFF) {
            Reset(d);
        } else {
            // Only the first refused cycle is recorded, because Ignoring marks the sequence as
            // already reported. 0x70 or 0xFF brings the die out of it.
            if (die.phase != Phase::Ignoring) Violation(d, die.busyRow, Fmt("command 0x%02X while busy", c));
            die.phase = Phase::Ignoring;
        }
    }

    // A command other than the open sequence's confirm ends that sequence.
    void LeaveSequence(size_t d, uint8_t c, uint8_t progConfirm, uint8_t readConfirm) {
        // How serious an abandoned sequence is depends on its phase: loaded data lost is a
        // violation for any command, a program set-up without data only an event. An
        // identification set-up and a bare 0x00 are left without a word.
        Die& die = dies[d];
        switch (die.phase) {
            case Phase::ProgData:
                if (c != progConfirm) {
                    Violation(d, die.progRow,
                              Fmt("program of row 0x%X with data abandoned by command 0x%02X", die.progRow, c));
                    die.phase = Phase::Idle;
                }
                break;
            case Phase::ProgAddr:
                if (c != progConfirm) {
                    Event(NandEvent::ProgramSetupAbandoned, Fmt("die %zu by command 0x%02X", d, c));
                    die.phase = Phase::Idle;
                }
                break;
            case Phase::ReadSetup:
                // Once an address has been given, a status command is only noted and a reset is
                // accepted silently; any other command is a violation.
                if (die.addrCount > 0 && c != readConfirm) {
                    if (c == 0x70)
                        Event(NandEvent::ReadSetupAbandoned, Fmt("die %zu", d));
                    else if (c != 0xFF)
                        Violation(d, 0, Fmt("read set-up abandoned by command 0x%02X", c));
                    die.phase = Phase::Idle;
                }
                break;
            case Phase::EraseAddr:
                // 0xD0 is left for EraseConfirm to check. A reset needs nothing here, as
                // ClearVolatile sets the phase to Idle.
                if (c != 0xD0 && c != 0xFF) {
                    Violation(d, 0, Fmt("erase set-up abandoned by command 0x%02X", c));
                    die.phase = Phase::Idle;
                }
                break;
            default: break;
        }
    }

    // The program confirm: after 0x80 and a full address (a program without
    // data) or after the data.
    void ProgramConfirm(size_t d, uint8_t c) {
        Die& die = dies[d];
        // 0x80 filled the register with ones, so a program without data changes no cell, but it
        // still counts towards the partial-program limit and the page order.
        if (die.phase == Phase::ProgAddr) {
            uint32_t col = 0, row = 0;
            if (die.addrCount != AddrCycles()) {
                Violation(d, 0,
                          Fmt("program confirm after %u address cycles, expected %u", die.addrCount, AddrCycles()));
                die.phase = Phase::Idle;
            } else if (!Decode(d, true, col, row)) {
                die.phase = Phase::Idle;
            } else {
                // wpLow belongs to the strobe that carries the confirm; WeStrobe stores it before
                // it calls Command.
                Program(d, row, wpLow);
            }
        } else if (die.phase == Phase::ProgData) {
            Program(d, die.progRow, wpLow);
        } else {
            Violation(d, 0, Fmt("program confirm 0x%02X without 0x80 set-up", c));
            die.phase = Phase::Idle;
        }
    }

    // The large-page read confirm: after 0x00 and a full address, or with no
    // address on a device type that re-reads the latched page.
    void ReadConfirm(size_t d, uint8_t c) {
        Die& die = dies[d];
        if (die.phase != Phase::ReadSetup) {
            Violation(d, 0, Fmt("read confirm 0x%02X without 0x00 set-up", c));
            die.phase = Phase::Idle;
        } else if (die.addrCount == 0) {
            // The phase is ReadSetup, so 0x00 came first. StartRead reloads the register from the
            // cells and applies the injected flips again.
            if (beh.readConfirmWithoutAddress && die.latched) {
                Event(NandEvent::RereadWithoutAddress, Fmt("die %zu row %u", d, die.latchedRow));
                StartRead(d, die.latchedCol, die.latchedRow);
            } else {
                Violation(d, 0, Fmt("read confirm 0x%02X with no address cycles", c));
                die.phase = Phase::Idle;
                die.out = Output::None;
            }
        } else if (die.addrCount != AddrCycles()) {
            Violation(d, 0, Fmt("read confirm after %u address cycles, expected %u", die.addrCount, AddrCycles()));
            die.phase = Phase::Idle;
        } else {
            uint32_t col = 0, row = 0;
            if (Decode(d, true, col, row))
                StartRead(d, col, row);
            else
                die.phase = Phase::Idle;
        }
    }

    // The commands that open a sequence or act at once; false for one the
    // device does not know.
    bool StartCommand(size_t d, uint8_t c) {
        // Sets the phase, and mostly restarts the address count, for the cycles that follow.
        // LeaveSequence has already dealt with a sequence this command cuts off.
        Die& die = dies[d];
        switch (c) {
            case 0xFF:
                Reset(d);
                return true;
            case 0x70:
                die.out = Output::Status;
                die.phase = Phase::Idle;
                return true;
            case 0x90:
                die.phase = Phase::IdAddr;
                die.addrCount = 0;
                die.out = Output::None;
                return true;
            case 0x00:
            case 0x01:
            case 0x50:
                // 0x01 and 0x50 choose an area of a small page; on a large page the column address
                // reaches every unit, so false makes Command report them as unknown.
                if (geom.largePage && c != 0x00) return false;
                if (!geom.largePage && c == 0x01 && geom.width == 16) return false;
                // After a status read this returns to data output at the
                // current column; address cycles start a new read instead.
                die.out = (die.out == Output::Status && die.regValid) ? Output::Data : Output::None;
                die.phase = Phase::ReadSetup;
                die.addrCount = 0;
                die.readPointer = c;
                // Read by Decode for programs, while readPointer is used for the read being set
                // up.
                die.pointer = c;
                return true;
            case 0x80:
                die.phase = Phase::ProgAddr;
                die.addrCount = 0;
                die.out = Output::None;
                // Units that get no data cycle stay at ones and so leave their cells as they are;
                // this is what makes partial-page programs work.
                std::fill(die.reg.begin(), die.reg.end(), Ones());
                std::fill(die.loaded.begin(), die.loaded.end(), uint8_t{0});
                die.regValid = false;
                die.pastEndNoted = false;
                return true;
            case 0x60:
                die.phase = Phase::EraseAddr;
                die.addrCount = 0;
                die.out = Output::None;
                return true;
            case 0xD0:
                EraseConfirm(d);
                return true;
            default: return false;
        }
    }

    void EraseConfirm(size_t d) {
        // Expects row cycles only. Decode may return any row of the block, and Erase divides it
        // down: with 64 pages per block, row 70 erases block 1.
        Die& die = dies[d];
        if (die.phase != Phase::EraseAddr) {
            Violation(d, 0, "erase confirm 0xD0 without 0x60 set-up");
            die.phase = Phase::Idle;
        } else if (die.addrCount != static_cast<uint32_t>(geom.rowCycles)) {
            Violation(d, 0, Fmt("erase confirm after %u address cycles, expected %d row cycles", die.addrCount,
                                geom.rowCycles));
            die.phase = Phase::Idle;
        } else {
            uint32_t col = 0, row = 0;
            if (Decode(d, false, col, row))
                Erase(d, row, wpLow);
            else
                die.phase = Phase::Idle;
        }
    }

    void Address(size_t d, uint16_t raw) {
        Die& die = dies[d];
        const uint8_t a = static_cast<uint8_t>(raw & 0xFF);
        if (geom.width == 16 && (raw & 0xFF00) != 0)
            Event(NandEvent::UpperBitsIgnored, Fmt("die %zu address 0x%04X", d, raw));
        die.otpMatch = 0;
        if (Busy(die)) {
            if (die.phase != Phase::Ignoring) Violation(d, die.busyRow, "address cycle while busy");
            die.phase = Phase::Ignoring;
            return;
        }
        switch (die.phase) {
            case Phase::ReadSetup:
                // A 0x00 after a status read may have restored the Data output. An address cycle
                // shows that a new read is meant, so the old register contents are no longer
                // offered.
                die.out = Output::None;
                [[fallthrough]];
            case Phase::ProgAddr:
            case Phase::EraseAddr:
            case Phase::IdAddr:
                if (die.addrCount < sizeof die.addr) die.addr[die.addrCount] = a;
                ++die.addrCount;
                // There is no confirm command on this page type, and a failed decode leads to
                // Ignoring because the host will go on as if the read had started.
                if (die.phase == Phase::ReadSetup && !geom.largePage && die.addrCount == AddrCycles()) {
                    // Small page: the read starts with the last address cycle.
                    uint32_t col = 0, row = 0;
                    if (Decode(d, true, col, row))
                        StartRead(d, col, row);
                    else
                        die.phase = Phase::Ignoring;
                }
                return;
            case Phase::ProgData:
                Violation(d, die.progRow, "address cycle after program data");
                die.phase = Phase::Ignoring;
                return;
            case Phase::Ignoring: return;
            // Without a set-up command the cycle has nowhere to go. Moving to Ignoring keeps the
            // rest of a multi-cycle address from being reported byte by byte.
            case Phase::Idle:
                Violation(d, 0, Fmt("address cycle 0x%02X with no command that takes an address", a));
                die.phase = Phase::Ignoring;
                return;
        }
    }

    void Data(size_t d, uint16_t raw) {
        Die& die = dies[d];
        die.otpMatch = 0;
        if (Busy(die)) {
            if (die.phase != Phase::Ignoring) Violation(d, die.busyRow, "data cycle while busy");
            die.phase = Phase::Ignoring;
            return;
        }
        switch (die.phase) {
            // The address is checked only here, when the first data cycle shows it is complete.
            // That same cycle then falls through and stores its own unit, so no data is lost.
            case Phase::ProgAddr: {
                uint32_t col = 0, row = 0;
                if (die.addrCount != AddrCycles()) {
                    Violation(d, 0, Fmt("first data cycle after %u address cycles, expected %u", die.addrCount,
                                        AddrCycles()));
                    die.phase = Phase::Ignoring;
                    return;
                }
                if (!Decode(d, true, col, row)) {
                    die.phase = Phase::Ignoring;
                    return;
                }
                die.progRow = row;
                die.column = col;
                die.phase = Phase::ProgData;
                [[fallthrough]];
            }
            case Phase::ProgData:
                // The sequence stays open after the violation: the extra units are dropped and a
                // confirm still programs those that fitted.
                if (die.column >= Units()) {
                    if (!die.pastEndNoted)
                        Violation(d, die.progRow, Fmt("data cycle past the page end (%u units)", Units()));
                    die.pastEndNoted = true;
                    return;
                }
                die.reg[die.column] = static_cast<uint16_t>(raw & Ones());
                die.loaded[die.column] = 1;
                ++die.column;
                return;
            case Phase::Ignoring: return;
            default:
                Violation(d, 0, Fmt("data cycle 0x%04X with no program (0x80) open", raw));
                die.phase = Phase::Ignoring;
                return;
        }
    }

    // Bit 0 is fail, readyMask is added when the die is not busy, and 0x80 means not protected.
    // With a readyMask of 0x40 and WP# high, a pass reads 0xC0, a failure 0xC1, and a running
    // operation 0x00 in the ready and protect bits replaced by 0x80.
    uint16_t Status(Die& die, bool wpLowNow) {
        uint16_t st = die.fail ? 0x01 : 0x00;
        if (!Busy(die)) st = static_cast<uint16_t>(st | beh.readyMask);
        if (!wpLowNow && !die.protectedOp) st = static_cast<uint16_t>(st | 0x80);
        return Bus(st);
    }

    uint16_t Read(size_t d, bool wpLowNow) {
        Die& die = dies[d];
        // Answers with floating lines and no new violation, as the break that led here has been
        // recorded.
        if (die.phase == Phase::Ignoring) return Float();
        if (die.phase == Phase::IdAddr) {
            if (die.addrCount != 1) {
                Violation(d, 0, Fmt("identification read after %u address cycles, expected 1", die.addrCount));
                die.phase = Phase::Ignoring;
                return Float();
            }
            if (die.addr[0] != 0x00) {
                Violation(d, 0, Fmt("identification address 0x%02X (the device answers 0x00)", die.addr[0]));
                die.phase = Phase::Ignoring;
                return Float();
            }
            // The first read closes the address phase; further reads go on through the bytes by
            // idIndex.
            die.phase = Phase::Idle;
            die.out = Output::Id;
            die.idIndex = 0;
        }
        // While the die is busy only the status may be read; data that StartRead has already
        // placed in the register is refused until the time is over.
        if (Busy(die) && die.out != Output::Status) {
            Violation(d, die.busyRow, "read cycle while busy (not a status read)");
            die.phase = Phase::Ignoring;
            return Float();
        }
        switch (die.out) {
            case Output::Status: return Status(die, wpLowNow);
            case Output::Id: {
                const uint32_t n = sizeof die.cfg.id;
                const uint32_t i = die.idIndex++;
                // Reads beyond the configured bytes wrap to the first one. The event is raised
                // once, at the first read past the end, because only there i equals n.
                if (i == n) Event(NandEvent::IdPastEnd, Fmt("die %zu", d));
                uint8_t b = die.cfg.id[i % n];
                if (Applies(d) && faults.wrongIdIndex >= 0 && static_cast<uint32_t>(faults.wrongIdIndex) == i % n)
                    b = faults.wrongIdValue;
                return Bus(b);
            }
            case Output::Data:
                if (die.column >= Units()) {
                    if (!die.pastEndNoted)
                        Violation(d, die.latchedRow, Fmt("data read past the page end (%u units)", Units()));
                    die.pastEndNoted = true;
                    return Float();
                }
                // Each read moves the column on by one, so consecutive strobes stream the page up
                // to its end.
                return Bus(die.reg[die.column++]);
            case Output::None: break;
        }
        Violation(d, 0, "read cycle with no output mode (no read, status or identification command)");
        die.phase = Phase::Ignoring;
        return Float();
    }

    // The WP# level of the strobe being decoded.
    bool wpLow = false;

    // The one die a run of data cycles goes to, when the run may be taken
    // at once (see SimNandPackage::DataIn); else -1, and nothing changed.
    int BurstDie(const NandSignals& s) {
        // Any state that Select or the strobe functions would report gives -1 without a record, so
        // the violation appears once, when the single strobe is made.
        if (!powered || s.cle || s.ale || faults.dead) return -1;
        const uint32_t all = dies.size() >= 32 ? 0xFFFFFFFFu : ((1u << dies.size()) - 1u);
        const uint32_t m = s.ceLowMask & all;
        if (m == 0 || (m & (m - 1)) != 0) return -1;
        int d = 0;
        while (!((m >> d) & 1u)) ++d;
        return d;
    }

    bool DataIn(const NandSignals& s, const uint16_t* data, uint32_t n) {
        StrobeTime(s);
        const int d = BurstDie(s);
        if (d < 0) return false;
        Die& die = dies[static_cast<size_t>(d)];
        // ProgData means the first data cycle has already gone through Data, which decodes the
        // address. The run is taken whole or not at all, so one that crosses the page end is left
        // to single strobes, which report it. The 64-bit sum cannot wrap.
        if (die.phase != Phase::ProgData || Busy(die) || uint64_t{die.column} + n > Units()) return false;
        TrackCe(s.ceLowMask);  // the same levels at every strobe: one look is all of them
        wpLow = s.wpLow;
        // A data cycle breaks the OTP enter sequence, just as in Data.
        die.otpMatch = 0;
        if (traceOn)
            for (uint32_t k = 0; k < n; ++k) Trace(Cycle::DataIn, s.ceLowMask, data[k]);
        const uint16_t ones = Ones();
        uint16_t* reg = die.reg.data() + die.column;
        for (uint32_t k = 0; k < n; ++k) reg[k] = static_cast<uint16_t>(data[k] & ones);
        std::fill_n(die.loaded.begin() + die.column, n, uint8_t{1});
        die.column += n;
        return true;
    }

    // Tells whether a status read at this time would find the die still busy, without making the
    // strobe. It changes nothing: it works on a const die and neither stores the time nor ends the
    // operation.
    bool StatusBusyAt(const NandSignals& s) {
        if (geom.width != 16) return false;  // an x8 read also draws the floating upper lines
        const int d = BurstDie(s);
        if (d < 0) return false;
        const Die& die = dies[static_cast<size_t>(d)];
        if (die.busyOp == BusyOp::None || die.out != Output::Status || die.phase == Phase::Ignoring ||
            die.phase == Phase::IdAddr)
            return false;
        // The same test as in Busy, written out here because Busy would update the die.
        if (!die.stuck && (s.timeNs == NandSignals::kNow ? SimClock::NowNs() : s.timeNs) >= die.busyUntil)
            return false;
        // A different CE# level would make TrackCe record a change at a real strobe, so such a
        // case is answered with false.
        for (size_t i = 0; i < dies.size(); ++i)
            if (dies[i].selected != (((s.ceLowMask >> i) & 1u) != 0)) return false;
        return true;
    }

    bool DataOut(const NandSignals& s, uint16_t* out, uint32_t n) {
        StrobeTime(s);
        const int d = BurstDie(s);
        if (d < 0) return false;
        Die& die = dies[static_cast<size_t>(d)];
        // These are the conditions under which Read would return register units one after the
        // other; everything else goes through single strobes.
        if (die.phase == Phase::Ignoring || die.phase == Phase::IdAddr || die.out != Output::Data || Busy(die) ||
            uint64_t{die.column} + n > Units())
            return false;
        TrackCe(s.ceLowMask);
        const uint16_t* reg = die.reg.data() + die.column;
        if (geom.width == 16)
            std::copy_n(reg, n, out);
        else
            for (uint32_t k = 0; k < n; ++k) out[k] = Bus(reg[k]);  // the floating upper lines, unit by unit
        die.column += n;
        if (traceOn)
            for (uint32_t k = 0; k < n; ++k) Trace(Cycle::DataOut, s.ceLowMask, out[k]);
        return true;
    }

    // Guards the calls that take a die index from outside. The strobe path indexes dies directly,
    // since Select returns only existing ones.
    Die& DieAt(size_t d) {
        if (d >= dies.size()) throw std::out_of_range("SimNandPackage: no such die");
        return dies[d];
    }
    const Die& DieAt(size_t d) const {
        if (d >= dies.size()) throw std::out_of_range("SimNandPackage: no such die");
        return dies[d];
    }
    // Rows are numbered block by block: with 64 pages per block, block 2, page 3 is row 131.
    uint32_t RowOf(uint32_t block, uint32_t page) const {
        if (block >= geom.blocks || page >= geom.pagesPerBlock)
            throw std::out_of_range("SimNandPackage: block or page out of range");
        return block * geom.pagesPerBlock + page;
    }
};

SimNandPackage::SimNandPackage(const NandGeometry& geom, std::vector<DieConfig> dies)
    : m_impl(std::make_unique<Impl>()) {
    // The limit of 32 comes from the chip enable mask, which has one bit for each die.
    if (dies.empty() || dies.size() > 32) throw std::invalid_argument("SimNandPackage: 1 to 32 dies");
    if (geom.width != 8 && geom.width != 16) throw std::invalid_argument("SimNandPackage: width 8 or 16");
    // Four row cycles fill the 32-bit row, and column and row together stay within the address
    // buffer of a die.
    if (geom.colCycles < 1 || geom.colCycles > 2 || geom.rowCycles < 1 || geom.rowCycles > 4 ||
        geom.blocks == 0 || geom.pagesPerBlock == 0 || geom.mainUnits == 0)
        throw std::invalid_argument("SimNandPackage: bad geometry");
    // Must come before the loop, because Units and Ones are computed from it.
    m_impl->geom = geom;
    m_impl->dies.resize(dies.size());
    for (size_t d = 0; d < dies.size(); ++d) {
        Die& die = m_impl->dies[d];
        die.cfg = dies[d];
        // Sized once for the full page; later code fills or copies into it and relies on this
        // length.
        die.reg.assign(m_impl->Units(), m_impl->Ones());
        die.loaded.assign(m_impl->Units(), 0);
    }
}

// Defined here because Impl is a complete type only in this source file, and destroying m_impl
// needs that.
SimNandPackage::~SimNandPackage() = default;

const NandGeometry& SimNandPackage::Geometry() const { return m_impl->geom; }
size_t SimNandPackage::DieCount() const { return m_impl->dies.size(); }
int SimNandPackage::CePinOfDie(size_t die) const { return m_impl->DieAt(die).cfg.cePin; }

// Both directions clear the decoder, so after power-on each die expects a reset first. Cells,
// erase counts and corrupt marks are kept, as in non-volatile memory.
void SimNandPackage::SetPowered(bool on) {
    Impl& I = *m_impl;
    if (on == I.powered) return;
    // No strobe has set the time here, and a stale value could make a finished program look as if
    // it were still running.
    I.now = SimClock::NowNs();
    for (size_t d = 0; d < I.dies.size(); ++d) {
        Die& die = I.dies[d];
        // A die stuck by an injected fault never started to change its cells, so it is not marked
        // corrupt.
        if (!on && !die.stuck && I.Busy(die)) I.MarkCorrupt(die, d, "power loss");
        I.ClearVolatile(die);
        die.busyOp = BusyOp::None;
        die.stuck = false;
        die.resetSeen = false;
        die.otpMatch = 0;
        die.selected = false;
    }
    I.powered = on;
}

bool SimNandPackage::Powered() const { return m_impl->powered; }

// Latches one command, address or data cycle. The trace entry comes first, so cycles that are then
// refused are recorded too.
void SimNandPackage::WeStrobe(const NandSignals& s, uint16_t data) {
    Impl& I = *m_impl;
    I.StrobeTime(s);
    I.Trace(s.cle ? Cycle::Cmd : s.ale ? Cycle::Addr : Cycle::DataIn, s.ceLowMask, data);
    if (!I.powered) {
        Violations::Record(ViolationKind::Device, 0, Fmt("NAND package: write cycle 0x%04X while unpowered", data));
        return;
    }
    if (s.cle && s.ale) {
        Violations::Record(ViolationKind::Device, 0, "NAND package: CLE and ALE both high at a write strobe");
        return;
    }
    I.TrackCe(s.ceLowMask);
    // A dead package follows its chip enables but reacts to nothing, and selecting several dies at
    // once is not reported either.
    if (I.faults.dead) return;
    const int d = I.Select(s.ceLowMask);
    // Negative for no die and for several; the second case has already been recorded by Select.
    if (d < 0) return;
    // Has to be stored before the dispatch, since a confirm inside Command reads it to decide
    // whether the operation is ignored.
    I.wpLow = s.wpLow;
    if (s.cle)
        I.Command(static_cast<size_t>(d), data);
    else if (s.ale)
        I.Address(static_cast<size_t>(d), data);
    else
        I.Data(static_cast<size_t>(d), data);
}

// Returns a value in every case: floating lines stand in when no die can answer. The trace holds
// exactly the value the host got.
uint16_t SimNandPackage::ReStrobe(const NandSignals& s) {
    Impl& I = *m_impl;
    I.StrobeTime(s);
    uint16_t v;
    if (!I.powered) {
        Violations::Record(ViolationKind::Device, 0, "NAND package: read cycle while unpowered");
        v = I.Float();
    } else if (s.cle && s.ale) {
        Violations::Record(ViolationKind::Device, 0, "NAND package: CLE and ALE both high at a read strobe");
        v = I.Float();
    } else {
        I.TrackCe(s.ceLowMask);
        const int d = I.faults.dead ? -1 : I.Select(s.ceLowMask);
        v = d < 0 ? I.Float() : I.Read(static_cast<size_t>(d), s.wpLow);
    }
    I.Trace(Cycle::DataOut, s.ceLowMask, v);
    return v;
}

// False means that none of the units was taken, and the run still has to be made with single
// strobes.
bool SimNandPackage::DataIn(const NandSignals& s, const uint16_t* data, uint32_t n) {
    return m_impl->DataIn(s, data, n);
}

bool SimNandPackage::DataOut(const NandSignals& s, uint16_t* out, uint32_t n) { return m_impl->DataOut(s, out, n); }

bool SimNandPackage::StatusBusyAt(const NandSignals& s) { return m_impl->StatusBusyAt(s); }

// Several selected dies count as reached; unlike Select this records nothing.
bool SimNandPackage::Reaches(uint32_t ceLowMask) const {
    const size_t n = m_impl->dies.size();
    const uint32_t all = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
    return (ceLowMask & all) != 0;
}

// Passes on chip enable levels between strobes. A CE# pulse that no strobe falls into would
// otherwise go unseen.
void SimNandPackage::ChipEnables(uint32_t ceLowMask) { m_impl->TrackCe(ceLowMask); }

// Returns the live settings, so a change applies from the next operation that looks at them.
NandFaults& SimNandPackage::Faults() { return m_impl->faults; }
NandBehaviour& SimNandPackage::Behaviour() { return m_impl->beh; }

// Returns a copy of the stored cells, without the injected flips, and does not touch the register
// or the busy state.
std::vector<uint16_t> SimNandPackage::PeekPage(size_t die, uint32_t block, uint32_t page) const {
    const Impl& I = *m_impl;
    const Die& dd = I.DieAt(die);
    auto it = dd.pages.find(I.RowOf(block, page));
    if (it == dd.pages.end() || !it->second.data) return std::vector<uint16_t>(I.Units(), I.Ones());
    return *it->second.data;
}

// Replaces the whole page: units beyond the given ones become all ones, and old contents are not
// combined as in a program. The program count and the page order stay as they were, so a page
// filled this way does not count as programmed.
void SimNandPackage::PokePage(size_t die, uint32_t block, uint32_t page, const std::vector<uint16_t>& units) {
    Impl& I = *m_impl;
    Die& dd = I.DieAt(die);
    if (units.size() > I.Units()) throw std::out_of_range("SimNandPackage::PokePage: longer than a page");
    PageRec& rec = dd.pages[I.RowOf(block, page)];
    std::vector<uint16_t> next(I.Units(), I.Ones());
    for (size_t i = 0; i < units.size(); ++i) next[i] = static_cast<uint16_t>(units[i] & I.Ones());
    rec.data = NandPages::Intern(std::move(next));
}

bool SimNandPackage::PageProgrammed(size_t die, uint32_t block, uint32_t page) const {
    return ProgramCount(die, block, page) > 0;
}

uint32_t SimNandPackage::ProgramCount(size_t die, uint32_t block, uint32_t page) const {
    const Die& dd = m_impl->DieAt(die);
    auto it = dd.pages.find(m_impl->RowOf(block, page));
    return it == dd.pages.end() ? 0 : it->second.programs;
}

// Writes the bad-block marks into the cells of each factory-bad block, on the dies the faults
// apply to. It bypasses the protocol, so program counts and page order are not affected.
void SimNandPackage::ApplyFactoryMarks() {
    Impl& I = *m_impl;
    std::vector<uint32_t> cols;
    // The listed units count from the start of the spare area: with 512 main units, entry 5 is
    // column 517. markColumn is used only when the list is empty.
    for (uint32_t w : I.faults.markSpareUnits) cols.push_back(I.geom.mainUnits + w);
    if (cols.empty())
        cols.push_back(I.faults.markColumn == NandFaults::kFirstSpareUnit ? I.geom.mainUnits : I.faults.markColumn);
    // All columns are checked before the first page is changed.
    for (uint32_t col : cols)
        if (col >= I.Units()) throw std::out_of_range("SimNandPackage: mark column beyond the page");
    for (size_t d = 0; d < I.dies.size(); ++d) {
        if (!I.Applies(d)) continue;
        for (uint32_t block : I.faults.factoryBad) {
            for (uint32_t page : I.faults.markPages) {
                PageRec& rec = I.dies[d].pages[I.RowOf(block, page)];
                // Starts from the present contents, so only the mark columns are overwritten.
                std::vector<uint16_t> next = rec.data ? *rec.data : std::vector<uint16_t>(I.Units(), I.Ones());
                for (uint32_t col : cols) next[col] = static_cast<uint16_t>(I.faults.factoryMarkValue & I.Ones());
                rec.data = NandPages::Intern(std::move(next));
            }
        }
    }
}

// Rows in ascending order. It includes pages programmed with all ones and leaves out pages that
// were only poked or marked.
std::set<uint32_t> SimNandPackage::ProgrammedRows(size_t die) const {
    std::set<uint32_t> rows;
    for (const auto& [row, rec] : m_impl->DieAt(die).pages)
        if (rec.programs > 0) rows.insert(row);
    return rows;
}

uint32_t SimNandPackage::EraseCount(size_t die, uint32_t block) const {
    const Die& dd = m_impl->DieAt(die);
    auto it = dd.erases.find(block);
    return it == dd.erases.end() ? 0 : it->second;
}

// A page is corrupt if its own program was cut short or if an erase of its whole block was.
bool SimNandPackage::PageCorrupt(size_t die, uint32_t block, uint32_t page) const {
    const Die& dd = m_impl->DieAt(die);
    return dd.corruptRows.count(m_impl->RowOf(block, page)) > 0 || dd.corruptBlocks.count(block) > 0;
}

// Counts pages that hold data, which differs from the programmed pages: poked and marked pages can
// count, while a program of all ones on an erased page does not.
size_t SimNandPackage::StoredPages(size_t die) const {
    size_t n = 0;
    for (const auto& [row, rec] : m_impl->DieAt(die).pages)
        if (rec.data) ++n;
    return n;
}

// Takes the absolute row, as used on the bus, and does not check it against the OTP area; an
// unknown row reads as all ones.
std::vector<uint16_t> SimNandPackage::PeekOtpPage(size_t die, uint32_t row) const {
    const Die& dd = m_impl->DieAt(die);
    auto it = dd.otpPages.find(row);
    if (it == dd.otpPages.end()) return std::vector<uint16_t>(m_impl->Units(), m_impl->Ones());
    return it->second;
}

bool SimNandPackage::InOtpMode(size_t die) const { return m_impl->DieAt(die).otpMode; }

bool SimNandPackage::OtpPageCorrupt(size_t die, uint32_t row) const {
    return m_impl->DieAt(die).corruptOtpRows.count(row) > 0;
}

// While a fixed value is set the generator stands still, and it continues from the same state when
// fixed is turned off.
void SimNandPackage::SetFloatFixed(bool fixed, uint16_t value) {
    m_impl->floatFixed = fixed;
    m_impl->floatValue = value;
}

// Seed 0 becomes 1, because the generator could never leave 0.
void SimNandPackage::SetFloatSeed(uint32_t seed) { m_impl->floatState = seed ? seed : 1u; }

// Refers to the live list: later strobes add to it while tracing is on, so copy it to keep a
// snapshot.
const std::vector<SimNandPackage::Cycle>& SimNandPackage::Trace() const { return m_impl->trace; }

// Leaves tracing on or off as it was, and keeps the limit.
void SimNandPackage::ClearTrace() {
    m_impl->trace.clear();
    m_impl->traceDropped = 0;
}

void SimNandPackage::SetTraceEnabled(bool on) { m_impl->traceOn = on; }

// Applies to cycles still to come; a trace already longer than the new limit is not shortened.
void SimNandPackage::SetTraceLimit(size_t cycles) { m_impl->traceLimit = cycles; }
size_t SimNandPackage::TraceDropped() const { return m_impl->traceDropped; }

const std::vector<std::string>& SimNandPackage::Notes() const { return m_impl->notes; }

uint32_t SimNandPackage::EventCount(NandEvent e) const {
    const size_t i = static_cast<size_t>(e);
    return i < static_cast<size_t>(NandEvent::Count_) ? m_impl->events[i] : 0;
}

// Clears text and counters together, which also makes room for new notes when the list had reached
// its limit.
void SimNandPackage::ClearNotes() {
    m_impl->notes.clear();
    for (auto& n : m_impl->events) n = 0;
}

}  // namespace sim
