// The module's one process: builds the algorithm, hands it to the host in
// exchange for the host API (signal 3), destroys it on signal 4 and serves
// signals for ever.
#include "LmAlgMain.h"

#include "DevParms.h"
#include "FlashAlg.h"

namespace {

const ose::SIGSELECT kSelectProgApi[] = {1, lm::kSigProgApi};  // signal 3 only
const ose::SIGSELECT kSelectAny[] = {0};

// Answers a received signal with an empty signal 4 to its sender.
void AnswerDestruct(ose::SignalHead* const* received) {
    ose::SignalHead* answer = ose::alloc(sizeof(ose::SignalHead), lm::kSigDestruct);
    ose::send(&answer, ose::sender(received));
}

// Waits for a signal 3 that carries the host API, registers the API with the
// algorithm and answers with the algorithm. A signal 3 too short for its
// payload is logged as unknown and the wait goes on.
void ExchangeApi(KVAlgorithm* alg) {
    for (;;) {
        ose::SignalHead* sig = ose::receive(kSelectProgApi);
        if (sig == nullptr) continue;
        const lm::ProgApiSignal* in = ose::payload_as<lm::ProgApiSignal>(&sig);
        if (in == nullptr) {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
            ose::free_buf(&sig);
            continue;
        }
        dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        // Registered before the answer goes out: the host may use the
        // algorithm as soon as it has it.
        alg->ProgApiPtrSet(in->api);
        lm::AlgorithmSignal* out = ose::alloc_as<lm::AlgorithmSignal>(lm::kSigProgApi);
        out->alg = alg;
        ose::SignalHead* answer = out;
        ose::send(&answer, ose::sender(&sig));
        dbgprintf("LmAlgInit():  Sent ptr to KVAlgorithm.\n");
        ose::free_buf(&sig);
        return;
    }
}

}  // namespace

const ose::StaticProcessDef lm_static_process = {"lm_alg_main", &lm_alg_main, 4000, 13};

void lm_alg_main() { LmAlgInit(); }

void LmAlgInit() {
    KVAlgorithm* alg = AlgoCreate();
    if (alg == nullptr)
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    else
        ExchangeApi(alg);

    for (;;) {
        ose::SignalHead* sig = ose::receive(kSelectAny);
        if (sig == nullptr) continue;
        if (sig->sig_no == lm::kSigDestruct) {
            if (alg != nullptr) {
                KVAlgorithm::AlgorithmDestruct(alg);
                alg = nullptr;
            }
            AnswerDestruct(&sig);
        } else {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        ose::free_buf(&sig);
    }
}
