// BBMgr_SelvaneMPF ("Selvane Multiple Partition style", 0xBE): the
// 16-partition layout with a 64-entry standard descriptor and no page-size
// check; the shortage line names the socket as "DUT%d".
#include "BBMgr_MpfVariants.h"

#include "platform/Ose.h"

namespace {

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 110},
    /*endBeyond*/ {errs::kSetting, 116},
    /*layout*/ {errs::kSetting, 130},
    /*alloc*/ {errs::kSetting, 160},
    /*pageSize*/ {errs::kSetting, 171},
    /*width*/ {errs::kSetting, 212},
    /*markOffset*/ {errs::kSetting, 205},
    /*assertEnd*/ {errs::kInternal, 258},
    /*assertStart*/ {errs::kInternal, 259},
};

}  // namespace

const MpfVariant& BBMgr_SelvaneMPF::Variant() const { return MpfVariantRow(MpfVariantId::kBE); }
const BBMgr_QualcommMPF::MpfSites& BBMgr_SelvaneMPF::Sites() const { return kSites; }

BBMgr_SelvaneMPF::~BBMgr_SelvaneMPF() { ClaimDtorLine(Variant().dtorText); }
