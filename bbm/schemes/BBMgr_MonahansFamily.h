// The Monahans relocation schemes: one implementation, six registrations.
//
// On-flash layout. Every image block b below min(image blocks, N - P) is
// written to device block b; on each socket a listed bad block's data goes
// instead to a replacement counted from a pool of P blocks at the device end
// (down from the pool end E, or, for the boot ROM scheme, up from the pool
// start). The last P blocks of the device leave the program range. Page
// S - 1 of block 0 is the socket's relocation table, which the target's
// boot code reads:
//   0        magic 0x524E
//   2        n, the socket's listed bad blocks
//   4 + 4j   listed block j (list order), 6 + 4j its replacement (0xFFFF
//            for a listed block of the pool, at E - P or above)
//   4 + 4n   0xFF up to 4 + 4P
//   4 + 4P   the image's own bytes of that page, spare area included
// Each 16-bit value least significant byte first on an 8-bit bus, most
// significant byte first on a 16-bit bus (the target reads the same words).
// Pages S - 24 to S - 2 of block 0 hold the boot code's other table copies:
// image data, or left unprogrammed with "MON: Force filling FF to reserved
// bad block tables" = 1.
//
// The registrations differ in the table page's spare bytes (with the ECC
// update on), per 512-byte sector j of the 2048-byte main area:
//   kHamming6   ECC_Monahans_6BYTE at 40 + 6j (16-bit: e1 e0 e3 e2 e5 e4)
//   kAtmel      ECC_Monahans_2_3BByte a0 a1 a2 b0 b1 b2 at 40 + 6j (16-bit:
//               a1 a0 b0 a2 b2 b1 unless "ECC Byte Swap Enable")
//   kInternal   0xFF at 16j + 8 .. 16j + 15
//   kInternalV2 kHamming6 while "OMAP ECC Block Cnt" > 0 (signed), else kInternal
//   kBootRomBch CalBootRomEcc of page bytes 0..2079 reversed into spare
//               32..61 (16-bit: the bytes of each pair exchanged); over a
//               pair-exchanged copy on a 16-bit bus unless overPageAsStored
// and in where the pool comes from (the "MON: ..." settings, or the
// reserved-block-area settings of the boot ROM scheme).
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"

namespace monahans {

enum class Ecc { kHamming6, kAtmel, kInternal, kInternalV2, kBootRomBch };
enum class Pool { kMonahans, kBootRom };

// Where each error of a class is raised (its own file's lines).
struct Sites {
    errs::Site spare, poolMissing, poolRange, tableSpace, poolEnd, alloc, busWidth, translate, page;
};

struct Kind {
    const char* name;  // the class name its debug lines print
    const char* file;  // the source file name its errors carry
    Ecc ecc;
    Pool pool;
    bool bchOverPageAsStored;  // kBootRomBch: no pair exchange on a 16-bit bus
    Sites sites;
};

constexpr uint16_t kMagic = 0x524E;
constexpr uint32_t kCopies = 24;  // the table area: the last 24 pages of block 0
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSector = 512;

}  // namespace monahans

class BBMgr_MonahansFamily : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    /*  1 */ void Initialize() override;
    /*  2 */ void BlockNumTranslate(ulong logBlk, ulong phys[4]) override { BlockNumTranslate(logBlk, phys, 0); }
    /*  3 */ ulong NumBlocksProgGet() override;
    /*  4 */ ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    /*  7 */ void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    /*  8 */ void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) override;
    /* 12 */ bool BadBlocksReadNotify() override;
    /* 38 */ int QueryExpOnChipECCState(int blk) override;
    // The area start is not used.
    /* 43 */ virtual void BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart);

    ulong PoolSize() const { return m_pool_size; }
    ulong PoolEnd() const { return m_pool_end; }
    ulong PoolStart() const { return m_pool_start; }
    bool Downward() const { return m_downward; }
    bool UpdateEcc() const { return m_update_ecc; }
    bool ForceEmpty() const { return m_force_empty; }
    // Socket s's replacement of its j-th listed block (after BadBlocksReadNotify).
    ulong Relocation(int s, ulong j) const { return m_reloc[s][j]; }

protected:
    virtual const monahans::Kind& Kind() const = 0;

private:
    void ReadMonahansPool();
    void ReadBootRomPool();
    // The replacement of socket s's listed block b.
    ulong Relocate(int s, ulong b) const;
    void BuildTable(int s);
    void FinishTable(uchar* page);
    void PutBootRomEcc(uchar* page);

    ulong m_pool_size = 16;
    ulong m_pool_end = m_dev_blocks;
    ulong m_pool_start = m_dev_blocks;  // the boot ROM scheme's upward count
    bool m_update_ecc = false;
    bool m_ecc_byte_swap = false;
    bool m_force_empty = false;
    bool m_downward = true;
    ulong m_ecc_block_cnt = 1;
    bool m_built[MAX_SOCKET_NUM] = {false, false, false, false};
    HostArray<ulong> m_reloc[MAX_SOCKET_NUM];
    HostBuffer m_table[MAX_SOCKET_NUM];
};

// The six registrations. Each keeps its own texts, file name and error
// lines (its Kind) and prints its own destructor line.
#define MONAHANS_SCHEME(Cls)                                                                          \
    class Cls : public BBMgr_MonahansFamily {                                                        \
    public:                                                                                          \
        using BBMgr_MonahansFamily::BBMgr_MonahansFamily;                                            \
        static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<Cls>(params); }      \
        static const monahans::Kind kKind;                                                           \
        ~Cls() override;                                                                             \
                                                                                                     \
    protected:                                                                                       \
        const monahans::Kind& Kind() const override { return kKind; }                                \
    };

MONAHANS_SCHEME(BBMgr_Monahans)
MONAHANS_SCHEME(BBMgr_Monahans_AtmelECC)
MONAHANS_SCHEME(BBMgr_Monahans_InternalECC)
MONAHANS_SCHEME(BBMgr_Monahans_InternalECC_V2)
MONAHANS_SCHEME(BBMgr_Monahans_with_BCH_ECC)
MONAHANS_SCHEME(BBMgr_BootRom)

#undef MONAHANS_SCHEME
