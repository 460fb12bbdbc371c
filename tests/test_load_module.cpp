// The load-module configuration block and the identification block: the
// byte layout at every offset, the text lines and their order, and the
// section objects of this build against their builders.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "LoadModule.h"
#include "platform/Endian.h"

namespace {

constexpr std::string_view kId = "4E414E44";

const std::string kConfigText =
    "OSE_LM_IDENTITY=4E414E44\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=4E414E44\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";

// Built at compile time, as the section objects are.
constexpr lm::ConfigBlock kBuiltConfig = lm::BuildConfigBlock(kId, 0x12345678);
static_assert(hw::load_be32(kBuiltConfig.data() + 8) == 270);
static_assert(sizeof(lm::ConfigBlock) == 4164);
static_assert(sizeof(lm::SignatureSection) == 1052);
static_assert(lm::kSignatureBlockBytes == 1040);

std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(LoadModuleBlocks, ConfigBlockLayoutAtEveryOffset) {
    const lm::ConfigBlock& b = kBuiltConfig;
    struct Word {
        size_t offset;
        uint32_t value;
    };
    const Word words[] = {
        {0, 0x2BAD4ADA}, {4, 0x1000}, {8, 270}, {12, 0}, {16, 0}, {20, 0x12345678}, {24, 0}, {28, 0}, {32, 0},
    };
    for (const Word& w : words) EXPECT_EQ(hw::load_be32(b.data() + w.offset), w.value) << "offset " << w.offset;
    // Big-endian on every host.
    EXPECT_EQ(b[0], 0x2B);
    EXPECT_EQ(b[1], 0xAD);
    EXPECT_EQ(b[2], 0x4A);
    EXPECT_EQ(b[3], 0xDA);
    EXPECT_EQ(b[20], 0x12);
    EXPECT_EQ(b[23], 0x78);

    const std::string name = "OSE load module";
    EXPECT_EQ(Bytes(b.data() + 36, name.size()), name);
    EXPECT_TRUE(AllZero(b.data() + 36 + name.size(), 32 - name.size()));

    EXPECT_EQ(kConfigText.size(), 270u);
    EXPECT_EQ(Bytes(b.data() + 68, kConfigText.size()), kConfigText);
    EXPECT_TRUE(AllZero(b.data() + 68 + kConfigText.size(), 4096 - kConfigText.size()));
    EXPECT_EQ(b.size(), 68u + 4096u);
}

TEST(LoadModuleBlocks, ConfigTextLinesInOrderForAnyIdentity) {
    const std::vector<std::string> keys = {"OSE_LM_IDENTITY",        "OSE_LM_STACK_SIZES",    "OSE_LM_SIGNAL_SIZES",
                                           "OSE_LM_POOL_SIZE",       "OSE_LM_SUPERVISOR_MODE", "OSE_LM_MAIN_NAME",
                                           "OSE_LM_MAIN_STACK_SIZE", "OSE_LM_MAIN_PRIORITY"};
    for (std::string_view id : {"4E414E44", "00000000", "FFFFFFFF", "0123ABCD"}) {
        SCOPED_TRACE(std::string(id));
        const lm::ConfigBlock b = lm::BuildConfigBlock(id, 0);
        const uint32_t len = hw::load_be32(b.data() + 8);
        EXPECT_EQ(len, 270u);
        const std::string text = Bytes(b.data() + 68, len);
        ASSERT_EQ(text.back(), '\n');
        std::vector<std::string> gotKeys;
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t eol = text.find('\n', pos);
            const std::string line = text.substr(pos, eol - pos);
            const size_t eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            gotKeys.push_back(line.substr(0, eq));
            if (gotKeys.back() == "OSE_LM_IDENTITY" || gotKeys.back() == "OSE_LM_MAIN_NAME") {
                EXPECT_EQ(line.substr(eq + 1), id);
            }
            pos = eol + 1;
        }
        EXPECT_EQ(gotKeys, keys);
        EXPECT_EQ(b[68 + len], 0);
    }
}

TEST(LoadModuleBlocks, IdentityIsEightUpperCaseHexDigits) {
    struct Case {
        std::string_view id;
        bool ok;
    };
    const Case cases[] = {{"4E414E44", true}, {"0123ABCD", true}, {"4e414e44", false},
                          {"4E414E4", false}, {"4E414E445", false}, {"4E414G44", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(lm::IsIdentity(c.id), c.ok) << c.id;
    EXPECT_TRUE(lm::IsIdentity(lm::BuildIdentity()));
}

TEST(LoadModuleBlocks, SectionObjectIsTheBuiltConfigBlock) {
    const lm::ConfigBlock want = lm::BuildConfigBlock(lm::BuildIdentity(), 0);
    ASSERT_EQ(lm_configuration.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        if (i >= 20 && i < 24) continue;  // the load address, filled at link time
        ASSERT_EQ(lm_configuration[i], want[i]) << "offset " << i;
    }
    EXPECT_EQ(hw::load_be32(lm_configuration.data() + 20), 0u);  // not linked for a target here
}

TEST(LoadModuleBlocks, IdentificationBlockLayout) {
    const std::string sig(44, 'A');
    const lm::SignatureSection b = lm::BuildSignatureSection("GCC 12.2.0", "July 28 2013 23:39:08", sig);
    const std::string title = "Keltrane Corporation Algorithm";
    EXPECT_EQ(Bytes(b.data(), title.size()), title);
    EXPECT_TRUE(AllZero(b.data() + title.size(), 40 - title.size()));
    const std::string text =
        "OS=OSE 4.3.1\nCompiler=GCC 12.2.0\nBuilddate=July 28 2013 23:39:08\nEncryption=1\nSignature=" + sig;
    EXPECT_EQ(Bytes(b.data() + 40, text.size()), text);
    EXPECT_TRUE(AllZero(b.data() + 40 + text.size(), b.size() - 40 - text.size()));
}

TEST(LoadModuleBlocks, IdentificationTextKeepsItsTerminatingNul) {
    const std::string longCompiler(2000, 'x');
    const lm::SignatureSection b = lm::BuildSignatureSection(longCompiler, "July 28 2013 23:39:08", "");
    EXPECT_EQ(b[40 + 998], 'x');
    EXPECT_EQ(b[40 + 999], 0);  // the last byte of the block
    EXPECT_TRUE(AllZero(b.data() + 1040, 12));
}

TEST(LoadModuleBlocks, SectionObjectIsTheBuiltIdentificationBlock) {
    const lm::SignatureSection want =
        lm::BuildSignatureSection(lm::BuildCompiler(), lm::BuildDate(), lm::BuildSignature());
    ASSERT_EQ(algo_signature.size(), want.size());
    EXPECT_EQ(Bytes(algo_signature.data(), want.size()), Bytes(want.data(), want.size()));

    // This build's values have the form the host expects.
    EXPECT_EQ(lm::BuildCompiler().substr(0, 4), "GCC ");
    const std::string date(lm::BuildDate());
    EXPECT_TRUE(std::regex_match(date, std::regex("(January|February|March|April|May|June|July|August|September|"
                                                  "October|November|December) [1-9][0-9]? [0-9]{4} "
                                                  "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << date;
    const std::string sig(lm::BuildSignature());
    EXPECT_TRUE(std::regex_match(sig, std::regex("[0-9A-F]{44}"))) << sig;

    const std::string text(reinterpret_cast<const char*>(algo_signature.data() + 40));
    EXPECT_EQ(text.find("OS=OSE 4.3.1\nCompiler=GCC "), 0u);
    EXPECT_NE(text.find("\nBuilddate=" + date + "\nEncryption=1\nSignature=" + sig), std::string::npos);
    EXPECT_NE(text.back(), '\n');
}

}  // namespace
