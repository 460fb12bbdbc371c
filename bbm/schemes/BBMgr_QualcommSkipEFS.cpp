// BBMgr_QualcommSkipEFS ("Qualcomm MSM EFS Skip", 0x2B): the EFS layout with
// the image's padding placed too: it follows the boot data on the good
// blocks below the device FS start; padding blocks that do not fit there
// are written nowhere and leave the erase range. A socket fails when its
// bad blocks up to the FS start outnumber the padding blocks.
#include "BBMgr_OwnLayouts.h"
#include "platform/Ose.h"

namespace {
constexpr BBMgr_EfsLayout::Check kChecks[] = {BBMgr_EfsLayout::Check::kTooManyBeforeFs};
}  // namespace

std::span<const BBMgr_EfsLayout::Check> BBMgr_QualcommSkipEFS::Checks() const { return kChecks; }
const char* BBMgr_QualcommSkipEFS::FileName() const { return "BBMgr_QualcommSkipEFS"; }

BBMgr_QualcommSkipEFS::~BBMgr_QualcommSkipEFS() { dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }
