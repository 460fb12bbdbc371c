// StdNand: program, verify and blank check of one window streamed by the
// TVX controller's mass-storage block.
#include "NANDAPI.h"
#include "StdNand.h"

int StdNand::PV_TVX(ImagePageInfo& info, DEV_OP_E op) {
    // Until the stream is handled here, the window takes the machine's road.
    m_LastRoad = Road::StateMachine;
    return op == AlgorithmTypes::DEV_OP_PROGRAM ? Program_SM(info) : Verify_SM(info);
}

int StdNand::TVX_Seek(uint64_t, uint32_t& fill, uint32_t& required, uint32_t& total) {
    fill = required = total = 0;
    return 1;
}

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo&, int, int, int) { return 1; }
void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo&) {}
