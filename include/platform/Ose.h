// The real-time kernel's services, as the module uses them: signals between
// processes, the static process of a load module, delay, a microsecond clock
// and the debug console.
#pragma once

#include <cstdint>
#include <type_traits>

namespace ose {

using PROCESS = uint32_t;
using SIGSELECT = uint32_t;

// Every signal buffer starts with its signal number. A typed signal derives
// from this head and adds its payload fields.
struct SignalHead {
    SIGSELECT sig_no;
};

// Allocates a signal buffer of size bytes (at least the head) with the number set.
SignalHead* alloc(uint32_t size, SIGSELECT sigNo);
// Sends the buffer to a process; the caller's pointer is cleared (the buffer
// is no longer the caller's).
void send(SignalHead** sig, PROCESS to);
// Blocks until a signal that the selector admits is queued and takes it.
// Selector: {count, numbers...}; {0} takes any signal. With a count n > 0,
// only the n numbers that follow are taken; the others stay queued.
SignalHead* receive(const SIGSELECT* selector);
PROCESS sender(SignalHead* const* sig);
// Size the buffer was allocated with.
uint32_t sigsize(SignalHead* const* sig);
void free_buf(SignalHead** sig);
PROCESS current_process();
void delay(uint32_t ms);
// Free-running microsecond clock; wraps from 0xFFFFFFFF to 0.
uint32_t clock_us();

// Allocates a typed signal: T derives from SignalHead and holds only plain fields.
template <class T>
T* alloc_as(SIGSELECT sigNo) {
    static_assert(std::is_base_of_v<SignalHead, T> && std::is_trivially_copyable_v<T>);
    return static_cast<T*>(alloc(sizeof(T), sigNo));
}

// The typed view of a received signal, or null when the buffer is too short
// to hold T's payload.
template <class T>
T* payload_as(SignalHead* const* sig) {
    static_assert(std::is_base_of_v<SignalHead, T> && std::is_trivially_copyable_v<T>);
    return sigsize(sig) >= sizeof(T) ? static_cast<T*>(*sig) : nullptr;
}

// The static process a load module declares: started by the loader.
struct StaticProcessDef {
    const char* name;
    void (*entry)();
    uint32_t stack_size;
    uint32_t priority;
};

}  // namespace ose

// Debug console of the controller board.
int dbgprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dbgwrite(const char* text, uint32_t length);
