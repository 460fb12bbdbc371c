// The section objects of the configuration and identification blocks, built
// from this build's identity, compiler, date and signature.
#include "LoadModule.h"

// Generated when the module is built: NANDALG_LM_IDENTITY, NANDALG_COMPILER,
// NANDALG_BUILD_DATE, NANDALG_SIGNATURE.
#include "LmBuildInfo.h"

namespace {

constexpr std::string_view kIdentity = NANDALG_LM_IDENTITY;
constexpr std::string_view kCompiler = NANDALG_COMPILER;
constexpr std::string_view kBuildDate = NANDALG_BUILD_DATE;
constexpr std::string_view kSignature = NANDALG_SIGNATURE;

static_assert(lm::IsIdentity(kIdentity), "the identity must be eight upper-case hexadecimal digits");
static_assert(kSignature.size() == lm::kSignatureDigits);

// The load address is left to the target's link step.
constexpr uint32_t kLoadAddressUnlinked = 0;

}  // namespace

__attribute__((section(".lmcon"), used)) constinit const lm::ConfigBlock lm_configuration =
    lm::BuildConfigBlock(kIdentity, kLoadAddressUnlinked);

__attribute__((section(".algo_sig"), used)) constinit const lm::SignatureSection algo_signature =
    lm::BuildSignatureSection(kCompiler, kBuildDate, kSignature);

namespace lm {

std::string_view BuildIdentity() { return kIdentity; }
std::string_view BuildCompiler() { return kCompiler; }
std::string_view BuildDate() { return kBuildDate; }
std::string_view BuildSignature() { return kSignature; }

}  // namespace lm
