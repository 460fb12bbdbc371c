// The two data blocks the module's file carries: the load-module
// configuration block that the platform's program loader reads (section
// .lmcon, symbol lm_configuration) and the identification block that the host
// reads (section .algo_sig, symbol algo_signature). Nothing in the module
// reads either.
//
// Each block comes from one constexpr builder, so that the section objects and
// whoever checks them use the same bytes. All multi-byte fields are
// big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Endian.h"

namespace lm {

// ---- Configuration block -----------------------------------------------------
//  0  magic                 20  the block's own load address
//  4  text capacity         24  three words 0
//  8  text length           36  "OSE load module", NUL-padded to 32 bytes
// 12  0, 16  0              68  configuration text, NUL-padded to the capacity
constexpr uint32_t kConfigMagic = 0x2BAD4ADA;
constexpr size_t kConfigTextCapacity = 0x1000;
constexpr size_t kConfigMagicOffset = 0;
constexpr size_t kConfigCapacityOffset = 4;
constexpr size_t kConfigLengthOffset = 8;
constexpr size_t kConfigLoadAddrOffset = 20;
constexpr size_t kConfigNameOffset = 36;
constexpr size_t kConfigNameBytes = 32;
constexpr size_t kConfigTextOffset = 68;
constexpr size_t kConfigBlockBytes = kConfigTextOffset + kConfigTextCapacity;  // 4164
constexpr std::string_view kConfigName = "OSE load module";
static_assert(kConfigBlockBytes == 4164);

// The module's identity: eight hexadecimal digits, letters in capitals.
constexpr size_t kIdentityDigits = 8;

using ConfigBlock = std::array<uint8_t, kConfigBlockBytes>;

// The configuration lines, in their order, after OSE_LM_IDENTITY.
constexpr std::string_view kConfigStackSizes = "64,128,256,512,0x400,0x800,0x1000,0x2000";
constexpr std::string_view kConfigSignalSizes = "8,16,32,64,128,0x100,0x400,0x1000";
constexpr std::string_view kConfigPoolSize = "0x8000";
constexpr std::string_view kConfigSupervisorMode = "YES";
constexpr std::string_view kConfigMainStackSize = "0x1000";
constexpr std::string_view kConfigMainPriority = "20";

// ---- Identification block ------------------------------------------------------
//  0  title, NUL-padded to 40 bytes
// 40  identification text, NUL-terminated, the rest zero (1000 bytes)
// The section is padded with zeros to 1,052 bytes; the section object holds
// the block and its padding.
constexpr std::string_view kSignatureTitle = "Keltrane Corporation Algorithm";
constexpr size_t kSignatureTitleBytes = 40;
constexpr size_t kSignatureTextOffset = kSignatureTitleBytes;
constexpr size_t kSignatureTextCapacity = 1000;  // the terminating NUL included
constexpr size_t kSignatureBlockBytes = kSignatureTextOffset + kSignatureTextCapacity;  // 1040
constexpr size_t kSignatureSectionBytes = 1052;
constexpr size_t kSignatureDigits = 44;  // 22 bytes, upper-case hexadecimal
constexpr std::string_view kSignatureOs = "OSE 4.3.1";
constexpr std::string_view kSignatureEncryption = "1";

using SignatureSection = std::array<uint8_t, kSignatureSectionBytes>;

namespace detail {

// Appends text to a byte area, never past its end; returns the new position.
constexpr size_t Put(uint8_t* area, size_t pos, size_t capacity, std::string_view text) {
    for (char c : text) {
        if (pos >= capacity) break;
        area[pos++] = static_cast<uint8_t>(c);
    }
    return pos;
}

constexpr size_t PutLine(uint8_t* area, size_t pos, size_t capacity, std::string_view key,
                         std::string_view value) {
    pos = Put(area, pos, capacity, key);
    pos = Put(area, pos, capacity, "=");
    pos = Put(area, pos, capacity, value);
    return Put(area, pos, capacity, "\n");
}

}  // namespace detail

constexpr bool IsIdentity(std::string_view id) {
    if (id.size() != kIdentityDigits) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The configuration block for an identity, with loadAddress at offset 20.
constexpr ConfigBlock BuildConfigBlock(std::string_view identity, uint32_t loadAddress) {
    ConfigBlock b{};
    uint8_t* text = b.data() + kConfigTextOffset;
    size_t n = 0;
    n = detail::PutLine(text, n, kConfigTextCapacity, "OSE_LM_IDENTITY", identity);
    n = detail::PutLine(text, n, kConfigTextCapacity, "OSE_LM_STACK_SIZES", kConfigStackSizes);
    n = detail::PutLine(text, n, kConfigTextCapacity, "OSE_LM_SIGNAL_SIZES", kConfigSignalSizes);
    n = detail::PutLine(text, n, kConfigTextCapacity, "OSE_LM_POOL_SIZE", kConfigPoolSize);
    n = detail::PutLine(text, n, kConfigTextCapacity, "OSE_LM_SUPERVISOR_MODE", kConfigSupervisorMode);
    n = detail::PutLine(text, n, kConfigTextCapacity, "OSE_LM_MAIN_NAME", identity);
    n = detail::PutLine(text, n, kConfigTextCapacity, "OSE_LM_MAIN_STACK_SIZE", kConfigMainStackSize);
    n = detail::PutLine(text, n, kConfigTextCapacity, "OSE_LM_MAIN_PRIORITY", kConfigMainPriority);

    hw::store_be32(b.data() + kConfigMagicOffset, kConfigMagic);
    hw::store_be32(b.data() + kConfigCapacityOffset, static_cast<uint32_t>(kConfigTextCapacity));
    hw::store_be32(b.data() + kConfigLengthOffset, static_cast<uint32_t>(n));
    hw::store_be32(b.data() + kConfigLoadAddrOffset, loadAddress);
    detail::Put(b.data() + kConfigNameOffset, 0, kConfigNameBytes, kConfigName);
    return b;
}

// The identification block with its section padding. The text keeps room
// for its terminating NUL.
constexpr SignatureSection BuildSignatureSection(std::string_view compiler, std::string_view buildDate,
                                                 std::string_view signature) {
    SignatureSection b{};
    detail::Put(b.data(), 0, kSignatureTitleBytes, kSignatureTitle);
    uint8_t* text = b.data() + kSignatureTextOffset;
    constexpr size_t cap = kSignatureTextCapacity - 1;
    size_t n = 0;
    n = detail::PutLine(text, n, cap, "OS", kSignatureOs);
    n = detail::PutLine(text, n, cap, "Compiler", compiler);
    n = detail::PutLine(text, n, cap, "Builddate", buildDate);
    n = detail::PutLine(text, n, cap, "Encryption", kSignatureEncryption);
    n = detail::Put(text, n, cap, "Signature=");
    detail::Put(text, n, cap, signature);
    return b;
}

// This build's values (set when the module is built).
std::string_view BuildIdentity();
std::string_view BuildCompiler();
std::string_view BuildDate();  // "July 28 2013 23:39:08"
std::string_view BuildSignature();

}  // namespace lm

// The section objects. Offset 20 of lm_configuration is 0 here; the target's
// link step fills in the block's load address.
extern const lm::ConfigBlock lm_configuration;
extern const lm::SignatureSection algo_signature;
