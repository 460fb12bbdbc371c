// Register access layer.
//
// Hardware is reached through 32-bit bus addresses (BusAddr), never through
// C++ pointers: the host hands out register and window addresses as 32-bit
// values, and the module keeps them as such. On the target the bus is plain
// volatile memory-mapped I/O; elsewhere a simulated bus stands behind the same
// interface. One process-wide bus serves every user (SetBus / Bus).
#pragma once

#include <cstdint>

namespace hw {

using BusAddr = uint32_t;

class IBus {
public:
    virtual uint8_t Read8(BusAddr a) = 0;
    virtual uint16_t Read16(BusAddr a) = 0;
    virtual uint32_t Read32(BusAddr a) = 0;
    virtual void Write8(BusAddr a, uint8_t v) = 0;
    virtual void Write16(BusAddr a, uint16_t v) = 0;
    virtual void Write32(BusAddr a, uint32_t v) = 0;

protected:
    ~IBus() = default;
};

// Installs the process-wide bus; null uninstalls it. Bus() on an empty slot
// is a programming fault and aborts with a message.
void SetBus(IBus* bus);
IBus& Bus();
bool BusInstalled();

// A 16-bit register at a bus address. An address of 0 means "not set up".
class Reg16 {
public:
    constexpr Reg16() = default;
    constexpr explicit Reg16(BusAddr a) : m_addr(a) {}
    constexpr BusAddr Addr() const { return m_addr; }
    constexpr bool Valid() const { return m_addr != 0; }
    uint16_t Read() const { return Bus().Read16(m_addr); }
    void Write(uint16_t v) const { Bus().Write16(m_addr, v); }
    void SetBits(uint16_t m) const { Write(static_cast<uint16_t>(Read() | m)); }
    void ClearBits(uint16_t m) const { Write(static_cast<uint16_t>(Read() & ~m)); }
    // Sets or clears the bits of m as on says.
    void Assign(uint16_t m, bool on) const { on ? SetBits(m) : ClearBits(m); }

private:
    BusAddr m_addr = 0;
};

// A 32-bit register at a bus address.
class Reg32 {
public:
    constexpr Reg32() = default;
    constexpr explicit Reg32(BusAddr a) : m_addr(a) {}
    constexpr BusAddr Addr() const { return m_addr; }
    constexpr bool Valid() const { return m_addr != 0; }
    uint32_t Read() const { return Bus().Read32(m_addr); }
    void Write(uint32_t v) const { Bus().Write32(m_addr, v); }
    void SetBits(uint32_t m) const { Write(Read() | m); }
    void ClearBits(uint32_t m) const { Write(Read() & ~m); }
    void Assign(uint32_t m, bool on) const { on ? SetBits(m) : ClearBits(m); }

private:
    BusAddr m_addr = 0;
};

// A run of 32-bit words on the bus (block RAMs, address buffers).
class Ram32 {
public:
    constexpr Ram32() = default;
    constexpr Ram32(BusAddr base, uint32_t words) : m_base(base), m_words(words) {}
    constexpr BusAddr Base() const { return m_base; }
    constexpr uint32_t Words() const { return m_words; }
    uint32_t Read(uint32_t i) const { return Bus().Read32(At(i)); }
    void Write(uint32_t i, uint32_t v) const { Bus().Write32(At(i), v); }

private:
    BusAddr At(uint32_t i) const;  // aborts on an index past the end
    BusAddr m_base = 0;
    uint32_t m_words = 0;
};

}  // namespace hw
