// BBMgr_Qualcomm ("Qualcomm MSM6100 style", 0x6): skip placement.
//
// On-flash layout: image block b on the b-th good block of each socket's
// device, counted from device block 0; every page holds the image page
// unchanged; bad blocks are left untouched; nothing else is written.
#include "BBMgr_Qualcomm.h"

#include "platform/Ose.h"

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }
