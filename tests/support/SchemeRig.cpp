#include "SchemeRig.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "LM_Phapi.h"
#include "SimOse.h"
#include "platform/Endian.h"

namespace rig {

namespace {
constexpr const char kRigFile[] = "SchemeRig";
constexpr uint32_t kOpRead = 13;  // host operation under which verify walks NumBlocksReadGet
constexpr int kRangeErase = 0;
constexpr int kRangeProgram = 1;

std::string Where(int dut, uint32_t blk, uint32_t page) {
    std::ostringstream o;
    o << "DUT" << dut << " block " << blk << " page " << page;
    return o.str();
}
}  // namespace

BadBlockMgr::BB_SCHEME_PARAMS Geometry::Params(FlashProgAPI* api) const {
    BadBlockMgr::BB_SCHEME_PARAMS p;
    p.dev_blocks = devBlocks;
    p.img_blocks = imgBlocks;
    p.pages_per_blk = pagesPerBlk;
    p.blk_bad_max = blkBadMax;
    p.main_words = mainWords;
    p.spare_words = spareWords;
    p.prog_api_p = api;
    p.dev_width = width;
    p.die_area_start = dieAreaStart;
    p.die_image_start = dieImageStart;
    p.die_area_end = dieAreaEnd;
    p.die_image_end = dieImageEnd;
    p.dev_area_size = devAreaSize;
    return p;
}

Geometry BuildGeometry() { return Geometry{}; }

namespace {
Geometry Make(uint32_t img, uint32_t dev, uint32_t ppb, uint32_t badMax, uint32_t main, uint32_t spare, uint8_t width) {
    Geometry g;
    g.devBlocks = dev;
    g.imgBlocks = img;
    g.pagesPerBlk = ppb;
    g.blkBadMax = badMax;
    g.mainWords = main;
    g.spareWords = spare;
    g.width = width;
    return g;
}
}  // namespace

Geometry Small8(uint32_t img, uint32_t dev) { return Make(img, dev, 32, 20, 512, 16, 8); }
Geometry Large8(uint32_t img, uint32_t dev, uint32_t ppb) { return Make(img, dev, ppb, 20, 2048, 64, 8); }
Geometry Page4096x8(uint32_t img, uint32_t dev) { return Make(img, dev, 128, 40, 4096, 224, 8); }
Geometry Word512x16(uint32_t img, uint32_t dev) { return Make(img, dev, 32, 20, 512, 16, 16); }
Geometry Word2048x16(uint32_t img, uint32_t dev) { return Make(img, dev, 64, 40, 2048, 64, 16); }
Geometry Word1024x16(uint32_t img, uint32_t dev) { return Make(img, dev, 64, 20, 1024, 32, 16); }

// ---------------------------------------------------------------------------
// Settings writers

void WritePartitions(sim::SimHost& host, const partition::OptionNames& names, const std::vector<PartitionRow>& rows,
                     int count, PartitionRow unused) {
    const int n = std::max<int>(count, static_cast<int>(rows.size()));
    for (int i = 0; i < n; ++i) {
        const PartitionRow& r = static_cast<size_t>(i) < rows.size() ? rows[static_cast<size_t>(i)] : unused;
        const std::string base = names.prefix + std::to_string(i + names.firstNumber);
        host.SetNumber(base + names.first, r[0]);
        host.SetNumber(base + names.second, r[1]);
        host.SetNumber(base + names.third, r[2]);
    }
}

void WriteIdPartitions(sim::SimHost& host, const std::vector<IdPartitionRow>& rows) {
    static const char* const kFields[4] = {" ID", " Attribute", " Start", " Length"};
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t f = 0; f < 4; ++f) host.SetNumber("Partition " + std::to_string(i + 1) + kFields[f], rows[i][f]);
}

void WriteArea(sim::SimHost& host, const std::string& area, uint32_t start, int64_t blocks) {
    host.SetNumber(area + ": Start block", start);
    if (blocks >= 0) host.SetNumber(area + ": Number of blocks", static_cast<uint32_t>(blocks));
}

void WriteGoodBlockList(sim::SimHost& host, const std::vector<uint32_t>& blocks) {
    for (size_t i = 0; i < blocks.size(); ++i) host.SetNumber("Good Block " + std::to_string(i) + " number", blocks[i]);
}

void WritePocketMory(sim::SimHost& host, const std::array<PocketMoryArea, 7>& areas) {
    static const char* const kFields[4] = {" Start", " End", " Length", " Option"};
    for (size_t k = 0; k < areas.size(); ++k)
        for (int i = 0; i < 4; ++i) host.SetNumber("PocketMory " + std::to_string(k + 1) + kFields[i], areas[k][i]);
}

// ---------------------------------------------------------------------------
// Target-side readers

std::vector<uint8_t> ImageOrder(const layout::SectorLayout& l, const Geometry& g, const uint8_t* devPage) {
    const uint32_t bytes = g.PageBytes();
    const uint32_t main = g.mainWords * g.WordBytes();
    std::vector<uint8_t> dev(devPage, devPage + bytes);
    if (g.width == 16)
        for (uint32_t i = 0; i + 1 < bytes; i += 2) std::swap(dev[i], dev[i + 1]);
    if (!l.interleaved) return dev;
    std::vector<uint8_t> img(bytes, 0);
    const uint32_t n = main / l.dataBytes;
    const uint32_t step = l.dataBytes + l.spareBytes;
    for (uint32_t k = 0; k < n; ++k) {
        std::copy_n(dev.begin() + k * step, l.dataBytes, img.begin() + k * l.dataBytes);
        std::copy_n(dev.begin() + k * step + l.dataBytes, l.spareBytes, img.begin() + main + k * l.spareBytes);
    }
    const uint32_t used = n * l.spareBytes;
    if (bytes > main + used) std::copy(dev.begin() + n * step, dev.begin() + n * step + (bytes - main - used),
                                       img.begin() + main + used);
    return img;
}

TableRead ReadTable(const bbt::Descriptor& d, const Geometry& g, const uint8_t* devPage, uint32_t blocks) {
    TableRead t;
    t.logic = ImageOrder(d.sectors, g, devPage);
    const std::vector<uint8_t>& p = t.logic;
    for (int j = 0; j < 2; ++j)
        if (d.patterns[j] != nullptr && std::memcmp(p.data() + d.patternAt, d.patterns[j], d.patternBytes) == 0) {
            t.found = true;
            t.copy = j;
            break;
        }
    t.version = d.versionAt == bbt::kNoVersion ? 0 : p[d.versionAt];
    for (uint32_t b = 0; b < blocks; ++b) {
        bool bad = false;
        if (d.bitsPerBlock == 2) bad = d.readings[(p[d.entriesAt + b / 4] >> (2 * (b % 4))) & 3u] == bbt::Reading::kBad;
        else if (d.bitsPerBlock == 8) bad = p[d.entriesAt + b] != d.goodCode;
        else bad = (p[d.entriesAt + 2 * b] | p[d.entriesAt + 2 * b + 1] << 8) != d.goodCode;
        if (bad) t.bad.insert(b);
    }
    if (d.ecc != nullptr) {
        const uint32_t main = g.mainWords * g.WordBytes();
        std::vector<uint8_t> ecc(d.sectors.eccBytes);
        for (uint32_t k = 0; k < main / d.sectors.dataBytes; ++k) {
            d.ecc(p.data() + k * d.sectors.dataBytes, ecc.data());
            const uint32_t at = main + k * d.sectors.spareBytes + d.sectors.eccAt;
            if (!std::equal(ecc.begin(), ecc.end(), p.begin() + at)) t.eccMatches = false;
        }
    }
    return t;
}

// ---------------------------------------------------------------------------
// SimNand

SimNand::SimNand(const Geometry& g, std::set<uint32_t> factoryBad)
    : m_blocks(g.devBlocks), m_ppb(g.pagesPerBlk), m_pageBytes(g.PageBytes()), m_bad(std::move(factoryBad)),
      m_erased(g.PageBytes(), 0xFF) {}

void SimNand::Program(uint32_t blk, uint32_t page, const uint8_t* data, uint32_t bytes,
                      std::vector<std::string>& problems, const std::string& who, bool fill) {
    if (blk >= m_blocks || page >= m_ppb) {
        problems.push_back(who + ": page written beyond the device");
        return;
    }
    if (bytes > m_pageBytes) {
        problems.push_back(who + ": more bytes than a page holds");
        bytes = m_pageBytes;
    }
    if (!fill && m_bad.count(blk) != 0) problems.push_back(who + ": write into a factory-bad block");
    const uint32_t idx = blk * m_ppb + page;
    if (++m_programs[idx] > 1) problems.push_back(who + ": page programmed twice");
    auto it = m_pages.find(idx);
    if (it == m_pages.end()) it = m_pages.emplace(idx, m_erased).first;
    for (uint32_t i = 0; i < bytes; ++i) it->second[i] &= data[i];
}

void SimNand::EraseBlock(uint32_t blk) {
    for (uint32_t p = 0; p < m_ppb; ++p) {
        m_pages.erase(blk * m_ppb + p);
        m_programs.erase(blk * m_ppb + p);
    }
}

const uint8_t* SimNand::Page(uint32_t blk, uint32_t page) const {
    if (blk >= m_blocks || page >= m_ppb) return nullptr;
    auto it = m_pages.find(blk * m_ppb + page);
    return it == m_pages.end() ? m_erased.data() : it->second.data();
}

uint32_t SimNand::Programs(uint32_t blk, uint32_t page) const {
    auto it = m_programs.find(blk * m_ppb + page);
    return it == m_programs.end() ? 0 : it->second;
}

bool SimNand::BlockErased(uint32_t blk) const {
    for (uint32_t p = 0; p < m_ppb; ++p)
        if (m_programs.count(blk * m_ppb + p) != 0 || m_pages.count(blk * m_ppb + p) != 0) return false;
    return true;
}

std::set<uint32_t> SimNand::ProgrammedBlocks() const {
    std::set<uint32_t> out;
    for (const auto& [idx, n] : m_programs)
        if (n != 0) out.insert(idx / m_ppb);
    return out;
}

// ---------------------------------------------------------------------------
// SchemeRig

SchemeRig::SchemeRig(sim::SimHost& host, const Geometry& g) : m_host(host), m_g(g) {
    m_host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, std::max<uint32_t>(g.imgBlocks, 1));
    m_host.SetDeviceBlocks(g.devBlocks);
    m_readImage.SetGeometry(g.PageBytes(), g.pagesPerBlk, std::max<uint32_t>(g.imgBlocks, 1));
    for (int d = 0; d < 4; ++d) m_nand[d] = SimNand(g, {});
}

SchemeRig::~SchemeRig() {
    DropWindow();
    if (m_scheme != nullptr) {
        m_scheme->DeleteObj();  // a test that stopped early
        m_scheme = nullptr;
    }
}

void SchemeRig::SetBadBlocks(int dut, std::set<uint32_t> blocks) {
    m_bad[dut] = blocks;
    m_nand[dut] = SimNand(m_g, std::move(blocks));
}

std::vector<uint8_t> SchemeRig::PatternPage(const Geometry& g, uint32_t blk, uint32_t page) {
    std::vector<uint8_t> v(g.PageBytes());
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(blk * 7 + page * 13 + i);
    hw::store_be32(v.data(), blk * g.pagesPerBlk + page);
    return v;
}

void SchemeRig::FillImagePattern() {
    for (uint32_t b = 0; b < m_g.imgBlocks; ++b)
        for (uint32_t p = 0; p < m_g.pagesPerBlk; ++p) m_host.Image().SetPage(b * m_g.pagesPerBlk + p, PatternPage(m_g, b, p));
}

std::vector<uint8_t> DeviceOrder(const Geometry& g, const uint8_t* page) {
    std::vector<uint8_t> v(page, page + g.PageBytes());
    if (g.width == 16) layout::SwapPairs(v.data(), static_cast<uint32_t>(v.size()));
    return v;
}

uint8_t* SchemeRig::PoolMark() {
    void* p = LM_Phapi::AlignedBufGet(1);
    LM_Phapi::AlignedBufFree(p);
    return static_cast<uint8_t*>(p);
}

uint8_t SchemeRig::ActiveMask() const { return m_host.ActiveDutMask(); }

std::set<uint32_t> SchemeRig::BadBlocksWritten(uint32_t id) {
    // Skip with Check image ECC: image block 0 in device block 0 everywhere.
    if (id == 0xFE) return {0};
    // RBAVKT14: its table in device block 0, good or bad.
    if (id == 0x115) return {0};
    return {};
}

void SchemeRig::Init(uint32_t schemeId) {
    if (m_scheme == nullptr) {
        m_badWritesAllowed = BadBlocksWritten(schemeId);
        m_host.SetNumber("Bad block handling type", schemeId);
        m_poolMark = PoolMark();
        m_hostBuffersAtStart = m_host.LiveBuffers();
        m_params = m_g.Params(&m_host);
        BadBlockMgr::GetAllBBSchemes();
        m_scheme = BadBlockMgr::Construct(&m_params, nullptr);
    }
    InitCommon();
}

void SchemeRig::InitDirect(BadBlockMgr::BBConstructFn build) {
    if (m_scheme == nullptr) {
        m_poolMark = PoolMark();
        m_hostBuffersAtStart = m_host.LiveBuffers();
        m_params = m_g.Params(&m_host);
        BadBlockMgr::GetAllBBSchemes();
        m_scheme = build(&m_params);
    }
    InitCommon();
}

void SchemeRig::InitCommon() {
    ASSERT_NE(m_scheme, nullptr);
    m_markOffset = m_scheme->GetBadBlockMarkOffset() & 0xFF;
    m_scheme->Initialize();
    m_scheme->NewImageDataNotify();
    if (m_detection != 0) m_scheme->BB_QueryStyle();
    m_scheme->BBMDisturbBlankCheck();
    m_scheme->GetNumBlocksPreProg();
    const uint32_t n = m_scheme->NumBlocksProgGet();
    for (uint32_t b = 0; b < n; ++b)
        if (m_host.SocketStateGet(kRangeProgram, b)) m_scheme->QueryExpOnChipECCState(static_cast<int>(b));
}

void SchemeRig::PowerUp() {
    std::vector<uint8_t> table(m_g.devBlocks, 0);
    for (int d = 0; d < 4; ++d)
        for (uint32_t b : m_bad[d])
            if (b < m_g.devBlocks) table[b] |= static_cast<uint8_t>(1u << d);

    m_scheme->BB_InitialHandleBBMark();
    if (m_detection != 0 && m_scheme->BB_QueryStyle() == BadBlockMgr::BBMARK_TABLE) {
        const uint32_t words = m_g.mainWords + m_g.spareWords;
        std::array<std::vector<uint16_t>, 4> bufs;
        for (int i = 0; i < m_scheme->BB_TableGetNumPages(); ++i) {
            int blk = 0, page = 0;
            m_scheme->BB_TableQueryPage(i, blk, page);
            BadBlockMgr::ushort* ptrs[4];
            for (int d = 0; d < 4; ++d) {
                bufs[d].assign(words, 0xFFFF);
                const uint8_t* src = m_nand[d].Page(static_cast<uint32_t>(blk), static_cast<uint32_t>(page));
                if (src != nullptr) {
                    for (uint32_t w = 0; w < words; ++w)
                        bufs[d][w] = m_g.width == 16 ? hw::load_be16(src + 2 * w) : static_cast<uint16_t>(0xFF00 | src[w]);
                }
                ptrs[d] = bufs[d].data();
            }
            if (m_scheme->BB_TableAnalyzeResult(i, ptrs) == 0) break;
        }
    }
    if (m_detection != 0 && m_scheme->BB_QueryStyle() == BadBlockMgr::BBMARK_PAGECHECK) PageCheckScan();
    std::vector<uint8_t> schemeTable(m_g.devBlocks, 0);
    if (m_scheme->BB_GetBadBlockInfo(schemeTable.data()) != 0) {
        table = schemeTable;
    } else if (m_detection == 1 && m_scheme->BB_QueryStyle() != BadBlockMgr::BBMARK_DEFAULT) {
        // Style only, no fallback: the algorithm's scan fails and power-up stops.
        m_host.ExceptionThrow(553, 3, kRigFile, "Unknown error calling BadBlockMemUpdate");
    }

    m_specialMark.clear();
    if (m_scheme->HasSpecialBBmark()) {
        const BadBlockMgr::ushort* d = m_scheme->GetSpecialBBmark();
        const uint32_t positions = m_g.spareWords;
        for (uint32_t i = 0; d != nullptr && i < positions; ++i) {
            m_specialMark.push_back(d[i]);
            if (d[i] == 15) break;
        }
    }

    int extra = 0;
    m_markCount = 0;
    m_markBlocks = nullptr;
    m_scheme->GetBlocksToMarkBad(&m_markCount, &m_markBlocks, table.data(), &extra);
    m_scheme->NewDevicesNotify();
    for (uint32_t b = 0; b < m_g.devBlocks; ++b) {
        if (table[b] == 0) continue;
        if (m_scheme->ReportBadBlock(table[b], b) != 0)
            m_host.ExceptionThrow(553, 1, kRigFile, "Unknown error calling ReportBadBlock");
    }
    m_scheme->ReportBackBadBlock(table.data());
    m_scheme->PostBadBlockInfo();
    if (m_scheme->BadBlocksReadNotify())
        m_host.ExceptionThrow(553, 2, kRigFile, "unexpected number or position of bad blocks see eventlog");
}

// ---- Page-check style scan (BBMARK_PAGECHECK) -------------------------------------

void SchemeRig::PlantPage(int dut, uint32_t blk, uint32_t page, const std::vector<uint8_t>& bytes) {
    m_nand[dut].Program(blk, page, bytes.data(), static_cast<uint32_t>(bytes.size()), m_problems,
                        Where(dut, blk, page) + " (planted)", true);
}

void SchemeRig::PageCheckScan() {
    const uint32_t words = m_g.mainWords + m_g.spareWords;
    std::vector<uint16_t> data(words), mask(words), results(words);
    const uint8_t active = ActiveMask();
    for (uint32_t blk = 0; blk < m_g.devBlocks; ++blk) {
        for (uint32_t j = 0; j < m_g.pagesPerBlk; ++j) {
            const int n = m_scheme->BB_MarkGetNumPages(static_cast<int>(blk));
            if (n <= 0 || j >= static_cast<uint32_t>(n)) break;
            int page = 0;
            m_scheme->BB_MarkQueryPage(static_cast<int>(j), static_cast<int>(blk), page, data.data(), mask.data());
            if (page < 0 || static_cast<uint32_t>(page) >= m_g.pagesPerBlk) {
                m_problems.push_back("page-check page out of the block");
                return;
            }
            std::fill(results.begin(), results.end(), 0);
            for (int d = 0; d < 4; ++d) {
                const bool bad = m_bad[d].count(blk) != 0;
                const uint8_t* src = m_nand[d].Page(blk, static_cast<uint32_t>(page));
                for (uint32_t k = 0; k < words; ++k) {
                    uint16_t w = 0;
                    if (!bad) w = m_g.width == 16 ? hw::load_be16(src + 2 * k) : static_cast<uint16_t>(0xFF00 | src[k]);
                    if (((w ^ data[k]) & static_cast<uint16_t>(~mask[k])) != 0)
                        results[k] = static_cast<uint16_t>(results[k] | (1u << d));
                }
            }
            const int r = m_scheme->BB_MarkAnalyzePageResult(static_cast<int>(j), static_cast<int>(blk), results.data());
            if (((static_cast<uint32_t>(r) >> 8) & active) != 0) return;
        }
    }
}

void SchemeRig::Translate(uint32_t blk, uint32_t phys[4]) {
    if (blk < m_scheme->NumBlocksProgGet() || blk < m_scheme->NumBlocksReadGet()) {
        BadBlockMgr::ulong out[4] = {blk, blk, blk, blk};
        m_scheme->BlockNumTranslate(blk, out);
        for (int s = 0; s < 4; ++s) phys[s] = out[s];
    } else {
        for (int s = 0; s < 4; ++s) phys[s] = blk;
    }
}

ImagePageInfo& SchemeRig::WindowFor(uint32_t blk) {
    const uint32_t first = m_windowBlocks == 0 ? 0 : blk / m_windowBlocks * m_windowBlocks;
    const uint32_t count = m_windowBlocks == 0 ? std::max<uint32_t>(m_g.imgBlocks, 1) : m_windowBlocks;
    if (m_haveWindow && m_window.first_blk == first && m_window.num_blks == count) return m_window;
    DropWindow();
    m_window = m_host.MakeWindow(first, count);
    m_haveWindow = true;
    return m_window;
}

void SchemeRig::DropWindow() {
    if (!m_haveWindow) return;
    m_host.ReleaseWindow(m_window);
    m_haveWindow = false;
}

void SchemeRig::Program() {
    const uint8_t active = ActiveMask();
    if (m_scheme->FillBadBlocksWithZeros() != 0) {
        const bool eraseFirst = m_scheme->EraseBadBlockBeforeFillWithZeros() != 0;
        std::vector<uint8_t> zeros(m_g.PageBytes(), 0);
        for (int d = 0; d < 4; ++d) {
            if ((active & (1u << d)) == 0) continue;
            for (uint32_t b : m_bad[d]) {
                if (eraseFirst) m_nand[d].EraseBlock(b);
                // As the NAND algorithm fills them: pages 0 and 1.
                for (uint32_t p = 0; p < std::min<uint32_t>(2, m_g.pagesPerBlk); ++p)
                    m_nand[d].Program(b, p, zeros.data(), m_g.PageBytes(), m_problems, Where(d, b, p), true);
            }
        }
    }

    auto writeBlock = [&](uint32_t imgBlk, const uint32_t phys[4]) {
        ImagePageInfo& info = WindowFor(imgBlk);
        for (uint32_t p = 0; p < m_g.pagesPerBlk; ++p) {
            const uint32_t bytes = m_scheme->NumWordsProgPerPageGet(imgBlk, p) * m_g.WordBytes();
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
            BadBlockMgr::uchar* ptrs[4] = {nullptr, nullptr, nullptr, nullptr};
            m_scheme->PageDataGet(imgBlk, p, mode, ptrs, info);
            if (mode != BadBlockMgr::DATA_MODE_SHARED && mode != BadBlockMgr::DATA_MODE_PER_SOCKET) continue;
            for (int d = 0; d < 4; ++d) {
                if ((active & (1u << d)) == 0) continue;
                const uint8_t* src = mode == BadBlockMgr::DATA_MODE_SHARED ? ptrs[0] : ptrs[d];
                if (src == nullptr) continue;
                m_nand[d].Program(phys[d], p, src, bytes, m_problems, Where(d, phys[d], p),
                                  m_badWritesAllowed.count(phys[d]) != 0);
            }
        }
    };

    // As the algorithm: a pre-program block is programmed first when the
    // host selects it, and then left out of the rest of this program.
    const int pre = m_scheme->GetNumBlocksPreProg();
    std::set<uint32_t> preDone;
    for (int i = 0; i < pre; ++i) {
        BadBlockMgr::ulong out[4] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        const int img = m_scheme->GetPreProgBlock(static_cast<BadBlockMgr::ulong>(i), out);
        if (img < 0 || !m_host.SocketStateGet(kRangeProgram, static_cast<uint32_t>(img))) continue;
        const uint32_t phys[4] = {out[0], out[1], out[2], out[3]};
        m_preProgrammed.push_back(static_cast<uint32_t>(img));
        preDone.insert(static_cast<uint32_t>(img));
        writeBlock(static_cast<uint32_t>(img), phys);
    }

    const uint32_t n = m_scheme->NumBlocksProgGet();
    m_map.assign(n, {kNoBlock, kNoBlock, kNoBlock, kNoBlock});
    m_blocksProgrammed = 0;
    for (uint32_t b = 0; b < n; ++b) {
        if (!m_host.SocketStateGet(kRangeProgram, b)) continue;
        uint32_t phys[4];
        Translate(b, phys);
        m_scheme->QueryExpOnChipECCState(static_cast<int>(b));
        for (int s = 0; s < 4; ++s) m_map[b][s] = phys[s];
        if (preDone.count(b) == 0) writeBlock(b, phys);
        ++m_blocksProgrammed;
    }
    DropWindow();
}

void SchemeRig::Verify() {
    const uint8_t active = ActiveMask();
    const uint32_t n = *m_host.CurrentOperationGet() == kOpRead ? m_scheme->NumBlocksReadGet()
                                                                 : m_scheme->NumBlocksProgGet();
    m_verifyMismatches = 0;
    for (uint32_t b = 0; b < n; ++b) {
        if (!m_host.SocketStateGet(kRangeProgram, b)) continue;
        uint32_t phys[4];
        Translate(b, phys);
        ImagePageInfo& info = WindowFor(b);
        m_scheme->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
        for (uint32_t p = 0; p < m_g.pagesPerBlk; ++p) {
            const uint32_t bytes = m_scheme->NumWordsProgPerPageGet(b, p) * m_g.WordBytes();
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
            BadBlockMgr::uchar* ptrs[4] = {nullptr, nullptr, nullptr, nullptr};
            m_scheme->PageDataGet(b, p, mode, ptrs, info);
            m_scheme->ErrorBitsAllowedPerSector(0);
            if (mode != BadBlockMgr::DATA_MODE_SHARED && mode != BadBlockMgr::DATA_MODE_PER_SOCKET) continue;
            for (int d = 0; d < 4; ++d) {
                if ((active & (1u << d)) == 0) continue;
                const uint8_t* want = mode == BadBlockMgr::DATA_MODE_SHARED ? ptrs[0] : ptrs[d];
                if (want == nullptr) continue;
                const uint8_t* got = m_nand[d].Page(phys[d], p);
                if (got == nullptr) {
                    m_problems.push_back(Where(d, phys[d], p) + ": page verified beyond the device");
                    continue;
                }
                if (std::memcmp(want, got, std::min(bytes, m_g.PageBytes())) != 0) {
                    ++m_verifyMismatches;
                    m_problems.push_back(Where(d, phys[d], p) + ": verify mismatch");
                }
            }
        }
    }
    DropWindow();
}

void SchemeRig::Read() {
    const uint8_t active = ActiveMask();
    int readDut = 0;
    while (readDut < 4 && (active & (1u << readDut)) == 0) ++readDut;
    if (readDut == 4) return;
    m_readImage.Clear();
    const uint32_t n = m_scheme->NumBlocksReadGet();
    for (uint32_t b = 0; b < n; ++b) {
        uint32_t phys[4];
        Translate(b, phys);
        ImagePageInfo& info = WindowFor(b);
        for (uint32_t p = 0; p < m_g.pagesPerBlk; ++p) {
            const uint32_t bytes = m_scheme->NumWordsReadPerPageGet(b, p) * m_g.WordBytes();
            BadBlockMgr::uchar* dst = nullptr;
            m_scheme->PageDataGetRead(b, p, dst, info);
            if (dst == nullptr) continue;
            const uint8_t* src = m_nand[readDut].Page(phys[readDut], p);
            if (src == nullptr) {
                m_problems.push_back(Where(readDut, phys[readDut], p) + ": page read beyond the device");
                continue;
            }
            const uint32_t len = std::min(bytes, m_g.PageBytes());
            std::memcpy(dst, src, len);
            const uint64_t winOff = (uint64_t{info.offset_hi} << 32) | info.offset_lo;
            if (b < m_g.imgBlocks) m_readImage.SetBytes(winOff + static_cast<uint64_t>(dst - info.beg_data_p), dst, len);
        }
    }
    DropWindow();
    m_scheme->NewImageDataNotify();
}

void SchemeRig::Erase() {
    const uint8_t active = ActiveMask();
    if (m_scheme->NeedBBMStyleErase()) {
        const uint32_t n = m_scheme->NumBlocksProgGet();
        for (uint32_t b = 0; b < n; ++b) {
            if (!m_host.SocketStateGet(kRangeErase, b)) continue;
            uint32_t phys[4];
            Translate(b, phys);
            for (int d = 0; d < 4; ++d)
                if ((active & (1u << d)) != 0 && phys[d] < m_g.devBlocks) m_nand[d].EraseBlock(phys[d]);
        }
        return;
    }
    for (int d = 0; d < 4; ++d)
        if ((active & (1u << d)) != 0)
            for (uint32_t b = 0; b < m_g.devBlocks; ++b)
                if (m_bad[d].count(b) == 0) m_nand[d].EraseBlock(b);
}

void SchemeRig::Teardown() {
    DropWindow();
    if (m_scheme == nullptr) return;
    m_scheme->CleanUpGetBlocksToMarkBad(&m_markCount, &m_markBlocks);
    const size_t consoleBefore = sim::SimOse::Console().size();
    m_scheme->DeleteObj();
    m_scheme = nullptr;
    const std::string console = sim::SimOse::Console();
    const std::string after = console.size() >= consoleBefore ? console.substr(consoleBefore) : console;
    if (after.find(": dtor\n") == std::string::npos || after.find("BadBlockMgr: dtor\n") == std::string::npos)
        m_problems.push_back("no destructor line");
    if (m_host.LiveBuffers() != m_hostBuffersAtStart) m_problems.push_back("host buffer leaked");
    if (PoolMark() != m_poolMark) m_problems.push_back("pool not back at its mark");
}

// ---------------------------------------------------------------------------
// BbmFixture

void BbmFixture::SetUp() {
    simtest::SimFixture::SetUp();
    theLM_Phapi.LMRegisterAPI(&host);
}

void BbmFixture::TearDown() { simtest::SimFixture::TearDown(); }

void BbmFixture::RunPlacements(const std::vector<PlacementCase>& cases) {
    bool first = true;
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        SchemeRig r(host, c.g);
        if (c.settings) c.settings(host);
        for (int d = 0; d < 4; ++d) r.SetBadBlocks(d, c.bad[d]);
        r.SetWindowBlocks(c.window);
        r.SetBadBlockDetection(c.detection);
        const sim::HostError e = Catch([&] {
            r.Init(c.scheme);
            r.PowerUp();
            r.Program();
            r.Verify();
        });
        EXPECT_EQ(e.code, c.error) << e.text;
        if (c.error != 0) {
            EXPECT_EQ(e.text, c.errorText);
        } else {
            for (const auto& [logical, want] : c.map) {
                ASSERT_LT(logical, r.BlockMap().size()) << "logical block " << logical;
                for (int d = 0; d < 4; ++d)
                    EXPECT_EQ(r.BlockMap()[logical][d], want[d]) << "logical block " << logical << " DUT" << d;
            }
        }
        uint8_t failed = 0;
        for (int d = 0; d < 4; ++d)
            if (host.DutFailed(d)) failed = static_cast<uint8_t>(failed | (1u << d));
        EXPECT_EQ(failed, c.failing) << "failing sockets (DUT mask)";
        const std::vector<std::string> log = Log();
        for (const std::string& t : c.texts)
            EXPECT_NE(std::find(log.begin(), log.end(), t), log.end()) << "no event-log line \"" << t << "\"";
        if (c.error == 0) {
            if (c.check) c.check(r);
            r.Teardown();
            for (const std::string& p : r.Problems()) ADD_FAILURE() << "rig: " << p;
        }
    }
}

sim::HostError BbmFixture::Catch(const std::function<void()>& f) {
    try {
        f();
    } catch (const sim::HostError& e) {
        return e;
    }
    return sim::HostError(0, 0, "", nullptr);
}

std::string BbmFixture::Console() { return sim::SimOse::Console(); }

std::vector<std::string> BbmFixture::Log(size_t from) const {
    const auto& all = host.EventLog();
    if (from >= all.size()) return {};
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

}  // namespace rig
