// BBMgr_SAMSUNG_Pocketmory ("Samsung PocketMory Filesystem", 0x6F): the
// image of a PocketMory target, cut by 28 settings into seven areas that
// repeat in up to four banks.
//
// Per bank b (logical start Ab = b (E7 + 1), device start Bb = b D / n; the
// area numbers S, E, L are bank-relative):
//   area 1  identity; device block Bb must be good; page 126 of logical
//           block Ab is the status page (devices of more than 126 pages);
//   area 2  the TOC: logical Ab + S2 on the first good block of S2 .. E2 - 1;
//   area 3  (bank 0) logical pairs packed on good pairs from S3 on;
//   area 4  a bad block goes to S6 + Bb + i, i the bad-map entry that holds
//           its device number modulo Q = (D / h) / 2;
//   area 5  logical Ab + S5 on S5 + j, j the first good one of the four
//           context candidates; its page 0 is the VFL context page;
//   area 6  the reserved blocks;
//   area 7  as area 4; the bank ends at E7.
// VFL context page: main area 0x00 with the 2012-byte record (VflCxt
// below, little-endian fields) from byte 0. Status page: main area 0xFF
// with the four candidate status bytes from byte 0. Both carry the spare
// parity of PocketMoryEcc.h (kind 1 and 0). Every other page comes from
// the image; a page that is 0xFF over main and spare is not programmed.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "PocketMoryEcc.h"

// The VFL context record, as the target reads it (little-endian fields).
namespace vflcxt {
constexpr uint32_t kBytes = 2012;
constexpr uint32_t kBank = 0;          // u32 bank index
constexpr uint32_t kList = 4;          // 65 u16
constexpr uint32_t kListEntries = 65;
constexpr uint32_t kListUsed = 10;     // S7 / f + i, the rest 0xFFFF
constexpr uint32_t kZero134 = 134;     // u16 0
constexpr uint32_t kOnes136 = 136;     // u32 0xFFFFFFFF
constexpr uint32_t kChoice = 140;      // u32 (j + 3) mod 4, 3 without a candidate
constexpr uint32_t kBadCount = 144;    // u16
constexpr uint32_t kZero146 = 146;     // u16 0
constexpr uint32_t kZero148 = 148;     // u16 0
constexpr uint32_t kBadCountF = 150;   // u16 the count, halved (rounded up) with f = 2
constexpr uint32_t kBadMap = 152;      // 800 u16
constexpr uint32_t kBadMapEntries = 800;
constexpr uint32_t kBitmap = 1752;     // 256 bytes
constexpr uint32_t kBitmapBytes = 256;
constexpr uint32_t kStatus = 2008;     // 4 bytes: 0 good, 1 bad, 0xFF not examined
constexpr uint32_t kCandidates = 4;
}  // namespace vflcxt

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    static constexpr int kAreas = 7;
    static constexpr int kSettings = 4 * kAreas;
    static constexpr int kMaxBanks = 4;
    static constexpr ulong kStatusPage = 126;
    static constexpr ulong kMaxArea5 = 8;     // two blocks per status byte
    static constexpr ulong kMaxArea6 = vflcxt::kBadMapEntries;

    BBMgr_SAMSUNG_Pocketmory(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                             ulong main_words, ulong spare_words, FlashProgAPI* api, uchar dev_width, ulong a,
                             ulong b, ulong c, ulong d, ulong e, ulong markOffset);
    ~BBMgr_SAMSUNG_Pocketmory() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_SAMSUNG_Pocketmory>(p); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_img_blocks; }
    ulong NumBlocksReadGet() override { return m_img_blocks; }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    void MapBlocks();
    void MakeVFLCxtLs();
    // 0 when blk is one of the socket's listed bad blocks, 1 otherwise.
    int CheckInitialBad(ulong blk, ulong socket) const { return IsListed(static_cast<int>(socket), blk) ? 0 : 1; }

    // The spare parity (PocketMoryEcc.h).
    static void enc_reg(int len, const uchar* data, uchar* parity);
    static void enc_mult(uchar f, uchar* p0, uchar* p1, uchar* p2, uchar* p3, uchar* p4, uchar* p5, uchar* p6);
    void MakeSpareData(const uchar* page, uchar* spare, uchar kind) const;

    // For tests: the record of socket s and bank b (null before Initialize).
    const uchar* VFLCxt(int s, int b) const { return m_pVFLCxt[s][b].get(); }
    ulong Banks() const { return m_dwTotBankNum; }

    // Settings and what Initialize derives from them.
    ulong m_dwPad[kAreas] = {};
    ulong m_dwAreaStart[kAreas] = {};
    ulong m_dwAreaEnd[kAreas] = {};
    ulong m_dwAreaLength[kAreas] = {};
    ulong m_dwAreaOption[kAreas] = {};
    ulong m_dwBankPhyStart[kMaxBanks] = {};
    ulong m_dwBankLogStart[kMaxBanks] = {};
    ulong m_dwTotBankNum = 0;
    static const char* const m_settingNames[kSettings];

private:
    ulong Step() const;     // f: 2 when bits 16..19 of O1 are set
    ulong Modulus() const;  // Q
    // The device block that a logical block y of bank b of areas 4 and 7
    // goes to on socket s; false (the socket failed) when it has none.
    bool ReplaceFromBadMap(int s, int b, ulong y, ulong* phys);
    // Fails socket s with the host after logging the formatted text.
    void FailSocket(int s, const char* format, ...) __attribute__((format(printf, 3, 4)));

    HostArray<ulong> m_pdwBlockMap[MAX_SOCKET_NUM];
    HostArray<uchar> m_pPageBuf[MAX_SOCKET_NUM];
    HostArray<uchar> m_pBlankPage;
    HostArray<uchar> m_pVFLCxt[MAX_SOCKET_NUM][kMaxBanks];
    // Sockets whose bad map ran out of entries in MakeVFLCxtLs.
    bool m_badMapFull[MAX_SOCKET_NUM] = {};
};
