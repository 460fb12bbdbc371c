// BBMgr_Skip_MPF_OMAP ("Qualcomm Multiple Partition style", 0xD9): the
// 16-partition placement with a descriptor sized by the page: 16, 64 or 224
// entries for 512, 2048 or 4096-byte main areas.
#include "BBMgr_QmpOptionSchemes.h"

void BBMgr_QmpKnownPages::CheckPageSize() {
    const ulong main = m_mainarea_sz_bytes;
    if (main != 512 && main != 2048 && main != 4096) Raise(Sites().pageSize, FileName(), "Page Size is not supported");
}

BBMgr_Skip_MPF_OMAP::~BBMgr_Skip_MPF_OMAP() { ClaimDtorLine("BBMgr_Skip_MPF_OMAP: dtor\n"); }

const char* BBMgr_Skip_MPF_OMAP::FileName() const { return "BBMgr_Skip_MPF_OMAP"; }

BadBlockMgr::ulong BBMgr_Skip_MPF_OMAP::SpecialMarkEntries() const {
    if (m_mainarea_sz_bytes == 512) return 16;
    if (m_mainarea_sz_bytes == 2048) return 64;
    return 224;
}
