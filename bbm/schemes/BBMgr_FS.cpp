// BBMgrFS ("File System style", 0x0B): the image in place with a reserve at
// the end of the device and each socket's replacement table in block 0.
//
// On-flash layout, per socket (D device blocks, R = m_blk_bad_max):
//   - Blocks 0 .. D - R - 1 (the user block area): image block b on device
//     block b, every page the image page (main and spare area), except that a
//     block which is bad on this socket is written to its replacement block.
//   - Blocks D - R .. D - 1 (the reserved block area): the replacement blocks,
//     handed out from D - R upwards in the order of the socket's bad blocks,
//     passing over every block that is itself bad.
//   - Block 0, page 0 (main area followed by spare area):
//       bytes 0..7        bytes 0..7 of the image's block 0 page 0, unchanged
//       bytes 8 + 4i      16-bit block number of the i-th bad block (ascending;
//                         bad blocks inside the reserve included)
//       bytes 10 + 4i     16-bit number of its replacement block
//       bytes 8 + 4n ..   0xFF through the end of the spare area
//     Numbers are stored low byte first; on a 16-bit device whose host gives
//     no spare-area description (SpareAreaGet(8) answers 0) high byte first.
//     There is no count and no terminator besides the 0xFF fill. Reading
//     back gives the image page without the table.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "PageLayout.h"
#include "HostBuffer.h"
#include "SchemeList.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_FS";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrImageBeyondDevice{errs::kSetting, 150};
constexpr ErrorSite kErrUbaBeyondDevice{errs::kSetting, 153};
constexpr ErrorSite kErrUbaInRba{errs::kSetting, 156};
constexpr ErrorSite kErrTableBeyondPage{errs::kSetting, 159};
constexpr ErrorSite kErrAllocMap{errs::kSetting, 180};
constexpr ErrorSite kErrAllocPage0{errs::kSetting, 186};

constexpr int kSpareAreaItem = 8;

// The table page: image bytes kept in front, then (bad, replacement) pairs.
constexpr BadBlockMgr::ulong kKeptImageBytes = 8;
constexpr BadBlockMgr::ulong kEntryBytes = 4;
constexpr BadBlockMgr::ulong kEntryBadOffset = 0;
constexpr BadBlockMgr::ulong kEntryReplacementOffset = 2;

}  // namespace

class BBMgrFS : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrFS>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgrFS() override;

    // Assigns every socket's replacement blocks and builds its table page;
    // true when the host stopped for a failed socket.
    bool BMPBufferGenerate();

    ulong m_usRBAStartNo = 0;
    ulong m_usRBABlkAmount = 0;
    ulong m_fs_page_bytes = 0;
    HostBuffer m_fs_map[MAX_SOCKET_NUM];
    HostBuffer m_fs_map_page0[MAX_SOCKET_NUM];

private:
    // Entries the table page holds after the kept image bytes.
    ulong TableCapacity() const {
        return m_fs_page_bytes < kKeptImageBytes ? 0 : (m_fs_page_bytes - kKeptImageBytes) / kEntryBytes;
    }
    // Replacement words of socket s; false when one would lie past the device.
    bool AssignReplacements(int s);
    void WriteTable(int s, bool highByteFirst);
    void Log(const char* text) const { m_prog_api_p->Post2EvtLog(text); }
};

BadBlockMgr* schemes::ConstructFileSystemStyle(BadBlockMgr::BB_SCHEME_PARAMS* params) { return BBMgrFS::Construct(params); }

void BBMgrFS::Initialize() {
    char text[kEvtLogLineMax + 1];
    Log("No image page get.\n");
    m_usRBABlkAmount = m_blk_bad_max;
    m_fs_page_bytes = (m_mainarea_words + m_spare_words) * m_dev_word_size;

    // The base refuses a maximum at or beyond the device with a text of its
    // own; here that maximum is the reserve, which the checks below refuse
    // after the base's checks and the reserve's log lines. The base sees the
    // largest maximum it takes, and the job's comes back however it ends.
    struct KeepBadMax {
        ulong& value;
        const ulong kept;
        ~KeepBadMax() { value = kept; }
    } keep{m_blk_bad_max, m_blk_bad_max};
    if (m_dev_blocks != 0 && m_blk_bad_max >= m_dev_blocks) m_blk_bad_max = m_dev_blocks - 1;
    BadBlockMgr::Initialize();
    m_blk_bad_max = keep.kept;

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_fs_map[s].Ok()) {
            m_fs_map[s] = HostBuffer(m_prog_api_p, m_fs_page_bytes, kErrAllocMap, kFile, "Allocation of FS map Failed.");
            std::memset(m_fs_map[s].get(), 0xFF, m_fs_page_bytes);
        }
        if (!m_fs_map_page0[s].Ok())
            m_fs_map_page0[s] =
                HostBuffer(m_prog_api_p, m_fs_page_bytes, kErrAllocPage0, kFile, "Allocation of FS map page 0 Failed.");
    }

    // The table lives in block 0: that block alone must be good, whatever
    // the job's required good block area says.
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 1;
    for (ulong& n : m_bb_listed) n = 0;

    m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
    std::snprintf(text, sizeof text, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
    Log(text);
    std::snprintf(text, sizeof text, "m_usUBAStartNo=%d", 0);
    Log(text);

    if (m_img_blocks > m_dev_blocks) Raise(kErrImageBeyondDevice, kFile, "Image blks exceed device blks");
    if (m_dev_blocks == 0) Raise(kErrUbaBeyondDevice, kFile, "UBA area exceeds device size.");
    if (m_usRBABlkAmount >= m_dev_blocks) Raise(kErrUbaInRba, kFile, "UBA start block is in RBA area.");
    // Every listed bad block needs its entry in the one table page.
    if (m_fs_page_bytes < kKeptImageBytes || m_usRBABlkAmount > TableCapacity())
        Raise(kErrTableBeyondPage, kFile, "Too many bad blocks for the FS map page.");

    // The image carries the spare bytes of every page.
    const uint64_t maxBytes = uint64_t{m_fs_page_bytes} * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
    const ulong maxSize = maxBytes > UINT32_MAX ? UINT32_MAX : static_cast<ulong>(maxBytes);
    std::snprintf(text, sizeof text, "Max user data size = %d bytes", static_cast<int>(maxSize));
    Log(text);
    UserDataSizeCheck(maxSize);
}

void BBMgrFS::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Replacement(s, logBlk);
}

BadBlockMgr::ulong BBMgrFS::NumBlocksProgGet() {
    const ulong usable = m_dev_blocks - m_usRBABlkAmount;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

BadBlockMgr::ulong BBMgrFS::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgrFS::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    if (blk != 0 || page != 0) return;
    for (const HostBuffer& buf : m_fs_map_page0)
        if (!buf.Ok()) return;  // not initialised: the image page as it is
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uchar* out = m_fs_map_page0[s].get();
        std::memcpy(out, ptrs[s], m_fs_page_bytes);
        std::memcpy(out + kKeptImageBytes, m_fs_map[s].get() + kKeptImageBytes, m_fs_page_bytes - kKeptImageBytes);
        ptrs[s] = out;
    }
    mode = DATA_MODE_PER_SOCKET;
}

bool BBMgrFS::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (stop) return stop;
    return BMPBufferGenerate();
}

bool BBMgrFS::AssignReplacements(int s) {
    BadBlkTable* list = m_bb_list_p[s];
    const ulong n = Listed(s);
    ulong c = 0;  // listed blocks passed over so far inside the reserve
    for (ulong j = 0; j < n; ++j) {
        for (ulong k = 0; k < n; ++k)
            if (list[k].blk_num == m_usRBAStartNo + j + c) ++c;
        const uint64_t replacement = uint64_t{m_usRBAStartNo} + j + c;
        if (replacement >= m_dev_blocks) return false;
        list[j].value = static_cast<ulong>(replacement);
    }
    return true;
}

void BBMgrFS::WriteTable(int s, bool highByteFirst) {
    uchar* map = m_fs_map[s].get();
    std::memset(map + kKeptImageBytes, 0xFF, m_fs_page_bytes - kKeptImageBytes);
    const ulong n = Listed(s);
    for (ulong i = 0; i < n; ++i) {
        // The entry's words as the bus carries them: high byte first on a
        // 16-bit bus unless the host defines the spare area.
        layout::BusView entry(map + kKeptImageBytes + i * kEntryBytes, highByteFirst);
        entry.Put16(kEntryBadOffset, static_cast<uint16_t>(m_bb_list_p[s][i].blk_num));
        entry.Put16(kEntryReplacementOffset, static_cast<uint16_t>(m_bb_list_p[s][i].value));
    }
}

bool BBMgrFS::BMPBufferGenerate() {
    bool stop = false;
    // Room for the longest counts; PostLine keeps a line to the log's 85 characters.
    char text[2 * kEvtLogLineMax];
    const bool highByteFirst = m_dev_word_size == 2 && m_prog_api_p->SpareAreaGet(kSpareAreaItem) == 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int dut = DutLabel(s);
        if (m_bb_listed[s] > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n",
                          static_cast<int>(m_bb_listed[s]), dut);
            if (FailSockets(1u << s, 1, text)) stop = true;
            continue;
        }
        const ulong n = Listed(s);
        for (ulong i = 0; i < n; ++i) {
            if (m_bb_list_p[s][i].blk_num != 0) continue;
            std::snprintf(text, sizeof text, "Block 0 for map table is bad on DUT%d.", dut);
            if (FailSockets(1u << s, 0, text)) stop = true;
            break;
        }
        if (!AssignReplacements(s)) {
            // Bad blocks inside the reserve used it up: no table for this socket.
            std::snprintf(text, sizeof text, "Replacement block beyond device end on DUT%d \n", dut);
            if (FailSockets(1u << s, 1, text)) stop = true;
            continue;
        }
        WriteTable(s, highByteFirst);
    }
    return stop;
}

BBMgrFS::~BBMgrFS() {
    dbgprintf("BBMgrFS: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_fs_map[s].Reset();
        m_fs_map_page0[s].Reset();
    }
}
