// FlashAlg: the flash device operations, as defaults that report "not
// implemented", and the sector lookup.
#include "FlashAlg.h"

#include "Errors.h"
#include "LM_Phapi.h"

namespace {

// Source name handed to RaiseError along with one of the kLine numbers below.
constexpr const char* kFile = "FlashAlg";

// Raised by the unimplemented operations; SectorGet raises kErrOutOfRange instead.
constexpr uint32_t kErrNotImplemented = errs::kUnsupported;
constexpr uint32_t kErrOutOfRange = errs::kOutOfRange;

// Lines reported with the errors of this file.
constexpr uint16_t kLinePowerUp = 28;
// These are fixed numbers rather than __LINE__ values, so moving code in this file does not change
// what the host is told.
constexpr uint16_t kLinePowerDown = 34;
constexpr uint16_t kLineIDCheck = 40;
constexpr uint16_t kLineBlankCheck = 47;
constexpr uint16_t kLineErase = 54;
constexpr uint16_t kLineProgram = 61;
constexpr uint16_t kLineProtect = 68;
constexpr uint16_t kLineVerify = 75;
constexpr uint16_t kLineRead = 82;
constexpr uint16_t kLineEraseBlock = 90;
constexpr uint16_t kLineProgramBlock = 98;
constexpr uint16_t kLineProtectBlock = 106;
constexpr uint16_t kLineFunction1 = 115;
constexpr uint16_t kLineFunction2 = 124;
constexpr uint16_t kLineFunction3 = 133;
constexpr uint16_t kLineOp1 = 142;
constexpr uint16_t kLineOp2 = 151;
constexpr uint16_t kLineOp3 = 160;
constexpr uint16_t kLineSectorRange = 170;  // sector number out of range (error 40)

// Results of the defaults, where the host lets the error return.
constexpr int kResultNone = 0;
// Returned by BlankCheck, Erase, Program, Protect, Verify and Read. IDCheck, the Function, Op and
// Block defaults return kResultNone, so a 0 from those does not show that any work was done.
constexpr int kResultNotImplemented = 2;

}  // namespace

// With ALGO_TYPE_FLASH, KVAlgorithm::AlgorithmDestruct leaves the object alone, so whoever made it
// must destroy it.
FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : FlashAlg(parms, pins, sectors, AlgorithmTypes::ALGO_TYPE_FLASH) {}

// The sector table is held by pointer and must outlive the object. PROG_API_TYPE_FLASH makes
// KVAlgorithm::ProgApiPtrSet register the host with theLM_Phapi.
FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type)
    : KVAlgorithm(parms, pins, type, AlgorithmTypes::PROG_API_TYPE_FLASH), m_devsectors_p(sectors) {}

// A destructor is noexcept unless declared otherwise; noexcept(false) lets an exception pass
// through instead of ending the process.
FlashAlg::~FlashAlg() noexcept(false) {}

void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
    KVAlgorithm::ProgApiPtrSet(api);
    // Set after the base call, which may run LM_Phapi's Initialize; until then RaiseError goes
    // through LM_Phapi alone.
    m_flashapi_p = api;
}

// The second call is reached when no host is set or the host's ExceptionThrow returns. Both calls
// can return, which is why the operations below still give a result after raising.
void FlashAlg::RaiseError(uint32_t code, uint16_t line, const char* file, const char* text) {
    if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionThrow(code, line, file, text);
    LM_Phapi::ExceptionThrow(code, line, file, text);
}

// Stands in front of KVAlgorithm::PowerUp, which sets the three supplies, so a device class needs
// its own version or an explicit call of that one.
void FlashAlg::PowerUp() { RaiseError(kErrNotImplemented, kLinePowerUp, kFile); }
void FlashAlg::PowerDown() { RaiseError(kErrNotImplemented, kLinePowerDown, kFile); }

int FlashAlg::IDCheck() {
    RaiseError(kErrNotImplemented, kLineIDCheck, kFile);
    return kResultNone;
}
int FlashAlg::BlankCheck() {
    RaiseError(kErrNotImplemented, kLineBlankCheck, kFile);
    return kResultNotImplemented;
}
int FlashAlg::Erase() {
    RaiseError(kErrNotImplemented, kLineErase, kFile);
    return kResultNotImplemented;
}
int FlashAlg::Program() {
    RaiseError(kErrNotImplemented, kLineProgram, kFile);
    return kResultNotImplemented;
}
int FlashAlg::Protect() {
    RaiseError(kErrNotImplemented, kLineProtect, kFile);
    return kResultNotImplemented;
}
int FlashAlg::Verify() {
    RaiseError(kErrNotImplemented, kLineVerify, kFile);
    return kResultNotImplemented;
}

DEVSECTORS* FlashAlg::GetDevSectors() { return m_devsectors_p; }
// Without device parameters the count is 0, which makes SectorGet refuse any sector number.
uint32_t FlashAlg::GetNumSectors() { return m_devparms_p != nullptr ? m_devparms_p->numSectors : 0; }

int FlashAlg::Read() {
    RaiseError(kErrNotImplemented, kLineRead, kFile);
    return kResultNotImplemented;
}
int FlashAlg::Function1(void*, int) {
    RaiseError(kErrNotImplemented, kLineFunction1, kFile);
    return kResultNone;
}
int FlashAlg::Function2(void*, int) {
    RaiseError(kErrNotImplemented, kLineFunction2, kFile);
    return kResultNone;
}
int FlashAlg::Function3(void*, int) {
    RaiseError(kErrNotImplemented, kLineFunction3, kFile);
    return kResultNone;
}
int FlashAlg::Op1(void*, int) {
    RaiseError(kErrNotImplemented, kLineOp1, kFile);
    return kResultNone;
}
int FlashAlg::Op2(void*, int) {
    RaiseError(kErrNotImplemented, kLineOp2, kFile);
    return kResultNone;
}
int FlashAlg::Op3(void*, int) {
    RaiseError(kErrNotImplemented, kLineOp3, kFile);
    return kResultNone;
}
int FlashAlg::EraseBlock(int) {
    RaiseError(kErrNotImplemented, kLineEraseBlock, kFile);
    return kResultNone;
}
int FlashAlg::ProgramBlock(int) {
    RaiseError(kErrNotImplemented, kLineProgramBlock, kFile);
    return kResultNone;
}
int FlashAlg::ProtectBlock(int) {
    RaiseError(kErrNotImplemented, kLineProtectBlock, kFile);
    return kResultNone;
}

// The object must have come from new, and nothing may touch it after this call.
void FlashAlg::DeleteSelf() { delete this; }

DEVSECTORS FlashAlg::SectorGet(uint32_t s) {
    const uint32_t count = GetNumSectors();
    if (s >= count || m_devsectors_p == nullptr) {
        // If the raise returns, the caller gets the pair {0, 0} and no table entry is read.
        RaiseError(kErrOutOfRange, kLineSectorRange, kFile);
        return {0, 0};
    }
    // Entry 0 is the first sector, entry 1 the last; every sector has the
    // first one's size.
    const DEVSECTORS& first = m_devsectors_p[0];
    if (s == 0) return first;
    // The last sector comes from the table rather than from the arithmetic below, so its stored
    // bounds are used as they are.
    if (s == count - 1) return m_devsectors_p[1];
    // The end address is inclusive, hence the + 1 here and the - 1 below. A first sector 0x0 ..
    // 0x1FFFF gives size 0x20000, so s = 3 yields 0x60000 .. 0x7FFFF.
    const uint32_t size = first.end - first.start + 1;
    const uint32_t start = first.start + s * size;
    return {start, start + size - 1};
}
