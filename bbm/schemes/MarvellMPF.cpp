// MarvellMPF ("Marvell Multiple Partition style", 0x11B): the 16-partition
// layout from the settings "MMP Partition n Start/End/Length", with a fixed
// 225-entry descriptor: spare bytes 0 and 90 on 8-bit devices, spare words 0
// and 45 on 16-bit ones.
#include "BBMgr_MpfVariants.h"

#include "platform/Ose.h"

namespace {

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 140},
    /*endBeyond*/ {errs::kSetting, 146},
    /*layout*/ {errs::kSetting, 160},
    /*alloc*/ {errs::kSetting, 190},
    /*pageSize*/ {errs::kSetting, 201},
    /*width*/ {errs::kSetting, 242},
    /*markOffset*/ {errs::kSetting, 235},
    /*assertEnd*/ {errs::kInternal, 288},
    /*assertStart*/ {errs::kInternal, 289},
};

}  // namespace

const MpfVariant& MarvellMPF::Variant() const { return MpfVariantRow(MpfVariantId::k11B); }
const BBMgr_QualcommMPF::MpfSites& MarvellMPF::Sites() const { return kSites; }

MarvellMPF::~MarvellMPF() { ClaimDtorLine(Variant().dtorText); }
