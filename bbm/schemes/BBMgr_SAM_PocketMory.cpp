#include "BBMgr_SAM_PocketMory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using ulong = BadBlockMgr::ulong;
using uchar = BadBlockMgr::uchar;
using ErrorSite = BadBlockMgr::ErrorSite;

constexpr const char kFile[] = "..\\BBMgr_SAM_PocketMory";

constexpr ErrorSite kErrMissing{errs::kSetting, 152};
constexpr ErrorSite kErrEndBeyondDevice{errs::kSetting, 157};
constexpr ErrorSite kErrOverlap{errs::kSetting, 171};
constexpr ErrorSite kErrArea5{errs::kSetting, 174};
constexpr ErrorSite kErrArea6{errs::kSetting, 177};
constexpr ErrorSite kErrBanks{errs::kSetting, 180};
constexpr ErrorSite kErrImage{errs::kSetting, 183};
constexpr ErrorSite kErrPageSize{errs::kSetting, 186};
constexpr ErrorSite kErrAlloc{errs::kSetting, 230};
constexpr ErrorSite kErrTranslate{errs::kOutOfRange, 262};

constexpr ulong kUnsetEnd = 0xFFFFFFFFu;
constexpr ulong kFailFlag = 1;

// Areas by their number 1..7.
constexpr int A(int k) { return k - 1; }

}  // namespace

const char* const BBMgr_SAMSUNG_Pocketmory::m_settingNames[kSettings] = {
    "PocketMory 1 Start", "PocketMory 1 End", "PocketMory 1 Length", "PocketMory 1 Option",
    "PocketMory 2 Start", "PocketMory 2 End", "PocketMory 2 Length", "PocketMory 2 Option",
    "PocketMory 3 Start", "PocketMory 3 End", "PocketMory 3 Length", "PocketMory 3 Option",
    "PocketMory 4 Start", "PocketMory 4 End", "PocketMory 4 Length", "PocketMory 4 Option",
    "PocketMory 5 Start", "PocketMory 5 End", "PocketMory 5 Length", "PocketMory 5 Option",
    "PocketMory 6 Start", "PocketMory 6 End", "PocketMory 6 Length", "PocketMory 6 Option",
    "PocketMory 7 Start", "PocketMory 7 End", "PocketMory 7 Length", "PocketMory 7 Option",
};

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk,
                                                   ulong blk_bad_max, ulong main_words, ulong spare_words,
                                                   FlashProgAPI* api, uchar dev_width, ulong a, ulong b, ulong c,
                                                   ulong d, ulong e, ulong markOffset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, dev_width, a, b,
                  c, d, e, markOffset) {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() { dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n"); }

// ---------------------------------------------------------------------------
// The spare parity.

void BBMgr_SAMSUNG_Pocketmory::enc_reg(int len, const uchar* data, uchar* parity) {
    pocketmory::EncReg(data, len < 0 ? 0 : static_cast<uint32_t>(len), parity);
}

void BBMgr_SAMSUNG_Pocketmory::enc_mult(uchar f, uchar* p0, uchar* p1, uchar* p2, uchar* p3, uchar* p4, uchar* p5,
                                        uchar* p6) {
    uchar p[pocketmory::kParityBytes];
    pocketmory::EncMult(f, p);
    uchar* out[] = {p0, p1, p2, p3, p4, p5, p6};
    for (uint32_t i = 0; i < pocketmory::kParityBytes; ++i) *out[i] = p[i];
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const uchar* page, uchar* spare, uchar kind) const {
    pocketmory::MakeSpareData(page, m_mainarea_sz_bytes, spare, m_spare_sz_bytes, kind);
}

// ---------------------------------------------------------------------------
// Settings.

BadBlockMgr::ulong BBMgr_SAMSUNG_Pocketmory::Step() const {
    return (m_dwAreaOption[A(1)] & 0x000F0000u) != 0 ? 2 : 1;
}

BadBlockMgr::ulong BBMgr_SAMSUNG_Pocketmory::Modulus() const {
    const ulong h = (m_dwAreaOption[A(1)] & 0xF0000000u) != 0 ? 2 : 1;
    return m_dev_blocks / h / 2;
}

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();
    FlashProgAPI& api = *m_prog_api_p;

    for (int k = 0; k < kAreas; ++k) {
        ulong* dst[4] = {&m_dwAreaStart[k], &m_dwAreaEnd[k], &m_dwAreaLength[k], &m_dwAreaOption[k]};
        for (int i = 0; i < 4; ++i) SFValueGetPrivate(m_settingNames[4 * k + i], dst[i], kErrMissing.line, kFile);
        if (m_dwAreaEnd[k] > m_dev_blocks && m_dwAreaEnd[k] != kUnsetEnd)
            Raise(kErrEndBeyondDevice, kFile, "Partition End Address exceeds device size.");
    }

    const ulong o1 = m_dwAreaOption[A(1)];
    m_dwTotBankNum = 1;
    if ((o1 & 0x0F000000u) != 0) m_dwTotBankNum *= 2;
    if ((o1 & 0xF0000000u) != 0) m_dwTotBankNum *= 2;
    dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));

    // What the target's layout takes for granted and the walks below rely
    // on: ascending areas (no negative gap), the record's fixed tables, and
    // every logical and device block they touch inside the device.
    const ulong* S = m_dwAreaStart;
    const ulong* L = m_dwAreaLength;
    const uint64_t bankSize = uint64_t{m_dwAreaEnd[A(7)]} + 1;
    bool ascending = uint64_t{S[A(7)]} + L[A(7)] <= bankSize;
    for (int k = 1; k < kAreas; ++k) ascending = ascending && S[k] >= uint64_t{S[k - 1]} + L[k - 1];
    if (!ascending) Raise(kErrOverlap, kFile, "PocketMory areas overlap or are not ascending.");
    if (S[A(6)] - S[A(5)] > kMaxArea5) Raise(kErrArea5, kFile, "PocketMory area 5 exceeds 8 blocks.");
    if (S[A(7)] - S[A(6)] > kMaxArea6) Raise(kErrArea6, kFile, "PocketMory area 6 exceeds 800 blocks.");
    // The highest logical block the pair walks of areas 3, 4 and 7 write.
    auto walkTop = [&](int k) { return uint64_t{S[A(k)]} + (L[A(k)] & ~1u) + 1; };
    const uint64_t lastBank = (m_dwTotBankNum - 1) * bankSize;
    if (m_dwTotBankNum * bankSize > m_dev_blocks || walkTop(3) >= m_dev_blocks ||
        lastBank + walkTop(4) >= m_dev_blocks || lastBank + walkTop(7) >= m_dev_blocks || Modulus() == 0)
        Raise(kErrBanks, kFile, "PocketMory banks exceed device size.");
    if (m_img_blocks > m_dev_blocks) Raise(kErrImage, kFile, "Image blks exceed device blks");
    if (m_mainarea_sz_bytes < vflcxt::kBytes)
        Raise(kErrPageSize, kFile, "PocketMory VFL context does not fit a page.");

    for (ulong b = 0; b < m_dwTotBankNum; ++b) {
        m_dwBankLogStart[b] = b * (m_dwAreaEnd[A(7)] + 1);
        m_dwBankPhyStart[b] = b * (m_dev_blocks / m_dwTotBankNum);
    }

    // The gaps between the areas (and below area 1, and the end of area 7)
    // are not programmed; the context block always is.
    for (int k = kAreas; k >= 1; --k) {
        for (ulong b = 0; b < m_dwTotBankNum; ++b) {
            const ulong start = m_dwBankLogStart[b];
            ulong pad, top;
            if (k == 7) {
                pad = m_dwAreaEnd[A(7)] - (S[A(7)] + L[A(7)]) + 1;
                top = m_dwAreaEnd[A(7)];
            } else if (k == 1) {
                pad = S[A(1)];
                top = S[A(1)];
            } else {
                pad = S[A(k)] - (S[A(k - 1)] + L[A(k - 1)]);
                top = S[A(k)];
            }
            m_dwPad[A(k)] = pad;
            dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(b), static_cast<int>(start),
                      A(k), static_cast<int>(pad));
            // Only an empty area 7 at block 0 would reach below the bank.
            for (ulong j = 1; j <= pad && j <= top; ++j) api.BlockRangeSet(kRangeProgram, start + top - j, kBlockOut);
            api.BlockRangeSet(kRangeProgram, start + S[A(5)], kBlockIn);
        }
        api.BlockRangeSet(kRangeProgram, 0, kBlockIn);
    }
    api.BlockRangeCommit();

    const char* text = HostBuffer::kTextMallocFailed;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pdwBlockMap[s].size() != m_dev_blocks)
            m_pdwBlockMap[s].Allocate(&api, m_dev_blocks, 0xFF, kErrAlloc, kFile, text);
        m_pPageBuf[s].Allocate(&api, m_page_sz_bytes, 0xFF, kErrAlloc, kFile, text);
        for (ulong b = 0; b < m_dwTotBankNum; ++b)
            if (m_pVFLCxt[s][b].size() != vflcxt::kBytes)
                m_pVFLCxt[s][b].Allocate(&api, vflcxt::kBytes, 0xFF, kErrAlloc, kFile, text);
    }
    m_pBlankPage.Allocate(&api, m_page_sz_bytes, 0xFF, kErrAlloc, kFile, text);
}

// ---------------------------------------------------------------------------
// Bad blocks.

void BBMgr_SAMSUNG_Pocketmory::FailSocket(int s, const char* format, ...) {
    char line[kEvtLogLineMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    FailSockets(1u << s, kFailFlag, line);
}

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (ulong b = 0; b < m_dwTotBankNum; ++b) {
            const ulong blk = m_dwBankPhyStart[b];
            if (CheckInitialBad(blk, s) != 0) continue;
            char line[kEvtLogLineMax + 1];
            std::snprintf(line, sizeof line, "System block is bad, %d bad block in socket %d \n", static_cast<int>(blk),
                          SktLabel(s));
            if (FailSockets(1u << s, kFailFlag, line)) stop = true;
        }
    if (!stop) MapBlocks();
    return stop;
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    using namespace vflcxt;
    const ulong f = Step();
    const ulong* S = m_dwAreaStart;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_badMapFull[s] = false;
        for (ulong b = 0; b < m_dwTotBankNum; ++b) {
            uchar* c = m_pVFLCxt[s][b].get();
            const ulong base = m_dwBankPhyStart[b];
            auto bad = [&](ulong x) { return CheckInitialBad(x + base, s) == 0; };
            hw::store_le32(c + kBank, b);
            for (uint32_t i = 0; i < kListEntries; ++i)
                hw::store_le16(c + kList + 2 * i, static_cast<uint16_t>(i < kListUsed ? S[A(7)] / f + i : 0xFFFF));
            hw::store_le16(c + kZero134, 0);
            std::memset(c + kBitmap, 0xFF, kBitmapBytes);
            std::memset(c + kBadMap, 0, 2 * kBadMapEntries);
            hw::store_le16(c + kBadCount, 0);
            hw::store_le16(c + kZero146, 0);
            hw::store_le16(c + kZero148, 0);
            hw::store_le32(c + kChoice, 3);
            hw::store_le32(c + kOnes136, 0xFFFFFFFFu);
            hw::store_le16(c + kBadCountF, 0);

            ulong count = 0;
            for (ulong x = S[A(6)]; x < S[A(7)]; ++x) {
                const bool isBad = bad(x);
                if (isBad) ++count;
                hw::store_le16(c + kBadMap + 2 * (x - S[A(6)]), isBad ? 0xFFFF : 0);
            }
            // Areas 4 and 7 list their bad blocks from entry 0 on, over what
            // area 6 wrote there.
            ulong r = 0;
            auto listBad = [&](ulong x) {
                if (!bad(x)) return;
                ++count;
                if (r < kBadMapEntries) hw::store_le16(c + kBadMap + 2 * r, static_cast<uint16_t>(x));
                else m_badMapFull[s] = true;
                ++r;
                // The bitmap holds blocks below 256 x 64; a block beyond it has no bit.
                if ((x >> 6) < kBitmapBytes) c[kBitmap + (x >> 6)] &= static_cast<uchar>(~(1u << (7 - ((x >> 3) & 7))));
            };
            for (ulong x = S[A(4)]; x < S[A(5)]; ++x) listBad(x);
            for (ulong x = S[A(5)]; x < S[A(6)]; x += f) {
                const bool isBad = bad(x);
                if (isBad) ++count;
                c[kStatus + ((x - S[A(5)]) >> 1)] = isBad ? 1 : 0;
            }
            for (ulong x = S[A(7)]; x < m_dev_blocks; ++x) listBad(x);
            hw::store_le16(c + kBadCount, static_cast<uint16_t>(count));
            hw::store_le16(c + kBadCountF, static_cast<uint16_t>(f == 2 ? (count + 1) / 2 : count));
        }
    }
}

bool BBMgr_SAMSUNG_Pocketmory::ReplaceFromBadMap(int s, int b, ulong y, ulong* phys) {
    const ulong p = y + m_dwBankPhyStart[b];
    *phys = p;
    if (CheckInitialBad(p, s) != 0) return true;
    const uchar* map = m_pVFLCxt[s][b].get() + vflcxt::kBadMap;
    const ulong key = p % Modulus();
    for (ulong i = 0; i < vflcxt::kBadMapEntries; ++i) {
        if (hw::load_le16(map + 2 * i) != key) continue;
        *phys = m_dwAreaStart[A(6)] + m_dwBankPhyStart[b] + i;
        // The target would read the image from a block that is bad as well.
        return CheckInitialBad(*phys, s) != 0 && *phys < m_dev_blocks;
    }
    return false;
}

void BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    MakeVFLCxtLs();
    const ulong n = m_dwTotBankNum;
    const ulong* S = m_dwAreaStart;
    const ulong* E = m_dwAreaEnd;
    const ulong* L = m_dwAreaLength;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong* M = m_pdwBlockMap[s].get();
        auto bad = [&](ulong x) { return CheckInitialBad(x, s) == 0; };
        for (ulong b = 0; b < n; ++b)
            for (ulong i = 0; i < m_dev_blocks / n; ++i) M[m_dwBankLogStart[b] + i] = m_dwBankPhyStart[b] + i;

        // The TOC pool, counted on the bank-relative numbers.
        ulong tocBad = 0;
        for (ulong x = S[A(2)]; x <= E[A(2)] && x < m_dev_blocks; ++x) tocBad += bad(x) ? 1 : 0;
        if (tocBad > E[A(2)] - S[A(2)] - L[A(2)] + 1) FailSocket(s, "Not enough blocks in TOC on DUT%d \n", SktLabel(s));

        for (ulong b = 0; b < n; ++b) {
            const ulong base = m_dwBankPhyStart[b];
            ulong replaced = 0;
            for (ulong x = 0; x < m_dev_blocks; ++x) {
                const bool inArea = (x >= S[A(4)] && x <= E[A(4)]) || (x >= S[A(7)] && x <= E[A(7)]);
                if (inArea && bad(x + base)) ++replaced;
            }
            if (replaced > E[A(6)] - S[A(6)] || m_badMapFull[s])
                FailSocket(s, "Not enough blocks in VFS reserved area on DUT%d \n", SktLabel(s));
        }

        for (ulong b = 0; b < n; ++b) {
            const ulong base = m_dwBankPhyStart[b];
            ulong u = S[A(2)];
            while (u < E[A(2)] && bad(u + base)) ++u;
            M[m_dwBankLogStart[b] + S[A(2)]] = base + u;
        }

        // Area 3, bank 0: pairs of good blocks, packed.
        ulong d = S[A(3)], pairs = 0;
        for (ulong x = S[A(3)]; x <= S[A(3)] + L[A(3)]; x += 2) {
            if (bad(x) || bad(x + 1)) continue;
            M[d] = x;
            M[d + 1] = x + 1;
            d += 2;
            ++pairs;
        }
        // Fewer pairs leave logical pairs on device blocks that packed pairs use.
        if (pairs < L[A(3)] / 2) FailSocket(s, "Not enough blocks in area 3 on DUT%d \n", SktLabel(s));

        bool missing = false;
        auto replaceArea = [&](int k) {
            for (ulong x = S[A(k)]; x <= S[A(k)] + L[A(k)]; x += 2)
                for (ulong b = 0; b < n; ++b)
                    for (ulong y : {x, x + 1}) {
                        ulong p = 0;
                        if (!ReplaceFromBadMap(s, static_cast<int>(b), y, &p) && !missing) {
                            missing = true;
                            FailSocket(s, "No replacement for bad block %d on DUT%d \n",
                                       static_cast<int>(y + m_dwBankPhyStart[b]), SktLabel(s));
                        }
                        M[m_dwBankLogStart[b] + y] = p;
                    }
        };
        replaceArea(4);

        for (ulong b = 0; b < n; ++b) {
            const uchar* status = m_pVFLCxt[s][b].get() + vflcxt::kStatus;
            for (ulong j = 0; j < vflcxt::kCandidates; ++j) {
                if (status[j] != 0) continue;
                hw::store_le32(m_pVFLCxt[s][b].get() + vflcxt::kChoice, (j + 3) % 4);
                M[m_dwBankLogStart[b] + S[A(5)]] = m_dwBankPhyStart[b] + S[A(5)] + j;
                break;
            }
            // The status bytes stand for other blocks than the candidate
            // they choose: the context block itself may be bad.
            const ulong ctx = M[m_dwBankLogStart[b] + S[A(5)]];
            if (bad(ctx) && !missing) {
                missing = true;
                FailSocket(s, "No replacement for bad block %d on DUT%d \n", static_cast<int>(ctx), SktLabel(s));
            }
        }

        replaceArea(7);
    }
}

// ---------------------------------------------------------------------------
// Translation and pages.

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A logical block no bank covers, or a replacement past the device.
        if (logBlk >= m_pdwBlockMap[s].size() || m_pdwBlockMap[s][logBlk] >= m_dev_blocks)
            Raise(kErrTranslate, kFile, nullptr);
        phys[s] = m_pdwBlockMap[s][logBlk];
    }
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                           ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    const ulong main = m_mainarea_sz_bytes;
    for (ulong b = 0; b < m_dwTotBankNum; ++b) {
        if (blk == m_dwBankLogStart[b] && page == kStatusPage) {
            mode = DATA_MODE_PER_SOCKET;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                uchar* buf = m_pPageBuf[s].get();
                std::memset(buf, 0xFF, m_page_sz_bytes);
                std::memcpy(buf, m_pVFLCxt[s][b].get() + vflcxt::kStatus, vflcxt::kCandidates);
                MakeSpareData(buf, buf + main, pocketmory::kKindStatus);
                ptrs[s] = buf;
            }
        }
        if (blk == m_dwBankLogStart[b] + m_dwAreaStart[A(5)] && page == 0) {
            mode = DATA_MODE_PER_SOCKET;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                uchar* buf = m_pPageBuf[s].get();
                std::memset(buf, 0xFF, m_page_sz_bytes);
                std::memset(buf, 0x00, main);
                std::memcpy(buf, m_pVFLCxt[s][b].get(), vflcxt::kBytes);
                MakeSpareData(buf, buf + main, pocketmory::kKindContext);
                ptrs[s] = buf;
            }
        }
    }
    if (mode == DATA_MODE_SHARED && std::memcmp(ptrs[0], m_pBlankPage.get(), m_page_sz_bytes) == 0) ptrs[0] = nullptr;
}
