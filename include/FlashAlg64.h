// The image-paging algorithm classes.
//
// AlgImagePaging is the interface through which the host programs, verifies
// and reads a window of the user's image (ImagePageInfo). FlashAlg64 joins it
// with FlashAlg and Alg64, in this order, so that the FlashAlg part (with its
// KVAlgorithm base) directly follows the AlgImagePaging part: the host, given
// the KVAlgorithm interface and the kind (5, 6, 8 or 9), reaches the
// image-paging interface of the same object. FlashAlg64's own bodies are
// defaults that report "not implemented" (error 33, file "FlashAlg64").
//
// The destructors are noexcept(false), as in FlashAlg.h and for the same
// reason: a derived destructor may raise an error through the host.
#pragma once

#include <cstdint>

#include "FlashAlg.h"

struct DEVSECTORGROUPS;  // sector groups of the 64-bit device definitions
struct DEVPARMS_64;      // device parameters of the 64-bit device definitions

namespace AlgorithmTypes {

// Questions IsSupported answers.
enum ALG_SUPPORT_QUERY_E : uint32_t {
    ALG_SUPPORT_IMAGE_PAGING = 0,  // the image-paging operations
    ALG_SUPPORT_TVX = 2,           // accelerated streaming possible
};

}  // namespace AlgorithmTypes

class AlgImagePaging {
public:
    virtual ~AlgImagePaging() noexcept(false);
    virtual int Program(ImagePageInfo& info) = 0;
    virtual int Verify(ImagePageInfo& info) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& info) = 0;
    // True for ALG_SUPPORT_IMAGE_PAGING only; *out (when given) becomes null.
    virtual bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out);
    virtual int ReadSecProt() = 0;
};

class Alg64 {
public:
    Alg64() = default;
    Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64) : m_devsectorgroups_p(groups), m_devparms64_p(parms64) {}
    virtual DEVSECTORGROUPS* GetDevSectorGroups();
    virtual DEVPARMS_64* GetDevParms64();
    virtual ~Alg64() noexcept(false);

protected:
    DEVSECTORGROUPS* m_devsectorgroups_p = nullptr;
    DEVPARMS_64* m_devparms64_p = nullptr;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type);
    // The 64-bit form: no sector table; the Alg64 part holds groups and parameters.
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, DEVPARMS_64* parms64,
               ALGO_TYPE_E type);
    ~FlashAlg64() noexcept(false) override;

    // The FlashAlg operations of the same names stay reachable (Program(),
    // Verify(), Read() keep the FlashAlg defaults).
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;

    // Defaults: error 33 through the host, then the result 0 or 2.
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Program(ImagePageInfo& info) override;
    int Protect() override;
    int Verify(ImagePageInfo& info) override;
    int Read(ImagePageInfo& info) override;
    int VerifySecProt() override;
    int ReadSecProt() override;
    int EraseBlock(int block) override;
    int ProgramBlock(int block) override;
    int ProtectBlock(int block) override;
    int Function1(void* data, int n) override;
    int Function2(void* data, int n) override;
    int Function3(void* data, int n) override;
    int Op1(void* data, int n) override;
    int Op2(void* data, int n) override;
    int Op3(void* data, int n) override;
};
