// The aligned pool holds the algorithm, the controller driver and the chosen
// scheme at once. Every registered scheme is built beside the other two, one
// after the other, so a scheme that outgrows the pool fails here by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "BadBlockMgr.h"
#include "DevParms.h"
#include "FlashAlg.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "SimFixture.h"

namespace {

class PoolFit : public simtest::SimFixture {};

// Bytes between a block's start and the next block handed out.
uint32_t BlockBytes(const void* block) {
    void* probe = LM_Phapi::AlignedBufGet(1);
    const auto bytes = static_cast<uint32_t>(static_cast<const uint8_t*>(probe) -
                                             static_cast<const uint8_t*>(block));
    LM_Phapi::AlignedBufFree(probe);
    return bytes;
}

TEST_F(PoolFit, EveryRegisteredSchemeFitsBesideTheAlgorithmAndTheDriver) {
    KVAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    theLM_Phapi.LMRegisterAPI(&host);  // pool exhaustion now raises through the host

    NANDHardwareAPI* drv = NANDHardwareAPI::CreateObj();
    ASSERT_NE(drv, nullptr);
    const uint32_t drvBytes = BlockBytes(drv);

    BadBlockMgr::BB_SCHEME_PARAMS params;
    params.dev_blocks = 4096;
    params.img_blocks = 4096;
    params.pages_per_blk = 64;
    params.blk_bad_max = 80;
    params.main_words = 1024;
    params.spare_words = 64;
    params.prog_api_p = &host;
    params.dev_width = 16;

    uint32_t largest = 0;
    std::string largestName;
    const int count = BadBlockMgr::RegisteredCount();
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        const BadBlockMgr::BBQueryFn query = BadBlockMgr::RegisteredAt(i);
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(query, &name)) << "entry " << i;
        SCOPED_TRACE(name);
        BadBlockMgr* scheme = nullptr;
        try {
            ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(query, &params, &scheme));
        } catch (const sim::HostError& e) {
            // The boot-area schemes know only the page geometries of their
            // table, the VQX table schemes only 8-bit 2048 + 64-byte pages:
            // they are built on a large-page 8-bit device instead.
            if (e.text != "Device with these parameters is not found in table" &&
                e.text != "Not supported NAND GEOMETRY ")
                FAIL() << "building the scheme raised " << e.code << ": " << e.text;
        }
        if (scheme == nullptr) {
            BadBlockMgr::BB_SCHEME_PARAMS large = params;
            large.main_words = 2048;
            large.dev_width = 8;
            try {
                ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(query, &large, &scheme));
            } catch (const sim::HostError& e) {
                FAIL() << "building the scheme raised " << e.code << ": " << e.text;
            }
        }
        ASSERT_NE(scheme, nullptr);
        const uint32_t bytes = BlockBytes(scheme);
        if (bytes > largest) {
            largest = bytes;
            largestName = name;
        }
        scheme->DeleteObj();
    }

    drv->DeleteObj();
    KVAlgorithm::AlgorithmDestruct(alg);

    // What the pool holds at its fullest, for the record of the test run.
    std::printf("pool: driver %u bytes, largest scheme %u bytes (%s)\n", drvBytes, largest,
                largestName.c_str());
    RecordProperty("driver_bytes", static_cast<int>(drvBytes));
    RecordProperty("largest_scheme_bytes", static_cast<int>(largest));
}

}  // namespace
