// The algorithm interfaces the host drives.
//
// KVAlgorithm is what the host receives in the answer to signal 3; from then
// on it calls the object's virtual operations in its own process. FlashAlg
// adds the flash device operations; its own bodies of them are defaults that
// only report "not implemented" (error 33). The NAND algorithm (StdNand)
// implements them.
//
// Destructors: the destructors of the algorithm classes are noexcept(false)
// all along the chain. The NAND algorithm's destructor reaches the hardware
// and the host (driver and scheme teardown, host buffers), and an error raised
// there goes through the host's ExceptionThrow, which does not return; on the
// simulated host it unwinds as a C++ exception that the host side catches. A
// noexcept destructor would turn that into std::terminate.
#pragma once

#include <cstdint>

#include "AlgorithmTypes.h"
#include "DevParms.h"
#include "platform/FlashProgAPI.h"

using AlgorithmTypes::ALGO_TYPE_E;
using AlgorithmTypes::PROG_API_TYPE_E;

class KVAlgorithm {
public:
    static constexpr int kAddressWords = 8;

    // Kind 1, host API kind 1.
    KVAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    KVAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType);

    KVAlgorithm(const KVAlgorithm&) = delete;
    KVAlgorithm& operator=(const KVAlgorithm&) = delete;

    // Stores the host API; when APITypeGet (of the most-derived object) says
    // PROG_API_TYPE_FLASH, also registers it with LM_Phapi.
    virtual void ProgApiPtrSet(ProgAPI* api);
    // Fills the eight address words from the host; nothing without a host.
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    // The type word: the kind with the pool mark in bit 31.
    virtual uint32_t AlgoTypeGet();
    virtual PROG_API_TYPE_E APITypeGet();
    // The three device supplies on (the DEVPARMS values) / off, through the host.
    virtual void PowerUp();
    virtual void PowerDown();

    // Destroys an algorithm object the way its kind requires (signal 4).
    static void AlgorithmDestruct(KVAlgorithm* alg);

    ProgAPI* ProgApiPtrGet() const { return m_progapi_p; }

protected:
    // Not virtual: an algorithm is never destroyed through this interface
    // (AlgorithmDestruct reaches the most-derived object by its kind).
    ~KVAlgorithm() noexcept(false);

    bool InPool() const { return (m_algoType & AlgorithmTypes::ALGO_TYPE_POOL_MARK) != 0; }
    void PoolMarkSet() { m_algoType |= AlgorithmTypes::ALGO_TYPE_POOL_MARK; }

    // Fields, in this order.
    ProgAPI* m_progapi_p = nullptr;
    DEVPARMS* m_devparms_p;
    DEVPINS* m_devpins_p;
    uint32_t m_algoType;  // ALGO_TYPE_E | ALGO_TYPE_POOL_MARK
    PROG_API_TYPE_E m_apiType;
    // 1: device window, 2: gang socket base, 3/5: = 1, 4/6: = 2,
    // 7: status compare value register, 8: status compare mask register.
    uint32_t m_addrWords[kAddressWords] = {};
};

class FlashAlg : public KVAlgorithm {
public:
    // Kind 2, host API kind 2.
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);

    // The base operation, then keeps api as the FlashProgAPI through which
    // every later operation reaches the host.
    void ProgApiPtrSet(ProgAPI* api) override;

    // Defaults: error 33 through the host, then the result 0 or 2.
    void PowerUp() override;
    void PowerDown() override;
    virtual int IDCheck();
    virtual int BlankCheck();
    virtual int Erase();
    virtual int Program();
    virtual int Protect();
    virtual int Verify();
    virtual DEVSECTORS* GetDevSectors();
    virtual uint32_t GetNumSectors();
    virtual int Read();
    virtual int Function1(void* data, int n);
    virtual int Function2(void* data, int n);
    virtual int Function3(void* data, int n);
    virtual int Op1(void* data, int n);
    virtual int Op2(void* data, int n);
    virtual int Op3(void* data, int n);
    virtual int EraseBlock(int block);
    virtual int ProgramBlock(int block);
    virtual int ProtectBlock(int block);
    // Deletes the object (the heap kinds 3 and 4 are given back this way).
    virtual void DeleteSelf();
    // Declared after the operations so that their order in the method table
    // stays as above.
    virtual ~FlashAlg() noexcept(false);

    // First and last bus-word address of sector s (0 .. GetNumSectors - 1).
    // The table holds the first and the last sector of a uniform layout; the
    // sectors between are derived from the first one's size. s out of range
    // (or no table) raises error 40 and gives {0, 0} where that returns.
    DEVSECTORS SectorGet(uint32_t s);

    FlashProgAPI* FlashApiGet() const { return m_flashapi_p; }

protected:
    // For derived kinds: the FlashAlg part with another kind, host API kind 2.
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type);

    // Raises an error through the host API, which does not return. Before
    // the host API is set, LM_Phapi reports it (and, without a host there
    // either, prints it and returns).
    void RaiseError(uint32_t code, uint16_t line, const char* file, const char* text = nullptr);

    // Fields after the base part, in this order.
    FlashProgAPI* m_flashapi_p = nullptr;
    DEVSECTORS* m_devsectors_p;
};
