// The simulated real-time kernel: processes on threads, one signal queue per
// process, signal buffers with owner accounting, delay on the simulation
// clock and a captured debug console.
//
// Every rule the kernel's user breaks (double free, use of a buffer after it
// was sent, a buffer leaked at Reset, a call against the kernel's contract)
// is recorded in Violations instead of crashing. Freed buffers are kept (and,
// under AddressSanitizer, poisoned) for a while so that a second free is seen
// by the registry, not by the allocator.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/Ose.h"

namespace sim {

// Thrown out of receive() and delay() in a static process that was killed,
// so that the process unwinds out of its for-ever loop. Only the thread
// wrapper of SimOse::Start catches it; it deliberately derives from nothing.
struct OseProcessKilled {};

class SimOse {
public:
    // Starts a static process: its entry runs on a new thread. Returns its
    // process id, or 0 (with a violation) when the definition has no entry.
    // A static process is expected never to return from its entry.
    static ose::PROCESS Start(const ose::StaticProcessDef& def);

    // Gives the calling thread (a test, the simulated host) a process id, so
    // that it can allocate, send and receive. A thread that is already a
    // live process gets its id back.
    static ose::PROCESS AttachCurrentThread(const char* name);

    // Ends a process. A static process is woken out of receive() (or ends at
    // its next receive or delay) and its thread is joined; an attached
    // thread loses its process id (a receive it is blocked in returns null).
    // Signals still queued to the process are freed. Unknown ids are ignored.
    static void Kill(ose::PROCESS pid);

    // Kills every process, frees all queued signals, records every buffer
    // still held by a process as a leak (OseBuffer), releases all buffers
    // and clears the captured console.
    static void Reset();

    // Waits (real time, bounded) until the process is blocked in a receive
    // with nothing it takes queued, or has ended. False on timeout.
    static bool WaitIdle(ose::PROCESS pid, std::chrono::milliseconds timeout);

    // receive() for the test side: null when nothing the selector admits
    // arrives within the timeout.
    static ose::SignalHead* ReceiveFor(const ose::SIGSELECT* selector, std::chrono::milliseconds timeout);

    // A plain ose::receive() in an attached thread gives up after this long
    // (real time), records an OseUsage violation and returns null, so that a
    // host waiting for an answer that never comes cannot hang a test.
    static void SetAttachedReceiveLimit(std::chrono::milliseconds limit);

    static bool IsAlive(ose::PROCESS pid);
    static std::string NameOf(ose::PROCESS pid);
    // Signals queued to the process and not yet received.
    static size_t QueuedCount(ose::PROCESS pid);
    // Buffers allocated and not yet freed (queued ones included).
    static size_t LiveBuffers();

    // Debug console.
    static std::string Console();
    static void ClearConsole();
    static void SetConsoleEcho(bool on);
};

}  // namespace sim
