// BBMgr_Qualcomm6280EFS ("Qualcomm MSM6280 EFS style", 0x38): the layout of
// BBMgr_QualcommEFS; a socket fails when it lists more bad blocks in all
// than the padding blocks can absorb.
#include "BBMgr_OwnLayouts.h"
#include "platform/Ose.h"

namespace {
constexpr BBMgr_EfsLayout::Check kChecks[] = {BBMgr_EfsLayout::Check::kListedOverPadding};
}  // namespace

std::span<const BBMgr_EfsLayout::Check> BBMgr_Qualcomm6280EFS::Checks() const { return kChecks; }
const char* BBMgr_Qualcomm6280EFS::FileName() const { return "BBMgr_Qualcomm6280EFS"; }

BBMgr_Qualcomm6280EFS::~BBMgr_Qualcomm6280EFS() { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }
