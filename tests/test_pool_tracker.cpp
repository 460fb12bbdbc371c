// The aligned buffer pool (LM_Phapi::AlignedBufGet / AlignedBufFree) and the
// allocation tracker (AddMallocInfo, RemoveMallocInfo, DumpMallocInfo).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"
#include "Violations.h"

namespace {

using sim::HostError;
using sim::SimHost;
using sim::Violations;

constexpr uint32_t kPoolBytes = 14336;
constexpr int kMaxLive = 13;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetCore();
        host.Reset();
        LM_Phapi::ResetGlobalState();
        sim::SimOse::ClearConsole();
    }
    void TearDown() override {
        LM_Phapi::ResetGlobalState();
        host.CheckLeaks();
        EXPECT_EQ(Violations::Count(), 0u) << Violations::Describe();
        sim::SimOse::ClearConsole();
    }
    void WithHost() {
        theLM_Phapi.LMRegisterAPI(&host);
        ASSERT_TRUE(LM_Phapi::m_initialized);
    }
    // The pool's start: what the first request of an empty pool gets.
    static uint8_t* Start() {
        void* p = LM_Phapi::AlignedBufGet(1);
        LM_Phapi::AlignedBufFree(p);
        return static_cast<uint8_t*>(p);
    }
    static void FreeAll(int n) {
        for (int i = 0; i < n; ++i) LM_Phapi::AlignedBufFree(nullptr);
    }

    SimHost host;
};

void ExpectPoolError(uint32_t size, uint16_t line, const std::string& text) {
    try {
        LM_Phapi::AlignedBufGet(size);
        ADD_FAILURE() << "no error for " << size;
    } catch (const HostError& e) {
        EXPECT_EQ(e.code, 31u);
        EXPECT_EQ(e.line, line);
        EXPECT_EQ(e.file, "LM_Phapi");
        EXPECT_EQ(e.text, text);
    }
}

TEST_F(PoolTest, StartIs16ByteAlignedAndWholePoolUsable) {
    WithHost();
    uint8_t* p = static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(kPoolBytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Addr(p) % 16, 0u);
    std::memset(p, 0xA5, kPoolBytes);  // the sanitizer checks every byte is ours
    EXPECT_EQ(p[0], 0xA5);
    EXPECT_EQ(p[kPoolBytes - 1], 0xA5);
    LM_Phapi::AlignedBufFree(p);
}

TEST_F(PoolTest, SizesRoundUpToFourBytes) {
    WithHost();
    struct Case {
        uint32_t size;
        uint32_t taken;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}, {1023, 1024}};
    uint8_t* const start = Start();
    for (const Case& c : cases) {
        uint8_t* a = static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(c.size));
        uint8_t* b = static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(1));
        EXPECT_EQ(a, start) << c.size;
        EXPECT_EQ(b - a, static_cast<ptrdiff_t>(c.taken)) << c.size;
        EXPECT_EQ(Addr(b) % 4, 0u);
        FreeAll(2);
    }
}

TEST_F(PoolTest, LastInFirstOutAndRestartAtStart) {
    WithHost();
    uint8_t* const start = Start();
    void* a = LM_Phapi::AlignedBufGet(100);
    void* b = LM_Phapi::AlignedBufGet(200);
    void* c = LM_Phapi::AlignedBufGet(300);
    EXPECT_EQ(a, start);
    EXPECT_EQ(b, start + 100);
    EXPECT_EQ(c, start + 300);
    LM_Phapi::AlignedBufFree(c);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), c);  // the released block comes back
    FreeAll(3);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(50), start);
    FreeAll(1);
}

TEST_F(PoolTest, RequestEndingAtTheEnd) {
    WithHost();
    struct Case {
        uint32_t first;  // 0: no first block
        uint32_t second;
        bool fits;
    };
    const Case cases[] = {
        {0, kPoolBytes, true},
        {0, kPoolBytes + 1, false},
        {0, 0xFFFFFFFFu, false},
        {5, kPoolBytes - 8, true},      // 8 + 14328 = 14336
        {5, kPoolBytes - 9, true},      // ends at 14335, rounded to the end
        {5, kPoolBytes - 7, false},     // 14337
        {kPoolBytes - 4, 4, true},
        {kPoolBytes - 4, 5, false},
        {kPoolBytes, 0, false},         // a full pool has no room for 1 byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
        uint8_t* const start = Start();
        int live = 0;
        if (c.first != 0) {
            ASSERT_NE(LM_Phapi::AlignedBufGet(c.first), nullptr);
            ++live;
        }
        if (c.fits) {
            uint8_t* p = static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(c.second));
            ASSERT_NE(p, nullptr);
            std::memset(p, 0, c.second);
            ++live;
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "unable to alloc %d bytes",
                          static_cast<int>(c.second == 0 ? 1 : c.second));
            ExpectPoolError(c.second, 153, text);
        }
        // The failed request left the count as it was: after the live blocks
        // are released the pool starts again at its start.
        FreeAll(live);
        EXPECT_EQ(Start(), start);
    }
}

TEST_F(PoolTest, ThirteenLiveBlocksAtMost) {
    WithHost();
    uint8_t* const start = Start();
    for (int i = 0; i < kMaxLive; ++i) {
        EXPECT_EQ(LM_Phapi::AlignedBufGet(16), start + 16 * i);
    }
    ExpectPoolError(16, 136, "too many elements allocated");
    LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(16), start + 16 * (kMaxLive - 1));
    FreeAll(kMaxLive);
}

TEST_F(PoolTest, WithoutHostExhaustionGivesNullAndKeepsTheCount) {
    uint8_t* const start = Start();
    EXPECT_EQ(LM_Phapi::AlignedBufGet(kPoolBytes + 1), nullptr);
    EXPECT_EQ(sim::SimOse::Console(), "Error at LM_Phapi line 153: unable to alloc 14337 bytes\n");
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), start);

    for (int i = 1; i < kMaxLive; ++i) ASSERT_NE(LM_Phapi::AlignedBufGet(4), nullptr);
    sim::SimOse::ClearConsole();
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), nullptr);
    EXPECT_EQ(sim::SimOse::Console(), "Error at LM_Phapi line 136: too many elements allocated\n");
    LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), start + 4 * (kMaxLive - 1));
    FreeAll(kMaxLive);
}

TEST_F(PoolTest, FreeWithNoLiveBlockDoesNothing) {
    uint8_t* const start = Start();
    sim::SimOse::ClearConsole();
    LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(sim::SimOse::Console(), "LM_Phapi::AlignedBufFree: no block allocated\n");
    LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), start);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), start + 4);
    FreeAll(2);
}

TEST_F(PoolTest, ResetGlobalStateEmptiesThePool) {
    uint8_t* const start = Start();
    LM_Phapi::AlignedBufGet(100);
    LM_Phapi::AlignedBufGet(100);
    LM_Phapi::ResetGlobalState();
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), start);
    FreeAll(1);
}

// ---- Tracker -------------------------------------------------------------------------------

class TrackerTest : public PoolTest {};

void* Fake(uintptr_t v) { return reinterpret_cast<void*>(v); }

std::string Line(uintptr_t p, const std::string& file, int line) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "MALLOC: p=0x%X, %s line %d\n", static_cast<unsigned>(p), file.c_str(), line);
    return buf;
}

TEST_F(TrackerTest, DumpEmptyList) {
    DumpMallocInfo();
    EXPECT_EQ(sim::SimOse::Console(), "DumpMallocInfo:\n");
    EXPECT_EQ(MallocInfoCount(), 0);
}

TEST_F(TrackerTest, RemovingTheMiddleKeepsTheOrder) {
    AddMallocInfo(Fake(0x1000), 10, "a.cpp");
    AddMallocInfo(Fake(0x2000), 20, "b.cpp");
    AddMallocInfo(Fake(0x3000), 30, "c.cpp");
    RemoveMallocInfo(Fake(0x2000));
    EXPECT_EQ(MallocInfoCount(), 2);
    DumpMallocInfo();
    EXPECT_EQ(sim::SimOse::Console(),
              "DumpMallocInfo:\n" + Line(0x1000, "a.cpp", 10) + Line(0x3000, "c.cpp", 30));

    sim::SimOse::ClearConsole();
    AddMallocInfo(Fake(0x4000), 40, "d.cpp");
    DumpMallocInfo();
    EXPECT_EQ(sim::SimOse::Console(), "DumpMallocInfo:\n" + Line(0x1000, "a.cpp", 10) +
                                          Line(0x3000, "c.cpp", 30) + Line(0x4000, "d.cpp", 40));
}

TEST_F(TrackerTest, RemoveUnknownAndDuplicates) {
    AddMallocInfo(Fake(0x10), 1, "x");
    AddMallocInfo(Fake(0x20), 2, "y");
    AddMallocInfo(Fake(0x10), 3, "z");
    RemoveMallocInfo(Fake(0x30));
    EXPECT_EQ(MallocInfoCount(), 3);
    RemoveMallocInfo(Fake(0x10));  // the first record only
    DumpMallocInfo();
    EXPECT_EQ(sim::SimOse::Console(), "DumpMallocInfo:\n" + Line(0x20, "y", 2) + Line(0x10, "z", 3));
    RemoveMallocInfo(Fake(0x10));
    RemoveMallocInfo(Fake(0x20));
    EXPECT_EQ(MallocInfoCount(), 0);
    RemoveMallocInfo(Fake(0x20));
    EXPECT_EQ(MallocInfoCount(), 0);
}

TEST_F(TrackerTest, LongFileNamesAndLinesAreCut) {
    struct Case {
        size_t nameLen;
    };
    const Case cases[] = {{0}, {10}, {70}, {80}, {99}, {100}, {101}, {150}, {400}};
    for (const Case& c : cases) {
        LM_Phapi::ResetGlobalState();
        sim::SimOse::ClearConsole();
        const std::string name(c.nameLen, 'f');
        AddMallocInfo(Fake(0xABCDEF0), 12345, name.c_str());
        DumpMallocInfo();
        const std::string kept = name.substr(0, 100);
        const std::string expected = Line(0xABCDEF0, kept, 12345).substr(0, 99);
        EXPECT_EQ(sim::SimOse::Console(), "DumpMallocInfo:\n" + expected) << c.nameLen;
    }
}

TEST_F(TrackerTest, ShowsTheLow32BitsOfTheAddress) {
    int object = 0;
    AddMallocInfo(&object, 1, "f");
    DumpMallocInfo();
    EXPECT_EQ(sim::SimOse::Console(),
              "DumpMallocInfo:\n" + Line(static_cast<uint32_t>(Addr(&object)), "f", 1));
    RemoveMallocInfo(&object);
    EXPECT_EQ(MallocInfoCount(), 0);
}

TEST_F(TrackerTest, FullCountRefusesAnEntry) {
    for (uint32_t i = 0; i < 65535; ++i) AddMallocInfo(Fake(0x100 + i), static_cast<int>(i), "t");
    EXPECT_EQ(MallocInfoCount(), 65535);
    EXPECT_EQ(sim::SimOse::Console(), "");
    AddMallocInfo(Fake(0x1), 1, "last");
    EXPECT_EQ(MallocInfoCount(), 65535);
    EXPECT_EQ(sim::SimOse::Console(), "AddMallocInfo: list full\n");
    RemoveMallocInfo(Fake(0x1));  // was not taken
    EXPECT_EQ(MallocInfoCount(), 65535);
    RemoveMallocInfo(Fake(0x100));
    EXPECT_EQ(MallocInfoCount(), 65534);
    AddMallocInfo(Fake(0x1), 1, "last");
    EXPECT_EQ(MallocInfoCount(), 65535);
}

}  // namespace
