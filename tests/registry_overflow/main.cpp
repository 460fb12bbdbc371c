// The registry's limits, in a process of its own (the registry is
// process-wide): a null entry, schemes that do not answer, and the 257th
// registration.
#include <gtest/gtest.h>

#include <string>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"

namespace {

bool QueryNothing(BadBlockMgr::BB_SUPPORT_QUERY_E, void**) { return false; }

constexpr int kNoNameId = 0x7001;
constexpr int kNoCtorId = 0x7002;

bool QueryNoName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (q == BadBlockMgr::BB_QUERY_UNIQUE_ID) {
        *out = BadBlockMgr::PackId(kNoNameId);
        return true;
    }
    return false;
}

bool QueryNoCtor(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    switch (q) {
        case BadBlockMgr::BB_QUERY_NAME: *out = const_cast<char*>("No constructor"); return true;
        case BadBlockMgr::BB_QUERY_UNIQUE_ID: *out = BadBlockMgr::PackId(kNoCtorId); return true;
        case BadBlockMgr::BB_QUERY_FILE_NAME: *out = const_cast<char*>("BBMgr_NoCtor"); return true;
        case BadBlockMgr::BB_QUERY_CONSTRUCT: *out = nullptr; return true;
    }
    return false;
}

class RegistryLimits : public ::testing::Test {
protected:
    void SetUp() override {
        sim::SimOse::Reset();
        sim::ResetCore();
        host.Reset();
        LM_Phapi::ResetGlobalState();
        theLM_Phapi.LMRegisterAPI(&host);
        sim::SimOse::ClearConsole();
    }
    sim::HostError ConstructError(uint32_t id) {
        host.SetNumber("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p;
        p.dev_blocks = 16;
        p.img_blocks = 16;
        p.pages_per_blk = 1;
        p.main_words = 512;
        p.prog_api_p = &host;
        try {
            BadBlockMgr::Construct(&p, nullptr);
        } catch (const sim::HostError& e) {
            return e;
        }
        return sim::HostError(0, 0, "", nullptr);
    }
    sim::SimHost host;
};

// One test, in order: each step leaves entries behind for the next.
TEST_F(RegistryLimits, ErrorsAndOverflow) {
    const int linked = BadBlockMgr::RegisteredCount();

    // Schemes that do not answer show an error line in the list.
    ASSERT_EQ(BadBlockMgr::AddBBScheme(&QueryNothing), linked + 1);
    ASSERT_EQ(BadBlockMgr::AddBBScheme(&QueryNoName), linked + 2);
    ASSERT_EQ(BadBlockMgr::AddBBScheme(&QueryNoCtor), linked + 3);
    sim::SimOse::ClearConsole();
    BadBlockMgr::GetAllBBSchemes();
    const std::string list = sim::SimOse::Console();
    EXPECT_NE(list.find("Error querying BadBlocking Scheme\nError querying BadBlocking Scheme\n"
                        "    No constructor                \tID=0x7002  FileName=BBMgr_NoCtor        \n"),
              std::string::npos)
        << list;

    sim::HostError e = ConstructError(kNoNameId);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Error querying BadBlocking Scheme");
    e = ConstructError(kNoCtorId);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Error constructing BadBlocking Scheme");
    EXPECT_EQ(host.EventLog().back(), "Bad blocking scheme = No constructor");

    // A null entry stops the listing with an assertion error.
    ASSERT_EQ(BadBlockMgr::AddBBScheme(nullptr), linked + 4);
    try {
        BadBlockMgr::GetAllBBSchemes();
        ADD_FAILURE() << "no error for a null entry";
    } catch (const sim::HostError& err) {
        EXPECT_EQ(err.code, 32u);
        EXPECT_EQ(err.text, "assert failed: fpQuery!=NULL");
    }

    // Fill the registry: the 257th registration is refused with its line.
    while (BadBlockMgr::RegisteredCount() < BadBlockMgr::kMaxSchemes)
        ASSERT_GT(BadBlockMgr::AddBBScheme(&QueryNothing), 0);
    sim::SimOse::ClearConsole();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&QueryNoCtor), -1);
    EXPECT_EQ(sim::SimOse::Console(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
    EXPECT_EQ(BadBlockMgr::RegisteredCount(), 256);

    // Lookups still work on a full registry.
    BadBlockMgr::BBQueryFn q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(kNoCtorId, &q));
    EXPECT_EQ(q, &QueryNoCtor);
}

}  // namespace
