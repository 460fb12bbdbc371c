// BBMgr_QuenbyMP ("Quenby MultiPartition", 0x5D): three partitions, boot
// code (device blocks 0 .. T - 1), tokens (T .. O - 1) and OS image (O on),
// each placed by the skip translation counted from its own first block.
// The last B blocks of the boot code partition and the last TM of the
// tokens partition are reserves, out of the program range; a reserve image
// block translates to the highest block that is good on every socket.
// B, TM, T and O: "ZMP: BootCode Parition MaxBB", "ZMP: Tokens Parition
// MaxBB", "ZMP: Tokens Parition Physical Block starts", "ZMP: OS Image
// Parition Physical Block starts", all required.
#include <cstdio>

#include "BBMgr_OwnLayouts.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Quenby_MultiPartition";

using Site = BadBlockMgr::ErrorSite;
constexpr Site kErrMissingBootMax{errs::kSetting, 58};
constexpr Site kErrMissingTokensMax{errs::kSetting, 63};
constexpr Site kErrMissingTokensStart{errs::kSetting, 68};
constexpr Site kErrMissingOsStart{errs::kSetting, 73};
constexpr Site kErrBootMax{errs::kSetting, 79};
constexpr Site kErrOsNotAfterTokens{errs::kSetting, 82};
constexpr Site kErrOsBeyond{errs::kSetting, 84};
constexpr Site kErrTokensMax{errs::kSetting, 86};
constexpr Site kErrNoReserveBlock{errs::kSetting, 127};
constexpr Site kErrPastDevice{errs::kOutOfRange, 150};

}  // namespace

BBMgr_QuenbyMP::BBMgr_QuenbyMP(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                               ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                               ulong die_area_start, ulong die_image_start, ulong die_area_end, ulong die_image_end,
                               ulong dev_area_size, ulong bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bb_mark_offset) {
    dbgprintf("BBMgr_QuenbyMP: contruct\n");
}

BBMgr_QuenbyMP::~BBMgr_QuenbyMP() { dbgprintf("BBMgr_QuenbyMP: dtor\n"); }

void BBMgr_QuenbyMP::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI& api = *m_prog_api_p;
    if (!api.SFValueGet("ZMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB))
        Raise(kErrMissingBootMax, kFile, "Missed Special Feature 'ZMP: BootCode Parition MaxBB'");
    if (!api.SFValueGet("ZMP: Tokens Parition MaxBB", &m_dwTokensMaxBB))
        Raise(kErrMissingTokensMax, kFile, "Missed Special Feature 'ZMP: Tokens Parition MaxBB'");
    if (!api.SFValueGet("ZMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock))
        Raise(kErrMissingTokensStart, kFile, "Missed ZMP: Tokens Parition Physical Block starts'");
    if (!api.SFValueGet("ZMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock))
        Raise(kErrMissingOsStart, kFile, "Missed ZMP: OS Image Parition Physical Block starts'");
    const ulong B = m_dwBootCodeMaxBB, TM = m_dwTokensMaxBB, T = m_dwTokensPhyStartBlock, O = m_dwOSImagePhyStartBlock;
    if (B > T) Raise(kErrBootMax, kFile, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
    // The tokens test below is unsigned: it needs the OS image after the
    // tokens start, and the OS image inside the device.
    if (O <= T) Raise(kErrOsNotAfterTokens, kFile, "ERROR: m_dwOSImagePhyStartBlock<=m_dwTokensPhyStartBlock");
    if (O >= m_dev_blocks) Raise(kErrOsBeyond, kFile, "ERROR: m_dwOSImagePhyStartBlock>=m_dev_blocks");
    if (TM >= O - T) Raise(kErrTokensMax, kFile, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
    for (ulong b = T - B; b < T; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    for (ulong b = O - TM; b < O; ++b) api.BlockRangeSet(kRangeProgram, b, kBlockOut);
    api.BlockRangeCommit();
    dbgprintf("BBMgr_QuenbyMP::Initialize ()\n");
    dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(B), static_cast<int>(TM),
              static_cast<int>(T), static_cast<int>(O));
}

BadBlockMgr::ulong BBMgr_QuenbyMP::NumBlocksProgGet() {
    const ulong usable = m_dev_blocks - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

bool BBMgr_QuenbyMP::IsReserve(ulong blk) const {
    const ulong T = m_dwTokensPhyStartBlock, O = m_dwOSImagePhyStartBlock;
    return (blk >= T - m_dwBootCodeMaxBB && blk < T) || (blk >= O - m_dwTokensMaxBB && blk < O);
}

void BBMgr_QuenbyMP::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    if (IsReserve(logBlk)) {
        // The highest block good on every socket.
        ulong d = m_dev_blocks - 1;
        for (int s = 0; s < MAX_SOCKET_NUM && m_dev_blocks > 0;) {
            if (IsListed(s, d) && d > 0) {
                --d;
                s = 0;
                continue;
            }
            ++s;
        }
        if (NumBlocksProgGet() > d) Raise(kErrNoReserveBlock, kFile, "Too many BadBlocks ERROR: Please use another chip to load!");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = d;
        return;
    }
    const ulong T = m_dwTokensPhyStartBlock, O = m_dwOSImagePhyStartBlock;
    const ulong areaStart = logBlk < T ? 0 : logBlk < O ? T : O;
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

bool BBMgr_QuenbyMP::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    const ulong T = m_dwTokensPhyStartBlock, O = m_dwOSImagePhyStartBlock;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong n = m_bb_listed[s];
        char text[kEvtLogLineMax + 1];
        text[0] = '\0';
        if (n > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(n), SktLabel(s), static_cast<int>(m_blk_bad_max));
        } else {
            ulong boot = 0, tokens = 0;
            const ulong listed = Listed(s);
            for (ulong i = 0; i < listed; ++i) {
                const ulong b = m_bb_list_p[s][i].blk_num;
                boot += b < T;
                tokens += b >= T && b < O;
            }
            // These two name the socket by its index.
            if (boot > m_dwBootCodeMaxBB)
                std::snprintf(text, sizeof text, "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                              static_cast<int>(boot), IndexLabel(s));
            else if (tokens > m_dwTokensMaxBB)
                std::snprintf(text, sizeof text, "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                              static_cast<int>(tokens), IndexLabel(s));
        }
        if (text[0] != '\0' && FailSockets(1u << s, 1, text)) stop = true;
    }
    return stop;
}
