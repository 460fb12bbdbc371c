// BBMgr_TessiroHDRMPF ("Tessiro Multiple Partition style", 0x9A): the
// 16-partition layout with the standard descriptor of one entry per spare
// byte, for main areas of 512, 2048 or 4096 bytes only.
#include "BBMgr_MpfVariants.h"

#include "platform/Ose.h"

namespace {

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 130},
    /*endBeyond*/ {errs::kSetting, 136},
    /*layout*/ {errs::kSetting, 150},
    /*alloc*/ {errs::kSetting, 180},
    /*pageSize*/ {errs::kSetting, 191},
    /*width*/ {errs::kSetting, 232},
    /*markOffset*/ {errs::kSetting, 225},
    /*assertEnd*/ {errs::kInternal, 278},
    /*assertStart*/ {errs::kInternal, 279},
};

}  // namespace

const MpfVariant& BBMgr_TessiroHDRMPF::Variant() const { return MpfVariantRow(MpfVariantId::k9A); }
const BBMgr_QualcommMPF::MpfSites& BBMgr_TessiroHDRMPF::Sites() const { return kSites; }

BBMgr_TessiroHDRMPF::~BBMgr_TessiroHDRMPF() { ClaimDtorLine(Variant().dtorText); }
