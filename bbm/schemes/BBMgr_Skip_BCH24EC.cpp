// BBMgr_Skip_BCH24EC ("Skip BCH24-EC", 0xFB): BBMgr_Skip under its own number.
#include "BBMgr_SkipVariants.h"

#include "platform/Ose.h"

BBMgr_Skip_BCH24EC::~BBMgr_Skip_BCH24EC() { dbgprintf("BBMgr_Skip_BCH24EC: dtor\n"); }
