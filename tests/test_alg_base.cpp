// The algorithm base classes: construction, host API registration, the
// address words, the supplies, the "not implemented" defaults of FlashAlg and
// FlashAlg64, the layout of the image-paging classes and AlgorithmDestruct
// over every algorithm kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "FlashAlg.h"
#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"
#include "Violations.h"

namespace {

using AlgorithmTypes::ALGO_TYPE_E;
using AlgorithmTypes::ALGO_TYPE_POOL_MARK;
using sim::HostError;
using sim::SimOse;
using sim::Violations;

// Small device tables of the tests' own.
DEVPARMS MakeParms() {
    // The three supply levels differ, so a level sent to the wrong supply shows up in the recorded
    // calls. Fields not set here stay zero.
    DEVPARMS p{};
    p.numSectors = 4;
    p.supply[0] = 111;
    p.supply[1] = 222;
    p.supply[2] = 333;
    return p;
}
DEVPINS g_pins[2] = {{1, 2}, {3, 4}};
DEVSECTORS g_sectors[2] = {{0, 0xFF}, {0x300, 0x3FF}};
// Shared by every probe and not const, so SetUp builds it anew before each test.
DEVPARMS g_parms = MakeParms();

// ---- Probe algorithms: count destructor runs and deletes -------------------

struct Tally {
    // Counted apart from deletes because an object in the pool is destroyed by an explicit
    // destructor call, with no operator delete.
    int dtors = 0;
    int deletes = 0;
};
// Global because operator delete is a static function that runs after the object's destructor,
// when no member could hold the count any more. Tests that read it clear it first.
Tally g_tally;

// Heap objects of a probe come from the global heap; deletes are counted.
// Placement new puts probes into the pool.
#define PROBE_ALLOCATION                                                          \
    static void* operator new(size_t n) { return ::operator new(n); }            \
    static void* operator new(size_t, void* where) noexcept { return where; }    \
    static void operator delete(void* p) {                                        \
        ++g_tally.deletes;                                                        \
        ::operator delete(p);                                                     \
    }

// Stands for the plain kind and gives the tests a view of the address words that Initialize fills.
class PlainProbe : public KVAlgorithm {
public:
    PlainProbe() : KVAlgorithm(&g_parms, g_pins) {}
    // Passes kind and API type straight to the base, so a test can pair values that the
    // two-argument form would not choose.
    PlainProbe(ALGO_TYPE_E t, PROG_API_TYPE_E a) : KVAlgorithm(&g_parms, g_pins, t, a) {}
    ~PlainProbe() { ++g_tally.dtors; }
    // A class's own operator new hides the global placement form, so the macro has to declare
    // both; without the second one MakeInPool could not build this type.
    PROBE_ALLOCATION
    const uint32_t* Words() const { return m_addrWords; }
};

// A plain kind that asks for the flash host API through its own APITypeGet.
class FlashApiPlainProbe : public PlainProbe {
public:
    // The base is still constructed with the plain API type, so a registration with LM_Phapi can
    // come only from this override being called virtually.
    PROG_API_TYPE_E APITypeGet() override { return AlgorithmTypes::PROG_API_TYPE_FLASH; }
};

// Carries an arbitrary type word, including values with the pool mark or of no known kind, to
// steer AlgorithmDestruct.
class FlashProbe : public FlashAlg {
public:
    explicit FlashProbe(uint32_t typeWord = AlgorithmTypes::ALGO_TYPE_FLASH)
        : FlashAlg(&g_parms, g_pins, g_sectors) {
        // The FlashAlg constructor takes no kind and sets its own, so the word is replaced
        // afterwards, once the base is complete.
        m_algoType = typeWord;
    }
    ~FlashProbe() override { ++g_tally.dtors; }
    PROBE_ALLOCATION
};

// An image-paging algorithm that can live in either place. AlgorithmDestruct cannot tell from the
// pointer where the object lies, so the mark must agree with the real placement.
class PagingProbe : public FlashAlg64 {
public:
    PagingProbe(ALGO_TYPE_E kind, bool inPool) : FlashAlg64(&g_parms, g_pins, g_sectors, kind) {
        // Must be set only for an object built by placement new in the pool: a marked object gets
        // a destructor call and a pool release, an unmarked one of these kinds a delete.
        if (inPool) PoolMarkSet();
    }
    ~PagingProbe() override { ++g_tally.dtors; }
    PROBE_ALLOCATION
};

// ---- A host that records the order of the address-window calls -------------

class OrderHost final : public FlashProgAPI {
public:
    // Keeps a reference only, so the wrapped SimHost must outlive this object.
    explicit OrderHost(sim::SimHost& h) : m_h(h) {}
    std::vector<std::string> order;

    void SupplySet0(uint16_t l, int f) override { m_h.SupplySet0(l, f); }
    void SupplySet1(uint16_t l, int f) override { m_h.SupplySet1(l, f); }
    void SupplySet2(uint16_t l, int f) override { m_h.SupplySet2(l, f); }
    void PinLevelSet(int p, int l) override { m_h.PinLevelSet(p, l); }
    int SysEvtChk() override { return m_h.SysEvtChk(); }
    void PinConfigure(int p, int m, int f) override { m_h.PinConfigure(p, m, f); }
    void Delay(uint32_t a) override { m_h.Delay(a); }
    void Wait(uint32_t a) override { m_h.Wait(a); }
    // The name is noted before the call is passed on. Four getters do this: this one,
    // GangSktBaseAddrGet, AddressWindowGet2 and AddressWindowGet3.
    hw::BusAddr DeviceWindowGet() override {
        order.push_back("DeviceWindowGet");
        return m_h.DeviceWindowGet();
    }
    hw::BusAddr GangSktBaseAddrGet() override {
        order.push_back("GangSktBaseAddrGet");
        return m_h.GangSktBaseAddrGet();
    }
    hw::BusAddr AddressWindowGet2() override {
        order.push_back("AddressWindowGet2");
        return m_h.AddressWindowGet2();
    }
    hw::BusAddr AddressWindowGet3() override {
        order.push_back("AddressWindowGet3");
        return m_h.AddressWindowGet3();
    }
    const char* StringItemGet(int i) override { return m_h.StringItemGet(i); }
    uint32_t SpareAreaGet(int i) override { return m_h.SpareAreaGet(i); }
    // Passed on without a note, so a call to it would not show in the order list.
    hw::BusAddr SingleSktBaseAddrGet() override { return m_h.SingleSktBaseAddrGet(); }
    void PinGroupSet(int g) override { m_h.PinGroupSet(g); }
    int SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t m, uint32_t v, uint32_t f) override {
        return m_h.SocketFailStatusSet(op, m, v, f);
    }
    bool SocketStateGet(int r, uint32_t b) override { return m_h.SocketStateGet(r, b); }
    void BlockRangeSet(int r, uint32_t b, int in) override { m_h.BlockRangeSet(r, b, in); }
    void PinDriverRestore(int m) override { m_h.PinDriverRestore(m); }
    void* BufferAlloc(uint32_t s) override { return m_h.BufferAlloc(s); }
    void BufferFree(void* b) override { m_h.BufferFree(b); }
    bool SFValueGet(const char* n, uint32_t* v) override { return m_h.SFValueGet(n, v); }
    bool SFByteArrayGet(const char* n, uint8_t** d) override { return m_h.SFByteArrayGet(n, d); }
    void Post2EvtLog(const char* l) override { m_h.Post2EvtLog(l); }
    bool PinTest(int p) override { return m_h.PinTest(p); }
    // The noreturn promise holds because SimHost leaves by throwing a HostError; a forwarding
    // target that returned would make this undefined behaviour.
    [[noreturn]] void ExceptionThrow(uint32_t c, uint16_t l, const char* f, const char* t) override {
        m_h.ExceptionThrow(c, l, f, t);
    }
    void DutStateSet(int st, int so) override { m_h.DutStateSet(st, so); }
    const uint32_t* CurrentOperationGet() override { return m_h.CurrentOperationGet(); }
    bool BlockStateGet(uint16_t s) override { return m_h.BlockStateGet(s); }
    uint32_t ImageWorkspaceGet(uint8_t** ws) override { return m_h.ImageWorkspaceGet(ws); }
    uint32_t ImageWorkspaceRead(uint32_t o, uint8_t** d, uint32_t l) override {
        return m_h.ImageWorkspaceRead(o, d, l);
    }
    void ReadModeSet(int m) override { m_h.ReadModeSet(m); }
    hw::BusAddr RegisterAddrGet(int r) override { return m_h.RegisterAddrGet(r); }
    int SocketsUpdate(int p) override { return m_h.SocketsUpdate(p); }
    void SupplyEnable(int on, int f) override { m_h.SupplyEnable(on, f); }
    void BlockRangeCommit() override { m_h.BlockRangeCommit(); }
    int FillModeGet() override { return m_h.FillModeGet(); }
    bool TVXSeekInfoGet(int m, TVXSeekRecord* r, uint64_t* p, uint64_t* e) override {
        return m_h.TVXSeekInfoGet(m, r, p, e);
    }

private:
    sim::SimHost& m_h;
};

// ---- Fixture -------------------------------------------------------------------

class AlgBase : public ::testing::Test {
public:
    // Brings kernel, board and module state back to a known start. The pool probe has to follow
    // ResetGlobalState, since it records where an empty pool hands out its first block.
    void SetUp() override {
        SimOse::Reset();
        sim::ResetCore();
        LM_Phapi::ResetGlobalState();
        g_parms = MakeParms();
        g_tally = {};
        // One byte is taken and given back at once: the address is the reference for PoolEmpty,
        // and the pool is left empty again.
        poolStart_ = LM_Phapi::AlignedBufGet(1);
        LM_Phapi::AlignedBufFree(poolStart_);
        // Last, so that text printed during setup cannot disturb the tests that compare the whole
        // console.
        SimOse::ClearConsole();
    }
    // The module state is reset while host_ still exists, so LM_Phapi keeps no pointer to it.
    // Leaks are checked before the violations are counted, so that anything the check records
    // fails the test.
    void TearDown() override {
        LM_Phapi::ResetGlobalState();
        host_.CheckLeaks();
        EXPECT_EQ(Violations::Count(), 0u) << Violations::Describe();
        SimOse::Reset();
    }

    // True when no pool block is live (a new one starts at the pool's start).
    bool PoolEmpty() {
        // Takes a block and frees it before comparing, so asking the question does not change the
        // answer for the next caller.
        void* p = LM_Phapi::AlignedBufGet(1);
        LM_Phapi::AlignedBufFree(p);
        return p == poolStart_;
    }
    // Builds a T in a pool block without making anyone its owner. The caller must have it released
    // by AlgorithmDestruct, or run the destructor and free the block itself; a plain delete would
    // hand pool memory to the global heap. Arguments are passed by value.
    template <class T, class... A>
    T* MakeInPool(A... args) {
        void* mem = LM_Phapi::AlignedBufGet(sizeof(T));
        return new (mem) T(args...);
    }

    sim::SimHost host_;
    void* poolStart_ = nullptr;
};

// ---- Construction and the host API ------------------------------------------------

TEST_F(AlgBase, ConstructorsSetKindsAndPrint) {
    // Each case builds its object inside the lambda, so the object is destroyed again before the
    // console is compared.
    struct Case {
        const char* name;
        std::function<void()> run;  // builds an algorithm and checks it
    };
    const Case cases[] = {
        {"two-argument",
         [] {
             // The plain defaults: kind 1, plain API type, no host yet and eight zero address
             // words.
             PlainProbe a;
             EXPECT_EQ(a.AlgoTypeGet(), 1u);
             EXPECT_EQ(a.APITypeGet(), AlgorithmTypes::PROG_API_TYPE_PLAIN);
             EXPECT_EQ(a.GetDevParms(), &g_parms);
             EXPECT_EQ(a.GetDevPins(), g_pins);
             EXPECT_EQ(a.ProgApiPtrGet(), nullptr);
             for (int i = 0; i < KVAlgorithm::kAddressWords; ++i) EXPECT_EQ(a.Words()[i], 0u) << i;
         }},
        {"four-argument",
         [] {
             // Kind and API type are taken as given and independently: a paging kind is accepted
             // on an object that has no paging part.
             PlainProbe a(AlgorithmTypes::ALGO_TYPE_PAGING_9, AlgorithmTypes::PROG_API_TYPE_FLASH);
             EXPECT_EQ(a.AlgoTypeGet(), 9u);
             EXPECT_EQ(a.APITypeGet(), AlgorithmTypes::PROG_API_TYPE_FLASH);
         }},
        {"FlashAlg",
         [] {
             FlashAlg a(&g_parms, g_pins, g_sectors);
             EXPECT_EQ(a.AlgoTypeGet(), 2u);
             EXPECT_EQ(a.APITypeGet(), AlgorithmTypes::PROG_API_TYPE_FLASH);
             EXPECT_EQ(a.GetDevSectors(), g_sectors);
             // The 4 comes from numSectors in g_parms, not from the length of g_sectors, which has
             // two rows.
             EXPECT_EQ(a.GetNumSectors(), 4u);
             EXPECT_EQ(a.FlashApiGet(), nullptr);
         }},
        {"FlashAlg64",
         [] {
             // Unlike FlashAlg, this class is told its kind; the sector groups and the 64-bit
             // parameters stay null because nothing supplies them here.
             FlashAlg64 a(&g_parms, g_pins, g_sectors, AlgorithmTypes::ALGO_TYPE_HEAP_PAGING);
             EXPECT_EQ(a.AlgoTypeGet(), 6u);
             EXPECT_EQ(a.APITypeGet(), AlgorithmTypes::PROG_API_TYPE_FLASH);
             EXPECT_EQ(a.GetDevSectors(), g_sectors);
             EXPECT_EQ(a.GetDevSectorGroups(), nullptr);
             EXPECT_EQ(a.GetDevParms64(), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOse::ClearConsole();
        c.run();
        // The same single line for all four cases shows that the derived constructors, and the
        // destructors that ran inside the lambda, print nothing of their own.
        EXPECT_EQ(SimOse::Console(), "KVAlgorithm Constructed\n");
    }
}

// For the plain API type the host pointer is only stored. LM_Phapi stays uninitialised, and the
// empty register list shows that the host was not even asked for an address.
TEST_F(AlgBase, ProgApiPtrSetWithPlainApiKindLeavesLmPhapiWithoutHost) {
    PlainProbe a;
    a.ProgApiPtrSet(&host_);
    EXPECT_EQ(a.ProgApiPtrGet(), &host_);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_FALSE(LM_Phapi::m_initialized);
    EXPECT_TRUE(host_.RegistersAsked().empty());
}

// With the flash API type the same call also hands the host to LM_Phapi, which then counts as
// initialised.
TEST_F(AlgBase, ProgApiPtrSetWithFlashApiKindRegistersWithLmPhapi) {
    struct Case {
        const char* name;
        std::function<void(sim::SimHost&)> run;
    };
    const Case cases[] = {
        {"FlashAlg",
         [](sim::SimHost& h) {
             FlashAlg a(&g_parms, g_pins, g_sectors);
             a.ProgApiPtrSet(&h);
             EXPECT_EQ(a.ProgApiPtrGet(), &h);
             EXPECT_EQ(a.FlashApiGet(), &h);
         }},
        {"derived APITypeGet",  // the kind is asked through the method table
         [](sim::SimHost& h) {
             FlashApiPlainProbe a;
             a.ProgApiPtrSet(&h);
             EXPECT_EQ(a.ProgApiPtrGet(), &h);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the registration left by the first case would let the second one pass
        // whatever it did.
        LM_Phapi::ResetGlobalState();
        c.run(host_);
        EXPECT_EQ(LM_Phapi::m_flashapi_p, &host_);
        EXPECT_TRUE(LM_Phapi::m_initialized);
    }
}

// Without a host there is nobody to ask for addresses, so Initialize must return silently and
// leave the words at zero.
TEST_F(AlgBase, InitializeBeforeProgApiPtrSetDoesNothing) {
    PlainProbe a;
    // Drops the line printed by the constructor, so the empty comparison covers Initialize alone.
    SimOse::ClearConsole();
    a.Initialize();
    EXPECT_EQ(SimOse::Console(), "");
    for (int i = 0; i < KVAlgorithm::kAddressWords; ++i) EXPECT_EQ(a.Words()[i], 0u) << i;
}

TEST_F(AlgBase, InitializeFillsTheAddressWordsInOrder) {
    // Wraps the fixture's host, so the addresses are still the simulated ones while the order of
    // the requests is recorded.
    OrderHost host(host_);
    PlainProbe a;
    a.ProgApiPtrSet(&host);
    SimOse::ClearConsole();
    a.Initialize();

    const std::vector<std::string> order = {"DeviceWindowGet", "GangSktBaseAddrGet", "AddressWindowGet2",
                                            "AddressWindowGet3"};
    // Comparing the whole list also proves that each getter is called exactly once, although two
    // of the results are used three times.
    EXPECT_EQ(host.order, order);
    const uint32_t dw = sim::kHostDeviceWindowAddr;
    const uint32_t gs = sim::kHostGangSktBaseAddr;
    // The device window and the gang socket base alternate through words 1 to 6; words 7 and 8
    // hold the results of AddressWindowGet2 and AddressWindowGet3.
    const uint32_t want[KVAlgorithm::kAddressWords] = {dw, gs, dw, gs, dw, gs, sim::kHostCompareValueAddr,
                                                       sim::kHostCompareMaskAddr};
    for (int i = 0; i < KVAlgorithm::kAddressWords; ++i) EXPECT_EQ(a.Words()[i], want[i]) << "word " << i + 1;
    EXPECT_EQ(SimOse::Console(), "KVAlgorithm Initialized\n");
}

// Power-up sends the three levels from the device table, and power-down sends level 0 in the same
// order, not in reverse. The second argument is 1 in all six calls.
TEST_F(AlgBase, PowerUpAndPowerDownDriveTheThreeSupplies) {
    PlainProbe a;
    a.ProgApiPtrSet(&host_);
    a.PowerUp();
    a.PowerDown();
    const std::vector<sim::HostCall> want = {
        {"SupplySet0", {111, 1}}, {"SupplySet1", {222, 1}}, {"SupplySet2", {333, 1}},
        {"SupplySet0", {0, 1}},   {"SupplySet1", {0, 1}},   {"SupplySet2", {0, 1}},
    };
    // Compares the complete call list, so an extra host call made by ProgApiPtrSet or by either
    // power step would fail as well.
    EXPECT_EQ(host_.Calls(), want);
}

// Code that reaches an object through one base and releases it through another depends on these
// offsets; adding a base or changing the order of bases moves them.
TEST_F(AlgBase, ImagePagingPartComesFirstAndFlashAlgPartDirectlyAfter) {
    FlashAlg64 a(&g_parms, g_pins, g_sectors, AlgorithmTypes::ALGO_TYPE_HEAP_PAGING);
    // A dynamic_cast to void pointer yields the start of the complete object, whichever base the
    // expression started from.
    const auto obj = reinterpret_cast<uintptr_t>(dynamic_cast<void*>(&a));
    const auto paging = reinterpret_cast<uintptr_t>(static_cast<AlgImagePaging*>(&a));
    const auto flash = reinterpret_cast<uintptr_t>(static_cast<FlashAlg*>(&a));
    const auto alg64 = reinterpret_cast<uintptr_t>(static_cast<Alg64*>(&a));
    EXPECT_EQ(paging, obj);
    // Holds only while no padding separates the two parts, for example with a paging part of 8
    // bytes FlashAlg must start at byte 8.
    EXPECT_EQ(flash, paging + sizeof(AlgImagePaging));
    // The Alg64 part only has to lie behind the start of the FlashAlg part; its exact offset is
    // left open.
    EXPECT_GT(alg64, flash);
}

// With a null sector table even index 0 is out of range and has to raise an error instead of
// reading through the pointer.
TEST_F(AlgBase, SectorGetOutOfRangeWithoutTableRaises40) {
    FlashAlg a(&g_parms, g_pins, nullptr);
    a.ProgApiPtrSet(&host_);
    try {
        a.SectorGet(0);
        // Reached only if SectorGet returns; without it a missing error would pass unnoticed.
        FAIL() << "no error";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code, 40u);
        EXPECT_EQ(e.file, "FlashAlg");
    }
}

// ---- Defaults: error 33 with line and file ----------------------------------------

struct DefaultCase {
    const char* name;
    // The line number the error must carry. It is compared as a literal, so a changed number in an
    // operation's error has to be changed here too.
    uint16_t line;
    // Operations without a return value are wrapped in lambdas that return 0, so one field serves
    // them all.
    int result;  // what the operation gives when the error returns
    std::function<int(FlashAlg64&)> call;
};

// Runs each case through a FlashAlg64& twice: with a host and before the
// host API is set.
void CheckDefaults(const std::vector<DefaultCase>& cases, const char* file, sim::SimHost& host) {
    // With a host: the error is raised and does not return.
    {
        // Lives in its own block, so the algorithm that knows the host is gone before the second
        // pass resets the module state.
        FlashAlg64 a(&g_parms, g_pins, g_sectors, AlgorithmTypes::ALGO_TYPE_HEAP_PAGING);
        a.ProgApiPtrSet(&host);
        for (const DefaultCase& c : cases) {
            SCOPED_TRACE(c.name);
            // The checks in the handler run only when something is thrown; this flag makes an
            // operation that returns quietly fail the case.
            bool raised = false;
            try {
                c.call(a);
            } catch (const HostError& e) {
                raised = true;
                EXPECT_EQ(e.code, 33u);
                EXPECT_EQ(e.line, c.line);
                EXPECT_EQ(e.file, file);
                EXPECT_FALSE(e.hasText);
            }
            EXPECT_TRUE(raised);
        }
    }
    // Before the host API is set: reported on the debug console, and the
    // operation gives its result.
    LM_Phapi::ResetGlobalState();
    // A new object that never sees ProgApiPtrSet, made after the reset has dropped the first
    // pass's registration. With no host to throw, the error path returns, and only then can the
    // operation's result be checked.
    FlashAlg64 a(&g_parms, g_pins, g_sectors, AlgorithmTypes::ALGO_TYPE_HEAP_PAGING);
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimOse::ClearConsole();
        EXPECT_EQ(c.call(a), c.result);
        EXPECT_EQ(SimOse::Console(), std::string("Error at ") + file + " line " + std::to_string(c.line) + "\n");
    }
}

// Calls the FlashAlg bodies through a FlashAlg& (FlashAlg64 replaces most of them).
TEST_F(AlgBase, FlashAlgDefaultsRaise33) {
    // Has the shape of DefaultCase but takes a FlashAlg, because CheckDefaults builds a
    // FlashAlg64, whose overrides would answer in place of these bodies.
    struct Case {
        const char* name;
        uint16_t line;
        int result;
        std::function<int(FlashAlg&)> call;
    };
    // When the error returns, the whole-device operations give 2, while the ID check, the block
    // operations and the numbered functions give 0.
    const std::vector<Case> cases = {
        {"PowerUp", 28, 0, [](FlashAlg& a) { a.PowerUp(); return 0; }},
        {"PowerDown", 34, 0, [](FlashAlg& a) { a.PowerDown(); return 0; }},
        {"IDCheck", 40, 0, [](FlashAlg& a) { return a.IDCheck(); }},
        {"BlankCheck", 47, 2, [](FlashAlg& a) { return a.BlankCheck(); }},
        {"Erase", 54, 2, [](FlashAlg& a) { return a.Erase(); }},
        {"Program", 61, 2, [](FlashAlg& a) { return a.Program(); }},
        {"Protect", 68, 2, [](FlashAlg& a) { return a.Protect(); }},
        {"Verify", 75, 2, [](FlashAlg& a) { return a.Verify(); }},
        {"Read", 82, 2, [](FlashAlg& a) { return a.Read(); }},
        {"EraseBlock", 90, 0, [](FlashAlg& a) { return a.EraseBlock(1); }},
        {"ProgramBlock", 98, 0, [](FlashAlg& a) { return a.ProgramBlock(1); }},
        {"ProtectBlock", 106, 0, [](FlashAlg& a) { return a.ProtectBlock(1); }},
        {"Function1", 115, 0, [](FlashAlg& a) { return a.Function1(nullptr, 0); }},
        {"Function2", 124, 0, [](FlashAlg& a) { return a.Function2(nullptr, 0); }},
        {"Function3", 133, 0, [](FlashAlg& a) { return a.Function3(nullptr, 0); }},
        {"Op1", 142, 0, [](FlashAlg& a) { return a.Op1(nullptr, 0); }},
        {"Op2", 151, 0, [](FlashAlg& a) { return a.Op2(nullptr, 0); }},
        {"Op3", 160, 0, [](FlashAlg& a) { return a.Op3(nullptr, 0); }},
    };
    {
        // A FlashAlg itself, not a derived class, so virtual dispatch ends in the default bodies
        // under test.
        FlashAlg a(&g_parms, g_pins, g_sectors);
        a.ProgApiPtrSet(&host_);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Set only in the handler, so an operation that does not throw is caught as a failure.
            bool raised = false;
            try {
                c.call(a);
            } catch (const HostError& e) {
                raised = true;
                EXPECT_EQ(e.code, 33u);
                EXPECT_EQ(e.line, c.line);
                EXPECT_EQ(e.file, "FlashAlg");
                EXPECT_FALSE(e.hasText);
            }
            EXPECT_TRUE(raised);
        }
    }
    LM_Phapi::ResetGlobalState();
    // Second pass without a host: the same line numbers must now show up on the console, and each
    // call must return its result.
    FlashAlg a(&g_parms, g_pins, g_sectors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOse::ClearConsole();
        EXPECT_EQ(c.call(a), c.result);
        EXPECT_EQ(SimOse::Console(), "Error at FlashAlg line " + std::to_string(c.line) + "\n");
    }
}

TEST_F(AlgBase, FlashAlg64DefaultsRaise33) {
    // The lambdas capture this by reference, so it has to outlive both passes of CheckDefaults.
    ImagePageInfo info;
    const std::vector<DefaultCase> cases = {
        {"PowerUp", 27, 0, [](FlashAlg64& a) { a.PowerUp(); return 0; }},
        {"PowerDown", 33, 0, [](FlashAlg64& a) { a.PowerDown(); return 0; }},
        {"IDCheck", 39, 0, [](FlashAlg64& a) { return a.IDCheck(); }},
        {"BlankCheck", 46, 2, [](FlashAlg64& a) { return a.BlankCheck(); }},
        {"Erase", 53, 2, [](FlashAlg64& a) { return a.Erase(); }},
        {"Program(info)", 60, 2, [&info](FlashAlg64& a) { return a.Program(info); }},
        {"Protect", 67, 2, [](FlashAlg64& a) { return a.Protect(); }},
        {"Verify(info)", 74, 2, [&info](FlashAlg64& a) { return a.Verify(info); }},
        {"Read(info)", 81, 2, [&info](FlashAlg64& a) { return a.Read(info); }},
        {"VerifySecProt", 90, 2, [](FlashAlg64& a) { return a.VerifySecProt(); }},
        {"ReadSecProt", 96, 2, [](FlashAlg64& a) { return a.ReadSecProt(); }},
        {"EraseBlock", 108, 0, [](FlashAlg64& a) { return a.EraseBlock(1); }},
        {"ProgramBlock", 116, 0, [](FlashAlg64& a) { return a.ProgramBlock(1); }},
        {"ProtectBlock", 124, 0, [](FlashAlg64& a) { return a.ProtectBlock(1); }},
        {"Function1", 133, 0, [](FlashAlg64& a) { return a.Function1(nullptr, 0); }},
        {"Function2", 142, 0, [](FlashAlg64& a) { return a.Function2(nullptr, 0); }},
        {"Function3", 151, 0, [](FlashAlg64& a) { return a.Function3(nullptr, 0); }},
        {"Op1", 160, 0, [](FlashAlg64& a) { return a.Op1(nullptr, 0); }},
        {"Op2", 169, 0, [](FlashAlg64& a) { return a.Op2(nullptr, 0); }},
        {"Op3", 178, 0, [](FlashAlg64& a) { return a.Op3(nullptr, 0); }},
        // Through the image-paging interface.
        {"AlgImagePaging::Program", 60, 2,
         [&info](FlashAlg64& a) { return static_cast<AlgImagePaging&>(a).Program(info); }},
    };
    // The file name is part of the expectation, so an operation that fell through to the FlashAlg
    // body would fail even if its line number happened to match.
    CheckDefaults(cases, "FlashAlg64", host_);

    // The FlashAlg operations of the same names keep the FlashAlg defaults.
    const std::vector<DefaultCase> kept = {
        {"Program()", 61, 2, [](FlashAlg64& a) { return a.Program(); }},
        {"Verify()", 75, 2, [](FlashAlg64& a) { return a.Verify(); }},
        {"Read()", 82, 2, [](FlashAlg64& a) { return a.Read(); }},
    };
    LM_Phapi::ResetGlobalState();
    CheckDefaults(kept, "FlashAlg", host_);
}

// Only the image-paging query is answered with true. Value 1, cast because the test has no name
// for it, stands for a query that must be refused.
TEST_F(AlgBase, IsSupportedAnswersImagePagingOnly) {
    FlashAlg64 a(&g_parms, g_pins, g_sectors, AlgorithmTypes::ALGO_TYPE_HEAP_PAGING);
    struct Case {
        AlgorithmTypes::ALG_SUPPORT_QUERY_E query;
        bool answer;
    };
    const Case cases[] = {{AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, true},
                          {AlgorithmTypes::ALG_SUPPORT_TVX, false},
                          {static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(1), false}};
    for (const Case& c : cases) {
        // Starts non-null on purpose: the null found afterwards proves that the call wrote it,
        // even when the answer is true.
        void* out = &a;
        EXPECT_EQ(a.IsSupported(c.query, &out), c.answer) << c.query;
        EXPECT_EQ(out, nullptr);
        // The output pointer is optional; passing null must neither crash nor change the answer.
        EXPECT_EQ(a.IsSupported(c.query, nullptr), c.answer) << c.query;
    }
}

// ---- AlgorithmDestruct --------------------------------------------------------------

TEST_F(AlgBase, AlgorithmDestructOverEveryKind) {
    // Tells the checks whether a pool block is involved; for heap objects only the tally and the
    // console can show the release.
    enum class Where { Pool, Heap };
    struct Case {
        const char* name;
        std::function<KVAlgorithm*(AlgBase&)> make;
        Where where;
        bool destroyed;  // destructor ran
        bool deleted;    // operator delete ran
        bool line;       // the pool debug line
    };
    using T = AlgorithmTypes::ALGO_TYPE_E;
    // Makes a factory in which placement and pool mark always agree: a pool object is built with
    // the mark, a heap object without it.
    auto paging = [](T kind, bool pool) {
        return [kind, pool](AlgBase& f) -> KVAlgorithm* {
            PagingProbe* p = pool ? f.MakeInPool<PagingProbe>(kind, true) : new PagingProbe(kind, false);
            // The pointer handed out is the FlashAlg part, which lies sizeof(AlgImagePaging) bytes
            // behind the start of the object. AlgorithmDestruct therefore has to find its way back
            // to the real start before it can free the block.
            return static_cast<FlashAlg*>(p);
        };
    };
    // Three outcomes are covered. Kinds 1, 2 and 7 are left untouched, and the pool mark on kind 2
    // does not change that. Kinds 3 and 4 are deleted. Kinds 5, 8 and 9 follow the mark:
    // destructor, pool release and debug line with it, an ordinary delete without it. Kind 6 is
    // tried on the heap only.
    const Case cases[] = {
        {"1 plain", [](AlgBase& f) -> KVAlgorithm* { return f.MakeInPool<PlainProbe>(); }, Where::Pool, false,
         false, false},
        {"2 flash", [](AlgBase& f) -> KVAlgorithm* { return f.MakeInPool<FlashProbe>(2u); }, Where::Pool, false,
         false, false},
        {"2 flash, pool mark",
         [](AlgBase& f) -> KVAlgorithm* { return f.MakeInPool<FlashProbe>(2u | ALGO_TYPE_POOL_MARK); },
         Where::Pool, false, false, false},
        {"7 unknown", [](AlgBase& f) -> KVAlgorithm* { return f.MakeInPool<FlashProbe>(7u); }, Where::Pool,
         false, false, false},
        {"3 self-deleting", [](AlgBase&) -> KVAlgorithm* { return new FlashProbe(3u); }, Where::Heap, true, true,
         false},
        {"4 self-deleting", [](AlgBase&) -> KVAlgorithm* { return new FlashProbe(4u); }, Where::Heap, true, true,
         false},
        {"5 pool", paging(AlgorithmTypes::ALGO_TYPE_NAND_PAGING, true), Where::Pool, true, false, true},
        {"5 heap", paging(AlgorithmTypes::ALGO_TYPE_NAND_PAGING, false), Where::Heap, true, true, false},
        {"6 heap", paging(AlgorithmTypes::ALGO_TYPE_HEAP_PAGING, false), Where::Heap, true, true, false},
        {"8 pool", paging(AlgorithmTypes::ALGO_TYPE_PAGING_8, true), Where::Pool, true, false, true},
        {"8 heap", paging(AlgorithmTypes::ALGO_TYPE_PAGING_8, false), Where::Heap, true, true, false},
        {"9 pool", paging(AlgorithmTypes::ALGO_TYPE_PAGING_9, true), Where::Pool, true, false, true},
        {"9 heap", paging(AlgorithmTypes::ALGO_TYPE_PAGING_9, false), Where::Heap, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, because the manual clean-up at the end of a left-alone case also
        // counts a destructor run.
        g_tally = {};
        KVAlgorithm* alg = c.make(*this);
        // Comes after the object is made, so that the constructor's line is not mistaken for
        // output of AlgorithmDestruct.
        SimOse::ClearConsole();
        KVAlgorithm::AlgorithmDestruct(alg);
        EXPECT_EQ(g_tally.dtors, c.destroyed ? 1 : 0);
        // A pool object must show one destructor run and no delete; a delete there would pass pool
        // memory to the global heap.
        EXPECT_EQ(g_tally.deletes, c.deleted ? 1 : 0);
        EXPECT_EQ(SimOse::Console(), c.line ? "KVAlg Destruct: manual delete from LM_Phapi buffer\n" : "");
        if (c.where == Where::Pool) {
            // Released exactly when the object was destroyed there.
            EXPECT_EQ(PoolEmpty(), c.destroyed);
            // The explicit destructor call needs the probe's real type: in this branch kind 1 is a
            // PlainProbe and the rest are FlashProbes. The paging probes never get here, since
            // theirs are destroyed in every case.
            if (!c.destroyed) {
                // Left alone: the test gives it back.
                if (alg->AlgoTypeGet() == 1u)
                    static_cast<PlainProbe*>(alg)->~PlainProbe();
                else
                    static_cast<FlashProbe*>(alg)->~FlashProbe();
                // The block can be freed through alg because these probes have no paging part in
                // front; for a paging probe the same pointer would not be the start of the block.
                LM_Phapi::AlignedBufFree(alg);
            }
        }
        // Checked for heap cases too, where it shows that destruction left the pool alone, and it
        // keeps one case's block from spoiling the next.
        EXPECT_TRUE(PoolEmpty());
    }
}

// Null must be accepted quietly: no debug line, and no release that would disturb the pool.
TEST_F(AlgBase, AlgorithmDestructOfNullDoesNothing) {
    KVAlgorithm::AlgorithmDestruct(nullptr);
    EXPECT_EQ(SimOse::Console(), "");
    EXPECT_TRUE(PoolEmpty());
}

}  // namespace
