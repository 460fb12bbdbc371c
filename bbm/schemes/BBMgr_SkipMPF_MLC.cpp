// BBMgr_SkipMPF_MLC ("Multiple Parition Skip for MLC", 0x99): the
// 16-partition placement; erased image pages are left unprogrammed while the
// host programs, so an MLC page pair is never written with a blank page.
#include "BBMgr_QmpOptionSchemes.h"

#include "platform/Ose.h"

BBMgr_SkipMPF_MLC::~BBMgr_SkipMPF_MLC() { ClaimDtorLine("BBMgr_SkipMPF_MLC: dtor\n"); }

const char* BBMgr_SkipMPF_MLC::FileName() const { return "BBMgr_SkipMPF_MLC"; }

void BBMgr_SkipMPF_MLC::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BBMgr_QualcommMPF::PageDataGet(blk, page, mode, ptrs, info);
    const uchar* data = ptrs[0];
    for (int s = 1; data == nullptr && mode == DATA_MODE_PER_SOCKET && s < MAX_SOCKET_NUM; ++s) data = ptrs[s];
    if (!m_pBlankPage.LeavesOut(*m_prog_api_p, data)) return;
    pagerule::LeaveOut(ptrs);
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
}
