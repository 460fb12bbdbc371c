// The module's process on the simulated kernel: the exchange of signal 3
// (host API for algorithm), destruction on signal 4 and the edge cases of
// the order and number of signals.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FlashAlg.h"
#include "LM_Phapi.h"
#include "LmAlgMain.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"
#include "Violations.h"

namespace {

using namespace std::chrono_literals;
using ose::PROCESS;
using ose::SignalHead;
using ose::SIGSELECT;
using sim::SimOse;
using sim::Violations;

// On the 32-bit target both signals 3 are 8 bytes: the number and a pointer.
static_assert(sizeof(void*) != 4 || (sizeof(lm::ProgApiSignal) == 8 && sizeof(lm::AlgorithmSignal) == 8));

constexpr auto kWait = 5000ms;  // bound for what must come
const SIGSELECT kAny[] = {0};

const std::string kReceived = "LmAlgInit():  Received ptr to ProgAPI\n";
const std::string kSent = "LmAlgInit():  Sent ptr to KVAlgorithm.\n";
const std::string kUnknown = "LmAlgInit(): Received unknown signal\n";
const std::string kNoAlg = "LmAlgInit():  Unable to create algorithm.\n";
const std::string kPoolLine = "KVAlg Destruct: manual delete from LM_Phapi buffer\n";
const std::string kDtor = "StdNand dtor\n";

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

// What LM_Phapi's initialisation (run by the registration of the host API)
// saw of the host's queue and of LM_Phapi itself.
PROCESS g_hostPid = 0;
int g_callbackRuns = 0;
size_t g_queuedAtRegistration = 0;
FlashProgAPI* g_apiAtRegistration = nullptr;
void OnLmPhapiInitialized() {
    ++g_callbackRuns;
    g_queuedAtRegistration = SimOse::QueuedCount(g_hostPid);
    g_apiAtRegistration = LM_Phapi::m_flashapi_p;
}

class ModuleEntry : public ::testing::Test {
protected:
    void SetUp() override {
        SimOse::Reset();
        sim::ResetCore();
        LM_Phapi::ResetGlobalState();
        poolStart_ = LM_Phapi::AlignedBufGet(1);
        LM_Phapi::AlignedBufFree(poolStart_);
        self_ = SimOse::AttachCurrentThread("host");
        g_hostPid = self_;
        g_callbackRuns = 0;
        g_queuedAtRegistration = 0;
        g_apiAtRegistration = nullptr;
        SimOse::ClearConsole();
    }
    void TearDown() override {
        if (module_ != 0) SimOse::Kill(module_);
        EXPECT_FALSE(SimOse::IsAlive(module_));
        EXPECT_EQ(SimOse::LiveBuffers(), 0u);
        LM_Phapi::ResetGlobalState();
        EXPECT_EQ(host_.CheckLeaks(), 0u);
        EXPECT_EQ(Violations::Count(), 0u) << Violations::Describe();
        SimOse::Reset();
    }

    void StartModule() {
        module_ = SimOse::Start(lm_static_process);
        ASSERT_NE(module_, 0u);
        ASSERT_TRUE(SimOse::WaitIdle(module_, kWait));
    }
    void SendProgApi(FlashProgAPI* api) {
        lm::ProgApiSignal* s = ose::alloc_as<lm::ProgApiSignal>(lm::kSigProgApi);
        s->api = api;
        SignalHead* h = s;
        ose::send(&h, module_);
    }
    void SendDestruct() {
        SignalHead* h = ose::alloc(sizeof(SignalHead), lm::kSigDestruct);
        ose::send(&h, module_);
    }
    SignalHead* Receive() { return SimOse::ReceiveFor(kAny, kWait); }
    // True when the module has served everything and nothing came back.
    bool NoAnswer() { return SimOse::WaitIdle(module_, kWait) && SimOse::QueuedCount(self_) == 0; }

    // The answer to signal 3: checked and freed; returns the algorithm.
    KVAlgorithm* TakeAlgorithmAnswer() {
        SignalHead* a = Receive();
        if (a == nullptr) {
            ADD_FAILURE() << "no answer to signal 3";
            return nullptr;
        }
        EXPECT_EQ(a->sig_no, lm::kSigProgApi);
        EXPECT_EQ(ose::sender(&a), module_);
        KVAlgorithm* alg = nullptr;
        if (const lm::AlgorithmSignal* s = ose::payload_as<lm::AlgorithmSignal>(&a)) {
            alg = s->alg;
        } else {
            ADD_FAILURE() << "answer too short: " << ose::sigsize(&a);
        }
        ose::free_buf(&a);
        // The module goes on printing after its answer; let it finish.
        EXPECT_TRUE(SimOse::WaitIdle(module_, kWait));
        return alg;
    }
    void TakeDestructAnswer() {
        SignalHead* a = Receive();
        ASSERT_NE(a, nullptr) << "no answer to signal 4";
        EXPECT_EQ(a->sig_no, lm::kSigDestruct);
        EXPECT_EQ(ose::sigsize(&a), sizeof(SignalHead));
        EXPECT_EQ(ose::sender(&a), module_);
        ose::free_buf(&a);
        EXPECT_TRUE(SimOse::WaitIdle(module_, kWait));
    }
    bool PoolEmpty() {
        void* p = LM_Phapi::AlignedBufGet(1);
        LM_Phapi::AlignedBufFree(p);
        return p == poolStart_;
    }

    sim::SimHost host_;
    PROCESS self_ = 0;
    PROCESS module_ = 0;
    void* poolStart_ = nullptr;
};

TEST_F(ModuleEntry, ExchangeRegistersTheHostBeforeAnsweringThenDestroysOnSignal4) {
    EXPECT_STREQ(lm_static_process.name, "lm_alg_main");
    EXPECT_EQ(lm_static_process.entry, &lm_alg_main);
    EXPECT_EQ(lm_static_process.stack_size, 4000u);
    EXPECT_EQ(lm_static_process.priority, 13u);

    LM_Phapi::InitCallbackSet(&OnLmPhapiInitialized);
    StartModule();
    EXPECT_EQ(SimOse::Console(), "KVAlgorithm Constructed\nStdNand CtorInit\n");
    EXPECT_FALSE(PoolEmpty());  // the algorithm holds the first block

    SendProgApi(&host_);
    KVAlgorithm* alg = TakeAlgorithmAnswer();
    ASSERT_NE(alg, nullptr);
    // When the answer arrives, LM_Phapi has the host; it got it while the
    // answer had not been sent yet.
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host_);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(g_callbackRuns, 1);
    EXPECT_EQ(g_apiAtRegistration, &host_);
    EXPECT_EQ(g_queuedAtRegistration, 0u);
    EXPECT_EQ(alg->ProgApiPtrGet(), &host_);
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    EXPECT_EQ(static_cast<FlashAlg*>(alg)->FlashApiGet(), &host_);

    const std::string con = SimOse::Console();
    const size_t received = con.find(kReceived);
    const size_t callback = con.find("LM_Phapi: InitializeCallBack_0\n");
    const size_t sent = con.find(kSent);
    ASSERT_NE(received, std::string::npos) << con;
    ASSERT_NE(callback, std::string::npos) << con;
    ASSERT_NE(sent, std::string::npos) << con;
    EXPECT_LT(received, callback);
    EXPECT_LT(callback, sent);

    SimOse::ClearConsole();
    SendDestruct();
    TakeDestructAnswer();
    EXPECT_EQ(SimOse::Console(), kPoolLine + kDtor);
    EXPECT_TRUE(PoolEmpty());
}

TEST_F(ModuleEntry, Signal4BeforeSignal3StaysQueuedUntilAfterTheExchange) {
    StartModule();
    SendDestruct();
    ASSERT_TRUE(NoAnswer());
    EXPECT_EQ(SimOse::QueuedCount(module_), 1u);  // waiting for signal 3 only
    EXPECT_FALSE(PoolEmpty());

    SendProgApi(&host_);
    EXPECT_NE(TakeAlgorithmAnswer(), nullptr);
    TakeDestructAnswer();
    ASSERT_TRUE(NoAnswer());
    EXPECT_EQ(CountOf(SimOse::Console(), kDtor), 1u);
    EXPECT_TRUE(PoolEmpty());
}

TEST_F(ModuleEntry, TwoSignals4AreBothAnsweredAndDestroyOnce) {
    StartModule();
    SendProgApi(&host_);
    ASSERT_NE(TakeAlgorithmAnswer(), nullptr);
    SendDestruct();
    SendDestruct();
    TakeDestructAnswer();
    TakeDestructAnswer();
    ASSERT_TRUE(NoAnswer());
    const std::string con = SimOse::Console();
    EXPECT_EQ(CountOf(con, kPoolLine), 1u);
    EXPECT_EQ(CountOf(con, kDtor), 1u);
    EXPECT_EQ(CountOf(con, kUnknown), 0u);
    EXPECT_TRUE(PoolEmpty());
}

TEST_F(ModuleEntry, SecondSignal3IsLoggedAndNotAnswered) {
    StartModule();
    SendProgApi(&host_);
    KVAlgorithm* alg = TakeAlgorithmAnswer();
    ASSERT_NE(alg, nullptr);

    sim::SimHost other;
    SendProgApi(&other);
    ASSERT_TRUE(NoAnswer());
    const std::string con = SimOse::Console();
    EXPECT_EQ(CountOf(con, kUnknown), 1u);
    EXPECT_EQ(CountOf(con, kReceived), 1u);
    EXPECT_EQ(CountOf(con, kSent), 1u);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host_);
    EXPECT_EQ(alg->ProgApiPtrGet(), &host_);

    SendDestruct();
    TakeDestructAnswer();
    EXPECT_TRUE(PoolEmpty());
    EXPECT_EQ(other.CheckLeaks(), 0u);
}

TEST_F(ModuleEntry, CreationFailureAnswersSignal4ButNeverSignal3) {
    std::vector<void*> blocks;  // a full pool: the algorithm cannot be made
    for (int i = 0; i < 13; ++i) blocks.push_back(LM_Phapi::AlignedBufGet(4));
    StartModule();
    EXPECT_NE(SimOse::Console().find(kNoAlg), std::string::npos) << SimOse::Console();

    SendProgApi(&host_);
    ASSERT_TRUE(NoAnswer());
    EXPECT_EQ(CountOf(SimOse::Console(), kUnknown), 1u);
    EXPECT_EQ(CountOf(SimOse::Console(), kReceived), 0u);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);

    SendDestruct();
    TakeDestructAnswer();
    ASSERT_TRUE(NoAnswer());
    EXPECT_EQ(CountOf(SimOse::Console(), kPoolLine), 0u);

    for (void* b : blocks) LM_Phapi::AlignedBufFree(b);
    EXPECT_TRUE(PoolEmpty());
}

TEST_F(ModuleEntry, ShortSignal3IsUnknownAndTheModuleKeepsWaiting) {
    StartModule();
    struct Case {
        const char* name;
        uint32_t size;
    };
    const Case cases[] = {
        {"head only", sizeof(SignalHead)},
        {"one byte short", static_cast<uint32_t>(sizeof(lm::ProgApiSignal) - 1)},
    };
    size_t unknown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalHead* h = ose::alloc(c.size, lm::kSigProgApi);
        ose::send(&h, module_);
        ASSERT_TRUE(NoAnswer());
        EXPECT_EQ(CountOf(SimOse::Console(), kUnknown), ++unknown);
        EXPECT_EQ(CountOf(SimOse::Console(), kReceived), 0u);
        EXPECT_EQ(SimOse::LiveBuffers(), 0u);  // freed
    }
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);

    SendProgApi(&host_);
    EXPECT_NE(TakeAlgorithmAnswer(), nullptr);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host_);
    SendDestruct();
    TakeDestructAnswer();
    EXPECT_TRUE(PoolEmpty());
}

TEST_F(ModuleEntry, AnswersGoToTheSenderOfTheSignalTheyAnswer) {
    StartModule();
    // A second host-side process does the exchange of signal 3.
    PROCESS other = 0;
    KVAlgorithm* alg = nullptr;
    PROCESS answerFrom = 0;
    SIGSELECT answerNo = 0;
    std::thread t([&] {
        other = SimOse::AttachCurrentThread("host2");
        lm::ProgApiSignal* s = ose::alloc_as<lm::ProgApiSignal>(lm::kSigProgApi);
        s->api = &host_;
        SignalHead* h = s;
        ose::send(&h, module_);
        SignalHead* a = SimOse::ReceiveFor(kAny, kWait);
        if (a == nullptr) return;
        answerNo = a->sig_no;
        answerFrom = ose::sender(&a);
        if (const lm::AlgorithmSignal* as = ose::payload_as<lm::AlgorithmSignal>(&a)) alg = as->alg;
        ose::free_buf(&a);
    });
    t.join();
    ASSERT_NE(other, 0u);
    EXPECT_EQ(answerNo, lm::kSigProgApi);
    EXPECT_EQ(answerFrom, module_);
    EXPECT_NE(alg, nullptr);
    EXPECT_EQ(SimOse::QueuedCount(self_), 0u);

    // This process asks for the destruction and alone gets the answer.
    SendDestruct();
    TakeDestructAnswer();
    ASSERT_TRUE(NoAnswer());
    EXPECT_EQ(SimOse::QueuedCount(other), 0u);
    SimOse::Kill(other);
    EXPECT_TRUE(PoolEmpty());
}

}  // namespace
