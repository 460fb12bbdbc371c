// Shared set-up of the StdNand tests: the real algorithm on the real driver
// against the simulated programmer, a small device (the build's geometry
// with fewer blocks, so that whole-device scans stay quick), and a
// recording scheme that logs every call the algorithm makes to it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "DevParms.h"
#include "FlashAlg.h"
#include "HYN_H9DA4GH2GJBMCR_FBGA137_W380.h"
#include "LM_Phapi.h"
#include "ProgrammerFixture.h"
#include "SimHost.h"
#include "SimNand.h"
#include "StdNand.h"

namespace stdnandtest {

namespace dev = HYN_H9DA4GH2GJBMCR_FBGA137_W380;

// The recording scheme's number in the registry (unused by every scheme).
constexpr uint32_t kRecordingSchemeId = 0x7E57;

// What the recording scheme answers, and its log.
struct RecordingState {
    std::vector<std::string> calls;
    std::vector<std::pair<uint16_t, uint32_t>> reports;  // ReportBadBlock (mask, block)
    BadBlockMgr::BB_SCHEME_PARAMS params{};
    uint32_t markOffset = 0;
    int style = BadBlockMgr::BBMARK_DEFAULT;
    bool badBlocksRead = false;
    int reportAnswer = 0;
    int markBadAnswer = 2;
    std::vector<BadBlockMgr::ulong> markBad[4];
    bool special = false;
    std::vector<uint16_t> descriptor;
    int getInfo = 0;
    int markNumPages = 0;
    int markPage = 0;
    int analyzeResult = 0;
    int tableNumPages = 0;
    int tableBlk = 0, tablePage = 0;
    int tableAnalyze = 1;
    std::function<void(int, BadBlockMgr::ushort**)> onTable;
    int preProg = 0;
    int disturb = 0;
    BadBlockMgr::ulong progBlocks = 16;
    std::vector<uint8_t> reportedTable;
    int eccAnswer = 0;
    bool translate = false;  // BlockNumTranslate adds 100 to every socket
    // Answers of the page calls; 0 (and -1) leave the base's answer.
    uint32_t progWords = 0;      // NumWordsProgPerPageGet
    uint32_t readWords = 0;      // NumWordsReadPerPageGet
    int dataMode = -1;           // the mode PageDataGet gives
    int perSector = -1;          // ErrorBitsAllowedPerSector
    int blockBudget = -1;        // TotallyErrorBitsAllowedInBlock
    int markPagesToWrite = -1;   // the mark-page count of GetBlocksToMarkBad
};
RecordingState& Rec();

// Registers the recording scheme once per process (not at static start, so
// that the registry's own tests see only the build's schemes).
void RegisterRecordingScheme();

class StdNandTest : public simtest::ProgrammerFixture {
protected:
    static constexpr uint32_t kBlocks = 16;

    sim::ProgrammerConfig Config() const override;
    void SetUp() override;
    void TearDown() override;

    // Makes the algorithm (CreateObj into the pool) and hands it the host.
    StdNand* Make();
    // Make, then Initialize.
    StdNand* MakeInit();
    void Destroy();

    // Sets factory marks on one DUT's package and applies them.
    void Marks(int dut, std::set<uint32_t> blocks, uint16_t value, std::vector<uint32_t> pages = {0, 1});

    // Runs f; the host error it raised, if any.
    template <class F>
    std::optional<sim::HostError> Catch(F&& f) {
        try {
            f();
        } catch (const sim::HostError& e) {
            return e;
        }
        return std::nullopt;
    }

    DEVPARMS parms{};
    StdNandParamsPins nand{};
    DEVSECTORS* sectors = nullptr;  // null: the build device's sector table
    StdNand* alg = nullptr;
    bool useRecording = true;
};

void ExpectError(const std::optional<sim::HostError>& e, uint32_t code, uint16_t line, const char* text,
                 const char* file = "stdnand");

}  // namespace stdnandtest
