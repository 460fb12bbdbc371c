// BBMgrDatalight_v33 ("Datalight FlashFX Pro 3.3", 0xCE): the "dBBM5.00"
// header core (DbbmHeader.h) with its defaults.
//
// On-flash layout, per socket (N device blocks, R = N x 24 / 1024 or "BB: max
// allowed" below N): the image in place from block 0; the top R blocks are
// the reserve. The first good block from the top is the named header block,
// the next good one below it receives the header; the bad user blocks take
// the good blocks below them, downwards. Logical block image blocks - 2 is
// translated to the header block, and its first pages carry the header over
// their main area.
#include "BBMgr_Datalight_v33.h"

#include "SchemeList.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_Datalight_v33";

constexpr dbbm::Errors kErrors{
    .headerAlloc = {errs::kSetting, 141},
    .pageAlloc = {errs::kSetting, 146},
    .headerMissing = {errs::kSetting, 311},
    .imageTooSmall = {errs::kSetting, 136},
};

constexpr dbbm::Layout kLayout{
    .file = kFile,
    .reservePer1024 = 24,
    .headerFromEnd = 2,
    .order = dbbm::Order::NextFirst,
    .errors = &kErrors,
};

}  // namespace

const dbbm::Layout& BBMgrDatalight_v33::Layout() { return kLayout; }

BBMgrDatalight_v33::~BBMgrDatalight_v33() { dbgprintf("BBMgrDatalight_v33: dtor\n"); }

void BBMgrDatalight_v33::Initialize() {
    ReadReserve();
    LogReserve();
    ReadSerial();
    LogSerial();
    InitializeRest();
}
