// BBMgrWEX_No_Map_Config ("WEX No Map Config style", 0xA9): the boot area
// of BBMgrWEX_No_Map with the allowed bad blocks of the area from "# of
// Allowable Bad Blocks in Boot Area"; the layout opens BBMgr_WEX_No_Map.h.
#include "BBMgr_WEX_No_Map.h"
#include "platform/Ose.h"

void BBMgrWEX_No_Map_Config::Initialize() {
    BadBlockMgr::Initialize();
    m_area.Initialize();
}

void BBMgrWEX_No_Map_Config::BlockNumTranslate(ulong logBlk, ulong phys[4]) { m_area.Translate(logBlk, phys); }

BadBlockMgr::ulong BBMgrWEX_No_Map_Config::NumBlocksProgGet() { return m_area.ProgBlocks(); }

BadBlockMgr::ulong BBMgrWEX_No_Map_Config::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgrWEX_No_Map_Config::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    return m_area.Check() || stop;
}

BBMgrWEX_No_Map_Config::~BBMgrWEX_No_Map_Config() { dbgprintf("BBMgrWEX_No_Map_Config: dtor\n"); }
