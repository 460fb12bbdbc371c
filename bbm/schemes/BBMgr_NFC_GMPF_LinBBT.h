// BBMgr_NFC_GMPF_LinBBT ("Multi-Partition w NFC an BBT", 0xA0): the generic
// multi-partition placement (BBMgr_GenericMPF.h) with a Linux-MTD style
// bad-block table page written as an i.MX-type NAND flash controller stores
// it, on page 0 of every block of the last used partition.
//
// On-flash layout (N device blocks, at most 2048 so that the table fits the
// first sector's data):
//   - the partitions "QMP Partition 1..16 Start/End/Length" as
//     BBMgr_GenericMPF places them;
//   - the table area: image blocks from the last used partition's start on
//     (none when that is partition 1, or when no partition is used); page 0
//     of each of them is the socket's table page instead of the image's,
//     its other pages the image's;
//   - the table page, in device byte order: bytes 0 .. 511 the table bits
//     (block b in bits 2(b mod 4), 2(b mod 4) + 1 of byte b / 4, 11 good,
//     00 listed bad, the rest 0xFF); at 512 "Bbt0", the version 0x01, 0xFF,
//     0xFF on an 8-bit bus, "bB0t", 0xFF, 0x01 on a 16-bit bus (the
//     controller reads that bus's bytes in pairs); at 519 .. 527 the
//     Reed-Solomon sector code (SectorRs.h) of bytes 0 .. 518; the rest
//     0xFF. Only the first sector carries a code and nothing is rearranged.
//
// Factory marks: the controller's descriptor (spare byte 0 and 53 on 8-bit
// devices, words 0 and 5 on 16-bit ones); bad blocks are filled with zeros.
// A block a socket's map leaves unmapped is neither programmed nor read on
// that socket.
#pragma once

#include <array>

#include "BBMgr_GenericMPF.h"
#include "HostBuffer.h"

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_NFC_GMPF_LinBBT>(params); }

    static constexpr ulong kMaxBlocks = 2048;  // table bits within the first sector's data
    static constexpr ulong kEccWork = 16;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override { BlockNumTranslate(logBlk, phys, 0); }
    void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int FillBadBlocksWithZeros() override { return 1; }
    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_mark.data(); }
    ~BBMgr_NFC_GMPF_LinBBT() override;

    ulong TableAreaStart() const { return m_tableStart; }
    const uchar* TablePage(int s) const { return m_tables[s].get(); }

private:
    void BuildTablePage(int s);

    std::array<ushort, BBMgr_NFC_ECC_Multiple_Parition::kNfcEntries> m_mark =
        BBMgr_NFC_ECC_Multiple_Parition::NfcDescriptor(*this, kWidthSite, kFileName);
    ulong m_tableStart = 0;
    HostArray<uchar> m_tables[MAX_SOCKET_NUM];
    HostArray<uchar> m_ecc[MAX_SOCKET_NUM];

    static constexpr ErrorSite kWidthSite{errs::kSetting, 186};
    static constexpr const char kFileName[] = "BBMgr_NFC_GMPF_LinBBT";
};
