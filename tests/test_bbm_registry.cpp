// The scheme registry: registration order, the debug list, the choice of
// the job's scheme and the helpers for composite schemes.
//
// The registration order is the link order of the scheme files, which
// bbm/Schemes.cmake fixes. Until the build takes its list (instead of the
// alphabetical glob), the order checked by RegistrationOrderFollowsTable is
// the glob's; the test is right either way for the files that exist, and
// the wired list keeps it right for every later file.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "BBMgr_None.h"
#include "BBMgr_Skip.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;

// Every scheme number in registration order.
constexpr int kTableOrder[] = {
    0x0,   0x1,   0x35,  0x48,  0xB,   0x21,  0x1C,  0x27,  0x33,  0x3C,  0x10,  0x15,  0x36,  0x41,
    0x42,  0x6,   0x1A,  0x9,   0x58,  0x54,  0x5D,  0x5E,  0x74,  0x72,  0x73,  0x62,  0x5F,  0x6B,
    0x6C,  0x70,  0x78,  0x6F,  0x4C,  0x69,  0x63,  0x7F,  0x81,  0x86,  0x17,  0x38,  0x8A,  0xB0,
    0xBA,  0x8C,  0x8D,  0x8E,  0x95,  0x96,  0x2B,  0x98,  0x88,  0x99,  0x8B,  0x9C,  0x9D,  0xA0,
    0x4D,  0xA6,  0xAD,  0xAE,  0x92,  0xB5,  0x56,  0xB1,  0xC5,  0xB8,  0xB7,  0xBE,  0xC0,  0xC9,
    0xCE,  0xCB,  0xD0,  0xD1,  0xAC,  0xB2,  0x94,  0xD2,  0xD4,  0xD5,  0xD6,  0xD7,  0xD9,  0xA9,
    0xDC,  0xDB,  0xB6,  0xDE,  0xDD,  0xE1,  0xE3,  0xE6,  0xE9,  0xB9,  0xE8,  0xEC,  0xED,  0xE7,
    0xEE,  0xF0,  0xF2,  0xF3,  0x76,  0xF4,  0xDA,  0xF7,  0xF8,  0xFB,  0xF9,  0xEA,  0xFE,  0x101,
    0xFC,  0xFA,  0x103, 0x105, 0x106, 0x107, 0x10A, 0x10B, 0x10E, 0x113, 0xA3,  0x116, 0x115, 0x117,
    0x118, 0x119, 0x11C, 0x11B, 0xE4,  0x100, 0x4B,  0x9A,  0x11A, 0xC1,
};
static_assert(sizeof kTableOrder / sizeof kTableOrder[0] == 136);

// Schemes that exist so far; 136 when every scheme file is in.
constexpr int kRegisteredNow = 12;

int RowOf(int id) {
    for (int i = 0; i < 136; ++i)
        if (kTableOrder[i] == id) return i;
    return -1;
}

int IdAt(int i) {
    void* v = nullptr;
    EXPECT_TRUE(BadBlockMgr::RegisteredAt(i)(BadBlockMgr::BB_QUERY_UNIQUE_ID, &v));
    return static_cast<int>(BadBlockMgr::UnpackId(v));
}

class RegistryTest : public BbmFixture {
protected:
    BadBlockMgr* ConstructWith(uint32_t id) {
        host.SetNumber("Bad block handling type", id);
        params = rig::SmallPage8Geometry().Params(&host);
        return BadBlockMgr::Construct(&params, nullptr);
    }
};

TEST_F(RegistryTest, CountOfRegisteredSchemes) { EXPECT_EQ(BadBlockMgr::RegisteredCount(), kRegisteredNow); }

TEST_F(RegistryTest, RegistrationOrderFollowsTable) {
    int last = -1;
    for (int i = 0; i < BadBlockMgr::RegisteredCount(); ++i) {
        const int row = RowOf(IdAt(i));
        ASSERT_GE(row, 0) << "number 0x" << std::hex << IdAt(i) << " is not in the table";
        EXPECT_GT(row, last) << "entry " << i << " registered out of table order";
        last = row;
    }
}

TEST_F(RegistryTest, DebugListGolden) {
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), kRegisteredNow);
    EXPECT_EQ(Console(),
              "Registered Bad Blocking schemes are:\n"
              "    None                          \tID=0x 0  FileName=BBMgr_None          \n"
              "    Skip Bad Blocks               \tID=0x 1  FileName=BBMgr_Skip          \n"
              "    File System style             \tID=0x B  FileName=..\\BBMgr_FS         \n"
              "    Samsung GBBM2                 \tID=0x21  FileName=..\\BBMgr_GBBM2      \n"
              "    Qualcomm MSM6100 style        \tID=0x 6  FileName=BBMgr_Qualcomm      \n"
              "    Qualcomm Multiple Partition style\tID=0x1A  FileName=BBMgr_QualcommMPF   \n"
              "    Datalight FlashFX Pro 3.0     \tID=0x4C  FileName=..\\BBMgr_Datalight_v3\n"
              "    Skip with Atmel BBM Largepage \tID=0xB5  FileName=BBMgr_Skip_Atmel_Largepage\n"
              "    MTK QPN/RV3/DM7 Style V310    \tID=0xE8  FileName=..\\BBMgr_MTK_QPN_V310\n"
              "    Multi bad block scheme multi partition style\tID=0xF9  FileName=..\\BBMgr_MBBS_MPF_BCH4\n"
              "    Skip With 3 ByteECC           \tID=0x116  FileName=BBMgr_Skip_With_3ByteECC\n"
              "    Selvane Multiple Partition V3 Undry\tID=0x100  FileName=BBMgr_SelvaneMPF_V3 \n");
}

TEST_F(RegistryTest, ConstructBuildsAndLogsTheChosenScheme) {
    struct Case {
        uint32_t id;
        const char* name;
        const std::type_info& type;
    };
    const Case cases[] = {
        {0x0, "None", typeid(BBMgr_None)},
        {0x1, "Skip Bad Blocks", typeid(BBMgr_Skip)},
        {0xB5, "Skip with Atmel BBM Largepage", typeid(BBMgr_Skip)},
        {0x116, "Skip With 3 ByteECC", typeid(BBMgr_Skip)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t at = host.EventLog().size();
        BadBlockMgr* s = ConstructWith(c.id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(typeid(*s), c.type);
        EXPECT_EQ(Log(at), std::vector<std::string>{std::string("Bad blocking scheme = ") + c.name});
        s->DeleteObj();
    }
}

TEST_F(RegistryTest, ConstructErrors) {
    struct Case {
        const char* name;
        bool set;
        uint32_t value;
        const char* settingName;
        const char* text;
    };
    const Case cases[] = {
        {"Missing", false, 0, nullptr, "Missing parameter: Bad block handling type"},
        {"MissingOwnName", false, 0, "My scheme type", "Missing parameter: My scheme type"},
        {"Unsupported7", true, 7, nullptr, "Unsupported Bad block handling type ID=0x 7"},
        {"UnsupportedWide", true, 0x1234, nullptr, "Unsupported Bad block handling type ID=0x1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* setting = c.settingName != nullptr ? c.settingName : "Bad block handling type";
        if (c.set)
            host.SetNumber(setting, c.value);
        else
            host.Remove(setting);
        params = rig::SmallPage8Geometry().Params(&host);
        auto e = Catch([&] { BadBlockMgr::Construct(&params, c.settingName); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
    }
}

TEST_F(RegistryTest, ConstructWithOwnSettingName) {
    host.SetNumber("Second scheme", 0x1);
    params = rig::SmallPage8Geometry().Params(&host);
    BadBlockMgr* s = BadBlockMgr::Construct(&params, "Second scheme");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    s->DeleteObj();
}

bool QueryNoName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (q == BadBlockMgr::BB_QUERY_NAME) return false;
    if (q == BadBlockMgr::BB_QUERY_CONSTRUCT) {
        *out = nullptr;
        return true;
    }
    return false;
}

TEST_F(RegistryTest, CallbackHelpers) {
    BadBlockMgr::BBQueryFn q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0xB5, &q));
    ASSERT_NE(q, nullptr);
    const char* name = nullptr;
    EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Skip with Atmel BBM Largepage");
    params = rig::SmallPage8Geometry().Params(&host);
    BadBlockMgr* s = nullptr;
    EXPECT_TRUE(BadBlockMgr::BBSchemeContruct(q, &params, &s));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    s->DeleteObj();

    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(7, &q));
    EXPECT_EQ(q, nullptr);

    name = "x";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(&QueryNoName, &name));
    EXPECT_EQ(name, nullptr);
    BadBlockMgr* keep = reinterpret_cast<BadBlockMgr*>(&name);
    s = keep;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(&QueryNoName, &params, &s));  // answers with no function
    EXPECT_EQ(s, keep);
}

TEST_F(RegistryTest, QueryAnswersAndRefusesOtherQuestions) {
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x116, &q));
    void* v = nullptr;
    EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "BBMgr_Skip_With_3ByteECC");
    EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCT, &v));
    EXPECT_EQ(BadBlockMgr::UnpackConstruct(v), &BBMgr_Skip::Construct);
    v = &v;
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &v));
    EXPECT_EQ(v, &v);  // nothing stored
}

}  // namespace
