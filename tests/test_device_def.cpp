// The device definition of this build: its tables exactly as the device
// needs them, AlgoCreate, the sector lookup and the members the NAND
// algorithm derives from the tables.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FlashAlg.h"
#include "HYN_H9DA4GH2GJBMCR_FBGA137_W380.h"
#include "LM_Phapi.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"
#include "StdNand.h"
#include "Violations.h"

namespace {

namespace dev = HYN_H9DA4GH2GJBMCR_FBGA137_W380;
using sim::HostError;
using sim::SimOse;
using sim::Violations;

// The fields of DEVPARMS are in the order the device definitions rely on.
static_assert(offsetof(DEVPARMS, reserved0) == 0);
// Each assertion ties one field to its successor, so the links together prove the whole order at
// compile time. A field added or moved needs its link on both sides changed, or the chain no
// longer covers it.
static_assert(offsetof(DEVPARMS, reserved0) < offsetof(DEVPARMS, adapterNum));
static_assert(offsetof(DEVPARMS, adapterNum) < offsetof(DEVPARMS, reserved1));
static_assert(offsetof(DEVPARMS, reserved1) < offsetof(DEVPARMS, id1));
static_assert(offsetof(DEVPARMS, id1) < offsetof(DEVPARMS, id2));
static_assert(offsetof(DEVPARMS, id2) < offsetof(DEVPARMS, busWidth));
static_assert(offsetof(DEVPARMS, busWidth) < offsetof(DEVPARMS, reserved2));
static_assert(offsetof(DEVPARMS, reserved2) < offsetof(DEVPARMS, deviceWords));
static_assert(offsetof(DEVPARMS, deviceWords) < offsetof(DEVPARMS, numSectors));
static_assert(offsetof(DEVPARMS, numSectors) < offsetof(DEVPARMS, numPins));
static_assert(offsetof(DEVPARMS, numPins) < offsetof(DEVPARMS, supply));
static_assert(offsetof(DEVPARMS, supply) < offsetof(DEVPARMS, reserved3));
static_assert(offsetof(DEVPARMS, reserved3) < offsetof(DEVPARMS, eraseTimeout));
static_assert(offsetof(DEVPARMS, eraseTimeout) < offsetof(DEVPARMS, programTimeout));
static_assert(offsetof(DEVPARMS, programTimeout) < offsetof(DEVPARMS, reserved4));
static_assert(offsetof(DEVPARMS, reserved4) < offsetof(DEVPARMS, bbMarkPos));
static_assert(offsetof(DEVPARMS, bbMarkPos) < offsetof(DEVPARMS, flags1));
static_assert(offsetof(DEVPARMS, flags1) < offsetof(DEVPARMS, flags2));
static_assert(offsetof(DEVPARMS, flags2) < offsetof(DEVPARMS, flags3));
static_assert(offsetof(DEVPARMS, flags3) < offsetof(DEVPARMS, reserved5));
// Natural alignment leaves no gap: the record is 84 bytes on every target.
static_assert(sizeof(DEVPARMS) == 84);

// The size counts 16-bit words, spare area included: 4096 blocks of 64 pages of 1024 + 64 = 1088
// words. One block is therefore 64 * 1088 = 0x11000 words, the sector size that the sector tests
// below rely on.
static_assert(0x11000000u == 4096u * 64u * 1088u);

// StdNand with its members visible, for the construction checks.
class StdNandProbe : public StdNand {
public:
    using StdNand::StdNand;
    using StdNand::m_AleStyle;
    using StdNand::m_algoType;
    using StdNand::m_BadBlkmarkOffset;
    using StdNand::m_BBMarkCompMask;
    using StdNand::m_BBSchemeSetting_p;
    using StdNand::m_BlkBadMax;
    using StdNand::m_BusCompMask;
    using StdNand::m_ChipEccState;
    using StdNand::m_DataWidth;
    using StdNand::m_DevBlocks;
    using StdNand::m_ImageBlocks;
    using StdNand::m_MainWords;
    using StdNand::m_PageBytes;
    using StdNand::m_PagesPerBlock;
    using StdNand::m_PageWords;
    using StdNand::m_pinALE;
    using StdNand::m_pinCE;
    using StdNand::m_pinCLE;
    using StdNand::m_pinOE;
    using StdNand::m_pinSE;
    using StdNand::m_pinWE;
    using StdNand::m_read_timeout;
    using StdNand::m_ReadyBitMask;
    using StdNand::m_ResetTimeout;
    using StdNand::m_bResetBeforeProgram;
    using StdNand::m_bResetBeforeRead;
    using StdNand::m_SpareWords;
    using StdNand::m_bb_mgr_p;
    using StdNand::m_nandapi_p;
};

// Fixture for tests that share process-wide state: the buffer pool, the simulated console and the
// writable device tables. Both ends of a test reset that state, so no test depends on what an
// earlier one left behind.
class DeviceDef : public ::testing::Test {
protected:
    void SetUp() override {
        SimOse::Reset();
        sim::ResetCore();
        LM_Phapi::ResetGlobalState();
        // The first block taken from a freshly reset pool shows where the pool begins. It is
        // returned at once, and only its address is kept, as the reference for PoolEmpty and for
        // the placement check on AlgoCreate. This must follow ResetGlobalState, or a block still
        // held could shift the address.
        poolStart_ = LM_Phapi::AlignedBufGet(1);
        LM_Phapi::AlignedBufFree(poolStart_);
        // Clearing comes last so that console text written during the set-up can't enter the exact
        // string comparisons in the tests.
        SimOse::ClearConsole();
    }
    // The tables are restored here because tests write to them directly. The violation count is
    // read after the leak check, so anything that check records still fails the test, and the
    // simulator is reset only once the count has been reported.
    void TearDown() override {
        LM_Phapi::ResetGlobalState();
        dev::TablesRestore();
        host_.CheckLeaks();
        EXPECT_EQ(Violations::Count(), 0u) << Violations::Describe();
        SimOse::Reset();
    }
    // Judges the pool by address: while a block at its start is still held, the trial allocation
    // can't land on poolStart_ and the result is false. The trial block goes back before the
    // comparison, so the call leaves the pool as it found it and can be used in mid-test.
    bool PoolEmpty() {
        void* p = LM_Phapi::AlignedBufGet(1);
        LM_Phapi::AlignedBufFree(p);
        return p == poolStart_;
    }

    sim::SimHost host_;
    // An address for comparison only. The block behind it has already been freed, so it must not
    // be dereferenced or freed again.
    void* poolStart_ = nullptr;
};

TEST_F(DeviceDef, DevParmsHoldsTheDevice) {
    const DEVPARMS& p = dev::kDevParms;
    struct Field {
        const char* name;
        uint32_t got;
        uint32_t want;
    };
    // Widening the values to uint32_t lets one loop compare fields of different widths, and the
    // name in each row tells which field failed. The expected values are written out by hand
    // rather than taken from the tables, so an accidental edit of a table shows up here.
    const Field fields[] = {
        {"reserved0", p.reserved0, 1},
        {"adapterNum", p.adapterNum, 380},
        {"reserved1", p.reserved1, 0x6400},
        {"id1", p.id1, 0xAD},
        {"id2", p.id2, 0xBC},
        {"busWidth", p.busWidth, 16},
        {"reserved2", p.reserved2, 0},
        {"deviceWords", p.deviceWords, 0x11000000},
        {"numSectors", p.numSectors, 4096},
        {"numPins", p.numPins, 130},
        {"supply0", p.supply[0], 180},
        {"supply1", p.supply[1], 800},
        {"supply2", p.supply[2], 175},
        {"reserved3", p.reserved3, 0},
        {"eraseTimeout", p.eraseTimeout, 3000},
        {"programTimeout", p.programTimeout, 500},
        {"reserved4", p.reserved4, 3},
        {"bbMarkPos", p.bbMarkPos, 0x8000},
        {"flags1", p.flags1, 0x00000001},
        {"flags2", p.flags2, 0},
        {"flags3", p.flags3, 0},
        {"reserved5[0]", p.reserved5[0], 0},
        {"reserved5[1]", p.reserved5[1], 0},
        {"reserved5[2]", p.reserved5[2], 0},
        {"reserved5[3]", p.reserved5[3], 0},
        {"reserved5[4]", p.reserved5[4], 0},
    };
    for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
    EXPECT_EQ(p.deviceWords, 4096u * 64u * (1024u + 64u));
    // The bytewise comparison is valid because the record has no padding. It shows that the
    // writable copy handed to the algorithm starts out equal to the constant master.
    EXPECT_EQ(std::memcmp(&dev::devParms, &dev::kDevParms, sizeof(DEVPARMS)), 0);
}

TEST_F(DeviceDef, DevSectorsHoldsTheFirstAndTheLastSector) {
    // Two entries stand for 4096 sectors. The ends are inclusive, so sector 0 covers 0x11000 words
    // as 0 to 0x10FFF, and the last one ends at 0x10FFFFFF, one below the device size of
    // 0x11000000. The sectors between them are computed by SectorGet.
    ASSERT_EQ(dev::kDevSectors.size(), 2u);
    EXPECT_EQ(dev::kDevSectors[0].start, 0u);
    EXPECT_EQ(dev::kDevSectors[0].end, 0x10FFFu);
    EXPECT_EQ(dev::kDevSectors[1].start, 0x10FEF000u);
    EXPECT_EQ(dev::kDevSectors[1].end, 0x10FFFFFFu);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(dev::devSectors[i].start, dev::kDevSectors[i].start);
        EXPECT_EQ(dev::devSectors[i].end, dev::kDevSectors[i].end);
    }
}

TEST_F(DeviceDef, DevPinsIsTranscribedExactly) {
    struct Used {
        size_t index;
        uint32_t code;
        uint32_t kind;
    };
    // Only the entries that differ from the filler are listed, as index, code and kind. The loop
    // further down requires every index missing here to hold code 31 and kind 0, so together they
    // cover all 130 entries.
    const Used used[] = {
        {2, 187, 1},   {3, 189, 1},   {4, 1, 10},    {5, 8, 1},     {6, 10, 1},    {12, 12, 1},   {13, 188, 1},
        {14, 3, 11},   {104, 35, 4},  {105, 37, 4},  {106, 102, 4}, {107, 39, 4},  {110, 32, 4},  {111, 33, 4},
        {112, 34, 4},  {113, 98, 4},  {114, 1, 10},  {115, 38, 4},  {116, 101, 4}, {117, 103, 4}, {121, 96, 4},
        {122, 97, 4},  {123, 99, 4},  {124, 100, 4}, {125, 3, 11},  {126, 36, 4},
    };
    ASSERT_EQ(std::size(used), 26u);
    ASSERT_EQ(dev::kDevPins.size(), 130u);
    std::set<size_t> usedIndex;
    for (const Used& u : used) {
        // The set also guards the list itself: if an index were entered twice, the set would hold
        // 25 members, the loop would count 105 fillers, and the check for 130 - 26 = 104 would
        // fail.
        usedIndex.insert(u.index);
        EXPECT_EQ(dev::kDevPins[u.index].code, u.code) << "entry " << u.index;
        EXPECT_EQ(dev::kDevPins[u.index].kind, u.kind) << "entry " << u.index;
    }
    size_t unused = 0, dataLines = 0, ten = 0, eleven = 0;
    std::set<uint32_t> dataCodes;
    for (size_t i = 0; i < dev::kDevPins.size(); ++i) {
        const DEVPINS& p = dev::kDevPins[i];
        EXPECT_EQ(dev::devPins[i].code, p.code) << i;
        EXPECT_EQ(dev::devPins[i].kind, p.kind) << i;
        if (usedIndex.count(i) == 0) {
            EXPECT_EQ(p.code, 31u) << "entry " << i;
            EXPECT_EQ(p.kind, 0u) << "entry " << i;
            ++unused;
            continue;
        }
        // Counting the entries and collecting their codes are both needed. Sixteen entries whose
        // codes form a set of sixteen means that each code occurs exactly once; the set alone
        // would hide a repeated code.
        if (p.kind == 4) {
            ++dataLines;
            dataCodes.insert(p.code);
        }
        if (p.code == 1 && p.kind == 10) ++ten;
        if (p.code == 3 && p.kind == 11) ++eleven;
    }
    EXPECT_EQ(unused, 130u - 26u);
    EXPECT_EQ(dataLines, 16u);
    const std::set<uint32_t> wantData = {32, 33, 34, 35, 36, 37, 38, 39, 96, 97, 98, 99, 100, 101, 102, 103};
    EXPECT_EQ(dataCodes, wantData);
    // These two pairs are the ones that repeat: code 1 with kind 10 at entries 4 and 114, code 3
    // with kind 11 at entries 14 and 125.
    EXPECT_EQ(ten, 2u);
    EXPECT_EQ(eleven, 2u);
}

TEST_F(DeviceDef, NandParametersHoldTheGeometryAndPins) {
    const StdNandParamsPins& n = dev::kNandParamsPins;
    struct Field {
        const char* name;
        uint32_t got;
        uint32_t want;
    };
    // The non-zero pin numbers must match codes in the pin table: 187, 189, 8, 10 and 188 stand
    // there at entries 2, 3, 5, 6 and 13, all with kind 1. Renumbering a pin means changing both
    // tables.
    const Field fields[] = {
        {"devBlocks", n.devBlocks, 4096},   {"imageBlocks", n.imageBlocks, 4096},
        {"pagesPerBlock", n.pagesPerBlock, 64}, {"badBlocksMax", n.badBlocksMax, 80},
        {"mainWords", n.mainWords, 1024},   {"spareWords", n.spareWords, 64},
        {"aleStyle", n.aleStyle, 3},        {"readTimeout", n.readTimeout, 300},
        {"resetTimeout", n.resetTimeout, 500}, {"pinWE", n.pinWE, 10},
        {"pinOE", n.pinOE, 187},            {"pinALE", n.pinALE, 188},
        {"pinCLE", n.pinCLE, 189},          {"pinCE", n.pinCE, 8},
        {"pinSE", n.pinSE, 0},              {"hostBlockOffset", n.hostBlockOffset, 0},
        {"reserved", n.reserved, 0},        {"waitStates", n.waitStates, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
    // Checked apart from the loop because it is a pointer and doesn't fit the uint32_t columns.
    EXPECT_EQ(n.bbSchemeSetting, nullptr);
}

TEST_F(DeviceDef, AlgoCreateBuildsTheNandAlgorithmInThePool) {
    KVAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    // The exact text proves the order, base class before StdNand, and also that a successful
    // creation reports nothing else.
    EXPECT_EQ(SimOse::Console(), "KVAlgorithm Constructed\nStdNand CtorInit\n");
    FlashAlg* fa = static_cast<FlashAlg*>(alg);
    StdNand* nand = static_cast<StdNand*>(fa);
    // A dynamic_cast to void* gives the start of the complete object, whereas a base pointer may
    // point inside it. Only the former can be compared with the address of the pool block.
    EXPECT_EQ(dynamic_cast<void*>(nand), poolStart_);
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    EXPECT_EQ(alg->APITypeGet(), AlgorithmTypes::PROG_API_TYPE_FLASH);
    // These comparisons are by address: the algorithm works on the shared writable tables
    // themselves, so a write through its getters changes the tables for everyone.
    EXPECT_EQ(alg->GetDevParms(), &dev::devParms);
    EXPECT_EQ(alg->GetDevPins(), dev::devPins.data());
    EXPECT_EQ(fa->GetDevSectors(), dev::devSectors.data());
    EXPECT_EQ(fa->GetNumSectors(), 4096u);
    EXPECT_FALSE(PoolEmpty());

    SimOse::ClearConsole();
    // Destruction goes through this function because the object lives in a pool block, not on the
    // heap. The block is free afterwards, so alg and the pointers derived from it are dead from
    // here on.
    KVAlgorithm::AlgorithmDestruct(alg);
    EXPECT_EQ(SimOse::Console(), "KVAlg Destruct: manual delete from LM_Phapi buffer\nStdNand dtor\n");
    EXPECT_TRUE(PoolEmpty());
}

TEST_F(DeviceDef, SectorGetUsesTheTableAndTheUniformLayout) {
    KVAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    FlashAlg* fa = static_cast<FlashAlg*>(alg);
    fa->ProgApiPtrSet(&host_);
    struct Case {
        uint32_t sector;
        uint32_t start;
        uint32_t end;
    };
    // Sectors 0 and 4095 are the ones the table holds; the others test the computed layout. Sector
    // 2, for example, starts at 2 * 0x11000 = 0x22000 and ends 0x10FFF later at 0x32FFF. Sector
    // 4094 is the last one without a table entry.
    const Case cases[] = {
        {0, 0, 0x10FFF},
        {1, 0x11000, 0x21FFF},
        {2, 0x22000, 0x32FFF},
        {4094, 4094u * 0x11000u, 4094u * 0x11000u + 0x10FFF},
        {4095, 0x10FEF000, 0x10FFFFFF},
    };
    for (const Case& c : cases) {
        const DEVSECTORS s = fa->SectorGet(c.sector);
        EXPECT_EQ(s.start, c.start) << c.sector;
        EXPECT_EQ(s.end, c.end) << c.sector;
    }
    // The derivation agrees with the table's last entry.
    EXPECT_EQ(4095u * 0x11000u, dev::kDevSectors[1].start);

    // 4096 is the first index past the end, and 0xFFFFFFFF is the value at which an increment in a
    // range check would wrap to 0.
    for (uint32_t bad : {4096u, 4097u, 0xFFFFFFFFu}) {
        try {
            fa->SectorGet(bad);
            // Without this line a call that returned normally would skip the catch block and the
            // test would pass unnoticed.
            ADD_FAILURE() << "no error for sector " << bad;
        } catch (const HostError& e) {
            EXPECT_EQ(e.code, 40u);
            EXPECT_EQ(e.line, 170u);
            EXPECT_EQ(e.file, "FlashAlg");
            EXPECT_FALSE(e.hasText);
        }
    }
    KVAlgorithm::AlgorithmDestruct(alg);
    EXPECT_TRUE(PoolEmpty());
}

TEST_F(DeviceDef, SecondAlgoCreateStartsFromPristineTables) {
    KVAlgorithm* first = AlgoCreate();
    ASSERT_NE(first, nullptr);
    // What a run changes: the expected device code per die, and more.
    first->GetDevParms()->id2 = 0x55;
    // Since the getters return the shared tables, these writes outlive the first object. One value
    // is spoiled in each table, so a table left out of the restore is caught by its own check
    // below.
    first->GetDevParms()->supply[1] = 1;
    first->GetDevPins()[7] = {1, 1};
    static_cast<FlashAlg*>(first)->GetDevSectors()[0].end = 7;
    dev::nandParamsPins.badBlocksMax = 1;
    KVAlgorithm::AlgorithmDestruct(first);

    // The test never calls TablesRestore itself, so the comparisons that follow show that
    // destroying and creating again is enough to bring back the constant values, such as
    // badBlocksMax going from 1 back to 80.
    KVAlgorithm* second = AlgoCreate();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::memcmp(second->GetDevParms(), &dev::kDevParms, sizeof(DEVPARMS)), 0);
    EXPECT_EQ(std::memcmp(second->GetDevPins(), dev::kDevPins.data(), sizeof(DEVPINS) * dev::kNumPinEntries), 0);
    EXPECT_EQ(std::memcmp(static_cast<FlashAlg*>(second)->GetDevSectors(), dev::kDevSectors.data(),
                          sizeof(DEVSECTORS) * dev::kNumSectorEntries),
              0);
    EXPECT_EQ(dev::nandParamsPins.badBlocksMax, 80u);
    KVAlgorithm::AlgorithmDestruct(second);
    EXPECT_TRUE(PoolEmpty());
}

TEST_F(DeviceDef, AlgoCreateWithAFullPoolGivesNull) {
    std::vector<void*> blocks;
    // Thirteen small blocks use up the number of elements the pool hands out, so the next request
    // is refused whatever its size. If that limit changes, this count must follow.
    for (int i = 0; i < 13; ++i) blocks.push_back(LM_Phapi::AlignedBufGet(4));
    SimOse::ClearConsole();
    EXPECT_EQ(AlgoCreate(), nullptr);
    // The error line stands alone: no constructor message appears, so the refusal comes before any
    // object is built and the null result leaves nothing to destroy.
    EXPECT_EQ(SimOse::Console(), "Error at LM_Phapi line 136: too many elements allocated\n");
    for (void* b : blocks) LM_Phapi::AlignedBufFree(b);
    EXPECT_TRUE(PoolEmpty());
}

TEST_F(DeviceDef, StdNandDerivesItsMembersFromTheTables) {
    struct Case {
        const char* name;
        uint8_t busWidth;
        uint32_t bbMarkPos;
        uint32_t flags2;
        bool use8Bit;
        uint32_t markOffset;
        uint16_t markMask;
        uint16_t busMask;
        uint32_t pageBytes;
        bool resetBeforeProgram;
        bool resetBeforeRead;
    };
    // The top bit of bbMarkPos says that a position is given, and the low bits hold it: 0x8003
    // yields offset 3, 0x8000 yields 0. When the field is 0, a default applies: 5 on an 8-bit bus,
    // and on a 16-bit bus 0, or 2 with byte marking. The 0xFF00 masks occur only with the 8-bit
    // bus, where 1088 words are also 1088 bytes rather than 2176.
    const Case cases[] = {
        {"this build", 16, 0x8000, 0, false, 0, 0, 0, 2176, false, false},
        {"16-bit, given position 3", 16, 0x8003, 0, false, 3, 0, 0, 2176, false, false},
        {"8-bit, given position 3", 8, 0x8003, 0, false, 3, 0xFF00, 0xFF00, 1088, false, false},
        {"8-bit default", 8, 0, 0, false, 5, 0xFF00, 0xFF00, 1088, false, false},
        {"16-bit default, byte marking", 16, 0, 0, true, 2, 0, 0, 2176, false, false},
        {"16-bit default", 16, 0, 0, false, 0, 0, 0, 2176, false, false},
        {"reset before program", 16, 0x8000, 0x01, false, 0, 0, 0, 2176, true, false},
        {"reset before read", 16, 0x8000, 0x04, false, 0, 0, 0, 2176, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes local copies, so the shared tables stay as they were. The copies are
        // declared before the object that receives their addresses and so outlive it.
        DEVPARMS parms = dev::kDevParms;
        parms.busWidth = c.busWidth;
        parms.bbMarkPos = c.bbMarkPos;
        parms.flags2 = c.flags2;
        StdNandParamsPins nand = dev::kNandParamsPins;
        SimOse::ClearConsole();
        StdNandProbe a(&parms, dev::devPins.data(), dev::devSectors.data(), &nand, 1, 2, 3, 4, 5, c.use8Bit);
        EXPECT_EQ(SimOse::Console(), "KVAlgorithm Constructed\nStdNand CtorInit\n");
        EXPECT_EQ(a.m_BadBlkmarkOffset, c.markOffset);
        EXPECT_EQ(a.m_BBMarkCompMask, c.markMask);
        EXPECT_EQ(a.m_BusCompMask, c.busMask);
        EXPECT_EQ(a.m_PageBytes, c.pageBytes);
        EXPECT_EQ(a.m_bResetBeforeProgram, c.resetBeforeProgram);
        EXPECT_EQ(a.m_bResetBeforeRead, c.resetBeforeRead);
        EXPECT_EQ(a.m_DataWidth, c.busWidth);
        EXPECT_EQ(a.m_PageWords, 1088u);
        EXPECT_EQ(a.m_ReadyBitMask, 0x40);
        EXPECT_EQ(a.m_ChipEccState, 0xF0);
        // The stored type carries a mark bit besides the number, and AlgoTypeGet returns the
        // number without it. Code that compares the type should use the getter.
        EXPECT_EQ(a.m_algoType, 5u | AlgorithmTypes::ALGO_TYPE_POOL_MARK);
        EXPECT_EQ(a.AlgoTypeGet(), 5u);
        EXPECT_EQ(a.m_DevBlocks, 4096u);
        EXPECT_EQ(a.m_ImageBlocks, 4096u);
        EXPECT_EQ(a.m_PagesPerBlock, 64u);
        EXPECT_EQ(a.m_BlkBadMax, 80u);
        EXPECT_EQ(a.m_MainWords, 1024u);
        EXPECT_EQ(a.m_SpareWords, 64u);
        EXPECT_EQ(a.m_AleStyle, 3u);
        EXPECT_EQ(a.m_read_timeout, 300u);
        EXPECT_EQ(a.m_ResetTimeout, 500u);
        EXPECT_EQ(a.m_pinCE, 8u);
        EXPECT_EQ(a.m_pinWE, 10u);
        EXPECT_EQ(a.m_pinOE, 187u);
        EXPECT_EQ(a.m_pinALE, 188u);
        EXPECT_EQ(a.m_pinCLE, 189u);
        EXPECT_EQ(a.m_pinSE, 0u);
        EXPECT_EQ(a.m_BBSchemeSetting_p, nullptr);
        EXPECT_EQ(a.m_bb_mgr_p, nullptr);
        EXPECT_EQ(a.m_nandapi_p, nullptr);
    }
}

TEST_F(DeviceDef, AdapterK318RequiresSePinA9) {
    // Here the error arises inside CreateObj, before the test has an object on which it could call
    // ProgApiPtrSet. The host is therefore registered with the library instead.
    theLM_Phapi.LMRegisterAPI(&host_);
    DEVPARMS parms = dev::kDevParms;
    parms.adapterNum = 318;
    struct Case {
        uint32_t pinSE;
        bool raises;
    };
    // The check wants exactly 0xA9: an unset pin and the direct neighbour 0xA8 both raise. The
    // build's own tables have adapter 380 and pinSE 0, which is why the adapter number is changed
    // above.
    const Case cases[] = {{0, true}, {0xA8, true}, {0xA9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pinSE);
        StdNandParamsPins nand = dev::kNandParamsPins;
        nand.pinSE = c.pinSE;
        bool raised = false;
        try {
            StdNand* a = StdNand::CreateObj(&parms, dev::devPins.data(), dev::devSectors.data(), &nand, 0, 0, 0, 0,
                                            0, false);
            ASSERT_NE(a, nullptr);
            KVAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(a));
        } catch (const HostError& e) {
            raised = true;
            EXPECT_EQ(e.code, 552u);
            EXPECT_EQ(e.line, 914u);
            EXPECT_EQ(e.file, "stdnand");
            EXPECT_EQ(e.text, "m_pinSE must be A9 on adapter K318");
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_TRUE(PoolEmpty());  // the block is given back either way
    }
}

}  // namespace
