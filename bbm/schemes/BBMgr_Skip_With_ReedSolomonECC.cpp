// BBMgr_Skip_With_ReedSolomonECC ("Skip With ReedSolomonECC", 0xF2): the
// 6516 writer's class without its marker block (BBMgr_MTK6516.h).
#include "BBMgr_MTK6516.h"
#include "platform/Ose.h"

BBMgr_Skip_With_ReedSolomonECC::~BBMgr_Skip_With_ReedSolomonECC() { dbgprintf("BBMgr_MTK6516: dtor\n"); }

void BBMgr_Skip_With_ReedSolomonECC::Initialize() {
    BadBlockMgr::Initialize();
    m_dwMarkPos = 0;
    m_prog_api_p->SFValueGet("BB: mark position", &m_dwMarkPos);  // optional, unused
    if (m_dwMarkPos == BBMgr_MTK6516::kMarkPosDefault) m_dwMarkPos = 0;
    dbgprintf("BBMgr_Skip_With_Hamming_ECC::Initialize\n");
}

bool BBMgr_Skip_With_ReedSolomonECC::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    ulong fill = 0;
    m_prog_api_p->SFValueGet("Fill00 to Initial BB", &fill);  // read, not used
    m_bSetBBTable = true;
    dbgprintf("m_bSetBBTable = %d\n", m_bSetBBTable ? 1 : 0);
    return stop;
}
