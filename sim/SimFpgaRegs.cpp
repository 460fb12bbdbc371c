/*
 * Holds the 32 FPGA register slots as big-endian bytes and puts the bus rules in front of them. A
 * CPU access first passes Refused, which checks it against the table in InfoOf; a write then goes
 * through StoreMasked, which keeps protected bits and applies stuck-at faults. The Peek, Poke and
 * Reset paths go straight to the slots under the hardware lock, so they can set what a CPU write
 * cannot.
 */
#include "SimFpgaRegs.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Violations.h"
#include "platform/Endian.h"

namespace sim {
namespace {

struct RegInfo {
    int width = 0;             // 0: no register at this index
    uint32_t writeMask = 0;    // CPU-writable bits, in the register's width
    bool readOnly = false;
    bool view16 = false;       // 32-bit register with a 16-bit view of its upper half
};

// The one table of bus rules, used by the access checks, the stores and FpgaRegKnown, so a new
// register needs a case here. An index without a case gets width 0, which counts as unmapped.
// Register 5 leaves out the capability bits: 0xFFFF & ~0x807C gives a write mask of 0x7F83.
RegInfo InfoOf(int idx) {
    switch (idx) {
        case 0: case 1: case 2: case 3: case fpgareg::kDutControl: case fpgareg::kDataEnable:
        case fpgareg::kNandMode:
            return {16, 0xFFFF, false, false};
        case fpgareg::kMode:
            return {16, 0xFFFFu & ~uint32_t{kModeCapabilityMask}, false, false};
        case fpgareg::kReg9:
            return {16, 0x00FF, false, false};
        case fpgareg::kAddrCtrl: case fpgareg::kOscControl:
            return {32, 0xFFFFFFFF, false, false};
        case fpgareg::kOscFreq:
            return {32, 0xFFFFFFFF, false, true};
        case fpgareg::kVersion:
            return {32, 0, true, false};
        case 13: case 14: case 15: case 16:
            return {16, 0, true, false};
        default:
            return {};
    }
}

void CheckIndex(int idx) {
    if (idx < 0 || idx >= kFpgaRegCount) {
        std::fprintf(stderr, "sim FPGA registers: no register %d\n", idx);
        std::abort();
    }
}

}  // namespace

// The version is the low 16 bits and the revision the top byte. 0x0500F110 gives a state machine,
// second BRAM and external pins but no busyWait; 0x0600F110 adds busyWait. The capabilities follow
// from extPins, so that has to be set first.
FpgaVariant FpgaVariantOf(uint32_t versionReg) {
    FpgaVariant v;
    v.versionReg = versionReg;
    v.version = static_cast<uint16_t>(versionReg);
    v.revision = static_cast<uint8_t>(versionReg >> 24);
    const uint16_t ver = v.version;
    v.stateMachine = ver == fpgaver::kAccel0 || ver == fpgaver::kAccel1 || ver == fpgaver::kErrRecords ||
                     ver == fpgaver::kTvx;
    v.tvx = ver == fpgaver::kTvx;
    v.secondBram = v.stateMachine && !v.tvx && v.revision >= 4;
    v.errorRecords = ver == fpgaver::kErrRecords;
    v.extPins = v.stateMachine && !v.tvx && v.revision >= 5;
    v.busyWait = ((ver == fpgaver::kAccel0 || ver == fpgaver::kAccel1) && v.revision >= 6) || ver == fpgaver::kErrRecords;
    v.capabilities = v.extPins ? kModeCapabilityMask : 0;
    return v;
}

bool FpgaRegKnown(int idx) { return idx >= 0 && idx < kFpgaRegCount && InfoOf(idx).width != 0; }

// The order of the checks decides what is reported when several rules are broken: a 16-bit write
// to the version register is BusReadOnly, not BusWidth. kind is set only when the result is true.
bool SimFpgaRegs::Refused(uint32_t off, int width, bool write, ViolationKind& kind) const {
    const int idx = static_cast<int>(off / 4);
    const RegInfo info = off < kFpgaRegBlockSize ? InfoOf(idx) : RegInfo{};
    if (info.width == 0) {
        kind = ViolationKind::BusUnmapped;
        return true;
    }
    if (write && info.readOnly) {
        kind = ViolationKind::BusReadOnly;
        return true;
    }
    const bool widthOk = width == info.width || (info.view16 && width == 16);
    if (off % 4 != 0 || !widthOk) {
        kind = ViolationKind::BusWidth;
        return true;
    }
    return false;
}

// Runs on the store and on the read. Storing shows the stuck bit to the controller model's Raw
// accessors; reading covers a fault injected after the last write. Where two faults hit the same
// bit, the later one wins.
uint32_t SimFpgaRegs::ApplyStuck(int idx, uint32_t v) const {
    for (const Stuck& s : m_stuck)
        if (s.idx == idx) v = s.one ? (v | s.mask) : (v & ~s.mask);
    return v;
}

// Bits outside the write mask keep their old value: with 0x807C in register 5, a write of 0 leaves
// 0x807C.
void SimFpgaRegs::StoreMasked(int idx, uint32_t v) {
    const RegInfo info = InfoOf(idx);
    uint8_t* p = m_slots + 4 * idx;
    if (info.width == 32) {
        const uint32_t old = hw::load_be32(p);
        hw::store_be32(p, ApplyStuck(idx, (old & ~info.writeMask) | (v & info.writeMask)));
    } else {
        const uint32_t old = hw::load_be16(p);
        hw::store_be16(p, static_cast<uint16_t>(ApplyStuck(idx, (old & ~info.writeMask) | (v & info.writeMask))));
    }
}

bool SimFpgaRegs::Read(uint32_t off, int width, uint32_t& value) {
    ViolationKind kind;
    const int idx = static_cast<int>(off / 4);
    if (Refused(off, width, false, kind)) {
        if (idx == fpgareg::kVersion && width == 16 && off % 4 == 0) {
            // The revision half is what a big-endian bus puts there; the
            // access is still the wrong width for this register.
            char text[96];
            std::snprintf(text, sizeof text, "16-bit read of the 32-bit version register at 0x%08" PRIX32,
                          FpgaRegAddr(idx));
            Violations::Record(ViolationKind::BusWidth, FpgaRegAddr(idx), text);
            value = hw::load_be16(m_slots + off);
            return true;
        }
        return false;
    }
    const RegInfo info = InfoOf(idx);
    const uint8_t* p = m_slots + off;
    const uint32_t full = ApplyStuck(idx, info.width == 32 ? hw::load_be32(p) : hw::load_be16(p));
    // Faults were applied to all 32 bits, so a stuck mask for register 21 reaches the 16-bit view
    // through its bits 16-31.
    value = (info.width == 32 && width == 16) ? (full >> 16) : full;
    return true;
}

bool SimFpgaRegs::Write(uint32_t off, int width, uint32_t value) {
    ViolationKind kind;
    if (Refused(off, width, true, kind)) return false;
    const int idx = static_cast<int>(off / 4);
    const RegInfo info = InfoOf(idx);
    uint32_t full = value;
    if (info.width == 32 && width == 16)
        full = (value << 16) | (hw::load_be32(m_slots + off) & 0xFFFFu);
    StoreMasked(idx, full);
    // The partner is stored by its own width and mask, so a read-only one takes none of the bits.
    // Aliases do not chain: only direct partners of idx are stored.
    for (const auto& [a, b] : m_alias) {
        if (a == idx) StoreMasked(b, full);
        if (b == idx) StoreMasked(a, full);
    }
    return true;
}

ViolationKind SimFpgaRegs::RefusalKind(uint32_t off, int width, bool write) {
    ViolationKind kind = ViolationKind::BusWidth;
    Refused(off, width, write, kind);
    return kind;
}

uint32_t SimFpgaRegs::Peek32(int idx) const {
    CheckIndex(idx);
    HwGuard lock(HardwareLock());
    return hw::load_be32(m_slots + 4 * idx);
}

void SimFpgaRegs::Poke32(int idx, uint32_t v) {
    CheckIndex(idx);
    HwGuard lock(HardwareLock());
    hw::store_be32(m_slots + 4 * idx, v);
}

uint16_t SimFpgaRegs::Peek16(int idx) const {
    CheckIndex(idx);
    HwGuard lock(HardwareLock());
    return hw::load_be16(m_slots + 4 * idx);
}

void SimFpgaRegs::Poke16(int idx, uint16_t v) {
    CheckIndex(idx);
    HwGuard lock(HardwareLock());
    hw::store_be16(m_slots + 4 * idx, v);
}

void SimFpgaRegs::InjectStuckBits(int idx, uint32_t mask, bool one) {
    CheckIndex(idx);
    HwGuard lock(HardwareLock());
    m_stuck.push_back(Stuck{idx, mask, one});
}

void SimFpgaRegs::InjectAlias(int a, int b) {
    CheckIndex(a);
    CheckIndex(b);
    HwGuard lock(HardwareLock());
    m_alias.emplace_back(a, b);
}

// Bits stored while a fault was active stay in the slots until something writes them again.
void SimFpgaRegs::ClearFaults() {
    HwGuard lock(HardwareLock());
    m_stuck.clear();
    m_alias.clear();
}

// The slots are cleared first because the version and capability bits are then written into them.
// Both go in directly, since StoreMasked would mask them out.
void SimFpgaRegs::Reset(uint32_t version) {
    HwGuard lock(HardwareLock());
    std::memset(m_slots, 0, sizeof m_slots);
    m_variant = FpgaVariantOf(version);
    hw::store_be32(m_slots + 4 * fpgareg::kVersion, version);
    hw::store_be16(m_slots + 4 * fpgareg::kMode, m_variant.capabilities);
    m_stuck.clear();
    m_alias.clear();
}

// Answers from the last Reset; a Poke32 of the version register does not change it.
FpgaVariant SimFpgaRegs::Variant() const {
    HwGuard lock(HardwareLock());
    return m_variant;
}

SimFpgaRegs& FpgaRegs() {
    static SimFpgaRegs regs;
    return regs;
}

}  // namespace sim
