// The simulated kernel: selective receive, sender, buffer accounting, ending
// blocked processes, the wrapping microsecond clock and the debug console.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "SimClock.h"
#include "SimOse.h"
#include "Violations.h"

namespace {

using namespace std::chrono_literals;
using ose::PROCESS;
using ose::SignalHead;
using ose::SIGSELECT;
using sim::SimOse;
using sim::ViolationKind;
using sim::Violations;

constexpr auto kWait = 5000ms;  // bound for answers that must come
const SIGSELECT kAny[] = {0};

struct PidSig : SignalHead {
    PROCESS pid;
};

// Answers every signal n with a signal n + 100 carrying its own process id.
void ReplyEntry() {
    for (;;) {
        SignalHead* in = ose::receive(kAny);
        PROCESS from = ose::sender(&in);
        auto* out = ose::alloc_as<PidSig>(in->sig_no + 100);
        out->pid = ose::current_process();
        SignalHead* o = out;
        ose::send(&o, from);
        ose::free_buf(&in);
    }
}

// Takes signal 3 first, whatever else is queued, then anything; answers each
// with a signal 100 + its number.
void SelectiveEntry() {
    static const SIGSELECT only3[] = {1, 3};
    const SIGSELECT* sel = only3;
    for (;;) {
        SignalHead* in = ose::receive(sel);
        PROCESS from = ose::sender(&in);
        SignalHead* out = ose::alloc(sizeof(SignalHead), in->sig_no + 100);
        ose::send(&out, from);
        ose::free_buf(&in);
        sel = kAny;
    }
}

std::atomic<bool> g_unwound{false};
struct UnwindFlag {
    ~UnwindFlag() { g_unwound = true; }
};

// Waits for a signal that never comes.
void BlockedEntry() {
    UnwindFlag flag;
    static const SIGSELECT never[] = {1, 999};
    ose::receive(never);
}

class OseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimOse::Reset();
        Violations::Clear();
        sim::SimClock::Reset();
        self_ = SimOse::AttachCurrentThread("test");
    }
    void TearDown() override {
        SimOse::Reset();
        for (const auto& v : Violations::All()) ADD_FAILURE() << sim::ToString(v.kind) << ": " << v.text;
        Violations::Clear();
    }

    PROCESS Start(const char* name, void (*entry)()) { return SimOse::Start({name, entry, 4000, 13}); }

    void SendNew(SIGSELECT no, PROCESS to) {
        SignalHead* s = ose::alloc(sizeof(SignalHead), no);
        ose::send(&s, to);
        EXPECT_EQ(s, nullptr);
    }

    // Receives the next signal (bounded), checks its number and frees it.
    void Expect(SIGSELECT no, const SIGSELECT* sel = kAny) {
        SignalHead* s = SimOse::ReceiveFor(sel, kWait);
        ASSERT_NE(s, nullptr) << "no signal " << no;
        EXPECT_EQ(s->sig_no, no);
        ose::free_buf(&s);
    }

    PROCESS self_ = 0;
};

TEST_F(OseTest, SelectorTakesOnlyListedNumbersInQueueOrder) {
    struct Case {
        const char* name;
        std::vector<SIGSELECT> queued;
        std::vector<SIGSELECT> selector;
        SIGSELECT taken;
        std::vector<SIGSELECT> left;
    };
    const Case cases[] = {
        {"only 3", {4, 3}, {1, 3}, 3, {4}},
        {"any", {4, 3}, {0}, 4, {3}},
        {"first of two numbers", {5, 3, 4}, {2, 4, 3}, 3, {5, 4}},
        {"same number twice", {3, 7, 3}, {1, 3}, 3, {7, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (SIGSELECT no : c.queued) SendNew(no, self_);
        Expect(c.taken, c.selector.data());
        for (SIGSELECT no : c.left) Expect(no);
        EXPECT_EQ(SimOse::ReceiveFor(kAny, 1ms), nullptr);
    }
}

TEST_F(OseTest, BlockedSelectiveReceiveLeavesEarlierSignalQueued) {
    PROCESS alg = Start("selective", SelectiveEntry);
    ASSERT_TRUE(SimOse::WaitIdle(alg, kWait));
    SendNew(4, alg);
    ASSERT_TRUE(SimOse::WaitIdle(alg, kWait));
    EXPECT_EQ(SimOse::QueuedCount(alg), 1u);  // 4 stays while only 3 is taken
    SendNew(3, alg);
    Expect(103);
    Expect(104);
}

TEST_F(OseTest, SenderNamesEachOfTwoProcesses) {
    const PROCESS procs[] = {Start("first", ReplyEntry), Start("second", ReplyEntry)};
    ASSERT_NE(procs[0], procs[1]);
    for (PROCESS p : procs) {
        SendNew(7, p);
        SignalHead* s = SimOse::ReceiveFor(kAny, kWait);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sig_no, 107u);
        EXPECT_EQ(ose::sender(&s), p);
        const PidSig* body = ose::payload_as<PidSig>(&s);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->pid, p);  // current_process() inside the process
        ose::free_buf(&s);
    }
}

TEST_F(OseTest, SigsizeIsTheAllocatedSize) {
    SignalHead* s = ose::alloc(12, 3);
    EXPECT_EQ(ose::sigsize(&s), 12u);
    EXPECT_NE(ose::payload_as<PidSig>(&s), nullptr);
    ose::free_buf(&s);
    SignalHead* small = ose::alloc(sizeof(SignalHead), 4);
    EXPECT_EQ(ose::payload_as<PidSig>(&small), nullptr);
    ose::free_buf(&small);
}

TEST_F(OseTest, BufferMisuseIsFlagged) {
    struct Case {
        const char* name;
        void (*misuse)(PROCESS self);
        ViolationKind kind;
    };
    const Case cases[] = {
        {"double free",
         [](PROCESS) {
             SignalHead* s = ose::alloc(8, 3);
             SignalHead* copy = s;
             ose::free_buf(&s);
             ose::free_buf(&copy);
         },
         ViolationKind::OseBuffer},
        {"free after send",
         [](PROCESS self) {
             SignalHead* s = ose::alloc(8, 3);
             SignalHead* copy = s;
             ose::send(&s, self);
             ose::free_buf(&copy);
         },
         ViolationKind::OseBuffer},
        {"send after send",
         [](PROCESS self) {
             SignalHead* s = ose::alloc(8, 3);
             SignalHead* copy = s;
             ose::send(&s, self);
             ose::send(&copy, self);
         },
         ViolationKind::OseBuffer},
        {"alloc smaller than the signal number",
         [](PROCESS) {
             SignalHead* s = ose::alloc(2, 3);
             ose::free_buf(&s);
         },
         ViolationKind::OseUsage},
        {"send to an id that is no process",
         [](PROCESS) {
             SignalHead* s = ose::alloc(8, 3);
             ose::send(&s, 0);
         },
         ViolationKind::OseUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.misuse(self_);
        EXPECT_EQ(Violations::Take(c.kind), 1u);
        EXPECT_EQ(Violations::Count(), 0u);
        while (SignalHead* s = SimOse::ReceiveFor(kAny, 1ms)) ose::free_buf(&s);
        EXPECT_EQ(SimOse::LiveBuffers(), 0u);
    }
}

TEST_F(OseTest, UseAfterSendToAnotherProcessIsFlagged) {
    PROCESS other = Start("reply", ReplyEntry);
    SignalHead* s = ose::alloc(8, 5);
    SignalHead* copy = s;
    ose::send(&s, other);
    Expect(105);  // the process has received and freed it by now
    ose::free_buf(&copy);
    EXPECT_EQ(Violations::Take(ViolationKind::OseBuffer), 1u);
}

TEST_F(OseTest, KillEndsProcessBlockedInReceive) {
    g_unwound = false;
    PROCESS p = Start("blocked", BlockedEntry);
    ASSERT_TRUE(SimOse::WaitIdle(p, kWait));
    ASSERT_TRUE(SimOse::IsAlive(p));
    SendNew(3, p);  // queued, never taken
    SimOse::Kill(p);
    EXPECT_FALSE(SimOse::IsAlive(p));
    EXPECT_TRUE(g_unwound);  // the process unwound, its thread is joined
    EXPECT_EQ(SimOse::LiveBuffers(), 0u);  // its queue went with it
    SignalHead* late = ose::alloc(8, 4);
    ose::send(&late, p);  // to an ended process: dropped
    EXPECT_EQ(SimOse::LiveBuffers(), 0u);
}

TEST_F(OseTest, ClockWrapsToSmallValues) {
    sim::SimClock::SetUsOffset(0xFFFFFFFFu - 1500u);
    const uint32_t before = ose::clock_us();
    EXPECT_EQ(before, 0xFFFFFFFFu - 1500u);
    ose::delay(2);
    const uint32_t after = ose::clock_us();
    EXPECT_EQ(after, 499u);
    EXPECT_EQ(static_cast<uint32_t>(after - before), 2000u);
}

TEST_F(OseTest, ResetReportsHeldBuffersButNotQueuedOnes) {
    SignalHead* kept = ose::alloc(8, 3);
    (void)kept;
    SendNew(4, self_);
    SimOse::Reset();
    EXPECT_EQ(Violations::Take(ViolationKind::OseBuffer), 1u);
    EXPECT_EQ(SimOse::LiveBuffers(), 0u);
}

TEST_F(OseTest, DebugConsoleCapturesOutput) {
    EXPECT_EQ(dbgprintf("LmAlgInit(): %s %d\n", "step", 2), 20);
    dbgwrite("abcdef", 3);
    dbgwrite("x\0y!", 3);
    EXPECT_EQ(SimOse::Console(), std::string("LmAlgInit(): step 2\nabcx\0y", 26));
    SimOse::ClearConsole();
    const std::string longText(5000, 'z');
    EXPECT_EQ(dbgprintf("%s", longText.c_str()), 2047);
    EXPECT_EQ(SimOse::Console(), longText.substr(0, 2047));
}

}  // namespace
