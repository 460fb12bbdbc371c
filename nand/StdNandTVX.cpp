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
    NANDHardwareAPI& drv = *m_nandapi_p;
    const DEVPARMS& dp = *m_devparms_p;
    const bool program = op == AlgorithmTypes::DEV_OP_PROGRAM;
    const bool verify = op == AlgorithmTypes::DEV_OP_VERIFY;

    // Blocks: those of the window the scheme has (end), and those whose data
    // the stream holds (windowEnd; a window is never longer than the device).
    const uint32_t first = info.first_blk;
    const uint32_t count = VerifyBlocksGet(m_flashapi_p->CurrentOperationGet());
    const uint64_t windowEnd64 = uint64_t{first} + std::min(info.num_blks, m_DevBlocks);
    const uint32_t windowEnd = static_cast<uint32_t>(std::min<uint64_t>(windowEnd64, 0xFFFFFFFFu));
    const uint32_t end = std::min(windowEnd, count);
    dbgprintf("StdNand::PV_TVX runs blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);

    const uint64_t offset = WindowOffset(info);
    const bool outOfSequence = !m_bTvxOffsetKept || offset != m_TvxKeptOffset;
    uint32_t fill = 0;
    uint32_t required = 0;
    uint32_t total = 0;
    TVX_Seek(offset, fill, required, total);
    const uint32_t base = required;  // the level before the window's first page
    uint32_t units = 0;
    StreamWindow window(drv);

    const uint32_t pageBytes = m_PageBytes;
    const uint32_t ppb = m_PagesPerBlock;
    // Page index i of the window (block-major): its data starts at base +
    // i x page bytes of the stream; handling it needs the stream loaded to
    // the end of the page.
    auto levelOf = [&](uint64_t i) { return static_cast<uint32_t>(base + (i + 1) * pageBytes); };
    auto load = [&](const Site& site, const char* text) {
        if (fill >= required) return;
        uint32_t n = (required - fill + kUnitBytes - 1) / kUnitBytes;
        if (n == 0) {
            ExcErrorMsg(site.code, site.line, kFile, text);
            return;
        }
        while (n > 0) {
            const uint32_t k = std::min<uint32_t>(n, kMaxUnitsPerLoad);
            drv.SD_MassStorageWaitDone();
            drv.SD_MassStorageLoad(static_cast<int>(k));
            fill += kUnitBytes * k;
            units += k;
            n -= k;
        }
    };
    auto need = [&](uint64_t i, const Site& site, const char* text) {
        required = std::max(required, levelOf(i));
        load(site, text);
    };
    auto fillCheck = [&](const Site& site) {
        if (fill != required) ExcErrorMsg(site.code, site.line, kFile, kTextFill);
    };

    // Pages the algorithm does not hand to the machine pass through the ring
    // into a scratch page (the window's own buffer when the host has none).
    std::optional<HostBuffer> scratch;
    uint8_t* sink = nullptr;
    auto passThrough = [&](uint64_t from, uint64_t to, bool setCounts, const Site& blockSite, const Site& pageSite,
                           const char* text) {
        if (from < to && sink == nullptr) {
            scratch.emplace(m_flashapi_p, pageBytes);
            sink = scratch->Ok() ? scratch->get() : info.beg_data_p;
            if (sink == nullptr) {
                ExcErrorMsg(kErrPseudoNoMem.code, kErrPseudoNoMem.line, kFile, kTextPseudoNoMem);
                return;
            }
        }
        for (uint64_t i = from; i < to; ++i) {
            const uint32_t p = static_cast<uint32_t>(i % ppb);
            if (i == from || p == 0) need(i, blockSite, text);
            if (p + 1 < ppb && i + 1 < to) need(i + 1, pageSite, text);
            drv.SD_MassStorageWaitDone();
            drv.TVX_CopyBRAMBuffer(sink, pageBytes, total, setCounts);
            total += pageBytes;
        }
    };

    int r = 0;
    if (ResetDevice() != 0) r = failCode;
    CeSet(false);
    if (r == 0 && m_flashapi_p->SysEvtChk() != 0) r = 1;
    if (end > first)
        dbgprintf("StdNand::%s_TVX() blk %d to %d\n", name, static_cast<int>(first), static_cast<int>(end) - 1);
    drv.SM_Clear();

    // Reports the DUTs of a failed page; the failure code when the host does
    // not go on.
    auto report = [&](bool last, uint16_t duts, uint32_t blk, uint32_t page) -> int {
        if (duts == 0) return 0;
        if (last)
            dbgprintf("Final Prog/Verify fail @ blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
        else
            dbgprintf("Prog/Verify fail @ blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
        return MisCompare(op, duts, DeviceAddrCompute(blk, page), 0) == 0 ? failCode : 0;
    };
    uint32_t pendingBlk = 0;
    uint32_t pendingPage = 0;
    // The result of the page the machine worked on: compare and timeout
    // bits, with the allowances on a verify and the status of every DUT on
    // a program (the FAIL bit the machine does not report).
    auto collect = [&](bool last) -> int {
        if (!window.pending) return 0;
        window.pending = false;
        const uint8_t sm = drv.SM_VerData_GetResult();
        uint16_t duts = 0;
        if (program) {
            duts = static_cast<uint16_t>(ResultDuts(sm) | SmStatusFlags());
        } else if (sm != 0) {
            duts = verify ? ResultDuts(ProcessVerifyBitFail(pendingBlk, pendingPage, sm, nullptr)) : ResultDuts(sm);
        }
        return report(last, duts, pendingBlk, pendingPage);
    };

    // Next page of the window whose data has not passed through the ring.
    uint64_t next = 0;
    uint32_t b = first;
    for (; b < end && r == 0; ++b) {
        const uint64_t i0 = uint64_t{b - first} * ppb;
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        if (!m_flashapi_p->SocketStateGet(1, b + m_HostBlockOffset)) {
            // The block's data is in the stream all the same.
            passThrough(i0, i0 + ppb, outOfSequence, kErrLoadBlock, kErrLoadPage, kTextLoad);
            next = i0 + ppb;
            fillCheck(kErrFillBlock);
            continue;
        }
        uint32_t excluded = 0;
        if (verify) {
            const uint32_t perSector =
                static_cast<uint32_t>(m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b)));
            m_ErrBitsPerPage = std::min(m_ErrBitsPerPageSetting, perSector);
            const int32_t budget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
            for (int32_t& v : m_ErrBitBudget) v = budget < 0 ? -1 : budget;
            if (m_bb_mgr_p->QueryExpOnChipECCState(static_cast<int>(b)) != 0) excluded = m_SpareWords;
        }
        BlockPlace at = PlaceBlock(b);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        bool ran = false;
        // The stream holds one copy of the block: it goes to the first die
        // that holds it (the road is not chosen for devices of more dies).
        for (uint32_t d = 0; d < m_DieCount && !ran; ++d) {
            if (!CheckDieExist(d, at.die) || !SwitchToDie(d, at.die)) continue;
            ran = true;
            drv.SM_SetSwitchMask(kBramMuxMachine, kInputStream);
            drv.CompareMaskSet(m_BusCompMask);
            need(i0, kErrLoadBlock, kTextLoad);
            bool half = false;
            uint32_t p = 0;
            for (; p < ppb && r == 0; ++p) {
                const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
                if (words != m_PageWords)
                    RaiseError(kErrPartialPage.code, kErrPartialPage.line, kFile, kTextPartialPage);
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
                uint8_t* data[kDuts] = {nullptr, nullptr, nullptr, nullptr};
                m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
                PseudoPage pseudo(*this, m_flashapi_p);
                const uint64_t pageOffset = uint64_t{pageBytes} * (uint64_t{b} * ppb + p);
                if (mode == BadBlockMgr::DATA_MODE_SHARED) {
                    const bool inWindow =
                        pageOffset >= offset && info.beg_data_p != nullptr &&
                        reinterpret_cast<uintptr_t>(data[0]) - reinterpret_cast<uintptr_t>(info.beg_data_p) ==
                            pageOffset - offset;
                    if (!inWindow) {
                        dbgprintf("This special BBM might can't run with TVX\n");
                        RaiseError(kErrDataPointer.code, kErrDataPointer.line, kFile, kTextDataPointer);
                    }
                } else if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
                    CreatePseudoImagePageInfo(pseudo.info, static_cast<int>(b), static_cast<int>(p), 0);
                    BadBlockMgr::DATA_MODE_E again = mode;
                    for (uint8_t*& q : data) q = nullptr;
                    m_bb_mgr_p->PageDataGet(b, p, again, data, pseudo.info);
                    // A record the scheme did not fill is refused before the
                    // page is touched; its buffer stays until the page is done
                    // (the pointers may lie in it).
                    if (pseudo.info.beg_data_p != nullptr) {
                        if (const Site* refusal = PseudoRefusal(pseudo.info.beg_data_p, pageBytes))
                            RaiseError(refusal->code, refusal->line, kFile, kTextNotCompatible);
                    }
                } else {
                    RaiseError(kErrDataMode.code, kErrDataMode.line, kFile, nullptr);
                }
                const uint32_t here = DeviceAddrCompute(b, p);
                const uint16_t mask = CheckDutlife(mode, data);
                // The DUT states change only while the machine is idle.
                if (mask != kAllDuts) r = collect(false);
                if (r != 0) break;
                PartialPage partial(*this, mask == 0 ? kAllDuts : mask);
                const bool work = mask != 0 && partial.Any();

                uint32_t addr[5];
                GenerateDevAddr(at.dev, p, addr);
                drv.SM_SetNandAddr(addr, half);
                r = collect(false);
                // A failure of the page before ends the block before this
                // page is started.
                if (r != 0) break;
                drv.SD_MassStorageWaitDone();
                if (work && mode == BadBlockMgr::DATA_MODE_SHARED) {
                    drv.TVX_StartOp(op, words - excluded, total, true, outOfSequence, half);
                    window.pending = true;
                    pendingBlk = b;
                    pendingPage = p;
                } else if (work) {
                    drv.SM_ResetSwitchMask();
                    if (program) {
                        if (BlkAddSet(kCmdProgram, false, b, at.dev, p, static_cast<int>(dp.programTimeout), false) != 0)
                            r = 2;
                        if (r == 0) {
                            PageProgramSet(data, words);
                            drv.CommandCycle(kCmdProgramConfirm);
                            hw::Cpu().Spin(kAfterConfirmSpin);
                            BusyWait(static_cast<int>(dp.programTimeout), AlgorithmTypes::DEV_OP_PROGRAM, here, true);
                            if (SmProgramFailed(SmStatusFlags(), here) != 0) r = failCode;
                        }
                    } else if (verify) {
                        const bool irqOff = (dp.flags3 & DEVFLAG3_VERIFY_ADDR_IRQ_OFF) != 0;
                        if (ReadPageSetup(b, at.dev, p, here, irqOff) != 0)
                            r = 2;
                        else if (PageVerifySet(b, p, data, words - excluded) != 0)
                            r = failCode;
                    }
                    drv.SM_SetSwitchMask(kBramMuxMachine, kInputStream);
                }
                if (pseudo.info.beg_data_p != nullptr) pseudo.Destroy();
                // The page has passed; the next one is loaded while the
                // machine works on this one.
                if (p + 1 < ppb) need(i0 + p + 1, kErrLoadPage, kTextLoad);
                total += pageBytes;
                next = i0 + p + 1;
                half = !half;
            }
            const int last = collect(true);
            if (r == 0) r = last;
            if (next == i0 + ppb) fillCheck(kErrFillBlock);
            drv.SM_ResetSwitchMask();
        }
        if (!ran) {
            passThrough(i0, i0 + ppb, outOfSequence, kErrLoadBlock, kErrLoadPage, kTextLoad);
            next = i0 + ppb;
            fillCheck(kErrFillBlock);
        }
        if (r != 0) break;
    }

    // A window that does not follow the previous one passes whole through
    // the stream, also when it ended early.
    const uint64_t windowPages = uint64_t{windowEnd - first} * ppb;
    if (outOfSequence && next < windowPages) {
        const uint32_t from = static_cast<uint32_t>(first + next / ppb);
        dbgprintf("StdNand::%s_TVX() blk %d to %d - Calc CRC\n", name, static_cast<int>(from),
                  static_cast<int>(windowEnd) - 1);
        passThrough(next, windowPages, true, kErrLoadPassBlock, kErrLoadPassPage, kTextLoadPass);
        next = windowPages;
        fillCheck(kErrFillPass);
    }

    drv.SD_MassStorageWaitDone();
    drv.TVX_MassStorageSetAddrWrapMode(0);
    drv.SD_MassStorageSetNumPages(kPagesAfterWindow);
    drv.SM_ResetSwitchMask();
    m_bTvxOffsetKept = true;
    m_TvxKeptOffset = offset;
    if (units > 0) {
        TVXSeekRecord rec{kStreamState, kStreamKind};
        uint64_t position = offset + uint64_t{kUnitBytes} * units;
        uint64_t extra = 0;
        m_flashapi_p->TVXSeekInfoGet(kSeekReport, &rec, &position, &extra);
    }

    // Every page's status was read on collection: nothing is pending.
    m_bProgPending = false;
    if (r == 0 && program) r = ProgStatusCheck();
    if (ResetDevice() != 0 && r == 0) r = failCode;
    return r;
}
