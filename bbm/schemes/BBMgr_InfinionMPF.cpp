// BBMgr_InfinionMPF ("Infinion Multiple Partitions style", 0x88): the
// 16-partition layout from the settings "IMP Partition n Start/End/Length",
// with a fixed 55-entry descriptor (spare bytes 0, 52 and 53, or spare words
// 0, 26 and 27) that the NAND algorithm uses only on devices of more than
// 512 main words.
#include "BBMgr_MpfVariants.h"

#include "platform/Ose.h"

namespace {

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 150},
    /*endBeyond*/ {errs::kSetting, 156},
    /*layout*/ {errs::kSetting, 170},
    /*alloc*/ {errs::kSetting, 200},
    /*pageSize*/ {errs::kSetting, 211},
    /*width*/ {errs::kSetting, 252},
    /*markOffset*/ {errs::kSetting, 245},
    /*assertEnd*/ {errs::kInternal, 298},
    /*assertStart*/ {errs::kInternal, 299},
};

}  // namespace

const MpfVariant& BBMgr_InfinionMPF::Variant() const { return MpfVariantRow(MpfVariantId::k88); }
const BBMgr_QualcommMPF::MpfSites& BBMgr_InfinionMPF::Sites() const { return kSites; }

BBMgr_InfinionMPF::~BBMgr_InfinionMPF() { ClaimDtorLine(Variant().dtorText); }
