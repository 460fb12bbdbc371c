// BBMgr_TI_XL_FFX3 ("TI X-Loader and FFX3.0", 0x8D): two boot images and a
// FlashFX 3.0 file-system partition (N device blocks; settings in blocks,
// defaults in brackets):
//   - Image 1, I1 .. I1 + S1 - 1 [0, 52 blocks], and image 2, I2 .. I2 +
//     S2 - 1 [53, 56 blocks]: each image block on the next good block from
//     its partition's start, per socket; the padding blocks behind each
//     image (up to I2 and up to the file system's start F [165]) take the
//     blocks its bad blocks push out, and are left out of the program
//     range. Blocks below I1 are skip-mapped from block 0 and count as
//     image 1's. A socket with more bad blocks in an image's area (up to
//     and with I2, then up to and with F) than its padding, or whose
//     mapping reaches the next area's start, is failed.
//   - File system, F .. N - 1: the image in place; the last R blocks (R =
//     the job's bad-block limit, which may not exceed Rf) hold the map pair
//     and the replacements, chosen by the walk of 0x8E (SequentialWalk):
//     blocks below F get no replacement.
//   - Map page (page 0 of both map blocks): the FlashFX Pro 3.0 format with
//     FSU = (N - F) - Rf at 0x08, the low 16 bits of main words x pages per
//     block at 0x0C, Rf = (N - F) x 3 / 128 at 0x1A, each with odd parity
//     in its top bit, and for a replaced block b the entry b - F with odd
//     parity in bit 31. No code in the spare area, no special mark.
#include "BBMgr_TI_XL_FFX3.h"

#include <cstdio>
#include <memory>

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_TI_XL_FFX3";
using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrOrder{errs::kSetting, 120};
constexpr ErrorSite kErrSkipMap{errs::kSetting, 140};
constexpr ErrorSite kErrReserve{errs::kSetting, 160};

constexpr BadBlockMgr::ulong kUnmapped = 0xFFFFFFFFu;

}  // namespace

void BBMgr_TI_XL_FFX3::Initialize() {
    BadBlockMgr::Initialize();
    m_img1_start = kDefaultImg1Start;
    m_img2_start = kDefaultImg2Start;
    m_fs_start = kDefaultFsStart;
    m_img1_size = kDefaultImg1Size;
    m_img2_size = kDefaultImg2Size;
    ulong v = 0;
    if (m_prog_api_p->SFValueGet(m_img1_start_name, &v)) m_img1_start = v;
    if (m_prog_api_p->SFValueGet(m_img2_start_name, &v)) m_img2_start = v;
    if (m_prog_api_p->SFValueGet(m_fs_start_name, &v)) m_fs_start = v;
    if (m_prog_api_p->SFValueGet(m_img1_size_name, &v)) m_img1_size = v;
    if (m_prog_api_p->SFValueGet(m_img2_size_name, &v)) m_img2_size = v;

    char text[2 * kEvtLogLineMax];  // FailSockets cuts it to one event-log line
    std::snprintf(text, sizeof text, "1st ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img1_start),
                  static_cast<int>(m_img1_size));
    m_prog_api_p->Post2EvtLog(text);
    std::snprintf(text, sizeof text, "2nd ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img2_start),
                  static_cast<int>(m_img2_size));
    m_prog_api_p->Post2EvtLog(text);
    std::snprintf(text, sizeof text, "FFX ptn, start at blk #%d\n", static_cast<int>(m_fs_start));
    m_prog_api_p->Post2EvtLog(text);

    // Each image must fit before the next area, and the file system lie on
    // the device.
    if (!(m_img1_start < m_img2_start && m_img2_start < m_fs_start) || m_fs_start >= m_dev_blocks ||
        m_img1_size > m_img2_start - m_img1_start || m_img2_size > m_fs_start - m_img2_start)
        Raise(kErrOrder, kFile, "Image 1 followed by 2 then File System");
    m_img1_pad = m_img2_start - m_img1_start - m_img1_size;
    m_img2_pad = m_fs_start - m_img2_start - m_img2_size;

    for (auto& map : m_skip_map_p)
        if (map.get() == nullptr) map.Allocate(m_prog_api_p, m_dev_blocks, 0xFF, kErrSkipMap, kFile, kNoHostMemoryText);

    for (ulong b = m_img1_start + m_img1_size; b < m_img2_start; ++b)
        m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockOut);
    for (ulong b = m_img2_start + m_img2_size; b < m_fs_start; ++b)
        m_prog_api_p->BlockRangeSet(kRangeProgram, b, kBlockOut);

    AllocateMapPages();
    // Replacements and the reserve the file system reads must agree.
    if (m_blk_bad_max > FsReserve()) {
        std::snprintf(text, sizeof text, "BB: max allowed exceeds FFX reserve of %d blocks",
                      static_cast<int>(FsReserve()));
        Raise(kErrReserve, kFile, text);
    }
    SetUpReserve();
    m_last_blk = m_dev_blocks - 1;
}

bool BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    unsigned failed = 0;
    char text[2 * kEvtLogLineMax];  // FailSockets cuts it to one event-log line
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int dut = static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1));
        const ulong n = Listed(s);
        if (n > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(n), dut, static_cast<int>(m_blk_bad_max));
        } else {
            ulong c1 = 0, c2 = 0;
            for (ulong i = 0; i < n; ++i) {
                const ulong b = m_bb_list_p[s][i].blk_num;
                if (b <= m_img2_start)
                    ++c1;
                else if (b <= m_fs_start)
                    ++c2;
            }
            if (c1 > m_img1_pad)
                std::snprintf(text, sizeof text,
                              "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on "
                              "DUT%d \n",
                              static_cast<int>(m_img1_pad), dut);
            else if (c2 > m_img2_pad)
                std::snprintf(text, sizeof text,
                              "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on "
                              "DUT%d \n",
                              static_cast<int>(m_img2_pad), dut);
            else
                continue;
        }
        failed |= 1u << s;
        if (FailSockets(1u << s, 1, text)) stop = true;
    }
    if (stop) return true;
    if (MapBlocks(failed)) return true;
    return BMPBufferGenerate();
}

bool BBMgr_TI_XL_FFX3::MapBlocks(unsigned failed) {
    bool stop = false;
    char text[2 * kEvtLogLineMax];  // FailSockets cuts it to one event-log line
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ulong* map = m_skip_map_p[s].get();
        for (ulong b = 0; b < m_dev_blocks; ++b) map[b] = kUnmapped;
        bool overrun = false;
        int overImage = 0;
        // Logical blocks first .. first + count - 1 onto the good blocks
        // from device block from, none of them at or past limit.
        auto skip = [&](ulong first, ulong count, ulong from, ulong limit, int image) {
            ulong dev = from;
            for (ulong b = first; b < first + count; ++b) {
                while (dev < m_dev_blocks && IsListed(s, dev)) ++dev;
                map[b] = dev;
                if (dev >= limit && !overrun) {
                    overrun = true;
                    overImage = image;
                }
                ++dev;
            }
        };
        skip(0, m_img1_start, 0, m_img1_start, 1);
        skip(m_img1_start, m_img1_size, m_img1_start, m_img2_start, 1);
        for (ulong b = m_img1_start + m_img1_size; b < m_img2_start; ++b) map[b] = 0;
        skip(m_img2_start, m_img2_size, m_img2_start, m_fs_start, 2);
        for (ulong b = m_img2_start + m_img2_size; b < m_fs_start; ++b) map[b] = 0;
        if (!overrun || (failed & (1u << s)) != 0) continue;
        // Two image blocks would share a device block: the socket cannot be
        // programmed as the target expects.
        std::snprintf(text, sizeof text,
                      "There are too many bad blocks in Image %d on the device need:%d blocks of padding on DUT%d \n",
                      overImage, static_cast<int>(overImage == 1 ? m_img1_pad : m_img2_pad),
                      static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1)));
        if (FailSockets(1u << s, 1, text)) stop = true;
    }
    return stop;
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    if (logBlk >= m_fs_start) {
        BBMgrDatalight_v3::BlockNumTranslate(logBlk, phys);
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const ulong* map = m_skip_map_p[s].get();
        if (map == nullptr) {
            phys[s] = logBlk;
            continue;
        }
        phys[s] = map[logBlk] != kUnmapped ? map[logBlk] : map[m_fs_start - 1];
    }
}

bool BBMgr_TI_XL_FFX3::BMPBufferGenerate() {
    const ulong entries = MapEntries();
    const std::unique_ptr<ulong[]> map(new ulong[entries == 0 ? 1 : entries]);
    MapHeader h;
    h.rbaStart = FsUserBlocks();
    InsertParityBit(h.rbaStart, 1, 31);
    h.blockCode = static_cast<ushort>(m_mainarea_words * m_pages_per_blk);
    InsertParityBit(h.blockCode, 1, 15);
    h.rbaSize = static_cast<ushort>(FsReserve());
    InsertParityBit(h.rbaSize, 1, 15);
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        FillPlaceholders(s);
        m_bmp_blk[s] = SequentialWalk(s, map.get(), m_fs_start, true);
        FailIfReserveTooSmall(s, stop);
        for (int c = 0; c < kMapCopies; ++c) BuildMapPage(s, c, map.get(), h);
    }
    return stop;
}

BBMgr_TI_XL_FFX3::~BBMgr_TI_XL_FFX3() {
    dbgprintf("BBMgr_TI_XL_FFX3: dtor\n");
    for (auto& map : m_skip_map_p) map.Reset();
}
