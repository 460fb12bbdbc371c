// BBMgr_ICERA ("BBM ICERA", 0x98): the modem layout of BBMgr_ICERA.h with a
// 2-byte code per 528-byte fragment, checked fragment by fragment when the
// bitmaps are read back.
#include "BBMgr_ICERA.h"

#include <cstring>

#include "platform/Ose.h"

BBMgr_ICERA::~BBMgr_ICERA() { dbgprintf("BBMgr_ICERA: dtor\n"); }

const IceraLayout::Variant& BBMgr_ICERA::Names() const {
    static constexpr Variant v{"BBMgr_ICERA", "..\\BBMgr_ICERA", false, icera::kCode2Bytes};
    return v;
}

void BBMgr_ICERA::FragmentCodes(uchar* page) {
    DeviceOrder(page);
    icera::FillCodes2(page, m_mainarea_sz_bytes, m_page_sz_bytes);
    DeviceOrder(page);
}

bool BBMgr_ICERA::BitmapPageGood(int s) {
    uchar* dev = m_outPageBuf[s].get();
    std::memcpy(dev, m_readPageBuf[s].get(), m_page_sz_bytes);
    DeviceOrder(dev);
    uint16_t stored = 0, computed = 0;
    const int j = icera::CheckCodes2(dev, m_mainarea_sz_bytes, m_page_sz_bytes, &stored, &computed);
    if (j < 0) return true;
    dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", s,
              static_cast<unsigned>(j), static_cast<int>(icera::CodeOffset(m_mainarea_sz_bytes, static_cast<uint32_t>(j))),
              static_cast<int>(static_cast<uint32_t>(j) * icera::kFragmentBytes));
    dbgprintf("ecc = 0x%X, realecc = 0x%X\n", static_cast<unsigned>(stored), static_cast<unsigned>(computed));
    PostLine(kMismatchText);
    return false;
}
