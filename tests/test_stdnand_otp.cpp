// StdNand's one-time-programmable area on a device whose OTP pages are image
// sectors: the build's geometry with 16 blocks, one sector per block, and a
// 17th sector of 1024 words that two OTP entries (rows 2 and 5 of the OTP
// area, the second from column 64) take their data from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "HostErrorCatch.h"
#include "SimOse.h"
#include "test_stdnand_fixture.h"

namespace stdnandtest {
namespace {

using sim::SimOse;
using Cycle = sim::SimNandPackage::Cycle;

constexpr uint32_t kPages = 64;
constexpr uint32_t kUnits = 1088;
constexpr uint32_t kBlockWords = kPages * kUnits;
constexpr uint32_t kBlockBytes = 2 * kBlockWords;
constexpr uint32_t kOtpSector = 16;  // the sector after the device's 16 blocks
constexpr uint32_t kSectors = 17;
constexpr uint32_t kOtpWords = 1024;
constexpr uint32_t kOtpBytes = 2 * kOtpWords;
constexpr uint32_t kRowA = 2, kRowB = 5, kColB = 64;
const std::vector<uint8_t> kEnter = {0x29, 0x17, 0x04, 0x19};

uint16_t OtpWord(uint32_t k) { return static_cast<uint16_t>((k * 0x9E37u + 0x1234u) ^ (k << 9)); }

std::vector<uint8_t> OtpBytes() {
    std::vector<uint8_t> v(kOtpBytes);
    for (uint32_t k = 0; k < kOtpWords; ++k) {
        v[2 * k] = static_cast<uint8_t>(OtpWord(k) >> 8);
        v[2 * k + 1] = static_cast<uint8_t>(OtpWord(k));
    }
    return v;
}

// A window over [first, first + blocks) of a buffer the test owns.
struct Window {
    std::vector<uint8_t> bytes;
    ImagePageInfo info;
    Window(uint32_t first, uint32_t blocks, size_t size, uint8_t fill = 0xFF) : bytes(size, fill) {
        info.beg_data_p = bytes.data();
        info.end_data_p = bytes.data() + size - 1;
        info.first_blk = first;
        info.num_blks = blocks;
        info.offset_lo = first * kBlockBytes;
        info.offset64_lo = info.offset_lo;
    }
};

class StdNandOtp : public StdNandTest {
protected:
    void SetUp() override {
        StdNandTest::SetUp();
        parms.numSectors = kSectors;
        host.SetDeviceBlocks(kSectors);
        host.SetDefaultSelection(kSectors, true);
        Rec().progBlocks = 8;  // the main area stays out of windows past block 8
        for (int d = 0; d < 4; ++d) {
            sim::NandOtp& o = Package(d)->Behaviour().otp;
            o.supported = true;
            o.enterSequence = kEnter;
            o.firstRow = 0;
            o.rows = 8;
            o.programConfirm = 0x10;
            o.readConfirm = 0x30;
        }
        entries[0] = {kOtpSector, 0, kRowA, 0};
        entries[1] = {kOtpSector, 0, kRowB, kColB};
        otp = NAND_OTP_Info{};
        otp.entryCount = 2;
        otp.enterCount = static_cast<uint8_t>(kEnter.size());
        std::copy(kEnter.begin(), kEnter.end(), otp.enter);
        otp.flags = NAND_OTP_Info::kReadConfirm | NAND_OTP_Info::kProgramConfirm;
        otp.readConfirm = 0x30;
        otp.programConfirm = 0x10;
        otp.entries = entries.data();
    }
    void Fresh() {
        TearDown();
        SetUp();
    }
    // The device with its OTP description, initialised and powered up.
    void Start() {
        alg = StdNand::CreateObj(&parms, dev::devPins.data(), sectors.data(), &nand, 0, 0, 0, 0, 0, false);
        ASSERT_NE(alg, nullptr);
        static_cast<FlashAlg*>(alg)->ProgApiPtrSet(&host);
        alg->OtpInfoSet(&otp);
        alg->Initialize();
        alg->PowerUp();
    }
    void Deselect(uint32_t sector) {
        host.BlockRangeSet(1, sector, 0);
        host.BlockRangeCommit();
    }
    // The OTP sector's window with the sector's data.
    static Window OtpWindow() {
        Window w(kOtpSector, 1, kBlockBytes);
        const std::vector<uint8_t> d = OtpBytes();
        std::copy(d.begin(), d.end(), w.bytes.begin());
        return w;
    }
    static bool OtpBlank(int dut) {
        for (uint32_t row : {kRowA, kRowB}) {
            const std::vector<uint16_t> u = Package(dut)->PeekOtpPage(0, row);
            if (std::any_of(u.begin(), u.end(), [](uint16_t v) { return v != 0xFFFF; })) return false;
        }
        return true;
    }
    static std::vector<uint8_t> Commands(int dut) {
        std::vector<uint8_t> c;
        for (const Cycle& y : Package(dut)->Trace())
            if (y.kind == Cycle::Cmd) c.push_back(static_cast<uint8_t>(y.value));
        return c;
    }

    std::array<DEVSECTORS, 2> sectors = {{
        {0, kBlockWords - 1},
        {kOtpSector * kBlockWords, kOtpSector * kBlockWords + kOtpWords - 1},
    }};
    std::array<NandOtpEntry, 3> entries{};
    NAND_OTP_Info otp{};
};

// Program, verify and read of the OTP sector's window: the data lands in
// both OTP pages of every socket (the second from its column), the main
// array is not touched, the verify passes and the read gives the data back.
TEST_F(StdNandOtp, ProgramVerifyReadRoundTrip) {
    Start();
    Window w = OtpWindow();
    SimOse::ClearConsole();
    EXPECT_EQ(alg->Program(w.info), 0);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const std::vector<uint16_t> a = Package(d)->PeekOtpPage(0, kRowA);
        const std::vector<uint16_t> b = Package(d)->PeekOtpPage(0, kRowB);
        for (uint32_t k = 0; k < kUnits; ++k) {
            ASSERT_EQ(a[k], k < kOtpWords ? OtpWord(k) : 0xFFFF) << k;
            ASSERT_EQ(b[k], k >= kColB ? OtpWord(k - kColB) : 0xFFFF) << k;
        }
        EXPECT_TRUE(Package(d)->ProgrammedRows(0).empty());
        EXPECT_FALSE(Package(d)->InOtpMode(0));
        EXPECT_EQ(Package(d)->EventCount(sim::NandEvent::OtpReprogram), 0u);
        EXPECT_EQ(Package(d)->EventCount(sim::NandEvent::Aborted), 0u);
    }
    EXPECT_EQ(alg->Verify(w.info), 0);
    Window r(kOtpSector, 1, kBlockBytes, 0x00);
    EXPECT_EQ(alg->Read(r.info), 0);
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.begin() + kOtpBytes, OtpBytes().begin()));
    EXPECT_TRUE(std::all_of(r.bytes.begin() + kOtpBytes, r.bytes.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(host.FailReports().empty());
    const std::string console = SimOse::Console();
    for (const char* line : {"StdNand::ProgramOTP() sector #0\n", "StdNand::ProgramOTP() sector #1\n",
                             "StdNand::VerifyOTP() sector #0\n", "StdNand::VerifyOTP() sector #1\n",
                             "StdNand::ReadOTP() sector #0\n", "StdNand::ReadOTP() sector #1\n"})
        EXPECT_NE(console.find(line), std::string::npos) << line;
    alg->PowerDown();
}

// An entry is handled by the window that holds its sector, and only while
// the host selects the sector; the sector's data is found from the window's
// first sector on.
TEST_F(StdNandOtp, EntriesOfAnotherWindowOrUnselectedAreLeft) {
    struct Case {
        uint32_t first, blocks;
        bool selected;
        bool handled;
    };
    for (const Case c : {Case{14, 2, true, false}, Case{17, 1, true, false}, Case{16, 1, false, false},
                         Case{15, 2, true, true}, Case{16, 1, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.blocks << (c.selected ? " selected" : ""));
        Fresh();
        if (!c.selected) Deselect(kOtpSector);
        Start();
        Window w(c.first, c.blocks, size_t{c.blocks} * kBlockBytes);
        if (c.first <= kOtpSector && c.first + c.blocks > kOtpSector) {
            const std::vector<uint8_t> d = OtpBytes();
            std::copy(d.begin(), d.end(), w.bytes.begin() + (kOtpSector - c.first) * kBlockBytes);
        }
        Package(0)->ClearNotes();
        EXPECT_EQ(alg->Program(w.info), 0);
        EXPECT_EQ(Package(0)->EventCount(sim::NandEvent::OtpEntered), c.handled ? 2u : 0u);
        EXPECT_EQ(OtpBlank(0), !c.handled);
        if (c.handled) {
            EXPECT_EQ(Package(0)->PeekOtpPage(0, kRowA)[kOtpWords - 1], OtpWord(kOtpWords - 1));
        }
        alg->PowerDown();
    }
}

// The blank check takes the pages of the selected sectors, and with "Force
// OTP Blank Check" those of the others too; a programmed OTP page is not
// blank (operation 1, the first word that differs, 0xFFFF expected).
TEST_F(StdNandOtp, BlankCheckOfSelectedOrForcedPages) {
    struct Case {
        bool force, selected, programmed;
        int result;
        bool checked;
    };
    for (const Case c : {Case{false, false, false, 0, false}, Case{false, false, true, 0, false},
                         Case{true, false, false, 0, true}, Case{true, false, true, 3, true},
                         Case{false, true, false, 0, true}, Case{false, true, true, 3, true}}) {
        SCOPED_TRACE(testing::Message() << c.force << c.selected << c.programmed);
        Fresh();
        if (c.force) host.SetNumber("Force OTP Blank Check", 1);
        Start();
        if (c.programmed) {
            Window w = OtpWindow();
            ASSERT_EQ(alg->Program(w.info), 0);
        }
        if (!c.selected) Deselect(kOtpSector);
        host.SetFailAnswer(0);  // stop at the first failure; the sockets stay on
        Package(0)->ClearNotes();
        SimOse::ClearConsole();
        EXPECT_EQ(alg->BlankCheckOTP(), c.result);
        EXPECT_EQ(Package(0)->EventCount(sim::NandEvent::OtpEntered) > 0, c.checked);
        const std::string console = SimOse::Console();
        EXPECT_NE(console.find("StdNand::BlankCheckOTP()\n"), std::string::npos);
        EXPECT_EQ(console.find("StdNand::BlankCheck()  BlankCheck OTP pages finished\n") != std::string::npos,
                  c.result == 0);
        if (c.result == 3) {
            ASSERT_EQ(host.FailReports().size(), 1u);
            const sim::FailReport& f = host.FailReports()[0];
            EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_BLANKCHECK);
            EXPECT_EQ(f.dutMask, 0xF);
            EXPECT_EQ(f.value, kRowA);  // word 0 of block 0, page 2
            EXPECT_EQ(f.flag, 0xFFFFu);
        } else {
            EXPECT_TRUE(host.FailReports().empty());
        }
        alg->PowerDown();
    }
}

// The whole blank check goes on to the OTP pages after the main area.
TEST_F(StdNandOtp, BlankCheckEndsWithTheOtpPages) {
    Start();
    Window w = OtpWindow();
    ASSERT_EQ(alg->Program(w.info), 0);
    host.SetFailAnswer(0);
    EXPECT_EQ(static_cast<FlashAlg*>(alg)->BlankCheck(), 3);
    ASSERT_EQ(host.FailReports().size(), 1u);
    EXPECT_EQ(host.FailReports()[0].op, AlgorithmTypes::DEV_OP_BLANKCHECK);
    alg->PowerDown();
}

// An OTP description with no entries: the four operations pass at once and
// nothing reaches the devices.
TEST_F(StdNandOtp, NoEntriesNothingHappens) {
    TracesOn();
    otp.entryCount = 0;
    Start();
    Window w = OtpWindow();
    for (int d = 0; d < 4; ++d) Package(d)->ClearTrace();
    SimOse::ClearConsole();
    EXPECT_EQ(alg->ProgramOTP(w.info), 0);
    EXPECT_EQ(alg->VerifyOTP(w.info), 0);
    EXPECT_EQ(alg->ReadOTP(w.info), 0);
    EXPECT_EQ(alg->BlankCheckOTP(), 0);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(Package(d)->Trace().empty()) << d;
    EXPECT_EQ(SimOse::Console().find("OTP"), std::string::npos);
    EXPECT_TRUE(OtpBlank(0));
    alg->PowerDown();
}

// Each page: die reset, the enter commands in order, 0x80 with the page's
// column and row, the data, the confirm; the settle delay of the first
// entry only and the wait after each page.
TEST_F(StdNandOtp, EnterSequenceBeforeEachPage) {
    TracesOn();
    Start();
    Window w = OtpWindow();
    Package(0)->ClearTrace();
    const uint64_t delayed = host.DelayedMs();
    const uint64_t waited = host.WaitedUs();
    ASSERT_EQ(alg->ProgramOTP(w.info), 0);
    EXPECT_EQ(host.DelayedMs() - delayed, 50000u);
    EXPECT_EQ(host.WaitedUs() - waited, 10u);

    const std::vector<Cycle>& t = Package(0)->Trace();
    struct Page {
        uint32_t column, row;
    };
    size_t at = 0;
    for (const Page p : {Page{0, kRowA}, Page{kColB, kRowB}}) {
        SCOPED_TRACE(p.row);
        // The reset of the die comes first.
        while (at < t.size() && !(t[at].kind == Cycle::Cmd && t[at].value == 0xFF)) ++at;
        ASSERT_LT(at, t.size());
        while (at < t.size() && !(t[at].kind == Cycle::Cmd && t[at].value == kEnter[0])) ++at;
        ASSERT_LE(at + kEnter.size() + 6 + kOtpWords + 1, t.size());
        for (uint8_t c : kEnter) {
            EXPECT_EQ(t[at].kind, Cycle::Cmd);
            EXPECT_EQ(t[at++].value, c);
        }
        EXPECT_EQ(t[at].kind, Cycle::Cmd);
        EXPECT_EQ(t[at++].value, 0x80);
        const uint16_t addr[5] = {static_cast<uint16_t>(p.column & 0xFF), static_cast<uint16_t>(p.column >> 8),
                                  static_cast<uint16_t>(p.row), 0, 0};
        for (uint16_t a : addr) {
            EXPECT_EQ(t[at].kind, Cycle::Addr);
            EXPECT_EQ(t[at++].value, a);
        }
        for (uint32_t k = 0; k < kOtpWords; ++k, ++at) {
            ASSERT_EQ(t[at].kind, Cycle::DataIn) << k;
            ASSERT_EQ(t[at].value, OtpWord(k)) << k;
        }
        EXPECT_EQ(t[at].kind, Cycle::Cmd);
        EXPECT_EQ(t[at++].value, 0x10);
    }
    // The enter commands reach every socket.
    for (int d = 1; d < 4; ++d) {
        const std::vector<uint8_t> c = Commands(d);
        EXPECT_NE(std::search(c.begin(), c.end(), kEnter.begin(), kEnter.end()), c.end()) << d;
    }
    alg->PowerDown();
}

// A word that differs: operation 5, the word's index added to the page's
// address, the expected word; a stop gives 11, going on checks the rest.
TEST_F(StdNandOtp, VerifyMismatchNamesTheWord) {
    struct Case {
        int answer;
        int result;
        std::vector<uint32_t> addrs;
    };
    constexpr uint32_t kWord = 7;
    for (const Case& c : {Case{0, 11, {kRowA + kWord}}, Case{1, 0, {kRowA + kWord, kRowB + kWord}}}) {
        SCOPED_TRACE(c.answer);
        Fresh();
        Start();
        Window w = OtpWindow();
        ASSERT_EQ(alg->Program(w.info), 0);
        w.bytes[2 * kWord + 1] ^= 0x01;
        const uint16_t expected = static_cast<uint16_t>(OtpWord(kWord) ^ 0x01);
        host.SetFailAnswer(c.answer);
        EXPECT_EQ(alg->Verify(w.info), c.result);
        ASSERT_EQ(host.FailReports().size(), c.addrs.size());
        for (size_t i = 0; i < c.addrs.size(); ++i) {
            const sim::FailReport& f = host.FailReports()[i];
            EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_VERIFY);
            EXPECT_EQ(f.dutMask, 0xF);
            EXPECT_EQ(f.value, c.addrs[i]);
            EXPECT_EQ(f.flag, expected);
        }
        host.ClearFailAnswer();
        alg->PowerDown();
    }
}

// The sector's data must lie inside the window, the sector inside the
// sector table and its words inside the page from the entry's column;
// otherwise error 40 before anything reaches the devices.
TEST_F(StdNandOtp, OutsideTheWindowTableOrPageRaises40) {
    enum Op { kProgram, kVerify, kRead };
    struct Case {
        const char* name;
        uint32_t first, blocks;
        size_t bytes;
        NandOtpEntry entry;
        Op op;
        bool raises;
        uint16_t line;
        const char* file;
    };
    const NandOtpEntry a{kOtpSector, 0, kRowA, 0};
    const Case cases[] = {
        {"program, exact window", 16, 1, kOtpBytes, a, kProgram, false, 0, ""},
        {"program, one byte short", 16, 1, kOtpBytes - 1, a, kProgram, true, 9136, "stdnand"},
        {"verify, one byte short", 16, 1, kOtpBytes - 1, a, kVerify, true, 9136, "stdnand"},
        {"read, one byte short", 16, 1, kOtpBytes - 1, a, kRead, true, 9136, "stdnand"},
        {"read, window of two short of the second", 15, 2, kBlockBytes + 16, a, kRead, true, 9136, "stdnand"},
        {"read, exact window of two", 15, 2, kBlockBytes + kOtpBytes, a, kRead, false, 0, ""},
        {"sector past the table", 16, 2, 2 * kBlockBytes, {kSectors, 0, kRowA, 0}, kProgram, true, 170,
         "FlashAlg"},
        {"column past the room", 16, 1, kBlockBytes, {kOtpSector, 0, kRowA, kUnits - kOtpWords + 1}, kProgram,
         true, 9141, "stdnand"},
        {"column at the room", 16, 1, kBlockBytes, {kOtpSector, 0, kRowA, kUnits - kOtpWords}, kProgram, false,
         0, ""},
        {"block-sized sector", 0, 1, kBlockBytes, {0, 0, kRowA, 0}, kProgram, true, 9141, "stdnand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        host.SetDeviceBlocks(kSectors + 1);
        host.SetDefaultSelection(kSectors + 1, true);
        entries[0] = c.entry;
        otp.entryCount = 1;
        Start();
        Window w(c.first, c.blocks, c.bytes);
        for (int d = 0; d < 4; ++d) Package(d)->ClearNotes();
        const auto e = simtest::Catch([&] {
            if (c.op == kProgram)
                alg->ProgramOTP(w.info);
            else if (c.op == kVerify)
                alg->VerifyOTP(w.info);
            else
                alg->ReadOTP(w.info);
        });
        EXPECT_EQ(e.has_value(), c.raises);
        if (e.has_value()) {
            EXPECT_EQ(e->code, 40u);
            EXPECT_EQ(e->line, c.line);
            EXPECT_EQ(e->file, c.file);
            EXPECT_EQ(Package(0)->EventCount(sim::NandEvent::OtpEntered), 0u);
        } else {
            EXPECT_EQ(Package(0)->EventCount(sim::NandEvent::OtpEntered), 1u);
        }
        alg->PowerDown();
    }
}

}  // namespace
}  // namespace stdnandtest
