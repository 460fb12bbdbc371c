// BBMgr_ICERA_4bitECC ("BBM ICERA 4bit ECC", 0xF0): the modem layout of
// BBMgr_ICERA.h for targets that protect each fragment with an 8-byte BCH-4
// code, with the last block of boot-code copy 3 in the header at 56. A
// bitmap read back is checked by recomputing every code and comparing the
// whole spare area.
#include "BBMgr_ICERA.h"

#include <cstring>

#include "platform/Ose.h"

BBMgr_ICERA_4bitECC::~BBMgr_ICERA_4bitECC() { dbgprintf("BBMgr_ICERA_4bitECC: dtor\n"); }

const IceraLayout::Variant& BBMgr_ICERA_4bitECC::Names() const {
    static constexpr Variant v{"BBMgr_ICERA_4bitECC", "..\\BBMgr_ICERA_4bitECC", true, icera::kCode8Bytes};
    return v;
}

void BBMgr_ICERA_4bitECC::Calculate4bitECC(uchar* page) {
    // The codes are over the bytes as the target reads them, in address order.
    DeviceOrder(page);
    icera::FillCodes8(page, m_mainarea_sz_bytes, m_page_sz_bytes);
    DeviceOrder(page);
}

bool BBMgr_ICERA_4bitECC::BitmapPageGood(int s) {
    HostBuffer kept(m_prog_api_p, m_spare_sz_bytes);
    if (!kept.Ok()) return false;
    uchar* page = m_outPageBuf[s].get();
    std::memcpy(page, m_readPageBuf[s].get(), m_page_sz_bytes);
    std::memcpy(kept.get(), page + m_mainarea_sz_bytes, m_spare_sz_bytes);
    Calculate4bitECC(page);
    if (std::memcmp(kept.get(), page + m_mainarea_sz_bytes, m_spare_sz_bytes) == 0) return true;
    PostLine(kMismatchText);
    return false;
}
