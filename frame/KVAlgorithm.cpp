// KVAlgorithm: the algorithm interface the host drives, and the destruction of
// an algorithm object on signal 4.
#include "FlashAlg.h"
#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "platform/Ose.h"

using AlgorithmTypes::ALGO_TYPE_POOL_MARK;

namespace {
// Supply arguments of PowerUp / PowerDown.
constexpr uint16_t kSupplyOff = 0;
constexpr int kSupplyFlag = 1;
}  // namespace

KVAlgorithm::KVAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : KVAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_PLAIN, AlgorithmTypes::PROG_API_TYPE_PLAIN) {}

KVAlgorithm::KVAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType)
    : m_devparms_p(parms), m_devpins_p(pins), m_algoType(type), m_apiType(apiType) {
    for (uint32_t& w : m_addrWords) w = 0;
    dbgprintf("KVAlgorithm Constructed\n");
}

KVAlgorithm::~KVAlgorithm() noexcept(false) {}

void KVAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_progapi_p = api;
    // Through the method table: a derived kind's answer counts.
    if (APITypeGet() == AlgorithmTypes::PROG_API_TYPE_FLASH) theLM_Phapi.LMRegisterAPI(api);
}

void KVAlgorithm::Initialize() {
    if (m_progapi_p == nullptr) return;
    // Words 1 and 2, then their copies, then the two status compare registers.
    m_addrWords[0] = m_progapi_p->DeviceWindowGet();
    m_addrWords[1] = m_progapi_p->GangSktBaseAddrGet();
    m_addrWords[2] = m_addrWords[0];
    m_addrWords[3] = m_addrWords[1];
    m_addrWords[4] = m_addrWords[0];
    m_addrWords[5] = m_addrWords[1];
    m_addrWords[6] = m_progapi_p->AddressWindowGet2();
    m_addrWords[7] = m_progapi_p->AddressWindowGet3();
    dbgprintf("KVAlgorithm Initialized\n");
}

DEVPARMS* KVAlgorithm::GetDevParms() { return m_devparms_p; }
DEVPINS* KVAlgorithm::GetDevPins() { return m_devpins_p; }
uint32_t KVAlgorithm::AlgoTypeGet() { return m_algoType; }
PROG_API_TYPE_E KVAlgorithm::APITypeGet() { return m_apiType; }

void KVAlgorithm::PowerUp() {
    if (m_progapi_p == nullptr || m_devparms_p == nullptr) return;
    m_progapi_p->SupplySet0(m_devparms_p->supply[0], kSupplyFlag);
    m_progapi_p->SupplySet1(m_devparms_p->supply[1], kSupplyFlag);
    m_progapi_p->SupplySet2(m_devparms_p->supply[2], kSupplyFlag);
}

void KVAlgorithm::PowerDown() {
    if (m_progapi_p == nullptr) return;
    m_progapi_p->SupplySet0(kSupplyOff, kSupplyFlag);
    m_progapi_p->SupplySet1(kSupplyOff, kSupplyFlag);
    m_progapi_p->SupplySet2(kSupplyOff, kSupplyFlag);
}

void KVAlgorithm::AlgorithmDestruct(KVAlgorithm* alg) {
    if (alg == nullptr) return;
    // The kind without the pool mark (a kind whose AlgoTypeGet gives the
    // whole type word is destroyed like one that masks it).
    const uint32_t kind = alg->AlgoTypeGet() & ~ALGO_TYPE_POOL_MARK;
    switch (kind) {
        case AlgorithmTypes::ALGO_TYPE_SELF_DELETE_3:
        case AlgorithmTypes::ALGO_TYPE_SELF_DELETE_4:
            static_cast<FlashAlg*>(alg)->DeleteSelf();
            break;
        case AlgorithmTypes::ALGO_TYPE_NAND_PAGING:
        case AlgorithmTypes::ALGO_TYPE_PAGING_8:
        case AlgorithmTypes::ALGO_TYPE_PAGING_9: {
            FlashAlg64* obj = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
            if (alg->InPool()) {
                dbgprintf("KVAlg Destruct: manual delete from LM_Phapi buffer\n");
                void* block = dynamic_cast<void*>(obj);  // the most-derived object's start
                obj->~FlashAlg64();                       // virtual: runs the most-derived destructor
                LM_Phapi::AlignedBufFree(block);
            } else {
                delete obj;
            }
            break;
        }
        case AlgorithmTypes::ALGO_TYPE_HEAP_PAGING:
            delete static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
            break;
        default:  // plain and flash algorithms belong to whoever made them
            break;
    }
}
