// BBMgr_Skip_MixedECC ("Skip with mixed ECC", 0x103): the 16-partition
// placement; the blocks of partition 2 on take the device's on-chip ECC.
#include "BBMgr_QmpOptionSchemes.h"

BBMgr_Skip_MixedECC::~BBMgr_Skip_MixedECC() { ClaimDtorLine("BBMgr_Skip_MixedECC: dtor\n"); }

const char* BBMgr_Skip_MixedECC::FileName() const { return "BBMgr_Skip_MixedECC"; }

int BBMgr_Skip_MixedECC::QueryExpOnChipECCState(int blk) {
    // Unsigned: with partition 2 unused (start 0xFFFFFFFF) no block takes it.
    return static_cast<ulong>(blk) < m_partsP[1].start ? kWithoutOnChipEcc : kWithOnChipEcc;
}
