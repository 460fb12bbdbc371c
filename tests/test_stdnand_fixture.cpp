// The StdNand tests' shared set-up and the recording scheme.
#include "test_stdnand_fixture.h"

#include <cstring>

#include "SimProgrammer.h"

namespace stdnandtest {

// A bad block scheme that takes its answers from one process-wide RecordingState and logs calls
// there, and the fixture that puts StdNand on top of it. SetUp resets that state, copies the
// device parameters and selects the scheme through a host number. A test then adjusts Rec(), nand
// or the host and calls Make or MakeInit, which hands the algorithm pointers to the fixture's own
// members. TearDown destroys the algorithm before the programmer beneath it.
RecordingState& Rec() {
    static RecordingState s;
    return s;
}

namespace {

// Not every override logs: the word counts, PageDataGet, the error-bit limits and the ECC query
// leave no entry, so a test that compares Rec().calls must not expect them.
class RecordingScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        Rec().calls.push_back("Construct");
        Rec().params = *p;
        // markOffset is read once, here, so a test has to set it before the scheme is constructed.
        return Build<RecordingScheme>(p, Rec().markOffset);
    }
    void Log(const std::string& s) { Rec().calls.push_back(s); }

    void Initialize() override {
        Log("Initialize");
        BadBlockMgr::Initialize();
    }
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override {
        Log("BlockNumTranslate");
        for (int s = 0; s < 4; ++s) phys[s] = Rec().translate ? logBlk + 100 : logBlk;
    }
    ulong NumBlocksProgGet() override {
        Log("NumBlocksProgGet");
        return Rec().progBlocks;
    }
    ulong NumWordsProgPerPageGet(ulong blk, ulong page) override {
        // 0 means "not set" and falls back to the base class, so a test can't use it to force a
        // count of zero words.
        return Rec().progWords != 0 ? Rec().progWords : BadBlockMgr::NumWordsProgPerPageGet(blk, page);
    }
    ulong NumWordsReadPerPageGet(ulong blk, ulong page) override {
        return Rec().readWords != 0 ? Rec().readWords : BadBlockMgr::NumWordsReadPerPageGet(blk, page);
    }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
        // The base class fills the pointers first and only the mode is replaced after it. A
        // negative dataMode keeps the base's mode.
        if (Rec().dataMode >= 0) mode = static_cast<DATA_MODE_E>(Rec().dataMode);
    }
    int ErrorBitsAllowedPerSector(int) override { return Rec().perSector; }
    int TotallyErrorBitsAllowedInBlock(int) override { return Rec().blockBudget; }
    ulong NumBlocksReadGet() override {
        Log("NumBlocksReadGet");
        return Rec().progBlocks;
    }
    int ReportBadBlock(ushort mask, ulong blk) override {
        Log("ReportBadBlock");
        // Recorded before the answer is chosen, so the report is kept whether the test's answer
        // or, for 0, the base class's is returned.
        Rec().reports.emplace_back(mask, blk);
        if (Rec().reportAnswer != 0) return Rec().reportAnswer;
        return BadBlockMgr::ReportBadBlock(mask, blk);
    }
    int ReportBackBadBlock(uchar* table) override {
        Log("ReportBackBadBlock");
        // Copies one byte per device block, so the table must hold at least m_dev_blocks entries.
        Rec().reportedTable.assign(table, table + m_dev_blocks);
        return 0;
    }
    void NewDevicesNotify() override {
        Log("NewDevicesNotify");
        BadBlockMgr::NewDevicesNotify();
    }
    bool BadBlocksReadNotify() override {
        Log("BadBlocksReadNotify");
        return Rec().badBlocksRead;
    }
    void NewImageDataNotify() override { Log("NewImageDataNotify"); }
    ulong GetBadBlockMarkOffset() override {
        Log("GetBadBlockMarkOffset");
        return BadBlockMgr::GetBadBlockMarkOffset();
    }
    void PostBadBlockInfo() override { Log("PostBadBlockInfo"); }
    int GetBlocksToMarkBad(int* count, ulong** blocks, uchar* /*table*/, int* extra) override {
        Log("GetBlocksToMarkBad");
        for (int s = 0; s < 4; ++s) {
            count[s] = static_cast<int>(Rec().markBad[s].size());
            // The caller gets a pointer into Rec().markBad itself, not a copy: the vectors must
            // not be resized while it is in use, and CleanUpGetBlocksToMarkBad has nothing to
            // free. A socket without blocks gets count 0 and null.
            blocks[s] = Rec().markBad[s].empty() ? nullptr : Rec().markBad[s].data();
        }
        if (Rec().markPagesToWrite >= 0 && extra != nullptr) *extra = Rec().markPagesToWrite;
        return Rec().markBadAnswer;
    }
    void CleanUpGetBlocksToMarkBad(int*, ulong**) override { Log("CleanUpGetBlocksToMarkBad"); }
    bool HasSpecialBBmark() override {
        Log("HasSpecialBBmark");
        return Rec().special;
    }
    ushort* GetSpecialBBmark() override {
        Log("GetSpecialBBmark");
        return Rec().descriptor.data();
    }
    int GetNumBlocksPreProg() override {
        Log("GetNumBlocksPreProg");
        return Rec().preProg;
    }
    int BBMDisturbBlankCheck() override {
        Log("BBMDisturbBlankCheck");
        return Rec().disturb;
    }
    int BB_QueryStyle() override {
        Log("BB_QueryStyle");
        return Rec().style;
    }
    int BB_InitialHandleBBMark() override {
        Log("BB_InitialHandleBBMark");
        return 1;
    }
    int BB_MarkQueryPage(int, int, int& page, ushort* data, ushort* mask) override {
        Log("BB_MarkQueryPage");
        page = Rec().markPage;
        // Both buffers are filled for a whole page, so each must have room for m_page_sz_words
        // words.
        for (ulong k = 0; k < m_page_sz_words; ++k) {
            data[k] = 0xFFFF;
            mask[k] = 0;
        }
        return 0;
    }
    int BB_MarkAnalyzePageResult(int, int, ushort*) override {
        Log("BB_MarkAnalyzePageResult");
        return Rec().analyzeResult;
    }
    int BB_MarkGetNumPages(int) override {
        Log("BB_MarkGetNumPages");
        return Rec().markNumPages;
    }
    int BB_TableQueryPage(int, int& blk, int& page) override {
        Log("BB_TableQueryPage");
        blk = Rec().tableBlk;
        page = Rec().tablePage;
        return 0;
    }
    int BB_TableAnalyzeResult(int i, ushort** bufs) override {
        Log("BB_TableAnalyzeResult");
        // The hook is optional and runs before the answer is returned, so a test can look at the
        // buffers while the call is still in progress.
        if (Rec().onTable) Rec().onTable(i, bufs);
        return Rec().tableAnalyze;
    }
    int BB_TableGetNumPages() override {
        Log("BB_TableGetNumPages");
        return Rec().tableNumPages;
    }
    int BB_GetBadBlockInfo(uchar*) override {
        Log("BB_GetBadBlockInfo");
        return Rec().getInfo;
    }
    int QueryExpOnChipECCState(int) override { return Rec().eccAnswer; }
    ~RecordingScheme() override { dbgprintf("RecordingScheme: dtor\n"); }
};

// Kept at namespace scope because it is a template argument by reference below, which needs an
// object with static storage. Its id is the number SetUp gives the host to select this scheme.
constexpr BadBlockMgr::BBSchemeEntry kRecordingEntry{"Recording", static_cast<int>(kRecordingSchemeId),
                                                     "RecordingScheme", &RecordingScheme::Construct};

}  // namespace

void RegisterRecordingScheme() {
    // SetUp comes here for every recording test, but a static's initialiser runs once per process,
    // so the scheme is added a single time.
    static const bool once = [] {
        BadBlockMgr::AddBBScheme(&BadBlockMgr::QueryBBScheme<kRecordingEntry>);
        return true;
    }();
    (void)once;
}

sim::ProgrammerConfig StdNandTest::Config() const {
    sim::ProgrammerConfig c;
    // The simulated devices get the same block count that SetUp writes into nand and the host; the
    // three have to agree.
    for (auto& s : c.sockets) s.geometry.blocks = kBlocks;
    return c;
}

void StdNandTest::SetUp() {
    ProgrammerFixture::SetUp();
    // The state outlives a test, so without this reset the calls and answers of the previous one
    // would carry over.
    Rec() = RecordingState{};
    StdNand::TvxDisabledReset();
    dev::TablesRestore();
    parms = dev::kDevParms;
    // A copy, so a test may change fields such as aleStyle before Make without touching the table.
    nand = dev::kNandParamsPins;
    nand.devBlocks = kBlocks;
    nand.imageBlocks = kBlocks;
    nand.badBlocksMax = 8;
    host.SetDeviceBlocks(kBlocks);
    // useRecording is read here, so it has to be set before SetUp runs.
    if (useRecording) {
        RegisterRecordingScheme();
        host.SetNumber("Bad block handling type", kRecordingSchemeId);
    } else {
        host.SetNumber("Bad block handling type", 1);
    }
}

void StdNandTest::TearDown() {
    Destroy();
    ProgrammerFixture::TearDown();
}

StdNand* StdNandTest::Make() {
    alg = StdNand::CreateObj(&parms, dev::devPins.data(), sectors != nullptr ? sectors : dev::devSectors.data(), &nand,
                             0, 0, 0, 0, 0, false);
    // The host must be attached before Initialize, which is why MakeInit goes through Make.
    if (alg != nullptr) static_cast<FlashAlg*>(alg)->ProgApiPtrSet(&host);
    return alg;
}

StdNand* StdNandTest::MakeInit() {
    Make();
    alg->Initialize();
    return alg;
}

void StdNandTest::Destroy() {
    // Makes a second call harmless: a test may destroy the algorithm itself and TearDown still
    // runs.
    if (alg == nullptr) return;
    StdNand* a = alg;
    alg = nullptr;
    KVAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(a));
}

void StdNandTest::Marks(int dut, std::set<uint32_t> blocks, uint16_t value, std::vector<uint32_t> pages) {
    sim::SimNandPackage* p = Package(dut);
    ASSERT_NE(p, nullptr);
    p->Faults().factoryBad = std::move(blocks);
    p->Faults().factoryMarkValue = value;
    p->Faults().markPages = std::move(pages);
    // Comes last, since it applies the blocks, value and pages set above. Marks(2, {3}, 0x0000,
    // {0}) marks block 3 of socket 2 with 0x0000 on page 0.
    p->ApplyFactoryMarks();
}

void ExpectError(const std::optional<sim::HostError>& e, uint32_t code, uint16_t line, const char* text,
                 const char* file) {
    // An ASSERT, because the checks below dereference e and must not run when it is empty.
    ASSERT_TRUE(e.has_value()) << "no error, expected " << code << "/" << line;
    EXPECT_EQ(e->code, code);
    EXPECT_EQ(e->line, line);
    EXPECT_EQ(e->file, file);
    // A null text is a check too: the error must then carry no text at all.
    if (text == nullptr) {
        EXPECT_FALSE(e->hasText) << e->text;
    } else {
        EXPECT_EQ(e->text, text);
    }
}

}  // namespace stdnandtest
