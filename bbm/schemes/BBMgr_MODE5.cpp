// Vornell Mode5 ("Vornell Mode5 style", 0x48): Mode4's layout with a 16-bit
// count, the entries from byte 20, and the table block put into the host's
// program and erase ranges (BBMgr_MODE4.h).
#include "BBMgr_MODE4.h"

#include "platform/Ose.h"

const BBMgr_VornellTable::Format BBMgr_MODE5::kFormat{"NAND002GMODE5", 2, 20, 0xFFFF, true, "BBMgr_MODE5"};

BBMgr_MODE5::~BBMgr_MODE5() { dbgprintf("BBMgr_MODE5: dtor\n"); }
