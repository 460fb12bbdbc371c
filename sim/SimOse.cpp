/*
 * Runs simulated processes on real threads and moves signal buffers between them under one kernel
 * mutex. A thread is known by a thread-local id looked up in the process table, and a buffer by
 * its address in the buffer table, whose record says who may use it. A send hands the buffer to
 * the destination's queue and wakes it; a receive takes the oldest admitted signal and becomes the
 * owner. A static process is stopped by a flag that its own thread notices at its next receive or
 * delay. The console has a mutex of its own.
 */
#include "SimOse.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "SimClock.h"
#include "Violations.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SIMOSE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SIMOSE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define SIMOSE_POISON(p, n) ((void)(p), (void)(n))
#define SIMOSE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace sim {
namespace {

using ose::PROCESS;
using ose::SignalHead;
using ose::SIGSELECT;
using Clock = std::chrono::steady_clock;

constexpr PROCESS kFirstPid = 0x00010001u;
// Freed buffers kept to recognise a second free; the oldest are released
// beyond this many.
constexpr size_t kGraveyardMax = 4096;
// Fresh buffers are filled with this, so nobody relies on zeroed payloads.
constexpr unsigned char kFillByte = 0xA5;
// A static process that does not end within this long after Kill is left
// running detached (and reported) rather than hanging the caller.
constexpr std::chrono::seconds kKillJoinLimit{10};
constexpr size_t kDbgLineMax = 2048;
constexpr size_t kConsoleMax = 8u << 20;

// Alloc and receive lead to Owned, send to Queued, and free_buf or a send to a dead process to
// Freed. A Freed record stays in the table while its memory is in the graveyard, which is how a
// second free is told from a foreign pointer.
enum class BufState { Owned, Queued, Freed };

struct BufRec {
    uint32_t size;        // as given to alloc
    // Larger than size only when the request was below sizeof(SignalHead). Poisoning covers this
    // many bytes, while sigsize reports size.
    uint32_t allocated;   // bytes really behind the pointer
    SIGSELECT sigNo;      // at alloc, or at the latest send
    PROCESS owner;        // holder while Owned, destination while Queued
    PROCESS sender;       // last process that sent it (0 before the first send)
    BufState state;
};

struct Queued {
    SignalHead* buf;
    SIGSELECT sigNo;
};

struct Process {
    PROCESS pid = 0;
    std::string name;
    bool isStatic = false;
    std::deque<Queued> queue;
    std::condition_variable cv;  // a signal arrived, or the process was killed
    // Points at the receiver's own selector array, so it is set only while that receive is blocked
    // and cleared once it wakes.
    const SIGSELECT* waitSel = nullptr;
    bool waiting = false;
    bool killed = false;
    bool ended = false;
    std::thread thread;
};

struct State {
    std::mutex m;
    std::condition_variable idleCv;  // some process started waiting or ended
    std::map<PROCESS, std::shared_ptr<Process>> procs;
    // Counts up and is not put back by Reset, so an id kept from before a Reset does not name a
    // newer process.
    PROCESS nextPid = kFirstPid;
    // Holds live and buried buffers alike. CheckOwnedLocked hands out pointers to the records,
    // which an unordered_map keeps valid while other entries come and go.
    std::unordered_map<const void*, BufRec> bufs;
    std::deque<void*> graveyard;
    std::chrono::milliseconds attachedLimit{10000};
    // Processes that did not end after Kill: never released.
    std::vector<std::shared_ptr<Process>> stuck;
};

// Never destroyed: a stuck, detached process thread may still use it at exit.
State& S() {
    static State* s = new State;
    return *s;
}

struct ConsoleState {
    std::mutex m;
    std::string text;
    bool echo = false;
};

ConsoleState& Con() {
    static ConsoleState* c = new ConsoleState;
    return *c;
}

// Kill and Reset do not clear it. The id is looked up on each kernel call, so a thread whose
// process is gone counts as no process until it attaches again.
thread_local PROCESS t_self = 0;

// Violations found under the kernel lock are recorded after it is released:
// declare a Pending before the lock.
struct Pending {
    std::vector<std::tuple<ViolationKind, uint32_t, std::string>> items;
    void Add(ViolationKind k, uint32_t addr, std::string text) { items.emplace_back(k, addr, std::move(text)); }
    ~Pending() {
        for (auto& [k, a, t] : items) Violations::Record(k, a, std::move(t));
    }
};

// Keeps the low 32 bits, for reports only; the buffer table is keyed by the full pointer.
uint32_t AddrOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

std::string Num(uint32_t v) { return std::to_string(v); }

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
    return b;
}

// Caller holds the lock.
std::string NameLocked(PROCESS pid) {
    State& s = S();
    auto it = s.procs.find(pid);
    if (it != s.procs.end()) return it->second->name;
    if (pid == 0) return "(no process)";
    return "process " + Hex(pid);
}

// Returns a shared pointer so that a receive blocked on the process's condition variable keeps the
// record alive when Kill drops an attached process from the table.
std::shared_ptr<Process> SelfLocked() {
    State& s = S();
    auto it = s.procs.find(t_self);
    return it == s.procs.end() ? nullptr : it->second;
}

// The caller's process id; 0 with a violation when the thread is not a process.
PROCESS SelfPidLocked(Pending& pend, const char* call) {
    auto self = SelfLocked();
    if (self) return self->pid;
    pend.Add(ViolationKind::OseUsage, 0, std::string(call) + " called from a thread that is not a process");
    return 0;
}

// A selector is a count followed by that many signal numbers, and a count of 0 admits any signal.
// With {2, 5, 7} the loop reads sel[1] and sel[2], so 7 is admitted and 6 is not.
bool Admits(const SIGSELECT* sel, SIGSELECT no) {
    if (sel[0] == 0) return true;
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == no) return true;
    return false;
}

bool HasMatchLocked(const Process& p) {
    if (!p.waitSel) return false;
    return std::any_of(p.queue.begin(), p.queue.end(), [&](const Queued& q) { return Admits(p.waitSel, q.sigNo); });
}

void ReleaseNowLocked(void* mem) {
    State& s = S();
    auto it = s.bufs.find(mem);
    if (it != s.bufs.end()) {
        SIMOSE_UNPOISON(mem, it->second.allocated);
        s.bufs.erase(it);
    }
    ::operator delete(mem);
}

// The memory is not returned yet, so operator new cannot give its address to a new buffer and a
// stale pointer still finds its Freed record. Burying one more than 4096 releases the oldest. The
// new entry goes in at the back, so rec itself stays valid here.
void BuryLocked(void* mem, BufRec& rec) {
    State& s = S();
    rec.state = BufState::Freed;
    SIMOSE_POISON(mem, rec.allocated);
    s.graveyard.push_back(mem);
    while (s.graveyard.size() > kGraveyardMax) {
        void* old = s.graveyard.front();
        s.graveyard.pop_front();
        ReleaseNowLocked(old);
    }
}

// The live record of a buffer the caller means to use, or null (with a
// violation) when the caller may not use it.
BufRec* CheckOwnedLocked(Pending& pend, SignalHead* const* sig, PROCESS self, const char* call) {
    if (!sig || !*sig) {
        pend.Add(ViolationKind::OseUsage, 0, std::string(call) + " of a null signal pointer");
        return nullptr;
    }
    State& s = S();
    const void* p = *sig;
    auto it = s.bufs.find(p);
    if (it == s.bufs.end()) {
        pend.Add(ViolationKind::OseBuffer, AddrOf(p), std::string(call) + " of a pointer that is not a signal buffer");
        return nullptr;
    }
    BufRec& r = it->second;
    const std::string what = std::string(call) + " of signal " + Num(r.sigNo) + " (" + Num(r.size) + " bytes) by " +
                             NameLocked(self) + ": ";
    switch (r.state) {
    case BufState::Freed:
        pend.Add(ViolationKind::OseBuffer, AddrOf(p),
                 what + (std::strcmp(call, "free_buf") == 0 ? "double free" : "buffer already freed"));
        return nullptr;
    case BufState::Queued:
        pend.Add(ViolationKind::OseBuffer, AddrOf(p),
                 what + "use after send (queued to " + NameLocked(r.owner) + ")");
        return nullptr;
    case BufState::Owned:
        // After A sends and B receives, the record says owner B, sender A. A stale use by A is
        // therefore reported as use after send, while one by a third process is reported as not
        // owned.
        if (r.owner != self) {
            pend.Add(ViolationKind::OseBuffer, AddrOf(p),
                     what + (r.sender != 0 && r.sender == self ? "use after send" : "buffer not owned") +
                         " (held by " + NameLocked(r.owner) + ")");
            return nullptr;
        }
        return &r;
    }
    return nullptr;
}

// Unlinks a process from the table and frees what is queued to it.
void RemoveLocked(const std::shared_ptr<Process>& p) {
    State& s = S();
    for (const Queued& q : p->queue) ReleaseNowLocked(q.buf);
    p->queue.clear();
    auto it = s.procs.find(p->pid);
    if (it != s.procs.end() && it->second == p) s.procs.erase(it);
}

// Marks a process killed and wakes it; the caller holds the lock.
void MarkKilledLocked(Process& p) {
    p.killed = true;
    p.cv.notify_all();
}

// Waits for a killed static process to end and joins it; lock not held.
void JoinKilled(const std::shared_ptr<Process>& p) {
    State& s = S();
    bool ended;
    {
        std::unique_lock lk(s.m);
        ended = s.idleCv.wait_for(lk, kKillJoinLimit, [&] { return p->ended; });
        if (!ended) s.stuck.push_back(p);
    }
    if (ended) {
        if (p->thread.joinable()) p->thread.join();
    } else {
        Violations::Record(ViolationKind::OseUsage, p->pid,
                           "process " + p->name + " did not end after being killed; left running");
        if (p->thread.joinable()) p->thread.detach();
    }
}

// Shared by receive and ReceiveFor. Without a limit it waits for ever; a limit becomes one fixed
// deadline, so wake-ups by signals the selector refuses do not extend it. Refused signals stay
// queued in order: with 5, 7, 5 queued and the selector {1, 7}, the 7 is returned and both 5s
// remain.
SignalHead* ReceiveImpl(const SIGSELECT* sel, std::optional<Clock::duration> limit, bool limitIsViolation) {
    Pending pend;
    State& s = S();
    std::unique_lock lk(s.m);
    auto self = SelfLocked();
    if (!self) {
        pend.Add(ViolationKind::OseUsage, 0, "receive called from a thread that is not a process");
        return nullptr;
    }
    if (!sel) {
        pend.Add(ViolationKind::OseUsage, self->pid, "receive with a null selector by " + self->name);
        return nullptr;
    }
    const auto deadline = limit ? std::optional<Clock::time_point>(Clock::now() + *limit) : std::nullopt;
    for (;;) {
        // Tested before the queue, so a killed process gets no further signal even when a matching
        // one is waiting.
        if (self->killed) {
            if (self->isStatic) throw OseProcessKilled{};
            return nullptr;
        }
        auto it = std::find_if(self->queue.begin(), self->queue.end(),
                               [&](const Queued& q) { return Admits(sel, q.sigNo); });
        if (it != self->queue.end()) {
            SignalHead* buf = it->buf;
            self->queue.erase(it);
            BufRec& r = s.bufs.at(buf);
            // The send poisoned these bytes; they must be accessible again before the new owner
            // gets the pointer.
            SIMOSE_UNPOISON(buf, r.allocated);
            r.state = BufState::Owned;
            r.owner = self->pid;
            return buf;
        }
        // Published under the lock before sleeping, so a WaitIdle woken by this notify sees the
        // process as blocked.
        self->waitSel = sel;
        self->waiting = true;
        s.idleCv.notify_all();
        bool timedOut = false;
        if (deadline) timedOut = self->cv.wait_until(lk, *deadline) == std::cv_status::timeout;
        else self->cv.wait(lk);
        self->waiting = false;
        self->waitSel = nullptr;
        // A signal can arrive together with the timeout. The queue is searched once more, and if
        // something fits, the loop goes round and takes it instead of giving up.
        if (timedOut && !self->killed &&
            std::none_of(self->queue.begin(), self->queue.end(), [&](const Queued& q) { return Admits(sel, q.sigNo); })) {
            if (limitIsViolation)
                pend.Add(ViolationKind::OseUsage, self->pid,
                         "receive by " + self->name + " found no signal within the real-time limit");
            return nullptr;
        }
    }
}

void ConsoleAppend(const char* text, size_t len) {
    ConsoleState& c = Con();
    std::lock_guard lk(c.m);
    c.text.append(text, len);
    // Crossing 8 MiB cuts the text back to its newest 4 MiB in one go, so the string is not
    // shifted on each later append. A text of 8 MiB + 100 bytes loses its first 4 MiB + 100.
    if (c.text.size() > kConsoleMax) c.text.erase(0, c.text.size() - kConsoleMax / 2);
    if (c.echo) {
        std::fwrite(text, 1, len, stdout);
        std::fflush(stdout);
    }
}

}  // namespace

// ---- SimOse ----------------------------------------------------------------

ose::PROCESS SimOse::Start(const ose::StaticProcessDef& def) {
    Pending pend;
    State& s = S();
    std::lock_guard lk(s.m);
    if (!def.entry) {
        pend.Add(ViolationKind::OseUsage, 0,
                 std::string("static process ") + (def.name ? def.name : "(unnamed)") + " has no entry");
        return 0;
    }
    auto p = std::make_shared<Process>();
    p->pid = s.nextPid++;
    p->name = def.name ? def.name : "";
    p->isStatic = true;
    // The record is in the table before the thread exists, and the lock is held until Start
    // returns, so the entry's first kernel call waits and then finds its own process.
    s.procs.emplace(p->pid, p);
    void (*entry)() = def.entry;
    // The lambda holds its own reference, so the record outlives its removal from the table while
    // the thread still runs.
    p->thread = std::thread([p, entry] {
        t_self = p->pid;
        bool returned = false;
        bool threw = false;
        try {
            entry();
            returned = true;
        } catch (const OseProcessKilled&) {
        } catch (...) {
            threw = true;
        }
        // Recorded before ended is set, so whoever joins the process finds the violation already
        // there. An end by OseProcessKilled leaves both flags false and is not reported.
        if (returned)
            Violations::Record(ViolationKind::OseUsage, p->pid, "static process " + p->name + " returned from its entry");
        if (threw)
            Violations::Record(ViolationKind::OseUsage, p->pid, "static process " + p->name + " ended by an exception");
        State& st = S();
        std::lock_guard g(st.m);
        p->ended = true;
        st.idleCv.notify_all();
    });
    return p->pid;
}

// The record gets no std::thread, because the thread belongs to the caller. Killing such a process
// therefore means removing the record, not joining.
ose::PROCESS SimOse::AttachCurrentThread(const char* name) {
    State& s = S();
    std::lock_guard lk(s.m);
    if (auto self = SelfLocked()) return self->pid;
    auto p = std::make_shared<Process>();
    p->pid = s.nextPid++;
    p->name = name ? name : "";
    s.procs.emplace(p->pid, p);
    t_self = p->pid;
    return p->pid;
}

// An attached process is removed at once, while a static one stays in the table until the join is
// over, because its unwinding code may still make kernel calls. The local shared pointer keeps the
// record valid while the lock is released.
void SimOse::Kill(ose::PROCESS pid) {
    State& s = S();
    std::shared_ptr<Process> p;
    {
        std::lock_guard lk(s.m);
        auto it = s.procs.find(pid);
        if (it == s.procs.end()) return;
        p = it->second;
        MarkKilledLocked(*p);
        if (!p->isStatic) {
            RemoveLocked(p);
            return;
        }
        // A process killing itself ends at its next receive or delay; whoever
        // kills or resets later joins it.
        if (p->thread.get_id() == std::this_thread::get_id()) return;
    }
    JoinKilled(p);
    std::lock_guard lk(s.m);
    RemoveLocked(p);
}

void SimOse::Reset() {
    State& s = S();
    std::vector<std::shared_ptr<Process>> statics;
    {
        std::lock_guard lk(s.m);
        // A static process would otherwise wait for its own thread to end.
        if (auto self = SelfLocked(); self && self->isStatic) {
            Violations::Record(ViolationKind::OseUsage, self->pid, "Reset called from inside a static process");
            return;
        }
        // All processes are flagged in one pass and joined afterwards, so they wind down side by
        // side instead of one after the other.
        for (auto& [pid, p] : s.procs) {
            MarkKilledLocked(*p);
            if (p->isStatic) statics.push_back(p);
        }
    }
    for (auto& p : statics) JoinKilled(p);

    Pending pend;
    std::lock_guard lk(s.m);
    for (auto& [pid, p] : s.procs) {
        for (const Queued& q : p->queue) {
            auto it = s.bufs.find(q.buf);
            if (it != s.bufs.end()) it->second.state = BufState::Freed;  // freed with the queue, not a leak
        }
        p->queue.clear();
    }
    // Names come from the process table, so this scan has to run before procs is cleared. A holder
    // already removed by Kill is shown by its hexadecimal id.
    for (auto& [mem, r] : s.bufs) {
        if (r.state != BufState::Owned) continue;
        pend.Add(ViolationKind::OseBuffer, AddrOf(mem),
                 "signal buffer leaked: signal " + Num(r.sigNo) + ", " + Num(r.size) + " bytes, held by " +
                     NameLocked(r.owner));
    }
    // The graveyard's memory is in this table too, so this loop releases it with the rest, and
    // clearing the graveyard afterwards only drops pointers.
    for (auto& [mem, r] : s.bufs) {
        SIMOSE_UNPOISON(mem, r.allocated);
        ::operator delete(const_cast<void*>(mem));
    }
    s.bufs.clear();
    s.graveyard.clear();
    s.procs.clear();
    // Takes the console mutex while the kernel lock is held. The console functions here take no
    // kernel lock, so this order cannot deadlock.
    ClearConsole();
}

// An unknown id counts as idle. The waiting flag alone is not enough: a process whose signal was
// just queued stays marked as waiting until its thread wakes, and HasMatchLocked tells that case
// apart.
bool SimOse::WaitIdle(ose::PROCESS pid, std::chrono::milliseconds timeout) {
    State& s = S();
    std::unique_lock lk(s.m);
    return s.idleCv.wait_for(lk, timeout, [&] {
        auto it = s.procs.find(pid);
        if (it == s.procs.end()) return true;
        const Process& p = *it->second;
        return p.ended || (p.waiting && !HasMatchLocked(p));
    });
}

ose::SignalHead* SimOse::ReceiveFor(const ose::SIGSELECT* selector, std::chrono::milliseconds timeout) {
    return ReceiveImpl(selector, timeout, false);
}

void SimOse::SetAttachedReceiveLimit(std::chrono::milliseconds limit) {
    State& s = S();
    std::lock_guard lk(s.m);
    s.attachedLimit = limit;
}

// Turns false as soon as Kill flags the process, even while its thread is still unwinding.
bool SimOse::IsAlive(ose::PROCESS pid) {
    State& s = S();
    std::lock_guard lk(s.m);
    auto it = s.procs.find(pid);
    return it != s.procs.end() && !it->second->ended && !it->second->killed;
}

std::string SimOse::NameOf(ose::PROCESS pid) {
    State& s = S();
    std::lock_guard lk(s.m);
    return NameLocked(pid);
}

size_t SimOse::QueuedCount(ose::PROCESS pid) {
    State& s = S();
    std::lock_guard lk(s.m);
    auto it = s.procs.find(pid);
    return it == s.procs.end() ? 0 : it->second->queue.size();
}

size_t SimOse::LiveBuffers() {
    State& s = S();
    std::lock_guard lk(s.m);
    return static_cast<size_t>(
        std::count_if(s.bufs.begin(), s.bufs.end(), [](const auto& e) { return e.second.state != BufState::Freed; }));
}

std::string SimOse::Console() {
    ConsoleState& c = Con();
    std::lock_guard lk(c.m);
    return c.text;
}

void SimOse::ClearConsole() {
    ConsoleState& c = Con();
    std::lock_guard lk(c.m);
    c.text.clear();
}

void SimOse::SetConsoleEcho(bool on) {
    ConsoleState& c = Con();
    std::lock_guard lk(c.m);
    c.echo = on;
}

}  // namespace sim

// ---- The kernel's services ---------------------------------------------------

namespace ose {

using sim::BufRec;
using sim::BufState;
using sim::Pending;
using sim::S;
using sim::State;
using sim::ViolationKind;

// A caller that is no process still gets a buffer, owned by id 0, and can free it later because
// its own id is then 0 as well. A request too small for the header is reported and padded.
SignalHead* alloc(uint32_t size, SIGSELECT sigNo) {
    Pending pend;
    State& s = S();
    std::lock_guard lk(s.m);
    const PROCESS self = sim::SelfPidLocked(pend, "alloc");
    if (size < sizeof(SignalHead))
        pend.Add(ViolationKind::OseUsage, size,
                 "alloc of " + sim::Num(size) + " bytes for signal " + sim::Num(sigNo) + ": smaller than the signal number");
    const uint32_t bytes = std::max<uint32_t>(size, sizeof(SignalHead));
    void* mem = ::operator new(bytes);
    std::memset(mem, sim::kFillByte, bytes);
    auto* head = static_cast<SignalHead*>(mem);
    head->sig_no = sigNo;
    s.bufs[mem] = BufRec{size, bytes, sigNo, self, 0, BufState::Owned};
    return head;
}

// The signal number is read from the header now, so one changed after alloc is what the receiver's
// selector sees. The caller's pointer is cleared whether the signal is queued or dropped, but left
// alone when the ownership check fails.
void send(SignalHead** sig, PROCESS to) {
    Pending pend;
    State& s = S();
    std::lock_guard lk(s.m);
    const PROCESS self = sim::SelfPidLocked(pend, "send");
    BufRec* r = sim::CheckOwnedLocked(pend, sig, self, "send");
    if (!r) return;
    SignalHead* buf = *sig;
    *sig = nullptr;
    r->sigNo = buf->sig_no;
    r->sender = self;
    auto it = s.procs.find(to);
    // With 0x00010001 and 0x00010002 handed out, nextPid is 0x00010003. A signal to an ended
    // 0x00010002 is dropped without a report; one to 0x00010003 is dropped and recorded.
    if (it == s.procs.end() || it->second->ended || it->second->killed) {
        // OSE drops signals to a process that has ended; an id that was never
        // handed out is the sender's mistake.
        if (to < sim::kFirstPid || to >= s.nextPid)
            pend.Add(ViolationKind::OseUsage, to,
                     "send of signal " + sim::Num(r->sigNo) + " to " + sim::Hex(to) + ", which is not a process");
        sim::BuryLocked(buf, *r);
        return;
    }
    r->state = BufState::Queued;
    r->owner = to;
    // Until the receive, a touch through a copied pointer is caught under AddressSanitizer. The
    // queue entry carries the signal number, so selectors are matched without reading the buffer.
    SIMOSE_POISON(buf, r->allocated);
    sim::Process& p = *it->second;
    p.queue.push_back({buf, r->sigNo});
    p.cv.notify_all();
}

// The limit is read once at the start, so SetAttachedReceiveLimit does not affect a receive
// already waiting. A static process gets none and may block for ever.
SignalHead* receive(const SIGSELECT* selector) {
    State& s = S();
    std::optional<std::chrono::steady_clock::duration> limit;
    {
        std::lock_guard lk(s.m);
        auto self = sim::SelfLocked();
        if (self && !self->isStatic) limit = s.attachedLimit;
    }
    return sim::ReceiveImpl(selector, limit, true);
}

// Returns 0 for a buffer that was never sent, and also when the ownership check fails.
PROCESS sender(SignalHead* const* sig) {
    Pending pend;
    State& s = S();
    std::lock_guard lk(s.m);
    const PROCESS self = sim::SelfPidLocked(pend, "sender");
    const BufRec* r = sim::CheckOwnedLocked(pend, sig, self, "sender");
    return r ? r->sender : 0;
}

uint32_t sigsize(SignalHead* const* sig) {
    Pending pend;
    State& s = S();
    std::lock_guard lk(s.m);
    const PROCESS self = sim::SelfPidLocked(pend, "sigsize");
    const BufRec* r = sim::CheckOwnedLocked(pend, sig, self, "sigsize");
    return r ? r->size : 0;
}

// The pointer is cleared even when the check refuses the buffer. A second free through the same
// variable is then reported as a null pointer; "double free" appears when another copy of the
// pointer is used.
void free_buf(SignalHead** sig) {
    Pending pend;
    State& s = S();
    std::lock_guard lk(s.m);
    const PROCESS self = sim::SelfPidLocked(pend, "free_buf");
    BufRec* r = sim::CheckOwnedLocked(pend, sig, self, "free_buf");
    if (sig) {
        SignalHead* buf = *sig;
        *sig = nullptr;
        if (r) sim::BuryLocked(buf, *r);
    }
}

PROCESS current_process() {
    Pending pend;
    State& s = S();
    std::lock_guard lk(s.m);
    return sim::SelfPidLocked(pend, "current_process");
}

void delay(uint32_t ms) {
    {
        State& s = S();
        std::lock_guard lk(s.m);
        auto self = sim::SelfLocked();
        // Tested here as well as in receive, so that a loop that only delays can still be ended.
        if (self && self->isStatic && self->killed) throw sim::OseProcessKilled{};
    }
    // Widened before multiplying: 5,000,000 ms is 5,000,000,000 us, more than 32 bits hold.
    sim::SimClock::AdvanceUs(uint64_t{ms} * 1000u);
    std::this_thread::yield();
}

uint32_t clock_us() { return sim::SimClock::NowUs32(); }

}  // namespace ose

int dbgprintf(const char* format, ...) {
    if (!format) {
        sim::Violations::Record(sim::ViolationKind::OseUsage, 0, "dbgprintf with a null format");
        return -1;
    }
    char line[sim::kDbgLineMax];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0) return n;
    // vsnprintf returns the length the full text would have had. For 3000 characters n is 3000,
    // but the buffer holds 2047 and the terminator, so 2047 are appended and returned.
    const size_t len = std::min(static_cast<size_t>(n), sizeof line - 1);
    sim::ConsoleAppend(line, len);
    return static_cast<int>(len);
}

void dbgwrite(const char* text, uint32_t length) {
    // Tested before the pointer, so a null text of length 0 is accepted silently.
    if (length == 0) return;
    if (!text) {
        sim::Violations::Record(sim::ViolationKind::OseUsage, length, "dbgwrite of a null text");
        return;
    }
    sim::ConsoleAppend(text, length);
}
