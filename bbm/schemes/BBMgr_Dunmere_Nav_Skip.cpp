// BBMgr_Dunmere_Nav_Skip ("Dunmere Navigation large blocks", 0x96): the skip
// placement, and the target's factory mark at spare byte 5.
//
// The special bad-block-mark descriptor: 64 entries, all "not examined"
// except entry 5 (the byte is examined: good when it reads 0xFF) and entry
// 63 (the end). It is defined for 8-bit devices only; any other bus width
// stops the job before a buffer is taken.
#include "BBMgr_SkipVariants.h"

#include "SpecialBBMarkBuild.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Dunmere_Nav_Skip";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};
constexpr BadBlockMgr::ErrorSite kErrNoDescriptorMemory{errs::kSetting, 110};
constexpr BadBlockMgr::ErrorSite kErrWidth{errs::kSetting, 115};

constexpr specialmark::FixedEntry kMark8[] = {
    {5, SBBM_LOW_GOOD_IF_ERASED},
    {BBMgr_Dunmere_Nav_Skip::kMarkEntries - 1, SBBM_END},
};

}  // namespace

void BBMgr_Dunmere_Nav_Skip::Initialize() {
    if (m_special == nullptr) {
        if (m_dev_word_size != 1) Raise(kErrWidth, kFile, "device data width specified niether 16 nor 8!?");
        specialmark::BuildFixed(*this, m_special, kMarkEntries, kMark8, kErrNoDescriptorMemory, kFile);
    }
    BadBlockMgr::Initialize();
    SkipCapacityCheck();
}

void BBMgr_Dunmere_Nav_Skip::BlockNumTranslate(ulong logBlk, ulong phys[4]) {
    SkipTranslateAll(logBlk, phys, 0, kErrPastDevice, kFile);
}

BadBlockMgr::ulong BBMgr_Dunmere_Nav_Skip::NumBlocksProgGet() { return SkipBlocksProg(); }

BadBlockMgr::ulong BBMgr_Dunmere_Nav_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Dunmere_Nav_Skip::~BBMgr_Dunmere_Nav_Skip() {
    dbgprintf("BBMgr_Dunmere_Nav_Skip: dtor\n");
    if (m_special != nullptr && m_prog_api_p != nullptr) m_prog_api_p->BufferFree(m_special);
    m_special = nullptr;
}
