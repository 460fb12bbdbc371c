// BBMgr_EMP_SDKR2A ("EMP File System for SDKR2A", 0x92): the plain skip
// placement over the whole device for the EMP file system, whose first two
// blocks (its "MBBS" and "IFBS" blocks) must be good on every socket.
//
// On-flash layout: image block b on the b-th good device block of each
// socket counted from block 0, every page the image page; nothing else is
// written. The target's factory marks are the low bytes of spare positions
// 0, 1 and 5 (bytes on an 8-bit device, words on a 16-bit one): the
// descriptor is the same for both bus widths.
#include <cstdio>

#include "BadBlockMgr.h"
#include "HostBuffer.h"
#include "SchemeList.h"
#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_EMP_SDKR2A";

using ulong = BadBlockMgr::ulong;
using ErrorSite = BadBlockMgr::ErrorSite;

constexpr ErrorSite kErrWidth{errs::kSetting, 61};
constexpr ErrorSite kErrDescriptorAlloc{errs::kSetting, 58};
constexpr ErrorSite kErrPastDevice{errs::kOutOfRange, 77};

// The descriptor lives in a buffer of nine entries; the list itself ends
// at its seventh.
constexpr ulong kMarkEntries = 9;
constexpr specialmark::FixedEntry kMark[] = {
    {0, SBBM_LOW_GOOD_IF_ERASED}, {1, SBBM_LOW_GOOD_IF_ERASED}, {5, SBBM_LOW_GOOD_IF_ERASED}, {6, SBBM_END}};

// The file system's own blocks: its "MBBS" block 0 and "IFBS" block 1.
constexpr ulong kMbbsBlock = 0;
constexpr ulong kIfbsBlock = 1;

}  // namespace

class BBMgr_EMP_SDKR2A : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_EMP_SDKR2A>(params); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_special.get() == nullptr) {
            if (m_dev_width != 8 && m_dev_width != 16)
                Raise(kErrWidth, kFile, "device\tdata width specified niether 16\tnor\t8!?");
            // A null descriptor with HasSpecialBBmark true would send the
            // factory-mark scan through a null pointer: stop instead.
            m_special.Allocate(m_prog_api_p, kMarkEntries, 0, kErrDescriptorAlloc, kFile, HostBuffer::kTextMallocFailed);
            specialmark::FillFixed(m_special.get(), kMarkEntries, kMark);
        }
        // User data beyond the blocks programmed would be lost: refuse it.
        SkipCapacityCheck();
    }
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override {
        SkipTranslateAll(logBlk, phys, 0, kErrPastDevice, kFile);
    }
    ulong NumBlocksProgGet() override { return SkipBlocksProg(); }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool stop = false;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            for (ulong i = 0; i < Listed(s); ++i) {
                const ulong blk = m_bb_list_p[s][i].blk_num;
                if (blk != kMbbsBlock && blk != kIfbsBlock) continue;
                char text[kEvtLogLineMax + 1];
                if (blk == kMbbsBlock)
                    std::snprintf(text, sizeof text, "\tMBBS block of DUT%d\tis bad\n", DutLabel(s));
                else
                    std::snprintf(text, sizeof text, "\tIFBS block of DUT%d\tis bad\n", DutLabel(s));
                if (FailSockets(1u << s, 0, text)) stop = true;
            }
        }
        return stop;
    }
    bool HasSpecialBBmark() override { return true; }
    ushort* GetSpecialBBmark() override { return m_special.get(); }
    ~BBMgr_EMP_SDKR2A() override { dbgprintf("BBMgr_EMP_SDKR2A:\tdtor\n"); }

private:
    HostArray<ushort> m_special;
};

BadBlockMgr* schemes::ConstructEmpSdkr2a(BadBlockMgr::BB_SCHEME_PARAMS* params) { return BBMgr_EMP_SDKR2A::Construct(params); }
