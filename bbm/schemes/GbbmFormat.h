// GbbmFormat: the reserved block area format of the GBBM schemes, as one
// core that every GBBM scheme derives from and drives with its own tables.
//
// On-flash layout, per socket (device block numbers of that socket; N device
// blocks, R = RBA start, U = unlocked-area start):
//
//   0 .. UBA start - 1      boot area: not written; its bad blocks still take
//                           replacements from the top (below the scheme's
//                           locked floor they take none)
//   UBA start .. U - 1      locked area: the first part of the image; bad
//                           blocks are replaced from the top of the RBA
//   U .. R - 1              unlocked area: the rest of the image; bad blocks
//                           are replaced from the bottom of the RBA
//   R .. N - 1              RBA: B pool control blocks from the bottom, T from
//                           the top, the replacement blocks between them
//
// Image block i lies on device block UBA start + i, or on that block's
// replacement when it is bad. Of the bottom control blocks the last two are
// the unlocked pool control blocks (UPCB); the first top one is the locked
// pool control block (LPCB). Logical blocks UBA blocks + 0 .. + B + T - 1 are
// the control blocks: the bottom ones upwards, then the top ones downwards.
//
// Pool control header page (kind 0 "ULOCKPCH", kind 2 "LOCKPCHD"), numbers
// little-endian, the rest of the page 0xFF before the spare marks:
//   0  8 signature (ASCII, no terminator)     8  u16 1
//   10 u16 block named (low 16 bits)          12 8 zero bytes
// Block map page (kind 3 unlocked, kind 4 locked), per 512-byte sector:
//   0  4 header bytes (FE FC 01 00)
//   4 + 4k  u16 bad block, u16 replacement - R (little-endian, low 16 bits)
//   at most 127 entries a sector, the rest 0xFF. The unlocked map lists the
//   bad blocks in U .. R - 1, the locked map those below U (from the locked
//   floor); bad blocks inside the RBA are in neither and replace themselves.
// Spare marks (after the main area is final), in the first spare bytes:
//   8-bit marks with EccGen3 (plain) over the first 512 bytes E0 E1 E2:
//     kinds 0, 2, 3: 24-bit LE value, then FE FF FF E0 E1 E2 00 00 FF x5
//     (values R x ppb, (N - 1) x ppb, R x ppb + 2); kind 1: nothing;
//     other kinds: the 13 mark bytes from byte 0.
//   basic 16-bit marks: FF FF FF FF FF FE FF FF (no ECC).
//   small 16-bit marks: spare bytes 5 and 21 0xFE, the rest 0xFF.
// Partition page (kind 1, schemes that have one), numbers little-endian:
//   0  8 signature   8 u32 version   12 u32 entries n
//   16 + 16k  u32 ID, attribute, first block, number of blocks (k < n <= 31)
//   then the scheme's fill to the end of the main area; the spare 0xFF.
// On a 16-bit bus whose host gives no spare-area definition (item 8), every
// byte pair of a finished control page is exchanged.
//
// What a scheme sets (gbbm::Layout): B and T, which control block each header
// names, the locked floor, the two map headers, the map's sectors and socket
// limit, the kinds it builds in order, the spare marks per page size and bus
// width, the page-composition tables per page size and bus width (which
// sector and spare piece of which buffer each control page holds, and where
// the pieces go), its error table (its own file name and lines), and, for
// schemes with a partition page, its signature, version and fill (the
// partitions come from "Partition %d ID" .. " Length", 1 to 31, and
// "Partition Table Format start size"). Hooks: pages of the scheme's own
// kinds, its own marks, the image page a composition takes, and a last pass
// over each composed page.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "BadBlockMgr.h"
#include "Hamming.h"

namespace gbbm {

using ulong = BadBlockMgr::ulong;
using ushort = BadBlockMgr::ushort;
using uchar = BadBlockMgr::uchar;
using ErrorSite = BadBlockMgr::ErrorSite;

// Kinds of generated control pages; also the index of their buffers.
enum Kind : uchar {
    kUnlockedHeader = 0,  // "ULOCKPCH"
    kPartitionInfo = 1,   // built only by schemes that have one
    kLockedHeader = 2,    // "LOCKPCHD"
    kUnlockedMap = 3,
    kLockedMap = 4,
    kKindCount = 8,       // 5..7: further pages of a scheme's own
};

constexpr ulong kMaxControlBlocks = 6;
constexpr ulong kSectorBytes = 512;
constexpr ulong kHeaderPageBytes = 20;  // signature .. zero bytes
constexpr ulong kMapHeaderBytes = 4;
constexpr ulong kMapEntryBytes = 4;
constexpr ulong kMarkBytes8 = 16;
constexpr ushort kToLastPage = 0xFFFF;

// Spare marks of the control pages for one page size and bus width.
enum class Marks : uchar {
    Ecc8,              // 8-bit marks with EccGen3
    AllFF,             // the whole spare area 0xFF
    Basic16,           // FF FF FF FF FF FE FF FF
    Small16,           // spare bytes 5 and 21 0xFE, the rest 0xFF
    Scheme,            // the scheme's SchemeMarks
    None,              // the spare keeps what the buffer holds
    UnderDevelopment,  // error "Under development."
    NotDefined,        // debug line "m_page_size = %d\n", error "Not defined spare area."
};
struct MarkRule {
    ulong mainWords;
    uchar busWidth;  // 0: any
    Marks marks;
};

// Where one sector or spare piece of a control page comes from.
enum class Src : uchar {
    Blank,        // 0xFF; a whole blank page goes out per socket (mode 1)
    BlankShared,  // whole pages only: the blank page as one buffer (mode 0)
    Page,         // the socket's buffer of `kind`: sector / piece `index`
    MapHead,      // a 0xFF sector that begins with the 4 header bytes of map `kind`
    Image,        // the image page of the request (ImagePageGet): sector / piece `index`
    Marker,       // a 0xFF sector with 01 F8 00 00 at bytes 4..7, a 0xFF piece with 0xFE at byte 4
};
struct From {
    Src src;
    uchar kind;
    uchar index;
};
constexpr From kBlank{Src::Blank, 0, 0};
constexpr From kBlankShared{Src::BlankShared, 0, 0};
constexpr From Pg(Kind k, uchar index = 0) { return From{Src::Page, k, index}; }
constexpr From Head(Kind k) { return From{Src::MapHead, k, 0}; }
constexpr From Img(uchar index = 0) { return From{Src::Image, 0, index}; }
constexpr From kMarker{Src::Marker, 0, 0};

// Pages first..last of control block `block` (logical block - UBA blocks).
// A whole-page layout takes sector[0] as the page; pages no rule names are
// blank.
struct PageRule {
    uchar block;
    ushort first;
    ushort last;
    std::array<From, 4> sector;
    std::array<From, 4> spare;
};
enum class PageOutcome : uchar { Compose, UnderDevelopment, NotDefined };
struct PageLayout {
    ulong mainWords;
    uchar busWidth;  // 0: any
    PageOutcome outcome;
    uchar sectors;     // 0: whole pages; else 512-byte sectors from main offset 0
    uchar pieces;      // spare pieces from the start of the spare area
    ulong pieceBytes;  // bytes of one spare piece
    std::span<const PageRule> rules;
    // Page offset of the first spare piece; 0: the spare area. Pages whose
    // spare area lies beyond a composed prefix (2048 main words) say where
    // the pieces go.
    ulong pieceAt = 0;
    // A code per spare piece over the composed sector of the same index,
    // written at pieceCodeAt within the piece; pieces taken from the blank
    // page get none. Null: the pieces stay as copied.
    const hamming::Layout* pieceCode = nullptr;
    ulong pieceCodeAt = 0;
};

// The six-control-block form (B = 4, T = 2): control block indexes, and the
// whole pages of its 512-word 8-bit devices (header pages 0-1, partition page
// 2-3 in the first LPCB, the map from page 4).
constexpr uchar kSixFirstUpcb = 2;
constexpr uchar kSixSecondUpcb = 3;
constexpr uchar kSixFirstLpcb = 4;
constexpr uchar kSixSecondLpcb = 5;
constexpr std::array<From, 4> kWholePage{kBlank, kBlank, kBlank, kBlank};
inline constexpr PageRule kSixSmall8Pages[] = {
    {kSixFirstUpcb, 0, 1, {Pg(kUnlockedHeader)}, kWholePage},
    {kSixFirstUpcb, 4, kToLastPage, {Pg(kUnlockedMap)}, kWholePage},
    {kSixFirstLpcb, 0, 1, {Pg(kLockedHeader)}, kWholePage},
    {kSixFirstLpcb, 2, 3, {Pg(kPartitionInfo)}, kWholePage},
    {kSixFirstLpcb, 4, kToLastPage, {Pg(kLockedMap)}, kWholePage},
};

// Its 512-word 16-bit pages: the buffer's first sector twice, then its 32
// spare bytes (header page 0, partition page 1, the map in pages 2-3).
constexpr std::array<From, 4> SectorTwice(Kind k) { return {Pg(k), Pg(k), kBlank, kBlank}; }
constexpr std::array<From, 4> SpareOf(Kind k) { return {Pg(k), kBlank, kBlank, kBlank}; }
inline constexpr PageRule kSixSmall16Pages[] = {
    {kSixFirstUpcb, 0, 0, SectorTwice(kUnlockedHeader), SpareOf(kUnlockedHeader)},
    {kSixFirstUpcb, 2, 3, SectorTwice(kUnlockedMap), SpareOf(kUnlockedMap)},
    {kSixFirstLpcb, 0, 0, SectorTwice(kLockedHeader), SpareOf(kLockedHeader)},
    {kSixFirstLpcb, 1, 1, SectorTwice(kPartitionInfo), SpareOf(kPartitionInfo)},
    {kSixFirstLpcb, 2, 3, SectorTwice(kLockedMap), SpareOf(kLockedMap)},
};

// The three-control-block form of GBBM2 (B = 2, T = 1): control block
// indexes, and its 512-word pages (the LPCB's pages 2-3 from the image).
constexpr uchar kThreeFirstUpcb = 0;
constexpr uchar kThreeSecondUpcb = 1;
constexpr uchar kThreeLpcb = 2;
inline constexpr PageRule kThreeSmallPages[] = {
    {kThreeFirstUpcb, 0, 1, {Pg(kUnlockedHeader)}, kWholePage},
    {kThreeFirstUpcb, 4, kToLastPage, {Pg(kUnlockedMap)}, kWholePage},
    {kThreeLpcb, 0, 1, {Pg(kLockedHeader)}, kWholePage},
    {kThreeLpcb, 2, 3, {Img()}, kWholePage},
    {kThreeLpcb, 4, kToLastPage, {Pg(kLockedMap)}, kWholePage},
};

// The error sites a scheme gives the core: its own lines, in its own file.
struct Errors {
    // Initialize: settings
    ErrorSite unlockedStartMissing;
    ErrorSite rbaSizeMissing;
    ErrorSite rbaStartMissing;
    ErrorSite rbaSizeMissingAgain;
    ErrorSite ubaStartMissing;
    // Initialize: the division of the device
    ErrorSite imageBeyondDevice;    // "Image blks exceed device blks"
    ErrorSite ubaBeyondDevice;      // "UBA area exceeds device size."
    ErrorSite rbaBeyondDevice;      // "RBA area exceeds device size."
    ErrorSite rbaNotAtEnd;          // "RBA area is not at the end of the device"
    ErrorSite ubaInRba;             // "UBA start block is in RBA area."
    ErrorSite unlockedBelowUba;     // "Start of second partition is below UBA start"
    ErrorSite unlockedInRba;        // "Start of second partition overlaps with RBA area"
    ErrorSite rbaTooSmall;          // fewer RBA blocks than control blocks + 1
    ErrorSite imageBelowAreas;      // fewer image blocks than UBA start + RBA blocks
    // Translation and page requests
    ErrorSite translateBeyondCount;
    ErrorSite translateControlBeyond;
    ErrorSite effectiveBeyondDevice;  // "effective block number exceeds device size"
    ErrorSite pageBeyondCount;
    ErrorSite pageControlBeyond;
    ErrorSite pageUnderDevelopment;
    ErrorSite pageNotDefined;
    // Control page generation
    ErrorSite rbaOverflow;  // "RBA table overflow"
    ErrorSite marksUnderDevelopment;
    ErrorSite marksNotDefined;
    ErrorSite notSpecialBlock;  // "Not a special block."
    // Partitions from an explicit count (ReadCountedPartitions)
    ErrorSite partitionCountMissing{};
    ErrorSite partitionCountTooLarge{};  // more than the 31 partitions a page holds
    ErrorSite partitionMissing{};
    // Page buffers in the host's image workspace (PlaceBuffersInWorkspace)
    ErrorSite workspaceTooSmall{};
};

// The partition page (kind 1) and the partition settings behind it.
constexpr int kMaxPartitions = 31;
constexpr ulong kPartitionEntryBytes = 16;
constexpr ulong kPartitionHeadBytes = 16;
struct PartitionPage {
    std::array<uchar, 8> signature;
    ulong version;
    uchar mainFill;        // the main area after the entries (the spare is 0xFF)
    bool traceEachRead;    // a debug line per partition read
    ErrorSite formatStartSizeMissing;  // "Partition Table Format start size"
    // false: start and length go on the page as the settings give them (no
    // "Partition Table Format start size" is read).
    bool startSizeSetting = true;
    // true: the page has an entry for every complete partition read (else
    // one for block 0 and one for every partition above it).
    bool entryPerPartition = false;
};

struct Layout {
    const char* file;  // source file name that every error carries
    uchar bottomBlocks;  // B: control blocks from the bottom of the RBA
    uchar topBlocks;     // T: control blocks from the top
    uchar unlockedHeaderNames;  // control block index the "ULOCKPCH" header names
    uchar lockedHeaderNames;    // control block index the "LOCKPCHD" header names
    ulong lockedFloor;  // lowest bad block that takes a top replacement and enters the locked map
    std::array<uchar, 4> unlockedMapHeader;
    std::array<uchar, 4> lockedMapHeader;
    ulong mapEntriesPerSector;  // 127
    ulong mapSectors;           // sectors of a map page (each with its header)
    ulong mapSocketLimit;       // more listed bad blocks fail the socket
    std::span<const uchar> buildKinds;  // kinds built per socket, in order
    uchar basic16MaxKind;               // the basic 16-bit marks refuse higher kinds
    std::span<const MarkRule> marks;
    std::span<const PageLayout> pages;
    const Errors* errors;
    bool traceControlBlocks;  // a debug line per socket after the assignment
    const PartitionPage* partition = nullptr;  // null: no partition page
    bool traceBlock511 = false;  // a debug line for page requests of block 511
};

}  // namespace gbbm

class GbbmFormat : public BadBlockMgr {
public:
    using Kind = gbbm::Kind;

    // ---- Overridden operations ---------------------------------------------
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    // UBA blocks + the control blocks.
    ulong NumBlocksProgGet() override;
    // UBA blocks.
    ulong NumBlocksReadGet() override;
    ulong NumWordsProgPerPageGet(ulong blk, ulong page) override;
    ulong NumWordsReadPerPageGet(ulong blk, ulong page) override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    // The base check, then PCBBufferGenerate when no stop was asked for.
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    ~GbbmFormat() override = default;

    // ---- The control pages and their replacements ----------------------------
    // Assigns the replacements, then builds every socket's control pages.
    // 1 when the host asked to stop after a failed socket, else 0.
    virtual int PCBBufferGenerate();
    // Control blocks and replacement blocks per socket; 1 on a stop request.
    virtual int CalculateReplacementBlks();

    // ---- Shared helpers ----------------------------------------------------------
    // Spare marks of a finished control page buffer (m_PageBytes long).
    void SetSpareAreaValues(uchar* page, uchar kind) const;
    void SetSpareAreaValuesLargeDW(uchar* page, uchar kind) const;
    // Exchanges the bytes of each pair.
    static void SwapEndianBuff(uchar* buf, ulong len);
    // Reverses the order of each group of four bytes.
    static void SwapEndianBuff_4BYTE(uchar* buf, ulong len);
    // Reverses the four bytes of a value.
    static ulong SwapEndian(ulong v);

    // ---- Results (per socket) ------------------------------------------------------
    ulong ControlBlockCount() const {
        const ulong n = ulong{m_layout.bottomBlocks} + m_layout.topBlocks;
        return n < gbbm::kMaxControlBlocks ? n : gbbm::kMaxControlBlocks;
    }
    // Control block i (logical order: bottom upwards, then top downwards).
    ulong ControlBlock(int s, ulong i) const { return i < gbbm::kMaxControlBlocks ? m_ctrl_blk[s & 3][i] : 0; }
    ulong FirstUpcb(int s) const { return ControlBlock(s, m_layout.bottomBlocks - 2u); }
    ulong SecondUpcb(int s) const { return ControlBlock(s, m_layout.bottomBlocks - 1u); }
    ulong FirstLpcb(int s) const { return ControlBlock(s, m_layout.bottomBlocks); }
    // A socket's control page buffer of a kind (null when the scheme has none).
    const uchar* PageBuffer(Kind kind, int s) const;

    // ---- Members -----------------------------------------------------------------
    uchar m_DataWidth = 0;  // bus width in bits
    ulong m_usRBAStartNo = 0;
    ulong m_usRBABlkAmount = 0;
    ulong m_usUBAStartNo = 0;
    ulong m_UBABlkAmount = 0;
    ulong m_UnlockedAreaStartBlk = 0;
    ulong m_PageBytes = 0;  // (main + spare words) x bytes per word

    // ---- Partitions (schemes with a partition page) -------------------------------
    // Reads "Partition %d ID", " Attribute", " Start", " Length" for 1..31 up
    // to the first partition with a setting missing, then the count written.
    void InitializePartInfo();
    // countOption partitions, every one of their settings required (553
    // "Missing parameter: %s"); a count above 31 is refused before any
    // partition setting is read.
    void ReadCountedPartitions(const char* countOption, ulong* count);
    // Partition settings as read (m_partitions_read complete ones).
    ulong m_dwDevicePartitionID[gbbm::kMaxPartitions] = {};
    ulong m_dwDevicePartitionAttribute[gbbm::kMaxPartitions] = {};
    ulong m_dwDevicePartitionStart[gbbm::kMaxPartitions] = {};
    ulong m_dwDevicePartitionLength[gbbm::kMaxPartitions] = {};
    ulong m_partitions_read = 0;
    uchar m_partition_num = 0;  // entries of the partition page
    // The partition table of the page: ID, attribute, first block, blocks.
    ulong m_partition_table[gbbm::kMaxPartitions][4] = {};

protected:
    template <class... Args>
    explicit GbbmFormat(const gbbm::Layout& layout, Args&&... args)
        : BadBlockMgr(std::forward<Args>(args)...), m_layout(layout) {
        m_DataWidth = static_cast<uchar>(m_bus_width);
    }

    // ---- Initialize, in the order the schemes run it --------------------------------
    // "Unlocked area: Start block" and "RBA area: Number of blocks"; the list
    // capacity becomes RBA blocks - control blocks (kept within the device
    // so that the layout checks report a bad RBA size).
    void ReadAreaSettings(const char* unlockedOption);
    // Page buffers of every kind the scheme builds, the compositions and the
    // blank page, all 0xFF.
    void AllocatePageBuffers();
    // Moves the page buffers of `kinds` (in that order: buffer k) into the
    // host's image workspace, buffer k of socket s at workspace + (s + 4k) x
    // m_PageBytes, all 0xFF; error 545 when the workspace is smaller.
    void PlaceBuffersInWorkspace(std::span<const uchar> kinds);
    // "RBA area: Start block", "RBA area: Number of blocks", "UBA area: Start
    // block", with their log lines.
    void ReadRbaAndUba();
    void LogUnlockedStart();
    // The layout checks, in order; error 553.
    void CheckAreas();
    void ComputeUbaBlocks();
    // Puts logical blocks first..last - 1 into both host selections and commits.
    void SelectBlocks(ulong first, ulong last);

    // ---- Hooks for the schemes ----------------------------------------------------------
    // Builds a page of a kind the core does not know (cleared to 0xFF first).
    virtual void BuildSchemePage(uchar /*kind*/, int /*s*/, uchar* /*page*/) {}
    // Marks::Scheme.
    virtual void SchemeMarks(uchar /*kind*/, uchar* /*page*/) {}
    // The image page a control page takes (default: the identity mapping).
    virtual void ImagePageGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info);
    // Most listed bad blocks a socket may have; more fail it (default: the
    // layout's mapSocketLimit).
    virtual ulong MapSocketLimit() const { return m_layout.mapSocketLimit; }
    // A last pass over a composed page of one socket.
    virtual void ComposedPageDone(int /*s*/, uchar* /*page*/) {}

    // The core's own pages, into the socket's buffer of `kind`: a pool
    // control header ("ULOCKPCH" or "LOCKPCHD") naming blk, and a block map
    // (kind 3 unlocked, any other the locked one).
    void BuildHeader(uchar kind, int s, bool unlocked, ulong blk);
    void BuildBlockMap(uchar kind, int s);
    // The partition table from the settings read ("Partition Table Format
    // start size" once per entry), and the socket's partition page from it.
    void BuildPartitionTable();
    void BuildPartitionPage(int s);
    // Error "Not a special block." for kinds above the layout's basic16MaxKind.
    void RefuseKindAbove(uchar kind) const;

    const gbbm::Layout& m_layout;

private:
    uchar* Buffer(uchar kind, int s);
    const gbbm::PageLayout* FindPageLayout() const;
    const gbbm::MarkRule* FindMarks() const;
    void ApplyMarks(const gbbm::MarkRule* rule, uchar kind, uchar* page);
    void ControlPage(ulong blk, ulong page, ulong d, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info);
    void ComposeFrom(uchar* dst, ulong dstLen, const gbbm::From& what, bool piece, int s, const uchar* image);
    [[noreturn]] void RaiseNotDefinedPage() const;

    ulong m_ctrl_blk[MAX_SOCKET_NUM][gbbm::kMaxControlBlocks] = {};
    std::array<std::array<std::vector<uchar>, MAX_SOCKET_NUM>, gbbm::kKindCount> m_pages{};
    std::array<std::vector<uchar>, MAX_SOCKET_NUM> m_composite{};
    std::vector<uchar> m_blank;
    // Buffers placed in the host's workspace (null: the kind's own vector).
    std::array<std::array<uchar*, MAX_SOCKET_NUM>, gbbm::kKindCount> m_placed{};
};
