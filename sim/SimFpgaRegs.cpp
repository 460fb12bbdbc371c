#include "SimFpgaRegs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Endian.h"

namespace sim {
namespace {

// Only slot-start accesses of 16 or 32 bits reach a register.
bool SlotAccess(uint32_t off, int width) {
    return off < kFpgaRegBlockSize && off % 4 == 0 && (width == 16 || width == 32);
}

void CheckIndex(int idx) {
    if (idx < 0 || idx >= kFpgaRegCount) {
        std::fprintf(stderr, "sim FPGA registers: no register %d\n", idx);
        std::abort();
    }
}

}  // namespace

bool SimFpgaRegs::Read(uint32_t off, int width, uint32_t& value) {
    if (!SlotAccess(off, width)) return false;
    if (off / 4 == static_cast<uint32_t>(fpgareg::kVersion) && width != 32) return false;
    std::lock_guard<std::mutex> lock(m_mu);
    value = width == 32 ? hw::load_be32(m_slots + off) : hw::load_be16(m_slots + off);
    return true;
}

bool SimFpgaRegs::Write(uint32_t off, int width, uint32_t value) {
    if (!SlotAccess(off, width)) return false;
    if (off / 4 == static_cast<uint32_t>(fpgareg::kVersion)) return false;
    std::lock_guard<std::mutex> lock(m_mu);
    if (width == 32) {
        hw::store_be32(m_slots + off, value);
    } else {
        hw::store_be16(m_slots + off, static_cast<uint16_t>(value));
    }
    return true;
}

ViolationKind SimFpgaRegs::RefusalKind(uint32_t off, int width, bool write) {
    (void)width;
    if (write && off / 4 == static_cast<uint32_t>(fpgareg::kVersion)) return ViolationKind::BusReadOnly;
    return ViolationKind::BusWidth;
}

uint32_t SimFpgaRegs::Peek32(int idx) const {
    CheckIndex(idx);
    std::lock_guard<std::mutex> lock(m_mu);
    return hw::load_be32(m_slots + 4 * idx);
}

void SimFpgaRegs::Poke32(int idx, uint32_t v) {
    CheckIndex(idx);
    std::lock_guard<std::mutex> lock(m_mu);
    hw::store_be32(m_slots + 4 * idx, v);
}

uint16_t SimFpgaRegs::Peek16(int idx) const {
    CheckIndex(idx);
    std::lock_guard<std::mutex> lock(m_mu);
    return hw::load_be16(m_slots + 4 * idx);
}

void SimFpgaRegs::Poke16(int idx, uint16_t v) {
    CheckIndex(idx);
    std::lock_guard<std::mutex> lock(m_mu);
    hw::store_be16(m_slots + 4 * idx, v);
}

void SimFpgaRegs::Reset(uint32_t version) {
    std::lock_guard<std::mutex> lock(m_mu);
    std::memset(m_slots, 0, sizeof m_slots);
    hw::store_be32(m_slots + 4 * fpgareg::kVersion, version);
}

SimFpgaRegs& FpgaRegs() {
    static SimFpgaRegs regs;
    return regs;
}

}  // namespace sim
