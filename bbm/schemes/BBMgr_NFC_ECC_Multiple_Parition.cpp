// BBMgr_NFC_ECC_Multiple_Parition ("NFC MPF", 0x81): the generic
// multi-partition layout (BBMgr_GenericMPF.h), read and checked by the
// target's NAND controller at its own mark positions.
//
// On-flash layout: as BBMgr_GenericMPF; the NAND algorithm fills the
// devices' bad blocks with zeros. The factory mark is examined at spare
// byte 0 and spare byte 53 on 8-bit devices, at spare words 0 and 5 on
// 16-bit devices (a block is good when one of them reads erased), on every
// page size.
#include "BBMgr_GenericMPF.h"

#include "SpecialBBMarkBuild.h"

namespace {

constexpr BadBlockMgr::ErrorSite kErrRoom{errs::kInternal, 61};

constexpr specialmark::FixedEntry kNfc8[] = {
    {0, SBBM_LOW_GOOD_IF_ERASED}, {53, SBBM_LOW_GOOD_IF_ERASED}, {54, SBBM_END}};
constexpr specialmark::FixedEntry kNfc16[] = {
    {0, SBBM_WORD_GOOD_IF_ERASED}, {5, SBBM_WORD_GOOD_IF_ERASED}, {6, SBBM_END}};

}  // namespace

std::array<BadBlockMgr::ushort, BBMgr_NFC_ECC_Multiple_Parition::kNfcEntries>
BBMgr_NFC_ECC_Multiple_Parition::NfcDescriptor(const BadBlockMgr& m, const ErrorSite& width, const char* file) {
    std::array<ushort, kNfcEntries> d{};
    std::span<const specialmark::FixedEntry> entries;
    if (m.m_dev_word_size == 1)
        entries = kNfc8;
    else if (m.m_dev_word_size == 2)
        entries = kNfc16;
    else
        m.Raise(width, file, "device data width specified niether 16 nor 8!?");
    if (specialmark::FillFixed(d.data(), kNfcEntries, entries) != specialmark::Status::kOk)
        m.RaiseAssert(kErrRoom, file, "assert failed: entry<kNfcEntries");
    return d;
}

// The descriptor is part of the object; the generic destructor follows.
BBMgr_NFC_ECC_Multiple_Parition::~BBMgr_NFC_ECC_Multiple_Parition() = default;
