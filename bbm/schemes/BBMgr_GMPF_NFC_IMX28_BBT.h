// BBMgr_GMPF_NFC_IMX28_BBT ("Generic MPF NFC IMX28 BBT", 0x119): the i.MX NFC
// family's member for devices an i.MX28 boot ROM starts from. No "Bbt0"
// table: the boot ROM's own structures in the image's first blocks.
//
// On-flash layout (defaults in brackets):
//   blocks 0 .. FCB copies - 1 [0 .. 3]      FCB copies, from the image as
//                                            they are (the image's FCB in
//                                            block 0, page 0 is checked)
//   blocks FCB copies .. FW start - 1 [4 .. 7]
//                                            DBBT copies: with "iMX DBBT
//                                            Create?" set, page 0 (header)
//                                            and page 4 (bad-block list) of
//                                            each are the socket's own
//   FW start on [8 ..]                       firmware
// Pages in the BCH layout (Imx28Ecc.h): 10 metadata bytes, chunks of 512
// data and 13 code bytes. Header page: the image's, with the inverted byte
// sum of 14 .. 521 at 10, "DBBT" at 14, the socket's listed count c at 22
// and (4c) / 2048 + 1 at 26 (little-endian), then every chunk's code.
// List page (only when c > 0): 0x00, nine 0xFF, four 0x00, c at 14, the
// listed blocks at 18 + 4j (little-endian), 0xFF at the page offset equal
// to the main-area words, 0x00 elsewhere, then the codes. At most 126
// blocks fit before chunk 0's code. On a 16-bit bus the pairs of a
// generated page are exchanged after its codes.
//
// Partitions 0 and (with the DBBT created) 1 keep every image block on its
// own device block, and a block bad on a socket is not written there; later
// partitions skip bad blocks. An optional chip-ID page (page 0 of image
// block "ChipID-Sector") carries the 32-byte "SIGNATURE".
//
// Power-up: pages 0 .. 4 of blocks 4 .. 8 are read; a socket's table is a
// header with its count and, for a count above 0, the list page of that
// count. Sockets without one among sockets with one fail (0x4242).
#pragma once

#include "BBMgr_NfcFamily.h"

class BBMgr_GMPF_NFC_IMX28_BBT : public BBMgr_NfcFamily {
public:
    using BBMgr_NfcFamily::BBMgr_NfcFamily;
    using BBMgr_NfcFamily::BlockNumTranslate;

    static constexpr ulong kSignatureBytes = 32;
    static constexpr ulong kMaxListed = 126;  // list entries before chunk 0's code
    static constexpr int kScanPages = 25;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_GMPF_NFC_IMX28_BBT>(params); }
    ~BBMgr_GMPF_NFC_IMX28_BBT() override;

    void NewDevicesNotify() override { BadBlockMgr::NewDevicesNotify(); }
    bool BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override { return 0; }
    int BBMDisturbBlankCheck() override { return 1; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int index, ushort** pages) override;
    int BB_TableGetNumPages() override { return kScanPages; }
    int BB_GetBadBlockInfo(uchar* table) override;

    // ---- State, for tests ----
    ulong FWStartBlock() const { return m_FWStartBlock; }
    ulong FCBCopies() const { return m_FCBCopies; }
    ulong DBBTCreate() const { return m_DBBTCreate; }
    ulong ChipIDProgramming() const { return m_ChipIDProgramming; }
    ulong ChipIDBlock() const { return m_ChipIDBlock; }
    const uchar* ChipIDSignature() const { return m_ChipIDSignature; }
    bool Programming() const { return m_programming; }

protected:
    const Traits& Member() const override;
    ulong TableCapacity() const override { return 0xFFFFFFFFu; }
    void LogBuildLine() override;
    void CheckTableRoom() override;
    bool WalksPartition(int n) const override { return n >= SkipsFrom(); }
    bool PlacedFromStart(int n) const override { return m_BBTEnabled != 0 || n != m_NumPartitions - 1; }
    void PlanTableBlocks() override;
    void MapTablePartition(int s, int n, const ulong* bad, ulong count) override;
    bool IsShort(int n, const partition::PartitionSpec& p, ulong inSpan) const override;
    void ShortageLine(char* text, size_t size, int n, int dut) const override;
    void CheckFaultLine(int n, CheckFault fault, const partition::PartitionSpec& p) override;
    ulong TableImageBlocks(ulong* /*out*/) const override { return 0; }
    bool Recognise(int /*s*/, const uchar* /*page*/) const override { return false; }
    void MemberPage(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void DebugOutput() override { LogPartitions(true, false); }
    void MappedLine(int s, ulong b) override;

private:
    // The first partition that skips bad blocks.
    int SkipsFrom() const { return m_DBBTCreate != 0 ? 2 : 1; }
    void CheckFcb(ulong blk, ulong page, const uchar* image);
    void BuildHeaderPage(int s, uchar* buf, ulong blk, ulong page);
    bool BuildListPage(int s, uchar* buf);
    void BuildChipIdPage(uchar* buf, ulong blk, ulong page);
    uint32_t Checksum(const uchar* page, uchar* out, ulong first, ulong count);

    ulong m_BBTEnabled = 0;
    ulong m_FWStartBlock = 8;
    ulong m_FCBCopies = 4;
    ulong m_DBBTCreate = 0;
    ulong m_DBBTCopies = 4;
    ulong m_ChipIDProgramming = 0;
    ulong m_ChipIDBlock = 4096;
    uchar m_ChipIDSignature[kSignatureBytes] = {};
    bool m_programming = false;  // the image's FCB checksum matched (this device set)
    bool m_once = false;         // the DBBT line written (this device set)
    // The scan, per socket: a header seen, its count, a list page taken,
    // and a table that cannot be the scheme's.
    bool m_header[MAX_SOCKET_NUM] = {};
    bool m_list[MAX_SOCKET_NUM] = {};
    bool m_broken[MAX_SOCKET_NUM] = {};
    char m_text[128] = {};
};
