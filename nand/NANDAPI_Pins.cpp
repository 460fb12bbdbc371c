// NANDHardwareAPI: pins, chip enables and the bus cycles of the gang bus.
//
// A command or address cycle raises CLE or ALE in the address and control
// register (index 4, 32-bit read-modify-write), writes the byte to the gang
// data port (one WE strobe on every socket) and lowers the line again. A read
// of the gang data port is one RE strobe on every socket; it returns the
// per-DUT mismatch flags against the compare value (bit i = DUT i), and the
// per-DUT read-back registers then hold what each DUT returned.
#include <bit>
#include <cstdint>
#include <iterator>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "platform/Endian.h"

namespace {

namespace err = NandApiErrors;

// Pin codes.
constexpr PIN_NAME_E kPinOE5 = 5;
constexpr PIN_NAME_E kPinOE9 = 9;
constexpr PIN_NAME_E kPinOERouted = 187;
constexpr PIN_NAME_E kPinWE6 = 6;
constexpr PIN_NAME_E kPinWE10 = 10;
constexpr PIN_NAME_E kPinWERouted = 186;
constexpr PIN_NAME_E kPinAleA18 = 178;
constexpr PIN_NAME_E kPinAle188 = 188;
constexpr PIN_NAME_E kPinAle190 = 190;
constexpr PIN_NAME_E kPinCleA17 = 177;
constexpr PIN_NAME_E kPinCle189 = 189;
// Pins 160 to 191 stand for bits 0 to 31 of the address control register. The strobe and address
// line codes in this range follow the same numbering, so a new pin code and its mask have to
// agree.
constexpr PIN_NAME_E kPinAdxFirst = 160;
constexpr PIN_NAME_E kPinAdxLast = 191;
constexpr PIN_NAME_E kPinLegacyCE = 8;
// Legacy adapters: WE, OE, ALE, CLE.
constexpr PIN_NAME_E kLegacyWE = 166;
constexpr PIN_NAME_E kLegacyOE = 167;
constexpr PIN_NAME_E kLegacyALE = 165;
constexpr PIN_NAME_E kLegacyCLE = 164;

// Host pin group and pin driver modes handed over unchanged.
constexpr int kPinGroupNand = 0x10;
constexpr int kPinModeOutput = 1;
constexpr int kPinModeStrobe = 4;

// Control-pin flags (switch mask 3).
constexpr uint32_t kCtrlFlagOE = 1u << 0;
constexpr uint32_t kCtrlFlagWE = 1u << 1;
// Data-pin flags (switch mask 2) and pin control register bits.
constexpr uint32_t kDataFlagOE187 = 0x08000000;
constexpr uint32_t kPinCtrlOE187 = 0x00400000;
// Bit 26, as GetAdxRegValue would give for pin 186 (186 - 160). The OE flag is bit 27 for pin 187
// in the same way, so the two can be combined in one word.
constexpr uint32_t kDataFlagWE186 = 0x04000000;
constexpr uint32_t kAleMaskA18 = 0x00040000;
constexpr uint32_t kAleMask188 = 0x10000000;
constexpr uint32_t kPinCtrlAle188 = 0x02000000;
constexpr uint32_t kAleMask190 = 0x40000000;
constexpr uint32_t kPinCtrlAle190 = 0x20000000;
constexpr uint32_t kCleMaskA17 = 0x00020000;
constexpr uint32_t kCleMask189 = 0x20000000;
constexpr uint32_t kPinCtrlCle189 = 0x0C000000;

// Pin function register (16-bit view of index 21).
constexpr uint16_t kPinFuncKeepForOE = 0xF000;  // bits 12-15
constexpr uint16_t kPinFuncOE187 = 0x0800;
// Must keep bit 11, which is kPinFuncOE187, because WePinInit runs after OePinInit and would
// otherwise undo the OE routing.
constexpr uint16_t kPinFuncKeepForWE = 0xFC00;  // bits 10-15
constexpr uint16_t kPinFuncWE186 = 0x0100;

// Legacy mode.
constexpr uint32_t kLegacyCtrlSetLow = 0x0F;
constexpr uint32_t kLegacyCtrlSetHigh = 0x30;
constexpr uint32_t kLegacyCtrlClear = 0xC0;
constexpr uint32_t kLegacyCtrlDirection = 1u << 6;
constexpr uint16_t kReg9LegacyClear = 0x0003;
// Bit 5, matching legacy ALE pin 165 (165 - 160); the CLE mask below is bit 4 for pin 164.
constexpr uint32_t kLegacyAleMask = 0x20;
constexpr uint32_t kLegacyCleMask = 0x10;
// Bits 4-7, which cover the four fixed legacy pins 164 to 167.
constexpr uint32_t kLegacyDataPinFlags = 0xF0;
constexpr uint32_t kLegacyCeBits = 0x0F;            // index 4 bits 0-3: CE# of DUT 0-3
constexpr uint32_t kAddrCtrlDirection = 1u << 6;    // index 4 bit 6 in legacy mode

// External pins: six groups of four per-DUT outputs.
constexpr uint16_t kExtPinsOn = 1u << 14;  // index 5
// One group maps a pin code to four neighbouring bits of the external output register, with DUT i
// at firstBit + i.
struct ExtPinGroup {
    PIN_NAME_E pin;
    int firstBit;
    uint16_t enableBit;  // index 5: the group exists
};
// Pins 4 and 8 share bits 16-19 and the same enable bit, so setting either one changes the same
// four outputs. The table is searched by pin code, which therefore has to be unique.
constexpr ExtPinGroup kExtPinGroups[] = {
    {225, 0, 0x0008}, {226, 4, 0x0010}, {227, 8, 0x0020}, {228, 12, 0x0040},
    {4, 16, 0x0004},  {8, 16, 0x0004},  {26, 20, 0x8000},
};
constexpr const char kExtPinAssert[] = "assert failed: IsDUTSpecificCESupported()==true";

constexpr uint16_t kDataEnableAll = 0xFFFF;
constexpr uint16_t kFlagBits = 0x000F;

// True when the two low address bits are zero, as the 32-bit loads of the fast paths expect.
// Buffers that fail this test are still handled, one unit at a time.
bool Aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3u) == 0; }

// The fast paths take four bytes (two 16-bit units) at a time.
bool FastPath(const void* p, uint32_t count) { return (count & 3u) == 0 && Aligned4(p); }

}  // namespace

// Turns an address line pin into its register bit, for example 178 - 160 = 18 gives 0x00040000. A
// result of 0 means the pin is not an address line, and AddrLineInit relies on that to refuse it.
uint32_t NANDHardwareAPI::GetAdxRegValue(PIN_NAME_E pin) {
    if (pin < kPinAdxFirst || pin > kPinAdxLast) return 0;
    return 1u << (pin - kPinAdxFirst);
}

// The lines the state machine of an accelerated controller drives ALE or
// CLE on: the pin, its bit in the address control register and the switch
// mask, and its bits in the pin control register (0: none to set).
struct NANDHardwareAPI::AddrLineRoute {
    PIN_NAME_E pin;
    uint32_t mask;
    uint32_t pinControl;
};

namespace {
// Each mask equals GetAdxRegValue of its pin, so ALE and CLE are raised through the same register
// bits on standard and accelerated controllers. The tables add the restriction to certain pins and
// the extra pin control bits.
constexpr NANDHardwareAPI::AddrLineRoute kAleRoutes[] = {
    {kPinAleA18, kAleMaskA18, 0}, {kPinAle188, kAleMask188, kPinCtrlAle188}, {kPinAle190, kAleMask190, kPinCtrlAle190}};
constexpr NANDHardwareAPI::AddrLineRoute kCleRoutes[] = {{kPinCleA17, kCleMaskA17, 0},
                                                         {kPinCle189, kCleMask189, kPinCtrlCle189}};
}  // namespace

// ---------------------------------------------------------------------------
// Pins.

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    // Records the pins, clears the flags gathered by an earlier call, then checks and routes each
    // line. This has to run before any command or address cycle, because it sets m_aleMask and
    // m_cleMask, which those cycles use. When a pin is refused the method returns early, without
    // the PinConfigure calls and without lowering CLE and ALE.
    m_pinCE = ce;
    m_pinWE = we;
    m_pinOE = oe;
    m_pinALE = ale;
    m_pinCLE = cle;
    m_dataPinFlags = 0;
    m_ctrlPinFlags = 0;
    // The helpers below only add bits to the pin control register, so it has to start from zero or
    // routing from a previous pin set would remain.
    PinControlWrite(0);
    m_api->PinGroupSet(kPinGroupNand);

    if (m_legacy) {
        if (!LegacyPinsInit(we, oe, ale, cle)) return;
    } else {
        // OE has to come before WE. Both rewrite the pin function register, and the OE step keeps
        // only bits 12-15, so running it second would wipe the WE routing bit 8. The chain stops
        // at the first refused pin.
        if (!OePinInit(oe) || !WePinInit(we) ||
            !AddrLineInit(ale, kAleRoutes, static_cast<uint32_t>(std::size(kAleRoutes)), m_aleMask, err::kUnsupportedALE,
                          err::kUnsupportedALEAccel, "unsupported setting for ALE pin") ||
            !AddrLineInit(cle, kCleRoutes, static_cast<uint32_t>(std::size(kCleRoutes)), m_cleMask, err::kUnsupportedCLE,
                          err::kUnsupportedCLEAccel, "unsupported setting for CLE pin"))
            return;
        m_api->PinConfigure(static_cast<int>(ale), kPinModeOutput, 0);
        m_api->PinConfigure(static_cast<int>(cle), kPinModeOutput, 0);
        m_api->PinConfigure(static_cast<int>(ce), kPinModeOutput, 1);
        m_api->PinConfigure(static_cast<int>(we), kPinModeStrobe, 1);
        m_api->PinConfigure(static_cast<int>(oe), kPinModeStrobe, 1);
    }

    // CLE and ALE low: the bus idles in data cycles.
    m_addrControl.ClearBits(m_cleMask);
    m_addrControl.ClearBits(m_aleMask);
}

// A legacy adapter has its strobes and address lines fixed: the controller
// is switched to legacy mode, and other pins are refused.
bool NANDHardwareAPI::LegacyPinsInit(PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    // The controller object has to be initialized before its mode can be switched; the flag keeps
    // this to the first use.
    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
    theLM_Phapi.SetNandLegacyMode(true);
    m_legacyControl.SetBits(kLegacyCtrlSetLow);
    m_legacyControl.SetBits(kLegacyCtrlSetHigh);
    // Clears bits 6 and 7. Bit 6 is the direction bit that SetDataPins raises for the length of
    // one bus cycle, so it has to rest low.
    m_legacyControl.ClearBits(kLegacyCtrlClear);
    m_reg9.ClearBits(kReg9LegacyClear);
    m_aleMask = kLegacyAleMask;
    m_cleMask = kLegacyCleMask;
    m_progControl.SetBits(kProgCtrlLegacy);
    m_dataPinFlags = kLegacyDataPinFlags;
    m_ctrlPinFlags = 0;
    // All four pins have to match the fixed wiring. The check comes after the register setup, so a
    // refusal is reported with the controller already in legacy mode and the masks already set.
    if (we != kLegacyWE || oe != kLegacyOE || ale != kLegacyALE || cle != kLegacyCLE) {
        RaiseMsg(err::kLegacyPins, nullptr);
        return false;
    }
    return true;
}

// OE: a control pin of its own, or routed through the pin function register.
bool NANDHardwareAPI::OePinInit(PIN_NAME_E oe) {
    if (oe == kPinOE5 || oe == kPinOE9) {
        m_ctrlPinFlags |= kCtrlFlagOE;
    } else if (oe == kPinOERouted) {
        // Clears bits 0-11 and sets bit 11. Starting from 0xFFFF this leaves 0xF800, and if WE is
        // routed too, WePinInit then turns it into 0xF900.
        m_pinFunction.Write(static_cast<uint16_t>((m_pinFunction.Read() & kPinFuncKeepForOE) | kPinFuncOE187));
        m_dataPinFlags |= kDataFlagOE187;
        PinControlSetBits(kPinCtrlOE187);
    } else {
        Raise(err::kUnsupportedOE, "unsupported setting for OE pin");
        return false;
    }
    return true;
}

// WE: as OE.
bool NANDHardwareAPI::WePinInit(PIN_NAME_E we) {
    if (we == kPinWE6 || we == kPinWE10) {
        m_ctrlPinFlags |= kCtrlFlagWE;
    } else if (we == kPinWERouted) {
        // Clears bits 0-9 and sets bit 8, leaving bits 10-15 as they were, including the OE
        // routing bit.
        m_pinFunction.Write(static_cast<uint16_t>((m_pinFunction.Read() & kPinFuncKeepForWE) | kPinFuncWE186));
        m_dataPinFlags |= kDataFlagWE186;
        PinControlSetBits(0);  // written back unchanged
    } else {
        Raise(err::kUnsupportedWE, "unsupported setting for WE pin");
        return false;
    }
    return true;
}

// ALE or CLE: any address line on the standard controller (the processor
// drives it), one of the state machine's lines on an accelerated one.
bool NANDHardwareAPI::AddrLineInit(PIN_NAME_E pin, const AddrLineRoute* routes, uint32_t count, uint32_t& mask,
                                   const NandApiErrors::Site& standardRefusal,
                                   const NandApiErrors::Site& acceleratedRefusal, const char* text) {
    if (!m_accelerated) {
        // Zero marks a pin outside 160 to 191. The mask is left unchanged on refusal.
        if (GetAdxRegValue(pin) == 0) {
            Raise(standardRefusal, text);
            return false;
        }
        mask = GetAdxRegValue(pin);
        return true;
    }
    for (uint32_t k = 0; k < count; ++k) {
        if (routes[k].pin != pin) continue;
        mask = routes[k].mask;
        // Only the accelerated path adds the line to the data pin flags; on a standard controller
        // the flags are not touched for ALE and CLE.
        m_dataPinFlags |= routes[k].mask;
        if (routes[k].pinControl != 0) PinControlSetBits(routes[k].pinControl);
        return true;
    }
    Raise(acceleratedRefusal, text);
    return false;
}

// Sets one pin through the host, except for the legacy chip enable, which is not one pin but four
// bits of the address control register, one per DUT.
void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (m_legacy && pin == kPinLegacyCE) {
        if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
        // Low selects only the active DUTs, while high releases all four. With an active mask of
        // 0x05, low clears bits 0 and 2 and leaves the CE# lines of DUT 1 and 3 as they are; high
        // then sets bits 0-3 whatever the mask is by that time.
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet() & kLegacyCeBits;
        if (level == PIN_LEVEL_LOW)
            m_addrControl.ClearBits(active);
        else if (level == PIN_LEVEL_HIGH)
            m_addrControl.SetBits(kLegacyCeBits);
        else
            Raise(err::kLegacyCeLevel, nullptr);
        return;
    }
    m_api->PinLevelSet(static_cast<int>(pin), level);
}

// Sets the level of one external pin for the DUTs in dutMask and leaves the other DUTs' outputs
// alone. For pin 226 and mask 0x05 the affected bits are 0x05 << 4 = 0x50. Missing hardware
// support, an unknown pin or a level other than high or low is reported and changes nothing.
void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uint8_t dutMask) {
    if (!IsDUTSpecificCESupported()) {
        RaiseMsg(err::kExtPinSetUnsupported, kExtPinAssert);
        return;
    }
    const ExtPinGroup* group = nullptr;
    for (const ExtPinGroup& g : kExtPinGroups)
        if (g.pin == pin) group = &g;
    if (group == nullptr) {
        RaiseMsg(err::kExtPinUnknown, nullptr);
        return;
    }
    // Four DUTs per group: a wider mask must not reach the next group.
    const uint32_t bits = static_cast<uint32_t>(dutMask & 0x0Fu) << group->firstBit;
    if (level == PIN_LEVEL_HIGH)
        m_extPinOut.SetBits(bits);
    else if (level == PIN_LEVEL_LOW)
        m_extPinOut.ClearBits(bits);
    else
        RaiseMsg(err::kExtPinLevel, nullptr);
}

// Switches the external outputs on or off as a whole. Turning them on discards levels set earlier
// by ExtPinSet, because the output register is rewritten; turning them off leaves that register
// alone.
void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported()) {
        RaiseMsg(err::kExtPinEnableUnsupported, kExtPinAssert);
        return;
    }
    if (on) {
        const uint16_t present = m_extPinEnable.Read();
        uint32_t high = 0;
        // Collects the bits of the groups that exist. Enable bits 0x0008 and 0x0010 together give
        // 0xFF; pins 4 and 8 add the same four bits, which does no harm with an OR.
        for (const ExtPinGroup& g : kExtPinGroups)
            if ((present & g.enableBit) != 0) high |= 0xFu << g.firstBit;
        // The levels are written before the outputs are switched on, so that they start high
        // instead of briefly driving whatever the register held.
        m_extPinOut.Write(high);
        m_extPinEnable.SetBits(kExtPinsOn);
    } else {
        m_extPinEnable.ClearBits(kExtPinsOn);
    }
}

// Runs one gang bus cycle with the direction bits raised, and does nothing outside legacy mode.
// With drive false, value is ignored and the data read is dropped. Afterwards only the legacy
// control bit is lowered; bit 6 of index 4 stays set.
void NANDHardwareAPI::SetDataPins(uint16_t value, bool drive) {
    if (!m_legacy) return;
    m_addrControl.SetBits(kAddrCtrlDirection);
    m_legacyControl.SetBits(kLegacyCtrlDirection);
    if (drive)
        m_gangPort.Write(value);
    else
        (void)m_gangPort.Read();  // one read cycle
    m_legacyControl.ClearBits(kLegacyCtrlDirection);
}

// Changes only the line's own mask bits, so the chip enables and other lines in the same register
// keep their levels.
void NANDHardwareAPI::SetCLE(bool high) { m_addrControl.Assign(m_cleMask, high); }

void NANDHardwareAPI::SetALE(bool high) { m_addrControl.Assign(m_aleMask, high); }

// ---------------------------------------------------------------------------
// Bus cycles.

void NANDHardwareAPI::CommandCycle(uint16_t cmd) {
    // CLE has to be high before the port write, because that write is the strobe on which the
    // chips take the byte. It is lowered at once so that the next port access is a data cycle.
    m_addrControl.SetBits(m_cleMask);
    m_gangPort.Write(cmd);
    SetCLE(false);
}

// Sends one address cycle, the same for every DUT. A multi-byte address takes one call per byte,
// in the order the chip expects; AddrWriteSet is the variant for addresses that differ between
// DUTs.
void NANDHardwareAPI::AddressCycle(uint16_t addr) {
    m_addrControl.SetBits(m_aleMask);
    m_gangPort.Write(addr);
    SetALE(false);
}

// Sends one address cycle in which each of the four DUTs gets its own value. The output registers
// have to be loaded before the strobe. The data enable register is saved and restored, but the
// output registers end at 0, not at their earlier contents.
void NANDHardwareAPI::AddrWriteSet(const uint16_t perDut[4]) {
    for (int i = 0; i < 4; ++i) m_dutOut[i].Write(perDut[i]);
    const uint16_t savedEnable = m_dataEnable.Read();
    m_dataEnable.Write(kDataEnableAll);
    m_addrControl.SetBits(m_aleMask);
    m_gangPort.Write(0);  // the strobe: every DUT sees its own output register
    m_addrControl.ClearBits(m_aleMask);
    m_dataEnable.Write(savedEnable);
    for (int i = 0; i < 4; ++i) m_dutOut[i].Write(0);
}

// Writes count bytes, one strobe each, in buffer order. Both paths produce the same bus cycles:
// bytes 12 34 56 78 (hex) load as 0x12345678 and go out as 0x12, 0x34, 0x56, 0x78. A count of 0
// causes no strobe.
void NANDHardwareAPI::DataWriteBuff8(const uint8_t* data, uint32_t count) {
    const hw::Reg16 port = m_gangPort;
    if (FastPath(data, count)) {
        for (uint32_t i = 0; i < count; i += 4) {
            const uint32_t w = hw::load_be32(data + i);  // the four bytes, most significant first
            port.Write(static_cast<uint16_t>(w >> 24));
            port.Write(static_cast<uint16_t>((w >> 16) & 0xFFu));
            port.Write(static_cast<uint16_t>((w >> 8) & 0xFFu));
            port.Write(static_cast<uint16_t>(w & 0xFFu));
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) port.Write(data[i]);
}

// Here count is in 16-bit units, so the buffer holds 2 * count bytes, with the high byte of each
// unit first. FastPath wants a multiple of four units although the loop takes two at a time, so a
// count of 6 goes through the single-unit loop with the same result.
void NANDHardwareAPI::DataWriteBuff16(const uint8_t* data, uint32_t count) {
    const hw::Reg16 port = m_gangPort;
    if (FastPath(data, count)) {
        for (uint32_t i = 0; i < count; i += 2) {
            const uint32_t w = hw::load_be32(data + 2 * i);  // two units, the first in the high half
            port.Write(static_cast<uint16_t>(w >> 16));
            port.Write(static_cast<uint16_t>(w));
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) port.Write(hw::load_be16(data + 2 * i));
}

// Compares the next count bytes of every DUT at once and returns a mask in which bit i is set if
// DUT i differed anywhere. There is no early exit, so exactly count bytes are clocked out even
// after a mismatch.
uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* expected, uint32_t count) {
    const hw::Reg16 port = m_gangPort;
    const hw::Reg16 cmp = m_compareValue;
    uint16_t flags = 0;
    if (FastPath(expected, count)) {
        for (uint32_t i = 0; i < count; i += 4) {
            const uint32_t w = hw::load_be32(expected + i);
            // The compare value has to be written before the read, since the read itself returns
            // the flags against it. Flags are ORed together because each read reports only its own
            // byte.
            cmp.Write(static_cast<uint16_t>(w >> 24));
            flags = static_cast<uint16_t>(flags | port.Read());
            cmp.Write(static_cast<uint16_t>((w >> 16) & 0xFFu));
            flags = static_cast<uint16_t>(flags | port.Read());
            cmp.Write(static_cast<uint16_t>((w >> 8) & 0xFFu));
            flags = static_cast<uint16_t>(flags | port.Read());
            cmp.Write(static_cast<uint16_t>(w & 0xFFu));
            flags = static_cast<uint16_t>(flags | port.Read());
        }
        return flags;
    }
    for (uint32_t i = 0; i < count; ++i) {
        cmp.Write(expected[i]);
        flags = static_cast<uint16_t>(flags | port.Read());
    }
    return flags;
}

// As the 8-bit version, but count is in 16-bit units and both bytes of a unit are compared in one
// strobe.
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint8_t* expected, uint32_t count) {
    const hw::Reg16 port = m_gangPort;
    const hw::Reg16 cmp = m_compareValue;
    uint16_t flags = 0;
    if (FastPath(expected, count)) {
        for (uint32_t i = 0; i < count; i += 2) {
            const uint32_t w = hw::load_be32(expected + 2 * i);
            cmp.Write(static_cast<uint16_t>(w >> 16));
            flags = static_cast<uint16_t>(flags | port.Read());
            cmp.Write(static_cast<uint16_t>(w));
            flags = static_cast<uint16_t>(flags | port.Read());
        }
        return flags;
    }
    for (uint32_t i = 0; i < count; ++i) {
        cmp.Write(hw::load_be16(expected + 2 * i));
        flags = static_cast<uint16_t>(flags | port.Read());
    }
    return flags;
}

// Reads one unit from all DUTs and adds up the wrong bits of those that differ. With 4 bits
// allowed, 3 counted so far, and 0xF0 read where 0xF3 was expected, two more bits make 5. At pos
// 0x210 that stores 0x05000210 in firstFail. The position has to stay below 1 << 24 so that it
// does not run into the count in the top byte.
void NANDHardwareAPI::CompareCounted(uint32_t pos, uint16_t expected, uint16_t bits, int allowedBits,
                                     int counts[4], uint32_t firstFail[4]) {
    m_compareValue.Write(expected);
    const uint16_t flags = static_cast<uint16_t>(m_gangPort.Read() & kFlagBits);
    if (flags == 0) return;
    bool haveRef = false;
    uint16_t ref = 0;
    for (int i = 0; i < 4; ++i) {
        // A DUT already over the allowance is skipped. This spares its register read and keeps
        // firstFail at the position where the limit was crossed, which need not be the first wrong
        // bit.
        if ((flags & (1u << i)) == 0 || counts[i] > allowedBits) continue;
        // The read-back registers describe the latest strobe, so they have to be read before the
        // next access to the gang port.
        const uint16_t got = m_readBack[i].Read();
        if (!haveRef) {
            // The reference is read back from the compare register, at most once per unit and only
            // when some DUT needs counting.
            ref = m_compareValue.Read();
            haveRef = true;
        }
        counts[i] += std::popcount(static_cast<uint16_t>((got ^ ref) & bits));
        if (counts[i] > allowedBits && firstFail != nullptr)
            firstFail[i] = pos | (static_cast<uint32_t>(counts[i]) << 24);
    }
}

namespace {

// A DUT fails only above the allowance. Counts of 0, 5, 4 and 9 with 4 allowed give bits 1 and 3,
// which is 0x000A.
uint16_t OverAllowance(const int counts[4], int allowedBits) {
    uint16_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (counts[i] > allowedBits) mask = static_cast<uint16_t>(mask | (1u << i));
    return mask;
}

}  // namespace

// Tolerant compare: the allowance applies per DUT to the whole buffer of this call, and the counts
// start from zero each time. The returned mask marks DUTs over the allowance, not those with any
// mismatch. firstFail may be null; entries of DUTs that pass are not written, so the caller has to
// preset them.
uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* expected, uint32_t count, int allowedBits,
                                           uint32_t firstFail[4]) {
    int counts[4] = {0, 0, 0, 0};
    if (FastPath(expected, count)) {
        for (uint32_t p = 0; p < count; p += 4) {
            const uint32_t w = hw::load_be32(expected + p);
            // The 0x00FF mask keeps the upper half of the 16-bit read-back value out of the count
            // on an 8-bit bus.
            CompareCounted(p, static_cast<uint16_t>(w >> 24), 0x00FF, allowedBits, counts, firstFail);
            CompareCounted(p + 1, static_cast<uint16_t>((w >> 16) & 0xFFu), 0x00FF, allowedBits, counts, firstFail);
            CompareCounted(p + 2, static_cast<uint16_t>((w >> 8) & 0xFFu), 0x00FF, allowedBits, counts, firstFail);
            CompareCounted(p + 3, static_cast<uint16_t>(w & 0xFFu), 0x00FF, allowedBits, counts, firstFail);
        }
    } else {
        for (uint32_t p = 0; p < count; ++p) CompareCounted(p, expected[p], 0x00FF, allowedBits, counts, firstFail);
    }
    return OverAllowance(counts, allowedBits);
}

// Positions passed on to firstFail are in 16-bit units, not bytes, and all 16 bits of a unit count
// towards the allowance.
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint8_t* expected, uint32_t count, int allowedBits,
                                            uint32_t firstFail[4]) {
    int counts[4] = {0, 0, 0, 0};
    if (FastPath(expected, count)) {
        for (uint32_t p = 0; p < count; p += 2) {
            const uint32_t w = hw::load_be32(expected + 2 * p);
            CompareCounted(p, static_cast<uint16_t>(w >> 16), 0xFFFF, allowedBits, counts, firstFail);
            CompareCounted(p + 1, static_cast<uint16_t>(w), 0xFFFF, allowedBits, counts, firstFail);
        }
    } else {
        for (uint32_t p = 0; p < count; ++p)
            CompareCounted(p, hw::load_be16(expected + 2 * p), 0xFFFF, allowedBits, counts, firstFail);
    }
    return OverAllowance(counts, allowedBits);
}

// ---------------------------------------------------------------------------
// Register primitives.

void NANDHardwareAPI::ReadBackAll(uint16_t values[4]) {
    // Gives what each DUT returned on the last gang read. No new strobe is issued, so the chips do
    // not advance.
    for (int i = 0; i < 4; ++i) values[i] = m_readBack[i].Read();
}
