// Tellwicke2 management-block schemes ("Tellwicke2" 0x33 and 0x41):
// BBMgr_Tellwicke2.h has the on-flash layout. One implementation walks the
// layout description of the class; the two tables below hold every number.
#include "BBMgr_Tellwicke2.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "ImageRecords.h"
#include "TellwickeEcc.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Tellwicke2";

constexpr BadBlockMgr::ErrorSite kErrNoBuffer{errs::kSetting, 120};
constexpr BadBlockMgr::ErrorSite kErrLangMissing{errs::kSetting, 131};
constexpr BadBlockMgr::ErrorSite kErrLangRange{errs::kSetting, 134};
constexpr BadBlockMgr::ErrorSite kErrSmallPage{errs::kSetting, 140};
constexpr BadBlockMgr::ErrorSite kErrSmallDevice{errs::kSetting, 145};
constexpr BadBlockMgr::ErrorSite kErrBeyondDevice{errs::kOutOfRange, 210};
constexpr BadBlockMgr::ErrorSite kErrPageNumber{errs::kOutOfRange, 300};
constexpr BadBlockMgr::ErrorSite kErrAddressBeyondDevice{errs::kOutOfRange, 420};
constexpr BadBlockMgr::ErrorSite kErrCannotPlace{errs::kSetting, 330};

constexpr const char kLangSetting[] = "Tellwicke2 - language cnt";
constexpr char kSignature[] = "Tellwicke2";
constexpr uint32_t kSignatureBytes = 10;
constexpr uint32_t kEcc0At = 124;
constexpr uint32_t kEcc1At = 252;
constexpr uint32_t kHalfBytes = 128;
constexpr uint32_t kLangEntry = 100;  // language region k: entries 100 + 6 k ..
constexpr uint32_t kLangEntries = 6;
constexpr uint32_t kListEntry = 200;
constexpr uint32_t kFirstRegionEntry = 2;
constexpr uint32_t kSecondHeader = 68;  // header blocks e_k + 68, 69
constexpr uint32_t kFirstSkipArea = 4;
constexpr uint32_t kEmptyWord = 0xFFFFFFFFu;
// Table blocks j = 0, 1, 4 of a language region and their code blocks.
constexpr uint32_t kTableBlocks[3] = {0, 1, 4};
constexpr uint32_t kCodeBlocks[3] = {2, 3, 5};

using TL = Tellwicke2Layout;

constexpr TL kTellwicke2{
    3, 330, 512,
    8, {{2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {3, 3}},
    82, 192,
    4, {{1, 64}, {193, 448}, {449, 512}, {513, TL::kToLanguage}},
    6, {{1, 65}, {19, 193}, {21, 449}, {23, 513}, {24, TL::kFromEnd | 330}, {25, TL::kFromEnd | 0}},
    3, {{0, 1}, {20, 193}, {22, 449}},
    1, {{79, 80, 81, 90}},
    0, true};

constexpr TL kTellwicke2_1{
    0, 0, 448,
    10, {{1, 1}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {4, 2}, {4, 3}},
    88, 128,
    4, {{1, 64}, {129, 384}, {385, 448}, {449, TL::kToLanguage}},
    4, {{1, 65}, {22, 129}, {24, 385}, {26, 449}},
    3, {{0, 1}, {23, 129}, {25, 385}},
    2, {{80, 81, 82, 0}, {84, 85, 86, 10}},
    20, false};

bool Erased(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

}  // namespace

const Tellwicke2Layout& BBMgr_Tellwicke2::Layout() const { return kTellwicke2; }
const Tellwicke2Layout& BBMgr_Tellwicke2_1::Layout() const { return kTellwicke2_1; }

BBMgr_Tellwicke2::~BBMgr_Tellwicke2() { dbgprintf("BBMgr_Tellwicke2: dtor\n"); }
BBMgr_Tellwicke2_1::~BBMgr_Tellwicke2_1() { dbgprintf("BBMgr_Tellwicke2_1: dtor\n"); }

// The page buffers are owners: they go back to the host with the object.
BBMgr_Tellwicke2Base::~BBMgr_Tellwicke2Base() = default;

// ---------------------------------------------------------------------------
// Geometry of the layout.

BadBlockMgr::ulong BBMgr_Tellwicke2Base::FirstLanguageBlock() const {
    return m_dev_blocks - Layout().tailBlocks - kLangBlocks * LanguageCount();
}

BadBlockMgr::ulong BBMgr_Tellwicke2Base::WorkspaceBlocks() const {
    const TL& l = Layout();
    ulong blocks = l.headerWs + kHeaderWsStride * LanguageCount();
    for (uint32_t i = 0; i < l.tableCount; ++i) {
        const ulong end = l.tables[i].ws + 2 * (MAX_SOCKET_NUM + 1);
        if (end > blocks) blocks = end;
    }
    return blocks;
}

BadBlockMgr::ulong BBMgr_Tellwicke2Base::HeaderWs(ulong k, ulong j, int s) const {
    const ulong own = s < 0 ? 0 : kHeaderBlocks * static_cast<ulong>(s + 1);
    return Layout().headerWs + kHeaderWsStride * k + own + j;
}

BadBlockMgr::ulong BBMgr_Tellwicke2Base::TableWs(ulong blk, int s) const {
    const TL& l = Layout();
    const ulong own = s < 0 ? 0 : 2 * static_cast<ulong>(s + 1);
    for (uint32_t i = 0; i < l.tableCount; ++i) {
        if (blk == l.tables[i].table) return l.tables[i].ws + own;
        if (blk == l.tables[i].ecc) return l.tables[i].ws + own + 1;
    }
    const ulong e = FirstLanguageBlock();
    if (blk < e || blk - e >= kLangBlocks * LanguageCount()) return kNoBlock;
    const ulong k = (blk - e) / kLangBlocks;
    const ulong c = (blk - e) % kLangBlocks;
    if (c < kFirstSkipArea) return HeaderWs(k, c, s);
    if (c == kSecondHeader || c == kSecondHeader + 1) return HeaderWs(k, kFirstSkipArea + c - kSecondHeader, s);
    return kNoBlock;
}

uint8_t* BBMgr_Tellwicke2Base::SocketCopy(int s, ulong blk) const {
    const ulong w = TableWs(blk, s);
    return w == kNoBlock || m_workspace_p == nullptr ? nullptr : WorkspaceBlock(w);
}

// ---------------------------------------------------------------------------
// Searches on one socket's list (active or not).

BadBlockMgr::ulong BBMgr_Tellwicke2Base::Search_Valid_Block(int socket, ulong blk) const {
    const ulong n = Listed(socket);
    for (;;) {
        ulong equal = 0;
        for (ulong i = 0; i < n; ++i)
            if (m_bb_list_p[socket][i].blk_num == blk) ++equal;
        if (equal == 0) return blk;
        blk += equal;
    }
}

BadBlockMgr::ulong BBMgr_Tellwicke2Base::Assign_Dynamic_Region(int socket, ulong blk, ulong count) const {
    for (;;) {
        ulong past = 0;  // one past the last bad block of the window
        for (ulong j = 0; j < count; ++j)
            if (IsListed(socket, blk + j)) past = j + 1;
        if (past == 0) return blk;
        blk += past;
    }
}

// ---------------------------------------------------------------------------
// The management page.

void BBMgr_Tellwicke2Base::Store_Address_Into_Managment_Block(int socket, ulong entry, ulong blk) {
    ulong at = 0;
    if (entry < kLangEntry)
        at = kSignatureBytes + 4 * entry;
    else if (entry < kListEntry)
        at = kHalfBytes + 4 * (entry - kLangEntry);
    else
        at = kPageEntriesBytes + 4 * (entry - kListEntry);
    uint8_t* page = m_mgmt_page_p[socket].get();
    // Callers keep within the page; a page too small for an entry keeps its bytes.
    if (page == nullptr || uint64_t{at} + 4 > m_mgmt_page_bytes) return;
    hw::store_be32(page + at, blk * BlockBytesMain());
}

void BBMgr_Tellwicke2Base::Store_ECC_Into_Managment_Block(int socket, ulong half, ulong value) {
    uint8_t* page = m_mgmt_page_p[socket].get();
    if (page == nullptr) return;
    hw::store_be32(page + (half == 0 ? kEcc0At : kEcc1At), value);
}

BadBlockMgr::ulong BBMgr_Tellwicke2Base::tools_calculate_ecc(const uchar* data, uchar len) {
    return tellwicke::Ecc24(data, len);
}

// ---------------------------------------------------------------------------
// Translation.

BBMgr_Tellwicke2Base::Placed BBMgr_Tellwicke2Base::Place(int s, ulong b) const {
    const TL& l = Layout();
    Placed r{b, b, false, false, 0};
    const auto skip = [&](ulong from, ulong start, ulong cap, bool skipped) {
        r.raw = SkipTranslateOne(s, start, from);
        r.skipped = skipped;
        r.from = from;
        r.folded = cap != kNoBlock && r.raw > cap;
        r.phys = r.folded ? cap : static_cast<ulong>(r.raw);
    };
    const ulong d = m_dev_blocks;
    const ulong e = FirstLanguageBlock();
    if (b >= d) return r;
    if (b == 0) {
        skip(0, 0, kNoBlock, true);
        return r;
    }
    ulong first = kDynamicStart;
    for (uint32_t i = 0; i < l.regionCount; ++i) {
        if (b >= first && b < first + l.regions[i].run) {
            r.phys = m_dyn_region[s][i] + (b - first);
            r.raw = r.phys;
            return r;
        }
        first += l.regions[i].run;
    }
    if (b >= l.foldFirst && b <= l.foldTarget) {
        r.phys = l.foldTarget;
        r.raw = l.foldTarget;
        r.folded = b != l.foldTarget;
        return r;
    }
    for (uint32_t i = 0; i < l.areaCount; ++i) {
        const ulong last = l.areas[i].last == TL::kToLanguage ? e - 1 : l.areas[i].last;
        if (b >= l.areas[i].first && b <= last) {
            skip(l.areas[i].first, b, last, true);
            return r;
        }
    }
    if (b >= e && b - e < kLangBlocks * LanguageCount()) {
        const ulong k = (b - e) / kLangBlocks;
        const ulong c = (b - e) % kLangBlocks;
        const ulong ek = e + kLangBlocks * k;
        const ulong q0 = m_lang_region[s][k][0];
        const ulong q1 = m_lang_region[s][k][1];
        if (c < 2) {
            r.phys = q0 + c;
        } else if (c < kFirstSkipArea) {
            r.phys = q1 + (c - 2);
        } else if (c < kSecondHeader) {
            skip(q1 + 2, q1 + 2 + (c - kFirstSkipArea), ek + kSecondHeader - 1, false);
            return r;
        } else {
            skip(ek + kSecondHeader, b, ek + kLangBlocks - 1, false);
            return r;
        }
        r.raw = r.phys;
        return r;
    }
    if (l.tailBlocks != 0 && b >= d - l.tailBlocks) skip(d - l.tailBlocks, b, kNoBlock, true);
    return r;
}

void BBMgr_Tellwicke2Base::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    if (logBlk >= m_dev_blocks) Raise(kErrBeyondDevice, kFile, nullptr);
    Placed p[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) p[s] = Place(s, logBlk);
    // Through the skip translation for its error when a socket runs to the device's end.
    if (p[0].skipped) BlockNumTranslate(logBlk, phys, p[0].from);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = p[s].phys;
}

bool BBMgr_Tellwicke2Base::Withheld(int s, ulong blk) const {
    return m_dead[s] || (blk < m_withheld[s].size() && m_withheld[s][blk] != 0);
}

// ---------------------------------------------------------------------------
// Initialize: buffers, setting, workspace, the unpatched tables.

void BBMgr_Tellwicke2Base::Initialize() {
    for (HostBuffer& page : m_mgmt_page_p)
        if (!page.Ok()) page = HostBuffer(m_prog_api_p, m_mgmt_page_bytes, kErrNoBuffer, kFile, kNoHostMemoryText);
    if (Layout().fixedLang == 0) {
        SFValueGetPrivate(kLangSetting, &m_lang_cnt, static_cast<ushort>(kErrLangMissing.line), kFile);
        if (m_lang_cnt != 4 && m_lang_cnt != 5) {
            m_lang_cnt = 0;
            Raise(kErrLangRange, kFile, "Parameter out of range: Tellwicke2 - language cnt ");
        }
    }
    // The entries up to the list area, and whole blocks to address.
    if (m_mgmt_page_bytes < kPageEntriesBytes || m_pages_per_blk == 0)
        Raise(kErrSmallPage, kFile, "Page too small for the Tellwicke2 management page");
    const uint64_t below = uint64_t{Layout().tailBlocks} + uint64_t{kLangBlocks} * LanguageCount() + Layout().lowestE;
    if (m_dev_blocks <= below) Raise(kErrSmallDevice, kFile, "Device too small for the Tellwicke2 layout");

    const uint64_t need = uint64_t{WorkspaceBlocks()} * BlockBytesImage();
    if (need > UINT32_MAX) Raise(imgrec::kSmallWorkspace.site, kFile, imgrec::kSmallWorkspace.text);
    m_workspace_p = imgrec::Workspace(*this, *m_prog_api_p, kFile, static_cast<uint32_t>(need));
    ReadTables();

    m_prog_api_p->BlockRangeSet(kRangeProgram, kDynamicStart, kBlockIn);
    m_prog_api_p->BlockRangeCommit();
    BBMgr_Skip::Initialize();
}

void BBMgr_Tellwicke2Base::ReadTables() {
    const TL& l = Layout();
    const ulong b = BlockBytesImage();
    // The host's reads take 32-bit offsets; a read it answers short (the
    // image ends inside the block) stops the job.
    imgrec::ImageReader reader(*this, *m_prog_api_p, kFile, uint64_t{UINT32_MAX} + 1, m_mgmt_page_bytes,
                               m_mgmt_main_bytes);
    reader.SetBadRequest(imgrec::kShortRead);
    const auto read = [&](ulong imageBlk, ulong ws) { reader.Read(uint64_t{imageBlk} * b, WorkspaceBlock(ws), b, {}); };
    const auto headers = [&] {
        const ulong e = FirstLanguageBlock();
        for (ulong k = 0; k < LanguageCount(); ++k)
            for (ulong j = 0; j < kHeaderBlocks; ++j)
                read(e + kLangBlocks * k + (j < kFirstSkipArea ? j : kSecondHeader + j - kFirstSkipArea),
                     HeaderWs(k, j, -1));
    };
    if (l.headersFirst) headers();
    for (uint32_t i = 0; i < l.tableCount; ++i) {
        read(l.tables[i].table, l.tables[i].ws);
        read(l.tables[i].ecc, l.tables[i].ws + 1);
    }
    if (!l.headersFirst) headers();
}

void BBMgr_Tellwicke2Base::CopyTables() {
    if (m_workspace_p == nullptr) return;
    const TL& l = Layout();
    const ulong b = BlockBytesImage();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (ulong k = 0; k < LanguageCount(); ++k)
            for (ulong j = 0; j < kHeaderBlocks; ++j)
                std::memcpy(WorkspaceBlock(HeaderWs(k, j, s)), WorkspaceBlock(HeaderWs(k, j, -1)), b);
        for (uint32_t i = 0; i < l.tableCount; ++i)
            for (ulong j = 0; j < 2; ++j)
                std::memcpy(WorkspaceBlock(l.tables[i].ws + 2 * static_cast<ulong>(s + 1) + j),
                            WorkspaceBlock(l.tables[i].ws + j), b);
    }
}

// ---------------------------------------------------------------------------
// New devices: the pages and copies start again from the image.

void BBMgr_Tellwicke2Base::NewDevicesNotify() {
    BBMgr_Skip::NewDevicesNotify();
    const TL& l = Layout();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_withheld[s].clear();
        m_dead[s] = false;
        m_reported[s] = false;
        uint8_t* page = m_mgmt_page_p[s].get();
        if (page == nullptr) continue;
        std::memset(page, 0xFF, m_mgmt_page_bytes);
        std::memcpy(page, kSignature, kSignatureBytes);
        for (uint32_t i = 0; i < l.fixedCount; ++i) {
            const uint32_t v = l.fixed[i].block;
            Store_Address_Into_Managment_Block(s, l.fixed[i].entry,
                                               (v & TL::kFromEnd) != 0 ? m_dev_blocks - (v & ~TL::kFromEnd) : v);
        }
    }
    CopyTables();
}

// ---------------------------------------------------------------------------
// The bad blocks are known: regions, pages, the placement check, the tables.

bool BBMgr_Tellwicke2Base::FailSocket(int s, const char* text) {
    m_dead[s] = true;
    return FailSockets(1u << s, 0, text);
}

bool BBMgr_Tellwicke2Base::PlaceSocket(int s) {
    const TL& l = Layout();
    uint8_t* page = m_mgmt_page_p[s].get();
    for (uint32_t i = 0; i < l.goodCount; ++i)
        Store_Address_Into_Managment_Block(s, l.good[i].entry, Search_Valid_Block(s, l.good[i].from));
    ulong x = kDynamicStart;
    ulong entry = kFirstRegionEntry;
    for (uint32_t i = 0; i < l.regionCount; ++i) {
        const ulong run = l.regions[i].run;
        const ulong r = Assign_Dynamic_Region(s, x, run);
        m_dyn_region[s][i] = r;
        for (uint32_t n = 0; n < l.regions[i].entries; ++n) Store_Address_Into_Managment_Block(s, entry++, n == 0 ? r : r + run);
        x = r + run;
    }
    std::memset(page + kEcc0At, 0xFF, 4);
    Store_ECC_Into_Managment_Block(s, 0, tools_calculate_ecc(page, kHalfBytes));

    const ulong e = FirstLanguageBlock();
    for (ulong k = 0; k < LanguageCount(); ++k) {
        const ulong ek = e + kLangBlocks * k;
        const ulong q0 = Assign_Dynamic_Region(s, ek, 2);
        const ulong q1 = Assign_Dynamic_Region(s, q0 + 2, 2);
        const ulong g = Search_Valid_Block(s, ek + kSecondHeader);
        const ulong values[kLangEntries] = {q0, q1, ek + kSecondHeader, g, Search_Valid_Block(s, g + 1), ek + kLangBlocks};
        for (ulong n = 0; n < kLangEntries; ++n)
            Store_Address_Into_Managment_Block(s, kLangEntry + kLangEntries * k + n, values[n]);
        m_lang_region[s][k][0] = q0;
        m_lang_region[s][k][1] = q1;
    }
    std::memset(page + kEcc1At, 0xFF, 4);
    Store_ECC_Into_Managment_Block(s, 1, tools_calculate_ecc(page + kHalfBytes, kHalfBytes));

    // The list area: at most 200 entries, and no further than the page.
    ulong room = (m_mgmt_page_bytes - kPageEntriesBytes) / 4;
    if (room > kListEntries) room = kListEntries;
    std::memset(page + kPageEntriesBytes, 0xFF, 4 * room);
    const ulong n = Listed(s);
    if (n > room) {
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "Too many bad blocks for the management page on Skt%d",
                      static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1)));
        return FailSocket(s, text);
    }
    for (ulong i = 0; i < n; ++i) Store_Address_Into_Managment_Block(s, kListEntry + i, m_bb_list_p[s][i].blk_num);
    return false;
}

bool BBMgr_Tellwicke2Base::MapSocket(int s) {
    const ulong d = m_dev_blocks;
    m_withheld[s].assign(d, 0);
    std::vector<ulong> owner(d, kNoBlock);
    bool fits = true;
    for (ulong b = 0; b < d && fits; ++b) {
        const Placed p = Place(s, b);
        if (p.phys >= d) {
            // The skip translation raises for this block when it is programmed; a region
            // placed past the device does not fit.
            if (!p.skipped) fits = false;
            m_withheld[s][b] = 1;
        } else if (p.folded || IsListed(s, p.phys)) {
            m_withheld[s][b] = 1;
        } else if (owner[p.phys] != kNoBlock) {
            fits = false;
        } else {
            owner[p.phys] = b;
        }
    }
    if (fits) return false;
    char text[kEvtLogLineMax + 1];
    std::snprintf(text, sizeof text, "Tellwicke2 layout does not fit the bad blocks on Skt%d",
                  static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1)));
    return FailSocket(s, text);
}

void BBMgr_Tellwicke2Base::PatchWord(ulong tableWs, ulong eccWs, ulong offset, ulong value) {
    hw::store_be32(WorkspaceBlock(tableWs) + offset, value);
    uint8_t word[4];
    hw::store_be32(word, value);
    hw::store_be32(WorkspaceBlock(eccWs) + offset, tools_calculate_ecc(word, 4));
}

void BBMgr_Tellwicke2Base::PatchHeaderTables() {
    const ulong a = BlockBytesMain();
    const ulong b = BlockBytesImage();
    const ulong e = FirstLanguageBlock();
    // Translations of the blocks met so far (a table holds many addresses
    // into the same blocks).
    std::vector<std::array<ulong, MAX_SOCKET_NUM>> seen(m_dev_blocks);
    std::vector<uint8_t> known(m_dev_blocks, 0);
    for (ulong k = 0; k < LanguageCount(); ++k) {
        for (uint32_t n = 0; n < 3; ++n) {
            const ulong j = kTableBlocks[n];
            const uint8_t* src = WorkspaceBlock(HeaderWs(k, j, -1));
            const ulong imageBlk = e + kLangBlocks * k + (j < kFirstSkipArea ? j : kSecondHeader);
            for (ulong o = 0; o + 4 <= b; o += 4) {
                const ulong v = hw::load_be32(src + o);
                if (v == kEmptyWord) continue;
                const ulong blk = v / a;
                if (blk >= m_dev_blocks) {
                    char text[kEvtLogLineMax + 1];
                    std::snprintf(text, sizeof text, "Address 0x%08X in image block %d lies beyond the device",
                                  static_cast<unsigned>(v), static_cast<int>(imageBlk));
                    Raise(kErrAddressBeyondDevice, kFile, text);
                }
                if (known[blk] == 0) {
                    BlockNumTranslate(blk, seen[blk].data());
                    known[blk] = 1;
                }
                for (int t = 0; t < MAX_SOCKET_NUM; ++t) {
                    const ulong phys = seen[blk][t];
                    if (phys != blk)
                        PatchWord(HeaderWs(k, j, t), HeaderWs(k, kCodeBlocks[n], t), o, v + a * (phys - blk));
                }
            }
        }
    }
}

void BBMgr_Tellwicke2Base::PatchRegionTables() {
    const TL& l = Layout();
    const ulong a = BlockBytesMain();
    const ulong b = BlockBytesImage();
    for (uint32_t i = 0; i < l.tableCount; ++i) {
        const TL::RegionTable& rt = l.tables[i];
        ulong target[MAX_SOCKET_NUM];
        for (int t = 0; t < MAX_SOCKET_NUM; ++t) target[t] = Place(t, rt.target).phys;
        const uint8_t* src = WorkspaceBlock(rt.ws);
        for (ulong o = 0; o + 4 <= b; o += 4) {
            const ulong v = hw::load_be32(src + o);
            if (v == kEmptyWord) continue;
            const ulong blk = v / a;
            for (int t = 0; t < MAX_SOCKET_NUM; ++t) {
                const ulong own = rt.ws + 2 * static_cast<ulong>(t + 1);
                if (target[t] != blk) PatchWord(own, own + 1, o, v + a * (target[t] - blk));
            }
        }
    }
}

bool BBMgr_Tellwicke2Base::BadBlocksReadNotify() {
    if (BBMgr_Skip::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (PlaceSocket(s)) stop = true;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (!m_dead[s] && MapSocket(s)) stop = true;
    // Every set of bad blocks patches the tables as the image holds them.
    CopyTables();
    PatchHeaderTables();
    PatchRegionTables();
    return stop;
}

// ---------------------------------------------------------------------------
// Pages.

void BBMgr_Tellwicke2Base::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    if (page >= m_pages_per_blk) Raise(kErrPageNumber, kFile, nullptr);
    const ulong at = page * m_mgmt_page_bytes;
    if ((blk == 0 || blk == kDynamicStart) && page == 0) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = m_mgmt_page_p[s].get();
    } else if (TableWs(blk, 0) != kNoBlock && m_workspace_p != nullptr) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) ptrs[s] = WorkspaceBlock(TableWs(blk, s)) + at;
    } else {
        BadBlockMgr::PageDataGet(blk, page, mode, ptrs, info);
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!Withheld(s, blk)) continue;
        if (!m_dead[s] && ptrs[s] != nullptr && !Erased(ptrs[s], m_mgmt_page_bytes) && !m_reported[s]) {
            // The block's data has no device block of its own on this socket.
            m_reported[s] = true;
            char text[kEvtLogLineMax + 1];
            std::snprintf(text, sizeof text, "Image block %d cannot be placed on Skt%d", static_cast<int>(blk),
                          static_cast<int>(SocketNumChange(static_cast<ulong>(s) + 1)));
            if (FailSocket(s, text)) Raise(kErrCannotPlace, kFile, text);
        }
        mode = DATA_MODE_PER_SOCKET;
        ptrs[s] = nullptr;
    }
}
