// AlgImagePaging, Alg64 and FlashAlg64: the image-paging interface and the
// defaults of the image-paging algorithms.
#include "FlashAlg64.h"

#include "Errors.h"

namespace {

// Tells these errors apart from those of the FlashAlg defaults, which report the same code under
// their own file name.
constexpr const char* kFile = "FlashAlg64";

// The one error code raised here; the line number says which operation was called.
constexpr uint32_t kErrNotImplemented = errs::kUnsupported;

// Lines reported with the errors of this file.
constexpr uint16_t kLinePowerUp = 27;
// Fixed numbers, independent of where the code stands; several values also occur in FlashAlg.cpp,
// so a line identifies an operation only together with the file name.
constexpr uint16_t kLinePowerDown = 33;
constexpr uint16_t kLineIDCheck = 39;
constexpr uint16_t kLineBlankCheck = 46;
constexpr uint16_t kLineErase = 53;
constexpr uint16_t kLineProgram = 60;
constexpr uint16_t kLineProtect = 67;
constexpr uint16_t kLineVerify = 74;
constexpr uint16_t kLineRead = 81;
constexpr uint16_t kLineVerifySecProt = 90;
constexpr uint16_t kLineReadSecProt = 96;
constexpr uint16_t kLineEraseBlock = 108;
constexpr uint16_t kLineProgramBlock = 116;
constexpr uint16_t kLineProtectBlock = 124;
constexpr uint16_t kLineFunction1 = 133;
constexpr uint16_t kLineFunction2 = 142;
constexpr uint16_t kLineFunction3 = 151;
constexpr uint16_t kLineOp1 = 160;
constexpr uint16_t kLineOp2 = 169;
constexpr uint16_t kLineOp3 = 178;

// Results of the defaults, where the host lets the error return.
constexpr int kResultNone = 0;
// Returned by the whole-device operations and the two SecProt calls. IDCheck and the Block,
// Function and Op defaults give kResultNone even though they raise the same error.
constexpr int kResultNotImplemented = 2;

}  // namespace

// ---- AlgImagePaging --------------------------------------------------------

AlgImagePaging::~AlgImagePaging() noexcept(false) {}

// Answers yes for the image-paging query alone. The output pointer is optional and is set to null
// even when the answer is yes, so a caller must go by the return value and not by *out.
bool AlgImagePaging::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out != nullptr) *out = nullptr;
    return query == AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING;
}

// ---- Alg64 -----------------------------------------------------------------

DEVSECTORGROUPS* Alg64::GetDevSectorGroups() { return m_devsectorgroups_p; }
// Hands out the stored pointer, which stays with its owner; an object built from a plain sector
// table was given no such parameters.
DEVPARMS_64* Alg64::GetDevParms64() { return m_devparms64_p; }
// Declared noexcept(false) like the FlashAlg and AlgImagePaging destructors, so that an exception
// may leave the destruction of a FlashAlg64 through this base as well.
Alg64::~Alg64() noexcept(false) {}

// ---- FlashAlg64 ------------------------------------------------------------

FlashAlg64::FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type)
    : FlashAlg(parms, pins, sectors, type) {}

// The FlashAlg part gets a null sector table, since the layout is described by the groups.
// FlashAlg::SectorGet therefore raises its range error for any s on such an object; sector lookups
// have to go through GetDevSectorGroups. The groups and parms64 are passed on to Alg64 as
// pointers.
FlashAlg64::FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, DEVPARMS_64* parms64,
                       ALGO_TYPE_E type)
    : FlashAlg(parms, pins, nullptr, type), Alg64(groups, parms64) {}

// Virtual: KVAlgorithm::AlgorithmDestruct calls it by hand for an object in the pool and through
// delete for one on the heap, and both ways reach the most-derived destructor.
FlashAlg64::~FlashAlg64() noexcept(false) {}

// Raises under this file's name instead of falling back on FlashAlg::PowerUp; no supply is
// switched.
void FlashAlg64::PowerUp() { RaiseError(kErrNotImplemented, kLinePowerUp, kFile); }
void FlashAlg64::PowerDown() { RaiseError(kErrNotImplemented, kLinePowerDown, kFile); }

int FlashAlg64::IDCheck() {
    RaiseError(kErrNotImplemented, kLineIDCheck, kFile);
    return kResultNone;
}
int FlashAlg64::BlankCheck() {
    RaiseError(kErrNotImplemented, kLineBlankCheck, kFile);
    return kResultNotImplemented;
}
int FlashAlg64::Erase() {
    RaiseError(kErrNotImplemented, kLineErase, kFile);
    return kResultNotImplemented;
}
// The ImagePageInfo parameter makes this a different function from FlashAlg::Program(), which it
// does not override. A call without arguments through a FlashAlg pointer does not arrive here; the
// same holds for Verify and Read.
int FlashAlg64::Program(ImagePageInfo&) {
    RaiseError(kErrNotImplemented, kLineProgram, kFile);
    return kResultNotImplemented;
}
int FlashAlg64::Protect() {
    RaiseError(kErrNotImplemented, kLineProtect, kFile);
    return kResultNotImplemented;
}
int FlashAlg64::Verify(ImagePageInfo&) {
    RaiseError(kErrNotImplemented, kLineVerify, kFile);
    return kResultNotImplemented;
}
int FlashAlg64::Read(ImagePageInfo&) {
    RaiseError(kErrNotImplemented, kLineRead, kFile);
    return kResultNotImplemented;
}
// This operation and ReadSecProt have no counterpart among the FlashAlg defaults.
int FlashAlg64::VerifySecProt() {
    RaiseError(kErrNotImplemented, kLineVerifySecProt, kFile);
    return kResultNotImplemented;
}
int FlashAlg64::ReadSecProt() {
    RaiseError(kErrNotImplemented, kLineReadSecProt, kFile);
    return kResultNotImplemented;
}
// The block number is ignored, as the error is the same for any block; a result of 0 after the
// raise does not mean the block was erased.
int FlashAlg64::EraseBlock(int) {
    RaiseError(kErrNotImplemented, kLineEraseBlock, kFile);
    return kResultNone;
}
int FlashAlg64::ProgramBlock(int) {
    RaiseError(kErrNotImplemented, kLineProgramBlock, kFile);
    return kResultNone;
}
int FlashAlg64::ProtectBlock(int) {
    RaiseError(kErrNotImplemented, kLineProtectBlock, kFile);
    return kResultNone;
}
int FlashAlg64::Function1(void*, int) {
    RaiseError(kErrNotImplemented, kLineFunction1, kFile);
    return kResultNone;
}
int FlashAlg64::Function2(void*, int) {
    RaiseError(kErrNotImplemented, kLineFunction2, kFile);
    return kResultNone;
}
int FlashAlg64::Function3(void*, int) {
    RaiseError(kErrNotImplemented, kLineFunction3, kFile);
    return kResultNone;
}
int FlashAlg64::Op1(void*, int) {
    RaiseError(kErrNotImplemented, kLineOp1, kFile);
    return kResultNone;
}
int FlashAlg64::Op2(void*, int) {
    RaiseError(kErrNotImplemented, kLineOp2, kFile);
    return kResultNone;
}
int FlashAlg64::Op3(void*, int) {
    RaiseError(kErrNotImplemented, kLineOp3, kFile);
    return kResultNone;
}
