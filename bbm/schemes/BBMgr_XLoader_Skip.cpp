// BBMgr_XLoader_Skip ("X-Loader Skip", 0x72): BBMgr_GenericMPF under
// another name and number; the same layout (BBMgr_GenericMPF.h).
#include "BBMgr_GenericMPF.h"

BBMgr_XLoader_Skip::~BBMgr_XLoader_Skip() = default;
