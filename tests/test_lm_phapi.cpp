// The module's service object LM_Phapi and its functions without object,
// against the simulated host, board and FPGA registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "SimBoard.h"
#include "SimClock.h"
#include "SimFpgaRegs.h"
#include "SimHost.h"
#include "SimOse.h"
#include "Violations.h"

namespace {

using AlgorithmTypes::DEV_OP_E;
using sim::BoardPreset;
using sim::HostError;
using sim::SimHost;
using sim::Violations;
namespace reg = sim::fpgareg;

// The scope pin register: offset 0x000C of register 6's page.
constexpr hw::BusAddr kScopePinAddr = sim::kFpgaBase + sim::kScopePinOffset;
// Stops the build if the simulated base or offset moves, since the scope pin tests rely on this
// very address.
static_assert(kScopePinAddr == 0xFA40000C);

// Runs f, which must raise an error through the host, and checks it.
template <class F>
void ExpectHostError(F&& f, uint32_t code, uint16_t line, const char* text) {
    // Just HostError is caught here; an exception of another type goes on to the test framework
    // and fails the test.
    try {
        f();
        ADD_FAILURE() << "no error raised (expected " << code << " line " << line << ")";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.line, line);
        EXPECT_EQ(e.file, "LM_Phapi");
        // A null text asks for an error raised without any text, which is not the same as one with
        // an empty text.
        if (text == nullptr) {
            EXPECT_FALSE(e.hasText) << e.text;
        } else {
            EXPECT_TRUE(e.hasText);
            EXPECT_EQ(e.text, text);
        }
    }
}

// Fixture around the global service object. SetUp gives a board with the FPGA on chip select 3 but
// registers no host, so a test can still set registers, host numbers or callbacks that must be
// there before initialisation. Most tests then call Register().
class PhapiTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(BoardPreset::FpgaOnCs3, {}); }
    void TearDown() override {
        // The global object may still point to this fixture's host, which dies with the fixture,
        // so its state is reset first. The leak and violation checks come after that.
        LM_Phapi::ResetGlobalState();
        host.CheckLeaks();
        EXPECT_EQ(Violations::Count(), 0u) << Violations::Describe();
        sim::SimOse::ClearConsole();
    }

    // Tests that walk through several boards call this again for each case, so it puts back the
    // board, the host and the object's global state together.
    void Reset(BoardPreset preset, const sim::BoardOptions& opt) {
        sim::ResetCore(preset, opt);
        // The trace is what lets tests check which addresses were read, or that the bus was not
        // touched at all.
        sim::Board().Bus().SetTraceEnabled(true);
        host.Reset();
        LM_Phapi::ResetGlobalState();
        sim::SimOse::ClearConsole();
    }
    // Registers the host (initialising the object) on a board of type 1 or 2.
    void Register() {
        // Registering the host is what starts the initialisation; on a board that is not
        // recognised it raises instead of returning.
        theLM_Phapi.LMRegisterAPI(&host);
        ASSERT_TRUE(LM_Phapi::m_initialized);
    }

    // These four reach the simulated registers directly and not through the object under test, so
    // a wrong address in the object cannot hide itself.
    static uint16_t Peek16(int r) { return sim::FpgaRegs().Peek16(r); }
    static uint32_t Peek32(int r) { return sim::FpgaRegs().Peek32(r); }
    static void Poke16(int r, uint16_t v) { sim::FpgaRegs().Poke16(r, v); }
    static void Poke32(int r, uint32_t v) { sim::FpgaRegs().Poke32(r, v); }

    // The log lines added after the given position; a test takes the log's size beforehand and
    // passes it in.
    std::vector<std::string> EventLogSince(size_t from) const {
        const auto& log = host.EventLog();
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(from), log.end());
    }

    SimHost host;
    // Refers to the one global object, so state set through it outlives a test unless it is reset.
    LM_Phapi& ph = theLM_Phapi;
};

// ---- Registration and initialisation -------------------------------------------------

TEST_F(PhapiTest, RegisterNullApiDoesNothing) {
    theLM_Phapi.LMRegisterAPI(nullptr);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_FALSE(LM_Phapi::m_initialized);
    EXPECT_TRUE(host.RegistersAsked().empty());

    Register();
    // A null host after a real one must not displace it.
    theLM_Phapi.LMRegisterAPI(nullptr);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
}

TEST_F(PhapiTest, InitializeTakesRegistersInOrderAndWindows) {
    Register();
    // The host is asked for six registers, once each and in this order. The scope pin is not among
    // them: its address is checked further down as an offset from the FPGA base.
    EXPECT_EQ(host.RegistersAsked(), (std::vector<int>{6, 5, 26, 12, 8, 21}));
    EXPECT_EQ(ph.m_dutControl.Addr(), sim::FpgaRegAddr(reg::kDutControl));
    EXPECT_EQ(ph.m_modeReg.Addr(), sim::FpgaRegAddr(reg::kMode));
    EXPECT_EQ(ph.m_nandMode.Addr(), sim::FpgaRegAddr(reg::kNandMode));
    EXPECT_EQ(ph.m_fpgaVersion.Addr(), sim::FpgaRegAddr(reg::kVersion));
    EXPECT_EQ(ph.m_oscControl.Addr(), sim::FpgaRegAddr(reg::kOscControl));
    EXPECT_EQ(ph.m_oscFreq.Addr(), sim::FpgaRegAddr(reg::kOscFreq));
    EXPECT_EQ(ph.m_scopePin.Addr(), kScopePinAddr);
    EXPECT_EQ(ph.SingleSktBaseAddrGet(), sim::kHostSingleSktBaseAddr);
    EXPECT_EQ(ph.GangSktBaseAddrGet(), sim::kHostGangSktBaseAddr);
    EXPECT_EQ(ph.m_addrWindow2, sim::kHostCompareValueAddr);
    EXPECT_EQ(ph.m_addrWindow3, sim::kHostCompareMaskAddr);
    // The free functions must give the same addresses as the members.
    EXPECT_EQ(SingleSktBaseAddrGet(), sim::kHostSingleSktBaseAddr);
    EXPECT_EQ(GangSktBaseAddrGet(), sim::kHostGangSktBaseAddr);
}

TEST_F(PhapiTest, ReplacedHostIsNotInitialisedAgain) {
    Register();
    SimHost other;
    theLM_Phapi.LMRegisterAPI(&other);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &other);
    // The second host takes over the pointer but is asked for no registers, because the object is
    // already initialised.
    EXPECT_TRUE(other.RegistersAsked().empty());
    EXPECT_EQ(host.RegistersAsked().size(), 6u);
    // The pointer goes back to the fixture's host now, so that it does not point to a destroyed
    // object when the test ends.
    LM_Phapi::m_flashapi_p = &host;  // `other` goes out of scope first
}

TEST_F(PhapiTest, FunctionsWithoutObjectInitialiseFirst) {
    // Sets the pointer directly, which skips the initialisation that LMRegisterAPI would run. The
    // first free function called then has to do it.
    LM_Phapi::m_flashapi_p = &host;
    Poke16(reg::kDutControl, 0x3000);
    // The top four bits of the register are the DUT mask: 0x3000 gives 0x3, and in socket order
    // the reversed 0xC.
    EXPECT_EQ(ActiveDUTMaskGet(), 0x3);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(host.RegistersAsked().size(), 6u);
    EXPECT_EQ(ActiveSocketMaskGet(), 0xC);
    EXPECT_EQ(host.RegistersAsked().size(), 6u);  // once only
}

// Memory controller offsets read on the bus, in order.
std::vector<uint32_t> MemCtrlReads() {
    // Picks the bus reads that fall inside the controller's internal register range and gives them
    // as offsets from its base. The result covers everything since the trace was last cleared.
    std::vector<uint32_t> r;
    for (const sim::SimBus::Access& a : sim::Board().Bus().Trace()) {
        if (!a.write && a.addr >= sim::kImmrBase && a.addr < sim::kImmrBase + sim::kImmrSize)
            r.push_back(a.addr - sim::kImmrBase);
    }
    return r;
}

TEST_F(PhapiTest, BoardDetection) {
    struct Case {
        BoardPreset preset;
        uint32_t ws;
        int type;
        std::vector<uint32_t> reads;
    };
    // Detection reads offset 0x118 first and, if the FPGA is found there, 0x11C. Otherwise it
    // tries 0x100, then 0x104. A board that matches neither ends after two reads, with no wait
    // states taken from the board.
    const Case cases[] = {
        {BoardPreset::FpgaOnCs3, 5, LM_Phapi::kBoardFpgaOnCs3, {0x118, 0x11C}},
        {BoardPreset::FpgaOnCs3, 12, LM_Phapi::kBoardFpgaOnCs3, {0x118, 0x11C}},
        {BoardPreset::FpgaOnCs0, 7, LM_Phapi::kBoardFpgaOnCs0, {0x118, 0x100, 0x104}},
        {BoardPreset::None, 5, LM_Phapi::kBoardUnknown, {0x118, 0x100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.preset));
        sim::BoardOptions opt;
        opt.fpgaWaitStates = c.ws;
        Reset(c.preset, opt);
        // Cleared after the reset, so the trace holds just the reads of the detection.
        sim::Board().Bus().ClearTrace();
        if (c.type == LM_Phapi::kBoardUnknown) {
            ExpectHostError([&] { theLM_Phapi.LMRegisterAPI(&host); }, 37, 240,
                            "unable to determine Controller Board type");
            EXPECT_FALSE(LM_Phapi::m_initialized);
            // Without a recognised board the saved wait states are 8, not the 5 the board was set
            // up with.
            EXPECT_EQ(ph.m_savedWS, 8);
        } else {
            Register();
            EXPECT_EQ(ph.m_savedWS, static_cast<int>(c.ws));
        }
        EXPECT_EQ(ph.m_boardType, c.type);
        EXPECT_EQ(MemCtrlReads(), c.reads);
    }
}

TEST_F(PhapiTest, InitializeClearsFailRecordsAndRunsOnce) {
    // Written before any host is registered, so the records hold something that the initialisation
    // has to clear.
    ph.SocketFailStatusSet(AlgorithmTypes::DEV_OP_ERASE, 0xF, 77);
    Register();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        // The outputs start with other values than the expected ones, so the check fails if the
        // call leaves them untouched.
        DEV_OP_E op = AlgorithmTypes::DEV_OP_ID;
        uint64_t v = 1;
        ph.SocketFailStatusGet(i, op, v);
        EXPECT_EQ(op, AlgorithmTypes::DEV_OP_NONE);
        EXPECT_EQ(v, 0u);
    }
}

// ---- Socket masks and modes -------------------------------------------------------------

TEST_F(PhapiTest, MasksInDutAndSocketOrder) {
    Register();
    struct Case {
        uint16_t dut;
        uint16_t socket;
    };
    // The socket mask is the DUT mask with its four bits in reverse order: 0x1 becomes 0x8 and 0x5
    // (0101) becomes 0xA (1010), while 0x6 reads the same both ways.
    const Case cases[] = {{0x0, 0x0}, {0x3, 0xC}, {0x1, 0x8}, {0x8, 0x1}, {0x6, 0x6}, {0x5, 0xA}, {0xF, 0xF}};
    for (const Case& c : cases) {
        // The low twelve bits are filled with a pattern that must not leak into the masks.
        Poke16(reg::kDutControl, static_cast<uint16_t>((c.dut << 12) | 0x0ABC));
        EXPECT_EQ(ph.ActiveDUTMaskGet(), c.dut);
        EXPECT_EQ(ph.ActiveSocketMaskGet(), c.socket) << c.dut;
        EXPECT_EQ(ActiveDUTMaskGet(), c.dut);
        EXPECT_EQ(ActiveSocketMaskGet(), c.socket);
    }
}

TEST_F(PhapiTest, SingleSocketMode) {
    Register();
    struct Case {
        uint16_t n;
        uint16_t dutReg;  // from 0xFFA5
        uint16_t dutMask;
        uint16_t readDut;
        uint16_t readSocket;
    };
    // The mode sets one bit of the top nibble and puts n - 1 into bits 8 and 9. For n = 3 the
    // register goes from 0xFFA5 to 0x4EA5: mask 0x4, select 2, low bits kept. Reading back gives
    // DUT 3 and socket 5 - 3 = 2. With n = 0 no DUT is active but the select reads as DUT 1.
    const Case cases[] = {
        {0, 0x0CA5, 0x0, 1, 4},
        {1, 0x1CA5, 0x1, 1, 4},
        {2, 0x2DA5, 0x2, 2, 3},
        {3, 0x4EA5, 0x4, 3, 2},
        {4, 0x8FA5, 0x8, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Poke16(reg::kDutControl, 0xFFA5);
        Poke16(reg::kMode, 0x0081);
        ph.SetSingleSktMode(c.n);
        EXPECT_EQ(Peek16(reg::kDutControl), c.dutReg);
        // Bit 0x0200 marks single socket mode; the bits already set in 0x0081 must stay.
        EXPECT_EQ(Peek16(reg::kMode), 0x0281);
        EXPECT_EQ(ph.ActiveDUTMaskGet(), c.dutMask);
        uint16_t d = 0, s = 0;
        EXPECT_TRUE(ph.ActiveReadDUTGet(d));
        EXPECT_TRUE(ph.ActiveReadSocketGet(s));
        EXPECT_EQ(d, c.readDut);
        EXPECT_EQ(s, c.readSocket);
    }
}

TEST_F(PhapiTest, SingleSocketModeOutOfRange) {
    Register();
    for (uint16_t n : {uint16_t{5}, uint16_t{16}, uint16_t{0xFFFF}}) {
        // Both registers get known values first, because a refused number must raise before
        // anything is written.
        Poke16(reg::kDutControl, 0x3123);
        Poke16(reg::kMode, 0x0000);
        ExpectHostError([&] { ph.SetSingleSktMode(n); }, 39, 402, nullptr);
        EXPECT_EQ(Peek16(reg::kDutControl), 0x3123);
        EXPECT_EQ(Peek16(reg::kMode), 0x0000);
    }
}

TEST_F(PhapiTest, GangSocketMode) {
    Register();
    for (uint16_t mask : {uint16_t{0}, uint16_t{3}, uint16_t{5}, uint16_t{0xC}, uint16_t{0xF}}) {
        Poke16(reg::kDutControl, 0xAFA5);
        Poke16(reg::kMode, 0x1281);
        ph.SetGangSktMode(mask);
        // The mask replaces the top nibble and the other twelve bits stay: mask 5 turns 0xAFA5
        // into 0x5FA5.
        EXPECT_EQ(Peek16(reg::kDutControl), static_cast<uint16_t>((mask << 12) | 0x0FA5)) << mask;
        // Gang mode clears the single socket bit 0x0200 and keeps the rest, so 0x1281 becomes
        // 0x1081.
        EXPECT_EQ(Peek16(reg::kMode), 0x1081);
        uint16_t d = 0;
        // With several sockets in use there is no one DUT to read from, so the call answers false.
        EXPECT_FALSE(ph.ActiveReadDUTGet(d));
        EXPECT_EQ(ph.ActiveDUTMaskGet(), mask);
    }
    // 16 is the first value that does not fit the four mask bits. Again neither register may
    // change.
    for (uint16_t mask : {uint16_t{16}, uint16_t{0x8000}}) {
        Poke16(reg::kDutControl, 0x5000);
        Poke16(reg::kMode, 0x0200);
        ExpectHostError([&] { ph.SetGangSktMode(mask); }, 39, 438, nullptr);
        EXPECT_EQ(Peek16(reg::kDutControl), 0x5000);
        EXPECT_EQ(Peek16(reg::kMode), 0x0200);
    }
}

TEST_F(PhapiTest, AddressShiftFollowsByteSwap) {
    Register();
    struct Case {
        bool swap;
        bool f;
        bool bit1;
    };
    // Bit 1 ends up set when the shift flag and the byte swap are equal, and cleared when they
    // differ.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        for (uint16_t before : {uint16_t{0x0000}, uint16_t{0xFFFF}}) {
            Poke16(reg::kDutControl, 0x3000);
            // The swap is set before the shift because the shift's result depends on it. The call
            // itself changes just bit 0x0800, giving 0x3800 from 0x3000.
            ph.EnableHWByteSwap(c.swap);
            EXPECT_EQ(Peek16(reg::kDutControl), c.swap ? 0x3800 : 0x3000);
            // Starting once from all zeros and once from all ones shows that no other bit of the
            // register moves.
            Poke16(reg::kNandMode, before);
            ph.EnableAddressShift(c.f);
            const uint16_t expected =
                static_cast<uint16_t>(c.bit1 ? (before | 0x0002) : (before & ~0x0002));
            EXPECT_EQ(Peek16(reg::kNandMode), expected) << c.swap << c.f << before;
        }
    }
}

TEST_F(PhapiTest, Set32BitAddressShift) {
    Register();
    struct Case {
        int mode;
        uint16_t before;
        uint16_t after;
    };
    // Mode 0 sets bit 0x0002 and clears 0x0400, mode 1 does the reverse, and any other mode tried
    // here clears both. So 0x0402 becomes 0x0002, 0x0400 or 0x0000, and 0xFFFF with mode 2 becomes
    // 0xFBFD.
    const Case cases[] = {
        {0, 0x0402, 0x0002}, {1, 0x0402, 0x0400}, {2, 0x0402, 0x0000}, {-1, 0x0402, 0x0000},
        {0, 0xF9F1, 0xF9F3}, {1, 0xF9F1, 0xFDF1}, {2, 0xFFFF, 0xFBFD},
    };
    for (const Case& c : cases) {
        Poke16(reg::kNandMode, c.before);
        ph.Set32BitAddressShift(c.mode);
        EXPECT_EQ(Peek16(reg::kNandMode), c.after) << c.mode << " from " << c.before;
    }
}

TEST_F(PhapiTest, SingleBitControls) {
    Register();
    struct Case {
        const char* what;
        // A plain function pointer takes lambdas without captures, which is why the entries below
        // name the global object instead of the fixture's reference.
        void (*set)(bool);
        hw::BusAddr addr;
        uint16_t bit;
        uint16_t writable;  // bits the register stores (register 5's capability bits are read-only)
    };
    const Case cases[] = {
        {"legacy", [](bool on) { theLM_Phapi.SetNandLegacyMode(on); }, sim::FpgaRegAddr(reg::kNandMode), 0x0010,
         0xFFFF},
        {"swap", [](bool on) { theLM_Phapi.EnableHWByteSwap(on); }, sim::FpgaRegAddr(reg::kDutControl), 0x0800,
         0xFFFF},
        {"gngws", [](bool on) { theLM_Phapi.SetGNGWSBit(on); }, sim::FpgaRegAddr(reg::kMode), 0x0080,
         static_cast<uint16_t>(~sim::kModeCapabilityMask)},
        {"scope", [](bool on) { theLM_Phapi.ScopePinSet(on); }, kScopePinAddr, 0x0080, 0xFFFF},
        {"scope free", [](bool on) { ScopePinSet(on); }, kScopePinAddr, 0x0080, 0xFFFF},
    };
    hw::IBus& bus = hw::Bus();
    for (const Case& c : cases) {
        for (uint16_t all : {uint16_t{0x0000}, uint16_t{0xFFFF}, uint16_t{0x5A5A}}) {
            // Bits the register does not store are left out of the start value, or the comparison
            // after reading back would fail for a reason that has nothing to do with the switch.
            const uint16_t before = static_cast<uint16_t>(all & c.writable);
            bus.Write16(c.addr, before);
            c.set(true);
            // Switching on may add just this one bit to the start value, and switching off may
            // remove just this one, whatever the pattern was before.
            EXPECT_EQ(bus.Read16(c.addr), before | c.bit) << c.what;
            c.set(false);
            EXPECT_EQ(bus.Read16(c.addr), before & ~c.bit) << c.what;
        }
    }
}

TEST_F(PhapiTest, OscillatorControl) {
    Register();
    struct Case {
        uint32_t freq;
        uint32_t freqBefore;
        uint32_t freqAfter;
    };
    // The frequency code goes into bits 16 to 23 and the other bits stay: code 0xA5 turns
    // 0x12345678 into 0x12A55678.
    const Case cases[] = {
        {AlgorithmTypes::OSC_FREQ_20MHZ, 0x00000000, 0x00140000},
        {AlgorithmTypes::OSC_FREQ_50MHZ, 0xFFFFFFFF, 0xFF32FFFF},
        {0x1A5, 0x12345678, 0x12A55678},  // the code is taken to 8 bits
        {0xFFFFFF00, 0xFFFFFFFF, 0xFF00FFFF},
    };
    for (const Case& c : cases) {
        Poke32(reg::kOscControl, 0xFFFFFFFF);
        Poke32(reg::kOscFreq, c.freqBefore);
        Poke16(reg::kMode, 0x0201);
        ph.OSC_Control_A31(true, static_cast<AlgorithmTypes::OSC_FREQ_E>(c.freq));
        // The control bit works inverted: on clears bit 31, off sets it.
        EXPECT_EQ(Peek32(reg::kOscControl), 0x7FFFFFFFu);
        EXPECT_EQ(Peek32(reg::kOscFreq), c.freqAfter) << c.freq;
        // Switching on also sets bit 0x1000 of the mode register, and switching off clears it
        // again.
        EXPECT_EQ(Peek16(reg::kMode), 0x1201);

        ph.OSC_Control_A31(false, AlgorithmTypes::OSC_FREQ_1MHZ);
        EXPECT_EQ(Peek32(reg::kOscControl), 0xFFFFFFFFu);
        EXPECT_EQ(Peek32(reg::kOscFreq), c.freqAfter);  // left alone when off
        EXPECT_EQ(Peek16(reg::kMode), 0x0201);
    }
}

TEST_F(PhapiTest, FpgaVersionIsLow16Bits) {
    Poke32(reg::kVersion, 0x12345678);
    Register();
    EXPECT_EQ(ph.FPGAVerGet(), 0x5678);
}

// ---- FPGA access wait states ------------------------------------------------------------

TEST_F(PhapiTest, SetFPGAAccessWSOnUnknownBoard) {
    Reset(BoardPreset::None, {});
    // Registering fails on this board but leaves the host pointer set, so the calls below still
    // raise through the host.
    ExpectHostError([&] { theLM_Phapi.LMRegisterAPI(&host); }, 37, 240,
                    "unable to determine Controller Board type");
    const uint32_t or3 = sim::Board().Or(3);
    const uint32_t or0 = sim::Board().Or(0);
    // The values -1 and 16 give the same board error as valid ones, so the board type is tested
    // before the range.
    for (int ws : {-1, 0, 3, 16}) {
        ExpectHostError([&] { ph.SetFPGAAccessWS(ws); }, 37, 291, "unknown Controller Board type");
        EXPECT_EQ(sim::Board().Or(3), or3);
        EXPECT_EQ(sim::Board().Or(0), or0);
    }
}

TEST_F(PhapiTest, SetFPGAAccessWS) {
    struct Case {
        BoardPreset preset;
        bool bit15;
        int ws;
        uint32_t field;  // resulting wait-state field
        bool patched;
    };
    // The wait states go into bits 4 to 7 of the chip select's option register, and -1 stands for
    // the value saved at initialisation, here 5. Just on chip select 3, with bit 15 found set, the
    // call also clears that bit and prints a message.
    const Case cases[] = {
        {BoardPreset::FpgaOnCs3, false, 0, 0, false},
        {BoardPreset::FpgaOnCs3, false, 15, 15, false},
        {BoardPreset::FpgaOnCs3, true, 2, 2, true},
        {BoardPreset::FpgaOnCs3, true, -1, 5, true},
        {BoardPreset::FpgaOnCs0, true, 9, 9, false},
        {BoardPreset::FpgaOnCs0, false, -1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.preset) << " bit15 " << c.bit15 << " ws " << c.ws);
        sim::BoardOptions opt;
        // This is the value that initialisation saves and that -1 has to bring back.
        opt.fpgaWaitStates = 5;
        opt.or3Bit15 = c.bit15;
        Reset(c.preset, opt);
        Register();
        const int cs = c.preset == BoardPreset::FpgaOnCs3 ? 3 : 0;
        const int other = cs == 3 ? 0 : 3;
        if (c.ws == -1) {
            // Something else first, so that the restore is seen.
            sim::Board().SetOr(cs, (sim::Board().Or(cs) & ~0xF0u) | 0xE0u);
        }
        const uint32_t before = sim::Board().Or(cs);
        // The other chip select's register is kept for comparison, as it must not be touched.
        const uint32_t otherBefore = sim::Board().Or(other);
        sim::SimOse::ClearConsole();
        ph.SetFPGAAccessWS(c.ws);
        // Works out the result from the value before the call. For 9 wait states the field becomes
        // 0x90; a patched case loses 0x8000 as well.
        uint32_t expected = (before & ~0xF0u) | (c.field << 4);
        if (c.patched) expected &= ~0x8000u;
        EXPECT_EQ(sim::Board().Or(cs), expected);
        EXPECT_EQ(sim::Board().Or(other), otherBefore);
        EXPECT_EQ(sim::SimOse::Console(),
                  c.patched ? "LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n" : "");
    }
}

TEST_F(PhapiTest, SetFPGAAccessWSOutOfRange) {
    Register();
    const uint32_t or3 = sim::Board().Or(3);
    // Valid are 0 to 15 and -1, so 16 and -2 are the nearest values outside on either side.
    for (int ws : {16, -2, 1000, -1000}) {
        ExpectHostError([&] { ph.SetFPGAAccessWS(ws); }, 39, 298, nullptr);
        EXPECT_EQ(sim::Board().Or(3), or3);
    }
}

// ---- Fail records ----------------------------------------------------------------------

TEST_F(PhapiTest, SocketFailRecords) {
    Register();
    // Mask 0x5 names records 0 and 2. The value needs more than 32 bits, so a cut to 32 would
    // show.
    ph.SocketFailStatusSet(AlgorithmTypes::DEV_OP_PROGRAM, 0x5, 0x123456789ABCull);
    ph.SocketFailStatusSet(AlgorithmTypes::DEV_OP_VERIFY, 0xF8, 42);  // only bit 3 counts
    struct Case {
        DEV_OP_E op;
        uint64_t value;
    };
    // Record 1 was in neither mask and keeps its cleared state; record 3 comes from the second
    // call alone.
    const Case expected[] = {{AlgorithmTypes::DEV_OP_PROGRAM, 0x123456789ABCull},
                             {AlgorithmTypes::DEV_OP_NONE, 0},
                             {AlgorithmTypes::DEV_OP_PROGRAM, 0x123456789ABCull},
                             {AlgorithmTypes::DEV_OP_VERIFY, 42}};
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        DEV_OP_E op{};
        uint64_t v = 0;
        ph.SocketFailStatusGet(i, op, v);
        EXPECT_EQ(op, expected[i].op) << i;
        EXPECT_EQ(v, expected[i].value) << i;
    }
    ph.SocketFailStatusClear();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        DEV_OP_E op{};
        uint64_t v = 1;
        ph.SocketFailStatusGet(i, op, v);
        EXPECT_EQ(op, AlgorithmTypes::DEV_OP_NONE);
        EXPECT_EQ(v, 0u);
    }
}

TEST_F(PhapiTest, SocketFailIndexOutOfRange) {
    Register();
    struct Case {
        int index;
        uint16_t line;
        const char* text;
    };
    // The two limits have their own line and text. A negative index must be caught by the first
    // check, before the upper limit is looked at.
    const Case cases[] = {
        {-1, 880, "assert failed: nDUT>=0"},
        {-100, 880, "assert failed: nDUT>=0"},
        {4, 881, "assert failed: nDUT<MAX_SOCKET_NUM"},
        {1000, 881, "assert failed: nDUT<MAX_SOCKET_NUM"},
    };
    for (const Case& c : cases) {
        DEV_OP_E op{};
        uint64_t v = 0;
        ExpectHostError([&] { ph.SocketFailStatusGet(c.index, op, v); }, 32, c.line, c.text);
    }
}

// ---- Callbacks, clock, errors ------------------------------------------------------------

std::vector<int> g_callbackRuns;
template <int N>
void Callback() {
    // Each N makes a separate function, so the list tells which callbacks ran and in what order.
    g_callbackRuns.push_back(N);
}

TEST_F(PhapiTest, InitCallbacks) {
    // The list is a global that keeps entries from earlier tests, so it is emptied first.
    g_callbackRuns.clear();
    const LM_Phapi::InitCallback cbs[] = {Callback<0>, Callback<1>, Callback<2>, Callback<3>,
                                          Callback<4>, Callback<5>, Callback<6>, Callback<7>,
                                          Callback<8>, Callback<9>, Callback<10>};
    // Ten callbacks fit without a message. The eleventh is dropped with a line on the console and
    // the count stays at 10.
    for (int i = 0; i < 10; ++i) LM_Phapi::InitCallbackSet(cbs[i]);
    EXPECT_EQ(sim::SimOse::Console(), "");
    LM_Phapi::InitCallbackSet(cbs[10]);
    EXPECT_EQ(sim::SimOse::Console(), "LM_Phapi::InitCallbackSet: Max exceeded\n");
    EXPECT_EQ(LM_Phapi::m_numInitCallbacks, 10);

    sim::SimOse::ClearConsole();
    Register();
    // Initialisation runs the callbacks in the order they were added and prints one numbered line
    // for each.
    EXPECT_EQ(g_callbackRuns, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::string lines;
    for (int i = 0; i < 10; ++i) lines += "LM_Phapi: InitializeCallBack_" + std::to_string(i) + "\n";
    EXPECT_EQ(sim::SimOse::Console(), lines);
}

TEST_F(PhapiTest, CallbackAddedAfterInitialisationNeverRuns) {
    g_callbackRuns.clear();
    LM_Phapi::InitCallbackSet(Callback<1>);
    Register();
    LM_Phapi::InitCallbackSet(Callback<2>);
    // A second registration does not initialise again, so the callback added in between is not
    // run.
    theLM_Phapi.LMRegisterAPI(&host);
    EXPECT_EQ(g_callbackRuns, std::vector<int>{1});
}

TEST_F(PhapiTest, ClockMSCountsOnAcrossTheWrap) {
    // The start is 4292467295 us, read as 4292467 ms. Ten steps of half a second make 5 s, so the
    // 32-bit microsecond count wraps about halfway through the loop.
    sim::SimClock::SetUsOffset(0xFFFFFFFFu - 2500000u);  // 2.5 s before the wrap
    uint32_t last = LM_Phapi::ClockMS();
    EXPECT_EQ(last, (0xFFFFFFFFu - 2500000u) / 1000u);
    for (int step = 0; step < 10; ++step) {
        sim::SimClock::AdvanceUs(500000);
        const uint32_t now = LM_Phapi::ClockMS();
        // Cutting microseconds down to whole milliseconds can shift a step by one either way. A
        // wrap that was not made up for would send the value back to near zero and fail here.
        EXPECT_GE(now, last + 499) << step;
        EXPECT_LE(now, last + 501) << step;
        last = now;
    }
    // One wrap adds 0xFFFFFFFF / 1000 = 4294967 ms, so this also shows that the wrap was counted
    // once.
    EXPECT_EQ(LM_Phapi::m_clockOffsetMs, 4294967u);
}

TEST_F(PhapiTest, ExcErrorMsgRaisesThroughHost) {
    Register();
    try {
        // Code, line, file and text must reach the host unchanged.
        ExcErrorMsg(553, 1234, "SomeFile", "Missing parameter: X");
        ADD_FAILURE() << "no error";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 1234);
        EXPECT_EQ(e.file, "SomeFile");
        EXPECT_EQ(e.text, "Missing parameter: X");
    }
}

TEST_F(PhapiTest, SysEvtChkGivesTheHostsAnswer) {
    Register();
    EXPECT_EQ(SysEvtChk(), 0);
    // The host's number itself comes back, not just a yes or no.
    host.AbortNow(3);
    EXPECT_EQ(SysEvtChk(), 3);
}

// ---- Event log and fc_printf ------------------------------------------------------------

TEST_F(PhapiTest, Post2EvtLogLines) {
    Register();
    const std::string a85(85, 'a'), b85(85, 'b'), c30(30, 'c');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A line ends at an LF, at a CR when no LF is left, or after 85 characters, and empty lines
    // are not posted. Because the LF is looked for first, "abc\r\ndef" keeps its CR in the first
    // line. A text of exactly 85 characters gives one line with no empty one after it.
    const Case cases[] = {
        {"abc\n\ndef", {"abc", "def"}},
        {a85 + b85 + c30, {a85, b85, c30}},
        {"\nabc", {"abc"}},
        {"abc\r\ndef", {"abc\r", "def"}},
        {"abc\rdef", {"abc", "def"}},
        {"abc\r\rdef\n", {"abc\r\rdef"}},         // an LF anywhere ends the line there
        {"abc\ndef\rghi", {"abc", "def", "ghi"}},  // a CR only when no LF is left
        {"\n\r\n", {}},
        {"", {}},
        {a85, {a85}},
        {a85 + "x\n" + b85, {a85, "x", b85}},
    };
    for (const Case& c : cases) {
        // The log grows from case to case, so each case looks just at what it added.
        const size_t from = host.EventLog().size();
        Post2EvtLog(c.text.c_str());
        EXPECT_EQ(EventLogSince(from), c.lines) << c.text;
    }
    const size_t from = host.EventLog().size();
    Post2EvtLog(nullptr);
    EXPECT_EQ(host.EventLog().size(), from);
}

TEST_F(PhapiTest, DebugMessagesInEventlogSwitchesFcPrintf) {
    struct Case {
        bool present;
        uint32_t value;
        bool toEventLog;
    };
    // A missing number and 0 both leave the output on the console; a value other than 0 sends it
    // to the event log.
    const Case cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}, {true, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.present << " " << c.value);
        Reset(BoardPreset::FpgaOnCs3, {});
        // Has to come after the reset and before Register(), because the switch is taken from the
        // host during initialisation.
        if (c.present) host.SetNumber("Debug Messages in Eventlog", c.value);
        Register();
        EXPECT_EQ(ph.m_debugToEvtLog, c.toEventLog);
        sim::SimOse::ClearConsole();
        const size_t from = host.EventLog().size();
        // The return value counts the newline: "value 7 of x" has 12 characters, which makes 13.
        // The event log line comes without it.
        EXPECT_EQ(fc_printf("value %d of %s\n", 7, "x"), 13);
        if (c.toEventLog) {
            EXPECT_EQ(EventLogSince(from), std::vector<std::string>{"value 7 of x"});
            EXPECT_EQ(sim::SimOse::Console(), "");
        } else {
            EXPECT_TRUE(EventLogSince(from).empty());
            EXPECT_EQ(sim::SimOse::Console(), "value 7 of x\n");
        }
    }
}

TEST_F(PhapiTest, FcPrintfWritesAtMost999Characters) {
    const std::string big(1500, 'q');
    struct Case {
        size_t len;
        size_t written;
    };
    // The output stops at 999 characters but the return value is the full formatted length, as
    // with snprintf: 1500 characters asked for give 1500 back and 999 written.
    const Case cases[] = {{998, 998}, {999, 999}, {1000, 999}, {1500, 999}};
    for (const Case& c : cases) {
        sim::SimOse::ClearConsole();
        // The precision argument of the format has to be an int, hence the cast of the length.
        EXPECT_EQ(fc_printf("%.*s", static_cast<int>(c.len), big.c_str()), static_cast<int>(c.len));
        EXPECT_EQ(sim::SimOse::Console(), big.substr(0, c.written)) << c.len;
    }
}

// ---- Without a host -----------------------------------------------------------------------

TEST_F(PhapiTest, NoHostInitializeLeavesObjectUninitialised) {
    sim::Board().Bus().ClearTrace();
    // With no host set the call returns without raising and leaves the object uninitialised, so
    // later calls try again.
    theLM_Phapi.Initialize();
    EXPECT_FALSE(LM_Phapi::m_initialized);
    // Each getter falls back to 0 or false instead of reading through a register address it never
    // got.
    EXPECT_EQ(ActiveDUTMaskGet(), 0);
    EXPECT_EQ(ActiveSocketMaskGet(), 0);
    EXPECT_EQ(SingleSktBaseAddrGet(), 0u);
    EXPECT_EQ(GangSktBaseAddrGet(), 0u);
    EXPECT_EQ(SysEvtChk(), 0);
    EXPECT_EQ(ph.FPGAVerGet(), 0);
    uint16_t n = 99;
    EXPECT_FALSE(ph.ActiveReadDUTGet(n));
    EXPECT_FALSE(ph.ActiveReadSocketGet(n));

    // These setters have valid arguments, yet they must return quietly: the trace shows no bus
    // access and the console stays empty.
    ph.SetGangSktMode(3);
    ph.SetSingleSktMode(2);
    ph.SetNandLegacyMode(true);
    ph.EnableHWByteSwap(true);
    ph.EnableAddressShift(true);
    ph.Set32BitAddressShift(1);
    ph.SetGNGWSBit(true);
    ph.OSC_Control_A31(true, AlgorithmTypes::OSC_FREQ_10MHZ);
    ScopePinSet(true);
    Post2EvtLog("abc");
    EXPECT_TRUE(sim::Board().Bus().Trace().empty());
    EXPECT_FALSE(LM_Phapi::m_initialized);
    EXPECT_EQ(sim::SimOse::Console(), "");

    // Printing works without a host and goes to the console; "x1" and the newline make 3.
    EXPECT_EQ(fc_printf("x%d\n", 1), 3);
    EXPECT_EQ(sim::SimOse::Console(), "x1\n");
}

TEST_F(PhapiTest, NoHostErrorsPrintAndLeaveSafely) {
    sim::Board().Bus().ClearTrace();
    struct Case {
        const char* what;
        void (*run)();
        const char* console;
    };
    // With no host to raise through, an error becomes one console line and the call returns to its
    // caller. The text follows after a colon, and a null text leaves the colon out. The wait state
    // case passes a valid 3 and still fails, because without initialisation the board type is
    // unknown.
    const Case cases[] = {
        {"single", [] { theLM_Phapi.SetSingleSktMode(5); }, "Error at LM_Phapi line 402\n"},
        {"gang", [] { theLM_Phapi.SetGangSktMode(16); }, "Error at LM_Phapi line 438\n"},
        {"ws", [] { theLM_Phapi.SetFPGAAccessWS(3); },
         "Error at LM_Phapi line 291: unknown Controller Board type\n"},
        {"fail -1",
         [] {
             // The outputs start with a real operation and value. As the call returns here instead
             // of raising, it must set them to NONE and 0, or the caller would take old contents
             // for a fail record.
             DEV_OP_E op = AlgorithmTypes::DEV_OP_ERASE;
             uint64_t v = 5;
             theLM_Phapi.SocketFailStatusGet(-1, op, v);
             EXPECT_EQ(op, AlgorithmTypes::DEV_OP_NONE);
             EXPECT_EQ(v, 0u);
         },
         "Error at LM_Phapi line 880: assert failed: nDUT>=0\n"},
        {"fail 4",
         [] {
             DEV_OP_E op = AlgorithmTypes::DEV_OP_ERASE;
             uint64_t v = 5;
             theLM_Phapi.SocketFailStatusGet(4, op, v);
             EXPECT_EQ(op, AlgorithmTypes::DEV_OP_NONE);
             EXPECT_EQ(v, 0u);
         },
         "Error at LM_Phapi line 881: assert failed: nDUT<MAX_SOCKET_NUM\n"},
        {"exc", [] { ExcErrorMsg(41, 77, "Other", "too big"); }, "Error at Other line 77: too big\n"},
        {"exc null", [] { ExcErrorMsg(41, 78, "Other", nullptr); }, "Error at Other line 78\n"},
        {"member", [] { LM_Phapi::ExceptionThrow(1, 2, "F", "t"); }, "Error at F line 2: t\n"},
    };
    for (const Case& c : cases) {
        sim::SimOse::ClearConsole();
        c.run();
        EXPECT_EQ(sim::SimOse::Console(), c.console) << c.what;
    }
    // None of the error paths may reach the hardware.
    EXPECT_TRUE(sim::Board().Bus().Trace().empty());
}

}  // namespace
