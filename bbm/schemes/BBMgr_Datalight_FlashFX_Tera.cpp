// BBMgr_Datalight_FlashFX_Tera ("Datalight FlashFX Tera", 0x107): the
// "dBBM5.00" header core (DbbmHeader.h) with a reserve of 20/1024, the
// header in the first good block from the top (naming the next good one
// below it) and in the image's last block, and the header pages' spare area
// of a FlashFX Tera target.
//
// Spare area of a header page, in target order (S = main bytes / 512; the
// other bytes are the image's own):
//   2048-byte page: 0 0xFF, 1 status 0x0F, 2-5 marker 42 64 D9 12, 44-45 C2 C2
//   512-byte page:  0-3 marker 42 64 D9 12, 4 status 0x0F, 5 0xFF, 11-12 C2 C2
//   "ECC store from" + 3k: sector k's NANDCalcSwEcc, complemented, low byte
//   first (the setting is required and must keep the codes inside the spare
//   area and off the bytes above)
#include <cstdio>
#include <cstring>

#include "DbbmHeader.h"
#include "NandSwEcc.h"
#include "SchemeList.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_Datalight_FlashFX_Tera";
constexpr const char kEccStoreOption[] = "ECC store from";

constexpr dbbm::Errors kErrors{
    .headerAlloc = {errs::kSetting, 164},
    .pageAlloc = {errs::kSetting, 169},
    .headerMissing = {errs::kSetting, 352},
    .imageTooSmall = {errs::kSetting, 159},
};
constexpr BadBlockMgr::ErrorSite kErrEccStoreMissing{errs::kWorkspace, 128};
constexpr BadBlockMgr::ErrorSite kErrEccStoreRange{errs::kWorkspace, 131};
constexpr BadBlockMgr::ErrorSite kErrPageSize{errs::kWorkspace, 452};

constexpr dbbm::Layout kLayout{
    .file = kFile,
    .reservePer1024 = 20,
    .headerFromEnd = 1,
    .order = dbbm::Order::HeaderFirst,
    .errors = &kErrors,
};

using uchar = BadBlockMgr::uchar;
using ulong = BadBlockMgr::ulong;

// The fixed bytes of a header page's spare area, per main size.
struct Fixed {
    ulong mainBytes;
    ulong defaultEccAt;
    std::array<std::pair<ulong, uchar>, 8> bytes;  // (offset, value)
};
constexpr Fixed kFixed[] = {
    {2048, 32, {{{0, 0xFF}, {1, 0x0F}, {2, 0x42}, {3, 0x64}, {4, 0xD9}, {5, 0x12}, {44, 0xC2}, {45, 0xC2}}}},
    {512, 8, {{{0, 0x42}, {1, 0x64}, {2, 0xD9}, {3, 0x12}, {4, 0x0F}, {5, 0xFF}, {11, 0xC2}, {12, 0xC2}}}},
};

const Fixed* FixedFor(ulong mainBytes) {
    for (const Fixed& f : kFixed)
        if (f.mainBytes == mainBytes) return &f;
    return nullptr;
}

}  // namespace

class BBMgr_Datalight_FlashFX_Tera final : public DbbmHeaderFormat {
public:
    template <class... Args>
    explicit BBMgr_Datalight_FlashFX_Tera(Args&&... args) : DbbmHeaderFormat(kLayout, std::forward<Args>(args)...) {}
    ~BBMgr_Datalight_FlashFX_Tera() override { dbgprintf("BBMgr_Datalight_FlashFX_Tera: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_Datalight_FlashFX_Tera>(p); }

    void Initialize() override {
        ReadReserve();
        ReadSerial();
        const Fixed* fixed = FixedFor(m_mainarea_sz_bytes);
        m_ECCStoreFrom_Byte = m_mainarea_sz_bytes == 2048 ? 32 : 8;
        ulong v = 0;
        if (!m_prog_api_p->SFValueGet(kEccStoreOption, &v))
            Raise(kErrEccStoreMissing, kFile, "<<ECC store from>> missed, check Database !!!");
        m_ECCStoreFrom_Byte = v;
        LogReserve();
        dbgprintf("m_ECCStoreFrom_Byte = %x\n", static_cast<unsigned>(m_ECCStoreFrom_Byte));
        LogSerial();
        // The codes must lie in the spare area, off the marker, status and
        // fixed bytes.
        if (fixed != nullptr) {
            const uint64_t end = uint64_t{m_ECCStoreFrom_Byte} + 3 * uint64_t{Sectors()};
            bool bad = end > m_spare_sz_bytes;
            for (const auto& [at, value] : fixed->bytes) bad = bad || (at >= m_ECCStoreFrom_Byte && at < end);
            if (bad) Raise(kErrEccStoreRange, kFile, "<<ECC store from>> out of range, check Database !!!");
        }
        InitializeRest();
    }

    ulong m_ECCStoreFrom_Byte = 0;

protected:
    void HeaderPageDone(int /*s*/, uchar* page) override {
        TargetOrder(page);
        const Fixed* fixed = FixedFor(m_mainarea_sz_bytes);
        if (fixed == nullptr) Raise(kErrPageSize, kFile, nullptr);
        for (const auto& [at, value] : fixed->bytes) PutSpare(page, at, value);
        for (ulong k = 0; k < Sectors(); ++k) {
            uchar code[3];
            NANDSwEccStore(page + k * 512, code);
            for (ulong b = 0; b < 3; ++b) PutSpare(page, m_ECCStoreFrom_Byte + 3 * k + b, code[b]);
        }
        TargetOrder(page);
    }

private:
    ulong Sectors() const { return m_mainarea_sz_bytes / 512; }
};

BadBlockMgr* schemes::ConstructDatalightFlashFxTera(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    return BBMgr_Datalight_FlashFX_Tera::Construct(p);
}
