// BBMgr_Skip_with_Check_image_ECC ("Skip with Check image ECC", 0xFE): the
// skip placement with image block 0 fixed in device block 0.
//
// On-flash layout: image block 0 in device block 0 on every socket, also
// where that block is factory-bad (the target reads it with its own ECC);
// image block b > 0 on the b-th good block counted from block 0, a bad
// block 0 counted like any other (with block 0 bad, image block 1 is in
// device block 2).
#include "BBMgr_SkipVariants.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_with_Check_image_ECC";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};

// A socket failed for its bad blocks: operation 6, value 0, flag 1.
constexpr uint32_t kFailFlag = 1;

}  // namespace

void BBMgr_Skip_with_Check_image_ECC::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    SkipTranslateFixedBlock0(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

// A bad block 0 is what this scheme tolerates: only the other checks fail a socket.
bool BBMgr_Skip_with_Check_image_ECC::BadBlocksReadNotify() { return CheckListsAfterScan(false, kFailFlag); }

BBMgr_Skip_with_Check_image_ECC::~BBMgr_Skip_with_Check_image_ECC() {
    dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n");
}
