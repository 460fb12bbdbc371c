// Builders of the special bad-block-mark descriptor.
#include "SpecialBBMarkBuild.h"

namespace specialmark {

namespace {
void SetIf(uint16_t* d, uint32_t index, uint32_t n, uint32_t spare, uint16_t code) {
    if (EntryInSpare(index, n, spare)) d[index] = code;
}
}  // namespace

Status FillStandard(uint16_t* d, uint32_t n, uint32_t wordSize, uint32_t mainWords, uint32_t spareWords,
                    const StandardSettings& s, const StandardForm& form) {
    if (d == nullptr || n < 2) return Status::kNoRoom;
    for (uint32_t i = 0; i + 1 < n; ++i) d[i] = SBBM_NOT_EXAMINED;
    d[n - 1] = SBBM_END;
    if (wordSize == 1) {
        if (!form.smallPageEntry5Only || mainWords != 512) SetIf(d, 0, n, spareWords, SBBM_LOW_GOOD_IF_ERASED);
        if (mainWords == 512) SetIf(d, 5, n, spareWords, SBBM_LOW_GOOD_IF_ERASED);
        if (s.valid != 0) {
            if (!EntryInSpare(s.offset, n, spareWords)) return Status::kBadOffset;
            d[s.offset] = SBBM_LOW_GOOD_IF_ERASED;
        }
        return Status::kOk;
    }
    if (wordSize == 2) {
        const bool small = mainWords == 256;
        SetIf(d, 0, n, spareWords, SBBM_WORD_GOOD_IF_ERASED);
        if (small) SetIf(d, 5, n, spareWords, SBBM_WORD_GOOD_IF_ERASED);
        if (s.valid != 0) {
            if (!EntryInSpare(s.offset, n, spareWords)) return Status::kBadOffset;
            d[s.offset] = SBBM_WORD_GOOD_IF_ERASED;
            uint16_t code = 0;
            if (s.masks == 1) code = SBBM_LOW_GOOD_IF_ERASED;
            if (s.masks == 2) code = SBBM_HIGH_GOOD_IF_ERASED;
            if (code != 0) {
                d[s.offset] = code;
                SetIf(d, 0, n, spareWords, code);
                if (small) SetIf(d, 5, n, spareWords, code);
            }
        }
        return Status::kOk;
    }
    return Status::kBadWidth;
}

StandardSettings ReadStandardSettings(FlashProgAPI& api) {
    StandardSettings s;
    if (!api.SFValueGet("Special BB Mark Valid", &s.valid)) s.valid = 0;
    if (!api.SFValueGet("Bad Block Marker Offset", &s.offset)) s.offset = 0;
    if (!api.SFValueGet("Bad Block Mark Masks", &s.masks)) s.masks = 0;
    return s;
}

void BuildStandard(BadBlockMgr& m, HostArray<uint16_t>& slot, uint32_t n, const StandardErrors& errors,
                   const char* file, const StandardForm& form) {
    if (n < 2 || n > UINT32_MAX / 2) m.Raise(errors.alloc, file, "Special bad block mark has no room.");
    slot.Allocate(m.m_prog_api_p, n, 0, errors.alloc, file, errors.allocText);
    for (uint32_t i = 0; i + 1 < n; ++i) slot[i] = SBBM_NOT_EXAMINED;
    slot[n - 1] = SBBM_END;
    const StandardSettings s = ReadStandardSettings(*m.m_prog_api_p);
    switch (FillStandard(slot.get(), n, m.m_dev_word_size, m.m_mainarea_sz_words, m.m_spare_sz_words, s, form)) {
        case Status::kOk: return;
        case Status::kBadWidth: m.Raise(errors.width, file, errors.widthText);
        case Status::kBadOffset: m.Raise(errors.offset, file, "Bad Block Marker Offset is beyond the spare area.");
        case Status::kNoRoom: m.Raise(errors.alloc, file, "Special bad block mark has no room.");
    }
}

Status FillFixed(uint16_t* d, uint32_t n, std::span<const FixedEntry> entries) {
    if (d == nullptr) return Status::kNoRoom;
    for (uint32_t i = 0; i < n; ++i) d[i] = SBBM_NOT_EXAMINED;
    for (const FixedEntry& e : entries) {
        if (e.index >= n) return Status::kNoRoom;
        d[e.index] = e.code;
    }
    return Status::kOk;
}

void BuildFixed(BadBlockMgr& m, uint16_t*& slot, uint32_t n, std::span<const FixedEntry> entries,
                const BadBlockMgr::ErrorSite& alloc, const char* file) {
    if (n == 0 || n > UINT32_MAX / 2) m.Raise(alloc, file, "Special bad block mark has no room.");
    slot = static_cast<uint16_t*>(m.HostBufferAlloc(2 * n, alloc, file));
    if (FillFixed(slot, n, entries) != Status::kOk) m.Raise(alloc, file, "Special bad block mark has no room.");
}

void BuildFixed(BadBlockMgr& m, HostArray<uint16_t>& slot, uint32_t n, std::span<const FixedEntry> entries,
                const BadBlockMgr::ErrorSite& alloc, const char* file) {
    if (n == 0 || n > UINT32_MAX / 2) m.Raise(alloc, file, "Special bad block mark has no room.");
    slot.Allocate(m.m_prog_api_p, n, 0, alloc, file, BadBlockMgr::kNoHostMemoryText);
    if (FillFixed(slot.get(), n, entries) != Status::kOk) m.Raise(alloc, file, "Special bad block mark has no room.");
}

Status FillPosition(uint16_t* d, uint32_t n, uint32_t wordSize, uint32_t spareWords, uint32_t defaultEntry,
                    uint32_t markEntry) {
    if (d == nullptr || n < 2) return Status::kNoRoom;
    for (uint32_t i = 0; i + 1 < n; ++i) d[i] = SBBM_NOT_EXAMINED;
    d[n - 1] = SBBM_END;
    uint16_t code = 0;
    if (wordSize == 1) code = SBBM_LOW_GOOD_IF_ERASED;
    if (wordSize == 2) code = SBBM_WORD_GOOD_IF_ERASED;
    if (code == 0) return Status::kBadWidth;
    if (!EntryInSpare(markEntry, n, spareWords)) return Status::kBadOffset;
    SetIf(d, defaultEntry, n, spareWords, code);
    d[markEntry] = code;
    return Status::kOk;
}

void BuildPosition(BadBlockMgr& m, HostArray<uint16_t>& slot, uint32_t n, uint32_t defaultEntry, uint32_t markEntry,
                   const PositionErrors& errors, const char* positionText, const char* file) {
    if (n < 2 || n > UINT32_MAX / 2) m.Raise(errors.alloc, file, "Special bad block mark has no room.");
    slot.Allocate(m.m_prog_api_p, n, 0, errors.alloc, file, BadBlockMgr::kNoHostMemoryText);
    switch (FillPosition(slot.get(), n, m.m_dev_word_size, m.m_spare_sz_words, defaultEntry, markEntry)) {
        case Status::kOk: return;
        case Status::kBadWidth: m.Raise(errors.width, file, "device data width specified niether 16 nor 8!?");
        case Status::kBadOffset: m.Raise(errors.position, file, positionText);
        case Status::kNoRoom: m.Raise(errors.alloc, file, "Special bad block mark has no room.");
    }
}

Status FillMarkThenEnd(uint16_t* d, uint32_t n, uint32_t entry, uint16_t code, uint32_t endLast) {
    if (d == nullptr || entry >= n || endLast >= n || endLast < entry) return Status::kNoRoom;
    for (uint32_t i = 0; i < n; ++i) d[i] = i < entry || i > endLast ? SBBM_NOT_EXAMINED : SBBM_END;
    d[entry] = code;
    return Status::kOk;
}

}  // namespace specialmark
