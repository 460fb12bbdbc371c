// StdNand: program, verify and blank check of one window streamed by the
// TVX controller's mass-storage block. The block loads the image in 512-byte
// units from the host's stream into the TVX page RAM (a ring of 0x4800
// bytes, address wrap on) and the state machine programs or compares each
// page straight from there; the processor never copies shared page data.
//
// Bookkeeping of one window, in page-RAM bytes from the buffer base:
//  - fill: what the mass-storage block has been told to load (the host
//    preloads 0x2000 bytes at a seek);
//  - required: what the pages handled so far need; it runs one page ahead,
//    so that the block loads page p + 1 while the machine works on page p;
//  - total: the page-RAM address of the page being handled.
// Every page of the window passes through the ring exactly once and in
// order: started by the machine, handled by the processor (pages whose data
// differs per socket) or copied out unused (blocks the host left out, and,
// when the window does not follow the previous one, the rest of a window
// that ended early), so that the stream and the pages never drift apart.
//
// What the machine does not see is read by the processor, as on the
// state-machine road: the FAIL bit of every programmed page's status, and
// the pages written or compared by the processor. The result of page p - 1
// is collected before the DUT states change or the processor drives the bus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "StdNandLocal.h"
#include "platform/Cpu.h"
#include "platform/FlashProgAPI.h"
#include "platform/Ose.h"

namespace {

using stdnand::HostBuffer;
using stdnand::PartialPage;
using stdnand::Site;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrPseudoNoMem{errs::kInternal, 8671};
constexpr Site kErrPseudoUntouched{errs::kDriver, 8704};
constexpr Site kErrPseudoShortWrite{errs::kDriver, 8713};
constexpr Site kErrSeekState{errs::kDriver, 8727};
constexpr Site kErrSeek{errs::kStreamSeek, 8740};
constexpr Site kErrOperation{errs::kInternal, 8816};
constexpr Site kErrLoadBlock{errs::kInternal, 8912};
constexpr Site kErrPartialPage{errs::kSetting, 8946};
constexpr Site kErrDataPointer{errs::kSetting, 8969};
constexpr Site kErrDataMode{errs::kSetting, 8981};
constexpr Site kErrLoadPage{errs::kInternal, 9084};
constexpr Site kErrFillBlock{errs::kInternal, 9117};
constexpr Site kErrLoadPassBlock{errs::kInternal, 9140};
constexpr Site kErrLoadPassPage{errs::kInternal, 9156};
constexpr Site kErrFillPass{errs::kInternal, 9171};

constexpr const char kTextPseudoNoMem[] = "assert failed: impi.beg_data_p != NULL";
constexpr const char kTextNotCompatible[] = "TVX not compatible with this BBM\n";
constexpr const char kTextLoad[] = "assert failed: nNumPages_MS > 0";
constexpr const char kTextLoadPass[] = "assert failed: nNumPages_MS>0";
constexpr const char kTextFill[] = "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS";
constexpr const char kTextPartialPage[] = "TVX des not support  partial page yet\n";
constexpr const char kTextDataPointer[] = "buf_p != data_pp[0]";

constexpr uint16_t kCmdProgram = 0x80;
constexpr uint16_t kCmdProgramConfirm = 0x10;
constexpr uint32_t kAfterConfirmSpin = 10;
constexpr int kBramMuxMachine = 2;
constexpr int kInputStream = 0;
constexpr uint32_t kPreloadBytes = 0x2000;  // what the host loads at a seek
constexpr uint32_t kUnitBytes = NANDHardwareAPI::kMsUnitBytes;
constexpr int kMaxUnitsPerLoad = NANDHardwareAPI::kMsMaxPages;
constexpr int kPagesAfterWindow = 16;
constexpr uint8_t kPseudoFill = 0xDE;
constexpr uint32_t kPseudoHeadBytes = 8;
constexpr uint32_t kPseudoTailBytes = 8;
constexpr uint64_t kOffsetUnset = ~uint64_t{0};

// Stream record kinds of the host's seek service.
constexpr int kSeekQuery = 1;
constexpr int kSeekReport = 2;
constexpr int kSeekMove = 3;
constexpr uint32_t kStreamState = 0;
constexpr uint32_t kStreamKind = 1;

using stdnand::ResultDuts;

// How a page record's buffer came back from the scheme: 0 written, else the
// error site that refuses it.
const Site* PseudoRefusal(const uint8_t* buf, uint32_t len) {
    const uint32_t head = std::min(len, kPseudoHeadBytes);
    if (std::all_of(buf, buf + head, [](uint8_t v) { return v == kPseudoFill; })) return &kErrPseudoUntouched;
    uint32_t tail = 0;
    while (tail < len && buf[len - 1 - tail] == kPseudoFill) ++tail;
    if (tail > kPseudoTailBytes) return &kErrPseudoShortWrite;
    return nullptr;
}

uint64_t WindowOffset(const ImagePageInfo& info) {
    const uint64_t wide = uint64_t{info.offset64_hi} << 32 | info.offset64_lo;
    if (wide != kOffsetUnset) return wide;
    return uint64_t{info.offset_hi} << 32 | info.offset_lo;
}
}  // namespace

// ---------------------------------------------------------------------------
// Page records for pages whose data the scheme builds per socket.

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo& info, int blk, int page, int /*unused*/) {
    const uint32_t bytes = m_PageBytes;
    auto* buf = static_cast<uint8_t*>(m_flashapi_p->BufferAlloc(bytes));
    if (buf == nullptr) {
        ExcErrorMsg(kErrPseudoNoMem.code, kErrPseudoNoMem.line, kFile, kTextPseudoNoMem);
        info = ImagePageInfo{};
        return 0;
    }
    std::memset(buf, kPseudoFill, bytes);
    info = ImagePageInfo{};
    info.beg_data_p = buf;
    info.end_data_p = buf + (bytes - 1);
    info.first_blk = static_cast<uint32_t>(blk);
    info.num_blks = 1;
    info.flag_a = 0;
    info.flag_b = 1;
    info.flag_c = 1;
    info.flag_d = 1;
    info.flag_e = 0;
    info.data_src = ImagePageInfo::kDataSrcOwn;
    const uint64_t offset =
        uint64_t{bytes} * (uint64_t{static_cast<uint32_t>(blk)} * m_PagesPerBlock + static_cast<uint32_t>(page));
    info.offset_lo = static_cast<uint32_t>(offset);
    info.offset_hi = static_cast<uint32_t>(offset >> 32);
    info.offset64_lo = info.offset_lo;
    info.offset64_hi = info.offset_hi;
    dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", blk, page, static_cast<unsigned>(info.offset_lo));
    return 1;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& info) {
    uint8_t* buf = info.beg_data_p;
    if (buf == nullptr) return;
    const Site* refusal = PseudoRefusal(buf, m_PageBytes);
    // The buffer goes back before a refusal is raised: the error does not
    // return.
    m_flashapi_p->BufferFree(buf);
    info.beg_data_p = nullptr;
    info.end_data_p = nullptr;
    if (refusal != nullptr) RaiseError(refusal->code, refusal->line, kFile, kTextNotCompatible);
}

// ---------------------------------------------------------------------------
// The stream.

int StdNand::TVX_Seek(uint64_t offset, uint32_t& fill, uint32_t& required, uint32_t& total) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    drv.SD_MassStorageWaitDone();
    TVXSeekRecord rec{};
    uint64_t position = 0;
    uint64_t extra = 0;
    m_flashapi_p->TVXSeekInfoGet(kSeekQuery, &rec, &position, &extra);
    if (rec.state != kStreamState || rec.kind != kStreamKind)
        RaiseError(kErrSeekState.code, kErrSeekState.line, kFile, nullptr);
    if (position != offset) {
        dbgprintf("StdNand::PV_TVX: runnning Seek\n");
        rec = TVXSeekRecord{kStreamState, kStreamKind};
        position = offset;
        extra = 0;
        if (!m_flashapi_p->TVXSeekInfoGet(kSeekMove, &rec, &position, &extra))
            RaiseError(kErrSeek.code, kErrSeek.line, kFile, nullptr);
    }
    fill = kPreloadBytes;
    required = 0;
    total = 0;
    if (drv.TVX_MassStorageGetCurrentBRAMBuffer() == 1) {
        fill += kPreloadBytes;
        required += kPreloadBytes;
        total += kPreloadBytes;
    }
    drv.SD_MassStorageWaitDone();
    drv.TVX_MassStorageSetAddrWrapMode(1);
    drv.TVX_MassStorageSetBRAMAddr(fill);
    return 1;
}

namespace {

// While an error unwinds out of a window, the machine may still run a page:
// it is let finish (its result dropped), then the mass-storage block and the
// switch masks go back to their state between windows. Errors of the
// clean-up itself are dropped: the first error is the one reported.
class StreamWindow {
public:
    explicit StreamWindow(NANDHardwareAPI& d) : m_drv(d) {}
    ~StreamWindow() {
        if (std::uncaught_exceptions() == 0) return;
        try {
            if (pending) (void)m_drv.SM_VerData_GetResult();
            m_drv.SD_MassStorageWaitDone();
            m_drv.TVX_MassStorageSetAddrWrapMode(0);
            m_drv.SD_MassStorageSetNumPages(kPagesAfterWindow);
            m_drv.SM_ResetSwitchMask();
        } catch (...) {
        }
    }
    StreamWindow(const StreamWindow&) = delete;
    StreamWindow& operator=(const StreamWindow&) = delete;
    bool pending = false;  // a page started whose result is not collected

private:
    NANDHardwareAPI& m_drv;
};

// A page record's buffer given back however the page ends.
class PseudoPage {
public:
    PseudoPage(StdNand& a, FlashProgAPI* api) : m_alg(a), m_api(api) {}
    ~PseudoPage() {
        if (info.beg_data_p != nullptr) m_api->BufferFree(info.beg_data_p);
    }
    PseudoPage(const PseudoPage&) = delete;
    PseudoPage& operator=(const PseudoPage&) = delete;
    // Gives the record back through the algorithm (which refuses a buffer
    // the scheme did not write).
    void Destroy() { m_alg.DestroyPseudoImagePageInfo(info); }
    ImagePageInfo info;

private:
    StdNand& m_alg;
    FlashProgAPI* m_api;
};

}  // namespace

// One window on the streaming road. The window's stream bookkeeping (fill,
// required, total, as described at the top of this file), the page the
// machine works on and the scratch page of pages passed through live here
// for the length of the window.
class StdNand::TvxWindow {
public:
    TvxWindow(StdNand& alg, ImagePageInfo& info, DEV_OP_E op, const char* name, int failCode);
    TvxWindow(const TvxWindow&) = delete;
    TvxWindow& operator=(const TvxWindow&) = delete;

    // Positions the host's stream at the window's offset and starts the
    // ring's bookkeeping.
    void Seek();
    // The devices reset and the machine cleared before the first block; 0,
    // 1 (stopped by the host) or the failure code.
    int Start();
    // Block b of the window: streamed through the machine on the first die
    // that holds it, or passed through the ring; 0, 1, 2 or the failure code.
    int Block(uint32_t b);
    // A window that does not follow the previous one passes whole through
    // the stream, also when it ended early, so that the host's stream stays
    // in step with the pages.
    void PassRest();
    // The mass-storage block back to its state between windows, and the
    // host told how far the stream was read.
    void Finish();

    uint32_t First() const { return m_first; }
    uint32_t End() const { return m_end; }

private:
    // Stream bookkeeping.
    uint32_t LevelOf(uint64_t i) const;
    void Load(const Site& site, const char* text);
    void Need(uint64_t i, const Site& site, const char* text);
    void FillCheck(const Site& site);
    void PassThrough(uint64_t from, uint64_t to, bool setCounts, const Site& blockSite, const Site& pageSite,
                     const char* text);
    void PassBlock(uint64_t i0);
    // Results of the pages the machine works on.
    int Report(bool last, uint16_t duts, uint32_t blk, uint32_t page);
    int Collect(bool last);
    // The pages of block b on the die switched to.
    int Pages(uint32_t b, const BlockPlace& at, uint32_t excluded);
    int Page(uint32_t b, uint32_t p, const BlockPlace& at, uint32_t excluded);
    // The data of page p as the scheme gives it, checked for this road: a
    // shared page must lie in the window's stream, a per-socket page is built
    // by the scheme in the record of pseudo.
    void PageData(uint32_t b, uint32_t p, BadBlockMgr::DATA_MODE_E& mode, uint8_t* data[kDuts], PseudoPage& pseudo);
    // A page whose data differs per socket, programmed or compared by the
    // processor; 0, 2 or the failure code.
    int ProcessorPage(uint32_t b, uint32_t p, const BlockPlace& at, uint8_t* const data[kDuts], uint32_t words,
                      uint32_t excluded);

    StdNand& m_alg;
    NANDHardwareAPI& m_drv;
    ImagePageInfo& m_info;
    const DEV_OP_E m_op;
    const char* const m_name;
    const int m_failCode;
    const bool m_program;
    const bool m_verify;
    const uint32_t m_pageBytes;
    const uint32_t m_ppb;
    // Blocks: those of the window the scheme has (m_end), and those whose
    // data the stream holds (m_windowEnd; a window is never longer than the
    // device).
    uint32_t m_first = 0;
    uint32_t m_windowEnd = 0;
    uint32_t m_end = 0;
    uint64_t m_offset = 0;
    bool m_outOfSequence = false;
    uint32_t m_fill = 0;
    uint32_t m_required = 0;
    uint32_t m_total = 0;
    uint32_t m_base = 0;   // the level before the window's first page
    uint32_t m_units = 0;  // units loaded in this window
    std::optional<StreamWindow> m_guard;
    // Pages the algorithm does not hand to the machine pass through the ring
    // into a scratch page (the window's own buffer when the host has none).
    std::optional<HostBuffer> m_scratch;
    uint8_t* m_sink = nullptr;
    uint32_t m_pendingBlk = 0;
    uint32_t m_pendingPage = 0;
    uint64_t m_next = 0;  // next page of the window whose data has not passed through the ring
    bool m_half = false;  // the half of the address buffer the next page takes
};

StdNand::TvxWindow::TvxWindow(StdNand& alg, ImagePageInfo& info, DEV_OP_E op, const char* name, int failCode)
    : m_alg(alg),
      m_drv(*alg.m_nandapi_p),
      m_info(info),
      m_op(op),
      m_name(name),
      m_failCode(failCode),
      m_program(op == AlgorithmTypes::DEV_OP_PROGRAM),
      m_verify(op == AlgorithmTypes::DEV_OP_VERIFY),
      m_pageBytes(alg.m_PageBytes),
      m_ppb(alg.m_PagesPerBlock) {
    m_first = info.first_blk;
    const uint32_t count = alg.VerifyBlocksGet(alg.m_flashapi_p->CurrentOperationGet());
    const uint64_t windowEnd64 = uint64_t{m_first} + std::min(info.num_blks, alg.m_DevBlocks);
    m_windowEnd = static_cast<uint32_t>(std::min<uint64_t>(windowEnd64, 0xFFFFFFFFu));
    m_end = std::min(m_windowEnd, count);
    dbgprintf("StdNand::PV_TVX runs blk %d to %d\n", static_cast<int>(m_first), static_cast<int>(m_end) - 1);
    m_offset = WindowOffset(info);
    m_outOfSequence = !alg.m_bTvxOffsetKept || m_offset != alg.m_TvxKeptOffset;
}

void StdNand::TvxWindow::Seek() {
    m_alg.TVX_Seek(m_offset, m_fill, m_required, m_total);
    m_base = m_required;
    m_guard.emplace(m_drv);
}

int StdNand::TvxWindow::Start() {
    int r = 0;
    if (m_alg.ResetDevice() != 0) r = m_failCode;
    m_alg.CeSet(false);
    if (r == 0 && m_alg.m_flashapi_p->SysEvtChk() != 0) r = 1;
    if (m_end > m_first)
        dbgprintf("StdNand::%s_TVX() blk %d to %d\n", m_name, static_cast<int>(m_first), static_cast<int>(m_end) - 1);
    m_drv.SM_Clear();
    return r;
}

// Page index i of the window (block-major): its data starts at base + i x
// page bytes of the stream; handling it needs the stream loaded to the end
// of the page.
uint32_t StdNand::TvxWindow::LevelOf(uint64_t i) const {
    return static_cast<uint32_t>(m_base + (i + 1) * m_pageBytes);
}

// Loads the stream up to the required level, in as few loads as the block
// takes.
void StdNand::TvxWindow::Load(const Site& site, const char* text) {
    if (m_fill >= m_required) return;
    uint32_t n = (m_required - m_fill + kUnitBytes - 1) / kUnitBytes;
    if (n == 0) {
        ExcErrorMsg(site.code, site.line, kFile, text);
        return;
    }
    while (n > 0) {
        const uint32_t k = std::min<uint32_t>(n, kMaxUnitsPerLoad);
        m_drv.SD_MassStorageWaitDone();
        m_drv.SD_MassStorageLoad(static_cast<int>(k));
        m_fill += kUnitBytes * k;
        m_units += k;
        n -= k;
    }
}

void StdNand::TvxWindow::Need(uint64_t i, const Site& site, const char* text) {
    m_required = std::max(m_required, LevelOf(i));
    Load(site, text);
}

// At the end of a block the stream is loaded exactly as far as its pages
// needed: anything else means the ring and the pages drifted apart.
void StdNand::TvxWindow::FillCheck(const Site& site) {
    if (m_fill != m_required) ExcErrorMsg(site.code, site.line, kFile, kTextFill);
}

void StdNand::TvxWindow::PassThrough(uint64_t from, uint64_t to, bool setCounts, const Site& blockSite,
                                     const Site& pageSite, const char* text) {
    if (from < to && m_sink == nullptr) {
        m_scratch.emplace(m_alg.m_flashapi_p, m_pageBytes);
        m_sink = m_scratch->Ok() ? m_scratch->get() : m_info.beg_data_p;
        if (m_sink == nullptr) {
            ExcErrorMsg(kErrPseudoNoMem.code, kErrPseudoNoMem.line, kFile, kTextPseudoNoMem);
            return;
        }
    }
    for (uint64_t i = from; i < to; ++i) {
        const uint32_t p = static_cast<uint32_t>(i % m_ppb);
        if (i == from || p == 0) Need(i, blockSite, text);
        if (p + 1 < m_ppb && i + 1 < to) Need(i + 1, pageSite, text);
        m_drv.SD_MassStorageWaitDone();
        m_drv.TVX_CopyBRAMBuffer(m_sink, m_pageBytes, m_total, setCounts);
        m_total += m_pageBytes;
    }
}

// A block the window does not hand to the machine: its data is in the
// stream all the same.
void StdNand::TvxWindow::PassBlock(uint64_t i0) {
    PassThrough(i0, i0 + m_ppb, m_outOfSequence, kErrLoadBlock, kErrLoadPage, kTextLoad);
    m_next = i0 + m_ppb;
    FillCheck(kErrFillBlock);
}

// Reports the DUTs of a failed page; the failure code when the host does
// not go on.
int StdNand::TvxWindow::Report(bool last, uint16_t duts, uint32_t blk, uint32_t page) {
    if (duts == 0) return 0;
    if (last)
        dbgprintf("Final Prog/Verify fail @ blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
    else
        dbgprintf("Prog/Verify fail @ blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
    return m_alg.MisCompare(m_op, duts, DeviceAddrCompute(blk, page), 0) == 0 ? m_failCode : 0;
}

// The result of the page the machine worked on: compare and timeout bits,
// with the allowances on a verify and the status of every DUT on a program
// (the FAIL bit the machine does not report).
int StdNand::TvxWindow::Collect(bool last) {
    if (!m_guard->pending) return 0;
    m_guard->pending = false;
    const uint8_t sm = m_drv.SM_VerData_GetResult();
    uint16_t duts = 0;
    if (m_program) {
        duts = static_cast<uint16_t>(ResultDuts(sm) | m_alg.SmStatusFlags());
    } else if (sm != 0) {
        duts = m_verify ? ResultDuts(m_alg.ProcessVerifyBitFail(m_pendingBlk, m_pendingPage, sm, nullptr))
                        : ResultDuts(sm);
    }
    return Report(last, duts, m_pendingBlk, m_pendingPage);
}

int StdNand::TvxWindow::Block(uint32_t b) {
    BadBlockMgr* const scheme = m_alg.m_bb_mgr_p;
    const uint64_t i0 = uint64_t{b - m_first} * m_ppb;
    if (m_alg.m_flashapi_p->SysEvtChk() != 0) return 1;
    if (!m_alg.m_flashapi_p->SocketStateGet(1, b + m_alg.m_HostBlockOffset)) {
        PassBlock(i0);
        return 0;
    }
    // On a verify, the block's allowances; on-chip ECC leaves the spare area
    // out of the comparison.
    uint32_t excluded = 0;
    if (m_verify) {
        const uint32_t perSector = static_cast<uint32_t>(scheme->ErrorBitsAllowedPerSector(static_cast<int>(b)));
        m_alg.m_ErrBitsPerPage = std::min(m_alg.m_ErrBitsPerPageSetting, perSector);
        const int32_t budget = scheme->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
        for (int32_t& v : m_alg.m_ErrBitBudget) v = budget < 0 ? -1 : budget;
        if (scheme->QueryExpOnChipECCState(static_cast<int>(b)) != 0) excluded = m_alg.m_SpareWords;
    }
    BlockPlace at = m_alg.PlaceBlock(b);
    m_alg.SetChipECC(m_alg.QueryExpOnChipECCState(static_cast<int>(b)));
    // The stream holds one copy of the block: it goes to the first die that
    // holds it (the road is not chosen for devices of more dies).
    for (uint32_t d = 0; d < m_alg.m_DieCount; ++d) {
        if (!m_alg.CheckDieExist(d, at.die) || !m_alg.SwitchToDie(d, at.die)) continue;
        m_drv.SM_SetSwitchMask(kBramMuxMachine, kInputStream);
        m_drv.CompareMaskSet(m_alg.m_BusCompMask);
        Need(i0, kErrLoadBlock, kTextLoad);
        int r = Pages(b, at, excluded);
        const int last = Collect(true);
        if (r == 0) r = last;
        if (m_next == i0 + m_ppb) FillCheck(kErrFillBlock);
        m_drv.SM_ResetSwitchMask();
        return r;
    }
    PassBlock(i0);
    return 0;
}

int StdNand::TvxWindow::Pages(uint32_t b, const BlockPlace& at, uint32_t excluded) {
    m_half = false;
    int r = 0;
    for (uint32_t p = 0; p < m_ppb && r == 0; ++p) r = Page(b, p, at, excluded);
    return r;
}

void StdNand::TvxWindow::PageData(uint32_t b, uint32_t p, BadBlockMgr::DATA_MODE_E& mode, uint8_t* data[kDuts],
                                  PseudoPage& pseudo) {
    BadBlockMgr* const scheme = m_alg.m_bb_mgr_p;
    scheme->PageDataGet(b, p, mode, data, m_info);
    const uint64_t pageOffset = uint64_t{m_pageBytes} * (uint64_t{b} * m_ppb + p);
    if (mode == BadBlockMgr::DATA_MODE_SHARED) {
        const bool inWindow =
            pageOffset >= m_offset && m_info.beg_data_p != nullptr &&
            reinterpret_cast<uintptr_t>(data[0]) - reinterpret_cast<uintptr_t>(m_info.beg_data_p) ==
                pageOffset - m_offset;
        if (!inWindow) {
            dbgprintf("This special BBM might can't run with TVX\n");
            m_alg.RaiseError(kErrDataPointer.code, kErrDataPointer.line, kFile, kTextDataPointer);
        }
    } else if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
        m_alg.CreatePseudoImagePageInfo(pseudo.info, static_cast<int>(b), static_cast<int>(p), 0);
        BadBlockMgr::DATA_MODE_E again = mode;
        for (int s = 0; s < kDuts; ++s) data[s] = nullptr;
        scheme->PageDataGet(b, p, again, data, pseudo.info);
        // A record the scheme did not fill is refused before the page is
        // touched; its buffer stays until the page is done (the pointers may
        // lie in it).
        if (pseudo.info.beg_data_p != nullptr) {
            if (const Site* refusal = PseudoRefusal(pseudo.info.beg_data_p, m_pageBytes))
                m_alg.RaiseError(refusal->code, refusal->line, kFile, kTextNotCompatible);
        }
    } else {
        m_alg.RaiseError(kErrDataMode.code, kErrDataMode.line, kFile, nullptr);
    }
}

// The machine takes whole pages from the stream: a scheme that programs
// part of a page cannot run on this road.
int StdNand::TvxWindow::Page(uint32_t b, uint32_t p, const BlockPlace& at, uint32_t excluded) {
    const uint32_t words = m_alg.m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
    if (words != m_alg.m_PageWords)
        m_alg.RaiseError(kErrPartialPage.code, kErrPartialPage.line, kFile, kTextPartialPage);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uint8_t* data[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    PseudoPage pseudo(m_alg, m_alg.m_flashapi_p);
    PageData(b, p, mode, data, pseudo);
    const uint16_t mask = m_alg.CheckDutlife(mode, data);
    // The DUT states change only while the machine is idle.
    if (mask != kAllDuts) {
        if (const int r = Collect(false); r != 0) return r;
    }
    PartialPage partial(m_alg, mask == 0 ? kAllDuts : mask);
    const bool work = mask != 0 && partial.Any();

    uint32_t addr[5];
    m_alg.GenerateDevAddr(at.dev, p, addr);
    m_drv.SM_SetNandAddr(addr, m_half);
    // A failure of the page before ends the block before this page is
    // started.
    if (const int r = Collect(false); r != 0) return r;
    m_drv.SD_MassStorageWaitDone();
    int r = 0;
    if (work && mode == BadBlockMgr::DATA_MODE_SHARED) {
        m_drv.TVX_StartOp(m_op, words - excluded, m_total, true, m_outOfSequence, m_half);
        m_guard->pending = true;
        m_pendingBlk = b;
        m_pendingPage = p;
    } else if (work) {
        m_drv.SM_ResetSwitchMask();
        r = ProcessorPage(b, p, at, data, words, excluded);
        m_drv.SM_SetSwitchMask(kBramMuxMachine, kInputStream);
    }
    if (pseudo.info.beg_data_p != nullptr) pseudo.Destroy();
    // The page has passed; the next one is loaded while the machine works
    // on this one.
    if (p + 1 < m_ppb) Need(uint64_t{b - m_first} * m_ppb + p + 1, kErrLoadPage, kTextLoad);
    m_total += m_pageBytes;
    m_next = uint64_t{b - m_first} * m_ppb + p + 1;
    m_half = !m_half;
    return r;
}

int StdNand::TvxWindow::ProcessorPage(uint32_t b, uint32_t p, const BlockPlace& at, uint8_t* const data[kDuts],
                                      uint32_t words, uint32_t excluded) {
    const DEVPARMS& dp = *m_alg.m_devparms_p;
    const uint32_t here = DeviceAddrCompute(b, p);
    if (m_program) {
        if (m_alg.BlkAddSet(kCmdProgram, false, b, at.dev, p, static_cast<int>(dp.programTimeout), false) != 0)
            return 2;
        m_alg.PageProgramSet(data, words);
        m_drv.CommandCycle(kCmdProgramConfirm);
        hw::Cpu().Spin(kAfterConfirmSpin);
        m_alg.BusyWait(static_cast<int>(dp.programTimeout), AlgorithmTypes::DEV_OP_PROGRAM, here, true);
        return m_alg.SmProgramFailed(m_alg.SmStatusFlags(), here) != 0 ? m_failCode : 0;
    }
    if (m_verify) {
        const bool irqOff = (dp.flags3 & DEVFLAG3_VERIFY_ADDR_IRQ_OFF) != 0;
        if (m_alg.ReadPageSetup(b, at.dev, p, here, irqOff) != 0) return 2;
        if (m_alg.PageVerifySet(b, p, data, words - excluded) != 0) return m_failCode;
    }
    return 0;
}

void StdNand::TvxWindow::PassRest() {
    const uint64_t windowPages = uint64_t{m_windowEnd - m_first} * m_ppb;
    if (!m_outOfSequence || m_next >= windowPages) return;
    const uint32_t from = static_cast<uint32_t>(m_first + m_next / m_ppb);
    dbgprintf("StdNand::%s_TVX() blk %d to %d - Calc CRC\n", m_name, static_cast<int>(from),
              static_cast<int>(m_windowEnd) - 1);
    PassThrough(m_next, windowPages, true, kErrLoadPassBlock, kErrLoadPassPage, kTextLoadPass);
    m_next = windowPages;
    FillCheck(kErrFillPass);
}

// The stream's position is kept so that the next window knows whether it
// follows this one.
void StdNand::TvxWindow::Finish() {
    m_drv.SD_MassStorageWaitDone();
    m_drv.TVX_MassStorageSetAddrWrapMode(0);
    m_drv.SD_MassStorageSetNumPages(kPagesAfterWindow);
    m_drv.SM_ResetSwitchMask();
    m_alg.m_bTvxOffsetKept = true;
    m_alg.m_TvxKeptOffset = m_offset;
    if (m_units > 0) {
        TVXSeekRecord rec{kStreamState, kStreamKind};
        uint64_t position = m_offset + uint64_t{kUnitBytes} * m_units;
        uint64_t extra = 0;
        m_alg.m_flashapi_p->TVXSeekInfoGet(kSeekReport, &rec, &position, &extra);
    }
}

int StdNand::PV_TVX(ImagePageInfo& info, DEV_OP_E op) {
    const char* name = nullptr;
    int failCode = 0;
    switch (op) {
        case AlgorithmTypes::DEV_OP_PROGRAM: name = "Program"; failCode = 6; break;
        case AlgorithmTypes::DEV_OP_VERIFY: name = "Verify "; failCode = 11; break;
        case AlgorithmTypes::DEV_OP_BLANKCHECK: name = "Blank  "; failCode = 11; break;
        default:
            ExcErrorMsg(kErrOperation.code, kErrOperation.line, kFile, nullptr);
            return 11;
    }
    m_LastRoad = Road::Streaming;
    TvxWindow window(*this, info, op, name, failCode);
    window.Seek();
    int r = window.Start();
    for (uint32_t b = window.First(); b < window.End() && r == 0; ++b) r = window.Block(b);
    window.PassRest();
    window.Finish();

    // Every page's status was read on collection: nothing is pending.
    m_bProgPending = false;
    if (r == 0 && op == AlgorithmTypes::DEV_OP_PROGRAM) r = ProgStatusCheck();
    if (ResetDevice() != 0 && r == 0) r = failCode;
    return r;
}
