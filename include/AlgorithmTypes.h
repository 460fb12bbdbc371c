// Enumerations that identify algorithm objects and device operations, shared
// by the module and the host.
#pragma once

#include <cstdint>

namespace AlgorithmTypes {

// Device operation, as reported with a socket failure.
enum DEV_OP_E : uint32_t {
    DEV_OP_ID = 0,
    DEV_OP_BLANKCHECK = 1,
    DEV_OP_ERASE = 2,
    DEV_OP_PROGRAM = 3,
    DEV_OP_VERIFY = 5,
    DEV_OP_READ = 6,  // also ready wait and bad-block problems
    DEV_OP_BBDETECT = 7,
    DEV_OP_NONE = 23,  // no failure recorded
};

// Oscillator frequency code, as the FPGA's oscillator frequency register takes
// it in bits 16-23: the frequency in MHz.
enum OSC_FREQ_E : uint32_t {
    OSC_FREQ_1MHZ = 1,
    OSC_FREQ_2MHZ = 2,
    OSC_FREQ_4MHZ = 4,
    OSC_FREQ_8MHZ = 8,
    OSC_FREQ_10MHZ = 10,
    OSC_FREQ_12MHZ = 12,
    OSC_FREQ_16MHZ = 16,
    OSC_FREQ_20MHZ = 20,
    OSC_FREQ_25MHZ = 25,
    OSC_FREQ_32MHZ = 32,
    OSC_FREQ_33MHZ = 33,
    OSC_FREQ_40MHZ = 40,
    OSC_FREQ_48MHZ = 48,
    OSC_FREQ_50MHZ = 50,
};

// Kind of an algorithm object, kept in a 32-bit word of the object. Bit 31 of
// that word is not part of the kind but a mark (ALGO_TYPE_POOL_MARK): the
// object lives in the aligned buffer pool and must not be deleted.
enum ALGO_TYPE_E : uint32_t {
    ALGO_TYPE_PLAIN = 1,          // KVAlgorithm from its two-argument constructor
    ALGO_TYPE_FLASH = 2,          // FlashAlg
    ALGO_TYPE_SELF_DELETE_3 = 3,  // deleted through FlashAlg::DeleteSelf
    ALGO_TYPE_SELF_DELETE_4 = 4,  // deleted through FlashAlg::DeleteSelf
    ALGO_TYPE_NAND_PAGING = 5,    // StdNand: NAND algorithm with image paging
    ALGO_TYPE_HEAP_PAGING = 6,    // image-paging algorithm that always lives on the heap
    ALGO_TYPE_PAGING_8 = 8,       // image-paging kinds handled like 5
    ALGO_TYPE_PAGING_9 = 9,
};
constexpr uint32_t ALGO_TYPE_POOL_MARK = 0x80000000u;

// Kind of host API an algorithm expects. With PROG_API_TYPE_FLASH the object
// handed over in signal 3 is a FlashProgAPI and is registered with LM_Phapi.
enum PROG_API_TYPE_E : uint32_t {
    PROG_API_TYPE_PLAIN = 1,
    PROG_API_TYPE_FLASH = 2,
};

}  // namespace AlgorithmTypes
