// Owners of host buffers.
#include "HostBuffer.h"

#include "LM_Phapi.h"

// Without a host no request is made and the owner holds null, though m_bytes keeps the size asked
// for.
HostBuffer::HostBuffer(FlashProgAPI* api, uint32_t bytes)
    : m_api(api), m_p(api != nullptr ? api->BufferAlloc(bytes) : nullptr), m_bytes(bytes) {}

HostBuffer::HostBuffer(FlashProgAPI* api, uint32_t bytes, const errs::Site& site, const char* file,
                       const char* text)
    : HostBuffer(api, bytes) {
    // The delegated constructor has already finished, so an exception raised here still runs the
    // destructor, which finds null.
    if (m_p == nullptr) RaiseNoBuffer(api, site, file, text);
}

// The size is not known here: Size() gives 0 for an adopted buffer.
HostBuffer HostBuffer::Adopt(FlashProgAPI* api, void* p) {
    HostBuffer b;
    b.m_api = api;
    b.m_p = p;
    return b;
}

HostBuffer::HostBuffer(HostBuffer&& other) noexcept : m_api(other.m_api), m_p(other.m_p), m_bytes(other.m_bytes) {
    // Clearing the source pointer leaves one owner, so the buffer is freed once.
    other.m_p = nullptr;
}

HostBuffer& HostBuffer::operator=(HostBuffer&& other) noexcept {
    if (this != &other) {
        // The old buffer must go back to its own host before m_api is replaced.
        Reset();
        m_api = other.m_api;
        m_p = other.m_p;
        m_bytes = other.m_bytes;
        other.m_p = nullptr;
    }
    return *this;
}

void HostBuffer::Reset() {
    if (m_p != nullptr && m_api != nullptr) m_api->BufferFree(m_p);
    m_p = nullptr;
}

void HostBuffer::RaiseNoBuffer(FlashProgAPI* api, const errs::Site& site, const char* file, const char* text) {
    if (api != nullptr) api->ExceptionThrow(site.code, site.line, file, text);
    LM_Phapi::ExceptionThrowNoReturn(site.code, site.line, file, text);
}
