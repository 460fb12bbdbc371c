// BBMgr_NfcFamily: the frame of the i.MX NAND flash controller (NFC) scheme
// family. Each member places a partitioned image as the controller's
// software reads it and leaves an on-flash bad-block table (or its boot
// ROM's structures) that the target trusts instead of the factory marks;
// the frame holds everything they share, each member its pages and rules.
//
// On-flash layout common to the members:
//   - up to 16 partitions from "QMP Partition n Start/End/Length" (n = 1 ..
//     16, all required; Start 0xFFFFFFFF = not in use; the used ones are
//     partitions 1 .. k without holes); a walked partition's `length` image
//     blocks go, per socket, to the span's good blocks in order;
//   - image block b is device block b wherever no walk moves it (the maps
//     start as the identity); a partition a member keeps in place programs
//     each image block into its own device block, except where that block
//     is bad or holds the socket's table: then that socket gets nothing;
//   - the table blocks among the device's last four blocks; the table page
//     is page 0, two bits per block (00 bad), its position and pattern the
//     member's.
//
// Power-up: the table-style scan reads page 0 of the last four device
// blocks of every active socket; a page the member recognises gives that
// socket's bad blocks (only the pair 11 is good). Sockets without a table
// among sockets with one fail (0x4242). A table that marks its own block
// applies the table-block rule (by debug level).
//
// The pieces a member gives (virtuals and its Traits):
//   Member()            file name, build line, error sites, check form, texts
//   LogBuildLine        its build line (default "<class> was built on ...")
//   TableCapacity, CheckTableSize
//                       blocks the member's table page holds, and the refusal
//   WalksPartition      partitions that are walked (the rest: MapTablePartition)
//   PlacedFromStart     partitions whose first blocks go into the range
//   MapTableBlocks      the table blocks after the partitions
//   CheckTableRoom      its own layout check after the partition checks
//   PlanTableBlocks     the table blocks' part of the program range
//   TableImageBlocks    the image blocks that hold tables (for the in-place rule)
//   Recognise, TableByteAt, ScanStart, PageRead, Recognised, ScanResult,
//   OwnBlockMarked      the scan: the pattern, table byte k's page offset, its
//                       lines, when the scan stops, the table-block rule
//   MemberPage          the member's own pages (the table pages)
//   DebugOutput         what it logs after the maps are built
#pragma once

#include <cstddef>

#include "BBMgr_Qualcomm.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"

class BBMgr_NfcFamily : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    using BBMgr_Qualcomm::BlockNumTranslate;

    static constexpr int kPartitions = 16;
    static constexpr int kTablePages = 4;        // the last four device blocks, page 0
    static constexpr ulong kSpecialMarkEntries = 64;
    static constexpr ulong kShortageFlag = 1;    // SocketFailStatusSet flag of a shortage
    static constexpr ulong kMixedValue = 0x4242;  // a socket without a table among sockets with one
    static constexpr ulong kTablePartitionFlag = 0x4444;
    static constexpr ulong kTableBlocksFlag = 0x5555;

    // Which of the family's two forms of the partition checks a member uses.
    enum class CheckForm {
        kFirstGeneration,  // end < start for every partition; overlap when start is set
        kLater,            // every check only when end is set
    };

    struct Sites {
        ErrorSite missing;     // 553 "Missing parameter: %s"
        ErrorSite checks;      // 553 the partition checks
        ErrorSite tooLarge;    // 553 a table larger than its page
        ErrorSite room;        // 553 the member's own layout check
        ErrorSite alloc;       // 553 "Malloc is not successful."
        ErrorSite width;       // 553 the descriptor's bus width
        ErrorSite markOffset;  // 553 "Bad Block Marker Offset is beyond the spare area."
        ErrorSite flex;        // 553 "Flexmemcpy Error\n"
        ErrorSite blockNum;    // 552 "Wrong Block # Passed In"
        ErrorSite prototype;   // 552 the image's table prototype
        ErrorSite assertEnd;   // 32 "assert failed: endPart<m_dev_blocks"
        ErrorSite assertStart; // 32 "assert failed: logBlock>=0"
    };

    struct Texts {
        const char* lengthExceeds = "Partition length exceeds partition size.";
        const char* width = "device data width specified nither 16 nor 8!?";
        const char* assertEnd = "assert failed: endPart<m_dev_blocks";
        const char* assertStart = "assert failed: logBlock>=0";
    };

    struct Traits {
        const char* file;       // source file name of the errors
        const char* className;  // the build line's name
        CheckForm checks;
        Sites sites;
        Texts texts;
        const partition::OptionNames* names;
    };

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_dev_blocks; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_pSpecialBBMark.get(); }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int index, ushort** pages) override;
    int BB_TableGetNumPages() override { return kTablePages; }
    int BB_GetBadBlockInfo(uchar* table) override;
    ~BBMgr_NfcFamily() override;

    // ---- The family's other operations ----------------------------------------
    bool IsPartitionUsed(ulong n) const { return n < kPartitions && m_parts[n].start != partition::kUnused; }
    // Exchanges the two bytes of each pair whose first index is below len.
    static void SwapEndianBuff(uchar* buf, ulong len);
    // The page words as the scan hands them into bytes: width 0 the bus
    // width, words 0 a page's words; 16: each word as its high then its low
    // byte; 8: each word's low byte; any other width stops the job (553).
    void Flexmemcpy(uchar* dst, const ushort* src, ulong words, uchar width);
    void PrintPartitionTable(int s, int n);
    void PrintMappedBlocks(int s);

    // ---- State, for tests --------------------------------------------------------
    int NumPartitions() const { return m_NumPartitions; }
    ulong DebugLevel() const { return m_DebugLevel; }
    int TableFoundIndex() const { return m_TableFoundIndex; }
    ulong TableBlock(int s) const { return m_TableBlock[s]; }
    const uchar* TableBadBlocks() const { return m_pTableBadBlocks.get(); }
    const uchar* TablePageBuf(int s) const { return m_pTablePageBuf[s].get(); }
    const partition::PartitionSpec& Partition(int n) const { return m_parts[n]; }
    ulong PartBadBlocks(int s, int n) const { return m_PartBadBlocks[s][n]; }
    const partition::BlockMaps& Maps() const { return m_maps; }

protected:
    virtual const Traits& Member() const = 0;
    virtual ulong TableCapacity() const = 0;
    virtual bool WalksPartition(int /*n*/) const { return true; }
    // Partitions whose first `length` blocks the frame puts into the range.
    virtual bool PlacedFromStart(int /*n*/) const { return true; }
    virtual void MapTablePartition(int /*s*/, int /*n*/, const ulong* /*bad*/, ulong /*count*/) {}
    virtual void MapTableBlocks(int /*s*/, const ulong* /*bad*/, ulong /*count*/) {}
    virtual void CheckTableRoom() {}
    virtual void PlanTableBlocks() {}
    // The image blocks that hold tables, into out (at most 2); the count.
    virtual ulong TableImageBlocks(ulong* out) const = 0;
    // Whether socket s's page (device order) is a table page of the member.
    virtual bool Recognise(int s, const uchar* page) const = 0;
    // The page offset of table byte k.
    virtual ulong TableByteAt(ulong k) const { return k; }
    virtual void ScanStart(int /*index*/) {}
    virtual void Recognised(int /*s*/, ulong /*blk*/, int /*index*/) {}
    virtual int ScanResult(int /*index*/) const { return 1; }
    // A table page that marks its own block bad (the table-block rule).
    virtual void OwnBlockMarked(int s, ulong blk, int index, ulong offset);
    // The member's own pages, after the base page mapping.
    virtual void MemberPage(ulong /*blk*/, ulong /*page*/, DATA_MODE_E& /*mode*/, uchar* /*ptrs*/[4],
                            ImagePageInfo& /*info*/) {}
    virtual void DebugOutput() {}
    // The partition rows of every active socket (3 down to 0), then, when
    // mapped, the mapped-block lines (active sockets only when activeOnly).
    void LogPartitions(bool mapped, bool activeOnly);
    // The shortage line of partition n on socket label dut.
    virtual void ShortageLine(char* text, size_t size, int n, int dut) const;

    // The size check of the member's table (default: 553 when the device
    // has more blocks than TableCapacity).
    virtual void CheckTableSize();
    // A candidate page as read, before it is recognised (its lines).
    virtual void PageRead(int /*s*/, int /*index*/, const uchar* /*page*/) {}
    // "Debug Messages in Eventlog" into m_DebugLevel (kept when missing).
    void ReadDebugLevel();
    // Fails socket s with the host (operation 6, value, flag) after the line;
    // remembers a "stop" answer and the socket.
    void FailSocket(int s, ulong value, ulong flag, const char* text);
    // The build line: "<class> was built on <date> <time>".
    virtual void LogBuildLine();
    // The module's build date and time, apart.
    static void BuildDateTime(char* date, size_t dateSize, const char** time);
    // The table page of socket s (page bytes).
    uchar* TablePage(int s) { return m_pTablePageBuf[s].get(); }

    partition::PartitionSpec m_parts[kPartitions]{};
    int m_NumPartitions = 0;  // 1 + the last used partition; 0 when none
    ulong m_DebugLevel = 0;
    ulong m_PartBadBlocks[MAX_SOCKET_NUM][kPartitions]{};
    partition::BlockMaps m_maps;
    HostArray<ushort> m_pSpecialBBMark;
    HostArray<uchar> m_pTablePageBuf[MAX_SOCKET_NUM];
    HostArray<uchar> m_pTableBadBlocks;  // bit s: socket s's table marks the block bad
    HostArray<uchar> m_listedMask;       // bit s: the block is in socket s's list
    int m_TableFoundIndex = -1;
    ulong m_TableBlock[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    unsigned m_failedMask = 0;      // sockets the maps failed (until the next maps)
    unsigned m_scanFailedMask = 0;  // sockets the scan failed (until the next scan)
    bool m_hostStopped = false;     // a failure of the maps answered 0
    bool m_scanStopped = false;     // a failure of the scan answered 0

private:
    void ReadPartitions();
    void CheckPartition(int n, const partition::PartitionSpec& p);
    void PlanProgramRange();
    void MapBlocks();
    void BuildSpecialBBMark();
};
