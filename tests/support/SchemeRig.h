// SchemeRig: plays the NAND algorithm's calls against one bad-block scheme
// on a simple per-socket NAND array, so that a scheme's placement can be
// tested without the NAND algorithm and its controller.
//
// Call order played (as the NAND algorithm does it):
//   Init:    GetAllBBSchemes; Construct (first time only); then every time
//            GetBadBlockMarkOffset, Initialize, NewImageDataNotify,
//            BB_QueryStyle (bad-block detection on), BBMDisturbBlankCheck,
//            GetNumBlocksPreProg, NumBlocksProgGet and QueryExpOnChipECCState
//            per host-selected block.
//   PowerUp: BB_InitialHandleBBMark, the table-style scan (style 2),
//            BB_GetBadBlockInfo (declined with detection 1: 553), the
//            special mark descriptor,
//            GetBlocksToMarkBad, NewDevicesNotify, ReportBadBlock per bad
//            block ascending, ReportBackBadBlock, PostBadBlockInfo,
//            BadBlocksReadNotify (true: error 553).
//   Program: FillBadBlocksWithZeros / EraseBadBlockBeforeFillWithZeros,
//            pre-program blocks (those the host selects, then left out),
//            then each host-selected block below
//            NumBlocksProgGet: translation through the algorithm's wrapper
//            (only blocks below NumBlocksProgGet or NumBlocksReadGet
//            are translated),
//            QueryExpOnChipECCState, per page NumWordsProgPerPageGet and
//            PageDataGet (mode 0 / 1, null pointers skip).
//   Verify:  NumBlocksReadGet under host operation 13, else
//            NumBlocksProgGet; PageDataGet and the error-bit limits.
//   Read:    NumBlocksReadGet; NumWordsReadPerPageGet and PageDataGetRead
//            into a fresh image; NewImageDataNotify.
//   Erase:   NeedBBMStyleErase: the scheme's blocks (host kind-0
//            selection) or the whole device.
//   Teardown: CleanUpGetBlocksToMarkBad, DeleteObj.
//
// The image window is k blocks (default 4) that move with the requests,
// or the whole image (k = 0). Windows are host windows (SimHost::MakeWindow).
//
// Problems the rig flags (Problems()): a page programmed twice, a write
// into a factory-bad block (except the zero filling of FillBadBlocksWithZeros
// and the blocks a scheme's target reads whether bad or not: block 0 for
// 0xFE), a page written or read beyond the device, more
// bytes than a page holds, a verify mismatch, a host buffer left over, the
// pool not back at its mark, no destructor line.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "BbTable.h"
#include "PageLayout.h"
#include "PartitionLayout.h"
#include "SimFixture.h"
#include "SimHost.h"
#include "SparseImage.h"

namespace rig {

struct Geometry {
    uint32_t devBlocks = 4096;
    uint32_t imgBlocks = 4096;
    uint32_t pagesPerBlk = 64;
    uint32_t blkBadMax = 80;
    uint32_t mainWords = 1024;
    uint32_t spareWords = 64;
    uint8_t width = 16;
    uint32_t dieAreaStart = 0, dieImageStart = 0, dieAreaEnd = 0, dieImageEnd = 0, devAreaSize = 0;

    uint32_t WordBytes() const { return width / 8u; }
    uint32_t PageBytes() const { return (mainWords + spareWords) * WordBytes(); }
    uint64_t BlockBytes() const { return uint64_t{PageBytes()} * pagesPerBlk; }
    BadBlockMgr::BB_SCHEME_PARAMS Params(FlashProgAPI* api) const;
};

// The module's device: 4096 blocks of 64 pages of 1024 + 64 16-bit words,
// 80 bad blocks allowed.
Geometry BuildGeometry();
// The small 8-bit geometries, in one place (the image in blocks, then the
// device's blocks):
// small pages: 512 + 16 bytes, 32 pages per block, 20 bad blocks allowed;
Geometry Small8(uint32_t imgBlocks = 1024, uint32_t devBlocks = 1024);
// large pages: 2048 + 64 bytes, 64 or 128 pages per block (1024 or 2048
// blocks), 20 bad blocks allowed;
Geometry Large8(uint32_t imgBlocks = 1024, uint32_t devBlocks = 1024, uint32_t pagesPerBlk = 64);
// 4096 + 224-byte pages, 128 pages per block, 2048 blocks, 40 allowed.
Geometry Page4096x8(uint32_t imgBlocks = 2048, uint32_t devBlocks = 2048);
// 16-bit devices: 512 + 16-word pages, 32 pages per block, 1024 blocks, 20
// allowed; 2048 + 64-word pages, 64 pages per block, 2048 blocks, 40 allowed.
Geometry Word512x16(uint32_t imgBlocks = 1024, uint32_t devBlocks = 1024);
Geometry Word2048x16(uint32_t imgBlocks = 2048, uint32_t devBlocks = 2048);
// 1024 + 32-word pages (2048 + 64 bytes), 64 pages per block, 1024 blocks,
// 20 allowed: the 16-bit form of Large8.
Geometry Word1024x16(uint32_t imgBlocks = 1024, uint32_t devBlocks = 1024);

// One socket's NAND array: erased to 0xFF, programs AND into the page,
// counts programs per page. Held sparsely (only programmed pages).
class SimNand {
public:
    SimNand() = default;
    SimNand(const Geometry& g, std::set<uint32_t> factoryBad);

    // Flags (into problems) a double program, a factory-bad block (unless
    // fill) and a page beyond the device.
    void Program(uint32_t blk, uint32_t page, const uint8_t* data, uint32_t bytes,
                 std::vector<std::string>& problems, const std::string& who, bool fill = false);
    void EraseBlock(uint32_t blk);
    // Page bytes, or null beyond the device.
    const uint8_t* Page(uint32_t blk, uint32_t page) const;
    uint32_t Programs(uint32_t blk, uint32_t page) const;
    bool BlockErased(uint32_t blk) const;  // every byte 0xFF and no program
    std::set<uint32_t> ProgrammedBlocks() const;  // blocks with a page programmed since erase
    const std::set<uint32_t>& FactoryBad() const { return m_bad; }

private:
    uint32_t m_blocks = 0, m_ppb = 0, m_pageBytes = 0;
    std::set<uint32_t> m_bad;
    std::map<uint32_t, std::vector<uint8_t>> m_pages;  // page index -> bytes
    std::map<uint32_t, uint32_t> m_programs;           // page index -> programs since erase
    std::vector<uint8_t> m_erased;
};

class SchemeRig {
public:
    SchemeRig(sim::SimHost& host, const Geometry& g);
    ~SchemeRig();
    SchemeRig(const SchemeRig&) = delete;
    SchemeRig& operator=(const SchemeRig&) = delete;

    // ---- Inputs (before PowerUp) ------------------------------------------
    void SetBadBlocks(int dut, std::set<uint32_t> blocks);
    void SetWindowBlocks(uint32_t k) { m_windowBlocks = k; }
    // The job's "bad block detection": 0 off (no scheme style scan); 1 the
    // scheme's style only: a scheme that declines its table (BB_GetBadBlockInfo
    // false) stops power-up with 553, as the algorithm does; 2 or more: a
    // declined table falls back to the factory list.
    void SetBadBlockDetection(uint32_t setting) { m_detection = setting; }
    // Fills every image page with a pattern that tells the page apart
    // (image block, page and byte index); call before Program.
    void FillImagePattern();
    // The page FillImagePattern gives image block blk, page `page`.
    static std::vector<uint8_t> PatternPage(const Geometry& g, uint32_t blk, uint32_t page);
    // ---- Page-check style scan (BBMARK_PAGECHECK) ---------------------------
    // Programs a page on a socket's device before PowerUp (marks left by an
    // earlier run; allowed on factory-bad blocks).
    void PlantPage(int dut, uint32_t blk, uint32_t page, const std::vector<uint8_t>& bytes);

    // ---- Phases ------------------------------------------------------------
    void Init(uint32_t schemeId);                 // through the registry
    void InitDirect(BadBlockMgr::BBConstructFn build);  // a scheme built directly, not registered
    void PowerUp();
    void Program();
    void Verify();
    void Read();
    void Erase();
    void Teardown();

    // ---- Results ------------------------------------------------------------
    BadBlockMgr* Scheme() const { return m_scheme; }
    const SimNand& Nand(int dut) const { return m_nand[dut]; }
    const std::vector<std::string>& Problems() const { return m_problems; }
    // Device block of each programmed logical block per socket (0xFFFFFFFF
    // for a block not programmed).
    const std::vector<std::array<uint32_t, 4>>& BlockMap() const { return m_map; }
    uint32_t MarkOffset() const { return m_markOffset; }
    const std::vector<uint16_t>& SpecialMark() const { return m_specialMark; }
    const sim::SparseImage& ReadImage() const { return m_readImage; }
    uint32_t BlocksProgrammed() const { return m_blocksProgrammed; }
    // The image blocks programmed as pre-program blocks, in order, since
    // the rig was made.
    const std::vector<uint32_t>& PreProgrammed() const { return m_preProgrammed; }
    uint32_t VerifyMismatches() const { return m_verifyMismatches; }
    uint8_t ActiveMask() const;

    static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

    // Device blocks that scheme number id writes on every socket, factory-bad
    // or not (its target reads them with its own ECC).
    static std::set<uint32_t> BadBlocksWritten(uint32_t id);

private:
    void InitCommon();
    // The page-check scan: for every device block, the scheme's pages and
    // compare words (mask bits set = not compared); the per-word mismatch
    // masks go back to the scheme. A factory-bad block reads all zeros.
    void PageCheckScan();
    // The algorithm's wrapper: only blocks below NumBlocksProgGet or
    // NumBlocksReadGet are translated.
    void Translate(uint32_t blk, uint32_t phys[4]);
    // The window that holds block blk (made or kept).
    ImagePageInfo& WindowFor(uint32_t blk);
    void DropWindow();
    static uint8_t* PoolMark();

    sim::SimHost& m_host;
    Geometry m_g;
    std::array<SimNand, 4> m_nand;
    std::array<std::set<uint32_t>, 4> m_bad;
    BadBlockMgr* m_scheme = nullptr;
    BadBlockMgr::BB_SCHEME_PARAMS m_params{};
    uint32_t m_windowBlocks = 4;
    uint32_t m_detection = 2;
    std::set<uint32_t> m_badWritesAllowed;
    bool m_haveWindow = false;
    ImagePageInfo m_window{};
    uint8_t* m_poolMark = nullptr;
    size_t m_hostBuffersAtStart = 0;
    uint32_t m_markOffset = 0;
    std::vector<uint16_t> m_specialMark;
    std::vector<std::array<uint32_t, 4>> m_map;
    std::vector<std::string> m_problems;
    sim::SparseImage m_readImage;
    uint32_t m_blocksProgrammed = 0;
    std::vector<uint32_t> m_preProgrammed;
    uint32_t m_verifyMismatches = 0;
    int m_markCount = 0;
    BadBlockMgr::ulong* m_markBlocks = nullptr;
};

// ---- Settings writers ---------------------------------------------------------
// The option families, in the names the schemes read them with.

// "ALG_MBBS: Partition 0 Start" .. " Length" .. " Size" (from 0).
inline constexpr const partition::OptionNames& kMbbsNames = partition::kMbbsOptionNames;
using partition::kQmpOptionNames;  // "QMP Partition 1 Start" .. " End" .. " Length" (from 1)

// Partition rows of three values in a family's order (Start, then End or
// Length, then Length or Size); with count > rows, the partitions after
// the rows get `unused` (e.g. {0xFFFFFFFF, 0xFFFFFFFF, 0} for the QMP
// family, which requires all 16).
using PartitionRow = std::array<uint32_t, 3>;
void WritePartitions(sim::SimHost& host, const partition::OptionNames& names, const std::vector<PartitionRow>& rows,
                     int count = 0, PartitionRow unused = {0xFFFFFFFFu, 0xFFFFFFFFu, 0});
// "Partition 1 ID", " Attribute", " Start", " Length", then partition 2 and
// on: one row of the four values per partition.
using IdPartitionRow = std::array<uint32_t, 4>;
void WriteIdPartitions(sim::SimHost& host, const std::vector<IdPartitionRow>& rows);
// A reserved area: "<area>: Start block" and, unless blocks is negative,
// "<area>: Number of blocks" (e.g. "RBA area", "UBA area", "OS").
void WriteArea(sim::SimHost& host, const std::string& area, uint32_t start, int64_t blocks = -1);
// A required good area: "Required good block area: Start block" / "...:
// Number of blocks".
inline void WriteRequiredGoodArea(sim::SimHost& host, uint32_t start, uint32_t blocks) {
    WriteArea(host, "Required good block area", start, blocks);
}
// Required good blocks one by one: "Good Block 0 number", ...
void WriteGoodBlockList(sim::SimHost& host, const std::vector<uint32_t>& blocks);
// The seven areas of the PocketMory scheme: "PocketMory k Start", " End",
// " Length", " Option" (k = 1 .. 7), one row {S, E, L, O} per area.
using PocketMoryArea = std::array<uint32_t, 4>;
void WritePocketMory(sim::SimHost& host, const std::array<PocketMoryArea, 7>& areas);

// ---- Target-side readers ------------------------------------------------------
// What the target sees of a device page, read without the module's code.

// A device page (bus order, as the rig holds it) in the device's byte order:
// on a 16-bit device the bytes of each word exchanged.
std::vector<uint8_t> DeviceOrder(const Geometry& g, const uint8_t* page);

// A device page (as the device holds it) in image order: on a 16-bit
// device the pairs exchanged, then every sector's data and spare share
// put back in their image places.
std::vector<uint8_t> ImageOrder(const layout::SectorLayout& l, const Geometry& g, const uint8_t* devPage);

// A bad-block table page read from a device page.
struct TableRead {
    bool found = false;        // one of the patterns at its place
    int copy = -1;             // which pattern (0 the table, 1 the mirror)
    uint32_t version = 0;      // the version byte (0 without one)
    std::set<uint32_t> bad;    // blocks that read bad, of `blocks`
    std::vector<uint8_t> logic;
    bool eccMatches = true;    // every sector's ECC as the descriptor's codec gives it
};
TableRead ReadTable(const bbt::Descriptor& d, const Geometry& g, const uint8_t* devPage, uint32_t blocks);

// ---- Placement runner ---------------------------------------------------------
class SchemeRig;

// One case of a scheme's placement: geometry, settings, factory-bad blocks
// per socket, and what must come of them.
struct PlacementCase {
    std::string name;
    Geometry g;
    uint32_t scheme = 0;
    std::function<void(sim::SimHost&)> settings;  // settings, selection and image extras
    std::array<std::set<uint32_t>, 4> bad;
    // Device block per socket of logical blocks (kNoBlock: not programmed
    // there); only the blocks listed are checked.
    std::map<uint32_t, std::array<uint32_t, 4>> map;
    uint8_t failing = 0;             // DUT mask of the sockets that must fail
    std::vector<std::string> texts;  // event-log lines that must appear
    uint32_t error = 0;              // an error that must stop the job, and its text
    std::string errorText;
    uint32_t window = 4;
    uint32_t detection = 2;
    // Further checks on the devices after verify (not run after an error).
    std::function<void(const SchemeRig&)> check;
};

// The fixture of the scheme tests: the simulated platform with the host
// registered with LM_Phapi, as the algorithm does on signal 3.
class BbmFixture : public simtest::SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A scheme built directly from a geometry (not through the registry).
    template <class Scheme>
    Scheme* Make(const Geometry& g) {
        params = g.Params(&host);
        return static_cast<Scheme*>(BadBlockMgr::Build<Scheme>(&params));
    }
    // Runs each case on a fresh fixture: Init, PowerUp, Program and Verify
    // of the pattern image (or up to the error the case expects), then
    // checks the map, the failing sockets, the texts and the rig's problems.
    void RunPlacements(const std::vector<PlacementCase>& cases);
    // Runs f and returns the host error it raised (code 0 when none).
    static sim::HostError Catch(const std::function<void()>& f);
    static std::string Console();
    // Event-log lines from index `from` on.
    std::vector<std::string> Log(size_t from = 0) const;

    BadBlockMgr::BB_SCHEME_PARAMS params{};
};

}  // namespace rig
