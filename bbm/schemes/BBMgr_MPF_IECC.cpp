// BBMgr_MPF_IECC ("MPF IECC", 0x101): 16 "QMP" partitions with bad blocks
// skipped inside each, and the device's on-die ECC from a start block up.
//
// On-flash layout: every used partition's `length` image blocks on the
// span's good blocks in order; the image's pages unchanged. Blocks from
// "Internal ECC Starting Block #" up are programmed, verified and read with
// the device's on-die ECC on (it fills the spare area's code itself). No
// table, no block of its own.
#include <cstdio>

#include "BBMgr_MPF_MECC.h"
#include "platform/Ose.h"

namespace {

constexpr BBMgr_NfcFamily::Traits kTraits{
    "..\\BBMgr_MPF_IECC",
    "BBMgr_MPF_IECC",
    BBMgr_NfcFamily::CheckForm::kLater,
    {
        /*missing*/ {errs::kSetting, 174},
        /*checks*/ {errs::kSetting, 190},
        /*tooLarge*/ {errs::kSetting, 160},
        /*room*/ {errs::kSetting, 217},
        /*alloc*/ {errs::kSetting, 168},
        /*width*/ {errs::kSetting, 262},
        /*markOffset*/ {errs::kSetting, 257},
        /*flex*/ {errs::kSetting, 741},
        /*blockNum*/ {errs::kDriver, 298},
        /*prototype*/ {errs::kDriver, 0},
        /*assertEnd*/ {errs::kInternal, 371},
        /*assertStart*/ {errs::kInternal, 372},
    },
    {},
    &partition::kQmpOptionNames,
};

}  // namespace

BBMgr_MPF_IECC::~BBMgr_MPF_IECC() { dbgprintf("BBMgr_MPF_IECC: dtor\n"); }

const BBMgr_NfcFamily::Traits& BBMgr_MPF_IECC::Member() const { return kTraits; }

void BBMgr_MPF_IECC::Initialize() {
    m_DebugLevel = 1;
    ReadDebugLevel();
    // Required: a guessed start would switch the on-die ECC where the target
    // expects none, or leave it off where it expects it.
    SFValueGetPrivate("Internal ECC Starting Block #", &m_InternalECCStart, kTraits.sites.missing.line, kTraits.file);
    BBMgr_NfcFamily::Initialize();
}

void BBMgr_MPF_IECC::LogBuildLine() {
    char date[32];
    const char* time = nullptr;
    BuildDateTime(date, sizeof date, &time);
    std::snprintf(m_MsgBuf, sizeof m_MsgBuf, "BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d", date,
                  time, static_cast<int>(m_InternalECCStart), static_cast<int>(m_DebugLevel));
    PostLine(m_MsgBuf);
}

int BBMgr_MPF_IECC::QueryExpOnChipECCState(int blk) {
    return blk >= 0 && static_cast<ulong>(blk) >= m_InternalECCStart ? kOnDieEccOn : 0;
}

void BBMgr_MPF_IECC::DebugOutput() { LogPartitions(true, false); }
