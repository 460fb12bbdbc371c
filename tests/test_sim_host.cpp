// The simulated host: settings, buffers, errors, event log, socket states,
// block selections, the sparse image, windows and the image workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <cstring>
#include <string>
#include <vector>

#include "SimClock.h"
#include "SimFpgaRegs.h"
#include "SimHost.h"
#include "SparseImage.h"
#include "Violations.h"

namespace {

using sim::SimHost;
using sim::Violations;
using sim::ViolationKind;

// Fixture that gives each test a clean simulator and turns leftover violations into failures. A
// test that provokes a violation on purpose has to collect it with Violations::Take before it
// ends, because Take both counts and removes the entries of one kind; whatever stays behind is
// reported in TearDown.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters. The host's reset writes register 6, so the registers are cleared
        // before it, and it can itself record a violation for buffers still held, so the violation
        // list is cleared last.
        sim::SimClock::Reset();
        sim::FpgaRegs().Reset();
        host.Reset();  // register 6 active bits for the populated sockets
        Violations::Clear();
    }
    void TearDown() override {
        // Has to run before the loop: it records one violation for each buffer the test did not
        // free, and the loop then reports them.
        host.CheckLeaks();
        for (const sim::Violation& v : Violations::All())
            ADD_FAILURE() << "unexpected violation " << sim::ToString(v.kind) << ": " << v.text;
    }

    // The tests look at the top four bits only. DUT n has bit 12 + n and sits in socket 4 - n, so
    // socket 4 is bit 12 and socket 1 is bit 15.
    uint16_t Reg6() const { return sim::FpgaRegs().Peek16(sim::fpgareg::kDutControl); }

    SimHost host;
    // Refers to the same object as host: a test prepares and inspects through host, and makes the
    // calls of the code under simulation through api.
    FlashProgAPI& api = host;
};

TEST_F(HostTest, SFValueGetMissingNameLeavesOutputUntouched) {
    host.SetNumber("Present", 7);
    host.SetText("A text", "abc");
    struct Case {
        const char* name;
        bool found;
        uint32_t expected;
    };
    const Case cases[] = {
        {"Present", true, 7},
        {"Missing", false, 0xDEADBEEF},
        {"present", false, 0xDEADBEEF},  // names are exact
        {"A text", false, 0xDEADBEEF},   // a text is not a number
    };
    for (const Case& c : cases) {
        // Set afresh for each case, so a lookup that fails but still writes its output shows up as
        // a changed value.
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(api.SFValueGet(c.name, &v), c.found) << c.name;
        EXPECT_EQ(v, c.expected) << c.name;
    }
    // A removed name behaves like one that was never set: the call returns false and v keeps its
    // 1.
    host.Remove("Present");
    uint32_t v = 1;
    EXPECT_FALSE(api.SFValueGet("Present", &v));
    EXPECT_EQ(v, 1u);
}

// The host gives no length with a byte array: the buffer ends the bytes with
// a 0 and is at least kByteArrayMinBytes long, so that a reader's bounded
// scan or copy stays inside it (AddressSanitizer sizes host buffers exactly).
TEST_F(HostTest, SFByteArrayGetEndsWithAZeroAndPadsToTheLeastLength) {
    const uint32_t least = FlashProgAPI::kByteArrayMinBytes;
    // Longer than the least length, so here the content decides the size: least + 7 bytes plus the
    // closing 0 gives least + 8. The filler is nonzero so that it can't pass for padding.
    std::vector<uint8_t> big(least + 7, 0x41);
    host.SetBytes("Table", {1, 2, 3, 4, 5});
    host.SetText("Name", "chip");
    host.SetBytes("Empty", {});
    host.SetBytes("Big", big);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"Table", {1, 2, 3, 4, 5}},
        {"Name", {'c', 'h', 'i', 'p', 0}},  // texts carry their NUL
        {"Empty", {}},
        {"Big", big},
    };
    for (const Case& c : cases) {
        uint8_t* p = nullptr;
        ASSERT_TRUE(api.SFByteArrayGet(c.name, &p)) << c.name;
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(host.OwnsBuffer(p));
        const uint32_t size = host.BufferSize(p);
        // The closing 0 is added even to a text that already carries its NUL: "chip" counts as 5
        // bytes and needs at least 6.
        EXPECT_EQ(size, std::max<uint32_t>(static_cast<uint32_t>(c.bytes.size()) + 1, least)) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(p, p + c.bytes.size()), c.bytes) << c.name;
        EXPECT_TRUE(std::all_of(p + c.bytes.size(), p + size, [](uint8_t v) { return v == 0; })) << c.name;
        api.BufferFree(p);
        EXPECT_FALSE(host.OwnsBuffer(p));
    }
    // Starts from a recognisable address instead of null, since a failed lookup that wrote null
    // would otherwise go unnoticed.
    uint8_t* p = reinterpret_cast<uint8_t*>(&host);
    EXPECT_FALSE(api.SFByteArrayGet("Missing", &p));
    EXPECT_EQ(p, reinterpret_cast<uint8_t*>(&host));
    // Covers the failed lookup too: it must not leave a buffer behind that the caller has no
    // pointer to.
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

// "Erase device": the erase range selects its own blocks (the whole device),
// the program range keeps the job's blocks, and a new job starts from both.
TEST_F(HostTest, EraseSelectionApartFromTheProgramSelection) {
    host.SetDeviceBlocks(64);
    // Applies to both ranges: range 0 (erase) also counts 24 until it gets a selection of its own.
    host.SetDefaultSelection(24, true);
    EXPECT_EQ(host.SelectedCount(0), 24u);
    host.SetDefaultEraseSelection(0, 64);
    EXPECT_EQ(host.SelectedCount(0), 64u);
    EXPECT_EQ(host.SelectedCount(1), 24u);
    EXPECT_TRUE(api.SocketStateGet(0, 40));
    EXPECT_FALSE(api.SocketStateGet(1, 40));
    host.SetDefaultEraseSelection(10, 100);  // clipped at the device's end
    // Start 10 and count 100 would end at block 109; clipped to 64 blocks, 10 to 63 remain, which
    // is 54.
    EXPECT_EQ(host.SelectedCount(0), 54u);
    EXPECT_FALSE(api.SocketStateGet(0, 9));
    EXPECT_TRUE(api.SocketStateGet(0, 63));
    // Takes block 63 out of the erase range, leaving 53, so that the 54 after StartJob can only
    // come from the stored default.
    api.BlockRangeSet(0, 63, 0);
    api.BlockRangeCommit();
    host.StartJob();
    EXPECT_EQ(host.SelectedCount(0), 54u);
    EXPECT_EQ(host.SelectedCount(1), 24u);
}

// A setting asked for in the other form than the job gives it: the host
// answers that it has none and remembers the name for the runner's warning.
TEST_F(HostTest, SettingAskedInTheOtherFormIsRecorded) {
    host.SetText("Verify Level", "100");
    host.SetNumber("MTK: Rmark pattern", 7);
    uint32_t v = 5;
    uint8_t* p = nullptr;
    EXPECT_FALSE(api.SFValueGet("Verify Level", &v));
    EXPECT_EQ(v, 5u);
    EXPECT_FALSE(api.SFByteArrayGet("MTK: Rmark pattern", &p));
    EXPECT_FALSE(api.SFValueGet("Missing", &v));
    // The flag tells which form was asked for: true when a number was wanted but a text is set,
    // false when bytes were wanted but a number is set. "Missing" is not recorded because it
    // exists in neither form.
    const std::set<std::pair<std::string, bool>> want = {{"Verify Level", true}, {"MTK: Rmark pattern", false}};
    EXPECT_EQ(host.KindMismatches(), want);
}

TEST_F(HostTest, ExceptionThrowCarriesCopiesOfItsTexts) {
    // Writable arrays rather than literals, so the test can overwrite them after the throw.
    char text[] = "Missing parameter: X";
    char file[] = "Scheme.cpp";
    try {
        api.ExceptionThrow(553, 321, file, text);
        FAIL() << "no throw";
    } catch (const sim::HostError& e) {
        // Wiped before the comparisons: an error that kept only the pointers would now show empty
        // strings.
        std::memset(text, 0, sizeof text);
        std::memset(file, 0, sizeof file);
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 321u);
        EXPECT_EQ(e.file, "Scheme.cpp");
        EXPECT_TRUE(e.hasText);
        EXPECT_EQ(e.text, "Missing parameter: X");
    }
    ASSERT_TRUE(host.LastError().has_value());
    EXPECT_EQ(host.LastError()->text, "Missing parameter: X");

    // A null text is allowed and is told apart by hasText. LastError now describes this second
    // error, while ErrorCount has counted both.
    EXPECT_THROW(api.ExceptionThrow(40, 7, "Base.cpp", nullptr), sim::HostError);
    EXPECT_FALSE(host.LastError()->hasText);
    EXPECT_EQ(host.LastError()->code, 40u);
    EXPECT_EQ(host.ErrorCount(), 2u);
}

TEST_F(HostTest, AliasNamesReachTheSameEntries) {
    host.SetDefaultSelection(10, true);
    host.SetPopulatedDutMask(0x5);  // DUTs 0 and 2: sockets 4 and 2
    // Picks the edges: 9 is the last selected block and 10 the first unselected one, 4095 is the
    // device's last block and 4096 lies past it.
    for (uint32_t blk : {0u, 9u, 10u, 4095u, 4096u})
        for (int range : {0, 1})
            EXPECT_EQ(api.BlockSelectionGet(range, blk), api.SocketStateGet(range, blk)) << blk;
    EXPECT_TRUE(api.BlockSelectionGet(1, 9));
    EXPECT_FALSE(api.BlockSelectionGet(1, 10));
    for (uint16_t s = 1; s <= 4; ++s)
        EXPECT_EQ(api.SocketEnabledGet(s), api.BlockStateGet(s)) << s;
    EXPECT_TRUE(api.SocketEnabledGet(4));
    EXPECT_FALSE(api.SocketEnabledGet(3));
}

TEST_F(HostTest, BlockRangeSetHasNoEffectBeforeCommit) {
    api.BlockRangeSet(1, 5, 0);
    api.BlockRangeSet(0, 6, 0);
    // Still selected, because the two changes above are only pending.
    EXPECT_TRUE(api.SocketStateGet(1, 5));
    EXPECT_TRUE(api.SocketStateGet(0, 6));
    api.BlockRangeCommit();
    EXPECT_FALSE(api.SocketStateGet(1, 5));
    // The ranges are independent: block 5 was cleared in range 1 only, and block 6 in range 0
    // only.
    EXPECT_TRUE(api.SocketStateGet(0, 5));
    EXPECT_FALSE(api.SocketStateGet(0, 6));
    EXPECT_TRUE(api.SocketStateGet(1, 6));
    api.BlockRangeSet(1, 5, 1);
    EXPECT_FALSE(api.SocketStateGet(1, 5));
    api.BlockRangeCommit();
    EXPECT_TRUE(api.SocketStateGet(1, 5));
    EXPECT_FALSE(api.SocketStateGet(1, 4096));  // past the device
    // All 4096 blocks start selected and range 0 lost just block 6.
    EXPECT_EQ(host.SelectedCount(0), 4095u);
    EXPECT_EQ(host.CommitCount(), 2u);

    // Each of these three calls has one bad argument: the range 2, the block 4096 past the device,
    // and the value 3. Each counts as one violation.
    api.BlockRangeSet(2, 0, 1);
    api.BlockRangeSet(1, 4096, 1);
    api.BlockRangeSet(1, 0, 3);
    EXPECT_EQ(Violations::Take(ViolationKind::HostUsage), 3u);
}

TEST_F(HostTest, ImageWorkspaceReadShortNearTheEndAndZeroPastIt) {
    host.Image().SetImageSize(10000);
    uint8_t* ws = nullptr;
    ASSERT_EQ(api.ImageWorkspaceGet(&ws), SimHost::kDefaultWorkspaceBytes);
    ASSERT_NE(ws, nullptr);
    // Fills the last two bytes of the 10000-byte image, so the size stays as set.
    host.Image().SetBytes(9998, std::vector<uint8_t>{0x11, 0x22});
    struct Case {
        uint32_t offset, len, delivered;
    };
    // The length is cut to what is left of the image: 2000 bytes from 9000 deliver 1000, 16 from
    // 9999 deliver 1, and an offset of 10000 or more delivers 0.
    const Case cases[] = {
        {0, 4096, 4096}, {9000, 1000, 1000}, {9000, 2000, 1000},
        {9999, 16, 1},   {10000, 16, 0},     {20000, 16, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(api.ImageWorkspaceRead(c.offset, &ws, c.len), c.delivered) << c.offset << "+" << c.len;
    // Only bytes 9996 to 9999 remain. The first two were never set and read as erased.
    ASSERT_EQ(api.ImageWorkspaceRead(9996, &ws, 64), 4u);
    EXPECT_EQ(std::vector<uint8_t>(ws, ws + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x11, 0x22}));

    // Neither a null workspace pointer nor a null address of one is dereferenced; both reads
    // deliver nothing.
    uint8_t* none = nullptr;
    EXPECT_EQ(api.ImageWorkspaceRead(0, &none, 16), 0u);
    EXPECT_EQ(api.ImageWorkspaceRead(0, nullptr, 16), 0u);
}

TEST_F(HostTest, ImageSizeItemFollowsTheImage) {
    // Item 18 is the image size as decimal text, computed from the image until a text is set for
    // it explicitly.
    EXPECT_STREQ(api.StringItemGet(18), "0");
    host.Image().SetPage(3, 1, {0x00});
    // One byte counts as a whole page. Block 3 page 1 is page 193, so the image ends after 194
    // pages: 194 * 2176 = 422144.
    EXPECT_STREQ(api.StringItemGet(18), std::to_string((3 * 64 + 2) * 2176).c_str());
    host.Image().SetImageSize(123456);
    EXPECT_STREQ(api.StringItemGet(18), "123456");
    // A text set by hand wins over the computed size; an item with neither, such as 5, gives null.
    host.SetStringItem(18, "42");
    EXPECT_STREQ(api.StringItemGet(18), "42");
    EXPECT_EQ(api.StringItemGet(5), nullptr);
}

TEST_F(HostTest, EventLogLineOver85CharactersIsAViolation) {
    // 85 is the last permitted length. The line of 86 is flagged but still logged in full, whereas
    // a null line is flagged as wrong usage and not logged.
    const std::string ok(85, 'a');
    const std::string longer(86, 'b');
    api.Post2EvtLog(ok.c_str());
    EXPECT_EQ(Violations::Count(), 0u);
    api.Post2EvtLog(longer.c_str());
    EXPECT_EQ(Violations::Take(ViolationKind::EventLogLine), 1u);
    EXPECT_EQ(host.EventLog(), (std::vector<std::string>{ok, longer}));
    api.Post2EvtLog(nullptr);
    EXPECT_EQ(Violations::Take(ViolationKind::HostUsage), 1u);
    EXPECT_EQ(host.EventLog().size(), 2u);
}

TEST_F(HostTest, DutStateSetDrivesRegister6AndFailedSocketStaysOff) {
    EXPECT_EQ(Reg6() & 0xF000, 0xF000);
    // State 4 switches a socket off and state 1 switches it on. The second argument is the socket,
    // not the DUT: socket 3 holds DUT 1.
    api.DutStateSet(4, 3);
    EXPECT_EQ(Reg6() & 0xF000, 0xD000);  // DUT 1 = bit 13
    api.DutStateSet(1, 3);
    EXPECT_EQ(Reg6() & 0xF000, 0xF000);

    struct Case {
        int state, socket;
        uint16_t bits;
    };
    // The cases build on each other and must stay in this order: from 0xF000, socket 1 off gives
    // 0x7000, socket 4 off 0x6000, socket 1 on 0xE000, socket 4 on 0xF000.
    const Case cases[] = {{4, 1, 0x7000}, {4, 4, 0x6000}, {1, 1, 0xE000}, {1, 4, 0xF000}};
    for (const Case& c : cases) {
        api.DutStateSet(c.state, c.socket);
        EXPECT_EQ(Reg6() & 0xF000, c.bits) << c.state << "," << c.socket;
    }

    // DUT 2 (socket 2) fails: it can be switched off, never on again.
    EXPECT_EQ(api.SocketFailStatusSet(AlgorithmTypes::DEV_OP_PROGRAM, 0x4, 0x1234, 0), 1);
    // The failure report takes a DUT mask: 0x4 is bit 2, so DUT 2 in socket 2, and the report
    // alone already switches it off.
    EXPECT_TRUE(host.SocketFailed(2));
    EXPECT_FALSE(api.BlockStateGet(2));
    api.DutStateSet(4, 2);
    api.DutStateSet(1, 2);
    // Bit 14 stays clear although the last call asked for state 1.
    EXPECT_EQ(Reg6() & 0xF000, 0xB000);
    EXPECT_EQ(host.FailureOfDut(2).op, AlgorithmTypes::DEV_OP_PROGRAM);

    // The first failure is kept; the host can be told to stop.
    host.SetFailAnswer(0);
    // The return value is the configured answer. A repeated report for DUT 2 is added to the
    // report list but does not replace the stored 0x1234.
    EXPECT_EQ(api.SocketFailStatusSet(AlgorithmTypes::DEV_OP_READ, 0x4, 9, 1), 0);
    EXPECT_EQ(host.FailureOfDut(2).value, 0x1234u);
    EXPECT_EQ(host.FailReports().size(), 2u);

    // An unpopulated socket stays off.
    host.SetPopulatedDutMask(0x7);
    // Mask 0x7 drops DUT 3 (bit 15), and DUT 2 (bit 14) is still off from its failure, which
    // leaves bits 12 and 13.
    EXPECT_EQ(Reg6() & 0xF000, 0x3000);
    api.DutStateSet(1, 1);
    EXPECT_EQ(Reg6() & 0xF000, 0x3000);
    EXPECT_FALSE(api.BlockStateGet(1));

    // An unknown state and socket numbers on either side of 1 to 4 are one violation each.
    api.DutStateSet(2, 1);
    api.DutStateSet(1, 5);
    api.DutStateSet(4, 0);
    EXPECT_EQ(Violations::Take(ViolationKind::HostUsage), 3u);
}

TEST_F(HostTest, UnknownOrSecondBufferFreeIsAViolation) {
    void* a = api.BufferAlloc(64);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(host.BufferSize(a), 64u);
    api.BufferFree(a);
    EXPECT_EQ(Violations::Count(), 0u);
    // The host knows its buffers by address, so a second free and the address of a local variable
    // are both reported instead of reaching the heap.
    api.BufferFree(a);
    EXPECT_EQ(Violations::Take(ViolationKind::HostBuffer), 1u);
    int local = 0;
    api.BufferFree(&local);
    EXPECT_EQ(Violations::Take(ViolationKind::HostBuffer), 1u);
    // Freeing null is no violation; it is only counted.
    api.BufferFree(nullptr);
    EXPECT_EQ(host.NullFrees(), 1u);

    // A size of 0 still gives a real buffer that the caller owns and has to free.
    void* z = api.BufferAlloc(0);
    EXPECT_NE(z, nullptr);
    EXPECT_TRUE(host.OwnsBuffer(z));
    api.BufferFree(z);
}

#if !defined(__SANITIZE_ADDRESS__)
// Without AddressSanitizer a guard behind each buffer catches an overrun
// when the buffer comes back.
TEST_F(HostTest, OverrunGuardCheckedAtBufferFree) {
    uint8_t* p = static_cast<uint8_t*>(api.BufferAlloc(10));
    ASSERT_NE(p, nullptr);
    // One byte past the 10 that were asked for. Under AddressSanitizer this write would itself
    // abort the run, hence the #if.
    p[10] = 0;
    api.BufferFree(p);
    EXPECT_EQ(Violations::Take(ViolationKind::HostBuffer), 1u);
}
#endif

TEST_F(HostTest, AllocationFailureInjection) {
    // Counts from this call and strikes once: the first allocation succeeds, the second returns
    // null, the third succeeds again.
    host.FailNthAlloc(2);
    void* a = api.BufferAlloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(api.BufferAlloc(8), nullptr);
    void* b = api.BufferAlloc(8);
    EXPECT_NE(b, nullptr);
    // The limit itself is still granted: 101 bytes fail and 100 succeed.
    host.FailAllocAbove(100);
    EXPECT_EQ(api.BufferAlloc(101), nullptr);
    void* c = api.BufferAlloc(100);
    EXPECT_NE(c, nullptr);
    for (void* p : {a, b, c})
        api.BufferFree(p);
}

TEST_F(HostTest, LeakedBufferFlaggedAtCheckLeaks) {
    // The result is dropped on purpose. The byte array fetched below is the second leak, since its
    // buffer also belongs to the caller.
    api.BufferAlloc(32);
    uint8_t* p = nullptr;
    host.SetText("T", "x");
    ASSERT_TRUE(api.SFByteArrayGet("T", &p));
    EXPECT_EQ(host.CheckLeaks(), 2u);
    EXPECT_EQ(Violations::Take(ViolationKind::HostBuffer), 2u);
    // CheckLeaks lets go of the buffers it reports, so the call in TearDown doesn't report them
    // again.
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

TEST_F(HostTest, SparseImageWindowIsErasedOutsideTheOnePageSet) {
    sim::SparseImage& img = host.Image();
    // 4096 blocks of 64 pages of 2176 bytes make 570425344 bytes.
    EXPECT_EQ(img.TotalBytes(), uint64_t{544} * 1024 * 1024);
    std::vector<uint8_t> page(2176);
    // Neighbouring bytes differ, so a window shifted by a byte fails the comparison below.
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 7 + 1);
    img.SetPage(4003, 5, page);
    EXPECT_EQ(img.StoredPages(), 1u);

    const ImagePageInfo w = host.MakeWindow(4000, 16);
    const uint64_t bytes = uint64_t{16} * 64 * 2176;
    ASSERT_EQ(bytes, 2228224u);
    // end_data_p points at the last byte, not one past it, hence the + 1.
    EXPECT_EQ(static_cast<uint64_t>(w.end_data_p - w.beg_data_p) + 1, bytes);
    // 557056000, which fits in 32 bits; both high words are therefore 0.
    const uint64_t offset = uint64_t{4000} * 64 * 2176;
    EXPECT_EQ(w.offset_lo, static_cast<uint32_t>(offset));
    EXPECT_EQ(w.offset_hi, 0u);
    EXPECT_EQ(w.offset64_lo, static_cast<uint32_t>(offset));
    EXPECT_EQ(w.offset64_hi, 0u);
    EXPECT_EQ(w.first_blk, 4000u);
    EXPECT_EQ(w.num_blks, 16u);
    EXPECT_EQ(w.data_src, 0u);

    // Block 4003 is the window's fourth block, so the page starts at (3 * 64 + 5) * 2176 = 428672.
    const size_t at = (3 * 64 + 5) * 2176;
    for (size_t i = 0; i < bytes; ++i) {
        const uint8_t expected = (i >= at && i < at + 2176) ? page[i - at] : 0xFF;
        if (w.beg_data_p[i] != expected) {
            ADD_FAILURE() << "window byte " << i;
            // One mismatch is enough; without the break a misplaced page could report thousands of
            // bytes.
            break;
        }
    }
    host.ReleaseWindow(w);

    // A window may run past the device's last block: those bytes read 0xFF.
    img.SetPage(4095, 63, std::vector<uint8_t>(2176, 0x00));
    // Block 4095 is the device's last, so the window's second block has nothing behind it in the
    // image.
    const ImagePageInfo tail = host.MakeWindow(4095, 2);
    EXPECT_EQ(tail.beg_data_p[64 * 2176 - 1], 0x00);
    EXPECT_EQ(tail.beg_data_p[64 * 2176], 0xFF);
    EXPECT_EQ(tail.end_data_p[0], 0xFF);
    host.ReleaseWindow(tail);
    EXPECT_EQ(host.LiveWindows(), 0u);
}

TEST_F(HostTest, WriteBackStoresOnlyPagesThatAreNotErased) {
    host.Image().SetPage(64, std::vector<uint8_t>(2176, 0x00));  // block 1, page 0
    ImagePageInfo w = host.MakeWindow(1, 2);
    // Filling a stored page with 0xFF has to remove it from the image on write-back, not store a
    // page of 0xFF.
    std::memset(w.beg_data_p, 0xFF, 2176);                    // block 1 page 0 erased again
    w.beg_data_p[64 * 2176 + 3 * 2176 + 10] = 0x5A;           // block 2 page 3
    // Has to come before ReleaseWindow: the edits exist only in the window's memory until they are
    // written back.
    host.WriteBackWindow(w);
    host.ReleaseWindow(w);
    // Page 64 is gone and page 2 * 64 + 3 = 131 is new, so the count is 1 again.
    EXPECT_EQ(host.Image().StoredPages(), 1u);
    EXPECT_FALSE(host.Image().HasPage(64));
    ASSERT_TRUE(host.Image().HasPage(2 * 64 + 3));
    uint8_t b = 0;
    host.Image().Read(host.Image().PageOffset(2, 3) + 10, 1, &b);
    EXPECT_EQ(b, 0x5A);
}

TEST_F(HostTest, SparseImageBytesAcrossPages) {
    // A small image of its own: 16-byte pages, 32 pages, 512 bytes in all.
    sim::SparseImage img(16, 4, 8);
    // Bytes 14 and 15 fall in page 0, 16 and 17 in page 1. The image size is rounded up to the
    // page end, from 18 to 32.
    img.SetBytes(14, std::vector<uint8_t>{1, 2, 3, 4});
    EXPECT_EQ(img.StoredPages(), 2u);
    EXPECT_EQ(img.ImageSize(), 32u);
    uint8_t buf[8];
    img.Read(12, sizeof buf, buf);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF}));
    // Reading past the end is allowed, writing is not: this read covers 510 to 513, while the
    // two-byte write at 511 throws.
    img.Read(img.TotalBytes() - 2, 4, buf);  // past the end reads erased
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_THROW(img.SetBytes(img.TotalBytes() - 1, std::vector<uint8_t>{1, 2}), std::out_of_range);
    EXPECT_THROW(img.SetPage(32, {1}), std::out_of_range);
}

TEST_F(HostTest, SysEvtChkAbortInjection) {
    EXPECT_EQ(api.SysEvtChk(), 0);
    // Two more checks return 0, then each one returns 5 until ClearAbort. AbortNow needs no count
    // and reports 1.
    host.AbortAfter(2, 5);
    EXPECT_EQ(api.SysEvtChk(), 0);
    EXPECT_EQ(api.SysEvtChk(), 0);
    EXPECT_EQ(api.SysEvtChk(), 5);
    EXPECT_EQ(api.SysEvtChk(), 5);
    host.ClearAbort();
    EXPECT_EQ(api.SysEvtChk(), 0);
    host.AbortNow();
    EXPECT_EQ(api.SysEvtChk(), 1);
}

TEST_F(HostTest, SuppliesAndPinsLoggedInOrderAndPowerFollows) {
    api.SupplySet0(330, 0);
    api.SupplySet2(180, 1);
    // Setting voltages alone doesn't power the device; it takes the enable. Later, setting supply
    // 0 to 0 drops the power without a disable.
    EXPECT_FALSE(host.Powered());
    api.SupplyEnable(1, 1);
    EXPECT_TRUE(host.Powered());
    api.PinLevelSet(12, 1);
    api.PinConfigure(3, 4, 1);
    api.PinGroupSet(0x10);
    api.ReadModeSet(1);
    EXPECT_EQ(api.SocketsUpdate(0), 0);
    api.PinDriverRestore(0);
    api.SupplySet0(0, 0);
    EXPECT_FALSE(host.Powered());
    const std::vector<sim::HostCall> expected = {
        {"SupplySet0", {330, 0}},   {"SupplySet2", {180, 1}},     {"SupplyEnable", {1, 1}},
        {"PinLevelSet", {12, 1}},   {"PinConfigure", {3, 4, 1}}, {"PinGroupSet", {0x10}},
        {"ReadModeSet", {1}},       {"SocketsUpdate", {0}},      {"PinDriverRestore", {0}},
        {"SupplySet0", {0, 0}},
    };
    // Compares the whole log, so an extra or reordered call fails too. The PinTest queries come
    // after it.
    EXPECT_EQ(host.Calls(), expected);
    EXPECT_FALSE(api.PinTest(7));
    host.SetPinTest(7, true);
    EXPECT_TRUE(api.PinTest(7));
}

TEST_F(HostTest, DelayAndWaitAdvanceTheClock) {
    const uint64_t t0 = sim::SimClock::NowNs();
    api.Delay(3);
    api.Wait(250);
    // Delay counts milliseconds and Wait microseconds: 3 * 1000000 + 250 * 1000 ns.
    EXPECT_EQ(sim::SimClock::NowNs() - t0, 3250000u);
}

TEST_F(HostTest, AddressesAndAnswers) {
    struct Case {
        int reg;
        hw::BusAddr addr;
    };
    // Only the indices the controller has get an address.
    const Case cases[] = {{0, sim::FpgaRegAddr(0)}, {6, sim::FpgaRegAddr(6)}, {26, sim::FpgaRegAddr(26)},
                          {10, 0},                  {31, 0},                  {32, 0},
                          {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(api.RegisterAddrGet(c.reg), c.addr) << c.reg;
    // Every request is logged in order, including those answered with 0.
    EXPECT_EQ(host.RegistersAsked(), (std::vector<int>{0, 6, 26, 10, 31, 32, -1}));
    EXPECT_EQ(api.DeviceWindowGet(), sim::kFpgaBase + 0xA000);
    EXPECT_EQ(api.SingleSktBaseAddrGet(), sim::kFpgaBase + 0xA000);
    EXPECT_EQ(api.GangSktBaseAddrGet(), sim::kFpgaBase + 0x8000);
    EXPECT_EQ(api.AddressWindowGet2(), sim::kFpgaBase + 0x8010);
    EXPECT_EQ(api.AddressWindowGet3(), sim::kFpgaBase + 0x8014);

    EXPECT_EQ(api.FillModeGet(), 0);
    host.SetFillMode(1);
    EXPECT_EQ(api.FillModeGet(), 1);
    // The pointer is fetched before the operation changes: the caller may keep it and sees later
    // values through it.
    const uint32_t* op = api.CurrentOperationGet();
    host.SetCurrentOperation(13);
    EXPECT_EQ(*op, 13u);
    EXPECT_EQ(api.SpareAreaGet(8), 0u);
    host.SetSpareArea(8, 0x10);
    EXPECT_EQ(api.SpareAreaGet(8), 0x10u);

    // Starts with nonzero fields, so the 0 in state proves that the call writes the record even
    // though it returns false.
    TVXSeekRecord rec{7, 7};
    uint64_t pos = 0, extra = 0;
    EXPECT_FALSE(api.TVXSeekInfoGet(1, &rec, &pos, &extra));
    EXPECT_EQ(rec.state, 0u);
    ASSERT_EQ(host.TvxSeekCalls().size(), 1u);
    EXPECT_EQ(host.TvxSeekCalls()[0].mode, 1);
}

TEST_F(HostTest, ResetGivesAFreshHost) {
    host.SetNumber("N", 1);
    host.Image().SetPage(0, {1});
    // Socket 1 goes off here and DUT 0 (socket 4) fails on the next line, so 0xF000 after the
    // reset shows that both are undone.
    api.DutStateSet(4, 1);
    api.SocketFailStatusSet(AlgorithmTypes::DEV_OP_ERASE, 0x1, 0, 0);
    api.Post2EvtLog("line");
    api.BufferAlloc(4);
    host.Reset();
    // Reset reports the buffer still held before it forgets it, so a leak can't be hidden by
    // resetting.
    EXPECT_EQ(Violations::Take(ViolationKind::HostBuffer), 1u);
    uint32_t v = 0;
    EXPECT_FALSE(api.SFValueGet("N", &v));
    EXPECT_EQ(host.Image().StoredPages(), 0u);
    EXPECT_EQ(Reg6() & 0xF000, 0xF000);
    EXPECT_FALSE(host.DutFailed(0));
    EXPECT_TRUE(host.EventLog().empty());
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

}  // namespace
