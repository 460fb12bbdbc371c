// BBMgr_MPF_NPWP ("Skip MPF NWPP", 0xED): the generic multi-partition
// placement (BBMgr_GenericMPF.h) with a bad-block table page and a status
// page of its own, per socket, in the first pages of image block 0.
//
// On-flash layout: partitions "QMP Partition n Start/End/Length" (device
// blocks; n = 1..16, each with an unused "QMP Partition n Attribute"); only
// the partitions' data and block 0 are programmed. Image block 0, pages 0,
// 1 and 2: the socket's table page; page 3: its status page; the rest of
// the block is image data. Numbers big-endian unless said otherwise:
//
//   table page   0 BA DD B1 0C, 4 c = listed bad blocks of the socket,
//                6 the c blocks (low 16 bits each, list order),
//                6 + 2c CRC-16 of bytes 0 .. 5 + 2c (low byte first),
//                rest 0xFF
//   status page  0 "STAT", 4 c, 6 00 01 00 01, 10 six zeros, 16 .. 1265
//                0xFF, 1266 four zeros, 1270 .. 2019 0xFF, 2020 CRC-16 of
//                bytes 0 .. 2019 (low byte first), rest 0xFF
//   spare (both) the BCH-8 code (bch::EncodeM13T8Msb512) of main sector k
//                (512 bytes at 512k, k = 0..3) at spare 4 + 14k, every
//                other spare byte 0xFF
//
// CRC-16: crc::params::kCrc16_8005Init4F4E. The pages are built in the
// host's image work space, socket s's table page at 2 x s x P and its status
// page at 2 x s x P + P (P = page bytes), after the work space is filled
// with 0xFF. The page needs 2048 main bytes and 60 spare bytes at least,
// and room for a full table (2 x allowed bad blocks + 8 bytes). When no
// partition's data hold image block 0, it goes to device block 0.
#pragma once

#include "BBMgr_GenericMPF.h"

class BBMgr_MPF_NPWP : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;
    using BBMgr_GenericMPF::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_MPF_NPWP>(params); }

    static constexpr ulong kTablePages = 3;   // pages 0 .. 2 of image block 0
    static constexpr ulong kStatusPage = 3;
    static constexpr ulong kMinMainBytes = 2048;
    static constexpr ulong kMinSpareBytes = 60;
    static constexpr ulong kStatusCrcAt = 2020;

    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    // The base check and, when it passes, the maps; then, whatever the
    // result, the generated pages of every socket.
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    ushort* GetSpecialBBmark() override { return nullptr; }
    ~BBMgr_MPF_NPWP() override;

    // Socket s's table and status pages in the work space (null before
    // Initialize).
    const uint8_t* TablePage(int s) const { return m_WorkSpace == nullptr ? nullptr : m_WorkSpace + 2 * s * PageBytes(); }
    const uint8_t* StatusPage(int s) const { return TablePage(s) == nullptr ? nullptr : TablePage(s) + PageBytes(); }

protected:
    const MpfSites& Sites() const override;
    const char* FileName() const override;
    // The 64 options (Start, End, Length and Attribute of each partition),
    // then the generic start and length checks.
    void ReadPartitions() override;
    // Every block out, block 0 in, the used partitions' data in, one commit.
    void PlanProgramRange() override;
    // The page checks, then the work space (545 below 8 x P bytes).
    void CheckPageSize() override;
    void BuildSpecialBBMark() override {}
    void MapBlocks() override;

private:
    ulong PageBytes() const { return m_mainarea_sz_bytes + m_spare_sz_bytes; }
    void BuildPages();
    void SectorCodes(uint8_t* page) const;

    uint8_t* m_WorkSpace = nullptr;
    ulong m_WorkSpaceSize = 0;
};
