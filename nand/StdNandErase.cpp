// StdNand: erase (the whole device, or the scheme's blocks), blank check and
// read, on the processor road, over all active sockets at once.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "StdNand.h"
#include "StdNandLocal.h"
#include "platform/Cpu.h"
#include "platform/Endian.h"
#include "platform/Ose.h"

namespace {

using stdnand::Site;

using stdnand::kFile;

// Errors raised by this file.
constexpr Site kErrBlankNoMem{errs::kSetting, 6737};
constexpr Site kErrReadWords{errs::kOutOfRange, 7020};  // the scheme's read word count exceeds the page

constexpr uint16_t kCmdErase = 0x60;
constexpr uint16_t kCmdEraseConfirm = 0xD0;
constexpr uint16_t kCmdStatus = 0x70;
constexpr uint16_t kStatusNotProtected = 0x80;
constexpr uint16_t kStatusFail = 0x01;
constexpr uint32_t kAfterConfirmSpin = 10;
constexpr uint32_t kErasePollSpin = 100;
constexpr uint16_t kErased = 0xFFFF;

// Sockets switched off for one block through the host, back on at the end.
class SocketsOff {
public:
    explicit SocketsOff(FlashProgAPI* api) : m_api(api) {}
    ~SocketsOff() { On(); }
    void Off(int socket) {
        m_api->DutStateSet(4, socket);
        m_off[socket & 7] = true;
        m_any = true;
    }
    void On() {
        for (int s = 4; s >= 1; --s)  // DUT order
            if (m_off[s]) {
                m_api->DutStateSet(1, s);
                m_off[s] = false;
            }
    }
    bool Any() const { return m_any; }

private:
    FlashProgAPI* m_api;
    bool m_off[8] = {};
    bool m_any = false;
};
}  // namespace

// ---------------------------------------------------------------------------
// Erase.

int StdNand::Erase() {
    SwitchToDie(0, nullptr);
    if ((m_devparms_p->flags3 & DEVFLAG3_ERASE_THROUGH_SCHEME) != 0 || m_bb_mgr_p->NeedBBMStyleErase())
        return EraseUsingBBM();
    return EraseFullDevice();
}

int StdNand::EraseFullDevice() {
    dbgprintf("StdNand::EraseFullDevice()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    CeSet(true);
    int r = 0;
    for (uint32_t d = 0; d < m_DieCount && r == 0; ++d) {
        SwitchToDie(d, nullptr);
        for (uint32_t blk = DieFirstBlock(d); blk <= DieLastBlock(d) && r == 0; ++blk) {
            if (blk < n && !m_flashapi_p->SocketStateGet(0, blk + m_HostBlockOffset)) continue;
            if (m_flashapi_p->SysEvtChk() != 0) {
                r = 1;
                break;
            }
            SocketsOff off(m_flashapi_p);
            if (m_BBHandlingType != 0) {
                for (int j = 0; j < kDuts; ++j) {
                    if (!IsBlockBad(static_cast<uint32_t>(j), blk)) continue;
                    const int socket = static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<uint32_t>(j) + 1));
                    if (m_flashapi_p->BlockStateGet(static_cast<uint16_t>(socket))) off.Off(socket);
                }
                // Bad on every socket still in the job: no device to erase it on.
                if (theLM_Phapi.ActiveDUTMaskGet() == 0) continue;
            }
            uint32_t dev[kDuts];
            uint32_t die[kDuts];
            BlockNumTranslate(blk, dev, die);
            uint32_t blocks[kDuts] = {blk, blk, blk, blk};
            // A stop from the host ends the erase whether or not a socket
            // was switched off for this block.
            if (EraseBlock(blk, dev, blocks) != 0) r = 10;
        }
    }
    if ((m_devparms_p->flags2 & DEVFLAG2_ERASE_DEVICE_RESET) != 0 && ResetDevice() != 0 && r == 0) r = 10;
    SwitchToDie(0, nullptr);
    return r;
}

int StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    CeSet(false);
    int r = 0;
    for (uint32_t b = 0; b < n && r == 0; ++b) {
        if (!m_flashapi_p->SocketStateGet(0, b + m_HostBlockOffset)) continue;
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        BlockPlace at = PlaceBlock(b);
        r = ForEachDie(at, [&] { return EraseBlock(b, at.dev, at.phys) != 0 ? 10 : 0; });
    }
    if ((m_devparms_p->flags2 & DEVFLAG2_ERASE_DEVICE_RESET) != 0 && ResetDevice() != 0 && r == 0) r = 10;
    return r;
}

int StdNand::EraseBlock(uint32_t blk, uint32_t dieBlocks[kDuts], uint32_t /*blocks*/[kDuts]) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    CePulse();
    if (BlkAddSet(kCmdErase, false, blk, dieBlocks, 0, static_cast<int>(m_read_timeout), true) != 0) return 10;
    drv.CommandCycle(kCmdEraseConfirm);
    hw::Cpu().Spin(kAfterConfirmSpin);
    drv.CommandCycle(kCmdStatus);
    const uint16_t value = static_cast<uint16_t>(m_ReadyBitMask | kStatusNotProtected);
    drv.CompareValueSet(value);
    drv.CompareMaskSet(static_cast<uint16_t>(~(m_ReadyBitMask | kStatusNotProtected | kStatusFail)));
    uint16_t flags = 0;
    for (uint32_t i = 0; i < m_devparms_p->eraseTimeout; ++i) {
        flags = static_cast<uint16_t>(drv.GangRead() & 0xFF);
        if (flags == 0) break;
        hw::Cpu().Spin(kErasePollSpin);
    }
    drv.CompareMaskSet(m_BusCompMask);
    if (flags != 0) {
        dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, "
                  "DUT3=#%d, DUT4=#%d\n",
                  static_cast<int>(blk), static_cast<int>(dieBlocks[0]), static_cast<int>(dieBlocks[1]),
                  static_cast<int>(dieBlocks[2]), static_cast<int>(dieBlocks[3]));
        if (MisCompare(AlgorithmTypes::DEV_OP_ERASE, flags, blk << 12, value) == 0) return 10;
    }
    if ((m_devparms_p->flags2 & DEVFLAG2_ERASE_DEVICE_RESET) == 0 && ResetDie() != 0) return 10;
    return 0;
}

// ---------------------------------------------------------------------------
// Blank check.

int StdNand::BlankCheck() {
    SwitchToDie(0, nullptr);
    // The road: processor or state machine (StdNandSM.cpp).
    m_LastRoad = SmRoad() ? Road::StateMachine : Road::Processor;
    int r = SmRoad() ? BlankCheck_SM() : BlankCheck_Std();
    if (r != 0) return r;
    if (m_otpInfo_p != nullptr) {
        r = BlankCheckOTP();
        if (r != 0) return r;
    }
    return ResetDevice() != 0 ? 3 : 0;
}

void StdNand::BlankCheckWindowSet(ImagePageInfo& info, uint8_t* buf, uint32_t blockBytes) {
    std::memset(buf, 0xFF, blockBytes);
    info.beg_data_p = buf;
    info.end_data_p = buf + blockBytes - 1;
    info.num_blks = 1;
    info.offset64_hi = 0xFFFFFFFFu;
    info.offset64_lo = 0xFFFFFFFFu;
}

uint16_t StdNand::BlankCheckDuts(ImagePageInfo& info, uint32_t b, uint32_t blockBytes) {
    const uint64_t off = uint64_t{b} * blockBytes;
    info.first_blk = b;
    info.offset_lo = static_cast<uint32_t>(off);
    info.offset_hi = static_cast<uint32_t>(off >> 32);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    uint8_t* data[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(b, 0, mode, data, info);
    return CheckDutlife(mode, data);
}

int StdNand::BlankCheck_Std() {
    dbgprintf("StdNand::BlankCheck_Std()\n");
    NANDHardwareAPI& drv = *m_nandapi_p;
    BlankWindow window(*this, m_PagesPerBlock * m_PageBytes, kErrBlankNoMem);
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    SwitchToDie(0, nullptr);
    CeSet(false);
    const int r = BlankCheckBlocks(n, window, [&](uint32_t b, const BlockPlace& at) {
        for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
            if (ReadPageSetup(b, at.dev, p, DeviceAddrCompute(b, p), false) != 0) return 3;
            drv.CompareMaskSet(m_BusCompMask);
            drv.CompareValueSet(kErased);
            for (uint32_t w = 0; w < m_PageWords; ++w) {
                const uint16_t flags = static_cast<uint16_t>(drv.GangRead() & 0xFF);
                if (flags == 0) continue;
                // The word index is added to the page address as the host
                // expects it (it runs into the page field).
                if (MisCompare(AlgorithmTypes::DEV_OP_BLANKCHECK, flags, w + DeviceAddrCompute(b, p), kErased) == 0)
                    return 3;
            }
        }
        return 0;
    });
    if (ResetDevice() != 0 && r == 0) return 12;
    return r;
}

// ---------------------------------------------------------------------------
// Read.

void StdNand::ReadWordsSingle(uint8_t* dst, uint32_t words) {
    NANDHardwareAPI& drv = *m_nandapi_p;
    for (uint32_t k = 0; k < words; ++k) {
        const uint16_t v = drv.SingleSktRead();
        if (m_DataWidth == 16) {
            hw::store_be16(dst, v);
            dst += 2;
        } else {
            *dst++ = static_cast<uint8_t>(v);
        }
    }
}

int StdNand::Read(ImagePageInfo& info) {
    const uint32_t first = info.first_blk;
    const uint32_t end = std::min(first + info.num_blks, static_cast<uint32_t>(m_bb_mgr_p->NumBlocksReadGet()));
    dbgprintf("StdNand::Read()  blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
    m_bReadRan = true;
    SwitchToDie(0, nullptr);
    CeSet(false);
    int r = 0;
    for (uint32_t b = first; b < end && r == 0; ++b) {
        if (m_flashapi_p->SysEvtChk() != 0) {
            r = 1;
            break;
        }
        BlockPlace at = PlaceBlock(b);
        r = ForEachDie(at, [&] {
            for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
                const uint32_t words = m_bb_mgr_p->NumWordsReadPerPageGet(b, p);
                if (words > m_PageWords)
                    RaiseError(kErrReadWords.code, kErrReadWords.line, kFile, "page word count exceeds the page");
                uint8_t* dst = nullptr;
                m_bb_mgr_p->PageDataGetRead(b, p, dst, info);
                if (dst == nullptr) continue;
                m_flashapi_p->ReadModeSet(1);
                if (ReadPageSetup(b, at.dev, p, DeviceAddrCompute(b, p), false) != 0) return 12;
                m_flashapi_p->ReadModeSet(2);
                ReadWordsSingle(dst, words);
            }
            return 0;
        });
    }
    if (r == 0 && m_otpInfo_p != nullptr) r = ReadOTP(info);
    m_flashapi_p->ReadModeSet(1);
    if (ResetDevice() != 0 && r == 0) r = 12;
    m_flashapi_p->ReadModeSet(2);
    if (r == 0) m_bb_mgr_p->NewImageDataNotify();
    return r;
}
