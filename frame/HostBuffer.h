// Owners of host buffers (FlashProgAPI::BufferAlloc).
//
// An owner gives its buffer back (BufferFree, to the host that gave it) when
// it goes, on every way out: a return, a raise passing through, a scheme
// destroyed after a half-done Initialize. The NAND algorithm and every scheme
// hold their host buffers in these owners; nothing frees a host buffer by
// hand.
//
// A null answer from the host: the plain constructor keeps it (Ok() false)
// for callers that go on without the buffer or raise their own error; the
// raising forms answer it with the error given (553 by every use) and the
// use's own text, one of the texts below.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Errors.h"
#include "platform/FlashProgAPI.h"

class HostBuffer {
public:
    // The failure texts of the uses, as the host shows them.
    static constexpr const char kTextNoEnoughAllocated[] = "No enough memory allocated\n";
    static constexpr const char kTextNoEnoughGotten[] = "NO enough memory gotten\n";
    static constexpr const char kTextNoEnoughAllocatedCapital[] = "No Enough memory allocated\n";
    static constexpr const char kTextMallocFailed[] = "Malloc is not successful.";

    HostBuffer() = default;
    // Asks api for bytes; holds null when the host has none.
    HostBuffer(FlashProgAPI* api, uint32_t bytes);
    // Asks api for bytes; raises site with text (through api, file given)
    // when the host has none.
    HostBuffer(FlashProgAPI* api, uint32_t bytes, const errs::Site& site, const char* file, const char* text);
    // Takes over a buffer the host handed out otherwise (SFByteArrayGet).
    static HostBuffer Adopt(FlashProgAPI* api, void* p);
    ~HostBuffer() { Reset(); }
    HostBuffer(HostBuffer&& other) noexcept;
    HostBuffer& operator=(HostBuffer&& other) noexcept;
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;

    // Gives the buffer back now (no-op when empty).
    void Reset();

    bool Ok() const { return m_p != nullptr; }
    uint32_t Size() const { return m_p != nullptr ? m_bytes : 0; }
    uint8_t* get() const { return static_cast<uint8_t*>(m_p); }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(m_p); }
    // The buffer as the 16-bit arrays the scan hooks take.
    uint16_t* Words() const { return static_cast<uint16_t*>(m_p); }
    template <class T>
    T* As() const {
        return static_cast<T*>(m_p);
    }

    // The raise of an owner that could not be filled: through api, or the
    // frame's host without one (Errors.h); never returns.
    [[noreturn]] static void RaiseNoBuffer(FlashProgAPI* api, const errs::Site& site, const char* file,
                                           const char* text);

private:
    FlashProgAPI* m_api = nullptr;
    void* m_p = nullptr;
    uint32_t m_bytes = 0;
};

// A host buffer of n elements of a trivially copyable type.
template <class T>
class HostArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    HostArray() = default;

    // Gives back what it holds, then takes n elements (room for one when n
    // is 0) with every byte set to fill. Raises site with text when the size
    // does not fit 32 bits or the host has no buffer.
    void Allocate(FlashProgAPI* api, uint32_t n, int fill, const errs::Site& site, const char* file,
                  const char* text) {
        Reset();
        const uint64_t bytes = uint64_t{n == 0 ? 1u : n} * sizeof(T);
        if (bytes > UINT32_MAX) HostBuffer::RaiseNoBuffer(api, site, file, text);
        m_buf = HostBuffer(api, static_cast<uint32_t>(bytes), site, file, text);
        std::memset(m_buf.get(), fill, static_cast<size_t>(bytes));
        m_n = n;
    }
    void Reset() {
        m_buf.Reset();
        m_n = 0;
    }

    T* get() const { return m_buf.As<T>(); }
    uint32_t size() const { return m_n; }
    T& operator[](uint32_t i) const { return get()[i]; }

private:
    HostBuffer m_buf;
    uint32_t m_n = 0;
};
