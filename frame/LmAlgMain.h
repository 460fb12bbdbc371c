// The module's one process and its signal exchange with the host.
//
// Signal 3 (host to module) carries the host API object; the answer carries
// the algorithm object. Signal 4 destroys the algorithm and is answered with
// signal 4.
#pragma once

#include <cstdint>

#include "platform/Ose.h"

class FlashProgAPI;
class KVAlgorithm;

namespace lm {

constexpr ose::SIGSELECT kSigProgApi = 3;
constexpr ose::SIGSELECT kSigDestruct = 4;

// Signal 3 from the host: the host API object.
struct ProgApiSignal : ose::SignalHead {
    FlashProgAPI* api;
};
// Signal 3 answered by the module: the algorithm object.
struct AlgorithmSignal : ose::SignalHead {
    KVAlgorithm* alg;
};

}  // namespace lm

// Body of the static process: runs LmAlgInit, which never returns.
void lm_alg_main();
void LmAlgInit();

// The static process the loader starts: "lm_alg_main", stack 4000, priority 13.
extern const ose::StaticProcessDef lm_static_process;
