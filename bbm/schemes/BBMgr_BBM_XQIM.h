// BBMgr_BBM_XQIM ("BBM XQIM", 0x4B): the 16-partition placement with a
// two-bit bad-block table in each socket's two highest good blocks and a
// block head in the first three blocks of two partitions, every generated
// page carrying the XQIM sector codes (XqimCodes.h). On devices that carry
// its table the bad blocks are read back from it at power-up.
//
// On-flash layout (N device blocks, pages of 2048 main bytes, 64 pages per
// block; N at most 8176):
//   - the partitions "QMP Partition 1..16 Start/End/Length" as the
//     16-partition scheme places them (BBMgr_QualcommMPF.h), every partition
//     ending below N - 2, image pages unchanged;
//   - table blocks: logical N - 1 (primary) and N - 2 (mirror) go to the
//     socket's highest good block and the next good one below it. Page 0
//     holds the table image in its main area: block b's two bits in table
//     byte b / 4 (bits 2(b mod 4) and 2(b mod 4) + 1, 11 good, 00 bad), every
//     4-byte group stored reversed, so table byte t lies at page byte
//     4(t / 4) + 3 - (t mod 4); bytes 2044 .. 2047 the word CRC of the first
//     511 words (read least significant byte first from the stored page),
//     least significant byte first. Spare: 0xFF, the sector chunks, and at
//     spare bytes 8 .. 12 "Bbt0" 0x01 (primary) or "1tbB" 0x01 (mirror). The
//     other pages of the two blocks are the image's;
//   - head blocks: the first three blocks of partitions B and B + 1
//     ("XQIM: BlockHeadStartPartition", from 1). Page p carries bytes
//     2048p .. 2048p + 2047 of the socket's block head of 32768 words stored
//     least significant byte first: word 0 the version ("XQIM: SwVersion"),
//     word 1 + j for j < T ("XQIM: TotalBlocks") the device block of logical
//     block start(B) + 3 + j less that of start(B), zeros, and word 32767
//     the word CRC of words 0 .. 32766. Spare: 0xFF and the sector chunks.
//   The page bytes are programmed as built, on either bus width: no pair of
//   bytes is exchanged on a 16-bit bus, and the read-back takes them in the
//   same order.
//
// Read-back (table style): page 0 of logical blocks N - 1 and N - 2; a
// primary signature always counts, a mirror only while the socket has no
// table; every entry other than 11 reads bad (blocks at or past N are
// ignored). The CRC is not checked here: a flipped bit can retire a good
// block but never free a bad one. Sockets without a table among sockets
// with one fail with 0x4242.
#pragma once

#include "BBMgr_QualcommMPF.h"
#include "HostBuffer.h"

class BBMgr_BBM_XQIM : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;
    using BBMgr_QualcommMPF::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_BBM_XQIM>(params); }

    static constexpr ulong kMain = 2048;
    static constexpr ulong kPages = 64;
    static constexpr ulong kTableBytes = 2048;
    static constexpr ulong kCrcAt = kTableBytes - 4;
    static constexpr ulong kMaxBlocks = 4 * kCrcAt;  // 8176: entries up to the CRC word
    static constexpr ulong kHeadWords = 32768;
    static constexpr ulong kHeadBytes = 4 * kHeadWords;
    static constexpr ulong kHeadBlocks = 3;            // per head partition
    static constexpr ulong kMaxTotalBlocks = kHeadWords - 2;
    static constexpr ulong kSignatureAt = 8;           // in the spare area
    static constexpr ulong kSignatureBytes = 5;
    static constexpr ulong kWorkExtra = 100;
    static constexpr int kReadBackPages = 2;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    ushort* GetSpecialBBmark() override { return nullptr; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int index, ushort** pages) override;
    int BB_TableGetNumPages() override { return kReadBackPages; }
    int BB_GetBadBlockInfo(uchar* table) override;
    ~BBMgr_BBM_XQIM() override;

    // The socket's table block for logical block N - 1 (primary) or N - 2
    // (mirror); 553 for any other block.
    ulong GETBBTBLOCK(int s, ulong blk) const;
    // "Bbt0" 0x01 (blk N - 1) or "1tbB" 0x01 (blk N - 2) at spare bytes
    // 8 .. 12 of page; 553 for any other block.
    void SetSpareBBTSignature(uchar* page, ulong blk) const;
    // Every sector's chunk of page (main then spare), through a 512-byte
    // host scratch buffer.
    void SetSpareECC(uchar* page);
    // Read-back page words into page bytes in the order the scheme wrote
    // them (553 "Flexmemcpy Error\n" for widths other than 8 and 16).
    void Flexmemcpy(uchar* dst, const ushort* src, ulong words, uchar width);

    ulong SwVersion() const { return m_swVersion; }
    ulong TotalBlocks() const { return m_totalBlocks; }
    ulong HeadPartition() const { return m_headPartition; }
    // Logical block of head block i (0 .. 5).
    ulong HeadBlock(ulong i) const;
    bool IsHeadBlock(ulong blk) const;
    const uchar* TableImage(int s) const { return m_table[s].get(); }
    const uchar* BlockHead(int s) const { return m_head[s].get(); }
    ulong TableFoundBlock(int s) const { return m_foundBlock[s]; }
    int FoundIndex() const { return m_foundIndex; }

protected:
    const MpfSites& Sites() const override;
    const char* FileName() const override;
    // The geometry and the maps first, then the 48 settings with the
    // refusal of partitions reaching the table blocks.
    void ReadPartitions() override;
    void CheckPageSize() override {}
    void BuildSpecialBBMark() override {}

private:
    // Socket s's table image from its bad-block list; false without its buffer.
    bool mapBBT(int s);
    // Socket s's block head from its map; false without its buffer.
    bool GenerateBlockHead(int s);
    // The table blocks into the maps and the check that neither holds
    // programmed data; false when the host answered "stop".
    bool PlaceTables();
    void ReadHeadSettings();
    void AllocateBuffers();
    // The generated page of socket s into its work buffer.
    uchar* BuildPage(int s, const uchar* main, bool table, ulong blk);

    ulong m_swVersion = 0;
    ulong m_totalBlocks = 0;
    ulong m_headPartition = 2;
    bool m_headChecked = false;  // the head settings passed their checks
    ulong m_debugLevel = 0;
    ulong m_primary[MAX_SOCKET_NUM] = {partition::kNoBlock, partition::kNoBlock, partition::kNoBlock,
                                       partition::kNoBlock};
    ulong m_mirror[MAX_SOCKET_NUM] = {partition::kNoBlock, partition::kNoBlock, partition::kNoBlock,
                                      partition::kNoBlock};
    int m_foundIndex = -1;
    ulong m_foundBlock[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    HostArray<uchar> m_table[MAX_SOCKET_NUM];
    HostArray<uchar> m_work[MAX_SOCKET_NUM];
    HostArray<uchar> m_head[MAX_SOCKET_NUM];
    HostArray<uchar> m_readBack[MAX_SOCKET_NUM];
    HostArray<uchar> m_marks;
};
